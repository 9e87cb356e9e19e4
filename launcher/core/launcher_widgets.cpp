/*
 * Draws the launcher's own widgets with Dear ImGui, several of them by painting into a draw list
 * and submitting an item of the same size, so that layout and input still work. Functions without
 * a theme parameter use the running loop's theme, or the default one when none is set.
 * end_auto_child must follow every begin_auto_child, whatever that returned, whereas end_modal may
 * follow only a begin_modal that returned true. Child heights, the tooltip timer and the layout
 * values are static and carry over between frames, so all calls belong on the interface thread.
 */
#include "launcher_widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_text.h"
#include "launcher_theme.h"

namespace {

const LauncherTheme &current_theme(void) {
    // Built once, on the first call, and kept, so the returned reference stays valid.
    static const LauncherTheme kFallback = launcher_theme_for(nullptr);
    return g_launcher_theme ? *g_launcher_theme : kFallback;
}

} // namespace

ImU32 theme_colour(const float *c, float alpha_scale) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], c[3] * alpha_scale));
}

ImVec4 theme_vec(const float *c) {
    return ImVec4(c[0], c[1], c[2], c[3]);
}

void theme_text(const float *rgba, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(rgba));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void theme_text_wrapped(const float *rgba, const char *text, float width) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(rgba));
    // The library wants an x position within the window, not a width: with the cursor at 20, a
    // width of 300 wraps at 320.
    ImGui::PushTextWrapPos(width > 0 ? ImGui::GetCursorPosX() + width : 0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Draws the label and leaves the cursor on its line, placed so that a value of value_width ends at
// the right edge. From start 10 with 400 available, a value 150 wide begins at 260; a label ending
// at 280 pushes it to 296 instead, keeping the 16 pixel gap.
void draw_setting_label(const char *label, const LauncherTheme &t, float value_width) {
    // Lowers the text to line up with a framed control on the same line.
    ImGui::AlignTextToFramePadding();
    const float start = ImGui::GetCursorPosX();
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t.text_muted));
    ImGui::TextUnformatted(ui_tr(label));
    ImGui::PopStyleColor();
    // Item rectangles are in screen coordinates, but SetCursorPosX counts from the window's left
    // edge with scrolling included, hence the conversion.
    const float label_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetScrollX();
    ImGui::SameLine();
    const float x = std::max(start + avail - value_width, label_end + t.sizes[2]);
    ImGui::SetCursorPosX(x);
}

// Paints a tick or a cross from lines scaled to the font size, so the font needs no such glyphs.
void draw_check_glyph(bool ok, const LauncherTheme &t) {
    const float font = ImGui::GetFontSize();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float mid = p.y + 0.5f * font, x = p.x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (ok) {
        const ImU32 c = theme_colour(t.good);
        dl->AddLine(ImVec2(x + 0.16f * font, mid), ImVec2(x + 0.40f * font, mid + 0.26f * font), c, 2.0f);
        dl->AddLine(ImVec2(x + 0.40f * font, mid + 0.26f * font),
                    ImVec2(x + 0.84f * font, mid - 0.26f * font), c, 2.0f);
    } else {
        const ImU32 c = theme_colour(t.warning);
        dl->AddLine(ImVec2(x + 0.22f * font, mid - 0.24f * font),
                    ImVec2(x + 0.78f * font, mid + 0.24f * font), c, 2.0f);
        dl->AddLine(ImVec2(x + 0.78f * font, mid - 0.24f * font),
                    ImVec2(x + 0.22f * font, mid + 0.24f * font), c, 2.0f);
    }
    // Draw list calls do not move the cursor; this reserves the square so that the next item does
    // not land on the mark.
    ImGui::Dummy(ImVec2(font, font));
}

void draw_section_title(const char *text) {
    const LauncherTheme &t = current_theme();
    const float font = ImGui::GetFontSize();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 c = theme_colour(t.heading);
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * font), ImVec2(p.x + 3, p.y + 0.9f * font), c, 1.5f);
    float x = p.x + 10;
    float end = x;
    // Letters are measured and drawn one byte at a time to put 2.2 pixels between them, so a title
    // has to consist of single-byte characters.
    for (const char *s = text ? text : ""; *s; ++s) {
        const float w = ImGui::CalcTextSize(s, s + 1).x;
        dl->AddText(ImVec2(x, p.y), c, s, s + 1);
        end = x + w;
        x += w + 2.2f;
    }
    // The width ends at the last letter, without the spacing that follows it.
    ImGui::Dummy(ImVec2(end - p.x, font));
    ImGui::Spacing();
}

// Shows the buffer in a read-only field, whose text can be selected and copied but not edited. One
// darkened fill serves the normal, hovered and active states, so the field does not light up under
// the mouse.
void themed_input_text(const char *label, char *buffer, size_t buffer_size, const LauncherTheme &t) {
    ImVec4 bg = theme_vec(t.surface_3);
    bg.x *= 0.65f;
    bg.y *= 0.65f;
    bg.z *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t.text_muted));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, bg);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, bg);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, bg);
    ImGui::InputText(label, buffer, buffer_size, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}

