/*
 * Holds the NES key table, the Zapper switches and the camera keys in file-scope variables and
 * keeps an ini file in step with them. A load sets the defaults, lays the file's values over them,
 * and then either adds the camera lines the file lacks or creates the file. The getters load on
 * first use; the setters change the variable and then write that one value to the file. There is a
 * single set of tables with a single loaded flag, so the tables belong to whichever path was
 * loaded last, and nes_keybinds_unload must come before a switch to another path.
 */
#include "nes_keybinds.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "binding_files.h"
#include "host_text.h"
#include "ini_writer.h"
#include "key_names.h"

namespace {

const char *const kActions[kNesActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// SDL scancodes in the order of kActions, so player 1 has 40 (return) for start and 49 (backslash)
// for select. There are rows for two players only; players 3 and 4 start unbound.
const int kDefaults[2][kNesActions] = {{82, 81, 80, 79, 29, 27, 40, 49}, {26, 22, 4, 7, 14, 15, 49, 229}};
const char *const kCameraNames[kNesCameraActions] = {
    "look_up", "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle"};
// Matched to kCameraNames by position: look_up is 96 and toggle is 98. Reorder both arrays
// together.
const int kCameraDefaults[kNesCameraActions] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// The order the created file lists a player's actions in.
const int kFileOrder[kNesActions] = {4, 5, 7, 6, 0, 1, 2, 3};

int nes_keys[kNesPlayers][kNesActions];
int nes_camera_keys[kNesCameraActions];
// Set by the parser for each camera line it meets, so that the load can tell a missing line from
// one that is present but unbound.
bool nes_camera_seen[kNesCameraActions];
int nes_zapper_mouse = 1, nes_zapper_crosshair = 1;
int nes_keys_loaded = 0;

const char *key_name(int key) {
    return host_scancode_name(key, "None");
}

// SDL's own names are tried first and the aliases only when SDL does not know the text. "Left
// Shift" is an SDL name, "lshift" gets 225 from the aliases, and "None" matches neither and gives
// 0, which means unbound.
int key_from_value(const std::string &value) {
    if (value.empty())
        return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(value.c_str());
    return sc != SDL_SCANCODE_UNKNOWN ? sc : nes_key_from_name(value.c_str());
}

void set_defaults() {
    nes_zapper_mouse = nes_zapper_crosshair = 1;
    // kDefaults fills only the first two rows, so the whole table is cleared first; otherwise
    // players 3 and 4 would keep keys from an earlier load.
    std::memset(nes_keys, 0, sizeof nes_keys);
    std::memcpy(nes_keys, kDefaults, sizeof kDefaults);
    std::memcpy(nes_camera_keys, kCameraDefaults, sizeof nes_camera_keys);
    std::memset(nes_camera_seen, 0, sizeof nes_camera_seen);
}

// Builds the whole file as one string from the current tables. The load calls it right after
// set_defaults, so a new file lists the defaults. Players 3 and 4 get no section.
void create_file(const char *path) {
    std::string out = "# NES Controller Keybinds\n# Edit key names to customize. Use SDL key names.\n"
                      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
                      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
    char line[128];
    for (int p = 0; p < 2; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        out += line;
        // The indexes give a, b, select, start, up, down, left, right.
        for (int i : kFileOrder) {
            std::snprintf(line, sizeof line, "%s = %s\n", kActions[i], key_name(nes_keys[p][i]));
            out += line;
        }
        out += "\n";
    }
    out += "[zapper]\n# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    out += std::string("mouse = ") + (nes_zapper_mouse ? "true" : "false") + "\n";
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += std::string("crosshair = ") + (nes_zapper_crosshair ? "true" : "false") + "\n\n";
    out += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int i = 0; i < kNesCameraActions; ++i) {
        std::snprintf(line, sizeof line, "%s = %s\n", kCameraNames[i], key_name(nes_camera_keys[i]));
        out += line;
    }
    out += "\n";
    out += "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
    // Fixed text, not taken from any table; the parser skips these sections.
    for (int n = 1; n <= 2; ++n) {
        std::snprintf(line, sizeof line, "[gamepad%d]\n", n);
        out += line;
        out += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
               "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    }
    write_text_file(path, out);
}

void ensure_loaded(const char *path) {
    if (!nes_keys_loaded)
        nes_keybinds_load(path);
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, which plain char can give for non-ASCII bytes,
    // hence the cast to unsigned char.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// Ignores case and looks at the first 31 characters only: "LShift" gives 225. A null or unknown
// name gives 0, the same value as an unbound key.
int nes_key_from_name(const char *name) {
    if (!name)
        return 0;
    const std::string low = lower(std::string(name).substr(0, 31));
    static const struct {
        const char *name;
        int key;
    } aliases[] = {{"enter", 40},     {"return", 40},  {"tab", 43},    {"space", 44},
                   {"lshift", 225},   {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},
                   {"backslash", 49}, {"escape", 41},  {"esc", 41},    {"backspace", 42}};
    for (const auto &a : aliases)
        if (low == a.name)
            return a.key;
    return 0;
}

void nes_keybinds_unload(void) {
    nes_keys_loaded = 0;
    set_defaults();
}

// Lays the file over whatever the tables hold now: it neither restores defaults nor sets the
// loaded flag, so a caller that wants a fresh state resets first. Unknown sections and keys are
// skipped, and a file that cannot be opened changes nothing.
void nes_keybinds_parse(const char *path) {
    FILE *f = path ? std::fopen(path, "r") : nullptr;
    if (!f)
        return;
    enum { NONE, PLAYER, ZAPPER, CAMERA } section = NONE;
    int player = 0;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string line = host_trim(buf);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // For "[player3]" the bracket is at position 8, so 7 characters are taken: "player3".
            // Without a closing bracket the rest of the line is the name.
            const std::string name =
                line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
            // An unknown section must end the one before it. Otherwise "a = a,b" under [gamepad1]
            // would be read as a key binding or a setting of the previous section.
            section = NONE;
            if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4') {
                section = PLAYER;
                player = name[6] - '1';
            } else if (name == "zapper") {
                section = ZAPPER;
            } else if (name == "camera") {
                section = CAMERA;
            }
            continue;
        }
        // Splits at the first equals sign, so the value may itself be "=", as in a line that binds
        // the equals key.
        const size_t eq = line.find('=');
        if (eq == std::string::npos || section == NONE)
            continue;
        const std::string key = lower(host_trim(line.substr(0, eq)));
        const std::string value = host_trim(line.substr(eq + 1));
        if (section == PLAYER) {
            for (int a = 0; a < kNesActions; ++a)
                if (key == kActions[a])
                    nes_keys[player][a] = key_from_value(value);
        } else if (section == CAMERA) {
            for (int a = 0; a < kNesCameraActions; ++a)
                if (key == kCameraNames[a]) {
                    nes_camera_keys[a] = key_from_value(value);
                    // Set even when the value is empty or unknown, so a key left blank on purpose
                    // stays unbound and the load does not put the default back.
                    nes_camera_seen[a] = true;
                }
        } else {
            const std::string v = lower(value.substr(0, 15));
            // Any other text, an empty value included, turns the option off.
            const int on = v == "true" || v == "1" || v == "yes";
            if (key == "mouse")
                nes_zapper_mouse = on;
            else if (key == "crosshair")
                nes_zapper_crosshair = on;
        }
    }
    std::fclose(f);
}

