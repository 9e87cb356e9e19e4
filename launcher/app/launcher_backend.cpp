#include "launcher_backend.h"

#include <GLES2/gl2.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "events.h"
#include "launcher_bindings.h"
#include "launcher_fonts.h"
#include "launcher_jobs.h"
#include "launcher_mod_commit_job.h"
#include "launcher_model.h"
#include "launcher_play.h"
#include "launcher_profiles.h"
#include "launcher_script.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "online_services.h"
#include "page_services.h"

namespace {

bool any_capture(const LauncherModel *m) {
    return m->capture.capturing || m->capture.hotkey || m->capture.pad_map;
}

// Events during a binding or hotkey capture go to the binding library, which stores what was captured
// (Escape stores nothing, Backspace unbinds, a lone modifier keeps a hotkey capture waiting) and says
// when the capture is over.
void capture_event(LauncherModel *m, const SDL_Event &e) {
    if (!binding_capture_event(m, e))
        return;
    launcher_cancel_capture(m);
    launcher_end_hotkey_capture(m);
    launcher_end_pad_map_capture(m);
}

int g_smoke_limit = -1;

// The "Preparing game" notice while the mod commit job runs.
void draw_preparing_modal(const LauncherModCommitJob &job) {
    const char *id = "Preparing game";
    if (job.running && !ImGui::IsPopupOpen(id)) {
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                                ImVec2(0.5f, 0.5f));
        ImGui::OpenPopup(id);
    }
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    if (!job.running)
        ImGui::CloseCurrentPopup();
    else
        ImGui::TextUnformatted(ui_tr("Applying the enabled mods\xe2\x80\xa6"));
    ImGui::EndPopup();
}

} // namespace

int smoke_frame_limit(void) {
    const char *v = std::getenv("TVQ_SMOKE_FRAMES");
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return n > 0 ? static_cast<int>(n) : 0;
}

int backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme &theme) {
    boot_timing_mark("zui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    const char *nav_always = std::getenv("TVQ_NAV_ALWAYS");
    const bool keep_nav_cursor = nav_always && nav_always[0] == '1';
    g_launcher_theme = &theme;

    ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
    ImGui_ImplOpenGL3_Init("#version 100");
    boot_timing_mark("zui:imgui_gl_ready");

    load_launcher_textures(model);
    boot_timing_mark("zui:textures_loaded");

    const std::string fonts[4] = {resolve_asset_path("assets/fonts/LatoLatin-Regular.ttf"),
                                  resolve_asset_path("assets/fonts/NotoSansJP-Subset.ttf"),
                                  resolve_asset_path("assets/fonts/NotoSansSymbols2-Regular.ttf"),
                                  resolve_asset_path("assets/fonts/OpenMoji-black-glyf.ttf")};
    debug_script_load();
    moderation_load(resolve_asset_path("").c_str());
    g_smoke_limit = smoke_frame_limit();

    float last_font_scale = 0.0f;
    bool first_shown = false;
    bool gamepad_used = false;
    int frame = 0;
    LauncherGamepadInfo pads[8];
    LauncherModCommitJob commit_job;
    launcher_set_commit_job(&commit_job);
    for (;;) {
        // A close while the commit job runs waits for the job, then quits without playing.
        if (platform->quit_requested && commit_job.running) {
            commit_job.close_after_job = 1;
            platform->quit_requested = false;
        }
        if (commit_job.start_requested)
            commit_job.start();
        if (commit_job_collect(&commit_job, model) && commit_job.close_after_job) {
            platform->quit_requested = true;
            model->result = 0;
            break;
        }
        launcher_poll_job(model);
        // A termination signal ends the launcher as closing its window does.
        if (quit_requested())
            platform->quit_requested = true;
        if (model->result != 0 || platform->quit_requested)
            break;
        ++frame;
        if (g_smoke_limit > 0 && frame == g_smoke_limit + 1) {
            platform->quit_requested = true;
            break;
        }
        SDL_Event e;
        bool have = SDL_WaitEventTimeout(&e, 16) != 0;
        while (have) {
            if (platform->window_scale != 1.0f) {
                if (e.type == SDL_MOUSEMOTION) {
                    e.motion.x = static_cast<int>(e.motion.x / platform->window_scale);
                    e.motion.y = static_cast<int>(e.motion.y / platform->window_scale);
                    e.motion.xrel = static_cast<int>(e.motion.xrel / platform->window_scale);
                    e.motion.yrel = static_cast<int>(e.motion.yrel / platform->window_scale);
                } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
                    e.button.x = static_cast<int>(e.button.x / platform->window_scale);
                    e.button.y = static_cast<int>(e.button.y / platform->window_scale);
                }
            }
            if (e.type == SDL_QUIT || e.type == 0x7FFFFFF0)
                platform->quit_requested = true;
            if (any_capture(model)) {
                capture_event(model, e);
            } else {
                if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN)
                    gamepad_used = true;
                ImGui_ImplSDL2_ProcessEvent(&e);
            }
            have = SDL_PollEvent(&e) != 0;
        }
        query_desktop_scale(platform);
        if (platform->ui_scale != last_font_scale || fonts_dirty()) {
            last_font_scale = platform->ui_scale;
            build_theme_fonts(theme, fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str(), fonts[3].c_str(),
                              platform->ui_scale);
            if (!first_shown)
                boot_timing_mark("zui:fonts_built");
        }
        const int pad_count = refresh_gamepads(pads, 8, 0);
        psx_auto_assign_gamepads(model, pads, pad_count);
        snes_auto_assign_gamepads(model, pads, pad_count);

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        if (gamepad_used && !any_capture(model))
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        if (platform->window_scale != 1.0f && platform->logical_width > 0) {
            const Uint32 wflags = SDL_GetWindowFlags(platform->window);
            const bool minimised = (wflags & SDL_WINDOW_MINIMIZED) != 0;
            io.DisplaySize = minimised ? ImVec2(0, 0)
                                       : ImVec2(static_cast<float>(platform->logical_width),
                                                static_cast<float>(platform->logical_height));
            io.DisplayFramebufferScale = ImVec2(platform->ui_scale, platform->ui_scale);
            const char *driver = SDL_GetCurrentVideoDriver();
            static const char *const kDrivers[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};
            bool global_mouse = false;
            for (const char *d : kDrivers)
                global_mouse = global_mouse || (driver && std::strncmp(driver, d, std::strlen(d)) == 0);
            if (global_mouse && (wflags & SDL_WINDOW_INPUT_FOCUS)) {
                int gx = 0, gy = 0, wx = 0, wy = 0;
                SDL_GetGlobalMouseState(&gx, &gy);
                SDL_GetWindowPosition(platform->window, &wx, &wy);
                io.MousePos = ImVec2(static_cast<float>(gx - wx) / platform->window_scale,
                                     static_cast<float>(gy - wy) / platform->window_scale);
            }
        }
        ImGui::NewFrame();
        if (keep_nav_cursor && GImGui)
            GImGui->NavDisableHighlight = false;
        draw_launcher_frame(model, theme, static_cast<float>(platform->logical_width));
        draw_preparing_modal(commit_job);
        ImGui::Render();

        glViewport(0, 0, platform->drawable_width, platform->drawable_height);
        glClearColor(theme.background[0], theme.background[1], theme.background[2], theme.background[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        debug_script_frame(platform, model);
        platform_swap(platform);
        if (!first_shown) {
            first_shown = true;
            boot_timing_mark("zui:first_swap");
        }
    }

    commit_job_join(&commit_job);
    launcher_set_commit_job(nullptr);
    boot_timing_mark("zui:action_requested");
    close_gamepads();
    boot_timing_mark("zui:input_closed");
    delete_launcher_textures();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    g_launcher_theme = nullptr;
    boot_timing_mark("zui:backend_closed");

    if (!platform->quit_requested || model->result != 0) {
        if (model->result == 1 || model->result == 3)
            psx_commit_gamepad_assignments(model, pads, 0);
        return model->result;
    }
    if (model->host_managed) {
        apply_mods_before_launch(model);
        psx_commit_gamepad_assignments(model, pads, 0);
        return 1;
    }
    return 2;
}
