// runtime_prefs.ini, read from the state folder by the program's own loader (every key, the binding
// lines it hands on and the game settings it keeps), then written back and read again.
#include "prefs.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::use_temp_state_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::write_file(prefs_path(), data, size);
    load_prefs();
    save_prefs();
    load_prefs();
    return 0;
}
