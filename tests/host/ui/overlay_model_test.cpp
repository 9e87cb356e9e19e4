// The overlay's decisions without a window: effective speed, the theme's colour sets, the latency
// arithmetic, the slot-delete line, port and room-code fields, the peer rows and the binding layout.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "gb.h"
#include "host_test_env.h"
#include "lan_discovery.h"
#include "overlay.h"
#include "overlay_model.h"
#include "save_files.h"

namespace {

// Each row drives the two functions with the same shortcut flags: overlay_effective_speed takes
// the stored speed as well, overlay_speed_note takes the flags alone.
TEST(OverlayModel, EffectiveSpeedFollowsTheShortcuts) {
    struct case_t {
        int speed;
        bool max, ff;
        int effective;
        const char *note;
    };
    // Max gives 500 whatever the setting. Fast forward lifts the speed to at least 250, so 120
    // becomes 250 while 300 stays 300. A setting of 0 without a shortcut counts as 100. With both
    // shortcuts on, the speed is the one of max but the note is the one of fast forward.
    const case_t cases[] = {
        {80, true, false, 500, "Max speed shortcut is active."},
        {300, false, true, 300, "Fast forward shortcut is active."},
        {120, false, true, 250, "Fast forward shortcut is active."},
        {120, true, true, 500, "Fast forward shortcut is active."},
        {0, false, false, 100, nullptr},
        {-5, false, true, 250, "Fast forward shortcut is active."},
        {60, false, false, 60, nullptr},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(overlay_effective_speed(c.speed, c.max, c.ff), c.effective);
        const char *note = overlay_speed_note(c.max, c.ff);
        // A null note in the row means the function must return no text at all, so the pointer
        // itself is checked instead of a string.
        if (c.note)
            EXPECT_STREQ(note, c.note);
        else
            EXPECT_EQ(note, nullptr);
    }
}

TEST(OverlayModel, ThemeLabelsNameTheColourSetTheyApply) {
    // The stored values keep their meaning: 0 is the dark set host initialisation applies by default.
    EXPECT_EQ(theme_colour_set(0), ui_colour_set::dark);
    EXPECT_EQ(theme_colour_set(1), ui_colour_set::light);
    EXPECT_EQ(theme_colour_set(2), ui_colour_set::classic);
    // An index outside 0 to 2 falls back to the dark set, so a bad stored value still gives a
    // usable theme.
    EXPECT_EQ(theme_colour_set(7), ui_colour_set::dark);
    EXPECT_STREQ(theme_label(0), "Dark");
    EXPECT_STREQ(theme_label(1), "Light");
    EXPECT_STREQ(theme_label(2), "Classic");
}

TEST(OverlayModel, LatencyGivesTargetFillAndLowWater) {
    struct case_t {
        uint32_t rate, latency, buffer, target, low;
    };
    // The target is rate x latency / 1000: 48000 x 20 / 1000 = 960. It is capped at 8192 (48000 x
    // 250 / 1000 would be 12000) and raised to the buffer size (882 becomes 2048). A buffer of 0
    // gives a floor of 512, a rate of 0 counts as 44100, and a fraction rounds up, so 44.1 becomes
    // 45. The low-water mark is half the target, rounded down: 45 gives 22.
    const case_t cases[] = {
        {48000, 20, 0, 960, 480},      {48000, 250, 0, 8192, 4096}, {44100, 20, 2048, 2048, 1024},
        {0, 80, 0, 3528, 1764},        {44100, 5, 0, 512, 256},     {44100, 1, 1, 45, 22},
        {44100, 250, 512, 8192, 4096},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.latency << " ms buffer " << c.buffer);
        const latency_fill_t f = latency_fill(c.rate, c.latency, c.buffer);
        EXPECT_EQ(f.target, c.target);
        EXPECT_EQ(f.low_water, c.low);
    }
}

// Slots count from 0 in the calls and from 1 in the texts, so index 2 is reported as slot 3.
TEST(OverlayModel, DeleteSlotReportsWhatHappened) {
    EXPECT_EQ(delete_state_slot(nullptr, 0), "Delete slot 1 failed: No active game context");
    EXPECT_EQ(slot_presence_text(nullptr, 0), "Slot 1: Empty");

    gb_context_t *ctx = host_test::boot_standin();
    // A fatal check, because the slot path below is built from this context.
    ASSERT_NE(ctx, nullptr);
    char path[kSavePathSize];
    // The path comes from the same context and index that the functions get, so the test writes
    // the very file they look for. Five bytes of plain text are enough, as only the file's
    // presence matters here.
    state_slot_path(path, ctx, 2);
    host_test::write_text(path, "state");
    EXPECT_EQ(slot_presence_text(ctx, 2), "Slot 3: Present");
    EXPECT_EQ(delete_state_slot(ctx, 2), std::string("Delete slot 3 succeeded: ") + path);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(slot_presence_text(ctx, 2), "Slot 3: Empty");
    // The second delete of the same slot must fail with its own reason, so the user can tell an
    // empty slot from a file that could not be removed.
    EXPECT_EQ(delete_state_slot(ctx, 2), "Delete slot 3 failed: Slot file does not exist");

    // A slot path that names a folder with something in it cannot be removed: the error names the path.
    std::filesystem::create_directories(std::string(path) + "/inside");
    EXPECT_EQ(delete_state_slot(ctx, 2), std::string("Delete slot 3 failed: ") + path);
    // A recursive remove is needed because the folder has a child. It leaves the slot path free
    // again for later tests.
    std::filesystem::remove_all(path);
    gb_destroy(ctx);
}

