#include "launcher_backend.h"

#include <GLES2/gl2.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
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
#include "launcher_widgets.h"
#include "online_services.h"
#include "page_services.h"
#include "zephra_launcher_mods.h"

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

// A job's thread exists (it was started and not yet collected); a job that is only set up has none.
bool job_thread_running(const LauncherModCommitJob &job) {
    return job.running && !job.start_requested;
}

// An indeterminate progress bar (this library version draws only fractions): a third of the bar's
// width sweeping back and forth across its frame, one pass a second.
void indeterminate_bar(float width, float height) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, height));
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImGuiStyle &style = ImGui::GetStyle();
    const ImVec2 end(p.x + width, p.y + height);
    dl->AddRectFilled(p, end, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    const float phase = static_cast<float>(std::fmod(ImGui::GetTime(), 2.0));
    const float t = phase < 1.0f ? phase : 2.0f - phase;
    const float segment = width / 3.0f;
    const float x = p.x + t * (width - segment);
    dl->AddRectFilled(ImVec2(x, p.y), ImVec2(x + segment, end.y), ImGui::GetColorU32(ImGuiCol_PlotHistogram),
                      style.FrameRounding);
}

// The only thing drawn while the mod commit job runs: the backdrop and a fixed window over it saying
// that the game is being prepared, and whether the launcher closes when that is done.
void draw_preparing_modal(const LauncherModCommitJob &job, const LauncherTheme &theme) {
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    draw_backdrop(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme_vec(theme.background));
    const bool open = ImGui::Begin(ui_tr("Preparing game##launch_commit"), nullptr,
                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    if (open) {
        ImGui::TextUnformatted(ui_tr("Preparing your game..."));
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, theme_vec(theme.accent));
        indeterminate_bar(ImGui::GetContentRegionAvail().x, 12);
        ImGui::PopStyleColor();
        ImGui::TextWrapped("%s", job.close_after_job
                                     ? ui_tr("Closing when preparation finishes.")
                                     : ui_tr("Checking and preparing your selected content. Please wait."));
    }
    ImGui::End();
}

void report_stage_failure(LauncherModel *m, const LauncherModCommitJob &job) {
    const char *why = job.stage_error[0] ? job.stage_error : job.error;
    launcher_copy_text(m->status_line, sizeof m->status_line, why[0] ? why : "The mod operation failed.");
    launcher_set_page(m, kPageMods);
}

// Prepares the enabled mods of a staging mod table ahead of Play, so that Play finds the work done or
// under way: once per table, path and table token, and not again after a failure for the same table
// and path. Only while the user is not in the middle of something (a widget held, a popup open) and
// the selection is one that can be played.
void prestage_mods(LauncherModel *m, LauncherModCommitJob &job) {
    if (!content_verified(m) || m->job_busy || m->page == kPageNetplay || m->page == kPageNetplayMode ||
        m->page == kPageLobby || m->page == kPageSignIn)
        return;
    if (ImGui::IsAnyItemActive() ||
        ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return;
    ZephraLauncherCMods *mods = m->mods;
    const char *path = effective_rom_path(m);
    if (m->host_managed || !mods || !mods->staging || !mods->commit || !mods->stage || !mods->stage_token ||
        !path || !path[0] || job.running)
        return;
    const bool same = job.prepared && job.prepared_mods == mods && job.prepared_path == path;
    if (same && job.stage_failed)
        return;
    void *token = nullptr;
    bool token_failed = false;
    try {
        token = mods->stage_token(mods->user);
    } catch (const std::exception &e) {
        commit_job_set_error(&job,
                             e.what()[0] ? e.what() : "The mod preparation callback raised an exception.");
        token_failed = true;
    } catch (...) {
        commit_job_set_error(&job, "The mod preparation callback raised an exception.");
        token_failed = true;
    }
    if (token_failed) {
        commit_job_prepare(&job, mods, path, nullptr);
        job.stage_failed = 1;
        report_stage_failure(m, job);
        return;
    }
    if (same && job.prepared_token == token)
        return;
    job.error[0] = '\0';
    int r = 3;
    if (commit_job_prepare(&job, mods, path, token))
        r = commit_job_stage(&job, mods, path, 0);
    if (r == 1) {
        m->status_line[0] = '\0';
    } else if (r != 2) {
        // Kept for this table and path, so the same failure is not reported again every frame.
        job.stage_failed = 1;
        report_stage_failure(m, job);
    }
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
        // A termination signal ends the launcher as closing its window does.
        if (quit_requested())
            platform->quit_requested = true;
        launcher_poll_job(model);
        if (!commit_job.running && (model->result != 0 || platform->quit_requested))
            break;
        // A finished job: a close asked for while it ran quits without playing; otherwise the job's
        // result is handed to the model (play, or its error on the mods page).
        if (job_thread_running(commit_job) && commit_job.done.load(std::memory_order_acquire)) {
            if (platform->quit_requested)
                commit_job.close_after_job = 1;
            commit_job_collect(&commit_job, model);
            if (commit_job.close_after_job) {
                platform->quit_requested = true;
                break;
            }
            if (model->result != 0 || platform->quit_requested)
                break;
        }
        ++frame;
        if (g_smoke_limit > 0 && frame == g_smoke_limit + 1) {
            if (!commit_job.running) {
                platform->quit_requested = true;
                break;
            }
            commit_job.close_after_job = 1;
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
            const bool close = e.type == SDL_QUIT || e.type == 0x7FFFFFF0;
            if (commit_job.running) {
                // Only the preparation notice is up: a close waits for the job.
                if (close)
                    commit_job.close_after_job = 1;
                ImGui_ImplSDL2_ProcessEvent(&e);
            } else {
                if (close)
                    platform->quit_requested = true;
                if (any_capture(model)) {
                    capture_event(model, e);
                } else {
                    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN)
                        gamepad_used = true;
                    ImGui_ImplSDL2_ProcessEvent(&e);
                }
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
        if (!commit_job.running) {
            const int pad_count = refresh_gamepads(pads, 8, 0);
            psx_auto_assign_gamepads(model, pads, pad_count);
            snes_auto_assign_gamepads(model, pads, pad_count);
        }

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        if (gamepad_used && !commit_job.running && !any_capture(model))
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
        if (commit_job.running)
            draw_preparing_modal(commit_job, theme);
        else
            draw_launcher_frame(model, theme, static_cast<float>(platform->logical_width));
        ImGui::Render();

        // Mods are prepared only between jobs and before a result; a job set up (here or by Play) is
        // started at the end of the frame that set it up.
        if (!job_thread_running(commit_job) && model->result == 0) {
            if (platform->quit_requested) {
                if (commit_job.start_requested)
                    commit_job.close_after_job = 1;
            } else {
                prestage_mods(model, commit_job);
            }
            if (commit_job.start_requested)
                commit_job.start();
        }

        glViewport(0, 0, platform->drawable_width, platform->drawable_height);
        glClearColor(theme.background[0], theme.background[1], theme.background[2], theme.background[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (!commit_job.running)
            debug_script_frame(platform, model);
        else if (debug_script_frame_during_job(platform))
            commit_job.close_after_job = 1;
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
