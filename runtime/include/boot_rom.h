// Boot ROM handling: finding the user's boot ROM image, checking it against the translated boot-ROM
// build it must match, remembering the user's choice, loading it into a machine and dispatching into
// the translated boot code while it is mapped. The launcher and the host use the lookup and the loader.
#pragma once

#include <cstddef>
#include <cstdint>

struct gb_context_t;

// Image sizes: a file is read up to one byte more than the larger, so a longer file shows as a wrong size.
constexpr size_t GB_DMG_BOOT_ROM_SIZE = 256;
constexpr size_t GB_CGB_BOOT_ROM_SIZE = 2304;

// One translated boot-ROM build as the runtime sees it: the SHA-256 of the image it was translated
// from (64 lower-case hexadecimal digits) and its entry loop.
struct gb_boot_build_t {
    const char *sha256;
    void (*dispatch)(gb_context_t *ctx, uint16_t addr);
};

// The translated boot-ROM builds of a program, one per model (either may be null), handed to
// gb_set_boot_builds at start by a program that links them. Without them no image is valid.
struct gb_boot_builds_t {
    const gb_boot_build_t *dmg;
    const gb_boot_build_t *cgb;
};
// Installs the table (null removes it); it must stay valid while installed.
void gb_set_boot_builds(const gb_boot_builds_t *builds);

// The build that images of one model are checked against and dispatched to: the override when one is
// set, else the handed-over build, else null.
const gb_boot_build_t *gb_boot_build(bool cgb);
// Replaces the handed-over build of one model (null restores it); for tests that bring their own build.
void gb_set_boot_build_override(bool cgb, const gb_boot_build_t *build);

bool gb_boot_rom_file_matches(const char *path, bool cgb);
bool gb_boot_rom_file_ok(const char *path, bool cgb);
bool gb_find_boot_rom(bool cgb, char *out, size_t size);
bool gb_locate_boot_rom(bool cgb, char *out, size_t size);
bool gb_remember_boot_rom(const char *path);
bool gb_load_boot_rom_file(gb_context_t *ctx, const char *path);
// Why the last gb_load_boot_rom_file failed, one line (empty after a success).
const char *gb_boot_rom_error(void);
const char *gb_boot_implementation(void);
bool gb_dispatch_boot_rom(gb_context_t *ctx, uint16_t pc);
