/*
 * Decides which BIOS file the launcher uses, keeps its status in the model and draws the system
 * panel that shows and changes it. A pick or a clear goes through bios_select_file, which has the
 * host check the candidate and then stores it, refuses it, or holds it in pending_bios because it
 * needs preparing first. bios_store_path commits a choice and writes the configuration.
 * bios_refresh_status rebuilds the flags and status text from settings.bios_path, and the drawing
 * code and the play checks read those, so it has to run after the path changes.
 */
#include <imgui.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content_pages.h"
#include "file_opens.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "setup_pages.h"

namespace {

bool readable(const char *path) {
    return file_opens(path);
}

// An absolute path with symbolic links resolved, or the path itself when that fails; cut to 511.
// The absolute form of path into out; false (out untouched, the reason on the status line) when it does
// not fit, since a cut path names another file.
bool resolve_into(LauncherModel *m, char *out, size_t size, const char *path) {
    char resolved[PATH_MAX];
    const char *whole = path && path[0] && realpath(path, resolved) ? resolved : path;
    // A length equal to size is refused too, since the NUL needs a byte: a 512 byte buffer takes
    // at most 511 characters.
    if (whole && std::strlen(whole) >= size) {
        launcher_report_long_path(m, whole, size);
        return false;
    }
    launcher_copy_text(out, size, whole);
    return true;
}

// The host's check of a candidate; false when the product has no check callback.
bool host_check(LauncherModel *m, const char *bios, ZephraLauncherCBiosStatus *out, int *ran) {
    // Cleared first, so a field the callback leaves alone reads as zero. The callback that also
    // gets the content path is preferred over the plain one. Its return value goes to ran, which
    // keeps "the check did not run" (ran 0) apart from "there is no check" (false).
    std::memset(out, 0, sizeof *out);
    if (m->bios_status)
        *ran = m->bios_status(m->bios_status_user, bios, m->content_path[0] ? m->content_path : "", out);
    else if (m->bios_check_plain)
        *ran = m->bios_check_plain(bios, out);
    else
        return false;
    return true;
}

const char *profile_id(const LauncherModel *m) {
    return m->profile && m->profile->id ? m->profile->id : "";
}

void bios_on_pick(LauncherModel *m, const char *path) {
    if (m && path)
        bios_select_file(m, path);
}

} // namespace

// Recomputes the BIOS flags and text from the stored path. It starts by wiping them, including
// bios_pick_rejected and any message about a refused pick, so a caller that wants its own message
// on screen must set it after this call.
void bios_refresh_status(LauncherModel *m) {
    if (!m)
        return;
    m->bios_builtin_found = m->bios_pick_rejected = m->bios_warning = m->bios_needs_prepare = 0;
    m->bios_ok = 0;
    m->bios_status_text[0] = '\0';
    if (!m->needs_bios) {
        m->bios_ok = 1;
        return;
    }
    const char *path = m->settings.bios_path;
    ZephraLauncherCBiosStatus st;
    int ran = 0;
    // Without a host check, an empty path means OpenBIOS and is fine, while a chosen file only has
    // to open.
    if (!host_check(m, path, &st, &ran)) {
        if (!path[0]) {
            m->bios_ok = 1;
            launcher_copy_text(m->bios_status_text, sizeof m->bios_status_text, "Using OpenBIOS.");
        } else if (readable(path)) {
            m->bios_ok = 1;
        } else {
            launcher_copy_text(m->bios_status_text, sizeof m->bios_status_text, "BIOS file not found.");
        }
        return;
    }
    if (!ran) {
        launcher_copy_text(m->bios_status_text, sizeof m->bios_status_text, "BIOS verification failed.");
        return;
    }
    st.text[sizeof st.text - 1] = '\0';
    m->bios_builtin_found = st.builtin_bios ? 1 : 0;
    m->bios_warning = st.retail_flag ? 1 : 0;
    if (path[0]) {
        // A BIOS built into the program makes the state good even when st.ok is 0.
        m->bios_ok = st.ok || st.builtin_bios ? 1 : 0;
        m->bios_needs_prepare = st.needs_prepare ? 1 : 0;
        launcher_copy_text(m->bios_status_text, sizeof m->bios_status_text, st.text);
    } else if (st.ok || st.builtin_bios) {
        m->bios_ok = 1;
        // With a bios_label an empty text is kept empty, and draw_system_controls then shows the
        // label followed by "OK". Without a label the OpenBIOS line fills the gap.
        launcher_copy_text(m->bios_status_text, sizeof m->bios_status_text,
                           st.text[0] || m->bios_label ? st.text : "Using OpenBIOS.");
    } else {
        launcher_copy_text(m->bios_status_text, sizeof m->bios_status_text, st.text);
    }
}

