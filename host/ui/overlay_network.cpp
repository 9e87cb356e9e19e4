// The overlay's Network section: the link cable's state, the player's identity, LAN discovery and its
// peers, direct connect, and the rendezvous panel whose server calls report online play disabled. Every
// text that comes from outside (nicknames, addresses, server messages) is drawn as plain text, never as a
// format string or a widget id.
#include <imgui.h>

#include <cstdlib>
#include <cstring>

#include "lan_discovery.h"
#include "link_cable.h"
#include "overlay.h"
#include "overlay_model.h"
#include "prefs.h"
#include "ui_probe.h"

// Set once link_listen succeeds and cleared wherever this code calls link_close.
// overlay_network_tick relies on it: relay_hosting does not outlive it.
bool link_listening = false;
bool relay_hosting = false;
bool relay_joined = false;
// Outcome of the latest link step. link_state_lines shows it when the link is neither ready nor
// listening, so it can stay set behind a live link without being seen.
std::string link_status_text;
std::string relay_status_text;
// Kept apart from relay_status_text so that a failed list request and a failed hosting attempt can
// both stay on screen.
std::string room_list_status_text;
// Room for 32 bytes of text and the terminator; ImGui edits these arrays in place, which is why
// they are plain buffers and not strings.
char nickname_field[33] = {};
char direct_host_field[128] = {};
// The port stays text while it is typed and becomes a number in direct_connect_lines, when Join is
// pressed.
char direct_port_field[16] = "1989";
char relay_url_field[256] = {};
char room_name_field[33] = {};
std::vector<std::string> room_list;
// Index into room_list, with -1 for no choice. It has to be checked against the list's size before
// use, as rendezvous_panel does.
int room_selection = -1;

