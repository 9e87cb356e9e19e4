// LAN discovery: a 76-byte UDP beacon every 3 seconds carrying this instance's identity and the link
// cable's TCP port, and a table of the other instances heard recently. Also the persistent identity
// (UUID and nickname) and the rendezvous entry points, which in this build report online play disabled.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kLanBeaconBytes = 76;
constexpr uint16_t kLanPort = 8766;
constexpr uint16_t kLanBeaconVersion = 1;
constexpr size_t kLanMaxPeers = 32;
constexpr uint64_t kLanBeaconIntervalMs = 3000;
constexpr uint64_t kLanPeerTimeoutMs = 10000;
constexpr size_t kLanUuidChars = 36;
constexpr size_t kLanNicknameChars = 32;

struct lan_peer_t {
    char uuid[37];
    char nickname[33];
    char address[46];
    uint16_t port;
    uint64_t last_seen;
};
static_assert(sizeof(lan_peer_t) == 128);

// A received beacon's fields, as texts.
struct lan_beacon_t {
    uint16_t port;
    char uuid[37];
    char nickname[33];
};

void lan_encode_beacon(const char *uuid, const char *nickname, uint16_t port, uint8_t out[kLanBeaconBytes]);
// False for anything but a 76-byte beacon with the magic, version 1 and a UUID of printable bytes or NUL.
bool lan_decode_beacon(const uint8_t *data, size_t size, lan_beacon_t *out);

// The peer table (not locked by itself).
struct lan_peer_table_t {
    lan_peer_t peers[kLanMaxPeers];
    size_t count = 0;
};
// Records a beacon heard from `address` at `now_ms`; our own UUID is never listed.
void lan_table_note(lan_peer_table_t &t, const lan_beacon_t &b, const char *address, uint64_t now_ms,
                    const char *own_uuid);
// Drops every peer last heard more than 10 s before `now_ms`, keeping the others in order.
void lan_table_expire(lan_peer_table_t &t, uint64_t now_ms);

struct lan_identity_store_t {
    bool (*get)(const char *key, char *buffer, size_t size);
    void (*set)(const char *key, const char *value);
};
void lan_set_identity_store(const lan_identity_store_t *store);
void lan_init_identity(void);
void lan_set_discovery(bool on);
bool lan_discovery_enabled(void);
void lan_shutdown(void);
const char *lan_uuid(void);
const char *lan_nickname(void);
void lan_set_nickname(const char *name);
void lan_set_link_port(uint16_t port);
size_t lan_copy_peers(lan_peer_t *out, size_t n);

// The host's store: lan.uuid and lan.nickname in the runtime preferences.
bool identity_store_get(const char *key, char *buffer, size_t size);
void identity_store_set(const char *key, const char *value);

void lan_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Rendezvous calls of the Network pane; this build has no online play.
struct relay_result_t {
    bool ok;
    uint8_t reserved[7];
    char message[328];
};
static_assert(sizeof(relay_result_t) == 336);
struct relay_room_list_t {
    bool ok;
    uint8_t reserved[7];
    char message[196];
};
static_assert(sizeof(relay_room_list_t) == 204);
void relay_register(relay_result_t *result, const char *relay, const char *code, const char *role, int number,
                    const char *nickname, const char *uuid);
void relay_lookup(relay_result_t *result, const char *relay, const char *code, const char *role);
void relay_list_rooms(relay_room_list_t *result, const char *relay);
void relay_unregister(const char *relay, const char *code, const char *role);
