// The launcher's keybind files of every console format (Game Boy, NES, PlayStation, the generic
// keybinds.ini, N64 input.cfg, Genesis, and the gamepad input.ini of the PlayStation and N64 pages),
// each read by its own loader, queried and written back by its own writer.
// Input: a byte choosing the format, then the file.
#include "fuzz_support.h"
#include "gb_keybinds.h"
#include "generic_keybinds.h"
#include "genesis_input.h"
#include "n64_input_cfg.h"
#include "nes_keybinds.h"
#include "pad_binds.h"
#include "psx_keybinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Cursor in(data, size);
    const uint8_t format = in.u8() % 8;
    const std::string_view content = in.rest();
    static const char *const kNames[] = {"gb_keys.ini", "nes_keys.ini", "psx_keys.ini", "keybinds.ini",
                                         "input.cfg",   "genesis.ini",  "input.ini",    "input.ini"};
    const std::string path = fuzz::temp_path(kNames[format]);
    fuzz::write_file(path, content);
    const char *p = path.c_str();
    char label[128], guid[64], name[64];
    switch (format) {
    case 0:
        gb_keybinds_load(p);
        (void)gb_keybinds_get(p, 0, 0);
        gb_keybinds_write(p);
        break;
    case 1:
        nes_keybinds_unload();
        nes_keybinds_load(p);
        (void)nes_keybinds_get(p, 0, 0);
        nes_keybinds_unload();
        break;
    case 2:
        psx_keybinds_unload();
        psx_keybinds_read(p);
        (void)psx_keybinds_get(p, 0, 0, 0);
        psx_keybinds_write(p);
        psx_keybinds_unload();
        break;
    case 3:
        generic_keybinds_load(p);
        (void)generic_keybinds_get(0, 0);
        generic_keybinds_write();
        break;
    case 4:
        n64_input_cfg_unload();
        n64_input_cfg_load(p);
        n64_input_cfg_write(p);
        n64_input_cfg_unload();
        break;
    case 5:
        genesis_input_unload();
        genesis_input_load(p);
        genesis_input_write(p, 0);
        genesis_input_unload();
        break;
    default: {
        const PadBindsSpec *spec = format == 6 ? &psx_pad_binds_spec : &n64_pad_binds_spec;
        pad_binds_load(spec, p);
        for (int i = 0; i < pad_binds_pad_count(spec, p); ++i) {
            if (!pad_binds_pad_at(spec, p, i, guid, sizeof guid, name, sizeof name))
                continue;
            pad_binds_source_label(spec, p, guid, 0, label, sizeof label);
            (void)pad_binds_pad_deadzone(spec, p, guid);
        }
        pad_binds_release_all();
        break;
    }
    }
    return 0;
}
