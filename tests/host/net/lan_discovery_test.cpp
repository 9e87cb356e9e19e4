// LAN discovery: the beacon's layout and its checks, the peer table's replacement and expiry, the identity
// made on first start and kept through the store, and the rendezvous calls of this build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host_test_env.h"
#include "lan_discovery.h"
#include "prefs.h"

namespace {

// Two well-formed 36-character UUIDs that differ only in the last digit. In the peer table test A
// is this machine and B is another peer.
const char kUuidA[] = "0123abcd-0000-4000-8000-000000000001";
const char kUuidB[] = "0123abcd-0000-4000-8000-000000000002";

// Builds a datagram with the real encoder, so the tests below can damage single bytes of a valid
// one.
std::vector<uint8_t> beacon(const char *uuid, const char *nickname, uint16_t port) {
    std::vector<uint8_t> b(kLanBeaconBytes);
    lan_encode_beacon(uuid, nickname, port, b.data());
    return b;
}

TEST(LanDiscovery, BeaconLayoutAndDecoding) {
    // The two bytes of port 0x1234 differ, so a swapped byte order would show: the low byte 0x34
    // comes first, at offset 6.
    const std::vector<uint8_t> b = beacon(kUuidA, "Ann", 0x1234);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "KV1!");
    EXPECT_EQ(b[4], 1);
    EXPECT_EQ(b[5], 0);
    EXPECT_EQ(b[6], 0x34);
    EXPECT_EQ(b[7], 0x12);
    // The fields follow one another: 4 bytes of magic, 2 of version, 2 of port, 36 of UUID from
    // offset 8 and 32 of nickname from offset 44, which makes 76.
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 44), kUuidA);
    EXPECT_EQ(std::string(b.begin() + 44, b.begin() + 47), "Ann");
    // The unused 29 bytes of the nickname field must be zero, as the decoder finds the end of a
    // short name by them.
    EXPECT_TRUE(std::all_of(b.begin() + 47, b.end(), [](uint8_t c) { return c == 0; }));

    lan_beacon_t out{};
    ASSERT_TRUE(lan_decode_beacon(b.data(), b.size(), &out));
    EXPECT_STREQ(out.uuid, kUuidA);
    EXPECT_STREQ(out.nickname, "Ann");
    EXPECT_EQ(out.port, 0x1234);

    // A nickname filling its field has no terminator on the wire and comes back whole; a longer one is cut.
    const std::string full(40, 'n');
    const std::vector<uint8_t> long_name = beacon(kUuidA, full.c_str(), 1);
    ASSERT_TRUE(lan_decode_beacon(long_name.data(), long_name.size(), &out));
    EXPECT_EQ(std::string(out.nickname), std::string(32, 'n'));
    // Control bytes in a peer's nickname never reach the screen.
    const std::vector<uint8_t> odd = beacon(kUuidA, "a\x1b[2Jb", 1);
    // Only the escape byte 0x1B becomes '?'. The printable "[2J" after it stays, harmless without
    // its lead byte.
    ASSERT_TRUE(lan_decode_beacon(odd.data(), odd.size(), &out));
    EXPECT_STREQ(out.nickname, "a?[2Jb");
    // A UUID that ends early (NUL) is a shorter text.
    std::vector<uint8_t> short_uuid = beacon("abc", "x", 1);
    ASSERT_TRUE(lan_decode_beacon(short_uuid.data(), short_uuid.size(), &out));
    EXPECT_STREQ(out.uuid, "abc");
}

