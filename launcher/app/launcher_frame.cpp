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
#include "netplay_records.h"
#include "online_services.h"
#include "page_services.h"
#include "zephra_launcher_mods.h"

namespace {

// An image scaled to fit the box, keeping its aspect.
void fitted_image(const LauncherTexture &tex, float box_w, float box_h) {
    const float s = std::min(box_w / static_cast<float>(tex.width), box_h / static_cast<float>(tex.height));
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)),
                 ImVec2(static_cast<float>(tex.width) * s, static_cast<float>(tex.height) * s));
}

void text_in(const float *c, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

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

bool button(const char *label, float w, float h = 0) {
    return ImGui::Button(ui_tr(label), ImVec2(w, h));
}

} // namespace

// The label of the lobby room's top bar: the enabled and listed mod features.
void lobby_mods_label(const LauncherModel *m, char *out, size_t size) {
    const ZephraLauncherCMods *mods = m->mods;
    if (!mods) {
        std::snprintf(out, size, "%s", "LOBBY");
        return;
    }
    int count = 0;
    char first[128] = "";
    const int n = mods->feature_count && mods->describe_feature ? mods->feature_count(mods->user) : 0;
    for (int i = 0; i < n; ++i) {
        ZephraLauncherCModFeature f{};
        if (!mods->describe_feature(mods->user, i, &f) || !f.enabled || !mod_feature_visible(mods, &f))
            continue;
        if (count++ == 0)
            std::snprintf(first, sizeof first, "%s", f.name[0] ? f.name : f.id);
    }
    if (count == 0)
        std::snprintf(out, size, "%s", "Mods: vanilla match");
    else if (count == 1)
        std::snprintf(out, size, "Mods: %s", first);
    else
        std::snprintf(out, size, "Mods: %s +%d more", first, count - 1);
}

