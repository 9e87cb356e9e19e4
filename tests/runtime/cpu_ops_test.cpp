// The CPU operation set: ALU and shifter results and flags checked exhaustively against an independent
// formulation on wide integers (carries read from A ^ v ^ result), DAA against decimal arithmetic, the
// order of RET's reads and charges on a recording bus, the stack, STOP, and the dispatch history.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "cpu_fixture.h"
#include "gb.h"
#include "gb_regs.h"
#include "ppu.h"
#include "rom_fixture.h"

namespace {

// The flags are kept as the raw values found in the context, so a flag byte holding something
// other than 0 or 1 compares unequal even where it would count as set.
struct flags {
    uint8_t a;
    int z, n, h, c;
    bool operator==(const flags &) const = default;
};

std::string describe(const flags &f) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "A=%02X Z%d N%d H%d C%d", f.a, f.z, f.n, f.h, f.c);
    return buf;
}

flags read_flags(const gb_context_t *ctx) {
    return {ctx->a, ctx->f_z, ctx->f_n, ctx->f_h, ctx->f_c};
}

// Reference: every carry of an addition or borrow of a subtraction shows in A ^ v ^ result, computed on
// plain ints so nothing wraps.
flags reference_alu(int op, int a, int v, int cin) {
    // Left unmasked so that a carry out of bit 7, or a borrow that makes the value negative, is
    // still visible when the flags are derived. The logical operations have no carries and return
    // early, with AND alone setting H.
    int full = 0;
    switch (op) {
    case 0:
        full = a + v;
        break; // ADD
    case 1:
        full = a + v + cin;
        break; // ADC
    case 2:    // SUB
    case 7:
        full = a - v;
        break; // CP
    case 3:
        full = a - v - cin;
        break; // SBC
    case 4:
        return {uint8_t(a & v), (a & v) == 0, 0, 1, 0};
    case 5:
        return {uint8_t(a ^ v), (a ^ v) == 0, 0, 0, 0};
    default:
        return {uint8_t(a | v), (a | v) == 0, 0, 0, 0};
    }
    // Bit 4 of this value is the carry into the high nibble and bit 8 the carry out of the byte.
    // For 0x0F + 0x01 it is 0x0F ^ 0x01 ^ 0x10 = 0x1E: H set, C clear. For 0x00 - 0x01 the result
    // is -1 and the value is -2, which has both bits set.
    const int carries = a ^ v ^ full;
    const int subtract = op == 2 || op == 3 || op == 7;
    // CP takes its flags from the difference but hands back the original A.
    return {uint8_t(op == 7 ? a : full & 0xFF), (full & 0xFF) == 0, subtract, (carries & 0x10) != 0,
            (carries & 0x100) != 0};
}

using alu_fn = void (*)(gb_context_t *, uint8_t);

TEST(CpuAlu, EightBitOperationsMatchWideIntegerReference) {
    struct op_case {
        const char *name;
        int op;
        alu_fn fn;
    };
    const op_case ops[] = {{"ADD", 0, gb_add8}, {"ADC", 1, gb_adc8}, {"SUB", 2, gb_sub8}, {"SBC", 3, gb_sbc8},
                           {"AND", 4, gb_and8}, {"XOR", 5, gb_xor8}, {"OR", 6, gb_or8},   {"CP", 7, gb_cp8}};
    // One machine serves all the operations, so whatever one call leaves behind is there when the
    // next one starts.
    cpu_machine m;
    for (const op_case &oc : ops) {
        int failures = 0;
        for (int a = 0; a < 256; ++a)
            for (int v = 0; v < 256; ++v)
                for (int cin = 0; cin < 2; ++cin) {
                    m->a = static_cast<uint8_t>(a);
                    // Stale flags (a carry byte of 5 counts as set) must not leak into the result.
                    m->f_z = m->f_n = m->f_h = static_cast<uint8_t>((a ^ v) & 1);
                    m->f_c = cin ? 5 : 0;
                    oc.fn(m.get(), static_cast<uint8_t>(v));
                    const flags want = reference_alu(oc.op, a, v, cin);
                    const flags got = read_flags(m.get());
                    // Each operation runs 131072 combinations. Only the first three mismatches are
                    // printed, but all are counted for the check after the loops.
                    if (!(got == want) && ++failures <= 3)
                        ADD_FAILURE() << oc.name << " A=" << a << " v=" << v << " c=" << cin << ": got "
                                      << describe(got) << ", want " << describe(want);
                }
        EXPECT_EQ(failures, 0) << oc.name;
    }
}

