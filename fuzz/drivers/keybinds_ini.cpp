// keybinds.ini, read by the host's loader (key names, sections, conflicts between bindings).
#include "keybinds_ini.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = fuzz::temp_path("keybinds.ini");
    fuzz::write_file(path, data, size);
    load_keybinds(path.c_str());
    return 0;
}
