/*
 * Finds GLSL preset files on disk, turns their paths into readable names and draws the row where a
 * user picks, browses for or clears one. Drawing the row rescans the shader folder into one shared
 * list, then compares each entry with the path held in the model's settings to choose the preview
 * text. A pick from the list is first rewritten as a relative path where possible, while a browsed
 * path is stored as the picker gives it. Both end in the same setter, which also switches the
 * output settings.
 */
#include "shader_presets.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher_fonts.h"
#include "launcher_model.h"
#include "launcher_picker.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"

namespace fs = std::filesystem;

namespace {

std::vector<ShaderPreset> g_presets;

// Resolved on the first call and kept for the life of the process, so the returned reference stays
// valid.
const std::string &shader_folder(void) {
    static const std::string folder = resolve_asset_path("assets/shaders");
    return folder;
}

bool preset_extension(const fs::path &p) {
    std::string ext = p.extension().string();
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".glsl" || ext == ".glslp";
}

// The first query does not follow links, so a directory is rejected at once; a link, or an entry
// of unclear type, is then judged by its target, and a dangling link fails.
bool regular_file(const fs::directory_entry &e) {
    std::error_code ec;
    const fs::file_status st = e.symlink_status(ec);
    if (ec)
        return false;
    if (st.type() == fs::file_type::regular)
        return true;
    if (st.type() == fs::file_type::symlink || st.type() == fs::file_type::unknown ||
        st.type() == fs::file_type::none)
        return e.is_regular_file(ec) && !ec;
    return false;
}

// The comparison goes through the file system, so different spellings of one file match, but a
// path that cannot be examined counts as different.
bool same_file(const fs::path &a, const fs::path &b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

} // namespace

// For example, "crt/scan-lines_v2.glslp" loses its extension, has its separators turned into
// spaces and becomes "Crt Scan Lines V2".
std::string shader_preset_display_name(const std::string &relative_path) {
    fs::path rel(relative_path);
    rel.replace_extension();
    std::string name;
    for (const fs::path &part : rel) {
        if (!name.empty())
            name += '/';
        name += part.string();
    }
    for (char &c : name)
        if (c == '-' || c == '/' || c == '_')
            c = ' ';
    bool word_start = true;
    for (char &c : name) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            word_start = true;
        } else {
            if (word_start)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            word_start = false;
        }
    }
    return name;
}

// The output is emptied first, so a missing folder gives an empty list. An error during the walk
// ends it, and the entries found so far are still sorted and kept.
void scan_shader_presets_in(const std::string &folder, std::vector<ShaderPreset> *out) {
    out->clear();
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || ec)
        return;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry &e = *it;
        if (!regular_file(e) || !preset_extension(e.path()))
            continue;
        // A separate error code lets one bad entry be skipped; reusing the loop's own would end
        // the whole walk.
        std::error_code rel_ec;
        const fs::path rel = fs::relative(e.path(), folder, rel_ec);
        if (rel_ec || rel.empty())
            continue;
        // A leading dot or underscore in any part of the relative path hides the file, so
        // "_include/blur.glsl" is left out although the walk enters that folder.
        bool hidden = false;
        for (const fs::path &part : rel) {
            const std::string s = part.string();
            hidden = hidden || s.empty() || s[0] == '.' || s[0] == '_';
        }
        if (hidden)
            continue;
        out->push_back({shader_preset_display_name(rel.generic_string()), e.path().generic_string()});
    }
    std::sort(out->begin(), out->end(),
              [](const ShaderPreset &a, const ShaderPreset &b) { return a.name < b.name; });
}

// Each call refills the same vector, so references to its elements do not survive the next call.
const std::vector<ShaderPreset> &scan_shader_presets(void) {
    scan_shader_presets_in(shader_folder(), &g_presets);
    return g_presets;
}

bool shader_path_equivalent(const std::string &entry_path, const char *stored) {
    if (!stored || !stored[0])
        return false;
    if (same_file(entry_path, stored))
        return true;
    return same_file(entry_path, resolve_asset_path(stored));
}

