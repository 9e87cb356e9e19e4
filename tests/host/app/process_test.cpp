// The built program end to end, headless on the stand-in data: exit statuses, frame dumps that are the
// same on every run, the log file, the comparison test modes, the command line's refusals, and battery
// RAM that survives every way a run ends (with the link cable and LAN discovery running too).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "debug_client.h"
#include "host_test_env.h"

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string output; // standard output and standard error together
};

std::string quote(const std::string &s) {
    return "'" + s + "'";
}

// Runs the program in `dir` (which is also its state folder) with the stand-in image and, unless told
// otherwise, the stand-in boot ROM.
Result run(const fs::path &dir, const std::string &args, const std::string &env = "GBZEPHRA_HEADLESS=1",
           bool boot_rom = true) {
    const fs::path out = dir / "output.txt";
    const std::string boot = boot_rom ? std::string(" --boot-rom ") + quote(VELKORA_DMG_BOOT_IMAGE) : "";
    const std::string cmd =
        "cd " + quote(dir.string()) + " && env GBZEPHRA_STATE_DIR=" + quote(dir.string()) +
        " GBZEPHRA_ROM_PATH=" + quote(VELKORA_MONO_IMAGE_PATH) + " " + env + " " + quote(VELKORA_PROGRAM) +
        boot + " " + args + " > " + quote(out.string()) + " 2>&1";
    Result r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.output = host_test::read_text(out);
    return r;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> lines_with(const std::string &text, const std::string &part) {
    std::vector<std::string> found;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        if (contains(line, part))
            found.push_back(line);
        pos = end + 1;
    }
    return found;
}

// The boot counter the stand-in game keeps in its battery-backed save block.
int boot_count(const fs::path &sav) {
    const std::vector<uint8_t> bytes = host_test::read_bytes(sav);
    return bytes.size() == 8192 && bytes[0] == 'V' && bytes[1] == 'K' ? bytes[4] : -1;
}

// ---- A program left running, and the clients that steer it ------------------------------------------

using clock_type = std::chrono::steady_clock;

