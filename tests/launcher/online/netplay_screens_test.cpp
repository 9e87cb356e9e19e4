// The netplay pages drawn in a real launcher window against the fake table, one launcher run per screen,
// each ending with a screenshot through TVQ_SCRIPT. Runs only with a display (ctest starts it under Xvfb);
// the pictures land in VELKORA_SCREENS_DIR or the system's temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <stb/stb_image.h>

#include "fake_netplay_table.h"
#include "launcher_backend.h"
#include "launcher_fonts.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_theme.h"
#include "moderation.h"
#include "netplay.h"
#include "temp_dirs.h"
#include "test_display.h"
#include "zephra_launcher_mods.h"

void fake_add_member(FakeNetplayTable &f, int seat, const char *name, bool host, bool self_row, bool ready,
                     int latency, const char *country);

namespace fs = std::filesystem;

// Where the automatch dialog draws its second queue's button in the 1100 x 820 window.
constexpr int kAutomatchSecondQueueY = 449;
// Where the mode page draws "Your display".
constexpr int kViewComboY = 111, kViewWideY = 194;
// Where the "Swap seats?" dialog draws "Keep my seat".
constexpr int kKeepSeatX = 617, kKeepSeatY = 457;
// Where the linked-console room draws seat 2's memory-card icon.
constexpr int kCardIconX = 164, kCardIconY = 278;
// Where the guest's Lobby Mods dialog draws "Download All".
constexpr int kDownloadAllX = 383, kDownloadAllY = 512;

namespace {

std::string shots_dir() {
    return test_display::screens_dir("velkora_netplay_screens");
}

ZephraLauncherCNetplayLobby lobby(const char *id, const char *name, int players, int max, int latency,
                                  const char *country, int locked) {
    ZephraLauncherCNetplayLobby l{};
    std::snprintf(l.id, sizeof l.id, "%s", id);
    std::snprintf(l.name, sizeof l.name, "%s", name);
    l.players = players;
    l.max_players = max;
    l.latency_ms = latency;
    l.locked = locked;
    std::snprintf(l.country, sizeof l.country, "%s", country);
    return l;
}

ZephraLauncherCNetplayChatLine line(const char *sender, const char *text, int own, int notice, int seq) {
    ZephraLauncherCNetplayChatLine c{};
    std::snprintf(c.sender, sizeof c.sender, "%s", sender);
    std::snprintf(c.text, sizeof c.text, "%s", text);
    std::snprintf(c.account_id, sizeof c.account_id, "acc-%d", seq);
    c.own = own;
    c.notice = notice;
    c.sequence = seq;
    return c;
}

struct Screen {
    FakeNetplayTable fake;
    ZephraLauncherCGame game{};
    ZephraLauncherCSettings settings{};
    LauncherModel model{};

    Screen() {
        game.title = "Velkora";
        game.console_name = "GAME BOY";
        game.console_id = "gb";
        game.media_noun = "ROM";
        game.max_players = 2;
        game.netplay = &fake.table;
        netplay_state(nullptr); // a fresh page state, even for a model at the last one's address
        std::snprintf(settings.player_name, sizeof settings.player_name, "Mira");
        launcher_model_init(&model, &settings, &game, "");
        model.netplay_enabled = 1;
        // Country codes without a flag-sheet cell: the pages draw them as bracketed letters.
        fake.lobbies = {lobby("lan:192.168.0.12:7777", "Mira's Lobby", 1, 2, 3, "zz", 0),
                        lobby("room-2", "%s%n%d {not a format}", 1, 2, 48, "xq", 1),
                        lobby("room-3", "##not_an_id", 2, 2, -1, "", 0)};
    }

    // One launcher run on the given page; returns when the screenshot is written and the run quit.
    int run(int page, const std::string &shot) { return run_script(page, "wait:12;shot:" + shot + ";quit"); }
    int run_script(int page, const std::string &script) {
        setenv("TVQ_SCRIPT", script.c_str(), 1);
        LauncherPlatform platform{};
        if (!platform_open(&platform, "netplay", 1100, 820))
            return -1;
        model.page = page;
        model.result = 0;
        const LauncherTheme theme = launcher_theme_for(&game);
        const int result = backend_run(&platform, &model, theme);
        platform_close(&platform);
        unsetenv("TVQ_SCRIPT");
        return result;
    }
};

// The share of the picture's pixels that differ clearly from its top-left corner (the backdrop).
double ink_share(const std::string &png) {
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!px || w <= 0 || h <= 0)
        return -1;
    size_t ink = 0;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        int d = 0;
        for (int c = 0; c < 3; ++c)
            d += std::abs(px[i * 3 + c] - px[c]);
        ink += d > 48;
    }
    stbi_image_free(px);
    return static_cast<double>(ink) / (static_cast<double>(w) * h);
}

