// The spawn extension: at a handful of the game's own code sites it captures the objects the game draws
// (in world coordinates, for the composition), widens the game's object activity range and spawn edges to
// the wide view, and keeps fireballs that are still inside it. Each frame it also observes the game's
// spawn-table cursor and fireball slots for the diagnostic counters and logs.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "game_seam.h"
#include "gb.h"
#include "ws_internal.h"

namespace {

using namespace ws;

// High RAM and cartridge RAM the game uses for its objects.
constexpr uint16_t kEmitY = 0xFFC4;
constexpr uint16_t kEmitX = 0xFFC5;
constexpr uint16_t kEmitKind = 0xFFC6;
constexpr uint16_t kEmitPalette = 0xFFC7;
constexpr uint16_t kOriginX = 0xFFD0; // big-endian words
constexpr uint16_t kOriginY = 0xFFD3;
// One-byte index into a table of two-byte pointers, which is why capture_metasprite doubles it
// before the lookup.
constexpr uint16_t kMetaIndex = 0xFFDB;
constexpr uint16_t kMetaFlags = 0xFFDC; // three bytes, exclusive-or
constexpr uint16_t kMetaStop = 0xFFE2;
constexpr uint16_t kOffscreenTest = 0xA2B1;
constexpr uint16_t kFireball0 = 0xA880;
constexpr uint16_t kFireball1 = 0xA890;
// These offsets count from the start of cartridge RAM and go through eram_selected, whereas the
// level key and the spawn fields further down go through eram_byte. Mixing the two helpers reads a
// different bank.
constexpr uint32_t kCandidateDir = 0x212; // selected bank
constexpr uint32_t kCandidateY = 0x25D;
constexpr uint32_t kCandidateX = 0x25F;
constexpr uint32_t kMetaTableSelect = 0xF06; // selected bank
constexpr uint32_t kLevelKeyHi = 0x258;      // bank 0
constexpr uint32_t kLevelKeyLo = 0x80A;
constexpr uint32_t kScanEdge = 0xF00;
constexpr uint32_t kSpawnCursor = 0xF1E;
constexpr uint32_t kSpawnTable = 0xB00;
// The table at kSpawnTable again, as a CPU address: 0xA000 + 0xB00. Cursor values are compared
// with this range, while eram_byte takes the offset form. 0xAB00 to 0xACFF spans 512 bytes, the
// size of the copy kept in spawn_table.
constexpr uint16_t kSpawnTableAddr = 0xAB00;
constexpr uint16_t kSpawnTableEnd = 0xACFF;

// Program counter values at which a read of kEmitX counts as an object being drawn. Each site is
// listed as two values two apart, and either one matches.
constexpr uint16_t kEmitPcs[] = {0x52B8, 0x52BA, 0x5D89, 0x5D8B, 0x5E3D, 0x5E3F, 0x5E5B, 0x5E5D};
// Each value lies 3 below its counterpart in kEmitPcs, so these are the Y reads just ahead of the
// X reads at the same four sites.
constexpr uint16_t kFireballYPcs[] = {0x52B5, 0x52B7, 0x5D86, 0x5D88, 0x5E3A, 0x5E3C, 0x5E58, 0x5E5A};

template <size_t N> bool one_of(uint16_t pc, const uint16_t (&pcs)[N]) {
    for (uint16_t p : pcs)
        if (p == pc)
            return true;
    return false;
}

// True when the mapped ROM bank belongs to the active body. A body without a support row is tested
// against the single fallback bank that ws_active_banks returns.
bool bank_listed(const gb_context_t *ctx) {
    int count = 0;
    const uint8_t *banks = ws_active_banks(&count);
    for (int i = 0; i < count; ++i)
        if (ctx->rom_bank == banks[i])
            return true;
    return false;
}

// Kinds in this range can be traced back to a fireball slot, and so to a full world position.
// Other kinds have just their screen bytes.
bool is_fireball_kind(uint8_t kind) {
    return kind >= 0xB0 && kind <= 0xB7;
}

// High byte first, as the object origins are stored. The fireball slots use the opposite order and
// need peek_le.
int be_word(const gb_context_t *ctx, uint16_t addr) {
    return hram_byte(ctx, addr) << 8 | hram_byte(ctx, static_cast<uint16_t>(addr + 1));
}

int peek_le(const gb_context_t *ctx, uint16_t addr) {
    return ws_peek8(ctx, addr) | ws_peek8(ctx, static_cast<uint16_t>(addr + 1)) << 8;
}

// Does no bounds check of its own: walk_metasprite tests capture_count before each callback, and a
// new caller has to do the same.
void append_object(ws_state_t &s, int32_t x, int32_t y, uint8_t tile, uint8_t attributes) {
    ws_object_t &o = s.captured[s.capture_count++];
    o.x = x;
    o.y = y;
    o.tile = tile;
    o.attributes = attributes;
    o.spare[0] = o.spare[1] = 0;
}

// Walks at most 64 metasprite entries of 4 bytes from ptr in the selected bank. Returns the entries
// appended.
template <class Entry>
void walk_metasprite(const gb_context_t *ctx, ws_state_t &s, uint32_t ptr, Entry &&entry) {
    // The limit of 64 ends the walk when the data holds no 0x80 marker, and the address test keeps
    // an entry from starting past the ROM window.
    for (int i = 0; i < 64 && ptr < 0x8000; ++i, ptr += 4) {
        const uint8_t dy = rom_banked(ctx, ptr);
        // A Y offset of 0x80 is the end marker, so it can't serve as a real offset of -128.
        if (dy == 0x80)
            return;
        // A full list ends the walk early, and the remaining entries of this metasprite are
        // dropped.
        if (s.capture_count < 0 || s.capture_count >= kWsMaxObjects)
            return;
        entry(dy, rom_banked(ctx, ptr + 1), rom_banked(ctx, ptr + 2), rom_banked(ctx, ptr + 3));
    }
}

// Rebuilds world coordinates from the one-byte screen position the game is about to draw. The
// bytes come straight from high RAM, so the substitute Y that ws_filter_bus_read may hand the game
// does not affect the capture.
void capture_emitted(gb_context_t *ctx, ws_state_t &s) {
    const uint8_t sy = hram_byte(ctx, kEmitY), sx = hram_byte(ctx, kEmitX);
    const uint8_t kind = hram_byte(ctx, kEmitKind), palette_flag = hram_byte(ctx, kEmitPalette);
    int32_t ox, oy, fx, fy;
    // A screen byte repeats every 256 pixels, which is ambiguous in a wide view. The matching slot
    // supplies the full position. fx and fy are set when the search succeeds, so they may be used
    // in this branch alone.
    if (is_fireball_kind(kind) && ws_find_fireball_slot(ctx, sx, sy, &fx, &fy) != 0) {
        ox = fx - 8;
        oy = fy - 16;
    } else {
        // Bytes above 0xCF stand for positions left of or above the screen. With sx 0xF8 and
        // s.left 100 the result is -8 + 100 - 8 = 84. The 8 and 16 taken off are the hardware's
        // sprite coordinate offsets.
        ox = (sx > 0xCF ? sx - 256 : sx) + s.left - 8;
        oy = (sy > 0xCF ? sy - 256 : sy) + s.top - 16;
    }
    // Two-byte little-endian pointers indexed by kind: kind 0xB0 reads its pointer at 0x4160.
    const uint32_t table = 0x4000u + 2u * kind;
    const uint32_t ptr = rom_banked(ctx, table) | rom_banked(ctx, table + 1) << 8;
    // A pointer outside the switchable ROM window cannot name a metasprite in the selected bank,
    // so nothing is captured for it.
    if (ptr < 0x4000 || ptr > 0x7FFF)
        return;
    walk_metasprite(ctx, s, ptr, [&](uint8_t dy, uint8_t dx, uint8_t tile, uint8_t attributes) {
        // The palette flag applies to the whole object: any nonzero value sets the same attribute
        // bit on each entry.
        append_object(s, ox + wrap_int8(dx), oy + wrap_int8(dy), tile,
                      static_cast<uint8_t>(palette_flag ? attributes | kAttrDmgPalette : attributes));
        ++s.captures;
        // Counts this path alone, while captures also includes the entries from
        // capture_metasprite.
        ++s.emitted;
    });
}

// Unlike capture_emitted, the origin here is already a 16-bit world position, so no screen offset
// is added and no byte has to be unwrapped.
void capture_metasprite(gb_context_t *ctx, ws_state_t &s) {
    if (hram_byte(ctx, kMetaStop) == 0x80)
        return;
    // Must be read while the game is still at the drawing site, because these high RAM words
    // describe the current object.
    const int32_t ox = be_word(ctx, kOriginX), oy = be_word(ctx, kOriginY);
    // Exclusive-or lets two sources cancel: a flip bit set in two of the three bytes leaves the
    // object unflipped, and set in one or in all three it flips.
    const uint8_t flags =
        hram_byte(ctx, kMetaFlags) ^ hram_byte(ctx, kMetaFlags + 1) ^ hram_byte(ctx, kMetaFlags + 2);
    const uint32_t index = 2u * hram_byte(ctx, kMetaIndex);
    // A nonzero select byte picks the second pointer table. Without cartridge RAM the first one is
    // used, and the null test has to come before the read.
    const uint32_t table = (ctx->eram && eram_selected(ctx, kMetaTableSelect) != 0) ? 0x4F11u : 0x40B1u;
    const uint32_t ptr = rom_banked(ctx, table + index) | rom_banked(ctx, table + index + 1) << 8;
    if (ptr < 0x4000 || ptr > 0x7FFF)
        return;
    walk_metasprite(ctx, s, ptr, [&](uint8_t dy, uint8_t dx, uint8_t tile, uint8_t attributes) {
        int y_off = wrap_int8(dy), x_off = wrap_int8(dx);
        // Mirrors an 8-pixel tile about the origin: offset 0, covering 0 to 7, becomes -8,
        // covering -8 to -1. Wrapping keeps byte arithmetic, so 127 gives -135 and then 121.
        if (flags & kAttrFlipY)
            y_off = wrap_int8(-8 - y_off);
        if (flags & kAttrFlipX)
            x_off = wrap_int8(-8 - x_off);
        // Exclusive-or again, so an entry that is itself flipped turns back when the whole object
        // is flipped.
        append_object(s, ox + x_off, oy + y_off, tile, static_cast<uint8_t>(attributes ^ flags));
        ++s.captures;
    });
}

// The game's spawn edge for side s (0 right, 1 left) as the wide view moves it out, 8 pixels a frame.
uint8_t spawn_edge_read(ws_state_t &s, int side, bool high, uint8_t value) {
    // The low byte belongs to the word chosen by the last high read. Until there has been one
    // since the last reset, the game's own byte passes through.
    if (!high) {
        if (s.spawn_frame[side] < 0)
            return value;
        ++s.spawn_reads_low[side];
        // A low read in a later frame than its high read still gets the held word, and is counted
        // so that the broken pairing shows up.
        if (s.spawn_frame[side] != s.frame)
            ++s.spawn_unpaired;
        return static_cast<uint8_t>(s.spawn_value[side]);
    }
    ++s.spawn_reads_high[side];
    // Repeated high reads within a frame return the same word, which limits the edge to one
    // 8-pixel step a frame however often the game asks.
    if (s.spawn_frame[side] == s.frame)
        return static_cast<uint8_t>(s.spawn_value[side] >> 8);
    auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
    int64_t e, reach;
    if (side == 0) {
        // The right edge starts 112 pixels right of the camera and grows to the margin. Camera
        // 1000 and margin 48 give e0 1112 and limit 1160: the first read returns 1120, the next
        // frame 1128, and so on until 1160 holds it.
        const int64_t e0 = int64_t(s.camera_x) + 112;
        const int64_t limit = clamp(e0 + s.margin_right, 0, 4096);
        e = (s.spawn_edge[0] < 0 ? e0 : s.spawn_edge[0]) + 8;
        if (e > limit)
            e = limit;
        if (e < 0)
            e = 0;
        reach = e - e0;
    } else {
        // The mirror image on the left: camera 1000 and margin 48 give e0 888, limit 840 and a
        // first edge of 880. At camera 80, e0 is -32 and the limit clamps to 0, so the edge
        // becomes 0 rather than wrapping to a large unsigned word.
        const int64_t e0 = int64_t(s.camera_x) - 112;
        const int64_t limit = clamp(e0 - s.margin_left, 0, 4096);
        e = (s.spawn_edge[1] < 0 ? e0 : s.spawn_edge[1]) - 8;
        if (e < limit)
            e = limit;
        if (e > 0xFFFF)
            e = 0xFFFF;
        reach = e0 - e;
    }
    // The edge carries the movement into the next frame, the value serves the low read, and the
    // frame number marks both as decided.
    s.spawn_edge[side] = static_cast<int32_t>(e);
    s.spawn_value[side] = static_cast<int32_t>(e);
    s.spawn_frame[side] = s.frame;
    // Keeps the furthest reach seen. A negative reach means the edge lies inside the starting
    // position, and its size goes to spawn_lag: edge 0 with e0 -32 on the left records 32.
    if (reach > s.spawn_reach[side])
        s.spawn_reach[side] = static_cast<int32_t>(reach);
    if (-reach > s.spawn_lag[side])
        s.spawn_lag[side] = static_cast<int32_t>(-reach);
    return static_cast<uint8_t>(e >> 8);
}

void append_death(ws_state_t &s, const ws_death_record_t &d) {
    // A ring: fb_deaths is the running total and its remainder picks the slot, so the oldest
    // record is overwritten once the log is full. The increment has to follow the store.
    s.death_log[s.fb_deaths % kWsDeathSlots] = d;
    ++s.fb_deaths;
}

// The same ring scheme as append_death. A stepped value of 1 marks a record the edge moved past,
// and 0 one passed during a seek.
void append_skip(ws_state_t &s, int32_t edge, int32_t prev, int32_t x, int32_t addr, int32_t stepped) {
    s.spawn_skips[s.skip_total % kWsSkipSlots] = {s.frame, s.camera_x, edge, prev, x, addr, stepped};
    ++s.skip_total;
}

} // namespace