TEST(CpuAlu, IncDecKeepCarryAndSetHalfFromTheLowNibble) {
    cpu_machine m;
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 2; ++c) {
            m->f_c = static_cast<uint8_t>(c);
            // N is set to the opposite of what the operation must leave, here and before the
            // decrement, so an operation that forgets to write it is caught.
            m->f_n = 1;
            const uint8_t inc = gb_inc8(m.get(), static_cast<uint8_t>(v));
            const int inc_full = v + 1;
            ASSERT_EQ(inc, inc_full & 0xFF);
            ASSERT_EQ(m->f_z, (inc_full & 0xFF) == 0) << v;
            ASSERT_EQ(m->f_n, 0);
            // Half-carry comes from the same exclusive-or with 1 as the operand: 0x0F + 1 gives
            // 0x0F ^ 1 ^ 0x10 = 0x1E, so H is set. The decrement mirrors it, with 0x10 - 1 = 0x0F
            // also giving 0x1E.
            ASSERT_EQ(m->f_h, ((v ^ 1 ^ inc_full) & 0x10) != 0) << v;
            ASSERT_EQ(m->f_c, c);

            m->f_n = 0;
            const uint8_t dec = gb_dec8(m.get(), static_cast<uint8_t>(v));
            const int dec_full = v - 1;
            ASSERT_EQ(dec, dec_full & 0xFF);
            ASSERT_EQ(m->f_z, (dec_full & 0xFF) == 0) << v;
            ASSERT_EQ(m->f_n, 1);
            ASSERT_EQ(m->f_h, ((v ^ 1 ^ dec_full) & 0x10) != 0) << v;
            ASSERT_EQ(m->f_c, c);
        }
}

// Reference for the shifter: a 9-bit register (carry above the byte) shifted as a whole.
TEST(CpuAlu, RotatesAndShiftsMatchNineBitReference) {
    using shift_fn = uint8_t (*)(gb_context_t *, uint8_t);
    struct shift_case {
        const char *name;
        shift_fn fn;
        int (*ref)(int v, int c); // returns carry << 8 | result
    };
    // Bit 8 of each reference is the carry out. RLC of 0x81 gives 0x102 | 1 = 0x103, so the result
    // is 0x03 with carry. RR of 0x01 with carry in gives 0x80 | 0x100 = 0x180, so the result is
    // 0x80 with carry. SWAP can never reach bit 8, which makes the expected carry 0.
    const shift_case cases[] = {
        {"RLC", gb_rlc, [](int v, int) { return (v << 1) | (v >> 7); }},
        {"RRC", gb_rrc, [](int v, int) { return (v >> 1) | ((v & 1) << 7) | ((v & 1) << 8); }},
        {"RL", gb_rl, [](int v, int c) { return (v << 1) | c; }},
        {"RR", gb_rr, [](int v, int c) { return ((c << 8 | v) >> 1) | ((v & 1) << 8); }},
        {"SLA", gb_sla, [](int v, int) { return v << 1; }},
        {"SRA", gb_sra, [](int v, int) { return (v >> 1) | (v & 0x80) | ((v & 1) << 8); }},
        {"SWAP", gb_swap, [](int v, int) { return ((v & 0xF) << 4) | (v >> 4); }},
        {"SRL", gb_srl, [](int v, int) { return (v >> 1) | ((v & 1) << 8); }},
    };
    cpu_machine m;
    for (const shift_case &sc : cases)
        for (int v = 0; v < 256; ++v)
            for (int c = 0; c < 2; ++c) {
                // Both carry values are tried even for operations whose reference ignores the
                // carry, which shows that they do not depend on it.
                m->f_c = static_cast<uint8_t>(c);
                m->f_n = m->f_h = 1;
                const uint8_t r = sc.fn(m.get(), static_cast<uint8_t>(v));
                const int want = sc.ref(v, c);
                ASSERT_EQ(r, want & 0xFF) << sc.name << " v=" << v << " c=" << c;
                ASSERT_EQ(m->f_c, (want >> 8) & 1) << sc.name << " v=" << v << " c=" << c;
                ASSERT_EQ(m->f_z, (want & 0xFF) == 0) << sc.name << " v=" << v;
                ASSERT_EQ(m->f_n, 0);
                ASSERT_EQ(m->f_h, 0);
            }
}

TEST(CpuAlu, AccumulatorRotatesAlwaysClearZero) {
    cpu_machine m;
    // RLA with A = 0x80 and carry clear: A = 0, Z stays 0 while C = 1; RL on the same value sets Z.
    m->a = 0x80;
    m->f_c = 0;
    // Z starts set, so the 0 expected below shows that the rotate clears it rather than leaving it
    // alone.
    m->f_z = 1;
    gb_rla(m.get());
    EXPECT_EQ(m->a, 0x00);
    EXPECT_EQ(m->f_z, 0);
    EXPECT_EQ(m->f_c, 1);
    m->f_c = 0;
    EXPECT_EQ(gb_rl(m.get(), 0x80), 0x00);
    EXPECT_EQ(m->f_z, 1);

    // Pairs each accumulator form with the general rotate that must give the same result and
    // carry; only Z may differ.
    struct acc_case {
        void (*fn)(gb_context_t *);
        uint8_t (*same)(gb_context_t *, uint8_t);
    };
    for (const acc_case &ac : {acc_case{gb_rlca, gb_rlc}, acc_case{gb_rrca, gb_rrc}, acc_case{gb_rla, gb_rl},
                               acc_case{gb_rra, gb_rr}})
        for (int v = 0; v < 256; ++v) {
            // Tying the carry to the low bit of v gives RLA and RRA both carry values over the
            // loop.
            m->f_c = v & 1;
            const uint8_t want = ac.same(m.get(), static_cast<uint8_t>(v));
            // The carry is saved and then set up again before the second call, because the general
            // rotate has just overwritten it.
            const uint8_t want_c = m->f_c;
            m->a = static_cast<uint8_t>(v);
            m->f_c = v & 1;
            ac.fn(m.get());
            ASSERT_EQ(m->a, want);
            ASSERT_EQ(m->f_c, want_c);
            ASSERT_EQ(m->f_z, 0);
        }
}

