// The cartridge type byte (header 0x147) and RAM size byte (header 0x149): which mapper family a type
// has, whether it keeps battery RAM and a clock, and how much cartridge RAM the header asks for. The
// mappers, the cartridge attach, the battery code and the translator all read this one table.
#pragma once

#include <cstddef>
#include <cstdint>

// Header offsets of the two bytes.
constexpr size_t GB_HEADER_CART_TYPE = 0x147;
constexpr size_t GB_HEADER_RAM_SIZE = 0x149;

// Mapper families; Generic is a cartridge whose control writes select nothing (plain ROM and the types
// this runtime has no mapper for).
enum class gb_mapper_family : uint8_t { Generic, Mbc1, Mbc2, Mbc3, Mbc5, Camera };

struct gb_cart_type_t {
    gb_mapper_family family;
    bool battery; // battery-backed RAM (saved through the host callbacks)
    bool timer;   // MBC3 real-time clock
};

constexpr gb_cart_type_t gb_cart_type(uint8_t type) {
    using F = gb_mapper_family;
    switch (type) {
    case 0x01:
    case 0x02:
        return {F::Mbc1, false, false};
    case 0x03:
        return {F::Mbc1, true, false};
    case 0x05:
        return {F::Mbc2, false, false};
    case 0x06:
        return {F::Mbc2, true, false};
    case 0x0F:
    case 0x10:
        return {F::Mbc3, true, true};
    case 0x11:
    case 0x12:
        return {F::Mbc3, false, false};
    case 0x13:
        return {F::Mbc3, true, false};
    case 0x19:
    case 0x1A:
    case 0x1C:
    case 0x1D:
        return {F::Mbc5, false, false};
    case 0x1B:
    case 0x1E:
        return {F::Mbc5, true, false};
    case 0xFC:
        return {F::Camera, true, false};
    case 0x09:
    case 0x0D:
    case 0x22:
    case 0xFF:
        return {F::Generic, true, false};
    default:
        return {F::Generic, false, false};
    }
}

constexpr bool gb_cart_type_has_battery(uint8_t type) {
    return gb_cart_type(type).battery;
}

constexpr bool gb_cart_type_has_timer(uint8_t type) {
    return gb_cart_type(type).timer;
}

// Bytes of cartridge RAM for a type and RAM size byte: MBC2's built-in 512 half-bytes whatever the size
// byte says, else 2, 8, 32, 128 or 64 KiB for size bytes 1 to 5, and none for any other value.
constexpr size_t gb_cart_ram_size(uint8_t type, uint8_t ram_size_byte) {
    if (gb_cart_type(type).family == gb_mapper_family::Mbc2)
        return 512;
    switch (ram_size_byte) {
    case 1:
        return 2048;
    case 2:
        return 8192;
    case 3:
        return 32768;
    case 4:
        return 131072;
    case 5:
        return 65536;
    default:
        return 0;
    }
}
