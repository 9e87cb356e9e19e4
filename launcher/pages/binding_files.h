// What every binding format of the launcher shares: the display label of a keyboard binding value and
// of a gamepad input, the two registered file paths, reading a whole text file, writing one through a
// temporary copy, placing a file beside another, and keeping outside text on one line.
#pragma once

#include <cstddef>
#include <string>

// Keyboard binding values: 0 unbound, 1..511 an SDL scancode, 513..517 mouse buttons 1..5.
constexpr int kMouseBindingBase = 512;
constexpr int kLabelSize = 32;
extern const char *const kUnboundLabel; // "(unbound)"

// "(unbound)", "Mouse1".."Mouse5" or SDL's scancode name, cut to 31 bytes.
void key_label(int value, char out[kLabelSize]);
// Kind 1 a game-controller button, kind 2 an axis with its direction, anything else "(unbound)".
void pad_input_label(int kind, int index, int sign, char out[kLabelSize]);

// The whole file with a NUL after it (the caller frees it with free()), or null when it cannot be read.
char *read_text_file(const char *path, size_t *size_out);
bool read_text_file(const char *path, std::string *out);
// Writes the content to path + ".tmp" and renames it over the file, so a failed or short write leaves
// the old file whole. False when anything failed.
bool write_text_file(const char *path, const std::string &content);

// The name beside the path (the path's folder up to its last "/", then the name), cut to the buffer.
void binding_file_sibling_path(const char *path, const char *name, char *out, int out_size);

// Outside text (device names, GUIDs) about to be written into a line-based file: CR, LF and NUL become
// blanks so the text cannot start a line of its own.
std::string binding_one_line(const std::string &text);

// The paths registered at launcher start (either may be null); the getters fall back to "config.ini" and
// to the given default file name.
void binding_register_paths(const char *config_path, const char *binding_path);
const char *binding_config_path(void);
const char *binding_file_path(const char *default_name);
