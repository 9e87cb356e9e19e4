// Where the last UI frame drew chosen widgets, by label, so scripted input (pushed mouse events in the
// window tests) can aim at a control. Recording is off unless switched on.
#pragma once

struct ui_rect_t {
    float x0, y0, x1, y1;
    bool visible; // inside the clip rectangle of the window or region it was drawn in
};

void ui_probe_enable(bool on);
bool ui_probe_enabled(void);
// Records the rectangle of the item just drawn under `key`.
void ui_probe_note(const char *key);
// The rectangle recorded under `key` in the last frame that drew it; false when none was.
bool ui_probe_rect(const char *key, ui_rect_t *out);
