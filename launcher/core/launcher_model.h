// Everything the launcher shows and edits during one run, in one plain record of fixed-size fields.
// Pages change the launch settings only through the model operations; the back-end loop ends when the
// model holds a result (1 play, 2 quit, 3 restart). The record serves every product of the launcher
// family, so it carries state (discs, memory cards, netplay, setup jobs) this product leaves at zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher_bridge.h"

struct LauncherConsoleProfile;
struct ZephraLauncherCMods;
struct ZephraLauncherCModFeature;

// The binding-capture state: binding (key or pad, assist actions), hotkey, a 3D-camera key, and the
// Map All run layered on the binding mode.
struct LauncherCapture {
    uint8_t capturing;
    int32_t index;
    int32_t slot;
    uint8_t want_pad;
    uint8_t map_all;
    uint8_t map_all_pad;
    int32_t map_all_step;
    uint8_t allow_mouse;
    // A 3D-camera key capture: pad_map_slot is the camera action 0..11.
    uint8_t pad_map;
    int32_t pad_map_slot;
    uint8_t assist;
    uint8_t hotkey;
    int32_t hotkey_index;
};

constexpr int kLauncherLabelSize = 32;

// Copies a text into a fixed field, cut to the field's size minus one and always terminated; null is
// empty.
void launcher_copy_text(char *out, size_t size, const char *text);

// The launcher's pages: the model's page number, 0 at start. The lobby list, the lobby room, the netplay
// mode and the sign-in page are the netplay pages.
enum LauncherPageId : int32_t {
    kPageDashboard = 0,
    kPageSettings = 1,
    kPageController = 2,
    kPageNetplay = 3, // the lobby list
    kPageMods = 4,
    kPageAssistTools = 5,
    kPageCredits = 6,
    kPageLobby = 7, // the lobby room
    kPageNetplayMode = 8,
    kPageSignIn = 9,
};

struct LauncherModel {
    // Product description, copied from the game record.
    const ZephraLauncherCGame *game;
    const char *title;
    const char *region;
    const char *console_name;
    const char *content_cfg_path;
    uint8_t widescreen_offered, msu1_supported, msu1_offer_pending, msu1_offer_handled;
    const char *msu1_offer_text; // the offer's question; a built-in one when null
    const char *msu1_patch_path; // the IPS patch that makes the MSU-1 variant
    uint8_t has_battery_save;
    const char *battery_save_path;
    uint8_t solar_sensor_offered, reopen_launcher_offered, integer_scaling_offered, hd_textures_offered;
    // The password record: a text line or a record inside the save file (which takes precedence).
    const char *password_text_path, *password_title, *password_save_path, *password_label;
    int32_t password_file_size, password_offset;
    char password_text[128];
    uint8_t zapper_offered, zapper_mouse, zapper_crosshair;
    uint16_t memcard_block_mask[2];
    uint8_t memcard_created[2], memcard_formatted[2], memcard_inspected[2];
    int (*memcard_inspect)(const char *card_path, void *result24);
    int (*bios_check_plain)(const char *bios_path, ZephraLauncherCBiosStatus *out);
    int (*bios_status)(void *user, const char *bios_path, const char *content_path,
                       ZephraLauncherCBiosStatus *out);
    void *bios_status_user;
    uint8_t bios_status_flag;
    int (*save_content_selection)(void *user, const char *content_path, const char *bios_path);
    int (*save_disc_set)(void *user, const char *const *disc_paths, int32_t disc_count,
                         const char *bios_path);
    void *save_content_selection_user;
    // Setup-job block (only with setup flows, except the two video jobs).
    LauncherJobCallback disc_prepare, disc_prepare_progress, bios_prepare, rebuild, toolchain_install;
    LauncherJobCallback fmv_optimize, fmv_timing;
    const char *bios_prepare_note_text, *bios_prepare_button_text, *bios_ready_text;
    const char *preparing_disc_text, *disc_ready_text, *building_text, *build_complete_text;
    const char *fmv_optimize_done_text, *fmv_timing_done_text;
    uint8_t auto_build_after_prepare, restart_after_job, sources_required, setup_wizard_offered;
    int (*setup_complete_check)(void);
    int (*setup_wizard_defaults)(char *text_a, size_t size_a, char *text_b, size_t size_b);
    uint8_t sources_prepared;
    char prepared_path[512];
    const char *box_art_path;
    int32_t tpak_port_count;
    int (*tpak_inspect)(const char *rom_path, const char *save_path, void *result152);
    uint8_t tpak_info[4][152];
    uint8_t tpak_info_valid[4];
    const char *const *audio_names;
    int32_t audio_name_count;
    uint8_t dynamic_resolution_offered;
    int32_t quality_preset_mask;     // bit i - 1: preset i offered
    int32_t detected_quality_preset; // 1..4, other values: none
    const char *detected_hardware;
    void (*apply_quality_preset)(int preset, ZephraLauncherCSettings *settings);
    int (*detect_quality_preset)(void);