// A mod table of two features: one switched on with an on/off option, one whose files are missing.
ZephraLauncherCMods fake_mods() {
    ZephraLauncherCMods mods{};
    mods.feature_count = [](void *) { return 2; };
    mods.describe_feature = [](void *, int i, ZephraLauncherCModFeature *f) {
        std::snprintf(f->package_id, sizeof f->package_id, "%s", i ? "border-pack" : "colour");
        std::snprintf(f->id, sizeof f->id, "%s", i ? "frame" : "dx");
        std::snprintf(f->name, sizeof f->name, "%s", i ? "Picture frame" : "Colour edition");
        std::snprintf(f->package_name, sizeof f->package_name, "%s", i ? "" : "Velkora colour");
        std::snprintf(f->version, sizeof f->version, "%s", i ? "0.3" : "1.2");
        if (i) {
            f->has_error = 1;
            std::snprintf(f->status, sizeof f->status, "Needs its frame image.");
        }
        f->enabled = i == 0;
        f->option_count = i == 0;
        return 1;
    };
    mods.describe_feature_option = [](void *, const char *, const char *, int, ZephraLauncherCModOption *o) {
        std::snprintf(o->key, sizeof o->key, "tint");
        std::snprintf(o->label, sizeof o->label, "Tint the sprites");
        std::snprintf(o->value, sizeof o->value, "true");
        o->kind = kModOptionBool;
        return 1;
    };
    mods.set_feature_enabled = [](void *, const char *, const char *, int) { return 1; };
    mods.set_feature_option = [](void *, const char *, const char *, const char *, const char *) {
        return 1;
    };
    return mods;
}

} // namespace

TEST(NetplayScreens, ModePage) {
    VELKORA_REQUIRE_DISPLAY();
    const std::string dir = shots_dir();
    {
        Screen s;
        s.fake.table.sign_in_offered = [](void *) { return 1; };
        s.fake.table.sign_in_state = [](void *) { return 2; };
        s.fake.table.start_sign_in = [](void *) { return 0; };
        s.fake.table.signed_in_name = [](void *) -> const char * { return "Mira"; };
        // Two display sizes: "Your display" heads the page; choosing the second one keeps it.
        static const char *const views[] = {"Original", "Wide"};
        s.model.netplay_view_names = views;
        s.model.netplay_view_count = 2;
        EXPECT_EQ(s.run_script(8, "wait:8;shot:" + dir + "/netplay_mode.png;click:120," +
                                      std::to_string(kViewComboY) + ";wait:3;shot:" + dir +
                                      "/netplay_mode_views.png;click:120," + std::to_string(kViewWideY) +
                                      ";wait:3;quit"),
                  2);
        EXPECT_GT(s.fake.polls, 0);
        EXPECT_EQ(s.model.settings.netplay_view, 1);
    }
}

TEST(NetplayScreens, LobbyList) {
    VELKORA_REQUIRE_DISPLAY();
    const std::string dir = shots_dir();
    {
        Screen s;
        s.model.netplay_mode = 1;
        EXPECT_EQ(s.run(3, dir + "/netplay_lobby_list.png"), 2);
        EXPECT_GT(s.fake.polls, 0);
    }
}

