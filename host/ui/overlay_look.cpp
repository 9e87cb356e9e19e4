// The overlay's Look pane: palette, post-process program and the screen borders.
#include <imgui.h>

#include "overlay.h"
#include "overlay_model.h"
#include "prefs.h"

void overlay_look_pane(gb_context_t *) {
    ImGui::Spacing();
    ImGui::TextDisabled("Look");
    const int palette =
        host_prefs.palette >= 0 && host_prefs.palette < kPaletteCount ? host_prefs.palette : 0;
    if (ImGui::BeginCombo("Palette", kPaletteLabels[palette])) {
        for (int i = 0; i < kPaletteCount; ++i) {
            const bool selected = i == palette;
            if (ImGui::Selectable(kPaletteLabels[i], selected)) {
                host_prefs.palette = i;
                set_game_setting_int("palette", i);
                save_prefs();
            }
            if (selected)
                ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    overlay_disabled_wrapped("Drop 256x224 PNGs into a borders/ folder next to the executable or working "
                             "directory, then restart for a custom screen border.");
}
