// Writing a build: the image header, the internal declarations, the entry loop with its address
// dispatchers, and the translation units of bodies. Every instruction is lowered through one template
// (its register work, pc, the opcode table's charge, then its data access), and jumps, calls and returns
// either go on inside the body or hand control back to the entry loop.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "digest.h"
#include "gb_regs.h"
#include "program.h"

namespace {

// Native calls made by re-entries and restart calls nest on the host stack; past this depth the body
// leaves to the entry loop instead, which dispatches the same pc and so changes no emulated behaviour.
constexpr int kMaxNesting = 128;

struct text {
    std::string s;
    void put(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof(buf), fmt, ap);
        va_end(ap);
        s += buf;
    }
};

bool write_if_changed(const std::string &path, const std::string &content, std::string &error) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream old;
            old << in.rdbuf();
            if (old.str() == content)
                return true;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

const char *reg8(sm83_arg a) {
    switch (a) {
    case sm83_arg::A:
        return "ctx->a";
    case sm83_arg::B:
        return "ctx->b";
    case sm83_arg::C:
        return "ctx->c";
    case sm83_arg::D:
        return "ctx->d";
    case sm83_arg::E:
        return "ctx->e";
    case sm83_arg::H:
        return "ctx->h";
    case sm83_arg::L:
        return "ctx->l";
    default:
        return nullptr;
    }
}

bool is_pair(sm83_arg a) {
    return a == sm83_arg::BC || a == sm83_arg::DE || a == sm83_arg::HL;
}

// Pairs through the runtime's public pair helpers (gb_ops.h), which the compiler expands in place.
std::string pair_get(sm83_arg a) {
    switch (a) {
    case sm83_arg::BC:
        return "gb_bc(ctx)";
    case sm83_arg::DE:
        return "gb_de(ctx)";
    case sm83_arg::HL:
        return "gb_hl(ctx)";
    case sm83_arg::SP:
        return "ctx->sp";
    default:
        return "0";
    }
}

std::string pair_set(sm83_arg a, const std::string &value) {
    if (a == sm83_arg::SP)
        return "ctx->sp = uint16_t(" + value + ");";
    const char *setter = a == sm83_arg::BC ? "gb_set_bc" : a == sm83_arg::DE ? "gb_set_de" : "gb_set_hl";
    return std::string(setter) + "(ctx, uint16_t(" + value + "));";
}

std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof(b), "0x%04X", v & 0xFFFF);
    return b;
}
std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof(b), "0x%02X", v & 0xFF);
    return b;
}

bool is_conditional(const sm83_opcode_t &op) {
    return op.dst == sm83_arg::COND_NZ || op.dst == sm83_arg::COND_Z || op.dst == sm83_arg::COND_NC ||
           op.dst == sm83_arg::COND_C;
}

const char *condition(sm83_arg a) {
    switch (a) {
    case sm83_arg::COND_NZ:
        return "!ctx->f_z";
    case sm83_arg::COND_Z:
        return "ctx->f_z";
    case sm83_arg::COND_NC:
        return "!ctx->f_c";
    default:
        return "ctx->f_c";
    }
}

const char *alu_call(sm83_op op) {
    switch (op) {
    case sm83_op::ADD:
        return "gb_add8";
    case sm83_op::ADC:
        return "gb_adc8";
    case sm83_op::SUB:
        return "gb_sub8";
    case sm83_op::SBC:
        return "gb_sbc8";
    case sm83_op::AND:
        return "gb_and8";
    case sm83_op::XOR:
        return "gb_xor8";
    case sm83_op::OR:
        return "gb_or8";
    case sm83_op::CP:
        return "gb_cp8";
    default:
        return nullptr;
    }
}

const char *shift_call(sm83_op op) {
    switch (op) {
    case sm83_op::RLC:
        return "gb_rlc";
    case sm83_op::RRC:
        return "gb_rrc";
    case sm83_op::RL:
        return "gb_rl";
    case sm83_op::RR:
        return "gb_rr";
    case sm83_op::SLA:
        return "gb_sla";
    case sm83_op::SRA:
        return "gb_sra";
    case sm83_op::SWAP:
        return "gb_swap";
    case sm83_op::SRL:
        return "gb_srl";
    default:
        return nullptr;
    }
}

class body_writer {
  public:
    body_writer(const xlate_program &p, const xlate_body &b, text &t) : p_(p), b_(b), t_(t) {}

    // Writes the body; returns whether it was marked cold. A body with no loop of its own runs its code
    // once per entry: the compiler keeps it small and places it apart from the bodies with loops, so that
    // the code a frame repeats stays packed together in the instruction cache.
    bool write(bool exported) {
        const bool boot = p_.opt.mode == xlate_mode::boot;
        for (size_t k = 0; k < b_.insns.size(); ++k)
            position_[b_.insns[k]] = k;
        mark_loops();
        cold_ = std::find(in_loop_.begin(), in_loop_.end(), true) == in_loop_.end();
        // Runs stand outside loops as well as in them: written once, a run there spares a charge and a
        // yield test for each of its instructions but the one that pays, also for code run once per entry.
        std::vector<size_t> groups = quiet_runs();
        t_.put("%s%svoid %s(gb_context_t *ctx) {\n", cold_ ? "[[gnu::cold]] " : "", exported ? "" : "static ",
               b_.name.c_str());
        if (boot)
            t_.put("    if (!ctx->boot_rom_mapped)\n        return;\n");
        run_start_.assign(groups.size(), -1);
        for (size_t k = 0; k < groups.size(); ++k)
            for (size_t m = k; m < k + groups[k]; ++m)
                run_start_[m] = long(k);
        for (size_t g : groups)
            if (g != 0) {
                // The cycles a run owes so far, and how many it may owe before it must pay (0 outside a
                // run: a run entered at its first instruction takes a limit there, one entered anywhere
                // else pays that instruction on its own).
                t_.put("    uint32_t acc_ = 0, lim_ = 0;\n");
                break;
            }
        const int first = first_insn();
        if (b_.insns.size() > 1) {
            t_.put("    switch (ctx->pc) {\n");
            for (int i : b_.insns)
                if (i != first)
                    t_.put("    case %s: goto L_%04X;\n", hex4(p_.insns[size_t(i)].addr).c_str(),
                           p_.insns[size_t(i)].addr);
            if (b_.insns.front() != first)
                t_.put("    default: goto L_%04X;\n", p_.insns[size_t(first)].addr);
            else
                t_.put("    default: break;\n");
            t_.put("    }\n");
        }
        for (size_t k = 0; k < b_.insns.size(); ++k) {
            pos_ = k;
            const xlate_insn &in = p_.insns[size_t(b_.insns[k])];
            char dis[40];
            sm83_disassemble(in.bytes, in.len, in.addr, dis, sizeof(dis));
            t_.put("L_%04X: // %04X: %s\n", in.addr, in.addr, dis);
            if (run_start_[k] == long(k)) {
                // Entered from outside a run (nothing owed, no limit), a run takes its limit before its
                // first instruction, which then owes its charge like the others instead of paying alone.
                line("if (lim_ == 0)");
                line("    lim_ = " + p_.opt.prefix + "_run_open(ctx);");
            }
            if (run_start_[k] >= 0)
                run_member(k, size_t(run_start_[k]), groups[size_t(run_start_[k])]);
            else
                lower(in);
        }
        t_.put("}\n\n");
        return cold_;
    }

  private:
    const xlate_program &p_;
    const xlate_body &b_;
    text &t_;
    size_t pos_ = 0;
    // Positions of the body that a local backward jump repeats: there an instruction outside a run
    // charges in place; elsewhere it steps through the unit's helper.
    std::vector<bool> in_loop_;
    std::map<int, size_t> position_; // the body's position of each of its instructions (program index)
    std::vector<long> run_start_;    // per position, the first position of the run holding it, or -1
    std::string *capture_ = nullptr; // while set, simple() hands its register work here instead of writing
    bool cold_ = false;              // no loop in the body
    bool captured_ = false;

    // The ALU operation's and the shift's call: the operation set's inline body (gb_alu.h), which the
    // compiler expands in place where that pays (in a loopless body, compiled for size, it may keep the
    // call).
    static std::string alu(sm83_op op) { return "gb_alu::" + std::string(alu_call(op) + 3); }
    static std::string inc_dec(bool inc) { return inc ? "gb_alu::inc8" : "gb_alu::dec8"; }
    static std::string shift(sm83_op op) { return "gb_alu::" + std::string(shift_call(op) + 3); }

