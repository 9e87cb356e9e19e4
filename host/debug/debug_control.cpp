// Commands that steer the run and read what it did: pause, step and run to a frame, the joypad override,
// watchpoints, the frame history and the dispatch ring, and quit; with the per-frame work that feeds
// them (the history record and the countdowns, the watchpoint check) and the pause loop.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "debug_internal.h"
#include "debug_json.h"
#include "events.h"
#include "game_seam.h"
#include "gb.h"

// Commands here mostly leave orders in dbg_control, and dbg_record_frame carries them out. Once
// per frame it stores a record in the ring, raises dbg_frame_count, then counts down the press,
// step and run-to orders and sets paused when a step or run ends. dbg_pause_loop then holds its
// caller, still polling, until continue, step, run_to_frame or a quit lets it go. The history
// commands read the ring through history_record, watchpoints are set by cmd_watch and compared in
// dbg_check_watchpoints, and the event commands build SDL events and pass them to
// inject_sdl_event.
dbg_control_t dbg_control = {};
uint64_t dbg_frame_count = 0;
const char *dbg_last_func = "(none)";

namespace debug {

namespace {

dbg_frame_record_t g_history[kDebugHistoryFrames];
uint64_t g_history_count = 0;
dbg_watchpoint_t g_watch[kDebugWatchpoints];

// A letter's position is its bit: R is 0x01, A is 0x10, S is 0x80. reply_input and
// dbg_parse_buttons both index this string, so reordering it changes the mask's meaning.
constexpr char kButtonLetters[] = "RLUDABTS"; // bit order of the override mask
constexpr size_t kSpanFrames = 200;
constexpr size_t kRangeBufferSize = 51456;
constexpr size_t kSeriesBufferSize = 64256;

// The ring keeps the last kDebugHistoryFrames records, so frame f lives in slot f %
// kDebugHistoryFrames until frame f + kDebugHistoryFrames overwrites it.
uint64_t history_oldest() {
    return g_history_count > kDebugHistoryFrames ? g_history_count - kDebugHistoryFrames : 0;
}

// The record of a frame when it is still in the window and its slot holds it.
const dbg_frame_record_t *history_record(long long frame) {
    if (frame < 0 || static_cast<uint64_t>(frame) < history_oldest() ||
        static_cast<uint64_t>(frame) >= g_history_count)
        return nullptr;
    const dbg_frame_record_t &r = g_history[static_cast<uint64_t>(frame) % kDebugHistoryFrames];
    // The slot's own number is compared as well, in case it was cleared or holds another frame.
    return r.frame == static_cast<uint32_t>(frame) ? &r : nullptr;
}

// Set by a quit that arrives while the launcher runs; the launcher's thread ends the run.
std::atomic<bool> g_preboot_quit{false};

} // namespace

// Drops the watchpoints too. dbg_frame_count is left alone, and the next dbg_record_frame copies
// it back into g_history_count, so the history starts from zero only when that counter is reset as
// well.
void reset_history() {
    // Records go to the slots in order from the first, and the ring starts out zeroed: only the slots
    // written since the last reset need clearing (the untouched rest takes no memory either).
    const uint64_t written = std::min<uint64_t>(g_history_count, kDebugHistoryFrames);
    std::memset(g_history, 0, static_cast<size_t>(written) * sizeof g_history[0]);
    g_history_count = 0;
    std::memset(g_watch, 0, sizeof g_watch);
}

void cmd_pause(int id, const char *) {
    dbg_control.paused = true;
    dbg_reply("{\"id\":%d,\"ok\":true,\"paused\":true,\"frame\":%llu}", id,
              static_cast<unsigned long long>(dbg_frame_count));
}

void cmd_continue(int id, const char *) {
    dbg_control.paused = false;
    dbg_control.step_frames = 0;
    dbg_control.run_to = 0;
    dbg_reply("{\"id\":%d,\"ok\":true,\"paused\":false}", id);
}

void cmd_step(int id, const char *line) {
    int count;
    if (!count_arg(id, line, "count", 1, INT_MAX, &count))
        return;
    // Counts recorded frames: with count 3 the third dbg_record_frame from now brings it to 0 and
    // pauses. A pending run_to stays armed and may pause sooner.
    dbg_control.step_frames = static_cast<uint32_t>(count);
    dbg_control.paused = false;
    dbg_reply("{\"id\":%d,\"ok\":true,\"stepping\":%d}", id, count);
}

void cmd_run_to_frame(int id, const char *line) {
    long long target = 0;
    if (!int_or(id, line, "frame", 0, &target))
        return;
    // Only a target ahead of the current count is taken; a missing frame reads as 0 and is
    // normally refused here, which fits run_to, where 0 means no target. At count 100, target 100
    // is refused and 101 pauses after one more frame.
    if (static_cast<int32_t>(static_cast<uint32_t>(dbg_frame_count)) >= target)
        return reply_error(id, "target frame already passed");
    dbg_control.run_to = static_cast<uint32_t>(target);
    dbg_control.paused = false;
    dbg_reply("{\"id\":%d,\"ok\":true,\"running_to\":%d}", id, static_cast<int>(target));
}

// In the game the quit request ends the frame loop, whose shutdown stops the threads and saves battery
// RAM before the process ends with status 0.
void cmd_quit(int id, const char *) {
    dbg_reply("{\"id\":%d,\"ok\":true}", id);
    if (dbg_preboot_active()) {
        // The pre-boot thread must not end the process under the launcher's window: the launcher sees
        // the close request and quits on its own thread.
        g_preboot_quit.store(true);
        // The flag is set before the event is pushed, so a launcher woken by SDL_QUIT already
        // finds it set.
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        return;
    }
    dbg_shutdown();
    request_quit();
}

namespace {

// Input override replies: the held letters in R L U D A B T S order, "-" for none.
void reply_input(int id, const char *cmd) {
    const int mask = dbg_injected_buttons();
    // Eight letters and the terminator. "-" stands both for an override that holds nothing (mask
    // 0) and for no override at all (mask -1); the mask field tells them apart. Mask 0x11 gives
    // "RA".
    char letters[9] = "-";
    if (mask > 0) {
        size_t n = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (mask & (1 << bit))
                letters[n++] = kButtonLetters[bit];
        letters[n] = '\0';
    }
    dbg_reply(
        "{\"id\":%d,\"ok\":true,\"cmd\":\"%s\",\"buttons\":\"%s\",\"mask\":%d,\"frames\":%d,\"frame\":%llu}",
        id, cmd, letters, mask, static_cast<int>(dbg_control.press_frames),
        static_cast<unsigned long long>(dbg_frame_count));
}

// The "buttons" argument as a mask; replies with the error and returns -1 when it is missing or bad.
int buttons_arg(int id, const char *line) {
    const json_kind_t kind = json_value_kind(line, "buttons");
    if (kind == json_kind_t::none) {
        reply_error(id, "missing buttons");
        return -1;
    }
    // Letters or hexadecimal digits, as a string or a number's digits; a literal or container is bad.
    char text[kArgTextSize];
    const bool readable = (kind == json_kind_t::string || kind == json_kind_t::number) &&
                          json_get_value(line, "buttons", text, sizeof text);
    // text is filled only when readable holds, so it is parsed only then. An empty string or "-"
    // parses to 0, a valid mask that holds no buttons.
    const int mask = readable ? dbg_parse_buttons(text) : -1;
    if (mask < 0)
        reply_error(id, "bad buttons");
    return mask;
}

// A negative mask ends the override; 0 keeps it on with nothing held. frames 0 means no time
// limit, and since each caller passes it, a later input command also cancels a running press.
void set_override(int mask, uint32_t frames) {
    dbg_control.input_override = mask >= 0;
    dbg_control.override_mask = static_cast<uint8_t>(mask < 0 ? 0 : mask);
    dbg_control.press_frames = frames;
}

} // namespace

void cmd_set_input(int id, const char *line) {
    const int mask = buttons_arg(id, line);
    if (mask < 0)
        return;
    set_override(mask, 0);
    reply_input(id, "set_input");
}

void cmd_hold(int id, const char *line) {
    const int mask = buttons_arg(id, line);
    if (mask < 0)
        return;
    const int held = dbg_injected_buttons();
    // The -1 for no override has every bit set, so OR-ing into it would give -1 again and end the
    // override instead of holding the buttons. Buttons from a running press are kept and lose
    // their time limit.
    set_override(held < 0 ? mask : (held | mask), 0);
    reply_input(id, "hold");
}

void cmd_release(int id, const char *line) {
    const int mask = buttons_arg(id, line);
    if (mask < 0)
        return;
    const int held = dbg_injected_buttons();
    const int left = held < 0 ? -1 : (held & ~mask);
    // When no button is left the override ends instead of staying on with mask 0. Holding 0x30,
    // releasing 0x10 leaves 0x20; releasing 0x30 hands the joypad back.
    set_override(left <= 0 ? -1 : left, 0);
    reply_input(id, "release");
}

void cmd_press(int id, const char *line) {
    const int mask = buttons_arg(id, line);
    int frames;
    if (mask < 0 || !count_arg(id, line, "frames", 1, INT_MAX, &frames))
        return;
    // The new mask replaces what was held before, and when the frames run out dbg_record_frame
    // drops the whole override; an earlier hold does not come back.
    set_override(mask, static_cast<uint32_t>(frames));
    reply_input(id, "press");
}

void cmd_clear_input(int id, const char *) {
    set_override(-1, 0);
    reply_input(id, "clear_input");
}

void cmd_set_keyinput(int id, const char *line) {
    long long value = 0;
    if (int_arg(line, "value", &value) != arg_t::ok || value < 0 || value > 1023)
        return reply_error(id, "missing/invalid value");
    // The argument is active-low, so it is inverted; bits 8 and 9 are accepted but dropped.
    const unsigned x = ~static_cast<unsigned>(value) & 0xFF;
    // Swaps the nibbles, since the argument has A B Select Start low and the directions high while
    // the override mask has them the other way round. 1022 has only bit 0 clear: x is 0x01 and the
    // mask 0x10, the letter A. 1023 gives mask 0, an override that holds nothing.
    set_override(static_cast<int>((x >> 4) | ((x << 4) & 0xFF)), 0);
    dbg_reply("{\"id\":%d,\"ok\":true}", id);
}

void cmd_watch(int id, const char *line) {
    uint16_t addr = 0;
    if (!required_addr(id, line, &addr))
        return;
    for (int slot = 0; slot < kDebugWatchpoints; ++slot) {
        if (g_watch[slot].active)
            continue;
        // The byte's current value is the baseline, so the first check reports a change and not
        // the value itself. The same address may take several slots.
        g_watch[slot] = {addr, static_cast<uint8_t>(bus_byte(addr)), true};
        return dbg_reply("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%04X\"}", id, slot, addr);
    }
    reply_error(id, "all watchpoint slots full (max 8)");
}

void cmd_unwatch(int id, const char *line) {
    uint16_t addr = 0;
    if (!required_addr(id, line, &addr))
        return;
    for (dbg_watchpoint_t &w : g_watch) {
        if (w.active && w.addr == addr) {
            w.active = false;
            return dbg_reply("{\"id\":%d,\"ok\":true}", id);
        }
    }
    reply_error(id, "watchpoint not found");
}

// count is the number of frames recorded, which may exceed the window; with nothing recorded
// oldest and newest are both 0, so count has to be looked at first.
void cmd_history(int id, const char *) {
    dbg_reply("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
              static_cast<unsigned long long>(g_history_count),
              static_cast<unsigned long long>(history_oldest()),
              static_cast<unsigned long long>(g_history_count ? g_history_count - 1 : 0));
}

void cmd_get_frame(int id, const char *line) {
    long long frame = -1;
    if (int_arg(line, "frame", &frame) != arg_t::ok || frame < 0)
        return reply_error(id, "missing frame");
    if (static_cast<uint64_t>(frame) < history_oldest() || static_cast<uint64_t>(frame) >= g_history_count)
        return reply_error(id, "frame not in buffer");
    const dbg_frame_record_t *r = history_record(frame);
    if (!r)
        return reply_error(id, "frame record mismatch");
    char data[33];
    hex_encode(data, r->game_data, 16);
    char label[kJsonEscapeSize];
    char func[sizeof r->last_func + 1] = {};
    std::memcpy(func, r->last_func, sizeof r->last_func);
    json_escape(func, label);
    dbg_reply(
        "{\"id\":%d,\"ok\":true,\"frame\":%u,\"cpu\":{\"A\":\"0x%02X\",\"F\":\"0x%02X\",\"B\":\"0x%02X\","
        "\"C\":\"0x%02X\",\"D\":\"0x%02X\",\"E\":\"0x%02X\",\"H\":\"0x%02X\",\"L\":\"0x%02X\","
        "\"SP\":\"0x%04X\",\"PC\":\"0x%04X\",\"IME\":%d},\"ppu\":{\"LCDC\":\"0x%02X\",\"STAT\":\"0x%02X\","
        "\"SCY\":%d,\"SCX\":%d,\"LY\":%d,\"WY\":%d,\"WX\":%d},\"rom_bank\":%d,\"ram_bank\":%d,"
        "\"joypad\":\"0x%02X\",\"cycles\":%u,\"game_data\":\"%s\",\"last_func\":\"%s\"}",
        id, r->frame, r->a, r->f, r->b, r->c, r->d, r->e, r->h, r->l, r->sp, r->pc, r->ime, r->lcdc, r->stat,
        r->scy, r->scx, r->ly, r->wy, r->wx, r->rom_bank, r->ram_bank, r->joypad, r->cycles, data, label);
}

namespace {

// The "start"/"end" span of the range commands; replies with the error and returns false when bad.
bool span_args(int id, const char *line, long long *start, long long *end) {
    if (int_arg(line, "start", start) != arg_t::ok || int_arg(line, "end", end) != arg_t::ok || *start < 0 ||
        *end < 0) {
        reply_error(id, "missing start/end");
        return false;
    }
    // Both ends count: 100 to 299 is 200 frames and passes, 100 to 300 does not. An end before the
    // start also passes and gives an empty list.
    if (*end - *start > static_cast<long long>(kSpanFrames) - 1) {
        reply_error(id, "max 200 frames per request");
        return false;
    }
    return true;
}

// item writes one frame into the room it is given and returns the snprintf length; it gets null
// for a frame that is not in the ring and still has to write something, as a comma is already
// placed.
template <typename Item> void reply_span(int id, const char *line, size_t size, const char *head, Item item) {
    long long start = 0, end = 0;
    if (!span_args(id, line, &start, &end))
        return;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer)
        return reply_error(id, "alloc failed");
    char *out = buffer.get();
    size_t len = static_cast<size_t>(std::snprintf(out, size, "{\"id\":%d,\"ok\":true,\"%s\":[", id, head));
    // The item's length may exceed its room, so len can run past size; the loop then stops before
    // size - len wraps round, and the check after it turns the cut text into an error.
    for (long long frame = start; frame <= end && len < size; ++frame) {
        if (frame != start && len + 1 < size)
            out[len++] = ',';
        len += static_cast<size_t>(item(out + len, size - len, frame, history_record(frame)));
    }
    if (len + 3 > size)
        return reply_error(id, "reply too long");
    std::snprintf(out + len, size - len, "]}");
    dbg_enqueue_line(out);
}

} // namespace

