// The launcher frame: backdrop, top bar, the current page in the body, the main footer with Play, and
// every modal the pages can open.
#include <imgui.h>
#include <imgui_internal.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "launcher_backend.h"
#include "launcher_file_browser.h"
#include "launcher_fonts.h"
#include "launcher_jobs.h"
#include "launcher_mod_commit_job.h"
#include "launcher_model.h"
#include "launcher_panels.h"
#include "launcher_play.h"
#include "launcher_profiles.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "netplay_frame.h"
#include "online_services.h"
#include "page_services.h"
#include "zephra_launcher_mods.h"

namespace {

// An image scaled to fit the box, keeping its aspect.
void fitted_image(const LauncherTexture &tex, float box_w, float box_h) {
    // Taking the smaller of the two ratios makes the image fit both ways: a 400x100 texture in a
    // 130x32 box gives min(0.325, 0.32), so it is drawn 128x32. The size must not be zero, and
    // draw_top_bar tests the texture id before it calls this.
    const float s = std::min(box_w / static_cast<float>(tex.width), box_h / static_cast<float>(tex.height));
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)),
                 ImVec2(static_cast<float>(tex.width) * s, static_cast<float>(tex.height) * s));
}

void text_in(const float *c, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// The wrap argument is a width, while ImGui expects a wrap position inside the window, so the
// current cursor x is added. Both pushes are undone here, the later one first.
void wrapped_in(const float *c, const char *text, float wrap) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(c));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void wrapped(const char *text, float wrap) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

// The label is translated before ImGui sees it, so the translated text also forms the widget's ID.
// A height of 0 lets ImGui pick the size from the text and frame padding.
bool button(const char *label, float w, float h = 0) {
    return ImGui::Button(ui_tr(label), ImVec2(w, h));
}

