#include "launcher_model.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "launcher_profiles.h"
#include "launcher_services.h"

namespace {

void copy_text(char *out, size_t size, const char *text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

void launcher_model_init(LauncherModel *m, const ZephraLauncherCSettings *settings,
                         const ZephraLauncherCGame *game, const char *content_path) {
    std::memset(m, 0, sizeof *m);
    if (settings) {
        m->settings = *settings;
        m->defaults = *settings;
        m->defaults_given = 1;
    }
    m->game = game;
    m->profile = choose_console_profile(game ? game->console_name : nullptr, game);
    m->mods = game ? game->mods : nullptr;
    m->host_managed = game ? game->host_managed : 0;
    copy_text(m->title, sizeof m->title, game ? game->title : nullptr);
    copy_text(m->console_name, sizeof m->console_name, game ? game->console_name : nullptr);
    int players = game ? game->max_players : 0;
    if (players == 0)
        players = 2;
    m->players = clamp(players, 1, 8);
    if (m->profile && m->players > m->profile->max_players)
        m->players = m->profile->max_players;
    m->settings.window_scale = clamp(m->settings.window_scale, 1, 8);
    m->settings.fullscreen = clamp(m->settings.fullscreen, 0, 2);
    m->settings.volume = clamp(m->settings.volume, 0, 100);
    if (m->profile && m->profile->palette_count > 0)
        m->settings.palette = clamp(m->settings.palette, 0, m->profile->palette_count - 1);
    launcher_set_content_file(m, content_path);
}

void launcher_set_content_file(LauncherModel *m, const char *path) {
    copy_text(m->content_path, sizeof m->content_path, path);
    m->patched_rom_path[0] = '\0';
    m->content_verified = 0;
    m->content_size = -1;
    m->content_crc32 = 0;
    if (m->content_path[0]) {
        if (FILE *f = std::fopen(m->content_path, "rb")) {
            uLong crc = crc32(0L, Z_NULL, 0);
            unsigned char buf[8192];
            size_t n;
            int64_t total = 0;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
                crc = crc32(crc, buf, static_cast<uInt>(n));
                total += static_cast<int64_t>(n);
            }
            if (!std::ferror(f)) {
                m->content_size = total;
                m->content_crc32 = static_cast<uint32_t>(crc);
            }
            std::fclose(f);
        }
    }
    if (m->content_size >= 0 && m->game && m->game->rom_crc32_known)
        m->content_verified = m->content_crc32 == m->game->rom_crc32 ? 1 : 0;
    launcher_refresh_bios_status(m);
}

void launcher_refresh_bios_status(LauncherModel *m) {
    m->bios_ok = 0;
    m->bios_status_text[0] = '\0';
    if (!m->game || !m->game->needs_bios)
        return;
    if (m->game->bios_status) {
        ZephraLauncherCBiosStatus status{};
        if (m->game->bios_status(m->game->bios_status_user, m->settings.bios_path, m->content_path,
                                 &status)) {
            m->bios_ok = status.ok ? 1 : 0;
            copy_text(m->bios_status_text, sizeof m->bios_status_text, status.text);
            return;
        }
    }
    FILE *f = m->settings.bios_path[0] ? std::fopen(m->settings.bios_path, "rb") : nullptr;
    if (f) {
        std::fclose(f);
        m->bios_ok = 1;
    } else {
        copy_text(m->bios_status_text, sizeof m->bios_status_text, "BIOS file not found.");
    }
}

void launcher_set_page(LauncherModel *m, int page) {
    if (page < 0 || page > 9)
        return;
    const bool netplay_page = page == 3 || page == 7 || page == 8 || page == 9;
    if (page == 3 && !m->netplay_on) {
        m->page = page;
        return;
    }
    if (!netplay_page || !m->netplay_on) {
        if (page == 0 && m->netplay_pages_entered) {
            m->netplay_pages_entered = 0;
            if (m->game && m->game->netplay_pages_notice)
                m->game->netplay_pages_notice(0, 0);
        }
    } else if (!m->netplay_pages_entered) {
        m->netplay_pages_entered = 1;
        if (m->game && m->game->netplay_pages_notice)
            m->game->netplay_pages_notice(1, page);
    }
    if (m->page == 3 && page != 3)
        m->lobby_requested = 0;
    m->page = page;
}

void launcher_toggle_skip_launcher(LauncherModel *m, int on) {
    if (on)
        m->skip_confirm_open = 1;
    else
        m->settings.skip_launcher = 0;
}

void launcher_confirm_skip_launcher(LauncherModel *m) {
    m->settings.skip_launcher = 1;
    m->skip_confirm_open = 0;
}

void launcher_cancel_skip_launcher(LauncherModel *m) {
    m->skip_confirm_open = 0;
}

void launcher_capture_key(LauncherModel *m, int binding) {
    const int count = m->profile ? m->profile->button_count : 0;
    if (binding < 0 || binding >= count)
        return;
    m->capture.key_active = 1;
    m->capture.key_index = binding;
}

void launcher_capture_hotkey(LauncherModel *m, int hotkey) {
    if (hotkey < 0 || hotkey > 17)
        return;
    m->capture.hotkey_active = 1;
    m->capture.hotkey_index = hotkey;
}

void launcher_cancel_capture(LauncherModel *m) {
    m->capture.key_active = 0;
}

void launcher_end_hotkey_capture(LauncherModel *m) {
    m->capture.hotkey_active = 0;
}