void cmd_frame_range(int id, const char *line) {
    reply_span(id, line, kRangeBufferSize, "frames",
               [](char *out, size_t room, long long frame, const dbg_frame_record_t *r) {
                   if (!r)
                       return std::snprintf(out, room, "{\"frame\":%d,\"available\":false}",
                                            static_cast<int>(frame));
                   char data[33];
                   hex_encode(data, r->game_data, 16);
                   return std::snprintf(out, room,
                                        "{\"frame\":%u,\"bank\":%d,\"joy\":\"0x%02X\",\"game_data\":\"%s\"}",
                                        r->frame, r->rom_bank, r->joypad, data);
               });
}

void cmd_frame_timeseries(int id, const char *line) {
    reply_span(id, line, kSeriesBufferSize, "ts",
               [](char *out, size_t room, long long, const dbg_frame_record_t *r) {
                   // null holds the place of a missing frame: item i of the list is frame start +
                   // i.
                   if (!r)
                       return std::snprintf(out, room, "null");
                   char data[33];
                   hex_encode(data, r->game_data, 16);
                   return std::snprintf(
                       out, room,
                       "{\"f\":%u,\"a\":%d,\"sp\":%d,\"pc\":%d,\"lcdc\":%d,\"ly\":%d,\"scx\":%d,"
                       "\"scy\":%d,\"bk\":%d,\"joy\":%d,\"cyc\":%u,\"gd\":\"%s\"}",
                       r->frame, r->a, r->sp, r->pc, r->lcdc, r->ly, r->scx, r->scy, r->rom_bank, r->joypad,
                       r->cycles, data);
               });
}

