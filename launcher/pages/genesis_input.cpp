/*
 * Stores each player's keyboard key and pad input for every Genesis button, and keeps them in the
 * [input.pN] sections of a settings file. The first get, set or reset loads the tables, as
 * defaults overlaid with the file; after that the path matters only for writing. A change updates
 * memory and then rewrites that player's section at once, leaving the file's other sections as
 * they are. Unloading makes the next access read the file again.
 */
#include "genesis_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "binding_files.h"
#include "host_text.h"
#include "ini_writer.h"

namespace {

// Kind 1 is a button and 2 an axis; other kinds are saved as "none". The sign is the axis
// direction, -1 or 1, and is 0 for a button.
struct PadInput {
    int kind, index, sign;
};

// These names form the file's keys, such as "key.Up" and "pad.Up", and are matched with their
// case. Their order is the button index of all the tables below.
const char *const kButtons[kGenesisButtons] = {"Up", "Down",  "Left", "Right", "A", "B",
                                               "C",  "Start", "X",    "Y",     "Z", "Mode"};
const int kDefaultKeys[2][kGenesisButtons] = {{82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
                                              {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56}};
const int kDefaultPadButtons[kGenesisButtons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

int genesis_keys[kGenesisPlayers][kGenesisButtons];
PadInput genesis_pads[kGenesisPlayers][kGenesisButtons];
int genesis_loaded = 0;

// Only the first two players get default keys, the others 0. The pad defaults are the same for
// each player.
void default_player(int p) {
    for (int b = 0; b < kGenesisButtons; ++b) {
        genesis_keys[p][b] = p < 2 ? kDefaultKeys[p][b] : 0;
        genesis_pads[p][b] = {1, kDefaultPadButtons[b], 0};
    }
}

bool in_range(int player, int button) {
    // The cast turns a negative number into a very large one, so one comparison rejects both ends
    // of the range.
    return static_cast<unsigned>(player) < kGenesisPlayers && static_cast<unsigned>(button) < kGenesisButtons;
}

void ensure_loaded(const char *path) {
    if (!genesis_loaded)
        genesis_input_load(path);
}

// After leading blanks and tabs, the key, optional blanks and tabs, "=".
bool names_key(const std::string &line, const std::string &key) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (line.compare(i, key.size(), key) != 0)
        return false;
    i += key.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    // Requiring "=" after the key stops a short key from matching a longer one that begins with
    // the same letters.
    return i < line.size() && line[i] == '=';
}

bool header_line(const std::string &line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i < line.size() && line[i] == '[';
}

} // namespace

void genesis_input_unload(void) {
    // The tables keep their values; only the flag is cleared, so the next access loads again. This
    // is also needed before an access with a different path can take effect.
    genesis_loaded = 0;
}

// Overlays the tables with what the file says. Entries the file does not name stay as they are,
// and a null path or unreadable file changes nothing.
void genesis_input_read(const char *path) {
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return;
    char buf[512];
    int player = -1;
    while (std::fgets(buf, sizeof buf, f)) {
        const std::string line = host_trim(buf);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[' && line.find(']') != std::string::npos) {
            const std::string name = line.substr(1, line.find(']') - 1);
            // Cleared before the search, so lines under a section of another kind are not taken
            // for the previous player's. The file counts from 1: "input.p1" is player 0.
            player = -1;
            for (int p = 0; p < kGenesisPlayers; ++p)
                if (name == "input.p" + std::to_string(p + 1))
                    player = p;
            continue;
        }
        const size_t eq = line.find('=');
        if (player < 0 || eq == std::string::npos)
            continue;
        const std::string key = host_trim(line.substr(0, eq));
        const std::string value = host_trim(line.substr(eq + 1));
        for (int b = 0; b < kGenesisButtons; ++b) {
            if (key == std::string("key.") + kButtons[b]) {
                // Text that is not a number reads as 0. Repeated keys overwrite each other, so the
                // last one wins.
                genesis_keys[player][b] = std::atoi(value.c_str());
            } else if (key == std::string("pad.") + kButtons[b]) {
                // Starting from kind 0 means "none", or any value in another form, clears the pad
                // input instead of keeping the default.
                PadInput in = {0, 0, 0};
                if (value.compare(0, 7, "button:") == 0) {
                    in = {1, std::atoi(value.c_str() + 7), 0};
                } else if (value.compare(0, 5, "axis:") == 0) {
                    // For "axis:3:-" atoi stops at the second colon and gives 3, and the character
                    // after the last colon gives -1. Plain "axis:3" has a digit there, so it
                    // counts as positive.
                    const size_t last = value.rfind(':');
                    in = {2, std::atoi(value.c_str() + 5),
                          last + 1 < value.size() && value[last + 1] == '-' ? -1 : 1};
                }
                genesis_pads[player][b] = in;
            }
        }
    }
    std::fclose(f);
}

void genesis_input_load(const char *path) {
    // Defaults must come before the read, which only overwrites the entries it finds.
    for (int p = 0; p < kGenesisPlayers; ++p)
        default_player(p);
    genesis_input_read(path);
    // Set even if no file was found, so later calls keep the defaults in memory instead of trying
    // the file again.
    genesis_loaded = 1;
}

