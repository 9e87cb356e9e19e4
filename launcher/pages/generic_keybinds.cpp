/*
 * Keeps one key table for two players and converts it to and from an ini file of SDL key names.
 * Loading chooses the file, in the folder of the path it is given, and later writes go to that
 * same file. Setting or resetting keys changes only the table in memory, so a caller must write
 * afterwards to keep the change. The SNES joypad word is computed from the same table, so it
 * reflects changes at once.
 */
#include "generic_keybinds.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "binding_files.h"
#include "key_names.h"
#include "nes_keybinds.h"

namespace {

// The position here is the button index used throughout: kDefaults, the key table and the kOrder
// list of the SNES word all follow it, so a reorder must touch them together.
const char *const kNames[kGenericButtons] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                             "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// SDL scancodes, with 0 for no key, so l3 and r3 start unbound.
const int kDefaults[kGenericButtons] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

// Starts with the same values as kDefaults, so the table is usable before any load. A change to
// the defaults has to be made in both places.
int generic_keys[2][kGenericButtons] = {
    {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
    {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
};
char generic_keybinds_path[512] = "keybinds.ini";

const char *const kHeader = "# Controller Keybinds\n"
                            "# Edit values to customize. Restart the game to apply.\n"
                            "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
                            "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
                            "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
                            "#\n"
                            "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
                            "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
                            "#\n"
                            "# Both players default to the same keys. Only a player whose Input\n"
                            "# source is Keyboard reads them, so this is not a conflict unless you\n"
                            "# put BOTH players on the keyboard -- rebind one if you do.\n"
                            "\n";

// Callers count players from 1. Any number other than 2 selects the first row.
int player_row(int player) {
    return player == 2 ? 1 : 0;
}

int key_from_name(const char *value) {
    if (!value[0])
        return 0;
    // SDL's own names are tried first, and the alias table is asked only for names SDL does not
    // know.
    const SDL_Scancode sc = SDL_GetScancodeFromName(value);
    // The same alias names as the NES file's.
    return sc != SDL_SCANCODE_UNKNOWN ? sc : nes_key_from_name(value);
}

const char *key_name(int key) {
    return host_scancode_name(key, "None");
}

} // namespace

void keybinds_trim(char *text) {
    if (!text)
        return;
    size_t n = std::strlen(text);
    while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1])))
        text[--n] = '\0';
    size_t i = 0;
    while (text[i] && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // The ranges overlap, so memmove is needed, and the + 1 carries the terminator. For "  a b "
    // the tail cut leaves n = 5, i is 2, and 4 bytes move to the front.
    std::memmove(text, text + i, n - i + 1);
}

const char *generic_keybinds_file(void) {
    return generic_keybinds_path[0] ? generic_keybinds_path : "keybinds.ini";
}

// Restores both rows and the path in memory without touching any file.
void generic_keybinds_restore_defaults(void) {
    for (auto &row : generic_keys)
        std::memcpy(row, kDefaults, sizeof row);
    std::snprintf(generic_keybinds_path, sizeof generic_keybinds_path, "keybinds.ini");
}

void generic_keybinds_write(void) {
    // The file is rebuilt from the header and the table, so remarks or extra lines a user added do
    // not survive a write.
    std::string out = kHeader;
    for (int p = 0; p < 2; ++p) {
        out += p == 0 ? "[player1]\n" : "[player2]\n";
        for (int b = 0; b < kGenericButtons; ++b) {
            char line[96];
            std::snprintf(line, sizeof line, "%-7s = %s\n", kNames[b], key_name(generic_keys[p][b]));
            out += line;
        }
    }
    write_text_file(generic_keybinds_file(), out);
}

