// The host's settings menu without a window: its sections and rows, each key's reading, writing and
// editability against the host's settings, and changes made with menu input that end up in
// runtime_prefs.ini.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bindings.h"
#include "gb.h"
#include "host_test_env.h"
#include "menu_host.h"
#include "prefs.h"
#include "present.h"
#include "save_files.h"
#include "settings_actions.h"
#include "window.h"

namespace {

namespace fs = std::filesystem;

// Drives the settings menu through its input handler and calls the host's get, set and editable
// callbacks directly, then compares the host's global settings and the preferences file. Those
// globals and that file are shared by all tests in the process, so SetUp and TearDown both reset
// them. The tests reach a row either by go_to(), which opens the menu and highlights it for
// press(), or by item(), which finds it by key with the menu closed.
class MenuHost : public ::testing::Test {
  protected:
    runtime_menu_t *m = nullptr;
    void SetUp() override {
        // A file left by an earlier test would be mistaken for one written by the menu;
        // FullscreenRowLocksTheWindowScaleRow relies on there being none.
        fs::remove(prefs_path());
        host_prefs = host_prefs_t{};
        fullscreen_mode = 0;
        scaling_mode = 0;
        color_correction = 0;
        hardware_mode_choice = 0;
        overlay_open = false;
        m = menu_host_create(settings_action);
        // Gives the settings code its way to close the menu; SystemActions depends on it.
        settings_menu_close = menu_host_close;
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m, host_menu);
    }
    void TearDown() override {
        // Cleared before the menu is destroyed, so the hook never outlives the menu it closes.
        settings_menu_close = nullptr;
        menu_host_destroy();
        EXPECT_EQ(host_menu, nullptr);
        fs::remove(prefs_path());
        host_prefs = host_prefs_t{};
        fullscreen_mode = 0;
        overlay_open = false;
    }
    void press(int code) { runtime_menu_handle_input(m, code, true, false); }
    // Opens the section of this name and highlights the row of this key.
    void go_to(const char *section, const char *key) {
        // Opens the menu even if a previous action closed it, which lets one test visit several
        // rows. The highlight is set directly instead of by key presses, so a test does not depend
        // on the order of the rows.
        runtime_menu_open(m);
        for (size_t s = 0; s < m->section_count; ++s) {
            if (std::string(m->section_names[s]) != section)
                continue;
            runtime_menu_select_section(m, s);
            for (size_t i = 0; i < runtime_menu_entry_count(m); ++i) {
                const runtime_menu_item_t *item = runtime_menu_entry(m, i, nullptr, 0);
                if (item && std::string(item->key) == key) {
                    m->selected = i;
                    return;
                }
            }
        }
        FAIL() << "no row " << key << " in " << section;
    }
    // Searches every section's items by key and gives null for a key the menu does not have.
    const runtime_menu_item_t *item(const char *key) const {
        for (size_t i = 0; i < m->item_count; ++i) {
            if (std::string(m->items[i].key) == key)
                return &m->items[i];
        }
        return nullptr;
    }
    // Starts at -1 so that a failed read cannot pass for a real setting of 0.
    int value(const char *key) const {
        int v = -1;
        EXPECT_TRUE(settings_get_int(nullptr, item(key), &v)) << key;
        return v;
    }
    std::string prefs_text() const { return host_test::read_text(prefs_path()); }
};

TEST_F(MenuHost, SectionsAndRows) {
    EXPECT_STREQ(m->title, "Korvane");
    EXPECT_STREQ(m->subtitle, "Runtime settings");
    EXPECT_STREQ(m->platform, "gbc");
    // Each list is a section's name followed by its row labels. Comparing whole vectors checks the
    // order as well as the text, so moving a row means changing this table.
    const std::vector<std::vector<std::string>> want = {
        {"Display", "Fullscreen", "Window scale"},
        {"Graphics", "Linear filter", "Scaling mode", "Color correction", "LCD shader"},
        {"Audio", "Audio", "Volume"},
        {"System", "Resume game", "Save state", "Load state", "Advanced settings"},
    };
    std::vector<std::vector<std::string>> got;
    runtime_menu_open(m);
    for (size_t s = 0; s < m->section_count; ++s) {
        runtime_menu_select_section(m, s);
        std::vector<std::string> rows = {m->section_names[s]};
        for (size_t i = 0; i < runtime_menu_entry_count(m); ++i)
            rows.push_back(runtime_menu_entry(m, i, nullptr, 0)->label);
        got.push_back(rows);
    }
    EXPECT_EQ(got, want);
}

