/*
 * Draws the netplay screens of the launcher with ImGui and turns clicks into calls on a table of
 * host callbacks reached through the model. The functions keep no state of their own between
 * frames: open windows, typed text and error messages live in LauncherModel. The footer opens a
 * modal by setting its flag there, and draw_netplay_modals reads that flag and draws the window.
 * Both join modals end in one helper, which does not change the page itself; sync_netplay_room
 * does that once the host reports being in a room. Many callbacks may be null and are tested
 * before use, with a fallback value.
 */
#include "netplay_frame.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher_fonts.h"
#include "launcher_model.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "netplay.h"
#include "netplay_records.h"
#include "online_services.h"
#include "page_services.h"
#include "zephra_launcher_mods.h"

namespace {

// ImGui expects a window-local x position for the wrap, so the cursor's x is added to turn the
// argument into a width. The text goes out unformatted, which keeps a percent sign in it from
// being read as a format.
void wrapped(const char *text, float wrap) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

// The label is translated here, so callers pass the English text. A height of 0 lets ImGui derive
// it from the font and the frame padding.
bool button(const char *label, float w, float h = 0) {
    return ImGui::Button(ui_tr(label), ImVec2(w, h));
}

// Joins a lobby by id text or address; the error texts differ between the two modals.
void join(LauncherModel *m, const char *lobby, const char *address, int limit, bool direct) {
    // Neither the table nor join_lobby is tested here; both callers check can_join first, which
    // covers the two.
    ZephraLauncherCNetplay *np = m->netplay;
    char bind[96];
    // The local port is looked for before the host is asked, so running out of ports leaves the
    // modal open with its own error and starts no join.
    if (default_lan_bind_address(bind, sizeof bind) != 0) {
        std::snprintf(m->join_error, sizeof m->join_error, "%s", "No free UDP port near 7778. Try again.");
        return;
    }
    // The host gets a record with just the id and the player limit filled in; the other fields
    // stay zero, even when the lobby came from the list.
    ZephraLauncherCNetplayLobby record{};
    std::snprintf(record.id, sizeof record.id, "%s", lobby);
    record.max_players = limit;
    const int r = np->join_lobby(np->user, &record, m->join_password, bind);
    if (r != 0) {
        // -2 stands for a wrong password and -3 for no lobby at the address. Any other non-zero
        // code gets the last text, which names the likely causes for a direct join.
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
    // A LAN lobby picked from the server list is recognised by its id prefix, so it is treated as
    // LAN although direct is false.
    if (direct || std::strncmp(lobby, "lan:", 4) == 0) {
        m->lan_lobby = 1;
        std::snprintf(m->lan_address, sizeof m->lan_address, "%s", address);
    } else {
        m->lan_lobby = 0;
        m->lan_address[0] = '\0';
    }
    // A limit of 0 or 1 carries no information. A listed lobby with max_players 4 gives 4, while a
    // direct join passes 0 and takes the default for its lobby kind.
    m->lobby_player_limit = limit > 1 ? limit : launcher_lobby_max_players(m, direct ? 1 : 0);
    m->join_error[0] = '\0';
    // The modal closes on success alone. After a failure it stays open, so the player sees the
    // error and can correct the password or address.
    if (direct)
        m->join_direct_open = 0;
    else
        m->join_lobby_open = 0;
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
    // Both callbacks are needed to list features. If one is missing the count is 0 and the label
    // reads as a match without mods.
    const int n = mods->feature_count && mods->describe_feature ? mods->feature_count(mods->user) : 0;
    for (int i = 0; i < n; ++i) {
        ZephraLauncherCModFeature f{};
        if (!mods->describe_feature(mods->user, i, &f) || !f.enabled || !mod_feature_visible(mods, &f))
            continue;
        // The first feature that counts supplies the name, with its id standing in for an empty
        // one; later features just raise the count.
        if (count++ == 0)
            std::snprintf(first, sizeof first, "%s", f.name[0] ? f.name : f.id);
    }
    // Three counted features with the first named A give "Mods: A +2 more".
    if (count == 0)
        std::snprintf(out, size, "%s", "Mods: vanilla match");
    else if (count == 1)
        std::snprintf(out, size, "Mods: %s", first);
    else
        std::snprintf(out, size, "Mods: %s +%d more", first, count - 1);
}

// Only fills the edit buffer and sets the open flag; the stored name is not changed here. Sign-in
// state 2 means signed in, and an empty identity falls back to the local name.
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

void sync_netplay_room(LauncherModel *m) {
    ZephraLauncherCNetplay *np = m->netplay;
    if (!m->netplay_enabled || !np)
        return;
    // Without an in_lobby callback the model's own flag decides, and the host's answer takes
    // precedence over that flag when there is one.
    const bool in_room = np->in_lobby ? np->in_lobby(np->user) != 0 : m->in_lobby_room != 0;
    // The current page is part of both conditions, so the page is switched once when the room
    // state changes and not again on each later call.
    if (in_room && m->page != kPageLobby) {
        launcher_set_page(m, kPageLobby);
    } else if (!in_room && m->page == kPageLobby) {
        m->in_lobby_room = 0;
        // Clearing match_settings_synced matters for the next room: sync_match_settings does
        // nothing while it is set, and the old room's delay and rollback values would stay.
        m->room_settings_open = m->lobby_mods_open = m->match_settings_synced = 0;
        launcher_set_page(m, kPageNetplay);
        m->lobbies_requested = 0;
    }
}

void draw_sign_in_page(LauncherModel *m, const LauncherTheme &t) {
    ZephraLauncherCNetplay *np = m->netplay;
    if (!np || !m->netplay_enabled)
        return;
    // Polling comes before the state is read, so a sign-in that completes during the poll is acted
    // on in the same frame.
    if (np->poll)
        np->poll(np->user);
    // 1 is waiting for the browser, 2 signed in and 3 failed. A missing callback counts as 0,
    // which shows the plain sign-in button.
    const int state = np->sign_in_state ? np->sign_in_state(np->user) : 0;
    // Once signed in, the page is left before anything is drawn. Mode 2 is the online mode here,
    // as opposed to mode 1, which the footer treats as LAN.
    if (state == 2) {
        m->netplay_mode = 2;
        m->lobbies_requested = 0;
        std::snprintf(m->netplay_message, sizeof m->netplay_message, "%s",
                      "Connecting to lobby server\xe2\x80\xa6");
        launcher_set_page(m, kPageNetplay);
        return;
    }
    theme_text(t.heading, ui_tr("SIGN IN"));
    theme_text_wrapped(
        t.text,
        "Signing in with Discord gives you a name that is yours across sessions and devices, on this "
        "server and any other that uses it.",
        640);
    theme_text_wrapped(
        t.text_muted,
        "Online play on this server needs an account. LAN and Direct IP do not \xe2\x80\x94 go back and "
        "pick those to play without signing in.",
        640);
    ImGui::Dummy(ImVec2(0, 16));
    if (state == 1) {
        // Zero marks that no wait is running, so the start time is stamped in the first waiting
        // frame and kept in the following ones.
        if (m->sign_in_wait_start <= 0.0)
            m->sign_in_wait_start = ImGui::GetTime();
        ImGui::TextUnformatted("Waiting for Discord\xe2\x80\xa6");
        wrapped(
            "Finish signing in on the page that opened in your browser. This screen will move on by itself.",
            640);
        // With a wait that began at 100.0 the retry button shows up after 110.0. Pressing it
        // restarts the clock, which hides the button for another ten seconds.
        if (ImGui::GetTime() - m->sign_in_wait_start > 10.0) {
            wrapped("Still waiting. If the browser never opened, or you closed the page, start again:", 640);
            if (button("Retry Discord Sign In", 240, 36)) {
                m->sign_in_wait_start = ImGui::GetTime();
                if (np->start_sign_in)
                    np->start_sign_in(np->user);
            }
        }
    } else {
        // Outside the waiting state the clock goes back to zero, so a later attempt does not
        // inherit an old start time and offer the retry at once.
        m->sign_in_wait_start = 0.0;
        // The button stands on the left of the condition so that it is drawn even when the host
        // has no start_sign_in; a click then does nothing.
        if (button("Sign in with Discord", 240, 40) && np->start_sign_in)
            np->start_sign_in(np->user);
        if (state == 3 && np->sign_in_error) {
            const char *e = np->sign_in_error(np->user);
            if (e && e[0])
                theme_text_wrapped(t.warning, e, 640);
        }
    }
    ImGui::Dummy(ImVec2(0, 20));
    if (button("Back", 120, 34))
        launcher_set_page(m, kPageNetplayMode);
}

// The text must not be null. The limit of five characters keeps the sum at 99999 or below, so it
// cannot overflow; "65536" has valid digits but fails the range test, and leading zeros are
// accepted.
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

void draw_netplay_modals(LauncherModel *m, const LauncherTheme &t) {
    ZephraLauncherCNetplay *np = m->netplay;
    // The Join buttons are drawn in any case and this flag is tested after the click, so the code
    // behind them may use np and join_lobby without further checks.
    const bool can_join = m->netplay_enabled && np && np->join_lobby;
    if (begin_modal("Network Settings", m->network_settings_open, 520)) {
        theme_text(t.text_muted, ui_tr("Lobby server URL"));
        ImGui::SetNextItemWidth(440);
        // With this ImGui flag the field returns true on Enter and not on each edit, which lets
        // Enter act like the Save button below.
        const bool enter = ImGui::InputText("##lobby_server_url", m->lobby_url_edit, sizeof m->lobby_url_edit,
                                            ImGuiInputTextFlags_EnterReturnsTrue);
        if (button("Cancel", 120)) {
            // Cancel throws the typed text away by loading the host's current URL into the edit
            // buffer again.
            const char *url = np && np->lobby_url ? np->lobby_url(np->user) : nullptr;
            std::snprintf(m->lobby_url_edit, sizeof m->lobby_url_edit, "%s", url ? url : "");
            m->network_settings_open = 0;
        }
        ImGui::SameLine();
        // Taken once, after the input field, so that BeginDisabled and EndDisabled stay paired
        // even if the Save branch changes the text in between.
        const bool empty = !m->lobby_url_edit[0];
        if (empty)
            ImGui::BeginDisabled();
        // Disabling stops the button but not the Enter result from the field above, so emptiness
        // has to be tested again here.
        if ((button("Save", 120) || enter) && !empty) {
            if (np && np->set_lobby_url)
                np->set_lobby_url(np->user, m->lobby_url_edit);
            // The model's URL has to be updated before write_network_settings runs, because that
            // function writes model->lobby_url and not the edit buffer.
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
            theme_text_wrapped(t.warning, m->join_error, 420);
        if (button("Cancel", 120))
            m->join_lobby_open = 0;
        ImGui::SameLine();
        if (button("Join", 120) && can_join) {
            ZephraLauncherCNetplayLobby record{};
            // The record is fetched again at the click, by index. If the lobby has gone since,
            // get_lobby fails and the modal just stays open.
            if (np->get_lobby && np->get_lobby(np->user, m->selected_lobby, &record)) {
                // The id is terminated by force before the string functions below read it.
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
            theme_text_wrapped(t.warning, m->join_error, 480);
        if (button("Cancel", 120))
            m->join_direct_open = 0;
        ImGui::SameLine();
        // As with the Save button, the condition is evaluated once after the fields, so the
        // disabled block is closed exactly when it was opened.
        const bool ready = m->host_ip_text[0] && join_direct_port_ok(m->host_port_text);
        if (!ready)
            ImGui::BeginDisabled();
        if (button("Join Direct", 140) && ready && can_join) {
            char address[96];
            std::snprintf(address, sizeof address, "lan:%s:%s",
                          m->host_ip_text[0] ? m->host_ip_text : "127.0.0.1",
                          m->host_port_text[0] ? m->host_port_text : "7777");
            // A host H with port 7777 becomes "lan:H:7777", the same form that LAN ids in the list
            // have. No limit is known for a typed address, hence the 0.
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
                    // The count was taken before the loop and Remove edits the list while it runs,
                    // so an index that no longer resolves is skipped.
                    if (!moderation_entry(i, &id, &name, &state))
                        continue;
                    // The Remove buttons share one label, and the row index on the ID stack is
                    // what tells them apart for ImGui.
                    ImGui::PushID(i);
                    ImGui::TableNextColumn();
                    char shown[96];
                    // Names come from other players, so they pass through display_safe_text into a
                    // bounded buffer before being drawn.
                    display_safe_text(name && name[0] ? name : "(unknown)", shown, sizeof shown);
                    ImGui::TextUnformatted(shown);
                    ImGui::TableNextColumn();
                    if (state == 2)
                        theme_text(t.warning, "Blocked");
                    else
                        theme_text(t.text_muted, "Ignored");
                    ImGui::TableNextColumn();
                    // State 0 takes the entry off the list, where 2 is blocked and the rest show
                    // as ignored.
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

void draw_netplay_footer(LauncherModel *m, const LauncherTheme &, float left, float row_y, float width) {
    ZephraLauncherCNetplay *np = m->netplay_enabled ? m->netplay : nullptr;
    if (!np)
        return;
    // Two separate reasons can rule automatch out: the host table lacks the callback, or the
    // connected server does not offer it. They are kept apart because the tooltip explains each.
    const bool supported = np->automatch_offered != nullptr;
    const bool server_offers = supported && np->automatch_offered(np->user);
    const int am_state = np->automatch_state ? np->automatch_state(np->user) : 0; // 1 queued, 2 offer
    char label[96];
    if (am_state == 1) {
        const int secs = np->automatch_wait_seconds ? np->automatch_wait_seconds(np->user) : 0;
        char raw[96];
        // A wait of 125 seconds is shown as 2:05.
        std::snprintf(raw, sizeof raw, "\xe2\x9a\xa1 %s %d:%02d", ui_tr("Queued"), secs / 60, secs % 60);
        display_safe_text(raw, label, 80);
    } else {
        char raw[96];
        std::snprintf(raw, sizeof raw, "\xe2\x9a\xa1 %s", ui_tr("Automatch"));
        display_safe_text(raw, label, 80);
    }
    const bool lan = m->netplay_mode == 1;
    // The checks run in order: game content first, then a player name, and just with both in place
    // does the host modal open. A missing name opens the name modal instead, and the player has to
    // press Host again.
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
            // The address list is refreshed before the modal is flagged open, so the modal starts
            // with current addresses.
            netplay_refresh_local_addresses(m);
            // A name already typed is kept. The default takes at most 80 bytes of the player name,
            // so the suffix has room behind it.
            if (!m->lobby_name[0])
                std::snprintf(m->lobby_name, sizeof m->lobby_name, "%.80s's Lobby", launcher_display_name(m));
            m->host_lobby_open = 1;
        }
    };
    // The edit buffer is loaded from the host when the modal opens, so text abandoned earlier does
    // not come back.
    auto network = [&] {
        const char *url = np->lobby_url ? np->lobby_url(np->user) : nullptr;
        std::snprintf(m->lobby_url_edit, sizeof m->lobby_url_edit, "%s", url ? url : "");
        m->network_settings_open = 1;
    };
    auto refresh = [&] { netplay_request_lobby_list(m); };
    // One button serves three cases: it leaves the queue while queued, opens the picker when there
    // is more than one queue, and otherwise joins directly.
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
    // While a match offer is pending the button is off, since the offer has to be answered first.
    const bool automatch_enabled = server_offers && am_state != 2;
    ImGui::SetCursorPos(ImVec2(left, row_y));
    // The three left buttons end at 500 and the right one is 190 wide, so at 708 a gap of 18
    // remains. Anything narrower gets a single button with a popup menu. Changing a button width
    // means changing this number too.
    if (width < 708.0f) {
        if (ImGui::Button("Actions##np_footer", ImVec2(160, 46)))
            ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            // ImGui wants EndChild whatever BeginChild returned, whereas EndPopup may be called
            // only after BeginPopup returned true.
            ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false);
            if (ImGui::Selectable(ui_tr("Host Lobby")))
                host();
            if (ImGui::Selectable(ui_tr("Network Settings")))
                network();
            if (ImGui::Selectable(ui_tr("Refresh")))
                refresh();
            // Direct join takes the place of automatch in LAN mode, in the menu as well as in the
            // wide row.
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
    // ImGui does not show the part after ## but includes it in the widget's ID.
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
    // The visible label holds at most 79 bytes, so the hidden ID suffix fits in the buffer and is
    // not cut off.
    std::snprintf(am_label, sizeof am_label, "%s##np_automatch", label);
    if (!automatch_enabled)
        ImGui::BeginDisabled();
    if (ImGui::Button(am_label, ImVec2(190, 46)) && automatch_enabled)
        automatch();
    if (!automatch_enabled)
        ImGui::EndDisabled();
    if (item_hovered_for_tooltip(true)) {
        const int waiting = np->automatch_waiting_count ? np->automatch_waiting_count(np->user) : 0;
        // The first three texts cover exactly the cases in which the button is disabled; the rest
        // describe what a click will do.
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
        // The button spans the last 190 units, so its middle is at width - 95, and half the text
        // width is taken off to centre the line. 48 puts it two units below the 46 high button.
        ImGui::SetCursorPos(ImVec2(left + width - 95 - ImGui::CalcTextSize(w).x / 2, row_y + 48));
        ImGui::TextUnformatted(w);
    }
}
