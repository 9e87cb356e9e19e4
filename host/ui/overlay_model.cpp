/*
 * Turns settings, save-slot files and peer records into the text, checked values and sizes that
 * the drawing code shows. The functions keep no state between calls, so they can be called in any
 * order. Most only compute from their arguments, but the two state-slot functions get a path from
 * state_slot_path and go to the disk, taking filesystem errors as an error code instead of an
 * exception. Slots count from 0 in arguments and from 1 in text.
 */
#include "overlay_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "audio_out.h"
#include "bindings.h"
#include "lan_discovery.h"
#include "save_files.h"

namespace {

constexpr float kWideLayoutWidth = 720.0f;
// Takes precedence over the computed width, so in a very narrow panel the slot buttons may run
// past the edge instead of shrinking further.
constexpr float kMinSlotWidth = 120.0f;
constexpr float kLabelColumnShare = 0.26f;
constexpr float kClearExtra = 12.0f;
constexpr size_t kStatusMax = 511;

} // namespace

// In these tables an entry's position is the value it stands for, so reordering one would change
// what stored settings mean.
const char *const kPaletteLabels[kPaletteCount] = {"DMG", "Game Boy Pocket", "Game Boy Light",
                                                   "Black & White", "Amber (Phosphor)"};
const char *const kScalingModeLabels[4] = {"Pixel Perfect", "Aspect Fit", "Aspect Fill", "Stretch"};
const char *const kFullscreenLabels[3] = {"Off", "Borderless", "Exclusive"};
const char *const kScaleFilterLabels[2] = {"Nearest", "Linear"};
// Entry i stands for scale i + 1, with the 160x144 screen multiplied out: index 4 is 5x, 800x720.
const char *const kWindowSizeLabels[8] = {"1x (160x144)", "2x (320x288)", "3x (480x432)",   "4x (640x576)",
                                          "5x (800x720)", "6x (960x864)", "7x (1120x1008)", "8x (1280x1152)"};

int overlay_effective_speed(int speed_percent, bool max_speed_on, bool fast_forward_held) {
    if (max_speed_on)
        return 500;
    const int speed = speed_percent < 1 ? 100 : speed_percent;
    // Taking the larger value means holding fast forward never slows the game: 100 becomes 250,
    // but a chosen 400 stays 400.
    return fast_forward_held ? std::max(speed, 250) : speed;
}

const char *overlay_speed_note(bool max_speed_on, bool fast_forward_held) {
    // Fast forward is tested first here, whereas overlay_effective_speed tests max speed first.
    // With both active the note names fast forward and the speed is 500.
    if (fast_forward_held)
        return "Fast forward shortcut is active.";
    if (max_speed_on)
        return "Max speed shortcut is active.";
    return nullptr;
}

ui_colour_set theme_colour_set(int theme) {
    switch (theme) {
    case 1:
        return ui_colour_set::light;
    case 2:
        return ui_colour_set::classic;
    default:
        return ui_colour_set::dark;
    }
}

const char *theme_label(int theme) {
    // Going through theme_colour_set keeps the label and the applied colours in step, even for an
    // unknown value: 7 gives the dark set and "Dark".
    switch (theme_colour_set(theme)) {
    case ui_colour_set::light:
        return "Light";
    case ui_colour_set::classic:
        return "Classic";
    default:
        return "Dark";
    }
}

latency_fill_t latency_fill(uint32_t rate, uint32_t latency_ms, uint32_t buffer_frames) {
    const uint32_t t = audio_target_fill(rate, latency_ms, buffer_frames);
    // Halving rounds down, and the floor of 1 keeps the mark above zero: a target of 3 gives 1,
    // and so does a target of 0.
    return {t, std::max<uint32_t>(t / 2, 1)};
}

std::string delete_state_slot(gb_context_t *ctx, int slot) {
    const char *result = "failed";
    std::string detail;
    if (!ctx) {
        detail = "No active game context";
    } else {
        char path[kSavePathSize];
        state_slot_path(path, ctx, slot);
        std::error_code ec;
        const bool removed = std::filesystem::remove(path, ec);
        // remove returns false without an error when there was no file, and false with one when
        // deletion failed. Only the first case gets the "does not exist" text; a failure and a
        // success both report the path.
        if (!removed && !ec)
            detail = "Slot file does not exist";
        else
            detail = path;
        if (removed && !ec)
            result = "succeeded";
    }
    char line[kStatusMax + 1];
    // snprintf cuts a line that doesn't fit at 511 characters and still terminates it, so a long
    // path can lose its end.
    std::snprintf(line, sizeof line, "%s slot %d %s%s%s", "Delete", slot + 1, result,
                  detail.empty() ? "" : ": ", detail.c_str());
    return line;
}