TEST(CpuAlu, BitTestsOneBitAndKeepsCarry) {
    cpu_machine m;
    for (int n = 0; n < 8; ++n)
        for (int v = 0; v < 256; ++v)
            for (int c = 0; c < 2; ++c) {
                m->f_c = static_cast<uint8_t>(c);
                m->f_n = 1;
                // BIT only sets flags. The operand is passed separately, so A must come out with
                // this value untouched.
                m->a = 0x5A;
                gb_bit(m.get(), static_cast<uint8_t>(n), static_cast<uint8_t>(v));
                ASSERT_EQ(m->f_z, ((v >> n) & 1) == 0);
                ASSERT_EQ(m->f_n, 0);
                ASSERT_EQ(m->f_h, 1);
                ASSERT_EQ(m->f_c, c);
                ASSERT_EQ(m->a, 0x5A);
            }
}

TEST(CpuAlu, DaaGivesDecimalSumsAndDifferences) {
    cpu_machine m;
    // Packs a number from 0 to 99 into two decimal digits: 42 becomes 4 << 4 | 2 = 0x42.
    auto bcd = [](int x) { return static_cast<uint8_t>((x / 10) << 4 | (x % 10)); };
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 100; ++y)
            for (int cin = 0; cin < 2; ++cin) {
                m->a = bcd(x);
                m->f_c = static_cast<uint8_t>(cin);
                gb_adc8(m.get(), bcd(y));
                // DAA works from the flags the addition has just left, so nothing may come between
                // the two. For 19 + 28 the sum is 0x41 with H set, and adding 6 gives 0x47. For 99
                // + 99 + 1 the byte is 0x33 with H and C set, and adding 0x66 gives 0x99 with the
                // carry kept.
                gb_daa(m.get());
                const int sum = x + y + cin;
                ASSERT_EQ(m->a, bcd(sum % 100)) << x << "+" << y << "+" << cin;
                ASSERT_EQ(m->f_c, sum >= 100) << x << "+" << y << "+" << cin;
                ASSERT_EQ(m->f_z, sum % 100 == 0);
                ASSERT_EQ(m->f_h, 0);
                ASSERT_EQ(m->f_n, 0);

                m->a = bcd(x);
                m->f_c = static_cast<uint8_t>(cin);
                gb_sbc8(m.get(), bcd(y));
                // After a subtraction N is set and DAA takes away instead: 42 - 17 leaves 0x2B
                // with H set, and removing 6 gives 0x25.
                gb_daa(m.get());
                const int diff = x - y - cin;
                // The smallest difference is 0 - 99 - 1 = -100, so adding 100 once is enough to
                // keep the remainder from going negative. That case expects A = 0x00 with both Z
                // and C set.
                ASSERT_EQ(m->a, bcd((diff + 100) % 100)) << x << "-" << y << "-" << cin;
                ASSERT_EQ(m->f_c, diff < 0) << x << "-" << y << "-" << cin;
                ASSERT_EQ(m->f_z, (diff + 100) % 100 == 0);
                ASSERT_EQ(m->f_n, 1);
            }
    // 0x9A with no flags adjusts past 0x99 to 0x00 with carry.
    m->a = 0x9A;
    m->f_n = m->f_h = m->f_c = 0;
    gb_daa(m.get());
    EXPECT_EQ(m->a, 0x00);
    EXPECT_EQ(m->f_c, 1);
    EXPECT_EQ(m->f_z, 1);
}

