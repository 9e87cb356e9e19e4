// Borders: 256 x 224 PNG pictures drawn around the game picture. find_borders lists the PNG files of the
// first "borders" folder that has any (working folder, then state folder, then asset folder);
// load_border turns the selected one into a GL texture whenever the choice changes and sizes the window
// to fit.
#pragma once

#include <string>
#include <vector>

constexpr int kBorderWidth = 256;
constexpr int kBorderHeight = 224;

struct border_list_t {
    std::vector<std::string> names; // file names, sorted by byte comparison
    std::string folder;             // where they were found; empty when none
    int selected = 0;
    std::string loaded; // the file name custom_border_texture shows; empty when none
};
extern border_list_t border_list;
// 256 x 224 RGBA, clamp-to-edge; 0 = none.
extern unsigned custom_border_texture;

void find_borders(void);
// A border file's pixels, 256 x 224 RGBA, or null (with the reason on the error stream) when the file is
// no whole PNG file (every chunk's CRC-32 is checked) of that size; freed with free_border_pixels.
// load_border reads every border through it.
unsigned char *read_border_pixels(const char *path);
void free_border_pixels(unsigned char *pixels);
void load_border(void);
// Deletes the texture and forgets the loaded name (host shutdown).
void unload_border(void);
// The cache file of the cartridge's own border; empty while there is no game key (always, here).
std::string sgb_border_cache_path(void);
