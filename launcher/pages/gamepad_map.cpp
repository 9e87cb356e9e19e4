/*
 * Reads and writes the gamepad layout lines of the binding configuration file. Both lookups go
 * through one scanner that reads the file afresh on each call and stops at the first matching key,
 * so nothing is cached between calls. A player's layout starts from the default names and is then
 * overlaid with the comma-separated list from the file. Writing joins the twelve names back into
 * one value under the same section and key.
 */
#include "gamepad_map.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "binding_files.h"
#include "host_text.h"
#include "ini_writer.h"

// In slot order: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R. The texts name inputs of
// the physical pad, so slot 6, the SNES A button, holds "B" by default.
const char *const gamepadmap_default_names[kPadMapSlots] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// Only the last eight rows move: row 4 (A) goes to slot 6, row 10 (Start) to slot 5 and row 11
// (Select) to slot 4.
const int gamepadmap_slot_of_row[kPadMapSlots] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

namespace {

bool same_ci(const std::string &a, const char *b) {
    return a.size() == std::strlen(b) && strcasecmp(a.c_str(), b) == 0;
}

// Calls visit(section, key, value) for every key line of the configuration file until it returns true.
template <class Visit> void scan_config(bool semicolon_comments, Visit visit) {
    std::string text;
    if (!read_text_file(binding_config_path(), &text))
        return;
    std::string section;
    for (const std::string &raw : split_file_lines(text)) {
        const std::string line = host_trim(raw);
        // With semicolon_comments false, a line starting with ";" is still parsed as a key line.
        if (line.empty() || line[0] == '#' || (semicolon_comments && line[0] == ';'))
            continue;
        if (line[0] == '[') {
            // The name starts after "[", so its length is close - 1: for "[GamepadMap]" close is
            // 11 and 10 characters are taken. Without a "]" the rest of the line is the name.
            const size_t close = line.find(']');
            section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // Splitting at the first "=" lets a value contain further ones. Keys above the first
        // header are passed with an empty section.
        if (visit(section, host_trim(line.substr(0, eq)), host_trim(line.substr(eq + 1))))
            return;
    }
}

} // namespace

// Returns 1 only when the key exists with a non-empty value. The output is cleared first, so it is
// an empty string on failure, and a null out can be used just to test for the key.
int controller_section_get(const char *guid, const char *key, char *out, int out_size) {
    if (out && out_size > 0)
        out[0] = '\0';
    if (!guid || !guid[0] || !key)
        return 0;
    char name[96];
    std::snprintf(name, sizeof name, "Controller.%s", guid);
    int found = 0;
    scan_config(true, [&](const std::string &section, const std::string &k, const std::string &v) {
        if (!same_ci(section, name) || !same_ci(k, key))
            return false;
        if (!v.empty()) {
            found = 1;
            if (out && out_size > 0)
                std::snprintf(out, static_cast<size_t>(out_size), "%s", v.c_str());
        }
        // The scan stops at the first matching key even if its value is empty, so a later
        // duplicate is not consulted.
        return true;
    });
    return found;
}

void gamepadmap_read(int player_index, char out[kPadMapSlots][kPadMapNameSize]) {
    // Defaults go in first, so a missing file, a missing key or a short list still leaves every
    // slot filled in advance.
    for (int i = 0; i < kPadMapSlots; ++i)
        std::snprintf(out[i], kPadMapNameSize, "%s", gamepadmap_default_names[i]);
    // Any index other than 1 reads the first player's line, whereas writing rejects indexes
    // outside 0 and 1.
    const char *want = player_index == 1 ? "ControlsP2" : "Controls";
    scan_config(false, [&](const std::string &section, const std::string &k, const std::string &v) {
        if (!same_ci(section, "GamepadMap") || !same_ci(k, want))
            return false;
        // Text after "#" is a trailing remark; with no "#", find gives npos and the whole value is
        // kept.
        const std::string list = v.substr(0, v.find('#'));
        size_t start = 0;
        for (int slot = 0; slot < kPadMapSlots; ++slot) {
            // A list "A,,B" sets slot 0 to "A", slot 1 to an empty name and slot 2 to "B", while
            // slots 3 to 11 keep their defaults. Names past the twelfth are ignored.
            const size_t comma = list.find(',', start);
            const std::string piece =
                host_trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            std::snprintf(out[slot], kPadMapNameSize, "%s", piece.substr(0, kPadMapNameSize - 1).c_str());
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        return true;
    });
}

void gamepadmap_write(int player_index, const char names[kPadMapSlots][kPadMapNameSize]) {
    if (player_index < 0 || player_index > 1)
        return;
    std::string value;
    for (int i = 0; i < kPadMapSlots; ++i) {
        if (i)
            value += ", ";
        value += binding_one_line(names[i]);
    }
    // Caps the joined value at 767 characters; anything beyond that is lost from the last names.
    value = value.substr(0, 767);
    ini_set_value(binding_config_path(), "GamepadMap", player_index == 1 ? "ControlsP2" : "Controls",
                  value.c_str());
}

void gamepadmap_reset(int player_index) {
    char names[kPadMapSlots][kPadMapNameSize];
    for (int i = 0; i < kPadMapSlots; ++i)
        std::snprintf(names[i], kPadMapNameSize, "%s", gamepadmap_default_names[i]);
    gamepadmap_write(player_index, names);
}

// Matches names without regard to case, so "lb" and "L1" both show "L1". A name not in the table,
// such as "A", is shown as it is, cut to 31 characters, and null gives an empty text.
void gamepadmap_display_name(const char *name, char out[32]) {
    if (!out)
        return;
    const std::string n = name ? name : "";
    static const struct {
        const char *name, *label;
    } table[] = {{"L1", "L1"},
                 {"Lb", "L1"},
                 {"R1", "R1"},
                 {"Rb", "R1"},
                 {"L2", "L2"},
                 {"R2", "R2"},
                 {"L3", "L3"},
                 {"R3", "R3"},
                 {"back", "Back"},
                 {"guide", "Guide"},
                 {"start", "Start"},
                 {"DpadUp", "D-Pad Up"},
                 {"DpadDown", "D-Pad Down"},
                 {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}};
    for (const auto &t : table)
        if (same_ci(n, t.name)) {
            std::snprintf(out, 32, "%s", t.label);
            return;
        }
    std::snprintf(out, 32, "%s", n.c_str());
}
