// Cartridge mappers: bank selection through control writes below 0x8000, and the cartridge RAM, clock
// and camera registers at 0xA000-0xBFFF. Banks are never masked to the image or RAM size: an offset past
// the end reads 0xFF and drops writes.
#include "bus_internal.h"
#include "cart_types.h"

namespace {
using Family = gb_mapper_family;

constexpr Family family_of(uint8_t type) {
    return gb_cart_type(type).family;
}

// The 64-bit offset keeps a large bank number from wrapping round and passing the size check.
inline uint8_t rom_at(const gb_context_t *ctx, uint64_t offset) {
    return offset < ctx->rom_size ? ctx->rom[offset] : 0xFF;
}

inline uint8_t ram_enable_value(uint8_t value) {
    // Only the low nibble counts, so 0x1A enables RAM just as 0x0A does.
    return (value & 0x0F) == 0x0A ? 1 : 0;
}

// The ROM bank is assembled from five low bits and two upper bits written separately. Upper bits 2
// with low bits 5 give 0x45. rom_bank_upper keeps the two bits on their own, so a later mode
// change can apply them again.
void mbc1_write(gb_context_t *ctx, uint16_t addr, uint8_t value) {
    if (addr < 0x2000) {
        ctx->ram_enabled = ram_enable_value(value);
    } else if (addr < 0x4000) {
        uint8_t low = value & 0x1F;
        if (low == 0)
            low = 1;
        ctx->rom_bank = static_cast<uint16_t>((ctx->rom_bank & 0x60) | low);
    } else if (addr < 0x6000) {
        ctx->rom_bank_upper = value & 3;
        if (ctx->mbc_mode)
            ctx->ram_bank = ctx->rom_bank_upper;
        else
            ctx->rom_bank = static_cast<uint16_t>((ctx->rom_bank & 0x1F) | (ctx->rom_bank_upper * 0x20));
    } else {
        ctx->mbc_mode = value & 1;
        if (ctx->mbc_mode) {
            ctx->ram_bank = ctx->rom_bank_upper;
        } else {
            // Back in mode 0, RAM returns to bank 0 and the remembered upper bits go into the ROM
            // bank.
            ctx->ram_bank = 0;
            ctx->rom_bank = static_cast<uint16_t>((ctx->rom_bank & 0x1F) | (ctx->rom_bank_upper * 0x20));
        }
    }
    // Bank 0x20, 0x40 and 0x60 cannot be selected at 0x4000: the zero check sees only the low five bits.
    if ((ctx->rom_bank & 0x1F) == 0)
        ctx->rom_bank = static_cast<uint16_t>((ctx->rom_bank & 0x60) | 1);
}

// The range 0x4000-0x5FFF chooses what appears at 0xA000: values 0 to 3 map a RAM bank and 8 to 12
// a clock register. Other values leave the current choice in place.
void mbc3_write(gb_context_t *ctx, uint16_t addr, uint8_t value) {
    if (addr < 0x2000) {
        ctx->ram_enabled = ram_enable_value(value);
    } else if (addr < 0x4000) {
        const uint8_t bank = value & 0x7F;
        ctx->rom_bank = bank ? bank : 1;
    } else if (addr < 0x6000) {
        if (value <= 3) {
            ctx->rtc_mode = 0;
            ctx->ram_bank = value;
        } else if (value >= 8 && value <= 12) {
            ctx->rtc_mode = 1;
            ctx->rtc_reg = value;
        }
    } else {
        // Writing 0 then 1 copies the live clock into the latched registers.
        const uint8_t armed = ctx->rtc.latch_state;
        if (armed == 0 && value == 0) {
            ctx->rtc.latch_state = 1;
        } else {
            ctx->rtc.latch_state = 0;
            if (value == 1 && armed == 1) {
                ctx->rtc.latched_s = ctx->rtc.s;
                ctx->rtc.latched_m = ctx->rtc.m;
                ctx->rtc.latched_h = ctx->rtc.h;
                ctx->rtc.latched_dl = ctx->rtc.dl;
                ctx->rtc.latched_dh = ctx->rtc.dh;
            }
        }
    }
}

// Reads see the latched copy while rtc_write_live changes the running clock, so a written value
// cannot be read back until the next latch.
uint8_t rtc_read_latched(const gb_context_t *ctx) {
    switch (ctx->rtc_reg) {
    case 8:
        return ctx->rtc.latched_s;
    case 9:
        return ctx->rtc.latched_m;
    case 10:
        return ctx->rtc.latched_h;
    case 11:
        return ctx->rtc.latched_dl;
    case 12:
        return ctx->rtc.latched_dh;
    default:
        return 0xFF;
    }
}

void rtc_write_live(gb_context_t *ctx, uint8_t value) {
    switch (ctx->rtc_reg) {
    case 8:
        // Out-of-range values wrap: 75 seconds become 15.
        ctx->rtc.s = value % 60;
        break;
    case 9:
        ctx->rtc.m = value % 60;
        break;
    case 10:
        ctx->rtc.h = value % 24;
        break;
    case 11:
        ctx->rtc.dl = value;
        break;
    case 12:
        ctx->rtc.dh = value;
        // Bit 6 is the halt bit, so active is its inverse.
        ctx->rtc.active = (value & 0x40) ? 0 : 1;
        break;
    default:
        return;
    }
    // The clock is battery-backed state like the RAM: flag it so the host's periodic save picks it up.
    ctx->eram_dirty = 1;
}
} // namespace

