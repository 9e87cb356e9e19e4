// The per-game files: path forming in the state folder, the slot key and slot numbers, the battery and
// clock callbacks with their refusal of short files and their whole-or-nothing writes, the slot status
// line, and a state load that resets the presenter's counters and empties the sound ring.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio_out.h"
#include "frame_loop.h"
#include "gb.h"
#include "host_platform.h"
#include "host_test_env.h"
#include "prefs.h"
#include "save_files.h"

namespace {

namespace fs = std::filesystem;

std::string in_state(const std::string &name) {
    return (host_test::state_dir() / name).lexically_normal().string();
}

TEST(SaveFiles, PathsInTheStateFolder) {
    const struct {
        const char *key;
        const char *suffix;
        std::string expected;
    } cases[] = {
        {"Velkora", ".sav", in_state("Velkora.sav")}, {"Velkora", "", in_state("Velkora.sav")},
        {"Velkora", ".rtc", in_state("Velkora.rtc")}, {"saves/../x", ".sav", in_state("x.sav")},
        {"dir/name", ".sav", in_state("name.sav")},   {"a/", ".sav", in_state("a/.sav")},
        {"", ".state1", in_state("game.state1")},     {nullptr, nullptr, in_state("game.sav")},
    };
    for (const auto &c : cases) {
        char out[kSavePathSize];
        save_file_path(out, c.key, c.suffix);
        EXPECT_EQ(std::string(out), c.expected) << (c.key ? c.key : "(null)");
    }
    EXPECT_EQ(normalize_path("a/./b//c/../d"), "a/b/d");
    EXPECT_EQ(normalize_path(nullptr), "");
    char longest[kSavePathSize];
    save_file_path(longest, std::string(600, 'k').c_str(), ".sav");
    EXPECT_EQ(std::strlen(longest), kSavePathSize - 1) << "cut at 511 characters";
}

TEST(SaveFiles, SlotKeysAndNumbers) {
    gb_context_t *ctx = gb_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    gb_set_save_name(ctx, "Velkora");
    const struct {
        int slot;
        const char *suffix;
    } slots[] = {{0, ".state1"}, {9, ".state10"}, {12, ".state10"}, {-3, ".state1"}, {4, ".state5"}};
    for (const auto &s : slots) {
        char out[kSavePathSize];
        state_slot_path(out, ctx, s.slot);
        EXPECT_EQ(std::string(out), in_state(std::string("Velkora") + s.suffix)) << s.slot;
    }
    char small[8];
    EXPECT_FALSE(state_slot_path_checked(ctx, 0, small, sizeof small));
    EXPECT_EQ(small[0], '\0');
    char big[kSavePathSize];
    EXPECT_TRUE(state_slot_path_checked(ctx, 1, big, sizeof big));
    EXPECT_FALSE(state_slot_path_checked(nullptr, 1, big, sizeof big));

    // Without a save name the key comes from the cartridge title.
    gb_set_save_name(ctx, "");
    uint8_t image[0x150] = {};
    const struct {
        const char *title;
        size_t length;
        const char *key;
    } titles[] = {{"ABCD", 4, "ABCD"}, {"AB\x80XY", 5, "AB"}, {"", 0, "game"}};
    for (const auto &t : titles) {
        std::memset(image + 0x134, 0, 16);
        std::memcpy(image + 0x134, t.title, t.length);
        gb_load_rom(ctx, image, sizeof image);
        char key[64];
        state_slot_key(ctx, key);
        EXPECT_STREQ(key, t.key);
    }
    gb_destroy(ctx);
}

TEST(SaveFiles, BatteryAndClockCallbacks) {
    const uint8_t ram[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t back[8] = {};
    EXPECT_FALSE(host_load_battery(nullptr, "CallbackGame", back, sizeof back)) << "no file yet";
    ASSERT_TRUE(host_save_battery(nullptr, "CallbackGame", ram, sizeof ram));
    EXPECT_EQ(host_test::read_bytes(in_state("CallbackGame.sav")).size(), 8u);
    ASSERT_TRUE(host_load_battery(nullptr, "CallbackGame", back, sizeof back));
    EXPECT_EQ(std::memcmp(back, ram, sizeof ram), 0);

    uint8_t bigger[16] = {};
    EXPECT_FALSE(host_load_battery(nullptr, "CallbackGame", bigger, sizeof bigger))
        << "a short file is refused";
    EXPECT_EQ(bigger[7], 8) << "though its bytes were copied";

    uint8_t block[40];
    std::memset(block, 0xAB, sizeof block);
    ASSERT_TRUE(host_save_rtc(nullptr, "CallbackGame", block, sizeof block));
    uint8_t clock[40] = {};
    ASSERT_TRUE(host_load_rtc(nullptr, "CallbackGame", clock, sizeof clock));
    EXPECT_EQ(std::memcmp(clock, block, sizeof block), 0);
    EXPECT_TRUE(fs::exists(in_state("CallbackGame.rtc")));
}

TEST(SaveFiles, SlotStatusLines) {
    EXPECT_FALSE(save_state_to_slot(nullptr, 2));
    EXPECT_EQ(state_status_text, "Save slot 3 failed: No active game context");
    EXPECT_FALSE(load_state_from_slot(nullptr, 0));
    EXPECT_EQ(state_status_text, "Load slot 1 failed: No active game context");
    EXPECT_FALSE(save_state_to_path(nullptr, "x"));
}

TEST(SaveFiles, SlotRoundTripResetsThePresenter) {
    gb_context_t *ctx = host_test::boot_standin();
    gb_set_save_name(ctx, "SlotGame");
    no_window = true;
    presenter_reset();
    frame_loop_config = {0, 0, 0, false};
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(frame_loop_iteration(ctx));
    ASSERT_TRUE(save_state_to_slot(ctx, 3));
    EXPECT_EQ(state_status_text, "Save slot 4 succeeded: " + in_state("SlotGame.state4"));
    const uint64_t frames_at_save = ctx->frames;
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(frame_loop_iteration(ctx));
    EXPECT_EQ(frame_number, 50u);
    ASSERT_TRUE(load_state_from_slot(ctx, 3));
    EXPECT_EQ(state_status_text, "Load slot 4 succeeded: " + in_state("SlotGame.state4"));
    EXPECT_EQ(ctx->frames, frames_at_save);
    EXPECT_EQ(frame_number, static_cast<uint32_t>(ctx->frames + (ctx->frame_done ? 1 : 0)));
    EXPECT_EQ(present_count, ctx->frames);
    bool valid = true;
    last_guest_frame(&valid);
    EXPECT_FALSE(valid) << "the last frame is forgotten after a load";
    EXPECT_FALSE(load_state_from_slot(ctx, 8));
    EXPECT_EQ(state_status_text, "Load slot 9 failed: " + in_state("SlotGame.state9"));
    no_window = false;
    gb_destroy(ctx);
}

} // namespace

namespace {

// Runs `writes` with a file-size limit of 4 bytes standing in for a full disk: a write past it fails
// part-way (the signal it raises ignored).
void with_full_disk(const std::function<void()> &writes) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    tight.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    writes();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
}

// A write that fails part-way (the file-size limit stands in for a full disk) leaves the previous save
// whole and no temporary file behind.
TEST(SaveFiles, FailedBatteryWriteKeepsThePreviousSave) {
    const uint8_t old_ram[8] = {'o', 'l', 'd', '-', 's', 'a', 'v', 'e'};
    const uint8_t new_ram[8] = {'n', 'e', 'w', '-', 's', 'a', 'v', 'e'};
    ASSERT_TRUE(host_save_battery(nullptr, "FullDisk", old_ram, sizeof old_ram));
    ASSERT_TRUE(host_save_rtc(nullptr, "FullDisk", old_ram, sizeof old_ram));

    bool battery = true, clock = true;
    with_full_disk([&] {
        battery = host_save_battery(nullptr, "FullDisk", new_ram, sizeof new_ram);
        clock = host_save_rtc(nullptr, "FullDisk", new_ram, sizeof new_ram);
    });

    EXPECT_FALSE(battery) << "a short write is a failure";
    EXPECT_FALSE(clock);
    for (const char *name : {"FullDisk.sav", "FullDisk.rtc"}) {
        const std::vector<uint8_t> bytes = host_test::read_bytes(in_state(name));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old-save") << name;
        EXPECT_FALSE(fs::exists(in_state(name) + ".tmp")) << name;
    }
    ASSERT_TRUE(host_save_battery(nullptr, "FullDisk", new_ram, sizeof new_ram));
    const std::vector<uint8_t> bytes = host_test::read_bytes(in_state("FullDisk.sav"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new-save");
}

// The frame loop's saves during play are written on a worker thread: each holds cartridge RAM as it was
// when handed off, a save made at once after one lands after it, one that comes before the spacing
// since the program started or the last write ended waits and is replaced by a newer one, and each
// written is reported, its failure included.
TEST(SaveFiles, HandedOffBatteryWritesHoldTheirMomentAndLandInOrder) {
    std::vector<uint8_t> rom(0x8000, 0x00);
    rom[0x147] = 0x03; // MBC1 with RAM and battery
    rom[0x149] = 0x02; // 8 KiB
    gb_context_t *ctx = gb_create(nullptr);
    ASSERT_TRUE(gb_load_rom(ctx, rom.data(), rom.size()));
    ASSERT_EQ(ctx->eram_size, 8192u);
    gb_set_save_name(ctx, "HandedOff");
    ctx->host.save_battery = host_save_battery;
    ctx->host.save_rtc = host_save_rtc;
    const std::string sav = in_state("HandedOff.sav");
    fs::remove(sav);
    const auto ram_is = [&](uint8_t v) {
        const std::vector<uint8_t> bytes = host_test::read_bytes(sav);
        return bytes.size() == 8192 &&
               std::all_of(bytes.begin(), bytes.end(), [v](uint8_t b) { return b == v; });
    };
    testing::internal::CaptureStdout();
    host_battery_write_spacing(3600);
    std::memset(ctx->eram, 'A', 8192);
    host_save_battery_later(ctx);
    std::memset(ctx->eram, 'B', 8192); // after the hand-off: not in that write
    // Time enough for a write that did not wait; one that waits never comes before the wait below.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(sav)) << "the first write waits out the spacing since the start";
    host_battery_writes_wait();
    EXPECT_TRUE(ram_is('A')) << "the RAM as it was when handed off";

    host_save_battery_later(ctx);
    std::memset(ctx->eram, 'C', 8192);
    EXPECT_TRUE(gb_save_battery(ctx));
    host_battery_writes_wait();
    EXPECT_TRUE(ram_is('C')) << "the save made at once lands after the one handed off before it";

    // Several handed off within the spacing after a write: they wait, the newest replacing the one
    // before, and the wait writes the last one alone.
    host_battery_write_spacing(3600);
    for (const uint8_t v : {'E', 'F', 'G'}) {
        std::memset(ctx->eram, v, 8192);
        host_save_battery_later(ctx);
    }
    EXPECT_TRUE(ram_is('C')) << "nothing written before the spacing ran out";
    host_battery_writes_wait();
    EXPECT_TRUE(ram_is('G')) << "the last of the saves handed off together";
    host_battery_write_spacing(1);

    with_full_disk([&] {
        std::memset(ctx->eram, 'D', 8192);
        host_save_battery_later(ctx);
        host_battery_writes_wait();
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ram_is('G')) << "a failed write leaves the save before it";
    EXPECT_EQ(out, "[KOVN] Saved battery RAM for 'HandedOff'\n[KOVN] Saved battery RAM for 'HandedOff'\n"
                   "[KOVN] Saved battery RAM for 'HandedOff'\n[KOVN] Saved battery RAM for 'HandedOff'\n"
                   "[KOVN] Failed to save battery RAM for 'HandedOff'\n");
    ctx->host = gb_host_callbacks_t{};
    gb_destroy(ctx);
}

TEST(SaveFiles, StateLoadEmptiesTheSoundRing) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    const host_prefs_t saved = host_prefs;
    host_prefs.audio_enabled = true;
    no_window = false;
    app_in_background = false;
    speed_percent = 100;
    max_speed_on = fast_forward_held = false;
    audio_list_devices();
    audio_reopen(false);
    ASSERT_NE(audio_out_status().device, 0u) << SDL_GetError();

    gb_context_t *ctx = host_test::boot_standin();
    no_window = true; // attach wires the host without a window's sizing
    host_attach_game(ctx);
    no_window = false;
    const std::string path = in_state("ring.state");
    ASSERT_TRUE(save_state_to_path(ctx, path.c_str()));
    // About a quarter of a second of sound: more than the device can take while the load runs.
    for (int i = 0; i < 12000; ++i)
        audio_push_sample(ctx, 1000, -1000);
    ASSERT_GT(audio_out_status().fill, 6000u);
    ASSERT_TRUE(load_state_from_path(ctx, path.c_str()));
    EXPECT_EQ(audio_out_status().fill, 0u) << "the old timeline's sound is gone";
    EXPECT_FALSE(audio_out_status().playing);

    host_shutdown();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    unsetenv("SDL_AUDIODRIVER");
    host_prefs = saved;
    gb_destroy(ctx);
}

} // namespace
