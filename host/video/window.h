// The game's window: the SDL window with its OpenGL ES 2.0 context, its size and fullscreen mode, and
// the operations that size it to the content and set its title.
#pragma once

#include <SDL.h>

#include <string>

// Process-wide window state; the handles are null while no window exists.
extern SDL_Window *game_window;
extern SDL_GLContext game_gl_context;
extern int window_width, window_height;     // current size, pixels
extern int windowed_width, windowed_height; // size remembered for leaving fullscreen
extern int fullscreen_mode;                 // 0 windowed, 1 desktop fullscreen, 2 exclusive fullscreen

// Sets the window size and the remembered windowed size to 160 x 144 times the scale (clamped 1..8).
void window_reset_size(int scale);
// Opens the window titled "Korvane" and its GL context (SDL's video subsystem must be running). On
// failure prints the reason, leaves nothing open and returns false.
bool window_open(void);
// Whether a window can be shown at all, asked before anything opens one. A driver named by
// SDL_VIDEODRIVER is taken as the user's choice; otherwise a display must be reachable (X11 or Wayland
// through DISPLAY or WAYLAND_DISPLAY, else a console's KMS/DRM device), not only SDL's off-screen
// stand-in. On true SDL's video subsystem is left running on that display for the window to come; on
// false, why says what is missing in one line.
bool window_display_available(std::string *why);
// Deletes the GL context and destroys the window; safe when either was never made.
void window_close(void);

void set_fullscreen_mode(unsigned mode);
void apply_window_scale(void);
void set_window_title(const char *title);
