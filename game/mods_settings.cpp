#include "mods_settings.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file_opens.h"
#include "gb.h"
#include "replace_file.h"
#include "state_dir.h"

namespace {

constexpr size_t kPathSize = 1024;

mods_settings_t g_settings = {0, -1, 0, 1};
bool g_loaded = false;
char g_folder[kPathSize];
char g_path[kPathSize];
char g_status[1536];
// The loaded file had unreadable lines: the next commit first keeps it aside.
bool g_damaged = false;
constexpr const char *kDamagedSuffix = ".damaged";

constexpr mods_settings_t kDefaults = {0, -1, 0, 1};

bool ends_with_separator(const char *s) {
    const size_t n = std::strlen(s);
    return n > 0 && (s[n - 1] == '/' || s[n - 1] == '\\');
}

// Joins into a buffer; false (and an empty buffer) when the result would have to be cut, since a cut path
// names some other file.
bool join(char *out, size_t size, const char *a, const char *b) {
    const int n = std::snprintf(out, size, "%s%s", a, b);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// Reads a decimal integer the way the overrides are read: leading blanks and a sign, digits until the first
// other character, 0 without a number, taken as a signed 32-bit value.
int32_t read_int(const char *text) {
    return static_cast<int32_t>(std::strtoll(text, nullptr, 10));
}

// Takes one line of the file; false when the line is none of what the file may hold (a blank line, a
// comment, a section, or one of the four keys with a value in its range).
bool apply_line(const char *line) {
    const char *p = line;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    if (!*p || *p == '#' || *p == ';' || *p == '[')
        return true;
    char key[64];
    int value = 0;
    if (std::sscanf(line, " %63[^= \t] = %d", key, &value) != 2)
        return false;
    if (std::strcmp(key, "AdaptiveWidescreen") == 0) {
        if (value != 0 && value != 1)
            return false;
        g_settings.AdaptiveWidescreen = value;
    } else if (std::strcmp(key, "Width") == 0) {
        if (value != -1 && (value < 160 || value > 4096))
            return false;
        g_settings.Width = value;
    } else if (std::strcmp(key, "DX") == 0) {
        if (value != 0 && value != 1)
            return false;
        g_settings.DX = value;
    } else if (std::strcmp(key, "Spawns") == 0) {
        if (value != 0 && value != 1)
            return false;
        g_settings.Spawns = value;
    } else {
        return false;
    }
    return true;
}

// Adds one unreadable line to the report: its number and its text, shortened, as the user can find it.
void note_unreadable(std::string *list, int number, const char *line) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    if (text.size() > 24)
        text = text.substr(0, 24) + "...";
    if (!list->empty())
        *list += ", ";
    *list += "line " + std::to_string(number) + " \"" + text + "\"";
}

void apply_environment() {
    const char *ws = std::getenv("VKRA_WIDESCREEN");
    if (ws && ws[0]) {
        struct Word {
            const char *text;
            int32_t width;
        };
        static constexpr Word kWords[] = {
            {"fit", -1}, {"Fit", -1}, {"16:9", 256}, {"21:9", 336}, {"32:9", 512}};
        bool matched = false;
        if (std::strcmp(ws, "off") == 0 || std::strcmp(ws, "Off") == 0) {
            g_settings.AdaptiveWidescreen = 0;
            matched = true;
        }
        for (const Word &w : kWords) {
            if (!matched && std::strcmp(ws, w.text) == 0) {
                g_settings.Width = w.width;
                g_settings.AdaptiveWidescreen = 1;
                matched = true;
            }
        }
        if (!matched) {
            const int32_t n = read_int(ws);
            if (n == -1 || (n >= 160 && n <= 4096)) {
                g_settings.Width = n;
                g_settings.AdaptiveWidescreen = 1;
            }
        }
    }
    const char *dx = std::getenv("VKRA_DX");
    if (dx && dx[0])
        g_settings.DX = read_int(dx) != 0 ? 1 : 0;
    const char *spawns = std::getenv("VKRA_SPAWNS");
    if (spawns && spawns[0]) {
        if (std::strcmp(spawns, "Original") == 0 || std::strcmp(spawns, "original") == 0)
            g_settings.Spawns = 0;
        else if (std::strcmp(spawns, "Extended") == 0 || std::strcmp(spawns, "extended") == 0)
            g_settings.Spawns = 1;
    }
}

void ensure_loaded() {
    if (g_loaded)
        return;
    char *base = SDL_GetBasePath();
    // A program folder that cannot be written would lose every commit; the state folder, where the
    // program keeps everything else it writes, serves instead. Without a base folder the file name is
    // taken relative to the working folder.
    if (base && access(base, W_OK) != 0)
        mods_load_settings(get_state_dir());
    else
        mods_load_settings(base);
    SDL_free(base);
}

// The damaged file is renamed aside before the commit replaces it, so the user's own lines are not lost.
bool keep_damaged_aside() {
    if (!g_damaged)
        return true;
    char aside[kPathSize];
    if (!join(aside, sizeof aside, g_path, kDamagedSuffix) || std::rename(g_path, aside) != 0)
        return false;
    g_damaged = false;
    return true;
}

} // namespace

