// LAN beacons as the listener takes them: decoded from a datagram of any size, then noted in the peer
// table (under several sender addresses, so the table fills, evicts and expires).
#include "fuzz_support.h"
#include "lan_discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static lan_peer_table_t table{};
    static uint64_t now = 0;
    lan_beacon_t beacon{};
    // Several datagrams per input: each a length byte and that many bytes, the last one taking the rest.
    fuzz::Cursor in(data, size);
    while (!in.at_end()) {
        const uint8_t n = in.u8();
        const std::string_view datagram = n == 0xFF ? in.rest() : in.bytes(n);
        now += 997;
        if (lan_decode_beacon(reinterpret_cast<const uint8_t *>(datagram.data()), datagram.size(), &beacon)) {
            char address[46];
            std::snprintf(address, sizeof address, "192.168.%u.%u", n & 3, beacon.port & 0xFF);
            lan_table_note(table, beacon, address, now, "00000000-0000-0000-0000-000000000000");
        }
        lan_table_expire(table, now);
    }
    return 0;
}
