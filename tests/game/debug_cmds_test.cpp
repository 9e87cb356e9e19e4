// The game's debug commands, answered through the host's real debug server: replies are read back by a
// loopback client, the scripted chord lands in the host's input automation, and the probe commands run
// the server's own save, load and screenshot commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "debug_client.h"
#include "debug_cmds.h"
#include "debug_server.h"
#include "game.h"
#include "game_seam.h"
#include "game_test_env.h"
#include "gb.h"
#include "input_auto.h"
#include "json_lite.h"
#include "mods_settings.h"
#include "ws_state.h"

namespace fs = std::filesystem;
using namespace game_test;

namespace {

// The parsed reply, or a null value (and a test failure) when the line is not one JSON object.
json_value parse_reply(const std::string &line) {
    json_value v;
    json_reader reader(line);
    // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
    // value. A line that fails here still goes back to the caller, so callers check the result of
    // find() against null before they read a member.
    EXPECT_TRUE(reader.parse(v) && v.type == json_value::kind::object) << line;
    return v;
}

// Gives a test an open client and a server that knows the game's command handler, with settings
// loaded from a newly made, empty folder. The game's state behind ws_state() and the width globals
// lie outside the fixture, so tests that write to them keep a copy and put it back themselves.
class DebugCmds : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_folders();
        // Values set in the caller's shell would otherwise be visible to the code under test and
        // could change the settings the tests expect.
        for (const char *v : {"VKRA_WIDESCREEN", "VKRA_DX", "VKRA_SPAWNS"})
            unsetenv(v);
        // The folder is emptied before the settings are loaded, so no vkra-mods.ini from an
        // earlier run is there. Tests count on the values that result, such as Width -1 and Spawns
        // 1, and the commit test reads the written file back from here.
        dir = root() / "debugcmds";
        fs::remove_all(dir);
        fs::create_directories(dir);
        mods_load_settings(dir.c_str());
        // As the program's frame loop does, the server is handed the game's command answer.
        dbg_set_host(&kHost);
        // A failed ASSERT in SetUp makes gtest skip the test body but still run TearDown, which is
        // why ctx has to start as null.
        ASSERT_TRUE(client.open());
    }
    // The order matters: the client closes first, then the server loses its host table and its
    // machine pointer, and the machine is destroyed last. Destroying it earlier would leave the
    // server holding a pointer to freed memory.
    void TearDown() override {
        client.close_all();
        dbg_set_host(nullptr);
        dbg_set_context(nullptr);
        if (ctx)
            gb_destroy(ctx);
    }
    // Runs one command of the game and returns its reply lines.
    std::vector<std::string> ask(const char *cmd, const std::string &line = "{}", int id = 7) {
        // Calls the game's handler directly and lets the client collect what is sent meanwhile, so
        // the request itself does not pass through the server. A return of 1 means the game took
        // the command, even when its reply says ok false. The default id 7 is the one seen in most
        // expected replies.
        return client.collect([&] { EXPECT_EQ(game_handle_debug_cmd(cmd, id, line.c_str()), 1) << cmd; });
    }
    // Static, because the server is given its address and not a temporary that would end with
    // SetUp.
    static constexpr dbg_host_t kHost = {nullptr, game_handle_debug_cmd};
    fs::path dir;
    debug_test::Client client;
    // Owned by the fixture once a test sets it; TearDown destroys it. A test that makes its own
    // local machine has to destroy that one itself.
    gb_context_t *ctx = nullptr;
};

} // namespace

// Pins down how the search works: it finds the quoted name, skips spaces around the colon but not
// a tab, and copies up to the next quote or the end of the line. It knows no escapes, so a\"b
// gives a and a backslash.
TEST_F(DebugCmds, StringMembersAreReadByPlainSearch) {
    struct Case {
        const char *line;
        int result;
        const char *value;
    };
    // Has to be declared before the table and outlive it, since the last case keeps a pointer into
    // this string. Its 120 characters exceed the 96-byte buffer, so 95 of them and the terminator
    // are expected.
    const std::string long_value = "{\"k\":\"" + std::string(120, 'x') + "\"}";
    const Case cases[] = {
        {"{\"k\":\"abc\"}", 1, "abc"},
        {"{\"k\" :   \"a b\"}", 1, "a b"},
        {"{\"k\":\"\"}", 1, ""},
        {"{\"k\":\"a\\\"b\"}", 1, "a\\"},
        {"{\"k\":\"open", 1, "open"},
        {"{\"k\":5}", 0, nullptr},
        {"{\"k\":\t\"tab\"}", 0, nullptr},
        {"{\"k\"}", 0, nullptr},
        {"{\"kk\":\"x\"}", 0, nullptr},
        {"{\"tag\":\"k\",\"n\":5,\"k\":\"late\"}", 0, nullptr}, // the first "k" is a value
        {long_value.c_str(), 1, nullptr},
    };
    for (const Case &c : cases) {
        char out[96];
        // The filler shows whether a refused call wrote to the buffer: the first byte must still
        // be '#' afterwards.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(json_string_field(c.line, "k", out), c.result) << c.line;
        // Three kinds of case: a value to compare, a refusal that must leave the buffer alone, and
        // a success without a value, which stands for the cut-off long text.
        if (c.value)
            EXPECT_STREQ(out, c.value) << c.line;
        else if (c.result == 0)
            EXPECT_EQ(out[0], '#') << "output written on refusal: " << c.line;
        else
            EXPECT_EQ(std::string(out), std::string(95, 'x'));
    }
    char out[96];
    EXPECT_EQ(json_string_field(nullptr, "k", out), 0);
}

