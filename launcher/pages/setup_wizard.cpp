// The first-run setup wizard of the generated products: the build toolchain page, then the BIOS and content
// page with the generate step, and the progress modal that takes its place while a setup job runs. It
// keeps no state of its own: everything is read from the model every frame.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "content_pages.h"
#include "launcher_file_browser.h"
#include "launcher_jobs.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "page_services.h"
#include "setup_pages.h"

namespace {

// Null and empty count as the same here, so host and model texts can be passed without a check.
// The returned pointer is one of the two arguments, never a copy, and it is null only if the
// fallback is.
const char *or_text(const char *text, const char *fallback) {
    return text && text[0] ? text : fallback;
}

// Tries part at every position of text and folds case by setting bit 0x20 on both sides: 'P'
// (0x50) and 'p' (0x70) both become 0x70. This suits the plain ASCII names passed by
// setup_console_kind; neither pointer may be null.
bool contains_nocase(const char *text, const char *part) {
    const size_t n = std::strlen(part);
    for (const char *p = text; *p; ++p) {
        size_t i = 0;
        // The test of p[i] is needed as well as the comparison: the terminator folded with 0x20
        // equals a space, so without it a text ending in "GAME" would match the space of "GAME BOY
        // ADVANCE" and the scan would run past the end.
        while (i < n && p[i] && (p[i] | 0x20) == (part[i] | 0x20))
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

// Falls back to a static table of nulls and zeros when the model carries none, so callers can read
// a field without testing the table. The fields themselves may still be null, which is why texts
// go through or_text or an explicit check.
const LauncherSetupHost &host_of(const LauncherModel *m) {
    static const LauncherSetupHost kNone{};
    const LauncherSetupHost *h = launcher_setup_host(m);
    return h ? *h : kNone;
}

// A snapshot taken once per frame by words_of and handed to every section. A click that changes
// the model halfway through a page therefore does not change these flags until the next frame. The
// texts are borrowed from the model or are literals, so do not keep a copy beyond the frame.
struct Words {
    const char *noun;
    const char *title;
    SetupConsoleKind kind;
    // When set, the page asks only for a confirmation of the picks ("already ready") and
    // draw_content_page leaves the generate section out.
    bool ready_build;
    // The selected BIOS needs a prepare step. This wins over ready_build in the page header and
    // swaps the confirm button for the prepare one.
    bool offer;
    const char *content_step;
    const char *generate_step;
};

Words words_of(const LauncherModel *m) {
    Words w;
    w.noun = or_text(m->media_noun, "ROM");
    w.title = or_text(m->title, "this game");
    w.kind = setup_console_kind(m->console_name);
    w.ready_build = setup_can_generate(m) != 0;
    w.offer = bios_prepare_needed(m) != 0;
    // The BIOS section takes number 1 only when the console needs a BIOS. With it the content is
    // step 2 and generating step 3; without it they are 1 and 2.
    w.content_step = m->needs_bios ? "2" : "1";
    w.generate_step = m->needs_bios ? "3" : "2";
    return w;
}

void heading(const LauncherTheme &t, const char *text) {
    theme_text(t.heading, text);
}

void explain(const LauncherTheme &t, const char *text) {
    theme_text_wrapped(t.text_muted, text);
}

// Leaves the cursor on the same line, so the caller must draw the described item right after it.
// Callers align to the frame padding first, which puts the marker level with the buttons that
// follow.
void status_marker(const LauncherTheme &t, bool ok) {
    theme_text(ok ? t.good : t.warning, ok ? "OK" : "Needed");
    ImGui::SameLine();
}

// Cuts the text to width pixels. The colour is chosen from the original text, not from what is
// shown, so the placeholder appears muted while a real value keeps the normal colour. text must
// not be null.
void shortened(const LauncherTheme &t, const char *text, const char *empty, float width) {
    char shown[512];
    fit_text_ellipsis(text[0] ? text : empty, shown, sizeof shown, width);
    theme_text(text[0] ? t.text : t.text_muted, shown);
}

// The result is held in a variable because the pushed padding has to be popped before returning; a
// missing pop would leave the style stack unbalanced for everything drawn later.
bool padded_button(const char *label, ImVec2 size) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    const bool pressed = ImGui::Button(label, size);
    ImGui::PopStyleVar();
    return pressed;
}

// Asks about the last drawn item, so it has to follow its button with no other item between. The
// flag is needed because a disabled item otherwise reports no hover. Despite the name it also
// works on enabled items, and a null text shows nothing.
void tooltip_when_disabled(const char *text) {
    if (text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text);
}

// A link that opens its address in the desktop browser and shows it as a tooltip; absent addresses
// show the label alone.
void link(const LauncherTheme &t, const char *label, const char *url) {
    // This also covers a model without a host table, since host_of then yields null addresses.
    if (!url || !url[0]) {
        theme_text(t.text_muted, label);
        return;
    }
    if (text_link(label))
        SDL_OpenURL(url);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", url);
}

// The two texts are independent and can show together, the status above the error.
void status_lines(const LauncherModel *m, const LauncherTheme &t) {
    if (m->job_status[0])
        theme_text_wrapped(t.good, m->job_status);
    if (m->job_error[0])
        theme_text_wrapped(t.warning, m->job_error);
}

// Only records the choice; nothing is installed until the Next or Update button is pressed. The
// old error is cleared because it may refer to the zip that was just replaced.
void on_toolchain_zip(LauncherModel *m, const char *path) {
    if (!m || !path)
        return;
    launcher_copy_text(m->wizard_path, sizeof m->wizard_path, path);
    m->job_error[0] = '\0';
}

// Unlike the toolchain zip, a picked dump starts its job at once, with no further button to press.
void setup_wizard_on_pick_dump(LauncherModel *m, const char *path) {
    if (m && path)
        launcher_start_disc_prepare(m, path);
}

// The slot comes back from the pick request, where the row that opened the picker stored it, so
// the file lands on the right disc of the set.
void disc_slot_on_pick(LauncherModel *m, int slot, const char *path) {
    if (m && path)
        set_disc_path(m, slot, path);
}

// Step 0 of the wizard. A pending update changes the wording and adds the Skip button, but both
// variants share the same controls and start the same job.
void draw_toolchain_page(LauncherModel *m, const LauncherTheme &t, const Words &w) {
    const bool update = toolchain_update_pending(m) != 0;
    char text[512];
    heading(t, update ? "Toolchain update" : "Build tools");
    // Both alternatives take exactly one %s, the title. A changed text must keep that, because the
    // argument list is shared.
    std::snprintf(
        text, sizeof text,
        update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                 "install for this session, or install from an offline zip."
               : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                 "(cmake-clang-v1), or provide a matching zip for offline setup.",
        w.title);
    explain(t, text);
    ImGui::Dummy(ImVec2(0, 8));
    heading(t, "1. Portable toolchain");
    explain(
        t, "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles "
           "(no per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a "
           "release asset from the repo below).");
    // Shown as soon as either version text is known or an update is pending; a missing one is
    // replaced by a dash. With only the second known as "5", the line reads "Installed: — Latest:
    // 5".
    if (update || m->wizard_text_a[0] || m->wizard_text_b[0]) {
        const char *dash = "\xe2\x80\x94";
        std::snprintf(text, sizeof text, "Installed: %s   Latest: %s",
                      m->wizard_text_a[0] ? m->wizard_text_a : dash,
                      m->wizard_text_b[0] ? m->wizard_text_b : dash);
        theme_text(update ? t.warning : t.good, text);
    }
    theme_text(t.text_muted, "Source / manual download:");
    ImGui::SameLine();
    link(t, "Quillmoor/strathe-toolchains", host_of(m).toolchain_repo_url);
    // The checkbox needs a bool, so it edits a local copy that is written back only on a click.
    // The local already holds the new value below, which makes the zip controls appear or vanish
    // in the same frame.
    bool download = m->wizard_flag != 0;
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
                        &download)) {
        m->wizard_flag = download ? 1 : 0;
        // Switching to the download drops an error left from the zip route; switching it off keeps
        // the message.
        if (download)
            m->job_error[0] = '\0';
    }
    if (!download) {
        ImGui::Dummy(ImVec2(0, 6));
        heading(t, "Toolchain zip");
        explain(t, "Select a cmake-clang-v1-*.zip from Quillmoor/strathe-toolchains releases.");
        link(t, "Open strathe-toolchains releases", host_of(m).toolchain_releases_url);
        ImGui::AlignTextToFramePadding();
        // The marker says only that a path has been chosen. The file itself is not examined here.
        status_marker(t, m->wizard_path[0] != '\0');
        shortened(t, m->wizard_path, "(none selected)", 320);
        ImGui::SameLine();
        if (padded_button("Browse zip\xe2\x80\xa6##tc", ImVec2(128, 32))) {
            // The braces zero every field not set below. The model travels in the request because
            // the callback is a plain function and has no other way to reach it.
            ContentPickRequest r{};
            launcher_copy_text(r.title, sizeof r.title, "Select cmake-clang-v1 toolchain zip");
            r.patterns[0] = "*.zip";
            r.pattern_count = 1;
            r.filter_label = "Toolchain zip archives";
            launcher_copy_text(r.start_path, sizeof r.start_path, m->wizard_path);
            r.in_setup_wizard = 1;
            r.model = m;
            r.on_pick = on_toolchain_zip;
            run_content_pick(r);
        }
    }
    ImGui::Dummy(ImVec2(0, 6));
    status_lines(m, t);
    ImGui::Dummy(ImVec2(0, 6));
    // Asked after the checkbox and the zip button have run, so a change made through the checkbox
    // opens or closes the button in this same frame.
    const bool ready = toolchain_ready(m) != 0;
    ImGui::BeginDisabled(!ready);
    if (ImGui::Button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34)))
        setup_job_start_toolchain(m);
    ImGui::EndDisabled();
    if (!ready)
        tooltip_when_disabled("Enable automatic download or select a toolchain zip");
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34)))
            toolchain_keep_current(m);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Keep the installed toolchain for this session.");
    }
    ImGui::SameLine();
    // Records the result in the model and nothing more: the page is still drawn to its end, and
    // the popup is not closed from here.
    if (ImGui::Button("Quit", ImVec2(100, 34)))
        m->result = 2;
}

