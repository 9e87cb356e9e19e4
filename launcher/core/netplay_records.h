// The records that cross the host's netplay table. Field order and widths are shared with the host; the
// launcher zeroes a record to its full size before every call that fills it.
#pragma once

#include <cstdint>

#include "launcher_bridge.h"

// Text fields in these records have lengths that are multiples of four and the numbers are 32-bit,
// so fields follow one another without padding. In the lobby record, for example, country takes
// bytes 220 to 223. A new text field should keep to this.
struct ZephraLauncherCNetplayAddress {
    char address[64];
    char label[64];
};

struct ZephraLauncherCNetplayLobby {
    char id[40]; // "lan:host:port" for a LAN / Direct IP lobby
    char name[160];
    int32_t players;
    int32_t max_players;
    int32_t locked;
    int32_t latency_ms;
    int32_t kind;
    char country[4];
    int32_t spectators_allowed;
    int32_t spectator_capacity;
    int32_t spectator_count;
    int32_t latency_estimated;
};

struct ZephraLauncherCNetplayMember {
    int32_t seat;
    char name[64];
    char account_id[40];
    int32_t ready;
    int32_t host;
    int32_t latency_ms;
    int32_t self;
    int32_t bios_known;
    int32_t bios_dump_present;
    int32_t bios_open;
    int32_t spectator;
    int32_t card_capable;
    int32_t has_card;
    int32_t card_offered;
    char country[4];
    int32_t mods_known;
    int32_t missing_mods;
    int32_t missing_files;
    char missing_file_list[256];
};

struct ZephraLauncherCNetplayPlayer {
    char name[64];
    char account_id[40];
    char country[4];
    char lobby_name[64];
    int32_t in_lobby;
    int32_t hosting;
    int32_t self;
};

struct ZephraLauncherCNetplayChatLine {
    char sender[64];
    char message_id[40];
    char account_id[40];
    char text[256];
    int32_t own;
    int32_t notice;
    int32_t sequence;
};
// The texts take 64 + 40 + 40 + 256 = 400 bytes and the three numbers 12, so a changed field stops
// the build here.
static_assert(sizeof(ZephraLauncherCNetplayChatLine) == 412, "a chat line is 412 bytes");

struct ZephraLauncherCNetplayQueue {
    char id[48];
    char name[64];
    char description[128];
    char release[48];
    int32_t reserved;
};

struct ZephraLauncherCNetplayMatchOffer {
    char opponent[64];
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms;
    int32_t decline_in_s;
};

// collect_missing_mod_resources skips a record whose available is 0 and reads feature_ids as a
// comma-separated list. It terminates package_id, name and feature_ids itself before use; other
// code reading the texts has to allow for a full field too.
struct ZephraLauncherCNetplayLobbyMod {
    char package_id[96];
    char version[32];
    char name[64];
    int32_t available;
    char reason[96];
    int32_t built_in;
    int32_t reserved;
    char host_commands[192];
    char feature_ids[192];
};
