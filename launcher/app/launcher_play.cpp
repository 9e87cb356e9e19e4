/*
 * Settles which image a run starts and whether it may start, with the model as the shared state.
 * One step turns the content and the chosen patch into a published image and records its path and
 * digests in the model and the settings. The other passes the effective image to the mods' commit,
 * then looks at the boot ROM again. Both return 1 to let the launch go on, and the modal closers
 * merely lower a flag.
 */
#include "launcher_play.h"

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_digest.h"
#include "launcher_model.h"
#include "launcher_publish.h"
#include "page_services.h"
#include "state_dir.h"
#include "zephra_launcher_mods.h"

int publish_patched_rom(LauncherModel *m) {
    if (!m)
        return 1;
    ZephraLauncherCSettings &s = m->settings;
    // With no patch in force, the path and digests of an earlier publication are cleared and the
    // content itself becomes the patch source.
    if (!m->rom_patch_offered || !s.rom_patch_enabled) {
        m->patched_rom_path[0] = m->patched_sha1[0] = '\0';
        std::snprintf(s.patch_source_path, sizeof s.patch_source_path, "%s", m->content_path);
        s.patched_sha1_text[0] = s.patched_crc32_text[0] = '\0';
        return 1;
    }
    // The content's SHA-1 is known when the product checks it; a product that checks only the CRC-32
    // still gets the digest the cache name needs.
    char content_sha1[41] = {};
    launcher_copy_text(content_sha1, sizeof content_sha1, m->content_sha1_hex);
    size_t size = 0;
    // Hashing the whole file is the fallback, for verified content whose digest is still empty. If
    // the read fails, the digest stays empty and publication is still attempted.
    if (uint8_t *bytes =
            m->content_verified && !content_sha1[0] ? read_whole_file(m->content_path, &size) : nullptr) {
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
    p.cache_dir = m->patch_cache_dir;
    p.expected_sha1 = m->patched_sha1_expected;
    const int ok = publish_patched_image(&p);
    // Status and CRC-32 are copied whatever the outcome; the paths and SHA-1 texts below come only
    // from a success.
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
        // The refresh must come before bios_ok is read, because the old value predates the commit.
        bios_refresh_status(m);
        if (!m->bios_ok) {
            std::snprintf(m->status_line, sizeof m->status_line, "%s", m->bios_status_text);
            return 0;
        }
    }
    return 1;
}

void close_fmv_optimize_modal(LauncherModel *m) {
    if (m)
        m->fmv_optimize_open = 0;
}
void close_fmv_timing_modal(LauncherModel *m) {
    if (m)
        m->fmv_timing_open = 0;
}
