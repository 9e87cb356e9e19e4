// The UI library (Dear ImGui) on the game window: set up once the window and its GL context exist, fed
// every SDL event before the host sees it, and stepped once per presented frame, where the in-game
// overlay and the in-game settings menu are drawn.
#pragma once

#include <SDL.h>

// Creates the library context on the window: keyboard and gamepad navigation, the colour style of
// ui.theme (1 light, 2 classic, anything else dark) with the navigation-cursor colour, and the SDL and
// OpenGL ES 2.0 back ends. False (nothing left behind) when a back end cannot start.
bool ui_init(SDL_Window *window, SDL_GLContext context, int theme);
// Shuts the back ends down and destroys the context; safe when ui_init never ran.
void ui_shutdown(void);
bool ui_active(void);
// The library's turn at one event; the host handles the event afterwards in every case.
void ui_process_event(const SDL_Event &event);
// One UI frame into the current back buffer: the back ends' and the library's new frame, the font scale,
// the overlay and menu, then rendering through the GL back end.
void ui_frame(void);

// The global font scale for a display size: min(w, h) / 720 clamped to 0.95 .. 1.25, 1.0 when the smaller
// side is 0 or less.
float ui_font_scale(float display_w, float display_h);
