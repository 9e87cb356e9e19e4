// The pieces of the state format that the whole-image writer (savestate.cpp) and the rewind store's
// chunk stream (state_chunks.cpp) share: the section sizes, the header a context would write now and the
// core block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gb.h"
#include "ppu.h"
#include "savestate.h"

namespace gb_state_format {

constexpr size_t kWramSize = 32768, kVramSize = 16384, kOamSize = 160, kHramSize = 127, kIoSize = 129;
constexpr size_t kPpuSectionSize = sizeof(gb_ppu_t);
static_assert(kPpuSectionSize == 259072, "the PPU section is gb_ppu_t copied whole");

// Writes the context's core block (GB_STATE_CORE_SIZE bytes, zero where no field sits).
void write_core(const gb_context_t *ctx, uint8_t *block);
// Whether the context holds everything an image needs, within the format's bounds.
bool shared_preconditions(const gb_context_t *ctx);
// The header this context would write now, with compressed size and CRC left 0. Fails when the extension
// reports an unusable size or the payload would exceed the format's bound.
// With rom_digest false the header leaves the ROM's digest out (zeros), as rewind images do.
bool build_header(gb_context_t *ctx, gb_state_header_t *h, bool rom_digest = true);

} // namespace gb_state_format