// Out-of-range writes succeed and are clamped, not refused: 12 becomes 8, 9 becomes 3 and -4
// becomes 0. A false result is kept for unknown keys and null arguments.
TEST_F(MenuHost, ReadsAndWritesClampAndRefuseUnknownKeys) {
    EXPECT_TRUE(settings_set_int(nullptr, item("display.window_scale"), 12));
    EXPECT_EQ(host_prefs.window_scale, 8);
    EXPECT_EQ(window_width, 160 * 8); // apply_window_scale ran
    EXPECT_TRUE(settings_set_int(nullptr, item("gbc.scaling_mode"), 9));
    EXPECT_EQ(scaling_mode, 3);
    EXPECT_TRUE(settings_set_int(nullptr, item("gbc.color_correction"), -4));
    EXPECT_EQ(color_correction, 0);
    // Stored past the limit without going through the setter, to show that reading clamps by
    // itself.
    host_prefs.audio_volume_percent = 150;
    EXPECT_EQ(value("audio.volume"), 100);
    EXPECT_TRUE(settings_set_int(nullptr, item("audio.volume"), 300));
    EXPECT_EQ(host_prefs.audio_volume_percent, 100u);
    // Any nonzero value turns a toggle on, and it reads back as 1.
    EXPECT_TRUE(settings_set_int(nullptr, item("graphics.linear_filter"), 5));
    EXPECT_TRUE(host_prefs.linear_filter);
    EXPECT_EQ(value("graphics.linear_filter"), 1);

    // A well-formed toggle whose key the settings code does not handle, so only the key can be the
    // reason for refusal.
    const runtime_menu_item_t unknown = {
        "display.view_mode", "Display", "X", nullptr, RUNTIME_MENU_TOGGLE, 0, 1, 1, nullptr, 0, nullptr};
    int v = 0;
    EXPECT_FALSE(settings_get_int(nullptr, &unknown, &v));
    EXPECT_FALSE(settings_set_int(nullptr, &unknown, 1));
    EXPECT_FALSE(settings_get_int(nullptr, nullptr, &v));
    EXPECT_FALSE(settings_get_int(nullptr, item("audio.volume"), nullptr));
    EXPECT_FALSE(settings_set_int(nullptr, nullptr, 1));
    // Keys without a rule of their own count as editable, even one that cannot be read or written.
    EXPECT_TRUE(settings_is_editable(nullptr, &unknown));
}

TEST_F(MenuHost, EditabilityByKey) {
    fullscreen_mode = 1;
    EXPECT_FALSE(settings_is_editable(nullptr, item("display.window_scale")));
    fullscreen_mode = 0;
    EXPECT_TRUE(settings_is_editable(nullptr, item("display.window_scale")));
    // Indexed by hardware_mode_choice: colour correction can be changed only for choices 3 and 4.
    const bool correction_editable[] = {false, false, false, true, true};
    for (int choice = 0; choice < 5; ++choice) {
        hardware_mode_choice = choice;
        EXPECT_EQ(settings_is_editable(nullptr, item("gbc.color_correction")), correction_editable[choice])
            << choice;
    }
    // No shader set: the LCD shader row reads Off, cannot change, and a direct write fails.
    EXPECT_EQ(value("graphics.lcd_ghosting"), 0);
    EXPECT_FALSE(settings_is_editable(nullptr, item("graphics.lcd_ghosting")));
    EXPECT_FALSE(settings_set_int(nullptr, item("graphics.lcd_ghosting"), 1));
}

