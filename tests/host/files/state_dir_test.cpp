// Whole-file reads of the state folder's services: a regular file comes back whole, anything else (a
// folder named where a file is expected, as a damaged rom.cfg can do) reads as no file at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host_test_env.h"
#include "state_dir.h"

TEST(ReadWholeFile, ReadsRegularFilesOnly) {
    const std::filesystem::path dir = host_test::fresh_dir("read_whole_file");
    host_test::write_text(dir / "image.gb", "abc");
    size_t len = 0;
    uint8_t *bytes = read_whole_file((dir / "image.gb").c_str(), &len);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), len), "abc");
    std::free(bytes);
    len = 7;
    EXPECT_EQ(read_whole_file(dir.c_str(), &len), nullptr);
    EXPECT_EQ(len, 7u) << "a refused read leaves the length alone";
    EXPECT_EQ(read_whole_file((dir / "missing").c_str(), &len), nullptr);
}
