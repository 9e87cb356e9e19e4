#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content_pages.h"
#include "file_opens.h"
#include "launcher_digest.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "setup_pages.h"
#include "sha256.h"

namespace {

bool ends_in_sbi(const char *path) {
    const size_t n = std::strlen(path);
    return n > 3 && path[n - 4] == '.' && str_equal_nocase(path + n - 3, "sbi");
}

bool is_game_boy(const LauncherModel *m) {
    const char *id = m->profile ? m->profile->id : nullptr;
    return id && (std::strcmp(id, "gb") == 0 || std::strcmp(id, "gbc") == 0);
}

// Every CRC-32 the product accepts: the host's whole list when it gives one, else its single value.
bool crc_accepted(const LauncherModel *m, uint32_t crc) {
    const ZephraLauncherCGame *g = m->game;
    if (g && g->rom_crc32_list && g->rom_crc32_count > 0) {
        for (int i = 0; i < g->rom_crc32_count; ++i)
            if (g->rom_crc32_list[i] == crc)
                return true;
        return false;
    }
    return m->rom_crc32_known && crc == m->rom_crc32;
}

bool declares_check(const LauncherModel *m) {
    const ZephraLauncherCGame *g = m->game;
    return m->rom_crc32_known || (g && g->rom_sha256_list && g->rom_sha256_count) ||
           (g && g->rom_sha1_list && g->rom_sha1_count);
}

void identify(LauncherModel *m, const unsigned char *data, size_t size) {
    // Copier headers belong to the other cartridge consoles; a Game Boy image is always checked whole, as
    // the host checks it, so the launcher and the host never disagree on an image.
    if (!is_game_boy(m)) {
        if (size % 1024 == 512) {
            data += 512;
            size -= 512;
        } else if (size > 16 && std::memcmp(data, "NES\x1a", 4) == 0) {
            data += 16;
            size -= 16;
        }
    }
    const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
    m->content_crc32 = crc;
    m->crc32_matched = crc_accepted(m, crc) ? 1 : 0;
    const ZephraLauncherCGame *g = m->game;
    if (g && g->rom_sha256_list && g->rom_sha256_count) {
        sha256_ctx_t ctx;
        uint8_t digest[32];
        sha256_init(&ctx);
        sha256_update(&ctx, data, size);
        sha256_final(&ctx, digest);
        for (uint64_t i = 0; i < g->rom_sha256_count && !m->sha256_matched; ++i)
            m->sha256_matched = std::memcmp(g->rom_sha256_list[i], digest, 32) == 0 ? 1 : 0;
    }
    if (g && g->rom_sha1_list && g->rom_sha1_count) {
        content_sha1_hex(data, size, m->content_sha1_hex);
        for (uint64_t i = 0; i < g->rom_sha1_count && !m->sha1_matched; ++i) {
            const char *e = g->rom_sha1_list[i];
            if (!e || std::strlen(e) != 40)
                continue;
            bool same = true;
            for (int k = 0; k < 40 && same; ++k) {
                char c = e[k];
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
                same = c == m->content_sha1_hex[k];
            }
            m->sha1_matched = same ? 1 : 0;
        }
    }
}

} // namespace

void content_sha1_hex(const unsigned char *data, size_t size, char out[41]) {
    uint8_t digest[20];
    launcher_sha1(data, size, digest);
    digest_hex20(digest, out);
}

int content_disc_media(const LauncherModel *m) {
    return m && m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0 ? 1 : 0;
}

