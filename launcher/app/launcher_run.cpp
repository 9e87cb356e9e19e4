/*
 * Carries one launcher run from the host's call to its result code. A launch record named in the
 * environment is answered at once, with its outcome written beside it, and no window opens.
 * Otherwise the window size is read, the platform opened, the settings loaded into the model and
 * the back-end loop run; afterwards the size, the exported settings and the configuration are
 * written back. The model is static and the restart path is a file-level buffer, so runs must not
 * overlap.
 */
#include "launcher_run.h"

#include "launcher_choices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher_backend.h"
#include "launcher_config.h"
#include "launcher_dialogs.h"
#include "launcher_model.h"
#include "launcher_picker.h"
#include "launcher_platform.h"
#include "launcher_services.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "mod_resources.h"
#include "online_services.h"
#include "page_services.h"
#include "zephra_launcher_mods.h"

namespace {

// Emptied at the start of each run and filled only by a restart result. Reading it does not clear
// it, so repeated calls give the same path until the next run.
char g_restart_path[512] = {};

// Accepts a decimal number from 200 to 16384 followed by nothing but blanks, which lets through
// the newline that fgets keeps. "1100\n" gives 1100, while "1100px" and "150" are refused and
// leave *out untouched.
bool size_value(const char *text, int *out) {
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text)
        return false;
    for (; *end; ++end)
        if (*end != ' ' && *end != '\t' && *end != '\r' && *end != '\n')
            return false;
    if (v < 200 || v > 16384)
        return false;
    *out = static_cast<int>(v);
    return true;
}

void write_status(const char *record_path, bool ok, const std::string &why) {
    char path[1100];
    // snprintf returns the length it needed, so a name that would be cut short is dropped instead
    // of writing to a different file.
    if (std::snprintf(path, sizeof path, "%s.status", record_path) >= static_cast<int>(sizeof path))
        return;
    FILE *f = std::fopen(path, "w");
    if (!f)
        return;
    if (ok) {
        std::fputs("{\"ok\":true}\n", f);
    } else {
        std::string body;
        // Keeps the reason a valid one-line JSON string: control bytes become spaces, and quotes
        // and backslashes get a backslash in front.
        for (char c : why) {
            if (static_cast<unsigned char>(c) < 32)
                body += ' ';
            else if (c == '"' || c == '\\')
                (body += '\\') += c;
            else
                body += c;
        }
        std::fprintf(f, "{\"ok\":false,\"why\":\"%s\"}\n", body.c_str());
    }
    std::fclose(f);
}

} // namespace

void launcher_set_host_owns_sdl(int host_owns) {
    // The flag is inverted on the way: the launcher owns SDL exactly when the host does not.
    launcher_set_sdl_owned(host_owns == 0);
}

int launcher_take_restart_path(char *out, size_t size) {
    if (!out || size == 0 || !g_restart_path[0])
        return 0;
    std::snprintf(out, size, "%s", g_restart_path);
    return 1;
}

std::string launcher_window_file(const char *config_path) {
    if (!config_path || !config_path[0])
        return "";
    const std::string p = config_path;
    // Either kind of separator ends the folder, so "cfg/game.ini" gives "cfg/launcher-window.ini".
    // A bare file name gives a bare result, relative to the working directory.
    const size_t slash = p.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    // 1,004 characters of folder plus the 19 of the file name make 1,023, the longest path
    // returned.
    if (folder.size() > 1004)
        return "";
    return folder + "launcher-window.ini";
}

void read_window_size(const char *path, int *width, int *height) {
    int w = 0, h = 0;
    bool any = false;
    if (FILE *f = path && path[0] ? std::fopen(path, "r") : nullptr) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "logical_width=", 14) == 0) {
                any = true;
                if (!size_value(line + 14, &w))
                    w = 0;
            } else if (std::strncmp(line, "logical_height=", 15) == 0) {
                any = true;
                if (!size_value(line + 15, &h))
                    h = 0;
            }
        }
        std::fclose(f);
    }
    // The two sizes stand or fall together: a width of 1600 with a height of 100 gives 1,100 x
    // 880, not a mix. A missing file ends here too.
    if (!any || w == 0 || h == 0) {
        w = 1100;
        h = 880;
    }
    *width = w;
    *height = h;
}

