// Input automation: scripted presses from --input tokens or a --script file, the live-input recording of
// --record-input (written in --input's own token format, so a recording replays), the header-only file of
// --record, and the joypad composition that folds live, scripted and injected presses together.
#pragma once

#include <cstdint>
#include <cstdio>

struct gb_context_t;

constexpr unsigned kInputListMax = 100;

struct input_entry_t {
    uint32_t kind; // 1 anchored on the machine's cycle counter, 0 on the host's new-frame count
    uint64_t start;
    uint64_t duration;
    uint8_t dirs;    // active low: bit 0 right, 1 left, 2 up, 3 down
    uint8_t buttons; // active low: bit 0 A, 1 B, 2 select, 3 start
};

struct input_list_t {
    input_entry_t entries[kInputListMax];
    unsigned count;
};
extern input_list_t scripted_inputs;

// Joypad sources, active low, two bytes each (directions, buttons): keyboard and controller, scripted
// and debug-injected presses. compose_joypad takes the first anew from the held state of the binding
// tables and ANDs it with the script's into the runtime's joypad lines; while a debugger's injection is
// active (injected_active) its bytes replace both instead, so every button it does not hold is released;
// while the overlay is open the game sees every line released.
extern uint8_t live_joypad[2];
extern uint8_t scripted_joypad[2];
extern uint8_t injected_joypad[2];
extern bool injected_active;
void compose_joypad(void);
// Composes, and when a newly pressed line is one that P1 selects, requests the joypad interrupt and
// ends HALT.
void compose_joypad_for(gb_context_t *ctx);

void parse_button_letters(const char *text, uint8_t *dirs, uint8_t *buttons);
void parse_input_tokens(const char *text);
void load_input_script(const char *path);
// Sets the scripted bytes from the entries active at this frame count and cycle.
void apply_scripted_input(uint32_t frame_number, uint64_t cycles);

void start_input_recording(const char *path);
void write_input_span(void);
void finish_input_recording(void);
// One input step of the live recording: a change of the live bytes closes the open span at this cycle
// and opens a new one.
void record_input_step(uint64_t cycles, const uint8_t live[2]);
bool input_recording_open(void);

void open_record_file(const char *path);