TEST(OverlayModel, PortTextMustBeADecimalPort) {
    struct case_t {
        const char *text;
        bool ok;
        int port;
    };
    // The whole text must be digits with a value from 1 to 65535: a leading space, a sign or a
    // trailing letter refuses it, and so does the first value past the top, 65536.
    const case_t cases[] = {{"1989", true, 1989}, {"1", true, 1},      {"65535", true, 65535},
                            {"0", false, 0},      {"65536", false, 0}, {"70000", false, 0},
                            {"abc", false, 0},    {"12a", false, 0},   {"", false, 0},
                            {"-5", false, 0},     {" 80", false, 0}};
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.text);
        // No valid port is -1, so finding it unchanged afterwards shows that a refused text leaves
        // the output alone.
        int port = -1;
        EXPECT_EQ(parse_port_text(c.text, &port), c.ok);
        if (c.ok)
            EXPECT_EQ(port, c.port);
        else
            EXPECT_EQ(port, -1);
    }
    EXPECT_FALSE(port_value_valid(0));
    EXPECT_FALSE(port_value_valid(70000));
    EXPECT_TRUE(port_value_valid(65535));
}

// Kept outside the function because counting_rng takes no arguments and the test below both resets
// and reads the counter.
int g_rng_state = 0;
// Returns 0, 1, 2 and so on instead of random numbers, which makes the coverage of the alphabet
// certain and repeatable.
int counting_rng() {
    return g_rng_state++;
}

TEST(OverlayModel, RandomRoomCodeUsesTheUnambiguousAlphabet) {
    std::set<char> seen;
    // The loop has no step of its own: the counter moves when random_room_code draws from
    // counting_rng. With one draw per character, 33 x 6 x 4 = 792 draws make 132 codes and pass
    // over the 33 characters 24 times.
    for (g_rng_state = 0; g_rng_state < 33 * 6 * 4;) {
        const std::string code = random_room_code(counting_rng);
        ASSERT_EQ(code.size(), 6u);
        for (char ch : code) {
            EXPECT_NE(std::strchr(kRoomCodeAlphabet, ch), nullptr) << ch;
            seen.insert(ch);
        }
    }
    // Every index 0 .. 32 was drawn: all 33 characters, and never "l", "0" or "1".
    EXPECT_EQ(seen.size(), 33u);
    EXPECT_EQ(seen.count('l') + seen.count('0') + seen.count('1'), 0u);
}

// Builds an announcement as a peer would send it. Fields not set here stay zero, and the "%s"
// format copies the nickname as plain data, so conversions inside it are not interpreted; text too
// long for a field is cut and still terminated.
lan_beacon_t beacon(const char *uuid, const char *nick, uint16_t port) {
    lan_beacon_t b{};
    b.port = port;
    std::snprintf(b.uuid, sizeof b.uuid, "%s", uuid);
    std::snprintf(b.nickname, sizeof b.nickname, "%s", nick);
    return b;
}

TEST(OverlayModel, PeerRowsShowTheAddressConnectUses) {
    lan_peer_table_t table;
    const char *uuid = "11111111-2222-3333-4444-555555555555";
    lan_table_note(table, beacon(uuid, "%s%n ##x", 1989), "192.168.1.20", 1000, "own");
    lan_table_note(table, beacon("aaaaaaaa-2222-3333-4444-555555555555", "bob", 2000), "192.168.1.30", 1000,
                   "own");
    ASSERT_EQ(table.count, 2u);
    peer_row_t row = peer_row(table.peers[0], false, "");
    // The row joins the address the beacon was heard from with the port the beacon announced.
    EXPECT_EQ(row.address, "192.168.1.20:1989");
    EXPECT_FALSE(row.connected);
    EXPECT_TRUE(row.connect_enabled);

    // The same identity heard from another address: the row shows the new address, which is where
    // Connect would now go.
    lan_table_note(table, beacon(uuid, "%s%n ##x", 1989), "10.0.0.9", 2000, "own");
    // Still two peers: the entry is found by its uuid and updated in place, so it keeps index 0.
    ASSERT_EQ(table.count, 2u);
    EXPECT_EQ(peer_row(table.peers[0], false, "").address, "10.0.0.9:1989");

    // With a link ready to one peer: that row is connected, every other row's Connect is disabled.
    const peer_row_t linked = peer_row(table.peers[1], true, "192.168.1.30");
    EXPECT_TRUE(linked.connected);
    const peer_row_t other = peer_row(table.peers[0], true, "192.168.1.30");
    EXPECT_FALSE(other.connected);
    EXPECT_FALSE(other.connect_enabled);
    // A link that is not ready, or has no peer address, marks no row connected.
    EXPECT_FALSE(peer_row(table.peers[1], false, "192.168.1.30").connected);
    EXPECT_FALSE(peer_row(table.peers[1], true, "").connected);
}

