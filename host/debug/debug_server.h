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
// What one poll (one frame) answers at most: so many requests, or until its replies reached so many
// bytes (an inline screenshot is 138 KB at 160 pixels wide). The rest stays queued for the next poll, so a
// client flooding requests costs the game a bounded share of each frame.
constexpr int kDebugRequestsPerPoll = 32;
constexpr size_t kDebugReplyBytesPerPoll = 256u << 10;

// Pre-boot listener for the launcher phase (only when GBZEPHRA_DEBUG_PORT names a port).
void dbg_start_preboot(void);
void dbg_end_preboot(void);

// What the server needs of the program around it, handed over at start: a rewind by n snapshots (false
// when unavailable) and the game module's answer to a command word the server does not know (non-zero
// when answered; null: none is). The frame a screenshot shows is the presented-frame record of
// run_state.h.
struct dbg_host_t {
    bool (*rewind_step)(gb_context_t *ctx, uint32_t n);
    int (*game_command)(const char *cmd, int id, const char *line);
};
void dbg_set_host(const dbg_host_t *host);

void dbg_set_context(gb_context_t *ctx);
// Starts the game-phase server: port > 0, else GBZEPHRA_DEBUG_PORT, else the remembered port (4370).
void dbg_start(int port);
// Accepts a client, answers complete request lines and flushes the ring; never blocks.
void dbg_poll(void);
// Sends as much of the ring as the socket takes without blocking.
void dbg_flush(void);
// Answers one request line (without its line break) as if the client had sent it: what the server does
// with every line it reads. False when the line got the client refused.
bool dbg_handle_line(const char *line);
// Sends what is left (bounded wait), closes client and listener.
void dbg_shutdown(void);

// Formats one reply or event line; a line that does not fit is replaced by an error reply.
void dbg_reply(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Appends one line (text plus a newline) to the output ring; discarded while no client is connected.
void dbg_enqueue_line(const char *text);
// Writes text into out (kJsonEscapeSize bytes) as the body of a JSON string.
void json_escape(const char *text, char *out);
// The built-in save-state, load-state and screenshot commands for a request id and a JSON object text
// ("{}" when null); each answers through the ring and returns 1. The game module's commands use them.
int dbg_save_state_json(int id, const char *json);
int dbg_load_state_json(int id, const char *json);
int dbg_screenshot_json(int id, const char *json);

// The debugger's hold on the run, which a client's departure releases: the pause flag, the input
// override (its held mask) and the countdown of a timed press.
struct dbg_control_t {
    bool paused;
    bool input_override;
    uint8_t override_mask;
    uint32_t press_frames;
    uint32_t step_frames; // frames still to run before pausing again (0: none)
    uint32_t run_to;      // frame count at which to pause (0: none)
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
// True once a client asked the pre-boot listener to quit (the launcher then ends the run).
bool dbg_preboot_quit_requested(void);
uint64_t dbg_dropped_count(void);
// Requests answered by the last poll, and complete request lines still waiting for a later one.
int dbg_last_poll_answered(void);
int dbg_queued_requests(void);

// One frame of the history ring: 80 bytes, little-endian as laid out.
struct dbg_frame_record_t {
    uint32_t frame;
    uint8_t a, f, b, c, d, e, h, l;
    uint16_t sp;
    uint16_t pc;
    uint8_t ime;
    uint8_t lcdc, stat, scy, scx, ly, wy, wx;
    uint16_t rom_bank;
    uint8_t ram_bank;
    uint8_t joypad;
    uint32_t cycles;
    uint8_t game_data[16];
    char last_func[32];
};
static_assert(sizeof(dbg_frame_record_t) == 80, "the frame record is 80 bytes");
constexpr uint32_t kDebugHistoryFrames = 36000;
constexpr int kDebugWatchpoints = 8;

struct dbg_watchpoint_t {
    uint16_t addr;
    uint8_t last;
    bool active;
};

// Per presented frame: stores a history record and advances the press, step and run-to countdowns.
void dbg_record_frame(void);
// Sends a watchpoint event for every watched byte that changed (only while a client is connected).
void dbg_check_watchpoints(void);
// Serves the client while paused, keeping the window's events pumped; returns at once when running.
void dbg_pause_loop(void);
// The held-button override (bits R L U D A B T S from bit 0), or -1 when the user's input counts.
int dbg_injected_buttons(void);
// The mask named by letters (RLUDABST) or hexadecimal text, or -1.
int dbg_parse_buttons(const char *text);
// The history slot for a frame number (for tests and tools).
const dbg_frame_record_t *dbg_history_slot(uint64_t frame);
// The frame that the presenter last showed as new (at most 4,096 x 144); false when there is none.
bool last_presented_frame(const uint32_t **pixels, int *width, int *height);
