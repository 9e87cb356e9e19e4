// sm83_scale_image: writes a large cartridge image made of reachable SM83 code, to prove that the
// translator and the compiler cope with an image of a full game's size. The image is no game: every bank
// holds a driver that calls a few hundred generated functions, and the fixed bank holds the start-up
// code, a main loop that walks all banks through banked calls, a VBlank handler that runs the OAM-DMA
// routine in high RAM, a restart routine that jumps through an inline table, one long routine with an
// entry at almost every instruction, and the hooked CP 0xC0 at 0x327E. The functions use every opcode
// of the instruction set (those that would stop the machine sit on paths that are never taken), touch
// only scratch memory, keep the stack balanced and always return, so that the translated build and the
// interpreter can be compared step by step.
//
//   sm83_scale_image --shape a|b|small --out IMAGE [--profile FILE] [--seed N]
//
//   a      512 KB, MBC1, all 32 banks holding code
//   b      1 MB, MBC5, 56 of 64 banks holding code (the others hold data)
//   small  64 KB, MBC1, 4 banks: the shape of the others at a size a test can build
//
// --profile writes the targets of the inline jump tables ("BANK ADDR" lines, the translator's profile
// format), which no static search can find. The output depends on the shape and the seed only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct shape {
    const char *name;
    int banks;                   // 16 KiB banks in the image
    uint8_t cart_type;           // header byte 0x147
    uint8_t rom_size_code;       // header byte 0x148: 32 KiB << code
    int bank_funcs;              // functions in each switchable bank that holds code
    int bank0_funcs;             // functions of the fixed bank (beside the long routine)
    int ladder;                  // entries of the long routine
    int one_byte_share;          // in percent: share of one-byte register instructions in straight code
    int code_bytes;              // bytes of each switchable bank that the generated functions fill
    int bank0_bytes;             // the same for the fixed bank
    int chunks;                  // parts of a bank's driver, one run per frame
    std::vector<int> data_banks; // switchable banks that hold no code
};

const shape kShapes[] = {
    {"a", 32, 0x01, 4, 600, 800, 1647, 30, 0x2C00, 0x3FC0, 8, {}},
    {"b", 64, 0x19, 5, 590, 800, 2386, 58, 0x3600, 0x3FC0, 4, {34, 52, 53, 57, 59, 60, 61, 63}},
    {"small", 4, 0x01, 1, 40, 60, 80, 45, 0x0C00, 0x0C00, 2, {}},
};

// Fixed addresses of the image.
constexpr uint16_t kVblankFlag = 0xFF80;   // set by the VBlank handler, polled by the main loop
constexpr uint16_t kFrameCounter = 0xC000; // counted up by the VBlank handler
constexpr uint16_t kHramRoutine = 0xFFA0;  // where the start-up code copies the OAM-DMA routine
constexpr uint16_t kHookSite = 0x327E;     // the hooked CP 0xC0
const uint8_t kDmaRoutine[10] = {0x3E, 0xA1, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};

class rng {
  public:
    explicit rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return uint32_t(s_ >> 16);
    }
    int below(int n) { return int(next() % uint32_t(n)); }
    bool chance(int percent) { return below(100) < percent; }

  private:
    uint64_t s_;
};

// Labels are resolved when the image is complete; a fixup writes a label's address (or its distance
// from the byte after a relative jump) into the code.
struct fixup {
    size_t offset;
    uint16_t next; // address after the relative jump's operand
    int label;
    bool relative;
};

class image_writer {
  public:
    explicit image_writer(size_t size) : rom_(size, 0), used_(size, false) {}

    int label() {
        labels_.push_back(-1);
        return int(labels_.size() - 1);
    }

    void begin_bank(int bank) {
        bank_ = bank;
        org_ = bank == 0 ? 0x0000 : 0x4000;
        pc_ = org_;
    }
    uint16_t pc() const { return pc_; }
    int bank() const { return bank_; }
    void seek(uint16_t pc) { pc_ = pc; }
    void place(int l) { labels_[size_t(l)] = pc_; }
    uint16_t address_of(int l) const { return uint16_t(labels_[size_t(l)]); }

