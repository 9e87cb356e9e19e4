#include "save_files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <unistd.h>

#include "gb.h"
#include "replace_file.h"
#include "run_state.h"
#include "savestate.h"
#include "state_dir.h"

std::string state_status_text;

namespace {

void copy_cut(char *out, size_t size, const std::string &text) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A battery or clock file whose size is not the one this cartridge uses is never overwritten: it is
// renamed aside ("<file>.wrong-size", or with "-2", "-3" ... added when that name is taken) with a
// message. True when no such file is left at the path (none, the right size, empty, or moved aside).
bool keep_aside_if_wrong_size(const char *path, size_t size) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const uintmax_t have = fs::file_size(path, ec);
    if (ec || have == size || have == 0)
        return true;
    std::string aside = std::string(path) + ".wrong-size";
    for (int n = 2; fs::exists(aside, ec) && n < 1000; ++n)
        aside = std::string(path) + ".wrong-size-" + std::to_string(n);
    fs::rename(path, aside, ec);
    if (ec) {
        std::fprintf(
            stderr,
            "[SAVE] '%s' holds %ju bytes where %zu are expected and cannot be moved aside (%s); it is "
            "left untouched and not overwritten\n",
            path, have, size, ec.message().c_str());
        return false;
    }
    std::fprintf(stderr,
                 "[SAVE] '%s' holds %ju bytes where %zu are expected: kept as '%s', a fresh file will be "
                 "written\n",
                 path, have, size, aside.c_str());
    return true;
}

// The runtime hands the whole block at once. A file of another size still fills what it can, reports
// false and is then kept aside.
bool read_exact(const char *path, uint8_t *buf, size_t size) {
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    const size_t got = std::fread(buf, 1, size, f);
    const bool longer = got == size && std::fgetc(f) != EOF;
    std::fclose(f);
    if (got != size || longer) {
        keep_aside_if_wrong_size(path, size);
        return false;
    }
    return true;
}

// Battery RAM and the clock block are written whole to "<path>.tmp", flushed to the disk and then renamed
// over the old file, so a crash or a full disk mid-write leaves the previous save intact. The file's
// contents are the block byte for byte, as before.
bool write_exact(const char *path, const uint8_t *buf, size_t size) {
    if (!keep_aside_if_wrong_size(path, size))
        return false;
    return host_replace_file(path, buf, size);
}

std::mutex g_report_lock;
battery_write_report_t g_report = {0, false, {}, {}};
// g_report.writes, stored after the rest of the report is in place.
std::atomic<uint64_t> g_report_writes{0};

// Notes the outcome of one battery or clock write; a failure is said on the console with its reason.
bool note_write(const char *path, bool ok, int error) {
    std::string reason;
    if (!ok) {
        std::error_code ec;
        reason = std::filesystem::is_directory(path, ec) ? "a folder is in its place"
                 : error                                 ? std::strerror(error)
                                                         : "it could not be written";
        std::fprintf(stderr, "[SAVE] Cannot write '%s': %s\n", path, reason.c_str());
    }
    std::lock_guard<std::mutex> hold(g_report_lock);
    ++g_report.writes;
    g_report.last_failed = !ok;
    g_report.path = path;
    g_report.reason = reason;
    g_report_writes.store(g_report.writes, std::memory_order_release);
    return ok;
}

bool write_and_note(const char *path, const uint8_t *buf, size_t size) {
    errno = 0;
    const bool ok = write_exact(path, buf, size);
    return note_write(path, ok, ok ? 0 : errno);
}

} // namespace

std::string normalize_path(const char *path) {
    if (!path || !*path)
        return std::string();
    return std::filesystem::path(path).lexically_normal().string();
}

void save_file_path(char out[kSavePathSize], const char *key, const char *suffix) {
    std::string base;
    if (!key || !*key) {
        base = "game";
    } else {
        base = std::filesystem::path(key).filename().string();
        if (base.empty())
            base = key;
    }
    const std::string name = base + ((suffix && *suffix) ? suffix : ".sav");
    const char *dir = get_state_dir();
    std::string full;
    if (dir && *dir)
        full = (std::filesystem::path(dir) / name).lexically_normal().string();
    else
        full = normalize_path(name.c_str());
    copy_cut(out, kSavePathSize, full);
}

