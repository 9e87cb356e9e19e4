#include "ui_context.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "menu_host.h"
#include "overlay.h"
#include "run_state.h"

namespace {

// The game window's own context: another window of the process (the launcher) may keep one of its own.
ImGuiContext *g_context = nullptr;
bool g_platform_started = false;
bool g_renderer_started = false;

} // namespace

bool ui_init(SDL_Window *window, SDL_GLContext context, int theme) {
    if (g_context)
        return true;
    IMGUI_CHECKVERSION();
    g_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(g_context);
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    // The library's own window-layout file is not wanted beside the game's files.
    io.IniFilename = nullptr;
    // The same colour set and navigation cursor as the overlay's "Menu Theme" applies.
    overlay_apply_theme(theme);
    g_platform_started = ImGui_ImplSDL2_InitForOpenGL(window, context);
    g_renderer_started = g_platform_started && ImGui_ImplOpenGL3_Init("#version 100");
    if (!g_renderer_started) {
        ui_shutdown();
        return false;
    }
    return true;
}

void ui_shutdown(void) {
    if (!g_context)
        return;
    ImGui::SetCurrentContext(g_context);
    if (g_renderer_started)
        ImGui_ImplOpenGL3_Shutdown();
    if (g_platform_started)
        ImGui_ImplSDL2_Shutdown();
    g_renderer_started = g_platform_started = false;
    ImGui::DestroyContext(g_context);
    g_context = nullptr;
}

bool ui_active(void) {
    return g_context != nullptr && g_renderer_started;
}

void ui_process_event(const SDL_Event &event) {
    if (!ui_active())
        return;
    ImGui::SetCurrentContext(g_context);
    ImGui_ImplSDL2_ProcessEvent(&event);
}

float ui_font_scale(float display_w, float display_h) {
    const float smaller = std::min(display_w, display_h);
    if (smaller <= 0.0f)
        return 1.0f;
    return std::clamp(smaller / 720.0f, 0.95f, 1.25f);
}

void ui_frame(void) {
    if (!ui_active())
        return;
    ImGui::SetCurrentContext(g_context);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // The SDL back end has just stored the display size; the scale set before NewFrame applies to this
    // very frame.
    ImGuiIO &io = ImGui::GetIO();
    io.FontGlobalScale = ui_font_scale(io.DisplaySize.x, io.DisplaySize.y);
    ImGui::NewFrame();

    // ---- In-game overlay and in-game settings menu ------------------------------------------------
    // Drawn here, in this order, by their own modules: first the overlay (its settings window, the
    // statistics read-out and the FPS read-out), then the settings menu (runtime_menu_draw).
    overlay_draw(host_attached_context());
    // ------------------------------------------------------------------------------------------------
    runtime_menu_draw(host_menu);

    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}
