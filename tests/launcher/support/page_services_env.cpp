// The launcher's test programs start as the program does: the page library's table is handed to the
// launcher core before any test builds a model.
#include <gtest/gtest.h>

#include "launcher_services.h"
#include "page_services.h"

namespace {

class PageServices : public ::testing::Environment {
  public:
    void SetUp() override { launcher_set_page_services(page_services_table()); }
};

[[maybe_unused]] ::testing::Environment *const kPageServices =
    ::testing::AddGlobalTestEnvironment(new PageServices);

} // namespace
