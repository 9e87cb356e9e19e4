// The arguments and texts that every command family shares: the error reply, the one integer parser,
// the argument readers and the JSON string escape.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug_internal.h"
#include "debug_json.h"
#include "gb.h"

namespace debug {

// Turns the fields of a command line into checked values and answers the client when one is wrong.
// The readers (int_arg, text_arg, hex_text_arg, hex_arg) only report absent, bad or ok and send
// nothing; int_or, count_arg and required_addr sit on top, send the error themselves and return
// false, so their callers just return. reply_error puts its message into the JSON unescaped, so a
// message must hold no quote or backslash.
void reply_error(int id, const char *message) {
    dbg_reply("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, message);
}

const char *bool_text(bool value) {
    return value ? "true" : "false";
}

// Accepts an optional minus and decimal digits only: "", "-", "+5" and " 5" fail, and *value is
// written only on success.
bool parse_int(const char *text, long long *value) {
    const char *p = text;
    if (*p == '-')
        ++p;
    if (!*p)
        return false;
    long long v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
        // Checked at each digit so that a long number cannot overflow v. The bound is one above
        // INT_MAX to let -2147483648 through; the range check below then refuses +2147483648.
        if (v > 2147483648LL)
            return false;
    }
    v = text[0] == '-' ? -v : v;
    if (v < INT_MIN || v > INT_MAX)
        return false;
    *value = v;
    return true;
}

arg_t int_arg(const char *line, const char *key, long long *value) {
    const json_kind_t kind = json_value_kind(line, key);
    if (kind == json_kind_t::none)
        return arg_t::absent;
    char text[kArgTextSize];
    if ((kind != json_kind_t::number && kind != json_kind_t::string) ||
        !json_get_value(line, key, text, sizeof text) || !parse_int(text, value))
        return arg_t::bad;
    return arg_t::ok;
}

arg_t text_arg(const char *line, const char *key, char *out, size_t size) {
    const json_kind_t kind = json_value_kind(line, key);
    if (kind == json_kind_t::none)
        return arg_t::absent;
    if (kind != json_kind_t::string || !json_get_value(line, key, out, size))
        return arg_t::bad;
    return arg_t::ok;
}

// The digits of a JSON number are read as hexadecimal too, so addr 100 and "100" both mean 0x100.
// Any prefix stays in out.
arg_t hex_text_arg(const char *line, const char *key, char *out, size_t size, bool prefix) {
    const json_kind_t kind = json_value_kind(line, key);
    if (kind == json_kind_t::none)
        return arg_t::absent;
    if ((kind != json_kind_t::number && kind != json_kind_t::string) || !json_get_value(line, key, out, size))
        return arg_t::bad;
    const char *digits = prefix && out[0] == '0' && (out[1] == 'x' || out[1] == 'X') ? out + 2 : out;
    if (!*digits)
        return arg_t::bad;
    for (const char *p = digits; *p; ++p) {
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            return arg_t::bad;
    }
    return arg_t::ok;
}

arg_t hex_arg(const char *line, const char *key, uint16_t *value) {
    char text[kArgTextSize];
    const arg_t got = hex_text_arg(line, key, text, sizeof text);
    // strtoul skips a 0x itself, and the cast keeps the low 16 bits: 1C000 gives 0xC000.
    if (got == arg_t::ok)
        *value = static_cast<uint16_t>(std::strtoul(text, nullptr, 16));
    return got;
}

namespace {

void reply_bad(int id, const char *key, const char *kind) {
    char message[128];
    // The precisions bound the text to 40 + 9 + 47 = 96 characters, which fits with its
    // terminator.
    std::snprintf(message, sizeof message, "%.40s must be %.47s", key, kind);
    reply_error(id, message);
}

} // namespace

void reply_bad_int(int id, const char *key) {
    reply_bad(id, key, "an integer");
}

void reply_bad_text(int id, const char *key, size_t most) {
    char kind[48];
    std::snprintf(kind, sizeof kind, "a string of at most %zu bytes", most);
    reply_bad(id, key, kind);
}

void reply_bad_hex(int id, const char *key) {
    reply_bad(id, key, "hexadecimal");
}

bool int_or(int id, const char *line, const char *key, long long fallback, long long *value) {
    switch (int_arg(line, key, value)) {
    case arg_t::absent:
        *value = fallback;
        return true;
    case arg_t::ok:
        return true;
    case arg_t::bad:
        break;
    }
    reply_bad_int(id, key);
    return false;
}

// Out-of-range counts are clamped, not refused: 0 and -3 become 1, and anything above most becomes
// most, the fallback included.
bool count_arg(int id, const char *line, const char *key, int fallback, int most, int *count) {
    long long value = 0;
    if (!int_or(id, line, key, fallback, &value))
        return false;
    *count = static_cast<int>(std::clamp<long long>(value, 1, most));
    return true;
}

bool required_addr(int id, const char *line, uint16_t *addr) {
    switch (hex_arg(line, "addr", addr)) {
    case arg_t::ok:
        return true;
    case arg_t::absent:
        reply_error(id, "missing addr");
        return false;
    case arg_t::bad:
        break;
    }
    reply_bad_hex(id, "addr");
    return false;
}

uint8_t bus_byte(uint16_t addr) {
    gb_context_t *ctx = context();
    return ctx ? static_cast<uint8_t>(gb_read8(ctx, addr)) : 0;
}

} // namespace debug

void json_escape(const char *text, char *out) {
    size_t len = 0;
    const size_t limit = kJsonEscapeSize - 1;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        char piece[8];
        int n;
        if (*p == '"' || *p == '\\')
            n = std::snprintf(piece, sizeof piece, "\\%c", *p);
        else if (*p < 0x20)
            n = std::snprintf(piece, sizeof piece, "\\u%04x", *p);
        else
            n = std::snprintf(piece, sizeof piece, "%c", *p);
        if (len + static_cast<size_t>(n) > limit)
            break;
        std::memcpy(out + len, piece, static_cast<size_t>(n));
        len += static_cast<size_t>(n);
    }
    out[len] = '\0';
}