namespace {

void open_player_name_modal(LauncherModel *m) {
    const ZephraLauncherCNetplay *np = m->netplay;
    const char *name = m->settings.player_name;
    if (np && np->sign_in_state && np->signed_in_name && np->sign_in_state(np->user) == 2) {
        const char *identity = np->signed_in_name(np->user);
        if (identity && identity[0])
            name = identity;
    }
    std::snprintf(m->name_edit, sizeof m->name_edit, "%s", name);
    m->player_name_open = 1;
}

void draw_top_bar(LauncherModel *m, const LauncherTheme &t, float width) {
    const LauncherTextures &tex = launcher_textures();
    const float line_h = ImGui::GetFontSize() * 1.55f;
    const float top = ImGui::GetCursorPosY();
    if (tex.brand_mark.id) {
        const bool named = m->profile && m->profile->brand_image;
        const float bw = named ? 130.0f : 44.0f, bh = named ? 32.0f : 33.0f;
        ImGui::SetCursorPosY(top + std::max(0.0f, (line_h - bh) / 2));
        fitted_image(tex.brand_mark, bw, bh);
        ImGui::SameLine(0, 12);
        ImGui::SetCursorPosY(top);
    }
    ImGui::SetWindowFontScale(1.55f);
    char title[256];
    display_safe_text(m->title ? m->title : "(null)", title, sizeof title);
    ImGui::TextUnformatted(title);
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
    if (m->page == 7) {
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
        if (m->page == 0) {
            labels[n] = "Settings";
            pages[n++] = 1;
            if (m->mods) {
                labels[n] = "Mods";
                pages[n++] = 4;
            }
            if (m->assist_is_tools) {
                labels[n] = "Assist Tools";
                pages[n++] = 5;
            }
            if (m->credits_text && m->credits_text[0]) {
                labels[n] = "Credits";
                pages[n++] = 6;
            }
        } else {
            labels[n] = "< Back";
            pages[n++] = (m->page == 3 || m->page == 9) ? 8 : 0;
        }
        const bool name_button = (m->page == 3 || m->page == 8) && m->netplay_enabled;
        float x = right - (bw * static_cast<float>(n) + gap * static_cast<float>(n - 1)) -
                  (name_button ? 170.0f + gap : 0.0f);
        if (name_button) {
            ImGui::SameLine();
            ImGui::SetCursorPosX(x);
            char name[96];
            const char *shown = launcher_display_name(m);
            display_safe_text(shown, name, sizeof name);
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
    const float x0 = p.x, x1 = p.x + width - 2 * ImGui::GetStyle().WindowPadding.x;
    for (int step = 3; step >= 1; --step) {
        const float spread = static_cast<float>(step) * 1.5f;
        const float a = 0.06f * static_cast<float>(4 - step);
        dl->AddRectFilledMultiColor(ImVec2(x0, p.y - spread), ImVec2(x1, p.y + 1 + spread),
                                    theme_colour(t.heading, a), theme_colour(t.heading, a * 0.15f),
                                    theme_colour(t.heading, a * 0.15f), theme_colour(t.heading, a));
    }
    dl->AddRectFilledMultiColor(ImVec2(x0, p.y), ImVec2(x1, p.y + 1.0f), theme_colour(t.heading, 0.9f),
                                theme_colour(t.heading, 0.15f), theme_colour(t.heading, 0.15f),
                                theme_colour(t.heading, 0.9f));
    ImGui::Dummy(ImVec2(0, 12));
}

void draw_mods_page(LauncherModel *m, const LauncherTheme &t) {
    if (m->rom_patch_offered) {
        draw_rom_patch(m, t);
        ImGui::Dummy(ImVec2(0, 7.5f));
    }
    ZephraLauncherCMods *mods = m->mods;
    if (!mods)
        return;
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
                if (!mods->describe_load_error || !mods->describe_load_error(mods->user, i, &e))
                    continue;
                text_in(t.warning, e.path);
                ImGui::TextWrapped("%s", e.message);
            }
        }
    }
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
    const char *text = m->credits_text && m->credits_text[0]
                           ? m->credits_text
                           : "Credits have not been supplied for this title.";
    wrapped_in(t.text, text, ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();
}

void draw_sign_in_page(LauncherModel *m, const LauncherTheme &t) {
    ZephraLauncherCNetplay *np = m->netplay;
    if (!np || !m->netplay_enabled)
        return;
    if (np->poll)
        np->poll(np->user);
    const int state = np->sign_in_state ? np->sign_in_state(np->user) : 0;
    if (state == 2) {
        m->netplay_mode = 2;
        m->lobbies_requested = 0;
        std::snprintf(m->netplay_message, sizeof m->netplay_message, "%s",
                      "Connecting to lobby server\xe2\x80\xa6");
        launcher_set_page(m, 3);
        return;
    }
    text_in(t.heading, ui_tr("SIGN IN"));
    wrapped_in(t.text,
               "Signing in with Discord gives you a name that is yours across sessions and devices, on this "
               "server and any other that uses it.",
               640);
    wrapped_in(
        t.text_muted,
        "Online play on this server needs an account. LAN and Direct IP do not \xe2\x80\x94 go back and "
        "pick those to play without signing in.",
        640);
    ImGui::Dummy(ImVec2(0, 16));
    if (state == 1) {
        if (m->sign_in_wait_start <= 0.0)
            m->sign_in_wait_start = ImGui::GetTime();
        ImGui::TextUnformatted("Waiting for Discord\xe2\x80\xa6");
        wrapped(
            "Finish signing in on the page that opened in your browser. This screen will move on by itself.",
            640);
        if (ImGui::GetTime() - m->sign_in_wait_start > 10.0) {
            wrapped("Still waiting. If the browser never opened, or you closed the page, start again:", 640);
            if (button("Retry Discord Sign In", 240, 36)) {
                m->sign_in_wait_start = ImGui::GetTime();
                if (np->start_sign_in)
                    np->start_sign_in(np->user);
            }
        }
    } else {
        m->sign_in_wait_start = 0.0;
        if (button("Sign in with Discord", 240, 40) && np->start_sign_in)
            np->start_sign_in(np->user);
        if (state == 3 && np->sign_in_error) {
            const char *e = np->sign_in_error(np->user);
            if (e && e[0])
                wrapped_in(t.warning, e, 640);
        }
    }
    ImGui::Dummy(ImVec2(0, 20));
    if (button("Back", 120, 34))
        launcher_set_page(m, 8);
}

void draw_body(LauncherModel *m, const LauncherTheme &t, float width) {
    switch (m->page) {
    case 0:
        draw_dashboard(m, t, width);
        break;
    case 1:
        draw_settings_pages(m, t);
        break;
    case 2: {
        const LauncherPanel *row = find_launcher_panel("controller_config");
        const char *const *ids = m->profile ? m->profile->controller_ids : nullptr;
        bool listed = false;
        for (; ids && *ids; ++ids)
            listed = listed || std::strcmp(*ids, "controller_config") == 0;
        if (listed && panel_visible(row, m))
            row->draw(m, t);
        break;
    }
    case 3:
        draw_lobby_list_page(m, t);
        break;
    case 4:
        draw_mods_page(m, t);
        break;
    case 5:
        draw_assist_tools_page(m, t);
        break;
    case 6:
        draw_credits_page(m, t);
        break;
    case 7:
        draw_lobby_room_page(m, t);
        break;
    case 8:
        draw_netplay_mode_page(m, t);
        break;
    case 9:
        draw_sign_in_page(m, t);
        break;
    default:
        break;
    }
}

void sync_netplay_room(LauncherModel *m) {
    ZephraLauncherCNetplay *np = m->netplay;
    if (!m->netplay_enabled || !np)
        return;
    const bool in_room = np->in_lobby ? np->in_lobby(np->user) != 0 : m->in_lobby_room != 0;
    if (in_room && m->page != 7) {
        launcher_set_page(m, 7);
    } else if (!in_room && m->page == 7) {
        m->in_lobby_room = 0;
        m->room_settings_open = m->lobby_mods_open = m->match_settings_synced = 0;
        launcher_set_page(m, 3);
        m->lobbies_requested = 0;
    }
}

// ---- Modals --------------------------------------------------------------------------------------------

// Opens the popup while its flag is set (centred when it appears) and closes it in the same frame the
// flag is cleared. True while its content is to be drawn.
bool begin_modal(const char *id, uint8_t &open_flag, float width = 0.0f, ImGuiWindowFlags extra = 0) {
    if (!open_flag) {
        // Closed from outside: drop it (and anything above it) before it would be drawn again.
        ImGuiContext &g = *GImGui;
        const ImGuiID popup = ImGui::GetID(id);
        for (int i = 0; i < g.OpenPopupStack.Size; ++i)
            if (g.OpenPopupStack[i].PopupId == popup) {
                ImGui::ClosePopupToLevel(i, true);
                break;
            }
        return false;
    }
    if (!ImGui::IsPopupOpen(id)) {
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                                ImVec2(0.5f, 0.5f));
        ImGui::OpenPopup(id);
    }
    if (width > 0.0f)
        ImGui::SetNextWindowSize(ImVec2(width, 0));
    const ImGuiWindowFlags flags = extra | (width > 0.0f ? 0 : ImGuiWindowFlags_AlwaysAutoResize);
    return ImGui::BeginPopupModal(id, nullptr, flags);
}

