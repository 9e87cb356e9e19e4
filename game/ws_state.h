// The adaptive wide-screen compositor: one process-wide state record, the snapshot of the last accepted
// capture, and the operations that the runtime's game hooks, the host and the debug commands reach.
//
// Every frame the frame hook copies what the game shows and its level map out of guest memory, scores
// whether the level map predicts the screen, and the mode machine decides between the wide picture and
// the plain one; the composition draws the world around the game's 160 columns, and the spawn extension
// nudges a few of the game's own reads so that objects live and spawn across the wider view.
//
// The saved part of ws_state_t and the snapshot ws_capture_t travel inside save states as the extension
// "vkra-adaptive" (119,832 bytes). The section is written and read field by field at fixed offsets (the
// record itself starts with a pointer that is never saved); the in-memory records below are laid out so
// that every saved field of ws_state_t sits at its section offset minus kWsStateSectionBias, which the
// static_asserts pin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct gb_context_t;
struct gb_state_ext_t;

inline constexpr int kWsMaxObjects = 1024;
inline constexpr int kWsMaxWidth = 4096;
inline constexpr int kWsLines = 144;
inline constexpr int kWsGateSlots = 256;
inline constexpr int kWsFlipSlots = 64;
inline constexpr int kWsSkipSlots = 64;
inline constexpr int kWsDeathSlots = 32;
inline constexpr int kWsCellRows = 18;
inline constexpr int kWsCellColumns = 21;
inline constexpr int kWsReasons = 13;
inline constexpr int kWsDebounce = 6; // the refusal that narrows the picture

// Reason codes given to ws_set_mode.
enum ws_reason_t : int32_t {
    WS_REASON_NONE = 0,
    WS_REASON_MODE = 1,
    WS_REASON_BONUS = 2,
    WS_REASON_TRANSITION = 3,
    WS_REASON_LCDC = 4,
    WS_REASON_WINDOW = 5,
    WS_REASON_CAMERA = 6,
    WS_REASON_NEGCOORD = 7,
    WS_REASON_BLOCKID = 8,
    WS_REASON_TILE = 9,
    WS_REASON_ATTR = 10,
    WS_REASON_NOTABLE = 11,
    WS_REASON_RAMBANK = 12,
};
// "none", "mode", ... "rambank"; "?" outside 0 to 12.
const char *ws_reason_name(int reason);

// One object in world coordinates.
struct ws_object_t {
    int32_t x;
    int32_t y;
    uint8_t tile;
    uint8_t attributes; // object-attribute form
    uint8_t spare[2];
};
static_assert(sizeof(ws_object_t) == 12);

// One cell that scored imperfectly, as kept in a gate record.
struct ws_cell_record_t {
    uint8_t column;
    uint8_t row;
    uint8_t block;
    uint8_t predicted_tile; // 0xFF when the block id has bit 7 set
    uint8_t hardware_tile;
    uint8_t predicted_attributes;
    uint8_t hardware_attributes;
    uint8_t flags; // the cell's outcome byte
};
static_assert(sizeof(ws_cell_record_t) == 8);

// One refusal.
struct ws_gate_record_t {
    uint32_t frame;
    uint8_t reason;
    uint8_t mode;
    uint8_t lcdc;
    uint8_t wy;
    uint8_t wx;
    uint8_t bonus;      // cartridge RAM 0x28B of the selected bank
    uint8_t transition; // cartridge RAM 0x20E of the selected bank
    uint8_t cgb;
    uint8_t wram_bank;
    uint8_t ram_bank;
    uint8_t rom_bank;
    uint8_t ly;
    uint16_t camera_x;
    uint16_t camera_y;
    uint16_t left;
    uint16_t top;
    uint16_t score[2];
    uint16_t attr_score[2];
    uint16_t attr_prio_diff;
    uint8_t tileset; // cartridge RAM 0x269 of the selected bank
    uint8_t cell_count;
    ws_cell_record_t cells[4];
};
static_assert(sizeof(ws_gate_record_t) == 68);
static_assert(offsetof(ws_gate_record_t, camera_x) == 16);
static_assert(offsetof(ws_gate_record_t, score) == 24);
static_assert(offsetof(ws_gate_record_t, attr_prio_diff) == 32);
static_assert(offsetof(ws_gate_record_t, cells) == 36);

// One change between the wide and the narrow picture.
struct ws_flip_record_t {
    uint32_t frame;
    uint8_t to_wide;
    uint8_t reject;
    uint8_t mode;
    uint8_t cgb;
    uint16_t score[2];
    uint16_t attr_score[2];
    uint16_t camera_x;
    uint16_t camera_y;
    uint8_t tileset;
    uint8_t fail_run; // at most 255; 0 for a change to wide
    uint8_t spare[2];
};
static_assert(sizeof(ws_flip_record_t) == 24);
static_assert(offsetof(ws_flip_record_t, camera_x) == 16);
static_assert(offsetof(ws_flip_record_t, tileset) == 20);

