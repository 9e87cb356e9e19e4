// The pages a generated or disc-based product of the launcher family adds: the disc set with its
// verification panel, the setup jobs and their availability, the setup wizard, and the controller pak
// card. They read what the host gives beyond the game record from one extra table, attached to the model
// after it is set up; this product attaches none, so every predicate here answers "not offered".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct LauncherModel;
struct LauncherTheme;

// One disc of a set: its number (0 or less means its position plus 1), its label and the file the
// product expects (may be null).
struct ZephraLauncherCDisc {
    int32_t number;
    const char *label;
    const char *default_path;
};

// What the host says about a disc image.
struct ZephraLauncherCDiscInfo {
    char serial[16];
    char disc_region[8];
    int32_t header_ok;
    int32_t disc_verdict; // 1 verified, 2 with warnings, 3 failed, other values not recognized
    int32_t track_count;
    int32_t disc_layout_ok;
    char match_id[65];
    char netplay_note[160];
    int32_t sbi_state; // 2 present, 1 missing, other values not applicable
};

// The host's setup and disc table: everything may be null or zero.
struct LauncherSetupHost {
    // The disc set: the leading descriptors with a default path, at most 8.
    const ZephraLauncherCDisc *disc_table;
    int32_t disc_table_count;
    // Turns a subchannel file into the disc image to select (never another subchannel file).
    int (*resolve_sbi)(const char *disc_path, const char *sbi_path, char *out, size_t out_size, char *message,
                       size_t message_size);
    int (*identify_disc)(const char *path, ZephraLauncherCDiscInfo *out);
    // The toolchain flags and texts of the setup steps.
    uint8_t generate_uses_selected_content;
    const char *bios_prepare_title_text;
    const char *bios_prepare_working_text;
    const char *rebuild_working_text;
    const char *fmv_optimize_working_text;
    const char *fmv_timing_working_text;
    const char *generate_heading_text;
    const char *generate_note_text;
    const char *generate_button_text;
    // The addresses behind the wizard's links.
    const char *toolchain_repo_url;
    const char *toolchain_releases_url;
    const char *dump_tool_url;
};

// Attaches the host's table to the model (null detaches) and re-selects the content so the disc slots
// and the disc identification follow it. One model at a time carries a table.
void launcher_setup_host_attach(LauncherModel *model, const LauncherSetupHost *host);
const LauncherSetupHost *launcher_setup_host(const LauncherModel *model);

// The run state that goes with an attached table.
struct LauncherSetupState {
    char disc_slot_paths[8][512];
    char disc_slot_labels[8][32];
    int32_t disc_slot_count;
    int32_t current_disc_slot;
    ZephraLauncherCDiscInfo disc_info;
    uint8_t toolchain_kept;
};
// The state of the model that carries the table; null for any other model.
LauncherSetupState *launcher_setup_state(const LauncherModel *model);

// ---- Disc set ------------------------------------------------------------------------------------------
int disc_count(const LauncherModel *model);
int current_disc_index(const LauncherModel *model);
int disc_number(const LauncherModel *model, int slot);
const char *disc_label(const LauncherModel *model, int slot);
const char *disc_path(const LauncherModel *model, int slot);
const char *disc_default_file_name(const LauncherModel *model, int slot);
int disc_present(const LauncherModel *model, int slot);
int discs_present_count(const LauncherModel *model);
void select_disc(LauncherModel *model, int slot);
void set_disc_path(LauncherModel *model, int slot, const char *path);
int locate_other_discs(LauncherModel *model);
// The identification of the selected disc (zero without one).
const ZephraLauncherCDiscInfo &launcher_disc_info(const LauncherModel *model);
// Called by the content selection: follows the selected file with the slots and identifies the disc.
void disc_follow_selection(LauncherModel *model);
// Resolves a subchannel file through the host once into out; false (with job_error set) when it cannot.
int disc_resolve_sbi(LauncherModel *model, const char *disc_path, const char *sbi_path, char *out,
                     size_t size);
void draw_disc_verification(LauncherModel *model, const LauncherTheme &theme, float width);
// The disc list of the content files for a set: every disc's file, one a line; false (and the content
// value is used) for a single image, a set with no disc present, or a list longer than 4,159 bytes.
int content_disc_list(const LauncherModel *model, std::string *out);

// ---- Setup jobs ----------------------------------------------------------------------------------------
void setup_job_start_rebuild(LauncherModel *model);
void setup_job_start_bios_prepare(LauncherModel *model);
void setup_job_start_toolchain(LauncherModel *model);
// Open the FMV optimisation or FMV timing modal (drawn by the launcher frame) while no job runs and
// the host has the matching job.
void open_fmv_optimize_modal(LauncherModel *model);
void open_fmv_timing_modal(LauncherModel *model);
int setup_can_generate(const LauncherModel *model);
int bios_prepare_needed(const LauncherModel *model);
int bios_prepare_supported(const LauncherModel *model);
const char *bios_prepare_title(const LauncherModel *model);
const char *bios_prepare_blocker(const LauncherModel *model);
int rebuild_available(const LauncherModel *model);
int toolchain_ready(const LauncherModel *model);
// An update of the installed toolchain is pending (and not put off for this run).
int toolchain_update_pending(const LauncherModel *model);
void setup_commit_selection(LauncherModel *model);
void toolchain_keep_current(LauncherModel *model);
// The wizard's Back button: the toolchain page again, with a kept update offered anew.
void setup_wizard_back(LauncherModel *model);
// The netplay session is on for this launch.
int launcher_netplay_on(const LauncherModel *model);

// ---- Setup wizard --------------------------------------------------------------------------------------
enum SetupConsoleKind { kSetupOther = 0, kSetupPsx, kSetupGba, kSetupSnes };
SetupConsoleKind setup_console_kind(const char *console_name);
// The longest prefix of text that, followed by "…", fits in max_width on at most two lines of the
// current font; never splits a UTF-8 sequence. The whole text when it fits.
void setup_fit_two_lines(const char *text, float max_width, char *out, size_t size);
void draw_setup_progress_modal(LauncherModel *model, const LauncherTheme &theme);

// ---- Controller pak card -------------------------------------------------------------------------------
// The pak kind of a pad: 1 while a Transfer Pak is inserted, else 0.
int pak_kind(const LauncherModel *model, int pad);
// The body layout for an available width: the body's width and its text column's.
void pak_body_widths(float available, float *body, float *column);
// Pak cards per row and each one's width for an available width and gap.
int pak_cards_per_row(float available, float gap, int pads, float *card_width);
void draw_pak_kind_combo(LauncherModel *model, int pad, float width);
void draw_player_pak_card(LauncherModel *model, const LauncherTheme &theme, int pad, float width);
void pak_body_transfer(LauncherModel *model, const LauncherTheme &theme, int pad);
