/*
 * Shows open, save and folder dialogs by running zenity or kdialog as a child process and reading
 * the chosen path from its standard output. The dialog entry points supply a title default and
 * hand two argument builders to run_dialog, which picks the tool; run_tool finds it on PATH, and
 * run_picker_process starts it, collects its output and waits for it. Results travel back as 1 for
 * a path, 0 for a cancel and -1 when no dialog gave an answer; the _ok variants fold the last two
 * into 0. The only state kept between calls is the warning handler.
 */
#include "launcher_dialogs.h"

#include <SDL.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char **environ;

namespace {

// Variables withheld from the dialog process, since they can point the loader, toolkits or
// interpreters at libraries and modules meant for the launcher. Each entry ends in "=", so a
// prefix comparison matches the whole name: "GST_PLUGIN_SYSTEM_PATH=" does not cover the _1_0
// form, which is why both are listed.
const char *const kRemovedEnvironment[] = {
    "LD_LIBRARY_PATH=",
    "LD_PRELOAD=",
    "LD_AUDIT=",
    "GTK_PATH=",
    "GTK_EXE_PREFIX=",
    "GTK_DATA_PREFIX=",
    "GTK_IM_MODULE_FILE=",
    "GDK_PIXBUF_MODULE_FILE=",
    "GDK_PIXBUF_MODULEDIR=",
    "GIO_MODULE_DIR=",
    "GSETTINGS_SCHEMA_DIR=",
    "GST_PLUGIN_SYSTEM_PATH=",
    "GST_PLUGIN_SYSTEM_PATH_1_0=",
    "GST_PLUGIN_PATH=",
    "QT_PLUGIN_PATH=",
    "QML2_IMPORT_PATH=",
    "QML_IMPORT_PATH=",
    "FONTCONFIG_FILE=",
    "FONTCONFIG_PATH=",
    "PYTHONHOME=",
    "PYTHONPATH=",
    "PERLLIB=",
    "PERL5LIB=",
    "APPDIR=",
    "APPIMAGE=",
    "ARGV0=",
    "OWD=",
    "ZEPHRA_HOST_LD_LIBRARY_PATH=",
};

const char kWrongTypeText[] =
    "That file type is not allowed for this picker.\nPlease choose a file matching the "
    "filter (for PlayStation discs, select the .cue sheet).";

// Default warning handler. The null parent lets it work without a launcher window, and the call
// blocks until the user closes the box.
void show_warning_box(const char *title, const char *text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
}

// Never null: set_picker_warning_handler puts the default back when given null, so callers invoke
// it unchecked.
PickerWarningFn g_warning = show_warning_box;

using Args = std::vector<std::string>;

// Copies the text, treating null as empty, and keeps at most limit bytes. The copy lets callers
// pass c_str() of a temporary string.
std::string cut(const char *text, size_t limit) {
    std::string s = text ? text : "";
    if (s.size() > limit)
        s.resize(limit);
    return s;
}

std::string zenity_filter(const char *patterns, const char *label) {
    return cut(label && label[0] ? (std::string("--file-filter=") + label + " | " + patterns).c_str()
                                 : (std::string("--file-filter=") + patterns).c_str(),
               767);
}

// Kdialog takes the opposite order, patterns before label: "*.cue *.chd | Discs".
std::string kdialog_filter(const char *patterns, const char *label) {
    return cut(label && label[0] ? (std::string(patterns) + " | " + label).c_str() : patterns, 767);
}

Args zenity_open_args(const char *title, const char *const *patterns, int count, const char *label) {
    char joined[256];
    join_patterns(joined, patterns, count);
    Args a = {"zenity", "--file-selection", cut((std::string("--title=") + title).c_str(), 639),
              zenity_filter(joined, label)};
    // With no patterns the joined text is already "*"; this adds a second filter with a readable
    // name.
    if (count <= 0)
        a.push_back("--file-filter=All files | *");
    return a;
}

Args zenity_save_args(const char *title, const char *const *patterns, int count, const char *label) {
    char joined[256];
    join_patterns(joined, patterns, count);
    Args a = {"zenity",
              "--file-selection",
              "--save",
              "--confirm-overwrite",
              cut((std::string("--title=") + title).c_str(), 639),
              zenity_filter(joined, label)};
    if (count <= 0)
        a.push_back("--file-filter=All files | *");
    return a;
}

Args zenity_folder_args(const char *title) {
    return {"zenity", "--file-selection", "--directory", cut((std::string("--title=") + title).c_str(), 639)};
}

// The verb selects opening or saving, so both share one layout. Kdialog reads its arguments by
// position: the "." is the start directory and must come before the filter.
Args kdialog_file_args(const char *verb, const char *title, const char *const *patterns, int count,
                       const char *label) {
    char joined[256];
    join_patterns(joined, patterns, count);
    return {"kdialog", verb, ".", kdialog_filter(joined, label), "--title", cut(title, 511)};
}

Args kdialog_folder_args(const char *title) {
    return {"kdialog", "--getexistingdirectory", ".", "--title", cut(title, 511)};
}

// Runs the tool named by a[0]: it is started by the absolute path found on PATH.
int run_tool(Args a, char *out, size_t out_size) {
    const std::string path = find_in_path(a[0].c_str());
    if (path.empty()) {
        std::fprintf(stderr,
                     "[launcher] file picker: %s could not be started; falling back to the built-in "
                     "browser\n",
                     a[0].c_str());
        return -1;
    }
    // The list was taken by value, so the bare name can be replaced here. This must precede
    // building argv, whose pointers refer to the strings in this list and stay valid until the
    // call below returns.
    a[0] = path;
    std::vector<const char *> argv;
    for (const std::string &s : a)
        argv.push_back(s.c_str());
    argv.push_back(nullptr);
    return run_picker_process(argv.data(), out, out_size);
}

// The tool order shared by the three dialog kinds.
template <class Zenity, class Kdialog>
int run_dialog(Zenity zenity, Kdialog kdialog, char *out, size_t out_size) {
    // The builders are called only for a tool that is about to run. A cancel (0) ends the search,
    // so the user is not shown a second dialog after closing the first; only -1 moves on to the
    // other tool.
    const bool k = !find_in_path("kdialog").empty(), z = !find_in_path("zenity").empty();
    const bool prefers_k = desktop_prefers_kdialog();
    if (prefers_k && k) {
        int r = run_tool(kdialog(), out, out_size);
        if (r == -1 && z)
            r = run_tool(zenity(), out, out_size);
        return r;
    }
    if (z) {
        const int r = run_tool(zenity(), out, out_size);
        if (r == 0 || r == 1)
            return r;
    }
    // Reached when zenity is absent or failed. If kdialog is preferred and installed, the branch
    // above has already returned, so it is not tried twice.
    if (!prefers_k && k)
        return run_tool(kdialog(), out, out_size);
    return -1;
}

const char *or_default(const char *title, const char *fallback) {
    return title && title[0] ? title : fallback;
}

// Builds the child's environment as a filtered copy, leaving the launcher's own untouched.
std::vector<std::string> child_environment() {
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        bool removed = false;
        for (const char *prefix : kRemovedEnvironment)
            removed = removed || std::strncmp(*e, prefix, std::strlen(prefix)) == 0;
        if (!removed)
            env.emplace_back(*e);
    }
    // Read from the launcher's environment, so it is still available although the loop dropped it
    // from the copy. Its value becomes the child's LD_LIBRARY_PATH; the inherited one was removed
    // above, so the name appears once.
    const char *host = std::getenv("ZEPHRA_HOST_LD_LIBRARY_PATH");
    if (host && host[0])
        env.push_back(std::string("LD_LIBRARY_PATH=") + host);
    return env;
}

