/*
 * Keeps the table of launcher panels and arranges the dashboard and the settings page from it. A
 * profile lists panel ids; resolve looks each one up, applies its visibility test and gives null
 * for a panel that should not appear, so the layout code only has to test pointers. Both layouts
 * choose between one and two columns by the available width. They also write hints into the shared
 * layout state before calling the panels' draw functions, so those assignments must stay ahead of
 * the calls.
 */
#include "launcher_panels.h"

#include <imgui.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_model.h"
#include "launcher_play.h"
#include "launcher_profiles.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "online_services.h"
#include "page_services.h"

namespace {

// Ids must be unique, since the lookup returns the first match. A null visibility function means
// the panel has no condition of its own and shows wherever a profile lists it.
const LauncherPanel kPanels[] = {
    {"game", 0, 0, nullptr, draw_game_card},
    {"controller", 0, 1, nullptr, draw_controller_card},
    {"identity", 0, 1, identity_panel_visible, draw_identity_card},
    {"save", 0, 2, save_panel_visible, draw_saves_card},
    {"tpak", 0, 1, tpak_card_visible, draw_tpak_card},
    {"video", 1, 0, nullptr, draw_video_panel},
    {"audio", 1, 1, nullptr, draw_audio_panel},
    {"input", 1, 1, input_panel_visible, draw_input_panel},
    {"system", 1, 1, system_panel_visible, draw_system_panel},
    {"solar", 1, 1, solar_panel_visible, draw_solar_page},
    {"hotkeys", 1, 2, nullptr, draw_hotkeys_panel},
    {"controller_config", 2, 2, nullptr, draw_controller_config_panel},
};

// The list ends with a null pointer. A null list counts as empty, which is how a missing profile
// ends up with no panels.
bool listed(const char *const *ids, const char *id) {
    for (; ids && *ids; ++ids)
        if (std::strcmp(*ids, id) == 0)
            return true;
    return false;
}

// The row for an id the page's list names, found and visible; else null.
const LauncherPanel *resolve(const char *const *ids, const char *id, const LauncherModel *m) {
    // Being in the table is not enough: a panel the profile does not name stays hidden even if its
    // visibility test would pass.
    if (!listed(ids, id))
        return nullptr;
    const LauncherPanel *row = find_launcher_panel(id);
    return panel_visible(row, m) ? row : nullptr;
}

// Must be matched by transparent_child_end on every path, or the colour leaks into later drawing.
// The layouts therefore return early only before this call.
void transparent_child_begin(void) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
}

void transparent_child_end(void) {
    ImGui::PopStyleColor();
}

bool profile_is(const LauncherModel *m, const char *id) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

} // namespace

const LauncherPanel *launcher_panels(void) {
    return kPanels;
}

int launcher_panel_count(void) {
    return static_cast<int>(sizeof kPanels / sizeof kPanels[0]);
}

const LauncherPanel *find_launcher_panel(const char *id) {
    if (!id)
        return nullptr;
    for (const LauncherPanel &p : kPanels)
        if (std::strcmp(p.id, id) == 0)
            return &p;
    return nullptr;
}

// Accepts a null row and answers 0, so the result of find_launcher_panel can be passed in without
// a check.
int panel_visible(const LauncherPanel *row, const LauncherModel *m) {
    if (!row)
        return 0;
    if (!row->visible)
        return 1;
    return row->visible(m) ? 1 : 0;
}

int save_panel_visible(const LauncherModel *m) {
    if (!m || !m->profile)
        return 0;
    // Save kind 2 shows the card unconditionally, kind 1 only when the game has a battery save,
    // and other kinds hide it.
    return m->profile->save_kind == 2 || (m->profile->save_kind == 1 && m->has_battery_save) ? 1 : 0;
}

int solar_panel_visible(const LauncherModel *m) {
    return m && m->solar_sensor_offered ? 1 : 0;
}

int identity_panel_visible(const LauncherModel *m) {
    return m && m->identity_card_offered ? 1 : 0;
}

int input_panel_visible(const LauncherModel *m) {
    return launcher_multitap_possible(m) || launcher_multitap_analog_available(m) ||
                   launcher_stylus_available(m)
               ? 1
               : 0;
}

int system_panel_visible(const LauncherModel *m) {
    return m && m->needs_bios && bios_needs_retail(m) ? 1 : 0;
}

