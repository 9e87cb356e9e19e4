// The whole road of one key binding through the built program: a key captured on the launcher's
// controller page (under a virtual display) lands in runtime_prefs.ini, and a headless game started on
// that file presses the button on that key when the key reaches it through the debug server's event
// injection.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "debug_client.h"
#include "launcher_test_env.h"
#include "xvfb_script.h"

namespace fs = std::filesystem;
using launcher_test::pref_line;
using launcher_test::read_text;

namespace {

using test_dirs::quote;

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The launcher with its script, inside a virtual screen of its own; the exit status.
int run_launcher(const fs::path &dir, const std::string &script) {
    launcher_test::write_text(
        dir / "run.sh", test_dirs::xvfb_script("DISPLAY=:$(cat display.txt) timeout -k 5 90 " +
                                               quote(VELKORA_PROGRAM) + " >launcher.txt 2>&1\nrc=$?\n"));
    const std::string cmd =
        "cd " + quote(dir.string()) +
        " && env -u GBZEPHRA_ROM_PATH -u GBZEPHRA_LAUNCHER GBZEPHRA_STATE_DIR=" + quote(dir.string() + "/") +
        " SDL_AUDIODRIVER=dummy TVQ_SCRIPT=" + quote(script) + " sh run.sh";
    const int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The game started headless on the state folder with its debug server on the port; killed at the end.
struct HeadlessGame {
    pid_t pid = -1;
    HeadlessGame(const fs::path &dir, int port) {
        pid = fork();
        if (pid != 0)
            return;
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        setenv("GBZEPHRA_STATE_DIR", (dir.string() + "/").c_str(), 1);
        setenv("GBZEPHRA_ROM_PATH", (dir / "velkora.gb").c_str(), 1);
        setenv("GBZEPHRA_HEADLESS", "1", 1);
        setenv("GBZEPHRA_DEBUG_PORT", std::to_string(port).c_str(), 1);
        unsetenv("GBZEPHRA_LAUNCHER");
        if (!freopen((dir / "game.txt").c_str(), "w", stdout))
            _exit(126);
        dup2(fileno(stdout), fileno(stderr));
        const std::string boot = (dir / "bios/dmg_boot.bin").string();
        execl(VELKORA_PROGRAM, VELKORA_PROGRAM, "--boot-rom", boot.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    ~HeadlessGame() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The game's debug server, with the two requests the test makes of the stand-in game.
class Client : public debug_test::RemoteClient {
  public:
    // Runs n frames and waits for them to be done.
    bool step(int n) {
        return contains(request("\"step\",\"count\":" + std::to_string(n)), "\"ok\":true") &&
               !line_with("\"event\":\"step_done\"").empty();
    }
    // The stand-in game's held-buttons byte (bit 0 is A).
    int held_buttons() {
        const std::string reply = request("\"read_ram\",\"addr\":\"0xFF81\",\"len\":1");
        const size_t at = reply.find("\"hex\":\"");
        return at == std::string::npos ? -1 : std::stoi(reply.substr(at + 7, 2), nullptr, 16);
    }
};

TEST(CaptureToGame, KeyCapturedInTheLauncherPressesTheButtonInTheGame) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = launcher_test::fresh_dir("capture_game");
    fs::create_directories(dir / "bios");
    fs::copy_file(VELKORA_DMG_BOOT_IMAGE, dir / "bios/dmg_boot.bin");
    fs::copy_file(VELKORA_MONO_IMAGE_PATH, dir / "velkora.gb");

    // The controller page, A's primary key captured, Q pressed.
    const fs::path shot = dir / "captured.png";
    ASSERT_EQ(
        run_launcher(dir, "wait:2;view:controller;capbtn:4;key:q;wait:2;shot:" + shot.string() + ";quit"), 0)
        << read_text(dir / "launcher.txt");
    EXPECT_TRUE(fs::exists(shot));
    const fs::path prefs = dir / "runtime_prefs.ini";
    ASSERT_EQ(pref_line(prefs, "keyboard.a.0"), "key:20") << read_text(prefs);

    // The game on that file: Q holds A, Z (A's key before the capture) no longer does.
    const int port = debug_test::free_port();
    HeadlessGame game(dir, port);
    ASSERT_GT(game.pid, 0);
    Client debug;
    ASSERT_TRUE(debug.connect(port)) << read_text(dir / "game.txt");
    // Past the boot ROM and into the game's main loop, which reads the joypad every frame.
    ASSERT_TRUE(debug.step(150)) << read_text(dir / "game.txt");
    ASSERT_EQ(debug.held_buttons() & 0x01, 0);

    struct Case {
        const char *what;
        const char *key;
        int down;
        int held_a;
    } const cases[] = {
        {"the old key", "Z", 1, 0},
        {"the old key released", "Z", 0, 0},
        {"the captured key", "Q", 1, 1},
        {"the captured key released", "Q", 0, 0},
    };
    for (const Case &c : cases) {
        const std::string reply = debug.request(std::string("\"key\",\"key\":\"") + c.key +
                                                "\",\"down\":" + std::to_string(c.down));
        EXPECT_TRUE(contains(reply, "\"ok\":true")) << c.what << ": " << reply;
        ASSERT_TRUE(debug.step(3)) << c.what;
        EXPECT_EQ(debug.held_buttons() & 0x01, c.held_a) << c.what;
    }
}

} // namespace
