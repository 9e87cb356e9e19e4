// The files and folders a mod feature needs: the picker for one resource, the chained prompt for the
// required ones still without a path, and the file picker the mods pages ask for.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zephra_launcher_mods.h"

struct LauncherModel;
struct ZephraLauncherCNetplay;

// A picker's answer: the chosen path, or null when the user cancelled.
using ModPickCallback = std::function<void(const char *path)>;
// The picker the launcher offers: folder or file, its title, the file patterns and the filter label.
using ModPickerHook =
    std::function<void(bool folder, const char *title, const std::vector<std::string> &patterns,
                       const char *filter_label, ModPickCallback done)>;
// Installs the picker (an empty hook removes it). Without one, a request answers at once with a
// cancellation and the status line says that no picker is available.
void mods_set_picker(ModPickerHook hook);
void request_mod_picker(LauncherModel *model, bool folder, const char *title,
                        const std::vector<std::string> &patterns, const char *filter_label,
                        ModPickCallback done);

// The pick's completion: the path (null when cancelled) and whether the table accepted it.
using ModResourceDone = std::function<void(const char *path, bool accepted)>;
void pick_mod_feature_resource(LauncherModel *model, const char *package_id, const char *feature_id,
                               const ZephraLauncherCModResource *resource, ModResourceDone done);
// Asks, one after another, for every required resource of the feature from first_index on that has no
// path yet; a cancelled pick ends the chain with a note in the status line.
void prompt_missing_mod_resources(LauncherModel *model, const char *package_id, const char *feature_id,
                                  int first_index);

// One file that a mod of the lobby needs and this machine has not verified yet.
struct MissingModResource {
    std::string package_id;
    std::string feature_id;
    std::string package_name;
    ZephraLauncherCModResource resource;
};
// The required, unverified files of the lobby's mods that can run here, in the order found; a file that
// several features or mods need (the same label) is listed once. Empty without a netplay table.
std::vector<MissingModResource> collect_missing_mod_resources(LauncherModel *model,
                                                              const ZephraLauncherCNetplay *netplay);
