/*
 * Turns text into timed joypad presses, merges the press sources into the bytes the game reads,
 * and writes live presses back out as text. Parsing fills scripted_inputs; apply_scripted_input
 * reduces that list to scripted_joypad for one moment, and compose_joypad must run afterwards for
 * the result to reach gb_joypad_state. The recorder takes live bytes step by step, keeps one open
 * span in g_rec and writes it once the bytes change or the file closes. Joypad bytes are active
 * low throughout, so 0xFF means nothing is pressed and a bitwise AND unites presses.
 */
#include "input_auto.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bindings.h"
#include "gb.h"
#include "host_text.h"
#include "save_files.h"

input_list_t scripted_inputs;
uint8_t live_joypad[2] = {0xFF, 0xFF};
uint8_t scripted_joypad[2] = {0xFF, 0xFF};
uint8_t injected_joypad[2] = {0xFF, 0xFF};
bool injected_active = false;

namespace {

// State of the live recording. While span_open is set, dirs and buttons hold the bytes that have
// stayed unchanged from cycle start up to last_seen, the latest step recorded.
struct recording_t {
    FILE *file = nullptr;
    bool span_open = false;
    uint64_t start = 0;
    uint64_t last_seen = 0;
    uint8_t dirs = 0xFF;
    uint8_t buttons = 0xFF;
    // Tells whether this file already holds a token, so that commas go only between tokens.
    bool wrote_span = false;
    bool handler_registered = false;
} g_rec;

FILE *g_record_file = nullptr;

// An unsigned decimal number with nothing but spaces after it.
bool parse_number(const std::string &text, uint64_t *out) {
    // strtoull itself would accept leading blanks and a sign, turning "-1" into a huge value, so
    // the first character has to be a digit.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    char *end = nullptr;
    *out = std::strtoull(text.c_str(), &end, 10);
    while (*end == ' ')
        ++end;
    return *end == '\0';
}

// Needs an open file. The pending span goes out first, because a press still held at this point
// exists only in g_rec.
void close_recording_file() {
    write_input_span();
    std::fputc('\n', g_rec.file);
    std::fclose(g_rec.file);
    g_rec.file = nullptr;
    g_rec.wrote_span = false;
}

} // namespace

void compose_joypad(void) {
    // Runs ahead of the early returns so that live_joypad follows the real keys even while the
    // overlay or an injection decides what the game sees.
    held_joypad(live_joypad);
    if (overlay_open) {
        gb_joypad_state[0] = gb_joypad_state[1] = 0xFF;
        return;
    }
    if (injected_active) {
        gb_joypad_state[0] = injected_joypad[0];
        gb_joypad_state[1] = injected_joypad[1];
        return;
    }
    gb_joypad_state[0] = static_cast<uint8_t>(live_joypad[0] & scripted_joypad[0]);
    gb_joypad_state[1] = static_cast<uint8_t>(live_joypad[1] & scripted_joypad[1]);
}

void compose_joypad_for(gb_context_t *ctx) {
    // Copied before composing, which overwrites gb_joypad_state in place; the interrupt rule needs
    // both states to find newly pressed lines.
    const uint8_t before[2] = {gb_joypad_state[0], gb_joypad_state[1]};
    compose_joypad();
    gb_joypad_interrupt(ctx, before, gb_joypad_state);
}

// Clears one bit per known letter, so "UA" gives dirs 0xFB and buttons 0xFE. Letters are upper
// case only; others, such as the "-" of a script line, are skipped, and null text leaves
// everything released.
void parse_button_letters(const char *text, uint8_t *dirs, uint8_t *buttons) {
    uint8_t d = 0xFF, b = 0xFF;
    for (const char *p = text ? text : ""; *p; ++p) {
        switch (*p) {
        case 'R':
            d &= static_cast<uint8_t>(~0x01);
            break;
        case 'L':
            d &= static_cast<uint8_t>(~0x02);
            break;
        case 'U':
            d &= static_cast<uint8_t>(~0x04);
            break;
        case 'D':
            d &= static_cast<uint8_t>(~0x08);
            break;
        case 'A':
            b &= static_cast<uint8_t>(~0x01);
            break;
        case 'B':
            b &= static_cast<uint8_t>(~0x02);
            break;
        case 'T':
            b &= static_cast<uint8_t>(~0x04);
            break;
        case 'S':
            b &= static_cast<uint8_t>(~0x08);
            break;
        default:
            break;
        }
    }
    *dirs = d;
    *buttons = b;
}

