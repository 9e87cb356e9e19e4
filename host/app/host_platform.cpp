#include "host_platform.h"

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "audio_out.h"
#include "binding_prefs.h"
#include "bindings.h"
#include "border.h"
#include "cheats.h"
#include "debug_server.h"
#include "events.h"
#include "frame_loop.h"
#include "game.h"
#include "game_seam.h"
#include "gb.h"
#include "input_auto.h"
#include "keybinds_ini.h"
#include "lan_discovery.h"
#include "link_cable.h"
#include "menu_host.h"
#include "overlay.h"
#include "prefs.h"
#include "present.h"
#include "rewind.h"
#include "rom_provision.h"
#include "save_files.h"
#include "serial_route.h"
#include "settings_actions.h"
#include "sgb.h"
#include "shaders.h"
#include "startup.h"
#include "ui_context.h"
#include "window.h"

namespace {

constexpr uint32_t kRewindSnapshots = 600;
constexpr uint64_t kRewindBytes = 64ull * 1024 * 1024;
constexpr int kBackgroundWakeMs = 100;

bool g_sdl_started = false;
int g_exit_request = 0;
uint64_t g_start_counter = 0;
uint64_t g_first_frame_counter = 0;
bool g_exit_handler_registered = false;

void save_at_exit() {
    host_save_before_exit();
}

// A start-up failure of a windowed run (no usable game image, a damaged colour patch): the one-line
// reason in the menu's message box over a blank game window, until the user closes the window, presses a
// key or button, or a termination signal comes; the run then ends with status 1. Without this the window
// would only flash and the reason stay on the console.
void show_startup_failure(const char *reason) {
    if (no_window || !game_window || !host_menu)
        return;
    gb_print_err("[SDL] Start-up failed: %s (shown in the window until it is closed)\n", reason);
    runtime_menu_set_message(host_menu, "Velkora cannot start", reason);
    static const std::vector<uint32_t> blank(160 * 144, 0xFF000000u);
    for (bool done = false; !done && !quit_requested();) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            ui_backend_process_event(event);
            done = done || event.type == SDL_QUIT || event.type == SDL_KEYDOWN ||
                   event.type == SDL_CONTROLLERBUTTONDOWN || event.type == SDL_MOUSEBUTTONDOWN ||
                   (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
        }
        frame_timings_t timings = {};
        present_to_window(blank.data(), 160, false, &timings);
        SDL_Delay(kBackgroundWakeMs / 6);
    }
}

// The battery writes' outcome in the window: a failed write puts its file and reason on the overlay's
// message line and in the menu's message box over the game, which stays until a later write succeeds.
uint64_t g_battery_writes_seen = 0;
bool g_battery_message_shown = false;

void show_battery_report() {
    // Called every frame: the report (two strings, under a lock) is copied only once a write is new.
    if (battery_write_count() == g_battery_writes_seen)
        return;
    const battery_write_report_t report = battery_write_report();
    g_battery_writes_seen = report.writes;
    if (report.last_failed) {
        state_status_text = "Battery save failed: " + report.path + " (" + report.reason + ")";
        const std::string body =
            report.path + "\n" + report.reason + "\nProgress since the last good save is not on disk.";
        runtime_menu_set_message(host_menu, "Battery save failed", body.c_str());
        g_battery_message_shown = true;
    } else if (g_battery_message_shown) {
        runtime_menu_set_message(host_menu, "", "");
        state_status_text.clear();
        g_battery_message_shown = false;
    }
}

// Sound queued for a timeline that a state load or rewind abandoned is dropped.
void drop_abandoned_sound() {
    audio_clear(true);
}

// Opens the first joystick that SDL reports as a game controller and open_controller accepts, after
// closing whatever controller was open.
void open_first_controller() {
    close_controller();
    clear_held_inputs();
    compose_joypad();
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i) && open_controller(i))
            break;
    }
}

// What an exit that bypasses host_shutdown still does after the save: the host's threads are stopped and
// joined (a thread left running at exit would abort the process).
void stop_threads_at_exit() {
    link_close();
    lan_shutdown();
    audio_close_device(false);
}

// The LAN identity from the preferences, the port beacons announce, and discovery when it is switched on.
void start_lan() {
    static const lan_identity_store_t store = {identity_store_get, identity_store_set};
    lan_set_identity_store(&store);
    lan_init_identity();
    lan_set_link_port(static_cast<uint16_t>(host_prefs.link_port));
    if (host_prefs.lan_enabled)
        lan_set_discovery(true);
}

// What the overlay reads of the frame loop and how it ends the run.
void overlay_pacing(uint32_t *calls, double *wait_sum_ms) {
    const pace_state_t &pace = pace_state();
    *calls = pace.calls;
    *wait_sum_ms = pace.wait_sum_ms;
}

