/*
 * Lets the user choose a file, a save target or a folder inside the launcher's own window.
 * open_builtin_picker moves a request into the one shared record builtin_browser and picks the
 * starting folder; each draw then lists that folder again and lets clicks and typing edit the
 * record. A confirm runs confirmed_path, which gives a path or sets the error text, and
 * finish_builtin_picker empties the record and hands the path, or null after a cancel, to the
 * request's callback. Only one request can be held at a time.
 */
#include "launcher_file_browser.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "launcher_model.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"

namespace fs = std::filesystem;

BuiltinBrowserState builtin_browser;

namespace {

// N is taken from the array itself, so text that is too long is cut to N - 1 bytes and still ends
// in NUL.
template <size_t N> void set_text(char (&buf)[N], const std::string &text) {
    std::snprintf(buf, N, "%s", text.c_str());
}

// Lower-cases ASCII letters only; the bytes of UTF-8 names beyond ASCII stay as they are.
std::string fold(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

// The error_code overload keeps an unreadable path from throwing; it simply counts as no folder.
bool is_dir(const fs::path &p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_file(const fs::path &p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

void clear_name_and_error() {
    builtin_browser.name[0] = '\0';
    builtin_browser.error[0] = '\0';
    builtin_browser.error_folder.clear();
}

// An error about the folder being shown, which holds until the browser shows another one.
void set_folder_error(const char *text) {
    set_text(builtin_browser.error, text);
    builtin_browser.error_folder = builtin_browser.folder;
}

// The launcher's settings files hold one path per line: a name with a line break or a carriage return
// would be stored as two lines and name some other file.
bool holds_line_break(const std::string &path) {
    return path.find_first_of("\r\n") != std::string::npos;
}

std::string refuse_line_break() {
    set_text(builtin_browser.error, "A name with a line break cannot be stored in the one-line settings "
                                    "files; rename the file.");
    return "";
}

// path must be a copy held outside builtin_browser, since finishing resets that record before the
// callback reads the path.
void finish_confirmed(const std::string &path, int close_popup) {
    if (close_popup)
        ImGui::CloseCurrentPopup();
    finish_builtin_picker(path.c_str());
}

// The confirm action: the chosen path, or empty with the error text set.
std::string confirmed_path() {
    BuiltinBrowserState &b = builtin_browser;
    if (b.kind == Folder) {
        if (is_dir(b.folder))
            return holds_line_break(b.folder) ? refuse_line_break() : b.folder;
        set_text(b.error, "Open an existing folder first.");
        return "";
    }
    if (b.kind == OpenFile) {
        // The name can be typed freely, so it is checked against the disk and the patterns again
        // here, not only when the list is filtered.
        if (b.name[0] && is_file(b.name) && browser_entry_matches(b.name))
            return holds_line_break(b.name) ? refuse_line_break() : b.name;
        if (!b.filter_label.empty())
            std::snprintf(b.error, sizeof b.error, "Select an existing file matching: %s",
                          b.filter_label.c_str());
        else
            set_text(b.error, "Select an existing file of the right type.");
        return "";
    }
    fs::path target(b.name);
    // A name such as "saves/" ends in a separator and so has no file name part.
    if (!b.name[0] || target.filename().empty()) {
        set_text(b.error, "Type a file name to save as.");
        return "";
    }
    // A relative name is taken from the folder on show: with folder "/games", the name "sub/a.sav"
    // becomes "/games/sub/a.sav", and "/games/sub" must then exist.
    if (!target.has_root_directory())
        target = fs::path(b.folder) / target;
    fs::path parent = target.parent_path();
    if (parent.empty())
        parent = b.folder;
    if (!is_dir(parent)) {
        set_folder_error("That folder does not exist.");
        return "";
    }
    // The whole target is tested, because the line break may stand in the folder part as well as
    // in the typed name.
    if (holds_line_break(target.string()))
        return refuse_line_break();
    std::error_code ec;
    const fs::file_status st = fs::status(target, ec);
    if (ec || !fs::exists(st) || b.overwrite_armed)
        return target.string();
    // The first press on an existing file only arms the overwrite and returns empty; a second
    // press finds the flag set and returns the path.
    b.overwrite_armed = 1;
    set_text(b.error, "That file already exists. Press Overwrite to replace it.");
    return "";
}

} // namespace

// Takes the patterns, the filter label and the callback out of r by moving them, so the caller
// must not count on these afterwards. The kind, title and initial path are only read.
void open_builtin_picker(LauncherModel *model, PickerRequest &r) {
    builtin_browser = BuiltinBrowserState{};
    BuiltinBrowserState &b = builtin_browser;
    b.open = 1;
    b.kind = r.kind;
    b.embedded = r.embedded;
    b.patterns = std::move(r.patterns);
    b.filter_label = std::move(r.filter_label);
    b.on_done = std::move(r.on_done);
    if (!r.title.empty())
        set_text(b.title, r.title);
    else
        set_text(b.title, r.kind == Folder     ? "Select folder"
                          : r.kind == SaveFile ? "Save file"
                                               : "Select file");

    // The request's own current choice is the start; without one, the game file's folder, but never the
    // game file itself, which one click would then pick for another purpose.
    fs::path candidate;
    // With an error_code, current_path gives an empty path on failure where it would otherwise
    // throw.
    std::error_code ec;
    if (!r.initial_path.empty() && (is_file(r.initial_path) || is_dir(r.initial_path))) {
        candidate = r.initial_path;
    } else if (model && model->content_path[0] && is_file(model->content_path)) {
        candidate = fs::path(model->content_path).parent_path();
    } else {
        const char *appimage = std::getenv("ZEPHRA_APPIMAGE_PATH");
        const fs::path holder = appimage && appimage[0] ? fs::path(appimage).parent_path() : fs::path();
        if (!holder.empty() && is_dir(holder)) {
            candidate = holder;
        } else if (const char *home = std::getenv("HOME")) {
            candidate = home;
        } else {
            candidate = fs::current_path(ec);
        }
    }
    // A file as the start is split in two: its own path may fill the name field, and its parent
    // becomes the folder on show. This test must come after b.patterns is set, since
    // browser_entry_matches reads the patterns from the shared record.
    if (is_file(candidate)) {
        // Pre-filled only with a file this picker lists.
        if (b.kind != Folder && browser_entry_matches(candidate))
            set_text(b.name, candidate.string());
        candidate = candidate.parent_path();
    }
    // A bare file name such as "a.bin" has an empty parent path, so the working folder is used for
    // it.
    if (candidate.empty() || !is_dir(candidate))
        candidate = fs::current_path(ec);
    set_text(b.folder, candidate.string());
    b.focus_name = 1;
}

void finish_builtin_picker(const char *path) {
    // The callback is moved out before the reset, which would destroy it, and it runs last, so
    // that it may open another picker without having that request wiped.
    std::function<void(const char *)> done = std::move(builtin_browser.on_done);
    builtin_browser = BuiltinBrowserState{};
    if (done)
        done(path);
}

bool browser_entry_matches(const fs::path &path) {
    const std::vector<std::string> &patterns = builtin_browser.patterns;
    if (patterns.empty())
        return true;
    const std::string name = fold(path.filename().string());
    for (const std::string &raw : patterns) {
        const std::string p = fold(raw);
        // Any one catch-all pattern in the list lets every name through, whatever the others say.
        if (p.empty() || p == "*" || p == "*.*")
            return true;
        // Only a leading star is a wildcard, and the remainder must be the end of the name:
        // "*.BIN" folds to the suffix ".bin", which "Game.Bin" matches after folding. A pattern
        // without that star must equal the whole name.
        if (p.size() >= 2 && p[0] == '*') {
            const std::string rest = p.substr(1);
            if (name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0)
                return true;
        } else if (p == name) {
            return true;
        }
    }
    return false;
}

// Orders folders before files, then by folded name. Bytes are compared as unsigned so that
// non-ASCII names sort after ASCII ones, and a name that is a prefix of another comes first. Names
// differing only in case count as equal, which keeps this a valid ordering for std::sort.
bool browser_entry_less(const BrowserEntry &a, const BrowserEntry &b) {
    if ((a.is_dir != 0) != (b.is_dir != 0))
        return a.is_dir != 0;
    const std::string x = fold(a.path.filename().string()), y = fold(b.path.filename().string());
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i])
            return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]);
    return x.size() < y.size();
}

