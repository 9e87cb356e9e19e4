/*
 * Opens a path only when it leads to a regular file, and reads such a file whole into memory under
 * a size limit. Both readers go through one shared routine, which takes the size from the open
 * step, refuses an oversized file before allocating, and passes the buffer to the caller to free.
 * Refusals come back as null with a short reason in the caller's text buffer.
 */
#include "file_opens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

void say(char *why, size_t size, const char *fmt, const char *arg = nullptr) {
    if (why && size)
        std::snprintf(why, size, fmt, arg);
}

} // namespace

FILE *open_regular_file(const char *path, const char *mode, uint64_t *size, char *why, size_t why_size) {
    // Clears the reason first, so a successful open leaves an empty text and not one from an
    // earlier call.
    say(why, why_size, "%s", "");
    if (!path || !path[0]) {
        say(why, why_size, "%s", "is not named");
        return nullptr;
    }
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Formatting the reason may change errno, so it is saved before and put back for the
        // caller.
        const int error = errno;
        say(why, why_size, "cannot be opened (%s)", std::strerror(error));
        errno = error;
        return nullptr;
    }
    // The kind is taken from the open descriptor, not the path, so the file checked is the file
    // read. Zeroed fields make a failed fstat count as no folder, giving EINVAL.
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        say(why, why_size, "%s", folder ? "is a folder" : "is not a regular file");
        ::close(fd);
        errno = folder ? EISDIR : EINVAL;
        return nullptr;
    }
    // Reads of a regular file never wait, but the stream is handed on in the ordinary blocking mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *f = ::fdopen(fd, mode && mode[0] ? mode : "rb");
    if (!f) {
        say(why, why_size, "cannot be opened (%s)", std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    if (size)
        *size = static_cast<uint64_t>(st.st_size);
    return f;
}

bool file_opens(const char *path) {
    FILE *f = open_regular_file(path, "rb", nullptr, nullptr, 0);
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

namespace {

// The whole file when it is a regular file of at most max bytes; too_big formats the refusal of a larger
// one with its size and the limit.
uint8_t *read_limited(const char *path, uint64_t max, const char *too_big, size_t *out_len, char *why,
                      size_t why_size) {
    uint64_t size = 0;
    FILE *f = open_regular_file(path, "rb", &size, why, why_size);
    if (!f)
        return nullptr;
    if (size > max) {
        if (why && why_size)
            std::snprintf(why, why_size, too_big, static_cast<unsigned long long>(size),
                          static_cast<unsigned long long>(max));
        std::fclose(f);
        errno = EFBIG;
        return nullptr;
    }
    // An empty file still gets one byte, because malloc(0) may return null and would pass for a
    // lack of memory.
    auto *buf = static_cast<uint8_t *>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (!buf) {
        say(why, why_size, "%s", "out of memory");
        std::fclose(f);
        return nullptr;
    }
    // A file that shrank after its size was taken gives a short count and is refused, never
    // returned partly filled.
    if (size > 0 && std::fread(buf, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
        say(why, why_size, "%s", "could not be read whole");
        std::free(buf);
        std::fclose(f);
        return nullptr;
    }
    std::fclose(f);
    if (out_len)
        *out_len = static_cast<size_t>(size);
    return buf;
}

} // namespace

uint8_t *read_regular_file(const char *path, uint64_t max, size_t *out_len, char *why, size_t why_size) {
    return read_limited(path, max, "is %llu bytes, more than the %llu it may hold", out_len, why, why_size);
}

uint8_t *read_image_file(const char *path, size_t *out_len, char *why, size_t why_size) {
    return read_limited(path, kMaxImageBytes,
                        "is %llu bytes; no cartridge image is larger than 8 MiB (%llu bytes)", out_len, why,
                        why_size);
}
