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

// The host's netplay table: the host's user word, then 124 entries in a fixed order that the host and the
// launcher share (unused slots stay null). This product supplies none. The records that cross it are in
// launcher/core/netplay_records.h.
struct ZephraLauncherCSettings;
struct ZephraLauncherCNetplayAddress;
struct ZephraLauncherCNetplayLobby;
struct ZephraLauncherCNetplayMember;
struct ZephraLauncherCNetplayPlayer;
struct ZephraLauncherCNetplayChatLine;
struct ZephraLauncherCNetplayQueue;
struct ZephraLauncherCNetplayMatchOffer;
struct ZephraLauncherCNetplayLobbyMod;
struct ZephraLauncherCNetplay {
    void *user;
    const char *(*lobby_url)(void *user);                                      // 1
    void (*set_lobby_url)(void *user, const char *url);                        // 2
    void (*connect)(void *user);                                               // 3
    int (*is_connected)(void *user);                                           // 4
    void (*poll)(void *user);                                                  // 5
    void (*set_player_name)(void *user, const char *name);                     // 6
    const char *(*default_player_name)(void *user);                            // 7
    void (*request_lobbies)(void *user);                                       // 8
    int (*lobby_count)(void *user);                                            // 9
    int (*get_lobby)(void *user, int index, ZephraLauncherCNetplayLobby *out); // 10
    int (*primary_address)(void *user, char *out, int size);                   // 11
    int (*public_address)(void *user, char *out, int size);                    // 12
    int (*host_lobby)(void *user, const char *name, const char *endpoint, const char *password,
                      ZephraLauncherCSettings *settings, int lan, int max_players); // 13
    int (*join_lobby)(void *user, const ZephraLauncherCNetplayLobby *lobby, const char *password,
                      const char *bind_endpoint);                                // 14
    void (*leave_lobby)(void *user);                                             // 15
    int (*in_lobby)(void *user);                                                 // 16
    int (*is_host)(void *user);                                                  // 17
    int (*member_count)(void *user);                                             // 18
    int (*get_member)(void *user, int index, ZephraLauncherCNetplayMember *out); // 19
    int (*move_member)(void *user, int from_seat, int to_seat);                  // 20
    void *reserved_21;
    void *reserved_22;
    void (*set_mods_ready)(void *user, int ready);                                      // 23
    int (*start_match)(void *user, ZephraLauncherCSettings *settings);                  // 24
    int (*match_starting)(void *user);                                                  // 25
    void (*acknowledge_start)(void *user);                                              // 26
    int (*get_session)(void *user, ZephraLauncherCNetplaySession *out);                 // 27
    int (*local_address_at)(void *user, int index, ZephraLauncherCNetplayAddress *out); // 28
    void (*kick_member)(void *user, int seat);                                          // 29
    const char *(*status_code)(void *user);                                             // 30
    void (*clear_status)(void *user);                                                   // 31
    int (*input_delay)(void *user);                                                     // 32
    void (*set_input_delay)(void *user, int frames);                                    // 33
    void *reserved_34;
    void *reserved_35;
    int (*max_seats)(void *user); // 36
    void *reserved_37;
    void *reserved_38;
    int (*rollback_enabled)(void *user);                  // 39
    void (*set_rollback_enabled)(void *user, int on);     // 40
    int (*input_prediction)(void *user);                  // 41
    void (*set_input_prediction)(void *user, int frames); // 42
    int (*multitap_analog)(void *user);                   // 43
    void (*set_multitap_analog)(void *user, int on);      // 44
    int (*connect_pending)(void *user);                   // 45
    void *reserved_46;
    void *reserved_47;
    void *reserved_48;
    void *reserved_49;
    void (*cancel_mod_download)(void *user);                                          // 50
    int (*mod_download_progress)(void *user);                                         // 51
    int (*mod_transfer_error)(void *user, char *out, int size);                       // 52
    int (*lobby_types_supported)(void *user);                                         // 53
    int (*lobby_type)(void *user);                                                    // 54
    void (*set_lobby_type)(void *user, int type);                                     // 55
    void (*lobby_mods_changed)(void *user);                                           // 56
    int (*lobby_mod_count)(void *user);                                               // 57
    int (*get_lobby_mod)(void *user, int index, ZephraLauncherCNetplayLobbyMod *out); // 58
    int (*missing_lobby_mod_count)(void *user);                                       // 59
    int (*download_all_lobby_mods)(void *user);                                       // 60
    int (*mod_download_allowed)(void *user);                                          // 61
    int (*download_lobby_mod)(void *user, int index);                                 // 62
    int (*lobby_mod_progress)(void *user, int index);                                 // 63
    int (*take_seat)(void *user, int seat);                                           // 64
    int (*request_seat_swap)(void *user, int seat);                                   // 65
    int (*incoming_swap_request)(void *user, char *name, int size, int *their_seat);  // 66
    void (*answer_swap_request)(void *user, int accept);                              // 67
    int (*swap_request_state)(void *user);                                            // 68
    void (*clear_swap_request)(void *user);                                           // 69
    int (*spectators_allowed)(void *user);                                            // 70
    void (*set_spectators_allowed)(void *user, int on);                               // 71
    int (*has_spectator_seats)(void *user);                                           // 72
    int (*spectator_seat_count)(void *user);                                          // 73
    void *reserved_74;
    void *reserved_75;
    int (*first_spectator_seat)(void *user, int zero);                                   // 76
    void (*set_memory_card_offer)(void *user, int card, int offer);                      // 77
    int (*guest_memory_cards_allowed)(void *user);                                       // 78
    void (*set_guest_memory_cards_allowed)(void *user, int on);                          // 79
    int (*room_chat_send)(void *user, const char *text);                                 // 80
    int (*room_chat_count)(void *user);                                                  // 81
    int (*room_chat_line)(void *user, int index, ZephraLauncherCNetplayChatLine *out);   // 82
    int (*host_may_spectate)(void *user);                                                // 83
    int (*online_player_count)(void *user);                                              // 84
    int (*get_online_player)(void *user, int index, ZephraLauncherCNetplayPlayer *out);  // 85
    int (*server_chat_send)(void *user, const char *text);                               // 86
    int (*server_chat_count)(void *user);                                                // 87
    int (*server_chat_line)(void *user, int index, ZephraLauncherCNetplayChatLine *out); // 88
    int (*name_refused)(void *user, const char *text);                                   // 89
    int (*sign_in_offered)(void *user);                                                  // 90
    int (*start_sign_in)(void *user);                                                    // 91
    int (*sign_in_state)(void *user);                                                    // 92
    const char *(*signed_in_name)(void *user);                                           // 93
    const char *(*signed_in_handle)(void *user);                                         // 94
    const char *(*sign_in_error)(void *user);                                            // 95
    void (*sign_out)(void *user);                                                        // 96
    int (*set_display_name)(void *user, const char *name);                               // 97
    int (*report_message)(void *user, const char *const *message_ids, int count, const char *reason,
                          const char *note);                                              // 98
    void (*set_blocked_accounts)(void *user, const char *ids);                            // 99
    void (*set_listing_mode)(void *user, int mode);                                       // 100
    int (*automatch_offered)(void *user);                                                 // 101
    int (*automatch_queue_count)(void *user);                                             // 102
    int (*get_automatch_queue)(void *user, int index, ZephraLauncherCNetplayQueue *out);  // 103
    int (*join_automatch)(void *user, const char *queue_id);                              // 104
    void (*leave_automatch)(void *user);                                                  // 105
    int (*automatch_state)(void *user);                                                   // 106
    int (*automatch_wait_seconds)(void *user);                                            // 107
    int (*automatch_waiting_count)(void *user);                                           // 108
    int (*get_match_offer)(void *user, ZephraLauncherCNetplayMatchOffer *out);            // 109
    void (*answer_match_offer)(void *user, int accept);                                   // 110
    const char *(*last_error)(void *user);                                                // 111
    int (*connection_type_count)(void *user);                                             // 112
    const char *(*connection_type_name)(void *user, int index, int *kind);                // 113
    int (*connection_type)(void *user);                                                   // 114
    void (*set_connection_type)(void *user, int kind);                                    // 115
    int (*max_players)(void *user, int lan);                                              // 116
    int (*set_max_players)(void *user, int count);                                        // 117
    int (*validate_launch_record)(void *user, const char *record, char *error, int size); // 118
    void *reserved_119;
    void (*start_listing)(void *user, int one);               // 120
    int (*match_relay_info)(void *user, char *out, int size); // 121
    void (*set_content_ready)(void *user, int ready);         // 122
    int (*relay_flag)(void *user, int zero);                  // 123
    void (*settings_loaded)(void *user, int one);             // 124
};
static_assert(sizeof(ZephraLauncherCNetplay) == 125 * sizeof(void *), "the netplay table is 125 words");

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
    int32_t tpak_state[4];     // 1 inserted, -1 removed, 0 by path
    char console_nickname[64]; // the name other players see online; empty = the console default
    int32_t renderer_index;
    int32_t antialiasing; // 0 off, 2, 4 or 8
    int32_t frame_interpolation;
    int32_t hq_spu;
    int32_t skip_fmvs;
    int32_t spare_toggle;
    int32_t language_index;
    int32_t affine_smoothing;
    int32_t native_only_effect; // in force only at native size
    int32_t perspective_textures;
    int32_t scanlines;
    int32_t scanline_strength;   // 1..100
    int32_t internal_resolution; // a value of the host's list, 1 native
    int32_t dynamic_resolution;
    int32_t dynamic_resolution_min; // lowest height: 1 native, 720, 1080 or 1440
    int32_t render_thread;
    int32_t present_thread;
    int32_t frame_generation;
    int32_t graphics_preset;      // 0 none chosen, 1..4 Low..Ultra, 5 Custom
    int32_t graphics_preset_base; // the preset a Custom choice started from
};