// Every case is a valid beacon with one thing changed, so a refusal can be put down to that change
// alone.
TEST(LanDiscovery, ForeignOrMalformedDatagramsAreRefused) {
    struct case_t {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    std::vector<case_t> cases;
    std::vector<uint8_t> b = beacon(kUuidA, "Ann", 1);
    cases.push_back({"75 bytes", std::vector<uint8_t>(b.begin(), b.end() - 1)});
    std::vector<uint8_t> longer = b;
    longer.push_back(0);
    cases.push_back({"77 bytes", longer});
    std::vector<uint8_t> magic = b;
    magic[3] = '?';
    cases.push_back({"wrong magic", magic});
    std::vector<uint8_t> version = b;
    version[4] = 2;
    cases.push_back({"version 2", version});
    std::vector<uint8_t> high_version = b;
    // Sets the high byte of the version: 1 + 256 * 1 = 257. A decoder that looked only at the low
    // byte would take this for version 1.
    high_version[5] = 1;
    cases.push_back({"version 257", high_version});
    std::vector<uint8_t> ctl = b;
    ctl[8 + 10] = 0x01;
    cases.push_back({"UUID byte 0x01", ctl});
    std::vector<uint8_t> del = b;
    // The last byte of the UUID, at offset 43, so the character check has to cover the field to
    // its end.
    del[8 + 35] = 0x7F;
    cases.push_back({"UUID byte 0x7F", del});
    for (const case_t &c : cases) {
        lan_beacon_t out{};
        EXPECT_FALSE(lan_decode_beacon(c.bytes.data(), c.bytes.size(), &out)) << c.name;
    }
    lan_beacon_t out{};
    EXPECT_FALSE(lan_decode_beacon(nullptr, kLanBeaconBytes, &out));
}

// Makes a peer record by encoding and decoding, so the table receives what a real datagram would
// give. The check is an EXPECT because ASSERT macros need a function that returns void.
lan_beacon_t decoded(const std::string &uuid, const char *nickname, uint16_t port) {
    const std::vector<uint8_t> b = beacon(uuid.c_str(), nickname, port);
    lan_beacon_t out{};
    EXPECT_TRUE(lan_decode_beacon(b.data(), b.size(), &out));
    return out;
}

// Lists the live entries in table order; slots from count onwards are not looked at.
std::vector<std::string> uuids(const lan_peer_table_t &t) {
    std::vector<std::string> out;
    for (size_t i = 0; i < t.count; ++i)
        out.push_back(t.peers[i].uuid);
    return out;
}

TEST(LanDiscovery, PeerTableUpdatesReplacesAndExpires) {
    lan_peer_table_t t;
    lan_table_note(t, decoded(kUuidA, "me", 1), "10.0.0.1", 100, kUuidA);
    EXPECT_EQ(t.count, 0u); // our own beacon

    lan_table_note(t, decoded(kUuidB, "Bea", 2000), "10.0.0.2", 100, kUuidA);
    // The UUID alone identifies a peer: a new nickname, address and port update the existing entry
    // instead of adding a second one.
    lan_table_note(t, decoded(kUuidB, "Bee", 2001), "10.0.0.9", 200, kUuidA);
    ASSERT_EQ(t.count, 1u);
    EXPECT_STREQ(t.peers[0].nickname, "Bee");
    EXPECT_STREQ(t.peers[0].address, "10.0.0.9");
    EXPECT_EQ(t.peers[0].port, 2001);
    EXPECT_EQ(t.peers[0].last_seen, 200u);

    // 32 peers known: the 33rd takes the place of the one heard from longest ago, which receives the last.
    t = lan_peer_table_t{};
    // Peer 5 is last heard at 10 and the others at 1000 + i, so it is the oldest without being
    // first or last in the table.
    for (int i = 0; i < 32; ++i)
        lan_table_note(t, decoded("peer-" + std::to_string(i), "p", 1), "10.0.0.3", i == 5 ? 10 : 1000 + i,
                       kUuidA);
    ASSERT_EQ(t.count, 32u);
    // Slot 5 loses peer-5 and takes peer-31 from slot 31, and the newcomer goes into the freed
    // slot 31. The count stays at 32.
    lan_table_note(t, decoded("newcomer", "n", 1), "10.0.0.4", 5000, kUuidA);
    ASSERT_EQ(t.count, 32u);
    const std::vector<std::string> after = uuids(t);
    EXPECT_EQ(after[5], "peer-31");
    EXPECT_EQ(after[31], "newcomer");
    EXPECT_EQ(std::count(after.begin(), after.end(), "peer-5"), 0);

    // Expiry: more than 10 s of silence removes a peer; exactly 10 s keeps it; the order stays.
    t = lan_peer_table_t{};
    lan_table_note(t, decoded("old", "o", 1), "10.0.0.5", 1000, kUuidA);
    lan_table_note(t, decoded("edge", "e", 1), "10.0.0.5", 2000, kUuidA);
    lan_table_note(t, decoded("stale", "s", 1), "10.0.0.5", 1500, kUuidA);
    lan_table_note(t, decoded("new", "n", 1), "10.0.0.5", 11000, kUuidA);
    // At 12000 the silences are 11000 for old, 10000 for edge, 10500 for stale and 1000 for new.
    // The two removed entries are not adjacent, so the survivors have to close up twice.
    lan_table_expire(t, 12000);
    EXPECT_EQ(uuids(t), (std::vector<std::string>{"edge", "new"}));
}

// Kept at namespace scope because the store's callbacks are plain functions with no argument to
// carry state.
std::map<std::string, std::string> g_fake_store;

// A missing key returns false and leaves the buffer untouched; a value too long for the buffer is
// cut and still terminated.
bool fake_get(const char *key, char *buffer, size_t size) {
    const auto it = g_fake_store.find(key);
    if (it == g_fake_store.end())
        return false;
    std::snprintf(buffer, size, "%s", it->second.c_str());
    return true;
}
void fake_set(const char *key, const char *value) {
    g_fake_store[key] = value;
}

TEST(LanDiscovery, IdentityIsMadeOnceAndKept) {
    const lan_identity_store_t store = {fake_get, fake_set};
    lan_set_identity_store(&store);
    // An empty store stands for the first start.
    g_fake_store.clear();
    testing::internal::CaptureStderr();
    lan_init_identity();
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string uuid = lan_uuid();
    ASSERT_EQ(uuid.size(), 36u);
    for (size_t i = 0; i < uuid.size(); ++i) {
        // Hyphens split the text into groups of 8, 4, 4, 4 and 12 digits. The checks after the
        // loop cover the version digit 4 at index 14 and the variant digit at index 19, as in a
        // random (version 4) UUID.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(uuid[i], '-');
        else
            EXPECT_TRUE(std::strchr("0123456789abcdef", uuid[i])) << uuid;
    }
    EXPECT_EQ(uuid[14], '4');
    EXPECT_TRUE(std::strchr("89ab", uuid[19])) << uuid;
    // The default nickname takes the first four digits of the UUID: one starting with 0123abcd
    // would give "Player-0123".
    EXPECT_EQ(std::string(lan_nickname()), "Player-" + uuid.substr(0, 4));
    EXPECT_EQ(g_fake_store["lan.uuid"], uuid);
    EXPECT_EQ(g_fake_store["lan.nickname"], lan_nickname());
    EXPECT_EQ(log, "[LAN] identity: " + std::string(lan_nickname()) + " [" + uuid + "]\n");

    // A second start keeps the stored identity; a stored UUID of the wrong length is replaced.
    testing::internal::CaptureStderr();
    lan_init_identity();
    EXPECT_EQ(std::string(lan_uuid()), uuid);
    // Nine characters instead of 36. The nickname is stored separately, so "Kit" must survive the
    // replacement of the UUID.
    g_fake_store["lan.uuid"] = "too-short";
    g_fake_store["lan.nickname"] = "Kit";
    lan_init_identity();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string(lan_uuid()), uuid);
    EXPECT_EQ(std::string(lan_uuid()).size(), 36u);
    EXPECT_STREQ(lan_nickname(), "Kit");

    lan_set_nickname(std::string(40, 'z').c_str());
    EXPECT_EQ(std::string(lan_nickname()), std::string(32, 'z'));
    // The stored copy is cut to 32 characters as well, so the next start reads the same name.
    EXPECT_EQ(g_fake_store["lan.nickname"], std::string(32, 'z'));
    // A null nickname changes nothing.
    lan_set_nickname(nullptr);
    EXPECT_EQ(std::string(lan_nickname()), std::string(32, 'z'));
    // The registered store is a local of this test, so its pointer must not stay in use after the
    // return.
    lan_set_identity_store(nullptr);
}

