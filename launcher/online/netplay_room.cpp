// The lobby room page, its footer, the match settings panel and the lobby mods dialog.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "content_pages.h"
#include "launcher_file_browser.h"
#include "launcher_fonts.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "mod_resources.h"
#include "mod_widgets.h"
#include "moderation.h"
#include "netplay.h"
#include "online_services.h"
#include "page_services.h"
#include "zephra_launcher_mods.h"

namespace {

// Type tag shared by the drag source and the drop target in draw_member_row. The payload is one
// int, the seat number in the numbering shared by all seat tables (player seats first, then
// spectators from first_spectator_seat), which is why a row can be dropped in another table.
constexpr const char *kSeatPayload = "NETPLAY_MEMBER_SLOT";

// A tooltip after the normal hover delay, wrapped at 360 pixels (also over disabled items).
void wrapped_tooltip(const char *text) {
    // Tests the item submitted last, so the caller must come straight after the widget it
    // explains; anything drawn in between would take the tooltip instead.
    if (!item_hovered_for_tooltip(true))
        return;
    ImGui::BeginTooltip();
    // The wrap position is measured from the tooltip's own cursor, so this has to follow
    // BeginTooltip. It also needs its pop before EndTooltip.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// A square "?" button of the frame height whose tooltip holds the help text.
void help_button(const char *id, const char *text) {
    const float h = ImGui::GetFrameHeight();
    // The click result is dropped because the button exists to be hovered. Callers pass ids such
    // as "?##input_delay_help": ImGui shows the part before "##" and hashes the whole string, so
    // several "?" buttons can share a window.
    ImGui::Button(id, ImVec2(h, h));
    wrapped_tooltip(text);
}

// The kick button's boot, drawn with lines where the fonts have no emoji glyph for it.
void draw_boot(ImDrawList *dl, ImVec2 c, ImU32 col) {
    // Six corners around the centre c, spanning x from -5 to +9 and y from -9 to +8. The shape is
    // 14 by 17 pixels and so fits inside the 34 pixel kick button, whose centre the caller passes
    // as c.
    const ImVec2 pts[] = {ImVec2(c.x - 5, c.y - 9), ImVec2(c.x + 1, c.y - 9), ImVec2(c.x + 1, c.y + 1),
                          ImVec2(c.x + 9, c.y + 4), ImVec2(c.x + 9, c.y + 8), ImVec2(c.x - 5, c.y + 8)};
    dl->AddPolyline(pts, 6, col, ImDrawFlags_Closed, 1.5f);
}

// Draws the last cell of a seat row. A kickable member gets a real button; otherwise an outlined
// box of the same size keeps the column even and still reacts to hovering, so the tooltip can tell
// why nobody can be kicked there. row_top is the row's upper edge, needed because the cursor may
// have moved down within the row.
void draw_kick_cell(LauncherModel *, const LauncherTheme &t, const ZephraLauncherCNetplay *np,
                    const ZephraLauncherCNetplayMember &rec, bool occupied, int seat, bool spectator_table,
                    bool is_host, float row_top) {
    // The host never gets a kick button against their own record, and a missing callback turns the
    // feature off. The later call through np->kick_member relies on this test, since pressed can
    // become true only when it holds.
    const bool can_kick = is_host && occupied && !rec.host && np->kick_member;
    const float cell_x = ImGui::GetCursorScreenPos().x;
    const float cell_w = ImGui::GetContentRegionAvail().x;
    // Centres the 34 pixel box in the cell: with 56 pixels available it starts 11 in. The max
    // keeps a cell narrower than the box from pushing it off to the left. Vertically, 4 pixels
    // above and 4 below fill the 42 pixel row.
    ImGui::SetCursorScreenPos(ImVec2(cell_x + std::max(0.0f, (cell_w - 34) / 2), row_top + 4));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    bool pressed = false;
    if (can_kick) {
        pressed = ImGui::Button("##kick", ImVec2(34, 34));
    } else {
        // An invisible button is still an ImGui item, so IsItemHovered below works the same for
        // both branches. The rectangle stands in for the frame that a normal button would have
        // drawn.
        ImGui::InvisibleButton("##kick", ImVec2(34, 34));
        dl->AddRect(p, ImVec2(p.x + 34, p.y + 34), theme_colour(t.surface_5), 4.0f);
    }
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    // The boot emoji when the fonts can draw it; otherwise its outline.
    char boot[16];
    display_safe_text("\xF0\x9F\xA5\xBE", boot, sizeof boot);
    const ImU32 col = can_kick ? theme_colour(t.text) : theme_colour(t.text_muted, 0.5f);
    const ImVec2 c(p.x + 17, p.y + 17);
    if (std::strcmp(boot, "\xF0\x9F\xA5\xBE") != 0) {
        const ImVec2 size = ImGui::CalcTextSize(boot);
        dl->AddText(ImVec2(c.x - size.x / 2, c.y - size.y / 2), col, boot);
    } else {
        draw_boot(dl, c, col);
    }
    // The kick is sent after the cell has been drawn, so rec is not read for drawing after the
    // callback may have changed the room.
    if (pressed)
        np->kick_member(np->user, seat);
    // The reasons follow the terms of can_kick. Occupied is tested before rec.host because an
    // empty seat has no member to describe, and "Kick unavailable" is left for the one remaining
    // case, a null kick_member.
    if (hovered)
        ImGui::SetTooltip("%s", can_kick    ? "Kick player"
                                : !occupied ? (spectator_table ? "Open seat" : "Open slot")
                                : !is_host  ? "Only the host can kick"
                                : rec.host  ? "Cannot kick the host"
                                            : "Kick unavailable");
}

// Compares the profile id text and accepts a missing profile or id as "no". The memory card and
// BIOS parts of the room depend on this answer.
bool is_psx(const LauncherModel *m) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
}

// The memory-card icon after seat 2's name: filled while the card is in the match, else an outline.
void draw_memcard_icon(LauncherModel *m, const LauncherTheme &t, const ZephraLauncherCNetplay *np,
                       const ZephraLauncherCNetplayMember &rec, bool is_host) {
    // lobby_memcard_icon works out three answers from the room and this member: active (card is in
    // the match), clickable (this player may change it) and allowed (the host permits guest
    // cards). Drawing, clicking and the tooltip below all use the same result, so they cannot
    // disagree within a frame.
    const LobbyMemcardIcon icon = lobby_memcard_icon(np, rec, is_host);
    ImGui::SameLine(0, 8);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##memcard", ImVec2(26, 18));
    const bool hot = ImGui::IsItemHovered();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // Seven outline points, the last three forming a notch in the left edge. The filled version
    // uses just pts[0] and pts[2], the top left and bottom right corners, so reordering the array
    // would distort the filled icon too.
    const ImVec2 pts[] = {ImVec2(p.x + 4, p.y + 1),  ImVec2(p.x + 22, p.y + 1), ImVec2(p.x + 22, p.y + 17),
                          ImVec2(p.x + 4, p.y + 17), ImVec2(p.x + 4, p.y + 11), ImVec2(p.x + 7, p.y + 9),
                          ImVec2(p.x + 4, p.y + 7)};
    if (icon.active) {
        dl->AddRectFilled(pts[0], pts[2], theme_colour(t.heading, hot ? 1.0f : 0.8f), 2.0f);
        dl->AddLine(ImVec2(p.x + 9, p.y + 5), ImVec2(p.x + 18, p.y + 5), theme_colour(t.background), 1.5f);
    } else {
        dl->AddPolyline(pts, 7, theme_colour(t.text_muted), ImDrawFlags_Closed, 1.2f);
    }
    if (hot && icon.clickable)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (clicked && icon.clickable) {
        // The same icon changes two different settings. On the player's own row it flips their
        // offer to bring the card; on another member's row it flips the permission for guest
        // cards. The offer call passes 0 or 1 as its last argument here, while the room page's
        // call in every frame passes -1.
        if (rec.self && np->set_memory_card_offer)
            np->set_memory_card_offer(np->user, lobby_memcard_offer_value(m), rec.card_offered ? 0 : 1);
        else if (!rec.self && np->set_guest_memory_cards_allowed)
            np->set_guest_memory_cards_allowed(np->user, icon.active ? 0 : 1);
    }
    if (!hot)
        return;
    // The name comes from another player's record, so it goes through display_safe_text before it
    // is put in the tooltip. It is then handed to SetTooltip behind a "%s", so a percent sign in a
    // name is not read as a format.
    char name[128];
    display_safe_text(rec.name, name, sizeof name);
    char tip[512];
    // The cases below run from the strongest reason to the weakest: card in the match, launcher
    // unable to bring one, host forbids it, card present but not offered, no card at all. A later
    // message therefore holds only when the earlier reasons do not, for example "has not offered
    // it" is shown only while guest cards are allowed.
    const bool capable = rec.card_capable != 0;
    if (icon.active)
        std::snprintf(
            tip, sizeof tip,
            "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
            "match. The host's slot-2 card is not used.%s",
            name, icon.clickable ? "\nClick to turn it off." : "");
    else if (!capable)
        std::snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", name);
    else if (!icon.allowed)
        std::snprintf(
            tip, sizeof tip,
            "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
            "choices only.%s",
            is_host ? "\nClick to allow P2's card." : "");
    else if (rec.has_card && rec.self)
        std::snprintf(
            tip, sizeof tip,
            "Bring your slot-1 memory card: it becomes slot 2 for everyone in this\nmatch, for games in "
            "which each player keeps their own card.\nClick to turn it on.");
    else if (rec.has_card)
        std::snprintf(tip, sizeof tip,
                      "%s has a memory card but has not offered it. Only %s can turn\nthat on.", name, name);
    else if (rec.self)
        std::snprintf(
            tip, sizeof tip,
            "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
    else
        std::snprintf(tip, sizeof tip, "%s has no slot-1 memory card to bring.", name);
    ImGui::SetTooltip("%s", tip);
}

// Draws one seat as six table cells: grip, slot label, name, status, latency and kick. It receives
// all the groups, not just its own, because a dropped row may come from another table and
// lobby_member_drop has to find where that seat lives. row indexes the group's records, while seat
// is the room-wide number used for kicks and drags.
void draw_member_row(LauncherModel *m, const LauncherTheme &t, const ZephraLauncherCNetplay *np,
                     const LobbySeatGroup *groups, int group_count, int group_index, int row, bool is_host) {
    const LobbySeatGroup &g = groups[group_index];
    const ZephraLauncherCNetplayMember &rec = g.records[row];
    const bool occupied = g.taken[row] != 0;
    const bool spectator_table = g.spectator;
    const char *prefix = spectator_table ? "S" : "P";
    const int seat = g.first_seat + row;
    // Widgets in the row use fixed ids such as "##kick" and "##memcard". The seat number on the ID
    // stack keeps them apart between rows, and it must be popped at the end on every path.
    ImGui::PushID(seat);
    ImGui::TableNextRow(0, 42);
    ImGui::TableNextColumn();
    // Kept because the cursor moves as the row is filled. The grip, the vertical centring of the
    // text and the kick cell are all placed relative to this point.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The whole row takes drops of another row's seat.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                      ImVec2(0, 42));
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload *payload = ImGui::AcceptDragDropPayload(kSeatPayload)) {
            // Starts at -1 and is overwritten only if the payload has the size of an int. A
            // payload of another size therefore reaches lobby_member_drop as -1 instead of as
            // stray bytes. The memcpy avoids assuming that the payload is aligned for an int.
            int src = -1;
            if (payload->DataSize == static_cast<int>(sizeof src))
                std::memcpy(&src, payload->Data, sizeof src);
            lobby_member_drop(m, np, groups, group_count, group_index, row, src, is_host);
        }
        ImGui::EndDragDropTarget();
    }
    // The grip: three lines, muted when the row can be dragged.
    const bool draggable = lobby_row_draggable(np, rec, occupied, is_host);
    // Moves back to the row's start, so that the grip lies on top of the selectable that fills the
    // row. The selectable was submitted with AllowItemOverlap, without which it would take the
    // mouse from the grip and the other controls in the row.
    ImGui::SetCursorScreenPos(p);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, 42));
    if (draggable && ImGui::IsItemHovered())
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Must follow the grip button directly, since BeginDragDropSource acts on the last item. ImGui
    // copies the payload, so passing the address of the local seat is fine. What is drawn up to
    // EndDragDropSource becomes the preview under the cursor.
    if (draggable && ImGui::BeginDragDropSource()) {
        ImGui::SetDragDropPayload(kSeatPayload, &seat, sizeof seat);
        char slot[8];
        std::snprintf(slot, sizeof slot, "%s%d", prefix, row + 1);
        ImGui::TextUnformatted(slot);
        ImGui::SameLine();
        netplay_safe_text(t.text, rec.name, 64);
        ImGui::SameLine();
        theme_text(t.good, rec.host ? "Host" : spectator_table ? "Watching" : "Connected");
        ImGui::EndDragDropSource();
    }
    ImDrawList *dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 3; ++i) {
        // The three strokes sit at 17, 21 and 25 pixels below the row top, which puts the middle
        // one at the centre of the 42 pixel row.
        const float y = p.y + 21 - 4 + static_cast<float>(i) * 4;
        dl->AddLine(ImVec2(p.x + 7, y), ImVec2(p.x + 21, y),
                    theme_colour(draggable ? t.text_muted : t.surface_5), 1.5f);
    }
    const float text_dy = (42 - ImGui::GetTextLineHeight()) / 2;
    // Has to be called again after each TableNextColumn, because a new cell puts the cursor back
    // at the top of the row. It keeps the cell's x and changes only y; with an 18 pixel text line
    // the text starts 12 pixels down.
    auto centre = [&] { ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, p.y + text_dy)); };
    ImGui::TableNextColumn();
    char slot[8];
    std::snprintf(slot, sizeof slot, "%s%d", prefix, row + 1);
    centre();
    ImGui::TextUnformatted(slot);
    ImGui::TableNextColumn();
    centre();
    if (occupied) {
        draw_country_flag(t, rec.country);
        netplay_safe_text(t.text, rec.name, 64);
        if (!rec.self)
            draw_player_menu(m, t, rec.account_id, rec.name, nullptr);
        // The icon belongs to player seat index 1, shown as P2. The spectator test keeps it out of
        // the spectator table, and draw_memcard_icon can rely on set_memory_card_offer being
        // present.
        if (is_psx(m) && seat == 1 && !spectator_table && np->set_memory_card_offer)
            draw_memcard_icon(m, t, np, rec, is_host);
    } else {
        theme_text(t.text_muted, spectator_table ? "Open seat" : "Open slot");
    }
    ImGui::TableNextColumn();
    centre();
    // The first match wins. Host comes before everything else about an occupied seat, so a host
    // who is not ready still reads "Host". Missing mods come before missing files, and both count
    // only once mods_known is set; until then the row falls through to the ready flag.
    if (!occupied) {
        theme_text(t.text_muted, "Waiting");
    } else if (rec.host) {
        theme_text(t.good, "Host");
    } else if (spectator_table) {
        theme_text(t.text_muted, "Watching");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Runs the match in sync. Its controllers do not reach the game.");
    } else if (rec.mods_known && rec.missing_mods > 0) {
        theme_text(t.warning, "Needs mods");
    } else if (rec.mods_known && rec.missing_files > 0) {
        theme_text(t.warning, "Needs files");
        if (ImGui::IsItemHovered()) {
            char names[256];
            format_lobby_mod_names(m, rec.missing_file_list, names, sizeof names);
            ImGui::SetTooltip("Has to select: %s", names);
        }
    } else if (rec.ready) {
        theme_text(t.good, "Connected");
    } else {
        theme_text(t.warning, "Not ready");
    }
    // The status's tooltip for the rows whose line above has none.
    const bool mods_need = rec.mods_known && (rec.missing_mods > 0 || rec.missing_files > 0);
    // Still refers to the status text, the last item drawn. Spectators and rows with missing files
    // have set their own tooltip already, so they are left out here to avoid replacing it. BIOS
    // details are shown only when the member has reported them.
    if (occupied && !spectator_table && !mods_need && ImGui::IsItemHovered()) {
        if (!rec.host && !rec.ready)
            ImGui::SetTooltip("Has not selected their copy of the game yet.");
        else if (rec.bios_known)
            ImGui::SetTooltip("BIOS: %s%s", rec.bios_open ? "OpenBIOS" : "SCPH-1001",
                              rec.bios_dump_present ? "" : " (no SCPH dump)");
    }
    ImGui::TableNextColumn();
    centre();
    // A negative latency means there is no figure to show. The player's own row also gets the
    // dash; a value of 0 on another row is printed as "0 ms".
    if (!occupied || rec.self || rec.latency_ms < 0) {
        theme_text(t.text_muted, "\xE2\x80\x94");
    } else {
        char ms[24];
        std::snprintf(ms, sizeof ms, "%d ms", rec.latency_ms);
        ImGui::TextUnformatted(ms);
    }
    ImGui::TableNextColumn();
    draw_kick_cell(m, t, np, rec, occupied, seat, spectator_table, is_host, p.y);
    ImGui::PopID();
}

