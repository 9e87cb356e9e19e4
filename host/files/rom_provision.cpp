// Cartridge image location and checking, and the colour edition's in-memory patch.
#include "rom_provision.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bps.h"
#include "file_opens.h"
#include "host_text.h"
#include "sha256.h"
#include "state_dir.h"

namespace {

constexpr size_t kErrorSize = 256;
constexpr size_t kMaxScanNames = 256;
constexpr size_t kMaxScanNameLength = 255;
constexpr const char *kCandidateExtensions[] = {".gb", ".gbc", ".sgb"};

// Folder copies are as large as the folder buffers themselves, so a long folder is never cut.
char g_state_dir[1024];
char g_asset_dir[1024];
char g_rom_cfg_path[kRomPathSize];
bool g_paths_ready = false;
char g_located[kRomPathSize];
char g_expected_sha256[65];
// The game's accepted CRC-32 list, as handed over; none until then (the digest decides).
std::vector<uint32_t> g_accepted_crc32s;
char g_last_error[kErrorSize];

void set_last_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(g_last_error, sizeof g_last_error, fmt, ap);
    va_end(ap);
}

void ensure_paths() {
    if (!g_paths_ready)
        init_rom_paths();
}

// A patch is about as large as the image it makes; anything far larger is not one.
constexpr uint64_t kMaxPatchBytes = 4 * kMaxImageBytes;

// Whether the path names something at all: a missing file is passed over without a message, a file that
// exists but cannot be used is named with its reason.
bool exists(const char *path) {
    struct stat st;
    return ::lstat(path, &st) == 0;
}

bool ends_with_separator(const char *s) {
    const size_t n = std::strlen(s);
    return n > 0 && (s[n - 1] == '/' || s[n - 1] == '\\');
}

// Joins folder and name into out; false when the result would not fit (such a path is skipped rather
// than cut, since a cut path names some other file).
bool join_path(char *out, size_t size, const char *folder, const char *name) {
    const char *sep = (folder[0] == '\0' || ends_with_separator(folder)) ? "" : "/";
    const int n = std::snprintf(out, size, "%s%s%s", folder, sep, name);
    return n >= 0 && static_cast<size_t>(n) < size;
}

bool is_candidate_name(const char *name) {
    const size_t n = std::strlen(name);
    for (const char *ext : kCandidateExtensions) {
        const size_t e = std::strlen(ext);
        if (n > e && strcasecmp(name + n - e, ext) == 0)
            return true;
    }
    return false;
}

// Reads the first line of a text file without its line end; false when the file does not open.
bool read_first_line(const char *path, char *out, size_t size) {
    FILE *f = open_regular_file(path, "r");
    if (!f)
        return false;
    out[0] = '\0';
    if (!std::fgets(out, static_cast<int>(size), f))
        out[0] = '\0';
    std::fclose(f);
    size_t n = std::strlen(out);
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r'))
        out[--n] = '\0';
    return true;
}

void remember(const char *path) {
    host_copy_text(g_located, sizeof g_located, path);
}

void write_rom_cfg(const char *path) {
    if (g_rom_cfg_path[0] == '\0')
        return;
    FILE *f = std::fopen(g_rom_cfg_path, "wb");
    if (!f)
        return;
    std::fprintf(f, "%s\n", path);
    std::fclose(f);
}

// The image's bytes; a file that exists but is no usable image (a folder, a FIFO, a device, a file over
// the size limit) is refused with a line that names it and the reason, and that reason is the last error.
uint8_t *read_image(const char *path, size_t *len) {
    char why[160];
    uint8_t *data = read_image_file(path, len, why, sizeof why);
    if (!data && errno != ENOENT) {
        set_last_error("%s: it %s", path, why);
        std::fprintf(stderr, "[Launcher] Cannot use %s as the ROM: it %s\n", path, why);
    }
    return data;
}

bool env_is_exactly_one(const char *name) {
    const char *v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

} // namespace

const char *init_rom_paths(void) {
    host_copy_text(g_state_dir, sizeof g_state_dir, get_state_dir());
    host_copy_text(g_asset_dir, sizeof g_asset_dir, get_asset_dir());
    if (!join_path(g_rom_cfg_path, sizeof g_rom_cfg_path, g_state_dir, "rom.cfg"))
        g_rom_cfg_path[0] = '\0';
    g_paths_ready = true;
    return g_rom_cfg_path;
}

