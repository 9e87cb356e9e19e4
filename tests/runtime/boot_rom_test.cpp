// Boot-ROM lookup, check, memory of the user's choice, loading and dispatch, in a temporary state folder
// with fixture images whose digests stand in for the translated builds'.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boot_rom.h"
#include "gb.h"
#include "sha256.h"
#include "state_dir.h"

namespace fs = std::filesystem;

namespace {

// Makes a repeatable image in which byte i is i * 7 + seed cut to eight bits: with seed 1 the
// bytes run 1, 8, 15, and byte 37 is 260 - 256 = 4. Images of one size with different seeds differ
// in content, so their digests differ too.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + seed);
    return v;
}

// Creates the parent folders first, so a nested name such as bios/dmg_boot.bin works in an empty
// state folder. The stream is a temporary that closes at the end of the statement, so the data is
// written out before a caller looks the file up.
void write_file(const fs::path &path, const void *data, size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}
void write_file(const fs::path &path, const std::vector<uint8_t> &data) {
    write_file(path, data.data(), data.size());
}
// Writes the string's bytes without a terminating null and in binary mode, so the CR LF and LF
// cases reach the lookup unchanged.
void write_file(const fs::path &path, const std::string &text) {
    write_file(path, text.data(), text.size());
}

// A file that cannot be opened reads as an empty string, so a missing configuration shows up as a
// mismatch in the caller's comparison.
std::string read_text(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fake boot builds record the dispatches they receive.
struct dispatch_log_t {
    // Counts since the last reset to {}; the other two fields describe the latest call only.
    int calls = 0;
    bool cgb = false;
    uint16_t addr = 0;
} g_dispatched;
void fake_dmg_dispatch(gb_context_t *, uint16_t addr) {
    // The braces are evaluated before the assignment, so the old count is read before the whole
    // record is replaced.
    g_dispatched = {g_dispatched.calls + 1, false, addr};
}
void fake_cgb_dispatch(gb_context_t *, uint16_t addr) {
    g_dispatched = {g_dispatched.calls + 1, true, addr};
}

// Gives each test its own state folder and registers fake builds whose digests are those of dmg_
// and cgb_. A file is therefore valid for a model only when it holds that model's fixture image.
// Tests place files below dir_ through path() and get a running machine from machine().
class BootRomTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velkora_boot_XXXXXX";
        // mkdtemp writes the final name into tmpl, which is why it is a local array and not a
        // literal.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Has to come before resolve_app_paths(), so that the paths worked out there lie in the
        // temporary folder and not in the user's own state folder.
        setenv("GBZEPHRA_STATE_DIR", dir_.c_str(), 1);
        resolve_app_paths();
        // The digests must be filled in before the builds that refer to them are registered.
        sha256_hex(dmg_.data(), dmg_.size(), dmg_hex_);
        sha256_hex(cgb_.data(), cgb_.size(), cgb_hex_);
        dmg_build_ = {dmg_hex_, fake_dmg_dispatch};
        cgb_build_ = {cgb_hex_, fake_cgb_dispatch};
        gb_set_boot_build_override(false, &dmg_build_);
        gb_set_boot_build_override(true, &cgb_build_);
        g_dispatched = {};
    }
    void TearDown() override {
        // The overrides were given addresses of this fixture's members, so they are withdrawn
        // before the fixture is destroyed.
        gb_set_boot_build_override(false, nullptr);
        gb_set_boot_build_override(true, nullptr);
        unsetenv("GBZEPHRA_STATE_DIR");
        // Resolved again after the variable is gone, so that later tests do not keep paths into
        // the folder deleted on the next line.
        resolve_app_paths();
        fs::remove_all(dir_);
    }
    std::string path(const char *name) const { return (fs::path(dir_) / name).string(); }

    // A machine of the model with a small cartridge attached.
    gb_context_t *machine(bool cgb) {
        // Fields not set here are zero. The caller owns the returned context and ends it with
        // gb_destroy().
        gb_config_t config{};
        config.model = cgb ? 1 : 0;
        config.cgb_supported = cgb ? 1 : 0;
        config.option1 = 1;
        config.serial_enabled = 1;
        config.value = 100;
        gb_context_t *ctx = gb_create(&config);
        std::vector<uint8_t> rom(0x8000, 0);
        // 0x143 is the cartridge header's CGB flag; 0x80 marks a game that supports CGB functions,
        // so the header agrees with the model asked for.
        rom[0x143] = cgb ? 0x80 : 0x00;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(gb_load_rom(ctx, rom.data(), rom.size()));
        return ctx;
    }

    std::string dir_;
    std::vector<uint8_t> dmg_ = pattern(GB_DMG_BOOT_ROM_SIZE, 1);
    std::vector<uint8_t> cgb_ = pattern(GB_CGB_BOOT_ROM_SIZE, 2);
    // 64 hexadecimal digits of a SHA-256 digest and the terminating null.
    char dmg_hex_[65];
    char cgb_hex_[65];
    gb_boot_build_t dmg_build_;
    gb_boot_build_t cgb_build_;
};

