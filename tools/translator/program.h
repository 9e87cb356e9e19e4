// The translator's model of one image: the decoded instruction starts found by following control flow,
// the translated functions that own them, the bodies that group functions into resumable routines, and
// the translation units that the bodies are placed in. Built by xlate_analyse, written by xlate_emit.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sm83_opcodes.h"

enum class xlate_mode { game, boot };

// An immediate operand that the runtime may replace: the instruction at bank:addr whose immediate byte
// is `value` asks gb_hook_immediate for the byte it uses.
struct xlate_hook {
    uint16_t bank;
    uint16_t addr;
    uint8_t value;
};

struct xlate_options {
    xlate_mode mode = xlate_mode::game;
    std::string prefix;
    std::vector<xlate_hook> hooks;
    std::vector<std::pair<uint16_t, uint16_t>> profile; // (bank, address) entry points
    // A routine that the game copies to high RAM (its address and bytes), translated once for each bank
    // listed; the entry loop checks the bytes before it trusts the translation.
    bool hram_routine = false;
    uint16_t hram_addr = 0;
    std::vector<uint8_t> hram_bytes;
    std::vector<uint16_t> hram_banks;
    int units = 4;
};

// Code keys: the bank (0 for the fixed bank 0x0000-0x3FFF and for boot ROMs) and the address.
inline uint32_t xlate_key(uint16_t bank, uint16_t addr) {
    return uint32_t(bank) << 16 | addr;
}
inline uint16_t xlate_key_bank(uint32_t key) {
    return uint16_t(key >> 16);
}
inline uint16_t xlate_key_addr(uint32_t key) {
    return uint16_t(key);
}

struct xlate_insn {
    uint16_t bank = 0;
    uint16_t addr = 0;
    uint8_t bytes[3] = {};
    uint8_t len = 1;
    const sm83_opcode_t *op = nullptr;
    uint16_t next = 0;        // addr + len, 16-bit wrap
    bool has_target = false;  // JR, JP nn, CALL, RST
    uint16_t target = 0;      // absolute target address
    bool force_leave = false; // writes the ROM bank register while running from the switchable bank
    int hook = -1;            // index into xlate_options::hooks
    int body = -1;
    int func = -1;
};

struct xlate_function {
    uint32_t entry = 0; // key of the entry instruction
    int body = -1;
    std::string entry_name; // the exported entry function (a stub, or the single-entry body itself)
};

struct xlate_body {
    std::vector<int> insns; // instruction indices, ascending address
    std::vector<int> funcs; // function indices, ascending entry address; funcs[0] holds the first instruction
    bool is_private = false; // several functions, or called natively by another body
    int unit = -1;
    std::string name;
};

struct xlate_program {
    xlate_options opt;
    std::vector<uint8_t> image;
    int banks = 1; // 16 KiB banks in a game image
    std::vector<xlate_insn> insns;
    std::map<uint32_t, int> by_key; // every decoded instruction start
    std::vector<xlate_function> funcs;
    std::map<uint32_t, int> func_by_entry;
    std::vector<xlate_body> bodies; // in bank and address order
    std::vector<std::vector<int>> units;

    int find(uint16_t bank, uint16_t addr) const {
        auto it = by_key.find(xlate_key(bank, addr));
        return it == by_key.end() ? -1 : it->second;
    }
};

// Reads the byte that code at bank:addr sees; false where the image holds no code (RAM, past the end,
// outside a boot ROM's mapped ranges).
bool xlate_fetch(const xlate_program &p, uint16_t bank, uint16_t addr, uint8_t &out);

// Decodes one instruction at bank:addr into `out` (bytes, length, table entry, absolute target).
bool xlate_decode(const xlate_program &p, uint16_t bank, uint16_t addr, xlate_insn &out);

// Finds instruction starts, functions, bodies and units. Returns false with `error` set on a fault in
// the request (a hooked site that does not hold its instruction, an empty image).
bool xlate_analyse(xlate_program &p, std::string &error);

// The bank key of code at `addr` reached from code of bank `from_bank` in region terms (bank 0 below
// 0x4000; otherwise the given switchable bank).
inline uint16_t xlate_region_bank(uint16_t addr, uint16_t switchable_bank) {
    return addr < 0x4000 ? 0 : switchable_bank;
}

// 0 = fixed bank (and boot ROM), 1 = switchable bank, 2 = high RAM.
inline int xlate_region(uint16_t addr) {
    return addr < 0x4000 ? 0 : addr < 0x8000 ? 1 : 2;
}

// One line of a profile: "BANK ADDR" (bank decimal or 0x-hex, address hexadecimal, as the fallback log
// writes it), "BBB:AAAA" anywhere in the line (the hot-site report) or "bank:N addr:0xAAAA" (the
// interpreter's [INTERP] lines). False when the line holds none of these.
bool xlate_parse_profile_line(const std::string &line, uint16_t &bank, uint16_t &addr);

// Writes the build into `dir`: <prefix>_image.h, <prefix>_build.h, <prefix>_dispatch.cpp and
// <prefix>_unit_<n>.cpp for n below the unit count. Files whose content is unchanged are not touched.
bool xlate_emit(const xlate_program &p, const std::string &dir, std::string &error);

// The source text of translation unit `unit` (0 to the unit count - 1), as xlate_emit writes it.
std::string xlate_unit_source(const xlate_program &p, int unit);
