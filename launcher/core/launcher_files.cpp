/*
 * Joins and compares paths, keeps single values in one-line cfg files, and reads or copies whole
 * files. write_cfg_file stores a value that read_first_line reads back, and read_cfg_path builds
 * on the latter to find a stored path that still opens, looking in the working folder and then in
 * program_folder. Most functions return 1 for success and 0 for failure, and buffers without a
 * size argument have fixed sizes that the caller must provide. The only shared state is the folder
 * set by set_program_folder.
 */
#include "launcher_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file_opens.h"
#include "launcher_model.h"

namespace {

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Both separators count, and the later one wins: "a/b\c" gives "c". The result points into path,
// so it lives as long as path does.
const char *final_component(const char *path) {
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    const char *sep = slash > back ? slash : back;
    return sep ? sep + 1 : path;
}

bool readable(const char *path) {
    return file_opens(path);
}

// The first line of a cfg file when it names a readable file.
bool cfg_names_file(const char *file, char *out) {
    // 1,024 bytes is the size read_first_line writes to, and out must be as large; out is touched
    // only once the named file has opened.
    char line[1024];
    if (!read_first_line(file, line) || !readable(line))
        return false;
    copy_text_bounded(out, 1024, line);
    return true;
}

} // namespace

int path_join_dir(const char *dir, const char *name, char *out, size_t size) {
    if (!name || !name[0] || !out || size == 0)
        return 0;
    int n;
    if (std::strchr(name, '/') || std::strchr(name, '\\') || !dir || !dir[0])
        n = std::snprintf(out, size, "%s", name);
    else
        n = std::snprintf(out, size, "%s/%s", dir, name);
    // snprintf returns the length the full text needs, so n >= size means that out holds a cut
    // path.
    return n >= 1 && static_cast<size_t>(n) < size ? 1 : 0;
}

int str_equal_nocase(const char *a, const char *b) {
    if (!a || !b)
        return a == b ? 1 : 0;
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b))
            return 0;
    // The loop stops when either text ends; they are equal only if both ended together, so "ab"
    // and "abc" differ.
    return *a == *b ? 1 : 0;
}

// Unlike str_equal_nocase, two nulls do not count as equal here.
int file_name_equal_nocase(const char *a, const char *b) {
    if (!a || !b)
        return 0;
    return str_equal_nocase(final_component(a), final_component(b));
}

void copy_text_bounded(char *buf, size_t size, const char *text) {
    launcher_copy_text(buf, size, text);
}

void write_cfg_file(const char *dir, const char *name, const char *value) {
    if (!name || !name[0])
        return;
    std::string path;
    if (!dir || !dir[0]) {
        path = name;
    } else {
        path = dir;
        const char last = path.back();
        if (last != '/' && last != '\\')
            path += '/';
        path += name;
    }
    // A path of 1,100 bytes or more is dropped silently; the function has no result to report it
    // with.
    if (path.size() >= 1100)
        return;
    if (!value || !value[0]) {
        std::remove(path.c_str());
        return;
    }
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return;
    std::fprintf(f, "%s\n", value);
    std::fclose(f);
}

int read_file_bytes(const char *path, unsigned char **data, size_t *size) {
    if (!path || !data || !size)
        return 0;
    FILE *f = open_regular_file(path, "rb");
    if (!f)
        return 0;
    long len = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        len = std::ftell(f);
    if (len < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return 0;
    }
    // An empty file still gets one byte, because malloc(0) may return null and would look like a
    // failure.
    auto *buf = static_cast<unsigned char *>(std::malloc(len > 0 ? static_cast<size_t>(len) : 1));
    if (!buf) {
        std::fclose(f);
        return 0;
    }
    const size_t got = len > 0 ? std::fread(buf, 1, static_cast<size_t>(len), f) : 0;
    std::fclose(f);
    // A short read counts as a failure, and the caller's data and size are written only after it
    // has been ruled out.
    if (got != static_cast<size_t>(len)) {
        std::free(buf);
        return 0;
    }
    *data = buf;
    *size = got;
    return 1;
}

