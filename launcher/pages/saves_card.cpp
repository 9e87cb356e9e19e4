#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "content_pages.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "launcher_text.h"
#include "launcher_textures.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"

namespace {

const char *final_component(const char *path) {
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    const char *sep = slash > back ? slash : back;
    return sep ? sep + 1 : path;
}

// The size of the battery save, or -1 when there is none to show.
long battery_save_size(const LauncherModel *m) {
    FILE *f =
        m->battery_save_path && m->battery_save_path[0] ? std::fopen(m->battery_save_path, "rb") : nullptr;
    if (!f)
        return -1;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    std::fclose(f);
    return size;
}

void card_on_open(LauncherModel *m, int slot, const char *path) {
    if (m && path)
        launcher_set_memcard_path(m, slot, path);
}

void card_on_create(LauncherModel *m, int slot, const char *path) {
    if (m && path)
        launcher_create_memcard(m, slot, path);
}

void save_row_on_pick(LauncherModel *m, const char *path) {
    if (m && path)
        import_battery_save(m, path);
}

} // namespace

int memcard_used_blocks(int mask) {
    int used = 0;
    for (int i = 0; i < 15; ++i)
        used += (mask >> i) & 1;
    return used;
}

void memcard_card_name(const char *path, int slot, char *out, size_t size) {
    const char *name = path ? final_component(path) : "";
    if (name[0]) {
        char cut[40];
        launcher_copy_text(cut, sizeof cut, name);
        launcher_copy_text(out, size, cut);
    } else {
        std::snprintf(out, size, "%s %d", ui_tr("Memory Card"), slot + 1);
    }
}

int memcard_panels_per_row(float available, float spacing, int slots) {
    const int n = static_cast<int>((spacing + available) / (spacing + 300.0f));
    return std::clamp(n, 1, std::max(1, slots));
}

void draw_memcard_slot(LauncherModel *m, const LauncherTheme &t, int slot, float width) {
    ImGui::PushID(slot);
    const int used = memcard_used_blocks(launcher_memcard_block_mask(m, slot));
    const LauncherTexture &pic = launcher_textures().memcard;
    const float ph = 108.0f, pw = 97.46341f;
    const ImVec2 start = ImGui::GetCursorPos();
    if (pic.id && pic.width > 0 && pic.height > 0)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(pic.id)),
                     ImVec2(ph * static_cast<float>(pic.width) / static_cast<float>(pic.height), ph));
    else
        ImGui::Dummy(ImVec2(pw, ph));
    const bool enabled = m->settings.memcard_enabled[slot] != 0;
    ImGui::SetCursorPos(ImVec2(start.x + pw + 14, start.y));
    bool on = enabled;
    if (ImGui::Checkbox(ui_tr("Enabled"), &on))
        launcher_toggle_memcard_slot(m, slot);
    ImGui::SetCursorPos(ImVec2(start.x + pw + 14, start.y + ImGui::GetFrameHeight() + 10));
    char name[64];
    memcard_card_name(m->settings.memcard_path[slot], slot, name, sizeof name);
    theme_text(enabled ? t.heading : t.text_muted, name);
    ImGui::SetCursorPos(
        ImVec2(start.x + pw + 14, start.y + ImGui::GetFrameHeight() + 10 + ImGui::GetFontSize() + 6));
    char blocks[16];
    std::snprintf(blocks, sizeof blocks, "%d / 15", used);
    theme_text(t.text_muted, blocks);
    ImGui::SetCursorPos(ImVec2(start.x, start.y + ph + 14));
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    const float s = std::min(18.0f, (width - 56.0f) / 15.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const int mask = launcher_memcard_block_mask(m, slot);
    const float alpha = enabled ? 1.0f : 0.4f;
    for (int i = 0; i < 15; ++i) {
        const ImVec2 a(p.x + static_cast<float>(i) * (s + 4), p.y), b(a.x + s, a.y + s);
        dl->AddRectFilled(a, b, theme_colour((mask >> i) & 1 ? t.heading : t.surface_3, alpha), 3);
        dl->AddRect(a, b, theme_colour(t.surface_4, alpha), 3);
    }
    ImGui::Dummy(ImVec2(15 * s + 56, s));
    ImGui::Dummy(ImVec2(0, 16));
    const float g = t.sizes[1], bw = (width - g) / 2;
    static const char *const kPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
    auto card_request = [&](const char *title, const char *label, int save) {
        ContentPickRequest r{};
        launcher_copy_text(r.title, sizeof r.title, title);
        for (const char *pattern : kPatterns)
            r.patterns[r.pattern_count++] = pattern;
        r.filter_label = label;
        r.save_dialog = save;
        r.slot = slot;
        r.model = m;
        r.on_pick_slot = save ? card_on_create : card_on_open;
        run_content_pick(r);
    };
    if (ImGui::Button(ui_tr("Browse"), ImVec2(bw, 32)))
        card_request("Select memory card image", "PS1 memory card (.mcd .mcr .mc)", 0);
    ImGui::SameLine(0, g);
    if (ImGui::Button(ui_tr("New"), ImVec2(bw, 32)))
        card_request("Create new memory card", "PS1 memory card (.mcd)", 1);
    ImGui::PopStyleVar();
    ImGui::PopID();
}

