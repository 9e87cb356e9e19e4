#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "gb.h"
#include "image_pool.h"
#include "ppu.h"
#include "rewind.h"
#include "savestate.h"
#include "sgb.h"
#include "state_fixture.h"

namespace {

using state_fixture::Context;

struct TableDeleter {
    void operator()(state_slot_table *t) const { slot_table_destroy(t); }
};
using Table = std::unique_ptr<state_slot_table, TableDeleter>;

uint8_t *blob(uint8_t fill, size_t size = 4) {
    auto *p = static_cast<uint8_t *>(std::malloc(size));
    std::memset(p, fill, size);
    return p;
}

using NamedStep = std::pair<const char *, std::function<void()>>;

// The rewind encoder skips comparing what no writer has touched since its last image (the picture
// buffers, unselected banks, the Super Game Boy record). After each step, an encoder kept warm through
// every step must give the bytes a fresh one gives: a writer that did not announce itself would leave a
// stale chunk in the warm image.
template <size_t N> void expect_warm_images_as_fresh(gb_context_t *ctx, const NamedStep (&steps)[N]) {
    const auto image_of = [ctx](gb_state_stream_cache_t *cache) {
        uint8_t *image = nullptr;
        size_t size = 0;
        EXPECT_TRUE(gb_serialize_state_cached(ctx, cache, &image, &size));
        std::vector<uint8_t> bytes(image, image + size);
        std::free(image);
        return bytes;
    };
    gb_state_stream_cache_t *warm = gb_state_stream_cache_create(true);
    ASSERT_NE(warm, nullptr);
    for (const auto &[what, step] : steps) {
        step();
        gb_state_stream_cache_t *fresh = gb_state_stream_cache_create(true);
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(image_of(warm) == image_of(fresh)) << what;
        gb_state_stream_cache_destroy(fresh);
    }
    gb_state_stream_cache_destroy(warm);
}

TEST(SlotTable, CapacityRules) {
    const struct { uint32_t asked, got; } cases[] = {{0, 40}, {1, 1}, {512, 512}, {1000, 512}};
    for (const auto &c : cases) {
        Table t(slot_table_create(c.asked));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->capacity, c.got) << c.asked;
    }
}

TEST(SlotTable, PutGetReplaceRemove) {
    Table t(slot_table_create(3));
    EXPECT_EQ(slot_table_lowest_id(t.get()), 0u);
    EXPECT_EQ(slot_table_highest_id(t.get()), 0u);
    EXPECT_FALSE(slot_table_put(t.get(), 1, nullptr, 4));
    uint8_t *kept = blob(9);
    EXPECT_FALSE(slot_table_put(t.get(), 1, kept, 0)) << "size 0 is refused and the data stays the caller's";
    std::free(kept);

    ASSERT_TRUE(slot_table_put(t.get(), 5, blob(5), 4));
    ASSERT_TRUE(slot_table_put(t.get(), 7, blob(7), 4));
    ASSERT_TRUE(slot_table_put(t.get(), 5, blob(0x55, 8), 8)); // same id: replaced in place
    EXPECT_EQ(slot_table_count(t.get()), 2u);
    uint64_t size = 0;
    const uint8_t *d = slot_table_get(t.get(), 5, &size);
    ASSERT_TRUE(d);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(d[0], 0x55);
    EXPECT_EQ(slot_table_get(t.get(), 6, &size), nullptr);
    EXPECT_EQ(size, 0u);

    // Full: the lowest id gives way.
    ASSERT_TRUE(slot_table_put(t.get(), 9, blob(9), 4));
    uint64_t replaced = 0;
    ASSERT_TRUE(slot_table_put(t.get(), 10, blob(10), 4, &replaced));
    EXPECT_EQ(replaced, 8u);
    EXPECT_EQ(slot_table_count(t.get()), 3u);
    EXPECT_EQ(slot_table_get(t.get(), 5, nullptr), nullptr);
    EXPECT_EQ(slot_table_lowest_id(t.get()), 7u);
    EXPECT_EQ(slot_table_highest_id(t.get()), 10u);

    EXPECT_EQ(slot_table_remove_after(t.get(), 10), 0u);
    EXPECT_EQ(slot_table_remove_after(t.get(), 7), 2u);
    EXPECT_TRUE(slot_table_remove(t.get(), 7));
    EXPECT_FALSE(slot_table_remove(t.get(), 7));
    EXPECT_EQ(slot_table_count(t.get()), 0u);
    // Freed slots are found again from the cursor, wrapping around.
    for (uint32_t id = 20; id < 23; ++id)
        ASSERT_TRUE(slot_table_put(t.get(), id, blob(1), 4));
    EXPECT_EQ(slot_table_count(t.get()), 3u);
    slot_table_clear(t.get());
    EXPECT_EQ(slot_table_count(t.get()), 0u);
    EXPECT_EQ(slot_table_count(nullptr), 0u);
}