std::vector<BrowserEntry> builtin_browser_listing(void) {
    BuiltinBrowserState &b = builtin_browser;
    std::vector<BrowserEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(fs::path(b.folder), fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        // An error already on show is kept, since this runs on every draw and would otherwise
        // replace it at once.
        if (!b.error[0])
            set_folder_error("Unable to open this folder.");
        return entries;
    }
    // Reached only when the folder could be opened: an error recorded for a different folder has
    // then served its purpose. An error with no folder recorded stays.
    if (!b.error_folder.empty() && b.error_folder != b.folder) {
        b.error[0] = '\0';
        b.error_folder.clear();
    }
    // increment(ec) reports a failure without throwing, so the entries read so far are still
    // listed.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const fs::directory_entry &e = *it;
        std::error_code type_ec;
        fs::file_status st = e.symlink_status(type_ec);
        // A link, or an entry of unclear type, is followed to its target: a link to a folder is
        // listed as a folder, and one whose target is gone is left out.
        if (type_ec || st.type() == fs::file_type::none || st.type() == fs::file_type::unknown ||
            st.type() == fs::file_type::symlink) {
            st = fs::status(e.path(), type_ec);
            if (type_ec || !fs::exists(st))
                continue;
        }
        BrowserEntry entry{e.path(), static_cast<uint8_t>(st.type() == fs::file_type::directory)};
        // Folders escape the patterns so that the user can still walk through them; a folder
        // picker shows nothing else.
        if (b.kind == Folder ? entry.is_dir != 0 : (entry.is_dir || browser_entry_matches(entry.path)))
            entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), browser_entry_less);
    return entries;
}