void end_modal(uint8_t &open_flag) {
    if (!open_flag)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void rebuild_button(LauncherModel *m, const LauncherTheme &, void (*action)(LauncherModel *)) {
    const char *label = bios_prepare_button_label(m);
    if (label[0]) {
        if (ImGui::Button(label, ImVec2(200, 32)))
            action(m);
        return;
    }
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

} // namespace

int join_direct_port_ok(const char *text) {
    if (!text[0] || std::strlen(text) > 5)
        return false;
    long v = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        v = v * 10 + (*c - '0');
    }
    return v >= 1 && v <= 65535;
}

namespace {

// Joins a lobby by id text or address; the error texts differ between the two modals.
void join(LauncherModel *m, const char *lobby, const char *address, int limit, bool direct) {
    ZephraLauncherCNetplay *np = m->netplay;
    char bind[96];
    if (default_lan_bind_address(bind, sizeof bind) != 0) {
        std::snprintf(m->join_error, sizeof m->join_error, "%s", "No free UDP port near 7778. Try again.");
        return;
    }
    ZephraLauncherCNetplayLobby record{};
    std::snprintf(record.id, sizeof record.id, "%s", lobby);
    record.max_players = limit;
    const int r = np->join_lobby(np->user, &record, m->join_password, bind);
    if (r != 0) {
        const char *why =
            r == -2   ? "Incorrect password."
            : r == -3 ? (direct ? "No response from that IP:port. Check the host is in the LAN waiting room, "
                                  "UDP is forwarded, and the firewall allows the game port."
                                : "No LAN/Direct IP lobby at that address.")
                      : (direct ? "Could not join (lobby full, already started, or game/version mismatch)."
                                : "Could not join lobby.");
        std::snprintf(m->join_error, sizeof m->join_error, "%s", why);
        return;
    }
    if (direct || std::strncmp(lobby, "lan:", 4) == 0) {
        m->lan_lobby = 1;
        std::snprintf(m->lan_address, sizeof m->lan_address, "%s", address);
    } else {
        m->lan_lobby = 0;
        m->lan_address[0] = '\0';
    }
    m->lobby_player_limit = limit > 1 ? limit : launcher_lobby_max_players(m, direct ? 1 : 0);
    m->join_error[0] = '\0';
    if (direct)
        m->join_direct_open = 0;
    else
        m->join_lobby_open = 0;
}

void draw_netplay_modals(LauncherModel *m, const LauncherTheme &t) {
    ZephraLauncherCNetplay *np = m->netplay;
    const bool can_join = m->netplay_enabled && np && np->join_lobby;
    if (begin_modal("Network Settings", m->network_settings_open, 520)) {
        text_in(t.text_muted, ui_tr("Lobby server URL"));
        ImGui::SetNextItemWidth(440);
        const bool enter = ImGui::InputText("##lobby_server_url", m->lobby_url_edit, sizeof m->lobby_url_edit,
                                            ImGuiInputTextFlags_EnterReturnsTrue);
        if (button("Cancel", 120)) {
            const char *url = np && np->lobby_url ? np->lobby_url(np->user) : nullptr;
            std::snprintf(m->lobby_url_edit, sizeof m->lobby_url_edit, "%s", url ? url : "");
            m->network_settings_open = 0;
        }
        ImGui::SameLine();
        const bool empty = !m->lobby_url_edit[0];
        if (empty)
            ImGui::BeginDisabled();
        if ((button("Save", 120) || enter) && !empty) {
            if (np && np->set_lobby_url)
                np->set_lobby_url(np->user, m->lobby_url_edit);
            std::snprintf(m->lobby_url, sizeof m->lobby_url, "%s", m->lobby_url_edit);
            write_network_settings(m);
            launcher_netplay_go_online(m);
            m->network_settings_open = 0;
        }
        if (empty)
            ImGui::EndDisabled();
        end_modal(m->network_settings_open);
    }
    draw_host_lobby_modal(m, t);
    if (begin_modal("Join Lobby", m->join_lobby_open)) {
        ImGui::SetNextItemWidth(320);
        ImGui::InputText(ui_tr("Password"), m->join_password, sizeof m->join_password,
                         ImGuiInputTextFlags_Password);
        if (m->join_error[0])
            wrapped_in(t.warning, m->join_error, 420);
        if (button("Cancel", 120))
            m->join_lobby_open = 0;
        ImGui::SameLine();
        if (button("Join", 120) && can_join) {
            ZephraLauncherCNetplayLobby record{};
            if (np->get_lobby && np->get_lobby(np->user, m->selected_lobby, &record)) {
                record.id[sizeof record.id - 1] = '\0';
                // A LAN lobby's id carries its address after the "lan:" prefix.
                const bool lan = std::strncmp(record.id, "lan:", 4) == 0;
                join(m, record.id, lan ? record.id + 4 : "", record.max_players, false);
            }
        }
        end_modal(m->join_lobby_open);
    }
    if (begin_modal("Join Direct", m->join_direct_open)) {
        wrapped("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh "
                "\xe2\x80\x94 "
                "hosts announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and "
                "keep "
                "the waiting room open. Use their LAN IP on the same network, or their Public IP with UDP "
                "port-forwarded to the host PC. Online (Tessel) lobbies: join from the server list instead.",
                480);
        ImGui::SetNextItemWidth(280);
        ImGui::InputText(ui_tr("Host IP"), m->host_ip_text, sizeof m->host_ip_text);
        ImGui::SetNextItemWidth(160);
        ImGui::InputText(ui_tr("Port"), m->host_port_text, sizeof m->host_port_text,
                         ImGuiInputTextFlags_CharsDecimal);
        ImGui::SetNextItemWidth(280);
        ImGui::InputText(ui_tr("Password (optional)"), m->join_password, sizeof m->join_password,
                         ImGuiInputTextFlags_Password);
        if (m->join_error[0])
            wrapped_in(t.warning, m->join_error, 480);
        if (button("Cancel", 120))
            m->join_direct_open = 0;
        ImGui::SameLine();
        const bool ready = m->host_ip_text[0] && join_direct_port_ok(m->host_port_text);
        if (!ready)
            ImGui::BeginDisabled();
        if (button("Join Direct", 140) && ready && can_join) {
            char address[96];
            std::snprintf(address, sizeof address, "lan:%s:%s",
                          m->host_ip_text[0] ? m->host_ip_text : "127.0.0.1",
                          m->host_port_text[0] ? m->host_port_text : "7777");
            join(m, address, address, 0, true);
        }
        if (!ready)
            ImGui::EndDisabled();
        end_modal(m->join_direct_open);
    }
    draw_automatch_modal(m, t);
    if (begin_modal("Ignored & Blocked", m->moderation_open, 520)) {
        const int n = moderation_count();
        if (n == 0) {
            ImGui::TextUnformatted("Nobody is ignored or blocked.");
            ImGui::TextUnformatted("Right-click a player's name to add one.");
        } else {
            wrapped("Names are only labels -- the list follows the account, so renaming does not escape it.",
                    480);
            if (ImGui::BeginTable("##mod_list", 3)) {
                ImGui::TableSetupColumn("Player");
                ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90);
                ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
                ImGui::TableHeadersRow();
                for (int i = 0; i < n; ++i) {
                    const char *id = nullptr, *name = nullptr;
                    int state = 0;
                    if (!moderation_entry(i, &id, &name, &state))
                        continue;
                    ImGui::PushID(i);
                    ImGui::TableNextColumn();
                    char shown[96];
                    display_safe_text(name && name[0] ? name : "(unknown)", shown, sizeof shown);
                    ImGui::TextUnformatted(shown);
                    ImGui::TableNextColumn();
                    if (state == 2)
                        text_in(t.warning, "Blocked");
                    else
                        text_in(t.text_muted, "Ignored");
                    ImGui::TableNextColumn();
                    if (button("Remove", 84))
                        moderation_set(id, name, 0);
                    ImGui::PopID();
                }
                ImGui::EndTable();
            }
        }
        if (button("Close", 120))
            m->moderation_open = 0;
        end_modal(m->moderation_open);
    }
    draw_report_modal(m, t);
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
    ImGuiContext &g = *GImGui;
    ImGui::SetFocusID(g.LastItemData.ID, g.CurrentWindow);
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    return true;
}

