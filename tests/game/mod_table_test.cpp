// The game's mod table, driven the way the launcher's mods page drives it: every entry tested for null,
// every record zeroed before a describe call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "game.h"
#include "game_test_env.h"
#include "mod_table.h"
#include "mods_settings.h"

namespace fs = std::filesystem;
using namespace game_test;

namespace {

// The launcher's reading of a table: the features tab (features, their options by kind and their choices)
// and the installed-packages tab, as text lines; controls whose entries are null are left out.
std::string browse(const ZephraLauncherCMods &t) {
    std::string out;
    // All five entries are needed for the features tab. With one missing the whole tab is dropped
    // and the package options are listed in its place.
    const bool features_complete = t.feature_count && t.describe_feature && t.describe_feature_option &&
                                   t.set_feature_enabled && t.set_feature_option;
    if (t.package_count && t.describe_package) {
        for (int i = 0, n = t.package_count(t.user); i < n; ++i) {
            ZephraLauncherCModPackage p;
            std::memset(&p, 0, sizeof p);
            // A refused describe ends the list instead of skipping the entry, so a provider must
            // accept every index below its count.
            if (!t.describe_package(t.user, i, &p))
                break;
            out += "package " + std::string(p.id) + " v" + p.version + " '" + p.name +
                   "' enabled=" + std::to_string(p.enabled) + " options=" + std::to_string(p.option_count) +
                   (p.removable && t.remove_package ? " removable" : "") + "\n";
            // Package options are printed only without the features tab; otherwise the same
            // settings would appear twice.
            if (!features_complete && t.describe_package_option) {
                for (int k = 0; k < p.option_count; ++k) {
                    ZephraLauncherCModOption o;
                    std::memset(&o, 0, sizeof o);
                    if (!t.describe_package_option(t.user, p.id, k, &o))
                        break;
                    out += "  package option " + std::string(o.key) + "=" + o.value + "\n";
                }
            }
        }
    }
    if (!features_complete)
        return out;
    for (int i = 0, n = t.feature_count(t.user); i < n; ++i) {
        ZephraLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (!t.describe_feature(t.user, i, &f))
            break;
        // Skips just this feature; stable ones after it are still listed.
        if (t.hide_unstable && f.maturity)
            continue;
        out += "feature " + std::string(f.package_id) + "/" + f.id + " '" + f.name + "' [" + f.group +
               "] enabled=" + std::to_string(f.enabled) + " error=" + std::to_string(f.has_error) +
               " status='" + f.status + "'\n";
        for (int k = 0; k < f.option_count; ++k) {
            ZephraLauncherCModOption o;
            std::memset(&o, 0, sizeof o);
            if (!t.describe_feature_option(t.user, f.package_id, f.id, k, &o))
                break;
            out += "  option " + std::string(o.key) + " '" + o.label + "' kind=" + std::to_string(o.kind) +
                   " value=" + o.value + " default=" + o.default_value + (o.read_only ? " read-only" : "") +
                   "\n";
            // Only options of the choice kind have a list to walk. Others are complete with the
            // line above.
            if (o.kind != kModOptionChoice || !t.describe_feature_choice)
                continue;
            for (int c = 0; c < o.choice_count; ++c) {
                ZephraLauncherCModChoice ch;
                std::memset(&ch, 0, sizeof ch);
                if (!t.describe_feature_choice(t.user, f.package_id, f.id, o.key, c, &ch))
                    break;
                // A choice without a label is shown by its value.
                out += "    choice " + std::string(ch.value) + " '" + (ch.label[0] ? ch.label : ch.value) +
                       "'\n";
            }
        }
    }
    return out;
}

// Gives each test empty state and asset folders, no overriding environment variables and a
// settings folder of its own. The patch is therefore absent until a test calls add_patch.
class ModTable : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_folders();
        for (const char *v : {"VKRA_WIDESCREEN", "VKRA_DX", "VKRA_SPAWNS"})
            unsetenv(v);
        dir = root() / "modtable";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Loads the settings from a file with the given text and returns the filled table.
    ZephraLauncherCMods &load(const std::string &ini) {
        // The file has to exist before the settings are loaded, and the settings before the table
        // is filled.
        write_text(dir / "vkra-mods.ini", ini);
        mods_load_settings(dir.c_str());
        return *mods_fill_table();
    }
    // The tests that use this look only at the reported status and the listing, for which these
    // four bytes are enough; it is not a patch that could be applied.
    void add_patch() { write_text(asset_dir() / "vkradx_v181.bps", "BPS1"); }
    fs::path dir;
};