    void b(unsigned v) {
        if (pc_ < org_ || pc_ >= org_ + 0x4000) {
            std::fprintf(stderr, "[scale] bank %d overflows at 0x%04X\n", bank_, pc_);
            std::exit(1);
        }
        rom_[offset(pc_)] = uint8_t(v);
        used_[offset(pc_)] = true;
        ++pc_;
    }
    void w(unsigned v) {
        b(v & 0xFF);
        b(v >> 8 & 0xFF);
    }
    void abs16(unsigned opcode, int l) {
        b(opcode);
        fixups_.push_back({offset(pc_), 0, l, false});
        w(0);
    }
    void rel8(unsigned opcode, int l) {
        b(opcode);
        fixups_.push_back({offset(pc_), uint16_t(pc_ + 1), l, true});
        b(0);
    }
    void word_of(int l) {
        fixups_.push_back({offset(pc_), 0, l, false});
        w(0);
    }

    bool resolve() {
        for (const fixup &f : fixups_) {
            const int at = labels_[size_t(f.label)];
            if (at < 0) {
                std::fprintf(stderr, "[scale] label %d never placed\n", f.label);
                return false;
            }
            if (f.relative) {
                const int d = at - int(f.next);
                if (d < -128 || d > 127) {
                    std::fprintf(stderr, "[scale] relative jump at offset 0x%zX out of range\n", f.offset);
                    return false;
                }
                rom_[f.offset] = uint8_t(int8_t(d));
            } else {
                rom_[f.offset] = uint8_t(at & 0xFF);
                rom_[f.offset + 1] = uint8_t(at >> 8);
            }
        }
        return true;
    }
    std::vector<uint8_t> &rom() { return rom_; }
    // Bytes that no code or table was written to hold data, as a game's banks do: a decoding that strays
    // there (from the words of a jump table, say) ends soon, as it would in a game's data.
    void fill_unused(rng &r) {
        for (size_t i = 0; i < rom_.size(); ++i)
            if (!used_[i])
                rom_[i] = uint8_t(r.next());
    }

  private:
    size_t offset(uint16_t pc) const { return size_t(bank_) * 0x4000 + (pc - org_); }
    std::vector<uint8_t> rom_;
    std::vector<bool> used_;
    std::vector<int> labels_;
    std::vector<fixup> fixups_;
    int bank_ = 0;
    uint16_t org_ = 0, pc_ = 0;
};

// Register codes in the opcode map: B C D E H L (HL) A.
constexpr int kB = 0, kC = 1, kD = 2, kE = 3, kH = 4, kL = 5, kM = 6, kA = 7;

class generator {
  public:
    generator(const shape &s, uint64_t seed) : s_(s), r_(seed), w_(size_t(s.banks) * 0x4000) {}

    bool run(std::vector<uint8_t> &out, std::string &profile) {
        fixed_bank_layout();
        for (int bank = 1; bank < s_.banks; ++bank)
            if (code_bank(bank))
                switchable_bank(bank);
        fixed_bank_code();
        if (!w_.resolve())
            return false;
        w_.fill_unused(r_);
        header();
        out = w_.rom();
        profile = profile_;
        return true;
    }

  private:
    const shape &s_;
    rng r_;
    image_writer w_;
    std::string profile_;
    int start_ = -1, vblank_handler_ = -1, vblank_exit_ = -1, wait_vblank_ = -1, bank0_driver_ = -1;
    std::vector<int> bank0_funcs_, ladder_;
    std::vector<std::pair<int, uint16_t>> chunk_addr_; // (bank, address) of every part of a bank's driver
    size_t next_ladder_ = 0, next_bank0_ = 0;          // the next entry and fixed-bank function to call
    // Functions of the bank being written, and the index of the one being written.
    std::vector<int> *funcs_ = nullptr;
    size_t current_ = 0;

    bool code_bank(int bank) const {
        for (int d : s_.data_banks)
            if (d == bank)
                return false;
        return true;
    }

    // Labels of the fixed bank are made first, so that switchable code can call into it.
    void fixed_bank_layout() {
        start_ = w_.label();
        vblank_handler_ = w_.label();
        vblank_exit_ = w_.label();
        wait_vblank_ = w_.label();
        bank0_driver_ = w_.label();
        for (int i = 0; i < s_.bank0_funcs; ++i)
            bank0_funcs_.push_back(w_.label());
        for (int i = 0; i < s_.ladder; ++i)
            ladder_.push_back(w_.label());
    }

