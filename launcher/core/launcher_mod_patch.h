// The colour edition's patch file as a file the mods pages can ask for. The game's mod table describes
// no files; its colour feature simply cannot take effect until the patch stands beside the program. The
// launcher knows where the game looks for that patch, so it gives the table the three resource entries
// for that one feature: the patch is described as a required file, and a file the user picks is checked
// (a BPS patch, undamaged, made for one of the images this game accepts) and copied to the place the
// game loads it from. Every other entry is the game's own.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZephraLauncherCMods;

// The package, feature and resource ids of the colour patch.
constexpr const char *kColourPatchPackage = "vkra-dx-color";
constexpr const char *kColourPatchFeature = "dx-color";
constexpr const char *kColourPatchResource = "colour-patch";

// The game's table with the colour patch's resource entries added (one table per process, filled anew
// by each call). A null table gives null; a table that already describes files is returned unchanged.
ZephraLauncherCMods *mods_with_colour_patch(ZephraLauncherCMods *game_table);

// Whether data is a BPS patch whose own checksum holds and whose source is one of the images the game
// accepts. False with the reason in why (cut to why_size) otherwise.
bool colour_patch_acceptable(const uint8_t *data, size_t size, char *why, size_t why_size);