// Package and feature ids are separate strings, and a call needs a matching pair. The refusal test
// mixes them on purpose.
constexpr const char *kWide = "vkra-adaptive-widescreen";
constexpr const char *kWideFeature = "adaptive-widescreen";
constexpr const char *kDx = "vkra-dx-color";
constexpr const char *kDxFeature = "dx-color";

} // namespace

TEST_F(ModTable, ProviderFillsTheSameTableOnceLoadedAndLeavesTheRestNull) {
    load("AdaptiveWidescreen=1\n");
    mods_settings()->Width = 512; // an in-memory change that a reload would lose
    // The settings are already loaded, so neither another folder nor a null one may trigger a new
    // load. If one did, the Width of 512 set in memory would be lost, because the file has no
    // Width line.
    ZephraLauncherCMods *a = game_mod_provider((root() / "elsewhere").c_str());
    // A copy by value, since a and b point to the same table and comparing them with each other
    // would prove nothing.
    ZephraLauncherCMods copy = *a;
    ZephraLauncherCMods *b = game_mod_provider(nullptr);
    ASSERT_EQ(a, b);
    EXPECT_EQ(std::memcmp(&copy, b, sizeof copy), 0);
    EXPECT_EQ(mods_settings()->AdaptiveWidescreen, 1);
    EXPECT_EQ(mods_settings()->Width, 512);

    EXPECT_EQ(a->user, nullptr);
    EXPECT_STREQ(a->package_extension, ".gbmod");
    EXPECT_STREQ(a->package_picker_label, "Game Boy mod package (.gbmod)");
    EXPECT_EQ(a->commit, &mods_save_settings);
    EXPECT_EQ(a->last_error, &mods_last_status);
    EXPECT_TRUE(a->package_count && a->describe_package && a->describe_package_option &&
                a->describe_package_choice && a->set_package_enabled && a->set_package_option &&
                a->feature_count && a->describe_feature && a->describe_feature_option &&
                a->describe_feature_choice && a->set_feature_enabled && a->set_feature_option);
    // A null entry is how the table tells the launcher to leave a control out. With remove_package
    // null, for example, browse never prints "removable".
    EXPECT_FALSE(a->version_count || a->describe_version || a->install_package || a->remove_package ||
                 a->select_version || a->validation_count || a->describe_validation || a->prepare_for_match ||
                 a->resource_count || a->describe_resource || a->set_resource_path || a->load_error_count ||
                 a->describe_load_error || a->stage || a->stage_token);
    EXPECT_EQ(a->hide_unstable, 0);
    EXPECT_EQ(a->staging, 0);
}

