// The launcher frame: backdrop, top bar, the current page in the body, the footer with Play, and the
// skip-on-boot confirmation.
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launcher_backend.h"
#include "launcher_fonts.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "launcher_services.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "zephra_launcher_mods.h"

namespace {

// Scales only the alpha, so one theme entry serves at several strengths: an entry with alpha 1
// drawn with 0.35 comes out at 35 percent opacity. The array must hold four floats.
ImU32 colour(const float *c, float alpha_scale = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], c[3] * alpha_scale));
}

ImVec4 vec(const float *c) {
    return ImVec4(c[0], c[1], c[2], c[3]);
}

// Paints on the viewport's background list, which lies behind every window. It stays visible
// because draw_launcher_frame makes its window and the body child transparent.
void draw_backdrop(const LauncherTheme &t) {
    ImDrawList *dl = ImGui::GetBackgroundDrawList();
    const ImVec2 pos = ImGui::GetMainViewport()->Pos, size = ImGui::GetMainViewport()->Size;
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    // Corner colours go clockwise from the upper left, so the two top corners share one colour and
    // the two bottom ones the other, giving a vertical fade.
    dl->AddRectFilledMultiColor(pos, end, colour(t.background), colour(t.background),
                                colour(t.background_low), colour(t.background_low));
    if (t.scanlines)
        for (float y = pos.y; y < end.y; y += 3.0f)
            dl->AddLine(ImVec2(pos.x, y), ImVec2(end.x, y), colour(t.shadow, 0.35f));
}

// An image scaled to fit the box, keeping its aspect.
void fitted_image(const LauncherTexture &tex, float box_w, float box_h) {
    // The tighter of the two ratios wins. A 520 x 64 texture in a 130 x 32 box gives min(0.25,
    // 0.5) = 0.25 and draws at 130 x 16. Both texture dimensions must be nonzero, so callers test
    // the texture id first.
    const float s = std::min(box_w / static_cast<float>(tex.width), box_h / static_cast<float>(tex.height));
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)),
                 ImVec2(static_cast<float>(tex.width) * s, static_cast<float>(tex.height) * s));
}

