/*
 * Opens the launcher window with its OpenGL ES context, works out how logical units map to window
 * units and pixels, loads pictures as textures or icons, and tracks game controllers.
 * platform_open starts SDL, creates the window at a first estimate, measures the scale and then
 * sizes the window again with it. Textures need the context to be current, so they belong between
 * platform_open and platform_close. Controllers live in a table shared by the gamepad functions:
 * refresh_gamepads fills and prunes it, and the input queries only see pads it has opened.
 * close_gamepads has to run before SDL is shut down, because platform_close leaves that table
 * alone.
 */
#include "launcher_platform.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "launcher_text.h"

namespace {

// When false, a failed open or a close leaves SDL running for whoever else in the process uses it,
// since SDL_Quit would stop every subsystem.
bool g_sdl_owned = true;
// Zero means not measured yet. The first result is kept for the life of the process, so later
// changes to the desktop setting go unnoticed.
float g_desktop_scale = 0.0f;

struct GamepadSlot {
    int32_t instance_id;
    SDL_GameController *controller;
    bool gyro;
};
// A null controller marks a free slot. The instance id is the key, because SDL device indexes
// shift when a pad is unplugged while the id stays with its connection.
GamepadSlot g_slots[8];

bool script_hidden(void) {
    return std::getenv("TVQ_SCRIPT") && std::getenv("TVQ_TEST_HIDDEN");
}

// Tries Xft.dpi under X11, then GDK_SCALE, then 1; other video drivers get 1 at once. The video
// subsystem must already be running, or the cached answer becomes the default.
float desktop_scale(void) {
    if (g_desktop_scale > 0.0f)
        return g_desktop_scale;
    float scale = 1.0f;
    const char *source = "default";
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver) {
        source = "no video driver";
    } else if (std::strcmp(driver, "x11") != 0) {
        source = driver;
    } else {
        bool found = false;
        // Loaded at run time, so the program starts on systems without libX11 and merely skips
        // this source.
        if (void *lib = SDL_LoadObject("libX11.so.6")) {
            using OpenFn = void *(*)(const char *);
            using DefaultFn = char *(*)(void *, const char *, const char *);
            using CloseFn = int (*)(void *);
            auto open_display = reinterpret_cast<OpenFn>(SDL_LoadFunction(lib, "XOpenDisplay"));
            auto get_default = reinterpret_cast<DefaultFn>(SDL_LoadFunction(lib, "XGetDefault"));
            auto close_display = reinterpret_cast<CloseFn>(SDL_LoadFunction(lib, "XCloseDisplay"));
            if (open_display && get_default && close_display) {
                if (void *display = open_display(nullptr)) {
                    // The returned string belongs to Xlib, so it is parsed before the display is
                    // closed.
                    if (const char *dpi = get_default(display, "Xft", "dpi")) {
                        const double v = std::strtod(dpi, nullptr);
                        if (v > 0) {
                            // 96 dpi counts as scale 1, so a setting of 120 gives 1.25.
                            scale = static_cast<float>(v / 96.0);
                            source = "Xft.dpi";
                            found = true;
                        }
                    }
                    // The display must be closed while the library's code is still loaded.
                    close_display(display);
                }
            }
            SDL_UnloadObject(lib);
        }
        if (!found) {
            const char *gdk = std::getenv("GDK_SCALE");
            // Whole numbers only: "2" gives 2, while "1.5" stops at the point and gives 1.
            const long v = gdk ? std::strtol(gdk, nullptr, 10) : 0;
            if (v > 0) {
                scale = static_cast<float>(v);
                source = "GDK_SCALE";
            } else {
                scale = 1.0f;
                source = "default";
            }
        }
    }
    // 72 dpi would give 0.75 and is raised to 1; 480 dpi would give 5 and is cut to 4.
    scale = std::clamp(scale, 1.0f, 4.0f);
    std::fprintf(stderr, "[launcher] desktop scale %.2f (%s)\n", scale, source);
    g_desktop_scale = scale;
    return scale;
}

void quit_sdl_if_owned(void) {
    if (g_sdl_owned)
        SDL_Quit();
}

} // namespace

void launcher_set_sdl_owned(bool owned) {
    g_sdl_owned = owned;
}

