// The address dispatchers of the two translated game builds.
#pragma once

#include "entry_loop.h"

extern const velkora_dispatchers_t velkora_dispatchers;
extern const velkora_dispatchers_t velkora_dx_dispatchers;
