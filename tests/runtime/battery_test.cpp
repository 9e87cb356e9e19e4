/*
 * Checks when cartridge RAM and the timer cartridge's clock are loaded and saved through host
 * callbacks, and how the stored clock block is built, advanced and refused. The callbacks lead to
 * one in-memory host that logs the calls and can be told to fail, and the tests compare that log,
 * the printed lines and the machine's registers. A test usually attaches a cartridge without
 * callbacks and then installs them, since a first install triggers the load. Destroying a machine
 * can save again, so tests clear its host table where that would disturb them. The clock
 * arithmetic is tested without the host, by building a block at one time and applying it at
 * another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gb.h"
#include "rtc_block.h"
#include "state_fixture.h"

namespace {

using state_fixture::Context;
using state_fixture::make_rom;

// A host that keeps its files in memory, keyed "<key>.sav" and "<key>.rtc".
struct FakeHost {
    std::map<std::string, std::vector<uint8_t>> files;
    // Logged before the outcome is known, so failed attempts appear here too.
    std::vector<std::string> calls;
    bool save_ok = true;
    bool rtc_save_ok = true;
    size_t short_read = 0; // when set, a load writes this many bytes and then fails
};
// Shared by all the callbacks below. Replacing it with a fresh value also restores the success
// flags and empties the log.
FakeHost g_host;

bool load_file(const std::string &name, uint8_t *buf, size_t size) {
    g_host.calls.push_back("load " + name);
    auto it = g_host.files.find(name);
    // Tested before the lookup, so a nonzero count fails every load, stored file or not. The count
    // must not exceed the caller's buffer size, because the fill is not bounded by it.
    if (g_host.short_read) {
        std::memset(buf, 0xEE, g_host.short_read);
        return false;
    }
    // A file of a different size is refused just like a missing one, so stored test data must
    // match the requested size exactly.
    if (it == g_host.files.end() || it->second.size() != size)
        return false;
    std::memcpy(buf, it->second.data(), size);
    return true;
}

// A refused save is logged but leaves an earlier file of that name as it was.
bool save_file(const std::string &name, const uint8_t *buf, size_t size, bool ok) {
    g_host.calls.push_back("save " + name);
    if (!ok)
        return false;
    g_host.files[name].assign(buf, buf + size);
    return true;
}

bool load_sav(gb_context_t *, const char *key, uint8_t *buf, size_t size) {
    return load_file(std::string(key) + ".sav", buf, size);
}
bool save_sav(gb_context_t *, const char *key, const uint8_t *buf, size_t size) {
    return save_file(std::string(key) + ".sav", buf, size, g_host.save_ok);
}
bool load_rtc(gb_context_t *, const char *key, uint8_t *buf, size_t size) {
    return load_file(std::string(key) + ".rtc", buf, size);
}
bool save_rtc(gb_context_t *, const char *key, const uint8_t *buf, size_t size) {
    return save_file(std::string(key) + ".rtc", buf, size, g_host.rtc_save_ok);
}

// Returned by value with the other slots null, so a test can blank single slots in its own copy.
gb_host_callbacks_t full_host() {
    gb_host_callbacks_t h{};
    h.load_battery = load_sav;
    h.save_battery = save_sav;
    h.load_rtc = load_rtc;
    h.save_rtc = save_rtc;
    return h;
}

// The clock override is read from the environment once and then kept, so changing the variable is
// not enough: the kept value must be dropped as well, after the change. Doing this on both sides
// of a test stops an override from reaching its neighbours.
class BatteryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_host = FakeHost{};
        unsetenv("KOVN_RTC_EPOCH");
        gb_rtc_reset_epoch_for_tests();
    }
    void TearDown() override {
        unsetenv("KOVN_RTC_EPOCH");
        gb_rtc_reset_epoch_for_tests();
    }
    // A context without host callbacks, so attaching loads nothing; the test installs them.
    static Context attach(uint8_t type, uint8_t ram_code, const char *save_name = "game") {
        // The ROM title is fixed, and it is the name a load falls back to when the save name finds
        // nothing.
        return state_fixture::make_context(make_rom(type, ram_code, "TITLE"), save_name);
    }
};

TEST_F(BatteryTest, FirstLoaderInstallLoadsOnce) {
    g_host.files["game.sav"] = std::vector<uint8_t>(8192, 0x5A);
    Context ctx = attach(0x1B, 0x02); // MBC5 + RAM + battery, 8 KiB
    ASSERT_EQ(ctx->eram_size, 8192u);
    testing::internal::CaptureStdout();
    const gb_host_callbacks_t h = full_host();
    gb_set_host_callbacks(ctx.get(), &h);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[KOVN] Loaded battery RAM for 'game'\n");
    EXPECT_EQ(ctx->eram[0], 0x5A);
    EXPECT_EQ(ctx->eram[8191], 0x5A);
    // A second load would put 0x5A back here, so the 1 surviving shows that none took place.
    ctx->eram[0] = 1;
    gb_set_host_callbacks(ctx.get(), &h);
    EXPECT_EQ(ctx->eram[0], 1) << "installing the table again loads nothing";
    EXPECT_EQ(g_host.calls.size(), 1u);
}

TEST_F(BatteryTest, LegacyTitleFallback) {
    g_host.files["TITLE.sav"] = std::vector<uint8_t>(8192, 0x33);
    {
        Context ctx = attach(0x03, 0x02);
        const gb_host_callbacks_t h = full_host();
        testing::internal::CaptureStdout();
        gb_set_host_callbacks(ctx.get(), &h);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[KOVN] Loaded battery RAM for 'TITLE' via legacy title fallback\n");
        EXPECT_EQ(ctx->eram[100], 0x33);
        EXPECT_EQ(g_host.calls, (std::vector<std::string>{"load game.sav", "load TITLE.sav"}));
        ctx->host = gb_host_callbacks_t{}; // no save at destruction
    }
    // With the files gone the title load fails too, and the log shows whether anything else is
    // tried after it.
    g_host.calls.clear();
    g_host.files.clear();
    Context ctx = attach(0x03, 0x02, "");
    const gb_host_callbacks_t h = full_host();
    gb_set_host_callbacks(ctx.get(), &h);
    EXPECT_EQ(g_host.calls, (std::vector<std::string>{"load TITLE.sav"}))
        << "no second try without a save name";
    ctx->host = gb_host_callbacks_t{};
}

// Every value of the cartridge type byte: battery RAM is loaded for exactly the battery types, and the
// clock for exactly the two MBC3 timer types.
TEST_F(BatteryTest, EachCartridgeTypeLoadsWhatItKeeps) {
    const std::set<int> battery = {0x03, 0x06, 0x09, 0x0D, 0x0F, 0x10, 0x13, 0x1B, 0x1E, 0x22, 0xFC, 0xFF};
    const std::set<int> timer = {0x0F, 0x10};
    for (int type = 0; type < 256; ++type) {
        // Nothing is stored, so the loads fail, but the attempts are still logged and that is all
        // this loop examines.
        g_host = FakeHost{};
        Context ctx = attach(uint8_t(type), 0x02);
        // RAM is present for each type, so a load that is not asked for comes from the type and
        // not from missing RAM.
        ASSERT_GT(ctx->eram_size, 0u);
        const gb_host_callbacks_t h = full_host();
        testing::internal::CaptureStdout();
        gb_set_host_callbacks(ctx.get(), &h);
        testing::internal::GetCapturedStdout();
        const auto asked = [&](const std::string &call) {
            return std::find(g_host.calls.begin(), g_host.calls.end(), call) != g_host.calls.end();
        };
        EXPECT_EQ(asked("load game.sav"), battery.count(type) == 1) << "type 0x" << std::hex << type;
        EXPECT_EQ(asked("load game.rtc"), timer.count(type) == 1) << "type 0x" << std::hex << type;
        ctx->host = gb_host_callbacks_t{}; // no save at destruction
    }
}

TEST_F(BatteryTest, FailedLoadLeavesCartridgeRamUntouched) {
    Context ctx = attach(0x03, 0x02);
    // The failing host writes 0xEE into the first 100 bytes of the buffer it is given. If that
    // buffer were the cartridge RAM itself, bytes 0 to 99 would no longer read 0x11.
    std::memset(ctx->eram, 0x11, ctx->eram_size);
    g_host.short_read = 100; // the host wrote part of the buffer, then failed
    const gb_host_callbacks_t h = full_host();
    gb_set_host_callbacks(ctx.get(), &h);
    for (size_t i = 0; i < ctx->eram_size; ++i)
        ASSERT_EQ(ctx->eram[i], 0x11) << i;
    ctx->host = gb_host_callbacks_t{};
}

TEST_F(BatteryTest, NonBatteryCartridgeLoadsNothing) {
    // The file has the right name and size, so a load would succeed if it were tried.
    g_host.files["game.sav"] = std::vector<uint8_t>(8192, 0x5A);
    Context ctx = attach(0x02, 0x02); // MBC1 + RAM, no battery
    const gb_host_callbacks_t h = full_host();
    gb_set_host_callbacks(ctx.get(), &h);
    EXPECT_TRUE(g_host.calls.empty());
    ctx->host = gb_host_callbacks_t{};
}

TEST_F(BatteryTest, SaveResults) {
    struct Case {
        const char *name;
        uint8_t type, ram_code;
        // The slot flags say whether the RAM and clock savers stay installed; the other two are
        // what those savers report.
        bool slot5, slot7, save_ok, rtc_ok;
        bool result;
        // Order matters: RAM is saved before the clock, and a failed RAM save does not keep the
        // clock from being tried.
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"plain battery", 0x03, 0x02, true, true, true, true, true, {"save game.sav"}},
        {"battery save fails", 0x03, 0x02, true, true, false, true, false, {"save game.sav"}},
        {"no saver", 0x03, 0x02, false, true, true, true, false, {}},
        {"timer with RAM", 0x10, 0x02, true, true, true, true, true, {"save game.sav", "save game.rtc"}},
        {"timer, clock save fails",
         0x10,
         0x02,
         true,
         true,
         true,
         false,
         false,
         {"save game.sav", "save game.rtc"}},
        // The RAM was saved; a missing clock slot does not turn that into a failure.
        {"timer, no clock slot", 0x10, 0x02, true, false, true, true, true, {"save game.sav"}},
        {"timer, RAM save fails",
         0x10,
         0x02,
         true,
         true,
         false,
         true,
         false,
         {"save game.sav", "save game.rtc"}},
        // A timer cartridge without RAM still keeps its clock.
        {"timer without RAM", 0x0F, 0x00, true, true, true, true, true, {"save game.rtc"}},
        {"timer without RAM, no clock slot", 0x0F, 0x00, true, false, true, true, false, {}},
        {"no RAM at all", 0x01, 0x00, true, true, true, true, false, {}},
    };
    for (const Case &c : cases) {
        g_host = FakeHost{};
        // The flags must be set after the host is replaced, which turns both back to true.
        g_host.save_ok = c.save_ok;
        g_host.rtc_save_ok = c.rtc_ok;
        Context ctx = attach(c.type, c.ram_code);
        gb_host_callbacks_t h = full_host();
        // Without loaders the log holds save calls only and can be compared whole.
        h.load_battery = nullptr;
        h.load_rtc = nullptr;
        if (!c.slot5)
            h.save_battery = nullptr;
        if (!c.slot7)
            h.save_rtc = nullptr;
        gb_set_host_callbacks(ctx.get(), &h);
        testing::internal::CaptureStdout();
        EXPECT_EQ(gb_save_battery(ctx.get()), c.result) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_host.calls, c.calls) << c.name;
        // Keeps the destructor at the end of this pass from saving again.
        ctx->host = gb_host_callbacks_t{};
    }
    // A null context is reported as a failed save.
    EXPECT_FALSE(gb_save_battery(nullptr));
}

TEST_F(BatteryTest, SaveLinesNameTheKey) {
    Context ctx = attach(0x10, 0x02);
    const gb_host_callbacks_t h = full_host();
    gb_set_host_callbacks(ctx.get(), &h);
    // Only the clock save fails, so one call prints a success line for the RAM and then a failure
    // line for the clock.
    g_host.rtc_save_ok = false;
    testing::internal::CaptureStdout();
    gb_save_battery(ctx.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[KOVN] Saved battery RAM for 'game'\n[KOVN] Failed to save RTC data for 'game'\n");
    ctx->host = gb_host_callbacks_t{};
}

// The clock block written at one wall time and read back at another.
struct RtcRegs {
    // The day counter has nine bits: dl holds the low eight and bit 0 of dh the ninth, so 0xFF
    // with 0x01 is day 511. In dh, bit 6 halts the clock and bit 7 is the day carry.
    uint8_t s, m, h, dl, dh;
};

// Builds a block from one machine at saved_at, applies it to a second at loaded_at and returns the
// second one's registers. The checks that hold for every case are made here.
RtcRegs round_trip(RtcRegs start, int64_t saved_at, int64_t loaded_at) {
    Context ctx = state_fixture::make_context(make_rom(0x10, 0x02, "TITLE"), "clock");
    ctx->rtc.s = start.s;
    ctx->rtc.m = start.m;
    ctx->rtc.h = start.h;
    ctx->rtc.dl = start.dl;
    ctx->rtc.dh = start.dh;
    // The cycles within the current second must pass through unchanged, because only whole seconds
    // are added.
    ctx->rtc.last_time = 1234;
    // 0x77 is 119, which a running seconds counter does not reach, so it shows whether the latch
    // was renewed.
    ctx->rtc.latched_s = 0x77;
    ctx->rtc.latched_dh = 0x77;
    uint8_t block[GB_RTC_BLOCK_SIZE];
    gb_rtc_block_build(ctx.get(), saved_at, block);
    Context other = state_fixture::make_context(make_rom(0x10, 0x02, "TITLE"), "clock");
    EXPECT_TRUE(gb_rtc_block_apply(other.get(), block, loaded_at));
    EXPECT_EQ(other->rtc.last_time, 1234u);
    const gb_rtc_t &r = other->rtc;
    // Time is added only if the clock is not halted, the block has a nonzero save time, and that
    // time lies before the load time.
    const bool advanced = !(start.dh & 0x40) && saved_at != 0 && saved_at < loaded_at;
    // An advance latches the new time; otherwise the latched registers come from the block.
    EXPECT_EQ(r.latched_s, advanced ? r.s : 0x77);
    EXPECT_EQ(r.latched_dh, advanced ? r.dh : 0x77);
    EXPECT_EQ(r.active, (r.dh & 0x40) ? 0 : 1);
    return {r.s, r.m, r.h, r.dl, r.dh};
}

TEST_F(BatteryTest, ClockAdvancesByElapsedWallTime) {
    const int64_t T = 1700000000;
    struct Case {
        const char *name;
        RtcRegs start;
        int64_t saved_at, loaded_at;
        RtcRegs want;
    };
    // The elapsed times reach one carry each: 90061 is 86400 + 3600 + 60 + 1, so every unit moves
    // by one. From day 511 at 23:59:59, one second gives day 512, which leaves day 0 with the
    // carry bit, 0x80. From day 255 at 23:00, 3600 seconds give day 256, stored as dl 0 and dh 1.
    const Case cases[] = {
        {"day 511 rolls over with carry", {59, 59, 23, 0xFF, 0x01}, T, T + 1, {0, 0, 0, 0x00, 0x80}},
        {"halted clock does not move", {59, 59, 23, 0xFF, 0x41}, T, T + 1, {59, 59, 23, 0xFF, 0x41}},
        {"one day, hour, minute, second", {0, 0, 0, 0x00, 0x00}, T, T + 90061, {1, 1, 1, 0x01, 0x00}},
        {"day 255 carries into DH bit 0", {0, 0, 23, 0xFF, 0x00}, T, T + 3600, {0, 0, 0, 0x00, 0x01}},
        {"carry bit stays set", {0, 0, 0, 0x05, 0x80}, T, T + 86400, {0, 0, 0, 0x06, 0x80}},
        {"stored time 0: no advance", {10, 0, 0, 0, 0}, 0, T, {10, 0, 0, 0, 0}},
        {"saved in the future: no advance", {10, 0, 0, 0, 0}, T + 100, T, {10, 0, 0, 0, 0}},
        {"DH keeps only bits 0, 6 and 7", {0, 0, 0, 0x00, 0x3E}, T, T + 1, {1, 0, 0, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        // Names the row in failures raised inside the round trip as well.
        SCOPED_TRACE(c.name);
        const RtcRegs got = round_trip(c.start, c.saved_at, c.loaded_at);
        EXPECT_EQ(got.s, c.want.s);
        EXPECT_EQ(got.m, c.want.m);
        EXPECT_EQ(got.h, c.want.h);
        EXPECT_EQ(got.dl, c.want.dl);
        EXPECT_EQ(got.dh, c.want.dh);
    }
}

TEST_F(BatteryTest, ClockBlockLayoutAndRefusals) {
    Context ctx = attach(0x10, 0x02);
    // The registers all differ, so two swapped bytes in the block would show. The cycle count
    // 4194311 is 0x400007, which puts 0x07 at byte 16 and 0x40 at byte 18.
    ctx->rtc = gb_rtc_t{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 4194304u + 7, 1};
    uint8_t block[GB_RTC_BLOCK_SIZE];
    gb_rtc_block_build(ctx.get(), -3, block);
    EXPECT_EQ(std::memcmp(block, "CTRG\x01\x00\x00\x00", 8), 0);
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(block[i], 0) << "a negative clock is stored as 0";
    EXPECT_EQ(block[16], 7); // last_time 4194304 + 7, little-endian
    EXPECT_EQ(block[18], 0x40);
    const uint8_t regs[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(std::memcmp(block + 24, regs, 11), 0);
    // The eleven registers start at byte 24, so they end at 34 and the rest is padding.
    for (size_t i = 35; i < GB_RTC_BLOCK_SIZE; ++i)
        EXPECT_EQ(block[i], 0);
    Context other = attach(0x10, 0x02);
    ASSERT_TRUE(gb_rtc_block_apply(other.get(), block, 0));
    EXPECT_EQ(other->rtc.last_time, 7u) << "the stored cycle count is taken modulo one second";

    uint8_t bad[GB_RTC_BLOCK_SIZE];
    std::memcpy(bad, block, sizeof bad);
    bad[0] = 'X';
    // A marker value: a refused block must not overwrite it.
    other->rtc.s = 42;
    EXPECT_FALSE(gb_rtc_block_apply(other.get(), bad, 0));
    // Copied afresh so that the second refusal comes from byte 4 alone, with the tag intact again.
    std::memcpy(bad, block, sizeof bad);
    bad[4] = 2;
    EXPECT_FALSE(gb_rtc_block_apply(other.get(), bad, 0));
    EXPECT_EQ(other->rtc.s, 42);
}

TEST_F(BatteryTest, EpochOverride) {
    // Leading digits are taken and trailing text is ignored, and 0 is a valid override. A negative
    // or non-numeric value falls back to the system clock.
    const struct {
        const char *value;
        int64_t want; // -1: the system clock
    } cases[] = {{"1700000000abc", 1700000000}, {"42", 42}, {"0", 0}, {"-5", -1}, {"abc", -1}, {"", -1}};
    for (const auto &c : cases) {
        setenv("KOVN_RTC_EPOCH", c.value, 1);
        gb_rtc_reset_epoch_for_tests();
        const int64_t got = gb_rtc_wall_clock();
        // The system clock cannot be predicted, so it is only required to be later than a moment
        // in 2020.
        if (c.want >= 0)
            EXPECT_EQ(got, c.want) << c.value;
        else
            EXPECT_GT(got, 1600000000) << c.value;
    }
    // Read once per process: a later change is not seen.
    setenv("KOVN_RTC_EPOCH", "7", 1);
    // Drops the kept reading, so 7 is seen here, while the 8 set below without a reset is not.
    gb_rtc_reset_epoch_for_tests();
    EXPECT_EQ(gb_rtc_wall_clock(), 7);
    setenv("KOVN_RTC_EPOCH", "8", 1);
    EXPECT_EQ(gb_rtc_wall_clock(), 7);
}

TEST_F(BatteryTest, TimerCartridgeWithoutRamKeepsItsClock) {
    // With the clock pinned, save and load happen at the same second, no time is added, and the
    // registers must come back exactly.
    setenv("KOVN_RTC_EPOCH", "1700000000", 1);
    gb_rtc_reset_epoch_for_tests();
    const gb_host_callbacks_t h = full_host();
    {
        Context ctx = attach(0x0F, 0x00);
        ASSERT_EQ(ctx->eram_size, 0u);
        gb_set_host_callbacks(ctx.get(), &h);
        ctx->rtc.h = 5;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(gb_save_battery(ctx.get()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[KOVN] Saved RTC data for 'game'\n");
        // Changed after the explicit save, so finding 9 later proves that the save at destruction
        // wrote the file.
        ctx->rtc.dl = 9;
        // Started inside the scope and read after it, to catch the line printed by the destructor.
        testing::internal::CaptureStdout();
    } // destroying the machine saves the clock once more
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[KOVN] Saved RTC data for 'game'\n");
    ASSERT_EQ(g_host.files.count("game.rtc"), 1u);

    // Attaching the cartridge while the host is installed loads the clock.
    const std::vector<uint8_t> rom = make_rom(0x0F, 0x00, "TITLE");
    Context ctx(gb_create(nullptr));
    gb_set_save_name(ctx.get(), "game");
    // Name and callbacks are in place before the ROM, so the load has to happen inside
    // gb_load_rom.
    gb_set_host_callbacks(ctx.get(), &h);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(gb_load_rom(ctx.get(), rom.data(), rom.size()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[KOVN] Loaded RTC data for 'game'\n");
    EXPECT_EQ(ctx->rtc.h, 5);
    EXPECT_EQ(ctx->rtc.dl, 9);
    ctx->host = gb_host_callbacks_t{};
}

TEST_F(BatteryTest, ClockLoadFallsBackToTitleAndIgnoresBadBlocks) {
    Context src = attach(0x10, 0x02);
    src->rtc.m = 17;
    src->rtc.dh = 0x40; // halted, so no time is added
    uint8_t block[GB_RTC_BLOCK_SIZE];
    gb_rtc_block_build(src.get(), 1000, block);
    // Stored under the title only, so the lookup by save name misses first.
    g_host.files["TITLE.rtc"].assign(block, block + sizeof block);

    Context ctx = attach(0x10, 0x02);
    gb_host_callbacks_t h = full_host();
    h.load_battery = nullptr;
    gb_set_host_callbacks(ctx.get(), &h);
    testing::internal::CaptureStdout();
    gb_load_rtc(ctx.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[KOVN] Loaded RTC data for 'TITLE' via legacy title fallback\n");
    EXPECT_EQ(ctx->rtc.m, 17);
    EXPECT_EQ(ctx->rtc.active, 0);

    // The size is right, so the host load succeeds and the refusal comes from the block check. The
    // good block under the title is still stored; falling back to it would set m to 17 again
    // instead of leaving 3.
    g_host.files["game.rtc"] = std::vector<uint8_t>(GB_RTC_BLOCK_SIZE, 0);
    ctx->rtc.m = 3;
    testing::internal::CaptureStdout();
    gb_load_rtc(ctx.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a block without the tag is ignored silently";
    EXPECT_EQ(ctx->rtc.m, 3);
    ctx->host = gb_host_callbacks_t{};
}

} // namespace
