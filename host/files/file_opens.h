// Opening the files that a setting, a search or the user named (cartridge images, boot ROMs, patches,
// configuration). Only a regular file is a candidate: it is opened without blocking, since a FIFO would
// wait for a writer for good and a device may never end, and its kind is checked before a byte is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// No cartridge image the game accepts is larger than this; a larger file is refused before it is read.
constexpr uint64_t kMaxImageBytes = 8ull << 20;

// The file opened for reading in the given stdio mode ("r" or "rb"), or null when it cannot be opened or
// is not a regular file. *size receives its size when given. The reason of a refusal, worded to follow
// "it" ("is a folder", "is not a regular file", "cannot be opened (...)"), goes to why when given; errno is
// left as ENOENT for a missing file, EISDIR or EINVAL for another kind, EFBIG for a file over a reader's
// limit.
FILE *open_regular_file(const char *path, const char *mode, uint64_t *size = nullptr, char *why = nullptr,
                        size_t why_size = 0);

// Whether the path names a regular file that can be opened for reading.
bool file_opens(const char *path);

// Reads a whole regular file of at most max bytes into a buffer the caller frees with free() (one byte
// for an empty file); null with the reason in why otherwise.
uint8_t *read_regular_file(const char *path, uint64_t max, size_t *out_len, char *why, size_t why_size);

// Reads a cartridge image: a regular file of at most kMaxImageBytes, checked before it is read.
uint8_t *read_image_file(const char *path, size_t *out_len, char *why, size_t why_size);