TEST_F(ModTable, LauncherSeesTheCatalogueWithTheCurrentSettings) {
    add_patch();
    const ZephraLauncherCMods &t = load("AdaptiveWidescreen=1\nWidth=336\nDX=0\nSpawns=0\n");
    // The text follows the file: Width=336 is shown as 21:9 and Spawns=0 as Original, while the
    // defaults stay Fit and Extended. DX color has no options, hence no lines under its feature,
    // and its status is "Off" although the patch is present, because DX=0.
    EXPECT_EQ(browse(t),
              "package vkra-adaptive-widescreen v1 'Adaptive widescreen' enabled=1 options=2\n"
              "package vkra-dx-color v1 'DX color' enabled=0 options=0\n"
              "feature vkra-adaptive-widescreen/adaptive-widescreen 'Adaptive widescreen' "
              "[Presentation] enabled=1 error=0 status='Enabled'\n"
              "  option aspect 'Aspect ratio' kind=1 value=21:9 default=Fit\n"
              "    choice Fit 'Fit to window'\n"
              "    choice 16:9 '16:9'\n"
              "    choice 21:9 '21:9'\n"
              "    choice 32:9 '32:9'\n"
              "  option spawns 'Enemy spawns' kind=1 value=Original default=Extended\n"
              "    choice Original 'Original (vanilla timing)'\n"
              "    choice Extended 'Extended (to the view edge)'\n"
              "feature vkra-dx-color/dx-color 'DX color' [Presentation] enabled=0 error=0 "
              "status='Off: the game runs faithfully, as the original monochrome Game Boy release.'\n");

    // A launcher whose feature interface is incomplete falls back to the package controls.
    ZephraLauncherCMods partial = t;
    // The copy keeps the game's own table intact. Clearing this single entry makes the feature
    // interface incomplete, so browse prints the package options, with the same values as before.
    partial.set_feature_option = nullptr;
    EXPECT_EQ(browse(partial),
              "package vkra-adaptive-widescreen v1 'Adaptive widescreen' enabled=1 options=2\n"
              "  package option aspect=21:9\n"
              "  package option spawns=Original\n"
              "package vkra-dx-color v1 'DX color' enabled=0 options=0\n");
}

TEST_F(ModTable, FeatureStatusFollowsSettingsAndPatch) {
    // DX is on, but SetUp emptied the asset folder, so the patch is missing. Width=200 matches
    // none of the offered aspect ratios.
    ZephraLauncherCMods &t = load("AdaptiveWidescreen=0\nWidth=200\nDX=1\n");
    ZephraLauncherCModFeature f;
    // The record is not cleared first, so the checks below rely on the callback filling the fields
    // they read.
    ASSERT_EQ(t.describe_feature(t.user, 1, &f), 1);
    EXPECT_STREQ(
        f.status,
        "Unavailable: vkradx_v181.bps is missing next to the executable. The faithful build will run.");
    EXPECT_EQ(f.has_error, 1);
    // enabled reports the setting and has_error the missing patch, so the two can be 1 together.
    EXPECT_EQ(f.enabled, 1);
    add_patch();
    // Nothing is reloaded between the two calls: the new status shows that the patch is looked for
    // at the time of the describe, not remembered from the load.
    ASSERT_EQ(t.describe_feature(t.user, 1, &f), 1);
    EXPECT_STREQ(f.status,
                 "On: boots Velkora DX v1.8.1, patched from your ROM in memory. Separate save file.");
    EXPECT_EQ(f.has_error, 0);
    ASSERT_EQ(t.describe_feature(t.user, 0, &f), 1);
    EXPECT_STREQ(f.status, "Disabled");
    EXPECT_STREQ(f.package_name, "Adaptive widescreen");

    // A width outside the launcher's choices shows as Fit.
    ZephraLauncherCModOption o;
    ASSERT_EQ(t.describe_package_option(t.user, kWide, 0, &o), 1);
    EXPECT_STREQ(o.value, "Fit");
    EXPECT_EQ(o.step, 1);
    // The four are Fit, 16:9, 21:9 and 32:9.
    EXPECT_EQ(o.choice_count, 4);
}

