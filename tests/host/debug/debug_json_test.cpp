// The debug requests' JSON reader: which lines are one valid object, what a lookup copies out, string
// decoding with escapes and surrogate pairs, and the key, depth and buffer limits.
#include <gtest/gtest.h>

#include <string>

#include "debug_json.h"

namespace {

// Appends n copies of piece. A count of zero or less skips the loop and gives an empty string.
std::string repeat(const std::string &piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

// Numbers the keys so that they differ, since a repeated key alone would make the line invalid and
// hide the limit under test. A count of 2 gives {"k0":1,"k1":1}, and a count of 0 gives {}.
std::string object_with_keys(int count) {
    std::string line = "{";
    for (int i = 0; i < count; ++i) {
        if (i)
            line += ',';
        line += "\"k";
        line += std::to_string(i);
        line += "\":1";
    }
    line += '}';
    return line;
}

// For 3 levels the result is {"a":[[]]}, with an empty innermost array. Pass at least 2: with 1
// there would be no array and so no value after the colon, which is not valid JSON.
std::string nested(int levels) {
    // The top-level object is level 1; each array adds one.
    return "{\"a\":" + repeat("[", levels - 1) + repeat("]", levels - 1) + "}";
}

TEST(DebugJson, ValidatesWholeLines) {
    struct Case {
        std::string line;
        bool valid;
    };
    // The cases at the end come in pairs around each limit, so moving a limit by one fails a case:
    // 64 keys pass and 65 fail, a key of 127 bytes passes and one of 128 fails, 32 levels pass and
    // 33 fail.
    const Case cases[] = {
        {"{}", true},
        {"  { \"cmd\" : \"ping\" , \"id\" : 7 }  \r", true},
        {"{\"a\":[1,-2.5e+3,true,false,null,{\"b\":\"c\"}],\"d\":{}}", true},
        {"{\"a\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\"}", true},
        {"", false},
        {"[]", false},
        {"{} x", false},
        {"{\"a\":1,}", false},
        {"{\"a\":1,\"a\":2}", false},
        {"{\"a\":01}", false},
        {"{\"a\":1.}", false},
        {"{\"a\":1e}", false},
        {"{\"a\":-}", false},
        {"{\"a\":tru}", false},
        {"{\"a\":truex}", false},
        {"{\"a\":[1,]}", false},
        {"{\"a\":[1}", false},
        {"{\"a\":{\"b\"}}", false},
        {"{\"a\":\"x\ty\"}", false},
        {"{\"a\":\"\\q\"}", false},
        {"{\"a\":\"\\u0000\"}", false},
        {"{\"a\":\"\\udc00\"}", false},
        {"{\"a\":\"\\ud83d\"}", false},
        {"{\"a\":\"\\ud83dx\"}", false},
        {"{\"a\":\"\\ud83d\\u0041\"}", false},
        {"{\"a\":\"\\u12g4\"}", false},
        {"{\"a\":\"open", false},
        {"{a:1}", false},
        {object_with_keys(64), true},
        {object_with_keys(65), false},
        {"{\"" + std::string(127, 'k') + "\":1}", true},
        {"{\"" + std::string(128, 'k') + "\":1}", false},
        {nested(32), true},
        {nested(33), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(json_validate(c.line.c_str()), c.valid) << c.line;
    // A null line counts as invalid rather than being read.
    EXPECT_FALSE(json_validate(nullptr));
}

TEST(DebugJson, LookupCopiesScalarText) {
    struct Case {
        const char *line;
        const char *key;
        bool found;
        const char *value;
    };
    // Numbers and literals are copied as written, while strings lose their quotes and are decoded,
    // so 16 and "16" give the same text. Surrogates combine: d83d de00 is 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, four bytes in UTF-8. Keys are decoded before they are compared, only
    // top-level keys match, and a line that is invalid after the wanted key still finds nothing.
    const Case cases[] = {
        {"{\"len\":16}", "len", true, "16"},
        {"{\"len\":\"16\"}", "len", true, "16"},
        {"{\"len\":1.5e2}", "len", true, "1.5e2"},
        {"{\"len\":-0}", "len", true, "-0"},
        {"{\"on\":true,\"off\":false,\"n\":null}", "off", true, "false"},
        {"{\"on\":true,\"off\":false,\"n\":null}", "n", true, "null"},
        {"{\"s\":\"\"}", "s", true, ""},
        {"{\"s\":\"a\\nb\"}", "s", true, "a\nb"},
        {"{\"s\":\"\\u00e9\"}", "s", true, "\xC3\xA9"},
        {"{\"s\":\"\\u20AC\"}", "s", true, "\xE2\x82\xAC"},
        {"{\"s\":\"\\ud83d\\ude00\"}", "s", true, "\xF0\x9F\x98\x80"},
        {"{\"s\":\"\xC3\xA9\"}", "s", true, "\xC3\xA9"},
        {"{\"\\u0063md\":\"ping\"}", "cmd", true, "ping"},
        {"{\"obj\":{\"a\":1}}", "obj", false, nullptr},
        {"{\"arr\":[1]}", "arr", false, nullptr},
        {"{\"a\":1}", "b", false, nullptr},
        {"{\"a\":1}", "A", false, nullptr},
        {"{\"nest\":{\"a\":1}}", "a", false, nullptr},
        {"{\"a\":1,}", "a", false, nullptr},
        {"{\"a\":1} x", "a", false, nullptr},
    };
    for (const Case &c : cases) {
        // The buffer starts with a marker text, so a lookup that returns true without writing
        // fails the comparison, also where the expected value is empty.
        char out[64] = "unchanged";
        EXPECT_EQ(json_get_value(c.line, c.key, out, sizeof out), c.found) << c.line << " key " << c.key;
        if (c.found) {
            EXPECT_STREQ(out, c.value) << c.line;
        }
    }
}

TEST(DebugJson, ValueKindTellsAMissingKeyFromAWrongKind) {
    struct Case {
        const char *line;
        json_kind_t kind;
    };
    // A line that fails validation gives the same kind as a missing key, even when the key appears
    // in it, as in the cases with a trailing comma or a repeated key.
    const Case cases[] = {
        {R"({"k":"text"})", json_kind_t::string},     {R"({"k": -1.5e3})", json_kind_t::number},
        {R"({"k":false})", json_kind_t::literal},     {R"({"k":null})", json_kind_t::literal},
        {R"({"k":{"a":1}})", json_kind_t::container}, {R"({"k":[]})", json_kind_t::container},
        {R"({"j":"k"})", json_kind_t::none},          {R"({"k":1,})", json_kind_t::none}, // invalid line
        {R"({"k":"big","k":1})", json_kind_t::none},
    };
    for (const Case &c : cases)
        EXPECT_EQ(json_value_kind(c.line, "k"), c.kind) << c.line;
    EXPECT_EQ(json_value_kind(nullptr, "k"), json_kind_t::none);
}

TEST(DebugJson, ValueMustLeaveRoomForTheTerminator) {
    // Four bytes hold three characters and the terminator, so "abc" fits and "abcd" needs a fifth
    // byte. In the last case, ab and the two-byte é make four bytes before the terminator.
    char out[4];
    EXPECT_TRUE(json_get_value("{\"s\":\"abc\"}", "s", out, sizeof out));
    EXPECT_STREQ(out, "abc");
    EXPECT_FALSE(json_get_value("{\"s\":\"abcd\"}", "s", out, sizeof out));
    EXPECT_TRUE(json_get_value("{\"n\":123}", "n", out, sizeof out));
    EXPECT_FALSE(json_get_value("{\"n\":1234}", "n", out, sizeof out));
    // A multi-byte character that would cross the end fails too.
    EXPECT_FALSE(json_get_value("{\"s\":\"ab\\u00e9\"}", "s", out, sizeof out));
}

TEST(DebugJson, GetValueRefusesMissingArguments) {
    char out[8];
    EXPECT_FALSE(json_get_value(nullptr, "a", out, sizeof out));
    EXPECT_FALSE(json_get_value("{\"a\":1}", nullptr, out, sizeof out));
    EXPECT_FALSE(json_get_value("{\"a\":1}", "a", nullptr, sizeof out));
    // A size of 0 leaves no room even for the terminator.
    EXPECT_FALSE(json_get_value("{\"a\":1}", "a", out, 0));
}

TEST(DebugJson, SkipValueReadsOneValueAndStops) {
    // The text reads "x\"y" with spaces around it. Leading blanks are skipped, and reading stops
    // right after the closing quote, so the space before the comma remains.
    const char *text = "  \"x\\\"y\" ,rest";
    // The second member is the nesting depth; 1 stands for a reader already inside the top-level
    // object.
    json_state_t state{text, 1};
    char out[8];
    ASSERT_TRUE(json_skip_value(&state, out, sizeof out));
    EXPECT_STREQ(out, "x\"y");
    EXPECT_STREQ(state.pos, " ,rest");

    // Containers are skipped without output, refused with it.
    json_state_t container{"[1,{\"a\":[]}]!", 1};
    ASSERT_TRUE(json_skip_value(&container, nullptr, 0));
    EXPECT_STREQ(container.pos, "!");
    // The depth must return to its starting value, or later values in the same object would be
    // measured against the wrong nesting level.
    EXPECT_EQ(container.depth, 1);
    json_state_t refused{"[1]", 1};
    EXPECT_FALSE(json_skip_value(&refused, out, sizeof out));
}

} // namespace
