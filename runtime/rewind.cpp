#include "rewind.h"

#include <cstdlib>
#include <cstring>

#include "gb.h"
#include "image_pool.h"
#include "savestate.h"

// ---- Slot table ---------------------------------------------------------------------------------------

state_slot_table *slot_table_create(uint32_t capacity) {
    if (capacity == 0)
        capacity = SLOT_TABLE_DEFAULT_CAPACITY;
    if (capacity > SLOT_TABLE_MAX_CAPACITY)
        capacity = SLOT_TABLE_MAX_CAPACITY;
    auto *table = static_cast<state_slot_table *>(std::calloc(1, sizeof(state_slot_table)));
    if (!table)
        return nullptr;
    table->slots = static_cast<state_slot_t *>(std::calloc(capacity, sizeof(state_slot_t)));
    if (!table->slots) {
        std::free(table);
        return nullptr;
    }
    table->capacity = capacity;
    return table;
}

void slot_table_clear(state_slot_table *table) {
    if (!table)
        return;
    for (uint32_t i = 0; i < table->capacity; ++i) {
        image_pool_release(table->pool, table->slots[i].data);
        table->slots[i] = state_slot_t{};
    }
    table->used = 0;
    table->cursor = 0;
    table->id_bound = 0;
    table->id_floor = 0;
}

void slot_table_destroy(state_slot_table *table) {
    if (!table)
        return;
    slot_table_clear(table);
    std::free(table->slots);
    std::free(table);
}

uint32_t slot_table_count(const state_slot_table *table) {
    return table ? table->used : 0;
}

namespace {

state_slot_t *find_slot(const state_slot_table *table, uint32_t id) {
    // The store puts ever higher ids: the id of a new snapshot is found above the bound at once.
    if (table->used == 0 || id > table->id_bound)
        return nullptr;
    for (uint32_t i = 0; i < table->capacity; ++i)
        if (table->slots[i].used && table->slots[i].id == id)
            return &table->slots[i];
    return nullptr;
}

void free_slot(state_slot_table *table, state_slot_t *slot) {
    image_pool_release(table->pool, slot->data);
    *slot = state_slot_t{};
    table->used--;
}

// The slot in use with the lowest id (the first of equals in array order); null when none is.
state_slot_t *lowest_slot(const state_slot_table *table) {
    state_slot_t *lowest = nullptr;
    for (uint32_t i = 0; i < table->capacity; ++i)
        if (table->slots[i].used && (!lowest || table->slots[i].id < lowest->id))
            lowest = &table->slots[i];
    return lowest;
}

} // namespace

bool slot_table_put(state_slot_table *table, uint32_t id, uint8_t *data, uint64_t size,
                    uint64_t *replaced_size) {
    if (replaced_size)
        *replaced_size = 0;
    if (!table || !data || size == 0)
        return false;
    if (state_slot_t *slot = find_slot(table, id)) {
        image_pool_release(table->pool, slot->data);
        slot->data = data;
        slot->size = size;
        return true;
    }
    uint32_t index;
    if (table->used < table->capacity) {
        index = table->cursor % table->capacity;
        while (table->slots[index].used)
            index = (index + 1) % table->capacity;
        if (table->used == 0 || id < table->id_floor)
            table->id_floor = id;
        table->used++;
    } else {
        // Full: the oldest snapshot (lowest id; ids are unique) gives way. Ids that rise one by one fill
        // the slots in turn, so it is usually the slot after the last one put, which holds the floor.
        index = table->cursor % table->capacity;
        if (table->slots[index].id != table->id_floor) {
            index = 0;
            for (uint32_t i = 1; i < table->capacity; ++i)
                if (table->slots[i].id < table->slots[index].id)
                    index = i;
        }
        if (replaced_size)
            *replaced_size = table->slots[index].size;
        image_pool_release(table->pool, table->slots[index].data);
        // Every id left is above the one replaced.
        table->id_floor = id < table->slots[index].id + 1 ? id : table->slots[index].id + 1;
    }
    table->slots[index] = state_slot_t{1, id, data, size};
    table->cursor = (index + 1) % table->capacity;
    if (id > table->id_bound)
        table->id_bound = id;
    return true;
}

const uint8_t *slot_table_get(const state_slot_table *table, uint32_t id, uint64_t *size) {
    if (size)
        *size = 0;
    if (!table)
        return nullptr;
    const state_slot_t *slot = find_slot(table, id);
    if (!slot)
        return nullptr;
    if (size)
        *size = slot->size;
    return slot->data;
}

bool slot_table_remove(state_slot_table *table, uint32_t id) {
    if (!table)
        return false;
    state_slot_t *slot = find_slot(table, id);
    if (!slot)
        return false;
    free_slot(table, slot);
    return true;
}

uint32_t slot_table_remove_after(state_slot_table *table, uint32_t id) {
    if (!table)
        return 0;
    uint32_t removed = 0;
    for (uint32_t i = 0; i < table->capacity; ++i) {
        if (table->slots[i].used && table->slots[i].id > id) {
            free_slot(table, &table->slots[i]);
            ++removed;
        }
    }
    return removed;
}

uint32_t slot_table_lowest_id(const state_slot_table *table) {
    const state_slot_t *lowest = table ? lowest_slot(table) : nullptr;
    return lowest ? lowest->id : 0;
}

