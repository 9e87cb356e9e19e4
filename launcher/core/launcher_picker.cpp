/*
 * Turns a request for a file or folder into one path handed to a callback, and turns a folder into
 * a file URL. The request functions fill a local PickerRequest, pass it to run_picker_request and
 * then clear it. The desktop dialog is tried first and answers before the call returns; when it is
 * forced off, unavailable or fails, the same request goes to the built-in browser. A null path
 * tells the callback that nothing was chosen.
 */
#include "launcher_picker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher_dialogs.h"
#include "launcher_file_browser.h"
#include "launcher_model.h"
#include "launcher_profiles.h"

namespace fs = std::filesystem;

char native_picker_result[512] = {};
bool native_picker_failed = false;

// The built-in browser is forced unless the variable is unset, empty, "0", "false" or "FALSE".
bool builtin_picker_forced(void) {
    const char *v = std::getenv("ZEPHRA_UI_BUILTIN_FILE_PICKER");
    return v && v[0] && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0 &&
           std::strcmp(v, "FALSE") != 0;
}

// Dropping on_done also releases what the callback captured. Callers do this straight after
// run_picker_request, so a browser that finishes on a later frame must by then hold its own copy
// of the request.
void picker_request_destroy(PickerRequest &r) {
    r.on_done = nullptr;
    r.title.clear();
    r.patterns.clear();
    r.filter_label.clear();
    r.initial_path.clear();
}

void request_file_picker(LauncherModel *model, const char *title, std::vector<std::string> &&patterns,
                         const char *filter_label, std::function<void(const char *)> &&on_done) {
    PickerRequest r;
    r.kind = OpenFile;
    r.title = title ? title : "";
    r.patterns = std::move(patterns);
    r.filter_label = filter_label ? filter_label : "";
    r.on_done = std::move(on_done);
    run_picker_request(model, r);
    picker_request_destroy(r);
}

void request_folder_picker(LauncherModel *model, const char *title,
                           std::function<void(const char *)> &&on_done) {
    PickerRequest r;
    r.kind = Folder;
    r.title = title ? title : "";
    r.on_done = std::move(on_done);
    run_picker_request(model, r);
    picker_request_destroy(r);
}

void run_picker_request(LauncherModel *model, PickerRequest &r) {
    if (!builtin_picker_forced() && native_picker_available()) {
        std::vector<const char *> patterns;
        // These pointers borrow the strings in r.patterns, which must stay unchanged until the
        // dialog returns.
        for (const std::string &p : r.patterns)
            patterns.push_back(p.c_str());
        const char *const *list = patterns.empty() ? nullptr : patterns.data();
        const int count = static_cast<int>(patterns.size());
        const char *title = r.title.empty() ? nullptr : r.title.c_str();
        const char *label = r.filter_label.empty() ? nullptr : r.filter_label.c_str();
        // A kind outside the three cases keeps -1 and so ends in the built-in browser, like a
        // failed dialog.
        int result = -1;
        switch (r.kind) {
        case SaveFile:
            result = native_save_file(title, list, count, label, native_picker_result,
                                      sizeof native_picker_result);
            break;
        case Folder:
            result = native_pick_folder(title, native_picker_result, sizeof native_picker_result);
            break;
        case OpenFile:
            result = native_open_file(title, list, count, label, native_picker_result,
                                      sizeof native_picker_result);
            break;
        }
        // 1 is a choice and 0 a cancel; both are final. Other values mean the dialog itself
        // failed, so the callback has not run and the browser may still call it.
        if (result == 1 || result == 0) {
            if (r.on_done)
                r.on_done(result == 1 ? native_picker_result : nullptr);
            return;
        }
        native_picker_failed = true;
    }
    open_builtin_picker(model, r);
}

std::string file_url_from_path(const std::string &path) {
    const std::string text = fs::path(path).lexically_normal().string();
    std::string url = !text.empty() && text[0] == '/' ? "file://" : "file:///";
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that bytes above 127 give valid digit indexes: the UTF-8 pair C3 A9 becomes
        // %C3%A9.
        const auto c = static_cast<unsigned char>(text[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        const bool drive = c == ':' && i == 1 && text.size() > 2 && text[2] == '/';
        if (plain || drive) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

bool make_folder_url(const char *folder, std::string &url, std::string &error) {
    url.clear();
    error.clear();
    if (!folder || !folder[0]) {
        error = "No folder selected.";
        return false;
    }
    // The error_code overloads do not cover exceptions from path conversion or allocation, hence
    // the catch below.
    try {
        std::error_code ec;
        const fs::path abs = fs::absolute(fs::path(folder), ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        const fs::file_status st = fs::status(abs, ec);
        if (!ec && fs::is_directory(st)) {
            url = file_url_from_path(abs.string());
            return true;
        }
        error = ec ? ec.message() : "The selected folder does not exist.";
        return false;
    } catch (const std::exception &e) {
        url.clear();
        error = std::string("Invalid folder path: ") + e.what();
        return false;
    }
}

bool picker_script_open(LauncherModel *model, const char *name) {
    if (!model || !name || std::strcmp(name, "rom") != 0)
        return false;
    PickerRequest r;
    r.title = "Select game file";
    if (const LauncherConsoleProfile *p = model->profile) {
        // A profile may have no pattern list; the request then carries no filter.
        for (int i = 0; p->patterns && i < p->pattern_count; ++i)
            if (p->patterns[i])
                r.patterns.emplace_back(p->patterns[i]);
        r.filter_label = p->filter_label ? p->filter_label : "";
    }
    std::error_code ec;
    // A content file that no longer exists gives no starting path. Only the built-in browser can
    // use it, as the desktop dialogs are not passed initial_path.
    if (model->content_path[0] && fs::is_regular_file(model->content_path, ec))
        r.initial_path = model->content_path;
    // Captures the bare model pointer, so the model must outlive a browser that is still open. A
    // cancel keeps the current content.
    r.on_done = [model](const char *path) {
        if (path)
            launcher_set_content_file(model, path);
    };
    run_picker_request(model, r);
    picker_request_destroy(r);
    return true;
}
