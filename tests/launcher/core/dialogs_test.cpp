// The desktop dialogs against fake zenity and kdialog programs of our own, placed on PATH in a private
// folder: each records its argv and environment and answers as told (a path, a status, an error text).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_dialogs.h"
#include "launcher_file_browser.h"
#include "launcher_picker.h"
#include "launcher_test_env.h"

namespace fs = std::filesystem;
using launcher_test::EnvGuard;
using launcher_test::read_text;
using launcher_test::write_text;

namespace {

// A folder of fake dialog programs. Each writes "$0" and its arguments (one per line) to NAME.args and
// its environment to NAME.env, prints NAME.answer, copies NAME.stderr to its error output and exits
// with the status in NAME.status (0 when absent).
class FakeDialogs {
  public:
    // The folder has to start empty, because ran() takes any NAME.args file as proof of a start.
    // Tests that loop over cases therefore build a new object for each case.
    explicit FakeDialogs(const std::string &name) : dir_(launcher_test::fresh_dir(name)) {}
    void add(const std::string &tool, const std::string &answer, int status = 0,
             const std::string &err = "") {
        const fs::path script = dir_ / tool;
        // The script calls env and cat by absolute path because the tests point PATH at this
        // folder alone. The shell's $(...) drops trailing line feeds, so the answer "/p.gb\n" is
        // printed without its line end, and an answer of "\n" prints nothing at all.
        write_text(script, "#!/bin/sh\n"
                           "d=" +
                               dir_.string() +
                               "\n"
                               "printf '%s\\n' \"$0\" \"$@\" > \"$d/" +
                               tool +
                               ".args\"\n"
                               "/usr/bin/env > \"$d/" +
                               tool +
                               ".env\"\n"
                               "printf '%s' \"$(/bin/cat \"$d/" +
                               tool +
                               ".answer\")\"\n"
                               "/bin/cat \"$d/" +
                               tool +
                               ".stderr\" >&2\n"
                               "exit $(/bin/cat \"$d/" +
                               tool + ".status\")\n");
        // Without the execute bit the program could not be started from PATH.
        chmod(script.c_str(), 0755);
        // The script reads these three files when it runs, so a test can change the answer between
        // two dialogs by rewriting NAME.answer.
        write_text(dir_ / (tool + ".answer"), answer);
        write_text(dir_ / (tool + ".stderr"), err);
        write_text(dir_ / (tool + ".status"), std::to_string(status));
    }
    // The arguments are written before anything else, so this is true even for a run that ends
    // with a failure status.
    bool ran(const std::string &tool) const { return fs::exists(dir_ / (tool + ".args")); }
    // Each run overwrites the file, so this holds the arguments of the latest run only.
    std::string args(const std::string &tool) const { return read_text(dir_ / (tool + ".args")); }
    std::string env(const std::string &tool) const { return read_text(dir_ / (tool + ".env")); }
    const fs::path &dir() const { return dir_; }

  private:
    fs::path dir_;
};

// Builds the same text as the script's printf, one argument per line with a line feed after the
// last, so that whole command lines can be compared.
std::string lines(const std::vector<std::string> &parts) {
    std::string s;
    for (const std::string &p : parts)
        s += p + "\n";
    return s;
}

// The warning handler is a plain function without a context argument, so its results have to go
// into globals. A test that counts warnings must reset the counter first.
int g_warnings = 0;
std::string g_warning_title;
void count_warning(const char *title, const char *) {
    ++g_warnings;
    g_warning_title = title;
}

} // namespace