// Logs one line to stderr. The separator is printed only when extra has text.
void report(const char *name, const char *detail, const char *extra) {
    const bool has_extra = extra && extra[0];
    std::fprintf(stderr, "[launcher] file picker: %s %s; falling back to the built-in browser%s%s\n", name,
                 detail, has_extra ? " \xE2\x80\x94 " : "", has_extra ? extra : "");
    std::fflush(stderr);
}

} // namespace

std::string find_in_path(const char *name) {
    const char *path = std::getenv("PATH");
    if (!path || !name || !name[0])
        return "";
    // strtok_r writes into the text it splits, so it works on a copy and not on the string owned
    // by the environment.
    char copy[4096];
    std::snprintf(copy, sizeof copy, "%s", path);
    char *save = nullptr;
    for (char *entry = strtok_r(copy, ":", &save); entry; entry = strtok_r(nullptr, ":", &save)) {
        char full[512];
        const int n = std::snprintf(full, sizeof full, "%s/%s", entry, name);
        // A candidate that does not fit is skipped, as a cut path could name a different file.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof full)
            continue;
        // Only an absolute location is kept, so the child is never found through a relative PATH entry.
        if (full[0] == '/' && access(full, X_OK) == 0)
            return full;
    }
    return "";
}

// The session variable wins; the second is read only if the first is unset or empty. Matching is
// by substring after lowering ASCII letters, so "KDE" and "plasmawayland" both count.
bool desktop_prefers_kdialog(void) {
    const char *v = std::getenv("XDG_SESSION_DESKTOP");
    if (!v || !v[0])
        v = std::getenv("XDG_CURRENT_DESKTOP");
    if (!v || !v[0])
        return false;
    std::string lower(v);
    for (char &c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return lower.find("kde") != std::string::npos || lower.find("plasma") != std::string::npos ||
           lower.find("lxqt") != std::string::npos;
}

void join_patterns(char out[256], const char *const *patterns, int count) {
    size_t used = 0;
    out[0] = '\0';
    for (int i = 0; patterns && i < count; ++i) {
        const char *p = patterns[i];
        if (!p || !p[0])
            continue;
        const size_t len = std::strlen(p) + (used ? 1 : 0);
        // Stops before a pattern that would not fit whole, so none is cut in half. At most 255
        // bytes are used, leaving one for the terminator.
        if (used + len >= 256)
            break;
        if (used)
            out[used++] = ' ';
        std::memcpy(out + used, p, std::strlen(p));
        used += std::strlen(p);
        out[used] = '\0';
    }
    if (!used)
        std::snprintf(out, 256, "*");
}

// Runs argv[0], which must be a usable path as no PATH search follows, and blocks until the child
// ends. The output buffer is emptied first, so it holds a path only when 1 is returned.
int run_picker_process(const char *const *argv, char *out, size_t out_size) {
    if (out && out_size)
        out[0] = '\0';
    const char *full = argv && argv[0] ? argv[0] : "(picker)";
    const char *slash = std::strrchr(full, '/');
    const char *name = slash ? slash + 1 : full;
    if (!argv || !argv[0] || !out || !out_size) {
        report(name, "could not be started", "");
        return -1;
    }
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0) {
        report(name, "could not be piped", std::strerror(errno));
        return -1;
    }
    if (pipe(err_pipe) != 0) {
        // Saved first because the close calls can change errno.
        const int e = errno;
        close(out_pipe[0]);
        close(out_pipe[1]);
        report(name, "could not be piped", std::strerror(e));
        return -1;
    }
    // Skips ends marked -1, so it can run after some ends were already closed without closing a
    // reused descriptor number.
    auto close_all = [&] {
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd >= 0)
                close(fd);
    };
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        close_all();
        report(name, "could not be prepared", "");
        return -1;
    }
    // The actions run in the order added. The pipe ends must be duplicated onto 1 and 2 before
    // everything from 3 up is closed.
    if (posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1) != 0 ||
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2) != 0 ||
        // Every descriptor above the standard three is closed in the child: the four pipe ends and
        // whatever else the launcher holds open (sockets, files), which the dialog has no business with.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        close_all();
        report(name, "could not be prepared", "");
        return -1;
    }
    std::vector<std::string> env_text = child_environment();
    // These pointers refer into env_text, which must not change or go away before the spawn.
    std::vector<char *> env;
    for (std::string &e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    // The absolute path that was found is started as it is: no second PATH search.
    const int spawn_error =
        posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends: while they stay open the reads never see end of file
    // and the loop below would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_pipe[1] = err_pipe[1] = -1;
    // posix_spawn returns its error number directly, so errno is not consulted.
    if (spawn_error != 0) {
        close_all();
        report(name, "could not be started", std::strerror(spawn_error));
        return -1;
    }
    std::string output, errors;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_streams = 2;
    // Both streams are drained together. Reading one to its end first could deadlock once the
    // child filled the other pipe and blocked on writing.
    while (open_streams > 0) {
        const int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[1024];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                std::string &dest = i == 0 ? output : errors;
                const size_t keep = i == 0 ? 4095 : 511;
                // Bytes beyond the limit are read but dropped, so a chatty tool keeps running
                // while memory use stays bounded.
                if (dest.size() < keep)
                    dest.append(buf, std::min(static_cast<size_t>(n), keep - dest.size()));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // poll ignores negative descriptors, so a finished stream no longer wakes the
                // loop. The real descriptor is still in the pipe array, where close_all closes it.
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    close_all();
    int status = 0;
    pid_t w;
    // Collects the child so no zombie remains, trying again when a signal interrupts the wait.
    do
        w = waitpid(pid, &status, 0);
    while (w < 0 && errno == EINTR);
    if (w < 0) {
        report(name, "could not be waited on", std::strerror(errno));
        return -1;
    }
    while (!errors.empty() && std::strchr(" \t\r\n", errors.back()))
        errors.pop_back();
    char detail[64];
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code == 0) {
            // The tools end the path with a newline, so only the text before the first line break
            // is kept: "/roms/a.cue\n" becomes 11 characters.
            const size_t end = output.find_first_of("\r\n");
            if (end != std::string::npos)
                output.resize(end);
            if (output.empty()) {
                report(name, "exited 0 without printing a path", errors.c_str());
                return -1;
            }
            // A path that does not fit is a failure, never a cut path returned as chosen.
            if (output.size() >= out_size) {
                std::snprintf(detail, sizeof detail, "printed a path longer than %zu bytes", out_size - 1);
                report(name, detail, "");
                return -1;
            }
            std::memcpy(out, output.data(), output.size());
            out[output.size()] = '\0';
            return 1;
        }
        // Both tools exit with 1 when the user cancels. That is a normal answer, so nothing is
        // logged.
        if (code == 1)
            return 0;
        std::snprintf(detail, sizeof detail, "exited %d", code);
    } else if (WIFSIGNALED(status)) {
        std::snprintf(detail, sizeof detail, "was killed by signal %d", WTERMSIG(status));
    } else {
        std::snprintf(detail, sizeof detail, "ended abnormally");
    }
    report(name, detail, errors.c_str());
    return -1;
}

