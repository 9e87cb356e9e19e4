/*
 * Checks one line of JSON and pulls a single top-level member out of it, without building a tree
 * or allocating memory. The public calls end in find_member, which walks the whole line even after
 * it has found its key, so a value is reported only from a line that is well formed to its last
 * byte. A json_state_t carries the read position and nesting depth through the walk;
 * json_skip_value and skip_container call each other for nested values. A null output buffer means
 * check and move on without copying.
 */
#include "debug_json.h"

#include <cstdint>
#include <cstring>

namespace {

// Bounds the recursion between skip_container and json_skip_value, so deep nesting cannot exhaust
// the stack. The outer object counts as level 1, which leaves 31 levels inside it.
constexpr int kMaxDepth = 32;
// Limits on the top-level object: a 65th member, or a key of more than 127 bytes, makes the whole
// line fail. Together they fix the key table in find_member at 8 KB of stack.
constexpr int kMaxKeys = 64;
constexpr size_t kKeySlot = 128;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void skip_space(json_state_t *state) {
    while (is_space(*state->pos))
        ++state->pos;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at p; -1 when any is missing or not hexadecimal.
long read_hex4(const char *p) {
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        // A NUL is not a digit, so a line that ends early stops the loop there and nothing beyond
        // the terminator is read. "00e9" gives 233.
        const int d = hex_digit(p[i]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

// Appends bytes to the output; the terminating NUL must always still fit.
struct string_out_t {
    char *out;
    size_t size;
    size_t len;

    bool put(uint8_t byte) {
        if (!out)
            return true;
        // Keeps one place free for the NUL: a buffer of 4 takes 3 bytes and refuses the fourth.
        if (len + 1 >= size)
            return false;
        out[len++] = static_cast<char>(byte);
        return true;
    }
};

// Writes a code point as one to four UTF-8 bytes: 0xE9 becomes 0xC3 0xA9. Surrogates must be
// combined or rejected by the caller. A failure may leave part of a character in the buffer, which
// the caller then abandons.
bool put_utf8(string_out_t &sink, uint32_t cp) {
    if (cp < 0x80)
        return sink.put(static_cast<uint8_t>(cp));
    if (cp < 0x800)
        return sink.put(static_cast<uint8_t>(0xC0 | (cp >> 6))) &&
               sink.put(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    if (cp < 0x10000)
        return sink.put(static_cast<uint8_t>(0xE0 | (cp >> 12))) &&
               sink.put(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F))) &&
               sink.put(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    return sink.put(static_cast<uint8_t>(0xF0 | (cp >> 18))) &&
           sink.put(static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F))) &&
           sink.put(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F))) &&
           sink.put(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
}

bool parse_number(json_state_t *state) {
    const char *p = state->pos;
    if (*p == '-')
        ++p;
    // A leading zero must stand alone. In 012 the number ends after the 0, and the 1 left over
    // then fails where the caller expects a comma or a closing bracket.
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        while (*p >= '0' && *p <= '9')
            ++p;
    } else {
        return false;
    }
    if (*p == '.') {
        ++p;
        if (!(*p >= '0' && *p <= '9'))
            return false;
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!(*p >= '0' && *p <= '9'))
            return false;
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    state->pos = p;
    return true;
}

// Copies the text from start to end into out; false when it does not fit (a null out accepts any length).
bool copy_span(const char *start, const char *end, char *out, size_t size) {
    if (!out)
        return true;
    const size_t len = static_cast<size_t>(end - start);
    if (len >= size)
        return false;
    std::memcpy(out, start, len);
    out[len] = '\0';
    return true;
}

// Starts on the opening bracket and, on success, leaves the position after the matching one with
// the depth restored. A failure restores nothing, because it ends the whole parse. Repeated keys
// are not looked for at this level.
bool skip_container(json_state_t *state) {
    const char opener = *state->pos;
    const char closer = opener == '[' ? ']' : '}';
    ++state->pos;
    if (++state->depth > kMaxDepth)
        return false;
    skip_space(state);
    if (*state->pos == closer) {
        ++state->pos;
        --state->depth;
        return true;
    }
    for (;;) {
        if (opener == '{') {
            if (*state->pos != '"')
                return false;
            ++state->pos;
            if (!json_parse_string(state, nullptr, 0))
                return false;
            skip_space(state);
            if (*state->pos != ':')
                return false;
            ++state->pos;
        }
        if (!json_skip_value(state, nullptr, 0))
            return false;
        skip_space(state);
        // After a comma another member must follow: an object then demands a quote and an array a
        // value, so a trailing comma as in [1,] fails.
        if (*state->pos == ',') {
            ++state->pos;
            skip_space(state);
            continue;
        }
        if (*state->pos != closer)
            return false;
        ++state->pos;
        --state->depth;
        return true;
    }
}

} // namespace