// Lays out one row by hand: brand and title flow from the left, and everything on the right is
// placed with absolute x positions. The width is that of the whole window, so one padding is taken
// off to find the right edge.
void draw_top_bar(LauncherModel *m, const LauncherTheme &t, float width) {
    const LauncherTextures &tex = launcher_textures();
    // Measured before the font scale changes, with the same 1.55 factor the title is drawn at, so
    // the images can be centred on the title line before it exists.
    const float line_h = ImGui::GetFontSize() * 1.55f;
    const float top = ImGui::GetCursorPosY();
    if (tex.brand_mark.id) {
        const bool named = m->profile && m->profile->brand_image;
        const float bw = named ? 130.0f : 44.0f, bh = named ? 32.0f : 33.0f;
        // Centres the image on the title line, and the max keeps it from rising above the row when
        // the line is shorter than the image. The y position is put back to top afterwards, or the
        // title would start at the image's offset.
        ImGui::SetCursorPosY(top + std::max(0.0f, (line_h - bh) / 2));
        fitted_image(tex.brand_mark, bw, bh);
        ImGui::SameLine(0, 12);
        ImGui::SetCursorPosY(top);
    }
    ImGui::SetWindowFontScale(1.55f);
    char title[256];
    display_safe_text(m->title ? m->title : "(null)", title, sizeof title);
    ImGui::TextUnformatted(title);
    // The font scale belongs to the window and stays until changed, so it has to return to 1
    // before the console name and the buttons are drawn.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::SameLine();
    if (tex.brand_second.id) {
        fitted_image(tex.brand_second, 240, 20);
    } else {
        ImGui::AlignTextToFramePadding();
        text_in(t.text_muted, m->console_name ? m->console_name : "");
    }
    const float right = width - ImGui::GetStyle().WindowPadding.x;
    const float bw = 110, bh = 34, gap = 6;
    // The lobby page gets a mods label where other pages have buttons, so it offers no way back
    // from this bar.
    if (m->page == kPageLobby) {
        char label[192];
        lobby_mods_label(m, label, sizeof label);
        const float w = ImGui::CalcTextSize(label).x;
        ImGui::SameLine();
        ImGui::SetCursorPosX(right - w);
        text_in(t.heading, label);
    } else {
        const char *labels[4] = {};
        int pages[4] = {};
        int n = 0;
        // The dashboard can add at most four entries, which is exactly the size of both arrays. A
        // fifth button needs larger arrays.
        if (m->page == kPageDashboard) {
            labels[n] = "Settings";
            pages[n++] = kPageSettings;
            if (m->mods) {
                labels[n] = "Mods";
                pages[n++] = kPageMods;
            }
            if (m->assist_is_tools) {
                labels[n] = "Assist Tools";
                pages[n++] = kPageAssistTools;
            }
            if (m->credits_text && m->credits_text[0]) {
                labels[n] = "Credits";
                pages[n++] = kPageCredits;
            }
        } else {
            labels[n] = "< Back";
            // The list and sign-in pages step back to the netplay mode page. Other pages, the mode
            // page included, go back to the dashboard.
            pages[n++] =
                (m->page == kPageNetplay || m->page == kPageSignIn) ? kPageNetplayMode : kPageDashboard;
        }
        const bool name_button =
            (m->page == kPageNetplay || m->page == kPageNetplayMode) && m->netplay_enabled;
        // Works out the left end of a right-aligned group. Four buttons take 4 * 110 + 3 * 6 = 458
        // pixels, while one Back button with the name button takes 110 + 170 + 6 = 286.
        float x = right - (bw * static_cast<float>(n) + gap * static_cast<float>(n - 1)) -
                  (name_button ? 170.0f + gap : 0.0f);
        if (name_button) {
            ImGui::SameLine();
            ImGui::SetCursorPosX(x);
            char name[96];
            const char *shown = launcher_display_name(m);
            display_safe_text(shown, name, sizeof name);
            // The test looks at the raw name, not at the cleaned copy, so the invitation to set a
            // name appears when the player has none.
            if (ImGui::Button(shown[0] ? name : ui_tr("Set player name"), ImVec2(170, bh)))
                open_player_name_modal(m);
            x += 170.0f + gap;
        }
        for (int i = 0; i < n; ++i) {
            ImGui::SameLine();
            ImGui::SetCursorPosX(x);
            if (ImGui::Button(ui_tr(labels[i]), ImVec2(bw, bh)))
                launcher_set_page(m, pages[i]);
            x += bw + gap;
        }
    }
    // The accent rule with a faint glow, fading from 90 % at the left to 15 % at the right.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), top + std::max(line_h, bh)));
    ImGui::Dummy(ImVec2(0, 7.5f));
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The cursor already stands inside the left padding, so both paddings come off the full width
    // to end the rule at the right one.
    const float x0 = p.x, x1 = p.x + width - 2 * ImGui::GetStyle().WindowPadding.x;
    // Paints the glow from the widest, faintest layer inwards: spreads of 4.5, 3 and 1.5 pixels
    // with alphas of 0.06, 0.12 and 0.18. The layers overlap, so the glow is strongest next to the
    // rule.
    for (int step = 3; step >= 1; --step) {
        const float spread = static_cast<float>(step) * 1.5f;
        const float a = 0.06f * static_cast<float>(4 - step);
        // ImGui takes the corner colours clockwise from the top left, so the second and third are
        // the right-hand side and carry the weaker alpha.
        dl->AddRectFilledMultiColor(ImVec2(x0, p.y - spread), ImVec2(x1, p.y + 1 + spread),
                                    theme_colour(t.heading, a), theme_colour(t.heading, a * 0.15f),
                                    theme_colour(t.heading, a * 0.15f), theme_colour(t.heading, a));
    }
    dl->AddRectFilledMultiColor(ImVec2(x0, p.y), ImVec2(x1, p.y + 1.0f), theme_colour(t.heading, 0.9f),
                                theme_colour(t.heading, 0.15f), theme_colour(t.heading, 0.15f),
                                theme_colour(t.heading, 0.9f));
    ImGui::Dummy(ImVec2(0, 12));
}

