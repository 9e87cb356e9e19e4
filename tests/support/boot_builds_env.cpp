// Linked into every test program that links the translated boot-ROM builds: the program hands them to
// the runtime before any test runs, as the game's program does at start.
#include <gtest/gtest.h>

#include "boot_rom.h"
#include "translated_boot_builds.h"

namespace {

class BootBuilds : public ::testing::Environment {
  public:
    void SetUp() override { gb_set_boot_builds(translated_boot_builds()); }
};

[[maybe_unused]] ::testing::Environment *const kBootBuilds =
    ::testing::AddGlobalTestEnvironment(new BootBuilds);

} // namespace