    // The settings as they stood when a quality preset was last applied.
    ZephraLauncherCSettings preset_baseline;
    uint8_t preset_baseline_valid;

    // Capability flags.
    uint8_t binding_editor_hidden, mouse_offered, gyro_offered, scale_filter_offered;
    uint8_t affine_smoothing_offered, frame_blend_offered, run_ahead_offered, shader_presets_offered;

    // Hosted services.
    uint8_t netplay_enabled, netplay_page_active, setup_flows;
    const char *const *netplay_view_names;
    int32_t netplay_view_count;
    ZephraLauncherCNetplay *netplay;
    ZephraLauncherCMods *mods;
    int32_t mods_selected_feature, mods_selected_package;
    int32_t mod_tab; // 0 features, 1 installed packages
    char mods_search[96];
    char status_line[1024];

    // ROM patch.
    uint8_t rom_patch_offered;
    const char *patch_page_text;
    const char *rom_patch_note;
    const char *patch_cache_dir;       // folder of the patched-image cache
    const char *patched_sha1_expected; // 40 hex digits the patched image must have, or null
    char patch_status[256];
    char patched_rom_path[512];
    char patched_sha1[48];

    // Display, assist and identity capabilities.
    const char *const *aspect_names;
    int32_t aspect_count;
    const char *aspect_label, *aspect_tooltip;
    uint8_t aspect_experimental;
    const char *msu1_note;
    uint8_t adaptive_aspect_offered;
    const char *const *screen_layout_names;
    int32_t screen_layout_count;
    uint8_t assist_is_tools, stylus_offered, bindings_in_settings;
    const char *const *assist_action_names;
    int32_t assist_count;
    int32_t assist_mask_action;
    int32_t fast_forward_min, fast_forward_max;
    int32_t default_assist_keys[8], default_assist_buttons[8];

    int32_t players;

    // Content identity.
    uint32_t rom_crc32;
    int32_t rom_crc32_known;

    // Controller and display options.
    uint8_t pad_types_offered, pad_kinds_from_profile;
    int32_t fixed_pad_type;
    uint8_t tpak_offered;
    int32_t aspect_mask;
    uint8_t internal_width_offered, renderer_choice_offered, supersampling_offered, antialiasing_offered;
    uint8_t texture_filter_offered, fmv_filter_offered, screen_model_offered, scanlines_offered;
    uint8_t render_threads_supported;
    // The host's renderer, internal resolution and language lists (none in this product).
    const char *const *renderer_ids;
    const char *const *renderer_labels;
    int32_t renderer_list_count;
    const char *renderer_note;
    const char *const *internal_resolution_names;
    const int32_t *internal_resolution_values;
    int32_t internal_resolution_total;
    const char *internal_resolution_note;
    const char *const *language_names;
    int32_t language_count;
    const char *const *texture_filter_names;
    const int32_t *texture_filter_values;
    int32_t texture_filter_count;
    uint8_t refresh_rate_offered, audio_extras_offered, rewind_offered, vsync_offered, skip_fmv_offered;
    uint8_t perspective_textures_offered, needs_bios, deadzone_step5, identity_card_offered;
    const char *const *content_patterns; // the content picker's, instead of the profile's, when set
    int32_t content_pattern_count;
    const char *content_filter_label;
    const char *bios_label;
    const char *const *bios_patterns;
    int32_t bios_pattern_count;
    const char *bios_filter_label;
    const char *identity_text;
    const char *media_noun;
    const char *const *audio_mode_names;
    int32_t audio_mode_count;
    const char *credits_text;

