// sm83_translate: turns an SM83 image (a cartridge image or a boot ROM) into C++ source that runs on the
// velkora runtime: an entry loop, address dispatchers, one function body per translated routine, stubs
// for the addresses no body covers, all split into translation units.
//
// Command line:
//   sm83_translate --image FILE --prefix NAME --out DIR [--mode game|boot] [--hook BANK:ADDR:VALUE]...
//                  [--profile FILE]... [--hram-routine ADDR:HEXBYTES [--hram-banks B,B,...]]
//                  [--units N] [--stats]
//
//   --image     the image to translate (read only)
//   --prefix    build prefix: every generated name starts with it (velkora, velkora_dx, dmg_boot, ...)
//   --out       folder for the generated files (created by the caller)
//   --mode      game (default): a cartridge image, entry 0x0100 and the restart and interrupt vectors,
//               129 dispatchers; boot: a boot ROM mapped at 0x0000-0x00FF (and 0x0200-0x08FF when it
//               is larger than 256 bytes), entry 0x0000, page dispatchers for the pages holding code,
//               bodies that return once the boot ROM is unmapped, no native calls
//   --hook      an immediate operand that asks gb_hook_immediate for its value, given in hexadecimal,
//               for example 0:327E:C0 (CP 0xC0 at bank 0, address 0x327E); repeatable
//   --profile   a text file of further entry points, one per line: "BANK ADDR" (bank decimal or 0x-hex,
//               address hexadecimal, as in interp_fallbacks.log), "BBB:AAAA" (hexadecimal, as in the
//               hot-site report) or "bank:N addr:0xAAAA" (as the interpreter's [INTERP] lines); lines
//               starting with '#' are ignored; repeatable
//   --hram-routine  a routine the game copies to high RAM, for example FFA0:3EA1E0463E283D20FDC9; the
//               entry loop checks these bytes before it runs the translation
//   --hram-banks    the banks the routine is translated for (default 0; the entry loop uses bank 0)
//   --units     number of translation units written (default 4); empty units are written as well, so
//               the list of generated files depends on this number only
//   --stats     print counts of instruction starts, functions, bodies and units
//
// Output in DIR: PREFIX_image.h (size, CRC-32, SHA-256 of the image), PREFIX_build.h (declarations of the
// entry loop and of every entry function), PREFIX_dispatch.cpp (entry loop and dispatchers) and
// PREFIX_unit_0.cpp ... PREFIX_unit_{N-1}.cpp. Unchanged files are left untouched.
//
// Exit status: 0 on success, 1 on a bad command line, an unreadable image or a failed check (a hooked
// site that does not hold an instruction with that immediate).
//
// Closing the gaps of the static search (a profile round): run the program once on the runtime, with the
// translated build or with the interpreter alone; every fallback lands in "interp_fallbacks.log" in the
// working directory ("bank 0xADDR n" per entry), and the exit report of --report-interpreter-hotspots
// lists the hottest sites as "BBB:AAAA". Give either file to --profile (PROFILE in cmake/translate.cmake)
// and translate again: the listed ROM addresses become entry points, so the code behind jump tables and
// JP (HL) is translated too. Addresses outside ROM are ignored; they stay with the interpreter.
// tests/translated/tools/profile.cpp does the same round at build time for the conformance programs.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "program.h"