// A full table gives up its lowest id, however the ids came in: rising one by one (where the slot after
// the last one put holds it), falling, or with gaps left by removals.
TEST(SlotTable, FullTableGivesUpTheLowestIdInAnyOrder) {
    struct Step {
        char op; // 'p' put, 'r' remove
        uint32_t id;
    };
    const struct {
        const char *what;
        std::vector<Step> steps;
        std::vector<uint32_t> left; // ids in the table after the steps
    } cases[] = {
        {"rising", {{'p', 1}, {'p', 2}, {'p', 3}, {'p', 4}, {'p', 5}}, {3, 4, 5}},
        {"falling", {{'p', 9}, {'p', 8}, {'p', 7}, {'p', 10}, {'p', 11}}, {9, 10, 11}},
        {"a gap refilled",
         {{'p', 1}, {'p', 2}, {'p', 3}, {'p', 4}, {'r', 2}, {'p', 5}, {'p', 6}, {'p', 7}},
         {5, 6, 7}},
        {"a low id put late", {{'p', 5}, {'p', 6}, {'r', 5}, {'p', 2}, {'p', 7}, {'p', 8}}, {6, 7, 8}},
        {"a low id into a full table", {{'p', 5}, {'p', 6}, {'p', 7}, {'p', 1}, {'p', 8}}, {6, 7, 8}},
    };
    for (const auto &c : cases) {
        Table t(slot_table_create(3));
        ASSERT_TRUE(t);
        for (const Step &s : c.steps) {
            if (s.op == 'p')
                ASSERT_TRUE(slot_table_put(t.get(), s.id, blob(static_cast<uint8_t>(s.id)), 4)) << c.what;
            else
                ASSERT_TRUE(slot_table_remove(t.get(), s.id)) << c.what;
        }
        std::vector<uint32_t> left;
        for (uint32_t id = 0; id < 16; ++id)
            if (const uint8_t *d = slot_table_get(t.get(), id, nullptr)) {
                EXPECT_EQ(d[0], id) << c.what;
                left.push_back(id);
            }
        EXPECT_EQ(left, c.left) << c.what;
    }
}

class RewindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rom_ = state_fixture::make_rom();
        ctx_ = state_fixture::make_context(rom_);
        ASSERT_TRUE(ctx_);
    }
    // One capture per step, the machine running a little in between so each image differs.
    void capture(int n) {
        for (int i = 0; i < n; ++i) {
            state_fixture::run_frames(ctx_.get(), 1);
            ASSERT_TRUE(gb_rewind_capture(ctx_.get()));
        }
    }
    gb_rewind_stats_t stats() {
        gb_rewind_stats_t s;
        gb_rewind_stats(&s, ctx_.get());
        return s;
    }
    uint64_t held_bytes() {
        uint64_t total = 0;
        const state_slot_table *t = ctx_->rewind->table;
        for (uint32_t i = 0; i < t->capacity; ++i)
            total += t->slots[i].used ? t->slots[i].size : 0;
        return total;
    }
    std::vector<uint8_t> rom_;
    Context ctx_;
};

TEST_F(RewindTest, InitRefusesBadArgumentsAndKeepsTheStore) {
    ASSERT_TRUE(gb_rewind_init(ctx_.get(), 3, 1 << 26));
    gb_rewind_t *store = ctx_->rewind;
    EXPECT_FALSE(gb_rewind_init(ctx_.get(), 0, 1 << 26));
    EXPECT_FALSE(gb_rewind_init(ctx_.get(), 36001, 1 << 26));
    EXPECT_FALSE(gb_rewind_init(ctx_.get(), 3, 0));
    EXPECT_EQ(ctx_->rewind, store);
    EXPECT_EQ(stats().depth, 3u);
    EXPECT_FALSE(gb_rewind_capture(nullptr));
    gb_rewind_stats_t none;
    gb_rewind_stats(&none, nullptr);
    EXPECT_EQ(none.depth, 0u);
}

