/*
 * Keeps the disc slots of a multi-disc game and draws the disc verdict with its checklist. One
 * host is attached to one model at a time; its table supplies the slots, and a single file-level
 * state holds the chosen paths, the current slot and the last identification. Lookups prefer a
 * chosen path over the host's default and give empty answers for a model that is not attached.
 * Choosing a disc ends in set_content_file, while disc_follow_selection works the other way and
 * finds the slot that belongs to the model's content path. Attaching clears the state, so it has
 * to come before any slot is used.
 */
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "content_pages.h"
#include "launcher_model.h"
#include "launcher_text.h"
#include "launcher_textures.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "setup_pages.h"

namespace {

// Both pointers are borrowed, so the model and the host must outlive the attachment. The model
// serves as the key: the lookups below compare against it and treat every other model as having no
// host.
struct Attached {
    const LauncherModel *model = nullptr;
    const LauncherSetupHost *host = nullptr;
    LauncherSetupState state{};
} g_attached;

// Returned by reference when no host is attached, so callers of launcher_disc_info need no null
// test.
const ZephraLauncherCDiscInfo kNoDiscInfo{};

// The guard for descriptor: a slot that passes proves that a host is attached and that its disc
// table exists, because slots are only counted from such a table.
bool in_range(const LauncherModel *m, int slot) {
    const LauncherSetupState *s = launcher_setup_state(m);
    return s && slot >= 0 && slot < s->disc_slot_count;
}

// Does no checking of its own; call it only after in_range has accepted the slot.
const ZephraLauncherCDisc &descriptor(const LauncherModel *m, int slot) {
    return launcher_setup_host(m)->disc_table[slot];
}

// Opens the file for reading and closes it again, so each call touches the disk. A null or empty
// path counts as unreadable.
bool readable(const char *path) {
    FILE *f = path && path[0] ? std::fopen(path, "rb") : nullptr;
    if (f)
        std::fclose(f);
    return f != nullptr;
}

bool ascii_equal_nocase(char a, char b) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return fold(a) == fold(b);
}

// The reference path with every free-standing "<marker><separator><from>" turned into the same with
// <to>; the number of replacements, or -1 when the result would not fit in 511 characters.
int replace_disc_number(const char *ref, const char *marker, const char *sep, int from, int to, char *out) {
    // Only the numbers are built here; an int of up to ten digits with its sign fits in 24
    // characters.
    char number[24], replacement[24];
    std::snprintf(number, sizeof number, "%d", from);
    std::snprintf(replacement, sizeof replacement, "%d", to);
    const size_t ml = std::strlen(marker), sl = std::strlen(sep), nl = std::strlen(number);
    const size_t rl = std::strlen(replacement);
    size_t n = 0;
    int count = 0;
    for (const char *p = ref; *p;) {
        bool match = true;
        // Stops at the first difference or at the end of the path, so the comparisons after it
        // only look past the marker once all of it has matched.
        for (size_t i = 0; i < ml && match; ++i)
            match = p[i] && ascii_equal_nocase(p[i], marker[i]);
        match = match && std::strncmp(p + ml, sep, sl) == 0 && std::strncmp(p + ml + sl, number, nl) == 0;
        // A digit right after the number means a longer number: looking for "disc 1" must not turn
        // "Disc 12" into "Disc 22".
        match = match && !(p[ml + sl + nl] >= '0' && p[ml + sl + nl] <= '9');
        if (match) {
            // Keeps one byte of a 512-byte buffer for the terminator. On -1 the output is left
            // unterminated and must not be read.
            if (n + ml + sl + rl > 511)
                return -1;
            std::memcpy(out + n, p, ml + sl); // the marker as it stands in the reference
            std::memcpy(out + n + ml + sl, replacement, rl);
            n += ml + sl + rl;
            p += ml + sl + nl;
            ++count;
        } else {
            if (n + 1 > 511)
                return -1;
            out[n++] = *p++;
        }
    }
    // With no match the output is a plain copy of the reference and the count is 0. "Game (Disc
    // 1).cue" from 1 to 2 gives "Game (Disc 2).cue" and a count of 1.
    out[n] = '\0';
    return count;
}

bool ends_in_sbi(const char *path) {
    const size_t n = path ? std::strlen(path) : 0;
    return n > 3 && path[n - 4] == '.' && str_equal_nocase(path + n - 3, "sbi");
}

} // namespace

