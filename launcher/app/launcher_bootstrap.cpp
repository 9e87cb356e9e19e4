/*
 * Prepares one launcher run from the files in the state folder and turns its outcome into the
 * host's start code. The image path is settled first because the skip test and the boot ROM lookup
 * depend on it. If the launcher is needed, a settings record and a game description are filled and
 * handed to the run function, and only a result of 0 leads to the write-back. Preference values
 * pass through the global host_prefs, which is reset and reloaded from the file before each use.
 * The description also carries two callbacks for checking a boot ROM and storing a selection.
 */
#include "launcher_bootstrap.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boot_rom.h"
#include "debug_server.h"
#include "file_opens.h"
#include "game.h"
#include "game_seam.h"
#include "launcher_config.h"
#include "launcher_mod_patch.h"
#include "launcher_run.h"
#include "prefs.h"
#include "rom_provision.h"
#include "state_dir.h"

namespace {

constexpr uint32_t kLauncherVolumeMax = 100;

void copy_bounded(char *out, size_t size, const char *text) {
    if (!out || size == 0)
        return;
    const size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

bool ends_with_nocase(const char *name, const char *ext) {
    const size_t n = std::strlen(name), e = std::strlen(ext);
    return n > e && name_equals_ci(name + n - e, ext);
}

// One console as the launcher presents it, found by any of its aliases. Unused alias slots are
// null, and so is flags where a console sets no options; bootstrap_fill_game tests both.
struct ConsoleRow {
    const char *aliases[5];
    const char *console_name;
    const char *console_id;
    const char *media_noun;
    void (*flags)(ZephraLauncherCGame *);
};

// The two handheld consoles: one player, and the screen-model choice.
void one_player_with_screen_model(ZephraLauncherCGame *g) {
    g->max_players = 1;
    g->screen_model_offered = 1;
}

// The first row with a matching alias wins, so an alias belongs in one row only. The name "SUPER
// NINTENDO" is also what console_is_snes compares with: rewording it would switch off
// launcher_config_load and launcher_config_save.
const ConsoleRow kConsoles[] = {
    {{"psx", "ps1", "playstation"},
     "PLAYSTATION",
     "psx",
     "Disc",
     [](ZephraLauncherCGame *g) {
         g->pad_types_offered = g->pad_kinds_from_profile = g->internal_width_offered = 1;
         g->renderer_choice_offered = g->supersampling_offered = g->antialiasing_offered = 1;
         g->texture_filter_offered = g->screen_model_offered = g->audio_extras_offered = 1;
         g->extra_option_offered = g->deadzone_step5 = g->rewind_offered = g->vsync_offered = 1;
         g->fmv_filter_offered = g->scanlines_offered = 1;
     }},
    {{"snes", "sfc", "supernintendo"},
     "SUPER NINTENDO",
     nullptr,
     "ROM",
     [](ZephraLauncherCGame *g) { g->widescreen_offered = 1; }},
    {{"gba", "gameboyadvance"},
     "GAME BOY ADVANCE",
     "gba",
     "ROM",
     [](ZephraLauncherCGame *g) {
         g->max_players = 1;
         g->screen_model_offered = g->needs_bios = 1;
     }},
    {{"n64", "nintendo64"},
     "NINTENDO 64",
     "n64",
     "ROM",
     [](ZephraLauncherCGame *g) {
         g->renderer_choice_offered = g->supersampling_offered = g->antialiasing_offered = 1;
     }},
    {{"nes", "famicom", "nintendoentertainmentsystem"},
     "NINTENDO ENTERTAINMENT SYSTEM",
     "nes",
     "ROM",
     [](ZephraLauncherCGame *g) { g->renderer_choice_offered = g->zapper_mouse = g->zapper_crosshair = 1; }},
    {{"genesis", "megadrive", "md", "segagenesis"},
     "SEGA GENESIS",
     "genesis",
     "ROM",
     [](ZephraLauncherCGame *g) {
         g->widescreen_offered = g->pad_types_offered = g->pad_kinds_from_profile = 1;
     }},
    {{"gbc", "gameboycolor", "cgb"}, "GAME BOY COLOR", "gbc", "ROM", one_player_with_screen_model},
    {{"gb", "gameboy", "dmg"}, "GAME BOY", "gb", "ROM", one_player_with_screen_model},
    {{"nds", "nintendods", "ds"},
     "NINTENDO DS",
     "nds",
     "ROM",
     [](ZephraLauncherCGame *g) {
         // Static because the game description keeps these bare pointers after the function has
         // returned.
         static const char *const kAssist[] = {"Assist 1", "Assist 2"};
         static const int32_t kKeys[8] = {};
         static const int32_t kButtons[8] = {};
         g->max_players = 1;
         g->needs_bios = g->supersampling_offered = g->antialiasing_offered = 1;
         g->stylus_offered = g->bindings_in_settings = 1;
         g->assist_action_names = kAssist;
         g->assist_count = 2;
         g->default_assist_keys = kKeys;
         g->default_assist_buttons = kButtons;
     }},
    {{"smsgg", "sms", "gg"}, "MASTER SYSTEM", nullptr, "ROM", nullptr},
    {{"vb", "virtualboy"}, "VIRTUAL BOY", nullptr, "ROM", nullptr},
};

std::string state_folder(void) {
    const char *dir = get_state_dir();
    return dir ? dir : "";
}

} // namespace

// A colour build answers 1 for each image that opens. In other builds bit 7 of the cartridge
// header's colour flag decides: 0x80 and 0xC0 give 1, 0x00 gives 0. An empty path, an image that
// does not open or one too short to hold the flag gives 0, which gb_bios_status reports as DMG.
int rom_wants_cgb(const char *image_path) {
    if (!image_path || !image_path[0])
        return 0;
    const char *system = game_system_name();
    const bool colour_build = system && (std::strcmp(system, "gbc") == 0 || std::strcmp(system, "cgb") == 0);
    FILE *f = open_regular_file(image_path, "rb");
    if (!f)
        return 0;
    int wants = colour_build ? 1 : 0;
    if (!colour_build) {
        unsigned char flag = 0;
        if (std::fseek(f, 0x143, SEEK_SET) == 0 && std::fread(&flag, 1, 1, f) == 1)
            wants = (flag & 0x80) ? 1 : 0;
    }
    std::fclose(f);
    return wants;
}

// Takes the smallest matching name in byte order, because readdir returns entries in no fixed
// order: of "b.gb", "a.gbc" and "B.gb" it picks "B.gb", since capitals sort first. When no name
// matches, out is unchanged; when the chosen file does not open, the result is also 0 but out
// already holds its path.
int find_rom_in_dir(const char *dir, char *out, size_t size) {
    if (!dir || !out || size == 0)
        return 0;
    DIR *d = opendir(dir[0] ? dir : ".");
    if (!d)
        return 0;
    char kept[512] = {};
    static const char *const kExtensions[] = {".gb", ".gbc", ".sgb"};
    while (const dirent *e = readdir(d)) {
        bool match = false;
        for (const char *ext : kExtensions)
            match = match || ends_with_nocase(e->d_name, ext);
        // rom.cfg holds the path on one line: a name with a line break could not be stored.
        if (std::strpbrk(e->d_name, "\r\n"))
            match = false;
        if (!match)
            continue;
        if (!kept[0] || std::strcmp(e->d_name, kept) < 0)
            copy_bounded(kept, sizeof kept, e->d_name);
    }
    closedir(d);
    if (!kept[0])
        return 0;
    const size_t n = std::strlen(dir);
    const bool has_sep = n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\');
    std::snprintf(out, size, "%s%s%s", dir, has_sep ? "" : "/", kept);
    return file_opens(out) ? 1 : 0;
}

// The image decides the model, so the same BIOS path can be ready for one image and not for
// another. The return value is 1 in each case; the verdict is in out->ok, which stays 0 from the
// memset unless a boot ROM is found.
int gb_bios_status(void *, const char *bios_path, const char *content_path, ZephraLauncherCBiosStatus *out) {
    if (!out)
        return 1;
    std::memset(out, 0, sizeof *out);
    const bool cgb = rom_wants_cgb(content_path) != 0;
    const char *model = cgb ? "CGB" : "DMG";
    const bool have_path = bios_path && bios_path[0];
    // Only a path that fits neither model is refused here. A valid CGB file chosen for a DMG image
    // passes, and the search below then decides whether a DMG boot ROM is available.
    if (have_path && !gb_boot_rom_file_ok(bios_path, false) && !gb_boot_rom_file_ok(bios_path, true)) {
        copy_bounded(out->text, sizeof out->text,
                     "BIOS file is missing or differs from this build's firmware.");
        return 1;
    }
    char found[4096];
    if ((have_path && gb_boot_rom_file_ok(bios_path, cgb)) || gb_locate_boot_rom(cgb, found, sizeof found)) {
        out->ok = 1;
        std::snprintf(out->text, sizeof out->text, "%s BIOS ready.", model);
    } else {
        std::snprintf(out->text, sizeof out->text, "Select the real %s BIOS compiled into this build.",
                      model);
    }
    return 1;
}

int gb_save_content_selection(void *, const char *content_path, const char *bios_path) {
    if (content_path && std::strpbrk(content_path, "\r\n"))
        return -1; // two lines in rom.cfg would name another file
    if (content_path && content_path[0]) {
        char path[1152];
        state_path("rom.cfg", path, sizeof path);
        FILE *f = std::fopen(path, "w");
        // A choice that did not reach rom.cfg is not stored: the game would start from the old image.
        if (!f)
            return -1;
        // Both results count, since the text may sit in the stream's buffer until fclose and a
        // full disk can show up only there.
        const bool written = std::fprintf(f, "%s\n", content_path) >= 0;
        if (std::fclose(f) != 0 || !written)
            return -1;
    }
    if (bios_path && bios_path[0])
        return gb_remember_boot_rom(bios_path) ? 0 : -1;
    return 0;
}

void bootstrap_image_path(const char *state_dir, const char *rom_cfg_path, char *out, size_t size) {
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (FILE *f = open_regular_file(rom_cfg_path, "r")) {
        char line[1024];
        if (std::fgets(line, sizeof line, f)) {
            size_t n = std::strlen(line);
            while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
                line[--n] = '\0';
            copy_bounded(out, size, line);
        }
        std::fclose(f);
    }
    // An override replaces the path from rom.cfg for good: if it does not open, the folder search
    // follows, with no return to the stored path.
    const char *override_path = rom_path_override();
    if (override_path && override_path[0])
        copy_bounded(out, size, override_path);
    if (out[0] && file_opens(out))
        return;
    // A state folder must end in a separator, because "roms" is appended without one. An empty or
    // null one means the current folder.
    const std::string folder = state_dir && state_dir[0] ? state_dir : "./";
    if (find_rom_in_dir(folder.c_str(), out, size))
        return;
    if (find_rom_in_dir((folder + "roms").c_str(), out, size))
        return;
    // out may still hold a path that did not open, so it is emptied to report that no image was
    // found.
    out[0] = '\0';
}

bool bootstrap_should_skip(const char *pref_path, const char *image_path) {
    std::string skip;
    if (!prefs_other_value(pref_path, "launcher.skip", &skip) || prefs_parse_number(skip.c_str()) == 0)
        return false;
    if (!image_path || !image_path[0] || !file_opens(image_path))
        return false;
    // A boot ROM is chosen in the launcher, so a missing one for this image's model brings the
    // window up even when skipping is set.
    char boot[4096];
    if (!gb_locate_boot_rom(rom_wants_cgb(image_path) != 0, boot, sizeof boot))
        return false;
    const char *force = std::getenv("GBZEPHRA_LAUNCHER");
    return !(force && force[0] == '1');
}

namespace {

// Reloads the global host_prefs and returns a copy of it. The write-back relies on both: the copy
// stays as read for comparison, while the global is edited with the settings the launcher does not
// show still in it.
host_prefs_t bootstrap_read_prefs(const char *pref_path) {
    // The values the host itself takes from the file at its start: a value it would ignore leaves the
    // setting at its default, one it clamps is clamped, so the launcher shows and writes back what the
    // game will use. A file without a colour line starts the launcher with Super Game Boy colours off.
    host_prefs = host_prefs_t{};
    host_prefs.sgb_colors = false;
    load_prefs_from(pref_path);
    return host_prefs;
}

} // namespace

void bootstrap_fill_settings(const char *pref_path, const char *image_path, ZephraLauncherCSettings *s) {
    const host_prefs_t p = bootstrap_read_prefs(pref_path);
    std::memset(s, 0, sizeof *s);
    s->output_method = 2;
    s->window_scale = p.window_scale;
    s->fullscreen = p.fullscreen_mode;
    s->linear_filter = p.linear_filter ? 1 : 0;
    // Two host flags become one launcher entry: Super Game Boy colours with the cartridge border
    // are 5, without it 6, and otherwise the palette keeps its own number. bootstrap_write_back
    // holds the reverse mapping, so both must change together.
    if (p.sgb_colors)
        s->palette = p.sgb_cart_border ? 5 : 6;
    else
        s->palette = p.palette;
    s->audio_enabled = 1;
    s->audio_rate = 32768;
    // The host accepts up to 200 %; the launcher's volume row stays within 0..100.
    s->volume = static_cast<int>(std::min<uint32_t>(p.audio_volume_percent, kLauncherVolumeMax));
    s->wide_screen = p.widescreen ? 1 : 0;
    s->input_source[0] = 1;
    s->skip_launcher = 0;
    char boot[4096];
    // A path that does not fit the record is left out rather than cut: the host then finds the boot ROM
    // itself, where a cut path would name a file that is missing.
    if (gb_locate_boot_rom(rom_wants_cgb(image_path) != 0, boot, sizeof boot) &&
        std::strlen(boot) < sizeof s->bios_path)
        copy_bounded(s->bios_path, sizeof s->bios_path, boot);
}

// The record borrows the path arguments and the CRC list as pointers, so the caller's buffers must
// outlive its use. The console row's flags run before the common fields are set, so an assignment
// further down, such as widescreen_offered from the view width, replaces the row's value.
void bootstrap_fill_game(ZephraLauncherCGame *g, const char *state_dir, const char *pref_path,
                         const char *rom_cfg_path) {
    std::memset(g, 0, sizeof *g);
    const char *system = game_system_name();
    if (!system || !system[0])
        system = "gbc";
    const ConsoleRow *row = nullptr;
    for (const ConsoleRow &r : kConsoles) {
        for (const char *alias : r.aliases)
            if (alias && name_equals_ci(alias, system)) {
                row = &r;
                break;
            }
        if (row)
            break;
    }
    g->media_noun = "ROM";
    if (row) {
        g->console_name = row->console_name;
        g->console_id = row->console_id;
        g->media_noun = row->media_noun;
        if (row->flags)
            row->flags(g);
    }
    g->title = game_display_title();
    g->needs_bios = 1;
    g->bios_label = "Game Boy BIOS";
    g->bios_status = gb_bios_status;
    g->save_content_selection = gb_save_content_selection;
    g->bios_status_flag = 1;
    g->mods = mods_with_colour_patch(game_mod_provider(state_dir));
    g->battery_save_path = nullptr;
    g->region = "USA";
    int count = 0;
    const uint32_t *list = game_accepted_rom_crc32s(&count);
    // The list takes precedence, and its first entry also fills the single-value field. A lone
    // expected CRC fills that field only, and 0 there means that none is known.
    if (count > 0 && list) {
        g->rom_crc32 = list[0];
        g->rom_crc32_known = 1;
        g->rom_crc32_list = list;
        g->rom_crc32_count = count;
    } else if (const uint32_t crc = game_expected_rom_crc32()) {
        g->rom_crc32 = crc;
        g->rom_crc32_known = 1;
    }
    g->widescreen_offered = game_max_view_width() > 160 ? 1 : 0;
    g->box_art_path = "assets/img/boxart.tga";
    g->content_cfg_path = rom_cfg_path;
    g->config_path = pref_path;
    g->bindings_path = pref_path;
}

int bootstrap_write_back(const char *pref_path, const char *rom_cfg_path, const ZephraLauncherCSettings &s,
                         const char *chosen_image) {
    // The boot ROM comes first so that a failure returns before the preferences and rom.cfg have
    // been touched.
    if (s.bios_path[0] && !gb_remember_boot_rom(s.bios_path))
        return 2;
    // Read again: the launcher's own pages (the key bindings among them) may have written the file
    // during the run.
    const host_prefs_t before = bootstrap_read_prefs(pref_path);
    // This is the global that bootstrap_read_prefs has just reloaded, so the fields not assigned
    // below keep what was loaded.
    host_prefs_t &p = host_prefs;
    p.window_scale = s.window_scale < 1 ? 5 : std::min(s.window_scale, 8);
    p.fullscreen_mode = std::clamp(s.fullscreen, 0, 2);
    p.linear_filter = s.linear_filter != 0;
    // Choosing 5 or 6 leaves the palette field alone, so the last plain palette is not lost. A
    // number outside 0 to 6 matches neither branch and keeps the reloaded values.
    if (s.palette >= 0 && s.palette < 5) {
        p.palette = s.palette;
        p.sgb_colors = false;
        p.sgb_cart_border = false;
    } else if (s.palette == 5 || s.palette == 6) {
        p.sgb_colors = true;
        p.sgb_cart_border = s.palette == 5;
    }
    // A volume above the launcher's range that the user left alone keeps the host's value.
    const int shown = static_cast<int>(std::min<uint32_t>(before.audio_volume_percent, kLauncherVolumeMax));
    // With 150 % in the file the row started at 100: leaving it there keeps 150, while moving it
    // to 80 stores 80.
    if (s.volume != shown)
        p.audio_volume_percent = static_cast<uint32_t>(std::clamp(s.volume, 0, 200));
    p.widescreen = s.wide_screen != 0;
    save_prefs_to(pref_path);
    prefs_set_other_value(pref_path, "launcher.skip", s.skip_launcher ? "1" : "0");
    // An empty choice keeps the existing rom.cfg. A path with a line break is not written, because
    // only the first line is read back.
    if (chosen_image && chosen_image[0] && !std::strpbrk(chosen_image, "\r\n")) {
        if (FILE *f = std::fopen(rom_cfg_path, "w")) {
            std::fprintf(f, "%s\n", chosen_image);
            std::fclose(f);
        }
    }
    return 0;
}

// The path buffers live in this frame because the game description points into them during the
// run. A run result of 1, or a quit requested through the debug listener, gives 1; a result of 0
// goes on to the write-back, which gives 0 or 2; other results give 2.
int launcher_bootstrap_with(launcher_run_fn run) {
    const std::string state = state_folder();
    char pref_path[1152], rom_cfg_path[1152];
    std::snprintf(pref_path, sizeof pref_path, "%sruntime_prefs.ini", state.c_str());
    std::snprintf(rom_cfg_path, sizeof rom_cfg_path, "%srom.cfg", state.c_str());

    char image[1024];
    bootstrap_image_path(state.c_str(), rom_cfg_path, image, sizeof image);
    if (bootstrap_should_skip(pref_path, image))
        return 0;

    ZephraLauncherCSettings settings;
    bootstrap_fill_settings(pref_path, image, &settings);
    ZephraLauncherCGame game;
    bootstrap_fill_game(&game, state.c_str(), pref_path, rom_cfg_path);

    char title[256];
    std::snprintf(title, sizeof title, "%s \xE2\x80\x94 Launcher", game.title ? game.title : "Game Boy");

    // The final 0 in these setenv calls keeps a value already present in the environment, so a
    // user's own setting wins.
    setenv("ZEPHRA_UI_BUILTIN_FILE_PICKER", "1", 0);
    char hint[600];
    const std::string folder = state.empty() ? "./" : state;
    if (find_rom_in_dir(folder.c_str(), hint, sizeof hint) ||
        find_rom_in_dir((folder + "roms").c_str(), hint, sizeof hint)) {
        setenv("ZEPHRA_DISC_HINT", hint, 0);
    } else if (const char *appimage = std::getenv("APPIMAGE"); appimage && appimage[0]) {
        setenv("ZEPHRA_APPIMAGE_PATH", appimage, 0);
    } else if (!state.empty()) {
        setenv("ZEPHRA_APPIMAGE_PATH", rom_cfg_path, 0);
    }

    char chosen[1024] = {};
    // The two pre-boot calls must bracket the run. The end call stands before the returns below so
    // that each outcome passes through it.
    dbg_start_preboot();
    const int result = run(title, &settings, &game, state.c_str(), image, chosen, sizeof chosen);
    dbg_end_preboot();

    if (result == 1 || dbg_preboot_quit_requested())
        return 1;
    if (result != 0)
        return 2;
    return bootstrap_write_back(pref_path, rom_cfg_path, settings, chosen);
}

int launcher_bootstrap(void) {
    return launcher_bootstrap_with(launcher_run);
}
