// Shared set-up of the host tests: a private state folder for the whole test program (the state folder
// is resolved once per process), a temporary-folder helper, and a booted stand-in game without the host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct gb_context_t;
struct SDL_Window;

namespace host_test {

// The state folder every test in this program shares.
const std::filesystem::path &state_dir();
// A fresh, empty folder under the system's temporary folder.
std::filesystem::path fresh_dir(const std::string &name);
std::string read_text(const std::filesystem::path &path);
std::vector<uint8_t> read_bytes(const std::filesystem::path &path);
void write_text(const std::filesystem::path &path, const std::string &text);
// Waits (bounded) until the display server has given the window a w x h drawable and the GL driver draws
// up to its far corner, which happens at a swap some time after the window grew; false when it never did.
// The back buffer's contents are undefined afterwards.
bool wait_for_window_buffer(SDL_Window *window, int w, int h);
// The monochrome stand-in cartridge loaded and reset to its post-boot state, dispatching through its build.
gb_context_t *boot_standin();

} // namespace host_test
