// The debug script's parsing and the commands that need no window: pages, player, waits, the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "launcher_model.h"
#include "launcher_script.h"

namespace {

struct ScriptRun : ::testing::Test {
    LauncherModel model{};
    void load(const std::string &script) {
        setenv("TVQ_SCRIPT", script.c_str(), 1);
        debug_script_load();
        unsetenv("TVQ_SCRIPT");
        launcher_model_init(&model, nullptr, nullptr, nullptr);
    }
    // Runs frames until the model holds a result; the number of frames it took.
    int frames_until_result(int limit = 100) {
        int n = 0;
        while (model.result == 0 && n < limit) {
            debug_script_frame(nullptr, &model);
            ++n;
        }
        return n;
    }
};

} // namespace

TEST_F(ScriptRun, BlankPiecesAreDroppedAndTheEndQuits) {
    load(" ; ;wait:3");
    EXPECT_EQ(debug_script_count(), 1);
    // The wait runs, three frames are skipped, then the end of the script quits.
    EXPECT_EQ(frames_until_result(), 5);
    EXPECT_EQ(model.result, 2);
}

TEST_F(ScriptRun, KeepsAtMostSixtyFourCommands) {
    std::string script;
    for (int i = 0; i < 70; ++i)
        script += "player:1;";
    load(script);
    EXPECT_EQ(debug_script_count(), 64);
}

TEST_F(ScriptRun, PagesAndPlayerOneCommandPerFrame) {
    load("view:settings;player:12;view:nowhere;player:-3;view:credits;nonsense;quit;view:dashboard");
    debug_script_frame(nullptr, &model);
    EXPECT_EQ(model.page, 1);
    debug_script_frame(nullptr, &model);
    EXPECT_EQ(model.selected_player, 7);
    debug_script_frame(nullptr, &model);
    EXPECT_EQ(model.page, 1) << "an unknown page name does nothing";
    debug_script_frame(nullptr, &model);
    EXPECT_EQ(model.selected_player, 0);
    debug_script_frame(nullptr, &model);
    EXPECT_EQ(model.page, 6);
    debug_script_frame(nullptr, &model); // unknown command: consumed, reported
    EXPECT_EQ(model.result, 0);
    debug_script_frame(nullptr, &model);
    EXPECT_EQ(model.result, 2) << "quit";
    debug_script_frame(nullptr, &model);
    EXPECT_EQ(model.page, 6) << "nothing runs once the model has a result";
}

TEST_F(ScriptRun, WithoutAModelOnlyWindowCommandsRun) {
    load("wait:1;view:settings;quit");
    EXPECT_FALSE(debug_script_frame_during_job(nullptr)); // the wait is consumed
    EXPECT_FALSE(debug_script_frame_during_job(nullptr)); // one frame skipped
    EXPECT_FALSE(debug_script_frame_during_job(nullptr)); // view: waits for the model
    EXPECT_FALSE(debug_script_frame_during_job(nullptr));
    debug_script_frame(nullptr, &model);
    EXPECT_EQ(model.page, 1);
    EXPECT_TRUE(debug_script_frame_during_job(nullptr)) << "quit runs without the model";
}
