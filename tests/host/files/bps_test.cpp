// BPS application: patches made by our writer round-trip, and every malformed or hostile patch is refused
// with its own reason before it can read or write outside its buffers.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bps.h"
#include "bps_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Goes through zlib, not through the bps_crc32 of the code under test that finish() uses, so a
// wrong checksum routine there cannot confirm itself.
uint32_t crc(const Bytes &b) {
    return static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

// Builds a patch by hand: header, raw action bytes, footer with the given CRCs.
struct PatchBuilder {
    // The patch so far without its footer. Cases may push raw bytes straight into it to form
    // numbers that number() would not write.
    Bytes out;
    PatchBuilder() : out(4) { std::memcpy(out.data(), "BPS1", 4); }
    // Writes seven bits at a time, lowest first, and marks the last byte with its top bit: 8
    // becomes 88. Taking one off after each shift gives a value a single spelling: 128 leaves 1
    // after the shift, which drops to 0, so the bytes are 00 80. The subtraction cannot wrap,
    // because zero has already returned.
    void number(uint64_t v) {
        for (;;) {
            const uint8_t x = v & 0x7F;
            v >>= 7;
            if (v == 0) {
                out.push_back(0x80 | x);
                return;
            }
            out.push_back(x);
            v--;
        }
    }
    PatchBuilder &header(uint64_t source, uint64_t target, uint64_t metadata = 0) {
        number(source);
        number(target);
        number(metadata);
        out.insert(out.end(), metadata, 'm');
        return *this;
    }
    // The kind sits in the low two bits and the length less one above them, so length must be at
    // least 1. For example action(3, 4) writes (3 << 2) | 3 = 15, the byte 8F. Kinds 0 to 3 are
    // source read, target read, source copy and target copy; the last two need a delta() after
    // them, and a target read needs its bytes().
    PatchBuilder &action(unsigned kind, uint64_t length) {
        number(((length - 1) << 2) | kind);
        return *this;
    }
    PatchBuilder &bytes(const Bytes &b) {
        out.insert(out.end(), b.begin(), b.end());
        return *this;
    }
    // The sign goes in the lowest bit and the magnitude above it: 6 becomes 12, and -3 becomes (3
    // << 1) | 1 = 7.
    PatchBuilder &delta(int64_t d) {
        number(d < 0 ? (static_cast<uint64_t>(-d) << 1) | 1 : static_cast<uint64_t>(d) << 1);
        return *this;
    }
    // The footer: the two given checksums and the patch's own, as a sound patch carries it.
    Bytes finish(uint32_t source_crc, uint32_t target_crc) {
        // Works on a copy, so the builder itself never gains a footer.
        Bytes p = out;
        for (uint32_t v : {source_crc, target_crc})
            for (int i = 0; i < 4; ++i)
                p.push_back(static_cast<uint8_t>(v >> (8 * i)));
        // Taken after the two checksums are appended, because the patch's own checksum covers them
        // too. All three are stored lowest byte first, which makes a footer of 12 bytes.
        const uint32_t own = bps_crc32(p.data(), p.size());
        for (int i = 0; i < 4; ++i)
            p.push_back(static_cast<uint8_t>(own >> (8 * i)));
        return p;
    }
};

struct Result {
    int rc;
    Bytes target;
    std::string error;
};

Result apply_patch(const Bytes &patch, const Bytes &source) {
    // Both outputs start with values no refusal may leave behind, so the checks below show that
    // bps_apply cleared them itself.
    uint8_t *out = reinterpret_cast<uint8_t *>(1);
    size_t len = 99;
    char err[160] = "untouched";
    Result r;
    r.rc = bps_apply(patch.data(), patch.size(), source.data(), source.size(), &out, &len, err, sizeof err);
    if (r.rc == 0) {
        r.target.assign(out, out + len);
        // On success the caller owns the target buffer and releases it with free, so it is copied
        // into the vector first.
        std::free(out);
    } else {
        EXPECT_EQ(out, nullptr) << "a refused patch hands out no target";
        EXPECT_EQ(len, 0u);
    }
    r.error = err;
    return r;
}

// Repeatable filler: the same seed gives the same bytes. It takes bits 16 to 23 of the state
// because the low bits of such a generator repeat after a short period.
Bytes pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

} // namespace

