/*
 * Draws the host's overlay for each frame: a full-screen settings window while overlay_open is
 * set, otherwise the statistics readout if enabled, and a separate FPS counter on top of either
 * choice. overlay_draw is the entry point and must run inside an ImGui frame. The panes edit the
 * host's globals and host_prefs in place, and changes to preferences are saved as they are made.
 * Figures and requests that belong to the main program go through the callbacks in g_host, which
 * overlay_set_host supplies and which may be missing.
 */
#include "overlay.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>

#include "apu.h"
#include "audio_out.h"
#include "bindings.h"
#include "cheats.h"
#include "events.h"
#include "gb.h"
#include "lcd_colour.h"
#include "overlay_model.h"
#include "prefs.h"
#include "present.h"
#include "run_state.h"
#include "save_files.h"
#include "ui_probe.h"

namespace {

// Only the pointer is kept, so the structure must outlive its use here. It is null until
// overlay_set_host is called, and each callback in it may be null too.
const overlay_host_t *g_host = nullptr;

// Shared by both readouts: no decoration, a size that follows the text, and no taking of focus or
// navigation from the game.
constexpr ImGuiWindowFlags kReadoutFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

// A global font scale of zero or less counts as 1, so distances multiplied by it cannot collapse.
float ui_scale() {
    const float s = ImGui::GetIO().FontGlobalScale;
    return s > 0 ? s : 1.0f;
}

// Pane headings: disabled text, and a spacing line before every pane but the first.
void pane_heading(const char *name, bool first) {
    if (!first)
        ImGui::Spacing();
    ImGui::TextDisabled("%s", name);
}

// Adds nothing while all three counters are zero. Only the first hot site is shown, with its bank
// and address in hexadecimal: bank 5 and address 0x4123 read "005:4123".
void interpreter_lines(const gb_context_t *ctx) {
    if (!ctx || !(ctx->total_misses || ctx->interp_entries || ctx->coverage_gap))
        return;
    ImGui::Separator();
    ImGui::Text("Interp: frame %u total %llu entries %llu", ctx->frame_misses,
                static_cast<unsigned long long>(ctx->total_misses),
                static_cast<unsigned long long>(ctx->interp_entries));
    const gb_hotsite_t &hot = ctx->hotsites[0];
    if (hot.used && hot.entries)
        ImGui::Text("Hotspot: %03X:%04X (%llu hits)", hot.bank, hot.addr,
                    static_cast<unsigned long long>(hot.entries));
}

void statistics_readout(const gb_context_t *ctx) {
    const audio_out_status_t audio = audio_out_status();
    // Hands over the current buffer figures before audio_stats_overlay_text is asked for its line
    // further down.
    audio_stats_set_buffer(audio.fill, kAudioRingFrames, audio.output_rate);
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowBgAlpha(0.35f);
    if (ImGui::Begin("Overlay", nullptr, kReadoutFlags)) {
        ImGui::Text("FPS: %.1f", ImGui::GetIO().Framerate);
        ImGui::TextUnformatted("Press ESC for Menu");
        ImGui::TextUnformatted("Use F1 or a shortcut binding for Overlay");
        // A scaling_mode outside 0 to 3 is shown as mode 0, so the label table is never read past
        // its end.
        const int mode = scaling_mode >= 0 && scaling_mode < 4 ? scaling_mode : 0;
        ImGui::Text("Viewport: %d x %d (%s)", viewport.w, viewport.h, kScalingModeLabels[mode]);
        // calls stays 0 when there is no host or no pacing callback. The test below therefore
        // guards both the divisions and the unchecked uses of g_host. The sums become averages per
        // call: 120 ms over 60 calls is shown as 2.0ms.
        uint32_t calls = 0;
        double wait_sum = 0;
        if (g_host && g_host->pacing)
            g_host->pacing(&calls, &wait_sum);
        if (calls > 0) {
            ImGui::Text("Render: %.1fms, VSync: %.1fms", render_ms_sum / calls, wait_sum / calls);
            // Starts zeroed, so without a frame_timings callback the line shows 0.00 three times.
            frame_timings_t t{};
            if (g_host->frame_timings)
                g_host->frame_timings(&t);
            ImGui::Text("Upload: %.2f Compose: %.2f Present: %.2f", t.upload_ms, t.compose_ms, t.present_ms);
            ImGui::Text("AudioBuf: %u/%u, Underruns:%u", audio.fill, kAudioRingFrames, audio.underruns);
            const bool smooth = g_host->smooth_slow_frames && g_host->smooth_slow_frames();
            ImGui::Text("Smooth Slow Frames: %s", smooth ? "On" : "Off");
            ImGui::TextUnformatted(audio_stats_overlay_text());
            interpreter_lines(ctx);
        }
    }
    ImGui::End();
}

void fps_readout() {
    const float s = ui_scale();
    // The pivot (1, 0) anchors the window by its top right corner, so it grows to the left as the
    // text gets longer. On a display 1280 wide with a scale of 2, the right edge is at 1264.
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x - 8 * s, 8 * s), ImGuiCond_Always,
                            ImVec2(1, 0));
    ImGui::SetNextWindowBgAlpha(0.55f);
    if (ImGui::Begin("##fps_overlay", nullptr,
                     kReadoutFlags | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoMove))
        ImGui::Text("%.1f FPS", overlay_measured_fps());
    ImGui::End();
}

