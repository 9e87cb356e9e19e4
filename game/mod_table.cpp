// The launcher's mod table: the catalogue, the describe callbacks and the in-memory set callbacks.
#include "mod_table.h"

#include <cstdio>
#include <cstring>

#include "mods_settings.h"
#include "ws_state.h"

namespace {

// Presents the two mods in kCatalogue to the launcher as a table of C callbacks and takes the
// launcher's changes back. mods_provider makes sure the settings are loaded, then mods_fill_table
// points the shared table at the callbacks. The describe callbacks combine a catalogue row with
// the current settings record, and the set callbacks change that record in memory until the
// table's commit entry saves it. Callbacks that get only a package id look up its one feature and
// forward to the _ex forms, where the checks are made.
struct mod_feature_def_t {
    const char *package_id;
    const char *feature_id;
    const char *label;
    const char *group;
    const char *summary;
    const char *description;
    // Bounds the option index in mods_describe_option_ex, which tells only index 0 from the rest,
    // so a third option would be described as "spawns".
    int32_t option_count;
};

// Row order matters: row 0 is tied to AdaptiveWidescreen and row 1 to DX by literal index in
// row_enabled, mods_describe_feature and the option callbacks. The row count is also written out
// in package_row, mods_count and the index checks, so a new row means changing all of those.
constexpr mod_feature_def_t kCatalogue[2] = {
    {"vkra-adaptive-widescreen", "adaptive-widescreen", "Adaptive widescreen", "Presentation",
     "Render Velkora's world across the whole window instead of the Game Boy's 160x144 crop.",
     "Composes a wider view from the level's own block map, widens enemy activation to match, clamps to the "
     "level's scroll boxes and anchors the status bar to the window edges. The emulated hardware stays "
     "native.",
     2},
    {"vkra-dx-color", "dx-color", "DX color", "Presentation",
     "Run Velkora DX v1.8.1, the colour patch by its author: the whole game in Game Boy Color, rebuilt from "
     "your own ROM at launch.",
     "Switches which translated build boots. Off, the game runs faithfully as the untouched monochrome "
     "release. On, the colour patch is applied to your image in memory at boot and the Game Boy Color build "
     "runs instead. The image file is never modified, and each build keeps its own save.",
     0},
};

constexpr const char *kAuthors = "The velkora project contributors";

// The value is the text that mods_set_option_ex compares exactly; the label is only for display.
struct choice_def_t {
    const char *value;
    const char *label;
};
constexpr choice_def_t kAspectChoices[4] = {
    {"Fit", "Fit to window"}, {"16:9", "16:9"}, {"21:9", "21:9"}, {"32:9", "32:9"}};
// Runs parallel to kAspectChoices, so both must keep the same order. The widths follow from a
// 144-line picture: 144 * 16 / 9 = 256, 144 * 21 / 9 = 336 and 144 * 32 / 9 = 512, while -1 means
// fit to the window.
constexpr int32_t kAspectWidths[4] = {-1, 256, 336, 512};
// The position in this array is the number stored in Spawns, so reordering it would change the
// meaning of saved settings.
constexpr choice_def_t kSpawnChoices[2] = {{"Original", "Original (vanilla timing)"},
                                           {"Extended", "Extended (to the view edge)"}};

ZephraLauncherCMods g_table;

// Takes the array by reference so that N is its real size: longer text is cut to N - 1 characters
// and still terminated. The text goes through "%s", so a percent sign in it stays literal. It must
// not be null.
template <size_t N> void put(char (&field)[N], const char *text) {
    std::snprintf(field, N, "%s", text);
}

// The catalogue row of a package id, or -1.
int package_row(const char *package_id) {
    if (!package_id)
        return -1;
    for (int i = 0; i < 2; ++i)
        if (std::strcmp(package_id, kCatalogue[i].package_id) == 0)
            return i;
    return -1;
}

// The catalogue row of a package and feature pair that belong together, or -1.
int pair_row(const char *package_id, const char *feature_id) {
    const int row = package_row(package_id);
    if (row < 0 || !feature_id || std::strcmp(feature_id, kCatalogue[row].feature_id) != 0)
        return -1;
    return row;
}

// Every row other than 0 reads DX, so callers check the index first.
int32_t row_enabled(int row) {
    const mods_settings_t *s = mods_settings();
    return row == 0 ? s->AdaptiveWidescreen : s->DX;
}

// The search starts at 1 because Fit is the fallback. A width of 336 gives "21:9"; a width of 400,
// which the settings file may hold, is shown as "Fit" while the record keeps 400.
const char *aspect_value(int32_t width) {
    for (int i = 1; i < 4; ++i)
        if (width == kAspectWidths[i])
            return kAspectChoices[i].value;
    return kAspectChoices[0].value;
}

} // namespace

