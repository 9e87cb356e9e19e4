// The built-in browser's state without drawing: where it starts, what it lists and in which order, what
// confirm does for each kind, and how a request is finished or replaced. Also the folder URLs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_file_browser.h"
#include "launcher_model.h"
#include "launcher_picker.h"
#include "launcher_test_env.h"

namespace fs = std::filesystem;
using launcher_test::EnvGuard;
using launcher_test::write_text;

namespace {

// The browser keeps only a pointer to this object through the callback, so it must live until its
// request is finished or replaced.
struct Calls {
    int count = 0;
    std::string last = "(none)";
};

PickerRequest request(PickerKind kind, std::vector<std::string> patterns, Calls *calls,
                      const std::string &initial = "") {
    PickerRequest r;
    r.kind = kind;
    r.patterns = std::move(patterns);
    r.initial_path = initial;
    // A null path means that the request was cancelled. It is stored as "(null)", so it differs
    // from "(none)", where no call was made.
    r.on_done = [calls](const char *p) {
        ++calls->count;
        calls->last = p ? p : "(null)";
    };
    return r;
}

// Takes a new listing on each call, which also updates the browser's error text; some tests call
// it for that effect alone.
std::vector<std::string> listed_names() {
    std::vector<std::string> names;
    for (const BrowserEntry &e : builtin_browser_listing())
        names.push_back((e.is_dir ? "[Folder] " : "") + e.path.filename().string());
    return names;
}

} // namespace

TEST(LauncherBrowser, StartCandidates) {
    const fs::path dir = launcher_test::fresh_dir("browser_start");
    fs::create_directories(dir / "games");
    fs::create_directories(dir / "opt");
    write_text(dir / "games/game.gb", "g");
    write_text(dir / "other.txt", "o");
    // The last fallback is the home folder, so it is pointed at the test folder. The AppImage
    // variable is unset because it would come first.
    EnvGuard home("HOME", dir.c_str());
    EnvGuard appimage("ZEPHRA_APPIMAGE_PATH", nullptr);
    Calls calls;

    // An initial file: its folder, with the whole path in the name field.
    PickerRequest r = request(OpenFile, {"*.gb"}, &calls, (dir / "games/game.gb").string());
    open_builtin_picker(nullptr, r);
    EXPECT_EQ(std::string(builtin_browser.folder), (dir / "games").string());
    EXPECT_EQ(std::string(builtin_browser.name), (dir / "games/game.gb").string());
    EXPECT_STREQ(builtin_browser.title, "Select file");
    EXPECT_TRUE(builtin_browser.focus_name);

    // An initial file that the picker does not list: its folder, and no name.
    r = request(OpenFile, {"*.bin"}, &calls, (dir / "games/game.gb").string());
    open_builtin_picker(nullptr, r);
    EXPECT_EQ(std::string(builtin_browser.folder), (dir / "games").string());
    EXPECT_STREQ(builtin_browser.name, "");

    // No initial path: the game file's folder, but never the game file, for an unrelated picker.
    LauncherModel *model = new LauncherModel{};
    // The model carries the path of the game file, which serves as a hint for the folder when the
    // request has no initial path.
    std::snprintf(model->content_path, sizeof model->content_path, "%s", (dir / "games/game.gb").c_str());
    for (PickerKind kind : {SaveFile, OpenFile}) {
        // The pattern *.gb does match the game file, so the empty name below is due to the rule
        // and not to the filter. For a save, a prefilled name would offer the game itself as the
        // file to replace.
        r = request(kind, {"*.gb", "*.bin"}, &calls);
        open_builtin_picker(model, r);
        EXPECT_EQ(std::string(builtin_browser.folder), (dir / "games").string());
        EXPECT_STREQ(builtin_browser.name, "");
    }
    // The loop ended with OpenFile, so this is the default title of the open request.
    EXPECT_STREQ(builtin_browser.title, "Select file");
    // A folder request keeps the name empty.
    r = request(Folder, {}, &calls);
    open_builtin_picker(model, r);
    EXPECT_EQ(std::string(builtin_browser.folder), (dir / "games").string());
    EXPECT_STREQ(builtin_browser.name, "");
    EXPECT_STREQ(builtin_browser.title, "Select folder");
    delete model;

    // The AppImage's folder beats HOME; a missing one falls back to HOME.
    {
        // Only the folder opt exists. The AppImage file itself is never created, since only its
        // parent folder matters.
        EnvGuard app("ZEPHRA_APPIMAGE_PATH", (dir / "opt/app.AppImage").c_str());
        r = request(OpenFile, {}, &calls);
        open_builtin_picker(nullptr, r);
        EXPECT_EQ(std::string(builtin_browser.folder), (dir / "opt").string());
    }
    {
        EnvGuard app("ZEPHRA_APPIMAGE_PATH", (dir / "gone/app.AppImage").c_str());
        r = request(OpenFile, {}, &calls, (dir / "missing.gb").string());
        open_builtin_picker(nullptr, r);
        EXPECT_EQ(std::string(builtin_browser.folder), dir.string());
    }
    // Replaced requests are never called back.
    EXPECT_EQ(calls.count, 0);
    // Many requests were opened above with the same callback. Finishing answers just the latest
    // one, so the count goes from 0 to 1.
    finish_builtin_picker(nullptr);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.last, "(null)");
    EXPECT_FALSE(builtin_browser.open);
}

