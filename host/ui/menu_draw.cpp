// The settings menu drawn with Dear ImGui inside the host's UI frame: the game dimmed behind a centred
// window with the section list and the entry rows (two columns when there is room), a footer with the
// input hints, the toast and a Resume button, and the message window on top.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "runtime_menu.h"

namespace {

ImVec4 col(const runtime_menu_rgba_t &c, float alpha_scale = 1.0f) {
    return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}

// Works on a copy and scales only lengths; the colours come through unchanged. The caller keeps
// its unscaled theme, which runtime_menu_draw still needs for the message window.
runtime_menu_theme_t scaled(const runtime_menu_theme_t &t, float s) {
    runtime_menu_theme_t out = t;
    out.item_spacing *= s;
    out.padding *= s;
    out.window_padding *= s;
    out.rounding *= s;
    out.window_rounding *= s;
    out.row_height *= s;
    return out;
}

// Hovering selects a row only when the pointer moved this frame, so a pointer resting over the menu does
// not fight the keyboard and controller for the highlight.
bool hovered_by_moving_pointer() {
    // IsItemHovered refers to the item submitted last, so this must be called straight after the
    // row's Selectable and before another widget is added.
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    return ImGui::IsItemHovered() && (d.x != 0.0f || d.y != 0.0f);
}

// Produces the text shown at the right end of a row. snprintf cuts anything longer than `size` and
// still terminates it. A value that cannot be read becomes "Off", "Unavailable" or zero according
// to the item type, so a failed read never leaves the buffer unset.
void value_text(const runtime_menu_t *menu, const runtime_menu_item_t *item, char *out, size_t size) {
    if (item->type == RUNTIME_MENU_ACTION) {
        std::snprintf(out, size, "OPEN");
        return;
    }
    if (item->type == RUNTIME_MENU_TEXT) {
        char text[kRuntimeMenuEditSize];
        runtime_menu_get_text(menu, item, text, sizeof text);
        std::snprintf(out, size, "%s", text[0] ? text : "(not set)");
        return;
    }
    int v = 0;
    const bool ok = runtime_menu_get_int(menu, item, &v);
    if (item->type == RUNTIME_MENU_TOGGLE) {
        std::snprintf(out, size, "%s", ok && v ? "On" : "Off");
    } else if (item->type == RUNTIME_MENU_CHOICE) {
        const char *label = nullptr;
        // An explicit count wins; otherwise the inclusive range gives the number of choices, so
        // min 1 and max 8 make 8.
        const long n =
            item->count ? static_cast<long>(item->count) : static_cast<long>(item->max) - item->min + 1;
        // Finds the label whose value equals the current one and stops at the first match. Without
        // a values table, choice i stands for min + i: with min 0, a current value of 2 picks
        // labels[2]. Missing labels, a failed read or an unlisted value all leave label null.
        for (long i = 0; ok && item->labels && i < n && !label; ++i) {
            const long value = item->values ? item->values[i] : item->min + i;
            if (value == v)
                label = item->labels[i];
        }
        std::snprintf(out, size, "%s", label ? label : "Unavailable");
    } else if (item->key && std::string_view(item->key) == "input.gyro_sensitivity") {
        // The setting is an integer in hundredths, so 125 is shown as "1.25x".
        std::snprintf(out, size, "%.2fx", ok ? v / 100.0 : 0.0);
    } else {
        std::snprintf(out, size, "%d", ok ? v : 0);
    }
}

// Counts the toast down in sixtieths of a second whatever the display rate. At 144 Hz each frame
// adds about 0.417: the first two calls only build up the carry to 0.833, and the third reaches
// 1.25, which takes one off toast_frames and keeps 0.25.
void count_down_toast(runtime_menu_t *menu) {
    const float f = ImGui::GetIO().DeltaTime * 60.0f + menu->toast_carry;
    // Ending here when the elapsed time covers the rest keeps the unsigned subtraction below from
    // wrapping. With 3 left and a frame of 0.1 s, f is at least 6 and the count goes straight to
    // 0.
    if (f >= static_cast<float>(menu->toast_frames)) {
        menu->toast_frames = 0;
        menu->toast_carry = 0.0f;
        return;
    }
    const float whole = std::floor(f);
    menu->toast_frames -= static_cast<uint32_t>(whole);
    menu->toast_carry = f - whole;
}

} // namespace