bool forced_usable_bounds(int *w, int *h) {
    const char *v = std::getenv("TVQ_FORCE_USABLE_BOUNDS");
    int a = 0, b = 0;
    // Both numbers must parse and be positive. On failure the outputs are untouched, so
    // platform_open's zeroed bounds still read as unknown.
    if (!v || !v[0] || std::sscanf(v, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0)
        return false;
    *w = a;
    *h = b;
    return true;
}

double forced_scale(void) {
    const char *v = std::getenv("TVQ_FORCE_SCALE");
    if (!v || !v[0])
        return 0;
    const double s = std::strtod(v, nullptr);
    // Exactly 1 is refused too and returns 0, so the variable cannot force a scale of 1; the
    // measured scale then stays in force.
    return (s > 1.0 && s <= 4.0) ? s : 0;
}

// Shrinks a size that does not fit and never enlarges one that does. With 1600x900 in bounds of
// 1344x1064, the room is 1280x1000, the smaller ratio is 0.8 and the result is 1280x720. Unknown
// bounds, given as zero, return the request unchanged.
LauncherSize fit_initial_size(int width, int height, int bounds_w, int bounds_h) {
    LauncherSize size{width, height};
    if (width <= 0 || height <= 0 || bounds_w <= 0 || bounds_h <= 0)
        return size;
    const int avail_w = bounds_w - 64, avail_h = bounds_h - 64;
    if (avail_w <= 0 || avail_h <= 0 || (width <= avail_w && height <= avail_h))
        return size;
    const float s = std::min(static_cast<float>(avail_w) / static_cast<float>(width),
                             static_cast<float>(avail_h) / static_cast<float>(height));
    if (s <= 0.0f || s >= 1.0f)
        return size;
    int w = static_cast<int>(static_cast<float>(width) * s);
    int h = static_cast<int>(static_cast<float>(height) * s);
    // The minimums of 820 and 600 apply only where the room allows them, and they may break the
    // aspect ratio: 1280x720 in bounds of 900x800 scales to a height of 470, which is then raised
    // to 600.
    if (w < 820 && avail_w >= 820)
        w = 820;
    w = std::min(w, avail_w);
    if (h < 600 && avail_h >= 600)
        h = 600;
    else
        h = std::min(h, avail_h);
    size.w = w > 0 ? w : width;
    size.h = h > 0 ? h : height;
    return size;
}

// Clears the struct first, so calling it on an open platform would lose its window and context
// handles. If the window or the context cannot be created, what was made so far is undone and SDL
// is quit if owned.
bool platform_open(LauncherPlatform *p, const char *title, int width, int height) {
    if (!p)
        return false;
    std::memset(p, 0, sizeof *p);
    boot_timing_mark("zui:platform_open:begin");
    // The program keeps its own main instead of SDL's wrapper, so SDL must be told before
    // SDL_Init.
    SDL_SetMainReady();
    // The hints come before SDL_Init so that they already apply when the controller subsystem
    // starts.
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1");
    // With labels off, SDL reports face buttons by position, so a pad with swapped A and B
    // lettering keeps the same layout.
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_version linked;
    SDL_GetVersion(&linked);
    std::fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", linked.major, linked.minor, linked.patch,
                 SDL_GetRevision());
    // SDL reads these attributes when it creates the window and context; setting them later would
    // have no effect on this one.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    int w = width, h = height;
    if (width > 0 && height > 0) {
        // If neither source supplies bounds, these stay 0 and fit_initial_size keeps the requested
        // size.
        int bw = 0, bh = 0;
        if (!forced_usable_bounds(&bw, &bh)) {
            SDL_Rect r{};
            if (SDL_GetDisplayUsableBounds(0, &r) == 0) {
                bw = r.w;
                bh = r.h;
            }
        }
        const LauncherSize fitted = fit_initial_size(width, height, bw, bh);
        w = fitted.w;
        h = fitted.h;
    }
    // A forced scale replaces the fitted size and starts from the request: 1280 wide at 1.5
    // becomes 1920.
    if (const double v = forced_scale(); v > 0) {
        w = static_cast<int>(width * v);
        h = static_cast<int>(height * v);
    }
    const bool hidden = script_hidden();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (hidden)
        flags |= SDL_WINDOW_HIDDEN;
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 w, h, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_owned();
        return false;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        quit_sdl_if_owned();
        return false;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    if (!hidden)
        SDL_RaiseWindow(p->window);
    // Must come before the second sizing step, which reads window_scale.
    query_desktop_scale(p);

    if (width > 0 && height > 0) {
        // Starts again from the requested logical size, now converted to window units. With
        // window_scale 2, a 1280x720 request becomes 2560x1440.
        const float f = p->window_scale > 0 ? p->window_scale : 1.0f;
        const int tw = static_cast<int>(static_cast<float>(width) * f);
        const int th = static_cast<int>(static_cast<float>(height) * f);
        SDL_Rect bounds{};
        bool have_bounds = forced_usable_bounds(&bounds.w, &bounds.h);
        if (!have_bounds) {
            // The window may have opened on another display than display 0, which the first
            // estimate used.
            const int display = SDL_GetWindowDisplayIndex(p->window);
            have_bounds = display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0 && bounds.w > 0 &&
                          bounds.h > 0;
        }
        if (!have_bounds) {
            // Without bounds there is nothing to clamp to, so the window is only resized when the
            // scale changes its size.
            if (f != 1.0f) {
                SDL_SetWindowSize(p->window, tw, th);
                SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
                query_desktop_scale(p);
            }
        } else {
            int top = 0, left = 0, bottom = 0, right = 0;
            // Not every window system reports border sizes; the frame then counts as having none.
            if (SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right) != 0)
                top = left = bottom = right = 0;
            // 16 logical units on each side, so at a window_scale of 2 the margin takes 64 window
            // units from each dimension.
            const int margin = 2 * static_cast<int>(16.0f * f);
            const int aw = bounds.w - left - right - margin, ah = bounds.h - top - bottom - margin;
            int sw = tw, sh = th;
            bool maximize = false;
            // One dimension that is too large is enough to maximise; each is clamped separately,
            // so the aspect ratio may change.
            if (aw > 0 && ah > 0 && (tw > aw || th > ah)) {
                sw = std::min(tw, aw);
                sh = std::min(th, ah);
                maximize = true;
            }
            SDL_SetWindowSize(p->window, sw, sh);
            // Centres the whole frame, then adds the left border because SDL positions the client
            // area. The lower limit keeps the title bar and left border inside the bounds. With no
            // borders, a 1280 window in 1920 units starts at 320.
            const int x = std::max(bounds.x + left + (bounds.w - (sw + left + right)) / 2, bounds.x + left);
            const int y = std::max(bounds.y + top + (bounds.h - (sh + top + bottom)) / 2, bounds.y + top);
            SDL_SetWindowPosition(p->window, x, y);
            if (maximize)
                SDL_MaximizeWindow(p->window);
            // The resize made the earlier logical and drawable sizes stale.
            query_desktop_scale(p);
        }
    }
    boot_timing_mark("zui:platform_open:window+gl_ready");
    return true;
}

