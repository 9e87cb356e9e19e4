// Presentation in the window: the wide composition through the game's compositor, the LCD colour model,
// the palette and colour correction, the upload into the frame texture, the Super Game Boy or custom
// border and the frame drawn through the active post-process program, the UI frame and the swap; with
// the viewport that places the picture in the window.
#pragma once

#include <cstdint>
#include <vector>

struct gb_context_t;

// What one frame cost: the presentation's parts and the pacing's wait.
struct frame_timings_t {
    double upload_ms;
    double compose_ms;
    double present_ms;
    double render_ms;
    double wait_ms;
    uint32_t cycles;
};

struct viewport_t {
    int x, y, w, h; // window coordinates
};
extern viewport_t viewport;
extern int scaling_mode;     // 0 Pixel Perfect, 1 Aspect Fit, 2 Aspect Fill, 3 Stretch
extern int color_correction; // 0 off, 1 GBC, 2 GBA
extern bool texture_rebuild_pending;
extern unsigned frame_texture; // GL texture name, 0 = none
// The sum of every drawn presentation's render_ms (the overlay shows the run's average).
extern double render_ms_sum;
// New frames per second, remeasured every 500 ms or more.
extern double measured_fps;

// The cartridge's own Super Game Boy border: 256 x 224 RGBA texture (0 = none), the border revision it
// shows and its staging image.
extern unsigned sgb_border_texture;
extern uint32_t sgb_border_revision_seen;
extern std::vector<uint8_t> sgb_border_pixels;

// The UI frame step of every drawn presentation (the overlay and the in-game menu); null until the UI
// library is set up on the window.
extern void (*present_ui_hook)(void);

// The compositor width for a window size (160 .. 4,096).
int32_t wide_view_width(int32_t window_w, int32_t window_h);
// Width of the frame as presented: the compositor's width while it is installed, else the runtime's.
int present_frame_width(void);
// The content the window is sized to: 256 x 224 while a border is shown, else the frame width by 144.
void present_content_size(int *w, int *h);
void create_frame_texture(void);
void update_viewport(void);

// Forgets the LCD colour table, so the next drawn frame reads the screen variables again (tests; a run
// builds the table once).
void reset_screen_color_model(void);
// Counts one new frame towards measured_fps.
void present_measure_fps(uint32_t frame_number);
// The wide composition of a presented frame while the game's compositor is installed and a context is
// attached (else the frame itself); records presented_frame and sets the width.
const uint32_t *present_compose(const uint32_t *frame, int *width);
// The composed picture a debug screenshot asks for: the runtime's frame (frame_w wide) through the
// compositor at the width the game requested; the frame itself when no compositor is installed.
const uint32_t *compose_snapshot(gb_context_t *ctx, const uint32_t *frame, int frame_w, int *width);
// Draws one composed frame into the back buffer (no swap): colour model, palette, correction, upload,
// border, frame and the UI frame.
void present_draw(const uint32_t *frame, int width, bool new_frame, frame_timings_t *timings);
// Composes and draws (tests and tools); returns the composed frame and its width.
const uint32_t *present_render(const uint32_t *frame, bool new_frame, int *width, frame_timings_t *timings);
// The full window path of one composed frame: draw, then swap.
void present_to_window(const uint32_t *frame, int width, bool new_frame, frame_timings_t *timings);
// Deletes the frame texture and the Super Game Boy border (the GL context must still be current).
void present_shutdown(void);
