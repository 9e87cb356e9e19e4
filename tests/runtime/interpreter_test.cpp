// The interpreter: where its data accesses fall relative to its charges, where a unit ends, the HALT bug,
// STOP, undefined opcodes, the immediate-operand hook, the EI delay, its accounting and its fallback log.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cpu_fixture.h"
#include "gb.h"
#include "gb_regs.h"

namespace {

// A machine with the fallback log switched off, so tests do not write the log file or count entries.
struct quiet_machine : cpu_machine {
    bool saved = gb_interp_log_enabled;
    quiet_machine() { gb_interp_log_enabled = false; }
    ~quiet_machine() { gb_interp_log_enabled = saved; }
};

TEST(Interpreter, UnitChargesAroundItsAccessesAndEndsAtTheJump) {
    quiet_machine m;
    // NOP; LD A,(HL); INC (HL); JR +0x10; INC B (never reached)
    m.load(0x0200, {0x00, 0x7E, 0x34, 0x18, 0x10, 0x04});
    m.load(0x0215, {0x04});
    m->h = 0x80, m->l = 0x00;
    m.bus->mem[0x8000] = 0x41;
    const uint32_t c0 = m->cycles;
    gb_interpret(m.get(), 0x0200);
    const std::vector<bus_access> want = {
        {'r', 0x8000, 0x41, 12}, // after NOP's 4 and LD's 8
        {'r', 0x8000, 0x41, 20}, // INC (HL) reads after 8 of its 12
        {'w', 0x8000, 0x42, 24}, // and writes after all 12
    };
    EXPECT_EQ(m.data_accesses(c0, 0x0200, 0x0206), want);
    EXPECT_EQ(m->cycles - c0, 36u);
    EXPECT_EQ(m->pc, 0x0215);
    EXPECT_EQ(m->a, 0x41);
    EXPECT_EQ(m->b, 0);
}

// One instruction at a time: when its data accesses happen and what it charges in all.
TEST(Interpreter, AccessTimingPerInstructionKind) {
    struct timing_case {
        const char *name;
        std::vector<uint8_t> code;
        std::vector<bus_access> accesses; // relative cycles; opcode and operand fetches excluded
        uint32_t total;
    };
    const timing_case cases[] = {
        {"LD (nn),SP writes before its charge",
         {0x08, 0x00, 0xC1},
         {{'w', 0xC100, 0xFE, 0}, {'w', 0xC101, 0xDF, 0}},
         20},
        {"LD A,(nn) reads after 16", {0xFA, 0x00, 0xC1}, {{'r', 0xC100, 0x00, 16}}, 16},
        {"LDH (n),A writes after 12", {0xE0, 0x80, 0x00}, {{'w', 0xFF80, 0x11, 12}}, 12},
        {"LD (HL),n writes after 12", {0x36, 0x55}, {{'w', 0x9000, 0x55, 12}}, 12},
        {"LD (HL+),A writes after 8", {0x22}, {{'w', 0x9000, 0x11, 8}}, 8},
        {"ADD A,(HL) reads after 8", {0x86}, {{'r', 0x9000, 0x00, 8}}, 8},
        {"PUSH BC writes first", {0xC5}, {{'w', 0xDFFC, 0x33, 0}, {'w', 0xDFFD, 0x22, 0}}, 16},
        {"POP BC reads first", {0xC1}, {{'r', 0xDFFE, 0x00, 0}, {'r', 0xDFFF, 0x00, 0}}, 12},
        {"CALL nn pushes first", {0xCD, 0x00, 0x40}, {{'w', 0xDFFC, 0x04, 0}, {'w', 0xDFFD, 0x03, 0}}, 24},
        {"RST 38H pushes first", {0xFF}, {{'w', 0xDFFC, 0x02, 0}, {'w', 0xDFFD, 0x03, 0}}, 16},
        {"BIT 0,(HL) reads after 12", {0xCB, 0x46}, {{'r', 0x9000, 0x00, 12}}, 12},
        {"RLC (HL) reads after 12 and writes after 16",
         {0xCB, 0x06},
         {{'r', 0x9000, 0x00, 12}, {'w', 0x9000, 0x00, 16}},
         16},
        {"SET 7,(HL) reads after 12 and writes after 16",
         {0xCB, 0xFE},
         {{'r', 0x9000, 0x00, 12}, {'w', 0x9000, 0x80, 16}},
         16},
        {"RLC B charges 8", {0xCB, 0x00}, {}, 8},
        {"DEC (HL) reads after 8 and writes after 12",
         {0x35},
         {{'r', 0x9000, 0x00, 8}, {'w', 0x9000, 0xFF, 12}},
         12},
        {"HALT with IME clear reads IE then IF first",
         {0x76},
         {{'r', 0xFFFF, 0x00, 0}, {'r', 0xFF0F, 0x00, 0}},
         4},
    };
    for (const timing_case &tc : cases) {
        quiet_machine m;
        uint16_t at = 0x0301;
        for (uint8_t b : tc.code)
            m.bus->mem[at++] = b;
        m->a = 0x11, m->b = 0x22, m->c = 0x33, m->h = 0x90, m->l = 0x00;
        m->sp = 0xDFFE;
        m->single_step = 1;
        const uint32_t c0 = m->cycles;
        gb_interpret(m.get(), 0x0301);
        EXPECT_EQ(m.data_accesses(c0, 0x0301, static_cast<uint16_t>(0x0301 + tc.code.size())), tc.accesses)
            << tc.name;
        EXPECT_EQ(m->cycles - c0, tc.total) << tc.name;
    }
}

// Conditional and unconditional transfers: a taken one ends the unit after its own charge; an untaken one
// charges its short count and execution goes on (here into INC B; JR -2, which ends the unit with 16 more).
TEST(Interpreter, ControlTransfersEndTheUnitOnlyWhenTaken) {
    struct transfer_case {
        const char *name;
        std::vector<uint8_t> code;
        uint8_t z, c;
        bool taken;
        uint16_t target;
        uint32_t cycles; // of the transfer alone
    };
    const transfer_case cases[] = {
        {"JR NZ with Z set", {0x20, 0x10}, 1, 0, false, 0, 8},
        {"JR NZ with Z clear", {0x20, 0x10}, 0, 0, true, 0x0512, 12},
        {"JR C backwards", {0x38, 0xF0}, 0, 1, true, 0x04F2, 12},
        {"JP nn", {0xC3, 0x34, 0x12}, 0, 0, true, 0x1234, 16},
        {"JP Z,nn not taken", {0xCA, 0x34, 0x12}, 0, 0, false, 0, 12},
        {"JP Z,nn taken", {0xCA, 0x34, 0x12}, 1, 0, true, 0x1234, 16},
        {"CALL nn", {0xCD, 0x34, 0x12}, 0, 0, true, 0x1234, 24},
        {"CALL NC,nn not taken", {0xD4, 0x34, 0x12}, 0, 1, false, 0, 12},
        {"CALL NC,nn taken", {0xD4, 0x34, 0x12}, 0, 0, true, 0x1234, 24},
        {"RET", {0xC9}, 0, 0, true, 0x6789, 16},
        {"RET Z not taken", {0xC8}, 0, 0, false, 0, 8},
        {"RET Z taken", {0xC8}, 1, 0, true, 0x6789, 20},
        {"RETI", {0xD9}, 0, 0, true, 0x6789, 16},
        {"RST 28H", {0xEF}, 0, 0, true, 0x0028, 16},
        {"JP HL", {0xE9}, 0, 0, true, 0xABCD, 4},
    };
    for (const transfer_case &tc : cases) {
        quiet_machine m;
        uint16_t at = 0x0500;
        for (uint8_t b : tc.code)
            m.bus->mem[at++] = b;
        m.load(at, {0x04, 0x18, 0xFE}); // INC B; JR -2
        m->f_z = tc.z, m->f_c = tc.c;
        m->sp = 0xD000;
        m.load(0xD000, {0x89, 0x67});
        m->h = 0xAB, m->l = 0xCD;
        const uint32_t c0 = m->cycles;
        gb_interpret(m.get(), 0x0500);
        if (tc.taken) {
            EXPECT_EQ(m->pc, tc.target) << tc.name;
            EXPECT_EQ(m->b, 0) << tc.name << ": the unit went on after a taken transfer";
            EXPECT_EQ(m->cycles - c0, tc.cycles) << tc.name;
        } else {
            EXPECT_EQ(m->pc, at + 1) << tc.name; // the JR -2 loops onto itself
            EXPECT_EQ(m->b, 1) << tc.name;
            EXPECT_EQ(m->cycles - c0, tc.cycles + 4 + 12) << tc.name;
        }
    }
}

TEST(Interpreter, ReturnAddressesAndImeOfCallsAndReturns) {
    quiet_machine m;
    m.load(0x0600, {0xCD, 0x00, 0x07}); // CALL 0x0700
    m->sp = 0xD000;
    gb_interpret(m.get(), 0x0600);
    EXPECT_EQ(m->sp, 0xCFFE);
    EXPECT_EQ(m.bus->mem[0xCFFE], 0x03);
    EXPECT_EQ(m.bus->mem[0xCFFF], 0x06);
    m.load(0x0700, {0xD9}); // RETI
    m->ime = 0;
    m->ime_pending = 2;
    gb_interpret(m.get(), 0x0700);
    EXPECT_EQ(m->pc, 0x0603);
    EXPECT_EQ(m->sp, 0xD000);
    EXPECT_EQ(m->ime, 1);
    EXPECT_EQ(m->ime_pending, 0);
}

TEST(Interpreter, HaltBugRunsTheNextByteTwice) {
    quiet_machine m;
    m.load(0x0400, {0x76, 0x04, 0x18, 0xFE}); // HALT; INC B; JR -2
    m.bus->mem[REG_IE] = INT_TIMER;
    m.bus->mem[REG_IF] = INT_TIMER;
    m->ime = 0;
    const uint32_t c0 = m->cycles;
    gb_interpret(m.get(), 0x0400);
    EXPECT_EQ(m->halt_bug, 1);
    EXPECT_EQ(m->halted, 0);
    EXPECT_EQ(m->pc, 0x0401);
    EXPECT_EQ(m->cycles - c0, 4u);

    gb_interpret(m.get(), m->pc);
    EXPECT_EQ(m->halt_bug, 0);
    EXPECT_EQ(m->b, 2);
    EXPECT_EQ(m->pc, 0x0402); // the JR -2 at 0x0402 jumps onto itself
}

TEST(Interpreter, HaltHaltsWhenImeIsSetOrNothingIsPending) {
    for (int ime = 0; ime < 2; ++ime) {
        quiet_machine m;
        m.load(0x0400, {0x76, 0x04});
        m.bus->mem[REG_IE] = ime ? INT_TIMER : 0;
        m.bus->mem[REG_IF] = INT_TIMER;
        m->ime = static_cast<uint8_t>(ime);
        const uint32_t c0 = m->cycles;
        gb_interpret(m.get(), 0x0400);
        EXPECT_EQ(m->halted, 1) << ime;
        EXPECT_EQ(m->halt_bug, 0) << ime;
        EXPECT_EQ(m->pc, 0x0401) << ime;
        EXPECT_EQ(m->b, 0) << ime;
        EXPECT_EQ(m->cycles - c0, 4u);
        if (ime) { // with IME set nothing needs to be read
            EXPECT_TRUE(m.data_accesses(c0, 0x0400, 0x0401).empty());
        }
    }
}

TEST(Interpreter, StopSkipsItsOperandAndEndsTheUnit) {
    quiet_machine m;
    m.load(0x0400, {0x10, 0xFF, 0x04});
    const uint32_t c0 = m->cycles;
    gb_interpret(m.get(), 0x0400);
    EXPECT_EQ(m->pc, 0x0402);
    EXPECT_EQ(m->cycles - c0, 4u);
    EXPECT_EQ(m->stop_mode_active, 1);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(m->b, 0);
}

TEST(Interpreter, SingleStepRunsExactlyOneInstruction) {
    quiet_machine m;
    m.load(0x0400, {0x04, 0x04, 0x04});
    m->single_step = 1;
    m->pc = 0x0400;
    for (int i = 1; i <= 3; ++i) {
        gb_interpret(m.get(), m->pc);
        EXPECT_EQ(m->b, i);
        EXPECT_EQ(m->pc, 0x0400 + i);
    }
}

TEST(Interpreter, YieldFlagOnEntryRunsNothingButStillCountsTheEntry) {
    quiet_machine m;
    m.load(0x0400, {0x04});
    m->stopped = 1;
    const uint64_t entries = m->interp_entries;
    const uint64_t records = m->dispatch_count;
    const uint32_t c0 = m->cycles;
    gb_interpret(m.get(), 0x0400);
    EXPECT_EQ(m->b, 0);
    EXPECT_EQ(m->pc, 0x0400);
    EXPECT_EQ(m->cycles, c0);
    EXPECT_EQ(m->interp_entries, entries + 1);
    EXPECT_EQ(m->dispatch_count, records + 1);
}

// An undefined opcode is reported and locks the emulated CPU: the byte after it never runs, later units
// run nothing, but its 4 cycles are charged.
TEST(Interpreter, UndefinedOpcodeLocksTheCpu) {
    for (uint8_t op : {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD}) {
        quiet_machine m;
        m.load(0x0500, {op, 0x04});
        const uint32_t c0 = m->cycles;
        ::testing::internal::CaptureStderr();
        gb_interpret(m.get(), 0x0500);
        const std::string err = ::testing::internal::GetCapturedStderr();
        char want[80];
        std::snprintf(want, sizeof(want), "[GB] Interpreter (0x0500): Executed unused opcode 0x%02X\n", op);
        EXPECT_EQ(err, want);
        EXPECT_EQ(m->cycles - c0, 4u);
        EXPECT_EQ(m->cpu_locked, 1);
        EXPECT_EQ(m->b, 0);
        m->stopped = 0;
        gb_interpret(m.get(), m->pc);
        EXPECT_EQ(m->b, 0) << "an instruction ran after the lock-up";
        EXPECT_EQ(m->cycles - c0, 4u);
    }
}

// ADD, ADC, SUB, SBC and CP with an immediate pass it through the game's hook (the hooked site in the game
// is a CP); AND, XOR and OR use the byte as read.
TEST(Interpreter, ImmediateHookCoversArithmeticAndCompare) {
    struct hook_call {
        uint8_t bank;
        uint16_t addr;
        uint8_t value;
    };
    static std::vector<hook_call> calls;
    game_immediate_hook = [](gb_context_t *, uint8_t bank, uint16_t addr, uint8_t value) -> uint8_t {
        calls.push_back({bank, addr, value});
        return 0x01;
    };
    struct imm_case {
        uint8_t op;
        bool hooked;
        uint8_t a_after; // A = 0x10, operand 0xC0 (or 0x01 when hooked), carry clear
    };
    const imm_case cases[] = {
        {0xC6, true, 0x11}, {0xCE, true, 0x11},  {0xD6, true, 0x0F},  {0xDE, true, 0x0F},
        {0xFE, true, 0x10}, {0xE6, false, 0x00}, {0xEE, false, 0xD0}, {0xF6, false, 0xD0},
    };
    for (const imm_case &ic : cases)
        for (uint16_t addr : {0x327Eu, 0x4123u}) {
            quiet_machine m;
            m->rom_bank = 0x0105;
            m.load(addr, {ic.op, 0xC0});
            m->a = 0x10;
            m->f_c = 0;
            m->single_step = 1;
            calls.clear();
            gb_interpret(m.get(), addr);
            EXPECT_EQ(m->a, ic.a_after) << std::hex << int(ic.op);
            ASSERT_EQ(calls.size(), ic.hooked ? 1u : 0u) << std::hex << int(ic.op);
            if (ic.hooked) {
                EXPECT_EQ(calls[0].bank, addr < 0x4000 ? 0 : 0x05);
                EXPECT_EQ(calls[0].addr, addr);
                EXPECT_EQ(calls[0].value, 0xC0);
            }
        }
    // CP with the hooked value decides the flags: 0x10 - 0x01 leaves Z clear where 0xC0 would set C.
    quiet_machine m;
    m.load(0x327E, {0xFE, 0xC0});
    m->a = 0x10;
    m->single_step = 1;
    gb_interpret(m.get(), 0x327E);
    EXPECT_EQ(m->f_c, 0);
    game_immediate_hook = nullptr;
    m->pc = 0x327E;
    gb_interpret(m.get(), 0x327E);
    EXPECT_EQ(m->f_c, 1);
}

TEST(Interpreter, EiTakesEffectAfterTheNextInstruction) {
    quiet_machine m;
    m.load(0x0400, {0xFB, 0x00, 0xFB, 0xF3}); // EI; NOP; EI; DI
    m->single_step = 1;
    gb_interpret(m.get(), 0x0400);
    EXPECT_EQ(m->ime, 0);
    gb_interpret(m.get(), m->pc);
    EXPECT_EQ(m->ime, 1);
    m->ime = 0;
    gb_interpret(m.get(), m->pc);
    gb_interpret(m.get(), m->pc);
    EXPECT_EQ(m->ime, 0);
    EXPECT_EQ(m->ime_pending, 0);
}

TEST(Interpreter, AccountsEntriesAndRecordsTargets) {
    quiet_machine m;
    m->rom_bank = 0x0123;
    m.load(0x4800, {0x04, 0x04, 0xC3, 0x00, 0x50}); // INC B; INC B; JP 0x5000
    const uint64_t records = m->dispatch_count;
    const uint64_t instructions = m->interp_instructions, cycles = m->interp_cycles;
    gb_interpret(m.get(), 0x4800);
    EXPECT_EQ(m->interp_instructions - instructions, 3u);
    EXPECT_EQ(m->interp_cycles - cycles, 24u);
    ASSERT_EQ(m->dispatch_count - records, 2u);
    const gb_dispatch_record_t &entry = m->history[records % 64];
    const gb_dispatch_record_t &jump = m->history[(records + 1) % 64];
    EXPECT_EQ(entry.addr, 0x4800);
    EXPECT_EQ(entry.bank, 0x0123); // the full bank number for the entry record
    EXPECT_EQ(jump.addr, 0x5000);
    EXPECT_EQ(jump.bank, 0x0123);
    const gb_hotsite_t &top = m->hotsites[0];
    EXPECT_EQ(top.bank, 0x23); // hot sites key on the low 8 bits
    EXPECT_EQ(top.addr, 0x4800);
    EXPECT_EQ(top.instructions, 3u);
}

TEST(InterpreterDeathTest, InstructionLimitEndsTheProcessThroughTheLimitExit) {
    quiet_machine m;
    m.load(0x0400, {0x18, 0xFE}); // JR -2
    EXPECT_EXIT(
        {
            gb_limit_exit_hook = [] { std::fprintf(stderr, "limit hook ran\n"); };
            gb_instruction_limit = gb_instruction_count + 5;
            for (;;)
                gb_interpret(m.get(), 0x0400);
        },
        ::testing::ExitedWithCode(0), "limit hook ran");
}

TEST(Interpreter, TraceLineShowsPcAndRegistersBeforeEachInstruction) {
    quiet_machine m;
    m.load(0x0400, {0x04, 0x18, 0xFE}); // INC B; JR -2
    m->a = 0x01, m->b = 0x02, m->c = 0x03, m->d = 0x04, m->e = 0x05, m->h = 0x06, m->l = 0x07, m->sp = 0xCFF0;
    gb_trace_enabled = true;
    ::testing::internal::CaptureStderr();
    gb_interpret(m.get(), 0x0400);
    const std::string err = ::testing::internal::GetCapturedStderr();
    gb_trace_enabled = false;
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[GB] Interpreter", 0) == 0)
            lines.push_back(line);
    const std::vector<std::string> want = {
        "[GB] Interpreter (0x0400): Regs A=01 B=02 C=03 D=04 E=05 H=06 L=07 SP=CFF0 HL=0607",
        "[GB] Interpreter (0x0401): Regs A=01 B=03 C=03 D=04 E=05 H=06 L=07 SP=CFF0 HL=0607",
    };
    EXPECT_EQ(lines, want);
}

std::string read_file(const std::filesystem::path &p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The fallback log is process-wide (entry counter, stream created on the first entry), so this runs in a
// freshly started copy of the test program: 202 entries from an empty temporary directory.
TEST(InterpreterDeathTest, FallbackLogCountsEveryEntryAndQuietsStderrAfter200) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::filesystem::path tmp = std::filesystem::temp_directory_path();
            const std::filesystem::path dir = tmp / ("velkora_interp_log_" + std::to_string(::getpid()));
            std::filesystem::create_directories(dir);
            std::filesystem::current_path(dir);
            cpu_machine m;
            m.load(0x0400, {0x18, 0xFE});
            m.load(0x0410, {0x18, 0xFE});
            gb_interp_log_enabled = true;
            ::testing::internal::CaptureStderr();
            for (int i = 0; i < 202; ++i)
                gb_interpret(m.get(), i == 1 ? 0x0410 : 0x0400);
            const std::string err = ::testing::internal::GetCapturedStderr();
            std::vector<std::string> lines;
            std::istringstream es(err);
            for (std::string line; std::getline(es, line);)
                lines.push_back(line);
            bool ok =
                lines.size() == 201 && lines[0] == "[INTERP] bank:0 addr:0x0400 (entry #1)" &&
                lines[1] == "[INTERP] bank:0 addr:0x0410 (entry #2)" &&
                lines[199] == "[INTERP] bank:0 addr:0x0400 (entry #200)" &&
                lines[200] == "[INTERP] (further entries suppressed on stderr, see interp_fallbacks.log)";
            std::fflush(nullptr);
            const std::string log = read_file("interp_fallbacks.log");
            std::istringstream ls(log);
            std::vector<std::string> log_lines;
            for (std::string line; std::getline(ls, line);)
                log_lines.push_back(line);
            ok = ok && log_lines.size() == 204 && log_lines[0] == "# Interpreter fallback log" &&
                 log_lines[1] == "# bank addr count" && log_lines[2] == "0 0x0400 1" &&
                 log_lines[3] == "0 0x0410 2" && log_lines[203] == "0 0x0400 202";
            if (!ok)
                std::fprintf(stderr, "stderr was:\n%s\nlog was:\n%s\n", err.c_str(), log.c_str());
            std::filesystem::current_path(tmp);
            std::filesystem::remove_all(dir);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