// Shows the ROM patch block first, because it can be offered even when there is no mod interface.
// Below it come the load errors and then either the two tabs or the plain package list.
void draw_mods_page(LauncherModel *m, const LauncherTheme &t) {
    if (m->rom_patch_offered) {
        draw_rom_patch(m, t);
        ImGui::Dummy(ImVec2(0, 7.5f));
    }
    ZephraLauncherCMods *mods = m->mods;
    if (!mods)
        return;
    // The callbacks in the mods table are optional, so each is tested before use. Without
    // load_error_count the page reports no failed packages.
    const int failed = mods->load_error_count ? mods->load_error_count(mods->user) : 0;
    if (failed > 0) {
        char header[96];
        std::snprintf(header, sizeof header,
                      failed == 1 ? "%d mod package could not be loaded"
                                  : "%d mod packages could not be loaded",
                      failed);
        if (ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen)) {
            wrapped_in(
                t.warning,
                "These are not installed. Fix the manifest and restart, or run: varnmod validate <path>",
                ImGui::GetContentRegionAvail().x);
            for (int i = 0; i < failed; ++i) {
                ZephraLauncherCModLoadError e{};
                // An entry that cannot be described is left out of the list but still counts in
                // the header, so the header may give a larger number than the rows shown.
                if (!mods->describe_load_error || !mods->describe_load_error(mods->user, i, &e))
                    continue;
                text_in(t.warning, e.path);
                ImGui::TextWrapped("%s", e.message);
            }
        }
    }
    // The Features tab needs all five callbacks. If one is missing, the page falls back to the
    // package list without any tabs.
    const bool features = mods->feature_count && mods->describe_feature && mods->describe_feature_option &&
                          mods->set_feature_enabled && mods->set_feature_option;
    if (!features) {
        draw_mod_packages(m, t);
        return;
    }
    const char *tabs[2] = {"Features", "Installed packages"};
    for (int i = 0; i < 2; ++i) {
        if (i)
            ImGui::SameLine();
        // Remembered before the button is drawn, because a click changes mod_tab in between.
        // Testing mod_tab again for the pop would unbalance ImGui's colour stack.
        const bool chosen = m->mod_tab == i;
        if (chosen)
            ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(t.accent_dim));
        if (ImGui::Button(ui_tr(tabs[i])))
            m->mod_tab = i;
        if (chosen)
            ImGui::PopStyleColor();
    }
    if (m->mod_tab == 0)
        draw_mod_features(m, t);
    else
        draw_mod_packages(m, t);
}

