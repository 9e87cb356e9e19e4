// The settings page's "video" and "audio" panels: the rows the host asked for, each changing the model's
// launch settings through the display and audio accessors.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "display_page.h"
#include "display_settings.h"
#include "graphics_presets.h"
#include "launcher_model.h"
#include "launcher_picker.h"
#include "launcher_profiles.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "page_services.h"
#include "shader_presets.h"

namespace {

// Also passed to draw_setting_label, so the label row knows how wide the control after it will be.
constexpr float kValueWidth = 150.0f;
const ImVec2 kButton(150, 30);

// A combo over a fixed table whose chosen value is handed to its setter every frame the row is drawn,
// so a stored value outside the table is corrected as soon as the page shows.
int option_combo(const char *id, const DisplayOption *table, int rows, int value, int chosen) {
    ImGui::SetNextItemWidth(kValueWidth);
    if (ImGui::BeginCombo(id, ui_tr(display_option_label(table, rows, value)))) {
        // Stops at the row count or at the first entry without a label, whichever comes first.
        for (int i = 0; i < rows && table[i].label; ++i)
            if (ImGui::Selectable(ui_tr(table[i].label), table[i].value == chosen))
                chosen = table[i].value;
        ImGui::EndCombo();
    }
    // When nothing is picked this is the value the caller passed in, so handing it on to a setter
    // is harmless on idle frames.
    return chosen;
}

// The local flag only feeds the checkbox. On a click the toggle function changes the model, and
// the next frame reads the setting again, so the model stays the one source of the state.
void checkbox_row(const char *label, const char *id, int value, const LauncherTheme &t,
                  void (*toggle)(LauncherModel *), LauncherModel *m, const char *tip = nullptr) {
    draw_setting_label(label, t, ImGui::GetFrameHeight());
    bool on = value != 0;
    if (ImGui::Checkbox(id, &on))
        toggle(m);
    // Goes through "%s" because the tip is plain text; a percent sign in it must not be read as a
    // format.
    if (tip && item_hovered_for_tooltip())
        ImGui::SetTooltip("%s", tip);
}

// The chosen folder (or "(not set)") in the muted colour, then "Browse" at the right edge, which asks
// the launcher's folder picker and hands a chosen folder to the setter.
void draw_folder_browse(LauncherModel *m, const LauncherTheme &t, const char *folder, const char *title,
                        void (*set)(LauncherModel *, const char *)) {
    const float spacing = t.sizes[1];
    char shown[512];
    // The text gets what is left after the 78-wide button and the spacing, but at least 50, so a
    // narrow panel still shows part of the folder. With 300 available and a spacing of 8 it is
    // fitted to 214.
    fit_text_ellipsis(folder[0] ? folder : ui_tr("(not set)"), shown, sizeof shown,
                      std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - spacing));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec(t.text_muted), "%s", shown);
    // Puts the button against the right edge, but never to the left of the cursor.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 78));
    // The callback captures the model pointer and the setter by value, so the model must still
    // exist when the picker answers.
    if (ImGui::Button(ui_tr("Browse"), ImVec2(78, 30)))
        request_folder_picker(m, title, [m, set](const char *path) {
            // A null path means that no folder was chosen, and the old one stays.
            if (path)
                set(m, path);
        });
}

// Returns true on the frame of the click. The button's text also forms its ImGui ID, so two rows
// that can show the same value, such as "Off", need a PushID around them to stay separate. The
// text is translated here, so callers pass it untranslated.
bool button_row(const char *label, const char *text, const LauncherTheme &t, ImVec2 size = kButton) {
    draw_setting_label(label, t, size.x);
    return ImGui::Button(ui_tr(text), size);
}

void draw_run_ahead_combo(LauncherModel *m, const LauncherTheme &t) {
    draw_setting_label("Run-ahead", t, kValueWidth);
    const int v = m->settings.run_ahead;
    const int chosen = option_combo("##run_ahead", kRunAheadOptions, 6, v, v);
    // Has to follow the combo directly, since the hover test concerns the item drawn last.
    if (item_hovered_for_tooltip())
        ImGui::SetTooltip("%s",
                          "Emulate ahead and show a frame from the future, so\nthe game's own input lag is "
                          "hidden. Each frame of depth\ncosts one extra emulated frame -- start at 1.\n\n"
                          "Local only: the runtime turns it off during netplay,\nwhere a peer's input "
                          "cannot be predicted.");
    // Called on every frame and not only after a pick, so the setter sees the stored value each
    // time the row is drawn.
    display_set_run_ahead(m, chosen);
}

