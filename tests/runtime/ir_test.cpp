/*
 * Exercises an infrared port register: a write splits its byte into an LED bit and two enable
 * bits, and a read combines them with the receiver's input. The tests reach the receiver flag,
 * user pointer and callback through the port's own fields. Saved state is three bytes, which a
 * load takes whole or refuses.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "ir.h"

namespace {

struct PortDeleter {
    void operator()(ir_port_t *p) const { ir_destroy(p); }
};
using Port = std::unique_ptr<ir_port_t, PortDeleter>;

TEST(InfraredPort, LedCallbackFiresOnlyOnChange) {
    Port port(ir_create());
    ASSERT_TRUE(port);
    std::vector<int> calls;
    port->user = &calls;
    // A lambda without captures converts to a plain function pointer, so the vector travels
    // through user.
    port->led_callback = [](void *user, int on) { static_cast<std::vector<int> *>(user)->push_back(on); };
    ir_write(port.get(), 0xC1);
    ir_write(port.get(), 0xC1);
    ir_write(port.get(), 0xC0);
    EXPECT_EQ(calls, (std::vector<int>{1, 0}));
    EXPECT_EQ(port->read_enable, 0xC0);
}

TEST(InfraredPort, ReadComposesLedEnableAndReceiver) {
    struct Case {
        uint8_t write;
        uint8_t receiving;
        uint8_t expect;
    };
    // A read joins the enable bits, 0x3C, bit 1 and the LED bit: 0x80 with light arriving gives
    // 0x80 | 0x3C | 0x02 = 0xBE.
    const Case cases[] = {
        {0xC0, 1, 0xFC},                  // receiver enabled, light arriving: bit 1 low
        {0xC1, 1, 0xFD}, {0x80, 1, 0xBE}, // one enable bit only: bit 1 stays high
        {0xC0, 0, 0xFE}, {0x3F, 1, 0x3F}, // bits 1-5 of the write are not stored
    };
    for (const Case &c : cases) {
        Port port(ir_create());
        ir_write(port.get(), c.write);
        port->receiving = c.receiving;
        EXPECT_EQ(ir_read(port.get()), c.expect)
            << "write " << int(c.write) << " receiving " << int(c.receiving);
    }
    Port fresh(ir_create());
    EXPECT_EQ(ir_read(fresh.get()), 0x3E);
    EXPECT_EQ(ir_read(nullptr), 0xFF);
}

TEST(InfraredPort, StateSectionRoundTripAndRefusals) {
    EXPECT_EQ(ir_state_size(), 3u);
    Port src(ir_create());
    ir_write(src.get(), 0x41);
    src->receiving = 1;
    std::array<uint8_t, 3> buf{};
    ASSERT_EQ(ir_save_state(src.get(), buf.data(), buf.size()), 1);
    EXPECT_EQ(buf, (std::array<uint8_t, 3>{0x01, 0x01, 0x40}));
    // The array holds three bytes, so a claimed four has to be refused before anything is written.
    EXPECT_EQ(ir_save_state(src.get(), buf.data(), 4), 0);

    struct Case {
        std::array<uint8_t, 3> bytes;
        int accepted;
    };
    // The bytes are LED, receiver and enable bits; the first two must be 0 or 1, the third may use
    // only bits 6 and 7.
    const Case cases[] = {
        {{0x01, 0x00, 0x40}, 1}, {{0x01, 0x00, 0x41}, 0}, {{0x02, 0x00, 0x00}, 0},
        {{0x00, 0x02, 0x00}, 0}, {{0x00, 0x01, 0xC0}, 1}, {{0x00, 0x00, 0x20}, 0},
    };
    for (const Case &c : cases) {
        Port port(ir_create());
        ir_write(port.get(), 0x80);
        int called = 0;
        port->user = &called;
        port->led_callback = [](void *user, int) { ++*static_cast<int *>(user); };
        EXPECT_EQ(ir_load_state(port.get(), c.bytes.data(), 3), c.accepted)
            << int(c.bytes[0]) << " " << int(c.bytes[1]) << " " << int(c.bytes[2]);
        if (c.accepted) {
            EXPECT_EQ(port->led, c.bytes[0]);
            EXPECT_EQ(port->receiving, c.bytes[1]);
            EXPECT_EQ(port->read_enable, c.bytes[2]);
        } else {
            // 0x01 0x00 0x41 starts with a valid LED byte, so nothing may be stored until all
            // three bytes have passed.
            EXPECT_EQ(port->led, 0);
            EXPECT_EQ(port->read_enable, 0x80);
        }
        EXPECT_EQ(called, 0) << "a load never notifies the LED listener";
    }
    Port port(ir_create());
    EXPECT_EQ(ir_load_state(port.get(), buf.data(), 2), 0);
    EXPECT_EQ(ir_load_state(port.get(), nullptr, 3), 0);
}

} // namespace
