// The records through which a product's host talks to the launcher: the product description
// (ZephraLauncherCGame), the launch settings it lends to a run (ZephraLauncherCSettings), the answer of
// its BIOS status callback, and the host's netplay table with the negotiated-match record. Every entry
// of a host table is tested for null before use.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZephraLauncherCMods;

struct ZephraLauncherCBiosStatus {
    int32_t ok;
    int32_t retail_flag;
    char text[160];
    int32_t needs_prepare;
    int32_t builtin_bios;
};

// The negotiated match: 248 bytes, of which the launcher reads only the first two words, the session id
// and the trailing pointer; the rest belongs to the host that fills it.
struct ZephraLauncherCNetplaySession {
    int32_t valid;
    int32_t slot;
    uint32_t session_id;
    uint8_t host_bytes[228];
    void *host_data;
};
static_assert(sizeof(ZephraLauncherCNetplaySession) == 248, "the match record is 248 bytes");

// The host's netplay table. This product supplies none; the entries the launcher core calls are listed
// so that a table can be handed over unchanged.
struct ZephraLauncherCNetplay {
    void *user;
    const char *(*lobby_server_url)(void *user);
    void (*set_lobby_server_url)(void *user, const char *url);
    void (*go_online)(void *user);
    int (*is_online)(void *user);
    void (*sign_in_pump)(void *user);
    void (*set_player_name)(void *user, const char *name);
    const char *(*default_player_name)(void *user);
    void (*refresh_lobbies)(void *user);
    int (*get_lobby)(void *user, int index, void *record_out, int reserved);
    int (*join_lobby)(void *user, const char *lobby, const char *password, const char *bind_address);
    int (*in_lobby_room)(void *user);
    void (*begin_match)(void *user);
    int (*take_session)(void *user, ZephraLauncherCNetplaySession *out);
    const char *(*last_error)(void *user);
    int (*input_delay)(void *user);
    int (*rollback_enabled)(void *user);
    int (*host_connects_itself)(void *user);
    void (*sign_in_start)(void *user);
    int (*sign_in_state)(void *user);
    const void *(*signed_in_identity)(void *user);
    const char *(*sign_in_error)(void *user);
    void (*refresh_lan)(void *user, int flag);
    int (*automatch_supported)(void *user);
    int (*automatch_queue_count)(void *user);
    int (*join_automatch)(void *user, const char *queue);
    void (*automatch_leave)(void *user);
    int (*automatch_state)(void *user);
    int (*automatch_queue_seconds)(void *user);
    int (*automatch_waiting_count)(void *user);
    const char *(*automatch_error)(void *user);
    int (*lobby_max_players)(void *user, int lan);
    int (*lobby_option_for_players)(void *user, int players);
    int (*accept_launch_record)(void *user, const char *record, char *error, size_t error_size);
};

struct ZephraLauncherCSettings {
    int32_t output_method;
    int32_t window_scale;
    int32_t fullscreen;
    int32_t ignore_aspect;
    int32_t linear_filter;
    int32_t wide_screen;
    int32_t audio_enabled;
    int32_t audio_rate;
    int32_t volume;
    int32_t input_source[8];
    int32_t deadzone[8];
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_dir[512];
    int32_t display_aspect;
    int32_t palette;
    char bios_path[512];
    ZephraLauncherCNetplaySession netplay_session;
    char pad_guid[8][40];
    int32_t key_bindings[8][24];
    int32_t pad_bindings[8][24];
    int32_t rewind_depth;
    int32_t rewind_interval;
    char shader[512];
    int32_t vsync;
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    int32_t rewind_enabled;
    int32_t frame_blend;
    int32_t run_ahead;
    char renderer[64];
    char player_name[64];
    // Settings of the launcher family's other consoles; this product leaves them at zero.
    char audio_device[128];
    char solar_postal_code[16];
    char solar_country[8];
    int32_t solar_live;
    int32_t solar_level;
    int32_t solar_irradiance;
    int32_t integer_scaling;
    int32_t hd_textures;
    char hd_texture_dir[512];
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_buttons[3];
    int32_t keyboard_mouse;
    float gyro_sensitivity;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t stylus; // 0 or above on, negative off
    int32_t zapper_mouse;
    int32_t zapper_crosshair;
    char memcard_path[2][512];
    int32_t memcard_enabled[2];
    int32_t assist_keys[8];
    int32_t assist_buttons[8];
    int32_t assist_fast_forward;
    int32_t pad_type[8];
    int32_t pad_id;
    char patch_source_path[512];
    char patched_sha1_text[48];
    char patched_crc32_text[16];
    int32_t netplay_view;
    int32_t disc_number;
    int32_t adaptive_aspect;
    int32_t internal_width;
    int32_t supersampling;
    int32_t texture_filter;
    int32_t fmv_filter;
    int32_t refresh_rate;
    int32_t audio_mode;
    int32_t screen_layout;
    int32_t scale_filter;
    int32_t cells;
    char tpak_rom_path[4][512];
    char tpak_save_path[4][512];
    int32_t tpak_state[4]; // 1 inserted, -1 removed, 0 by path
};

// A product's background work (Part of the shared launcher's job machinery): the input file, a second
// input and an option, the output and error buffers, and the progress reporter. Returns non-zero on
// success.
typedef void (*LauncherJobProgress)(float progress, const char *text);
typedef int (*LauncherJobCallback)(const char *input_path, const char *extra_path, int option, char *output,
                                   size_t output_size, char *error, size_t error_size,
                                   LauncherJobProgress progress);