// Serves as both the package count and the feature count, since each package has one feature and
// an index names the same row in both lists.
int mods_count(void *) {
    return 2;
}

int mods_describe_package(void *, int index, ZephraLauncherCModPackage *out) {
    if (!out || index < 0 || index > 1)
        return 0;
    const mod_feature_def_t &row = kCatalogue[index];
    // Clears the fields that are not set below, so the launcher never reads leftovers from an
    // earlier call.
    std::memset(out, 0, sizeof *out);
    put(out->id, row.package_id);
    put(out->version, "1");
    put(out->name, row.label);
    put(out->authors, kAuthors);
    put(out->description, row.summary);
    out->enabled = row_enabled(index);
    out->option_count = row.option_count;
    out->removable = 0;
    return 1;
}

int mods_describe_feature(void *, int index, ZephraLauncherCModFeature *out) {
    if (!out || index < 0 || index > 1)
        return 0;
    const mod_feature_def_t &row = kCatalogue[index];
    const mods_settings_t *s = mods_settings();
    std::memset(out, 0, sizeof *out);
    put(out->id, row.feature_id);
    put(out->package_id, row.package_id);
    put(out->version, "1");
    put(out->package_name, row.label);
    put(out->name, row.label);
    put(out->authors, kAuthors);
    put(out->description, row.description);
    put(out->group, row.group);
    out->enabled = row_enabled(index);
    out->option_count = row.option_count;
    if (index == 0) {
        // The build name follows the DX setting in memory, not the build now running, so the
        // status changes as soon as DX is toggled. A null answer means there is no refusal.
        const char *refusal = ws_body_unsupported_message(s->DX == 1 ? "Velkora_DX" : "Velkora");
        if (refusal) {
            put(out->status, refusal);
            out->has_error = 1;
        } else {
            put(out->status, s->AdaptiveWidescreen ? "Enabled" : "Disabled");
        }
    } else if (!mods_dx_patch_present()) {
        // A missing patch outranks the setting: enabled may still be 1 here, but game_select_body
        // also tests for the patch and picks the monochrome build.
        put(out->status,
            "Unavailable: vkradx_v181.bps is missing next to the executable. The faithful build will run.");
        out->has_error = 1;
    } else {
        put(out->status,
            s->DX == 1 ? "On: boots Velkora DX v1.8.1, patched from your ROM in memory. Separate save file."
                       : "Off: the game runs faithfully, as the original monochrome Game Boy release.");
    }
    return 1;
}

int mods_describe_option_ex(void *, const char *package_id, const char *feature_id, int index,
                            ZephraLauncherCModOption *out) {
    const int row = pair_row(package_id, feature_id);
    // The colour row has an option count of 0, so every index is refused for it.
    if (row < 0 || !out || index < 0 || index >= kCatalogue[row].option_count)
        return 0;
    const mods_settings_t *s = mods_settings();
    std::memset(out, 0, sizeof *out);
    out->kind = kModOptionChoice;
    out->step = 1;
    if (index == 0) {
        put(out->key, "aspect");
        put(out->label, "Aspect ratio");
        put(out->description, "Fit follows the window, including 32:9 and wider.");
        put(out->value, aspect_value(s->Width));
        put(out->default_value, "Fit");
        out->choice_count = 4;
    } else {
        put(out->key, "spawns");
        put(out->label, "Enemy spawns");
        put(out->description, "Original keeps the game's own timing, so enemies appear at the original "
                              "screen edge inside the wide "
                              "view and fireballs vanish there too. Extended moves both out to the edge of "
                              "what you can actually "
                              "see, which changes gameplay.");
        // The default given below matches the settings' own default of 1, as "Fit" above matches
        // the default width of -1.
        put(out->value, s->Spawns == 0 ? "Original" : "Extended");
        put(out->default_value, "Extended");
        out->choice_count = 2;
    }
    return 1;
}

int mods_describe_choice_ex(void *, const char *package_id, const char *feature_id, const char *option_key,
                            int index, ZephraLauncherCModChoice *out) {
    // Only row 0 has options, so this one test turns away both an unknown pair (-1) and the colour
    // row (1).
    if (pair_row(package_id, feature_id) != 0 || !out || !option_key)
        return 0;
    const choice_def_t *choice = nullptr;
    if (std::strcmp(option_key, "aspect") == 0 && index >= 0 && index < 4)
        choice = &kAspectChoices[index];
    else if (std::strcmp(option_key, "spawns") == 0 && index >= 0 && index < 2)
        choice = &kSpawnChoices[index];
    if (!choice)
        return 0;
    std::memset(out, 0, sizeof *out);
    put(out->value, choice->value);
    put(out->label, choice->label);
    return 1;
}