TEST(LauncherBrowser, PatternsAndListingOrder) {
    const fs::path dir = launcher_test::fresh_dir("browser_list");
    for (const char *f : {"A.GB", "b.gbc", "c.gba", "beta", "alpha.gb", ".hidden.gb"})
        write_text(dir / f, "x");
    fs::create_directories(dir / "Alpha");
    fs::create_directories(dir / "Zeta");
    // The link to a folder is listed among the folders. The broken link is left out, although its
    // name matches *.gb.
    fs::create_symlink(dir / "Zeta", dir / "link_to_dir");
    fs::create_symlink(dir / "nowhere", dir / "broken.gb");
    Calls calls;
    // An initial path that is a folder is opened itself, not its parent.
    PickerRequest r = request(OpenFile, {"*.gb", "*.gbc"}, &calls, dir.string());
    open_builtin_picker(nullptr, r);
    // Folders ignore the patterns and come first. Within each group the order ignores case, so
    // A.GB stands before alpha.gb, and the dot puts .hidden.gb ahead of the letters.
    EXPECT_EQ(listed_names(),
              (std::vector<std::string>{"[Folder] Alpha", "[Folder] link_to_dir", "[Folder] Zeta",
                                        ".hidden.gb", "A.GB", "alpha.gb", "b.gbc"}));
    struct Case {
        std::vector<std::string> patterns;
        const char *name;
        bool matches;
    } const cases[] = {
        {{}, "anything", true},           {{"*"}, "x.bin", true},
        {{"*.*"}, "README", true},        {{""}, "x", true},
        {{"*.gb"}, "game.gbc", false},    {{"*.gb"}, "GAME.GB", true},
        {{"*.GB"}, "game.gb", true},      {{"config.ini"}, "CONFIG.INI", true},
        {{"config.ini"}, "a.ini", false}, {{"?.gb"}, "a.gb", false},
        {{"a*.gb"}, "ab.gb", false},      {{"*.gb"}, ".gb", true},
        {{"*.gb"}, "/folder/", false},
    };
    for (const Case &c : cases) {
        // The match reads the patterns from the browser's shared state, so they can be swapped
        // without opening a new request.
        builtin_browser.patterns = c.patterns;
        // A pattern is *, *.*, empty, a star with an extension, or a whole name, each compared
        // without case. Other wildcards do not work: ?.gb misses a.gb and a*.gb misses ab.gb. The
        // path /folder/ has no file name and matches nothing here.
        EXPECT_EQ(browser_entry_matches(c.name), c.matches) << c.name;
    }
    // No patterns: every file, folders first, names folded to lower case.
    const fs::path plain = launcher_test::fresh_dir("browser_order");
    write_text(plain / "beta", "x");
    write_text(plain / "alpha.gb", "x");
    fs::create_directories(plain / "Alpha");
    fs::create_directories(plain / "Zeta");
    r = request(OpenFile, {}, &calls, plain.string());
    open_builtin_picker(nullptr, r);
    EXPECT_EQ(listed_names(),
              (std::vector<std::string>{"[Folder] Alpha", "[Folder] Zeta", "alpha.gb", "beta"}));
    // Folder mode lists folders only.
    r = request(Folder, {}, &calls, plain.string());
    open_builtin_picker(nullptr, r);
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"[Folder] Alpha", "[Folder] Zeta"}));
    // A name that is the beginning of another sorts first. The second check differs in case as
    // well, and abc still does not come before AB.
    EXPECT_TRUE(browser_entry_less({"/x/ab", 0}, {"/x/abc", 0}));
    EXPECT_FALSE(browser_entry_less({"/x/abc", 0}, {"/x/AB", 0}));
    finish_builtin_picker(nullptr);
}

