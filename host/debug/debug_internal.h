// Inside the debug server: what the command handlers need of the transport (the machine and the
// program's function table), the argument helpers they share, and the handlers that
// the command table lists. Only the debug folder's own files include this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "debug_server.h"

namespace debug {

// ---- The server, as the handlers see it ---------------------------------------------------------------

// The machine the commands act on; null before the game attaches (pre-boot).
gb_context_t *context();
// The program's function table (the rewind step); null until it is handed over.
const dbg_host_t *host();

// A command handler: the request id and the whole request line, whose arguments it reads itself.
using handler_t = void (*)(int id, const char *line);
struct command_t {
    const char *name;
    const char *summary;
    handler_t handler; // null: the command is not served by this program
};
// The command table in the fixed order help lists it, ended by a row with a null name.
extern const command_t kCommands[];
// The served row of a command word, or null.
const command_t *find_command(const char *word);
// Whether a command may run while the pre-boot listener is active.
bool preboot_allows(const char *word);

// Clears the frame history and the watchpoints (the server's start does this).
void reset_history();

// ---- Replies and arguments ----------------------------------------------------------------------------

constexpr size_t kArgTextSize = 32; // a number or address argument's text, NUL included

void reply_error(int id, const char *message);
const char *bool_text(bool value);

// A whole decimal number within the signed 32-bit range (optional leading "-", nothing else).
bool parse_int(const char *text, long long *value);

// How a request gave an argument.
enum class arg_t {
    absent, // the key is not in the request
    ok,     // present and of its kind; the value was stored
    bad,    // present but of the wrong kind or unreadable: the handler answers with an error
};

// A decimal integer argument: a JSON number, or a string holding one, that is a whole decimal number in
// the signed 32-bit range. A fraction, other text, a literal or a container is bad.
arg_t int_arg(const char *line, const char *key, long long *value);
// A text argument: a JSON string that fits in size - 1 bytes. A number, literal or container is bad.
arg_t text_arg(const char *line, const char *key, char *out, size_t size);
// Hexadecimal text: a JSON string, or a number's digits, of at least one hexadecimal digit and nothing
// else, after an optional "0x" or "0X" when prefix is allowed; copied into out.
arg_t hex_text_arg(const char *line, const char *key, char *out, size_t size, bool prefix = true);
// A hexadecimal byte or address argument ("addr", "val"): hexadecimal text as above, cut to 16 bits.
arg_t hex_arg(const char *line, const char *key, uint16_t *value);

// The error replies for a bad argument: "<key> must be an integer", "<key> must be a string of at most
// <most> bytes", "<key> must be hexadecimal".
void reply_bad_int(int id, const char *key);
void reply_bad_text(int id, const char *key, size_t most);
void reply_bad_hex(int id, const char *key);

// An optional integer argument: fallback when absent; false (after the error reply) when bad.
bool int_or(int id, const char *line, const char *key, long long fallback, long long *value);
// A count argument: fallback when absent, else clamped to 1..most; false (after the error reply) when bad.
bool count_arg(int id, const char *line, const char *key, int fallback, int most, int *count);
// The "addr" argument of a command that needs one; false after the "missing addr" or bad-address reply.
bool required_addr(int id, const char *line, uint16_t *addr);

// Hexadecimal text: two digits per byte (lower case unless upper), no separators; out holds 2 * count + 1.
template <typename ByteAt> void hex_encode(char *out, size_t count, ByteAt byte_at, bool upper = false) {
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = byte_at(i);
        out[2 * i] = digits[b >> 4];
        out[2 * i + 1] = digits[b & 15];
    }
    out[2 * count] = '\0';
}
inline void hex_encode(char *out, const uint8_t *bytes, size_t count, bool upper = false) {
    hex_encode(
        out, count, [bytes](size_t i) { return bytes[i]; }, upper);
}

// A byte through the bus (with its side effects); 0 without a machine.
uint8_t bus_byte(uint16_t addr);
// The F register built from the four flag bytes, stored back into the context as the commands promise.
uint8_t sync_flags(gb_context_t *ctx);

// ---- Handlers -----------------------------------------------------------------------------------------

// Machine inspection.
void cmd_ping(int id, const char *line);
void cmd_capabilities(int id, const char *line);
void cmd_run_status(int id, const char *line);
void cmd_frame(int id, const char *line);
void cmd_registers(int id, const char *line);
void cmd_get_registers(int id, const char *line);
void cmd_counters(int id, const char *line);
void cmd_state_hash(int id, const char *line);
void cmd_mapper_state(int id, const char *line);
void cmd_read_mem(int id, const char *line);
void cmd_read_ram(int id, const char *line);
void cmd_dump_ram(int id, const char *line);
void cmd_peek(int id, const char *line);
void cmd_write_ram(int id, const char *line);
void cmd_read_oam(int id, const char *line);
void cmd_read_vram(int id, const char *line);
void cmd_read_io(int id, const char *line);
void cmd_ppu_state(int id, const char *line);
void cmd_hw_state(int id, const char *line);
void cmd_misses(int id, const char *line);

// Run control, input override and synthetic events, watchpoints and frame history.
void cmd_pause(int id, const char *line);
void cmd_continue(int id, const char *line);
void cmd_step(int id, const char *line);
void cmd_run_to_frame(int id, const char *line);
void cmd_quit(int id, const char *line);
void cmd_set_input(int id, const char *line);
void cmd_hold(int id, const char *line);
void cmd_release(int id, const char *line);
void cmd_press(int id, const char *line);
void cmd_clear_input(int id, const char *line);
void cmd_set_keyinput(int id, const char *line);
void cmd_watch(int id, const char *line);
void cmd_unwatch(int id, const char *line);
void cmd_history(int id, const char *line);
void cmd_get_frame(int id, const char *line);
void cmd_frame_range(int id, const char *line);
void cmd_frame_timeseries(int id, const char *line);
void cmd_dispatch_history(int id, const char *line);
void cmd_sdl_event(int id, const char *line);

// Files: states, slots, rewind and screenshots.
void cmd_save_state(int id, const char *line);
void cmd_load_state(int id, const char *line);
void cmd_save_slot_path(int id, const char *line);
void cmd_rewind(int id, const char *line);
void cmd_rewind_info(int id, const char *line);
void cmd_screenshot(int id, const char *line);

// The command list.
void cmd_help(int id, const char *line);

} // namespace debug