void mods_load_settings(const char *folder) {
    g_settings = kDefaults;
    g_loaded = true;
    g_damaged = false;
    g_status[0] = '\0';
    g_folder[0] = '\0';
    g_path[0] = '\0';
    if (folder && folder[0]) {
        const char *sep = ends_with_separator(folder) ? "" : "/";
        if (!join(g_folder, sizeof g_folder, folder, sep))
            g_folder[0] = '\0';
        else
            join(g_path, sizeof g_path, g_folder, kModsFileName);
    } else {
        join(g_path, sizeof g_path, "", kModsFileName);
    }

    FILE *f = g_path[0] ? open_regular_file(g_path, "r") : nullptr;
    if (f) {
        char line[256];
        std::string unreadable;
        int number = 0, noted = 0;
        bool line_start = true;
        while (std::fgets(line, sizeof line, f)) {
            if (line_start)
                ++number;
            line_start = std::strchr(line, '\n') != nullptr;
            // A long line is read in pieces; it is named once.
            if (!apply_line(line) && noted != number) {
                note_unreadable(&unreadable, number, line);
                noted = number;
            }
        }
        std::fclose(f);
        // Shown once, whole: the launcher shows it at start and the game's console gets it here, since
        // settings left at their defaults choose another build and with it another save file.
        if (!unreadable.empty()) {
            g_damaged = true;
            std::snprintf(
                g_status, sizeof g_status,
                "%s has lines that cannot be read, so their settings are at their defaults: %s. The "
                "file is kept as %s%s when the settings are saved. (%s)",
                kModsFileName, unreadable.c_str(), kModsFileName, kDamagedSuffix, g_path);
            gb_print_err("[MODS] %s\n", g_status);
        }
    }
    apply_environment();
}

mods_settings_t *mods_settings(void) {
    ensure_loaded();
    return &g_settings;
}

const char *mods_settings_path(void) {
    return g_path;
}

int mods_dx_patch_present(void) {
    ensure_loaded();
    // The host applies the patch from the asset folder and then from the state folder, so the colour
    // edition is offered only when the file stands in one of those.
    char path[kPathSize];
    if (join(path, sizeof path, get_asset_dir(), kDxPatchFileName) && file_opens(path))
        return 1;
    if (join(path, sizeof path, get_state_dir(), kDxPatchFileName) && file_opens(path))
        return 1;
    return 0;
}

int mods_save_settings(void *, const char *) {
    ensure_loaded();
    g_status[0] = '\0';
    if (g_settings.DX == 1 && !mods_dx_patch_present()) {
        std::snprintf(
            g_status, sizeof g_status, "%s",
            "DX color needs vkradx_v181.bps next to the executable. Turn DX color off to play the faithful "
            "build.");
        return 0;
    }
    // The damaged file is kept aside once the new contents are written and before they replace it. A
    // failed write leaves its ".tmp" copy where it is and the settings file as it was.
    bool aside_failed = false;
    const bool ok = host_replace_file_with(
        g_path,
        [&aside_failed](FILE *f) {
            const bool written =
                std::fprintf(f, "[Mods]\nAdaptiveWidescreen=%d\nWidth=%d\nDX=%d\nSpawns=%d\n",
                             g_settings.AdaptiveWidescreen, g_settings.Width, g_settings.DX,
                             g_settings.Spawns) > 0 &&
                std::fflush(f) == 0;
            if (written && !keep_damaged_aside()) {
                aside_failed = true;
                return false;
            }
            return written;
        },
        nullptr, HostReplaceTemp::keep);
    if (aside_failed) {
        std::remove((std::string(g_path) + ".tmp").c_str());
        std::snprintf(g_status, sizeof g_status,
                      "The damaged %s could not be kept aside as %s%s, so it was not replaced. (%s)",
                      kModsFileName, kModsFileName, kDamagedSuffix, g_path);
        return 0;
    }
    if (!ok) {
        std::snprintf(g_status, sizeof g_status, "%s", "Unable to save vkra-mods.ini");
        return 0;
    }
    return 1;
}

const char *mods_last_status(void *) {
    ensure_loaded();
    return g_status;
}

bool mods_settings_loaded(void) {
    return g_loaded;
}
