// Input automation: the token parser with its refusals, scripted presses by frame and by cycle, script
// files, the live recording's span format, the joypad interrupt for newly pressed selected lines, and a
// recording of live play that replays through the token parser frame for frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings.h"
#include "frame_loop.h"
#include "gb.h"
#include "harness.h"
#include "host_platform.h"
#include "host_test_env.h"
#include "input_auto.h"

namespace {

// Holds keyboard slot 0 of every joypad action whose line is clear in the two active-low bytes, so the
// composition sees those lines pressed by the user.
void hold_live(uint8_t dirs, uint8_t buttons) {
    // Actions 0 to 3 take their bit from dirs and later ones from buttons, with a % 4 as the bit
    // number: dirs 0xFE has bit 0 clear, so action 0 (right) is held. This only sets the held
    // table; the joypad bytes follow at the next composition.
    for (int a = 0; a < kJoypadActions; ++a)
        keyboard_held[a][0] = (((a < 4 ? dirs : buttons) >> (a % 4)) & 1) ? 0 : 1;
}

// One token and the entry it should produce. kind is 0 for a start counted in frames and 1 for one
// counted in cycles. For refused tokens the numeric fields are not read.
struct TokenCase {
    const char *text;
    bool valid;
    uint32_t kind;
    uint64_t start;
    uint64_t duration;
    uint8_t dirs;
    uint8_t buttons;
};

TEST(InputTokens, TableOfSingleTokens) {
    // Letters clear active-low bits. UR clears bits 2 and 0 of the directions, giving 0xFA. DLBST
    // clears D and L (0x0A), giving 0xF5, and B, S and T (0x0E), giving 0xF1.
    const TokenCase cases[] = {
        {"F10:A:5", true, 0, 10, 5, 0xFF, 0xFE},
        {"10:A:5", true, 0, 10, 5, 0xFF, 0xFE},
        {"c70224:UR:35112", true, 1, 70224, 35112, 0xFA, 0xFF},
        {"C5:DLBST:1", true, 1, 5, 1, 0xF5, 0xF1},
        {" f 7 : B : 3 ", true, 0, 7, 3, 0xFF, 0xFD},
        {"10:-:5", true, 0, 10, 5, 0xFF, 0xFF},
        {"10:a:5", true, 0, 10, 5, 0xFF, 0xFF}, // lower-case letters press nothing
        {"10:A:0", false, 0, 0, 0, 0, 0},
        {"10:A", false, 0, 0, 0, 0, 0},
        {":A:5", false, 0, 0, 0, 0, 0},
        {"10:A:", false, 0, 0, 0, 0, 0},
        {"x:A:5", false, 0, 0, 0, 0, 0},
        {"10x:A:5", false, 0, 0, 0, 0, 0},
        {"10:A:5q", false, 0, 0, 0, 0, 0},
        {"F:A:5", false, 0, 0, 0, 0, 0},
    };
    for (const TokenCase &c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        parse_input_tokens(c.text);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (!c.valid) {
            // The rows share one global list, so a count of zero after earlier valid rows also
            // shows that each parse replaces the list instead of adding to it.
            EXPECT_EQ(scripted_inputs.count, 0u);
            EXPECT_EQ(err, std::string("[AUTO] Ignoring invalid input token '") + c.text + "'\n");
            continue;
        }
        ASSERT_EQ(scripted_inputs.count, 1u);
        const input_entry_t &e = scripted_inputs.entries[0];
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.start, c.start);
        EXPECT_EQ(e.duration, c.duration);
        EXPECT_EQ(e.dirs, c.dirs);
        EXPECT_EQ(e.buttons, c.buttons);
        EXPECT_NE(out.find("[AUTO] Added input: "), std::string::npos);
    }
    // A null string clears the list, so no scripted press leaks into later tests.
    parse_input_tokens(nullptr);
}

