/*
 * Announces this instance by UDP broadcast and collects the announcements of others. One
 * background thread does both: it sends a beacon when one is due, waits briefly for a datagram,
 * notes a valid one in the peer table and expires silent peers. The identity and the table each
 * have their own mutex, since callers change or copy them while the thread runs. The identity
 * store must be set before lan_init_identity, and that must run before discovery is turned on,
 * because the thread copies its own UUID once at its start. The relay calls only report that
 * netplay is disabled.
 */
#include "lan_discovery.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "host_log.h"
#include "host_text.h"
#include "prefs.h"

void lan_log(const char *fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    host_vlog_line("[LAN]", fmt, ap);
    va_end(ap);
}

namespace {

constexpr char kMagic[4] = {'K', 'V', '1', '!'};
// The UUID's 36 bytes fill offsets 8 to 43 and the nickname's 32 bytes fill 44 to 75, which ends
// the 76-byte beacon.
constexpr size_t kUuidAt = 8;
constexpr size_t kNicknameAt = 44;

} // namespace

// Numbers go out low byte first: port 8765 (0x223D) is sent as 3D 22. The zero fill pads short
// texts; a text of full length has no NUL in the beacon.
void lan_encode_beacon(const char *uuid, const char *nickname, uint16_t port, uint8_t out[kLanBeaconBytes]) {
    std::memset(out, 0, kLanBeaconBytes);
    std::memcpy(out, kMagic, sizeof kMagic);
    out[4] = kLanBeaconVersion & 0xFF;
    out[5] = kLanBeaconVersion >> 8;
    out[6] = static_cast<uint8_t>(port & 0xFF);
    out[7] = static_cast<uint8_t>(port >> 8);
    std::memcpy(out + kUuidAt, uuid, strnlen(uuid, kLanUuidChars));
    std::memcpy(out + kNicknameAt, nickname, strnlen(nickname, kLanNicknameChars));
}

// Every check comes before the first write, so a refused beacon leaves *out untouched.
bool lan_decode_beacon(const uint8_t *data, size_t size, lan_beacon_t *out) {
    if (!data || size != kLanBeaconBytes || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return false;
    if ((data[4] | (data[5] << 8)) != kLanBeaconVersion)
        return false;
    for (size_t i = 0; i < kLanUuidChars; ++i) {
        const uint8_t c = data[kUuidAt + i];
        if (c != 0 && (c < 0x20 || c > 0x7E))
            return false;
    }
    out->port = static_cast<uint16_t>(data[6] | (data[7] << 8));
    host_copy_text(out->uuid, kLanUuidChars + 1, reinterpret_cast<const char *>(data + kUuidAt));
    host_copy_text(out->nickname, kLanNicknameChars + 1, reinterpret_cast<const char *>(data + kNicknameAt));
    // The nickname is shown as text: control bytes a peer put there become '?'.
    for (char *p = out->nickname; *p; ++p) {
        // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative, count as control
        // bytes and turn into '?'.
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F)
            *p = '?';
    }
    return true;
}

// Peers are keyed by UUID, and a known one is replaced whole, so a new address, port or nickname
// shows with its next beacon.
void lan_table_note(lan_peer_table_t &t, const lan_beacon_t &b, const char *address, uint64_t now_ms,
                    const char *own_uuid) {
    // A broadcast also reaches the socket of its sender, so our own beacons come back here.
    if (own_uuid && std::strcmp(b.uuid, own_uuid) == 0)
        return;
    lan_peer_t fresh{};
    host_copy_text(fresh.uuid, kLanUuidChars + 1, b.uuid);
    host_copy_text(fresh.nickname, kLanNicknameChars + 1, b.nickname);
    host_copy_text(fresh.address, sizeof fresh.address, address ? address : "");
    fresh.port = b.port;
    fresh.last_seen = now_ms;
    for (size_t i = 0; i < t.count; ++i) {
        if (std::strcmp(t.peers[i].uuid, b.uuid) == 0) {
            t.peers[i] = fresh;
            return;
        }
    }
    if (t.count < kLanMaxPeers) {
        t.peers[t.count++] = fresh;
        return;
    }
    // The table is full, so the peer heard longest ago gives way. If that is index 5 of 32, the
    // last peer moves from 31 to 5 and the new one takes 31.
    size_t oldest = 0;
    for (size_t i = 1; i < t.count; ++i) {
        if (t.peers[i].last_seen < t.peers[oldest].last_seen)
            oldest = i;
    }
    t.peers[oldest] = t.peers[t.count - 1];
    t.peers[t.count - 1] = fresh;
}