void cmd_dispatch_history(int id, const char *) {
    const gb_context_t *ctx = context();
    if (!ctx)
        return reply_error(id, "no context");
    char records[8192];
    size_t len = 0;
    records[0] = '\0';
    const uint64_t total = ctx->dispatch_count;
    // The last 64 dispatches, oldest first; the ring has a power-of-two size, so i & 63 is i % 64.
    // At total 100, i runs from 36 to 99, reading slots 36 to 63 and then 0 to 35.
    for (uint64_t i = total > 64 ? total - 64 : 0; i < total; ++i) {
        const gb_dispatch_record_t &r = ctx->history[i & 63];
        const int n = std::snprintf(records + len, sizeof records - len,
                                    "%s{\"cycles\":%u,\"pc\":%u,\"sp\":%u,\"bank\":%u,\"boot_active\":%u,"
                                    "\"dma_active\":%u}",
                                    len ? "," : "", r.cycles, r.addr, r.sp, r.bank, r.boot, r.dma);
        if (n < 0 || len + static_cast<size_t>(n) >= sizeof records)
            break;
        len += static_cast<size_t>(n);
    }
    dbg_reply("{\"id\":%d,\"ok\":true,\"total\":%llu,\"records\":[%s]}", id,
              static_cast<unsigned long long>(total), records);
}