    const LauncherConsoleProfile *profile;

    // Content state, filled by the content selection.
    int32_t content_verified;
    char content_path[512];
    int64_t content_size; // -1 when the file could not be read
    uint32_t content_crc32;
    int32_t disc_count;
    int32_t current_disc;

    ZephraLauncherCSettings settings;
    ZephraLauncherCSettings factory_settings;
    uint8_t factory_settings_valid;

    // Navigation and modals.
    int32_t page;
    int32_t result; // 0 none yet, 1 play, 2 quit, 3 restart
    int32_t selected_player;
    uint8_t skip_confirm_open, fmv_optimize_open, fmv_timing_open, wizard_open;
    int32_t wizard_step;
    uint8_t wizard_flag, setup_complete, wizard_has_defaults;
    char wizard_text_a[64], wizard_text_b[64];
    char wizard_path[512];
    uint8_t network_settings_open, join_lobby_open, join_direct_open, moderation_open, player_name_open;
    uint8_t host_lobby_open, automatch_open;
    uint8_t netplay_at_start;

    // BIOS state.
    int32_t bios_ok;
    char bios_status_text[256];
    uint8_t bios_builtin_found, bios_picked, bios_switch_open;
    char pending_bios[512];
    uint8_t back_to_wizard, has_previous_bios;
    char previous_bios[512];
    uint8_t bios_not_ready_open;

    // Job view.
    uint8_t job_busy;
    float job_spinner;
    float job_progress; // -1 when unknown
    char job_detail[128];
    char job_status[256];
    char job_error[256];

    // Netplay view.
    int32_t netplay_mode; // 1 LAN, 2 online
    uint8_t in_lobby_room;
    int32_t selected_lobby;
    char player_name[64];
    char name_edit[64];
    char lobby_url[256];
    char lobby_url_edit[256];
    char lobby_name[96];
    char port_text[16];
    char local_ip_text[64];
    char rejoin_lobby[96];
    uint8_t rejoin_lobby_set;
    uint8_t lobbies_requested;
    char host_ip_text[64];
    char host_port_text[16];
    char join_password[64];
    char join_error[160];
    uint8_t lan_lobby;
    char lan_address[96];
    char netplay_message[160];
    int32_t input_delay;
    uint8_t manual_delay;
    int32_t prediction;
    uint8_t manual_prediction;
    uint8_t rollback;
    int32_t lobby_player_limit;
    uint8_t room_settings_open, lobby_mods_open, match_settings_synced;
    double sign_in_wait_start; // 0 while not waiting

    // Controller page.
    uint8_t restore_defaults_open;
    int32_t pad_ids[8];
    char device_names[8][64];
    LauncherCapture capture;

    // Binding labels, rebuilt by the binding loader.
    char key_labels[8][24][kLauncherLabelSize];
    char key_alt_labels[8][24][kLauncherLabelSize];
    char pad_labels[8][24][kLauncherLabelSize];
    char camera_labels[12][kLauncherLabelSize];
    char hotkey_labels[18][kLauncherLabelSize];

    // Run state of this product's launcher.
    int32_t is_snes;
    int32_t host_managed;
    char restart_path[512];

    // Content description and verdicts of the last selection.
    char content_display_name[128];
    char content_size_text[48];
    // Why the selected file was not checked as an image (not a regular file, too large), empty otherwise.
    char content_refusal[192];
    uint8_t crc32_matched, sha256_matched, sha1_matched;
    char content_sha1_hex[41];
    // Details of the last BIOS check.
    uint8_t bios_warning, bios_needs_prepare, bios_pick_rejected;
};

