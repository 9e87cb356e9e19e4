// The mods page's logic without drawing: search matching, the authors line, the integer field's rules,
// the feature list's order and selection, "Disable all", resource prompts and install answers, over a
// fake table that records its calls and over the game's own table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_model.h"
#include "mod_resources.h"
#include "mod_search.h"
#include "mod_widgets.h"
#include "mods_page.h"
#include "netplay_records.h"
#include "zephra_launcher_mods.h"

namespace {

// Taking the field as an array lets N be its real size, so a longer text is cut to N - 1
// characters and still ends in a zero byte. The text goes through "%s", so a percent sign in it is
// copied as it stands.
template <size_t N> void put(char (&field)[N], const char *text) {
    std::snprintf(field, N, "%s", text);
}

// Fields not named here stay zero, so a feature starts switched off with maturity 0. The default
// package id "pkg" is the one the resource tests pass by hand.
ZephraLauncherCModFeature feature(const char *name, const char *id, const char *group = "",
                                  const char *package_id = "pkg") {
    ZephraLauncherCModFeature f{};
    put(f.name, name);
    put(f.id, id);
    put(f.group, group);
    put(f.package_id, package_id);
    return f;
}

// A fake mod table: features with an enabled flag, resources per feature, and a log of calls.
struct Fake {
    std::vector<ZephraLauncherCModFeature> features;
    std::vector<ZephraLauncherCModResource> resources;
    // Calls are logged before the fake decides whether to refuse them, so a refused call appears
    // here too, in the order it was made.
    std::vector<std::string> calls;
    // The table's last_error hands out a pointer into this string, so the text has to be read
    // before the next call changes it.
    std::string error;
    // This is an index into features, not a row of the sorted list; -1 lets every valid index
    // succeed.
    int fail_describe = -1;      // describe_feature fails for this index
    std::string fail_switch_off; // set_feature_enabled(…, 0) fails for this feature id
    std::string refuse_path;     // set_resource_path refuses this path
    // Slots the constructor does not fill stay null, which is how a table without an operation is
    // imitated.
    ZephraLauncherCMods table{};

    // The lambdas capture nothing, so they convert to the table's plain function pointers and
    // reach their state through user. That pointer is this object's address: a copied Fake would
    // still act on the original, so the tests build it in place and pass only its table.
    Fake() {
        table.user = this;
        table.feature_count = [](void *u) { return static_cast<int>(self(u).features.size()); };
        table.describe_feature = [](void *u, int i, ZephraLauncherCModFeature *out) {
            Fake &f = self(u);
            if (i < 0 || i >= static_cast<int>(f.features.size()) || i == f.fail_describe)
                return 0;
            *out = f.features[static_cast<size_t>(i)];
            return 1;
        };
        table.describe_feature_option = [](void *, const char *, const char *, int,
                                           ZephraLauncherCModOption *) { return 0; };
        table.set_feature_option = [](void *, const char *, const char *, const char *, const char *) {
            return 0;
        };
        // The id alone picks the feature; the package is ignored. A refused switch-off sets its
        // own error and leaves the flag alone, while a successful switch overwrites the error with
        // "rollback text". Code that reads last_error only after rolling back would therefore show
        // the wrong reason.
        table.set_feature_enabled = [](void *u, const char *, const char *id, int on) {
            Fake &f = self(u);
            f.calls.push_back(std::string(on ? "on " : "off ") + id);
            if (!on && f.fail_switch_off == id) {
                f.error = std::string("cannot switch off ") + id;
                return 0;
            }
            f.error = "rollback text";
            for (auto &x : f.features)
                if (std::strcmp(x.id, id) == 0)
                    x.enabled = on;
            return 1;
        };
        table.last_error = [](void *u) { return self(u).error.c_str(); };
        // The package and feature ids are ignored here and in the two slots below, so whichever
        // feature is asked about has the same resource list.
        table.resource_count = [](void *u, const char *, const char *) {
            return static_cast<int>(self(u).resources.size());
        };
        table.describe_resource = [](void *u, const char *, const char *, int i,
                                     ZephraLauncherCModResource *out) {
            Fake &f = self(u);
            if (i < 0 || i >= static_cast<int>(f.resources.size()))
                return 0;
            *out = f.resources[static_cast<size_t>(i)];
            return 1;
        };
        // An accepted path is stored in the resource, so a later describe_resource returns it and
        // the file no longer counts as missing. A refused path is logged but not stored.
        table.set_resource_path = [](void *u, const char *, const char *, const char *rid, const char *path) {
            Fake &f = self(u);
            f.calls.push_back(std::string("path ") + rid + "=" + path);
            if (f.refuse_path == path) {
                f.error = "not the expected file";
                return 0;
            }
            for (auto &r : f.resources)
                if (std::strcmp(r.id, rid) == 0)
                    put(r.path, path);
            return 1;
        };
    }
    static Fake &self(void *u) { return *static_cast<Fake *>(u); }
};

// The path is left empty and present is zero, so a required resource built here counts as missing
// until a test changes it.
ZephraLauncherCModResource resource(const char *id, const char *label, int required, int folder = 0) {
    ZephraLauncherCModResource r{};
    put(r.id, id);
    put(r.label, label);
    r.required = required;
    r.is_folder = folder;
    return r;
}

// The model only borrows the table, so the fake that owns it must be declared first and outlive
// the model.
LauncherModel model_with(ZephraLauncherCMods *mods) {
    LauncherModel m{};
    m.mods = mods;
    return m;
}

} // namespace

