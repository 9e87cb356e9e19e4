// A scratch folder for the game tests, set up before anything resolves the state and asset folders:
// the state folder is <root>/state/ and the asset folder <root>/asset/ for the whole test program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace game_test {

const std::filesystem::path &root();
std::filesystem::path state_dir();
std::filesystem::path asset_dir();
// Empties both folders (and creates them).
void reset_folders();

std::vector<uint8_t> read_file(const std::filesystem::path &p);
void write_file(const std::filesystem::path &p, const std::vector<uint8_t> &bytes);
void write_text(const std::filesystem::path &p, const std::string &text);
std::string read_text(const std::filesystem::path &p);

} // namespace game_test
