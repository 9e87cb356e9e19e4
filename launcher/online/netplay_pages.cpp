// The netplay pages drawn with the user-interface library. Every text that comes from the host or from
// other players (lobby names, player names, chat, mod lists) is drawn as text, never as a format string
// or a widget id; ids are fixed texts or numbers.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_fonts.h"
#include "launcher_model.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "mod_widgets.h"
#include "moderation.h"
#include "netplay.h"
#include "online_services.h"
#include "page_services.h"
#include "zephra_launcher_mods.h"

// Draws the netplay screens of the launcher with immediate-mode ImGui: the mode choice, the lobby
// list with its players and chat panels, and the dialogs for hosting, naming, reporting and
// automatching. Everything is redrawn each frame from the LauncherModel, the NetplayState and a
// table of host callbacks, many of which are optional and tested before use. Control starts at the
// mode page, which sets netplay_mode (1 for LAN, 2 for online) and clears lobbies_requested; the
// list page then asks for lobbies and hands over to the room page once a room exists. Dialogs are
// opened by flags in the shared state, and since the open dialog is drawn from those flags,
// closing one means clearing its flag as well as the popup. Text from the table is terminated by
// hand and passed through the display filter before it is drawn.
bool netplay_take_first_settings_read(void);

// Outside text made drawable (emoji placeholders) and cut to the given size.
void netplay_safe_text(const float *c, const char *text, size_t size) {
    // The local buffer caps the text at 640 bytes whatever size the caller passes, so a larger
    // size has no further effect. A null text is drawn as an empty one.
    char buf[640];
    display_safe_text(text ? text : "", buf, std::min(size, sizeof buf));
    theme_text(c, buf);
}

