// The mods page as the launcher frame draws it: two tabs when the table offers the feature interface,
// else the packages tab alone.
#include <imgui.h>

#include "launcher_model.h"
#include "launcher_services.h"
#include "launcher_text.h"
#include "mods_page.h"

void draw_mods_page(LauncherModel *m, const LauncherTheme &t) {
    if (!m || !m->mods)
        return;
    if (!mods_have_feature_interface(m->mods)) {
        draw_mod_packages(m, t);
        return;
    }
    if (ImGui::BeginTabBar("##mod_tabs")) {
        if (ImGui::BeginTabItem(ui_tr("Features"))) {
            m->mod_tab = 0;
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem(ui_tr("Installed packages"))) {
            m->mod_tab = 1;
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    if (m->mod_tab == 0)
        draw_mod_features(m, t);
    else
        draw_mod_packages(m, t);
}