// Two kinds of desktop are told apart. Where drawable and window sizes differ, as with 2560 pixels
// for a 1280 window, the ratio 2 becomes ui_scale and logical size stays 1280. Where they match,
// the desktop setting is used: 1920 pixels at 1.5 give 1280 logical units and a window_scale of
// 1.5.
void query_desktop_scale(LauncherPlatform *p) {
    if (!p || !p->window)
        return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(p->window, &ww, &wh);
    SDL_GL_GetDrawableSize(p->window, &p->drawable_width, &p->drawable_height);
    float ratio = (p->drawable_width > 0 && ww > 0) ? static_cast<float>(p->drawable_width) / ww : 1.0f;
    // The small allowance keeps rounding in the ratio from passing for a real high-density
    // display.
    float scale = ratio > 1.001f ? ratio : std::max(desktop_scale(), ratio);
    const double forced = forced_scale();
    if (forced > 0)
        scale = static_cast<float>(forced);
    p->ui_scale = scale;
    p->window_scale = 1.0f;
    p->logical_width = ww;
    p->logical_height = wh;
    if (ww > 0 && p->ui_scale > 1.0f) {
        // Only here are window units not yet logical units. A forced scale also divides the
        // drawable size, whatever the ratio.
        if (ww == p->drawable_width || forced > 0) {
            p->logical_width = static_cast<int>(static_cast<float>(p->drawable_width) / p->ui_scale);
            p->logical_height = static_cast<int>(static_cast<float>(p->drawable_height) / p->ui_scale);
        }
        // window_scale is the number of window units per logical unit. The check avoids dividing
        // by a width that was truncated to 0.
        if (p->logical_width > 0)
            p->window_scale = static_cast<float>(ww) / static_cast<float>(p->logical_width);
    }
}

void platform_swap(LauncherPlatform *p) {
    if (p && p->window)
        SDL_GL_SwapWindow(p->window);
}