namespace {

void centre_next_popup() {
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

double now_seconds() {
    return ImGui::GetTime();
}

} // namespace

// ---- Display size -----------------------------------------------------------------------------------------

void draw_netplay_view_combo(LauncherModel *m) {
    if (!m || m->netplay_view_count <= 1 || !m->netplay_view_names)
        return;
    int &view = m->settings.netplay_view;
    // A stored index can be outside the current list, for example 3 when only two views exist. It
    // is reset to 0 in the settings themselves before it is used to index the names.
    if (view < 0 || view >= m->netplay_view_count)
        view = 0;
    ImGui::SetNextItemWidth(200);
    const char *current = m->netplay_view_names[view] ? m->netplay_view_names[view] : "";
    if (ImGui::BeginCombo("Your display##netplay_view", current)) {
        for (int i = 0; i < m->netplay_view_count; ++i) {
            // The row number is the id, so two views with the same name, or with no name, remain
            // separate entries.
            ImGui::PushID(i);
            if (ImGui::Selectable(m->netplay_view_names[i] ? m->netplay_view_names[i] : "", i == view))
                view = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Refers to the combo box, because the last item is the combo again once its popup has ended.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Only changes your view. Other players can use a different size.");
    ImGui::Spacing();
}

// ---- Country flag -----------------------------------------------------------------------------------------

void draw_country_flag(const LauncherTheme &t, const char *code) {
    // The order of the tests matters: the second character is read only when the first is not the
    // terminator.
    if (!code || !code[0] || !code[1])
        return;
    // Folds ASCII letters to upper case by hand, so the result does not depend on the locale.
    // Subtracting 32 turns 'u' (117) into 'U' (85).
    const char a = static_cast<char>(code[0] >= 'a' && code[0] <= 'z' ? code[0] - 32 : code[0]);
    const char b = static_cast<char>(code[1] >= 'a' && code[1] <= 'z' ? code[1] - 32 : code[1]);
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z')
        return;
    // A backend named directwrite does not count as able to draw flags here; with it, a flag is
    // drawn only when the flag sheet has a cell for the pair. Otherwise the code is shown as
    // bracketed letters.
    const bool emoji = emoji_backend_active() && std::strcmp(emoji_backend_name(), "directwrite") != 0;
    if (emoji || flag_sheet_has_cell(a, b)) {
        // A flag emoji is a pair of regional indicator symbols, which run from 0x1F1E6 for A to Z
        // in alphabet order. For "US", U is 20 letters after A and gives 0x1F1FA, and S is 18
        // after and gives 0x1F1F8.
        const uint32_t r1 = 0x1F1E6u + static_cast<uint32_t>(a - 'A'),
                       r2 = 0x1F1E6u + static_cast<uint32_t>(b - 'A');
        char seq[9];
        // Writes one code point as four UTF-8 bytes, which is the right length only from 0x10000
        // upwards; regional indicators lie in that range. 0x1F1E6 becomes F0 9F 87 A6. No
        // terminator is written.
        auto put = [](char *o, uint32_t cp) {
            o[0] = static_cast<char>(0xF0 | (cp >> 18));
            o[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            o[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            o[3] = static_cast<char>(0x80 | (cp & 0x3F));
        };
        put(seq, r1);
        put(seq + 4, r2);
        // Two symbols of four bytes fill positions 0 to 7, so the terminator goes in the ninth
        // byte.
        seq[8] = '\0';
        char safe[32];
        // The raw sequence goes through the same conversion as other outside text, which turns
        // emoji into something the font can draw.
        display_safe_text(seq, safe, sizeof safe);
        ImGui::TextUnformatted(safe);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%c%c", a, b);
    } else {
        char text[8];
        std::snprintf(text, sizeof text, "[%c%c]", a, b);
        theme_text(t.text_muted, text);
    }
    ImGui::SameLine(0, 6);
}

// ---- Player menu and chat
// -----------------------------------------------------------------------------------

void draw_player_menu(LauncherModel *m, const LauncherTheme &t, const char *account_id, const char *name,
                      const char *message_id) {
    NetplayState &s = netplay_state(m);
    // The menu exists only in online mode. Once BeginPopupContextItem has returned true, each way
    // out of the function has to call EndPopup.
    if (m->netplay_mode != 2 || !ImGui::BeginPopupContextItem("##player_menu"))
        return;
    netplay_safe_text(t.text_muted, name && name[0] ? name : "Player");
    ImGui::Separator();
    // Moderation entries are stored by account id, so a guest has nothing to store under and gets
    // an explanation in place of the menu entries.
    if (!account_id || !account_id[0]) {
        theme_text(t.text_muted, "Signed-out players cannot be ignored:");
        theme_text(t.text_muted, "there is no account to remember.");
        ImGui::EndPopup();
        return;
    }
    // State 0 means neither, 1 ignored and 2 blocked. Blocking includes ignoring, so the ignore
    // entry is ticked for both 1 and 2 but can be clicked only for 0 and 1, where it switches
    // between the two.
    const int state = moderation_state(account_id);
    if (ImGui::MenuItem("Ignore Player", nullptr, state != 0, state != 2))
        moderation_set(account_id, name, state == 0 ? 1 : 0);
    // The entry is disabled while the player is blocked, and ImGui reports no hover for disabled
    // items unless asked to. The flag lets the reason be shown in that state.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", state == 2 ? "Already blocked, which includes this"
                                           : "Hide their chat. They can still be in your lobby.");
    // Choosing this for an ignored player moves the state from 1 to 2. Choosing it again goes to
    // 0, so the earlier ignore does not come back.
    if (ImGui::MenuItem("Block Player", nullptr, state == 2))
        moderation_set(account_id, name, state == 2 ? 0 : 2);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
    const ZephraLauncherCNetplay *np = netplay_table(m);
    if (np && message_id && message_id[0] && np->report_message) {
        ImGui::Separator();
        if (ImGui::MenuItem("Report Message...")) {
            // The id and name are copied into the shared state because the report dialog is drawn
            // on later frames, when this chat line may no longer be at hand. The note, error and
            // reason are reset so that nothing from an earlier report carries over.
            launcher_copy_text(s.report_message_id, sizeof s.report_message_id, message_id);
            launcher_copy_text(s.report_player, sizeof s.report_player, name && name[0] ? name : "Player");
            s.report_note[0] = '\0';
            s.report_error[0] = '\0';
            s.report_reason = 0;
            s.report_modal_open = 1;
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Send this line to the server's moderation queue. The server records what IT "
                              "relayed, not text from here.");
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Moderation list..."))
        m->moderation_open = 1;
    ImGui::EndPopup();
}

namespace {

// Lets one drawing routine serve both the server chat and the room chat. The callbacks are called
// without a null test, so whoever fills this in must have checked them. send returns 0 on success,
// and line returns 0 when the entry cannot be read.
struct ChatView {
    void *user;
    int (*send)(void *, const char *);
    int (*count)(void *);
    int (*line)(void *, int, ZephraLauncherCNetplayChatLine *);
};

// Runs after each edit of the chat field and replaces its content with the drawable form, so that
// the user sees what the font can show. It works on the whole buffer and then restores the cursor
// by converting the part before it.
int chat_input_callback(ImGuiInputTextCallbackData *data) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit)
        return 0;
    char expanded[1024], safe[1024];
    utf8_truncate(data->Buf, expanded);
    display_safe_text(expanded, safe, sizeof safe);
    const size_t len = std::strlen(safe);
    // Leaves the field alone when the conversion changed nothing, or when the result plus its
    // terminator would not fit. The length must stay below BufSize; with a buffer of 256, at most
    // 255 bytes are accepted.
    if (std::strcmp(safe, data->Buf) == 0 || len >= static_cast<size_t>(data->BufSize))
        return 0;
    char prefix[1024], prefix_exp[1024], prefix_safe[1024];
    // The cursor is a byte offset into the old text and is limited to the text length and to 1023,
    // which leaves room for the terminator in the 1024-byte prefix.
    const size_t cut = std::min<size_t>(
        {static_cast<size_t>(std::max(data->CursorPos, 0)), static_cast<size_t>(data->BufTextLen), 1023});
    std::memcpy(prefix, data->Buf, cut);
    prefix[cut] = '\0';
    utf8_truncate(prefix, prefix_exp);
    display_safe_text(prefix_exp, prefix_safe, sizeof prefix_safe);
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, safe);
    // Set after InsertChars, which moves the cursor itself. The length of the converted prefix is
    // the new offset: if the 5 bytes before the cursor become 7, the cursor goes to 7. Selection
    // start and end get the same value, so no selection is left over stale offsets.
    data->CursorPos = data->SelectionStart = data->SelectionEnd = static_cast<int>(std::strlen(prefix_safe));
    return 0;
}

// Draws a titled, scrolling log with an input row under it. The caller owns the input text, the
// last seen sequence and the refocus flag, since they must survive between frames. The input
// buffer must hold at least 256 bytes, the size given to the text field.
void draw_lobby_chat(LauncherModel *m, const LauncherTheme &t, const ChatView &v, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *failure_text,
                     char *input, int *last_sequence, uint8_t *refocus) {
    // The log and edit field use fixed ids, so this scope keeps those of one chat apart from those
    // of another.
    ImGui::PushID(id);
    theme_text(t.accent, title);
    ImGui::Spacing();
    const int count = v.count(v.user);
    // Reserves one input row plus 10 pixels and gives the rest to the log, but never less than 80.
    // With 200 pixels left and a 20-pixel frame the log gets 170; with 90 left it would get 60 and
    // is raised to 80.
    const float log_h = std::max(ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10), 80.0f);
    ImGui::BeginChild("##chat_log", ImVec2(0, log_h), true);
    ImGui::PushTextWrapPos(0.0f);
    int shown = 0;
    for (int i = 0; i < count; ++i) {
        ZephraLauncherCNetplayChatLine line;
        std::memset(&line, 0, sizeof line);
        if (!v.line(v.user, i, &line))
            continue;
        // The fixed arrays are filled by the host table, so the last byte of each is forced to
        // zero before the text is read as a string.
        line.sender[63] = line.message_id[39] = line.account_id[39] = line.text[255] = '\0';
        // Recorded before the moderation test, so it holds the sequence of the last readable line
        // even when that line is hidden. A hidden line therefore still counts as new for the
        // scrolling below.
        shown = line.sequence;
        char text[640];
        display_safe_text(line.text, text, sizeof text);
        // Notices have no sender, so they are drawn muted and skip both the moderation test and
        // the player menu.
        if (line.notice) {
            theme_text(t.text_muted, text);
            continue;
        }
        // Your own lines are shown whatever the moderation list says. Others are hidden here at
        // drawing time, so removing someone from the list brings back their lines that are still
        // in the log.
        if (!line.own && moderation_is_listed(line.account_id))
            continue;
        ImGui::PushID(i);
        char sender[128];
        display_safe_text(line.sender[0] ? line.sender : "?", sender, sizeof sender);
        theme_text(line.own ? t.good : t.heading, sender);
        // Has to come directly after the sender's name, because the menu attaches to the last item
        // drawn. The id pushed for this line keeps its popup separate from those of the other
        // lines.
        if (!line.own)
            draw_player_menu(m, t, line.account_id, line.sender, line.message_id);
        ImGui::SameLine(0, 6);
        ImGui::TextUnformatted(text);
        ImGui::PopID();
    }
    if (count <= 0) {
        theme_text(t.text_muted, empty_text);
        shown = 0;
    }
    // Scrolls to the end only when the last sequence differs from the one remembered, so a user
    // who has scrolled up to read is not pulled down each frame. An empty log counts as 0. The
    // call must be made inside the child window to move the log.
    if (shown != *last_sequence) {
        ImGui::SetScrollHereY(1.0f);
        *last_sequence = shown;
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    // Gives the focus to the item that follows, so it has to stand right before the edit field.
    // Pressing Enter sets the flag, and the focus returns one frame later, allowing several
    // messages to be typed in a row.
    if (*refocus) {
        ImGui::SetKeyboardFocusHere();
        *refocus = 0;
    }
    // Leaves room for the Send button of 72 pixels and the 8-pixel gap before it.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72 - 8);
    const bool enter = ImGui::InputTextWithHint(
        "##chat_edit", hint, input, 256,
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit, chat_input_callback);
    if (enter)
        *refocus = 1;
    ImGui::SameLine(0, 8);
    const bool send = ImGui::Button(ui_tr("Send"), ImVec2(72, 0));
    if (enter || send) {
        const char *start = nullptr;
        // chat_prepare decides whether there is anything to send and where the text starts. When
        // it returns false nothing is sent and the field is left as it is.
        if (chat_prepare(input, &start)) {
            char out[1024];
            utf8_truncate(start, out);
            // The field is emptied only after a successful send. On failure the text stays for
            // another try, and the reason goes to the page's message line.
            if (v.send(v.user, out) == 0)
                input[0] = '\0';
            else
                launcher_copy_text(m->netplay_message, sizeof m->netplay_message, failure_text);
        }
    }
    ImGui::PopID();
}

} // namespace

// ---- Mode page
// ------------------------------------------------------------------------------------------------

namespace {

// Time at which the wait for a saved sign-in was first seen, in ImGui seconds; 0 means no wait is
// running. It lives outside the page function because the wait spans many frames.
double g_signin_check_started = 0;

// Draws a large clickable card and returns true on the frame it is activated. An invisible button
// supplies input and focus, while the visible parts are painted through the draw list. Title and
// body are therefore only pictures and play no part in the widget id.
bool draw_netplay_mode_card(const LauncherTheme &t, const char *id, const char *title, const char *body,
                            bool primary, float w) {
    ImGui::PushID(id);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(w, 150));
    // Focus counts like hovering, so keyboard or gamepad users also see which card is selected.
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + w, p.y + 150);
    dl->AddRectFilled(p, q, theme_colour(hot ? t.surface_3 : t.surface_2), 10.0f);
    dl->AddRect(p, q, theme_colour(hot ? (primary ? t.heading : t.info) : t.surface_5), 10.0f, 0,
                hot ? 2.0f : 1.0f);
    ImFont *font = ImGui::GetFont();
    dl->AddText(font, ImGui::GetFontSize() * 1.5f, ImVec2(p.x + 20, p.y + 18),
                theme_colour(primary ? t.accent : t.text), title);
    // The wrap width is the card width less 48: the text starts 20 pixels in, which leaves 28 on
    // the right.
    dl->AddText(font, ImGui::GetFontSize(), ImVec2(p.x + 20, p.y + 50), theme_colour(t.text_muted), body,
                nullptr, w - 48);
    // Puts the cursor 14 pixels below the 150-pixel card. The empty Dummy registers an item there,
    // so that ImGui counts the moved position in the window's content size.
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 164));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
    return clicked;
}

