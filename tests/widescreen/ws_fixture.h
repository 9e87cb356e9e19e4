// A machine context whose memory is laid out as the game lays it out (camera, mode byte, level map, block
// table, page flags, tiles and a background map painted from the level map, the status window), with no
// CPU running: the tests call the compositor's hooks directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "game_seam.h"
#include "gb.h"
#include "mods_settings.h"
#include "ppu.h"
#include "savestate.h"
#include "ws_state.h"

namespace ws_fixture {

struct ContextDeleter {
    void operator()(gb_context_t *c) const { gb_destroy(c); }
};
using Context = std::unique_ptr<gb_context_t, ContextDeleter>;

// Block ids 0 sky, 1 a four-tile pattern, 2 ground; tile 5 has the same pixels as tile 1.
inline constexpr uint8_t kBlockTiles[3][4] = {{0, 0, 0, 0}, {1, 2, 3, 4}, {3, 3, 3, 3}};

inline void set_tile(gb_context_t *ctx, uint8_t tile, uint8_t lo, uint8_t hi, int bank = 0) {
    // The status LCDC (0xE3) takes background tiles from 0x8800 with signed ids: ids 0-127 at 0x9000.
    const uint32_t base = bank * 0x2000u + 0x1000u + uint32_t(static_cast<int8_t>(tile)) * 16u;
    for (int r = 0; r < 8; ++r) {
        ctx->vram[base + 2 * r] = lo;
        ctx->vram[base + 2 * r + 1] = hi;
    }
}

inline void set_object_tile(gb_context_t *ctx, uint8_t tile, uint8_t lo, uint8_t hi) {
    for (int r = 0; r < 8; ++r) {
        ctx->vram[tile * 16 + 2 * r] = lo;
        ctx->vram[tile * 16 + 2 * r + 1] = hi;
    }
}

inline uint8_t world_block(int x, int y) {
    const int row = y / 16, col = x / 16;
    if (row >= 7)
        return 2;
    if (row == 3 && col % 3 == 0)
        return 1;
    return 0;
}

inline uint8_t predicted_tile(int x, int y) {
    return kBlockTiles[world_block(x, y)][((y / 8) % 2) * 2 + (x / 8) % 2];
}

struct Scene {
    Context ctx;
    int camera_x = 400, camera_y = 72;

    explicit Scene(bool colour = false) {
        static gb_config_t dmg{0, 0, 0, 0, 0, 0, 0, 1, 0, 100};
        static gb_config_t cgb{1, 0, 1, 0, 0, 0, 0, 1, 0, 100};
        ctx.reset(gb_create(colour ? &cgb : &dmg));
        std::vector<uint8_t> rom(0x20000, 0); // 8 banks
        std::memcpy(&rom[0x134], "WSFIXTURE", 9);
        rom[0x147] = 0x1A; // MBC5 with RAM
        rom[0x149] = 0x02; // 8 KiB
        if (colour)
            rom[0x143] = 0xC0;
        gb_load_rom(ctx.get(), rom.data(), rom.size());
        gb_reset(ctx.get(), true);
        ctx->ram_bank = 0;
        paint();
    }

    gb_context_t *get() const { return ctx.get(); }
    uint8_t *rom_at(int bank, uint16_t addr) { return ctx->rom + bank * 0x4000 + (addr - 0x4000); }
    void set_hram(uint16_t addr, uint8_t v) { ctx->hram[addr - 0xFF80] = v; }
    void set_word_le(uint16_t addr, int v) {
        set_hram(addr, static_cast<uint8_t>(v));
        set_hram(static_cast<uint16_t>(addr + 1), static_cast<uint8_t>(v >> 8));
    }
    void set_mode(uint8_t mode) { set_hram(0xFF9B, mode); }
    void set_camera(int x, int y) {
        camera_x = x;
        camera_y = y;
        set_word_le(0xFFCA, x);
        set_word_le(0xFFC8, y);
        ctx->ppu->scx = static_cast<uint8_t>(x - 80);
        ctx->ppu->scy = static_cast<uint8_t>(y - 72);
    }
    int left() const { return camera_x - 80; }
    int top() const { return camera_y - 72; }

    // The level map byte for a world block index.
    uint8_t &map_byte(int index) {
        if (index < 0x1000)
            return ctx->eram[0x1000 + index];
        if (index < 0x2000)
            return ctx->wram[index - 0x1000];
        return ctx->wram[0x1000 + index - 0x2000];
    }

    // The hardware background map entry that the scoring compares with cell (r, c).
    uint8_t &bg_entry(int r, int c, int bank = 0) {
        const int map_row = ((ctx->ppu->scy + 8 * r) / 8) % 32, map_col = ((ctx->ppu->scx + 8 * c) / 8) % 32;
        return ctx->vram[bank * 0x2000 + 0x1800 + map_row * 32 + map_col];
    }

    void paint_bg_map() {
        for (int r = 0; r < 18; ++r)
            for (int c = 0; c < 21; ++c)
                bg_entry(r, c) = predicted_tile(left() + 8 * c, top() + 8 * r);
    }

    void paint() {
        for (int i = 0; i < 48 * 256; ++i)
            map_byte(i) = world_block((i % 256) * 16, (i / 256) * 16);
        for (int b = 0; b < 3; ++b)
            std::memcpy(ctx->eram + 0x600 + 4 * b, kBlockTiles[b], 4);
        set_tile(ctx.get(), 0, 0x00, 0x00);
        set_tile(ctx.get(), 1, 0xFF, 0x00);
        set_tile(ctx.get(), 2, 0x00, 0xFF);
        set_tile(ctx.get(), 3, 0xFF, 0xFF);
        set_tile(ctx.get(), 4, 0xAA, 0x55);
        set_tile(ctx.get(), 5, 0xFF, 0x00);
        set_tile(ctx.get(), 6, 0x0F, 0xF0);
        gb_ppu_t *ppu = ctx->ppu;
        ppu->lcdc = 0xE3;
        ppu->wy = 0x88;
        ppu->wx = 7;
        ppu->bgp = 0xE4;
        ppu->obp0 = 0xE4;
        ppu->obp1 = 0xD0;
        set_camera(camera_x, camera_y);
        set_mode(4);
        paint_bg_map();
    }

    // Makes n of the scored cells show a tile whose pixels differ from the prediction.
    void break_cells(int n) {
        for (int i = 0; i < n; ++i) {
            uint8_t &e = bg_entry(i / 21, i % 21);
            e = e == 6 ? 4 : 6;
        }
    }

    void frame() { ws_frame_hook(ctx.get(), 0, 0); }
};

// Sets the mod settings and installs the compositor for ctx; the settings come from a folder without a
// settings file so the build's own file never leaks in.
inline void install(gb_context_t *ctx, int on = 1, int width = -1, int spawns = 1, int dx = 0) {
    if (!mods_settings_loaded()) {
        for (const char *v : {"VKRA_WIDESCREEN", "VKRA_DX", "VKRA_SPAWNS"})
            unsetenv(v);
        mods_load_settings(::testing::TempDir().c_str());
    }
    mods_settings_t *m = mods_settings();
    m->AdaptiveWidescreen = on;
    m->Width = width;
    m->DX = dx;
    m->Spawns = spawns;
    ws_install_compositor(ctx);
}

} // namespace ws_fixture