// A spawn-table record that the game's cursor passed without spawning it at the scan edge.
struct ws_skip_record_t {
    int32_t frame;
    int32_t camera_x;
    int32_t scan_edge;
    int32_t prev_edge;
    int32_t record_x;
    int32_t record_addr;
    int32_t stepped_over;
};
static_assert(sizeof(ws_skip_record_t) == 28);

enum ws_death_cause_t : int32_t {
    WS_DEATH_VANILLA = 0,
    WS_DEATH_EXTENDED = 1,
    WS_DEATH_FAILCLOSED = 2,
    WS_DEATH_OTHER = 3,
};

// A fireball that left play.
struct ws_death_record_t {
    int32_t frame;
    int32_t slot;
    int32_t world_x;
    int32_t world_y;
    int32_t screen_x;
    int32_t direction;
    int32_t view_left;
    int32_t view_width;
    int32_t camera_x;
    int32_t cause;
};
static_assert(sizeof(ws_death_record_t) == 40);

// The live state. Comments give the meaning; the section offsets are those of the static_asserts below
// plus kWsStateSectionBias.
struct ws_state_t {
    gb_context_t *ctx; // the context last seen; never saved

    int32_t frame;
    int32_t valid;
    int32_t camera_x;
    int32_t camera_y;
    int32_t left; // world x of the screen's leftmost pixel
    int32_t top;  // world y of the screen's top line
    int32_t view_left;
    int32_t view_width;
    int32_t margin_left;
    int32_t margin_right;
    int32_t bounds[2]; // the room: left and right (exclusive) world x
    int32_t score[2];  // cells with equal tile ids, cells compared
    int32_t paint_score;
    int32_t attr_score[2];
    int32_t attr_prio_diff;
    int32_t mode;
    uint32_t captures;
    uint32_t capture_frames;
    uint32_t fallbacks;
    uint32_t widened;
    uint32_t dropped;
    uint32_t gate_scene;
    uint32_t gate_tile_fail;
    uint32_t gate_attr_fail;
    uint32_t reason_counts[kWsReasons];
    int32_t wide;
    int32_t fail_run;
    int32_t overlay;
    int32_t prev_valid;
    int32_t prev_camera_x;
    int32_t prev_camera_y;
    uint8_t prev_scx;
    uint8_t prev_scy;
    uint8_t pad_prev[2];
    uint32_t scroll_offpage;
    uint32_t emitted;
    int32_t holding;
    uint32_t held;
    uint32_t held_runs;
    uint32_t debounced;
    uint32_t narrowed;
    uint32_t narrowed_model;
    uint32_t pillarbox_model;
    uint32_t attr_byte_diff;
    uint32_t gate_frames;
    uint32_t flips;
    int32_t reject;
    ws_gate_record_t gate_log[kWsGateSlots];
    uint32_t gate_log_seq;
    ws_flip_record_t flip_log[kWsFlipSlots];
    uint32_t flip_log_seq;
    uint32_t sprite_pal_mask;
    uint32_t sprite_bank1;
    uint8_t cell_flags[kWsCellRows][kWsCellColumns];
    uint8_t pad_cells[2];
    int32_t sprites;
    int32_t capture_count;
    uint8_t regs[8]; // LCDC, SCX, SCY, WX, WY, BGP, OBP0, OBP1
    uint8_t vram[0x4000];
    int32_t cgb;
    int32_t attr_table;
    uint8_t tile_attrs[256];
    uint8_t bg_palette_ram[64];
    uint8_t obj_palette_ram[64];
    uint8_t oam[160];
    uint8_t block_map[48 * 256];
    uint8_t block_tiles[512];
    uint8_t page_flags[48];
    int32_t spawn_extend;
    int32_t spawn_edge[2]; // side 0 right, side 1 left; -1 unset
    int32_t spawn_value[2];
    int32_t spawn_frame[2];
    int32_t spawn_reach[2];
    int32_t spawn_lag[2];
    uint32_t spawn_reads_high[2];
    uint32_t spawn_reads_low[2];
    uint32_t spawn_unpaired;
    uint32_t spawn_resets;
    uint32_t spawn_ungated;
    int32_t spawn_cursor;
    int32_t level;
    int32_t prev_edge[2]; // per scan direction: 0 up, 1 down
    uint32_t spawn_passed;
    uint32_t spawn_spawned;
    uint32_t spawn_jumped;
    uint32_t spawn_scans;
    uint32_t spawn_seek;
    uint32_t spawn_stepped_over;
    uint8_t spawn_table[512];
    uint8_t spawn_record_flags[86];
    uint8_t pad_spawn[2];
    ws_skip_record_t spawn_skips[kWsSkipSlots];
    uint32_t skip_total;
    uint32_t fb_kept;
    uint32_t fb_killed;
    uint32_t fb_vanilla;
    uint32_t fb_failclosed;
    uint32_t fb_unmatched;
    uint32_t fb_hidden;
    uint32_t fb_deaths;
    ws_death_record_t death_log[kWsDeathSlots];
    uint8_t fb_active[2];
    uint8_t fb_logged[2];
    int32_t fb_x[2];
    int32_t fb_y[2];
    int32_t fb_dir[2];
    int32_t fb_rel[2];
    int32_t fb_camera_x;
    int32_t fb_camera_seen;
    ws_object_t objects[kWsMaxObjects];  // drawn by the composition
    ws_object_t captured[kWsMaxObjects]; // filled during the frame by the read observer