// The query is looked up as one run of text, not word by word: "edition dx-" matches because the
// name "Colour edition" is followed by a blank and the id "dx-color".
TEST(ModSearch, FeatureQueries) {
    ZephraLauncherCModFeature dx = feature("Colour edition", "dx-color", "Presentation");
    put(dx.package_name, "Velkora DX");
    ZephraLauncherCModFeature exp = feature("Wide view", "wide", "Presentation");
    // Maturity 1 makes the word "experimental" searchable and maturity 2 the word "developer";
    // neither word is in the texts set here, so those matches can only come from this number.
    exp.maturity = 1;
    ZephraLauncherCModFeature dev = feature("Probe", "probe");
    dev.maturity = 2;
    const struct {
        const char *search;
        const ZephraLauncherCModFeature *f;
        bool match;
    } cases[] = {
        {"", &dx, true},
        {"dx", &dx, true},          // the id, and the capital DX of the package name
        {"DX-COLOR", &dx, true},    // ASCII case is ignored both ways
        {"edition dx-", &dx, true}, // the end of the name, the blank, the start of the id
        {"presentation colour", &dx, false},
        {"experimental", &exp, true}, // the maturity word, not in the feature's own texts
        {"experimental", &dx, false},
        {"developer", &dev, true},
        {"DEVELOPER", &exp, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mod_feature_matches_filter(c.search, c.f), c.match) << c.search << " / " << c.f->id;
    // Only ASCII letters fold: an accented capital does not meet its small letter.
    ZephraLauncherCModFeature accented = feature("\xC3\xA9t\xC3\xA9", "e");
    // The accented letters differ in their second byte, 0x89 against 0xA9, and bytes outside ASCII
    // are compared as they are. In the next check only the T differs in case, so it matches.
    EXPECT_FALSE(mod_feature_matches_filter("\xC3\x89T\xC3\x89", &accented));
    EXPECT_TRUE(mod_feature_matches_filter("\xC3\xA9T\xC3\xA9", &accented));
}

// Two queries run across joins between fields: "color vkra" needs the id right after the name, and
// "bo runs" needs the description right after the authors. "mit" occurs only in the license, which
// is not searched.
TEST(ModSearch, PackageQueries) {
    ZephraLauncherCModPackage p{};
    put(p.id, "vkra-dx-color");
    put(p.name, "DX Color");
    put(p.authors, "Ana and Bo");
    put(p.description, "Runs the colour edition.");
    put(p.license, "MIT");
    const struct {
        const char *search;
        bool match;
    } cases[] = {{"", true},           {"dx color", true}, {"ana AND", true}, {"colour edition", true},
                 {"color vkra", true}, {"mit", false},     {"bo runs", true}};
    for (const auto &c : cases)
        EXPECT_EQ(mod_package_matches_search(c.search, &p), c.match) << c.search;
}

TEST(ModAuthors, NamesBecomeLinksInTextOrder) {
    auto link = [](const char *name, const char *url) {
        ZephraLauncherCModAuthorLink l{};
        put(l.name, name);
        put(l.address, url);
        return l;
    };
    // Each piece is written with its own brackets, <text|address> for a link and [text] for plain
    // text, so the expected strings pin down where the pieces split as well as what they say.
    auto render = [](const std::vector<ModAuthorPiece> &pieces) {
        std::string s;
        for (const auto &p : pieces)
            s += p.url.empty() ? "[" + p.text + "]" : "<" + p.text + "|" + p.url + ">";
        return s;
    };
    const ZephraLauncherCModAuthorLink bo_ana[] = {link("Bo", "b://"), link("Ana", "a://")};
    const ZephraLauncherCModAuthorLink no_url[] = {link("Ana", "")};
    const ZephraLauncherCModAuthorLink overlap[] = {link("Ana", "1://"), link("Ana B", "2://")};
    // The links are given as Bo then Ana, yet the pieces follow the authors text. A link may be
    // used more than once, as with the two Bo's, and one without an address leaves its name plain.
    const struct {
        const char *authors;
        const ZephraLauncherCModAuthorLink *links;
        int count;
        const char *expected;
    } cases[] = {
        {"Ana and Bo", bo_ana, 2, "<Ana|a://>[ and ]<Bo|b://>"},
        {"Ana and Bo", bo_ana, 0, "[Ana and Bo]"},
        {"Ana", no_url, 1, "[Ana]"},
        {"Bo, Bo and Cy", bo_ana, 2, "<Bo|b://>[, ]<Bo|b://>[ and Cy]"},
        {"Ana Bell", overlap, 2, "<Ana|1://>[ Bell]"}, // equal positions: the earlier link wins
        {"", bo_ana, 2, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(render(mod_author_pieces(c.authors, c.links, c.count)), c.expected) << c.authors;
}

TEST(ModAuthors, OnlyWebAddressesAreOpened) {
    const struct {
        const char *url;
        bool opens;
    } cases[] = {{"https://example.org/mod", true},
                 {"HTTP://example.org", true},
                 {"https://", false},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"", false},
                 {nullptr, false},
                 {"ftp://example.org", false}};
    for (const auto &c : cases)
        EXPECT_EQ(mod_link_openable(c.url), c.opens) << (c.url ? c.url : "(null)");
}

// Reading a text and committing a value are separate steps. Reading does not clamp, so "-7" with a
// minimum of 0 stays -7. Text that is no whole number, or does not fit 64 bits, gives the minimum,
// but an empty field reads as 0 even when the minimum is 5.
TEST(ModOptionRules, IntegerTextClampAndStepGrid) {
    const struct {
        const char *text;
        int64_t min, expected;
    } reads[] = {{"12", 0, 12}, {"-7", 0, -7}, {"", 5, 0},
                 {"abc", 3, 3}, {"5x", 3, 3},  {"99999999999999999999", -1, -1},
                 {" 4", 0, 4}};
    for (const auto &r : reads)
        EXPECT_EQ(mod_integer_from_text(r.text, r.min), r.expected) << '"' << r.text << '"';
    // The value is clamped first and then moved down to the grid that starts at min: 12 in 0..10
    // by 3 becomes 10, then 9, and -4 from -10 by 4 is 6 above min, so it drops to -6. In the last
    // row the distance from min is 2^64 - 1, which only fits unsigned arithmetic; its remainder by
    // 1000 is 615, so the result is INT64_MAX - 615.
    const struct {
        int64_t value, min, max, step, expected;
    } commits[] = {
        {10, 0, 10, 3, 9},
        {-5, 0, 10, 3, 0},
        {12, 0, 10, 3, 9}, // the plus button past the top
        {7, 0, 10, 0, 7},
        {7, 0, 10, -2, 7},    // a step below 1 snaps nothing
        {4, 10, 0, 1, 10},    // min above max: always min
        {-4, -10, 10, 4, -6}, // the grid starts at min
        {INT64_MAX, INT64_MIN, INT64_MAX, 1000,
         INT64_MAX - (static_cast<int64_t>(
                         (static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(INT64_MIN)) % 1000))},
    };
    for (const auto &c : commits)
        EXPECT_EQ(mod_integer_commit(c.value, c.min, c.max, c.step), c.expected)
            << c.value << " in " << c.min << ".." << c.max << " by " << c.step;
}

TEST(ModOptionRules, SafeLabelShowsOutsideIdMarks) {
    char out[64];
    // A blank is put between neighbouring # signs of the shown text, so "##" becomes "# #" and
    // "###" becomes "# # #". The id part is appended untouched and keeps its marks.
    mods_safe_label(out, sizeof out, "A##B###C", "###row");
    EXPECT_STREQ(out, "A# #B# # #C###row");
    // A null id part adds nothing, and the percent sign comes through because the label is not
    // used as a format.
    mods_safe_label(out, sizeof out, "plain %s", nullptr);
    EXPECT_STREQ(out, "plain %s");
}

TEST(ModFeatureRows, SortedByGroupNamePackageAndIdWithTheSelectionRepaired) {
    Fake fake;
    fake.features = {feature("Zed", "z", "Look"), feature("Alpha", "b", "Look", "p2"),
                     feature("Alpha", "a", "Look", "p2"), feature("Alpha", "c", "Look", "p1"),
                     feature("Solo", "s")};
    LauncherModel m = model_with(&fake.table);
    // The selection is an index into the table, not a position in the sorted rows. Only 0 to 4
    // exist here, so 9 has to be brought back into range.
    m.mods_selected_feature = 9;
    int listed = 0;
    // Building the rows also repairs the model's selection and reports through listed how many
    // features could be described, before the search narrows them.
    std::vector<ModFeatureRow> rows = mod_feature_rows(&m, &listed);
    std::string order;
    for (const auto &r : rows)
        order += std::to_string(r.index) + r.feature.id + " ";
    EXPECT_EQ(order, "4s 3c 2a 1b 0z ") << "the unnamed group first, then by name, package and id";
    EXPECT_EQ(listed, 5);
    EXPECT_EQ(m.mods_selected_feature, 4) << "beyond the count: the last feature";

    // A selection that does not describe moves to the first row; with no rows, to the first listed.
    fake.fail_describe = 4;
    rows = mod_feature_rows(&m, &listed);
    // Feature 4 can no longer be described, so "3c" is now the first row, and the selection takes
    // its table index 3.
    EXPECT_EQ(m.mods_selected_feature, 3);
    put(m.mods_search, "nothing like this");
    // The previous call moved the selection to 3, so it is put back on the index that cannot be
    // described. The search leaves no rows this time, and the choice falls to index 0, the first
    // feature that can be described.
    m.mods_selected_feature = 4;
    rows = mod_feature_rows(&m, &listed);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(listed, 4);
    EXPECT_EQ(m.mods_selected_feature, 0);

    fake.features.clear();
    m.mods_selected_feature = 3;
    rows = mod_feature_rows(&m, &listed);
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(m.mods_selected_feature, 0);
}

// The same fake goes through a refused switch, a failed describe, a success and another failure,
// so each step starts from the state the one before it left.
TEST(ModDisableAll, AllOrNothing) {
    Fake fake;
    fake.features = {feature("A", "a"), feature("B", "b"), feature("Off", "o"), feature("C", "c")};
    for (auto &f : fake.features)
        f.enabled = std::strcmp(f.id, "o") != 0;
    LauncherModel m = model_with(&fake.table);

    fake.fail_switch_off = "c";
    EXPECT_FALSE(mods_disable_all(&m));
    // "o" is already off and gets no call. When "c" refuses, the features switched off so far are
    // switched on again in reverse order, b before a, and "c" needs no undoing.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"off a", "off b", "off c", "on b", "on a"}));
    EXPECT_STREQ(m.status_line, "cannot switch off c") << "the first failure's text, not the rollback's";
    EXPECT_FALSE(mods_status_good(&m)) << "a failure is drawn as a warning";
    for (const auto &f : fake.features)
        EXPECT_EQ(f.enabled, std::strcmp(f.id, "o") != 0) << f.id;

    fake.calls.clear();
    fake.fail_describe = 2;
    // The rollback above left "rollback text" in the error; clearing it makes the table give no
    // reason, so the general message is expected.
    fake.error.clear();
    EXPECT_FALSE(mods_disable_all(&m));
    // Index 2 lies behind two enabled features, so an empty log shows that the whole list is
    // described before the first one is switched.
    EXPECT_TRUE(fake.calls.empty()) << "a failed describe changes nothing";
    EXPECT_STREQ(m.status_line, "The mod operation failed.");

    fake.fail_describe = -1;
    fake.fail_switch_off.clear();
    EXPECT_TRUE(mods_disable_all(&m));
    EXPECT_STREQ(m.status_line, "All mod features disabled. Changes apply on PLAY.");
    EXPECT_TRUE(mods_status_good(&m)) << "a success is drawn in the success colour";
    for (const auto &f : fake.features)
        EXPECT_EQ(f.enabled, 0) << f.id;
    // The next failure takes the line back to the warning colour.
    fake.fail_describe = 0;
    // Every feature is off by now, yet a describe that fails still makes the operation fail, even
    // with nothing left to switch.
    EXPECT_FALSE(mods_disable_all(&m));
    EXPECT_FALSE(mods_status_good(&m));
}

// The fixture replaces the file picker with one that records each request and answers at once from
// a prepared list. Because done is called inside the picker, a chain of prompts has run to its end
// when the call that started it returns.
class ModResources : public ::testing::Test {
  protected:
    struct Request {
        bool folder;
        std::string title;
    };
    std::vector<Request> requests;
    // Only pointers are held, so the answers are string literals. They are matched to requests by
    // position, and clearing requests starts again at the first answer.
    std::vector<const char *> answers; // one per request; null cancels
    void SetUp() override {
        mods_set_picker([this](bool folder, const char *title, const std::vector<std::string> &, const char *,
                               ModPickCallback done) {
            // The request is recorded before its answer is looked up, so the first one sees size 1
            // and takes answers[0]. Requests beyond the list get null, which cancels and ends a
            // chain that runs longer than the test expected.
            requests.push_back({folder, title});
            const char *answer = requests.size() <= answers.size() ? answers[requests.size() - 1] : nullptr;
            done(answer);
        });
    }
    // The picker is shared by the whole program and holds a pointer to this fixture, so it must be
    // removed before the fixture is destroyed. The install test below also relies on no picker
    // being set.
    void TearDown() override { mods_set_picker(nullptr); }
};

TEST_F(ModResources, PromptAsksForEachRequiredFileUntilCancelled) {
    Fake fake;
    fake.resources = {resource("r1", "Disc image", 1), resource("opt", "Extras", 0),
                      resource("r2", "Music", 1, 1), resource("r3", "Voices", 1)};
    LauncherModel m = model_with(&fake.table);
    // The answers go to r1, r2 and r3: the optional "opt" is passed over and uses none of them.
    answers = {"/data/disc.bin", "/data/music", nullptr};
    const ZephraLauncherCModFeature f = feature("F", "f");
    mods_switch_feature(&m, &f, true);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].title, "Disc image");
    EXPECT_FALSE(requests[0].folder);
    EXPECT_TRUE(requests[1].folder) << "a folder resource opens the folder picker";
    EXPECT_EQ(requests[2].title, "Voices");
    // The feature is switched on before the first prompt, and the cancelled third one sends no
    // path. There is no "off f" either: cancelling leaves the feature on with its file still
    // missing.
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"on f", "path r1=/data/disc.bin", "path r2=/data/music"}));
    EXPECT_STREQ(m.status_line, "Voices not selected. Select it under Files before PLAY.");

    // Switching off never prompts.
    requests.clear();
    // r3 still has no path at this point, so the empty request list comes from switching off and
    // not from having all files.
    mods_switch_feature(&m, &f, false);
    EXPECT_TRUE(requests.empty());
}

