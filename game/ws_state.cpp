// The compositor's state record, its installation at boot, and the save-state extension "vkra-adaptive".
#include <cstring>
#include <type_traits>

#include "game_seam.h"
#include "mods_settings.h"
#include "ppu.h"
#include "savestate.h"
#include "ws_internal.h"

namespace {

// The one live record and its snapshot. Other files reach them by reference through ws_state and
// ws_capture, so both last for the whole run.
ws_state_t g_state;
ws_capture_t g_capture;
int32_t g_capture_valid;

// Also the fallback list for a body that has no support row.
constexpr uint8_t kMonoBanks[] = {0x03};
constexpr uint8_t kDxBanks[] = {0x03, 0x23, 0x28, 0x3A};

// ---- Field-by-field section image ------------------------------------------------------------------------
// One walk over every saved field with its section offset drives the writer, the reader and nothing
// else, so the two cannot disagree. `keep` marks the diagnostic counters and logs that a load leaves at
// their live values.

template <class T> void put_le(uint8_t *p, T v) {
    using U = std::make_unsigned_t<T>;
    // Going through the unsigned type makes the shifts well defined for negative values, and
    // writing byte by byte fixes the order on any host: 0x1234 becomes 34 12.
    const U u = static_cast<U>(v);
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// The inverse of put_le. It reads single bytes, so the source needs no alignment.
template <class T> T get_le(const uint8_t *p) {
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        u = static_cast<U>(u | static_cast<U>(p[i]) << (8 * i));
    return static_cast<T>(u);
}

// Ignores the keep mark: counters and logs are written to the section as well, even though the
// reader leaves them out.
struct SectionWriter {
    uint8_t *dst;
    template <class T> void num(size_t off, T &v, bool) { put_le(dst + off, v); }
    void bytes(size_t off, uint8_t *p, size_t n, bool) { std::memcpy(dst + off, p, n); }
    // Gaps are written as zero, so equal states give equal sections whatever the buffer held
    // before.
    void pad(size_t off, size_t n) { std::memset(dst + off, 0, n); }
};

// Skips a field marked keep, which leaves the live value in place. Padding is not inspected.
struct SectionReader {
    const uint8_t *src;
    template <class T> void num(size_t off, T &v, bool keep) {
        if (!keep)
            v = get_le<T>(src + off);
    }
    void bytes(size_t off, uint8_t *p, size_t n, bool keep) {
        if (!keep)
            std::memcpy(p, src + off, n);
    }
    void pad(size_t, size_t) {}
};

// Elements sit back to back, with a stride equal to the size of the element type.
template <class V, class T, size_t N> void nums(V &v, size_t off, T (&a)[N], bool keep) {
    for (size_t i = 0; i < N; ++i)
        v.num(off + i * sizeof(T), a[i], keep);
}

// An object takes 12 bytes in the section. The two spare bytes are not carried over but written as
// zero.
template <class V> void visit_object(V &v, size_t off, ws_object_t &o, bool keep) {
    v.num(off, o.x, keep);
    v.num(off + 4, o.y, keep);
    v.num(off + 8, o.tile, keep);
    v.num(off + 9, o.attributes, keep);
    v.pad(off + 10, 2);
}

template <class V> void visit_objects(V &v, size_t off, ws_object_t (&a)[kWsMaxObjects], bool keep) {
    for (int i = 0; i < kWsMaxObjects; ++i)
        visit_object(v, off + 12u * i, a[i], keep);
}

// One record takes 68 bytes: 36 of fields and four cells of 8. Every field is marked keep, so a
// load skips the whole record.
template <class V> void visit_gate_record(V &v, size_t off, ws_gate_record_t &g) {
    v.num(off, g.frame, true);
    // The order of this list is the order in the section, one byte each from offset 4. Reordering
    // it changes the format.
    uint8_t *bytes[] = {&g.reason,     &g.mode, &g.lcdc,      &g.wy,       &g.wx,       &g.bonus,
                        &g.transition, &g.cgb,  &g.wram_bank, &g.ram_bank, &g.rom_bank, &g.ly};
    for (size_t i = 0; i < 12; ++i)
        v.num(off + 4 + i, *bytes[i], true);
    v.num(off + 16, g.camera_x, true);
    v.num(off + 18, g.camera_y, true);
    v.num(off + 20, g.left, true);
    v.num(off + 22, g.top, true);
    nums(v, off + 24, g.score, true);
    nums(v, off + 28, g.attr_score, true);
    v.num(off + 32, g.attr_prio_diff, true);
    v.num(off + 34, g.tileset, true);
    v.num(off + 35, g.cell_count, true);
    // Copies 8 bytes starting at the cell's first member, so the cell must stay a run of 8 bytes
    // beginning with column.
    for (int c = 0; c < 4; ++c)
        v.bytes(off + 36 + 8u * c, &g.cells[c].column, 8, true);
}

// 24 bytes a record, the last two padding. The stride in visit_state has to match.
template <class V> void visit_flip_record(V &v, size_t off, ws_flip_record_t &f) {
    v.num(off, f.frame, true);
    v.num(off + 4, f.to_wide, true);
    v.num(off + 5, f.reject, true);
    v.num(off + 6, f.mode, true);
    v.num(off + 7, f.cgb, true);
    nums(v, off + 8, f.score, true);
    nums(v, off + 12, f.attr_score, true);
    v.num(off + 16, f.camera_x, true);
    v.num(off + 18, f.camera_y, true);
    v.num(off + 20, f.tileset, true);
    v.num(off + 21, f.fail_run, true);
    v.pad(off + 22, 2);
}

// Walks a record as a plain run of int32_t from its first field. This holds while every member is
// an int32_t and count equals the number of members.
template <class V> void visit_int_record(V &v, size_t off, int32_t *fields, size_t count) {
    for (size_t i = 0; i < count; ++i)
        v.num(off + 4 * i, fields[i], true);
}

// Block 1: the saved fields of ws_state_t at their section offsets.
template <class V> void visit_state(V &v, ws_state_t &s) {
    // K leaves the live value on a load and L takes the saved one. Anything the composition
    // depends on has to be L, while counters and logs are K.
    constexpr bool K = true, L = false;
    // Offsets begin at 16 because settings_image fills the first 16 bytes. They are part of the
    // saved format, so a new field must not shift the existing ones.
    v.num(16, s.frame, L);
    v.num(20, s.valid, L);
    v.num(24, s.camera_x, L);
    v.num(28, s.camera_y, L);
    v.num(32, s.left, L);
    v.num(36, s.top, L);
    v.num(40, s.view_left, L);
    v.num(44, s.view_width, L);
    v.num(48, s.margin_left, L);
    v.num(52, s.margin_right, L);
    nums(v, 56, s.bounds, L);
    nums(v, 64, s.score, L);
    v.num(72, s.paint_score, L);
    nums(v, 76, s.attr_score, L);
    v.num(84, s.attr_prio_diff, L);
    v.num(88, s.mode, L);
    v.num(92, s.captures, K);
    v.num(96, s.capture_frames, K);
    v.num(100, s.fallbacks, K);
    v.num(104, s.widened, K);
    v.num(108, s.dropped, K);
    v.num(112, s.gate_scene, K);
    v.num(116, s.gate_tile_fail, K);
    v.num(120, s.gate_attr_fail, K);
    nums(v, 124, s.reason_counts, K);
    v.num(176, s.wide, L);
    v.num(180, s.fail_run, L);
    v.num(184, s.overlay, L);
    v.num(188, s.prev_valid, L);
    v.num(192, s.prev_camera_x, L);
    v.num(196, s.prev_camera_y, L);
    v.num(200, s.prev_scx, L);
    v.num(201, s.prev_scy, L);
    // Two single bytes end at 202, and the padding brings the next 4-byte field to 204.
    v.pad(202, 2);
    v.num(204, s.scroll_offpage, K);
    v.num(208, s.emitted, K);
    v.num(212, s.holding, L);
    v.num(216, s.held, K);
    v.num(220, s.held_runs, K);
    v.num(224, s.debounced, K);
    v.num(228, s.narrowed, K);
    v.num(232, s.narrowed_model, K);
    v.num(236, s.pillarbox_model, K);
    v.num(240, s.attr_byte_diff, K);
    v.num(244, s.gate_frames, K);
    v.num(248, s.flips, K);
    v.num(252, s.reject, L);
    // 68 bytes each from 256 to 17664 leaves room for 256 records. A different slot count would
    // run into the sequence number behind them.
    for (int i = 0; i < kWsGateSlots; ++i)
        visit_gate_record(v, 256 + 68u * i, s.gate_log[i]);
    v.num(17664, s.gate_log_seq, K);
    for (int i = 0; i < kWsFlipSlots; ++i)
        visit_flip_record(v, 17668 + 24u * i, s.flip_log[i]);
    v.num(19204, s.flip_log_seq, K);
    v.num(19208, s.sprite_pal_mask, L);
    v.num(19212, s.sprite_bank1, L);
    v.bytes(19216, &s.cell_flags[0][0], sizeof s.cell_flags, L);
    v.pad(19594, 2);
    v.num(19596, s.sprites, L);
    v.num(19600, s.capture_count, L);
    v.bytes(19604, s.regs, sizeof s.regs, L);
    v.bytes(19612, s.vram, sizeof s.vram, L);
    v.num(35996, s.cgb, L);
    v.num(36000, s.attr_table, L);
    v.bytes(36004, s.tile_attrs, sizeof s.tile_attrs, L);
    v.bytes(36260, s.bg_palette_ram, sizeof s.bg_palette_ram, L);
    v.bytes(36324, s.obj_palette_ram, sizeof s.obj_palette_ram, L);
    v.bytes(36388, s.oam, sizeof s.oam, L);
    v.bytes(36548, s.block_map, sizeof s.block_map, L);
    v.bytes(48836, s.block_tiles, sizeof s.block_tiles, L);
    v.bytes(49348, s.page_flags, sizeof s.page_flags, L);
    v.num(49396, s.spawn_extend, L);
    nums(v, 49400, s.spawn_edge, L);
    nums(v, 49408, s.spawn_value, L);
    nums(v, 49416, s.spawn_frame, L);
    nums(v, 49424, s.spawn_reach, K);
    nums(v, 49432, s.spawn_lag, K);
    nums(v, 49440, s.spawn_reads_high, K);
    nums(v, 49448, s.spawn_reads_low, K);
    v.num(49456, s.spawn_unpaired, K);
    v.num(49460, s.spawn_resets, K);
    v.num(49464, s.spawn_ungated, K);
    // The cursor, level, edges and table are loaded together, since observe_spawns compares each
    // of them with the next frame.
    v.num(49468, s.spawn_cursor, L);
    v.num(49472, s.level, L);
    nums(v, 49476, s.prev_edge, L);
    v.num(49484, s.spawn_passed, K);
    v.num(49488, s.spawn_spawned, K);
    v.num(49492, s.spawn_jumped, K);
    v.num(49496, s.spawn_scans, K);
    v.num(49500, s.spawn_seek, K);
    v.num(49504, s.spawn_stepped_over, K);
    v.bytes(49508, s.spawn_table, sizeof s.spawn_table, L);
    v.bytes(50020, s.spawn_record_flags, sizeof s.spawn_record_flags, L);
    v.pad(50106, 2);
    // Seven integers of 4 bytes give the stride of 28.
    for (int i = 0; i < kWsSkipSlots; ++i)
        visit_int_record(v, 50108 + 28u * i, &s.spawn_skips[i].frame, 7);
    v.num(51900, s.skip_total, K);
    v.num(51904, s.fb_kept, K);
    v.num(51908, s.fb_killed, K);
    v.num(51912, s.fb_vanilla, K);
    v.num(51916, s.fb_failclosed, K);
    v.num(51920, s.fb_unmatched, K);
    v.num(51924, s.fb_hidden, K);
    v.num(51928, s.fb_deaths, K);
    // Ten integers of 4 bytes give the stride of 40, matching ws_death_record_t.
    for (int i = 0; i < kWsDeathSlots; ++i)
        visit_int_record(v, 51932 + 40u * i, &s.death_log[i].frame, 10);
    nums(v, 53212, s.fb_active, L);
    nums(v, 53214, s.fb_logged, L);
    nums(v, 53216, s.fb_x, L);
    nums(v, 53224, s.fb_y, L);
    nums(v, 53232, s.fb_dir, L);
    nums(v, 53240, s.fb_rel, L);
    v.num(53248, s.fb_camera_x, L);
    v.num(53252, s.fb_camera_seen, L);
    // The two lists start 12288 bytes apart, which is 1024 objects of 12 bytes.
    visit_objects(v, 53256, s.objects, L);
    visit_objects(v, 65544, s.captured, L);
}

// Block 2: the snapshot, at kWsBlock2Offset plus its own offsets.
template <class V> void visit_capture(V &v, ws_capture_t &c) {
    // Offsets below are relative to the block, so view_fields_in_range can check the same run of
    // fields in either block.
    constexpr size_t b = kWsBlock2Offset;
    constexpr bool L = false;
    v.num(b + 0, c.cgb, L);
    v.num(b + 4, c.attr_table, L);
    v.num(b + 8, c.camera_x, L);
    v.num(b + 12, c.camera_y, L);
    v.num(b + 16, c.left, L);
    v.num(b + 20, c.top, L);
    v.num(b + 24, c.view_left, L);
    v.num(b + 28, c.view_width, L);
    v.num(b + 32, c.margin_left, L);
    v.num(b + 36, c.margin_right, L);
    nums(v, b + 40, c.bounds, L);
    v.num(b + 48, c.sprites, L);
    v.bytes(b + 52, c.regs, sizeof c.regs, L);
    // An odd offset is fine here, because the fields are copied as bytes. The registers before it
    // take 5 bytes, not the 8 of the live state.
    v.bytes(b + 57, c.vram, sizeof c.vram, L);
    v.bytes(b + 16441, c.oam, sizeof c.oam, L);
    v.bytes(b + 16601, c.block_map, sizeof c.block_map, L);
    v.bytes(b + 28889, c.block_tiles, sizeof c.block_tiles, L);
    v.bytes(b + 29401, c.page_flags, sizeof c.page_flags, L);
    v.bytes(b + 29449, c.tile_attrs, sizeof c.tile_attrs, L);
    // 29705 + 3 = 29708 puts the object list back on a multiple of 4.
    v.pad(b + 29705, 3);
    visit_objects(v, b + 29708, c.objects, L);
}

// Four settings of 4 bytes each, so out must hold 16 bytes. Saving and validating both build it
// here, which makes a plain memcmp enough to compare them.
void settings_image(uint8_t out[16]) {
    const mods_settings_t *m = mods_settings();
    put_le(out, m->AdaptiveWidescreen);
    put_le(out + 4, m->Width);
    put_le(out + 8, m->DX);
    put_le(out + 12, m->Spawns);
}

// A section's view and room fields, read before anything changes. The ranges are those the frame hook
// and the view geometry can produce; the composition and the read filter use these fields as bounds and
// in index arithmetic, so a state that carries anything else is refused.
bool view_fields_in_range(const uint8_t *p) {
    // p points at camera_x, and the ten integers follow in the order of the live state: offsets 24
    // to 63 there, 8 to 47 in block 2.
    const int32_t camera_x = get_le<int32_t>(p), camera_y = get_le<int32_t>(p + 4);
    const int32_t left = get_le<int32_t>(p + 8), top = get_le<int32_t>(p + 12);
    const int32_t view_left = get_le<int32_t>(p + 16), view_width = get_le<int32_t>(p + 20);
    const int32_t margin_left = get_le<int32_t>(p + 24), margin_right = get_le<int32_t>(p + 28);
    const int32_t b0 = get_le<int32_t>(p + 32), b1 = get_le<int32_t>(p + 36);
    auto within = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
    // 131072 exceeds any 16-bit camera position, leaving room for margins and negative origins
    // while keeping later sums far from overflow.
    constexpr int32_t kFar = 0x20000;
    return within(camera_x, 0, 0xFFFF) && within(camera_y, 0, 0xFFFF) && within(left, -kFar, kFar) &&
           within(top, -kFar, kFar) && within(view_left, -kFar, kFar) && within(view_width, 0, kWsMaxWidth) &&
           within(margin_left, 0, kWsMaxWidth) && within(margin_right, 0, kWsMaxWidth) && b0 >= 0 &&
           b0 <= b1 && b1 <= kWsMaxWidth;
}

const gb_state_ext_t kExtension = {
    "vkra-adaptive", 1, ws_state_ext_size, ws_state_ext_save, ws_state_ext_validate, ws_state_ext_load,
};

// Exact name match. Null comes back both for a null name and for one that isn't listed, and
// callers treat the two alike.
const ws_body_support_t *support_row(const char *name) {
    if (!name)
        return nullptr;
    for (const ws_body_support_t *row = ws_body_support; row->name; ++row)
        if (std::strcmp(row->name, name) == 0)
            return row;
    return nullptr;
}

} // namespace

// Each row holds the name, ROM banks, bank count, supported flag and message. The row with a null
// name ends the search in support_row and must stay last.
const ws_body_support_t ws_body_support[] = {
    {"Velkora", kMonoBanks, 1, 1, nullptr},
    {"Velkora_DX", kDxBanks, 4, 1, nullptr},
    {nullptr, nullptr, 0, 0, nullptr},
};

ws_state_t &ws_state(void) {
    return g_state;
}
ws_capture_t &ws_capture(void) {
    return g_capture;
}
int32_t &ws_capture_valid(void) {
    return g_capture_valid;
}

// A null name asks about the active body. Null is returned both for a listed body without a
// message and for an unknown one.
const char *ws_body_unsupported_message(const char *name) {
    const ws_body_support_t *row = support_row(name ? name : gb_active_body_name());
    return row ? row->message : nullptr;
}

// count must point to a valid integer, as it is written on every path. The returned list is static
// and is not to be freed.
const uint8_t *ws_active_banks(int *count) {
    const ws_body_support_t *row = support_row(gb_active_body_name());
    if (!row) {
        *count = 1;
        return kMonoBanks;
    }
    *count = row->count;
    return row->banks;
}

// -1 means no edge yet: spawn_edge_read then starts again from the camera, and low reads pass
// through until the next high read.
void ws::reset_spawn_edges(ws_state_t &s) {
    s.spawn_edge[0] = s.spawn_edge[1] = -1;
    s.spawn_frame[0] = s.spawn_frame[1] = -1;
}

// Takes everything down before deciding what to install, so a second call with other settings
// leaves nothing of the first behind.
void ws_install_compositor(gb_context_t *ctx) {
    gb_register_state_extension(nullptr);
    std::memset(&g_state, 0, sizeof g_state);
    std::memset(&g_capture, 0, sizeof g_capture);
    g_capture_valid = 0;
    g_state.ctx = ctx;
    ws::reset_spawn_edges(g_state);
    // Zero is a possible value for these fields, so the cleared record needs -1 as the mark for
    // nothing seen yet.
    g_state.spawn_cursor = -1;
    g_state.level = -1;
    g_state.prev_edge[0] = g_state.prev_edge[1] = -1;

    // With every hook null and the width at 160, either early return below leaves the game running
    // as it would without the extension.
    game_compose_wide = nullptr;
    game_frame_start_hook = nullptr;
    game_state_loaded_hook = nullptr;
    game_read_observer = nullptr;
    game_read_filter = nullptr;
    game_immediate_hook = nullptr;
    game_wide_width_setting = 0;
    game_wide_view_width = 160;

    const mods_settings_t *settings = mods_settings();
    // With the setting off the state extension stays unregistered as well, so nothing is added to
    // save states.
    if (settings->AdaptiveWidescreen == 0)
        return;
    const ws_body_support_t *row = support_row(gb_active_body_name());
    // An unlisted body passes this test. Only a row that is explicitly marked unsupported stops
    // the installation.
    if (row && row->supported == 0) {
        gb_print_err("[ADAPTIVE] %s\n", row->message ? row->message : "");
        return;
    }
    game_wide_width_setting = settings->Width;
    gb_register_state_extension(&kExtension);
    // Any setting other than 1 becomes 0, so tests elsewhere can compare with 1.
    g_state.spawn_extend = settings->Spawns == 1 ? 1 : 0;

    // Set last, when the record they work on is ready.
    game_compose_wide = ws_compose_wide_frame;
    game_frame_start_hook = ws_frame_hook;
    game_state_loaded_hook = ws_on_state_loaded;
    game_read_observer = ws_on_bus_read;
    game_read_filter = ws_filter_bus_read;
    game_immediate_hook = ws_filter_immediate;
    gb_print_err("[ADAPTIVE] Velkora compositor installed, width=%d, spawns=%s\n", game_wide_width_setting,
                 g_state.spawn_extend == 1 ? "extended" : "original");
}

size_t ws_state_ext_size(gb_context_t *) {
    return kWsSectionSize;
}

// Refuses any size but the exact one, since the fixed offsets below are written without further
// checks.
bool ws_state_ext_save(gb_context_t *, uint8_t *dst, size_t size) {
    if (size != kWsSectionSize || !dst)
        return false;
    settings_image(dst);
    SectionWriter w{dst};
    visit_state(w, g_state);
    visit_capture(w, g_capture);
    // The flag belongs to neither record, so it has its own offset and is handled beside the two
    // walks.
    put_le(dst + kWsCaptureValidOffset, g_capture_valid);
    return true;
}

// Reads the section without touching the live state, so a refusal leaves the running game as it
// was.
bool ws_state_ext_validate(gb_context_t *, const uint8_t *src, size_t size) {
    if (size != kWsSectionSize || !src)
        return false;
    uint8_t settings[16];
    settings_image(settings);
    // A section saved under other settings is refused, because its view and margins were worked
    // out for a different width or spawn mode.
    if (std::memcmp(settings, src, sizeof settings) != 0)
        return false;
    // Counts are read as unsigned, so a negative one becomes huge and fails the same comparison.
    // They are later used as list lengths and as the index for the next object.
    if (get_le<uint32_t>(src + 19596) > kWsMaxObjects || get_le<uint32_t>(src + 19600) > kWsMaxObjects ||
        get_le<uint32_t>(src + kWsBlock2Offset + 48) > kWsMaxObjects ||
        get_le<uint32_t>(src + kWsCaptureValidOffset) > 1)
        return false;
    // Camera, screen origin, view, margins and room bounds of the live state (offset 24) and of the
    // snapshot (offset 8 of block 2) share one layout.
    if (!view_fields_in_range(src + 24) || !view_fields_in_range(src + kWsBlock2Offset + 8))
        return false;
    // -1 is the mark for no edge. Anything else has to fit the 16-bit word that spawn_edge_read
    // hands to the game.
    for (size_t side = 0; side < 2; ++side) {
        const int32_t edge = get_le<int32_t>(src + 49400 + 4 * side);
        if (edge < -1 || edge > 0xFFFF)
            return false;
    }
    return true;
}

// Tests the size alone and relies on ws_state_ext_validate having accepted the contents first.
void ws_state_ext_load(gb_context_t *ctx, const uint8_t *src, size_t size) {
    if (size != kWsSectionSize || !src)
        return;
    SectionReader r{src};
    visit_state(r, g_state);
    visit_capture(r, g_capture);
    g_capture_valid = get_le<int32_t>(src + kWsCaptureValidOffset);
    // The context pointer is not part of the section, so it is set from the caller.
    g_state.ctx = ctx;
}

// Drops everything derived from the frames before the load, so the next frame starts from the
// 160-pixel view and has to earn the wide one again.
void ws_on_state_loaded(gb_context_t *ctx) {
    // Lines already drawn at the wide width no longer fit once the margins are zero, so they are
    // forgotten too.
    if (ctx && ctx->ppu && ctx->ppu->view_width != 160) {
        ppu_set_margins(ctx->ppu, 0, 0);
        ppu_forget_lines(ctx);
    }
    ws_state_t &s = g_state;
    g_capture_valid = 0;
    // With capture_count at zero no object from before the load is drawn, and with fb_camera_seen
    // at zero the camera's jump is not counted as a spawn reset.
    s.holding = s.valid = s.sprites = s.capture_count = s.fb_camera_seen = 0;
    // Otherwise a fireball that was active before the load and is absent after it would be logged
    // as a death.
    s.fb_active[0] = s.fb_active[1] = s.fb_logged[0] = s.fb_logged[1] = 0;
    s.wide = s.fail_run = s.overlay = s.prev_valid = s.margin_left = s.margin_right = 0;
    s.bounds[0] = s.bounds[1] = 0;
    // -1 lies outside the spawn table, so the cursor's jump to its loaded place is not taken for a
    // scan.
    s.spawn_cursor = -1;
    s.prev_edge[0] = s.prev_edge[1] = -1;
    ws::reset_spawn_edges(s);
}

// Does not look at g_capture_valid, so that test is up to the caller.
void ws_restore_last_capture(void) {
    ws_copy_scene(g_state, g_capture);
}