void draw_aspect_ratio_row(LauncherModel *m, const LauncherTheme &t) {
    // The row needs either a list of names from the host or a mask of allowed ratios; with neither
    // there is nothing to cycle through.
    if (!(m->aspect_names && m->aspect_count > 0) && !m->aspect_mask)
        return;
    const char *badge = "EXPERIMENTAL";
    float width = 180.0f;
    // The badge and its gap of 8 are added to the reserved width, so button and badge fit in the
    // value column together.
    if (m->aspect_experimental)
        width += ImGui::CalcTextSize(badge).x + 8;
    draw_setting_label(m->aspect_label && m->aspect_label[0] ? m->aspect_label : "Aspect ratio", t, width);
    // The button shows the ratio's name, which changes with each click; the ID scope keeps it
    // apart from other buttons with the same text.
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(aspect_name(m), ImVec2(180, 30)))
        display_cycle_aspect(m);
    ImGui::PopID();
    if (m->aspect_experimental) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(theme_vec(t.warning), "%s", badge);
    }
    if (m->aspect_tooltip && m->aspect_tooltip[0] && item_hovered_for_tooltip())
        ImGui::SetTooltip("%s", m->aspect_tooltip);
}

void draw_rewind_rows(LauncherModel *m, const LauncherTheme &t) {
    checkbox_row("Rewind", "##rewind_enabled", m->settings.rewind_enabled, t, display_toggle_rewind, m,
                 "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps "
                 "whole-machine snapshots in memory,\nwhich costs hundreds of MB and a capture every few "
                 "frames.\nTurning it off frees that immediately.");
    // Reads the setting again after the checkbox, so both rows below follow a click at once. They
    // stay visible but greyed while rewind is off, and their values are kept.
    ImGui::BeginDisabled(!m->settings.rewind_enabled);
    if (button_row("Rewind buffer", rewind_depth_label(m), t))
        display_cycle_rewind_depth(m);
    // The argument true is passed on the rows that can be disabled, where an explanation is still
    // wanted.
    if (item_hovered_for_tooltip(true))
        ImGui::SetTooltip("%s",
                          "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a "
                          "few MB of machine state.\nTakes effect on the next launch.");
    if (button_row("Rewind interval", rewind_interval_label(m), t))
        display_cycle_rewind_interval(m);
    if (item_hovered_for_tooltip(true))
        ImGui::SetTooltip("%s", "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies "
                                "toward 4 when this is sparser.\nTakes effect on the next launch.");
    ImGui::EndDisabled();
}

void draw_integer_scaling_row(LauncherModel *m, const LauncherTheme &t) {
    if (m->integer_scaling_offered)
        checkbox_row("Integer scaling", "##intscale", m->settings.integer_scaling, t,
                     launcher_toggle_integer_scaling, m);
}

