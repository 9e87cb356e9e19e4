#include "launcher_services.h"

#include <cerrno>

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
    return m && m->rom_crc32_known && m->content_verified ? 1 : 0;
}

int content_ready_to_play(const LauncherModel *m) {
    if (!m || !m->content_path[0] || m->content_size < 0 || !content_verified(m))
        return 0;
    if (m->needs_bios && !m->bios_ok)
        return 0;
    return 1;
}

int bios_retail_missing(const LauncherModel *m) {
    return m && m->needs_bios && !m->bios_ok ? 1 : 0;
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
        std::snprintf(m->status_line, sizeof m->status_line, "%s",
                      why && why[0] ? why : "The mod operation failed.");
        return 0;
    }
    // The mods may change which boot ROM the game needs (the colour edition runs on the colour model).
    if (m->needs_bios) {
        bios_refresh_status(m);
        if (!m->bios_ok) {
            std::snprintf(m->status_line, sizeof m->status_line, "%s", m->bios_status_text);
            return 0;
        }
    }
    return 1;
}

void draw_controller_config_panel(LauncherModel *, const LauncherTheme &) {}
void draw_assist_tools_page(LauncherModel *, const LauncherTheme &) {}
void draw_setup_wizard_modal(LauncherModel *, const LauncherTheme &) {}

void draw_rom_patch(LauncherModel *, const LauncherTheme &) {}
void draw_automatch_modal(LauncherModel *, const LauncherTheme &) {}
void draw_builtin_file_browser(const LauncherTheme &, int) {}
int builtin_browser_active(void) {
    return 0;
}
int builtin_browser_embedded(void) {
    return 0;
}

void draw_game_card(LauncherModel *, const LauncherTheme &) {}
void draw_controller_card(LauncherModel *, const LauncherTheme &) {}
void draw_identity_card(LauncherModel *, const LauncherTheme &) {}
void draw_saves_card(LauncherModel *, const LauncherTheme &) {}
void draw_tpak_card(LauncherModel *, const LauncherTheme &) {}
int tpak_card_visible(const LauncherModel *m) {
    return m && m->tpak_offered && launcher_pad_count(m) > 0 ? 1 : 0;
}
void draw_video_panel(LauncherModel *, const LauncherTheme &) {}
void draw_audio_panel(LauncherModel *, const LauncherTheme &) {}
void draw_system_panel(LauncherModel *, const LauncherTheme &) {}
void draw_solar_page(LauncherModel *, const LauncherTheme &) {}

// This product's boot ROM is compiled into the build when none is chosen, so no retail one is needed.
int bios_needs_retail(const LauncherModel *) {
    return 0;
}
void bios_refresh_status(LauncherModel *m) {
    if (m)
        launcher_refresh_bios_status(m);
}
const char *bios_prepare_note(const LauncherModel *m) {
    return m && m->bios_prepare_note_text ? m->bios_prepare_note_text : "";
}
const char *bios_prepare_button_label(const LauncherModel *m) {
    return m && m->bios_prepare_button_text ? m->bios_prepare_button_text : "";
}
int bios_prepare_ready(const LauncherModel *m) {
    return m && m->bios_prepare ? 1 : 0;
}
void bios_close_switch_modal(LauncherModel *m) {
    if (m)
        m->bios_switch_open = 0;
}
void bios_close_not_ready_modal(LauncherModel *m) {
    if (m)
        m->bios_not_ready_open = 0;
}
void bios_select_file(LauncherModel *m, const char *path) {
    if (!m)
        return;
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", path ? path : "");
    launcher_refresh_bios_status(m);
}
void bios_switch_to_openbios(LauncherModel *m) {
    bios_select_file(m, "");
    bios_close_not_ready_modal(m);
}
void setup_job_start_fmv_optimize(LauncherModel *) {}
void setup_job_start_fmv_timing(LauncherModel *) {}
void close_fmv_optimize_modal(LauncherModel *m) {
    if (m)
        m->fmv_optimize_open = 0;
}
void close_fmv_timing_modal(LauncherModel *m) {
    if (m)
        m->fmv_timing_open = 0;
}
void set_content_file(LauncherModel *m, const char *path) {
    launcher_set_content_file(m, path);
}
int netplay_available(const LauncherModel *m) {
    return m && m->netplay_enabled ? 1 : 0;
}

std::string read_cfg_path(const char *cfg_path) {
    std::string line;
    FILE *f = cfg_path && cfg_path[0] ? std::fopen(cfg_path, "rb") : nullptr;
    if (!f)
        return line;
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n')
        line += static_cast<char>(c);
    std::fclose(f);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

int copy_file(const char *from, const char *to) {
    FILE *in = from && from[0] ? std::fopen(from, "rb") : nullptr;
    if (!in)
        return 0;
    FILE *out = to && to[0] ? std::fopen(to, "wb") : nullptr;
    if (!out) {
        std::fclose(in);
        return 0;
    }
    bool ok = true;
    unsigned char buf[16384];
    size_t n;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0)
        ok = std::fwrite(buf, 1, n, out) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    ok = std::fclose(out) == 0 && ok;
    return ok ? 1 : 0;
}

int memcard_format(const char *path) {
    // A blank 128 KiB card: the header frame "MC", empty directory frames, then unused blocks.
    FILE *f = path && path[0] ? std::fopen(path, "wb") : nullptr;
    if (!f)
        return 0;
    static unsigned char card[128 * 1024];
    std::memset(card, 0, sizeof card);
    card[0] = 'M';
    card[1] = 'C';
    card[127] = 0x0E;
    for (int frame = 1; frame < 16; ++frame) {
        unsigned char *d = card + frame * 128;
        d[0] = 0xA0;
        d[8] = d[9] = 0xFF;
        unsigned char x = 0;
        for (int i = 0; i < 127; ++i)
            x ^= d[i];
        d[127] = x;
    }
    bool ok = std::fwrite(card, 1, sizeof card, f) == sizeof card;
    ok = std::fclose(f) == 0 && ok;
    return ok ? 1 : 0;
}
