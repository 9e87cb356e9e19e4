#include "image_pool.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr size_t kRegion = IMAGE_POOL_REGION_BYTES;
constexpr size_t kAlign = 16;
// 512 MiB of address space at most.
constexpr size_t kMaxRegions = (size_t{512} << 20) / kRegion;
constexpr size_t kNone = SIZE_MAX;

} // namespace

struct image_pool_t {
    uint8_t *base = nullptr; // the first region, aligned to a region
    void *map = nullptr;     // the mapping, with the room that aligning took
    size_t map_bytes = 0;
    size_t regions = 0;
    // The store's thread's alone.
    std::vector<uint32_t> live; // images held, per region
    std::vector<size_t> filled; // bytes carved from the region since it was last empty
    std::vector<uint8_t> taken; // holds images or is the one being filled
    size_t current = kNone;     // the region being filled
    uint64_t fallbacks = 0;
    // Whether fresh regions are faulted in ahead of need (see image_pool_set_ahead). Read and written
    // by the store's thread only, under the lock where the helper's lists are touched with it.
    bool ahead = true;
    // Shared with the helper, under lock. Each holds region numbers; capacity for all of them is
    // reserved at creation, so no push below allocates.
    mutable std::mutex lock;
    std::condition_variable wake, settled;
    std::vector<uint32_t> fresh;    // never written
    std::vector<uint32_t> prepared; // empty, pages faulted in
    std::vector<uint32_t> queue;    // handed to the helper
    bool busy = false;              // the helper is faulting in a region
    bool stop = false;
    std::thread helper;
};

namespace {

uint8_t *region_start(const image_pool_t *pool, size_t r) {
    return pool->base + r * kRegion;
}

// Faults a fresh region's pages in. Nothing else reads or writes the region meanwhile.
void fault_in(uint8_t *start) {
    if (madvise(start, kRegion, MADV_POPULATE_WRITE) == 0)
        return;
    // Kernels before 5.14: a write per page. A fresh region is all zeros, and stays so.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (size_t off = 0; off < kRegion; off += page)
        static_cast<volatile uint8_t *>(start)[off] = 0;
}

void helper_loop(image_pool_t *pool) {
    pthread_setname_np(pthread_self(), "rewind-pages");
    std::unique_lock<std::mutex> hold(pool->lock);
    for (;;) {
        pool->wake.wait(hold, [pool] { return pool->stop || !pool->queue.empty(); });
        if (pool->stop)
            return;
        const uint32_t r = pool->queue.back();
        pool->queue.pop_back();
        pool->busy = true;
        hold.unlock();
        fault_in(region_start(pool, r));
        hold.lock();
        pool->busy = false;
        pool->prepared.push_back(r);
        if (pool->queue.empty())
            pool->settled.notify_all();
    }
}

// Under the lock: hands fresh regions to the helper until IMAGE_POOL_AHEAD are prepared or on their
// way. True when it handed any: the caller wakes the helper once the lock is released.
bool top_up(image_pool_t *pool) {
    if (!pool->helper.joinable() || !pool->ahead)
        return false;
    bool handed = false;
    while (pool->prepared.size() + pool->queue.size() + (pool->busy ? 1 : 0) < IMAGE_POOL_AHEAD &&
           !pool->fresh.empty()) {
        pool->queue.push_back(pool->fresh.back());
        pool->fresh.pop_back();
        handed = true;
    }
    return handed;
}

// The next region to fill: a prepared one when there is one, else a fresh one (its pages fault in
// here); kNone when every region is taken or with the helper.
size_t take_region(image_pool_t *pool) {
    std::unique_lock<std::mutex> hold(pool->lock);
    size_t r = kNone;
    if (!pool->prepared.empty()) {
        r = pool->prepared.back();
        pool->prepared.pop_back();
    } else if (!pool->fresh.empty()) {
        r = pool->fresh.back();
        pool->fresh.pop_back();
    }
    if (top_up(pool)) {
        hold.unlock();
        pool->wake.notify_one();
    }
    return r;
}

bool in_range(const image_pool_t *pool, const uint8_t *data) {
    const auto at = reinterpret_cast<uintptr_t>(data), start = reinterpret_cast<uintptr_t>(pool->base);
    return at >= start && at - start < pool->regions * kRegion;
}

} // namespace

