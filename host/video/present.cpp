/*
 * Takes a finished frame from composition to the swapped window. present_compose picks the width
 * and may widen the frame through the game's compositor; present_draw then colours it, uploads it
 * and draws it with any border and the UI; present_to_window adds the swap and the timings. The
 * globals tie these steps together: the content size depends on the border textures and the
 * compositor width, and the viewport depends on the content size. The functions that touch
 * textures need the GL context to be current.
 */
#include "present.h"

#include <GLES2/gl2.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "border.h"
#include "game_seam.h"
#include "gb.h"
#include "lcd_colour.h"
#include "pixel_buffer.h"
#include "prefs.h"
#include "run_state.h"
#include "sgb.h"
#include "shaders.h"
#include "window.h"

viewport_t viewport = {0, 0, 160, 144};
int scaling_mode = 0;
int color_correction = 0;
// A request to rebuild: present_draw recreates the texture before its next upload, and
// create_frame_texture clears the flag.
bool texture_rebuild_pending = false;
unsigned frame_texture = 0;
double measured_fps = 0.0;
unsigned sgb_border_texture = 0;
uint32_t sgb_border_revision_seen = 0;
std::vector<uint8_t> sgb_border_pixels;
void (*present_ui_hook)(void) = nullptr;
double render_ms_sum = 0.0;

namespace {

constexpr int kHeight = 144;
// The buffers below are allocated for this width, so a frame width has to be limited to it before
// anything is written to them.
constexpr int kMaxWidth = 4096;
constexpr int kMinWidth = 160;
constexpr size_t kSgbBorderBytes = static_cast<size_t>(kBorderWidth) * kBorderHeight * 4;
static_assert(kSgbBorderBytes == 229376);

// The runtime's four DMG shades and the replacements of the palettes 1 to 4.
constexpr uint32_t kDmgShades[4] = {0xFFE6F6CD, 0xFF73BD62, 0xFF319C52, 0xFF081010};
// Row 0 repeats the original shades; convert_pixel skips the lookup for palette 0.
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

// Each holds the widest picture; a run uses few of them, and only its view's width of those.
pixel_buffer_t g_wide(static_cast<size_t>(kMaxWidth) * kHeight);
// Separate from g_wide, so a snapshot taken at another width leaves the last composed picture
// intact.
pixel_buffer_t g_snapshot(static_cast<size_t>(kMaxWidth) * kHeight);
// The colour model writes here because its source and destination must not overlap, and because
// the composed frame that callers keep must stay uncoloured.
pixel_buffer_t g_screen_color(static_cast<size_t>(kMaxWidth) * kHeight);
pixel_buffer_t g_upload(static_cast<size_t>(kMaxWidth) * kHeight);
int g_texture_width = 0;

screen_color_table_t *g_screen_table = nullptr;
// Tells "not looked up yet" from "looked up and off", since g_screen_table is null in both cases.
bool g_screen_table_tried = false;

// 0 means that no measurement has started, so a real start time of 0 is stored as 1.
uint32_t g_fps_window_start_ms = 0;
uint32_t g_fps_window_start_frame = 0;

double now_ms() {
    const uint64_t f = SDL_GetPerformanceFrequency();
    return f ? static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 / static_cast<double>(f) : 0.0;
}

// An unusable width from the runtime falls back to 160, so callers can rely on 160 or a width that
// fits the buffers.
int runtime_width() {
    const int w = gb_view_geometry().width;
    return w > 0 && w <= kMaxWidth ? w : kMinWidth;
}

// Replaces the palette first, then corrects, then swaps red and blue. The input is 0xAARRGGBB; the
// result holds red in the lowest byte, which is the R, G, B, A byte order GL expects on a
// little-endian machine. 0xFFE6F6CD with no palette or correction becomes 0xFFCDF6E6.
uint32_t convert_pixel(uint32_t p, int palette, int correction) {
    if (palette >= 1 && palette <= 4) {
        for (int i = 0; i < 4; i++) {
            // Only exact matches are replaced, so pixels that are not one of the four shades keep
            // their colour. The break keeps a replaced pixel from being matched again.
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
        // Each row adds up to 1024, so greys and white are unchanged. The clamp is still needed:
        // in the second correction yellow gives red (860 + 169) x 255 >> 10 = 256, and pure blue
        // gives red -2.
        for (int c = 0; c < 3; c++)
            out[c] = std::clamp((m[c][0] * r + m[c][1] * g + m[c][2] * b) >> 10, 0, 255);
    }
    return (a << 24) | (static_cast<uint32_t>(out[2]) << 16) | (static_cast<uint32_t>(out[1]) << 8) |
           static_cast<uint32_t>(out[0]);
}

// The frame centred on opaque black in a picture `width` wide; a picture narrower than the frame shows
// its middle part.
void centre_on_black(uint32_t *out, int width, const uint32_t *frame, int frame_w) {
    std::fill_n(out, static_cast<size_t>(width) * kHeight, 0xFF000000u);
    // Negative when the picture is the narrower one. A 160-pixel frame starts at column 48 of a
    // 256-pixel picture; in a 120-pixel picture x0 is -20 and columns 20 to 139 of the frame are
    // visible.
    const int x0 = (width - frame_w) / 2;
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < frame_w; x++) {
            const int dx = x0 + x;
            if (dx >= 0 && dx < width)
                out[static_cast<size_t>(y) * width + dx] = frame[static_cast<size_t>(y) * frame_w + x];
        }
    }
}

