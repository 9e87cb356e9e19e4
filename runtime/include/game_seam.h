// The seams between the runtime and the game module: the descriptor of a translated build and the
// choice of the build that runs, the hook pointers that the game may install, the hook functions with a
// default behaviour that a game may replace, and the runtime's own wide view.
#pragma once

#include <cstdint>

#include "gb.h"

// One translated build, a constant record per build.
struct game_body_t {
    const char *name; // build name: save name, log tag, the name gb_active_body_name returns
    const void *spare;
    const char *system;          // "gb" or "gbc"
    const char *patch_file;      // BPS patch that makes this build's image from the user's, or null
    const char *expected_sha256; // 64 lower-case hex digits of the image the build was translated from
    uint32_t flag1;
    uint32_t flag2;
    const gb_config_t *(*get_config)(void);
    void (*boot)(gb_context_t *ctx);
    void (*resume)(gb_context_t *ctx);
    void (*dispatch)(gb_context_t *ctx, uint16_t addr);
    void (*dispatch_at)(gb_context_t *ctx, uint32_t addr);
    uint8_t **rom_data_global;
    uint64_t *rom_size_global;
};

// ---- Build selection ---------------------------------------------------------------------------------
// Chooses the build once per process (asking the game module) and installs its dispatch; later calls
// return the first choice.
const game_body_t *gb_select_body(const game_body_t *fallback);
const game_body_t *gb_active_body(void);
const char *gb_active_body_name(void);

// ---- Game hook pointers (null until the game installs them) ------------------------------------------
extern void (*game_state_loaded_hook)(gb_context_t *ctx);
extern void (*game_frame_start_hook)(gb_context_t *ctx, uint8_t ly, uint32_t remaining_mode_cycles);
extern int (*game_compose_wide)(gb_context_t *ctx, uint32_t *out, int out_width, const uint32_t *frame,
                                int frame_width);
extern int32_t game_wide_width_setting; // 0 off, -1 fit to the window, else pixels
extern int32_t game_wide_view_width;    // width the host composes at; 160 when not widened

// ---- The game module's answers, handed over at start -------------------------------------------------
// The game hands its table to gb_set_game_hooks before the first build selection; a null entry, or no table
// at all, keeps the default behaviour written beside it.
struct dbg_frame_record_t;
struct gb_game_hooks_t {
    const game_body_t *const *(*bodies)(int *count) = nullptr;      // the game's builds and their count; none
    int (*select_body)(const game_body_t *const *bodies) = nullptr; // index of the build that runs; 0
    void (*fill_frame_record)(dbg_frame_record_t *record) = nullptr; // nothing
    int (*dispatch_hook)(gb_context_t *ctx, uint16_t pc) = nullptr;  // 0 (non-zero: the game ran the address)
    int (*max_view_width)(void) = nullptr; // 160 (above 160 opts into the wide view)
    void (*wide_view_armed)(gb_context_t *ctx, int left, int right) = nullptr; // nothing
    void (*wide_frame_start)(gb_context_t *ctx) = nullptr;                     // nothing
    int (*margin_bg_tile)(gb_context_t *ctx, int column, int ly, uint8_t *tile,
                          uint8_t *attributes) = nullptr; // 0
    // The entry loop gb_dispatch runs while no build's own is installed; none: every address interpreted.
    void (*dispatch)(gb_context_t *ctx, uint16_t pc) = nullptr;
};
// Installs the table (null removes it); it must stay valid while installed.
void gb_set_game_hooks(const gb_game_hooks_t *hooks);
extern const gb_game_hooks_t *gb_game_hooks; // the installed table, null when none

// ---- Hook functions with a default behaviour: the game's entry when it gave one -------------------------
inline void game_fill_frame_record(dbg_frame_record_t *record) {
    if (gb_game_hooks && gb_game_hooks->fill_frame_record)
        gb_game_hooks->fill_frame_record(record);
}
inline int game_dispatch_hook(gb_context_t *ctx, uint16_t pc) {
    return gb_game_hooks && gb_game_hooks->dispatch_hook ? gb_game_hooks->dispatch_hook(ctx, pc) : 0;
}
inline int game_max_view_width(void) {
    return gb_game_hooks && gb_game_hooks->max_view_width ? gb_game_hooks->max_view_width() : 160;
}
inline void game_wide_view_armed(gb_context_t *ctx, int left, int right) {
    if (gb_game_hooks && gb_game_hooks->wide_view_armed)
        gb_game_hooks->wide_view_armed(ctx, left, right);
}
inline void game_wide_frame_start(gb_context_t *ctx) {
    if (gb_game_hooks && gb_game_hooks->wide_frame_start)
        gb_game_hooks->wide_frame_start(ctx);
}
inline int game_margin_bg_tile(gb_context_t *ctx, int column, int ly, uint8_t *tile, uint8_t *attributes) {
    return gb_game_hooks && gb_game_hooks->margin_bg_tile
               ? gb_game_hooks->margin_bg_tile(ctx, column, ly, tile, attributes)
               : 0;
}

// ---- The runtime's wide view ---------------------------------------------------------------------------
struct gb_view_geometry_t {
    int width; // 160 plus both margins
    int left;  // left margin
};
void gb_set_view_width_request(int32_t width);
gb_view_geometry_t gb_view_geometry(void);
void gb_setup_wide_view(gb_context_t *ctx);
void gb_wide_view_after_load(gb_context_t *ctx);
// True when the armed wide view is the game's own (it opted in), false when off or forced by the override.
bool gb_wide_view_opted_in(void);

// The sprite X-position shadow: its switch is never turned on in this system, so these change nothing.
void gb_oam_shadow_wram_write(gb_context_t *ctx, uint16_t addr, uint8_t value);
int gb_oam_shadow_dma(uint8_t source_page);
void gb_oam_shadow_oam_write(int sprite, uint8_t value);
void gb_oam_shadow_note_x(int sprite, uint8_t x);
