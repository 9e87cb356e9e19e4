// Memory for the rewind store's images. A capture every third frame fills the store with some 4 MiB of
// images before it first drops one, and each fresh page costs a kernel fault (several microseconds on
// a virtual machine) on the thread that first writes it. The pool carves images out of regions of one
// reserved range, keeps the regions the store emptied for the next images, and has a helper thread
// fault in the pages of the next regions before the capturing thread needs them.
//
// Threads: alloc and release belong to the thread that owns the store (the frame loop's); the helper
// only touches regions handed to it and hands them back under the pool's lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct image_pool_t;

// Regions are the size of a huge page and start on a multiple of it, so that where the kernel offers
// huge pages each region is faulted in whole at once: one fault of some 0.3 ms on a virtual machine, not
// 512 small ones of 1.6 us each. Each region switch also wakes the helper, which costs the capturing
// thread tens of microseconds on a virtual machine, so a small game's store switches only a few times as
// it fills. Beyond its live images a full store keeps faulted in the dropped part of its oldest region,
// the rest of the region being filled and the region prepared while it grew: a store of some 1.7 MiB
// touches 4 MiB, one of 3.4 MiB 6 MiB (in regions of 512 KiB and small pages, 2.5 and 4 MiB, but four
// times the faults).
inline constexpr size_t IMAGE_POOL_REGION_BYTES = 2 * 1024 * 1024;
// Regions the helper keeps faulted in beyond the one being filled.
inline constexpr size_t IMAGE_POOL_AHEAD = 1;

// A pool whose regions cover at least reserve_bytes; null when the range cannot be reserved. With
// prefetch false no helper thread is started and every region is faulted in where it is first written.
image_pool_t *image_pool_create(uint64_t reserve_bytes, bool prefetch = true);
// Stops the helper and gives the range back: every image from the pool must have been released.
void image_pool_destroy(image_pool_t *pool);

// size bytes for one image. An image larger than a region, or one for which every region is in use,
// comes from malloc; null only when that fails too.
uint8_t *image_pool_alloc(image_pool_t *pool, size_t size);
// Gives back what image_pool_alloc returned, or any buffer from malloc (a null pool frees it).
void image_pool_release(image_pool_t *pool, uint8_t *data);
// Whether the helper faults fresh regions in ahead of need (on at creation). A store that has stopped
// growing turns it off: the regions its oldest images empty take its next ones, and a region faulted in
// ahead would never be used, its pages taken for nothing. With it off, a fresh region that is needed all
// the same is faulted in where it is first written.
void image_pool_set_ahead(image_pool_t *pool, bool ahead);
// Asks the processor to fetch, for writing, the memory where an image of `size` bytes would go next,
// so that the next image is written into cache rather than into memory last touched long ago.
void image_pool_warm_next(const image_pool_t *pool, size_t size);

struct image_pool_stats_t {
    uint32_t regions;   // in the reserved range
    uint32_t in_use;    // holding images, or the one being filled
    uint32_t prepared;  // empty, with their pages faulted in
    uint64_t fallbacks; // images that came from malloc
    uint32_t touched;   // regions whose pages have been faulted in or handed to the helper for it
};
void image_pool_stats(const image_pool_t *pool, image_pool_stats_t *out);
// Waits until the helper has prepared every region handed to it: false when that took longer than
// timeout_ms.
bool image_pool_settle(image_pool_t *pool, int timeout_ms = 10000);
