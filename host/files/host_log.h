// One diagnostic line on the standard error stream: "<tag> <text>\n". Shared by the host's network parts.
// The line is composed first and written in one call, so lines from different threads never interleave.
#pragma once

#include <cstdarg>
#include <cstdio>

// The line is formatted first and written with one call, so lines from different threads never mix.
inline void host_vlog_line(const char *tag, const char *fmt, std::va_list ap) {
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, ap);
    std::fprintf(stderr, "%s %s\n", tag, text);
}
