/*
 * Fills keybinds_table from a text file, or writes a file from the table when there is none.
 * load_keybinds settles the path, then parses the file line by line over the values already in the
 * table; a line that can't be used leaves its entry as it was. Clashes are resolved only after the
 * last line, because a later line can still change an earlier entry. The name, default and table
 * arrays share one index order, so a change to one must be made in all three.
 */
#include "keybinds_ini.h"

#include <SDL.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_opens.h"
#include "gb.h"
#include "key_names.h"
#include "state_dir.h"

const char *const keybinds_names[kKeybindEntries] = {"a",    "b",    "select", "start", "up",
                                                     "down", "left", "right",  "turbo"};
const uint32_t keybinds_defaults[kKeybindEntries] = {29, 27, 229, 40, 82, 81, 80, 79, 43};
// Starts equal to the defaults, so an entry the file leaves out keeps its default key. 0 marks an
// entry that lost its key to another.
uint32_t keybinds_table[kKeybindEntries] = {29, 27, 229, 40, 82, 81, 80, 79, 43};
char keybinds_path[512];

namespace {

constexpr size_t kPathSize = sizeof keybinds_path;
constexpr size_t kLineMax = 255;

struct extra_name_t {
    const char *name;
    uint32_t scancode;
};
// Names accepted when SDL does not know them.
constexpr extra_name_t kExtraNames[] = {{"enter", 40},     {"return", 40},  {"tab", 43},
                                        {"space", 44},     {"lshift", 225}, {"rshift", 229},
                                        {"backslash", 49}, {"escape", 41},  {"backspace", 42}};

const char *scancode_label(uint32_t scancode) {
    return host_scancode_name(static_cast<int>(scancode), "Unknown");
}

bool is_sep(char c) {
    return c == '/' || c == '\\';
}

void choose_path(const char *path) {
    if (!path) {
        state_path("keybinds.ini", keybinds_path, kPathSize);
        return;
    }
    // Becomes the index just past the last separator: "saves/a.gb" gives 6, and a path without a
    // separator gives 0.
    size_t folder = 0;
    for (size_t i = 0; path[i]; ++i)
        if (is_sep(path[i]))
            folder = i + 1;
    // The file name takes 12 characters and its NUL one more, so a folder part of up to 498
    // characters passes.
    if (folder + 14 > kPathSize)
        return; // does not fit: the path stays as it was
    std::memcpy(keybinds_path, path, folder);
    std::snprintf(keybinds_path + folder, kPathSize - folder, "keybinds.ini");
}

void read_file(FILE *f) {
    // Room for 255 characters, the newline and the NUL.
    char line[kLineMax + 2];
    bool in_controls = false;
    while (std::fgets(line, sizeof line, f)) {
        // A longer line is cut at 255 characters; its remainder is dropped, not read as a line.
        if (!std::strchr(line, '\n') && !std::feof(f)) {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        line[kLineMax < std::strlen(line) ? kLineMax : std::strlen(line)] = '\0';
        trim_in_place(line);
        if (!line[0] || line[0] == '#' || line[0] == ';')
            continue;
        // The compare is exact and case-sensitive, and any other section name switches parsing off
        // until "[controls]" comes again.
        if (line[0] == '[') {
            char *close = std::strchr(line, ']');
            if (close)
                *close = '\0';
            in_controls = std::strcmp(line + 1, "controls") == 0;
            continue;
        }
        if (!in_controls)
            continue;
        // Splits at the first '=', so "a = =" still binds the key that SDL names "=".
        char *eq = std::strchr(line, '=');
        if (!eq)
            continue;
        *eq = '\0';
        char *name = line;
        char *value = eq + 1;
        trim_in_place(name);
        trim_in_place(value);
        for (char *p = name; *p; ++p)
            *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        for (int i = 0; i < kKeybindEntries; ++i) {
            if (std::strcmp(name, keybinds_names[i]) != 0)
                continue;
            // SDL returns 0 for a name it does not know; only then are the extra names tried, and
            // those must match in lower case.
            uint32_t scancode = static_cast<uint32_t>(SDL_GetScancodeFromName(value));
            if (scancode == 0) {
                for (const auto &extra : kExtraNames)
                    if (std::strcmp(value, extra.name) == 0)
                        scancode = extra.scancode;
            }
            if (scancode != 0)
                keybinds_table[i] = scancode;
            break;
        }
    }
}

// Leaves each scancode with one entry. A key chosen in the file beats a default: with b set to 29,
// a still has its default 29, so b becomes the keeper and a drops to 0. When both entries differ
// from their defaults, the lower index wins.
void resolve_conflicts() {
    for (int e = 0; e < kKeybindEntries; ++e) {
        const uint32_t s = keybinds_table[e];
        if (s == 0)
            continue;
        int keeper = e;
        if (keybinds_table[e] == keybinds_defaults[e]) {
            for (int o = 0; o < kKeybindEntries; ++o)
                if (o != e && keybinds_table[o] == s && keybinds_table[o] != keybinds_defaults[o]) {
                    keeper = o;
                    break;
                }
        }
        for (int o = 0; o < kKeybindEntries; ++o) {
            if (o == keeper || keybinds_table[o] != s)
                continue;
            keybinds_table[o] = 0;
            gb_print_out("[Keybinds] Conflict: \"%s\" drove both %s and %s; kept %s, dropped %s\n",
                         scancode_label(s), keybinds_names[keeper], keybinds_names[o], keybinds_names[keeper],
                         keybinds_names[o]);
        }
    }
}

void create_file() {
    FILE *f = std::fopen(keybinds_path, "w");
    if (!f)
        return;
    std::fputs("# Game Boy Keybinds\n"
               "# Edit key names to customize. Uses SDL key names.\n"
               "# Common: Z, X, Tab, Return, Up, Down, Left, Right\n"
               "# A-Z letters, Space, Left Shift, Right Shift, Backspace\n"
               "\n"
               "[controls]\n",
               f);
    for (int i = 0; i < kKeybindEntries; ++i)
        std::fprintf(f, "%s = %s\n", keybinds_names[i], scancode_label(keybinds_table[i]));
    std::fclose(f);
    gb_print_out("[Keybinds] Generated %s\n", keybinds_path);
}

} // namespace

// The first loop stops at length 1, so a lone blank is left to the second pass, where the memmove
// brings down just the NUL and the text becomes empty.
void trim_in_place(char *text) {
    if (!text || !*text)
        return;
    size_t len = std::strlen(text);
    while (len > 1 && std::isspace(static_cast<unsigned char>(text[len - 1])))
        text[--len] = '\0';
    size_t lead = 0;
    while (text[lead] && std::isspace(static_cast<unsigned char>(text[lead])))
        ++lead;
    if (lead)
        std::memmove(text, text + lead, len - lead + 1);
}

void load_keybinds(const char *path) {
    choose_path(path);
    if (!keybinds_path[0])
        return;
    FILE *f = open_regular_file(keybinds_path, "r");
    if (!f) {
        // Only a missing file is created; anything else in its place is left alone.
        if (errno == ENOENT)
            create_file();
        return;
    }
    read_file(f);
    std::fclose(f);
    gb_print_out("[Keybinds] Loaded %s\n", keybinds_path);
    resolve_conflicts();
}
