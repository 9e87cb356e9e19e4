// The one-line configuration files of the state folder: bios_dmg.cfg and bios_cgb.cfg (the boot ROM
// the user chose) and rom.cfg (the cartridge image), each read by every reader the program has for it.
// Input: a byte choosing the file, then its content.
#include "boot_rom.h"
#include "fuzz_support.h"
#include "game.h"
#include "launcher_bootstrap.h"
#include "rom_provision.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::use_temp_state_dir();
    init_rom_paths();
    // The image is checked against the game's checksums, as in the program.
    int count = 0;
    const uint32_t *crcs = game_accepted_rom_crc32s(&count);
    set_accepted_rom_crc32s(crcs, count);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Cursor in(data, size);
    const uint8_t which = in.u8() % 3;
    const std::string_view content = in.rest();
    char out[1024];
    if (which < 2) {
        const std::string path = fuzz::temp_path(which ? "bios_cgb.cfg" : "bios_dmg.cfg");
        fuzz::write_file(path, content);
        (void)gb_locate_boot_rom(which == 1, out, sizeof out);
        std::remove(path.c_str());
        return 0;
    }
    const std::string path = fuzz::temp_path("rom.cfg");
    fuzz::write_file(path, content);
    bootstrap_image_path((fuzz::temp_dir() + "/").c_str(), path.c_str(), out, sizeof out);
    (void)locate_rom();
    std::remove(path.c_str());
    return 0;
}