    // An instruction whose whole effect is register work and its charge: no bus access, no hook, no change
    // to the interrupt or run state, and an even count (so a double-speed charge books exactly half).
    static bool register_only(const xlate_insn &in) {
        const sm83_opcode_t &op = *in.op;
        if (in.hook >= 0 || in.force_leave || is_memory(op.dst) || is_memory(op.src) || op.cycles % 2 != 0)
            return false;
        switch (op.op) {
        case sm83_op::NOP:
        case sm83_op::LD:
        case sm83_op::INC:
        case sm83_op::DEC:
        case sm83_op::ADD:
        case sm83_op::ADC:
        case sm83_op::SUB:
        case sm83_op::SBC:
        case sm83_op::AND:
        case sm83_op::XOR:
        case sm83_op::OR:
        case sm83_op::CP:
        case sm83_op::RLCA:
        case sm83_op::RRCA:
        case sm83_op::RLA:
        case sm83_op::RRA:
        case sm83_op::DAA:
        case sm83_op::CPL:
        case sm83_op::SCF:
        case sm83_op::CCF:
        case sm83_op::RLC:
        case sm83_op::RRC:
        case sm83_op::RL:
        case sm83_op::RR:
        case sm83_op::SLA:
        case sm83_op::SRA:
        case sm83_op::SWAP:
        case sm83_op::SRL:
        case sm83_op::BIT:
        case sm83_op::RES:
        case sm83_op::SET:
            return true;
        default:
            return false;
        }
    }

    // AF as PUSH AF stacks it, once the flags are composed into F, and POP AF's setting of A and F from a
    // popped value `v`, F's low four bits reading as zero, with the flags split out of F.
    static std::string af_pushed() { return "uint16_t(ctx->a << 8 | (ctx->f & 0xF0))"; }
    std::string af_popped(const std::string &v) const {
        return "ctx->a = uint8_t(" + v + " >> 8); ctx->f = uint8_t(" + v + " & 0xF0); " + p_.opt.prefix +
               "_unpack_flags(ctx);";
    }

    // PUSH and POP, whose stack accesses come before their charge: a run makes them in place where the
    // stack lies in plain RAM (gb_push16_direct, gb_pop16_direct), whose bytes do not depend on when they
    // are accessed; anywhere else it pays what it owes and goes through the bus with pc at the instruction.
    static bool stack_op(const xlate_insn &in) {
        const sm83_opcode_t &op = *in.op;
        return (op.op == sm83_op::PUSH || op.op == sm83_op::POP) && in.hook < 0 && !in.force_leave;
    }

    // The register work of a register-only instruction, as its own lowering writes it; false if that
    // lowering is not the plain template.
    bool register_work(const xlate_insn &in, std::string &work) {
        const size_t mark = t_.s.size();
        capture_ = &work;
        captured_ = false;
        lower(in);
        capture_ = nullptr;
        const bool ok = captured_ && t_.s.size() == mark;
        t_.s.resize(mark);
        return ok;
    }

    // A load or store of one byte whose address may lie in a region the bus hands over directly (high
    // RAM, work RAM, cartridge RAM and, for loads, the ROM banks; see gb_read8_direct): a run may hold it,
    // its quiet form making the access directly, or, when the address turns out not to be such a region,
    // charging the run up to it and going on one by one from it. Nothing in those regions changes with time,
    // so the access sees what it would have seen after its charge.
    struct quiet_access {
        bool write = false;
        std::string addr;  // the address expression
        std::string use;   // a load: what is done with the byte v_; a store: the value
        std::string after; // the HL step of the increment and decrement forms
    };
    bool plain_access(const xlate_insn &in, quiet_access &a) const {
        const sm83_opcode_t &op = *in.op;
        if (in.hook >= 0 || in.force_leave)
            return false;
        const bool load = is_memory(op.src) && (op.op == sm83_op::LD || op.op == sm83_op::LDH);
        const bool store = is_memory(op.dst) && (op.op == sm83_op::LD || op.op == sm83_op::LDH);
        const bool on_a = alu_call(op.op) && op.dst == sm83_arg::A && op.src == sm83_arg::IND_HL;
        const bool bit = op.op == sm83_op::BIT && op.src == sm83_arg::IND_HL;
        if (!(load || store || on_a || bit))
            return false;
        const sm83_arg m = store ? op.dst : op.src;
        if (m == sm83_arg::IND_C)
            return false; // nearly always an I/O register
        if (m == sm83_arg::IND_N8 || m == sm83_arg::IND_N16) {
            const unsigned at =
                m == sm83_arg::IND_N8 ? 0xFF00u | in.bytes[1] : unsigned(in.bytes[1] | in.bytes[2] << 8);
            const bool ram = (at >= 0xA000 && at < 0xE000) || (at >= 0xFF80 && at < 0xFFFF);
            if (!(ram || (!store && at < 0x8000)))
                return false;
        }
        a.write = store;
        a.addr = address(in, m);
        a.after.clear();
        if (m == sm83_arg::IND_HLI || m == sm83_arg::IND_HLD)
            a.after =
                pair_set(sm83_arg::HL, pair_get(sm83_arg::HL) + (m == sm83_arg::IND_HLI ? " + 1" : " - 1"));
        if (store) {
            if (op.src == sm83_arg::SP || !(reg8(op.src) || op.src == sm83_arg::N8))
                return false;
            a.use = operand8(in, op.src);
        } else if (load) {
            if (!reg8(op.dst))
                return false;
            a.use = std::string(reg8(op.dst)) + " = uint8_t(v_);";
        } else if (on_a) {
            a.use = alu(op.op) + "(ctx, uint8_t(v_));";
        } else {
            a.use = "gb_alu::bit(ctx, " + std::to_string(op.param) + ", uint8_t(v_));";
        }
        return true;
    }

    // A JR or JP nn whose taken form stays in the function (a plain local jump, no polling loop): it may
    // close a run, which then charges it with the rest in its taken or its not-taken count.
    bool local_jump(const xlate_insn &in) const {
        const sm83_opcode_t &op = *in.op;
        if ((op.op != sm83_op::JR && op.op != sm83_op::JP) || op.dst == sm83_arg::HL || in.hook >= 0 ||
            in.force_leave || op.cycles % 2 != 0 || op.cycles_not_taken % 2 != 0)
            return false;
        const int j = in_body(in, in.target);
        return j >= 0 && p_.insns[size_t(j)].func == in.func && hram_poll_loop(in, j) < 0;
    }

    void mark_loops() {
        const size_t n = b_.insns.size();
        in_loop_.assign(n, false);
        for (size_t k = 0; k < n; ++k) {
            const xlate_insn &in = p_.insns[size_t(b_.insns[k])];
            if (!in.has_target || in.target > in.addr || !is_jump_op(*in.op))
                continue;
            const int j = in_body(in, in.target);
            if (j < 0 || p_.insns[size_t(j)].func != in.func)
                continue;
            for (size_t m = position_.at(j); m <= k; ++m)
                in_loop_[m] = true;
        }
    }
    static bool is_jump_op(const sm83_opcode_t &op) {
        return (op.op == sm83_op::JR || op.op == sm83_op::JP) && op.dst != sm83_arg::HL;
    }