TEST_F(BootRomTest, FileCheckNeedsTheModelsSizeAndDigest) {
    // Begins with the complete valid CGB image, so a check that read only the first 2,304 bytes
    // and ignored the file's length would wrongly accept it.
    std::vector<uint8_t> longer = cgb_;
    longer.push_back(0);
    std::vector<uint8_t> other = pattern(GB_DMG_BOOT_ROM_SIZE, 9);
    write_file(path("dmg.bin"), dmg_);
    write_file(path("cgb.bin"), cgb_);
    write_file(path("long.bin"), longer);
    write_file(path("other.bin"), other);
    const struct {
        const char *file;
        bool cgb;
        bool ok;
    } cases[] = {
        {"dmg.bin", false, true},      {"cgb.bin", true, true},
        {"long.bin", true, false},                                  // 2,305 bytes: the wrong size
        {"cgb.bin", false, false},                                  // a CGB image offered as DMG
        {"dmg.bin", true, false},      {"other.bin", false, false}, // right size, wrong digest
        {"missing.bin", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.cgb ? " as CGB" : " as DMG"));
        // Both checks are asked about every file and have to agree.
        EXPECT_EQ(gb_boot_rom_file_matches(path(c.file).c_str(), c.cgb), c.ok);
        EXPECT_EQ(gb_boot_rom_file_ok(path(c.file).c_str(), c.cgb), c.ok);
    }
    // No path, whether null or empty, counts as no valid image.
    EXPECT_FALSE(gb_boot_rom_file_ok(nullptr, false));
    EXPECT_FALSE(gb_boot_rom_file_ok("", true));
}

