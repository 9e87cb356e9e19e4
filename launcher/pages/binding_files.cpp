/*
 * Turns stored binding values into labels for display and handles the small text files that hold
 * bindings. The label functions write into a caller's buffer of kLabelSize bytes and cut what does
 * not fit. The std::string reader is built on the malloc reader, and writing is handed to
 * host_replace_file. The registered paths are the state kept here: binding_register_paths fills
 * them, and until it has run the getters return their defaults.
 */
#include "binding_files.h"
#include "key_names.h"
#include "replace_file.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *const kUnboundLabel = "(unbound)";

namespace {

// Copies of the registered paths (null stays null), so a caller's buffer may go away after the load.
std::string g_config_path, g_binding_path;
// The getters also test for an empty string, so a null and an empty registered path end in the
// same fallback.
bool g_have_config = false, g_have_binding = false;

void copy_label(const char *text, char out[kLabelSize]) {
    std::snprintf(out, kLabelSize, "%s", text);
}

} // namespace

void key_label(int value, char out[kLabelSize]) {
    if (!out)
        return;
    if (value == 0) {
        copy_label(kUnboundLabel, out);
    } else if (value > kMouseBindingBase && value <= kMouseBindingBase + 5) {
        // 513 gives "Mouse1" and 517 "Mouse5"; 512 itself is no button and goes to the scancode
        // lookup.
        std::snprintf(out, kLabelSize, "Mouse%d", value - kMouseBindingBase);
    } else {
        copy_label(host_scancode_name(value, kUnboundLabel), out);
    }
}

void pad_input_label(int kind, int index, int sign, char out[kLabelSize]) {
    if (!out)
        return;
    if (kind == 1) {
        const char *name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index));
        copy_label(name && name[0] ? name : kUnboundLabel, out);
    } else if (kind == 2) {
        const char *name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(index));
        // A sign of 0 counts as positive, and an axis SDL cannot name still shows its direction,
        // as "axis+".
        std::snprintf(out, kLabelSize, "%s%c", name && name[0] ? name : "axis", sign < 0 ? '-' : '+');
    } else {
        copy_label(kUnboundLabel, out);
    }
}

char *read_text_file(const char *path, size_t *size_out) {
    if (size_out)
        *size_out = 0;
    if (!path)
        return nullptr;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    std::string data;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data.append(chunk, n);
    std::fclose(f);
    // The extra byte holds the NUL and keeps the request above zero, so an empty file gives a
    // valid buffer of size 0 and not null.
    char *buf = static_cast<char *>(std::malloc(data.size() + 1));
    if (!buf)
        return nullptr;
    std::memcpy(buf, data.data(), data.size());
    buf[data.size()] = '\0';
    if (size_out)
        *size_out = data.size();
    return buf;
}

bool read_text_file(const char *path, std::string *out) {
    size_t size = 0;
    char *buf = read_text_file(path, &size);
    if (!buf)
        return false;
    // Passing the size keeps NUL bytes inside the file, where a plain C string copy would stop at
    // the first.
    out->assign(buf, size);
    std::free(buf);
    return true;
}

bool write_text_file(const char *path, const std::string &content) {
    return host_replace_file(path, content.data(), content.size());
}

void binding_file_sibling_path(const char *path, const char *name, char *out, int out_size) {
    if (!out || out_size <= 0)
        return;
    out[0] = '\0';
    if (!name || !name[0])
        return;
    const char *slash = path ? std::strrchr(path, '/') : nullptr;
    // The slash counts as part of the folder: "cfg/pad.ini" gives 4, which copies "cfg/". Without
    // a slash the name stands alone.
    size_t folder = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    const size_t room = static_cast<size_t>(out_size) - 1;
    if (folder > room)
        folder = room;
    if (folder > 0)
        std::memcpy(out, path, folder);
    out[folder] = '\0';
    std::snprintf(out + folder, static_cast<size_t>(out_size) - folder, "%s", name);
}

std::string binding_one_line(const std::string &text) {
    std::string s = text;
    for (char &c : s)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return s;
}

void binding_register_paths(const char *config_path, const char *binding_path) {
    g_have_config = config_path != nullptr;
    g_config_path = config_path ? config_path : "";
    g_have_binding = binding_path != nullptr;
    g_binding_path = binding_path ? binding_path : "";
}

const char *binding_config_path(void) {
    // The pointer belongs to the stored string, so the next binding_register_paths call may
    // invalidate it.
    return g_have_config && !g_config_path.empty() ? g_config_path.c_str() : "config.ini";
}

const char *binding_file_path(const char *default_name) {
    return g_have_binding && !g_binding_path.empty() ? g_binding_path.c_str() : default_name;
}
