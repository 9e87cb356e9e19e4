// The debug requests' JSON reader. It never builds a tree: every lookup parses the whole line again,
// checks that it is one valid object, and copies out the value of one top-level key as text. Nothing is
// allocated; the key table and parser state live on the stack.
#pragma once

#include <cstddef>

// One parse in progress: the position in the line and the nesting depth (1 for the top-level object).
struct json_state_t {
    const char *pos;
    int depth;
};

// Reads one string whose opening quote has been consumed; with out, writes the decoded bytes and a NUL.
bool json_parse_string(json_state_t *state, char *out, size_t size);
// Reads one value of any kind after optional whitespace; with out, copies a string's content or a
// literal's or number's text (containers cannot be copied and fail).
bool json_skip_value(json_state_t *state, char *out, size_t size);
// With a key: true when the line is one valid object holding the key, whose scalar value is copied into
// out. With a null key: true when the line is one valid object.
bool json_find_value(const char *line, const char *key, char *out, size_t size);
bool json_get_value(const char *line, const char *key, char *out, size_t size);
bool json_validate(const char *line);

// The kind of a top-level key's value, so that a handler can tell a missing argument from one of the
// wrong kind; none when the line is not one valid object or does not hold the key.
enum class json_kind_t { none, string, number, literal, container };
json_kind_t json_value_kind(const char *line, const char *key);
