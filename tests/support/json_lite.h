// A small JSON reader for test data: parses a whole document into a tree of values. Numbers keep their
// integer value when they have no fraction or exponent. Errors return false with the byte offset.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

// Recursive-descent parsing turns JSON text into a tree of tagged values that callers walk by key.
// One cursor into the text is shared by the whole parse: each step expects it on its token's first
// character and, on success, leaves it just past the token. A dispatcher picks the routine from
// that first character, and objects and arrays call back into it for their children, one level
// deeper. The first step that fails records the cursor as the error offset, and false then travels
// up through the callers, leaving the tree partly filled.
struct json_member;

struct json_value {
    enum class kind : uint8_t { null, boolean, number, string, array, object };
    // Tells which of the fields below holds the value; the others keep their defaults.
    kind type = kind::null;
    bool b = false;
    int64_t i = 0; // integer value (truncated for numbers with a fraction)
    // Set for integers as well, where it may be rounded: beyond 2^53 a double cannot hold every
    // integer, so i is the exact one.
    double d = 0;
    std::string s;
    std::vector<json_value> items;    // array elements
    std::vector<json_member> members; // object members, in document order

    // Member by key, or null when absent (or when this is no object).
    const json_value *find(std::string_view key) const;
    // The fallback covers an absent key and a value of another kind, such as the string "5". A
    // number with a fraction still counts: 2.9 gives 2.
    int64_t int_or(std::string_view key, int64_t fallback) const {
        const json_value *v = find(key);
        return v && v->type == kind::number ? v->i : fallback;
    }
};

// A member of an object: its own type rather than a pair, since a pair needs json_value complete where
// json_value itself declares the member list.
struct json_member {
    std::string key;
    json_value value;
};

// Defined down here because the loop needs json_member complete. The scan is linear and the first
// match wins, so with duplicate keys the earliest in the document is returned. The pointer refers
// into members and is invalidated when that vector reallocates.
inline const json_value *json_value::find(std::string_view key) const {
    for (const auto &m : members)
        if (m.key == key)
            return &m.value;
    return nullptr;
}

class json_reader {
  public:
    // Keeps only a view, so the caller's text must outlive the reader.
    explicit json_reader(std::string_view text) : text_(text) {}

    // Parses the whole text into out; trailing non-space text is an error.
    bool parse(json_value &out) {
        // Rewinds the cursor so the reader can parse again. The out value is not cleared, and
        // arrays, objects and strings append to it, so pass a fresh one.
        pos_ = 0;
        if (!value(out, 0))
            return false;
        skip_space();
        return pos_ == text_.size() || fail();
    }
    // Meaningful only after parse has returned false, since a success does not reset it.
    size_t error_offset() const { return error_at_; }

  private:
    // Bounds the recursion, and so the stack used by deeply nested input. The outermost value has
    // depth 0, so a value inside 257 nested arrays is refused.
    static constexpr int kMaxDepth = 256;
    std::string_view text_;
    size_t pos_ = 0;
    size_t error_at_ = 0;

