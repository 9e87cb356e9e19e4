// The content pages: the one-line content configuration files, the selection and identification of the
// cartridge or disc image, the launch gates, the BIOS choice with its SYSTEM card, the game card and the
// picker requests they share. What the layers above call is declared in page_services.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher_files.h"
#include "page_services.h"

struct LauncherModel;
struct LauncherTheme;

// ---- Content selection -----------------------------------------------------------------------------------
void save_rom_cfg(LauncherModel *model);
// The console reads discs (its content is a disc image, identified by the host, never read here).
int content_disc_media(const LauncherModel *model);
// The SHA-1 of data as 40 lower-case hex digits.
void content_sha1_hex(const unsigned char *data, size_t size, char out[41]);
const char *content_path(const LauncherModel *model);

// ---- BIOS ----------------------------------------------------------------------------------------------
void bios_store_path(LauncherModel *model, const char *path);
void request_bios_picker(LauncherModel *model, const char *title, int in_wizard);
void draw_system_controls(LauncherModel *model, const LauncherTheme &theme);

// ---- Picker requests -----------------------------------------------------------------------------------
// An open-file request of the content pages. The launcher core's picker runner shows it in a desktop
// dialog or the built-in browser and calls `on_pick` with the chosen path, or null on cancel.
struct ContentPickRequest {
    char title[128];
    const char *patterns[16];
    int pattern_count;
    const char *filter_label;
    char start_path[512];
    int in_setup_wizard;
    int save_dialog; // a save-file dialog (a new file) instead of an open-file one
    int slot;        // the memory-card slot a card request is for
    void (*on_pick)(LauncherModel *model, const char *path);
    void (*on_pick_slot)(LauncherModel *model, int slot, const char *path); // used instead when set
    LauncherModel *model;
};
// Hands the chosen path (null on cancel) to the request's completion; the runner calls it.
void complete_content_pick(const ContentPickRequest &request, const char *path);
// Hands a request to the picker.
typedef void (*ContentPickerRunner)(const ContentPickRequest &request);
void run_content_pick(const ContentPickRequest &request);

void request_game_file_picker(ContentPickRequest *out, LauncherModel *model, const char *title,
                              const char *const *patterns, int count, const char *filter_label,
                              int in_wizard);
void request_rom_picker(LauncherModel *model, const char *title, const char *const *patterns, int count,
                        const char *filter_label, int in_wizard);
// The game card's Browse label (at most 47 characters) and its picker's title: with the disc number of
// the current disc of a set, and " / SBI" when the host resolves subchannel files.
void content_browse_texts(const LauncherModel *model, char *label, size_t label_size, char *title,
                          size_t title_size);
void open_content_picker(LauncherModel *model);
void rom_picker_on_pick(LauncherModel *model, const char *path);
void draw_game_panel(LauncherModel *model, const LauncherTheme &theme, bool fill);
// The card offers its built-in browser button when the built-in browser is not forced and no desktop
// dialog can be used (none found, or one failed to run).
bool game_card_builtin_picker_shown(void);

// ---- Saves card ----------------------------------------------------------------------------------------
// Used blocks of a memory card: the set bits among its 15 blocks (bits 0 to 14).
int memcard_used_blocks(int mask);
// The card name shown for a slot: the card file's name, or "Memory Card N" for an empty path or a folder.
void memcard_card_name(const char *path, int slot, char *out, size_t size);
// Memory-card panels per row for an available width and spacing, 1..slots.
int memcard_panels_per_row(float available, float spacing, int slots);
void draw_memcard_slot(LauncherModel *model, const LauncherTheme &theme, int slot, float width);
// The slots the profile shows: its count when 1 or 2, else 2.
int memcard_slot_count(const LauncherModel *model);
// How the card lays out its slots in the available width and height. Tall: the dashboard draws the card
// in its tall column; the panels are then stacked to the column's height while it exceeds 180 pixels.
struct MemcardLayout {
    int slots = 2;
    int per_row = 1;
    float panel_width = 300.0f;
    bool stacked = false;
};
MemcardLayout memcard_layout(const LauncherModel *model, float spacing, float width, float height, bool tall);
// The memory-card picture's size in a panel of the given width and remaining height.
void memcard_picture_size(bool stacked, float width, float height, float *out_width, float *out_height);
void draw_save_row(LauncherModel *model, const LauncherTheme &theme);
// The password line of the save row: shown when the product keeps a password file or record, labelled
// by the product's texts; its one editor (Edit copies the shown password, Save stores the typed one,
// Cancel drops it).
bool password_row_shown(const LauncherModel *model);
const char *password_row_label(const LauncherModel *model);
bool password_editor_open(void);
// The height the open editor adds to the row in a card of the given width (its own line when narrow).
float password_editor_extra_height(const LauncherModel *model, const LauncherTheme &theme, float width);
char *password_editor_buffer(void);
void password_editor_begin(const LauncherModel *model);
void password_editor_save(LauncherModel *model);
void password_editor_cancel(void);
