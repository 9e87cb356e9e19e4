// Patched-ROM publication into the cache (names, every refusal, no temporary left behind), the MSU-1
// copy, the password record and text line, and the blank memory card.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher_digest.h"
#include "launcher_memcard.h"
#include "launcher_publish.h"
#include "launcher_test_env.h"

namespace fs = std::filesystem;
using launcher_test::read_text;
using launcher_test::write_text;

namespace {

using Bytes = std::vector<uint8_t>;

// Twenty digest bytes become 40 hex digits plus a terminator, hence the 41-byte buffer.
std::string sha1_text(const std::string &data) {
    uint8_t d[20];
    char t[41];
    launcher_sha1(data.data(), data.size(), d);
    digest_hex20(d, t);
    return t;
}

// Binary mode keeps line-ending bytes unchanged. A file that cannot be opened yields an empty
// vector, so check the size before indexing.
Bytes read_bytes(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An IPS patch writing "HI" at offset 1.
const std::string kIps = std::string("PATCH") + std::string("\x00\x00\x01\x00\x02", 5) + "HIEOF";

} // namespace

// The name is made of the directory, the content's hash, a dash, the patch's hash and the
// content's extension. The extension is searched for in the file name alone, so the dot in
// "/ro.ms/Game" does not count, and .rom replaces a missing or too long one. A separator is added
// when the directory does not end in one.
TEST(LauncherPublish, CacheNames) {
    const std::string a(40, 'a'), b(40, 'b');
    struct Case {
        const char *dir, *content, *expected;
    } const cases[] = {
        {"/cache/", "/roms/Game.sfc", "/cache/AAAA-BBBB.sfc"},
        {"/cache", "/roms/Game.sfc", "/cache/AAAA-BBBB.sfc"},
        {"C:\\cache\\", "/roms/Game", "C:\\cache\\AAAA-BBBB.rom"},
        {"/cache", "/ro.ms/Game", "/cache/AAAA-BBBB.rom"},
        {"/cache", "/roms/Game.abcdefghijk", "/cache/AAAA-BBBB.abcdefghijk"}, // 12 characters: kept
        {"/cache", "/roms/Game.abcdefghijkl", "/cache/AAAA-BBBB.rom"},        // 13: too long
    };
    for (const Case &c : cases) {
        char out[512];
        ASSERT_TRUE(patch_cache_name(c.dir, c.content, a.c_str(), b.c_str(), out, sizeof out));
        std::string expected = c.expected;
        expected.replace(expected.find("AAAA"), 4, a);
        expected.replace(expected.find("BBBB"), 4, b);
        EXPECT_EQ(out, expected) << c.content;
    }
    char out[512];
    // The directory has 426 characters. With the slash, 81 for the hashes and dash, and 4 for
    // .sfc, the name is 512 long and leaves no room for the terminator. One character fewer gives
    // 511, which just fits.
    const std::string long_dir(512 - 1 - 81 - 4, 'd'); // exactly 512 with the slash and ".sfc"
    EXPECT_FALSE(patch_cache_name(long_dir.c_str(), "/x.sfc", a.c_str(), b.c_str(), out, sizeof out));
    const std::string fits(long_dir.size() - 1, 'd');
    EXPECT_TRUE(patch_cache_name(fits.c_str(), "/x.sfc", a.c_str(), b.c_str(), out, sizeof out));
    ASSERT_TRUE(msu1_rom_name("roms/Game.sfc", out, sizeof out));
    EXPECT_STREQ(out, "roms/Game.msu1.sfc");
    ASSERT_TRUE(msu1_rom_name("roms\\Game", out, sizeof out));
    EXPECT_STREQ(out, "roms\\Game.msu1");
}

TEST(LauncherPublish, PublishesThroughATemporaryFile) {
    const fs::path dir = launcher_test::fresh_dir("publish");
    fs::create_directories(dir / "cache");
    write_text(dir / "game.gb", "ABCDEFGH");
    write_text(dir / "fix.ips", kIps);
    write_text(dir / "bad.ips", "PATCH\x00\x00");
    const std::string content = (dir / "game.gb").string(), patch = (dir / "fix.ips").string();
    const std::string cache = (dir / "cache").string(), content_sha = sha1_text("ABCDEFGH");
    // The patch replaces two bytes from offset 1, so BC becomes HI and the other six letters stay.
    const std::string result_sha = sha1_text("AHIDEFGH");

    PatchPublication p;
    p.content_path = content.c_str();
    p.content_sha1_text = content_sha.c_str();
    p.content_verified = 1;
    p.patch_path = patch.c_str();
    p.cache_dir = cache.c_str();
    ASSERT_EQ(publish_patched_image(&p), 1) << p.status;
    const fs::path published = dir / "cache" / (content_sha + "-" + sha1_text(kIps) + ".gb");
    EXPECT_EQ(p.patched_rom_path, published.string());
    EXPECT_EQ(read_text(published), "AHIDEFGH");
    EXPECT_EQ(p.patched_sha1_text, result_sha);
    EXPECT_EQ(p.patched_sha1, result_sha);
    EXPECT_EQ(p.patch_source_path, content);
    char crc[9];
    // The text has a fixed width of eight digits, so a small checksum needs its leading zeros to
    // match.
    std::snprintf(crc, sizeof crc, "%08x", launcher_crc32("AHIDEFGH", 8));
    EXPECT_STREQ(p.patched_crc32_text, crc);
    EXPECT_STREQ(p.status, "Patch prepared and checksum-verified.");
    // A second Play rewrites the same file.
    write_text(published, "stale");
    ASSERT_EQ(publish_patched_image(&p), 1);
    EXPECT_EQ(read_text(published), "AHIDEFGH");
    EXPECT_FALSE(fs::exists(published.string() + ".tmp"));

    // Refusals keep the previous result.
    const std::string missing_dir = (dir / "no-such-folder").string(), bad = (dir / "bad.ips").string();
    const std::string wrong_sha(40, '0'), gone = (dir / "gone.gb").string();
    // Each row spoils one input and leaves the rest good, so the status shows which check stopped
    // it. In the row with wrong_sha the patch itself applies, and it is the hash of the result
    // that is refused.
    struct Case {
        int verified;
        const char *content, *patch, *cache, *expected_sha, *status;
    } const cases[] = {
        {0, content.c_str(), patch.c_str(), cache.c_str(), "",
         "The source ROM must verify before applying a patch."},
        {1, content.c_str(), "", cache.c_str(), "", "Patch file or cache directory is unavailable."},
        {1, content.c_str(), patch.c_str(), "", "", "Patch file or cache directory is unavailable."},
        {1, gone.c_str(), patch.c_str(), cache.c_str(), "", "Could not read the source ROM or patch file."},
        {1, content.c_str(), bad.c_str(), cache.c_str(), "",
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {1, content.c_str(), patch.c_str(), cache.c_str(), wrong_sha.c_str(),
         "This executable was built for a different patch release."},
        {1, content.c_str(), patch.c_str(), missing_dir.c_str(), "",
         "Could not write the patched-ROM cache."},
    };
    for (const Case &c : cases) {
        // The copy carries the results of the earlier success, so reading patched_rom_path after a
        // refusal shows whether a failed attempt leaves them alone.
        PatchPublication q = p;
        q.content_verified = c.verified;
        q.content_path = c.content;
        q.patch_path = c.patch;
        q.cache_dir = c.cache;
        q.expected_sha1 = c.expected_sha;
        EXPECT_EQ(publish_patched_image(&q), 0) << c.status;
        EXPECT_STREQ(q.status, c.status);
        EXPECT_EQ(q.patched_rom_path, published.string());
    }
    PatchPublication right = p;
    right.expected_sha1 = result_sha.c_str();
    EXPECT_EQ(publish_patched_image(&right), 1);
    // A null request counts as success: there is nothing to publish and so nothing that failed.
    EXPECT_EQ(publish_patched_image(nullptr), 1);
    // The successful runs share one content and one patch, so they share one name, and a second
    // entry could only be a leftover.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "cache"), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST(LauncherPublish, Msu1CopyBesideTheContent) {
    const fs::path dir = launcher_test::fresh_dir("msu1");
    fs::create_directories(dir / "roms");
    write_text(dir / "roms/Game.sfc", "ABCD");
    write_text(dir / "music.ips", kIps);
    write_text(dir / "broken.ips", "PATCH\x00\x00\x01\x00\x09HI");
    char name[600];
    testing::internal::CaptureStderr();
    ASSERT_TRUE(
        write_msu1_copy((dir / "roms/Game.sfc").c_str(), (dir / "music.ips").c_str(), name, sizeof name));
    EXPECT_FALSE(
        write_msu1_copy((dir / "roms/Game.sfc").c_str(), (dir / "broken.ips").c_str(), name, sizeof name));
    const std::string said = testing::internal::GetCapturedStderr();
    // This is read after the broken patch was refused, so it also shows that the failure did not
    // disturb the copy made by the first call.
    EXPECT_EQ(read_text(dir / "roms/Game.msu1.sfc"), "AHID");
    EXPECT_NE(said.find("launcher: wrote MSU-1 patched ROM: " + (dir / "roms/Game.msu1.sfc").string()),
              std::string::npos);
    EXPECT_NE(said.find("launcher: IPS patch failed (" + (dir / "broken.ips").string() + ")"),
              std::string::npos);
}

TEST(LauncherPassword, RecordInTheSaveFile) {
    const fs::path dir = launcher_test::fresh_dir("password");
    const std::string save = (dir / "game.sav").string();
    LauncherPasswordFiles f;
    f.save_path = save.c_str();
    f.file_size = 64;
    f.offset = 16;
    // A password is twelve digits from 1 to 8, shown in groups of four; dashes, spaces, tabs and
    // newlines in the typed text are skipped. A 0, a 9, a wrong number of digits or no text leaves
    // the previous record showing, so the order of the rows matters.
    struct Case {
        const char *typed, *shown;
    } const cases[] = {
        {"1234-5678-1234", "1234-5678-1234"},  {" 8888 1111\t2222\n", "8888-1111-2222"},
        {"1234-5678-1239", "8888-1111-2222"}, // a 9: ignored, the previous record stays
        {"0234-5678-1234", "8888-1111-2222"},  {"1234-5678-123", "8888-1111-2222"},
        {"1234-5678-12341", "8888-1111-2222"}, {"", "8888-1111-2222"},
    };
    for (const Case &c : cases) {
        save_password_record(&f, c.typed);
        EXPECT_STREQ(f.text, c.shown) << c.typed;
    }
    Bytes b = read_bytes(save);
    ASSERT_EQ(b.size(), 64u) << "a short file grows to the size with zero bytes";
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 16), Bytes(16, 0));
    EXPECT_EQ(std::memcmp(b.data() + 16, "KWTPASS\0", 8), 0);
    // Byte 24 is byte 8 of the record, which starts at offset 16; it holds the version that the
    // damage loop below changes.
    EXPECT_EQ(b[24], 1);
    // A larger file keeps its length; a record of version 2 or a wrong check byte is not shown.
    write_text(save, std::string(100, 'z'));
    save_password_record(&f, "111122223333");
    EXPECT_EQ(fs::file_size(save), 100u);
    EXPECT_STREQ(f.text, "1111-2222-3333");
    for (int damage : {8, 21}) {
        Bytes d = read_bytes(save);
        d[16 + damage] ^= damage == 8 ? 3 : 1; // version 1 -> 2, or the check byte
        // The unnamed stream is closed at the end of this statement, so the bytes are written out
        // before the record is loaded.
        std::ofstream(save, std::ios::binary).write(reinterpret_cast<const char *>(d.data()), d.size());
        load_password_record(&f);
        EXPECT_STREQ(f.text, "") << damage;
        // A valid record is written again so that the next round damages one byte and not two.
        save_password_record(&f, "111122223333");
    }
    // An offset past the size grows the file to hold the record.
    LauncherPasswordFiles far;
    const std::string far_save = (dir / "far.sav").string();
    far.save_path = far_save.c_str();
    far.file_size = 10;
    far.offset = 40;
    save_password_record(&far, "123412341234");
    // The record takes 22 bytes, so 40 + 22 = 62 and the stated size of 10 gives way. In the first
    // file it ended at 38, well within the 64.
    EXPECT_EQ(fs::file_size(far_save), 62u);
    EXPECT_STREQ(far.text, "1234-1234-1234");
}

