/*
 * Checks how a text script of button presses becomes entries and how those entries reach the
 * joypad. Commas separate the tokens, and colons split each one into a start, a button field and a
 * duration. gb_parse_input_script fills entries and count, then gb_input_script_apply writes the
 * presses due into two bytes, directions first and buttons second. A pressed line is a cleared
 * bit, so 0xFF means nothing is held.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "gb.h"
#include "harness.h"

namespace {

struct ScriptCase {
    const char *text;
    bool ok;
    const char *error; // expected message when refused
    // Checked on refusal too: entries parsed before the bad token stay, so "F1:A:2,F2:B:z" fails
    // with a count of 1.
    uint64_t count;
};

class InputScriptParse : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(InputScriptParse, AcceptsOrRefusesTokens) {
    const ScriptCase &c = GetParam();
    auto script = std::make_unique<gb_input_script_t>();
    char error[256] = "untouched";
    EXPECT_EQ(gb_parse_input_script(c.text, script.get(), error), c.ok) << c.text;
    EXPECT_EQ(script->count, c.count) << c.text;
    // Accepted cases carry an empty error that is never compared, so the buffer's content after a
    // success is left open.
    if (!c.ok) {
        EXPECT_STREQ(error, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, InputScriptParse,
    ::testing::Values(ScriptCase{"F0:A:1", true, "", 1}, ScriptCase{"c70224:RB:35112", true, "", 1},
                      ScriptCase{"300::1", true, "", 1}, ScriptCase{" ,, F1 : A : 2 ,", true, "", 1},
                      ScriptCase{"", true, "", 0},
                      ScriptCase{"10:A:0", false, "invalid input script token: 10", 0},
                      ScriptCase{"F:A:1", false, "invalid input script token: F", 0},
                      ScriptCase{"F1:A", false, "invalid input script token: F1", 0},
                      ScriptCase{"F1:A:2:3", false, "invalid input script token: F1", 0},
                      ScriptCase{"noColon", false, "invalid input script token: noColon", 0},
                      ScriptCase{"F1x:A:2", false, "invalid input script token: F1x", 0},
                      ScriptCase{"F1:A:2,F2:B:z", false, "invalid input script token: F2", 1}),
    [](const ::testing::TestParamInfo<ScriptCase> &param_info) {
        // Test names may hold only letters, digits and underscores, so the index stands in for the
        // token text with its colons.
        return "case" + std::to_string(param_info.index);
    });

TEST(InputScript, EntryLimitIsCheckedBeforeTheToken) {
    std::string text;
    for (int i = 0; i < 256; i++) {
        char token[16];
        std::snprintf(token, sizeof token, "F%d:A:1,", i);
        text.append(token);
    }
    // The 257th token is malformed as well, so the message shows which check comes first.
    text += "garbage";
    auto script = std::make_unique<gb_input_script_t>();
    char error[256];
    EXPECT_FALSE(gb_parse_input_script(text.c_str(), script.get(), error));
    EXPECT_EQ(script->count, 256u);
    EXPECT_STREQ(error, "input script exceeds 256 entries");
}

TEST(InputScript, ButtonLettersAndMasks) {
    auto script = std::make_unique<gb_input_script_t>();
    char error[256];
    ASSERT_TRUE(gb_parse_input_script("C100:START:5,F5:a:3,F7:UDLR:1", script.get(), error));
    ASSERT_EQ(script->count, 3u);
    // START contains S, T, A and R: start, select, A and right.
    EXPECT_EQ(script->entries[0].kind, 1u);
    EXPECT_EQ(script->entries[0].dir_mask, 0xFE);
    // 0xF2 clears bits 0, 2 and 3 for A, select and start; R clears bit 0 of the direction mask
    // instead.
    EXPECT_EQ(script->entries[0].btn_mask, 0xF2);
    // Lower-case letters press nothing.
    EXPECT_EQ(script->entries[1].dir_mask, 0xFF);
    EXPECT_EQ(script->entries[1].btn_mask, 0xFF);
    EXPECT_EQ(script->entries[2].dir_mask, 0xF0);
    // Only the first 31 characters of the button field count.
    auto long_field = std::make_unique<gb_input_script_t>();
    char field[40] = "F0:";
    std::memset(field + 3, 'x', 31);
    // The 31 fillers end at index 33, which makes A the 32nd character of the field; the four
    // bytes copied include the terminator.
    std::memcpy(field + 34, "A:1", 4);
    ASSERT_TRUE(gb_parse_input_script(field, long_field.get(), error));
    EXPECT_EQ(long_field->entries[0].btn_mask, 0xFF);
}

TEST(InputScript, ApplyByFrameAndOverlap) {
    auto script = std::make_unique<gb_input_script_t>();
    char error[256];
    ASSERT_TRUE(gb_parse_input_script("F0:A:1,F3:A:2,F3:B:1", script.get(), error));
    // F3:A:2 covers frames 3 and 4 and F3:B:1 only frame 3, so frame 3 clears both bits (0xFC) and
    // frame 4 only A's (0xFE).
    const uint8_t expected_buttons[] = {0xFE, 0xFF, 0xFF, 0xFC, 0xFE, 0xFF};
    for (uint64_t frame = 0; frame < 6; frame++) {
        script->frame = frame;
        // Starting from zero proves that both bytes are overwritten, not merged with what they
        // held.
        uint8_t joy[2] = {0, 0};
        gb_input_script_apply(script.get(), nullptr, joy);
        EXPECT_EQ(joy[0], 0xFF) << frame;
        EXPECT_EQ(joy[1], expected_buttons[frame]) << frame;
    }
}

TEST(InputScript, ApplyRaisesJoypadInterruptOnlyForSelectedGroup) {
    gb_context_t *ctx = gb_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    auto script = std::make_unique<gb_input_script_t>();
    char error[256];
    ASSERT_TRUE(gb_parse_input_script("C0:R:1000000", script.get(), error));

    // A group is selected by a low bit: 0x10 leaves bit 5 low for buttons, 0x20 leaves bit 4 low
    // for directions.
    ctx->io[IO_P1] = 0x10; // buttons selected only
    ctx->io[IO_IF] = 0x00;
    ctx->halted = 1;
    uint8_t joy[2] = {0xFF, 0xFF};
    gb_input_script_apply(script.get(), ctx, joy);
    EXPECT_EQ(joy[0], 0xFE);
    EXPECT_EQ(ctx->io[IO_IF] & 0x10, 0);
    EXPECT_EQ(ctx->halted, 1);
    EXPECT_EQ(ctx->last_joypad, 0xFE);

    ctx->io[IO_P1] = 0x20; // directions selected
    // Both bytes start released, so R counts as a new press here although last_joypad already
    // holds 0xFE.
    uint8_t fresh[2] = {0xFF, 0xFF};
    gb_input_script_apply(script.get(), ctx, fresh);
    EXPECT_EQ(ctx->io[IO_IF] & 0x10, 0x10);
    EXPECT_EQ(ctx->halted, 0);

    // Holding a line that was already pressed is not a new press.
    ctx->io[IO_IF] = 0;
    gb_input_script_apply(script.get(), ctx, fresh);
    EXPECT_EQ(ctx->io[IO_IF] & 0x10, 0);
    gb_destroy(ctx);
}

TEST(InputScript, TrimWhitespace) {
    char a[] = " \t\r\nabc \v\f";
    EXPECT_STREQ(gb_trim_whitespace(a), "abc");
    char b[] = "   ";
    // Text of nothing but blanks gives an empty string; only a null argument gives null.
    char *t = gb_trim_whitespace(b);
    EXPECT_EQ(*t, '\0');
    EXPECT_EQ(gb_trim_whitespace(nullptr), nullptr);
}

} // namespace
