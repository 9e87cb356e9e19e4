// Provisioning of the cartridge image: finding the user's image (override, rom.cfg, folder scan),
// checking it against the game's CRC-32, loading it, and making the colour edition by applying its
// BPS patch in memory. The builds' boot functions call these in a fixed order; the launcher writes
// the same rom.cfg.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kRomPathSize = 512;

// Copies the state and asset folders and forms the rom.cfg path, which it returns. Never fails.
const char *init_rom_paths(void);
// Stores up to 64 characters of the expected image digest; null or empty clears it.
void set_expected_rom_sha256(const char *hex);
// Takes the game's accepted CRC-32 list (count entries; null or none clears it). With a list, an image is
// accepted by its CRC-32; without one, by the expected digest.
void set_accepted_rom_crc32s(const uint32_t *crcs, int count);
// The path of an accepted image (fixed for the process once found), or null.
const char *locate_rom(void);
// 1 when the candidate is the game's image (CRC-32, or digest when no CRC list was handed over); out receives
// the path to use (kRomPathSize bytes).
int verify_rom_file(const char *path, char *out);
// The first accepted candidate of the folder in byte order of the names.
bool scan_rom_dir(const char *dir, char *out);
// Reads the whole file into a buffer the caller frees with free(); null when it cannot be read.
uint8_t *load_rom_file(const char *path, uint32_t *size);
// 1 when the SHA-256 of the data, in lower-case hex, equals hex exactly.
int rom_matches_sha256(const uint8_t *data, uint32_t len, const char *hex);
// Applies the named BPS patch (asset folder, then state folder) to the image; 1 on success with a new
// buffer in *out that the caller frees with free().
int apply_named_patch(const char *name, const uint8_t *data, uint32_t len, uint8_t **out, uint32_t *out_len,
                      const char *expected_hex);
// The last image or patch error, empty when none.
const char *last_rom_error(void);
// GBZEPHRA_ROM_PATH when set and not empty, else an empty text.
const char *rom_path_override(void);

// The end of a run whose boot function found no usable image: the handler that start-up installed (in a
// windowed run it shows the one-line reason in the game window until the user closes it) sees the reason,
// then the process ends with status 1. Without a handler it only ends the process.
using startup_failure_fn = void (*)(const char *reason);
void set_startup_failure_handler(startup_failure_fn handler);
[[noreturn]] void end_run_at_startup(const char *reason);
// Shows a start-up failure through the installed handler (in a windowed run, until the window is closed),
// for a caller that ends the run itself.
void show_startup_failure_reason(const char *reason);
