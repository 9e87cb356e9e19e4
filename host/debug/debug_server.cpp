// The debug server's transport: the loopback listener and its one client, the input line buffer, the
// non-blocking output ring with its drop accounting, the framing and dispatch of request lines, the
// pre-boot thread of the launcher phase, and shutdown. The commands live in their own files and reach
// the server through debug_internal.h.
#include "debug_server.h"

#include <SDL.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "debug_internal.h"
#include "debug_json.h"
#include "gb.h"

namespace {

constexpr size_t kCommandWordSize = 64;
constexpr size_t kIdTextSize = 32;
constexpr uint32_t kRingMask = kDebugRingSize - 1;
static_assert((kDebugRingSize & kRingMask) == 0, "the ring size must be a power of two");

struct server_t {
    int listener = -1;
    int client = -1;
    int port = kDebugDefaultPort;
    gb_context_t *ctx = nullptr;
    char input[kDebugInputSize] = {};
    size_t input_len = 0;
    uint32_t head = 0;
    uint32_t tail = 0;
    uint64_t dropped = 0;
    uint64_t reported = 0;
    uint64_t enqueued = 0; // reply bytes put into the ring since the server started
    int last_poll_answered = 0;
    int current_id = 0; // id of the request being answered, for replies that cannot be built
    // With no client, the listener is asked again only from this time on: an unthrottled run polls
    // thousands of times a second, and a call into the kernel for each costs more than the frame's rest.
    std::chrono::steady_clock::time_point next_accept{};
    bool preboot_active = false;
    std::atomic<bool> preboot_stop{false};
    SDL_Thread *preboot_thread = nullptr;
};

constexpr std::chrono::milliseconds kAcceptInterval{10};

server_t g;
// What the program around the server provides (dbg_set_host); null until it is handed over.
const dbg_host_t *g_host = nullptr;
// The ring lives apart from the state record: 8 MiB of static storage, written only where used.
char g_ring[kDebugRingSize];

// ---- Ring ---------------------------------------------------------------------------------------------

uint32_t ring_used() {
    return (g.head - g.tail) & kRingMask;
}

uint32_t ring_free() {
    return (kDebugRingSize - 1) - ring_used();
}

void ring_put(const char *data, size_t len) {
    const size_t first = std::min<size_t>(len, kDebugRingSize - g.head);
    std::memcpy(g_ring + g.head, data, first);
    std::memcpy(g_ring, data + first, len - first);
    g.head = static_cast<uint32_t>((g.head + len) & kRingMask);
}

void reset_ring() {
    g.head = g.tail = 0;
    g.dropped = g.reported = 0;
}

void close_client() {
    if (g.client >= 0)
        close(g.client);
    g.client = -1;
    reset_ring();
}

// A client that leaves hands the run back: no pause, no input override, no pending timed press.
void drop_client_with_release() {
    close_client();
    g.input_len = 0;
    g.input[0] = '\0';
    dbg_control = {};
}

// Sends from the ring until it is empty or the socket stops taking bytes; false when the client was
// dropped by a send error.
bool send_pending() {
    while (g.client >= 0 && g.head != g.tail) {
        const uint32_t end = g.head > g.tail ? g.head : kDebugRingSize;
        // MSG_NOSIGNAL: a client that has gone away must give an error, never a signal that ends the run.
        const ssize_t sent = send(g.client, g_ring + g.tail, end - g.tail, MSG_NOSIGNAL);
        if (sent > 0) {
            g.tail = static_cast<uint32_t>((g.tail + static_cast<uint32_t>(sent)) & kRingMask);
            continue;
        }
        if (sent == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return true;
        gb_print_err("[debug] send error %d, dropping client\n", errno);
        close_client();
        return false;
    }
    return true;
}

// ---- Listener -----------------------------------------------------------------------------------------

bool set_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool dbg_listen(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        gb_print_err("[debug] Failed to create socket\n");
        return false;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // loopback only: the server is for local tools
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0 ||
        !set_nonblocking(fd)) {
        gb_print_err("[debug] Failed to bind port %d\n", port);
        close(fd);
        g.listener = -1;
        return false;
    }
    g.listener = fd;
    g.next_accept = {};
    return true;
}

// A port named by GBZEPHRA_DEBUG_PORT: a whole decimal number from 1 to 65535, else 0.
int env_port() {
    const char *text = std::getenv("GBZEPHRA_DEBUG_PORT");
    long long value = 0;
    if (!text || !*text || text[0] == '-' || !debug::parse_int(text, &value) || value < 1 || value > 65535)
        return 0;
    return static_cast<int>(value);
}

// ---- Request lines ------------------------------------------------------------------------------------

// A request id: a whole signed 32-bit decimal number, else 0.
int parse_id(const char *text) {
    long long value = 0;
    return debug::parse_int(text, &value) ? static_cast<int>(value) : 0;
}

// "METHOD /target HTTP/x": a browser that was pointed at the port. Its body lines would otherwise run
// as commands, so such a client is refused.
bool looks_like_http_request(const char *line) {
    const char *p = line;
    while (*p >= 'A' && *p <= 'Z')
        ++p;
    if (p == line || *p != ' ')
        return false;
    const char *target_end = std::strchr(p + 1, ' ');
    return target_end && std::strncmp(target_end, " HTTP/", 6) == 0;
}

// Handles one request line; false when the client was refused.
bool handle_line(const char *line) {
    if (!*line)
        return true;
    if (looks_like_http_request(line)) {
        gb_print_err("[debug] HTTP request refused, dropping client\n");
        drop_client_with_release();
        return false;
    }
    const char *first = line;
    while (*first == ' ' || *first == '\t')
        ++first;
    if (*first == '{' && !json_validate(line)) {
        debug::reply_error(0, "invalid JSON");
        return true;
    }
    char word[kCommandWordSize];
    if (!json_get_value(line, "cmd", word, sizeof word)) {
        std::snprintf(word, sizeof word, "%s", line);
        size_t len = std::strlen(word);
        while (len > 0 && (word[len - 1] == '\r' || word[len - 1] == ' ' || word[len - 1] == '\t'))
            word[--len] = '\0';
    }
    char id_text[kIdTextSize];
    const int id = json_get_value(line, "id", id_text, sizeof id_text) ? parse_id(id_text) : 0;
    g.current_id = id;
    if (g.preboot_active && !debug::preboot_allows(word)) {
        debug::reply_error(id, "not available until the game boots (pre-boot launcher)");
        return true;
    }
    if (const debug::command_t *command = debug::find_command(word)) {
        command->handler(id, line);
        return true;
    }
    if (!g_host || !g_host->game_command || !g_host->game_command(word, id, line))
        debug::reply_error(id, "unknown command");
    return true;
}

// Answers the complete lines in the input buffer, in order, within the poll's budget, and keeps the
// rest (unanswered lines and the unfinished last one).
void handle_input() {
    g.last_poll_answered = 0;
    const uint64_t enqueued_before = g.enqueued;
    while (g.client >= 0) {
        if (g.last_poll_answered >= kDebugRequestsPerPoll ||
            g.enqueued - enqueued_before >= kDebugReplyBytesPerPoll)
            return; // the budget is spent: the next poll goes on
        char *newline = static_cast<char *>(std::memchr(g.input, '\n', g.input_len));
        if (!newline)
            break;
        ++g.last_poll_answered;
        *newline = '\0';
        size_t line_len = static_cast<size_t>(newline - g.input);
        if (line_len > 0 && g.input[line_len - 1] == '\r')
            g.input[--line_len] = '\0';
        if (!handle_line(g.input) || g.client < 0)
            return; // refused, or a handler ended the session
        const size_t consumed = static_cast<size_t>(newline - g.input) + 1;
        std::memmove(g.input, g.input + consumed, g.input_len - consumed);
        g.input_len -= consumed;
        g.input[g.input_len] = '\0';
    }
    // A full buffer without a newline can never become a request: answer it once and let the client go.
    if (g.client >= 0 && g.input_len >= kDebugInputSize - 1) {
        gb_print_err("[debug] request line too long, dropping client\n");
        debug::reply_error(0, "request line too long");
        send_pending();
        drop_client_with_release();
    }
}

// ---- Pre-boot thread ----------------------------------------------------------------------------------

int dbg_preboot_thread(void *) {
    while (!g.preboot_stop.load()) {
        dbg_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

} // namespace

bool dbg_handle_line(const char *line) {
    return handle_line(line);
}

// ---- Public entry points ------------------------------------------------------------------------------

void dbg_start_preboot(void) {
    const int port = env_port();
    if (!port || g.listener >= 0)
        return;
    g.port = port;
    if (!dbg_listen(port))
        return;
    g.preboot_active = true;
    g.preboot_stop.store(false);
    g.preboot_thread = SDL_CreateThread(dbg_preboot_thread, "gbdbg-preboot", nullptr);
    if (!g.preboot_thread) {
        gb_print_err("[debug] pre-boot pump thread failed: %s\n", SDL_GetError());
        g.preboot_active = false;
        return;
    }
    gb_print_err("[debug] pre-boot listener on 127.0.0.1:%d (launcher phase)\n", port);
}

void dbg_end_preboot(void) {
    if (!g.preboot_active)
        return;
    g.preboot_stop.store(true);
    SDL_WaitThread(g.preboot_thread, nullptr);
    g.preboot_thread = nullptr;
    g.preboot_active = false;
    gb_print_err("[debug] pre-boot listener handed over to the game\n");
}

gb_context_t *debug::context() {
    return g.ctx;
}

const dbg_host_t *debug::host() {
    return g_host;
}

void dbg_set_host(const dbg_host_t *host) {
    g_host = host;
}

void dbg_set_context(gb_context_t *ctx) {
    g.ctx = ctx;
}

void dbg_start(int port) {
    if (port > 0) {
        g.port = port;
    } else if (const int from_env = env_port()) {
        g.port = from_env;
    }
    dbg_frame_count = 0;
    debug::reset_history();
    if (g.listener < 0) {
        if (dbg_listen(g.port))
            gb_print_err("[debug] TCP server listening on 127.0.0.1:%d\n", g.port);
    } else {
        gb_print_err("[debug] TCP server adopted the pre-boot listener on 127.0.0.1:%d (client %s)\n", g.port,
                     g.client >= 0 ? "connected" : "none");
    }
}

void dbg_poll(void) {
    if (g.listener < 0)
        return;
    if (g.client < 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now < g.next_accept)
            return;
        // Asked first whether a connection waits: an accept that finds none still makes and drops a
        // socket in the kernel, which costs far more than the question.
        pollfd waiting{g.listener, POLLIN, 0};
        const int fd = poll(&waiting, 1, 0) > 0
                           ? accept4(g.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)
                           : -1;
        if (fd < 0) {
            g.next_accept = now + kAcceptInterval;
            return;
        }
        g.client = fd;
        g.input_len = 0;
        g.input[0] = '\0';
        reset_ring();
        gb_print_err("[debug] Client connected\n");
        return;
    }
    if (!send_pending())
        return;
    if (g.input_len < kDebugInputSize - 1) {
        const ssize_t got = recv(g.client, g.input + g.input_len, kDebugInputSize - 1 - g.input_len, 0);
        if (got == 0) {
            gb_print_err("[debug] Client disconnected\n");
            drop_client_with_release();
            return;
        }
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            gb_print_err("[debug] recv error %d, dropping client\n", errno);
            drop_client_with_release();
            return;
        }
        if (got > 0) {
            g.input_len += static_cast<size_t>(got);
            g.input[g.input_len] = '\0';
        }
    }
    handle_input();
    send_pending();
}