// Moves to online mode and clears lobbies_requested, which makes the list page ask for lobbies on
// its next frame. The message has to begin with "Connecting", because that page recognises the
// text by this prefix and clears or replaces it once the outcome is known.
void go_lobby_list_online(LauncherModel *m, NetplayState &) {
    m->lobbies_requested = 0;
    m->netplay_mode = 2;
    launcher_copy_text(m->netplay_message, sizeof m->netplay_message,
                       "Connecting to lobby server\xE2\x80\xA6");
    launcher_set_page(m, kPageNetplay);
}

} // namespace

// Offers LAN and online play as two cards side by side. The LAN card works at once, while the
// online card depends on the sign-in state: it may lead to the lobby list, lead to the sign-in
// page, or be briefly disabled while a saved sign-in is checked.
void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme &t) {
    const ZephraLauncherCNetplay *np = netplay_table(m);
    if (!np)
        return;
    NetplayState &s = netplay_state(m);
    draw_netplay_view_combo(m);
    // Polled before the sign-in callbacks below are read, so that the frame draws from freshly
    // polled state.
    if (np->poll)
        np->poll(np->user);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Above 900 pixels the cards have a fixed width of 420. Otherwise they share the space: 630
    // gives (630 - 30) / 2 = 300 each, and with the 24-pixel gap the second card ends at 624.
    const float w = avail > 900 ? 420.0f : (avail - 30) * 0.5f;
    theme_text(t.accent, "NETPLAY");
    ImGui::Spacing();
    theme_text_wrapped(t.text_muted,
                       "How do you want to play? You can change this any time by coming back here.",
                       std::min(avail, 760.0f));
    ImGui::Dummy(ImVec2(0, 18));
    const ImVec2 origin = ImGui::GetCursorPos();
    if (draw_netplay_mode_card(
            t, "lan", "LAN / Direct IP",
            "Play with someone on your network, or connect straight to an address they give "
            "you. No account, no lobby server.",
            false, w)) {
        // Clearing the flag makes the list page run a fresh LAN request. Without it, the page
        // would take an earlier online request as still valid.
        m->lobbies_requested = 0;
        m->netplay_mode = 1;
        m->netplay_message[0] = '\0';
        launcher_set_page(m, kPageNetplay);
        return;
    }
    // The first card left the cursor below itself, so the position is set back to the same top
    // edge to place the second one beside it.
    ImGui::SetCursorPos(ImVec2(origin.x + w + 24, origin.y));
    const char *signin_body = "Find players on the lobby server. Sign in with Discord so your name is yours "
                              "across sessions.";
    // Sign-in counts as available only when these three callbacks all exist. Later code calls the
    // first and third without testing them again, relying on this flag.
    const bool capable = np->sign_in_offered && np->start_sign_in && np->sign_in_state;
    bool offered = false, checking = false, enabled = true;
    int state = 0;
    double elapsed = 0;
    const char *body =
        "Find players on the lobby server. This server does not offer sign-in, so you will play "
        "as a guest.";
    if (capable) {
        offered = np->sign_in_offered(np->user) != 0;
        state = np->sign_in_state(np->user);
        checking = state == 1 && offered;
        if (checking) {
            // The clock starts on the first frame of the check and keeps its value on the
            // following ones. Each path that is not checking sets it back to 0, so a later check
            // gets its full waiting time.
            if (g_signin_check_started == 0)
                g_signin_check_started = now_seconds();
            elapsed = now_seconds() - g_signin_check_started;
            // The card is held disabled for the first five seconds of a check, so a click does not
            // lead to the sign-in page while a saved sign-in may still be accepted. After that it
            // opens even if no answer has come: at 4.9 seconds it is disabled, at 5.1 it works.
            enabled = elapsed > 5.0;
            body = enabled ? signin_body : "Checking your saved sign-in\xE2\x80\xA6";
        } else {
            g_signin_check_started = 0;
            if (offered)
                body = signin_body;
        }
    } else {
        g_signin_check_started = 0;
    }
    const bool signin_card = capable && (offered || checking);
    if (!enabled)
        ImGui::BeginDisabled();
    const bool clicked = draw_netplay_mode_card(t, "online", "Online Netplay", body, true, w);
    if (!enabled)
        ImGui::EndDisabled();
    // State 2 means signed in, and such a player goes directly to the lobbies, as does anyone on a
    // server without sign-in. In any other state the sign-in page comes first.
    if (clicked && enabled) {
        if (signin_card && state != 2)
            launcher_set_page(m, kPageSignIn);
        else
            go_lobby_list_online(m, s);
        return;
    }
    // Both cards moved the cursor, so the status line is placed from the saved origin, 40 pixels
    // below the cards' lower edge.
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + 190));
    if (capable && state == 2 && offered && !checking) {
        theme_text(t.text_muted, "Signed in as");
        ImGui::SameLine(0, 6);
        netplay_safe_text(t.good, np->signed_in_name ? np->signed_in_name(np->user) : "");
    } else if (checking) {
        theme_text(t.text_muted, elapsed > 5.0
                                     ? "Still checking your saved sign-in \xE2\x80\x94 you can continue "
                                       "as a guest."
                                     : "Checking your saved sign-in\xE2\x80\xA6");
    } else if (signin_card && state == 3) {
        const char *why = np->sign_in_error ? np->sign_in_error(np->user) : nullptr;
        char line[512];
        // The reason is passed as an argument and the dash is added only when there is one, so an
        // empty reason gives just "Not signed in".
        std::snprintf(line, sizeof line, "Not signed in%s%s", why && why[0] ? " \xE2\x80\x94 " : "",
                      why && why[0] ? why : "");
        theme_text_wrapped(t.warning, line, 760);
    }
}

// ---- Lobby list
// --------------------------------------------------------------------------------------------

// Asks for the lobby list afresh: on the local network the listing is switched on and the lobbies are
// asked for at once; online, signing in asks for them. No lobby stays selected.
void netplay_request_lobby_list(LauncherModel *m) {
    const ZephraLauncherCNetplay *np = m->netplay;
    if (m->netplay_mode == 1) {
        if (np && np->set_listing_mode)
            np->set_listing_mode(np->user, 1);
        if (np && np->request_lobbies)
            np->request_lobbies(np->user);
        // Marks the request as made, because the list page calls this function whenever the flag
        // is 0 and would otherwise ask again each frame.
        m->lobbies_requested = 1;
        m->netplay_message[0] = '\0';
    } else {
        launcher_netplay_go_online(m);
    }
    // The selection is a row number in the old list, and the same number may mean another lobby in
    // the new one.
    m->selected_lobby = -1;
}

