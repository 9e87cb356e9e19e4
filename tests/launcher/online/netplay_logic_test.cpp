/*
 * Runs the launcher's netplay logic with no window and no real service: status texts, port
 * probing, endpoint text, the ignored and blocked players, match start, room layout, seat moves,
 * chat text and saved settings. Most tests script a fake table or fill a model, call one function
 * and compare the model, the returned value or the fake's log. The probe tests bind real loopback
 * sockets, while the moderation and settings tests use temporary folders. Page state and the
 * moderation list outlive a single test, so Room resets the first and each moderation test begins
 * with moderation_load.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_netplay_table.h"
#include "launcher_model.h"
#include "moderation.h"
#include "netplay.h"
#include "temp_dirs.h"

void fake_add_member(FakeNetplayTable &f, int seat, const char *name, bool host, bool self_row, bool ready,
                     int latency, const char *country);

namespace fs = std::filesystem;

namespace {

// A game, a model and a fake table wired together by pointers to its own members, so a Room must
// not be copied or moved. Each case builds a new one, which keeps messages and counters from
// leaking into the next.
struct Room {
    FakeNetplayTable fake;
    ZephraLauncherCGame game{};
    LauncherModel model{};
    Room() {
        game.netplay = &fake.table;
        game.media_noun = "cartridge";
        game.rom_crc32_known = 1;
        model.game = &game;
        model.netplay = &fake.table;
        model.netplay_enabled = 1;
        model.rollback = 1;
        model.input_delay = 6;
        model.prediction = 10;
        netplay_state(nullptr); // start from fresh page state for this model
    }
    NetplayState &state() { return netplay_state(&model); }
    // Describes a cartridge that has already been picked and checked. It only fills model fields:
    // the path is not created here, and 32768 bytes is the 32 KiB shown.
    void content_ready() {
        std::snprintf(model.content_path, sizeof model.content_path, "/tmp/game.gb");
        model.content_size = 32768;
        model.content_verified = 1;
        model.rom_crc32_known = 1;
        model.crc32_matched = 1;
        std::snprintf(model.content_size_text, sizeof model.content_size_text, "32 KiB");
    }
};

// Binary mode keeps line ends as they are on disk, so the tests compare exact bytes. A file that
// cannot be opened reads as an empty string, and the comparison then fails.
std::string read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

// The same code can give different texts: relay_unavailable depends on the relay_flag entry, and
// cooldown uses last_error when it has text, or words made from a code when it is empty. The last
// case has percent signs in the code to prove that it is printed as data and not used as a format.
TEST(NetplayStatus, CodesBecomeTheirMessages) {
    struct Case {
        const char *code;
        int relay;
        const char *last_error;
        const char *message;
    } const cases[] = {
        {"need_players", -1, nullptr, "Need two players before starting."},
        {"relay_unavailable", 1, nullptr,
         "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show "
         "connected and remove any spectators."},
        {"relay_unavailable", -1, nullptr,
         "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. "
         "Check "
         "port forwarding/UPnP and remove any spectators."},
        {"cooldown", -1, "wait 30 s", "Matchmaking: wait 30 s"},
        {"cooldown", -1, "", "Matchmaking: Cooldown For Declining"},
        {"game_mismatch", -1, nullptr, "This lobby is for a different game."},
        {"%s%n{weird}", -1, nullptr, "Lobby error: %s%n{weird}"},
    };
    for (const Case &c : cases) {
        Room r;
        r.fake.status = c.code;
        r.fake.last_error_text = c.last_error;
        // With -1 the entry stays null, as for a service that doesn't offer it. The table takes
        // plain function pointers, so the lambda can't capture the case and returns a fixed 1.
        if (c.relay >= 0)
            r.fake.table.relay_flag = [](void *, int) { return 1; };
        netplay_status_message(&r.model, &r.fake.table);
        EXPECT_STREQ(r.model.netplay_message, c.message) << c.code;
        // The code has to be cleared once it has become a message, or the next look at the status
        // would report it again.
        EXPECT_EQ(r.fake.clears, 1) << c.code;
    }
}

// A rejected name does not go to the general message line: it empties the stored name, opens the
// name dialog and leaves the reason in the page state, so the earlier "kept" must survive it.
TEST(NetplayStatus, EmptyCodeChangesNothingAndNameRefusalReopensTheDialog) {
    Room r;
    std::snprintf(r.model.netplay_message, 160, "kept");
    netplay_status_message(&r.model, &r.fake.table);
    EXPECT_STREQ(r.model.netplay_message, "kept");
    EXPECT_EQ(r.fake.clears, 0);

    std::snprintf(r.model.settings.player_name, 64, "Ann");
    r.fake.status = "name_rejected";
    netplay_status_message(&r.model, &r.fake.table);
    EXPECT_STREQ(r.model.settings.player_name, "");
    EXPECT_TRUE(r.model.player_name_open);
    EXPECT_STREQ(r.state().name_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(r.model.netplay_message, "kept");

    // The message field has 160 bytes, so a 300-character code is cut to 159 characters and the
    // terminator, with the leading words included in that length.
    r.fake.status = std::string(300, 'x');
    netplay_status_message(&r.model, &r.fake.table);
    EXPECT_EQ(std::strlen(r.model.netplay_message), 159u);
}

// The search counts the start port as its first try. If 50000 is taken, four tries cover 50000 to
// 50003, so the answer is at most taken + 3, and a single try finds nothing and gives -1. One of
// the three ports after the taken one has to be free for this test to pass.
TEST(UdpProbe, FindsThePortNextToOneInUseOnLoopback) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0; // the system picks a free port; it stays bound while the test runs
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    // Binding to port 0 does not write the chosen number back into the address; getsockname has to
    // fetch it, in network byte order.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    const int taken = ntohs(a.sin_port);
    EXPECT_FALSE(udp_port_is_free_at("127.0.0.1", taken));
    const int next = find_free_udp_port_at("127.0.0.1", taken, 4);
    EXPECT_GT(next, taken);
    EXPECT_LE(next, taken + 3);
    EXPECT_EQ(find_free_udp_port_at("127.0.0.1", taken, 1), -1);
    ::close(fd);
    // UDP keeps no waiting state after a close, so the port can be bound again at once.
    EXPECT_TRUE(udp_port_is_free_at("127.0.0.1", taken));
    // To bind, port 0 means "pick any", so it would always look free, and 65536 would wrap to 0 in
    // the 16-bit field. Both have to be turned down before the socket call.
    EXPECT_FALSE(udp_port_is_free_at("127.0.0.1", 0));
    EXPECT_FALSE(udp_port_is_free_at("127.0.0.1", 65536));
    // No IPv6 text is accepted by the IPv4 probe.
    EXPECT_FALSE(udp_port_is_free_at("::1", taken));
}

// The probe binds IPv4 only: a port that another program holds on IPv6 alone looks free to it.
TEST(UdpProbe, APortHeldOnlyOnIpv6LoopbackLooksFree) {
    const int fd = ::socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0)
        GTEST_SKIP() << "no IPv6 here";
    // On some systems an IPv6 socket can also cover IPv4, so the option holds this one to IPv6.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // A machine may create IPv6 sockets and still have no ::1 address. The test is skipped there,
    // and the socket is closed first because the skip returns from the test.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    EXPECT_TRUE(udp_port_is_free_at("127.0.0.1", ntohs(a.sin6_port)));
    ::close(fd);
}

// Reading a port is lenient: a missing, empty or too large one falls back to 7777, and text after
// the digits is ignored, so "8080x" gives 8080. The last colon counts, which lets "[::1]:9001"
// keep the colons of its address.
TEST(Endpoints, PortsAreReadAndRewrittenAfterTheLastColon) {
    struct Parse {
        const char *text;
        int port;
    } const parses[] = {
        {"10.0.0.2:9000", 9000},
        {"10.0.0.2", 7777},
        {"10.0.0.2:", 7777},
        {"host:70000", 7777},
        {"host:8080x", 8080},
        {nullptr, 7777},
        {"", 7777},
        {"[::1]:9001", 9001},
        {"::1", 1}}; // an IPv6 address without brackets or port: its last group is read as the port
    for (const Parse &p : parses)
        EXPECT_EQ(parse_endpoint_port(p.text), p.port) << (p.text ? p.text : "(null)");
    struct Compose {
        const char *in;
        int port;
        const char *out;
    } const composes[] = {{":7777", 7780, "0.0.0.0:7780"},
                          {"192.168.1.5:7777", 7790, "192.168.1.5:7790"},
                          {"192.168.1.5", 7790, "192.168.1.5:7790"},
                          {"fe80::1:7777", 7790, "fe80::1:7790"}};
    for (const Compose &c : composes) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        EXPECT_EQ(compose_endpoint(buf, sizeof buf, c.port), 0);
        EXPECT_STREQ(buf, c.out);
    }
    // The typed port field is stricter than the parser: digits only and a value from 1 to 65535.
    // Leading zeros are allowed, and a number too long for an int must be refused instead of
    // wrapping into range.
    struct Field {
        const char *text;
        bool valid;
    } const fields[] = {{"0", false},    {"65536", false}, {"77a7", false},  {"", false},
                        {"65535", true}, {"1", true},      {"007777", true}, {"99999999999", false}};
    for (const Field &f : fields)
        EXPECT_EQ(netplay_port_text_valid(f.text), f.valid) << f.text;
    char small[8] = "1.2.3.4";
    EXPECT_EQ(compose_endpoint(small, sizeof small, 7777), -1);
    char buf[16] = "x";
    // The buffer has room here; it is port 0 that is refused.
    EXPECT_EQ(compose_endpoint(buf, sizeof buf, 0), -1);
    char bind[15];
    EXPECT_EQ(default_lan_bind_address(bind, sizeof bind), -1);
}

// The first name carries line breaks, a section header and an entry of its own. Written out raw,
// it would block acc9 on the next load, so acc9 must still have state 0 afterwards. State 1 is
// ignored and 2 is blocked. Ids with an equals sign, a space, a tab or a control character are not
// stored, and the second call for acc2 replaces the first, which leaves three entries.
TEST(Moderation, HostileNamesAndIdsRoundTripSafely) {
    const fs::path dir = test_dirs::fresh_temp_dir("velkora_moderation_test");
    fs::remove_all(dir);
    fs::create_directories(dir);
    moderation_load(dir.c_str());
    moderation_set("acc1", "Eve\n[blocked]\nacc9 = x\r", 2);
    moderation_set("bad=id", "x", 1);
    moderation_set("has space", "x", 1);
    moderation_set("ctl\x01id", "x", 1);
    moderation_set("tab\tid", "x", 1);
    moderation_set("acc2", "", 2);
    moderation_set("acc2", "Bob", 1);
    moderation_set("acc3", "Cy", 2);
    EXPECT_EQ(moderation_count(), 3);
    // Loading again replaces the list in memory, so the checks that follow see what the file
    // really holds.
    moderation_load(dir.c_str());
    EXPECT_EQ(moderation_count(), 3);
    EXPECT_EQ(moderation_state("acc1"), 2);
    EXPECT_EQ(moderation_state("acc9"), 0);
    EXPECT_EQ(moderation_state("acc2"), 1);
    char name[64];
    int state = 0;
    ASSERT_EQ(moderation_entry_at(0, nullptr, 0, name, sizeof name, &state), 1);
    EXPECT_EQ(std::string(name).find('\n'), std::string::npos);
    const std::string text = read_file(dir / "moderation.ini");
    EXPECT_EQ(text.substr(0, 60), "# Players you have chosen not to hear from, or not to meet.\n");
    EXPECT_NE(text.find("\n[ignored]\nacc2 = Bob\n"), std::string::npos);
    // Blocked ids: length first, then a buffer of that size keeps every id.
    const size_t n = moderation_blocked_ids(nullptr, 0);
    // The length is 9: two ids of four characters and one separator, without the terminator.
    EXPECT_EQ(n, std::strlen("acc1;acc3"));
    char small[5];
    // Five bytes hold "acc1" and its terminator. The result is still the full 9, which is how a
    // caller learns that the list was cut.
    EXPECT_EQ(moderation_blocked_ids(small, sizeof small), n);
    EXPECT_STREQ(small, "acc1");
    fs::remove_all(dir);
}

// Section names are case-sensitive, so the entry under "[Ignored]" is dropped. A line splits at
// its first equals sign, which leaves "Alice = Bob" as the name, and the later abc does not
// overwrite it. A line with no equals sign still counts, so the three entries are abc, lonely and
// first.
TEST(Moderation, FileQuirksDuplicatesAndRemoval) {
    const fs::path dir = test_dirs::fresh_temp_dir("velkora_moderation_quirks");
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "moderation.ini") << "[Ignored]\nskipped = A\n[blocked]\nabc = Alice = Bob\nlonely\n"
                                             "abc = Again\n[ignored]\nfirst = 1\n";
    moderation_load(dir.c_str());
    EXPECT_EQ(moderation_state("skipped"), 0);
    char name[64];
    ASSERT_EQ(moderation_entry_at(0, nullptr, 0, name, sizeof name, nullptr), 1);
    EXPECT_STREQ(name, "Alice = Bob");
    EXPECT_EQ(moderation_count(), 3); // the duplicate abc merged into the first
    // State 0 removes the entry, and no name is needed for that.
    moderation_set("abc", nullptr, 0);
    EXPECT_EQ(moderation_state("abc"), 0);
    char id[40];
    // Because removal changes the order, a loop that removes entries has to look at the same index
    // again before moving on.
    ASSERT_EQ(moderation_entry_at(0, id, sizeof id, nullptr, 0, nullptr), 1);
    EXPECT_STREQ(id, "first"); // the last entry moved into the removed one's place
    fs::remove_all(dir);
}

// A save that cannot be written is one log line; the change still holds for this run.
TEST(Moderation, FailedSaveLogsOneLineAndKeepsTheChange) {
    moderation_load("/nonexistent/velkora/folder");
    // Capturing starts after the load, so only what the failed save prints is counted.
    testing::internal::CaptureStderr();
    moderation_set("acc1", "Eve", 2);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("moderation: cannot write ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(moderation_state("acc1"), 2);
}

// Hundreds of long blocked ids reach the host whole, once per change and again after a reconnection.
TEST(Moderation, EveryBlockedIdReachesTheHostOncePerChange) {
    const fs::path dir = test_dirs::fresh_temp_dir("velkora_moderation_blocked");
    fs::remove_all(dir);
    fs::create_directories(dir);
    moderation_load(dir.c_str());
    for (int i = 0; i < 400; ++i) {
        char id[40];
        // Eight characters of "account-" and 31 digits, which with the terminator fill the array
        // exactly.
        std::snprintf(id, sizeof id, "account-%031d", i); // 39 characters
        moderation_set(id, "x", 2);
    }
    Room r;
    // Static, because a lambda without captures can reach nothing else that outlives the call.
    static std::vector<std::string> handed;
    handed.clear();
    r.fake.table.set_blocked_accounts = [](void *, const char *ids) { handed.emplace_back(ids); };
    // Drops the memory of what was last sent, so the first send below cannot be skipped because of
    // an earlier one.
    netplay_forget_blocked_list();
    netplay_send_blocked_list(&r.model);
    netplay_send_blocked_list(&r.model);
    ASSERT_EQ(handed.size(), 1u) << "an unchanged list is not sent again";
    // 400 ids of 39 characters and 399 separators make 15999 characters, so a fixed buffer of a
    // few kilobytes on the way would show up here as a shorter list.
    EXPECT_EQ(handed[0].size(), 400u * 39 + 399);
    EXPECT_NE(handed[0].find("account-0000000000000000000000000000399"), std::string::npos);
    moderation_set("account-0000000000000000000000000000000", nullptr, 0);
    netplay_send_blocked_list(&r.model);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1].find("account-0000000000000000000000000000000"), std::string::npos);
    // The call made while disconnected hands nothing over, but it makes the next connected call
    // send the unchanged list again. That gives three deliveries in all, not two or four.
    r.fake.connected = false;
    netplay_send_blocked_list(&r.model);
    r.fake.connected = true;
    netplay_send_blocked_list(&r.model);
    EXPECT_EQ(handed.size(), 3u) << "sent again after a reconnection";
    fs::remove_all(dir);
}

// With rollback on, the prediction sent is four more than the delay: 4 gives 8, 8 gives 12 and 10
// gives 14. With rollback off no prediction is sent, which leaves the fake's -1, and the delay
// runs from 4 at no latency to 20 at 600 ms.
TEST(MatchStart, AutomaticDelayAndPrediction) {
    struct Case {
        int rollback, latency, delay, prediction;
    } const cases[] = {{1, 49, 4, 8}, {1, 120, 8, 12}, {1, 250, 10, 14}, {0, 0, 4, -1},
                       {0, 1, 4, -1}, {0, 34, 5, -1},  {0, 600, 20, -1}};
    for (const Case &c : cases) {
        Room r;
        r.fake.host = true;
        // The local row claims 900 ms on purpose. If it were counted as well as the guest's
        // latency, the cases could not come out with different delays.
        fake_add_member(r.fake, 0, "Me", true, true, true, 900, "");
        fake_add_member(r.fake, 1, "Guest", false, false, true, c.latency, "");
        r.model.rollback = static_cast<uint8_t>(c.rollback);
        netplay_press_lobby_play(&r.model);
        EXPECT_EQ(r.fake.delay_sent, c.delay) << c.latency;
        EXPECT_EQ(r.fake.prediction_sent, c.prediction) << c.latency;
    }
    Room r;
    r.model.manual_delay = 1;
    r.model.input_delay = 3;
    netplay_press_lobby_play(&r.model);
    // A delay set by hand is not sent through set_input_delay, yet the prediction still follows
    // it: 3 + 4 = 7.
    EXPECT_EQ(r.fake.delay_sent, -1);
    EXPECT_EQ(r.fake.prediction_sent, 7);
}

// The session is acknowledged on a refusal as well as on a start, so the count goes to 1 and then
// 2. The result stays 0 until the cartridge is there, and then the session from the table, with
// its id, is copied into the settings that the launch uses.
TEST(MatchStart, LaunchCheckRefusesWithoutContentAndTakesTheSessionWithIt) {
    Room r;
    r.fake.session_valid = 1;
    check_netplay_launch(&r.model);
    EXPECT_STREQ(r.model.netplay_message, "Cannot start: select your cartridge first.");
    EXPECT_EQ(r.fake.acknowledged, 1);
    EXPECT_EQ(r.model.result, 0);
    r.content_ready();
    check_netplay_launch(&r.model);
    EXPECT_EQ(r.model.result, 1);
    EXPECT_EQ(r.fake.acknowledged, 2);
    EXPECT_EQ(r.model.settings.netplay_session.session_id, 0xC0FFEEu);
}

TEST(RoomSnapshot, SeatsSpectatorsAndWhoHoldsUpTheStart) {
    Room r;
    // Twelve seats with spectators from seat 8 leave eight player seats. The table claims six
    // spectator seats, but only 12 - 8 = 4 fit, so the capacity is 4.
    r.fake.max_seats = 12;
    r.fake.table.has_spectator_seats = [](void *) { return 1; };
    r.fake.table.spectator_seat_count = [](void *) { return 6; };
    r.fake.table.first_spectator_seat = [](void *, int) { return 8; };
    fake_add_member(r.fake, 0, "Host", true, false, false, 0, "US");
    fake_add_member(r.fake, 1, "Files", false, false, true, 10, "");
    r.fake.members.back().mods_known = 1;
    r.fake.members.back().missing_files = 2;
    // The list holds a duplicate, an empty part and one without a slash. Only the text after the
    // slash is shown, and once per file, so "f" is all that remains.
    std::snprintf(r.fake.members.back().missing_file_list, 256, "p/f;p/f;;q");
    fake_add_member(r.fake, 2, "Mods", false, false, true, 10, "");
    r.fake.members.back().mods_known = 1;
    r.fake.members.back().missing_mods = 1;
    // Seat 9 becomes spectator index 9 - 8 = 1. Seats 12 and 40 lie outside the room, so those two
    // members are left out and three stay seated.
    fake_add_member(r.fake, 9, "Watcher", false, false, true, 10, "");
    r.fake.members.back().spectator = 1;
    fake_add_member(r.fake, 12, "Dropped", false, false, true, 10, "");
    r.fake.members.back().spectator = 1;
    fake_add_member(r.fake, 40, "Nowhere", false, false, true, 10, "");
    LobbyRoomSnapshot s;
    build_lobby_room_snapshot(&r.model, &r.fake.table, &s);
    EXPECT_EQ(s.seat_count, 8);
    EXPECT_EQ(r.model.lobby_player_limit, 12);
    EXPECT_EQ(s.spectator_capacity, 4);
    EXPECT_TRUE(s.spectator_taken[1]);
    EXPECT_FALSE(s.spectator_taken[0] || s.spectator_taken[2] || s.spectator_taken[3]);
    EXPECT_EQ(s.seated_count, 3);
    EXPECT_STREQ(s.needs_files_text, "Files (f)");
    // Mods says it is ready but lacks a mod, so it holds up the start. Files has its own text, and
    // the host is not named although its ready flag is off.
    EXPECT_STREQ(s.not_ready_names, "Mods");
    EXPECT_TRUE(s.content_missing);
}

// A room of four player seats (the host Hana in P1, Me in P2, Ola in P3, P4 open) and two spectator seats
// from seat 8 (Sid in S1, S2 open); each case says who the local user is and what the drop asks for.
TEST(SeatMoves, DropsBecomeTheRightRequestOrRefusal) {
    // The source is a seat number, but the target is a group and a row inside it: group 0 holds
    // the players and group 1 the spectators. An empty request or message means that none may
    // appear.
    struct Case {
        const char *what;
        int self_seat, src, group, row;
        int refuse, host_spectate;
        bool no_take, no_swap;
        const char *request, *message;
    };
    const Case cases[] = {
        {"host moves a guest", 0, 2, 0, 3, 0, 0, false, false, "move 2>3", ""},
        {"host's move refused", 0, 2, 0, 3, 1, 0, false, false, "move 2>3", "Could not move Ola to P4."},
        {"guest drags another's row", 1, 2, 0, 3, 0, 0, false, false, "", ""},
        {"guest takes an open seat", 1, 1, 0, 3, 0, 0, false, false, "take 3", ""},
        {"open seat refused", 1, 1, 0, 3, 1, 0, false, false, "take 3",
         "Could not move to P4 (seat refused by the host)."},
        {"no seat taking at all", 1, 1, 0, 3, 0, 0, true, false, "",
         "Could not move to P4 (seat refused by the host)."},
        {"guest asks to swap", 1, 1, 0, 2, 0, 0, false, false, "swap 2", ""},
        {"swap cannot be asked", 1, 1, 0, 2, 1, 0, false, false, "swap 2",
         "Could not ask Ola to swap seats."},
        {"no swaps, same table", 1, 1, 0, 2, 0, 0, false, true, "", ""},
        {"no swaps, across tables", 1, 1, 1, 0, 0, 0, false, true, "", "S1 is taken."},
        {"spectator onto the host's seat", 8, 8, 0, 0, 0, 0, false, false, "",
         "This room cannot run the match with the host in the spectator table."},
        {"host to the spectators, allowed", 0, 0, 1, 1, 0, 1, false, false, "move 0>9", ""},
        {"host to the spectators, not allowed", 0, 0, 1, 1, 0, 0, false, false, "",
         "This room cannot run the match with the host in the spectator table."},
        {"onto the own seat", 1, 1, 0, 1, 0, 0, false, false, "", ""},
    };
    for (const Case &c : cases) {
        FakeNetplayTable fake;
        fake.refuse_seat_requests = c.refuse;
        fake.host_spectate = c.host_spectate;
        // A null entry stands for a service without that feature. The drop must then end without a
        // call through the null pointer, either silently or with a refusal text, as the case says.
        if (c.no_take)
            fake.table.take_seat = nullptr;
        if (c.no_swap)
            fake.table.request_seat_swap = nullptr;
        ZephraLauncherCNetplayMember players[8] = {}, watchers[4] = {};
        uint8_t seated[8] = {1, 1, 1, 0}, watching[4] = {1, 0};
        const char *names[] = {"Hana", "Me", "Ola"};
        for (int i = 0; i < 3; ++i) {
            std::snprintf(players[i].name, sizeof players[i].name, "%s", names[i]);
            players[i].seat = i;
            players[i].self = i == c.self_seat;
        }
        players[0].host = 1;
        std::snprintf(watchers[0].name, sizeof watchers[0].name, "Sid");
        watchers[0].seat = 8;
        watchers[0].spectator = 1;
        watchers[0].self = c.self_seat == 8;
        // A seat number is the group's first seat plus the row, so row 1 of the spectators is 8 +
        // 1 = 9, as in "move 0>9". The groups only point at the arrays above, which have to live
        // until the drop is handled.
        const LobbySeatGroup groups[2] = {{players, seated, 0, 4, 0, false},
                                          {watchers, watching, 0, 2, 8, true}};
        LauncherModel model{};
        // The host is always Hana in seat 0 here, so the local user is the host exactly when
        // self_seat is 0.
        lobby_member_drop(&model, &fake.table, groups, 2, c.group, c.row, c.src, c.self_seat == 0);
        const std::string requests = fake.seat_requests.empty() ? "" : fake.seat_requests[0];
        // The size is checked as well because the text comparison looks at the first request only
        // and would miss a second one.
        EXPECT_EQ(fake.seat_requests.size(), c.request[0] ? 1u : 0u) << c.what;
        EXPECT_EQ(requests, c.request) << c.what;
        EXPECT_STREQ(model.netplay_message, c.message) << c.what;
    }
}

// A row can be dragged only while the table has an entry that could carry out the drop:
// move_member for someone else's row, and with all three seat entries gone not even the user's
// own.
TEST(SeatMoves, OnlyTheHostDragsOtherRows) {
    FakeNetplayTable fake;
    ZephraLauncherCNetplayMember own{}, other{};
    own.self = 1;
    EXPECT_TRUE(lobby_row_draggable(&fake.table, own, true, false));
    EXPECT_FALSE(lobby_row_draggable(&fake.table, other, true, false));
    EXPECT_TRUE(lobby_row_draggable(&fake.table, other, true, true));
    EXPECT_FALSE(lobby_row_draggable(&fake.table, other, false, true)) << "an open seat has nothing to drag";
    fake.table.move_member = nullptr;
    EXPECT_FALSE(lobby_row_draggable(&fake.table, other, true, true));
    fake.table.take_seat = nullptr;
    fake.table.request_seat_swap = nullptr;
    EXPECT_FALSE(lobby_row_draggable(&fake.table, own, true, false));
}

// Seat 2's memory card: whether it is in the match and who may switch it.
TEST(SeatMoves, MemoryCardIconFollowsTheOfferAndTheHostsSwitch) {
    // A card is active when it is offered and the host has not switched guest cards off. The
    // user's own icon can be clicked in both states. Another player's icon answers to the host
    // alone, either to turn an active card off or, when the switch is off, to turn cards back on.
    struct Case {
        const char *what;
        int capable, has_card, offered, self, is_host, allowed; // allowed -1: the table has no such entry
        bool active, clickable;
    };
    const Case cases[] = {
        {"own card, not offered", 1, 1, 0, 1, 0, -1, false, true},
        {"own card, offered", 1, 1, 1, 1, 0, -1, true, true},
        {"host sees an offered card", 1, 1, 1, 0, 1, 1, true, true},
        {"host sees a card not offered", 1, 1, 0, 0, 1, 1, false, false},
        {"guest sees an offered card", 1, 1, 1, 0, 0, 1, true, false},
        {"host turned guest cards off", 1, 1, 1, 0, 1, 0, false, true},
        {"older launcher, cards off", 0, 0, 0, 0, 1, 0, false, true},
        {"older launcher, cards on", 0, 0, 0, 0, 1, 1, false, false},
    };
    for (const Case &c : cases) {
        FakeNetplayTable fake;
        // Static so that the lambda, which cannot capture, can read it; it is set anew for every
        // case.
        static int allowed;
        allowed = c.allowed;
        fake.table.guest_memory_cards_allowed = [](void *) { return allowed; };
        if (c.allowed < 0)
            fake.table.guest_memory_cards_allowed = nullptr;
        ZephraLauncherCNetplayMember rec{};
        rec.card_capable = c.capable;
        rec.has_card = c.has_card;
        rec.card_offered = c.offered;
        rec.self = c.self;
        const LobbyMemcardIcon icon = lobby_memcard_icon(&fake.table, rec, c.is_host != 0);
        EXPECT_EQ(icon.active, c.active) << c.what;
        EXPECT_EQ(icon.clickable, c.clickable) << c.what;
    }
    LauncherModel m{};
    // These steps build on each other. An enabled card counts as offered until it has been
    // inspected and its block mask is zero; bits 0 and 2 of 0x0005 then make it count again.
    EXPECT_EQ(lobby_memcard_offer_value(&m), 0) << "slot 1 switched off";
    m.settings.memcard_enabled[0] = 1;
    EXPECT_EQ(lobby_memcard_offer_value(&m), 1) << "a card without a file to read";
    std::snprintf(m.settings.memcard_path[0], sizeof m.settings.memcard_path[0], "/cards/a.mcd");
    m.memcard_inspected[0] = 1;
    EXPECT_EQ(lobby_memcard_offer_value(&m), 0) << "a card read and found empty";
    m.memcard_block_mask[0] = 0x0005;
    EXPECT_EQ(lobby_memcard_offer_value(&m), 1) << "a card holding saves";
}

// "Mod files needed" comes up when the list first has something, stays away after "Later" while the same
// files are missing, comes back when one more is missing, and is put away when the list empties.
TEST(RoomSnapshot, ModFilesPromptComesBackOnlyWhenMoreFilesAreMissing) {
    // Package and feature are the same for each entry, so the resource id alone tells two missing
    // files apart.
    auto file = [](const char *id) {
        MissingModResource r;
        r.package_id = "colour";
        r.feature_id = "dx";
        std::snprintf(r.resource.id, sizeof r.resource.id, "%s", id);
        return r;
    };
    // The length of the list decides whether the prompt returns, not which files it names. It is
    // compared with the list before it, so after shrinking from two files to one, a second missing
    // file opens the prompt again.
    ModFilesNeededState st;
    EXPECT_FALSE(mod_files_needed_update(st, {}));
    EXPECT_TRUE(mod_files_needed_update(st, {file("boot")}));
    st.open = false; // "Later"
    EXPECT_FALSE(mod_files_needed_update(st, {file("boot")}));
    EXPECT_FALSE(mod_files_needed_update(st, {file("game")})) << "a different list of the same length";
    EXPECT_TRUE(mod_files_needed_update(st, {file("game"), file("boot")}));
    st.open = false;
    EXPECT_FALSE(mod_files_needed_update(st, {file("boot")})) << "a shorter list";
    EXPECT_TRUE(mod_files_needed_update(st, {file("boot"), file("art")}));
    EXPECT_FALSE(mod_files_needed_update(st, {}));
    EXPECT_EQ(st.key, "");
}

// The buffer takes 1023 bytes and a terminator. The text ending in the 3-byte sign is 1021 + 3 =
// 1024 bytes, one too many, so the whole sign goes and 1021 remain; cutting at 1023 would leave
// two bytes of a broken character.
TEST(ChatText, TruncationKeepsWholeCharactersAndHostLinesLoseControls) {
    char out[1024];
    utf8_truncate(std::string(1030, 'a').c_str(), out);
    EXPECT_EQ(std::strlen(out), 1023u);
    const std::string near_end = std::string(1021, 'a') + "\xE2\x82\xAC"; // a 3-byte sign ending at byte 1024
    utf8_truncate(near_end.c_str(), out);
    EXPECT_EQ(std::strlen(out), 1021u);
    // A private-use code point past the placeholder table's count stays as it is.
    utf8_truncate("x\xEE\x80\x80y", out);
    EXPECT_STREQ(out, "x\xEE\x80\x80y");

    const char hostile[] = "rm -rf ~\x1b[2J\ttail\x07";
    char clean[64];
    // The escape and bell characters vanish and the tab becomes a space. What followed the escape
    // stays as ordinary text, since without it a terminal no longer reads "[2J" as a command.
    untrusted_line(hostile, std::strlen(hostile), clean, sizeof clean);
    EXPECT_STREQ(clean, "rm -rf ~[2J tail");

    char blanks[] = "   \t ";
    const char *start = nullptr;
    // A line of blanks and tabs gives false, so there is nothing to send. Otherwise start receives
    // the text without its outer blanks, and the one between the words stays.
    EXPECT_FALSE(chat_prepare(blanks, &start));
    char words[] = "  hi there  ";
    ASSERT_TRUE(chat_prepare(words, &start));
    EXPECT_STREQ(start, "hi there");
}

// An empty lobby_url in the file leaves the model's address alone, and the carriage return after
// the address is stripped. The port ends up as 7790 in spite of the lan_port line before it.
TEST(NetworkSettings, FileRoundTripAndAddressChoice) {
    const fs::path dir = test_dirs::fresh_temp_dir("velkora_network_settings");
    fs::remove_all(dir);
    fs::create_directories(dir / "saves/netplay");
    std::ofstream(dir / "saves/netplay/network settings")
        << "lobby_url=\npreferred_ip=10.0.0.7\r\nlan_port =9\npreferred_port=7790\n";
    Room r;
    std::snprintf(r.model.lobby_url, 256, "wss://kept");
    read_network_settings(&r.model, dir.c_str());
    EXPECT_STREQ(r.model.lobby_url, "wss://kept");
    EXPECT_STREQ(r.model.local_ip_text, "10.0.0.7");
    EXPECT_STREQ(r.model.port_text, "7790");
    // Addresses are asked for by index until the entry returns 0. Three are reported but two are
    // equal, so the list holds 2, and the address read from the file stays chosen because it is
    // among them.
    r.fake.table.local_address_at = [](void *, int i, ZephraLauncherCNetplayAddress *a) {
        const char *list[] = {"192.168.0.2", "192.168.0.2", "10.0.0.7"};
        if (i >= 3)
            return 0;
        std::snprintf(a->address, sizeof a->address, "%s", list[i]);
        return 1;
    };
    netplay_refresh_local_addresses(&r.model);
    EXPECT_EQ(r.state().local_address_count, 2);
    EXPECT_STREQ(r.model.local_ip_text, "10.0.0.7");
    // Writing replaces the whole file, so the lan_port line and the carriage return are gone. This
    // has to run before the next step, which overwrites the address text.
    write_network_settings_in(&r.model, dir.c_str());
    EXPECT_EQ(read_file(dir / "saves/netplay/network settings"),
              "lobby_url=wss://kept\npreferred_ip=10.0.0.7\npreferred_port=7790\n");
    // With no way to list addresses, the field shows a fixed word instead of an address that may
    // be out of date.
    r.fake.table.local_address_at = nullptr;
    netplay_refresh_local_addresses(&r.model);
    EXPECT_STREQ(r.model.local_ip_text, "Unavailable");
    fs::remove_all(dir);
}