void generic_keybinds_load(const char *path) {
    // Set first as the fallback, which stays when path is null, has no folder part, or is too
    // long.
    std::snprintf(generic_keybinds_path, sizeof generic_keybinds_path, "keybinds.ini");
    if (path) {
        const char *sep = std::strrchr(path, '/');
        const char *back = std::strrchr(path, '\\');
        // Both separators are accepted, and the one further right ends the folder part.
        if (back && (!sep || back > sep))
            sep = back;
        // The 14 counts the separator, the 12 characters of "keybinds.ini" and the terminator.
        // With "games/x.nes" the separator is at 5, so 6 characters are copied, giving
        // "games/keybinds.ini".
        if (sep && (sep - path) + 14 <= 511)
            std::snprintf(generic_keybinds_path, sizeof generic_keybinds_path, "%.*skeybinds.ini",
                          static_cast<int>(sep - path + 1), path);
    }
    FILE *f = std::fopen(generic_keybinds_path, "r");
    if (!f) {
        // A missing file is created from the table as it stands. Loading does not reset the table,
        // so a button the file does not name also keeps its value in memory.
        generic_keybinds_write();
        std::printf("[Keybinds] Wrote %s\n", generic_keybinds_path);
        return;
    }
    char line[256];
    int player = -1;
    while (std::fgets(line, sizeof line, f)) {
        keybinds_trim(line);
        if (!line[0] || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            char *close = std::strchr(line, ']');
            if (close)
                *close = '\0';
            // Section names must match exactly. An unknown section gives -1, and its lines are
            // skipped until a known header follows.
            player = std::strcmp(line + 1, "player1") == 0   ? 0
                     : std::strcmp(line + 1, "player2") == 0 ? 1
                                                             : -1;
            continue;
        }
        char *eq = std::strchr(line, '=');
        if (!eq || player < 0)
            continue;
        *eq = '\0';
        char *key = line, *value = eq + 1;
        keybinds_trim(key);
        keybinds_trim(value);
        // Button names are matched in lower case, so "Start = Return" sets start.
        for (char *c = key; *c; ++c)
            *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        // A repeated key simply overwrites the earlier one, so the last line wins.
        for (int b = 0; b < kGenericButtons; ++b)
            if (std::strcmp(key, kNames[b]) == 0)
                generic_keys[player][b] = key_from_name(value);
    }
    std::fclose(f);
    std::printf("[Keybinds] Loaded %s\n", generic_keybinds_path);
}

// Hands out the live table, row 0 for player 1, so writing through the pointer changes the
// bindings directly.
int (*generic_keybinds_table(void))[kGenericButtons] {
    return generic_keys;
}

int generic_keybinds_button_count(void) {
    return kGenericButtons;
}

const char *generic_keybinds_button_name(int index) {
    return index >= 0 && index < kGenericButtons ? kNames[index] : "?";
}

int generic_keybinds_get(int player, int button) {
    return button >= 0 && button < kGenericButtons ? generic_keys[player_row(player)][button] : 0;
}

void generic_keybinds_set(int player, int button, int key) {
    if (button >= 0 && button < kGenericButtons)
        generic_keys[player_row(player)][button] = key;
}

void generic_keybinds_reset(int player) {
    for (int b = 0; b < 14; ++b)
        generic_keys[player_row(player)][b] = kDefaults[b];
}

// Expects state to be indexed by SDL scancode, as SDL's keyboard state is, and returns 0 for null.
// Entry i of kOrder sets bit 11 - i: b is entry 0 and r is entry 11, so holding both gives 0x801.
uint16_t generic_keybinds_snes_mask(const uint8_t *state, int player) {
    if (!state)
        return 0;
    // Bit 11 down to 0: b, y, select, start, up, down, left, right, a, x, l, r.
    static const int kOrder[12] = {1, 3, 7, 6, 8, 9, 10, 11, 0, 2, 4, 5};
    uint16_t word = 0;
    const int *keys = generic_keys[player_row(player)];
    for (int i = 0; i < 12; ++i) {
        const int k = keys[kOrder[i]];
        // Skipping 0 keeps an unbound button released, and the upper bound stops a stored key from
        // indexing past the state array.
        if (k > 0 && k < SDL_NUM_SCANCODES && state[k])
            word |= static_cast<uint16_t>(1u << (11 - i));
    }
    return word;
}
