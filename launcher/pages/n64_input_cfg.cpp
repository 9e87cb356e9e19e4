/*
 * Holds one table of bindings for two devices, keyboard (0) and pad (1), with two slots per input,
 * and mirrors it to a text file. The get, set and reset functions load the file on first use and
 * then work on the table; set and reset also rewrite the whole file at once. The table does not
 * remember which path it came from, so a switch to another file needs n64_input_cfg_unload or
 * n64_input_cfg_load first. The n64_pad_binds functions use none of this state: they derive a
 * second path from the same configuration path and forward to the shared pad_binds code.
 */
#include "n64_input_cfg.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binding_files.h"
#include "key_names.h"
#include "pad_binds.h"

namespace {

// The kind is an index into kFields and the value is the scancode, button or axis number. Unbound
// is {0, -1}.
struct Binding {
    int kind, value;
};

// The position is the input number used by the table, the defaults and callers, so a change of
// order here must be made in kDefaults too. The names are also the spelling in the file.
const char *const kInputs[kN64Inputs] = {
    "A", "B",    "Z",      "START",  "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",
    "R", "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP",  "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
// The position is the binding's kind. Reading and writing both use this table, so a renamed entry
// makes existing files unreadable for that kind.
const char *const kFields[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};
// Indexed by device, input and slot. The pad's Z, for example, has {3, 4} and {3, 5}: "axis+:4" or
// "axis+:5", which n64_binding_label shows as LT and RT.
const Binding kDefaults[2][kN64Inputs][2] = {
    {{{1, 27}, {0, -1}},
     {{1, 29}, {0, -1}},
     {{1, 225}, {1, 44}},
     {{1, 40}, {1, 88}},
     {{1, 82}, {0, -1}},
     {{1, 81}, {0, -1}},
     {{1, 80}, {0, -1}},
     {{1, 79}, {0, -1}},
     {{1, 20}, {0, -1}},
     {{1, 8}, {0, -1}},
     {{1, 12}, {0, -1}},
     {{1, 14}, {0, -1}},
     {{1, 13}, {0, -1}},
     {{1, 15}, {0, -1}},
     {{1, 26}, {0, -1}},
     {{1, 22}, {0, -1}},
     {{1, 4}, {0, -1}},
     {{1, 7}, {0, -1}}},
    {{{2, 0}, {0, -1}},
     {{2, 1}, {0, -1}},
     {{3, 4}, {3, 5}},
     {{2, 6}, {0, -1}},
     {{2, 11}, {0, -1}},
     {{2, 12}, {0, -1}},
     {{2, 13}, {0, -1}},
     {{2, 14}, {0, -1}},
     {{2, 9}, {0, -1}},
     {{2, 10}, {0, -1}},
     {{4, 3}, {0, -1}},
     {{3, 3}, {0, -1}},
     {{4, 2}, {0, -1}},
     {{3, 2}, {0, -1}},
     {{4, 1}, {0, -1}},
     {{3, 1}, {0, -1}},
     {{4, 0}, {0, -1}},
     {{3, 0}, {0, -1}}},
};

Binding n64_bindings[2][kN64Inputs][2];
// Set by n64_input_cfg_load only. A direct n64_input_cfg_read fills the table but leaves this as
// it was.
int n64_bindings_loaded = 0;

const char *file_of(const char *path) {
    return path && path[0] ? path : "input.cfg";
}

// The casts turn a negative number into a very large one, so one comparison per argument rejects
// both ends.
bool in_range(int device, int input, int index) {
    return static_cast<unsigned>(device) < 2 && static_cast<unsigned>(input) < kN64Inputs &&
           static_cast<unsigned>(index) < 2;
}

// The whole text must be a number; on failure *out is unchanged.
bool read_decimal(const std::string &t, int *out) {
    if (t.empty())
        return false;
    char *end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    if (end == t.c_str() || *end != '\0')
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Returns a string, so the result outlives the local buffer. In the wrappers below the temporary
// lives until the forwarded call has returned.
std::string pad_path(const char *path) {
    char out[1024];
    n64_pad_binds_path(path, out, sizeof out);
    return out;
}

} // namespace

// The table keeps its contents; the next get, set or reset reads the file again and replaces them.
void n64_input_cfg_unload(void) {
    n64_bindings_loaded = 0;
}

// Starts from the defaults and lets each valid line replace one slot. A missing file therefore
// gives the plain defaults, and a malformed line leaves its slot as it was.
void n64_input_cfg_read(const char *path) {
    std::memcpy(n64_bindings, kDefaults, sizeof n64_bindings);
    FILE *f = std::fopen(file_of(path), "r");
    if (!f)
        return;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string left = line.substr(0, eq), field = line.substr(eq + 1);
        // "kb.Z.1=key:44" splits at its first and last dot into device "kb", input "Z" and index
        // "1". With fewer than two dots the line is skipped.
        const size_t first = left.find('.'), last = left.rfind('.');
        if (first == std::string::npos || first == last)
            continue;
        const std::string dev = left.substr(0, first), input = left.substr(first + 1, last - first - 1);
        int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1, index = -1, in = -1;
        for (int i = 0; i < kN64Inputs; ++i)
            if (input == kInputs[i])
                in = i;
        if (device < 0 || in < 0 || !read_decimal(left.substr(last + 1), &index) || index < 0 || index > 1)
            continue;
        // Already the unbound value, so "none" needs no parsing.
        Binding b = {0, -1};
        if (field != "none") {
            const size_t colon = field.find(':');
            int kind = -1;
            // Starts at 1 because "none" is handled above and takes no number. Without a colon no
            // kind matches and the line is skipped.
            for (int k = 1; k < 8 && colon != std::string::npos; ++k)
                if (field.compare(0, colon, kFields[k]) == 0 && colon == std::strlen(kFields[k]))
                    kind = k;
            if (kind < 0 || !read_decimal(field.substr(colon + 1), &b.value))
                continue;
            b.kind = kind;
        }
        // A line for slot 0 replaces the default pair, not just its first half. The keyboard's Z
        // has defaults in both slots; "kb.Z.0=key:5" alone leaves slot 1 unbound. A slot 1 line
        // must therefore follow its slot 0 line, which is the order n64_input_cfg_write uses.
        n64_bindings[device][in][index] = b;
        if (index == 0)
            n64_bindings[device][in][1] = {0, -1};
    }
    std::fclose(f);
}

// The flag is set even when the file could not be opened, so the defaults then count as loaded and
// later calls do not try again.
void n64_input_cfg_load(const char *path) {
    n64_input_cfg_read(path);
    n64_bindings_loaded = 1;
}

// Writes the table as it stands, so it must have been filled first. Before any read it is all
// zeros, and each input with a default would be written as "none".
void n64_input_cfg_write(const char *path) {
    std::string out = "# BrindlecupZephra input bindings - managed by the launcher's\n"
                      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
                      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
                      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    char line[96];
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < kN64Inputs; ++i)
            for (int x = 0; x < 2; ++x) {
                const Binding b = n64_bindings[d][i][x];
                const char *dev = d == 0 ? "kb" : "pad";
                // A kind outside 0 to 7 has no name in kFields; it falls to the next branch and is
                // written as "none".
                if (b.kind >= 1 && b.kind <= 7) {
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", dev, kInputs[i], x, kFields[b.kind],
                                  b.value);
                } else if (b.kind != 0 || kDefaults[d][i][x].kind != 0) {
                    // An unbound input whose default is bound says so, or reading would bring the default
                    // back.
                    std::snprintf(line, sizeof line, "%s.%s.%d=none\n", dev, kInputs[i], x);
                } else {
                    // Unbound here and in the defaults, such as slot 1 of the pad's A: reading
                    // gives the same result without a line.
                    continue;
                }
                out += line;
            }
    write_text_file(file_of(path), out);
}

