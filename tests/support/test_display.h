// The X display for tests that open windows. Under ctest, VELKORA_DISPLAY_FILE names the file in which
// the run's virtual display (scripts/virtual-display.sh) wrote ":N PID"; that display is used, whatever
// DISPLAY says. Run by hand, the test binary uses DISPLAY when it is set. Otherwise there is no display.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace test_display {

enum class outcome { ready, skip, fail };

// Points DISPLAY at the display to use. On skip or fail, why says what is missing.
inline outcome use(std::string &why) {
    if (const char *file = std::getenv("VELKORA_DISPLAY_FILE"); file && *file) {
        std::ifstream in(file);
        std::string display;
        if (!(in >> display)) {
            why = std::string("the run's virtual display was not started: ") + file + " is missing or empty";
            return outcome::fail;
        }
        if (display == "none") {
            why = "Xvfb is not installed: no virtual display for the window tests";
            return outcome::skip;
        }
        setenv("DISPLAY", display.c_str(), 1);
        return outcome::ready;
    }
    if (const char *display = std::getenv("DISPLAY"); display && *display)
        return outcome::ready;
    why = "no display: run through ctest, which starts a virtual display, or set DISPLAY";
    return outcome::skip;
}

} // namespace test_display

// In a test or fixture set-up: continues when a display is ready, else skips or fails with the reason.
#define VELKORA_REQUIRE_DISPLAY()                                                                            \
    do {                                                                                                     \
        std::string display_why_;                                                                            \
        const test_display::outcome display_outcome_ = test_display::use(display_why_);                      \
        if (display_outcome_ == test_display::outcome::skip)                                                 \
            GTEST_SKIP() << display_why_;                                                                    \
        if (display_outcome_ == test_display::outcome::fail)                                                 \
            FAIL() << display_why_;                                                                          \
    } while (0)
