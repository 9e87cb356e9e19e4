/*
 * Holds the netplay logic behind the launcher's pages: it talks to the host through its callback
 * table and writes results into LauncherModel for the pages to show. Extra state sits in one
 * file-wide NetplayState tied to the current model, and a few globals remember what was already
 * read or sent. A match start runs from netplay_press_lobby_play, which sends delay, prediction
 * and mod readiness before asking for the start, to check_netplay_launch, which stores the session
 * and sets the result. Other parts probe UDP ports, load and save the network settings, condense
 * the room into a snapshot, carry out seat moves and clean up chat text. Text from the host is
 * copied and terminated before longer use.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_fonts.h"
#include "launcher_model.h"
#include "moderation.h"
#include "netplay.h"
#include "online_services.h"
#include "page_services.h"
#include "zephra_launcher_mods.h"

namespace {

// The single instance, reached through netplay_state, which resets it whenever another model asks
// for it.
NetplayState g_state;

bool starts_with(const char *s, const char *prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Pairs a status code from the host with the text for the player. There are two tables because
// netplay_start_error_text is asked between them.
struct StatusRow {
    const char *code;
    const char *text;
};

// Searched before netplay_start_error_text, so these texts win over whatever that function has for
// the same code.
const StatusRow kBeforeStartRefusals[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
};

// Searched last, so a row here takes effect only if netplay_start_error_text had no text for the
// code.
const StatusRow kAfterStartRefusals[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready",
     "Lobby server is outdated (ready gate). Retry Play, or redeploy zephra-net-server main."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch",
     "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or "
     "turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM "
     "of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join "
                  "again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// The whole struct is cleared byte by byte, so NetplayState must remain plain data; a std::string
// member would be corrupted by this.
void start_state(NetplayState &s, const LauncherModel *model) {
    std::memset(&s, 0, sizeof s);
    s.bound = model;
    s.host_max_players = 2;
}

// Set by netplay_take_first_settings_read and cleared again by netplay_forget_blocked_list.
bool g_network_settings_read = false;
// True while the list in g_blocked_last counts as delivered to the current connection. Seeing the
// host disconnected clears it.
bool g_blocked_sent = false;
std::string g_blocked_last; // the list as last handed to the host, whole

// The host's text for one seat name etc. is bounded by its field; keep copies NUL-terminated.
template <size_t N> void terminate(char (&field)[N]) {
    field[N - 1] = '\0';
}

void terminate_member(ZephraLauncherCNetplayMember &m) {
    terminate(m.name);
    terminate(m.account_id);
    terminate(m.country);
    terminate(m.missing_file_list);
}

// Appends with ", " between items, so "A" followed by "B" gives "A, B". The buffer must already
// hold a terminated string. An item that does not fit is cut short, and a full buffer is left as
// it is.
void append_list(char *out, size_t size, const char *item) {
    const size_t used = std::strlen(out);
    if (used + 1 >= size)
        return;
    std::snprintf(out + used, size - used, "%s%s", used ? ", " : "", item);
}

} // namespace

// Asking with a different model wipes the state and binds it to that model, so references obtained
// earlier then show the new model's data. Two models cannot be used side by side.
NetplayState &netplay_state(const LauncherModel *model) {
    if (g_state.bound != model)
        start_state(g_state, model);
    return g_state;
}

// Returns null when netplay is switched off as well as when there is no table, so callers need to
// test just the one pointer.
const ZephraLauncherCNetplay *netplay_table(const LauncherModel *model) {
    if (!model || !model->netplay_enabled)
        return nullptr;
    return model->netplay;
}

// Handles one pending status code per call. The order of the lookups decides which text wins: the
// two name codes, the first table, netplay_start_error_text, the second table, cooldown, and
// finally the raw code.
void netplay_status_message(LauncherModel *model, const ZephraLauncherCNetplay *t) {
    if (!model || !t || !t->status_code)
        return;
    const char *raw = t->status_code(t->user);
    if (!raw || !raw[0])
        return;
    // The host's text is only valid until the next call into the table.
    char code[160];
    launcher_copy_text(code, sizeof code, raw);
    NetplayState &s = netplay_state(model);
    bool done = false;
    if (std::strcmp(code, "name_rejected") == 0) {
        // The rejected name is erased from the settings and the name modal opens with the reason,
        // so the player has to choose another one.
        model->settings.player_name[0] = '\0';
        model->player_name_open = 1;
        s.name_modal_shown = 1;
        launcher_copy_text(s.name_error, sizeof s.name_error,
                           "That name can't be used. Please pick another one.");
        done = true;
    } else if (std::strcmp(code, "lobby_name_rejected") == 0) {
        launcher_copy_text(s.lobby_name_error, sizeof s.lobby_name_error,
                           "That lobby name can't be used. Please rename the lobby.");
        // The host modal is opened again because that is where the lobby name can be changed.
        model->host_lobby_open = 1;
        done = true;
    }
    for (const StatusRow &row : kBeforeStartRefusals)
        if (!done && std::strcmp(code, row.code) == 0) {
            launcher_copy_text(model->netplay_message, sizeof model->netplay_message, row.text);
            done = true;
        }
    if (!done) {
        // The callback's answer is reduced to 0 or 1, and a missing callback counts as 0.
        const int flag = t->relay_flag && t->relay_flag(t->user, 0) != 0 ? 1 : 0;
        if (const char *text = netplay_start_error_text(code, flag)) {
            launcher_copy_text(model->netplay_message, sizeof model->netplay_message, text);
            done = true;
        }
    }
    for (const StatusRow &row : kAfterStartRefusals)
        if (!done && std::strcmp(code, row.code) == 0) {
            launcher_copy_text(model->netplay_message, sizeof model->netplay_message, row.text);
            done = true;
        }
    if (!done && std::strcmp(code, "cooldown") == 0) {
        // The host's own error text is preferred for a cooldown, since the bare code says nothing
        // about the cause.
        const char *why = t->last_error ? t->last_error(t->user) : nullptr;
        std::snprintf(model->netplay_message, sizeof model->netplay_message, "Matchmaking: %s",
                      why && why[0] ? why : "Cooldown For Declining");
        done = true;
    }
    // A code that nothing above knows is still shown as it came, so the player has something to
    // report.
    if (!done)
        std::snprintf(model->netplay_message, sizeof model->netplay_message, "Lobby error: %s", code);
    // Cleared after handling, whichever branch took it; otherwise the next call would find the
    // same code and open the modals again.
    if (t->clear_status)
        t->clear_status(t->user);
}

// ---- UDP port probe and endpoints -------------------------------------------------------------------------

bool udp_port_is_free(int port) {
    // Tests the port on the wildcard address, that is for the machine's interfaces together.
    return udp_port_is_free_at("0.0.0.0", port);
}

// Finds out by actually binding a UDP socket and closing it again. The answer therefore describes
// the moment of the call and reserves nothing. Errors such as a failed socket call also count as
// not free.
bool udp_port_is_free_at(const char *ipv4, int port) {
    if (port < 1 || port > 65535)
        return false;
    // inet_pton returns 1 just for a well-formed dotted IPv4 address, so host names and empty text
    // are refused.
    in_addr where{};
    if (!ipv4 || ::inet_pton(AF_INET, ipv4, &where) != 1)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr = where;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

int find_free_udp_port(int start, int window) {
    return find_free_udp_port_at("0.0.0.0", start, window);
}

// Returns the first free port from start upwards, or -1. A start outside 1 to 65535 becomes 7777
// and a window of 0 or less becomes 32.
int find_free_udp_port_at(const char *ipv4, int start, int window) {
    if (start < 1 || start > 65535)
        start = 7777;
    if (window <= 0)
        window = 32;
    // The scan also ends at the highest port: starting at 65530 with a window of 32 tries six
    // ports.
    for (int i = 0; i < window && start + i <= 65535; ++i)
        if (udp_port_is_free_at(ipv4, start + i))
            return start + i;
    return -1;
}

int default_lan_bind_address(char *buffer, size_t size) {
    // Begins one above 7777, the default port used elsewhere in these functions, and tries 7778 to
    // 7809.
    const int p = find_free_udp_port(7778, 32);
    // The buffer must have at least 16 bytes, more than the longest result needs. Zero means
    // success and -1 failure, in which case the buffer is not to be used.
    if (!buffer || size <= 15 || p < 0)
        return -1;
    const int n = std::snprintf(buffer, size, "0.0.0.0:%d", p);
    return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

bool netplay_port_text_valid(const char *text) {
    if (!text || !text[0])
        return false;
    long v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
        // Leaving the loop as soon as the value is too large keeps it from overflowing however
        // long the text is. For "70000" that happens at the fifth digit.
        if (v > 65535)
            return false;
    }
    return v >= 1;
}

// Gives the port behind the last colon, or 7777 for anything unusable: no colon, nothing after it,
// or a number out of range. Text after the digits is ignored, so "host:7778x" gives 7778.
int parse_endpoint_port(const char *endpoint) {
    if (!endpoint || !endpoint[0])
        return 7777;
    const char *colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1])
        return 7777;
    long value = 0;
    int digits = 0;
    // Seven digits at most are read, which keeps the value below ten million and far from
    // overflow; such a number fails the range test anyway.
    for (const char *p = colon + 1; *p >= '0' && *p <= '9' && digits < 7; ++p, ++digits)
        value = value * 10 + (*p - '0');
    return digits > 0 && value >= 1 && value <= 65535 ? static_cast<int>(value) : 7777;
}

// Replaces the port in place: "host:7777" with port 7780 becomes "host:7780". Returns 0 on
// success. If the result does not fit it returns -1, but the buffer has already been overwritten
// with the cut text.
int compose_endpoint(char *endpoint, size_t size, int port) {
    if (!endpoint || size <= 3 || port < 1 || port > 65535)
        return -1;
    char host[64];
    const char *colon = std::strrchr(endpoint, ':');
    const size_t len = colon ? static_cast<size_t>(colon - endpoint) : std::strlen(endpoint);
    const size_t keep = std::min<size_t>(len, 63);
    // The host part is copied out first because the snprintf below writes to the same buffer it
    // came from. Parts longer than 63 bytes are cut.
    std::memcpy(host, endpoint, keep);
    host[keep] = '\0';
    if (!host[0])
        launcher_copy_text(host, sizeof host, "0.0.0.0");
    const int n = std::snprintf(endpoint, size, "%s:%d", host, port);
    return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

// ---- Network settings file
// ---------------------------------------------------------------------------------

namespace {

// A null or empty folder yields an empty prefix, which makes the paths relative to the working
// directory.
std::string settings_folder(const char *folder) {
    return folder && folder[0] ? std::string(folder) + "/" : std::string();
}

} // namespace

void read_network_settings(LauncherModel *model, const char *folder) {
    NetplayState &s = netplay_state(model);
    const std::string path = settings_folder(folder) + "saves/netplay/network settings";
    // A missing file is normal on a first start and leaves the model's values as they are.
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return;
    char line[320];
    while (std::fgets(line, sizeof line, f)) {
        // Both line endings are stripped, so a file saved with carriage returns reads the same.
        line[std::strcspn(line, "\n")] = '\0';
        line[std::strcspn(line, "\r")] = '\0';
        // The split is at the first equals sign, so a URL that contains further ones survives
        // intact.
        char *eq = std::strchr(line, '=');
        if (!eq)
            continue;
        *eq = '\0';
        const char *value = eq + 1;
        // An empty value is skipped and does not wipe what the model already holds.
        if (!value[0])
            continue;
        if (std::strcmp(line, "lobby_url") == 0) {
            launcher_copy_text(model->lobby_url, sizeof model->lobby_url, value);
        } else if (std::strcmp(line, "preferred_ip") == 0) {
            launcher_copy_text(model->local_ip_text, sizeof model->local_ip_text, value);
            // The address goes into the state as well, because netplay_refresh_local_addresses
            // consults that copy first when it picks an entry.
            launcher_copy_text(s.preferred_ip, sizeof s.preferred_ip, value);
        } else if (std::strcmp(line, "preferred_port") == 0) {
            launcher_copy_text(model->port_text, sizeof model->port_text, value);
        }
    }
    std::fclose(f);
}

// The keys written here must match those in read_network_settings. Nothing is reported to the
// caller when the file cannot be opened.
void write_network_settings_in(LauncherModel *model, const char *folder) {
    NetplayState &s = netplay_state(model);
    const std::string base = settings_folder(folder);
    ::mkdir((base + "saves").c_str(), 0755);
    ::mkdir((base + "saves/netplay").c_str(), 0755);
    // The mkdir results above are ignored on purpose of simplicity: they also fail when the folder
    // exists, and a real problem shows up here as a failed open.
    FILE *f = std::fopen((base + "saves/netplay/network settings").c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "lobby_url=%s\n", model->lobby_url);
    // The state's copy is preferred because it keeps the last real address while the model's text
    // may read "Unavailable".
    std::fprintf(f, "preferred_ip=%s\n", s.preferred_ip[0] ? s.preferred_ip : model->local_ip_text);
    std::fprintf(f, "preferred_port=%s\n", model->port_text);
    std::fclose(f);
}

void write_network_settings(LauncherModel *model) {
    write_network_settings_in(model, "");
}

// Rebuilds the list of local addresses and then selects one: the preferred address if it is still
// present, else the first.
void netplay_refresh_local_addresses(LauncherModel *model) {
    const ZephraLauncherCNetplay *t = netplay_table(model);
    if (!t)
        return;
    NetplayState &s = netplay_state(model);
    s.local_address_count = 0;
    if (t->local_address_at)
        for (int i = 0; i < 8; ++i) {
            ZephraLauncherCNetplayAddress a{};
            // The first index the host refuses ends the list, so addresses behind a gap are not
            // seen.
            if (!t->local_address_at(t->user, i, &a))
                break;
            terminate(a.address);
            terminate(a.label);
            // Starting from true for an empty address lets the same test drop both blanks and
            // duplicates.
            bool listed = !a.address[0];
            for (int j = 0; j < s.local_address_count && !listed; ++j)
                listed = std::strcmp(s.local_addresses[j].address, a.address) == 0;
            if (!listed)
                s.local_addresses[s.local_address_count++] = a;
        }
    // The single primary address is a fallback for when the enumeration is missing or gave nothing
    // usable.
    if (s.local_address_count == 0 && t->primary_address) {
        char buf[64] = {};
        // The comma expression terminates the buffer first and then tests that it is not empty.
        if (t->primary_address(t->user, buf, sizeof buf) && (buf[63] = '\0', buf[0])) {
            ZephraLauncherCNetplayAddress &a = s.local_addresses[s.local_address_count++];
            std::memset(&a, 0, sizeof a);
            launcher_copy_text(a.address, sizeof a.address, buf);
            launcher_copy_text(a.label, sizeof a.label, "Local network");
        }
    }
    if (s.local_address_count > 0) {
        const char *wanted = s.preferred_ip[0] ? s.preferred_ip : model->local_ip_text;
        // Index 0 stays selected when the wanted address is no longer there, for example after a
        // network change.
        int pick = 0;
        for (int i = 0; i < s.local_address_count; ++i)
            if (std::strcmp(s.local_addresses[i].address, wanted) == 0) {
                pick = i;
                break;
            }
        char chosen[64];
        launcher_copy_text(chosen, sizeof chosen, s.local_addresses[pick].address);
        launcher_copy_text(model->local_ip_text, sizeof model->local_ip_text, chosen);
        // The choice becomes the new preference, so the next save writes it in place of an address
        // that was not found.
        launcher_copy_text(s.preferred_ip, sizeof s.preferred_ip, chosen);
    } else {
        // Just the displayed text changes here. A preferred address in the state is kept and can
        // match again once the network is back.
        launcher_copy_text(model->local_ip_text, sizeof model->local_ip_text, "Unavailable");
    }
}

// May be called repeatedly: the list is handed over when the connection is new or the list has
// changed, and otherwise the call ends early.
void netplay_send_blocked_list(LauncherModel *model) {
    const ZephraLauncherCNetplay *t = netplay_table(model);
    if (!t || !t->set_blocked_accounts)
        return;
    // Sized from the length query, so no blocked id is left out of the hand-off.
    std::vector<char> ids(moderation_blocked_ids(nullptr, 0) + 1);
    moderation_blocked_ids(ids.data(), ids.size());
    if (t->is_connected && t->is_connected(t->user)) {
        // The comparison is with the full list sent last, so a change in any id triggers another
        // hand-off.
        if (g_blocked_sent && g_blocked_last == ids.data())
            return;
        g_blocked_last = ids.data();
        g_blocked_sent = true;
        t->set_blocked_accounts(t->user, ids.data());
    } else {
        // A dropped connection invalidates the delivery. After reconnecting, the list goes out
        // again even if it is unchanged.
        g_blocked_sent = false;
    }
}

// Besides the blocked list this resets the settings flag, so the next
// netplay_take_first_settings_read returns true again.
void netplay_forget_blocked_list(void) {
    g_blocked_sent = false;
    g_blocked_last.clear();
    g_network_settings_read = false;
}

bool netplay_take_first_settings_read(void);
// Returns true once and false afterwards, until netplay_forget_blocked_list resets it. The caller
// can use it to run a first-time step a single time.
bool netplay_take_first_settings_read(void) {
    if (g_network_settings_read)
        return false;
    g_network_settings_read = true;
    return true;
}

// Joins an open lobby straight away. A locked one is handed to the Join Lobby modal, which asks
// for the password and performs the join itself.
void netplay_join_selected_lobby(LauncherModel *model) {
    const ZephraLauncherCNetplay *t = netplay_table(model);
    if (!t)
        return;
    if (model->selected_lobby < 0) {
        launcher_copy_text(model->netplay_message, sizeof model->netplay_message,
                           "Select a lobby from the server list.");
        return;
    }
    ZephraLauncherCNetplayLobby lobby{};
    // The list may have changed since the row was selected, so the index is looked up again and
    // may fail.
    if (!t->get_lobby || !t->get_lobby(t->user, model->selected_lobby, &lobby)) {
        launcher_copy_text(model->netplay_message, sizeof model->netplay_message,
                           "Selected lobby is no longer available.");
        return;
    }
    terminate(lobby.id);
    terminate(lobby.name);
    if (lobby.locked) {
        // A password typed for another lobby is cleared before the modal opens.
        model->join_password[0] = '\0';
        model->join_lobby_open = 1;
        return;
    }
    if (!t->join_lobby)
        return;
    char bind[64];
    if (default_lan_bind_address(bind, sizeof bind) != 0) {
        launcher_copy_text(model->netplay_message, sizeof model->netplay_message,
                           "No free UDP port near 7778. Try again.");
        return;
    }
    const int rc = t->join_lobby(t->user, &lobby, "", bind);
    if (rc == -3) {
        launcher_copy_text(
            model->netplay_message, sizeof model->netplay_message,
            "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
        return;
    }
    if (rc != 0) {
        launcher_copy_text(model->netplay_message, sizeof model->netplay_message, "Could not join lobby.");
        return;
    }
    const bool lan = starts_with(lobby.id, "lan:");
    model->lan_lobby = lan ? 1 : 0;
    // Skips the four characters of the "lan:" prefix, leaving the bare address; an online lobby
    // clears the field.
    launcher_copy_text(model->lan_address, sizeof model->lan_address, lan ? lobby.id + 4 : "");
    // A record with a limit of 0 or 1 does not state a usable size, so the default for the lobby
    // kind is used.
    model->lobby_player_limit =
        lobby.max_players > 1 ? lobby.max_players : launcher_lobby_max_players(model, lan);
}

// ---- Match start
// -------------------------------------------------------------------------------------------

int auto_input_delay(int rollback, int m) {
    // With rollback the delay rises in steps with the latency in milliseconds: 60 gives 5, 130
    // gives 8, and 200 or more stays at 10.
    if (rollback)
        return m < 50 ? 4 : m < 80 ? 5 : m < 120 ? 7 : m < 160 ? 8 : m < 200 ? 9 : 10;
    if (m <= 0)
        return 4;
    // Without rollback the latency is divided by 33 rounding up, plus 3. For 100 that is 132 / 33
    // = 4, so 7. The cap of 20 is reached at 529.
    return std::min((m + 32) / 33 + 3, 20);
}

// Four more than the delay, with the delay taken as at least 2 and the result capped at 16: a
// delay of 4 gives 8, and 20 gives 16.
int auto_input_prediction(int delay) {
    return std::min(std::max(delay, 2) + 4, 16);
}

// Takes the step from an agreed start to a launch. Content and mods are checked first, and a
// refusal returns with a message before the session or the result is touched.
void check_netplay_launch(LauncherModel *model) {
    const ZephraLauncherCNetplay *t = netplay_table(model);
    if (!t || !t->get_session)
        return;
    ZephraLauncherCNetplaySession session{};
    if (!t->get_session(t->user, &session) || !session.valid)
        return;
    const char *noun = model->game && model->game->media_noun ? model->game->media_noun : "ROM";
    if (!content_ready_to_play(model)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        std::snprintf(model->netplay_message, sizeof model->netplay_message,
                      "Cannot start: select your %s first.", noun);
        // The start is acknowledged on this refusal too, not just on success.
        if (t->acknowledge_start)
            t->acknowledge_start(t->user);
        return;
    }
    ZephraLauncherCMods *mods = model->mods;
    // The mods are applied before the session is stored, so a match does not launch with mods that
    // failed to prepare. A table without this callback is taken as needing no preparation.
    if (mods && mods->prepare_for_match && !mods->prepare_for_match(mods->user, model->content_path)) {
        const char *why = mods->last_error ? mods->last_error(mods->user) : nullptr;
        launcher_copy_text(model->status_line, sizeof model->status_line,
                           why && why[0] ? why : "The mod operation failed.");
        std::snprintf(model->netplay_message, sizeof model->netplay_message, "Cannot start: %s",
                      model->status_line[0] ? model->status_line
                                            : "this lobby's mods could not be applied on this machine.");
        return;
    }
    // The session is stored before the result is set, so whoever sees the result finds the session
    // in the settings.
    model->settings.netplay_session = session;
    if (t->acknowledge_start)
        t->acknowledge_start(t->user);
    model->result = 1;
}

// Sends the match settings in an order that matters: the delay depends on rollback and latency,
// the prediction depends on the delay, and the start request comes after them.
void netplay_press_lobby_play(LauncherModel *model) {
    const ZephraLauncherCNetplay *t = netplay_table(model);
    if (!t)
        return;
    if (t->set_rollback_enabled)
        t->set_rollback_enabled(t->user, model->rollback);
    int worst = 0;
    const int members = t->member_count ? t->member_count(t->user) : 0;
    for (int i = 0; i < members && t->get_member; ++i) {
        ZephraLauncherCNetplayMember m{};
        // The slowest other member sets the delay; the player's own entry is left out.
        if (t->get_member(t->user, i, &m) && !m.self)
            worst = std::max(worst, m.latency_ms);
    }
    if (!model->manual_delay && t->set_input_delay) {
        model->input_delay = auto_input_delay(model->rollback, worst);
        t->set_input_delay(t->user, model->input_delay);
    }
    // Uses whatever delay the model now holds, so a delay set by hand also feeds the automatic
    // prediction.
    if (model->rollback && !model->manual_prediction && t->set_input_prediction) {
        model->prediction = auto_input_prediction(model->input_delay);
        t->set_input_prediction(t->user, model->prediction);
    }
    // If the host cannot count missing mods, the player is reported as ready.
    if (t->set_mods_ready)
        t->set_mods_ready(t->user,
                          !t->missing_lobby_mod_count || t->missing_lobby_mod_count(t->user) == 0 ? 1 : 0);
    if (!t->start_match || t->start_match(t->user, &model->settings) != 0) {
        launcher_copy_text(model->netplay_message, sizeof model->netplay_message,
                           "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    model->netplay_message[0] = '\0';
    // If the match is already starting the launch is checked in this same call. Otherwise the
    // message stays up, and check_netplay_launch has to be called again later.
    if (t->match_starting && t->match_starting(t->user))
        check_netplay_launch(model);
    else
        launcher_copy_text(model->netplay_message, sizeof model->netplay_message,
                           "Starting match\xE2\x80\xA6");
}

// Copies the host's values into the model once per room. The flag prevents later calls from
// overwriting what the player has changed since; sync_netplay_room clears it on leaving.
void sync_match_settings(LauncherModel *model, const ZephraLauncherCNetplay *t) {
    if (model->match_settings_synced || !t)
        return;
    const int delay = t->input_delay ? t->input_delay(t->user) : model->input_delay;
    // The upper limits of 20 and, below, 16 are the same caps that the automatic delay and
    // prediction use.
    model->input_delay = std::min(std::max(delay, 2), 20);
    const int prediction = t->input_prediction ? t->input_prediction(t->user) : model->prediction;
    model->prediction = std::min(std::max(prediction, 2), 16);
    if (t->rollback_enabled)
        model->rollback = t->rollback_enabled(t->user) != 0 ? 1 : 0;
    model->match_settings_synced = 1;
}

// ---- Room snapshot and mod plan
// ----------------------------------------------------------------------------

namespace {

// Turns one "package/feature" entry into readable names: the labels of its required resources, or
// the feature id when none are found. Names already in the list are not added twice, and the order
// of first appearance is kept.
void resolve_lobby_mod_entry(const LauncherModel *model, const std::string &entry,
                             std::vector<std::string> &names) {
    // The first slash separates the two parts, so "p/a/b" means feature "a/b" of package "p". An
    // entry without a slash is ignored.
    const size_t slash = entry.find('/');
    if (slash == std::string::npos)
        return;
    const std::string package = entry.substr(0, slash), feature = entry.substr(slash + 1);
    std::vector<std::string> found;
    ZephraLauncherCMods *mods = model ? model->mods : nullptr;
    if (mods && mods->resource_count && mods->describe_resource) {
        const int n = mods->resource_count(mods->user, package.c_str(), feature.c_str());
        for (int i = 0; i < n; ++i) {
            ZephraLauncherCModResource r{};
            if (mods->describe_resource(mods->user, package.c_str(), feature.c_str(), i, &r) && r.required) {
                r.label[sizeof r.label - 1] = '\0';
                found.emplace_back(r.label);
            }
        }
    }
    if (found.empty())
        found.push_back(feature);
    for (const std::string &name : found)
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
}

} // namespace

void format_lobby_mod_names(const LauncherModel *model, const char *entries, char *out, size_t size) {
    if (!out || !size)
        return;
    // The output is emptied before any early return, and append_list later relies on finding a
    // terminated string.
    out[0] = '\0';
    if (!entries || !entries[0])
        return;
    std::vector<std::string> names;
    const std::string text(entries);
    size_t start = 0;
    while (start <= text.size()) {
        // At the last piece find returns npos, which min turns into the text length. For "p/a;p/b"
        // the pieces are 0 to 3 and 4 to 7, then start becomes 8 and the loop ends. Empty pieces
        // between semicolons are skipped.
        const size_t end = std::min(text.find(';', start), text.size());
        if (end > start)
            resolve_lobby_mod_entry(model, text.substr(start, end - start), names);
        start = end + 1;
    }
    for (const std::string &n : names)
        append_list(out, size, n.c_str());
}

// Collects the room into one struct that can be drawn without further host calls. It also updates
// model->lobby_player_limit when the host reports a seat count.
void build_lobby_room_snapshot(LauncherModel *model, const ZephraLauncherCNetplay *t,
                               LobbyRoomSnapshot *out) {
    if (!out)
        return;
    // Cleared even when there is no model or table, so the caller gets an empty room and not old
    // data. This needs the struct to stay plain data.
    std::memset(out, 0, sizeof *out);
    if (!model || !t)
        return;
    out->local_is_host = t->is_host && t->is_host(t->user) != 0;
    const int members = t->member_count ? t->member_count(t->user) : 0;
    int n;
    // A host value above 1 wins and is remembered in the model; without one the remembered limit
    // is used, and failing that the default.
    if (t->max_seats && t->max_seats(t->user) > 1) {
        n = t->max_seats(t->user);
        model->lobby_player_limit = n;
    } else {
        n = model->lobby_player_limit;
        if (n < 1)
            n = launcher_lobby_max_players(model, model->lan_lobby);
    }
    // Between two and eight seats are shown, while n itself stays unclamped for the link test at
    // the end.
    out->seat_count = std::min(std::max(n, 2), 8);
    if (t->has_spectator_seats && t->has_spectator_seats(t->user)) {
        out->spectator_capacity =
            std::min(std::max(t->spectator_seat_count ? t->spectator_seat_count(t->user) : 0, 0), 4);
        out->first_spectator_seat = t->first_spectator_seat ? t->first_spectator_seat(t->user, 0) : 0;
        // Without a positive first seat number the spectators cannot be mapped to rows, so their
        // table is dropped.
        if (out->first_spectator_seat <= 0)
            out->spectator_capacity = 0;
    }
    for (int i = 0; i < members && t->get_member; ++i) {
        ZephraLauncherCNetplayMember m{};
        if (!t->get_member(t->user, i, &m))
            continue;
        terminate_member(m);
        if (m.spectator) {
            // Spectator seats are numbered after the players: with a first seat of 8, seat 9 lands
            // in row 1. Seats outside the table are ignored.
            const int p = m.seat - out->first_spectator_seat;
            if (out->spectator_capacity && p >= 0 && p < out->spectator_capacity) {
                out->spectators[p] = m;
                // A seat counts as taken when its member has a name, so a nameless record is
                // stored but appears free.
                out->spectator_taken[p] = m.name[0] != '\0';
            }
        } else if (m.seat >= 0 && m.seat < 8) {
            out->seats[m.seat] = m;
            out->seat_taken[m.seat] = m.name[0] != '\0';
        }
    }
    // Just the seats within seat_count are counted; a member stored in a higher seat does not
    // affect the totals.
    for (int i = 0; i < out->seat_count; ++i) {
        if (!out->seat_taken[i])
            continue;
        ++out->seated_count;
        const ZephraLauncherCNetplayMember &m = out->seats[i];
        // The host counts as seated but is left out of the readiness and file checks.
        if (m.host)
            continue;
        // This list is for other players who have the mods but lack files for them. Someone still
        // missing mods falls under not ready below instead.
        if (m.mods_known && !m.self && m.missing_mods == 0 && m.missing_files > 0) {
            ++out->needs_files_count;
            char names[256];
            format_lobby_mod_names(model, m.missing_file_list, names, sizeof names);
            char item[400];
            std::snprintf(item, sizeof item, "%s (%s)", m.name, names);
            append_list(out->needs_files_text, sizeof out->needs_files_text, item);
        }
        // A player who reports ready is still listed as not ready while known to lack mods. One
        // player can be in both lists.
        if (!m.ready || (m.mods_known && m.missing_mods > 0)) {
            ++out->not_ready_count;
            append_list(out->not_ready_names, sizeof out->not_ready_names, m.name);
        }
    }
    // From here on it is about this machine: which mod files it lacks and whether its game content
    // is ready.
    const std::vector<MissingModResource> missing = collect_missing_mod_resources(model, t);
    out->missing_files_count = static_cast<int32_t>(missing.size());
    for (const MissingModResource &m : missing)
        append_list(out->missing_files_text, sizeof out->missing_files_text, m.resource.label);
    out->content_missing = !content_ready_to_play(model);
    bool link = false;
    // Link play is considered from four seats up, either because the lobby already has type 1 or
    // because the host supports lobby types.
    if (n > 3) {
        if (t->lobby_type && t->lobby_type(t->user) == 1)
            link = true;
        else if (t->lobby_types_supported && t->lobby_types_supported(t->user))
            link = true;
    }
    out->psx_link_lobby = link;
}

// Created on first use and shared by later callers, so the window's state outlives single frames.
ModFilesNeededState &mod_files_needed_state(void) {
    static ModFilesNeededState state;
    return state;
}

// Decides whether the missing-files window is open. A key that grew opens it again; one that
// shrank or stayed equal leaves it as the player left it.
bool mod_files_needed_update(ModFilesNeededState &state, const std::vector<MissingModResource> &missing) {
    std::string key;
    for (const MissingModResource &m : missing) {
        key += m.package_id + "/" + m.feature_id + "/";
        // The id field may fill its array without a terminator, so its length is bounded by the
        // array size.
        key += std::string(m.resource.id, strnlen(m.resource.id, sizeof m.resource.id)) + ";";
    }
    if (key != state.key) {
        // Going from "p/f/a;" to "p/f/a;p/f/b;" lengthens the key from 6 to 12 and opens the
        // window; going back does not.
        if (key.size() > state.key.size())
            state.open = true;
        state.key = key;
    }
    if (missing.empty())
        state.open = false;
    return state.open;
}

// ---- Seat moves
// ------------------------------------------------------------------------------------------

bool lobby_row_draggable(const ZephraLauncherCNetplay *t, const ZephraLauncherCNetplayMember &rec,
                         bool occupied, bool is_host) {
    if (!t || !occupied)
        return false;
    // A player's own row can be dragged if any of the three ways to change seats exists. Moving
    // others takes the host role and move_member.
    if (rec.self)
        return (is_host && t->move_member) || t->take_seat || t->request_seat_swap;
    return is_host && t->move_member;
}

// Carries out a drop of seat number src on a row of a group. Seat numbers are first_seat plus the
// row, so player and spectator tables share one numbering. The cases are tried in order: host and
// spectator table, someone else's row, a free seat, an occupied seat.
void lobby_member_drop(LauncherModel *model, const ZephraLauncherCNetplay *t, const LobbySeatGroup *groups,
                       int group_count, int target_group, int target_row, int src, bool is_host) {
    if (!model || !t || !groups || target_group < 0 || target_group >= group_count)
        return;
    const LobbySeatGroup &tg = groups[target_group];
    if (target_row < tg.begin || target_row >= tg.end)
        return;
    const int tgt = tg.first_seat + target_row;
    if (src == tgt)
        return;
    const ZephraLauncherCNetplayMember *source = nullptr;
    bool source_spectator = false;
    // Searches the groups for the dragged seat and requires it to be taken. If the member left
    // during the drag, nothing is found and the drop is ignored.
    for (int g = 0; g < group_count && !source; ++g)
        for (int r = groups[g].begin; r < groups[g].end; ++r)
            if (groups[g].first_seat + r == src && groups[g].taken[r]) {
                // Points into the caller's records, which therefore have to stay in place until
                // the function returns.
                source = &groups[g].records[r];
                source_spectator = groups[g].spectator;
                break;
            }
    if (!source)
        return;
    const ZephraLauncherCNetplayMember &target = tg.records[target_row];
    const bool target_taken = tg.taken[target_row] != 0;
    // Messages name a target as P or S with a row number counted from 1.
    const char *prefix = tg.spectator ? "S" : "P";
    char *msg = model->netplay_message;
    const size_t msg_size = sizeof model->netplay_message;
    auto move = [&] {
        if (t->move_member && t->move_member(t->user, src, tgt) != 0)
            std::snprintf(msg, msg_size, "Could not move %s to %s%d.", source->name, prefix, target_row + 1);
    };
    // The host at the spectator table: only where the room can run the match that way.
    const bool host_to_spectators =
        (source->host && tg.spectator) || (source_spectator && target_taken && target.host);
    if (host_to_spectators) {
        // A missing host_may_spectate callback counts as a refusal.
        if (!t->host_may_spectate || t->host_may_spectate(t->user) == 0) {
            launcher_copy_text(msg, msg_size,
                               "This room cannot run the match with the host in the spectator table.");
            return;
        }
        // The host performs such a move directly. Otherwise the code goes on to the general rules,
        // where a guest may still ask for a swap.
        if (is_host && t->move_member) {
            move();
            return;
        }
    }
    if (!source->self) {
        // Only the host moves other people; for a guest the drop has no effect.
        if (is_host)
            move();
        return;
    }
    if (!target_taken) {
        if (!t->take_seat || t->take_seat(t->user, tgt) != 0)
            std::snprintf(msg, msg_size, "Could not move to %s%d (seat refused by the host).", prefix,
                          target_row + 1);
    } else if (t->request_seat_swap) {
        // An occupied seat is not taken over but asked for, so a success here means the request
        // went out and not that the seats have changed.
        if (t->request_seat_swap(t->user, tgt) != 0)
            std::snprintf(msg, msg_size, "Could not ask %s to swap seats.", target.name);
    } else if (source_spectator != tg.spectator) {
        std::snprintf(msg, msg_size, "%s%d is taken.", prefix, target_row + 1);
    }
}

LobbyMemcardIcon lobby_memcard_icon(const ZephraLauncherCNetplay *t, const ZephraLauncherCNetplayMember &rec,
                                    bool is_host) {
    LobbyMemcardIcon icon{};
    if (!t)
        return icon;
    // Guest cards count as allowed when the host has no such setting.
    icon.allowed = !t->guest_memory_cards_allowed || t->guest_memory_cards_allowed(t->user) != 0;
    // A player brings a card only if their side supports it and they have one; active further
    // needs the offer and the room's permission.
    const bool brings = rec.card_capable && rec.has_card;
    icon.active = brings && rec.card_offered && icon.allowed;
    // Players can click their own card's icon. The host can click another player's while cards are
    // off for the room or that card is offered.
    if (brings)
        icon.clickable = rec.self || (is_host && (!icon.allowed || rec.card_offered));
    else
        icon.clickable = is_host && !icon.allowed;
    return icon;
}

// Looks at the first card slot alone. A disabled slot gives 0; an inspected card counts if any
// block bit is set; one with no path or not yet inspected gives 1.
int lobby_memcard_offer_value(const LauncherModel *m) {
    if (!m || !m->settings.memcard_enabled[0])
        return 0;
    if (m->settings.memcard_path[0][0] && m->memcard_inspected[0])
        return m->memcard_block_mask[0] != 0 ? 1 : 0;
    return 1;
}

// ---- Chat and outside text
// ---------------------------------------------------------------------------------

void utf8_truncate(const char *text, char out[1024]) {
    // The result has at most 1023 bytes plus the terminator and ends on a whole unit. Flag
    // placeholders are expanded to their real text on the way.
    out[0] = '\0';
    if (!text || !text[0])
        return;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    size_t left = std::strlen(text), used = 0;
    while (left) {
        // The lead byte gives the length. A stray byte, or a sequence cut off at the end of the
        // text, is handled as a single byte so the loop still advances.
        size_t n = 1;
        if ((p[0] & 0xE0) == 0xC0 && left >= 2)
            n = 2;
        else if ((p[0] & 0xF0) == 0xE0 && left >= 3)
            n = 3;
        else if ((p[0] & 0xF8) == 0xF0 && left >= 4)
            n = 4;
        const char *unit = reinterpret_cast<const char *>(p);
        size_t unit_len = n;
        // This library build keeps its placeholders at U+E000 + i (three bytes) because its characters
        // are 16-bit.
        if (n == 3) {
            // The bytes EE 80 81 combine to U+E001, which is placeholder 1 when the base is
            // U+E000.
            const uint32_t cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            if (cp >= kFlagGlyphBase && cp < kFlagGlyphBase + kFlagGlyphLimit)
                if (const char *cluster = placeholder_cluster(cp - kFlagGlyphBase)) {
                    unit = cluster;
                    unit_len = std::strlen(cluster);
                }
        }
        // The limit is tested against the expanded length. A unit that does not fit ends the copy,
        // so neither a character nor a flag is split.
        if (used + unit_len > 1023)
            break;
        std::memcpy(out + used, unit, unit_len);
        used += unit_len;
        // The source advances by the bytes read, which can differ from the bytes written when a
        // placeholder was expanded.
        p += n;
        left -= n;
    }
    out[used] = '\0';
}

// Copies text from outside as a single line: tabs become spaces and other control characters, line
// breaks included, are dropped. Reading stops at length or at a NUL, whichever comes first.
void untrusted_line(const char *text, size_t length, char *out, size_t size) {
    if (!out || !size)
        return;
    out[0] = '\0';
    if (!text)
        return;
    size_t used = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < length && p[i];) {
        uint32_t cp = 0;
        const int n = utf8_decode(p + i, length - i, &cp);
        // A failed decode still moves on by one byte, which keeps the loop from standing still on
        // broken input.
        const size_t step = n > 0 ? static_cast<size_t>(n) : 1;
        // Covers the ASCII controls, delete, and the second control range from 0x80 to 0x9F.
        const bool control = cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xA0);
        if (cp == '\t') {
            if (used + 1 >= size)
                break;
            out[used++] = ' ';
        } else if (!control) {
            // One byte is kept back for the terminator, and a character that does not fit whole
            // ends the copy.
            if (used + step >= size)
                break;
            std::memcpy(out + used, p + i, step);
            used += step;
        }
        i += step;
    }
    out[used] = '\0';
}

// Trims blanks at both ends and reports whether anything is left. The end is cut in the caller's
// buffer, but the front is skipped by pointer: "  hi " becomes "  hi" with start at the h.
bool chat_prepare(char *input, const char **start) {
    if (!input)
        return false;
    size_t n = std::strlen(input);
    while (n && (input[n - 1] == ' ' || input[n - 1] == '\t'))
        input[--n] = '\0';
    const char *p = input;
    while (*p == ' ' || *p == '\t')
        ++p;
    // Points into input, so it is valid only as long as that buffer is unchanged. It is set for
    // blank input too, where it points at the terminator.
    if (start)
        *start = p;
    return *p != '\0';
}
