// The controller pak card: per pad the pak that is inserted (none or the Transfer Pak, which holds a
// handheld cartridge image and its battery save), the kind combo of the controller pages, and the
// dashboard card that gathers the pak cards of every pad.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "content_pages.h"
#include "launcher_model.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "page_services.h"
#include "setup_pages.h"

namespace {

// The host's description of the cartridge in a pad's Transfer Pak, as it lies in the model.
struct TpakInfo {
    // The fields are laid over the raw record byte for byte: title at 0, detail at 96, id at 128
    // and kind at 144, 148 bytes with no padding. Reordering or resizing one shifts what is read
    // for those after it.
    char title[96];
    char detail[32];
    char id[16];
    int32_t kind;
};

// Copies the record out rather than casting a pointer into the model, so alignment and aliasing do
// not matter. The pad index is not checked here.
TpakInfo tpak_info(const LauncherModel *m, int pad) {
    TpakInfo info;
    // Without this, a record smaller than the struct would make the copy read into the next pad's
    // bytes.
    static_assert(sizeof info <= sizeof m->tpak_info[0], "the inspection record holds the description");
    std::memcpy(&info, m->tpak_info[pad], sizeof info);
    // The bytes may fill a field to its end, so each string gets a terminator before it is used as
    // text.
    info.title[sizeof info.title - 1] = info.detail[sizeof info.detail - 1] = info.id[sizeof info.id - 1] =
        '\0';
    return info;
}

// Cuts after the later of the two separators, so "games\old/a.gb" gives "a.gb" and a path without
// separators comes back whole. The result points into the argument.
const char *final_component(const char *path) {
    const char *slash = std::strrchr(path, '/'), *back = std::strrchr(path, '\\');
    const char *sep = slash > back ? slash : back;
    return sep ? sep + 1 : path;
}

void text_fitted(const float *colour, const char *text, float width) {
    char shown[512];
    fit_text_ellipsis(text, shown, sizeof shown, width);
    theme_text(colour, shown);
}

// The title is copied, but the patterns and the label are stored as pointers, so callers pass
// static arrays and literals. The count is not checked against the room in the request.
void pick_request(LauncherModel *m, int pad, const char *title, const char *const *patterns, int count,
                  const char *label, void (*done)(LauncherModel *, int, const char *)) {
    ContentPickRequest r{};
    launcher_copy_text(r.title, sizeof r.title, title);
    for (int i = 0; i < count; ++i)
        r.patterns[i] = patterns[i];
    r.pattern_count = count;
    r.filter_label = label;
    r.model = m;
    r.slot = pad;
    r.on_pick_slot = done;
    run_content_pick(r);
}

// This and on_save match the request's slot callback, whose slot carries the pad number. A null
// path changes nothing.
void on_cartridge(LauncherModel *m, int pad, const char *path) {
    if (m && path)
        launcher_set_tpak_rom(m, pad, path);
}

void on_save(LauncherModel *m, int pad, const char *path) {
    if (m && path)
        launcher_set_tpak_save(m, pad, path);
}

// The pads whose pak has a body, in pad order, at most 4.
int pads_with_body(const LauncherModel *m, int out[4]) {
    // The bound on n protects the caller's four-element array if there are more pads.
    int n = 0;
    for (int pad = 0; pad < launcher_pad_count(m) && n < 4; ++pad)
        if (pak_kind(m, pad) == 1)
            out[n++] = pad;
    return n;
}

} // namespace

// The result also indexes the name table in draw_player_pak_card, and the value 1 means "has a
// body" elsewhere, so a new kind needs changes in those places too.
int pak_kind(const LauncherModel *m, int pad) {
    return launcher_tpak_inserted(m, pad) ? 1 : 0;
}

// The column starts 100 to the right of the body's edge, past the picture's place: 420 leaves 320,
// and 300 leaves 200. Below 180 the column stays at 80 and no longer shrinks with the body.
void pak_body_widths(float available, float *body, float *column) {
    if (available > 420) {
        *body = 420;
        *column = 320;
    } else {
        *body = available;
        *column = std::max(80.0f, available - 100);
    }
}

