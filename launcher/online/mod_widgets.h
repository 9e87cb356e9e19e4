// The controls that change a mod option (on/off, choice, text, integer), the option row of the features
// tab, and the small helpers the mods pages share.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct ZephraLauncherCMods;
struct ZephraLauncherCModFeature;
struct ZephraLauncherCModOption;

// The launcher's status line, where every mod action reports its result.
char *mods_status(LauncherModel *model);
constexpr size_t kModsStatusSize = 256;
// Puts a success into the status line; mods_status_good tells whether the line still holds it (any other
// writer's text is a warning), so the pages draw it in the success colour.
void mods_status_success(LauncherModel *model, const char *text);
bool mods_status_good(LauncherModel *model);
// The table's last_error text, or "The mod operation failed." when it has none (also without a table).
const char *mods_error_text(const ZephraLauncherCMods *mods);
// Writes mods_error_text of the model's table into the status line.
void mods_report_error(LauncherModel *model);
// Re-checks the BIOS after a mod change when the product needs one.
void mods_recheck_bios(LauncherModel *model);
// Copies outside text into a widget label ending in the fixed id suffix (for example "###row"); any "##"
// in the text is broken up so that it is shown rather than read as an id.
void mods_safe_label(char *out, size_t size, const char *text, const char *id_suffix);

// The integer field's rules: the value text read as a whole base-10 number ("" reads 0; anything else
// reads min), the value clamped (first to max, then up to min), and a committed value clamped and moved
// down onto the step grid that starts at min (a step below 1 counts as 1).
int64_t mod_integer_from_text(const char *value, int64_t min);
int64_t mod_integer_clamp(int64_t value, int64_t min, int64_t max);
int64_t mod_integer_commit(int64_t value, int64_t min, int64_t max, int64_t step);
// The combo preview of a choice option: the label (or value when the label is empty) of the first choice
// whose value equals the option's value, else the value itself.
void mod_choice_preview(const ZephraLauncherCMods *mods, const ZephraLauncherCModFeature *feature,
                        const ZephraLauncherCModOption *option, char *out, size_t size);

// The text and integer controls; true in the frame in which an edit is committed, with the new text in out.
bool draw_mod_option_text(const ZephraLauncherCModOption *option, char out[128]);
bool draw_mod_option_integer(const ZephraLauncherCModOption *option, char out[128]);
// One option row of the features tab: the control by the option's kind, its description as tooltip, and
// a change handed to the table's set_feature_option.
void draw_mod_feature_option(LauncherModel *model, const ZephraLauncherCModFeature *feature,
                             const ZephraLauncherCModOption *option);
