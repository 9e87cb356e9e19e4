// The debug server's command dispatch: one request line per input, answered against the booted
// stand-in game exactly as a line read from the client is (framing aside), followed by a frame of the
// machine and the server's per-frame work. The machine goes back to the same state before every input,
// and files the commands write stay in a private state folder that is emptied now and then.
#include <filesystem>
#include <string>
#include <vector>

#include "debug_server.h"
#include "fuzz_support.h"
#include "game.h"
#include "gb.h"
#include "savestate.h"
#include "velkora_bodies.h"

namespace {

gb_context_t *g_ctx = nullptr;
std::vector<uint8_t> g_start;

std::vector<uint8_t> read_image(const char *path) {
    std::vector<uint8_t> bytes;
    if (FILE *f = std::fopen(path, "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    if (bytes.empty())
        std::abort();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::use_temp_state_dir();
    const std::vector<uint8_t> image = read_image(VELKORA_MONO_IMAGE_PATH);
    g_ctx = gb_create(velkora_body.get_config());
    gb_load_rom(g_ctx, image.data(), image.size());
    g_ctx->mbc_type = image[0x147];
    gb_reset(g_ctx, true);
    gb_set_dispatch_hook(velkora_body.dispatch, nullptr);
    for (int frame = 0; frame < 30; ++frame)
        gb_run_cycles(g_ctx, 70224);
    uint8_t *raw = nullptr;
    size_t length = 0;
    if (!gb_save_state_buffer(g_ctx, &raw, &length))
        std::abort();
    g_start.assign(raw, raw + length);
    std::free(raw);
    dbg_set_context(g_ctx);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static unsigned runs = 0;
    if (++runs % 256 == 0) {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(fuzz::temp_dir(), error))
            std::filesystem::remove_all(entry.path(), error);
    }
    // What the server's framing hands on: the bytes before the first line break, without a final CR,
    // within its input buffer.
    std::string line(reinterpret_cast<const char *>(data), std::min(size, kDebugInputSize - 1));
    line = line.substr(0, line.find_first_of(std::string_view("\n\0", 2)));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (!gb_deserialize_state(g_ctx, g_start.data(), g_start.size()))
        std::abort();
    dbg_handle_line(line.c_str());
    gb_run_cycles(g_ctx, 70224);
    dbg_record_frame();
    dbg_check_watchpoints();
    return 0;
}