uint32_t slot_table_highest_id(const state_slot_table *table) {
    if (!table)
        return 0;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < table->capacity; ++i)
        if (table->slots[i].used && table->slots[i].id > highest)
            highest = table->slots[i].id;
    return highest;
}

// ---- Rewind store ---------------------------------------------------------------------------------------

bool gb_rewind_init(gb_context_t *ctx, uint32_t depth, uint64_t byte_limit) {
    if (!ctx || depth < 1 || depth > REWIND_MAX_DEPTH || byte_limit == 0)
        return false;
    auto *store = static_cast<gb_rewind_t *>(std::calloc(1, sizeof(gb_rewind_t)));
    if (!store)
        return false;
    store->table = slot_table_create(depth < SLOT_TABLE_MAX_CAPACITY ? depth : SLOT_TABLE_MAX_CAPACITY);
    if (!store->table) {
        std::free(store);
        return false;
    }
    store->stream_cache = gb_state_stream_cache_create(true); // without it captures use the plain encoder
    // Room for the budget twice over: a region's end that the next image does not fit stays unused
    // until the region empties. Without a pool the images come from malloc.
    store->pool = image_pool_create(byte_limit < UINT64_MAX / 2 ? byte_limit * 2 : byte_limit);
    store->table->pool = store->pool;
    store->depth = depth;
    store->byte_limit = byte_limit;
    gb_rewind_free(ctx);
    ctx->rewind = store;
    return true;
}

namespace {

void evict_oldest(gb_rewind_t *store) {
    if (state_slot_t *oldest = lowest_slot(store->table)) {
        store->bytes -= oldest->size;
        free_slot(store->table, oldest);
    }
}

} // namespace

bool gb_rewind_capture(gb_context_t *ctx) {
    gb_rewind_t *store = ctx ? ctx->rewind : nullptr;
    if (!store)
        return false;
    uint8_t *image = nullptr;
    size_t size = 0;
    if (!gb_serialize_state_cached(ctx, store->stream_cache, &image, &size, store->pool) ||
        size > store->byte_limit) {
        image_pool_release(store->pool, image);
        store->failures++;
        return false;
    }
    if (store->next_id == 0xFFFFFFFFu)
        gb_rewind_clear(ctx);
    bool dropped = false;
    while (slot_table_count(store->table) > 0) {
        if (slot_table_count(store->table) < store->depth && store->byte_limit - store->bytes >= size)
            break;
        evict_oldest(store);
        dropped = true;
    }
    const uint32_t id = store->next_id++;
    uint64_t replaced = 0;
    if (!slot_table_put(store->table, id, image, size, &replaced)) {
        image_pool_release(store->pool, image);
        store->failures++;
        return false;
    }
    store->bytes += size;
    store->bytes -= replaced;
    store->count = slot_table_count(store->table);
    store->captures++;
    // A store that dropped an image to take this one has stopped growing: its next images go where its
    // oldest ones were, and no fresh region needs faulting in ahead of them.
    image_pool_set_ahead(store->pool, !dropped && replaced == 0);
    // The next image comes in three frames and will be about as large.
    image_pool_warm_next(store->pool, size);
    return true;
}

bool gb_rewind_restore(gb_context_t *ctx, uint32_t n) {
    gb_rewind_t *store = ctx ? ctx->rewind : nullptr;
    if (!store || n == 0 || n >= slot_table_count(store->table))
        return false;
    const uint32_t highest = slot_table_highest_id(store->table);
    const uint32_t target = highest - n;
    uint64_t size = 0;
    const uint8_t *image = slot_table_get(store->table, target, &size);
    // Images from the store's own encoder hold the RGB buffer as a difference; plain ones (its
    // encoder could not be made) load as they are.
    const bool loaded = image && (store->stream_cache ? gb_deserialize_rewind_image(ctx, image, size)
                                                      : gb_deserialize_state(ctx, image, size));
    if (!loaded) {
        store->failures++;
        return false;
    }
    for (uint32_t id = target + 1; id <= highest && id != 0; ++id) {
        uint64_t held = 0;
        slot_table_get(store->table, id, &held);
        store->bytes -= held;
    }
    slot_table_remove_after(store->table, target);
    store->next_id = target + 1;
    store->count = slot_table_count(store->table);
    store->restores++;
    return true;
}

void gb_rewind_stats(gb_rewind_stats_t *out, const gb_context_t *ctx) {
    if (!out)
        return;
    *out = gb_rewind_stats_t{};
    const gb_rewind_t *store = ctx ? ctx->rewind : nullptr;
    if (!store)
        return;
    out->count = store->count;
    out->depth = store->depth;
    out->bytes = store->bytes;
    out->byte_limit = store->byte_limit;
    out->captures = store->captures;
    out->restores = store->restores;
    out->failures = store->failures;
}

void gb_rewind_clear(gb_context_t *ctx) {
    gb_rewind_t *store = ctx ? ctx->rewind : nullptr;
    if (!store)
        return;
    slot_table_clear(store->table);
    store->next_id = 0;
    store->count = 0;
    store->bytes = 0;
}

void gb_rewind_free(gb_context_t *ctx) {
    if (!ctx || !ctx->rewind)
        return;
    slot_table_destroy(ctx->rewind->table); // gives every image back before the pool goes
    gb_state_stream_cache_destroy(ctx->rewind->stream_cache);
    image_pool_destroy(ctx->rewind->pool);
    std::free(ctx->rewind);
    ctx->rewind = nullptr;
}