// Waits until `done` holds, checking every 10 ms for at most `limit`.
bool wait_for(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = clock_type::now() + limit;
    while (!done()) {
        if (clock_type::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

using debug_test::connect_to;
using debug_test::free_port;

// The program started headless in `dir` (also its state folder) with extra "NAME=value" settings.
struct Running {
    pid_t pid = -1;
    fs::path out;
    int raw = 0; // the wait status once ended
    bool ended = false;

    Running(const fs::path &dir, const std::vector<std::string> &env,
            const std::vector<std::string> &args = {}) {
        out = dir / "output.txt";
        pid = fork();
        if (pid != 0)
            return;
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        setenv("GBZEPHRA_STATE_DIR", dir.c_str(), 1);
        setenv("GBZEPHRA_ROM_PATH", VELKORA_MONO_IMAGE_PATH, 1);
        setenv("GBZEPHRA_HEADLESS", "1", 1);
        for (const std::string &e : env) {
            const size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        if (!freopen(out.c_str(), "w", stdout))
            _exit(126);
        dup2(fileno(stdout), fileno(stderr));
        std::vector<const char *> argv = {VELKORA_PROGRAM, "--boot-rom", VELKORA_DMG_BOOT_IMAGE};
        for (const std::string &a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execv(VELKORA_PROGRAM, const_cast<char *const *>(argv.data()));
        _exit(127);
    }
    ~Running() {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
        }
    }
    // True once the process has ended (within the time limit); the status is in `raw`.
    bool wait_end() {
        ended = wait_for([&] { return waitpid(pid, &raw, WNOHANG) == pid; });
        return ended;
    }
    std::string output() const { return host_test::read_text(out); }
};

TEST(Program, HeadlessRunWritesTheSameFramesEveryTime) {
    std::vector<std::string> hashes[2];
    std::vector<uint8_t> last[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path dir = host_test::fresh_dir("frames" + std::to_string(i));
        fs::create_directories(dir / "out");
        const Result r = run(dir, "--limit-frames 600 --input F120:R:300,F200:A:4,c20000000:A:70224 "
                                  "--dump-frames 100,600 --screenshot-prefix out/f");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(contains(r.output, "[LIMIT] Reached frame limit 600")) << r.output;
        EXPECT_TRUE(contains(r.output, "Frame limit: 600"));
        EXPECT_TRUE(contains(r.output, "[AUTO] Added input: Cycle 20000000, Btns 'A', Dur 70224"));
        for (const char *name : {"out/f_00100.ppm", "out/f_00600.ppm"})
            EXPECT_EQ(fs::file_size(dir / name), 69135u) << name;
        hashes[i] = lines_with(r.output, "[AUTO] Frame ");
        last[i] = host_test::read_bytes(dir / "out/f_00600.ppm");
    }
    ASSERT_EQ(hashes[0].size(), 2u);
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(last[0], last[1]);
}

// With the wide screen on, a dump holds the composed picture at the compositor's width, not the 160-pixel
// frame of the runtime.
TEST(Program, WideScreenDumpsTheComposedWidth) {
    const fs::path dir = host_test::fresh_dir("wide_dump");
    const Result r = run(dir, "--limit-frames 120 --dump-frames 120 --screenshot-prefix wide",
                         "GBZEPHRA_HEADLESS=1 VKRA_WIDESCREEN=16:9");
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(contains(r.output, "compositor installed, width=256")) << r.output;
    const std::vector<uint8_t> ppm = host_test::read_bytes(dir / "wide_00120.ppm");
    const std::string header = "P6\n256 144\n255\n";
    ASSERT_GE(ppm.size(), header.size());
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<long>(header.size())), header);
    EXPECT_EQ(ppm.size(), header.size() + 256u * 144u * 3u);
}

TEST(Program, StartUpRefusalsEndWithStatusOne) {
    const fs::path dir = host_test::fresh_dir("refusals");
    const struct {
        const char *args;
        const char *env;
        const char *message;
    } cases[] = {
        {"--model zx", "GBZEPHRA_HEADLESS=1", "Unknown model 'zx' (expected auto, dmg, or cgb)\n"},
        {"--model dmg", "GBZEPHRA_HEADLESS=1 VKRA_DX=1", "CGB-only ROMs cannot run with --model dmg\n"},
        {"--boot-gate", "GBZEPHRA_HEADLESS=1", "[BOOTGATE] --boot-gate requires --boot-rom PATH\n"},
        {"--oracle-selfcheck", "GBZEPHRA_HEADLESS=1", "oracle"},
        {"--log-file /nonexistent/dir/log.txt", "GBZEPHRA_HEADLESS=1",
         "Failed to open log file '/nonexistent/dir/log.txt' for stdout redirection\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const bool boot_rom = std::string(c.args) != "--boot-gate";
        const Result r = run(dir, c.args, c.env, boot_rom);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(contains(r.output, c.message)) << r.output;
    }
}

size_t summary_lines(const std::string &output) {
    return lines_with(output, "[INTERP] Summary:").size() +
           lines_with(output, "[INTERP] No interpreter fallback").size();
}

TEST(Program, DiagnosticOptions) {
    const fs::path dir = host_test::fresh_dir("diagnostics");
    Result r = run(dir, "--log-slow-frames 0.0001 --limit-frames 3");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines_with(r.output, "[FRAME] #").size(), 3u) << r.output;
    EXPECT_EQ(lines_with(r.output, "[FRAME] #3 emu=").size(), 1u);

    r = run(dir, "--debug-performance --limit-frames 2");
    EXPECT_TRUE(contains(r.output,
                         "[PERF] Enabled performance debug logging (frame>=1.000ms, vsync>=0.100ms, "
                         "fallbacks, LCD transitions, audio stats)\n"));
    EXPECT_EQ(summary_lines(r.output), 1u) << "--debug-performance asks for the interpreter summary";

    // The summary is printed once however the run ends: by the frame limit or by the instruction limit.
    r = run(dir, "--report-interpreter-hotspots --limit-frames 3");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(summary_lines(r.output), 1u) << r.output;
    r = run(dir, "--report-interpreter-hotspots --limit 200000");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(summary_lines(r.output), 1u) << r.output;
}

TEST(Program, LastLogFileWins) {
    const fs::path dir = host_test::fresh_dir("logfile");
    const Result r = run(dir, "--log-file a.txt --limit-frames 2 --log-file b.txt");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    const std::string log = host_test::read_text(dir / "b.txt");
    EXPECT_EQ(log.rfind("[LOG] Redirecting runtime output to b.txt\n", 0), 0u) << log;
    EXPECT_TRUE(contains(log, "Frame limit: 2\n")) << "standard output goes to the file too";
    EXPECT_TRUE(contains(log, "[LIMIT] Reached frame limit 2"));
    EXPECT_FALSE(contains(r.output, "[LIMIT]")) << "nothing is left on the terminal";

    const Result last = run(dir, "--limit-frames 1 --log-file");
    EXPECT_EQ(last.status, 0);
    EXPECT_TRUE(contains(last.output, "[LIMIT] Reached frame limit 1")) << "no file: no redirection";
}

TEST(Program, ComparisonModes) {
    const fs::path dir = host_test::fresh_dir("modes");
    const struct {
        std::string args;
        int status;
        const char *line;
    } cases[] = {
        {std::string("--boot-gate --boot-rom ") + quote(VELKORA_DMG_BOOT_IMAGE), 0, "MATCHES"},
        {"--differential 5000", 0, "[DIFF]"},
        {"--cosim --cosim-frames 10", 0, "[COSIM] result matched=1 checkpoints="},
        {"--cosim --cosim-frames 10 --cosim-inject wram --cosim-inject-at 5", 1, "[COSIM] result matched=0"},
        {"--cosim --cosim-frames 10 --cosim-inject cpu --cosim-inject-at 5", 1, " msg="},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
        EXPECT_TRUE(contains(r.output, c.line));
        EXPECT_FALSE(contains(r.output, "[SDL]")) << "test modes run without the host";
    }
    // A boot ROM of the wrong size is refused with its size.
    host_test::write_text(dir / "short.bin", std::string(100, '\0'));
    const Result r = run(dir, "--boot-gate --boot-rom short.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.output, "[BOOTGATE] bad boot ROM size 100 (need 256 or 2304)")) << r.output;
}

TEST(Program, BatteryRamSurvivesEveryWayARunEnds) {
    const fs::path dir = host_test::fresh_dir("battery");
    const fs::path sav = dir / "Velkora.sav";
    // The stand-in game counts its boots in cartridge RAM once the boot ROM has handed over (about 70
    // frames in).
    Result r = run(dir, "--limit-frames 120");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(boot_count(sav), 1);
    r = run(dir, "--limit-frames 120");
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.output, "[KOVN] Loaded battery RAM for 'Velkora'"));
    EXPECT_EQ(boot_count(sav), 2) << "the next run read the saved count back";

    // The last cycle-frame dump ends the run at once; the game's write is saved first.
    r = run(dir, "--dump-cycle-frames 1,120 --screenshot-prefix c");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "c_00001.ppm"));
    EXPECT_TRUE(fs::exists(dir / "c_00120.ppm"));
    EXPECT_EQ(boot_count(sav), 3);

    // So does the instruction limit.
    r = run(dir, "--limit 3000000");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.output, "Instruction limit: 3000000"));
    EXPECT_EQ(boot_count(sav), 4) << r.output.substr(r.output.size() > 2000 ? r.output.size() - 2000 : 0);
}