void lan_table_expire(lan_peer_table_t &t, uint64_t now_ms) {
    size_t kept = 0;
    for (size_t i = 0; i < t.count; ++i) {
        const lan_peer_t &p = t.peers[i];
        // The first test keeps the unsigned subtraction from wrapping when last_seen is later than
        // now_ms. A peer silent for exactly 10000 ms stays; at 10001 it goes, having missed three
        // beacons.
        if (now_ms > p.last_seen && now_ms - p.last_seen > kLanPeerTimeoutMs)
            continue;
        // kept never passes i, so this overwrites no entry that is still to be checked.
        t.peers[kept++] = p;
    }
    t.count = kept;
}

namespace {

struct identity_t {
    char uuid[37] = {};
    char nickname[33] = {};
    uint16_t link_port = 0;
};

lan_identity_store_t g_store{};
bool g_store_installed = false;

// The identity is changed on the main thread and copied by the discovery thread for each beacon.
std::mutex g_identity_mutex;
identity_t g_identity;

std::mutex g_table_mutex;
lan_peer_table_t g_table;

std::atomic<bool> g_stop{false};
// This flag, the socket and the started flag are not touched by the discovery thread, which gets
// its descriptor as an argument; only g_stop has to be atomic.
bool g_enabled = false;
int g_socket = -1;
bool g_thread_started = false;

// The discovery thread; one still running when the process ends (an exit that bypassed lan_shutdown)
// is stopped and joined rather than left to abort the exit.
struct discovery_thread_t {
    std::thread thread;
    ~discovery_thread_t() {
        if (thread.joinable()) {
            g_stop = true;
            thread.join();
        }
    }
};
// Declared after the mutexes, the identity and the table: statics are destroyed in reverse order,
// so the thread is joined while they still exist.
discovery_thread_t g_discovery;

// The monotonic clock keeps beacon intervals and peer ages right when the system time is changed.
uint64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

bool store_get(const char *key, char *buffer, size_t size) {
    return g_store_installed && g_store.get && g_store.get(key, buffer, size);
}

void store_set(const char *key, const char *value) {
    if (g_store_installed && g_store.set)
        g_store.set(key, value);
}

// A short read counts as a failure, and all 16 bytes are then made by a linear congruential
// generator seeded from the time and process id. It hands out the top byte of each state because
// the low bits of such a generator repeat quickly.
void random_bytes(uint8_t out[16]) {
    size_t got = 0;
    if (FILE *f = std::fopen("/dev/urandom", "rb")) {
        got = std::fread(out, 1, 16, f);
        std::fclose(f);
    }
    if (got == 16)
        return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t state =
        (uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec)) ^ (uint64_t(getpid()) << 32);
    for (int k = 0; k < 16; ++k) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        out[k] = static_cast<uint8_t>(state >> 56);
    }
}