// Reads what the last bios_refresh_status found and runs no check of its own.
int bios_needs_retail(const LauncherModel *m) {
    return m && m->needs_bios && !m->bios_builtin_found ? 1 : 0;
}

int bios_retail_missing(const LauncherModel *m) {
    return bios_needs_retail(m) && !m->bios_ok ? 1 : 0;
}

void bios_store_path(LauncherModel *m, const char *path) {
    if (!m)
        return;
    if (path && path[0]) {
        // A path that does not fit ends the call here, with the old setting, the pending pick and
        // the written configuration all untouched.
        if (!resolve_into(m, m->settings.bios_path, sizeof m->settings.bios_path, path))
            return;
    } else
        m->settings.bios_path[0] = '\0';
    // The choice is now final, so the candidate on hold and the path kept for going back are both
    // dropped.
    m->pending_bios[0] = '\0';
    m->has_previous_bios = 0;
    m->previous_bios[0] = '\0';
    bios_refresh_status(m);
    write_content_cfg(m);
}

// Takes a picked file, or an empty path to go back to the default. There are four outcomes:
// nothing changes, the path is stored, the pick is refused with a message, or it is held in
// pending_bios until it has been prepared.
void bios_select_file(LauncherModel *m, const char *path) {
    if (!m)
        return;
    char candidate[512] = "";
    if (path && path[0] && !resolve_into(m, candidate, sizeof candidate, path)) {
        m->bios_pick_rejected = 1;
        return;
    }
    const char *current = m->settings.bios_path;
    // The candidate is already resolved here, so picking a symbolic link to the stored file counts
    // as no change.
    if ((current[0] && std::strcmp(candidate, current) == 0) || (!current[0] && !candidate[0]))
        return;
    ZephraLauncherCBiosStatus st;
    int ran = 0;
    if (!host_check(m, candidate, &st, &ran)) {
        bios_store_path(m, candidate);
        return;
    }
    if (!ran) {
        // A check that did not run says nothing against the file, so a real candidate is sent down
        // the needs-preparing route and not refused.
        std::memset(&st, 0, sizeof st);
        launcher_copy_text(st.text, sizeof st.text, "BIOS verification failed.");
        st.needs_prepare = candidate[0] ? 1 : 0;
    }
    st.text[sizeof st.text - 1] = '\0';
    // An empty candidate is stored whatever the check said, so going back to the default cannot be
    // refused.
    if (!candidate[0] || (st.ok && !st.needs_prepare)) {
        bios_store_path(m, candidate);
        return;
    }
    if (!st.ok && !st.needs_prepare) {
        // The stored path stays in force and bios_ok still describes it. No refresh follows,
        // because it would wipe this message and the rejected flag.
        launcher_copy_text(m->bios_status_text, sizeof m->bios_status_text,
                           st.text[0] ? st.text : "That file is not a usable BIOS.");
        m->bios_pick_rejected = 1;
        return;
    }
    static const char kPrepare[] = "This retail BIOS is not compiled into the current build. Generate & "
                                   "rebuild to add it (or Use OpenBIOS).";
    launcher_copy_text(m->pending_bios, sizeof m->pending_bios, candidate);
    launcher_copy_text(m->bios_status_text, sizeof m->bios_status_text, st.text[0] ? st.text : kPrepare);
    // Outside the wizard settings.bios_path keeps the old file while the switch modal is open; the
    // candidate lives in pending_bios alone.
    if (!m->wizard_open) {
        m->bios_switch_open = 1;
        return;
    }
    // Only the first switch saves the old path: going from A to B and then to C keeps A. The copy
    // must come before the next one, because current points into settings.bios_path and would read
    // the new path afterwards.
    if (!m->has_previous_bios)
        launcher_copy_text(m->previous_bios, sizeof m->previous_bios, current);
    launcher_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, candidate);
    m->has_previous_bios = 1;
    bios_refresh_status(m);
    // The refresh may have left the text empty, so the reason for preparing is put back.
    if (!m->bios_status_text[0])
        launcher_copy_text(m->bios_status_text, sizeof m->bios_status_text, st.text[0] ? st.text : kPrepare);
}