    // Not saved: background colour number (bits 0-1) and priority (bit 7) of every composed pixel.
    uint8_t bg_mask[kWsMaxWidth * kWsLines];
};

inline constexpr size_t kWsStateSectionBias = 16 - offsetof(ws_state_t, frame);
static_assert(offsetof(ws_state_t, frame) + kWsStateSectionBias == 16);
static_assert(offsetof(ws_state_t, reason_counts) + kWsStateSectionBias == 124);
static_assert(offsetof(ws_state_t, prev_scx) + kWsStateSectionBias == 200);
static_assert(offsetof(ws_state_t, scroll_offpage) + kWsStateSectionBias == 204);
static_assert(offsetof(ws_state_t, reject) + kWsStateSectionBias == 252);
static_assert(offsetof(ws_state_t, gate_log) + kWsStateSectionBias == 256);
static_assert(offsetof(ws_state_t, gate_log_seq) + kWsStateSectionBias == 17664);
static_assert(offsetof(ws_state_t, flip_log_seq) + kWsStateSectionBias == 19204);
static_assert(offsetof(ws_state_t, cell_flags) + kWsStateSectionBias == 19216);
static_assert(offsetof(ws_state_t, sprites) + kWsStateSectionBias == 19596);
static_assert(offsetof(ws_state_t, capture_count) + kWsStateSectionBias == 19600);
static_assert(offsetof(ws_state_t, vram) + kWsStateSectionBias == 19612);
static_assert(offsetof(ws_state_t, cgb) + kWsStateSectionBias == 35996);
static_assert(offsetof(ws_state_t, oam) + kWsStateSectionBias == 36388);
static_assert(offsetof(ws_state_t, block_map) + kWsStateSectionBias == 36548);
static_assert(offsetof(ws_state_t, spawn_extend) + kWsStateSectionBias == 49396);
static_assert(offsetof(ws_state_t, spawn_cursor) + kWsStateSectionBias == 49468);
static_assert(offsetof(ws_state_t, spawn_table) + kWsStateSectionBias == 49508);
static_assert(offsetof(ws_state_t, spawn_skips) + kWsStateSectionBias == 50108);
static_assert(offsetof(ws_state_t, death_log) + kWsStateSectionBias == 51932);
static_assert(offsetof(ws_state_t, fb_active) + kWsStateSectionBias == 53212);
static_assert(offsetof(ws_state_t, fb_camera_seen) + kWsStateSectionBias == 53252);
static_assert(offsetof(ws_state_t, objects) + kWsStateSectionBias == 53256);
static_assert(offsetof(ws_state_t, captured) + kWsStateSectionBias == 65544);
static_assert(offsetof(ws_state_t, bg_mask) + kWsStateSectionBias == 77832);

// The snapshot of the last accepted capture; its byte image is block 2 of the section.
struct ws_capture_t {
    int32_t cgb;
    int32_t attr_table;
    int32_t camera_x;
    int32_t camera_y;
    int32_t left;
    int32_t top;
    int32_t view_left;
    int32_t view_width;
    int32_t margin_left;
    int32_t margin_right;
    int32_t bounds[2];
    int32_t sprites;
    uint8_t regs[5]; // LCDC, SCX, SCY, WX, WY
    uint8_t vram[0x4000];
    uint8_t oam[160];
    uint8_t block_map[48 * 256];
    uint8_t block_tiles[512];
    uint8_t page_flags[48];
    uint8_t tile_attrs[256];
    ws_object_t objects[kWsMaxObjects];
};
static_assert(sizeof(ws_capture_t) == 41996);
static_assert(offsetof(ws_capture_t, regs) == 52);
static_assert(offsetof(ws_capture_t, vram) == 57);
static_assert(offsetof(ws_capture_t, tile_attrs) == 29449);
static_assert(offsetof(ws_capture_t, objects) == 29708);