TEST_F(RewindTest, DepthThreeKeepsTheLastThreeAndRestoreDropsNewer) {
    ASSERT_TRUE(gb_rewind_init(ctx_.get(), 3, 1 << 26));
    std::vector<std::vector<uint8_t>> images;
    for (int i = 0; i < 5; ++i) {
        capture(1);
        images.push_back(state_fixture::snapshot(ctx_.get()));
    }
    const state_slot_table *t = ctx_->rewind->table;
    EXPECT_EQ(slot_table_lowest_id(t), 2u);
    EXPECT_EQ(slot_table_highest_id(t), 4u);
    EXPECT_EQ(stats().count, 3u);
    EXPECT_EQ(stats().bytes, held_bytes());

    EXPECT_FALSE(gb_rewind_restore(ctx_.get(), 3)) << "n equal to the held count";
    EXPECT_FALSE(gb_rewind_restore(ctx_.get(), 0));
    EXPECT_EQ(stats().failures, 0u);

    state_fixture::run_frames(ctx_.get(), 2);
    ASSERT_TRUE(gb_rewind_restore(ctx_.get(), 2));
    EXPECT_EQ(state_fixture::snapshot(ctx_.get()), images[2]) << "the machine is back at snapshot 2";
    EXPECT_EQ(slot_table_count(t), 1u);
    EXPECT_EQ(slot_table_highest_id(t), 2u);
    EXPECT_EQ(stats().bytes, held_bytes());
    EXPECT_EQ(stats().restores, 1u);
    capture(1);
    EXPECT_EQ(slot_table_highest_id(t), 3u) << "the next capture continues after the restored id";
    EXPECT_EQ(stats().captures, 6u);

    gb_rewind_clear(ctx_.get());
    EXPECT_EQ(stats().count, 0u);
    EXPECT_EQ(stats().bytes, 0u);
    EXPECT_EQ(stats().captures, 6u) << "clearing keeps the counters";
    capture(1);
    EXPECT_EQ(slot_table_highest_id(t), 0u);
}

TEST_F(RewindTest, ByteBudget) {
    ASSERT_TRUE(gb_rewind_init(ctx_.get(), 100, 1 << 26));
    capture(1);
    const uint64_t one = stats().bytes;

    // An image larger than the whole budget is refused and counted; the store is unchanged.
    ASSERT_TRUE(gb_rewind_init(ctx_.get(), 100, one / 2));
    EXPECT_FALSE(gb_rewind_capture(ctx_.get()));
    EXPECT_EQ(stats().failures, 1u);
    EXPECT_EQ(stats().count, 0u);

    // Room for two images (with slack for size differences): the third evicts the oldest.
    ASSERT_TRUE(gb_rewind_init(ctx_.get(), 100, one * 2 + one / 2));
    capture(2);
    EXPECT_EQ(stats().count, 2u);
    capture(1);
    EXPECT_EQ(stats().count, 2u);
    EXPECT_EQ(slot_table_lowest_id(ctx_->rewind->table), 1u);
    EXPECT_LE(stats().bytes, stats().byte_limit);
    EXPECT_EQ(stats().bytes, held_bytes());
}

TEST_F(RewindTest, TableCapBoundsAStoreDeeperThan512) {
    ASSERT_TRUE(gb_rewind_init(ctx_.get(), 600, 1ull << 34));
    state_fixture::run_frames(ctx_.get(), 1);
    for (int i = 0; i < 520; ++i) {
        ctx_->wram[0x1000] = static_cast<uint8_t>(i); // vary the image cheaply
        ctx_->wram[0x1001] = static_cast<uint8_t>(i >> 8);
        ASSERT_TRUE(gb_rewind_capture(ctx_.get()));
    }
    EXPECT_EQ(stats().count, 512u);
    EXPECT_EQ(stats().bytes, held_bytes());
    EXPECT_EQ(slot_table_lowest_id(ctx_->rewind->table), 8u);
    EXPECT_EQ(slot_table_highest_id(ctx_->rewind->table), 519u);
    // The images sit in the store's pool, packed into as few regions as their bytes need.
    image_pool_stats_t pool;
    image_pool_stats(ctx_->rewind->pool, &pool);
    EXPECT_EQ(pool.fallbacks, 0u);
    EXPECT_LE(pool.in_use, held_bytes() / IMAGE_POOL_REGION_BYTES + 2);
}

