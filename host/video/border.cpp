/*
 * Finds border pictures on disk, checks and decodes the selected one, and keeps it as a single GL
 * texture. find_borders fills border_list, and load_border then reconciles the selected index, the
 * saved preference and the texture, reading the file again just when the selected name differs
 * from the loaded one. border_list.loaded, custom_border_texture and host_prefs.border_file change
 * together, through delete_texture and the upload. Creating or deleting the texture needs the
 * game's GL context to be current.
 */
#include "border.h"

#include <GLES2/gl2.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "gb.h"
#include "prefs.h"
#include "state_dir.h"
#include "window.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

border_list_t border_list;
unsigned custom_border_texture = 0;

namespace {

namespace fs = std::filesystem;

// The extension is compared in lower case, so "A.PNG" is listed too. The lambda takes unsigned
// char because tolower is undefined for negative char values.
bool png_name(const fs::path &path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png";
}

// Forgets the name along with the texture: with loaded empty, the next load_border sees a
// difference and reads the file again. The preference is cleared as well, so a caller that still
// needs the choice must have taken it from border_file beforehand.
void delete_texture() {
    if (custom_border_texture) {
        const GLuint texture = custom_border_texture;
        glDeleteTextures(1, &texture);
        custom_border_texture = 0;
    }
    border_list.loaded.clear();
    host_prefs.border_file.clear();
}

// Big-endian, as PNG stores its numbers: bytes 00 00 01 02 give 258. The casts come before the
// shifts because a byte promoted to int could overflow when shifted by 24.
uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Whether the bytes are a PNG file whose chunks are all whole, each with its CRC-32 right, up to IEND. The
// decoder checks no CRC (a damaged file decodes as noise) and meets an empty IDAT chunk by copying into no
// buffer at all, so both are refused here first; no writer of borders makes either.
bool png_chunks_sound(const uint8_t *data, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0)
        return false;
    size_t at = sizeof kSignature;
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC, so 12 is the smallest. The
    // loop condition also keeps size - at - 12 below from wrapping round.
    while (size - at >= 12) {
        const uint32_t length = be32(data + at);
        if (length > 0x7FFFFFFFu || length > size - at - 12)
            return false;
        const uint8_t *type = data + at + 4;
        // The CRC covers the type and the data but not the length field, hence length + 4; the
        // limit checked above keeps that sum from overflowing.
        if (crc32(0L, type, length + 4) != be32(type + 4 + length))
            return false;
        if (std::memcmp(type, "IDAT", 4) == 0 && length == 0)
            return false;
        if (std::memcmp(type, "IEND", 4) == 0)
            return true;
        // A first chunk with 13 data bytes moves the position from 8 to 8 + 12 + 13 = 33.
        at += 12 + static_cast<size_t>(length);
    }
    // The data ran out before an IEND chunk, so the file is cut short. Bytes after IEND are not
    // looked at.
    return false;
}

} // namespace

void find_borders(void) {
    border_list.names.clear();
    border_list.folder.clear();
    // The error_code overloads are used so that an unreadable folder is passed over instead of
    // throwing.
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    const char *state = get_state_dir();
    const char *asset = get_asset_dir();
    const std::string candidates[3] = {
        ec ? std::string() : (cwd / "borders").string(),
        state && *state ? (fs::path(state) / "borders").string() : std::string(),
        asset && *asset ? (fs::path(asset) / "borders").string() : std::string(),
    };
    for (const std::string &folder : candidates) {
        if (folder.empty() || !fs::is_directory(folder, ec))
            continue;
        std::vector<std::string> names;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file(ec) && png_name(it->path()))
                names.push_back(it->path().filename().string());
        }
        // A folder without PNG files does not end the search; the next candidate gets its turn.
        if (names.empty())
            continue;
        // Directory order is unspecified; sorting gives the selected index the same meaning on
        // each run with the same files.
        std::sort(names.begin(), names.end());
        border_list.names = std::move(names);
        border_list.folder = folder;
        gb_print_err("[BORDER] Found %zu border(s) in %s\n", border_list.names.size(), folder.c_str());
        return;
    }
    gb_print_err("[BORDER] No borders/ directory found (looked in cwd and exe dir)\n");
}

