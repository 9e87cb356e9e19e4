/*
 * Decides once where the program's shipped files and its saved files live, and builds paths in
 * those folders. The first request for either folder runs resolve_app_paths, which fills three
 * static buffers from the executable's location and the environment; later requests reuse them. A
 * stored folder is either empty, meaning the working folder, or ends in a separator, so a path is
 * made by plain concatenation. ensure_state_dir is the one step here that changes the disk.
 */
#include "state_dir.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "file_opens.h"

namespace {
constexpr size_t kFolderSize = 1024;
// Overrides longer than this are ignored, leaving room for the added separator and the NUL.
constexpr size_t kMaxOverride = 1021;

char g_program_dir[kFolderSize];
char g_asset_dir[kFolderSize];
char g_state_dir[kFolderSize];
bool g_resolved = false;

bool is_sep(char c) {
    return c == '/' || c == '\\';
}

// Copies an override folder, adding "/" unless it already ends in a separator; false when unusable.
bool take_override(const char *value, char *out) {
    // An empty variable counts as unset, so the caller falls through to its next choice.
    if (!value || !*value)
        return false;
    const size_t len = std::strlen(value);
    if (len > kMaxOverride)
        return false;
    std::memcpy(out, value, len);
    out[len] = '\0';
    if (!is_sep(value[len - 1])) {
        out[len] = '/';
        out[len + 1] = '\0';
    }
    return true;
}

// Keeps the folder part of a path, up to and including its last separator.
bool take_folder_of(const char *path, size_t len, char *out) {
    // "/opt/gb/run" gives cut = 8 and the folder "/opt/gb/". A bare file name has no separator and
    // fails, with out untouched.
    size_t cut = 0;
    for (size_t i = 0; i < len; ++i)
        if (is_sep(path[i]))
            cut = i + 1;
    if (cut == 0 || cut > kFolderSize - 1)
        return false;
    std::memcpy(out, path, cut);
    out[cut] = '\0';
    return true;
}

// The folder that holds "X.app/Contents/MacOS/" when the program folder is such a bundle folder.
bool take_bundle_parent(const char *program_dir, char *out) {
    size_t len = std::strlen(program_dir);
    if (len == 0 || !is_sep(program_dir[len - 1]))
        return false;
    --len; // drop the trailing separator
    // Walks back from end to the separator before it, stores where the component starts and
    // returns its length.
    auto component_before = [&](size_t end, size_t *start) {
        size_t i = end;
        while (i > 0 && !is_sep(program_dir[i - 1]))
            --i;
        *start = i;
        return end - i;
    };
    size_t macos_start, contents_start, app_start;
    const size_t macos_len = component_before(len, &macos_start);
    // A start of 0 is refused because the next step takes macos_start - 1, which would wrap around
    // in an unsigned type.
    if (macos_len != 5 || std::strncmp(program_dir + macos_start, "MacOS", 5) != 0 || macos_start == 0)
        return false;
    const size_t contents_len = component_before(macos_start - 1, &contents_start);
    if (contents_len != 8 || std::strncmp(program_dir + contents_start, "Contents", 8) != 0 ||
        contents_start == 0)
        return false;
    const size_t app_len = component_before(contents_start - 1, &app_start);
    if (app_len <= 3 || std::strncmp(program_dir + app_start + app_len - 4, ".app", 4) != 0)
        return false;
    // For "/Apps/X.app/Contents/MacOS/" app_start is 6 and the result "/Apps/". A bundle path that
    // begins at the .app component gives an empty folder and still succeeds.
    std::memcpy(out, program_dir, app_start);
    out[app_start] = '\0';
    return true;
}

// A path that does not fit is cut to size - 1 characters without any signal to the caller; a null
// name gives the folder alone.
char *join(const char *folder, const char *name, char *out, size_t size) {
    if (!out || size == 0)
        return out;
    std::snprintf(out, size, "%s%s", folder, name ? name : "");
    return out;
}
} // namespace

void resolve_app_paths(void) {
    g_program_dir[0] = '\0';
    char exe[kFolderSize];
    // readlink adds no NUL, so one byte is kept back for it. If the link cannot be read, the
    // program folder stays empty.
    const ssize_t n = readlink("/proc/self/exe", exe, kFolderSize - 1);
    if (n > 0) {
        exe[n] = '\0';
        if (!take_folder_of(exe, static_cast<size_t>(n), g_program_dir))
            g_program_dir[0] = '\0';
    }

    if (!take_override(std::getenv("GBZEPHRA_ASSET_DIR"), g_asset_dir))
        std::memcpy(g_asset_dir, g_program_dir, sizeof(g_program_dir));

    // The first source that works wins, and its test has already filled g_state_dir, hence the
    // empty branches. An AppImage runs from a read-only mount, so its state goes beside the image
    // file named by APPIMAGE.
    const char *appimage = std::getenv("APPIMAGE");
    if (take_override(std::getenv("GBZEPHRA_STATE_DIR"), g_state_dir)) {
    } else if (appimage && *appimage && take_folder_of(appimage, std::strlen(appimage), g_state_dir)) {
    } else if (take_bundle_parent(g_program_dir, g_state_dir)) {
    } else {
        std::memcpy(g_state_dir, g_program_dir, sizeof(g_program_dir));
    }
    g_resolved = true;
}

// The pointer is to static storage: callers must not free it, and another resolve_app_paths call
// rewrites what it points to.
const char *get_state_dir(void) {
    if (!g_resolved)
        resolve_app_paths();
    return g_state_dir;
}

const char *get_asset_dir(void) {
    if (!g_resolved)
        resolve_app_paths();
    return g_asset_dir;
}

char *state_path(const char *name, char *out, size_t size) {
    return join(get_state_dir(), name, out, size);
}
char *asset_path(const char *name, char *out, size_t size) {
    return join(get_asset_dir(), name, out, size);
}

uint8_t *read_whole_file(const char *path, size_t *out_len) {
    return read_regular_file(path, UINT64_MAX, out_len, nullptr, 0);
}

bool ensure_state_dir(void) {
    const char *dir = get_state_dir();
    if (!dir || !*dir)
        return true; // the working folder
    // With an error_code the file system calls report failure through ec instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec))
        return true;
    if (std::filesystem::create_directories(dir, ec) && !ec) {
        std::fprintf(stderr, "[STATE] Created the state folder %s\n", dir);
        return true;
    }
    std::fprintf(stderr, "[STATE] Cannot create the state folder %s: %s; nothing can be saved\n", dir,
                 ec ? ec.message().c_str() : "not a folder");
    return false;
}
