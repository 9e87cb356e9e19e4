#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_model.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "mod_resources.h"
#include "mod_search.h"
#include "mod_widgets.h"
#include "mods_page.h"

namespace {

// A package is shown unless every feature of it is hidden.
bool package_allowed(const ZephraLauncherCMods *mods, const ZephraLauncherCModPackage *p) {
    return mods_package_allowed(mods, p->id) != 0;
}

// One package option row: as the feature row, but every option is editable and goes to set_package_option.
void draw_package_option(LauncherModel *m, const ZephraLauncherCModPackage &p,
                         const ZephraLauncherCModOption &o) {
    ZephraLauncherCMods *mods = m->mods;
    ImGui::PushID(o.key);
    char value[128];
    std::snprintf(value, sizeof value, "%s", o.value);
    bool changed = false;
    if (o.kind == kModOptionBool) {
        char label[160];
        mods_safe_label(label, sizeof label, o.label, "###bool");
        bool on = std::strcmp(o.value, "true") == 0;
        if (ImGui::Checkbox(label, &on)) {
            std::snprintf(value, sizeof value, "%s", on ? "true" : "false");
            changed = true;
        }
    } else if (o.kind == kModOptionChoice) {
        const float x = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(o.label);
        ImGui::SameLine(x + 260.0f);
        ImGui::SetNextItemWidth(230.0f);
        char preview[160];
        mods_safe_label(preview, sizeof preview, o.value, nullptr);
        for (int i = 0; mods->describe_package_choice && i < o.choice_count; ++i) {
            ZephraLauncherCModChoice c{};
            if (mods->describe_package_choice(mods->user, p.id, o.key, i, &c) &&
                std::strcmp(c.value, o.value) == 0) {
                mods_safe_label(preview, sizeof preview, c.label[0] ? c.label : c.value, nullptr);
                break;
            }
        }
        if (ImGui::BeginCombo("##choice", preview)) {
            for (int i = 0; mods->describe_package_choice && i < o.choice_count; ++i) {
                ZephraLauncherCModChoice c{};
                if (!mods->describe_package_choice(mods->user, p.id, o.key, i, &c))
                    continue;
                char item[160], suffix[24];
                std::snprintf(suffix, sizeof suffix, "###choice%d", i);
                mods_safe_label(item, sizeof item, c.label, suffix);
                const bool current = std::strcmp(c.value, o.value) == 0;
                if (ImGui::Selectable(item, current)) {
                    std::snprintf(value, sizeof value, "%s", c.value);
                    changed = true;
                }
                if (current)
                    ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
    } else if (o.kind == kModOptionText) {
        changed = draw_mod_option_text(&o, value);
    } else {
        changed = draw_mod_option_integer(&o, value);
    }
    if (ImGui::IsItemHovered() && o.description[0]) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420.0f);
        ImGui::TextUnformatted(o.description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    if (changed) {
        if (!mods->set_package_option || !mods->set_package_option(mods->user, p.id, o.key, value))
            mods_report_error(m);
        mods_recheck_bios(m);
    }
    ImGui::PopID();
}

void draw_package_detail(LauncherModel *m, bool features, const LauncherTheme &t) {
    ZephraLauncherCMods *mods = m->mods;
    ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
    ZephraLauncherCModPackage p{};
    if (!mods->describe_package(mods->user, m->mods_selected_package, &p) || !package_allowed(mods, &p)) {
        theme_text(t.text_muted, "Install or select a package to configure it.");
        ImGui::EndChild();
        return;
    }
    theme_text(t.accent, p.name);
    ImGui::SameLine();
    theme_text(t.text_muted, p.version);
    if (p.authors[0])
        draw_mod_authors(p.authors, p.author_links, p.author_link_count, t);
    if (p.description[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(p.description);
        ImGui::PopTextWrapPos();
    }
    if (p.link[0]) {
        theme_text(t.text_muted, "Source: ");
        ImGui::SameLine(0, 0);
        draw_mod_link(p.link_label[0] ? p.link_label : "Project page", p.link);
    }
    if (p.license[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t.text_muted));
        ImGui::Text("License: %s", p.license);
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
    if (!features) {
        bool on = p.enabled != 0;
        if (ImGui::Checkbox(ui_tr("Enabled"), &on)) {
            if (!mods->set_package_enabled || !mods->set_package_enabled(mods->user, p.id, on ? 1 : 0))
                mods_report_error(m);
            mods_recheck_bios(m);
        }
    }
    if (mods->version_count && mods->describe_version && mods->select_version &&
        mods->version_count(mods->user, p.id) > 1) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(170);
        char preview[64];
        mods_safe_label(preview, sizeof preview, p.version, nullptr);
        if (ImGui::BeginCombo("##mod_version", preview)) {
            const int n = mods->version_count(mods->user, p.id);
            for (int i = 0; i < n; ++i) {
                ZephraLauncherCModVersion v{};
                if (!mods->describe_version(mods->user, p.id, i, &v))
                    continue;
                char item[64], suffix[24];
                std::snprintf(suffix, sizeof suffix, "###version%d", i);
                mods_safe_label(item, sizeof item, v.version, suffix);
                if (ImGui::Selectable(item, v.active != 0) && !mods->select_version(mods->user, p.id, &v))
                    mods_report_error(m);
                if (v.active)
                    ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", "Select an installed version (rollback)");
    }
    if (p.removable) {
        ImGui::SameLine();
        if (ImGui::Button("Remove"))
            ImGui::OpenPopup("Remove mod package?");
        if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
            ImGui::Text("Remove %s %s from this installation?", p.name, p.version);
            ImGui::PopTextWrapPos();
            if (ImGui::Button(ui_tr("Cancel"), ImVec2(110, 0)))
                ImGui::CloseCurrentPopup();
            ImGui::SameLine();
            if (ImGui::Button("Remove##confirm", ImVec2(110, 0))) {
                if (mods->remove_package && mods->remove_package(mods->user, p.id, p.version)) {
                    if (m->mods_selected_package > 0)
                        --m->mods_selected_package;
                } else {
                    mods_report_error(m);
                }
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    ImGui::Separator();
    if (!features) {
        // This table's options have no sections: they all stand under one "General" heading.
        bool heading = false;
        for (int i = 0; mods->describe_package_option && i < p.option_count; ++i) {
            ZephraLauncherCModOption o{};
            if (!mods->describe_package_option(mods->user, p.id, i, &o))
                continue;
            if (m->mods_search[0]) {
                ZephraLauncherCModPackage probe = p;
                std::snprintf(probe.name, sizeof probe.name, "%s", o.label);
                // The option's description and (empty, here) section, cut to the package field's size.
                const size_t n = std::min(std::strlen(o.description), sizeof probe.description - 2);
                std::memcpy(probe.description, o.description, n);
                probe.description[n] = ' ';
                probe.description[n + 1] = '\0';
                if (!mod_package_matches_search(m->mods_search, &probe))
                    continue;
            }
            if (!heading) {
                ImGui::Spacing();
                theme_text(t.heading, "General");
                ImGui::Separator();
                heading = true;
            }
            draw_package_option(m, p, o);
        }
    }
    ImGui::EndChild();
}

} // namespace

void draw_mod_packages(LauncherModel *m, const LauncherTheme &t) {
    if (!m || !m->mods || !m->mods->package_count || !m->mods->describe_package)
        return;
    ZephraLauncherCMods *mods = m->mods;
    const bool features = mods_have_feature_interface(mods);
    const char *ext =
        mods->package_extension && mods->package_extension[0] ? mods->package_extension : ".radiri";
    const char *filter = mods->package_picker_label && mods->package_picker_label[0]
                             ? mods->package_picker_label
                             : "PSXZephra mod package (.radiri)";
    char label[96], pattern[64], shown[128];
    std::snprintf(label, sizeof label, "%s %s", ui_tr("Install"), ext);
    std::snprintf(pattern, sizeof pattern, "*%s", ext);
    mods_safe_label(shown, sizeof shown, label, "###install");
    if (ImGui::Button(shown))
        request_mod_picker(m, false, ui_tr("Install Mod Package"), {pattern}, filter,
                           [m, mods](const char *path) { mods_install_picked(m, mods, path); });
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->mods_search,
                             sizeof m->mods_search);
    if (mods_status(m)[0]) {
        ImGui::SameLine();
        theme_text(mods_status_good(m) ? t.good : t.warning, mods_status(m));
    }
    ImGui::Spacing();
    ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
    const int n = mods->package_count(mods->user);
    int shown_count = 0, first_allowed = -1;
    bool selection_allowed = false;
    for (int i = 0; i < n; ++i) {
        ZephraLauncherCModPackage p{};
        if (!mods->describe_package(mods->user, i, &p) || !package_allowed(mods, &p))
            continue;
        if (first_allowed < 0)
            first_allowed = i;
        selection_allowed = selection_allowed || m->mods_selected_package == i;
        if (!mod_package_matches_search(m->mods_search, &p))
            continue;
        ++shown_count;
        ImGui::PushID(i);
        const ImVec2 at = ImGui::GetCursorPos();
        if (ImGui::Selectable("##package", m->mods_selected_package == i, 0, ImVec2(0, 52)))
            m->mods_selected_package = i;
        const ImVec2 after = ImGui::GetCursorPos();
        ImGui::SetCursorPos(ImVec2(at.x + 4, at.y + 4));
        ImGui::TextUnformatted(p.name);
        ImGui::SetCursorPos(ImVec2(at.x + 4, at.y + 4 + ImGui::GetTextLineHeightWithSpacing()));
        if (features)
            ImGui::TextUnformatted(p.version);
        else
            ImGui::Text("%s  %s", p.version, p.enabled ? "[enabled]" : "[disabled]");
        ImGui::SetCursorPos(after);
        ImGui::PopID();
    }
    if (!shown_count)
        theme_text(t.text_muted, "No matching packages.");
    if (first_allowed >= 0 && !selection_allowed)
        m->mods_selected_package = first_allowed;
    ImGui::EndChild();
    ImGui::SameLine();
    draw_package_detail(m, features, t);
}
