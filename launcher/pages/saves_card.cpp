/*
 * Draws the launcher's save controls: memory-card panels when the profile's save kind is 2,
 * otherwise a battery-save row with an optional password line above it. draw_saves_card chooses
 * the branch, takes the panel sizes from memcard_layout and draws one panel per slot. Changes
 * reach the model through launcher calls, or through a pick request whose callback applies the
 * chosen path. g_stacked carries the layout to the panels during one draw and is reset afterwards,
 * while the password buffer and its editing flag last from frame to frame.
 */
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

// The result points into the path, and is an empty string when the path ends in a separator.
const char *final_component(const char *path) {
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    const char *sep = slash > back ? slash : back;
    return sep ? sep + 1 : path;
}

// The size of the battery save, or -1 when there is none to show.
long battery_save_size(const LauncherModel *m) {
    // A missing path and a file that cannot be opened both end as -1. An empty file gives 0 and so
    // counts as an existing save.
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

// A null path leaves the slot's card as it was. The creating callback below differs in making a
// card at the path rather than selecting one.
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

// The memory-card panels fill a tall column while the dashboard draws the card there with room to spare.
bool g_stacked = false;

// One password editor for the whole launcher, shared by every place that draws the save row.
bool g_password_editing = false;
// Holds 127 bytes and the terminator. The text input gets this size as its limit.
char g_password_edit[128];

bool has_text(const char *text) {
    return text && text[0];
}

} // namespace

// The first text that is set wins: the label, then the title, then the fixed word.
const char *password_row_label(const LauncherModel *m) {
    if (has_text(m->password_label))
        return m->password_label;
    return has_text(m->password_title) ? m->password_title : "Password";
}

// One configured path is enough, so the row also appears while no password is set.
bool password_row_shown(const LauncherModel *m) {
    return m && (has_text(m->password_text_path) || has_text(m->password_save_path));
}

// Returns the height the editor adds when it wraps, so a caller can reserve it before drawing. The
// width test must match the one in draw_save_row, or the reserved height and the drawn rows
// disagree.
float password_editor_extra_height(const LauncherModel *m, const LauncherTheme &t, float width) {
    // A long label in a narrow card leaves too little room: the editor then starts a line of its own
    // rather than push its buttons past the card's edge.
    if (!g_password_editing || !password_row_shown(m))
        return 0.0f;
    // What is left beside the label. With a gap of 8 the editor needs 80 + 168 + 16 = 264: a width
    // of 400, a label of 100 and a spacing of 16 leave 284 and stay on one line, while a width of
    // 360 leaves 244 and wraps.
    const float room = width - ImGui::CalcTextSize(password_row_label(m)).x - t.sizes[3];
    return room < 80 + 168 + 2 * t.sizes[1] ? ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y
                                            : 0.0f;
}

bool password_editor_open(void) {
    return g_password_editing;
}

// Hands out the shared buffer itself, without its size; whoever writes to it must stay within its
// 128 bytes.
char *password_editor_buffer(void) {
    return g_password_edit;
}

// Refills the buffer from the model, so text from an earlier cancelled edit does not come back.
void password_editor_begin(const LauncherModel *m) {
    launcher_copy_text(g_password_edit, sizeof g_password_edit, m ? m->password_text : "");
    g_password_editing = true;
}

void password_editor_save(LauncherModel *m) {
    save_password_record(m, g_password_edit);
    g_password_editing = false;
}

void password_editor_cancel(void) {
    g_password_editing = false;
}

// A count other than 1 or 2, or a missing profile, falls back to two slots, so callers never get
// zero.
int memcard_slot_count(const LauncherModel *m) {
    const int n = m && m->profile ? m->profile->memcard_slot_count : 0;
    return n == 1 || n == 2 ? n : 2;
}

MemcardLayout memcard_layout(const LauncherModel *m, float spacing, float width, float height, bool tall) {
    MemcardLayout l;
    l.slots = memcard_slot_count(m);
    l.per_row = memcard_panels_per_row(width, spacing, l.slots);
    // Two per row are chosen only when two panels of 300 and the spacing fit, so the fixed width
    // cannot overflow there. A single panel shrinks with a narrow column.
    l.panel_width = l.per_row >= 2 ? 300.0f : std::min(300.0f, width);
    // Both the caller's wish and more than 180 of height are needed; otherwise the panels size
    // themselves to their content.
    l.stacked = tall && height > 180.0f;
    return l;
}

