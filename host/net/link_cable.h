// The link cable: the game's serial port joined to a second emulator over TCP with fixed 8-byte packets
// (protocol 1.4). One side listens, the other connects; a receive thread queues the packets the game needs
// and the main thread sends everything and drains the queue once per input step.
#pragma once

#include <cstddef>
#include <cstdint>

struct gb_context_t;

constexpr uint8_t kLinkCmdVersion = 1;
constexpr uint8_t kLinkCmdSync1 = 104;
constexpr uint8_t kLinkCmdSync2 = 105;
constexpr uint8_t kLinkCmdSync3 = 106;
constexpr uint8_t kLinkCmdStatus = 108;
constexpr uint8_t kLinkCmdDisconnect = 109;
constexpr uint8_t kLinkVersionMajor = 1;
constexpr uint8_t kLinkVersionMinor = 4;
constexpr size_t kLinkPacketBytes = 8;
constexpr int kLinkDefaultPort = 8765;

struct link_packet_t {
    uint8_t cmd;
    uint8_t b2;
    uint8_t b3;
    uint8_t b4;
    uint32_t timestamp;
};

void link_encode(const link_packet_t &p, uint8_t out[kLinkPacketBytes]);
link_packet_t link_decode(const uint8_t in[kLinkPacketBytes]);

// The receive queue: 64 slots, one always free, so at most 63 packets wait. Not locked by itself.
constexpr size_t kLinkQueueSlots = 64;
struct link_queue_t {
    link_packet_t slots[kLinkQueueSlots];
    size_t head = 0; // next to pop
    size_t tail = 0; // next to fill
};
// Adds a packet; a full queue drops its oldest packet first. Returns false when one was dropped.
bool link_queue_push(link_queue_t &q, const link_packet_t &p);
bool link_queue_pop(link_queue_t &q, link_packet_t *out);
size_t link_queue_size(const link_queue_t &q);

// One link endpoint. The process has one (the functions below); tests make more to talk among themselves.
struct link_state_t;
link_state_t *link_state_create(void);
void link_state_destroy(link_state_t *s); // closes the link first
// Listens on all IPv4 interfaces; one peer at a time, listening again after each peer leaves.
bool link_listen_on(link_state_t *s, int port);
bool link_connect_on(link_state_t *s, const char *host, int port);
void link_close_on(link_state_t *s);
bool link_send_on(link_state_t *s, const uint8_t packet[kLinkPacketBytes]);
bool link_send_serial_byte_on(link_state_t *s, gb_context_t *ctx, uint8_t byte);
void link_poll_on(link_state_t *s, gb_context_t *ctx);
bool link_is_active_on(const link_state_t *s);
bool link_is_ready_on(const link_state_t *s);
bool link_is_connected_on(const link_state_t *s);
bool link_peer_running_on(const link_state_t *s);
// The peer's name, copied under the lock; valid until the next call for the same link (main thread).
const char *link_peer_name_on(link_state_t *s);
// The TCP port the listener is bound to (the chosen one when listening on port 0); 0 when not listening.
int link_local_port_on(const link_state_t *s);
// How long a new peer may take to confirm the protocol version before it is dropped (ten seconds unless
// set; takes effect for the next peer).
void link_set_handshake_timeout_on(link_state_t *s, int ms);

// The process-wide link.
void link_init_from_env(void);
bool link_listen(int port);
bool link_connect(const char *host, int port);
void link_close(void);
bool link_send(const uint8_t packet[kLinkPacketBytes]);
bool link_send_serial_byte(gb_context_t *ctx, uint8_t byte);
void link_poll(gb_context_t *ctx);
bool link_is_active(void);
bool link_is_ready(void);
const char *link_peer_name(void);

void link_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