TEST_F(ModTable, RefusalsLeaveRecordsAndSettingsUntouched) {
    ZephraLauncherCMods &t = load("AdaptiveWidescreen=1\nWidth=256\nDX=0\nSpawns=1\n");
    ZephraLauncherCModPackage p;
    ZephraLauncherCModFeature f;
    ZephraLauncherCModOption o;
    ZephraLauncherCModChoice c;
    // A pattern other than zero makes even a callback that merely clears the record before
    // refusing show up in the comparisons below.
    std::memset(&p, 0xAB, sizeof p);
    std::memset(&f, 0xAB, sizeof f);
    std::memset(&o, 0xAB, sizeof o);
    std::memset(&c, 0xAB, sizeof c);
    const ZephraLauncherCModPackage p0 = p;
    const ZephraLauncherCModFeature f0 = f;
    const ZephraLauncherCModOption o0 = o;
    const ZephraLauncherCModChoice c0 = c;

    // There are two packages, 0 and 1, so 2 is the first index past the end and -1 the first
    // before the start.
    EXPECT_EQ(t.describe_package(t.user, 2, &p), 0);
    EXPECT_EQ(t.describe_package(t.user, -1, &p), 0);
    EXPECT_EQ(t.describe_package(t.user, 0, nullptr), 0);
    EXPECT_EQ(t.describe_feature(t.user, 2, &f), 0);
    EXPECT_EQ(t.describe_feature(t.user, 0, nullptr), 0);
    // DX color has no options, so index 0 is refused as well.
    for (int i = -1; i < 3; ++i)
        EXPECT_EQ(t.describe_feature_option(t.user, kDx, kDxFeature, i, &o), 0) << i;
    // Adaptive widescreen has the options 0 (aspect) and 1 (spawns).
    EXPECT_EQ(t.describe_feature_option(t.user, kWide, kWideFeature, 2, &o), 0);
    // Both ids exist but do not belong together. The next call differs from a valid one only in a
    // capital letter, as ids are matched by case.
    EXPECT_EQ(t.describe_feature_option(t.user, kWide, kDxFeature, 0, &o), 0);
    EXPECT_EQ(t.describe_feature_option(t.user, kWide, "Adaptive-widescreen", 0, &o), 0);
    EXPECT_EQ(t.describe_package_option(t.user, nullptr, 0, &o), 0);
    EXPECT_EQ(t.describe_package_option(t.user, "vkra-other", 0, &o), 0);
    // Aspect has choices 0 to 3 and spawns 0 and 1, so both indices are one past the end.
    EXPECT_EQ(t.describe_feature_choice(t.user, kWide, kWideFeature, "aspect", 4, &c), 0);
    EXPECT_EQ(t.describe_feature_choice(t.user, kWide, kWideFeature, "spawns", 2, &c), 0);
    // Width is the name of the setting in the file, but the option that changes it is called
    // aspect.
    EXPECT_EQ(t.describe_feature_choice(t.user, kWide, kWideFeature, "width", 0, &c), 0);
    EXPECT_EQ(t.describe_feature_choice(t.user, kWide, kWideFeature, nullptr, 0, &c), 0);
    EXPECT_EQ(t.describe_package_choice(t.user, kDx, "aspect", 0, &c), 0);
    // One comparison after the whole batch is enough, since a write by any of the calls would
    // remain in its record.
    EXPECT_EQ(std::memcmp(&p, &p0, sizeof p), 0);
    EXPECT_EQ(std::memcmp(&f, &f0, sizeof f), 0);
    EXPECT_EQ(std::memcmp(&o, &o0, sizeof o), 0);
    EXPECT_EQ(std::memcmp(&c, &c0, sizeof c), 0);

    struct SetCase {
        const char *package, *feature, *key, *value;
    };
    // Unknown values, wrong case in a value or key, null arguments and mismatched packages. The
    // loaded Width=256 and Spawns=1 differ from what "Fit" (-1) and "Original" (0) would store, so
    // a value that was wrongly accepted shows in the settings below.
    const SetCase refused[] = {
        {kWide, kWideFeature, "aspect", "4:3"},      {kWide, kWideFeature, "aspect", "fit"},
        {kWide, kWideFeature, "spawns", "original"}, {kWide, kWideFeature, "Aspect", "Fit"},
        {kWide, kWideFeature, "aspect", nullptr},    {kWide, kWideFeature, nullptr, "Fit"},
        {kDx, kDxFeature, "aspect", "Fit"},          {kWide, kDxFeature, "aspect", "Fit"},
    };
    for (const SetCase &s : refused)
        EXPECT_EQ(t.set_feature_option(t.user, s.package, s.feature, s.key, s.value), 0)
            << (s.key ? s.key : "(null)") << "=" << (s.value ? s.value : "(null)");
    EXPECT_EQ(t.set_package_option(t.user, kDx, "aspect", "Fit"), 0);
    EXPECT_EQ(t.set_package_option(t.user, kDx, "spawns", "Original"), 0);
    EXPECT_EQ(t.set_package_option(t.user, nullptr, "aspect", "Fit"), 0);
    EXPECT_EQ(t.set_package_enabled(t.user, "vkra-other", 0), 0);
    EXPECT_EQ(t.set_feature_enabled(t.user, kDx, kWideFeature, 1), 0);
    const mods_settings_t *s = mods_settings();
    EXPECT_EQ(s->AdaptiveWidescreen, 1);
    EXPECT_EQ(s->Width, 256);
    EXPECT_EQ(s->DX, 0);
    EXPECT_EQ(s->Spawns, 1);
    // A refused setter reports only through its return value; the message belongs to the commit.
    EXPECT_STREQ(t.last_error(t.user), "");
}

