/*
 * Polls SDL's event queue and turns the events into held inputs, joypad bytes, shortcuts, menu
 * input and quit requests. pump_sdl_events shows each event to the interface hook and then to
 * handle_sdl_event, where a running binding capture comes first, then the in-game menu, then the
 * binding tables. A change of held state leads to compose_joypad, then run_shortcut_action, then
 * the joypad interrupt rule where it applies. Other threads can queue events through
 * inject_sdl_event, which leaves pointer moves for the main thread. Signals and closed windows end
 * in the same atomic quit flag.
 */
#include "events.h"

#include <SDL.h>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "audio_out.h"
#include "bindings.h"
#include "gb.h"
#include "input_auto.h"
#include "prefs.h"
#include "present.h"
#include "run_state.h"
#include "save_files.h"
#include "window.h"

bool stats_overlay_shown = false;
bool ui_text_input_active = false;
// Null means there is no in-game menu; Escape and the Guide button then toggle the overlay
// instead.
const events_menu_t *events_menu = nullptr;
std::string shortcut_toast;

namespace {

// Same limit as in bindings.cpp, so an axis pushed far enough to be captured also reads as held.
constexpr int kAxisThreshold = 15999;
// Injected motion that carries this mouse id is queued without moving the real pointer.
constexpr Uint32 kDebugMouseId = 0x67420001;

// The menu's input codes.
constexpr int kMenuBack = 1, kMenuUp = 2, kMenuDown = 3, kMenuLeft = 4, kMenuRight = 5, kMenuAccept = 6;

gb_context_t *g_events_ctx = nullptr;
// Lets pump_sdl_events poll for injected events in a run without a window, where it would
// otherwise return early.
bool g_injected = false;

// The thread that runs the window (static initialisation runs on it). Pointer moves are video calls and
// are made only there: an event injected from another thread leaves its warp pending for the main thread.
const SDL_threadID g_main_thread = SDL_ThreadID();
std::mutex g_warp_lock;
// Holds a single move: a later one overwrites it, as only the last pointer position counts. The
// window is kept by id, so one that is gone by then is simply not found.
struct pending_warp_t {
    bool due;
    Uint32 window_id;
    int x, y;
} g_pending_warp = {false, 0, 0, 0};
// Mirrors g_pending_warp.due, set and cleared with it under the lock: the frame loop looks at it every
// frame, and without a warp waiting that look takes no lock.
std::atomic<bool> g_warp_due{false};

std::atomic<bool> g_quit_requested{false};
// A termination signal stays a quit request for the rest of the run, whichever start-up step it met.
std::atomic<bool> g_quit_signalled{false};
bool g_quit_signals_installed = false;
static_assert(std::atomic<bool>::is_always_lock_free, "the quit request is set from a signal handler");

// Only stores to lock-free atomics, because little else may be done inside a signal handler.
void on_quit_signal(int) {
    g_quit_signalled.store(true);
    g_quit_requested.store(true);
}

void route_quit_signals() {
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    // Restarted calls: a signal must not turn a file write or a socket read into a failure.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal_number, &action, nullptr);
    g_quit_signals_installed = true;
}

// The index is not checked; run_shortcut_action passes 8 to 17.
bool action_held(int action) {
    for (int slot = 0; slot < kSlotsPerAction; ++slot) {
        if (keyboard_held[action][slot] || button_held[action][slot] || axis_held[action][slot])
            return true;
    }
    return false;
}

// The slot is stored from 0 and shown from 1, so slot 0 reads "slot 1". The path is added to the
// message only when it is not empty.
void slot_toast(const char *verb, gb_context_t *ctx, bool load) {
    const int slot = host_prefs.savestate_slot;
    char text[kSavePathSize + 96];
    if (!ctx) {
        std::snprintf(text, sizeof text, "%s slot %d failed: No active game context", verb, slot + 1);
    } else {
        char path[kSavePathSize];
        state_slot_path(path, ctx, slot);
        const bool ok = load ? load_state_from_path(ctx, path) : save_state_to_path(ctx, path);
        std::snprintf(text, sizeof text, "%s slot %d %s%s%s", verb, slot + 1, ok ? "succeeded" : "failed",
                      path[0] ? ": " : "", path);
    }
    shortcut_toast = text;
}

void select_slot(int slot) {
    host_prefs.savestate_slot = slot;
    save_prefs();
    shortcut_toast = "Selected slot " + std::to_string(slot + 1);
}

// Runs once per press, not once per event: run_shortcut_action calls it only on the change from
// released to held.
void press_effect(int action, gb_context_t *ctx) {
    switch (action) {
    case ACTION_TOGGLE_MAX_SPEED:
        max_speed_on = !max_speed_on;
        break;
    case ACTION_SAVE_STATE:
        slot_toast("Save", ctx, false);
        break;
    case ACTION_LOAD_STATE:
        slot_toast("Load", ctx, true);
        break;
    case ACTION_PREVIOUS_STATE_SLOT:
        // Adding 9 modulo 10 steps back without going negative: slot 0 becomes 9 and slot 5
        // becomes 4.
        select_slot((host_prefs.savestate_slot + 9) % 10);
        break;
    case ACTION_NEXT_STATE_SLOT:
        select_slot((host_prefs.savestate_slot + 1) % 10);
        break;
    case ACTION_TOGGLE_OVERLAY:
        stats_overlay_shown = !stats_overlay_shown;
        break;
    case ACTION_TOGGLE_MUTE:
        host_prefs.audio_muted = !host_prefs.audio_muted;
        save_prefs();
        break;
    case ACTION_TOGGLE_MENU:
        overlay_open = !overlay_open;
        break;
    default: // fast_forward and rewind act through their held state
        break;
    }
}

// compose_joypad, the shortcuts, and (for a fresh press) the joypad interrupt against the bytes the
// game saw before the event.
void after_held_change(gb_context_t *ctx, bool fresh_press) {
    // Copied first because compose_joypad replaces gb_joypad_state, and the interrupt rule needs
    // both the old and the new bytes.
    const uint8_t before[2] = {gb_joypad_state[0], gb_joypad_state[1]};
    compose_joypad();
    run_shortcut_action(ctx);
    if (fresh_press)
        joypad_interrupt_rule(ctx, before, gb_joypad_state);
}

// The menu code of a key or controller button, or -1 for inputs the menu does not use.
int menu_code_for_key(int scancode) {
    switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_SPACE:
        return kMenuAccept;
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_AC_BACK:
        return kMenuBack;
    case SDL_SCANCODE_UP:
        return kMenuUp;
    case SDL_SCANCODE_DOWN:
        return kMenuDown;
    case SDL_SCANCODE_LEFT:
        return kMenuLeft;
    case SDL_SCANCODE_RIGHT:
        return kMenuRight;
    default:
        return -1;
    }
}

