// The SM83 instruction set as one table: mnemonic, length, cycle counts, operand kinds and where an
// instruction's memory access falls relative to its cycle charge. The interpreter, trace disassembly and
// the translator all read these tables, so decoding and timing cannot drift apart between them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// clang-format off
enum class sm83_op : uint8_t {
    // The order of these enumerators is a contract: sm83_op_name uses the numeric value as an
    // index into its list of names, so an operation added or moved here needs the same change
    // there. NOP is 0, which is also what a value-initialised table entry would hold.
    NOP, LD, LDH, INC, DEC, ADD, ADC, SUB, SBC, AND, XOR, OR, CP,
    // The accumulator rotates are kept apart from RLC, RRC, RL and RR of the 0xCB page because
    // their flags differ: on the SM83 these four clear Z, while the prefixed forms set Z from the
    // result.
    RLCA, RRCA, RLA, RRA, DAA, CPL, SCF, CCF,
    JR, JP, CALL, RET, RETI, RST, PUSH, POP,
    // PREFIX marks the single byte 0xCB in the one-byte table. UNDEFINED marks the eleven bytes
    // that have no instruction: D3, DB, DD, E3, E4, EB, EC, ED, F4, FC and FD.
    HALT, STOP, DI, EI, PREFIX, UNDEFINED,
    // These occur only in the 0xCB table. SET has to remain the last enumerator, since the size
    // check in sm83_op_name counts the operations as SET + 1.
    RLC, RRC, RL, RR, SLA, SRA, SWAP, SRL, BIT, RES, SET,
};

// Operand kinds, in the order the mnemonic names them.
enum class sm83_arg : uint8_t {
    // Marks an unused operand position. An instruction with a single operand keeps it in dst and
    // has NONE in src.
    NONE,
    A, B, C, D, E, H, L,      // 8-bit registers
    // AF is an operand of PUSH and POP only, and SP never is: bits 4-5 of those opcodes select BC,
    // DE, HL or AF, where the 16-bit loads and arithmetic have SP as the fourth choice.
    AF, BC, DE, HL, SP,       // 16-bit pairs
    IND_BC, IND_DE, IND_HL,   // (BC), (DE), (HL)
    // HL is stepped by one as part of the instruction, so code handling these kinds has to update
    // HL as well as access memory.
    IND_HLI, IND_HLD,         // (HL+), (HL-)
    IND_C,                    // (0xFF00 + C)
    N8, N16,                  // immediate byte, immediate word
    IND_N8,                   // (0xFF00 + n)
    // The width of the access follows from the other operand: one byte for LD (nn),A and LD
    // A,(nn), two bytes for LD (nn),SP.
    IND_N16,                  // (nn)
    // Kept separate from S8 although both are one signed byte, because the disassembler prints
    // this one as a target address and S8 as a plain signed number.
    E8,                       // signed jump displacement, relative to the next instruction
    S8,                       // signed displacement added to SP (ADD SP,e)
    SP_S8,                    // SP + signed displacement (LD HL,SP+e)
    // COND_C is the carry condition and C the register. They print alike, but JR C,e and LD C,n
    // must not be confused by code that switches on the operand kind.
    COND_NZ, COND_Z, COND_NC, COND_C,
    BIT,                      // bit number, in `param`
    VEC,                      // restart vector, in `param`
};
// clang-format on

// Where the one data access of an instruction falls relative to its charge in the interpreter: a
// read or write access is charged in full before it happens; a read-modify-write charges all but its
// last 4 cycles before the read and those 4 between the read and the write. NONE: every access (operand
// fetches, stack traffic, 16-bit loads and stores) happens before any cycle is charged.
enum class sm83_access : uint8_t { NONE, READ, WRITE, RMW };

// The part of a read-modify-write's count charged between its read and its write.
constexpr uint8_t sm83_rmw_write_cycles = 4;

// One row of either table. Rows are built by sm83_detail::entry at compile time and are read-only
// afterwards; sm83_lookup picks the row for an instruction.
struct sm83_opcode_t {
    // Holds at most 11 characters and a terminator. This is a template with placeholders such as
    // "LD BC,nn"; sm83_disassemble does not use it but builds its text from op, dst and src, so a
    // change to one does not reach the other.
    char mnemonic[12]; // n = immediate byte, nn = immediate word, e = signed displacement
    sm83_op op;
    // The position is that of the operand in the text, not a promise that dst is written. SUB,
    // AND, XOR, OR and CP carry their only operand in dst and leave the accumulator implied, while
    // ADD, ADC and SBC name A in dst. BIT, RES and SET have the bit number in dst and the register
    // in src, so RES and SET modify src. A jump target is in dst when unconditional and in src
    // when dst holds a condition.
    sm83_arg dst, src;
    // Operand bytes are counted, so the next instruction starts at address + length: JP nn is 3.
    // STOP counts 2, and so does the 0xCB row, like each instruction it introduces.
    uint8_t length;           // bytes including the opcode (and the 0xCB prefix)
    // Clock cycles, four to a machine cycle, so each count in the tables is a multiple of 4. A
    // taken conditional return costs 20, more than the 16 of a plain RET, because testing the
    // condition takes a machine cycle of its own.
    uint8_t cycles;           // duration in clock cycles; the taken count for branches
    // Equal to cycles for everything but conditional JR, JP, CALL and RET, so it can be read
    // without checking the operation first. CALL NZ,nn has 24 taken and 12 not taken; JR NZ,e has
    // 12 and 8.
    uint8_t cycles_not_taken; // the same for a conditional branch that is not taken
    // Decides at which point of the count memory is touched, which matters when the accessed
    // register changes with time. INC (HL) is RMW with 12 cycles: 8 are charged, the byte is read,
    // 4 more are charged, then it is written.
    sm83_access access;
    // True in exactly the rows whose access is READ or WRITE, in both tables. RMW rows have false
    // because their charge is split around the read. Keep the two fields in step when changing a
    // row.
    bool charge_first; // the whole count is charged before the instruction executes
    // 0 to 7 for the bit operations, and a multiple of 8 from 0 to 56 for RST (RST 38H holds 56).
    // It is 0 in all other rows, so a 0 means something only together with op.
    uint8_t param;     // bit number (BIT, RES, SET) or restart vector (RST)
};

