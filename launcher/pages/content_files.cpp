/*
 * Records the chosen image, disc set and BIOS in one-line files and through the host's save
 * callbacks. content_disc_list decides whether disc.cfg names a whole set or just the content
 * path, and write_content_cfg puts that next to the image and BIOS paths in up to three folders.
 * save_rom_cfg is stricter and writes a resolved path only for a single, readable cartridge image
 * that passes its declared checks. It reads match results kept in the model, so set_content_file
 * must have identified the current path first. export_launch_settings runs that save after copying
 * the settings out.
 */
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "content_pages.h"
#include "file_opens.h"
#include "launcher_choices.h"
#include "launcher_model.h"
#include "setup_pages.h"

namespace {

bool readable(const char *path) {
    return file_opens(path);
}

} // namespace

const char *content_path(const LauncherModel *m) {
    return m->content_path;
}

const char *effective_rom_path(const LauncherModel *m) {
    if (!m)
        return "";
    // set_content_file empties patched_rom_path, so a new selection falls back to its own file
    // until a patched one is set.
    return m->patched_rom_path[0] ? m->patched_rom_path : m->content_path;
}

int content_disc_list(const LauncherModel *m, std::string *out) {
    // A disc set lists every disc's file, one a line, while the list fits and some disc is present;
    // otherwise (and always for a single image) the disc list is the content value.
    out->clear();
    if (disc_count(m) <= 1 || discs_present_count(m) == 0)
        return 0;
    for (int i = 0; i < disc_count(m); ++i) {
        const char *p = disc_path(m, i);
        // The 2 covers a separator and the final zero. With 4000 characters collected, a path of
        // 157 still fits, while one of 158 drops the whole list rather than cutting it.
        if (out->size() + std::strlen(p) + 2 > 4159) {
            out->clear();
            return 0;
        }
        if (i)
            *out += '\n';
        *out += p;
    }
    return 1;
}

void write_content_cfg(LauncherModel *m) {
    if (!m)
        return;
    const ZephraLauncherCGame *g = m->game;
    const char *content = m->content_path[0] ? m->content_path : nullptr;
    const char *bios = m->needs_bios && m->settings.bios_path[0] ? m->settings.bios_path : nullptr;
    std::string list;
    // discs may point into list, so list has to stay alive and unchanged until the files are
    // written.
    const char *discs = content_disc_list(m, &list) ? list.c_str() : content;
    // A product that records the choice itself (the host's save callback) gets no files of ours.
    if (!(g && g->bios_status_flag)) {
        auto write_three = [&](const char *dir) {
            write_cfg_file(dir, "rom.cfg", content);
            write_cfg_file(dir, "disc.cfg", discs);
            write_cfg_file(dir, "bios.cfg", bios);
        };
        write_three(nullptr);
        char folder[1024];
        if (program_folder(folder, sizeof folder))
            write_three(folder);
        if (m->restart_path[0]) {
            const char *slash = std::strrchr(m->restart_path, '/');
            const char *back = std::strrchr(m->restart_path, '\\');
            const char *sep = slash > back ? slash : back;
            // A separator at the very start leaves no folder name and is skipped. "/a/run" has its
            // last one at index 2 and gives "/a".
            if (sep && sep != m->restart_path && sep - m->restart_path <= 1023) {
                std::string dir(m->restart_path, static_cast<size_t>(sep - m->restart_path));
                write_three(dir.c_str());
            }
        }
    }
    // A set of several discs goes to the product's set recorder when it has one.
    if (disc_count(m) > 1 && m->save_disc_set) {
        const char *paths[8];
        // paths holds eight entries, so a longer set is passed as its first eight.
        const int n = std::min(disc_count(m), 8);
        for (int i = 0; i < n; ++i)
            paths[i] = disc_path(m, i);
        m->save_disc_set(m->save_content_selection_user, paths, n, bios ? bios : "");
    } else if (m->save_content_selection) {
        m->save_content_selection(m->save_content_selection_user, content ? content : "", bios ? bios : "");
    }
}

void save_rom_cfg(LauncherModel *m) {
    if (!m || m->setup_flows || m->disc_count > 1)
        return;
    if (content_disc_media(m))
        return;
    if (!readable(m->content_path))
        return;
    const bool declares =
        m->rom_crc32_known || (m->game && (m->game->rom_sha256_count || m->game->rom_sha1_count));
    // An image with no declared checks is recorded unverified; once one is declared, it must
    // match.
    if (declares && !content_verified(m))
        return;
    char resolved[PATH_MAX];
    // The absolute path keeps the file valid from another working directory.
    if (!realpath(m->content_path, resolved) || std::strlen(resolved) > 1023)
        return;
    const char *name = m->content_cfg_path && m->content_cfg_path[0] ? m->content_cfg_path : "rom.cfg";
    char file[1024];
    auto write_to = [&](const char *dir) {
        if (!path_join_dir(dir, name, file, sizeof file))
            return;
        if (FILE *f = std::fopen(file, "w")) {
            std::fprintf(f, "%s\n", resolved);
            std::fclose(f);
        }
    };
    write_to(nullptr);
    char folder[1024];
    if (program_folder(folder, sizeof folder))
        write_to(folder);
}

void export_launch_settings(LauncherModel *m, ZephraLauncherCSettings *out) {
    if (!m)
        return;
    if (out)
        *out = m->settings;
    save_rom_cfg(m);
    save_launcher_choices(m);
}