// Observes without changing anything: two of the game's own reads serve as the signal that an
// object's data is ready in high RAM. The address test comes first so that other reads leave at
// once.
void ws_on_bus_read(gb_context_t *ctx, uint16_t addr) {
    if (addr != kEmitX && addr != kMetaStop)
        return;
    ws_state_t &s = ws_state();
    if (!wide_view_active(s))
        return;
    if (addr == kEmitX) {
        if (one_of(ctx->pc, kEmitPcs))
            capture_emitted(ctx, s);
    } else if ((ctx->pc == 0x4019 || ctx->pc == 0x401B) && bank_listed(ctx)) {
        // The pc values lie in the switchable ROM window, where another bank holds other bytes at
        // the same address, hence the bank test as well.
        capture_metasprite(ctx, s);
    }
}

// Returns the byte the game will see. Memory itself is left alone, so the same address read from
// any other site still gives the stored value.
uint8_t ws_filter_bus_read(gb_context_t *ctx, uint16_t addr, uint8_t value) {
    const bool candidate = addr == kEmitY || (addr >= 0xAF0A && addr <= 0xAF1D) || addr == kOffscreenTest;
    if (!candidate)
        return value;
    ws_state_t &s = ws_state();
    if (!wide_view_active(s))
        return value;
    const uint16_t pc = ctx->pc;
    if (addr == kEmitY) {
        // Outside these read sites, or for other kinds, the stored Y must come through untouched.
        if (s.spawn_extend != 1 || !one_of(pc, kFireballYPcs) || !is_fireball_kind(hram_byte(ctx, kEmitKind)))
            return value;
        int32_t wx = 0;
        if (ws_find_fireball_slot(ctx, hram_byte(ctx, kEmitX), value, &wx, nullptr) == 0)
            return value;
        // The full distance shows whether the X byte has wrapped. A fireball 220 pixels right of
        // the camera gives 300, whose low byte 44 would draw it near the left of the screen. From
        // 0 to 255 the byte is exact.
        const int32_t rel = wx - hram_word_le(ctx, kCameraX) + 80;
        if (rel < 0 || rel > 255) {
            // Below the screen rather than wrapped round onto it.
            ++s.fb_hidden;
            return 0xF0;
        }
        return value;
    }
    if (addr == kOffscreenTest) {
        if ((pc != 0x409E && pc != 0x409B) || !bank_listed(ctx))
            return value;
        // Keeps objects from 8 pixels left of the screen origin to 175 right of it. With s.left
        // 1000, an origin of 1200 gives 208 and is dropped from the game's own drawing test.
        const int32_t rel = be_word(ctx, kOriginX) - s.left + 8;
        if (rel < 0 || rel > 183) {
            ++s.dropped;
            return static_cast<uint8_t>(hram_byte(ctx, kOriginX + 1) + 80);
        }
        return value;
    }
    // The remaining addresses are handled for code in ROM bank 2 alone, as the pc values below
    // would match other code elsewhere.
    if (ctx->rom_bank != 2)
        return value;
    // Replaces the two activity ranges: the words from 0xAF0A reach 96 pixels from the camera,
    // those from 0xAF1A reach 160, each plus the margin on its side.
    if (pc == 0x3CAA || pc == 0x3CAB) {
        int d;
        if (addr <= 0xAF0D)
            d = 96;
        else if (addr >= 0xAF1A)
            d = 160;
        else
            return value;
        // Camera 1000 with margins of 48 and d 96 gives 856 to 1144. Both ends are clamped to 16
        // bits, since a negative low limit would otherwise read back as a huge one.
        int64_t low = int64_t(s.camera_x) - d - s.margin_left,
                high = int64_t(s.camera_x) + d + s.margin_right;
        if (low < 0)
            low = 0;
        if (high > 0xFFFF)
            high = 0xFFFF;
        ++s.widened;
        // The low address digit picks the byte: A and B are the upper limit, C and D the lower,
        // each with its high byte first.
        switch (addr & 0xF) {
        case 0xA:
            return static_cast<uint8_t>(high >> 8);
        case 0xB:
            return static_cast<uint8_t>(high);
        case 0xC:
            return static_cast<uint8_t>(low >> 8);
        default:
            return static_cast<uint8_t>(low);
        }
    }
    if (s.spawn_extend != 1)
        return value;
    int side;
    bool high;
    // Each byte of the two edge words is tied to its own read site. Reads of the same addresses
    // from elsewhere keep the game's value and do not advance the edge.
    if (addr == 0xAF12 && (pc == 0x408A || pc == 0x408D)) {
        side = 0, high = true;
    } else if (addr == 0xAF13 && (pc == 0x4090 || pc == 0x4093)) {
        side = 0, high = false;
    } else if (addr == 0xAF14 && (pc == 0x40A9 || pc == 0x40AC)) {
        side = 1, high = true;
    } else if (addr == 0xAF15 && (pc == 0x40AF || pc == 0x40B2)) {
        side = 1, high = false;
    } else {
        return value;
    }
    // Without a valid frame the camera and margins can't be relied on, so the edge stays where it
    // is and the read is merely counted.
    if (s.valid == 0) {
        ++s.spawn_ungated;
        return value;
    }
    return spawn_edge_read(s, side, high, value);
}

