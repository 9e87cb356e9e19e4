// Save states: one self-contained image of a running machine. A fixed 216-byte header (the gate that
// decides whether a context may take the image) followed by a zlib stream holding the core block, every
// memory array, the PPU, APU, Super Game Boy and infrared sections, and an optional game extension.
//
// Every number in the image is little-endian. An image is accepted only by a context that would write a
// header identical to it but for the compressed size and the CRC-32; everything read is validated before
// anything in the context changes.
#pragma once

#include <cstddef>
#include <cstdint>

struct gb_context_t;

inline constexpr uint32_t GB_STATE_VERSION = 2;
inline constexpr uint32_t GB_STATE_BYTE_ORDER_MARK = 0x01020304;
inline constexpr uint32_t GB_STATE_HEADER_SIZE = 216;
inline constexpr uint32_t GB_STATE_CORE_SIZE = 272;
inline constexpr uint32_t GB_STATE_BUILD_TAG_XOR = 0x08000000;
inline constexpr char GB_STATE_BUILD_VERSION[] = "11.4.0";
inline constexpr uint64_t GB_STATE_MAX_BYTES = 67108864; // bound on every size the format carries
inline constexpr size_t GB_STATE_EXT_NAME_BYTES = 64;
// Core block and the five always-present arrays (WRAM, VRAM, OAM, HRAM, I/O).
inline constexpr uint64_t GB_STATE_FIXED_PAYLOAD = GB_STATE_CORE_SIZE + 32768 + 16384 + 160 + 127 + 129;
static_assert(GB_STATE_FIXED_PAYLOAD == 49840);

struct gb_state_header_t {
    uint8_t magic[8]; // "KOVNS" CR LF NUL
    uint32_t version;
    uint32_t byte_order_mark;
    uint32_t header_size;
    uint32_t build_tag;
    uint32_t reserved;
    uint32_t rom_size;
    uint32_t boot_rom_size;
    uint32_t model;
    uint32_t gba;
    uint32_t core_size;
    uint32_t eram_size;
    uint32_t ppu_size;
    uint32_t apu_size;
    uint32_t sgb_size;
    uint32_t ir_size;
    uint32_t payload_size;
    uint32_t compressed_size;
    uint32_t payload_crc32;
    uint8_t rom_sha256[32];
    uint8_t boot_rom_sha256[32];
    uint32_t ext_version;
    uint32_t ext_size;
    char ext_name[GB_STATE_EXT_NAME_BYTES];
};
static_assert(sizeof(gb_state_header_t) == GB_STATE_HEADER_SIZE);
static_assert(offsetof(gb_state_header_t, build_tag) == 20);
static_assert(offsetof(gb_state_header_t, core_size) == 44);
static_assert(offsetof(gb_state_header_t, ir_size) == 64);
static_assert(offsetof(gb_state_header_t, compressed_size) == 72);
static_assert(offsetof(gb_state_header_t, payload_crc32) == 76);
static_assert(offsetof(gb_state_header_t, rom_sha256) == 80);
static_assert(offsetof(gb_state_header_t, boot_rom_sha256) == 112);
static_assert(offsetof(gb_state_header_t, ext_version) == 144);
static_assert(offsetof(gb_state_header_t, ext_size) == 148);
static_assert(offsetof(gb_state_header_t, ext_name) == 152);

// The game's save-state extension. One registration for the whole process, kept by pointer: the record
// must outlive its registration.
struct gb_state_ext_t {
    const char *name; // 1 to 63 characters
    uint32_t version;
    size_t (*size)(gb_context_t *ctx); // 1 to 67,108,864
    bool (*save)(gb_context_t *ctx, uint8_t *dst, size_t size);
    bool (*validate)(gb_context_t *ctx, const uint8_t *src, size_t size);
    void (*load)(gb_context_t *ctx, const uint8_t *src, size_t size);
};

// The build tag stored at header offset 20: CRC-32 of "11.4.0" XOR 0x08000000.
uint32_t gb_state_build_tag(void);

bool gb_register_state_extension(const gb_state_ext_t *ext);
const gb_state_ext_t *gb_state_extension(void);

bool gb_serialize_state(gb_context_t *ctx, uint8_t **image, size_t *length);
bool gb_save_state_buffer(gb_context_t *ctx, uint8_t **image, size_t *length);
bool gb_deserialize_state(gb_context_t *ctx, const uint8_t *image, size_t length);
bool gb_save_state_file(gb_context_t *ctx, const char *path);

// The rewind store's encoder: the same header and payload as gb_save_state_buffer, in a zlib stream built
// from independently deflated chunks, of which only those that changed since the cache's last image are
// compressed again. The image loads like any other; only its compressed bytes differ.
//
// With rewind_images (the rewind store's cache) the PPU record's RGB buffer goes into the payload as its
// XOR with the conversion of the RGB555 buffer, and the RGB555 buffer as its XOR with the DMG shades of
// the index buffer, mostly zeros both; and the header leaves the ROM's digest out (zeros), which only
// save states that outlive the loaded ROM need (the store is emptied whenever a ROM is loaded). Such an
// image is loaded only by gb_deserialize_rewind_image, which expects all that. Saved state files never
// use it.
struct gb_state_stream_cache_t;
gb_state_stream_cache_t *gb_state_stream_cache_create(bool rewind_images = false);
void gb_state_stream_cache_destroy(gb_state_stream_cache_t *cache);
struct image_pool_t;
// The image comes from pool (image_pool_alloc) when one is given, else from malloc; either way
// image_pool_release with the same pool gives it back.
bool gb_serialize_state_cached(gb_context_t *ctx, gb_state_stream_cache_t *cache, uint8_t **image,
                               size_t *length, image_pool_t *pool = nullptr);
bool gb_deserialize_rewind_image(gb_context_t *ctx, const uint8_t *image, size_t length);
bool gb_load_state_file(gb_context_t *ctx, const char *path);
