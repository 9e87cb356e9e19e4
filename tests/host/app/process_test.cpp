// The built program end to end, headless on the stand-in data: exit statuses, frame dumps that are the
// same on every run, the log file, the comparison test modes, and battery RAM that survives every way a
// run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        setenv("GBZEPHRA_STATE_DIR", dir.c_str(), 1);
        setenv("GBZEPHRA_ROM_PATH", VELKORA_MONO_IMAGE_PATH, 1);
        setenv("GBZEPHRA_HEADLESS", "1", 1);
        if (!freopen((dir / "output.txt").c_str(), "w", stdout))
            _exit(126);
        dup2(fileno(stdout), fileno(stderr));
        execl(VELKORA_PROGRAM, VELKORA_PROGRAM, "--boot-rom", VELKORA_DMG_BOOT_IMAGE,
              static_cast<char *>(nullptr));
        _exit(127);
    }
    // The boot line comes on the unbuffered error stream; a headless run is not paced, so 600 ms later
    // it is far past the boot ROM's hand-off.
    const fs::path out = dir / "output.txt";
    for (int i = 0; i < 250 && !contains(host_test::read_text(out), "[BOOT] implementation"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    kill(pid, SIGTERM); // arrives as a quit request on the event queue
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by the signal instead of by the frame loop";
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    EXPECT_TRUE(contains(host_test::read_text(out), "[KOVN] Saved battery RAM for 'Velkora'"));
    EXPECT_EQ(boot_count(dir / "Velkora.sav"), 1);
}

TEST(Program, ScriptedRunWithoutHeadlessIsPacedAndEnds) {
    const fs::path dir = host_test::fresh_dir("nolauncher");
    host_test::write_text(dir / "s.txt", "5 A\n");
    // Neither headless nor a benchmark: the script alone decides; the run is paced, so keep it short.
    const Result r = run(dir, "--script s.txt --limit-frames 3", "GBZEPHRA_NO_LAUNCHER=");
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

} // namespace
