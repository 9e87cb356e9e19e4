// Every per-instruction case of the sm83 test vectors runs through the interpreter on a flat 64 KiB
// memory: final registers, flags, IME (and a pending EI), memory and the number of M-cycles charged must
// match. One test per opcode group (high nibble, plain and 0xCB page) keeps the run parallel.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cpu_fixture.h"
#include "gb.h"
#include "json_lite.h"
#include "sm83_opcodes.h"

namespace {

std::filesystem::path testdata_dir() {
    if (const char *env = std::getenv("VELKORA_TESTDATA"); env && *env)
        return env;
    return VELKORA_TESTDATA;
}

bool read_gzip(const std::filesystem::path &path, std::string &out) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[1 << 16];
    int n;
    while ((n = gzread(f, buf, sizeof(buf))) > 0)
        out.append(buf, static_cast<size_t>(n));
    const bool ok = n == 0;
    gzclose(f);
    return ok;
}

uint8_t compose_f(const gb_context_t *ctx) {
    return static_cast<uint8_t>((ctx->f_z ? 0x80 : 0) | (ctx->f_n ? 0x40 : 0) | (ctx->f_h ? 0x20 : 0) |
                                (ctx->f_c ? 0x10 : 0));
}

void load_state(gb_context_t *ctx, flat_bus &m, const json_value &s) {
    ctx->a = static_cast<uint8_t>(s.int_or("a", 0));
    ctx->b = static_cast<uint8_t>(s.int_or("b", 0));
    ctx->c = static_cast<uint8_t>(s.int_or("c", 0));
    ctx->d = static_cast<uint8_t>(s.int_or("d", 0));
    ctx->e = static_cast<uint8_t>(s.int_or("e", 0));
    ctx->h = static_cast<uint8_t>(s.int_or("h", 0));
    ctx->l = static_cast<uint8_t>(s.int_or("l", 0));
    const auto f = static_cast<uint8_t>(s.int_or("f", 0));
    ctx->f = f;
    ctx->f_z = (f >> 7) & 1;
    ctx->f_n = (f >> 6) & 1;
    ctx->f_h = (f >> 5) & 1;
    ctx->f_c = (f >> 4) & 1;
    ctx->sp = static_cast<uint16_t>(s.int_or("sp", 0));
    ctx->pc = static_cast<uint16_t>(s.int_or("pc", 0));
    ctx->ime = static_cast<uint8_t>(s.int_or("ime", 0));
    ctx->ime_pending = 0;
    ctx->halted = ctx->stopped = ctx->stop_mode_active = ctx->halt_bug = ctx->cpu_locked = 0;
    ctx->single_step = 1;
    if (const json_value *ram = s.find("ram"))
        for (const json_value &cell : ram->items)
            m.mem[static_cast<uint16_t>(cell.items[0].i)] = static_cast<uint8_t>(cell.items[1].i);
}

struct expectation {
    uint16_t pc;
    uint32_t cycles;
};

// Where the runtime's own rules differ from the vectors, the rule holds:
// - STOP skips the byte after it (pc + 2) and costs 4 cycles; the vectors treat it as a 1-byte, 3-M-cycle
//   instruction.
// - HALT costs 4 cycles; the vectors count the M-cycles it waits after halting.
expectation expected_for(uint8_t opcode, bool cb, const json_value &initial, const json_value &final_state,
                         size_t m_cycles) {
    expectation e{static_cast<uint16_t>(final_state.int_or("pc", 0)), static_cast<uint32_t>(m_cycles * 4)};
    if (!cb && opcode == 0x10) {
        e.pc = static_cast<uint16_t>(initial.int_or("pc", 0) + 2);
        e.cycles = 4;
    } else if (!cb && opcode == 0x76) {
        e.cycles = 4;
    }
    return e;
}

// Whether a conditional instruction is taken for the flags in F; unconditional ones always are.
bool condition_holds(sm83_arg cond, uint8_t f) {
    switch (cond) {
    case sm83_arg::COND_NZ:
        return !(f & 0x80);
    case sm83_arg::COND_Z:
        return (f & 0x80) != 0;
    case sm83_arg::COND_NC:
        return !(f & 0x10);
    case sm83_arg::COND_C:
        return (f & 0x10) != 0;
    default:
        return true;
    }
}

bool is_transfer(sm83_op op) {
    return op == sm83_op::JR || op == sm83_op::JP || op == sm83_op::CALL || op == sm83_op::RET ||
           op == sm83_op::RETI || op == sm83_op::RST;
}