void dbg_flush(void) {
    send_pending();
}

void dbg_shutdown(void) {
    // A quit command shuts the server down before the host's own shutdown calls this again: a server
    // already closed has nothing to flush and says nothing a second time.
    if (g.client < 0 && g.listener < 0)
        return;
    for (int attempt = 0; attempt < kDebugShutdownAttempts && g.client >= 0; ++attempt) {
        if (!send_pending())
            break;
        if (g.head == g.tail) {
            close_client();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close_client();
    g.input_len = 0;
    g.input[0] = '\0';
    if (g.listener >= 0) {
        close(g.listener);
        g.listener = -1;
    }
    gb_print_err("[debug] Server shut down\n");
}

void dbg_reply(const char *fmt, ...) {
    char line[kDebugReplySize];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    // A cut line would be invalid JSON; the client gets a well-formed error for its request instead.
    if (n < 0 || static_cast<size_t>(n) >= sizeof line)
        std::snprintf(line, sizeof line, "{\"id\":%d,\"ok\":false,\"error\":\"reply too long\"}",
                      g.current_id);
    dbg_enqueue_line(line);
}

void dbg_enqueue_line(const char *text) {
    if (g.client < 0 || !text || !*text)
        return;
    const size_t len = std::strlen(text);
    if (ring_free() < len + 1) {
        ++g.dropped;
        return;
    }
    ring_put(text, len);
    ring_put("\n", 1);
    g.enqueued += len + 1;
    if (g.dropped != g.reported) {
        char event[64];
        const int n = std::snprintf(event, sizeof event, "{\"event\":\"dropped\",\"messages\":%llu}\n",
                                    static_cast<unsigned long long>(g.dropped));
        if (n > 0 && static_cast<uint32_t>(n) <= ring_free()) {
            ring_put(event, static_cast<size_t>(n));
            g.reported = g.dropped;
        }
    }
}

int dbg_port(void) {
    return g.port;
}

int dbg_last_poll_answered(void) {
    return g.last_poll_answered;
}

int dbg_queued_requests(void) {
    int lines = 0;
    for (size_t i = 0; i < g.input_len; ++i)
        lines += g.input[i] == '\n' ? 1 : 0;
    return lines;
}

bool dbg_listening(void) {
    return g.listener >= 0;
}

bool dbg_client_connected(void) {
    return g.client >= 0;
}

bool dbg_preboot_active(void) {
    return g.preboot_active;
}

uint64_t dbg_dropped_count(void) {
    return g.dropped;
}