// In MBC1 mode 1 the upper two bits also move the lower ROM window in 512 KiB steps: with a value
// of 1, address 0 reads from offset 0x80000, the start of bank 0x20.
uint8_t gb_mbc_read_rom0(const gb_context_t *ctx, uint16_t addr) {
    if (ctx->mbc_mode && family_of(ctx->mbc_type) == Family::Mbc1)
        return rom_at(ctx, uint64_t(ctx->rom_bank_upper) * 0x80000 + addr);
    // Bounded even for bank 0, so an image shorter than 16 KiB reads 0xFF past its end.
    return rom_at(ctx, addr);
}

// The window starts at 0x4000, so with bank 3 selected address 0x4123 reads offset 0xC123.
uint8_t gb_mbc_read_romx(const gb_context_t *ctx, uint16_t addr) {
    return rom_at(ctx, uint64_t(ctx->rom_bank) * 0x4000 + (addr - 0x4000));
}

void gb_mbc_write_control(gb_context_t *ctx, uint16_t addr, uint8_t value) {
    switch (family_of(ctx->mbc_type)) {
    case Family::Mbc1:
        mbc1_write(ctx, addr, value);
        break;
    case Family::Mbc2:
        if (addr >= 0x4000)
            break;
        // Address bit 8, not the range, tells the two registers apart: 0x2100 sets the ROM bank
        // and 0x2000 the RAM gate.
        if (addr & 0x0100) {
            const uint8_t bank = value & 0x0F;
            ctx->rom_bank = bank ? bank : 1;
        } else {
            ctx->ram_enabled = ram_enable_value(value);
        }
        break;
    case Family::Mbc3:
        mbc3_write(ctx, addr, value);
        break;
    case Family::Mbc5:
        // The bank has nine bits, the low eight and the top one written separately: 0x05 and then
        // 1 give bank 0x105. Unlike the other mappers here, bank 0 is not replaced by 1.
        if (addr < 0x2000)
            ctx->ram_enabled = ram_enable_value(value);
        else if (addr < 0x3000)
            ctx->rom_bank = static_cast<uint16_t>((ctx->rom_bank & 0x100) | value);
        else if (addr < 0x4000)
            ctx->rom_bank = static_cast<uint16_t>((ctx->rom_bank & 0xFF) | ((value & 1) << 8));
        else if (addr < 0x6000)
            ctx->ram_bank = value & 0x0F;
        break;
    case Family::Camera:
        if (addr < 0x2000) {
            ctx->ram_enabled = ram_enable_value(value);
        } else if (addr < 0x4000) {
            const uint8_t bank = value & 0x3F;
            ctx->rom_bank = bank ? bank : 1;
        } else if (addr < 0x6000) {
            // Five bits are kept because values above 15 select the camera register page instead
            // of RAM.
            ctx->ram_bank = value & 0x1F;
        }
        break;
    case Family::Generic:
        if (addr >= 0x2000 && addr < 0x4000) {
            const uint8_t bank = value & 0x1F;
            ctx->rom_bank = bank ? bank : 1;
        }
        break;
    }
}

