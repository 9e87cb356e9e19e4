// The headers of the units that the core calls but does not own (picture, sound, Super Game Boy and
// infrared). Their stand-ins have all been replaced by the real units; this header only gathers them.
#pragma once

#include "gb.h"

#include "apu.h"
#include "ir.h"
#include "ppu.h"
#include "sgb.h"

// The game hooks and the wide-view flag that the picture unit calls.
#include "body_select.h"
