// The translator's cycle charges against the opcode table, for all 512 opcodes: every path through the
// code written for an instruction (branch taken or not, the HALT bug, the yield and nesting returns)
// charges the table's count for that path, and the data accesses fall where the table's access pattern
// puts them. Each instruction is translated at 0x0030 with its jump target in the same function, in
// another function of the same body and outside the body, so every form of a jump is summed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gb.h"
#include "program.h"

namespace {

constexpr uint16_t kAt = 0x0030; // a restart vector, so that it starts a function

// A statement of the written code, or a conditional block (`if (...) {` or a one-statement `if`).
struct node {
    std::string text;
    bool conditional = false;
    std::vector<node> body;
};

std::string trim(const std::string &s) {
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a);
}

// Parses lines[i...] up to the closing brace of the enclosing block (or the end).
std::vector<node> parse(const std::vector<std::string> &lines, size_t &i) {
    std::vector<node> out;
    while (i < lines.size()) {
        const std::string l = trim(lines[i++]);
        if (l == "}")
            return out;
        if (l == "{") { // a plain block: its statements run in sequence
            for (node &n : parse(lines, i))
                out.push_back(std::move(n));
            continue;
        }
        EXPECT_EQ(l.rfind("} else", 0), std::string::npos) << "no else branches are expected: " << l;
        node n;
        n.text = l;
        if (l.rfind("if (", 0) == 0) {
            n.conditional = true;
            if (l.back() == '{') {
                n.body = parse(lines, i);
            } else if (i < lines.size()) {
                n.body.push_back(node{trim(lines[i++]), false, {}});
            }
        }
        out.push_back(std::move(n));
    }
    return out;
}

// The charges of the runtime's RET helper, measured on a real context (it charges inside the call).
unsigned ret_charge(bool conditional) {
    std::unique_ptr<gb_context_t, void (*)(gb_context_t *)> ctx(gb_create(nullptr), gb_destroy);
    ctx->sp = 0xC000;
    const uint32_t before = ctx->cycles;
    gb_ret(ctx.get(), conditional, false);
    return ctx->cycles - before;
}

struct path {
    unsigned charged = 0;
    bool taken = false;                                      // entered the instruction's own condition
    int first_read = -1, first_write = -1, first_stack = -1; // the charge so far at each first access
};

struct walker {
    unsigned ret_plain, ret_conditional;
    std::vector<path> done;

    static bool instruction_condition(const std::string &l) {
        return l == "if (!ctx->f_z) {" || l == "if (ctx->f_z) {" || l == "if (!ctx->f_c) {" ||
               l == "if (ctx->f_c) {";
    }

    void statement(const std::string &l, path &p) {
        static const std::string charge = "gb_add_cycles(ctx, ", step = "ct_step(ctx, ";
        if (const size_t at = l.find(charge); at != std::string::npos) {
            char *end = nullptr;
            const unsigned long n = std::strtoul(l.c_str() + at + charge.size(), &end, 10);
            EXPECT_EQ(std::string(end), ");") << "a charge that is no constant: " << l;
            p.charged += unsigned(n);
        }
        // A run's instruction adds its charge to what the run owes, which the run pays later, at once.
        static const std::string owed = "acc_ += ";
        if (l.rfind(owed, 0) == 0) {
            char *end = nullptr;
            const unsigned long n = std::strtoul(l.c_str() + owed.size(), &end, 10);
            EXPECT_EQ(std::string(end), ";") << "a charge that is no constant: " << l;
            p.charged += unsigned(n);
        }
        // A cold body's step: pc and the charge in one call, which may be the condition of its yield.
        if (const size_t at = l.find(step); at != std::string::npos) {
            char *end = nullptr;
            const unsigned long n = std::strtoul(l.c_str() + at + step.size(), &end, 10);
            EXPECT_EQ(std::string(end).rfind(", 0x", 0), 0u) << "a charge that is no constant: " << l;
            p.charged += unsigned(n);
        }
        if (l.find("gb_ret(ctx, true,") != std::string::npos)
            p.charged += ret_conditional;
        else if (l.find("gb_ret(ctx, false,") != std::string::npos)
            p.charged += ret_plain;
        const auto note = [&](int &at, const char *call) {
            if (at < 0 && l.find(call) != std::string::npos)
                at = int(p.charged);
        };
        note(p.first_read, "gb_read8(");
        note(p.first_read, "gb_read8_plain(");
        note(p.first_read, "gb_read8_direct(");
        note(p.first_write, "gb_write8_direct(");
        note(p.first_write, "gb_write8(");
        note(p.first_write, "gb_write8_plain(");
        note(p.first_write, "gb_write16(");
        note(p.first_stack, "gb_push16(");
        note(p.first_stack, "gb_pop16(");
    }