// Picks heading and text from four cases in order of priority: a BIOS that has to be prepared by
// its own job, one that needs a rebuild, a build that is already generated, and plain first setup.
// A ready build with a BIOS offer therefore gets the offer's text.
void draw_page_header(LauncherModel *m, const LauncherTheme &t, const Words &w) {
    char head[160], text[640];
    if (w.offer && m->bios_prepare) {
        launcher_copy_text(head, sizeof head, bios_prepare_title(m));
        launcher_copy_text(text, sizeof text, bios_prepare_note(m));
    } else if (w.offer) {
        launcher_copy_text(head, sizeof head, "Rebuild required for this BIOS");
        std::snprintf(
            text, sizeof text,
            "%s was built against a different BIOS. Keep your selection below and choose Generate & "
            "rebuild to compile this one in (you need a disc image for that), or switch back to "
            "OpenBIOS to play now.",
            w.title);
    } else if (w.ready_build) {
        if (m->needs_bios)
            std::snprintf(head, sizeof head, "Confirm BIOS and %s", w.noun);
        else
            std::snprintf(head, sizeof head, "Confirm %s", w.noun);
        if (w.kind == kSetupPsx && m->needs_bios)
            std::snprintf(
                text, sizeof text,
                "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                "picks were cleared from settings.",
                w.title);
        else if (m->needs_bios)
            std::snprintf(
                text, sizeof text,
                "This build is already ready. Confirm a BIOS image and a playable %s below \xe2\x80\x94 "
                "previous picks were cleared from settings.",
                w.noun);
        else
            std::snprintf(
                text, sizeof text,
                "This build is already ready. Confirm a playable %s below \xe2\x80\x94 the previous pick "
                "was cleared from settings.",
                w.noun);
    } else {
        launcher_copy_text(head, sizeof head, "Setup required");
        // Each alternative must contain exactly two %s, title first and noun second, since one
        // snprintf below serves them all. A PlayStation or GBA product that needs no BIOS falls
        // through to the last, general text, while the SNES one is chosen whether or not a BIOS is
        // needed.
        const char *format =
            w.kind == kSetupPsx && m->needs_bios ? "%s needs a %s to launch. You must legally own the dumps."
            : w.kind == kSetupGba && m->needs_bios ? "%s needs a Game Boy Advance BIOS dump and a playable "
                                                     "%s before you can launch. Pick both below "
                                                     "(you must legally own these dumps)."
            : w.kind == kSetupSnes
                ? "%s needs a playable Super Nintendo %s before you can launch. Pick your file "
                  "below (you must legally own this dump)."
            : m->needs_bios
                ? "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you "
                  "must legally own these dumps)."
                : "%s needs a playable %s before you can launch. Pick your file below (you must legally "
                  "own this dump).";
        std::snprintf(text, sizeof text, format, w.title, w.noun);
    }
    heading(t, head);
    explain(t, text);
    ImGui::Dummy(ImVec2(0, 8));
}