// The online list: players online (the local one, an ignored one; a blocked one is left out), the server
// chat, a linked-console lobby and an estimated latency; the blocked account reaches the host.
TEST(NetplayScreens, OnlineLobbyList) {
    VELKORA_REQUIRE_DISPLAY();
    // The launcher reads the moderation list from its own folder when it starts, so at the first poll the
    // list is taken from a folder of this process's own instead (two runs of this test may share the
    // program's folder at once) and the entries are made there.
    static const fs::path folder = test_dirs::fresh_temp_dir("velkora_netplay_moderation");
    Screen s;
    s.fake.on_poll = [](FakeNetplayTable *f) {
        if (f->polls == 1) {
            moderation_load(folder.c_str());
            moderation_set("acc-ign-online", "Ivo", 1);
            moderation_set("acc-blk-online", "Bram", 2);
        }
    };
    s.model.netplay_mode = 2;
    s.fake.lobbies[1].kind = 1;
    s.fake.lobbies[1].spectators_allowed = 1;
    s.fake.lobbies[1].spectator_capacity = 4;
    s.fake.lobbies[1].spectator_count = 1;
    s.fake.lobbies[0].latency_estimated = 1;
    s.fake.lobbies[2].name[0] = '\0';
    s.fake.chat = {line("Ivo", "this line is hidden", 0, 0, 1), line("Ola", "anyone for a race?", 0, 0, 2),
                   line("Mira", "me!", 1, 0, 3)};
    std::snprintf(s.fake.chat[0].account_id, sizeof s.fake.chat[0].account_id, "acc-ign-online");
    s.fake.table.server_chat_count = s.fake.table.room_chat_count;
    s.fake.table.server_chat_line = s.fake.table.room_chat_line;
    s.fake.table.server_chat_send = s.fake.table.room_chat_send;
    s.fake.table.online_player_count = [](void *) { return 4; };
    s.fake.table.get_online_player = [](void *, int i, ZephraLauncherCNetplayPlayer *p) {
        static const char *const names[] = {"Mira", "Ivo", "Bram", "Ola"};
        static const char *const ids[] = {"acc-me", "acc-ign-online", "acc-blk-online", "acc-ola"};
        std::snprintf(p->name, sizeof p->name, "%s", names[i]);
        std::snprintf(p->account_id, sizeof p->account_id, "%s", ids[i]);
        p->self = i == 0;
        p->in_lobby = i == 3;
        p->hosting = i == 3;
        std::snprintf(p->lobby_name, sizeof p->lobby_name, "%s", i == 3 ? "Ola's Lobby" : "");
        return 1;
    };
    static std::string blocked;
    blocked.clear();
    s.fake.table.set_blocked_accounts = [](void *, const char *ids) { blocked = ids; };
    netplay_forget_blocked_list();
    EXPECT_EQ(s.run(3, shots_dir() + "/netplay_lobby_list_online.png"), 2);
    EXPECT_EQ(blocked, "acc-blk-online");
    moderation_set("acc-ign-online", nullptr, 0);
    moderation_set("acc-blk-online", nullptr, 0);
}

// A lobby from a country whose flag the sheet holds: the flag glyph joins the font atlas while the
// window runs, and the frames after that rebuild still show the page (not only the backdrop).
TEST(NetplayScreens, FlagGlyphAddedWhileRunning) {
    VELKORA_REQUIRE_DISPLAY();
    const std::string shot = shots_dir() + "/netplay_lobby_list_flag.png";
    Screen s;
    s.model.netplay_mode = 1;
    s.fake.lobbies[0].country[0] = 'u';
    s.fake.lobbies[0].country[1] = 's';
    EXPECT_EQ(s.run(3, shot), 2);
    ASSERT_TRUE(flag_sheet_has_cell('U', 'S'));
    ASSERT_NE(placeholder_cluster(0), nullptr) << "the flag glyph was never added";
    EXPECT_GT(ink_share(shot), 0.02);
}

TEST(NetplayScreens, HostLobbyDialog) {
    VELKORA_REQUIRE_DISPLAY();
    const std::string dir = shots_dir();
    {
        Screen s;
        NetplayState &st = netplay_state(&s.model);
        s.model.netplay_mode = 1;
        s.model.host_lobby_open = 1;
        st.host_lan = 1;
        s.fake.table.local_address_at = [](void *, int i, ZephraLauncherCNetplayAddress *a) {
            if (i > 1)
                return 0;
            std::snprintf(a->address, sizeof a->address, "%s", i ? "10.0.0.7" : "192.168.0.12");
            std::snprintf(a->label, sizeof a->label, "%s", i ? "Wired" : "Wi-Fi");
            return 1;
        };
        netplay_refresh_local_addresses(&s.model);
        std::snprintf(s.model.lobby_name, sizeof s.model.lobby_name, "Mira's Lobby");
        EXPECT_EQ(s.run(3, dir + "/netplay_host_dialog.png"), 2);
    }
}