TEST(Program, QuitRequestEndsTheRunInOrderAndSaves) {
    const fs::path dir = host_test::fresh_dir("quit");
    const fs::path sav = dir / "Velkora.sav";
    Running program(dir, {});
    ASSERT_GT(program.pid, 0);
    // The game's write has reached the file by the periodic flush: the game runs and has written.
    ASSERT_TRUE(wait_for([&] { return boot_count(sav) == 1; })) << program.output();
    kill(program.pid, SIGTERM); // a quit request, as closing the window is
    ASSERT_TRUE(program.wait_end());
    ASSERT_TRUE(WIFEXITED(program.raw)) << "ended by the signal instead of by the frame loop";
    EXPECT_EQ(WEXITSTATUS(program.raw), 0);
    EXPECT_GE(lines_with(program.output(), "[KOVN] Saved battery RAM for 'Velkora'").size(), 2u)
        << "the flush (or flushes) and the save at the end: " << program.output();
    EXPECT_EQ(boot_count(sav), 1);
}

TEST(Program, ScriptedRunWithoutHeadlessIsPacedAndEnds) {
    const fs::path dir = host_test::fresh_dir("nolauncher");
    host_test::write_text(dir / "s.txt", "5 A\n");
    // Neither headless nor a benchmark: the script alone decides; the run is paced, so keep it short. Its
    // window opens on SDL's off-screen driver, named so that no display is needed.
    const Result r =
        run(dir, "--script s.txt --limit-frames 3", "GBZEPHRA_NO_LAUNCHER= SDL_VIDEODRIVER=offscreen");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "[SCRIPT] Loaded 1 input events from s.txt"));
    EXPECT_TRUE(contains(r.output, "[LIMIT] Reached frame limit 3"));
}