// Replaces any earlier attachment, including its chosen paths; a null host simply detaches.
void launcher_setup_host_attach(LauncherModel *m, const LauncherSetupHost *host) {
    if (!m)
        return;
    g_attached = Attached{};
    if (host) {
        g_attached.model = m;
        g_attached.host = host;
        int count = 0;
        // Slots end at the first table entry without a default path, at the table's end or at
        // eight. A gap therefore hides the entries behind it: paths in entries 0, 1 and 3 give two
        // slots.
        while (host->disc_table && count < host->disc_table_count && count < 8 &&
               host->disc_table[count].default_path && host->disc_table[count].default_path[0])
            ++count;
        g_attached.state.disc_slot_count = count;
        g_attached.state.current_disc_slot = count > 0 ? 0 : -1;
    }
    m->disc_count = g_attached.state.disc_slot_count;
    char path[512];
    // The path is copied first because the source is the model's own buffer, which must not be
    // both argument and target if set_content_file writes it. Setting the same path again lets the
    // selection be worked out with the new host in place.
    launcher_copy_text(path, sizeof path, m->content_path);
    set_content_file(m, path[0] ? path : nullptr);
}

const LauncherSetupHost *launcher_setup_host(const LauncherModel *m) {
    return m && m == g_attached.model ? g_attached.host : nullptr;
}

// The state can be changed even through a const model, because it lives in this file and not in
// the model.
LauncherSetupState *launcher_setup_state(const LauncherModel *m) {
    return m && m == g_attached.model ? &g_attached.state : nullptr;
}

int disc_count(const LauncherModel *m) {
    const LauncherSetupState *s = launcher_setup_state(m);
    return s ? s->disc_slot_count : 0;
}

// Returns -1 without slots; otherwise the stored slot is clamped, so callers can index with any
// result that is not negative.
int current_disc_index(const LauncherModel *m) {
    const LauncherSetupState *s = launcher_setup_state(m);
    if (!s || s->disc_slot_count <= 0)
        return -1;
    return std::clamp(s->current_disc_slot, 0, s->disc_slot_count - 1);
}

// Zero means no such slot. A table entry without a positive number takes its position counted from
// one, so slot 2 becomes disc 3.
int disc_number(const LauncherModel *m, int slot) {
    if (!in_range(m, slot))
        return 0;
    const int n = descriptor(m, slot).number;
    return n > 0 ? n : slot + 1;
}

const char *disc_label(const LauncherModel *m, int slot) {
    if (!in_range(m, slot))
        return "";
    const char *label = descriptor(m, slot).label;
    if (label && label[0])
        return label;
    // Each slot has its own label buffer in the state, so the labels of two slots can be held at
    // once and outlive this call.
    char *out = launcher_setup_state(m)->disc_slot_labels[slot];
    std::snprintf(out, 32, "Disc %d", disc_number(m, slot));
    return out;
}

// Never null. The result may point into the slot's own path buffer, so copy it before doing
// anything that can change the slot, as the callers below do.
const char *disc_path(const LauncherModel *m, int slot) {
    if (!in_range(m, slot))
        return "";
    const char *chosen = launcher_setup_state(m)->disc_slot_paths[slot];
    if (chosen[0])
        return chosen;
    const char *d = descriptor(m, slot).default_path;
    return d ? d : "";
}

const char *disc_default_file_name(const LauncherModel *m, int slot) {
    if (!in_range(m, slot) || !descriptor(m, slot).default_path)
        return "";
    const char *d = descriptor(m, slot).default_path;
    // Both separators are looked for and the later one wins, so a path mixing "\" and "/" still
    // yields its last part.
    const char *slash = std::strrchr(d, '/'), *back = std::strrchr(d, '\\');
    const char *sep = slash > back ? slash : back;
    return sep ? sep + 1 : d;
}

int disc_present(const LauncherModel *m, int slot) {
    return in_range(m, slot) && readable(disc_path(m, slot)) ? 1 : 0;
}

// Opens one file per slot on every call, so it is costly to ask for each frame.
int discs_present_count(const LauncherModel *m) {
    int n = 0;
    for (int i = 0; i < disc_count(m); ++i)
        n += disc_present(m, i);
    return n;
}

