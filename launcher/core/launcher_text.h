// Text lookup for every label the launcher draws, and the developer's boot-timing lines.
#pragma once

#include <cstdint>

const char *ui_language(void);
// The text in the user-interface language (fixed to English here), or the text itself; "" for null.
const char *ui_tr(const char *text);
// The lookup for a given language; ui_tr uses ui_language().
const char *ui_tr_for(const char *language, const char *text);
// One "[boot-timing]" line on the standard error stream when PSX_LAUNCHER_BOOT_TIMING or
// TVQ_BOOT_TIMING asks for it.
void boot_timing_mark(const char *label);
// The line a mark prints, for the given milliseconds since the previous mark and since the start.
void boot_timing_format(char *out, unsigned long size, double since_previous_ms, double since_start_ms,
                        const char *label);
