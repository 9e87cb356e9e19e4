// SM83 interpreter (first step: one 4-cycle step over a single byte per unit).
#include "gb.h"

bool gb_interp_log_enabled = true;

void gb_interpret(gb_context_t *ctx, uint16_t addr) {
    ctx->pc = static_cast<uint16_t>(addr + 1);
    gb_add_cycles(ctx, 4);
}