void state_slot_key(const gb_context_t *ctx, char out[64]) {
    out[0] = '\0';
    if (ctx && ctx->save_name[0]) {
        std::memcpy(out, ctx->save_name, 63);
        out[63] = '\0';
        return;
    }
    if (ctx && ctx->rom && ctx->rom_size > 323) {
        char title[17];
        for (int i = 0; i < 16; ++i) {
            const uint8_t b = ctx->rom[0x134 + i];
            title[i] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '\0';
        }
        title[16] = '\0';
        if (title[0]) {
            std::strcpy(out, title);
            return;
        }
    }
    std::strcpy(out, "game");
}

void state_slot_path(char out[kSavePathSize], const gb_context_t *ctx, int slot) {
    const int n = slot < 0 ? 1 : slot > 9 ? 10 : slot + 1;
    char key[64];
    state_slot_key(ctx, key);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".state%d", n);
    save_file_path(out, key, suffix);
}

bool state_slot_path_checked(const gb_context_t *ctx, int slot, char *out, size_t size) {
    if (!ctx || !out || size == 0)
        return false;
    char path[kSavePathSize];
    state_slot_path(path, ctx, slot);
    const size_t len = std::strlen(path);
    if (len + 1 > size) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, path, len + 1);
    return true;
}

bool host_load_battery(gb_context_t *, const char *key, uint8_t *buf, size_t size) {
    char path[kSavePathSize];
    save_file_path(path, key, ".sav");
    return read_exact(path, buf, size);
}

namespace {

// Taken when the program starts (static initialisation), long before the first write.
const std::chrono::steady_clock::time_point g_program_start = std::chrono::steady_clock::now();

// The battery writes handed off, written in turn by one worker thread that the first of them starts
// (starting a thread for each write cost the frame loop a tenth of a millisecond). Only the worker
// skips the wait: it is the writer. Never destroyed: the saves made at exit (from atexit handlers,
// after static objects may be gone) still wait on it; host_save_before_exit waits for the last write.
//
// A write starts at the earliest `spacing` after the one before it ended. An image handed off while
// one of the same machine and key still waits takes its place: the file would hold the newer one a
// moment later anyway. So a machine running far faster than real time (maximum speed, a benchmark),
// whose game writes cartridge RAM all the time, syncs the disk about once a second instead of dozens
// of times, each sync competing with the emulation for the processor; at real-time speed the saves
// come five seconds apart and none waits. The first write, too, starts at the earliest `spacing` after
// the program started: a run that fast spends its first second emulating, not syncing the disk, while
// at real-time speed the first save comes five seconds in. A wait for the writes (a save made at once,
// the exit) has the waiting ones written at once.
// Threads: the queue, the flags and the times are shared, under lock.
struct BatteryWriter {
    using clock = std::chrono::steady_clock;
    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<std::pair<gb_context_t *, gb_battery_image_t>> queue;
    bool writing = false; // the worker holds an image it took from the queue
    bool started = false;
    uint64_t flushes = 0; // waits asking for the queue to be written at once
    clock::duration spacing = std::chrono::seconds(1);
    clock::time_point last_end = g_program_start; // when the worker's last write ended
    void wait() {
        if (t_writing)
            return;
        std::unique_lock<std::mutex> hold(lock);
        ++flushes;
        wake.notify_one();
        idle.wait(hold, [this] { return queue.empty() && !writing; });
        --flushes;
    }
    static thread_local bool t_writing;
};
thread_local bool BatteryWriter::t_writing = false;

BatteryWriter &battery_writer() {
    static BatteryWriter *const writer = new BatteryWriter;
    return *writer;
}

void write_image(gb_context_t *ctx, gb_battery_image_t *image) {
    gb_battery_image_write(ctx, image);
    gb_battery_image_free(image);
}

void writer_loop(BatteryWriter *writer) {
    BatteryWriter::t_writing = true;
    std::unique_lock<std::mutex> hold(writer->lock);
    for (;;) {
        writer->wake.wait(hold, [writer] { return !writer->queue.empty(); });
        // A write too close to the last one waits out the spacing, unless someone waits for it; a wait,
        // a new spacing or a hand-off wakes the worker to look again.
        const auto due = writer->last_end + writer->spacing;
        if (writer->flushes == 0 && BatteryWriter::clock::now() < due) {
            writer->wake.wait_until(hold, due);
            continue;
        }
        auto [ctx, image] = writer->queue.front();
        writer->queue.pop_front();
        writer->writing = true;
        hold.unlock();
        write_image(ctx, &image);
        hold.lock();
        writer->writing = false;
        writer->last_end = BatteryWriter::clock::now();
        if (writer->queue.empty())
            writer->idle.notify_all();
    }
}

} // namespace

