#include "launcher_services.h"

#include <cerrno>

#include <cstdio>
#include <cstring>

#include "launcher_model.h"
#include "zephra_launcher_mods.h"

// No product patch is offered here, so there is nothing to publish.
int publish_patched_rom(LauncherModel *) {
    return 1;
}

void moderation_load(const char *) {}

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
void draw_lobby_list_page(LauncherModel *, const LauncherTheme &) {}
void draw_lobby_room_page(LauncherModel *, const LauncherTheme &) {}
void draw_netplay_mode_page(LauncherModel *, const LauncherTheme &) {}
void draw_assist_tools_page(LauncherModel *, const LauncherTheme &) {}
void draw_setup_wizard_modal(LauncherModel *, const LauncherTheme &) {}

void draw_player_name_modal(LauncherModel *, const LauncherTheme &) {}
void draw_host_lobby_modal(LauncherModel *, const LauncherTheme &) {}
void draw_automatch_modal(LauncherModel *, const LauncherTheme &) {}
void draw_report_modal(LauncherModel *, const LauncherTheme &) {}
void draw_lobby_footer(LauncherModel *, const LauncherTheme &, float, float) {}
void draw_builtin_file_browser(const LauncherTheme &, int) {}
int builtin_browser_active(void) {
    return 0;
}
int builtin_browser_embedded(void) {
    return 0;
}

void draw_controller_card(LauncherModel *, const LauncherTheme &) {}
void draw_identity_card(LauncherModel *, const LauncherTheme &) {}
void draw_tpak_card(LauncherModel *, const LauncherTheme &) {}
int tpak_card_visible(const LauncherModel *m) {
    return m && m->tpak_offered && launcher_pad_count(m) > 0 ? 1 : 0;
}
void draw_video_panel(LauncherModel *, const LauncherTheme &) {}
void draw_audio_panel(LauncherModel *, const LauncherTheme &) {}
void draw_solar_page(LauncherModel *, const LauncherTheme &) {}

const char *bios_prepare_note(const LauncherModel *m) {
    return m && m->bios_prepare_note_text ? m->bios_prepare_note_text : "";
}
const char *bios_prepare_button_label(const LauncherModel *m) {
    return m && m->bios_prepare_button_text ? m->bios_prepare_button_text : "";
}
int bios_prepare_ready(const LauncherModel *m) {
    return m && m->bios_prepare ? 1 : 0;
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
void netplay_refresh_local_addresses(LauncherModel *) {}
int default_lan_bind_address(char *out, size_t size) {
    if (out && size)
        out[0] = '\0';
    return 0;
}
void write_network_settings(LauncherModel *) {}
void moderation_set(const char *, const char *, int) {}
int moderation_count(void) {
    return 0;
}
int moderation_entry(int, const char **, const char **, int *) {
    return 0;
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