// The steps build on each other: the failed commit leaves a status text that a later refusal
// repeats, and the final commit writes what all the earlier switches and options left in the
// table. Moving a step changes the replies after it.
TEST_F(DebugCmds, ModCommandsDriveTheTableAndCommit) {
    const mods_settings_t *s = mods_settings();
    // The request has no "enabled" member, and the reply shows that this counts as 1.
    EXPECT_EQ(ask("vkra_mod_enable", "{\"package\":\"vkra-dx-color\",\"feature\":\"dx-color\"}"),
              std::vector<std::string>{
                  "{\"id\":7,\"ok\":true,\"package\":\"vkra-dx-color\",\"feature\":\"dx-color\","
                  "\"enabled\":1,\"error\":\"\"}"});
    EXPECT_EQ(s->DX, 1);
    EXPECT_EQ(gb_active_body_name(), nullptr) << "switching the mod does not change a running build";

    // DX on and no patch: the commit answers ok with committed 0 and the status text.
    EXPECT_EQ(
        ask("vkra_mod_commit"),
        std::vector<std::string>{"{\"id\":7,\"ok\":true,\"committed\":0,\"error\":\"DX color needs "
                                 "vkradx_v181.bps next to the executable. Turn DX color off to play the "
                                 "faithful build.\"}"});

    // The echoed number is the one read, not the stored 0 or 1.
    EXPECT_EQ(
        ask("vkra_mod_enable",
            "{\"package\":\"vkra-adaptive-widescreen\",\"feature\":\"adaptive-widescreen\",\"enabled\":9}")
            [0],
        "{\"id\":7,\"ok\":true,\"package\":\"vkra-adaptive-widescreen\",\"feature\":\"adaptive-widescreen\","
        "\"enabled\":9,\"error\":\"\"}");
    EXPECT_EQ(s->AdaptiveWidescreen, 1);
    // DX has to be off again for the commit at the end to succeed, because the patch is absent.
    // Switching it off does not clear the stored status text, which the next refusal still
    // reports.
    ask("vkra_mod_enable", "{\"package\":\"vkra-dx-color\",\"feature\":\"dx-color\",\"enabled\":0}");
    EXPECT_EQ(s->DX, 0);

    // A refused switch reports the status text of the last failed commit.
    EXPECT_EQ(
        ask("vkra_mod_enable", "{\"package\":\"vkra-dx-color\",\"feature\":\"aspect\"}")[0],
        "{\"id\":7,\"ok\":false,\"package\":\"vkra-dx-color\",\"feature\":\"aspect\",\"enabled\":1,"
        "\"error\":\"DX color needs vkradx_v181.bps next to the executable. Turn DX color off to play the "
        "faithful build.\"}");
    EXPECT_EQ(ask("vkra_mod_enable", "{\"package\":\"vkra-dx-color\"}")[0],
              "{\"id\":7,\"ok\":false,\"error\":\"need package and feature\"}");

    const std::string wide = "\"package\":\"vkra-adaptive-widescreen\",\"feature\":\"adaptive-widescreen\"";
    // The ratio becomes a width in pixels at the screen height of 144 lines: 144 * 21 / 9 = 336.
    EXPECT_EQ(ask("vkra_mod_option", "{" + wide + ",\"option\":\"aspect\",\"value\":\"21:9\"}")[0],
              "{\"id\":7,\"ok\":true,\"option\":\"aspect\",\"value\":\"21:9\",\"error\":\"\"}");
    EXPECT_EQ(s->Width, 336);
    // Option values are matched with their case: the feature list shows "Fit", so "fit" is refused
    // and the width stays at 336. The 21 characters compared reach just past the ok member, which
    // leaves the error wording out of the check.
    EXPECT_EQ(
        ask("vkra_mod_option", "{" + wide + ",\"option\":\"aspect\",\"value\":\"fit\"}")[0].substr(0, 21),
        "{\"id\":7,\"ok\":false,\"o");
    EXPECT_EQ(s->Width, 336);
    const std::string need = "{\"id\":7,\"ok\":false,\"error\":\"need package, feature, option and value\"}";
    // A number in place of the text counts as a missing member, so the reply is the same as for a
    // line with no option at all.
    EXPECT_EQ(ask("vkra_mod_option", "{" + wide + ",\"option\":\"aspect\",\"value\":256}")[0], need);
    EXPECT_EQ(ask("vkra_mod_option", "{" + wide + ",\"value\":\"Fit\"}")[0], need);

    EXPECT_EQ(ask("vkra_mod_commit")[0], "{\"id\":7,\"ok\":true,\"committed\":1,\"error\":\"\"}");
    // Width and DX come from the steps above. Spawns was not touched here and is written with its
    // loaded value, so the commit saves the whole table and not just the changes.
    EXPECT_EQ(read_text(dir / "vkra-mods.ini"), "[Mods]\nAdaptiveWidescreen=1\nWidth=336\nDX=0\nSpawns=1\n");
}