// Unstacked the size is fixed. Stacked, the height is the smaller of two limits, kept within 92 to
// 200: a width of 300 and a height of 400 give min(166.2, 290) = 166.2, which makes the picture
// 150 wide, half the panel.
void memcard_picture_size(bool stacked, float width, float height, float *out_w, float *out_h) {
    float h = 108.0f, w = 97.46341f;
    if (stacked) {
        // The picture keeps its 37:41 proportion and leaves room for the strip and buttons below it.
        h = std::clamp(std::min(0.5f * width * 1.1081082f, height - 110.0f), 92.0f, 200.0f);
        w = 0.902439f * h;
    }
    *out_w = w;
    *out_h = h;
}

// Counts the lowest 15 bits, one per block, and ignores higher ones: a mask of binary 1011 gives
// 3.
int memcard_used_blocks(int mask) {
    int used = 0;
    for (int i = 0; i < 15; ++i)
        used += (mask >> i) & 1;
    return used;
}

// The name passes through a 40-byte buffer, so a long one is cut even when the caller's buffer is
// larger. Without a name, slot 0 reads "Memory Card 1".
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

// One spacing is added because n panels have n - 1 gaps: with a spacing of 8, 608 gives 616 / 308
// = 2 panels and 607 gives one. The result stays between 1 and the slot count.
int memcard_panels_per_row(float available, float spacing, int slots) {
    const int n = static_cast<int>((spacing + available) / (spacing + 300.0f));
    return std::clamp(n, 1, std::max(1, slots));
}