void overlay_exit_request(int request) {
    g_exit_request = request;
}

const overlay_host_t kOverlayHost = {overlay_pacing, get_frame_timings, get_smooth_slow_frames,
                                     set_smooth_slow_frames, overlay_exit_request};

} // namespace

bool host_init(int scale) {
    binding_prefs_install();
    overlay_set_host(&kOverlayHost);
    if (headless) {
        no_window = true;
    } else if (env_flag("GBZEPHRA_HEADLESS")) {
        headless = true;
        no_window = true;
    } else if (!no_window) {
        no_window = env_flag("GBZEPHRA_BENCHMARK");
    }
    host_prefs.window_scale = scale <= 0 ? 1 : scale > 8 ? 8 : scale;
    // Termination signals are a quit request before SDL starts (so SDL keeps its own handlers out); one
    // that came during start-up ends the run at its first frame. Any exit that bypasses the frame loop
    // still saves and stops the host's threads.
    arm_quit_signals();
    set_host_exit_work(stop_threads_at_exit);
    if (!g_exit_handler_registered) {
        std::atexit(save_at_exit);
        g_exit_handler_registered = true;
    }
    g_exit_request = 0;
    battery_write_report_reset();
    g_battery_writes_seen = 0;
    g_battery_message_shown = false;
    fullscreen_mode = 0;
    app_in_background = false;
    texture_rebuild_pending = false;
    stats_overlay_shown = false;
    max_speed_on = false;
    live_joypad[0] = live_joypad[1] = 0xFF;
    scripted_joypad[0] = scripted_joypad[1] = 0xFF;
    injected_joypad[0] = injected_joypad[1] = 0xFF;
    injected_active = false;
    capture_active = false;
    compose_joypad();
    presenter_reset();
    after_state_change_hook = drop_abandoned_sound;
    decide_launch_mode();
    load_keybinds(nullptr);

    if (no_window) {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        const Uint32 systems = headless ? (SDL_INIT_TIMER | SDL_INIT_EVENTS) : SDL_INIT_TIMER;
        if (SDL_Init(systems) != 0) {
            gb_print_err("[SDL] SDL_Init failed in %s mode: %s\n", headless ? "headless" : "benchmark",
                         SDL_GetError());
            return false;
        }
        g_sdl_started = true;
        if (headless)
            gb_print_err("[SDL] headless: no window, event queue live\n");
        load_prefs();
        return true;
    }
    gb_print_err("[SDL] Initializing SDL...\n");
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        gb_print_err("[SDL] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    g_sdl_started = true;
    load_prefs();
    gb_print_err("[SDL] SDL initialized.\n");
    open_first_controller();
    // Sound is optional: without a usable audio driver the game runs silent.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        gb_print_err("[SDL] Failed to open audio: %s\n", SDL_GetError());
    audio_list_devices();
    audio_reopen(false);
    window_reset_size(host_prefs.window_scale);
    fullscreen_mode =
        host_prefs.fullscreen_mode >= 0 && host_prefs.fullscreen_mode <= 2 ? host_prefs.fullscreen_mode : 0;
    if (!window_open()) {
        host_shutdown();
        return false;
    }
    find_borders();
    load_border();
    if (ui_init(game_window, game_gl_context, host_prefs.ui_theme)) {
        ui_event_hook = ui_process_event;
        present_ui_hook = ui_frame;
    } else {
        gb_print_err("[UI] the UI library could not start on the game window\n");
    }
    menu_host_create(settings_action);
    settings_menu_close = menu_host_close;
    host_shaders = shader_set_create();
    shader_select_preferred(host_shaders, host_prefs.shader_active.c_str());
    if (game_gl_context && !no_window)
        create_frame_texture();
    update_viewport();
    start_lan();
    set_startup_failure_handler(show_startup_failure);
    return true;
}

void host_attach_game(gb_context_t *ctx) {
    set_host_attached_context(ctx);
    after_state_change_hook = drop_abandoned_sound;
    gb_rewind_init(ctx, kRewindSnapshots, kRewindBytes);
    serial_route_attach();
    gb_host_callbacks_t callbacks = {};
    // A run without a window never has sound output (its samples would all be dropped), so the sound
    // unit is given no sample callback and skips handing them over: its state comes out the same.
    callbacks.audio_sample = no_window ? nullptr : audio_push_sample;
    callbacks.serial_out = serial_out_hook;
    callbacks.load_battery = host_load_battery;
    callbacks.save_battery = host_save_battery;
    callbacks.load_rtc = host_load_rtc;
    callbacks.save_rtc = host_save_rtc;
    gb_set_host_callbacks(ctx, &callbacks);
    // The audio callback only queues what it is given, so runs of alike samples are queued at once.
    ctx->audio_sample_run = callbacks.audio_sample ? audio_push_sample_run : nullptr;
    if (ctx->sgb) {
        sgb_set_colors(ctx->sgb, host_prefs.sgb_colors ? 1 : 0);
        sgb_set_cart_border(ctx->sgb, host_prefs.sgb_cart_border ? 1 : 0);
    }
    game_on_boot(ctx);
    if (!game_compose_wide)
        gb_setup_wide_view(ctx);
    dbg_set_host(frame_loop_debug_host());
    dbg_set_context(ctx);
    dbg_start(0);
    link_init_from_env();
    // The window's own sizing; runs without a window keep the width the game chose.
    if (no_window)
        return;
    if (game_compose_wide) {
        int32_t w = wide_view_width(window_width, window_height);
        if (game_wide_width_setting < 0 && w == 160)
            w = 256;
        game_wide_view_width = w;
    }
    if (game_compose_wide || gb_view_geometry().width != 160) {
        if (game_gl_context && !no_window)
            create_frame_texture();
        apply_window_scale();
    }
}

void host_shutdown(void) {
    link_close();
    lan_shutdown();
    dbg_shutdown();
    dbg_set_context(nullptr);
    finish_input_recording();
    audio_close_device(true);
    close_controller();
    clear_held_inputs();
    capture_active = false;
    compose_joypad();
    settings_menu_close = nullptr;
    menu_host_destroy();
    ui_event_hook = nullptr;
    present_ui_hook = nullptr;
    ui_shutdown();
    if (game_gl_context) {
        shader_set_destroy(host_shaders);
        host_shaders = nullptr;
        present_shutdown();
        unload_border();
    }
    window_close();
    texture_rebuild_pending = false;
    set_host_attached_context(nullptr);
    app_in_background = false;
    if (g_sdl_started) {
        SDL_Quit();
        g_sdl_started = false;
    }
}

bool host_frame_input(gb_context_t *ctx) {
    events_set_context(ctx);
    show_battery_report();
    if (quit_requested())
        return false;
    cheats_apply_ram(ctx);
    dbg_poll();
    link_poll(ctx);
    dbg_pause_loop();
    if (quit_requested())
        return false;
    events_apply_pending_warp();
    // A benchmark run leaves the queue alone unless the debug server injected an event since the last
    // drain; every other run drains it.
    if (g_sdl_started && (!(no_window && !headless) || events_injected())) {
        events_clear_injected();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            ui_backend_process_event(event);
            if (!handle_sdl_event(event, ctx))
                return false;
        }
        // In the background the loop waits for events, waking now and then for a quit request.
        while (app_in_background) {
            if (quit_requested())
                return false;
            if (!SDL_WaitEventTimeout(&event, kBackgroundWakeMs))
                continue;
            ui_backend_process_event(event);
            if (!handle_sdl_event(event, ctx))
                return false;
        }
    }
    apply_scripted_input(frame_number, ctx->cycles);
    // A debugger's held buttons: bits R L U D in the direction byte, A B T S in the button byte, active low.
    // While the override is active it is the whole joypad: the keyboard, controller and script wait.
    if (const int mask = dbg_injected_buttons(); mask >= 0) {
        injected_joypad[0] = static_cast<uint8_t>((mask | 0xF0) ^ 0x0F);
        injected_joypad[1] = static_cast<uint8_t>(((mask >> 4) & 0x0F) ^ 0xFF);
        injected_active = true;
    } else {
        injected_joypad[0] = injected_joypad[1] = 0xFF;
        injected_active = false;
    }
    compose_joypad_for(ctx);
    record_input_step(ctx->cycles, live_joypad);
    return true;
}

int get_exit_request(void) {
    return g_exit_request;
}

void host_present(const uint32_t *frame, int width, bool new_frame, frame_timings_t *timings) {
    present_to_window(frame, width, new_frame, timings);
}

bool host_link_active(void) {
    return link_is_active();
}

void host_audio_clear(void) {
    audio_clear(true);
}

void host_mark_start(void) {
    g_start_counter = SDL_GetPerformanceCounter();
}

void host_note_first_frame(void) {
    if (g_first_frame_counter == 0)
        g_first_frame_counter = SDL_GetPerformanceCounter();
}

double host_first_frame_ms(void) {
    if (g_first_frame_counter == 0 || g_start_counter == 0)
        return -1.0;
    return static_cast<double>(g_first_frame_counter - g_start_counter) * 1000.0 /
           static_cast<double>(SDL_GetPerformanceFrequency());
}
