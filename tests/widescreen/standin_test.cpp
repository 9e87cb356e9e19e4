// The stand-in game played with the compositor on at a width of 400, as the host runs it: the title
// screen stays narrow, the level goes wide and the composed picture continues the world beyond the
// game's 160 columns, the pause holds the picture, a save state restores the compositor exactly,
// extended spawns bring enemies out to the wide edge, and the translated and interpreted runs agree.
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "game.h"
#include "game_seam.h"
#include "standin_play.h"
#include "velkora_bodies.h"
#include "ws_fixture.h"

namespace {

std::vector<uint8_t> read_image(const char *path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void interpret_only(gb_context_t *ctx, uint16_t pc) {
    gb_interpret(ctx, pc);
}

// The ranges of the section that a load takes from the state (the rest are counters and logs that keep
// their live values).
constexpr size_t kLoadedRanges[][2] = {{0, 92},        {176, 204},     {212, 216},
                                       {252, 256},     {19208, 49424}, {49468, 49484},
                                       {49508, 50108}, {53212, 77832}, {77832, 119832}};

const game_body_t &mono_body() {
    return velkora_body;
}

struct Play {
    ws_fixture::Context ctx;
    std::vector<uint8_t> image;
    int frame = 0;
    int max_enemy_lead = -1000; // largest enemy x - camera x seen
    bool wide_at_title = false;
    uint32_t narrow_frames_at_title = 0;

    Play(bool translated, int spawns, const game_body_t &body = mono_body(),
         const char *image_path = VELKORA_MONO_IMAGE_PATH) {
        image = read_image(image_path);
        ctx.reset(gb_create(body.get_config()));
        gb_load_rom(ctx.get(), image.data(), image.size());
        ctx->mbc_type = image[0x147];
        gb_reset(ctx.get(), true);
        gb_set_dispatch_hook(translated ? body.dispatch : interpret_only, nullptr);
        ws_fixture::install(ctx.get(), 1, 400, spawns);
        // The host composes at the mod's width and keeps the compositor told.
        game_wide_view_width = 400;
    }
    ~Play() {
        standin_play::release();
        game_wide_view_width = 160;
    }

    // The scripted play up to frame end.
    void run_to(int end) {
        for (; frame < end; ++frame) {
            standin_play::run_frame(ctx.get(), frame);
            const ws_state_t &s = ws_state();
            if (s.mode == 0) {
                wide_at_title |= s.wide == 1;
                narrow_frames_at_title = s.narrowed;
            }
            const int camera = ctx->hram[0x4A] | ctx->hram[0x4B] << 8;
            for (int e = 0; e < 4; ++e) {
                const uint8_t *enemy = ctx->eram + 0x300 + 16 * e;
                if (enemy[0] && (enemy[1] | enemy[2] << 8) - camera > max_enemy_lead)
                    max_enemy_lead = (enemy[1] | enemy[2] << 8) - camera;
            }
        }
    }

    std::vector<uint8_t> section() {
        std::vector<uint8_t> out(kWsSectionSize);
        EXPECT_TRUE(ws_state_ext_save(ctx.get(), out.data(), out.size()));
        return out;
    }
};

void expect_loaded_ranges_equal(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    for (const auto &r : kLoadedRanges) {
        size_t first = r[0];
        while (first < r[1] && a[first] == b[first])
            ++first;
        EXPECT_EQ(first, r[1]) << "first difference at section offset " << first;
    }
}

TEST(StandinWide, LevelGoesWideAndTheWorldContinuesBeyondTheScreen) {
    Play play(true, 1);
    play.run_to(300);
    const ws_state_t &s = ws_state();
    EXPECT_FALSE(play.wide_at_title) << "the title screen stays narrow";
    EXPECT_GT(play.narrow_frames_at_title, 50u);
    EXPECT_EQ(s.mode, 4);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.wide, 1);
    EXPECT_EQ(s.view_width, 400);
    EXPECT_GT(s.captures, 0u) << "the game's objects were captured";
    EXPECT_GT(s.widened, 0u);

    std::vector<uint32_t> out(400 * 144, 0);
    const uint32_t *frame = gb_get_framebuffer(play.ctx.get());
    ASSERT_EQ(game_compose_wide(play.ctx.get(), out.data(), 400, frame, 160), 1);
    const int d = s.left - s.view_left;
    EXPECT_EQ(d, 120);
    for (int l = 0; l < 136; ++l)
        for (int i = 0; i < 160; i += 37)
            ASSERT_EQ(out[l * 400 + d + i], frame[l * 160 + i]) << l << ":" << i;
    // The dirt rows continue into both margins with the tile's own phase.
    const int line = 130;
    for (int i = 0; i < 400; ++i) {
        if (i >= d && i < d + 160)
            continue;
        const int phase = ((s.view_left + i - s.left) % 8 + 8) % 8;
        ASSERT_EQ(out[line * 400 + i], frame[line * 160 + 8 + phase]) << "column " << i;
    }
    // The sky above the level is the frame's sky, not black.
    EXPECT_EQ(out[0], frame[0]);
    EXPECT_EQ(out[399], frame[0]);
    // The status window spans the picture: its right end is the frame's right end.
    EXPECT_EQ(out[140 * 400 + 399], frame[140 * 160 + 159]);
    EXPECT_EQ(out[140 * 400 + 0], frame[140 * 160 + 0]);
}

TEST(StandinWide, PauseHoldsThePicture) {
    Play play(true, 1);
    play.run_to(465);
    const ws_state_t &s = ws_state();
    EXPECT_EQ(s.mode, 8);
    EXPECT_EQ(s.holding, 1);
    EXPECT_EQ(s.wide, 1);
    EXPECT_GE(s.held, 10u);
    EXPECT_EQ(s.held_runs, 1u);
    play.run_to(520);
    EXPECT_EQ(s.holding, 0);
    EXPECT_EQ(s.valid, 1);
}

TEST(StandinWide, SaveStateMidLevelRestoresTheCompositorExactly) {
    Play play(true, 1);
    play.run_to(300);
    uint8_t *image = nullptr;
    size_t length = 0;
    ASSERT_TRUE(gb_save_state_buffer(play.ctx.get(), &image, &length));
    const std::vector<uint8_t> at_save = play.section();
    play.run_to(330);
    const std::vector<uint8_t> played_on = play.section();
    play.run_to(360);
    EXPECT_NE(ws_state().camera_x, static_cast<int32_t>(at_save[24] | at_save[25] << 8));
    ASSERT_TRUE(gb_deserialize_state(play.ctx.get(), image, length));
    expect_loaded_ranges_equal(play.section(), at_save);
    EXPECT_EQ(ws_capture_valid(), 1);
    // Playing on from the restored state gives what playing on from the save gave.
    play.frame = 300;
    play.run_to(330);
    expect_loaded_ranges_equal(play.section(), played_on);
    std::free(image);
}

TEST(StandinWide, ExtendedSpawnsReachTheWideEdge) {
    Play extended(true, 1);
    extended.run_to(440);
    const int lead_extended = extended.max_enemy_lead;
    const ws_state_t &s = ws_state();
    EXPECT_GT(s.spawn_reads_high[0], 0u);
    bool beyond = false;
    for (int i = 0; i < s.sprites; ++i)
        beyond |= s.objects[i].x >= s.left + 160;
    EXPECT_TRUE(beyond) << "an object right of the game's screen was captured for the wide picture";
    Play original(true, 0);
    original.run_to(440);
    EXPECT_LE(original.max_enemy_lead, 112) << "the game's own spawn edge is camera x + 112";
    EXPECT_GT(lead_extended, 150) << "extended spawns start at the wide view's edge";
}

// The picture unit calls the frame hook when it is caught up past line 0, which happens at slightly
// different instructions in translated and interpreted code (up to one catch-up interval apart), so the
// guest memory the hook samples (a camera word the game is half-way through writing, say) can differ on a
// few frames. Both runs must still reach the same verdicts on nearly every frame and act at every site.
std::vector<std::array<int32_t, 4>> *g_verdicts = nullptr;
void recording_hook(gb_context_t *ctx, uint8_t ly, uint32_t remaining) {
    ws_frame_hook(ctx, ly, remaining);
    const ws_state_t &s = ws_state();
    g_verdicts->push_back({s.valid, s.wide, s.holding, s.mode});
}

struct SiteCounts {
    uint32_t emitted, captures, widened, dropped, edge_reads, fireball_tests;
};

SiteCounts run_recorded(bool translated, std::vector<std::array<int32_t, 4>> &verdicts) {
    Play play(translated, 1);
    g_verdicts = &verdicts;
    game_frame_start_hook = recording_hook;
    play.run_to(520);
    game_frame_start_hook = ws_frame_hook;
    const ws_state_t &s = ws_state();
    EXPECT_EQ(s.wide, 1) << (translated ? "translated" : "interpreted");
    return {s.emitted,
            s.captures,
            s.widened,
            s.dropped,
            s.spawn_reads_high[0] + s.spawn_reads_high[1],
            s.fb_kept + s.fb_killed + s.fb_vanilla + s.fb_failclosed};
}

TEST(StandinWide, TranslatedAndInterpretedRunsAgree) {
    gb_interp_log_enabled = false;
    std::vector<std::array<int32_t, 4>> translated, interpreted;
    const SiteCounts t = run_recorded(true, translated);
    const SiteCounts i = run_recorded(false, interpreted);
    ASSERT_EQ(translated.size(), interpreted.size());
    size_t same = 0;
    for (size_t f = 0; f < translated.size(); ++f)
        same += translated[f] == interpreted[f];
    EXPECT_GE(same * 100, translated.size() * 98) << same << " of " << translated.size() << " frames agree";
    for (const SiteCounts &c : {t, i}) {
        EXPECT_GT(c.emitted, 0u);
        EXPECT_GT(c.captures, c.emitted) << "metasprites captured besides the emitted objects";
        EXPECT_GT(c.widened, 0u);
        EXPECT_GT(c.dropped, 0u);
        EXPECT_GT(c.edge_reads, 0u);
        EXPECT_GT(c.fireball_tests, 0u);
    }
}

// The colour edition, with its own build active (a build is chosen once per process, so in a child
// process): its metasprites in banks 0x23, 0x28 and 0x3A are captured too, and the wide picture is drawn
// in colour.
uint32_t g_captures_outside_bank3 = 0;
void counting_observer(gb_context_t *ctx, uint16_t addr) {
    const uint32_t before = ws_state().captures;
    ws_on_bus_read(ctx, addr);
    if (ctx->rom_bank != 3)
        g_captures_outside_bank3 += ws_state().captures - before;
}

bool colour_edition_goes_wide() {
    std::string folder = VELKORA_DX_PATCH_PATH;
    folder.resize(folder.rfind('/'));
    setenv("GBZEPHRA_ASSET_DIR", folder.c_str(), 1);
    ws_fixture::install(nullptr, 1, 400, 1, 1);
    gb_set_game_hooks(game_runtime_hooks());
    if (gb_select_body(&velkora_body) != &velkora_dx_body) {
        std::fprintf(stderr, "the colour edition was not selected\n");
        return false;
    }
    Play play(true, 1, velkora_dx_body, VELKORA_DX_IMAGE_PATH);
    game_read_observer = counting_observer;
    play.run_to(300);
    const ws_state_t &s = ws_state();
    std::vector<uint32_t> out(400 * 144, 0);
    const int composed =
        ws_compose_wide_frame(play.ctx.get(), out.data(), 400, gb_get_framebuffer(play.ctx.get()), 160);
    std::fprintf(stderr, "cgb=%d valid=%d wide=%d composed=%d palettes=%x outside bank 3=%u\n", s.cgb,
                 s.valid, s.wide, composed, s.sprite_pal_mask, g_captures_outside_bank3);
    return s.cgb == 1 && s.attr_table == 1 && s.valid == 1 && s.wide == 1 && composed == 1 &&
           s.attr_score[1] > 0 && s.attr_score[0] == s.attr_score[1] && g_captures_outside_bank3 > 0;
}

TEST(StandinWideDeathTest, ColourEditionGoesWide) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(colour_edition_goes_wide() ? 0 : 1), ::testing::ExitedWithCode(0),
                "cgb=1 valid=1 wide=1 composed=1");
}

} // namespace