void launcher_model_init(LauncherModel *model, const ZephraLauncherCSettings *settings,
                         const ZephraLauncherCGame *game, const char *content_path);
void launcher_set_content_file(LauncherModel *model, const char *path);
// Set-up steps that bring the renderer choice and the internal resolution onto the host's lists.
bool internal_resolution_supported(const LauncherModel *m);
void internal_resolution_fix(LauncherModel *m);
void display_sync_renderer_index(LauncherModel *m);
// Says on the status line that path does not fit a field of field_size bytes, naming the limit; the
// caller then leaves the field as it was rather than cut the path.
void launcher_report_long_path(LauncherModel *model, const char *path, size_t field_size);
void launcher_refresh_bios_status(LauncherModel *model);
void launcher_write_content_cfg(LauncherModel *model);
int launcher_bios_prepare_ready(const LauncherModel *model);

// The default keyboard labels, followed directly by the gamepad-map slot names.
extern const char *const kLauncherDefaultKeyLabels[12];
extern const char *const kLauncherPadMapNames[12];

// ---- Operations ----------------------------------------------------------------------------------------
// Each takes the model first, checks the capability that gates it and clamps its argument; a closed
// gate, an index out of range or a null model does nothing.

void launcher_set_audio_device(LauncherModel *m, const char *name);
const char *launcher_audio_device_label(const LauncherModel *m);
void launcher_toggle_msu1_music(LauncherModel *m);
void launcher_set_msu1_folder(LauncherModel *m, const char *path);
void launcher_set_solar_postal_code(LauncherModel *m, const char *text);
void launcher_set_solar_country(LauncherModel *m, const char *text);
void launcher_set_solar_live(LauncherModel *m, int flag);
void launcher_set_solar_level(LauncherModel *m, int level);
void launcher_set_solar_irradiance(LauncherModel *m, int watts);
void launcher_toggle_integer_scaling(LauncherModel *m);
void launcher_toggle_hd_textures(LauncherModel *m);
void launcher_set_hd_texture_folder(LauncherModel *m, const char *path);
void launcher_set_deadzone(LauncherModel *m, int player, int value);
void launcher_set_mouse_sensitivity(LauncherModel *m, float value);
void launcher_toggle_mouse_invert_x(LauncherModel *m);
void launcher_toggle_mouse_invert_y(LauncherModel *m);
void launcher_set_mouse_button(LauncherModel *m, int slot, int button);
void launcher_set_gyro_sensitivity(LauncherModel *m, float value);
void launcher_toggle_skip_launcher(LauncherModel *m);
void launcher_confirm_skip_launcher(LauncherModel *m);
void launcher_cancel_skip_launcher(LauncherModel *m);
void launcher_skip_msu1_patch(LauncherModel *m);
// Writes the MSU-1 variant of the verified content beside it and selects it.
void write_msu1_rom(LauncherModel *m);
// The password as shown (password_text), read from its file; and the typed one stored, then read back.
void load_password_record(LauncherModel *m);
void save_password_record(LauncherModel *m, const char *text);
// True when the host offers any display row beyond this product's own four; the video panel then grows
// to its content instead of filling its column.
bool launcher_display_options_offered(const LauncherModel *m);
const char *launcher_window_scale_label(const LauncherModel *m);
const char *launcher_sample_rate_label(const LauncherModel *m);
const char *pad_map_button_name(int slot);
const char *hotkey_label(int index);
const char *page_label(int index);

int launcher_player_count(const LauncherModel *m);
int launcher_multitap_possible(const LauncherModel *m);
int launcher_multitap_on(const LauncherModel *m);
void launcher_toggle_multitap(LauncherModel *m);
int launcher_multitap_analog_available(const LauncherModel *m);
int launcher_multitap_analog_on(const LauncherModel *m);
void launcher_toggle_multitap_analog(LauncherModel *m);
int launcher_stylus_available(const LauncherModel *m);
int launcher_stylus_on(const LauncherModel *m);
void launcher_toggle_stylus(LauncherModel *m);
int launcher_pad_count(const LauncherModel *m);
int launcher_lobby_max_players(const LauncherModel *m, int lan);
int launcher_button_count(const LauncherModel *m, int player);
void launcher_set_pad_type(LauncherModel *m, int port, int type);

