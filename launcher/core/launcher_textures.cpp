/*
 * Fills one static set of textures from the model's game and console profile, and deletes it
 * again. Each file name is chosen first, with a default for some pictures, then resolved to an
 * asset path and given to a loader. Loading clears the set without deleting what it held, so
 * delete_launcher_textures has to run before a second load.
 */
#include "launcher_textures.h"

#include <cstdio>
#include <string>

#include "launcher_fonts.h"
#include "launcher_model.h"
#include "launcher_profiles.h"

namespace {

LauncherTextures g_textures;

std::string img(const char *name) {
    return resolve_asset_path((std::string("assets/img/") + name).c_str());
}

// Byte 16 of the 18-byte TGA header holds the bits per pixel; a missing or truncated file counts
// as not 32-bit.
bool tga_is_32bit(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char header[18];
    const bool ok = std::fread(header, 1, sizeof header, f) == sizeof header;
    std::fclose(f);
    return ok && header[16] == 32;
}

} // namespace

void load_launcher_textures(const LauncherModel *m) {
    g_textures = LauncherTextures{};
    const ZephraLauncherCGame *g = m->game;
    const char *box = g && g->box_art_path && g->box_art_path[0] ? g->box_art_path : "assets/img/boxart.tga";
    g_textures.box_art = load_texture(resolve_asset_path(box).c_str());
    const LauncherConsoleProfile *p = m->profile;
    const std::string pad = img(p && p->pad_image ? p->pad_image : "pad.tga");
    // A 32-bit picture has room for its own alpha and is loaded as it is; anything else goes to
    // the keyed loader.
    g_textures.controller =
        tga_is_32bit(pad) ? load_texture(pad.c_str()) : load_texture_keyed(pad.c_str(), 24);
    if (p && p->analog_pad_image)
        g_textures.console_a = load_texture(img(p->analog_pad_image).c_str());
    if (p && p->digital_pad_image)
        g_textures.console_b = load_texture(img(p->digital_pad_image).c_str());
    // A null name selects the default picture, while an empty name means no brand mark at all.
    const char *brand = p && p->brand_image ? p->brand_image : "brand_mark.tga";
    if (brand[0])
        g_textures.brand_mark = load_texture(img(brand).c_str());
    if (p && p->wordmark_image && p->wordmark_image[0])
        g_textures.brand_second = load_texture(img(p->wordmark_image).c_str());
    // The order fixes the index in verdicts: 0 is ok, 1 warn, 2 bad and 3 none.
    static const char *const kVerdicts[] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga",
                                            "verdict_none.tga"};
    for (int i = 0; i < 4; ++i)
        g_textures.verdicts[i] = load_texture(img(kVerdicts[i]).c_str());
    g_textures.memcard = load_texture(img("memcard.tga").c_str());
    if (!load_flag_sheet(img("flags.png").c_str()))
        std::fputs("[zui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n",
                   stderr);
}

void delete_launcher_textures(void) {
    // A texture field added to LauncherTextures must be listed here too, or its picture is not
    // deleted.
    LauncherTexture *all[] = {&g_textures.box_art,     &g_textures.controller,  &g_textures.console_a,
                              &g_textures.console_b,   &g_textures.brand_mark,  &g_textures.brand_second,
                              &g_textures.verdicts[0], &g_textures.verdicts[1], &g_textures.verdicts[2],
                              &g_textures.verdicts[3], &g_textures.memcard};
    for (LauncherTexture *t : all)
        delete_texture(t);
}

const LauncherTextures &launcher_textures(void) {
    return g_textures;
}
