/*
 * Draws the launcher's game panel and ROM patch box, and turns their Browse buttons into file
 * picks. A click fills a ContentPickRequest, run_content_pick hands it to the current runner, and
 * the chosen path comes back through complete_content_pick to the request's callback, which
 * updates the model. The built-in browser button skips the runner and delivers its path straight
 * to rom_picker_on_pick. The panel is rebuilt from the model on each draw: it first adds up the
 * height its text and buttons need, then gives the art what is left.
 */
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content_pages.h"
#include "launcher_dialogs.h"
#include "launcher_file_browser.h"
#include "launcher_model.h"
#include "launcher_picker.h"
#include "launcher_platform.h"
#include "launcher_profiles.h"
#include "launcher_text.h"
#include "launcher_textures.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "setup_pages.h"

namespace {

// The core picker's request for a content pick: its kind, title, patterns and starting path.
PickerRequest picker_request_for(const ContentPickRequest &r) {
    // Leaves embedded and on_done alone, so the caller sets them after this returns.
    PickerRequest request;
    request.kind = r.save_dialog ? SaveFile : OpenFile;
    request.title = r.title;
    for (int i = 0; i < r.pattern_count; ++i)
        request.patterns.emplace_back(r.patterns[i]);
    if (r.filter_label)
        request.filter_label = r.filter_label;
    request.initial_path = r.start_path;
    return request;
}

// Hands a request to the launcher core's picker: a desktop dialog or the built-in browser.
void core_picker_runner(const ContentPickRequest &r) {
    PickerRequest request = picker_request_for(r);
    request.embedded = static_cast<uint8_t>(r.in_setup_wizard);
    // The request is captured by value because callers build it as a local variable; a callback
    // that ran after they returned would otherwise read a dead reference.
    request.on_done = [r](const char *path) { complete_content_pick(r, path); };
    run_picker_request(r.model, request);
}

// The one route run_content_pick uses to reach a picker. A null value is allowed and turns into a
// status message there.
ContentPickerRunner g_runner = core_picker_runner;

// Null and empty paths give false before stat is reached. stat follows symbolic links, so a link
// to a regular file passes while a directory does not.
bool regular_file(const char *path) {
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The untranslated word for the game medium, "ROM" when the model has none. Button labels pass it
// through ui_tr, while picker titles use it as it stands.
const char *noun(const LauncherModel *m) {
    return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM";
}

// The product's own patterns when it gives any, else the console profile's.
void content_patterns(const LauncherModel *m, const char *const **patterns, int *count, const char **label) {
    // The three outputs switch together: with product patterns the profile's label is not
    // consulted, even if the product's own label is null. With neither source the result is a null
    // list and a count of 0, which request_game_file_picker accepts.
    if (m->content_patterns && m->content_pattern_count > 0) {
        *patterns = m->content_patterns;
        *count = m->content_pattern_count;
        *label = m->content_filter_label;
        return;
    }
    *patterns = m->profile ? m->profile->patterns : nullptr;
    *count = m->profile ? m->profile->pattern_count : 0;
    *label = m->profile ? m->profile->filter_label : nullptr;
}

// draw_game_panel asks this both when reserving height and when drawing the save row, so the two
// stay in step. No profile means no.
bool memcards_offered(const LauncherModel *m) {
    return m->profile && m->profile->save_kind == 2;
}

// The built-in browser button, for when no desktop dialog can be used.
void draw_builtin_picker_block(LauncherModel *m, const LauncherTheme &t, float w) {
    theme_text_wrapped(t.text_muted, native_picker_failed ? "The desktop file picker could not run."
                                                          : "No desktop file picker (zenity/kdialog) found.");
    char label[64];
    std::snprintf(label, sizeof label, "%s %s (built-in)", ui_tr("Browse For"), ui_tr(noun(m)));
    if (!ImGui::Button(label, ImVec2(w, 28)))
        return;
    const char *const *patterns;
    int count;
    const char *filter;
    content_patterns(m, &patterns, &count, &filter);
    char title[96];
    std::snprintf(title, sizeof title, "Select %s", noun(m));
    ContentPickRequest r;
    // Resets r before filling it, so r needs no initialiser. It sets no on_pick, which is why
    // on_done below names its handler directly.
    request_game_file_picker(&r, m, title, patterns, count, filter, 0);
    PickerRequest request = picker_request_for(r);
    request.kind = OpenFile;
    // Captures only the model pointer, so the model must outlive the open browser.
    request.on_done = [m](const char *path) { rom_picker_on_pick(m, path); };
    open_builtin_picker(m, request);
}

void draw_msu1_block(LauncherModel *m, const LauncherTheme &t, float w) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_vec(t.surface_3));
    ImGui::PushStyleColor(ImGuiCol_Border, theme_vec(t.warning));
    const bool shown = begin_auto_child("msu1_patch_block", w, true,
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Popped straight after the child opens, so the colours reach its frame but not the widgets
    // inside. It sits outside the test on shown because both pushes have already happened.
    ImGui::PopStyleColor(2);
    if (shown) {
        theme_text(t.warning, ui_tr("MSU-1 patch available"));
        theme_text_wrapped(t.text_muted,
                           m->msu1_offer_text && m->msu1_offer_text[0]
                               ? m->msu1_offer_text
                               : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                                 "original is never modified)?");
        ImGui::Dummy(ImVec2(0, 8));
        if (ImGui::Button(ui_tr("Patch ROM"), ImVec2(-1, 32)))
            write_msu1_rom(m);
        ImGui::Dummy(ImVec2(0, t.sizes[0]));
        if (ImGui::Button(ui_tr("Skip (Play Unpatched)"), ImVec2(-1, 32)))
            launcher_skip_msu1_patch(m);
    }
    end_auto_child();
}

// The drawn cartridge that stands in for missing box art.
void draw_cartridge(const LauncherTheme &t, float width, float height) {
    // The body keeps a width of at most 0.72 of its height and is centred. In a 300 by 368 area
    // that is about 265 wide, with 17.5 left on either side.
    const float b = std::min(width, 0.72f * height);
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 p0(cursor.x + (width - b) * 0.5f, cursor.y);
    const ImVec2 p1(p0.x + b, p0.y + height);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p0, p1, theme_colour(t.surface_3), 6);
    dl->AddRect(p0, p1, theme_colour(t.surface_4), 6);
    const float l = 0.52f * b, lh = 1.04f * l;
    const ImVec2 q0(p0.x + (b - l) * 0.5f, p0.y + (height - lh) * 0.5f);
    const ImVec2 q1(q0.x + l, q0.y + lh);
    dl->AddRectFilled(q0, q1, theme_colour(t.accent_dim), 0.1f * l);
    // Three bars across the label's top edge, starting at 0.20, 0.44 and 0.68 of its width. As a
    // bar is 0.12 wide, the last ends at 0.80 and the margins match.
    for (int i = 0; i < 3; ++i) {
        const float x = q0.x + (0.2f + 0.24f * static_cast<float>(i)) * l;
        dl->AddRectFilled(ImVec2(x, q0.y - 0.05f * lh), ImVec2(x + 0.12f * l, q0.y + 0.1f * lh),
                          theme_colour(t.heading), 0.03f * l);
    }
    dl->AddRectFilled(ImVec2(q0.x + 0.16f * l, q0.y + 0.3f * lh), ImVec2(q1.x - 0.16f * l, q1.y - 0.16f * lh),
                      theme_colour(t.surface_2), 0.04f * l);
    // Draw-list shapes do not move the layout cursor, so this claims the space they cover; without
    // it the next widget would land on top of them.
    ImGui::Dummy(ImVec2(width, height));
}