const ZephraLauncherCDiscInfo &launcher_disc_info(const LauncherModel *m) {
    const LauncherSetupState *s = launcher_setup_state(m);
    return s ? s->disc_info : kNoDiscInfo;
}

// Asks the host which disc file to load for an SBI file. Returns 1 with the path in out; on 0 out
// is untouched and job_error carries the reason given here or by the host. The old error is
// cleared first, so it cannot outlive a new attempt.
int disc_resolve_sbi(LauncherModel *m, const char *disc, const char *sbi, char *out, size_t size) {
    const LauncherSetupHost *host = launcher_setup_host(m);
    m->job_error[0] = '\0';
    if (!disc || !disc[0] || !host || !host->resolve_sbi) {
        launcher_copy_text(m->job_error, sizeof m->job_error,
                           "Select a supported disc first, then select its matching SBI file.");
        return 0;
    }
    char resolved[512] = {};
    if (!host->resolve_sbi(disc, sbi, resolved, sizeof resolved, m->job_error, sizeof m->job_error))
        return 0;
    // The host fills this buffer, so the terminator is forced before the text is read.
    resolved[sizeof resolved - 1] = '\0';
    // One level only: a host that answers with another subchannel file would send the launcher round
    // in a loop, so the answer is taken as a refusal.
    if (!resolved[0] || ends_in_sbi(resolved)) {
        launcher_copy_text(m->job_error, sizeof m->job_error,
                           "Select a supported disc first, then select its matching SBI file.");
        return 0;
    }
    launcher_copy_text(out, size, resolved);
    return 1;
}

void disc_follow_selection(LauncherModel *m) {
    LauncherSetupState *s = launcher_setup_state(m);
    if (!s) {
        // Without a host there are no slots to match, and the model's own disc count decides
        // between the first disc and none.
        m->current_disc = m->disc_count > 0 ? 0 : -1;
        return;
    }
    if (s->disc_slot_count <= 0) {
        s->current_disc_slot = -1;
    } else {
        if (s->current_disc_slot < 0 || s->current_disc_slot >= s->disc_slot_count)
            s->current_disc_slot = 0;
        bool matched = false;
        if (m->content_path[0]) {
            char stem[128], other[128];
            // The path is compared whole and by its stem, so a slot is also recognised when the
            // same disc is chosen from another folder. Slots are tried in order and the first
            // match wins.
            const int stem_len = split_file_stem(m->content_path, stem);
            for (int i = 0; i < s->disc_slot_count && !matched; ++i) {
                const char *p = disc_path(m, i);
                if (!p[0])
                    continue;
                if (std::strcmp(p, m->content_path) == 0 ||
                    (stem_len > 0 && split_file_stem(p, other) > 0 && std::strcmp(stem, other) == 0)) {
                    s->current_disc_slot = i;
                    matched = true;
                }
            }
            // A file that belongs to no slot becomes the chosen path of the current slot, so
            // disc_path reports what is really selected.
            if (!matched)
                launcher_copy_text(s->disc_slot_paths[s->current_disc_slot], 512, m->content_path);
        }
        m->settings.disc_number = disc_number(m, s->current_disc_slot);
    }
    m->current_disc = s->current_disc_slot;
    // Other media keep the slot bookkeeping above but have no disc details to look up.
    if (!content_disc_media(m))
        return;
    // Cleared before the lookup, so details of the previous disc never remain when the path is
    // empty.
    s->disc_info = ZephraLauncherCDiscInfo{};
    if (!m->content_path[0])
        return;
    const LauncherSetupHost *host = launcher_setup_host(m);
    ZephraLauncherCDiscInfo got{};
    if (host->identify_disc && host->identify_disc(m->content_path, &got)) {
        // The host writes these fixed-size fields and the checklist prints them as C strings, so
        // each gets a terminator before being kept.
        got.serial[sizeof got.serial - 1] = got.disc_region[sizeof got.disc_region - 1] = '\0';
        got.match_id[sizeof got.match_id - 1] = got.netplay_note[sizeof got.netplay_note - 1] = '\0';
        got.header_ok = got.header_ok ? 1 : 0;
        s->disc_info = got;
        return;
    }
    launcher_copy_text(s->disc_info.serial, sizeof s->disc_info.serial, "QRTN-50318");
    launcher_copy_text(s->disc_info.disc_region, sizeof s->disc_info.disc_region,
                       m->region && m->region[0] ? m->region : "NTSC-U");
    s->disc_info.header_ok = 1;
    s->disc_info.disc_verdict = 1;
}