// banked is set only when the byte came straight from linear cartridge RAM. Clock registers, MBC2
// cells, the camera page and failed reads leave it false, so the caller can tell them apart.
uint8_t gb_mbc_read_ram(const gb_context_t *ctx, uint16_t addr, bool *banked) {
    *banked = false;
    const Family family = family_of(ctx->mbc_type);
    if (family == Family::Camera) {
        // Camera reads skip the enable check, unlike those of the other families.
        if (ctx->ram_bank > 15)
            return 0x00; // the register page: never busy
    } else if (!ctx->ram_enabled) {
        return 0xFF;
    }
    if (ctx->rtc_mode)
        return rtc_read_latched(ctx);
    if (family == Family::Mbc2) {
        // 512 four-bit cells, mirrored through the whole range; the upper nibble reads as 1s.
        if (!ctx->eram || ctx->eram_size == 0)
            return 0xFF;
        // The modulo keeps the index inside a buffer smaller than 512 bytes. Address 0xA200
        // mirrors cell 0.
        return static_cast<uint8_t>(ctx->eram[(addr & 0x1FF) % ctx->eram_size] | 0xF0);
    }
    // Bank 2 at address 0xA010 gives offset 0x4010.
    const uint64_t offset = uint64_t(ctx->ram_bank) * 0x2000 + (addr - 0xA000);
    if (!ctx->eram || offset >= ctx->eram_size)
        return 0xFF;
    *banked = true;
    return ctx->eram[offset];
}

// Follows the same order as gb_mbc_read_ram, so both resolve an address to the same target: camera
// page or enable gate first, then clock, MBC2 cells and banked RAM.
void gb_mbc_write_ram(gb_context_t *ctx, uint16_t addr, uint8_t value) {
    const Family family = family_of(ctx->mbc_type);
    if (family == Family::Camera) {
        if (ctx->ram_bank > 15) {
            // Only a capture start is taken; it produces a fixed test picture at once.
            if (addr == 0xA000 && (value & 1) && ctx->eram && ctx->eram_size >= 0x2000)
                for (unsigned i = 0x0100; i <= 0x11FF; ++i)
                    ctx->eram[i] = static_cast<uint8_t>(i);
            // Register page writes end here and never fall through to banked RAM.
            return;
        }
    } else if (!ctx->ram_enabled) {
        return;
    }
    if (ctx->rtc_mode) {
        rtc_write_live(ctx, value);
        return;
    }
    if (family == Family::Mbc2) {
        if (!ctx->eram || ctx->eram_size == 0)
            return;
        // Only the low nibble is stored; the read side supplies the upper ones.
        ctx->eram[(addr & 0x1FF) % ctx->eram_size] = value & 0x0F;
        ctx->eram_dirty = 1;
        return;
    }
    const uint64_t offset = uint64_t(ctx->ram_bank) * 0x2000 + (addr - 0xA000);
    if (!ctx->eram || offset >= ctx->eram_size)
        return;
    ctx->eram[offset] = value;
    // Reached only after a byte was stored, so dropped writes do not cause a save.
    ctx->eram_dirty = 1;
}
