// The option row of the features tab driven by the mouse in a headless user-interface context: the value
// text the row hands to the table for a check box, a choice and an integer's step buttons, a read-only
// row that never calls the table, and the BIOS re-check after a kept and after a refused change.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "headless_imgui.h"
#include "launcher_model.h"
#include "mod_widgets.h"
#include "zephra_launcher_mods.h"

namespace {

template <size_t N> void put(char (&field)[N], const char *text) {
    std::snprintf(field, N, "%s", text);
}

// The table the row talks to: two choices for every option, and a log of the values it was handed.
struct OptionTable {
    std::vector<std::string> set;
    bool refuse = false;
    ZephraLauncherCMods table{};
    OptionTable() {
        table.user = this;
        table.describe_feature_choice = [](void *, const char *, const char *, const char *, int i,
                                           ZephraLauncherCModChoice *out) {
            if (i < 0 || i > 1)
                return 0;
            put(out->value, i == 0 ? "Original" : "Extended");
            put(out->label, i == 0 ? "Original timing" : "");
            return 1;
        };
        table.set_feature_option = [](void *u, const char *, const char *, const char *key,
                                      const char *value) {
            OptionTable &t = *static_cast<OptionTable *>(u);
            t.set.push_back(std::string(key) + "=" + value);
            return t.refuse ? 0 : 1;
        };
        table.last_error = [](void *) { return "refused by the table"; };
    }
};

ZephraLauncherCModOption option(const char *key, int32_t kind, const char *value) {
    ZephraLauncherCModOption o{};
    put(o.key, key);
    put(o.label, key);
    put(o.value, value);
    o.kind = kind;
    o.choice_count = 2;
    return o;
}

class OptionRow : public ::testing::Test {
  protected:
    OptionTable fake;
    LauncherModel m{};
    ZephraLauncherCModFeature feature{};
    int bios_checks = 0;

    void SetUp() override {
        imgui_test::create_headless_context(800, 600);
        m.mods = &fake.table;
        m.needs_bios = 1;
        m.bios_status_user = this;
        m.bios_status = [](void *u, const char *, const char *, ZephraLauncherCBiosStatus *) {
            ++static_cast<OptionRow *>(u)->bios_checks;
            return 1;
        };
        put(feature.package_id, "pkg");
        put(feature.id, "feat");
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // One frame with the mouse at pos (button held or not); returns the rectangle of the row's control.
    ImRect frame(const ZephraLauncherCModOption &o, ImVec2 pos, bool down) {
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = pos;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("##rows", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        draw_mod_feature_option(&m, &feature, &o);
        const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::End();
        ImGui::Render();
        return r;
    }
    void click(const ZephraLauncherCModOption &o, ImVec2 at) {
        frame(o, at, true);
        frame(o, at, false);
    }
    ImRect control(const ZephraLauncherCModOption &o) { return frame(o, ImVec2(-100, -100), false); }
};

} // namespace

TEST_F(OptionRow, CheckBoxSendsTrueOrFalseAndOnlyExactTrueTicksIt) {
    const struct {
        const char *value, *sent;
    } cases[] = {{"true", "flag=false"}, {"True", "flag=true"}, {"false", "flag=true"}};
    for (const auto &c : cases) {
        const ZephraLauncherCModOption o = option("flag", kModOptionBool, c.value);
        fake.set.clear();
        click(o, control(o).GetCenter());
        EXPECT_EQ(fake.set, std::vector<std::string>{c.sent}) << c.value;
    }
    EXPECT_EQ(bios_checks, 3);
}

TEST_F(OptionRow, ReadOnlyRowNeverCallsTheTable) {
    ZephraLauncherCModOption o = option("flag", kModOptionBool, "false");
    o.read_only = 1;
    click(o, control(o).GetCenter());
    EXPECT_TRUE(fake.set.empty());
    EXPECT_EQ(bios_checks, 0);
}

TEST_F(OptionRow, ChoiceItemSendsItsValueAndARefusalReportsTheTablesText) {
    const ZephraLauncherCModOption o = option("spawns", kModOptionChoice, "Original");
    const ImRect combo = control(o);
    click(o, combo.GetCenter());
    // The open list starts below the combo: the second item sits one line and one spacing lower.
    const ImGuiStyle &s = ImGui::GetStyle();
    const float line = ImGui::GetFontSize() + s.ItemSpacing.y;
    const ImVec2 second(combo.Min.x + 40, combo.Max.y + s.WindowPadding.y + line + ImGui::GetFontSize() / 2);
    // A new list is laid out unseen in its first frame.
    frame(o, second, false);
    frame(o, second, false);
    fake.refuse = true;
    click(o, second);
    EXPECT_EQ(fake.set, std::vector<std::string>{"spawns=Extended"});
    EXPECT_STREQ(m.status_line, "refused by the table");
    EXPECT_EQ(bios_checks, 1) << "a refused change re-checks the BIOS too";
}

TEST_F(OptionRow, StepButtonsCommitValuesClampedOntoTheGrid) {
    const struct {
        const char *value;
        bool plus;
        const char *sent;
    } cases[] = {
        {"4", true, "n=6"},  // 7 moves down onto the grid 0, 3, 6, 9
        {"9", true, "n=9"},  // 12 is clamped to 10, then moved down to 9
        {"0", false, "n=0"}, // -3 is clamped to the minimum
    };
    for (const auto &c : cases) {
        ZephraLauncherCModOption o = option("n", kModOptionInt, c.value);
        o.minimum = 0;
        o.maximum = 10;
        o.step = 3;
        fake.set.clear();
        const ImRect field = control(o);
        // The plus button is the square at the right end, the minus button the one before it.
        const float h = field.GetHeight(), gap = ImGui::GetStyle().ItemInnerSpacing.x;
        const float x = c.plus ? field.Max.x - h / 2 : field.Max.x - h - gap - h / 2;
        click(o, ImVec2(x, field.GetCenter().y));
        EXPECT_EQ(fake.set, std::vector<std::string>{c.sent}) << c.value;
    }
}
