#include "launcher_services.h"

#include <cstdio>
#include <cstring>

#include "launcher_model.h"
#include "zephra_launcher_mods.h"

void export_launch_settings(LauncherModel *m, ZephraLauncherCSettings *out) {
    if (!m)
        return;
    if (out)
        *out = m->settings;
    write_content_cfg(m);
}

const char *effective_rom_path(const LauncherModel *m) {
    if (!m)
        return "";
    return m->patched_rom_path[0] ? m->patched_rom_path : m->content_path;
}

void write_content_cfg(LauncherModel *m) {
    const ZephraLauncherCGame *g = m->game;
    if (!g)
        return;
    // This product records the choice itself (bios_status_flag), so no cfg file of the launcher's own.
    if (!g->bios_status_flag)
        return;
    if (g->save_content_selection)
        g->save_content_selection(g->save_content_selection_user, m->content_path,
                                  g->needs_bios ? m->settings.bios_path : "");
}

int content_verified(const LauncherModel *m) {
    return m && m->game && m->game->rom_crc32_known && m->content_verified ? 1 : 0;
}

int content_ready_to_play(const LauncherModel *m) {
    if (!m || !m->content_path[0] || m->content_size < 0 || !content_verified(m))
        return 0;
    if (m->game && m->game->needs_bios && !m->bios_ok)
        return 0;
    return 1;
}

int bios_retail_missing(const LauncherModel *m) {
    return m && m->game && m->game->needs_bios && !m->bios_ok ? 1 : 0;
}

// This product has no first-run setup and no BIOS preparation, so Play never stops at that modal.
int bios_blocks_play(const LauncherModel *) {
    return 0;
}

void bios_open_not_ready_modal(LauncherModel *) {}

// No product patch is offered here, so there is nothing to publish.
int publish_patched_rom(LauncherModel *) {
    return 1;
}

int apply_mods_before_launch(LauncherModel *m) {
    ZephraLauncherCMods *mods = m ? m->mods : nullptr;
    if (!mods || !mods->commit)
        return 1;
    if (!mods->commit(mods->user, effective_rom_path(m))) {
        const char *why = mods->last_error ? mods->last_error(mods->user) : nullptr;
        std::snprintf(m->status, sizeof m->status, "%s", why && why[0] ? why : "The mod operation failed.");
        return 0;
    }
    return 1;
}

void draw_dashboard(LauncherModel *, const LauncherTheme &, float) {}
void draw_settings_pages(LauncherModel *, const LauncherTheme &) {}
void draw_controller_config_panel(LauncherModel *, const LauncherTheme &) {}
void draw_assist_tools_page(LauncherModel *, const LauncherTheme &) {}
void draw_mods_page(LauncherModel *, const LauncherTheme &) {}
void draw_setup_wizard_modal(LauncherModel *, const LauncherTheme &) {}
