// The state folder (preferences, saves, boot-ROM choice files) and the asset folder (files shipped beside
// the program), found once per process, with the joins that place a file name under them.
#pragma once

#include <cstddef>
#include <cstdint>

const char *get_state_dir(void);
const char *get_asset_dir(void);
char *state_path(const char *name, char *out, size_t size);
char *asset_path(const char *name, char *out, size_t size);
// Reads a whole regular file into a new buffer that the caller frees (one byte for an empty file), or null.
uint8_t *read_whole_file(const char *path, size_t *out_len);
void resolve_app_paths(void);
// Creates the state folder (with its parents) when it does not exist, so that saves cannot fail only at
// the end of a session; one line on the standard error stream either way. False when it is still missing.
bool ensure_state_dir(void);