// Compares the extension without regard to case: for "/roms/Game.CUE", the pattern "*.cue" is
// compared from its dot with ".CUE" and matches. The directory part is removed first, so a dot in
// a folder name is not taken for an extension. Patterns that do not start with "*" are ignored.
bool picker_extension_allowed(const char *path, const char *const *patterns, int count) {
    if (!path || !path[0])
        return false;
    const char *slash = std::strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    const char *dot = std::strrchr(base, '.');
    for (int i = 0; patterns && i < count; ++i) {
        const char *p = patterns[i];
        if (!p || !p[0] || p[0] != '*')
            continue;
        if (std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0)
            return true;
        if (p[1] == '.' && p[2] && dot && strcasecmp(p + 1, dot) == 0)
            return true;
    }
    return false;
}

void set_picker_warning_handler(PickerWarningFn fn) {
    g_warning = fn ? fn : show_warning_box;
}

bool native_picker_available(void) {
    return !find_in_path("zenity").empty() || !find_in_path("kdialog").empty();
}

// Returns 1, 0 or -1 like the process runner, with an empty buffer unless the result is 1.
int native_open_file(const char *title, const char *const *patterns, int count, const char *label, char *out,
                     size_t out_size) {
    if (!out || !out_size)
        return -1;
    out[0] = '\0';
    const char *t = or_default(title, "Select file");
    const int r = run_dialog(
        [&] { return zenity_open_args(t, patterns, count, label); },
        [&] { return kdialog_file_args("--getopenfilename", t, patterns, count, label); }, out, out_size);
    // The dialog's filter does not bind the user, so the returned path is checked again. A wrong
    // type warns and then counts as a cancel, not as a failure, so callers do not take it for a
    // missing dialog. With no patterns any file passes.
    if (r == 1 && count > 0 && !picker_extension_allowed(out, patterns, count)) {
        g_warning(t, kWrongTypeText);
        out[0] = '\0';
        return 0;
    }
    return r;
}