// Drawn only when the console needs a BIOS. On PlayStation a retail dump is optional, so an unset
// path is shown as OpenBIOS rather than as a missing file; the other consoles show "(none
// selected)".
void draw_bios_section(LauncherModel *m, const LauncherTheme &t, const Words &w) {
    const bool gba = w.kind == kSetupGba, psx = w.kind == kSetupPsx;
    heading(t, gba ? "1. GBA BIOS (required)" : psx ? "1. PlayStation BIOS (optional)" : "1. BIOS");
    explain(
        t,
        gba ? "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xe2\x80\xa6 \xe2\x80\x94 dumped from "
              "a Game Boy Advance). Setup packages do not ship a redistributable GBA BIOS."
        : psx ? "Optional \xe2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB)."
              : "Browse for a BIOS image required by this console.");
    ImGui::AlignTextToFramePadding();
    status_marker(t, m->bios_ok != 0);
    shortened(t, m->settings.bios_path, psx ? "OpenBIOS" : "(none selected)", 300);
    ImGui::SameLine();
    if (padded_button("Browse BIOS##setup", ImVec2(120, 32)))
        request_bios_picker(m,
                            gba   ? "Select GBA BIOS (gba_bios.bin)"
                            : psx ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                  : "Select BIOS file",
                            1);
    if (psx) {
        ImGui::SameLine();
        // Read once before the button, so its enabled state and its tooltip agree even in the
        // frame where the click changes the selection.
        const bool chosen = m->settings.bios_path[0] != '\0';
        ImGui::BeginDisabled(!chosen);
        if (ImGui::Button("Use OpenBIOS##setup", ImVec2(128, 32)))
            bios_select_file(m, "");
        ImGui::EndDisabled();
        tooltip_when_disabled(chosen ? "Switch to bundled OpenBIOS (no rebuild)."
                                     : "OpenBIOS is already selected.");
    }
    // A BIOS can pass the check above and still need preparing, so either flag turns the text to
    // the warning colour.
    if (m->bios_status_text[0])
        theme_text_wrapped(m->bios_warning || m->bios_needs_prepare ? t.warning : t.text_muted,
                           m->bios_status_text);
    ImGui::Dummy(ImVec2(0, 8));
}

