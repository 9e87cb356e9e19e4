/*
 * Gets the files that mod features need from the user and passes each path to the mod table. A
 * request runs from pick_mod_feature_resource through request_mod_picker to the installed hook,
 * and its answer returns through a callback that sets the path and updates the status.
 * prompt_missing_mod_resources chains such requests, while collect_missing_mod_resources only
 * lists what a lobby's mods lack. The callbacks hold the model and its mod table by pointer, so
 * both must outlive an open request.
 */
#include "mod_resources.h"

#include <cstdio>
#include <cstring>

#include "launcher_model.h"
#include "mod_widgets.h"
#include "netplay_records.h"
#include "zephra_launcher_mods.h"

namespace {

// A static inside a function is built on first use, so the hook can be set at any point of the
// start.
ModPickerHook &picker() {
    static ModPickerHook hook;
    return hook;
}

} // namespace

void mods_set_picker(ModPickerHook hook) {
    picker() = std::move(hook);
}

void request_mod_picker(LauncherModel *m, bool folder, const char *title,
                        const std::vector<std::string> &patterns, const char *filter_label,
                        ModPickCallback done) {
    if (!picker()) {
        if (m)
            std::snprintf(mods_status(m), kModsStatusSize, "%s",
                          "No file picker is available in this build.");
        // Without a picker the callback still gets null, just as for a cancelled choice, so the
        // caller is not left waiting.
        if (done)
            done(nullptr);
        return;
    }
    picker()(folder, title, patterns, filter_label, std::move(done));
}

void pick_mod_feature_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                               const ZephraLauncherCModResource *r, ModResourceDone done) {
    // done is not called on this path, so a caller must not depend on an answer.
    if (!m || !m->mods || !m->mods->set_resource_path || !r)
        return;
    // The context the answer needs, copied: the request may outlive the caller's records.
    ZephraLauncherCMods *mods = m->mods;
    const std::string pkg = package_id ? package_id : "", feat = feature_id ? feature_id : "";
    const std::string rid = r->id, label = r->label;
    request_mod_picker(m, r->is_folder != 0, r->label, {}, nullptr,
                       [m, mods, pkg, feat, rid, label, done](const char *path) {
                           // A null path means cancelled and leaves resource and status untouched.
                           // done can thus tell a cancel (null, false) from a refused file (path,
                           // false).
                           if (!path) {
                               if (done)
                                   done(nullptr, false);
                               return;
                           }
                           const bool ok = mods->set_resource_path &&
                                           mods->set_resource_path(mods->user, pkg.c_str(), feat.c_str(),
                                                                   rid.c_str(), path) != 0;
                           if (ok)
                               mods_status_success(m, (label + " verified. Changes apply on PLAY.").c_str());
                           else
                               mods_report_error(m);
                           if (done)
                               done(path, ok);
                       });
}

// Asks for one resource and returns; an accepted answer calls this again from the next index. With
// three required resources of which the second has a path, it asks for 0, skips 1 and asks for 2.
// A cancelled or refused choice ends the chain.
void prompt_missing_mod_resources(LauncherModel *m, const char *package_id, const char *feature_id,
                                  int first_index) {
    if (!m || !m->mods || !package_id || !feature_id)
        return;
    ZephraLauncherCMods *mods = m->mods;
    if (!mods->resource_count || !mods->describe_resource || !mods->set_resource_path)
        return;
    const int n = mods->resource_count(mods->user, package_id, feature_id);
    for (int i = first_index < 0 ? 0 : first_index; i < n; ++i) {
        ZephraLauncherCModResource r{};
        if (!mods->describe_resource(mods->user, package_id, feature_id, i, &r) || !r.required || r.path[0])
            continue;
        // Copied because r and the caller's strings may be gone when the answer comes.
        const std::string pkg = package_id, feat = feature_id, label = r.label;
        pick_mod_feature_resource(
            m, package_id, feature_id, &r, [m, pkg, feat, label, i](const char *path, bool accepted) {
                if (accepted)
                    prompt_missing_mod_resources(m, pkg.c_str(), feat.c_str(), i + 1);
                else if (!path)
                    std::snprintf(mods_status(m), kModsStatusSize,
                                  "%s not selected. Select it under Files before PLAY.", label.c_str());
            });
        return;
    }
}

// Returns each missing required resource of the lobby's available mods, or an empty list when a
// needed table entry is absent. Here the present flag decides, whereas
// prompt_missing_mod_resources looks for an empty path.
std::vector<MissingModResource> collect_missing_mod_resources(LauncherModel *m,
                                                              const ZephraLauncherCNetplay *np) {
    std::vector<MissingModResource> list;
    ZephraLauncherCMods *mods = m ? m->mods : nullptr;
    if (!mods || !np || !np->lobby_mod_count || !np->get_lobby_mod || !mods->resource_count ||
        !mods->describe_resource)
        return list;
    const int count = np->lobby_mod_count(np->user);
    for (int j = 0; j < count; ++j) {
        ZephraLauncherCNetplayLobbyMod mod{};
        if (!np->get_lobby_mod(np->user, j, &mod) || !mod.available)
            continue;
        // The host's texts may fill their fields to the last byte.
        mod.package_id[sizeof mod.package_id - 1] = mod.name[sizeof mod.name - 1] = '\0';
        mod.feature_ids[sizeof mod.feature_ids - 1] = '\0';
        const std::string ids = mod.feature_ids;
        // Splits at commas and drops empty parts: "a,,b" gives "a" and "b". After the last part,
        // start is one past the length, which ends the loop.
        for (size_t start = 0; start <= ids.size();) {
            size_t end = ids.find(',', start);
            if (end == std::string::npos)
                end = ids.size();
            const std::string feature = ids.substr(start, end - start);
            start = end + 1;
            if (feature.empty())
                continue;
            const int n = mods->resource_count(mods->user, mod.package_id, feature.c_str());
            for (int i = 0; i < n; ++i) {
                ZephraLauncherCModResource r{};
                if (!mods->describe_resource(mods->user, mod.package_id, feature.c_str(), i, &r) ||
                    !r.required || r.present)
                    continue;
                r.label[sizeof r.label - 1] = '\0';
                // Resources sharing a label are listed once, under the first mod and feature found
                // to need them.
                bool listed = false;
                for (const MissingModResource &e : list)
                    listed = listed || std::strcmp(e.resource.label, r.label) == 0;
                if (!listed)
                    list.push_back({mod.package_id, feature, mod.name, r});
            }
        }
    }
    return list;
}