TEST_F(DebugCmds, FeatureListDescribesBothFeatures) {
    // Set directly in the table so that the list shows "Original" for enemy spawns. The DX entry
    // reports its missing patch even though the feature is switched off, hence has_error 1 beside
    // enabled 0.
    mods_settings()->Spawns = 0;
    EXPECT_EQ(
        ask("vkra_mod_features", "", 3),
        std::vector<std::string>{
            "{\"id\":3,\"ok\":true,\"count\":2,\"features\":[{\"package\":\"vkra-adaptive-widescreen\","
            "\"feature\":\"adaptive-widescreen\",\"name\":\"Adaptive widescreen\",\"group\":\"Presentation\","
            "\"enabled\":0,\"has_error\":0,\"status\":\"Disabled\",\"options\":[{\"id\":\"aspect\",\"label\":"
            "\"Aspect ratio\",\"value\":\"Fit\"},{\"id\":\"spawns\",\"label\":\"Enemy spawns\",\"value\":"
            "\"Original\"}]},{\"package\":\"vkra-dx-color\",\"feature\":\"dx-color\",\"name\":\"DX color\","
            "\"group\":\"Presentation\",\"enabled\":0,\"has_error\":1,\"status\":\"Unavailable: "
            "vkradx_v181.bps is missing next to the executable. The faithful build will run.\",\"options\":"
            "[]}]}"});
}

TEST_F(DebugCmds, WidthButtonsAndModState) {
    const int32_t saved = game_wide_width_setting;
    game_wide_width_setting = 256;
    struct WidthCase {
        const char *line;
        int32_t requested;
    };
    // The rows run in order on one setting that starts at 256, and each reply gives the value in
    // force after the request. -1 is accepted as it is, and 4096 is the largest width: 4097 still
    // answers 4096.
    const WidthCase widths[] = {
        {"{\"width\":100}", 256}, {"{\"width\":0}", 256},     {"{}", 256},
        {"{\"width\":-1}", -1},   {"{\"width\":4096}", 4096}, {"{\"width\":4097}", 4096},
    };
    for (const WidthCase &c : widths)
        EXPECT_EQ(ask("vkra_width", c.line)[0],
                  "{\"id\":7,\"requested\":" + std::to_string(c.requested) + "}")
            << c.line;
    EXPECT_EQ(mods_settings()->Width, -1) << "the width setting is not touched";

    // The chord replaces the scripted input: held from cycle 0 for the longest span.
    struct ButtonCase {
        const char *line;
        uint8_t dirs, buttons; // active low, as the joypad lines see them
    };
    // The low four bits of the number are the directions and the next four the buttons, and a
    // pressed key clears its bit. 145 is 0x91: bit 0 gives 0xFF - 0x01 = 0xFE for the directions,
    // and bits 4 and 7 become bits 0 and 3 of the buttons, 0xFF - 0x09 = 0xF6.
    const ButtonCase buttons[] = {
        {"{\"buttons\":145}", 0xFE, 0xF6}, // right, A, start
        {"{\"buttons\":255}", 0xF0, 0xF0}, {"{\"buttons\":0}", 0xFF, 0xFF}, {"{}", 0xFF, 0xFF},
        {"{\"buttons\":256}", 0xFF, 0xFF}, // no button bit set
    };
    for (const ButtonCase &c : buttons) {
        parse_input_tokens("F0:A:1000"); // something to replace
        // Output printed during the command is caught and dropped. Both captures must be ended
        // before the next round, because gtest allows one capture of a stream at a time.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::vector<std::string> lines = ask("vkra_buttons", c.line);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(lines, std::vector<std::string>{"{\"id\":7,\"ok\":true}"}) << c.line;
        // The lines are sampled at a later point than the start, so a chord that was held just
        // briefly would not pass.
        apply_scripted_input(5, 1000000);
        EXPECT_EQ(scripted_joypad[0], c.dirs) << c.line;
        EXPECT_EQ(scripted_joypad[1], c.buttons) << c.line;
    }
    parse_input_tokens(nullptr);

    game_wide_width_setting = -1;
    // The wide flag, the view width and the spawn hook are compared with their live globals, as
    // this test does not set them. The rest is fixed: no patch gives dx_available 0, and with no
    // build running the body is an empty text.
    EXPECT_EQ(ask("vkra_mod_state")[0],
              "{\"id\":7,\"enabled\":" + std::to_string(game_compose_wide ? 1 : 0) +
                  ",\"width\":" + std::to_string(game_wide_view_width) +
                  ",\"requested\":-1,\"dx\":0,\"dx_available\":0,\"body\":\"\",\"margins\":1,\"spawns\":1,"
                  "\"spawns_hooked\":" +
                  std::to_string(ws_state().spawn_extend) + "}");
    game_wide_width_setting = saved;
}

TEST_F(DebugCmds, FlipLogPagesTheRingWithoutClearingIt) {
    ws_state_t &s = ws_state();
    const ws_state_t saved = s;
    s.flip_log_seq = 66; // two records overwritten: the reply starts at 2
    s.flips = 66;
    s.debounced = 4;
    s.narrowed = 1;
    ws_flip_record_t &r = s.flip_log[65 % kWsFlipSlots];
    std::memset(&r, 0, sizeof r);
    r.frame = 1234;
    r.to_wide = 0;
    // The number is an index into the reason names that the gate log lists in order from "none" at
    // 0, so 6 is "camera".
    r.reject = 6;
    r.mode = 2;
    r.cgb = 1;
    r.tileset = 3;
    r.fail_run = 9;
    r.camera_x = 400;
    r.camera_y = 16;
    // Stored in 16 bits without a sign, as 65531; the reply has to print it as -5.
    r.score[0] = static_cast<uint16_t>(-5);
    r.score[1] = 40;
    r.attr_score[0] = 1;
    r.attr_score[1] = 2;
    const std::vector<std::string> lines = ask("vkra_flip_log");
    ASSERT_EQ(lines.size(), 66u);
    EXPECT_EQ(lines[0],
              "{\"id\":7,\"ok\":true,\"seq\":66,\"first\":2,\"flips\":66,\"debounced\":4,\"narrowed\":1,"
              "\"debounce\":6}");
    EXPECT_EQ(lines[64],
              "{\"id\":7,\"ok\":true,\"seq\":65,\"frame\":1234,\"to_wide\":0,\"reason\":\"camera\","
              "\"mode\":2,\"cgb\":1,\"tileset\":3,\"fail_run\":9,\"cam\":[400,16],\"score\":[-5,40],"
              "\"attr_score\":[1,2]}");
    EXPECT_EQ(lines[65], "{\"id\":7,\"ok\":true,\"end\":true,\"seq\":66}");
    // Reading the log must leave the count alone, so that a second request gives the same records.
    EXPECT_EQ(s.flip_log_seq, 66u);
    s = saved;
}