void draw_backdrop(ImVec2 pos, ImVec2 size) {
    const LauncherTheme &t = current_theme();
    ImDrawList *dl = ImGui::GetBackgroundDrawList();
    const float split = pos.y + size.y * 0.42f;
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    const ImU32 bg = theme_colour(t.background), low = theme_colour(t.background_low);
    // Corner colours go top left, top right, bottom right, bottom left. The two gradients share
    // the low colour at 42 % of the height, so no seam shows where they meet.
    dl->AddRectFilledMultiColor(pos, ImVec2(end.x, split), bg, bg, low, low);
    dl->AddRectFilledMultiColor(ImVec2(pos.x, split), end, low, low, bg, bg);
    const ImU32 glow = theme_colour(t.accent, 0.10f), clear = theme_colour(t.accent, 0.0f);
    dl->AddRectFilledMultiColor(pos, ImVec2(end.x, pos.y + std::min(90.0f, size.y)), glow, glow, clear,
                                clear);
    if (t.scanlines) {
        // The foreground list is drawn after the windows, so the lines cover the pages as well as
        // the backdrop.
        ImDrawList *fg = ImGui::GetForegroundDrawList();
        const ImU32 line = theme_colour(t.shadow);
        for (float y = pos.y; y < end.y; y += 3.0f)
            fg->AddLine(ImVec2(pos.x, y), ImVec2(end.x, y), line, 1.0f);
    }
}

// An invisible button supplies input, focus and layout, and everything visible is painted over its
// rectangle afterwards. The halo reaches 12 pixels beyond that rectangle and takes no layout
// space, so neighbours need some distance.
bool draw_footer_button(const char *id, const char *label, bool enabled, bool with_icon, ImVec2 size) {
    const LauncherTheme &t = current_theme();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    bool pressed = false, hovered = false;
    if (enabled) {
        // Keyboard and gamepad navigation reach the invisible button by default in this library.
        pressed = ImGui::InvisibleButton(id, size);
        hovered = ImGui::IsItemHovered();
    } else {
        // The disabled state stays open until the label is drawn; EndDisabled below closes it
        // under the same condition.
        ImGui::BeginDisabled();
        ImGui::InvisibleButton(id, size);
    }
    const bool focused = ImGui::IsItemFocused();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // A closed button is drawn faded, so the user sees that it does not act.
    const float fade = enabled ? 1.0f : 0.4f;
    const float k = hovered ? 0.16f : 0.1f, r = t.sizes[4];
    // Stacked rectangles form the halo, largest first: n = 6 reaches 12 pixels out with alpha k /
    // 6, n = 1 reaches 2 pixels with alpha k, and the overlaps add up towards the button.
    for (int n = 6; n >= 1; --n) {
        const float g = 2.0f * static_cast<float>(n);
        dl->AddRectFilled(ImVec2(p.x - g, p.y - g), ImVec2(q.x + g, q.y + g),
                          theme_colour(t.accent, static_cast<float>(7 - n) * k / 6.0f * fade), r + g);
    }
    dl->AddRectFilled(p, q, theme_colour(t.accent, fade), r);
    dl->PushClipRect(p, q, true);
    dl->AddRectFilledMultiColor(p, q, theme_colour(t.accent, fade), theme_colour(t.accent, fade),
                                theme_colour(t.accent_dim, fade), theme_colour(t.accent_dim, fade));
    dl->PopClipRect();
    dl->AddRect(p, q, theme_colour(t.accent, (hovered ? 0.9f : 0.5f) * fade), r, 0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(p.x - 2, p.y - 2), ImVec2(q.x + 2, q.y + 2), theme_colour(t.info), r + 2, 0,
                    t.sizes[10]);
    const char *text = label ? label : "";
    const float w = ImGui::CalcTextSize(text).x;
    const float lead = with_icon ? 21.0f : 0.0f;
    // Icon and label are centred as one block: in a button 200 wide, a label of 79 with the icon's
    // 21 starts 50 pixels in.
    const float x = p.x + (size.x - lead - w) * 0.5f, c = p.y + 0.5f * size.y;
    const ImU32 ink = theme_colour(t.on_accent, enabled ? 1.0f : 0.6f);
    if (with_icon)
        dl->AddTriangleFilled(ImVec2(x, c - 6.05f), ImVec2(x, c + 6.05f), ImVec2(x + 11, c), ink);
    dl->AddText(ImVec2(x + lead, c - 0.5f * ImGui::GetFontSize()), ink, text);
    if (!enabled)
        ImGui::EndDisabled();
    return pressed && enabled;
}