TEST_F(ModResources, RefusedFileEndsTheChainWithTheTablesReason) {
    Fake fake;
    fake.resources = {resource("r1", "Disc image", 1), resource("r2", "Music", 1)};
    fake.refuse_path = "/wrong.bin";
    LauncherModel m = model_with(&fake.table);
    answers = {"/wrong.bin"};
    prompt_missing_mod_resources(&m, "pkg", "f", 0);
    // r2 is missing as well, but it is not asked for once the table has refused r1's file.
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_STREQ(m.status_line, "not the expected file");

    // An accepted single pick reports the label.
    requests.clear();
    answers = {"/disc.bin"};
    // This pick also prepares the next step: the fake stores "/disc.bin" in r1, so the prompt that
    // follows starts with r2.
    pick_mod_feature_resource(&m, "pkg", "f", &fake.resources[0], nullptr);
    EXPECT_STREQ(m.status_line, "Disc image verified. Changes apply on PLAY.");
    // A resource that already has a path is not asked for again.
    requests.clear();
    answers = {"/music.ogg"};
    prompt_missing_mod_resources(&m, "pkg", "f", 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Music");
}

TEST(ModInstall, AnswersWithoutAnInstallSlotReportTheFailure) {
    Fake fake;
    LauncherModel m = model_with(&fake.table);
    mods_install_picked(&m, &fake.table, nullptr);
    EXPECT_STREQ(m.status_line, "") << "a cancelled pick does nothing";
    // Without an install operation the table's own error text is shown when it has one, and the
    // general message when it is empty, as the second attempt checks.
    fake.error = "packages cannot be installed here";
    mods_install_picked(&m, &fake.table, "/x.gbmod");
    EXPECT_STREQ(m.status_line, "packages cannot be installed here");
    fake.error.clear();
    mods_install_picked(&m, &fake.table, "/x.gbmod");
    EXPECT_STREQ(m.status_line, "The mod operation failed.");
    // Without a picker a request answers as cancelled and says why.
    bool answered = false;
    // The callback writes to a local variable, and the check right after it needs the answer to
    // have come before the request returns.
    request_mod_picker(&m, false, "Install Mod Package", {"*.gbmod"}, "label",
                       [&](const char *path) { answered = path == nullptr; });
    EXPECT_TRUE(answered);
    EXPECT_STREQ(m.status_line, "No file picker is available in this build.");
}

// The lobby's mods over a table whose files belong to a package and feature each.
struct LobbyFake {
    std::vector<ZephraLauncherCNetplayLobbyMod> mods;
    // Reading the lobby mod at this index fails, as for a broken record; -1 lets every one be
    // read.
    int fail_get = -1;
    // Unlike in Fake, each file belongs to one package and feature, so a lookup with the wrong ids
    // finds nothing.
    struct Owned {
        std::string package, feature;
        ZephraLauncherCModResource resource;
    };
    std::vector<Owned> files;
    ZephraLauncherCNetplay netplay{};
    ZephraLauncherCMods table{};

    // Both tables carry the same user pointer, so the lobby's mods and their files come from one
    // object, which must stay where it was built.
    LobbyFake() {
        netplay.user = table.user = this;
        netplay.lobby_mod_count = [](void *u) { return static_cast<int>(self(u).mods.size()); };
        netplay.get_lobby_mod = [](void *u, int i, ZephraLauncherCNetplayLobbyMod *out) {
            LobbyFake &f = self(u);
            if (i == f.fail_get)
                return 0;
            *out = f.mods[static_cast<size_t>(i)];
            return 1;
        };
        table.resource_count = [](void *u, const char *pkg, const char *feat) {
            return static_cast<int>(self(u).owned(pkg, feat).size());
        };
        // The index counts within the files of one feature, not within the whole list. Count and
        // describe both go through owned(), so they agree on the order.
        table.describe_resource = [](void *u, const char *pkg, const char *feat, int i,
                                     ZephraLauncherCModResource *out) {
            const auto list = self(u).owned(pkg, feat);
            if (i < 0 || i >= static_cast<int>(list.size()))
                return 0;
            *out = list[static_cast<size_t>(i)];
            return 1;
        };
    }
    std::vector<ZephraLauncherCModResource> owned(const char *pkg, const char *feat) const {
        std::vector<ZephraLauncherCModResource> out;
        for (const Owned &o : files)
            if (o.package == pkg && o.feature == feat)
                out.push_back(o.resource);
        return out;
    }
    // feature_ids is one comma-separated text; the test puts empty entries in it to check that
    // they are skipped.
    void add_mod(const char *package_id, const char *name, int available, const char *feature_ids) {
        ZephraLauncherCNetplayLobbyMod mod{};
        put(mod.package_id, package_id);
        put(mod.name, name);
        put(mod.feature_ids, feature_ids);
        mod.available = available;
        mods.push_back(mod);
    }
    // The label doubles as the resource id, so two files given the same label also share an id.
    // The verified flag is stored in present, while the path stays empty.
    void add_file(const char *package, const char *feature, const char *label, int required, int verified) {
        ZephraLauncherCModResource r = resource(label, label, required);
        r.present = verified;
        files.push_back({package, feature, r});
    }
    static LobbyFake &self(void *u) { return *static_cast<LobbyFake *>(u); }
};

TEST(ModLobbyFiles, MissingListHoldsEachRequiredUnverifiedFileOfTheRunnableLobbyModsOnce) {
    LobbyFake lobby;
    lobby.add_mod("a", "Mod A", 1, "f1,,f2");
    lobby.add_mod("broken", "Broken", 1, "f1"); // its record cannot be read
    lobby.add_mod("b", "Mod B", 0, "f1");       // cannot run here
    lobby.add_mod("c", "Mod C", 1, "f3,");
    lobby.fail_get = 1;
    lobby.add_file("a", "f1", "Disc image", 1, 0);
    lobby.add_file("a", "f1", "Extras", 0, 0);
    lobby.add_file("a", "f1", "Music", 1, 1);
    lobby.add_file("a", "f2", "Voices", 1, 0);
    lobby.add_file("broken", "f1", "Broken file", 1, 0);
    lobby.add_file("b", "f1", "Bonus", 1, 0);
    lobby.add_file("c", "f3", "Disc image", 1, 0); // the same file as Mod A's: listed once
    lobby.add_file("c", "f3", "Manual", 1, 0);
    LauncherModel m = model_with(&lobby.table);

    // Mod A gives "Disc image" and "Voices": "Extras" is optional and "Music" is verified. The
    // second mod cannot be read and the third is not available, but the walk goes on to Mod C,
    // where "Disc image" is a repeat and only "Manual" is added.
    const std::vector<MissingModResource> missing = collect_missing_mod_resources(&m, &lobby.netplay);
    std::vector<std::string> seen;
    for (const MissingModResource &r : missing)
        seen.push_back(r.package_id + "/" + r.feature_id + " " + r.package_name + ": " + r.resource.label);
    EXPECT_EQ(seen, (std::vector<std::string>{"a/f1 Mod A: Disc image", "a/f2 Mod A: Voices",
                                              "c/f3 Mod C: Manual"}));

    EXPECT_TRUE(collect_missing_mod_resources(&m, nullptr).empty()) << "no netplay table";
    // A netplay table that lacks this operation gives an empty list, just as a null table does,
    // although it still reports four mods.
    lobby.netplay.get_lobby_mod = nullptr;
    EXPECT_TRUE(collect_missing_mod_resources(&m, &lobby.netplay).empty());
}