TEST(LauncherBrowser, FolderMessagesLastUntilAMove) {
    const fs::path dir = launcher_test::fresh_dir("browser_missing");
    Calls calls;
    PickerRequest r = request(OpenFile, {}, &calls, dir.string());
    open_builtin_picker(nullptr, r);
    // Writing to the folder field stands for a move; the next listing notices the change.
    std::snprintf(builtin_browser.folder, sizeof builtin_browser.folder, "%s", (dir / "nope").c_str());
    EXPECT_TRUE(listed_names().empty());
    EXPECT_STREQ(builtin_browser.error, "Unable to open this folder.");
    // A second listing of the same folder must not wipe the message, or the user would lose it as
    // soon as the list is read again.
    listed_names();
    EXPECT_STREQ(builtin_browser.error, "Unable to open this folder.") << "kept while the folder is shown";
    std::snprintf(builtin_browser.folder, sizeof builtin_browser.folder, "%s", dir.c_str());
    listed_names();
    EXPECT_STREQ(builtin_browser.error, "") << "a move to a folder that lists clears it";

    // The save target's missing folder, reported on confirm, goes with a move as well, and only then.
    r = request(SaveFile, {}, &calls, dir.string());
    open_builtin_picker(nullptr, r);
    // The name is an absolute path, so its parent folder is checked in place of the folder shown,
    // which does exist.
    std::snprintf(builtin_browser.name, sizeof builtin_browser.name, "%s", (dir / "gone/x.sav").c_str());
    EXPECT_FALSE(builtin_browser_confirm());
    // The folder shown has not changed, so the message from the confirm survives this listing.
    listed_names();
    EXPECT_STREQ(builtin_browser.error, "That folder does not exist.");
    fs::create_directories(dir / "sub");
    std::snprintf(builtin_browser.folder, sizeof builtin_browser.folder, "%s", (dir / "sub").c_str());
    listed_names();
    EXPECT_STREQ(builtin_browser.error, "");
    finish_builtin_picker(nullptr);
}

