// One diagnostic line on the standard error stream: "<tag> <text>\n". Shared by the host's network parts.
#pragma once

#include <cstdarg>
#include <cstdio>

inline void host_vlog_line(const char *tag, const char *fmt, std::va_list ap) {
    std::fputs(tag, stderr);
    std::fputc(' ', stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
}