    uint8_t reg_other_than(std::initializer_list<int> avoid) {
        for (;;) {
            const int r = r_.below(8);
            bool ok = r != kM;
            for (int a : avoid)
                ok = ok && r != a;
            if (ok)
                return uint8_t(r);
        }
    }
    static bool has(std::initializer_list<int> keep, int r) {
        for (int k : keep)
            if (k == r)
                return true;
        return false;
    }
    uint16_t scratch_wram() { return uint16_t(0xC100 + r_.below(0xE00)); }
    uint8_t scratch_hram() { return uint8_t(0x88 + r_.below(0x18)); }

    // One instruction of straight register work that leaves the registers in `keep` alone.
    void register_op(std::initializer_list<int> keep = {}) {
        const int k = r_.below(100);
        if (k < s_.one_byte_share) {
            switch (r_.below(7)) {
            case 0: {
                const uint8_t d = reg_other_than(keep), s = reg_other_than({});
                return w_.b(0x40 | d << 3 | s); // LD r,r'
            }
            case 1:
            case 2:
                if (has(keep, kA))
                    return w_.b(0xB8 | reg_other_than({}));                // CP r leaves A alone
                return w_.b(0x80 | r_.below(8) << 3 | reg_other_than({})); // ALU r
            case 3: {
                const uint8_t d = reg_other_than(keep);
                return w_.b((r_.below(2) ? 0x04 : 0x05) | d << 3); // INC r, DEC r
            }
            case 4: {
                static const uint8_t one[] = {0x07, 0x0F, 0x17, 0x1F, 0x27, 0x2F, 0x37, 0x3F, 0x00, 0xFB};
                if (has(keep, kA))
                    return w_.b(one[6 + r_.below(4)]); // SCF, CCF, NOP, EI
                return w_.b(one[r_.below(10)]);
            }
            case 5: {
                // INC rr, DEC rr, ADD HL,rr on pairs not kept.
                const int pair = r_.below(3);
                if ((pair == 0 && (has(keep, kB) || has(keep, kC))) ||
                    (pair == 1 && (has(keep, kD) || has(keep, kE))) ||
                    (pair == 2 && (has(keep, kH) || has(keep, kL))))
                    return w_.b(0x00);
                const uint8_t ops[] = {0x03, 0x0B, 0x09};
                const uint8_t op = ops[r_.below(3)];
                if (op == 0x09) {
                    if (has(keep, kH) || has(keep, kL))
                        return w_.b(0x00);
                    return w_.b(0x09 | r_.below(4) << 4); // ADD HL,BC/DE/HL/SP
                }
                return w_.b(op | pair << 4);
            }
            default:
                return w_.b(0x00);
            }
        }
        switch (r_.below(5)) {
        case 0:
            w_.b(0x06 | reg_other_than(keep) << 3); // LD r,n
            return w_.b(r_.below(256));
        case 1:
            if (has(keep, kA)) {
                w_.b(0xFE); // CP n
                return w_.b(r_.below(256));
            }
            w_.b(0xC6 | r_.below(8) << 3); // ALU n
            return w_.b(r_.below(256));
        case 2: {
            // A prefixed rotate, shift, swap, BIT, RES or SET on a register not kept.
            const uint8_t reg = reg_other_than(keep);
            w_.b(0xCB);
            return w_.b(r_.below(32) << 3 | reg);
        }
        case 3: {
            const uint8_t reg = reg_other_than({});
            w_.b(0xCB);
            return w_.b(0x40 | r_.below(8) << 3 | reg); // BIT b,r
        }
        default:
            w_.b(0x06 | reg_other_than(keep) << 3);
            return w_.b(r_.below(256));
        }
    }