void draw_save_row(LauncherModel *m, const LauncherTheme &t) {
    if (!m)
        return;
    // This family's host records give no password record, so the row is the battery-save line.
    ImGui::AlignTextToFramePadding();
    theme_text(t.text_muted, ui_tr("Save"));
    ImGui::SameLine(76);
    const long size = battery_save_size(m);
    const float room = ImGui::GetContentRegionAvail().x - 168 - t.sizes[1] - t.sizes[2];
    if (size < 0) {
        theme_text(t.text_muted, "no save yet");
    } else {
        char name[128], shown[160];
        launcher_copy_text(name, sizeof name, final_component(m->battery_save_path));
        launcher_copy_text(shown, sizeof shown, name);
        for (int n = static_cast<int>(std::strlen(name)); n > 0 && ImGui::CalcTextSize(shown).x > room; --n)
            std::snprintf(shown, sizeof shown, "%.*s\xe2\x80\xa6", n - 1, name);
        ImGui::TextUnformatted(shown);
    }
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 168 - t.sizes[1]);
    if (ImGui::Button("Import", ImVec2(84, 30))) {
        ContentPickRequest r{};
        launcher_copy_text(r.title, sizeof r.title, "Import SRAM save");
        r.patterns[0] = "*.srm";
        r.patterns[1] = "*.sav";
        r.pattern_count = 2;
        r.filter_label = "Battery save (.srm .sav)";
        r.model = m;
        r.on_pick = save_row_on_pick;
        run_content_pick(r);
    }
    ImGui::SameLine(0, t.sizes[1]);
    ImGui::BeginDisabled(size < 0);
    if (ImGui::Button(ui_tr("Clear"), ImVec2(84, 30)))
        clear_battery_save(m);
    ImGui::EndDisabled();
}

void draw_saves_card(LauncherModel *m, const LauncherTheme &t) {
    if (!m)
        return;
    if (!m->profile || m->profile->save_kind != 2) {
        begin_auto_child("save", 0, true);
        draw_section_title(ui_tr("SAVES"));
        draw_save_row(m, t);
        end_auto_child();
        return;
    }
    const int slots = 2;
    const float g = t.sizes[1], avail = ImGui::GetContentRegionAvail().x;
    const int per_row = memcard_panels_per_row(avail, g, slots);
    const float width = per_row >= 2 ? 300.0f : std::min(300.0f, avail);
    for (int i = 0; i < slots; ++i) {
        if (i > 0 && i % per_row == 0)
            ImGui::Dummy(ImVec2(0, g));
        else if (i > 0)
            ImGui::SameLine(0, g);
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", i);
        std::snprintf(inner, sizeof inner, "mcp%d", i);
        ImGui::BeginGroup();
        begin_auto_child(outer, width, false);
        if (begin_auto_child(inner, width, true))
            draw_memcard_slot(m, t, i, ImGui::GetContentRegionAvail().x);
        end_auto_child();
        end_auto_child();
        ImGui::EndGroup();
    }
}