void launcher_set_keyboard_mouse(LauncherModel *m, int on);
void launcher_toggle_zapper_mouse(LauncherModel *m);
void launcher_toggle_zapper_crosshair(LauncherModel *m);
void launcher_assign_player_device(LauncherModel *m, int player, int kind, int instance_id, const char *name,
                                   const char *guid);
const char *launcher_player_device_label(const LauncherModel *m, int player);

void launcher_set_tpak_rom(LauncherModel *m, int pad, const char *path);
void launcher_set_tpak_save(LauncherModel *m, int pad, const char *path);
void launcher_clear_tpak(LauncherModel *m, int pad);
int launcher_tpak_inserted(const LauncherModel *m, int pad);
void launcher_toggle_tpak(LauncherModel *m, int pad);

void launcher_set_memcard_path(LauncherModel *m, int slot, const char *path);
void launcher_create_memcard(LauncherModel *m, int slot, const char *path);
void launcher_toggle_memcard_slot(LauncherModel *m, int slot);
int launcher_memcard_block_mask(const LauncherModel *m, int slot);

// Both back the current save up first and go ahead only when the backup is complete; 1 when done.
int import_battery_save(LauncherModel *m, const char *chosen);
int clear_battery_save(LauncherModel *m);

void launcher_set_rom_patch(LauncherModel *m, const char *path);
void launcher_clear_rom_patch(LauncherModel *m);
void launcher_toggle_rom_patch(LauncherModel *m);

void launcher_begin_capture(LauncherModel *m, int index, int slot);
void launcher_capture_key(LauncherModel *m, int index);
void launcher_capture_button(LauncherModel *m, int index);
void launcher_capture_assist_binding(LauncherModel *m, int action, int want_pad);
void launcher_store_captured_key(LauncherModel *m, int key);
void launcher_store_captured_button(LauncherModel *m, int code);
int launcher_button_code(const LauncherModel *m, int capture_index, int button);
void launcher_cancel_capture(LauncherModel *m);
void launcher_capture_hotkey(LauncherModel *m, int index);
void launcher_end_hotkey_capture(LauncherModel *m);
// Waits for one of the 12 3D-camera keys (action 0..11); the event loop stores it and ends the capture.
void launcher_capture_camera_key(LauncherModel *m, int action);
void launcher_capture_pad_map_button(LauncherModel *m, int slot);
void launcher_end_pad_map_capture(LauncherModel *m);
void launcher_restore_default_bindings(LauncherModel *m, int player);
void launcher_restore_default_assist_bindings(LauncherModel *m);
void launcher_map_all_bindings(LauncherModel *m);
void launcher_map_all_next(LauncherModel *m);

const char *launcher_display_name(const LauncherModel *m);
void launcher_netplay_go_online(LauncherModel *m);
void launcher_join_automatch(LauncherModel *m, const char *queue);
const char *netplay_start_error_text(const char *code, int flag);
void launcher_set_mod_error(LauncherModel *m);
int mod_feature_hidden(const ZephraLauncherCMods *mods, const ZephraLauncherCModFeature *feature);
int mod_feature_visible(const ZephraLauncherCMods *mods, const ZephraLauncherCModFeature *feature);
int mods_package_allowed(const ZephraLauncherCMods *mods, const char *package_id);
int mods_count_visible_features(const ZephraLauncherCMods *mods);

// ---- Router operations ---------------------------------------------------------------------------------
void launcher_set_page(LauncherModel *m, int page);
void launcher_open_controller_config(LauncherModel *m, int player);
int launcher_can_restore_defaults(const LauncherModel *m);
void launcher_ask_restore_defaults(LauncherModel *m);
void launcher_restore_defaults(LauncherModel *m);
void launcher_cancel_restore_defaults(LauncherModel *m);