TEST(LanDiscovery, HostStoreKeepsTheIdentityInThePreferences) {
    host_test::state_dir();
    host_prefs.lan_uuid.clear();
    // Room for the 36 characters of a UUID and the terminator.
    char buf[37];
    EXPECT_FALSE(identity_store_get("lan.uuid", buf, sizeof buf));
    identity_store_set("lan.uuid", kUuidB);
    identity_store_set("lan.nickname", "Bo");
    identity_store_set("window.scale", "9"); // not an identity key: nothing changes
    EXPECT_EQ(host_prefs.window_scale, 5);
    ASSERT_TRUE(identity_store_get("lan.uuid", buf, sizeof buf));
    EXPECT_STREQ(buf, kUuidB);
    // Exactly the size of "Bo" and its terminator, so the last usable byte has to be used.
    char small[3];
    ASSERT_TRUE(identity_store_get("lan.nickname", small, sizeof small));
    EXPECT_STREQ(small, "Bo");
    EXPECT_FALSE(identity_store_get("other", buf, sizeof buf));
    // The test makes no separate save call, so finding the UUID in the file shows that setting it
    // also wrote the preferences.
    const std::string file = host_test::read_text(prefs_path());
    EXPECT_NE(file.find(kUuidB), std::string::npos) << file;
}

TEST(LanDiscovery, RelayCallsReportOnlinePlayDisabled) {
    relay_result_t reg, look;
    // Filling the structs with 0xAA makes untouched bytes visible: each call has to write ok, the
    // message and the zero bytes itself.
    std::memset(&reg, 0xAA, sizeof reg);
    std::memset(&look, 0xAA, sizeof look);
    relay_register(&reg, "relay.example:1", "ROOM", "host", 1989, "Ann", kUuidA);
    relay_lookup(&look, "relay.example:1", "ROOM", "join");
    relay_room_list_t rooms;
    std::memset(&rooms, 0xAA, sizeof rooms);
    relay_list_rooms(&rooms, "relay.example:1");
    relay_unregister("relay.example:1", "ROOM", "host");
    for (const relay_result_t *r : {&reg, &look}) {
        EXPECT_FALSE(r->ok);
        EXPECT_STREQ(r->message, "netplay disabled in this build");
        const auto *bytes = reinterpret_cast<const uint8_t *>(r);
        // The message is 30 characters long and is taken to start at offset 8, so the scan runs
        // from its terminator to the end of the struct. A change to the fields before the message
        // needs a new offset here.
        EXPECT_TRUE(std::all_of(bytes + 8 + 30, bytes + sizeof *r, [](uint8_t c) { return c == 0; }));
    }
    EXPECT_FALSE(rooms.ok);
    EXPECT_STREQ(rooms.message, "netplay disabled in this build");
}

} // namespace
