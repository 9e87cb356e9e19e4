// The desktop's own file dialogs: kdialog or zenity, found on PATH, run as a child process with a cleaned
// environment; the chosen path is the first line of its standard output. Results: 1 a path stands in
// out, 0 cancelled (out empty), -1 no dialog could run or it failed (out empty).
#pragma once

#include <cstddef>
#include <string>

bool native_picker_available(void);
int native_open_file(const char *title, const char *const *patterns, int pattern_count,
                     const char *filter_label, char *out, size_t out_size);
int native_save_file(const char *title, const char *const *patterns, int pattern_count,
                     const char *filter_label, char *out, size_t out_size);
int native_pick_folder(const char *title, char *out, size_t out_size);
int native_open_file_ok(const char *title, const char *const *patterns, int pattern_count,
                        const char *filter_label, char *out, size_t out_size);
int native_save_file_ok(const char *title, const char *const *patterns, int pattern_count,
                        const char *filter_label, char *out, size_t out_size);
int native_pick_folder_ok(const char *title, char *out, size_t out_size);
int native_pick_game_file(char *out, size_t out_size);
// Runs the self-test when ZEPHRA_UI_PICKER_SELFTEST asks for it; true when it ran.
bool picker_selftest(void);

// The pieces, open for the launcher's tests.
// The absolute path of an executable name found on PATH, or empty.
std::string find_in_path(const char *name);
bool desktop_prefers_kdialog(void);
void join_patterns(char out[256], const char *const *patterns, int count);
// Runs argv (argv[0] an absolute path) and reads its answer.
int run_picker_process(const char *const *argv, char *out, size_t out_size);
// The open dialog's check of the chosen file against the patterns (only the last dot counts).
bool picker_extension_allowed(const char *path, const char *const *patterns, int count);
// Shows the wrong-type warning; the launcher's tests replace it to see it without a window.
using PickerWarningFn = void (*)(const char *title, const char *text);
void set_picker_warning_handler(PickerWarningFn fn);