namespace sm83_detail {
using O_ = sm83_op;
using A_ = sm83_arg;
using X_ = sm83_access;

// The parameters follow the field order of sm83_opcode_t. Length and both cycle counts are
// neighbouring uint8_t values, so swapping two of them in a row compiles without complaint.
constexpr sm83_opcode_t entry(const char *mnemonic, sm83_op op, sm83_arg dst, sm83_arg src, uint8_t length,
                              uint8_t cycles, uint8_t cycles_not_taken, sm83_access access, bool charge_first,
                              uint8_t param) {
    // Value initialisation fills mnemonic with zeros, which is what terminates the text copied
    // below; the loop never writes a terminator itself.
    sm83_opcode_t e{};
    // Copies at most 11 characters and cuts off the rest, leaving the twelfth byte zero. The
    // longest mnemonics in the tables, such as "CALL NZ,nn", have 10.
    for (size_t i = 0; i + 1 < sizeof(e.mnemonic) && mnemonic[i] != '\0'; ++i)
        e.mnemonic[i] = mnemonic[i];
    e.op = op;
    e.dst = dst;
    e.src = src;
    e.length = length;
    e.cycles = cycles;
    e.cycles_not_taken = cycles_not_taken;
    e.access = access;
    e.charge_first = charge_first;
    e.param = param;
    return e;
}

// The 0xCB page is regular: bits 0-2 pick the register (B, C, D, E, H, L, (HL), A), bits 3-7 the
// operation. Register forms take 8 cycles, BIT n,(HL) 12 with its read after the charge, and the other
// (HL) forms 16, read after 12 and written after 16.
constexpr std::array<sm83_opcode_t, 256> make_cb_table() {
    // Indexed by bits 0-2 of the opcode, in step with regs below: index 6 is memory at HL and A
    // comes last, at 7. The two arrays must keep the same order or the text would disagree with
    // the operand.
    constexpr const char *reg_names[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
    constexpr sm83_arg regs[8] = {A_::B, A_::C, A_::D, A_::E, A_::H, A_::L, A_::IND_HL, A_::A};
    // Indexed by bits 3-5 of opcodes 0x00-0x3F and paired entry by entry with shift_ops.
    constexpr const char *shift_names[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SWAP", "SRL"};
    constexpr sm83_op shift_ops[8] = {O_::RLC, O_::RRC, O_::RL, O_::RR, O_::SLA, O_::SRA, O_::SWAP, O_::SRL};
    // Indexed by group, the top two bits of the opcode less one, and paired with bit_ops.
    constexpr const char *bit_names[3] = {"BIT", "RES", "SET"};
    constexpr sm83_op bit_ops[3] = {O_::BIT, O_::RES, O_::SET};
    std::array<sm83_opcode_t, 256> t{};
    for (int code = 0; code < 256; ++code) {
        const int r = code & 7;
        // Bits 3-5 have two meanings: the shift operation below 0x40, the bit number from 0x40 up.
        const int y = (code >> 3) & 7;
        const bool hl = r == 6;
        char text[12] = {};
        size_t n = 0;
        // Appends to text and drops whatever exceeds 11 characters. The terminator comes from the
        // zero-filled array, since nothing here writes one.
        auto put = [&](const char *s) {
            while (*s && n + 1 < sizeof(text))
                text[n++] = *s++;
        };
        // Shifts, rotates and SWAP. For example 0x36 has r = 6 and y = 6, which gives "SWAP (HL)"
        // with 16 cycles and a read-modify-write access, while 0x37 is "SWAP A" with 8 cycles and
        // no data access.
        if (code < 0x40) {
            put(shift_names[y]);
            put(" ");
            put(reg_names[r]);
            t[code] = entry(text, shift_ops[y], regs[r], A_::NONE, 2, hl ? 16 : 8, hl ? 16 : 8,
                            hl ? X_::RMW : X_::NONE, false, 0);
        } else {
            // Maps 0x40-0x7F to 0 (BIT), 0x80-0xBF to 1 (RES) and 0xC0-0xFF to 2 (SET). Opcodes
            // below 0x40 would give -1, but the branch above has taken them.
            const int group = (code >> 6) - 1;
            put(bit_names[group]);
            // The space that separates the name from its operand is part of this string, so the
            // pieces join as "BIT", " 0", ",", "(HL)" for opcode 0x46.
            const char digit[3] = {static_cast<char>(' '), static_cast<char>('0' + y), 0};
            put(digit);
            put(",");
            put(reg_names[r]);
            // BIT only tests its operand and never writes it back, so its (HL) form is a plain
            // read that ends 4 cycles earlier than RES and SET.
            const bool bit = group == 0;
            const uint8_t cyc = hl ? (bit ? 12 : 16) : 8;
            // The bit number is stored in param and dst is only the marker BIT; the register goes
            // to src. Thus 0xFE becomes SET with param 7, src IND_HL, 16 cycles and RMW, and 0x46
            // becomes BIT with param 0, 12 cycles, READ and the whole count charged first.
            t[code] = entry(text, bit_ops[group], A_::BIT, regs[r], 2, cyc, cyc,
                            hl ? (bit ? X_::READ : X_::RMW) : X_::NONE, hl && bit, static_cast<uint8_t>(y));
        }
    }
    return t;
}
} // namespace sm83_detail

// The 256 one-byte opcodes. Conditional branches carry both counts; the undefined bytes count 4; 0xCB
// counts 4 but is never charged on its own (the 0xCB table holds the whole instruction).
// clang-format off
inline constexpr std::array<sm83_opcode_t, 256> sm83_opcodes = [] {
    using namespace sm83_detail;
    // Position alone decides which opcode a row describes; the hexadecimal comments are not
    // checked. A missing row would shift all later ones and leave a zeroed entry of length 0 at
    // the end, while a row too many fails to compile. From 0x40 to 0xBF the rows form a grid with
    // the source register in bits 0-2 and the destination or operation in bits 3-5. HALT at 0x76
    // is the exception, in the place where LD (HL),(HL) would fall.
    return std::array<sm83_opcode_t, 256>{
    /* 00 */ entry("NOP", O_::NOP, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 01 */ entry("LD BC,nn", O_::LD, A_::BC, A_::N16, 3, 12, 12, X_::NONE, false, 0),
    /* 02 */ entry("LD (BC),A", O_::LD, A_::IND_BC, A_::A, 1, 8, 8, X_::WRITE, true, 0),
    /* 03 */ entry("INC BC", O_::INC, A_::BC, A_::NONE, 1, 8, 8, X_::NONE, false, 0),
    /* 04 */ entry("INC B", O_::INC, A_::B, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 05 */ entry("DEC B", O_::DEC, A_::B, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 06 */ entry("LD B,n", O_::LD, A_::B, A_::N8, 2, 8, 8, X_::NONE, false, 0),
    /* 07 */ entry("RLCA", O_::RLCA, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 08 */ entry("LD (nn),SP", O_::LD, A_::IND_N16, A_::SP, 3, 20, 20, X_::NONE, false, 0),
    /* 09 */ entry("ADD HL,BC", O_::ADD, A_::HL, A_::BC, 1, 8, 8, X_::NONE, false, 0),
    /* 0A */ entry("LD A,(BC)", O_::LD, A_::A, A_::IND_BC, 1, 8, 8, X_::READ, true, 0),
    /* 0B */ entry("DEC BC", O_::DEC, A_::BC, A_::NONE, 1, 8, 8, X_::NONE, false, 0),
    /* 0C */ entry("INC C", O_::INC, A_::C, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 0D */ entry("DEC C", O_::DEC, A_::C, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 0E */ entry("LD C,n", O_::LD, A_::C, A_::N8, 2, 8, 8, X_::NONE, false, 0),
    /* 0F */ entry("RRCA", O_::RRCA, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 10 */ entry("STOP", O_::STOP, A_::NONE, A_::NONE, 2, 4, 4, X_::NONE, false, 0),
    /* 11 */ entry("LD DE,nn", O_::LD, A_::DE, A_::N16, 3, 12, 12, X_::NONE, false, 0),
    /* 12 */ entry("LD (DE),A", O_::LD, A_::IND_DE, A_::A, 1, 8, 8, X_::WRITE, true, 0),
    /* 13 */ entry("INC DE", O_::INC, A_::DE, A_::NONE, 1, 8, 8, X_::NONE, false, 0),
    /* 14 */ entry("INC D", O_::INC, A_::D, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 15 */ entry("DEC D", O_::DEC, A_::D, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 16 */ entry("LD D,n", O_::LD, A_::D, A_::N8, 2, 8, 8, X_::NONE, false, 0),
    /* 17 */ entry("RLA", O_::RLA, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 18 */ entry("JR e", O_::JR, A_::E8, A_::NONE, 2, 12, 12, X_::NONE, false, 0),
    /* 19 */ entry("ADD HL,DE", O_::ADD, A_::HL, A_::DE, 1, 8, 8, X_::NONE, false, 0),
    /* 1A */ entry("LD A,(DE)", O_::LD, A_::A, A_::IND_DE, 1, 8, 8, X_::READ, true, 0),
    /* 1B */ entry("DEC DE", O_::DEC, A_::DE, A_::NONE, 1, 8, 8, X_::NONE, false, 0),
    /* 1C */ entry("INC E", O_::INC, A_::E, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 1D */ entry("DEC E", O_::DEC, A_::E, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 1E */ entry("LD E,n", O_::LD, A_::E, A_::N8, 2, 8, 8, X_::NONE, false, 0),
    /* 1F */ entry("RRA", O_::RRA, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 20 */ entry("JR NZ,e", O_::JR, A_::COND_NZ, A_::E8, 2, 12, 8, X_::NONE, false, 0),
    /* 21 */ entry("LD HL,nn", O_::LD, A_::HL, A_::N16, 3, 12, 12, X_::NONE, false, 0),
    /* 22 */ entry("LD (HL+),A", O_::LD, A_::IND_HLI, A_::A, 1, 8, 8, X_::WRITE, true, 0),
    /* 23 */ entry("INC HL", O_::INC, A_::HL, A_::NONE, 1, 8, 8, X_::NONE, false, 0),
    /* 24 */ entry("INC H", O_::INC, A_::H, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 25 */ entry("DEC H", O_::DEC, A_::H, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 26 */ entry("LD H,n", O_::LD, A_::H, A_::N8, 2, 8, 8, X_::NONE, false, 0),
    /* 27 */ entry("DAA", O_::DAA, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 28 */ entry("JR Z,e", O_::JR, A_::COND_Z, A_::E8, 2, 12, 8, X_::NONE, false, 0),
    /* 29 */ entry("ADD HL,HL", O_::ADD, A_::HL, A_::HL, 1, 8, 8, X_::NONE, false, 0),
    /* 2A */ entry("LD A,(HL+)", O_::LD, A_::A, A_::IND_HLI, 1, 8, 8, X_::READ, true, 0),
    /* 2B */ entry("DEC HL", O_::DEC, A_::HL, A_::NONE, 1, 8, 8, X_::NONE, false, 0),
    /* 2C */ entry("INC L", O_::INC, A_::L, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 2D */ entry("DEC L", O_::DEC, A_::L, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 2E */ entry("LD L,n", O_::LD, A_::L, A_::N8, 2, 8, 8, X_::NONE, false, 0),
    /* 2F */ entry("CPL", O_::CPL, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 30 */ entry("JR NC,e", O_::JR, A_::COND_NC, A_::E8, 2, 12, 8, X_::NONE, false, 0),
    /* 31 */ entry("LD SP,nn", O_::LD, A_::SP, A_::N16, 3, 12, 12, X_::NONE, false, 0),
    /* 32 */ entry("LD (HL-),A", O_::LD, A_::IND_HLD, A_::A, 1, 8, 8, X_::WRITE, true, 0),
    /* 33 */ entry("INC SP", O_::INC, A_::SP, A_::NONE, 1, 8, 8, X_::NONE, false, 0),
    /* 34 */ entry("INC (HL)", O_::INC, A_::IND_HL, A_::NONE, 1, 12, 12, X_::RMW, false, 0),
    /* 35 */ entry("DEC (HL)", O_::DEC, A_::IND_HL, A_::NONE, 1, 12, 12, X_::RMW, false, 0),
    /* 36 */ entry("LD (HL),n", O_::LD, A_::IND_HL, A_::N8, 2, 12, 12, X_::WRITE, true, 0),
    /* 37 */ entry("SCF", O_::SCF, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 38 */ entry("JR C,e", O_::JR, A_::COND_C, A_::E8, 2, 12, 8, X_::NONE, false, 0),
    /* 39 */ entry("ADD HL,SP", O_::ADD, A_::HL, A_::SP, 1, 8, 8, X_::NONE, false, 0),
    /* 3A */ entry("LD A,(HL-)", O_::LD, A_::A, A_::IND_HLD, 1, 8, 8, X_::READ, true, 0),
    /* 3B */ entry("DEC SP", O_::DEC, A_::SP, A_::NONE, 1, 8, 8, X_::NONE, false, 0),
    /* 3C */ entry("INC A", O_::INC, A_::A, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 3D */ entry("DEC A", O_::DEC, A_::A, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 3E */ entry("LD A,n", O_::LD, A_::A, A_::N8, 2, 8, 8, X_::NONE, false, 0),
    /* 3F */ entry("CCF", O_::CCF, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 40 */ entry("LD B,B", O_::LD, A_::B, A_::B, 1, 4, 4, X_::NONE, false, 0),
    /* 41 */ entry("LD B,C", O_::LD, A_::B, A_::C, 1, 4, 4, X_::NONE, false, 0),
    /* 42 */ entry("LD B,D", O_::LD, A_::B, A_::D, 1, 4, 4, X_::NONE, false, 0),
    /* 43 */ entry("LD B,E", O_::LD, A_::B, A_::E, 1, 4, 4, X_::NONE, false, 0),
    /* 44 */ entry("LD B,H", O_::LD, A_::B, A_::H, 1, 4, 4, X_::NONE, false, 0),
    /* 45 */ entry("LD B,L", O_::LD, A_::B, A_::L, 1, 4, 4, X_::NONE, false, 0),
    /* 46 */ entry("LD B,(HL)", O_::LD, A_::B, A_::IND_HL, 1, 8, 8, X_::READ, true, 0),
    /* 47 */ entry("LD B,A", O_::LD, A_::B, A_::A, 1, 4, 4, X_::NONE, false, 0),
    /* 48 */ entry("LD C,B", O_::LD, A_::C, A_::B, 1, 4, 4, X_::NONE, false, 0),
    /* 49 */ entry("LD C,C", O_::LD, A_::C, A_::C, 1, 4, 4, X_::NONE, false, 0),
    /* 4A */ entry("LD C,D", O_::LD, A_::C, A_::D, 1, 4, 4, X_::NONE, false, 0),
    /* 4B */ entry("LD C,E", O_::LD, A_::C, A_::E, 1, 4, 4, X_::NONE, false, 0),
    /* 4C */ entry("LD C,H", O_::LD, A_::C, A_::H, 1, 4, 4, X_::NONE, false, 0),
    /* 4D */ entry("LD C,L", O_::LD, A_::C, A_::L, 1, 4, 4, X_::NONE, false, 0),
    /* 4E */ entry("LD C,(HL)", O_::LD, A_::C, A_::IND_HL, 1, 8, 8, X_::READ, true, 0),
    /* 4F */ entry("LD C,A", O_::LD, A_::C, A_::A, 1, 4, 4, X_::NONE, false, 0),
    /* 50 */ entry("LD D,B", O_::LD, A_::D, A_::B, 1, 4, 4, X_::NONE, false, 0),
    /* 51 */ entry("LD D,C", O_::LD, A_::D, A_::C, 1, 4, 4, X_::NONE, false, 0),
    /* 52 */ entry("LD D,D", O_::LD, A_::D, A_::D, 1, 4, 4, X_::NONE, false, 0),
    /* 53 */ entry("LD D,E", O_::LD, A_::D, A_::E, 1, 4, 4, X_::NONE, false, 0),
    /* 54 */ entry("LD D,H", O_::LD, A_::D, A_::H, 1, 4, 4, X_::NONE, false, 0),
    /* 55 */ entry("LD D,L", O_::LD, A_::D, A_::L, 1, 4, 4, X_::NONE, false, 0),
    /* 56 */ entry("LD D,(HL)", O_::LD, A_::D, A_::IND_HL, 1, 8, 8, X_::READ, true, 0),
    /* 57 */ entry("LD D,A", O_::LD, A_::D, A_::A, 1, 4, 4, X_::NONE, false, 0),
    /* 58 */ entry("LD E,B", O_::LD, A_::E, A_::B, 1, 4, 4, X_::NONE, false, 0),
    /* 59 */ entry("LD E,C", O_::LD, A_::E, A_::C, 1, 4, 4, X_::NONE, false, 0),
    /* 5A */ entry("LD E,D", O_::LD, A_::E, A_::D, 1, 4, 4, X_::NONE, false, 0),
    /* 5B */ entry("LD E,E", O_::LD, A_::E, A_::E, 1, 4, 4, X_::NONE, false, 0),
    /* 5C */ entry("LD E,H", O_::LD, A_::E, A_::H, 1, 4, 4, X_::NONE, false, 0),
    /* 5D */ entry("LD E,L", O_::LD, A_::E, A_::L, 1, 4, 4, X_::NONE, false, 0),
    /* 5E */ entry("LD E,(HL)", O_::LD, A_::E, A_::IND_HL, 1, 8, 8, X_::READ, true, 0),
    /* 5F */ entry("LD E,A", O_::LD, A_::E, A_::A, 1, 4, 4, X_::NONE, false, 0),
    /* 60 */ entry("LD H,B", O_::LD, A_::H, A_::B, 1, 4, 4, X_::NONE, false, 0),
    /* 61 */ entry("LD H,C", O_::LD, A_::H, A_::C, 1, 4, 4, X_::NONE, false, 0),
    /* 62 */ entry("LD H,D", O_::LD, A_::H, A_::D, 1, 4, 4, X_::NONE, false, 0),
    /* 63 */ entry("LD H,E", O_::LD, A_::H, A_::E, 1, 4, 4, X_::NONE, false, 0),
    /* 64 */ entry("LD H,H", O_::LD, A_::H, A_::H, 1, 4, 4, X_::NONE, false, 0),
    /* 65 */ entry("LD H,L", O_::LD, A_::H, A_::L, 1, 4, 4, X_::NONE, false, 0),
    /* 66 */ entry("LD H,(HL)", O_::LD, A_::H, A_::IND_HL, 1, 8, 8, X_::READ, true, 0),
    /* 67 */ entry("LD H,A", O_::LD, A_::H, A_::A, 1, 4, 4, X_::NONE, false, 0),
    /* 68 */ entry("LD L,B", O_::LD, A_::L, A_::B, 1, 4, 4, X_::NONE, false, 0),
    /* 69 */ entry("LD L,C", O_::LD, A_::L, A_::C, 1, 4, 4, X_::NONE, false, 0),
    /* 6A */ entry("LD L,D", O_::LD, A_::L, A_::D, 1, 4, 4, X_::NONE, false, 0),
    /* 6B */ entry("LD L,E", O_::LD, A_::L, A_::E, 1, 4, 4, X_::NONE, false, 0),
    /* 6C */ entry("LD L,H", O_::LD, A_::L, A_::H, 1, 4, 4, X_::NONE, false, 0),
    /* 6D */ entry("LD L,L", O_::LD, A_::L, A_::L, 1, 4, 4, X_::NONE, false, 0),
    /* 6E */ entry("LD L,(HL)", O_::LD, A_::L, A_::IND_HL, 1, 8, 8, X_::READ, true, 0),
    /* 6F */ entry("LD L,A", O_::LD, A_::L, A_::A, 1, 4, 4, X_::NONE, false, 0),
    /* 70 */ entry("LD (HL),B", O_::LD, A_::IND_HL, A_::B, 1, 8, 8, X_::WRITE, true, 0),
    /* 71 */ entry("LD (HL),C", O_::LD, A_::IND_HL, A_::C, 1, 8, 8, X_::WRITE, true, 0),
    /* 72 */ entry("LD (HL),D", O_::LD, A_::IND_HL, A_::D, 1, 8, 8, X_::WRITE, true, 0),
    /* 73 */ entry("LD (HL),E", O_::LD, A_::IND_HL, A_::E, 1, 8, 8, X_::WRITE, true, 0),
    /* 74 */ entry("LD (HL),H", O_::LD, A_::IND_HL, A_::H, 1, 8, 8, X_::WRITE, true, 0),
    /* 75 */ entry("LD (HL),L", O_::LD, A_::IND_HL, A_::L, 1, 8, 8, X_::WRITE, true, 0),
    /* 76 */ entry("HALT", O_::HALT, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 77 */ entry("LD (HL),A", O_::LD, A_::IND_HL, A_::A, 1, 8, 8, X_::WRITE, true, 0),
    /* 78 */ entry("LD A,B", O_::LD, A_::A, A_::B, 1, 4, 4, X_::NONE, false, 0),
    /* 79 */ entry("LD A,C", O_::LD, A_::A, A_::C, 1, 4, 4, X_::NONE, false, 0),
    /* 7A */ entry("LD A,D", O_::LD, A_::A, A_::D, 1, 4, 4, X_::NONE, false, 0),
    /* 7B */ entry("LD A,E", O_::LD, A_::A, A_::E, 1, 4, 4, X_::NONE, false, 0),
    /* 7C */ entry("LD A,H", O_::LD, A_::A, A_::H, 1, 4, 4, X_::NONE, false, 0),
    /* 7D */ entry("LD A,L", O_::LD, A_::A, A_::L, 1, 4, 4, X_::NONE, false, 0),
    /* 7E */ entry("LD A,(HL)", O_::LD, A_::A, A_::IND_HL, 1, 8, 8, X_::READ, true, 0),
    /* 7F */ entry("LD A,A", O_::LD, A_::A, A_::A, 1, 4, 4, X_::NONE, false, 0),
    /* 80 */ entry("ADD A,B", O_::ADD, A_::A, A_::B, 1, 4, 4, X_::NONE, false, 0),
    /* 81 */ entry("ADD A,C", O_::ADD, A_::A, A_::C, 1, 4, 4, X_::NONE, false, 0),
    /* 82 */ entry("ADD A,D", O_::ADD, A_::A, A_::D, 1, 4, 4, X_::NONE, false, 0),
    /* 83 */ entry("ADD A,E", O_::ADD, A_::A, A_::E, 1, 4, 4, X_::NONE, false, 0),
    /* 84 */ entry("ADD A,H", O_::ADD, A_::A, A_::H, 1, 4, 4, X_::NONE, false, 0),
    /* 85 */ entry("ADD A,L", O_::ADD, A_::A, A_::L, 1, 4, 4, X_::NONE, false, 0),
    /* 86 */ entry("ADD A,(HL)", O_::ADD, A_::A, A_::IND_HL, 1, 8, 8, X_::READ, true, 0),
    /* 87 */ entry("ADD A,A", O_::ADD, A_::A, A_::A, 1, 4, 4, X_::NONE, false, 0),
    /* 88 */ entry("ADC A,B", O_::ADC, A_::A, A_::B, 1, 4, 4, X_::NONE, false, 0),
    /* 89 */ entry("ADC A,C", O_::ADC, A_::A, A_::C, 1, 4, 4, X_::NONE, false, 0),
    /* 8A */ entry("ADC A,D", O_::ADC, A_::A, A_::D, 1, 4, 4, X_::NONE, false, 0),
    /* 8B */ entry("ADC A,E", O_::ADC, A_::A, A_::E, 1, 4, 4, X_::NONE, false, 0),
    /* 8C */ entry("ADC A,H", O_::ADC, A_::A, A_::H, 1, 4, 4, X_::NONE, false, 0),
    /* 8D */ entry("ADC A,L", O_::ADC, A_::A, A_::L, 1, 4, 4, X_::NONE, false, 0),
    /* 8E */ entry("ADC A,(HL)", O_::ADC, A_::A, A_::IND_HL, 1, 8, 8, X_::READ, true, 0),
    /* 8F */ entry("ADC A,A", O_::ADC, A_::A, A_::A, 1, 4, 4, X_::NONE, false, 0),
    /* 90 */ entry("SUB B", O_::SUB, A_::B, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 91 */ entry("SUB C", O_::SUB, A_::C, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 92 */ entry("SUB D", O_::SUB, A_::D, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 93 */ entry("SUB E", O_::SUB, A_::E, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 94 */ entry("SUB H", O_::SUB, A_::H, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 95 */ entry("SUB L", O_::SUB, A_::L, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 96 */ entry("SUB (HL)", O_::SUB, A_::IND_HL, A_::NONE, 1, 8, 8, X_::READ, true, 0),
    /* 97 */ entry("SUB A", O_::SUB, A_::A, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* 98 */ entry("SBC A,B", O_::SBC, A_::A, A_::B, 1, 4, 4, X_::NONE, false, 0),
    /* 99 */ entry("SBC A,C", O_::SBC, A_::A, A_::C, 1, 4, 4, X_::NONE, false, 0),
    /* 9A */ entry("SBC A,D", O_::SBC, A_::A, A_::D, 1, 4, 4, X_::NONE, false, 0),
    /* 9B */ entry("SBC A,E", O_::SBC, A_::A, A_::E, 1, 4, 4, X_::NONE, false, 0),
    /* 9C */ entry("SBC A,H", O_::SBC, A_::A, A_::H, 1, 4, 4, X_::NONE, false, 0),
    /* 9D */ entry("SBC A,L", O_::SBC, A_::A, A_::L, 1, 4, 4, X_::NONE, false, 0),
    /* 9E */ entry("SBC A,(HL)", O_::SBC, A_::A, A_::IND_HL, 1, 8, 8, X_::READ, true, 0),
    /* 9F */ entry("SBC A,A", O_::SBC, A_::A, A_::A, 1, 4, 4, X_::NONE, false, 0),
    /* A0 */ entry("AND B", O_::AND, A_::B, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* A1 */ entry("AND C", O_::AND, A_::C, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* A2 */ entry("AND D", O_::AND, A_::D, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* A3 */ entry("AND E", O_::AND, A_::E, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* A4 */ entry("AND H", O_::AND, A_::H, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* A5 */ entry("AND L", O_::AND, A_::L, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* A6 */ entry("AND (HL)", O_::AND, A_::IND_HL, A_::NONE, 1, 8, 8, X_::READ, true, 0),
    /* A7 */ entry("AND A", O_::AND, A_::A, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* A8 */ entry("XOR B", O_::XOR, A_::B, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* A9 */ entry("XOR C", O_::XOR, A_::C, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* AA */ entry("XOR D", O_::XOR, A_::D, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* AB */ entry("XOR E", O_::XOR, A_::E, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* AC */ entry("XOR H", O_::XOR, A_::H, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* AD */ entry("XOR L", O_::XOR, A_::L, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* AE */ entry("XOR (HL)", O_::XOR, A_::IND_HL, A_::NONE, 1, 8, 8, X_::READ, true, 0),
    /* AF */ entry("XOR A", O_::XOR, A_::A, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* B0 */ entry("OR B", O_::OR, A_::B, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* B1 */ entry("OR C", O_::OR, A_::C, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* B2 */ entry("OR D", O_::OR, A_::D, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* B3 */ entry("OR E", O_::OR, A_::E, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* B4 */ entry("OR H", O_::OR, A_::H, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* B5 */ entry("OR L", O_::OR, A_::L, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* B6 */ entry("OR (HL)", O_::OR, A_::IND_HL, A_::NONE, 1, 8, 8, X_::READ, true, 0),
    /* B7 */ entry("OR A", O_::OR, A_::A, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* B8 */ entry("CP B", O_::CP, A_::B, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* B9 */ entry("CP C", O_::CP, A_::C, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* BA */ entry("CP D", O_::CP, A_::D, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* BB */ entry("CP E", O_::CP, A_::E, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* BC */ entry("CP H", O_::CP, A_::H, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* BD */ entry("CP L", O_::CP, A_::L, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* BE */ entry("CP (HL)", O_::CP, A_::IND_HL, A_::NONE, 1, 8, 8, X_::READ, true, 0),
    /* BF */ entry("CP A", O_::CP, A_::A, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* C0 */ entry("RET NZ", O_::RET, A_::COND_NZ, A_::NONE, 1, 20, 8, X_::NONE, false, 0),
    /* C1 */ entry("POP BC", O_::POP, A_::BC, A_::NONE, 1, 12, 12, X_::NONE, false, 0),
    /* C2 */ entry("JP NZ,nn", O_::JP, A_::COND_NZ, A_::N16, 3, 16, 12, X_::NONE, false, 0),
    /* C3 */ entry("JP nn", O_::JP, A_::N16, A_::NONE, 3, 16, 16, X_::NONE, false, 0),
    /* C4 */ entry("CALL NZ,nn", O_::CALL, A_::COND_NZ, A_::N16, 3, 24, 12, X_::NONE, false, 0),
    /* C5 */ entry("PUSH BC", O_::PUSH, A_::BC, A_::NONE, 1, 16, 16, X_::NONE, false, 0),
    /* C6 */ entry("ADD A,n", O_::ADD, A_::A, A_::N8, 2, 8, 8, X_::NONE, false, 0),
    /* C7 */ entry("RST 00H", O_::RST, A_::VEC, A_::NONE, 1, 16, 16, X_::NONE, false, 0),
    /* C8 */ entry("RET Z", O_::RET, A_::COND_Z, A_::NONE, 1, 20, 8, X_::NONE, false, 0),
    /* C9 */ entry("RET", O_::RET, A_::NONE, A_::NONE, 1, 16, 16, X_::NONE, false, 0),
    /* CA */ entry("JP Z,nn", O_::JP, A_::COND_Z, A_::N16, 3, 16, 12, X_::NONE, false, 0),
    /* CB */ entry("PREFIX CB", O_::PREFIX, A_::NONE, A_::NONE, 2, 4, 4, X_::NONE, false, 0),
    /* CC */ entry("CALL Z,nn", O_::CALL, A_::COND_Z, A_::N16, 3, 24, 12, X_::NONE, false, 0),
    /* CD */ entry("CALL nn", O_::CALL, A_::N16, A_::NONE, 3, 24, 24, X_::NONE, false, 0),
    /* CE */ entry("ADC A,n", O_::ADC, A_::A, A_::N8, 2, 8, 8, X_::NONE, false, 0),
    /* CF */ entry("RST 08H", O_::RST, A_::VEC, A_::NONE, 1, 16, 16, X_::NONE, false, 8),
    /* D0 */ entry("RET NC", O_::RET, A_::COND_NC, A_::NONE, 1, 20, 8, X_::NONE, false, 0),
    /* D1 */ entry("POP DE", O_::POP, A_::DE, A_::NONE, 1, 12, 12, X_::NONE, false, 0),
    /* D2 */ entry("JP NC,nn", O_::JP, A_::COND_NC, A_::N16, 3, 16, 12, X_::NONE, false, 0),
    /* D3 */ entry("UNDEFINED", O_::UNDEFINED, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* D4 */ entry("CALL NC,nn", O_::CALL, A_::COND_NC, A_::N16, 3, 24, 12, X_::NONE, false, 0),
    /* D5 */ entry("PUSH DE", O_::PUSH, A_::DE, A_::NONE, 1, 16, 16, X_::NONE, false, 0),
    /* D6 */ entry("SUB n", O_::SUB, A_::N8, A_::NONE, 2, 8, 8, X_::NONE, false, 0),
    /* D7 */ entry("RST 10H", O_::RST, A_::VEC, A_::NONE, 1, 16, 16, X_::NONE, false, 16),
    /* D8 */ entry("RET C", O_::RET, A_::COND_C, A_::NONE, 1, 20, 8, X_::NONE, false, 0),
    /* D9 */ entry("RETI", O_::RETI, A_::NONE, A_::NONE, 1, 16, 16, X_::NONE, false, 0),
    /* DA */ entry("JP C,nn", O_::JP, A_::COND_C, A_::N16, 3, 16, 12, X_::NONE, false, 0),
    /* DB */ entry("UNDEFINED", O_::UNDEFINED, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* DC */ entry("CALL C,nn", O_::CALL, A_::COND_C, A_::N16, 3, 24, 12, X_::NONE, false, 0),
    /* DD */ entry("UNDEFINED", O_::UNDEFINED, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* DE */ entry("SBC A,n", O_::SBC, A_::A, A_::N8, 2, 8, 8, X_::NONE, false, 0),
    /* DF */ entry("RST 18H", O_::RST, A_::VEC, A_::NONE, 1, 16, 16, X_::NONE, false, 24),
    /* E0 */ entry("LDH (n),A", O_::LDH, A_::IND_N8, A_::A, 2, 12, 12, X_::WRITE, true, 0),
    /* E1 */ entry("POP HL", O_::POP, A_::HL, A_::NONE, 1, 12, 12, X_::NONE, false, 0),
    /* E2 */ entry("LD (C),A", O_::LD, A_::IND_C, A_::A, 1, 8, 8, X_::WRITE, true, 0),
    /* E3 */ entry("UNDEFINED", O_::UNDEFINED, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* E4 */ entry("UNDEFINED", O_::UNDEFINED, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* E5 */ entry("PUSH HL", O_::PUSH, A_::HL, A_::NONE, 1, 16, 16, X_::NONE, false, 0),
    /* E6 */ entry("AND n", O_::AND, A_::N8, A_::NONE, 2, 8, 8, X_::NONE, false, 0),
    /* E7 */ entry("RST 20H", O_::RST, A_::VEC, A_::NONE, 1, 16, 16, X_::NONE, false, 32),
    /* E8 */ entry("ADD SP,e", O_::ADD, A_::SP, A_::S8, 2, 16, 16, X_::NONE, false, 0),
    /* E9 */ entry("JP HL", O_::JP, A_::HL, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* EA */ entry("LD (nn),A", O_::LD, A_::IND_N16, A_::A, 3, 16, 16, X_::WRITE, true, 0),
    /* EB */ entry("UNDEFINED", O_::UNDEFINED, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* EC */ entry("UNDEFINED", O_::UNDEFINED, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* ED */ entry("UNDEFINED", O_::UNDEFINED, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* EE */ entry("XOR n", O_::XOR, A_::N8, A_::NONE, 2, 8, 8, X_::NONE, false, 0),
    /* EF */ entry("RST 28H", O_::RST, A_::VEC, A_::NONE, 1, 16, 16, X_::NONE, false, 40),
    /* F0 */ entry("LDH A,(n)", O_::LDH, A_::A, A_::IND_N8, 2, 12, 12, X_::READ, true, 0),
    /* F1 */ entry("POP AF", O_::POP, A_::AF, A_::NONE, 1, 12, 12, X_::NONE, false, 0),
    /* F2 */ entry("LD A,(C)", O_::LD, A_::A, A_::IND_C, 1, 8, 8, X_::READ, true, 0),
    /* F3 */ entry("DI", O_::DI, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* F4 */ entry("UNDEFINED", O_::UNDEFINED, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* F5 */ entry("PUSH AF", O_::PUSH, A_::AF, A_::NONE, 1, 16, 16, X_::NONE, false, 0),
    /* F6 */ entry("OR n", O_::OR, A_::N8, A_::NONE, 2, 8, 8, X_::NONE, false, 0),
    /* F7 */ entry("RST 30H", O_::RST, A_::VEC, A_::NONE, 1, 16, 16, X_::NONE, false, 48),
    /* F8 */ entry("LD HL,SP+e", O_::LD, A_::HL, A_::SP_S8, 2, 12, 12, X_::NONE, false, 0),
    /* F9 */ entry("LD SP,HL", O_::LD, A_::SP, A_::HL, 1, 8, 8, X_::NONE, false, 0),
    /* FA */ entry("LD A,(nn)", O_::LD, A_::A, A_::IND_N16, 3, 16, 16, X_::READ, true, 0),
    /* FB */ entry("EI", O_::EI, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* FC */ entry("UNDEFINED", O_::UNDEFINED, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* FD */ entry("UNDEFINED", O_::UNDEFINED, A_::NONE, A_::NONE, 1, 4, 4, X_::NONE, false, 0),
    /* FE */ entry("CP n", O_::CP, A_::N8, A_::NONE, 2, 8, 8, X_::NONE, false, 0),
    /* FF */ entry("RST 38H", O_::RST, A_::VEC, A_::NONE, 1, 16, 16, X_::NONE, false, 56),
    };
}();
// clang-format on

// The 256 opcodes after the 0xCB prefix (lengths and cycles include the prefix).
inline constexpr std::array<sm83_opcode_t, 256> sm83_cb_opcodes = sm83_detail::make_cb_table();

// Spot checks on rows that would move if the list lost or gained a line before them. 0x76 has only
// LD rows on both sides, so a shift by one puts an LD there and stops the build.
static_assert(sm83_opcodes[0x76].op == sm83_op::HALT && sm83_opcodes[0x40].op == sm83_op::LD);
// CALL NZ,nn guards the order of the two counts, taken first, and also the position of the rows up
// to 0xC4.
static_assert(sm83_opcodes[0xC4].cycles == 24 && sm83_opcodes[0xC4].cycles_not_taken == 12);
// BIT 0,(HL): guards the exception of BIT among the (HL) forms, which reads and does not write.
static_assert(sm83_cb_opcodes[0x46].cycles == 12 && sm83_cb_opcodes[0x46].access == sm83_access::READ);
// SET 7,(HL): guards the last group of the generated page and its read-modify-write timing.
static_assert(sm83_cb_opcodes[0xFE].cycles == 16 && sm83_cb_opcodes[0xFE].access == sm83_access::RMW);

// The entry for the instruction whose first byte is `opcode` and whose next byte is `next`.
constexpr const sm83_opcode_t &sm83_lookup(uint8_t opcode, uint8_t next) {
    // `next` matters only after 0xCB, so for other opcodes any value may be passed. The result
    // refers to a table with static lifetime and can be kept. Because of this test the PREFIX row
    // is never returned; it is reached only by indexing sm83_opcodes directly.
    return opcode == 0xCB ? sm83_cb_opcodes[next] : sm83_opcodes[opcode];
}

constexpr bool sm83_is_undefined(uint8_t opcode) {
    // Expects the first byte of an instruction. The byte after 0xCB must not be passed here, as
    // all 256 values are defined there: 0xD3 is undefined alone, yet 0xCB 0xD3 is SET 2,E.
    return sm83_opcodes[opcode].op == sm83_op::UNDEFINED;
}

constexpr const char *sm83_op_name(sm83_op op) {
    // In the order of sm83_op. UNDEFINED is given the name "DB", the usual assembler directive for
    // a data byte, because the disassembler shows such bytes as data.
    constexpr const char *names[] = {
        "NOP", "LD",   "LDH",  "INC",  "DEC", "ADD",  "ADC",  "SUB", "SBC", "AND",    "XOR", "OR",
        "CP",  "RLCA", "RRCA", "RLA",  "RRA", "DAA",  "CPL",  "SCF", "CCF", "JR",     "JP",  "CALL",
        "RET", "RETI", "RST",  "PUSH", "POP", "HALT", "STOP", "DI",  "EI",  "PREFIX", "DB",  "RLC",
        "RRC", "RL",   "RR",   "SLA",  "SRA", "SWAP", "SRL",  "BIT", "RES", "SET",
    };
    // Catches a name missing or left over, but not two names in the wrong order. An operation
    // added after SET would escape the check too, unless the expression is changed with it.
    static_assert(sizeof(names) / sizeof(names[0]) == static_cast<size_t>(sm83_op::SET) + 1);
    // There is no range check, so op must be one of the enumerators.
    return names[static_cast<size_t>(op)];
}

namespace sm83_detail {
// Bounded text output for the disassembler: never writes past `size`, always terminates.
struct text_out {
    // Next position to write. It stays on the terminator, so each further character overwrites the
    // previous end of the text.
    char *p;
    // Bytes remaining from p on, including the one reserved for the terminator. It must start at 1
    // or more, because put writes a terminator even when there is no room for a character.
    size_t left;
    void put(char c) {
        // The last byte is kept for the terminator: a buffer of 4 takes three characters, after
        // which left stays at 1 and further characters are dropped without an error.
        if (left > 1) {
            *p++ = c;
            --left;
        }
        *p = '\0';
    }
    // Goes through the single-character form, so text that does not fit is cut at the buffer's end
    // and remains terminated.
    void put(const char *s) {
        while (*s)
            put(*s++);
    }
    void digits(unsigned v, int count) {
        // Goes from the highest digit to the lowest, with leading zeros. For v = 0x1A and count =
        // 2 the shifts are 4 and 0, giving "1A". Bits above count * 4 are ignored.
        for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
            put("0123456789ABCDEF"[(v >> shift) & 0xF]);
    }
    void hex(unsigned v, int count) {
        put('$');
        digits(v, count);
    }
    void dec(int v) {
        // The sign is written first and the rest works on the magnitude. -128 is no problem, since
        // v is an int and can hold 128.
        if (v < 0) {
            put('-');
            v = -v;
        }
        // Handles up to three digits, enough for the values passed here: displacements from -128
        // to 127 and bit numbers from 0 to 7.
        if (v >= 100)
            put(static_cast<char>('0' + v / 100));
        // The test uses the whole value, not the tens digit, so the zero inside a number is kept:
        // 105 gives "1", "0", "5".
        if (v >= 10)
            put(static_cast<char>('0' + v / 10 % 10));
        // Written unconditionally, so that 0 appears as "0" and not as an empty string.
        put(static_cast<char>('0' + v % 10));
    }
};
} // namespace sm83_detail

// Writes the instruction at `bytes` (which holds `avail` bytes, read from address `addr`) as text, with
// immediates in hexadecimal and jump displacements resolved to their target. Returns the instruction's
// length; with too few bytes available it writes what it can and still returns the full length.
inline size_t sm83_disassemble(const uint8_t *bytes, size_t avail, uint16_t addr, char *out,
                               size_t out_size) {
    // Without room for even a terminator nothing is written or decoded, and the result is 1
    // whatever the opcode. This also meets the requirement of text_out that at least one byte is
    // available.
    if (out_size == 0)
        return 1;
    out[0] = '\0';
    // There is no opcode to decode, so the text stays empty. Returning 1 and not 0 lets a caller
    // that advances by the result keep moving.
    if (avail == 0)
        return 1;
    const uint8_t opcode = bytes[0];
    // A missing second byte counts as 0, so a lone 0xCB is shown as RLC B, the first entry of the
    // prefixed table, and still reports length 2.
    const sm83_opcode_t &e = sm83_lookup(opcode, avail > 1 ? bytes[1] : 0);
    const size_t imm_at = opcode == 0xCB ? 2 : 1;
    // Bytes beyond avail read as 0, which lets the immediates be computed up front for every
    // instruction, even those that have none. A JP nn cut off after its opcode is shown as "JP
    // $0000".
    auto byte_at = [&](size_t i) -> unsigned { return i < avail ? bytes[i] : 0; };
    const unsigned n8 = byte_at(imm_at);
    // Immediate words are stored low byte first: the bytes C3 50 01 give 0x0150.
    const unsigned n16 = n8 | (byte_at(imm_at + 1) << 8);
    // Reinterprets the same byte as two's complement, so 0xFE becomes -2. Only the displacement
    // kinds E8, S8 and SP_S8 use it.
    const int s8 = static_cast<int8_t>(n8);
    sm83_detail::text_out t{out, out_size};
    // Writes one operand, taking immediates from the values decoded above and bit numbers or
    // vectors from the table row. There is no default case: an operand kind added without a case
    // here would print nothing, and compilers that check switches over enums can point it out.
    auto put_arg = [&](sm83_arg a) {
        switch (a) {
        case sm83_arg::NONE:
            break;
        case sm83_arg::A:
            t.put("A");
            break;
        case sm83_arg::B:
            t.put("B");
            break;
        case sm83_arg::C:
            t.put("C");
            break;
        case sm83_arg::D:
            t.put("D");
            break;
        case sm83_arg::E:
            t.put("E");
            break;
        case sm83_arg::H:
            t.put("H");
            break;
        case sm83_arg::L:
            t.put("L");
            break;
        case sm83_arg::AF:
            t.put("AF");
            break;
        case sm83_arg::BC:
            t.put("BC");
            break;
        case sm83_arg::DE:
            t.put("DE");
            break;
        case sm83_arg::HL:
            t.put("HL");
            break;
        case sm83_arg::SP:
            t.put("SP");
            break;
        case sm83_arg::IND_BC:
            t.put("(BC)");
            break;
        case sm83_arg::IND_DE:
            t.put("(DE)");
            break;
        case sm83_arg::IND_HL:
            t.put("(HL)");
            break;
        case sm83_arg::IND_HLI:
            t.put("(HL+)");
            break;
        case sm83_arg::IND_HLD:
            t.put("(HL-)");
            break;
        case sm83_arg::IND_C:
            // Only the register is named; the address meant is 0xFF00 + C.
            t.put("(C)");
            break;
        case sm83_arg::N8:
            t.hex(n8, 2);
            break;
        case sm83_arg::N16:
            t.hex(n16, 4);
            break;
        case sm83_arg::IND_N8:
            // The high byte is always 0xFF for this kind, so the full address is shown: E0 44
            // prints as "LDH ($FF44),A". The digits are added without hex() because the dollar
            // sign is already there.
            t.put("($FF");
            t.digits(n8, 2);
            t.put(')');
            break;
        case sm83_arg::IND_N16:
            t.put('(');
            t.hex(n16, 4);
            t.put(')');
            break;
        case sm83_arg::E8:
            // The displacement counts from the following instruction, and JR is 2 bytes long. At
            // 0x0150 the bytes 18 FE give 0x0150 + 2 - 2 = 0x0150, a jump to itself. The cast
            // wraps the sum to 16 bits, as the program counter does.
            t.hex(static_cast<uint16_t>(addr + 2 + s8), 4);
            break;
        case sm83_arg::S8:
            t.dec(s8);
            break;
        case sm83_arg::SP_S8:
            // A negative number brings its own minus sign, so the plus is written only for 0 and
            // up: "SP-5" but "SP+5".
            t.put(s8 < 0 ? "SP" : "SP+");
            t.dec(s8);
            break;
        case sm83_arg::COND_NZ:
            t.put("NZ");
            break;
        case sm83_arg::COND_Z:
            t.put("Z");
            break;
        case sm83_arg::COND_NC:
            t.put("NC");
            break;
        case sm83_arg::COND_C:
            t.put("C");
            break;
        case sm83_arg::BIT:
            // The bit number is part of the opcode and was extracted when the table was built; it
            // is not an immediate byte.
            t.dec(e.param);
            break;
        case sm83_arg::VEC:
            // The vector is shown as a two-digit address, so 0xFF prints as "RST $38".
            t.hex(e.param, 2);
            break;
        }
    };
    // Shown as data with the byte's own value, such as "DB $D3". The general path below would
    // print only the name, because these rows have no operands.
    if (e.op == sm83_op::UNDEFINED) {
        t.put("DB ");
        t.hex(opcode, 2);
        return 1;
    }
    t.put(sm83_op_name(e.op));
    // A space precedes the first operand and a comma the second. This relies on src being used
    // only when dst is, which holds for every row of both tables.
    if (e.dst != sm83_arg::NONE) {
        t.put(' ');
        put_arg(e.dst);
    }
    if (e.src != sm83_arg::NONE) {
        t.put(',');
        put_arg(e.src);
    }
    // The length comes from the table and not from avail, so it may exceed the bytes that were
    // available. A caller must check it against its own buffer before reading on.
    return e.length;
}
