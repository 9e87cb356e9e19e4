#include "gb_keybinds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "binding_files.h"
#include "ini_writer.h"
#include "prefs.h"

const char *const gb_action_names[kGbActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int gb_default_keys[kGbActions][kGbSlots] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                                   {29, 13}, {27, 14}, {40, 0}, {42, 229}};

namespace {

int gb_key_table[kGbActions][kGbSlots];
int gb_keys_loaded = 0;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A key value the game accepts: read as the game reads it (optional blanks and sign, decimal digits),
// then its low 16 bits must be a scancode 1..511. Anything else makes the line invalid.
bool parse_key_value(const char *text, int *key) {
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long v = 0;
    while (*p >= '0' && *p <= '9' && v < (1LL << 40))
        v = v * 10 + (*p++ - '0');
    const unsigned code = static_cast<unsigned>(negative ? -v : v) & 0xFFFFu;
    if (code < 1 || code > 511)
        return false;
    *key = static_cast<int>(code);
    return true;
}

void key_text(int action, int slot, char out[48]) {
    std::snprintf(out, 48, "keyboard.%s.%d", gb_action_names[action], slot);
}

// The line of this key: after leading blanks and tabs, the key, optional blanks and tabs, "=".
bool names_key(const std::string &line, const char *key) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    const size_t n = std::strlen(key);
    if (line.compare(i, n, key) != 0)
        return false;
    i += n;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i < line.size() && line[i] == '=';
}

// Rank of a cell as the keeper of a shared key, lower is better: a user's choice, then slot 0, then the
// lower action.
int keeper_rank(int action, int slot) {
    return (gb_key_table[action][slot] == gb_default_keys[action][slot] ? 1000 : 0) + slot * 100 + action;
}

void remove_duplicates() {
    for (int a = 0; a < kGbActions; ++a)
        for (int s = 0; s < kGbSlots; ++s) {
            const int k = gb_key_table[a][s];
            if (k == 0)
                continue;
            int ka = a, ks = s;
            for (int oa = 0; oa < kGbActions; ++oa)
                for (int os = 0; os < kGbSlots; ++os)
                    if (gb_key_table[oa][os] == k && keeper_rank(oa, os) < keeper_rank(ka, ks)) {
                        ka = oa;
                        ks = os;
                    }
            for (int oa = 0; oa < kGbActions; ++oa)
                for (int os = 0; os < kGbSlots; ++os)
                    if (gb_key_table[oa][os] == k && !(oa == ka && os == ks))
                        gb_key_table[oa][os] = 0;
        }
}

bool in_range(int action, int slot) {
    return static_cast<unsigned>(action) < kGbActions && static_cast<unsigned>(slot) < kGbSlots;
}

// One binding line: "key:<code>" binds the slot, "none" clears it, any other value leaves it alone.
void set_from_line(const std::string &key, const std::string &value) {
    for (int a = 0; a < kGbActions; ++a)
        for (int s = 0; s < kGbSlots; ++s) {
            char k[48];
            key_text(a, s, k);
            if (key != k)
                continue;
            int code = 0;
            if (value.compare(0, 4, "key:") == 0 && parse_key_value(value.c_str() + 4, &code))
                gb_key_table[a][s] = code;
            else if (value == "none")
                gb_key_table[a][s] = 0;
            return;
        }
}

} // namespace

void gb_keybinds_read(const char *path) {
    if (!path)
        return;
    std::string text;
    if (!prefs_read_file(path, &text))
        return;
    // Whole lines, however long, split as the host splits them: the tail of a long line is never taken
    // as a binding of its own.
    for (const std::string &raw : prefs_split_lines(text)) {
        const char *p = raw.c_str();
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '#' || *p == ';')
            continue;
        const char *eq = std::strchr(p, '=');
        if (!eq)
            continue;
        std::string key(p, static_cast<size_t>(eq - p));
        while (!key.empty() && is_space(key.back()))
            key.pop_back();
        const char *v = eq + 1;
        while (*v == ' ' || *v == '\t')
            ++v;
        std::string value = v;
        while (!value.empty() && is_space(value.back()))
            value.pop_back();
        set_from_line(key, value);
    }
}

bool gb_keybinds_write(const char *path) {
    if (!path)
        return false;
    std::string text;
    std::vector<std::string> lines;
    if (read_text_file(path, &text))
        lines = split_file_lines(text);
    for (int a = 0; a < kGbActions; ++a)
        for (int s = 0; s < kGbSlots; ++s) {
            char key[48], line[80];
            key_text(a, s, key);
            if (gb_key_table[a][s] != 0)
                std::snprintf(line, sizeof line, "%s=key:%d", key, gb_key_table[a][s]);
            else
                std::snprintf(line, sizeof line, "%s=none", key);
            size_t i = 0;
            while (i < lines.size() && !names_key(lines[i], key))
                ++i;
            if (i == lines.size()) {
                lines.emplace_back(line);
                continue;
            }
            lines[i] = line;
            // A later line of the same key would win on reading; it goes, so the file says one thing.
            for (size_t j = lines.size(); j-- > i + 1;)
                if (names_key(lines[j], key))
                    lines.erase(lines.begin() + static_cast<long>(j));
        }
    if (write_text_file(path, join_file_lines(lines)))
        return true;
    std::fprintf(stderr, "launcher: cannot write %s\n", path);
    return false;
}

void gb_keybinds_load(const char *path) {
    std::memcpy(gb_key_table, gb_default_keys, sizeof gb_key_table);
    if (path)
        gb_keybinds_read(path);
    remove_duplicates();
    gb_keys_loaded = 1;
}

int gb_keybinds_get(const char *path, int action, int slot) {
    if (!gb_keys_loaded)
        gb_keybinds_load(path);
    return in_range(action, slot) ? gb_key_table[action][slot] : 0;
}

int gb_keybinds_get_primary(const char *path, int action) {
    return gb_keybinds_get(path, action, 0);
}

void gb_keybinds_set(const char *path, int action, int slot, int key) {
    if (!in_range(action, slot) || static_cast<unsigned>(key) > 511)
        return;
    if (!gb_keys_loaded)
        gb_keybinds_load(path);
    if (key != 0)
        for (int a = 0; a < kGbActions; ++a)
            for (int s = 0; s < kGbSlots; ++s)
                if (gb_key_table[a][s] == key)
                    gb_key_table[a][s] = 0;
    gb_key_table[action][slot] = key;
    if (path)
        gb_keybinds_write(path);
}

void gb_keybinds_set_primary(const char *path, int action, int key) {
    gb_keybinds_set(path, action, 0, key);
}

void gb_keybinds_reset(const char *path) {
    if (!gb_keys_loaded)
        gb_keybinds_load(path);
    std::memcpy(gb_key_table, gb_default_keys, sizeof gb_key_table);
    if (path)
        gb_keybinds_write(path);
}
