#include "launcher_services.h"

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_choices.h"
#include "launcher_digest.h"
#include "launcher_model.h"
#include "launcher_publish.h"
#include "state_dir.h"
#include "zephra_launcher_mods.h"

void export_launch_settings(LauncherModel *m, ZephraLauncherCSettings *out) {
    if (!m)
        return;
    if (out)
        *out = m->settings;
    write_content_cfg(m);
    save_launcher_choices(m);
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

int publish_patched_rom(LauncherModel *m) {
    if (!m)
        return 1;
    ZephraLauncherCSettings &s = m->settings;
    if (!m->rom_patch_offered || !s.rom_patch_enabled) {
        m->patched_rom_path[0] = m->patched_sha1[0] = '\0';
        std::snprintf(s.patch_source_path, sizeof s.patch_source_path, "%s", m->content_path);
        s.patched_sha1_text[0] = s.patched_crc32_text[0] = '\0';
        return 1;
    }
    // The model carries no cache folder yet (no product of this build offers a patch), so publication
    // reports what is missing rather than starting an unpatched image.
    char content_sha1[41] = {};
    size_t size = 0;
    if (uint8_t *bytes = m->content_verified ? read_whole_file(m->content_path, &size) : nullptr) {
        uint8_t digest[20];
        launcher_sha1(bytes, size, digest);
        digest_hex20(digest, content_sha1);
        std::free(bytes);
    }
    PatchPublication p;
    p.content_sha1_text = content_sha1;
    p.content_path = m->content_path;
    p.content_verified = m->content_verified;
    p.patch_path = s.rom_patch_path;
    std::snprintf(p.patched_rom_path, sizeof p.patched_rom_path, "%s", m->patched_rom_path);
    const int ok = publish_patched_image(&p);
    std::snprintf(m->patch_status, sizeof m->patch_status, "%s", p.status);
    std::snprintf(s.patched_crc32_text, sizeof s.patched_crc32_text, "%s", p.patched_crc32_text);
    if (ok) {
        std::snprintf(m->patched_rom_path, sizeof m->patched_rom_path, "%s", p.patched_rom_path);
        std::snprintf(m->patched_sha1, sizeof m->patched_sha1, "%s", p.patched_sha1);
        std::snprintf(s.patch_source_path, sizeof s.patch_source_path, "%s", p.patch_source_path);
        std::snprintf(s.patched_sha1_text, sizeof s.patched_sha1_text, "%s", p.patched_sha1_text);
    }
    return ok;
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

void draw_lobby_list_page(LauncherModel *, const LauncherTheme &) {}
void draw_lobby_room_page(LauncherModel *, const LauncherTheme &) {}
void draw_netplay_mode_page(LauncherModel *, const LauncherTheme &) {}
void draw_setup_wizard_modal(LauncherModel *, const LauncherTheme &) {}

void draw_rom_patch(LauncherModel *, const LauncherTheme &) {}
void draw_player_name_modal(LauncherModel *, const LauncherTheme &) {}
void draw_host_lobby_modal(LauncherModel *, const LauncherTheme &) {}
void draw_automatch_modal(LauncherModel *, const LauncherTheme &) {}
void draw_report_modal(LauncherModel *, const LauncherTheme &) {}
void draw_lobby_footer(LauncherModel *, const LauncherTheme &, float, float) {}

void draw_game_card(LauncherModel *, const LauncherTheme &) {}
void draw_identity_card(LauncherModel *, const LauncherTheme &) {}
void draw_saves_card(LauncherModel *, const LauncherTheme &) {}
void draw_tpak_card(LauncherModel *, const LauncherTheme &) {}
int tpak_card_visible(const LauncherModel *m) {
    return m && m->tpak_offered && launcher_pad_count(m) > 0 ? 1 : 0;
}
void draw_system_panel(LauncherModel *, const LauncherTheme &) {}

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