namespace {

int usage(const char *why) {
    std::fprintf(stderr, "[xlate] %s\n", why);
    std::fprintf(stderr,
                 "usage: sm83_translate --image FILE --prefix NAME --out DIR [--mode game|boot]\n"
                 "       [--hook BANK:ADDR:VALUE]... [--profile FILE]... [--hram-routine ADDR:BYTES]\n"
                 "       [--hram-banks B,...] [--units N] [--stats]\n");
    return 1;
}

bool parse_hex(const std::string &s, unsigned long max, unsigned &out) {
    if (s.empty())
        return false;
    char *end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (*end != '\0' || v > max)
        return false;
    out = unsigned(v);
    return true;
}

bool parse_hook(const std::string &s, xlate_hook &h) {
    const size_t a = s.find(':'), b = s.find(':', a == std::string::npos ? a : a + 1);
    unsigned bank, addr, value;
    if (a == std::string::npos || b == std::string::npos || !parse_hex(s.substr(0, a), 0x1FF, bank) ||
        !parse_hex(s.substr(a + 1, b - a - 1), 0xFFFF, addr) || !parse_hex(s.substr(b + 1), 0xFF, value))
        return false;
    h = {uint16_t(bank), uint16_t(addr), uint8_t(value)};
    return true;
}

bool read_profile(const std::string &path, xlate_options &opt) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        uint16_t bank, addr;
        if (xlate_parse_profile_line(line.substr(first), bank, addr))
            opt.profile.emplace_back(bank, addr);
        else
            std::fprintf(stderr, "[xlate] %s: ignoring line \"%s\"\n", path.c_str(), line.c_str());
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    xlate_program p;
    std::string image_path, out_dir;
    bool stats = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        const char *v = nullptr;
        if (arg == "--stats") {
            stats = true;
            continue;
        }
        if (!(v = value()))
            return usage(("missing value after " + arg).c_str());
        const std::string val = v;
        if (arg == "--image") {
            image_path = val;
        } else if (arg == "--prefix") {
            p.opt.prefix = val;
        } else if (arg == "--out") {
            out_dir = val;
        } else if (arg == "--mode") {
            if (val != "game" && val != "boot")
                return usage("--mode takes game or boot");
            p.opt.mode = val == "boot" ? xlate_mode::boot : xlate_mode::game;
        } else if (arg == "--hook") {
            xlate_hook h;
            if (!parse_hook(val, h))
                return usage(("bad --hook " + val + " (expected BANK:ADDR:VALUE in hexadecimal)").c_str());
            p.opt.hooks.push_back(h);
        } else if (arg == "--profile") {
            if (!read_profile(val, p.opt))
                return usage(("cannot read profile " + val).c_str());
        } else if (arg == "--hram-routine") {
            const size_t colon = val.find(':');
            unsigned addr;
            if (colon == std::string::npos || !parse_hex(val.substr(0, colon), 0xFFFF, addr) || addr < 0xFF80)
                return usage("bad --hram-routine (expected ADDR:HEXBYTES with ADDR in 0xFF80-0xFFFE)");
            const std::string bytes = val.substr(colon + 1);
            p.opt.hram_bytes.clear();
            for (size_t k = 0; k + 1 < bytes.size() + 1 && k < bytes.size(); k += 2) {
                unsigned b;
                if (!parse_hex(bytes.substr(k, 2), 0xFF, b) || bytes.size() % 2)
                    return usage("bad --hram-routine bytes");
                p.opt.hram_bytes.push_back(uint8_t(b));
            }
            if (p.opt.hram_bytes.empty() || addr + p.opt.hram_bytes.size() > 0xFFFF)
                return usage("bad --hram-routine length");
            p.opt.hram_routine = true;
            p.opt.hram_addr = uint16_t(addr);
        } else if (arg == "--hram-banks") {
            p.opt.hram_banks.clear();
            size_t at = 0;
            while (at <= val.size()) {
                const size_t comma = std::min(val.find(',', at), val.size());
                char *end = nullptr;
                const std::string item = val.substr(at, comma - at);
                const unsigned long b = std::strtoul(item.c_str(), &end, 0);
                if (item.empty() || *end != '\0' || b > 0x1FF)
                    return usage("bad --hram-banks");
                p.opt.hram_banks.push_back(uint16_t(b));
                at = comma + 1;
            }
        } else if (arg == "--units") {
            p.opt.units = std::atoi(val.c_str());
            if (p.opt.units < 1 || p.opt.units > 256)
                return usage("--units takes 1 to 256");
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    if (image_path.empty() || p.opt.prefix.empty() || out_dir.empty())
        return usage("--image, --prefix and --out are required");
    for (char c : p.opt.prefix)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return usage("--prefix must be a C identifier");
    if (p.opt.hram_routine && p.opt.hram_banks.empty())
        p.opt.hram_banks.push_back(0);
    if (p.opt.mode == xlate_mode::boot && (!p.opt.hooks.empty() || p.opt.hram_routine))
        return usage("boot builds take no --hook and no --hram-routine");

    std::ifstream in(image_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "[xlate] cannot read %s\n", image_path.c_str());
        return 1;
    }
    p.image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (p.opt.mode == xlate_mode::boot && p.image.size() > 0x900) {
        std::fprintf(stderr, "[xlate] %s: a boot ROM holds at most 2,304 bytes\n", image_path.c_str());
        return 1;
    }
    std::string error;
    if (!xlate_analyse(p, error) || !xlate_emit(p, out_dir, error)) {
        std::fprintf(stderr, "[xlate] %s: %s\n", image_path.c_str(), error.c_str());
        return 1;
    }
    if (stats) {
        size_t stubs = 0, singles = 0, priv = 0;
        for (const xlate_body &b : p.bodies) {
            if (b.is_private) {
                ++priv;
                stubs += b.funcs.size();
            } else {
                ++singles;
            }
        }
        std::printf(
            "[xlate] %s: %zu instruction starts, %zu functions, %zu bodies (%zu private with %zu stubs, "
            "%zu single-entry), %zu units\n",
            p.opt.prefix.c_str(), p.insns.size(), p.funcs.size(), p.bodies.size(), priv, stubs, singles,
            p.units.size());
    }
    return 0;
}