    // A bus access to scratch memory (or a read of ROM or of a harmless I/O register), with the pointer it
    // needs loaded just before.
    void memory_op() {
        switch (r_.below(11)) {
        case 0: { // LD HL,nn then an (HL) form
            w_.b(0x21);
            w_.w(scratch_wram());
            switch (r_.below(9)) {
            case 0:
                return w_.b(0x46 | reg_other_than({}) << 3); // LD r,(HL)
            case 1:
                return w_.b(0x70 | reg_other_than({})); // LD (HL),r
            case 2:
                w_.b(0x36); // LD (HL),n
                return w_.b(r_.below(256));
            case 3:
                return w_.b(r_.below(2) ? 0x34 : 0x35); // INC (HL), DEC (HL)
            case 4:
                return w_.b(0x86 | r_.below(8) << 3); // ALU (HL)
            case 5:
                w_.b(0xCB); // rotates, shifts, SWAP, BIT, RES, SET on (HL)
                return w_.b(r_.below(32) << 3 | kM);
            case 6: {
                static const uint8_t hl[] = {0x22, 0x32, 0x2A, 0x3A}; // LD (HL+),A ... LD A,(HL-)
                return w_.b(hl[r_.below(4)]);
            }
            default:
                w_.b(0xCB);
                return w_.b(0x40 | r_.below(8) << 3 | kM); // BIT b,(HL)
            }
        }
        case 1: { // (BC) and (DE)
            const bool de = r_.below(2);
            w_.b(de ? 0x11 : 0x01);
            w_.w(scratch_wram());
            return w_.b((de ? 0x10 : 0x00) | (r_.below(2) ? 0x0A : 0x02));
        }
        case 2: // LD (nn),A
            w_.b(0xEA);
            return w_.w(r_.below(4) ? scratch_wram() : 0xFF00u | scratch_hram());
        case 3: { // LD A,(nn): scratch, high RAM or ROM
            w_.b(0xFA);
            const int k = r_.below(3);
            return w_.w(k == 0   ? scratch_wram()
                        : k == 1 ? 0xFF00u | scratch_hram()
                                 : unsigned(r_.below(0x8000)));
        }
        case 4: // LDH (n),A
            w_.b(0xE0);
            return w_.b(scratch_hram());
        case 5: { // LDH A,(n): high RAM or a register that reading leaves alone
            static const uint8_t io[] = {0x44, 0x41, 0x40, 0x04, 0x05, 0x47, 0x42};
            w_.b(0xF0);
            return w_.b(r_.below(2) ? scratch_hram() : io[r_.below(7)]);
        }
        case 6: // LD C,n then LD (C),A or LD A,(C)
            w_.b(0x0E);
            w_.b(scratch_hram());
            return w_.b(r_.below(2) ? 0xE2 : 0xF2);
        case 7: // LD (nn),SP
            w_.b(0x08);
            return w_.w(scratch_wram() & 0xFFFE);
        case 8: // a balanced push and pop; AF passes through the flag helpers
            w_.b(0xC5 | r_.below(4) << 4);
            register_op();
            return w_.b(0xC1 | r_.below(4) << 4);
        case 9: // the stack pointer moved down and put back (an interrupt's pushes land below the stack)
            switch (r_.below(3)) {
            case 0:
                w_.b(0x3B);
                return w_.b(0x33); // DEC SP, INC SP
            case 1:
                w_.b(0xE8);
                w_.b(0xFC);
                w_.b(0xE8);
                return w_.b(0x04); // ADD SP,-4; ADD SP,4
            default:
                w_.b(0xF8); // LD HL,SP+e; LD SP,HL with e = 0
                w_.b(0x00);
                return w_.b(0xF9);
            }
        default:
            w_.b(0x21);
            w_.w(scratch_wram());
            return w_.b(0x46 | reg_other_than({}) << 3);
        }
    }

    void straight(int count) {
        for (int i = 0; i < count; ++i)
            if (r_.chance(30))
                memory_op();
            else
                register_op();
    }