int pak_cards_per_row(float available, float gap, int pads, float *card_width) {
    // A row of n cards has n - 1 gaps, so adding one gap to the width makes the division exact:
    // 920 with a gap of 10 gives 930 / 310 = 3 cards of 300. The inner max keeps the clamp's
    // bounds in order when there are no pads.
    const int per_row = std::clamp(static_cast<int>((gap + available) / (300 + gap)), 1, std::max(1, pads));
    // The cards share what the gaps leave, so they grow beyond 300 when there are few: two pads in
    // 920 with a gap of 10 get 455 each.
    const float w = (available - static_cast<float>(per_row - 1) * gap) / static_cast<float>(per_row);
    *card_width = w < 1 ? available : w;
    return per_row;
}

// draw_tpak_card does not look at tpak_offered itself, so a caller that must respect it asks here
// first.
int tpak_card_visible(const LauncherModel *m) {
    int pads[4];
    return m && m->tpak_offered && pads_with_body(m, pads) > 0 ? 1 : 0;
}

void draw_pak_kind_combo(LauncherModel *m, int pad, float width) {
    if (!m)
        return;
    const bool inserted = pak_kind(m, pad) == 1;
    // The ID does not contain the pad, so combos of several pads in one window need an ID scope
    // per pad around this call.
    ImGui::PushID("pak");
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", inserted ? ui_tr("Transfer Pak") : ui_tr("None"))) {
        // The launcher call is a toggle, so choosing the entry that is already current must not
        // reach it, or the pak would flip to the other state.
        if (ImGui::Selectable(ui_tr("None"), !inserted) && inserted)
            launcher_toggle_tpak(m, pad);
        if (ImGui::Selectable(ui_tr("Transfer Pak"), inserted) && !inserted)
            launcher_toggle_tpak(m, pad);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

// Draws at fixed offsets from the starting cursor instead of letting the items flow. The caller
// has checked the model and that this pad has a pak.
void pak_body_transfer(LauncherModel *m, const LauncherTheme &t, int pad) {
    float body, column;
    pak_body_widths(ImGui::GetContentRegionAvail().x, &body, &column);
    // The body's origin. The picture's place is 88 wide, the column starts at +100, and the text
    // at +132 after a 28-wide icon place and a gap of 4, hence the column - 32 passed as text
    // width.
    const ImVec2 o = ImGui::GetCursorPos();
    const char *rom = m->settings.tpak_rom_path[pad];
    const bool cartridge = rom[0] != '\0';
    const bool inspected = m->tpak_info_valid[pad] != 0;
    const TpakInfo info = tpak_info(m, pad);
    // No pictures of the pak or the cartridges are shipped: their places stay empty.
    ImGui::Dummy(ImVec2(88, 112));
    ImGui::SetCursorPos(ImVec2(o.x + 100, o.y));
    ImGui::Dummy(ImVec2(28, 28));
    ImGui::SetCursorPos(ImVec2(o.x + 132, o.y + 2));
    // The file name stands in when the cartridge was not inspected or the inspection gave no
    // title.
    if (cartridge)
        text_fitted(t.text, inspected && info.title[0] ? info.title : final_component(rom), column - 32);
    else
        text_fitted(t.text_muted, "Empty", column - 32);
    ImGui::SetCursorPos(ImVec2(o.x + 132, o.y + 2 + ImGui::GetFontSize() + 4));
    char detail[96];
    // The id is appended only when there is one, with a UTF-8 middle dot between: detail "32 KB"
    // and id "AB" read "32 KB  ·  ID AB".
    if (cartridge && inspected && info.detail[0]) {
        if (info.id[0])
            std::snprintf(detail, sizeof detail, "%s  \xc2\xb7  ID %s", info.detail, info.id);
        else
            launcher_copy_text(detail, sizeof detail, info.detail);
    } else {
        launcher_copy_text(detail, sizeof detail, cartridge ? "No save data" : "No cartridge");
    }
    text_fitted(t.text_muted, detail, column - 32);
    ImGui::SetCursorPos(ImVec2(o.x + 100, o.y + 48));
    if (ImGui::Button(cartridge ? ui_tr("Change cartridge...") : ui_tr("Insert cartridge..."),
                      ImVec2(column, 28))) {
        // Static, because the pick request keeps pointers to these strings.
        static const char *const kCartridges[] = {"*.gb", "*.gbc"};
        pick_request(m, pad, "Select Game Boy cartridge", kCartridges, 2, "Game Boy cartridge (.gb .gbc)",
                     on_cartridge);
    }
    // An empty pak has no save to manage, so the body ends here with the cursor 10 below the
    // 112-high picture place.
    if (!cartridge) {
        ImGui::SetCursorPos(ImVec2(o.x, o.y + 122));
        return;
    }
    ImGui::SetCursorPos(ImVec2(o.x + 100, o.y + 80));
    if (ImGui::Button(ui_tr("Remove"), ImVec2(column, 26))) {
        // The pak's state is tested after the clear: an unconditional toggle would take out a pak
        // that the clear had left in. The save rows are still drawn in this frame.
        launcher_clear_tpak(m, pad);
        // The pak stays in, empty.
        if (!launcher_tpak_inserted(m, pad))
            launcher_toggle_tpak(m, pad);
    }
    ImGui::SetCursorPos(ImVec2(o.x, o.y + 122));
    theme_text(t.text_muted, ui_tr("Battery save"));
    const char *save = m->settings.tpak_save_path[pad];
    // An empty save path means the default, and "Use default" below stores exactly that.
    text_fitted(t.text, save[0] ? final_component(save) : "Default (runtime chooses)", body);
    // Two buttons and the gap fill the body: 420 with a gap of 8 gives 206 each.
    const float g = t.sizes[1], half = (body - g) / 2;
    if (ImGui::Button(ui_tr("Browse save..."), ImVec2(half, 26))) {
        static const char *const kSaves[] = {"*.srm"};
        pick_request(m, pad, "Select battery save", kSaves, 1, "Game Boy battery save (.srm)", on_save);
    }
    ImGui::SameLine(0, g);
    if (ImGui::Button(ui_tr("Use default"), ImVec2(half, 26)))
        launcher_set_tpak_save(m, pad, "");
}

// Nests two children: a transparent outer one fixes the width, and the bordered inner one holds
// the content.
void draw_player_pak_card(LauncherModel *m, const LauncherTheme &t, int pad, float width) {
    if (!m)
        return;
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "pk%d", pad);
    std::snprintf(inner, sizeof inner, "pak%d", pad);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const bool shown = begin_auto_child(outer, width);
    // Popped before the inner child begins, so that one keeps the theme's own background.
    ImGui::PopStyleColor();
    if (shown) {
        if (begin_auto_child(inner, 0, true)) {
            ImGui::PushID(pad);
            char title[64];
            static const char *const kNames[] = {"None", "Transfer Pak"};
            std::snprintf(title, sizeof title, "%s %d - %s", ui_tr("PLAYER"), pad + 1,
                          ui_tr(kNames[pak_kind(m, pad)]));
            // Touches ASCII letters only, so the bytes of multi-byte characters in a translation
            // stay intact.
            for (char *c = title; *c; ++c)
                if (*c >= 'a' && *c <= 'z')
                    *c = static_cast<char>(*c - 'a' + 'A');
            draw_section_title(title);
            if (pak_kind(m, pad) == 1)
                pak_body_transfer(m, t, pad);
            ImGui::PopID();
        }
        end_auto_child();
    }
    // The end call is made whether or not the begin returned true, for the inner child as well, so
    // the pairs stay balanced.
    end_auto_child();
}

void draw_tpak_card(LauncherModel *m, const LauncherTheme &t) {
    int pads[4];
    const int n = m ? pads_with_body(m, pads) : 0;
    if (n == 0)
        return;
    const float g = t.sizes[2];
    float w;
    const int per_row = pak_cards_per_row(ImGui::GetContentRegionAvail().x, g, n, &w);
    for (int i = 0; i < n; ++i) {
        // With three pads and two per row, card 1 joins card 0 on its line and card 2 starts a new
        // row below a gap.
        if (i % per_row != 0)
            ImGui::SameLine(0, g);
        else if (i > 0)
            ImGui::Dummy(ImVec2(0, g));
        draw_player_pak_card(m, t, pads[i], w);
    }
}
