// The in-game overlay: the full-window settings panel "Korvane" (playback, audio, look, save states,
// cheats, network, advanced and the Resume / Restart Game / Quit buttons), the statistics read-out in the
// top-left corner and the frame-rate read-out in the top-right corner. Drawn with the UI library inside
// the frame step of each presented frame; every control acts on the host's state at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct gb_context_t;
struct frame_timings_t;

// What the overlay needs of the frame loop and the run, which sit above it; host initialisation hands it
// over. Without it the read-outs leave out the pacing lines and Restart Game and Quit only push the quit.
struct overlay_host_t {
    // Paced frames so far and their summed waits.
    void (*pacing)(uint32_t *calls, double *wait_sum_ms);
    void (*frame_timings)(frame_timings_t *out);
    bool (*smooth_slow_frames)(void);
    void (*set_smooth_slow_frames)(bool on);
    // Records the exit choice (0 quit, 2 restart) that the quit event pushed next ends the run with.
    void (*set_exit_request)(int request);
};
void overlay_set_host(const overlay_host_t *host);
const overlay_host_t *overlay_host(void);

// Draws whichever of the three windows are due, inside the current UI frame.
void overlay_draw(gb_context_t *ctx);
// The colour set of a theme value and the navigation cursor's colour, on the current UI context.
void overlay_apply_theme(int theme);

// The frame rate the "Show FPS" read-out shows: the presenter's measurement of new frames.
double overlay_measured_fps(void);

// The network section's state (main thread).
extern bool link_listening;
extern bool relay_hosting;
extern bool relay_joined;
extern std::string link_status_text;
extern std::string relay_status_text;
extern std::string room_list_status_text;
extern char nickname_field[33];
extern char direct_host_field[128];
extern char direct_port_field[16];
extern char relay_url_field[256];
extern char room_name_field[33];
extern std::vector<std::string> room_list;
extern int room_selection;

// The advanced section's "V-Sync" switch.
extern bool swap_interval_on;

// The sections drawn inside the settings panel's scrolling region.
void overlay_network_section(void);
void overlay_advanced_section(gb_context_t *ctx);
void overlay_look_pane(gb_context_t *ctx);
// The network section's per-frame upkeep before drawing (rendezvous flags, a connect that failed in the
// background).
void overlay_network_tick(void);

// Wrapped text in the disabled colour.
void overlay_disabled_wrapped(const char *text);

// A button that also reports its place to the UI probe.
bool overlay_button(const char *label, float width = 0.0f, float height = 0.0f);
