#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "image_pool.h"

namespace {

struct PoolDeleter {
    void operator()(image_pool_t *pool) const { image_pool_destroy(pool); }
};
using Pool = std::unique_ptr<image_pool_t, PoolDeleter>;

image_pool_stats_t stats_of(const image_pool_t *pool) {
    image_pool_stats_t s;
    image_pool_stats(pool, &s);
    return s;
}

struct Image {
    uint8_t *data;
    size_t size;
    uint8_t fill;
};

Image make_image(image_pool_t *pool, size_t size, uint8_t fill) {
    Image image{image_pool_alloc(pool, size), size, fill};
    if (image.data)
        std::memset(image.data, fill, size);
    return image;
}

bool intact(const Image &image) {
    for (size_t i = 0; i < image.size; ++i)
        if (image.data[i] != image.fill)
            return false;
    return true;
}

size_t page_size() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// How many of the pages of [data, data + bytes) are in memory; data is page-aligned.
size_t resident_pages(uint8_t *data, size_t bytes) {
    std::vector<unsigned char> in(bytes / page_size());
    if (!data || mincore(data, bytes, in.data()) != 0)
        return SIZE_MAX;
    size_t resident = 0;
    for (const unsigned char page : in)
        resident += page & 1;
    return resident;
}

} // namespace

// A store's life: images of many sizes put one after another, the oldest dropped as the budget
// demands, now and then the newest few dropped as a step back does, and everything dropped at the end.
// No image may overlap another, and the regions the drops empty must take the next images, or a long
// run would run out of regions and fall back to malloc.
TEST(ImagePool, ImagesKeepTheirBytesAndEmptiedRegionsTakeTheNext) {
    Pool pool(image_pool_create(16 * IMAGE_POOL_REGION_BYTES));
    ASSERT_NE(pool, nullptr);
    std::mt19937 random(7);
    std::deque<Image> held;
    size_t held_bytes = 0;
    for (int i = 0; i < 6000; ++i) {
        const size_t size = 1 + random() % (48 * 1024);
        while (held_bytes + size > 1536 * 1024) {
            ASSERT_TRUE(intact(held.front())) << "oldest image, capture " << i;
            held_bytes -= held.front().size;
            image_pool_release(pool.get(), held.front().data);
            held.pop_front();
        }
        if (i % 97 == 0) {
            for (int k = 0; k < 3 && !held.empty(); ++k) {
                ASSERT_TRUE(intact(held.back())) << "newest image, capture " << i;
                held_bytes -= held.back().size;
                image_pool_release(pool.get(), held.back().data);
                held.pop_back();
            }
        }
        held.push_back(make_image(pool.get(), size, static_cast<uint8_t>(i)));
        ASSERT_NE(held.back().data, nullptr);
        held_bytes += size;
    }
    EXPECT_EQ(stats_of(pool.get()).fallbacks, 0u);
    for (const Image &image : held) {
        EXPECT_TRUE(intact(image));
        image_pool_release(pool.get(), image.data);
    }
    const image_pool_stats_t s = stats_of(pool.get());
    EXPECT_LE(s.in_use, 1u) << "only the region being filled stays taken";
}

// A store as the rewind store runs one: each image taken before the oldest ones give way to it, the
// look-ahead on while the store grows. Once full it lives in the regions its drops empty; beside its
// images it keeps only the dropped part of its oldest region, the rest of the one being filled and the
// one prepared while it grew.
TEST(ImagePool, AFullStoreFaultsInLittleBeyondItsImages) {
    Pool pool(image_pool_create(64 * IMAGE_POOL_REGION_BYTES));
    ASSERT_NE(pool, nullptr);
    const size_t budget = 3 * IMAGE_POOL_REGION_BYTES + IMAGE_POOL_REGION_BYTES / 2;
    std::deque<Image> held;
    size_t held_bytes = 0;
    for (int i = 0; i < 4000; ++i) {
        const size_t size = 6000 + static_cast<size_t>(i * 37) % 1200;
        held.push_back(make_image(pool.get(), size, static_cast<uint8_t>(i)));
        ASSERT_NE(held.back().data, nullptr);
        held_bytes += size;
        bool dropped = false;
        while (held_bytes > budget) {
            ASSERT_TRUE(intact(held.front())) << "image " << i;
            held_bytes -= held.front().size;
            image_pool_release(pool.get(), held.front().data);
            held.pop_front();
            dropped = true;
        }
        image_pool_set_ahead(pool.get(), !dropped);
    }
    const image_pool_stats_t s = stats_of(pool.get());
    EXPECT_EQ(s.fallbacks, 0u);
    EXPECT_LE(s.touched, (budget + IMAGE_POOL_REGION_BYTES - 1) / IMAGE_POOL_REGION_BYTES + 2);
    for (const Image &image : held)
        image_pool_release(pool.get(), image.data);
}

