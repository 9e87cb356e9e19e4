/*
 * Builds the launcher's model from the game's description and the stored settings, and repairs
 * each stored choice that does not fit what the game offers. The product copy comes first because
 * its counts and flags bound the settings; the console profile is chosen next, since pads,
 * palettes and labels depend on it. Content and BIOS state follow, and the setup wizard's opening
 * state is worked out from them last. The same model is then passed to the small helpers at the
 * end, which hand content work to whatever page services are registered.
 */
#include "launcher_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "file_opens.h"
#include "host_text.h"
#include "launcher_digest.h"
#include "launcher_files.h"
#include "launcher_profiles.h"
#include "launcher_services.h"
#include "zephra_launcher_mods.h"

// Indexed in step with kLauncherPadMapNames: entry 4, for example, is the key X for the button A.
// Reordering one table without the other would show keys against the wrong buttons.
const char *const kLauncherDefaultKeyLabels[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                                   "S",  "A",    "D",    "C",     "Enter", "RShift"};
const char *const kLauncherPadMapNames[12] = {"Up", "Down", "Left", "Right", "A",     "B",
                                              "X",  "Y",    "L",    "R",     "Start", "Select"};

namespace {

// The Game Boy's eight buttons (Up, Down, Left, Right, A, B, Start, Select) as the host binds them by
// default, so that a first run shows the keys really in force.
const char *const kGameBoyKeyLabels[8] = {"Up", "Down", "Left", "Right", "Z", "X", "Return", "Backspace"};

// Requires lo <= hi. With an empty range such as 0 to -1 a value of 0 would come back as -1, so
// callers check that a list has entries before using count - 1 as the upper bound.
int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Reduces any nonzero value, negative ones included, to 1. Fields where a negative number must
// count as off are compared with zero before they are passed in.
uint8_t flag(int32_t v) {
    return v ? 1 : 0;
}

bool one_of(int v, std::initializer_list<int> allowed) {
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

// A missing profile or a profile without an id matches nothing, so callers need no check of their
// own.
bool profile_is(const LauncherConsoleProfile *p, const char *id) {
    return p && p->id && std::strcmp(p->id, id) == 0;
}

// A null or empty path counts as one that does not open, and the file system is not asked about
// it.
bool opens(const char *path) {
    if (!path || !path[0])
        return false;
    return file_opens(path);
}

// Fills the product half of the model. Strings, tables and callbacks are taken as pointers, not
// copied, so the game description and what it points to must outlive the model. A list is taken
// over only with its array, or its count is forced to 0, because later loops trust the count. It
// expects a zeroed model: whatever is skipped here has to read as null or 0.
void copy_product(LauncherModel *m, const ZephraLauncherCGame *g) {
    m->title = g->title ? g->title : "Unknown Game";
    m->region = g->region ? g->region : "";
    m->console_name = g->console_name;
    m->content_cfg_path = g->content_cfg_path;
    m->widescreen_offered = flag(g->widescreen_offered);
    m->msu1_supported = flag(g->msu1_supported);
    m->msu1_offer_text = g->msu1_offer_text;
    m->msu1_patch_path = g->msu1_patch_path;
    m->password_text_path = g->password_text_path;
    m->password_title = g->password_title;
    m->password_save_path = g->password_save_path;
    m->password_label = g->password_label;
    m->password_file_size = g->password_file_size;
    m->password_offset = g->password_offset;
    m->battery_save_path = g->battery_save_path;
    // A path that is present but empty means no battery save, the same as a null one.
    m->has_battery_save = flag(g->battery_save_path && g->battery_save_path[0]);
    m->solar_sensor_offered = flag(g->solar_sensor_offered);
    m->reopen_launcher_offered = flag(g->reopen_launcher_offered);
    m->integer_scaling_offered = flag(g->integer_scaling_offered);
    m->hd_textures_offered = flag(g->hd_textures_offered);
    m->zapper_offered = flag(g->zapper_offered);
    // Compared with zero first, so a negative value reads as off; flag alone would turn -1 into 1.
    m->zapper_mouse = flag(g->zapper_mouse > 0);
    m->zapper_crosshair = flag(g->zapper_crosshair > 0);
    m->memcard_inspect = g->memcard_inspect;
    m->bios_check_plain = g->bios_check_plain;
    m->bios_status = g->bios_status;
    m->bios_status_user = g->bios_status_user;
    m->bios_status_flag = flag(g->bios_status_flag);
    m->save_content_selection = g->save_content_selection;
    m->save_disc_set = g->save_disc_set;
    m->save_content_selection_user = g->save_content_selection_user;
    m->setup_flows = flag(g->setup_flows);
    // Without setup flows these callbacks and texts stay null and the wizard flag stays 0, so the
    // later wizard steps of the initialisation are skipped even if the game filled the fields in.
    if (g->setup_flows) {
        m->disc_prepare = g->disc_prepare;
        m->disc_prepare_progress = g->disc_prepare_progress;
        m->bios_prepare = g->bios_prepare;
        m->rebuild = g->rebuild;
        m->toolchain_install = g->toolchain_install;
        m->bios_prepare_note_text = g->bios_prepare_note_text;
        m->bios_prepare_button_text = g->bios_prepare_button_text;
        m->bios_ready_text = g->bios_ready_text;
        m->preparing_disc_text = g->preparing_disc_text;
        m->disc_ready_text = g->disc_ready_text;
        m->building_text = g->building_text;
        m->build_complete_text = g->build_complete_text;
        m->auto_build_after_prepare = flag(g->auto_build_after_prepare);
        m->restart_after_job = flag(g->restart_after_job);
        m->sources_required = flag(g->sources_required);
        m->setup_wizard_offered = flag(g->setup_wizard_offered);
        m->setup_complete_check = g->setup_complete_check;
        m->setup_wizard_defaults = g->setup_wizard_defaults;
    }
    m->fmv_optimize = g->fmv_optimize;
    m->fmv_timing = g->fmv_timing;
    m->fmv_optimize_done_text = g->fmv_optimize_done_text;
    m->fmv_timing_done_text = g->fmv_timing_done_text;
    m->box_art_path = g->box_art_path;
    m->tpak_port_count = clamp(g->tpak_port_count, 0, 4);
    m->tpak_inspect = g->tpak_inspect;
    m->audio_names = g->audio_names;
    // The count is only as good as the array: no array gives 0, and a negative count becomes 0
    // too.
    m->audio_name_count = g->audio_names ? std::max(0, g->audio_name_count) : 0;
    m->dynamic_resolution_offered = flag(g->dynamic_resolution_offered);
    m->quality_preset_mask = g->quality_preset_mask;
    m->detected_quality_preset = g->detected_quality_preset;
    m->detected_hardware = g->detected_hardware;
    m->apply_quality_preset = g->apply_quality_preset;
    m->detect_quality_preset = g->detect_quality_preset;
    m->binding_editor_hidden = flag(g->binding_editor_hidden);
    m->mouse_offered = flag(g->mouse_offered);
    m->gyro_offered = flag(g->gyro_offered);
    m->scale_filter_offered = flag(g->scale_filter_offered);
    m->affine_smoothing_offered = flag(g->affine_smoothing_offered);
    m->frame_blend_offered = flag(g->frame_blend_offered);
    m->run_ahead_offered = flag(g->run_ahead_offered);
    m->shader_presets_offered = flag(g->shader_presets_offered);
    m->netplay = g->netplay;
    m->netplay_view_names = g->netplay_view_names;
    // Netplay counts as enabled only with both the offer and the callback table, so code that has
    // seen netplay_enabled may use the table without a null check. The table pointer itself is
    // kept even when netplay is not offered.
    if (g->netplay_offered && g->netplay) {
        m->netplay_enabled = 1;
        m->netplay_view_count = g->netplay_view_names ? clamp(g->netplay_view_count, 0, 16) : 0;
    }
    m->mods = g->mods;
    m->rom_patch_offered = flag(g->rom_patch_offered);
    m->patch_page_text = g->patch_page_text;
    m->rom_patch_note = g->rom_patch_note;
    m->patch_cache_dir = g->patch_cache_dir;
    m->patched_sha1_expected = g->patched_sha1_expected;
    m->aspect_names = g->aspect_names;
    m->aspect_count = g->aspect_names ? std::max(0, g->aspect_count) : 0;
    m->adaptive_aspect_offered = flag(g->adaptive_aspect_offered);
    m->screen_layout_names = g->screen_layout_names;
    m->screen_layout_count = g->screen_layout_names ? std::max(0, g->screen_layout_count) : 0;
    m->assist_is_tools = flag(g->assist_is_tools);
    m->stylus_offered = flag(g->stylus_offered);
    m->bindings_in_settings = flag(g->bindings_in_settings);
    m->assist_action_names = g->assist_action_names;
    m->assist_count = clamp(g->assist_count, 0, 8);
    // The game numbers this action from 1 and the model from 0, with -1 for none. With four
    // assists, 4 becomes 3, while 0 and 5 both become -1. It needs the clamped assist count from
    // the line above.
    m->assist_mask_action = g->assist_mask_action >= 1 && g->assist_mask_action <= m->assist_count
                                ? g->assist_mask_action - 1
                                : -1;
    // The lower bound is settled first because the upper one may not fall below it. A game that
    // gives 0 and 0 gets 2 and 2; one that gives 3 and 2 gets 3 and 3.
    m->fast_forward_min = g->fast_forward_min < 1 ? 2 : g->fast_forward_min;
    m->fast_forward_max = std::max(m->fast_forward_min, g->fast_forward_max);
    // Zero means the game did not say and gives two players; other values are held to 1 to 8. The
    // console profile may lower the number later.
    m->players = g->max_players == 0 ? 2 : clamp(g->max_players, 1, 8);
    m->rom_crc32 = g->rom_crc32;
    m->rom_crc32_known = g->rom_crc32_known ? 1 : 0;
    m->pad_types_offered = flag(g->pad_types_offered);
    m->pad_kinds_from_profile = flag(g->pad_kinds_from_profile);
    m->fixed_pad_type = clamp(g->fixed_pad_type, 0, 2);
    m->tpak_offered = flag(g->tpak_offered);
    m->aspect_mask = g->aspect_mask;
    m->internal_width_offered = flag(g->internal_width_offered);
    m->renderer_choice_offered = flag(g->renderer_choice_offered);
    m->supersampling_offered = flag(g->supersampling_offered);
    m->antialiasing_offered = flag(g->antialiasing_offered);
    m->texture_filter_offered = flag(g->texture_filter_offered);
    // Names and values are parallel arrays, so they are taken together with a positive count or
    // not at all. A half-filled set leaves the count at 0, and the filter check then leaves the
    // stored filter alone.
    if (g->texture_filter_names && g->texture_filter_values && g->texture_filter_count > 0) {
        m->texture_filter_names = g->texture_filter_names;
        m->texture_filter_values = g->texture_filter_values;
        m->texture_filter_count = g->texture_filter_count;
    }
    m->render_threads_supported = flag(g->render_threads_offered);
    m->aspect_label = g->aspect_label;
    m->aspect_tooltip = g->aspect_tooltip;
    m->aspect_experimental = flag(g->aspect_experimental);
    m->msu1_note = g->msu1_note;
    m->renderer_ids = g->renderer_ids;
    m->renderer_labels = g->renderer_labels;
    // Either array is enough to keep the count, since a renderer may be chosen by id or by label
    // alone. The count is taken unclamped, so display_sync_renderer_index tests it for being
    // positive before indexing.
    m->renderer_list_count = g->renderer_ids || g->renderer_labels ? g->renderer_count : 0;
    m->renderer_note = g->renderer_note;
    if (g->internal_resolution_names && g->internal_resolution_values && g->internal_resolution_count > 0) {
        m->internal_resolution_names = g->internal_resolution_names;
        m->internal_resolution_values = g->internal_resolution_values;
        m->internal_resolution_total = g->internal_resolution_count;
    }
    m->internal_resolution_note = g->internal_resolution_note;
    if (g->language_names && g->language_count > 0) {
        m->language_names = g->language_names;
        m->language_count = g->language_count;
    }
    m->fmv_filter_offered = flag(g->fmv_filter_offered);
    m->screen_model_offered = flag(g->screen_model_offered);
    m->scanlines_offered = flag(g->scanlines_offered);
    m->refresh_rate_offered = flag(g->refresh_rate_offered);
    m->audio_extras_offered = flag(g->audio_extras_offered);
    m->rewind_offered = flag(g->rewind_offered);
    m->vsync_offered = flag(g->vsync_offered);
    m->skip_fmv_offered = flag(g->skip_fmv_offered);
    m->perspective_textures_offered = flag(g->perspective_textures_offered);
    m->needs_bios = flag(g->needs_bios);
    m->deadzone_step5 = flag(g->deadzone_step5);
    m->identity_card_offered = flag(g->identity_card_offered);
    m->bios_label = g->bios_label;
    if (g->content_patterns && g->content_pattern_count >= 1) {
        m->content_patterns = g->content_patterns;
        m->content_pattern_count = g->content_pattern_count;
    }
    m->content_filter_label = g->content_filter_label;
    if (g->bios_patterns && g->bios_pattern_count >= 1) {
        m->bios_patterns = g->bios_patterns;
        m->bios_pattern_count = g->bios_pattern_count;
    }
    m->bios_filter_label = g->bios_filter_label;
    m->media_noun = g->media_noun ? g->media_noun : "ROM";
    m->audio_mode_names = g->audio_mode_names;
    m->audio_mode_count = g->audio_mode_names ? std::max(0, g->audio_mode_count) : 0;
    m->credits_text = g->credits_text;
    m->host_managed = g->host_managed;
}

// Brings the stored display and related settings into the ranges the product offers. An option
// behind an offered flag keeps its stored value when it is not offered, while the screen layout
// and the palette are corrected regardless. The product fields and the profile must be set before
// the call.
void clamp_display(LauncherModel *m) {
    ZephraLauncherCSettings &s = m->settings;
    // A named list of aspects takes precedence over the bit mask; with neither, the stored aspect
    // is left as it is.
    if (m->aspect_count >= 1) {
        s.display_aspect = clamp(s.display_aspect, 0, m->aspect_count - 1);
    } else if (m->aspect_mask) {
        int a = clamp(s.display_aspect, 0, 2);
        if (a < 1)
            a = 0;
        // Bit n of the mask allows aspect n. With mask 3, a stored 2 has no bit set, so aspect 1
        // is taken because bit 1 is; with mask 5, a stored 1 falls to 0.
        if (!(m->aspect_mask & (1 << a)))
            a = (m->aspect_mask & 2) ? 1 : 0;
        s.display_aspect = a;
    }
    s.screen_layout = m->screen_layout_count >= 1 ? clamp(s.screen_layout, 0, m->screen_layout_count - 1) : 0;
    if (m->internal_width_offered && !one_of(s.internal_width, {960, 1280, 1600, 1920}))
        s.internal_width = 960;
    // Zero, as in fresh settings, is read as factor 1, and the result stays between 1 and 4.
    if (m->supersampling_offered)
        s.supersampling = clamp(s.supersampling == 0 ? 1 : s.supersampling, 1, 4);
    internal_resolution_fix(m);
    // The palette bound comes from the profile, with four palettes assumed when there is no
    // profile or it gives no count.
    const int palettes = m->profile && m->profile->palette_count > 0 ? m->profile->palette_count : 4;
    s.palette = clamp(s.palette, 0, palettes - 1);
    // The setting holds one of the listed values, not a position in the list, so it is searched
    // for rather than clamped. An unlisted value becomes the first one offered.
    if (m->texture_filter_offered && m->texture_filter_count > 0) {
        bool listed = false;
        for (int i = 0; i < m->texture_filter_count; ++i)
            listed = listed || m->texture_filter_values[i] == s.texture_filter;
        if (!listed)
            s.texture_filter = m->texture_filter_values[0];
    }
    if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4))
        s.fmv_filter = 4;
    // Runs here so that the renderer's index and id agree before anything else reads them.
    display_sync_renderer_index(m);
    if (m->refresh_rate_offered && !one_of(s.refresh_rate, {0, 90, 120, 144, 165, 240}))
        s.refresh_rate = 0;
    if (m->vsync_offered && (s.vsync < 1 || s.vsync > 3))
        s.vsync = 1;
    if (m->language_names && m->language_count > 0)
        s.language_index = clamp(s.language_index, 0, m->language_count - 1);
    if (m->audio_mode_count > 0)
        s.audio_mode = clamp(s.audio_mode, 0, m->audio_mode_count - 1);
    if (m->deadzone_step5) {
        // Integer division rounds down to a step of five before the limit applies: 23 becomes 20,
        // and 57 becomes 55 and then 50. The first entry decides for both, so a different second
        // value is overwritten.
        const int d = clamp(s.deadzone[0] / 5 * 5, 0, 50);
        s.deadzone[0] = s.deadzone[1] = d;
    }
}

