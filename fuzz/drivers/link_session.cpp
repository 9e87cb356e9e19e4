// The link cable's receive side: a peer connects over loopback to a listening link and sends the input
// as its byte stream (handshake first, then any packets), while the main side polls as the frame loop
// does and the game sends serial bytes once the link is ready. The session ends with the peer's goodbye
// and the link closing the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "link_cable.h"
#include "state_images.h"

namespace {

link_state_t *g_link = nullptr;
int g_port = 0;

// Connects a peer, trying again for a while: under the churn of a long run a loopback connect is now and
// then refused while the link is between two peers.
int connect_peer() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(g_port));
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0 && attempt == 200) {
            std::perror("link: connect");
            std::abort();
        }
        if (fd < 0)
            ::poll(nullptr, 0, 10);
    }
    // Every packet goes out at once, as the program's own link sends them.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_link = link_state_create();
    link_set_handshake_timeout_on(g_link, 2000);
    if (!g_link || !link_listen_on(g_link, 0))
        std::abort();
    g_port = link_local_port_on(g_link);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static fuzz::Machine m(false);
    const int fd = connect_peer();
    uint8_t serial = 0;
    for (size_t at = 0; at < size; at += kLinkPacketBytes) {
        const size_t n = std::min(kLinkPacketBytes, size - at);
        if (::send(fd, data + at, n, MSG_NOSIGNAL) < 0)
            break; // the link has closed the connection
        link_poll_on(g_link, m.ctx);
        if (link_is_ready_on(g_link) && !m.ctx->serial_transfer.deferred)
            link_send_serial_byte_on(g_link, m.ctx, serial++);
    }
    // The session ends with the peer's goodbye (after zeros that fill a packet cut short), so the link
    // closes first: a run makes thousands of sessions a second, and a peer that closed first would keep
    // each local port for a minute after, until none were left (for any program on the machine).
    uint8_t bye[2 * kLinkPacketBytes] = {};
    const size_t fill = (kLinkPacketBytes - size % kLinkPacketBytes) % kLinkPacketBytes;
    link_encode({kLinkCmdDisconnect, 0, 0, 0, 0}, bye + fill);
    ::send(fd, bye, fill + kLinkPacketBytes, MSG_NOSIGNAL);
    // The link answers what it read and closes at the goodbye; a link that never closes is a finding of
    // its own.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    uint8_t sink[512];
    for (;;) {
        link_poll_on(g_link, m.ctx);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0) {
            const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
            if (got <= 0)
                break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "link: the session did not end\n");
            std::abort();
        }
    }
    ::close(fd);
    link_poll_on(g_link, m.ctx);
    return 0;
}
