// The launcher's test programs start as the program does: the page library's table is handed to the
// launcher core before any test builds a model. The files the launcher keeps beside the program go to a
// folder of the test process's own: ctest runs many processes of the programs in one build folder at
// once, and one would read the choices another just wrote there.
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher_files.h"
#include "launcher_services.h"
#include "page_services.h"
#include "temp_dirs.h"

namespace {

class PageServices : public ::testing::Environment {
  public:
    void SetUp() override {
        launcher_set_page_services(page_services_table());
        static const std::filesystem::path folder = test_dirs::fresh_temp_dir("velkora_launcher_program");
        set_program_folder(folder.c_str());
    }
    void TearDown() override { set_program_folder(nullptr); }
};

[[maybe_unused]] ::testing::Environment *const kPageServices =
    ::testing::AddGlobalTestEnvironment(new PageServices);

} // namespace