// Either output may be null. Both are set to unbound first, so a bad device, input or index still
// gives the caller 0 and -1.
void n64_input_cfg_get(const char *path, int device, int input, int index, int *kind, int *value) {
    if (kind)
        *kind = 0;
    if (value)
        *value = -1;
    if (!in_range(device, input, index))
        return;
    // The path matters only for this first load; later calls answer from the table whatever path
    // they pass.
    if (!n64_bindings_loaded)
        n64_input_cfg_load(path);
    if (kind)
        *kind = n64_bindings[device][input][index].kind;
    if (value)
        *value = n64_bindings[device][input][index].value;
}

// Out-of-range numbers change nothing and write nothing. The other slot is kept, and the kind is
// stored unchecked.
void n64_input_cfg_set(const char *path, int device, int input, int index, int kind, int value) {
    if (!in_range(device, input, index))
        return;
    if (!n64_bindings_loaded)
        n64_input_cfg_load(path);
    n64_bindings[device][input][index] = {kind, value};
    n64_input_cfg_write(path);
}

void n64_input_cfg_reset_device(const char *path, int device) {
    if (static_cast<unsigned>(device) >= 2)
        return;
    // The write below stores both devices, so the other device's bindings must be in the table
    // before this one is reset.
    if (!n64_bindings_loaded)
        n64_input_cfg_load(path);
    std::memcpy(n64_bindings[device], kDefaults[device], sizeof n64_bindings[device]);
    n64_input_cfg_write(path);
}