TEST_F(BootRomTest, FindReadsTheConfigurationLineThenFallsBackToTheDefault) {
    const std::string mine = path("mine.bin");
    const struct {
        const char *name;
        bool cgb;
        // A format string: its %s becomes the full path of mine.bin, so each row controls the line
        // ending and what stands before the path.
        const char *config; // null: no configuration file
        bool mine_valid;    // mine.bin holds the model's image (else a wrong one)
        bool default_present;
        bool found;
        // Matters for failed lookups too. When nothing is found the buffer still names the default
        // path, which gives a caller something to report.
        bool buffer_is_mine; // else the default path
    } cases[] = {
        {"line ending in CR LF", false, "%s\r\n", true, false, true, true},
        {"line ending in LF", true, "%s\n", true, false, true, true},
        {"only the first line counts", false, "nowhere.bin\n%s\n", true, false, false, false},
        {"wrong image falls back to the default", false, "%s\n", false, true, true, false},
        {"wrong image and no default", true, "%s", false, false, false, false},
        {"no configuration file, default present", true, nullptr, true, true, true, false},
        {"nothing at all", false, nullptr, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty folder; otherwise a configuration or default image left
        // by the previous row could be found.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const std::vector<uint8_t> &image = c.cgb ? cgb_ : dmg_;
        // The wrong image has the right size, so only its digest can rule it out.
        write_file(mine, c.mine_valid ? image : pattern(image.size(), 77));
        if (c.config) {
            char line[2048];
            std::snprintf(line, sizeof line, c.config, mine.c_str());
            write_file(path(c.cgb ? "bios_cgb.cfg" : "bios_dmg.cfg"), std::string(line));
        }
        // The folder and names that the lookup uses when the configuration leads nowhere. In the
        // "only the first line counts" row this file is absent, so the lookup fails although line
        // two names a valid image.
        const std::string def = path(c.cgb ? "bios/cgb_boot.bin" : "bios/dmg_boot.bin");
        if (c.default_present)
            write_file(def, image);
        char buf[1024];
        EXPECT_EQ(gb_locate_boot_rom(c.cgb, buf, sizeof buf), c.found);
        EXPECT_EQ(std::string(buf), c.buffer_is_mine ? mine : def);
    }
    char buf[4];
    // A null buffer or one without room is answered with false, before any path can be returned.
    EXPECT_FALSE(gb_locate_boot_rom(false, nullptr, 16));
    EXPECT_FALSE(gb_locate_boot_rom(false, buf, 0));
}

// The caller names no model: which file gets written follows from the image itself. Picking the
// CGB image must leave the DMG configuration uncreated, and the later DMG pick must not disturb
// the CGB one, which the lookup at the end of the round trip confirms.
TEST_F(BootRomTest, RememberWritesTheConfigurationOfTheImagesModel) {
    write_file(path("pick_cgb.bin"), cgb_);
    write_file(path("pick_dmg.bin"), dmg_);
    // 300 bytes fit neither model, so this file is refused whichever model it is tried as.
    write_file(path("junk.bin"), pattern(300, 5));

    EXPECT_TRUE(gb_remember_boot_rom(path("pick_cgb.bin").c_str()));
    EXPECT_EQ(read_text(path("bios_cgb.cfg")), path("pick_cgb.bin") + "\n");
    EXPECT_FALSE(fs::exists(path("bios_dmg.cfg")));

    EXPECT_TRUE(gb_remember_boot_rom(path("pick_dmg.bin").c_str()));
    EXPECT_EQ(read_text(path("bios_dmg.cfg")), path("pick_dmg.bin") + "\n");

    // What was remembered is what the lookup finds.
    char buf[1024];
    EXPECT_TRUE(gb_locate_boot_rom(true, buf, sizeof buf));
    EXPECT_EQ(std::string(buf), path("pick_cgb.bin"));

    // Both files are removed so that the last two checks prove the refused calls wrote nothing,
    // instead of seeing what the successful ones left.
    fs::remove(path("bios_cgb.cfg"));
    fs::remove(path("bios_dmg.cfg"));
    EXPECT_FALSE(gb_remember_boot_rom(path("junk.bin").c_str()));
    EXPECT_FALSE(gb_remember_boot_rom(path("missing.bin").c_str()));
    EXPECT_FALSE(gb_remember_boot_rom(nullptr));
    EXPECT_FALSE(fs::exists(path("bios_cgb.cfg")));
    EXPECT_FALSE(fs::exists(path("bios_dmg.cfg")));
}

TEST_F(BootRomTest, RememberRefusesAPathThatCannotBeReadBack) {
    // The configuration holds one line: a valid image whose name contains a line break would be stored
    // as a path that the lookup cuts short, so it is refused instead of reported as remembered.
    const std::string odd = path("odd\nname.bin");
    write_file(odd, dmg_);
    // Shows that the image itself is acceptable, so the refusal below can only be due to its name.
    ASSERT_TRUE(gb_boot_rom_file_ok(odd.c_str(), false));
    EXPECT_FALSE(gb_remember_boot_rom(odd.c_str()));
    EXPECT_FALSE(fs::exists(path("bios_dmg.cfg")));
}

TEST_F(BootRomTest, LoadMapsAValidImageAndResetsIntoIt) {
    write_file(path("bios/cgb_boot.bin"), cgb_);
    gb_context_t *ctx = machine(true);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(gb_load_boot_rom_file(ctx, "")); // no path: bios_cgb.cfg, then bios/cgb_boot.bin
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The boot line goes to stderr and gives the model and the start address; the captured text is
    // added to a failure report because capturing hides it from the console.
    EXPECT_NE(err.find("[BOOT] implementation=LLE model=CGB pc=0000\n"), std::string::npos) << err;
    EXPECT_TRUE(ctx->boot_rom_mapped);
    EXPECT_EQ(ctx->boot_rom_size, GB_CGB_BOOT_ROM_SIZE);
    // A machine inside the boot ROM starts at 0000 with nothing set up, whereas the post-boot
    // state that the refused loads keep starts at 0100.
    EXPECT_EQ(ctx->pc, 0x0000);
    EXPECT_EQ(ctx->sp, 0x0000);
    EXPECT_STREQ(gb_boot_implementation(), "LLE");
    gb_destroy(ctx);
}

// Every row runs on a DMG machine. The valid CGB image is therefore a wrong digest here: it has a
// size that can be attached, so it stays attached but unmapped. The image one byte longer than the
// CGB size fits no model and is not attached at all, although its message is the same.
TEST_F(BootRomTest, LoadRefusesMissingAndWrongImagesWithABootLine) {
    write_file(path("cgb.bin"), cgb_);
    write_file(path("wrong.bin"), pattern(GB_DMG_BOOT_ROM_SIZE, 40));
    write_file(path("long.bin"), pattern(GB_CGB_BOOT_ROM_SIZE + 1, 2));
    const struct {
        const char *file; // null: no path given, and nothing in the state folder
        const char *line;
        bool attached; // the image stays attached (unmapped) when only the digest is wrong
    } cases[] = {
        {"missing.bin", "[BOOT] LLE requires the real BIOS at %s (or --boot-rom PATH)\n", false},
        {nullptr, "[BOOT] LLE requires the real BIOS at %s (or --boot-rom PATH)\n", false},
        {"wrong.bin", "[BOOT] BIOS at %s differs from this build's translated boot ROM\n", true},
        {"cgb.bin", "[BOOT] BIOS at %s differs from this build's translated boot ROM\n", true},
        {"long.bin", "[BOOT] BIOS at %s differs from this build's translated boot ROM\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(none)");
        gb_context_t *ctx = machine(false);
        // Without a path the message has to name the default location, since the fresh folder
        // holds no configuration.
        const std::string p = c.file ? path(c.file) : path("bios/dmg_boot.bin");
        char line[2048];
        std::snprintf(line, sizeof line, c.line, p.c_str());
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(gb_load_boot_rom_file(ctx, c.file ? p.c_str() : nullptr));
        EXPECT_NE(::testing::internal::GetCapturedStderr().find(line), std::string::npos);
        EXPECT_FALSE(ctx->boot_rom_mapped);
        EXPECT_EQ(ctx->pc, 0x0100); // still in the post-boot state
        EXPECT_EQ(ctx->boot_rom != nullptr, c.attached);
        gb_destroy(ctx);
    }
    // A machine without a cartridge refuses the load, and so does a null machine.
    gb_context_t *no_cart = gb_create(nullptr);
    EXPECT_FALSE(gb_load_boot_rom_file(no_cart, path("cgb.bin").c_str()));
    gb_destroy(no_cart);
    EXPECT_FALSE(gb_load_boot_rom_file(nullptr, nullptr));
}

// With no path given, a bios_dmg.cfg whose file cannot be used is what the message names, with its
// own reason, not the default path tried after it.
TEST_F(BootRomTest, LoadNamesTheConfiguredFileWhenItCannotBeUsed) {
    write_file(path("wrong.bin"), pattern(GB_DMG_BOOT_ROM_SIZE, 40));
    // A path that exists but is not a regular file has its own message, separate from "missing"
    // and "differs".
    std::filesystem::create_directories(path("a_folder.bin"));
    const struct {
        const char *file;
        const char *line;
    } cases[] = {
        {"missing.bin", "[BOOT] LLE requires the real BIOS at %s (or --boot-rom PATH)\n"},
        {"wrong.bin", "[BOOT] BIOS at %s differs from this build's translated boot ROM\n"},
        {"a_folder.bin", "[BOOT] Cannot use the BIOS at %s: it is a folder\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Opening the file for writing replaces its old content, so each case sees only its own
        // line. No default image exists in this test, so every load fails and only the reported
        // path and reason vary.
        write_file(path("bios_dmg.cfg"), path(c.file) + "\n");
        gb_context_t *ctx = machine(false);
        char line[2048];
        std::snprintf(line, sizeof line, c.line, path(c.file).c_str());
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(gb_load_boot_rom_file(ctx, nullptr));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(line), std::string::npos) << err;
        gb_destroy(ctx);
    }
}

TEST_F(BootRomTest, WithoutATranslatedBuildNoImageIsValid) {
    // Removes the fake DMG build that SetUp registered; the file written next is the same image
    // that other tests see accepted.
    gb_set_boot_build_override(false, nullptr);
    write_file(path("dmg.bin"), dmg_);
    // This test program links no boot-ROM build, so nothing can match.
    EXPECT_EQ(gb_boot_build(false), nullptr);
    EXPECT_FALSE(gb_boot_rom_file_ok(path("dmg.bin").c_str(), false));
    gb_context_t *ctx = machine(false);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(gb_load_boot_rom_file(ctx, path("dmg.bin").c_str()));
    ::testing::internal::GetCapturedStderr();
    gb_destroy(ctx);
}

// The DMG boot ROM covers 0000-00FF. The CGB one adds 0200-08FF and leaves 0100-01FF to the
// cartridge header, so 0150 and 01FF go to the game while 00FE and 0200 do not. The rows sit on
// both sides of each border.
TEST_F(BootRomTest, DispatchRoutesOnlyTheBootRomsOwnAddresses) {
    write_file(path("dmg.bin"), dmg_);
    write_file(path("cgb.bin"), cgb_);
    const struct {
        bool cgb;
        uint16_t pc;
        bool routed;
    } cases[] = {
        {false, 0x0000, true},  {false, 0x00FF, true}, {false, 0x0100, false}, {false, 0x0150, false},
        {false, 0x0200, false}, {true, 0x00FE, true},  {true, 0x0150, false},  {true, 0x01FF, false},
        {true, 0x0200, true},   {true, 0x08FF, true},  {true, 0x0900, false},  {true, 0xFF80, false},
    };
    // One machine per model serves all rows of that model; rows for the other are skipped.
    for (bool cgb : {false, true}) {
        gb_context_t *ctx = machine(cgb);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(gb_load_boot_rom_file(ctx, path(cgb ? "cgb.bin" : "dmg.bin").c_str()));
        ::testing::internal::GetCapturedStderr();
        for (const auto &c : cases) {
            if (c.cgb != cgb)
                continue;
            SCOPED_TRACE(c.pc);
            // Reset per address, so the count below is 1 or 0 for this call alone.
            g_dispatched = {};
            EXPECT_EQ(gb_dispatch_boot_rom(ctx, c.pc), c.routed);
            EXPECT_EQ(g_dispatched.calls, c.routed ? 1 : 0);
            if (c.routed) {
                EXPECT_EQ(g_dispatched.cgb, cgb);
                EXPECT_EQ(g_dispatched.addr, c.pc);
            }
        }
        // Once unmapped, everything goes to the game.
        gb_write8(ctx, 0xFF50, 0x01);
        g_dispatched = {};
        // 0x0000 is inside the boot ROM for both models, so only the unmapping write can explain
        // the false.
        EXPECT_FALSE(gb_dispatch_boot_rom(ctx, 0x0000));
        EXPECT_EQ(g_dispatched.calls, 0);
        gb_destroy(ctx);
    }
}

TEST_F(BootRomTest, MappedImageWithoutItsTranslatedBuildEndsTheRun) {
    write_file(path("dmg.bin"), dmg_);
    gb_context_t *ctx = machine(false);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(gb_load_boot_rom_file(ctx, path("dmg.bin").c_str()));
    ::testing::internal::GetCapturedStderr();
    // Another image mapped in its place, as a state load of a different boot ROM would leave it.
    const std::vector<uint8_t> other = pattern(GB_DMG_BOOT_ROM_SIZE, 3);
    // This call attaches an image by size without comparing digests, which is what lets the
    // unknown one in; the reset that follows maps it.
    ASSERT_TRUE(gb_load_boot_rom(ctx, other.data(), other.size()));
    gb_reset(ctx, false);
    ASSERT_TRUE(ctx->boot_rom_mapped);
    // Dispatch has no game code to fall back on for an address the boot ROM covers, so it ends the
    // process with status 1. That happens in a child, and the test carries on to destroy its
    // context.
    EXPECT_EXIT(gb_dispatch_boot_rom(ctx, 0x0000), ::testing::ExitedWithCode(1),
                "\\[BOOT\\] mapped BIOS has no matching native body");
    EXPECT_EQ(g_dispatched.calls, 0);
    gb_destroy(ctx);
}

} // namespace
