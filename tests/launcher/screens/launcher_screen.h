// One launcher run per screen in a real window, ending with a screenshot through TVQ_SCRIPT, for the
// screens tests of the launcher's pages. The pictures land in VELKORA_SCREENS_DIR or the system's
// temporary folder.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher_backend.h"
#include "launcher_bindings.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_theme.h"
#include "test_display.h"

inline std::string shots_dir() {
    return test_display::screens_dir("velkora_controller_screens");
}

struct Screen {
    ZephraLauncherCGame game{};
    ZephraLauncherCSettings settings{};
    LauncherModel model{};
    LauncherPlatform platform{};
    std::filesystem::path folder;

    Screen(const char *console, const char *id) {
        game.title = "Velkora";
        game.console_name = console;
        game.console_id = id;
        game.media_noun = "ROM";
        game.max_players = 1;
        settings.input_source[0] = 1;
        init();
    }
    // A screen of the given product record and settings, as its host hands them in.
    Screen(const ZephraLauncherCGame &record, const ZephraLauncherCSettings &start)
        : game(record), settings(start) {
        if (!game.title)
            game.title = "Velkora";
        init();
    }
    ~Screen() {
        binding_register_paths(nullptr, nullptr);
        std::filesystem::remove_all(folder);
    }
    bool open(int height = 880, int width = 1100) {
        return platform_open(&platform, "controller", width, height);
    }
    // One launcher run on the given page; returns when the screenshot is written and the run quit.
    int run(int page, const std::string &shot) {
        const std::string prefs = (folder / "prefs.ini").string();
        load_all_keybinds(&model, prefs.c_str(), (folder / "keybinds.ini").string().c_str());
        const std::string script = "wait:12;shot:" + shot + ";quit";
        setenv("TVQ_SCRIPT", script.c_str(), 1);
        model.page = page;
        const LauncherTheme theme = launcher_theme_for(&game);
        const int result = backend_run(&platform, &model, theme);
        platform_close(&platform);
        unsetenv("TVQ_SCRIPT");
        return result;
    }

  private:
    void init() {
        folder = std::filesystem::temp_directory_path() /
                 ("velkora_controller_screens_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        launcher_model_init(&model, &settings, &game, "");
    }
};