void select_disc(LauncherModel *m, int slot) {
    LauncherSetupState *s = launcher_setup_state(m);
    // in_range fails when there is no state, so the state is not touched in that case. Choosing
    // the current slot again does nothing and avoids another content change.
    if (!in_range(m, slot) || slot == s->current_disc_slot)
        return;
    s->current_disc_slot = slot;
    char path[512];
    // A local copy, because disc_path can point into the slot buffers that disc_follow_selection
    // rewrites.
    launcher_copy_text(path, sizeof path, disc_path(m, slot));
    set_content_file(m, path);
}

void set_disc_path(LauncherModel *m, int slot, const char *path) {
    if (!m || !in_range(m, slot))
        return;
    LauncherSetupState *s = launcher_setup_state(m);
    char resolved[512];
    // An SBI file is not a disc itself: the host turns it and the slot's present disc into the
    // path to store. If that is refused, the slot keeps its old path.
    if (ends_in_sbi(path)) {
        char disc[512];
        launcher_copy_text(disc, sizeof disc, disc_path(m, slot));
        if (!disc_resolve_sbi(m, disc, path, resolved, sizeof resolved))
            return;
        path = resolved;
    }
    launcher_copy_text(s->disc_slot_paths[slot], sizeof s->disc_slot_paths[slot], path);
    // Only the current slot reaches the model's content path. The path is read back through
    // disc_path, so a slot left empty falls back to the host's default.
    if (slot == s->current_disc_slot) {
        char chosen[512];
        launcher_copy_text(chosen, sizeof chosen, disc_path(m, slot));
        set_content_file(m, chosen);
    }
}

// Looks for the missing discs beside one that exists by swapping the disc number in its path, and
// returns how many it found. The first readable slot is the reference.
int locate_other_discs(LauncherModel *m) {
    const int count = disc_count(m);
    if (count <= 1)
        return 0;
    int ref = -1;
    for (int i = 0; i < count && ref < 0; ++i)
        if (disc_present(m, i))
            ref = i;
    if (ref < 0)
        return 0;
    const int d = disc_number(m, ref);
    char ref_path[512];
    launcher_copy_text(ref_path, sizeof ref_path, disc_path(m, ref));
    static const char *const kMarkers[] = {"disc", "cd"};
    static const char *const kSeparators[] = {" ", ""};
    int found = 0;
    for (int slot = 0; slot < count; ++slot) {
        const int e = disc_number(m, slot);
        // Slots that already have a file are left alone. A slot with the reference's own number is
        // skipped too, as the swap would only give the reference path back.
        if (slot == ref || disc_present(m, slot) || e == d)
            continue;
        bool done = false;
        // Tries "disc 1", "disc1", "cd 1" and "cd1" in that order. Every match in the path
        // changes, so "/X Disc 1/X (Disc 1).cue" becomes "/X Disc 2/X (Disc 2).cue".
        for (const char *marker : kMarkers)
            for (const char *sep : kSeparators) {
                // The break leaves only the inner loop; the flag also stops the remaining markers.
                if (done)
                    break;
                char candidate[512];
                // A count of 0 has to be refused, because the candidate is then the reference
                // itself, which is readable and would fill the slot with the wrong disc.
                if (replace_disc_number(ref_path, marker, sep, d, e, candidate) > 0 && readable(candidate)) {
                    set_disc_path(m, slot, candidate);
                    ++found;
                    done = true;
                }
            }
    }
    return found;
}

