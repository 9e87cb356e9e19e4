// Super Game Boy packet channel: packets pulsed over the joypad select lines, the picture commands
// (palettes, attribute blocks, masking, multiplayer, border tiles and map), frame colouring and the
// 256x224 border image.
//
// sgb_t is laid out byte for byte as bytes 0-15,031 of its save-state section; the static_asserts below
// pin the layout. Every padding byte is a named field so that copies of the record are deterministic.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct gb_context_t;

inline constexpr int SGB_SCREEN_W = 160;
inline constexpr int SGB_SCREEN_H = 144;
inline constexpr int SGB_BORDER_W = 256;
inline constexpr int SGB_BORDER_H = 224;
inline constexpr int SGB_ATTR_COLS = 20;
inline constexpr int SGB_ATTR_ROWS = 18;
inline constexpr int SGB_PACKET_BYTES = 16;
inline constexpr int SGB_PACKET_BITS = 128;
inline constexpr int SGB_MAX_PACKETS = 7;
inline constexpr size_t SGB_RECORD_BYTES = 15032;
inline constexpr size_t SGB_FRAME_BYTES = SGB_SCREEN_W * SGB_SCREEN_H * 2;   // 46,080
inline constexpr size_t SGB_STATE_SIZE = SGB_RECORD_BYTES + SGB_FRAME_BYTES; // 61,112

// Command codes (first byte of a command, shifted right by 3).
inline constexpr uint8_t SGB_CMD_ATTR_BLK = 0x04;
inline constexpr uint8_t SGB_CMD_PAL_SET = 0x0A;
inline constexpr uint8_t SGB_CMD_PAL_TRN = 0x0B;
inline constexpr uint8_t SGB_CMD_MLT_REQ = 0x11;
inline constexpr uint8_t SGB_CMD_CHR_TRN = 0x13;
inline constexpr uint8_t SGB_CMD_PCT_TRN = 0x14;
inline constexpr uint8_t SGB_CMD_MASK_EN = 0x17;

inline constexpr uint8_t SGB_MASK_NONE = 0;
inline constexpr uint8_t SGB_MASK_FREEZE = 1;
inline constexpr uint8_t SGB_MASK_BLACK = 2;
inline constexpr uint8_t SGB_MASK_COLOR0 = 3;

struct sgb_t {
    uint8_t enabled;     // Super Game Boy mode on
    uint8_t colors;      // host setting: apply the colours (1 at creation)
    uint8_t cart_border; // host setting: use the cartridge's border (1 at creation); kept for the host
    uint8_t last_select; // bits 4-5 of the last write to 0xFF00
    uint32_t armed;      // 1 after a reset pulse
    uint8_t packet[SGB_PACKET_BYTES]; // packet being received, least significant bit first
    uint8_t bit_count;                // 0-128
    uint8_t stored_packets[SGB_MAX_PACKETS][SGB_PACKET_BYTES];
    uint8_t expected; // packets of the command being received
    uint8_t received;
    uint8_t players;      // 1, 2 or 4
    uint8_t player_index; // 0 to players - 1
    uint8_t pad_8d;
    uint16_t palettes[16];         // four palettes of four 15-bit colours
    uint8_t system_palettes[4096]; // 512 palettes of four colours
    uint8_t system_palettes_loaded;
    uint8_t attribute_map[SGB_ATTR_COLS * SGB_ATTR_ROWS]; // palette 0-3 per 8x8 cell, row-major
    uint8_t color_data;                                   // colouring starts once this is set
    uint8_t border_tiles[8192];                           // 256 tiles of 32 bytes, planar 4 bpp
    uint8_t border_map[2048];                             // 32 x 32 little-endian 16-bit entries
    uint16_t border_palettes[64];                         // four palettes of 16 colours
    uint8_t border_tiles_loaded;
    uint8_t border_map_loaded;
    uint8_t pad_3a9a[2];
    uint32_t border_revision; // bumped by every CHR_TRN and PCT_TRN
    uint8_t mask_mode;        // 0-3
    uint8_t pad_3aa1[7];
    uint16_t *kept_frame; // last normally coloured 160x144 frame; saved as zero
    uint32_t commands;
    uint8_t last_command;
    uint8_t pad_3ab5[3];
};