// Speed changes apply at once to speed_percent and clear the audio, while Show FPS and the theme
// are preferences and are saved on change.
void playback_pane() {
    pane_heading("Playback", true);
    // NoInput turns off typing a number into the slider, so dragging keeps the speed within 10 to
    // 500.
    if (ImGui::SliderInt("Speed %", &speed_percent, 10, 500, "%d", ImGuiSliderFlags_NoInput))
        audio_clear(true);
    // Also switches max speed off, which would otherwise still override the percentage. A held
    // fast forward is left alone, so the effective speed beside the button can still differ from
    // 100.
    if (overlay_button("Reset Speed")) {
        max_speed_on = false;
        speed_percent = 100;
        audio_clear(true);
    }
    ImGui::SameLine();
    ImGui::TextDisabled("Effective: %d%%",
                        overlay_effective_speed(speed_percent, max_speed_on, fast_forward_held));
    if (const char *note = overlay_speed_note(max_speed_on, fast_forward_held))
        ImGui::TextDisabled("%s", note);
    if (ImGui::Checkbox("Show FPS", &host_prefs.show_fps))
        save_prefs();
    // A stored theme outside the known range is displayed as theme 0, but the preference is not
    // rewritten until the user picks one.
    const int current =
        host_prefs.ui_theme >= 0 && host_prefs.ui_theme < kThemeCount ? host_prefs.ui_theme : 0;
    if (ImGui::BeginCombo("Menu Theme", theme_label(current))) {
        for (int i = 0; i < kThemeCount; ++i) {
            const bool selected = i == current;
            if (ImGui::Selectable(theme_label(i), selected)) {
                host_prefs.ui_theme = i;
                overlay_apply_theme(i);
                save_prefs();
            }
            if (selected)
                ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
}

void audio_pane() {
    pane_heading("Audio", false);
    if (ImGui::Checkbox("Mute", &host_prefs.audio_muted))
        save_prefs();
    // The slider works on a clamped copy: a stored 250 shows as 200 and stays stored until the
    // slider is moved.
    int volume = static_cast<int>(std::min<uint32_t>(host_prefs.audio_volume_percent, 200));
    if (ImGui::SliderInt("Master Volume (%)", &volume, 0, 200, "%d", ImGuiSliderFlags_NoInput)) {
        host_prefs.audio_volume_percent = static_cast<uint32_t>(volume);
        save_prefs();
    }
}

void savestates_pane(gb_context_t *ctx) {
    pane_heading("Savestates", false);
    // Slots are stored as 0 to 9 and shown as 1 to 10, so a stored 3 appears as 4.
    int slot = std::clamp(host_prefs.savestate_slot, 0, 9) + 1;
    if (ImGui::SliderInt("Active Slot", &slot, 1, 10, "%d", ImGuiSliderFlags_NoInput)) {
        host_prefs.savestate_slot = slot - 1;
        save_prefs();
    }
    // Read again after the slider, so the buttons and the presence text refer to the slot chosen
    // in this same frame.
    const int current = std::clamp(host_prefs.savestate_slot, 0, 9);
    if (overlay_button("Save State (F5)"))
        save_state_to_slot(ctx, current);
    ImGui::SameLine();
    if (overlay_button("Load State (F8)"))
        load_state_from_slot(ctx, current);
    ImGui::SameLine();
    // Deleting returns its message instead of setting it. The text is drawn below the buttons, so
    // the result is visible in the frame of the click.
    if (overlay_button("Delete Slot"))
        state_status_text = delete_state_slot(ctx, current);
    ImGui::TextDisabled("%s", slot_presence_text(ctx, current).c_str());
    if (!state_status_text.empty())
        ImGui::TextWrapped("%s", state_status_text.c_str());
}

// The cheat table: a switch and the name of each cheat, and each code's value as a hexadecimal byte.
void cheats_section(gb_context_t *ctx) {
    ImGui::Separator();
    // The result is kept in a variable so that the header can be noted for the probe right after
    // it is drawn, whether it is open or closed. The Network and Advanced headers do the same.
    const bool open = ImGui::CollapsingHeader("Cheats");
    ui_probe_note("Cheats");
    if (!open)
        return;
    const int count = cheat_count();
    if (count == 0) {
        ImGui::TextDisabled("%s", cheats_hint_text(current_game_key).c_str());
        return;
    }
    for (int i = 0; i < count; ++i) {
        cheat_t *cheat = cheat_entry(i);
        if (!cheat)
            continue;
        // The checkboxes and value fields have the same labels in each row. The cheat's index, and
        // the code's index inside it, keep their IDs apart.
        ImGui::PushID(i);
        // The checkbox changes a copy, and the change itself goes through cheat_set_enabled, which
        // also receives the emulator context.
        bool enabled = cheat->enabled;
        if (ImGui::Checkbox("##enabled", &enabled))
            cheat_set_enabled(ctx, i, enabled);
        if (ui_probe_enabled())
            ui_probe_note(("cheat/" + std::to_string(i)).c_str());
        ImGui::SameLine();
        // The length is limited to the array, so a name that fills it without a terminator is
        // still drawn within bounds.
        ImGui::TextUnformatted(cheat->name, cheat->name + strnlen(cheat->name, sizeof cheat->name));
        // Stops at the array's capacity even if code_count is larger.
        for (int c = 0; c < cheat->code_count && c < kCheatMaxCodes; ++c) {
            ImGui::PushID(c);
            // Editing works on a copy, and EnterReturnsTrue passes it to cheat_edit_value only
            // when Enter is pressed. The field shows two hexadecimal digits, so 10 appears as
            // "0A".
            uint8_t value = cheat->codes[c].value;
            ImGui::SetNextItemWidth(80 * ui_scale());
            if (ImGui::InputScalar("##value", ImGuiDataType_U8, &value, nullptr, nullptr, "%02X",
                                   ImGuiInputTextFlags_CharsHexadecimal |
                                       ImGuiInputTextFlags_EnterReturnsTrue))
                cheat_edit_value(ctx, i, c, value);
            ImGui::SameLine();
            ImGui::TextDisabled("%s %04X", cheat->codes[c].kind == kCheatRomPatch ? "ROM" : "RAM",
                                cheat->codes[c].address);
            ImGui::PopID();
        }
        ImGui::PopID();
    }
}

// Leaves the program through the normal SDL_QUIT event. The exit request is set before the event
// is queued, so it is already in place when the event is handled: 2 for a restart, 0 for a plain
// quit.
void push_quit(int request) {
    if (g_host && g_host->set_exit_request)
        g_host->set_exit_request(request);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// Covers the whole display on each frame. The panes scroll in a child area, while the three
// closing buttons stay visible beneath it.
void settings_window(gb_context_t *ctx) {
    const float s = ui_scale();
    const ImGuiIO &io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(io.DisplaySize, ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.96f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18 * s, 16 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14 * s, 10 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10 * s, 10 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 18 * s);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("Korvane", nullptr, flags)) {
        ImGui::TextUnformatted("Korvane");
        ImGui::TextDisabled("Settings");
        ImGui::Separator();
        // Keeps the height of three widget rows free under the scroll area for the separator and
        // the buttons; the negative child height means "all but this much".
        const float reserve = ImGui::GetFrameHeightWithSpacing() * 3.0f;
        if (ImGui::BeginChild("SettingsScroll", ImVec2(0, -reserve), false, ImGuiWindowFlags_NavFlattened)) {
            playback_pane();
            audio_pane();
            overlay_look_pane(ctx);
            savestates_pane(ctx);
            cheats_section(ctx);
            ImGui::Separator();
            const bool network_open = ImGui::CollapsingHeader("Network");
            ui_probe_note("Network");
            if (network_open)
                overlay_network_section();
            ImGui::Separator();
            const bool advanced_open = ImGui::CollapsingHeader("Advanced");
            ui_probe_note("Advanced");
            if (advanced_open)
                overlay_advanced_section(ctx);
            // Runs whenever the scroll area is visible, whether or not the sections above are
            // open.
            screen_color_frame_hook(ctx);
        }
        ImGui::EndChild();
        ImGui::Separator();
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // Three equal buttons share the width left after two gaps: 620 with a spacing of 10 gives
        // 200 each.
        const float w = (ImGui::GetContentRegionAvail().x - 2 * spacing) / 3;
        // Only clears the flag. The rest of this frame is still drawn, and the next overlay_draw
        // leaves the window out.
        if (overlay_button("Resume", w))
            overlay_open = false;
        ImGui::SameLine();
        if (overlay_button("Restart Game", w))
            push_quit(2);
        ImGui::SameLine();
        if (overlay_button("Quit", w))
            push_quit(0);
    }
    // End and EndChild are needed whatever Begin and BeginChild returned, and the six pops match
    // the pushes made before Begin.
    ImGui::End();
    ImGui::PopStyleVar(6);
}

} // namespace

void overlay_set_host(const overlay_host_t *host) {
    g_host = host;
}

const overlay_host_t *overlay_host(void) {
    return g_host;
}

// ImGui button that is also reported to the UI probe under its label, pressed or not. A width or
// height of 0 lets ImGui choose the size.
bool overlay_button(const char *label, float width, float height) {
    const bool pressed = ImGui::Button(label, ImVec2(width, height));
    ui_probe_note(label);
    return pressed;
}

// TextDisabled does not wrap, so the disabled colour is pushed around TextWrapped instead. The
// text goes through "%s", so percent signs in it are printed as they are.
void overlay_disabled_wrapped(const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

double overlay_measured_fps(void) {
    return measured_fps;
}

void overlay_apply_theme(int theme) {
    switch (theme_colour_set(theme)) {
    case ui_colour_set::light:
        ImGui::StyleColorsLight();
        break;
    case ui_colour_set::classic:
        ImGui::StyleColorsClassic();
        break;
    default:
        ImGui::StyleColorsDark();
        break;
    }
    // Each StyleColors call above fills the whole colour table, so the navigation cursor's colour
    // has to be set after it or it would be lost.
    ImGui::GetStyle().Colors[ImGuiCol_NavHighlight] =
        ImVec4(kNavCursorColour[0], kNavCursorColour[1], kNavCursorColour[2], kNavCursorColour[3]);
}

// The network tick comes first and runs on each call, whether or not the overlay is open. The
// settings window takes precedence over the statistics, and the FPS counter depends only on its
// preference.
void overlay_draw(gb_context_t *ctx) {
    overlay_network_tick();
    if (overlay_open)
        settings_window(ctx);
    else if (stats_overlay_shown)
        statistics_readout(ctx);
    if (host_prefs.show_fps)
        fps_readout();
    // Refreshed on each frame, with the overlay closed as well, so the flag does not stay set
    // after a text field has gone.
    ui_text_input_active = ImGui::GetIO().WantTextInput;
}
