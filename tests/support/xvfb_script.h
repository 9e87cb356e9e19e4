// Shell scripts that run the program inside a virtual screen of their own: the server picks a free
// display number itself (-displayfd), so parallel runs never collide.
#pragma once

#include <string>

namespace test_dirs {

// s in single quotes for the shell (the tests' paths and scripts hold no single quote).
inline std::string quote(const std::string &s) {
    return "'" + s + "'";
}

// A script that starts the server, waits for its display number, runs body (which runs the program with
// DISPLAY=:$(cat display.txt) and leaves its status in rc), stops the server and exits with rc.
inline std::string xvfb_script(const std::string &body) {
    return "rm -f display.txt\nXvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>display.txt "
           "2>/dev/null &\nserver=$!\n"
           "n=0; while [ ! -s display.txt ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n" +
           body + "kill $server; wait $server 2>/dev/null\nexit $rc\n";
}

} // namespace test_dirs