    // Follows every path through nodes[k...] and then `rest`; a path ends at a return or a goto.
    void walk(const std::vector<const node *> &seq, size_t k, path p) {
        for (; k < seq.size(); ++k) {
            const node &n = *seq[k];
            if (n.conditional) {
                statement(n.text, p); // the condition's own call runs on both paths
                std::vector<const node *> inside;
                for (const node &b : n.body)
                    inside.push_back(&b);
                inside.insert(inside.end(), seq.begin() + long(k) + 1, seq.end());
                path entered = p;
                entered.taken = p.taken || instruction_condition(n.text);
                walk(inside, 0, entered);
                continue; // the path that skips the block
            }
            statement(n.text, p);
            if (n.text == "return;" || n.text.rfind("goto ", 0) == 0) {
                done.push_back(p);
                return;
            }
        }
        done.push_back(p); // runs on into the next instruction
    }
};

// The written code of the instruction at kAt: its label line up to the next label or the body's end.
std::vector<std::string> instruction_lines(const std::string &unit) {
    std::istringstream in(unit);
    std::vector<std::string> lines;
    std::string l;
    bool inside = false;
    char label[16];
    std::snprintf(label, sizeof label, "L_%04X:", kAt);
    while (std::getline(in, l)) {
        if (inside && (l.rfind("L_", 0) == 0 || l == "}"))
            break;
        if (inside)
            lines.push_back(l);
        else if (l.rfind(label, 0) == 0)
            inside = true;
    }
    return lines;
}

enum class placement { near, other_function, outside };

// Translates an image whose code at kAt is the instruction with its target at `place`, then NOPs and a
// RET; the next restart vector, 0x0038, starts a second function inside the run of NOPs, which the first
// runs into, so the two share a body. `looped` closes a loop at 0x0035 (JR NZ back to kAt): the
// instruction then sits in a loop and is written in place; otherwise its body has no loop, is cold and
// steps through the unit's helper.
std::string translate(uint8_t b0, uint8_t b1, placement place, bool looped) {
    xlate_program p;
    p.opt.mode = xlate_mode::game;
    p.opt.prefix = "ct";
    p.opt.units = 1;
    p.image.assign(0x8000, 0xC9);
    for (uint16_t a = kAt; a < 0x003F; ++a)
        p.image[a] = 0x00;
    const uint16_t target = place == placement::near             ? 0x0034
                            : place == placement::other_function ? 0x0038
                                                                 : 0xC000;
    if (looped) {
        p.image[0x0035] = 0x20;
        p.image[0x0036] = uint8_t(kAt - 0x0037);
    }
    p.image[kAt] = b0;
    p.image[kAt + 1] = b1;
    const sm83_opcode_t &op = sm83_lookup(b0, b1);
    if (b0 != 0xCB && op.op == sm83_op::JR) {
        // The far JR reaches high RAM, where nothing is translated.
        const int to = place == placement::outside ? kAt + 2 - 0x80 : target;
        p.image[kAt + 1] = uint8_t(to - (kAt + 2));
    } else if (b0 != 0xCB && (op.op == sm83_op::JP || op.op == sm83_op::CALL) && op.length == 3) {
        p.image[kAt + 1] = uint8_t(target);
        p.image[kAt + 2] = uint8_t(target >> 8);
    }
    std::string error;
    EXPECT_TRUE(xlate_analyse(p, error)) << error;
    std::string all;
    for (int u = 0; u < int(p.units.size()); ++u)
        all += xlate_unit_source(p, u);
    return all;
}

