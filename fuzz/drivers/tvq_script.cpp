// TVQ_SCRIPT: the launcher's debug script, split from the environment and run one command per frame
// against a launcher model without a window, as its checks run it.
#include <SDL.h>

#include <string>

#include "fuzz_support.h"
#include "launcher_model.h"
#include "launcher_script.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::use_temp_state_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string script(reinterpret_cast<const char *>(data), size);
    script = script.substr(0, script.find('\0'));
    setenv("TVQ_SCRIPT", script.c_str(), 1);
    debug_script_load();
    unsetenv("TVQ_SCRIPT");
    LauncherModel model{};
    launcher_model_init(&model, nullptr, nullptr, nullptr);
    for (int frame = 0; frame < 200 && model.result == 0; ++frame)
        debug_script_frame(nullptr, &model);
    return 0;
}
