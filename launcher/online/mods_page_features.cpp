#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_model.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "mod_resources.h"
#include "mod_search.h"
#include "mod_widgets.h"
#include "mods_page.h"

namespace {

const char *kExperimentalNote =
    "Works, but has not been validated on this game. Expect rough edges, and turn it "
    "off if something looks wrong.";
const char *kDeveloperNote =
    "A work-in-progress instrument rather than a player feature. Released builds do not "
    "include it -- you are seeing it because this is a local build.";

// A file URL for a folder path, every byte outside the unreserved set and "/" percent-encoded so that
// the path cannot change what the opener is asked to do.
std::string mod_folder_url(const char *path) {
    static const char *hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(path); *p; ++p) {
        const unsigned char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

const char *origin_name(const ZephraLauncherCModFeature &f) {
    return f.package_name[0] ? f.package_name : f.package_id;
}

void draw_install_button(LauncherModel *m) {
    ZephraLauncherCMods *mods = m->mods;
    const char *ext =
        mods->package_extension && mods->package_extension[0] ? mods->package_extension : ".radiri";
    const char *filter = mods->package_picker_label && mods->package_picker_label[0]
                             ? mods->package_picker_label
                             : "PSXZephra mod package (.radiri)";
    char label[96], pattern[64];
    std::snprintf(label, sizeof label, "Install %s", ext);
    std::snprintf(pattern, sizeof pattern, "*%s", ext);
    char shown[128];
    mods_safe_label(shown, sizeof shown, label, "###install");
    if (ImGui::Button(shown))
        request_mod_picker(m, false, "Install Mod Package", {pattern}, filter,
                           [m, mods](const char *path) { mods_install_picked(m, mods, path); });
}

void draw_feature_row(LauncherModel *m, const ModFeatureRow &row, const LauncherTheme &t) {
    const ZephraLauncherCModFeature &f = row.feature;
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on))
        mods_switch_feature(m, &f, on);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s %s", ui_tr(on ? "Disable" : "Enable"), f.name);
    ImGui::SameLine();
    if (f.has_error) {
        theme_text(t.warning, "!");
        if (f.status[0] && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", f.status);
        ImGui::SameLine();
    }
    if (f.maturity == 1 || f.maturity == 2) {
        theme_text(f.maturity == 1 ? t.warning : t.accent, ui_tr(f.maturity == 1 ? "EXP" : "DEV"));
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s\n%s", ui_tr(f.maturity == 1 ? "EXPERIMENTAL" : "DEVELOPER"),
                              ui_tr(f.maturity == 1 ? kExperimentalNote : kDeveloperNote));
        ImGui::SameLine();
    }
    // The row's texts come from the table: drawn over an unnamed selectable, never as its label.
    const ImVec2 at = ImGui::GetCursorPos();
    if (ImGui::Selectable("##row", m->mods_selected_feature == static_cast<int>(row.index), 0, ImVec2(0, 44)))
        m->mods_selected_feature = static_cast<int>(row.index);
    const ImVec2 after = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(at.x + 4, at.y + 3));
    ImGui::TextUnformatted(f.name);
    ImGui::SetCursorPos(ImVec2(at.x + 4, at.y + 3 + ImGui::GetTextLineHeightWithSpacing()));
    char second[256];
    std::snprintf(second, sizeof second, "%s%s%s", origin_name(f), f.version[0] ? "  " : "", f.version);
    theme_text(t.text_muted, second);
    ImGui::SetCursorPos(after);
    ImGui::PopID();
    ImGui::PopID();
}