TEST(Program, BenchmarkReportsItsFigures) {
    const fs::path dir = host_test::fresh_dir("benchmark");
    const Result r = run(dir, "--benchmark --limit-frames 30", "SDL_VIDEODRIVER=dummy");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(lines_with(r.output, "[PERF] benchmark Velkora: 30 frames in ").size(), 1u) << r.output;
    EXPECT_FALSE(contains(r.output, "[SDL] headless"));
}

// Every way out of a run with the host's threads running (link cable listening, with or without a peer;
// LAN discovery switched on, which a run without a window leaves off): the debugger's quit, and
// termination signals while the debugger holds the game paused. Each ends with status 0, no abort, and
// battery RAM saved by the shutdown.
TEST(Program, EveryWayOutStopsTheThreadsAndSaves) {
    enum class way { debug_quit, sigterm, sighup };
    const struct {
        const char *name;
        bool link_listen;
        bool link_peer;
        bool lan;
        way out;
    } cases[] = {
        {"quit with the link cable listening", true, false, false, way::debug_quit},
        {"quit with a link peer connected", true, true, false, way::debug_quit},
        {"quit with LAN discovery on", false, false, true, way::debug_quit},
        {"SIGTERM while paused with the link cable", true, true, false, way::sigterm},
        {"SIGHUP while paused with the link cable and LAN", true, false, true, way::sighup},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = host_test::fresh_dir("wayout");
        if (c.lan)
            host_test::write_text(dir / "runtime_prefs.ini", "lan.enabled=1\n");
        const int debug_port = free_port();
        const int link_port = free_port();
        std::vector<std::string> env = {"GBZEPHRA_DEBUG_PORT=" + std::to_string(debug_port)};
        if (c.link_listen)
            env.push_back("GB_LINK_LISTEN=" + std::to_string(link_port));
        Running program(dir, env);
        ASSERT_GT(program.pid, 0);
        debug_test::RemoteClient debug;
        ASSERT_TRUE(debug.connect(debug_port)) << program.output();
        int peer = -1;
        if (c.link_peer) {
            ASSERT_TRUE(wait_for([&] { return (peer = connect_to(link_port)) >= 0; }));
        }
        // 130 frames, then the game pauses, past its own write of the boot count.
        ASSERT_TRUE(contains(debug.request("\"step\",\"count\":130"), "\"stepping\":130"));
        const std::string done = debug.line_with("\"event\":\"step_done\",\"frame\":");
        ASSERT_FALSE(done.empty()) << program.output();
        const long paused_at = std::strtol(done.c_str() + done.find("\"frame\":") + 8, nullptr, 10);
        if (c.link_peer) {
            // The kernel completes the connect before the link's thread accepts it and says so.
            EXPECT_TRUE(wait_for([&] {
                return contains(program.output(), "[LINK] Peer connected from 127.0.0.1:");
            })) << program.output();
        }
        if (c.lan) {
            // A run without a window never starts LAN discovery, whatever the preference says.
            EXPECT_FALSE(contains(program.output(), "[LAN] discovery enabled on UDP :")) << program.output();
        }
        switch (c.out) {
        case way::debug_quit:
            EXPECT_EQ(debug.request("\"quit\""), "{\"id\":2,\"ok\":true}");
            break;
        case way::sigterm:
            kill(program.pid, SIGTERM);
            break;
        case way::sighup:
            kill(program.pid, SIGHUP);
            break;
        }
        ASSERT_TRUE(program.wait_end()) << "the run did not end: " << program.output();
        const std::string output = program.output();
        ASSERT_TRUE(WIFEXITED(program.raw)) << "ended by signal " << WTERMSIG(program.raw) << ": " << output;
        EXPECT_EQ(WEXITSTATUS(program.raw), 0) << output;
        EXPECT_FALSE(contains(output, "terminate called")) << output;
        // Paused within the first 300 frames, no periodic flush can have come yet: the one save is the
        // save at the end.
        const size_t saves = lines_with(output, "[KOVN] Saved battery RAM for 'Velkora'").size();
        if (paused_at <= 300) {
            EXPECT_EQ(saves, 1u) << output;
        } else {
            EXPECT_GE(saves, 1u) << output;
        }
        EXPECT_EQ(boot_count(dir / "Velkora.sav"), 1);
        if (peer >= 0)
            close(peer);
    }
}

