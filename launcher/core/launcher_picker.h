// File picker requests: every place that asks the user for a file or a folder builds one PickerRequest
// and hands it to run_picker_request, which completes it at once through the desktop's dialog or passes
// it to the built-in browser, which completes it on a later frame. Also the folder-to-URL helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

enum PickerKind : int32_t { OpenFile = 0, SaveFile = 1, Folder = 2 };

struct PickerRequest {
    PickerKind kind = OpenFile;
    std::string title;
    std::vector<std::string> patterns;
    std::string filter_label;
    std::string initial_path;
    uint8_t embedded = 0;
    // The chosen path, or null when nothing was chosen.
    std::function<void(const char *)> on_done;
};

// The desktop dialog's answer (valid until the next dialog runs) and whether a dialog ever failed.
extern char native_picker_result[512];
extern bool native_picker_failed;

void picker_request_destroy(PickerRequest &request);
void request_file_picker(LauncherModel *model, const char *title, std::vector<std::string> &&patterns,
                         const char *filter_label, std::function<void(const char *)> &&on_done);
void request_folder_picker(LauncherModel *model, const char *title,
                           std::function<void(const char *)> &&on_done);
void run_picker_request(LauncherModel *model, PickerRequest &request);
// True when ZEPHRA_UI_BUILTIN_FILE_PICKER asks for the built-in browser (set and not "0" or "false").
bool builtin_picker_forced(void);
std::string file_url_from_path(const std::string &path);
bool make_folder_url(const char *folder, std::string &url, std::string &error);
// The debug script's way to open a picker without a page: "rom" asks for the game file with the
// console's patterns and selects the chosen file as the content. False for an unknown name.
bool picker_script_open(LauncherModel *model, const char *name);