// A return of 0 with nothing sent leaves the answer to the server. Command words are matched with
// their case, so the upper-case form of a real command is unknown too.
TEST_F(DebugCmds, UnknownWordsAreLeftToTheServer) {
    const std::vector<std::string> lines = client.collect([] {
        EXPECT_EQ(game_handle_debug_cmd("vkra_nothing", 1, "{}"), 0);
        EXPECT_EQ(game_handle_debug_cmd("VKRA_MOD_STATE", 1, "{}"), 0);
    });
    EXPECT_TRUE(lines.empty());
}

TEST_F(DebugCmds, GateLogWindowFollowsSinceAndLimit) {
    ws_state_t &s = ws_state();
    const ws_state_t saved = s;
    s.gate_log_seq = 300; // records 44..299 are kept
    struct Case {
        const char *line;
        uint32_t first;
        uint32_t dropped;
        size_t records;
    };
    // The ring keeps 256 records, so the oldest is 300 - 256 = 44. The first one sent is the
    // largest of "since", 44 and 300 minus the limit, which is 64 by default and at least 1.
    // "dropped" counts just the records from "since" on that were overwritten: since 10 gives 44 -
    // 10 = 34. Those cut by the limit are not in it.
    const Case cases[] = {
        {"{}", 236, 44, 64},
        {"{\"since\":10}", 236, 34, 64},
        {"{\"since\":290}", 290, 0, 10},
        {"{\"since\":300}", 300, 0, 0},
        {"{\"since\":0,\"limit\":1000}", 44, 44, 256},
        {"{\"limit\":0}", 299, 44, 1},
        {"{\"since\":295,\"limit\":2}", 298, 0, 2},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> lines = ask("vkra_gate_log", c.line);
        ASSERT_EQ(lines.size(), c.records + 2) << c.line;
        // The comma at the end makes the last number match as a whole, so 44 does not pass for
        // 440.
        const std::string window = "\"seq\":300,\"first\":" + std::to_string(c.first) +
                                   ",\"dropped\":" + std::to_string(c.dropped) + ",";
        EXPECT_NE(lines[0].find(window), std::string::npos) << c.line << "\n" << lines[0];
        if (c.records) {
            EXPECT_EQ(lines[1].rfind("{\"id\":7,\"ok\":true,\"seq\":" + std::to_string(c.first) + ",", 0),
                      0u);
        }
        EXPECT_EQ(lines.back(), "{\"id\":7,\"ok\":true,\"end\":true,\"seq\":300}");
    }

    s.reason_counts[6] = 5;
    // Record 299 is in slot 299 - 256 = 43. cell_count decides how many cells are printed, so cell
    // 0 is listed although it is all zero. Reason 10 is "attr" in the name order, and left is
    // stored unsigned but printed as -8.
    ws_gate_record_t &g = s.gate_log[299 % kWsGateSlots];
    std::memset(&g, 0, sizeof g);
    g.frame = 77;
    g.reason = 10;
    g.left = static_cast<uint16_t>(-8);
    g.cell_count = 2;
    g.cells[1].column = 3;
    g.cells[1].flags = 2;
    const std::vector<std::string> lines = ask("vkra_gate_log", "{\"since\":299}");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(
                  "\"reasons\":{\"none\":0,\"mode\":0,\"bonus\":0,\"transition\":0,\"lcdc\":0,\"window\":0,"
                  "\"camera\":5,\"negcoord\":0,\"blockid\":0,\"tile\":0,\"attr\":0,\"notable\":0,"
                  "\"rambank\":0}}"),
              std::string::npos);
    EXPECT_EQ(lines[1],
              "{\"id\":7,\"ok\":true,\"seq\":299,\"frame\":77,\"reason\":\"attr\",\"mode\":0,\"lcdc\":0,"
              "\"wy\":0,\"wx\":0,\"bonus\":0,\"transition\":0,\"cgb\":0,\"tileset\":0,\"wram_bank\":0,"
              "\"ram_bank\":0,\"rom_bank\":0,\"ly\":0,\"cam\":[0,0],\"left\":-8,\"top\":0,\"score\":[0,0],"
              "\"attr_score\":[0,0],\"prio_diff\":0,\"cells\":[{\"tx\":0,\"ty\":0,\"block\":0,\"tile\":0,"
              "\"hw_tile\":0,\"attr\":0,\"hw_attr\":0,\"flags\":0},{\"tx\":3,\"ty\":0,\"block\":0,"
              "\"tile\":0,\"hw_tile\":0,\"attr\":0,\"hw_attr\":0,\"flags\":2}]}");
    s = saved;
}