TEST_F(RewindTest, RefusedSnapshotCountsAFailureAndLeavesTheMachine) {
    ASSERT_TRUE(gb_rewind_init(ctx_.get(), 10, 1 << 26));
    capture(2);
    // Damage the older snapshot's stream: the restore is refused and the machine stays where it is.
    const state_slot_table *t = ctx_->rewind->table;
    for (uint32_t i = 0; i < t->capacity; ++i)
        if (t->slots[i].used && t->slots[i].id == 0)
            t->slots[i].data[t->slots[i].size - 5] ^= 0xFF;
    const std::vector<uint8_t> before = state_fixture::snapshot(ctx_.get());
    EXPECT_FALSE(gb_rewind_restore(ctx_.get(), 1));
    EXPECT_EQ(stats().failures, 1u);
    EXPECT_EQ(stats().count, 2u);
    EXPECT_EQ(state_fixture::snapshot(ctx_.get()), before);
}

// Going back must land on exactly the machine a run that never went back had at that point, picture
// buffers included, also where the RGB buffer is not the conversion of the RGB555 one (the run stops
// half-way through frames whose tiles change, so the top lines are drawn anew and not yet converted)
// and where the RGB555 buffer does not hold the DMG shades of the indices.
TEST_F(RewindTest, RestoreMatchesARunThatNeverWentBack) {
    const auto step = [](gb_context_t *ctx, int i) {
        for (int b = 0; b < 16; ++b)
            ctx->vram[b] = static_cast<uint8_t>(i * 37 + b * 11);
        ++ctx->vram_changes; // written past the bus, which would count the change for the drawing
        gb_begin_frame(ctx);
        ctx->stopped = 0;
        gb_run_cycles(ctx, CYCLES_PER_FRAME / 2 + 1000 * static_cast<uint32_t>(i));
        // A pixel past the view, which no frame converts: the RGB buffer changes alone there.
        ctx->ppu->rgb_framebuffer[PPU_FB_CAPACITY - 1] = 0xFF000000u | static_cast<uint32_t>(i);
        ppu_rgb_written(); // as every writer of the buffer past the picture unit does
        // And one in which the RGB555 buffer holds no shade of its index.
        ctx->ppu->color_framebuffer[PPU_FB_CAPACITY - 2] = static_cast<uint16_t>(0x1234 + i);
        ppu_picture_written();
    };
    Context plain = state_fixture::make_context(rom_);
    ASSERT_TRUE(plain);
    std::vector<std::vector<uint8_t>> expected;
    std::vector<bool> buffers_disagree;
    for (int i = 0; i < 10; ++i) {
        step(plain.get(), i);
        expected.push_back(state_fixture::snapshot(plain.get()));
        std::vector<uint32_t> diff(PPU_FB_CAPACITY);
        ppu_rgb_difference(plain->ppu->color_framebuffer, plain->ppu->rgb_framebuffer, diff.data(),
                           PPU_FB_CAPACITY);
        buffers_disagree.push_back(std::any_of(diff.begin(), diff.end(), [](uint32_t d) { return d != 0; }));
    }

    ASSERT_TRUE(gb_rewind_init(ctx_.get(), 20, 1 << 26));
    for (int i = 0; i < 10; ++i) {
        step(ctx_.get(), i);
        ASSERT_TRUE(gb_rewind_capture(ctx_.get()));
    }
    // Snapshot k is the machine after step k; a restore of n goes n back from the newest and drops
    // the newer ones.
    const struct {
        uint32_t n;
        size_t lands_on;
    } hops[] = {{4, 5}, {1, 4}, {1, 3}};
    for (const auto &hop : hops) {
        ASSERT_TRUE(buffers_disagree[hop.lands_on]) << "the fixture's picture buffers disagree there";
        ASSERT_TRUE(gb_rewind_restore(ctx_.get(), hop.n));
        EXPECT_TRUE(state_fixture::snapshot(ctx_.get()) == expected[hop.lands_on]) << "step " << hop.lands_on;
    }
    // Running on from a restored point retraces the plain run.
    for (int i = 4; i < 10; ++i)
        step(ctx_.get(), i);
    EXPECT_TRUE(state_fixture::snapshot(ctx_.get()) == expected[9]);
}