TEST(NetplayScreens, LobbyRoomWithChat) {
    VELKORA_REQUIRE_DISPLAY();
    const std::string dir = shots_dir();
    {
        Screen s;
        s.fake.in_room = true;
        s.fake.host = true;
        fake_add_member(s.fake, 0, "Mira", true, true, true, 0, "zz");
        fake_add_member(s.fake, 1, "%s%n ##guest", false, false, false, 64, "xq");
        s.fake.chat = {line("", "Mira joined the lobby.", 0, 1, 1), line("Mira", "hello!", 1, 0, 2),
                       line("##guest", "%s %n %d -- printed as it stands", 0, 0, 3)};
        s.model.netplay_mode = 2;
        s.model.lan_lobby = 1;
        netplay_state(&s.model).rom_prompt_dismissed = 1; // the room itself, not the prompt over it
        std::snprintf(s.model.lan_address, sizeof s.model.lan_address, "192.168.0.12:7777");
        EXPECT_EQ(s.run(7, dir + "/netplay_lobby_room.png"), 2);
        // Below 920 pixels of width the chat moves under the seats.
        EXPECT_EQ(
            s.run_script(7, "wait:4;size:860x820;wait:8;shot:" + dir + "/netplay_lobby_room_narrow.png;quit"),
            2);
    }
    EXPECT_GT(fs::file_size(dir + "/netplay_lobby_room.png"), 1000u);
}

// The queue list: a click on the second queue's button joins that queue and closes the dialog.
TEST(NetplayScreens, AutomatchDialog) {
    VELKORA_REQUIRE_DISPLAY();
    const std::string dir = shots_dir();
    Screen s;
    s.model.netplay_mode = 2;
    s.model.automatch_open = 1;
    s.fake.table.automatch_offered = [](void *) { return 1; };
    auto queue = [](const char *id, const char *name, const char *description, const char *release) {
        ZephraLauncherCNetplayQueue q{};
        std::snprintf(q.id, sizeof q.id, "%s", id);
        std::snprintf(q.name, sizeof q.name, "%s", name);
        std::snprintf(q.description, sizeof q.description, "%s", description);
        std::snprintf(q.release, sizeof q.release, "%s", release);
        return q;
    };
    s.fake.queues = {
        queue("race-2p", "Two-player race", "First to the goal, input delay set by the server.", ""),
        queue("coop-%s", "##co-op %n", "Both players on one map.", "1.1")};
    EXPECT_EQ(s.run_script(3, "wait:8;shot:" + dir + "/netplay_automatch.png;click:" + std::to_string(550) +
                                  "," + std::to_string(kAutomatchSecondQueueY) + ";wait:4;shot:" + dir +
                                  "/netplay_automatch_joined.png;quit"),
              2);
    EXPECT_EQ(s.fake.joined_queue, "coop-%s");
    EXPECT_EQ(s.model.automatch_open, 0);
}

// An offer waiting for the local answer, five seconds before it lapses (the countdown in the warning
// colour).
TEST(NetplayScreens, MatchFound) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s;
    s.model.netplay_mode = 2;
    s.fake.automatch = 2;
    std::snprintf(s.fake.offer.opponent, sizeof s.fake.offer.opponent, "%s", "Ola %s");
    std::snprintf(s.fake.offer.handle, sizeof s.fake.offer.handle, "%s", "ola");
    std::snprintf(s.fake.offer.queue, sizeof s.fake.offer.queue, "%s", "Two-player race");
    std::snprintf(s.fake.offer.country, sizeof s.fake.offer.country, "%s", "xq");
    s.fake.offer.latency_ms = 38;
    s.fake.offer.decline_in_s = 5;
    EXPECT_EQ(s.run(3, shots_dir() + "/netplay_match_found.png"), 2);
    EXPECT_TRUE(netplay_state(&s.model).match_found_shown);
}