TEST(InputTokens, ListKeepsValidTokensAndStopsAtOneHundred) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    parse_input_tokens("F1:A:2,bad,c3:B:4");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(scripted_inputs.count, 2u);
    EXPECT_EQ(err, "[AUTO] Ignoring invalid input token 'bad'\n");
    std::string many;
    // Builds "0:A:1,1:A:1" and so on up to 100, which is one token more than the list holds.
    for (int i = 0; i < 101; ++i) {
        if (i)
            many.push_back(',');
        many.append(std::to_string(i)).append(":A:1");
    }
    testing::internal::CaptureStderr();
    parse_input_tokens(many.c_str());
    err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    // The two entries of the earlier parse are gone too, so the limit applies to this list alone.
    EXPECT_EQ(scripted_inputs.count, 100u);
    EXPECT_TRUE(err.empty()) << "the 101st token is dropped without a message";
    parse_input_tokens(nullptr);
}

TEST(InputScripted, PressesFollowFramesAndCycles) {
    testing::internal::CaptureStdout();
    parse_input_tokens("F10:A:5,c70224:UR:35112");
    testing::internal::GetCapturedStdout();
    // The start is included and the end is not: F10:A:5 covers frames 10 to 14, and the cycle
    // token covers 70224 to 105335, since 70224 + 35112 = 105336. Rows with frame 1 or cycle 0
    // keep the other token out of the way, and the last row has both active at once.
    const struct {
        uint32_t frame;
        uint64_t cycles;
        uint8_t dirs, buttons;
    } steps[] = {
        {9, 0, 0xFF, 0xFF},      {10, 0, 0xFF, 0xFE},     {14, 0, 0xFF, 0xFE},
        {15, 0, 0xFF, 0xFF},     {1, 70223, 0xFF, 0xFF},  {1, 70224, 0xFA, 0xFF},
        {1, 105335, 0xFA, 0xFF}, {1, 105336, 0xFF, 0xFF}, {12, 80000, 0xFA, 0xFE},
    };
    for (const auto &s : steps) {
        apply_scripted_input(s.frame, s.cycles);
        EXPECT_EQ(scripted_joypad[0], s.dirs) << s.frame << " " << s.cycles;
        EXPECT_EQ(scripted_joypad[1], s.buttons) << s.frame << " " << s.cycles;
    }
    parse_input_tokens(nullptr);
    EXPECT_EQ(scripted_joypad[0], 0xFF);
    EXPECT_EQ(gb_joypad_state[1], 0xFF) << "clearing the list releases the lines at once";
}