TEST_F(DebugCmds, SpawnStateListsRecordsUpToTheEndMarker) {
    ws_state_t &s = ws_state();
    const ws_state_t saved = s;
    std::memset(s.spawn_table, 0, sizeof s.spawn_table);
    std::memset(s.spawn_record_flags, 0, sizeof s.spawn_record_flags);
    // Record 0 at 0xAB00 is not listed; records at 0xAB06 and 0xAB0C, then the end marker.
    s.spawn_table[0] = 0x11;
    // A record is six bytes: the x position with its high byte first, 0x0120 = 288, then the value
    // shown as f. Table offset 6 is address 0xAB06, or 43782, and flag 1 belongs to that same
    // record. The 255 at offset 18 ends the list.
    const uint8_t first[6] = {0x01, 0x20, 7, 0, 0, 0};
    std::memcpy(&s.spawn_table[6], first, 6);
    s.spawn_table[12] = 0x00;
    s.spawn_table[13] = 0x40;
    s.spawn_table[18] = 255;
    s.spawn_record_flags[1] = 1;
    // Each slot holds its own number as the frame. After 70 skips in 64 slots the oldest one kept
    // is in slot 70 - 64 = 6, so the list starts with frame 6, wraps round and ends with frame 5.
    s.skip_total = 70; // the six oldest skips are gone
    for (int i = 0; i < kWsSkipSlots; ++i)
        s.spawn_skips[i] = ws_skip_record_t{i, 0, 0, 0, 0, 0, 0};
    const std::string line = ask("vkra_spawn_state")[0];
    EXPECT_NE(
        line.find("\"records\":[{\"a\":43782,\"x\":288,\"f\":7,\"seen\":1},{\"a\":43788,\"x\":64,\"f\":0,"
                  "\"seen\":0}],\"records_shown\":2,\"records_truncated\":0,\"skips\":[{\"frame\":6,"),
        std::string::npos)
        << line;
    EXPECT_NE(line.find("{\"frame\":5,\"cam_x\":0,\"edge\":0,\"prev_edge\":0,\"x\":0,\"a\":0,\"stepped\":0}],"
                        "\"skips_shown\":64,\"skips_truncated\":0,\"skip_total\":70}"),
              std::string::npos)
        << line;

    // Without an end marker the list stops after 84 records and fits the text limit.
    std::memset(s.spawn_table, 0x99, sizeof s.spawn_table);
    // 0x99 is not the end marker, so the limit on the count has to stop the list. Record 84 lies
    // at 0xAB00 + 84 * 6 = 0xACF8, which is 44280; the next would be 44286.
    const std::string full = ask("vkra_spawn_state")[0];
    EXPECT_NE(full.find("\"records_shown\":84,\"records_truncated\":0"), std::string::npos);
    EXPECT_NE(full.find("{\"a\":44280,"), std::string::npos) << "the 84th record, at 0xACF8";
    EXPECT_EQ(full.find("{\"a\":44286,"), std::string::npos);
    s = saved;
}

TEST_F(DebugCmds, SpritesListDrawnObjectsAndVisibleOam) {
    ws_state_t &s = ws_state();
    const ws_state_t saved = s;
    s.sprites = 1;
    s.left = 100;
    s.top = 20;
    s.objects[0] = ws_object_t{90, 30, 5, 0x20, {0, 0}};
    std::memset(s.oam, 0, sizeof s.oam);
    // OAM positions are offset by 8 in X and 16 in Y, so this object sits at the top left of the
    // screen. Added to left 100 and top 20 it is reported at 100, 20. The clipped one comes out at
    // 100 + 0 - 8 = 92 and 20 + 159 - 16 = 163.
    const uint8_t shown[4] = {16, 8, 3, 0x80}; // Y, X, tile, attributes
    const uint8_t clipped[4] = {159, 0, 4, 0}; // X 0: off the left edge
    const uint8_t hidden[4] = {160, 50, 1, 0}; // Y 160: below the screen
    std::memcpy(&s.oam[4 * 2], shown, 4);
    std::memcpy(&s.oam[4 * 5], clipped, 4);
    std::memcpy(&s.oam[4 * 6], hidden, 4);
    const std::vector<std::string> lines = ask("vkra_sprites");
    // The header, one tapped object, two OAM entries and the end line. The hidden entry and the
    // zeroed ones give no line, and the OAM lines carry their table index, 2 and 5, not a running
    // number.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("{\"id\":7,\"ok\":true,\"count\":1,\"left\":100,\"top\":20,", 0), 0u);
    EXPECT_EQ(lines[1],
              "{\"id\":7,\"ok\":true,\"i\":0,\"x\":90,\"y\":30,\"tile\":5,\"attr\":32,\"src\":\"tap\"}");
    EXPECT_EQ(lines[2],
              "{\"id\":7,\"ok\":true,\"i\":2,\"x\":100,\"y\":20,\"tile\":3,\"attr\":128,\"oam_x\":8,"
              "\"oam_y\":16,\"src\":\"oam\"}");
    EXPECT_EQ(lines[3], "{\"id\":7,\"ok\":true,\"i\":5,\"x\":92,\"y\":163,\"tile\":4,\"attr\":0,\"oam_x\":0,"
                        "\"oam_y\":159,\"src\":\"oam_clipped\"}");
    EXPECT_EQ(lines[4], "{\"id\":7,\"ok\":true,\"end\":true}");
    s = saved;
}