// Decides a fireball's fate by replacing the operand the game compares with A: an operand equal to
// A ends the fireball, a different one keeps it.
uint8_t ws_filter_immediate(gb_context_t *ctx, uint8_t bank, uint16_t addr, uint8_t operand) {
    if (bank != 0 || addr < 0x327A || addr > 0x3280)
        return operand;
    ws_state_t &s = ws_state();
    const uint16_t hl = static_cast<uint16_t>(ctx->h << 8 | ctx->l);
    uint16_t slot = 0;
    // HL normally points at the slot's direction byte, 5 past its start, so 0xA895 means the slot
    // at 0xA890. An inactive slot is not accepted.
    if ((hl == 0xA885 || hl == 0xA895) && ws_peek8(ctx, static_cast<uint16_t>(hl - 5)) != 0) {
        slot = static_cast<uint16_t>(hl - 5);
    } else if (!ctx->eram) {
        ++s.fb_unmatched;
        return operand;
    } else {
        const uint8_t cx = eram_selected(ctx, kCandidateX), cy = eram_selected(ctx, kCandidateY);
        const uint8_t cd = eram_selected(ctx, kCandidateDir);
        for (uint16_t base : {kFireball0, kFireball1}) {
            // Otherwise the slot is found by comparing the candidate's low X byte, low Y byte and
            // direction with each active slot. If both agree, the first one wins.
            if (ws_peek8(ctx, base) != 0 && ws_peek8(ctx, static_cast<uint16_t>(base + 3)) == cx &&
                ws_peek8(ctx, static_cast<uint16_t>(base + 1)) == cy &&
                ws_peek8(ctx, static_cast<uint16_t>(base + 5)) == cd) {
                slot = base;
                break;
            }
        }
        if (slot == 0) {
            ++s.fb_unmatched;
            return operand;
        }
    }
    const int32_t world_x = peek_le(ctx, static_cast<uint16_t>(slot + 3));
    const int32_t rel = world_x - hram_word_le(ctx, kCameraX);
    const int32_t screen_x = rel + 80;
    if (s.spawn_extend == 1) {
        if (wide_view_active(s) && s.valid == 1) {
            // Kept up to 31 pixels beyond either side of the view: a view at 1000 that is 256 wide
            // keeps 969 to 1287.
            if (int64_t(world_x) >= int64_t(s.view_left) - 31 &&
                int64_t(world_x) <= int64_t(s.view_left) + s.view_width + 31) {
                ++s.fb_kept;
                // Flipping one bit of A yields a value that can't equal it, whatever A holds.
                return static_cast<uint8_t>(ctx->a ^ 0x10);
            }
            ++s.fb_killed;
            ws_log_fireball_death(ctx, slot, screen_x, WS_DEATH_EXTENDED);
            return ctx->a;
        }
        // With spawns extended but no usable wide view, the full 16-bit distance is checked first.
        // Beyond this range the fireball ends, and within it the game's own operand decides below.
        if (rel < -144 || rel > 127) {
            ++s.fb_failclosed;
            ws_log_fireball_death(ctx, slot, screen_x, WS_DEATH_FAILCLOSED);
            return ctx->a;
        }
    }
    ++s.fb_vanilla;
    // Equality here means the game's own comparison is about to end the fireball, so the death is
    // logged before the slot is cleared.
    if (ctx->a == operand)
        ws_log_fireball_death(ctx, slot, screen_x, WS_DEATH_VANILLA);
    return operand;
}