// The Start button of any open game controller went down this frame.
bool start_pressed(void) {
    static bool was_down = false;
    bool down = false;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i))
            continue;
        SDL_GameController *pad = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        down = down || (pad && SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_START));
    }
    const bool pressed = down && !was_down;
    was_down = down;
    return pressed;
}

void report_commit_failure(LauncherModel *m, LauncherModCommitJob *job) {
    launcher_copy_text(m->status_line, sizeof m->status_line,
                       job->stage_error[0] ? job->stage_error : job->error);
    launcher_set_page(m, 4);
}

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

void draw_netplay_footer(LauncherModel *m, const LauncherTheme &, float left, float row_y, float width) {
    ZephraLauncherCNetplay *np = m->netplay_enabled ? m->netplay : nullptr;
    if (!np)
        return;
    const bool supported = np->automatch_offered != nullptr;
    const bool server_offers = supported && np->automatch_offered(np->user);
    const int am_state = np->automatch_state ? np->automatch_state(np->user) : 0; // 1 queued, 2 offer
    char label[96];
    if (am_state == 1) {
        const int secs = np->automatch_wait_seconds ? np->automatch_wait_seconds(np->user) : 0;
        char raw[96];
        std::snprintf(raw, sizeof raw, "\xe2\x9a\xa1 %s %d:%02d", ui_tr("Queued"), secs / 60, secs % 60);
        display_safe_text(raw, label, 80);
    } else {
        char raw[96];
        std::snprintf(raw, sizeof raw, "\xe2\x9a\xa1 %s", ui_tr("Automatch"));
        display_safe_text(raw, label, 80);
    }
    const bool lan = m->netplay_mode == 1;
    auto host = [&] {
        if (!netplay_available(m)) {
            std::snprintf(m->netplay_message, sizeof m->netplay_message, "%s",
                          "Mount the supported .cue dump before hosting.");
        } else if (!launcher_display_name(m)[0]) {
            std::snprintf(m->name_edit, sizeof m->name_edit, "%s", m->player_name);
            m->player_name_open = 1;
        } else {
            m->lan_lobby = lan ? 1 : 0;
            if (!lan)
                launcher_netplay_go_online(m);
            netplay_refresh_local_addresses(m);
            if (!m->lobby_name[0])
                std::snprintf(m->lobby_name, sizeof m->lobby_name, "%.80s's Lobby", launcher_display_name(m));
            m->host_lobby_open = 1;
        }
    };
    auto network = [&] {
        const char *url = np->lobby_url ? np->lobby_url(np->user) : nullptr;
        std::snprintf(m->lobby_url_edit, sizeof m->lobby_url_edit, "%s", url ? url : "");
        m->network_settings_open = 1;
    };
    auto refresh = [&] {
        if (lan) {
            if (np->set_listing_mode)
                np->set_listing_mode(np->user, 1);
            if (np->request_lobbies)
                np->request_lobbies(np->user);
            m->lobbies_requested = 1;
            m->netplay_message[0] = '\0';
        } else {
            launcher_netplay_go_online(m);
        }
        m->selected_lobby = -1;
    };
    auto automatch = [&] {
        if (am_state == 1) {
            if (np->leave_automatch)
                np->leave_automatch(np->user);
        } else if (np->automatch_queue_count && np->automatch_queue_count(np->user) > 1) {
            m->automatch_open = 1;
        } else {
            launcher_join_automatch(m, "");
        }
    };
    const bool automatch_enabled = server_offers && am_state != 2;
    ImGui::SetCursorPos(ImVec2(left, row_y));
    if (width < 708.0f) {
        if (ImGui::Button("Actions##np_footer", ImVec2(160, 46)))
            ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false);
            if (ImGui::Selectable(ui_tr("Host Lobby")))
                host();
            if (ImGui::Selectable(ui_tr("Network Settings")))
                network();
            if (ImGui::Selectable(ui_tr("Refresh")))
                refresh();
            if (lan) {
                if (ImGui::Selectable(ui_tr("Join Direct")))
                    m->join_direct_open = 1;
            } else if (ImGui::Selectable(label, false,
                                         automatch_enabled ? 0 : ImGuiSelectableFlags_Disabled)) {
                automatch();
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }
    char host_label[64];
    std::snprintf(host_label, sizeof host_label, "%s##np_host", ui_tr("Host Lobby"));
    if (ImGui::Button(host_label, ImVec2(190, 46)))
        host();
    ImGui::SetCursorPos(ImVec2(left + 200, row_y));
    if (button("Network Settings", 170, 46))
        network();
    ImGui::SetCursorPos(ImVec2(left + 380, row_y));
    if (button("Refresh", 120, 46))
        refresh();
    if (item_hovered_for_tooltip())
        ImGui::SetTooltip("Reload server lobbies and rescan LAN/Direct IP");
    ImGui::SetCursorPos(ImVec2(left + width - 190, row_y));
    if (lan) {
        if (button("Join Direct", 190, 46))
            m->join_direct_open = 1;
        return;
    }
    char am_label[128];
    std::snprintf(am_label, sizeof am_label, "%s##np_automatch", label);
    if (!automatch_enabled)
        ImGui::BeginDisabled();
    if (ImGui::Button(am_label, ImVec2(190, 46)) && automatch_enabled)
        automatch();
    if (!automatch_enabled)
        ImGui::EndDisabled();
    if (item_hovered_for_tooltip(true)) {
        const int waiting = np->automatch_waiting_count ? np->automatch_waiting_count(np->user) : 0;
        const char *tip = !supported       ? "This build has no automatch support yet"
                          : !server_offers ? "This lobby server does not offer automatch"
                          : am_state == 2  ? "Answer the match offer to continue"
                          : am_state == 1
                              ? (waiting == 0 ? "Nobody else is waiting yet - click to leave"
                                              : "Others are waiting in this queue - click to leave")
                              : "Queue for a match against anyone else waiting";
        ImGui::SetTooltip("%s", tip);
    }
    if (am_state == 1) {
        const int waiting = np->automatch_waiting_count ? np->automatch_waiting_count(np->user) : 0;
        char w[32];
        std::snprintf(w, sizeof w, "%d waiting", waiting);
        ImGui::SetCursorPos(ImVec2(left + width - 95 - ImGui::CalcTextSize(w).x / 2, row_y + 48));
        ImGui::TextUnformatted(w);
    }
}

} // namespace