// ---- Synthetic SDL events -----------------------------------------------------------------------------

namespace {

constexpr Uint32 kDebugMouseMarker = 0x67420001; // tells inject_sdl_event not to move the real pointer
constexpr size_t kEventTypeSize = 32;
constexpr size_t kEventTextSize = 1024;
constexpr size_t kTextEventBytes = 31;

constexpr size_t kEventCommandSize = 64;

// A number argument of an event: its value when it is a whole decimal number, else the fallback (the
// event commands define what a missing or non-numeric value means, "down":false pressing a key).
int event_int(const char *line, const char *key, int fallback) {
    long long value = 0;
    return int_arg(line, key, &value) == arg_t::ok ? static_cast<int>(value) : fallback;
}

// A motion event to (x, y) with the held-button state; the real pointer moves only with "warp".
bool push_motion(const char *line, int x, int y) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = static_cast<Uint32>(event_int(line, "buttons_held", 0));
    if (event_int(line, "warp", 0) == 0)
        e.motion.which = kDebugMouseMarker;
    return inject_sdl_event(&e);
}

void sdl_key_event(int id, const char *line) {
    long long scancode = 0;
    // SDL's scancodes stay below 512 and 0 is the unknown key. A number out of range is treated
    // like a missing one, and the key name gets its turn; SDL gives 0 for a name it does not know.
    if (int_arg(line, "scancode", &scancode) != arg_t::ok || scancode < 1 || scancode > 511) {
        char name[64];
        scancode = json_get_value(line, "key", name, sizeof name) ? SDL_GetScancodeFromName(name) : 0;
        if (scancode < 1 || scancode > 511)
            return reply_error(id, "sdl_event: need scancode:N or a valid key name");
    }
    long long down = 1;
    // Only a readable 0 releases the key; anything else, missing or false included, presses it.
    const bool up = int_arg(line, "down", &down) == arg_t::ok && down == 0;
    const int repeat = !up && event_int(line, "repeat", 0) != 0 ? 1 : 0;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = up ? SDL_KEYUP : SDL_KEYDOWN;
    e.key.repeat = static_cast<Uint8>(repeat);
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    e.key.keysym.mod = static_cast<Uint16>(event_int(line, "mod", 0));
    const bool pushed = inject_sdl_event(&e);
    const char *name = SDL_GetScancodeName(e.key.keysym.scancode);
    char escaped[kJsonEscapeSize];
    json_escape(name ? name : "", escaped);
    dbg_reply(
        "{\"id\":%d,\"ok\":%s,\"type\":\"key\",\"scancode\":%d,\"key\":\"%s\",\"down\":%d,\"repeat\":%d,"
        "\"pushed\":%d,\"frame\":%llu}",
        id, bool_text(pushed), static_cast<int>(scancode), escaped, up ? 0 : 1, repeat, pushed ? 1 : 0,
        static_cast<unsigned long long>(dbg_frame_count));
}

