/*
 * Draws the control for one mod option and passes a finished edit to the mod table, with the
 * status line helpers and integer rules this needs. draw_mod_feature_option picks the control by
 * kind, gathers the new value as text and calls set_feature_option once, at the end. Text and
 * integer edits span many frames, so g_text_edit and integer_cache hold the unfinished input
 * between them. A refused change is reported through the status line.
 */
#include "mod_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher_model.h"
#include "page_services.h"
#include "zephra_launcher_mods.h"

char *mods_status(LauncherModel *m) {
    return m->status_line;
}

namespace {
// Copy of the last success message; the status line counts as good only while it still equals
// this.
std::string g_success_line;
}

void mods_status_success(LauncherModel *m, const char *text) {
    std::snprintf(m->status_line, kModsStatusSize, "%s", text ? text : "");
    // Copied back from the status line rather than from text, so a message cut to 255 bytes still
    // compares equal.
    g_success_line = m->status_line;
}

bool mods_status_good(LauncherModel *m) {
    return m->status_line[0] && g_success_line == m->status_line;
}

const char *mods_error_text(const ZephraLauncherCMods *mods) {
    const char *why = mods && mods->last_error ? mods->last_error(mods->user) : nullptr;
    return why && why[0] ? why : "The mod operation failed.";
}

void mods_report_error(LauncherModel *m) {
    launcher_set_mod_error(m);
}

void mods_recheck_bios(LauncherModel *m) {
    if (m && m->needs_bios)
        bios_refresh_status(m);
}

// ImGui takes "##" in a label as the start of a hidden id. A blank after each "#" that precedes
// another prevents this: "a##b" becomes "a# #b" and "###" becomes "# # #". The suffix is added
// afterwards, so its own marks keep their meaning.
void mods_safe_label(char *out, size_t size, const char *text, const char *id_suffix) {
    if (!size)
        return;
    std::string s;
    for (const char *p = text ? text : ""; *p; ++p) {
        s += *p;
        if (*p == '#' && p[1] == '#')
            s += ' ';
    }
    std::snprintf(out, size, "%s%s", s.c_str(), id_suffix ? id_suffix : "");
}

int64_t mod_integer_from_text(const char *value, int64_t min) {
    if (!value || !value[0])
        return 0;
    // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise spoil a good number.
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(value, &end, 10);
    // Trailing characters reject the whole text: "12x" gives min, not 12.
    if (errno == ERANGE || !end || *end)
        return min;
    return v;
}

int64_t mod_integer_clamp(int64_t value, int64_t min, int64_t max) {
    if (value > max)
        value = max;
    if (value < min)
        value = min;
    return value;
}

int64_t mod_integer_commit(int64_t value, int64_t min, int64_t max, int64_t step) {
    value = mod_integer_clamp(value, min, max);
    const uint64_t s = static_cast<uint64_t>(step < 1 ? 1 : step);
    // The distance from min is taken unsigned, since it can exceed the int64_t range when min is
    // very low. With min 1, max 10 and step 4, a value of 10 has off = 9 % 4 = 1 and becomes 9;
    // the grid is 1, 5, 9, so max itself may be unreachable.
    const uint64_t off = (static_cast<uint64_t>(value) - static_cast<uint64_t>(min)) % s;
    return static_cast<int64_t>(static_cast<uint64_t>(value) - off);
}

void mod_choice_preview(const ZephraLauncherCMods *mods, const ZephraLauncherCModFeature *f,
                        const ZephraLauncherCModOption *o, char *out, size_t size) {
    // Written first as the fallback, so out is filled even when no choice matches or the table
    // cannot describe choices.
    std::snprintf(out, size, "%s", o->value);
    if (!mods || !mods->describe_feature_choice)
        return;
    for (int i = 0; i < o->choice_count; ++i) {
        ZephraLauncherCModChoice c{};
        if (!mods->describe_feature_choice(mods->user, f->package_id, f->id, o->key, i, &c))
            continue;
        if (std::strcmp(c.value, o->value) == 0) {
            std::snprintf(out, size, "%s", c.label[0] ? c.label : c.value);
            return;
        }
    }
}

namespace {

// The option's label as text, then the control 260 pixels from the line start and 230 wide.
void place_control(const ZephraLauncherCModOption *o, float width = 230.0f) {
    const float x = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o->label);
    ImGui::SameLine(x + 260.0f);
    ImGui::SetNextItemWidth(width);
}

// A choice control is at least the usual width and wide enough for its longest choice, so no label is
// cut off in the closed combo.
float choice_control_width(ZephraLauncherCMods *mods, const ZephraLauncherCModFeature *f,
                           const ZephraLauncherCModOption *o) {
    float widest = 0.0f;
    for (int i = 0; mods->describe_feature_choice && i < o->choice_count; ++i) {
        ZephraLauncherCModChoice c{};
        if (mods->describe_feature_choice(mods->user, f->package_id, f->id, o->key, i, &c))
            widest = std::max(widest, ImGui::CalcTextSize(c.label[0] ? c.label : c.value).x);
    }
    // The frame height allows for the combo's square arrow button, beside the padding on both
    // sides of the text.
    const float frame = widest + ImGui::GetStyle().FramePadding.x * 2.0f + ImGui::GetFrameHeight();
    return std::max(230.0f, frame);
}

// One buffer serves all text options, with id naming the field being edited and 0 meaning none.
struct TextEdit {
    ImGuiID id = 0;
    char buffer[128] = {};
} g_text_edit;