    // A stretch that the code never enters: A is zeroed, so JR Z always jumps over it. It holds the
    // instructions that would stop or derail the machine, for the translator to lower all the same.
    void cold_block() {
        const int over = w_.label();
        w_.b(0xAF); // XOR A
        w_.rel8(0x28, over);
        switch (r_.below(8)) {
        case 0:
            w_.b(0x10); // STOP
            w_.b(0x00);
            break;
        case 1:
            w_.b(0xD3); // an undefined opcode: the CPU locks
            break;
        case 2:
            w_.b(0xF3); // DI, HALT
            w_.b(0x76);
            break;
        case 3:
            w_.b(0xD9); // RETI
            break;
        case 4:
            w_.b(0xE9); // JP (HL)
            break;
        case 5:
            w_.b(0xC7 | r_.below(8) << 3); // RST n
            break;
        case 6: {
            static const uint8_t undefined[] = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB,
                                                0xEC, 0xED, 0xF4, 0xFC, 0xFD};
            w_.b(undefined[r_.below(11)]);
            break;
        }
        default:
            w_.b(0xF9); // LD SP,HL with HL holding anything
            w_.b(0xC9);
            break;
        }
        w_.place(over);
    }

    // A call of a function later in the same bank, of a fixed-bank function or of an entry of the long
    // routine (with C set so that it returns after a few instructions).
    void call_op(bool switchable) {
        const int k = r_.below(10);
        if (k < 4 && current_ + 1 < funcs_->size()) {
            const size_t to =
                current_ + 1 + size_t(r_.below(int(std::min<size_t>(40, funcs_->size() - current_ - 1))));
            static const uint8_t conditional[] = {0xC4, 0xCC, 0xD4, 0xDC};
            return w_.abs16(r_.below(3) ? 0xCD : conditional[r_.below(4)], (*funcs_)[to]);
        }
        if (k < 7 && switchable)
            return w_.abs16(0xCD, bank0_funcs_[next_bank0_++ % bank0_funcs_.size()]);
        w_.b(0x0E);
        w_.b(1 + r_.below(3));
        w_.abs16(0xCD, ladder_[next_ladder_++ % ladder_.size()]);
    }

    // A countdown loop, or a loop of register work closed by a counted register.
    void loop() {
        const uint8_t reg = reg_other_than({kA});
        w_.b(0x06 | reg << 3);
        w_.b(1 + r_.below(6));
        const int top = w_.label();
        w_.place(top);
        if (r_.below(2)) {
            for (int i = r_.below(3); i > 0; --i)
                register_op({reg});
        }
        w_.b(0x05 | reg << 3); // DEC r
        w_.rel8(0x20, top);    // JR NZ
    }

    // A forward skip: JR cc or JP cc over a few instructions (both kept in the function).
    void skip() {
        const int over = w_.label();
        static const uint8_t jr[] = {0x20, 0x28, 0x30, 0x38, 0x18};
        static const uint8_t jp[] = {0xC2, 0xCA, 0xD2, 0xDA, 0xC3};
        if (r_.below(3))
            w_.rel8(jr[r_.below(5)], over);
        else
            w_.abs16(jp[r_.below(5)], over);
        straight(1 + r_.below(3));
        w_.place(over);
    }

    // RST 0x28 with an index in A and the table of four targets after it; the targets return to the
    // function's caller. Ends the function.
    void jump_table() {
        int targets[4];
        w_.b(0x3E);
        w_.b(r_.below(4));
        w_.b(0xEF); // RST 0x28
        for (int &t : targets) {
            t = w_.label();
            w_.word_of(t);
        }
        for (int t : targets) {
            w_.place(t);
            char line[32];
            std::snprintf(line, sizeof(line), "%d %04X\n", w_.bank(), w_.pc());
            profile_ += line;
            straight(1 + r_.below(2));
            w_.b(0xC9);
        }
    }

    // One generated function of about `bytes` bytes. `last`: the bank's last, which must return.
    void function(int bytes, bool switchable, bool last) {
        const uint16_t end = uint16_t(w_.pc() + bytes);
        while (w_.pc() < end) {
            const int k = r_.below(100);
            if (k < 62)
                straight(1);
            else if (k < 72)
                skip();
            else if (k < 80)
                call_op(switchable);
            else if (k < 86)
                loop();
            else if (k < 90)
                cold_block();
            else if (k < 94) {
                w_.b(0xC0 | r_.below(4) << 3); // RET cc
            } else {
                straight(1);
            }
        }
        const int k = r_.below(100);
        if (last || k < 70) {
            w_.b(0xC9);
        } else if (k < 80) {
            jump_table();
        } else if (k < 90 && current_ + 2 < funcs_->size()) {
            // A tail jump to a later function of the bank: the two share a body.
            w_.abs16(0xC3,
                     (*funcs_)[current_ + 2 +
                               size_t(r_.below(int(std::min<size_t>(8, funcs_->size() - current_ - 2))))]);
        }
        // Otherwise the function runs on into the next one.
    }

    // The functions of a bank, sized to fill it up to `limit`: each takes an equal share of the room left.
    void functions(std::vector<int> &funcs, uint16_t limit, bool switchable) {
        funcs_ = &funcs;
        for (current_ = 0; current_ < funcs.size(); ++current_) {
            const int left = int(funcs.size() - current_);
            int each = (limit - w_.pc() - 96) / left - 5;
            // The fixed bank keeps the hooked site at its address: a function of its own holds it.
            if (!switchable && hook_label_ < 0 && w_.pc() + each + 100 > 0x3270) {
                hook_function();
                each = (limit - w_.pc() - 96) / left - 5;
            }
            w_.place(funcs[current_]);
            function(std::max(each + r_.below(9) - 4, 2), switchable, current_ + 1 == funcs.size());
        }
        funcs_ = nullptr;
    }

    // The function that holds CP 0xC0 at the hooked site; the fixed bank's driver calls it.
    int hook_label_ = -1;
    void hook_function() {
        if (hook_label_ >= 0)
            return;
        w_.b(0xC9); // the previous function may run on: it ends here
        hook_label_ = w_.label();
        w_.seek(0x3270);
        w_.place(hook_label_);
        while (w_.pc() + 2 <= kHookSite)
            register_op();
        while (w_.pc() < kHookSite)
            w_.b(0x00);
        w_.b(0xFE);
        w_.b(0xC0);
        w_.b(0xC9);
    }

    void switchable_bank(int bank) {
        w_.begin_bank(bank);
        std::vector<int> funcs;
        for (int i = 0; i < s_.bank_funcs; ++i)
            funcs.push_back(w_.label());
        // The bank's driver at 0x4000 calls each of its functions, in parts that return one by one; the
        // main loop calls one part a frame.
        for (int c = 0; c < s_.chunks; ++c) {
            chunk_addr_.push_back({bank, w_.pc()});
            const size_t from = funcs.size() * size_t(c) / size_t(s_.chunks),
                         to = funcs.size() * size_t(c + 1) / size_t(s_.chunks);
            for (size_t i = from; i < to; ++i)
                w_.abs16(0xCD, funcs[i]);
            w_.b(0xC9);
        }
        functions(funcs, uint16_t(0x4000 + s_.code_bytes), true);
    }

    // The long routine: an entry at nearly every instruction, C counting down to the return; after it,
    // the end of the VBlank handler, which the handler reaches by a jump so that both share its body.
    void ladder() {
        const size_t extra_every = size_t(s_.ladder) / 400 + 1;
        for (size_t i = 0; i < ladder_.size(); ++i) {
            w_.place(ladder_[i]);
            if (i % 4 == 2)
                w_.b(0x0D); // DEC C
            else if (i % 4 == 3)
                w_.b(0xC8); // RET Z
            else
                register_op({kC});
            if (i % extra_every == 0 && i % 4 != 2)
                register_op({kC});
        }
        w_.b(0xC9);
        w_.place(vblank_exit_);
        w_.b(0xE1); // POP HL, DE, BC, AF
        w_.b(0xD1);
        w_.b(0xC1);
        w_.b(0xF1);
        w_.b(0xD9); // RETI
    }

    // What a game does every frame: a loop over 24 objects of 8 bytes (position plus speed, wrapped at
    // 160), twice, and a copy of a 128-byte buffer.
    void hot_routines(int hot) {
        const int objects = w_.label(), next = w_.label(), keep = w_.label(), copy = w_.label();
        w_.place(hot);
        w_.abs16(0xCD, objects);
        w_.abs16(0xCD, objects);
        w_.place(copy);
        w_.b(0x21); // LD HL,source; LD DE,target; LD B,128
        w_.w(0xC900);
        w_.b(0x11);
        w_.w(0xCA00);
        w_.b(0x06);
        w_.b(0x80);
        const int byte = w_.label();
        w_.place(byte);
        w_.b(0x2A); // LD A,(HL+); LD (DE),A; INC DE; DEC B; JR NZ
        w_.b(0x12);
        w_.b(0x13);
        w_.b(0x05);
        w_.rel8(0x20, byte);
        w_.b(0xC9);
        w_.place(objects);
        w_.b(0x21); // LD HL,objects; LD B,24
        w_.w(0xC800);
        w_.b(0x06);
        w_.b(24);
        w_.place(next);
        w_.b(0x7E); // LD A,(HL); INC HL; ADD A,(HL); DEC HL; LD (HL),A
        w_.b(0x23);
        w_.b(0x86);
        w_.b(0x2B);
        w_.b(0x77);
        w_.b(0xFE); // CP 160; JR C,keep; XOR A; LD (HL),A
        w_.b(0xA0);
        w_.rel8(0x38, keep);
        w_.b(0xAF);
        w_.b(0x77);
        w_.place(keep);
        w_.b(0x7D); // LD A,L; ADD A,8; LD L,A; DEC B; JR NZ,next
        w_.b(0xC6);
        w_.b(0x08);
        w_.b(0x6F);
        w_.b(0x05);
        w_.rel8(0x20, next);
        w_.b(0xC9);
    }

    void fixed_bank_code() {
        w_.begin_bank(0);
        // Restart 0x28: A indexes the table of words after the RST that called it.
        w_.seek(0x0028);
        w_.b(0x87); // ADD A,A
        w_.b(0xE1); // POP HL
        w_.b(0x5F); // LD E,A
        w_.b(0x16); // LD D,0
        w_.b(0x00);
        w_.b(0x19); // ADD HL,DE
        w_.b(0x2A); // LD A,(HL+)
        w_.b(0x66); // LD H,(HL)
        w_.b(0x6F); // LD L,A
        w_.b(0xE9); // JP (HL)
        // The VBlank vector jumps to its handler; the other interrupt vectors return.
        w_.seek(0x0040);
        w_.abs16(0xC3, vblank_handler_);
        for (uint16_t v = 0x48; v <= 0x60; v += 8) {
            w_.seek(v);
            w_.b(0xD9);
        }
        w_.seek(0x0100);
        w_.b(0x00);
        w_.abs16(0xC3, start_);

        w_.seek(0x0150);
        w_.place(vblank_handler_);
        w_.b(0xF5); // PUSH AF, BC, DE, HL
        w_.b(0xC5);
        w_.b(0xD5);
        w_.b(0xE5);
        w_.b(0x3E); // LD A,1; LDH (flag),A
        w_.b(0x01);
        w_.b(0xE0);
        w_.b(kVblankFlag & 0xFF);
        w_.b(0x21); // LD HL,counter; INC (HL)
        w_.w(kFrameCounter);
        w_.b(0x34);
        w_.b(0xCD); // CALL the OAM-DMA routine in high RAM
        w_.w(kHramRoutine);
        w_.abs16(0xC3, vblank_exit_);

        // Start-up: stack, the OAM-DMA routine copied to high RAM, VBlank enabled.
        const int routine = w_.label(), copy = w_.label(), main = w_.label();
        w_.place(start_);
        w_.b(0xF3);
        w_.b(0x31);
        w_.w(0xE000);
        w_.b(0x0E);
        w_.b(kHramRoutine & 0xFF);
        w_.abs16(0x21, routine);
        w_.b(0x06);
        w_.b(sizeof kDmaRoutine);
        w_.place(copy);
        w_.b(0x2A); // LD A,(HL+)
        w_.b(0xE2); // LD (C),A
        w_.b(0x0C); // INC C
        w_.b(0x05); // DEC B
        w_.rel8(0x20, copy);
        w_.b(0xAF);
        w_.b(0xE0);
        w_.b(kVblankFlag & 0xFF);
        w_.b(0xE0); // IF = 0
        w_.b(0x0F);
        w_.b(0x3C); // IE = VBlank
        w_.b(0xE0);
        w_.b(0xFF);
        w_.b(0xFB);

        // The main loop, a frame at a time as a game's: wait for VBlank, the hot routines over the objects
        // and a buffer, then one part of a bank's driver through a banked call, so that a pass over all
        // banks takes a few hundred frames; then the fixed bank's own driver, a wait for line 16 and for
        // the next interrupt. Not for line 144: the VBlank handler outlasts that line, so the poll could
        // only see it in the race with the next VBlank interrupt, which starts with it, and the run would
        // turn on when the picture unit is caught up (stuck in the poll, or on through it).
        const int hot = w_.label();
        w_.place(main);
        for (const auto &[bank, addr] : chunk_addr_) {
            w_.abs16(0xCD, wait_vblank_);
            w_.abs16(0xCD, hot);
            w_.b(0x3E);
            w_.b(bank);
            w_.b(0xEA); // LD (0x2000),A selects the bank
            w_.w(0x2000);
            w_.b(0xCD);
            w_.w(addr);
        }
        w_.abs16(0xCD, bank0_driver_);
        w_.abs16(0xCD, wait_vblank_);
        const int ly = w_.label();
        w_.place(ly);
        w_.b(0xF0); // LDH A,(LY); CP 0x10; JR NZ
        w_.b(0x44);
        w_.b(0xFE);
        w_.b(0x10);
        w_.rel8(0x20, ly);
        w_.b(0x76); // HALT
        w_.abs16(0xC3, main);
        w_.place(routine);
        for (uint8_t v : kDmaRoutine)
            w_.b(v);

        w_.place(wait_vblank_);
        const int poll = w_.label();
        w_.b(0xAF);
        w_.b(0xE0);
        w_.b(kVblankFlag & 0xFF);
        w_.place(poll);
        w_.b(0xF0); // LDH A,(flag); OR A; JR Z
        w_.b(kVblankFlag & 0xFF);
        w_.b(0xB7);
        w_.rel8(0x28, poll);
        w_.b(0xC9);

        hot_routines(hot);
        ladder();

        // The fixed bank's functions are called from switchable code in turn; its driver calls those that
        // were not, and the function of the hooked site.
        w_.place(bank0_driver_);
        const uint16_t driver = w_.pc();
        const size_t uncalled = next_bank0_ < bank0_funcs_.size() ? bank0_funcs_.size() - next_bank0_ : 0;
        w_.seek(uint16_t(driver + 3 * (uncalled + 1) + 1));
        functions(bank0_funcs_, uint16_t(s_.bank0_bytes), false);
        hook_function(); // when the functions ended before the hooked site
        const uint16_t end = w_.pc();
        w_.seek(driver);
        for (size_t i = bank0_funcs_.size() - uncalled; i < bank0_funcs_.size(); ++i)
            w_.abs16(0xCD, bank0_funcs_[i]);
        w_.abs16(0xCD, hook_label_);
        w_.b(0xC9);
        w_.seek(end);
    }

    void header() {
        std::vector<uint8_t> &rom = w_.rom();
        for (int i = 0; i < 48; ++i)
            rom[0x104 + size_t(i)] = uint8_t(0x5A ^ (i * 37));
        const char title[] = "SCALE";
        std::memcpy(&rom[0x134], title, sizeof title - 1);
        rom[0x143] = 0x00;
        rom[0x147] = s_.cart_type;
        rom[0x148] = s_.rom_size_code;
        rom[0x149] = 0x00;
        uint8_t check = 0;
        for (size_t i = 0x134; i <= 0x14C; ++i)
            check = uint8_t(check - rom[i] - 1);
        rom[0x14D] = check;
        uint16_t global = 0;
        for (size_t i = 0; i < rom.size(); ++i)
            if (i != 0x14E && i != 0x14F)
                global = uint16_t(global + rom[i]);
        rom[0x14E] = uint8_t(global >> 8);
        rom[0x14F] = uint8_t(global);
    }
};