// The label is cut to fit and always terminated. Unlike the file format, it names common buttons
// and axes in words.
void n64_binding_label(int kind, int value, char *buffer, int size) {
    if (!buffer || size <= 0)
        return;
    static const char *const kButtons[15] = {"A",     "B",        "X",          "Y",          "Back",
                                             "Guide", "Start",    "L3",         "R3",         "LB",
                                             "RB",    "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    // Indexed by axis number. The sign picks the table: axis 1 is "L-Stick Down" for plus and
    // "L-Stick Up" for minus. The triggers, 4 and 5, read the same in both.
    static const char *const kPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right",
                                         "R-Stick Down",  "LT",           "RT"};
    static const char *const kMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left",
                                          "R-Stick Up",   "LT",         "RT"};
    const size_t n = static_cast<size_t>(size);
    switch (kind) {
    case 1: {
        // A scancode without a name is still shown by number, as in "Key 300".
        if (const char *name = host_scancode_name(value, nullptr))
            std::snprintf(buffer, n, "%s", name);
        else
            std::snprintf(buffer, n, "Key %d", value);
        break;
    }
    case 2:
        // Numbers beyond the table get a general word without the number, which keeps the lookup
        // in bounds.
        std::snprintf(buffer, n, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button");
        break;
    case 3:
        std::snprintf(buffer, n, "%s", value >= 0 && value < 6 ? kPlus[value] : "Axis+");
        break;
    case 4:
        std::snprintf(buffer, n, "%s", value >= 0 && value < 6 ? kMinus[value] : "Axis-");
        break;
    case 5:
        std::snprintf(buffer, n, "Btn %d", value);
        break;
    case 6:
        std::snprintf(buffer, n, "Axis %d+", value);
        break;
    case 7:
        std::snprintf(buffer, n, "Axis %d-", value);
        break;
    // Kind 0 and unknown kinds get a placeholder, so an unbound slot is not drawn empty.
    default:
        std::snprintf(buffer, n, "\xe2\x80\x94");
        break;
    }
}

void n64_pad_binds_path(const char *cfg_path, char *buffer, int size) {
    binding_file_sibling_path(cfg_path, "input.ini", buffer, size);
}

// Like the wrappers after it, this takes the path of the configuration file, not of input.ini, and
// supplies the N64 spec. Passing the input.ini path itself would derive the name a second time.
void n64_pad_binds_load(const char *path) {
    pad_binds_load(&n64_pad_binds_spec, pad_path(path).c_str());
}
void n64_pad_binds_source_label(const char *path, const char *guid, int action, char *out, int out_size) {
    pad_binds_source_label(&n64_pad_binds_spec, pad_path(path).c_str(), guid, action, out, out_size);
}
void n64_pad_binds_bind(const char *path, const char *guid, int action, int kind, int index, int sign) {
    pad_binds_bind(&n64_pad_binds_spec, pad_path(path).c_str(), guid, action, kind, index, sign);
}
void n64_pad_binds_reset_pad(const char *path, const char *guid) {
    pad_binds_reset_pad(&n64_pad_binds_spec, pad_path(path).c_str(), guid);
}
void n64_pad_binds_remember_pad(const char *path, const char *guid, const char *name, int deadzone) {
    pad_binds_remember_pad(&n64_pad_binds_spec, pad_path(path).c_str(), guid, name, deadzone);
}
void n64_pad_binds_set_pad_settings(const char *path, const char *guid, const char *name, int name_custom,
                                    int deadzone) {
    pad_binds_set_pad_settings(&n64_pad_binds_spec, pad_path(path).c_str(), guid, name, name_custom,
                               deadzone);
}
void n64_pad_binds_rename_pad(const char *path, const char *guid, const char *name) {
    pad_binds_rename_pad(&n64_pad_binds_spec, pad_path(path).c_str(), guid, name);
}
void n64_pad_binds_forget_pad(const char *path, const char *guid) {
    pad_binds_forget_pad(&n64_pad_binds_spec, pad_path(path).c_str(), guid);
}
// The path is derived anew on each call, so nothing here has to be cleared when the profile
// changes.
int n64_pad_binds_pad_count(const char *path) {
    return pad_binds_pad_count(&n64_pad_binds_spec, pad_path(path).c_str());
}
// Both buffers belong to the caller and their sizes are passed on unchanged.
int n64_pad_binds_pad_at(const char *path, int i, char *guid, int guid_size, char *name, int name_size) {
    return pad_binds_pad_at(&n64_pad_binds_spec, pad_path(path).c_str(), i, guid, guid_size, name, name_size);
}
void n64_pad_binds_pad_name(const char *path, const char *guid, char *out, int out_size) {
    pad_binds_pad_name(&n64_pad_binds_spec, pad_path(path).c_str(), guid, out, out_size);
}
int n64_pad_binds_name_is_custom(const char *path, const char *guid) {
    return pad_binds_name_is_custom(&n64_pad_binds_spec, pad_path(path).c_str(), guid);
}
int n64_pad_binds_pad_deadzone(const char *path, const char *guid) {
    return pad_binds_pad_deadzone(&n64_pad_binds_spec, pad_path(path).c_str(), guid);
}