TEST_F(MenuHost, FullscreenRowLocksTheWindowScaleRow) {
    // Mode 2 must lock the row just as mode 1 does in EditabilityByKey.
    fullscreen_mode = 2;
    host_prefs.window_scale = 3;
    go_to("Display", "display.window_scale");
    // Tries each input that could change a value; the scale must stay 3 and nothing may be saved.
    for (int code : {RUNTIME_MENU_INPUT_LEFT, RUNTIME_MENU_INPUT_RIGHT, RUNTIME_MENU_INPUT_ACCEPT})
        press(code);
    EXPECT_EQ(host_prefs.window_scale, 3);
    EXPECT_FALSE(fs::exists(prefs_path()));
}

TEST_F(MenuHost, MenuChangesAreSavedToThePreferences) {
    // The volume is beyond its limit, and launcher.skip is a setting this menu has no row for,
    // which must survive when the file is rewritten.
    host_test::write_text(prefs_path(), "audio.volume_percent=150\nlauncher.skip=1\n");
    load_prefs();
    go_to("Audio", "audio.volume");
    EXPECT_EQ(value("audio.volume"), 100);
    // One step is 5 and starts from the clamped 100, not the stored 150, so the result is 95.
    press(RUNTIME_MENU_INPUT_LEFT);
    EXPECT_EQ(host_prefs.audio_volume_percent, 95u);
    std::string text = prefs_text();
    EXPECT_NE(text.find("audio.volume_percent=95\n"), std::string::npos) << text;
    EXPECT_NE(text.find("launcher.skip=1\n"), std::string::npos) << text;

    // Turning Audio off mutes and keeps audio.enabled as it was.
    press(RUNTIME_MENU_INPUT_UP);
    // Up moved the highlight from Volume to the Audio row above it, so this switches Audio off.
    press(RUNTIME_MENU_INPUT_ACCEPT);
    EXPECT_TRUE(host_prefs.audio_muted);
    text = prefs_text();
    EXPECT_NE(text.find("audio.muted=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("audio.enabled=1\n"), std::string::npos) << text;

    go_to("Graphics", "graphics.linear_filter");
    // Right changes a toggle as accept does, and the change is saved at once, without closing the
    // menu.
    press(RUNTIME_MENU_INPUT_RIGHT);
    EXPECT_NE(prefs_text().find("video.linear_filter=1\n"), std::string::npos);
    EXPECT_STREQ(m->toast_text, "Saved");
}

TEST_F(MenuHost, SystemActions) {
    go_to("System", "system.resume");
    press(RUNTIME_MENU_INPUT_ACCEPT);
    EXPECT_FALSE(runtime_menu_is_open(m));

    // Resume closed the menu, so go_to opens it again; this action must close it too and leave the
    // overlay open in its place.
    go_to("System", "gbc.advanced");
    press(RUNTIME_MENU_INPUT_ACCEPT);
    EXPECT_FALSE(runtime_menu_is_open(m));
    EXPECT_TRUE(overlay_open);

    // Without an attached game the slot operations fail and say so; no toast follows.
    go_to("System", "system.save_state");
    runtime_menu_show_toast(m, "");
    press(RUNTIME_MENU_INPUT_ACCEPT);
    EXPECT_EQ(state_status_text, "Save slot 1 failed: No active game context");
    // A failed action must not raise a toast; its reason is found in state_status_text instead.
    EXPECT_EQ(m->toast_frames, 0u);
    // An action row with a key the handler does not know is refused, as a null item is.
    const runtime_menu_item_t other = {"system.quit", "System", "Q",    nullptr, RUNTIME_MENU_ACTION, 0, 0, 0,
                                       nullptr,       0,        nullptr};
    EXPECT_FALSE(settings_menu_action(nullptr, &other));
    EXPECT_FALSE(settings_menu_action(nullptr, nullptr));
}

} // namespace