// Releases the context before the window it was made for. Textures must already have been deleted,
// as they need that context.
void platform_close(LauncherPlatform *p) {
    if (!p)
        return;
    if (p->gl_context) {
        SDL_GL_DeleteContext(p->gl_context);
        p->gl_context = nullptr;
    }
    if (p->window) {
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
    }
    // Attributes are global to SDL, so the ES 2.0 settings would otherwise carry over to the next
    // window created in this process.
    SDL_GL_ResetAttributes();
    quit_sdl_if_owned();
}

// Asks for four channels whatever the file holds, so rows are tightly packed at width * 4 bytes.
// The caller frees the result with free_rgba; on failure the outputs are not written.
unsigned char *load_rgba_file(const char *path, int *width, int *height) {
    if (!path || !path[0])
        return nullptr;
    int w = 0, h = 0, n = 0;
    unsigned char *pixels = stbi_load(path, &w, &h, &n, 4);
    if (!pixels)
        return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(pixels);
        return nullptr;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return pixels;
}

void free_rgba(unsigned char *pixels) {
    if (pixels)
        stbi_image_free(pixels);
}

void apply_colour_key(unsigned char *rgba, int width, int height, int tolerance) {
    if (!rgba || width <= 0 || height <= 0 || tolerance < 0)
        return;
    const int kr = rgba[0], kg = rgba[1], kb = rgba[2];
    for (long i = 0; i < static_cast<long>(width) * height; ++i) {
        unsigned char *px = rgba + i * 4;
        // The largest channel difference decides, not their sum: against a key of (255, 0, 255),
        // the pixel (250, 8, 255) differs by 8 and clears at tolerance 8 but not at 7.
        const int d = std::max({std::abs(px[0] - kr), std::abs(px[1] - kg), std::abs(px[2] - kb)});
        if (d <= tolerance)
            px[3] = 0;
    }
}

// A negative tolerance means no colour key. Failure returns id 0, which delete_texture ignores.
static LauncherTexture load_texture_file(const char *path, int tolerance) {
    int w = 0, h = 0;
    unsigned char *pixels = load_rgba_file(path, &w, &h);
    if (!pixels)
        return {0, 0, 0};
    if (tolerance >= 0)
        apply_colour_key(pixels, w, h, tolerance);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // OpenGL ES 2.0 samples textures whose sides are not powers of two only without mipmaps and
    // with clamped edges, so these settings let pictures have any size.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    // glTexImage2D has copied the pixels by the time it returns.
    free_rgba(pixels);
    return {id, w, h};
}

LauncherTexture load_texture(const char *path) {
    return load_texture_file(path, -1);
}

LauncherTexture load_texture_keyed(const char *path, int tolerance) {
    // Raised to 0 so that a negative argument still keys exact matches instead of switching keying
    // off.
    return load_texture_file(path, std::max(tolerance, 0));
}

void delete_texture(LauncherTexture *t) {
    if (!t || t->id == 0)
        return;
    const GLuint id = t->id;
    glDeleteTextures(1, &id);
    // Clearing the id makes a second delete do nothing; width and height keep their values.
    t->id = 0;
}

void set_window_icon(SDL_Window **window, const char *path) {
    if (!window || !*window || !path || !path[0])
        return;
    int w = 0, h = 0;
    unsigned char *pixels = load_rgba_file(path, &w, &h);
    if (!pixels)
        return;
    // The surface borrows the pixels instead of copying them, so they are freed last. The masks
    // match R, G, B, A byte order on a little-endian machine.
    if (SDL_Surface *s = SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, w * 4, 0x000000FF, 0x0000FF00, 0x00FF0000,
                                                  0xFF000000)) {
        SDL_SetWindowIcon(*window, s);
        SDL_FreeSurface(s);
    }
    free_rgba(pixels);
}

