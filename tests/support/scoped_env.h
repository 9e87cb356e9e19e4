// Test helpers that put back what a test changes in its process: environment variables and the working
// folder. A test that sets a variable (or runs code that sets one) keeps a ScopedEnv for the names, so the
// next test in the same process starts from the same environment.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Remembers the named variables (set or not) when made and restores exactly that when destroyed.
class ScopedEnv {
  public:
    explicit ScopedEnv(std::initializer_list<const char *> names) {
        for (const char *name : names) {
            const char *value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
    ~ScopedEnv() {
        for (const auto &[name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Makes a fresh temporary folder the working folder while it lives, so files a test's code writes beside
// the working folder land there; then goes back and removes the folder.
class ScopedWorkingDir {
  public:
    explicit ScopedWorkingDir(const std::string &name) {
        old_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() /
               ("velkora_cwd_" + name + "_" + std::to_string(static_cast<long>(getpid())));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    ScopedWorkingDir(const ScopedWorkingDir &) = delete;
    ScopedWorkingDir &operator=(const ScopedWorkingDir &) = delete;
    ~ScopedWorkingDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path &path() const { return dir_; }

  private:
    std::filesystem::path old_, dir_;
};

} // namespace test_support
