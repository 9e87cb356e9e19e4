// What the netplay and mods libraries offer the frame above them: the netplay pages, modals and footer,
// the identity card, the network settings, the moderation list and the mods page's two tabs.
#pragma once

#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// Netplay and mods.
void moderation_load(const char *folder);
void draw_lobby_list_page(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby_room_page(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_mode_page(LauncherModel *model, const LauncherTheme &theme);
void draw_mod_packages(LauncherModel *model, const LauncherTheme &theme);
void draw_mod_features(LauncherModel *model, const LauncherTheme &theme);
void draw_player_name_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_host_lobby_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_automatch_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_report_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby_footer(LauncherModel *model, const LauncherTheme &theme, float x, float width);
void draw_identity_card(LauncherModel *model, const LauncherTheme &theme);
void netplay_refresh_local_addresses(LauncherModel *model);
int default_lan_bind_address(char *out, size_t size);
void write_network_settings(LauncherModel *model);
void moderation_set(const char *id, const char *name, int state);
int moderation_count(void);
// One moderation entry: its id, name and state (1 ignored, 2 blocked); 0 out of range.
int moderation_entry(int index, const char **id, const char **name, int *state);