// Rewind images name no ROM: capturing and going back never work out the image's digest, which only a
// save state needs, and a state load refuses a rewind image, which the rewind loader alone reads.
TEST_F(RewindTest, ImagesLeaveTheRomDigestOut) {
    ASSERT_TRUE(gb_rewind_init(ctx_.get(), 8, 1 << 26));
    capture(3);
    ASSERT_TRUE(gb_rewind_restore(ctx_.get(), 1));
    EXPECT_EQ(ctx_->rom_sha256_ready, 0) << "the rewind store worked out the ROM digest";
    uint64_t size = 0;
    const uint8_t *image =
        slot_table_get(ctx_->rewind->table, slot_table_highest_id(ctx_->rewind->table), &size);
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> held(image, image + size);
    EXPECT_FALSE(gb_deserialize_state(ctx_.get(), held.data(), held.size()));
    EXPECT_TRUE(gb_deserialize_rewind_image(ctx_.get(), held.data(), held.size()));
    // A save state names the image.
    EXPECT_FALSE(state_fixture::snapshot(ctx_.get()).empty());
    EXPECT_EQ(ctx_->rom_sha256_ready, 1);
}

// The store's chunked encoder must produce images that differ from a plain save only in their
// compressed bytes: same header but for the compressed size, same payload, loadable.
// The picture buffers, which the encoder does not compare while no writer has touched them: after every
// kind of write a warm encoder gives the bytes of a fresh one.
TEST_F(RewindTest, WarmImagesFollowEveryWriterOfThePictureBuffers) {
    std::vector<uint8_t> saved;
    {
        uint8_t *image = nullptr;
        size_t size = 0;
        ASSERT_TRUE(gb_save_state_buffer(ctx_.get(), &image, &size));
        saved.assign(image, image + size);
        std::free(image);
    }
    const auto lcd = [&](uint8_t value) { gb_write8(ctx_.get(), 0xFF40, value); };
    const NamedStep steps[] = {
        {"nothing at all", [] {}},
        {"a frame is drawn and converted", [&] { state_fixture::run_frames(ctx_.get(), 1); }},
        {"nothing again", [] {}},
        {"new tiles, half a frame drawn",
         [&] {
             for (int b = 0; b < 64; ++b)
                 gb_write8(ctx_.get(), static_cast<uint16_t>(0x8000 + b), static_cast<uint8_t>(b * 29 + 3));
             gb_begin_frame(ctx_.get());
             ctx_->stopped = 0;
             gb_run_cycles(ctx_.get(), CYCLES_PER_FRAME / 2);
         }},
        {"the frame ends: its top half is converted, its colours as they were",
         [&] { state_fixture::run_frames(ctx_.get(), 1); }},
        {"the picture is painted over from outside",
         [&] {
             std::fill_n(ctx_->ppu->color_framebuffer, PPU_FB_CAPACITY, uint16_t{0x1234});
             std::fill_n(ctx_->ppu->framebuffer, PPU_FB_CAPACITY, uint8_t{3});
             ppu_picture_written(); // as every writer past the picture unit does
         }},
        {"a frame puts the kept lines back over it", [&] { state_fixture::run_frames(ctx_.get(), 1); }},
        {"the LCD goes off, blanking the frame", [&] { lcd(ctx_->io[0x40] & 0x7F); }},
        {"and on again for a frame",
         [&] {
             lcd(ctx_->io[0x40] | 0x80);
             state_fixture::run_frames(ctx_.get(), 1);
         }},
        {"the margins change", [&] { ppu_set_margins(ctx_->ppu, 8, 8); }},
        {"and back", [&] { ppu_set_margins(ctx_->ppu, 0, 0); }},
        {"a state loads", [&] { ASSERT_TRUE(gb_deserialize_state(ctx_.get(), saved.data(), saved.size())); }},
        {"the machine resets", [&] { gb_reset(ctx_.get(), true); }},
    };
    expect_warm_images_as_fresh(ctx_.get(), steps);
}

