// The debug script's parsing and the commands that need no window: pages, player, waits, the end.
#include <gtest/gtest.h>

#include <SDL.h>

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

// Text events hold 31 bytes each: a long path must still arrive whole, in order, and a multi-byte
// character that straddles an event's end must move whole into the next event.
TEST_F(ScriptRun, LongTextArrivesWholeInPiecesThatKeepCharactersWhole) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const std::string path = "/home/player/games/handheld/collection/" + std::string(30, 'a') +
                             "/caf\xc3\xa9 \xe2\x82\xac/" + std::string(200, 'b') + "/dmg_boot.bin";
    const std::string straddle = std::string(30, 'x') + "\xc3\xa9" + "y"; // the é would end at byte 32
    for (const std::string &text : {path, straddle}) {
        load("text:" + text);
        debug_script_frame(nullptr, &model);
        std::string typed;
        int events = 0;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type != SDL_TEXTINPUT)
                continue;
            ++events;
            const std::string piece = e.text.text;
            EXPECT_LE(piece.size(), 31u);
            EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80)
                << "a piece starts inside a character";
            typed += piece;
        }
        EXPECT_EQ(typed, text);
        EXPECT_GT(events, 1);
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