void draw_dashboard(LauncherModel *m, const LauncherTheme &t, float width) {
    LauncherLayoutState &layout = launcher_layout_state();
    // Read before any child window begins, so it is the height of the window holding the dashboard
    // and not that of a column.
    layout.dashboard_window_height = ImGui::GetWindowHeight();
    const char *const *ids = m->profile ? m->profile->dashboard_ids : nullptr;
    if (!ids)
        return;
    const LauncherPanel *game = resolve(ids, "game", m);
    const LauncherPanel *ctrl = resolve(ids, "controller", m);
    const LauncherPanel *save = resolve(ids, "save", m);
    const LauncherPanel *tpak = resolve(ids, "tpak", m);
    const LauncherPanel *ident = resolve(ids, "identity", m);
    const float gap = t.sizes[2];
    transparent_child_begin();
    // A width of exactly 819 still gets the single column. In the wide layout the game card stands
    // left at 400 pixels and the controller column takes the rest.
    if (width > 819.0f) {
        if (save) {
            if (game) {
                layout.game_card_tall = false;
                begin_auto_child("dash_l", 400);
                game->draw(m, t);
                end_auto_child();
                ImGui::SameLine(0, gap);
            }
            if (ctrl) {
                // With up to two players the right column grows with its content, and the
                // remaining cards simply follow the controller card.
                if (launcher_player_count(m) <= 2) {
                    begin_auto_child("dash_r", 0);
                    ctrl->draw(m, t);
                    for (const LauncherPanel *p : {tpak, ident, save})
                        if (p) {
                            ImGui::Dummy(ImVec2(0, gap));
                            p->draw(m, t);
                        }
                    end_auto_child();
                } else {
                    const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y);
                    ImGui::BeginChild("dash_r", ImVec2(0, h), false, ImGuiWindowFlags_NoScrollbar);
                    // With more players the controller list gets a child window of its own, and
                    // 300 pixels plus a gap are kept for the cards below. With 700 available and a
                    // gap of 10 it is 390 high, and it does not go under 100.
                    const float ch = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - gap);
                    ImGui::BeginChild("dash_ctrl", ImVec2(0, ch), false);
                    ctrl->draw(m, t);
                    ImGui::EndChild();
                    for (const LauncherPanel *p : {tpak, ident})
                        if (p) {
                            ImGui::Dummy(ImVec2(0, gap));
                            p->draw(m, t);
                        }
                    ImGui::Dummy(ImVec2(0, gap));
                    // The flag is shared state, so it is raised for this one draw call and lowered
                    // again. Left on, it would also affect the save card in the other layouts.
                    layout.saves_card_compact = true;
                    save->draw(m, t);
                    layout.saves_card_compact = false;
                    ImGui::EndChild();
                }
            }
        } else {
            if (game) {
                // Without a save card the game card has the full column height to itself, and the
                // flag tells it so before it is drawn.
                layout.game_card_tall = true;
                ImGui::BeginChild("dash_l", ImVec2(400, 0), false);
                game->draw(m, t);
                ImGui::EndChild();
                ImGui::SameLine(0, gap);
            }
            if (ctrl) {
                ImGui::BeginChild("dash_r", ImVec2(0, 0), false);
                ctrl->draw(m, t);
                for (const LauncherPanel *p : {tpak, ident})
                    if (p) {
                        ImGui::Dummy(ImVec2(0, gap));
                        p->draw(m, t);
                    }
                ImGui::EndChild();
            }
        }
    } else {
        layout.game_card_tall = false;
        bool first = true;
        // The narrow layout stacks the cards in this fixed order, whatever order the profile lists
        // them in. Missing ones are skipped without leaving a gap.
        for (const LauncherPanel *p : {game, ctrl, tpak, ident, save}) {
            if (!p)
                continue;
            if (!first)
                ImGui::Spacing();
            first = false;
            p->draw(m, t);
        }
    }
    transparent_child_end();
}

namespace {

// Tells whether the audio panel has extra options. If so it gets a child that grows with its
// content, otherwise the two-column layout uses a fixed height of 240.
bool audio_busy(const LauncherModel *m) {
    return m->audio_extras_offered || m->audio_mode_count > 0 || m->audio_name_count > 0 ||
           m->language_count > 0;
}

} // namespace