// Returns the slot's address, or 0 with both outputs untouched. Either output pointer may be null.
uint16_t ws_find_fireball_slot(gb_context_t *ctx, int sx, int sy, int32_t *world_x, int32_t *world_y) {
    if (!ctx || !ctx->eram)
        return 0;
    const ws_state_t &s = ws_state();
    for (uint16_t base : {kFireball0, kFireball1}) {
        if (ws_peek8(ctx, base) == 0)
            continue;
        const int32_t wx = peek_le(ctx, static_cast<uint16_t>(base + 3));
        const int32_t wy = peek_le(ctx, static_cast<uint16_t>(base + 1));
        // Projects each active fireball to the byte the game would draw: world X 1050 with the
        // camera at 1000 gives 130. Positions 256 pixels apart look alike, and the first slot that
        // fits is taken.
        if (((wx - s.camera_x + 80) & 0xFF) == sx && ((wy - s.camera_y + 70) & 0xFF) == sy) {
            if (world_x)
                *world_x = wx;
            if (world_y)
                *world_y = wy;
            return base;
        }
    }
    return 0;
}

void ws_log_fireball_death(gb_context_t *ctx, uint16_t slot_addr, int screen_x, int cause) {
    ws_state_t &s = ws_state();
    // Slots are 16 bytes apart, so 0xA880 gives 0 and 0xA890 gives 1.
    const int32_t slot = (int32_t(slot_addr) - kFireball0) / 16;
    ws_death_record_t d{};
    d.frame = s.frame;
    d.slot = slot;
    d.world_x = peek_le(ctx, static_cast<uint16_t>(slot_addr + 3));
    d.world_y = peek_le(ctx, static_cast<uint16_t>(slot_addr + 1));
    d.screen_x = screen_x;
    d.direction = ws_peek8(ctx, static_cast<uint16_t>(slot_addr + 5));
    d.view_left = s.view_left;
    d.view_width = s.view_width;
    d.camera_x = hram_word_le(ctx, kCameraX);
    d.cause = cause;
    append_death(s, d);
    // Tells observe_spawns that this death already has a record, so the slot going inactive is not
    // logged a second time as WS_DEATH_OTHER.
    if (slot == 0 || slot == 1)
        s.fb_logged[slot] = 1;
}

