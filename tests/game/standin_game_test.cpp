// The stand-in cartridges as the game module sees them: 600 frames of play with scripted input on each
// build, then the facts the game's hooks rely on: the mode byte, the status window, the camera and scroll,
// a background that the level map and block table predict cell for cell, spawns taken from the spawn
// table, fireballs in their slots, the pause, and the battery-saved high score; the picture is the same
// on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "game_seam.h"
#include "game_test_env.h"
#include "harness.h"
#include "scoped_env.h"
#include "standin_play.h"
#include "velkora_bodies.h"

namespace {

struct GameRun {
    gb_context_t *ctx = nullptr;
    uint64_t picture_hash = 0; // after the last frame
    uint64_t paused_hash = 0;  // at frame 460, while the game is paused
    uint8_t mode_while_paused = 0;
    ~GameRun() { gb_destroy(ctx); }
};

uint8_t peek(gb_context_t *ctx, uint16_t addr) {
    return static_cast<uint8_t>(gb_read8(ctx, addr));
}
int word_le(gb_context_t *ctx, uint16_t addr) {
    return peek(ctx, addr) | peek(ctx, addr + 1) << 8;
}
int word_be(gb_context_t *ctx, uint16_t addr) {
    return peek(ctx, addr) << 8 | peek(ctx, addr + 1);
}

// FNV-1a over the 160 x 144 pixels of the frame buffer.
uint64_t frame_hash(gb_context_t *ctx) {
    const uint32_t *fb = gb_get_framebuffer(ctx);
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < 160 * 144; ++i)
        h = (h ^ fb[i]) * 1099511628211ull;
    return h;
}

// The scripted play for 600 frames. With a boot ROM the run starts in it, as the program's runs do, and hands
// off to the game.
void play(GameRun &run, const game_body_t &body, const char *image_path, const char *boot_rom = nullptr) {
    static std::vector<uint8_t> image;
    image = game_test::read_file(image_path);
    run.ctx = gb_create(body.get_config());
    gb_load_rom(run.ctx, image.data(), image.size());
    run.ctx->mbc_type = image[0x147];
    gb_reset(run.ctx, true);
    if (boot_rom) {
        const std::vector<uint8_t> boot = game_test::read_file(boot_rom);
        ASSERT_TRUE(gb_load_boot_rom(run.ctx, boot.data(), boot.size()));
        gb_reset(run.ctx, false);
    }
    gb_set_dispatch_hook(body.dispatch, nullptr);
    for (int frame = 0; frame < 600; ++frame) {
        standin_play::run_frame(run.ctx, frame);
        if (frame == 460) {
            run.mode_while_paused = peek(run.ctx, 0xFF9B);
            run.paused_hash = frame_hash(run.ctx);
        }
    }
    standin_play::release();
    run.picture_hash = frame_hash(run.ctx);
}

// The pictures each build draws under the scripted play, pinned: a change anywhere in the runtime, the
// translator or the stand-in cartridges that alters them fails here. When a change is meant to alter the
// picture, look at it (the program's frame dumps show it) and pin the values this test prints.
struct PinnedPicture {
    uint64_t paused; // frame 460
    uint64_t end;    // frame 600
};
constexpr PinnedPicture kMonochromePicture = {0xa0011b459696e0bf, 0xc792b0c8c73ec131};
constexpr PinnedPicture kColourPicture = {0xfd5de76816a674ea, 0x2bde987f30d40792};

void expect_pinned_picture(const GameRun &run, const PinnedPicture &pinned, const char *what) {
    EXPECT_EQ(run.paused_hash, pinned.paused)
        << what << ": the paused picture changed; if that is meant, pin 0x" << std::hex << run.paused_hash;
    EXPECT_EQ(run.picture_hash, pinned.end)
        << what << ": the last picture changed; if that is meant, pin 0x" << std::hex << run.picture_hash;
}