TEST(CpuAlu, SixteenBitAdditionsTakeFlagsFromTheRightBits) {
    cpu_machine m;
    uint32_t seed = 12345;
    // The comma steps the generator and then returns its upper 24 bits, since the lowest bits of
    // such a generator repeat after short periods. The fixed seed makes each run test the same
    // pairs.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int i = 0; i < 200000; ++i) {
        const unsigned hl = next() & 0xFFFF, v = next() & 0xFFFF;
        m->h = static_cast<uint8_t>(hl >> 8);
        m->l = static_cast<uint8_t>(hl);
        m->f_z = i & 1;
        gb_add_hl16(m.get(), static_cast<uint16_t>(v));
        // For 16-bit addition the half-carry is the carry out of bit 11, seen in bit 12, and the
        // carry is seen in bit 16. 0x0FFF + 1 gives 0x0FFF ^ 1 ^ 0x1000 = 0x1FFE: H set, C clear.
        const unsigned full = hl + v, carries = hl ^ v ^ full;
        ASSERT_EQ(m->h << 8 | m->l, full & 0xFFFF);
        ASSERT_EQ(m->f_z, i & 1); // kept
        ASSERT_EQ(m->f_n, 0);
        ASSERT_EQ(m->f_h, (carries & 0x1000) != 0);
        ASSERT_EQ(m->f_c, (carries & 0x10000) != 0);
    }
    // SP + e: H and C come from the unsigned low-byte addition whatever the sign of e.
    for (unsigned sp : {0x0000u, 0x000Fu, 0x00FFu, 0x0F0Fu, 0x7FFFu, 0x8000u, 0xFFF0u, 0xFFFFu, 0x1234u})
        for (int e = -128; e < 128; ++e) {
            // Reading e as an unsigned byte gives the addition the flags are taken from. With SP =
            // 0x000F and e = -1, u is 0xFF and the sum 0x10E, so carries is 0x1FE and both H and C
            // are set, although the result is the smaller 0x000E.
            const unsigned u = static_cast<uint8_t>(e);
            const unsigned carries = sp ^ u ^ (sp + u);
            const uint16_t want = static_cast<uint16_t>(sp + e);
            m->sp = static_cast<uint16_t>(sp);
            m->f_z = m->f_n = 1;
            gb_ld_hl_sp_e8(m.get(), static_cast<int8_t>(e));
            ASSERT_EQ(m->h << 8 | m->l, want);
            ASSERT_EQ(m->sp, sp);
            ASSERT_EQ(m->f_h, (carries & 0x10) != 0) << sp << " " << e;
            ASSERT_EQ(m->f_c, (carries & 0x100) != 0) << sp << " " << e;
            ASSERT_EQ(m->f_z, 0);
            ASSERT_EQ(m->f_n, 0);
            // Set again because the previous operation cleared both. SP needs no such repair, as
            // the load into HL was just checked to leave it alone.
            m->f_z = m->f_n = 1;
            gb_add_sp_e8(m.get(), static_cast<int8_t>(e));
            ASSERT_EQ(m->sp, want);
            ASSERT_EQ(m->f_h, (carries & 0x10) != 0);
            ASSERT_EQ(m->f_c, (carries & 0x100) != 0);
            ASSERT_EQ(m->f_z, 0);
            ASSERT_EQ(m->f_n, 0);
        }
}

TEST(CpuStack, PushWritesLowByteFirstAtTheLowerAddressAndWraps) {
    cpu_machine m;
    // From 1, the two decrements pass through 0, so the pair ends up at 0xFFFF and 0x0000.
    m->sp = 0x0001;
    gb_push16(m.get(), 0xBEEF);
    EXPECT_EQ(m->sp, 0xFFFF);
    // Both entries carry the cycle count as it stands after the push. They match only if the push
    // charges no time itself, which leaves the charging to its caller.
    const std::vector<bus_access> want = {{'w', 0xFFFF, 0xEF, m->cycles}, {'w', 0x0000, 0xBE, m->cycles}};
    EXPECT_EQ(m.bus->log, want);
    m.bus->log.clear();
    EXPECT_EQ(gb_pop16(m.get()), 0xBEEF);
    EXPECT_EQ(m->sp, 0x0001);
    const std::vector<bus_access> reads = {{'r', 0xFFFF, 0xEF, m->cycles}, {'r', 0x0000, 0xBE, m->cycles}};
    EXPECT_EQ(m.bus->log, reads);

    m.bus->log.clear();
    gb_write16(m.get(), 0xFFFF, 0x1234);
    EXPECT_EQ(m.bus->mem[0xFFFF], 0x34);
    EXPECT_EQ(m.bus->mem[0x0000], 0x12);
    EXPECT_EQ(gb_read16(m.get(), 0xFFFF), 0x1234);
}

// On the real address map a push and a pop reach each byte where the bus puts it, also where the two
// bytes straddle a seam: high RAM and IE, work RAM's fixed and switched banks, work RAM and its echo,
// cartridge RAM and its neighbours; a push into cartridge RAM marks it for saving.
TEST(CpuStack, PushAndPopMeetTheBusAtEverySeam) {
    const gb_config_t cgb = cgb_config();
    const std::vector<uint8_t> rom = make_rom(0x1B, 4, 0x02); // MBC5 with 8 KiB of cartridge RAM
    // The bytes go to sp - 2 and sp - 1. So 0xD001 straddles 0xCFFF and 0xD000, 0xE001 straddles
    // 0xDFFF and 0xE000, 0xA001 and 0xC001 cross the two ends of cartridge RAM, and 0x0000 uses
    // 0xFFFE and 0xFFFF.
    for (const uint16_t sp :
         {0xC102, 0xD102, 0xFFFE, 0xFF82, 0xD001, 0xE001, 0x0000, 0xA102, 0xA001, 0xC001}) {
        SCOPED_TRACE(testing::Message() << std::hex << sp);
        ContextPtr ctx = make_context_with_rom(rom, &cgb);
        gb_write8(ctx.get(), 0x0000, 0x0A); // cartridge RAM on
        gb_write8(ctx.get(), REG_SVBK, 3);
        // Cleared after the set-up writes, so that only the push can mark the RAM.
        ctx->eram_dirty = 0;
        ctx->sp = sp;
        gb_push16(ctx.get(), 0xBEEF);
        const uint16_t at = static_cast<uint16_t>(sp - 2);
        EXPECT_EQ(ctx->sp, at);
        // The limits are the cases where a single byte falls in cartridge RAM: 0xA001 puts its
        // high byte at 0xA000, and 0xC001 puts its low byte at 0xBFFF. One such byte must be
        // enough to mark it.
        EXPECT_EQ(ctx->eram_dirty != 0, sp >= 0xA001 && sp <= 0xC001);
        EXPECT_EQ(gb_read8(ctx.get(), at), 0xEF);
        EXPECT_EQ(gb_read8(ctx.get(), static_cast<uint16_t>(at + 1)), 0xBE);
        // Different bytes are stored through the bus before the pop, so it has to read memory at
        // the right places to give 0x1234.
        gb_write8(ctx.get(), at, 0x34);
        gb_write8(ctx.get(), static_cast<uint16_t>(at + 1), 0x12);
        EXPECT_EQ(gb_pop16(ctx.get()), 0x1234);
        EXPECT_EQ(ctx->sp, sp);
    }
}

