#include "link_cable.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "gb.h"
#include "host_log.h"

void link_log(const char *fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    host_vlog_line("[LINK]", fmt, ap);
    va_end(ap);
}

void link_encode(const link_packet_t &p, uint8_t out[kLinkPacketBytes]) {
    out[0] = p.cmd;
    out[1] = p.b2;
    out[2] = p.b3;
    out[3] = p.b4;
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(p.timestamp >> (8 * i));
}

link_packet_t link_decode(const uint8_t in[kLinkPacketBytes]) {
    link_packet_t p{in[0], in[1], in[2], in[3], 0};
    for (int i = 0; i < 4; ++i)
        p.timestamp |= uint32_t(in[4 + i]) << (8 * i);
    return p;
}

bool link_queue_push(link_queue_t &q, const link_packet_t &p) {
    bool kept_all = true;
    const size_t next = (q.tail + 1) % kLinkQueueSlots;
    if (next == q.head) {
        q.head = (q.head + 1) % kLinkQueueSlots;
        kept_all = false;
    }
    q.slots[q.tail] = p;
    q.tail = next;
    return kept_all;
}

bool link_queue_pop(link_queue_t &q, link_packet_t *out) {
    if (q.head == q.tail)
        return false;
    *out = q.slots[q.head];
    q.head = (q.head + 1) % kLinkQueueSlots;
    return true;
}

size_t link_queue_size(const link_queue_t &q) {
    return (q.tail + kLinkQueueSlots - q.head) % kLinkQueueSlots;
}

namespace {

// How long a connect may wait for an unreachable host, and the slice in which it checks for a stop.
constexpr int kConnectTimeoutMs = 3000;
constexpr int kConnectSliceMs = 50;
// How long a peer may take to confirm the protocol version; a silent one would hold the listener, which
// takes one peer at a time, for good.
constexpr int kHandshakeTimeoutMs = 10000;

enum link_mode_t : int { kModeNone = 0, kModeListening = 1, kModeConnected = 2 };

} // namespace

struct link_state_t {
    int mode = kModeNone;
    int listener = -1;
    // The connection; changed only under the mutex once the thread runs (a listening link gets a new
    // one for every peer), and every send holds the mutex, so no send uses a closed descriptor.
    int conn = -1;
    char peer_name[64] = {};          // under the mutex
    char peer_name_copy[64] = {};     // the main thread's copy, handed out by link_peer_name_on
    std::atomic<uint32_t> session{0}; // one more for every peer accepted or connected
    std::atomic<bool> connected{false};
    std::atomic<bool> handshake_done{false};
    std::atomic<bool> peer_running{false};
    bool waiting = false;
    uint32_t waiting_session = 0; // the session our pending sync1 went to
    uint32_t greeted_session = 0; // the last session that got our greeting
    std::atomic<bool> stop{false};
    // A connect that failed on the receive thread; the main thread closes the link at its next poll.
    std::atomic<bool> connect_failed{false};
    std::string connect_host;
    int connect_port = 0;
    int handshake_timeout_ms = kHandshakeTimeoutMs;
    bool thread_started = false;
    std::thread thread;
    std::mutex mutex;
    link_queue_t queue;

    // A link still open when its owner goes away (a process-wide one at exit) is closed and its thread
    // joined, never left running.
    ~link_state_t() { link_close_on(this); }
};