    // For each position of the body, the length of the run starting there that is charged at once when
    // its charges are quiet (0: none starts there). A run is at least two instructions: register-only ones,
    // direct accesses and conditional local jumps (which leave the run when taken), each falling through to
    // the next in the body, and perhaps a local jump closing it. It starts anew at every instruction a jump
    // of the body lands on, so loops reach its quiet form.
    std::vector<size_t> quiet_runs() {
        const size_t n = b_.insns.size();
        std::vector<bool> falls(n, false), landed(n, false);
        auto lands = [&](int i) {
            if (auto it = position_.find(i); it != position_.end())
                landed[it->second] = true;
        };
        for (size_t k = 0; k < n; ++k) {
            const xlate_insn &in = p_.insns[size_t(b_.insns[k])];
            const int j = in.force_leave ? -1 : in_body(in, in.next);
            falls[k] = k + 1 < n && j == b_.insns[k + 1];
            if (!falls[k])
                lands(j);
            if (in.has_target)
                lands(in_body(in, in.target));
        }
        std::vector<size_t> runs(n, 0);
        std::string work;
        quiet_access access;
        // A conditional local jump may sit inside a run: taken, the run ends there with its taken count;
        // not taken, the run goes on.
        auto member = [&](size_t k) {
            const xlate_insn &in = p_.insns[size_t(b_.insns[k])];
            if (!falls[k])
                return false;
            if (register_only(in))
                return register_work(in, work);
            return (is_conditional(*in.op) && local_jump(in)) || stack_op(in) || plain_access(in, access);
        };
        for (size_t k = 0; k < n;) {
            if (!member(k)) {
                ++k;
                continue;
            }
            size_t m = k + 1;
            while (m < n && !landed[m] && member(m))
                ++m;
            if (m < n && !landed[m] && local_jump(p_.insns[size_t(b_.insns[m])]))
                ++m;
            if (m - k >= 2)
                runs[k] = m - k;
            k = m;
        }
        return runs;
    }

    // A member of the run of `count` instructions at position `start`, written once: each instruction
    // adds its charge to what the run owes (acc_) and pays only when that reaches the run's limit (lim_,
    // gb_tick_run_limit): below it every charge so far takes the quiet form, leaves the yield tests
    // untaken and brings no sound sample due, so one quiet charge of the total later does exactly what
    // they do one by one, and pc need not move meanwhile. At the limit the unit's run_pay helper charges
    // the quiet part, then the instruction's own count with pc where the instruction leaves it, tests
    // the yield flags and takes a new limit. An access to memory the bus hands over directly is made in
    // place below the limit (nothing there changes with time); anywhere else the run pays first and the
    // access goes through the bus. Where control leaves the run, it pays what it owes in one quiet charge;
    // its closing jump back to its first instruction keeps owing.
    void run_member(size_t k, size_t start, size_t count) {
        const xlate_insn &in = p_.insns[size_t(b_.insns[k])];
        const xlate_insn &head = p_.insns[size_t(b_.insns[start])];
        const bool last = k + 1 == start + count;
        const bool jump = last && local_jump(in);
        const bool branch = !jump && is_conditional(*in.op) && local_jump(in);
        const std::string &P = p_.opt.prefix;
        const auto owe = [&](unsigned c, uint16_t pc, const std::string &pad) {
            t_.s += pad + "    acc_ += " + std::to_string(c) + ";\n";
            t_.s += pad + "    if (acc_ >= lim_) {\n";
            t_.s += pad + "        lim_ = " + P + "_run_pay(ctx, acc_, lim_, " + std::to_string(c) + ", " +
                    hex4(pc) + ");\n";
            t_.s += pad + "        if (lim_ == kRunYield)\n" + pad + "            return;\n";
            t_.s += pad + "        acc_ = 0;\n" + pad + "    }\n";
        };
        const auto pay_all = [&](uint16_t pc, const std::string &pad) {
            t_.s += pad + "    if (acc_ != 0) {\n";
            t_.s += pad + "        ctx->pc = " + hex4(pc) + ";\n";
            t_.s += pad + "        gb_tick_quiet(ctx, acc_);\n";
            t_.s += pad + "        acc_ = 0;\n" + pad + "    }\n";
            t_.s += pad + "    lim_ = 0;\n";
        };
        if (jump || branch) {
            const int j = in_body(in, in.target);
            const bool conditional = is_conditional(*in.op);
            const std::string skip = poll_skip(in, j, conditional ? "        " : "    ");
            const std::string pad = conditional ? "    " : "";
            if (conditional)
                line(std::string("if (") + condition(in.op->dst) + ") {");
            owe(in.op->cycles, in.target, pad);
            if (skip.empty() && (in.target == head.addr || run_head(j))) {
                t_.s += pad + "    goto L_" + hex4(in.target).substr(2) + ";\n";
            } else {
                pay_all(in.target, pad);
                t_.s += skip;
                t_.s += pad + "    goto L_" + hex4(in.target).substr(2) + ";\n";
            }
            if (!conditional)
                return;
            line("}");
            owe(in.op->cycles_not_taken, in.next, "");
        } else if (register_only(in)) {
            std::string work;
            register_work(in, work);
            if (!work.empty())
                line(work);
            owe(in.op->cycles, in.next, "");
        } else if (stack_op(in)) {
            // Through the bus: what the run owes is paid first, in the quiet form as it stays under the
            // limit; the instruction's own charge then pays at once, with nothing owed and no limit.
            const sm83_opcode_t &op = *in.op;
            const bool af = op.dst == sm83_arg::AF;
            const auto pay_owed = [&](const std::string &pad) {
                line(pad + "ctx->pc = " + hex4(in.addr) + ";");
                line(pad + "if (acc_ != 0)");
                line(pad + "    gb_tick_quiet(ctx, acc_);");
            };
            if (op.op == sm83_op::PUSH) {
                const std::string value = af ? af_pushed() : pair_get(op.dst);
                if (af)
                    line(P + "_pack_flags(ctx);");
                line("if (!gb_push16_direct(ctx, " + value + ")) {");
                pay_owed("    ");
                line("    gb_push16(ctx, " + value + ");");
                line("    acc_ = lim_ = 0;");
                line("}");
            } else {
                line("{");
                line("    int32_t v_ = gb_pop16_direct(ctx);");
                line("    if (v_ < 0) {");
                pay_owed("        ");
                line("        v_ = gb_pop16(ctx);");
                line("        acc_ = lim_ = 0;");
                line("    }");
                if (af)
                    line("    " + af_popped("v_"));
                else
                    line("    " + pair_set(op.dst, "v_"));
                line("}");
            }
            owe(op.cycles, in.next, "");
        } else {
            quiet_access a;
            plain_access(in, a);
            const std::string done = "D_" + hex4(in.addr).substr(2);
            const bool steps_hl = !a.after.empty();
            line("acc_ += " + std::to_string(in.op->cycles) + ";");
            line("if (acc_ < lim_) {");
            if (a.write) {
                line("    if (gb_write8_direct(ctx, " + a.addr + ", " + a.use + ")) {");
            } else {
                line("    const int v_ = gb_read8_direct(ctx, " + a.addr + ");");
                line("    if (v_ >= 0) {");
                line("        " + a.use);
            }
            if (steps_hl)
                line("        " + a.after);
            line("        goto " + done + ";");
            line("    }");
            line("}");
            // The HL-stepping forms make their access with pc at the instruction itself.
            line(P + "_run_settle(ctx, acc_, lim_, " + std::to_string(in.op->cycles) + ", " +
                 hex4(steps_hl ? in.addr : in.next) + ");");
            if (a.write) {
                line("gb_write8_plain(ctx, " + a.addr + ", " + a.use + ");");
            } else {
                line("{");
                line("    const int v_ = gb_read8_plain(ctx, " + a.addr + ");");
                line("    " + a.use);
                line("}");
            }
            if (steps_hl) {
                line(a.after);
                set_pc(in.next);
            }
            // A new limit pays off when register work follows; before another access (most likely
            // through the bus again) or the run's end, the run goes on without one.
            const auto work = [&](const xlate_insn &after) {
                return register_only(after) || stack_op(after) || local_jump(after);
            };
            const bool work_next = !last && work(p_.insns[size_t(b_.insns[k + 1])]);
            if (work_next) {
                line("lim_ = " + P + "_run_limit(ctx);");
                line("if (lim_ == kRunYield)");
                line("    return;");
            } else {
                t_.s += yield();
                line("lim_ = 0;");
            }
            line("acc_ = 0;");
            t_.s += done + ":\n";
        }
        if (!last)
            return;
        // A closing conditional jump not taken may lead out of the body, or elsewhere in it; into another
        // run, the owing goes on there.
        const int j = in.force_leave ? -1 : in_body(in, in.next);
        if (j >= 0 && !run_head(j) && owing_transfer(p_.insns[size_t(j)]))
            return; // a RET: nothing follows
        if (!run_head(j))
            pay_all(in.next, "");
        if (j < 0)
            line("return;");
        else if (!(k + 1 < b_.insns.size() && b_.insns[k + 1] == j))
            line("goto L_" + hex4(in.next).substr(2) + ";");
    }

