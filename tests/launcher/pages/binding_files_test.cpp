/*
 * Checks how key and pad bindings are named, where their files are found, and how single settings
 * are written to ini text. The label and path tests run tables of inputs through functions that
 * fill a caller's buffer, so truncation and overrun show up directly. The file tests, whose
 * fixtures are both TempFolder, write a starting file, call the function and compare the whole
 * text afterwards. Registered paths outlive a test, so the test that sets them clears them again
 * at its end.
 */
#include <cstdlib>
#include <cstring>

#include "binding_files.h"
#include "ini_writer.h"
#include "pages_test_env.h"

// Key values cover both sides of the mouse range: 514 is 512 + 2 and reads Mouse2, while 512
// itself, 0x1FF just below it and negative values count as unbound.
TEST(BindingLabels, KeyAndPadLabels) {
    struct Case {
        int value;
        const char *label;
    } keys[] = {{0, "(unbound)"}, {514, "Mouse2"},      {517, "Mouse5"},    {82, "Up"},
                {4, "A"},         {0x1FF, "(unbound)"}, {512, "(unbound)"}, {-3, "(unbound)"}};
    for (const Case &c : keys) {
        char out[kLabelSize];
        key_label(c.value, out);
        EXPECT_STREQ(out, c.label) << c.value;
    }
    // Kind 1 looks up a button and kind 2 an axis with its sign appended. An unknown axis index
    // still gives a usable label, "axis+", whereas an unknown button or another kind gives
    // "(unbound)".
    struct PadCase {
        int kind, index, sign;
        const char *label;
    } pads[] = {{1, 0, 0, "a"},       {1, 99, 0, "(unbound)"},
                {2, 0, -1, "leftx-"}, {2, 5, 1, "righttrigger+"},
                {2, 42, 1, "axis+"},  {0, 3, 0, "(unbound)"}};
    for (const PadCase &c : pads) {
        char out[kLabelSize];
        pad_input_label(c.kind, c.index, c.sign, out);
        EXPECT_STREQ(out, c.label) << c.kind << "/" << c.index;
    }
}

TEST(BindingPaths, SiblingPathKeepsTheFolderAndNeverOverruns) {
    // The size includes the terminator, so 8 leaves room for the seven characters of "/a/b/in". A
    // null path or one without a slash yields the bare name, and an empty name yields an empty
    // result, not the folder.
    struct Case {
        const char *path, *name;
        int size;
        const char *out;
    } cases[] = {{"/a/b/keybinds.ini", "input.ini", 64, "/a/b/input.ini"},
                 {"keybinds.ini", "input.ini", 64, "input.ini"},
                 {nullptr, "input.ini", 64, "input.ini"},
                 {"/a/b/keybinds.ini", "", 64, ""},
                 {"/a/b/keybinds.ini", "input.ini", 8, "/a/b/in"},
                 {"/long/folder/x", "input.ini", 5, "/lon"}};
    for (const Case &c : cases) {
        char out[80];
        // The filler makes an overrun visible: out[c.size] is the first byte the function may not
        // touch, and it stays inside the array because the sizes go no higher than 64.
        std::memset(out, 'Z', sizeof out);
        binding_file_sibling_path(c.path, c.name, out, c.size);
        EXPECT_STREQ(out, c.out) << (c.path ? c.path : "null");
        EXPECT_EQ(out[c.size], 'Z') << "wrote past the given size";
    }
}

TEST(BindingPaths, RegisteredPathsFallBackToTheirDefaults) {
    // Null and an empty string both mean that nothing is registered.
    binding_register_paths(nullptr, "");
    EXPECT_STREQ(binding_config_path(), "config.ini");
    EXPECT_STREQ(binding_file_path("runtime_prefs.ini"), "runtime_prefs.ini");
    binding_register_paths("/s/runtime_prefs.ini", "/s/runtime_prefs.ini");
    EXPECT_STREQ(binding_config_path(), "/s/runtime_prefs.ini");
    // The argument is only a fallback: once a path is registered it is returned, even though
    // another file name was asked for.
    EXPECT_STREQ(binding_file_path("keybinds.ini"), "/s/runtime_prefs.ini");
    // Clears the registration, which would otherwise reach tests that run later in the same
    // process.
    binding_register_paths(nullptr, nullptr);
}

TEST(BindingText, OutsideTextStaysOnOneLine) {
    // The explicit length of 10 carries the embedded NUL into the string. CR, LF and NUL each
    // become one space, hence two spaces after "Pad".
    EXPECT_EQ(binding_one_line(std::string("Pad\r\n[x]\0y", 10)), std::string("Pad  [x] y"));
}

using TextFiles = TempFolder;

