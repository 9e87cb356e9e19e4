// Setting one key of one section of a text configuration file while every other line stays as it was.
#pragma once

#include <string>
#include <vector>

// The file's lines: split at "\n", a CR ending a line dropped, NUL bytes dropped, the empty piece after a
// final "\n" not a line.
std::vector<std::string> split_file_lines(const std::string &text);
// Every line followed by "\n".
std::string join_file_lines(const std::vector<std::string> &lines);

// Sets "key = value" in [section] (names compared without regard to case; "#" marks a comment) and
// rewrites the file. A later line of the same key in that section is removed, so no reader that takes
// the last line can see a stale value. A null value writes the key with an empty value. The file is
// replaced through a temporary copy; a write that fails is reported on the error stream.
void ini_set_value(const char *path, const char *section, const char *key, const char *value);