TEST(LauncherBrowser, ConfirmByKind) {
    const fs::path dir = launcher_test::fresh_dir("browser_confirm");
    write_text(dir / "game.gb", "g");
    write_text(dir / "old.sav", "s");
    fs::create_directories(dir / "sub");
    Calls calls;
    // The helper may write up to 1024 bytes, so it is only for fields of at least that size.
    auto set = [](char *buf, const std::string &text) { std::snprintf(buf, 1024, "%s", text.c_str()); };

    // Open: a matching existing file finishes; others explain with or without the label.
    PickerRequest r = request(OpenFile, {"*.gb"}, &calls, dir.string());
    r.filter_label = "Game Boy ROM";
    open_builtin_picker(nullptr, r);
    set(builtin_browser.name, (dir / "old.sav").string());
    // The file old.sav exists but does not match *.gb, and being listed nowhere does not excuse
    // it: a typed path is checked against the patterns too.
    EXPECT_FALSE(builtin_browser_confirm());
    EXPECT_STREQ(builtin_browser.error, "Select an existing file matching: Game Boy ROM");
    // Without a label the message falls back to general words.
    builtin_browser.filter_label.clear();
    set(builtin_browser.name, (dir / "sub").string());
    // A folder exists as a path but is not a file that can be opened.
    EXPECT_FALSE(builtin_browser_confirm());
    EXPECT_STREQ(builtin_browser.error, "Select an existing file of the right type.");
    set(builtin_browser.name, (dir / "game.gb").string());
    EXPECT_TRUE(builtin_browser_confirm());
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.last, (dir / "game.gb").string());
    EXPECT_FALSE(builtin_browser.open);

    // Folder: only an existing folder.
    r = request(Folder, {}, &calls, dir.string());
    open_builtin_picker(nullptr, r);
    set(builtin_browser.folder, (dir / "missing").string());
    // A folder request is judged by the folder field; the name plays no part.
    EXPECT_FALSE(builtin_browser_confirm());
    EXPECT_STREQ(builtin_browser.error, "Open an existing folder first.");
    set(builtin_browser.folder, (dir / "sub").string());
    EXPECT_TRUE(builtin_browser_confirm());
    EXPECT_EQ(calls.last, (dir / "sub").string());

    // Save: a relative name joins the folder; an existing target warns once; an edit disarms.
    r = request(SaveFile, {}, &calls, dir.string());
    open_builtin_picker(nullptr, r);
    // The steps run on one open request, so each has to replace the error of the step before. The
    // name "sub/" ends in a separator and therefore has no file name, even though the folder
    // exists.
    struct Step {
        std::string name;
        bool finishes;
        const char *error;
    } const steps[] = {
        {"", false, "Type a file name to save as."},
        {"sub/", false, "Type a file name to save as."},
        {(dir / "missing/x.sav").string(), false, "That folder does not exist."},
        {"old.sav", false, "That file already exists. Press Overwrite to replace it."},
    };
    for (const Step &s : steps) {
        set(builtin_browser.name, s.name);
        EXPECT_EQ(builtin_browser_confirm(), s.finishes) << s.name;
        EXPECT_STREQ(builtin_browser.error, s.error) << s.name;
    }
    // The last step named an existing file, so its refusal armed the overwrite. A second confirm
    // with the same name then goes through.
    EXPECT_TRUE(builtin_browser.overwrite_armed);
    EXPECT_TRUE(builtin_browser_confirm()) << "the second press overwrites";
    EXPECT_EQ(calls.last, (dir / "old.sav").string());
    r = request(SaveFile, {}, &calls, dir.string());
    open_builtin_picker(nullptr, r);
    set(builtin_browser.name, "new.sav");
    // A file that does not exist yet needs no warning, and the first confirm finishes. The
    // relative name is joined to the folder shown.
    EXPECT_TRUE(builtin_browser_confirm());
    EXPECT_EQ(calls.last, (dir / "new.sav").string());
}

