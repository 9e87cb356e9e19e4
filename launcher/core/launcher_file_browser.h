// The built-in file browser: one process-wide state record and one pending request, drawn with the UI
// library inside the launcher's window (in its own modal, or inside the setup wizard when embedded).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher_picker.h"

struct LauncherModel;
struct LauncherTheme;

struct BuiltinBrowserState {
    uint8_t open = 0;
    uint8_t embedded = 0;
    uint8_t focus_name = 0;
    PickerKind kind = OpenFile;
    char title[96] = "Select file";
    char folder[1024] = {};
    char name[1024] = {};
    char error[256] = {};
    // The folder shown when a folder's error was set: moving to another folder that lists clears it.
    std::string error_folder;
    uint8_t overwrite_armed = 0;
    std::vector<std::string> patterns;
    std::string filter_label;
    std::function<void(const char *)> on_done;
};

struct BrowserEntry {
    std::filesystem::path path;
    uint8_t is_dir = 0;
};

extern BuiltinBrowserState builtin_browser;

void open_builtin_picker(LauncherModel *model, PickerRequest &request);
// close_popup non-zero closes the enclosing modal first (the top-level frame's window).
void draw_builtin_file_browser(const LauncherTheme &theme, int close_popup);
// The flags the frame and the setup wizard test: a request is pending, and it is drawn embedded.
int builtin_browser_active(void);
int builtin_browser_embedded(void);
void finish_builtin_picker(const char *path);
bool browser_entry_matches(const std::filesystem::path &path);
bool browser_entry_less(const BrowserEntry &a, const BrowserEntry &b);
// The entries of builtin_browser.folder that the browser lists, filtered and sorted; a folder that
// cannot be listed sets the error text when none is shown yet.
std::vector<BrowserEntry> builtin_browser_listing(void);
// The confirm button's action for the current state (what a press does); true when it finished.
bool builtin_browser_confirm(void);
