// Minimal stand-ins for functions that other units own and the core calls, so the runtime links and runs
// before those units land. Whoever lands the real function deletes its stand-in here in the same commit;
// the groups guarded by a header test retire by themselves once that header exists.
#include <cstdlib>
#include <cstring>

#include "gb_regs.h"
#include "pending_stubs.h"

// ---- Super Game Boy packet channel -------------------------------------------------------------------------
#ifdef GB_PENDING_SGB
sgb_t *sgb_create(void) { return static_cast<sgb_t *>(std::calloc(1, sizeof(sgb_t))); }
void sgb_reset(sgb_t *) {}
void sgb_destroy(sgb_t *sgb) { std::free(sgb); }
void sgb_set_enabled(sgb_t *sgb, int on) {
    if (sgb)
        sgb->enabled = on ? 1 : 0;
}
int gb_header_has_sgb(const uint8_t *image, size_t size) { return image && size > 0x146 && image[0x146] == 3; }
void sgb_p1_write(gb_context_t *, uint8_t) {}
uint8_t sgb_p1_read(gb_context_t *, uint8_t value) { return value; }
void sgb_colorize_frame(gb_context_t *) {}
#endif

// ---- Infrared port ---------------------------------------------------------------------------------------
#ifdef GB_PENDING_IR
ir_port_t *ir_create(void) { return static_cast<ir_port_t *>(std::calloc(1, sizeof(ir_port_t))); }
void ir_destroy(ir_port_t *port) { std::free(port); }
void ir_write(ir_port_t *port, uint8_t value) {
    if (port)
        port->read_enable = value & 0xC0;
}
uint8_t ir_read(ir_port_t *port) { return port ? static_cast<uint8_t>(0x3E | 0x02 | port->read_enable) : 0xFF; }
#endif

// ---- Battery RAM and RTC persistence ------------------------------------------------------------------------
void gb_set_host_callbacks(gb_context_t *ctx, const gb_host_callbacks_t *callbacks) {
    if (ctx && callbacks)
        ctx->host = *callbacks;
}
void gb_load_battery_ram(gb_context_t *) {}
bool gb_save_battery(gb_context_t *) { return false; }
void gb_load_rtc(gb_context_t *) {}

// ---- Rewind store ------------------------------------------------------------------------------------------
void gb_rewind_clear(gb_context_t *) {}
void gb_rewind_free(gb_context_t *ctx) { ctx->rewind = nullptr; }