    // Returns false so that callers can record the position and give up in one statement.
    bool fail() {
        error_at_ = pos_;
        return false;
    }
    void skip_space() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
            ++pos_;
    }
    bool literal(std::string_view word) {
        // substr clamps at the end of the text, so a cut-off "tru" compares unequal instead of
        // reading past it. The cursor has not moved yet, so the error offset is the start of the
        // word.
        if (text_.substr(pos_, word.size()) != word)
            return fail();
        pos_ += word.size();
        return true;
    }

    bool value(json_value &out, int depth) {
        if (depth > kMaxDepth)
            return fail();
        skip_space();
        if (pos_ >= text_.size())
            return fail();
        switch (text_[pos_]) {
        case '{':
            return object(out, depth);
        case '[':
            return array(out, depth);
        case '"':
            out.type = json_value::kind::string;
            return string(out.s);
        case 't':
            out.type = json_value::kind::boolean;
            out.b = true;
            return literal("true");
        case 'f':
            out.type = json_value::kind::boolean;
            out.b = false;
            return literal("false");
        case 'n':
            out.type = json_value::kind::null;
            return literal("null");
        default:
            // Any other character lands here, and number refuses it when no digit is found. This
            // is also how "[1,]" fails: after the comma, ']' is tried as a number.
            return number(out);
        }
    }

    bool object(json_value &out, int depth) {
        out.type = json_value::kind::object;
        ++pos_;
        skip_space();
        // The empty object is handled before the loop, because the loop demands a key each time
        // round; that also rejects a comma before '}'.
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_space();
            if (pos_ >= text_.size() || text_[pos_] != '"')
                return fail();
            std::string key;
            if (!string(key))
                return fail();
            skip_space();
            if (pos_ >= text_.size() || text_[pos_] != ':')
                return fail();
            ++pos_;
            // The member is stored first and its value parsed in place, which avoids moving a
            // finished subtree. The reference stays valid because nested calls grow only the
            // child's own vectors.
            out.members.push_back({std::move(key), json_value{}});
            if (!value(out.members.back().value, depth + 1))
                return false;
            skip_space();
            if (pos_ >= text_.size())
                return fail();
            if (text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (text_[pos_] != '}')
                return fail();
            ++pos_;
            return true;
        }
    }

    bool array(json_value &out, int depth) {
        out.type = json_value::kind::array;
        ++pos_;
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            // As with members, the element is added before it is parsed, so a failure leaves a
            // partial last element.
            out.items.emplace_back();
            if (!value(out.items.back(), depth + 1))
                return false;
            skip_space();
            if (pos_ >= text_.size())
                return fail();
            if (text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (text_[pos_] != ']')
                return fail();
            ++pos_;
            return true;
        }
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Writes one to four bytes by the size of cp: a lead byte marking the length, then six bits
    // per following byte. For example, 0xE9 becomes C3 A9.
    void append_utf8(std::string &s, uint32_t cp) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool hex4(uint32_t &cp) {
        if (pos_ + 4 > text_.size())
            return fail();
        cp = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = hex_digit(text_[pos_++]);
            if (h < 0)
                return fail();
            cp = cp << 4 | static_cast<uint32_t>(h);
        }
        return true;
    }

    bool string(std::string &out) {
        ++pos_; // opening quote
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"')
                return true;
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return fail();
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size())
                return fail();
            const char esc = text_[pos_++];
            switch (esc) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                uint32_t cp;
                if (!hex4(cp))
                    return false;
                // A high surrogate carries only the upper ten bits of a character beyond 0xFFFF,
                // so a second escape with the low half must follow directly.
                if (cp >= 0xD800 && cp < 0xDC00) {
                    uint32_t low;
                    if (text_.substr(pos_, 2) != "\\u")
                        return fail();
                    pos_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low >= 0xE000)
                        return fail();
                    // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which append_utf8
                    // writes as four bytes.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default:
                return fail();
            }
        }
        // The text ended before the closing quote.
        return fail();
    }

    // Checks the shape by hand before converting, since from_chars alone would take forms such as
    // "1." or "inf" that JSON does not allow.
    bool number(json_value &out) {
        const size_t start = pos_;
        bool integral = true;
        if (pos_ < text_.size() && text_[pos_] == '-')
            ++pos_;
        const size_t digits = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
            ++pos_;
        if (pos_ == digits)
            return fail();
        if (pos_ < text_.size() && text_[pos_] == '.') {
            integral = false;
            ++pos_;
            const size_t frac = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                ++pos_;
            if (pos_ == frac)
                return fail();
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            integral = false;
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
                ++pos_;
            const size_t exp = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                ++pos_;
            if (pos_ == exp)
                return fail();
        }
        out.type = json_value::kind::number;
        const char *first = text_.data() + start;
        const char *last = text_.data() + pos_;
        // On overflow from_chars leaves out.i untouched and reports an error, and the number is
        // then read as a double.
        if (integral && std::from_chars(first, last, out.i).ec == std::errc()) {
            out.d = static_cast<double>(out.i);
            return true;
        }
        // A fraction, an exponent or an integer beyond 64 bits.
        if (std::from_chars(first, last, out.d).ec != std::errc())
            return fail();
        // Converting a double outside the int64_t range is undefined, so the limits sit a little
        // inside it (the maximum is about 9.223e18). For 1e19, i becomes 0 while d keeps the
        // value.
        out.i = out.d >= -9.2e18 && out.d <= 9.2e18 ? static_cast<int64_t>(out.d) : 0;
        return true;
    }
};