void set_content_file(LauncherModel *m, const char *path) {
    if (!m)
        return;
    char resolved[512];
    if (path && ends_in_sbi(path)) {
        // A subchannel file stands for the selected disc: the host turns it into that disc's image, once.
        // Without a disc or the host's resolver (this product has neither) the selection stays.
        char disc[512];
        launcher_copy_text(disc, sizeof disc, m->content_path);
        if (!disc_resolve_sbi(m, disc, path, resolved, sizeof resolved))
            return;
        path = resolved;
    }
    // A path is never cut to fit: the cut one names another file, which then reads as unrecognised.
    if (path && std::strlen(path) >= sizeof m->content_path) {
        launcher_report_long_path(m, path, sizeof m->content_path);
        if (m->content_path[0])
            return;
        path = nullptr;
    }
    m->job_error[0] = '\0';
    launcher_copy_text(m->content_path, sizeof m->content_path, path);
    const bool selected = m->content_path[0] != '\0';
    m->content_sha1_hex[0] = '\0';
    m->patched_rom_path[0] = '\0';
    m->patched_sha1[0] = '\0';
    const char *slash = std::strrchr(m->content_path, '/');
    const char *back = std::strrchr(m->content_path, '\\');
    const char *sep = slash > back ? slash : back;
    launcher_copy_text(m->content_display_name, sizeof m->content_display_name,
                       selected ? (sep ? sep + 1 : m->content_path) : "(none)");
    m->crc32_matched = m->sha256_matched = m->sha1_matched = 0;
    m->content_size_text[0] = '\0';
    m->content_size = -1;
    m->content_crc32 = 0;
    m->content_refusal[0] = '\0';
    if (selected) {
        uint64_t file_size = 0;
        char why[128] = "";
        if (FILE *f = open_regular_file(m->content_path, "rb", &file_size, why, sizeof why)) {
            std::fclose(f);
            const long size = static_cast<long>(file_size);
            m->content_size = size;
            if (size > 0) {
                std::snprintf(m->content_size_text, sizeof m->content_size_text, "%.2f MB (%ld Mbit)",
                              static_cast<double>(size) / 1048576.0, size >> 17);
                unsigned char *data = nullptr;
                size_t got = 0;
                // The size is checked first: a cartridge image is never read whole past the limit.
                if (content_disc_media(m)) {
                } else if (file_size > kMaxImageBytes) {
                    std::snprintf(m->content_refusal, sizeof m->content_refusal,
                                  "%s is %.1f MB; no cartridge image is larger than 8 MiB.",
                                  m->content_display_name, static_cast<double>(size) / 1048576.0);
                } else if (read_file_bytes(m->content_path, &data, &got)) {
                    identify(m, data, got);
                    std::free(data);
                }
            }
        } else if (errno != ENOENT) {
            std::snprintf(m->content_refusal, sizeof m->content_refusal, "%s cannot be used: it %s.",
                          m->content_display_name, why);
        }
    }
    if (!m->content_size_text[0])
        launcher_copy_text(m->content_size_text, sizeof m->content_size_text, "--");
    disc_follow_selection(m);
    m->content_verified = content_verified(m);
    // The MSU-1 variant is offered once, for the image its patch was made for.
    m->msu1_offer_pending = m->msu1_supported && m->msu1_patch_path && m->msu1_patch_path[0] &&
                                    m->content_verified && m->rom_crc32_known && m->crc32_matched &&
                                    !m->msu1_offer_handled
                                ? 1
                                : 0;
    if (m->needs_bios && m->bios_status)
        bios_refresh_status(m);
}

int content_verified(const LauncherModel *m) {
    if (!m || !m->content_path[0] || !declares_check(m))
        return 0;
    const ZephraLauncherCGame *g = m->game;
    if (m->rom_crc32_known && !m->crc32_matched)
        return 0;
    if (g && g->rom_sha256_list && g->rom_sha256_count && !m->sha256_matched)
        return 0;
    if (g && g->rom_sha1_list && g->rom_sha1_count)
        return m->sha1_matched ? 1 : 0;
    return 1;
}

int content_ready_to_play(const LauncherModel *m) {
    if (!m || !m->content_path[0] || std::strcmp(m->content_size_text, "--") == 0)
        return 0;
    if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0])
        return 0;
    // A disc is judged by its identification (a verdict of 0 is not recognised, 3 failed); a cartridge
    // by the checks the product declares.
    if (content_disc_media(m)) {
        const int verdict = launcher_disc_info(m).disc_verdict;
        if (verdict == 0 || verdict == 3)
            return 0;
    } else if (declares_check(m) && !content_verified(m)) {
        return 0;
    }
    if (m->needs_bios && !m->bios_ok)
        return 0;
    return m->job_busy ? 0 : 1;
}

int netplay_available(const LauncherModel *m) {
    if (!m || !m->netplay_enabled)
        return 0;
    if (!content_disc_media(m))
        return 1;
    // Peers compare discs by their identity, so only a verified disc with an accepted track layout and
    // an identity text can join.
    const ZephraLauncherCDiscInfo &info = launcher_disc_info(m);
    return m->content_path[0] && info.disc_verdict == 1 && info.disc_layout_ok && info.match_id[0] ? 1 : 0;
}