// Sets the labels shown until real bindings replace them. It reads the profile for the number of
// buttons and the key table, so it has to run after the profile is chosen.
void default_labels(LauncherModel *m) {
    for (auto &l : m->hotkey_labels)
        l[0] = '\0';
    // The cap of 24 limits how many label rows are written, whatever button count the profile
    // states; without a profile there are 12.
    const int w = m->profile ? std::min(m->profile->button_count, 24) : 12;
    if (w < 1)
        return;
    // Game Boy profiles have their own button order and keys, so position 4 reads Z there and X
    // elsewhere. Buttons beyond the end of the table in use, 8 or 12 entries, are labelled as
    // unbound.
    const bool game_boy = profile_is(m->profile, "gb") || profile_is(m->profile, "gbc");
    for (int i = 0; i < w; ++i) {
        const char *label = "(unbound)";
        if (game_boy && i < 8)
            label = kGameBoyKeyLabels[i];
        else if (!game_boy && i < 12)
            label = kLauncherDefaultKeyLabels[i];
        launcher_copy_text(m->key_labels[0][i], kLauncherLabelSize, label);
        launcher_copy_text(m->key_labels[1][i], kLauncherLabelSize, "(unbound)");
        launcher_copy_text(m->pad_labels[0][i], kLauncherLabelSize, "(unbound)");
        launcher_copy_text(m->pad_labels[1][i], kLauncherLabelSize, "(unbound)");
    }
}

} // namespace