// The dashboard's identity card, for a host that asks for it.
TEST(NetplayScreens, IdentityCard) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s;
    s.game.console_id = "nds"; // a console whose dashboard has the card
    s.game.console_name = "NINTENDO DS";
    launcher_model_init(&s.model, &s.settings, &s.game, "");
    s.model.netplay_enabled = 1;
    s.model.identity_card_offered = 1;
    s.model.identity_text = "Shown to other players in lobbies and chat.";
    std::snprintf(s.model.settings.console_nickname, sizeof s.model.settings.console_nickname, "%s",
                  "Mira-GB");
    EXPECT_EQ(s.run(0, shots_dir() + "/netplay_identity_card.png"), 2);
}

// A guest in a room of two with spectator seats, without their own copy of the game: "Game ROM needed".
TEST(NetplayScreens, GuestRoomAsksForTheGame) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s;
    s.fake.in_room = true;
    s.fake.table.has_spectator_seats = [](void *) { return 1; };
    s.fake.table.spectator_seat_count = [](void *) { return 2; };
    s.fake.table.first_spectator_seat = [](void *, int) { return 8; };
    fake_add_member(s.fake, 0, "Hana", true, false, true, 31, "zz");
    fake_add_member(s.fake, 1, "Mira", false, true, false, 0, "");
    fake_add_member(s.fake, 8, "Sid", false, false, true, 80, "");
    s.fake.members.back().spectator = 1;
    s.model.netplay_mode = 2;
    // "Later" puts the prompt away for this room visit.
    EXPECT_EQ(
        s.run_script(7, "wait:8;shot:" + shots_dir() + "/netplay_rom_needed.png;click:547,453;wait:3;quit"),
        2);
    EXPECT_EQ(netplay_state(&s.model).rom_prompt_dismissed, 1);
}

// The host's Lobby Mods dialog: a feature with its option under it, one with a warning.
TEST(NetplayScreens, LobbyModsHost) {
    VELKORA_REQUIRE_DISPLAY();
    ZephraLauncherCMods mods = fake_mods();
    Screen s;
    s.model.mods = &mods;
    s.fake.in_room = true;
    s.fake.host = true;
    fake_add_member(s.fake, 0, "Mira", true, true, true, 0, "");
    s.model.netplay_mode = 2;
    s.model.lobby_mods_open = 1;
    netplay_state(&s.model).rom_prompt_dismissed = 1;
    static int changes;
    changes = 0;
    s.fake.table.lobby_mods_changed = [](void *) { ++changes; };
    // Ticking the second feature tells the service that the lobby's mod set changed.
    EXPECT_EQ(s.run_script(7, "wait:8;shot:" + shots_dir() +
                                  "/netplay_lobby_mods_host.png;click:330,402;wait:3;quit"),
              2);
    EXPECT_EQ(changes, 1);
}

// A guest's Lobby Mods dialog: one mod in place, one downloading, one for another dump of the game with
// lines the host runs (shown as inert text, control characters dropped), and Download All, which this
// table lacks.
TEST(NetplayScreens, LobbyModsGuest) {
    VELKORA_REQUIRE_DISPLAY();
    ZephraLauncherCMods mods = fake_mods();
    Screen s;
    s.model.mods = &mods;
    s.fake.in_room = true;
    fake_add_member(s.fake, 0, "Hana", true, false, true, 31, "");
    fake_add_member(s.fake, 1, "Mira", false, true, false, 0, "");
    s.model.netplay_mode = 2;
    s.model.lobby_mods_open = 1;
    netplay_state(&s.model).rom_prompt_dismissed = 1;
    s.fake.table.lobby_mod_count = [](void *) { return 3; };
    s.fake.table.missing_lobby_mod_count = [](void *) { return 2; };
    s.fake.table.get_lobby_mod = [](void *, int i, ZephraLauncherCNetplayLobbyMod *out) {
        static const char *const names[] = {"Colour edition", "Picture frame %s", "Wide view"};
        std::snprintf(out->name, sizeof out->name, "%s", names[i]);
        std::snprintf(out->package_id, sizeof out->package_id, "pkg-%d", i);
        std::snprintf(out->version, sizeof out->version, "1.%d", i);
        out->available = i == 0;
        out->built_in = i == 0;
        if (i == 2) {
            std::snprintf(out->reason, sizeof out->reason, "made for another image of the game");
            std::snprintf(out->host_commands, sizeof out->host_commands, "%s",
                          "\x1b[31mpatch --all\x07\nrm -rf ~/saves\tnow");
        }
        return 1;
    };
    s.fake.table.lobby_mod_progress = [](void *, int i) { return i == 1 ? 42 : -1; };
    s.fake.table.download_all_lobby_mods = nullptr;
    EXPECT_EQ(s.run_script(7, "wait:8;click:" + std::to_string(kDownloadAllX) + "," +
                                  std::to_string(kDownloadAllY) + ";wait:3;shot:" + shots_dir() +
                                  "/netplay_lobby_mods_guest.png;quit"),
              2);
    EXPECT_STREQ(s.model.status_line,
                 "The download did not start. Leave and re-join to be offered these mods, or "
                 "install them yourself.");
}