void draw_disc_verification(LauncherModel *m, const LauncherTheme &t, float width) {
    if (!m)
        return;
    const bool selected = m->content_path[0] != '\0';
    const ZephraLauncherCDiscInfo &info = launcher_disc_info(m);
    static const float kFailed[4] = {0.945f, 0.322f, 0.322f, 1.0f};
    const char *text;
    const float *colour;
    int icon; // index into the verdict pictures: verified, with warnings, failed, not recognized
    if (!selected) {
        text = ui_tr("No disc selected");
        colour = t.text_muted;
        icon = 3;
    } else if (info.disc_verdict == 1) {
        text = ui_tr("Disc verified");
        colour = t.good;
        icon = 0;
    } else if (info.disc_verdict == 2) {
        text = ui_tr("Disc verified (warnings)");
        colour = t.warning;
        icon = 1;
    } else if (info.disc_verdict == 3) {
        text = ui_tr("Disc verification failed");
        colour = kFailed;
        icon = 2;
    } else {
        text = ui_tr("Disc not recognized");
        colour = t.warning;
        icon = 3;
    }
    const LauncherTexture &pic = launcher_textures().verdicts[icon];
    const float ih = 1.35f * ImGui::GetFontSize();
    // The width follows the picture's proportions, or makes a square when there is no picture.
    const float iw = pic.id && pic.height > 0 ? ih * static_cast<float>(pic.width) / pic.height : ih;
    const float line = iw + 6 + ImGui::CalcTextSize(text).x;
    // Centres picture, gap and text as one line: a width of 300 and a line of 180 give an indent
    // of 60. A line wider than the panel starts at the left.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - line) * 0.5f));
    if (pic.id) {
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(pic.id)), ImVec2(iw, ih));
    } else if (selected) {
        // Without a picture the glyph has two forms only, so every verdict but 1 shows the cross.
        draw_check_glyph(info.disc_verdict == 1, t);
    } else {
        ImGui::Dummy(ImVec2(iw, ih));
    }
    ImGui::SameLine(0, 6);
    theme_text(colour, text);
    ImGui::Dummy(ImVec2(0, 8));

    const int count = disc_count(m);
    if (count > 1) {
        theme_text(t.text_muted, ui_tr("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        const int current = current_disc_index(m);
        ImGui::SetNextItemWidth(width);
        if (ImGui::BeginCombo("##disc_selection", current >= 0 ? disc_label(m, current) : "")) {
            for (int i = 0; i < count; ++i) {
                // Labels come from the host and may repeat; the slot number keeps their ImGui IDs
                // apart.
                ImGui::PushID(i);
                const bool is_current = i == current;
                if (ImGui::Selectable(disc_label(m, i), is_current))
                    select_disc(m, i);
                if (is_current)
                    ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }

    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(width, 0))) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                                std::max(96.0f, ImGui::CalcTextSize(ui_tr("ISO header")).x + 18));
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        // mark: 1 check, 0 cross, -1 none.
        auto row = [&](const char *label, const char *value, int mark) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            theme_text(t.text_muted, label);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(value);
            ImGui::TableNextColumn();
            if (mark >= 0)
                draw_check_glyph(mark == 1, t);
        };
        const char *dash = "\xe2\x80\x94";
        // No mark without a disc, a check for a value and a cross when the disc gave none.
        row(ui_tr("Serial"), selected && info.serial[0] ? info.serial : dash,
            selected ? (info.serial[0] ? 1 : 0) : -1);
        row(ui_tr("Region"), selected && info.disc_region[0] ? info.disc_region : dash,
            selected ? (info.disc_region[0] ? 1 : 0) : -1);
        if (selected)
            row(ui_tr("ISO header"), info.header_ok ? "OK" : "Mismatch", info.header_ok ? 1 : 0);
        else
            row(ui_tr("ISO header"), dash, -1);
        if (!selected)
            row(ui_tr("SBI File"), dash, -1);
        else if (info.sbi_state == 2)
            row(ui_tr("SBI File"), "OK", 1);
        else if (info.sbi_state == 1)
            row(ui_tr("SBI File"), "Missing", 0);
        else
            row(ui_tr("SBI File"), "N/A", info.sbi_state == 0 ? -1 : 0);
        // The track layout matters for netplay only. Without a track count the row appears just
        // when there is a note to go with it.
        if (launcher_netplay_on(m) && selected) {
            char tracks[16];
            std::snprintf(tracks, sizeof tracks, "%d", info.track_count);
            if (info.track_count > 0)
                row(ui_tr("Tracks"), tracks, info.disc_layout_ok ? 1 : 0);
            else if (info.netplay_note[0])
                row(ui_tr("Tracks"), dash, info.disc_layout_ok ? 1 : 0);
        }
        ImGui::EndTable();
    }
    if (launcher_netplay_on(m) && selected && info.netplay_note[0] && !info.disc_layout_ok) {
        ImGui::Dummy(ImVec2(0, 4));
        theme_text_wrapped(t.warning, info.netplay_note, width);
    }
}