void draw_memcard_slot(LauncherModel *m, const LauncherTheme &t, int slot, float width) {
    // The slots use the same button and checkbox labels, so the slot number keeps their IDs apart.
    ImGui::PushID(slot);
    const int used = memcard_used_blocks(launcher_memcard_block_mask(m, slot));
    const LauncherTexture &pic = launcher_textures().memcard;
    float pw, ph;
    // Must come before anything is drawn, while the available height is still that of the whole
    // panel.
    memcard_picture_size(g_stacked, width, ImGui::GetContentRegionAvail().y, &pw, &ph);
    const ImVec2 start = ImGui::GetCursorPos();
    // The texture's own proportion sets the width at the given height. Without a texture an empty
    // item of the planned size keeps the layout unchanged.
    if (pic.id && pic.width > 0 && pic.height > 0)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(pic.id)),
                     ImVec2(ph * static_cast<float>(pic.width) / static_cast<float>(pic.height), ph));
    else
        ImGui::Dummy(ImVec2(pw, ph));
    // Read once before the checkbox, so the rest of this frame is drawn with the state from before
    // a click.
    const bool enabled = m->settings.memcard_enabled[slot] != 0;
    ImGui::SetCursorPos(ImVec2(start.x + pw + 14, start.y));
    // ImGui writes to this copy; the model changes only through the toggle call.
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
    // Dimming is visual only. The buttons below keep working, so a card can be chosen for a slot
    // that is switched off.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    // Fifteen blocks have fourteen gaps of 4, which is 56: a width of 206 gives blocks of 10, and
    // from 326 on they stay at 18.
    const float s = std::min(18.0f, (width - 56.0f) / 15.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const int mask = launcher_memcard_block_mask(m, slot);
    // Shapes added straight to the draw list do not pick up the style's alpha by themselves, so
    // the same factor is passed with their colours.
    const float alpha = enabled ? 1.0f : 0.4f;
    for (int i = 0; i < 15; ++i) {
        const ImVec2 a(p.x + static_cast<float>(i) * (s + 4), p.y), b(a.x + s, a.y + s);
        dl->AddRectFilled(a, b, theme_colour((mask >> i) & 1 ? t.heading : t.surface_3, alpha), 3);
        dl->AddRect(a, b, theme_colour(t.surface_4, alpha), 3);
    }
    // The draw list does not move the cursor; this item claims the strip's area so that the
    // buttons land below it.
    ImGui::Dummy(ImVec2(15 * s + 56, s));
    // Stacked, the buttons sit at the bottom of the panel.
    const float below =
        g_stacked ? ImGui::GetContentRegionAvail().y - 32.0f - ImGui::GetStyle().ItemSpacing.y : 16.0f;
    ImGui::Dummy(ImVec2(0, std::max(16.0f, below)));
    const float g = t.sizes[1], bw = (width - g) / 2;
    static const char *const kPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
    // Browse and New differ in the save flag, which selects both the dialog form and the callback.
    // The request starts zeroed, so the pattern count grows from 0.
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
    if (password_row_shown(m)) {
        const float gap = t.sizes[1];
        ImGui::AlignTextToFramePadding();
        theme_text(t.text_muted, password_row_label(m));
        ImGui::SameLine(0, t.sizes[3]);
        if (g_password_editing) {
            // SameLine has already been called, so NewLine is what moves the editor below a label
            // that leaves too little room.
            if (ImGui::GetContentRegionAvail().x < 80 + 168 + 2 * gap)
                ImGui::NewLine();
            // The 168 are the two buttons of 84, and a gap precedes each: 400 of room with a gap
            // of 8 leaves 216 for the input.
            ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * gap));
            ImGui::InputText("##pwedit", g_password_edit, sizeof g_password_edit);
            ImGui::SameLine(0, gap);
            if (ImGui::Button(ui_tr("Save"), ImVec2(84, 30)))
                password_editor_save(m);
            ImGui::SameLine(0, gap);
            if (ImGui::Button(ui_tr("Cancel"), ImVec2(84, 30)))
                password_editor_cancel();
        } else {
            if (m->password_text[0])
                ImGui::TextUnformatted(m->password_text);
            else
                theme_text(t.text_muted, "(Not set)");
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 84);
            if (ImGui::Button(ui_tr("Edit"), ImVec2(84, 30)))
                password_editor_begin(m);
        }
        // A host with a password but no battery save ends here. Without a password row, the save
        // row is drawn whatever this flag says.
        if (!m->has_battery_save)
            return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    ImGui::AlignTextToFramePadding();
    theme_text(t.text_muted, ui_tr("Save"));
    ImGui::SameLine(76);
    const long size = battery_save_size(m);
    // The room for the file name: the line less both buttons, the gap between them and a margin
    // before them.
    const float room = ImGui::GetContentRegionAvail().x - 168 - t.sizes[1] - t.sizes[2];
    if (size < 0) {
        theme_text(t.text_muted, "no save yet");
    } else {
        char name[128], shown[160];
        launcher_copy_text(name, sizeof name, final_component(m->battery_save_path));
        launcher_copy_text(shown, sizeof shown, name);
        // Drops one byte per pass and adds an ellipsis until the text fits: "game.srm" becomes
        // "game.sr…", then "game.s…". The loop ends at the bare ellipsis at the latest.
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
    // With no readable save there is nothing to clear, while Import stays usable.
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
    const float g = t.sizes[1];
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const MemcardLayout layout =
        memcard_layout(m, g, avail.x, avail.y, launcher_layout_state().saves_card_compact);
    const int slots = layout.slots, per_row = layout.per_row;
    const float width = layout.panel_width;
    // Set before the panels are drawn, because draw_memcard_slot reads it for the picture size and
    // the button position.
    g_stacked = layout.stacked;
    for (int i = 0; i < slots; ++i) {
        if (i > 0 && i % per_row == 0)
            ImGui::Dummy(ImVec2(0, g));
        else if (i > 0)
            ImGui::SameLine(0, g);
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", i);
        std::snprintf(inner, sizeof inner, "mcp%d", i);
        ImGui::BeginGroup();
        if (g_stacked) {
            ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
            // Takes the full remaining height, which the panel needs to push its buttons to the
            // bottom.
            ImGui::BeginChild(outer, ImVec2(width, ImGui::GetContentRegionAvail().y), false,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            ImGui::PopStyleColor();
            if (ImGui::BeginChild(inner, ImVec2(0, 0), true,
                                  ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
                draw_memcard_slot(m, t, i, ImGui::GetContentRegionAvail().x);
            // ImGui requires EndChild even when BeginChild returned false, so it stands outside
            // the condition.
            ImGui::EndChild();
            ImGui::EndChild();
        } else {
            begin_auto_child(outer, width, false);
            if (begin_auto_child(inner, width, true))
                draw_memcard_slot(m, t, i, ImGui::GetContentRegionAvail().x);
            end_auto_child();
            end_auto_child();
        }
        ImGui::EndGroup();
    }
    // Another caller of draw_memcard_slot then gets the unstacked form.
    g_stacked = false;
}