TEST(ImagePool, ImagesItCannotPlaceComeFromMalloc) {
    Pool pool(image_pool_create(IMAGE_POOL_REGION_BYTES, false));
    ASSERT_NE(pool, nullptr);
    const Image large = make_image(pool.get(), IMAGE_POOL_REGION_BYTES + 1, 1);
    const Image first = make_image(pool.get(), IMAGE_POOL_REGION_BYTES / 2 + 16, 2);
    const Image second =
        make_image(pool.get(), IMAGE_POOL_REGION_BYTES / 2 + 16, 3); // the one region is taken
    ASSERT_TRUE(large.data && first.data && second.data);
    EXPECT_EQ(stats_of(pool.get()).fallbacks, 2u);
    EXPECT_EQ(stats_of(pool.get()).in_use, 1u);
    EXPECT_TRUE(intact(large) && intact(first) && intact(second));
    for (const Image &image : {large, first, second})
        image_pool_release(pool.get(), image.data);
    // Without a pool, and with null data, release frees or does nothing.
    image_pool_release(nullptr, image_pool_alloc(nullptr, 64));
    image_pool_release(pool.get(), nullptr);
    EXPECT_EQ(stats_of(pool.get()).fallbacks, 2u);
}

// The helper faults in the next regions' pages before any image lands there, so writing the images
// takes no page faults on the thread that writes them: their pages are in memory already.
TEST(ImagePool, TheHelperFaultsTheNextRegionsInAhead) {
    Pool pool(image_pool_create(8 * IMAGE_POOL_REGION_BYTES));
    ASSERT_NE(pool, nullptr);
    const size_t pages = IMAGE_POOL_REGION_BYTES / page_size();
    // Images of a whole region: each takes a region of its own, the one prepared, and taking it hands
    // the next one to the helper.
    std::vector<uint8_t *> images;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(image_pool_settle(pool.get()));
        EXPECT_EQ(stats_of(pool.get()).prepared, IMAGE_POOL_AHEAD);
        images.push_back(image_pool_alloc(pool.get(), IMAGE_POOL_REGION_BYTES));
        EXPECT_EQ(resident_pages(images.back(), IMAGE_POOL_REGION_BYTES), pages) << "image " << i;
        // On a multiple of the region size, where the kernel can back it with one huge page.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(images.back()) % IMAGE_POOL_REGION_BYTES, 0u) << "image " << i;
    }
    EXPECT_EQ(stats_of(pool.get()).fallbacks, 0u);
    for (uint8_t *data : images)
        image_pool_release(pool.get(), data);

    Pool alone(image_pool_create(8 * IMAGE_POOL_REGION_BYTES, false));
    ASSERT_NE(alone, nullptr);
    EXPECT_TRUE(image_pool_settle(alone.get()));
    EXPECT_EQ(stats_of(alone.get()).prepared, 0u) << "no helper, nothing prepared";
    uint8_t *cold = image_pool_alloc(alone.get(), IMAGE_POOL_REGION_BYTES);
    EXPECT_EQ(resident_pages(cold, IMAGE_POOL_REGION_BYTES), 0u)
        << "a fresh region's pages come when written";
    image_pool_release(alone.get(), cold);
}

// A store that stopped growing turns the helper's look-ahead off: the regions its drops empty take its
// next images, and no fresh region is faulted in for nothing. One that is needed all the same comes
// fresh, its pages faulted in where it is written; turning the look-ahead on again prepares the next.
TEST(ImagePool, WithoutLookAheadNoFreshRegionIsFaultedInForNothing) {
    Pool pool(image_pool_create(8 * IMAGE_POOL_REGION_BYTES));
    ASSERT_NE(pool, nullptr);
    ASSERT_TRUE(image_pool_settle(pool.get()));
    ASSERT_EQ(stats_of(pool.get()).touched, IMAGE_POOL_AHEAD);
    image_pool_set_ahead(pool.get(), false);
    const Image first = make_image(pool.get(), IMAGE_POOL_REGION_BYTES, 1);
    ASSERT_TRUE(image_pool_settle(pool.get()));
    EXPECT_EQ(stats_of(pool.get()).prepared, 0u);
    EXPECT_EQ(stats_of(pool.get()).touched, IMAGE_POOL_AHEAD) << "taking the prepared region hands none on";
    // The region it emptied takes the next image: nothing fresh is touched.
    image_pool_release(pool.get(), first.data);
    const Image again = make_image(pool.get(), IMAGE_POOL_REGION_BYTES, 2);
    EXPECT_EQ(again.data, first.data);
    EXPECT_EQ(stats_of(pool.get()).touched, IMAGE_POOL_AHEAD);
    // A second region while the first is held comes fresh, and its pages come when written.
    uint8_t *cold = image_pool_alloc(pool.get(), IMAGE_POOL_REGION_BYTES);
    ASSERT_NE(cold, nullptr);
    EXPECT_EQ(resident_pages(cold, IMAGE_POOL_REGION_BYTES), 0u);
    EXPECT_EQ(stats_of(pool.get()).touched, IMAGE_POOL_AHEAD + 1);
    image_pool_set_ahead(pool.get(), true);
    ASSERT_TRUE(image_pool_settle(pool.get()));
    EXPECT_EQ(stats_of(pool.get()).prepared, IMAGE_POOL_AHEAD);
    EXPECT_EQ(stats_of(pool.get()).touched, 2 * IMAGE_POOL_AHEAD + 1);
    EXPECT_EQ(stats_of(pool.get()).fallbacks, 0u);
    EXPECT_TRUE(intact(again));
    image_pool_release(pool.get(), again.data);
    image_pool_release(pool.get(), cold);
}
