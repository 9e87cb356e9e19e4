// The settings menu through Dear ImGui without a renderer: frames are built on a context of our own and
// the resulting windows, draw lists and toast counts are checked (layout sizes and columns, the dimming
// alpha, a toast that lasts the same time at any frame rate, the message window).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "runtime_menu.h"

namespace {

// Reads ImGui's internal state back after each frame to see what the menu drew. SetUp makes a
// fresh ImGui context and menu for each test, frame() runs one NewFrame, draw and Render cycle at
// a chosen display size and time step, and the tests then look at windows, vertices or the menu's
// own fields. The current context is global, so it has to exist before the first frame and is
// destroyed last.
class MenuDraw : public ::testing::Test {
  protected:
    runtime_menu_t *m = nullptr;
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        // Keeps ImGui from reading or writing its ini file, so window positions saved by one run
        // cannot shift the layout in another.
        io.IniFilename = nullptr;
        unsigned char *pixels = nullptr;
        int w = 0, h = 0;
        // With no renderer to build the font atlas, asking for its pixels builds it before the
        // first NewFrame.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        runtime_menu_config_t c = {};
        c.title = "Korvane";
        c.subtitle = "Runtime settings";
        c.platform = "gbc";
        c.capabilities = 0x7C23;
        m = runtime_menu_create(&c);
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override {
        runtime_menu_destroy(m);
        ImGui::DestroyContext();
    }
    void frame(float w, float h, float dt = 1.0f / 60.0f) {
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = dt;
        ImGui::NewFrame();
        runtime_menu_draw(m);
        ImGui::Render();
    }
    // Matches part of the name because ImGui puts the parent's name in front of a child window's.
    // Windows stay in the list after they stop being drawn, hence the Active test.
    static ImGuiWindow *window_named(const char *part) {
        for (ImGuiWindow *w : GImGui->Windows) {
            if (std::strstr(w->Name, part) && w->Active)
                return w;
        }
        return nullptr;
    }
};

TEST_F(MenuDraw, DesktopLayoutSizesAndColumns) {
    runtime_menu_open(m);
    // The wanted window is the display less 48 each way, capped at 780 x 680: 800 wide gives 752,
    // 1920 gives 780, and 480 high gives 432.
    const struct {
        float w, h;
        float want_w, want_h;
        bool two_columns;
    } cases[] = {
        {800, 760, 752, 680, true},
        {687, 760, 639, 680, false},
        {1920, 1080, 780, 680, true},
        {640, 480, 592, 432, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        frame(c.w, c.h);
        frame(c.w, c.h);
        ImGuiWindow *win = ImGui::FindWindowByName("##zephra-runtime-ui");
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(win->Size.x, c.want_w);
        EXPECT_EQ(win->Size.y, c.want_h);
        EXPECT_FLOAT_EQ(win->Pos.x, (c.w - c.want_w) / 2);
        EXPECT_EQ(window_named("##sections") != nullptr, c.two_columns);
        EXPECT_EQ(window_named("##content") != nullptr, !c.two_columns);
    }
}

TEST_F(MenuDraw, DimsTheGameWithDefaultAlpha) {
    runtime_menu_open(m);
    frame(800, 600);
    const ImDrawList *bg = ImGui::GetBackgroundDrawList();
    ASSERT_GE(bg->VtxBuffer.Size, 4);
    EXPECT_EQ(bg->VtxBuffer[0].col, IM_COL32(0, 0, 0, 150));
    runtime_menu_close(m);
    frame(800, 600);
    EXPECT_FALSE(ImGui::FindWindowByName("##zephra-runtime-ui")->Active);
    EXPECT_EQ(ImGui::GetBackgroundDrawList()->VtxBuffer.Size, 0);
}

TEST_F(MenuDraw, ToastLastsOneAndAHalfSecondsAtAnyFrameRate) {
    runtime_menu_open(m);
    for (const int fps : {30, 60, 144}) {
        SCOPED_TRACE(fps);
        runtime_menu_show_toast(m, "Saved");
        // The counter holds sixtieths of a second, not drawn frames: 90 must last 45 frames at 30
        // fps and 216 at 144.
        m->toast_frames = 90;
        const int frames = fps * 3 / 2;
        for (int i = 0; i < frames - 1; ++i)
            frame(800, 600, 1.0f / fps);
        EXPECT_GT(m->toast_frames, 0u);
        frame(800, 600, 1.0f / fps);
        frame(800, 600, 1.0f / fps); // float rounding may leave a fraction of a frame
        EXPECT_EQ(m->toast_frames, 0u);
    }
}

TEST_F(MenuDraw, MessageWindowShowsWithTheMenuClosed) {
    runtime_menu_set_message(m, "Title", "Body line");
    frame(800, 600);
    ImGuiWindow *toast = window_named("##zephra-runtime-ui-toast");
    ASSERT_NE(toast, nullptr);
    // The menu was never opened here, so its window may not exist at all; absent and inactive both
    // count as closed.
    ImGuiWindow *menu_window = ImGui::FindWindowByName("##zephra-runtime-ui");
    EXPECT_TRUE(menu_window == nullptr || !menu_window->Active);
    EXPECT_NE(toast->Flags & ImGuiWindowFlags_NoInputs, 0);
    runtime_menu_set_message(m, nullptr, nullptr);
    frame(800, 600);
    EXPECT_EQ(window_named("##zephra-runtime-ui-toast"), nullptr);
}

} // namespace
