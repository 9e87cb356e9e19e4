// Commands that touch files and the machine's past: save and load states (by a path kept inside the
// state folder or by slot), the slot files, rewind and its statistics, and screenshots.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "debug_internal.h"
#include "debug_json.h"
#include "frame_dump.h"
#include "game_seam.h"
#include "gb.h"
#include "ppu.h"
#include "present.h"
#include "rewind.h"
#include "run_state.h"
#include "save_files.h"
#include "state_dir.h"

namespace debug {

namespace {

namespace fs = std::filesystem;

constexpr size_t kClientPathSize = 512;
constexpr int kScreenshotMaxWidth = 4096;
constexpr int kScreenshotHeight = 144;

// Whether a resolved path is the folder itself or lies below it.
bool lies_in(const std::string &path, const std::string &folder) {
    return path == folder || folder == "/" ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

// A file named by a client, kept inside the state folder: a relative name is taken from the folder, an
// absolute one must already lie in it, and no ".." may lead out of it. Symbolic links are followed: the
// deepest part of the path that exists must still resolve into the folder, so a link (or a dangling one)
// pointing out of it is refused. For a file about to be written, make_parents creates the missing folders
// below the state folder. Empty when refused.
std::string confined_path(const char *given, bool make_parents) {
    const char *dir_text = get_state_dir();
    if (!given || !*given || !dir_text || !*dir_text)
        return {};
    std::string dir = normalize_path(dir_text);
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    const std::string path = normalize_path(given[0] == '/' ? given : (dir + "/" + given).c_str());
    if (path.size() <= dir.size() + 1 || path.compare(0, dir.size(), dir) != 0 ||
        (dir != "/" && path[dir.size()] != '/'))
        return {};
    for (size_t at = 0; (at = path.find("..", at)) != std::string::npos; at += 2) {
        const bool starts = at == 0 || path[at - 1] == '/';
        const bool ends = at + 2 == path.size() || path[at + 2] == '/';
        if (starts && ends)
            return {};
    }
    if (path.size() >= kClientPathSize)
        return {};

    std::error_code error;
    const fs::path real_dir = fs::canonical(dir, error);
    if (error)
        return {};
    fs::path existing = path;
    while (!fs::exists(fs::symlink_status(existing, error)) && existing.has_relative_path() &&
           existing != dir) {
        existing = existing.parent_path();
    }
    const fs::path real = fs::canonical(existing, error); // a dangling link fails here
    if (error || !lies_in(real.string(), real_dir.string()))
        return {};
    if (make_parents) {
        fs::create_directories(fs::path(path).parent_path(), error);
        if (error)
            return {};
    }
    return path;
}

// The request's "path" text when it is given and not empty; false after the error reply when it is not
// a string, too long, or outside the state folder.
bool path_arg(int id, const char *line, bool make_parents, bool *given, std::string *file) {
    char text[kClientPathSize];
    *given = false;
    switch (text_arg(line, "path", text, sizeof text)) {
    case arg_t::absent:
        return true;
    case arg_t::bad:
        reply_bad_text(id, "path", sizeof text - 1);
        return false;
    case arg_t::ok:
        break;
    }
    if (!*text)
        return true;
    *given = true;
    *file = confined_path(text, make_parents);
    if (file->empty()) {
        reply_error(id, "path outside the state folder");
        return false;
    }
    return true;
}

// The file of a save or load request: "path" when given, else the file of "slot". Replies with the error
// and returns false when neither names a usable file.
bool state_file_arg(int id, const char *line, bool save, std::string *file) {
    bool given = false;
    if (!path_arg(id, line, save, &given, file))
        return false;
    if (given)
        return true;
    long long slot = 0;
    arg_t slot_given = int_arg(line, "slot", &slot);
    char empty[2];
    if (slot_given == arg_t::bad && json_value_kind(line, "slot") == json_kind_t::string &&
        json_get_value(line, "slot", empty, sizeof empty) && !*empty)
        slot_given = arg_t::absent; // an empty slot text names no slot
    if (slot_given == arg_t::bad) {
        reply_bad_int(id, "slot");
        return false;
    }
    if (slot_given == arg_t::absent) {
        reply_error(id, "missing path or slot");
        return false;
    }
    char path[kSavePathSize];
    if (!state_slot_path_checked(context(), static_cast<int>(slot), path, sizeof path)) {
        reply_error(id, "slot path failed");
        return false;
    }
    *file = path;
    return true;
}

void state_command(int id, const char *line, bool save) {
    if (!context())
        return reply_error(id, "no context");
    std::string file;
    if (!state_file_arg(id, line, save, &file))
        return;
    const bool done =
        save ? save_state_to_path(context(), file.c_str()) : load_state_from_path(context(), file.c_str());
    if (!done)
        return reply_error(id, save ? "save failed" : "load failed");
    char escaped[kJsonEscapeSize];
    json_escape(file.c_str(), escaped);
    dbg_reply("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"frame\":%llu}", id, escaped,
              static_cast<unsigned long long>(dbg_frame_count));
}

} // namespace

void cmd_save_state(int id, const char *line) {
    state_command(id, line, true);
}

void cmd_load_state(int id, const char *line) {
    state_command(id, line, false);
}

void cmd_save_slot_path(int id, const char *line) {
    if (!context())
        return reply_error(id, "no context");
    long long slot = 0;
    if (!int_or(id, line, "slot", 0, &slot))
        return;
    char path[kSavePathSize];
    if (!state_slot_path_checked(context(), static_cast<int>(slot), path, sizeof path))
        return reply_error(id, "slot path failed");
    FILE *probe = std::fopen(path, "rb");
    if (probe)
        std::fclose(probe);
    char escaped[kJsonEscapeSize];
    json_escape(path, escaped);
    dbg_reply("{\"id\":%d,\"ok\":true,\"slot\":%d,\"path\":\"%s\",\"exists\":%s}", id, static_cast<int>(slot),
              escaped, bool_text(probe != nullptr));
}

void cmd_rewind(int id, const char *line) {
    long long snapshots = 1;
    if (!int_or(id, line, "snapshots", 1, &snapshots))
        return;
    if (snapshots <= 0 || !context() || !host() ||
        !host()->rewind_step(context(), static_cast<uint32_t>(snapshots)))
        return reply_error(id, "rewind unavailable");
    dbg_reply("{\"id\":%d,\"ok\":true,\"guest_frame\":%llu}", id,
              static_cast<unsigned long long>(context()->frames));
}

void cmd_rewind_info(int id, const char *) {
    gb_rewind_stats_t s{};
    if (context())
        gb_rewind_stats(&s, context());
    dbg_reply(
        "{\"id\":%d,\"ok\":true,\"backend\":\"du-ravaru\",\"count\":%u,\"depth\":%u,\"bytes\":%llu,"
        "\"byte_limit\":%llu,\"interval_frames\":3,\"captures\":%llu,\"restores\":%llu,\"failures\":%llu}",
        id, s.count, s.depth, static_cast<unsigned long long>(s.bytes),
        static_cast<unsigned long long>(s.byte_limit), static_cast<unsigned long long>(s.captures),
        static_cast<unsigned long long>(s.restores), static_cast<unsigned long long>(s.failures));
}

void cmd_screenshot(int id, const char *line) {
    const uint32_t *pixels = nullptr;
    int width = 0, height = 0;
    const char *source = "presented";
    long long recompose = 0;
    bool to_file = false;
    std::string file;
    if (!int_or(id, line, "recompose", 0, &recompose) || !path_arg(id, line, true, &to_file, &file))
        return;
    if (recompose != 0 || !last_presented_frame(&pixels, &width, &height)) {
        source = "composed";
        if (!context() || !context()->ppu)
            return reply_error(id, "no frame available");
        pixels = compose_snapshot(context(), ppu_rgb_framebuffer(context()->ppu), gb_view_geometry().width,
                                  &width);
        height = kScreenshotHeight;
    }
    if (!pixels || width <= 0 || height <= 0)
        return reply_error(id, "no frame available");
    if (to_file) {
        if (width > kScreenshotMaxWidth || height != kScreenshotHeight ||
            !write_screenshot(file.c_str(), pixels, width, static_cast<int>(dbg_frame_count)))
            return reply_error(id, "write failed");
        char escaped[kJsonEscapeSize];
        json_escape(file.c_str(), escaped);
        return dbg_reply("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"frame\":%llu,"
                         "\"source\":\"%s\"}",
                         id, escaped, width, height, static_cast<unsigned long long>(dbg_frame_count),
                         source);
    }
    if (width > kScreenshotMaxWidth || height > kScreenshotHeight)
        return reply_error(id, "invalid frame dimensions");
    const size_t pixels_count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t size = 128 + pixels_count * 6;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer)
        return reply_error(id, "alloc failed");
    char *out = buffer.get();
    size_t len = static_cast<size_t>(
        std::snprintf(out, size, "{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d,\"source\":\"%s\",\"data\":\"", id,
                      width, height, source));
    // RRGGBB per pixel: the three colour bytes of each 0xAARRGGBB pixel, red first.
    hex_encode(out + len, pixels_count * 3,
               [pixels](size_t i) { return static_cast<uint8_t>(pixels[i / 3] >> (16 - 8 * (i % 3))); });
    len += pixels_count * 6;
    out[len++] = '"';
    out[len++] = '}';
    out[len] = '\0';
    dbg_enqueue_line(out);
}

} // namespace debug

bool last_presented_frame(const uint32_t **pixels, int *width, int *height) {
    const presented_frame_t shown = presented_frame;
    if (!shown.pixels || shown.width <= 0 || shown.width > debug::kScreenshotMaxWidth || shown.height <= 0)
        return false;
    *pixels = shown.pixels;
    *width = shown.width;
    *height = shown.height;
    return true;
}

// The game module's probe commands run the built-in ones with a request of their own.
int dbg_save_state_json(int id, const char *json) {
    debug::cmd_save_state(id, json ? json : "{}");
    return 1;
}

int dbg_load_state_json(int id, const char *json) {
    debug::cmd_load_state(id, json ? json : "{}");
    return 1;
}

int dbg_screenshot_json(int id, const char *json) {
    debug::cmd_screenshot(id, json ? json : "{}");
    return 1;
}