void sdl_mouse_move(int id, const char *line) {
    const int x = event_int(line, "x", 0), y = event_int(line, "y", 0);
    const bool pushed = push_motion(line, x, y);
    dbg_reply("{\"id\":%d,\"ok\":%s,\"type\":\"mouse_move\",\"x\":%d,\"y\":%d,\"pushed\":%d,\"frame\":%llu}",
              id, bool_text(pushed), x, y, pushed ? 1 : 0, static_cast<unsigned long long>(dbg_frame_count));
}

void sdl_mouse_button(int id, const char *line) {
    char text[16] = "";
    json_get_value(line, "button", text, sizeof text);
    struct button_name_t {
        const char *word, *digit;
        int button;
    };
    static constexpr button_name_t kButtons[] = {
        {"left", "1", SDL_BUTTON_LEFT}, {"middle", "2", SDL_BUTTON_MIDDLE}, {"right", "3", SDL_BUTTON_RIGHT},
        {"x1", "4", SDL_BUTTON_X1},     {"x2", "5", SDL_BUTTON_X2},
    };
    // Empty text means the left button; other text starts at 0 and is refused unless it equals a
    // word or digit of the table.
    int button = text[0] ? 0 : SDL_BUTTON_LEFT;
    for (const button_name_t &b : kButtons) {
        if (std::strcmp(text, b.word) == 0 || std::strcmp(text, b.digit) == 0)
            button = b.button;
    }
    if (button == 0)
        return reply_error(id, "sdl_event: button must be left/middle/right/x1/x2");
    const bool down = event_int(line, "down", 1) != 0;
    const int clicks = std::max(1, event_int(line, "clicks", 1));
    long long x = -1, y = -1;
    const bool have_x = int_arg(line, "x", &x) == arg_t::ok, have_y = int_arg(line, "y", &y) == arg_t::ok;
    if (!have_x)
        x = -1;
    if (!have_y)
        y = -1;
    int pushed = 0;
    // The motion goes first so that the pointer position is known before the click, and only when
    // both coordinates are given and not negative. A lone x sends no motion, and the button event
    // then carries 0 for y.
    if (have_x && have_y && x >= 0 && y >= 0 && push_motion(line, static_cast<int>(x), static_cast<int>(y)))
        ++pushed;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = static_cast<Uint8>(button);
    // clicks is a Uint8 in the event: 300 becomes 255, where a bare cast would give 44.
    e.button.clicks = static_cast<Uint8>(std::min(clicks, 255));
    e.button.x = x < 0 ? 0 : static_cast<int>(x);
    e.button.y = y < 0 ? 0 : static_cast<int>(y);
    if (inject_sdl_event(&e))
        ++pushed;
    dbg_reply("{\"id\":%d,\"ok\":%s,\"type\":\"mouse_button\",\"button\":%d,\"down\":%d,\"x\":%d,\"y\":%d,"
              "\"pushed\":%d,\"frame\":%llu}",
              id, bool_text(pushed > 0), button, down ? 1 : 0, static_cast<int>(x), static_cast<int>(y),
              pushed, static_cast<unsigned long long>(dbg_frame_count));
}