int usage(const char *why) {
    std::fprintf(stderr,
                 "[scale] %s\nusage: sm83_scale_image --shape a|b|small --out IMAGE [--profile FILE] "
                 "[--seed N]\n",
                 why);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    const shape *s = nullptr;
    std::string out, profile_path;
    uint64_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage(("missing value after " + arg).c_str());
        const std::string v = argv[++i];
        if (arg == "--shape") {
            for (const shape &k : kShapes)
                if (v == k.name)
                    s = &k;
            if (!s)
                return usage("--shape takes a, b or small");
        } else if (arg == "--out") {
            out = v;
        } else if (arg == "--profile") {
            profile_path = v;
        } else if (arg == "--seed") {
            seed = std::strtoull(v.c_str(), nullptr, 10);
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    if (!s || out.empty())
        return usage("--shape and --out are required");
    std::vector<uint8_t> rom;
    std::string profile;
    generator g(*s, seed);
    if (!g.run(rom, profile))
        return 1;
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(rom.data()), std::streamsize(rom.size()));
    f.close();
    if (!f)
        return usage(("cannot write " + out).c_str());
    if (!profile_path.empty()) {
        std::ofstream p(profile_path, std::ios::trunc);
        p << "# targets of the inline jump tables\n" << profile;
        p.close();
        if (!p)
            return usage(("cannot write " + profile_path).c_str());
    }
    return 0;
}
