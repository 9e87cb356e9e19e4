// Shared set-up of the launcher tests: one private state folder for the test program (the state folder
// is resolved once per process), emptied by each test that uses it, small file helpers and a guard that
// puts an environment variable back.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace launcher_test {

// The state folder, emptied; with_boot_rom also places the stand-in DMG boot ROM under bios/.
const std::filesystem::path &clean_state_dir(bool with_boot_rom = false);
std::filesystem::path fresh_dir(const std::string &name);
std::string read_text(const std::filesystem::path &path);
void write_text(const std::filesystem::path &path, const std::string &text);
// The value of "key=" in a runtime_prefs.ini-style file, or "(absent)".
std::string pref_line(const std::filesystem::path &path, const std::string &key);

// Sets or unsets an environment variable for one test and puts the old value back afterwards.
class EnvGuard {
  public:
    EnvGuard(const char *name, const char *value) : name_(name) {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (old)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

  private:
    std::string name_, old_;
    bool had_ = false;
};

} // namespace launcher_test