// Draws one group as its own table. Passing the whole array along with group_index lets rows be
// dragged between tables. A group whose begin equals its end gives a table with just the header.
void seat_table(LauncherModel *m, const LauncherTheme &t, const ZephraLauncherCNetplay *np, const char *id,
                const LobbySeatGroup *groups, int group_count, int group_index, bool is_host) {
    const LobbySeatGroup &g = groups[group_index];
    // ImGui wants EndTable only after a BeginTable that returned true, hence the early return. The
    // 6 must match the column setups below and the six TableNextColumn calls in draw_member_row.
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH))
        return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(g.spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    for (int r = g.begin; r < g.end; ++r)
        draw_member_row(m, t, np, groups, group_count, group_index, r, is_host);
    ImGui::EndTable();
}

// Which boot ROM the match runs on, said only when the host sits in a player seat.
void draw_bios_agreement(const LauncherTheme &t, const LobbyRoomSnapshot &snap) {
    // agree starts true and one seated player without a known BIOS or without the dump turns it
    // false; empty seats are skipped so they cannot spoil it. Spectators are not looked at, so a
    // host in the spectator table leaves host_seated false and nothing is drawn.
    bool agree = true, host_seated = false, host_open = false;
    for (int i = 0; i < snap.seat_count; ++i) {
        if (!snap.seat_taken[i])
            continue;
        const ZephraLauncherCNetplayMember &p = snap.seats[i];
        agree = agree && p.bios_known && p.bios_dump_present;
        if (p.host) {
            host_seated = true;
            // A host whose BIOS has not been reported is treated as running OpenBIOS. The message
            // then says OpenBIOS whatever the other players have.
            host_open = p.bios_open || !p.bios_known;
        }
    }
    if (!host_seated)
        return;
    ImGui::Spacing();
    const char *note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    char line[320];
    // The host's own choice is tested first. For example, a host with the dump and OpenBIOS off
    // gets the "All users agree" line only if every other seated player has the dump too; one
    // player without it gives the fallback line in the warning colour.
    if (host_open)
        std::snprintf(line, sizeof line, "Host has selected OpenBIOS for this session.%s", note);
    else if (agree)
        std::snprintf(line, sizeof line,
                      "All users agree on proprietary BIOS SCPH1001.bin for this session.%s", note);
    else
        std::snprintf(line, sizeof line,
                      "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s",
                      note);
    theme_text_wrapped(host_open || agree ? t.good : t.warning, line);
}

