// Boot gate: runs a boot ROM in the interpreter until it unmaps itself and compares the CPU state it
// hands over with the post-boot state that a reset without boot ROM sets up.
#include <cinttypes>
#include <cstring>

#include "apu.h"
#include "harness_guard.h"

namespace {

constexpr uint64_t kDefaultCycleLimit = 50000000;
// Caps the escape messages only; the boot run itself carries on after the eighth.
constexpr int kMaxEscapes = 8;

// Prints one line per differing CPU register and returns how many differ. Timer and APU state are
// left to the caller, which reports them without counting them.
int report_diffs(const gb_context_t *lle, const gb_context_t *hle) {
    int diffs = 0;
    auto word = [&](const char *name, unsigned a, unsigned b) {
        if (a != b) {
            gb_print_err("[BOOTGATE]  DIFF %-12s LLE=%04X  HLE=%04X\n", name, a, b);
            diffs++;
        }
    };
    auto byte = [&](const char *name, unsigned a, unsigned b) {
        if (a != b) {
            gb_print_err("[BOOTGATE]  DIFF %-12s LLE=%02X  HLE=%02X\n", name, a, b);
            diffs++;
        }
    };
    word("pc", lle->pc, hle->pc);
    word("sp", lle->sp, hle->sp);
    byte("a", lle->a, hle->a);
    // The flags are compared as one composed F byte, so several differing flags count as a single
    // difference.
    byte("f", gb_compose_f(lle), gb_compose_f(hle));
    byte("b", lle->b, hle->b);
    byte("c", lle->c, hle->c);
    byte("d", lle->d, hle->d);
    byte("e", lle->e, hle->e);
    byte("h", lle->h, hle->h);
    byte("l", lle->l, hle->l);
    if (lle->ime != hle->ime) {
        gb_print_err("[BOOTGATE]  DIFF %-12s LLE=%u  HLE=%u\n", "ime", lle->ime, hle->ime);
        diffs++;
    }
    return diffs;
}

} // namespace

// Returns true only when the boot ROM is unmapped and no CPU register differs. A null context or a
// missed handoff returns false with matched still 0.
bool gb_boot_gate(gb_context_t *boot, gb_context_t *post, uint64_t cycle_limit, gb_cosim_result_t *result) {
    // Lets the code below fill in res unconditionally even when the caller passes no result.
    gb_cosim_result_t local{};
    gb_cosim_result_t &res = result ? *result : local;
    std::memset(&res, 0, sizeof res);
    // Must follow the memset, which would otherwise reset it to 0.
    res.subsystem = -1;
    if (!boot || !post)
        return false;
    const uint64_t limit = cycle_limit ? cycle_limit : kDefaultCycleLimit;

    gb_harness_guard_t guard(boot, post, true);
    // A context whose boot ROM is already unmapped is compared as it stands, without running a
    // step.
    if (boot->boot_rom_mapped) {
        // The escape check is limited to DMG because the CGB boot ROM also has code above 00FF,
        // where a pc beyond that address is normal.
        const bool dmg = !gb_cgb_hardware(boot);
        int escapes = 0;
        // The limit is tested against the context's total cycle count, not the cycles since this
        // call, and only between steps, so the last step may overrun it.
        while (boot->cycles < limit && boot->boot_rom_mapped) {
            const uint16_t before = boot->pc;
            gb_step(boot, true);
            // Testing the mapping after the step excludes the regular handoff: the DMG ROM's last
            // instruction, at 00FE, unmaps the ROM as pc reaches 0100.
            if (dmg && boot->boot_rom_mapped && escapes < kMaxEscapes && before <= 0x00FF &&
                boot->pc > 0x00FF) {
                escapes++;
                // The word on top of the stack, high byte at sp + 1; after a call or interrupt it
                // is the return address. The cast wraps FFFF to 0000.
                const int hi = gb_read8(boot, static_cast<uint16_t>(boot->sp + 1)) & 0xFF;
                const int lo = gb_read8(boot, boot->sp) & 0xFF;
                gb_print_err(
                    "[BOOTGATE] ESCAPE #%d: pc %04X -> %04X (BIOS still mapped) sp=%04X [sp]=%02X%02X "
                    "ime=%u IF=%02X IE=%02X\n",
                    escapes, before, boot->pc, boot->sp, hi, lo, boot->ime, boot->io[IO_IF], boot->io[IO_IE]);
            }
        }
        if (boot->boot_rom_mapped) {
            guard.restore();
            gb_print_err("[BOOTGATE] boot ROM did NOT hand off within %" PRIu64 " cycles (pc=%04X)\n", limit,
                         boot->pc);
            std::snprintf(res.message, sizeof res.message, "boot did not handoff");
            return false;
        }
    }
    guard.restore();

    gb_print_err("[BOOTGATE] boot ROM handed off at cycle %u: LLE pc=%04X sp=%04X vs HLE pc=%04X sp=%04X\n",
                 boot->cycles, boot->pc, boot->sp, post->pc, post->sp);
    const int diffs = report_diffs(boot, post);
    gb_print_err(
        "[BOOTGATE] (info) DIV: LLE div_counter=%04X vs HLE=%04X%s\n", boot->div_counter, post->div_counter,
        boot->div_counter != post->div_counter ? " (boot timing differs from the post-boot model)" : "");
    // A context without an APU hashes as 0, so two without one report a match. The result is
    // informational and doesn't affect diffs.
    const uint64_t apu_lle = boot->apu ? apu_state_hash(boot->apu) : 0;
    const uint64_t apu_hle = post->apu ? apu_state_hash(post->apu) : 0;
    gb_print_err("[BOOTGATE] (info) APU state hash: LLE=%016llX HLE=%016llX %s\n",
                 static_cast<unsigned long long>(apu_lle), static_cast<unsigned long long>(apu_hle),
                 apu_lle == apu_hle ? "(match)"
                                    : "(differ \xE2\x80\x94 expected: BIOS chime vs HLE defaults)");
    gb_print_err("[BOOTGATE] %d CPU-handoff diff(s). %s\n", diffs,
                 diffs == 0 ? "HLE post-boot CPU state MATCHES the real BIOS handoff."
                            : "HLE CPU state differs from the real BIOS handoff (see DIFFs above).");
    res.matched = diffs == 0;
    res.cycles = boot->cycles;
    // The boot context's pc is in the low half and the post-boot one in the high half: 0100 and
    // 0150 pack to 01500100.
    res.pcs = static_cast<uint32_t>(boot->pc) | (static_cast<uint32_t>(post->pc) << 16);
    std::snprintf(res.message, sizeof res.message, "%d CPU-handoff diffs", diffs);
    return diffs == 0;
}
