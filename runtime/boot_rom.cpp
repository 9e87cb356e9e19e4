#include "boot_rom.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_opens.h"
#include "gb.h"
#include "sha256.h"
#include "state_dir.h"

namespace {

constexpr char kCgbConfig[] = "bios_cgb.cfg";
constexpr char kDmgConfig[] = "bios_dmg.cfg";
constexpr char kCgbDefault[] = "bios/cgb_boot.bin";
constexpr char kDmgDefault[] = "bios/dmg_boot.bin";
constexpr size_t kReadLimit = GB_CGB_BOOT_ROM_SIZE + 1;
constexpr size_t kPathSize = 1024;

const gb_boot_build_t *g_override[2] = {nullptr, nullptr};
const gb_boot_builds_t *g_builds = nullptr;

size_t model_size(bool cgb) {
    return cgb ? GB_CGB_BOOT_ROM_SIZE : GB_DMG_BOOT_ROM_SIZE;
}

const char *expected_digest(bool cgb) {
    const gb_boot_build_t *build = gb_boot_build(cgb);
    return build && build->sha256 ? build->sha256 : "";
}

int hex_digit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Whether the digest's lower-case hexadecimal form is the expected text: an image is valid only then.
// Every dispatch into the boot ROM asks, so the text is read once into the 32 bytes it stands for and
// kept with a copy of itself (per model and thread); a text that is not 64 lower-case digits matches no
// digest.
bool digest_matches(const uint8_t digest[32], bool cgb) {
    struct Expected {
        char text[66] = {}; // one more than a valid text, so a longer one differs from its copy
        bool valid = false;
        uint8_t bytes[32] = {};
    };
    thread_local Expected expected[2];
    Expected &e = expected[cgb ? 1 : 0];
    const char *text = expected_digest(cgb);
    if (std::strncmp(e.text, text, sizeof e.text) != 0) {
        std::strncpy(e.text, text, sizeof e.text);
        e.valid = std::strlen(text) == 64;
        for (int i = 0; e.valid && i < 32; ++i) {
            const int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
            e.valid = high >= 0 && low >= 0;
            e.bytes[i] = static_cast<uint8_t>(high << 4 | (low & 0x0F));
        }
    }
    return e.valid && std::memcmp(digest, e.bytes, 32) == 0;
}

// Reads up to kReadLimit bytes; false on an open or read error.
bool read_image(const char *path, uint8_t *buf, size_t *len) {
    FILE *f = open_regular_file(path, "rb");
    if (!f)
        return false;
    *len = std::fread(buf, 1, kReadLimit, f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return !failed;
}

} // namespace

const gb_boot_build_t *gb_boot_build(bool cgb) {
    if (g_override[cgb])
        return g_override[cgb];
    if (!g_builds)
        return nullptr;
    return cgb ? g_builds->cgb : g_builds->dmg;
}

void gb_set_boot_builds(const gb_boot_builds_t *builds) {
    g_builds = builds;
}

void gb_set_boot_build_override(bool cgb, const gb_boot_build_t *build) {
    g_override[cgb] = build;
}

bool gb_boot_rom_file_matches(const char *path, bool cgb) {
    uint8_t buf[kReadLimit];
    size_t len = 0;
    if (!read_image(path, buf, &len) || len != model_size(cgb))
        return false;
    uint8_t digest[32];
    sha256_ctx_t sha;
    sha256_init(&sha);
    sha256_update(&sha, buf, len);
    sha256_final(&sha, digest);
    return digest_matches(digest, cgb);
}

bool gb_boot_rom_file_ok(const char *path, bool cgb) {
    return path && path[0] != '\0' && gb_boot_rom_file_matches(path, cgb);
}

bool gb_find_boot_rom(bool cgb, char *out, size_t size) {
    out[0] = '\0';
    char config[kPathSize];
    state_path(cgb ? kCgbConfig : kDmgConfig, config, sizeof(config));
    if (FILE *f = open_regular_file(config, "rb")) {
        if (!std::fgets(out, static_cast<int>(size), f))
            out[0] = '\0';
        std::fclose(f);
        out[std::strcspn(out, "\r\n")] = '\0';
        if (gb_boot_rom_file_ok(out, cgb))
            return true;
    }
    state_path(cgb ? kCgbDefault : kDmgDefault, out, size);
    return gb_boot_rom_file_ok(out, cgb);
}

bool gb_locate_boot_rom(bool cgb, char *out, size_t size) {
    if (!out || size == 0)
        return false;
    return gb_find_boot_rom(cgb, out, size);
}

bool gb_remember_boot_rom(const char *path) {
    // The configuration file holds one line, so a path with a line break in it could not be read back.
    if (!path || std::strpbrk(path, "\r\n"))
        return false;
    const char *name;
    if (gb_boot_rom_file_ok(path, true))
        name = kCgbConfig;
    else if (gb_boot_rom_file_ok(path, false))
        name = kDmgConfig;
    else
        return false;
    char config[kPathSize];
    state_path(name, config, sizeof(config));
    FILE *f = std::fopen(config, "wb");
    if (!f)
        return false;
    const bool wrote = std::fprintf(f, "%s\n", path) > 0;
    const bool closed = std::fclose(f) == 0;
    return wrote && closed;
}

namespace {
// The reason the last boot ROM load failed, one line without the log tag, for a start-up that shows it.
char g_boot_rom_error[kPathSize + 200] = "";
} // namespace

const char *gb_boot_rom_error(void) {
    return g_boot_rom_error;
}

bool gb_load_boot_rom_file(gb_context_t *ctx, const char *path) {
    g_boot_rom_error[0] = '\0';
    if (!ctx || !ctx->rom)
        return false;
    const bool cgb = gb_cgb_hardware(ctx);
    char located[kPathSize];
    if (!path || path[0] == '\0') {
        // When neither the configured file nor the default one is usable, the messages below name the
        // configured file, the user's choice, with its own reason rather than the default path.
        if (!gb_locate_boot_rom(cgb, located, sizeof(located))) {
            char config[kPathSize];
            state_path(cgb ? kCgbConfig : kDmgConfig, config, sizeof(config));
            char chosen[kPathSize] = "";
            if (FILE *f = open_regular_file(config, "rb")) {
                if (!std::fgets(chosen, static_cast<int>(sizeof chosen), f))
                    chosen[0] = '\0';
                std::fclose(f);
                chosen[std::strcspn(chosen, "\r\n")] = '\0';
            }
            if (chosen[0])
                std::snprintf(located, sizeof located, "%s", chosen);
        }
        path = located;
    }
    char why[160];
    FILE *f = open_regular_file(path, "rb", nullptr, why, sizeof why);
    if (!f) {
        if (errno == ENOENT)
            std::snprintf(g_boot_rom_error, sizeof g_boot_rom_error,
                          "LLE requires the real BIOS at %s (or --boot-rom PATH)", path);
        else
            std::snprintf(g_boot_rom_error, sizeof g_boot_rom_error, "Cannot use the BIOS at %s: it %s", path,
                          why);
        gb_print_err("[BOOT] %s\n", g_boot_rom_error);
        return false;
    }
    uint8_t buf[kReadLimit];
    const size_t len = std::fread(buf, 1, kReadLimit, f);
    const bool read_failed = std::ferror(f) != 0;
    std::fclose(f);
    if (read_failed || !gb_load_boot_rom(ctx, buf, len) || ctx->boot_rom_size != model_size(cgb) ||
        !digest_matches(ctx->boot_rom_sha256, cgb)) {
        std::snprintf(g_boot_rom_error, sizeof g_boot_rom_error,
                      "BIOS at %s differs from this build's translated boot ROM", path);
        gb_print_err("[BOOT] %s\n", g_boot_rom_error);
        return false;
    }
    gb_reset(ctx, false);
    gb_print_err("[BOOT] implementation=%s model=%s pc=%04X\n", gb_boot_implementation(), cgb ? "CGB" : "DMG",
                 ctx->pc);
    return true;
}

const char *gb_boot_implementation(void) {
    return "LLE";
}

bool gb_dispatch_boot_rom(gb_context_t *ctx, uint16_t pc) {
    if (!ctx->boot_rom_mapped)
        return false;
    // 0x0100-0x01FF is the cartridge header, which goes to the game even while the boot ROM is mapped.
    const bool in_boot =
        pc <= 0x00FF || (ctx->boot_rom_size == GB_CGB_BOOT_ROM_SIZE && pc >= 0x0200 && pc <= 0x08FF);
    if (!in_boot)
        return false;
    const bool cgb = gb_cgb_hardware(ctx);
    const gb_boot_build_t *build = gb_boot_build(cgb);
    if (!ctx->boot_rom || ctx->boot_rom_size != model_size(cgb) || !build || !build->dispatch ||
        !digest_matches(ctx->boot_rom_sha256, cgb)) {
        gb_print_err("[BOOT] mapped BIOS has no matching native body\n");
        std::exit(1);
    }
    build->dispatch(ctx, pc);
    return true;
}
