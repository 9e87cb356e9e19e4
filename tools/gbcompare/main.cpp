// gbcompare diff ROM [--steps N] [--frames N] [--no-memory] [--input TEXT]
// gbcompare cosim ROM [--frames N] [--checkpoints N] [--stride N] [--audit N] [--log N]
//                     [--inject wram|ppu|apu|cpu|timer] [--inject-at N] [--input TEXT]
// gbcompare bootgate ROM BOOTROM [--cycles N]
//
// Runs one comparison on two machines with the image attached. Without a translated build linked in,
// the "translated" side of a run is the interpreter reached through the dispatch path, so this checks the
// harnesses and the interpreter's determinism. Exits 0 when the runs matched, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gb.h"
#include "harness.h"

namespace {

// Reports the address as a dispatch miss together with its bank, then lets the interpreter run
// from there, so nothing entered through this hook needs translated code.
void dispatch_all_interpreted(gb_context_t *ctx, uint16_t pc) {
    gb_dispatch_miss(ctx, static_cast<uint8_t>(gb_bank_of(ctx, pc)), pc);
    gb_interpret(ctx, pc);
}

// A file that cannot be opened comes back as an empty vector, which main treats the same way as an
// empty file.
std::vector<uint8_t> read_file(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Status 2 keeps a command-line mistake apart from 1, which stands for a mismatch or a failed
// setup.
int usage() {
    std::fprintf(stderr,
                 "usage: gbcompare diff|cosim ROM [options] | gbcompare bootgate ROM BOOTROM [--cycles N]\n");
    return 2;
}

// Each call attaches the same image to a new context and resets it with the same argument, so the
// two machines begin a comparison alike.
gb_context_t *machine(const std::vector<uint8_t> &rom) {
    gb_context_t *ctx = gb_create(nullptr);
    if (ctx && gb_load_rom(ctx, rom.data(), rom.size()))
        gb_reset(ctx, true);
    return ctx;
}

// Numbers the words from 1 in table order, so "wram" gives 1 and "timer" gives 5. An unknown word
// gives 0, the same value the option has when --inject is not given. The loop bound must follow
// the table's length.
int32_t fault_target(const char *word) {
    static const char *const kWords[] = {"wram", "ppu", "apu", "cpu", "timer"};
    for (int i = 0; i < 5; i++)
        if (!std::strcmp(word, kWords[i]))
            return i + 1;
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        return usage();
    const std::string mode = argv[1];
    const std::vector<uint8_t> rom = read_file(argv[2]);
    if (rom.empty()) {
        std::fprintf(stderr, "gbcompare: cannot read %s\n", argv[2]);
        return 1;
    }
    // The hook is set without a context, once for both machines, and before either is created.
    gb_set_dispatch_hook(dispatch_all_interpreted, nullptr);
    gb_context_t *a = machine(rom);
    gb_context_t *b = machine(rom);
    if (!a || !b) {
        std::fprintf(stderr, "gbcompare: cannot create machines\n");
        return 1;
    }
    // Takes the word after the option and moves i onto it, so the loop does not parse the value as
    // an option. With no word left it returns 0 and leaves i alone; text that does not start with
    // a number also gives 0.
    auto number = [&](int &i) { return i + 1 < argc ? std::strtoull(argv[++i], nullptr, 10) : 0ull; };
    bool matched = false;
    if (mode == "diff") {
        // Value-initialised, so a limit not named on the command line stays 0.
        gb_diff_options_t opt{};
        opt.log_interval = 100000;
        opt.compare_memory = 1;
        for (int i = 3; i < argc; i++) {
            if (!std::strcmp(argv[i], "--steps"))
                opt.steps = number(i);
            else if (!std::strcmp(argv[i], "--frames"))
                opt.frames = number(i);
            else if (!std::strcmp(argv[i], "--no-memory"))
                opt.compare_memory = 0;
            else if (!std::strcmp(argv[i], "--input") && i + 1 < argc)
                opt.input_script = argv[++i];
            else
                return usage();
        }
        gb_diff_result_t res;
        matched = gb_diff_run(a, b, &opt, &res);
    } else if (mode == "cosim") {
        gb_cosim_options_t opt{};
        opt.second_interpreted = 1;
        for (int i = 3; i < argc; i++) {
            if (!std::strcmp(argv[i], "--frames"))
                opt.frame_limit = number(i);
            else if (!std::strcmp(argv[i], "--checkpoints"))
                opt.checkpoint_limit = number(i);
            else if (!std::strcmp(argv[i], "--stride"))
                opt.stride = static_cast<uint32_t>(number(i));
            else if (!std::strcmp(argv[i], "--audit"))
                opt.audit_interval = number(i);
            else if (!std::strcmp(argv[i], "--log"))
                opt.log_interval = number(i);
            else if (!std::strcmp(argv[i], "--inject") && i + 1 < argc)
                opt.fault_target = fault_target(argv[++i]);
            else if (!std::strcmp(argv[i], "--inject-at"))
                opt.fault_checkpoint = number(i);
            else if (!std::strcmp(argv[i], "--input") && i + 1 < argc)
                opt.input_script = argv[++i];
            else
                return usage();
        }
        // Sixty frames apply only when neither limit was given. With --checkpoints 500 alone, the
        // frame limit stays 0.
        if (opt.frame_limit == 0 && opt.checkpoint_limit == 0)
            opt.frame_limit = 60;
        gb_cosim_result_t res;
        matched = gb_cosim_run(a, b, &opt, &res);
    } else if (mode == "bootgate") {
        if (argc < 4)
            return usage();
        const std::vector<uint8_t> boot = read_file(argv[3]);
        uint64_t cycles = 0;
        for (int i = 4; i < argc; i++) {
            if (!std::strcmp(argv[i], "--cycles"))
                cycles = number(i);
            else
                return usage();
        }
        // The boot ROM goes to machine a alone. It has to be attached before the reset below.
        if (!gb_load_boot_rom(a, boot.data(), boot.size())) {
            std::fprintf(stderr, "[BOOTGATE] bad boot ROM size %zu (need 256 or 2304)\n", boot.size());
            return 1;
        }
        // Resets a again, now with false where machine() passed true, while b keeps the state of
        // its first reset. That gives the gate one machine that starts with its boot ROM and one
        // to compare it with.
        gb_reset(a, false);
        gb_cosim_result_t res;
        matched = gb_boot_gate(a, b, cycles, &res);
    } else {
        return usage();
    }
    // The results are already in matched, so both contexts can go before the exit status is
    // formed.
    gb_destroy(a);
    gb_destroy(b);
    return matched ? 0 : 1;
}