// Lists the connected pads, opens new ones, reads the gyro if wanted and closes pads that are
// gone. Returns the number of records filled. Invalid arguments return 0 before anything is
// closed.
int refresh_gamepads(LauncherGamepadInfo *records, int capacity, int want_gyro) {
    if (!records || capacity < 1)
        return 0;
    const int n = std::min(capacity, 8);
    std::memset(records, 0, sizeof(LauncherGamepadInfo) * static_cast<size_t>(n));
    int filled = 0;
    const int devices = SDL_NumJoysticks();
    for (int i = 0; i < devices && filled < n; ++i) {
        if (!SDL_IsGameController(i))
            continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0)
            continue;
        // The record counts even if the pad cannot be opened below, so a listed pad may have no
        // input to read.
        LauncherGamepadInfo &rec = records[filled++];
        rec.instance_id = id;
        const char *name = SDL_GameControllerNameForIndex(i);
        std::snprintf(rec.name, sizeof rec.name, "%s", name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), rec.guid, sizeof rec.guid);
        GamepadSlot *slot = nullptr;
        for (GamepadSlot &s : g_slots)
            if (s.controller && s.instance_id == id)
                slot = &s;
        if (!slot) {
            for (GamepadSlot &s : g_slots)
                if (!s.controller) {
                    slot = &s;
                    break;
                }
            // Pads that have gone are only closed after this loop, so a full table can make a new
            // pad wait for the next call.
            if (!slot)
                continue;
            slot->instance_id = id;
            slot->gyro = false;
            // A failed open leaves the pointer null, so the slot stays free and the next call
            // tries again.
            slot->controller = SDL_GameControllerOpen(i);
            if (slot->controller) {
                char *mapping = SDL_GameControllerMapping(slot->controller);
                std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                             static_cast<unsigned>(id), rec.name, rec.guid[0] ? rec.guid : "unknown",
                             mapping ? mapping : "");
                if (mapping)
                    SDL_free(mapping);
            }
        }
        if (!slot->controller)
            continue;
        if (want_gyro) {
            // The flag is set only once SDL accepts the sensor, so a failed attempt is repeated on
            // the next call.
            if (!slot->gyro && SDL_GameControllerHasSensor(slot->controller, SDL_SENSOR_GYRO) &&
                SDL_GameControllerSetSensorEnabled(slot->controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
                slot->gyro = true;
            float data[3] = {};
            if (slot->gyro &&
                SDL_GameControllerGetSensorData(slot->controller, SDL_SENSOR_GYRO, data, 3) == 0) {
                rec.gyro_valid = 1;
                rec.gyro_z = data[2];
            }
        } else if (slot->gyro) {
            SDL_GameControllerSetSensorEnabled(slot->controller, SDL_SENSOR_GYRO, SDL_FALSE);
            slot->gyro = false;
        }
    }
    // Closes slots absent from the records. This includes pads cut off by a small capacity: with
    // capacity 1 and two pads, the second one is closed.
    for (GamepadSlot &s : g_slots) {
        if (!s.controller)
            continue;
        bool listed = false;
        for (int i = 0; i < filled; ++i)
            listed = listed || records[i].instance_id == s.instance_id;
        if (listed)
            continue;
        if (s.gyro)
            SDL_GameControllerSetSensorEnabled(s.controller, SDL_SENSOR_GYRO, SDL_FALSE);
        SDL_GameControllerClose(s.controller);
        s = GamepadSlot{};
    }
    return filled;
}

void close_gamepads(void) {
    for (GamepadSlot &s : g_slots) {
        if (!s.controller)
            continue;
        if (s.gyro)
            SDL_GameControllerSetSensorEnabled(s.controller, SDL_SENSOR_GYRO, SDL_FALSE);
        SDL_GameControllerClose(s.controller);
        s = GamepadSlot{};
    }
}

static SDL_GameController *open_controller(int32_t id) {
    for (GamepadSlot &s : g_slots)
        if (s.controller && s.instance_id == id)
            return s.controller;
    return nullptr;
}

// Returns 1 when the pad is at rest or not open, and 0 as soon as a button is down or an axis has
// left the range -7999 to 7999.
int gamepad_input_held(int32_t instance_id) {
    SDL_GameController *c = open_controller(instance_id);
    if (!c)
        return 1;
    for (int b = 0; b <= 20; ++b)
        if (SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)))
            return 0;
    for (int a = 0; a <= 5; ++a) {
        const int v = SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a));
        if (v < -7999 || v > 7999)
            return 0;
    }
    return 1;
}

// Bit b stands for SDL button b, so A (0) and Start (6) together give 0x41. Axes, and with them
// the triggers, are not included; a pad that is not open gives 0.
uint32_t gamepad_button_mask(int32_t instance_id) {
    SDL_GameController *c = open_controller(instance_id);
    if (!c)
        return 0;
    uint32_t mask = 0;
    for (int b = 0; b <= 20; ++b)
        if (SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)))
            mask |= 1u << b;
    return mask;
}