void draw_feature_list(LauncherModel *m, const std::vector<ModFeatureRow> &rows, int listed,
                       const LauncherTheme &t) {
    ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
    for (size_t i = 0; i < rows.size();) {
        size_t end = i;
        while (end < rows.size() && std::strcmp(rows[end].feature.group, rows[i].feature.group) == 0)
            ++end;
        const char *group = rows[i].feature.group;
        ImGui::PushID(group[0] ? group : "##general");
        if (m->mods_search[0])
            ImGui::SetNextItemOpen(true, ImGuiCond_Always);
        char header[128];
        mods_safe_label(header, sizeof header, group[0] ? group : ui_tr("General"), "###group");
        if (ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen))
            for (size_t r = i; r < end; ++r)
                draw_feature_row(m, rows[r], t);
        ImGui::PopID();
        i = end;
    }
    if (rows.empty())
        theme_text(t.text_muted, ui_tr(listed ? "No matching features." : "No mod features installed."));
    ImGui::EndChild();
}

void draw_resources(LauncherModel *m, const ZephraLauncherCModFeature &f, const LauncherTheme &t) {
    ZephraLauncherCMods *mods = m->mods;
    if (!mods->resource_count || !mods->describe_resource || !mods->set_resource_path)
        return;
    const int n = mods->resource_count(mods->user, f.package_id, f.id);
    if (n <= 0)
        return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    theme_text(t.heading, ui_tr("Files"));
    for (int i = 0; i < n; ++i) {
        ZephraLauncherCModResource r{};
        if (!mods->describe_resource(mods->user, f.package_id, f.id, i, &r))
            continue;
        ImGui::PushID(r.id);
        if (r.required)
            ImGui::TextUnformatted(r.label);
        else
            ImGui::Text("%s %s", r.label, ui_tr("(optional)"));
        if (r.description[0])
            theme_text_wrapped(t.text, r.description);
        // This table's resources carry no status text: a chosen path shows its name (below) in the
        // verdict's colour, an empty one reads "Not selected".
        const float *c = r.present ? t.accent : (!r.required && !r.path[0] ? t.text_muted : t.warning);
        if (!r.path[0])
            theme_text(c, ui_tr("Not selected"));
        const bool folder = r.is_folder != 0;
        if (r.path[0]) {
            const char *last = r.path;
            for (const char *p = r.path; *p; ++p)
                if (*p == '/' || *p == '\\')
                    last = p + 1;
            theme_text(c, last);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", r.path);
        }
        const char *button = folder ? (r.path[0] ? "Change folder" : "Select folder")
                                    : (r.path[0] ? "Change file" : "Select file");
        if (ImGui::Button(ui_tr(button)))
            pick_mod_feature_resource(m, f.package_id, f.id, &r, nullptr);
        if (!r.required && r.path[0]) {
            ImGui::SameLine();
            if (ImGui::Button(ui_tr("Clear selection"))) {
                if (mods->set_resource_path(mods->user, f.package_id, f.id, r.id, ""))
                    mods_status_success(
                        m, (std::string(r.label) + " selection cleared. Changes apply on PLAY.").c_str());
                else
                    mods_report_error(m);
            }
        }
        if (folder && r.path[0]) {
            ImGui::SameLine();
            if (ImGui::Button(ui_tr("Open folder"))) {
                const std::string url = mod_folder_url(r.path);
                if (SDL_OpenURL(url.c_str()) == 0) {
                    mods_status_success(m, (std::string(r.label) + " opened.").c_str());
                } else {
                    const char *e = SDL_GetError();
                    std::snprintf(mods_status(m), kModsStatusSize, "Could not open folder: %s",
                                  e && e[0] ? e : "The system folder opener failed.");
                }
            }
        }
        ImGui::PopID();
        ImGui::Spacing();
    }
}