    // A plain RET or CALL nn right after a run takes what the run owes with its own charges (a run that
    // closes by falling into one): the RET in the runtime (gb_ret_owing), the CALL here, pushing in place
    // where the stack lies in plain RAM and paying the whole as the run pays; where the push must go
    // through the bus, the run pays first and the CALL takes its own form below. True when it wrote the
    // whole RET, false when the run's own ending is still to follow (after a CALL's form in place);
    // the instruction's own lowering, for entries elsewhere, follows either way.
    bool owing_transfer(const xlate_insn &t) {
        const sm83_opcode_t &op = *t.op;
        if (t.hook >= 0 || t.force_leave || is_conditional(op))
            return false;
        if (op.op == sm83_op::RET) {
            line("gb_ret_owing(ctx, acc_, " + hex4(t.addr) + ");");
            line("return;");
            return true;
        }
        if (op.op != sm83_op::CALL)
            return false;
        const std::string c = std::to_string(op.cycles);
        line("if (gb_push16_direct(ctx, " + hex4(t.next) + ")) {");
        line("    " + p_.opt.prefix + "_run_settle(ctx, acc_ + " + c + ", lim_, " + c + ", " +
             hex4(t.target) + ");");
        line("    return;");
        line("}");
        return false;
    }

    // Whether instruction `i` (an index into the program, or -1) begins a run of this body. Runs are
    // entered only at their first instruction, and only run code lies between two runs on such a path, so
    // a run that goes on into another may keep owing: what it owes is below the limit it took, which no
    // charge has spent since.
    bool run_head(int i) const {
        const auto it = position_.find(i);
        return it != position_.end() && run_start_[it->second] == long(it->second);
    }

    int first_insn() const {
        const uint32_t key = p_.funcs[size_t(b_.funcs[0])].entry;
        return p_.find(xlate_key_bank(key), xlate_key_addr(key));
    }
    bool boot() const { return p_.opt.mode == xlate_mode::boot; }
    const char *yield() const {
        return boot()
                   ? "    if ((ctx->stopped | ctx->single_step) || !ctx->boot_rom_mapped)\n        return;\n"
                   : "    if (ctx->stopped | ctx->single_step)\n        return;\n";
    }

    // The instruction of this body at `addr` (same bank and region), or -1.
    int in_body(const xlate_insn &from, uint16_t addr) const {
        if (xlate_region(addr) != xlate_region(from.addr))
            return -1;
        const int j = p_.find(from.bank, addr);
        return j >= 0 && p_.insns[size_t(j)].body == from.body ? j : -1;
    }

    void line(const std::string &s) { t_.s += "    " + s + "\n"; }
    void set_pc(unsigned v) { line("ctx->pc = " + hex4(v) + ";"); }
    void charge(unsigned c) { line("gb_add_cycles(ctx, " + std::to_string(c) + ");"); }
    // The opcode table's counts: the whole (taken) duration, the not-taken one, and the two parts of a
    // read-modify-write, charged before the read and between the read and the write.
    void charge_all(const xlate_insn &in) { charge(in.op->cycles); }
    void charge_before_read(const xlate_insn &in) { charge(in.op->cycles - sm83_rmw_write_cycles); }
    void charge_before_write() {
        line("    gb_add_cycles(ctx, " + std::to_string(sm83_rmw_write_cycles) + ");");
    }

    // The instruction's work, pc, charge and data access are written: go on at `next` in this body (first
    // returning when the CPU stopped or is single-stepping), or end the body there.
    void go_on(const xlate_insn &in, uint16_t next) {
        const int j = in.force_leave ? -1 : in_body(in, next);
        if (j < 0) {
            line("return;");
            return;
        }
        t_.s += yield();
        const bool follows = pos_ + 1 < b_.insns.size() && b_.insns[pos_ + 1] == j;
        if (!follows)
            t_.put("    goto L_%04X;\n", next);
    }

    // A native call with its nesting bound; returns afterwards.
    void native_call(const std::string &callee) {
        const std::string nest = p_.opt.prefix + "_nesting";
        line("if (" + nest + " >= " + std::to_string(kMaxNesting) + ")");
        line("    return;");
        line("++" + nest + ";");
        line(callee + "(ctx);");
        line("--" + nest + ";");
        line("return;");
    }

    std::string operand8(const xlate_insn &in, sm83_arg a) const {
        if (const char *r = reg8(a))
            return r;
        if (a == sm83_arg::N8) {
            if (in.hook >= 0) {
                const xlate_hook &h = p_.opt.hooks[size_t(in.hook)];
                return "gb_hook_immediate(ctx, " + hex2(h.bank) + ", " + hex4(h.addr) + ", " + hex2(h.value) +
                       ")";
            }
            return hex2(in.bytes[1]);
        }
        return "0";
    }

    // The address expression of a memory operand.
    std::string address(const xlate_insn &in, sm83_arg a) const {
        const uint16_t nn = uint16_t(in.bytes[1] | in.bytes[2] << 8);
        switch (a) {
        case sm83_arg::IND_BC:
            return pair_get(sm83_arg::BC);
        case sm83_arg::IND_DE:
            return pair_get(sm83_arg::DE);
        case sm83_arg::IND_HL:
        case sm83_arg::IND_HLI:
        case sm83_arg::IND_HLD:
            return pair_get(sm83_arg::HL);
        case sm83_arg::IND_C:
            return "uint16_t(0xFF00 | ctx->c)";
        case sm83_arg::IND_N8:
            return hex4(0xFF00u | in.bytes[1]);
        case sm83_arg::IND_N16:
            return hex4(nn);
        default:
            return "0";
        }
    }
    static bool is_memory(sm83_arg a) {
        return a == sm83_arg::IND_BC || a == sm83_arg::IND_DE || a == sm83_arg::IND_HL ||
               a == sm83_arg::IND_HLI || a == sm83_arg::IND_HLD || a == sm83_arg::IND_C ||
               a == sm83_arg::IND_N8 || a == sm83_arg::IND_N16;
    }

    // The instruction template: the register work, pc, the table's charge, then the data access.
    void simple(const xlate_insn &in, const std::string &work, const std::string &access = "") {
        if (capture_) {
            captured_ = access.empty();
            *capture_ = work;
            return;
        }
        if (!work.empty())
            line(work);
        if (access.empty())
            return step(in, in.op->cycles);
        set_pc(in.next);
        charge_all(in);
        line(access);
        go_on(in, in.next);
    }

    // pc at the next instruction and a charge of `cycles`, then on at it as go_on does; outside loops the
    // three are one call of the unit's step helper.
    void step(const xlate_insn &in, unsigned cycles) {
        if (in_loop_[pos_]) {
            set_pc(in.next);
            charge(cycles);
            go_on(in, in.next);
            return;
        }
        const std::string call =
            p_.opt.prefix + "_step(ctx, " + std::to_string(cycles) + ", " + hex4(in.next) + ")";
        const int j = in.force_leave ? -1 : in_body(in, in.next);
        if (j < 0) {
            line(call + ";");
            line("return;");
            return;
        }
        line("if (" + call + ")");
        line("    return;");
        if (!(pos_ + 1 < b_.insns.size() && b_.insns[pos_ + 1] == j))
            t_.put("    goto L_%04X;\n", in.next);
    }