// The path comes back as the tool gave it: the extension is not checked against the patterns.
int native_save_file(const char *title, const char *const *patterns, int count, const char *label, char *out,
                     size_t out_size) {
    if (!out || !out_size)
        return -1;
    out[0] = '\0';
    const char *t = or_default(title, "Save file");
    return run_dialog([&] { return zenity_save_args(t, patterns, count, label); },
                      [&] { return kdialog_file_args("--getsavefilename", t, patterns, count, label); }, out,
                      out_size);
}

int native_pick_folder(const char *title, char *out, size_t out_size) {
    if (!out || !out_size)
        return -1;
    out[0] = '\0';
    const char *t = or_default(title, "Select folder");
    return run_dialog([&] { return zenity_folder_args(t); }, [&] { return kdialog_folder_args(t); }, out,
                      out_size);
}

// For callers that need only success or not; a cancel and a failed dialog both give 0.
int native_open_file_ok(const char *title, const char *const *patterns, int count, const char *label,
                        char *out, size_t out_size) {
    return native_open_file(title, patterns, count, label, out, out_size) == 1 ? 1 : 0;
}

int native_save_file_ok(const char *title, const char *const *patterns, int count, const char *label,
                        char *out, size_t out_size) {
    return native_save_file(title, patterns, count, label, out, out_size) == 1 ? 1 : 0;
}

int native_pick_folder_ok(const char *title, char *out, size_t out_size) {
    return native_pick_folder(title, out, out_size) == 1 ? 1 : 0;
}

// Passing no patterns shows all files and skips the extension check.
int native_pick_game_file(char *out, size_t out_size) {
    return native_open_file("Select game file", nullptr, 0, nullptr, out, out_size) == 1 ? 1 : 0;
}

// Runs only if the variable is set to something other than empty, "0" or "false". True means the
// test ran, not that a file was picked.
bool picker_selftest(void) {
    const char *v = std::getenv("ZEPHRA_UI_PICKER_SELFTEST");
    if (!v || !v[0] || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0)
        return false;
    const bool available = native_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", available ? 1 : 0);
    char path[4096] = {};
    // Stays -1 when no tool is installed, so the fallback line then prints "yes"; a cancelled
    // dialog gives 0 and prints "no".
    int result = -1;
    if (available)
        result = native_open_file("Select game file", nullptr, 0, nullptr, path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", result, path);
    std::printf("[picker-selftest] builtin_fallback=%s\n", result == -1 || !available ? "yes" : "no");
    std::fflush(stdout);
    return true;
}