// The game's probe commands reach the server's own save, load and screenshot commands in the program
// (they once answered "unknown command" there), and their files land in the state folder.
TEST(Program, GameProbeCommandsRunTheServersCommands) {
    const fs::path dir = host_test::fresh_dir("probe");
    const int debug_port = free_port();
    Running program(dir, {"GBZEPHRA_DEBUG_PORT=" + std::to_string(debug_port)});
    ASSERT_GT(program.pid, 0);
    debug_test::RemoteClient debug;
    ASSERT_TRUE(debug.connect(debug_port)) << program.output();
    ASSERT_TRUE(contains(debug.request("\"step\",\"count\":30"), "\"stepping\":30"));
    ASSERT_FALSE(debug.line_with("\"event\":\"step_done\"").empty()) << program.output();
    const std::string state = (dir / "logs" / "probe.state").string();
    const std::string saved = debug.request("\"vkra_save\"");
    EXPECT_TRUE(contains(saved, "\"ok\":true,\"path\":\"" + state + "\"")) << saved;
    const std::string loaded = debug.request("\"vkra_load\"");
    EXPECT_TRUE(contains(loaded, "\"ok\":true,\"path\":\"" + state + "\"")) << loaded;
    const std::string shot = debug.request("\"vkra_capture\"");
    EXPECT_TRUE(contains(shot, "\"ok\":true,\"path\":\"" + (dir / "logs" / "probe.ppm").string() + "\""))
        << shot;
    EXPECT_TRUE(contains(shot, "\"source\":\"composed\"")) << shot;
    EXPECT_TRUE(fs::exists(dir / "logs" / "probe.state"));
    EXPECT_TRUE(fs::exists(dir / "logs" / "probe.ppm"));
    EXPECT_EQ(debug.request("\"quit\""), "{\"id\":5,\"ok\":true}");
    ASSERT_TRUE(program.wait_end()) << program.output();
    EXPECT_TRUE(WIFEXITED(program.raw) && WEXITSTATUS(program.raw) == 0) << program.output();
}