// The results are 1 for a chosen path, 0 for a cancelled dialog and -1 when no dialog could
// answer. Status 1 counts as the user's cancel and must not bring up a second dialog, while status
// 5 is a failure that passes the request on to the other tool.
TEST(LauncherDialogs, ToolOrderFollowsTheDesktop) {
    struct Case {
        const char *session, *current;
        bool zenity, kdialog;
        int zenity_status;
        const char *first;  // the tool that must run
        const char *second; // and the one that must not, or the fallback that must also run
        bool second_runs;
        int result;
    } const cases[] = {
        {"KDE", nullptr, true, true, 0, "kdialog", "zenity", false, 1},
        {nullptr, "ubuntu:GNOME", true, true, 0, "zenity", "kdialog", false, 1},
        {nullptr, "ubuntu:GNOME", true, true, 5, "zenity", "kdialog", true, 1}, // zenity fails: kdialog
        {"lxqt", nullptr, true, false, 0, "zenity", "kdialog", false, 1},       // prefers kdialog, lacks it
        {"lxqt", nullptr, true, false, 1, "zenity", "kdialog", false, 0},
        {"plasma", nullptr, false, false, 0, nullptr, nullptr, false, -1},
    };
    for (const Case &c : cases) {
        FakeDialogs fakes("dialog_order");
        if (c.zenity)
            fakes.add("zenity", "/home/u/z.gb\n", c.zenity_status);
        if (c.kdialog)
            fakes.add("kdialog", "/home/u/k.gb\n");
        // With PATH reduced to the fake folder, a real zenity or kdialog on the machine cannot be
        // found.
        EnvGuard path("PATH", fakes.dir().c_str());
        // Both desktop variables are fixed in each case, or the desktop that runs the tests would
        // influence the order.
        EnvGuard session("XDG_SESSION_DESKTOP", c.session);
        EnvGuard current("XDG_CURRENT_DESKTOP", c.current);
        // The old content shows that the buffer is really emptied when no path is returned.
        char out[512] = "junk";
        EXPECT_EQ(native_open_file("Pick", nullptr, 0, nullptr, out, sizeof out), c.result)
            << (c.session ? c.session : c.current);
        if (c.first) {
            EXPECT_TRUE(fakes.ran(c.first)) << c.first;
        }
        if (c.second) {
            EXPECT_EQ(fakes.ran(c.second), c.second_runs) << c.second;
        }
        if (c.result != 1) {
            EXPECT_STREQ(out, "");
        }
    }
}

TEST(LauncherDialogs, CommandLinesOfEveryKind) {
    FakeDialogs fakes("dialog_args");
    fakes.add("zenity", "/x/save.sav\n");
    fakes.add("kdialog", "/x/dir\n");
    EnvGuard path("PATH", fakes.dir().c_str());
    EnvGuard session("XDG_SESSION_DESKTOP", "GNOME");
    const std::string z = (fakes.dir() / "zenity").string(), k = (fakes.dir() / "kdialog").string();
    // The empty pattern in the middle must be skipped: both tools receive "*.gb *.gbc" with a
    // single space.
    const char *pats[] = {"*.gb", "", "*.gbc"};
    char out[512];
    set_picker_warning_handler(count_warning);

    // The dialog itself succeeds with /x/save.sav, but the path matches no pattern, so the result
    // turns into 0. The command line was recorded before that and can still be checked.
    ASSERT_EQ(native_open_file("Select game file", pats, 3, "Game Boy (.gb .gbc)", out, sizeof out), 0)
        << "a .sav answer is refused by the extension check";
    // The dialog is started by the absolute path that was found on PATH.
    EXPECT_EQ(fakes.args("zenity"), lines({z, "--file-selection", "--title=Select game file",
                                           "--file-filter=Game Boy (.gb .gbc) | *.gb *.gbc"}));
    // A null title falls back to a default for the kind of dialog, and without patterns the filter
    // becomes "*".
    ASSERT_EQ(native_save_file(nullptr, nullptr, 0, nullptr, out, sizeof out), 1);
    EXPECT_STREQ(out, "/x/save.sav");
    EXPECT_EQ(fakes.args("zenity"),
              lines({z, "--file-selection", "--save", "--confirm-overwrite", "--title=Save file",
                     "--file-filter=*", "--file-filter=All files | *"}));
    // An empty title is treated like a null one.
    ASSERT_EQ(native_pick_folder("", out, sizeof out), 1);
    EXPECT_EQ(fakes.args("zenity"), lines({z, "--file-selection", "--directory", "--title=Select folder"}));

    // This guard lies over the GNOME one. Guards end in reverse order, so the GNOME value comes
    // back first and the original value last.
    EnvGuard kde("XDG_SESSION_DESKTOP", "KDE");
    // The kdialog answer /x/dir has no extension and is refused too. Note the filter order:
    // kdialog takes the patterns before the label, zenity the label before the patterns.
    ASSERT_EQ(native_open_file(nullptr, pats, 3, "ROMs", out, sizeof out), 0);
    EXPECT_EQ(fakes.args("kdialog"),
              lines({k, "--getopenfilename", ".", "*.gb *.gbc | ROMs", "--title", "Select file"}));
    // The answer /x/dir does not match *.gb and is still accepted, because the extension check
    // applies to opening and not to saving.
    ASSERT_EQ(native_save_file("S", pats, 1, nullptr, out, sizeof out), 1);
    EXPECT_EQ(fakes.args("kdialog"), lines({k, "--getsavefilename", ".", "*.gb", "--title", "S"}));
    ASSERT_EQ(native_pick_folder(nullptr, out, sizeof out), 1);
    EXPECT_STREQ(out, "/x/dir");
    EXPECT_EQ(fakes.args("kdialog"), lines({k, "--getexistingdirectory", ".", "--title", "Select folder"}));
    // The handler is shared by the whole process, so it is removed before other tests open
    // dialogs.
    set_picker_warning_handler(nullptr);
}

