#include "serial_route.h"

#include <cstdio>
#include <filesystem>

#include "gb.h"
#include "link_cable.h"
#include "printer.h"

namespace {

// The printer lives from the first attach to the end of the process.
printer_state_t *g_printer = nullptr;
bool g_printer_created = false;
// Set once the page folder and prefix were chosen for the attached game.
bool g_output_named = false;

constexpr uint64_t kTitleStart = 0x134;
constexpr uint64_t kTitleBytes = 16;

} // namespace

std::string printer_prefix_from_title(const gb_context_t *ctx) {
    std::string out;
    if (ctx && ctx->rom && ctx->rom_size > kTitleStart + kTitleBytes - 1) {
        for (uint64_t i = 0; i < kTitleBytes; ++i) {
            const char c = static_cast<char>(ctx->rom[kTitleStart + i]);
            if (c == '\0')
                break;
            if (c >= 'A' && c <= 'Z')
                out += static_cast<char>(c - 'A' + 'a');
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                out += c;
            else
                out += '_';
        }
    }
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out.empty() ? "print" : out;
}

void serial_route_attach(void) {
    if (!g_printer_created) {
        g_printer = printer_create();
        g_printer_created = true;
    }
    g_output_named = false;
}

printer_state_t *host_printer(void) {
    return g_printer;
}

void serial_out_hook(gb_context_t *ctx, uint8_t byte) {
    // A connected, ready link-cable peer takes the byte first; its answer arrives later through
    // gb_serial_receive. Without one the byte goes on to the printer.
    if (link_send_serial_byte(ctx, byte))
        return;
    if (!g_output_named && g_printer && ctx && ctx->rom && ctx->rom_size > 0) {
        std::error_code ec;
        std::filesystem::path cwd = std::filesystem::current_path(ec);
        std::string folder = ec ? std::string() : (cwd / "prints").string();
        // A working folder too long for the printer's folder field would be cut to another folder;
        // the relative name reaches the same place.
        if (folder.empty() || folder.size() >= kPrinterFolderSize)
            folder = "prints";
        const std::string prefix = printer_prefix_from_title(ctx);
        printer_output_name(g_printer, folder.c_str(), prefix.c_str());
        std::fprintf(stderr, "[PRINTER] Output: %s/%s_NNNN.png\n", folder.c_str(), prefix.c_str());
        g_output_named = true;
    }
    if (g_printer)
        printer_receive_byte(g_printer, ctx, byte);
}
