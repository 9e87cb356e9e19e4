// The game module's public surface: the free functions through which the runtime, the host and the
// launcher reach the translated game. Nothing here depends on SDL or on the runtime's internals.
#pragma once

#include <cstdint>

struct gb_context_t;
struct game_body_t;
struct gb_game_hooks_t;
struct ZephraLauncherCMods;

// The two translated builds, monochrome release first; writes 2 into *count when count is non-null.
const game_body_t *const *game_bodies(int *count);
// 1 (the colour edition) when the DX mod setting is on and its patch file is present, else 0.
int game_select_body(const game_body_t *const *bodies);
// "gb" / "gbc" and the matching display title, by the active build (or, before one is active, by the
// colour-edition rule).
const char *game_system_name(void);
const char *game_display_title(void);
// The standard CRC-32 of the unpatched monochrome image the translation was made from.
uint32_t game_expected_rom_crc32(void);
// The accepted CRC-32 list (one entry); writes 1 into *count when count is non-null.
const uint32_t *game_accepted_rom_crc32s(int *count);
// The game's answers to the runtime (its builds and which one runs), for gb_set_game_hooks at start.
const gb_game_hooks_t *game_runtime_hooks(void);
// Called by the host for every attached context: installs or clears the game's runtime hooks.
void game_on_boot(gb_context_t *ctx);
// Loads the mod settings from folder unless already loaded and returns the launcher's mod table.
ZephraLauncherCMods *game_mod_provider(const char *folder);
// Answers a debug command the server does not know; non-zero when answered.
int game_handle_debug_cmd(const char *cmd, int id, const char *line);
