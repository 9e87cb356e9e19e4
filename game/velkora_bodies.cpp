// The game's two translated builds: their descriptors and configurations, the boot functions that
// provision the cartridge image through the host, the entry loops, and the entry points by which the
// runtime and the launcher choose between them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game.h"
#include "game_seam.h"
#include "mods_settings.h"
#include "rom_provision.h"
#include "velkora_bodies.h"
#include "velkora_build.h"
#include "velkora_dx_build.h"
#include "velkora_dx_image.h"
#include "velkora_image.h"

uint8_t *velkora_rom_data = nullptr;
uint64_t velkora_rom_size = 0;
uint8_t *velkora_dx_rom_data = nullptr;
uint64_t velkora_dx_rom_size = 0;

namespace {

// The digests of the images the two builds were translated from, as the translator found them.
constexpr const char *kMonoSha256 = velkora_image_sha256_hex;
constexpr const char *kDxSha256 = velkora_dx_image_sha256_hex;
constexpr uint32_t kAcceptedCrc32[1] = {velkora_image_crc32};
static_assert(velkora_image_crc32 != 0, "the accepted CRC-32 is never 0");

constexpr gb_config_t kMonoConfig = {0, 0, 0, 0, 0, 1, 1, 1, 0, 100};
constexpr gb_config_t kDxConfig = {1, 0, 1, 1, 0, 1, 1, 1, 0, 100};

[[noreturn]] void fail_boot(const char *reason) {
    end_run_at_startup(reason);
}

// Steps shared by both builds: paths, expected digest, location and loading of the user's image.
uint8_t *locate_and_load(const char *tag, const char *sha256, uint32_t *size) {
    init_rom_paths();
    set_expected_rom_sha256(sha256);
    set_accepted_rom_crc32s(kAcceptedCrc32, 1);
    const char *path = locate_rom();
    if (!path) {
        gb_print_err("[%s] No ROM selected \xE2\x80\x94 exiting.\n", tag);
        // The image search's own reason when it refused a file, else what the user can do.
        fail_boot(last_rom_error()[0] ? last_rom_error()
                                      : "No game image found: pick it in the launcher, or put it beside the "
                                        "program");
    }
    *size = 0;
    uint8_t *data = load_rom_file(path, size);
    if (!data) {
        gb_print_err("[%s] Failed to load ROM: %s\n", tag, path);
        fail_boot(last_rom_error()[0] ? last_rom_error() : "The game image could not be read");
    }
    return data;
}

void attach(gb_context_t *ctx, uint8_t *data, uint32_t size) {
    gb_load_rom(ctx, data, size);
    ctx->mbc_type = size > GB_HEADER_CART_TYPE ? data[GB_HEADER_CART_TYPE] : 0;
    gb_reset(ctx, true);
}

} // namespace

const gb_config_t *velkora_get_config(void) {
    return &kMonoConfig;
}
const gb_config_t *velkora_dx_get_config(void) {
    return &kDxConfig;
}

void velkora_boot(gb_context_t *ctx) {
    uint32_t size = 0;
    velkora_rom_data = locate_and_load("Velkora", kMonoSha256, &size);
    velkora_rom_size = size;
    // The build's table of pointers into the image is not kept: nothing in the system reads it.
    attach(ctx, velkora_rom_data, size);
}

void velkora_dx_boot(gb_context_t *ctx) {
    uint32_t size = 0;
    uint8_t *data = locate_and_load("Velkora_DX", kDxSha256, &size);
    velkora_dx_rom_data = data;
    if (!rom_matches_sha256(data, size, kDxSha256)) {
        uint8_t *patched = nullptr;
        uint32_t patched_size = 0;
        if (!apply_named_patch(kDxPatchFileName, data, size, &patched, &patched_size, kDxSha256)) {
            gb_print_err("[Velkora_DX] %s\n", last_rom_error());
            fail_boot(last_rom_error());
        }
        std::free(data);
        velkora_dx_rom_data = patched;
        size = patched_size;
    }
    velkora_dx_rom_size = size;
    attach(ctx, velkora_dx_rom_data, size);
}

// The entry loops velkora_dispatch and velkora_dx_dispatch come with the translated builds.
void velkora_dispatch_at(gb_context_t *ctx, uint32_t addr) {
    velkora_dispatch(ctx, static_cast<uint16_t>(addr));
}
void velkora_dx_dispatch_at(gb_context_t *ctx, uint32_t addr) {
    velkora_dx_dispatch(ctx, static_cast<uint16_t>(addr));
}
void velkora_resume(gb_context_t *ctx) {
    velkora_dispatch(ctx, ctx->pc);
}
void velkora_dx_resume(gb_context_t *ctx) {
    velkora_dx_dispatch(ctx, ctx->pc);
}

extern const game_body_t velkora_body = {
    "Velkora",
    nullptr,
    "gb",
    nullptr,
    kMonoSha256,
    0,
    0,
    velkora_get_config,
    velkora_boot,
    velkora_resume,
    velkora_dispatch,
    velkora_dispatch_at,
    &velkora_rom_data,
    &velkora_rom_size,
};

extern const game_body_t velkora_dx_body = {
    "Velkora_DX",
    nullptr,
    "gbc",
    kDxPatchFileName,
    kDxSha256,
    1,
    1,
    velkora_dx_get_config,
    velkora_dx_boot,
    velkora_dx_resume,
    velkora_dx_dispatch,
    velkora_dx_dispatch_at,
    &velkora_dx_rom_data,
    &velkora_dx_rom_size,
};

namespace {
const game_body_t *const kBodies[2] = {&velkora_body, &velkora_dx_body};

// The colour edition runs when the DX setting is on and its patch is where the host applies it from;
// tested afresh at every call.
bool colour_edition_rule() {
    return mods_settings()->DX != 0 && mods_dx_patch_present();
}

bool answer_for_colour_edition() {
    if (const game_body_t *active = gb_active_body())
        return active == kBodies[1];
    return colour_edition_rule();
}
} // namespace

const game_body_t *const *game_bodies(int *count) {
    if (count)
        *count = 2;
    return kBodies;
}

int game_select_body(const game_body_t *const *) {
    return colour_edition_rule() ? 1 : 0;
}

const gb_game_hooks_t *game_runtime_hooks(void) {
    static const gb_game_hooks_t hooks = {
        .bodies = game_bodies, .select_body = game_select_body, .dispatch = velkora_dispatch};
    return &hooks;
}

const char *game_system_name(void) {
    return answer_for_colour_edition() ? "gbc" : "gb";
}

const char *game_display_title(void) {
    return answer_for_colour_edition() ? "Velkora DX" : "Velkora: Sundermark";
}

uint32_t game_expected_rom_crc32(void) {
    return kAcceptedCrc32[0];
}

const uint32_t *game_accepted_rom_crc32s(int *count) {
    if (count)
        *count = 1;
    return kAcceptedCrc32;
}