    void lower_ld(const xlate_insn &in) {
        const sm83_opcode_t &op = *in.op;
        const sm83_arg d = op.dst, s = op.src;
        const uint16_t nn = uint16_t(in.bytes[1] | in.bytes[2] << 8);
        if (d == sm83_arg::IND_HLI || d == sm83_arg::IND_HLD || s == sm83_arg::IND_HLI ||
            s == sm83_arg::IND_HLD) {
            // The access sees pc at the instruction itself; HL steps after it.
            const bool inc = d == sm83_arg::IND_HLI || s == sm83_arg::IND_HLI;
            set_pc(in.addr);
            charge_all(in);
            if (d == sm83_arg::A)
                line("ctx->a = uint8_t(gb_read8_plain(ctx, " + pair_get(sm83_arg::HL) + "));");
            else
                line("gb_write8_plain(ctx, " + pair_get(sm83_arg::HL) + ", ctx->a);");
            line(pair_set(sm83_arg::HL, pair_get(sm83_arg::HL) + (inc ? " + 1" : " - 1")));
            set_pc(in.next);
            go_on(in, in.next);
            return;
        }
        if (d == sm83_arg::IND_N16 && s == sm83_arg::SP)
            return simple(in, "", "gb_write16(ctx, " + hex4(nn) + ", ctx->sp);");
        if (d == sm83_arg::SP && s == sm83_arg::HL)
            return simple(in, "ctx->sp = " + pair_get(sm83_arg::HL) + ";");
        if (d == sm83_arg::HL && s == sm83_arg::SP_S8)
            return simple(in, "gb_ld_hl_sp_e8(ctx, int8_t(" + hex2(in.bytes[1]) + "));");
        if ((is_pair(d) || d == sm83_arg::SP) && s == sm83_arg::N16)
            return simple(in, pair_set(d, hex4(nn)));
        if (is_memory(s))
            return simple(in, "",
                          std::string(reg8(d)) + " = uint8_t(gb_read8_plain(ctx, " + address(in, s) + "));");
        if (is_memory(d))
            return simple(in, "", "gb_write8_plain(ctx, " + address(in, d) + ", " + operand8(in, s) + ");");
        if (d == s)
            return simple(in, "");
        return simple(in, std::string(reg8(d)) + " = " + operand8(in, s) + ";");
    }

    void lower_alu(const xlate_insn &in) {
        const sm83_opcode_t &op = *in.op;
        const sm83_arg v = (op.dst == sm83_arg::A && op.src != sm83_arg::NONE) ? op.src : op.dst;
        const std::string call = alu(op.op);
        if (v == sm83_arg::IND_HL)
            return simple(in, "",
                          call + "(ctx, uint8_t(gb_read8_plain(ctx, " + pair_get(sm83_arg::HL) + ")));");
        return simple(in, call + "(ctx, " + operand8(in, v) + ");");
    }

    void lower_inc_dec(const xlate_insn &in) {
        const sm83_opcode_t &op = *in.op;
        const bool inc = op.op == sm83_op::INC;
        if (const char *r = reg8(op.dst))
            return simple(in, std::string(r) + " = " + inc_dec(inc) + "(ctx, " + r + ");");
        if (op.dst == sm83_arg::IND_HL) {
            set_pc(in.next);
            charge_before_read(in);
            line("{");
            line("    const uint16_t hl_ = " + pair_get(sm83_arg::HL) + ";");
            line("    const uint8_t v_ = " + inc_dec(inc) + "(ctx, uint8_t(gb_read8_plain(ctx, hl_)));");
            charge_before_write();
            line("    gb_write8_plain(ctx, hl_, v_);");
            line("}");
            go_on(in, in.next);
            return;
        }
        return simple(in, pair_set(op.dst, pair_get(op.dst) + (inc ? " + 1" : " - 1")));
    }

    void lower_cb(const xlate_insn &in) {
        const sm83_opcode_t &op = *in.op;
        const bool bitop = op.op == sm83_op::BIT || op.op == sm83_op::RES || op.op == sm83_op::SET;
        const sm83_arg target = bitop ? op.src : op.dst;
        const unsigned mask = 1u << op.param;
        if (target != sm83_arg::IND_HL) {
            const std::string r = reg8(target);
            if (op.op == sm83_op::BIT)
                return simple(in, "gb_alu::bit(ctx, " + std::to_string(op.param) + ", " + r + ");");
            if (op.op == sm83_op::RES)
                return simple(in, r + " = uint8_t(" + r + " & " + hex2(~mask) + ");");
            if (op.op == sm83_op::SET)
                return simple(in, r + " = uint8_t(" + r + " | " + hex2(mask) + ");");
            return simple(in, r + " = " + shift(op.op) + "(ctx, " + r + ");");
        }
        const std::string hl = pair_get(sm83_arg::HL);
        if (op.op == sm83_op::BIT)
            return simple(in, "",
                          "gb_alu::bit(ctx, " + std::to_string(op.param) + ", uint8_t(gb_read8_plain(ctx, " +
                              hl + ")));");
        set_pc(in.next);
        charge_before_read(in);
        line("{");
        line("    const uint16_t hl_ = " + hl + ";");
        if (op.op == sm83_op::RES || op.op == sm83_op::SET) {
            line("    const uint8_t v_ = uint8_t(gb_read8_plain(ctx, hl_));");
            charge_before_write();
            line(op.op == sm83_op::RES ? "    gb_write8_plain(ctx, hl_, uint8_t(v_ & " + hex2(~mask) + "));"
                                       : "    gb_write8_plain(ctx, hl_, uint8_t(v_ | " + hex2(mask) + "));");
        } else {
            line("    const uint8_t v_ = " + shift(op.op) + "(ctx, uint8_t(gb_read8_plain(ctx, hl_)));");
            charge_before_write();
            line("    gb_write8_plain(ctx, hl_, v_);");
        }
        line("}");
        go_on(in, in.next);
    }

    // A JR Z that closes the loop `LDH A,(n); OR A; JR Z,back` on a high-RAM byte n (no hooked site in it):
    // n, whose whole iterations the runtime may charge at once; -1 for any other jump.
    int hram_poll_loop(const xlate_insn &jr, int target) const {
        if (jr.bytes[0] != 0x28 || target < 0 || jr.target != uint16_t(jr.addr - 3) || jr.hook >= 0)
            return -1;
        const xlate_insn &ldh = p_.insns[size_t(target)];
        const int k = in_body(ldh, ldh.next);
        if (k < 0 || ldh.hook >= 0 || ldh.len != 2 || ldh.bytes[0] != 0xF0 || ldh.bytes[1] < 0x80 ||
            ldh.bytes[1] == 0xFF)
            return -1;
        const xlate_insn &orr = p_.insns[size_t(k)];
        if (orr.hook >= 0 || orr.bytes[0] != 0xB7 || orr.next != jr.addr || orr.func != jr.func)
            return -1;
        return ldh.bytes[1];
    }

    // A JR NZ, Z, NC or C that closes the loop `LDH A,($FF44); CP n; JR cc,back` (no hooked site in it):
    // n, whose whole iterations that read the same line the runtime may charge at once; -1 for any other
    // jump.
    int ly_poll_loop(const xlate_insn &jr, int target) const {
        const uint8_t op = jr.bytes[0];
        if ((op != 0x20 && op != 0x28 && op != 0x30 && op != 0x38) || target < 0 ||
            jr.target != uint16_t(jr.addr - 4) || jr.hook >= 0)
            return -1;
        const xlate_insn &ldh = p_.insns[size_t(target)];
        const int k = in_body(ldh, ldh.next);
        if (k < 0 || ldh.hook >= 0 || ldh.len != 2 || ldh.bytes[0] != 0xF0 || ldh.bytes[1] != 0x44)
            return -1;
        const xlate_insn &cp = p_.insns[size_t(k)];
        if (cp.hook >= 0 || cp.len != 2 || cp.bytes[0] != 0xFE || cp.next != jr.addr || cp.func != jr.func)
            return -1;
        return cp.bytes[1];
    }

    // A JR NZ that closes the countdown `DEC r; JR NZ,back` (no hooked site in it): the register,
    // whose iterations that leave it above zero the runtime may charge at once; null for any other jump.
    const char *countdown_loop(const xlate_insn &jr, int target) const {
        if (jr.bytes[0] != 0x20 || target < 0 || jr.target != uint16_t(jr.addr - 1) || jr.hook >= 0)
            return nullptr;
        const xlate_insn &dec = p_.insns[size_t(target)];
        if (dec.hook >= 0 || dec.op->op != sm83_op::DEC || dec.next != jr.addr || dec.func != jr.func)
            return nullptr;
        return reg8(dec.op->dst);
    }

    // The runtime call that charges a polling loop's quiet iterations at once, for a taken local jump `jr`
    // to instruction `target` that closes one; empty for any other jump.
    std::string poll_skip(const xlate_insn &jr, int target, const char *pad) const {
        if (const int n = hram_poll_loop(jr, target); n >= 0)
            return std::string(pad) + "gb_poll_skip_hram(ctx, " + hex2(unsigned(n)) + ");\n";
        if (const int n = ly_poll_loop(jr, target); n >= 0)
            return std::string(pad) + "gb_poll_skip_ly(ctx, " + hex2(unsigned(n)) + ", " + hex2(jr.bytes[0]) +
                   ");\n";
        if (const char *reg = countdown_loop(jr, target))
            return std::string(pad) + "gb_poll_skip_countdown(ctx, &" + reg + ");\n";
        return "";
    }

