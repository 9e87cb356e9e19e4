// The serial port: transfer start on SC writes, the internal-clock countdown with the host's exchange,
// completion with the received byte, and the process-wide raw log of sent bytes (KOVN_SERIAL_LOG).
#include <cstdlib>

#include "bus_internal.h"
#include "gb_regs.h"

namespace {
// Unknown lasts only until the first byte is logged. A missing variable and a failed open both
// become Absent, so the environment is consulted once per process.
enum class LogState { Unknown, Absent, Open };
LogState g_log_state = LogState::Unknown;
FILE *g_log = nullptr;

void log_sent_byte(uint8_t byte) {
    if (g_log_state == LogState::Unknown) {
        const char *path = std::getenv("KOVN_SERIAL_LOG");
        g_log = (path && *path) ? std::fopen(path, "wb") : nullptr;
        g_log_state = g_log ? LogState::Open : LogState::Absent;
    }
    if (g_log_state == LogState::Open) {
        std::fputc(byte, g_log);
        std::fflush(g_log);
    }
}
} // namespace

void gb_serial_control_write(gb_context_t *ctx, uint8_t value) {
    const bool cgb = gb_cgb_hardware(ctx);
    // Unused bits are stored as ones: 0x7C leaves bits 7, 1 and 0 to the game, 0x7E only bits 7
    // and 0.
    const uint8_t v = value | (cgb ? 0x7C : 0x7E);
    ctx->io[IO_SC] = v;
    gb_serial_transfer_t &st = ctx->serial_transfer;
    // Any write drops the transfer in progress, even one without the start bit.
    st.active = st.fast_clock = st.deferred = st.slave_armed = 0;
    st.cycles_remaining = 0;
    if (!(v & SC_START) || ctx->config.serial_enabled == 0)
        return;
    log_sent_byte(ctx->io[IO_SB]);
    if (v & SC_INTERNAL_CLOCK) {
        st.active = 1;
        st.fast_clock = 0;
        // Eight bits at 512 cycles each; the fast clock below takes 16 per bit, hence 128.
        st.cycles_remaining = 4096;
        if (gb_cgb_mode(ctx) && (v & SC_FAST_CLOCK)) {
            st.fast_clock = 1;
            st.cycles_remaining = 128;
        }
    } else {
        // No countdown runs on an external clock. The byte is latched for gb_serial_pending until
        // gb_serial_receive or another SC write disarms it.
        st.slave_armed = 1;
        st.slave_outgoing = ctx->io[IO_SB];
    }
}

void gb_tick_serial(gb_context_t *ctx, uint32_t n) {
    gb_serial_transfer_t &st = ctx->serial_transfer;
    // A step equal to the remainder completes the transfer. With nothing remaining even n = 0
    // would complete one, so call this only while a transfer is active.
    if (n < st.cycles_remaining) {
        st.cycles_remaining -= n;
        return;
    }
    st.cycles_remaining = 0;
    if (ctx->host.serial_out)
        ctx->host.serial_out(ctx, ctx->io[IO_SB]);
    // A host that took the byte answers later through gb_serial_receive; without one, nobody drives the
    // line and the byte shifted in is all ones.
    if (!st.deferred)
        gb_serial_receive(ctx, 0xFF);
}

void gb_serial_receive(gb_context_t *ctx, uint8_t value) {
    if (!ctx)
        return;
    ctx->io[IO_SB] = value;
    ctx->io[IO_SC] &= static_cast<uint8_t>(~SC_START);
    ctx->io[IO_IF] |= INT_SERIAL;
    gb_tick_replan(ctx);
    gb_serial_transfer_t &st = ctx->serial_transfer;
    st.active = 0;
    st.cycles_remaining = 0;
    st.deferred = 0;
    st.slave_armed = 0;
}

bool gb_serial_pending(gb_context_t *ctx, uint8_t *out) {
    if (!ctx || !ctx->serial_transfer.slave_armed)
        return false;
    if (out)
        *out = ctx->serial_transfer.slave_outgoing;
    return true;
}

void gb_serial_countdown(gb_context_t *ctx, uint32_t delta) {
    if (ctx->serial_cycles_remaining <= 0)
        return;
    // Signed 64-bit arithmetic keeps an overshoot negative: 100 left minus 150 is -50, not a huge
    // unsigned count.
    const int64_t left = int64_t(ctx->serial_cycles_remaining) - int64_t(delta);
    if (left > 0) {
        ctx->serial_cycles_remaining = static_cast<int32_t>(left);
        return;
    }
    ctx->serial_cycles_remaining = -1;
    ctx->io[IO_SB] = 0xFF;
    ctx->io[IO_SC] &= static_cast<uint8_t>(~SC_START);
}
