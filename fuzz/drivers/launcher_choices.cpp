// launcher_choices.ini, beside the game's configuration file, read into the launcher's model and then
// written back by the launcher's own writer.
#include <memory>

#include "fuzz_support.h"
#include "launcher_choices.h"
#include "launcher_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string config = fuzz::temp_path("runtime_prefs.ini");
    static ZephraLauncherCGame game{};
    game.config_path = config.c_str();
    fuzz::write_file(fuzz::temp_path("launcher_choices.ini"), data, size);
    auto model = std::make_unique<LauncherModel>();
    model->game = &game;
    load_launcher_choices(model.get());
    save_launcher_choices(model.get());
    return 0;
}
