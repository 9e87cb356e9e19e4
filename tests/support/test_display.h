// The X display for tests that open windows: each test process gets a private virtual display of its
// own, started on first use and stopped when the process ends. Xvfb picks its display number itself
// (-displayfd): it takes the first number it can bind, so displays that other programs on the machine
// start at the same moment never collide with it, as a scan for a free number followed by a start can.
// Being private, the display also keeps one test's pointer warps and window placement away from tests
// running beside it. Without Xvfb, a display named by DISPLAY is used; with neither, the tests skip.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace test_display {

enum class outcome { ready, skip, fail };

// The path of an executable found on PATH, or empty.
inline std::string find_program(std::string_view name) {
    const char *path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty())
            continue;
        std::string candidate = std::string(dir) + "/" + std::string(name);
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// The folder a window test writes its pictures to: VELKORA_SCREENS_DIR when set, else `name` in the
// system's temporary folder. Created when missing.
inline std::string screens_dir(const char *name) {
    const char *d = std::getenv("VELKORA_SCREENS_DIR");
    const std::filesystem::path p =
        d && d[0] ? std::filesystem::path(d) : std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(p);
    return p.string();
}

// One Xvfb for this process. The server gets SIGTERM should the process die without its destructor
// running (a crash), so no server outlives its test.
class private_display {
  public:
    ~private_display() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    outcome start(std::string &why) {
        const std::string xvfb = find_program("Xvfb");
        if (xvfb.empty()) {
            why = "Xvfb is not installed";
            return outcome::skip;
        }
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            why = std::string("no pipe for Xvfb: ") + std::strerror(errno);
            return outcome::fail;
        }
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0) {
            why = std::string("cannot start Xvfb: ") + std::strerror(errno);
            close(fds[0]);
            close(fds[1]);
            return outcome::fail;
        }
        if (pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(126);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            dup2(fds[1], 3); // dup2 clears close-on-exec on the copy
            const char *argv[] = {xvfb.c_str(), "-displayfd",   "3",         "-nolisten", "tcp", "-screen",
                                  "0",          "1920x1080x24", "-nocursor", nullptr};
            execv(xvfb.c_str(), const_cast<char *const *>(argv));
            _exit(127);
        }
        close(fds[1]);
        pid_ = pid;
        // Xvfb writes its display number and a newline once it accepts clients.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                why = "Xvfb gave no display number within 30 seconds";
                break;
            }
            char c = 0;
            const ssize_t n = read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                why = "Xvfb ended before it gave a display number";
                break;
            }
            if (c == '\n') {
                close(fds[0]);
                name_ = ":" + number;
                setenv("DISPLAY", name_.c_str(), 1);
                return outcome::ready;
            }
            number.push_back(c);
        }
        close(fds[0]);
        return outcome::fail;
    }

    const std::string &name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// Points DISPLAY at this process's private display, starting it on the first call. On skip or fail,
// why says what is missing.
inline outcome use(std::string &why) {
    static private_display display;
    static std::string reason;
    static const outcome started = display.start(reason);
    if (started == outcome::ready) {
        setenv("DISPLAY", display.name().c_str(), 1);
        return outcome::ready;
    }
    if (started == outcome::skip) {
        if (const char *named = std::getenv("DISPLAY"); named && *named)
            return outcome::ready;
        why = reason + " and DISPLAY is not set: no display for the window tests";
        return outcome::skip;
    }
    why = reason;
    return outcome::fail;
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
