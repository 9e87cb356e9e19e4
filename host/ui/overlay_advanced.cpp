// The overlay's Advanced section: display, audio output, controls (the controller and the four binding
// editors) and diagnostics.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>

#include "audio_out.h"
#include "binding_editor.h"
#include "bindings.h"
#include "events.h"
#include "gb.h"
#include "input_auto.h"
#include "overlay.h"
#include "overlay_model.h"
#include "prefs.h"
#include "present.h"
#include "run_state.h"
#include "ui_probe.h"
#include "window.h"

// The V-Sync checkbox in display_pane edits this flag in place, so the flag already holds the new
// choice when SDL is told about it.
bool swap_interval_on = false;

namespace {

// A combo over a label table; returns true when a different entry was chosen.
bool label_combo(const char *label, int *value, const char *const *labels, int count) {
    // A value outside the table is shown as entry 0 but isn't written back: with count 4 and a
    // value of 9, the preview is labels[0] and the caller's variable stays 9 until a different row
    // is picked.
    const int current = *value >= 0 && *value < count ? *value : 0;
    bool changed = false;
    if (ImGui::BeginCombo(label, labels[current])) {
        for (int i = 0; i < count; ++i) {
            const bool selected = i == current;
            // Clicking the row already shown counts as no change, so callers don't repeat work
            // such as switching the fullscreen mode or resizing the window.
            if (ImGui::Selectable(labels[i], selected) && i != current) {
                *value = i;
                changed = true;
            }
            // Gives the current row the initial focus, so keyboard and gamepad navigation starts
            // there when the list opens.
            if (selected)
                ImGui::SetItemDefaultFocus();
        }
        // The UI library requires EndCombo only when BeginCombo returned true, hence its place
        // inside the branch.
        ImGui::EndCombo();
    }
    return changed;
}

void display_pane() {
    ImGui::TextDisabled("Display");
    // The combo works on a copy because this pane leaves changing fullscreen_mode to
    // set_fullscreen_mode.
    int mode = fullscreen_mode;
    if (label_combo("Fullscreen", &mode, kFullscreenLabels, 3))
        set_fullscreen_mode(static_cast<unsigned>(mode));
    // scaling_mode is edited in place, so update_viewport runs after the new mode is stored.
    if (label_combo("Scaling Mode", &scaling_mode, kScalingModeLabels, 4))
        update_viewport();
    int filter = host_prefs.linear_filter ? 1 : 0;
    if (label_combo("Scale Filter", &filter, kScaleFilterLabels, 2))
        host_prefs.linear_filter = filter == 1;
    if (fullscreen_mode == 0) {
        // The stored scale counts from 1 and the label table from 0: scale 3 becomes index 2, "3x
        // (480x432)", and a choice is stored as index + 1. A stored 0 or 12 is shown as 1x or 8x
        // without being rewritten.
        int index = std::clamp(host_prefs.window_scale, 1, 8) - 1;
        if (label_combo("Window Size", &index, kWindowSizeLabels, 8)) {
            host_prefs.window_scale = index + 1;
            apply_window_scale();
        }
    } else {
        ImGui::TextDisabled("Window Size disabled while fullscreen.");
    }
    // Checkbox returns true only on the frame the switch is flipped, so SDL isn't called every
    // frame. Interval 1 waits for the vertical refresh and 0 swaps at once.
    if (ImGui::Checkbox("V-Sync", &swap_interval_on))
        SDL_GL_SetSwapInterval(swap_interval_on ? 1 : 0);
    ImGui::Checkbox("Show Overlay", &stats_overlay_shown);
    const overlay_host_t *host = overlay_host();
    // The host and either callback may be null. The box is then drawn unticked and a click has no
    // lasting effect, because this local is read afresh each frame.
    bool smooth = host && host->smooth_slow_frames && host->smooth_slow_frames();
    if (ImGui::Checkbox("Smooth Slow Frames", &smooth) && host && host->set_smooth_slow_frames)
        host->set_smooth_slow_frames(smooth);
}

void audio_pane() {
    ImGui::Spacing();
    ImGui::TextDisabled("Audio");
    // Checkbox has already flipped audio_enabled when the branch runs, so both calls below act
    // with the new setting in place.
    if (ImGui::Checkbox("Enable Audio Output", &host_prefs.audio_enabled)) {
        audio_clear(true);
        save_prefs();
    }
    const std::vector<std::string> &devices = audio_device_names();
    // A reference into the preferences, so changing it here is what save_prefs stores. An empty
    // name stands for the system default.
    std::string &requested = host_prefs.audio_device_name;
    // Device names come from the system: they are shown as text and the rows are told apart by index.
    if (ImGui::BeginCombo("Output Device", requested.empty() ? "System Default" : requested.c_str())) {
        if (ImGui::Selectable("System Default", requested.empty())) {
            // The name must change before the save and the reopen, which take no device argument.
            requested.clear();
            save_prefs();
            audio_reopen(true);
        }
        if (requested.empty())
            ImGui::SetItemDefaultFocus();
        for (size_t i = 0; i < devices.size(); ++i) {
            // Every row uses the label "##device", whose text isn't displayed, so the pushed index
            // is what gives each row its own identity. The name is then drawn on the same line.
            ImGui::PushID(static_cast<int>(i));
            const bool selected = devices[i] == requested;
            if (ImGui::Selectable("##device", selected)) {
                requested = devices[i];
                save_prefs();
                audio_reopen(true);
            }
            if (selected)
                ImGui::SetItemDefaultFocus();
            ImGui::SameLine();
            ImGui::TextUnformatted(devices[i].c_str());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // The clamp affects only what the slider shows: a stored 10 appears as 20 and is replaced only
    // when the slider moves. NoInput stops a typed number from going past the slider's limits.
    int latency = static_cast<int>(std::clamp<uint32_t>(host_prefs.audio_latency_ms, 20, 250));
    if (ImGui::SliderInt("Target Audio Latency (ms)", &latency, 20, 250, "%d", ImGuiSliderFlags_NoInput)) {
        host_prefs.audio_latency_ms = static_cast<uint32_t>(latency);
        const audio_out_status_t status = audio_out_status();
        // The millisecond setting becomes frame counts using the output rate and buffer size
        // reported now, so the same latency can give another target on another device. The
        // low-water mark is half the target, so 3000 gives 1500.
        const latency_fill_t fill =
            latency_fill(status.output_rate, host_prefs.audio_latency_ms, status.buffer_frames);
        audio_set_target(fill.target, fill.low_water);
        audio_clear(true);
        save_prefs();
    }
    if (overlay_button("Refresh Devices"))
        audio_list_devices();
    ImGui::SameLine();
    if (overlay_button("Reconnect Audio"))
        audio_reopen(true);
    ImGui::SameLine();
    if (overlay_button("Clear Audio Buffer"))
        audio_clear(true);
    // Read again here, after the buttons above, since one of them may just have reopened the
    // device.
    const audio_out_status_t status = audio_out_status();
    ImGui::TextDisabled("Active: %s", status.device ? status.device_name.c_str() : "Unavailable");
    // Looks the saved name up in the device list. The preference is left as it is, so an unplugged
    // device remains the requested one.
    if (!requested.empty() && std::find(devices.begin(), devices.end(), requested) == devices.end())
        ImGui::TextDisabled("Requested device unavailable; using default.");
    ImGui::TextDisabled("Ring %u / %u  \xC2\xB7  %u Hz buf %u", status.fill, kAudioRingFrames,
                        status.output_rate, status.buffer_frames);
    // A speed below 1 doesn't bring up the notice, matching overlay_effective_speed, which treats
    // it as 100.
    if (max_speed_on || fast_forward_held || (speed_percent != 100 && speed_percent > 0))
        ImGui::TextDisabled("Audio paused while Speed %% != 100.");
    if (overlay_button("Reset Audio")) {
        // All the preferences get their defaults before the reopen and the save, so both work from
        // the complete set.
        host_prefs.audio_enabled = true;
        host_prefs.audio_muted = false;
        host_prefs.audio_volume_percent = 100;
        host_prefs.audio_device_name.clear();
        host_prefs.audio_latency_ms = 80;
        audio_list_devices();
        audio_reopen(true);
        save_prefs();
    }
}

void controls_pane() {
    ImGui::Spacing();
    ImGui::TextDisabled("Controls");
    if (!controller_handle) {
        ImGui::TextDisabled("No controller detected.");
    } else {
        ImGui::Text("Controller: %s", controller_name.c_str());
        ImGui::TextDisabled("Profile: %s", controller_profile_label(controller_type));
    }
    // Device 1 is the keyboard and 2 the controller. The action table is split at kJoypadActions:
    // the gameplay editors take the entries from 0 up to it, the shortcut editors those from it up
    // to kActionCount.
    draw_binding_editor("Keyboard Gameplay", 1, keyboard_bindings, 0, kJoypadActions);
    ImGui::Spacing();
    draw_binding_editor("Controller Gameplay", 2, controller_bindings, 0, kJoypadActions);
    ImGui::Spacing();
    draw_binding_editor("Keyboard Shortcuts", 1, keyboard_bindings, kJoypadActions, kActionCount);
    ImGui::Spacing();
    draw_binding_editor("Controller Shortcuts", 2, controller_bindings, kJoypadActions, kActionCount);
    if (capture_active) {
        ImGui::Separator();
        ImGui::TextDisabled("%s", capture_notice_text(capture_device, capture_action, capture_slot).c_str());
        if (overlay_button("Cancel Capture")) {
            // Clearing the flag ends the capture and removes this notice from the next frame.
            capture_active = false;
            capture_device = 0;
            capture_slot = 0;
        }
    }
    if (overlay_button("Reset Controls")) {
        default_bindings();
        compose_joypad();
        save_prefs();
    }
    ImGui::TextDisabled("Shortcuts: fast forward, max speed, savestates, overlay, mute, menu.");
}

void diagnostics_pane(const gb_context_t *ctx, int window_w, int window_h) {
    ImGui::Spacing();
    ImGui::TextDisabled("Diagnostics");
    // This is the UI library's own rolling average over UI frames, not the presenter's count of
    // new frames that overlay_measured_fps gives.
    ImGui::Text("FPS: %.1f", ImGui::GetIO().Framerate);
    // The factor comes from the width alone, against the 160-pixel Game Boy screen: a viewport 800
    // wide reads 5.00x. In a stretched picture the vertical factor can differ.
    ImGui::Text("Window: %d x %d  \xC2\xB7  Viewport: %d x %d (%.2fx)", window_w, window_h, viewport.w,
                viewport.h, viewport.w / 160.0);
    // The block stays hidden until a fallback, an interpreter entry or a coverage gap has been
    // recorded, and also when there is no context.
    if (ctx && (ctx->total_misses || ctx->interp_entries || ctx->coverage_gap)) {
        ImGui::Text("Frame Fallbacks: %u", ctx->frame_misses);
        // The casts make the arguments match %llu whatever integer type the counters have.
        ImGui::Text("Total Fallbacks: %llu", static_cast<unsigned long long>(ctx->total_misses));
        ImGui::Text("Interp Instr: frame %llu total %llu",
                    static_cast<unsigned long long>(ctx->frame_interp_instructions),
                    static_cast<unsigned long long>(ctx->interp_instructions));
        const gb_hotsite_t &hot = ctx->hotsites[0];
        if (hot.used && hot.entries)
            ImGui::Text("Top Hotspot: %03X:%04X (%llu hits)", hot.bank, hot.addr,
                        static_cast<unsigned long long>(hot.entries));
        if (ctx->coverage_gap)
            ImGui::Text("Coverage Gap: %02X at %03X:%04X", ctx->coverage_gap_opcode, ctx->coverage_gap_bank,
                        ctx->coverage_gap_addr);
    }
    ImGui::Spacing();
    ImGui::TextDisabled("Toggle menu: %s", "Guide / Home: Settings Menu");
    ImGui::TextDisabled("Escape also opens or closes the menu.");
}

} // namespace

void overlay_advanced_section(gb_context_t *ctx) {
    // The size stays 0 x 0 without a window. It is read before display_pane runs, so a resize
    // chosen in this frame shows up in a later one.
    int window_w = 0, window_h = 0;
    if (game_window)
        SDL_GetWindowSize(game_window, &window_w, &window_h);
    display_pane();
    audio_pane();
    controls_pane();
    diagnostics_pane(ctx, window_w, window_h);
}