image_pool_t *image_pool_create(uint64_t reserve_bytes, bool prefetch) {
    uint64_t regions = (reserve_bytes + kRegion - 1) / kRegion;
    regions = regions < 1 ? 1 : regions > kMaxRegions ? kMaxRegions : regions;
    auto *pool = new (std::nothrow) image_pool_t;
    if (!pool)
        return nullptr;
    pool->regions = static_cast<size_t>(regions);
    // Address space only: pages are taken when first written. One region more than needed, so that the
    // regions can start on a multiple of their size.
    pool->map_bytes = (pool->regions + 1) * kRegion;
    void *range = mmap(nullptr, pool->map_bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) {
        delete pool;
        return nullptr;
    }
    pool->map = range;
    const uintptr_t at = reinterpret_cast<uintptr_t>(range);
    pool->base = static_cast<uint8_t *>(range) + ((kRegion - at % kRegion) % kRegion);
    // Each aligned region can then be one huge page: a single fault instead of one per small page.
    // Where the kernel offers none, this does nothing.
    madvise(pool->base, pool->regions * kRegion, MADV_HUGEPAGE);
    try {
        pool->live.assign(pool->regions, 0);
        pool->filled.assign(pool->regions, 0);
        pool->taken.assign(pool->regions, 0);
        pool->fresh.reserve(pool->regions);
        pool->prepared.reserve(pool->regions);
        pool->queue.reserve(pool->regions);
    } catch (const std::bad_alloc &) {
        munmap(range, pool->map_bytes);
        delete pool;
        return nullptr;
    }
    // Taken from the back: the lowest regions first.
    for (size_t r = pool->regions; r-- > 0;)
        pool->fresh.push_back(static_cast<uint32_t>(r));
    if (prefetch) {
        try {
            pool->helper = std::thread(helper_loop, pool);
        } catch (const std::system_error &) {
            // No helper: regions fault in where they are first written, as fresh memory always does.
        }
    }
    std::unique_lock<std::mutex> hold(pool->lock);
    if (top_up(pool)) {
        hold.unlock();
        pool->wake.notify_one();
    }
    return pool;
}

void image_pool_destroy(image_pool_t *pool) {
    if (!pool)
        return;
    {
        const std::lock_guard<std::mutex> hold(pool->lock);
        pool->stop = true;
    }
    pool->wake.notify_all();
    if (pool->helper.joinable())
        pool->helper.join();
    munmap(pool->map, pool->map_bytes);
    delete pool;
}

uint8_t *image_pool_alloc(image_pool_t *pool, size_t size) {
    const size_t need = (size + kAlign - 1) & ~(kAlign - 1);
    if (pool && size > 0 && need <= kRegion) {
        size_t r = pool->current;
        if (r != kNone && pool->filled[r] + need > kRegion) {
            if (pool->live[r] == 0) {
                pool->filled[r] = 0;
            } else {
                // Full: it stays taken until its last image goes.
                pool->current = r = kNone;
            }
        }
        if (r == kNone && (r = take_region(pool)) != kNone) {
            pool->current = r;
            pool->taken[r] = 1;
            pool->filled[r] = 0;
        }
        if (r != kNone) {
            uint8_t *data = region_start(pool, r) + pool->filled[r];
            pool->filled[r] += need;
            pool->live[r]++;
            return data;
        }
    }
    if (pool)
        pool->fallbacks++;
    return static_cast<uint8_t *>(std::malloc(size ? size : 1));
}

void image_pool_release(image_pool_t *pool, uint8_t *data) {
    if (!data)
        return;
    if (!pool || !in_range(pool, data)) {
        std::free(data);
        return;
    }
    const size_t r = static_cast<size_t>(data - pool->base) / kRegion;
    assert(pool->live[r] > 0);
    if (--pool->live[r] > 0)
        return;
    if (r == pool->current) {
        pool->filled[r] = 0;
        return;
    }
    pool->taken[r] = 0;
    const std::lock_guard<std::mutex> hold(pool->lock);
    pool->prepared.push_back(static_cast<uint32_t>(r));
}

void image_pool_set_ahead(image_pool_t *pool, bool ahead) {
    if (!pool || pool->ahead == ahead)
        return;
    std::unique_lock<std::mutex> hold(pool->lock);
    pool->ahead = ahead;
    if (top_up(pool)) {
        hold.unlock();
        pool->wake.notify_one();
    }
}

void image_pool_warm_next(const image_pool_t *pool, size_t size) {
    if (!pool || pool->current == kNone)
        return;
    const size_t r = pool->current;
    const size_t from = pool->filled[r], to = std::min(kRegion, from + size);
    constexpr size_t kLine = 64;
    for (size_t at = from & ~(kLine - 1); at < to; at += kLine)
        __builtin_prefetch(region_start(pool, r) + at, 1, 3);
}

void image_pool_stats(const image_pool_t *pool, image_pool_stats_t *out) {
    if (!out)
        return;
    *out = image_pool_stats_t{};
    if (!pool)
        return;
    out->regions = static_cast<uint32_t>(pool->regions);
    for (const uint8_t t : pool->taken)
        out->in_use += t;
    out->fallbacks = pool->fallbacks;
    const std::lock_guard<std::mutex> hold(pool->lock);
    out->prepared = static_cast<uint32_t>(pool->prepared.size());
    out->touched = static_cast<uint32_t>(pool->regions - pool->fresh.size());
}

bool image_pool_settle(image_pool_t *pool, int timeout_ms) {
    if (!pool)
        return true;
    std::unique_lock<std::mutex> hold(pool->lock);
    return pool->settled.wait_for(hold, std::chrono::milliseconds(timeout_ms), [pool] {
        return !pool->helper.joinable() || (pool->queue.empty() && !pool->busy);
    });
}
