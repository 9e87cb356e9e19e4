/*
 * Writes chosen frames to image files and prints a hash of each, so runs can be compared. The
 * parse functions fill dump_lists; dump_frame_if_due then checks the cycle list against the
 * emulated clock, while dump_presented_frame checks the other two lists against the guest frame
 * number. Both build the file name from the shared prefix and go through write_ppm_screenshot. In
 * a windowless run, finishing the cycle list ends the process.
 */
#include "frame_dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game_seam.h"
#include "gb.h"
#include "run_state.h"
#include "save_files.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

dump_lists_t dump_lists;

namespace {

constexpr int kFrameHeight = 144;

// A function-local static is built on first use, so the prefix is ready even if asked for while
// other globals are still being initialised.
std::string &prefix_storage() {
    static std::string prefix = "screenshot";
    return prefix;
}

// Splits at commas; each piece is an unsigned decimal number (no digits gives 0); at most 100 pieces.
unsigned parse_list(const char *text, uint32_t *out) {
    // The output array must have room for kDumpListMax numbers. "10,,20" gives 10, 0, 20, an empty
    // text gives the single entry 0, and null gives no entries.
    unsigned count = 0;
    if (!text)
        return 0;
    std::string copy(text);
    size_t start = 0;
    while (count < kDumpListMax) {
        const size_t comma = copy.find(',', start);
        const std::string piece =
            copy.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        out[count++] = static_cast<uint32_t>(std::strtoul(piece.c_str(), nullptr, 10));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return count;
}

bool in_list(const uint32_t *list, unsigned count, uint32_t value) {
    for (unsigned i = 0; i < count; ++i)
        if (list[i] == value)
            return true;
    return false;
}

// The match is case-sensitive, so write_screenshot makes "a.PNG" a PPM file. The length test keeps
// the subtraction from wrapping on short paths.
bool ends_with_png(const std::string &path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
}

} // namespace

// Replaces the earlier list instead of adding to it; null empties it.
void parse_dump_frames(const char *text) {
    dump_lists.frame_count = parse_list(text, dump_lists.frames);
}

void parse_dump_present_frames(const char *text) {
    dump_lists.present_count = parse_list(text, dump_lists.present_frames);
}

void parse_dump_cycle_frames(const char *text) {
    uint32_t frames[kDumpListMax];
    const unsigned count = parse_list(text, frames);
    dump_lists.cycle_count = count;
    dump_lists.cycle_max_target = 0;
    for (unsigned i = 0; i < count; ++i) {
        cycle_dump_entry_t &e = dump_lists.cycle[i];
        e.frame = frames[i];
        // Widened before multiplying, since a large frame number times the cycles per frame can
        // exceed 32 bits.
        e.target = static_cast<uint64_t>(frames[i]) * kCyclesPerFrame;
        e.done = false;
        if (e.target > dump_lists.cycle_max_target)
            dump_lists.cycle_max_target = e.target;
    }
}

bool dump_lists_empty(void) {
    return dump_lists.frame_count == 0 && dump_lists.present_count == 0 && dump_lists.cycle_count == 0;
}

// Null keeps the current prefix.
void set_screenshot_prefix(const char *text) {
    if (text)
        prefix_storage() = text;
}

const std::string &screenshot_prefix(void) {
    return prefix_storage();
}

// Multiplies by 33, then XORs the whole 32-bit pixel, wrapping at 32 bits: pixels 1 and 2 give 1,
// then 33 ^ 2 = 35. The top byte counts here although the image files drop it, so equal pictures
// can have different hashes.
uint32_t frame_hash(const uint32_t *pixels, int width) {
    uint32_t hash = 0;
    const size_t n = static_cast<size_t>(width) * kFrameHeight;
    for (size_t i = 0; i < n; ++i)
        hash = hash * 33u ^ pixels[i];
    return hash;
}

bool write_ppm_screenshot(const char *path, const uint32_t *pixels, int width, int frame) {
    const std::string normal = normalize_path(path);
    // Printed before the file is opened, so the hash appears even when the path cannot be written.
    gb_print_out("[AUTO] Frame %d hash: %08X\n", frame, frame_hash(pixels, width));
    FILE *f = std::fopen(normal.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fprintf(f, "P6\n%d %d\n255\n", width, kFrameHeight) > 0;
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < kFrameHeight && ok; ++y) {
        const uint32_t *src = pixels + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // PPM wants red, green, blue: pixel 0x00112233 becomes the bytes 11 22 33.
            row[3 * x] = static_cast<uint8_t>(src[x] >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(src[x]);
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    // fclose comes first in the expression so that it runs even after a failed write. Its result
    // matters because buffered data may reach the disk just then.
    ok = (std::fclose(f) == 0) && ok;
    // A file that could not be written completely is not reported as saved.
    if (ok)
        gb_print_out("[AUTO] Saved screenshot: %s\n", normal.c_str());
    return ok;
}

// The stride is the number of bytes from one row to the next, width * 4 for tightly packed rows.
// The path is used as given, without normalize_path.
bool write_png_rgba(const char *path, int width, int height, const uint8_t *rgba, int stride) {
    return stbi_write_png(path, width, height, 4, rgba, stride) != 0;
}

bool write_screenshot(const char *path, const uint32_t *pixels, int width, int frame) {
    const std::string normal = normalize_path(path);
    // The PPM writer prints the hash itself, so this branch returns before the print below and the
    // hash appears once.
    if (!ends_with_png(normal))
        return write_ppm_screenshot(normal.c_str(), pixels, width, frame);
    gb_print_out("[AUTO] Frame %d hash: %08X\n", frame, frame_hash(pixels, width));
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * kFrameHeight * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * kFrameHeight; ++i) {
        rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    if (!stbi_write_png(normal.c_str(), width, kFrameHeight, 3, rgb.data(), width * 3))
        return false;
    gb_print_out("[AUTO] Saved screenshot: %s\n", normal.c_str());
    return true;
}

// Each cycle entry is handled once, on the first call at or after its target. If several targets
// passed since the last call, all of them get the current picture.
void dump_frame_if_due(gb_context_t *ctx) {
    if (dump_lists.cycle_count == 0 || !ctx)
        return;
    const uint32_t now = ctx->cycles;
    bool all_done = true;
    for (unsigned i = 0; i < dump_lists.cycle_count; ++i) {
        cycle_dump_entry_t &e = dump_lists.cycle[i];
        if (!e.done && e.target <= now) {
            if (const uint32_t *fb = gb_get_framebuffer(ctx)) {
                char name[32];
                std::snprintf(name, sizeof name, "_%05u.ppm", e.frame);
                const std::string path = screenshot_prefix() + name;
                write_ppm_screenshot(path.c_str(), fb, gb_view_geometry().width, static_cast<int>(e.frame));
            }
            // Set even when there was no framebuffer: the entry is not retried and cannot hold up
            // the exit below.
            e.done = true;
        }
        // With targets for frames 10 and 20 and the clock between them, 10 is done and 20 keeps
        // all_done false.
        all_done = all_done && e.done;
    }
    // A zero maximum means that just frame 0 was listed, and such a list does not end the run.
    if (dump_lists.cycle_max_target != 0 && dump_lists.cycle_max_target <= now && no_window && all_done) {
        // This ends the run here, so what the game wrote to cartridge RAM is saved first.
        host_save_before_exit();
        std::fflush(stdout);
        std::exit(0);
    }
}

void dump_presented_frame(const uint32_t *pixels, int width, bool new_frame, uint32_t frame,
                          uint64_t presents) {
    if (!pixels)
        return;
    char name[64];
    // A guest frame may be presented several times; new_frame limits this list to one file for it,
    // such as screenshot_00060.ppm.
    if (new_frame && in_list(dump_lists.frames, dump_lists.frame_count, frame)) {
        std::snprintf(name, sizeof name, "_%05d.ppm", static_cast<int>(frame));
        const std::string path = screenshot_prefix() + name;
        write_ppm_screenshot(path.c_str(), pixels, width, static_cast<int>(frame));
    }
    // This list takes repeated presents too. The present counter in the name keeps them apart:
    // frame 60 at present 75 becomes screenshot_guest_00060_present_000075.ppm.
    if (in_list(dump_lists.present_frames, dump_lists.present_count, frame)) {
        std::snprintf(name, sizeof name, "_guest_%05d_present_%06llu.ppm", static_cast<int>(frame),
                      static_cast<unsigned long long>(presents));
        const std::string path = screenshot_prefix() + name;
        write_ppm_screenshot(path.c_str(), pixels, width, static_cast<int>(frame));
    }
}