void draw_settings_pages(LauncherModel *m, const LauncherTheme &t) {
    LauncherLayoutState &layout = launcher_layout_state();
    const float gap = t.sizes[2];
    const float avail = ImGui::GetContentRegionAvail().x;
    // Two columns need room for a long label, 150 pixels for its control and three gaps in each.
    // With a label of 190 and a gap of 10 the threshold is 370: 800 available gives halves of 395
    // and two columns, 700 gives 345 and one.
    const float threshold = ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * gap;
    const float half = (avail - gap) * 0.5f;
    const bool two = threshold <= half;
    layout.settings_two_columns = two;
    const float col = two ? half : avail;
    const char *const *ids = m->profile ? m->profile->settings_ids : nullptr;
    const bool psx = profile_is(m, "psx");
    const LauncherPanel *video = resolve(ids, "video", m);
    const LauncherPanel *audio = resolve(ids, "audio", m);
    const LauncherPanel *hotkeys = resolve(ids, "hotkeys", m);
    const bool vbusy = launcher_display_options_offered(m), abusy = audio_busy(m);
    transparent_child_begin();
    const ImVec2 origin = ImGui::GetCursorPos();
    float left_bottom = origin.y, right_bottom = origin.y, right_x = origin.x;
    if (video) {
        if (!two || vbusy) {
            begin_auto_child("set_l", col);
            video->draw(m, t);
            end_auto_child();
        } else {
            ImGui::BeginChild("set_l", ImVec2(col, 240), false);
            video->draw(m, t);
            ImGui::EndChild();
        }
        // The item rectangle is in screen coordinates while SetCursorPos expects window ones, so
        // the window position comes off and the scroll offset is added. It must be read straight
        // after the child ends, while that child is still the last item.
        left_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    }
    if (audio) {
        if (video) {
            if (two) {
                ImGui::SameLine(0, gap);
            } else {
                ImGui::SetCursorPos(ImVec2(origin.x, left_bottom + gap));
            }
        }
        // Remembered so that later panels line up under the audio panel. In a single column it
        // equals the left edge.
        right_x = ImGui::GetCursorPosX();
        if (!two || abusy) {
            begin_auto_child("set_r", col);
            audio->draw(m, t);
            end_auto_child();
        } else {
            ImGui::BeginChild("set_r", ImVec2(col, 240), false);
            audio->draw(m, t);
            ImGui::EndChild();
        }
        right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    }
    bool placed_any = false, hotkeys_placed = false;
    for (const char *const *id = ids; id && *id; ++id) {
        // Video and audio are already drawn. Outside the psx profile the hotkeys panel is held
        // back too, and it is drawn after the loop.
        if (!std::strcmp(*id, "video") || !std::strcmp(*id, "audio") ||
            (!psx && !std::strcmp(*id, "hotkeys")))
            continue;
        const LauncherPanel *row = resolve(ids, *id, m);
        const bool psx_hotkeys = psx && !std::strcmp(*id, "hotkeys");
        if (!row || (row->column != 1 && !psx_hotkeys))
            continue;
        if (audio) {
            char child[64];
            // Each panel needs its own child name, such as set_r_input, because ImGui would merge
            // children that share one.
            std::snprintf(child, sizeof child, "set_r_%s", row->id);
            ImGui::SetCursorPos(ImVec2(right_x, right_bottom + gap));
            begin_auto_child(child, col);
            row->draw(m, t);
            end_auto_child();
            // Moves the bottom edge down after each panel, so the next one is placed below it and
            // not on top of it.
            right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
        } else {
            row->draw(m, t);
        }
        placed_any = true;
        hotkeys_placed = hotkeys_placed || psx_hotkeys;
    }
    // Continues below the longer column: bottoms at 500 and 620 with a gap of 10 put the cursor at
    // 630. Without this the hotkeys panel would start under the last panel on the right.
    if (placed_any && audio)
        ImGui::SetCursorPos(ImVec2(origin.x, std::max(left_bottom, right_bottom) + gap));
    // The flag prevents a second copy when the psx profile has already stacked the hotkeys panel
    // in the right column.
    if (hotkeys && !hotkeys_placed)
        hotkeys->draw(m, t);
    transparent_child_end();
}