void draw_art(const LauncherTheme &t, float width, float height) {
    const LauncherTexture &tex = launcher_textures().box_art;
    if (tex.id == 0 || tex.width <= 0 || tex.height <= 0) {
        draw_cartridge(t, width, height);
        return;
    }
    // Fits the height first and falls back to the width if the result is too wide, keeping the
    // proportions. A 600 by 400 image in a 300 by 368 area first gets a width of 552, so it ends
    // as 300 by 200.
    float h = height, w = height * static_cast<float>(tex.width) / static_cast<float>(tex.height);
    if (w > width) {
        w = width;
        h = width * static_cast<float>(tex.height) / static_cast<float>(tex.width);
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - w) * 0.5f);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)),
                                                p0, ImVec2(p0.x + w, p0.y + h), ImVec2(0, 0), ImVec2(1, 1),
                                                IM_COL32_WHITE, 4);
    ImGui::GetWindowDrawList()->AddRect(p0, ImVec2(p0.x + w, p0.y + h), theme_colour(t.surface_4), 4);
    // Claims the fitted height rather than the full one, so a wide image lets the content below
    // move up.
    ImGui::Dummy(ImVec2(w, h));
}

} // namespace

// The slot callback wins if both are set. The path is passed on unchecked, so callbacks must cope
// with null themselves, as rom_picker_on_pick does.
void complete_content_pick(const ContentPickRequest &request, const char *path) {
    if (request.on_pick_slot)
        request.on_pick_slot(request.model, request.slot, path);
    else if (request.on_pick)
        request.on_pick(request.model, path);
}

