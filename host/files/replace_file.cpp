#include "replace_file.h"

#include <unistd.h>

#include <cerrno>
#include <string>

bool host_replace_file_with(const char *path, const std::function<bool(FILE *)> &write,
                            HostReplaceFailure *why, HostReplaceTemp temp) {
    HostReplaceFailure failed = HostReplaceFailure::none;
    std::string tmp, written;
    if (!path || !path[0]) {
        failed = HostReplaceFailure::write;
    } else {
        tmp = std::string(path) + ".tmp";
        FILE *f = std::fopen(tmp.c_str(), "wb");
        if (!f) {
            failed = HostReplaceFailure::write;
        } else {
            written = tmp;
            bool ok = write(f);
            // The bytes reach the disk before the rename, so the name never points at a file the system
            // has not stored yet.
            ok = ok && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
            // A failed close loses buffered bytes just as a short write does.
            ok = std::fclose(f) == 0 && ok;
            if (!ok)
                failed = HostReplaceFailure::write;
            else if (std::rename(tmp.c_str(), path) != 0)
                failed = HostReplaceFailure::rename;
        }
    }
    if (why)
        *why = failed;
    if (failed == HostReplaceFailure::none)
        return true;
    // errno keeps the reason of the step that failed, not of the clean-up.
    const int error = errno;
    if (temp == HostReplaceTemp::remove_always && !tmp.empty())
        std::remove(tmp.c_str());
    else if (temp == HostReplaceTemp::remove_if_written && !written.empty())
        std::remove(written.c_str());
    errno = error;
    return false;
}

bool host_replace_file(const char *path, const void *data, size_t size, HostReplaceFailure *why,
                       HostReplaceTemp temp) {
    return host_replace_file_with(
        path, [&](FILE *f) { return size == 0 || (data && std::fwrite(data, 1, size, f) == size); }, why,
        temp);
}