void launcher_set_commit_job(LauncherModCommitJob *job) {
    g_commit_job = job;
}

LauncherModCommitJob *launcher_commit_job(void) {
    return g_commit_job;
}

void launcher_press_play(LauncherModel *m) {
    LauncherModCommitJob *job = g_commit_job;
    if (job && job->running)
        return; // a job that already runs makes the button do nothing further
    if (bios_blocks_play(m)) {
        bios_open_not_ready_modal(m);
        return;
    }
    if (!publish_patched_rom(m)) {
        if (m->rom_patch_offered && m->settings.rom_patch_enabled)
            launcher_set_page(m, 4);
        return;
    }
    if (!job) {
        if (apply_mods_before_launch(m)) {
            m->status_line[0] = '\0';
            m->result = 1;
        } else {
            launcher_set_page(m, 4);
        }
        return;
    }
    job->stage_failed = 0;
    job->stage_error[0] = '\0';
    const char *path = effective_rom_path(m);
    ZephraLauncherCMods *mods = m->mods;
    if (!mods || !mods->commit) {
        m->status_line[0] = '\0';
        m->result = 1;
        return;
    }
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
        try {
            token = mods->stage_token(mods->user);
        } catch (const std::exception &e) {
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
    if (!commit_job_setup(job, mods, path)) {
        if (!job->error[0])
            std::snprintf(job->error, sizeof job->error, "%s", "The mod operation failed.");
        report_commit_failure(m, job);
        return;
    }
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
    const float row_y = ImGui::GetCursorPosY();
    const float left = ImGui::GetCursorPosX();
    if (m->page == 0) {
        ImGui::SetCursorPosY(row_y + (46 - ImGui::GetFrameHeight()) / 2);
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox(ui_tr("Skip launcher on boot"), &skip))
            launcher_toggle_skip_launcher(m);
    }
    if (m->page == 1 && launcher_can_restore_defaults(m)) {
        ImGui::SetCursorPos(ImVec2(left, row_y + 6));
        if (button("Restore Defaults", 150, 34))
            launcher_ask_restore_defaults(m);
    }
    if (m->page == 7) {
        draw_lobby_footer(m, t, left, width);
        return;
    }
    if (m->page == 3) {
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
        ImGui::SetCursorPos(ImVec2(left + width - 210 - 12 - 170, row_y));
        if (button("QUIT GAME", 170, 46))
            m->result = 2;
        focus_next = focus_next && !focus_last_item();
    } else if (m->netplay_enabled && m->page <= 2) {
        ImGui::SetCursorPos(ImVec2(left + width - 210 - 12 - 170, row_y));
        if (button("NETPLAY", 170, 46))
            launcher_set_page(m, 8);
        focus_next = focus_next && !focus_last_item();
    }
    if (m->page == 8)
        return;
    ImGui::SetCursorPos(ImVec2(left + width - 210, row_y));
    const bool ready = content_ready_to_play(m) || bios_blocks_play(m);
    const bool pressed = draw_footer_button("##play", ui_tr(m->host_managed ? "RESUME" : "PLAY"), ready, true,
                                            ImVec2(210, 46));
    if (focus_next && ready)
        focus_last_item();
    if (!ready && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        draw_play_tooltip(m);
    if (pressed) {
        if (m->setup_wizard_offered)
            m->wizard_open = 1;
        launcher_press_play(m);
    }
}

void draw_launcher_frame(LauncherModel *m, const LauncherTheme &t, float width) {
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    draw_backdrop(vp->Pos, vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    sync_netplay_room(m);
    draw_top_bar(m, t, width);
    // The status line stands between the body and the footer, so a page that fills the body never hides
    // it below its end.
    const float avail_w = ImGui::GetContentRegionAvail().x;
    const float status_h =
        m->status_line[0]
            ? ImGui::CalcTextSize(m->status_line, nullptr, false, avail_w).y + ImGui::GetStyle().ItemSpacing.y
            : 0.0f;
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f - status_h);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("body", ImVec2(avail_w, body_h), false);
    draw_body(m, t, width);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    if (m->status_line[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t.warning));
        ImGui::TextWrapped("%s", m->status_line);
        ImGui::PopStyleColor();
    }
    draw_main_footer(m, t);
    const LauncherModCommitJob *job = g_commit_job;
    if (!job || !job->running)
        draw_modals(m, t);
    ImGui::End();
}
