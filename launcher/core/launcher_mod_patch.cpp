#include "launcher_mod_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bps.h"
#include "file_opens.h"
#include "game.h"
#include "mods_settings.h"
#include "replace_file.h"
#include "state_dir.h"
#include "zephra_launcher_mods.h"

namespace {

// A patch for an image of at most 8 MiB is never this large; a bigger file is not read at all.
constexpr long kMaxPatchFile = 16L * 1024 * 1024;
constexpr const char *kLabel = "Colour patch (vkradx_v181.bps)";
constexpr const char *kHint = "The BPS patch that makes the colour edition from your own ROM. The launcher "
                              "checks that it is made for this game and copies it next to the program.";

ZephraLauncherCMods g_table;
int (*g_game_commit)(void *, const char *) = nullptr;
const char *(*g_game_last_error)(void *) = nullptr;
// The reason the last pick was refused; empty after an accepted pick and at each commit, so the game's
// own commit text shows again.
char g_error[1400] = "";

void set_error(const char *text) {
    std::snprintf(g_error, sizeof g_error, "%s", text);
}

uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool is_colour_feature(const char *package_id, const char *feature_id) {
    return package_id && feature_id && std::strcmp(package_id, kColourPatchPackage) == 0 &&
           std::strcmp(feature_id, kColourPatchFeature) == 0;
}

// Where the game finds the patch, in the order it looks (the asset folder, then the state folder), or
// false when it is in neither.
bool found_patch(char *out, size_t size) {
    if (asset_path(kDxPatchFileName, out, size) && file_opens(out))
        return true;
    if (state_path(kDxPatchFileName, out, size) && file_opens(out))
        return true;
    out[0] = '\0';
    return false;
}

// The whole file, or null when it cannot be read or is too large for a patch.
uint8_t *read_patch(const char *path, size_t *size) {
    FILE *f = open_regular_file(path, "rb");
    if (!f)
        return nullptr;
    uint8_t *data = nullptr;
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f);
    if (length >= 0 && length <= kMaxPatchFile && std::fseek(f, 0, SEEK_SET) == 0) {
        data = static_cast<uint8_t *>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1));
        if (data && std::fread(data, 1, static_cast<size_t>(length), f) != static_cast<size_t>(length)) {
            std::free(data);
            data = nullptr;
        }
    }
    std::fclose(f);
    if (data)
        *size = static_cast<size_t>(length);
    return data;
}

// Writes the patch under the game's file name in a folder it loads from: through a temporary file and a
// rename, so a failed write never leaves a broken patch where the game would use it.
bool place_patch(const uint8_t *data, size_t size, char *(*where)(const char *, char *, size_t)) {
    char path[1024];
    if (!where(kDxPatchFileName, path, sizeof path))
        return false;
    return host_replace_file(path, data, size);
}

bool installed_patch_usable(const char *path, char *why, size_t why_size);

int patch_resource_count(void *, const char *package_id, const char *feature_id) {
    return is_colour_feature(package_id, feature_id) ? 1 : 0;
}

int patch_describe_resource(void *, const char *package_id, const char *feature_id, int index,
                            ZephraLauncherCModResource *out) {
    if (!out || index != 0 || !is_colour_feature(package_id, feature_id))
        return 0;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->id, sizeof out->id, "%s", kColourPatchResource);
    std::snprintf(out->label, sizeof out->label, "%s", kLabel);
    std::snprintf(out->description, sizeof out->description, "%s", kHint);
    // A damaged patch where the game looks is shown as the file to replace, not as one in place.
    char why[1400];
    out->present =
        found_patch(out->path, sizeof out->path) && installed_patch_usable(out->path, why, sizeof why);
    out->required = 1;
    return 1;
}

int patch_set_resource_path(void *, const char *package_id, const char *feature_id, const char *resource_id,
                            const char *path) {
    if (!is_colour_feature(package_id, feature_id) || !resource_id ||
        std::strcmp(resource_id, kColourPatchResource) != 0) {
        set_error("The mod operation failed.");
        return 0;
    }
    if (!path || !path[0]) {
        set_error("The colour patch is required; choose another file to replace it.");
        return 0;
    }
    size_t size = 0;
    uint8_t *data = read_patch(path, &size);
    if (!data) {
        set_error("The chosen file cannot be read, or is too large to be a patch.");
        return 0;
    }
    char why[256];
    bool ok = colour_patch_acceptable(data, size, why, sizeof why);
    if (!ok)
        set_error(why);
    else if (!place_patch(data, size, asset_path) && !place_patch(data, size, state_path)) {
        set_error("The colour patch could not be copied next to the program or into the state folder.");
        ok = false;
    }
    std::free(data);
    if (ok)
        g_error[0] = '\0';
    return ok ? 1 : 0;
}

