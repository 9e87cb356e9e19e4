// Presentation in the window: the wide composition through the game's compositor, the palette and
// colour correction, the upload into the frame texture, one textured quad drawn with a GLES2 program,
// and the swap; with the viewport that places the picture in the window.
#pragma once

#include <cstdint>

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

// The compositor width for a window size (160 .. 4,096).
int32_t wide_view_width(int32_t window_w, int32_t window_h);
// Width of the frame as presented: the compositor's width while it is installed, else the runtime's.
int present_frame_width(void);
// The content the window is sized to (the frame width by 144).
void present_content_size(int *w, int *h);
void create_frame_texture(void);
void update_viewport(void);

// Composes, converts, uploads and draws one frame into the back buffer (no swap). Returns the frame
// in use after composition and sets its width.
const uint32_t *present_render(const uint32_t *frame, bool new_frame, int *width, frame_timings_t *timings);
// The full window path of one presentation: render, then swap.
void present_to_window(const uint32_t *frame, bool new_frame, frame_timings_t *timings);
// Deletes the frame texture and the program (the GL context must still be current).
void present_shutdown(void);
