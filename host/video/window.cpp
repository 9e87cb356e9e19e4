/*
 * Holds the process-wide window state and carries out its changes. The size and fullscreen mode
 * are plain variables that window_open reads, so they have to be set before it runs. Later changes
 * go to the SDL window and then call update_viewport, so that the picture follows the new size.
 * The windowed size is kept apart from the current one so that leaving fullscreen can restore it.
 */
#include "window.h"

#include <GLES2/gl2.h>

#include "game_seam.h"
#include "gb.h"
#include "prefs.h"
#include "present.h"
#include "run_state.h"

SDL_Window *game_window = nullptr;
SDL_GLContext game_gl_context = nullptr;
int window_width = 160, window_height = 144;
int windowed_width = 160, windowed_height = 144;
int fullscreen_mode = 0;

namespace {

constexpr int kLcdWidth = 160;
constexpr int kLcdHeight = 144;

// glGetString returns null on an error, and null must not reach the %s of the log line.
const char *gl_text(GLenum name) {
    const auto *s = reinterpret_cast<const char *>(glGetString(name));
    return s ? s : "(null)";
}

} // namespace

bool window_display_available(std::string *why) {
    // A variable set to an empty string counts as not set.
    const auto set = [](const char *name) {
        const char *v = SDL_getenv(name);
        return v && *v;
    };
    // Nothing is started or tried on this path; an unusable driver name shows only when SDL's
    // video is started.
    if (set("SDL_VIDEODRIVER"))
        return true;
    const bool x11 = set("DISPLAY"), wayland = set("WAYLAND_DISPLAY");
    const bool named = x11 || wayland;
    // X11 and Wayland are reached through their variables, so only the ones named are tried; without
    // either only a console's KMS/DRM device can show a window. SDL's own order would end on its
    // off-screen driver, where a window opens and no one sees it.
    const char *drivers = x11 && wayland ? nullptr : x11 ? "x11" : wayland ? "wayland" : "kmsdrm";
    // When both variables are set the hint is null, which leaves SDL its own order. That order can
    // still end on a driver with no screen, so the name of the started driver is checked below.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // The hint is needed only while the driver is chosen; resetting it keeps it from steering a
    // later start.
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    const char *driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
    // A display that was found stays connected for the window that follows: an X server resets when its
    // last client leaves, and a window opened during that reset would miss the display.
    if (driver && SDL_strcmp(driver, "offscreen") != 0 && SDL_strcmp(driver, "dummy") != 0)
        return true;
    // Undoes the start above when it ended on a driver that shows nothing. After a failed start
    // there is nothing to undo.
    if (started)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (why) {
        if (!named) {
            *why = "no display: DISPLAY and WAYLAND_DISPLAY are not set";
        } else {
            // With both variables set, the message names DISPLAY only.
            const char *display = SDL_getenv("DISPLAY");
            *why = display && *display ? std::string("no display: the display \"") + display +
                                             "\" named by DISPLAY cannot be opened"
                                       : "no display: the Wayland display cannot be reached";
        }
    }
    return false;
}

// Changes only the variables, not an open window. A scale of 3 gives 480 x 432; 0 is taken as 1,
// and 12 as 8, giving 1280 x 1152.
void window_reset_size(int scale) {
    const int s = scale <= 0 ? 1 : scale > 8 ? 8 : scale;
    window_width = windowed_width = kLcdWidth * s;
    window_height = windowed_height = kLcdHeight * s;
}