void write_window_size(const char *path, int width, int height) {
    // These are the limits size_value applies on reading, so a size that is written can be read
    // back. Anything outside them leaves the existing file as it was.
    if (!path || !path[0] || width < 200 || width > 16384 || height < 200 || height > 16384)
        return;
    if (FILE *f = std::fopen(path, "w")) {
        std::fprintf(f, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                     width, height);
        std::fclose(f);
    }
}

// The text in why doubles as the failure flag: each step runs only while it is empty, so the first
// reason found is the one reported. The settings and the chosen path change only after every check
// has passed.
int answer_launch_record(const char *record_path, ZephraLauncherCSettings *settings,
                         const ZephraLauncherCGame *game, const char *content_path, char *chosen,
                         size_t chosen_size) {
    std::string why;
    const ZephraLauncherCNetplay *np = game ? game->netplay : nullptr;
    if (!np || !np->validate_launch_record || !np->get_session) {
        why = "this build of the game cannot start a match it did not negotiate itself; update the game";
    } else {
        char buf[1200];
        FILE *f = std::fopen(record_path, "rb");
        std::string text;
        if (!f) {
            std::snprintf(buf, sizeof buf, "cannot read the launch record %s", record_path);
            why = buf;
        } else {
            // Stays -1 when the seek fails, as it does when ftell fails, so the range check below
            // catches both along with an empty file.
            long size = -1;
            if (std::fseek(f, 0, SEEK_END) == 0)
                size = std::ftell(f);
            // The seek left the position at the end; without this the read would return nothing.
            std::rewind(f);
            if (size <= 0 || size > 4194304) {
                std::snprintf(buf, sizeof buf, "the launch record %s is empty or too large", record_path);
                why = buf;
            } else {
                text.resize(static_cast<size_t>(size));
                if (std::fread(text.data(), 1, text.size(), f) != text.size()) {
                    std::snprintf(buf, sizeof buf, "cannot read the launch record %s", record_path);
                    why = buf;
                }
            }
            std::fclose(f);
        }
        if (why.empty()) {
            char error[512] = {};
            // Zero means accepted here, the opposite of get_session and prepare_for_match, where
            // zero is failure.
            if (np->validate_launch_record(np->user, text.c_str(), error, static_cast<int>(sizeof error)) !=
                0)
                why = error[0] ? error : "the game refused the launch record";
        }
        ZephraLauncherCNetplaySession session{};
        if (why.empty() && (!np->get_session(np->user, &session) || !session.valid)) {
            const char *last = np->last_error ? np->last_error(np->user) : nullptr;
            const bool has = last && last[0];
            std::snprintf(buf, sizeof buf, "the game could not settle the match%s%s", has ? ": " : "",
                          has ? last : "");
            why = buf;
        }
        // Clearing the mods comes last among the steps that can refuse, so it happens only for a
        // record and session already accepted.
        if (why.empty() && game->mods && game->mods->prepare_for_match &&
            game->mods->prepare_for_match(game->mods->user, content_path ? content_path : "") == 0)
            why = "the game's mods could not be cleared for the match";
        if (why.empty()) {
            if (np->acknowledge_start)
                np->acknowledge_start(np->user);
            settings->netplay_session = session;
            if (chosen && chosen_size)
                std::snprintf(chosen, chosen_size, "%s", content_path ? content_path : "");
            std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record_path,
                         session.session_id, session.slot);
            write_status(record_path, true, "");
            return 0;
        }
    }
    std::fprintf(stderr, "netplay handoff: %s\n", why.c_str());
    write_status(record_path, false, why);
    return 1;
}