    // JR and JP nn, taken: the local, re-entry and leaving forms.
    void jump_taken(const xlate_insn &in, bool conditional) {
        const int j = in_body(in, in.target);
        const bool local = j >= 0 && p_.insns[size_t(j)].func == in.func;
        const bool reentry = j >= 0 && !local && !boot();
        if (local) {
            set_pc(in.target);
            charge_all(in);
            t_.s += yield();
            t_.s += poll_skip(in, j, "    ");
            t_.put("    goto L_%04X;\n", in.target);
        } else if (reentry) {
            // Another function of this body: the body calls itself and resumes at the target.
            if (conditional) {
                set_pc(in.target);
                charge_all(in);
                t_.s += yield();
            } else {
                charge_all(in);
                set_pc(in.target);
                line("if (ctx->single_step)");
                line("    return;");
            }
            native_call(b_.name);
        } else if (conditional) {
            set_pc(in.target);
            charge_all(in);
            line("return;");
        } else {
            charge_all(in);
            set_pc(in.target);
            line("return;");
        }
    }

    void lower_rst(const xlate_insn &in) {
        line("gb_push16(ctx, " + hex4(in.next) + ");");
        set_pc(in.target);
        charge_all(in);
        auto it = p_.func_by_entry.find(xlate_key(0, in.target));
        if (boot() || it == p_.func_by_entry.end()) {
            line("return;");
            return;
        }
        const xlate_function &f = p_.funcs[size_t(it->second)];
        const xlate_body &tb = p_.bodies[size_t(f.body)];
        t_.s += yield();
        native_call(tb.unit == b_.unit ? tb.name : f.entry_name);
    }

    void lower(const xlate_insn &in) {
        const sm83_opcode_t &op = *in.op;
        switch (op.op) {
        case sm83_op::NOP:
            return simple(in, "");
        case sm83_op::LD:
            return lower_ld(in);
        case sm83_op::LDH:
            return lower_ld(in);
        case sm83_op::ADD:
            if (op.dst == sm83_arg::HL)
                return simple(in, "gb_alu::add_hl16(ctx, " + pair_get(op.src) + ");");
            if (op.dst == sm83_arg::SP)
                return simple(in, "gb_add_sp_e8(ctx, int8_t(" + hex2(in.bytes[1]) + "));");
            return lower_alu(in);
        case sm83_op::ADC:
        case sm83_op::SUB:
        case sm83_op::SBC:
        case sm83_op::AND:
        case sm83_op::XOR:
        case sm83_op::OR:
        case sm83_op::CP:
            return lower_alu(in);
        case sm83_op::INC:
        case sm83_op::DEC:
            return lower_inc_dec(in);
        case sm83_op::RLCA:
            return simple(in, "gb_alu::rlca(ctx);");
        case sm83_op::RRCA:
            return simple(in, "gb_alu::rrca(ctx);");
        case sm83_op::RLA:
            return simple(in, "gb_alu::rla(ctx);");
        case sm83_op::RRA:
            return simple(in, "gb_alu::rra(ctx);");
        case sm83_op::DAA:
            return simple(in, "gb_daa(ctx);");
        case sm83_op::CPL:
            return simple(in, "ctx->a = uint8_t(~ctx->a); ctx->f_n = 1; ctx->f_h = 1;");
        case sm83_op::SCF:
            return simple(in, "ctx->f_n = 0; ctx->f_h = 0; ctx->f_c = 1;");
        case sm83_op::CCF:
            return simple(in, "ctx->f_n = 0; ctx->f_h = 0; ctx->f_c = ctx->f_c ? 0 : 1;");
        case sm83_op::DI:
            return simple(in, "ctx->ime = 0; ctx->ime_pending = 0;");
        case sm83_op::EI:
            return simple(in, "ctx->ime_pending = 2; gb_tick_replan(ctx);");
        case sm83_op::PUSH:
            if (op.dst == sm83_arg::AF)
                return simple(in, p_.opt.prefix + "_pack_flags(ctx); gb_push16(ctx, " + af_pushed() + ");");
            return simple(in, "gb_push16(ctx, " + pair_get(op.dst) + ");");
        case sm83_op::POP:
            if (op.dst == sm83_arg::AF)
                return simple(in, "{ const uint16_t v_ = gb_pop16(ctx); " + af_popped("v_") + " }");
            return simple(in, pair_set(op.dst, "gb_pop16(ctx)"));
        case sm83_op::HALT:
            line("if (!ctx->ime) {");
            line("    const uint8_t ie_ = uint8_t(gb_read8(ctx, " + hex4(REG_IE) + "));");
            line("    const uint8_t if_ = uint8_t(gb_read8(ctx, " + hex4(REG_IF) + "));");
            line("    if (ie_ & if_ & " + hex2(INT_MASK) + ") {");
            line("        ctx->halt_bug = 1;");
            line("        ctx->pc = " + hex4(in.next) + ";");
            line("        gb_add_cycles(ctx, " + std::to_string(op.cycles) + ");");
            line("        return;");
            line("    }");
            line("}");
            set_pc(in.next);
            line("gb_halt(ctx);");
            charge_all(in);
            line("return;");
            return;
        case sm83_op::STOP:
            set_pc(uint16_t(in.addr + 2));
            line("gb_stop(ctx);");
            charge_all(in);
            line("return;");
            return;
        case sm83_op::UNDEFINED:
            // No instruction runs after an undefined opcode: the emulated CPU locks, the host goes on. Its
            // fetch takes the machine cycle the opcode table gives, as in the interpreter.
            set_pc(in.addr);
            charge_all(in);
            line("gb_lock_cpu(ctx);");
            line("return;");
            return;
        case sm83_op::JR:
        case sm83_op::JP:
            if (op.dst == sm83_arg::HL) {
                line("gb_jp_hl(ctx);");
                charge_all(in);
                line("return;");
                return;
            }
            if (is_conditional(op)) {
                line(std::string("if (") + condition(op.dst) + ") {");
                const size_t mark = t_.s.size();
                jump_taken(in, true);
                indent_from(mark);
                line("}");
                step(in, in.op->cycles_not_taken);
                return;
            }
            jump_taken(in, false);
            return;
        case sm83_op::CALL:
            if (is_conditional(op)) {
                line(std::string("if (") + condition(op.dst) + ") {");
                line("    gb_push16(ctx, " + hex4(in.next) + ");");
                line("    ctx->pc = " + hex4(in.target) + ";");
                line("    gb_add_cycles(ctx, " + std::to_string(op.cycles) + ");");
                line("    return;");
                line("}");
                step(in, in.op->cycles_not_taken);
                return;
            }
            line("gb_push16(ctx, " + hex4(in.next) + ");");
            set_pc(in.target);
            charge_all(in);
            line("return;");
            return;
        case sm83_op::RET:
            if (is_conditional(op)) {
                line(std::string("if (") + condition(op.dst) + ") {");
                line("    gb_ret(ctx, true, false);");
                line("    return;");
                line("}");
                step(in, in.op->cycles_not_taken);
                return;
            }
            line("gb_ret(ctx, false, false);");
            line("return;");
            return;
        case sm83_op::RETI:
            line("gb_ret(ctx, false, true);");
            line("return;");
            return;
        case sm83_op::RST:
            return lower_rst(in);
        default:
            return lower_cb(in);
        }
    }

    void indent_from(size_t mark) {
        std::string tail = t_.s.substr(mark);
        t_.s.resize(mark);
        size_t at = 0;
        while (at < tail.size()) {
            const size_t nl = tail.find('\n', at);
            const std::string ln = tail.substr(at, nl - at);
            t_.s += (ln.rfind("L_", 0) == 0 ? "" : "    ") + ln + "\n";
            at = nl == std::string::npos ? tail.size() : nl + 1;
        }
    }
};

bool uses_flag_helpers(const xlate_program &p, int unit) {
    for (int b : p.units[size_t(unit)])
        for (int i : p.bodies[size_t(b)].insns)
            if (p.insns[size_t(i)].bytes[0] == 0xF5 || p.insns[size_t(i)].bytes[0] == 0xF1)
                return true;
    return false;
}