// Drops the candidate and leaves the stored path alone. The closing refresh replaces the
// candidate's message with the status of the BIOS in force, and the wizard reopens if the modal
// was reached from it.
void bios_close_switch_modal(LauncherModel *m) {
    if (!m)
        return;
    m->bios_switch_open = 0;
    m->pending_bios[0] = '\0';
    if (m->back_to_wizard) {
        m->back_to_wizard = 0;
        m->wizard_open = 1;
    }
    bios_refresh_status(m);
}

// Returns 1 when the chosen BIOS file should stop a launch. A 0 means no objection from this test,
// not that the BIOS is good: with no path chosen it returns 0, and bios_retail_missing answers for
// that case.
int bios_blocks_play(const LauncherModel *m) {
    if (!m || !m->needs_bios || m->job_busy || !m->content_path[0])
        return 0;
    if (std::strcmp(m->content_size_text, "--") == 0 || content_disc_media(m) || !m->settings.bios_path[0])
        return 0;
    // With a bios_label only the need to prepare blocks; without one, a file that is not ok blocks
    // as well.
    if (m->bios_label)
        return m->bios_needs_prepare ? 1 : 0;
    return m->bios_needs_prepare || !m->bios_ok ? 1 : 0;
}

void bios_open_not_ready_modal(LauncherModel *m) {
    if (m)
        m->bios_not_ready_open = 1;
}

void bios_switch_to_openbios(LauncherModel *m) {
    if (!m)
        return;
    m->bios_not_ready_open = 0;
    // The empty path runs through the same check and store as a pick, and does nothing if no file
    // was chosen.
    bios_select_file(m, "");
}

void bios_close_not_ready_modal(LauncherModel *m) {
    if (m)
        m->bios_not_ready_open = 0;
}

void request_bios_picker(LauncherModel *m, const char *title, int in_wizard) {
    if (!m)
        return;
    ContentPickRequest r{};
    launcher_copy_text(r.title, sizeof r.title, title && title[0] ? title : "Select BIOS file");
    // The product's own patterns when it gives any, else the launcher's pair.
    if (m->bios_patterns && m->bios_pattern_count > 0) {
        // Null patterns are skipped without using a slot, and whatever comes after 16 accepted
        // ones is dropped.
        for (int i = 0; i < m->bios_pattern_count && r.pattern_count < 16; ++i)
            if (m->bios_patterns[i])
                r.patterns[r.pattern_count++] = m->bios_patterns[i];
        r.filter_label = m->bios_filter_label ? m->bios_filter_label : "BIOS image";
    } else {
        r.patterns[0] = "*.bin";
        r.patterns[1] = "*.rom";
        r.pattern_count = 2;
        r.filter_label = "BIOS image (.bin .rom)";
    }
    launcher_copy_text(r.start_path, sizeof r.start_path, m->settings.bios_path);
    r.in_setup_wizard = in_wizard ? 1 : 0;
    // The chosen path comes back through this callback with the model set below, and so enters
    // bios_select_file like any other change.
    r.on_pick = bios_on_pick;
    r.model = m;
    run_content_pick(r);
}

void draw_system_panel(LauncherModel *m, const LauncherTheme &t) {
    begin_auto_child("system", 0, true);
    draw_system_controls(m, t);
    end_auto_child();
}

namespace {

// The FMV optimisation offer under the BIOS row: a note and the button that opens its modal, closed
// while there is no content to train on or a job runs.
void draw_fmv_optimize_row(LauncherModel *m, const LauncherTheme &t) {
    ImGui::Dummy(ImVec2(0, 14));
    theme_text_wrapped(t.text_muted, ui_tr("Train this PC on the intro FMV, then rebuild with profile-guided "
                                           "optimization. Safe for rollback netplay — each peer may optimize "
                                           "independently."));
    ImGui::Dummy(ImVec2(0, 8));
    const bool no_content = !m->content_path[0] || !std::strcmp(m->content_size_text, "--");
    const bool enabled = !no_content && !m->job_busy;
    ImGui::BeginDisabled(!enabled);
    if (ImGui::Button(ui_tr("Optimize FMV Playback"), ImVec2(0, 34)))
        open_fmv_optimize_modal(m);
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless this flag is given, and the tooltip is
    // what explains why the button is closed.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", enabled ? "Instrument → play intro (~3 min) → rebuild with PGO. Uses "
                                          "existing generated C (no setup wizard)."
                                : m->job_busy ? "A build job is already running."
                                              : "Select a disc image first.");
}

} // namespace