// Shortens from the front, so the end of a path, its file name, stays visible. Ever shorter tails
// are tried behind an ellipsis, and the first that fits is taken.
void fit_text_ellipsis(const char *text, char *out, size_t out_size, float max_width) {
    if (!out || out_size == 0)
        return;
    const char *s = text ? text : "";
    if (ImGui::CalcTextSize(s).x <= max_width) {
        std::snprintf(out, out_size, "%s", s);
        return;
    }
    char candidate[320];
    const size_t n = std::strlen(s);
    for (size_t i = 1; i < n; ++i) {
        std::snprintf(candidate, sizeof candidate, "\xe2\x80\xa6%s", s + i);
        if (ImGui::CalcTextSize(candidate).x <= max_width) {
            std::snprintf(out, out_size, "%s", candidate);
            return;
        }
    }
    // Not even the last character fits: the bare ellipsis is written without checking its width.
    std::snprintf(out, out_size, "%s", "\xe2\x80\xa6");
}

namespace {
// Storage keys of the auto children now open, innermost last, so that nested ones each get their
// own height back.
ImVector<ImGuiID> g_auto_children;
} // namespace

bool begin_auto_child(const char *id, float width, bool border, ImGuiWindowFlags flags) {
    // The height its content reached in the previous frame, kept in the parent's storage.
    const ImGuiID key = ImGui::GetID(id);
    float h = ImGui::GetStateStorage()->GetFloat(key, 0.0f);
    // Nothing is stored on the first frame, so two rows' height stands in until end_auto_child has
    // measured the content.
    if (h <= 0.0f)
        h = ImGui::GetFrameHeightWithSpacing() * 2.0f;
    g_auto_children.push_back(key);
    return ImGui::BeginChild(id, ImVec2(width, h), border,
                             flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void end_auto_child(void) {
    const ImGuiWindow *w = ImGui::GetCurrentWindow();
    // The cursor stands one item spacing below the last item, so that is taken off; a bordered
    // child gets its bottom padding added. Cursor 108 with spacing 8 and padding 8 gives 108 with
    // a border and 100 without.
    const float reached =
        ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y +
        ((w->Flags & ImGuiWindowFlags_ChildWindow) && w->WindowBorderSize > 0 ? w->WindowPadding.y : 0);
    ImGui::EndChild();
    if (g_auto_children.empty())
        return;
    const ImGuiID key = g_auto_children.back();
    g_auto_children.pop_back();
    // This must come after EndChild, when the parent is current again, because begin_auto_child
    // reads the parent's storage. The minimum of 1 keeps an empty child from being taken for one
    // not yet measured.
    ImGui::GetStateStorage()->SetFloat(key, std::max(reached, 1.0f));
}

// Asks about the item submitted last, so call it directly after that item. A single timer serves
// all items, as the mouse rests on one at a time.
bool item_hovered_for_tooltip(bool allow_when_disabled) {
    static ImGuiID hovered_item = 0;
    static double since = 0.0;
    const ImGuiID item = ImGui::GetItemID();
    if (!ImGui::IsItemHovered(allow_when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) {
        // Only the item that owns the timer may clear it; others that are not hovered pass through
        // here in the same frame.
        if (hovered_item == item)
            hovered_item = 0;
        return false;
    }
    if (hovered_item != item) {
        hovered_item = item;
        since = ImGui::GetTime();
    }
    // The normal tooltip delay of newer versions of the library.
    return ImGui::GetTime() - since >= 0.40;
}

bool text_link(const char *label) {
    const LauncherTheme &t = current_theme();
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t.info));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, theme_colour(t.info), 1.0f);
    if (ImGui::IsItemHovered())
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // True in the frame the mouse button goes down, not when it is released.
    return ImGui::IsItemClicked();
}

LauncherLayoutState &launcher_layout_state(void) {
    static LauncherLayoutState layout;
    return layout;
}

// Call this every frame, also while the flag is clear, because closing from outside happens in
// here.
bool begin_modal(const char *id, uint8_t &open_flag, float width, ImGuiWindowFlags extra) {
    if (!open_flag) {
        // Closed from outside: drop it (and anything above it) before it would be drawn again.
        ImGuiContext &g = *GImGui;
        const ImGuiID popup = ImGui::GetID(id);
        for (int i = 0; i < g.OpenPopupStack.Size; ++i)
            if (g.OpenPopupStack[i].PopupId == popup) {
                // CloseCurrentPopup works only from inside the popup, so the library's internal
                // stack is cut at this level instead.
                ImGui::ClosePopupToLevel(i, true);
                break;
            }
        return false;
    }
    // If the library closed the popup while its flag is still set, it is opened again here.
    if (!ImGui::IsPopupOpen(id)) {
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                                ImVec2(0.5f, 0.5f));
        ImGui::OpenPopup(id);
    }
    // A height of 0 lets the content decide it; without a width, both directions follow the
    // content.
    if (width > 0.0f)
        ImGui::SetNextWindowSize(ImVec2(width, 0));
    const ImGuiWindowFlags flags = extra | (width > 0.0f ? 0 : ImGuiWindowFlags_AlwaysAutoResize);
    return ImGui::BeginPopupModal(id, nullptr, flags);
}

void end_modal(uint8_t &open_flag) {
    // The content may have cleared the flag. Closing must come before EndPopup, while this popup
    // is still the current one.
    if (!open_flag)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
