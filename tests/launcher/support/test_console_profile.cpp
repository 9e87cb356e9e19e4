/*
 * Builds the record and model that tests of the other consoles start from. The record only points
 * at the constant arrays here, so copies of it share them and stay valid for the whole run. A test
 * changes its own copy, then passes it on to get a model.
 */
#include "test_console_profile.h"

namespace {

const char *const kRendererIds[] = {"soft", "gl", "vk"};
// Parallel to kRendererIds; the "gl" entry has an empty label.
const char *const kRendererLabels[] = {"Software", "", "Vulkan"};
const char *const kResolutionNames[] = {"Native", "2x", "4x"};
// Paired by index with kResolutionNames: entry 2 is "4x" and 4. Both need renaming or extending
// together with the count.
const int32_t kResolutionValues[] = {1, 2, 4};
// The parentheses mark the split literal (it ends the hex escape) as one element.
const char *const kLanguages[] = {"English", "Deutsch",
                                  ("Fran\xC3\xA7"
                                   "ais")};

} // namespace

ZephraLauncherCGame test_console_record() {
    ZephraLauncherCGame g{};
    g.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    g.renderer_choice_offered = g.supersampling_offered = g.scanlines_offered = 1;
    g.affine_smoothing_offered = g.render_threads_offered = 1;
    g.renderer_ids = kRendererIds;
    g.renderer_labels = kRendererLabels;
    g.renderer_count = 3;
    g.internal_resolution_names = kResolutionNames;
    g.internal_resolution_values = kResolutionValues;
    g.internal_resolution_count = 3;
    g.language_names = kLanguages;
    g.language_count = 3;
    return g;
}

// The model lives on the heap and starts with no content path.
std::unique_ptr<LauncherModel> test_console_model(const ZephraLauncherCGame &game,
                                                  const ZephraLauncherCSettings &settings) {
    std::unique_ptr<LauncherModel> m(new LauncherModel());
    launcher_model_init(m.get(), &settings, &game, nullptr);
    return m;
}