void launcher_copy_text(char *out, size_t size, const char *text) {
    host_copy_text(out, size, text);
}

// The list of resolutions counts only together with supersampling and with both arrays present.
// internal_resolution_fix relies on this check before it reads the first entry.
bool internal_resolution_supported(const LauncherModel *m) {
    return m && m->supersampling_offered && m->internal_resolution_names && m->internal_resolution_values &&
           m->internal_resolution_total > 0;
}

// Keeps the stored resolution when its value is in the list and otherwise takes the first entry.
// Where the list is not supported the setting is left untouched.
void internal_resolution_fix(LauncherModel *m) {
    if (!internal_resolution_supported(m))
        return;
    for (int i = 0; i < m->internal_resolution_total; ++i)
        if (m->internal_resolution_values[i] == m->settings.internal_resolution)
            return;
    m->settings.internal_resolution = m->internal_resolution_values[0];
}

// Makes the renderer's index and id agree. With an id list the stored id decides and the index
// follows from it; an unknown or empty id selects entry 0 and its id. Without ids the index
// decides. It changes nothing when no renderer choice is offered.
void display_sync_renderer_index(LauncherModel *m) {
    if (!m || !m->renderer_choice_offered)
        return;
    ZephraLauncherCSettings &s = m->settings;
    if (m->renderer_ids) {
        const int n = m->renderer_list_count;
        // The index is derived from the text, so a stored id still finds its renderer after the
        // game reorders its list. If the id sits at position 2 now, the index becomes 2 whatever
        // was stored.
        if (n > 0 && s.renderer[0]) {
            for (int i = 0; i < n; ++i) {
                const char *id = m->renderer_ids[i];
                if (id && std::strcmp(id, s.renderer) == 0) {
                    s.renderer_index = i;
                    launcher_copy_text(s.renderer, sizeof s.renderer, id);
                    return;
                }
            }
        }
        s.renderer_index = 0;
        const char *first = n > 0 ? m->renderer_ids[0] : nullptr;
        // An empty list or a null first id leaves an empty text, so an id the game no longer lists
        // does not stay behind.
        launcher_copy_text(s.renderer, sizeof s.renderer, first ? first : "");
        return;
    }
    const int n = m->renderer_list_count;
    // With neither ids nor usable labels there are just two choices, 0 and 1, and any nonzero
    // index becomes 1.
    if (!m->renderer_labels || n <= 0) {
        s.renderer_index = s.renderer_index != 0 ? 1 : 0;
        return;
    }
    if (s.renderer_index >= 0 && s.renderer_index < n)
        return;
    s.renderer_index = 0;
    // An index outside the labels goes to the first one containing OpenGL, or stays at 0 if none
    // does. Null labels are skipped.
    for (int i = 0; i < n; ++i) {
        if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
            s.renderer_index = i;
            return;
        }
    }
}

