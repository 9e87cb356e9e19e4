// Frame lists, the PPM writer and its hash line, PNG screenshots, and the presentation-time dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_dump.h"
#include "host_test_env.h"

namespace {

TEST(FrameDumps, ListParsing) {
    // Each parse writes the shared dump_lists, which the checks read directly. A cycle target is
    // the frame number times 70224, so frame 3 gives 210672, and the largest target is also kept
    // in cycle_max_target.
    parse_dump_cycle_frames("1,3");
    ASSERT_EQ(dump_lists.cycle_count, 2u);
    EXPECT_EQ(dump_lists.cycle[0].target, 70224u);
    EXPECT_EQ(dump_lists.cycle[1].target, 210672u);
    EXPECT_EQ(dump_lists.cycle_max_target, 210672u);
    EXPECT_FALSE(dump_lists.cycle[1].done);

    parse_dump_cycle_frames("x,61160");
    EXPECT_EQ(dump_lists.cycle[0].frame, 0u) << "a piece without digits is frame 0";
    EXPECT_EQ(dump_lists.cycle[0].target, 0u);
    EXPECT_EQ(dump_lists.cycle[1].target, 61160ull * 70224) << "targets are 64-bit";

    std::string many;
    // The text runs from 1 to 101, one entry more than the list takes: 100 lands in frames[99] and
    // the last one is dropped.
    for (int i = 1; i <= 101; ++i) {
        if (i > 1)
            many.push_back(',');
        many.append(std::to_string(i));
    }
    parse_dump_frames(many.c_str());
    EXPECT_EQ(dump_lists.frame_count, 100u);
    EXPECT_EQ(dump_lists.frames[99], 100u);
    parse_dump_frames("7");
    EXPECT_EQ(dump_lists.frame_count, 1u) << "each call replaces its list";

    parse_dump_frames("");
    parse_dump_present_frames("");
    parse_dump_cycle_frames("");
    EXPECT_EQ(dump_lists.frame_count, 1u) << "an empty text still gives one entry, frame 0";
    // dump_lists is global, so the single entries left by the three calls above would otherwise
    // carry over into the next test.
    dump_lists = {};
    EXPECT_TRUE(dump_lists_empty());
}

TEST(FrameDumps, PpmLayoutHashAndFailure) {
    const auto dir = host_test::fresh_dir("ppm");
    std::vector<uint32_t> frame(160 * 144, 0xFFE6F6CD);
    // The first and last pixels get distinct channel values, so byte order and position can be
    // checked at both ends of the file.
    frame[0] = 0xFF102030;
    frame[160 * 144 - 1] = 0xFFA0B0C0;
    uint32_t hash = 0;
    for (uint32_t px : frame)
        hash = hash * 33u ^ px;
    char expected_hash[64];
    std::snprintf(expected_hash, sizeof expected_hash, "[AUTO] Frame 12 hash: %08X\n", hash);

    testing::internal::CaptureStdout();
    // The path goes in with a detour through x, and the message must show it collapsed to a.ppm.
    EXPECT_TRUE(write_ppm_screenshot((dir / "x/../a.ppm").c_str(), frame.data(), 160, 12));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              std::string(expected_hash) + "[AUTO] Saved screenshot: " + (dir / "a.ppm").string() + "\n");

    const std::vector<uint8_t> bytes = host_test::read_bytes(dir / "a.ppm");
    // 15 header bytes plus 160 * 144 * 3 = 69120 colour bytes. Alpha is not stored, and the last
    // pixel begins at 69135 - 3 = 69132.
    ASSERT_EQ(bytes.size(), 69135u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 15), "P6\n160 144\n255\n");
    EXPECT_EQ(bytes[15], 0x10);
    EXPECT_EQ(bytes[16], 0x20);
    EXPECT_EQ(bytes[17], 0x30);
    EXPECT_EQ(bytes[69132], 0xA0);
    EXPECT_EQ(bytes[69134], 0xC0);

    // A file that cannot be created still gets its hash line, but is not reported as saved.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(write_ppm_screenshot((dir / "missing/b.ppm").c_str(), frame.data(), 160, 12));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected_hash);
}

TEST(FrameDumps, PngByNameAndPresentationDumps) {
    const auto dir = host_test::fresh_dir("png");
    std::vector<uint32_t> frame(160 * 144, 0xFF081010);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(write_screenshot((dir / "s.png").c_str(), frame.data(), 160, 1));
    const std::vector<uint8_t> png = host_test::read_bytes(dir / "s.png");
    ASSERT_GT(png.size(), 8u);
    // Byte 0 of the PNG signature is 0x89, so the letters sit at 1 to 3.
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    EXPECT_TRUE(write_screenshot((dir / "s.ppm").c_str(), frame.data(), 160, 1));
    EXPECT_EQ(host_test::read_bytes(dir / "s.ppm").size(), 69135u);

    set_screenshot_prefix((dir / "run").c_str());
    parse_dump_frames("5");
    parse_dump_present_frames("5");
    dump_presented_frame(frame.data(), 160, true, 5, 9);
    dump_presented_frame(frame.data(), 160, false, 5, 10); // a repeat: only the present-frame list
    // Guest frame 6 is on neither list, so no run_00006.ppm may appear.
    dump_presented_frame(frame.data(), 160, true, 6, 11);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::filesystem::exists(dir / "run_00005.ppm"));
    EXPECT_TRUE(std::filesystem::exists(dir / "run_guest_00005_present_000009.ppm"));
    EXPECT_TRUE(std::filesystem::exists(dir / "run_guest_00005_present_000010.ppm"));
    EXPECT_FALSE(std::filesystem::exists(dir / "run_00006.ppm"));
    // The lists and the prefix are both shared state, so both are put back for later tests.
    dump_lists = {};
    set_screenshot_prefix("screenshot");
}

} // namespace
