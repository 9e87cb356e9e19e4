// Cartridge type byte (header 0x147) properties shared by the cartridge attach and the battery code.
#pragma once

#include <cstdint>

constexpr bool gb_cart_type_has_battery(uint8_t type) {
    switch (type) {
    case 0x03:
    case 0x06:
    case 0x09:
    case 0x0D:
    case 0x0F:
    case 0x10:
    case 0x13:
    case 0x1B:
    case 0x1E:
    case 0x22:
    case 0xFC:
    case 0xFF:
        return true;
    default:
        return false;
    }
}

// MBC3 with its real-time clock (with or without RAM).
constexpr bool gb_cart_type_has_timer(uint8_t type) {
    return type == 0x0F || type == 0x10;
}