int menu_code_for_button(int button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
        return kMenuAccept;
    case SDL_CONTROLLER_BUTTON_B:
        return kMenuBack;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return kMenuUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return kMenuDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return kMenuLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return kMenuRight;
    default:
        return -1;
    }
}

// A key or button let go while the menu has the input still ends the game's hold on it, so a line held
// when the menu opened is not left pressed after it closes.
void release_bindings(const binding_table_t &table, held_table_t &held, int32_t kind, int code,
                      gb_context_t *ctx) {
    // Only cells that were really held count as a change, so releasing an unrelated key in the
    // menu recomputes nothing. No interrupt rule is run, since this path only lets lines go.
    bool changed = false;
    for (int action = 0; action < kActionCount; ++action) {
        for (int slot = 0; slot < kSlotsPerAction; ++slot) {
            if (table[action][slot].kind == kind && table[action][slot].code == code && held[action][slot]) {
                held[action][slot] = 0;
                changed = true;
            }
        }
    }
    if (changed) {
        compose_joypad();
        run_shortcut_action(ctx);
    }
}

// Closes the overlay first so the two are not open together. Callers have checked that events_menu
// is set.
void open_menu_from_event() {
    overlay_open = false;
    events_menu->open();
}

// The in-game menu's share of keys: true when the key went to the menu (or was swallowed for it).
bool menu_takes_key(const SDL_KeyboardEvent &key, gb_context_t *ctx) {
    if (!events_menu)
        return false;
    const int scancode = key.keysym.scancode;
    const bool down = key.type == SDL_KEYDOWN;
    const bool escape = scancode == SDL_SCANCODE_ESCAPE || scancode == SDL_SCANCODE_AC_BACK;
    // With the menu open, keys without a menu code are consumed as well, so nothing typed there
    // reaches the game.
    if (events_menu->is_open()) {
        const int code = menu_code_for_key(scancode);
        if (code >= 0)
            events_menu->handle_input(code, down, key.repeat != 0);
        if (!down)
            release_bindings(keyboard_bindings, keyboard_held, BINDING_KEY, scancode, ctx);
        return true;
    }
    if (!escape)
        return false;
    // Only a fresh press opens the menu, but repeats and the release are swallowed too and do not
    // reach the Escape handling in handle_key.
    if (down && !key.repeat)
        open_menu_from_event();
    return true;
}