int read_first_line(const char *path, char *buf) {
    if (!buf)
        return 0;
    buf[0] = '\0';
    FILE *f = path && path[0] ? open_regular_file(path, "r") : nullptr;
    if (!f)
        return 0;
    size_t n = 0;
    int c;
    // Stops at 1,023 bytes to leave room for the NUL; the remainder of a longer line is ignored.
    while (n < 1023 && (c = std::fgetc(f)) != EOF && c != '\n')
        buf[n++] = static_cast<char>(c);
    buf[n] = '\0';
    std::fclose(f);
    // Files with CR LF endings leave a CR behind, which would otherwise become part of the stored
    // path.
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n'))
        buf[--n] = '\0';
    return n > 0 ? 1 : 0;
}

int split_file_stem(const char *path, char *out) {
    if (!out)
        return 0;
    out[0] = '\0';
    if (!path)
        return 0;
    const char *name = final_component(path);
    size_t len = std::strlen(name);
    const char *dot = std::strrchr(name, '.');
    // Only the last dot is cut, and a leading dot is kept: "Game.v1.BIN" gives "game.v1", while
    // ".cfg" stays ".cfg".
    if (dot && dot != name)
        len = static_cast<size_t>(dot - name);
    if (len > 127)
        len = 127;
    for (size_t i = 0; i < len; ++i)
        out[i] = fold(name[i]);
    out[len] = '\0';
    return static_cast<int>(len);
}

namespace {
std::string g_program_folder; // set_program_folder's folder; empty: the running program's
} // namespace

void set_program_folder(const char *folder) {
    g_program_folder = folder ? folder : "";
}

int program_folder(char *out, size_t size) {
    if (!g_program_folder.empty())
        return std::snprintf(out, size, "%s", g_program_folder.c_str()) < static_cast<int>(size) ? 1 : 0;
    char link[1024];
    // readlink does not add a NUL, so one byte of the buffer is held back for it.
    const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
    if (n <= 0)
        return 0;
    link[n] = '\0';
    char *slash = std::strrchr(link, '/');
    if (!slash)
        return 0;
    *slash = '\0';
    return std::snprintf(out, size, "%s", link) < static_cast<int>(size) ? 1 : 0;
}

int read_cfg_path(const char *name, char *out) {
    if (!out)
        return 0;
    out[0] = '\0';
    if (!name)
        return 0;
    // The name is first tried as given, which for a relative name means the working folder.
    if (name[0] && std::strlen(name) <= 1023 && cfg_names_file(name, out))
        return 1;
    char folder[1024], joined[1024];
    if (!program_folder(folder, sizeof folder) || !path_join_dir(folder, name, joined, sizeof joined))
        return 0;
    return cfg_names_file(joined, out) ? 1 : 0;
}

std::string read_cfg_path(const char *cfg_path) {
    char out[1024];
    return read_cfg_path(cfg_path, out) ? std::string(out) : std::string();
}

// Copies the whole file; 0 when the source cannot be read or the copy is not written whole, so that a
// caller never removes the original after a failed backup.
int copy_file(const char *from, const char *to) {
    FILE *in = from && from[0] ? std::fopen(from, "rb") : nullptr;
    if (!in)
        return 0;
    // The target is opened only after the source, so a missing source does not empty an existing
    // target.
    FILE *out = to && to[0] ? std::fopen(to, "wb") : nullptr;
    if (!out) {
        std::fclose(in);
        return 0;
    }
    bool ok = true;
    unsigned char buf[8192];
    size_t n;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0)
        ok = std::fwrite(buf, 1, n, out) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    // Buffered bytes may reach the disk only at fclose, so its result counts too. It stands before
    // ok in the expression so that the file is closed even after an earlier failure.
    ok = std::fclose(out) == 0 && ok;
    return ok ? 1 : 0;
}
