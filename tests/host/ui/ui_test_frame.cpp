/*
 * Brings up Dear ImGui on the game's SDL window and drives it one frame at a time. A step feeds
 * events, runs the guest, presents its picture and then draws the overlay over it. g_owned records
 * that start built the context here, so stop leaves a context made elsewhere alone.
 */
#include "ui_test_frame.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "frame_loop.h"
#include "gb.h"
#include "host_platform.h"
#include "overlay.h"
#include "prefs.h"
#include "present.h"
#include "window.h"

namespace {

constexpr uint32_t kFrameCycles = 70224;
bool g_owned = false;

} // namespace

bool ui_test_frame_start(void) {
    if (ImGui::GetCurrentContext())
        return true;
    if (!game_window || !game_gl_context)
        return false;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    if (!ImGui_ImplSDL2_InitForOpenGL(game_window, game_gl_context) ||
        !ImGui_ImplOpenGL3_Init("#version 100"))
        return false;
    overlay_apply_theme(host_prefs.ui_theme);
    g_owned = true;
    return true;
}

void ui_test_frame_stop(void) {
    if (!g_owned)
        return;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    g_owned = false;
}

bool ui_test_frame_step(gb_context_t *ctx, bool swap) {
    SDL_PumpEvents();
    SDL_Event events[64];
    // Peeking copies up to 64 events and leaves them queued, so host_frame_input can still take
    // them afterwards.
    const int n = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < n; ++i)
        ImGui_ImplSDL2_ProcessEvent(&events[i]);
    if (!host_frame_input(ctx))
        return false;
    gb_begin_frame(ctx);
    // Ends as soon as frame_done is set, or after four calls (280896 cycles requested in all), so
    // a guest that finishes no frame cannot keep the loop going.
    for (int i = 0; i < 4 && !ctx->frame_done; ++i)
        gb_run_cycles(ctx, kFrameCycles);
    frame_timings_t timings{};
    int width = 0;
    present_render(gb_get_framebuffer(ctx), true, &width, &timings);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    overlay_draw(ctx);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (swap)
        SDL_GL_SwapWindow(game_window);
    return true;
}