// Checks one marked cell by hand through both sources: the level data (block, tile, attribute) and
// the tile map in video memory. The flags are indexed by row and then column, on a grid of 21 by
// 18 cells; 1 is drawn as t, 2 as a, and 0 as a dot.
TEST_F(DebugCmds, ScoreMapShowsCellsAndDerivesMisses) {
    ws_state_t &s = ws_state();
    const ws_state_t saved = s;
    std::memset(s.cell_flags, 0, sizeof s.cell_flags);
    s.regs[1] = 16; // SCX: tile-map column 2 at the left edge
    s.regs[2] = 8;  // SCY: tile-map row 1 at the top
    s.left = 8;     // bit 3 set: the column parity flips
    s.top = 16;
    s.cell_flags[0][1] = 2;
    s.cell_flags[17][20] = 1;
    // Cell 1, 0 is at wx 8 + 8 = 16 and wy 16, which is block 1, 1 when divided by 16. Both
    // remainders are 0, so the first of the block's four tiles applies.
    s.block_map[1 * 256 + 1] = 9; // wx 16, wy 16
    s.block_tiles[9 * 4 + 0] = 0x42;
    s.attr_table = 1;
    s.tile_attrs[0x42] = 6;
    // The tile-map cell is (1 + 0) * 32 + 2 + 1 = 35. The tile is read at 0x1800 and its attribute
    // at the same place 0x2000 further on, in the second bank. 0x43 against 0x42 and 1 against 6
    // make the mismatch seen in the reply.
    s.vram[0x1800 + 35] = 0x43;
    s.vram[0x3800 + 35] = 1;
    const std::string line = ask("vkra_score_map")[0];
    EXPECT_NE(line.find("\"map\":[\".a...................\","), std::string::npos) << line;
    EXPECT_NE(line.find(",\"....................t\"],"), std::string::npos) << line;
    EXPECT_NE(
        line.find("\"misses\":[{\"tx\":1,\"ty\":0,\"wx\":16,\"wy\":16,\"cell\":35,\"block\":9,\"tile\":66,"
                  "\"hw_tile\":67,\"attr\":6,\"hw_attr\":1},{\"tx\":20,\"ty\":17,\"wx\":168,\"wy\":152,"),
        std::string::npos)
        << line;
    s = saved;
}

TEST_F(DebugCmds, FireballsReportSlotsAndPageTheDeathLog) {
    ws_state_t &s = ws_state();
    const ws_state_t saved = s;
    s.ctx = nullptr;
    s.view_left = -40;
    s.view_width = 256;
    // The log has 32 slots, so record 34 is in slot 2. The reply is a header, 32 records and an
    // end line, 34 in all.
    s.fb_deaths = 35; // three records overwritten: the log starts at 3
    ws_death_record_t &d = s.death_log[34 % kWsDeathSlots];
    d = ws_death_record_t{500, 1, 300, 96, 70, 1, -40, 256, 230, 2};
    std::vector<std::string> lines = ask("vkra_fireballs");
    ASSERT_EQ(lines.size(), 34u) << "no slot lines without a machine";
    // The reach is the view widened by the overshoot on both sides: -40 - 32 = -72 and -40 + 256 +
    // 32 = 248.
    EXPECT_NE(lines[0].find("\"camera_live\":0,\"reach\":[-72,248],\"overshoot\":32,"), std::string::npos);
    EXPECT_EQ(lines[1].rfind("{\"id\":7,\"ok\":true,\"seq\":3,\"death\":true,", 0), 0u);
    EXPECT_EQ(lines[32],
              "{\"id\":7,\"ok\":true,\"seq\":34,\"death\":true,\"frame\":500,\"slot\":1,\"x\":300,\"y\":96,"
              "\"rel\":70,\"dir\":1,\"cam_x\":230,\"view_left\":-40,\"view_width\":256,\"cause\":"
              "\"failclosed\"}");
    EXPECT_EQ(lines[33], "{\"id\":7,\"ok\":true,\"end\":true,\"seq\":35}");
    EXPECT_EQ(ask("vkra_fireballs", "{\"since\":34}").size(), 3u);

    // With a machine: the two slots from cartridge RAM, placed against the live camera word at FFCA.
    std::vector<uint8_t> eram(0x2000, 0), hram(127, 0);
    // The y and x words are stored low byte first: 0x60, 0x00 is 96 and 0x2C, 0x01 is 300. Slot 0
    // stays all zero and is reported as not live.
    const uint8_t slot1[6] = {1, 0x60, 0x00, 0x2C, 0x01, 3}; // live, y 96, x 300, direction 3
    std::memcpy(&eram[0x890], slot1, 6);
    hram[0xFFCA - 0xFF80] = 0xE6; // camera 230
    const gb_config_t config{};
    gb_context_t *machine = gb_create(&config);
    ASSERT_NE(machine, nullptr);
    // The machine's own buffers are kept aside while it points at the test's vectors. They must be
    // back in place before gb_destroy, or it would be handed memory that the vectors own.
    uint8_t *own_eram = machine->eram;
    const uint64_t own_size = machine->eram_size;
    uint8_t *own_hram = machine->hram;
    machine->eram = eram.data();
    machine->eram_size = eram.size();
    machine->hram = hram.data();
    s.ctx = machine;
    s.fb_deaths = 0;
    lines = ask("vkra_fireballs");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("\"camera_live\":230,"), std::string::npos);
    // The live slots measure rel from 80 pixels left of the camera word: 0 - (230 - 80) = -150
    // here, and 300 - 150 = 150 for slot 1. The rel of a death record is printed as it was stored.
    EXPECT_EQ(lines[1],
              "{\"id\":7,\"ok\":true,\"slot\":0,\"live\":0,\"x\":0,\"y\":0,\"dir\":0,\"rel\":-150}");
    EXPECT_EQ(lines[2],
              "{\"id\":7,\"ok\":true,\"slot\":1,\"live\":1,\"x\":300,\"y\":96,\"dir\":3,\"rel\":150}");
    machine->eram = own_eram;
    machine->eram_size = own_size;
    machine->hram = own_hram;
    gb_destroy(machine);
    s = saved;
}