// The HD texture checkbox with its folder: the full form names the folder's last part and has no
// picker; the simple form shows the folder and a "Browse" button at the right edge.
void draw_hd_textures_row(LauncherModel *m, const LauncherTheme &t, bool simple) {
    // Draws nothing at all unless the host offers texture packs, whichever form is asked for.
    if (!m->hd_textures_offered)
        return;
    bool on = m->settings.hd_textures != 0;
    if (ImGui::Checkbox(ui_tr(simple ? "HD texture pack" : "HD textures"), &on))
        launcher_toggle_hd_textures(m);
    ImGui::SameLine(0, 14);
    const char *folder = m->settings.hd_texture_dir;
    char shown[512];
    if (!simple) {
        // Moves past each separator and ends on the last part: "/packs/forest" is shown as
        // "forest". Both kinds of slash count, whatever the platform.
        const char *last = folder;
        for (const char *c = folder; *c; ++c)
            if (*c == '/' || *c == '\\')
                last = c + 1;
        fit_text_ellipsis(folder[0] ? last : ui_tr("(none selected)"), shown, sizeof shown,
                          ImGui::GetContentRegionAvail().x);
        ImGui::TextColored(theme_vec(t.text_muted), "%s", shown);
        // The shortened name can be ambiguous, so hovering shows the whole path.
        if (folder[0] && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", folder);
        return;
    }
    draw_folder_browse(m, t, folder, "Select HD pack folder (contains hires.txt)",
                       launcher_set_hd_texture_folder);
}

// A checkbox at the start of a value column of the usual width, flipping a settings field directly.
void value_checkbox(const char *label, const char *id, int32_t *field, const LauncherTheme &t) {
    draw_setting_label(label, t, kValueWidth);
    bool on = *field != 0;
    // Written only on a click and always as 1 or 0. There is no accessor in between, so anything
    // that depends on the field must read it afterwards.
    if (ImGui::Checkbox(id, &on))
        *field = on ? 1 : 0;
}

// Render thread, then Present thread and Smooth motion, which need it.
void draw_thread_rows(LauncherModel *m, const LauncherTheme &t) {
    ZephraLauncherCSettings &s = m->settings;
    value_checkbox("Render thread", "##render_thread", &s.render_thread, t);
    if (item_hovered_for_tooltip())
        ImGui::SetTooltip("%s",
                          "Draws on a separate thread so the game keeps running while a frame renders.\n"
                          "Turn off if you see stutter or glitches. Applies at next launch.");
    // Asked after the Render thread checkbox has been handled, so the two dependent rows react in
    // the same frame. Disabling them does not clear their stored values.
    const bool active = render_thread_active(m);
    ImGui::BeginDisabled(!active);
    value_checkbox("Present thread", "##present_thread", &s.present_thread, t);
    if (item_hovered_for_tooltip(true))
        ImGui::SetTooltip("%s", "Shows finished frames from another thread so waiting for the display never "
                                "stalls drawing.\nNeeds Render thread. Applies at next launch.");
    value_checkbox("Smooth motion", "##frame_generation", &s.frame_generation, t);
    if (item_hovered_for_tooltip(true))
        ImGui::SetTooltip("%s", "Adds extra in-between frames up to your display's refresh rate, made from "
                                "the camera.\nAdds up to one frame of delay. Needs Render thread. Applies at "
                                "next launch.");
    ImGui::EndDisabled();
}

// Lists the host's renderers by index and shows the help text of the chosen one underneath.
void draw_renderer_row(LauncherModel *m, const LauncherTheme &t) {
    draw_setting_label("Renderer", t, kValueWidth);
    ImGui::SetNextItemWidth(kValueWidth);
    if (ImGui::BeginCombo("##renderer", renderer_current_name(m))) {
        for (int i = 0; i < display_renderer_count(m); ++i) {
            const char *name = renderer_name(m, i);
            // Nameless entries are left out, but the index is not renumbered: the ID, the
            // highlight and the selection all use the host's own numbering.
            if (!name[0])
                continue;
            ImGui::PushID(i);
            if (ImGui::Selectable(name, i == m->settings.renderer_index))
                display_select_renderer(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (item_hovered_for_tooltip())
        ImGui::SetTooltip("%s", renderer_current_name(m));
    // Fetched after the combo, so the help belongs to the renderer picked in this frame.
    const char *help = renderer_help_text(m);
    if (help && help[0])
        ImGui::TextColored(theme_vec(t.text_muted), "%s", help);
}

void draw_internal_resolution_row(LauncherModel *m, const LauncherTheme &t) {
    draw_setting_label("Internal resolution", t, kValueWidth);
    ImGui::SetNextItemWidth(kValueWidth);
    if (ImGui::BeginCombo("##internal_resolution", internal_resolution_current_label(m))) {
        const int current = internal_resolution_index(m);
        for (int i = 0; i < internal_resolution_count(m); ++i) {
            const char *label = internal_resolution_label(m, i);
            // Skipped entries keep their index here as well, because internal_resolution_select
            // expects the position in the full list.
            if (!label || !label[0])
                continue;
            ImGui::PushID(i);
            if (ImGui::Selectable(label, i == current))
                internal_resolution_select(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (item_hovered_for_tooltip())
        ImGui::SetTooltip("%s",
                          "Renders the game at this height, not an upscale.\nCost grows with the square "
                          "of the scale.\nMatch display uses your monitor's full resolution.\nApplies "
                          "when the game starts.\nNetplay: your view only; other players are "
                          "unaffected.");
    const char *help = internal_resolution_help(m);
    if (help && help[0]) {
        // TextWrapped takes no colour, so the muted one is pushed as the style colour; the pop
        // must match it or the rest of the page would be muted too.
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t.text_muted));
        ImGui::TextWrapped("%s", help);
        ImGui::PopStyleColor();
    }
}

// Dynamic resolution needs the second renderer and a resolution above native; while it is on, the
// lowest height it may step down to.
void draw_dynamic_resolution_rows(LauncherModel *m, const LauncherTheme &t) {
    ZephraLauncherCSettings &s = m->settings;
    // Reads the renderer and the resolution from the settings, so it has to be drawn after the
    // rows that change them to follow a change in the same frame.
    if (!m->dynamic_resolution_offered || s.renderer_index != 1 || s.internal_resolution == 1)
        return;
    value_checkbox("Dynamic resolution", "##dynamic_resolution", &s.dynamic_resolution, t);
    if (item_hovered_for_tooltip())
        ImGui::SetTooltip("%s", "Steps down when the game misses frame budgets, then returns to full "
                                "resolution when there is room.");
    // The limit has no meaning while the feature is off, so its row is hidden and its value kept.
    if (!s.dynamic_resolution)
        return;
    draw_setting_label("Lowest resolution", t, kValueWidth);
    const int v = s.dynamic_resolution_min;
    // Turns the stored height into a row of the label table: 1 gives row 0, 1080 row 2, 1440 row 3
    // and anything else row 1. Unlike option_combo, an unlisted value is only displayed as row 1
    // and stays stored until the user picks.
    const int shown = v == 1 ? 0 : v == 1080 ? 2 : v == 1440 ? 3 : 1;
    ImGui::SetNextItemWidth(kValueWidth);
    if (ImGui::BeginCombo("##dynamic_resolution_min", kDynamicResolutionLabels[shown])) {
        // Labels and values are parallel tables of four, so a row added to one needs its partner
        // in the other and a change to the mapping above.
        for (int i = 0; i < 4; ++i)
            if (ImGui::Selectable(kDynamicResolutionLabels[i], i == shown))
                s.dynamic_resolution_min = kDynamicResolutionValues[i];
        ImGui::EndCombo();
    }
}

// FMV filtering has no choice while antialiasing is off: video is then shown with hard pixels.
void draw_fmv_filter_row(LauncherModel *m, const LauncherTheme &t) {
    // The button's text is just the filter's name, which other filter rows can show too, hence the
    // ID scope.
    ImGui::PushID("fmv_filter");
    // The choice is live when the host has no antialiasing setting at all, or when that setting is
    // on.
    if (!m->antialiasing_offered || m->settings.antialiasing != 0) {
        if (button_row("FMV filtering", fmv_filter_name(m), t))
            display_cycle_fmv_filter(m);
    } else {
        draw_setting_label("FMV filtering", t, kButton.x);
        ImGui::BeginDisabled();
        // Shows what is in effect without touching the stored filter, which returns once
        // antialiasing is switched on again.
        ImGui::Button(ui_tr("Nearest"), kButton);
        ImGui::EndDisabled();
        // ImGui reports no hover for a disabled item unless this flag is given, and the tooltip is
        // the only explanation of the greyed button.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", "Antialiasing is off, so video is presented with hard pixels.");
    }
    ImGui::PopID();
}

void draw_scanline_rows(LauncherModel *m, const LauncherTheme &t) {
    // Both controls follow their label by the column gap instead of ending at the right edge.
    const float gap = t.sizes[2];
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec(t.text_muted), "%s", ui_tr("Scanlines"));
    ImGui::SameLine(0, gap);
    bool on = m->settings.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on))
        display_toggle_scanlines(m);
    if (item_hovered_for_tooltip())
        ImGui::SetTooltip("%s", "Darkens the gaps between display lines for a CRT look.\nApplied at the "
                                "console's own scanline pitch; cleanest when the\nwindow is at least twice "
                                "the console's line count tall.");
    // Tested after the checkbox, so the strength slider appears or goes in the same frame as the
    // click.
    if (!m->settings.scanlines)
        return;
    ImGui::PushID("scanline_strength");
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec(t.text_muted), "%s", ui_tr("Scanline strength"));
    ImGui::SameLine(0, gap);
    ImGui::SetNextItemWidth(kValueWidth);
    // The slider edits a local copy. The model changes only through the setter, and only on frames
    // where the slider reports a change.
    int strength = scanline_strength_or_default(m);
    if (ImGui::SliderInt("##scanline_strength", &strength, 1, 100, "%d%%"))
        display_set_scanline_strength(m, strength);
    ImGui::PopID();
}

void draw_frame_interpolation_rows(LauncherModel *m, const LauncherTheme &t) {
    checkbox_row("Frame interpolation", "##fi", m->settings.frame_interpolation, t,
                 display_toggle_frame_interpolation, m);
    // The order inside the condition matters: button_row draws the row as it is evaluated, so the
    // setting has to be tested first for the row to stay hidden while interpolation is off. Other
    // rows of the page depend on the same short circuit.
    if (m->settings.frame_interpolation && button_row("Presentation target", display_refresh_label(m), t))
        display_cycle_presentation_target(m);
}

// Shared by the checkbox and the three-way form of the VSync row; each adds its own ending, which
// is why this part closes with a line break.
const char *const kVsyncTip =
    "On: the swap waits for the panel — no tearing.\nOff: swap immediately — lowest "
    "display latency, may tear.\n";

} // namespace