void sdl_mouse_wheel(int id, const char *line) {
    const int x = event_int(line, "x", 0), y = event_int(line, "y", 0);
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = x;
    e.wheel.y = y;
    e.wheel.preciseX = static_cast<float>(x);
    e.wheel.preciseY = static_cast<float>(y);
    const bool pushed = inject_sdl_event(&e);
    dbg_reply("{\"id\":%d,\"ok\":%s,\"type\":\"mouse_wheel\",\"x\":%d,\"y\":%d,\"pushed\":%d,\"frame\":%llu}",
              id, bool_text(pushed), x, y, pushed ? 1 : 0, static_cast<unsigned long long>(dbg_frame_count));
}

// The text in SDL_TEXTINPUT events of at most 31 bytes, never cut inside a UTF-8 sequence (a piece made
// only of continuation bytes is cut at 31).
void sdl_text(int id, const char *line) {
    char text[kEventTextSize];
    if (!json_get_value(line, "text", text, sizeof text))
        return reply_error(id, "sdl_event: text requires a text argument");
    const size_t len = std::strlen(text);
    size_t at = 0;
    int events = 0;
    bool all = true;
    // Runs at least once, so an empty text still sends one empty event.
    do {
        size_t n = std::min(kTextEventBytes, len - at);
        if (at + n < len) {
            size_t cut = n;
            // text[at + cut] is the first byte left for the next event; while it is a continuation
            // byte the cut moves back to the start of that character. With 30 ASCII bytes and a
            // two-byte letter, byte 31 is a continuation, the cut moves to 30 and the letter goes
            // whole into the next event.
            while (cut > 0 && (static_cast<unsigned char>(text[at + cut]) & 0xC0) == 0x80)
                --cut;
            if (cut > 0)
                n = cut;
        }
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_TEXTINPUT;
        // No terminator is copied; the zeroed event supplies it, as n is at most 31.
        std::memcpy(e.text.text, text + at, n);
        // The call stands on the left of && so that later pieces are still sent after one has
        // failed.
        all = inject_sdl_event(&e) && all;
        ++events;
        at += n;
    } while (at < len);
    char escaped[kJsonEscapeSize];
    json_escape(text, escaped);
    dbg_reply(
        "{\"id\":%d,\"ok\":%s,\"type\":\"text\",\"text\":\"%s\",\"events\":%d,\"pushed\":%d,\"frame\":%llu}",
        id, bool_text(all), escaped, events, all ? 1 : 0, static_cast<unsigned long long>(dbg_frame_count));
}

} // namespace