// True as soon as one display option is offered. A new option has to be added to this expression,
// or a product offering nothing else will be reported as having no display options.
bool launcher_display_options_offered(const LauncherModel *m) {
    return m->internal_width_offered || m->renderer_choice_offered || m->supersampling_offered ||
           m->antialiasing_offered || m->texture_filter_offered || m->screen_model_offered ||
           m->scanlines_offered || m->fmv_filter_offered || m->refresh_rate_offered || m->skip_fmv_offered ||
           m->perspective_textures_offered || m->rewind_offered || m->aspect_count > 0 || m->aspect_mask ||
           m->shader_presets_offered || m->scale_filter_offered || m->affine_smoothing_offered ||
           m->frame_blend_offered || m->vsync_offered || m->run_ahead_offered || m->screen_layout_count > 0 ||
           m->integer_scaling_offered || m->hd_textures_offered;
}

// Sets up a whole model for one run; settings, game and content_path may each be null. The steps
// depend on each other: product data, then settings, then profile, then display ranges, then
// content and BIOS, then the wizard. The game is kept by pointer and must outlive the model, while
// the settings are copied, so the repairs do not reach the caller's copy.
void launcher_model_init(LauncherModel *m, const ZephraLauncherCSettings *settings,
                         const ZephraLauncherCGame *game, const char *content_path) {
    // Cleared as raw bytes, so the model must hold plain data only; a member such as std::string
    // would be destroyed by this. Later tests rely on unset fields being 0 or null.
    std::memset(m, 0, sizeof *m);
    m->game = game;
    if (game) {
        copy_product(m, game);
    } else {
        // Values for which zero would be wrong without a game: an assist action of 0 would name
        // the first assist, and null text would reach the title.
        m->players = 2;
        m->media_noun = "ROM";
        m->assist_mask_action = -1;
        m->title = "Unknown Game";
        m->region = "";
        m->fast_forward_min = m->fast_forward_max = 2;
    }
    // A mod table with something to say before any commit (its settings file could not be read whole)
    // says it where the user looks from the first frame.
    if (m->mods && m->mods->last_error)
        if (const char *note = m->mods->last_error(m->mods->user); note && note[0])
            std::snprintf(m->status_line, sizeof m->status_line, "%s", note);
    ZephraLauncherCSettings &s = m->settings;
    if (settings)
        s = *settings;
    // Without netplay views the count is 0, so every stored view fails the test and becomes 0.
    if (s.netplay_view < 0 || s.netplay_view >= m->netplay_view_count)
        s.netplay_view = 0;
    // Discs are not offered by this product's bridge; the count stays 0.
    m->current_disc = -1;
    if (!one_of(s.rewind_depth, {50, 100, 150, 200}))
        s.rewind_depth = 50;
    if (!one_of(s.rewind_interval, {1, 4, 8, 12, 15}))
        s.rewind_interval = 15;
    if (m->rom_patch_offered) {
        // The patch can be on only with a path to go with it; an enabled flag with an empty path
        // is switched off.
        s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_path[0] ? 1 : 0;
    } else {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    }
    // These texts belong to one run, so values saved by an earlier one are dropped here.
    s.patch_source_path[0] = s.patched_sha1_text[0] = s.patched_crc32_text[0] = '\0';
    if (s.assist_fast_forward < m->fast_forward_min)
        s.assist_fast_forward = m->fast_forward_min;
    else if (s.assist_fast_forward > m->fast_forward_max)
        s.assist_fast_forward = m->fast_forward_max;
    // Needs both default tables, each at least as large as the model's arrays since whole arrays
    // are copied. A stored 0 means unassigned and takes the game's default, for offered assists
    // only. Without the tables the present settings become the defaults.
    if (game && game->default_assist_keys && game->default_assist_buttons) {
        std::memcpy(m->default_assist_keys, game->default_assist_keys, sizeof m->default_assist_keys);
        std::memcpy(m->default_assist_buttons, game->default_assist_buttons,
                    sizeof m->default_assist_buttons);
        for (int i = 0; i < m->assist_count; ++i) {
            if (s.assist_keys[i] == 0)
                s.assist_keys[i] = m->default_assist_keys[i];
            if (s.assist_buttons[i] == 0)
                s.assist_buttons[i] = m->default_assist_buttons[i];
        }
    } else {
        std::memcpy(m->default_assist_keys, s.assist_keys, sizeof m->default_assist_keys);
        std::memcpy(m->default_assist_buttons, s.assist_buttons, sizeof m->default_assist_buttons);
    }
    // The linear filter and a scale filter exclude each other; when both are stored, the linear
    // filter wins.
    if (m->scale_filter_offered) {
        s.linear_filter = s.linear_filter ? 1 : 0;
        if (s.linear_filter)
            s.scale_filter = 0;
    }
    if (m->frame_blend_offered)
        s.frame_blend = s.frame_blend ? 1 : 0;
    if (m->run_ahead_offered)
        s.run_ahead = clamp(s.run_ahead, 0, 4);
    std::memset(&s.netplay_session, 0, sizeof s.netplay_session);

    ZephraLauncherCNetplay *np = m->netplay;
    // A stored name is kept; the netplay table is asked only when there is none. The lobby name
    // below is built from the result and stays empty if no name is found.
    if (!s.player_name[0] && np && np->default_player_name)
        launcher_copy_text(s.player_name, sizeof s.player_name, np->default_player_name(np->user));
    launcher_copy_text(m->player_name, sizeof m->player_name, s.player_name);
    launcher_copy_text(m->lobby_url, sizeof m->lobby_url, np && np->lobby_url ? np->lobby_url(np->user) : "");
    if (m->player_name[0])
        std::snprintf(m->lobby_name, sizeof m->lobby_name, "%.63s's Lobby", m->player_name);
    launcher_copy_text(m->port_text, sizeof m->port_text, "7777");
    launcher_copy_text(m->local_ip_text, sizeof m->local_ip_text, "Detecting...");
    launcher_copy_text(m->host_ip_text, sizeof m->host_ip_text, "127.0.0.1");
    launcher_copy_text(m->host_port_text, sizeof m->host_port_text, "7777");
    m->selected_lobby = -1;
    m->input_delay = 6;
    m->prediction = 10;
    m->rollback = 1;

    // Copied by value, with a flag beside it, because an all-zero settings block could not be told
    // from a missing one.
    if (game && game->factory_settings) {
        m->factory_settings = *game->factory_settings;
        m->factory_settings_valid = 1;
    }
    s.adaptive_aspect = m->adaptive_aspect_offered ? (s.adaptive_aspect ? 1 : 0) : 0;
    // A negative value turns the slot off. Zero counts as on, so a zeroed settings block starts
    // with both cards enabled.
    for (int slot = 0; slot < 2; ++slot)
        s.memcard_enabled[slot] = s.memcard_enabled[slot] >= 0 ? 1 : 0;

    // The profile is used without a null check from here on, so the choice has to yield one even
    // when there is no game.
    m->profile = choose_console_profile(game ? game->console_name : nullptr, game);
    // A game for four players on a profile for two gets two, and a profile maximum of 0 still
    // leaves one. The lobby limit is computed after this so that it sees the final number.
    m->players = std::max(1, std::min(m->players, m->profile->max_players));
    m->lobby_player_limit = launcher_lobby_max_players(m, 0);
    if (np && m->netplay_enabled && np->set_max_players) {
        // A negative answer leaves the rollback default of 1 in place; 0 turns it off and a
        // positive answer turns it on.
        const int r = np->set_max_players(np->user, m->lobby_player_limit);
        if (r >= 0)
            m->rollback = r ? 1 : 0;
    }
    if (m->pad_types_offered) {
        const LauncherConsoleProfile *p = m->profile;
        for (int i = 0; i < 8; ++i) {
            int &type = s.pad_type[i];
            // Three cases: a fixed type for all pads, a type that must be among the profile's
            // kinds, or, without a list of kinds, 1 for an unset type and 2 for input source 1. A
            // pad with type 0 and source 1 therefore passes through 1 and ends as 2.
            if (!m->pad_kinds_from_profile) {
                type = m->fixed_pad_type;
            } else if (p->pad_kind_count > 0) {
                bool known = false;
                for (int k = 0; k < p->pad_kind_count; ++k)
                    known = known || p->pad_kinds[k].id == type;
                if (!known)
                    type = p->pad_kinds[0].id;
            } else {
                if (type == 0)
                    type = 1;
                if (s.input_source[i] == 1)
                    type = 2;
            }
        }
    }
    for (int pad = 0; pad < launcher_pad_count(m); ++pad)
        launcher_set_tpak_save(m, pad, s.tpak_save_path[pad]);
    // Placed after the profile choice because the palette range depends on it.
    clamp_display(m);
    // A sensitivity of zero or less marks mouse settings never filled in, so the whole group gets
    // its defaults at once. A positive value keeps the stored choices and is only held to 0.01 to
    // 0.5.
    if (m->mouse_offered && s.mouse_sensitivity <= 0.0f) {
        s.input_source[0] = 1;
        s.keyboard_mouse = 1;
        s.mouse_sensitivity = 0.06f;
        s.mouse_invert_x = 0;
        s.mouse_invert_y = 1;
        s.mouse_buttons[0] = 0;
        s.mouse_buttons[1] = 2;
        s.mouse_buttons[2] = -1;
    } else {
        s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
    }
    // Zero or less means unset and becomes 1.0, not the lower limit of 0.25 that a plain clamp
    // would give.
    if (m->gyro_offered)
        s.gyro_sensitivity = s.gyro_sensitivity <= 0.0f ? 1.0f : std::clamp(s.gyro_sensitivity, 0.25f, 4.0f);
    if (m->profile->cells_option)
        s.cells = s.cells == 0 ? 8 : clamp(s.cells, 1, 16);

    // The content path: as given when it opens, else the one stored in the product's configuration
    // file, then in the family's shared rom.cfg and disc.cfg. A shared file of the same name as the
    // product's is not read again: when the product's file is the state folder's rom.cfg, a rom.cfg
    // left in the working or program folder belongs to something else.
    const char *cfg = m->content_cfg_path && m->content_cfg_path[0] ? m->content_cfg_path : "rom.cfg";
    // The given path remains the choice even if it does not open, unless a configuration file
    // supplies another. The selection below then receives the path the user asked for instead of
    // nothing.
    std::string chosen = content_path ? content_path : "";
    if (!opens(content_path)) {
        std::string stored = read_cfg_path(cfg);
        if (stored.empty() && !file_name_equal_nocase(cfg, "rom.cfg"))
            stored = read_cfg_path("rom.cfg");
        if (stored.empty() && !file_name_equal_nocase(cfg, "disc.cfg"))
            stored = read_cfg_path("disc.cfg");
        // A stored path replaces the given one without being tested for opening here.
        if (!stored.empty())
            chosen = stored;
    }
    launcher_set_content_file(m, chosen.empty() ? nullptr : chosen.c_str());
    // The selection checks the BIOS again only when the host has a check; the start always checks it.
    launcher_refresh_bios_status(m);

    // Uses the password paths and offsets taken from the game, so it has to follow the product
    // copy.
    load_password_record(m);

    for (int slot = 0; slot < 2; ++slot)
        if (s.memcard_path[slot][0])
            launcher_set_memcard_path(m, slot, s.memcard_path[slot]);

    m->page = kPageDashboard;
    m->result = 0;
    m->selected_player = 0;
    m->wizard_step = 1;
    m->wizard_flag = 1;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    if (game) {
        // Drops callbacks that setup flows may have brought in, so that a product without the
        // wizard does not have them called later.
        if (!m->setup_wizard_offered) {
            m->setup_complete_check = nullptr;
            m->setup_wizard_defaults = nullptr;
        }
        if (game->netplay_at_start && m->netplay_enabled) {
            launcher_set_page(m, kPageNetplay);
            m->netplay_at_start = 1;
            // Already being in a lobby means this start returns to a running session, so the
            // rollback and delay defaults give way to the session's own values. The netplay table
            // is known to exist here because netplay is enabled.
            if (np->in_lobby && np->in_lobby(np->user)) {
                launcher_copy_text(m->rejoin_lobby, sizeof m->rejoin_lobby, game->netplay_lobby_id);
                m->rejoin_lobby_set = m->rejoin_lobby[0] ? 1 : 0;
                if (np->rollback_enabled)
                    m->rollback = np->rollback_enabled(np->user) ? 1 : 0;
                if (np->input_delay) {
                    const int d = np->input_delay(np->user);
                    // A delay below 2 is not taken over and becomes 6; a delay of 3 stays 3.
                    m->input_delay = d < 2 ? 6 : d;
                }
            }
        }
        // Reads the results of the content selection and the BIOS check, so both must have run.
        // The wizard opens for unverified content, a negative size, a needed BIOS that is not in
        // order, or when the game always wants it.
        if (m->setup_flows)
            m->wizard_open = !m->content_verified || m->content_size < 0 || (m->needs_bios && !m->bios_ok) ||
                             game->always_show_setup;
    }
    // This flag is set only from a game description, so the game pointer is not null inside the
    // block.
    if (m->setup_wizard_offered) {
        if (m->setup_complete_check && m->setup_complete_check()) {
            m->setup_complete = 1;
        } else if (game->setup_status) {
            launcher_copy_text(m->job_status, sizeof m->job_status, game->setup_status());
        }
        // The two texts are asked for only once setup is complete, and an empty answer leaves the
        // model's field as it was.
        if (m->setup_complete && m->setup_wizard_defaults) {
            char a[64] = "", b[64] = "";
            m->wizard_has_defaults = m->setup_wizard_defaults(a, sizeof a, b, sizeof b) ? 1 : 0;
            if (a[0])
                launcher_copy_text(m->wizard_text_a, sizeof m->wizard_text_a, a);
            if (b[0])
                launcher_copy_text(m->wizard_text_b, sizeof m->wizard_text_b, b);
        }
        // A closed wizard rests at step 1. An open one starts at 0 while setup is incomplete or
        // when there are defaults to show, and at 1 when setup is complete without defaults.
        m->wizard_step = !m->wizard_open ? 1 : (!m->setup_complete ? 0 : (m->wizard_has_defaults ? 0 : 1));
    } else {
        m->wizard_step = 1;
        m->setup_complete = 1;
    }
    default_labels(m);
}