void draw_credits_page(LauncherModel *m, const LauncherTheme &t) {
    ImGui::BeginChild("credits_page", ImVec2(0, 0), false);
    draw_section_title("CREDITS");
    // The top bar offers this page only when there is credits text, and the fallback covers
    // arriving here by another route.
    const char *text = m->credits_text && m->credits_text[0]
                           ? m->credits_text
                           : "Credits have not been supplied for this title.";
    wrapped_in(t.text, text, ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();
}

void draw_body(LauncherModel *m, const LauncherTheme &t, float width) {
    switch (m->page) {
    case kPageDashboard:
        draw_dashboard(m, t, width);
        break;
    case kPageSettings:
        draw_settings_pages(m, t);
        break;
    case kPageController: {
        // This page has a single panel. It is drawn when the profile's controller list names it
        // and its row is visible, and without a profile the list is null and the page stays empty.
        const LauncherPanel *row = find_launcher_panel("controller_config");
        const char *const *ids = m->profile ? m->profile->controller_ids : nullptr;
        bool listed = false;
        for (; ids && *ids; ++ids)
            listed = listed || std::strcmp(*ids, "controller_config") == 0;
        // panel_visible answers 0 for a null row, so this one test also protects the call below
        // it.
        if (listed && panel_visible(row, m))
            row->draw(m, t);
        break;
    }
    case kPageNetplay:
        draw_lobby_list_page(m, t);
        break;
    case kPageMods:
        draw_mods_page(m, t);
        break;
    case kPageAssistTools:
        draw_assist_tools_page(m, t);
        break;
    case kPageCredits:
        draw_credits_page(m, t);
        break;
    case kPageLobby:
        draw_lobby_room_page(m, t);
        break;
    case kPageNetplayMode:
        draw_netplay_mode_page(m, t);
        break;
    case kPageSignIn:
        draw_sign_in_page(m, t);
        break;
    default:
        break;
    }
}

// ---- Modals --------------------------------------------------------------------------------------------

void rebuild_button(LauncherModel *m, const LauncherTheme &, void (*action)(LauncherModel *)) {
    const char *label = bios_prepare_button_label(m);
    if (label[0]) {
        if (ImGui::Button(label, ImVec2(200, 32)))
            action(m);
        return;
    }
    // Kept in a constant so that BeginDisabled and EndDisabled stay paired even if the action
    // changes the model in between.
    const bool ready = content_verified(m) && m->content_path[0] && m->rebuild;
    if (!ready)
        ImGui::BeginDisabled();
    if (button("Generate & rebuild\xe2\x80\xa6", 200, 32))
        action(m);
    if (!ready) {
        ImGui::EndDisabled();
        if (item_hovered_for_tooltip(true))
            ImGui::SetTooltip(
                "%s", !m->content_path[0] || !content_verified(m)
                          ? "Select a disc image first"
                          : "Generate is unavailable (project/SDK not found).\nLaunch from Ostrel, or "
                            "run the game from its source tree (src/current).");
    }
}

// The first dialog asks about a newly picked BIOS held in pending_bios, the second about the BIOS
// already stored in the settings. The second is the one launcher_press_play opens when the BIOS
// blocks the launch.
void draw_bios_modals(LauncherModel *m, const LauncherTheme &t) {
    if (begin_modal("Switch BIOS?", m->bios_switch_open)) {
        const char *note = bios_prepare_note(m);
        wrapped(
            note[0]
                ? note
                : "This retail BIOS is not yet part of the current build. Generate & rebuild produces its "
                  "BIOS code and rebuilds the game with the current disc and toolchain. Switching to "
                  "OpenBIOS never needs this.",
            420);
        // The choice under discussion is pending_bios, not the saved setting, which the other
        // dialog prints. An empty one is displayed as OpenBIOS.
        if (m->pending_bios[0])
            ImGui::Text("Selected: %s", m->pending_bios);
        else
            ImGui::TextUnformatted("Selected: OpenBIOS");
        if (m->bios_status_text[0])
            wrapped_in(t.warning, m->bios_status_text, 420);
        rebuild_button(m, t, launcher_rebuild_for_bios_switch);
        ImGui::SameLine();
        if (button("Use OpenBIOS", 130, 32)) {
            bios_close_switch_modal(m);
            bios_select_file(m, "");
        }
        ImGui::SameLine();
        if (button("Cancel", 100, 32))
            bios_close_switch_modal(m);
        end_modal(m->bios_switch_open);
    }
    if (begin_modal("BIOS not ready to Play", m->bios_not_ready_open)) {
        const char *note = bios_prepare_note(m);
        wrapped(
            note[0]
                ? note
                : "The selected retail BIOS is not compiled into this build. Generate & rebuild with it "
                  "(same disc and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and "
                  "keep the current selection.",
            440);
        if (m->settings.bios_path[0])
            ImGui::Text("Current selection: %s", m->settings.bios_path);
        else
            ImGui::TextUnformatted("Current selection: OpenBIOS");
        if (m->bios_status_text[0])
            wrapped_in(t.warning, m->bios_status_text, 440);
        rebuild_button(m, t, launcher_rebuild_for_bios_play);
        ImGui::SameLine();
        if (button("Use OpenBIOS", 130, 32))
            bios_switch_to_openbios(m);
        ImGui::SameLine();
        if (button("Cancel", 100, 32))
            bios_close_not_ready_modal(m);
        end_modal(m->bios_not_ready_open);
    }
}

// Each dialog only explains and asks. The work begins in the setup job calls behind the first
// button, and Cancel goes to the matching close function.
void draw_fmv_modals(LauncherModel *m, const LauncherTheme &t) {
    if (begin_modal("Optimize FMV Playback?", m->fmv_optimize_open)) {
        wrapped(
            "The game is rebuilt with instrumentation, the intro video runs once in profile-training mode "
            "(keep its window open and untouched), then the game is rebuilt with those profiles. The "
            "existing generated code is reused and the setup wizard does not run.",
            460);
        wrapped_in(
            t.warning,
            "Expect several minutes. Keep this launcher open until training finishes, then the optimized "
            "binary relaunches.",
            460);
        wrapped_in(t.text_muted,
                   "Each peer may run this independently for rollback netplay. Digests must still match.",
                   460);
        if (button("Start training", 160, 32))
            setup_job_start_fmv_optimize(m);
        ImGui::SameLine();
        if (button("Cancel", 100, 32))
            close_fmv_optimize_modal(m);
        end_modal(m->fmv_optimize_open);
    }
    if (begin_modal("Apply FMV Timing Opt?", m->fmv_timing_open)) {
        wrapped("The game code is regenerated from the project settings (with its load-batching setting) and "
                "rebuilt, without disabling load delay and without profile training.",
                460);
        wrapped_in(
            t.warning,
            "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when "
            "done.",
            460);
        wrapped_in(t.text_muted,
                   "Both peers need the same load_charge_batch setting for matching rollback digests.", 460);
        if (button("Generate & rebuild", 180, 32))
            setup_job_start_fmv_timing(m);
        ImGui::SameLine();
        if (button("Cancel", 100, 32))
            close_fmv_timing_modal(m);
        end_modal(m->fmv_timing_open);
    }
}

void draw_skip_modal(LauncherModel *m) {
    // When the dialog is not showing, the function leaves before end_modal, which must run only
    // after begin_modal has returned true.
    if (!begin_modal("Skip the launcher on boot?", m->skip_confirm_open))
        return;
    // The ways back that exist in this product.
    wrapped(
        "The launcher will no longer appear - the game boots straight in. Run with \"GBZEPHRA_LAUNCHER=1\" "
        "or set \"launcher.skip=0\" in runtime_prefs.ini to bring it back.",
        520);
    if (button("Cancel", 120))
        launcher_cancel_skip_launcher(m);
    ImGui::SameLine();
    if (button("Skip on Boot", 140))
        launcher_confirm_skip_launcher(m);
    end_modal(m->skip_confirm_open);
}

void draw_restore_modal(LauncherModel *m) {
    if (!begin_modal("Restore default settings?", m->restore_defaults_open))
        return;
    wrapped("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
            "states are not changed.",
            460);
    if (button("Cancel", 120))
        launcher_cancel_restore_defaults(m);
    ImGui::SameLine();
    if (button("Restore Defaults", 150))
        launcher_restore_defaults(m);
    end_modal(m->restore_defaults_open);
}

void draw_builtin_picker_modal(const LauncherTheme &t) {
    static uint8_t open = 0;
    // Worked out again on each call from the state of the file browser, so whatever the modal
    // helpers leave in it does not last. An embedded browser is excluded because it is not shown
    // in this modal.
    open = builtin_browser_active() && !builtin_browser_embedded() ? 1 : 0;
    if (begin_modal("##builtin_picker_modal", open, 720,
                    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar)) {
        draw_builtin_file_browser(t, 1);
        end_modal(open);
    }
}

void draw_modals(LauncherModel *m, const LauncherTheme &t) {
    draw_setup_wizard_modal(m, t);
    draw_bios_modals(m, t);
    draw_fmv_modals(m, t);
    draw_builtin_picker_modal(t);
    draw_skip_modal(m);
    draw_player_name_modal(m, t);
    draw_netplay_modals(m, t);
    draw_restore_modal(m);
}

// ---- Footer --------------------------------------------------------------------------------------------

LauncherModCommitJob *g_commit_job = nullptr;

// Gives keyboard focus to the item just drawn, with the focus ring shown (this library version's
// SetKeyboardFocusHere reaches only text fields). Returns true.
bool focus_last_item(void) {
    // Works on the item ImGui handled last, so it must be called straight after the button it is
    // meant for, before another widget is drawn.
    ImGuiContext &g = *GImGui;
    ImGui::SetFocusID(g.LastItemData.ID, g.CurrentWindow);
    g.NavDisableHighlight = false;
    // Puts mouse hovering aside while the keyboard or pad leads, so a resting pointer does not
    // highlight a different button.
    g.NavDisableMouseHover = true;
    return true;
}

// The Start button of any open game controller went down this frame.
bool start_pressed(void) {
    // Holds the state from the previous call so that one press counts once: the inputs up, down,
    // down, up, down give false, true, false, false, true.
    static bool was_down = false;
    bool down = false;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i))
            continue;
        // SDL finds a controller by instance ID only if it has been opened, and gives null
        // otherwise, so pads that are merely plugged in are passed over.
        SDL_GameController *pad = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        // All pads share one state, so pressing Start on a second pad while it is held on the
        // first does not count as a new press.
        down = down || (pad && SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_START));
    }
    const bool pressed = down && !was_down;
    was_down = down;
    return pressed;
}