static_assert(std::endian::native == std::endian::little, "sgb_t is copied whole as a little-endian image");
static_assert(sizeof(void *) == 8, "the kept-frame slot of the save-state section is 8 bytes");
static_assert(sizeof(sgb_t) == SGB_RECORD_BYTES);
static_assert(offsetof(sgb_t, armed) == 0x0004);
static_assert(offsetof(sgb_t, packet) == 0x0008);
static_assert(offsetof(sgb_t, bit_count) == 0x0018);
static_assert(offsetof(sgb_t, stored_packets) == 0x0019);
static_assert(offsetof(sgb_t, expected) == 0x0089);
static_assert(offsetof(sgb_t, received) == 0x008A);
static_assert(offsetof(sgb_t, players) == 0x008B);
static_assert(offsetof(sgb_t, player_index) == 0x008C);
static_assert(offsetof(sgb_t, palettes) == 0x008E);
static_assert(offsetof(sgb_t, system_palettes) == 0x00AE);
static_assert(offsetof(sgb_t, system_palettes_loaded) == 0x10AE);
static_assert(offsetof(sgb_t, attribute_map) == 0x10AF);
static_assert(offsetof(sgb_t, color_data) == 0x1217);
static_assert(offsetof(sgb_t, border_tiles) == 0x1218);
static_assert(offsetof(sgb_t, border_map) == 0x3218);
static_assert(offsetof(sgb_t, border_palettes) == 0x3A18);
static_assert(offsetof(sgb_t, border_tiles_loaded) == 0x3A98);
static_assert(offsetof(sgb_t, border_map_loaded) == 0x3A99);
static_assert(offsetof(sgb_t, border_revision) == 0x3A9C);
static_assert(offsetof(sgb_t, mask_mode) == 0x3AA0);
static_assert(offsetof(sgb_t, kept_frame) == 0x3AA8);
static_assert(offsetof(sgb_t, commands) == 0x3AB0);
static_assert(offsetof(sgb_t, last_command) == 0x3AB4);

sgb_t *sgb_create(void);
void sgb_reset(sgb_t *sgb);
// A count that moves whenever any record in the process may change while its Super Game Boy mode is off:
// creation, reset, a state load and the three setters, the only writers then (with the mode on, the
// packets change the record at will). While the count stands and the mode is off, whoever keeps a copy
// of a record needs no compare. Code that writes a record with the mode off otherwise calls sgb_written.
// The count starts above 0, so a keeper can use 0 for "never seen".
uint64_t sgb_epoch(void);
void sgb_written(void);
void sgb_destroy(sgb_t *sgb);
void sgb_set_enabled(sgb_t *sgb, int on);
int sgb_is_enabled(const sgb_t *sgb);
int sgb_colors_enabled(const sgb_t *sgb);
int sgb_cart_border_enabled(const sgb_t *sgb);
int sgb_has_color_data(const sgb_t *sgb);
void sgb_set_colors(sgb_t *sgb, int on);
void sgb_set_cart_border(sgb_t *sgb, int on);
int sgb_has_border(const sgb_t *sgb);
uint32_t sgb_border_revision(const sgb_t *sgb);
// Draws the border as 0xFF000000 | blue << 16 | green << 8 | red pixels; the 160x144 game window at
// (48, 40) is left fully transparent (0x00000000).
int sgb_render_border(const sgb_t *sgb, uint32_t *out);
int gb_header_has_sgb(const uint8_t *image, size_t size);

void sgb_p1_write(gb_context_t *ctx, uint8_t value);
uint8_t sgb_p1_read(gb_context_t *ctx, uint8_t value);
void sgb_receive_bit(sgb_t *sgb, gb_context_t *ctx, int bit);
void sgb_colorize_frame(gb_context_t *ctx);

size_t sgb_state_size(void);
int sgb_save_state(const sgb_t *sgb, uint8_t *buffer, size_t size);
int sgb_load_state(sgb_t *sgb, const uint8_t *buffer, size_t size);