// The runs that end the process themselves (the instruction limit, the last cycle-frame dump) with the
// link cable listening and LAN discovery on: saved, threads stopped, status 0.
TEST(Program, SelfEndingRunsStopTheThreadsToo) {
    for (const char *args : {"--limit 3000000", "--dump-cycle-frames 120 --screenshot-prefix c"}) {
        SCOPED_TRACE(args);
        const fs::path dir = host_test::fresh_dir("selfend");
        host_test::write_text(dir / "runtime_prefs.ini", "lan.enabled=1\n");
        const Result r = run(dir, args, "GBZEPHRA_HEADLESS=1 GB_LINK_LISTEN=" + std::to_string(free_port()));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(contains(r.output, "[LINK] Listening on TCP :")) << r.output;
        EXPECT_FALSE(contains(r.output, "terminate called")) << r.output;
        EXPECT_EQ(boot_count(dir / "Velkora.sav"), 1);
    }
}

// Battery RAM reaches its file during play: the stand-in game writes cartridge RAM on every frame (its
// stack lives there), and the flush still comes 300 frames after the first unsaved write, so a run
// that is killed without any chance to save keeps what the game wrote.
TEST(Program, BatteryRamIsFlushedDuringPlay) {
    const fs::path dir = host_test::fresh_dir("flush");
    const fs::path sav = dir / "Velkora.sav";
    ASSERT_EQ(run(dir, "--limit-frames 120").status, 0);
    ASSERT_EQ(boot_count(sav), 1);
    Running program(dir, {});
    ASSERT_GT(program.pid, 0);
    EXPECT_TRUE(wait_for([&] { return boot_count(sav) == 2; }))
        << "no flush during play: " << program.output();
    kill(program.pid, SIGKILL);
    ASSERT_TRUE(program.wait_end());
    EXPECT_TRUE(WIFSIGNALED(program.raw));
    EXPECT_EQ(boot_count(sav), 2) << "the killed run kept what it had written";
}

// A battery file of the wrong size is kept under another name, with a message, before a fresh one is
// written; a state folder that does not exist yet is made at start.
TEST(Program, SaveFilesAreKeptAndTheirFolderMade) {
    const fs::path dir = host_test::fresh_dir("keepsave");
    host_test::write_text(dir / "Velkora.sav", std::string(100, 'x'));
    Result r = run(dir, "--limit-frames 120");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "holds 100 bytes where 8192 are expected: kept as '" +
                                       (dir / "Velkora.sav.wrong-size").string() + "'"))
        << r.output;
    EXPECT_EQ(host_test::read_text(dir / "Velkora.sav.wrong-size"), std::string(100, 'x'));
    EXPECT_EQ(boot_count(dir / "Velkora.sav"), 1);

    const fs::path missing = dir / "new" / "saves";
    r = run(dir, "--limit-frames 120", "GBZEPHRA_HEADLESS=1 GBZEPHRA_STATE_DIR=" + quote(missing.string()));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "[STATE] Created the state folder " + missing.string())) << r.output;
    EXPECT_EQ(boot_count(missing / "Velkora.sav"), 1);
}