namespace {

uint32_t timestamp_of(const gb_context_t *ctx) {
    return ctx ? ctx->cycles >> 1 : 0;
}

// Sends the whole packet on a descriptor, retrying partial sends and EINTR.
bool send_all(int fd, const uint8_t packet[kLinkPacketBytes]) {
    if (fd < 0)
        return false;
    size_t sent = 0;
    while (sent < kLinkPacketBytes) {
        const ssize_t n = ::send(fd, packet + sent, kLinkPacketBytes - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool send_packet(link_state_t *s, uint8_t cmd, uint8_t b2, uint8_t b3, uint8_t b4, const gb_context_t *ctx) {
    uint8_t bytes[kLinkPacketBytes];
    link_encode({cmd, b2, b3, b4, timestamp_of(ctx)}, bytes);
    return link_send_on(s, bytes);
}

// Greets the peer the link holds now: both packets go under one hold of the lock, to the connection and
// session read together. A peer that replaces another between a poll's look and its sends would otherwise
// get the end of a greeting meant for the one that left, then its own, out of order.
void greet_peer(link_state_t *s, const gb_context_t *ctx) {
    uint8_t version[kLinkPacketBytes], status[kLinkPacketBytes];
    link_encode({kLinkCmdVersion, kLinkVersionMajor, kLinkVersionMinor, 0, 0}, version);
    link_encode({kLinkCmdStatus, 1, 0, 0, timestamp_of(ctx)}, status);
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->conn < 0 || s->greeted_session == s->session)
        return;
    s->greeted_session = s->session;
    if (send_all(s->conn, version))
        send_all(s->conn, status);
}

// Reads exactly one packet; false at end of stream, on an error (a partial packet counts as an error) or,
// with a deadline, when the whole packet has not come by then.
bool read_packet(int fd, uint8_t out[kLinkPacketBytes],
                 const std::chrono::steady_clock::time_point *deadline = nullptr) {
    size_t got = 0;
    while (got < kLinkPacketBytes) {
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  *deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                return false;
            pollfd p{fd, POLLIN, 0};
            const int n = ::poll(&p, 1, static_cast<int>(left));
            if (n < 0 && errno != EINTR)
                return false;
            if (n <= 0)
                continue;
        }
        const ssize_t n = ::recv(fd, out + got, kLinkPacketBytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

void queue_packet(link_state_t *s, const link_packet_t &p) {
    std::lock_guard<std::mutex> lock(s->mutex);
    link_queue_push(s->queue, p);
}

// Reads and handles the peer's packets until it leaves, breaks the protocol or a stop is requested.
void serve_peer(link_state_t *s, int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    s->connected = true;
    uint8_t bytes[kLinkPacketBytes];
    const auto handshake_deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(s->handshake_timeout_ms);
    while (!s->stop) {
        const bool greeted = s->handshake_done;
        if (!read_packet(fd, bytes, greeted ? nullptr : &handshake_deadline)) {
            if (s->stop)
                break;
            if (!greeted && std::chrono::steady_clock::now() >= handshake_deadline)
                link_log("Peer sent no protocol version in %d ms, disconnecting", s->handshake_timeout_ms);
            else
                link_log("Peer disconnected");
            break;
        }
        const link_packet_t p = link_decode(bytes);
        if (p.cmd == kLinkCmdVersion) {
            if (p.b2 == kLinkVersionMajor && p.b3 == kLinkVersionMinor) {
                if (!s->handshake_done)
                    link_log("BGB protocol version %d.%d confirmed", p.b2, p.b3);
                s->handshake_done = true;
                continue;
            }
            link_log("Unsupported peer version %d.%d (need %d.%d), disconnecting", p.b2, p.b3,
                     kLinkVersionMajor, kLinkVersionMinor);
            break;
        }
        if (p.cmd == kLinkCmdDisconnect) {
            link_log("Peer requested disconnect");
            break;
        }
        // A peer that has not confirmed the protocol version gets nothing through to the game.
        if (!s->handshake_done)
            continue;
        switch (p.cmd) {
        case kLinkCmdStatus:
            s->peer_running = (p.b2 & 1) != 0;
            queue_packet(s, p);
            break;
        case kLinkCmdSync1:
        case kLinkCmdSync2:
        case kLinkCmdSync3:
            queue_packet(s, p);
            break;
        default:
            break;
        }
    }
    s->connected = false;
}

// Waits for the next peer; false when the listener failed or a stop was requested. The connection is
// handed over under the mutex, after the stop check, so link_close either sees it or the thread drops it.
bool accept_peer(link_state_t *s) {
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const int fd = ::accept4(s->listener, reinterpret_cast<sockaddr *>(&from), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (s->stop)
                return false;
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            link_log("accept() failed: %d", errno);
            return false;
        }
        char addr[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            if (s->stop) {
                ::close(fd);
                return false;
            }
            s->conn = fd;
            std::snprintf(s->peer_name, sizeof s->peer_name, "%s", addr);
            s->queue = link_queue_t{}; // nothing of an earlier peer reaches the game
            s->handshake_done = false;
            s->peer_running = false;
            s->session++;
        }
        link_log("Peer connected from %s:%d", addr, ntohs(from.sin_port));
        return true;
    }
}

void receive_loop(link_state_t *s) {
    if (s->mode != kModeListening) {
        serve_peer(s, s->conn);
        return;
    }
    // A listening link takes one peer at a time and listens again when it leaves or is refused.
    while (!s->stop && accept_peer(s)) {
        serve_peer(s, s->conn);
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->stop)
            break; // link_close closes the connection
        ::shutdown(s->conn, SHUT_RDWR);
        ::close(s->conn);
        s->conn = -1;
        s->handshake_done = false;
        s->peer_running = false;
    }
}

// Waits for a non-blocking connect in short slices, so a stop request ends the wait at once; true when
// the socket connected within the time-out.
bool wait_connected(link_state_t *s, int fd) {
    for (int waited = 0; waited < kConnectTimeoutMs && !s->stop; waited += kConnectSliceMs) {
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, kConnectSliceMs);
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0) {
            int err = 0;
            socklen_t len = sizeof err;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
                errno = err;
                return false;
            }
            return true;
        }
    }
    errno = ETIMEDOUT;
    return false;
}