std::string slot_presence_text(gb_context_t *ctx, int slot) {
    bool present = false;
    if (ctx) {
        char path[kSavePathSize];
        state_slot_path(path, ctx, slot);
        std::error_code ec;
        // A directory at that path, or an error while looking, counts as not present. So does a
        // null context, which skips the check.
        present = std::filesystem::is_regular_file(path, ec);
    }
    return "Slot " + std::to_string(slot + 1) + ": " + (present ? "Present" : "Empty");
}

std::string cheats_hint_text(const std::string &game_key) {
    const std::string folder = game_key.empty() ? "cheats/" : "cheats/" + game_key + "/";
    return "No .cht files found in " + folder + ".\nDrop a .cht cheat file there and relaunch.";
}

const char *controller_profile_label(int sdl_type) {
    static const char *const labels[9] = {
        "Xbox 360", "Xbox One",      "PlayStation 3", "PlayStation 4", "Nintendo Switch Pro",
        "Virtual",  "PlayStation 5", "Luna",          "Stadia"};
    // SDL types start at 1 and the table at 0, so type 1 reads labels[0] and type 9 reads
    // labels[8].
    return sdl_type >= 1 && sdl_type <= 9 ? labels[sdl_type - 1] : "Unknown";
}

bool parse_port_text(const char *text, int *port) {
    if (!text || !*text)
        return false;
    long value = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        // Checking after each digit keeps the number small however long the text is: it can't pass
        // 655,359 before being refused. "65535" passes, "65536" fails on its last digit.
        if (value > 65535)
            return false;
    }
    // Refuses "0" and "000". Leading zeros are otherwise accepted, so "0080" gives 80. The
    // caller's port is written only on success.
    if (value < 1)
        return false;
    *port = static_cast<int>(value);
    return true;
}

std::string random_room_code(int (*rng)(void)) {
    const size_t n = std::strlen(kRoomCodeAlphabet);
    std::string code;
    for (int i = 0; i < 6; ++i) {
        const int r = rng();
        // The remainder picks a letter from the 33 in the alphabet: a draw of 35 leaves 2, which
        // is "c".
        code += kRoomCodeAlphabet[static_cast<size_t>(r < 0 ? -r : r) % n];
    }
    return code;
}

peer_row_t peer_row(const lan_peer_t &peer, bool link_ready, const char *link_peer_address) {
    peer_row_t row;
    char text[64];
    std::snprintf(text, sizeof text, "%s:%u", peer.address, static_cast<unsigned>(peer.port));
    row.address = text;
    // The comparison uses the bare address, without the port added for display. A null or empty
    // link address matches no peer.
    row.connected = link_ready && link_peer_address && *link_peer_address &&
                    std::strcmp(link_peer_address, peer.address) == 0;
    // Depends on the link alone, so a ready link disables Connect on every row, not just the
    // connected one.
    row.connect_enabled = !link_ready;
    return row;
}

binding_layout_t binding_editor_layout(float width, float clear_text_width, float frame_padding_x,
                                       float item_spacing_x) {
    binding_layout_t l{};
    // The button's text plus padding on both sides and a fixed extra: text 40 wide with padding 8
    // gives 40 + 16 + 12 = 68.
    l.clear_width = clear_text_width + 2 * frame_padding_x + kClearExtra;
    l.wide = width >= kWideLayoutWidth;
    if (l.wide) {
        l.label_column = width * kLabelColumnShare;
        // After the label column, two clear buttons and four gaps, the rest is split between two
        // slots. Width 1000, clear width 68 and spacing 8 give (1000 - 260 - 136 - 32) / 2 = 286.
        l.slot_width =
            std::max(kMinSlotWidth,
                     (width - kLabelColumnShare * width - 2 * l.clear_width - 4 * item_spacing_x) * 0.5f);
    } else {
        l.label_column = 0;
        // One slot and one clear button share the line: width 400 with the same sizes gives 400 -
        // 68 - 8 = 324, while width 150 leaves 74 and is raised to 120.
        l.slot_width = std::max(kMinSlotWidth, width - l.clear_width - item_spacing_x);
    }
    return l;
}

std::string capture_notice_text(int device, int action, int slot) {
    // An action outside the table is named "?" instead of being used as an index. Any device other
    // than 1 reads as the controller.
    const char *name = action >= 0 && action < kActionCount ? action_display_names[action] : "?";
    return std::string("Waiting for ") + (device == 1 ? "keyboard" : "controller") + " input for " + name +
           " slot " + std::to_string(slot + 1);
}
