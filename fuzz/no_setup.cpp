// The set-up of a driver that needs none, for the replay runner, which calls every driver's set-up.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    return 0;
}