// Where cartridge RAM is smaller than its window, a push and a pop at its end do what the bus does byte
// by byte: the pair inside it, straddling its end, and wholly beyond it.
TEST(CpuStack, PushAndPopAtTheEndOfASmallCartridgeRamMatchTheBus) {
    const std::vector<uint8_t> rom = make_rom(0x1B, 4, 0x01); // MBC5 with 2 KiB of cartridge RAM
    // The RAM ends at 0xA7FF. 0xA800 pushes to 0xA7FE and 0xA7FF, 0xA801 to 0xA7FF and 0xA800, and
    // 0xA802 to 0xA800 and 0xA801.
    for (const uint16_t sp : {0xA800, 0xA801, 0xA802}) {
        SCOPED_TRACE(testing::Message() << std::hex << sp);
        // Two machines from the same image: one pushes, the other gets the same bytes by separate
        // bus writes, and their RAM must then be identical.
        ContextPtr pushed = make_context_with_rom(rom);
        ContextPtr bytewise = make_context_with_rom(rom);
        ASSERT_EQ(pushed->eram_size, 2048u);
        for (gb_context_t *ctx : {pushed.get(), bytewise.get()})
            gb_write8(ctx, 0x0000, 0x0A); // cartridge RAM on
        pushed->sp = sp;
        gb_push16(pushed.get(), 0xBEEF);
        const uint16_t at = static_cast<uint16_t>(sp - 2);
        gb_write8(bytewise.get(), at, 0xEF);
        gb_write8(bytewise.get(), static_cast<uint16_t>(at + 1), 0xBE);
        EXPECT_EQ(std::memcmp(pushed->eram, bytewise->eram, 2048), 0);
        // An int rather than a 16-bit value, so that it can be compared with the -1 used below.
        const int want =
            gb_read8(bytewise.get(), at) | gb_read8(bytewise.get(), static_cast<uint16_t>(at + 1)) << 8;
        EXPECT_EQ(gb_pop16(pushed.get()), want);
        EXPECT_EQ(pushed->sp, sp);
        bytewise->sp = at;
        // The direct pop gives a value only when both bytes lie inside the RAM. For a straddling
        // pair or one beyond the end it returns -1, which no 16-bit value can equal.
        EXPECT_EQ(gb_pop16_direct(bytewise.get()), sp == 0xA800 ? want : -1);
    }
}

TEST(CpuControl, RetReadsFallBetweenItsCharges) {
    // The two read times and the total are in cycles from the start of the instruction. The
    // conditional form spends 4 more before its first read, so its numbers are those of RET
    // shifted by 4.
    struct ret_case {
        const char *name;
        bool conditional, reti;
        uint32_t first_read, second_read, total;
    };
    for (const ret_case &rc :
         {ret_case{"RET", false, false, 4, 8, 16}, ret_case{"RET cc", true, false, 8, 12, 20},
          ret_case{"RETI", false, true, 4, 8, 16}}) {
        cpu_machine m;
        m->sp = 0xFFFE;
        m.load(0xFFFE, {0x34, 0x12});
        m->ime = 0;
        m->ime_pending = 2; // an EI just before: only the one counted charge steps it
        const uint64_t saved_limit = gb_instruction_limit;
        // The limit is global and is lifted for the call so that counting this instruction cannot
        // reach it, then put back for the other tests.
        gb_instruction_limit = ~0ull;
        const uint64_t count0 = gb_instruction_count;
        const uint32_t c0 = m->cycles;
        gb_ret(m.get(), rc.conditional, rc.reti);
        gb_instruction_limit = saved_limit;
        const std::vector<bus_access> want = {{'r', 0xFFFE, 0x34, rc.first_read},
                                              {'r', 0xFFFF, 0x12, rc.second_read}};
        EXPECT_EQ(m.data_accesses(c0, 0, 0), want) << rc.name;
        EXPECT_EQ(m->cycles - c0, rc.total) << rc.name;
        EXPECT_EQ(m->pc, 0x1234) << rc.name;
        // Two increments from 0xFFFE wrap to 0.
        EXPECT_EQ(m->sp, 0x0000) << rc.name;
        EXPECT_EQ(gb_instruction_count - count0, 1u) << rc.name << ": only the last charge counts";
        // RETI turns interrupts on at once and drops the pending EI. The other forms leave IME
        // clear and only step the delay from 2 to 1.
        if (rc.reti) {
            EXPECT_EQ(m->ime, 1);
            EXPECT_EQ(m->ime_pending, 0);
        } else {
            EXPECT_EQ(m->ime, 0);
            EXPECT_EQ(m->ime_pending, 1);
        }
    }
}