namespace {

constexpr size_t kPeerCopy = 16;
const ImVec4 kGreen(0.45f, 0.85f, 0.45f, 1.0f);

// Makes load_fields a one-time step. Loading on each frame would overwrite what the user is
// typing.
bool g_fields_loaded = false;
// A connect started here whose outcome is not known yet, and the line shown when it fails.
bool g_connect_pending = false;
// Stored when the attempt starts because overlay_network_tick, which finds out about the failure
// later, no longer knows the host or peer.
std::string g_connect_failure;

// Cuts the text to fit and ends it. A 40-byte nickname in the 33-byte field keeps its first 32
// bytes. The size must be at least 1, since size - 1 would wrap around at zero.
void copy_field(char *out, size_t size, const std::string &text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

void load_fields() {
    if (g_fields_loaded)
        return;
    copy_field(nickname_field, sizeof nickname_field, lan_nickname());
    copy_field(relay_url_field, sizeof relay_url_field, host_prefs.relay_url);
    copy_field(room_name_field, sizeof room_name_field, host_prefs.relay_code);
    g_fields_loaded = true;
}

void disabled_text(const std::string &text) {
    ImGui::TextDisabled("%s", text.c_str());
}

void wrapped_text(const std::string &text) {
    ImGui::TextWrapped("%s", text.c_str());
}

void green_text(const char *text) {
    ImGui::TextColored(kGreen, "%s", text);
}

// Starts a connection; the link cable connects in the background, so the result shows on a later frame.
void start_connect(const char *host, int port, const std::string &started, const std::string &failed) {
    // A true result means no more than that the attempt began. overlay_network_tick settles it
    // later: it drops the pending flag when the link is ready, or shows the failure text when the
    // link stops being active.
    if (link_connect(host, port)) {
        link_status_text = started;
        g_connect_pending = true;
        g_connect_failure = failed;
    } else {
        link_status_text = failed;
        g_connect_pending = false;
    }
}

void disconnect_link() {
    link_close();
    link_status_text.clear();
    link_listening = false;
    // Without this the next tick would see an inactive link with a connect still pending and
    // report a failure the user caused by disconnecting.
    g_connect_pending = false;
}

void link_state_lines() {
    // The order sets the priority: a ready link hides the listening line, and the listening line
    // hides the status text, so one state is shown at a time.
    if (link_is_ready()) {
        green_text("Link active (protocol v1.4)");
        if (overlay_button("Disconnect")) {
            // The relay flags are cleared here too, so the rendezvous panel drawn later in this
            // frame already shows the new state.
            disconnect_link();
            relay_hosting = false;
            relay_joined = false;
        }
    } else if (link_listening) {
        ImGui::TextDisabled("Listening on TCP :%d - waiting for peer", host_prefs.link_port);
    } else if (!link_status_text.empty()) {
        disabled_text(link_status_text);
    }
}

// The nickname is handed over on Enter or Apply and not on each keystroke, so a half-typed name
// does not reach the LAN code.
void identity_lines() {
    ImGui::TextDisabled("You");
    if (ImGui::InputText("Nickname", nickname_field, sizeof nickname_field,
                         ImGuiInputTextFlags_EnterReturnsTrue))
        lan_set_nickname(nickname_field);
    ImGui::SameLine();
    if (overlay_button("Apply"))
        lan_set_nickname(nickname_field);
    ImGui::TextDisabled("UUID: %s", lan_uuid());
}

void discovery_lines() {
    ImGui::TextDisabled("Local network");
    // The checkbox works on a copy because the request can fail. The preference takes the state
    // that lan_discovery_enabled reports, so after a failed start the box is unticked again on the
    // next frame.
    bool on = host_prefs.lan_enabled;
    if (ImGui::Checkbox("Auto-discover peers", &on)) {
        lan_set_discovery(on);
        host_prefs.lan_enabled = lan_discovery_enabled();
        if (on && !lan_discovery_enabled())
            link_status_text =
                "Couldn't open the LAN discovery socket. Are you online and is UDP :8766 free?";
        else
            link_status_text.clear();
        save_prefs();
    }
    ImGui::TextDisabled("Broadcasts your nickname on UDP :8766. Off by default.");
    int port = host_prefs.link_port;
    // The edit is made on a local copy that is reloaded from the preferences on each frame. A port
    // that port_value_valid refuses is therefore dropped, and the stored one comes back.
    if (ImGui::InputInt("My TCP port", &port, 1, 100, ImGuiInputTextFlags_EnterReturnsTrue) &&
        port_value_valid(port)) {
        host_prefs.link_port = port;
        lan_set_link_port(static_cast<uint16_t>(port));
        save_prefs();
    }
}

// One button with two faces, chosen by link_listening. The flag changes only after link_listen
// succeeds, so a failed start leaves the Host button in place for another try.
void hosting_lines() {
    if (!link_listening) {
        if (overlay_button("Host (start listening)")) {
            if (!link_listen(host_prefs.link_port)) {
                link_status_text = "Failed to start listener (port in use?)";
            } else {
                link_listening = true;
                link_status_text = "Listening, waiting for peer...";
            }
        }
    } else if (overlay_button("Stop hosting")) {
        link_close();
        link_status_text.clear();
        link_listening = false;
    }
}

void peer_table() {
    ImGui::TextDisabled("Discovered peers");
    if (!lan_discovery_enabled()) {
        ImGui::TextDisabled("(turn on auto-discover to see peers)");
        return;
    }
    // The table is drawn from a local copy of at most 16 peers; lan_copy_peers reports how many
    // entries were filled.
    lan_peer_t peers[kPeerCopy];
    const size_t count = lan_copy_peers(peers, kPeerCopy);
    if (count == 0) {
        ImGui::TextDisabled("(searching... peers appear within a few seconds)");
        return;
    }
    // A scale of zero or less falls back to 1, so the fixed column keeps a usable width. At a
    // scale of 1.5 the address column is 255 wide.
    const float s = ImGui::GetIO().FontGlobalScale > 0 ? ImGui::GetIO().FontGlobalScale : 1.0f;
    // ImGui wants EndTable only after a BeginTable that returned true, hence the early return
    // here.
    if (!ImGui::BeginTable("peers", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH))
        return;
    ImGui::TableSetupColumn("Nickname", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Address", ImGuiTableColumnFlags_WidthFixed, 170 * s);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableHeadersRow();
    // Read once before the loop so that the rows are judged against the same link state.
    const bool ready = link_is_ready();
    const char *connected_to = link_peer_name();
    for (size_t i = 0; i < count; ++i) {
        const lan_peer_t &peer = peers[i];
        const peer_row_t row = peer_row(peer, ready, connected_to);
        // Rows are told apart by their place in the table, never by the peer's own texts.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // The length is bounded by the array, because a nickname that fills it completely may have
        // no terminator.
        ImGui::TextUnformatted(peer.nickname, peer.nickname + strnlen(peer.nickname, sizeof peer.nickname));
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(row.address.c_str());
        ImGui::TableNextColumn();
        if (row.connected) {
            green_text("Connected");
            ImGui::TableNextColumn();
            if (overlay_button("Disconnect"))
                disconnect_link();
        } else {
            ImGui::TextDisabled("Not connected");
            ImGui::TableNextColumn();
            // A row that may not connect still shows its button, greyed out and not clickable.
            // BeginDisabled and EndDisabled must stay paired on each path through the row.
            ImGui::BeginDisabled(!row.connect_enabled);
            if (overlay_button("Connect")) {
                const std::string nickname(peer.nickname, strnlen(peer.nickname, sizeof peer.nickname));
                start_connect(peer.address, peer.port, "Connecting to " + nickname + "...",
                              std::string("Connect failed: ") + peer.address);
            }
            ImGui::EndDisabled();
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void direct_connect_lines() {
    ImGui::TextDisabled("Direct connect");
    const float s = ImGui::GetIO().FontGlobalScale > 0 ? ImGui::GetIO().FontGlobalScale : 1.0f;
    ImGui::PushItemWidth(180 * s);
    ImGui::InputText("Host", direct_host_field, sizeof direct_host_field);
    ImGui::SameLine();
    ImGui::InputText("Port", direct_port_field, sizeof direct_port_field);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    // ImGui hides what follows "##" but counts it in the widget's id, which keeps this button
    // distinct from the relay's Join button.
    if (overlay_button("Join##direct")) {
        int port = 0;
        // An empty host or a port that does not parse starts nothing and leaves the status text as
        // it was.
        if (direct_host_field[0] && parse_port_text(direct_port_field, &port)) {
            const std::string host = direct_host_field;
            start_connect(host.c_str(), port, "Connecting to " + host + "...", "Connect failed");
        }
    }
}

void rendezvous_panel() {
    ImGui::TextDisabled("Rendezvous server (internet play)");
    // Each edit goes straight into host_prefs, but save_prefs is not called here; hosting through
    // the relay calls it before it uses the URL.
    if (ImGui::InputText("Server URL", relay_url_field, sizeof relay_url_field))
        host_prefs.relay_url = relay_url_field;
    // Worked out after the URL field is drawn, so typing the first character enables the controls
    // below in the same frame.
    const bool have_server = relay_url_field[0] != '\0';
    const float s = ImGui::GetIO().FontGlobalScale > 0 ? ImGui::GetIO().FontGlobalScale : 1.0f;

    ImGui::TextDisabled("Host Server");
    ImGui::SameLine();
    if (relay_hosting)
        green_text("Hosting");
    else
        ImGui::TextDisabled("Not hosting");

    ImGui::BeginDisabled(!have_server);
    ImGui::SetNextItemWidth(220 * s);
    if (ImGui::InputText("Room name", room_name_field, sizeof room_name_field))
        host_prefs.relay_code = room_name_field;
    ImGui::SameLine();
    if (overlay_button("Random")) {
        copy_field(room_name_field, sizeof room_name_field, random_room_code(std::rand));
        // Taken from the field and not from the generated code, so the preference holds exactly
        // the text shown, even if it was cut to fit.
        host_prefs.relay_code = room_name_field;
    }
    ImGui::SameLine();
    if (overlay_button("Host via Relay")) {
        if (!room_name_field[0]) {
            relay_status_text = "Type a room name (or click Random) before hosting.";
        } else {
            save_prefs();
            // The old link has to go before a new listener opens. Its pending connect is dropped
            // with it, so the tick does not report a failure for a link that was closed on
            // purpose.
            link_close();
            g_connect_pending = false;
            relay_joined = false;
            if (!link_listen(host_prefs.link_port)) {
                relay_status_text = "Failed to open local listener; pick another port above.";
                relay_hosting = false;
            } else {
                // Must be true before relay_hosting is, since overlay_network_tick clears
                // relay_hosting whenever nothing is listening.
                link_listening = true;
                relay_result_t result{};
                // Registration comes after the listener is open, so a room is not announced for a
                // port that failed to open. If the server refuses, the listener is closed again
                // and both flags go back to false.
                relay_register(&result, relay_url_field, room_name_field, "host", host_prefs.link_port,
                               lan_nickname(), lan_uuid());
                if (result.ok) {
                    relay_hosting = true;
                } else {
                    relay_status_text =
                        std::string("Register failed: ") +
                        std::string(result.message, strnlen(result.message, sizeof result.message));
                    link_close();
                    link_listening = false;
                    relay_hosting = false;
                }
            }
        }
    }

    ImGui::TextDisabled("Join Server");
    ImGui::SameLine();
    if (relay_joined)
        green_text("Joined");
    else
        ImGui::TextDisabled("Not joined");
    if (overlay_button("Refresh list")) {
        relay_room_list_t result{};
        relay_list_rooms(&result, relay_url_field);
        if (!result.ok)
            room_list_status_text =
                std::string("List failed: ") +
                std::string(result.message, strnlen(result.message, sizeof result.message));
        room_list.clear();
        // The old index means nothing once the list is emptied, so the choice is reset with it.
        room_selection = -1;
    }
    ImGui::SameLine();
    // Checked before room_list is indexed for the preview. With no valid choice the preview is
    // blank, and an empty list shows its own text.
    const bool valid_selection = room_selection >= 0 && room_selection < static_cast<int>(room_list.size());
    const char *preview = room_list.empty() ? "(no open rooms)"
                          : valid_selection ? room_list[room_selection].c_str()
                                            : "";
    if (ImGui::BeginCombo("##relay_rooms", preview)) {
        for (size_t i = 0; i < room_list.size(); ++i) {
            // The index serves as the id, so two rooms with the same name remain separate choices.
            // The name is drawn beside an unlabelled Selectable and plays no part in its id.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable("##room", room_selection == static_cast<int>(i)))
                room_selection = static_cast<int>(i);
            ImGui::SameLine();
            ImGui::TextUnformatted(room_list[i].c_str());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (overlay_button("Join##relay") && !valid_selection)
        relay_status_text = "Pick a room from the dropdown first (or hit Refresh list).";
    ImGui::EndDisabled();

    // Drawn after EndDisabled so that the messages are not greyed out with the controls.
    if (!have_server) {
        if (!relay_status_text.empty())
            wrapped_text(relay_status_text);
        ImGui::TextDisabled("Fill in server URL to enable.");
    }
    if (!room_list_status_text.empty())
        disabled_text(room_list_status_text);
    if (have_server) {
        if (ImGui::SmallButton("Forget my room")) {
            // Both roles are removed because the room may have been registered under either.
            // Without a room name no call is made, but the local flags are still reset.
            if (room_name_field[0]) {
                relay_unregister(relay_url_field, room_name_field, "host");
                relay_unregister(relay_url_field, room_name_field, "join");
            }
            relay_hosting = false;
            relay_joined = false;
            relay_status_text = "Removed from rendezvous server.";
        }
        if (!relay_status_text.empty())
            wrapped_text(relay_status_text);
    }
}

} // namespace

// Brings the flags in line with the link's real state and draws nothing. A pending connect has
// three outcomes: ready ends it quietly, inactive ends it with the stored failure text, and active
// but not ready keeps it waiting.
void overlay_network_tick(void) {
    if (!link_listening)
        relay_hosting = false;
    if (!link_is_ready())
        relay_joined = false;
    if (g_connect_pending) {
        if (link_is_ready()) {
            g_connect_pending = false;
        } else if (!link_is_active()) {
            g_connect_pending = false;
            link_status_text = g_connect_failure;
        }
    }
}

// load_fields must come first, or the first frame would show empty fields in place of the stored
// values. The other calls follow the order on screen.
void overlay_network_section(void) {
    load_fields();
    link_state_lines();
    identity_lines();
    discovery_lines();
    hosting_lines();
    peer_table();
    direct_connect_lines();
    rendezvous_panel();
}