unsigned char *read_border_pixels(const char *path) {
    // A border is at most a few hundred kilobytes; the bound keeps every size within the decoder's int.
    constexpr size_t kMaxFileBytes = 16u * 1024u * 1024u;
    size_t size = 0;
    uint8_t *file = read_whole_file(path, &size);
    // The size is tested before the chunk walk and before the cast to int further down.
    if (!file || size > kMaxFileBytes || !png_chunks_sound(file, size)) {
        gb_print_err("[BORDER] %s is not a whole PNG file - skipping\n", path);
        std::free(file);
        return nullptr;
    }
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds, so the buffer has the layout that
    // load_border uploads.
    stbi_uc *pixels = stbi_load_from_memory(file, static_cast<int>(size), &w, &h, &channels, 4);
    std::free(file);
    if (!pixels) {
        gb_print_err("[BORDER] stbi_load failed for %s: %s\n", path, stbi_failure_reason());
        return nullptr;
    }
    if (w != kBorderWidth || h != kBorderHeight) {
        gb_print_err("[BORDER] %s is %dx%d, expected %dx%d - skipping\n", path, w, h, kBorderWidth,
                     kBorderHeight);
        stbi_image_free(pixels);
        return nullptr;
    }
    return pixels;
}

// The decoder is compiled static to this file, so callers need this function to release its
// buffer. Null is accepted, and load_border relies on that after a failed read.
void free_border_pixels(unsigned char *pixels) {
    stbi_image_free(pixels);
}

void load_border(void) {
    if (!host_prefs.border_enabled || border_list.names.empty()) {
        delete_texture();
        apply_window_scale();
        return;
    }
    // The preference decides just while no texture exists. Once one is up, border_file names the
    // border being shown, and following it would undo a new choice made in border_list.selected.
    if (!host_prefs.border_file.empty() && !custom_border_texture) {
        const auto it = std::find(border_list.names.begin(), border_list.names.end(), host_prefs.border_file);
        if (it != border_list.names.end())
            border_list.selected = static_cast<int>(it - border_list.names.begin());
    }
    // The list may have been rebuilt shorter since the index was set: index 5 with 3 names falls
    // back to 0.
    if (border_list.selected < 0 || border_list.selected >= static_cast<int>(border_list.names.size()))
        border_list.selected = 0;
    const std::string entry = border_list.names[static_cast<size_t>(border_list.selected)];
    if (entry != border_list.loaded) {
        delete_texture();
        // Without a context nothing is uploaded and loaded stays empty, so a later call tries
        // again with the index kept in selected.
        if (game_gl_context && !border_list.folder.empty()) {
            const std::string path = (fs::path(border_list.folder) / entry).string();
            unsigned char *pixels = read_border_pixels(path.c_str());
            if (pixels) {
                GLuint texture = 0;
                glGenTextures(1, &texture);
                glBindTexture(GL_TEXTURE_2D, texture);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kBorderWidth, kBorderHeight, 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, pixels);
                // OpenGL ES 2.0 samples a texture whose height is not a power of two, such as 224,
                // as black unless it is clamped to the edge and filtered without mipmaps. The
                // default filter expects mipmaps, and just level 0 is uploaded.
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                glBindTexture(GL_TEXTURE_2D, 0);
                custom_border_texture = texture;
                border_list.loaded = entry;
                host_prefs.border_file = entry; // the preference names the border in use
            }
            free_border_pixels(pixels);
        }
    }
    // Runs even when the border did not change or failed to load, so the window follows the
    // current state.
    apply_window_scale();
}

void unload_border(void) {
    delete_texture();
}

std::string sgb_border_cache_path(void) {
    if (current_game_key.empty())
        return {};
    std::error_code ec;
    // If the working folder cannot be read, current_path gives an empty path and the result is
    // relative. The folder is not created here.
    return (fs::current_path(ec) / "sgb_borders" / (current_game_key + ".png")).string();
}