// Where all three of RET's charges would be quiet, translated code's RET makes them as one; it must end
// as the interpreter's RET, which makes them one by one, wherever the stack is: in work RAM, high RAM or
// cartridge RAM (read as they are) or in VRAM while the picture unit draws (read as 0xFF, at the time
// of each read), and with a sound sample falling due between the charges.
TEST(CpuControl, RetChargedAtOnceEndsAsRetChargedOneByOne) {
    std::vector<uint8_t> rom = make_rom(0x1B, 4, 0x02); // MBC5 with 8 KiB of cartridge RAM
    rom[0x1000] = 0xC9;                                 // RET, for the interpreter
    const struct {
        const char *name;
        uint16_t sp;
        bool sample_between;
        uint32_t mode;        // the picture unit's mode at the RET
        bool lcd_off = false; // switched off just before it, so the charges are quiet but not plain
    } cases[] = {{"work RAM", 0xC100, false, 3},
                 {"work RAM, the LCD off", 0xC100, false, 3, true},
                 {"a sample due between the charges, the LCD off", 0xC100, true, 3, true},
                 {"high RAM", 0xFFF0, false, 3},
                 {"cartridge RAM", 0xA010, false, 3},
                 {"VRAM while drawing", 0x9000, false, 3},
                 {"VRAM in the horizontal blank", 0x9000, false, 0},
                 {"a sample due between the charges", 0xC100, true, 3},
                 {"high RAM and IE", 0xFFFE, false, 3},
                 {"work RAM's two banks", 0xCFFF, false, 3},
                 {"work RAM and its echo", 0xDFFF, false, 3},
                 {"cartridge RAM and work RAM", 0xBFFF, false, 3}};
    // The cycle count at which each sample was delivered, which is what the two machines are
    // compared on.
    struct heard {
        std::vector<uint32_t> at;
    };
    // The callback is a plain function pointer, so its lambda cannot capture anything and reaches
    // the list through this static. It is null except while the RET runs, so samples delivered
    // during set-up are not recorded.
    static heard *listening = nullptr;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        heard samples[2];
        const gb_config_t cgb = cgb_config();
        ContextPtr machines[2] = {make_context_with_rom(rom, &cgb), make_context_with_rom(rom, &cgb)};
        for (int i = 0; i < 2; ++i) {
            gb_context_t *ctx = machines[i].get();
            gb_write8(ctx, REG_SVBK, 3); // work RAM bank 3 at D000
            gb_host_callbacks_t callbacks{};
            callbacks.audio_sample = [](gb_context_t *x, int16_t, int16_t) {
                if (listening)
                    listening->at.push_back(x->cycles);
            };
            gb_set_host_callbacks(ctx, &callbacks);
            ctx->io[IO_IE] = 0;
            // With IME clear no interrupt can be taken in place of the RET. This matters most
            // where the stack covers 0xFFFF, since the pattern written below then replaces IE.
            ctx->ime = 0;
            gb_write8(ctx, 0x0000, 0x0A); // cartridge RAM on
            for (uint16_t a : {c.sp, static_cast<uint16_t>(c.sp + 1)})
                gb_write8(ctx, a, static_cast<uint8_t>(a * 7 + 3));
            // 40 cycles into the mode, then a charge that makes the room quiet.
            while (ctx->ppu->mode != c.mode || ctx->ppu->mode_cycles < 40) {
                ctx->pc = 0x1000;
                gb_add_cycles(ctx, 4);
                // The loop condition reads the picture unit's own fields, so the unit is brought
                // up to the present after each charge.
                gb_ppu_catch_up(ctx);
            }
            if (c.lcd_off)
                gb_lcd_transition(ctx, 0, 0x91, 0x11, 0, 1);
            gb_add_cycles(ctx, 4);
            ctx->sp = c.sp;
            ctx->pc = 0x1000;
        }
        // The next sample falls due 6 cycles into the RET, between its second and third charges.
        if (c.sample_between) {
            for (auto &m : machines) {
                // Advancing one cycle at a time keeps the loop from stepping over the distance of
                // exactly 6.
                while (*m->tick_sound_due - *m->tick_sound_owed != 6)
                    gb_add_cycles(m.get(), 1);
                // The room must exceed the 16 cycles of a RET, or the single charge under test
                // would not be possible.
                ASSERT_GT(m->tick_room, 16u);
            }
        }
        for (int i = 0; i < 2; ++i) {
            listening = &samples[i];
            // The first machine runs the RET of translated code, the second lets the interpreter
            // execute the opcode placed at 0x1000. Both were prepared by the same steps, so their
            // absolute cycle counts can be compared too.
            if (i == 0)
                gb_ret(machines[0].get(), false, false);
            else
                gb_step(machines[1].get(), true);
        }
        listening = nullptr;
        gb_context_t *a = machines[0].get(), *b = machines[1].get();
        EXPECT_EQ(a->pc, b->pc);
        EXPECT_EQ(a->sp, b->sp);
        EXPECT_EQ(a->cycles, b->cycles);
        EXPECT_EQ(a->div_counter, b->div_counter);
        EXPECT_EQ(a->frame_lcd_off_cycles, b->frame_lcd_off_cycles);
        // Equal lists mean that a sample due in the middle was delivered at the same cycle on both
        // sides, not at the end of the joined charge.
        EXPECT_EQ(samples[0].at, samples[1].at);
        if (c.sample_between) {
            EXPECT_EQ(samples[0].at.size(), 1u);
        }
        // Each byte was derived from its address, so a wrong read shows in PC: for SP = 0xC100 the
        // bytes are 0x03 and 0x0A, giving 0x0A03. While the picture is drawn both VRAM reads give
        // 0xFF, hence 0xFFFF, but in the horizontal blank the stored bytes come back.
        const uint16_t expect =
            c.mode == 3 && c.sp >= 0x8000 && c.sp < 0xA000
                ? 0xFFFF
                : static_cast<uint16_t>(((c.sp + 1) * 7 + 3) << 8 | static_cast<uint8_t>(c.sp * 7 + 3));
        EXPECT_EQ(a->pc, expect);
    }
}