// Also resets the seen revision and releases the staging memory, so a border that appears later
// starts afresh.
void delete_sgb_border() {
    if (sgb_border_texture) {
        const GLuint texture = sgb_border_texture;
        glDeleteTextures(1, &texture);
        sgb_border_texture = 0;
    }
    sgb_border_revision_seen = 0;
    sgb_border_pixels.clear();
    sgb_border_pixels.shrink_to_fit();
}

// The cartridge's border follows the record's revision: a new revision is rendered and uploaded again,
// losing the border deletes the texture. The window is resized only on those two transitions.
void update_sgb_border(gb_context_t *ctx) {
    if (!ctx) {
        if (sgb_border_texture)
            delete_sgb_border();
        sgb_border_revision_seen = 0;
        sgb_border_pixels.clear();
        return;
    }
    if (ctx->sgb && sgb_has_border(ctx->sgb)) {
        const uint32_t revision = sgb_border_revision(ctx->sgb);
        // The revision alone is not enough: without a texture the border has to be built even if
        // the numbers agree.
        if (revision == sgb_border_revision_seen && sgb_border_texture)
            return;
        sgb_border_pixels.assign(kSgbBorderBytes, 0);
        // A failed rendering leaves the seen revision as it was, so the next drawn frame tries
        // again.
        if (!sgb_render_border(ctx->sgb, reinterpret_cast<uint32_t *>(sgb_border_pixels.data())))
            return;
        // Storage is allocated once; later revisions just replace the pixels in the same texture.
        const bool created = sgb_border_texture == 0;
        if (created) {
            GLuint texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kBorderWidth, kBorderHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            sgb_border_texture = texture;
        }
        glBindTexture(GL_TEXTURE_2D, sgb_border_texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kBorderWidth, kBorderHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                        sgb_border_pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        sgb_border_revision_seen = revision;
        // This runs after sgb_border_texture is set, because present_content_size counts the
        // border only when the texture exists.
        if (created && host_prefs.sgb_cart_border)
            apply_window_scale();
        return;
    }
    if (sgb_border_texture) {
        delete_sgb_border();
        apply_window_scale();
    }
}

// Needs the user's setting and a texture; if the attached context has a Super Game Boy record,
// that record must allow the border too.
bool sgb_border_shown() {
    gb_context_t *ctx = host_attached_context();
    return host_prefs.sgb_cart_border && sgb_border_texture &&
           (!ctx || !ctx->sgb || sgb_cart_border_enabled(ctx->sgb));
}

bool custom_border_shown() {
    return host_prefs.border_enabled && custom_border_texture;
}

} // namespace

// A setting of 0 means the normal 160 pixels, a positive one is a fixed width, and a negative one
// follows the window's shape at 144 lines. A 2560 x 1080 window gives 368640 / 1080, rounded to
// 341. The product is taken in 64 bits so that it cannot overflow, and a window without height
// counts as 256 wide.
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

// With a compositor this reads the width that present_compose last stored, so that value must be
// updated before a texture or viewport is sized from it.
int present_frame_width(void) {
    if (game_compose_wide)
        return std::clamp<int>(game_wide_view_width, kMinWidth, kMaxWidth);
    return runtime_width();
}

void present_content_size(int *w, int *h) {
    if (custom_border_shown() || sgb_border_shown()) {
        *w = kBorderWidth;
        *h = kBorderHeight;
        return;
    }
    *w = present_frame_width();
    *h = kHeight;
}

// Clearing the tried flag is what makes present_draw read the environment again; freeing the table
// alone would leave the model off.
void reset_screen_color_model(void) {
    free_screen_color_table(g_screen_table);
    g_screen_table = nullptr;
    g_screen_table_tried = false;
}