TEST_F(TextFiles, ReadWholeFileAndReplaceThroughATemporaryCopy) {
    write("a.txt", std::string("x\0y\n", 4));
    // A wrong starting value proves that the call sets the size itself; a failed read has to set
    // it to 0 as well.
    size_t size = 99;
    char *buf = read_text_file(path("a.txt").c_str(), &size);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(size, 4u);
    // The terminator lies one past the reported size, so the buffer works as a C string too. The
    // caller releases it with free.
    EXPECT_EQ(buf[4], '\0');
    std::free(buf);
    EXPECT_EQ(read_text_file(path("missing").c_str(), &size), nullptr);
    EXPECT_EQ(size, 0u);

    EXPECT_TRUE(write_text_file(path("a.txt").c_str(), "new\n"));
    EXPECT_EQ(read("a.txt"), "new\n");
    // The temporary copy has to be gone once it has replaced the target.
    EXPECT_FALSE(exists("a.txt.tmp"));
    // A folder that does not exist: the write fails and says so.
    EXPECT_FALSE(write_text_file(path("no/such/file").c_str(), "x"));
}

using IniWriter = TempFolder;

// Section and key match without regard to case. The header keeps its spelling, while the key's
// line is rebuilt as "key = value" in the caller's spelling, which drops indentation and a
// trailing comment.
TEST_F(IniWriter, SetsOneKeyAndKeepsEveryOtherLine) {
    struct Case {
        const char *what;
        const char *before;
        const char *section, *key, *value;
        // The whole file is compared, so a lost, moved or doubled line fails the case as surely as
        // a wrong value.
        const char *after;
    } cases[] = {
        {"missing file", nullptr, "GamepadMap", "Controls", "A,B", "[GamepadMap]\nControls = A,B\n"},
        {"empty file", "", "S", "k", "1", "[S]\nk = 1\n"},
        {"section case and key case", "[gamepadmap]\ncontrols=A,B\n", "GamepadMap", "Controls", "X",
         "[gamepadmap]\nControls = X\n"},
        {"key prefix of another key", "[S]\nDeadzoneP2 = 5\n", "S", "Deadzone", "3",
         "[S]\nDeadzoneP2 = 5\nDeadzone = 3\n"},
        {"blank before =", "[S]\n  Deadzone\t= 9 # old\n", "S", "Deadzone", "3", "[S]\nDeadzone = 3\n"},
        {"line above the section and second section untouched", "k = 0\n[S]\nx = 1\n[s]\nk = 2\n", "S", "k",
         "7", "k = 0\n[S]\nx = 1\nk = 7\n[s]\nk = 2\n"},
        {"after the last content line, comments count", "[S]\na = 1\n\n# note\n\n[T]\n", "S", "k", "v",
         "[S]\na = 1\n\n# note\nk = v\n\n[T]\n"},
        {"blank body: right after the header", "[S]\n\n\n[T]\n", "S", "k", "v", "[S]\nk = v\n\n\n[T]\n"},
        {"new section after an empty line", "[A]\nx = 1", "B", "k", "v", "[A]\nx = 1\n\n[B]\nk = v\n"},
        {"no extra empty line when one ends the file", "[A]\nx = 1\n\n", "B", "k", "v",
         "[A]\nx = 1\n\n[B]\nk = v\n"},
        {"commented key is made active", "[S]\n# k = old\nz = 1\n", "S", "k", "new", "[S]\nk = new\nz = 1\n"},
        {"an active line beats a commented one", "[S]\n#k = 1\nk = 2\n", "S", "k", "3",
         "[S]\n#k = 1\nk = 3\n"},
        {"CRLF comes back as LF", "[S]\r\nk = 1\r\nother = 2\r\n", "S", "k", "5", "[S]\nk = 5\nother = 2\n"},
        {"null value", "[S]\n", "S", "k", nullptr, "[S]\nk = \n"},
        {"later duplicates of the key go", "[S]\nk = 1\nj = 0\nK=2\n[T]\nk = 9\n", "S", "k", "5",
         "[S]\nk = 5\nj = 0\n[T]\nk = 9\n"},
    };
    for (const Case &c : cases) {
        // Removes the previous case's file; a case whose before is null must start with none.
        std::filesystem::remove(path("c.ini"));
        if (c.before)
            write("c.ini", c.before);
        ini_set_value(path("c.ini").c_str(), c.section, c.key, c.value);
        EXPECT_EQ(read("c.ini"), c.after) << c.what;
    }
}

TEST_F(IniWriter, CutsOverlongLinesAndLeavesAnUnwritableFileAlone) {
    const std::string value(900, 'v');
    ini_set_value(path("c.ini").c_str(), "S", "k", value.c_str());
    const std::string text = read("c.ini");
    // The limit covers the whole line without its newline: "k = " takes 4 of the 767 characters,
    // so 763 of the 900 letters remain.
    EXPECT_EQ(text, "[S]\n" + ("k = " + value).substr(0, 767) + "\n");
    testing::internal::CaptureStderr();
    ini_set_value(path("none/c.ini").c_str(), "S", "k", "1");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: cannot write " + path("none/c.ini") + "\n");
    // The missing folder is not created on the way to the error message.
    EXPECT_FALSE(exists("none"));
}
