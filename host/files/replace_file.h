// Replacing a whole file so that a reader never sees it half written.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>

// Which step of a replacement failed.
enum class HostReplaceFailure { none, write, rename };

// What becomes of "<path>.tmp" when the replacement fails: removed when this call wrote it, removed even
// when it could not be opened (whatever stood at that name), or kept.
enum class HostReplaceTemp { remove_if_written, remove_always, keep };

// Opens "<path>.tmp" for binary writing, lets write fill it (false when it could not), flushes the file to
// the disk and renames it over path, so a crash, a full disk or a short write leaves the previous file
// whole. True when the new file stands at path. It prints nothing: on failure why (when given) says
// whether writing or renaming failed, errno holds the failing call's reason, and the caller words the
// message.
bool host_replace_file_with(const char *path, const std::function<bool(FILE *)> &write,
                            HostReplaceFailure *why = nullptr,
                            HostReplaceTemp temp = HostReplaceTemp::remove_if_written);

// The same with the file's whole contents in memory.
bool host_replace_file(const char *path, const void *data, size_t size, HostReplaceFailure *why = nullptr,
                       HostReplaceTemp temp = HostReplaceTemp::remove_if_written);
