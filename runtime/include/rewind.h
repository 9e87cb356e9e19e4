// Rewind store: a bounded in-memory history of compressed save-state images, kept in a numbered slot
// table that owns the image buffers.
#pragma once

#include <cstddef>
#include <cstdint>

struct gb_context_t;
struct image_pool_t;

inline constexpr uint32_t SLOT_TABLE_DEFAULT_CAPACITY = 40;
inline constexpr uint32_t SLOT_TABLE_MAX_CAPACITY = 512;
inline constexpr uint32_t REWIND_MAX_DEPTH = 36000;

struct state_slot_t {
    uint32_t used; // 0 or 1
    uint32_t id;
    uint8_t *data; // owned while used
    uint64_t size;
};

struct state_slot_table {
    state_slot_t *slots;
    uint32_t capacity;
    uint32_t used;
    uint32_t cursor;    // where the search for a free slot begins
    uint32_t id_bound;  // no slot in use holds a higher id
    uint32_t id_floor;  // nor a lower one
    image_pool_t *pool; // where the buffers go back (image_pool_release); null: they are freed
};

state_slot_table *slot_table_create(uint32_t capacity);
void slot_table_clear(state_slot_table *table);
void slot_table_destroy(state_slot_table *table);
uint32_t slot_table_count(const state_slot_table *table);
// Takes ownership of data on success. A full table replaces its lowest id; when replaced_size is given it
// receives the size of the image that was dropped that way (0 when none was).
bool slot_table_put(state_slot_table *table, uint32_t id, uint8_t *data, uint64_t size,
                    uint64_t *replaced_size = nullptr);
const uint8_t *slot_table_get(const state_slot_table *table, uint32_t id, uint64_t *size);
bool slot_table_remove(state_slot_table *table, uint32_t id);
uint32_t slot_table_remove_after(state_slot_table *table, uint32_t id);
uint32_t slot_table_lowest_id(const state_slot_table *table);
uint32_t slot_table_highest_id(const state_slot_table *table);

struct gb_state_stream_cache_t;

struct gb_rewind_t {
    state_slot_table *table;
    gb_state_stream_cache_t *stream_cache; // encoder that recompresses only what changed
    image_pool_t *pool;                    // memory for the images
    uint32_t next_id;
    uint32_t count;
    uint32_t depth;
    uint64_t bytes;
    uint64_t byte_limit;
    uint64_t captures;
    uint64_t restores;
    uint64_t failures;
};

struct gb_rewind_stats_t {
    uint32_t count;
    uint32_t depth;
    uint64_t bytes;
    uint64_t byte_limit;
    uint64_t captures;
    uint64_t restores;
    uint64_t failures;
};

bool gb_rewind_init(gb_context_t *ctx, uint32_t depth, uint64_t byte_limit);
bool gb_rewind_capture(gb_context_t *ctx);
bool gb_rewind_restore(gb_context_t *ctx, uint32_t n);
void gb_rewind_stats(gb_rewind_stats_t *out, const gb_context_t *ctx);
void gb_rewind_clear(gb_context_t *ctx);
void gb_rewind_free(gb_context_t *ctx);