bool menu_takes_button(const SDL_ControllerButtonEvent &button, gb_context_t *ctx) {
    if (!events_menu)
        return false;
    const bool down = button.type == SDL_CONTROLLERBUTTONDOWN;
    // The Guide button works whether the menu is open or closed, so it is handled before the
    // is_open test.
    if (button.button == SDL_CONTROLLER_BUTTON_GUIDE) {
        if (!down)
            return false; // released like any unbound Guide press: nothing happens
        if (events_menu->is_open())
            events_menu->close();
        else
            open_menu_from_event();
        return true;
    }
    if (!events_menu->is_open())
        return false;
    const int code = menu_code_for_button(button.button);
    if (code >= 0)
        events_menu->handle_input(code, down, false);
    if (!down)
        release_bindings(controller_bindings, button_held, BINDING_BUTTON, button.button, ctx);
    return true;
}

void handle_key(const SDL_KeyboardEvent &key, gb_context_t *ctx) {
    const int code = key.keysym.scancode;
    const bool down = key.type == SDL_KEYDOWN;
    // The menu gets first claim; what follows sees only keys it did not take.
    if (menu_takes_key(key, ctx))
        return;
    if (code == SDL_SCANCODE_ESCAPE || code == SDL_SCANCODE_AC_BACK) {
        // Without an in-game menu, Escape toggles the overlay.
        if (down && !key.repeat)
            overlay_open = !overlay_open;
        return;
    }
    // Keys typed into a text field of the overlay are text, not game input or shortcuts; their releases
    // still pass, so nothing stays held.
    if (down && ui_text_input_active)
        return;
    // The search does not stop at the first match, because a table may hold the same key in
    // several slots and each needs its own mark.
    for (int action = 0; action < kActionCount; ++action) {
        for (int slot = 0; slot < kSlotsPerAction; ++slot) {
            const input_binding_t b = keyboard_bindings[action][slot];
            if (b.kind == BINDING_KEY && b.code == code)
                keyboard_held[action][slot] = down ? 1 : 0;
        }
    }
    // Key repeats set the same marks again but do not count as fresh, so holding a key does not
    // run the interrupt rule again.
    after_held_change(ctx, down && !key.repeat);
}

void handle_button(const SDL_ControllerButtonEvent &button, gb_context_t *ctx) {
    const bool down = button.type == SDL_CONTROLLERBUTTONDOWN;
    if (menu_takes_button(button, ctx))
        return;
    // Guide ends here whether or not a menu exists, so a binding to it in the table has no effect
    // through this path.
    if (button.button == SDL_CONTROLLER_BUTTON_GUIDE) {
        if (down && !events_menu)
            overlay_open = !overlay_open;
        return;
    }
    for (int action = 0; action < kActionCount; ++action) {
        for (int slot = 0; slot < kSlotsPerAction; ++slot) {
            const input_binding_t b = controller_bindings[action][slot];
            if (b.kind == BINDING_BUTTON && b.code == button.button)
                button_held[action][slot] = down ? 1 : 0;
        }
    }
    after_held_change(ctx, down);
}

// While the binding editor waits for an input, the awaited device's presses complete the capture (the
// cancelling inputs end it unchanged) and everything else of both devices is swallowed.
void handle_capture(const SDL_Event &event, bool &consumed) {
    consumed = false;
    if (!capture_active)
        return;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        consumed = true;
        // Releases, repeats and keys pressed while a controller input is awaited are consumed but
        // leave the capture waiting.
        if (event.type == SDL_KEYDOWN && !event.key.repeat && capture_device == 1) {
            const int code = event.key.keysym.scancode;
            if (code == SDL_SCANCODE_ESCAPE || code == SDL_SCANCODE_AC_BACK)
                end_capture();
            else
                capture_binding({BINDING_KEY, static_cast<int16_t>(code)});
        }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        consumed = true;
        if (event.type == SDL_CONTROLLERBUTTONDOWN && capture_device == 2) {
            if (event.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE)
                end_capture();
            else
                capture_binding({BINDING_BUTTON, static_cast<int16_t>(event.cbutton.button)});
        }
        break;
    case SDL_CONTROLLERAXISMOTION:
        consumed = true;
        if (capture_device != 2)
            break;
        // The position is still recorded during a capture, so refresh_axis_held works from the
        // real stick position afterwards.
        if (event.caxis.axis < kAxisCount)
            axis_values[event.caxis.axis] = event.caxis.value;
        // Movement below the limit is swallowed and the capture goes on. A value of 20000 on axis
        // 1 is captured as its positive half, -20000 as its negative half.
        if (event.caxis.value > kAxisThreshold || event.caxis.value < -kAxisThreshold)
            capture_binding({event.caxis.value > 0 ? BINDING_AXIS_POS : BINDING_AXIS_NEG,
                             static_cast<int16_t>(event.caxis.axis)});
        break;
    default:
        break;
    }
}