// Copies the captured scene between the live state and the snapshot (both directions use the same
// field names); at most kWsMaxObjects objects are copied.
template <class Dst, class Src> void ws_copy_scene(Dst &d, const Src &s) {
    d.cgb = s.cgb;
    d.attr_table = s.attr_table;
    d.camera_x = s.camera_x;
    d.camera_y = s.camera_y;
    d.left = s.left;
    d.top = s.top;
    d.view_left = s.view_left;
    d.view_width = s.view_width;
    d.margin_left = s.margin_left;
    d.margin_right = s.margin_right;
    d.bounds[0] = s.bounds[0];
    d.bounds[1] = s.bounds[1];
    d.sprites = s.sprites;
    std::memcpy(d.regs, s.regs, sizeof d.regs);
    std::memcpy(d.vram, s.vram, sizeof d.vram);
    std::memcpy(d.oam, s.oam, sizeof d.oam);
    std::memcpy(d.block_map, s.block_map, sizeof d.block_map);
    std::memcpy(d.block_tiles, s.block_tiles, sizeof d.block_tiles);
    std::memcpy(d.page_flags, s.page_flags, sizeof d.page_flags);
    std::memcpy(d.tile_attrs, s.tile_attrs, sizeof d.tile_attrs);
    if (s.sprites > 0)
        std::memcpy(d.objects, s.objects,
                    sizeof(ws_object_t) *
                        static_cast<size_t>(s.sprites > kWsMaxObjects ? kWsMaxObjects : s.sprites));
}

// The extension section.
inline constexpr size_t kWsSectionSize = 119832;
inline constexpr size_t kWsBlock1Offset = 16;
inline constexpr size_t kWsBlock2Offset = 77832;
inline constexpr size_t kWsCaptureValidOffset = 119828;
static_assert(kWsBlock2Offset + sizeof(ws_capture_t) == kWsCaptureValidOffset);

// One row of the support table, ended by a row whose name is null.
struct ws_body_support_t {
    const char *name;
    const uint8_t *banks; // ROM banks in which the metasprite and off-screen sites act
    int32_t count;
    int32_t supported;
    const char *message; // printed when supported is 0
};
extern const ws_body_support_t ws_body_support[];

// The one state record, the snapshot and its flag.
ws_state_t &ws_state(void);
ws_capture_t &ws_capture(void);
int32_t &ws_capture_valid(void);

// ---- Installation and state ---------------------------------------------------------------------------
void ws_install_compositor(gb_context_t *ctx);
const char *ws_body_unsupported_message(const char *name);
// The active build's bank list (0x03 alone when no build is active or it is not in the table).
const uint8_t *ws_active_banks(int *count);
size_t ws_state_ext_size(gb_context_t *ctx);
bool ws_state_ext_save(gb_context_t *ctx, uint8_t *dst, size_t size);
bool ws_state_ext_validate(gb_context_t *ctx, const uint8_t *src, size_t size);
void ws_state_ext_load(gb_context_t *ctx, const uint8_t *src, size_t size);
void ws_on_state_loaded(gb_context_t *ctx);
void ws_restore_last_capture(void);

// ---- Scene capture and scoring --------------------------------------------------------------------------
uint8_t ws_peek8(const gb_context_t *ctx, uint16_t addr);
void ws_frame_hook(gb_context_t *ctx, uint8_t ly, uint32_t remaining_mode_cycles);

// ---- Mode machine ---------------------------------------------------------------------------------------
void ws_set_mode(gb_context_t *ctx, int reason);

// ---- Composition ------------------------------------------------------------------------------------------
int ws_compose_wide_frame(gb_context_t *ctx, uint32_t *out, int w, const uint32_t *frame, int frame_width);
void ws_draw_object_tile(uint32_t *out, int w, int x, int y, uint8_t tile, uint8_t attributes);

// ---- Spawn extension ------------------------------------------------------------------------------------
void ws_on_bus_read(gb_context_t *ctx, uint16_t addr);
uint8_t ws_filter_bus_read(gb_context_t *ctx, uint16_t addr, uint8_t value);
uint8_t ws_filter_immediate(gb_context_t *ctx, uint8_t bank, uint16_t addr, uint8_t operand);
uint16_t ws_find_fireball_slot(gb_context_t *ctx, int sx, int sy, int32_t *world_x, int32_t *world_y);
void ws_log_fireball_death(gb_context_t *ctx, uint16_t slot_addr, int screen_x, int cause);