// Used when the set has more than one disc. The counts are taken at the top, so a disc found or
// picked further down changes the counter on the next frame.
void draw_disc_set_section(LauncherModel *m, const LauncherTheme &t, const Words &w) {
    const int count = disc_count(m), present = discs_present_count(m);
    char text[160];
    std::snprintf(text, sizeof text, "%s. Disc images (%d)", w.content_step, count);
    heading(t, text);
    std::snprintf(text, sizeof text, "%d of %d located", present, count);
    theme_text(present < count ? t.warning : t.good, text);
    ImGui::SameLine();
    theme_text(t.text_muted, "- all discs are required.");
    ImGui::SameLine();
    theme_text(t.text_muted, "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(32 * ImGui::GetTextLineHeight());
        // The address may be null, which must not reach the %s below.
        const char *tool = or_text(host_of(m).dump_tool_url, "");
        ImGui::Text(
            "psxzephra games require a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
            "re-release image (.car, e.g. from the Steam Special Edition).\n\nA single-track .bin or .iso "
            "cannot be converted to multitrack. Redump-style dumps are the usual source; you can make your "
            "own from the original disc with redumper (%s).\n\nAlways point Generate at the .cue when one "
            "exists.",
            tool);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle &style = ImGui::GetStyle();
    // The child window has its scrollbar off, so it must be tall enough for every row. With a
    // padding of 8, rows of 26 pixels and 4 discs this gives 16 + 104 = 120 pixels.
    const float h =
        2 * style.WindowPadding.y + ImGui::GetFrameHeightWithSpacing() * static_cast<float>(count);
    if (ImGui::BeginChild("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar)) {
        for (int i = 0; i < count; ++i) {
            // Every row has a button labelled "Browse". Without the row's index on the ID stack
            // they would share one ID and clicks could not be told apart.
            ImGui::PushID(i);
            const float row = ImGui::GetContentRegionAvail().x;
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(disc_label(m, i));
            ImGui::SameLine(72);
            if (disc_present(m, i)) {
                // The path column starts at 72 and leaves 100 pixels at the right: 88 for the
                // button and 12 as a gap. With a row of 560 the path gets 388 pixels and ends at
                // 460, and the button begins at 472.
                shortened(t, disc_path(m, i), "", row - 100 - 72);
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("%s", disc_path(m, i));
            } else if (disc_default_file_name(m, i)[0]) {
                theme_text(t.text_muted, disc_default_file_name(m, i));
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("Look for a file named:\n%s", disc_default_file_name(m, i));
            } else {
                theme_text(t.text_muted, "(not selected)");
            }
            // The lower bound keeps the button out of the label column in a very narrow window: a
            // row of 150 would put it at 62, so it is moved to 72.
            ImGui::SameLine(std::max(72.0f, row - 88));
            if (ImGui::Button("Browse", ImVec2(88, 0))) {
                char title[96];
                std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", disc_label(m, i));
                static const char *const kDiscs[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
                ContentPickRequest r;
                // The count passed here must match the length of kDiscs. The list is static, so
                // its pointers stay valid however long the picker stays open.
                request_game_file_picker(&r, m, title, kDiscs, 6,
                                         "Disc image (.cue .bin .img .iso .car .chd)", 1);
                r.slot = i;
                r.on_pick_slot = disc_slot_on_pick;
                run_content_pick(r);
            }
            ImGui::PopID();
        }
    }
    // EndChild is required whatever BeginChild returned, unlike EndPopup, so it stands outside the
    // if.
    ImGui::EndChild();
    // The search starts from a disc already located, so it needs at least one present and one
    // missing. In a set of 4 it is open for 1 to 3 present. Of the two closed cases only "none
    // yet" gets a tooltip.
    const bool can_find = present >= 1 && present < count;
    ImGui::BeginDisabled(!can_find);
    if (ImGui::Button("Find other discs", ImVec2(150, 28))) {
        // Either outcome goes into job_status, which the page prints further down, so the answer
        // appears in the same frame.
        const int found = locate_other_discs(m);
        if (found > 0)
            std::snprintf(m->job_status, sizeof m->job_status, "Located %d more disc image(s).", found);
        else
            launcher_copy_text(m->job_status, sizeof m->job_status,
                               "No sibling disc images found next to the one you picked -- browse for them.");
    }
    ImGui::EndDisabled();
    if (present == 0)
        tooltip_when_disabled("Pick one disc first, then this looks for the rest.");
}

// The counterpart of the disc set section, for cartridge products and for sets of at most one
// disc.
void draw_single_content_section(LauncherModel *m, const LauncherTheme &t, const Words &w) {
    char text[640];
    std::snprintf(text, sizeof text, "%s. %s image", w.content_step, w.noun);
    heading(t, text);
    if (w.kind == kSetupPsx) {
        std::snprintf(
            text, sizeof text,
            "NOTE: psxzephra games require a .cue + .bin dump of the disc, a .chd compressed dump, or an "
            "official re-release image (.car, e.g. from the Steam Special Edition). Note the number of "
            "tracks required by this project; multitrack discs are often Redump-formatted dumps. You can "
            "generate your own from the original disc with redumper (%s). You cannot convert a "
            "single-track .bin or .iso to multitrack.",
            or_text(host_of(m).dump_tool_url, ""));
        explain(t, text);
        link(t, "Open redumper", host_of(m).dump_tool_url);
    } else {
        explain(t, w.kind == kSetupGba    ? "Select your verified Game Boy Advance ROM (.gba)."
                   : w.kind == kSetupSnes ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                          : "Select your game ROM file.");
    }
    const int verdict = launcher_disc_info(m).disc_verdict;
    // Something is still needed when no path is set, when the size text is "--", or when disc
    // media has verdict 0 or 3. A disc verified with warnings (2) is therefore marked OK, just
    // like a clean pass (1). For other media the verdict is ignored.
    const bool needed = !m->content_path[0] || std::strcmp(m->content_size_text, "--") == 0 ||
                        (content_disc_media(m) && (verdict == 0 || verdict == 3));
    ImGui::AlignTextToFramePadding();
    status_marker(t, !needed);
    shortened(t, m->content_path, "(none selected)", 360);
    ImGui::SameLine();
    char label[48];
    std::snprintf(label, sizeof label, "Browse %s##setup", w.noun);
    if (padded_button(label, ImVec2(128, 32))) {
        char title[96];
        std::snprintf(title, sizeof title,
                      w.kind == kSetupPsx ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s", w.noun);
        // The profile may be null; the picker then gets no patterns, a count of 0 and no filter
        // label.
        const LauncherConsoleProfile *p = m->profile;
        request_rom_picker(m, title, p ? p->patterns : nullptr, p ? p->pattern_count : 0,
                           p ? p->filter_label : nullptr, 1);
    }
    if (content_disc_media(m))
        draw_disc_verification(m, t, ImGui::GetContentRegionAvail().x);
    if (w.kind == kSetupPsx && m->content_path[0]) {
        // The last dot is taken together with its extension, so "game.disc1.bin" gives ".bin". A
        // name without a dot yields null and no hint. The hint is advice only and blocks nothing.
        const char *dot = std::strrchr(m->content_path, '.');
        if (dot && (str_equal_nocase(dot, ".bin") || str_equal_nocase(dot, ".img"))) {
            std::snprintf(
                text, sizeof text,
                "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                "discs are handled correctly.",
                dot);
            theme_text_wrapped(t.warning, text);
        }
    }
    ImGui::Dummy(ImVec2(0, 8));
}

// Offers the generate job in one of two ways, as the host's flag decides: on the content already
// selected above, or on a dump chosen in a picker of its own. Heading, note and button text can
// each be replaced by the host independently.
void draw_generate_section(LauncherModel *m, const LauncherTheme &t, const Words &w) {
    const LauncherSetupHost &h = host_of(m);
    const bool psx = w.kind == kSetupPsx;
    char text[160];
    if (h.generate_heading_text && h.generate_heading_text[0])
        std::snprintf(text, sizeof text, "%s. %s", w.generate_step, h.generate_heading_text);
    else
        std::snprintf(text, sizeof text, psx ? "%s. Generate from disc" : "%s. Convert raw dump (optional)",
                      w.generate_step);
    heading(t, text);
    explain(
        t, or_text(h.generate_note_text,
                   psx ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
                         "with the local SDK, then verifies digests against the game identity. Always point "
                         "Generate at the .cue when one exists."
                       : "If your disc image is a raw dump that this game cannot boot directly, convert it "
                         "here. Output is written next to the game."));
    // The host's text wins. Without one, the label mentions the rebuild only if a build follows
    // the prepare step automatically and a rebuild job exists; otherwise the console decides.
    const char *label = or_text(h.generate_button_text, m->auto_build_after_prepare && m->rebuild
                                                            ? "Generate & rebuild\xe2\x80\xa6"
                                                        : psx ? "Prepare disc\xe2\x80\xa6"
                                                              : "Convert raw dump\xe2\x80\xa6");
    // Here the selected content goes straight to the job, so the button stays closed until a file
    // is set and its size text is not "--".
    if (h.generate_uses_selected_content) {
        const bool ok = m->content_path[0] && std::strcmp(m->content_size_text, "--") != 0;
        ImGui::BeginDisabled(!ok);
        if (ImGui::Button(label, ImVec2(240, 32)))
            launcher_start_disc_prepare(m, m->content_path);
        ImGui::EndDisabled();
        if (!ok) {
            // The buffer can be reused because the heading has already been drawn from it, and
            // label never points into it.
            std::snprintf(text, sizeof text, "Select a verified %s first", w.noun);
            tooltip_when_disabled(text);
        }
    } else if (ImGui::Button(label, ImVec2(240, 32))) {
        ContentPickRequest r{};
        launcher_copy_text(r.title, sizeof r.title,
                           psx ? "Select disc (.cue/.bin/.car)" : "Select raw disc dump to convert");
        static const char *const kPsx[] = {"*.cue", "*.bin", "*.car"};
        static const char *const kRaw[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
        const char *const *patterns = psx ? kPsx : kRaw;
        // The count has to match the chosen list, 3 for kPsx and 7 for kRaw, because the loop
        // below copies exactly that many pointers.
        r.pattern_count = psx ? 3 : 7;
        for (int i = 0; i < r.pattern_count; ++i)
            r.patterns[i] = patterns[i];
        r.filter_label = psx ? "PlayStation disc (.cue/.bin/.car)" : "Disc dump";
        r.in_setup_wizard = 1;
        r.model = m;
        r.on_pick = setup_wizard_on_pick_dump;
        run_content_pick(r);
    }
    ImGui::Dummy(ImVec2(0, 8));
}

// Why the confirm button is closed, first match wins; null when nothing is worth saying.
const char *confirm_blocker(const LauncherModel *m, const Words &w, char *buf, size_t size) {
    // This is the only message composed in buf; the others are literals. The caller must therefore
    // keep the buffer alive until the tooltip has been drawn.
    if (!m->content_path[0]) {
        std::snprintf(buf, size, "Select a %s first", w.noun);
        return buf;
    }
    // The page is not entered while a job runs, so this applies when a button higher up started
    // one in the same frame.
    if (m->job_busy)
        return "Wait for the current job to finish";
    // Comes before the general BIOS check so that the more useful advice wins: a BIOS that both
    // needs preparing and is not accepted gets this text, not "BIOS check required".
    if (m->needs_bios && m->bios_needs_prepare)
        return m->bios_prepare ? "Prepare this BIOS first, or switch to OpenBIOS"
                               : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (m->needs_bios && !m->bios_ok)
        return "BIOS check required";
    if (launcher_netplay_on(m) && content_disc_media(m) && !launcher_disc_info(m).disc_layout_ok)
        return "Disc mount / track layout not accepted";
    // The button can be closed for a reason not listed above; null then simply shows no tooltip.
    return nullptr;
}

// The BIOS and content page; true when the wizard closed itself.
bool draw_content_page(LauncherModel *m, const LauncherTheme &t, const Words &w) {
    draw_page_header(m, t, w);
    if (m->needs_bios)
        draw_bios_section(m, t, w);
    if (disc_count(m) > 1)
        draw_disc_set_section(m, t, w);
    else
        draw_single_content_section(m, t, w);
    // Needs a build that is not generated yet and at least one of the two prepare jobs.
    const bool generate = !w.ready_build && (m->disc_prepare || m->disc_prepare_progress);
    if (generate)
        draw_generate_section(m, t, w);
    // Printed after the sections so that a message they have just set is visible without waiting a
    // frame.
    status_lines(m, t);
    ImGui::Dummy(ImVec2(0, 6));
    bool first = true;
    // Back is optional, so no later button can know whether it opens the row. The first call
    // leaves the cursor at the line start and each later one joins the previous item.
    auto same_line = [&] {
        if (!first)
            ImGui::SameLine();
        first = false;
    };
    if (m->setup_wizard_offered) {
        same_line();
        if (ImGui::Button("Back", ImVec2(100, 34)))
            setup_wizard_back(m);
    }
    // The generate section has its own button, so the prepare button is left out while that
    // section is shown. Control then goes on to one of the two branches below, even though the
    // BIOS offer stands.
    const bool offer_shown = w.offer && !generate;
    if (offer_shown) {
        same_line();
        const char *blocker = bios_prepare_blocker(m);
        // The blocker text does both jobs: a non-null one closes the button and explains why, null
        // opens it and suppresses the tooltip.
        ImGui::BeginDisabled(blocker != nullptr);
        if (ImGui::Button(m->bios_prepare ? bios_prepare_button_label(m) : "Generate & rebuild",
                          ImVec2(220, 34)))
            setup_wizard_apply(m);
        ImGui::EndDisabled();
        tooltip_when_disabled(blocker);
        ImGui::SameLine();
        if (ImGui::Button("Use OpenBIOS", ImVec2(130, 34)))
            bios_select_file(m, "");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Play now with the bundled OpenBIOS (no rebuild).");
    } else if (m->sources_required) {
        // This variant has no confirm button: the page commits by itself in the first frame where
        // a rebuild is available, unless the result is already 3. Until then only Back, if
        // offered, and Quit are drawn.
        if (rebuild_available(m) && m->result != 3) {
            setup_commit_selection(m);
            return true;
        }
    } else {
        same_line();
        char label[64];
        if (!w.ready_build)
            launcher_copy_text(label, sizeof label, "Continue to launcher");
        else if (m->needs_bios)
            std::snprintf(label, sizeof label, "Confirm BIOS and %s", w.noun);
        else
            std::snprintf(label, sizeof label, "Confirm %s", w.noun);
        const bool ok = rebuild_available(m) != 0;
        ImGui::BeginDisabled(!ok);
        if (ImGui::Button(label, ImVec2(220, 34))) {
            setup_commit_selection(m);
            // The early return must close the disabled scope first; otherwise ImGui's stack would
            // be left unbalanced.
            ImGui::EndDisabled();
            return true;
        }
        ImGui::EndDisabled();
        char why[96];
        if (!ok)
            tooltip_when_disabled(confirm_blocker(m, w, why, sizeof why));
    }
    same_line();
    if (ImGui::Button("Quit", ImVec2(100, 34)))
        m->result = 2;
    return false;
}

} // namespace

// Matches by substring, in any letter case, and the first hit wins. "Super Nintendo Entertainment
// System" gives kSetupSnes, while plain "Game Boy" matches nothing and gives kSetupOther, as do
// null and empty names.
SetupConsoleKind setup_console_kind(const char *name) {
    if (!name || !name[0])
        return kSetupOther;
    if (contains_nocase(name, "PLAYSTATION") || contains_nocase(name, "PSX") || contains_nocase(name, "PS1"))
        return kSetupPsx;
    if (contains_nocase(name, "GAME BOY ADVANCE") || contains_nocase(name, "GBA"))
        return kSetupGba;
    if (contains_nocase(name, "SUPER NINTENDO") || contains_nocase(name, "SNES"))
        return kSetupSnes;
    return kSetupOther;
}

void setup_fit_two_lines(const char *text, float max_width, char *out, size_t size) {
    // Wrapped text is as high as its line count times the font size, and the extra pixel absorbs
    // rounding. With a 16-pixel font the limit is 33: two lines (32) pass, three (48) do not.
    const float limit = 2 * ImGui::GetFontSize() + 1;
    auto fits = [&](const char *s) { return ImGui::CalcTextSize(s, nullptr, false, max_width).y <= limit; };
    if (fits(text)) {
        launcher_copy_text(out, size, text);
        return;
    }
    const size_t n = std::strlen(text);
    std::string_view whole(text, n);
    // Steps back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx). For "é",
    // stored as C3 A9, a cut at 1 moves back to 0. Reading text[len] at the full length is fine,
    // since that is the terminator.
    auto candidate = [&](size_t len) {
        while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
            --len; // never cut inside a character
        return std::string(whole.substr(0, len)) + "\xe2\x80\xa6";
    };
    // Halves the range, keeping lo at a length that fits and hi at one that does not. With 10
    // bytes and a longest fit of 6, mid runs 5 (fits), 7 (too long), 6 (fits) and the loop ends
    // with lo at 6. If nothing fits, lo stays 0 and the ellipsis alone is returned.
    size_t lo = 0, hi = n; // the longest prefix that fits lies in [lo, hi)
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (fits(candidate(mid).c_str()))
            lo = mid;
        else
            hi = mid;
    }
    launcher_copy_text(out, size, candidate(lo).c_str());
}

// Has two callers' situations to serve: a job already running when the frame begins, and one
// started by a wizard button in the same frame. It only displays the job's texts and progress and
// offers no way to cancel.
void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme &t) {
    if (!m)
        return;
    const char *id = "Setup progress";
    // Opened only if it is not open yet, because the function runs every frame. The same string is
    // both the popup's ID and its title.
    if (m->job_busy && !ImGui::IsPopupOpen(id))
        ImGui::OpenPopup(id);
    // The SetNextWindow calls apply to the next window begun, so they must stay before
    // BeginPopupModal. The pivot of 0.5 centres the window itself, not its corner.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0));
    if (!ImGui::BeginPopupModal(id, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    heading(t, m->job_detail[0] ? m->job_detail : or_text(host_of(m).generate_button_text, "Setup"));
    char text[320];
    std::snprintf(text, sizeof text, "Please wait \xe2\x80\x94 %s is working. Do not close this window.",
                  or_text(m->title, "this game"));
    explain(t, text);
    ImGui::Dummy(ImVec2(0, 14));
    const float width = ImGui::GetContentRegionAvail().x;
    const char *status = m->job_status[0] ? m->job_status : "Working\xe2\x80\xa6";
    char shown[320];
    setup_fit_two_lines(status, width, shown, sizeof shown);
    // Tested on the full status rather than the shortened one, so a warning phrase that was cut
    // off still changes the colour. The matching is case-sensitive, hence the two spellings.
    const bool alarm = std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
                       std::strstr(status, "DO NOT");
    // Always reserves the height of two lines, the same measure setup_fit_two_lines allows, so the
    // progress bar does not jump when the status changes between one line and two.
    const float block = 2 * ImGui::GetFontSize() + 1;
    const float top = ImGui::GetCursorPosY();
    theme_text_wrapped(alarm ? t.warning : t.heading, shown, width);
    ImGui::SetCursorPosY(top + block);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, theme_vec(t.accent));
    // A negative progress means the amount is not known; the bar then shows the spinner value
    // instead.
    ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : m->job_spinner, ImVec2(width, 14), "");
    ImGui::PopStyleColor();
    if (m->job_error[0]) {
        ImGui::Dummy(ImVec2(0, 8));
        theme_text_wrapped(t.warning, m->job_error, width);
    }
    ImGui::EndPopup();
}

// Entry point, called every frame. It also runs with the wizard closed as long as a job is busy,
// so that the progress stays visible.
void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme &t) {
    if (!m || !m->setup_flows || !(m->wizard_open || m->job_busy))
        return;
    // Polled before anything is drawn, so a job that has just finished is no longer busy in the
    // test below and the wizard can return in this frame.
    launcher_poll_job(m);
    if (m->job_busy) {
        draw_setup_progress_modal(m, t);
        return;
    }
    const char *id = "First-run setup";
    if (m->wizard_open && !ImGui::IsPopupOpen(id))
        ImGui::OpenPopup(id);
    // The embedded file browser is drawn inside the wizard's own popup in place of the page, which
    // is why the window widens from 640 to 720 while it is active.
    const bool browsing = builtin_browser_active() && builtin_browser_embedded();
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(browsing ? 720.0f : 640.0f, 0));
    // The height follows the content but stops at 92% of the work area: 1000 pixels allow 920.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, 0.92f * vp->WorkSize.y));
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    if (browsing) {
        draw_builtin_file_browser(t, 0);
        ImGui::EndPopup();
        return;
    }
    // Taken after the poll, so the page's words and flags reflect what a finished job changed.
    const Words w = words_of(m);
    bool closed = false;
    if (m->setup_wizard_offered && m->wizard_step == 0)
        draw_toolchain_page(m, t, w);
    else
        closed = draw_content_page(m, t, w);
    // The job flag was clear further up, so it can only be set now by a button of this page. The
    // other two cases are a committed selection and a wizard_open flag cleared during the page.
    if (m->job_busy || closed || !m->wizard_open) {
        // A button started a job or the wizard is done: the progress modal shows in this same frame.
        ImGui::CloseCurrentPopup();
        // The wizard's popup has to end before the progress modal is drawn. Popup IDs depend on
        // the window they are opened from, so opening it inside would give another ID than the
        // call at the top of the next frame uses.
        ImGui::EndPopup();
        if (m->job_busy)
            draw_setup_progress_modal(m, t);
        return;
    }
    ImGui::EndPopup();
}