// Runs every case of one file; returns the number of failing cases and reports the first few.
int run_file(gb_context_t *ctx, flat_bus &m, const std::filesystem::path &path, uint8_t opcode, bool cb,
             int &cases) {
    std::string text;
    if (!read_gzip(path, text)) {
        ADD_FAILURE() << "cannot read " << path;
        return 1;
    }
    json_value doc;
    json_reader reader(text);
    if (!reader.parse(doc)) {
        ADD_FAILURE() << path << ": malformed JSON at byte " << reader.error_offset();
        return 1;
    }
    int failures = 0;
    for (const json_value &tc : doc.items) {
        ++cases;
        const json_value *initial = tc.find("initial");
        const json_value *final_state = tc.find("final");
        const json_value *bus_cycles = tc.find("cycles");
        const json_value *name = tc.find("name");
        if (!initial || !final_state || !bus_cycles) {
            ADD_FAILURE() << path << ": case without initial, final or cycles";
            return failures + 1;
        }
        m.written.clear();
        load_state(ctx, m, *initial);
        const uint32_t c0 = ctx->cycles;
        gb_interpret(ctx, ctx->pc);
        const uint32_t charged = ctx->cycles - c0;

        const expectation want = expected_for(opcode, cb, *initial, *final_state, bus_cycles->items.size());
        std::string diff;
        auto check = [&](const char *what, long got, long expected) {
            if (got != expected)
                diff += std::string(" ") + what + "=" + std::to_string(got) + " (want " +
                        std::to_string(expected) + ")";
        };
        check("a", ctx->a, final_state->int_or("a", 0));
        check("b", ctx->b, final_state->int_or("b", 0));
        check("c", ctx->c, final_state->int_or("c", 0));
        check("d", ctx->d, final_state->int_or("d", 0));
        check("e", ctx->e, final_state->int_or("e", 0));
        check("h", ctx->h, final_state->int_or("h", 0));
        check("l", ctx->l, final_state->int_or("l", 0));
        check("f", compose_f(ctx), final_state->int_or("f", 0));
        check("sp", ctx->sp, final_state->int_or("sp", 0));
        check("pc", ctx->pc, want.pc);
        check("ime", ctx->ime, final_state->int_or("ime", 0));
        check("ei", ctx->ime_pending != 0, final_state->int_or("ei", 0));
        check("cycles", static_cast<long>(charged), static_cast<long>(want.cycles));

        // The opcode table, which the translator and the trace disassembly read, agrees with the vectors
        // on the length of every instruction that falls through and on its taken or untaken count (STOP
        // and HALT follow the rules above instead).
        const sm83_opcode_t &info = cb ? sm83_cb_opcodes[opcode] : sm83_opcodes[opcode];
        if (cb || (opcode != 0x10 && opcode != 0x76)) {
            const auto f0 = static_cast<uint8_t>(initial->int_or("f", 0));
            const bool taken = condition_holds(info.dst, f0);
            check("table cycles", static_cast<long>(bus_cycles->items.size() * 4),
                  taken ? info.cycles : info.cycles_not_taken);
            if (!is_transfer(info.op))
                check("table length",
                      static_cast<uint16_t>(final_state->int_or("pc", 0) - initial->int_or("pc", 0)),
                      info.length);
        }

        // Memory: every listed cell holds its final value, and nothing else was written.
        auto expected_at = [&](uint16_t addr) -> long {
            for (const json_value *list : {final_state->find("ram"), initial->find("ram")})
                if (list)
                    for (const json_value &cell : list->items)
                        if (cell.items[0].i == addr)
                            return cell.items[1].i;
            return 0;
        };
        if (const json_value *ram = final_state->find("ram"))
            for (const json_value &cell : ram->items) {
                const auto addr = static_cast<uint16_t>(cell.items[0].i);
                check(("ram[" + std::to_string(addr) + "]").c_str(), m.mem[addr], cell.items[1].i);
            }
        for (uint16_t addr : m.written)
            check(("written[" + std::to_string(addr) + "]").c_str(), m.mem[addr], expected_at(addr));

        if (!diff.empty()) {
            if (++failures <= 3)
                ADD_FAILURE() << (name ? name->s : path.string()) << ":" << diff;
        }
        // Clean up for the next case.
        for (const json_value *list : {initial->find("ram"), final_state->find("ram")})
            if (list)
                for (const json_value &cell : list->items)
                    m.mem[static_cast<uint16_t>(cell.items[0].i)] = 0;
        for (uint16_t addr : m.written)
            m.mem[addr] = 0;
    }
    return failures;
}

struct opcode_group {
    bool cb;
    unsigned high; // high nibble of the opcode
};

class Sm83Vectors : public ::testing::TestWithParam<opcode_group> {};

TEST_P(Sm83Vectors, GroupMatchesVectors) {
    const std::filesystem::path dir = testdata_dir() / "sm83";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "sm83 test vectors not found at " << dir << " (set VELKORA_TESTDATA)";

    const opcode_group g = GetParam();
    cpu_machine machine;
    ASSERT_NE(machine.get(), nullptr);
    machine.bus->recording = false;

    const bool log_was = gb_interp_log_enabled;
    gb_interp_log_enabled = false;
    int files = 0, cases = 0;
    for (unsigned low = 0; low < 16; ++low) {
        const auto opcode = static_cast<uint8_t>(g.high << 4 | low);
        char name[32];
        std::snprintf(name, sizeof(name), "%s%02x.json.gz", g.cb ? "cb_" : "", opcode);
        const std::filesystem::path path = dir / name;
        if (!std::filesystem::exists(path))
            continue; // the undefined opcodes have no vectors
        ++files;
        const int failures = run_file(machine.get(), *machine.bus, path, opcode, g.cb, cases);
        EXPECT_EQ(failures, 0) << name << ": " << failures << " failing cases";
    }
    gb_interp_log_enabled = log_was;
    EXPECT_GT(files, 0) << "no vector files for this group in " << dir;
    std::printf("%d files, %d cases\n", files, cases);
}

std::vector<opcode_group> all_groups() {
    std::vector<opcode_group> groups;
    for (bool cb : {false, true})
        for (unsigned high = 0; high < 16; ++high)
            groups.push_back({cb, high});
    return groups;
}

INSTANTIATE_TEST_SUITE_P(Opcodes, Sm83Vectors, ::testing::ValuesIn(all_groups()),
                         [](const ::testing::TestParamInfo<opcode_group> &param_info) {
                             char name[16];
                             std::snprintf(name, sizeof(name), "%s%Xx", param_info.param.cb ? "cb_" : "op_",
                                           param_info.param.high);
                             return std::string(name);
                         });

} // namespace