// Works by comparing the game's cursor and slots with what the previous call stored, so it must
// run once per frame and save the new values after the comparison.
void ws::observe_spawns(gb_context_t *ctx) {
    ws_state_t &s = ws_state();
    const int32_t key = eram_byte(ctx, kLevelKeyHi) * 256 + eram_byte(ctx, kLevelKeyLo);
    if (key != s.level) {
        // A new level has a new table, so the flags, cursor and edges of the old one would produce
        // false matches.
        std::memset(s.spawn_record_flags, 0, sizeof s.spawn_record_flags);
        s.level = key;
        s.spawn_cursor = -1;
        s.prev_edge[0] = s.prev_edge[1] = -1;
        reset_spawn_edges(s);
    }
    if (!ctx->eram) {
        // Zero lies outside the table, so the first call after cartridge RAM returns counts no
        // records as passed.
        s.spawn_cursor = 0;
        std::memset(s.spawn_table, 0, sizeof s.spawn_table);
    } else {
        const int32_t cursor = eram_byte(ctx, kSpawnCursor) << 8 | eram_byte(ctx, kSpawnCursor + 1);
        const int32_t edge = (eram_byte(ctx, kScanEdge) << 8 | eram_byte(ctx, kScanEdge + 1)) & ~7;
        const int32_t old = s.spawn_cursor;
        auto in_table = [](int32_t a) { return a >= kSpawnTableAddr && a <= kSpawnTableEnd; };
        // Records are 6 bytes long. A move that isn't a multiple of 6, or that starts or ends
        // outside the table, is a reload rather than a scan.
        if (eram_byte(ctx, kScanEdge) != 0xFF && in_table(old) && in_table(cursor) && old != cursor &&
            (cursor - old) % 6 == 0) {
            ++s.spawn_scans;
            const bool up = cursor > old;
            const int32_t step = up ? 6 : -6;
            // Moving from 0xAB00 to 0xAB0C passes the records at 0xAB00 and 0xAB06. Moving back
            // passes 0xAB0C and 0xAB06.
            const int32_t n = (cursor - old) / step;
            const int d = up ? 0 : 1;
            const int32_t prev = s.prev_edge[d];
            s.prev_edge[d] = edge;
            for (int32_t k = 0; k < n; ++k) {
                const int32_t a = old + k * step;
                const int32_t off = a - kSpawnTableAddr;
                uint8_t &flag = s.spawn_record_flags[off / 6];
                // X is the record's first word, high byte first, taken from the copy made by the
                // previous call. The bound covers a record that starts on the table's last byte.
                const int32_t x = s.spawn_table[off] << 8 | (off + 1 < 512 ? s.spawn_table[off + 1] : 0);
                if (x == edge) {
                    ++s.spawn_spawned;
                    flag |= 1;
                    continue;
                }
                ++s.spawn_jumped;
                // A record strictly between the last edge and this one was missed by the step:
                // previous 1000, edge 1016 and x 1008 count as stepped over. With no previous edge
                // in this direction it counts as a seek.
                const bool between = up ? (prev < x && x < edge) : (edge < x && x < prev);
                if (between && prev >= 0) {
                    ++s.spawn_stepped_over;
                    flag |= 4;
                    append_skip(s, edge, prev, x, a, 1);
                } else {
                    ++s.spawn_seek;
                    flag |= 2;
                    append_skip(s, edge, prev, x, a, 0);
                }
            }
            s.spawn_passed += static_cast<uint32_t>(n);
        }
        s.spawn_cursor = cursor;
        // Refreshed after the comparison, because the passed records must be read as they stood
        // before this frame.
        for (uint32_t i = 0; i < sizeof s.spawn_table; ++i)
            s.spawn_table[i] = eram_byte(ctx, kSpawnTable + i);
    }

    const int32_t camera_word = hram_word_le(ctx, kCameraX);
    for (int slot = 0; slot < 2; ++slot) {
        const uint32_t base = 0x880u + 16u * uint32_t(slot);
        const bool active = eram_byte(ctx, base) != 0;
        if (s.fb_active[slot] == 1 && !active) {
            // The slot emptied without either hook logging it, so the record is built from the
            // last values seen, and dated to the frame before.
            if (s.fb_logged[slot] == 0) {
                ws_death_record_t d{};
                d.frame = static_cast<int32_t>(static_cast<uint32_t>(s.frame) - 1u);
                d.slot = slot;
                d.world_x = s.fb_x[slot];
                d.world_y = s.fb_y[slot];
                d.screen_x = s.fb_rel[slot];
                d.direction = s.fb_dir[slot];
                d.view_left = s.view_left;
                d.view_width = s.view_width;
                d.camera_x = camera_word;
                d.cause = WS_DEATH_OTHER;
                append_death(s, d);
            }
            s.fb_active[slot] = 0;
            s.fb_logged[slot] = 0;
        } else if (active) {
            // Clearing the mark on a live slot lets the next fireball in the same slot be logged
            // afresh.
            s.fb_logged[slot] = 0;
            s.fb_active[slot] = 1;
            s.fb_y[slot] = eram_byte(ctx, base + 1) | eram_byte(ctx, base + 2) << 8;
            s.fb_x[slot] = eram_byte(ctx, base + 3) | eram_byte(ctx, base + 4) << 8;
            s.fb_dir[slot] = eram_byte(ctx, base + 5);
            s.fb_rel[slot] = s.fb_x[slot] - camera_word + 80;
        } else {
            s.fb_active[slot] = 0;
            s.fb_logged[slot] = 0;
        }
    }

    // A camera jump of more than 8 pixels is not scrolling, and the edges grown around the old
    // position would be wrong at the new one. The seen flag skips the test when there is no
    // earlier camera.
    if (s.fb_camera_seen == 1 && std::llabs(int64_t(s.camera_x) - s.fb_camera_x) > 8) {
        ++s.spawn_resets;
        reset_spawn_edges(s);
    }
    s.fb_camera_seen = 1;
    s.fb_camera_x = s.camera_x;
}