// The launcher's cfg files hold one path per line, so no picker hands on a name holding a line feed or
// a carriage return; the browser says why and stays open.
TEST(LauncherBrowser, NamesWithLineBreaksAreRefused) {
    const fs::path dir = launcher_test::fresh_dir("browser_breaks");
    const struct {
        PickerKind kind;
        std::string name; // created as a file (a folder for Folder) in dir
    } cases[] = {
        {OpenFile, "two\nlines.gb"},
        {OpenFile, "carriage\rreturn.gb"},
        {SaveFile, "new\nsave.sav"},
        {Folder, "odd\nfolder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        PickerRequest r = request(c.kind, {}, &calls, dir.string());
        open_builtin_picker(nullptr, r);
        const fs::path target = dir / c.name;
        if (c.kind == Folder) {
            // The folder really exists, so the line break is the only ground left for a refusal.
            fs::create_directories(target);
            std::snprintf(builtin_browser.folder, sizeof builtin_browser.folder, "%s", target.c_str());
        } else {
            // An open needs a file that is there. The save target stays absent, which keeps the
            // overwrite warning out of the way.
            if (c.kind == OpenFile)
                write_text(target, "x");
            std::snprintf(builtin_browser.name, sizeof builtin_browser.name, "%s", target.c_str());
        }
        EXPECT_FALSE(builtin_browser_confirm());
        EXPECT_EQ(calls.count, 0);
        EXPECT_NE(std::string(builtin_browser.error).find("line break"), std::string::npos)
            << builtin_browser.error;
        EXPECT_TRUE(builtin_browser.open);
        // The refused request is still open and points to calls, which ends with this loop pass,
        // so it has to be finished here.
        finish_builtin_picker(nullptr);
    }
}

TEST(LauncherBrowser, FinishAllowsANewRequestFromTheCallback) {
    Calls second;
    int first_calls = 0;
    PickerRequest r;
    r.kind = OpenFile;
    // Finishing must close the old request before it runs the callback. Done the other way round,
    // it would close the folder request that the callback has just opened, and the second count
    // would never reach 1.
    r.on_done = [&](const char *) {
        ++first_calls;
        PickerRequest next = request(Folder, {}, &second);
        open_builtin_picker(nullptr, next);
    };
    open_builtin_picker(nullptr, r);
    // No file /x is needed: finishing hands the path on without checking it, unlike a confirm.
    finish_builtin_picker("/x");
    EXPECT_EQ(first_calls, 1);
    EXPECT_TRUE(builtin_browser.open);
    EXPECT_EQ(builtin_browser.kind, Folder);
    finish_builtin_picker(nullptr);
    EXPECT_EQ(second.count, 1);
    // An empty callback completes without calling anything.
    PickerRequest empty;
    open_builtin_picker(nullptr, empty);
    finish_builtin_picker("/y");
    EXPECT_FALSE(builtin_browser.open);
}

TEST(LauncherPickerRequests, FolderUrls) {
    // The parts "./a/.." are resolved first, leaving /home/u. Then each UTF-8 byte is encoded by
    // itself, so the two bytes of the accented letter become %C3%A9 and the space becomes %20.
    EXPECT_EQ(file_url_from_path("/home/u/./a/../Caf\xC3\xA9 x"), "file:///home/u/Caf%C3%A9%20x");
    // A relative path just gets a leading slash; it is not joined to the current folder.
    EXPECT_EQ(file_url_from_path("rel/dir"), "file:///rel/dir");
    // The colon after a drive letter stays as it is, while a colon elsewhere becomes %3A.
    EXPECT_EQ(file_url_from_path("C:/Games"), "file:///C:/Games");
    EXPECT_EQ(file_url_from_path("/a:b"), "file:///a%3Ab");
    // The old texts show that a failure clears the URL and that a success clears the error.
    std::string url = "old", error = "old";
    EXPECT_FALSE(make_folder_url(nullptr, url, error));
    EXPECT_EQ(error, "No folder selected.");
    EXPECT_EQ(url, "");
    EXPECT_FALSE(make_folder_url("", url, error));
    const fs::path dir = launcher_test::fresh_dir("folder_url");
    fs::create_directories(dir / "my mods");
    write_text(dir / "file.txt", "x");
    // A file is no folder, so it gets the message for a missing folder. A path that is absent
    // gives a different text, which is checked only for not being empty.
    EXPECT_FALSE(make_folder_url((dir / "file.txt").c_str(), url, error));
    EXPECT_EQ(error, "The selected folder does not exist.");
    EXPECT_FALSE(make_folder_url((dir / "gone").c_str(), url, error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error, "The selected folder does not exist.");
    EXPECT_TRUE(make_folder_url((dir / "my mods").c_str(), url, error));
    // The test folder is compared unencoded, so its own path must not contain characters that need
    // encoding.
    EXPECT_EQ(url, "file://" + dir.string() + "/my%20mods");
    EXPECT_EQ(error, "");
}