TEST(OverlayModel, BindingEditorGoesWideAt720) {
    // The clear button takes 35 + 2 x 14 + 12 = 75. In the narrow layout one slot button gets what
    // is left after it and one gap: 719 - 75 - 10 = 634.
    const binding_layout_t narrow = binding_editor_layout(719, 35, 14, 10);
    EXPECT_FALSE(narrow.wide);
    EXPECT_FLOAT_EQ(narrow.clear_width, 35 + 28 + 12);
    EXPECT_FLOAT_EQ(narrow.slot_width, 719 - 75 - 10);
    // In the wide layout the label takes 26 percent of the width, 187.2. Two clear buttons (150)
    // and four gaps (40) go off as well, and two slots share the remaining 342.8, so each is 171.4
    // wide.
    const binding_layout_t wide = binding_editor_layout(720, 35, 14, 10);
    EXPECT_TRUE(wide.wide);
    EXPECT_FLOAT_EQ(wide.label_column, 720 * 0.26f);
    EXPECT_FLOAT_EQ(wide.slot_width, (720 - 0.26f * 720 - 2 * 75 - 40) * 0.5f);
    // Slot buttons never get narrower than 120.
    EXPECT_FLOAT_EQ(binding_editor_layout(150, 35, 14, 10).slot_width, 120);
}

TEST(OverlayModel, LabelsAndHints) {
    EXPECT_STREQ(controller_profile_label(0), "Unknown");
    EXPECT_STREQ(controller_profile_label(1), "Xbox 360");
    EXPECT_STREQ(controller_profile_label(9), "Stadia");
    // One past the last known profile gives the same text as 0.
    EXPECT_STREQ(controller_profile_label(10), "Unknown");
    // The hint names the folder itself, never an empty sub-folder.
    EXPECT_EQ(cheats_hint_text(""),
              "No .cht files found in cheats/.\nDrop a .cht cheat file there and relaunch.");
    EXPECT_EQ(cheats_hint_text("game"),
              "No .cht files found in cheats/game/.\nDrop a .cht cheat file there and relaunch.");
    // The first argument picks keyboard (1) or controller (2), the second the binding. The slot
    // counts from 0 but is shown from 1.
    EXPECT_EQ(capture_notice_text(1, 7, 1), "Waiting for keyboard input for Start slot 2");
    EXPECT_EQ(capture_notice_text(2, 4, 0), "Waiting for controller input for Game Boy A slot 1");
}

} // namespace

namespace {

bool same_colours(const ImGuiStyle &a, const ImGuiStyle &b) {
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
        // The overlay puts its own colour here in every theme, so it would differ from ImGui's
        // set; the test below checks it separately.
        if (i == ImGuiCol_NavHighlight)
            continue;
        const ImVec4 &x = a.Colors[i], &y = b.Colors[i];
        if (x.x != y.x || x.y != y.y || x.z != y.z || x.w != y.w)
            return false;
    }
    return true;
}

TEST(OverlayTheme, EachThemeAppliesTheSetItsLabelNames) {
    // The theme is written into the current ImGui context's style, so a context must exist before
    // the first call and stay until the last read.
    ImGuiContext *ui = ImGui::CreateContext();
    struct case_t {
        int theme;
        const char *label;
        void (*set)(ImGuiStyle *);
    };
    const case_t cases[] = {{0, "Dark", ImGui::StyleColorsDark},
                            {1, "Light", ImGui::StyleColorsLight},
                            {2, "Classic", ImGui::StyleColorsClassic}};
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.label);
        overlay_apply_theme(c.theme);
        ImGuiStyle expected;
        // The ImGui function fills this separate style, leaving the context's own style as the
        // overlay set it.
        c.set(&expected);
        EXPECT_STREQ(theme_label(c.theme), c.label);
        EXPECT_TRUE(same_colours(ImGui::GetStyle(), expected));
        const ImVec4 nav = ImGui::GetStyle().Colors[ImGuiCol_NavHighlight];
        EXPECT_FLOAT_EQ(nav.x, 0.45f);
        EXPECT_FLOAT_EQ(nav.y, 0.65f);
        EXPECT_FLOAT_EQ(nav.z, 0.95f);
        EXPECT_FLOAT_EQ(nav.w, 0.65f);
    }
    ImGui::DestroyContext(ui);
}

} // namespace