// Shows anything below 1 as "1x" and stores it that way: a stored 0 gives a chosen value of 1,
// which the setter receives in the first frame even without a click.
void draw_window_scale_combo(LauncherModel *m, const LauncherTheme &t) {
    const int v = m->settings.window_scale;
    draw_setting_label("Window scale", t, kValueWidth);
    const char *preview = v <= 1 ? "1x" : display_option_label(kWindowScaleOptions, 6, v);
    ImGui::SetNextItemWidth(kValueWidth);
    int chosen = std::max(v, 1);
    if (ImGui::BeginCombo("##window_scale", ui_tr(preview))) {
        for (const DisplayOption &o : kWindowScaleOptions)
            if (ImGui::Selectable(ui_tr(o.label), o.value == chosen))
                chosen = o.value;
        ImGui::EndCombo();
    }
    // Runs every frame, with the picked scale or with the stored one raised to at least 1.
    display_set_window_scale(m, chosen);
}

void draw_fullscreen_combo(LauncherModel *m, const LauncherTheme &t) {
    draw_setting_label("Fullscreen", t, kValueWidth);
    const int v = m->settings.fullscreen;
    // The stored value goes in both as the preview and as the highlighted row, and the result
    // returns to the setter every frame.
    display_set_fullscreen(m, option_combo("##fullscreen", kFullscreenOptions, 4, v, v));
}