// shown is the number in the field; seen is the option text it was last matched to, which tells an
// outside change from an edit in progress.
struct IntegerEntry {
    int64_t shown = 0;
    std::string seen;
};

std::unordered_map<ImGuiID, IntegerEntry> &integer_cache() {
    static std::unordered_map<ImGuiID, IntegerEntry> cache;
    return cache;
}

} // namespace

bool draw_mod_option_text(const ZephraLauncherCModOption *o, char out[128]) {
    place_control(o);
    const ImGuiID id = ImGui::GetID("##text");
    // A field not being edited is refilled from the option each frame and so follows outside
    // changes. Once it is activated its id is stored, and the refill stops so that typing is not
    // overwritten.
    if (g_text_edit.id != id)
        std::snprintf(g_text_edit.buffer, sizeof g_text_edit.buffer, "%s", o->value);
    ImGui::InputText("##text", g_text_edit.buffer, sizeof g_text_edit.buffer);
    if (ImGui::IsItemActivated())
        g_text_edit.id = id;
    bool committed = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        std::snprintf(out, 128, "%s", g_text_edit.buffer);
        committed = true;
    }
    if (ImGui::IsItemDeactivated() && g_text_edit.id == id)
        g_text_edit.id = 0;
    return committed;
}

bool draw_mod_option_integer(const ZephraLauncherCModOption *o, char out[128]) {
    place_control(o);
    const ImGuiID id = ImGui::GetID("##integer");
    IntegerEntry &e = integer_cache()[id];
    // Reloads only when the option's text differs from the one last seen; doing it every frame
    // would discard a number half typed.
    if (e.seen != o->value) {
        e.shown = mod_integer_clamp(mod_integer_from_text(o->value, o->minimum), o->minimum, o->maximum);
        e.seen = o->value;
    }
    int64_t step = o->step < 1 ? 1 : o->step;
    const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.shown, &step, nullptr);
    // Typing can change the number at each keystroke, so while the item is active the commit waits
    // for the edit to end. A change that leaves the item inactive commits at once.
    const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
    if (!commit)
        return false;
    e.shown = mod_integer_commit(e.shown, o->minimum, o->maximum, o->step);
    std::snprintf(out, 128, "%lld", static_cast<long long>(e.shown));
    // Remembers the committed text. If the table takes it, nothing reloads; if it refuses or
    // alters it, the option's text differs from seen next frame and the field returns to the
    // table's value.
    e.seen = out;
    return true;
}

// Needs a non-null m->mods. The callbacks in that table may be null: without
// describe_feature_choice the combo lists nothing, and without set_feature_option a change ends as
// an error.
void draw_mod_feature_option(LauncherModel *m, const ZephraLauncherCModFeature *f,
                             const ZephraLauncherCModOption *o) {
    ZephraLauncherCMods *mods = m->mods;
    // The key keeps the fixed ids such as "##text" apart between options, which the two edit
    // caches also rely on.
    ImGui::PushID(o->key);
    char value[128];
    std::snprintf(value, sizeof value, "%s", o->value);
    if (o->read_only)
        ImGui::BeginDisabled();
    bool changed = false;
    if (o->kind == kModOptionBool) {
        char label[160];
        mods_safe_label(label, sizeof label, o->label, "###bool");
        // Only the exact text "true" counts as on; any other value shows an empty box.
        bool on = std::strcmp(o->value, "true") == 0;
        if (ImGui::Checkbox(label, &on)) {
            std::snprintf(value, sizeof value, "%s", on ? "true" : "false");
            changed = true;
        }
    } else if (o->kind == kModOptionChoice) {
        place_control(o, choice_control_width(mods, f, o));
        char preview[128], shown[160];
        mod_choice_preview(mods, f, o, preview, sizeof preview);
        mods_safe_label(shown, sizeof shown, preview, nullptr);
        if (ImGui::BeginCombo("##choice", shown)) {
            for (int i = 0; mods->describe_feature_choice && i < o->choice_count; ++i) {
                ZephraLauncherCModChoice c{};
                if (!mods->describe_feature_choice(mods->user, f->package_id, f->id, o->key, i, &c))
                    continue;
                char item[160], suffix[24];
                // The index in the id keeps two choices with the same label separate.
                std::snprintf(suffix, sizeof suffix, "###choice%d", i);
                mods_safe_label(item, sizeof item, c.label, suffix);
                const bool current = std::strcmp(c.value, o->value) == 0;
                if (ImGui::Selectable(item, current)) {
                    std::snprintf(value, sizeof value, "%s", c.value);
                    changed = true;
                }
                if (current)
                    ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
    } else if (o->kind == kModOptionText) {
        changed = draw_mod_option_text(o, value);
    } else {
        changed = draw_mod_option_integer(o, value);
    }
    // Read before the tooltip adds items of its own, since the test refers to the last item drawn.
    const bool hovered = ImGui::IsItemHovered();
    if (o->read_only)
        ImGui::EndDisabled();
    if (hovered && o->description[0]) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420.0f);
        ImGui::TextUnformatted(o->description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    if (!o->read_only && changed) {
        if (!mods->set_feature_option ||
            !mods->set_feature_option(mods->user, f->package_id, f->id, o->key, value))
            mods_report_error(m);
        // Runs after a refused change too, not only after an accepted one.
        mods_recheck_bios(m);
    }
    ImGui::PopID();
}