void report_commit_failure(LauncherModel *m, LauncherModCommitJob *job) {
    // The stage error wins over the general one when both are set. That is why launcher_press_play
    // empties it before each new attempt.
    launcher_copy_text(m->status_line, sizeof m->status_line,
                       job->stage_error[0] ? job->stage_error : job->error);
    launcher_set_page(m, kPageMods);
}

// Explains a greyed-out Play button with the first reason that applies: a missing retail BIOS,
// then the content or a busy setup job when the BIOS is in order, and last an invalid BIOS.
void draw_play_tooltip(const LauncherModel *m) {
    const char *noun = m->media_noun ? m->media_noun : "ROM";
    if (m->bios_label && bios_retail_missing(m)) {
        ImGui::SetTooltip("Select the %s first", m->bios_label);
    } else if (!m->needs_bios || m->bios_ok) {
        if (!content_verified(m) || m->content_size < 0)
            ImGui::SetTooltip("Select a valid %s first", noun);
        else if (m->job_busy)
            ImGui::SetTooltip("Wait for the current setup job to finish");
        else
            ImGui::SetTooltip("Select a valid %s first", noun);
    } else {
        ImGui::SetTooltip("Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    }
}

} // namespace

void launcher_set_commit_job(LauncherModCommitJob *job) {
    g_commit_job = job;
}

// Runs the checks before a launch in order: running job, BIOS, patched ROM, then mods. Setting
// m->result to 1 is the signal to play, and it is set here only once nothing remains to be done.
// Failures mostly leave a message and open the mods page.
void launcher_press_play(LauncherModel *m) {
    LauncherModCommitJob *job = g_commit_job;
    if (job && job->running)
        return; // a job that already runs makes the button do nothing further
    if (bios_blocks_play(m)) {
        bios_open_not_ready_modal(m);
        return;
    }
    if (!publish_patched_rom(m)) {
        // The mods page holds the ROM patch block, so the user is sent there only if a patch is
        // offered and switched on. In other cases the current page stays.
        if (m->rom_patch_offered && m->settings.rom_patch_enabled)
            launcher_set_page(m, kPageMods);
        return;
    }
    // Without a job object the mods are applied at once, inside this call, and the result decides
    // between launching and the mods page.
    if (!job) {
        if (apply_mods_before_launch(m)) {
            m->status_line[0] = '\0';
            m->result = 1;
        } else {
            launcher_set_page(m, kPageMods);
        }
        return;
    }
    // Clears what an earlier attempt left behind. An old stage error would otherwise be reported
    // in place of the new failure.
    job->stage_failed = 0;
    job->stage_error[0] = '\0';
    const char *path = effective_rom_path(m);
    ZephraLauncherCMods *mods = m->mods;
    // With no mods interface or no commit callback there is nothing to prepare, so the game may
    // start immediately.
    if (!mods || !mods->commit) {
        m->status_line[0] = '\0';
        m->result = 1;
        return;
    }
    // When a host manages the launcher, or the mods interface does not use staging, the commit
    // runs to its end within this call and no job is started.
    if (m->host_managed || !mods->staging) {
        if (mods->commit(mods->user, path ? path : "")) {
            m->status_line[0] = '\0';
            m->result = 1;
            return;
        }
        const char *why = mods->last_error ? mods->last_error(mods->user) : nullptr;
        commit_job_set_error(job, why);
        report_commit_failure(m, job);
        return;
    }
    if (mods->stage && mods->stage_token) {
        void *token = nullptr;
        // The callback is supplied from outside and may throw. Catching here turns the exception
        // into a message, where it would otherwise leave the function in the middle of an ImGui
        // frame.
        try {
            token = mods->stage_token(mods->user);
        } catch (const std::exception &e) {
            // An exception may carry an empty text, and the fixed sentence makes sure that the
            // user still sees a reason.
            commit_job_set_error(job, e.what()[0] ? e.what()
                                                  : "The mod preparation callback raised an exception.");
            job->stage_failed = 1;
            report_commit_failure(m, job);
            return;
        } catch (...) {
            commit_job_set_error(job, "The mod preparation callback raised an exception.");
            job->stage_failed = 1;
            report_commit_failure(m, job);
            return;
        }
        if (!commit_job_prepare(job, mods, path, token)) {
            report_commit_failure(m, job);
            return;
        }
        // Stage result 1 means ready to play now, 2 means that work is left for the job, and
        // anything else is a failure.
        switch (commit_job_stage(job, mods, path, 1)) {
        case 1:
            m->status_line[0] = '\0';
            m->result = 1;
            return;
        case 2:
            return; // the loop starts the job and plays when it succeeds
        default:
            report_commit_failure(m, job);
            return;
        }
    }
    // Reached when staging is on but the stage or stage_token callback is missing: the commit is
    // set up as a job without a token.
    if (!commit_job_setup(job, mods, path)) {
        // Makes sure the status line has something to show when the setup failed without giving a
        // reason.
        if (!job->error[0])
            std::snprintf(job->error, sizeof job->error, "%s", "The mod operation failed.");
        report_commit_failure(m, job);
        return;
    }
    // Set only after the setup has succeeded. This path leaves m->result alone, so the launch does
    // not happen in this call.
    job->launch_after = 1;
}

void draw_main_footer(LauncherModel *m, const LauncherTheme &t) {
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + width, p.y + 1.5f), theme_colour(t.surface_5, 0.2f),
                                theme_colour(t.heading, 0.7f), theme_colour(t.heading, 0.7f),
                                theme_colour(t.surface_5, 0.2f));
    ImGui::Dummy(ImVec2(0, 22.25f));
    // The row's top and left edge are saved because each control below is placed from them,
    // whatever the control before it did to the cursor.
    const float row_y = ImGui::GetCursorPosY();
    const float left = ImGui::GetCursorPosX();
    if (m->page == kPageDashboard) {
        // Centres the checkbox in the 46 pixel row: with a frame height of 20 it starts 13 pixels
        // down.
        ImGui::SetCursorPosY(row_y + (46 - ImGui::GetFrameHeight()) / 2);
        // The checkbox works on a copy, so a click changes nothing by itself. The toggle function
        // decides, and the next frame shows the setting as it then stands.
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox(ui_tr("Skip launcher on boot"), &skip))
            launcher_toggle_skip_launcher(m);
    }
    if (m->page == kPageSettings && launcher_can_restore_defaults(m)) {
        // The offset of 6 centres a 34 pixel button in the 46 pixel row.
        ImGui::SetCursorPos(ImVec2(left, row_y + 6));
        if (button("Restore Defaults", 150, 34))
            launcher_ask_restore_defaults(m);
    }
    // The lobby and the lobby list draw footers of their own and return, so neither the Play
    // button nor the focus shortcut below applies to them.
    if (m->page == kPageLobby) {
        draw_lobby_footer(m, t, left, width);
        return;
    }
    if (m->page == kPageNetplay) {
        draw_netplay_footer(m, t, left, row_y, width);
        return;
    }
    // Start, the right face button or Backspace focus the next button when nothing else takes them.
    const ImGuiIO &io = ImGui::GetIO();
    bool focus_next =
        !io.WantTextInput && !ImGui::IsAnyItemActive() &&
        !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
        (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false) || start_pressed() ||
         ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed));
    if (m->host_managed) {
        // Leaves room for the 210 pixel Play button and a gap of 12. In a footer 1000 wide this
        // button covers 608 to 778 and Play starts at 790.
        ImGui::SetCursorPos(ImVec2(left + width - 210 - 12 - 170, row_y));
        // Result 2 asks to quit, as against 1 for play or resume.
        if (button("QUIT GAME", 170, 46))
            m->result = 2;
        // focus_last_item returns true, so after it has run focus_next turns false and Play does
        // not take the focus away in the same frame. If no shortcut was pressed, the call is
        // skipped.
        focus_next = focus_next && !focus_last_item();
    } else if (m->netplay_enabled && m->page <= kPageController) {
        // The page test relies on the numeric order of the page constants: a new page placed
        // before kPageController would get this button too.
        ImGui::SetCursorPos(ImVec2(left + width - 210 - 12 - 170, row_y));
        if (button("NETPLAY", 170, 46))
            launcher_set_page(m, kPageNetplayMode);
        focus_next = focus_next && !focus_last_item();
    }
    if (m->page == kPageNetplayMode)
        return;
    ImGui::SetCursorPos(ImVec2(left + width - 210, row_y));
    // A BIOS that blocks the launch still leaves the button enabled, because pressing it is what
    // opens the dialog explaining the problem.
    const bool ready = content_ready_to_play(m) || bios_blocks_play(m);
    const bool pressed = draw_footer_button("##play", ui_tr(m->host_managed ? "RESUME" : "PLAY"), ready, true,
                                            ImVec2(210, 46));
    if (focus_next && ready)
        focus_last_item();
    // ImGui ignores hovering on disabled items unless this flag is given, and a disabled Play
    // button is the very case that needs the explanation.
    if (!ready && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        draw_play_tooltip(m);
    if (pressed) {
        // While the setup wizard is on offer, Play opens it and none of the launch checks run.
        if (m->setup_wizard_offered)
            m->wizard_open = 1;
        launcher_press_play(m);
    }
}