TEST(CpuControl, RstPushesPcAndJumpHlMovesPc) {
    cpu_machine m;
    m->sp = 0xD000;
    // RST pushes PC as it stands, so the caller must already have moved it to the return address.
    m->pc = 0x4567;
    gb_rst(m.get(), 0x38);
    EXPECT_EQ(m->pc, 0x0038);
    EXPECT_EQ(m->sp, 0xCFFE);
    EXPECT_EQ(m.bus->mem[0xCFFE], 0x67);
    EXPECT_EQ(m.bus->mem[0xCFFF], 0x45);
    m->h = 0x9A;
    m->l = 0xBC;
    gb_jp_hl(m.get());
    EXPECT_EQ(m->pc, 0x9ABC);
}

TEST(CpuControl, StopSwitchesSpeedOnlyWhenArmedInCgbMode) {
    struct stop_case {
        const char *name;
        uint32_t model;
        uint8_t compat, key1;
        bool switches;
    };
    // Bit 0 of KEY1 is the armed bit, the only difference between 0x7E and 0x7F. The last row has
    // it set but must still not switch, because compatibility mode rules it out.
    const stop_case cases[] = {
        {"DMG", 0, 0, 0x01, false},
        {"CGB not armed", 1, 0, 0x7E, false},
        {"CGB armed", 1, 0, 0x7F, true},
        {"compatibility mode armed", 1, 1, 0x7F, false},
    };
    for (const stop_case &sc : cases) {
        gb_config_t cfg{};
        cfg.model = sc.model;
        cfg.cgb_compatibility_mode = sc.compat;
        cfg.serial_enabled = 1;
        std::unique_ptr<gb_context_t, cpu_machine::deleter> ctx(gb_create(&cfg));
        // Written again after creation so that the case's value holds whatever gb_create made of
        // the configuration.
        ctx->config.cgb_compatibility_mode = sc.compat;
        ctx->io[IO_KEY1] = sc.key1;
        ctx->stopped = 0;
        gb_stop(ctx.get());
        EXPECT_EQ(ctx->stopped, 1) << sc.name;
        EXPECT_EQ(ctx->cgb_double_speed, sc.switches ? 1 : 0) << sc.name;
        // STOP sets stopped in all four cases, but a speed switch does not enter stop mode. It
        // also uses up the armed bit, which otherwise stays as it was.
        EXPECT_EQ(ctx->stop_mode_active, sc.switches ? 0 : 1) << sc.name;
        EXPECT_EQ(ctx->io[IO_KEY1] & KEY1_SWITCH_ARMED, sc.switches ? 0 : (sc.key1 & 1)) << sc.name;
    }
    gb_stop(nullptr); // a null machine is ignored
}

TEST(CpuControl, HookImmediatePassesThroughUnlessTheGameInstallsOne) {
    cpu_machine m;
    EXPECT_EQ(gb_hook_immediate(m.get(), 0, 0x327E, 0xC0), 0xC0);
    // Static because the hook is a plain function pointer, whose lambda cannot capture locals.
    static uint8_t seen_bank;
    static uint16_t seen_addr;
    game_immediate_hook = [](gb_context_t *, uint8_t bank, uint16_t addr, uint8_t value) -> uint8_t {
        seen_bank = bank;
        seen_addr = addr;
        return static_cast<uint8_t>(value + 1);
    };
    EXPECT_EQ(gb_hook_immediate(m.get(), 3, 0x4123, 0xC0), 0xC1);
    // The hook is global, so it is removed before other tests can run through it.
    game_immediate_hook = nullptr;
    EXPECT_EQ(seen_bank, 3);
    EXPECT_EQ(seen_addr, 0x4123);
}