void draw_detail(LauncherModel *m, int listed, const LauncherTheme &t) {
    ZephraLauncherCMods *mods = m->mods;
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
    ZephraLauncherCModFeature f{};
    if (!listed || !mods->describe_feature(mods->user, m->mods_selected_feature, &f) ||
        !mod_feature_visible(mods, &f)) {
        theme_text(t.text_muted, ui_tr("Install or select a feature to configure it."));
        ImGui::EndChild();
        return;
    }
    theme_text(t.accent, f.name);
    if (f.maturity == 1) {
        ImGui::SameLine();
        theme_text(t.warning, ui_tr("EXPERIMENTAL"));
    } else if (f.maturity == 2) {
        ImGui::SameLine();
        theme_text(t.accent, ui_tr("DEVELOPER"));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        theme_text(t.text_muted, f.group);
    }
    char from[320];
    std::snprintf(from, sizeof from, "%s %s%s%s", ui_tr("From"), origin_name(f), f.version[0] ? " " : "",
                  f.version);
    theme_text(t.text_muted, from);
    if (f.authors[0])
        draw_mod_authors(f.authors, f.author_links, f.author_link_count, t);
    if (f.link[0]) {
        theme_text(t.text_muted, ui_tr("Source: "));
        ImGui::SameLine(0, 0);
        draw_mod_link(f.link_label[0] ? f.link_label : ui_tr("Project page"), f.link);
    }
    if (f.maturity == 1 || f.maturity == 2) {
        theme_text_wrapped(f.maturity == 1 ? t.warning : t.accent,
                           ui_tr(f.maturity == 1 ? kExperimentalNote : kDeveloperNote));
        ImGui::Spacing();
    }
    if (f.description[0]) {
        theme_text_wrapped(t.text, f.description);
        ImGui::Spacing();
    }
    draw_resources(m, f, t);
    if (f.status[0]) {
        ImGui::Spacing();
        theme_text_wrapped(f.has_error ? t.warning : t.text_muted, f.status);
    }
    if (mods->validation_count && mods->describe_validation) {
        const int n = mods->validation_count(mods->user, f.package_id, f.id);
        if (n > 0) {
            ImGui::Spacing();
            theme_text(t.heading, "Validation");
            ImGui::Separator();
            for (int i = 0; i < n; ++i) {
                ZephraLauncherCModValidation v{};
                if (!mods->describe_validation(mods->user, f.package_id, f.id, i, &v))
                    continue;
                ImGui::PushID(i);
                theme_text_wrapped(v.severity == 2 ? t.warning : t.text_muted, v.message);
                ImGui::PopID();
            }
        }
    }
    if (f.option_count > 0) {
        ImGui::Spacing();
        ImGui::Separator();
        for (int i = 0; i < f.option_count; ++i) {
            ZephraLauncherCModOption o{};
            if (!mods->describe_feature_option(mods->user, f.package_id, f.id, i, &o))
                continue;
            draw_mod_feature_option(m, &f, &o);
        }
    }
    ImGui::EndChild();
}

} // namespace

bool mods_have_feature_interface(const ZephraLauncherCMods *mods) {
    return mods && mods->feature_count && mods->describe_feature && mods->describe_feature_option &&
           mods->set_feature_enabled && mods->set_feature_option;
}

bool mod_feature_row_less(const ModFeatureRow &a, const ModFeatureRow &b) {
    const ZephraLauncherCModFeature &x = a.feature, &y = b.feature;
    for (int c : {std::strcmp(x.group, y.group), std::strcmp(x.name, y.name),
                  std::strcmp(x.package_id, y.package_id), std::strcmp(x.id, y.id)})
        if (c != 0)
            return c < 0;
    return false;
}

std::vector<ModFeatureRow> mod_feature_rows(LauncherModel *m, int *listed_out) {
    std::vector<ModFeatureRow> rows;
    ZephraLauncherCMods *mods = m->mods;
    int listed = 0, first_listed = -1;
    bool selection_listed = false;
    const int n = mods->feature_count(mods->user);
    if (n < 1)
        m->mods_selected_feature = 0;
    else if (m->mods_selected_feature >= n)
        m->mods_selected_feature = n - 1;
    for (int i = 0; i < n; ++i) {
        ModFeatureRow row{};
        row.index = static_cast<uint32_t>(i);
        if (!mods->describe_feature(mods->user, i, &row.feature) || !mod_feature_visible(mods, &row.feature))
            continue;
        ++listed;
        if (first_listed < 0)
            first_listed = i;
        selection_listed = selection_listed || m->mods_selected_feature == i;
        if (mod_feature_matches_filter(m->mods_search, &row.feature))
            rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(), mod_feature_row_less);
    if (listed && !selection_listed)
        m->mods_selected_feature = rows.empty() ? first_listed : static_cast<int>(rows.front().index);
    if (listed_out)
        *listed_out = listed;
    return rows;
}

