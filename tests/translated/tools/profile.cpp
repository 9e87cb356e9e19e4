// translated_profile IMAGE OUT MAX_SECONDS [CGB]: runs a conformance program in the interpreter alone, from
// the post-boot state until it reports a verdict (or MAX_SECONDS of emulated time), and writes every ROM
// address it executed as "bank 0xADDR" lines: a profile for the translator, which then finds the code
// that its static search cannot reach (jump tables, JP (HL) targets).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../lockstep.h"
#include "../verdict.h"

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: translated_profile IMAGE OUT MAX_SECONDS [true|false]\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < 0x150) {
        std::fprintf(stderr, "translated_profile: cannot read %s\n", argv[1]);
        return 1;
    }
    gb_interp_log_enabled = false;
    lockstep_machine m;
    const bool cgb = argc == 5 && std::string(argv[4]) == "true";
    if (!lockstep_make(m, image, cgb))
        return 1;
    const uint64_t limit = uint64_t(std::strtoull(argv[3], nullptr, 10)) * 4194304u;
    uint64_t elapsed = 0;
    std::set<uint32_t> seen;
    while (elapsed < limit && machine_verdict(m.ctx, m.serial) == verdict::none) {
        const uint16_t pc = m.ctx->pc;
        if (pc < 0x8000)
            seen.insert(uint32_t(gb_bank_of(m.ctx, pc) & 0xFF) << 16 | pc);
        elapsed += gb_step(m.ctx, true);
    }
    FILE *out = std::fopen(argv[2], "w");
    if (!out)
        return 1;
    std::fprintf(out, "# %s: %zu ROM addresses executed in %.1f emulated seconds (%s)\n", argv[1],
                 seen.size(), double(elapsed) / 4194304.0, verdict_name(machine_verdict(m.ctx, m.serial)));
    for (uint32_t key : seen)
        std::fprintf(out, "%u 0x%04X\n", key >> 16, key & 0xFFFF);
    std::fclose(out);
    lockstep_free(m);
    return 0;
}