struct ZephraLauncherCGame {
    const char *title;
    const char *region;
    uint32_t rom_crc32;
    int32_t rom_crc32_known;
    const uint8_t (*rom_sha256_list)[32];
    uint64_t rom_sha256_count;
    const char *const *rom_sha1_list;
    uint64_t rom_sha1_count;
    int32_t widescreen_offered;
    int32_t max_players;
    int32_t msu1_supported;
    const char *battery_save_path;
    const char *console_name;
    const char *console_id;
    const char *config_path;
    const char *bindings_path;
    int32_t pad_types_offered;
    int32_t pad_kinds_from_profile;
    int32_t fixed_pad_type;
    int32_t tpak_offered;
    int32_t aspect_mask;
    int32_t internal_width_offered;
    int32_t renderer_choice_offered;
    int32_t supersampling_offered;
    int32_t antialiasing_offered;
    int32_t texture_filter_offered;
    int32_t screen_model_offered;
    int32_t refresh_rate_offered;
    int32_t audio_extras_offered;
    int32_t extra_option_offered;
    int32_t needs_bios;
    int32_t deadzone_step5;
    const char *media_noun;
    const char *box_art_path;
    int32_t zapper_mouse;
    int32_t zapper_crosshair;
    ZephraLauncherCNetplay *netplay;
    const char *content_cfg_path;
    int (*save_content_selection)(void *user, const char *content_path, const char *bios_path);
    void *save_content_selection_user;
    ZephraLauncherCMods *mods;
    int32_t rewind_offered;
    int32_t vsync_offered;
    int32_t assist_is_tools;
    const char *credits_text;
    int32_t bindings_in_settings;
    const char *const *assist_action_names;
    int32_t assist_count;
    int32_t shader_presets_offered;
    int32_t fmv_filter_offered;
    const int32_t *default_assist_keys;
    const int32_t *default_assist_buttons;
    int32_t rom_patch_offered;
    const char *window_icon_path;
    int32_t stylus_offered;
    int32_t frame_blend_offered;
    int32_t run_ahead_offered;
    int32_t display_aspect_offered;
    int32_t host_managed;
    int32_t zapper_offered;
    int32_t scanlines_offered;
    const char *bios_label;
    int (*bios_status)(void *user, const char *bios_path, const char *content_path,
                       ZephraLauncherCBiosStatus *out);
    void *bios_status_user;
    int32_t bios_status_flag;
    void (*netplay_pages_notice)(int entering, int page);
    // Capabilities and callbacks of the launcher family's other products; this product leaves them
    // null or zero.
    const ZephraLauncherCSettings *factory_settings;
    int32_t netplay_offered;
    int32_t netplay_at_start;
    const char *netplay_lobby_id;
    const char *const *netplay_view_names;
    int32_t netplay_view_count;
    int32_t solar_sensor_offered;
    int32_t reopen_launcher_offered;
    int32_t integer_scaling_offered;
    int32_t hd_textures_offered;
    int32_t mouse_offered;
    int32_t gyro_offered;
    int32_t scale_filter_offered;
    int32_t affine_smoothing_offered;
    int32_t identity_card_offered;
    int32_t adaptive_aspect_offered;
    int32_t skip_fmv_offered;
    int32_t perspective_textures_offered;
    int32_t binding_editor_hidden;
    int32_t assist_mask_action; // 1-based; 0 none
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t tpak_port_count;
    int (*tpak_inspect)(const char *rom_path, const char *save_path, void *result152);
    int (*memcard_inspect)(const char *card_path, void *result24);
    const char *const *aspect_names;
    int32_t aspect_count;
    const char *const *screen_layout_names;
    int32_t screen_layout_count;
    const char *const *audio_mode_names;
    int32_t audio_mode_count;
    const char *const *audio_names;
    int32_t audio_name_count;
    const char *const *texture_filter_names;
    const int32_t *texture_filter_values;
    int32_t texture_filter_count;
    // Setup flows and background jobs.
    int32_t setup_flows;
    int32_t setup_wizard_offered;
    int32_t always_show_setup;
    int32_t auto_build_after_prepare;
    int32_t restart_after_job;
    int32_t sources_required;
    LauncherJobCallback disc_prepare;
    LauncherJobCallback disc_prepare_progress;
    LauncherJobCallback bios_prepare;
    LauncherJobCallback rebuild;
    LauncherJobCallback toolchain_install;
    LauncherJobCallback fmv_optimize;
    LauncherJobCallback fmv_timing;
    int (*setup_complete_check)(void);
    int (*setup_wizard_defaults)(char *text_a, size_t size_a, char *text_b, size_t size_b);
    const char *(*setup_status)(void);
    const char *bios_prepare_note_text;
    const char *bios_prepare_button_text;
    const char *bios_ready_text;
    const char *preparing_disc_text;
    const char *disc_ready_text;
    const char *building_text;
    const char *build_complete_text;
    const char *fmv_optimize_done_text;
    const char *fmv_timing_done_text;
    // Every CRC-32 the host accepts for the image (the first is rom_crc32); null with a count of 0
    // when the host accepts only rom_crc32.
    const uint32_t *rom_crc32_list;
    int32_t rom_crc32_count;
};