bool mods_disable_all(LauncherModel *m) {
    ZephraLauncherCMods *mods = m ? m->mods : nullptr;
    if (!mods || !mods->feature_count || !mods->describe_feature || !mods->set_feature_enabled)
        return false;
    const int n = mods->feature_count(mods->user);
    std::vector<ZephraLauncherCModFeature> all(n > 0 ? static_cast<size_t>(n) : 0);
    for (int i = 0; i < n; ++i) {
        all[static_cast<size_t>(i)] = ZephraLauncherCModFeature{};
        if (!mods->describe_feature(mods->user, i, &all[static_cast<size_t>(i)])) {
            mods_report_error(m);
            return false;
        }
    }
    std::vector<const ZephraLauncherCModFeature *> done;
    for (const ZephraLauncherCModFeature &f : all) {
        if (mod_feature_hidden(mods, &f) || !f.enabled)
            continue;
        if (mods->set_feature_enabled(mods->user, f.package_id, f.id, 0)) {
            done.push_back(&f);
            continue;
        }
        // Keep the first failure's reason: switching the others back on may overwrite it.
        char first[256] = {};
        const char *why = mods->last_error ? mods->last_error(mods->user) : nullptr;
        if (why && why[0])
            std::snprintf(first, sizeof first, "%s", why);
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            mods->set_feature_enabled(mods->user, (*it)->package_id, (*it)->id, 1);
        if (first[0])
            std::snprintf(mods_status(m), kModsStatusSize, "%s", first);
        else
            mods_report_error(m);
        return false;
    }
    mods_recheck_bios(m);
    mods_status_success(m, "All mod features disabled. Changes apply on PLAY.");
    return true;
}

void mods_switch_feature(LauncherModel *m, const ZephraLauncherCModFeature *f, bool on) {
    ZephraLauncherCMods *mods = m->mods;
    if (!mods->set_feature_enabled ||
        !mods->set_feature_enabled(mods->user, f->package_id, f->id, on ? 1 : 0))
        mods_report_error(m);
    else if (on)
        prompt_missing_mod_resources(m, f->package_id, f->id, 0);
    mods_recheck_bios(m);
}

void mods_install_picked(LauncherModel *m, ZephraLauncherCMods *mods, const char *path) {
    if (!path || !m)
        return;
    if (mods && mods->install_package && mods->install_package(mods->user, path))
        mods_status_success(m, ui_tr("Package installed. Changes apply when you press PLAY."));
    else
        std::snprintf(mods_status(m), kModsStatusSize, "%s", mods_error_text(mods));
}

void draw_mod_features(LauncherModel *m, const LauncherTheme &t) {
    if (!m || !mods_have_feature_interface(m->mods))
        return;
    draw_install_button(m);
    ImGui::SameLine();
    if (ImGui::Button(ui_tr("Disable all")))
        mods_disable_all(m);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", ui_tr("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", ui_tr("Search features, groups, packages..."), m->mods_search,
                             sizeof m->mods_search);
    if (mods_status(m)[0])
        theme_text_wrapped(mods_status_good(m) ? t.good : t.warning, mods_status(m));
    ImGui::Spacing();
    int listed = 0;
    const std::vector<ModFeatureRow> rows = mod_feature_rows(m, &listed);
    draw_feature_list(m, rows, listed, t);
    ImGui::SameLine();
    draw_detail(m, listed, t);
}