// The same for the WRAM and VRAM banks that were not selected, whose chunks the encoder does not compare
// while no bank was switched since its last image, and for all of VRAM while its change count stands
// too: after every kind of switch and write, on a CGB machine, a warm encoder gives the bytes of a fresh
// one.
TEST(RewindBanks, WarmImagesFollowEveryBankSwitch) {
    std::vector<uint8_t> rom = state_fixture::make_rom();
    rom[0x143] = 0x80; // for CGB hardware only
    gb_config_t config{};
    config.model = 1;
    config.cgb_supported = 1;
    state_fixture::Context ctx(gb_create(&config));
    ASSERT_TRUE(ctx && gb_load_rom(ctx.get(), rom.data(), rom.size()));
    gb_context_t *c = ctx.get();
    ASSERT_TRUE(gb_cgb_mode(c));
    const auto fill = [c](uint16_t from, uint8_t seed) {
        for (int b = 0; b < 32; ++b)
            gb_write8(c, static_cast<uint16_t>(from + b * 61), static_cast<uint8_t>(seed + b * 7));
    };
    fill(0xD000, 1);
    const std::vector<uint8_t> saved = state_fixture::snapshot(c);
    ASSERT_FALSE(saved.empty());
    const NamedStep steps[] = {
        {"nothing at all", [] {}},
        {"WRAM bank 3 is selected and written", [&] { gb_write8(c, 0xFF70, 3), fill(0xD000, 2); }},
        {"nothing, bank 3 still selected", [] {}},
        {"back to bank 1, written", [&] { gb_write8(c, 0xFF70, 1), fill(0xD000, 3); }},
        {"bank 5 selected, written, and bank 1 again",
         [&] { gb_write8(c, 0xFF70, 5), fill(0xD800, 4), gb_write8(c, 0xFF70, 1); }},
        {"bank 1's chunk written past the bus with bank 7 selected",
         [&] {
             gb_write8(c, 0xFF70, 7);
             c->wram[0x1234] ^= 0x5A; // as a cheat at D234 writes
         }},
        {"VRAM bank 1 is selected and written", [&] { gb_write8(c, 0xFF4F, 1), fill(0x8000, 5); }},
        {"nothing, VRAM bank 1 still selected", [] {}},
        {"back to VRAM bank 0, written", [&] { gb_write8(c, 0xFF4F, 0), fill(0x9800, 6); }},
        {"VRAM bank 1 selected, written, and bank 0 again",
         [&] { gb_write8(c, 0xFF4F, 1), fill(0x9C00, 7), gb_write8(c, 0xFF4F, 0); }},
        {"VRAM bank 0 written, no bank switched", [&] { fill(0x8800, 8); }},
        {"HDMA copies work RAM into VRAM bank 0",
         [&] {
             for (int b = 0; b < 32; ++b)
                 gb_write8(c, static_cast<uint16_t>(0xC000 + b), static_cast<uint8_t>(b * 5 + 1));
             for (const auto &[reg, value] : {std::pair<uint16_t, uint8_t>{0xFF51, 0xC0},
                                              {0xFF52, 0x00},
                                              {0xFF53, 0x09},
                                              {0xFF54, 0x00},
                                              {0xFF55, 0x01}})
                 gb_write8(c, reg, value);
         }},
        {"a frame runs, writing the bank selected", [&] { state_fixture::run_frames(c, 1); }},
        {"a state loads that holds other banks",
         [&] { ASSERT_TRUE(gb_deserialize_state(c, saved.data(), saved.size())); }},
        {"the machine resets", [&] { gb_reset(c, true); }},
    };
    expect_warm_images_as_fresh(c, steps);
}

// And for the Super Game Boy section, which the encoder does not compare while the mode is off and no
// setter, reset or state load moved the SGB count: after each, and with the mode on and packets
// arriving, a warm encoder gives the bytes of a fresh one.
TEST_F(RewindTest, WarmImagesFollowEveryChangeOfTheSuperGameBoyRecord) {
    gb_context_t *c = ctx_.get();
    ASSERT_NE(c->sgb, nullptr);
    // One packet bit by bit through P1: a reset pulse, then each bit as P14 or P15 low and released.
    const auto send_bits = [c](int bits) {
        gb_write8(c, 0xFF00, 0x00);
        gb_write8(c, 0xFF00, 0x30);
        for (int b = 0; b < bits; ++b) {
            gb_write8(c, 0xFF00, b % 3 ? 0x20 : 0x10);
            gb_write8(c, 0xFF00, 0x30);
        }
    };
    const std::vector<uint8_t> saved = state_fixture::snapshot(c);
    ASSERT_FALSE(saved.empty());
    const NamedStep steps[] = {
        {"nothing at all", [] {}},
        {"the host turns the colours off", [&] { sgb_set_colors(c->sgb, 0); }},
        {"and the cartridge border", [&] { sgb_set_cart_border(c->sgb, 0); }},
        {"the mode comes on", [&] { sgb_set_enabled(c->sgb, 1); }},
        {"part of a packet arrives", [&] { send_bits(40); }},
        {"more of it", [&] { send_bits(70); }},
        {"the mode goes off", [&] { sgb_set_enabled(c->sgb, 0); }},
        {"nothing, the mode off", [] {}},
        {"a state loads (with a kept frame)",
         [&] { ASSERT_TRUE(gb_deserialize_state(c, saved.data(), saved.size())); }},
        {"the record is reset", [&] { sgb_reset(c->sgb); }},
    };
    expect_warm_images_as_fresh(c, steps);
}