// A product's background work, run by the launcher's job machinery: the input file, a second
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
    // Display and audio lists of the family's other consoles; null with a count of 0 in this product.
    const char *const *renderer_ids;    // the renderer keys the settings store
    const char *const *renderer_labels; // the names shown for them
    int32_t renderer_count;
    const char *renderer_note;
    const char *const *internal_resolution_names;
    const int32_t *internal_resolution_values;
    int32_t internal_resolution_count;
    const char *internal_resolution_note;
    const char *const *language_names;
    int32_t language_count;
    int32_t render_threads_offered;
    int32_t dynamic_resolution_offered;
    // Graphics quality presets: bit i - 1 of the mask offers preset i (1 Low .. 4 Ultra).
    int32_t quality_preset_mask;
    int32_t detected_quality_preset;
    const char *detected_hardware;
    void (*apply_quality_preset)(int preset, ZephraLauncherCSettings *settings);
    int (*detect_quality_preset)(void);
    // The MSU-1 variant: the question shown with the offer (a built-in one when null) and the IPS patch
    // that turns the user's image into it.
    const char *msu1_offer_text;
    const char *msu1_patch_path;
    // A twelve-digit password kept as one text line, or as a record inside the game's save file (which
    // takes precedence), with the texts that label it.
    const char *password_text_path;
    const char *password_save_path;
    const char *password_title;
    const char *password_label;
    int32_t password_file_size;
    int32_t password_offset;
    // The ROM patch: the patch page's text and note, the cache folder of patched images and the SHA-1
    // (40 hex digits) the patched image must have, or null.
    const char *patch_page_text;
    const char *rom_patch_note;
    const char *patch_cache_dir;
    const char *patched_sha1_expected;
    // File patterns of the content and BIOS pickers; the console's own apply without them.
    const char *const *content_patterns;
    int32_t content_pattern_count;
    const char *content_filter_label;
    const char *const *bios_patterns;
    int32_t bios_pattern_count;
    const char *bios_filter_label;
    // A BIOS check without the content (used when bios_status is absent), and the recorder of a set of
    // discs (used instead of save_content_selection when more than one disc is set).
    int (*bios_check_plain)(const char *bios_path, ZephraLauncherCBiosStatus *out);
    int (*save_disc_set)(void *user, const char *const *disc_paths, int32_t disc_count,
                         const char *bios_path);
    // The aspect row's own label, hover text and "EXPERIMENTAL" badge and the MSU-1 row's note; null
    // in this product.
    const char *aspect_label;
    const char *aspect_tooltip;
    int32_t aspect_experimental;
    const char *msu1_note;
};