// The connecting side's thread: resolves the host, connects without blocking the game (an unreachable
// host gives up after the time-out), then serves the link like the listening side.
void connect_loop(link_state_t *s) {
    const std::string host = s->connect_host;
    const int port = s->connect_port;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const std::string port_text = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), port_text.c_str(), &hints, &list);
    if (rc != 0) {
        link_log("getaddrinfo(%s:%d) failed: %s", host.c_str(), port, gai_strerror(rc));
        s->connect_failed = true;
        return;
    }
    int fd = -1;
    int err = 0;
    for (addrinfo *a = list; a && !s->stop; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
            (errno == EINPROGRESS && wait_connected(s, fd))) {
            const int flags = fcntl(fd, F_GETFL);
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            break;
        }
        err = errno;
        ::close(fd);
        fd = -1;
    }
    freeaddrinfo(list);
    if (fd < 0) {
        if (!s->stop)
            link_log("connect(%s:%d) failed: %d", host.c_str(), port, err);
        s->connect_failed = true;
        return;
    }
    // Handed over under the mutex after the stop check, as the listening side does.
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->stop) {
            ::close(fd);
            return;
        }
        s->conn = fd;
    }
    link_log("Connected to %s:%d (BGB protocol)", host.c_str(), port);
    receive_loop(s);
}

bool start_thread(link_state_t *s) {
    try {
        if (s->mode == kModeConnected)
            s->thread = std::thread(connect_loop, s);
        else
            s->thread = std::thread(receive_loop, s);
    } catch (const std::system_error &e) {
        link_log("pthread_create failed: %s", e.what());
        return false;
    }
    s->thread_started = true;
    return true;
}

void begin_link(link_state_t *s) {
    s->stop = false;
    s->connect_failed = false;
    std::lock_guard<std::mutex> lock(s->mutex);
    s->queue = link_queue_t{};
}

} // namespace

void link_set_handshake_timeout_on(link_state_t *s, int ms) {
    s->handshake_timeout_ms = ms > 0 ? ms : kHandshakeTimeoutMs;
}

link_state_t *link_state_create(void) {
    return new link_state_t();
}

void link_state_destroy(link_state_t *s) {
    if (!s)
        return;
    link_close_on(s);
    delete s;
}

