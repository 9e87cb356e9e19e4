// Helpers shared by the compositor's files; not part of its surface.
#pragma once

#include <cstdint>

#include "gb.h"
#include "ppu.h"
#include "ws_state.h"

namespace ws {

// The game's own memory layout.
inline constexpr uint16_t kModeByte = 0xFF9B;
inline constexpr uint16_t kCameraY = 0xFFC8; // little-endian words
inline constexpr uint16_t kCameraX = 0xFFCA;
inline constexpr uint32_t kBonusOffset = 0x28B;      // cartridge RAM, bank 0 for the gate
inline constexpr uint32_t kTransitionOffset = 0x20E; // selected bank
inline constexpr uint32_t kTilesetOffset = 0x269;    // selected bank

inline constexpr uint8_t kStatusLcdc = 0xE3;
inline constexpr uint8_t kStatusWy = 0x88;
inline constexpr uint8_t kStatusWx = 7;

// Tile and object attribute bits.
inline constexpr uint8_t kAttrPalette = 0x07;
inline constexpr uint8_t kAttrBank1 = 0x08;
inline constexpr uint8_t kAttrDmgPalette = 0x10;
inline constexpr uint8_t kAttrFlipX = 0x20;
inline constexpr uint8_t kAttrFlipY = 0x40;
inline constexpr uint8_t kAttrPriority = 0x80;

inline uint16_t palette_word(const uint8_t *ram, int byte) {
    return static_cast<uint16_t>(ram[byte] | ram[byte + 1] << 8);
}

// Offset into the 16 KiB video RAM copy of a background or window tile's row, as the LCDC tile-data
// bit and the attributes select it.
inline uint32_t bg_tile_row_offset(uint8_t lcdc, bool cgb, uint8_t tile, uint8_t attributes, int row) {
    uint32_t base =
        (lcdc & LCDC_TILE_DATA) ? tile * 16u : static_cast<uint32_t>(static_cast<int8_t>(tile) + 256) * 16u;
    if (cgb && (attributes & kAttrBank1))
        base += 0x2000;
    return base + 2u * static_cast<uint32_t>(row);
}

inline int wrap_int8(int v) {
    return static_cast<int8_t>(static_cast<uint8_t>(v));
}

// Guest memory that the game module reads outside the bus.
uint8_t hram_byte(const gb_context_t *ctx, uint16_t addr);
int hram_word_le(const gb_context_t *ctx, uint16_t addr);
// Cartridge RAM by array offset (bank 0 view) and of the selected bank; 0 beyond the array.
uint8_t eram_byte(const gb_context_t *ctx, uint32_t offset);
uint8_t eram_selected(const gb_context_t *ctx, uint32_t offset);
// A byte of the switchable ROM window at addr (0x4000-0x7FFF) in the selected bank; 0 beyond the image.
uint8_t rom_banked(const gb_context_t *ctx, uint32_t addr);

// The wide view counts as active while the picture is wide and the host composes wider than 160.
bool wide_view_active(const ws_state_t &s);

// Places the view of width vw inside the room and around the game's 160 columns.
int32_t place_view(const ws_state_t &s, int32_t vw);

// Mode machine outcomes, run by the frame hook.
void accept_frame(gb_context_t *ctx, bool wide_at_start);
void refuse_frame(gb_context_t *ctx, int reason, bool wide_at_start);
// Room bounds, view and margins, the snapshot save and the trace of an accepted frame.
void view_geometry(ws_state_t &s);
void save_snapshot(ws_state_t &s);
void trace_accepted(const ws_state_t &s);

// The spawn cursor and fireball observation. The frame hook runs it once the level map and the camera
// have been read, before the scroll registers refine the view, so it sees this frame's camera.
void observe_spawns(gb_context_t *ctx);
void reset_spawn_edges(ws_state_t &s);

} // namespace ws