// The background the level map predicts for the screen, compared cell by cell with the map the
// hardware shows (the 17 rows above the status window, 21 columns).
int cells_matching(gb_context_t *ctx) {
    const int camera_x = word_le(ctx, 0xFFCA), camera_y = word_le(ctx, 0xFFC8);
    const uint8_t scx = peek(ctx, 0xFF43), scy = peek(ctx, 0xFF42);
    const int left = camera_x - 80 + static_cast<int8_t>(scx - (camera_x - 80));
    const int top = camera_y - 72 + static_cast<int8_t>(scy - (camera_y - 72));
    int matching = 0;
    for (int r = 0; r < 17; ++r) {
        for (int c = 0; c < 21; ++c) {
            const int x = left + 8 * c, y = top + 8 * r;
            const int index = (y / 16) * 256 + (x / 16) % 256;
            // Rows 0-15 of the map are cartridge RAM 0xB000-0xBFFF, the rest work RAM.
            const uint8_t block = peek(ctx, static_cast<uint16_t>(0xB000 + index));
            const uint8_t predicted =
                peek(ctx, static_cast<uint16_t>(0xA600 + block * 4 + ((y / 8) % 2) * 2 + (x / 8) % 2));
            const int map_row = ((scy + 8 * r) / 8) % 32, map_col = ((scx + 8 * c) / 8) % 32;
            if (ctx->vram[0x1800 + map_row * 32 + map_col] == predicted)
                ++matching;
        }
    }
    return matching;
}

void expect_game_facts(const GameRun &run, const char *what) {
    gb_context_t *ctx = run.ctx;
    EXPECT_EQ(ctx->total_misses, 0u) << what
                                     << ": every address the game reached has translated code (first miss "
                                     << std::hex << int(ctx->frame_first_miss_bank) << ":"
                                     << ctx->frame_first_miss_addr << ")";
    EXPECT_EQ(peek(ctx, 0xFF9B), 4) << what << ": mode byte while playing";
    EXPECT_EQ(run.mode_while_paused, 8) << what << ": mode byte while paused";
    EXPECT_EQ(peek(ctx, 0xFF40), 0xE3) << what;
    EXPECT_EQ(peek(ctx, 0xFF4A), 0x88) << what;
    EXPECT_EQ(peek(ctx, 0xFF4B), 7) << what;
    const int camera_x = word_le(ctx, 0xFFCA);
    EXPECT_GT(camera_x, 500) << what << ": the player walked right";
    EXPECT_EQ(word_le(ctx, 0xFFC8), 72) << what;
    EXPECT_EQ(word_le(ctx, 0xFF88), camera_x - 80) << what << ": screen left follows the camera";
    EXPECT_EQ(cells_matching(ctx), 17 * 21) << what << ": the level map predicts the whole screen";
    // Spawns: the cursor moved through the table by whole records, and the edges are camera x +- 112.
    const int cursor = word_be(ctx, 0xAF1E);
    EXPECT_GT(cursor, 0xAB00) << what;
    EXPECT_EQ((cursor - 0xAB00) % 6, 0) << what;
    EXPECT_EQ(word_be(ctx, 0xAF12), camera_x + 112) << what;
    EXPECT_EQ(word_be(ctx, 0xAF14), camera_x - 112) << what;
    EXPECT_EQ(word_be(ctx, 0xAF0A), camera_x + 96) << what;
    EXPECT_EQ(word_be(ctx, 0xAF0C), camera_x - 96) << what;
    EXPECT_EQ(peek(ctx, 0xFF91), peek(ctx, 0xAF0B)) << what << ": activity range copied to high RAM";
    // Score and the battery-saved high score.
    const int score = peek(ctx, 0xFF8C) << 8 | peek(ctx, 0xFF8B);
    EXPECT_GT(score, 0) << what << ": fireballs hit enemies";
    EXPECT_EQ(peek(ctx, 0xA000), 'V') << what;
    EXPECT_EQ(peek(ctx, 0xA001), 'K') << what;
    EXPECT_EQ(peek(ctx, 0xA003) << 8 | peek(ctx, 0xA002), score) << what;
    // The OAM-DMA routine in high RAM, shadow OAM at 0xA100.
    const uint8_t routine[10] = {0x3E, 0xA1, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(peek(ctx, static_cast<uint16_t>(0xFFA0 + i)), routine[i]) << what;
    EXPECT_EQ(std::memcmp(ctx->oam, ctx->eram + 0x100, 4), 0) << what << ": OAM holds the shadow copy";
}

} // namespace