// "sdl_event", "key" and "mouse": the command names the default event type, "type" overrides it.
void cmd_sdl_event(int id, const char *line) {
    char command[kEventCommandSize] = "";
    if (!json_get_value(line, "cmd", command, sizeof command))
        std::snprintf(command, sizeof command, "%s", line);
    char type[kEventTypeSize];
    std::snprintf(type, sizeof type, "%s", std::strncmp(command, "mouse", 5) == 0 ? "mouse" : "key");
    char given[kEventTypeSize];
    if (json_get_value(line, "type", given, sizeof given) && given[0])
        std::snprintf(type, sizeof type, "%s", given);
    // A bare mouse type becomes a click when a button is given and a move otherwise; the wheel has
    // to be asked for by its full type.
    if (std::strcmp(type, "mouse") == 0) {
        char button[16];
        std::snprintf(type, sizeof type, "%s",
                      json_get_value(line, "button", button, sizeof button) ? "mouse_button" : "mouse_move");
    }
    if (std::strcmp(type, "key") == 0)
        return sdl_key_event(id, line);
    if (std::strcmp(type, "mouse_move") == 0)
        return sdl_mouse_move(id, line);
    if (std::strcmp(type, "mouse_button") == 0)
        return sdl_mouse_button(id, line);
    if (std::strcmp(type, "mouse_wheel") == 0)
        return sdl_mouse_wheel(id, line);
    if (std::strcmp(type, "text") == 0)
        return sdl_text(id, line);
    reply_error(id, "sdl_event: type must be key/mouse_move/mouse_button/mouse_wheel/text");
}

} // namespace debug

// The record takes the count before it is raised: the first call fills slot 0 as frame 0 and
// leaves the count at 1. The events below carry the raised count.
void dbg_record_frame(void) {
    dbg_frame_record_t &r = debug::g_history[dbg_frame_count % kDebugHistoryFrames];
    // Clears what the slot held a whole ring ago, so without a context the registers read as 0
    // rather than as an older frame's.
    r = {};
    r.frame = static_cast<uint32_t>(dbg_frame_count);
    if (gb_context_t *ctx = debug::context()) {
        r.a = ctx->a;
        r.f = debug::sync_flags(ctx);
        r.b = ctx->b;
        r.c = ctx->c;
        r.d = ctx->d;
        r.e = ctx->e;
        r.h = ctx->h;
        r.l = ctx->l;
        r.sp = ctx->sp;
        r.pc = ctx->pc;
        r.ime = ctx->ime;
        r.lcdc = ctx->io[IO_LCDC];
        r.stat = ctx->io[IO_STAT];
        r.scy = ctx->io[IO_SCY];
        r.scx = ctx->io[IO_SCX];
        r.ly = ctx->io[IO_LY];
        r.wy = ctx->io[IO_WY];
        r.wx = ctx->io[IO_WX];
        r.rom_bank = ctx->rom_bank;
        r.ram_bank = ctx->ram_bank;
        r.joypad = ctx->io[IO_P1];
        r.cycles = ctx->cycles;
    }
    game_fill_frame_record(&r);
    // The label, cut to fit with its terminator (what "%s" formatting gives, without the formatter).
    const char *const func = dbg_last_func ? dbg_last_func : "(null)";
    const size_t label = strnlen(func, sizeof r.last_func - 1);
    std::memcpy(r.last_func, func, label);
    r.last_func[label] = '\0';
    dbg_frame_count += 1;
    debug::g_history_count = dbg_frame_count;
    // The next record's memory, asked for now so that writing it a frame later finds it in cache: the
    // ring is large and each record lands where nothing was written for a long time.
    const dbg_frame_record_t *next = &debug::g_history[dbg_frame_count % kDebugHistoryFrames];
    __builtin_prefetch(next, 1, 3);
    __builtin_prefetch(reinterpret_cast<const char *>(next) + sizeof *next - 1, 1, 3);

    if (dbg_control.press_frames > 0 && --dbg_control.press_frames == 0) {
        dbg_control.input_override = false;
        dbg_control.override_mask = 0;
    }
    char event[96];
    if (dbg_control.step_frames > 0 && --dbg_control.step_frames == 0) {
        dbg_control.paused = true;
        std::snprintf(event, sizeof event, "{\"event\":\"step_done\",\"frame\":%llu}",
                      static_cast<unsigned long long>(dbg_frame_count));
        dbg_enqueue_line(event);
    }
    // The comparison is >= so a count already beyond the target pauses too. A step may end in the
    // same frame; both events are then sent.
    if (dbg_control.run_to != 0 && dbg_frame_count >= dbg_control.run_to) {
        dbg_control.paused = true;
        dbg_control.run_to = 0;
        std::snprintf(event, sizeof event, "{\"event\":\"run_to_done\",\"frame\":%llu}",
                      static_cast<unsigned long long>(dbg_frame_count));
        dbg_enqueue_line(event);
    }
}