// The process number in the name keeps test processes running at the same time from sharing a
// file.
std::filesystem::path temp_file(const char *name) {
    return std::filesystem::temp_directory_path() /
           (std::string("velkora_cpu_") + std::to_string(::getpid()) + "_" + name);
}

// A file that cannot be opened gives an empty string, so a comparison with expected text then
// fails.
std::string slurp(const std::filesystem::path &p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(CpuDispatchHistory, RingWrapsAtSixtyFourAndTraceWritesBankColonAddress) {
    cpu_machine m;
    const auto path = temp_file("entry.trace");
    m->entry_trace = std::fopen(path.c_str(), "w");
    ASSERT_NE(m->entry_trace, nullptr);
    m->entry_trace_on = 1;
    const uint64_t n0 = m->dispatch_count;
    // One more than the ring holds, so the last record lands in the slot of the first. Only that
    // one has bank 12 and the DMA mark, which shows that the old record was replaced in full.
    for (int i = 0; i < 65; ++i) {
        m->cycles = 1000u + static_cast<uint32_t>(i);
        m->sp = static_cast<uint16_t>(0xC000 + i);
        m->dma.active = static_cast<uint8_t>(i == 64);
        gb_record_dispatch(m.get(), static_cast<uint16_t>(i == 64 ? 12 : 0),
                           static_cast<uint16_t>(0x4A00 + i));
    }
    // The file is read back through another stream, so buffered text has to be written out first.
    std::fflush(m->entry_trace);
    EXPECT_EQ(m->dispatch_count - n0, 65u);
    // The slot is the dispatch number modulo 64, counted from n0 because the machine may have
    // recorded dispatches before the loop.
    const gb_dispatch_record_t &last = m->history[(n0 + 64) % 64];
    EXPECT_EQ(last.cycles, 1064u);
    EXPECT_EQ(last.addr, 0x4A40);
    EXPECT_EQ(last.sp, 0xC040);
    EXPECT_EQ(last.bank, 12);
    EXPECT_EQ(last.dma, 1);
    const std::string trace = slurp(path);
    // The first line is seven characters with its newline, and the eighth starts the next record.
    // This shows a bank in decimal without padding and an address in four lower-case hexadecimal
    // digits.
    EXPECT_EQ(trace.substr(0, 8), "0:4a00\n0");
    EXPECT_NE(trace.find("\n12:4a40\n"), std::string::npos);
    std::fclose(m->entry_trace);
    // The test opened the file and closes it, so the machine must not be left with a pointer to
    // it.
    m->entry_trace = nullptr;
    std::filesystem::remove(path);
}

TEST(CpuDispatchHistory, EntryTracePathIsCopied) {
    char path[] = "/tmp/some.trace";
    gb_set_entry_trace_path(path);
    // Changing the caller's buffer after the call would show through if only the pointer had been
    // kept.
    path[1] = 'x';
    ASSERT_NE(gb_entry_trace_path(), nullptr);
    EXPECT_STREQ(gb_entry_trace_path(), "/tmp/some.trace");
    gb_set_entry_trace_path(nullptr);
    EXPECT_EQ(gb_entry_trace_path(), nullptr);
}

TEST(CpuDispatchHistory, DumpRegistersComposesFAndReplacesTheFile) {
    cpu_machine m;
    const auto path = temp_file("regs.log");
    {
        std::ofstream old(path);
        old << "old contents that must go\n";
    }
    ::setenv("KOVN_REGS_LOG", path.c_str(), 1);
    m->a = 0x12, m->b = 0x34, m->c = 0x56, m->d = 0x78, m->e = 0x9A, m->h = 0xBC, m->l = 0xDE;
    m->sp = 0xFFFE, m->pc = 0x0150;
    m->f_z = 1, m->f_n = 0, m->f_h = 0, m->f_c = 7; // a non-zero byte counts as set
    gb_dump_registers(m.get());
    // F is put together from the separate flag bytes: Z gives 0x80 and C gives 0x10, so 0x90. The
    // 7 in the carry byte adds no more than a 1 would. The composed value is also stored back in
    // the context, as the next check shows.
    EXPECT_EQ(slurp(path), "A=12 F=90 B=34 C=56 D=78 E=9A H=BC L=DE SP=FFFE PC=0150\n");
    EXPECT_EQ(m->f, 0x90);

    // Removed first, so that its absence at the end shows that none of the three calls below wrote
    // it again.
    std::filesystem::remove(path);
    ::setenv("KOVN_REGS_LOG", "", 1);
    gb_dump_registers(m.get());
    ::unsetenv("KOVN_REGS_LOG");
    gb_dump_registers(m.get());
    gb_dump_registers(nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