TEST_F(DebugCmds, ViewReportsFieldsUnderTheirNames) {
    ws_state_t &s = ws_state();
    const ws_state_t saved = s;
    s.ctx = nullptr;
    // The second number is the total, 378 = 21 * 18 cells, and the reply uses it for paint_score
    // as well.
    s.score[0] = 300;
    s.score[1] = 378;
    s.paint_score = 290;
    s.reject = 8;
    s.overlay = 0;
    // The palette bytes are low byte first, so the reply shows 0x1234 = 4660.
    s.bg_palette_ram[0] = 0x34;
    s.bg_palette_ram[1] = 0x12;
    s.regs[1] = 5; // SCX
    s.regs[2] = 7; // SCY
    s.regs[5] = 0xE4;
    // The reply puts the high and low counts in pairs by index, so 1, 2, 3, 4 would come out in
    // another order if the arrays were printed one after the other.
    s.spawn_reads_high[0] = 1;
    s.spawn_reads_low[0] = 2;
    s.spawn_reads_high[1] = 3;
    s.spawn_reads_low[1] = 4;
    s.view_left = 10;
    s.view_width = 300;
    s.frame = 99;
    std::string line = ask("vkra_view")[0];
    for (const char *part : {"\"score\":[300,378],", "\"paint_score\":[290,378],", "\"reject\":\"blockid\",",
                             "\"overlay\":\"\",", "\"used_bgp\":228,\"used_bg_pal0\":4660,",
                             "\"camera_live\":[0,0],\"scy_live\":0,\"scx_live\":0,",
                             "\"transition_flag\":0,\"scy\":7,\"scx\":5,", "\"spawn_reads\":[1,2,3,4],",
                             "\"fb_reach\":[-22,342],", "\"debounce\":6,", "\"frame\":99}"})
        EXPECT_NE(line.find(part), std::string::npos) << part << "\n" << line;
    EXPECT_EQ(line.rfind("{\"id\":7,\"valid\":", 0), 0u);
    s.overlay = 6;
    line = ask("vkra_view")[0];
    EXPECT_NE(line.find("\"overlay\":\"camera\","), std::string::npos);
    // The reason names end at index 12, "rambank". 13 is the first number past them and must give
    // an empty text instead of reading beyond the table.
    s.overlay = 13;
    line = ask("vkra_view")[0];
    EXPECT_NE(line.find("\"overlay\":\"\","), std::string::npos);
    s = saved;
}

TEST_F(DebugCmds, ProbeCommandsRunTheServersOwnCommands) {
    // Without a machine the server's command answers, not "unknown command".
    EXPECT_EQ(ask("vkra_save"), std::vector<std::string>{"{\"id\":7,\"ok\":false,\"error\":\"no context\"}"});

    const std::vector<uint8_t> image = read_file(VELKORA_MONO_IMAGE_PATH);
    // The cartridge header ends at 0x14F, and the type byte at 0x147 is read from it below.
    ASSERT_GT(image.size(), 0x150u);
    const gb_config_t config{};
    ctx = gb_create(&config);
    ASSERT_NE(ctx, nullptr);
    gb_load_rom(ctx, image.data(), image.size());
    ctx->mbc_type = image[0x147];
    gb_reset(ctx, true);
    dbg_set_context(ctx);
    const fs::path probe = state_dir() / "logs" / "probe.state";
    // A marker for the round trip: it is saved here, A is set to 0 before the load, and getting
    // 0x3C back shows that the state was really restored.
    ctx->a = 0x3C;
    std::vector<std::string> lines = ask("vkra_save");
    ASSERT_EQ(lines.size(), 1u);
    json_value reply = parse_reply(lines[0]);
    ASSERT_NE(reply.find("ok"), nullptr);
    EXPECT_TRUE(reply.find("ok")->b) << lines[0];
    ASSERT_NE(reply.find("path"), nullptr) << lines[0];
    EXPECT_EQ(fs::path(reply.find("path")->s), probe);
    EXPECT_TRUE(fs::exists(probe)) << "the default request names logs/probe.state in the state folder";

    // A line without "path" loads the probe state whatever else it says; one with a path uses it.
    ctx->a = 0;
    lines = ask("vkra_load", "{\"slot\":2}");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("{\"id\":7,\"ok\":true,\"path\":", 0), 0u) << lines[0];
    EXPECT_EQ(ctx->a, 0x3C);
    // No b.state was saved, so the failure shows that the given path was used and not the probe
    // state, which exists and would have loaded.
    EXPECT_EQ(ask("vkra_load", "{\"path\":\"b.state\"}"),
              std::vector<std::string>{"{\"id\":7,\"ok\":false,\"error\":\"load failed\"}"});
    EXPECT_EQ(
        ask("vkra_save", "{\"path\":\"../outside.state\"}"),
        std::vector<std::string>{"{\"id\":7,\"ok\":false,\"error\":\"path outside the state folder\"}"});

    lines = ask("vkra_capture");
    ASSERT_EQ(lines.size(), 1u);
    reply = parse_reply(lines[0]);
    // A picture can be composed only if the machine has a ppu, so either outcome is accepted, each
    // with its own exact reply.
    if (ctx->ppu) {
        EXPECT_TRUE(fs::exists(state_dir() / "logs" / "probe.ppm")) << lines[0];
        ASSERT_NE(reply.find("source"), nullptr) << lines[0];
        EXPECT_EQ(reply.find("source")->s, "composed") << "the default request composes the picture";
    } else {
        EXPECT_EQ(lines[0], "{\"id\":7,\"ok\":false,\"error\":\"no frame available\"}");
    }

    // In the program the words arrive through the server, which hands them to the game.
    lines = client.request("{\"cmd\":\"vkra_save\",\"id\":9,\"path\":\"c.state\"}");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("{\"id\":9,\"ok\":true,\"path\":", 0), 0u) << lines[0];
    // A relative path is taken from the state folder.
    EXPECT_TRUE(fs::exists(state_dir() / "c.state"));
}

