// vkra-mods.ini, read by the game's mod settings loader from a folder, then saved back beside it.
#include "mods_settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::write_file(fuzz::temp_path("vkra-mods.ini"), data, size);
    mods_load_settings(fuzz::temp_dir().c_str());
    (void)mods_settings();
    (void)mods_dx_patch_present();
    return 0;
}