bool link_listen_on(link_state_t *s, int port) {
    if (s->mode != kModeNone || port < 0 || port > 65535)
        return false;
    begin_link(s);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        link_log("socket() failed: %d", errno);
        return false;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        link_log("bind(:%d) failed: %d", port, errno);
        ::close(fd);
        return false;
    }
    if (::listen(fd, 1) != 0) {
        link_log("listen() failed: %d", errno);
        ::close(fd);
        return false;
    }
    s->mode = kModeListening;
    s->listener = fd;
    link_log("Listening on TCP :%d (BGB protocol)", port);
    if (!start_thread(s)) {
        ::close(fd);
        s->listener = -1;
        s->mode = kModeNone;
        return false;
    }
    return true;
}

bool link_connect_on(link_state_t *s, const char *host, int port) {
    if (s->mode != kModeNone || !host || !*host || port < 1 || port > 65535)
        return false;
    begin_link(s);
    s->connect_host = host;
    s->connect_port = port;
    s->mode = kModeConnected;
    std::snprintf(s->peer_name, sizeof s->peer_name, "%s", host);
    s->session++;
    if (!start_thread(s)) {
        s->mode = kModeNone;
        s->peer_name[0] = '\0';
        return false;
    }
    return true;
}

void link_close_on(link_state_t *s) {
    if (s->mode == kModeNone)
        return;
    s->stop = true;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->conn >= 0) {
            if (s->connected) {
                uint8_t bytes[kLinkPacketBytes];
                link_encode({kLinkCmdDisconnect, 0, 0, 0, 0}, bytes);
                send_all(s->conn, bytes);
            }
            ::shutdown(s->conn, SHUT_RDWR);
        }
    }
    if (s->listener >= 0)
        ::shutdown(s->listener, SHUT_RDWR);
    if (s->thread_started) {
        s->thread.join();
        s->thread_started = false;
    }
    if (s->conn >= 0) {
        ::close(s->conn);
        s->conn = -1;
    }
    if (s->listener >= 0) {
        ::close(s->listener);
        s->listener = -1;
    }
    s->connected = false;
    s->mode = kModeNone;
    s->handshake_done = false;
    s->waiting = false;
    s->greeted_session = s->session;
    s->peer_running = false;
    s->peer_name[0] = '\0';
}

bool link_send_on(link_state_t *s, const uint8_t packet[kLinkPacketBytes]) {
    std::lock_guard<std::mutex> lock(s->mutex);
    return send_all(s->conn, packet);
}

bool link_send_serial_byte_on(link_state_t *s, gb_context_t *ctx, uint8_t byte) {
    if (!link_is_ready_on(s) || !ctx)
        return false;
    if (!send_packet(s, kLinkCmdSync1, byte, 0x81, 0, ctx))
        return false;
    ctx->serial_transfer.deferred = 1;
    s->waiting = true;
    s->waiting_session = s->session;
    return true;
}

void link_poll_on(link_state_t *s, gb_context_t *ctx) {
    if (s->mode == kModeNone)
        return;
    if (s->connect_failed) {
        link_close_on(s);
        return;
    }
    // Read before the queue is drained: an answer the peer sent before it left is queued by then.
    const uint32_t session = s->session;
    const bool connected = s->connected;
    if (connected && s->greeted_session != session)
        greet_peer(s, ctx);
    for (;;) {
        link_packet_t p;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            if (!link_queue_pop(s->queue, &p))
                break;
        }
        switch (p.cmd) {
        case kLinkCmdSync1: {
            uint8_t outgoing = 0xFF;
            const bool armed = gb_serial_pending(ctx, &outgoing);
            send_packet(s, kLinkCmdSync2, armed ? outgoing : 0xFF, 0, 0, ctx);
            if (armed)
                gb_serial_receive(ctx, p.b2);
            break;
        }
        case kLinkCmdSync2:
            if (s->waiting) {
                s->waiting = false;
                // The game may have restarted the port meanwhile; only a transfer still handed to the
                // link takes the answer.
                if (ctx && ctx->serial_transfer.deferred)
                    gb_serial_receive(ctx, p.b2);
            }
            break;
        case kLinkCmdSync3:
            send_packet(s, kLinkCmdSync3, 1, 0, 0, ctx);
            break;
        case kLinkCmdStatus:
            send_packet(s, kLinkCmdStatus, 1, 0, 0, ctx);
            break;
        default:
            break;
        }
    }
    // The partner of our transfer is gone: it completes as with no partner at all, 0xFF shifted in, so
    // the game never waits for an answer that cannot come.
    if (s->waiting && (!connected || s->waiting_session != session)) {
        s->waiting = false;
        if (ctx && ctx->serial_transfer.deferred)
            gb_serial_receive(ctx, 0xFF);
    }
}