void run_content_pick(const ContentPickRequest &request) {
    if (g_runner)
        g_runner(request);
    else if (request.model)
        // Say so rather than let the button do nothing.
        launcher_copy_text(request.model->status_line, sizeof request.model->status_line,
                           "No file picker is available.");
}

// Resets the whole request before filling it, so callbacks must be set after this call. If out or
// m is null, out is left untouched.
void request_game_file_picker(ContentPickRequest *out, LauncherModel *m, const char *title,
                              const char *const *patterns, int count, const char *filter_label,
                              int in_wizard) {
    if (!out || !m)
        return;
    *out = ContentPickRequest{};
    launcher_copy_text(out->title, sizeof out->title, title && title[0] ? title : "Select game file");
    // Null entries are skipped without using up a slot, and patterns beyond the sixteenth are
    // dropped.
    for (int i = 0; patterns && i < count && out->pattern_count < 16; ++i)
        if (patterns[i])
            out->patterns[out->pattern_count++] = patterns[i];
    out->filter_label = filter_label;
    // The current content file is the preferred starting point, then the path in this environment
    // variable. Either counts only if it is an existing regular file; otherwise start_path stays
    // as the reset left it.
    const char *hint = std::getenv("ZEPHRA_DISC_HINT");
    if (regular_file(m->content_path))
        launcher_copy_text(out->start_path, sizeof out->start_path, m->content_path);
    else if (regular_file(hint))
        launcher_copy_text(out->start_path, sizeof out->start_path, hint);
    out->in_setup_wizard = in_wizard ? 1 : 0;
    out->model = m;
}

// A null path leaves the current content as it is.
void rom_picker_on_pick(LauncherModel *m, const char *path) {
    if (m && path)
        set_content_file(m, path);
}

void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int count,
                        const char *filter_label, int in_wizard) {
    ContentPickRequest r;
    request_game_file_picker(&r, m, title, patterns, count, filter_label, in_wizard);
    // Must follow the fill above, which would clear it.
    r.on_pick = rom_picker_on_pick;
    run_content_pick(r);
}

void content_browse_texts(const LauncherModel *m, char *label, size_t label_size, char *title,
                          size_t title_size) {
    const char *n = noun(m);
    const LauncherSetupHost *host = launcher_setup_host(m);
    const char *sbi = host && host->resolve_sbi ? " / SBI" : "";
    // The number is used only with two or more discs; 0 selects the plain wording. With the noun
    // "Disc", number 2 and an SBI resolver, the untranslated label reads "Browse For Disc 2 / SBI"
    // and the title "Select Disc 2"; without a number both carry the suffix.
    const int number = disc_count(m) >= 2 ? disc_number(m, current_disc_index(m)) : 0;
    char text[48];
    if (number > 0) {
        std::snprintf(text, sizeof text, "%s %s %d%s", ui_tr("Browse For"), ui_tr(n), number, sbi);
        std::snprintf(title, title_size, "Select %s %d", n, number);
    } else {
        std::snprintf(text, sizeof text, "%s %s%s", ui_tr("Browse For"), ui_tr(n), sbi);
        std::snprintf(title, title_size, "Select %s%s", n, sbi);
    }
    launcher_copy_text(label, label_size, text);
}

