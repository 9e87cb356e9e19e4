/*
 * Checks that a machine state can be saved, loaded and rewound without losing anything, and that
 * an image which does not fit the machine is refused with no effect. An image is a 216-byte header
 * followed by one zlib stream. The helpers at the top unpack it, find the sections inside the
 * payload, and repack altered payloads with valid sizes and CRC. The fixture builds a fresh small
 * machine per test, and its refusal check compares snapshots taken before and after the attempt.
 * That comparison only means something because two saves of an unchanged machine are
 * byte-identical, which the header test asserts. The state extension and the loaded hook are
 * process-wide, so tests that set them must also clear them.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "apu.h"
#include "game_seam.h"
#include "gb.h"
#include "harness.h"
#include "ir.h"
#include "ppu.h"
#include "rewind.h"
#include "savestate.h"
#include "sgb.h"
#include "sha256.h"
#include "state_fixture.h"

namespace {

using state_fixture::Context;
using state_fixture::make_context;
using state_fixture::make_rom;
using state_fixture::run_frames;
using state_fixture::snapshot;
using Bytes = std::vector<uint8_t>;

// Reads in host byte order through memcpy, since the offset into a byte vector need not be aligned
// for a uint32_t. There is no bounds check: the caller must ensure that off + 4 lies within the
// vector.
uint32_t rd32(const Bytes &b, size_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}
void wr32(Bytes &b, size_t off, uint32_t v) {
    std::memcpy(b.data() + off, &v, 4);
}

// Returns the uncompressed payload, or an empty vector if the stream is bad or its length differs
// from the header's. Callers assert that the result is not empty before indexing into it.
Bytes inflate_payload(const Bytes &image) {
    // Offset 68 holds the uncompressed payload size, offset 72 the compressed size, and the stream
    // starts right after the header at 216.
    Bytes out(rd32(image, 68));
    uLongf n = out.size();
    // uncompress() overwrites n with the number of bytes it produced, so a stream that ends early
    // shows up as n being smaller than the buffer.
    if (uncompress(out.data(), &n, image.data() + 216, rd32(image, 72)) != Z_OK || n != out.size())
        out.clear();
    return out;
}

// Rebuilds an image around a changed payload, with a fresh stream, compressed size and CRC, so only the
// loader's own field checks stand between the change and the machine.
Bytes repack(const Bytes &image, const Bytes &payload) {
    // compressBound() gives the worst-case stream length, so compress2() cannot run out of room.
    // The excess is cut off once the real length is known.
    Bytes out(216 + compressBound(payload.size()));
    // The header is copied as it stands, including the payload size at offset 68, so the changed
    // payload must keep its original length or the image would be refused for that instead.
    std::memcpy(out.data(), image.data(), 216);
    uLongf n = out.size() - 216;
    compress2(out.data() + 216, &n, payload.data(), payload.size(), 1);
    out.resize(216 + n);
    // These two fields depend on the new stream and payload. With either left stale, the image
    // would be turned away before the loader looked at the altered field.
    wr32(out, 72, static_cast<uint32_t>(n));
    wr32(out, 76, static_cast<uint32_t>(crc32(0L, payload.data(), payload.size())));
    return out;
}

// Payload offsets of the sections for an image with E bytes of cartridge RAM.
struct Offsets {
    size_t eram, wram, ppu, apu, sgb, ir, ext;
};
// The payload is a 272-byte core block, then cartridge RAM, then 49568 bytes of memory arrays
// starting with work RAM, then sections whose sizes stand in the header. With 8192 bytes of
// cartridge RAM, wram is at 8464, ppu at 58032, apu at 317104, sgb at 317296, ir at 378408 and ext
// at 378411.
Offsets offsets_for(const Bytes &image) {
    const size_t e = rd32(image, 48);
    Offsets o{};
    o.eram = 272;
    o.wram = 272 + e;
    o.ppu = 272 + e + 49568;
    o.apu = o.ppu + rd32(image, 52);
    o.sgb = o.apu + rd32(image, 56);
    o.ir = o.sgb + rd32(image, 60);
    o.ext = o.ir + rd32(image, 64);
    return o;
}

// mkdtemp() fills in the X characters in place and returns a pointer into the local array, so the
// name is copied into the returned string. An empty string reports failure.
std::string temp_dir() {
    char tmpl[] = "/tmp/velkora-state-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "";
}

// ASSERT_NE needs a function returning void, and on failure it leaves only this helper; the
// calling test carries on with the failure recorded.
void write_file(const std::string &path, const Bytes &data) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// True for a folder as well as for a file, which the blocked-target checks depend on.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A test extension whose section is a few bytes of process state, with every call recorded.
struct ExtProbe {
    // What the save callback writes; its length is also the section size reported to the library,
    // so changing the length makes older images mismatch.
    Bytes data = {1, 2, 3, 4, 5};
    bool refuse = false;
    std::vector<std::string> calls;
    // Bytes handed to the load callback. They are kept apart from data, so a test can tell the
    // image's content from the live content.
    Bytes loaded;
};
// Global because the callbacks in kExtension capture nothing and have no other way to reach the
// probe.
ExtProbe g_ext;

// The 7 is the version that reappears at header offset 144. Only validate can turn a section down;
// load returns nothing, so by then the decision has been made.
const gb_state_ext_t kExtension = {
    "test-ext",
    7,
    [](gb_context_t *) -> size_t { return g_ext.data.size(); },
    [](gb_context_t *, uint8_t *dst, size_t size) {
        g_ext.calls.push_back("save");
        std::memcpy(dst, g_ext.data.data(), size);
        return true;
    },
    [](gb_context_t *, const uint8_t *, size_t) {
        g_ext.calls.push_back("validate");
        return !g_ext.refuse;
    },
    [](gb_context_t *, const uint8_t *src, size_t size) {
        g_ext.calls.push_back("load");
        g_ext.loaded.assign(src, src + size);
    },
};

// Holds a machine that has already run three frames, so the saved fields are not all at their
// power-on values, plus the cartridge image it was built from for tests that need a second machine
// or the digest.
class SaveStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The registration outlives any one context, so a leftover from another test would change
        // the header and the size of every image saved here.
        gb_register_state_extension(nullptr);
        g_ext = ExtProbe{};
        rom_ = make_rom(0x1B, 0x02); // MBC5 + RAM + battery, 8 KiB of cartridge RAM
        ctx_ = make_context(rom_);
        ASSERT_TRUE(ctx_);
        run_frames(ctx_.get(), 3);
        // A marker that the header test looks for at offset 5 of the cartridge RAM section.
        ctx_->eram[5] = 0xAB;
        ctx_->eram_dirty = 1; // as the bus marks a cartridge RAM write, and as every load marks it
    }
    void TearDown() override { gb_register_state_extension(nullptr); }

    Bytes save() { return snapshot(ctx_.get()); }
    // A load that must be refused without changing anything the image format covers.
    void expect_refused(const Bytes &image, const char *why) {
        const Bytes before = save();
        // The snapshot comparison cannot show whether the object was replaced by an equal one, so
        // the pointer is compared separately.
        sgb_t *sgb = ctx_->sgb;
        EXPECT_FALSE(gb_deserialize_state(ctx_.get(), image.data(), image.size())) << why;
        EXPECT_EQ(ctx_->sgb, sgb) << why;
        EXPECT_TRUE(save() == before) << why << ": the refused load changed the machine";
    }

    Bytes rom_;
    Context ctx_;
};

TEST_F(SaveStateTest, HeaderLayout) {
    EXPECT_EQ(gb_state_build_tag(), 0xA4F4485Cu);
    const Bytes img = save();
    ASSERT_GE(img.size(), 216u);
    EXPECT_EQ(std::memcmp(img.data(), "KOVNS\r\n\0", 8), 0);
    // Fifteen consecutive words from header offset 8 to 64. The last five are the section sizes:
    // cartridge RAM at 48, then PPU, APU, SGB and infrared at 52, 56, 60 and 64.
    const uint32_t want[] = {2, 0x01020304, 216,  0xA4F4485C, 0,   0x8000, 0, 0,
                             0, 272,        8192, 259072,     192, 61112,  3};
    for (size_t i = 0; i < std::size(want); ++i)
        EXPECT_EQ(rd32(img, 8 + 4 * i), want[i]) << "header offset " << 8 + 4 * i;
    // 49840 is the 272-byte core block plus the 49568 bytes of memory arrays; with the five
    // sections added, the payload comes to 378411 bytes.
    EXPECT_EQ(rd32(img, 68), 49840u + 8192 + 259072 + 192 + 61112 + 3);
    EXPECT_EQ(rd32(img, 72), img.size() - 216);
    const Bytes payload = inflate_payload(img);
    ASSERT_FALSE(payload.empty());
    EXPECT_EQ(rd32(img, 76), crc32(0L, payload.data(), payload.size()));
    // The image's digest, computed on first use, is that of the image as loaded.
    uint8_t digest[32];
    sha256_ctx_t sha;
    sha256_init(&sha);
    sha256_update(&sha, rom_.data(), rom_.size());
    sha256_final(&sha, digest);
    EXPECT_EQ(std::memcmp(img.data() + 80, digest, 32), 0);
    // The extension's share of the header: version at 144, size at 148 and a 64-byte name field
    // from 152 up to the end at 216.
    for (size_t i = 144; i < 216; ++i)
        ASSERT_EQ(img[i], 0) << "no extension registered, offset " << i;

    // Core block and arrays sit where the layout puts them.
    EXPECT_EQ(payload[1], ctx_->a);
    uint16_t pc;
    std::memcpy(&pc, &payload[10], 2);
    EXPECT_EQ(pc, ctx_->pc);
    // Comparing eight bytes takes in the terminating zero, so a longer name starting with the same
    // letters would fail.
    EXPECT_EQ(std::memcmp(&payload[52], "fixture", 8), 0);
    uint64_t frames;
    std::memcpy(&frames, &payload[264], 8);
    EXPECT_EQ(frames, ctx_->frames);
    const Offsets o = offsets_for(img);
    EXPECT_EQ(payload[o.eram + 5], 0xAB);
    EXPECT_EQ(std::memcmp(&payload[o.wram], ctx_->wram, 32768), 0);
    EXPECT_EQ(std::memcmp(&payload[o.ppu], ctx_->ppu, sizeof(gb_ppu_t)), 0);
    EXPECT_EQ(payload[o.ir + 2], ctx_->ir->read_enable);

    EXPECT_EQ(save(), img) << "two saves of an unchanged machine are byte-identical";
}

// Runs on, then loads the state and runs on again: both continuations must be the same machine.
void expect_identical_continuations(gb_context_t *ctx, int frames) {
    // The reference point. Everything up to the load is the first continuation; the second starts
    // from these bytes and must reach the same end.
    const Bytes state = snapshot(ctx);
    ASSERT_FALSE(state.empty());
    const uint64_t frames_at_save = ctx->frames;
    // Setting the flag by hand gives the first run the same starting value as the second, which
    // begins just after a load.
    if (ctx->eram_size)
        ctx->eram_dirty = 1; // a load marks restored cartridge RAM for the battery file
    run_frames(ctx, frames);
    const Bytes first = snapshot(ctx);
    // The per-subsystem hashes add nothing to the pass condition when all is well, but on a
    // mismatch they name the subsystem that diverged.
    gb_state_subhashes_t first_parts;
    const uint64_t first_hash = gb_state_subhashes(ctx, &first_parts);
    const std::vector<uint32_t> first_frame(ctx->ppu->rgb_framebuffer,
                                            ctx->ppu->rgb_framebuffer + PPU_FB_CAPACITY);

    // Set to a value the load has to clear, so the check after it cannot pass merely because the
    // field was already zero.
    ctx->step_took_interrupt = 1;
    ASSERT_TRUE(gb_deserialize_state(ctx, state.data(), state.size()));
    EXPECT_EQ(ctx->step_took_interrupt, 0);
    EXPECT_EQ(ctx->frames, frames_at_save);
    if (ctx->eram_size) {
        EXPECT_EQ(ctx->eram_dirty, 1);
    }
    run_frames(ctx, frames);
    EXPECT_TRUE(snapshot(ctx) == first) << "the continuation after the load differs";
    gb_state_subhashes_t parts;
    EXPECT_EQ(gb_state_subhashes(ctx, &parts), first_hash);
    for (int i = 0; i < GB_SUBSYSTEM_COUNT; ++i)
        EXPECT_EQ(parts.part[i], first_parts.part[i]) << gb_subsystem_name(i);
    EXPECT_TRUE(std::equal(first_frame.begin(), first_frame.end(), ctx->ppu->rgb_framebuffer));
}

TEST_F(SaveStateTest, RoundTripGivesIdenticalContinuations) {
    // Turned on so that the round trip is also made with the SGB side enabled, not only with its
    // default setting.
    sgb_set_enabled(ctx_->sgb, 1);
    expect_identical_continuations(ctx_.get(), 20);
}

TEST(SaveStateConformance, RoundTripOfATestProgram) {
    const char *env = std::getenv("VELKORA_TESTDATA");
    // A variable that is set but empty counts as unset and falls back to the path compiled in.
    const std::string root = env && *env ? env : VELKORA_TESTDATA;
    const Bytes rom = state_fixture::read_file(root + "/roms/blargg/cpu_instrs/cpu_instrs.gb");
    if (rom.empty())
        GTEST_SKIP() << "conformance data not found under " << root;
    // Model 0 is the DMG and model 1 the CGB; each gets its own context and runs 60 frames before
    // the first snapshot.
    for (const uint32_t model : {0u, 1u}) {
        gb_config_t config{};
        config.model = model;
        config.cgb_supported = model == 1;
        config.option1 = 1;
        config.serial_enabled = 1;
        config.value = 100;
        Context ctx(gb_create(&config));
        ASSERT_TRUE(ctx);
        ASSERT_TRUE(gb_load_rom(ctx.get(), rom.data(), rom.size()));
        run_frames(ctx.get(), 60);
        SCOPED_TRACE(model ? "CGB" : "DMG");
        expect_identical_continuations(ctx.get(), 30);
    }
}

TEST_F(SaveStateTest, RefusesImagesFromAnotherMachine) {
    const Bytes img = save();
    {
        // Same sizes, another cartridge image: only the digest differs.
        Context other = make_context(make_rom(0x1B, 0x02, "FIXTURE", 1));
        EXPECT_FALSE(gb_deserialize_state(other.get(), img.data(), img.size()));
    }
    {
        // Two boot images of equal size and different content. Machine a must still accept its own
        // state, which shows that the refusals come from the mismatch and not from having a boot
        // ROM at all.
        Bytes boot_a(256, 0x00), boot_b(256, 0x01);
        Context a = make_context(rom_), b = make_context(rom_);
        ASSERT_TRUE(gb_load_boot_rom(a.get(), boot_a.data(), boot_a.size()));
        ASSERT_TRUE(gb_load_boot_rom(b.get(), boot_b.data(), boot_b.size()));
        const Bytes with_a = snapshot(a.get());
        EXPECT_FALSE(gb_deserialize_state(b.get(), with_a.data(), with_a.size())) << "other boot ROM";
        EXPECT_TRUE(gb_deserialize_state(a.get(), with_a.data(), with_a.size()));
        EXPECT_FALSE(gb_deserialize_state(ctx_.get(), with_a.data(), with_a.size())) << "no boot ROM here";
    }
    {
        Context other = make_context(rom_, "another-name");
        EXPECT_FALSE(gb_deserialize_state(other.get(), img.data(), img.size())) << "save name";
    }
    {
        gb_config_t cgb{};
        cgb.model = 1;
        cgb.cgb_supported = 1;
        Context other(gb_create(&cgb));
        // The fixture's save name is repeated here, as a different name is by itself a reason to
        // refuse and would hide the hardware check.
        gb_set_save_name(other.get(), "fixture");
        ASSERT_TRUE(gb_load_rom(other.get(), rom_.data(), rom_.size()));
        // If loading the cartridge had changed the model, the refusal below would prove nothing
        // about CGB hardware.
        ASSERT_EQ(other->config.model, 1u);
        EXPECT_FALSE(gb_deserialize_state(other.get(), img.data(), img.size())) << "same image, CGB hardware";
    }
}

TEST_F(SaveStateTest, ExtensionIsPartOfTheHeader) {
    const Bytes plain = save();
    ASSERT_TRUE(gb_register_state_extension(&kExtension));
    EXPECT_EQ(gb_state_extension(), &kExtension);
    const Bytes with_ext = save();
    EXPECT_EQ(rd32(with_ext, 144), 7u);
    EXPECT_EQ(rd32(with_ext, 148), 5u);
    EXPECT_STREQ(reinterpret_cast<const char *>(&with_ext[152]), "test-ext");
    EXPECT_EQ(rd32(with_ext, 68), rd32(plain, 68) + 5);
    expect_refused(plain, "state without the extension while it is registered");

    // Earlier saves have logged their own calls. The load below also goes directly to the library,
    // because expect_refused takes snapshots and those would add "save" entries.
    g_ext.calls.clear();
    g_ext.data = {9, 9, 9, 9, 9}; // the size stays the same, so the header still matches
    game_state_loaded_hook = [](gb_context_t *) { g_ext.calls.push_back("hook"); };
    const bool loaded = gb_deserialize_state(ctx_.get(), with_ext.data(), with_ext.size());
    // Cleared before the assertion, since a failing ASSERT_TRUE returns at once and would leave
    // the hook installed for later tests.
    game_state_loaded_hook = nullptr;
    ASSERT_TRUE(loaded);
    // Validation comes before anything is applied, and the extension's own load comes last, after
    // the game hook.
    EXPECT_EQ(g_ext.calls, (std::vector<std::string>{"validate", "hook", "load"}));
    // The live data is all nines by now, so receiving 1 to 5 proves that the bytes came from the
    // image.
    EXPECT_EQ(g_ext.loaded, (Bytes{1, 2, 3, 4, 5}));

    g_ext.refuse = true;
    expect_refused(with_ext, "extension validation refused");
    g_ext.refuse = false;
    g_ext.data = {1, 2, 3};
    expect_refused(with_ext, "extension size differs");

    gb_register_state_extension(nullptr);
    expect_refused(with_ext, "state with the extension after it was cleared");
}

TEST(SaveStateExtension, RegistrationRules) {
    gb_register_state_extension(nullptr);
    ASSERT_TRUE(gb_register_state_extension(&kExtension));
    // The limit lies between these two: 63 characters plus the terminating zero fill the 64-byte
    // name field of the header, while 64 characters leave no room for the zero.
    const std::string long_name(64, 'x'), ok_name(63, 'x');
    gb_state_ext_t bad = kExtension;
    bad.name = long_name.c_str();
    EXPECT_FALSE(gb_register_state_extension(&bad));
    bad.name = "";
    EXPECT_FALSE(gb_register_state_extension(&bad));
    bad.name = nullptr;
    EXPECT_FALSE(gb_register_state_extension(&bad));
    bad = kExtension;
    bad.validate = nullptr;
    EXPECT_FALSE(gb_register_state_extension(&bad));
    EXPECT_EQ(gb_state_extension(), &kExtension) << "a refused descriptor keeps the previous one";
    gb_state_ext_t good = kExtension;
    good.name = ok_name.c_str();
    EXPECT_TRUE(gb_register_state_extension(&good));
    // The registry hands back the very address it was given, and good is a local, so it must be
    // unregistered before this function returns.
    EXPECT_TRUE(gb_register_state_extension(nullptr));
    EXPECT_EQ(gb_state_extension(), nullptr);
}

TEST_F(SaveStateTest, RefusesDamagedImages) {
    const Bytes img = save();
    {
        Bytes b = img;
        // Halfway into the compressed part, well away from the header, so no header check can
        // catch the change.
        b[216 + (b.size() - 216) / 2] ^= 0x5A;
        expect_refused(b, "flipped byte in the compressed stream");
    }
    {
        Bytes b = img;
        // Each of these edits changes one header word and leaves the stream alone, so the refusal
        // has to come from that field disagreeing with the rest of the image or with the program.
        wr32(b, 72, rd32(b, 72) - 1);
        expect_refused(b, "compressed size no longer matches the length");
    }
    {
        Bytes b = img;
        wr32(b, 76, rd32(b, 76) ^ 1);
        expect_refused(b, "CRC mismatch");
    }
    {
        Bytes b = img;
        wr32(b, 68, rd32(b, 68) + 1);
        expect_refused(b, "payload size");
    }
    {
        Bytes b = img;
        wr32(b, 20, 0);
        expect_refused(b, "build tag");
    }
    expect_refused(Bytes(img.begin(), img.end() - 1), "truncated");
    // 216 bytes is a complete header that promises a stream which is not there; 215 is one byte
    // too short to be read as a header at all.
    expect_refused(Bytes(img.begin(), img.begin() + 216), "header only");
    expect_refused(Bytes(img.begin(), img.begin() + 215), "short header");
    EXPECT_FALSE(gb_deserialize_state(ctx_.get(), nullptr, 300));
    EXPECT_FALSE(gb_deserialize_state(nullptr, img.data(), img.size()));
}

TEST_F(SaveStateTest, RefusesOutOfRangeFieldsBehindAValidCrc) {
    const Bytes img = save();
    const Bytes payload = inflate_payload(img);
    ASSERT_FALSE(payload.empty());
    const Offsets o = offsets_for(img);
    struct Case {
        const char *what;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // Many values are the first one past the valid range, such as work RAM bank 8 after 0 to 7, or
    // LY 154 after 0 to 153. Multi-byte values are little-endian: the RTC bytes 00 00 40 make
    // 0x400000, or 4194304 cycles, one full second at the Game Boy clock. Others are valid values
    // that disagree with this machine, such as model 1 on a model 0 context.
    const Case cases[] = {
        {"boot_rom_mapped without a boot ROM", 23, {1}},
        {"boot_rom_mapped 2", 23, {2}},
        {"wram_bank 8", 119, {8}},
        {"vram_bank 2", 120, {2}},
        {"dma.progress 161", 135, {161}},
        {"save name", 52, {'X'}},
        {"configuration: model", 36, {1}},
        {"configuration: compatibility mode", 40, {1}},
        {"configuration: serial switch", 46, {0}},
        {"configuration: carried value", 48, {7}},
        {"flag byte 2", 14, {2}},
        {"RTC cycle count of a whole second", 176, {0x00, 0x00, 0x40}},
        {"picture catch-up thousands of frames behind", 200, {0xFF, 0x8A, 0x8A, 0x8A}},
        {"PPU mode 4", o.ppu + 40, {4}},
        {"PPU LY 154", o.ppu + 4, {154}},
        {"PPU view width", o.ppu + 760, {0x00, 0x10}},
        {"PPU left margin", o.ppu + 752, {49}},
        {"PPU render position", o.ppu + 64, {161}},
        {"PPU negative render position", o.ppu + 64, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"PPU sprite list count", o.ppu + 744, {11}},
        {"APU duty step", o.apu + 40, {8}},
        {"APU channel 2 duty step", o.apu + 76, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"APU wave position", o.apu + 112, {32}},
        {"SGB players 3", o.sgb + 0x8B, {3}},
        {"SGB bit count", o.sgb + 0x18, {200}},
        {"SGB attribute cell", o.sgb + 0x10AF, {9}},
        {"infrared LED 2", o.ir, {2}},
        {"infrared read enable low bits", o.ir + 2, {0x41}},
    };
    for (const Case &c : cases) {
        Bytes p = payload;
        // Only the listed bytes are replaced; the rest of a wider field keeps what the real state
        // had there.
        std::memcpy(&p[c.offset], c.bytes.data(), c.bytes.size());
        expect_refused(repack(img, p), c.what);
    }
    // The repacking itself is sound: an unchanged payload loads.
    const Bytes same = repack(img, payload);
    EXPECT_TRUE(gb_deserialize_state(ctx_.get(), same.data(), same.size()));
}

// A lock-up by an undefined opcode is not part of a state: loading one, or rewinding to one, gives a
// machine that runs again.
TEST_F(SaveStateTest, LoadAndRewindAfterALockUpRun) {
    const Bytes img = save();
    ASSERT_TRUE(gb_rewind_init(ctx_.get(), 8, 1u << 24));
    // Two captures one frame apart give the rewind pass something to go back to. They must survive
    // the state load of the first pass, which uses the buffer call and not the file call that
    // empties the store.
    gb_rewind_capture(ctx_.get());
    run_frames(ctx_.get(), 1);
    gb_rewind_capture(ctx_.get());
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "state load" : "rewind");
        // The program walks C000-DFFF (work RAM banks 0 and 1) incrementing every byte.
        const auto walked = [&] { return Bytes(ctx_->wram, ctx_->wram + 0x2000); };
        // Locked afresh in each pass, because the previous pass ended with a running machine.
        gb_lock_cpu(ctx_.get());
        const Bytes locked = walked();
        run_frames(ctx_.get(), 1);
        // Confirms that the lock shows in work RAM; otherwise the change seen after the restore
        // would not prove that the CPU had resumed.
        ASSERT_TRUE(walked() == locked) << "a locked CPU runs no instruction";
        if (way == 0)
            ASSERT_TRUE(gb_deserialize_state(ctx_.get(), img.data(), img.size()));
        else
            ASSERT_TRUE(gb_rewind_restore(ctx_.get(), 1));
        EXPECT_EQ(ctx_->cpu_locked, 0);
        const Bytes restored = walked();
        run_frames(ctx_.get(), 1);
        EXPECT_FALSE(walked() == restored) << "the program walks work RAM again";
    }
}

TEST_F(SaveStateTest, LoadAppliesTheLiveSgbSettings) {
    sgb_set_colors(ctx_->sgb, 0);
    const Bytes img = save();
    // The live settings are changed after the save, so the image carries colors off while the
    // machine has them on. The load must keep the machine's choice.
    sgb_set_colors(ctx_->sgb, 1);
    sgb_set_cart_border(ctx_->sgb, 0);
    ASSERT_TRUE(gb_deserialize_state(ctx_.get(), img.data(), img.size()));
    EXPECT_EQ(sgb_colors_enabled(ctx_->sgb), 1);
    EXPECT_EQ(sgb_cart_border_enabled(ctx_->sgb), 0);
}

TEST_F(SaveStateTest, StateFiles) {
    const std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/game.state1";
    EXPECT_FALSE(gb_save_state_file(ctx_.get(), ""));
    EXPECT_FALSE(gb_save_state_file(ctx_.get(), nullptr));
    ASSERT_TRUE(gb_save_state_file(ctx_.get(), path.c_str()));
    EXPECT_EQ(state_fixture::read_file(path), save());
    EXPECT_FALSE(exists(path + ".tmp"));

    // The target is a folder: the rename fails, the copy is removed, the folder stays.
    const std::string blocked = dir + "/blocked";
    ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
    EXPECT_FALSE(gb_save_state_file(ctx_.get(), blocked.c_str()));
    EXPECT_FALSE(exists(blocked + ".tmp"));
    EXPECT_TRUE(exists(blocked));
    EXPECT_FALSE(gb_save_state_file(ctx_.get(), (dir + "/missing/x.state1").c_str()));

    // A failed save leaves the previous file untouched.
    const Bytes old = state_fixture::read_file(path);
    run_frames(ctx_.get(), 1);
    // A folder occupying the temporary name stops the copy from being written, so the save fails
    // before the finished file could be replaced.
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0700), 0);
    EXPECT_FALSE(gb_save_state_file(ctx_.get(), path.c_str()));
    EXPECT_EQ(state_fixture::read_file(path), old);
    ASSERT_TRUE(gb_rewind_init(ctx_.get(), 10, 1 << 26));
    ASSERT_TRUE(gb_rewind_capture(ctx_.get()));
    // Moves the machine away from the saved state, so that the equality after the load shows a
    // real restore.
    run_frames(ctx_.get(), 2);

    // Loading a file restores the machine and empties the rewind store; a refused file keeps both.
    const std::string short_file = dir + "/short", header_only = dir + "/header";
    write_file(short_file, Bytes(old.begin(), old.begin() + 215));
    write_file(header_only, Bytes(old.begin(), old.begin() + 216));
    EXPECT_FALSE(gb_load_state_file(ctx_.get(), short_file.c_str()));
    EXPECT_FALSE(gb_load_state_file(ctx_.get(), header_only.c_str()));
    EXPECT_FALSE(gb_load_state_file(ctx_.get(), (dir + "/none").c_str()));
    EXPECT_FALSE(gb_load_state_file(ctx_.get(), ""));
    gb_rewind_stats_t s;
    gb_rewind_stats(&s, ctx_.get());
    // Four refused loads have gone by, and the single capture is still there.
    EXPECT_EQ(s.count, 1u);
    ASSERT_TRUE(gb_load_state_file(ctx_.get(), path.c_str()));
    EXPECT_EQ(save(), old);
    gb_rewind_stats(&s, ctx_.get());
    EXPECT_EQ(s.count, 0u);

    for (const std::string &f : {path, short_file, header_only})
        std::remove(f.c_str());
    rmdir(blocked.c_str());
    rmdir(dir.c_str());
}

TEST_F(SaveStateTest, RefusesContextsWithoutTheirParts) {
    Context bare(gb_create(nullptr));
    // Both outputs start with non-zero values, so finding null and zero afterwards shows that the
    // failing call reset them. The address is never dereferenced.
    uint8_t *image = reinterpret_cast<uint8_t *>(1);
    size_t length = 1;
    EXPECT_FALSE(gb_serialize_state(bare.get(), &image, &length)) << "no cartridge image";
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(gb_save_state_buffer(ctx_.get(), nullptr, &length));
    const Bytes img = save();
    EXPECT_FALSE(gb_deserialize_state(bare.get(), img.data(), img.size()));
}

// Many truncated, bit-flipped and CRC-recomputed variants of a real state: none may crash (the
// sanitizer build runs this too), and every refused one must leave the machine exactly as it was.
TEST_F(SaveStateTest, MutatedImagesNeverCrashOrHalfApply) {
    sgb_set_enabled(ctx_->sgb, 1);
    const Bytes base = save();
    const Bytes payload = inflate_payload(base);
    ASSERT_FALSE(payload.empty());
    const Offsets o = offsets_for(base);
    // Fields the machine uses as indexes, banks or loop bounds get extra attention.
    const size_t hot[] = {14,           23,           119,
                          120,          135,          176,
                          178,          o.ppu + 4,    o.ppu + 40,
                          o.ppu + 60,   o.ppu + 64,   o.ppu + 744,
                          o.ppu + 752,  o.ppu + 756,  o.ppu + 760,
                          o.ppu + 761,  o.apu + 40,   o.apu + 76,
                          o.apu + 112,  o.apu + 156,  o.apu + 8,
                          o.sgb + 0x18, o.sgb + 0x89, o.sgb + 0x8A,
                          o.sgb + 0x8B, o.sgb + 0x8C, o.sgb + 0x3AA0,
                          o.ir,         o.ir + 2};
    // The fixed seed repeats the same variants on each run with the same standard library, so a
    // reported variant number can be reproduced.
    std::mt19937 rng(20261218);
    // Gives an index from 0 to n - 1. n must not be zero, as n - 1 would wrap around.
    auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    int accepted = 0, refused = 0;
    for (int i = 0; i < 1000; ++i) {
        Bytes img;
        switch (i % 4) {
        case 0:
            // The picked length is always below the full size, so this variant is a true
            // truncation and can even be empty.
            img.assign(base.begin(), base.begin() + pick(base.size()));
            break;
        case 1:
            img = base;
            // The bound is drawn again on each pass, but the first pass always runs and k never
            // gets beyond 2, giving one to three flips.
            for (int k = 0; k < 1 + int(pick(3)); ++k)
                img[pick(img.size())] ^= static_cast<uint8_t>(1u << pick(8));
            break;
        case 2: {
            Bytes p = payload;
            for (int k = 0; k < 1 + int(pick(4)); ++k) {
                // About half the writes go to the fields listed above; an even draw over some
                // 378000 bytes would hardly ever hit them.
                const size_t at = pick(2) ? hot[pick(std::size(hot))] : pick(p.size());
                p[at] = static_cast<uint8_t>(pick(256));
            }
            img = repack(base, p);
            break;
        }
        default:
            img = base;
            // 54 words of four bytes are exactly the 216-byte header, so the last possible write
            // covers bytes 212 to 215.
            wr32(img, 4 * pick(54), static_cast<uint32_t>(rng()));
            break;
        }
        const Bytes before = save();
        if (gb_deserialize_state(ctx_.get(), img.data(), img.size())) {
            ++accepted;
            run_frames(ctx_.get(), 1); // whatever was accepted must also run
            // Running a frame moved the machine on, so the base state is put back. A refused
            // variant leaves it as it was, and so each variant starts from the same state.
            ASSERT_TRUE(gb_deserialize_state(ctx_.get(), base.data(), base.size()));
        } else {
            ++refused;
            ASSERT_TRUE(save() == before) << "variant " << i << " was refused but half-applied";
        }
    }
    // The two counts guard the test itself: a loader that accepted nearly everything or nothing at
    // all would otherwise pass unnoticed.
    EXPECT_GT(refused, 500);
    EXPECT_GT(accepted, 0) << "some changes to plain data must still load";
}

} // namespace