// Replaces the whole list with comma-separated anchor:buttons:duration tokens. "c1200:RA:500"
// becomes kind 1, start 1200, duration 500, with both bytes 0xFE. A bad token is reported and
// skipped without stopping the rest.
void parse_input_tokens(const char *text) {
    scripted_joypad[0] = scripted_joypad[1] = 0xFF;
    scripted_inputs.count = 0;
    compose_joypad();
    if (!text)
        return;
    const std::string all(text);
    size_t pos = 0;
    for (;;) {
        const size_t comma = all.find(',', pos);
        const std::string raw = all.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        // Checked before each token is parsed, so entries is never written past its end; tokens
        // beyond the limit are dropped without a message.
        if (scripted_inputs.count >= kInputListMax)
            break;
        const std::string token = host_trim(raw);
        const size_t c1 = token.find(':');
        const size_t c2 = c1 == std::string::npos ? std::string::npos : token.find(':', c1 + 1);
        bool valid = c2 != std::string::npos;
        std::string anchor_field, buttons_field, duration_field;
        if (valid) {
            anchor_field = host_trim(token.substr(0, c1));
            buttons_field = host_trim(token.substr(c1 + 1, c2 - c1 - 1));
            duration_field = host_trim(token.substr(c2 + 1));
            // The buttons field may be empty, which gives an entry that presses nothing.
            valid = !anchor_field.empty() && !duration_field.empty();
        }
        uint32_t kind = 0;
        uint64_t start = 0, duration = 0;
        if (valid) {
            // Without a prefix letter the anchor counts frames, the same as with F.
            const char first = anchor_field[0];
            if (first == 'C' || first == 'c' || first == 'F' || first == 'f') {
                kind = (first == 'C' || first == 'c') ? 1 : 0;
                anchor_field = host_trim(anchor_field.substr(1));
            }
            valid = parse_number(anchor_field, &start) && parse_number(duration_field, &duration) &&
                    duration != 0;
        }
        if (valid) {
            input_entry_t &e = scripted_inputs.entries[scripted_inputs.count++];
            e.kind = kind;
            e.start = start;
            e.duration = duration;
            const std::string letters = buttons_field.substr(0, 15);
            parse_button_letters(letters.c_str(), &e.dirs, &e.buttons);
            gb_print_out("[AUTO] Added input: %s %llu, Btns '%s', Dur %llu\n", kind ? "Cycle" : "Frame",
                         static_cast<unsigned long long>(start), letters.c_str(),
                         static_cast<unsigned long long>(duration));
        } else {
            gb_print_err("[AUTO] Ignoring invalid input token '%s'\n", raw.c_str());
        }
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
}

void load_input_script(const char *path) {
    FILE *f = path ? std::fopen(path, "r") : nullptr;
    if (!f) {
        gb_print_err("[SCRIPT] Cannot open %s\n", path ? path : "");
        return;
    }
    // Cleared only once the file is open, so a path that cannot be opened leaves the earlier list
    // in force.
    scripted_inputs.count = 0;
    char line[256];
    while (scripted_inputs.count <= 98 && std::fgets(line, sizeof line, f)) {
        if (line[0] == '#' || line[0] == '\r' || line[0] == '\n')
            continue;
        unsigned frame = 0;
        char buttons[64];
        if (std::sscanf(line, "%u %63s", &frame, buttons) != 2)
            continue;
        if (scripted_inputs.count > 0) {
            input_entry_t &prev = scripted_inputs.entries[scripted_inputs.count - 1];
            // Each line holds its buttons until the next line's frame: "10 A" then "25 -" gives A
            // a duration of 15, frames 10 to 24. The subtraction is unsigned, so lines must come
            // in ascending frame order.
            prev.duration = static_cast<uint64_t>(frame) - prev.start;
        }
        input_entry_t &e = scripted_inputs.entries[scripted_inputs.count++];
        e.kind = 0;
        e.start = frame;
        // Stands in until a following line sets the real length; the last line keeps it and so
        // stays held practically to the end of the run.
        e.duration = 4294967295ull;
        parse_button_letters(buttons, &e.dirs, &e.buttons);
    }
    std::fclose(f);
    gb_print_out("[SCRIPT] Loaded %d input events from %s\n", static_cast<int>(scripted_inputs.count), path);
}

void apply_scripted_input(uint32_t frame_number, uint64_t cycles) {
    uint8_t d = 0xFF, b = 0xFF;
    for (unsigned i = 0; i < scripted_inputs.count; ++i) {
        const input_entry_t &e = scripted_inputs.entries[i];
        const uint64_t now = e.kind == 1 ? cycles : frame_number;
        // The end is exclusive: start 10 and duration 5 cover 10 to 14. Comparing the difference
        // avoids start + duration, which could overflow for large values, and the first test keeps
        // the subtraction from wrapping.
        if (now >= e.start && now - e.start < e.duration) {
            d &= e.dirs;
            b &= e.buttons;
        }
    }
    scripted_joypad[0] = d;
    scripted_joypad[1] = b;
}

void start_input_recording(const char *path) {
    if (!g_rec.handler_registered) {
        // Registered once per process, however often recording restarts, so a normal exit still
        // writes the last span.
        std::atexit(finish_input_recording);
        g_rec.handler_registered = true;
    }
    // Has to precede the resets below, which would discard the old file's open span. A null or
    // empty path therefore just ends the current recording.
    if (g_rec.file)
        close_recording_file();
    g_rec.span_open = false;
    g_rec.start = g_rec.last_seen = 0;
    g_rec.dirs = g_rec.buttons = 0xFF;
    if (!path || !*path)
        return;
    const std::string normal = normalize_path(path);
    g_rec.file = std::fopen(normal.c_str(), "w");
    if (g_rec.file)
        gb_print_err("[AUTO] Recording live input to %s (cycle anchored)\n", normal.c_str());
    else
        gb_print_err("[AUTO] Failed to open input record file '%s'\n", normal.c_str());
}

// Writes the open span if it has length and a pressed line, then resets the span state in every
// case. Idle stretches need no token because each one carries its absolute start: right and A held
// from cycle 1000 to 1500 gives "c1000:RA:500".
void write_input_span(void) {
    const bool pressed = (g_rec.dirs & 0x0F) != 0x0F || (g_rec.buttons & 0x0F) != 0x0F;
    if (g_rec.file && g_rec.span_open && g_rec.start < g_rec.last_seen && pressed) {
        std::string letters;
        if (!(g_rec.dirs & 0x04))
            letters += 'U';
        if (!(g_rec.dirs & 0x08))
            letters += 'D';
        if (!(g_rec.dirs & 0x02))
            letters += 'L';
        if (!(g_rec.dirs & 0x01))
            letters += 'R';
        if (!(g_rec.buttons & 0x01))
            letters += 'A';
        if (!(g_rec.buttons & 0x02))
            letters += 'B';
        if (!(g_rec.buttons & 0x08))
            letters += 'S';
        if (!(g_rec.buttons & 0x04))
            letters += 'T';
        std::fprintf(g_rec.file, "%sc%llu:%s:%llu", g_rec.wrote_span ? "," : "",
                     static_cast<unsigned long long>(g_rec.start), letters.c_str(),
                     static_cast<unsigned long long>(g_rec.last_seen - g_rec.start));
        // Flushed per span so that finished spans reach the file even if the process later ends
        // without closing it.
        std::fflush(g_rec.file);
        g_rec.wrote_span = true;
    }
    g_rec.span_open = false;
    g_rec.dirs = g_rec.buttons = 0xFF;
    g_rec.start = g_rec.last_seen = 0;
}

void finish_input_recording(void) {
    if (g_rec.file)
        close_recording_file();
}

void record_input_step(uint64_t cycles, const uint8_t live[2]) {
    if (!g_rec.file)
        return;
    if (!g_rec.span_open || live[0] != g_rec.dirs || live[1] != g_rec.buttons) {
        if (g_rec.span_open) {
            // Stretches the old span to the cycle where the change was seen, so neighbouring spans
            // touch. With A seen at 100 and 200 and released at 300, the token is "c100:A:200".
            g_rec.last_seen = cycles;
            write_input_span();
        }
        // write_input_span has just cleared these fields, so all of them are set again for the new
        // bytes.
        g_rec.span_open = true;
        g_rec.start = cycles;
        g_rec.dirs = live[0];
        g_rec.buttons = live[1];
    }
    g_rec.last_seen = cycles;
}

bool input_recording_open(void) {
    return g_rec.file != nullptr;
}

// Closes any file from an earlier call before opening, so a null path ends with no file open and
// the failure message.
void open_record_file(const char *path) {
    if (g_record_file) {
        std::fclose(g_record_file);
        g_record_file = nullptr;
    }
    g_record_file = path ? std::fopen(path, "w") : nullptr;
    if (!g_record_file) {
        gb_print_err("[RECORD] Failed to open %s for writing\n", path ? path : "");
        return;
    }
    std::fputs("# korvane input recording\n# format: frame buttons\n"
               "# buttons: U,D,L,R,A,B,S(tart),T(selecT) or - for none\n",
               g_record_file);
    std::fflush(g_record_file);
    gb_print_out("[RECORD] Recording inputs to %s\n", path);
}