TEST(Bps, WriterPatchesRoundTrip) {
    const Bytes src = pattern(40000, 1);
    Bytes moved = src; // a block moved elsewhere, a region changed, a long repeat, and growth
    // Copies bytes 1000 to 4999 over 20000 to 23999, so the target holds a block the source has at
    // another offset.
    std::copy(src.begin() + 1000, src.begin() + 5000, moved.begin() + 20000);
    for (size_t i = 30000; i < 31000; ++i)
        moved[i] ^= 0x5A;
    Bytes grown = moved;
    grown.insert(grown.end(), 70000, 0xFF);
    // In order: no change, edits at equal size, growth to 110000 bytes, an unrelated short target,
    // an empty one, and a plain prefix of the source.
    const Bytes cases[] = {src, moved, grown, pattern(123, 7), Bytes{}, Bytes(src.begin(), src.begin() + 10)};
    for (const Bytes &target : cases) {
        const Bytes patch = bps_create(src, target);
        const Result r = apply_patch(patch, src);
        ASSERT_EQ(r.rc, 0) << r.error;
        EXPECT_EQ(r.target, target);
    }
    // Runs of unchanged and repeated bytes keep a patch small.
    EXPECT_LT(bps_create(src, grown).size(), 10000u);
}

TEST(Bps, TargetCopyRepeatsTheByteBehindTheWritePosition) {
    const Bytes src = {1, 2, 3};
    const Bytes target = {9, 9, 9, 9, 9};
    PatchBuilder b;
    // One literal 9 is written, then four bytes are copied from output offset 0 to offset 1. The
    // ranges overlap, so each step must read the byte the step before has just written; copying
    // the block as it stood at the start would not give five nines.
    b.header(3, 5).action(1, 1).bytes({9}).action(3, 4).delta(0);
    const Result r = apply_patch(b.finish(crc(src), crc(target)), src);
    ASSERT_EQ(r.rc, 0) << r.error;
    EXPECT_EQ(r.target, target);
}

TEST(Bps, DamagedPatchChecksumDoesNotStopAGoodPatch) {
    const Bytes src = pattern(500, 3);
    const Bytes target = pattern(600, 4);
    Bytes patch = bps_create(src, target);
    // Only the last byte of the patch's own checksum changes. The source and target checksums
    // still hold, and they decide the result.
    patch.back() ^= 0xFF;
    const Result r = apply_patch(patch, src);
    ASSERT_EQ(r.rc, 0) << r.error;
    EXPECT_EQ(r.target, target);
}

// Cut short, a patch reads its source checksum from the wrong bytes: the patch is blamed, not the image;
// a whole patch given another image still names the image.
TEST(Bps, TruncatedPatchIsBlamedRatherThanTheImage) {
    const Bytes src = pattern(500, 3);
    const Bytes patch = bps_create(src, pattern(600, 4));
    const struct {
        size_t cut;
        bool other_image;
        const char *error;
    } cases[] = {
        {40, false, "damaged or truncated patch (its own checksum does not match)"},
        {1, false, "damaged or truncated patch (its own checksum does not match)"},
        {0, true, "source ROM CRC mismatch (wrong ROM for this patch)"},
    };
    for (const auto &c : cases) {
        Bytes p = patch;
        // Cutting 40 removes the whole 12-byte footer and 28 bytes before it. Cutting 1 shifts the
        // footer by one byte, so each of its three checksums is misread.
        p.resize(p.size() - c.cut);
        const Result r = apply_patch(p, c.other_image ? pattern(500, 5) : src);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.error, c.error) << "cut " << c.cut;
    }
}