bool window_open(void) {
    gb_print_err("[SDL] Creating window...\n");
    // SDL uses these attributes when it creates the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (fullscreen_mode == 2)
        flags |= SDL_WINDOW_FULLSCREEN;
    else if (fullscreen_mode == 1)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    else
        flags |= SDL_WINDOW_RESIZABLE;
    game_window = SDL_CreateWindow("Korvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width,
                                   window_height, flags);
    if (!game_window) {
        gb_print_err("[SDL] SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    gb_print_err("[SDL] Window created.\n");
    SDL_SetWindowMinimumSize(game_window, kLcdWidth, kLcdHeight);
    gb_print_err("[SDL] Creating GL context...\n");
    game_gl_context = SDL_GL_CreateContext(game_window);
    if (!game_gl_context) {
        gb_print_err("[SDL] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        // Closes the window again so that both handles are null after a failure.
        SDL_DestroyWindow(game_window);
        game_window = nullptr;
        return false;
    }
    SDL_GL_MakeCurrent(game_window, game_gl_context);
    // An OpenGL ES 2.0 driver may come without a shader compiler, and shader_build compiles from
    // source at run time, so the log records it.
    GLboolean compiler = GL_FALSE;
    glGetBooleanv(GL_SHADER_COMPILER, &compiler);
    gb_print_err("[GL] vendor=%s | renderer=%s | version=%s | glsl=%s | shader_compiler=%s\n",
                 gl_text(GL_VENDOR), gl_text(GL_RENDERER), gl_text(GL_VERSION),
                 gl_text(GL_SHADING_LANGUAGE_VERSION), compiler ? "yes" : "NO");
    // pace_frame times the frames; the swap never waits for the display.
    SDL_GL_SetSwapInterval(0);
    return true;
}

// The context goes before the window it was made for. GL objects must be deleted earlier, while it
// still exists. Clearing the handles makes a second call do nothing.
void window_close(void) {
    if (game_gl_context) {
        SDL_GL_DeleteContext(game_gl_context);
        game_gl_context = nullptr;
    }
    if (game_window) {
        SDL_DestroyWindow(game_window);
        game_window = nullptr;
    }
}

// Any mode other than 1 or 2 means windowed. Without a window the request is dropped, not
// remembered.
void set_fullscreen_mode(unsigned mode) {
    if (!game_window)
        return;
    if (mode == 1 || mode == 2) {
        if (static_cast<int>(mode) == fullscreen_mode)
            return;
        // Saved only when coming from windowed mode; a switch between modes 1 and 2 would
        // otherwise store the fullscreen size as the one to return to.
        if (fullscreen_mode == 0)
            SDL_GetWindowSize(game_window, &windowed_width, &windowed_height);
        const Uint32 flag = mode == 2 ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
        // The mode changes only if SDL accepts the switch, and the size is then read back because
        // the screen decides it.
        if (SDL_SetWindowFullscreen(game_window, flag) == 0) {
            fullscreen_mode = static_cast<int>(mode);
            SDL_GetWindowSize(game_window, &window_width, &window_height);
        }
        update_viewport();
        return;
    }
    if (fullscreen_mode == 0)
        return;
    if (SDL_SetWindowFullscreen(game_window, 0) == 0) {
        fullscreen_mode = 0;
        window_width = windowed_width;
        window_height = windowed_height;
        SDL_SetWindowSize(game_window, window_width, window_height);
        SDL_SetWindowPosition(game_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    update_viewport();
}

// Sizes the window to the content times the preferred scale, kept within 1 to 8: content of 160 x
// 144 at scale 4 gives 640 x 576.
void apply_window_scale(void) {
    int cw = 0, ch = 0;
    present_content_size(&cw, &ch);
    const int scale = host_prefs.window_scale < 1   ? 1
                      : host_prefs.window_scale > 8 ? 8
                                                    : host_prefs.window_scale;
    window_width = cw * scale;
    window_height = ch * scale;
    if (game_window && fullscreen_mode == 0) {
        windowed_width = window_width;
        windowed_height = window_height;
        SDL_SetWindowSize(game_window, window_width, window_height);
        SDL_SetWindowPosition(game_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    update_viewport();
}

void set_window_title(const char *title) {
    if (game_window && !no_window && title)
        SDL_SetWindowTitle(game_window, title);
}