// Runs on the discovery thread and also in lan_set_nickname. The lock covers only the encoding,
// not the send. A failed send is ignored, as another beacon follows 3 seconds later.
void send_beacon(int fd) {
    uint8_t beacon[kLanBeaconBytes];
    {
        std::lock_guard<std::mutex> lock(g_identity_mutex);
        lan_encode_beacon(g_identity.uuid, g_identity.nickname, g_identity.link_port, beacon);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kLanPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    (void)::sendto(fd, beacon, sizeof beacon, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

void discovery_loop(int fd) {
    bool sent_once = false;
    uint64_t last_beacon = 0;
    char own[37];
    {
        std::lock_guard<std::mutex> lock(g_identity_mutex);
        host_copy_text(own, kLanUuidChars + 1, g_identity.uuid);
    }
    while (!g_stop) {
        // sent_once makes the first beacon go out at once even if the monotonic clock is still
        // below 3000 ms.
        if (!sent_once || monotonic_ms() - last_beacon >= kLanBeaconIntervalMs) {
            send_beacon(fd);
            last_beacon = monotonic_ms();
            sent_once = true;
        }
        // One byte more than a beacon, so a longer datagram is seen as the wrong size.
        uint8_t buf[kLanBeaconBytes + 1];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // Returns -1 after 250 ms without a datagram, which lets the loop notice g_stop, send a
        // beacon that is due and expire peers on a quiet network.
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        const uint64_t now = monotonic_ms();
        lan_beacon_t beacon;
        if (n > 0 && from.sin_family == AF_INET && lan_decode_beacon(buf, static_cast<size_t>(n), &beacon)) {
            char address[46] = {};
            inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
            std::lock_guard<std::mutex> lock(g_table_mutex);
            lan_table_note(g_table, beacon, address, now, own);
        }
        // The lock taken for noting a beacon ended with its block; holding it until here would
        // deadlock, since std::mutex is not recursive.
        std::lock_guard<std::mutex> lock(g_table_mutex);
        lan_table_expire(g_table, now);
    }
}

} // namespace

// The struct is copied, so the caller need not keep it. Null removes the store; the identity then
// lives only in memory.
void lan_set_identity_store(const lan_identity_store_t *store) {
    if (store) {
        g_store = *store;
        g_store_installed = true;
    } else {
        g_store = {};
        g_store_installed = false;
    }
}

void lan_init_identity(void) {
    char uuid[37] = {};
    // A stored UUID is kept if it has exactly 36 characters; its format is not checked. Otherwise
    // a new one is made and stored.
    if (!(store_get("lan.uuid", uuid, sizeof uuid) && strnlen(uuid, sizeof uuid) == kLanUuidChars)) {
        uint8_t b[16];
        random_bytes(b);
        // Sets the version 4 and variant bits of a random UUID: 0xAB in byte 6 becomes 0x4B, and
        // 0xFF in byte 8 becomes 0xBF.
        b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
        b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
        std::snprintf(
            uuid, sizeof uuid, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
            b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        store_set("lan.uuid", uuid);
    }
    char nickname[33] = {};
    if (!(store_get("lan.nickname", nickname, sizeof nickname) && nickname[0] != '\0')) {
        // A UUID starting with 3fa9 gives the nickname "Player-3fa9".
        std::snprintf(nickname, sizeof nickname, "Player-%c%c%c%c", uuid[0], uuid[1], uuid[2], uuid[3]);
        store_set("lan.nickname", nickname);
    }
    nickname[kLanNicknameChars] = '\0';
    {
        std::lock_guard<std::mutex> lock(g_identity_mutex);
        host_copy_text(g_identity.uuid, kLanUuidChars + 1, uuid);
        host_copy_text(g_identity.nickname, kLanNicknameChars + 1, nickname);
    }
    lan_log("identity: %s [%s]", nickname, uuid);
}

// Switching on sets g_enabled only after socket, bind and thread have all succeeded, so a failed
// attempt can simply be repeated. Switching off blocks until the thread has seen g_stop, normally
// within about 250 ms.
void lan_set_discovery(bool on) {
    if (on == g_enabled)
        return;
    if (!on) {
        g_stop = true;
        if (g_thread_started) {
            // The join comes before the close because the thread uses the descriptor to its end,
            // and before the table is emptied so that no late beacon refills it.
            g_discovery.thread.join();
            g_thread_started = false;
        }
        if (g_socket >= 0) {
            ::close(g_socket);
            g_socket = -1;
        }
        g_enabled = false;
        {
            std::lock_guard<std::mutex> lock(g_table_mutex);
            g_table.count = 0;
        }
        lan_log("discovery disabled");
        return;
    }
    // Must be cleared before the thread starts, or its loop would end at once after an earlier
    // switch-off.
    g_stop = false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lan_log("socket() failed: %d", errno);
        return;
    }
    const int one = 1;
    // Lets several instances on one machine bind the same UDP port. The next option is needed too:
    // without SO_BROADCAST the system refuses to send to the broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(kLanPort);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        lan_log("bind(:%d) failed: %d", kLanPort, errno);
        ::close(fd);
        return;
    }
    timeval tv{};
    tv.tv_usec = 250 * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    try {
        g_discovery.thread = std::thread(discovery_loop, fd);
    } catch (const std::system_error &e) {
        lan_log("pthread_create failed: %s", e.what());
        ::close(fd);
        return;
    }
    g_thread_started = true;
    g_socket = fd;
    g_enabled = true;
    lan_log("discovery enabled on UDP :%d", kLanPort);
}

bool lan_discovery_enabled(void) {
    return g_enabled;
}

void lan_shutdown(void) {
    lan_set_discovery(false);
}

const char *lan_uuid(void) {
    return g_identity.uuid;
}

// Points at the live text, which the next lan_set_nickname changes in place.
const char *lan_nickname(void) {
    return g_identity.nickname;
}

void lan_set_nickname(const char *name) {
    if (!name)
        return;
    char copy[33];
    // The private copy lets a caller pass the pointer from lan_nickname, and gives the store the
    // same shortened text that the beacon carries.
    host_copy_text(copy, kLanNicknameChars + 1, name);
    {
        std::lock_guard<std::mutex> lock(g_identity_mutex);
        host_copy_text(g_identity.nickname, kLanNicknameChars + 1, copy);
    }
    store_set("lan.nickname", copy);
    // Shows the new name to peers now instead of at the next interval.
    if (g_enabled && g_socket >= 0)
        send_beacon(g_socket);
}

void lan_set_link_port(uint16_t port) {
    std::lock_guard<std::mutex> lock(g_identity_mutex);
    g_identity.link_port = port;
}

// Copies at most n peers under the lock, so the caller can read its array while the thread goes on
// changing the table.
size_t lan_copy_peers(lan_peer_t *out, size_t n) {
    if (!out)
        return 0;
    std::lock_guard<std::mutex> lock(g_table_mutex);
    const size_t count = g_table.count < n ? g_table.count : n;
    for (size_t i = 0; i < count; ++i)
        out[i] = g_table.peers[i];
    return count;
}

bool identity_store_get(const char *key, char *buffer, size_t size) {
    if (!key || !buffer || size == 0)
        return false;
    const std::string *value = nullptr;
    if (std::strcmp(key, "lan.uuid") == 0)
        value = &host_prefs.lan_uuid;
    else if (std::strcmp(key, "lan.nickname") == 0)
        value = &host_prefs.lan_nickname;
    // An empty preference counts as missing, which makes lan_init_identity create a value.
    if (!value || value->empty())
        return false;
    std::snprintf(buffer, size, "%s", value->c_str());
    return true;
}

void identity_store_set(const char *key, const char *value) {
    if (key && value) {
        if (std::strcmp(key, "lan.uuid") == 0)
            host_prefs.lan_uuid = value;
        else if (std::strcmp(key, "lan.nickname") == 0)
            host_prefs.lan_nickname = value;
    }
    save_prefs();
}

namespace {

constexpr char kDisabled[] = "netplay disabled in this build";

} // namespace

void relay_register(relay_result_t *result, const char *, const char *, const char *, int, const char *,
                    const char *) {
    if (!result)
        return;
    // Zeroing also sets ok to false, so the caller sees a failure with the message below.
    std::memset(result, 0, sizeof *result);
    std::snprintf(result->message, sizeof result->message, "%s", kDisabled);
}

void relay_lookup(relay_result_t *result, const char *, const char *, const char *) {
    relay_register(result, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
}

void relay_list_rooms(relay_room_list_t *result, const char *) {
    if (!result)
        return;
    std::memset(result, 0, sizeof *result);
    std::snprintf(result->message, sizeof result->message, "%s", kDisabled);
}

void relay_unregister(const char *, const char *, const char *) {}