// Draws the rows in one of two forms. The short form suits hosts with few options and returns
// early; the full one adds renderer, resolution and filter rows. Some rows read settings that rows
// above them change, so their order is part of the behaviour and not only of the layout.
void draw_display_controls(LauncherModel *m, const LauncherTheme &t) {
    draw_section_title(ui_tr("DISPLAY"));
    draw_graphics_preset_block(m, t);
    // Any one of these options selects the full form. Options that both forms can draw, such as
    // frame blending, run-ahead, VSync or the scaling filter, are left out of the test. An option
    // drawn only by the full form has to be added here, or it may never show.
    const bool full = m->internal_width_offered || m->renderer_choice_offered || m->supersampling_offered ||
                      m->antialiasing_offered || m->texture_filter_offered || m->screen_model_offered ||
                      m->scanlines_offered || m->fmv_filter_offered || m->refresh_rate_offered ||
                      m->skip_fmv_offered || m->perspective_textures_offered || m->rewind_offered;
    // Window size takes the place of the window scale; the two are never shown together.
    if (full && m->internal_width_offered) {
        if (button_row("Window size", window_size_label(m), t))
            display_cycle_window_width(m);
    } else {
        draw_window_scale_combo(m, t);
    }
    if (!full) {
        // Only this short form has the thread rows.
        if (render_threads_offered(m))
            draw_thread_rows(m, t);
        draw_fullscreen_combo(m, t);
        // The count is tested first, so no button is drawn for a game without screen layouts.
        if (m->screen_layout_count > 0 &&
            button_row("Screen layout", screen_layout_name(m), t, ImVec2(180, 30)))
            display_cycle_screen_layout(m);
        draw_aspect_ratio_row(m, t);
        draw_integer_scaling_row(m, t);
        // A host with a list of scaling filters replaces the plain linear checkbox with it, so
        // there is one control for filtering.
        if (m->scale_filter_offered) {
            if (button_row("Scaling filter", scale_filter_name(m), t, ImVec2(180, 30)))
                display_cycle_scale_filter(m);
        } else {
            checkbox_row("Linear filtering", "##filter", m->settings.linear_filter, t,
                         display_toggle_linear_filtering, m);
        }
        if (m->affine_smoothing_offered)
            checkbox_row("Affine background smoothing", "##affine_filter", m->settings.affine_smoothing, t,
                         display_toggle_affine_smoothing, m);
        if (m->frame_blend_offered)
            checkbox_row(
                "Frame blending", "##frame_blend", m->settings.frame_blend, t, display_toggle_frame_blend, m,
                "Average each frame with the previous one.\nSteadies alternate-frame flicker "
                "transparency\n(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.");
        if (m->run_ahead_offered)
            draw_run_ahead_combo(m, t);
        if (m->vsync_offered) {
            // The string must live until the tooltip has been drawn, because checkbox_row gets a
            // bare pointer to its text. It is built in this block and outlasts the call.
            std::string tip = std::string(kVsyncTip) +
                              "\nThe runtime still paces frames to the console's own rate either way, so Off "
                              "does not run the game fast.";
            // A stored 2 is off and every other value shows as checked, so a mode set through the
            // full form's list still counts as on here.
            checkbox_row("VSync", "##vsync", m->settings.vsync != 2, t, display_toggle_vsync, m, tip.c_str());
        }
        draw_shader_row(m, t);
        draw_hd_textures_row(m, t, true);
        // Nothing below runs for the short form; a row meant for both has to be added on each
        // side.
        return;
    }
    draw_integer_scaling_row(m, t);
    if (display_has_renderer_choice(m))
        draw_renderer_row(m, t);
    // A choice of internal resolution replaces supersampling, as both set how large the game is
    // rendered. Supersampling is drawn only where that choice is not supported.
    if (internal_resolution_supported(m)) {
        draw_internal_resolution_row(m, t);
    } else if (m->supersampling_offered) {
        // Supersampling and antialiasing buttons can carry equal texts, so each gets an ID scope
        // of its own.
        ImGui::PushID("supersampling");
        if (button_row("Supersampling", supersampling_label(m), t))
            display_cycle_supersampling(m);
        if (item_hovered_for_tooltip())
            ImGui::SetTooltip("%s",
                              "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\n"
                              "Netplay (OpenGL): present quality via GPU FBO;\nCPU VRAM authority stays "
                              "at 1x for snaps/digests.");
        ImGui::PopID();
    }
    // Comes after the renderer and resolution rows because it appears or goes depending on what
    // they hold.
    draw_dynamic_resolution_rows(m, t);
    draw_fullscreen_combo(m, t);
    if (m->screen_layout_count > 0) {
        ImGui::PushID("screen_layout");
        if (button_row("Screen layout", screen_layout_name(m), t, ImVec2(180, 30)))
            display_cycle_screen_layout(m);
        ImGui::PopID();
    }
    draw_aspect_ratio_row(m, t);
    // One filter control at most: the scaling filter goes before texture filtering, and the linear
    // checkbox remains when neither is offered.
    if (m->scale_filter_offered) {
        if (button_row("Scaling filter", scale_filter_name(m), t))
            display_cycle_scale_filter(m);
    } else if (m->texture_filter_offered) {
        if (button_row("Texture filtering", texture_filter_name(m), t))
            display_cycle_texture_filter(m);
    } else {
        checkbox_row("Linear filtering", "##filter", m->settings.linear_filter, t,
                     display_toggle_linear_filtering, m);
    }
    if (m->frame_blend_offered)
        checkbox_row(
            "Frame blending", "##frame_blend", m->settings.frame_blend, t, display_toggle_frame_blend, m,
            "Average each frame with the previous one.\nSteadies alternate-frame flicker "
            "transparency\n(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.");
    // Drawn before the FMV filter, which is greyed or live depending on this setting and so
    // follows a click in the same frame.
    if (m->antialiasing_offered) {
        ImGui::PushID("antialiasing");
        if (button_row("Antialiasing", antialiasing_name(m), t))
            display_cycle_antialiasing(m);
        ImGui::PopID();
    }
    if (m->fmv_filter_offered)
        draw_fmv_filter_row(m, t);
    if (m->affine_smoothing_offered)
        checkbox_row("Affine background smoothing", "##affine_filter", m->settings.affine_smoothing, t,
                     display_toggle_affine_smoothing, m);
    draw_shader_row(m, t);
    if (m->perspective_textures_offered) {
        checkbox_row("Perspective textures", "##persptex", m->settings.perspective_textures, t,
                     display_toggle_perspective_textures, m);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", "Interpolates textures with perspective, which stops large floors and "
                                    "walls from warping as the camera moves.\n\nApplied only to polygons "
                                    "the runtime can prove came from the 3D pipeline, so 2D art and menus "
                                    "are left alone.");
    }
    // Offered is tested first, since evaluating button_row is what draws the row.
    if (m->screen_model_offered && button_row("Screen model", screen_model_name(m), t, ImVec2(220, 30)))
        display_cycle_screen_model(m);
    if (m->scanlines_offered)
        draw_scanline_rows(m, t);
    // Renderer index 0 gets no interpolation rows, even when the host offers refresh rates.
    if (m->refresh_rate_offered && m->settings.renderer_index != 0)
        draw_frame_interpolation_rows(m, t);
    // The full form offers the modes as a list, where the short form has only a checkbox for on
    // and off.
    if (m->vsync_offered) {
        draw_setting_label("VSync", t, kValueWidth);
        const int v = m->settings.vsync;
        ImGui::SetNextItemWidth(kValueWidth);
        if (ImGui::BeginCombo("##vsync_mode", vsync_name(m))) {
            // The table ends at an entry without a label, so no row count is needed; that last
            // entry must stay in place. The setter runs only on a pick, not on every frame.
            for (int i = 0; kVsyncOptions[i].label; ++i)
                if (ImGui::Selectable(kVsyncOptions[i].label, kVsyncOptions[i].value == v))
                    display_set_vsync(m, kVsyncOptions[i].value);
            ImGui::EndCombo();
        }
        if (item_hovered_for_tooltip())
            ImGui::SetTooltip("%s%s", kVsyncTip,
                              "Adaptive: vsync while the game keeps up, immediate when it drops below the "
                              "refresh rate.\n\nThe runtime still paces frames to the console's own rate "
                              "either way, so Off does not run the game fast.");
    }
    if (m->skip_fmv_offered)
        checkbox_row("Skip FMVs", "##skipfmv", m->settings.skip_fmvs, t, display_toggle_skip_fmvs, m);
    if (m->rewind_offered)
        draw_rewind_rows(m, t);
    if (m->run_ahead_offered)
        draw_run_ahead_combo(m, t);
    // The full form names only the pack's folder and has no "Browse" button.
    draw_hd_textures_row(m, t, false);
}