bool link_is_active_on(const link_state_t *s) {
    return s->mode != kModeNone;
}

bool link_is_ready_on(const link_state_t *s) {
    return s->mode != kModeNone && s->connected && s->handshake_done;
}

bool link_is_connected_on(const link_state_t *s) {
    return s->connected;
}

bool link_peer_running_on(const link_state_t *s) {
    return s->peer_running;
}

const char *link_peer_name_on(link_state_t *s) {
    std::lock_guard<std::mutex> lock(s->mutex);
    std::memcpy(s->peer_name_copy, s->peer_name, sizeof s->peer_name_copy);
    return s->peer_name_copy;
}

int link_local_port_on(const link_state_t *s) {
    if (s->listener < 0)
        return 0;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(s->listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

namespace {

// Made before main runs, so it outlives every exit handler the host registers (which close it first).
link_state_t g_process_link;

link_state_t &process_link() {
    return g_process_link;
}

// The value of the text's leading decimal digits (0 when there are none; large values stay large).
unsigned long leading_port(const char *text) {
    unsigned long v = 0;
    for (const char *p = text; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<unsigned long>(*p - '0');
        if (v > 65536)
            v = 65536;
    }
    return v;
}

} // namespace

void link_init_from_env(void) {
    const char *listen_text = std::getenv("GB_LINK_LISTEN");
    if (listen_text && *listen_text) {
        const unsigned long port = leading_port(listen_text);
        if (port >= 1 && port <= 65535)
            link_listen(static_cast<int>(port));
        else
            link_log("GB_LINK_LISTEN: invalid port '%s'", listen_text);
        return;
    }
    const char *connect_text = std::getenv("GB_LINK_CONNECT");
    if (!connect_text || !*connect_text)
        return;
    std::string host(connect_text, strnlen(connect_text, 255));
    std::string port_text;
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        port_text = host.substr(colon + 1);
        host.resize(colon);
    } else {
        const char *env_port = std::getenv("GB_LINK_PORT");
        port_text = env_port && *env_port ? env_port : std::to_string(kLinkDefaultPort);
    }
    const unsigned long port = leading_port(port_text.c_str());
    if (port < 1 || port > 65535) {
        link_log("GB_LINK_CONNECT: invalid port (%u)", static_cast<unsigned>(port));
        return;
    }
    link_connect(host.c_str(), static_cast<int>(port));
}

bool link_listen(int port) {
    return link_listen_on(&process_link(), port);
}
bool link_connect(const char *host, int port) {
    return link_connect_on(&process_link(), host, port);
}
void link_close(void) {
    link_close_on(&process_link());
}
bool link_send(const uint8_t packet[kLinkPacketBytes]) {
    return link_send_on(&process_link(), packet);
}
bool link_send_serial_byte(gb_context_t *ctx, uint8_t byte) {
    return link_send_serial_byte_on(&process_link(), ctx, byte);
}
void link_poll(gb_context_t *ctx) {
    link_poll_on(&process_link(), ctx);
}
bool link_is_active(void) {
    return link_is_active_on(&process_link());
}
bool link_is_ready(void) {
    return link_is_ready_on(&process_link());
}
const char *link_peer_name(void) {
    return link_peer_name_on(&process_link());
}
