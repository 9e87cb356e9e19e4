// The drawing functions that give the launcher its look. Colours and sizes come from the theme, passed in
// or through the running loop's theme pointer; sizes are logical pixels.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>

struct LauncherTheme;

ImU32 theme_colour(const float *rgba, float alpha_scale = 1.0f);
ImVec4 theme_vec(const float *rgba);
// Text in a theme colour, always drawn as text (never read as a format string).
void theme_text(const float *rgba, const char *text);
// The same, wrapped `width` logical pixels from the cursor, or at the window's edge when width is 0.
void theme_text_wrapped(const float *rgba, const char *text, float width = 0.0f);

void draw_setting_label(const char *label, const LauncherTheme &theme, float value_width);
void draw_check_glyph(bool ok, const LauncherTheme &theme);
void draw_section_title(const char *text);
void themed_input_text(const char *label, char *buffer, size_t buffer_size, const LauncherTheme &theme);
void draw_backdrop(ImVec2 position, ImVec2 size);
bool draw_footer_button(const char *id, const char *label, bool enabled, bool with_icon, ImVec2 size);
void fit_text_ellipsis(const char *text, char *out, size_t out_size, float max_width);

// Equivalents of user-interface features newer than the library in use.
// A child region that grows with its content: its height is the one its content reached last frame.
bool begin_auto_child(const char *id, float width, bool border = false, ImGuiWindowFlags flags = 0);
void end_auto_child(void);
// A tooltip that shows only after the item has been hovered for the normal delay.
bool item_hovered_for_tooltip(bool allow_when_disabled = false);
// The glyph-free text link: underlined text that reports a click.
bool text_link(const char *label);

// Layout values the panel layouts set while they draw and the cards read.
struct LauncherLayoutState {
    bool settings_two_columns = true;
    bool game_card_tall = false;
    bool saves_card_compact = false;
    float dashboard_window_height = 0.0f;
};
LauncherLayoutState &launcher_layout_state(void);

// A modal popup that lives as long as its flag: opened (centred when it appears) while the flag is set,
// closed in the same frame the flag is cleared. True while its content is to be drawn; end_modal closes
// it once its content is drawn.
bool begin_modal(const char *id, uint8_t &open_flag, float width = 0.0f, ImGuiWindowFlags extra = 0);
void end_modal(uint8_t &open_flag);
