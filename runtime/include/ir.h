// CGB infrared port: the RP register (0xFF56) with its transmitter LED and receiver, and the port's
// 3-byte save-state section.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t IR_LED_ON = 0x01;      // RP bit 0: transmitter LED
inline constexpr uint8_t IR_NO_LIGHT = 0x02;    // RP bit 1: reads 0 while light arrives
inline constexpr uint8_t IR_READ_ENABLE = 0xC0; // RP bits 6-7: both set enable the receiver
inline constexpr uint8_t IR_FIXED_BITS = 0x3C;  // RP bits 2-5 always read 1
inline constexpr size_t IR_STATE_SIZE = 3;

struct ir_port_t {
    uint8_t led;                              // transmitter on (bit 0 of the last RP write)
    uint8_t receiving;                        // light is arriving at the receiver
    uint8_t read_enable;                      // bits 6-7 of the last RP write, other bits 0
    void (*led_callback)(void *user, int on); // called when the LED changes; none by default
    void *user;
};

ir_port_t *ir_create(void);
void ir_destroy(ir_port_t *port);
void ir_write(ir_port_t *port, uint8_t value);
uint8_t ir_read(const ir_port_t *port);
size_t ir_state_size(void);
int ir_save_state(const ir_port_t *port, uint8_t *buffer, size_t size);
int ir_load_state(ir_port_t *port, const uint8_t *buffer, size_t size);