// Only the first line of the answer counts, and a carriage return at its end is removed. A chosen
// path and a cancel are silent; each failure writes a line to standard error that names the tool,
// with the tool's own error text added after trimming.
TEST(LauncherDialogs, AnswersExitStatusesAndMessages) {
    struct Case {
        std::string answer;
        int status;
        std::string err;
        // The size told to the picker, at most the 512 bytes of the real buffer.
        // "/home/u/exact.gb" has 16 characters and fits 17 bytes with its terminator, while a size
        // of 16 leaves room for 15.
        size_t out_size;
        int result;
        const char *path;
        const char *message; // part of the standard-error line, or "" for silence
    } const cases[] = {
        {"/home/u/game.gb\nsecond line\n", 0, "", 512, 1, "/home/u/game.gb", ""},
        {"/home/u/game.gb\r\n", 0, "", 512, 1, "/home/u/game.gb", ""},
        {"\n", 0, "", 512, -1, "",
         "zenity exited 0 without printing a path; falling back to the built-in browser"},
        {"", 1, "", 512, 0, "", ""},
        {"", 5, "boom  \n", 512, -1, "",
         "zenity exited 5; falling back to the built-in browser \xE2\x80\x94 boom\n"},
        {"", 5, "", 512, -1, "", "zenity exited 5; falling back to the built-in browser\n"},
        // A path that does not fit is a failure, never a cut path.
        {"/home/u/a-rather-long-name.gb\n", 0, "", 16, -1, "", "printed a path longer than 15 bytes"},
        {"/home/u/exact.gb\n", 0, "", 17, 1, "/home/u/exact.gb", ""},
    };
    for (const Case &c : cases) {
        FakeDialogs fakes("dialog_answers");
        // No kdialog is added, so a failing zenity has nothing to fall back on and the result is
        // -1.
        fakes.add("zenity", c.answer, c.status, c.err);
        EnvGuard path("PATH", fakes.dir().c_str());
        EnvGuard session("XDG_SESSION_DESKTOP", "GNOME");
        char out[512] = "junk";
        testing::internal::CaptureStderr();
        // The folder picker takes no patterns, so the extension check cannot change these results.
        const int r = native_pick_folder(nullptr, out, c.out_size);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, c.result) << c.answer;
        EXPECT_STREQ(out, c.path) << c.answer;
        if (c.message[0]) {
            EXPECT_NE(said.find(c.message), std::string::npos) << said;
        } else
            EXPECT_EQ(said, "") << c.answer;
    }
}