// Draws one row per section and applies clicks and hovering to the menu state. It must run inside
// an open ImGui window, and a null menu or theme draws nothing.
void runtime_menu_draw_sections(runtime_menu_t *menu, const runtime_menu_theme_t *theme, bool single_column) {
    if (!menu || !theme)
        return;
    // Section names sit in the middle of their tall rows.
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
    for (size_t i = 0; i < menu->section_count; ++i) {
        // The index serves as the ID, so two sections with the same name still behave as separate
        // rows.
        ImGui::PushID(static_cast<int>(i));
        const bool highlighted = i == menu->section_index;
        // In one column a click always goes through runtime_menu_select_section. In two columns it
        // does so only while a section is entered; before that it just moves section_index.
        // Hovering moves section_index only while no section is entered, so a pointer crossing the
        // list on its way to the entries does not switch sections.
        if (ImGui::Selectable(menu->section_names[i], highlighted, 0, ImVec2(0.0f, theme->row_height))) {
            if (single_column)
                runtime_menu_select_section(menu, i);
            else if (menu->in_section)
                runtime_menu_select_section(menu, i); // the entries keep the focus
            else
                menu->section_index = i;
        } else if (!highlighted && !menu->in_section && hovered_by_moving_pointer()) {
            menu->section_index = i;
        }
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
}

// Draws the entries of the current level. Each row is an unlabelled Selectable that takes the
// clicks, with label, description and value painted over it through the draw list, and real
// widgets only for the range buttons and the text field. Clicks set menu->selected before calling
// runtime_menu_activate, because that call is given no item.
void runtime_menu_draw_items(runtime_menu_t *menu, const runtime_menu_theme_t *theme, bool touch) {
    if (!menu || !theme)
        return;
    const size_t count = runtime_menu_entry_count(menu);
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const float font = ImGui::GetFontSize();
    for (size_t i = 0; i < count; ++i) {
        const runtime_menu_item_t *item = nullptr;
        char name[kRuntimeMenuPathSize];
        if (!runtime_menu_entry_at(menu, i, &item, name, sizeof name))
            break;
        const bool selected = i == menu->selected;
        ImGui::PushID(static_cast<int>(i));
        // An entry without an item is a subsection: it shows its name with a ">" and opens on a
        // click.
        if (!item) {
            // The suffix and its terminator need 4 more bytes than the longest name, so 8 spare
            // bytes are enough.
            char label[kRuntimeMenuPathSize + 8];
            std::snprintf(label, sizeof label, "%s  >", name);
            ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
            const bool clicked = ImGui::Selectable(label, selected, 0, ImVec2(0.0f, theme->row_height));
            ImGui::PopStyleVar();
            if (clicked) {
                menu->selected = i;
                runtime_menu_enter_section(menu, i);
                ImGui::PopID();
                return; // the list changed under us
            }
            if (!selected && hovered_by_moving_pointer())
                menu->selected = i;
            ImGui::PopID();
            continue;
        }
        // A row that is not editable is still drawn, but inside BeginDisabled. ImGui then reports
        // it as neither clicked nor hovered, so the pointer can neither change nor highlight it.
        const bool editable = runtime_menu_item_editable(menu, item);
        const bool has_description = item->description && item->description[0];
        const float row_h = theme->row_height + (has_description ? theme->item_spacing : 0.0f);
        // The row's origin and width are taken before the Selectable moves the cursor; everything
        // painted on the row is placed from them.
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        // editing_text is one flag for the whole menu, so the field appears only on the selected
        // row and only if that row holds text.
        const bool editing = menu->editing_text && selected && item->type == RUNTIME_MENU_TEXT;

        ImGui::BeginDisabled(!editable);
        // AllowItemOverlap lets the buttons and the text field placed on top of the row receive
        // their own clicks. A click on a range row only selects it, since activating it would step
        // the value; the "-" and "+" buttons do that.
        if (ImGui::Selectable("##setting", selected, ImGuiSelectableFlags_AllowItemOverlap,
                              ImVec2(0.0f, row_h))) {
            menu->selected = i;
            if (item->type != RUNTIME_MENU_RANGE)
                runtime_menu_activate(menu, 1, true, false);
        } else if (!selected && hovered_by_moving_pointer()) {
            menu->selected = i;
        }
        // Brings the selected row into view when the selection has moved outside the visible part,
        // for example by keyboard or controller. Like the hover test, it asks about the last item
        // and so must come before the buttons.
        if (selected && !ImGui::IsItemVisible())
            ImGui::SetScrollHereY();
        // The cursor position for the next row is kept here because the widgets below move the
        // cursor around inside this row.
        const ImVec2 next_row = ImGui::GetCursorScreenPos();

        const float button_w = touch ? std::max(76.0f, 0.9f * row_h) : 38.0f;
        const float button_gap = touch ? 12.0f : 6.0f;
        float value_right = pos.x + width - theme->padding;
        if (item->type == RUNTIME_MENU_RANGE) {
            // Lays the two buttons out from the right edge, with the value to their left. With
            // pos.x 0, width 500, item_spacing 8 and padding 12 without touch, "-" starts at 500 -
            // 8 - 76 - 6 = 410, "+" at 454, and the value ends at 398.
            const float buttons_left = pos.x + width - theme->item_spacing - 2 * button_w - button_gap;
            value_right = buttons_left - theme->padding;
            const float by = pos.y + (row_h - ImGui::GetFrameHeight()) * 0.5f;
            ImGui::SetCursorScreenPos(ImVec2(buttons_left, by));
            if (ImGui::Button("-", ImVec2(button_w, 0.0f))) {
                menu->selected = i;
                runtime_menu_activate(menu, -1, true, false);
            }
            ImGui::SetCursorScreenPos(ImVec2(buttons_left + button_w + button_gap, by));
            if (ImGui::Button("+", ImVec2(button_w, 0.0f))) {
                menu->selected = i;
                runtime_menu_activate(menu, 1, true, false);
            }
        }

        // GetColorU32 also applies the current style alpha, which BeginDisabled lowers, so a
        // locked row's label fades by that as well as by the 0.65.
        const ImVec4 label_c = editable ? col(theme->text) : col(theme->text_secondary, 0.65f);
        draw->AddText(ImVec2(pos.x + theme->padding, pos.y + theme->item_spacing),
                      ImGui::GetColorU32(label_c), item->label ? item->label : "");
        if (has_description)
            draw->AddText(ImVec2(pos.x + theme->padding, pos.y + theme->item_spacing + font + 2.0f),
                          ImGui::GetColorU32(col(theme->text_secondary)), item->description);
        // The text field replaces the value while editing. Enter stores edit_buffer through
        // runtime_menu_set_text; every other way out clears editing_text without storing.
        if (editing) {
            const float field_w = touch ? std::clamp(0.42f * width, 240.0f, 520.0f) : 200.0f;
            ImGui::SetCursorScreenPos(ImVec2(value_right - field_w, pos.y + theme->item_spacing));
            ImGui::SetNextItemWidth(field_w);
            // Focus is requested only while no widget is active. That puts the caret in the field
            // when editing starts, without taking the focus back from a widget the user has just
            // pressed.
            if (!ImGui::IsAnyItemActive())
                ImGui::SetKeyboardFocusHere();
            if (ImGui::InputText("##edit", menu->edit_buffer, sizeof menu->edit_buffer,
                                 ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
                runtime_menu_set_text(menu, item, menu->edit_buffer);
                menu->editing_text = 0;
            } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) ||
                       (ImGui::IsAnyItemActive() && !ImGui::IsItemActive() && !ImGui::IsItemActivated())) {
                menu->editing_text = 0;
            }
        } else {
            char value[kRuntimeMenuEditSize];
            // The value is right-aligned by measuring its text first, so it ends at value_right
            // however long it is.
            value_text(menu, item, value, sizeof value);
            const ImVec4 value_c = selected && editable ? col(theme->accent) : col(theme->text_secondary);
            const float vw = ImGui::CalcTextSize(value).x;
            draw->AddText(ImVec2(value_right - vw, pos.y + theme->item_spacing), ImGui::GetColorU32(value_c),
                          value);
        }
        // Puts the cursor back below the row; otherwise the next row would start wherever the last
        // button or field left it.
        ImGui::SetCursorScreenPos(next_row);
        ImGui::EndDisabled();
        ImGui::PopID();
    }
}

