/*
 * Checks which launcher settings survive a restart through launcher_choices.ini, kept in the same
 * folder as the runtime preferences. Each test fills a model or writes the file by hand, then
 * saves or loads and compares the text or the settings. A second model from the fixture stands for
 * the next start, since it holds just the host's own values. The assist tools switch is kept
 * outside the model, so its test turns it off before loading and again at the end.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <string>

#include "headless_imgui.h"
#include "launcher_choices.h"
#include "launcher_model.h"
#include "launcher_theme.h"
#include "page_services.h"
#include "pages_test_env.h"

namespace {

class Choices : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        config_ = path("runtime_prefs.ini");
        // Points into config_'s own buffer, so config_ must not change after this.
        game_.config_path = config_.c_str();
    }
    // The host's values before any choice is loaded: a rate of 32768 and input source 1. The model
    // borrows game_ and must not outlive the fixture.
    std::unique_ptr<LauncherModel> model() {
        std::unique_ptr<LauncherModel> m(new LauncherModel());
        m->game = &game_;
        m->settings.audio_rate = 32768;
        m->settings.input_source[0] = 1;
        return m;
    }
    std::string config_;
    ZephraLauncherCGame game_{};
};

} // namespace

// The input source and deadzone come back at the next start; the sample rate does not, even from a
// file an earlier version wrote with it.
TEST_F(Choices, InputSourceAndDeadzoneComeBackAtTheNextStartButNotTheSampleRate) {
    auto m = model();
    // The carriage return and the line feed each become a space, which is why the saved name has
    // two.
    launcher_assign_player_device(m.get(), 0, 2, 7, "Pad\r\nsample_rate=1\0", "03000000abcd");
    m->settings.deadzone[0] = 30;
    m->settings.audio_rate = 44100;
    ASSERT_EQ(save_launcher_choices(m.get()), 1);
    const std::string text = read("launcher_choices.ini");
    EXPECT_EQ(text, "input_source=2\npad_guid=03000000abcd\npad_name=Pad  sample_rate=1\ndeadzone=30\n")
        << "a name's line breaks are replaced, so it cannot add a line";

    auto next = model();
    load_launcher_choices(next.get());
    EXPECT_EQ(next->settings.input_source[0], 2);
    EXPECT_STREQ(next->settings.pad_guid[0], "03000000abcd");
    EXPECT_STREQ(next->device_names[0], "Pad  sample_rate=1");
    EXPECT_EQ(next->settings.deadzone[0], 30);
    EXPECT_EQ(next->settings.audio_rate, 32768);

    write("launcher_choices.ini", "input_source=1\nsample_rate=48000\n");
    load_launcher_choices(next.get());
    EXPECT_EQ(next->settings.audio_rate, 32768) << "a stored rate is not taken";
}

TEST_F(Choices, MissingOrDamagedValuesKeepTheHostsSettings) {
    auto m = model();
    load_launcher_choices(m.get());
    EXPECT_EQ(m->settings.audio_rate, 32768) << "no file";
    // A source of 2 needs a pad GUID, so the host's 1 stays. A deadzone that is not a number
    // leaves 0.
    write("launcher_choices.ini", "input_source=2\ndeadzone=abc\nsample_rate=5\n# note\nsample_rate\n");
    load_launcher_choices(m.get());
    EXPECT_EQ(m->settings.input_source[0], 1) << "a gamepad without its GUID";
    EXPECT_EQ(m->settings.deadzone[0], 0);
    EXPECT_EQ(m->settings.audio_rate, 32768);
    // Windows line ends are accepted, and a deadzone of 250 is limited to 100.
    write("launcher_choices.ini", "input_source=0\r\ndeadzone=250\r\n");
    load_launcher_choices(m.get());
    EXPECT_EQ(m->settings.input_source[0], 0);
    EXPECT_EQ(m->settings.deadzone[0], 100);
}

// The assist tools switch has no host key: the page's check box sets it, the launcher's own file keeps
// it for a host that offers the tools, and the next start reads it back.
TEST_F(Choices, AssistToolsSwitchIsKeptInTheLaunchersFile) {
    launcher_set_assist_tools_enabled(0);
    auto m = model();
    m->assist_is_tools = 1;
    const LauncherTheme theme = launcher_theme_for(nullptr);
    imgui_test::create_headless_context(1100, 880);
    // ImGui acts on ActivateItem in the following frame, so the first frame makes the child window
    // and asks for the click, and the second carries it out.
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        ImGui::Begin("page");
        draw_assist_tools_page(m.get(), theme);
        if (frame == 0) // the check box lives in the page's child region
            for (ImGuiWindow *w : GImGui->Windows)
                if (std::strstr(w->Name, "/assist_tools_page"))
                    ImGui::ActivateItem(w->GetID("Enable Assist Tools / Cheats"));
        ImGui::End();
        ImGui::EndFrame();
    }
    ImGui::DestroyContext();
    EXPECT_EQ(launcher_assist_tools_enabled(), 1);
    ASSERT_EQ(save_launcher_choices(m.get()), 1);
    EXPECT_NE(read("launcher_choices.ini").find("\nassist_tools=1\n"), std::string::npos);
    EXPECT_FALSE(exists("launcher_choices.ini.tmp"));

    // Turned off by hand, so that the 1 read below can come from nowhere but the file.
    launcher_set_assist_tools_enabled(0);
    load_launcher_choices(model().get());
    EXPECT_EQ(launcher_assist_tools_enabled(), 1);

    m->assist_is_tools = 0;
    ASSERT_EQ(save_launcher_choices(m.get()), 1);
    EXPECT_EQ(read("launcher_choices.ini").find("assist_tools"), std::string::npos) << "not offered";
    launcher_set_assist_tools_enabled(0);
}