// The host's "Lobby Settings" of a LAN room: the addresses and the match settings, read from a table that
// reports values out of range (a delay of 25 shows as 20, a prediction of 1 as 2).
TEST(NetplayScreens, LobbySettingsDialog) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s;
    s.fake.in_room = true;
    s.fake.host = true;
    fake_add_member(s.fake, 0, "Mira", true, true, true, 0, "");
    fake_add_member(s.fake, 1, "Ola", false, false, true, 57, "");
    s.fake.table.public_address = [](void *, char *out, int size) {
        std::snprintf(out, static_cast<size_t>(size), "203.0.113.5");
        return 1;
    };
    s.fake.table.input_delay = [](void *) { return 25; };
    s.fake.table.input_prediction = [](void *) { return 1; };
    s.fake.table.rollback_enabled = [](void *) { return 1; };
    s.model.netplay_mode = 1;
    s.model.lan_lobby = 1;
    std::snprintf(s.model.lan_address, sizeof s.model.lan_address, "192.168.0.12:7781");
    s.model.room_settings_open = 1;
    s.model.manual_delay = 1;
    netplay_state(&s.model).rom_prompt_dismissed = 1;
    EXPECT_EQ(s.run(7, shots_dir() + "/netplay_lobby_settings.png"), 2);
    EXPECT_EQ(s.model.input_delay, 20);
    EXPECT_EQ(s.model.prediction, 2);
    EXPECT_STREQ(netplay_state(&s.model).public_ip, "203.0.113.5");
}

// A linked-console room of a console with memory cards: two tables, the empty second console, P2's card
// in the match, the boot-ROM agreement; a click on the own card icon withdraws the offer.
TEST(NetplayScreens, LinkedConsoleRoomWithCards) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s;
    s.game.console_id = "psx";
    s.game.console_name = "PLAYSTATION";
    launcher_model_init(&s.model, &s.settings, &s.game, "");
    s.model.netplay_enabled = 1;
    s.fake.in_room = true;
    s.fake.max_seats = 4;
    s.fake.table.lobby_type = [](void *) { return 1; };
    fake_add_member(s.fake, 0, "Hana", true, false, true, 22, "zz");
    s.fake.members.back().bios_known = 1;
    s.fake.members.back().bios_dump_present = 1;
    fake_add_member(s.fake, 1, "Mira", false, true, true, 0, "");
    ZephraLauncherCNetplayMember &me = s.fake.members.back();
    me.bios_known = me.bios_dump_present = 1;
    me.card_capable = me.has_card = me.card_offered = 1;
    static std::vector<std::pair<int, int>> offers;
    offers.clear();
    s.fake.table.set_memory_card_offer = [](void *, int card, int offer) {
        offers.emplace_back(card, offer);
    };
    s.model.netplay_mode = 2;
    netplay_state(&s.model).rom_prompt_dismissed = 1;
    EXPECT_EQ(s.run_script(7, "wait:8;shot:" + shots_dir() +
                                  "/netplay_linked_room.png;click:" + std::to_string(kCardIconX) + "," +
                                  std::to_string(kCardIconY) + ";wait:3;quit"),
              2);
    ASSERT_FALSE(offers.empty());
    const int card = lobby_memcard_offer_value(&s.model);
    EXPECT_EQ(offers.front(), std::make_pair(card, -1))
        << "each frame tells the host of the slot-1 card, unchanged";
    EXPECT_NE(std::find(offers.begin(), offers.end(), std::make_pair(card, 0)), offers.end())
        << "the click withdrew the offer";
}