// Builds one full-screen window from top to bottom: bar, page, status line, footer and then the
// modals. The netplay room is synchronised first, before any part of the frame is drawn from the
// model.
void draw_launcher_frame(LauncherModel *m, const LauncherTheme &t, float width) {
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    draw_backdrop(vp->Pos, vp->Size);
    // A transparent window background lets the backdrop show through. The colour is needed only by
    // Begin and is popped right after it, so later windows keep their own.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    sync_netplay_room(m);
    draw_top_bar(m, t, width);
    // The status line stands between the body and the footer, so a page that fills the body never hides
    // it below its end. The mods page shows it at its top itself.
    const bool status_shown = m->status_line[0] && m->page != 4;
    const float avail_w = ImGui::GetContentRegionAvail().x;
    // The text is measured with the same wrap width it is drawn at, so a message of several lines
    // takes its full height from the body and not from the footer.
    const float status_h = status_shown ? ImGui::CalcTextSize(m->status_line, nullptr, false, avail_w).y +
                                              ImGui::GetStyle().ItemSpacing.y
                                        : 0.0f;
    // Keeps 92 pixels for the footer: 700 available pixels and no status line give a body of 608.
    // The minimum of 80 keeps the page usable in a very low window, where the footer is pushed
    // down instead.
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f - status_h);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("body", ImVec2(avail_w, body_h), false);
    draw_body(m, t, width);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    if (status_shown) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t.warning));
        ImGui::TextWrapped("%s", m->status_line);
        ImGui::PopStyleColor();
    }
    draw_main_footer(m, t);
    const LauncherModCommitJob *job = g_commit_job;
    // No modal is drawn while a commit job runs, so none of their buttons can change the model
    // during the commit.
    if (!job || !job->running)
        draw_modals(m, t);
    // ImGui requires End for every Begin, whatever Begin returned, so an early return must not be
    // added above this line.
    ImGui::End();
}