// Selection, identification and the BIOS check belong to the content pages.
void launcher_set_content_file(LauncherModel *m, const char *path) {
    // With no service registered the content fields keep their zeroed state, which the wizard
    // check above reads as unverified content.
    if (launcher_page_services().set_content_file)
        launcher_page_services().set_content_file(m, path);
}

// Tells the user and the log that a path does not fit its field; the caller must leave the field
// alone itself. The limit is one less than field_size for the terminating zero, so a field of 1024
// holds 1023 bytes. A size of 0 is turned away because subtracting 1 would wrap to a huge number.
void launcher_report_long_path(LauncherModel *m, const char *path, size_t field_size) {
    if (!m || !path || field_size == 0)
        return;
    std::fprintf(stderr, "launcher: path of %zu bytes refused, the limit is %zu: %s\n", std::strlen(path),
                 field_size - 1, path);
    // The path stands last, so when the status line is too short it is the path that gets cut and
    // not the explanation.
    std::snprintf(
        m->status_line, sizeof m->status_line,
        "That path is %zu bytes long; the launcher holds paths of at most %zu bytes. Move the file to "
        "a shorter path. (%s)",
        std::strlen(path), field_size - 1, path);
}

// Without a registered service the BIOS fields stay as they are.
void launcher_refresh_bios_status(LauncherModel *m) {
    if (launcher_page_services().refresh_bios_status)
        launcher_page_services().refresh_bios_status(m);
}

void launcher_write_content_cfg(LauncherModel *m) {
    if (launcher_page_services().write_content_cfg)
        launcher_page_services().write_content_cfg(m);
}

// Answers 0, not ready, when no service is registered, so a caller does not offer a preparation
// that nothing could carry out.
int launcher_bios_prepare_ready(const LauncherModel *m) {
    return launcher_page_services().bios_prepare_ready ? launcher_page_services().bios_prepare_ready(m) : 0;
}