// Shares confirmed_path with the drawn button but makes no ImGui call itself, so no frame needs to
// be running.
bool builtin_browser_confirm(void) {
    const std::string path = confirmed_path();
    if (path.empty())
        return false;
    finish_builtin_picker(path.c_str());
    return true;
}

int builtin_browser_active(void) {
    return builtin_browser.open ? 1 : 0;
}

int builtin_browser_embedded(void) {
    return builtin_browser.embedded ? 1 : 0;
}

void draw_builtin_file_browser(const LauncherTheme &t, int close_popup) {
    BuiltinBrowserState &b = builtin_browser;
    ImGui::TextColored(theme_vec(t.accent), "%s", b.title);
    ImGui::TextColored(theme_vec(t.text_muted), "Built-in browser (no desktop file-picker service required)");
    if (!b.filter_label.empty())
        ImGui::TextColored(theme_vec(t.text_muted), "Showing: %s", b.filter_label.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(ui_tr("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    // With this flag the field returns true on Enter, so the folder check and its message wait for
    // that key.
    if (ImGui::InputText("##builtin_picker_directory", b.folder, sizeof b.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (is_dir(b.folder))
            b.error[0] = '\0';
        else
            set_folder_error("That folder does not exist or cannot be opened.");
    }
    if (ImGui::Button("Up", ImVec2(82, 30))) {
        // The parent of "/" is "/" again, so Up stays there; a relative one-part folder has an
        // empty parent and is left alone.
        const fs::path parent = fs::path(b.folder).parent_path();
        if (!parent.empty()) {
            set_text(b.folder, parent.string());
            clear_name_and_error();
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30))) {
        if (const char *home = std::getenv("HOME")) {
            set_text(b.folder, home);
            clear_name_and_error();
        }
    }

    // Read after the folder field and buttons, so a change made there shows in this same frame.
    // The list is a local copy, which lets a click below change b.folder while the loop is still
    // running.
    const std::vector<BrowserEntry> entries = builtin_browser_listing();
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(ImGui::GetContentRegionAvail().x, 300), true);
    for (const BrowserEntry &e : entries) {
        const std::string whole = e.path.string();
        // ImGui does not show the text after "##" but counts it in the widget's identity, so the
        // full path keeps the rows distinct: "[Folder] saves##/games/saves" reads as "[Folder]
        // saves".
        const std::string label = (e.is_dir ? "[Folder] " : "") + e.path.filename().string() + "##" + whole;
        const bool selected = !e.is_dir && whole == b.name;
        if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
            if (e.is_dir) {
                set_text(b.folder, whole);
                clear_name_and_error();
            } else {
                set_text(b.name, whole);
                b.error[0] = '\0';
            }
        }
    }
    ImGui::EndChild();

    if (b.kind != Folder) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(b.kind == SaveFile ? "Save as" : "File");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        // The focus call acts on the next widget, so it must stand directly before the input. The
        // flag is cleared after one use, or the field would take the keyboard back on every frame.
        if (b.focus_name) {
            ImGui::SetKeyboardFocusHere();
            b.focus_name = 0;
        }
        // A changed name may mean a different file, so the overwrite must be asked for anew.
        if (ImGui::InputText("##builtin_picker_selected", b.name, sizeof b.name))
            b.overwrite_armed = 0;
    }
    if (b.error[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t.warning));
        ImGui::TextWrapped("%s", b.error);
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 6));

    // The label is chosen before the press is handled, so "Overwrite" appears on the frame after
    // the one that armed it.
    const char *confirm = b.kind == Folder     ? "Use this folder"
                          : b.kind == SaveFile ? (b.overwrite_armed ? "Overwrite" : "Save here")
                                               : "Use selected file";
    if (ImGui::Button(confirm, ImVec2(180, 34))) {
        const std::string path = confirmed_path();
        if (!path.empty()) {
            finish_confirmed(path, close_popup);
            // The record has been reset and the callback may have opened a new request, so nothing
            // more of the old one is drawn.
            return;
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(ui_tr("Cancel"), ImVec2(110, 34))) {
        if (close_popup)
            ImGui::CloseCurrentPopup();
        // Null tells the callback that the user cancelled; a confirmed path is never empty.
        finish_builtin_picker(nullptr);
    }
}
