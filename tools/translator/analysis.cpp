// Finding the code of an image: decoding from the entry points along every statically known control
// transfer, tracking constant writes to the mapper's bank register so that switchable-bank code is
// decoded under the bank it runs in, then grouping instruction starts into functions, bodies and units.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <numeric>
#include <set>

#include "cart_types.h"
#include "program.h"

namespace {

// Turns a raw image into instructions, bodies, functions, units and names, all stored in the
// program object. xlate_analyse drives it: a queue of addresses, each with the constants known on
// arrival, is drained through xlate_decode, which reads its bytes through xlate_fetch. What a
// store does to the mapped bank decides where the flow goes next. Grouping starts only when the
// queue is empty and the instructions are sorted, because it works on their final indexes. The
// profile line parser at the end shares no state with this and only turns text into bank and
// address pairs.
enum class mapper { none, mbc1, mbc2, mbc3, mbc5 };

// The size test comes first so that the header byte is read only when the image reaches that far.
// Without a mapper bank_write never reports a bank change.
mapper mapper_of(const xlate_program &p) {
    if (p.opt.mode != xlate_mode::game || p.image.size() <= GB_HEADER_CART_TYPE)
        return mapper::none;
    // Bank writes are followed for the four banking mappers; the camera's, like a plain ROM's, are not.
    switch (gb_cart_type(p.image[GB_HEADER_CART_TYPE]).family) {
    case gb_mapper_family::Mbc1:
        return mapper::mbc1;
    case gb_mapper_family::Mbc2:
        return mapper::mbc2;
    case gb_mapper_family::Mbc3:
        return mapper::mbc3;
    case gb_mapper_family::Mbc5:
        return mapper::mbc5;
    default:
        return mapper::none;
    }
}

// The range is half open, and the end is computed in size_t, so a routine reaching up to 0xFFFF
// does not wrap round to 0.
bool in_hram_routine(const xlate_program &p, uint16_t addr) {
    return p.opt.hram_routine && addr >= p.opt.hram_addr && addr < p.opt.hram_addr + p.opt.hram_bytes.size();
}

// JP counts only with an immediate address. The operand may stand in either place, since a
// conditional JP holds its condition in dst. JP (HL) is left out because its target is not in the
// instruction.
bool is_jump(const sm83_opcode_t &op) {
    return op.op == sm83_op::JR ||
           (op.op == sm83_op::JP && (op.dst == sm83_arg::N16 || op.src == sm83_arg::N16));
}

// Conditions have operand names of their own, so a test for carry is not mistaken for register C.
bool is_conditional(const sm83_opcode_t &op) {
    return op.dst == sm83_arg::COND_NZ || op.dst == sm83_arg::COND_Z || op.dst == sm83_arg::COND_NC ||
           op.dst == sm83_arg::COND_C;
}

// True when execution can go on at the next address: everything except unconditional jumps, returns,
// JP (HL) and the undefined opcodes. CALL, RST, HALT and STOP continue there later, through the entry loop.
bool continues(const xlate_insn &in) {
    const sm83_opcode_t &op = *in.op;
    switch (op.op) {
    case sm83_op::JR:
    case sm83_op::JP:
    case sm83_op::RET:
        return is_conditional(op);
    case sm83_op::RETI:
    case sm83_op::UNDEFINED:
        return false;
    default:
        // force_leave is set while the queue is drained, so the answer for a bank-switching store
        // changes then. The grouping steps run later and see the final value.
        return !in.force_leave;
    }
}

// What is known just before an instruction runs. Each queue entry carries its own copy, so paths
// do not disturb one another.
struct scan_state {
    int cur_bank; // bank mapped at 0x4000-0x7FFF, -1 unknown
    int a;        // constant in A, -1 unknown
    int hl;       // constant in HL, -1 unknown
};

bool names_reg(sm83_arg a, sm83_arg r) {
    return a == r;
}

// What an instruction leaves in A and HL, as far as constants go.
void track_registers(const xlate_insn &in, scan_state &s) {
    const sm83_opcode_t &op = *in.op;
    const uint16_t nn = uint16_t(in.bytes[1] | in.bytes[2] << 8);
    const bool cb_reg_op = op.op == sm83_op::RES || op.op == sm83_op::SET;
    // RES and SET name the register they change in src, unlike the other instructions, where dst
    // is the one written.
    const sm83_arg written = cb_reg_op ? op.src : op.dst;
    switch (op.op) {
    case sm83_op::ADD:
    case sm83_op::ADC:
    case sm83_op::SUB:
    case sm83_op::SBC:
    case sm83_op::AND:
    case sm83_op::OR:
        // ADD is the one with three possible destinations: HL, SP, which is not tracked, or A.
        if (op.dst == sm83_arg::HL)
            s.hl = -1;
        else if (op.dst != sm83_arg::SP)
            s.a = -1;
        return;
    case sm83_op::XOR:
        // 0xAF is XOR A, which gives 0 even when A was unknown.
        s.a = in.bytes[0] == 0xAF ? 0 : -1;
        return;
    case sm83_op::RLCA:
    case sm83_op::RRCA:
    case sm83_op::RLA:
    case sm83_op::RRA:
    case sm83_op::DAA:
    case sm83_op::CPL:
        s.a = -1;
        return;
    case sm83_op::POP:
        if (op.dst == sm83_arg::AF)
            s.a = -1;
        if (op.dst == sm83_arg::HL)
            s.hl = -1;
        return;
    case sm83_op::INC:
    case sm83_op::DEC:
        if (op.dst == sm83_arg::HL && s.hl >= 0)
            s.hl = (s.hl + (op.op == sm83_op::INC ? 1 : 0xFFFF)) & 0xFFFF;
        break;
    case sm83_op::LD:
        // The two immediate loads return at once, as the checks after the switch would wipe the
        // constant just learned.
        if (op.dst == sm83_arg::A && op.src == sm83_arg::N8) {
            s.a = in.bytes[1];
            return;
        }
        if (op.dst == sm83_arg::HL && op.src == sm83_arg::N16) {
            s.hl = nn;
            return;
        }
        if (op.dst == sm83_arg::HL)
            s.hl = -1;
        break;
    default:
        break;
    }
    // Common end for whatever left the switch by break. INC and DEC of HL are exempt below because
    // their new value is already worked out; a change to H or L alone, or a post-increment or
    // post-decrement access, makes HL unknown.
    if (names_reg(written, sm83_arg::A))
        s.a = -1;
    if (written == sm83_arg::H || written == sm83_arg::L ||
        (written == sm83_arg::HL && op.op != sm83_op::INC && op.op != sm83_op::DEC) ||
        op.dst == sm83_arg::IND_HLI || op.dst == sm83_arg::IND_HLD || op.src == sm83_arg::IND_HLI ||
        op.src == sm83_arg::IND_HLD)
        s.hl = -1;
}

// The store address and value of a plain store, when the scan knows them; -1 when unknown.
void store_of(const xlate_insn &in, const scan_state &s, int &addr, int &value, bool &is_store) {
    const uint8_t opc = in.bytes[0];
    addr = -1;
    value = -1;
    is_store = false;
    if (opc == 0xEA) { // LD (nn),A
        is_store = true;
        addr = in.bytes[1] | in.bytes[2] << 8;
        value = s.a;
    } else if (opc >= 0x70 && opc <= 0x77 && opc != 0x76) { // LD (HL),r
        is_store = true;
        addr = s.hl;
        // Of the registers stored here only A is followed, so the others give an unknown value.
        value = opc == 0x77 ? s.a : -1;
    } else if (opc == 0x36) { // LD (HL),n
        is_store = true;
        addr = s.hl;
        value = in.bytes[1];
    }
}

// The bank that a write of `value` to `addr` selects, or -2 when the write selects no bank.
int bank_write(const xlate_program &p, mapper m, int addr, int value) {
    if (addr < 0)
        return -2;
    bool selects = false;
    switch (m) {
    case mapper::none:
        return -2;
    case mapper::mbc1:
    case mapper::mbc3:
        selects = addr >= 0x2000 && addr < 0x4000;
        break;
    case mapper::mbc2:
        // MBC2 decodes address bit 8: a write to 0x2100 selects a bank, one to 0x2000 does not.
        selects = addr < 0x4000 && (addr & 0x100);
        break;
    case mapper::mbc5:
        selects = addr >= 0x2000 && addr < 0x3000;
        break;
    }
    if (!selects)
        return -2;
    if (value < 0)
        return -1;
    int bank = value;
    switch (m) {
    case mapper::mbc1:
        bank &= 0x1F;
        // Bank 0 cannot be selected this way and reads as 1. The mask comes first, so 0x20 becomes
        // 0 and then 1, while 0x25 becomes 5.
        bank = bank ? bank : 1;
        break;
    case mapper::mbc2:
        bank &= 0x0F;
        bank = bank ? bank : 1;
        break;
    case mapper::mbc3:
        bank &= 0x7F;
        bank = bank ? bank : 1;
        break;
    default:
        break;
    }
    // Numbers past the end of the image wrap: with 8 banks, 0x0A selects bank 2.
    return p.banks > 0 ? bank % p.banks : bank;
}

// Disjoint sets of instruction indexes, used to gather instructions into bodies.
struct union_find {
    std::vector<int> parent;
    explicit union_find(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int find(int x) {
        // Each step also points x at its grandparent, which shortens the chain for later searches.
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    }
    void join(int a, int b) {
        a = find(a);
        b = find(b);
        // The smaller root wins, so a set's root is its lowest index, which is its first
        // instruction once they are sorted by key.
        if (a != b)
            parent[std::max(a, b)] = std::min(a, b);
    }
};

char hexdigit(unsigned v) {
    return "0123456789abcdef"[v & 15];
}

// Digits are filled from the right and higher ones that do not fit are dropped: 0x1A3 in two
// digits gives "a3". Callers must pass a width that is large enough.
std::string hex_name(unsigned v, int digits) {
    std::string s(size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        s[size_t(i)] = hexdigit(v);
    return s;
}

} // namespace

// Returns false, leaving out untouched, where the image holds no byte for that bank and address.
// Decoding relies on this to stop at the edge of the known code.
bool xlate_fetch(const xlate_program &p, uint16_t bank, uint16_t addr, uint8_t &out) {
    if (p.opt.mode == xlate_mode::boot) {
        // A boot image longer than 0x100 bytes has a hole at 0x100-0x1FF, where the cartridge
        // shows through, so nothing there is decoded.
        const bool mapped = p.image.size() > 0x100
                                ? (addr < 0x100 || (addr >= 0x200 && addr < p.image.size()))
                                : addr < p.image.size();
        if (!mapped || bank != 0)
            return false;
        out = p.image[addr];
        return true;
    }
    // Tested before the ROM ranges and without regard to the bank, since the routine's bytes are
    // the same whichever bank called it.
    if (in_hram_routine(p, addr)) {
        out = p.opt.hram_bytes[addr - p.opt.hram_addr];
        return true;
    }
    if (addr < 0x4000) {
        // Code below 0x4000 exists under bank 0 alone, so that one instruction does not get
        // several keys.
        if (bank != 0 || addr >= p.image.size())
            return false;
        out = p.image[addr];
        return true;
    }
    if (addr < 0x8000) {
        // Bank 3 at 0x4123 lies at 3 * 0x4000 + 0x123 = 0xC123.
        const size_t off = size_t(bank) * 0x4000 + (addr - 0x4000);
        if (bank == 0 || off >= p.image.size())
            return false;
        out = p.image[off];
        return true;
    }
    return false;
}

// On failure out may be partly filled, so use it only when the result is true.
bool xlate_decode(const xlate_program &p, uint16_t bank, uint16_t addr, xlate_insn &out) {
    out = xlate_insn{};
    out.bank = bank;
    out.addr = addr;
    if (!xlate_fetch(p, bank, addr, out.bytes[0]))
        return false;
    uint8_t second = 0;
    // A CB prefix needs its second byte before the table can be consulted. The loop below fetches
    // it again to store it and to check its region.
    if (out.bytes[0] == 0xCB && !xlate_fetch(p, bank, uint16_t(addr + 1), second))
        return false;
    out.op = &sm83_lookup(out.bytes[0], second);
    // Undefined opcodes count as one byte long.
    out.len = out.op->op == sm83_op::UNDEFINED ? 1 : out.op->length;
    const bool hram = in_hram_routine(p, addr);
    for (int i = 1; i < out.len; ++i) {
        const uint16_t at = uint16_t(addr + i);
        // An instruction never spans two regions: the bytes past 0x3FFF or 0x7FFF belong to whatever
        // bank is mapped there at run time.
        if (xlate_region(at) != xlate_region(addr) || in_hram_routine(p, at) != hram ||
            !xlate_fetch(p, bank, at, out.bytes[i]))
            return false;
    }
    out.next = uint16_t(addr + out.len);
    const sm83_opcode_t &op = *out.op;
    if (op.op == sm83_op::JR) {
        out.has_target = true;
        // The offset is signed and counts from the next instruction: at 0x0158 the byte 0xF9 (-7)
        // leads to 0x015A - 7 = 0x0153.
        out.target = uint16_t(out.next + int8_t(out.bytes[1]));
    } else if (is_jump(op) || op.op == sm83_op::CALL) {
        out.has_target = true;
        out.target = uint16_t(out.bytes[1] | out.bytes[2] << 8);
    } else if (op.op == sm83_op::RST) {
        out.has_target = true;
        out.target = op.param;
    }
    return true;
}

// Needs the image and options filled in and the result lists empty, since it adds to them. Returns
// false with a message for an empty image or for a hook that does not match; in the latter case
// the instructions found so far stay in p.
bool xlate_analyse(xlate_program &p, std::string &error) {
    if (p.image.empty()) {
        error = "the image is empty";
        return false;
    }
    const bool game = p.opt.mode == xlate_mode::game;
    // Rounded up, with at least two banks: 0x8000 bytes make 2, 0x8001 make 3.
    p.banks = game ? int(std::max<size_t>(2, (p.image.size() + 0x3FFF) / 0x4000)) : 1;
    const mapper m = mapper_of(p);

    struct work {
        uint32_t key;
        scan_state s;
    };
    std::deque<work> queue;
    std::set<uint64_t> visited;
    std::set<uint32_t> func_roots;

    // Where code at `addr` lives when reached with state `s` from code of bank `from_bank`.
    auto target_key = [&](uint16_t addr, const scan_state &s, uint16_t from_bank, bool from_hram,
                          uint32_t &key) -> bool {
        if (!game) {
            key = xlate_key(0, addr);
            return true;
        }
        // Jumps inside the copied routine keep the bank it was entered under, as its instructions
        // are keyed separately for each such bank.
        if (in_hram_routine(p, addr) && from_hram) {
            key = xlate_key(from_bank, addr);
            return true;
        }
        if (addr < 0x4000) {
            key = xlate_key(0, addr);
            return true;
        }
        if (addr < 0x8000 && s.cur_bank > 0) {
            key = xlate_key(uint16_t(s.cur_bank), addr);
            return true;
        }
        // RAM, or the switchable area with no usable bank number: the flow is not followed there.
        return false;
    };
    auto push = [&](uint32_t key, scan_state s, bool root) {
        if (root)
            func_roots.insert(key);
        // Code in the switchable area can only be running from its own bank, so the key overrides
        // whatever the state believed.
        if (xlate_key_addr(key) >= 0x4000 && xlate_key_addr(key) < 0x8000)
            s.cur_bank = xlate_key_bank(key);
        queue.push_back({key, s});
    };

    // A game starts with bank 1 mapped and A and HL unknown.
    const scan_state start{game ? 1 : 0, -1, -1};
    if (game) {
        push(xlate_key(0, 0x0100), start, true);
        // Covers the restart vectors 0x00-0x38 and the interrupt vectors 0x40-0x60.
        for (uint16_t v = 0; v <= 0x60; v += 8)
            push(xlate_key(0, v), start, true);
        if (p.opt.hram_routine)
            for (uint16_t bank : p.opt.hram_banks) {
                scan_state s = start;
                // A routine called from bank 0 is keyed under bank 0 but scanned with bank 1
                // mapped, because cur_bank must name a switchable bank for targets there to be
                // resolved.
                s.cur_bank = bank ? bank : 1;
                func_roots.insert(xlate_key(bank, p.opt.hram_addr));
                queue.push_back({xlate_key(bank, p.opt.hram_addr), s});
            }
    } else {
        push(xlate_key(0, 0x0000), start, true);
    }
    // Profile entries and hooked sites only start the search: they need not begin functions, so the
    // jumps between them stay local where they can.
    auto add_root = [&](uint16_t bank, uint16_t addr) {
        // Entries in RAM or with a bank outside the image are dropped silently.
        if (!game || addr < 0x4000)
            push(xlate_key(0, addr), start, false);
        else if (addr < 0x8000 && bank > 0 && bank < p.banks)
            push(xlate_key(bank, addr), start, false);
    };
    for (const auto &[bank, addr] : p.opt.profile)
        add_root(bank, addr);
    for (const xlate_hook &h : p.opt.hooks)
        add_root(h.bank, h.addr);

    while (!queue.empty()) {
        const work w = queue.front();
        queue.pop_front();
        // One visit per instruction and mapped bank, with -1 stored as 0 and bank 5 as 6. A and HL
        // are not part of the key, which bounds the number of visits and makes loops end.
        const uint64_t vkey = uint64_t(w.key) << 16 | uint16_t(w.s.cur_bank + 1);
        if (!visited.insert(vkey).second)
            continue;
        // An instruction met again under another bank is scanned again but stored only once.
        int idx = p.find(xlate_key_bank(w.key), xlate_key_addr(w.key));
        if (idx < 0) {
            xlate_insn in;
            if (!xlate_decode(p, xlate_key_bank(w.key), xlate_key_addr(w.key), in))
                continue;
            idx = int(p.insns.size());
            p.insns.push_back(in);
            p.by_key[w.key] = idx;
        }
        // This reference stays valid to the end of the pass, because push touches only the queue
        // and the roots, never p.insns.
        xlate_insn &in = p.insns[size_t(idx)];
        const bool hram = in_hram_routine(p, in.addr);
        scan_state s = w.s;
        int st_addr, st_value;
        bool is_store;
        // Must come before track_registers: the store uses A and HL as they were before the
        // instruction.
        store_of(in, s, st_addr, st_value, is_store);
        if (is_store && game) {
            const int bank = bank_write(p, m, st_addr, st_value);
            if (bank != -2) {
                s.cur_bank = bank;
                // The CPU goes on in the newly mapped bank; the body must not go on in the old one.
                if (xlate_region(in.addr) == 1)
                    in.force_leave = true;
            }
        }
        track_registers(in, s);
        const sm83_opcode_t &op = *in.op;
        uint32_t key;
        if (in.has_target && target_key(in.target, s, in.bank, hram, key)) {
            // A call's target begins a function; a jump's target may stay inside the current one.
            const bool call = op.op == sm83_op::CALL || op.op == sm83_op::RST;
            push(key, s, call);
        }
        // A restart whose vector holds that same restart never returns (the routine restarts itself
        // for ever): its return address is no code. Images padded with 0xFF are full of these.
        uint8_t vector_byte = 0;
        const bool endless_restart =
            op.op == sm83_op::RST && xlate_fetch(p, 0, in.target, vector_byte) && vector_byte == in.bytes[0];
        // continues() is false for a bank-switching store, so force_leave is tested as well to
        // keep following the code after it.
        if ((continues(in) || in.force_leave) && !endless_restart) {
            scan_state after = s;
            if (op.op == sm83_op::CALL || op.op == sm83_op::RST) {
                // The callee may change A and HL, so both are forgotten. The bank is kept, on the
                // assumption that the callee returns with the same one mapped.
                after.a = -1;
                after.hl = -1;
            }
            // With A = 5, LD (0x2000),A at 0x4100 in bank 3 goes on at 0x4103 in bank 5, which
            // becomes a function entry. If the new bank is unknown the path ends here.
            if (!in.force_leave || s.cur_bank > 0) {
                const bool same = xlate_region(in.next) == xlate_region(in.addr) && !in.force_leave;
                if (same)
                    push(xlate_key(in.bank, in.next), after, false);
                else if (target_key(in.next, after, in.bank, hram, key))
                    push(key, after, true);
            }
        }
    }

    // A hook replaces an immediate operand, so its site must have been reached by the search and
    // hold exactly the expected value; otherwise the whole analysis fails.
    for (const xlate_hook &h : p.opt.hooks) {
        const int idx = p.find(xlate_region_bank(h.addr, h.bank), h.addr);
        xlate_insn *in = idx >= 0 ? &p.insns[size_t(idx)] : nullptr;
        if (!in || (in->op->dst != sm83_arg::N8 && in->op->src != sm83_arg::N8) || in->bytes[1] != h.value) {
            char buf[160];
            std::snprintf(buf, sizeof(buf),
                          "hooked site %02X:%04X does not hold an instruction with the immediate 0x%02X",
                          h.bank, h.addr, h.value);
            error = buf;
            return false;
        }
        // The index is found from the address of h, so the loop must go by reference.
        in->hook = int(&h - p.opt.hooks.data());
    }

    // Order instructions by key so bodies list them by address; re-index.
    {
        std::vector<xlate_insn> sorted;
        sorted.reserve(p.insns.size());
        // idx refers into by_key, so writing it re-indexes the map in place. Any index taken
        // before this point is stale afterwards.
        for (auto &[key, idx] : p.by_key) {
            sorted.push_back(p.insns[size_t(idx)]);
            idx = int(sorted.size() - 1);
        }
        p.insns.swap(sorted);
    }

    const size_t n = p.insns.size();
    // Index of the instruction at addr if a body may flow there directly, else -1. Crossing a
    // region border or entering or leaving the copied routine is not local.
    auto local = [&](const xlate_insn &in, uint16_t addr) -> int {
        if (xlate_region(addr) != xlate_region(in.addr) ||
            in_hram_routine(p, addr) != in_hram_routine(p, in.addr))
            return -1;
        return p.find(in.bank, addr);
    };
    // Bodies: instructions joined by fall-through and by jumps inside one region of one bank.
    union_find uf(n);
    // uf forgets direction, which is enough for bodies; succ keeps it for dividing them into
    // functions. Calls add only their return path, not their target.
    std::vector<std::vector<int>> succ(n);
    for (size_t i = 0; i < n; ++i) {
        const xlate_insn &in = p.insns[i];
        if (continues(in)) {
            const int j = local(in, in.next);
            if (j >= 0) {
                uf.join(int(i), j);
                succ[i].push_back(j);
            }
        }
        if (is_jump(*in.op)) {
            const int j = local(in, in.target);
            if (j >= 0) {
                uf.join(int(i), j);
                succ[i].push_back(j);
            }
        }
    }
    std::map<int, int> body_of_root;
    // Going through indexes in ascending order numbers the bodies by their first instruction and
    // lists each body's instructions by address.
    for (size_t i = 0; i < n; ++i) {
        const int r = uf.find(int(i));
        auto it = body_of_root.find(r);
        if (it == body_of_root.end()) {
            it = body_of_root.emplace(r, int(p.bodies.size())).first;
            p.bodies.emplace_back();
        }
        p.insns[i].body = it->second;
        p.bodies[size_t(it->second)].insns.push_back(int(i));
    }
    // Targets of jumps from other bodies begin functions of their own.
    for (size_t i = 0; i < n; ++i) {
        const xlate_insn &in = p.insns[i];
        if (!is_jump(*in.op) && !in.force_leave)
            continue;
        for (uint16_t addr : {in.target, in.next}) {
            if (addr == in.next && !in.force_leave)
                continue;
            int j = -1;
            if (local(in, addr) >= 0)
                j = local(in, addr);
            else if (addr < 0x4000 && game)
                j = p.find(0, addr);
            if (j >= 0 && p.insns[size_t(j)].body != in.body)
                func_roots.insert(xlate_key(p.insns[size_t(j)].bank, p.insns[size_t(j)].addr));
        }
    }

    // Functions: each entry owns what it reaches by local flow before another function's entry.
    for (xlate_body &b : p.bodies) {
        std::vector<int> entries;
        for (int i : b.insns)
            if (func_roots.count(xlate_key(p.insns[size_t(i)].bank, p.insns[size_t(i)].addr)))
                entries.push_back(i);
        // Makes instruction e the entry of a new function and its first member.
        auto claim = [&](int e) {
            const int f = int(p.funcs.size());
            xlate_function fn;
            fn.entry = xlate_key(p.insns[size_t(e)].bank, p.insns[size_t(e)].addr);
            fn.body = int(&b - p.bodies.data());
            p.funcs.push_back(fn);
            p.func_by_entry[fn.entry] = f;
            p.insns[size_t(e)].func = f;
            return f;
        };
        // Depth-first walk along succ that stops at instructions already owned, so each one ends
        // up in exactly one function.
        auto spread = [&](int e) {
            std::vector<int> stack{e};
            const int f = p.insns[size_t(e)].func;
            while (!stack.empty()) {
                const int i = stack.back();
                stack.pop_back();
                for (int j : succ[size_t(i)])
                    if (p.insns[size_t(j)].func < 0) {
                        p.insns[size_t(j)].func = f;
                        stack.push_back(j);
                    }
            }
        };
        // All entries are claimed before any spreads; otherwise the first function would run on
        // through the entries of the others.
        for (int e : entries)
            claim(e);
        for (int e : entries)
            spread(e);
        // What no entry reaches, such as code found only through a profile, gets functions of its
        // own. After this every instruction has an owner and every body at least one function.
        for (int i : b.insns)
            if (p.insns[size_t(i)].func < 0) {
                claim(i);
                spread(i);
            }
        // Collects the functions in address order, so funcs[0] has the lowest entry; the sorting
        // and naming below depend on that.
        for (int i : b.insns)
            if (p.insns[size_t(i)].func >= 0 &&
                p.funcs[size_t(p.insns[size_t(i)].func)].entry ==
                    xlate_key(p.insns[size_t(i)].bank, p.insns[size_t(i)].addr))
                b.funcs.push_back(p.insns[size_t(i)].func);
    }

    // Shapes: several functions, or a restart vector that RST calls natively, make a body private.
    for (xlate_body &b : p.bodies)
        b.is_private = b.funcs.size() > 1;
    if (game)
        for (const xlate_insn &in : p.insns)
            if (in.op->op == sm83_op::RST) {
                auto it = p.func_by_entry.find(xlate_key(0, in.target));
                if (it != p.func_by_entry.end())
                    p.bodies[size_t(p.funcs[size_t(it->second)].body)].is_private = true;
            }

    // Units: bodies in bank order, split into the requested number of groups of similar size.
    std::vector<int> order(p.bodies.size());
    std::iota(order.begin(), order.end(), 0);
    auto body_key = [&](int b) { return p.funcs[size_t(p.bodies[size_t(b)].funcs[0])].entry; };
    std::sort(order.begin(), order.end(), [&](int x, int y) { return body_key(x) < body_key(y); });
    const int units = std::max(1, p.opt.units);
    p.units.assign(size_t(units), {});
    // Rounded up: 1000 instructions in 3 units give 334 each.
    const size_t per_unit = (n + size_t(units) - 1) / size_t(units);
    size_t placed = 0;
    for (int b : order) {
        // A body goes whole into the unit in which it begins: one starting after 700 placed
        // instructions gets 700 / 334 = 2. The cap holds the remainder in the last unit.
        const int u = std::min(units - 1, per_unit ? int(placed / std::max<size_t>(per_unit, 1)) : 0);
        p.bodies[size_t(b)].unit = u;
        p.units[size_t(u)].push_back(b);
        placed += p.bodies[size_t(b)].insns.size();
    }

    // Names are unique per build, bank and entry address.
    auto name_of = [&](const char *kind, uint32_t key) {
        std::string s = p.opt.prefix + "_" + kind + "_";
        // Banks above 0xFF need a third digit, or bank 0x105 would share its name with bank 0x05.
        if (game)
            s += hex_name(xlate_key_bank(key), xlate_key_bank(key) > 0xFF ? 3 : 2) + "_";
        return s + hex_name(xlate_key_addr(key), 4);
    };
    for (xlate_body &b : p.bodies) {
        b.name = name_of("body", p.funcs[size_t(b.funcs[0])].entry);
        // A body with a single entry is called by its own name; a private one needs a separate
        // name for each entry.
        for (int f : b.funcs)
            p.funcs[size_t(f)].entry_name =
                b.is_private ? name_of("entry", p.funcs[size_t(f)].entry) : b.name;
    }
    return true;
}

// Accepts the string only if all of it is one hexadecimal number no greater than max; out is set
// only on success.
static bool profile_hex(const std::string &s, unsigned long max, unsigned &out) {
    if (s.empty())
        return false;
    char *end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (*end != '\0' || v > max)
        return false;
    out = unsigned(v);
    return true;
}

// The cast matters because isxdigit is undefined for negative values, which a plain char can hold.
static bool is_hex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Tries three forms in turn: "bank:5 addr:4103" with a decimal bank, "05:4103" all in hexadecimal,
// and two numbers in a row. Returns false, with bank and addr unchanged, when none fits.
bool xlate_parse_profile_line(const std::string &line, uint16_t &bank, uint16_t &addr) {
    const size_t kb = line.find("bank:"), ka = line.find("addr:");
    if (kb != std::string::npos && ka != std::string::npos) {
        bank = uint16_t(std::strtoul(line.c_str() + kb + 5, nullptr, 10));
        addr = uint16_t(std::strtoul(line.c_str() + ka + 5, nullptr, 16));
        return true;
    }
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] != ':' || i == 0 || !is_hex(line[i - 1]) || !is_hex(line[i + 1]))
            continue;
        // Widens from the colon over the hex digits on both sides, so "hit 1a:4f00" gives bank
        // 0x1A and address 0x4F00. A pair out of range is passed over and the search goes on to
        // the next colon.
        size_t s = i;
        while (s > 0 && is_hex(line[s - 1]))
            --s;
        size_t e = i + 1;
        while (e < line.size() && is_hex(line[e]))
            ++e;
        unsigned b, a;
        if (profile_hex(line.substr(s, i - s), 0x1FF, b) &&
            profile_hex(line.substr(i + 1, e - i - 1), 0xFFFF, a)) {
            bank = uint16_t(b);
            addr = uint16_t(a);
            return true;
        }
    }
    char *end = nullptr;
    // Base 0 lets the prefix choose the base: "31" and "0x1F" are the same bank, while a leading 0
    // means octal.
    const unsigned long b = std::strtoul(line.c_str(), &end, 0);
    if (end == line.c_str())
        return false;
    char *end2 = nullptr;
    // Starts where the first number ended; the address is hexadecimal with or without a prefix.
    const unsigned long a = std::strtoul(end, &end2, 16);
    if (end2 == end || b > 0x1FF || a > 0xFFFF)
        return false;
    bank = uint16_t(b);
    addr = uint16_t(a);
    return true;
}
