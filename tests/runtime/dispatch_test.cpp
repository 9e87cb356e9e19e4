/*
 * Exercises the records kept when execution leaves generated code: a cost-ranked table of
 * interpreter sites in each context, a process-wide set of sites already reported, miss counters,
 * and a strict mode that ends the process on a fallback. Tests feed sites or misses into a fresh
 * context and read its fields back. Strict mode comes from an environment variable, so each change
 * to it is followed by gb_strict_static_reload(). Cases that must exit run in a child process.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "rom_fixture.h"

namespace {

// Each row is bank, address, instructions, cycles. Rows are noted in order, and repeated bank and
// address pairs are passed on as they are.
void record_sites(gb_context_t *ctx, const std::vector<std::array<uint32_t, 4>> &sites) {
    for (const auto &s : sites)
        gb_note_interpreter_site(ctx, static_cast<uint8_t>(s[0]), static_cast<uint16_t>(s[1]), s[2], s[3]);
}

TEST(Dispatch, HotSitesStaySortedHottestFirst) {
    auto ctx = make_context();
    // The last row repeats 0:0100, so its cost must be added to the existing slot: 100 + 20 = 120
    // cycles, between 300 and 100.
    record_sites(ctx.get(), {{0, 0x100, 5, 100}, {1, 0x4000, 1, 300}, {0, 0x200, 2, 100}, {0, 0x100, 1, 20}});
    EXPECT_EQ(ctx->hotsites[0].addr, 0x4000);
    EXPECT_EQ(ctx->hotsites[1].addr, 0x100); // 120 cycles over two entries
    EXPECT_EQ(ctx->hotsites[1].entries, 2u);
    EXPECT_EQ(ctx->hotsites[1].instructions, 6u);
    EXPECT_EQ(ctx->hotsites[2].addr, 0x200);
    EXPECT_EQ(ctx->hotsites[3].used, 0);
    // Totals count calls, not slots: four notes over three sites, and 100 + 300 + 100 + 20 = 520
    // cycles.
    EXPECT_EQ(ctx->interp_entries, 4u);
    EXPECT_EQ(ctx->interp_cycles, 520u);
    EXPECT_EQ(ctx->hotsites[0].last_frame, 1u);
}

TEST(Dispatch, SeventeenthSiteReplacesTheLeastValuable) {
    auto ctx = make_context();
    // 16 sites with equal cost but for two: the higher bank loses a full tie, then the higher address.
    for (int i = 0; i < 14; ++i)
        gb_note_interpreter_site(ctx.get(), 0, static_cast<uint16_t>(0x1000 + i), 1, 50);
    // At 10 cycles against 50, this site and the next are the only candidates for eviction.
    gb_note_interpreter_site(ctx.get(), 2, 0x5000, 1, 10);
    gb_note_interpreter_site(ctx.get(), 3, 0x4000, 1, 10);
    // Bank is compared before address: 3:4000 goes although 2:5000 has the higher address.
    gb_note_interpreter_site(ctx.get(), 0, 0x0150, 1, 10);
    bool found_bank3 = false, found_bank2 = false, found_new = false;
    for (const auto &h : ctx->hotsites) {
        found_bank3 |= h.bank == 3;
        found_bank2 |= h.bank == 2;
        found_new |= h.addr == 0x0150;
    }
    EXPECT_FALSE(found_bank3);
    EXPECT_TRUE(found_bank2);
    EXPECT_TRUE(found_new);
    auto has = [&](uint8_t bank, uint16_t addr) {
        for (const auto &h : ctx->hotsites)
            if (h.used && h.bank == bank && h.addr == addr)
                return true;
        return false;
    };
    // Another cheap site: the bank-2 entry loses to the bank-0 one on the bank tie-break.
    gb_note_interpreter_site(ctx.get(), 0, 0x0100, 1, 10);
    EXPECT_FALSE(has(2, 0x5000));
    EXPECT_TRUE(has(0, 0x0150));
    // And between equal banks the higher address goes.
    gb_note_interpreter_site(ctx.get(), 0, 0x0120, 1, 10);
    EXPECT_FALSE(has(0, 0x0150));
    EXPECT_TRUE(has(0, 0x0100));
    EXPECT_TRUE(has(0, 0x0120));
}

// The set outlives a test, so these sites must not have been reported earlier in the same process.
TEST(Dispatch, SeenSetReportsEachSiteOnce) {
    EXPECT_TRUE(gb_interp_site_first_seen(0, 0x0000));
    EXPECT_FALSE(gb_interp_site_first_seen(0, 0x0000));
    EXPECT_TRUE(gb_interp_site_first_seen(1, 0x0000));
    EXPECT_TRUE(gb_interp_site_first_seen(0, 0x0001));
    EXPECT_FALSE(gb_interp_site_first_seen(1, 0x0000));
}

// The set is process-wide and fixed-size, so filling it runs in a child process.
TEST(DispatchDeathTest, FullSeenSetCountsEverySiteAsNew) {
    // All 9000 sites are distinct: i >> 16 stays 0, so the bank is 0x80 throughout and only the
    // address changes. Site 5 is remembered, while 8999 arrives after the set is full and
    // therefore reads as new twice.
    EXPECT_EXIT(
        {
            int fresh = 0;
            for (uint32_t i = 0; i < 9000; ++i)
                fresh += gb_interp_site_first_seen(static_cast<uint8_t>(0x80 + (i >> 16)),
                                                   static_cast<uint16_t>(i));
            const bool again = gb_interp_site_first_seen(0x80, 5); // stored before the set filled up
            const bool overflow =
                gb_interp_site_first_seen(0x80, 8999) && gb_interp_site_first_seen(0x80, 8999);
            std::exit(fresh == 9000 && !again && overflow ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Dispatch, MissCountersTrackFirstAndLastSite) {
    auto ctx = make_context();
    // In strict mode the first miss would end the test process.
    unsetenv("GBZEPHRA_STRICT_STATIC");
    gb_strict_static_reload();
    gb_dispatch_miss(ctx.get(), 0, 0x0150);
    gb_dispatch_miss(ctx.get(), 3, 0x4567);
    EXPECT_EQ(ctx->total_misses, 2u);
    EXPECT_EQ(ctx->frame_misses, 2u);
    EXPECT_EQ(ctx->frame_first_miss_addr, 0x0150);
    EXPECT_EQ(ctx->frame_last_miss_bank, 3);
    EXPECT_EQ(ctx->last_miss_addr, 0x4567);
    EXPECT_EQ(ctx->last_was_miss, 1);
    gb_dispatch_miss(nullptr, 0, 0);
}

TEST(Dispatch, WithoutABuildEveryAddressFallsBackToTheInterpreter) {
    auto ctx = make_context_with_rom(make_rom(0x00));
    unsetenv("GBZEPHRA_STRICT_STATIC");
    gb_strict_static_reload();
    gb_interp_log_enabled = false;
    const uint32_t c0 = ctx->cycles;
    gb_dispatch(ctx.get(), 0x0150);
    EXPECT_EQ(ctx->total_misses, 1u);
    EXPECT_EQ(ctx->last_miss_addr, 0x0150);
    // A counted miss alone is not enough; advancing cycles show that the interpreter really ran.
    EXPECT_GT(ctx->cycles, c0);
}

TEST(DispatchDeathTest, StrictStaticModeSwitch) {
    struct Case {
        const char *value;
        bool strict;
    };
    // Only an empty string or exactly "0" means off. "00" turns it on, so the text is not read as
    // a number.
    const Case cases[] = {{"0", false}, {"00", true}, {"1", true}, {"", false}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.value);
        setenv("GBZEPHRA_STRICT_STATIC", tc.value, 1);
        gb_strict_static_reload();
        EXPECT_EQ(gb_strict_static_enabled(), tc.strict);
    }
    // The loop changed this process, not a child, so strict mode must be off again for later
    // tests.
    unsetenv("GBZEPHRA_STRICT_STATIC");
    gb_strict_static_reload();
    EXPECT_FALSE(gb_strict_static_enabled());
}

TEST(DispatchDeathTest, StrictStaticFallbackPrintsHistoryAndExits) {
    auto ctx = make_context();
    gb_record_dispatch(ctx.get(), 0, 0x0100);
    gb_record_dispatch(ctx.get(), 2, 0x4ABC);
    // History prints oldest first, and the strict message follows directly, so the miss adds no
    // history line of its own. Setting the variable inside the child leaves the parent unaffected.
    EXPECT_EXIT(
        {
            setenv("GBZEPHRA_STRICT_STATIC", "1", 1);
            gb_strict_static_reload();
            gb_dispatch_miss(ctx.get(), 2, 0x4ABC);
        },
        testing::ExitedWithCode(1),
        "\\[DISPATCH\\] cycle=[0-9]+ 000:0100 sp=FFFE bios=0 dma=0\n"
        "\\[DISPATCH\\] cycle=[0-9]+ 002:4ABC sp=FFFE bios=0 dma=0\n"
        "\\[STATIC\\] dispatch fallback at 002:4ABC\n$");
    EXPECT_EXIT(
        {
            setenv("GBZEPHRA_STRICT_STATIC", "yes", 1);
            gb_strict_static_reload();
            gb_note_interpreter_site(ctx.get(), 1, 0x4000, 7, 28);
        },
        testing::ExitedWithCode(1), "\\[STATIC\\] interpreter entered at 001:4000 \\(7 instructions\\)");
}

} // namespace