// Writes all keys and pad inputs of one player, not just a changed one, so the tables must be
// loaded beforehand. Existing lines are replaced in place and missing ones added.
void genesis_input_write(const char *path, int player) {
    if (!path || static_cast<unsigned>(player) >= kGenesisPlayers)
        return;
    std::string text;
    std::vector<std::string> lines;
    if (read_text_file(path, &text))
        lines = split_file_lines(text);
    const std::string header = "[input.p" + std::to_string(player + 1) + "]";
    // Key lines come first, then pad lines, which is the order a new section gets.
    std::vector<std::pair<std::string, std::string>> fresh; // key, whole line
    char line[96];
    for (int b = 0; b < kGenesisButtons; ++b) {
        std::snprintf(line, sizeof line, "key.%s = %d", kButtons[b], genesis_keys[player][b]);
        fresh.emplace_back(std::string("key.") + kButtons[b], line);
    }
    for (int b = 0; b < kGenesisButtons; ++b) {
        const PadInput &in = genesis_pads[player][b];
        char value[32];
        if (in.kind == 1)
            std::snprintf(value, sizeof value, "button:%d", in.index);
        else if (in.kind == 2)
            std::snprintf(value, sizeof value, "axis:%d:%c", in.index, in.sign < 0 ? '-' : '+');
        else
            std::snprintf(value, sizeof value, "none");
        std::snprintf(line, sizeof line, "pad.%s = %s", kButtons[b], value);
        fresh.emplace_back(std::string("pad.") + kButtons[b], line);
    }

    // The value lines.size() means the section was not found.
    size_t open = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t j = 0;
        while (j < lines[i].size() && (lines[i][j] == ' ' || lines[i][j] == '\t'))
            ++j;
        // Compares only the start of the line, so text after the header is allowed. The "]" is
        // part of the header, so player 1 does not match "[input.p10]".
        if (lines[i].compare(j, header.size(), header) == 0) {
            open = i;
            break;
        }
    }
    if (open == lines.size()) {
        // A blank line sets the new section apart from earlier text, unless the file is empty or
        // already ends with one.
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        lines.push_back(header);
        for (auto &f : fresh)
            lines.push_back(f.second);
    } else {
        // The section runs from open + 1 up to but not including end, which is the next header or
        // the end of the file.
        size_t end = open + 1;
        while (end < lines.size() && !header_line(lines[end]))
            ++end;
        for (auto &[key, text_line] : fresh) {
            size_t i = open + 1;
            while (i < end && !names_key(lines[i], key))
                ++i;
            if (i < end) {
                // The whole line is replaced, including its indentation and any remark after the
                // value.
                lines[i] = text_line;
                // A later line of the same key would win on reading, so it goes.
                for (size_t j = end; j-- > i + 1;)
                    if (names_key(lines[j], key)) {
                        // Going backwards keeps the positions still to be checked valid after an
                        // erase, and end shrinks with each one so it still marks the next header.
                        lines.erase(lines.begin() + static_cast<long>(j));
                        --end;
                    }
                continue;
            }
            // New lines go after the last non-empty line of the section, so blank lines before the
            // next header stay there. With the header at 4, keys at 5 and 6 and a blank at 7, the
            // new line goes in at 7.
            size_t at = open + 1;
            for (size_t k = open + 1; k < end; ++k)
                if (!lines[k].empty())
                    at = k + 1;
            lines.insert(lines.begin() + static_cast<long>(at), text_line);
            // Keeps end on the next header, so the following key is searched and inserted within
            // the right section.
            ++end;
        }
    }
    write_text_file(path, join_file_lines(lines));
}

int genesis_key_get(const char *path, int player, int button) {
    ensure_loaded(path);
    return in_range(player, button) ? genesis_keys[player][button] : 0;
}

// Each output pointer may be null. A player or button out of range gives 0 for all three.
void genesis_pad_get(const char *path, int player, int button, int *kind, int *index, int *sign) {
    ensure_loaded(path);
    const PadInput in = in_range(player, button) ? genesis_pads[player][button] : PadInput{0, 0, 0};
    if (kind)
        *kind = in.kind;
    if (index)
        *index = in.index;
    if (sign)
        *sign = in.sign;
}

void genesis_key_set(const char *path, int player, int button, int key) {
    // Loading first matters: the write saves the player's whole row, so an unloaded table would
    // replace the other bindings with zeros.
    ensure_loaded(path);
    if (!in_range(player, button))
        return;
    genesis_keys[player][button] = key;
    genesis_input_write(path, player);
}

void genesis_pad_set(const char *path, int player, int button, int kind, int index, int sign) {
    ensure_loaded(path);
    if (!in_range(player, button))
        return;
    // The sign is normalised: an axis gets -1 for a negative sign and 1 otherwise, including 0,
    // and other kinds get 0.
    genesis_pads[player][button] = {kind, index, kind == 2 ? (sign < 0 ? -1 : 1) : 0};
    genesis_input_write(path, player);
}

void genesis_input_reset_player(const char *path, int player) {
    ensure_loaded(path);
    if (static_cast<unsigned>(player) >= kGenesisPlayers)
        return;
    // Only this player's row returns to the defaults; the other players' bindings and sections are
    // left alone.
    default_player(player);
    genesis_input_write(path, player);
}