// A controller slot may hold a button or an axis half, so both marks are cleared.
void clear_slot_held(bool keyboard, int action, int slot) {
    if (keyboard) {
        keyboard_held[action][slot] = 0;
    } else {
        button_held[action][slot] = 0;
        axis_held[action][slot] = 0;
    }
}

SDL_JoystickID open_instance_id() {
    if (!controller_handle)
        return -1;
    // Removal and remap events name a pad by its joystick instance id, which this gives for
    // comparison; -1 stands for no pad.
    SDL_Joystick *joy = SDL_GameControllerGetJoystick(static_cast<SDL_GameController *>(controller_handle));
    return joy ? SDL_JoystickInstanceID(joy) : -1;
}

} // namespace

void (*ui_event_hook)(const SDL_Event &event) = nullptr;

void ui_backend_process_event(const SDL_Event &event) {
    if (ui_event_hook)
        ui_event_hook(event);
}

// capture_action keeps its old value, which has no effect while capture_active is false.
void end_capture(void) {
    capture_active = false;
    capture_device = 0;
    capture_slot = 0;
}

// Gives the captured input to the chosen slot and takes it away from any other slot of the same
// table, so one input drives one action. A bad slot or action only ends the capture.
void capture_binding(input_binding_t binding) {
    if (!capture_active || (capture_slot != 0 && capture_slot != 1) || capture_action < 0 ||
        capture_action >= kActionCount) {
        end_capture();
        return;
    }
    if (capture_device != 1 && capture_device != 2) {
        compose_joypad();
        save_prefs();
        end_capture();
        return;
    }
    const bool keyboard = capture_device == 1;
    binding_table_t &table = keyboard ? keyboard_bindings : controller_bindings;
    const int action = capture_action, slot = capture_slot;
    // An empty binding is not valid and skips the conflict search, where it would match every
    // empty slot. It is still stored below, which unbinds the slot.
    if (binding_valid(binding)) {
        // The name is built once, as it is the same for each conflict logged in the loop.
        const std::string name = binding_display_name(binding);
        for (int a = 0; a < kActionCount; ++a) {
            for (int s = 0; s < kSlotsPerAction; ++s) {
                if ((a == action && s == slot) || !(table[a][s] == binding))
                    continue;
                table[a][s] = {BINDING_NONE, 0};
                clear_slot_held(keyboard, a, s);
                gb_print_err(
                    "[SDL] Input conflict: %s \"%s\" was also bound to %s slot %d; cleared it (it now "
                    "drives %s only)\n",
                    keyboard ? "key" : "controller input", name.c_str(), action_display_names[a], s + 1,
                    action_display_names[action]);
            }
        }
    }
    table[action][slot] = binding;
    // The old input's release no longer matches this slot, so a mark left here would keep the
    // action pressed.
    clear_slot_held(keyboard, action, slot);
    // The axis marks depend on the table just changed. A stick that is still pushed after its
    // capture therefore counts as held right away.
    if (!keyboard)
        refresh_axis_held();
    compose_joypad();
    save_prefs();
    end_capture();
}

void joypad_interrupt_rule(gb_context_t *ctx, const uint8_t old_bytes[2], const uint8_t new_bytes[2]) {
    gb_joypad_interrupt(ctx, old_bytes, new_bytes);
}

void run_shortcut_action(gb_context_t *ctx) {
    // Taken before the shortcuts run, as both the speed toggle and fast forward can change the
    // speed; the audio is cleared only when the value differs afterwards.
    const int before = effective_speed_percent();
    for (int action = kJoypadActions; action < kActionCount; ++action) {
        if (action_held(action)) {
            // The edge byte makes a shortcut fire once while held. It drops back to 0 only when
            // all of the action's inputs are released, so pressing its second key while the first
            // is down does not fire again.
            if (!shortcut_edge_state[action]) {
                press_effect(action, ctx);
                shortcut_edge_state[action] = 1;
            }
        } else {
            shortcut_edge_state[action] = 0;
        }
    }
    // Follows the edge byte set in the loop, so fast forward lasts exactly as long as its action
    // is held.
    fast_forward_held = shortcut_edge_state[ACTION_FAST_FORWARD] != 0;
    if (effective_speed_percent() != before)
        audio_clear(true);
}