void draw_video_panel(LauncherModel *m, const LauncherTheme &t) {
    if (!m)
        return;
    // In the two-column layout the panel fills the space its column gives; otherwise it grows.
    if (!launcher_layout_state().settings_two_columns || launcher_display_options_offered(m)) {
        // A growing panel is used whenever the extra options are offered, as their rows could need
        // more height than a fixed column gives.
        begin_auto_child("disp", 0.0f, true);
        draw_display_controls(m, t);
        end_auto_child();
    } else {
        // This child has no scrollbar and ignores the wheel, so rows beyond its height could not
        // be reached.
        if (ImGui::BeginChild("disp", ImVec2(0, 0), true,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
            draw_display_controls(m, t);
        // ImGui requires EndChild even when BeginChild returns false, so it stands outside the
        // condition.
        ImGui::EndChild();
    }
}

// Draws sample rate, volume, output device, console extras and language, leaving out what the
// profile or the host does not offer. Volume is the one row that always appears.
void draw_audio_controls(LauncherModel *m, const LauncherTheme &t) {
    draw_section_title(ui_tr("AUDIO"));
    // The nes and nds profiles run at a fixed sample rate.
    const char *id = m->profile ? m->profile->id : nullptr;
    // A missing profile or id counts as not fixed, so the sample rate can then be chosen.
    const bool fixed_rate = id && (!std::strcmp(id, "nes") || !std::strcmp(id, "nds"));
    if (!fixed_rate && button_row("Sample rate", launcher_sample_rate_label(m), t))
        audio_cycle_sample_rate(m);
    draw_setting_label("Volume", t, kValueWidth);
    // The labels "-" and "+" are short enough to turn up elsewhere; the scope keeps their IDs
    // unique.
    ImGui::PushID("vol");
    if (ImGui::Button("-", ImVec2(32, 30)))
        audio_adjust_volume(m, -5);
    ImGui::SameLine(0, 6);
    char text[16];
    std::snprintf(text, sizeof text, "%d%s", m->settings.volume, "%");
    // The number sits centred in a cell 74 wide: a text of 30 starts 22 to the right of x. A text
    // wider than the cell starts at its left edge.
    const float x = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::SetCursorPosX(x + std::max(0.0f, (74.0f - ImGui::CalcTextSize(text).x) * 0.5f));
    ImGui::TextUnformatted(text);
    // Placed from x and not from the end of the text, so the "+" button stays still when the
    // volume goes from "95%" to "100%".
    ImGui::SameLine(x + 74.0f + 6.0f);
    if (ImGui::Button("+", ImVec2(32, 30)))
        audio_adjust_volume(m, 5);
    ImGui::PopID();
    if (m->audio_names && m->audio_name_count > 0) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(theme_vec(t.text_muted), "%s", ui_tr("Output device"));
        ImGui::SameLine(0, t.sizes[2]);
        // Device names tend to be long, so the combo takes the rest of the line and not the usual
        // value width.
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        if (ImGui::BeginCombo("##audiodev", ui_tr(launcher_audio_device_label(m)))) {
            // An empty stored name stands for the system default, and null is how that choice is
            // passed to the setter.
            if (ImGui::Selectable(ui_tr("(system default)"), !m->settings.audio_device[0]))
                launcher_set_audio_device(m, nullptr);
            for (int i = 0; i < m->audio_name_count; ++i) {
                const char *name = m->audio_names[i];
                // An empty name would look the same as the system default once stored, so such
                // entries are not offered.
                if (!name || !name[0])
                    continue;
                // Two devices can report the same name; the index keeps their rows apart for
                // ImGui.
                ImGui::PushID(i);
                // The device is remembered by name and not by position, so the choice still fits
                // when the list comes in another order. Devices with equal names are both
                // highlighted.
                if (ImGui::Selectable(name, !std::strcmp(name, m->settings.audio_device)))
                    launcher_set_audio_device(m, name);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    if (m->audio_extras_offered)
        checkbox_row("High-quality SPU", "##spuhq", m->settings.hq_spu, t, audio_toggle_hq_spu, m);
    if (m->msu1_supported) {
        bool on = m->settings.msu1_enabled != 0;
        if (ImGui::Checkbox(ui_tr("Enable MSU-1 music"), &on))
            launcher_toggle_msu1_music(m);
        // The hint mark appears only with a note to show, and the folder then follows it on the
        // same line.
        if (m->msu1_note && m->msu1_note[0]) {
            ImGui::SameLine(0, 6);
            ImGui::TextColored(theme_vec(t.heading), "(?)");
            if (ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                // Wraps the note 360 past the cursor, since a tooltip would otherwise grow as wide
                // as its longest line.
                ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
                ImGui::TextUnformatted(m->msu1_note);
                ImGui::PopTextWrapPos();
                ImGui::EndTooltip();
            }
        }
        ImGui::SameLine(0, 14);
        // The folder button is labelled "Browse" wherever draw_folder_browse is used, so this one
        // gets its own ID scope.
        ImGui::PushID("msu1");
        draw_folder_browse(m, t, m->settings.msu1_dir, "Select MSU-1 music folder", launcher_set_msu1_folder);
        ImGui::PopID();
    }
    // The language row shares this panel and appears only when the game has languages to choose
    // from.
    if (m->language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        draw_section_title(ui_tr("LOCALIZATION"));
        if (button_row("Language", language_name(m), t))
            settings_cycle_language(m);
    }
}

void draw_audio_panel(LauncherModel *m, const LauncherTheme &t) {
    if (!m)
        return;
    // Same choice as in draw_video_panel: a device list, the extras or a language row can make the
    // panel taller than its column, so it then grows. The fixed child is kept for the short form
    // in two columns.
    if (!launcher_layout_state().settings_two_columns || m->audio_name_count > 0 || m->audio_extras_offered ||
        m->language_count > 0) {
        begin_auto_child("audio", 0.0f, true);
        draw_audio_controls(m, t);
        end_auto_child();
    } else {
        if (ImGui::BeginChild("audio", ImVec2(0, 0), true,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
            draw_audio_controls(m, t);
        // Outside the condition for the same reason as in the video panel: every BeginChild needs
        // its EndChild.
        ImGui::EndChild();
    }
}