void set_expected_rom_sha256(const char *hex) {
    host_copy_text(g_expected_sha256, sizeof g_expected_sha256, hex);
}

void set_accepted_rom_crc32s(const uint32_t *crcs, int count) {
    if (crcs && count > 0)
        g_accepted_crc32s.assign(crcs, crcs + count);
    else
        g_accepted_crc32s.clear();
}

const char *last_rom_error(void) {
    return g_last_error;
}

namespace {
startup_failure_fn g_startup_failure = nullptr;
} // namespace

void set_startup_failure_handler(startup_failure_fn handler) {
    g_startup_failure = handler;
}

void show_startup_failure_reason(const char *reason) {
    if (g_startup_failure)
        g_startup_failure(reason ? reason : "");
}

void end_run_at_startup(const char *reason) {
    show_startup_failure_reason(reason);
    std::exit(1);
}

const char *rom_path_override(void) {
    const char *v = std::getenv("GBZEPHRA_ROM_PATH");
    return (v && v[0]) ? v : "";
}

int rom_matches_sha256(const uint8_t *data, uint32_t len, const char *hex) {
    if (!data || !hex || hex[0] == '\0')
        return 0;
    char digest[65];
    sha256_hex(data, len, digest);
    return std::strcmp(digest, hex) == 0 ? 1 : 0;
}

int verify_rom_file(const char *path, char *out) {
    if (!path)
        return 0;
    if (out)
        host_copy_text(out, kRomPathSize, path);

    if (!g_accepted_crc32s.empty()) {
        size_t len = 0;
        uint8_t *data = read_image(path, &len);
        if (!data)
            return 0;
        const uint32_t crc = bps_crc32(data, len);
        std::free(data);
        if (std::find(g_accepted_crc32s.begin(), g_accepted_crc32s.end(), crc) != g_accepted_crc32s.end())
            return 1;
        set_last_error("ROM CRC32 mismatch (got %08X)", crc);
        std::fprintf(stderr,
                     "[Launcher] ROM CRC32 mismatch!\n\nGot: %08X\n\nPlease select a valid ROM file.\n", crc);
        return 0;
    }

    if (g_expected_sha256[0] == '\0')
        return 1;
    size_t len = 0;
    uint8_t *data = read_image(path, &len);
    if (!data)
        return 0;
    char digest[65];
    sha256_hex(data, len, digest);
    std::free(data);
    return std::strcmp(digest, g_expected_sha256) == 0 ? 1 : 0;
}

// Why a named image that is there cannot be opened as one, in words that follow "which"; null when it
// is missing or is a regular file (whose contents the image check judges and reports).
const char *unusable_reason(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0)
        return errno == ELOOP ? "is a loop of symbolic links" : nullptr;
    if (S_ISDIR(st.st_mode))
        return "is a folder";
    if (!S_ISREG(st.st_mode))
        return "is not a regular file";
    return nullptr;
}

bool scan_rom_dir(const char *dir, char *out) {
    if (!dir || !out)
        return false;
    DIR *d = opendir(dir);
    if (!d)
        return false;
    std::vector<std::string> names;
    while (names.size() < kMaxScanNames) {
        const dirent *e = readdir(d);
        if (!e)
            break;
        if (is_candidate_name(e->d_name))
            names.emplace_back(e->d_name, std::min(std::strlen(e->d_name), kMaxScanNameLength));
    }
    closedir(d);
    // Byte order of the names; stable so equal (cut) names keep their listing order.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string &a, const std::string &b) { return a.compare(b) < 0; });
    char candidate[kRomPathSize];
    for (const std::string &name : names) {
        if (join_path(candidate, sizeof candidate, dir, name.c_str()) && verify_rom_file(candidate, out))
            return true;
    }
    return false;
}

