// The link cable on loopback: two endpoints in this process trading serial bytes, a hand-driven peer
// for the protocol's refusals, the receive queue's overflow and the environment set-up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gb.h"
#include "gb_regs.h"
#include "link_cable.h"
#include "serial_route.h"

namespace {

using namespace std::chrono_literals;

struct machine_t {
    gb_context_t *ctx = gb_create(nullptr);
    ~machine_t() { gb_destroy(ctx); }
};

struct endpoint_t {
    link_state_t *s = link_state_create();
    ~endpoint_t() { link_state_destroy(s); }
};

// Runs `step` (if any) until `done` holds. It waits for the event however long a loaded machine takes
// (a regression that never gets there is ended by the test runner's time-out, not by a guess here).
bool until(const std::function<bool()> &done, const std::function<void()> &step = nullptr) {
    while (!done()) {
        if (step)
            step();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool transfer_running(const gb_context_t *ctx) {
    return (ctx->io[IO_SC] & SC_START) != 0;
}

void arm_external(gb_context_t *ctx, uint8_t outgoing) {
    gb_write8(ctx, REG_SB, outgoing);
    gb_write8(ctx, REG_SC, SC_START);
}

// Starts an internal-clock transfer and runs its countdown, which hands the byte to the serial hook.
void start_internal(gb_context_t *ctx, uint8_t outgoing) {
    gb_write8(ctx, REG_SB, outgoing);
    gb_write8(ctx, REG_SC, SC_START | SC_INTERNAL_CLOCK);
    gb_tick_serial(ctx, 4096);
}

TEST(LinkCable, TwoEndpointsTradeSerialBytesBothWays) {
    // The process-wide link (behind the serial hook) talks to a second endpoint of this process.
    endpoint_t far;
    ASSERT_TRUE(link_listen_on(far.s, 0));
    const int port = link_local_port_on(far.s);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(link_connect("127.0.0.1", port));
    EXPECT_TRUE(link_is_active());
    EXPECT_STREQ(link_peer_name(), "127.0.0.1");

    machine_t near_m, far_m;
    gb_host_callbacks_t callbacks = {};
    callbacks.serial_out = serial_out_hook;
    gb_set_host_callbacks(near_m.ctx, &callbacks);
    const auto poll_both = [&] {
        link_poll(near_m.ctx);
        link_poll_on(far.s, far_m.ctx);
    };
    ASSERT_TRUE(until([&] { return link_is_ready() && link_is_ready_on(far.s); }, poll_both));
    EXPECT_STREQ(link_peer_name_on(far.s), "127.0.0.1");
    ASSERT_TRUE(until([&] { return link_peer_running_on(far.s); }, poll_both));

    // Our game is master: the byte goes out through the hook and the transfer waits for the answer.
    arm_external(far_m.ctx, 0xC3);
    start_internal(near_m.ctx, 0x5A);
    EXPECT_TRUE(near_m.ctx->serial_transfer.deferred);
    EXPECT_TRUE(transfer_running(near_m.ctx));
    ASSERT_TRUE(until([&] { return !transfer_running(near_m.ctx); }, poll_both));
    ASSERT_TRUE(until([&] { return !transfer_running(far_m.ctx); }, poll_both));
    EXPECT_EQ(near_m.ctx->io[IO_SB], 0xC3);
    EXPECT_EQ(far_m.ctx->io[IO_SB], 0x5A);
    EXPECT_TRUE(near_m.ctx->io[IO_IF] & INT_SERIAL);
    EXPECT_TRUE(far_m.ctx->io[IO_IF] & INT_SERIAL);

    // The far game is master; ours has armed a transfer.
    arm_external(near_m.ctx, 0x3C);
    gb_write8(far_m.ctx, REG_SB, 0x99);
    gb_write8(far_m.ctx, REG_SC, SC_START | SC_INTERNAL_CLOCK);
    ASSERT_TRUE(link_send_serial_byte_on(far.s, far_m.ctx, 0x99));
    ASSERT_TRUE(
        until([&] { return !transfer_running(far_m.ctx) && !transfer_running(near_m.ctx); }, poll_both));
    EXPECT_EQ(near_m.ctx->io[IO_SB], 0x99);
    EXPECT_EQ(far_m.ctx->io[IO_SB], 0x3C);

    // Nothing armed on our side: the master reads 0xFF.
    gb_write8(far_m.ctx, REG_SB, 0x11);
    gb_write8(far_m.ctx, REG_SC, SC_START | SC_INTERNAL_CLOCK);
    ASSERT_TRUE(link_send_serial_byte_on(far.s, far_m.ctx, 0x11));
    ASSERT_TRUE(until([&] { return !transfer_running(far_m.ctx); }, poll_both));
    EXPECT_EQ(far_m.ctx->io[IO_SB], 0xFF);

    // Closing tells the peer, which stays active but no longer ready; a new link works afterwards.
    link_close();
    EXPECT_FALSE(link_is_active());
    EXPECT_FALSE(link_send_serial_byte(near_m.ctx, 0x00));
    ASSERT_TRUE(until([&] { return !link_is_ready_on(far.s); }));
    EXPECT_TRUE(link_is_active_on(far.s));
    link_close_on(far.s);
    ASSERT_TRUE(link_listen_on(far.s, 0));
    ASSERT_TRUE(link_connect("127.0.0.1", link_local_port_on(far.s)));
    ASSERT_TRUE(until([&] { return link_is_ready() && link_is_ready_on(far.s); }, poll_both));
    link_close();
}

// A loopback listener that never accepts, with its one-place backlog already taken: further connects get
// no answer at all, as with an unreachable host.
struct silent_host_t {
    int listener = -1;
    int filler = -1;
    int port = 0;
    silent_host_t() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener, 0) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(filler, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            port = 0;
    }
    ~silent_host_t() {
        ::close(filler);
        ::close(listener);
    }
};

TEST(LinkCable, ConnectToAHostThatNeverAnswersGivesUpWithoutBlocking) {
    silent_host_t host;
    ASSERT_GT(host.port, 0);
    endpoint_t e;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(link_connect_on(e.s, "127.0.0.1", host.port));
    // The call only starts the attempt: it is still pending when the call returns (a connect that waited
    // for the silent host would have ended, failed, before returning).
    EXPECT_TRUE(link_is_active_on(e.s));
    EXPECT_FALSE(link_is_connected_on(e.s));
    const bool gave_up = until([&] { return !link_is_active_on(e.s); }, [&] { link_poll_on(e.s, nullptr); });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(gave_up);
    EXPECT_NE(err.find("[LINK] connect(127.0.0.1:" + std::to_string(host.port) + ") failed: 110\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(link_is_ready_on(e.s));
}

TEST(LinkCable, ClosingDuringAConnectEndsItAtOnce) {
    silent_host_t host;
    ASSERT_GT(host.port, 0);
    endpoint_t e;
    ASSERT_TRUE(link_connect_on(e.s, "127.0.0.1", host.port));
    ASSERT_TRUE(link_is_active_on(e.s)) << "the attempt is pending";
    link_close_on(e.s);
    EXPECT_FALSE(link_is_active_on(e.s));
    // A refused port fails at the next poll, and a new attempt may follow.
    endpoint_t closed;
    ASSERT_TRUE(link_listen_on(closed.s, 0));
    const int port = link_local_port_on(closed.s);
    link_close_on(closed.s);
    ASSERT_TRUE(link_connect_on(e.s, "127.0.0.1", port));
    ASSERT_TRUE(until([&] { return !link_is_active_on(e.s); }, [&] { link_poll_on(e.s, nullptr); }));
    EXPECT_FALSE(link_connect_on(e.s, "", port));
    EXPECT_FALSE(link_connect_on(e.s, "127.0.0.1", 0));
}

TEST(LinkCable, FullQueueDropsTheOldest) {
    link_queue_t q;
    for (uint8_t i = 0; i < 63; ++i)
        EXPECT_TRUE(link_queue_push(q, {kLinkCmdSync1, i, 0, 0, i}));
    EXPECT_EQ(link_queue_size(q), 63u);
    EXPECT_FALSE(link_queue_push(q, {kLinkCmdSync1, 63, 0, 0, 63}));
    EXPECT_EQ(link_queue_size(q), 63u);
    std::vector<int> seen;
    link_packet_t p;
    while (link_queue_pop(q, &p))
        seen.push_back(p.b2);
    ASSERT_EQ(seen.size(), 63u);
    EXPECT_EQ(seen.front(), 1);
    EXPECT_EQ(seen.back(), 63);
}

TEST(LinkCable, PacketLayoutIsLittleEndian) {
    uint8_t bytes[kLinkPacketBytes];
    link_encode({kLinkCmdSync1, 0x5A, 0x81, 0x00, 0x12345678}, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
              (std::vector<uint8_t>{104, 0x5A, 0x81, 0x00, 0x78, 0x56, 0x34, 0x12}));
    const link_packet_t back = link_decode(bytes);
    EXPECT_EQ(back.timestamp, 0x12345678u);
    EXPECT_EQ(back.b3, 0x81);
}

// A peer driven by hand over a plain socket.
struct raw_peer_t {
    int fd = -1;
    raw_peer_t() = default;
    explicit raw_peer_t(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~raw_peer_t() {
        if (fd >= 0)
            ::close(fd);
    }
    void send_bytes(const std::vector<uint8_t> &b) const {
        ASSERT_EQ(::send(fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
    }
    void send_packet(uint8_t cmd, uint8_t b2, uint8_t b3 = 0) const {
        send_bytes({cmd, b2, b3, 0, 0, 0, 0, 0});
    }
    // The next packet from the endpoint, polling it meanwhile; cmd 0 when the endpoint closed first.
    link_packet_t next(link_state_t *s, gb_context_t *ctx) const {
        uint8_t b[kLinkPacketBytes];
        size_t got = 0;
        while (got < kLinkPacketBytes) {
            link_poll_on(s, ctx);
            pollfd pf{fd, POLLIN, 0};
            if (::poll(&pf, 1, 1) == 1) {
                const ssize_t n = ::recv(fd, b + got, kLinkPacketBytes - got, 0);
                if (n <= 0)
                    break;
                got += static_cast<size_t>(n);
            }
        }
        return got == kLinkPacketBytes ? link_decode(b) : link_packet_t{0, 0, 0, 0, 0};
    }
};

TEST(LinkCable, PeerPacketsAreCheckedBeforeTheyReachTheGame) {
    struct case_t {
        const char *name;
        std::vector<uint8_t> bytes; // sent after connecting
        bool ready_after;
        bool connected_after;
    };
    const std::vector<case_t> cases = {
        {"version 1.3 refused", {1, 1, 3, 0, 0, 0, 0, 0}, false, false},
        {"version 2.4 refused", {1, 2, 4, 0, 0, 0, 0, 0}, false, false},
        {"truncated packet then end of stream", {1, 1, 4, 0}, false, false},
        {"disconnect request", {1, 1, 4, 0, 0, 0, 0, 0, 109, 0, 0, 0, 0, 0, 0, 0}, false, false},
        {"unknown command ignored", {1, 1, 4, 0, 0, 0, 0, 0, 200, 7, 7, 7, 0, 0, 0, 0}, true, true},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        endpoint_t e;
        machine_t m;
        ASSERT_TRUE(link_listen_on(e.s, 0));
        raw_peer_t peer(link_local_port_on(e.s));
        ASSERT_GE(peer.fd, 0);
        ASSERT_TRUE(until([&] { return link_is_connected_on(e.s); }));
        peer.send_bytes(c.bytes);
        if (c.bytes.size() % kLinkPacketBytes != 0)
            ::shutdown(peer.fd, SHUT_WR);
        if (c.connected_after) {
            ASSERT_TRUE(until([&] { return link_is_ready_on(e.s); }));
        } else {
            ASSERT_TRUE(until([&] { return !link_is_connected_on(e.s); }));
        }
        EXPECT_EQ(link_is_ready_on(e.s), c.ready_after);
        EXPECT_TRUE(link_is_active_on(e.s));
        // A link that is not ready leaves the game's byte to the printer path.
        gb_write8(m.ctx, REG_SC, SC_START | SC_INTERNAL_CLOCK);
        EXPECT_EQ(link_send_serial_byte_on(e.s, m.ctx, 0x42), c.ready_after);
        EXPECT_EQ(m.ctx->serial_transfer.deferred != 0, c.ready_after);
    }
}

TEST(LinkCable, NothingReachesTheGameBeforeTheHandshake) {
    endpoint_t e;
    machine_t m;
    ASSERT_TRUE(link_listen_on(e.s, 0));
    raw_peer_t peer(link_local_port_on(e.s));
    ASSERT_GE(peer.fd, 0);
    ASSERT_TRUE(until([&] { return link_is_connected_on(e.s); }));
    arm_external(m.ctx, 0x77);
    peer.send_packet(kLinkCmdSync1, 0xAB, 0x81); // too early: dropped
    peer.send_packet(kLinkCmdVersion, 1, 4);
    peer.send_packet(kLinkCmdStatus, 1);
    const link_packet_t version = peer.next(e.s, m.ctx);
    EXPECT_EQ(version.cmd, kLinkCmdVersion);
    EXPECT_EQ(version.b2, 1);
    EXPECT_EQ(version.b3, 4);
    EXPECT_EQ(peer.next(e.s, m.ctx).cmd, kLinkCmdStatus); // greeting
    EXPECT_EQ(peer.next(e.s, m.ctx).cmd, kLinkCmdStatus); // the answer; no sync2 came before it
    EXPECT_TRUE(transfer_running(m.ctx));
    EXPECT_TRUE(link_peer_running_on(e.s));

    // After the handshake the same byte is answered with the armed one, and sync3 is echoed.
    peer.send_packet(kLinkCmdSync1, 0xAB, 0x81);
    const link_packet_t answer = peer.next(e.s, m.ctx);
    EXPECT_EQ(answer.cmd, kLinkCmdSync2);
    EXPECT_EQ(answer.b2, 0x77);
    EXPECT_EQ(m.ctx->io[IO_SB], 0xAB);
    peer.send_packet(kLinkCmdSync3, 0);
    const link_packet_t echo = peer.next(e.s, m.ctx);
    EXPECT_EQ(echo.cmd, kLinkCmdSync3);
    EXPECT_EQ(echo.b2, 1);
    // A sync2 nobody waits for changes nothing.
    gb_write8(m.ctx, REG_SB, 0x10);
    peer.send_packet(kLinkCmdSync2, 0xEE);
    peer.send_packet(kLinkCmdStatus, 0);
    EXPECT_EQ(peer.next(e.s, m.ctx).cmd, kLinkCmdStatus);
    EXPECT_EQ(m.ctx->io[IO_SB], 0x10);
    EXPECT_FALSE(link_peer_running_on(e.s));
}

// A listening link takes peers one after another: a peer refused at the handshake, one that leaves, and
// a stray connection that closes at once each hand the listener on to the next peer.
TEST(LinkCable, ListenerTakesTheNextPeerAfterEachOneLeaves) {
    endpoint_t e;
    machine_t m;
    ASSERT_TRUE(link_listen_on(e.s, 0));
    const int port = link_local_port_on(e.s);
    const auto handshake = [&](const raw_peer_t &peer) {
        peer.send_packet(kLinkCmdVersion, 1, 4);
        EXPECT_EQ(peer.next(e.s, m.ctx).cmd, kLinkCmdVersion) << "each peer gets its own greeting";
        EXPECT_EQ(peer.next(e.s, m.ctx).cmd, kLinkCmdStatus);
        return until([&] { return link_is_ready_on(e.s); });
    };
    {
        raw_peer_t refused(port);
        ASSERT_GE(refused.fd, 0);
        ASSERT_TRUE(until([&] { return link_is_connected_on(e.s); }));
        refused.send_packet(kLinkCmdVersion, 1, 3);
        ASSERT_TRUE(until([&] { return !link_is_connected_on(e.s); }));
    }
    {
        raw_peer_t first(port);
        ASSERT_GE(first.fd, 0);
        ASSERT_TRUE(until([&] { return link_is_connected_on(e.s); }));
        ASSERT_TRUE(handshake(first));
        EXPECT_STREQ(link_peer_name_on(e.s), "127.0.0.1");
    } // leaves
    ASSERT_TRUE(until([&] { return !link_is_connected_on(e.s); }));
    EXPECT_FALSE(link_is_ready_on(e.s));
    EXPECT_TRUE(link_is_active_on(e.s));
    { raw_peer_t stray(port); }
    raw_peer_t second(port);
    ASSERT_GE(second.fd, 0);
    ASSERT_TRUE(until([&] { return link_is_ready_on(e.s) || link_is_connected_on(e.s); }));
    ASSERT_TRUE(handshake(second));
    link_close_on(e.s);
    EXPECT_FALSE(link_is_active_on(e.s));
}

// A peer that connects and stays silent is dropped once its time to confirm the version is up, so the
// listener can take the next one.
TEST(LinkCable, SilentPeerIsDroppedAndTheNextOneServed) {
    endpoint_t e;
    machine_t m;
    link_set_handshake_timeout_on(e.s, 200);
    ASSERT_TRUE(link_listen_on(e.s, 0));
    const int port = link_local_port_on(e.s);
    raw_peer_t silent(port);
    ASSERT_GE(silent.fd, 0);
    ASSERT_TRUE(until([&] { return link_is_connected_on(e.s); }));
    silent.send_bytes({kLinkCmdVersion, 1}); // half a packet, then nothing
    ASSERT_TRUE(until([&] { return !link_is_connected_on(e.s); }));
    EXPECT_FALSE(link_is_ready_on(e.s));
    raw_peer_t next(port);
    ASSERT_GE(next.fd, 0);
    next.send_packet(kLinkCmdVersion, 1, 4);
    EXPECT_TRUE(until([&] { return link_is_ready_on(e.s); }));
}

// A partner that dies while our game waits for its answer to an internal-clock transfer: the transfer
// completes as with no partner at all, 0xFF shifted in, with the serial interrupt. Both link modes.
TEST(LinkCable, TransferCompletesWithFFWhenThePeerDies) {
    for (const bool listening : {true, false}) {
        SCOPED_TRACE(listening ? "listening" : "connected out");
        endpoint_t e;
        machine_t m;
        int fd = -1;
        if (listening) {
            ASSERT_TRUE(link_listen_on(e.s, 0));
            raw_peer_t peer(link_local_port_on(e.s));
            std::swap(fd, peer.fd);
        } else {
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof addr;
            ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
            ASSERT_EQ(::listen(server, 1), 0);
            ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr *>(&addr), &len), 0);
            ASSERT_TRUE(link_connect_on(e.s, "127.0.0.1", ntohs(addr.sin_port)));
            fd = ::accept(server, nullptr, nullptr);
            ::close(server);
        }
        ASSERT_GE(fd, 0);
        raw_peer_t peer;
        peer.fd = fd;
        peer.send_packet(kLinkCmdVersion, 1, 4);
        ASSERT_TRUE(until([&] { return link_is_ready_on(e.s); }, [&] { link_poll_on(e.s, m.ctx); }));

        gb_write8(m.ctx, REG_SB, 0x5A);
        gb_write8(m.ctx, REG_SC, SC_START | SC_INTERNAL_CLOCK);
        ASSERT_TRUE(link_send_serial_byte_on(e.s, m.ctx, 0x5A));
        link_packet_t sent = peer.next(e.s, m.ctx); // the greeting first, then our byte
        while (sent.cmd != 0 && sent.cmd != kLinkCmdSync1)
            sent = peer.next(e.s, m.ctx);
        ASSERT_EQ(sent.cmd, kLinkCmdSync1);
        EXPECT_EQ(sent.b2, 0x5A);
        m.ctx->io[IO_IF] = 0;
        ::close(peer.fd); // dies without an answer
        peer.fd = -1;
        ASSERT_TRUE(until([&] { return !transfer_running(m.ctx); }, [&] { link_poll_on(e.s, m.ctx); }));
        EXPECT_EQ(m.ctx->io[IO_SB], 0xFF);
        EXPECT_TRUE(m.ctx->io[IO_IF] & INT_SERIAL);
        EXPECT_FALSE(m.ctx->serial_transfer.deferred);
    }
}

// Sets or clears an environment variable for one test.
void set_env(const char *name, const char *value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

TEST(LinkCable, EnvironmentChoosesTheLink) {
    endpoint_t far;
    ASSERT_TRUE(link_listen_on(far.s, 0));
    const std::string port = std::to_string(link_local_port_on(far.s));
    struct case_t {
        const char *listen;
        std::string connect;
        const char *port_env;
        std::string log; // a line the set-up must print
        bool active;
    };
    const std::vector<case_t> cases = {
        {"abc", "", nullptr, "[LINK] GB_LINK_LISTEN: invalid port 'abc'\n", false},
        {"70000", "", nullptr, "[LINK] GB_LINK_LISTEN: invalid port '70000'\n", false},
        {nullptr, "127.0.0.1:0", nullptr, "[LINK] GB_LINK_CONNECT: invalid port (0)\n", false},
        {nullptr, "127.0.0.1:", "1", "[LINK] GB_LINK_CONNECT: invalid port (0)\n", false},
        {nullptr, "127.0.0.1:" + port, "1", "[LINK] Connected to 127.0.0.1:" + port, true},
        {nullptr, "127.0.0.1", port.c_str(), "[LINK] Connected to 127.0.0.1:" + port, true},
        {nullptr, "127.0.0.1", nullptr, "127.0.0.1:8765", false},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.connect);
        set_env("GB_LINK_LISTEN", c.listen);
        set_env("GB_LINK_CONNECT", c.connect.empty() ? nullptr : c.connect.c_str());
        set_env("GB_LINK_PORT", c.port_env);
        testing::internal::CaptureStderr();
        link_init_from_env();
        // A connect completes on the link's own thread: wait for its outcome before reading the log.
        if (!c.connect.empty()) {
            if (c.active)
                EXPECT_TRUE(until([] { return link_is_ready(); },
                                  [&] {
                                      link_poll(nullptr);
                                      link_poll_on(far.s, nullptr);
                                  }));
            else
                EXPECT_TRUE(until([] { return !link_is_active(); }, [] { link_poll(nullptr); }));
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.log), std::string::npos) << err;
        if (c.active)
            EXPECT_TRUE(link_is_active());
        else
            EXPECT_FALSE(link_is_active());
        link_close();
        // The far side listens again once our link has left it.
    }
    unsetenv("GB_LINK_LISTEN");
    unsetenv("GB_LINK_CONNECT");
    unsetenv("GB_LINK_PORT");
}

} // namespace
