// The scripted play of the stand-in game that the game's and the wide view's tests run the builds
// under: right held from frame 100, A pressed for three frames in every 40 from then on, Start pressed
// at frames 450 and 470 (pausing, then resuming, the game).
#pragma once

#include <cstdint>

#include "gb.h"

namespace standin_play {

// Sets the joypad to the script's buttons for the frame.
inline void press_for_frame(int frame) {
    uint8_t dirs = 0xFF, buttons = 0xFF;
    if (frame >= 100)
        dirs &= static_cast<uint8_t>(~0x01);
    if (frame >= 100 && frame % 40 < 3)
        buttons &= static_cast<uint8_t>(~0x01);
    if (frame == 450 || frame == 470)
        buttons &= static_cast<uint8_t>(~0x08);
    gb_joypad_state[0] = dirs;
    gb_joypad_state[1] = buttons;
}

// Runs the machine through the frame with the script's buttons for it held.
inline void run_frame(gb_context_t *ctx, int frame) {
    press_for_frame(frame);
    gb_begin_frame(ctx);
    do {
        ctx->stopped = 0;
        gb_run_cycles(ctx, 70224);
    } while (!ctx->frame_done);
}

// Lets go of every button.
inline void release() {
    gb_joypad_state[0] = gb_joypad_state[1] = 0xFF;
}

} // namespace standin_play