const char *locate_rom(void) {
    ensure_paths();
    if (g_located[0])
        return g_located;

    char out[kRomPathSize];
    const char *override_path = rom_path_override();
    if (override_path[0]) {
        if (verify_rom_file(override_path, out)) {
            remember(out);
            std::fprintf(stdout, "[Launcher] ROM: %s (selected)\n", g_located);
            return g_located;
        }
        std::fprintf(stderr, "[Launcher] Selected ROM is missing or does not match this build: %s\n",
                     override_path);
        return nullptr;
    }

    char line[kRomPathSize];
    if (g_rom_cfg_path[0] && read_first_line(g_rom_cfg_path, line, sizeof line) && line[0]) {
        if (exists(line) && verify_rom_file(line, out)) {
            remember(out);
            if (std::strcmp(out, line) != 0)
                write_rom_cfg(out);
            std::fprintf(stdout, "[Launcher] ROM: %s (cached)\n", g_located);
            return g_located;
        }
        // A choice that is there but is no file (a folder, a loop of links, a special file) is named
        // with its reason before the search goes on; a stale line for a file that is gone is passed over.
        if (const char *why = unusable_reason(line))
            std::fprintf(stderr,
                         "[Launcher] %s names %s, which %s; looking for an image beside the program\n",
                         g_rom_cfg_path, line, why);
    }

    const char *base = g_state_dir[0] ? g_state_dir : "./";
    char roms[kRomPathSize];
    if (scan_rom_dir(base, out) || (join_path(roms, sizeof roms, base, "roms") && scan_rom_dir(roms, out))) {
        remember(out);
        write_rom_cfg(g_located);
        std::fprintf(stdout, "[Launcher] ROM: %s (found beside the program)\n", g_located);
        return g_located;
    }

    if (env_is_exactly_one("GBZEPHRA_HEADLESS") || env_is_exactly_one("GBZEPHRA_NO_LAUNCHER") ||
        env_is_exactly_one("GBZEPHRA_BENCHMARK")) {
        std::fprintf(stderr,
                     "[Launcher] Unattended launch requires a matching GBZEPHRA_ROM_PATH or rom.cfg\n");
    } else {
        std::fprintf(
            stderr,
            "[Launcher] No ROM selected. Put a .gb/.gbc file beside the program (or in roms/), or write its "
            "full path as the first line of %s\n",
            g_rom_cfg_path[0] ? g_rom_cfg_path : "rom.cfg");
    }
    return nullptr;
}

uint8_t *load_rom_file(const char *path, uint32_t *size) {
    char why[160] = "is not named";
    size_t len = 0;
    uint8_t *data = path ? read_image_file(path, &len, why, sizeof why) : nullptr;
    if (!data) {
        std::fprintf(stderr, "[Launcher] Cannot open ROM: %s (it %s)\n", path ? path : "", why);
        return nullptr;
    }
    if (size)
        *size = static_cast<uint32_t>(len);
    return data;
}

int apply_named_patch(const char *name, const uint8_t *data, uint32_t len, uint8_t **out, uint32_t *out_len,
                      const char *expected_hex) {
    g_last_error[0] = '\0';
    if (out)
        *out = nullptr;
    if (out_len)
        *out_len = 0;
    if (!name || name[0] == '\0' || !data || !out || !out_len) {
        set_last_error("internal: bad patch request");
        return 0;
    }
    ensure_paths();

    // The asset folder's copy, else the state folder's; the first that exists is the one read.
    char path[kRomPathSize];
    bool named = join_path(path, sizeof path, g_asset_dir, name) && exists(path);
    if (!named && std::strcmp(g_state_dir, g_asset_dir) != 0)
        named = join_path(path, sizeof path, g_state_dir, name) && exists(path);
    size_t patch_len = 0;
    char why[160] = "";
    uint8_t *patch = named ? read_regular_file(path, kMaxPatchBytes, &patch_len, why, sizeof why) : nullptr;
    if (!patch) {
        if (named)
            set_last_error("patch file %s cannot be used: it %s", path, why);
        else
            set_last_error("patch file not found next to the executable: %s", name);
        return 0;
    }

    uint8_t *target = nullptr;
    size_t target_len = 0;
    char bps_error[160];
    const int rc = bps_apply(patch, patch_len, data, len, &target, &target_len, bps_error, sizeof bps_error);
    std::free(patch);
    if (rc != 0) {
        if (std::strncmp(bps_error, "damaged", 7) == 0)
            set_last_error("patch file %s cannot be used: %s", path, bps_error);
        else
            set_last_error("%s does not apply to this ROM: %s", name, bps_error);
        return 0;
    }
    if (expected_hex && expected_hex[0] &&
        !rom_matches_sha256(target, static_cast<uint32_t>(target_len), expected_hex)) {
        std::free(target);
        set_last_error("%s produced an image this build was not compiled from", name);
        return 0;
    }
    *out = target;
    *out_len = static_cast<uint32_t>(target_len);
    return 1;
}