TEST(StandinGame, MonochromeBuildPlays) {
    if (!VELKORA_STANDIN_IMAGES)
        GTEST_SKIP() << "checks the stand-in game's own layout; this build uses the user's image";
    GameRun a, b;
    play(a, velkora_body, VELKORA_MONO_IMAGE_PATH, VELKORA_DMG_BOOT_IMAGE);
    EXPECT_FALSE(a.ctx->boot_rom_mapped) << "the boot ROM handed off to the game";
    expect_game_facts(a, "Velkora");
    // Sky in the top-left corner, the ground line at y = 112, both in the DMG shades.
    const uint32_t *fb = gb_get_framebuffer(a.ctx);
    EXPECT_EQ(fb[0], 0xFFE6F6CDu);
    EXPECT_EQ(fb[112 * 160 + 3], 0xFF081010u);
    expect_pinned_picture(a, kMonochromePicture, "Velkora");
    play(b, velkora_body, VELKORA_MONO_IMAGE_PATH, VELKORA_DMG_BOOT_IMAGE);
    EXPECT_EQ(a.picture_hash, b.picture_hash) << "the same input gives the same picture";
}

TEST(StandinGame, ColourEditionPlays) {
    if (!VELKORA_STANDIN_IMAGES)
        GTEST_SKIP() << "checks the stand-in game's own layout; this build uses the user's image";
    GameRun a, b;
    play(a, velkora_dx_body, VELKORA_DX_IMAGE_PATH, VELKORA_CGB_BOOT_IMAGE);
    EXPECT_FALSE(a.ctx->boot_rom_mapped) << "the boot ROM handed off to the game";
    expect_game_facts(a, "Velkora_DX");
    // Colour mode: the background attributes in VRAM bank 1 follow the tile attribute table in work RAM
    // bank 2, and the screen is coloured from the palettes the game loaded.
    gb_context_t *ctx = a.ctx;
    for (int i = 0; i < 32; ++i) {
        const uint8_t tile = ctx->vram[0x1800 + 14 * 32 + i];
        EXPECT_EQ(ctx->vram[0x2000 + 0x1800 + 14 * 32 + i], ctx->wram[2 * 0x1000 + tile]) << "column " << i;
    }
    const uint32_t *fb = gb_get_framebuffer(ctx);
    EXPECT_NE(fb[0], fb[112 * 160 + 3]);
    EXPECT_NE(fb[0], 0xFFE6F6CDu);
    expect_pinned_picture(a, kColourPicture, "Velkora_DX");
    play(b, velkora_dx_body, VELKORA_DX_IMAGE_PATH, VELKORA_CGB_BOOT_IMAGE);
    EXPECT_EQ(a.picture_hash, b.picture_hash);
}

namespace {

// The scripted play of the tests above in the input-script syntax: right from frame 100, A for three
// frames in every 40, Start at frames 450 and 470.
std::string play_script() {
    std::string s = "F100:R:500";
    for (int f = 120; f < 600; f += 40)
        s += ",F" + std::to_string(f) + ":A:3";
    return s + ",F450:S:1,F470:S:1";
}

} // namespace

TEST(StandinGame, TranslatedRunsMatchTheInterpreterStepByStep) {
    // The interpreter's fallback log is written into the working folder: this test's own.
    const test_support::ScopedWorkingDir cwd("standin_lockstep");
    const std::string script = play_script();
    for (const game_body_t *body : {&velkora_body, &velkora_dx_body}) {
        const std::vector<uint8_t> image =
            game_test::read_file(body == &velkora_body ? VELKORA_MONO_IMAGE_PATH : VELKORA_DX_IMAGE_PATH);
        gb_context_t *gen = gb_create(body->get_config());
        gb_context_t *interp = gb_create(body->get_config());
        for (gb_context_t *c : {gen, interp}) {
            gb_load_rom(c, image.data(), image.size());
            c->mbc_type = image[0x147];
            gb_reset(c, true);
        }
        gb_set_dispatch_hook(body->dispatch, nullptr);
        gb_diff_options_t options{};
        options.frames = 600;
        // Registers, timers and devices after every step; memory once at the end (every step would take
        // half an hour).
        options.compare_memory = 0;
        options.fail_on_fallback = 1;
        options.input_script = script.c_str();
        gb_diff_result_t result{};
        EXPECT_TRUE(gb_diff_run(gen, interp, &options, &result))
            << body->name << ": " << result.message << " at step " << result.failing_step;
        EXPECT_EQ(result.frames_completed, 600u) << body->name;
        char message[256] = {};
        EXPECT_TRUE(gb_compare_states(gen, interp, true, message)) << body->name << ": " << message;
        if (VELKORA_STANDIN_IMAGES) {
            EXPECT_GT(word_le(gen, 0xFFCA), 500) << body->name << ": the run got past the title into play";
        }
        gb_destroy(gen);
        gb_destroy(interp);
    }
}

