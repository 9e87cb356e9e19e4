// Per-game files in the state folder: battery RAM (".sav"), the timer cartridge's clock block (".rtc")
// and the ten save-state slots (".state1" to ".state10"), the host callbacks through which the runtime
// reads and writes the first two, and the lexical path normaliser shared by the host's file writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct gb_context_t;

constexpr size_t kSavePathSize = 512;

// The lexically normal form: "." components dropped, "name/.." folded away, repeated separators merged.
// Never looks at the file system; empty for a null or empty text.
std::string normalize_path(const char *path);

// The per-game path of key + suffix (".sav" when the suffix is empty) in the state folder, cut to 511
// characters.
void save_file_path(char out[kSavePathSize], const char *key, const char *suffix);
// The key of the save-state slots: the save name, else the cartridge title, else "game".
void state_slot_key(const gb_context_t *ctx, char out[64]);
// ".state%d": slot 0..9 gives 1..10; below 0 gives 1, above 9 gives 10.
void state_slot_path(char out[kSavePathSize], const gb_context_t *ctx, int slot);
bool state_slot_path_checked(const gb_context_t *ctx, int slot, char *out, size_t size);

// Host callbacks of the battery and clock files (slots 4 to 7 of the callback table).
bool host_load_battery(gb_context_t *ctx, const char *key, uint8_t *buf, size_t size);
bool host_save_battery(gb_context_t *ctx, const char *key, const uint8_t *buf, size_t size);
bool host_load_rtc(gb_context_t *ctx, const char *key, uint8_t *buf, size_t size);
bool host_save_rtc(gb_context_t *ctx, const char *key, const uint8_t *buf, size_t size);

// The outcome of the battery and clock writes, for the window and the exit status: whether the last one
// failed, with the file it failed on and why, and a number that grows with every write (so a reader sees
// that something new happened). Written by the battery worker too; read as a copy under lock.
struct battery_write_report_t {
    uint64_t writes;
    bool last_failed;
    std::string path;
    std::string reason;
};
battery_write_report_t battery_write_report(void);
// The report's `writes` alone, read without the lock: what a reader looks at every frame to learn
// whether there is a new report to copy.
uint64_t battery_write_count(void);
// Forgets the outcomes so far (a new run).
void battery_write_report_reset(void);

// The frame loop's battery save during play: what gb_save_battery would write is taken now and written on
// a worker thread, so the frame does not wait for the disk, and reported there once written ("Saved
// battery RAM ..." or the failure line). Each write waits for the one before. host_save_battery and
// host_save_rtc, through which every save made at once goes, first wait for the writes handed off, so the
// newest image is the one left on disk; so does host_battery_writes_wait.
// A write starts at the earliest a second after the one before it ended; an image handed off while one
// for the same file still waits replaces it (only the newest is written). The wait writes the waiting
// ones at once.
void host_save_battery_later(gb_context_t *ctx);
void host_battery_writes_wait(void);
// The least time from the end of one handed-off write to the start of the next (one second; tests
// change it).
void host_battery_write_spacing(double seconds);

bool save_state_to_path(gb_context_t *ctx, const char *path);
// Loads a state and then resets what the presenter counts from (audio, last frame, frame counters).
bool load_state_from_path(gb_context_t *ctx, const char *path);
bool save_state_to_slot(gb_context_t *ctx, int slot);
bool load_state_from_slot(gb_context_t *ctx, int slot);

// The status line that the slot operations set and the overlay shows.
extern std::string state_status_text;
