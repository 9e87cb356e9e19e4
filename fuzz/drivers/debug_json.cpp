// The debug requests' JSON reader on its own: validation, every lookup the handlers make (with the key
// given by the input too, and out buffers as small as the handlers' own), and value kinds.
//
// Input: a key (up to a NUL), then the request line (up to the server's line size).
#include <cstring>
#include <string>

#include "debug_json.h"
#include "debug_server.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Cursor in(data, size);
    const std::string key = in.text();
    std::string line(in.bytes(kDebugInputSize - 1));
    line = line.substr(0, line.find('\0'));
    (void)json_validate(line.c_str());
    char small[32], large[kDebugInputSize];
    for (const char *k : {key.c_str(), "cmd", "id", "path", "hex"}) {
        (void)json_get_value(line.c_str(), k, small, sizeof small);
        (void)json_find_value(line.c_str(), k, large, sizeof large);
        (void)json_value_kind(line.c_str(), k);
    }
    (void)json_find_value(line.c_str(), nullptr, nullptr, 0);
    // The low-level readers from the first quote and from the first byte.
    if (const char *quote = std::strchr(line.c_str(), '"')) {
        json_state_t s{quote + 1, 1};
        (void)json_parse_string(&s, small, sizeof small);
    }
    json_state_t s{line.c_str(), 1};
    (void)json_skip_value(&s, large, sizeof large);
    return 0;
}