// The file is opened here only to learn whether it exists. A null path leaves the plain defaults,
// marked as loaded.
void nes_keybinds_load(const char *path) {
    set_defaults();
    FILE *f = path ? std::fopen(path, "r") : nullptr;
    if (f) {
        std::fclose(f);
        nes_keybinds_parse(path);
        // Files without some of the camera lines are completed with the defaults, so the user
        // finds each camera key there to edit.
        for (int a = 0; a < kNesCameraActions; ++a)
            if (!nes_camera_seen[a])
                ini_set_value(path, "camera", kCameraNames[a], key_name(nes_camera_keys[a]));
    } else if (path) {
        create_file(path);
    }
    nes_keys_loaded = 1;
}

int nes_keybinds_get(const char *path, int player, int action) {
    ensure_loaded(path);
    // The cast turns a negative index into a very large number, so one comparison rejects both
    // ends of the range.
    if (static_cast<unsigned>(player) >= kNesPlayers || static_cast<unsigned>(action) >= kNesActions)
        return 0;
    return nes_keys[player][action];
}

void nes_keybinds_set(const char *path, int player, int action, int key) {
    ensure_loaded(path);
    if (static_cast<unsigned>(player) >= kNesPlayers || static_cast<unsigned>(action) >= kNesActions)
        return;
    nes_keys[player][action] = key;
    char section[16];
    // Sections count from 1 while the index counts from 0: player 2 here is "player3" in the file.
    std::snprintf(section, sizeof section, "player%d", player + 1);
    ini_set_value(path, section, kActions[action], key_name(key));
}

void nes_keybinds_reset_player(const char *path, int player) {
    ensure_loaded(path);
    if (static_cast<unsigned>(player) >= kNesPlayers)
        return;
    char section[16];
    std::snprintf(section, sizeof section, "player%d", player + 1);
    for (int a = 0; a < kNesActions; ++a) {
        // Players 3 and 4 have no default row, so a reset unbinds them.
        nes_keys[player][a] = player < 2 ? kDefaults[player][a] : 0;
        ini_set_value(path, section, kActions[a], key_name(nes_keys[player][a]));
    }
}

// Either pointer may be null when the caller wants just one of the two values.
void nes_zapper_get(const char *path, int *mouse, int *crosshair) {
    ensure_loaded(path);
    if (mouse)
        *mouse = nes_zapper_mouse;
    if (crosshair)
        *crosshair = nes_zapper_crosshair;
}

void nes_zapper_set(const char *path, int mouse, int crosshair) {
    nes_zapper_mouse = mouse != 0;
    nes_zapper_crosshair = crosshair != 0;
    ini_set_value(path, "zapper", "mouse", nes_zapper_mouse ? "true" : "false");
    ini_set_value(path, "zapper", "crosshair", nes_zapper_crosshair ? "true" : "false");
}

int nes_camera_key_get(const char *path, int action) {
    ensure_loaded(path);
    // An index out of range gives 0, which a caller cannot tell from an unbound key.
    return static_cast<unsigned>(action) < kNesCameraActions ? nes_camera_keys[action] : 0;
}

void nes_camera_key_set(const char *path, int action, int key) {
    ensure_loaded(path);
    if (static_cast<unsigned>(action) >= kNesCameraActions)
        return;
    nes_camera_keys[action] = key;
    ini_set_value(path, "camera", kCameraNames[action], key_name(key));
}

// Writes all twelve lines, including those whose key already had its default.
void nes_camera_keys_reset(const char *path) {
    ensure_loaded(path);
    for (int a = 0; a < kNesCameraActions; ++a) {
        nes_camera_keys[a] = kCameraDefaults[a];
        ini_set_value(path, "camera", kCameraNames[a], key_name(nes_camera_keys[a]));
    }
}
