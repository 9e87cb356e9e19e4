// A program folder of a test's own: the built program is hard linked (copied where a link cannot be
// made) into a fresh folder, beside links to the read-only run-time files the build places beside it
// (assets/, bios/). The program writes some files beside itself (its mod settings, a colour patch the
// user picks); run from here, those stay inside the test's folder instead of the build folder, where
// tests running the same program at the same time would read and replace each other's.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace test_dirs {

// Makes folder (emptied first) the program's own and returns the path of the program in it. The folder
// must lie outside any folder the test lets the program list, so it shows in no file browser.
inline std::filesystem::path private_program(const std::filesystem::path &folder,
                                             const std::filesystem::path &built) {
    namespace fs = std::filesystem;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path program = folder / built.filename();
    std::error_code ec;
    fs::create_hard_link(built, program, ec);
    if (ec)
        fs::copy_file(built, program);
    for (const char *beside : {"assets", "bios"})
        if (fs::exists(built.parent_path() / beside))
            fs::create_directory_symlink(built.parent_path() / beside, folder / beside);
    return program;
}

} // namespace test_dirs
