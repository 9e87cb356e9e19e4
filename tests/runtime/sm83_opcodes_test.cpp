// The opcode table's access placement (which the per-instruction vectors cannot see, since they run on a
// timeless flat memory) and the trace disassembler's text.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sm83_opcodes.h"

namespace {

TEST(Sm83Table, ChargeFirstAndReadModifyWriteOpcodes) {
    // One-byte-access loads and ALU operations charge their whole count before the access.
    const std::set<int> charge_first = {0x02, 0x0A, 0x12, 0x1A, 0x22, 0x2A, 0x32, 0x3A, 0x36, 0x46,
                                        0x4E, 0x56, 0x5E, 0x66, 0x6E, 0x7E, 0x70, 0x71, 0x72, 0x73,
                                        0x74, 0x75, 0x77, 0x86, 0x8E, 0x96, 0x9E, 0xA6, 0xAE, 0xB6,
                                        0xBE, 0xE0, 0xE2, 0xEA, 0xF0, 0xF2, 0xFA};
    // The counter is an int because a uint8_t would wrap at 255 and the loop would never end.
    for (int op = 0; op < 256; ++op) {
        const sm83_opcode_t &e = sm83_opcodes[op];
        EXPECT_EQ(e.charge_first, charge_first.count(op) == 1) << std::hex << op;
        // INC (HL) and DEC (HL), 0x34 and 0x35, are the only RMW entries here and are not
        // charge-first. A charge-first opcode is compared with its own entry, so the READ or WRITE
        // check below is what constrains it. All others must be NONE, even 0x08, which stores two
        // bytes.
        const sm83_access want = op == 0x34 || op == 0x35 ? sm83_access::RMW
                                 : charge_first.count(op) ? e.access
                                                          : sm83_access::NONE;
        EXPECT_EQ(e.access, want) << std::hex << op;
        if (e.charge_first) {
            EXPECT_TRUE(e.access == sm83_access::READ || e.access == sm83_access::WRITE) << std::hex << op;
        }
    }
    for (int cb = 0; cb < 256; ++cb) {
        const sm83_opcode_t &e = sm83_cb_opcodes[cb];
        // The low three bits of a CB opcode pick the operand, and 6 means (HL). BIT fills 0x40 to
        // 0x7F and only reads, so 0x7E gives READ and 12 cycles, while 0xFE (SET 7,(HL)) writes
        // back and gives RMW and 16.
        const bool hl = (cb & 7) == 6;
        const bool bit = cb >= 0x40 && cb < 0x80;
        EXPECT_EQ(e.access, !hl   ? sm83_access::NONE
                            : bit ? sm83_access::READ
                                  : sm83_access::RMW)
            << std::hex << cb;
        EXPECT_EQ(e.cycles, !hl ? 8 : bit ? 12 : 16) << std::hex << cb;
    }
    // The SM83 assigns no instruction to these opcodes, yet their entries still carry a cycle
    // count.
    for (int op : {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD}) {
        EXPECT_TRUE(sm83_is_undefined(static_cast<uint8_t>(op)));
        EXPECT_EQ(sm83_opcodes[op].cycles, 4);
    }
}

TEST(Sm83Table, DisassemblesOperandsAndTargets) {
    struct dis_case {
        std::vector<uint8_t> bytes;
        uint16_t addr;
        const char *text;
        size_t length;
    };
    // Relative jumps count from the end of the instruction: 0x4000 + 2 + 5 gives $4007, and 0xFE
    // is -2, so a JR at 0x0100 targets itself. Immediate words are low byte first.
    const dis_case cases[] = {
        {{0x20, 0xFE}, 0x0100, "JR NZ,$0100", 2},
        {{0x18, 0x05}, 0x4000, "JR $4007", 2},
        {{0xF8, 0xFE}, 0, "LD HL,SP-2", 2},
        {{0xE8, 0x10}, 0, "ADD SP,16", 2},
        {{0xE0, 0x44}, 0, "LDH ($FF44),A", 2},
        {{0xFA, 0x34, 0x12}, 0, "LD A,($1234)", 3},
        {{0x08, 0x00, 0xC0}, 0, "LD ($C000),SP", 3},
        {{0xC4, 0x00, 0x40}, 0, "CALL NZ,$4000", 3},
        {{0x2A}, 0, "LD A,(HL+)", 1},
        {{0xE2}, 0, "LD (C),A", 1},
        {{0xFE, 0xC0}, 0, "CP $C0", 2},
        {{0x8E}, 0, "ADC A,(HL)", 1},
        {{0xFF}, 0, "RST $38", 1},
        {{0xCB, 0x7E}, 0, "BIT 7,(HL)", 2},
        {{0xCB, 0x37}, 0, "SWAP A", 2},
        {{0x10, 0x00}, 0, "STOP", 2},
        {{0xD3}, 0, "DB $D3", 1},
        {{0xC3}, 0, "JP $0000", 3}, // truncated input still reports the full length
    };
    for (const dis_case &dc : cases) {
        char out[32];
        // The real byte count is passed, so the lone 0xC3 shows that missing operand bytes print
        // as zero.
        EXPECT_EQ(sm83_disassemble(dc.bytes.data(), dc.bytes.size(), dc.addr, out, sizeof(out)), dc.length)
            << dc.text;
        EXPECT_STREQ(out, dc.text);
    }
}

} // namespace
