// Screenshots and frame dumps: the frame lists of the command line, the PPM ("P6") and PNG writers with
// the frame hash that lets two runs be compared by their logs, and the cycle-anchored dumps that can end
// a run without a window.
#pragma once

#include <cstdint>
#include <string>

#include "gb_regs.h"

struct gb_context_t;

constexpr unsigned kDumpListMax = 100;
constexpr uint64_t kCyclesPerFrame = CYCLES_PER_FRAME;

struct cycle_dump_entry_t {
    uint32_t frame;
    uint64_t target; // frame x 70,224
    bool done;
};

struct dump_lists_t {
    uint32_t frames[kDumpListMax];
    unsigned frame_count;
    uint32_t present_frames[kDumpListMax];
    unsigned present_count;
    cycle_dump_entry_t cycle[kDumpListMax];
    unsigned cycle_count;
    uint64_t cycle_max_target;
};
extern dump_lists_t dump_lists;

void parse_dump_frames(const char *text);
void parse_dump_present_frames(const char *text);
void parse_dump_cycle_frames(const char *text);
bool dump_lists_empty(void);
void set_screenshot_prefix(const char *text);
const std::string &screenshot_prefix(void);

// hash = hash x 33 XOR pixel over width x 144 pixels, row by row.
uint32_t frame_hash(const uint32_t *pixels, int width);
// Prints the hash line, then writes the frame; returns whether the file was written.
bool write_ppm_screenshot(const char *path, const uint32_t *pixels, int width, int frame_number);
// PNG through stb_image_write, for names ending in ".png"; PPM otherwise.
bool write_screenshot(const char *path, const uint32_t *pixels, int width, int frame_number);

// A PNG of width x height RGBA pixels with the given row stride in bytes (the printer's pages).
bool write_png_rgba(const char *path, int width, int height, const uint8_t *rgba, int stride);

// After every run call: writes the cycle-frame dumps that are due; the last one ends a run without a
// window (after the battery and clock have been saved).
void dump_frame_if_due(gb_context_t *ctx);
// At every presentation: the --dump-frames and --dump-present-frames files.
void dump_presented_frame(const uint32_t *pixels, int width, bool new_frame, uint32_t frame_number,
                          uint64_t present_count);
