// runtime_prefs.ini in the state folder: the host's preferences, the keyboard and controller binding
// lines of the 18 input actions and game-scoped settings, one "key=value" per line. Other writers' lines
// (the launcher's keys, sections, comments) are kept by every rewrite.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "bindings.h"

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
// Resets the settings it owns, reads the file, resolves binding conflicts (correcting the file's binding
// lines when any slot was cleared) and composes the joypad.
void load_prefs(void);
void save_prefs(void);
// Clears every slot that shares a valid binding with a better slot; returns the number cleared.
int resolve_saved_conflicts(binding_table_t table, const binding_table_t defaults, const char *label);
// Replaces the value of every binding line of the file with the slot's current binding.
void rewrite_binding_prefs(const char *path);

void set_game_setting(const char *name, const char *value);
void set_game_setting_int(const char *name, int value);
void set_game_setting_digit(const char *name, int value);