// Shows message_title and message_body in a small window at the top centre. This is separate from
// toast_text, which the menu's footer shows. The menu state is only read here, so drawing does not
// use the message up.
void runtime_menu_draw_toast(runtime_menu_t *menu, const runtime_menu_theme_t *theme) {
    if (!menu || !theme || !runtime_menu_has_message(menu))
        return;
    const ImGuiIO &io = ImGui::GetIO();
    // The pivot (0.5, 0) anchors the window by the middle of its top edge, so it stays centred
    // while its size follows the text.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, theme->window_padding), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
    // This alpha replaces the one in the WindowBg colour pushed below, so the panel colour
    // supplies only red, green and blue.
    ImGui::SetNextWindowBgAlpha(0.92f * menu->menu_opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, theme->window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(theme->window_padding, theme->padding));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, col(theme->accent, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(theme->panel_bg));
    ImGui::PushStyleColor(ImGuiCol_Text, col(theme->text));
    // NoInputs and NoNav let clicks and navigation pass to whatever lies behind, and
    // NoFocusOnAppearing keeps the message from taking the focus when it pops up.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##zephra-runtime-ui-toast", nullptr, flags)) {
        if (menu->message_title[0])
            ImGui::TextColored(col(theme->accent), "%s", menu->message_title);
        // The separator needs both parts; a title or a body alone stands without a line.
        if (menu->message_title[0] && menu->message_body[0])
            ImGui::Separator();
        if (menu->message_body[0])
            ImGui::TextUnformatted(menu->message_body);
    }
    // ImGui requires End even when Begin returned false, so it stays outside the condition, as do
    // the pops that match the pushes above.
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