void open_content_picker(LauncherModel *m) {
    if (!m)
        return;
    const char *const *patterns;
    int count;
    const char *label;
    content_patterns(m, &patterns, &count, &label);
    // Only the title is needed here; button just gives content_browse_texts somewhere to write the
    // label.
    char title[96], button[48];
    content_browse_texts(m, button, sizeof button, title, sizeof title);
    request_rom_picker(m, title, patterns, count, label, 0);
}

// Forcing the built-in picker hides the extra block, whatever the state of the desktop dialog.
bool game_card_builtin_picker_shown(void) {
    return !builtin_picker_forced() && (native_picker_failed || !native_picker_available());
}

void draw_game_card(LauncherModel *m, const LauncherTheme &t) {
    draw_game_panel(m, t, launcher_layout_state().game_card_tall);
}

void draw_game_panel(LauncherModel *m, const LauncherTheme &t, bool fill) {
    if (!m)
        return;
    const bool visible =
        fill ? ImGui::BeginChild("game", ImVec2(0, 0), true) : begin_auto_child("game", 0, true);
    if (visible) {
        const float w = ImGui::GetContentRegionAvail().x;
        const char *n = noun(m);
        const ImGuiStyle &style = ImGui::GetStyle();
        const bool bios_warning = m->bios_label && bios_retail_missing(m);
        // Read once, so the height reserved and the block drawn agree within a frame even if the
        // Browse click between them changes the picker's state.
        const bool builtin_block = game_card_builtin_picker_shown();
        // An estimate of the height everything except the art needs. The conditions below mirror
        // those of the drawing code, so a block added or resized there needs its amount changed
        // here too.
        float reserved = content_disc_media(m) ? 318.0f : 198.0f;
        if (m->disc_count > 1)
            reserved += 62.0f;
        if (m->has_battery_save)
            reserved += 96.0f;
        if (m->has_battery_save || memcards_offered(m))
            reserved += password_editor_extra_height(m, t, w);
        if (memcards_offered(m))
            reserved += 96.0f;
        if (bios_warning)
            reserved += 110.0f;
        if (m->msu1_offer_pending)
            reserved += 198.0f;
        if (builtin_block)
            reserved += 84.0f;
        // The error's length varies, so it is measured wrapped to the panel width instead of using
        // a fixed amount.
        if (m->job_error[0])
            reserved += ImGui::CalcTextSize(m->job_error, nullptr, false, w).y + style.ItemSpacing.y;
        // With 294 reserved and a padding of 8, a 700 high window leaves 390, capped to 368, and a
        // 600 high one leaves 290. At 360 only 50 remain, below the 96 minimum, so the art is
        // dropped and the controls keep the room.
        const float art = std::min(368.0f, launcher_layout_state().dashboard_window_height -
                                               2.0f * style.WindowPadding.y - reserved);
        if (art >= 96.0f) {
            draw_art(t, w, art);
            ImGui::Dummy(ImVec2(0, 10));
        }
        if (content_disc_media(m)) {
            draw_disc_verification(m, t, w);
        } else {
            // The verdict line, centred.
            char verdict[96];
            // An empty path is never ok, so "No ROM loaded" also gets the warning colour.
            const bool ok = m->content_path[0] && content_verified(m);
            if (!m->content_path[0])
                std::snprintf(verdict, sizeof verdict, "No %s loaded", n);
            else
                std::snprintf(verdict, sizeof verdict, ok ? "%s verified" : "%s not recognized", n);
            // Counts the glyph as one font size wide plus a gap of 6, which must match the
            // SameLine spacing below. The clamp to 0 keeps a line wider than the panel from being
            // shifted left.
            const float line = ImGui::GetFontSize() + 6 + ImGui::CalcTextSize(verdict).x;
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - line) * 0.5f));
            draw_check_glyph(ok, t);
            ImGui::SameLine(0, 6);
            theme_text(ok ? t.good : t.warning, verdict);
            if (m->content_refusal[0]) {
                ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
                theme_text_wrapped(t.warning, m->content_refusal);
                ImGui::PopTextWrapPos();
            }
        }
        ImGui::Dummy(ImVec2(0, 10));
        if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
            ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
            auto row = [&](const char *k, const char *v) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                theme_text(t.text_muted, k);
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(v);
            };
            if (!content_disc_media(m) && m->region && m->region[0])
                row(ui_tr("Region"), m->region);
            row(ui_tr("File"), m->content_display_name[0] ? m->content_display_name : "(none)");
            ImGui::EndTable();
        }
        ImGui::Dummy(ImVec2(0, 12));
        char label[48];
        char title[96];
        content_browse_texts(m, label, sizeof label, title, sizeof title);
        if (ImGui::Button(label, ImVec2(w, 34)))
            open_content_picker(m);
        if (builtin_block)
            draw_builtin_picker_block(m, t, w);
        if (bios_warning) {
            ImGui::Dummy(ImVec2(0, 10));
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
            char text[160];
            std::snprintf(text, sizeof text, "%s %s", m->bios_label, ui_tr("required"));
            theme_text_wrapped(t.warning, text);
            if (m->bios_status_text[0])
                theme_text_wrapped(t.text_muted, m->bios_status_text);
            theme_text_wrapped(t.text_muted, ui_tr("Select it in Settings > System."));
            ImGui::PopTextWrapPos();
        }
        if (m->job_error[0])
            theme_text_wrapped(t.warning, m->job_error);
        if (m->msu1_offer_pending) {
            ImGui::Dummy(ImVec2(0, 10));
            draw_msu1_block(m, t, w);
        }
        if (m->has_battery_save || memcards_offered(m)) {
            ImGui::Dummy(ImVec2(0, 8));
            const ImVec2 p = ImGui::GetCursorScreenPos();
            // The line takes no layout space of its own; the Dummy after it provides the gap.
            ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + w, p.y), theme_colour(t.surface_4));
            ImGui::Dummy(ImVec2(0, 6));
            draw_save_row(m, t);
        }
    }
    // The child must be closed even when it was not visible, and by the call that matches how fill
    // opened it.
    if (fill)
        ImGui::EndChild();
    else
        end_auto_child();
}