// A guest with the game in place whose lobby runs a mod that needs a file this machine lacks.
TEST(NetplayScreens, ModFilesNeeded) {
    VELKORA_REQUIRE_DISPLAY();
    ZephraLauncherCMods mods = fake_mods();
    mods.resource_count = [](void *, const char *, const char *) { return 1; };
    mods.describe_resource = [](void *, const char *, const char *, int, ZephraLauncherCModResource *r) {
        std::snprintf(r->id, sizeof r->id, "boot");
        std::snprintf(r->label, sizeof r->label, "Colour boot ROM");
        r->required = 1;
        return 1;
    };
    Screen s;
    s.model.mods = &mods;
    s.fake.in_room = true;
    fake_add_member(s.fake, 0, "Hana", true, false, true, 31, "");
    fake_add_member(s.fake, 1, "Mira", false, true, true, 0, "");
    s.fake.table.lobby_mod_count = [](void *) { return 1; };
    s.fake.table.get_lobby_mod = [](void *, int, ZephraLauncherCNetplayLobbyMod *out) {
        std::snprintf(out->package_id, sizeof out->package_id, "colour");
        std::snprintf(out->name, sizeof out->name, "Velkora colour");
        std::snprintf(out->feature_ids, sizeof out->feature_ids, "dx");
        out->available = 1;
        return 1;
    };
    // The game in place (this fake product declares no checksum, so a sized image is ready).
    std::snprintf(s.model.content_path, sizeof s.model.content_path, "/tmp/velkora.gb");
    std::snprintf(s.model.content_display_name, sizeof s.model.content_display_name, "velkora.gb");
    std::snprintf(s.model.content_size_text, sizeof s.model.content_size_text, "32 KiB");
    s.model.content_size = 32768;
    s.model.bios_ok = 1;
    s.model.netplay_mode = 2;
    mod_files_needed_state() = ModFilesNeededState{};
    EXPECT_EQ(s.run(7, shots_dir() + "/netplay_mod_files_needed.png"), 2);
    EXPECT_TRUE(mod_files_needed_state().open);
    EXPECT_EQ(mod_files_needed_state().key, "colour/dx/boot;");
}

// Another player asks to swap seats; "Keep my seat" declines and every request after it is declined
// without a dialog while the countdown runs.
TEST(NetplayScreens, SwapRequestKeptSeat) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s;
    s.fake.in_room = true;
    fake_add_member(s.fake, 0, "Hana", true, false, true, 31, "");
    fake_add_member(s.fake, 1, "Mira", false, true, true, 0, "");
    static std::vector<int> answers;
    answers.clear();
    s.fake.table.incoming_swap_request = [](void *, char *name, int size, int *their_seat) {
        std::snprintf(name, static_cast<size_t>(size), "%s", "Hana %n");
        *their_seat = 0;
        return 1;
    };
    s.fake.table.answer_swap_request = [](void *, int accept) { answers.push_back(accept); };
    s.model.netplay_mode = 2;
    netplay_state(&s.model).rom_prompt_dismissed = 1;
    EXPECT_EQ(s.run_script(7, "wait:8;shot:" + shots_dir() + "/netplay_swap_request.png;click:" +
                                  std::to_string(kKeepSeatX) + "," + std::to_string(kKeepSeatY) +
                                  ";wait:4;shot:" + shots_dir() + "/netplay_swap_declining.png;quit"),
              2);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 1), 0);
    EXPECT_GE(answers.size(), 2u) << "the click and the requests declined after it";
    EXPECT_GT(netplay_state(&s.model).swap_decline_until, 0.0);
}

TEST(NetplayScreens, WithoutNetplayNothingIsDrawnOrCalled) {
    VELKORA_REQUIRE_DISPLAY();
    const std::string dir = shots_dir();
    for (int page : {8, 3, 7}) {
        Screen s;
        s.model.netplay_enabled = 0; // the product: the host offers no netplay
        s.fake.in_room = true;
        EXPECT_EQ(s.run(page, dir + "/netplay_off_" + std::to_string(page) + ".png"), 2);
        EXPECT_EQ(s.fake.calls, 0) << page;
    }
}