// Case is ignored, a.gba does not pass for *.gb, and a dot in a folder name is no extension:
// /r.gb/README is refused. A refusal looks like a cancel to the caller, with result 0 and an empty
// path, and gives one warning.
TEST(LauncherDialogs, ExtensionCheckWarnsAndCancels) {
    FakeDialogs fakes("dialog_ext");
    fakes.add("zenity", "");
    EnvGuard path("PATH", fakes.dir().c_str());
    EnvGuard session("XDG_SESSION_DESKTOP", "GNOME");
    set_picker_warning_handler(count_warning);
    const char *pats[] = {"*.gb", "*.gbc"};
    struct Case {
        const char *answer;
        int result;
    } const cases[] = {
        {"/r/a.GB", 1}, {"/r/a.gbc", 1}, {"/r/a.gba", 0}, {"/r/README", 0}, {"/r.gb/README", 0}};
    for (const Case &c : cases) {
        // Replacing the answer file is enough here; the same script serves all the cases.
        write_text(fakes.dir() / "zenity.answer", std::string(c.answer) + "\n");
        g_warnings = 0;
        char out[512];
        EXPECT_EQ(native_open_file("Pick ROM", pats, 2, nullptr, out, sizeof out), c.result) << c.answer;
        EXPECT_EQ(g_warnings, c.result == 1 ? 0 : 1) << c.answer;
        EXPECT_STREQ(out, c.result == 1 ? c.answer : "");
    }
    // The title kept from the last refusal is the one the caller gave to the dialog.
    EXPECT_EQ(g_warning_title, "Pick ROM");
    set_picker_warning_handler(nullptr);
    // The extension of a.tar.gz is taken as .gz, which is not equal to the pattern's .tar.gz.
    const char *multi[] = {"*.tar.gz"};
    EXPECT_FALSE(picker_extension_allowed("/x/a.tar.gz", multi, 1)) << "only the last dot counts";
    // One accepting pattern is enough, and *.* accepts even a name without a dot.
    const char *any[] = {"game.gb", "*.*"};
    EXPECT_TRUE(picker_extension_allowed("/x/README", any, 2));
}

TEST(LauncherDialogs, ChildEnvironmentIsCleaned) {
    FakeDialogs fakes("dialog_env");
    fakes.add("zenity", "/p.gb\n");
    EnvGuard path("PATH", fakes.dir().c_str());
    EnvGuard session("XDG_SESSION_DESKTOP", "GNOME");
    // Set but empty, so the check below shows that the variable is removed altogether and not just
    // blanked.
    EnvGuard preload("LD_PRELOAD", "");
    // A name that merely begins with LD_PRELOAD has to survive, which shows that whole names are
    // compared.
    EnvGuard preload_x("LD_PRELOADX", "1");
    EnvGuard lib("LD_LIBRARY_PATH", "/bundle/lib");
    EnvGuard appdir("APPDIR", "/bundle");
    EnvGuard qt("QT_PLUGIN_PATH", "/bundle/qt");
    // This value replaces the bundle's LD_LIBRARY_PATH in the child, and the carrier variable
    // itself is dropped.
    EnvGuard host("ZEPHRA_HOST_LD_LIBRARY_PATH", "/host/lib");
    char out[512];
    ASSERT_EQ(native_pick_folder(nullptr, out, sizeof out), 1);
    // The line feed in front lets the searches for "\nNAME=" match the first variable as well, and
    // keeps them from matching the tail of a longer name.
    const std::string env = "\n" + fakes.env("zenity");
    EXPECT_EQ(env.find("\nLD_PRELOAD="), std::string::npos);
    EXPECT_NE(env.find("\nLD_PRELOADX=1\n"), std::string::npos);
    EXPECT_EQ(env.find("\nAPPDIR="), std::string::npos);
    EXPECT_EQ(env.find("\nQT_PLUGIN_PATH="), std::string::npos);
    EXPECT_EQ(env.find("ZEPHRA_HOST_LD_LIBRARY_PATH"), std::string::npos);
    EXPECT_NE(env.find("\nLD_LIBRARY_PATH=/host/lib\n"), std::string::npos);
    EXPECT_EQ(env.find("/bundle/lib"), std::string::npos);
}

