// The launcher's own window: SDL start-up, the OpenGL ES 2.0 context, the initial size fitted to the
// desktop, the display-scale rules, the window icon, picture textures and the game controllers.
#pragma once

#include <SDL.h>

#include <cstdint>

struct LauncherPlatform {
    SDL_Window *window;
    SDL_GLContext gl_context;
    int32_t logical_width, logical_height;
    int32_t drawable_width, drawable_height;
    float ui_scale;
    float window_scale;
    bool quit_requested;
};

struct LauncherTexture {
    uint32_t id;
    int32_t width;
    int32_t height;
};

struct LauncherGamepadInfo {
    int32_t instance_id;
    char name[64];
    char guid[40];
    int32_t gyro_valid;
    float gyro_z;
};

struct LauncherSize {
    int w, h;
};

bool platform_open(LauncherPlatform *platform, const char *title, int width, int height);
void query_desktop_scale(LauncherPlatform *platform);
void platform_swap(LauncherPlatform *platform);
void platform_close(LauncherPlatform *platform);
void launcher_set_sdl_owned(bool owned);

// The initial window size for a requested size and the usable bounds of the display (no window needed).
LauncherSize fit_initial_size(int width, int height, int bounds_w, int bounds_h);
// TVQ_FORCE_USABLE_BOUNDS as "%dx%d" with two positive numbers; false otherwise.
bool forced_usable_bounds(int *w, int *h);
// TVQ_FORCE_SCALE when 1 < v <= 4, else 0.
double forced_scale(void);

void set_window_icon(SDL_Window **window, const char *path);
unsigned char *load_rgba_file(const char *path, int *width, int *height);
void free_rgba(unsigned char *pixels);
// Makes every pixel within the tolerance of the top-left pixel's colour transparent.
void apply_colour_key(unsigned char *rgba, int width, int height, int tolerance);
LauncherTexture load_texture(const char *path);
LauncherTexture load_texture_keyed(const char *path, int tolerance);
void delete_texture(LauncherTexture *texture);

int refresh_gamepads(LauncherGamepadInfo *records, int capacity, int want_gyro);
void close_gamepads(void);
int gamepad_input_held(int32_t instance_id);
uint32_t gamepad_button_mask(int32_t instance_id);
