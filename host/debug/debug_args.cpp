// The arguments and texts that every command family shares: the error reply, the one integer parser,
// the argument readers and the JSON string escape.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug_internal.h"
#include "debug_json.h"
#include "gb.h"

namespace debug {

void reply_error(int id, const char *message) {
    dbg_reply("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, message);
}

const char *bool_text(bool value) {
    return value ? "true" : "false";
}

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
        if (v > 2147483648LL)
            return false;
    }
    v = text[0] == '-' ? -v : v;
    if (v < INT_MIN || v > INT_MAX)
        return false;
    *value = v;
    return true;
}

bool int_arg(const char *line, const char *key, long long *value) {
    char text[kArgTextSize];
    return json_get_value(line, key, text, sizeof text) && parse_int(text, value);
}

int count_arg(const char *line, const char *key, int fallback, int most) {
    long long value = fallback;
    if (!int_arg(line, key, &value))
        value = fallback;
    return static_cast<int>(std::clamp<long long>(value, 1, most));
}

bool addr_arg(const char *line, uint16_t *addr) {
    char text[kArgTextSize];
    if (!json_get_value(line, "addr", text, sizeof text))
        return false;
    *addr = static_cast<uint16_t>(std::strtoul(text, nullptr, 16));
    return true;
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