// With text_path set in place of save_path the digit rules do not apply: letters, spaces, 9 and 0
// are kept. The file gets a closing newline, and loading strips the line ending with its carriage
// return.
TEST(LauncherPassword, TextLine) {
    const fs::path dir = launcher_test::fresh_dir("password_text");
    const std::string path = (dir / "password.txt").string();
    LauncherPasswordFiles f;
    f.text_path = path.c_str();
    save_password_record(&f, "any text 90");
    EXPECT_EQ(read_text(path), "any text 90\n");
    EXPECT_STREQ(f.text, "any text 90");
    write_text(path, "abc\r\n");
    load_password_record(&f);
    EXPECT_STREQ(f.text, "abc");
    // With neither path set there is nowhere to keep a password, so even typed text is not shown.
    LauncherPasswordFiles none;
    save_password_record(&none, "1234");
    load_password_record(&none);
    EXPECT_STREQ(none.text, "");
}

TEST(LauncherMemcard, BlankCardLayout) {
    const fs::path dir = launcher_test::fresh_dir("memcard");
    const fs::path card = dir / "card.mcd";
    ASSERT_EQ(memcard_format(card.c_str()), 0);
    const Bytes b = read_bytes(card);
    ASSERT_EQ(b.size(), kMemcardSize);
    auto frame = [&](int n) { return Bytes(b.begin() + n * 128, b.begin() + n * 128 + 128); };
    // The last byte of a frame is the exclusive or of the 127 bytes before it.
    auto xor_ok = [](const Bytes &f) {
        uint8_t x = 0;
        for (int i = 0; i < 127; ++i)
            x ^= f[i];
        return x == f[127];
    };
    EXPECT_EQ(b[0], 'M');
    EXPECT_EQ(b[1], 'C');
    // This is the header's check byte: 'M' is 0x4D and 'C' is 0x43, and their exclusive or is
    // 0x0E.
    EXPECT_EQ(b[127], 0x0E);
    EXPECT_EQ(frame(63), frame(0));
    // Fifteen directory frames, one for each block that can hold a save. 0xA0 marks the block as
    // free, and 0xFFFF in bytes 8 and 9 says that no further block follows.
    for (int n = 1; n <= 15; ++n) {
        const Bytes f = frame(n);
        EXPECT_EQ(f[0], 0xA0);
        EXPECT_EQ(f[8], 0xFF);
        EXPECT_EQ(f[9], 0xFF);
        EXPECT_TRUE(xor_ok(f)) << n;
    }
    // Twenty frames for replaced bad sectors; four 0xFF bytes mean that none is recorded.
    for (int n = 16; n <= 35; ++n) {
        const Bytes f = frame(n);
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), Bytes(4, 0xFF));
        EXPECT_EQ(f[4], 0);
        EXPECT_TRUE(xor_ok(f)) << n;
    }
    for (int n = 36; n <= 62; ++n)
        EXPECT_EQ(frame(n), Bytes(128, 0)) << n;
    // Frames 0 to 63 take 64 * 128 = 8192 bytes, and everything after them is filled with 0xFF.
    EXPECT_EQ(Bytes(b.begin() + 8192, b.end()), Bytes(kMemcardSize - 8192, 0xFF));
    // Here 0 is success and -1 is failure, unlike publish_patched_image, which returns 1 on
    // success and 0 on refusal.
    EXPECT_EQ(memcard_format(""), -1);
    EXPECT_EQ(memcard_format(nullptr), -1);
    EXPECT_EQ(memcard_format((dir / "missing/card.mcd").c_str()), -1);
    EXPECT_EQ(memcard_format("/dev/full"), -1) << "a failed flush is a failure";
}