// Returns false when the program should quit, true otherwise, including for events it ignores.
bool handle_sdl_event(const SDL_Event &event, gb_context_t *ctx) {
    if (event.type == SDL_QUIT)
        return false;
    // Window events are handled before the capture, so waiting for a binding cannot block closing
    // or resizing.
    if (event.type == SDL_WINDOWEVENT) {
        const SDL_WindowEvent &w = event.window;
        // Closing a window other than the game's keeps the program running. Without a game window
        // any close request quits.
        if (w.event == SDL_WINDOWEVENT_CLOSE)
            return game_window && w.windowID != SDL_GetWindowID(game_window);
        if (w.event == SDL_WINDOWEVENT_RESIZED || w.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            // The size is remembered only in windowed mode; otherwise the full-screen size would
            // replace the one to go back to.
            if (game_window && fullscreen_mode == 0) {
                windowed_width = w.data1;
                windowed_height = w.data2;
            }
            update_viewport();
        }
        return true;
    }
    bool consumed = false;
    handle_capture(event, consumed);
    if (consumed)
        return true;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        handle_key(event.key, ctx);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        handle_button(event.cbutton, ctx);
        break;
    case SDL_CONTROLLERAXISMOTION:
        // The bounds check protects axis_values from axis numbers it has no cell for.
        if (event.caxis.axis < kAxisCount)
            axis_values[event.caxis.axis] = event.caxis.value;
        refresh_axis_held();
        {
            const uint8_t before[2] = {gb_joypad_state[0], gb_joypad_state[1]};
            compose_joypad();
            run_shortcut_action(ctx);
            joypad_interrupt_rule(ctx, before, gb_joypad_state);
        }
        break;
    case SDL_CONTROLLERDEVICEADDED:
        // For an added device SDL's "which" is a device index, as open_controller expects; for
        // removed and remapped devices it is an instance id.
        if (!controller_handle && SDL_IsGameController(event.cdevice.which))
            open_controller(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (controller_handle && event.cdevice.which == open_instance_id()) {
            close_controller();
            // close_controller clears the held state but not the joypad bytes, so without this the
            // lines the lost pad was holding would stay pressed.
            compose_joypad();
            // Takes the first remaining pad that opens. The removed one is skipped by instance id
            // in case it is still listed, and a device open_controller rejects moves the search
            // on.
            for (int i = 0; i < SDL_NumJoysticks(); ++i) {
                if (SDL_JoystickGetDeviceInstanceID(i) != event.cdevice.which && SDL_IsGameController(i) &&
                    open_controller(i))
                    break;
            }
        }
        break;
    case SDL_CONTROLLERDEVICEREMAPPED:
        if (controller_handle && event.cdevice.which == open_instance_id())
            detect_controller_family();
        break;
    case SDL_AUDIODEVICEADDED:
        if (!event.adevice.iscapture)
            audio_list_devices();
        break;
    case SDL_AUDIODEVICEREMOVED:
        if (!event.adevice.iscapture) {
            audio_list_devices();
            // Reopening is needed only when the lost device is the one being played on.
            if (event.adevice.which == audio_out_status().device)
                audio_reopen(true);
        }
        break;
    case SDL_APP_WILLENTERBACKGROUND:
        // The flag makes repeated notifications harmless: the pause state is updated only on a
        // real change.
        if (!app_in_background) {
            app_in_background = true;
            audio_update_pause();
        }
        break;
    case SDL_APP_DIDENTERFOREGROUND:
        if (app_in_background) {
            app_in_background = false;
            audio_update_pause();
            if (game_window)
                update_viewport();
            texture_rebuild_pending = true;
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        // The rebuild is marked as pending in any case and also tried at once when there is a GL
        // context and a window to draw to.
        texture_rebuild_pending = true;
        if (game_gl_context && !no_window)
            create_frame_texture();
        break;
    default:
        break;
    }
    return true;
}

void events_set_context(gb_context_t *ctx) {
    g_events_ctx = ctx;
}

bool events_injected(void) {
    return g_injected;
}

void events_clear_injected(void) {
    g_injected = false;
}

void events_apply_pending_warp(void) {
    // The acquire load pairs with the release store in inject_sdl_event. Calls from other threads
    // leave the warp waiting.
    if (!g_warp_due.load(std::memory_order_acquire) || SDL_ThreadID() != g_main_thread)
        return;
    pending_warp_t warp;
    {
        // The move is copied and marked done under the lock, but the SDL calls come after it is
        // released, so an injecting thread does not wait for them.
        const std::lock_guard<std::mutex> hold(g_warp_lock);
        warp = g_pending_warp;
        g_pending_warp.due = false;
        g_warp_due.store(false, std::memory_order_relaxed);
    }
    if (!warp.due)
        return;
    if (SDL_Window *window = SDL_GetWindowFromID(warp.window_id))
        SDL_WarpMouseInWindow(window, warp.x, warp.y);
}

void pump_sdl_events(void) {
    events_apply_pending_warp();
    // A run without a window that is not headless polls only after an injection.
    if (no_window && !headless && !g_injected)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // In this loop an Escape press asks to quit before the capture, the menu or the overlay
        // toggle can see it. Events behind it stay in the queue.
        if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
            request_quit();
            break;
        }
        // The interface hook sees the event even when a capture or the menu consumes it
        // afterwards.
        ui_backend_process_event(event);
        if (!handle_sdl_event(event, g_events_ctx)) {
            request_quit();
            break;
        }
    }
    g_injected = false;
}