TEST(Bps, RefusesMalformedAndHostilePatches) {
    const Bytes src = {10, 20, 30, 40, 50, 60, 70, 80};
    const uint32_t sc = crc(src);
    // For patches written out byte by byte, where the builder's valid header or footer would hide
    // the fault being tested.
    auto made = [](std::initializer_list<uint8_t> raw) { return Bytes(raw); };
    struct Case {
        const char *what;
        Bytes patch;
        const char *error;
    };
    std::vector<Case> cases;
    // One byte less than the 16 that magic and footer take together. The next two cases have
    // exactly 16, so they are judged by their content.
    cases.push_back(
        {"15 bytes", made({'B', 'P', 'S', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "not a BPS patch"});
    cases.push_back({"wrong magic", made({'U', 'P', 'S', '1', 0x88, 0x88, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                     "not a BPS patch"});
    cases.push_back(
        {"number runs out",
         made({'B', 'P', 'S', '1', 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}),
         "bad header"});
    {
        PatchBuilder b;
        // The numbers are written singly because header() would also append the 1000 metadata
        // bytes it announces.
        b.number(8);
        b.number(8);
        b.number(1000); // metadata size far beyond the footer
        cases.push_back({"metadata past footer", b.finish(sc, 0), "truncated patch"});
    }
    {
        PatchBuilder b;
        b.header(9, 8).action(0, 8);
        cases.push_back({"source size", b.finish(sc, 0), "source ROM size mismatch (expected 9, got 8)"});
    }
    {
        PatchBuilder b;
        // The patch's own checksum is computed over the altered source checksum and still matches,
        // so the image gets the blame and not the patch.
        b.header(8, 8).action(0, 8);
        cases.push_back(
            {"source crc", b.finish(sc ^ 1, crc(src)), "source ROM CRC mismatch (wrong ROM for this patch)"});
    }
    {
        PatchBuilder b;
        b.header(8, 1ull << 40).action(1, 1).bytes({0});
        cases.push_back(
            {"absurd target size", b.finish(sc, 0), "target size too large (1099511627776 bytes)"});
    }
    {
        PatchBuilder b;
        // Eight bytes lie within the source, so only the target size of 4 can stop this action.
        // The next case is the reverse: 12 fit the target but the source has 8.
        b.header(8, 4).action(0, 8);
        cases.push_back({"output overflow", b.finish(sc, 0), "output overflow"});
    }
    {
        PatchBuilder b;
        b.header(8, 12).action(0, 12);
        cases.push_back({"source read past end", b.finish(sc, 0), "source read OOB"});
    }
    {
        PatchBuilder b;
        // Eight literals are announced and two follow. The 12 footer bytes would make up the rest
        // if the limit were the end of the patch instead of the start of the footer.
        b.header(8, 8).action(1, 8).bytes({1, 2});
        cases.push_back({"target read past footer", b.finish(sc, 0), "target read OOB"});
    }
    {
        PatchBuilder b;
        b.header(8, 8).action(2, 4).delta(-3);
        cases.push_back({"source copy before start", b.finish(sc, 0), "SourceCopy OOB"});
    }
    {
        PatchBuilder b;
        // The start, offset 6, is inside the source, but 6 + 4 = 10 runs past its 8 bytes, so the
        // end of the range has to be checked as well.
        b.header(8, 8).action(2, 4).delta(6);
        cases.push_back({"source copy past end", b.finish(sc, 0), "SourceCopy OOB"});
    }
    {
        PatchBuilder b;
        b.header(8, 8).action(2, 4);
        b.out.push_back(0x01); // an offset number that would run on into the footer
        cases.push_back({"source copy number", b.finish(sc, 0), "bad SourceCopy"});
    }
    {
        PatchBuilder b;
        b.header(8, 8).action(3, 2).delta(0);
        cases.push_back({"target copy before anything written", b.finish(sc, 0), "TargetCopy OOB"});
    }
    {
        PatchBuilder b;
        // Two bytes are written, so offsets 0 and 1 can be read; offset 2 is the byte about to be
        // written.
        b.header(8, 8).action(1, 2).bytes({1, 2}).action(3, 2).delta(2);
        cases.push_back({"target copy at write position", b.finish(sc, 0), "TargetCopy OOB"});
    }
    {
        PatchBuilder b;
        b.header(8, 8).action(0, 7);
        cases.push_back({"one byte short", b.finish(sc, 0), "incomplete patch output"});
    }
    {
        PatchBuilder b;
        // Every action is valid and rebuilds the source exactly, so one flipped bit in the target
        // checksum is all that is left to fail.
        b.header(8, 8).action(0, 8);
        cases.push_back({"target crc", b.finish(sc, crc(src) ^ 1), "target CRC mismatch after apply"});
    }
    {
        PatchBuilder b;
        b.header(8, 8);
        // Ten bytes of seven bits make 70. The closing FF ends the number properly, so it is
        // refused for its size and not for running out of input.
        for (int i = 0; i < 10; ++i)
            b.out.push_back(0x7F); // an action number longer than 64 bits
        b.out.push_back(0xFF);
        cases.push_back({"action number overflow", b.finish(sc, 0), "bad action"});
    }
    for (const Case &c : cases) {
        const Result r = apply_patch(c.patch, src);
        EXPECT_EQ(r.rc, 1) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
    }
}

TEST(Bps, ErrorTextIsCutToItsBufferAndNullOutputsAreRefused) {
    const Bytes src = {1};
    // Room for seven characters and the terminator, which is why "not a BPS patch" comes back as
    // "not a B".
    char err[8];
    uint8_t *out = nullptr;
    size_t len = 0;
    EXPECT_EQ(bps_apply(src.data(), src.size(), src.data(), src.size(), &out, &len, err, sizeof err), 1);
    EXPECT_STREQ(err, "not a B");
    EXPECT_EQ(bps_apply(src.data(), src.size(), src.data(), src.size(), nullptr, &len, err, sizeof err), 1);
    EXPECT_EQ(bps_apply(src.data(), src.size(), src.data(), src.size(), &out, nullptr, err, sizeof err), 1);
}

// Damaged patches (bit flips, cut files, random bytes) never read or write outside their buffers: each
// either applies to the exact target (its CRC checks) or is refused with a reason.
TEST(Bps, DamagedPatchesAreRefusedSafely) {
    const Bytes src = pattern(3000, 11);
    Bytes target = src;
    // An inserted run of one byte, then a block repeated from the start of the source, give the
    // patch more than plain source reads to damage.
    target.insert(target.begin() + 700, 300, 0x42);
    std::copy(src.begin(), src.begin() + 500, target.begin() + 2000);
    const Bytes good = bps_create(src, target);
    uint32_t seed = 12345;
    // The fixed seed makes a failure repeatable by its variant number. Adding or removing a draw
    // changes all the variants after it.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes p = good;
        switch (i % 3) {
        case 0:
            // The bound draws a new number at each test, so at least one bit is flipped and at
            // most four.
            for (int k = 0; k < 1 + static_cast<int>(next() % 4); ++k)
                p[next() % p.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
            break;
        case 1:
            // The new size is below the old one, so something is cut off each time, and it may be
            // 0.
            p.resize(next() % p.size());
            break;
        default:
            // Leaves the magic and the 12-byte footer intact, so the damage falls on the header
            // and the actions. Writing k + 12 avoids subtracting from an unsigned size.
            for (size_t k = 4; k + 12 < p.size(); ++k)
                if (next() % 8 == 0)
                    p[k] = static_cast<uint8_t>(next());
        }
        const Result r = apply_patch(p, src);
        if (r.rc == 0)
            EXPECT_EQ(r.target, target) << "variant " << i;
        else
            EXPECT_FALSE(r.error.empty()) << "variant " << i;
        refused += r.rc;
    }
    // Each kind of damage has 1000 variants, so passing 2000 takes refusals from all three.
    EXPECT_GT(refused, 2000);
}