TEST_F(ModTable, SetCallbacksChangeOnlyMemoryUntilTheCommit) {
    ZephraLauncherCMods &t = load("");
    // The pointer is taken once and read after each call, so it follows the settings in memory
    // without a reload.
    const mods_settings_t *s = mods_settings();
    EXPECT_EQ(t.set_feature_option(t.user, kWide, kWideFeature, "aspect", "32:9"), 1);
    // With the Game Boy's 144 lines, 32:9 comes to 144 * 32 / 9 = 512 columns, as 21:9 comes to
    // 336.
    EXPECT_EQ(s->Width, 512);
    EXPECT_EQ(s->AdaptiveWidescreen, 0) << "an option does not switch the feature on";
    EXPECT_EQ(t.set_package_option(t.user, kWide, "spawns", "Original"), 1);
    EXPECT_EQ(s->Spawns, 0);
    // The package setters reach the same settings as the feature setters: this replaces the 512
    // stored above with -1, the value for Fit.
    EXPECT_EQ(t.set_package_option(t.user, kWide, "aspect", "Fit"), 1);
    EXPECT_EQ(s->Width, -1);
    // Any non-zero value counts as on and is stored as 1, here for 5 and below for 7.
    EXPECT_EQ(t.set_feature_enabled(t.user, kWide, kWideFeature, 5), 1);
    EXPECT_EQ(s->AdaptiveWidescreen, 1);
    // DX stays on from here, which sets up the refused commit further down.
    EXPECT_EQ(t.set_package_enabled(t.user, kDx, 7), 1);
    EXPECT_EQ(s->DX, 1);
    EXPECT_EQ(t.set_package_enabled(t.user, kWide, 0), 1);
    EXPECT_EQ(s->AdaptiveWidescreen, 0);
    EXPECT_EQ(read_text(dir / "vkra-mods.ini"), "") << "nothing is written before the commit";

    // The launcher's PLAY: a commit with DX on and no patch is refused with its message.
    EXPECT_EQ(t.commit(t.user, "/games/velkora.gb"), 0);
    EXPECT_STREQ(t.last_error(t.user),
                 "DX color needs vkradx_v181.bps next to the executable. Turn DX color off "
                 "to play the faithful build.");
    // Switching DX off removes the need for the patch, so the same commit now succeeds although
    // the file is still missing.
    EXPECT_EQ(t.set_feature_enabled(t.user, kDx, kDxFeature, 0), 1);
    EXPECT_EQ(t.commit(t.user, "/games/velkora.gb"), 1);
    // A successful commit clears the message left by the refused one.
    EXPECT_STREQ(t.last_error(t.user), "");
    // The file holds the final state in memory, not the steps to it: widescreen was switched on
    // and off again, the width went from 512 to -1, and Spawns stayed at 0.
    EXPECT_EQ(read_text(dir / "vkra-mods.ini"), "[Mods]\nAdaptiveWidescreen=0\nWidth=-1\nDX=0\nSpawns=0\n");
}