TEST_F(DebugCmds, EchoedTextsStayValidJson) {
    // The members are read by plain search, so a quote ends them after a backslash and raw control bytes
    // are copied; the echo escapes both. The line is handed over directly (the server would refuse the
    // raw control bytes) and through the server.
    const std::string wide = "\"package\":\"vkra-adaptive-widescreen\",\"feature\":\"adaptive-widescreen\"";
    struct Case {
        const char *cmd;
        std::string line;
        const char *member; // an echoed member and the text it must decode to
        std::string decoded;
    };
    // The commands need not succeed: a refused switch or option still echoes its members, and that
    // echo is what is tested. When changing these texts, keep a character that is not a hex digit
    // after each \x escape, or the compiler reads it as part of the number.
    const Case cases[] = {
        {"vkra_mod_option", "{" + wide + ",\"option\":\"aspect\",\"value\":\"a\\\"b\"}", "value", "a\\"},
        {"vkra_mod_option", "{" + wide + ",\"option\":\"as\x01p\\\"\",\"value\":\"v\x1f\tw\"}", "option",
         "as\x01p\\"},
        {"vkra_mod_option", "{" + wide + ",\"option\":\"aspect\",\"value\":\"v\x1f\tw\"}", "value",
         "v\x1f\tw"},
        {"vkra_mod_enable", "{\"package\":\"p\\\",\"feature\":\"f\x02\"}", "package", "p\\"},
        {"vkra_mod_enable", "{\"package\":\"p\",\"feature\":\"f\x02\\\"}", "feature", "f\x02\\"},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> lines = ask(c.cmd, c.line);
        ASSERT_EQ(lines.size(), 1u) << c.line;
        const json_value reply = parse_reply(lines[0]);
        const json_value *member = reply.find(c.member);
        ASSERT_NE(member, nullptr) << lines[0];
        EXPECT_EQ(member->s, c.decoded) << lines[0];
    }
    // Through the server: an escaped quote in the request is a backslash and the end of the member here.
    const std::vector<std::string> lines =
        client.request("{\"cmd\":\"vkra_mod_option\",\"id\":4," + wide +
                       ",\"option\":\"aspect\",\"value\":\"a\\\"b\\u0001\"}");
    ASSERT_EQ(lines.size(), 1u);
    const json_value reply = parse_reply(lines[0]);
    ASSERT_NE(reply.find("value"), nullptr) << lines[0];
    EXPECT_EQ(reply.find("value")->s, "a\\");
}

TEST_F(DebugCmds, NumericMembersOfTheWrongKindAreRefused) {
    const mods_settings_t *s = mods_settings();
    // Switched on first, so that a wrong member read as 0 would show in the check after the loop.
    ask("vkra_mod_enable", "{\"package\":\"vkra-adaptive-widescreen\",\"feature\":\"adaptive-widescreen\"}");
    ASSERT_EQ(s->AdaptiveWidescreen, 1);
    const int32_t width = game_wide_width_setting;
    struct Case {
        const char *cmd, *line, *error;
    };
    // Covers a literal, texts, a fraction, null, an array and a number too large for 32 bits. A
    // present member of the wrong kind is refused with its own name in the error, while an absent
    // one takes its default in the other tests.
    const Case cases[] = {
        // A literal or a text must not switch the feature off as a 0 would.
        {"vkra_mod_enable",
         "{\"package\":\"vkra-adaptive-widescreen\",\"feature\":\"adaptive-widescreen\",\"enabled\":true}",
         "enabled must be an integer"},
        {"vkra_mod_enable",
         "{\"package\":\"vkra-adaptive-widescreen\",\"feature\":\"adaptive-widescreen\",\"enabled\":\"0\"}",
         "enabled must be an integer"},
        {"vkra_width", "{\"width\":\"wide\"}", "width must be an integer"},
        {"vkra_width", "{\"width\":320.5}", "width must be an integer"},
        {"vkra_buttons", "{\"buttons\":\"A\"}", "buttons must be an integer"},
        {"vkra_gate_log", "{\"since\":null}", "since must be an integer"},
        {"vkra_gate_log", "{\"limit\":[1]}", "limit must be an integer"},
        {"vkra_fireballs", "{\"since\":99999999999}", "since must be an integer"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            ask(c.cmd, c.line),
            std::vector<std::string>{std::string("{\"id\":7,\"ok\":false,\"error\":\"") + c.error + "\"}"})
            << c.line;
    EXPECT_EQ(s->AdaptiveWidescreen, 1);
    EXPECT_EQ(game_wide_width_setting, width);
}