// An image's payload, inflated.
std::vector<uint8_t> payload_of(const std::vector<uint8_t> &img) {
    uint32_t plain_size, packed;
    std::memcpy(&plain_size, &img[68], 4);
    std::memcpy(&packed, &img[72], 4);
    std::vector<uint8_t> out(plain_size);
    uLongf n = plain_size;
    EXPECT_EQ(uncompress(out.data(), &n, img.data() + 216, packed), Z_OK);
    EXPECT_EQ(n, plain_size);
    return out;
}

TEST_F(RewindTest, ChunkedImagesMatchPlainSaves) {
    gb_state_stream_cache_t *cache = gb_state_stream_cache_create();
    ASSERT_NE(cache, nullptr);
    static const uint8_t ext_data[7] = {1, 2, 3, 4, 5, 6, 7};
    static const gb_state_ext_t ext = {
        "rewind-ext",
        1,
        [](gb_context_t *) -> size_t { return sizeof ext_data; },
        [](gb_context_t *, uint8_t *dst, size_t size) {
            std::memcpy(dst, ext_data, size);
            return true;
        },
        [](gb_context_t *, const uint8_t *, size_t) { return true; },
        [](gb_context_t *, const uint8_t *, size_t) {},
    };
    // Each step changes the machine the way a run might and must still give the plain save's payload.
    // The fills (a chunk whose bytes repeat every few bytes) are kept as one period, so the steps
    // make fills, break one at its very end, and swap the Super Game Boy's frame in and out.
    uint8_t *const fill = ctx_->wram + 3 * 4096;
    const NamedStep steps[] = {
        {"as it is", [] {}},
        {"one chunk changes", [&] { ctx_->wram[100] ^= 0xFF; }},
        {"two frames run", [&] { state_fixture::run_frames(ctx_.get(), 2); }},
        {"a chunk becomes a fill",
         [&] {
             for (int b = 0; b < 4096; ++b)
                 fill[b] = static_cast<uint8_t>(b % 8 * 17 + 1);
         }},
        {"the fill breaks at its last byte", [&] { fill[4095] ^= 0x40; }},
        {"the fill comes back", [&] { fill[4095] ^= 0x40; }},
        {"the fill is one byte off in its first period", [&] { fill[3] ^= 1; }},
        {"a sparse chunk holds runs of every kind of copy length",
         [&] {
             uint8_t *runs = ctx_->wram + 5 * 4096;
             std::memset(runs, 0, 4096);
             size_t at = 0;
             // Lengths on both sides of each length code's range; values on both sides of the
             // literal codes' split at 144.
             for (size_t len : {1,  2,   3,   4,   10,  11,  12,  18,  19,  34,  35, 66,
                                67, 130, 131, 226, 227, 257, 258, 259, 260, 261, 517}) {
                 std::memset(runs + at, at % 2 ? 0x90 : 0x8F, len);
                 at += len + 1 + len % 3;
             }
         }},
        {"the Super Game Boy keeps a frame",
         [&] {
             auto *frame = static_cast<uint16_t *>(std::malloc(SGB_FRAME_BYTES));
             for (size_t p = 0; p < SGB_FRAME_BYTES / 2; ++p)
                 frame[p] = static_cast<uint16_t>(p * 7);
             std::free(ctx_->sgb->kept_frame); // a loaded record holds a frame of its own
             ctx_->sgb->kept_frame = frame;
             sgb_written(); // as every writer of the record with its mode off does
         }},
        {"its record changes on both sides of the frame pointer",
         [&] {
             ctx_->sgb->border_tiles[5000] ^= 0x5A;
             ctx_->sgb->commands += 3;
             sgb_written();
         }},
        {"its frame goes",
         [&] {
             std::free(ctx_->sgb->kept_frame);
             ctx_->sgb->kept_frame = nullptr;
             sgb_written();
         }},
        {"the line buffers hold noise, too much for the run coder",
         [&] {
             for (int x = 0; x < PPU_MAX_VIEW_WIDTH; ++x) {
                 ctx_->ppu->bg_color_line[x] = static_cast<uint8_t>(x * 37 + x * x / 5);
                 ctx_->ppu->bg_priority_line[x] = static_cast<uint8_t>(x * 91 + x * x / 3);
             }
         }},
        {"and are cleared",
         [&] {
             std::memset(ctx_->ppu->bg_color_line, 0, PPU_MAX_VIEW_WIDTH);
             std::memset(ctx_->ppu->bg_priority_line, 0, PPU_MAX_VIEW_WIDTH);
         }},
        {"the payload grows: every chunk moves", [&] { gb_register_state_extension(&ext); }},
    };
    ASSERT_NE(ctx_->sgb, nullptr);
    for (const auto &[step, change] : steps) {
        change();
        uint8_t *raw = nullptr;
        size_t len = 0;
        ASSERT_TRUE(gb_serialize_state_cached(ctx_.get(), cache, &raw, &len));
        const std::vector<uint8_t> chunked(raw, raw + len);
        std::free(raw);
        const std::vector<uint8_t> plain = state_fixture::snapshot(ctx_.get());
        ASSERT_GE(chunked.size(), 216u);
        std::vector<uint8_t> h1(chunked.begin(), chunked.begin() + 216),
            h2(plain.begin(), plain.begin() + 216);
        std::memset(&h1[72], 0, 4);
        std::memset(&h2[72], 0, 4);
        EXPECT_EQ(h1, h2) << "step " << step;
        EXPECT_TRUE(payload_of(chunked) == payload_of(plain)) << "step " << step;
        EXPECT_TRUE(gb_deserialize_state(ctx_.get(), chunked.data(), chunked.size())) << "step " << step;
        EXPECT_TRUE(state_fixture::snapshot(ctx_.get()) == plain) << "step " << step;
    }
    gb_register_state_extension(nullptr);
    gb_state_stream_cache_destroy(cache);
}