int patch_commit(void *user, const char *image_path) {
    g_error[0] = '\0';
    // The game would stop at start with the patch it cannot apply: say so here, before PLAY.
    char path[1024];
    if (mods_settings()->DX == 1 && found_patch(path, sizeof path) &&
        !installed_patch_usable(path, g_error, sizeof g_error)) {
        std::fprintf(stderr, "launcher: %s\n", g_error);
        return 0;
    }
    return g_game_commit ? g_game_commit(user, image_path) : 1;
}

const char *patch_last_error(void *user) {
    if (g_error[0])
        return g_error;
    return g_game_last_error ? g_game_last_error(user) : "";
}

} // namespace

namespace {

enum class PatchVerdict { Good, NotBps, Damaged, OtherGame };

PatchVerdict judge_patch(const uint8_t *data, size_t size) {
    // "BPS1", three sizes of at least one byte each and the three checksums.
    if (!data || size < 19 || std::memcmp(data, "BPS1", 4) != 0)
        return PatchVerdict::NotBps;
    if (bps_crc32(data, size - 4) != le32(data + size - 4))
        return PatchVerdict::Damaged;
    const uint32_t source = le32(data + size - 12);
    int count = 0;
    const uint32_t *accepted = game_accepted_rom_crc32s(&count);
    bool known = false;
    for (int i = 0; accepted && i < count; ++i)
        known = known || accepted[i] == source;
    if (!known && count <= 0 && game_expected_rom_crc32() != 0)
        known = game_expected_rom_crc32() == source;
    return known ? PatchVerdict::Good : PatchVerdict::OtherGame;
}

const char *verdict_reason(PatchVerdict v) {
    switch (v) {
    case PatchVerdict::NotBps:
        return "is not a BPS patch";
    case PatchVerdict::Damaged:
        return "is damaged: its checksum does not match";
    case PatchVerdict::OtherGame:
        return "is not made for this game's ROM";
    case PatchVerdict::Good:
        break;
    }
    return "";
}

// The patch the game will apply, checked as a picked one is: true when it is usable, else false with
// the reason, naming the file, in why.
bool installed_patch_usable(const char *path, char *why, size_t why_size) {
    size_t size = 0;
    uint8_t *data = read_patch(path, &size);
    const PatchVerdict v = data ? judge_patch(data, size) : PatchVerdict::NotBps;
    std::free(data);
    if (v == PatchVerdict::Good)
        return true;
    // The reason first and the path last: a short message line still shows what is wrong.
    if (data)
        std::snprintf(why, why_size,
                      "The colour patch %s. Choose a good copy under Files, or turn DX color off. (%s)",
                      verdict_reason(v), path);
    else
        std::snprintf(
            why, why_size,
            "The colour patch cannot be read, or is too large to be a patch. Choose a good copy under "
            "Files, or turn DX color off. (%s)",
            path);
    return false;
}

} // namespace

bool colour_patch_acceptable(const uint8_t *data, size_t size, char *why, size_t why_size) {
    const PatchVerdict v = judge_patch(data, size);
    if (v != PatchVerdict::Good && why && why_size)
        std::snprintf(why, why_size, "The chosen %s %s.", v == PatchVerdict::NotBps ? "file" : "patch",
                      verdict_reason(v));
    return v == PatchVerdict::Good;
}

ZephraLauncherCMods *mods_with_colour_patch(ZephraLauncherCMods *game_table) {
    if (!game_table || game_table->resource_count || game_table->describe_resource ||
        game_table->set_resource_path)
        return game_table;
    g_table = *game_table;
    g_game_commit = game_table->commit;
    g_game_last_error = game_table->last_error;
    g_error[0] = '\0';
    g_table.resource_count = patch_resource_count;
    g_table.describe_resource = patch_describe_resource;
    g_table.set_resource_path = patch_set_resource_path;
    g_table.commit = game_table->commit ? patch_commit : nullptr;
    g_table.last_error = patch_last_error;
    return &g_table;
}