TEST(InputScripted, ScriptLinesHoldUntilTheNextLine) {
    const auto dir = host_test::fresh_dir("script");
    // Two lines count as events. The comment, the blank line and the malformed line are passed
    // over without stopping the load.
    host_test::write_text(dir / "s.txt", "# presses\n5 A\n\nnot a line\n9 -\n");
    testing::internal::CaptureStdout();
    load_input_script((dir / "s.txt").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[SCRIPT] Loaded 2 input events from " + (dir / "s.txt").string() + "\n");
    // "5 A" holds from frame 5 through frame 8, because the next event is at frame 9.
    for (uint32_t frame : {5u, 8u}) {
        apply_scripted_input(frame, 0);
        EXPECT_EQ(scripted_joypad[1], 0xFE) << frame;
    }
    // Frame 4 is before the first event. The last line has no successor, so its "-" still holds at
    // frame 100000.
    for (uint32_t frame : {4u, 9u, 100000u}) {
        apply_scripted_input(frame, 0);
        EXPECT_EQ(scripted_joypad[1], 0xFF) << frame;
    }
    testing::internal::CaptureStderr();
    load_input_script((dir / "missing.txt").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[SCRIPT] Cannot open " + (dir / "missing.txt").string() + "\n");
    EXPECT_EQ(scripted_inputs.count, 2u) << "an unopenable script leaves the list as it was";
    parse_input_tokens(nullptr);
}

TEST(InputRecording, SpansAreWrittenAsCycleTokens) {
    const auto dir = host_test::fresh_dir("record");
    const uint8_t none[2] = {0xFF, 0xFF}, a[2] = {0xFF, 0xFE}, b[2] = {0xFF, 0xFD};
    testing::internal::CaptureStderr();
    // The message shows the path in normalised form, with "sub/.." folded away.
    start_input_recording((dir / "sub/../rec.txt").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[AUTO] Recording live input to " + (dir / "rec.txt").string() + " (cycle anchored)\n");
    // A span opens when the bytes change and is written when they change again. A runs from 1000
    // to 5000, giving c1000:A:4000, and the unchanged step at 3000 does not split it. B runs from
    // 5000 to 6000, and stretches with nothing pressed write no token.
    record_input_step(0, none);
    record_input_step(1000, a);
    record_input_step(3000, a);
    record_input_step(5000, b);
    record_input_step(6000, none);
    record_input_step(9000, none);
    // Finishing adds the newline and closes the file, so the file is read only after this.
    finish_input_recording();
    EXPECT_EQ(host_test::read_text(dir / "rec.txt"), "c1000:A:4000,c5000:B:1000\n");

    start_input_recording((dir / "empty.txt").c_str());
    record_input_step(0, none);
    record_input_step(70224, none);
    finish_input_recording();
    EXPECT_EQ(host_test::read_text(dir / "empty.txt"), "\n") << "nothing pressed, nothing but the newline";

    testing::internal::CaptureStderr();
    start_input_recording((dir / "no/such/folder/r.txt").c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[AUTO] Failed to open input record file"),
              std::string::npos);
    // After a failed open no recording is active.
    EXPECT_FALSE(input_recording_open());
}

TEST(InputRecording, RecordFileHasOnlyItsHeader) {
    const auto dir = host_test::fresh_dir("recordfile");
    testing::internal::CaptureStdout();
    open_record_file((dir / "r.txt").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[RECORD] Recording inputs to " + (dir / "r.txt").string() + "\n");
    // The second open makes the first file complete on disk before it is read. No frame runs in
    // between, so only the header is there.
    open_record_file((dir / "r2.txt").c_str()); // closes the first
    EXPECT_EQ(host_test::read_text(dir / "r.txt"),
              "# korvane input recording\n# format: frame buttons\n"
              "# buttons: U,D,L,R,A,B,S(tart),T(selecT) or - for none\n");
}

TEST(InputJoypad, NewPressOnASelectedLineRequestsTheInterrupt) {
    gb_context_t *ctx = gb_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    // As in P1 itself, a clear bit selects: 0x10 the buttons, 0x20 the directions, 0x30 neither.
    const struct {
        uint8_t p1;
        uint8_t live_dirs, live_buttons;
        bool raised;
    } cases[] = {
        {0x10, 0xFF, 0xFE, true},  // buttons selected, A pressed
        {0x10, 0xFE, 0xFF, false}, // buttons selected, Right pressed
        {0x20, 0xFE, 0xFF, true},  // directions selected, Right pressed
        {0x30, 0xF0, 0xF0, false}, // nothing selected
    };
    for (const auto &c : cases) {
        hold_live(0xFF, 0xFF);
        // Composing with nothing held sets the baseline. Without it, a line still held from the
        // previous case would not count as newly pressed.
        compose_joypad_for(ctx);
        ctx->io[IO_P1] = c.p1;
        ctx->io[IO_IF] = 0;
        ctx->halted = 1;
        hold_live(c.live_dirs, c.live_buttons);
        compose_joypad_for(ctx);
        EXPECT_EQ((ctx->io[IO_IF] & 0x10) != 0, c.raised) << int(c.p1);
        EXPECT_EQ(ctx->halted == 0, c.raised);
        // A held line is no new press.
        ctx->io[IO_IF] = 0;
        compose_joypad_for(ctx);
        EXPECT_EQ(ctx->io[IO_IF] & 0x10, 0);
    }
    // Lets go of the keys and composes again, because the held table is global and would press
    // lines in later tests.
    hold_live(0xFF, 0xFF);
    compose_joypad();
    gb_destroy(ctx);
}

// Plays the stand-in game for `frames` frames through the frame loop; `live` gives the live joypad
// bytes per frame. Returns the frame hash of every frame and the final machine hash.
struct Play {
    // One hash per iteration, so a mismatch shows the first frame at which two runs part.
    std::vector<uint64_t> frames;
    uint64_t machine = 0;
};

// The presenter, the loop settings and the machine all start afresh here, so two calls differ only
// in their live and scripted input.
Play play(int frames, void (*live)(int frame)) {
    Play p;
    no_window = true;
    presenter_reset();
    frame_loop_config = {0, 0, 0, false};
    gb_context_t *ctx = host_test::boot_standin();
    for (int f = 0; f < frames; ++f) {
        // The keys are set before the iteration, whose input step reads them, so frame f plays
        // with the input chosen for f.
        live(f);
        EXPECT_TRUE(frame_loop_iteration(ctx));
        bool valid = false;
        const uint32_t *last = last_guest_frame(&valid);
        // Each pixel is mixed in by xor and multiply, so its position counts as well as its value.
        // An iteration without a valid picture stores the start value, which keeps the list at one
        // entry per frame.
        uint64_t h = 1469598103934665603ull;
        for (int i = 0; valid && i < 160 * 144; ++i)
            h = (h ^ last[i]) * 1099511628211ull;
        p.frames.push_back(h);
    }
    gb_state_subhashes_t parts;
    p.machine = gb_state_subhashes(ctx, &parts);
    gb_destroy(ctx);
    // Releases what the last frame held, so the next run does not begin with a key down.
    hold_live(0xFF, 0xFF);
    compose_joypad();
    no_window = false;
    return p;
}

// Walks right from frame 20, jumps now and then, pauses at frame 150 and resumes at frame 170.
void human(int f) {
    const uint8_t dirs = f >= 20 && f < 140 ? 0xFE : 0xFF;
    uint8_t buttons = 0xFF;
    // Gives four-frame presses of A at frames 50, 75, 100 and 125. Frame 30 itself does not press,
    // as 30 % 25 is 5.
    if (f >= 30 && f < 140 && f % 25 < 4)
        buttons &= 0xFE; // A
    // Start is down for a single frame each time, so a replay that is off by even one frame should
    // show in the hashes.
    if (f == 150 || f == 170)
        buttons &= 0xF7; // Start
    hold_live(dirs, buttons);
}
void nobody(int) {
    hold_live(0xFF, 0xFF);
}

TEST(InputRecording, RecordedPlayReplaysFrameForFrame) {
    const auto dir = host_test::fresh_dir("replay");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // Recording opens before the run because the frame loop feeds it, and it is finished before
    // the file is read back.
    start_input_recording((dir / "live.txt").c_str());
    const Play original = play(200, human);
    finish_input_recording();
    const std::string recording = host_test::read_text(dir / "live.txt");
    ASSERT_FALSE(recording.empty());
    ASSERT_EQ(recording.back(), '\n');
    EXPECT_EQ(recording[0], 'c');

    // The final newline ends the file and is not part of the token list, so it is cut off before
    // parsing.
    parse_input_tokens(recording.substr(0, recording.size() - 1).c_str());
    // No live key is held in this run, so the presses can come only from the parsed tokens.
    const Play replay = play(200, nobody);
    // The list is cleared before the idle run, which would otherwise replay the recording as well.
    parse_input_tokens(nullptr);
    // The control run: if the game ignored input, the replay would match the original even with an
    // empty recording.
    const Play idle = play(200, nobody);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Ignoring invalid input token"), std::string::npos) << recording;

    EXPECT_EQ(replay.frames, original.frames) << recording;
    EXPECT_EQ(replay.machine, original.machine);
    EXPECT_NE(idle.machine, original.machine) << "the recorded presses changed the game";
}

} // namespace