TEST(TranslatorCharges, EveryPathOfAll512OpcodesChargesTheTableCount) {
    walker w{ret_charge(false), ret_charge(true), {}};
    ASSERT_GT(w.ret_plain, 0u);
    for (int page = 0; page < 2; ++page) {
        for (int code = 0; code < 256; ++code) {
            if (!page && code == 0xCB)
                continue; // the prefix: its instructions are the second page
            const uint8_t b0 = page ? 0xCB : uint8_t(code), b1 = page ? uint8_t(code) : 0x00;
            const sm83_opcode_t &op = sm83_lookup(b0, b1);
            const bool conditional = op.dst == sm83_arg::COND_NZ || op.dst == sm83_arg::COND_Z ||
                                     op.dst == sm83_arg::COND_NC || op.dst == sm83_arg::COND_C;
            std::set<std::string> forms;
            for (const bool looped : {false, true})
                for (placement place : {placement::near, placement::other_function, placement::outside}) {
                    SCOPED_TRACE(std::string(op.mnemonic) + (page ? " (0xCB page)" : "") + " placement " +
                                 std::to_string(int(place)) + (looped ? ", in a loop" : ""));
                    const std::string unit = translate(b0, b1, place, looped);
                    // The body holding kAt: cold (kept small, placed apart) exactly when it has no loop, that
                    // is unless the loop is put in and its jump back is a local one (the instruction leads
                    // on to it in the same function).
                    const bool hot = looped && unit.find("goto L_0030;") != std::string::npos;
                    const bool cold =
                        unit.find("[[gnu::cold]] static void ct_body_00_0030(") != std::string::npos ||
                        unit.find("[[gnu::cold]] void ct_body_00_0030(") != std::string::npos;
                    EXPECT_EQ(cold, !hot);
                    const std::vector<std::string> lines = instruction_lines(unit);
                    ASSERT_FALSE(lines.empty());
                    for (const std::string &l : lines) {
                        if (l.find("goto L_") != std::string::npos)
                            forms.insert("local");
                        if (l.find("++ct_nesting") != std::string::npos)
                            forms.insert("native call");
                    }
                    size_t i = 0;
                    const std::vector<node> tree = parse(lines, i);
                    std::vector<const node *> seq;
                    for (const node &n : tree)
                        seq.push_back(&n);
                    w.done.clear();
                    w.walk(seq, 0, path{});
                    bool saw_taken = false, saw_not_taken = false;
                    for (const path &p : w.done) {
                        // An undefined opcode is charged its fetch, as in the interpreter, before the CPU
                        // locks.
                        const unsigned expect = conditional && !p.taken ? op.cycles_not_taken : op.cycles;
                        EXPECT_EQ(p.charged, expect) << (p.taken ? "taken" : "not taken");
                        (p.taken ? saw_taken : saw_not_taken) = true;
                        // Where the accesses fall: after the whole charge for reads and writes, the write of
                        // a read-modify-write after its last 4 cycles, stack traffic before any charge.
                        switch (op.access) {
                        case sm83_access::READ:
                            EXPECT_EQ(p.first_read, int(op.cycles));
                            break;
                        case sm83_access::WRITE:
                            EXPECT_EQ(p.first_write, int(op.cycles));
                            break;
                        case sm83_access::RMW:
                            EXPECT_EQ(p.first_read, int(op.cycles) - 4);
                            EXPECT_EQ(p.first_write, int(op.cycles));
                            break;
                        case sm83_access::NONE:
                            if (!page &&
                                code == 0x08) { // LD (nn),SP: translated code writes after the charge
                                EXPECT_EQ(p.first_write, int(op.cycles));
                            } else if (op.op != sm83_op::HALT) {
                                EXPECT_EQ(p.first_read, -1);
                            }
                            if (p.first_stack >= 0) {
                                EXPECT_EQ(p.first_stack, 0) << "stack traffic comes before the charge";
                            }
                            break;
                        }
                        if (op.op == sm83_op::HALT && p.first_read >= 0) {
                            EXPECT_EQ(p.first_read, 0) << "HALT reads IE and IF before it charges";
                        }
                    }
                    if (conditional) {
                        EXPECT_TRUE(saw_taken);
                        EXPECT_TRUE(saw_not_taken);
                    }
                }
            const bool direct_jump =
                !page && (op.op == sm83_op::JR || (op.op == sm83_op::JP && op.length == 3));
            if (direct_jump) {
                // The three placements gave the local and the re-entry form (and, outside, the leaving one).
                EXPECT_TRUE(forms.count("local")) << op.mnemonic;
                EXPECT_TRUE(forms.count("native call")) << op.mnemonic;
            }
        }
    }
}

} // namespace
