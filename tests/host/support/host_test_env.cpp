#include "host_test_env.h"

#include <GLES2/gl2.h>
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "game_seam.h"
#include "gb.h"
#include "temp_dirs.h"
#include "velkora_bodies.h"

namespace host_test {

namespace fs = std::filesystem;

const fs::path &state_dir() {
    static const fs::path dir = [] {
        fs::path d = test_dirs::fresh_temp_dir("velkora_host_tests");
        setenv("GBZEPHRA_STATE_DIR", d.c_str(), 1);
        return d;
    }();
    return dir;
}

// The folder is fixed before any test asks the host for it.
const bool kStateDirReady = !state_dir().empty();

fs::path fresh_dir(const std::string &name) {
    return test_dirs::fresh_temp_dir("velkora_host_" + name);
}

std::string read_text(const fs::path &path) {
    return test_dirs::read_text(path);
}

std::vector<uint8_t> read_bytes(const fs::path &path) {
    const std::string s = read_text(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

void write_text(const fs::path &path, const std::string &text) {
    test_dirs::write_text(path, text);
}

namespace {
// Reads one pixel of the back buffer (GL coordinates); a pixel outside the buffer reads as untouched zero.
bool probe_is_magenta(int x, int y) {
    unsigned char px[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return px[0] == 255 && px[1] == 0 && px[2] == 255;
}
} // namespace

bool wait_for_window_buffer(SDL_Window *window, int w, int h) {
    // Up to thirty seconds of wall time each: a display server shared with a whole parallel test run
    // under the sanitizers can take many seconds to hand the new size over (and each pass of these loops
    // then takes far longer than its 5 ms pause); a healthy one answers in milliseconds.
    constexpr Uint64 kPatienceMs = 30000;
    int dw = 0, dh = 0;
    for (const Uint64 end = SDL_GetTicks64() + kPatienceMs; SDL_GetTicks64() < end && (dw != w || dh != h);) {
        SDL_PumpEvents();
        SDL_Delay(5);
        SDL_GL_GetDrawableSize(window, &dw, &dh);
    }
    if (dw != w || dh != h) {
        std::fprintf(stderr, "wait_for_window_buffer: drawable %dx%d, wanted %dx%d\n", dw, dh, w, h);
        return false;
    }
    for (const Uint64 end = SDL_GetTicks64() + kPatienceMs; SDL_GetTicks64() < end;) {
        glViewport(0, 0, w, h);
        glClearColor(1.f, 0.f, 1.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The far corner of the new size is drawn.
        if (probe_is_magenta(w - 1, h - 1))
            return true;
        SDL_GL_SwapWindow(window);
        SDL_PumpEvents();
        SDL_Delay(5);
        // Binding the context afresh makes the driver ask the display server for the drawable's size.
        SDL_GLContext context = SDL_GL_GetCurrentContext();
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_MakeCurrent(window, context);
    }
    int sw = 0, sh = 0;
    SDL_GetWindowSize(window, &sw, &sh);
    std::fprintf(stderr, "wait_for_window_buffer: the GL buffer never took %dx%d (window %dx%d)\n", w, h, sw,
                 sh);
    return false;
}

gb_context_t *boot_standin() {
    const std::vector<uint8_t> image = read_bytes(VELKORA_MONO_IMAGE_PATH);
    gb_context_t *ctx = gb_create(velkora_body.get_config());
    gb_load_rom(ctx, image.data(), image.size());
    ctx->mbc_type = image[0x147];
    gb_reset(ctx, true);
    gb_set_dispatch_hook(velkora_body.dispatch, nullptr);
    return ctx;
}

} // namespace host_test
