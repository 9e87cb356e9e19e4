// The launcher's digests against published vectors, and the IPS, IPS32 and BPS appliers on good,
// truncated, oversized and randomly damaged patches: a refused patch returns nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bps_writer.h"
#include "launcher_digest.h"
#include "launcher_patch.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

std::string hex(const uint8_t *d, size_t n) {
    static const char k[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += k[d[i] >> 4];
        s += k[d[i] & 15];
    }
    return s;
}

// Applies with rom_patch_apply; nullopt-like: ok false leaves out empty.
struct Applied {
    bool ok = false;
    Bytes out;
};

Applied patched(const Bytes &source, const Bytes &patch) {
    uint8_t *data = reinterpret_cast<uint8_t *>(0x1);
    size_t size = 12345;
    Applied a;
    a.ok = rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &data, &size);
    if (a.ok) {
        a.out.assign(data, data + size);
        std::free(data);
    } else {
        // A refusal leaves the out parameters as they were.
        EXPECT_EQ(data, reinterpret_cast<uint8_t *>(0x1));
        EXPECT_EQ(size, 12345u);
    }
    return a;
}

void be(Bytes &b, uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

TEST(LauncherDigest, KnownVectors) {
    const std::string abc = "abc";
    const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    uint8_t d20[20], d32[32];
    struct Case {
        std::string text, sha1, sha256;
    } const cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {abc, "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {two_blocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases) {
        launcher_sha1(c.text.data(), c.text.size(), d20);
        EXPECT_EQ(hex(d20, 20), c.sha1) << c.text.size();
        launcher_sha256(c.text.data(), c.text.size(), d32);
        EXPECT_EQ(hex(d32, 32), c.sha256) << c.text.size();
    }
    EXPECT_EQ(launcher_crc32(abc.data(), 3), 0x352441C2u);
    EXPECT_EQ(launcher_crc32(nullptr, 0), 0u);
    EXPECT_EQ(launcher_crc32_update(launcher_crc32("ab", 2), "c", 1), 0x352441C2u);
    uint8_t ab[20];
    std::memset(ab, 0xAB, sizeof ab);
    char text[41];
    digest_hex20(ab, text);
    std::string expected;
    for (int i = 0; i < 20; ++i)
        expected += "ab";
    EXPECT_EQ(text, expected);
}

TEST(LauncherDigest, Sha1KnownLengthsAroundPadding) {
    // SHA-1 of 55, 56 and 64 bytes of 'a' (the one- and two-block padding cases).
    struct Case {
        size_t n;
        const char *sha1;
    } const cases[] = {{55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
                       {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
                       {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"}};
    for (const Case &c : cases) {
        const std::string s(c.n, 'a');
        uint8_t d[20];
        launcher_sha1(s.data(), s.size(), d);
        EXPECT_EQ(hex(d, 20), c.sha1) << c.n;
    }
}

TEST(LauncherPatch, DetectsTheFormatFromTheHeader) {
    struct Case {
        std::string data;
        int format;
    } const cases[] = {{"PAT", 0},     {"BPS1", 3},  {"PATCH", 1}, {"IPS32", 2},
                       {"BPS1xyz", 3}, {"PATCX", 0}, {"IPS3", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(patch_detect_format(reinterpret_cast<const uint8_t *>(c.data.data()), c.data.size()),
                  c.format)
            << c.data;
}

TEST(LauncherPatch, IpsRecordsRunsGrowthAndEndMarkers) {
    const Bytes src = {1, 2, 3, 4, 5, 6, 7, 8};
    // The header and the marker alone copy the source.
    EXPECT_EQ(Bytes(patched(src, bytes("PATCHEOF")).out), src);
    // Seven bytes in all: too short to hold a record or a marker.
    EXPECT_FALSE(patched(src, bytes("PATCH\x00\x01")).ok);
    // A record past the end grows the image, zero-filled up to the record.
    Bytes p = bytes("PATCH");
    be(p, 0x10, 3);
    be(p, 4, 2);
    p.insert(p.end(), {9, 9, 9, 9});
    Applied a = patched(src, p); // no end marker: the records simply end
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.out.size(), 20u);
    EXPECT_EQ(Bytes(a.out.begin(), a.out.begin() + 8), src);
    EXPECT_EQ(Bytes(a.out.begin() + 8, a.out.begin() + 16), Bytes(8, 0));
    EXPECT_EQ(a.out[19], 9);
    // A run of 256 bytes of 0xFF on an empty source.
    Bytes run = bytes("PATCH");
    be(run, 0, 3);
    be(run, 0, 2);
    be(run, 0x100, 2);
    run.push_back(0xFF);
    run.insert(run.end(), {'E', 'O', 'F'});
    a = patched({}, run);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.out, Bytes(256, 0xFF));
    // A record at 0x454F46 reads as the marker, so nothing after it applies.
    Bytes marker = bytes("PATCH");
    be(marker, 0x454F46, 3);
    be(marker, 1, 2);
    marker.push_back(7);
    EXPECT_EQ(Bytes(patched(src, marker).out), src);
    // A record whose data is cut short fails.
    Bytes cut = bytes("PATCH");
    be(cut, 0, 3);
    be(cut, 4, 2);
    cut.push_back(1);
    EXPECT_FALSE(patched(src, cut).ok);
    // An overwrite inside the source leaves the length.
    Bytes inside = bytes("PATCH");
    be(inside, 2, 3);
    be(inside, 1, 2);
    inside.push_back(0x55);
    inside.insert(inside.end(), {'E', 'O', 'F'});
    a = patched(src, inside);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.out, (Bytes{1, 2, 0x55, 4, 5, 6, 7, 8}));
}

TEST(LauncherPatch, Ips32OffsetsAndItsShortTail) {
    const Bytes src(4, 0);
    Bytes p = bytes("IPS32");
    be(p, 0x01000000, 4); // beyond what three bytes could say, but past the size limit
    be(p, 1, 2);
    p.push_back(1);
    EXPECT_FALSE(patched(src, p).ok) << "an offset past 8 MiB is refused";

    Bytes q = bytes("IPS32");
    be(q, 6, 4);
    be(q, 1, 2);
    q.push_back(0xAA);
    Bytes ends = q;
    ends.insert(ends.end(), {'E', 'O', 'F'}); // three bytes: too few for an offset, the patch ends
    Applied a = patched(src, ends);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.out, (Bytes{0, 0, 0, 0, 0, 0, 0xAA}));
    Bytes longer = ends;
    longer.push_back('X'); // "EOFX" is read as an offset, and its record is incomplete
    EXPECT_FALSE(patched(src, longer).ok);
    Bytes marked = q;
    marked.insert(marked.end(), {'E', 'E', 'O', 'F', 1, 2, 3});
    EXPECT_TRUE(patched(src, marked).ok) << "bytes after EEOF are ignored";
}

TEST(LauncherPatch, SizesAboveTheLimitAreRefused) {
    Bytes p = bytes("PATCH");
    be(p, 0xFFFFFF, 3); // 16 MiB offset
    be(p, 0, 2);
    be(p, 0xFFFF, 2);
    p.push_back(0);
    EXPECT_FALSE(patched({}, p).ok);
    const Bytes big(kRomPatchMaxImage, 0);
    Bytes target = big;
    target.push_back(1);
    const Bytes bps = bps_create(Bytes(16, 0), target);
    EXPECT_FALSE(patched(Bytes(16, 0), bps).ok) << "a BPS target above 8 MiB";
}

TEST(LauncherPatch, BpsGoodWrongSourceDamagedAndPadded) {
    Bytes source(600), target(700);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < target.size(); ++i)
        target[i] = i < 300 ? source[i] : static_cast<uint8_t>(i % 5);
    const Bytes patch = bps_create(source, target);
    ASSERT_EQ(patch_detect_format(patch.data(), patch.size()), 3);
    EXPECT_EQ(Bytes(patched(source, patch).out), target);

    Bytes other = source;
    other[10] ^= 1;
    EXPECT_FALSE(patched(other, patch).ok) << "wrong source";
    Bytes flipped = patch;
    flipped[6] ^= 0x40;
    EXPECT_FALSE(patched(source, flipped).ok) << "patch CRC";
    // Two stray bytes before the footer, with the patch CRC made right again.
    Bytes padded(patch.begin(), patch.end() - 12);
    padded.insert(padded.end(), {0, 0});
    padded.insert(padded.end(), patch.end() - 12, patch.end() - 4);
    const uint32_t crc = launcher_crc32(padded.data(), padded.size());
    for (int i = 0; i < 4; ++i)
        padded.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    EXPECT_FALSE(patched(source, padded).ok) << "bytes between the actions and the footer";
    EXPECT_FALSE(patched(source, Bytes(patch.begin(), patch.begin() + 18)).ok) << "shorter than 19 bytes";
}

// Random damage to good patches of every format: no crash and no half-made output (the sanitizer
// build runs the same loop).
TEST(LauncherPatch, DamagedPatchesNeverCrash) {
    Bytes source(256);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i);
    Bytes target = source;
    for (size_t i = 40; i < 90; ++i)
        target[i] = 0x33;
    target.insert(target.end(), 64, 0x44);
    Bytes ips = bytes("PATCH");
    be(ips, 40, 3);
    be(ips, 50, 2);
    ips.insert(ips.end(), 50, 0x33);
    be(ips, 256, 3);
    be(ips, 0, 2);
    be(ips, 64, 2);
    ips.push_back(0x44);
    ips.insert(ips.end(), {'E', 'O', 'F'});
    Bytes ips32 = bytes("IPS32");
    be(ips32, 40, 4);
    be(ips32, 50, 2);
    ips32.insert(ips32.end(), 50, 0x33);
    ips32.insert(ips32.end(), {'E', 'E', 'O', 'F'});
    const Bytes patches[] = {ips, ips32, bps_create(source, target)};
    EXPECT_EQ(Bytes(patched(source, patches[0]).out), target);
    EXPECT_EQ(Bytes(patched(source, patches[2]).out), target);
    std::mt19937 rng(20261219);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes p = patches[round % 3];
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 3) {
            case 0:
                p[rng() % p.size()] = static_cast<uint8_t>(rng());
                break;
            case 1:
                p.resize(rng() % (p.size() + 1));
                break;
            default:
                p.insert(p.begin() + static_cast<long>(rng() % (p.size() + 1)), static_cast<uint8_t>(rng()));
                break;
            }
            if (p.empty())
                p.push_back(0);
        }
        const Applied a = patched(source, p);
        refused += a.ok ? 0 : 1;
        if (a.ok) {
            EXPECT_LE(a.out.size(), kRomPatchMaxImage);
        }
    }
    EXPECT_GT(refused, 0);
}