void present_measure_fps(uint32_t frame) {
    const uint32_t now = SDL_GetTicks();
    if (g_fps_window_start_ms == 0) {
        g_fps_window_start_ms = now ? now : 1;
        g_fps_window_start_frame = frame;
        return;
    }
    // Unsigned subtraction stays correct when the millisecond counter wraps. A window of 30 frames
    // in 502 ms gives 30 x 1000 / 502, about 59.8.
    const uint32_t elapsed = now - g_fps_window_start_ms;
    if (elapsed >= 500) {
        measured_fps = static_cast<double>(frame - g_fps_window_start_frame) * 1000.0 / elapsed;
        g_fps_window_start_ms = now ? now : 1;
        g_fps_window_start_frame = frame;
    }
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
    // Allocates storage without contents; present_draw fills it with glTexSubImage2D, which cannot
    // go beyond this size.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g_texture_width, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // OpenGL ES 2 samples textures whose sides are not powers of two, such as 160 x 144, only with
    // clamped edges and a filter without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    frame_texture = texture;
    texture_rebuild_pending = false;
}

// Content of 160 x 144 in an 800 x 600 window shows the modes: pixel perfect takes the whole
// factor 4 for 640 x 576 at (80, 12), fit gives 667 x 600 at (66, 0), fill gives 800 x 720 at (0,
// -60), and stretch takes the whole window.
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
        // At least 1, so a window smaller than the content crops the picture evenly on both sides
        // through negative offsets.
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

// Without memory for the wide buffer the runtime's frame goes on at its own width. The returned
// pointer is either the argument or g_wide, whose contents last until the next composition.
const uint32_t *present_compose(const uint32_t *frame, int *width) {
    int w = runtime_width();
    gb_context_t *ctx = host_attached_context();
    if (game_compose_wide && ctx) {
        int win_w = windowed_width, win_h = windowed_height;
        if (game_window)
            SDL_GetWindowSize(game_window, &win_w, &win_h);
        const int32_t cw = wide_view_width(win_w, win_h);
        if (cw != game_wide_view_width) {
            // The new width is stored first, since create_frame_texture and update_viewport both
            // read it through present_frame_width.
            game_wide_view_width = cw;
            if (game_gl_context && !no_window)
                create_frame_texture();
            update_viewport();
        }
        const int rw = w;
        if (uint32_t *wide = g_wide.data()) {
            // A result of 0 from the compositor means the plain frame is shown centred instead.
            if (game_compose_wide(ctx, wide, cw, frame, rw) == 0)
                centre_on_black(wide, cw, frame, rw);
            frame = wide;
            w = cw;
        }
    }
    presented_frame = {frame, w, kHeight};
    *width = w;
    return frame;
}

// Leaves the window's width, texture and presented_frame alone. Without a positive width setting
// it composes at the frame's own width; without a context or memory it returns the frame itself.
const uint32_t *compose_snapshot(gb_context_t *ctx, const uint32_t *frame, int frame_w, int *width) {
    *width = frame_w;
    if (!game_compose_wide || !ctx)
        return frame;
    uint32_t *snapshot = g_snapshot.data();
    if (!snapshot)
        return frame;
    const int target = std::min(game_wide_width_setting >= 1 ? game_wide_width_setting : frame_w, kMaxWidth);
    if (game_compose_wide(ctx, snapshot, target, frame, frame_w) == 0)
        centre_on_black(snapshot, target, frame, frame_w);
    *width = target;
    return snapshot;
}

