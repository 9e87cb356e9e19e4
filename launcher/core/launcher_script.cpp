/*
 * Drives the launcher from a list of text commands held in g_script. debug_script_load must run
 * first: it splits the TVQ_SCRIPT variable and marks the script active. After that, one of two
 * frame functions is called per frame, debug_script_frame with a model or
 * debug_script_frame_during_job without one; both count down the shared wait and otherwise hand
 * the next command to debug_script_step. Input commands become SDL events in the normal queue,
 * while page, player, capture and picker commands act on the model directly.
 */
#include "launcher_script.h"

#include <GLES2/gl2.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <stb/stb_image_write.h>

#include "launcher_model.h"
#include "launcher_picker.h"
#include "launcher_platform.h"

namespace {

// The commands entries point into text, so text must not change once it has been split. position
// is the next command to run, and wait is the number of frames still to be skipped.
struct ScriptState {
    char text[2048] = {};
    const char *commands[64] = {};
    int count = 0;
    int position = 0;
    int wait = 0;
    bool active = false;
} g_script;

bool starts_with(const char *s, const char *prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Needs an exact name and returns -1 for an unknown one. The lookup has a side effect: asking for
// netplay also clears lobbies_requested, so model must not be null there.
int page_by_name(const char *name, LauncherModel *model) {
    struct Page {
        const char *name;
        int page;
    } static const kPages[] = {
        {"dashboard", kPageDashboard},      {"settings", kPageSettings}, {"controller", kPageController},
        {"assist_tools", kPageAssistTools}, {"credits", kPageCredits},   {"netplay_mode", kPageNetplayMode},
        {"netplay", kPageNetplay},          {"lobby", kPageLobby},       {"mods", kPageMods}};
    for (const Page &p : kPages)
        if (std::strcmp(name, p.name) == 0) {
            if (p.page == kPageNetplay)
                model->lobbies_requested = 0;
            return p.page;
        }
    return -1;
}

// Press and release are queued in the same call. SDL_PushEvent copies the event, which is why one
// variable can be changed and pushed again.
void push_key(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = KMOD_NONE;
    e.key.windowID = 0;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

} // namespace

void debug_script_load(void) {
    const char *v = SDL_getenv("TVQ_SCRIPT");
    if (!v || !v[0])
        return;
    // Starting from a blank state makes a second load replace the first script and begin at its
    // first command.
    g_script = ScriptState{};
    // Splitting writes terminators into the text, so it works on a copy and leaves the environment
    // alone. Text beyond 2047 bytes is dropped.
    std::snprintf(g_script.text, sizeof g_script.text, "%s", v);
    char *p = g_script.text;
    while (p && *p) {
        char *semi = std::strchr(p, ';');
        if (semi)
            *semi = '\0';
        // Only leading spaces go; trailing ones stay part of the command. "view:mods;
        // wait:5;;quit" gives three commands, as the empty piece is skipped. Commands after the
        // 64th are ignored.
        while (*p == ' ')
            ++p;
        if (*p && g_script.count < 64)
            g_script.commands[g_script.count++] = p;
        p = semi ? semi + 1 : nullptr;
    }
    g_script.active = g_script.count > 0;
    if (g_script.active)
        std::fprintf(stderr, "[dbg] script: %d commands\n", g_script.count);
}

bool debug_script_active(void) {
    return g_script.active;
}

int debug_script_count(void) {
    return g_script.active ? g_script.count : 0;
}

// Reads the framebuffer now bound, so it needs a current GL context and a frame already drawn.
bool debug_screenshot(const char *path, int width, int height) {
    if (width <= 0 || height <= 0 || !path)
        return false;
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // RGBA bytes are the format OpenGL ES 2 always lets glReadPixels return, so alpha is read too
    // and dropped afterwards.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
        std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    // GL delivers the bottom row first while a PNG starts at the top, so rows are swapped in
    // pairs. With height 5, rows 0 and 4 and rows 1 and 3 change places, and row 2 stays.
    for (int y = 0; y < height / 2; ++y) {
        unsigned char *a = &rgb[static_cast<size_t>(y) * width * 3];
        unsigned char *b = &rgb[static_cast<size_t>(height - 1 - y) * width * 3];
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
    const bool ok = stbi_write_png(path, width, height, 3, rgb.data(), width * 3) != 0;
    if (ok)
        std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    else
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
    return ok;
}

// Returns true when the script is over, by quit or by running out of commands, and false while it
// should be called again.
bool debug_script_step(LauncherPlatform *platform, LauncherModel *model) {
    if (g_script.position >= g_script.count)
        return true;
    const char *cmd = g_script.commands[g_script.position];
    if (!model) {
        static const char *const kWithoutModel[] = {"size:", "click:", "key:", "text:", "wait:", "shot:"};
        bool allowed = std::strcmp(cmd, "quit") == 0;
        for (const char *prefix : kWithoutModel)
            allowed = allowed || starts_with(cmd, prefix);
        // The command is not consumed: position stays put, so view:mods met during a job is tried
        // again each frame until a model is passed.
        if (!allowed)
            return false;
    }
    // Advancing before the command runs means that one which fails is passed over, not repeated.
    ++g_script.position;
    if (starts_with(cmd, "view:")) {
        const int page = page_by_name(cmd + 5, model);
        if (page >= 0)
            launcher_set_page(model, page);
    } else if (starts_with(cmd, "player:")) {
        // Text that is not a number counts as 0, and player:12 becomes 7.
        model->selected_player = std::clamp(static_cast<int>(std::strtol(cmd + 7, nullptr, 10)), 0, 7);
    } else if (starts_with(cmd, "capbtn:")) {
        launcher_capture_key(model, static_cast<int>(std::strtol(cmd + 7, nullptr, 10)));
    } else if (starts_with(cmd, "caphk:")) {
        launcher_capture_hotkey(model, static_cast<int>(std::strtol(cmd + 6, nullptr, 10)));
    } else if (starts_with(cmd, "pick:")) {
        if (!picker_script_open(model, cmd + 5))
            std::fprintf(stderr, "[dbg] unknown picker: %s\n", cmd + 5);
    } else if (starts_with(cmd, "size:")) {
        int w = 0, h = 0;
        if (std::sscanf(cmd + 5, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && platform && platform->window) {
            SDL_SetWindowSize(platform->window, w, h);
            query_desktop_scale(platform);
        }
    } else if (starts_with(cmd, "click:")) {
        float fx = 0, fy = 0;
        if (std::sscanf(cmd + 6, "%f,%f", &fx, &fy) == 2 && platform && platform->window) {
            const int x = static_cast<int>(fx), y = static_cast<int>(fy);
            // The UI library takes the pointer's place only while SDL knows the window holds the pointer
            // or the keyboard focus, which the display server reports some time after the window opened
            // (late on a loaded machine); a click before that is lost. The pointer is moved in and the
            // click waits a frame at a time for that report; a hidden window never gets one.
            SDL_Window *window = platform->window;
            const bool hidden = (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) != 0;
            if (!hidden && SDL_GetMouseFocus() != window && SDL_GetKeyboardFocus() != window) {
                SDL_WarpMouseInWindow(window, x, y);
                // Undoes the advance made above, so the same click comes up again next frame.
                --g_script.position;
                return false;
            }
            const Uint32 id = SDL_GetWindowID(platform->window);
            SDL_WarpMouseInWindow(platform->window, x, y);
            SDL_Event e{};
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = id;
            e.motion.x = x;
            e.motion.y = y;
            SDL_PushEvent(&e);
            // SDL_Event is a union, so the motion fields must be cleared before the button fields
            // are filled.
            e = SDL_Event{};
            e.type = SDL_MOUSEBUTTONDOWN;
            e.button.windowID = id;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = SDL_PRESSED;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
            SDL_PushEvent(&e);
            e.type = SDL_MOUSEBUTTONUP;
            e.button.state = SDL_RELEASED;
            SDL_PushEvent(&e);
        }
    } else if (starts_with(cmd, "key:")) {
        const char *name = cmd + 4;
        const SDL_Keycode key = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
        if (key == SDLK_UNKNOWN)
            std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        else
            push_key(key);
    } else if (starts_with(cmd, "text:")) {
        // One text event holds at most 31 bytes, so longer text (a whole path) goes out in pieces that
        // never split a UTF-8 sequence; the field receives them in order within one frame.
        const char *text = cmd + 5;
        size_t left = std::strlen(text);
        while (left > 0) {
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            if (platform && platform->window)
                e.text.windowID = SDL_GetWindowID(platform->window);
            size_t n = std::min(left, sizeof e.text.text - 1);
            // text[n] would begin the next piece, so the cut moves back while that byte continues
            // a character. With 30 ASCII bytes and then a two-byte character, n goes from 31 to 30
            // and the character moves whole into the next event.
            if (n < left)
                while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                    --n;
            if (n == 0) // not UTF-8 at all: no boundary to find, so cut where the event ends
                n = std::min(left, sizeof e.text.text - 1);
            std::memcpy(e.text.text, text, n);
            e.text.text[n] = '\0';
            SDL_PushEvent(&e);
            text += n;
            left -= n;
        }
    } else if (starts_with(cmd, "wait:")) {
        // After wait:3 the next three frames only count down and the fourth runs the following
        // command. Zero or a negative number does not wait.
        g_script.wait = static_cast<int>(std::strtol(cmd + 5, nullptr, 10));
    } else if (starts_with(cmd, "shot:")) {
        // glReadPixels counts framebuffer pixels, which can outnumber window units on a
        // high-density display, hence the drawable size.
        if (platform)
            debug_screenshot(cmd + 5, platform->drawable_width, platform->drawable_height);
    } else if (std::strcmp(cmd, "quit") == 0) {
        return true;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
    return false;
}

void debug_script_frame(LauncherPlatform *platform, LauncherModel *model) {
    // Once result is set the launcher's outcome is decided, and the script must not act on it or
    // overwrite it.
    if (!g_script.active || !model || model->result != 0)
        return;
    if (g_script.wait > 0) {
        --g_script.wait;
        return;
    }
    // A script without quit ends the launcher too, one frame after its last command; a final wait
    // delays that.
    if (debug_script_step(platform, model))
        model->result = 2;
}

bool debug_script_frame_during_job(LauncherPlatform *platform) {
    if (!g_script.active)
        return false;
    if (g_script.wait > 0) {
        --g_script.wait;
        return false;
    }
    // With no model to hold a result, the end of the script is passed to the caller as true.
    return debug_script_step(platform, nullptr);
}
