/*
 * Models the infrared port as an LED, a receiver enable and an incoming light flag. Register
 * writes set the first two and report LED changes through a callback, while reads combine all
 * three.
 */
#include "ir.h"

#include <cstdlib>

ir_port_t *ir_create(void) {
    // Zeroed memory means LED off, receiver disabled and no callback. The result is null if
    // allocation fails.
    return static_cast<ir_port_t *>(std::calloc(1, sizeof(ir_port_t)));
}

void ir_destroy(ir_port_t *port) {
    std::free(port);
}

void ir_write(ir_port_t *port, uint8_t value) {
    if (!port)
        return;
    port->read_enable = value & IR_READ_ENABLE;
    const uint8_t led = value & IR_LED_ON;
    if (led == port->led)
        return;
    // Stored before the callback runs, so a callback that reads the port sees the new LED state.
    port->led = led;
    if (port->led_callback)
        port->led_callback(port->user, led);
}

uint8_t ir_read(const ir_port_t *port) {
    if (!port)
        return 0xFF;
    uint8_t v = static_cast<uint8_t>(port->read_enable | IR_FIXED_BITS | port->led);
    // The receiver pulls bit 1 low only while it is enabled and light is arriving.
    if (!(port->read_enable == IR_READ_ENABLE && port->receiving))
        v |= IR_NO_LIGHT;
    return v;
}

size_t ir_state_size(void) {
    return IR_STATE_SIZE;
}

int ir_save_state(const ir_port_t *port, uint8_t *buffer, size_t size) {
    if (!port || !buffer || size != IR_STATE_SIZE)
        return 0;
    buffer[0] = port->led;
    buffer[1] = port->receiving;
    buffer[2] = port->read_enable;
    return 1;
}

int ir_load_state(ir_port_t *port, const uint8_t *buffer, size_t size) {
    if (!port || !buffer || size != IR_STATE_SIZE)
        return 0;
    // Every byte is checked before any is assigned, so a rejected buffer leaves the port
    // unchanged. Loading does not call the LED callback.
    if (buffer[0] > 1 || buffer[1] > 1 || (buffer[2] & ~IR_READ_ENABLE) != 0)
        return 0;
    port->led = buffer[0] & IR_LED_ON;
    port->receiving = buffer[1] != 0;
    port->read_enable = buffer[2];
    return 1;
}