// Draws the lobby table, and online also the player panel and server chat, after bringing the
// connection state up to date. The steps before the layout run in order: settings are loaded, a
// name is asked for, lobbies are requested, the table is polled, and only then are room and
// connection state read.
void draw_lobby_list_page(LauncherModel *m, const LauncherTheme &t) {
    const ZephraLauncherCNetplay *np = netplay_table(m);
    if (!np)
        return;
    NetplayState &s = netplay_state(m);
    draw_netplay_view_combo(m);
    if (netplay_take_first_settings_read()) {
        // Noted before the settings are read, since reading may fill in the URL. The URL is handed
        // to the table only when it was empty before and came from the settings.
        const bool had_url = m->lobby_url[0] != '\0';
        read_network_settings(m, "");
        if (m->lobby_url[0] && !had_url && np->set_lobby_url)
            np->set_lobby_url(np->user, m->lobby_url);
        if (np->settings_loaded)
            np->settings_loaded(np->user, 1);
        if (np->start_listing)
            np->start_listing(np->user, 1);
        netplay_refresh_local_addresses(m);
    }
    // Opens the name dialog once for a player without a name. The shown flag stops it from
    // reopening each frame; cancelling while still nameless clears the flag, so the question
    // returns on the next visit.
    if (!launcher_display_name(m)[0] && !m->player_name_open && !s.name_modal_shown) {
        s.name_modal_shown = 1;
        m->name_edit[0] = '\0';
        s.name_error[0] = '\0';
        m->player_name_open = 1;
    }
    if (!m->lobbies_requested)
        netplay_request_lobby_list(m);
    if (np->poll)
        np->poll(np->user);
    netplay_status_message(m, np);
    if (np->match_starting && np->match_starting(np->user))
        check_netplay_launch(m);
    // The room page takes over as soon as the table reports a room.
    if (np->in_lobby ? np->in_lobby(np->user) != 0 : m->lan_lobby != 0) {
        m->match_settings_synced = 0;
        launcher_set_page(m, kPageLobby);
    }
    const bool connected = np->is_connected && np->is_connected(np->user);
    // Settles the "Connecting" message by its first ten characters. Once connected it is cleared;
    // if a request was made and no attempt is pending, it becomes a failure text. Other messages
    // do not match the prefix and stay.
    if (connected) {
        if (std::strncmp(m->netplay_message, "Connecting", 10) == 0)
            m->netplay_message[0] = '\0';
    } else if ((!np->connect_pending || !np->connect_pending(np->user)) && m->lobbies_requested &&
               std::strncmp(m->netplay_message, "Connecting", 10) == 0) {
        launcher_copy_text(m->netplay_message, sizeof m->netplay_message, "Could not reach lobby server.");
    }

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float spacing_y = ImGui::GetStyle().ItemSpacing.y;
    // At least twice the item spacing, so the filler placed between list and chat (gap minus two
    // spacings) can never be negative.
    const float gap = std::max(10.0f, 2 * spacing_y);
    const bool online = m->netplay_mode == 2;
    // The panel needs both player callbacks and 880 pixels. At exactly that width the lobby table
    // keeps 880 - 300 - 20 = 560.
    const bool players_panel = online && np->online_player_count && np->get_online_player && avail.x >= 880;
    // These checks are what allow the ChatView below to be filled without further tests, as the
    // chat routine calls all three callbacks directly.
    const bool chat =
        online && np->server_chat_send && np->server_chat_count && np->server_chat_line && connected;
    const float lobby_w = players_panel ? avail.x - 300 - 20 : avail.x;
    // With chat and enough height, the list gives up 230 pixels for the chat, the gap and 2 spare.
    // At a height of 600 and a gap of 10 it gets 358. At 430 or less the list takes the full
    // height and the chat follows beneath it.
    const float lobby_h = chat && avail.y > 430 ? avail.y - 230 - gap - 2 : (chat ? avail.y : avail.y);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("netplay_lobbies", ImVec2(lobby_w, lobby_h), false);
    theme_text(t.accent, "LOBBIES");
    if (m->netplay_message[0])
        theme_text_wrapped(t.warning, m->netplay_message);
    ImGui::Spacing();
    netplay_send_blocked_list(m);
    if (np->set_listing_mode)
        np->set_listing_mode(np->user, online ? 2 : 1);
    const int count = np->lobby_count ? np->lobby_count(np->user) : 0;
    const bool can_join = netplay_available(m) != 0;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    if (ImGui::BeginTable("netplay_lobby_table", 5,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                              ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        for (int i = 0; i < count && np->get_lobby; ++i) {
            ZephraLauncherCNetplayLobby lobby{};
            if (!np->get_lobby(np->user, i, &lobby))
                continue;
            // Forces an end on the texts that are read below, since the table fills fixed-size
            // arrays.
            lobby.name[159] = lobby.country[3] = lobby.id[39] = '\0';
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 32);
            ImGui::TableNextColumn();
            // The row's top is taken before anything is drawn in it. The cells compute their
            // heights from this value, because the cursor moves with each item.
            const float top = ImGui::GetCursorScreenPos().y;
            // Centres one text line in the 32-pixel row: a 16-pixel line starts 8 pixels down.
            const float text_y = top + (32 - ImGui::GetTextLineHeight()) / 2;
            auto centre = [&] { ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, text_y)); };
            // One selectable covers the whole row, and its overlap flag lets the Join button on
            // top still receive clicks. Its label is a fixed id, so the lobby's name cannot affect
            // it; the pushed row number tells the rows apart.
            if (ImGui::Selectable("##lobby_row", m->selected_lobby == i,
                                  ImGuiSelectableFlags_SpanAllColumns |
                                      ImGuiSelectableFlags_AllowDoubleClick |
                                      ImGuiSelectableFlags_AllowItemOverlap,
                                  ImVec2(0, 32))) {
                m->selected_lobby = i;
                m->netplay_message[0] = '\0';
                // The selectable reports both presses of a double click. The first selects the row
                // and the second joins, by which time selected_lobby is already set for the join
                // call.
                if (ImGui::IsMouseDoubleClicked(0))
                    netplay_join_selected_lobby(m);
            }
            ImGui::SameLine(0, 0);
            centre();
            draw_country_flag(t, lobby.country);
            const char *tag = lobby.kind == 1 ? (lobby.locked ? "  [VED-Urez] [locked]" : "  [VED-Urez]")
                              : lobby.locked  ? "  [locked]"
                                              : "";
            char name[96];
            std::snprintf(name, sizeof name, "%s%s", lobby.name[0] ? lobby.name : "Unnamed lobby", tag);
            netplay_safe_text(t.text, name, sizeof name);
            ImGui::TableNextColumn();
            centre();
            char cell[32];
            std::snprintf(cell, sizeof cell, "%d/%d", lobby.players, lobby.max_players);
            ImGui::TextUnformatted(cell);
            ImGui::TableNextColumn();
            centre();
            // Both the permission and a capacity above zero are needed. A lobby that allows
            // spectators but has no places for them shows "No".
            if (lobby.spectators_allowed && lobby.spectator_capacity > 0) {
                std::snprintf(cell, sizeof cell, "%d/%d", lobby.spectator_count, lobby.spectator_capacity);
                ImGui::TextUnformatted(cell);
            } else {
                theme_text(t.text_muted, "No");
            }
            ImGui::TableNextColumn();
            centre();
            // A negative latency means it is unknown and is drawn as a dash. Estimated values get
            // a tilde and a muted colour, so 45 reads "~45 ms" when estimated and "45 ms" when
            // measured.
            if (lobby.latency_ms < 0) {
                theme_text(t.text_muted, "\xE2\x80\x94");
            } else {
                std::snprintf(cell, sizeof cell, lobby.latency_estimated ? "~%d ms" : "%d ms",
                              lobby.latency_ms);
                theme_text(lobby.latency_estimated ? t.text_muted : t.text, cell);
            }
            ImGui::TableNextColumn();
            const float cell_x = ImGui::GetCursorScreenPos().x, cell_w = ImGui::GetContentRegionAvail().x;
            // Centres the 64 by 24 button in its cell: (80 - 64) / 2 gives 8 pixels at the side
            // when the cell is 80 wide, and (32 - 24) / 2 gives 4 at the top. A narrower cell
            // gives an offset of 0, not a negative one.
            ImGui::SetCursorScreenPos(ImVec2(cell_x + std::max(0.0f, (cell_w - 64) / 2), top + 4));
            // Adjusts the vertical padding so the label fits the 24-pixel height; a 16-pixel font
            // gets 4 above and below. The style is popped after the button, outside both disabled
            // branches.
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                                ImVec2(ImGui::GetStyle().FramePadding.x, (24 - ImGui::GetFontSize()) / 2));
            if (!can_join)
                ImGui::BeginDisabled();
            if (ImGui::Button("Join", ImVec2(64, 24)) && can_join) {
                // The join call works on the selected row, so the selection is set first.
                m->selected_lobby = i;
                m->netplay_message[0] = '\0';
                netplay_join_selected_lobby(m);
            }
            if (!can_join)
                ImGui::EndDisabled();
            ImGui::PopStyleVar();
            ImGui::PopID();
        }
        if (count <= 0) {
            ImGui::TableNextRow(0, 32);
            ImGui::TableNextColumn();
            theme_text(t.text_muted, "No lobbies yet - host one.");
            // Steps through the remaining four of the five columns, so that the "no lobbies" row
            // is complete.
            for (int c = 0; c < 4; ++c)
                ImGui::TableNextColumn();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
    if (players_panel) {
        ImGui::SameLine(0, 20);
        ImGui::BeginChild("netplay_online", ImVec2(300, lobby_h), false);
        // This total is taken as the table gives it, before blocked players are left out of the
        // rows, so it can be higher than the number of names listed.
        const int n = np->online_player_count(np->user);
        theme_text(t.accent, "PLAYERS ONLINE");
        ImGui::SameLine();
        char total[16];
        std::snprintf(total, sizeof total, "%d", n);
        theme_text(t.text_muted, total);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Players on the lobby server for this game.");
        ImGui::Spacing();
        if (n <= 0) {
            theme_text(t.text_muted, "Nobody else is online for this game.");
        } else {
            ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
            if (ImGui::BeginTable("netplay_online_table", 2,
                                  ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
                ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
                ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
                for (int i = 0; i < n; ++i) {
                    ZephraLauncherCNetplayPlayer p{};
                    if (!np->get_online_player(np->user, i, &p))
                        continue;
                    p.name[63] = p.account_id[39] = p.country[3] = p.lobby_name[63] = '\0';
                    // Only blocked players disappear from this panel. Ignored ones stay and are
                    // marked further down, as ignoring affects chat alone. Your own entry is never
                    // hidden.
                    if (!p.self && moderation_is_blocked(p.account_id))
                        continue;
                    ImGui::PushID(i);
                    ImGui::TableNextRow(0, 26);
                    ImGui::TableNextColumn();
                    draw_country_flag(t, p.country);
                    netplay_safe_text(p.self ? t.accent : t.text, p.name[0] ? p.name : "Player", 96);
                    if (p.self) {
                        ImGui::SameLine(0, 4);
                        theme_text(t.text_muted, "(you)");
                    } else {
                        // Follows the name directly so the menu attaches to it. The null message
                        // id leaves out the report entry, since there is no chat line to report.
                        draw_player_menu(m, t, p.account_id, p.name, nullptr);
                        if (moderation_state(p.account_id) == 1) {
                            ImGui::SameLine(0, 4);
                            theme_text(t.text_muted, "(ignored)");
                        }
                    }
                    ImGui::TableNextColumn();
                    if (!p.in_lobby)
                        theme_text(t.text_muted, "Browsing");
                    else if (p.hosting)
                        theme_text(t.good, "Hosting");
                    else
                        theme_text(t.text, "In lobby");
                    // Tests the hover of whichever status word was just drawn, so the lobby name
                    // appears as a tooltip on it. The name goes through "%s", because a tooltip
                    // takes a format string.
                    if (p.lobby_name[0] && ImGui::IsItemHovered()) {
                        char where[128];
                        display_safe_text(p.lobby_name, where, sizeof where);
                        ImGui::SetTooltip("%s", where);
                    }
                    ImGui::PopID();
                }
                ImGui::EndTable();
            }
            ImGui::PopStyleVar();
        }
        ImGui::EndChild();
    }
    if (chat) {
        // The item spacing before and after this filler adds up with it to the gap: with a spacing
        // of 4 and a gap of 10 the filler is 2, and 4 + 2 + 4 = 10.
        if (avail.y > 430)
            ImGui::Dummy(ImVec2(0, gap - 2 * spacing_y));
        ImGui::BeginChild("netplay_server_chat", ImVec2(lobby_w, 230), false);
        const ChatView v{np->user, np->server_chat_send, np->server_chat_count, np->server_chat_line};
        draw_lobby_chat(
            m, t, v, "server_chat", "SERVER CHAT",
            "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while "
            "you are here.",
            "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
            s.server_chat_input, &s.server_chat_sequence, &s.server_chat_refocus);
        ImGui::EndChild();
    }
    ImGui::PopStyleColor();
}

// ---- Host Lobby dialog
// -------------------------------------------------------------------------------------

namespace {

// Last failure to create a lobby. It is kept between frames so the text stays visible, and is
// cleared on success, on Cancel and whenever the dialog is not showing.
char g_host_error[160];

} // namespace

// Collects the room's name, size, address and password, then checks the port and asks the table to
// create the lobby. host_lan decides between a LAN room and an online one, and with it the player
// limit, the port handling and whether spectators are offered.
void draw_host_lobby_modal(LauncherModel *m, const LauncherTheme &t) {
    const ZephraLauncherCNetplay *np = netplay_table(m);
    NetplayState &s = netplay_state(m);
    if (!np)
        return;
    const char *id = "Host Lobby";
    // The flag is the request and the popup is its display. While the flag is set, a closed popup
    // is opened again on the next frame, so each closing path below also clears the flag.
    if (m->host_lobby_open && !ImGui::IsPopupOpen(id)) {
        centre_next_popup();
        ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
        ImGui::OpenPopup(id);
    }
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        g_host_error[0] = '\0';
        return;
    }
    theme_text(t.text_muted, "Lobby name");
    ImGui::SetNextItemWidth(430);
    // The name error is shown only on frames without an edit, and the first change to the text
    // removes it.
    if (ImGui::InputText("##host_lobby_name", m->lobby_name, sizeof m->lobby_name))
        s.lobby_name_error[0] = '\0';
    else if (s.lobby_name_error[0])
        theme_text_wrapped(t.warning, s.lobby_name_error, 430);
    ImGui::Spacing();
    const int bound = std::min(launcher_lobby_max_players(m, s.host_lan), 8);
    bool count_disabled = false;
    const char *note1 = nullptr;
    char note2[64] = {}, note3[64] = {};
    // When the table supports lobby types, the type fixes the player count (4 for type 1,
    // otherwise 2) and the count box below is only shown, not editable.
    if (np->lobby_types_supported && np->lobby_types_supported(np->user)) {
        int type = np->lobby_type ? np->lobby_type(np->user) : 0;
        const char *kinds[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                "VED-Urez \xE2\x80\x94 2 consoles, 4 players"};
        theme_text(t.text_muted, "Lobby Type");
        ImGui::SetNextItemWidth(220);
        if (ImGui::BeginCombo("##host_lobby_kind", kinds[type == 1 ? 1 : 0])) {
            for (int k = 0; k < 2; ++k)
                if (ImGui::Selectable(kinds[k], type == k) && np->set_lobby_type)
                    np->set_lobby_type(np->user, k);
            ImGui::EndCombo();
        }
        // Read again because the combo above may just have changed it; the count and the notes
        // then match the new type on the same frame.
        type = np->lobby_type ? np->lobby_type(np->user) : 0;
        if (type == 1) {
            ImGui::SameLine();
            theme_text(t.text_muted, "P1/P2 on console A, P3/P4 on console B");
        }
        s.host_max_players = type == 1 ? 4 : 2;
        count_disabled = true;
        note1 = type == 1 ? "(set by lobby type)" : "(one console seats 2)";
    } else {
        const int online = launcher_lobby_max_players(m, 0);
        // Below 3 the only possible count is 2, so there is nothing to choose.
        if (bound < 3) {
            count_disabled = true;
            note1 = "(this game is 2-player)";
        }
        // Explains a LAN limit that is lower than the online one. With 2 on LAN and 4 online, the
        // notes read "(LAN / Direct IP rooms are 2-player)" and "Host online for up to 4
        // players.", replacing the general 2-player note.
        if (s.host_lan && bound < online) {
            note1 = nullptr;
            std::snprintf(note2, sizeof note2, "(LAN / Direct IP rooms are %d-player)", bound);
            std::snprintf(note3, sizeof note3, "Host online for up to %d players.", online);
        }
    }
    // The stored count is first brought into 2 to 8 and then cut to the game's limit: a stored 6
    // with a limit of 4 becomes 4. It is written back, so a count kept from another mode cannot
    // exceed the present limit.
    const int value =
        std::min(launcher_lobby_max_players(m, s.host_lan), std::clamp(s.host_max_players, 2, 8));
    s.host_max_players = value;
    theme_text(t.text_muted, "Max Players");
    if (count_disabled)
        ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(140);
    char preview[8];
    std::snprintf(preview, sizeof preview, "%d", value);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int j = 2; j <= bound; ++j) {
            char item[8];
            std::snprintf(item, sizeof item, "%d", j);
            if (ImGui::Selectable(item, j == value)) {
                s.host_max_players = j;
                if (np->set_max_players) {
                    // The answer also reports whether rollback applies to this count: 0 turns it
                    // off, a positive value turns it on, and a negative one leaves the current
                    // setting as it was.
                    const int answer = np->set_max_players(np->user, j);
                    if (answer >= 0)
                        m->rollback = answer != 0;
                }
            }
        }
        ImGui::EndCombo();
    }
    if (count_disabled)
        ImGui::EndDisabled();
    if (note1) {
        ImGui::SameLine();
        theme_text(t.text_muted, note1);
    }
    if (note2[0]) {
        ImGui::SameLine();
        theme_text(t.text_muted, note2);
        theme_text(t.text_muted, note3);
    }
    if (!s.host_lan && np->spectators_allowed && np->set_spectators_allowed) {
        ImGui::Spacing();
        bool on = np->spectators_allowed(np->user) != 0;
        if (ImGui::Checkbox("Allow Spectators", &on))
            np->set_spectators_allowed(np->user, on ? 1 : 0);
        ImGui::SameLine();
        theme_text(t.text_muted, "up to 4, on top of the players");
    }
    ImGui::Spacing();
    if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
        ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        theme_text(t.text_muted, "Advertised IP Address");
        ImGui::TableNextColumn();
        theme_text(t.text_muted, "Port");
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        // With fewer than two known addresses there is nothing to pick, so the address is shown as
        // read-only text. Otherwise a list is offered.
        if (s.local_address_count < 2) {
            ImGui::InputText("##host_ip", m->local_ip_text, sizeof m->local_ip_text,
                             ImGuiInputTextFlags_ReadOnly);
        } else {
            // Finds the entry that matches the address in use. When none matches, the index stays
            // 0 and the list shows its first entry.
            int current = 0;
            for (int i = 0; i < s.local_address_count; ++i)
                if (std::strcmp(s.local_addresses[i].address, m->local_ip_text) == 0) {
                    current = i;
                    break;
                }
            // Builds "label (address)" for labelled entries and the bare address for the others.
            // The closed box and the open list share it, so they show the same text.
            auto item_text = [&](int i, char *out, size_t size) {
                const ZephraLauncherCNetplayAddress &a = s.local_addresses[i];
                if (a.label[0])
                    std::snprintf(out, size, "%s (%s)", a.label, a.address);
                else
                    std::snprintf(out, size, "%s", a.address);
            };
            char shown[160];
            item_text(current, shown, sizeof shown);
            if (ImGui::BeginCombo("##host_ip", shown)) {
                for (int i = 0; i < s.local_address_count; ++i) {
                    char item[160];
                    item_text(i, item, sizeof item);
                    ImGui::PushID(i);
                    if (ImGui::Selectable(item, i == current)) {
                        launcher_copy_text(m->local_ip_text, sizeof m->local_ip_text,
                                           s.local_addresses[i].address);
                        // The pick is also remembered as the preferred address and saved at once,
                        // not only when a lobby is created.
                        launcher_copy_text(s.preferred_ip, sizeof s.preferred_ip,
                                           s.local_addresses[i].address);
                        write_network_settings(m);
                    }
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        }
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        ImGui::InputText("##host_port", m->port_text, sizeof m->port_text, ImGuiInputTextFlags_CharsDecimal);
        // Saves once when the field is left after a change, and not on each keystroke, so
        // half-typed ports are not written out.
        if (ImGui::IsItemDeactivatedAfterEdit())
            write_network_settings(m);
        ImGui::EndTable();
    }
    ImGui::Spacing();
    theme_text(t.text_muted, "Password (optional)");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", s.host_password, sizeof s.host_password,
                     ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    if (ImGui::Button(ui_tr("Cancel"), ImVec2(120, 0))) {
        m->host_lobby_open = 0;
        g_host_error[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool available = netplay_available(m) != 0;
    // Besides a valid port, a real address is needed. "Unavailable" and "Detecting..." are status
    // texts that can stand in the address field, so they are ruled out by comparison.
    const bool can_create = netplay_port_text_valid(m->port_text) && m->local_ip_text[0] &&
                            std::strcmp(m->local_ip_text, "Unavailable") != 0 &&
                            std::strcmp(m->local_ip_text, "Detecting...") != 0 && available;
    if (!can_create)
        ImGui::BeginDisabled();
    const bool create = ImGui::Button("Create Lobby", ImVec2(150, 0));
    if (!can_create)
        ImGui::EndDisabled();
    // The disc products' reason goes here; no product of this family's cartridges gives one.
    if (!available && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Mount the supported .cue dump for netplay.");
    if (create && can_create) {
        // The name check comes before any connection or port work. An empty name is not checked,
        // because it is replaced by "Netplay Lobby" further down.
        if (np->name_refused && m->lobby_name[0] && np->name_refused(np->user, m->lobby_name)) {
            launcher_copy_text(s.lobby_name_error, sizeof s.lobby_name_error,
                               "That lobby name can't be used. Please rename the lobby.");
        } else if (np->host_lobby) {
            if (!s.host_lan)
                launcher_netplay_go_online(m);
            char endpoint[96];
            std::snprintf(endpoint, sizeof endpoint, "%s:%s",
                          m->local_ip_text[0] ? m->local_ip_text : "127.0.0.1",
                          m->port_text[0] ? m->port_text : "7777");
            // The port is read back from the composed endpoint, so the default 7777 for an empty
            // field is covered too.
            const int port = parse_endpoint_port(endpoint);
            bool ok = true;
            if (!s.host_lan) {
                // An online room may move to another port: if 7777 is taken and 7778 is free, the
                // endpoint is rebuilt with 7778. A negative result, or a nonzero result from
                // compose_endpoint, stops the creation. A LAN room keeps the port that was entered
                // and reports an error if it is in use.
                const int free_port = find_free_udp_port(port, 32);
                if (free_port < 0 ||
                    (free_port != port && compose_endpoint(endpoint, sizeof endpoint, free_port))) {
                    std::snprintf(g_host_error, sizeof g_host_error, "No free UDP port near %s. Try again.",
                                  m->port_text);
                    ok = false;
                }
            } else if (!udp_port_is_free(port)) {
                std::snprintf(g_host_error, sizeof g_host_error,
                              "Port %s is already in use. Choose a different port for this LAN lobby.",
                              m->port_text);
                ok = false;
            }
            if (ok) {
                const char *name = m->lobby_name[0] ? m->lobby_name : "Netplay Lobby";
                // Worked out again because the count box may have changed host_max_players after
                // the value at the top was taken on this same frame.
                const int players =
                    std::min(launcher_lobby_max_players(m, s.host_lan), std::clamp(s.host_max_players, 2, 8));
                s.host_max_players = players;
                // Rollback, prediction and input delay are handed over before host_lobby is
                // called, so they are already set when the room is created. Each is skipped when
                // the table has no such callback.
                if (np->set_rollback_enabled)
                    np->set_rollback_enabled(np->user, m->rollback);
                if (np->set_input_prediction)
                    np->set_input_prediction(np->user, m->prediction);
                if (np->set_input_delay)
                    np->set_input_delay(np->user, m->input_delay);
                const int rc = np->host_lobby(np->user, name, endpoint, s.host_password, &m->settings,
                                              s.host_lan, players);
                // -4 is the table's own report of a port problem, which can arise although the
                // check above passed, as another program may take the port in between. Other
                // nonzero results get a general message.
                if (rc == -4) {
                    std::snprintf(
                        g_host_error, sizeof g_host_error,
                        s.host_lan ? "Port %s is already in use. Choose a different port for this LAN lobby."
                                   : "No free UDP port near %s. Try again.",
                        m->port_text);
                } else if (rc != 0) {
                    launcher_copy_text(g_host_error, sizeof g_host_error, "Could not create lobby.");
                } else {
                    // Takes the port after the last colon and puts it in the port field, so that a
                    // port changed by the search above is what the user sees and what is saved.
                    const char *colon = std::strrchr(endpoint, ':');
                    launcher_copy_text(m->port_text, sizeof m->port_text, colon ? colon + 1 : m->port_text);
                    launcher_copy_text(m->lan_address, sizeof m->lan_address, endpoint);
                    launcher_copy_text(s.preferred_ip, sizeof s.preferred_ip, m->local_ip_text);
                    write_network_settings(m);
                    g_host_error[0] = '\0';
                    m->lobby_player_limit = players;
                    // The room is marked as local when LAN was chosen, or when the table cannot
                    // confirm a server connection. The list page uses this mark to switch to the
                    // room page if the table has no in_lobby callback.
                    m->lan_lobby = s.host_lan || !np->is_connected || !np->is_connected(np->user) ? 1 : 0;
                    m->host_lobby_open = 0;
                    ImGui::CloseCurrentPopup();
                }
            }
        }
    }
    if (g_host_error[0])
        theme_text_wrapped(t.warning, g_host_error);
    ImGui::EndPopup();
}

// ---- Player name and report dialogs
// ------------------------------------------------------------------------

namespace {

// Checks and stores the edited name, then closes the dialog. It must be called while the name
// popup is being drawn, because CloseCurrentPopup acts on the popup now in progress. A refusal
// returns early and leaves the dialog open with an error.
void save_player_name(LauncherModel *m, NetplayState &s, bool signed_in) {
    (void)s;
    const ZephraLauncherCNetplay *np = netplay_table(m);
    if (np && np->name_refused && np->name_refused(np->user, m->name_edit)) {
        launcher_copy_text(s.name_error, sizeof s.name_error,
                           "That name can't be used. Please pick another one.");
        return;
    }
    // A signed-in player's name is offered to the table first, and a nonzero answer means it was
    // refused. The name in the local settings is not touched here, so the guest name is kept.
    if (signed_in) {
        if (np && np->set_display_name && np->set_display_name(np->user, m->name_edit) != 0) {
            launcher_copy_text(s.name_error, sizeof s.name_error,
                               "That name can't be used. Please pick another one.");
            return;
        }
        if (np && np->set_player_name)
            np->set_player_name(np->user, m->name_edit);
    } else {
        char old_default[160];
        // Built from the old name before it is overwritten, since it is needed to tell whether the
        // lobby name is still the default. Changing "Red" to "Blue" turns "Red's Lobby" into
        // "Blue's Lobby", while a lobby named "Evening games" stays as it is.
        std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.player_name);
        launcher_copy_text(m->settings.player_name, sizeof m->settings.player_name, m->name_edit);
        if (!m->lobby_name[0] || std::strcmp(m->lobby_name, old_default) == 0)
            std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", launcher_display_name(m));
        if (np && np->set_player_name)
            np->set_player_name(np->user, m->settings.player_name);
    }
    m->player_name_open = 0;
    s.name_error[0] = '\0';
    ImGui::CloseCurrentPopup();
}

// The key is what is sent with the report, and the label is what the user reads. A label can be
// reworded freely, but a changed key changes the data sent.
struct ReportReason {
    const char *key;
    const char *label;
};
// report_reason is an index into this table. The loop bound of 7 and the range check up to 6 in
// the report dialog must change together with the number of entries.
const ReportReason kReasons[7] = {{"harassment", "Harassment"},
                                  {"hate_speech", "Hate speech"},
                                  {"threats", "Threats"},
                                  {"sexual_content", "Sexual content"},
                                  {"spam", "Spam"},
                                  {"cheating_claim", "Cheating claim"},
                                  {"other", "Something else"}};

} // namespace

// Shows the sign-in section when the server offers it, then the name field. The same field edits
// the display name of a signed-in player or the local name of a guest, and signed_in decides which
// one is saved.
void draw_player_name_modal(LauncherModel *m, const LauncherTheme &t) {
    NetplayState &s = netplay_state(m);
    const ZephraLauncherCNetplay *np = netplay_table(m);
    const char *id = "Player Name";
    if (m->player_name_open && !ImGui::IsPopupOpen(id)) {
        centre_next_popup();
        ImGui::OpenPopup(id);
    }
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // Stays false unless sign-in is offered and the state is 2, so in all other cases the name is
    // saved as a guest's.
    bool signed_in = false;
    if (np && np->sign_in_state && np->sign_in_offered && np->sign_in_offered(np->user)) {
        const int state = np->sign_in_state(np->user);
        if (state == 2) {
            signed_in = true;
            theme_text(t.text_muted, "Signed in as");
            ImGui::SameLine(0, 6);
            const char *name = np->signed_in_name ? np->signed_in_name(np->user) : nullptr;
            netplay_safe_text(t.good, name && name[0] ? name : "Signed in");
            const char *handle = np->signed_in_handle ? np->signed_in_handle(np->user) : nullptr;
            if (handle && handle[0]) {
                char h[80];
                std::snprintf(h, sizeof h, "@%s", handle);
                ImGui::SameLine(0, 6);
                netplay_safe_text(t.text_muted, h, 80);
            }
            if (ImGui::Button("Sign out", ImVec2(120, 0))) {
                if (np->sign_out)
                    np->sign_out(np->user);
                s.name_error[0] = '\0';
            }
        } else if (state == 1) {
            theme_text(t.accent, "Waiting for Discord\xE2\x80\xA6");
            theme_text_wrapped(
                t.text_muted,
                "Finish signing in on the page that opened in your browser, then come back here.", 360);
        } else {
            theme_text_wrapped(
                t.text_muted,
                "Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you "
                "can play "
                "as a guest.",
                360);
            if (ImGui::Button("Sign in with Discord", ImVec2(200, 0))) {
                // A result of 0 means the sign-in was started; the outcome shows up later through
                // sign_in_state. Failing to start is reported at the name field, whereas a sign-in
                // that fails afterwards is state 3 and is explained below the button.
                if (np->start_sign_in(np->user) == 0) {
                    s.name_error[0] = '\0';
                } else {
                    const char *why = np->sign_in_error ? np->sign_in_error(np->user) : nullptr;
                    launcher_copy_text(s.name_error, sizeof s.name_error,
                                       why && why[0] ? why : "Could not start the sign-in.");
                }
            }
            const char *why = state == 3 && np->sign_in_error ? np->sign_in_error(np->user) : nullptr;
            if (why && why[0])
                theme_text_wrapped(t.warning, why, 360);
        }
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    }
    theme_text(t.text_muted, signed_in ? "Display name (other players see this)" : "Player name");
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText("##player_name", m->name_edit, sizeof m->name_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited())
        s.name_error[0] = '\0';
    else if (s.name_error[0])
        theme_text_wrapped(t.warning, s.name_error, 320);
    if (ImGui::Button(ui_tr("Cancel"), ImVec2(120, 0))) {
        // Puts the saved name back into the edit buffer, so the discarded text is not there when
        // the dialog opens again.
        launcher_copy_text(m->name_edit, sizeof m->name_edit, launcher_display_name(m));
        m->player_name_open = 0;
        s.name_error[0] = '\0';
        // Online play needs a name, so cancelling without one goes back to the dashboard. Clearing
        // the shown flag lets the lobby page ask again on the next visit.
        if (!launcher_display_name(m)[0]) {
            s.name_modal_shown = 0;
            launcher_set_page(m, kPageDashboard);
        }
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::SameLine();
    const bool empty = m->name_edit[0] == '\0';
    if (empty)
        ImGui::BeginDisabled();
    const bool save = ImGui::Button(ui_tr("Save"), ImVec2(120, 0));
    if (empty)
        ImGui::EndDisabled();
    // The Enter key bypasses the disabled Save button, so the empty name has to be ruled out here
    // as well.
    if ((save || enter) && !empty)
        save_player_name(m, s, signed_in);
    ImGui::EndPopup();
}

// Sends a report about one chat line, chosen earlier in the player menu. It works only from the
// copies in the shared state and passes on the message id, the reason key and the note, not the
// text of the message.
void draw_report_modal(LauncherModel *m, const LauncherTheme &t) {
    NetplayState &s = netplay_state(m);
    const ZephraLauncherCNetplay *np = netplay_table(m);
    const char *id = "Report Message";
    if (s.report_modal_open && !ImGui::IsPopupOpen(id)) {
        centre_next_popup();
        ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
        ImGui::OpenPopup(id);
    }
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    theme_text(t.text_muted, "Reporting a message from");
    ImGui::SameLine();
    netplay_safe_text(t.text, s.report_player, 95);
    // Has to come before the combo, which uses the value as an index into the table of reasons.
    if (s.report_reason < 0 || s.report_reason > 6)
        s.report_reason = 0;
    theme_text(t.text_muted, "Reason");
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", kReasons[s.report_reason].label)) {
        for (int i = 0; i < 7; ++i)
            if (ImGui::Selectable(kReasons[i].label, i == s.report_reason))
                s.report_reason = i;
        ImGui::EndCombo();
    }
    theme_text(t.text_muted, "Anything to add (optional)");
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", s.report_note,
                             sizeof s.report_note);
    theme_text_wrapped(
        t.text_muted,
        "The server already has the message and records its own copy, along with a little of the "
        "conversation "
        "around it. Nothing is sent from here except the reason and your note.",
        460);
    if (s.report_error[0])
        theme_text(t.warning, s.report_error);
    if (ImGui::Button(ui_tr("Cancel"), ImVec2(120, 0))) {
        s.report_modal_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Computed once before the button, so the BeginDisabled and EndDisabled calls always match
    // even though sending may change the state in between.
    const bool can = np && np->report_message && s.report_message_id[0];
    if (!can)
        ImGui::BeginDisabled();
    if (ImGui::Button("Send Report", ImVec2(150, 0)) && can) {
        // The callback takes a list of ids with a count, so a single id is passed as an array of
        // one.
        const char *ids[1] = {s.report_message_id};
        if (np->report_message(np->user, ids, 1, kReasons[s.report_reason].key, s.report_note) == 0) {
            s.report_modal_open = 0;
            ImGui::CloseCurrentPopup();
            // On success the dialog is gone, so the confirmation goes to the lobby page's message
            // line. On failure the dialog stays open with the note intact for another try.
            launcher_copy_text(m->netplay_message, sizeof m->netplay_message,
                               "Report sent to the moderation queue.");
        } else {
            launcher_copy_text(s.report_error, sizeof s.report_error,
                               "Could not send the report. Are you still connected?");
        }
    }
    if (!can)
        ImGui::EndDisabled();
    ImGui::EndPopup();
}

// ---- Automatch and identity card
// ---------------------------------------------------------------------------

namespace {

// Shows a found match for as long as the automatch state is 2 (your answer is awaited) or 3 (you
// accepted and the other player has not). The popup follows that state and not a user flag, so it
// closes by itself when the offer ends.
void draw_match_found(const LauncherTheme &t, const ZephraLauncherCNetplay *np, NetplayState &s) {
    const char *id = "Match found";
    const int state = np->automatch_state ? np->automatch_state(np->user) : 0;
    if (state != 2 && state != 3) {
        s.match_found_shown = 0;
        // CloseCurrentPopup works only between Begin and End of the popup, so it is begun once
        // more just to be closed.
        if (ImGui::IsPopupOpen(id) &&
            ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    // Opens the popup once per offer. The mark stays set while the state goes from 2 to 3, so the
    // same window remains, and it is cleared only when the offer is over.
    if (!s.match_found_shown) {
        s.match_found_shown = 1;
        centre_next_popup();
        ImGui::OpenPopup(id);
    }
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ZephraLauncherCNetplayMatchOffer offer;
    std::memset(&offer, 0, sizeof offer);
    const bool filled = np->get_match_offer && np->get_match_offer(np->user, &offer);
    // Terminated whether or not the offer was filled; with the memset above, an offer that could
    // not be read leaves empty texts.
    offer.opponent[63] = offer.handle[63] = offer.country[3] = offer.queue[63] = '\0';
    if (filled) {
        draw_country_flag(t, offer.country);
        netplay_safe_text(t.text, offer.opponent[0] ? offer.opponent : "Opponent", 64);
        if (offer.handle[0]) {
            char handle[80];
            std::snprintf(handle, sizeof handle, "@%s", offer.handle);
            netplay_safe_text(t.text_muted, handle, 80);
        }
        ImGui::Spacing();
        char line[128];
        if (offer.queue[0]) {
            std::snprintf(line, sizeof line, "Queue: %s", offer.queue);
            netplay_safe_text(t.text_muted, line, sizeof line);
        }
        if (offer.latency_ms < 0)
            std::snprintf(line, sizeof line, "Estimated latency: unknown");
        else
            std::snprintf(line, sizeof line, "Estimated latency: ~%d ms", offer.latency_ms);
        theme_text(t.text_muted, line);
        ImGui::Spacing();
    } else {
        ImGui::TextUnformatted("An opponent is ready.");
        ImGui::Spacing();
    }
    if (state == 2) {
        char line[64];
        std::snprintf(line, sizeof line, "Auto-declines in %ds", offer.decline_in_s);
        // The countdown turns to the warning colour at 5 seconds: 6 is drawn normally, 5 as a
        // warning.
        theme_text(offer.decline_in_s > 5 ? t.text : t.warning, line);
        ImGui::Spacing();
        if (ImGui::Button("Accept", ImVec2(140, 34)) && np->answer_match_offer)
            np->answer_match_offer(np->user, 1);
        ImGui::SameLine();
        if (ImGui::Button("Decline", ImVec2(140, 34)) && np->answer_match_offer)
            np->answer_match_offer(np->user, 0);
        theme_text(t.text_muted, "Declining or letting this lapse puts you on a short queue cooldown.");
    } else {
        char line[128];
        // The opponent's name is an argument, not part of the format, and the finished line goes
        // through the display filter. Without a filled offer or a name, it reads "the other
        // player".
        std::snprintf(line, sizeof line, "Waiting for %s to accept...",
                      filled && offer.opponent[0] ? offer.opponent : "the other player");
        netplay_safe_text(t.accent, line, sizeof line);
        ImGui::Spacing();
        theme_text(t.text_muted, "If they decline you go back to the front of the queue, not the back.");
    }
    ImGui::EndPopup();
}

} // namespace

// Lists the server's queues and joins the one clicked. It must be called each frame even when the
// queue list is closed, because it also draws the match offer, which comes after the list has been
// left.
void draw_automatch_modal(LauncherModel *m, const LauncherTheme &t) {
    const ZephraLauncherCNetplay *np = netplay_table(m);
    if (!np)
        return;
    NetplayState &s = netplay_state(m);
    const char *id = "Automatch";
    if (m->automatch_open && !ImGui::IsPopupOpen(id)) {
        centre_next_popup();
        ImGui::OpenPopup(id);
    }
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        theme_text_wrapped(t.text,
                           "Pick a queue. The server owns these settings for the whole match -- both players "
                           "agreed to them by queueing here, so neither side can change them once a pair is "
                           "found.",
                           460);
        ImGui::Spacing();
        const int n = np->automatch_queue_count ? np->automatch_queue_count(np->user) : 0;
        for (int i = 0; i < n && np->get_automatch_queue; ++i) {
            ZephraLauncherCNetplayQueue q;
            std::memset(&q, 0, sizeof q);
            if (!np->get_automatch_queue(np->user, i, &q))
                continue;
            // Each text is given an end before use, the id included, since the id is passed on
            // when joining.
            q.id[47] = q.name[63] = q.description[127] = q.release[47] = '\0';
            ImGui::PushID(i);
            // The queue's name is the button's text; its id is the row number.
            char shown[128], label[160];
            display_safe_text(q.name[0] ? q.name : q.id, shown, sizeof shown);
            mods_safe_label(label, sizeof label, shown, "##queue");
            const bool join = ImGui::Button(label, ImVec2(280, 34));
            if (q.description[0])
                netplay_safe_text(t.text_muted, q.description, sizeof q.description);
            if (q.release[0]) {
                char release[80];
                std::snprintf(release, sizeof release, "Release %s", q.release);
                netplay_safe_text(t.text_muted, release, sizeof release);
            }
            ImGui::Spacing();
            ImGui::PopID();
            // Handled after PopID, so leaving the loop early does not unbalance the id stack. The
            // queue's id, not the label shown, is what is passed to the join call.
            if (join) {
                launcher_join_automatch(m, q.id);
                m->automatch_open = 0;
                ImGui::CloseCurrentPopup();
                break;
            }
        }
        if (n <= 0)
            theme_text(t.warning, "This server has no automatch queues.");
        if (ImGui::Button(ui_tr("Cancel"), ImVec2(120, 0))) {
            m->automatch_open = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // Stands outside the queue popup, so an offer appears whether or not that popup is open.
    draw_match_found(t, np, s);
}

// Edits the console nickname in place in the settings. This is a different field from player_name,
// which the name dialog changes for guests. An empty nickname is allowed, and the hint then shows
// in its place.
void draw_identity_card(LauncherModel *m, const LauncherTheme &t) {
    if (!netplay_table(m))
        return;
    ImGui::BeginChild("identity", ImVec2(0, 0), false);
    draw_section_title(ui_tr("ONLINE"));
    ImGui::TextUnformatted(ui_tr("Player name"));
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##identity_name", ui_tr("console default"), m->settings.console_nickname,
                             sizeof m->settings.console_nickname);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("The name other players see online (the console nickname). Leave empty for the "
                          "default.");
    if (m->identity_text && m->identity_text[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        theme_text_wrapped(t.text_muted, m->identity_text);
    }
    ImGui::EndChild();
}

void netplay_draw_room_chat(LauncherModel *m, const LauncherTheme &t, const ZephraLauncherCNetplay *np);
// Binds the room callbacks to the shared chat routine. The caller must pass a table whose three
// room chat callbacks are set, as nothing here tests them. The room has its own input, sequence
// and refocus fields, so a half-typed message in the server chat is unaffected.
void netplay_draw_room_chat(LauncherModel *m, const LauncherTheme &t, const ZephraLauncherCNetplay *np) {
    NetplayState &s = netplay_state(m);
    const ChatView v{np->user, np->room_chat_send, np->room_chat_count, np->room_chat_line};
    draw_lobby_chat(m, t, v, "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                    "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", s.room_chat_input,
                    &s.room_chat_sequence, &s.room_chat_refocus);
}
