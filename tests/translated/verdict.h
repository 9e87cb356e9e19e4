// How the conformance programs report: serial text ending in "Passed"/"Failed" (blargg), the result
// block at 0xA000 in cartridge RAM (signature DE B0 61 at 0xA001, status 0 on a pass, 0x80 while
// running), or the six bytes 3, 5, 8, 13, 21, 34 (pass) / six times 0x42 (fail) sent over serial
// (mooneye).
#pragma once

#include <string>

#include "gb.h"

enum class verdict { none, passed, failed };

inline verdict serial_verdict(const std::string &s) {
    if (s.find("Passed") != std::string::npos)
        return verdict::passed;
    if (s.find("Failed") != std::string::npos)
        return verdict::failed;
    static const std::string pass = {3, 5, 8, 13, 21, 34};
    static const std::string fail(6, 0x42);
    if (s.size() >= 6 && s.compare(s.size() - 6, 6, pass) == 0)
        return verdict::passed;
    if (s.size() >= 6 && s.compare(s.size() - 6, 6, fail) == 0)
        return verdict::failed;
    return verdict::none;
}

inline verdict machine_verdict(const gb_context_t *ctx, const std::string &serial) {
    const verdict v = serial_verdict(serial);
    if (v != verdict::none)
        return v;
    const uint8_t *r = ctx->eram;
    if (!r || ctx->eram_size < 4 || r[1] != 0xDE || r[2] != 0xB0 || r[3] != 0x61 || r[0] == 0x80)
        return verdict::none;
    return r[0] == 0 ? verdict::passed : verdict::failed;
}

inline const char *verdict_name(verdict v) {
    return v == verdict::passed ? "passed" : v == verdict::failed ? "failed" : "no verdict";
}
