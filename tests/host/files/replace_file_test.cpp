// Whole-file replacement: the new contents stand at the path and no temporary copy is left, and every
// failure says which step failed, leaves the old file whole and treats the ".tmp" name as asked.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host_test_env.h"
#include "replace_file.h"

namespace {

namespace fs = std::filesystem;

bool put(const fs::path &path, const std::string &text, HostReplaceFailure *why,
         HostReplaceTemp temp = HostReplaceTemp::remove_if_written) {
    return host_replace_file(path.c_str(), text.data(), text.size(), why, temp);
}

TEST(ReplaceFile, NewContentsReplaceTheOldAndNoCopyIsLeft) {
    const fs::path dir = host_test::fresh_dir("replace_ok");
    const fs::path file = dir / "a.ini";
    host_test::write_text(file, "old contents that are longer\n");
    HostReplaceFailure why = HostReplaceFailure::rename;
    ASSERT_TRUE(put(file, "new\n", &why));
    EXPECT_EQ(why, HostReplaceFailure::none);
    EXPECT_EQ(host_test::read_text(file), "new\n");
    EXPECT_FALSE(fs::exists(dir / "a.ini.tmp"));
    // An empty file and a callback that writes in pieces work the same way.
    ASSERT_TRUE(host_replace_file(file.c_str(), nullptr, 0));
    EXPECT_EQ(fs::file_size(file), 0u);
    ASSERT_TRUE(host_replace_file_with(
        file.c_str(), [](FILE *f) { return std::fputs("one ", f) >= 0 && std::fputs("two", f) >= 0; }));
    EXPECT_EQ(host_test::read_text(file), "one two");
}

TEST(ReplaceFile, FailuresNameTheStepAndKeepTheOldFile) {
    struct Case {
        const char *name;
        bool squat_tmp;      // a folder stands at "<path>.tmp", so the copy cannot be written
        bool path_is_folder; // a non-empty folder stands at the path, so the rename fails
        HostReplaceTemp temp;
        HostReplaceFailure why;
        bool tmp_left;
    };
    const Case cases[] = {
        {"a refused copy leaves what stands at its name", true, false, HostReplaceTemp::remove_if_written,
         HostReplaceFailure::write, true},
        {"a refused copy's name can be cleared", true, false, HostReplaceTemp::remove_always,
         HostReplaceFailure::write, false},
        {"a failed rename removes the copy it wrote", false, true, HostReplaceTemp::remove_if_written,
         HostReplaceFailure::rename, false},
        {"a failed rename can keep the copy", false, true, HostReplaceTemp::keep, HostReplaceFailure::rename,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = host_test::fresh_dir("replace_fail");
        const fs::path file = dir / "a.ini";
        if (c.path_is_folder) {
            fs::create_directory(file);
            host_test::write_text(file / "inside", "kept\n");
        } else {
            host_test::write_text(file, "old\n");
        }
        if (c.squat_tmp)
            fs::create_directory(dir / "a.ini.tmp");
        HostReplaceFailure why = HostReplaceFailure::none;
        EXPECT_FALSE(put(file, "new\n", &why, c.temp));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(fs::exists(dir / "a.ini.tmp"), c.tmp_left);
        if (c.path_is_folder)
            EXPECT_EQ(host_test::read_text(file / "inside"), "kept\n");
        else
            EXPECT_EQ(host_test::read_text(file), "old\n");
    }
    HostReplaceFailure why = HostReplaceFailure::none;
    EXPECT_FALSE(host_replace_file("", "x", 1, &why));
    EXPECT_EQ(why, HostReplaceFailure::write);
}

} // namespace
