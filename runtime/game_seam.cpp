// Build selection, the game hook pointers with their defaults, and the runtime's own wide view.
#include "game_seam.h"

#include <cstdlib>
#include <cstring>

#if __has_include("ppu.h")
#include "ppu.h"
#define GB_HAVE_PPU_MARGINS 1
#endif

// Stays null until gb_set_game_hooks runs, so each user tests it before calling through;
// gb_select_body then keeps its fallback.
const gb_game_hooks_t *gb_game_hooks = nullptr;

uint8_t (*game_immediate_hook)(gb_context_t *, uint8_t, uint16_t, uint8_t) = nullptr;
void (*game_read_observer)(gb_context_t *, uint16_t) = nullptr;
uint8_t (*game_read_filter)(gb_context_t *, uint16_t, uint8_t) = nullptr;
void (*game_state_loaded_hook)(gb_context_t *) = nullptr;
void (*game_frame_start_hook)(gb_context_t *, uint8_t, uint32_t) = nullptr;
int (*game_compose_wide)(gb_context_t *, uint32_t *, int, const uint32_t *, int) = nullptr;
int32_t game_wide_width_setting = 0;
int32_t game_wide_view_width = 160;

namespace {

const game_body_t *g_selected = nullptr;
bool g_selection_done = false;

// Used only when GBCZEPHRA_VIEW_WIDTH gives no usable number; 0 means no request.
int32_t g_view_width_request = 0;
int32_t g_wide_left = 0;
int32_t g_wide_right = 0;
bool g_wide_armed = false;
bool g_wide_opted_in = false;
bool g_wide_setup_done = false;

constexpr int kNarrowWidth = 160;
constexpr int kWideMaximum = 256;

// A positive decimal number from the environment, or 0 when unset, malformed or not positive.
int32_t env_positive(const char *name) {
    const char *v = std::getenv(name);
    if (!v || !*v)
        return 0;
    char *end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // end == v means strtol found no digits. It clamps huge input to LONG_MAX, so where long is 64
    // bits the INT32_MAX test rejects that before the cast could truncate it.
    if (end == v || n <= 0 || n > INT32_MAX)
        return 0;
    return static_cast<int32_t>(n);
}

void give_margins(gb_context_t *ctx) {
#ifdef GB_HAVE_PPU_MARGINS
    ppu_set_margins(ctx->ppu, g_wide_left, g_wide_right);
    ppu_forget_lines(ctx);
#else
    (void)ctx;
#endif
}

} // namespace

// Decides once per process: later calls return the first result and ignore their fallback
// argument. A usable body from the hooks wins, otherwise the fallback stands.
const game_body_t *gb_select_body(const game_body_t *fallback) {
    if (g_selection_done)
        return g_selected;
    // Stored before the hooks are consulted, so the early return and the bad-index path below both
    // leave the fallback as the active body.
    g_selected = fallback;
    g_selection_done = true;

    int count = 0;
    const gb_game_hooks_t *hooks = gb_game_hooks;
    // count starts at 0, so a bodies hook that returns an array without setting it still yields
    // the fallback.
    const game_body_t *const *bodies = hooks && hooks->bodies ? hooks->bodies(&count) : nullptr;
    if (!bodies || count <= 0)
        return fallback;
    // Without a select_body hook the first body is taken.
    const int index = hooks->select_body ? hooks->select_body(bodies) : 0;
    if (index >= 0 && index < count && bodies[index]) {
        g_selected = bodies[index];
        // The installed hook takes precedence over gb_game_hooks->dispatch in gb_dispatch. A body
        // without its own dispatch leaves the current hook in place.
        if (g_selected->dispatch)
            gb_set_dispatch_hook(g_selected->dispatch, reinterpret_cast<void *>(g_selected->dispatch_at));
        return g_selected;
    }
    gb_print_err("[body] game_select_body() returned %d for %d body/bodies; falling back to %s\n", index,
                 count, fallback && fallback->name ? fallback->name : "(none)");
    return fallback;
}

void gb_set_game_hooks(const gb_game_hooks_t *hooks) {
    gb_game_hooks = hooks;
}

const game_body_t *gb_active_body(void) {
    return g_selected;
}

const char *gb_active_body_name(void) {
    return g_selected ? g_selected->name : nullptr;
}

void gb_set_view_width_request(int32_t width) {
    g_view_width_request = width;
}

gb_view_geometry_t gb_view_geometry(void) {
    // Both margins are 0 until the wide view is armed, which gives width 160 and left offset 0.
    return {kNarrowWidth + g_wide_left + g_wide_right, g_wide_left};
}

// Only a successful arming sets g_wide_setup_done, so a call that returned early can be repeated,
// for example after a width request has been made.
void gb_setup_wide_view(gb_context_t *ctx) {
    if (!ctx || !ctx->ppu || g_wide_setup_done)
        return;
    int32_t request = env_positive("GBCZEPHRA_VIEW_WIDTH");
    if (request == 0)
        request = g_view_width_request;
    if (request <= kNarrowWidth)
        return;

    int maximum = 0;
    bool opted_in = false;
    // A value starting with 1 skips the game's own limit, but opted_in stays false, so
    // gb_wide_view_opted_in still answers false.
    const char *wip = std::getenv("GBCZEPHRA_WS_WIP");
    if (wip && wip[0] == '1') {
        maximum = kWideMaximum;
    } else {
        const int m = static_cast<uint16_t>(game_max_view_width());
        if (m <= kNarrowWidth) {
            gb_print_err(
                "[GBWS] view width %d requested but this game has not opted in; rendering faithful 160x144\n",
                request);
            return;
        }
        maximum = m < kWideMaximum ? m : kWideMaximum;
        opted_in = true;
    }

    // An odd surplus goes to the right: width 201 gives extra 41, so 20 left and 21 right.
    const int width = request < maximum ? request : maximum;
    const int extra = width - kNarrowWidth;
    g_wide_left = extra / 2;
    g_wide_right = extra - g_wide_left;
    g_wide_armed = true;
    g_wide_opted_in = opted_in;
    // The PPU has its margins before game_wide_view_armed is called at the end.
    give_margins(ctx);
    g_wide_setup_done = true;
    gb_print_err("[GBWS] extended view armed: %dx%d (+%d left, +%d right)%s\n", gb_view_geometry().width, 144,
                 g_wide_left, g_wide_right, opted_in ? "" : " [WS_WIP dev override]");
    game_wide_view_armed(ctx, g_wide_left, g_wide_right);
}

void gb_wide_view_after_load(gb_context_t *ctx) {
    // The margins live in this file's statics, so they can be handed to the PPU again without
    // repeating the setup.
    if (g_wide_armed && ctx && ctx->ppu)
        give_margins(ctx);
}

bool gb_wide_view_opted_in(void) {
    return g_wide_armed && g_wide_opted_in;
}

// These four keep no state: writes are dropped, and gb_oam_shadow_dma answers 1 whatever its
// argument.
void gb_oam_shadow_wram_write(gb_context_t *, uint16_t, uint8_t) {}
int gb_oam_shadow_dma(uint8_t) {
    return 1;
}
void gb_oam_shadow_oam_write(int, uint8_t) {}
void gb_oam_shadow_note_x(int, uint8_t) {}
