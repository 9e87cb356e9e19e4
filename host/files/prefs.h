// runtime_prefs.ini in the state folder: the host's preferences, the keyboard and controller binding
// lines of the 18 input actions and game-scoped settings, one "key=value" per line. Other writers' lines
// (the launcher's keys, sections, comments) are kept by every rewrite.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The preferences the file holds, with their values at start.
struct host_prefs_t {
    bool audio_enabled = true;
    bool audio_muted = false;
    uint32_t audio_latency_ms = 80;
    uint32_t audio_volume_percent = 100;
    std::string audio_device_name; // empty: the default output device
    int window_scale = 5;          // 1..8
    int fullscreen_mode = 0;       // 0 windowed, 1 desktop fullscreen, 2 exclusive fullscreen
    bool linear_filter = false;
    int palette = 0; // 0..4
    bool widescreen = false;
    int ui_theme = 0;       // 0..2
    int savestate_slot = 0; // 0..9
    bool border_enabled = false;
    bool sgb_colors = true;
    bool sgb_cart_border = true;
    bool show_fps = false;
    std::string shader_active = "sharp";
    bool lan_enabled = false;
    std::string lan_uuid;
    std::string lan_nickname;
    int link_port = 1989;
    std::string relay_url;  // at most 255 characters
    std::string relay_code; // at most 32 characters
    std::string border_file;
};
extern host_prefs_t host_prefs;

using game_settings_t = std::map<std::string, std::map<std::string, std::string>>;
extern game_settings_t prefs_game_settings;
// The running game's key for game-scoped settings; empty, so the setters store nothing.
extern std::string current_game_key;

std::string prefs_path(void);
// Resets the settings it owns, reads the file and hands the binding lines to the input folder's functions
// (which resolve binding conflicts, correct the file's binding lines when any slot was cleared and
// compose the joypad).
void load_prefs(void);
bool save_prefs(void);
// The same against a file named by the caller (the launcher's bridge reads and writes the file of the
// state folder it was handed).
void load_prefs_from(const std::string &path);
bool save_prefs_to(const std::string &path);

// Keys of other writers (the launcher's own keys), which the host's reader ignores and its writer keeps:
// the value of the first line that sets the key, read with the host's line syntax, and setting it in
// place of that line (appended when none does), every other line kept as it is.
bool prefs_other_value(const std::string &path, const char *key, std::string *value);
bool prefs_set_other_value(const std::string &path, const char *key, const std::string &value);
// The file's lines, split at line feeds (a final line feed starts no further line), whole however long
// they are, with NUL bytes dropped: no line of the file can hold one.
std::vector<std::string> prefs_split_lines(const std::string &text);

// The binding lines ("keyboard.<action>.<slot>", "controller.<action>.<slot>") belong to the input
// folder, which hands these functions over at start (prefs_set_binding_lines). Without them load_prefs
// leaves the bindings alone and save_prefs keeps the file's binding lines as they are.
struct prefs_binding_lines_t {
    void (*reset)(void);                                            // before a load reads the file
    void (*read)(const std::string &key, const std::string &value); // one binding line of the file
    void (*write)(std::string *out);                                // every binding line, on save
    void (*after_load)(const std::string &path);                    // after a load read the file
};
void prefs_set_binding_lines(const prefs_binding_lines_t *lines);

// The file helpers the binding lines share: a decimal integer from the start of the text (leading blanks
// skipped, an optional sign, reading stops at the first non-digit, no digits give 0) and reading a whole
// file. Files are replaced through host_replace_file.
int64_t prefs_parse_number(const char *text);
bool prefs_read_file(const std::string &path, std::string *out);

void set_game_setting(const char *name, const char *value);
void set_game_setting_int(const char *name, int value);
void set_game_setting_digit(const char *name, int value);
