// The translator's decoder over all 512 opcodes: length and operands from the bytes that follow, and the
// absolute target of every jump, call and restart.
#include <gtest/gtest.h>

#include "program.h"

namespace {

// Immediate bytes that an operand kind takes from the instruction stream.
int immediate_bytes(sm83_arg a) {
    switch (a) {
    case sm83_arg::N16:
    case sm83_arg::IND_N16:
        return 2;
    case sm83_arg::N8:
    case sm83_arg::IND_N8:
    case sm83_arg::E8:
    case sm83_arg::S8:
    case sm83_arg::SP_S8:
        return 1;
    default:
        return 0;
    }
}

TEST(Decoder, AllOpcodesHaveTheirLengthOperandsAndTargets) {
    xlate_program p;
    p.opt.mode = xlate_mode::game;
    p.image.assign(0x8000, 0x00);
    constexpr uint16_t at = 0x1000;
    for (int page = 0; page < 2; ++page) {
        for (int code = 0; code < 256; ++code) {
            if (!page && code == 0xCB)
                continue; // the prefix: its instructions are the second page
            p.image[at] = page ? 0xCB : uint8_t(code);
            p.image[at + 1] = page ? uint8_t(code) : 0xFE; // JR -2: back onto itself
            p.image[at + 2] = 0x12;
            xlate_insn in;
            ASSERT_TRUE(xlate_decode(p, 0, at, in)) << page << ":" << code;
            const sm83_opcode_t &op = *in.op;
            SCOPED_TRACE(op.mnemonic);
            int expect = page ? 2 : 1 + immediate_bytes(op.dst) + immediate_bytes(op.src);
            if (!page && op.op == sm83_op::STOP)
                expect = 2; // the byte after STOP is skipped
            if (op.op == sm83_op::UNDEFINED)
                expect = 1;
            EXPECT_EQ(in.len, expect);
            EXPECT_EQ(in.next, at + expect);
            EXPECT_EQ(in.bytes[0], p.image[at]);
            for (int k = 1; k < in.len; ++k)
                EXPECT_EQ(in.bytes[k], p.image[at + k]);
            const bool jump = op.op == sm83_op::JR || op.op == sm83_op::CALL || op.op == sm83_op::RST ||
                              (op.op == sm83_op::JP && op.dst != sm83_arg::HL);
            EXPECT_EQ(in.has_target, jump);
            if (op.op == sm83_op::JR) {
                EXPECT_EQ(in.target, at); // next (at + 2) - 2
            } else if (op.op == sm83_op::RST) {
                EXPECT_EQ(in.target, (code & 0x38));
            } else if (jump) {
                EXPECT_EQ(in.target, 0x12FE);
            }
        }
    }
}

TEST(Decoder, InstructionsNeverSpanTwoRegionsOrRunPastTheImage) {
    xlate_program p;
    p.opt.mode = xlate_mode::game;
    p.image.assign(0x8000, 0x00);
    p.image[0x3FFF] = 0xC3; // JP nn whose operand bytes would come from the switchable bank
    p.image[0x7FFE] = 0x01; // LD BC,nn running into video RAM
    xlate_insn in;
    EXPECT_FALSE(xlate_decode(p, 0, 0x3FFF, in));
    EXPECT_FALSE(xlate_decode(p, 1, 0x7FFE, in));
    EXPECT_FALSE(xlate_decode(p, 2, 0x4000, in)); // bank 2 lies beyond a 32 KiB image
    EXPECT_TRUE(xlate_decode(p, 1, 0x7FFD, in));
}

TEST(Decoder, BootImagesMapOnlyTheirRanges) {
    xlate_program p;
    p.opt.mode = xlate_mode::boot;
    p.image.assign(2304, 0x00);
    uint8_t b;
    EXPECT_TRUE(xlate_fetch(p, 0, 0x00FF, b));
    EXPECT_FALSE(xlate_fetch(p, 0, 0x0100, b)); // the cartridge header shows through
    EXPECT_TRUE(xlate_fetch(p, 0, 0x0200, b));
    EXPECT_TRUE(xlate_fetch(p, 0, 0x08FF, b));
    EXPECT_FALSE(xlate_fetch(p, 0, 0x0900, b));
    p.image.assign(256, 0x00);
    EXPECT_FALSE(xlate_fetch(p, 0, 0x0200, b));
}

} // namespace

namespace {

TEST(Profile, ReadsTheLinesOfTheFallbackLogHotSiteReportAndInterpreterMessages) {
    struct row {
        const char *line;
        bool ok;
        uint16_t bank, addr;
    };
    const row rows[] = {
        {"0 0x0150 3", true, 0, 0x0150},   // interp_fallbacks.log
        {"12 0x4A00 7", true, 12, 0x4A00}, // banks are decimal there
        {"[INTERP] Hotspot #2 01A:7FF0 entries=4 instructions=9", true, 0x1A, 0x7FF0}, // hot-site report
        {"[STATIC] dispatch fallback at 003:4ABC", true, 3, 0x4ABC},
        {"[INTERP] bank:5 addr:0x6000 (entry #1)", true, 5, 0x6000},
        {"0x1F 4000", true, 0x1F, 0x4000},
        {"entry points follow", false, 0, 0},
        {"7", false, 0, 0},
    };
    for (const row &r : rows) {
        uint16_t bank = 0xEEEE, addr = 0xEEEE;
        EXPECT_EQ(xlate_parse_profile_line(r.line, bank, addr), r.ok) << r.line;
        if (r.ok) {
            EXPECT_EQ(bank, r.bank) << r.line;
            EXPECT_EQ(addr, r.addr) << r.line;
        }
    }
}

} // namespace