TEST(LauncherDialogs, ChildGetsOnlyTheStandardDescriptors) {
    const fs::path dir = launcher_test::fresh_dir("dialog_fds");
    // A script of its own is needed here because the usual fake does not list descriptors. It
    // still prints a path, so that the picker reports success.
    write_text(dir / "zenity",
               "#!/bin/sh\n/bin/ls /proc/self/fd > " + (dir / "fds.txt").string() + "\necho /x.gb\n");
    chmod((dir / "zenity").c_str(), 0755);
    // A descriptor the launcher holds open without close-on-exec.
    const int held = dup2(open("/dev/null", O_RDONLY), 57);
    ASSERT_EQ(held, 57);
    EnvGuard path("PATH", dir.c_str());
    EnvGuard session("XDG_SESSION_DESKTOP", "GNOME");
    char out[512];
    EXPECT_EQ(native_pick_folder(nullptr, out, sizeof out), 1);
    close(held);
    // ls itself holds one more descriptor for the listing.
    const std::string fds = read_text(dir / "fds.txt");
    EXPECT_EQ(fds.find("57"), std::string::npos) << fds;
    // When its output goes to a file, ls writes one name per line, so the three standard
    // descriptors appear as adjoining lines.
    EXPECT_NE(fds.find("0\n1\n2\n"), std::string::npos) << fds;
}

TEST(LauncherDialogs, PathSearchSkipsLongAndRelativeEntries) {
    FakeDialogs fakes("dialog_path");
    fakes.add("zenity", "");
    // The entry has 521 characters. It must be passed over without ending the search, and so must
    // the relative entry after it, since the tool sits in the last folder.
    const std::string long_entry = "/" + std::string(520, 'x');
    const std::string value = long_entry + ":relative:" + fakes.dir().string();
    EnvGuard path("PATH", value.c_str());
    EXPECT_EQ(find_in_path("zenity"), (fakes.dir() / "zenity").string());
    EXPECT_EQ(find_in_path(""), "");
    // A null value stands for an unset variable, and then no tool is found and no native picker is
    // reported.
    EnvGuard none("PATH", nullptr);
    EXPECT_EQ(find_in_path("zenity"), "");
    EXPECT_FALSE(native_picker_available());
    char out[8];
    // A buffer of size 0 cannot even hold the terminator, and the call answers -1.
    EXPECT_EQ(native_open_file(nullptr, nullptr, 0, nullptr, out, 0), -1);
}

// The values 1 and yes switch the self-test on, while 0, false and an empty value leave it off
// with nothing printed. The fallback line says yes when the result is -1, whether the tool failed
// with status 3 or was not there.
TEST(LauncherDialogs, SelftestPrintsItsThreeLines) {
    struct Case {
        const char *value;
        bool tool;
        int status;
        const char *expected; // "" when the self-test stays off
    } const cases[] = {
        {"1", true, 0,
         "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/g/game.gb]\n"
         "[picker-selftest] builtin_fallback=no\n"},
        {"yes", true, 3,
         "[picker-selftest] native_available=1\n[picker-selftest] result=-1 path=[]\n"
         "[picker-selftest] builtin_fallback=yes\n"},
        {"1", false, 0,
         "[picker-selftest] native_available=0\n[picker-selftest] result=-1 path=[]\n"
         "[picker-selftest] builtin_fallback=yes\n"},
        {"0", true, 0, ""},
        {"false", true, 0, ""},
        {"", true, 0, ""},
    };
    for (const Case &c : cases) {
        FakeDialogs fakes("dialog_selftest");
        if (c.tool)
            fakes.add("zenity", "/g/game.gb\n", c.status);
        EnvGuard path("PATH", fakes.dir().c_str());
        EnvGuard session("XDG_SESSION_DESKTOP", "GNOME");
        EnvGuard flag("ZEPHRA_UI_PICKER_SELFTEST", c.value);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ran = picker_selftest();
        const std::string said = testing::internal::GetCapturedStdout();
        // The failure line on standard error is expected in some cases. It is captured and
        // dropped, and the capture has to be ended before the next case starts another.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(ran, c.expected[0] != '\0') << c.value;
        EXPECT_EQ(said, c.expected) << c.value;
    }
}

