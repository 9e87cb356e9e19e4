// The settings menu as a model: which built-in items a capability mask makes, the section and
// sub-section walk, navigation, value stepping through the host's callbacks, two-press confirmation and
// toasts. A small test host keeps its values in a map so each step can be checked.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime_menu.h"

namespace {

// The application side of the menu. config_for hands its address over as the user pointer, and
// each callback casts it back, so a key press in a test ends up as an entry in these fields. The
// flags let a test make the host refuse or fail in mid-run.
struct test_host_t {
    // Current values by item key. A key that is absent stands for a value the host cannot read.
    std::map<std::string, int> values;
    // Logs in call order: successful writes as "key=value", and the keys of the actions run.
    std::vector<std::string> sets, actions;
    // One entry per open or close report, 1 for opened and 0 for closed, so a doubled or lost
    // report shows up as well as a wrong one.
    std::vector<int> open_events;
    // Number of change reports; the tests read it to see whether the menu asked the host to save.
    int changed = 0;
    bool editable = true;
    bool fail_set = false;
};

bool get_int(void *user, const runtime_menu_item_t *item, int *value) {
    auto *h = static_cast<test_host_t *>(user);
    // Uses find because operator[] would insert a 0 for a missing key and turn an unreadable value
    // into a readable one.
    auto it = h->values.find(item->key);
    if (it == h->values.end())
        return false;
    *value = it->second;
    return true;
}
bool set_int(void *user, const runtime_menu_item_t *item, int value) {
    auto *h = static_cast<test_host_t *>(user);
    // Checked before anything is stored, so a failing write leaves neither a new value nor a log
    // entry.
    if (h->fail_set)
        return false;
    h->values[item->key] = value;
    h->sets.push_back(std::string(item->key) + "=" + std::to_string(value));
    return true;
}
// Succeeds for every item, so a test sees the toast of a completed action.
bool action(void *user, const runtime_menu_item_t *item) {
    static_cast<test_host_t *>(user)->actions.push_back(item->key);
    return true;
}
// One switch for the whole host: the item is ignored, so turning it off locks every item at once.
bool is_editable(void *user, const runtime_menu_item_t *) {
    return static_cast<test_host_t *>(user)->editable;
}
void changed(void *user) {
    ++static_cast<test_host_t *>(user)->changed;
}
void open_changed(void *user, int open) {
    static_cast<test_host_t *>(user)->open_events.push_back(open);
}

// Fills in the integer, action and notification callbacks. What stays zero matters too: there are
// no extra items and no text callback, and tests that need more set it on the returned copy. The
// host is passed by address and must outlive the menu, since even destroying a menu can call back.
runtime_menu_config_t config_for(test_host_t *host, uint64_t caps) {
    runtime_menu_config_t c = {};
    c.user = host;
    c.get_int = get_int;
    c.set_int = set_int;
    c.action = action;
    c.is_editable = is_editable;
    c.changed = changed;
    c.runtime_menu_open_changed = open_changed;
    c.capabilities = caps;
    return c;
}

std::vector<std::string> keys_of(const runtime_menu_t *m) {
    std::vector<std::string> keys;
    // Keeps creation order, so comparing with an expected list checks the order of the items as
    // well as which ones exist. A null key becomes a marker because a std::string cannot be built
    // from null.
    for (size_t i = 0; i < m->item_count; ++i)
        keys.push_back(m->items[i].key ? m->items[i].key : "(null)");
    return keys;
}

// Destroys the menu when the test leaves its scope, also after a failed ASSERT. Declare it after
// the host: locals go in reverse order, so the host is still there when destroying an open menu
// reports the close.
struct menu_ptr {
    runtime_menu_t *m;
    explicit menu_ptr(runtime_menu_t *menu) : m(menu) {}
    ~menu_ptr() { runtime_menu_destroy(m); }
    runtime_menu_t *operator->() const { return m; }
    // Lets the wrapper be passed straight to the runtime_menu_ functions, which take the raw
    // pointer.
    operator runtime_menu_t *() const { return m; }
};

// Puts the highlight on the entry whose item has this key (the menu must be inside a section).
void select_key(runtime_menu_t *m, const char *key) {
    // Looks only at the level now shown, so an item inside a sub-section is found once that
    // sub-section has been entered.
    for (size_t i = 0; i < runtime_menu_entry_count(m); ++i) {
        const runtime_menu_item_t *item = runtime_menu_entry(m, i, nullptr, 0);
        // A sub-section entry comes back as null, so the item is tested before its key is read.
        if (item && std::string(item->key) == key) {
            m->selected = i;
            return;
        }
    }
    // FAIL marks the test failed but returns from this helper alone; the calling test goes on with
    // the highlight where it was.
    FAIL() << "no entry " << key;
}

TEST(RuntimeMenuCreate, ItemsPerCapabilityMask) {
    // All 23 built-in items in menu order, which is not bit order: bit 0x80000 makes the two
    // display items for dimming and opacity, and they stand ahead of graphics items that have
    // lower bits.
    const std::vector<std::string> all = {"display.fullscreen",
                                          "display.window_scale",
                                          "display.view_mode",
                                          "display.widescreen_hud",
                                          "display.menu_dim",
                                          "display.menu_opacity",
                                          "graphics.integer_scale",
                                          "graphics.linear_filter",
                                          "graphics.texture_filter",
                                          "graphics.fmv_filter",
                                          "graphics.resolution_scale",
                                          "graphics.color_correction",
                                          "graphics.lcd_ghosting",
                                          "audio.enabled",
                                          "audio.volume",
                                          "system.resume",
                                          "system.state_slot",
                                          "system.save_state",
                                          "system.load_state",
                                          "system.pause_in_menu",
                                          "system.reset",
                                          "system.return_to_launcher",
                                          "system.quit"};
    // 0x7C23 has eight bits set and makes eight items. 0x3FFFFF has 22 bits but makes 23 items,
    // because bit 0x80000 alone makes two.
    const struct {
        uint64_t mask;
        std::vector<std::string> keys; // empty: no menu
    } cases[] = {
        {0, {}},
        {0x80000, {"display.menu_dim", "display.menu_opacity"}},
        {0x7C23,
         {"display.fullscreen", "display.window_scale", "graphics.linear_filter", "audio.enabled",
          "audio.volume", "system.resume", "system.save_state", "system.load_state"}},
        {0x3FFFFF, all},
        // Bits without a built-in item make nothing, alone or beside known ones.
        {1ull << 22, {}},
        {0xFFFFFFFFFFC00000ull, {}},
        {(1ull << 63) | 0x1, {"display.fullscreen"}},
        {0x40000 | (1ull << 30) | 0x1000, {"system.resume", "system.quit"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << c.mask);
        test_host_t host;
        const runtime_menu_config_t config = config_for(&host, c.mask);
        menu_ptr m(runtime_menu_create(&config));
        // With nothing to show, creation returns null instead of an empty menu, so this case must
        // end before the menu is read.
        if (c.keys.empty()) {
            EXPECT_EQ(m.m, nullptr);
            continue;
        }
        ASSERT_NE(m.m, nullptr);
        EXPECT_EQ(keys_of(m), c.keys);
        for (size_t i = 0; i < m->item_count; ++i) {
            EXPECT_NE(m->items[i].label, nullptr);
            EXPECT_NE(m->items[i].section, nullptr);
        }
    }
}

TEST(RuntimeMenuCreate, RangesLabelsAndDefaults) {
    test_host_t host;
    // The order of the bits here has no effect. The items come out as fullscreen, window scale,
    // view mode, volume, resume and state slot, which are the indexes 0 to 5 used below.
    runtime_menu_config_t config = config_for(&host, 0x1 | 0x2 | 0x4 | 0x800 | 0x200000 | 0x1000);
    config.view_mode_flags = 0x4; // adaptive only
    config.max_window_scale = 0;
    config.state_slot_count = 4;
    menu_ptr m(runtime_menu_create(&config));
    ASSERT_NE(m.m, nullptr);
    const runtime_menu_item_t *items = m->items;
    EXPECT_EQ(items[0].count, 3u);
    EXPECT_STREQ(items[0].labels[2], "Exclusive");
    EXPECT_EQ(items[1].max, 8); // below 1 means 8
    ASSERT_EQ(items[2].count, 2u);
    EXPECT_STREQ(items[2].labels[1], "Adaptive");
    // The label's position and the stored value differ: with one mode left out, the second choice
    // sits at index 1 but stores 2.
    EXPECT_EQ(items[2].values[1], 2);
    EXPECT_EQ(items[3].step, 5);
    EXPECT_EQ(items[4].type, RUNTIME_MENU_ACTION);
    EXPECT_EQ(items[5].max, 4);
    EXPECT_FLOAT_EQ(m->menu_dim, 0.5882353f);
    EXPECT_FLOAT_EQ(m->menu_opacity, 1.0f);
    EXPECT_FALSE(runtime_menu_is_open(m));
}

TEST(RuntimeMenuSections, SubSectionsAndMalformedPaths) {
    // Only a, b, c, g and h can be reached. A path with a leading, doubled or trailing slash (d,
    // e, f) makes neither a section nor an entry.
    const runtime_menu_item_t items[] = {
        {"a", "System", "A", nullptr, RUNTIME_MENU_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"b", "System/Video", "B", nullptr, RUNTIME_MENU_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"c", "System/Video", "C", nullptr, RUNTIME_MENU_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"d", "/System", "D", nullptr, RUNTIME_MENU_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"e", "System//Video", "E", nullptr, RUNTIME_MENU_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"f", "System/", "F", nullptr, RUNTIME_MENU_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"g", nullptr, "G", nullptr, RUNTIME_MENU_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"h", "System/Video/Deep", "H", nullptr, RUNTIME_MENU_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    };
    test_host_t host;
    // No built-in items at all; the extra items alone are enough for a menu to be created.
    runtime_menu_config_t config = config_for(&host, 0);
    config.extra_items = items;
    config.extra_item_count = sizeof items / sizeof items[0];
    menu_ptr m(runtime_menu_create(&config));
    ASSERT_NE(m.m, nullptr);
    ASSERT_EQ(m->section_count, 2u);
    EXPECT_STREQ(m->section_names[0], "System");
    EXPECT_STREQ(m->section_names[1], "Settings");
    // A null section is read as "Settings" for the walk, but never matches it by name.
    EXPECT_EQ(runtime_menu_section_item_count(m, 1), 0u);
    // Counts exact matches of the section name, so only a is included and the items in
    // System/Video are not.
    EXPECT_EQ(runtime_menu_section_item_count(m, 0), 1u);
    // A section index past the end gives null.
    EXPECT_EQ(runtime_menu_section_item(m, 5, 0), nullptr);

    runtime_menu_open(m);
    runtime_menu_select_section(m, 0);
    // The item a and a single Video entry: b, c and h share that first path part and are folded
    // into one sub-section.
    ASSERT_EQ(runtime_menu_entry_count(m), 2u);
    char name[16];
    EXPECT_STREQ(runtime_menu_entry(m, 0, name, sizeof name)->key, "a");
    // Null together with a filled name buffer is how a sub-section is told from an item.
    EXPECT_EQ(runtime_menu_entry(m, 1, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "Video");
    char cut[3];
    runtime_menu_entry(m, 1, cut, sizeof cut);
    // A name too long for the buffer is cut to fit: three bytes hold "Vi" and the terminator.
    EXPECT_STREQ(cut, "Vi");

    // The highlight is put on the entry first because entering remembers it, and leaving puts it
    // back, as the checks further down show.
    m->selected = 1;
    ASSERT_TRUE(runtime_menu_enter_section(m, 1));
    // The path is relative to the section, so "System" is not part of it.
    EXPECT_STREQ(m->path, "Video");
    EXPECT_EQ(m->selected, 0u);
    ASSERT_EQ(runtime_menu_entry_count(m), 3u); // b, c, and the sub-section Deep
    EXPECT_STREQ(runtime_menu_entry(m, 1, nullptr, 0)->key, "c");
    char crumb[64];
    runtime_menu_breadcrumb(m, crumb, sizeof crumb);
    EXPECT_STREQ(crumb, "System > Video");
    // Unlike an entry name, a breadcrumb that does not fit comes back empty and not cut.
    runtime_menu_breadcrumb(m, crumb, 4);
    EXPECT_STREQ(crumb, "");
    EXPECT_FALSE(runtime_menu_enter_section(m, 0)); // an item, not a sub-section
    m->selected = 2;
    ASSERT_TRUE(runtime_menu_enter_section(m, 2));
    EXPECT_STREQ(m->path, "Video/Deep");
    EXPECT_TRUE(runtime_menu_leave_section(m));
    EXPECT_EQ(m->selected, 2u);
    EXPECT_TRUE(runtime_menu_leave_section(m));
    EXPECT_EQ(m->selected, 1u); // back on the Video entry
    // At the top level of a section there is nothing left to leave, and the call says so.
    EXPECT_FALSE(runtime_menu_leave_section(m));

    runtime_menu_select_section(m, 1);
    // The entry walk does show g, although the count by name above gave 0 for the same section.
    ASSERT_EQ(runtime_menu_entry_count(m), 1u);
    EXPECT_STREQ(runtime_menu_entry(m, 0, nullptr, 0)->key, "g");
}

TEST(RuntimeMenuSections, DepthAndPathLimits) {
    // Nine levels below the section: the eighth is the deepest one may enter.
    std::string deep = "Top";
    for (int i = 1; i <= 9; ++i)
        deep += "/L" + std::to_string(i);
    // Shares the section Top with the deep item, so the section has two entries: L1 at index 0 and
    // the long name at index 1.
    const std::string long_name = "Top/" + std::string(200, 'x');
    const runtime_menu_item_t items[] = {
        {"deep", deep.c_str(), "Deep", nullptr, RUNTIME_MENU_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"long", long_name.c_str(), "Long", nullptr, RUNTIME_MENU_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    };
    test_host_t host;
    runtime_menu_config_t config = config_for(&host, 0);
    config.extra_items = items;
    config.extra_item_count = 2;
    menu_ptr m(runtime_menu_create(&config));
    ASSERT_NE(m.m, nullptr);
    runtime_menu_open(m);
    runtime_menu_select_section(m, 0);
    EXPECT_FALSE(runtime_menu_enter_section(m, 1)); // 200 characters exceed the path buffer
    // Every level has exactly one child, so index 0 always leads one step deeper, from L1 to L8.
    for (int level = 1; level <= 8; ++level)
        ASSERT_TRUE(runtime_menu_enter_section(m, 0)) << level;
    EXPECT_EQ(m->depth, 8u);
    // L9 exists, but the depth limit refuses it, and the path checked next is still the one of
    // level 8.
    EXPECT_FALSE(runtime_menu_enter_section(m, 0));
    EXPECT_STREQ(m->path, "L1/L2/L3/L4/L5/L6/L7/L8");
}

// Gives each test a new host and a menu with nine items in four sections, indexed 0 display, 1
// graphics, 2 audio and 3 system. The tests send input through press and then read both the menu's
// state and the host's logs.
class RuntimeMenuNav : public ::testing::Test {
  protected:
    test_host_t host;
    runtime_menu_t *m = nullptr;
    void SetUp() override {
        // Every adjustable item of this mask has a value. The volume starts at 98, less than one
        // step of 5 below its top, so that clamping shows at the first press.
        host.values = {{"display.fullscreen", 0},
                       {"display.window_scale", 3},
                       {"graphics.linear_filter", 0},
                       {"audio.enabled", 1},
                       {"audio.volume", 98}};
        // 0x40000 adds the quit action, which the confirmation test needs, to the mask 0x7C23.
        const runtime_menu_config_t config = config_for(&host, 0x7C23 | 0x40000);
        m = runtime_menu_create(&config);
        // When this fails the test body is skipped but TearDown still runs, which is fine because
        // destroying a null menu does nothing.
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override { runtime_menu_destroy(m); }
    // Sends a press, by default a fresh one. Releases have to go through runtime_menu_handle_input
    // directly. The result tells whether the menu consumed the input.
    bool press(int code, bool repeat = false) { return runtime_menu_handle_input(m, code, true, repeat); }
};

TEST_F(RuntimeMenuNav, OpenMoveEnterBackClose) {
    EXPECT_FALSE(press(RUNTIME_MENU_INPUT_DOWN)); // closed: only a fresh toggle opens
    // A held toggle key arrives as a repeat and must not open the menu; otherwise one long press
    // could close it and open it again.
    EXPECT_FALSE(runtime_menu_handle_input(m, RUNTIME_MENU_INPUT_TOGGLE, true, true));
    EXPECT_TRUE(press(RUNTIME_MENU_INPUT_TOGGLE));
    EXPECT_TRUE(runtime_menu_is_open(m));
    EXPECT_EQ(host.open_events, std::vector<int>{1});
    ASSERT_EQ(m->section_count, 4u);
    EXPECT_STREQ(m->section_names[1], "Graphics");

    EXPECT_TRUE(press(RUNTIME_MENU_INPUT_UP));
    EXPECT_EQ(m->section_index, 3u); // from the first to the last
    press(RUNTIME_MENU_INPUT_DOWN);
    // The first DOWN wraps from 3 to 0 and this one goes on to 1.
    press(RUNTIME_MENU_INPUT_DOWN, true); // repeats move too
    EXPECT_EQ(m->section_index, 1u);
    EXPECT_TRUE(
        runtime_menu_handle_input(m, RUNTIME_MENU_INPUT_DOWN, false, false)); // release: consumed only
    // While open, the menu consumes even a code it does not know, without acting on it.
    EXPECT_TRUE(press(99));
    EXPECT_EQ(m->section_index, 1u);
    press(RUNTIME_MENU_INPUT_RIGHT); // nothing in the section list
    EXPECT_TRUE(host.sets.empty());

    press(RUNTIME_MENU_INPUT_ACCEPT);
    ASSERT_TRUE(m->in_section);
    EXPECT_STREQ(runtime_menu_entry(m, m->selected, nullptr, 0)->key, "graphics.linear_filter");
    press(RUNTIME_MENU_INPUT_ACCEPT, true); // a toggle ignores repeats
    EXPECT_TRUE(host.sets.empty());
    press(RUNTIME_MENU_INPUT_ACCEPT);
    // The value went from 0 to 1 with exactly one write, so the repeat just before left no trace.
    EXPECT_EQ(host.sets, std::vector<std::string>{"graphics.linear_filter=1"});
    EXPECT_EQ(host.changed, 1);
    EXPECT_STREQ(m->toast_text, "Saved");
    EXPECT_EQ(m->toast_frames, 90u);
    press(RUNTIME_MENU_INPUT_LEFT); // left flips a toggle as well
    EXPECT_EQ(host.values["graphics.linear_filter"], 0);

    press(RUNTIME_MENU_INPUT_BACK, true); // back ignores repeats
    EXPECT_TRUE(m->in_section);
    // Back goes up one level per press: out of the section first, and only from the section list
    // does it close the menu.
    press(RUNTIME_MENU_INPUT_BACK);
    EXPECT_FALSE(m->in_section);
    EXPECT_TRUE(runtime_menu_is_open(m));
    press(RUNTIME_MENU_INPUT_BACK);
    EXPECT_FALSE(runtime_menu_is_open(m));
    EXPECT_EQ(host.open_events, (std::vector<int>{1, 0}));

    // Reopening starts at the section list with the last highlighted section.
    press(RUNTIME_MENU_INPUT_TOGGLE);
    EXPECT_FALSE(m->in_section);
    EXPECT_EQ(m->section_index, 1u);
    press(RUNTIME_MENU_INPUT_ACCEPT);
    press(RUNTIME_MENU_INPUT_TOGGLE); // toggle closes from anywhere
    EXPECT_FALSE(runtime_menu_is_open(m));
    // Closing from inside a section also resets this flag, which is why reopening starts at the
    // section list.
    EXPECT_FALSE(m->in_section);
}

TEST_F(RuntimeMenuNav, UpAndDownWrapInsideASection) {
    runtime_menu_open(m);
    runtime_menu_select_section(m, 3); // System: resume, save, load, quit
    ASSERT_EQ(runtime_menu_entry_count(m), 4u);
    // From the first of four entries UP goes to the last, index 3, and DOWN from there returns to
    // 0.
    press(RUNTIME_MENU_INPUT_UP);
    EXPECT_EQ(m->selected, 3u);
    press(RUNTIME_MENU_INPUT_DOWN);
    EXPECT_EQ(m->selected, 0u);
}

TEST_F(RuntimeMenuNav, RangeStepsAndClamps) {
    runtime_menu_open(m);
    runtime_menu_select_section(m, 2);
    select_key(m, "audio.volume");
    // 98 + 5 = 103 is clamped to the maximum of 100 and still counts as a change.
    press(RUNTIME_MENU_INPUT_RIGHT);
    EXPECT_EQ(host.values["audio.volume"], 100);
    press(RUNTIME_MENU_INPUT_RIGHT); // already at the top: no change, no toast, no save
    // Still 1 after two presses: a step that ends on the same value is not reported.
    EXPECT_EQ(host.changed, 1);
    // Written behind the menu's back. The next press gives 98 - 5 = 93, which shows that the menu
    // asks the host for the value at each step and keeps no copy.
    host.values["audio.volume"] = 98;
    press(RUNTIME_MENU_INPUT_LEFT);
    EXPECT_EQ(host.values["audio.volume"], 93);
    press(RUNTIME_MENU_INPUT_ACCEPT); // accept raises by the step
    EXPECT_EQ(host.values["audio.volume"], 98);
    press(RUNTIME_MENU_INPUT_RIGHT, true); // ranges follow repeats
    EXPECT_EQ(host.values["audio.volume"], 100);
}

// Goes through three ways a change can fail: the item is not editable, the write fails, the value
// cannot be read. No write, no change report and no toast may come out of any of them.
TEST_F(RuntimeMenuNav, RefusedOrFailingChangesLeaveEverything) {
    runtime_menu_open(m);
    runtime_menu_select_section(m, 2);
    select_key(m, "audio.volume");
    host.editable = false;
    press(RUNTIME_MENU_INPUT_RIGHT);
    press(RUNTIME_MENU_INPUT_ACCEPT);
    // The switches are used one at a time, so each press meets a single cause of failure.
    host.editable = true;
    host.fail_set = true;
    press(RUNTIME_MENU_INPUT_LEFT);
    host.fail_set = false;
    host.values.erase("audio.volume"); // unreadable value
    press(RUNTIME_MENU_INPUT_LEFT);
    EXPECT_TRUE(host.sets.empty());
    EXPECT_EQ(host.changed, 0);
    EXPECT_EQ(m->toast_frames, 0u);
}

TEST(RuntimeMenuValues, ChoiceStepping) {
    const char *const labels[] = {"a", "b", "c"};
    const int32_t values[] = {0, 1, 2};
    // Values that match neither their positions nor even steps, so mixing up an index with a
    // stored value would show at once.
    const int32_t odd[] = {5, 10, 20};
    // The three kinds of choice: a list whose values equal their positions, a plain range from 3
    // to 6 without a list, and a list with an empty range, where the listed values alone decide.
    const runtime_menu_item_t items[] = {
        {"listed", "S", "Listed", nullptr, RUNTIME_MENU_CHOICE, 0, 2, 1, labels, 3, values},
        {"plain", "S", "Plain", nullptr, RUNTIME_MENU_CHOICE, 3, 6, 1, nullptr, 0, nullptr},
        {"odd", "S", "Odd", nullptr, RUNTIME_MENU_CHOICE, 0, 0, 1, labels, 3, odd},
    };
    // Stepping wraps at both ends: in the range, 6 + 1 gives 3; in the odd list, 20 is at the last
    // position, so +1 goes to the first and stores 5. A value not in the list, such as 7, counts
    // as the first position: +1 gives the second value, 1, and -1 wraps to the last, 2.
    const struct {
        size_t entry;
        int value, delta, want;
    } cases[] = {
        {0, 2, +1, 0}, {0, 0, -1, 2}, {0, 7, +1, 1},  {0, 7, -1, 2},  {0, 1, +1, 2},   {1, 6, +1, 3},
        {1, 3, -1, 6}, {1, 4, +1, 5}, {2, 20, +1, 5}, {2, 5, -1, 20}, {2, 10, +1, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "entry " << c.entry << " value " << c.value << " delta " << c.delta);
        test_host_t host;
        // All three items get the value, but only the highlighted one is stepped and checked.
        host.values = {{"listed", c.value}, {"plain", c.value}, {"odd", c.value}};
        runtime_menu_config_t config = config_for(&host, 0);
        config.extra_items = items;
        config.extra_item_count = 3;
        menu_ptr m(runtime_menu_create(&config));
        runtime_menu_open(m);
        runtime_menu_select_section(m, 0);
        m->selected = c.entry;
        runtime_menu_activate(m, c.delta, false, false);
        EXPECT_EQ(host.values[items[c.entry].key], c.want);
    }
}

TEST_F(RuntimeMenuNav, QuitAsksTwiceWithinItsToast) {
    runtime_menu_open(m);
    runtime_menu_select_section(m, 3);
    select_key(m, "system.quit");
    // The first accept only asks. It stores the pending question and shows a toast of 180 frames,
    // twice as long as the one after a change.
    press(RUNTIME_MENU_INPUT_ACCEPT);
    EXPECT_TRUE(host.actions.empty());
    EXPECT_STREQ(m->toast_text, "Press again to quit");
    EXPECT_EQ(m->toast_frames, 180u);
    press(RUNTIME_MENU_INPUT_ACCEPT, true); // a repeat is not a second press
    EXPECT_TRUE(host.actions.empty());
    press(RUNTIME_MENU_INPUT_ACCEPT);
    EXPECT_EQ(host.actions, std::vector<std::string>{"system.quit"});
    EXPECT_STREQ(m->toast_text, "Done");
    // Running the action clears the question, so quitting again would need two new presses.
    EXPECT_EQ(m->pending_confirm, nullptr);

    // After the question's toast has run out (180 drawn frames) the next press asks again.
    press(RUNTIME_MENU_INPUT_ACCEPT);
    std::vector<uint32_t> pixels(160 * 144);
    // Toast time is counted in draw calls and not by a clock: each call takes one frame off, so
    // 180 calls use up the 180 frames of the question.
    for (int frame = 0; frame < 180; ++frame)
        runtime_menu_draw_software(m, pixels.data(), 160, 144, 160 * 4);
    EXPECT_EQ(m->toast_frames, 0u);
    press(RUNTIME_MENU_INPUT_ACCEPT);
    // Still only the one run from before: with its toast gone, the old question no longer counts,
    // and this press asks anew.
    EXPECT_EQ(host.actions.size(), 1u);
    EXPECT_STREQ(m->toast_text, "Press again to quit");

    // Closing the menu forgets a pending question.
    runtime_menu_close(m);
    EXPECT_EQ(m->pending_confirm, nullptr);
    EXPECT_EQ(m->toast_frames, 0u);
}

TEST_F(RuntimeMenuNav, ActionsRunOnceWithoutSaving) {
    runtime_menu_open(m);
    runtime_menu_select_section(m, 3);
    select_key(m, "system.save_state");
    // Left and right change values, so on an action they do nothing; a held accept is ignored too,
    // which keeps one long press from saving several times.
    press(RUNTIME_MENU_INPUT_RIGHT); // actions need an accept
    press(RUNTIME_MENU_INPUT_ACCEPT, true);
    EXPECT_TRUE(host.actions.empty());
    press(RUNTIME_MENU_INPUT_ACCEPT);
    // Runs on the first accept, without the question that quit asks.
    EXPECT_EQ(host.actions, std::vector<std::string>{"system.save_state"});
    EXPECT_EQ(m->toast_frames, 90u);
    // An action changes no setting, so the host is not told to save.
    EXPECT_EQ(host.changed, 0);
}

TEST(RuntimeMenuState, ToastsMessagesAndLimits) {
    test_host_t host;
    const runtime_menu_config_t config = config_for(&host, 0x1000);
    menu_ptr m(runtime_menu_create(&config));
    runtime_menu_show_toast(m, std::string(60, 'x').c_str());
    // Longer text is cut: 47 of the 60 characters are kept.
    EXPECT_EQ(std::string(m->toast_text), std::string(47, 'x'));
    EXPECT_EQ(m->toast_frames, 180u);
    // An empty text takes down the toast that is showing.
    runtime_menu_show_toast(m, "");
    EXPECT_EQ(m->toast_frames, 0u);
    EXPECT_FALSE(runtime_menu_has_message(m));
    runtime_menu_set_message(m, nullptr, std::string(400, 'b').c_str());
    EXPECT_TRUE(runtime_menu_has_message(m));
    // The message body is cut in the same way, here to 319 of 400 characters.
    EXPECT_EQ(std::string(m->message_body).size(), 319u);
    // Both values are clamped to the range 0 to 1 and not refused.
    runtime_menu_set_dim_opacity(m, -1.0f, 2.0f);
    EXPECT_EQ(m->menu_dim, 0.0f);
    EXPECT_EQ(m->menu_opacity, 1.0f);
    EXPECT_FALSE(runtime_menu_set_text(m, m->items, "t")); // no text callback
    // Every function takes a null menu.
    runtime_menu_open(nullptr);
    runtime_menu_destroy(nullptr);
    EXPECT_FALSE(runtime_menu_handle_input(nullptr, 0, true, false));
    EXPECT_EQ(runtime_menu_entry_count(nullptr), 0u);
    // Destroying an open menu reports it closed.
    runtime_menu_open(m);
    // Destroyed by hand so that the close report can be checked while the host is still in scope.
    // The pointer is then set to null, or the destructor of menu_ptr would destroy the same menu a
    // second time.
    runtime_menu_destroy(m.m);
    m.m = nullptr;
    EXPECT_EQ(host.open_events, (std::vector<int>{1, 0}));
}

} // namespace