// Expects the position just after the opening quote and moves it past the closing one, but only on
// success. Escapes are decoded, so out receives the real text, not its spelling in the line.
bool json_parse_string(json_state_t *state, char *out, size_t size) {
    string_out_t sink{out, size, 0};
    if (out && size == 0)
        return false;
    const char *p = state->pos;
    for (;;) {
        // The unsigned cast keeps bytes of 0x80 and above, which are negative where char is
        // signed, from being taken for control bytes. They are copied through as they stand.
        const uint8_t c = static_cast<uint8_t>(*p);
        if (c == '"') {
            ++p;
            break;
        }
        if (c < 0x20)
            return false; // a control byte, or the end of the line
        if (c != '\\') {
            if (!sink.put(c))
                return false;
            ++p;
            continue;
        }
        // A backslash at the very end makes esc the NUL, which the switch rejects before the
        // advanced pointer is read.
        const char esc = p[1];
        p += 2;
        uint8_t simple = 0;
        switch (esc) {
        case '"':
            simple = '"';
            break;
        case '\\':
            simple = '\\';
            break;
        case '/':
            simple = '/';
            break;
        case 'b':
            simple = '\b';
            break;
        case 'f':
            simple = '\f';
            break;
        case 'n':
            simple = '\n';
            break;
        case 'r':
            simple = '\r';
            break;
        case 't':
            simple = '\t';
            break;
        case 'u':
            break;
        default:
            return false;
        }
        if (esc != 'u') {
            if (!sink.put(simple))
                return false;
            continue;
        }
        const long unit = read_hex4(p);
        if (unit <= 0)
            return false; // malformed, or the code point 0, which would cut the text
        p += 4;
        uint32_t cp = static_cast<uint32_t>(unit);
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return false;
        // A character above 0xFFFF comes as two escapes, and a high half without its low half is
        // refused. For D83D and DE00 the sum is 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (p[0] != '\\' || p[1] != 'u')
                return false;
            const long low = read_hex4(p + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            p += 6;
            cp = 0x10000 + (cp - 0xD800) * 0x400 + (static_cast<uint32_t>(low) - 0xDC00);
        }
        if (!put_utf8(sink, cp))
            return false;
    }
    if (out)
        out[sink.len] = '\0';
    state->pos = p;
    return true;
}

// A string is stored decoded, while a number or literal is stored exactly as written. A container
// can be skipped but not copied, so asking for its text fails.
bool json_skip_value(json_state_t *state, char *out, size_t size) {
    skip_space(state);
    const char c = *state->pos;
    if (c == '"') {
        ++state->pos;
        return json_parse_string(state, out, size);
    }
    if (c == '[' || c == '{') {
        if (out)
            return false;
        return skip_container(state);
    }
    const char *start = state->pos;
    if (std::strncmp(start, "true", 4) == 0 || std::strncmp(start, "null", 4) == 0) {
        state->pos += 4;
    } else if (std::strncmp(start, "false", 5) == 0) {
        state->pos += 5;
    } else if (!parse_number(state)) {
        return false;
    }
    return copy_span(start, state->pos, out, size);
}

namespace {

// Judges by the first character alone and takes anything unknown for a number. That is enough
// because find_member parses the value straight afterwards, and json_value_kind drops the answer
// if that fails.
json_kind_t kind_at(const char *p) {
    while (is_space(*p))
        ++p;
    switch (*p) {
    case '"':
        return json_kind_t::string;
    case '{':
    case '[':
        return json_kind_t::container;
    case 't':
    case 'f':
    case 'n':
        return json_kind_t::literal;
    default:
        return json_kind_t::number;
    }
}

// The single pass over the top-level object; kind, when given, receives the found value's kind.
bool find_member(const char *line, const char *key, char *out, size_t size, json_kind_t *kind) {
    char keys[kMaxKeys][kKeySlot];
    int key_count = 0;
    bool found = false;
    json_state_t state{line, 1};
    skip_space(&state);
    if (*state.pos != '{')
        return false;
    ++state.pos;
    skip_space(&state);
    if (*state.pos == '}') {
        ++state.pos;
    } else {
        for (;;) {
            if (*state.pos != '"')
                return false;
            ++state.pos;
            if (key_count == kMaxKeys)
                return false;
            char *slot = keys[key_count];
            if (!json_parse_string(&state, slot, kKeySlot))
                return false;
            for (int i = 0; i < key_count; ++i) {
                if (std::strcmp(keys[i], slot) == 0)
                    return false;
            }
            ++key_count;
            skip_space(&state);
            if (*state.pos != ':')
                return false;
            ++state.pos;
            if (key && std::strcmp(slot, key) == 0) {
                if (kind)
                    *kind = kind_at(state.pos);
                if (!json_skip_value(&state, out, size))
                    return false;
                found = true;
            } else if (!json_skip_value(&state, nullptr, 0)) {
                return false;
            }
            skip_space(&state);
            if (*state.pos == ',') {
                ++state.pos;
                skip_space(&state);
                continue;
            }
            if (*state.pos != '}')
                return false;
            ++state.pos;
            break;
        }
    }
    skip_space(&state);
    if (*state.pos != '\0')
        return false;
    // Without a key the call is a pure check, and reaching the end of the line is success.
    return key ? found : true;
}

} // namespace

bool json_find_value(const char *line, const char *key, char *out, size_t size) {
    return find_member(line, key, out, size, nullptr);
}

json_kind_t json_value_kind(const char *line, const char *key) {
    json_kind_t kind = json_kind_t::none;
    // kind may already be set when a later part of the line proves malformed, so the result of
    // find_member decides and none is returned in that case.
    if (!line || !key || !find_member(line, key, nullptr, 0, &kind))
        return json_kind_t::none;
    return kind;
}

bool json_get_value(const char *line, const char *key, char *out, size_t size) {
    if (!line || !key || !out || size == 0)
        return false;
    return json_find_value(line, key, out, size);
}

bool json_validate(const char *line) {
    if (!line)
        return false;
    return json_find_value(line, nullptr, nullptr, 0);
}