std::string unit_file(const xlate_program &p, int u) {
    const std::string &P = p.opt.prefix;
    text t;
    t.put("// Translated code of %s, unit %d (generated; do not edit).\n", P.c_str(), u);
    t.put("#include \"gb.h\"\n#include \"gb_alu.h\"\n#include \"%s_build.h\"\n\n", P.c_str());
    bool any_private = false;
    for (int b : p.units[size_t(u)])
        any_private = any_private || p.bodies[size_t(b)].is_private;
    if (any_private) {
        // A private body's entry functions are other names of the body itself (aliases of its assembler
        // name): entering one runs the body's own code, with no stub between the dispatcher and the body.
        // An alias carries fewer attributes than the compiler finds for its body; callers assume less.
        t.put("#if defined(__GNUC__) && !defined(__clang__)\n"
              "#pragma GCC diagnostic ignored \"-Wmissing-attributes\"\n#endif\n");
        for (int b : p.units[size_t(u)])
            if (p.bodies[size_t(b)].is_private)
                t.put("[[maybe_unused]] static void %s(gb_context_t *ctx) __asm__(\"%s\");\n",
                      p.bodies[size_t(b)].name.c_str(), p.bodies[size_t(b)].name.c_str());
        t.put("\n");
    }
    // A run's payments (see run_member): what it owes, `acc` cycles with its last instruction's `n`
    // included, charged with pc at `pc`: at once in the quiet form when all of it stays under the room and
    // the part before that instruction under the limit `lim` (a sound sample may then fall due only with
    // the last charge, and is made after it, as one by one) or, reaching the room, as gb_tick_reach makes
    // them, else that part in the quiet form and the instruction's own charge in whatever form it takes
    // (run_settle); run_pay then answers the limit for what the run may owe next, or kRunYield when the
    // body yields (run_limit); run_open is the limit a run takes where it is entered, 0 when the body is
    // about to yield (the first instruction then pays and yields on its own, as outside a run). One copy
    // per unit.
    const char *yields = p.opt.mode == xlate_mode::boot
                             ? "(ctx->stopped | ctx->single_step) || !ctx->boot_rom_mapped"
                             : "(ctx->stopped | ctx->single_step) != 0";
    t.put("[[maybe_unused]] static constexpr uint32_t kRunYield = 0xFFFFFFFFu;\n\n");
    t.put("[[maybe_unused, gnu::noinline]] static uint32_t %s_run_limit(gb_context_t *ctx) {\n"
          "    return %s ? kRunYield : gb_tick_run_limit(ctx);\n}\n\n",
          P.c_str(), yields);
    t.put("[[maybe_unused, gnu::noinline]] static uint32_t %s_run_open(gb_context_t *ctx) {\n"
          "    return %s ? 0 : gb_tick_run_limit(ctx);\n}\n\n",
          P.c_str(), yields);
    t.put("[[maybe_unused, gnu::noinline]] static void %s_run_settle(gb_context_t *ctx, uint32_t acc, "
          "uint32_t lim, uint32_t n, uint16_t pc) {\n"
          "    ctx->pc = pc;\n"
          "    if (acc - n < lim) {\n"
          "        if (acc < ctx->tick_room)\n            gb_tick_quiet(ctx, acc);\n"
          "        else\n            gb_tick_reach(ctx, acc, n);\n"
          "    } else {\n"
          "        if (acc != n)\n            gb_tick_quiet(ctx, acc - n);\n"
          "        gb_add_cycles(ctx, n);\n    }\n}\n\n",
          P.c_str());
    t.put("[[maybe_unused, gnu::noinline]] static uint32_t %s_run_pay(gb_context_t *ctx, uint32_t acc, "
          "uint32_t lim, uint32_t n, uint16_t pc) {\n"
          "    %s_run_settle(ctx, acc, lim, n, pc);\n"
          "    return %s_run_limit(ctx);\n}\n\n",
          P.c_str(), P.c_str(), P.c_str());
    // One instruction outside loops: pc, the counted charge (its commonest form in place, so that a step
    // makes one call), and whether the body yields. One copy per unit, so that code run once per entry
    // keeps its size and its compile time down.
    t.put(
        "[[maybe_unused, gnu::noinline]] static bool %s_step(gb_context_t *ctx, uint32_t n, uint16_t pc) {\n"
        "    ctx->pc = pc;\n    gb_charge(ctx, n);\n    return %s;\n}\n\n",
        P.c_str(), yields);
    if (uses_flag_helpers(p, u)) {
        // The unit's own flag helpers, over the runtime's one rule for composing and splitting F.
        t.put("[[maybe_unused]] static inline void %s_unpack_flags(gb_context_t *ctx) {\n"
              "    gb_unpack_flags(ctx, ctx->f);\n}\n\n",
              P.c_str());
        t.put("[[maybe_unused]] static inline void %s_pack_flags(gb_context_t *ctx) {\n"
              "    ctx->f = gb_pack_flags(ctx);\n}\n\n",
              P.c_str());
    }
    std::map<int, bool> cold;
    for (int b : p.units[size_t(u)])
        if (p.bodies[size_t(b)].is_private)
            cold[b] = body_writer(p, p.bodies[size_t(b)], t).write(false);
    for (int b : p.units[size_t(u)]) {
        const xlate_body &body = p.bodies[size_t(b)];
        if (!body.is_private) {
            body_writer(p, body, t).write(true);
            continue;
        }
        for (int f : body.funcs)
            t.put("%svoid %s(gb_context_t *ctx) __attribute__((alias(\"%s\")));\n",
                  cold[b] ? "[[gnu::cold]] " : "", p.funcs[size_t(f)].entry_name.c_str(), body.name.c_str());
        t.put("\n");
    }
    return t.s;
}

std::string build_header(const xlate_program &p) {
    const std::string &P = p.opt.prefix;
    text t;
    t.put("// Entry functions of the translated build %s (generated; do not edit).\n#pragma once\n\n",
          P.c_str());
    t.put("#include \"gb.h\"\n\n");
    t.put("// The entry loop: stores the address in pc and runs translated code from there.\n");
    t.put("void %s_dispatch(gb_context_t *ctx, uint16_t addr);\n", P.c_str());
    t.put("// Depth of native calls made by re-entries and restart calls.\nextern int %s_nesting;\n\n",
          P.c_str());
    for (const xlate_body &b : p.bodies)
        for (int f : b.funcs)
            t.put("void %s(gb_context_t *ctx);\n", p.funcs[size_t(f)].entry_name.c_str());
    return t.s;
}

std::string image_header(const xlate_program &p) {
    const std::string &P = p.opt.prefix;
    const auto sha = xlate_sha256(p.image.data(), p.image.size());
    text t;
    t.put("// Digests of the image that %s was translated from (generated; do not edit).\n#pragma once\n\n"
          "#include <cstdint>\n\n",
          P.c_str());
    t.put("inline constexpr uint32_t %s_image_size = %zu;\n", P.c_str(), p.image.size());
    t.put("inline constexpr uint32_t %s_image_crc32 = 0x%08Xu;\n", P.c_str(),
          xlate_crc32(p.image.data(), p.image.size()));
    t.put("inline constexpr char %s_image_sha256_hex[] = \"%s\";\n", P.c_str(),
          xlate_hex(sha.data(), sha.size()).c_str());
    t.put("inline constexpr uint8_t %s_image_sha256[32] = {", P.c_str());
    for (size_t i = 0; i < sha.size(); ++i)
        t.put("%s0x%02X", i ? ", " : "", sha[i]);
    t.put("};\n");
    return t.s;
}

// One dispatcher: a switch on the address (and, for banked pages, on the bank) that calls the entry
// function owning each known instruction start; anything else is the miss path.
void write_dispatcher(const xlate_program &p, text &t, int page, bool banked,
                      const std::map<uint16_t, std::map<uint16_t, std::string>> &cases) {
    const std::string &P = p.opt.prefix;
    t.put("void %s_dispatch_page_%02x(gb_context_t *ctx, uint16_t addr, uint8_t bank) {\n", P.c_str(), page);
    if (!cases.empty()) {
        t.put("    switch (addr) {\n");
        if (!banked) {
            // Consecutive starts of one function share their call.
            auto it = cases.begin();
            while (it != cases.end()) {
                const std::string &fn = it->second.begin()->second;
                auto run = it;
                while (run != cases.end() && run->second.begin()->second == fn) {
                    t.put("    case 0x%04X:\n", run->first);
                    ++run;
                }
                t.put("        %s(ctx);\n        return;\n", fn.c_str());
                it = run;
            }
        } else {
            for (const auto &[addr, by_bank] : cases) {
                t.put("    case 0x%04X:\n        switch (bank) {\n", addr);
                for (const auto &[bank, fn] : by_bank)
                    t.put("        case %u:\n            %s(ctx);\n            return;\n", bank, fn.c_str());
                t.put("        }\n        break;\n");
            }
        }
        t.put("    }\n");
    }
    t.put("    %s_miss(ctx, addr, bank);\n}\n\n", P.c_str());
}

