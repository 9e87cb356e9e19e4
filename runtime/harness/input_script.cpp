// Input scripts: comma-separated "start:buttons:duration" tokens that schedule joypad presses by frame or
// by cycle, so both machines of a comparison run see exactly the same input.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gb.h"
#include "harness.h"

namespace {

// Text is copied, cut at commas and then at colons in place, and each token becomes an entry with
// a time window and two button masks. Applying a script merges the masks of the entries whose
// window covers the present moment, passes the old and new joypad bytes to the interrupt check,
// and then stores the new ones. Masks are active low: 0xFF means nothing is pressed and a cleared
// bit is a held button.
constexpr size_t kErrorSize = 256;
// Button letters past this many characters are ignored.
constexpr size_t kButtonChars = 31;

bool is_blank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// A decimal number with nothing but white space after it.
bool parse_u64(const char *text, uint64_t *out) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // No digits were consumed, so there is no number to return.
    if (end == text)
        return false;
    while (*end && is_blank(*end))
        end++;
    if (*end)
        return false;
    *out = v;
    return true;
}

// Clears one bit per known letter: "LU" turns dir 0xFF into 0xF9. Other characters, including
// lower-case letters, are skipped without an error.
void press_buttons(const char *text, uint8_t *dir, uint8_t *btn) {
    for (size_t i = 0; i < kButtonChars && text[i]; i++) {
        switch (text[i]) {
        case 'R':
            *dir &= static_cast<uint8_t>(~0x01);
            break;
        case 'L':
            *dir &= static_cast<uint8_t>(~0x02);
            break;
        case 'U':
            *dir &= static_cast<uint8_t>(~0x04);
            break;
        case 'D':
            *dir &= static_cast<uint8_t>(~0x08);
            break;
        case 'A':
            *btn &= static_cast<uint8_t>(~0x01);
            break;
        case 'B':
            *btn &= static_cast<uint8_t>(~0x02);
            break;
        case 'T':
            *btn &= static_cast<uint8_t>(~0x04);
            break;
        case 'S':
            *btn &= static_cast<uint8_t>(~0x08);
            break;
        default:
            break;
        }
    }
}

// Parses one trimmed token; on failure `token` has been cut at its first colon (or left whole).
bool parse_token(char *token, gb_input_script_entry_t *entry) {
    char *colon1 = std::strchr(token, ':');
    if (!colon1)
        return false;
    *colon1 = '\0';
    char *buttons = colon1 + 1;
    char *colon2 = std::strchr(buttons, ':');
    if (!colon2)
        return false;
    *colon2 = '\0';
    char *start = gb_trim_whitespace(token);
    char *duration = gb_trim_whitespace(colon2 + 1);
    if (!*start || !*duration)
        return false;
    uint32_t kind = 0;
    if (*start == 'C' || *start == 'c') {
        kind = 1;
        start++;
    } else if (*start == 'F' || *start == 'f') {
        start++;
    }
    // A second trim, because blanks may stand between the prefix and the number, as in "C 100".
    start = gb_trim_whitespace(start);
    if (!*start)
        return false;
    uint64_t first = 0, length = 0;
    if (!parse_u64(start, &first) || !parse_u64(duration, &length) || length == 0)
        return false;
    entry->kind = kind;
    entry->start = first;
    entry->duration = length;
    entry->dir_mask = 0xFF;
    entry->btn_mask = 0xFF;
    press_buttons(gb_trim_whitespace(buttons), &entry->dir_mask, &entry->btn_mask);
    return true;
}

} // namespace

// Works in place: it writes a terminator into the text and returns a pointer inside it, so the
// text must be writable and its owner must keep the original pointer for freeing.
char *gb_trim_whitespace(char *text) {
    if (!text)
        return nullptr;
    while (*text && is_blank(*text))
        text++;
    char *end = text + std::strlen(text);
    // Stops at the new start, so a text of blanks becomes an empty string.
    while (end > text && is_blank(end[-1]))
        end--;
    *end = '\0';
    return text;
}

// Entries are appended after those already counted in script, and those added before a bad token
// stay there on failure.
bool gb_parse_input_script(const char *text, gb_input_script_t *script, char *error) {
    if (error)
        error[0] = '\0';
    if (!script)
        return false;
    const char *source = text ? text : "";
    const size_t length = std::strlen(source);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (!copy) {
        if (error)
            std::snprintf(error, kErrorSize, "failed to allocate input script copy");
        return false;
    }
    std::memcpy(copy.get(), source, length + 1);

    char *cursor = copy.get();
    while (cursor) {
        char *comma = std::strchr(cursor, ',');
        if (comma)
            *comma = '\0';
        char *token = gb_trim_whitespace(cursor);
        cursor = comma ? comma + 1 : nullptr;
        // Empty tokens are allowed, so doubled or trailing commas do no harm.
        if (!*token)
            continue;
        if (script->count >= GB_INPUT_SCRIPT_MAX) {
            if (error)
                std::snprintf(error, kErrorSize, "input script exceeds %u entries", GB_INPUT_SCRIPT_MAX);
            return false;
        }
        gb_input_script_entry_t entry{};
        if (!parse_token(token, &entry)) {
            if (error)
                std::snprintf(error, kErrorSize, "invalid input script token: %s", token);
            return false;
        }
        script->entries[script->count++] = entry;
    }
    return true;
}

void gb_input_script_apply(const gb_input_script_t *script, gb_context_t *ctx, uint8_t joy[2]) {
    uint8_t dir = 0xFF, btn = 0xFF;
    if (script) {
        for (uint64_t i = 0; i < script->count && i < GB_INPUT_SCRIPT_MAX; i++) {
            const gb_input_script_entry_t &e = script->entries[i];
            // Cycle entries follow this machine's own counter, while frame entries follow the
            // frame number stored in the script.
            const uint64_t moment = e.kind == 1 ? (ctx ? ctx->cycles : 0) : script->frame;
            // Subtracting after the order test avoids overflow in start + duration. Start 10 with
            // duration 3 covers 10, 11 and 12.
            if (e.start <= moment && moment - e.start < e.duration) {
                dir &= e.dir_mask;
                btn &= e.btn_mask;
            }
        }
    }
    const uint8_t after[2] = {dir, btn};
    // Needs the old bytes, so it must run before joy is overwritten.
    gb_joypad_interrupt(ctx, joy, after);
    joy[0] = dir;
    joy[1] = btn;
    if (ctx)
        ctx->last_joypad = static_cast<uint8_t>(dir & btn);
}