// "Game ROM needed": asks for the player's own copy of the game while the room cannot start without it.
void draw_rom_prompt(LauncherModel *m, const LauncherTheme &t, NetplayState &s, bool content_missing) {
    const char *id = "Game ROM needed";
    // Runs in each frame in which the game is present. Clearing the dismissal means that if the
    // content goes missing again later, the prompt is shown once more even though "Later" was
    // pressed before.
    if (!content_missing) {
        s.rom_prompt_dismissed = 0;
        // CloseCurrentPopup works only between a popup's begin and end, so the modal is entered
        // once more just to be closed. Checking IsPopupOpen first avoids this work in the usual
        // case.
        if (ImGui::IsPopupOpen(id) &&
            ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    // Does not open while the file browser is up, since a new modal would cover it. After "Later"
    // the flag keeps the prompt away until the content is found or the player leaves through the
    // footer button.
    if (!s.rom_prompt_dismissed && !builtin_browser.open && !ImGui::IsPopupOpen(id)) {
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                                ImVec2(0.5f, 0.5f));
        ImGui::OpenPopup(id);
    }
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // Falls back on a null game, a null title and an empty title alike, so the sentences below
    // always have a noun to print.
    const char *title = m->game && m->game->title && m->game->title[0] ? m->game->title : "this game";
    const char *noun = m->game && m->game->media_noun && m->game->media_noun[0] ? m->game->media_noun : "ROM";
    char line[400];
    std::snprintf(line, sizeof line,
                  "Every player runs the match from their own copy of %s. Select your %s so the match can "
                  "start.",
                  title, noun);
    theme_text_wrapped(t.text, line, 520);
    // This point is reached only while the content is missing, so a path and name that are both
    // set mean a file was chosen but not accepted. The text says so instead of repeating the bare
    // request.
    if (m->content_path[0] && m->content_display_name[0]) {
        ImGui::Spacing();
        std::snprintf(line, sizeof line, "%s is not a recognized copy of %s.", m->content_display_name,
                      title);
        char shown[400];
        display_safe_text(line, shown, sizeof shown);
        theme_text_wrapped(t.warning, shown, 520);
    }
    ImGui::Spacing();
    char select[64];
    std::snprintf(select, sizeof select, "Select %s\xE2\x80\xA6", noun);
    if (ImGui::Button(select, ImVec2(180, 0)))
        open_content_picker(m);
    ImGui::SameLine();
    if (ImGui::Button("Later", ImVec2(120, 0))) {
        s.rom_prompt_dismissed = 1;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace

// ---- Match settings
// -----------------------------------------------------------------------------------------

void draw_match_settings(LauncherModel *m, const LauncherTheme &t, const ZephraLauncherCNetplay *np,
                         bool is_host) {
    theme_text(t.accent, "MATCH SETTINGS");
    if (!is_host) {
        ImGui::SameLine();
        theme_text(t.text_muted, " (set by the host)");
    }
    ImGui::Spacing();
    sync_match_settings(m, np);
    if (!np)
        return;
    if (!is_host)
        ImGui::BeginDisabled();
    // The combo needs all three getters and at least one entry. set_connection_type is checked
    // separately at the click, so without it the list can be opened but choosing does nothing.
    if (np->connection_type_count && np->connection_type_name && np->connection_type &&
        np->connection_type_count(np->user) > 0) {
        const int n = np->connection_type_count(np->user), current = np->connection_type(np->user);
        char preview[96];
        // The preview is found by comparing kinds, because the list index and the kind are
        // separate numbers. If the current kind is not among the listed ones, this default text
        // stays.
        launcher_copy_text(preview, sizeof preview, "Unsupported connection type");
        for (int i = 0; i < n; ++i) {
            int kind = -1;
            const char *name = np->connection_type_name(np->user, i, &kind);
            if (name && kind == current)
                launcher_copy_text(preview, sizeof preview, name);
        }
        if (ImGui::BeginCombo("Connection type", preview)) {
            for (int i = 0; i < n; ++i) {
                // Reset for each entry so that a callback which leaves kind untouched cannot make
                // the entry inherit the kind of the previous one.
                int kind = -1;
                const char *name = np->connection_type_name(np->user, i, &kind);
                if (!name)
                    continue;
                char item[96];
                launcher_copy_text(item, sizeof item, name);
                // The index serves as the id, so two entries with the same text remain separate
                // choices.
                ImGui::PushID(i);
                if (ImGui::Selectable(item, kind == current) && np->set_connection_type)
                    np->set_connection_type(np->user, kind);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    ImGui::TextUnformatted("Manual Input Delay");
    ImGui::SameLine();
    theme_text(t.text_muted, "(frames)");
    bool manual = m->manual_delay != 0;
    if (ImGui::Checkbox("##manual_input_delay", &manual))
        m->manual_delay = manual;
    wrapped_tooltip("Off (default): at match start the host sets input delay from the highest peer latency "
                    "in the lobby.\n\nOn: use the frame value to the right for every player.");
    ImGui::SameLine();
    // Tested after the checkbox, so the field reacts in the same frame as the click. Nothing
    // between here and the matching EndDisabled may change manual_delay, or ImGui's disabled stack
    // would end up unbalanced.
    if (!m->manual_delay)
        ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(140);
    int delay = m->input_delay;
    // InputInt works on a local copy and the model receives only the clamped value: entering 1
    // stores 2, and 25 stores 20. Every accepted change is sent at once.
    if (ImGui::InputInt("##lobby_input_delay", &delay, 1)) {
        m->input_delay = std::clamp(delay, 2, 20);
        if (np->set_input_delay)
            np->set_input_delay(np->user, m->input_delay);
    }
    // Refers to the input field above, so no other item may be put in between. It sends the final
    // value again when the player leaves the field after an edit.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        m->input_delay = std::clamp(m->input_delay, 2, 20);
        if (np->set_input_delay)
            np->set_input_delay(np->user, m->input_delay);
    }
    if (!m->manual_delay)
        ImGui::EndDisabled();
    ImGui::SameLine();
    // The literal is cut wherever a hex escape is followed by a digit. A C++ hex escape takes as
    // many hex digits as it can, so "\xA7" directly followed by 59 would be read as one oversized
    // escape; ending the literal stops that. Keep the cuts when editing the text.
    help_button(
        "?##input_delay_help",
        "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from "
        "max peer RTT (\xC2\xA7"
        "59/\xC2\xA7"
        "60 WAN-aware):\n  0\xE2\x80\x93"
        "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93"
        "80 \xE2\x86\x92 5, 80\xE2\x80\x93"
        "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93"
        "160 \xE2\x86\x92 8, 160\xE2\x80\x93"
        "200 \xE2\x86\x92 9, 200+ \xE2\x86\x92 10.\nForced TURN floors at 6 (lobby RTT underestimates "
        "the relay path).\n\nWith delay-sync (Disable Rollback on), auto D covers one-way RTT at 60 Hz plus "
        "a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low stalls when "
        "packets arrive late. Too high adds input lag for everyone.");
    // Read once, so the BeginDisabled here and its EndDisabled after the help button see the same
    // value. With rollback off, the whole prediction row is greyed out, including its checkbox.
    const bool rollback = m->rollback != 0;
    if (!rollback)
        ImGui::BeginDisabled();
    ImGui::TextUnformatted("Manual Input Prediction");
    ImGui::SameLine();
    theme_text(t.text_muted, "(frames)");
    bool manual_p = m->manual_prediction != 0;
    if (ImGui::Checkbox("##manual_input_prediction", &manual_p))
        m->manual_prediction = manual_p;
    wrapped_tooltip(
        "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use "
        "the frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
    ImGui::SameLine();
    if (!m->manual_prediction)
        ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(140);
    int prediction = m->prediction;
    if (ImGui::InputInt("##lobby_input_prediction", &prediction, 1)) {
        // Same scheme as the delay field with a range of 2 to 16: entering 20 stores 16.
        m->prediction = std::clamp(prediction, 2, 16);
        if (np->set_input_prediction)
            np->set_input_prediction(np->user, m->prediction);
    }
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        m->prediction = std::clamp(m->prediction, 2, 16);
        if (np->set_input_prediction)
            np->set_input_prediction(np->user, m->prediction);
    }
    if (!m->manual_prediction)
        ImGui::EndDisabled();
    ImGui::SameLine();
    help_button("?##input_prediction_help",
                "How far ahead of the remote tip a peer may invent hold-last inputs before stalling "
                "(phase_lock).\n\nTip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D "
                "(clamped 6..16).\nManual: keep the same relationship unless you are deliberately tuning.\n\n"
                "Outside this window the fast peer freezes until the buffer refills; sustained freezes raise "
                "delay.");
    if (!rollback)
        ImGui::EndDisabled();
    if (launcher_multitap_analog_available(m)) {
        // The netplay layer's value takes priority, so a guest sees the room's setting and not
        // their own saved one. The local setting is used only when there is no getter.
        bool analog =
            np->multitap_analog ? np->multitap_analog(np->user) != 0 : m->settings.multitap_analog != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &analog)) {
            // Saved in the launcher's settings and also sent to the room. If only the setting were
            // written, the getter above could bring the old value back in the next frame.
            m->settings.multitap_analog = analog ? 1 : 0;
            if (np->set_multitap_analog)
                np->set_multitap_analog(np->user, analog ? 1 : 0);
        }
        wrapped_tooltip(
            "Host-enforced DualShock sticks on multitap tap seats for this match "
            "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host setting "
            "at launch.");
    }
    if (!is_host)
        ImGui::EndDisabled();
    ImGui::Spacing();
}

// ---- Lobby mods dialog
// ----------------------------------------------------------------------------------------

void draw_lobby_mods_dialog(LauncherModel *m, const LauncherTheme &t, const ZephraLauncherCNetplay *np,
                            bool is_host) {
    ZephraLauncherCMods *mods = m->mods;
    if (!mods || !np)
        return;
    const char *id = "Lobby Mods";
    // The flag stays set while the dialog is up, so IsPopupOpen is needed to open it once instead
    // of in every frame. While the file browser is open the popup is not opened.
    if (m->lobby_mods_open && !builtin_browser.open && !ImGui::IsPopupOpen(id)) {
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                                ImVec2(0.5f, 0.5f));
        ImGui::OpenPopup(id);
    }
    bool open = true;
    if (!ImGui::BeginPopupModal(id, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        return;
    }
    if (!open)
        m->lobby_mods_open = 0;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    if (is_host) {
        theme_text(t.text_muted, "Everyone in this lobby runs the mods you pick here.");
        ImGui::Spacing();
        ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
        // A missing callback counts as no features. describe_feature is tested in the loop
        // condition, so without it the list simply stays empty.
        const int n = mods->feature_count ? mods->feature_count(mods->user) : 0;
        int listed = 0;
        for (int j = 0; j < n && mods->describe_feature; ++j) {
            ZephraLauncherCModFeature f{};
            if (!mods->describe_feature(mods->user, j, &f) || !mod_feature_visible(mods, &f))
                continue;
            ++listed;
            // Two ids are pushed because a feature id need only be unique within its package. Both
            // pops at the end of the row belong to these.
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.id);
            bool on = f.enabled != 0;
            if (ImGui::Checkbox("##en", &on) && mods->set_feature_enabled) {
                // Nonzero means success here. Only then is the local record updated, the room told
                // and the player asked for files the feature needs. On failure f.enabled keeps its
                // value, so the box shows the real state again in the next frame.
                if (mods->set_feature_enabled(mods->user, f.package_id, f.id, on ? 1 : 0)) {
                    f.enabled = on ? 1 : 0;
                    if (np->lobby_mods_changed)
                        np->lobby_mods_changed(np->user);
                    if (on)
                        prompt_missing_mod_resources(m, f.package_id, f.id, 0);
                } else {
                    launcher_set_mod_error(m);
                }
            }
            ImGui::SameLine();
            if (f.has_error) {
                theme_text(t.warning, "!");
                if (ImGui::IsItemHovered() && f.status[0]) {
                    char status[256];
                    display_safe_text(f.status, status, sizeof status);
                    ImGui::SetTooltip("%s", status);
                }
                ImGui::SameLine();
            }
            netplay_safe_text(t.text, f.name, 128);
            if (f.package_name[0] || f.version[0]) {
                ImGui::SameLine();
                char from[200];
                std::snprintf(from, sizeof from, "(%s %s)", f.package_name[0] ? f.package_name : f.package_id,
                              f.version);
                netplay_safe_text(t.text_muted, from, sizeof from);
            }
            // Uses f.enabled after the checkbox may have changed it, so the options appear or
            // vanish in the same frame as the click.
            if (f.enabled && f.option_count > 0 && mods->describe_feature_option) {
                ImGui::Indent();
                for (int i = 0; i < f.option_count; ++i) {
                    ZephraLauncherCModOption o{};
                    if (mods->describe_feature_option(mods->user, f.package_id, f.id, i, &o))
                        draw_mod_feature_option(m, &f, &o);
                }
                ImGui::Unindent();
            }
            ImGui::PopID();
            ImGui::PopID();
            ImGui::Separator();
        }
        if (!listed)
            theme_text(t.text_muted, mods_count_visible_features(mods)
                                         ? "No mods enabled \xE2\x80\x94 vanilla match."
                                         : "No mod features installed.");
        ImGui::EndChild();
    } else {
        theme_text(t.text_muted,
                   "The host picks this lobby's mods. You will run this set when the match starts.");
        ImGui::Spacing();
        const int count = np->lobby_mod_count ? np->lobby_mod_count(np->user) : 0;
        // The missing count comes from np and not from the rows below. It decides which message
        // and buttons appear under the list.
        const int missing = np->missing_lobby_mod_count ? np->missing_lobby_mod_count(np->user) : 0;
        // 0 to 99 is a download in progress; -1 stands for none when the callback is absent.
        const int overall = np->mod_download_progress ? np->mod_download_progress(np->user) : -1;
        // Without the callback, downloading counts as allowed. The later click then reports a
        // failure if the download function itself is missing.
        const bool allowed = !np->mod_download_allowed || np->mod_download_allowed(np->user) != 0;
        bool other_image = false;
        ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true);
        for (int i = 0; i < count && np->get_lobby_mod; ++i) {
            ZephraLauncherCNetplayLobbyMod mod{};
            if (!np->get_lobby_mod(np->user, i, &mod))
                continue;
            // Puts a terminator at a fixed index in each text the callback filled in, so the
            // string functions below stop inside the arrays. The indexes must be kept in step with
            // the sizes declared in ZephraLauncherCNetplayLobbyMod.
            mod.package_id[95] = mod.version[31] = mod.name[63] = mod.reason[95] = '\0';
            mod.host_commands[191] = mod.feature_ids[191] = '\0';
            // A mod that is present but whose package is not allowed here is left out of the list.
            // One that is missing is still shown, since it keeps the match from starting.
            if (mod.available && !mods_package_allowed(mods, mod.package_id))
                continue;
            // Depends on the wording of the reason: the lower-case word "image" in it marks a mod
            // made for another dump. Changing that wording elsewhere would silently remove the
            // explanation shown under the list.
            if (!mod.available && std::strstr(mod.reason, "image"))
                other_image = true;
            // Three cases follow from p: 0 to 99 draws a progress bar, -2 is reported as a failed
            // download, and anything else, including 100 and -1, gives the download arrow. A
            // failed row also gets the arrow, so it can be tried again.
            const int p = np->lobby_mod_progress ? np->lobby_mod_progress(np->user, i) : -1;
            ImGui::PushID(i);
            const float row = 4 + ImGui::GetFontSize();
            // Must be worked out before any text moves the cursor. With the cursor at 8, 500
            // pixels available and a 16 pixel font, row is 20 and the icon starts at 488, flush
            // with the right edge.
            const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - row;
            theme_text(mod.available ? t.good : t.warning, mod.available ? "OK" : "--");
            ImGui::SameLine();
            netplay_safe_text(t.text, mod.name, 64);
            ImGui::SameLine();
            char detail[256];
            // A failed download outranks the stated reason, and the plain "not installed" is used
            // only for a missing mod without a reason. An empty result also drops the dash, so an
            // available mod shows just its version.
            const char *why = p == -2         ? "download failed"
                              : mod.reason[0] ? mod.reason
                              : mod.available ? ""
                                              : "not installed";
            std::snprintf(detail, sizeof detail, "%s%s%s%s", mod.version, why[0] ? "  \xE2\x80\x94 " : "",
                          why, mod.built_in ? "  [built-in]" : "");
            char clean[256], shown[256];
            // Version and reason arrive from the room, so the joined line is first reduced by
            // untrusted_line and then made drawable. After it has been drawn, clean is reused for
            // the name and version that the tooltips print.
            untrusted_line(detail, std::strlen(detail), clean, sizeof clean);
            display_safe_text(clean, shown, sizeof shown);
            theme_text(t.text_muted, shown);
            char name_version[110];
            std::snprintf(name_version, sizeof name_version, "%s %s", mod.name, mod.version);
            display_safe_text(name_version, clean, sizeof clean);
            ImGui::SameLine(right);
            if (p >= 0 && p <= 99) {
                ImGui::ProgressBar(static_cast<float>(p) / 100.0f, ImVec2(row, row), "");
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("Downloading\xE2\x80\xA6 %d%%", p);
            } else {
                // The download arrow: an arrow over a base line.
                const ImVec2 q = ImGui::GetCursorScreenPos();
                // The click is always read, but it only counts together with allowed below. A
                // disallowed arrow can therefore still be hovered to learn why it does nothing.
                const bool get = ImGui::InvisibleButton("##get", ImVec2(row, row));
                const bool hot = ImGui::IsItemHovered();
                const ImU32 col = !allowed ? theme_colour(t.text_muted, 0.6f)
                                  : hot    ? theme_colour(t.heading)
                                           : theme_colour(t.text);
                ImDrawList *dl = ImGui::GetWindowDrawList();
                const float cx = q.x + row / 2;
                dl->AddLine(ImVec2(cx, q.y + 3), ImVec2(cx, q.y + row - 6), col, 1.5f);
                dl->AddTriangleFilled(ImVec2(cx - 4, q.y + row - 9), ImVec2(cx + 4, q.y + row - 9),
                                      ImVec2(cx, q.y + row - 5), col);
                dl->AddLine(ImVec2(q.x + 3, q.y + row - 3), ImVec2(q.x + row - 3, q.y + row - 3), col, 1.5f);
                if (hot) {
                    if (!allowed)
                        ImGui::SetTooltip("%s cannot be downloaded from the host in this build", clean);
                    else if (mod.available)
                        ImGui::SetTooltip(
                            "Get %s from the host again (replaces your copy \xE2\x80\x94 use this if "
                            "the mod is not working)",
                            clean);
                    else
                        ImGui::SetTooltip("Download %s from the host", clean);
                }
                if (get && allowed) {
                    // 0 means started and -2 means another download is running; any other value,
                    // including the -1 used for a missing callback, is a failure. The text goes to
                    // status_line, which stays visible at the bottom of the dialog until something
                    // replaces or clears it.
                    const int rc = np->download_lobby_mod ? np->download_lobby_mod(np->user, i) : -1;
                    if (rc == -2)
                        std::snprintf(m->status_line, sizeof m->status_line,
                                      "Already downloading \xE2\x80\x94 let it finish, then get %s.",
                                      mod.name);
                    else if (rc == 0)
                        m->status_line[0] = '\0';
                    else
                        std::snprintf(m->status_line, sizeof m->status_line,
                                      "Could not start the download for %s.", mod.name);
                }
            }
            // The host's commands for a mod are shown as untrusted text, one line each, and never run.
            if (mod.host_commands[0]) {
                ImGui::Indent();
                const char *line = mod.host_commands;
                while (*line) {
                    // Splits the text in place without changing it. For "a\nb" the first step
                    // takes 1 character and skips 2, the second takes 1 and lands on the
                    // terminator. A final line without a newline must not skip the extra
                    // character, or the loop would run past the end.
                    const char *line_end = std::strchr(line, '\n');
                    const size_t len = line_end ? static_cast<size_t>(line_end - line) : std::strlen(line);
                    // text is larger than clean_line so the "host runs: " prefix fits: 11
                    // characters plus at most 199 and the terminator make 211 of 220.
                    char clean_line[200], text[220];
                    untrusted_line(line, len, clean_line, sizeof clean_line);
                    std::snprintf(text, sizeof text, "host runs: %s", clean_line);
                    theme_text_wrapped(t.text_muted, text, 460);
                    line += len + (line_end ? 1 : 0);
                }
                ImGui::Unindent();
            }
            ImGui::PopID();
            ImGui::Separator();
        }
        if (count <= 0)
            theme_text(t.text_muted, "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
        ImGui::EndChild();
        if (missing > 0) {
            char line[160];
            std::snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.",
                          missing);
            theme_text(t.warning, line);
            if (other_image)
                theme_text_wrapped(
                    t.warning,
                    "One or more mods target a different dump of this game than yours. Downloading "
                    "will not help \xE2\x80\x94 the host and you need the same disc image.");
            if (allowed) {
                char info[400];
                std::snprintf(
                    info, sizeof info,
                    "Download All fetches the %d missing mod(s) one after another; the arrow beside a row "
                    "fetches just that one. Downloading runs the host's code on your machine \xE2\x80\x94 "
                    "only accept mods from a host you trust.",
                    missing);
                theme_text_wrapped(t.text_muted, info);
                // While a download runs the Cancel button takes the place of the download button,
                // so a second full download cannot be started from here. At 100 or a negative
                // value the download button is back.
                if (overall >= 0 && overall <= 99) {
                    ImGui::ProgressBar(static_cast<float>(overall) / 100.0f, ImVec2(320, 0));
                    ImGui::SameLine();
                    if (ImGui::Button(ui_tr("Cancel"), ImVec2(100, 0)) && np->cancel_mod_download)
                        np->cancel_mod_download(np->user);
                } else if (ImGui::Button(missing == 1 ? "Download" : "Download All", ImVec2(200, 0))) {
                    // Here 0 means success, the opposite of set_feature_enabled in the host's
                    // list. A missing callback gets the same message as a refusal.
                    if (!np->download_all_lobby_mods || np->download_all_lobby_mods(np->user) != 0)
                        launcher_copy_text(
                            m->status_line, sizeof m->status_line,
                            "The download did not start. Leave and re-join to be offered these mods, or "
                            "install them yourself.");
                    else
                        m->status_line[0] = '\0';
                }
            } else {
                theme_text_wrapped(
                    t.text_muted,
                    "This build cannot download mods from the host yet. Install them yourself to "
                    "play. You can stay in the lobby \xE2\x80\x94 the match simply will not start "
                    "until every player has them.");
            }
            // The comma expression writes a terminator into the last byte before the first
            // character is looked at. It runs only if the callback returned nonzero, so an
            // untouched or empty buffer prints nothing.
            char err[256] = {};
            if (np->mod_transfer_error && np->mod_transfer_error(np->user, err, sizeof err) &&
                (err[255] = '\0', err[0])) {
                char clean[256], line2[300];
                untrusted_line(err, std::strlen(err), clean, sizeof clean);
                std::snprintf(line2, sizeof line2, "Transfer failed: %s", clean);
                theme_text(t.warning, line2);
            }
        } else if (count > 0) {
            ImGui::Spacing();
            theme_text(t.good, "You have every mod this lobby needs.");
        }
    }
    if (m->status_line[0])
        theme_text_wrapped(t.warning, m->status_line);
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    // Clearing the flag matters as much as closing the popup: with lobby_mods_open still set, the
    // test at the top would open the dialog again in the next frame.
    if (ImGui::Button(ui_tr("Close"), ImVec2(120, 0))) {
        m->lobby_mods_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// ---- Mod files needed
// ---------------------------------------------------------------------------------------

void draw_mod_files_needed_modal(LauncherModel *m, const LauncherTheme &t, const ZephraLauncherCNetplay *np,
                                 bool is_host) {
    ModFilesNeededState &state = mod_files_needed_state();
    const std::vector<MissingModResource> missing = collect_missing_mod_resources(m, np);
    const char *id = "Mod files needed";
    if (mod_files_needed_update(state, missing) && !builtin_browser.open && !ImGui::IsPopupOpen(id)) {
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                                ImVec2(0.5f, 0.5f));
        ImGui::OpenPopup(id);
    }
    bool open = true;
    if (!ImGui::BeginPopupModal(id, &open, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // When state.open has become false while the popup is still on screen, it is closed from
    // inside. EndPopup is still required on this path because BeginPopupModal returned true.
    if (!open || !state.open) {
        state.open = false;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    theme_text_wrapped(
        t.text,
        is_host ? "Mods enabled for this lobby use files from your own copy of other games. Select "
                  "them before you start the match."
                : "The host enabled mods that use files from your own copy of other games. Select "
                  "them so the match can start.",
        520);
    ImGui::Spacing();
    for (const MissingModResource &r : missing) {
        // The three ids together identify a row. They are needed because the button text is the
        // same on many rows, and the same resource id may occur under different features.
        const std::string row = r.package_id + "/" + r.feature_id + "/" + r.resource.id;
        ImGui::PushID(row.c_str());
        ImGui::Separator();
        netplay_safe_text(t.text, r.resource.label, sizeof r.resource.label);
        ImGui::SameLine();
        const std::string from = "(" + r.package_name + ")";
        netplay_safe_text(t.text_muted, from.c_str(), 200);
        // The resource record carries no status text: an empty path has not been chosen, a chosen one
        // has not passed its check yet.
        theme_text(t.warning, r.resource.path[0] ? "Not verified" : "Not selected");
        // r.resource is an element of this call's local vector, so the pointer passed here is
        // valid only until the function returns.
        if (ImGui::Button(r.resource.path[0] ? "Change file" : "Select file"))
            pick_mod_feature_resource(m, r.package_id.c_str(), r.feature_id.c_str(), &r.resource, nullptr);
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::Spacing();
    if (ImGui::Button("Later", ImVec2(120, 0))) {
        state.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// ---- Room page and footer
// -------------------------------------------------------------------------------------

void draw_lobby_room_page(LauncherModel *m, const LauncherTheme &t) {
    const ZephraLauncherCNetplay *np = netplay_table(m);
    if (!np)
        return;
    NetplayState &s = netplay_state(m);
    draw_netplay_view_combo(m);
    // Polled before the room state is read, so that the checks and the snapshot below see what has
    // just arrived.
    if (np->poll)
        np->poll(np->user);
    netplay_status_message(m, np);
    // Sent in every frame, so a card enabled or disabled elsewhere reaches the room without a
    // special event. The -1 takes the place of the 0 or 1 that a click on the card icon sends.
    if (is_psx(m) && np->set_memory_card_offer)
        np->set_memory_card_offer(np->user, lobby_memcard_offer_value(m), -1);
    if (np->set_content_ready)
        np->set_content_ready(np->user, content_ready_to_play(m));
    if (np->match_starting && np->match_starting(np->user))
        check_netplay_launch(m);
    // The netplay layer decides whether the room still exists. The model's lan_lobby flag is
    // consulted only when there is no in_lobby callback.
    const bool in_room = np->in_lobby ? np->in_lobby(np->user) != 0 : m->lan_lobby != 0;
    if (!in_room) {
        theme_text(t.text_muted, "Leaving lobby\xE2\x80\xA6");
        // The room is gone, so the flags tied to it are cleared; an open dialog flag left behind
        // would bring that dialog up in the next room. Clearing lobbies_requested goes with the
        // return to the netplay page. Nothing below may run, since it assumes a room.
        m->lan_lobby = 0;
        m->room_settings_open = 0;
        m->lobby_mods_open = 0;
        m->match_settings_synced = 0;
        m->lobbies_requested = 0;
        launcher_set_page(m, kPageNetplay);
        return;
    }
    LobbyRoomSnapshot snap;
    build_lobby_room_snapshot(m, np, &snap);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // At 920 pixels the seats get 520, the gap 20 and the chat 380. Below that the two areas are
    // stacked. The value is fixed for the frame because it also chooses which end call matches the
    // begin call.
    const bool wide = avail.x >= 920;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // Narrow: the seats take only the height of their content, the chat follows below them.
    if (wide)
        ImGui::BeginChild("lobby_seats", ImVec2(avail.x - 380 - 20, avail.y), false);
    else
        begin_auto_child("lobby_seats", avail.x);
    theme_text(t.accent, "PLAYERS");
    ImGui::SameLine();
    char seated[48];
    std::snprintf(seated, sizeof seated, "  %d / %d seated", snap.seated_count, snap.seat_count);
    theme_text(t.text_muted, seated);
    if (m->netplay_message[0])
        theme_text_wrapped(t.warning, m->netplay_message);
    ImGui::Spacing();
    // The seat tables: one for the players (two for a linked-console lobby) and the spectators'.
    LobbySeatGroup groups[3];
    int group_count = 0;
    if (snap.psx_link_lobby) {
        // Both console groups use the same seat array with first_seat 0, and only the row range
        // differs, so Console B starts at row 2 and is labelled P3. The outer max keeps its end
        // from falling below its start: 2 seats give an empty range, 3 give one row, 4 give two.
        groups[group_count++] = {snap.seats, snap.seat_taken, 0, std::min(2, snap.seat_count), 0, false};
        groups[group_count++] = {snap.seats, snap.seat_taken, 2, std::max(2, std::min(snap.seat_count, 4)), 0,
                                 false};
    } else {
        groups[group_count++] = {snap.seats, snap.seat_taken, 0, snap.seat_count, 0, false};
    }
    // Taken before the group is added, so it is the index the spectators will get: 1 in a normal
    // room, 2 in a linked one, and -1 when there are no spectator seats.
    const int spectator_group = snap.spectator_capacity > 0 ? group_count : -1;
    if (spectator_group >= 0)
        groups[group_count++] = {snap.spectators,         snap.spectator_taken,      0,
                                 snap.spectator_capacity, snap.first_spectator_seat, true};
    if (snap.psx_link_lobby) {
        theme_text(t.heading, "VED-Urez lobby");
        ImGui::SameLine();
        theme_text(t.text_muted, " \xE2\x80\x94 two linked consoles, 2 players each");
        theme_text(t.text_muted, "Console A \xE2\x80\x94 Players 1 & 2");
        seat_table(m, t, np, "lobby_players_a", groups, group_count, 0, snap.local_is_host);
        ImGui::Spacing();
        theme_text(t.text_muted, "Console B \xE2\x80\x94 Players 3 & 4");
        seat_table(m, t, np, "lobby_players_b", groups, group_count, 1, snap.local_is_host);
        // Console B is empty if its seats do not exist or nobody sits in them. Testing seat_count
        // == 3 before seat_taken[3] keeps the fourth seat from being read in a room with three.
        if (snap.seat_count < 3 || (!snap.seat_taken[2] && (snap.seat_count == 3 || !snap.seat_taken[3])))
            theme_text(t.text_muted,
                       "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
    } else {
        if (spectator_group >= 0)
            theme_text(t.text_muted, "Players");
        seat_table(m, t, np, "lobby_players", groups, group_count, 0, snap.local_is_host);
    }
    // The seat count is tested first so that seat 1 is read only if it exists. The note needs the
    // card to be present, offered and permitted; a missing guest_memory_cards_allowed callback
    // counts as permitted.
    if (is_psx(m) && snap.seat_count >= 2 && snap.seat_taken[1] && np->set_memory_card_offer) {
        const ZephraLauncherCNetplayMember &p2 = snap.seats[1];
        const bool allowed = !np->guest_memory_cards_allowed || np->guest_memory_cards_allowed(np->user) != 0;
        if (p2.card_capable && p2.has_card && p2.card_offered && allowed) {
            char name[128], line[256];
            display_safe_text(p2.name, name, sizeof name);
            std::snprintf(
                line, sizeof line,
                "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.", name);
            theme_text(t.text_muted, line);
        }
    }
    if (spectator_group >= 0) {
        ImGui::Spacing();
        theme_text(t.text_muted, "Spectators");
        seat_table(m, t, np, "lobby_spectators", groups, group_count, spectator_group, snap.local_is_host);
        for (int i = 0; i < snap.spectator_capacity; ++i)
            if (snap.spectator_taken[i] && snap.spectators[i].host) {
                theme_text_wrapped(t.text_muted,
                                   snap.local_is_host
                                       ? "You are hosting from the spectator table: you keep save states and "
                                         "the host controls; your controller is not in the game."
                                       : "The host is spectating and still runs the match.");
                break;
            }
    }
    if (is_psx(m) && snap.seat_count >= 1)
        draw_bios_agreement(t, snap);
    // 1 means our request is still open. -1 means it was turned down, and the message stays until
    // OK clears it. 2 is cleared at once without a message, and 0 shows nothing.
    const int swap = np->swap_request_state ? np->swap_request_state(np->user) : 0;
    if (swap == 1) {
        theme_text(t.text_muted, "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
    } else if (swap == -1) {
        theme_text(t.warning, "That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres") && np->clear_swap_request)
            np->clear_swap_request(np->user);
    } else if (swap == 2 && np->clear_swap_request) {
        np->clear_swap_request(np->user);
    }
    const double now = ImGui::GetTime();
    if (now < s.swap_decline_until) {
        char line[80];
        // The cast drops the fraction and the 1 rounds up, so 29.4 seconds left reads 30 and 0.2
        // reads 1. The line never shows 0.
        std::snprintf(line, sizeof line, "Declining seat requests for another %d s.",
                      static_cast<int>(s.swap_decline_until - now) + 1);
        theme_text(t.text_muted, line);
    }
    if (snap.local_is_host && (np->move_member || np->kick_member)) {
        ImGui::Spacing();
        theme_text(t.text_muted, spectator_group < 0
                                     ? "Drag a row to move a player to another seat."
                                     : "Drag a row to move a player; drag between the tables to "
                                       "move somebody in or out of play.");
    }
    if (wide)
        ImGui::EndChild();
    else
        end_auto_child();
    if (wide)
        ImGui::SameLine(0, 20);
    ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : avail.x, wide ? avail.y : 320), false);
    if (np->room_chat_send && np->room_chat_count && np->room_chat_line) {
        // Declared here by hand, so it must match the definition's parameter types exactly. A
        // mismatch would compile as a different overload and fail only when linking.
        extern void netplay_draw_room_chat(LauncherModel *, const LauncherTheme &,
                                           const ZephraLauncherCNetplay *);
        netplay_draw_room_chat(m, t, np);
    } else {
        theme_text(t.accent, "CHAT");
        ImGui::Spacing();
        theme_text_wrapped(t.text_muted, "This build does not have lobby chat.");
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // Lobby Settings.
    const char *settings_id = "Lobby Settings";
    if (m->room_settings_open && !ImGui::IsPopupOpen(settings_id)) {
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                                ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
        ImGui::OpenPopup(settings_id);
    }
    bool settings_open = true;
    if (ImGui::BeginPopupModal(settings_id, &settings_open, ImGuiWindowFlags_AlwaysAutoResize)) {
        theme_text(t.accent, "ROOM");
        ImGui::Spacing();
        if (m->lan_lobby) {
            char host[96], port[16];
            // Works on a copy because the address is cut in two at its last colon: "host:7000"
            // gives "host" and "7000", and an address without a colon keeps its whole text and
            // shows port 7777. Both buffers are rebuilt in each frame and never written back, so
            // typing in the fields does not change the room.
            launcher_copy_text(host, sizeof host, m->lan_address);
            char *colon = std::strrchr(host, ':');
            launcher_copy_text(port, sizeof port, colon ? colon + 1 : "7777");
            if (colon)
                *colon = '\0';
            // The flag is set before the call, so the address is asked for once even if that
            // fails. Otherwise an unavailable address would be looked up again in every frame
            // while the dialog is open.
            if (!s.public_ip_read) {
                s.public_ip_read = 1;
                if (!np->public_address || !np->public_address(np->user, s.public_ip, sizeof s.public_ip) ||
                    (s.public_ip[63] = '\0', !s.public_ip[0]))
                    launcher_copy_text(s.public_ip, sizeof s.public_ip, "Unavailable");
            }
            // The dialog is 520 wide at first; the fields share its content width.
            const float w = std::max(ImGui::GetContentRegionAvail().x, 300.0f);
            const float x0 = ImGui::GetCursorPosX();
            theme_text(t.text_muted, "LAN IP Address");
            ImGui::SameLine(x0 + w - 96);
            theme_text(t.text_muted, "Port");
            ImGui::SetNextItemWidth(w - 96 - 8);
            themed_input_text("##lobby_ip", host, sizeof host, t);
            ImGui::SameLine(0, 8);
            ImGui::SetNextItemWidth(96);
            themed_input_text("##lobby_port", port, sizeof port, t);
            ImGui::Spacing();
            theme_text(t.text_muted, "Public IP Address");
            const float square = ImGui::GetFrameHeight();
            ImGui::SetNextItemWidth(w - square - 8);
            themed_input_text("##lobby_public_ip", s.public_ip, sizeof s.public_ip, t);
            ImGui::SameLine(0, 8);
            help_button(
                "?##public_ip_help",
                "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, "
                "forward the Port shown above (UDP) from the Public IP Address to this PC's LAN IP "
                "Address.\n2. Remote friends Join Direct with your Public IP and that Port.\n3. Players on "
                "your local network can keep using the LAN IP Address.\n\nRouter menus differ (Port "
                "Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.");
        } else {
            char server[256];
            // Prefers the address the netplay layer reports, then the one in the model, and
            // finally a plain label, so the field is never blank.
            const char *url = np->lobby_url ? np->lobby_url(np->user) : nullptr;
            launcher_copy_text(server, sizeof server,
                               url && url[0]     ? url
                               : m->lobby_url[0] ? m->lobby_url
                                                 : "lobby server");
            theme_text(t.text_muted, "Lobby Server");
            ImGui::SetNextItemWidth(-1);
            themed_input_text("##lobby_server", server, sizeof server, t);
            // The terminator is written only after the callback reports success, and the text is
            // then cleaned with untrusted_line before it is drawn. An empty text hides the whole
            // relay section.
            if (np->match_relay_info && np->match_relay_info(np->user, s.relay_info, sizeof s.relay_info) &&
                (s.relay_info[199] = '\0', s.relay_info[0])) {
                ImGui::Spacing();
                theme_text(t.text_muted, "Match Relay");
                char clean[200];
                untrusted_line(s.relay_info, std::strlen(s.relay_info), clean, sizeof clean);
                theme_text_wrapped(t.text, clean, 500);
            }
        }
        ImGui::Dummy(ImVec2(0, 8));
        draw_match_settings(m, t, np, snap.local_is_host);
        if (ImGui::Button(ui_tr("Close"), ImVec2(120, 0)) || !settings_open) {
            m->room_settings_open = 0;
            ImGui::CloseCurrentPopup();
        }
        // BeginPopupModal returns false in the frame in which the title bar's close button is
        // pressed, so this branch is where that click arrives. Without clearing the flag the
        // dialog would be reopened in the next frame.
        ImGui::EndPopup();
    } else if (!settings_open) {
        m->room_settings_open = 0;
    }
    // Incoming swap request.
    char asker[64] = {};
    int their_seat = -1;
    if (np->incoming_swap_request && np->incoming_swap_request(np->user, asker, sizeof asker, &their_seat)) {
        asker[63] = '\0';
        // For 30 seconds after "Keep my seat", new requests are refused here without showing the
        // dialog. The player sees only the countdown line drawn higher up.
        if (now < s.swap_decline_until) {
            if (np->answer_swap_request)
                np->answer_swap_request(np->user, 0);
        } else {
            if (!ImGui::IsPopupOpen("Swap seats?"))
                ImGui::OpenPopup("Swap seats?");
            // Passing nullptr leaves out the title bar's close button, so the dialog is finished
            // by one of its two buttons and the asking player gets an answer.
            if (ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                char name[128], line[200];
                display_safe_text(asker[0] ? asker : "Another player", name, sizeof name);
                std::snprintf(line, sizeof line, "%s wants to swap seats with you.", name);
                theme_text_wrapped(t.text, line, 420);
                if (their_seat >= 0) {
                    // Without spectator seats every number is a player seat. Otherwise the numbers
                    // from first_spectator_seat on are spectators: if that is 4, seat 1 reads P2
                    // and seat 5 reads S2.
                    if (!snap.spectator_capacity || their_seat < snap.first_spectator_seat)
                        std::snprintf(line, sizeof line, "They are in P%d; you would move there.",
                                      their_seat + 1);
                    else
                        std::snprintf(
                            line, sizeof line,
                            "They are watching from S%d; you would move there and they would take your seat.",
                            their_seat - snap.first_spectator_seat + 1);
                    theme_text(t.text_muted, line);
                }
                ImGui::Spacing();
                if (ImGui::Button("Swap", ImVec2(120, 0))) {
                    if (np->answer_swap_request)
                        np->answer_swap_request(np->user, 1);
                    ImGui::CloseCurrentPopup();
                }
                ImGui::SameLine();
                if (ImGui::Button("Keep my seat", ImVec2(140, 0))) {
                    if (np->answer_swap_request)
                        np->answer_swap_request(np->user, 0);
                    s.swap_decline_until = now + 30.0;
                    ImGui::CloseCurrentPopup();
                }
                ImGui::EndPopup();
            }
        }
    }
    // Called in every frame, also when nothing is missing, because that call is what closes the
    // prompt and resets its dismissal. It stands before the mods check so that it also works
    // without mod support.
    draw_rom_prompt(m, t, s, snap.content_missing != 0);
    if (!m->mods)
        return;
    // The two mod dialogs are kept apart, with the one the player opened taking priority. Files
    // for mods are asked for only after the game itself has been found, so the player is not met
    // with both requests at once.
    if (m->lobby_mods_open)
        draw_lobby_mods_dialog(m, t, np, snap.local_is_host);
    else if (!snap.content_missing)
        draw_mod_files_needed_modal(m, t, np, snap.local_is_host);
}

// Draws the buttons below the room page: leave, settings, mods, and on the right the host's PLAY
// button or the guest's next step. It builds its own snapshot, separate from the page's. Items are
// placed at fixed offsets from x, so hiding the mods button does not shift the others.
void draw_lobby_footer(LauncherModel *m, const LauncherTheme &t, float x, float width) {
    // Read before anything is drawn. Every button sets its position from this value, since each
    // one moves ImGui's cursor to a new line.
    const float y = ImGui::GetCursorPosY();
    const ZephraLauncherCNetplay *np = netplay_table(m);
    if (!np)
        return;
    NetplayState &s = netplay_state(m);
    LobbyRoomSnapshot snap;
    build_lobby_room_snapshot(m, np, &snap);
    const bool host = snap.local_is_host;
    ImGui::SetCursorPos(ImVec2(x, y));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = ImGui::Button(ui_tr("Leave Lobby"), ImVec2(150, 46));
    // The four colours are popped before the click is handled, because that path returns early and
    // would otherwise leave them on ImGui's style stack.
    ImGui::PopStyleColor(4);
    if (leave) {
        s.rom_prompt_dismissed = 0;
        m->lan_lobby = 0;
        m->room_settings_open = 0;
        m->lobby_mods_open = 0;
        m->lobby_player_limit = 0;
        if (np->leave_lobby)
            np->leave_lobby(np->user);
        launcher_set_page(m, kPageNetplay);
        m->lobbies_requested = 0;
        // snap still describes the room that has just been left, so the rest of the footer must
        // not be drawn from it.
        return;
    }
    ImGui::SetCursorPos(ImVec2(x + 160, y));
    if (ImGui::Button(ui_tr(host ? "Settings" : "Room Info"), ImVec2(130, 46))) {
        m->match_settings_synced = 0;
        m->room_settings_open = 1;
    }
    if (item_hovered_for_tooltip())
        ImGui::SetTooltip("%s", host ? "Room address, match settings, and the mod plan"
                                     : "Room address and the settings the host chose");
    if (m->mods) {
        ImGui::SetCursorPos(ImVec2(x + 300, y));
        if (ImGui::Button(ui_tr(host ? "Mods" : "View Mods"), ImVec2(130, 46)))
            m->lobby_mods_open = 1;
        if (item_hovered_for_tooltip())
            ImGui::SetTooltip("%s", host ? "Pick the mods everyone in this lobby will run"
                                         : "See the mods the host has enabled for this lobby");
    }
    ImGui::SetCursorPos(ImVec2(x + width - 210, y));
    const char *noun = m->game && m->game->media_noun ? m->game->media_noun : "ROM";
    if (host) {
        // The first reason that applies is the one shown, and nullptr means the match can start.
        // The host's own missing game and files come before those of the others. For example, with
        // two seated, nothing missing on the host's side and one player not ready, the text asks
        // to wait for every player.
        const char *reason = snap.seated_count <= 1     ? "Waiting for another player to join"
                             : snap.content_missing     ? "Select your copy of the game first"
                             : snap.missing_files_count ? "Select the files this lobby's mods need first"
                             : snap.not_ready_count
                                 ? "Waiting for every player to be ready (their copy of the "
                                   "game, or this lobby's mods)"
                             : snap.needs_files_count ? "Waiting for every player to select the files this "
                                                        "lobby's mods need"
                                                      : nullptr;
        const bool play =
            draw_footer_button("##lobby_play", ui_tr("PLAY"), reason == nullptr, true, ImVec2(210, 46));
        // The button is disabled exactly when there is a reason, and ImGui ignores hovering over
        // disabled items by default. The flag is what makes the explanation reachable.
        if (reason && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", reason);
        if (play && !reason)
            netplay_press_lobby_play(m);
    } else if (snap.content_missing) {
        char label[64];
        std::snprintf(label, sizeof label, "Select %s\xE2\x80\xA6", noun);
        if (draw_footer_button("##lobby_select_rom", label, true, false, ImVec2(210, 46)))
            open_content_picker(m);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("The match cannot start until you select your copy of the game.");
    } else {
        // Centres the text on the height of the 46 pixel buttons: an 18 pixel line starts 14 below
        // their top edge.
        ImGui::SetCursorPosY(y + (46 - ImGui::GetTextLineHeight()) / 2);
        theme_text(t.text_muted, "Waiting for the host to start\xE2\x80\xA6");
    }
}
