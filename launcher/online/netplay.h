// The launcher's netplay pages and the small routines behind them: the page state, status messages,
// UDP port probe and endpoints, the network settings file, local addresses, the blocked-list hand-off,
// joining, the launch check, the automatic match settings, the room snapshot and the chat text helpers.
// Every page first checks that the host offers netplay and gave a table; without one nothing is called.
#pragma once

#include <cstddef>
#include <cstdint>

#include <string>
#include <vector>

#include "launcher_model.h"
#include "mod_resources.h"
#include "netplay_records.h"

struct LauncherModel;
struct LauncherTheme;

// The netplay view of one launcher run, kept beside the model.
struct NetplayState {
    const LauncherModel *bound; // the model these fields belong to
    char preferred_ip[64];
    int32_t local_address_count;
    ZephraLauncherCNetplayAddress local_addresses[8];
    uint8_t name_modal_shown;
    char name_error[128];
    char server_chat_input[256];
    int32_t server_chat_sequence;
    uint8_t server_chat_refocus;
    char room_chat_input[256];
    int32_t room_chat_sequence;
    uint8_t room_chat_refocus;
    uint8_t host_lan;
    char host_password[64];
    int32_t host_max_players;
    char lobby_name_error[128];
    char public_ip[64];
    uint8_t public_ip_read;
    char relay_info[200];
    uint8_t match_found_shown;
    uint8_t report_modal_open;
    char report_message_id[40];
    char report_player[64];
    int32_t report_reason;
    char report_note[512];
    char report_error[160];
    uint8_t rom_prompt_dismissed;
    double swap_decline_until;
};

// The state for this model, reset to its start values when the model changes.
NetplayState &netplay_state(const LauncherModel *model);
// The host's table when the host offers netplay and gave one; null otherwise.
const ZephraLauncherCNetplay *netplay_table(const LauncherModel *model);

// Status messages.
void netplay_status_message(LauncherModel *model, const ZephraLauncherCNetplay *table);
// Draws outside text (names, chat, lobby titles) in a theme colour: emoji made drawable, cut to size bytes.
void netplay_safe_text(const float *colour, const char *text, size_t size = 128);

// UDP port probe and endpoints.
bool udp_port_is_free(int port);
int find_free_udp_port(int start, int window);
// The same probes on one IPv4 address of this machine in place of the wildcard address.
bool udp_port_is_free_at(const char *ipv4, int port);
int find_free_udp_port_at(const char *ipv4, int start, int window);
int default_lan_bind_address(char *buffer, size_t size);
// A port field's text: one or more digits with a value from 1 to 65535.
bool netplay_port_text_valid(const char *text);
int parse_endpoint_port(const char *endpoint);
int compose_endpoint(char *endpoint, size_t size, int port);

// The network settings file ("saves/netplay/network settings" below the folder; "" = working folder).
void read_network_settings(LauncherModel *model, const char *folder);
void write_network_settings(LauncherModel *model);
void write_network_settings_in(LauncherModel *model, const char *folder);
void netplay_refresh_local_addresses(LauncherModel *model);
void netplay_send_blocked_list(LauncherModel *model);
void netplay_forget_blocked_list(void);
void netplay_join_selected_lobby(LauncherModel *model);
void netplay_request_lobby_list(LauncherModel *model);

// Match start.
int auto_input_delay(int rollback, int worst_latency_ms);
int auto_input_prediction(int delay);
void netplay_press_lobby_play(LauncherModel *model);
void check_netplay_launch(LauncherModel *model);
void sync_match_settings(LauncherModel *model, const ZephraLauncherCNetplay *table);

// The room snapshot and the mod plan.
struct LobbyRoomSnapshot {
    ZephraLauncherCNetplayMember seats[8];
    uint8_t seat_taken[8];
    ZephraLauncherCNetplayMember spectators[4];
    uint8_t spectator_taken[4];
    int32_t seat_count;
    int32_t spectator_capacity;
    int32_t first_spectator_seat;
    int32_t seated_count;
    int32_t not_ready_count;
    char not_ready_names[160];
    int32_t needs_files_count;
    char needs_files_text[256];
    int32_t missing_files_count;
    char missing_files_text[160];
    uint8_t content_missing;
    uint8_t local_is_host;
    uint8_t psx_link_lobby;
};
void build_lobby_room_snapshot(LauncherModel *model, const ZephraLauncherCNetplay *table,
                               LobbyRoomSnapshot *out);