void host_battery_writes_wait(void) {
    battery_writer().wait();
}

void host_battery_write_spacing(double seconds) {
    BatteryWriter &writer = battery_writer();
    std::lock_guard<std::mutex> hold(writer.lock);
    writer.spacing = std::chrono::duration_cast<BatteryWriter::clock::duration>(
        std::chrono::duration<double>(seconds < 0 ? 0 : seconds));
    writer.wake.notify_one();
}

void host_save_battery_later(gb_context_t *ctx) {
    gb_battery_image_t image;
    if (!gb_battery_image_take(ctx, &image))
        return;
    BatteryWriter &writer = battery_writer();
    std::unique_lock<std::mutex> hold(writer.lock);
    if (!writer.started) {
        try {
            std::thread(writer_loop, &writer).detach();
            writer.started = true;
        } catch (const std::system_error &) {
            // No thread to be had: the write is made here and now (nothing is queued before it).
            hold.unlock();
            write_image(ctx, &image);
            return;
        }
    }
    // The worker has not taken these yet: the newer image replaces the one waiting for the same file.
    for (auto &[queued_ctx, queued] : writer.queue) {
        if (queued_ctx == ctx && std::strcmp(queued.key, image.key) == 0 &&
            queued.save_battery == image.save_battery && queued.save_rtc == image.save_rtc) {
            gb_battery_image_free(&queued);
            queued = image;
            return;
        }
    }
    try {
        writer.queue.emplace_back(ctx, image);
    } catch (const std::bad_alloc &) {
        // No room to queue it: written here, after the ones before it.
        hold.unlock();
        writer.wait();
        write_image(ctx, &image);
        return;
    }
    hold.unlock();
    writer.wake.notify_one();
}

bool host_save_battery(gb_context_t *, const char *key, const uint8_t *buf, size_t size) {
    host_battery_writes_wait();
    char path[kSavePathSize];
    save_file_path(path, key, ".sav");
    return write_and_note(path, buf, size);
}

bool host_load_rtc(gb_context_t *, const char *key, uint8_t *buf, size_t size) {
    char path[kSavePathSize];
    save_file_path(path, key, ".rtc");
    return read_exact(path, buf, size);
}

bool host_save_rtc(gb_context_t *, const char *key, const uint8_t *buf, size_t size) {
    host_battery_writes_wait();
    char path[kSavePathSize];
    save_file_path(path, key, ".rtc");
    return write_and_note(path, buf, size);
}

battery_write_report_t battery_write_report(void) {
    std::lock_guard<std::mutex> hold(g_report_lock);
    return g_report;
}

uint64_t battery_write_count(void) {
    return g_report_writes.load(std::memory_order_acquire);
}

void battery_write_report_reset(void) {
    std::lock_guard<std::mutex> hold(g_report_lock);
    g_report = {0, false, {}, {}};
    g_report_writes.store(0, std::memory_order_release);
}

bool save_state_to_path(gb_context_t *ctx, const char *path) {
    if (!ctx || !path || !*path)
        return false;
    return gb_save_state_file(ctx, path);
}

bool load_state_from_path(gb_context_t *ctx, const char *path) {
    if (!ctx || !path || !*path)
        return false;
    if (!gb_load_state_file(ctx, path))
        return false;
    presenter_after_state_change(ctx);
    return true;
}

namespace {
bool slot_operation(gb_context_t *ctx, int slot, bool save) {
    bool ok = false;
    std::string detail;
    if (ctx) {
        char path[kSavePathSize];
        state_slot_path(path, ctx, slot);
        ok = save ? save_state_to_path(ctx, path) : load_state_from_path(ctx, path);
        if (path[0])
            detail = std::string(": ") + path;
    } else {
        detail = ": No active game context";
    }
    char line[512];
    std::snprintf(line, sizeof line, "%s slot %d %s%s", save ? "Save" : "Load", slot + 1,
                  ok ? "succeeded" : "failed", detail.c_str());
    state_status_text = line;
    return ok;
}
} // namespace

bool save_state_to_slot(gb_context_t *ctx, int slot) {
    return slot_operation(ctx, slot, true);
}
bool load_state_from_slot(gb_context_t *ctx, int slot) {
    return slot_operation(ctx, slot, false);
}
