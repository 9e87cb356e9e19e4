/*
 * Translates labels by a linear search for the exact English text, and prints elapsed-time lines
 * for marks set along the way. As the language is fixed to English, ui_tr hands its argument
 * straight back. The timing state is static and has no lock, so marks belong on one thread.
 */
#include "launcher_text.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct TextPair {
    const char *english;
    const char *italian;
};

const TextPair kTable[] = {
#include "launcher_text_table.inc"
};
static_assert(sizeof kTable / sizeof kTable[0] == 185, "the lookup table holds 185 pairs");

enum class Timing { undecided, off, on };
Timing g_timing = Timing::undecided;
timespec g_start{}, g_previous{};

double ms_between(const timespec &from, const timespec &to) {
    // The nanosecond part may be negative and still add up: from 1 s 900000000 ns to 2 s 100000000
    // ns gives 1000 - 800 = 200 ms.
    return static_cast<double>(to.tv_sec - from.tv_sec) * 1000.0 +
           static_cast<double>(to.tv_nsec - from.tv_nsec) / 1000000.0;
}

} // namespace

const char *ui_language(void) {
    return "en";
}

const char *ui_tr_for(const char *language, const char *text) {
    const bool italian = language && language[0] && std::strcmp(language, "en") != 0 &&
                         std::strcmp(language, "en-US") != 0 &&
                         (std::strcmp(language, "it") == 0 || std::strcmp(language, "it-IT") == 0);
    if (!text)
        return "";
    if (!italian)
        return text;
    for (const TextPair &pair : kTable)
        if (std::strcmp(pair.english, text) == 0)
            return pair.italian;
    // A text without a pair comes back as the caller's own pointer, so it lives no longer than the
    // argument.
    return text;
}

const char *ui_tr(const char *text) {
    return ui_tr_for(ui_language(), text);
}

void boot_timing_format(char *out, unsigned long size, double since_previous_ms, double since_start_ms,
                        const char *label) {
    std::snprintf(out, size, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", since_previous_ms,
                  since_start_ms, label && label[0] ? label : "?");
}

void boot_timing_mark(const char *label) {
    if (g_timing == Timing::undecided) {
        const char *value = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
        // The second variable counts only when the first is unset or empty: a first value of "0"
        // keeps timing off whatever the second says.
        if (!value || !value[0])
            value = std::getenv("TVQ_BOOT_TIMING");
        g_timing = (value && value[0] && value[0] != '0') ? Timing::on : Timing::off;
        if (g_timing == Timing::on) {
            if (clock_gettime(CLOCK_MONOTONIC, &g_start) != 0)
                g_timing = Timing::off;
            g_previous = g_start;
        }
    }
    if (g_timing != Timing::on)
        return;
    timespec now{};
    // A failed reading leaves g_previous alone, so the next line covers both intervals.
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return;
    char line[512];
    boot_timing_format(line, sizeof line, ms_between(g_previous, now), ms_between(g_start, now), label);
    std::fputs(line, stderr);
    std::fflush(stderr);
    g_previous = now;
}
