// --input tokens ("F<frame>:<buttons>:<frames>" or cycle anchors, comma-separated), parsed and then
// played over frames and cycle counts around the anchors they name.
#include <string>

#include "fuzz_support.h"
#include "input_auto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0'));
    parse_input_tokens(text.c_str());
    for (uint32_t frame = 0; frame < 300; frame += 7)
        apply_scripted_input(frame, static_cast<uint64_t>(frame) * 70224 + frame);
    uint8_t dirs = 0, buttons = 0;
    parse_button_letters(text.c_str(), &dirs, &buttons);
    return 0;
}