void draw_rom_patch(LauncherModel *m, const LauncherTheme &t) {
    if (!m || !m->rom_patch_offered)
        return;
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
    draw_section_title(ui_tr("ROM PATCH"));
    // The checkbox edits this copy only. The launcher call makes the change, and the next draw
    // reads the setting again.
    bool enabled = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(ui_tr("Enable ROM patch"), &enabled))
        launcher_toggle_rom_patch(m);
    // Right-aligns the two buttons: 95 and 70 are their widths and 8 the gap between them. With a
    // right edge at 500, Browse runs from 327 to 422 and Clear from 430 to 500. Changing a width
    // below means changing it here.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - (95 + 70 + 8));
    if (ImGui::Button(ui_tr("Browse..."), ImVec2(95, 28))) {
        ContentPickRequest r{};
        launcher_copy_text(r.title, sizeof r.title, "Select ROM patch");
        r.patterns[0] = "*.ips";
        r.patterns[1] = "*.ips32";
        r.patterns[2] = "*.bps";
        r.pattern_count = 3;
        r.filter_label = "ROM patches";
        r.model = m;
        r.on_pick = [](LauncherModel *model, const char *path) {
            // A null path keeps the patch already chosen.
            if (model && path)
                launcher_set_rom_patch(model, path);
        };
        run_content_pick(r);
    }
    ImGui::SameLine(0, 8);
    ImGui::BeginDisabled(!m->settings.rom_patch_path[0]);
    if (ImGui::Button(ui_tr("Clear"), ImVec2(70, 28)))
        launcher_clear_rom_patch(m);
    ImGui::EndDisabled();
    char shown[512];
    fit_text_ellipsis(m->settings.rom_patch_path[0] ? m->settings.rom_patch_path : ui_tr("No patch selected"),
                      shown, sizeof shown, ImGui::GetContentRegionAvail().x);
    theme_text(t.text_muted, shown);
    // The hover test refers to the last item submitted, so it must directly follow the shortened
    // text. The tooltip gives the full path, passed through "%s" so that percent signs in it are
    // not read as formatting.
    if (m->settings.rom_patch_path[0] && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", m->settings.rom_patch_path);
    if (m->rom_patch_note && m->rom_patch_note[0])
        theme_text_wrapped(t.text_muted, m->rom_patch_note);
    if (m->patch_status[0])
        theme_text_wrapped(t.heading, m->patch_status);
    ImGui::EndChild();
}