int mods_set_enabled_ex(void *, const char *package_id, const char *feature_id, int enabled) {
    const int row = pair_row(package_id, feature_id);
    if (row < 0)
        return 0;
    // Any non-zero input is stored as 1, because other code compares DX with 1 and the settings
    // file accepts only 0 or 1. Turning DX on succeeds here even without the patch; the commit is
    // what refuses it.
    mods_settings_t *s = mods_settings();
    (row == 0 ? s->AdaptiveWidescreen : s->DX) = enabled ? 1 : 0;
    return 1;
}

// Matching is exact and case-sensitive: "21:9" stores 336, while an unknown key or value returns 0
// and leaves the record as it was. Choosing an aspect does not switch the mod on, unlike
// VKRA_WIDESCREEN.
int mods_set_option_ex(void *, const char *package_id, const char *feature_id, const char *option_key,
                       const char *value) {
    if (pair_row(package_id, feature_id) != 0 || !option_key || !value)
        return 0;
    mods_settings_t *s = mods_settings();
    if (std::strcmp(option_key, "aspect") == 0) {
        for (int i = 0; i < 4; ++i) {
            if (std::strcmp(value, kAspectChoices[i].value) == 0) {
                s->Width = kAspectWidths[i];
                return 1;
            }
        }
    } else if (std::strcmp(option_key, "spawns") == 0) {
        for (int i = 0; i < 2; ++i) {
            if (std::strcmp(value, kSpawnChoices[i].value) == 0) {
                s->Spawns = i;
                return 1;
            }
        }
    }
    return 0;
}

int mods_describe_option(void *user, const char *package_id, int index, ZephraLauncherCModOption *out) {
    const int row = package_row(package_id);
    // An unknown package stops here, before its row of -1 could index the catalogue.
    return row < 0 ? 0 : mods_describe_option_ex(user, package_id, kCatalogue[row].feature_id, index, out);
}

int mods_describe_choice(void *user, const char *package_id, const char *option_key, int index,
                         ZephraLauncherCModChoice *out) {
    const int row = package_row(package_id);
    return row < 0 ? 0
                   : mods_describe_choice_ex(user, package_id, kCatalogue[row].feature_id, option_key, index,
                                             out);
}

int mods_set_option(void *user, const char *package_id, const char *option_key, const char *value) {
    const int row = package_row(package_id);
    return row < 0 ? 0 : mods_set_option_ex(user, package_id, kCatalogue[row].feature_id, option_key, value);
}

int mods_set_enabled(void *user, const char *package_id, int enabled) {
    const int row = package_row(package_id);
    return row < 0 ? 0 : mods_set_enabled_ex(user, package_id, kCatalogue[row].feature_id, enabled);
}

ZephraLauncherCMods *mods_fill_table(void) {
    // Entries not assigned below stay null. The table is static, so a refill updates it in place
    // and pointers handed out earlier stay valid.
    std::memset(&g_table, 0, sizeof g_table);
    g_table.package_count = mods_count;
    g_table.describe_package = mods_describe_package;
    g_table.describe_package_option = mods_describe_option;
    g_table.describe_package_choice = mods_describe_choice;
    g_table.set_package_enabled = mods_set_enabled;
    g_table.set_package_option = mods_set_option;
    // A commit that returns 0 leaves its reason in the status text, which the launcher fetches
    // through last_error.
    g_table.commit = mods_save_settings;
    g_table.last_error = mods_last_status;
    g_table.feature_count = mods_count;
    g_table.describe_feature = mods_describe_feature;
    g_table.describe_feature_option = mods_describe_option_ex;
    g_table.describe_feature_choice = mods_describe_choice_ex;
    g_table.set_feature_enabled = mods_set_enabled_ex;
    g_table.set_feature_option = mods_set_option_ex;
    g_table.package_extension = ".gbmod";
    g_table.package_picker_label = "Game Boy mod package (.gbmod)";
    return &g_table;
}

ZephraLauncherCMods *mods_provider(const char *folder) {
    // Loading resets the record to its defaults and reads the file again, so repeating it would
    // drop changes not yet committed. Once the settings are loaded, the folder is ignored.
    if (!mods_settings_loaded())
        mods_load_settings(folder);
    return mods_fill_table();
}
