// SDL events and the shortcut actions: one SDL event turned into held binding states, the joypad
// interrupt for a newly pressed selected line, controller and app-lifecycle reactions, and the
// edge-triggered shortcuts (fast forward, max speed, state slots, overlay, mute, menu, rewind).
#pragma once

#include <cstdint>
#include <string>

#include "bindings.h"

union SDL_Event;
struct gb_context_t;

// The statistics read-out of the overlay, flipped by toggle_overlay.
extern bool stats_overlay_shown;
// Set by the overlay each frame while one of its text fields takes typed text: key presses then reach
// no binding and no shortcut.
extern bool ui_text_input_active;
// The short message the overlay shows after a slot shortcut.
extern std::string shortcut_toast;

// The in-game settings menu as the event handler drives it: installed by the menu when it is created,
// null while there is none. Codes: 0 toggle, 1 back, 2 up, 3 down, 4 left, 5 right, 6 accept.
struct events_menu_t {
    bool (*is_open)(void);
    void (*open)(void);
    void (*close)(void);
    void (*handle_input)(int code, bool pressed, bool repeat);
};
extern const events_menu_t *events_menu;

// The user-interface library's turn at an event before the host sees it: ui_event_hook, installed once
// the library runs on the game window (null before, when every event goes to the host alone).
extern void (*ui_event_hook)(const SDL_Event &event);
void ui_backend_process_event(const SDL_Event &event);

// Requests the joypad interrupt and ends HALT when a line that went from released to pressed between
// the old and new bytes is one that P1 currently selects.
void joypad_interrupt_rule(gb_context_t *ctx, const uint8_t old_bytes[2], const uint8_t new_bytes[2]);

// The binding editor's capture: completes it with a binding (removing that binding from every other slot
// of the table, with a message naming each, then saving), or ends it without a change.
void capture_binding(input_binding_t binding);
void end_capture(void);

// False means quit.
bool handle_sdl_event(const SDL_Event &event, gb_context_t *ctx);
void run_shortcut_action(gb_context_t *ctx);
// Drains the queue while the debug server holds the emulation paused; a quit (or a handler that says
// quit) becomes a quit request, which ends the pause and then the run.
void pump_sdl_events(void);
// Completes and pushes a synthetic event; false (and a message) when SDL refuses it.
bool inject_sdl_event(const SDL_Event *event);

// Moves the pointer for a warping mouse event that was injected from another thread (the pre-boot
// debug listener); does nothing off the main thread or when none is pending. Every main-thread event loop
// calls it before draining the queue.
void events_apply_pending_warp(void);

// The run's quit request: set by a termination signal (SIGTERM, SIGINT, SIGHUP), by the debugger's quit
// command and by a quit seen while paused. The frame loop then ends as when the window is closed, so
// the normal shutdown stops every thread and saves battery RAM. Safe to set from a signal handler.
void request_quit(void);
bool quit_requested(void);
// Clears the request and routes the three termination signals to it; installed when the process starts,
// before SDL (so SDL leaves them to us), the launcher or any file is opened.
void install_quit_signals(void);
// The host's start: clears a quit request left from an earlier run but keeps one that a termination
// signal made during start-up; routes the signals when that was not done yet.
void arm_quit_signals(void);

// The host's event-queue step: the context it last saw (for pump_sdl_events) and the injected flag.
void events_set_context(gb_context_t *ctx);
bool events_injected(void);
void events_clear_injected(void);