TEST(Program, CommandLineRefusesNonNumbersAndReportsUnknownOptions) {
    const fs::path dir = host_test::fresh_dir("cmdline");
    const struct {
        const char *args;
        const char *message;
    } refusals[] = {
        {"--limit-frames abc", "Option --limit-frames needs a number, not 'abc'\n"},
        {"--limit 12x", "Option --limit needs a number, not '12x'\n"},
        {"--view-width wide", "Option --view-width needs a number, not 'wide'\n"},
        {"--log-slow-frames 1.5ms", "Option --log-slow-frames needs a number, not '1.5ms'\n"},
        {"--interpreter-hotspot-limit 99999999999", "Option --interpreter-hotspot-limit needs a number"},
        {"--limit-frames", "Option --limit-frames needs a number\n"},
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.args);
        // The instruction limit in front keeps a run that wrongly goes ahead short.
        const Result r = run(dir, std::string("--limit 30000000 ") + c.args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(contains(r.output, c.message)) << r.output;
        EXPECT_FALSE(contains(r.output, "[SDL]")) << "refused before the host starts";
    }
    const Result r = run(dir, "--frobnicate --limit-frames 2 extra");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(lines_with(r.output, "Unknown option").size(), 2u) << r.output;
    EXPECT_TRUE(contains(r.output, "Unknown option '--frobnicate' ignored\n"));
    EXPECT_TRUE(contains(r.output, "Unknown option 'extra' ignored\n"));
    EXPECT_TRUE(contains(r.output, "[LIMIT] Reached frame limit 2"));
}