// Unset, empty, 0, false and FALSE leave the native dialog in use. Other values force the built-in
// browser, and the spelling is exact: False and 00 count as on. A cancelled dialog calls back with
// null at once, but a failed one opens the browser and holds the callback until that is finished.
TEST(LauncherPickerRequests, DispatchByTheBuiltinSwitchAndResult) {
    struct Case {
        const char *value;
        int status; // of the fake zenity
        bool native_runs;
        bool builtin_opens;
        int calls;          // callback calls at once
        const char *chosen; // the path given to the callback, or null
    } const cases[] = {
        {nullptr, 0, true, false, 1, "/d/game.gb"}, {"", 0, true, false, 1, "/d/game.gb"},
        {"0", 0, true, false, 1, "/d/game.gb"},     {"false", 0, true, false, 1, "/d/game.gb"},
        {"FALSE", 1, true, false, 1, nullptr},      {"00", 0, false, true, 0, nullptr},
        {"False", 0, false, true, 0, nullptr},      {"no", 0, false, true, 0, nullptr},
        {"1", 0, false, true, 0, nullptr},          {"0", 9, true, true, 0, nullptr},
    };
    for (const Case &c : cases) {
        FakeDialogs fakes("picker_dispatch");
        fakes.add("zenity", "/d/game.gb\n", c.status);
        EnvGuard path("PATH", fakes.dir().c_str());
        EnvGuard session("XDG_SESSION_DESKTOP", "GNOME");
        EnvGuard forced("ZEPHRA_UI_BUILTIN_FILE_PICKER", c.value);
        // The flag is global and a success does not clear it, so each case has to reset it by
        // hand.
        native_picker_failed = false;
        // Closes a browser that an earlier test may have left open, which would otherwise spoil
        // the check of its open state.
        finish_builtin_picker(nullptr);
        int calls = 0;
        std::string got = "(none)";
        testing::internal::CaptureStderr();
        // The callback refers to locals of this loop pass. Where the browser keeps the request, it
        // is finished further down before those locals end.
        request_file_picker(nullptr, "Pick", {"*.gb"}, "ROM", [&](const char *p) {
            ++calls;
            got = p ? p : "(null)";
        });
        testing::internal::GetCapturedStderr();
        const std::string label = c.value ? c.value : "(unset)";
        EXPECT_EQ(fakes.ran("zenity"), c.native_runs) << label;
        EXPECT_EQ(builtin_browser.open != 0, c.builtin_opens) << label;
        EXPECT_EQ(calls, c.calls) << label;
        if (c.calls) {
            EXPECT_EQ(got, c.chosen ? c.chosen : "(null)") << label;
        }
        // Status 1 is a cancel and does not set the flag; in this table only status 9 does.
        EXPECT_EQ(native_picker_failed, c.status > 1 && c.native_runs) << label;
        if (c.builtin_opens) {
            // The same request continues in the browser: its title, patterns and callback.
            EXPECT_STREQ(builtin_browser.title, "Pick");
            EXPECT_EQ(builtin_browser.patterns, std::vector<std::string>{"*.gb"});
            finish_builtin_picker("/b/chosen.gb");
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(got, "/b/chosen.gb");
        }
    }
    // A later successful dialog leaves the failure flag set.
    native_picker_failed = true;
    FakeDialogs fakes("picker_dispatch_ok");
    fakes.add("zenity", "/d/dir\n");
    EnvGuard path("PATH", fakes.dir().c_str());
    EnvGuard forced("ZEPHRA_UI_BUILTIN_FILE_PICKER", "0");
    // A null title and an empty callback are allowed. No desktop is set, which does not matter
    // while zenity is the only tool in the folder.
    request_folder_picker(nullptr, nullptr, {});
    EXPECT_TRUE(native_picker_failed);
    EXPECT_FALSE(builtin_browser.open);
    native_picker_failed = false;
}
