// The names SDL gives keyboard scancodes, for every binding list, page and file that shows or stores a key.
#pragma once

#include <SDL.h>

// SDL's name of the scancode, or fallback when the code is out of SDL's range or SDL has no name for it.
inline const char *host_scancode_name(int scancode, const char *fallback) {
    const char *name = scancode > 0 && scancode < SDL_NUM_SCANCODES
                           ? SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode))
                           : nullptr;
    return name && name[0] ? name : fallback;
}