void dbg_check_watchpoints(void) {
    // Without a client no byte is read and last keeps its old value, so a change made meanwhile is
    // reported at the first check after a client connects.
    if (!dbg_client_connected())
        return;
    for (dbg_watchpoint_t &w : debug::g_watch) {
        if (!w.active)
            continue;
        // One sample per call: a byte that changes and changes back between two checks raises no
        // event.
        const auto now = debug::bus_byte(w.addr);
        if (now == w.last)
            continue;
        char event[128];
        std::snprintf(event, sizeof event,
                      "{\"event\":\"watchpoint\",\"addr\":\"0x%04X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\","
                      "\"frame\":%llu}",
                      w.addr, w.last, now, static_cast<unsigned long long>(dbg_frame_count));
        dbg_enqueue_line(event);
        w.last = now;
    }
}

void dbg_pause_loop(void) {
    // Ends when a command clears paused, or on a quit request even while still paused.
    while (dbg_control.paused && !quit_requested()) {
        dbg_poll();
        // Keeps the window responsive while the game waits, and serves injected events.
        if (SDL_WasInit(SDL_INIT_EVENTS))
            pump_sdl_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// -1 and 0 differ: -1 means no override, 0 an override that holds every button up.
int dbg_injected_buttons(void) {
    return dbg_control.input_override ? dbg_control.override_mask : -1;
}

// Letters are tried first, hexadecimal second, so text that can be both is letters: "B" is 0x20,
// not 0x0B. "A0" fails as letters at the 0 and is read afresh as 0xA0. Empty text and "-" give 0,
// and other text starting with a minus gives -1.
int dbg_parse_buttons(const char *text) {
    if (!text || !*text)
        return 0;
    if (text[0] == '-')
        return text[1] ? -1 : 0;
    int mask = 0;
    bool letters = true;
    for (const char *p = text; *p && letters; ++p) {
        const char *at = std::strchr(debug::kButtonLetters, *p);
        if (!at)
            letters = false;
        else
            mask |= 1 << (at - debug::kButtonLetters);
    }
    if (letters)
        return mask;
    const char *digits = text;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits += 2;
    if (!*digits)
        return -1;
    unsigned value = 0;
    for (const char *p = digits; *p; ++p) {
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            return -1;
        const unsigned digit =
            std::isdigit(static_cast<unsigned char>(*p))
                ? static_cast<unsigned>(*p - '0')
                : static_cast<unsigned>(std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10);
        // Keeps the last two digits: 1FF gives 0xFF, and a long text cannot overflow.
        value = ((value << 4) | digit) & 0xFF;
    }
    return static_cast<int>(value);
}

// Atomic, because cmd_quit sets the flag on the pre-boot thread while the launcher asks on its
// own.
bool dbg_preboot_quit_requested(void) {
    return debug::g_preboot_quit.load();
}

// No window check, unlike history_record: the slot may be empty or hold another frame, so the
// caller has to compare its frame field.
const dbg_frame_record_t *dbg_history_slot(uint64_t frame) {
    return &debug::g_history[frame % kDebugHistoryFrames];
}