// Draws the BIOS row and its buttons in one of two layouts. With a bios_label it shows a status
// line in words; without one it offers Browse, and for the "psx" profile a way back to OpenBIOS.
// The buttons change nothing directly but go through request_bios_picker or bios_select_file.
void draw_system_controls(LauncherModel *m, const LauncherTheme &t) {
    if (!m)
        return;
    const float gap = t.sizes[2], spacing = ImGui::GetStyle().ItemSpacing.x;
    draw_section_title(ui_tr("SYSTEM"));
    // Popped at the end of the function, so a return added in between would leave ImGui's style
    // stack unbalanced.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    const char *label = ui_tr("BIOS");
    const float row = ImGui::GetContentRegionAvail().x;
    const bool named = m->bios_label != nullptr;
    const bool gba = std::strcmp(profile_id(m), "gba") == 0, psx = std::strcmp(profile_id(m), "psx") == 0;
    // These widths repeat the ones given to the Select BIOS and Browse buttons below and must
    // change with them, or the right alignment is off.
    const float button_w = named ? 120.0f : 96.0f;
    ImGui::AlignTextToFramePadding();
    theme_text(t.text_muted, label);
    ImGui::SameLine(0, gap);
    // What is left for the path once the label, the gaps and the button are taken out. With a row
    // of 600, a button of 96, spacing 8, a label of 40 and a gap of 12 that is 444; a narrow row
    // stops at 50.
    const float value_w = std::max(50.0f, row - button_w - spacing - ImGui::CalcTextSize(label).x - gap);
    char shown[512];
    const char *value;
    const float *colour = t.text_muted;
    if (m->settings.bios_path[0]) {
        value = m->settings.bios_path;
        colour = t.text;
    } else if (named) {
        value = ui_tr(m->bios_ok ? "Found automatically" : "Not selected");
    } else {
        value = gba ? ui_tr("Retail GBA BIOS required") : "OpenBIOS";
    }
    fit_text_ellipsis(value, shown, sizeof shown, value_w);
    theme_text(colour, shown);
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - button_w);
    char title[160];
    if (named) {
        if (ImGui::Button(ui_tr("Select BIOS..."), ImVec2(120, 34))) {
            std::snprintf(title, sizeof title, "Select %s", m->bios_label);
            request_bios_picker(m, title, 0);
        }
        char status[320];
        if (m->bios_ok) {
            if (m->bios_status_text[0])
                launcher_copy_text(status, sizeof status, m->bios_status_text);
            else
                std::snprintf(status, sizeof status, "%s %s", m->bios_label, ui_tr("OK"));
            // bios_ok can be set while a pick was just refused, because the old file still holds.
            // The text is then about the refused file, so it gets the warning colour.
            theme_text_wrapped(m->bios_pick_rejected ? t.warning : t.good, status);
        } else {
            if (m->bios_status_text[0])
                launcher_copy_text(status, sizeof status, m->bios_status_text);
            else
                std::snprintf(status, sizeof status, "%s %s", m->bios_label, ui_tr("required"));
            theme_text_wrapped(t.warning, status);
        }
        if (m->settings.bios_path[0]) {
            if (ImGui::Button(ui_tr("Clear"), ImVec2(0, 34)))
                bios_select_file(m, "");
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip(
                    "Forget this file and look for %s automatically (beside the game, then in bios/).",
                    m->bios_label);
        }
    } else {
        if (ImGui::Button(ui_tr("Browse"), ImVec2(96, 34)))
            request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file",
                                0);
        // The "psx" profile has this row even with no file chosen, its button then disabled; other
        // profiles get it only when there is a file to clear.
        if (psx || m->settings.bios_path[0]) {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + gap + ImGui::CalcTextSize(label).x);
            if (psx) {
                const bool enabled = m->settings.bios_path[0] != '\0';
                ImGui::BeginDisabled(!enabled);
                if (ImGui::Button(ui_tr("Use OpenBIOS"), ImVec2(0, 34)))
                    bios_select_file(m, "");
                ImGui::EndDisabled();
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                    ImGui::SetTooltip("%s", enabled ? "Switch to bundled OpenBIOS (no rebuild)."
                                                    : "OpenBIOS is already selected.");
                // Reached only for the "psx" profile without a bios_label, and only if the product
                // turns the option on.
                if (m->fmv_optimize)
                    draw_fmv_optimize_row(m, t);
            } else {
                if (ImGui::Button(ui_tr("Clear"), ImVec2(0, 34)))
                    bios_select_file(m, "");
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("%s",
                                      gba ? "Remove this selection. A retail GBA BIOS is required before "
                                            "the game can launch."
                                          : "Stop using this BIOS and go back to the one included with "
                                            "this build.");
            }
        }
    }
    ImGui::PopStyleVar();
}