// One seat table of the room: row r (begin <= r < end) is seat first_seat + r, its record records[r].
struct LobbySeatGroup {
    const ZephraLauncherCNetplayMember *records;
    const uint8_t *taken;
    int begin, end;
    int first_seat;
    bool spectator;
};
// Whether the local user may drag this row to another seat.
bool lobby_row_draggable(const ZephraLauncherCNetplay *table, const ZephraLauncherCNetplayMember &record,
                         bool occupied, bool is_host);
// A row carrying source_seat dropped on row target_row of groups[target_group]: the move, seat change or
// swap request it stands for, with its refusal in the netplay message. The service decides each request.
void lobby_member_drop(LauncherModel *model, const ZephraLauncherCNetplay *table,
                       const LobbySeatGroup *groups, int group_count, int target_group, int target_row,
                       int source_seat, bool is_host);
// The memory-card icon of seat 2 (the console profiles with memory cards): whether guests may bring
// cards, whether this member's card is in the match, and whether the local user may switch it.
struct LobbyMemcardIcon {
    bool allowed, active, clickable;
};
LobbyMemcardIcon lobby_memcard_icon(const ZephraLauncherCNetplay *table,
                                    const ZephraLauncherCNetplayMember &record, bool is_host);
// The local slot-1 card as the host table hears of it: 0 switched off or known empty, 1 otherwise.
int lobby_memcard_offer_value(const LauncherModel *model);
// The "Mod files needed" prompt's memory for the whole run: the key of the missing list last seen and
// whether the prompt is wanted.
struct ModFilesNeededState {
    std::string key;
    bool open = false;
};
ModFilesNeededState &mod_files_needed_state(void);
// Takes the current list of missing files: the prompt comes back when the list grew (its key got longer)
// and is put away when nothing is missing. Returns whether it is wanted.
bool mod_files_needed_update(ModFilesNeededState &state, const std::vector<MissingModResource> &missing);
void draw_mod_files_needed_modal(LauncherModel *model, const LauncherTheme &theme,
                                 const ZephraLauncherCNetplay *table, bool is_host);
// Unique file names behind ";"-separated "package/feature" entries, joined with ", ".
void format_lobby_mod_names(const LauncherModel *model, const char *entries, char *out, size_t size);

// Chat and other outside text.
// Expands the launcher's emoji placeholders back into their text; at most 1023 bytes plus NUL.
void utf8_truncate(const char *text, char out[1024]);
// A host's text shown as data: control characters dropped, tabs as blanks, never a partial sequence.
void untrusted_line(const char *text, size_t length, char *out, size_t size);
// Trims the chat input in place; true when something is left to send (the start of it in *start).
bool chat_prepare(char *input, const char **start);

// Pages, dialogs and panels.
void draw_netplay_mode_page(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby_list_page(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby_room_page(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby_footer(LauncherModel *model, const LauncherTheme &theme, float x, float width);
void draw_host_lobby_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_player_name_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_report_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_match_settings(LauncherModel *model, const LauncherTheme &theme,
                         const ZephraLauncherCNetplay *table, bool is_host);
void draw_lobby_mods_dialog(LauncherModel *model, const LauncherTheme &theme,
                            const ZephraLauncherCNetplay *table, bool is_host);
void draw_country_flag(const LauncherTheme &theme, const char *code);
// The right-click menu of the item drawn just before (ignore, block, report, the moderation list).
void draw_player_menu(LauncherModel *model, const LauncherTheme &theme, const char *account_id,
                      const char *name, const char *message_id);
// "Your display" over the host's netplay display sizes, when it lists more than one.
void draw_netplay_view_combo(LauncherModel *model);
void draw_automatch_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_identity_card(LauncherModel *model, const LauncherTheme &theme);