// Runs of whole chunks of one byte value are coded as one block by their first chunk. As runs form, break
// in the middle or at an end, meet runs of another value and come back, a warm encoder's images must
// equal a fresh one's and hold the plain save's payload. Cartridge RAM (32 chunks of 1 KiB, compared on
// every capture) carries the runs.
TEST(RewindRuns, RunsOfOneValueFollowEveryChange) {
    const std::vector<uint8_t> rom = state_fixture::make_rom(0x1B, 0x03); // MBC5, 32 KiB of RAM, battery
    Context ctx = state_fixture::make_context(rom);
    ASSERT_TRUE(ctx);
    ASSERT_EQ(ctx->eram_size, 32u * 1024);
    uint8_t *const ram = ctx->eram;
    const auto image_of = [&](gb_state_stream_cache_t *cache) {
        uint8_t *image = nullptr;
        size_t size = 0;
        EXPECT_TRUE(gb_serialize_state_cached(ctx.get(), cache, &image, &size));
        std::vector<uint8_t> bytes(image, image + size);
        std::free(image);
        return bytes;
    };
    const NamedStep steps[] = {
        {"live bytes everywhere",
         [&] {
             for (size_t b = 0; b < 32 * 1024; ++b)
                 ram[b] = static_cast<uint8_t>(b * 7 + 1);
         }},
        {"all zeros: one run", [&] { std::memset(ram, 0, 32 * 1024); }},
        {"a byte in its middle splits it", [&] { ram[10 * 1024 + 5] = 1; }},
        {"and goes: one run again", [&] { ram[10 * 1024 + 5] = 0; }},
        {"its last byte breaks its end", [&] { ram[32 * 1024 - 1] = 9; }},
        {"its first chunk takes another value", [&] { std::memset(ram, 0x55, 1024); }},
        {"a run of another value meets it", [&] { std::memset(ram + 16 * 1024, 0xFF, 8 * 1024); }},
        {"one chunk is left between two runs", [&] { std::memset(ram + 12 * 1024, 0xFF, 4 * 1024 - 1024); }},
        {"the chunk left joins the run before it", [&] { std::memset(ram + 15 * 1024, 0xFF, 1024); }},
        {"the run's head goes live, the rest stays", [&] { ram[12 * 1024 + 3] = 4; }},
        {"live bytes everywhere again",
         [&] {
             for (size_t b = 0; b < 32 * 1024; ++b)
                 ram[b] = static_cast<uint8_t>(b * 13 + 5);
         }},
    };
    gb_state_stream_cache_t *warm = gb_state_stream_cache_create();
    ASSERT_NE(warm, nullptr);
    for (const auto &[what, step] : steps) {
        step();
        const std::vector<uint8_t> image = image_of(warm);
        gb_state_stream_cache_t *fresh = gb_state_stream_cache_create();
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(image == image_of(fresh)) << what;
        gb_state_stream_cache_destroy(fresh);
        const std::vector<uint8_t> plain = state_fixture::snapshot(ctx.get());
        EXPECT_TRUE(payload_of(image) == payload_of(plain)) << what;
    }
    gb_state_stream_cache_destroy(warm);
}

} // namespace