namespace {

uint64_t g_sound_hash;
void hash_sound(gb_context_t *, int16_t left, int16_t right) {
    g_sound_hash = (g_sound_hash ^ (static_cast<uint16_t>(left) << 16 | static_cast<uint16_t>(right))) *
                   1099511628211ull;
}

void hash_sound_run(gb_context_t *ctx, int16_t left, int16_t right, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        hash_sound(ctx, left, right);
}

void interpret_only(gb_context_t *ctx, uint16_t pc) {
    gb_interpret(ctx, pc);
}

} // namespace

// The translated builds and the interpreter charge the whole iterations of the game's VBlank polling loop
// at once where no event falls among them; the same play with that off (an instruction limit turns it
// off) ends on the same cycle, state, picture and sound. The first run also takes its silent samples in
// stretches, and must still have every frame's samples by the end of that frame.
TEST(StandinGame, PollingLoopChargedAheadEndsWhereItsIterationsEnd) {
    const test_support::ScopedWorkingDir cwd("standin_polling");
    for (const bool interpreted : {false, true})
        for (const game_body_t *body : {&velkora_body, &velkora_dx_body}) {
            SCOPED_TRACE(interpreted ? "interpreted" : "translated");
            const gb_dispatch_fn dispatch = interpreted ? interpret_only : body->dispatch;
            const std::vector<uint8_t> image =
                game_test::read_file(body == &velkora_body ? VELKORA_MONO_IMAGE_PATH : VELKORA_DX_IMAGE_PATH);
            gb_context_t *runs[2];
            uint64_t sound[2];
            for (int one_by_one = 0; one_by_one < 2; ++one_by_one) {
                const uint64_t saved_limit = gb_instruction_limit;
                gb_instruction_limit = one_by_one ? ~0ull : 0;
                g_sound_hash = 1469598103934665603ull;
                gb_context_t *ctx = runs[one_by_one] = gb_create(body->get_config());
                gb_load_rom(ctx, image.data(), image.size());
                ctx->mbc_type = image[0x147];
                gb_reset(ctx, true);
                ctx->host.audio_sample = hash_sound;
                ctx->audio_sample_run = one_by_one ? nullptr : hash_sound_run;
                gb_set_dispatch_hook(dispatch, nullptr);
                for (int frame = 0; frame < 400; ++frame) {
                    gb_joypad_state[0] = frame >= 100 ? 0xFE : 0xFF;
                    gb_joypad_state[1] = frame >= 100 && frame % 40 < 3 ? 0xFE : 0xFF;
                    gb_begin_frame(ctx);
                    do {
                        ctx->stopped = 0;
                        gb_run_cycles(ctx, 70224);
                    } while (!ctx->frame_done);
                    hash_sound(ctx, 0x7A5E, static_cast<int16_t>(frame)); // the frame's end
                }
                gb_instruction_limit = saved_limit;
                gb_set_dispatch_hook(nullptr, nullptr);
                gb_joypad_state[0] = gb_joypad_state[1] = 0xFF;
                sound[one_by_one] = g_sound_hash;
            }
            char message[256] = {};
            EXPECT_EQ(runs[0]->cycles, runs[1]->cycles) << body->name;
            EXPECT_TRUE(gb_compare_states(runs[0], runs[1], true, message)) << body->name << ": " << message;
            EXPECT_EQ(std::memcmp(gb_get_framebuffer(runs[0]), gb_get_framebuffer(runs[1]), 160 * 144 * 4), 0)
                << body->name;
            EXPECT_EQ(sound[0], sound[1]) << body->name;
            for (gb_context_t *c : runs)
                gb_destroy(c);
        }
}

namespace {

struct Site {
    uint16_t addr;
    uint16_t pc;
    uint8_t bank;
    bool operator<(const Site &o) const { return std::tie(addr, pc, bank) < std::tie(o.addr, o.pc, o.bank); }
};
std::set<Site> g_sites;
int g_immediate_calls = 0;
bool g_immediate_hl_ok = true;

bool watched(uint16_t addr) {
    return addr == 0xFFC4 || addr == 0xFFC5 || addr == 0xFFE2 || addr == 0xA2B1 ||
           (addr >= 0xAF0A && addr <= 0xAF1D);
}

void observe(gb_context_t *ctx, uint16_t addr) {
    if (watched(addr))
        g_sites.insert({addr, ctx->pc, static_cast<uint8_t>(ctx->rom_bank)});
}

uint8_t immediate(gb_context_t *ctx, uint8_t bank, uint16_t addr, uint8_t value) {
    ++g_immediate_calls;
    const uint16_t hl = static_cast<uint16_t>(ctx->h << 8 | ctx->l);
    if (bank != 0 || addr != 0x327E || value != 0xC0 || (hl != 0xA885 && hl != 0xA895))
        g_immediate_hl_ok = false;
    return value;
}

} // namespace

