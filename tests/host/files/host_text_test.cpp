// The shared text helpers: trimming blanks from both ends, and copying into a fixed field cut to fit,
// which reads no further than it copies (a fixed-width packet field may lack a terminator).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_text.h"

namespace {

TEST(HostText, TrimRemovesBlanksAtBothEndsOnly) {
    const struct {
        const char *in, *out;
    } cases[] = {{"", ""}, {" \t\r\n", ""}, {"  key = value \r\n", "key = value"}, {"a b", "a b"}};
    for (const auto &c : cases)
        EXPECT_EQ(host_trim(c.in), c.out) << '"' << c.in << '"';
}

TEST(HostText, CopyIsCutToTheFieldAndAlwaysTerminated) {
    char field[4];
    host_copy_text(field, sizeof field, "abcdef");
    EXPECT_STREQ(field, "abc");
    host_copy_text(field, sizeof field, nullptr);
    EXPECT_STREQ(field, "");
    host_copy_text(field, sizeof field, "ab");
    EXPECT_STREQ(field, "ab");
    // Only the bytes that fit are read: the source here has no terminator at all.
    const char unterminated[3] = {'x', 'y', 'z'};
    host_copy_text(field, sizeof field, unterminated);
    EXPECT_STREQ(field, "xyz");
    std::memset(field, '#', sizeof field);
    host_copy_text(field, 0, "untouched");
    EXPECT_EQ(field[0], '#');
}

} // namespace