void present_draw(const uint32_t *frame, int w, bool new_frame, frame_timings_t *timings) {
    if (no_window || app_in_background || !game_gl_context) {
        // Nothing is drawn, so the drawing times are zeroed; wait_ms and cycles are not touched
        // here or further down.
        timings->upload_ms = timings->compose_ms = timings->present_ms = timings->render_ms = 0;
        return;
    }
    // A texture of another width would not match the upload below, which covers the full w x 144.
    if (!frame_texture || texture_rebuild_pending || g_texture_width != w)
        create_frame_texture();
    const double t0 = now_ms();
    char title[96];
    if (new_frame) {
        // The title changes on every 60th new frame; while the same frame is repeated, every 30th
        // presentation updates it instead.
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
    if (!g_screen_table_tried) {
        // Set before the lookup, so a model that is switched off is not looked up again on each
        // frame.
        g_screen_table_tried = true;
        g_screen_table = screen_color_table_from_env();
    }
    uint32_t *screen_color = g_screen_color.data();
    if (screen_color && g_screen_table && !screen_color_table_is_raw(g_screen_table)) {
        apply_screen_color_table(g_screen_table, frame, screen_color, w, kHeight);
        frame = screen_color;
    }
    // Without memory for the upload the previous picture stays in the texture.
    if (uint32_t *upload = g_upload.data()) {
        const size_t count = static_cast<size_t>(w) * kHeight;
        const int palette = host_prefs.palette;
        for (size_t i = 0; i < count; i++)
            upload[i] = convert_pixel(frame[i], palette, color_correction);
        glBindTexture(GL_TEXTURE_2D, frame_texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, upload);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    timings->upload_ms = now_ms() - upload_start;

    const double compose_start = now_ms();
    int dw = 0, dh = 0;
    // The drawable is measured in pixels and may be larger than the window's coordinates on
    // high-density displays.
    SDL_GL_GetDrawableSize(game_window, &dw, &dh);
    glViewport(0, 0, dw, dh);
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // Must come before the border is chosen and the viewport is read, as it can create or delete
    // the border texture and rescale the window.
    update_sgb_border(host_attached_context());
    unsigned border = 0;
    if (sgb_border_shown())
        border = sgb_border_texture;
    else if (custom_border_shown())
        border = custom_border_texture;

    // Without a shader set neither the picture nor the border is drawn; the cleared background and
    // the UI still are.
    if (shader_set_t *set = host_shaders) {
        int ww = 1, wh = 1;
        SDL_GetWindowSize(game_window, &ww, &wh);
        ww = std::max(ww, 1);
        wh = std::max(wh, 1);
        // The viewport is in window coordinates and the programs draw in pixels. If an 800-wide
        // window has a 1600-wide drawable, a viewport width of 640 becomes 1280.
        const double sx = static_cast<double>(dw) / ww, sy = static_cast<double>(dh) / wh;
        const int gx = static_cast<int>(viewport.x * sx), gy = static_cast<int>(viewport.y * sy);
        const int gw = static_cast<int>(viewport.w * sx), gh = static_cast<int>(viewport.h * sy);
        // Remembered because drawing the border switches to another program; the user's choice is
        // put back before the game picture is drawn.
        const int32_t active = shader_active_index(set);
        if (!border) {
            set->prefer_linear = host_prefs.linear_filter;
            shader_draw(set, frame_texture, w, kHeight, gx, gy, gw, gh, dw, dh);
        } else {
            // The border is always drawn sharp; the game picture inside it through the chosen program.
            set->prefer_linear = false;
            shader_select_by_name(set, "sharp");
            shader_draw(set, border, kBorderWidth, kBorderHeight, gx, gy, gw, gh, dw, dh);
            if (active >= 0)
                shader_activate(set, active);
            set->prefer_linear = host_prefs.linear_filter;
            const double vw = viewport.w, vh = viewport.h;
            // The 160 x 144 picture sits at (48, 40) in the 256 x 224 border, which leaves equal
            // margins on opposite sides. In a 768 x 672 viewport at the origin it lands at (144,
            // 120) with a size of 480 x 432.
            shader_draw(set, frame_texture, 160, kHeight, static_cast<int>((viewport.x + vw / 256 * 48) * sx),
                        static_cast<int>((viewport.y + vh / 224 * 40) * sy),
                        static_cast<int>(vw / 256 * 160 * sx), static_cast<int>(vh / 224 * 144 * sy), dw, dh);
        }
        set->prefer_linear = false;
        glUseProgram(0);
    }
    if (present_ui_hook)
        present_ui_hook();
    timings->compose_ms = now_ms() - compose_start;
    // Spans title, upload, drawing and UI. present_to_window later replaces it with a figure that
    // includes the swap.
    timings->render_ms = now_ms() - t0;
}

const uint32_t *present_render(const uint32_t *frame, bool new_frame, int *width, frame_timings_t *timings) {
    const uint32_t *composed = present_compose(frame, width);
    present_draw(composed, *width, new_frame, timings);
    return composed;
}

// When there is nothing to draw on, present_draw zeroes the times and neither the swap nor the
// running sum happens. Otherwise present_ms is the swap alone, which can include waiting for the
// display's refresh.
void present_to_window(const uint32_t *frame, int width, bool new_frame, frame_timings_t *timings) {
    if (no_window || app_in_background || !game_gl_context || !game_window) {
        present_draw(frame, width, new_frame, timings);
        return;
    }
    const double t0 = now_ms();
    present_draw(frame, width, new_frame, timings);
    const double swap_start = now_ms();
    SDL_GL_SwapWindow(game_window);
    const double end = now_ms();
    timings->present_ms = end - swap_start;
    timings->render_ms = end - t0;
    render_ms_sum += timings->render_ms;
}

// Zeroing the names and the texture width lets a later drawing start again with a new texture.
void present_shutdown(void) {
    if (frame_texture) {
        const GLuint texture = frame_texture;
        glDeleteTextures(1, &texture);
        frame_texture = 0;
    }
    delete_sgb_border();
    g_texture_width = 0;
    forget_presented_frame();
}
