#include "present.h"

#include <GLES2/gl2.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "body_select.h"
#include "gb.h"
#include "prefs.h"
#include "run_state.h"
#include "window.h"

viewport_t viewport = {0, 0, 160, 144};
int scaling_mode = 0;
int color_correction = 0;
bool texture_rebuild_pending = false;
unsigned frame_texture = 0;

namespace {

constexpr int kHeight = 144;
constexpr int kMaxWidth = 4096;
constexpr int kMinWidth = 160;

// The runtime's four DMG shades and the replacements of the palettes 1 to 4.
constexpr uint32_t kDmgShades[4] = {0xFFE6F6CD, 0xFF73BD62, 0xFF319C52, 0xFF081010};
constexpr uint32_t kPalettes[5][4] = {
    {0xFFE6F6CD, 0xFF73BD62, 0xFF319C52, 0xFF081010}, {0xFFC9D2D5, 0xFF8B95A0, 0xFF4C5562, 0xFF181C20},
    {0xFFCFE07A, 0xFF8AA34A, 0xFF45612A, 0xFF131D11}, {0xFFFFFFFF, 0xFFAAAAAA, 0xFF555555, 0xFF000000},
    {0xFFFFB000, 0xFFCB4F0E, 0xFF800000, 0xFF330000},
};
// Colour correction rows in 1/1024: R', G', B' from (R, G, B).
constexpr int16_t kCorrection[3][3][3] = {
    {{1024, 0, 0}, {0, 1024, 0}, {0, 0, 1024}},
    {{893, 123, 8}, {102, 840, 82}, {102, 133, 789}},
    {{860, 169, -5}, {92, 676, 256}, {92, 261, 671}},
};

std::vector<uint32_t> g_wide(static_cast<size_t>(kMaxWidth) * kHeight);
std::vector<uint32_t> g_upload(static_cast<size_t>(kMaxWidth) * kHeight);
int g_texture_width = 0;

GLuint g_program = 0;
GLint g_pos_attr = -1, g_uv_attr = -1, g_tex_uniform = -1;

const char *const kVertexShader = "#version 100\n"
                                  "attribute vec2 a_pos;\n"
                                  "attribute vec2 a_uv;\n"
                                  "varying vec2 v_uv;\n"
                                  "void main() { v_uv = a_uv; gl_Position = vec4(a_pos, 0.0, 1.0); }\n";
const char *const kFragmentShader = "#version 100\n"
                                    "precision mediump float;\n"
                                    "varying vec2 v_uv;\n"
                                    "uniform sampler2D u_tex;\n"
                                    "void main() { gl_FragColor = texture2D(u_tex, v_uv); }\n";

GLuint compile(GLenum kind, const char *source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        gb_print_err("[shader] compile failed: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool ensure_program() {
    if (g_program)
        return true;
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs) {
        glDeleteShader(vs);
        glDeleteShader(fs);
        return false;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        gb_print_err("[shader] link failed\n");
        glDeleteProgram(program);
        return false;
    }
    g_program = program;
    g_pos_attr = glGetAttribLocation(program, "a_pos");
    g_uv_attr = glGetAttribLocation(program, "a_uv");
    g_tex_uniform = glGetUniformLocation(program, "u_tex");
    return true;
}

double now_ms() {
    const uint64_t f = SDL_GetPerformanceFrequency();
    return f ? static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 / static_cast<double>(f) : 0.0;
}

int runtime_width() {
    const int w = gb_view_geometry().width;
    return w > 0 && w <= kMaxWidth ? w : kMinWidth;
}

uint32_t convert_pixel(uint32_t p, int palette, int correction) {
    if (palette >= 1 && palette <= 4) {
        for (int i = 0; i < 4; i++) {
            if (p == kDmgShades[i]) {
                p = kPalettes[palette][i];
                break;
            }
        }
    }
    const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
              b = static_cast<int>(p & 0xFF);
    const uint32_t a = p >> 24;
    int out[3] = {r, g, b};
    if (correction == 1 || correction == 2) {
        const auto &m = kCorrection[correction];
        for (int c = 0; c < 3; c++)
            out[c] = std::clamp((m[c][0] * r + m[c][1] * g + m[c][2] * b) >> 10, 0, 255);
    }
    return (a << 24) | (static_cast<uint32_t>(out[2]) << 16) | (static_cast<uint32_t>(out[1]) << 8) |
           static_cast<uint32_t>(out[0]);
}

void draw_quad(GLuint texture, int x, int y, int w, int h, int drawable_h) {
    // GL's window origin is the bottom-left corner; the game rectangle is given from the top-left.
    glViewport(x, drawable_h - y - h, w, h);
    static const GLfloat pos[] = {-1.f, -1.f, 1.f, -1.f, -1.f, 1.f, 1.f, 1.f};
    // Texture row 0 is the top line of the picture.
    static const GLfloat uv[] = {0.f, 1.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f};
    glUseProgram(g_program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(g_tex_uniform, 0);
    glVertexAttribPointer(static_cast<GLuint>(g_pos_attr), 2, GL_FLOAT, GL_FALSE, 0, pos);
    glVertexAttribPointer(static_cast<GLuint>(g_uv_attr), 2, GL_FLOAT, GL_FALSE, 0, uv);
    glEnableVertexAttribArray(static_cast<GLuint>(g_pos_attr));
    glEnableVertexAttribArray(static_cast<GLuint>(g_uv_attr));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(static_cast<GLuint>(g_pos_attr));
    glDisableVertexAttribArray(static_cast<GLuint>(g_uv_attr));
    glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace

int32_t wide_view_width(int32_t window_w, int32_t window_h) {
    if (!game_compose_wide || game_wide_width_setting == 0)
        return kMinWidth;
    int64_t w;
    if (game_wide_width_setting < 0)
        w = window_h <= 0 ? 256 : (static_cast<int64_t>(window_w) * kHeight + window_h / 2) / window_h;
    else
        w = game_wide_width_setting;
    return static_cast<int32_t>(std::clamp<int64_t>(w, kMinWidth, kMaxWidth));
}

int present_frame_width(void) {
    if (game_compose_wide)
        return std::clamp<int>(game_wide_view_width, kMinWidth, kMaxWidth);
    return runtime_width();
}

void present_content_size(int *w, int *h) {
    *w = present_frame_width();
    *h = kHeight;
}

void create_frame_texture(void) {
    if (frame_texture) {
        const GLuint old = frame_texture;
        glDeleteTextures(1, &old);
        frame_texture = 0;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    g_texture_width = present_frame_width();
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g_texture_width, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    frame_texture = texture;
    texture_rebuild_pending = false;
}

void update_viewport(void) {
    int cw = 0, ch = 0;
    present_content_size(&cw, &ch);
    const int scale = host_prefs.window_scale < 1   ? 1
                      : host_prefs.window_scale > 8 ? 8
                                                    : host_prefs.window_scale;
    if (!game_window) {
        viewport = {0, 0, cw * scale, ch * scale};
        return;
    }
    int ww = 0, wh = 0;
    SDL_GetWindowSize(game_window, &ww, &wh);
    if (ww <= 0)
        ww = cw;
    if (wh <= 0)
        wh = ch;
    int w = ww, h = wh;
    if (scaling_mode == 0) {
        const int m = std::max(1, std::min(ww / cw, wh / ch));
        w = cw * m;
        h = ch * m;
    } else if (scaling_mode == 1 || scaling_mode == 2) {
        const double sx = static_cast<double>(ww) / cw, sy = static_cast<double>(wh) / ch;
        const double s = scaling_mode == 1 ? std::min(sx, sy) : std::max(sx, sy);
        w = static_cast<int>(cw * s + 0.5);
        h = static_cast<int>(ch * s + 0.5);
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    viewport = {(ww - w) / 2, (wh - h) / 2, w, h};
}

const uint32_t *present_render(const uint32_t *frame, bool new_frame, int *width, frame_timings_t *timings) {
    int w = runtime_width();
    gb_context_t *ctx = host_attached_context();
    if (game_compose_wide && ctx) {
        int win_w = windowed_width, win_h = windowed_height;
        if (game_window)
            SDL_GetWindowSize(game_window, &win_w, &win_h);
        const int32_t cw = wide_view_width(win_w, win_h);
        if (cw != game_wide_view_width) {
            game_wide_view_width = cw;
            if (game_gl_context)
                create_frame_texture();
            update_viewport();
        }
        const int rw = w;
        if (game_compose_wide(ctx, g_wide.data(), cw, frame, rw) == 0) {
            // The compositor declined: the plain frame centred on black.
            std::fill_n(g_wide.begin(), static_cast<size_t>(cw) * kHeight, 0xFF000000u);
            const int x0 = (cw - rw) / 2;
            for (int y = 0; y < kHeight; y++) {
                for (int x = 0; x < rw; x++) {
                    const int dx = x0 + x;
                    if (dx >= 0 && dx < cw)
                        g_wide[static_cast<size_t>(y) * cw + dx] = frame[static_cast<size_t>(y) * rw + x];
                }
            }
        }
        frame = g_wide.data();
        w = cw;
    }
    *width = w;
    if (!game_gl_context) {
        timings->upload_ms = timings->compose_ms = timings->present_ms = timings->render_ms = 0;
        return frame;
    }
    if (!frame_texture || texture_rebuild_pending || g_texture_width != w)
        create_frame_texture();
    const double t0 = now_ms();
    char title[96];
    if (new_frame) {
        if (frame_number % 60 == 0) {
            std::snprintf(title, 64, "Korvane - Frame %u", frame_number);
            set_window_title(title);
        }
    } else if (present_count % 30 == 0) {
        if (frame_number > 0)
            std::snprintf(title, sizeof title, "Korvane - Frame %u (Working...)", frame_number);
        else
            std::snprintf(title, sizeof title, "Korvane - Starting... (%llu)",
                          static_cast<unsigned long long>(present_count / 30));
        set_window_title(title);
    }

    const double upload_start = now_ms();
    const size_t count = static_cast<size_t>(w) * kHeight;
    const int palette = host_prefs.palette;
    for (size_t i = 0; i < count; i++)
        g_upload[i] = convert_pixel(frame[i], palette, color_correction);
    glBindTexture(GL_TEXTURE_2D, frame_texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, g_upload.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    timings->upload_ms = now_ms() - upload_start;

    const double compose_start = now_ms();
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(game_window, &dw, &dh);
    glViewport(0, 0, dw, dh);
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (ensure_program()) {
        int ww = 1, wh = 1;
        SDL_GetWindowSize(game_window, &ww, &wh);
        ww = std::max(ww, 1);
        wh = std::max(wh, 1);
        const double sx = static_cast<double>(dw) / ww, sy = static_cast<double>(dh) / wh;
        draw_quad(frame_texture, static_cast<int>(viewport.x * sx), static_cast<int>(viewport.y * sy),
                  static_cast<int>(viewport.w * sx), static_cast<int>(viewport.h * sy), dh);
    }
    timings->compose_ms = now_ms() - compose_start;
    timings->render_ms = now_ms() - t0;
    return frame;
}

void present_to_window(const uint32_t *frame, bool new_frame, frame_timings_t *timings) {
    int width = 0;
    const double t0 = now_ms();
    present_render(frame, new_frame, &width, timings);
    if (!game_gl_context || !game_window)
        return;
    const double swap_start = now_ms();
    SDL_GL_SwapWindow(game_window);
    const double end = now_ms();
    timings->present_ms = end - swap_start;
    timings->render_ms = end - t0;
}

void present_shutdown(void) {
    if (frame_texture) {
        const GLuint texture = frame_texture;
        glDeleteTextures(1, &texture);
        frame_texture = 0;
    }
    if (g_program) {
        glDeleteProgram(g_program);
        g_program = 0;
    }
    g_texture_width = 0;
}