int launcher_run(const char *title, ZephraLauncherCSettings *settings, const ZephraLauncherCGame *game,
                 const char *, const char *content_path, char *chosen, size_t chosen_size) {
    // Prevents a restart path from an earlier run being reported after this one.
    g_restart_path[0] = '\0';
    // The core's model operations and jobs reach the pages through this table from here on.
    launcher_set_page_services(page_services_table());
    if (picker_selftest())
        return 2;
    if (const char *record = std::getenv("ZEPHRA_NETPLAY_LAUNCH"); record && record[0]) {
        // The value is copied before the variable is removed, since getenv's pointer may not
        // outlive that. Removing it keeps a later run in this process from answering the same
        // record again.
        char path[1024];
        std::snprintf(path, sizeof path, "%s", record);
        unsetenv("ZEPHRA_NETPLAY_LAUNCH");
        return answer_launch_record(path, settings, game, content_path, chosen, chosen_size);
    }
    boot_timing_mark("zui:run_window:enter");
    const std::string size_file = launcher_window_file(game ? game->config_path : nullptr);
    int width = 1100, height = 880;
    if (!size_file.empty())
        read_window_size(size_file.c_str(), &width, &height);

    LauncherPlatform platform;
    if (!platform_open(&platform, title ? title : "Launcher", width, height))
        return 2;

    // Being static also lets the picker callback below use the model without capturing it.
    static LauncherModel model; // large; one run at a time
    ZephraLauncherCSettings snapshot{};
    if (game) {
        set_window_icon(&platform.window, game->window_icon_path);
        // A host-managed product keeps the settings its host passed in; for others the saved
        // configuration is loaded before the model is built from them.
        if (!game->host_managed)
            launcher_config_load(settings, game);
    }
    launcher_model_init(&model, settings, game, content_path);
    // The mods pages ask for files through the launcher's own pickers.
    mods_set_picker([](bool folder, const char *picker_title, const std::vector<std::string> &patterns,
                       const char *filter_label, ModPickCallback done) {
        if (folder)
            request_folder_picker(&model, picker_title, std::move(done));
        else
            request_file_picker(&model, picker_title, std::vector<std::string>(patterns), filter_label,
                                std::move(done));
    });
    model.is_snes = console_is_snes(game);
    load_all_keybinds(&model, game ? game->config_path : nullptr, game ? game->bindings_path : nullptr);
    load_launcher_choices(&model);
    // Taken after the bindings and choices are loaded, so that what they put in the settings
    // belongs to the starting state handed to the save at the end.
    snapshot = model.settings;
    boot_timing_mark("zui:model+binds_ready");

    const LauncherTheme theme = launcher_theme_for(game);
    const int result = backend_run(&platform, &model, theme);
    mods_set_picker(nullptr);

    // The final logical size is read from the platform before it is closed.
    if (!size_file.empty())
        write_window_size(size_file.c_str(), platform.logical_width, platform.logical_height);
    platform_close(&platform);
    boot_timing_mark("zui:platform_closed");
    export_launch_settings(&model, settings);
    launcher_config_save(&model.settings, &snapshot, game);

    // The loop's 1 (play) becomes 0 for the caller, 3 (restart) stays 3, and any other result
    // counts as quitting and returns 1.
    if (result == 1 || result == 3) {
        const char *path = effective_rom_path(&model);
        // An empty effective path falls back to the content path the host gave, then to an empty
        // string.
        if (chosen && chosen_size)
            std::snprintf(chosen, chosen_size, "%s", path[0] ? path : (content_path ? content_path : ""));
        if (result == 3) {
            if (model.restart_path[0])
                std::snprintf(g_restart_path, sizeof g_restart_path, "%s", model.restart_path);
            return 3;
        }
        return 0;
    }
    // Quitting wipes the match record, so the host does not get back a session left in its
    // settings.
    std::memset(&settings->netplay_session, 0, sizeof settings->netplay_session);
    return 1;
}