void request_quit(void) {
    g_quit_requested.store(true);
}

bool quit_requested(void) {
    return g_quit_requested.load();
}

// Forgets earlier quit requests, signalled ones included, so it belongs before any request that
// must count.
void install_quit_signals(void) {
    g_quit_signalled.store(false);
    g_quit_requested.store(false);
    route_quit_signals();
}

void arm_quit_signals(void) {
    // Drops an ordinary request made during start-up but keeps one that came from a signal.
    g_quit_requested.store(g_quit_signalled.load());
    if (!g_quit_signals_installed)
        route_quit_signals();
}

bool inject_sdl_event(const SDL_Event *event) {
    if (!event)
        return false;
    // Looks for a window in order: the game's, the one with keyboard focus, the one under the
    // mouse, then ids 1 to 16. With none found the events carry window id 0.
    SDL_Window *target = game_window;
    if (!target)
        target = SDL_GetKeyboardFocus();
    if (!target)
        target = SDL_GetMouseFocus();
    for (Uint32 id = 1; !target && id <= 16; ++id)
        target = SDL_GetWindowFromID(id);
    const Uint32 window_id = target ? SDL_GetWindowID(target) : 0;
    // A copy is completed and queued, so the caller's event stays unchanged.
    SDL_Event e = *event;
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // A window id or time stamp the caller set on a key event is kept; the other event kinds
        // get both overwritten.
        if (!e.key.windowID)
            e.key.windowID = window_id;
        e.key.state = e.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        if (!e.key.timestamp)
            e.key.timestamp = SDL_GetTicks();
        break;
    case SDL_TEXTINPUT:
        e.text.windowID = window_id;
        e.text.timestamp = SDL_GetTicks();
        break;
    case SDL_MOUSEWHEEL:
        e.wheel.windowID = window_id;
        e.wheel.timestamp = SDL_GetTicks();
        break;
    case SDL_MOUSEMOTION:
        e.motion.windowID = window_id;
        e.motion.timestamp = SDL_GetTicks();
        if (target && e.motion.which != kDebugMouseId) {
            if (SDL_ThreadID() == g_main_thread) {
                SDL_WarpMouseInWindow(target, e.motion.x, e.motion.y);
            } else {
                const std::lock_guard<std::mutex> hold(g_warp_lock);
                g_pending_warp = {true, window_id, e.motion.x, e.motion.y};
                // Stored after the warp is written, still under the lock, so a main thread that
                // sees the flag finds the move.
                g_warp_due.store(true, std::memory_order_release);
            }
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        e.button.windowID = window_id;
        e.button.state = e.type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.timestamp = SDL_GetTicks();
        break;
    default:
        break;
    }
    // SDL returns 0 when an event filter drops the event; only a negative result counts as a
    // failure here.
    if (SDL_PushEvent(&e) < 0) {
        gb_print_err("[SDL] inject failed: %s\n", SDL_GetError());
        return false;
    }
    g_injected = true;
    return true;
}
