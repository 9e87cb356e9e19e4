// The debug server: protocol "zephra-debug" version 1 over one TCP client on 127.0.0.1. Requests are
// newline-delimited lines (a JSON object or a bare command word); replies and events are one-line JSON
// objects queued in a non-blocking output ring. In the game phase everything runs on the main thread
// between run-loop slices (dbg_poll from the input step); in the launcher phase the "gbdbg-preboot"
// thread owns the server and answers a short whitelist of commands.
#pragma once

#include <cstddef>
#include <cstdint>

struct gb_context_t;

constexpr int kDebugDefaultPort = 4370;
constexpr size_t kDebugInputSize = 8192;      // received bytes not yet consumed, NUL included
constexpr uint32_t kDebugRingSize = 8u << 20; // output ring; one byte always stays free
constexpr size_t kDebugReplySize = 16384;     // one dbg_reply line
constexpr size_t kJsonEscapeSize = 1100;      // json_escape's output capacity
constexpr int kDebugShutdownAttempts = 200;

// Pre-boot listener for the launcher phase (only when GBZEPHRA_DEBUG_PORT names a port).
void dbg_start_preboot(void);
void dbg_end_preboot(void);

void dbg_set_context(gb_context_t *ctx);
// Starts the game-phase server: port > 0, else GBZEPHRA_DEBUG_PORT, else the remembered port (4370).
void dbg_start(int port);
// Accepts a client, answers complete request lines and flushes the ring; never blocks.
void dbg_poll(void);
// Sends as much of the ring as the socket takes without blocking.
void dbg_flush(void);
// Sends what is left (bounded wait), closes client and listener.
void dbg_shutdown(void);

// Formats one reply or event line; a line that does not fit is replaced by an error reply.
void dbg_reply(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Appends one line (text plus a newline) to the output ring; discarded while no client is connected.
void dbg_enqueue_line(const char *text);
// Writes text into out (kJsonEscapeSize bytes) as the body of a JSON string.
void json_escape(const char *text, char *out);

// The debugger's hold on the run, which a client's departure releases: the pause flag, the input
// override (its held mask) and the countdown of a timed press.
struct dbg_control_t {
    bool paused;
    bool input_override;
    uint8_t override_mask;
    uint32_t press_frames;
};
extern dbg_control_t dbg_control;
// Frames recorded since the server started, and the last reported function label.
extern uint64_t dbg_frame_count;
extern const char *dbg_last_func;

// Observations for the commands and tests.
int dbg_port(void);
bool dbg_listening(void);
bool dbg_client_connected(void);
bool dbg_preboot_active(void);
uint64_t dbg_dropped_count(void);