// Null text counts as empty. An empty choice returns before the output method and renderer are
// touched, so clearing a preset leaves both as the last choice set them.
void display_set_shader_preset(LauncherModel *m, const char *text) {
    if (!m || !m->shader_presets_offered)
        return;
    launcher_copy_text(m->settings.shader, sizeof m->settings.shader, text ? text : "");
    if (!m->settings.shader[0])
        return;
    // A preset runs only on the OpenGL presentation path.
    m->settings.output_method = 2;
    // The host lists no renderer ids here, so the stored renderer key is the empty text.
    m->settings.renderer[0] = '\0';
}

void display_clear_shader_preset(LauncherModel *m) {
    display_set_shader_preset(m, "");
}

namespace {

// For the one console named here the result is relative to the shader folder with "assets/shaders"
// put in front, otherwise relative to the working folder. If no relative form can be made, the
// entry's own path is used.
std::string stored_path_for(const LauncherModel *m, const ShaderPreset &entry) {
    const bool snes = m->console_name && !std::strcmp(m->console_name, "SUPER NINTENDO");
    std::error_code ec;
    const fs::path base = snes ? fs::path(shader_folder()) : fs::current_path(ec);
    if (ec)
        return entry.path;
    fs::path rel = fs::relative(entry.path, base, ec);
    if (ec || rel.empty())
        return entry.path;
    if (snes)
        rel = fs::path("assets/shaders") / rel;
    return rel.generic_string();
}

} // namespace

void draw_shader_row(LauncherModel *m, const LauncherTheme &t) {
    if (!m || !m->shader_presets_offered)
        return;
    const float spacing = t.sizes[1];
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec(t.text_muted), "%s", ui_tr("Shader"));
    ImGui::SameLine(0, t.sizes[2]);
    // The combo takes what the three buttons and their gaps leave: with 500 available and a
    // spacing of 8, 500 - 214 - 24 = 262, and never under 120.
    const float width = std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * spacing);
    const std::vector<ShaderPreset> *list = &scan_shader_presets();
    // Points into the live settings, so a choice made further down is seen by the later tests in
    // the same frame.
    const char *stored = m->settings.shader;
    std::string preview = stored[0] ? ui_tr("Custom") : ui_tr("None");
    bool matched = false;
    for (const ShaderPreset &p : *list)
        if (shader_path_equivalent(p.path, stored)) {
            preview = p.name;
            matched = true;
            break;
        }
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
        list = &scan_shader_presets();
        if (ImGui::Selectable(ui_tr("None"), !stored[0]))
            display_clear_shader_preset(m);
        for (const ShaderPreset &p : *list) {
            if (ImGui::Selectable(p.name.c_str(), shader_path_equivalent(p.path, stored)))
                display_set_shader_preset(m, stored_path_for(m, p).c_str());
            if (item_hovered_for_tooltip())
                ImGui::SetTooltip("%s", p.path.c_str());
        }
        // A stored path that matched no entry is shown as a greyed, selected line.
        if (stored[0] && !matched) {
            ImGui::BeginDisabled();
            ImGui::Selectable(ui_tr("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    if (stored[0] && item_hovered_for_tooltip())
        ImGui::SetTooltip("%s", stored);
    ImGui::SameLine(0, spacing);
    // The callback keeps the model pointer, so the model must outlive the request; a null path
    // leaves the current choice alone.
    if (ImGui::Button(ui_tr("Browse"), ImVec2(78, 30)))
        request_file_picker(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                            [m](const char *path) {
                                if (path)
                                    display_set_shader_preset(m, path);
                            });
    ImGui::SameLine(0, spacing);
    if (ImGui::Button(ui_tr("Folder"), ImVec2(72, 30))) {
        std::error_code ec;
        fs::create_directories(shader_folder(), ec);
    }
    if (item_hovered_for_tooltip())
        ImGui::SetTooltip("%s", "Open assets/shaders to add presets.");
    ImGui::SameLine(0, spacing);
    ImGui::BeginDisabled(!stored[0]);
    if (ImGui::Button(ui_tr("Clear"), ImVec2(64, 30)))
        display_clear_shader_preset(m);
    ImGui::EndDisabled();
}
