// The command table in the fixed order that help lists in full and clients read, the lookup that dispatch
// uses, and the pre-boot whitelist.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "debug_internal.h"

namespace debug {

namespace {

// Maps a command word to its handler. find_command walks kCommands to the closing row with the
// null name, cmd_help walks the same rows to print them, and preboot_allows checks a word against
// its own null-ended list, so a new command needs a table row and, if it is to be allowed before
// boot, an entry here as well. The list is matched by word, not by handler: sdl_event, key and
// mouse share one handler, yet each is named.
constexpr const char *kPrebootWhitelist[] = {"ping",  "help", "frame",        "sdl_event",  "key",
                                             "mouse", "quit", "capabilities", "run_status", nullptr};

// Has to grow with each added row: a row too many does not compile, while a missing one leaves a
// zeroed row at the end, whose null name stops the loops just the same.
constexpr size_t kTableRows = 52; // 51 commands and the closing row

} // namespace

// Several words may share a handler: savestate_save and save_state both run cmd_save_state, misses
// and interp_fallbacks both run cmd_misses. cmd_help pastes names and summaries into JSON as they
// are, so neither may hold a double quote, a backslash or a control character.
const command_t kCommands[kTableRows] = {
    {"ping", "connectivity check; returns the current frame", cmd_ping},
    {"capabilities", "shared debug protocol, phase, CPU and backend capabilities", cmd_capabilities},
    {"run_status", "running state and monotonic observation/guest timeline frame numbers", cmd_run_status},
    {"registers", "numeric CPU-specific register fields, shared command name", cmd_registers},
    {"counters", "live machine and process coverage counters", cmd_counters},
    {"state_hash", "canonical guest-state subhashes plus PC; read-only", cmd_state_hash},
    {"read_mem", "side-effect-free memory; numeric or 0x-prefixed addr, len up to 4096", cmd_read_mem},
    {"set_keyinput", "ecosystem active-low KEYINPUT mask (A B Select Start Right Left Up Down)",
     cmd_set_keyinput},
    {"savestate_save", "shared save command; path or slot", cmd_save_state},
    {"savestate_load", "shared load command; path or slot", cmd_load_state},
    {"misses", "always-on interpreter sites and lifetime counters", cmd_misses},
    {"help", "list every built-in command with a one-line summary", cmd_help},
    {"frame", "current frame number and last reported function", cmd_frame},
    {"get_registers", "SM83 register + flag state, bank and frame", cmd_get_registers},
    {"read_ram", "read up to 256 bytes through gb_read8 (live banks, side effects)", cmd_read_ram},
    {"dump_ram", "streamed hex dump through gb_read8, 256 bytes per line", cmd_dump_ram},
    {"peek", "read backing arrays directly with explicit ROM/ERAM/WRAM/VRAM banks", cmd_peek},
    {"write_ram", "debug poke: one byte (val) or a run (hex)", cmd_write_ram},
    {"read_oam", "one decoded sprite (index) or all 160 OAM bytes", cmd_read_oam},
    {"read_vram", "read 0x8000-0x9FFF from the current VRAM bank", cmd_read_vram},
    {"read_io", "read 0xFF00-0xFF7F I/O registers", cmd_read_io},
    {"ppu_state", "LCDC/STAT/scroll/window/palette registers", cmd_ppu_state},
    {"hw_state", "model, CGB mode, active body, MBC and CGB palette RAM", cmd_hw_state},
    {"interp_fallbacks", "always-on interpreter-fallback ring: totals and per-site counts", cmd_misses},
    {"mapper_state", "current banks, MBC type, RAM enable and mode", cmd_mapper_state},
    {"watch", "watch a byte; changes arrive as watchpoint events (max 8)", cmd_watch},
    {"unwatch", "drop a watchpoint", cmd_unwatch},
    {"set_input", "set the held button mask absolutely (letters RLUDABST or hex)", cmd_set_input},
    {"clear_input", "drop the override and hand the joypad back to the user", cmd_clear_input},
    {"press", "hold buttons for N guest frames (default 1), then auto-release", cmd_press},
    {"hold", "add buttons to the held mask", cmd_hold},
    {"release", "remove buttons from the held mask", cmd_release},
    {"save_state", "save state to {path} or the runtime's own {slot:N} file", cmd_save_state},
    {"load_state", "load state from {path} or {slot:N}, with the in-game post-load hooks", cmd_load_state},
    {"save_slot_path", "resolve the <save_id>.stateN file for a slot without touching it",
     cmd_save_slot_path},
    {"rewind_info", "du-ravaru history depth, bytes and lifetime capture/restore counters", cmd_rewind_info},
    {"rewind", "restore N stored snapshots and discard the abandoned future", cmd_rewind},
    {"screenshot", "write the presented frame; .png gives PNG, anything else PPM", cmd_screenshot},
    {"pause", "pause at the next frame boundary", cmd_pause},
    {"continue", "resume; also cancels a pending step / run_to_frame", cmd_continue},
    {"step", "run N frames then re-pause; emits step_done", cmd_step},
    {"run_to_frame", "resume and pause at an absolute frame; emits run_to_done", cmd_run_to_frame},
    {"history", "frame-ring window: count, oldest, newest", cmd_history},
    {"dispatch_history", "always-on native dispatch ring, oldest to newest", cmd_dispatch_history},
    {"get_frame", "one historical frame record (CPU + PPU + banks + game data)", cmd_get_frame},
    {"frame_range", "a span of historical frames, max 200", cmd_frame_range},
    {"frame_timeseries", "compact per-frame timeseries over a span, max 200", cmd_frame_timeseries},
    {"sdl_event", "synthesize an SDL event (key/mouse/text) into the real event queue", cmd_sdl_event},
    {"key", "sdl_event shorthand: {scancode|key, down, repeat}", cmd_sdl_event},
    {"mouse", "sdl_event shorthand: {x,y} moves and {button,down} clicks", cmd_sdl_event},
    {"quit", "reply, flush, and exit the runner", cmd_quit},
    {nullptr, nullptr, nullptr},
};
static_assert(sizeof kCommands / sizeof kCommands[0] == kTableRows, "51 commands and the closing row");

// The match is exact and case-sensitive. Null tells the caller that the word is not built in;
// cmd_help's note names game_handle_debug_cmd() as the next stop for those.
const command_t *find_command(const char *word) {
    for (const command_t *row = kCommands; row->name; ++row) {
        // A row with a null handler would be listed by help but never found here.
        if (row->handler && std::strcmp(row->name, word) == 0)
            return row;
    }
    return nullptr;
}

void cmd_help(int id, const char *) {
    // Taken from the heap without exceptions, so that a failed allocation becomes an error reply.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kDebugReplySize]);
    if (!buffer)
        return reply_error(id, "alloc failed");
    char *out = buffer.get();
    size_t len =
        static_cast<size_t>(std::snprintf(out, kDebugReplySize, "{\"id\":%d,\"ok\":true,\"commands\":[", id));
    bool first = true;
    for (const command_t *row = kCommands; row->name; ++row) {
        // snprintf returns the length it wanted, not what it wrote, so len can pass the buffer
        // size after a cut row. Without this stop kDebugReplySize - len would wrap to a huge
        // size_t and the next row would be written past the end.
        if (len >= kDebugReplySize)
            break;
        // The comma goes before each row but the first, which leaves none after the last.
        len += static_cast<size_t>(std::snprintf(out + len, kDebugReplySize - len,
                                                 "%s{\"name\":\"%s\",\"summary\":\"%s\"}", first ? "" : ",",
                                                 row->name, row->summary));
        first = false;
    }
    // Catches a cut in the last row as well, since the loop's own test runs only before a row is
    // added.
    if (len >= kDebugReplySize)
        return reply_error(id, "reply too long");
    std::snprintf(out + len, kDebugReplySize - len,
                  "],\"docs\":\"korvane/docs/DEBUG_SERVER.md\",\"note\":\"unknown commands fall through to "
                  "game_handle_debug_cmd()\"}");
    dbg_enqueue_line(out);
}

// Returns true only for a word in the list, whatever the command table says; frame is allowed,
// pause is not.
bool preboot_allows(const char *word) {
    for (const char *const *name = kPrebootWhitelist; *name; ++name) {
        if (std::strcmp(*name, word) == 0)
            return true;
    }
    return false;
}

} // namespace debug