// Draws the whole menu for one frame and must run between ImGui's NewFrame and Render. While the
// menu is closed only a pending message is drawn. The geometry is worked out again from the
// display size on each call, so a resized window is followed at once.
void runtime_menu_draw(runtime_menu_t *menu) {
    if (!menu || !ImGui::GetCurrentContext())
        return;
    runtime_menu_theme_t base;
    runtime_menu_theme_for_platform(&base, menu->platform);
    const ImGuiIO &io = ImGui::GetIO();
    const float dw = io.DisplaySize.x, dh = io.DisplaySize.y;
    if (dw <= 0.0f || dh <= 0.0f)
        return;
    if (!menu->open) {
        runtime_menu_draw_toast(menu, &base);
        return;
    }

    // The background draw list lies behind all ImGui windows, so the dimming covers the game but
    // not the menu. Adding 0.5 rounds to the nearest step: a menu_dim of 0.5 gives an alpha of
    // 128.
    ImGui::GetBackgroundDrawList()->AddRectFilled(
        ImVec2(0.0f, 0.0f), ImVec2(dw, dh),
        IM_COL32(0, 0, 0, static_cast<int>(255.0f * menu->menu_dim + 0.5f)));

    // Bit 0 of layout_flags chooses the touch layout: larger rows and buttons, a nearly
    // full-screen window and wide scroll bars.
    const bool touch = (menu->layout_flags & 1u) != 0;
    const float smaller = std::min(dw, dh);
    runtime_menu_theme_t theme = base;
    ImVec2 size;
    float threshold;
    const ImGuiStyle &style = ImGui::GetStyle();
    float scrollbar = style.ScrollbarSize, grab = style.GrabMinSize;
    if (touch) {
        // The touch row height is 8.5% of the shorter side, held between 92 and 124. Dividing it
        // by the base row height gives one factor for all lengths: with a base of 46 and a shorter
        // side of 1080, 91.8 is raised to 92 and everything doubles.
        const float u = std::clamp(0.085f * smaller, 92.0f, 124.0f);
        theme = scaled(base, u / base.row_height);
        // The margin is 5% of the shorter side, both edges together, or 40 when that is 20 or
        // less. A side of 1080 gives 54; a side of 360 would give 18 and so gets 40.
        const float g = 2.0f * 0.025f * smaller > 20.0f ? 2.0f * 0.025f * smaller : 40.0f;
        size = ImVec2(dw - g, dh - g);
        threshold = 900.0f;
        scrollbar = grab = std::max(30.0f, 1.5f * theme.window_padding);
    } else {
        // Without touch the window is at most 780 by 680 and leaves 48 free in each direction: a
        // 1280 by 720 display gives 780 by 672.
        size = ImVec2(std::min(780.0f, dw - 48.0f), std::min(680.0f, dh - 48.0f));
        threshold = 640.0f;
    }
    // Position and size are forced on each frame, so the window stays centred and keeps no size of
    // its own.
    ImGui::SetNextWindowPos(ImVec2(dw * 0.5f, dh * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);

    // The seven style variables and eleven colours pushed from here must match the pop counts at
    // the end; an added push needs its count raised there.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, theme.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, theme.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, theme.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(theme.window_padding, theme.window_padding));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(theme.item_spacing, theme.item_spacing));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, scrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(theme.window_bg, 0.98f * menu->menu_opacity));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(theme.panel_bg, 0.96f * menu->menu_opacity));
    ImGui::PushStyleColor(ImGuiCol_Border, col(theme.border));
    ImGui::PushStyleColor(ImGuiCol_Text, col(theme.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, col(theme.text_secondary));
    ImGui::PushStyleColor(ImGuiCol_Header, col(theme.header));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, col(theme.header_hovered));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, col(theme.header_active));
    ImGui::PushStyleColor(ImGuiCol_Button, col(theme.button));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(theme.header));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(theme.header_active));

    // The outer window has no scroll bar because the child areas inside scroll, which keeps the
    // title and footer in place.
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (!menu->editing_text)
        flags |= ImGuiWindowFlags_NoNavInputs; // the host drives navigation through runtime_menu_handle_input
    if (ImGui::Begin("##zephra-runtime-ui", nullptr, flags)) {
        if (touch) {
            const float want = std::clamp(0.036f * smaller, 34.0f, 48.0f);
            ImGui::SetWindowFontScale(std::clamp(want / ImGui::GetFontSize(), 1.0f, 4.0f));
        }
        const char *title = menu->title ? menu->title : "Settings";
        ImGui::TextColored(col(theme.accent), "%s", title);
        if (menu->subtitle && menu->subtitle[0]) {
            ImGui::SameLine();
            const float w = ImGui::CalcTextSize(menu->subtitle).x;
            ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - w));
            ImGui::TextDisabled("%s", menu->subtitle);
        }
        ImGui::Separator();

        // A height of 0 lets ImGui use its normal button height; touch asks for 82% of a row but
        // never less than a normal frame.
        const float button_h = touch ? std::max(0.82f * theme.row_height, ImGui::GetFrameHeight()) : 0.0f;
        const float avail = ImGui::GetContentRegionAvail().y;
        // Reserves the footer's height before the content is drawn. With touch, 800 available, an
        // item_spacing of 16 and a button of 75 leave 800 - (32 + 75) = 693 for the content.
        const float content_h =
            touch ? avail - (2.0f * theme.item_spacing + button_h)
                  : avail - (ImGui::GetTextLineHeightWithSpacing() + theme.window_padding + 2.0f);
        char crumb[kRuntimeMenuPathSize + 64];
        runtime_menu_breadcrumb(menu, crumb, sizeof crumb);
        // The window's width, not the display's, decides the layout. Without touch, two columns
        // need 640, hence a display at least 688 wide.
        if (size.x >= threshold) {
            const float list_w = touch ? std::clamp(0.2f * size.x, 280.0f, 520.0f) : 190.0f;
            ImGui::BeginChild("##sections", ImVec2(list_w, content_h), false);
            runtime_menu_draw_sections(menu, &theme, false);
            ImGui::EndChild();
            ImGui::SameLine();
            ImGui::BeginChild("##items", ImVec2(0.0f, content_h), false);
            // With the section list visible beside the entries, Back is needed only inside a
            // subsection, that is, when path is not empty.
            if (menu->in_section && menu->path[0]) {
                if (ImGui::SmallButton("< Back"))
                    runtime_menu_leave_section(menu);
                ImGui::SameLine();
            }
            ImGui::TextColored(col(theme.accent), "%s", crumb);
            ImGui::Separator();
            runtime_menu_draw_items(menu, &theme, touch);
            ImGui::EndChild();
        } else {
            ImGui::BeginChild("##content", ImVec2(0.0f, content_h), false);
            // One column shows either the entries or the section list. Back first tries to leave a
            // subsection; when runtime_menu_leave_section returns false there was none to leave,
            // and the section list is shown instead.
            if (menu->in_section) {
                if (ImGui::Button("< Back") && !runtime_menu_leave_section(menu))
                    runtime_menu_show_sections(menu);
                ImGui::SameLine();
                ImGui::TextUnformatted(crumb);
                ImGui::Separator();
                runtime_menu_draw_items(menu, &theme, touch);
            } else {
                runtime_menu_draw_sections(menu, &theme, true);
            }
            ImGui::EndChild();
        }

        ImGui::Separator();
        if (touch)
            ImGui::TextUnformatted("Tap a section or setting");
        else
            ImGui::Text("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                        menu->accept_hint ? menu->accept_hint : "Select",
                        menu->back_hint ? menu->back_hint : "Back");
        // The toast is drawn before it is counted down, so its last remaining frame is still seen.
        if (menu->toast_frames > 0) {
            ImGui::SameLine();
            ImGui::TextColored(col(theme.accent), "%s", menu->toast_text);
            count_down_toast(menu);
        }
        ImGui::SameLine();
        float resume_w = 2.0f * theme.window_padding + ImGui::CalcTextSize("Resume").x;
        if (touch)
            resume_w = std::max(320.0f, resume_w);
        // Aligns the button to the right edge, but never further left than the cursor, so a long
        // hint or toast pushes it along instead of being covered.
        ImGui::SetCursorPosX(
            std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - resume_w));
        if (ImGui::Button("Resume", ImVec2(resume_w, button_h)))
            runtime_menu_close(menu);
    }
    // End and the pops run even if Begin returned false or the menu was closed by the button just
    // above. The message window follows with the unscaled theme.
    ImGui::End();
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(7);
    if (runtime_menu_has_message(menu))
        runtime_menu_draw_toast(menu, &base);
}