std::string dispatch_file(const xlate_program &p) {
    const std::string &P = p.opt.prefix;
    const bool boot = p.opt.mode == xlate_mode::boot;
    // page -> address -> bank -> entry function
    std::map<int, std::map<uint16_t, std::map<uint16_t, std::string>>> pages;
    for (const xlate_insn &in : p.insns) {
        const int page = in.addr >> 8;
        const uint16_t bank = xlate_region_bank(in.addr, in.bank);
        if (in.addr >= 0x8000 && !(p.opt.hram_routine && page == 0xFF))
            continue;
        pages[page][in.addr][in.addr >= 0x8000 ? in.bank : bank] = p.funcs[size_t(in.func)].entry_name;
    }
    text t;
    t.put("// Entry loop and address dispatchers of %s (generated; do not edit).\n", P.c_str());
    t.put("#include <cstdio>\n\n#include \"gb.h\"\n#include \"%s_build.h\"\n\n", P.c_str());
    t.put("int %s_nesting = 0;\n\n", P.c_str());
    if (!boot)
        t.put("// The game may run an address itself (its hook table); without one the answer is 0.\n"
              "#include \"game_seam.h\"\n\n");
    // The miss path, out of line: the dispatchers then keep no frame of their own, so that every case is
    // one tail jump into its entry function, and the rarely run path stays apart from them.
    t.put(
        "[[gnu::cold, gnu::noinline]] static void %s_miss(gb_context_t *ctx, uint16_t addr, uint8_t bank) {\n"
        "    gb_dispatch_miss(ctx, bank, addr);\n    gb_interpret(ctx, addr);\n}\n\n",
        P.c_str());

    std::vector<int> routed; // pages that have a dispatcher
    if (boot) {
        for (const auto &[page, cases] : pages) {
            write_dispatcher(p, t, page, false, cases);
            routed.push_back(page);
        }
    } else {
        static const std::map<uint16_t, std::map<uint16_t, std::string>> none;
        for (int page = 0; page < 0x80; ++page) {
            auto it = pages.find(page);
            write_dispatcher(p, t, page, page >= 0x40, it == pages.end() ? none : it->second);
        }
        auto it = pages.find(0xFF);
        write_dispatcher(p, t, 0xFF, true, it == pages.end() ? none : it->second);
    }

    t.put("void %s_dispatch(gb_context_t *ctx, uint16_t address) {\n", P.c_str());
    t.put("    ctx->pc = address;\n    if (ctx->halted || ctx->stopped)\n        return;\n");
    t.put(boot ? "    while (ctx->boot_rom_mapped) {\n" : "    for (;;) {\n");
    t.put("        const uint16_t addr = ctx->pc;\n"
          "        const uint8_t bank = uint8_t(gb_bank_of(ctx, addr));\n");
    std::string indent = "        ";
    if (!boot) {
        t.put("        if (!game_dispatch_hook(ctx, addr)) {\n");
        indent = "            ";
    }
    const char *in = indent.c_str();
    t.put("%sif (gb_instruction_limit != 0 && gb_instruction_count >= gb_instruction_limit)\n%s    "
          "gb_limit_exit();\n"
          "%s++gb_instruction_count;\n",
          in, in, in);
    t.put("%sgb_record_dispatch_inline(ctx, bank, addr);\n", in);
    t.put("%sif (gb_trace_enabled)\n%s    std::fprintf(stderr, \"[TRACE] Dispatch 0x%%04X (Bank %%d)\\n\", "
          "addr, bank);\n",
          in, in);
    if (boot) {
        t.put("%sswitch (addr >> 8) {\n", in);
        for (int page : routed)
            t.put("%scase 0x%02X:\n%s    %s_dispatch_page_%02x(ctx, addr, bank);\n%s    break;\n", in, page,
                  in, P.c_str(), page, in);
        t.put("%sdefault:\n%s    gb_dispatch_miss(ctx, bank, addr);\n%s    gb_interpret(ctx, addr);\n%s}\n",
              in, in, in, in);
    } else {
        const unsigned lo = p.opt.hram_addr, hi = unsigned(p.opt.hram_addr + p.opt.hram_bytes.size() - 1);
        if (p.opt.hram_routine) {
            t.put("%sif (addr >= 0x%04X && addr <= 0x%04X) {\n", in, lo, hi);
            t.put("%s    static const uint8_t routine[%zu] = {", in, p.opt.hram_bytes.size());
            for (size_t i = 0; i < p.opt.hram_bytes.size(); ++i)
                t.put("%s0x%02X", i ? ", " : "", p.opt.hram_bytes[i]);
            t.put("};\n%s    bool same = true;\n", in);
            t.put("%s    for (unsigned i = 0; i < sizeof(routine) && same; ++i)\n"
                  "%s        same = uint8_t(gb_read8(ctx, uint16_t(0x%04X + i))) == routine[i];\n",
                  in, in, lo);
            std::string starts;
            for (const xlate_insn &x : p.insns)
                if (x.addr >= lo && x.addr <= hi &&
                    x.bank == (p.opt.hram_banks.empty() ? 0 : p.opt.hram_banks[0]))
                    starts += (starts.empty() ? "" : " || ") + std::string("addr == ") + hex4(x.addr);
            t.put("%s    if (same && (%s))\n%s        %s_dispatch_page_ff(ctx, addr, 0);\n", in,
                  starts.empty() ? "false" : starts.c_str(), in, P.c_str());
            t.put("%s    else {\n%s        gb_dispatch_miss(ctx, bank, addr);\n%s        gb_interpret(ctx, "
                  "addr);\n%s    }\n",
                  in, in, in, in);
            t.put("%s} else ", in);
        } else {
            t.put("%s", in);
        }
        t.put("if (addr >= 0xFF80 && addr <= 0xFFFE) {\n%s    gb_dispatch_miss(ctx, bank, addr);\n%s    "
              "gb_interpret(ctx, addr);\n",
              in, in);
        t.put("%s} else if (addr < 0x8000) {\n", in);
        t.put("%s    static void (*const pages[128])(gb_context_t *, uint16_t, uint8_t) = {\n", in);
        for (int page = 0; page < 0x80; ++page)
            t.put("%s        %s_dispatch_page_%02x,\n", in, P.c_str(), page);
        t.put("%s    };\n%s    pages[addr >> 8](ctx, addr, bank);\n", in, in);
        t.put("%s} else if (addr >= 0xFF00) {\n%s    %s_dispatch_page_ff(ctx, addr, bank);\n", in, in,
              P.c_str());
        t.put("%s} else {\n%s    gb_dispatch_miss(ctx, bank, addr);\n%s    gb_interpret(ctx, addr);\n%s}\n",
              in, in, in, in);
        t.put("        }\n");
    }
    t.put("        if (ctx->single_step || ctx->stopped || ctx->halted)\n            return;\n    }\n}\n");
    return t.s;
}

} // namespace

std::string xlate_unit_source(const xlate_program &p, int unit) {
    return unit_file(p, unit);
}

bool xlate_emit(const xlate_program &p, const std::string &dir, std::string &error) {
    const std::string base = dir + "/" + p.opt.prefix;
    if (!write_if_changed(base + "_image.h", image_header(p), error) ||
        !write_if_changed(base + "_build.h", build_header(p), error) ||
        !write_if_changed(base + "_dispatch.cpp", dispatch_file(p), error))
        return false;
    for (int u = 0; u < int(p.units.size()); ++u)
        if (!write_if_changed(base + "_unit_" + std::to_string(u) + ".cpp", unit_file(p, u), error))
            return false;
    return true;
}