// The compositor acts on the game's own reads at fixed program counters and banks; the stand-in makes
// each of them exactly there (pc holds the next instruction's address while translated code reads).
TEST(StandinGame, HookedReadsHappenAtTheSitesTheCompositorWatches) {
    if (!VELKORA_STANDIN_IMAGES)
        GTEST_SKIP() << "checks the stand-in game's own layout; this build uses the user's image";
    struct Build {
        const game_body_t *body;
        const char *image;
        std::set<uint8_t> metasprite_banks;
    };
    const Build builds[] = {{&velkora_body, VELKORA_MONO_IMAGE_PATH, {0x03}},
                            {&velkora_dx_body, VELKORA_DX_IMAGE_PATH, {0x03, 0x23, 0x28, 0x3A}}};
    for (const Build &b : builds) {
        g_sites.clear();
        g_immediate_calls = 0;
        g_immediate_hl_ok = true;
        game_read_observer = observe;
        game_immediate_hook = immediate;
        GameRun run;
        play(run, *b.body, b.image);
        game_read_observer = nullptr;
        game_immediate_hook = nullptr;

        std::set<uint8_t> ms_banks;
        for (const Site &s : g_sites) {
            switch (s.addr) {
            case 0xFFC4:
                EXPECT_TRUE(s.pc == 0x52B5 || s.pc == 0x5D86 || s.pc == 0x5E3A || s.pc == 0x5E58)
                    << b.body->name << std::hex << " FFC4 at " << s.pc;
                break;
            case 0xFFC5:
                EXPECT_TRUE(s.pc == 0x52B8 || s.pc == 0x5D89 || s.pc == 0x5E3D || s.pc == 0x5E5B)
                    << b.body->name << std::hex << " FFC5 at " << s.pc;
                break;
            case 0xFFE2:
                EXPECT_EQ(s.pc, 0x4019) << b.body->name;
                ms_banks.insert(s.bank);
                break;
            case 0xA2B1:
                EXPECT_EQ(s.pc, 0x409B) << b.body->name;
                EXPECT_TRUE(b.metasprite_banks.count(s.bank)) << b.body->name << " bank " << int(s.bank);
                break;
            default: {
                const bool range =
                    (s.addr >= 0xAF0A && s.addr <= 0xAF0D) || (s.addr >= 0xAF1A && s.addr <= 0xAF1D);
                const uint16_t edge_pc[] = {0x408A, 0x4090, 0x40A9, 0x40AF};
                if (range) {
                    EXPECT_EQ(s.pc, 0x3CAA) << b.body->name << std::hex << " " << s.addr;
                } else if (s.addr >= 0xAF12 && s.addr <= 0xAF15) {
                    EXPECT_EQ(s.pc, edge_pc[s.addr - 0xAF12]) << b.body->name << std::hex << " " << s.addr;
                }
                if (range || (s.addr >= 0xAF12 && s.addr <= 0xAF15)) {
                    EXPECT_EQ(s.bank, 2) << b.body->name << std::hex << " " << s.addr;
                }
            }
            }
        }
        EXPECT_EQ(ms_banks, b.metasprite_banks)
            << b.body->name << ": enemies drawn through every metasprite bank";
        for (uint16_t pc : {0x52B8, 0x5D89}) {
            bool seen = false;
            for (const Site &s : g_sites)
                seen |= s.addr == 0xFFC5 && s.pc == pc;
            EXPECT_TRUE(seen) << b.body->name << std::hex << ": emitted object read at " << pc;
        }
        for (uint16_t a = 0xAF12; a <= 0xAF15; ++a)
            EXPECT_TRUE(
                std::any_of(g_sites.begin(), g_sites.end(), [a](const Site &s) { return s.addr == a; }))
                << b.body->name << std::hex << " " << a;
        EXPECT_GT(g_immediate_calls, 0) << b.body->name << ": the fireball test ran";
        EXPECT_TRUE(g_immediate_hl_ok) << b.body->name << ": HL points at a fireball slot's direction byte";
    }
}
