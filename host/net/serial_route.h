// Where a byte the game sends on the serial port goes: to a connected link-cable peer, else to the
// emulated printer; unanswered, the runtime completes the transfer with 0xFF as with no cable plugged in.
#pragma once

#include <cstdint>
#include <string>

struct gb_context_t;
struct printer_state_t;

// Host callback slot 3.
void serial_out_hook(gb_context_t *ctx, uint8_t byte);
// At every game attach: creates the printer once and lets the next printed byte choose the page names.
void serial_route_attach(void);
// The printer of the run (null before the first attach or when it could not be allocated).
printer_state_t *host_printer(void);
// The file-safe page prefix from the cartridge title; "print" when nothing usable is left.
std::string printer_prefix_from_title(const gb_context_t *ctx);