// The id is appended to the translated label. An id starting with "##" is hidden on screen but
// still hashed with the label, so a changed label is a different widget to ImGui. The joined text
// is cut at 127 bytes.
bool footer_button(const char *id, const char *label, bool primary, float w, float h, bool enabled,
                   const LauncherTheme &t) {
    char full[128];
    std::snprintf(full, sizeof full, "%s%s", ui_tr(label), id);
    if (!enabled)
        ImGui::BeginDisabled();
    // These four pushes must match the PopStyleColor(4) below; an extra colour here needs a higher
    // count there.
    if (primary) {
        ImGui::PushStyleColor(ImGuiCol_Button, vec(t.accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, vec(t.accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, vec(t.accent_dim));
        ImGui::PushStyleColor(ImGuiCol_Text, vec(t.on_accent));
    }
    const bool pressed = ImGui::Button(full, ImVec2(w, h));
    if (primary)
        ImGui::PopStyleColor(4);
    if (!enabled)
        ImGui::EndDisabled();
    return pressed && enabled;
}

void draw_top_bar(LauncherModel *m, const LauncherTheme &t, float width) {
    const LauncherTextures &tex = launcher_textures();
    const float line_h = ImGui::GetFontSize() * 1.55f;
    if (tex.brand_mark.id) {
        const bool named = m->profile && m->profile->brand_image;
        const float bw = named ? 130.0f : 44.0f, bh = named ? 32.0f : 33.0f;
        const float y = ImGui::GetCursorPosY();
        // Centres the mark in the title's line, clamped so that a tall mark is not pushed above
        // the row: a 20 px font gives a 31 px line, and a 33 px box would otherwise start at -1.
        ImGui::SetCursorPosY(y + std::max(0.0f, (line_h - bh) / 2));
        fitted_image(tex.brand_mark, bw, bh);
        ImGui::SameLine(0, 12);
        // SameLine returns to the height of the image just drawn, so the row's own top is restored
        // before the title.
        ImGui::SetCursorPosY(y);
    }
    ImGui::SetWindowFontScale(1.55f);
    char title[256];
    display_safe_text(m->title[0] ? m->title : "(null)", title, sizeof title);
    ImGui::TextUnformatted(title);
    // The scale belongs to the window and not to the text call, so without this reset the rest of
    // the bar would be enlarged too.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::SameLine();
    if (tex.brand_second.id) {
        fitted_image(tex.brand_second, 240, 20);
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, vec(t.text_muted));
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(m->console_name);
        ImGui::PopStyleColor();
    }
    // Right side, by page.
    const char *labels[4] = {};
    // Runs parallel to labels: entry i is the page that button i opens. The dashboard can fill all
    // four slots, so a fifth button needs larger arrays.
    int pages[4] = {};
    int n = 0;
    if (m->page == 0) {
        labels[n] = "Settings";
        pages[n++] = 1;
        if (m->mods) {
            labels[n] = "Mods";
            pages[n++] = 4;
        }
        if (m->game && m->game->assist_is_tools) {
            labels[n] = "Assist Tools";
            pages[n++] = 5;
        }
        if (m->game && m->game->credits_text && m->game->credits_text[0]) {
            labels[n] = "Credits";
            pages[n++] = 6;
        }
    } else if (m->page != 7) {
        // The lobby room, page 7, gets no Back button. Pages 3 and 9 return to the netplay mode
        // page, 8, and the others to the dashboard.
        labels[n] = "< Back";
        pages[n++] = (m->page == 3 || m->page == 9) ? 8 : 0;
    }
    const float bw = 110, bh = 34, gap = 6;
    // Right-aligns the row by its total width: three buttons take 3 * 110 + 2 * 6 = 342. The test
    // on n keeps an empty row from counting a gap of -6.
    float x = width - ImGui::GetStyle().WindowPadding.x -
              (bw * static_cast<float>(n) + gap * static_cast<float>(n > 0 ? n - 1 : 0));
    // The buttons were gathered before this loop, so a page change on click cannot alter the row
    // halfway through drawing.
    for (int i = 0; i < n; ++i) {
        ImGui::SameLine();
        ImGui::SetCursorPosX(x);
        if (ImGui::Button(ui_tr(labels[i]), ImVec2(bw, bh)))
            launcher_set_page(m, pages[i]);
        x += bw + gap;
    }
    // Accent rule with a faint glow, fading from left to right.
    ImGui::Dummy(ImVec2(0, 7.5f));
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float x0 = p.x, x1 = p.x + width - 2 * ImGui::GetStyle().WindowPadding.x;
    // Widest and faintest first: spreads of 4.5, 3 and 1.5 px with alphas 0.06, 0.12 and 0.18. The
    // layers overlap, so the glow builds up towards the line.
    for (int step = 3; step >= 1; --step) {
        const float spread = static_cast<float>(step) * 1.5f;
        const float a = 0.06f * static_cast<float>(4 - step);
        dl->AddRectFilledMultiColor(ImVec2(x0, p.y - spread), ImVec2(x1, p.y + 1 + spread),
                                    colour(t.heading, a), colour(t.heading, a * 0.15f),
                                    colour(t.heading, a * 0.15f), colour(t.heading, a));
    }
    dl->AddRectFilledMultiColor(ImVec2(x0, p.y), ImVec2(x1, p.y + 1.0f), colour(t.heading, 0.9f),
                                colour(t.heading, 0.15f), colour(t.heading, 0.15f), colour(t.heading, 0.9f));
    // Draw-list shapes do not move the cursor, so this reserves the space below the rule.
    ImGui::Dummy(ImVec2(0, 12));
}

void draw_body(LauncherModel *m, const LauncherTheme &t, float width) {
    switch (m->page) {
    case 0:
        draw_dashboard(m, t, width);
        break;
    case 1:
        draw_settings_pages(m, t);
        break;
    case 2:
        draw_controller_config_panel(m, t);
        break;
    case 3:
        draw_lobby_list_page(m, t);
        break;
    case 4:
        draw_mods_page(m, t);
        break;
    case 5:
        draw_assist_tools_page(m, t);
        break;
    case 7:
        draw_lobby_room_page(m, t);
        break;
    case 8:
        draw_netplay_mode_page(m, t);
        break;
    default:
        break;
    }
    // Shown under whichever page is current. The text goes through "%s" so that a percent sign in
    // a message is not read as a format.
    if (m->status[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, vec(t.warning));
        ImGui::TextWrapped("%s", m->status);
        ImGui::PopStyleColor();
    }
}

// Keeps ImGui's popup state in step with skip_confirm_open, which decides: a set flag opens the
// popup, a cleared one closes it. The id string must be identical in all three popup calls.
void draw_skip_modal(LauncherModel *m) {
    const char *id = "Skip the launcher on boot?";
    if (m->skip_confirm_open && !ImGui::IsPopupOpen(id)) {
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                                ImVec2(0.5f, 0.5f));
        ImGui::OpenPopup(id);
    }
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // The flag was cleared elsewhere while the popup was up. EndPopup is still required here
    // because BeginPopupModal returned true.
    if (!m->skip_confirm_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    // The ways back that exist in this product.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
    ImGui::TextUnformatted(
        "The launcher will no longer appear - the game boots straight in. Run with "
        "\"GBZEPHRA_LAUNCHER=1\" or set \"launcher.skip=0\" in runtime_prefs.ini to bring it "
        "back.");
    ImGui::PopTextWrapPos();
    if (ImGui::Button(ui_tr("Cancel"), ImVec2(120, 0))) {
        // The model call has to clear skip_confirm_open; closing the popup alone would let the
        // test above reopen it on the next frame.
        launcher_cancel_skip_launcher(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Skip on Boot", ImVec2(140, 0))) {
        launcher_confirm_skip_launcher(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace

// Sets result to 1 only after every step has passed: the BIOS check, publishing the patched ROM,
// then the mod commit. An early return leaves result untouched, and the launcher stays up.
void launcher_press_play(LauncherModel *m) {
    if (bios_blocks_play(m)) {
        bios_open_not_ready_modal(m);
        return;
    }
    // Must come before the commit, which is handed the effective ROM path.
    if (!publish_patched_rom(m))
        return;
    ZephraLauncherCMods *mods = m->mods;
    if (!mods || !mods->commit) {
        m->status[0] = '\0';
        m->result = 1;
        return;
    }
    // This product's mod table commits at once (it never stages).
    if (mods->commit(mods->user, effective_rom_path(m))) {
        m->status[0] = '\0';
        m->result = 1;
        return;
    }
    // last_error is optional and may return null or an empty string; either way the generic
    // message is used. The footer is drawn after the body, so the text appears on a later frame.
    const char *why = mods->last_error ? mods->last_error(mods->user) : nullptr;
    std::snprintf(m->status, sizeof m->status, "%s", why && why[0] ? why : "The mod operation failed.");
    launcher_set_page(m, 4);
}

void draw_main_footer(LauncherModel *m, const LauncherTheme &t) {
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + width, p.y + 1.5f), colour(t.surface_5, 0.2f),
                                colour(t.heading, 0.7f), colour(t.heading, 0.7f), colour(t.surface_5, 0.2f));
    ImGui::Dummy(ImVec2(0, 22.25f));
    // The row's origin is saved because the checkbox moves the cursor; Play and the lobby footer
    // are placed from these values.
    const float row_y = ImGui::GetCursorPosY();
    const float left = ImGui::GetCursorPosX();
    if (m->page == 0) {
        // Centres the checkbox against the 46 px Play button: a 26 px frame is moved down by 10.
        ImGui::SetCursorPosY(row_y + (46 - ImGui::GetFrameHeight()) / 2);
        // A local copy, refreshed from the settings each frame. The click is passed to the model
        // instead of written here, so the box shows whatever the model decided.
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox(ui_tr("Skip launcher on boot"), &skip))
            launcher_toggle_skip_launcher(m, skip ? 1 : 0);
    }
    if (m->page == 7)
        draw_lobby_footer(m, t, left, row_y, width);
    if (m->page == 7 || m->page == 3 || m->page == 8)
        return;
    ImGui::SetCursorPos(ImVec2(left + width - 210, row_y));
    // A BIOS block counts as ready so that the button stays clickable; the press then opens the
    // BIOS dialog in launcher_press_play instead of meeting a dead button.
    const bool ready = content_ready_to_play(m) || bios_blocks_play(m);
    if (footer_button("##play", m->host_managed ? "RESUME" : "PLAY", true, 210, 46, ready, t))
        launcher_press_play(m);
    // ImGui reports a disabled item as not hovered unless this flag is given, and the hint is
    // needed just when Play is disabled.
    if (!ready && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        const char *noun = m->game && m->game->media_noun ? m->game->media_noun : "ROM";
        if (m->game && m->game->bios_label && bios_retail_missing(m))
            ImGui::SetTooltip("Select the %s first", m->game->bios_label);
        else if (!m->game || !m->game->needs_bios || m->bios_ok)
            ImGui::SetTooltip("Select a valid %s first", noun);
        else
            ImGui::SetTooltip("Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    }
}

void draw_launcher_frame(LauncherModel *m, const LauncherTheme &t, float width) {
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    draw_backdrop(t);
    // Begin paints the window background, so the colour is needed only around that call and is
    // popped straight after it.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    draw_top_bar(m, t, width);
    // Leaves 92 px for the footer: 600 px available gives a 508 px body. The 80 px floor keeps a
    // very short window from passing a zero or negative height, which ImGui would read as relative
    // to the space left.
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("body", ImVec2(ImGui::GetContentRegionAvail().x, body_h), false);
    draw_body(m, t, width);
    // EndChild is due whatever BeginChild returned, unlike EndPopup.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    draw_main_footer(m, t);
    draw_setup_wizard_modal(m, t);
    // Comes after the footer, so a confirmation requested by this frame's checkbox click can open
    // in the same frame.
    draw_skip_modal(m);
    ImGui::End();
}