// Without a display, a run that would show a window (the launcher's or the game's) says so on one line and
// ends with status 1 before anything waits behind a window no one sees; a headless run needs none, and a
// video driver the user names is left to SDL.
TEST(Program, WithoutADisplayOnlyAHeadlessRunGoesAhead) {
    const fs::path dir = host_test::fresh_dir("no_display");
    const std::string unset = "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u GBZEPHRA_HEADLESS "
                              "-u GBZEPHRA_NO_LAUNCHER -u GBZEPHRA_BENCHMARK";
    const struct {
        const char *env;
        int status;
        const char *message;
    } cases[] = {
        {"", 1,
         "[SDL] no display: DISPLAY and WAYLAND_DISPLAY are not set; GBZEPHRA_HEADLESS=1 runs without a "
         "window\n"},
        {"GBZEPHRA_NO_LAUNCHER=1", 1, "[SDL] no display: DISPLAY and WAYLAND_DISPLAY are not set"},
        {"DISPLAY=:65001", 1, "[SDL] no display: the display \":65001\" named by DISPLAY cannot be opened"},
        {"GBZEPHRA_HEADLESS=1", 0, "[LIMIT] Reached frame limit 2"},
        {"SDL_VIDEODRIVER=offscreen GBZEPHRA_NO_LAUNCHER=1", 0, "[LIMIT] Reached frame limit 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.env);
        const fs::path out = dir / "output.txt";
        // The time limit only keeps a run that wrongly waits from holding up the suite.
        const std::string cmd =
            "cd " + quote(dir.string()) + " && env " + unset + " GBZEPHRA_STATE_DIR=" + quote(dir.string()) +
            " GBZEPHRA_ROM_PATH=" + quote(VELKORA_MONO_IMAGE_PATH) + " SDL_AUDIODRIVER=dummy " + c.env +
            " timeout -k 5 60 " + quote(VELKORA_PROGRAM) + " --boot-rom " + quote(VELKORA_DMG_BOOT_IMAGE) +
            " --limit-frames 2 > " + quote(out.string()) + " 2>&1";
        const int raw = std::system(cmd.c_str());
        const std::string output = host_test::read_text(out);
        ASSERT_TRUE(WIFEXITED(raw)) << output;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << output;
        EXPECT_TRUE(contains(output, c.message)) << output;
        if (c.status != 0) {
            EXPECT_EQ(lines_with(output, "[").size(), 1u) << "the one line and nothing started: " << output;
        }
    }
}

// Only regular files are images, boot ROMs and choice files: a FIFO (which would wait for a writer for
// good), a folder or a file far over the image size is refused with a line that names it and says why,
// and the run ends instead of hanging. The timeout only keeps a regression from stalling the suite.
TEST(Program, SpecialFilesAreRefusedWithTheirReason) {
    const fs::path dir = host_test::fresh_dir("special");
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path big = dir / "big.gb";
    {
        std::FILE *f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), 2147483648LL), 0) << "a sparse 2 GB file";
        std::fclose(f);
    }
    const std::string mono = VELKORA_MONO_IMAGE_PATH;
    const struct {
        const char *name;
        std::string rom_cfg, rom_override, boot_cfg, args;
        bool gb_fifo; // a FIFO named like an image in the state folder, for the folder scan
        std::string message;
    } cases[] = {
        {"rom.cfg names a FIFO", fifo.string(), "", "", "", false,
         "Cannot use " + fifo.string() + " as the ROM: it is not a regular file"},
        {"the override names a FIFO", "", fifo.string(), "", "", false,
         "Cannot use " + fifo.string() + " as the ROM: it is not a regular file"},
        {"a FIFO named a.gb in the state folder", "", "", "", "", true,
         "Cannot use " + (dir / "a.gb").string() + " as the ROM: it is not a regular file"},
        {"the override names a folder", "", dir.string(), "", "", false,
         "Cannot use " + dir.string() + " as the ROM: it is a folder"},
        {"a 2 GB image", "", big.string(), "", "", false,
         "Cannot use " + big.string() +
             " as the ROM: it is 2147483648 bytes; no cartridge image is larger than 8 MiB"},
        // The message names the chosen file and its reason, not the default path tried after it.
        {"the boot-ROM choice files name a FIFO", "", mono, fifo.string(), "", false,
         "[BOOT] Cannot use the BIOS at " + fifo.string() + ": it is not a regular file"},
        {"--boot-rom names a FIFO", "", mono, "", "--boot-rom " + quote(fifo.string()), false,
         "[BOOT] Cannot use the BIOS at " + fifo.string() + ": it is not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "rom.cfg");
        fs::remove(dir / "bios_dmg.cfg");
        fs::remove(dir / "bios_cgb.cfg");
        fs::remove(dir / "a.gb");
        if (!c.rom_cfg.empty())
            host_test::write_text(dir / "rom.cfg", c.rom_cfg + "\n");
        for (const char *cfg : {"bios_dmg.cfg", "bios_cgb.cfg"}) {
            if (!c.boot_cfg.empty())
                host_test::write_text(dir / cfg, c.boot_cfg + "\n");
        }
        if (c.gb_fifo) {
            ASSERT_EQ(mkfifo((dir / "a.gb").c_str(), 0600), 0);
        }
        const Result r =
            run(dir, c.args + " --limit-frames 2",
                "GBZEPHRA_HEADLESS=1 GBZEPHRA_ROM_PATH=" + quote(c.rom_override) + " timeout -k 5 60", false);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(contains(r.output, c.message)) << r.output;
    }
}

// A battery file that cannot be written is not a success: with a folder in its place the run says which
// file failed and why, and ends with status 1; once the file can be written again the run ends with 0.
TEST(Program, LastBatteryWriteThatFailedEndsTheRunWithStatus1) {
    const fs::path dir = host_test::fresh_dir("battery_fails");
    const fs::path sav = dir / "Velkora.sav";
    fs::create_directories(sav);
    Result r = run(dir, "--limit-frames 120");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "[SAVE] Cannot write '" + sav.string() + "': a folder is in its place"))
        << r.output;
    EXPECT_TRUE(contains(r.output, "[SAVE] The last battery save failed: '" + sav.string() +
                                       "' (a folder is in its place)"))
        << r.output;
    EXPECT_TRUE(fs::is_directory(sav)) << "nothing of the folder is touched";
    fs::remove(sav);
    r = run(dir, "--limit-frames 120");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(boot_count(sav), 1);
}

} // namespace
