#include "debug_server.h"

#include <SDL.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "body_select.h"
#include "boot_rom.h"
#include "debug_json.h"
#include "events.h"
#include "frame_dump.h"
#include "game.h"
#include "gb.h"
#include "harness.h"
#include "ppu.h"
#include "present.h"
#include "rewind.h"
#include "run_state.h"
#include "save_files.h"
#include "state_dir.h"

dbg_control_t dbg_control = {};
uint64_t dbg_frame_count = 0;
const char *dbg_last_func = "(none)";

namespace {

constexpr size_t kCommandWordSize = 64;
constexpr size_t kIdTextSize = 32;
constexpr uint32_t kRingMask = kDebugRingSize - 1;
static_assert((kDebugRingSize & kRingMask) == 0, "the ring size must be a power of two");

struct server_t {
    int listener = -1;
    int client = -1;
    int port = kDebugDefaultPort;
    gb_context_t *ctx = nullptr;
    char input[kDebugInputSize] = {};
    size_t input_len = 0;
    uint32_t head = 0;
    uint32_t tail = 0;
    uint64_t dropped = 0;
    uint64_t reported = 0;
    int current_id = 0; // id of the request being answered, for replies that cannot be built
    bool preboot_active = false;
    std::atomic<bool> preboot_stop{false};
    SDL_Thread *preboot_thread = nullptr;
};

server_t g;
// What the program around the server provides (dbg_set_host); null until it is handed over.
const dbg_host_t *g_host = nullptr;
// The ring lives apart from the state record: 8 MiB of static storage, written only where used.
char g_ring[kDebugRingSize];

using dbg_handler_t = void (*)(int id, const char *line);
struct dbg_command_t {
    const char *name;
    const char *summary;
    dbg_handler_t handler; // null: the command is not served by this program
};

constexpr const char *kPrebootWhitelist[] = {"ping",  "help", "frame",        "sdl_event",  "key",
                                             "mouse", "quit", "capabilities", "run_status", nullptr};

void reply_error(int id, const char *message) {
    dbg_reply("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, message);
}

// ---- Ring ---------------------------------------------------------------------------------------------

uint32_t ring_used() {
    return (g.head - g.tail) & kRingMask;
}

uint32_t ring_free() {
    return (kDebugRingSize - 1) - ring_used();
}

void ring_put(const char *data, size_t len) {
    const size_t first = std::min<size_t>(len, kDebugRingSize - g.head);
    std::memcpy(g_ring + g.head, data, first);
    std::memcpy(g_ring, data + first, len - first);
    g.head = static_cast<uint32_t>((g.head + len) & kRingMask);
}

void reset_ring() {
    g.head = g.tail = 0;
    g.dropped = g.reported = 0;
}

void close_client() {
    if (g.client >= 0)
        close(g.client);
    g.client = -1;
    reset_ring();
}

// A client that leaves hands the run back: no pause, no input override, no pending timed press.
void drop_client_with_release() {
    close_client();
    g.input_len = 0;
    g.input[0] = '\0';
    dbg_control = {};
}

// Sends from the ring until it is empty or the socket stops taking bytes; false when the client was
// dropped by a send error.
bool send_pending() {
    while (g.client >= 0 && g.head != g.tail) {
        const uint32_t end = g.head > g.tail ? g.head : kDebugRingSize;
        // MSG_NOSIGNAL: a client that has gone away must give an error, never a signal that ends the run.
        const ssize_t sent = send(g.client, g_ring + g.tail, end - g.tail, MSG_NOSIGNAL);
        if (sent > 0) {
            g.tail = static_cast<uint32_t>((g.tail + static_cast<uint32_t>(sent)) & kRingMask);
            continue;
        }
        if (sent == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return true;
        gb_print_err("[debug] send error %d, dropping client\n", errno);
        close_client();
        return false;
    }
    return true;
}

// ---- Listener -----------------------------------------------------------------------------------------

bool set_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool dbg_listen(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        gb_print_err("[debug] Failed to create socket\n");
        return false;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // loopback only: the server is for local tools
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0 ||
        !set_nonblocking(fd)) {
        gb_print_err("[debug] Failed to bind port %d\n", port);
        close(fd);
        g.listener = -1;
        return false;
    }
    g.listener = fd;
    return true;
}

// A port named by GBZEPHRA_DEBUG_PORT: a whole decimal number from 1 to 65535, else 0.
int env_port() {
    const char *text = std::getenv("GBZEPHRA_DEBUG_PORT");
    if (!text || !*text)
        return 0;
    long value = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + (*p - '0');
        if (value > 65535)
            return 0;
    }
    return value >= 1 ? static_cast<int>(value) : 0;
}

// ---- Request lines ------------------------------------------------------------------------------------

// A whole signed 32-bit decimal number, else 0.
int parse_id(const char *text) {
    const char *p = text;
    if (*p == '-')
        ++p;
    if (!*p)
        return 0;
    long long value = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + (*p - '0');
        if (value > 2147483648LL)
            return 0;
    }
    if (text[0] == '-')
        value = -value;
    return value >= INT_MIN && value <= INT_MAX ? static_cast<int>(value) : 0;
}

// "METHOD /target HTTP/x": a browser that was pointed at the port. Its body lines would otherwise run
// as commands, so such a client is refused.
bool looks_like_http_request(const char *line) {
    const char *p = line;
    while (*p >= 'A' && *p <= 'Z')
        ++p;
    if (p == line || *p != ' ')
        return false;
    const char *target_end = std::strchr(p + 1, ' ');
    return target_end && std::strncmp(target_end, " HTTP/", 6) == 0;
}

bool preboot_allows(const char *word) {
    for (const char *const *name = kPrebootWhitelist; *name; ++name) {
        if (std::strcmp(*name, word) == 0)
            return true;
    }
    return false;
}

const dbg_command_t *find_command(const char *word);

// Handles one request line; false when the client was refused.
bool handle_line(const char *line) {
    if (!*line)
        return true;
    if (looks_like_http_request(line)) {
        gb_print_err("[debug] HTTP request refused, dropping client\n");
        drop_client_with_release();
        return false;
    }
    const char *first = line;
    while (*first == ' ' || *first == '\t')
        ++first;
    if (*first == '{' && !json_validate(line)) {
        reply_error(0, "invalid JSON");
        return true;
    }
    char word[kCommandWordSize];
    if (!json_get_value(line, "cmd", word, sizeof word)) {
        std::snprintf(word, sizeof word, "%s", line);
        size_t len = std::strlen(word);
        while (len > 0 && (word[len - 1] == '\r' || word[len - 1] == ' ' || word[len - 1] == '\t'))
            word[--len] = '\0';
    }
    char id_text[kIdTextSize];
    const int id = json_get_value(line, "id", id_text, sizeof id_text) ? parse_id(id_text) : 0;
    g.current_id = id;
    if (g.preboot_active && !preboot_allows(word)) {
        reply_error(id, "not available until the game boots (pre-boot launcher)");
        return true;
    }
    if (const dbg_command_t *command = find_command(word)) {
        command->handler(id, line);
        return true;
    }
    if (!game_handle_debug_cmd(word, id, line))
        reply_error(id, "unknown command");
    return true;
}

// Answers every complete line in the input buffer and keeps the unfinished rest.
void handle_input() {
    while (g.client >= 0) {
        char *newline = static_cast<char *>(std::memchr(g.input, '\n', g.input_len));
        if (!newline)
            break;
        *newline = '\0';
        size_t line_len = static_cast<size_t>(newline - g.input);
        if (line_len > 0 && g.input[line_len - 1] == '\r')
            g.input[--line_len] = '\0';
        if (!handle_line(g.input) || g.client < 0)
            return; // refused, or a handler ended the session
        const size_t consumed = static_cast<size_t>(newline - g.input) + 1;
        std::memmove(g.input, g.input + consumed, g.input_len - consumed);
        g.input_len -= consumed;
        g.input[g.input_len] = '\0';
    }
    // A full buffer without a newline can never become a request: answer it once and let the client go.
    if (g.client >= 0 && g.input_len >= kDebugInputSize - 1) {
        gb_print_err("[debug] request line too long, dropping client\n");
        reply_error(0, "request line too long");
        send_pending();
        drop_client_with_release();
    }
}

// ---- Commands -----------------------------------------------------------------------------------------

const char *bool_text(bool value) {
    return value ? "true" : "false";
}

void cmd_ping(int id, const char *) {
    dbg_reply("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, static_cast<unsigned long long>(dbg_frame_count));
}

void cmd_help(int id, const char *);

void cmd_capabilities(int id, const char *) {
    dbg_reply("{\"id\":%d,\"ok\":true,\"protocol\":\"zephra-debug\",\"version\":1,\"system\":\"gbc\","
              "\"cpu\":\"sm83\",\"phase\":\"%s\",\"boot\":\"%s\",\"snapshots\":\"du-ravaru\","
              "\"frame_ring\":true,\"coverage_counters\":true,\"commands\":[\"registers\",\"read_mem\","
              "\"set_keyinput\",\"savestate_save\",\"savestate_load\",\"screenshot\",\"misses\","
              "\"counters\",\"state_hash\",\"run_status\",\"history\",\"dispatch_history\","
              "\"frame_range\",\"rewind\",\"rewind_info\"]}",
              id, g.ctx ? "game" : "launcher", gb_boot_implementation());
}

void cmd_run_status(int id, const char *) {
    const gb_context_t *ctx = g.ctx;
    dbg_reply("{\"id\":%d,\"ok\":true,\"running\":%s,\"paused\":%s,\"frame\":%llu,\"guest_frame\":%llu,"
              "\"boot_active\":%s,\"boot\":\"%s\"}",
              id, bool_text(ctx && !dbg_control.paused), bool_text(dbg_control.paused),
              static_cast<unsigned long long>(dbg_frame_count),
              static_cast<unsigned long long>(ctx ? ctx->frames : 0), bool_text(ctx && ctx->boot_rom_mapped),
              gb_boot_implementation());
}

void cmd_frame(int id, const char *) {
    char label[kJsonEscapeSize];
    json_escape(dbg_last_func, label);
    dbg_reply("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"last_func\":\"%s\"}", id,
              static_cast<unsigned long long>(dbg_frame_count), label);
}

// The F register from the four flag bytes, stored back into the context as the commands promise.
uint8_t sync_flags(gb_context_t *ctx) {
    ctx->f = gb_compose_f(ctx);
    return ctx->f;
}

void cmd_registers(int id, const char *) {
    gb_context_t *ctx = g.ctx;
    if (!ctx)
        return reply_error(id, "no context");
    const unsigned f = sync_flags(ctx);
    dbg_reply("{\"id\":%d,\"ok\":true,\"cpu\":\"sm83\",\"a\":%u,\"f\":%u,\"b\":%u,\"c\":%u,\"d\":%u,\"e\":%u,"
              "\"h\":%u,\"l\":%u,\"sp\":%u,\"pc\":%u,\"ime\":%u,\"rom_bank\":%u}",
              id, ctx->a, f, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l, ctx->sp, ctx->pc, ctx->ime,
              ctx->rom_bank);
}

void cmd_get_registers(int id, const char *) {
    gb_context_t *ctx = g.ctx;
    if (!ctx)
        return reply_error(id, "no context");
    const unsigned f = sync_flags(ctx);
    dbg_reply(
        "{\"id\":%d,\"ok\":true,\"A\":\"0x%02X\",\"F\":\"0x%02X\",\"B\":\"0x%02X\",\"C_reg\":\"0x%02X\","
        "\"D\":\"0x%02X\",\"E\":\"0x%02X\",\"H_reg\":\"0x%02X\",\"L\":\"0x%02X\",\"SP\":\"0x%04X\","
        "\"PC\":\"0x%04X\",\"Z\":%d,\"N\":%d,\"H\":%d,\"C\":%d,\"IME\":%d,\"rom_bank\":%d,"
        "\"ram_bank\":%d,\"frame\":%llu}",
        id, ctx->a, f, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l, ctx->sp, ctx->pc, ctx->f_z, ctx->f_n,
        ctx->f_h, ctx->f_c, ctx->ime, ctx->rom_bank, ctx->ram_bank,
        static_cast<unsigned long long>(dbg_frame_count));
}

void cmd_counters(int id, const char *) {
    const gb_context_t *ctx = g.ctx;
    if (!ctx)
        return reply_error(id, "no context");
    dbg_reply("{\"id\":%d,\"ok\":true,\"sync_frames\":%llu,\"guest_frame\":%llu,\"cycles_elapsed\":%u,"
              "\"dispatch_fallbacks\":%llu,\"interpreter_instructions\":%llu}",
              id, static_cast<unsigned long long>(dbg_frame_count),
              static_cast<unsigned long long>(ctx->frames), ctx->cycles,
              static_cast<unsigned long long>(ctx->total_misses),
              static_cast<unsigned long long>(ctx->interp_instructions));
}

void cmd_state_hash(int id, const char *) {
    const gb_context_t *ctx = g.ctx;
    if (!ctx)
        return reply_error(id, "no context");
    gb_state_subhashes_t parts;
    const uint64_t hash = gb_state_subhashes(ctx, &parts);
    char members[2048];
    size_t len = 0;
    members[0] = '\0';
    for (int i = 0; i < GB_SUBSYSTEM_COUNT && len < sizeof members; ++i) {
        const int n =
            std::snprintf(members + len, sizeof members - len, "%s\"%s\":\"%016llx\"", i ? "," : "",
                          gb_subsystem_name(i), static_cast<unsigned long long>(gb_subhash_at(&parts, i)));
        if (n < 0)
            break;
        len += static_cast<size_t>(n);
    }
    dbg_reply("{\"id\":%d,\"ok\":true,\"hash\":\"%016llx\",\"pc\":%u,\"subsystems\":{%s}}", id,
              static_cast<unsigned long long>(hash), ctx->pc, members);
}

void cmd_mapper_state(int id, const char *) {
    const gb_context_t *ctx = g.ctx;
    if (!ctx)
        return reply_error(id, "no context");
    dbg_reply("{\"id\":%d,\"ok\":true,\"rom_bank\":%d,\"ram_bank\":%d,\"mbc_type\":%d,\"ram_enabled\":%d,"
              "\"mbc_mode\":%d}",
              id, ctx->rom_bank, ctx->ram_bank, ctx->mbc_type, ctx->ram_enabled, ctx->mbc_mode);
}

// ---- Arguments and memory views -----------------------------------------------------------------------

// A whole decimal number within the signed 32-bit range.
bool whole_int(const char *text, long long *value) {
    const char *p = text;
    if (*p == '-')
        ++p;
    if (!*p)
        return false;
    long long v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
        if (v > 2147483648LL)
            return false;
    }
    v = text[0] == '-' ? -v : v;
    if (v < INT_MIN || v > INT_MAX)
        return false;
    *value = v;
    return true;
}

// A count argument: its default unless it is a whole decimal number, then clamped to 1..most.
int count_arg(const char *line, const char *key, int fallback, int most) {
    char text[kIdTextSize];
    long long value = fallback;
    if (!json_get_value(line, key, text, sizeof text) || !whole_int(text, &value))
        value = fallback;
    return static_cast<int>(std::clamp<long long>(value, 1, most));
}

// A hexadecimal address argument (optional 0x), read like strtoul base 16 and cut to 16 bits.
bool addr_arg(const char *line, uint16_t *addr) {
    char text[kIdTextSize];
    if (!json_get_value(line, "addr", text, sizeof text))
        return false;
    *addr = static_cast<uint16_t>(std::strtoul(text, nullptr, 16));
    return true;
}

struct banks_t {
    uint64_t rom;
    uint64_t ram;
    uint32_t wram;
    uint32_t vram;
};

banks_t current_banks(const gb_context_t *ctx) {
    return {ctx->rom_bank, ctx->ram_bank, ctx->wram_bank, ctx->vram_bank};
}

// One byte from the backing arrays, without touching the bus. Offsets are 64-bit so that a large bank
// number given by a client can never wrap back into the image.
uint8_t backing_byte(const gb_context_t *ctx, uint16_t addr, const banks_t &banks) {
    if (addr < 0x4000)
        return ctx->rom && addr < ctx->rom_size ? ctx->rom[addr] : 0;
    if (addr < 0x8000) {
        const uint64_t offset = banks.rom * 0x4000 + (addr - 0x4000u);
        return ctx->rom && offset < ctx->rom_size ? ctx->rom[offset] : 0;
    }
    if (addr < 0xA000)
        return ctx->vram ? ctx->vram[(banks.vram & 1) * 0x2000u + (addr - 0x8000u)] : 0;
    if (addr < 0xC000) {
        const uint64_t offset = banks.ram * 0x2000 + (addr - 0xA000u);
        return ctx->eram && offset < ctx->eram_size ? ctx->eram[offset] : 0;
    }
    if (addr < 0xD000)
        return ctx->wram ? ctx->wram[addr - 0xC000u] : 0;
    if (addr < 0xE000) {
        const uint32_t bank = banks.wram == 0 ? 1 : (banks.wram & 7);
        return ctx->wram ? ctx->wram[bank * 0x1000u + (addr - 0xD000u)] : 0;
    }
    if (addr >= 0xFE00 && addr < 0xFEA0)
        return ctx->oam ? ctx->oam[addr - 0xFE00u] : 0;
    if (addr >= 0xFF00 && addr < 0xFF80)
        return ctx->io ? ctx->io[addr - 0xFF00u] : 0;
    if (addr >= 0xFF80 && addr < 0xFFFF)
        return ctx->hram ? ctx->hram[addr - 0xFF80u] : 0;
    return 0; // echo region, FEA0-FEFF and FFFF
}

constexpr char kHexDigits[] = "0123456789abcdef";

// Appends two lower-case hexadecimal digits per byte; out must hold 2 * count + 1 bytes.
template <typename ByteAt> void hex_dump(char *out, int count, ByteAt byte_at) {
    for (int i = 0; i < count; ++i) {
        const uint8_t b = byte_at(i);
        out[2 * i] = kHexDigits[b >> 4];
        out[2 * i + 1] = kHexDigits[b & 15];
    }
    out[2 * count] = '\0';
}

constexpr int kChunk = 256;

void cmd_read_mem(int id, const char *line) {
    const gb_context_t *ctx = g.ctx;
    char addr_text[kIdTextSize];
    if (!ctx || !json_get_value(line, "addr", addr_text, sizeof addr_text))
        return reply_error(id, "missing context/addr");
    errno = 0;
    char *end = nullptr;
    const unsigned long addr = std::strtoul(addr_text, &end, 0);
    const bool addr_ok = errno == 0 && end != addr_text && *end == '\0';
    long long len = 1;
    char len_text[kIdTextSize];
    if (json_get_value(line, "len", len_text, sizeof len_text)) {
        errno = 0;
        std::strtoll(len_text, nullptr, 10);
        if (errno == ERANGE)
            return reply_error(id, "invalid address range");
        if (!whole_int(len_text, &len))
            len = 1;
    }
    if (!addr_ok || len < 1 || len > 4096 || addr > 0xFFFF ||
        addr + static_cast<unsigned long>(len) > 0x10000)
        return reply_error(id, "invalid address range");
    char hex[2 * 4096 + 1];
    const banks_t banks = current_banks(ctx);
    hex_dump(hex, static_cast<int>(len), [&](int i) {
        return backing_byte(ctx, static_cast<uint16_t>(addr + static_cast<unsigned>(i)), banks);
    });
    dbg_reply("{\"id\":%d,\"ok\":true,\"addr\":%lu,\"len\":%d,\"hex\":\"%s\"}", id, addr,
              static_cast<int>(len), hex);
}

uint8_t bus_byte(uint16_t addr) {
    return g.ctx ? static_cast<uint8_t>(gb_read8(g.ctx, addr)) : 0;
}

void cmd_read_ram(int id, const char *line) {
    uint16_t addr;
    if (!addr_arg(line, &addr))
        return reply_error(id, "missing addr");
    const int len = count_arg(line, "len", 1, kChunk);
    char hex[2 * kChunk + 1];
    hex_dump(hex, len, [&](int i) { return bus_byte(static_cast<uint16_t>(addr + i)); });
    dbg_reply("{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"len\":%d,\"hex\":\"%s\"}", id, addr, len, hex);
}

void cmd_dump_ram(int id, const char *line) {
    uint16_t addr;
    if (!addr_arg(line, &addr))
        return reply_error(id, "missing addr");
    const int len = count_arg(line, "len", kChunk, 8192);
    for (int offset = 0; offset < len; offset += kChunk) {
        const int n = std::min(kChunk, len - offset);
        const uint16_t start = static_cast<uint16_t>(addr + offset);
        char hex[2 * kChunk + 1];
        hex_dump(hex, n, [&](int i) { return bus_byte(static_cast<uint16_t>(start + i)); });
        dbg_reply("{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"offset\":%d,\"len\":%d,\"hex\":\"%s\"}", id,
                  start, offset, n, hex);
    }
}

// An explicit bank argument: a whole, non-negative decimal number, else the current bank.
uint64_t bank_arg(const char *line, const char *key, uint64_t current) {
    char text[kIdTextSize];
    long long value = 0;
    if (!json_get_value(line, key, text, sizeof text) || !whole_int(text, &value) || value < 0)
        return current;
    return static_cast<uint64_t>(value);
}

void cmd_peek(int id, const char *line) {
    const gb_context_t *ctx = g.ctx;
    if (!ctx)
        return reply_error(id, "no context");
    uint16_t addr;
    if (!addr_arg(line, &addr))
        return reply_error(id, "missing addr");
    const int len = count_arg(line, "len", kChunk, 8192);
    banks_t banks = current_banks(ctx);
    banks.rom = bank_arg(line, "rom_bank", banks.rom);
    banks.ram = bank_arg(line, "ram_bank", banks.ram);
    banks.wram = static_cast<uint32_t>(bank_arg(line, "wram_bank", banks.wram));
    banks.vram = static_cast<uint32_t>(bank_arg(line, "vram_bank", banks.vram));
    for (int offset = 0; offset < len; offset += kChunk) {
        const int n = std::min(kChunk, len - offset);
        const uint16_t start = static_cast<uint16_t>(addr + offset);
        char hex[2 * kChunk + 1];
        hex_dump(hex, n, [&](int i) { return backing_byte(ctx, static_cast<uint16_t>(start + i), banks); });
        dbg_reply("{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"offset\":%d,\"len\":%d,\"total\":%d,\"hex\":"
                  "\"%s\"}",
                  id, start, offset, n, len, hex);
    }
}

void cmd_read_oam(int id, const char *line) {
    const gb_context_t *ctx = g.ctx;
    if (!ctx || !ctx->oam)
        return reply_error(id, "no context");
    char text[kIdTextSize];
    long long index = -1;
    if (json_get_value(line, "index", text, sizeof text) && whole_int(text, &index) && index >= 0 &&
        index < 40) {
        const uint8_t *sprite = ctx->oam + index * 4;
        dbg_reply("{\"id\":%d,\"ok\":true,\"index\":%d,\"y\":%d,\"x\":%d,\"tile\":%d,\"flags\":\"0x%02X\"}",
                  id, static_cast<int>(index), sprite[0], sprite[1], sprite[2], sprite[3]);
        return;
    }
    char hex[2 * 160 + 1];
    hex_dump(hex, 160, [&](int i) { return ctx->oam[i]; });
    dbg_reply("{\"id\":%d,\"ok\":true,\"count\":40,\"hex\":\"%s\"}", id, hex);
}

// read_vram and read_io: a window onto one array, zero outside it.
void read_window(int id, const char *line, const uint8_t *array, uint16_t first, uint16_t size, int fallback,
                 int most) {
    uint16_t addr;
    if (!addr_arg(line, &addr))
        return reply_error(id, "missing addr");
    const int len = count_arg(line, "len", fallback, most);
    char hex[2 * kChunk + 1];
    hex_dump(hex, len, [&](int i) {
        const uint16_t a = static_cast<uint16_t>(addr + i);
        return a >= first && a - first < size ? array[a - first] : uint8_t{0};
    });
    dbg_reply("{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"len\":%d,\"hex\":\"%s\"}", id, addr, len, hex);
}

void cmd_read_vram(int id, const char *line) {
    if (!g.ctx || !g.ctx->vram)
        return reply_error(id, "no context");
    read_window(id, line, g.ctx->vram, 0x8000, 0x2000, 16, kChunk);
}

void cmd_read_io(int id, const char *line) {
    if (!g.ctx || !g.ctx->io)
        return reply_error(id, "no context");
    read_window(id, line, g.ctx->io, 0xFF00, 0x80, 1, 128);
}

void cmd_ppu_state(int id, const char *) {
    const gb_context_t *ctx = g.ctx;
    if (!ctx || !ctx->io)
        return reply_error(id, "no context");
    const uint8_t *io = ctx->io;
    dbg_reply(
        "{\"id\":%d,\"ok\":true,\"LCDC\":\"0x%02X\",\"STAT\":\"0x%02X\",\"SCY\":%d,\"SCX\":%d,\"LY\":%d,"
        "\"LYC\":%d,\"WY\":%d,\"WX\":%d,\"BGP\":\"0x%02X\",\"OBP0\":\"0x%02X\",\"OBP1\":\"0x%02X\"}",
        id, io[IO_LCDC], io[IO_STAT], io[IO_SCY], io[IO_SCX], io[IO_LY], io[IO_LYC], io[IO_WY], io[IO_WX],
        io[IO_BGP], io[IO_OBP0], io[IO_OBP1]);
}

void upper_hex(char *out, const uint8_t *bytes, int count) {
    static constexpr char kUpper[] = "0123456789ABCDEF";
    for (int i = 0; i < count; ++i) {
        out[2 * i] = kUpper[bytes[i] >> 4];
        out[2 * i + 1] = kUpper[bytes[i] & 15];
    }
    out[2 * count] = '\0';
}

void cmd_hw_state(int id, const char *) {
    const gb_context_t *ctx = g.ctx;
    if (!ctx)
        return reply_error(id, "no context");
    const uint32_t model = ctx->config.model;
    const char *body_name = gb_active_body_name();
    char body[kJsonEscapeSize];
    json_escape(body_name ? body_name : "", body);
    char bg[129] = "";
    char obj[129] = "";
    if (gb_cgb_hardware(ctx) && ctx->ppu) {
        upper_hex(bg, ctx->ppu->bg_palette_ram, 64);
        upper_hex(obj, ctx->ppu->obj_palette_ram, 64);
    }
    dbg_reply(
        "{\"id\":%d,\"ok\":true,\"model\":\"%s\",\"cgb\":%d,\"cgb_compat\":%d,\"body\":\"%s\","
        "\"rom_size\":%u,\"mbc\":\"0x%02X\",\"bgpi\":\"0x%02X\",\"obpi\":\"0x%02X\",\"bg_palette\":\"%s\","
        "\"obj_palette\":\"%s\"}",
        id,
        model == 1   ? "cgb"
        : model == 2 ? "sgb"
                     : "dmg",
        gb_cgb_hardware(ctx) ? 1 : 0, ctx->config.cgb_compatibility_mode, body,
        static_cast<unsigned>(ctx->rom_size), ctx->mbc_type, ctx->ppu ? ctx->ppu->bgpi : 0,
        ctx->ppu ? ctx->ppu->obpi : 0, bg, obj);
}

void cmd_misses(int id, const char *) {
    const gb_context_t *ctx = g.ctx;
    if (!ctx)
        return reply_error(id, "no context");
    char sites[4096];
    size_t len = 0;
    sites[0] = '\0';
    bool first = true;
    for (const gb_hotsite_t &site : ctx->hotsites) {
        if (site.entries == 0)
            continue;
        char entry[256];
        const int n = std::snprintf(
            entry, sizeof entry,
            "%s{\"bank\":%u,\"addr\":\"0x%04X\",\"entries\":%llu,\"instructions\":%llu,\"cycles\":%llu,"
            "\"last_frame\":%llu}",
            first ? "" : ",", site.bank, site.addr, static_cast<unsigned long long>(site.entries),
            static_cast<unsigned long long>(site.instructions), static_cast<unsigned long long>(site.cycles),
            static_cast<unsigned long long>(site.last_frame));
        if (n < 0 || len + static_cast<size_t>(n) >= sizeof sites)
            break;
        std::memcpy(sites + len, entry, static_cast<size_t>(n) + 1);
        len += static_cast<size_t>(n);
        first = false;
    }
    dbg_reply(
        "{\"id\":%d,\"ok\":true,\"total_fallbacks\":%llu,\"total_entries\":%llu,\"total_instructions\":%llu,"
        "\"total_cycles\":%llu,\"frame_fallbacks\":%u,\"frame_first\":\"%03X:%04X\","
        "\"frame_last\":\"%03X:%04X\",\"unimplemented_opcode\":%u,\"sites\":[%s]}",
        id, static_cast<unsigned long long>(ctx->total_misses),
        static_cast<unsigned long long>(ctx->interp_entries),
        static_cast<unsigned long long>(ctx->interp_instructions),
        static_cast<unsigned long long>(ctx->interp_cycles), ctx->frame_misses, ctx->frame_first_miss_bank,
        ctx->frame_first_miss_addr, ctx->frame_last_miss_bank, ctx->frame_last_miss_addr,
        ctx->coverage_gap_opcode, sites);
}

// ---- Frame history, watchpoints and run control --------------------------------------------------------

dbg_frame_record_t g_history[kDebugHistoryFrames];
uint64_t g_history_count = 0;
dbg_watchpoint_t g_watch[kDebugWatchpoints];

constexpr char kButtonLetters[] = "RLUDABTS"; // bit order of the override mask
constexpr size_t kSpanFrames = 200;
constexpr size_t kRangeBufferSize = 51456;
constexpr size_t kSeriesBufferSize = 64256;

void lower_hex(char *out, const uint8_t *bytes, int count) {
    for (int i = 0; i < count; ++i)
        std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
    out[2 * count] = '\0';
}

// An optional whole decimal argument; false when absent or not a number.
bool int_arg(const char *line, const char *key, long long *value) {
    char text[kIdTextSize];
    return json_get_value(line, key, text, sizeof text) && whole_int(text, value);
}

uint64_t history_oldest() {
    return g_history_count > kDebugHistoryFrames ? g_history_count - kDebugHistoryFrames : 0;
}

// The record of a frame when it is still in the window and its slot holds it.
const dbg_frame_record_t *history_record(long long frame) {
    if (frame < 0 || static_cast<uint64_t>(frame) < history_oldest() ||
        static_cast<uint64_t>(frame) >= g_history_count)
        return nullptr;
    const dbg_frame_record_t &r = g_history[static_cast<uint64_t>(frame) % kDebugHistoryFrames];
    return r.frame == static_cast<uint32_t>(frame) ? &r : nullptr;
}

void cmd_pause(int id, const char *) {
    dbg_control.paused = true;
    dbg_reply("{\"id\":%d,\"ok\":true,\"paused\":true,\"frame\":%llu}", id,
              static_cast<unsigned long long>(dbg_frame_count));
}

void cmd_continue(int id, const char *) {
    dbg_control.paused = false;
    dbg_control.step_frames = 0;
    dbg_control.run_to = 0;
    dbg_reply("{\"id\":%d,\"ok\":true,\"paused\":false}", id);
}

void cmd_step(int id, const char *line) {
    const int count = count_arg(line, "count", 1, INT_MAX);
    dbg_control.step_frames = static_cast<uint32_t>(count);
    dbg_control.paused = false;
    dbg_reply("{\"id\":%d,\"ok\":true,\"stepping\":%d}", id, count);
}

void cmd_run_to_frame(int id, const char *line) {
    long long target = 0;
    if (!int_arg(line, "frame", &target))
        target = 0;
    if (static_cast<int32_t>(static_cast<uint32_t>(dbg_frame_count)) >= target)
        return reply_error(id, "target frame already passed");
    dbg_control.run_to = static_cast<uint32_t>(target);
    dbg_control.paused = false;
    dbg_reply("{\"id\":%d,\"ok\":true,\"running_to\":%d}", id, static_cast<int>(target));
}

// Set by a quit that arrives while the launcher runs; the launcher's thread ends the run.
std::atomic<bool> g_preboot_quit{false};

// In the game the quit request ends the frame loop, whose shutdown stops the threads and saves battery
// RAM before the process ends with status 0.
void cmd_quit(int id, const char *) {
    dbg_reply("{\"id\":%d,\"ok\":true}", id);
    if (g.preboot_active) {
        // The pre-boot thread must not end the process under the launcher's window: the launcher sees
        // the close request and quits on its own thread.
        g_preboot_quit.store(true);
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        return;
    }
    dbg_shutdown();
    request_quit();
}

void cmd_write_ram(int id, const char *line) {
    uint16_t addr = 0;
    if (!addr_arg(line, &addr))
        return reply_error(id, "missing addr");
    char hex[1024];
    char val[kIdTextSize];
    if (json_get_value(line, "hex", hex, sizeof hex)) {
        for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
            const char pair[3] = {hex[i], hex[i + 1], '\0'};
            const auto value = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16));
            if (g.ctx)
                gb_write8(g.ctx, static_cast<uint16_t>(addr + i / 2), value);
        }
    } else if (json_get_value(line, "val", val, sizeof val)) {
        if (g.ctx)
            gb_write8(g.ctx, addr, static_cast<uint8_t>(std::strtoul(val, nullptr, 16)));
    } else {
        return reply_error(id, "missing hex or val");
    }
    dbg_reply("{\"id\":%d,\"ok\":true}", id);
}

// Input override replies: the held letters in R L U D A B T S order, "-" for none.
void reply_input(int id, const char *cmd) {
    const int mask = dbg_injected_buttons();
    char letters[9] = "-";
    if (mask > 0) {
        size_t n = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (mask & (1 << bit))
                letters[n++] = kButtonLetters[bit];
        letters[n] = '\0';
    }
    dbg_reply(
        "{\"id\":%d,\"ok\":true,\"cmd\":\"%s\",\"buttons\":\"%s\",\"mask\":%d,\"frames\":%d,\"frame\":%llu}",
        id, cmd, letters, mask, static_cast<int>(dbg_control.press_frames),
        static_cast<unsigned long long>(dbg_frame_count));
}

// The "buttons" argument as a mask; replies with the error and returns -1 when it is missing or bad.
int buttons_arg(int id, const char *line) {
    char text[kIdTextSize];
    if (!json_get_value(line, "buttons", text, sizeof text)) {
        reply_error(id, "missing buttons");
        return -1;
    }
    const int mask = dbg_parse_buttons(text);
    if (mask < 0)
        reply_error(id, "bad buttons");
    return mask;
}

void set_override(int mask, uint32_t frames) {
    dbg_control.input_override = mask >= 0;
    dbg_control.override_mask = static_cast<uint8_t>(mask < 0 ? 0 : mask);
    dbg_control.press_frames = frames;
}

void cmd_set_input(int id, const char *line) {
    const int mask = buttons_arg(id, line);
    if (mask < 0)
        return;
    set_override(mask, 0);
    reply_input(id, "set_input");
}

void cmd_hold(int id, const char *line) {
    const int mask = buttons_arg(id, line);
    if (mask < 0)
        return;
    const int held = dbg_injected_buttons();
    set_override(held < 0 ? mask : (held | mask), 0);
    reply_input(id, "hold");
}

void cmd_release(int id, const char *line) {
    const int mask = buttons_arg(id, line);
    if (mask < 0)
        return;
    const int held = dbg_injected_buttons();
    const int left = held < 0 ? -1 : (held & ~mask);
    set_override(left <= 0 ? -1 : left, 0);
    reply_input(id, "release");
}

void cmd_press(int id, const char *line) {
    const int mask = buttons_arg(id, line);
    if (mask < 0)
        return;
    set_override(mask, static_cast<uint32_t>(count_arg(line, "frames", 1, INT_MAX)));
    reply_input(id, "press");
}

void cmd_clear_input(int id, const char *) {
    set_override(-1, 0);
    reply_input(id, "clear_input");
}

void cmd_set_keyinput(int id, const char *line) {
    long long value = 0;
    if (!int_arg(line, "value", &value) || value < 0 || value > 1023)
        return reply_error(id, "missing/invalid value");
    const unsigned x = ~static_cast<unsigned>(value) & 0xFF;
    set_override(static_cast<int>((x >> 4) | ((x << 4) & 0xFF)), 0);
    dbg_reply("{\"id\":%d,\"ok\":true}", id);
}

void cmd_watch(int id, const char *line) {
    uint16_t addr = 0;
    if (!addr_arg(line, &addr))
        return reply_error(id, "missing addr");
    for (int slot = 0; slot < kDebugWatchpoints; ++slot) {
        if (g_watch[slot].active)
            continue;
        g_watch[slot] = {addr, static_cast<uint8_t>(bus_byte(addr)), true};
        return dbg_reply("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%04X\"}", id, slot, addr);
    }
    reply_error(id, "all watchpoint slots full (max 8)");
}

void cmd_unwatch(int id, const char *line) {
    uint16_t addr = 0;
    if (!addr_arg(line, &addr))
        return reply_error(id, "missing addr");
    for (dbg_watchpoint_t &w : g_watch) {
        if (w.active && w.addr == addr) {
            w.active = false;
            return dbg_reply("{\"id\":%d,\"ok\":true}", id);
        }
    }
    reply_error(id, "watchpoint not found");
}

void cmd_history(int id, const char *) {
    dbg_reply("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
              static_cast<unsigned long long>(g_history_count),
              static_cast<unsigned long long>(history_oldest()),
              static_cast<unsigned long long>(g_history_count ? g_history_count - 1 : 0));
}

void cmd_get_frame(int id, const char *line) {
    long long frame = -1;
    if (!int_arg(line, "frame", &frame) || frame < 0)
        return reply_error(id, "missing frame");
    if (static_cast<uint64_t>(frame) < history_oldest() || static_cast<uint64_t>(frame) >= g_history_count)
        return reply_error(id, "frame not in buffer");
    const dbg_frame_record_t *r = history_record(frame);
    if (!r)
        return reply_error(id, "frame record mismatch");
    char data[33];
    lower_hex(data, r->game_data, 16);
    char label[kJsonEscapeSize];
    char func[sizeof r->last_func + 1] = {};
    std::memcpy(func, r->last_func, sizeof r->last_func);
    json_escape(func, label);
    dbg_reply(
        "{\"id\":%d,\"ok\":true,\"frame\":%u,\"cpu\":{\"A\":\"0x%02X\",\"F\":\"0x%02X\",\"B\":\"0x%02X\","
        "\"C\":\"0x%02X\",\"D\":\"0x%02X\",\"E\":\"0x%02X\",\"H\":\"0x%02X\",\"L\":\"0x%02X\","
        "\"SP\":\"0x%04X\",\"PC\":\"0x%04X\",\"IME\":%d},\"ppu\":{\"LCDC\":\"0x%02X\",\"STAT\":\"0x%02X\","
        "\"SCY\":%d,\"SCX\":%d,\"LY\":%d,\"WY\":%d,\"WX\":%d},\"rom_bank\":%d,\"ram_bank\":%d,"
        "\"joypad\":\"0x%02X\",\"cycles\":%u,\"game_data\":\"%s\",\"last_func\":\"%s\"}",
        id, r->frame, r->a, r->f, r->b, r->c, r->d, r->e, r->h, r->l, r->sp, r->pc, r->ime, r->lcdc, r->stat,
        r->scy, r->scx, r->ly, r->wy, r->wx, r->rom_bank, r->ram_bank, r->joypad, r->cycles, data, label);
}

// The "start"/"end" span of the range commands; replies with the error and returns false when bad.
bool span_args(int id, const char *line, long long *start, long long *end) {
    if (!int_arg(line, "start", start) || !int_arg(line, "end", end) || *start < 0 || *end < 0) {
        reply_error(id, "missing start/end");
        return false;
    }
    if (*end - *start > static_cast<long long>(kSpanFrames) - 1) {
        reply_error(id, "max 200 frames per request");
        return false;
    }
    return true;
}

template <typename Item> void reply_span(int id, const char *line, size_t size, const char *head, Item item) {
    long long start = 0, end = 0;
    if (!span_args(id, line, &start, &end))
        return;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer)
        return reply_error(id, "alloc failed");
    char *out = buffer.get();
    size_t len = static_cast<size_t>(std::snprintf(out, size, "{\"id\":%d,\"ok\":true,\"%s\":[", id, head));
    for (long long frame = start; frame <= end && len < size; ++frame) {
        if (frame != start && len + 1 < size)
            out[len++] = ',';
        len += static_cast<size_t>(item(out + len, size - len, frame, history_record(frame)));
    }
    if (len + 3 > size)
        return reply_error(id, "reply too long");
    std::snprintf(out + len, size - len, "]}");
    dbg_enqueue_line(out);
}

void cmd_frame_range(int id, const char *line) {
    reply_span(id, line, kRangeBufferSize, "frames",
               [](char *out, size_t room, long long frame, const dbg_frame_record_t *r) {
                   if (!r)
                       return std::snprintf(out, room, "{\"frame\":%d,\"available\":false}",
                                            static_cast<int>(frame));
                   char data[33];
                   lower_hex(data, r->game_data, 16);
                   return std::snprintf(out, room,
                                        "{\"frame\":%u,\"bank\":%d,\"joy\":\"0x%02X\",\"game_data\":\"%s\"}",
                                        r->frame, r->rom_bank, r->joypad, data);
               });
}

void cmd_frame_timeseries(int id, const char *line) {
    reply_span(id, line, kSeriesBufferSize, "ts",
               [](char *out, size_t room, long long, const dbg_frame_record_t *r) {
                   if (!r)
                       return std::snprintf(out, room, "null");
                   char data[33];
                   lower_hex(data, r->game_data, 16);
                   return std::snprintf(
                       out, room,
                       "{\"f\":%u,\"a\":%d,\"sp\":%d,\"pc\":%d,\"lcdc\":%d,\"ly\":%d,\"scx\":%d,"
                       "\"scy\":%d,\"bk\":%d,\"joy\":%d,\"cyc\":%u,\"gd\":\"%s\"}",
                       r->frame, r->a, r->sp, r->pc, r->lcdc, r->ly, r->scx, r->scy, r->rom_bank, r->joypad,
                       r->cycles, data);
               });
}

void cmd_dispatch_history(int id, const char *) {
    const gb_context_t *ctx = g.ctx;
    if (!ctx)
        return reply_error(id, "no context");
    char records[8192];
    size_t len = 0;
    records[0] = '\0';
    const uint64_t total = ctx->dispatch_count;
    for (uint64_t i = total > 64 ? total - 64 : 0; i < total; ++i) {
        const gb_dispatch_record_t &r = ctx->history[i & 63];
        const int n = std::snprintf(records + len, sizeof records - len,
                                    "%s{\"cycles\":%u,\"pc\":%u,\"sp\":%u,\"bank\":%u,\"boot_active\":%u,"
                                    "\"dma_active\":%u}",
                                    len ? "," : "", r.cycles, r.addr, r.sp, r.bank, r.boot, r.dma);
        if (n < 0 || len + static_cast<size_t>(n) >= sizeof records)
            break;
        len += static_cast<size_t>(n);
    }
    dbg_reply("{\"id\":%d,\"ok\":true,\"total\":%llu,\"records\":[%s]}", id,
              static_cast<unsigned long long>(total), records);
}

// ---- State files, rewind and screenshots ---------------------------------------------------------------

constexpr size_t kClientPathSize = 512;
constexpr int kScreenshotMaxWidth = 4096;
constexpr int kScreenshotHeight = 144;

// A file named by a client, kept inside the state folder: a relative name is taken from the folder, an
// absolute one must already lie in it, and no ".." may lead out of it. Empty when refused.
std::string confined_path(const char *given) {
    const char *dir_text = get_state_dir();
    if (!given || !*given || !dir_text || !*dir_text)
        return {};
    std::string dir = normalize_path(dir_text);
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    const std::string path = normalize_path(given[0] == '/' ? given : (dir + "/" + given).c_str());
    if (path.size() <= dir.size() + 1 || path.compare(0, dir.size(), dir) != 0 ||
        (dir != "/" && path[dir.size()] != '/'))
        return {};
    for (size_t at = 0; (at = path.find("..", at)) != std::string::npos; at += 2) {
        const bool starts = at == 0 || path[at - 1] == '/';
        const bool ends = at + 2 == path.size() || path[at + 2] == '/';
        if (starts && ends)
            return {};
    }
    return path.size() < kClientPathSize ? path : std::string();
}

// The file of a save or load request: "path" when given, else the file of "slot". Replies with the error
// and returns false when neither names a usable file.
bool state_file_arg(int id, const char *line, std::string *file) {
    char text[kClientPathSize];
    if (json_get_value(line, "path", text, sizeof text) && *text) {
        *file = confined_path(text);
        if (file->empty()) {
            reply_error(id, "path outside the state folder");
            return false;
        }
        return true;
    }
    if (json_get_value(line, "slot", text, sizeof text) && *text) {
        char path[kSavePathSize];
        const long slot = std::strtol(text, nullptr, 10);
        const int clamped = static_cast<int>(std::clamp<long>(slot, INT_MIN, INT_MAX));
        if (!state_slot_path_checked(g.ctx, clamped, path, sizeof path)) {
            reply_error(id, "slot path failed");
            return false;
        }
        *file = path;
        return true;
    }
    reply_error(id, "missing path or slot");
    return false;
}

void state_command(int id, const char *line, bool save) {
    if (!g.ctx)
        return reply_error(id, "no context");
    std::string file;
    if (!state_file_arg(id, line, &file))
        return;
    const bool done =
        save ? save_state_to_path(g.ctx, file.c_str()) : load_state_from_path(g.ctx, file.c_str());
    if (!done)
        return reply_error(id, save ? "save failed" : "load failed");
    char escaped[kJsonEscapeSize];
    json_escape(file.c_str(), escaped);
    dbg_reply("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"frame\":%llu}", id, escaped,
              static_cast<unsigned long long>(dbg_frame_count));
}

void cmd_save_state(int id, const char *line) {
    state_command(id, line, true);
}

void cmd_load_state(int id, const char *line) {
    state_command(id, line, false);
}

void cmd_save_slot_path(int id, const char *line) {
    if (!g.ctx)
        return reply_error(id, "no context");
    long long slot = 0;
    if (!int_arg(line, "slot", &slot))
        slot = 0;
    char path[kSavePathSize];
    if (!state_slot_path_checked(g.ctx, static_cast<int>(slot), path, sizeof path))
        return reply_error(id, "slot path failed");
    FILE *probe = std::fopen(path, "rb");
    if (probe)
        std::fclose(probe);
    char escaped[kJsonEscapeSize];
    json_escape(path, escaped);
    dbg_reply("{\"id\":%d,\"ok\":true,\"slot\":%d,\"path\":\"%s\",\"exists\":%s}", id, static_cast<int>(slot),
              escaped, bool_text(probe != nullptr));
}

void cmd_rewind(int id, const char *line) {
    long long snapshots = 1;
    if (!int_arg(line, "snapshots", &snapshots))
        snapshots = 1;
    if (snapshots <= 0 || !g.ctx || !g_host || !g_host->rewind_step(g.ctx, static_cast<uint32_t>(snapshots)))
        return reply_error(id, "rewind unavailable");
    dbg_reply("{\"id\":%d,\"ok\":true,\"guest_frame\":%llu}", id,
              static_cast<unsigned long long>(g.ctx->frames));
}

void cmd_rewind_info(int id, const char *) {
    gb_rewind_stats_t s{};
    if (g.ctx)
        gb_rewind_stats(&s, g.ctx);
    dbg_reply(
        "{\"id\":%d,\"ok\":true,\"backend\":\"du-ravaru\",\"count\":%u,\"depth\":%u,\"bytes\":%llu,"
        "\"byte_limit\":%llu,\"interval_frames\":3,\"captures\":%llu,\"restores\":%llu,\"failures\":%llu}",
        id, s.count, s.depth, static_cast<unsigned long long>(s.bytes),
        static_cast<unsigned long long>(s.byte_limit), static_cast<unsigned long long>(s.captures),
        static_cast<unsigned long long>(s.restores), static_cast<unsigned long long>(s.failures));
}

void cmd_screenshot(int id, const char *line) {
    const uint32_t *pixels = nullptr;
    int width = 0, height = 0;
    const char *source = "presented";
    long long recompose = 0;
    if (!int_arg(line, "recompose", &recompose))
        recompose = 0;
    if (recompose != 0 || !last_presented_frame(&pixels, &width, &height)) {
        source = "composed";
        if (!g.ctx || !g.ctx->ppu)
            return reply_error(id, "no frame available");
        pixels = compose_snapshot(g.ctx, ppu_rgb_framebuffer(g.ctx->ppu), gb_view_geometry().width, &width);
        height = kScreenshotHeight;
    }
    if (!pixels || width <= 0 || height <= 0)
        return reply_error(id, "no frame available");
    char text[kClientPathSize];
    if (json_get_value(line, "path", text, sizeof text) && *text) {
        const std::string file = confined_path(text);
        if (file.empty())
            return reply_error(id, "path outside the state folder");
        if (width > kScreenshotMaxWidth || height != kScreenshotHeight ||
            !write_screenshot(file.c_str(), pixels, width, static_cast<int>(dbg_frame_count)))
            return reply_error(id, "write failed");
        char escaped[kJsonEscapeSize];
        json_escape(file.c_str(), escaped);
        return dbg_reply("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"frame\":%llu,"
                         "\"source\":\"%s\"}",
                         id, escaped, width, height, static_cast<unsigned long long>(dbg_frame_count),
                         source);
    }
    if (width > kScreenshotMaxWidth || height > kScreenshotHeight)
        return reply_error(id, "invalid frame dimensions");
    const size_t pixels_count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t size = 128 + pixels_count * 6;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer)
        return reply_error(id, "alloc failed");
    char *out = buffer.get();
    size_t len = static_cast<size_t>(
        std::snprintf(out, size, "{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d,\"source\":\"%s\",\"data\":\"", id,
                      width, height, source));
    static constexpr char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < pixels_count; ++i) {
        const uint32_t p = pixels[i];
        for (int shift = 20; shift >= 0; shift -= 4)
            out[len++] = kHex[(p >> shift) & 0xF];
    }
    out[len++] = '"';
    out[len++] = '}';
    out[len] = '\0';
    dbg_enqueue_line(out);
}

// ---- Synthetic SDL events -----------------------------------------------------------------------------

constexpr Uint32 kDebugMouseMarker = 0x67420001; // tells inject_sdl_event not to move the real pointer
constexpr size_t kEventTypeSize = 32;
constexpr size_t kEventTextSize = 1024;
constexpr size_t kTextEventBytes = 31;

int int_or(const char *line, const char *key, int fallback) {
    long long value = 0;
    return int_arg(line, key, &value) ? static_cast<int>(value) : fallback;
}

// A motion event to (x, y) with the held-button state; the real pointer moves only with "warp".
bool push_motion(const char *line, int x, int y) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = static_cast<Uint32>(int_or(line, "buttons_held", 0));
    if (int_or(line, "warp", 0) == 0)
        e.motion.which = kDebugMouseMarker;
    return inject_sdl_event(&e);
}

void sdl_key_event(int id, const char *line) {
    long long scancode = 0;
    if (!int_arg(line, "scancode", &scancode) || scancode < 1 || scancode > 511) {
        char name[64];
        scancode = json_get_value(line, "key", name, sizeof name) ? SDL_GetScancodeFromName(name) : 0;
        if (scancode < 1 || scancode > 511)
            return reply_error(id, "sdl_event: need scancode:N or a valid key name");
    }
    long long down = 1;
    const bool up = int_arg(line, "down", &down) && down == 0;
    const int repeat = !up && int_or(line, "repeat", 0) != 0 ? 1 : 0;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = up ? SDL_KEYUP : SDL_KEYDOWN;
    e.key.repeat = static_cast<Uint8>(repeat);
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    e.key.keysym.mod = static_cast<Uint16>(int_or(line, "mod", 0));
    const bool pushed = inject_sdl_event(&e);
    const char *name = SDL_GetScancodeName(e.key.keysym.scancode);
    char escaped[kJsonEscapeSize];
    json_escape(name ? name : "", escaped);
    dbg_reply(
        "{\"id\":%d,\"ok\":%s,\"type\":\"key\",\"scancode\":%d,\"key\":\"%s\",\"down\":%d,\"repeat\":%d,"
        "\"pushed\":%d,\"frame\":%llu}",
        id, bool_text(pushed), static_cast<int>(scancode), escaped, up ? 0 : 1, repeat, pushed ? 1 : 0,
        static_cast<unsigned long long>(dbg_frame_count));
}

void sdl_mouse_move(int id, const char *line) {
    const int x = int_or(line, "x", 0), y = int_or(line, "y", 0);
    const bool pushed = push_motion(line, x, y);
    dbg_reply("{\"id\":%d,\"ok\":%s,\"type\":\"mouse_move\",\"x\":%d,\"y\":%d,\"pushed\":%d,\"frame\":%llu}",
              id, bool_text(pushed), x, y, pushed ? 1 : 0, static_cast<unsigned long long>(dbg_frame_count));
}

void sdl_mouse_button(int id, const char *line) {
    char text[16] = "";
    json_get_value(line, "button", text, sizeof text);
    struct button_name_t {
        const char *word, *digit;
        int button;
    };
    static constexpr button_name_t kButtons[] = {
        {"left", "1", SDL_BUTTON_LEFT}, {"middle", "2", SDL_BUTTON_MIDDLE}, {"right", "3", SDL_BUTTON_RIGHT},
        {"x1", "4", SDL_BUTTON_X1},     {"x2", "5", SDL_BUTTON_X2},
    };
    int button = text[0] ? 0 : SDL_BUTTON_LEFT;
    for (const button_name_t &b : kButtons) {
        if (std::strcmp(text, b.word) == 0 || std::strcmp(text, b.digit) == 0)
            button = b.button;
    }
    if (button == 0)
        return reply_error(id, "sdl_event: button must be left/middle/right/x1/x2");
    const bool down = int_or(line, "down", 1) != 0;
    const int clicks = std::max(1, int_or(line, "clicks", 1));
    long long x = -1, y = -1;
    const bool have_x = int_arg(line, "x", &x), have_y = int_arg(line, "y", &y);
    if (!have_x)
        x = -1;
    if (!have_y)
        y = -1;
    int pushed = 0;
    if (have_x && have_y && x >= 0 && y >= 0 && push_motion(line, static_cast<int>(x), static_cast<int>(y)))
        ++pushed;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = static_cast<Uint8>(button);
    e.button.clicks = static_cast<Uint8>(std::min(clicks, 255));
    e.button.x = x < 0 ? 0 : static_cast<int>(x);
    e.button.y = y < 0 ? 0 : static_cast<int>(y);
    if (inject_sdl_event(&e))
        ++pushed;
    dbg_reply("{\"id\":%d,\"ok\":%s,\"type\":\"mouse_button\",\"button\":%d,\"down\":%d,\"x\":%d,\"y\":%d,"
              "\"pushed\":%d,\"frame\":%llu}",
              id, bool_text(pushed > 0), button, down ? 1 : 0, static_cast<int>(x), static_cast<int>(y),
              pushed, static_cast<unsigned long long>(dbg_frame_count));
}

void sdl_mouse_wheel(int id, const char *line) {
    const int x = int_or(line, "x", 0), y = int_or(line, "y", 0);
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = x;
    e.wheel.y = y;
    e.wheel.preciseX = static_cast<float>(x);
    e.wheel.preciseY = static_cast<float>(y);
    const bool pushed = inject_sdl_event(&e);
    dbg_reply("{\"id\":%d,\"ok\":%s,\"type\":\"mouse_wheel\",\"x\":%d,\"y\":%d,\"pushed\":%d,\"frame\":%llu}",
              id, bool_text(pushed), x, y, pushed ? 1 : 0, static_cast<unsigned long long>(dbg_frame_count));
}

// The text in SDL_TEXTINPUT events of at most 31 bytes, never cut inside a UTF-8 sequence (a piece made
// only of continuation bytes is cut at 31).
void sdl_text(int id, const char *line) {
    char text[kEventTextSize];
    if (!json_get_value(line, "text", text, sizeof text))
        return reply_error(id, "sdl_event: text requires a text argument");
    const size_t len = std::strlen(text);
    size_t at = 0;
    int events = 0;
    bool all = true;
    do {
        size_t n = std::min(kTextEventBytes, len - at);
        if (at + n < len) {
            size_t cut = n;
            while (cut > 0 && (static_cast<unsigned char>(text[at + cut]) & 0xC0) == 0x80)
                --cut;
            if (cut > 0)
                n = cut;
        }
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_TEXTINPUT;
        std::memcpy(e.text.text, text + at, n);
        all = inject_sdl_event(&e) && all;
        ++events;
        at += n;
    } while (at < len);
    char escaped[kJsonEscapeSize];
    json_escape(text, escaped);
    dbg_reply(
        "{\"id\":%d,\"ok\":%s,\"type\":\"text\",\"text\":\"%s\",\"events\":%d,\"pushed\":%d,\"frame\":%llu}",
        id, bool_text(all), escaped, events, all ? 1 : 0, static_cast<unsigned long long>(dbg_frame_count));
}

// "sdl_event", "key" and "mouse": the command names the default event type, "type" overrides it.
void cmd_sdl_event(int id, const char *line) {
    char command[kCommandWordSize] = "";
    if (!json_get_value(line, "cmd", command, sizeof command))
        std::snprintf(command, sizeof command, "%s", line);
    char type[kEventTypeSize];
    std::snprintf(type, sizeof type, "%s", std::strncmp(command, "mouse", 5) == 0 ? "mouse" : "key");
    char given[kEventTypeSize];
    if (json_get_value(line, "type", given, sizeof given) && given[0])
        std::snprintf(type, sizeof type, "%s", given);
    if (std::strcmp(type, "mouse") == 0) {
        char button[16];
        std::snprintf(type, sizeof type, "%s",
                      json_get_value(line, "button", button, sizeof button) ? "mouse_button" : "mouse_move");
    }
    if (std::strcmp(type, "key") == 0)
        return sdl_key_event(id, line);
    if (std::strcmp(type, "mouse_move") == 0)
        return sdl_mouse_move(id, line);
    if (std::strcmp(type, "mouse_button") == 0)
        return sdl_mouse_button(id, line);
    if (std::strcmp(type, "mouse_wheel") == 0)
        return sdl_mouse_wheel(id, line);
    if (std::strcmp(type, "text") == 0)
        return sdl_text(id, line);
    reply_error(id, "sdl_event: type must be key/mouse_move/mouse_button/mouse_wheel/text");
}

// The command table in its published order, which help lists in full. Rows without a handler name
// commands that this program does not serve: they are not dispatched, so they fall through to the game.
constexpr dbg_command_t kCommands[] = {
    {"ping", "connectivity check; returns the current frame", cmd_ping},
    {"capabilities", "shared debug protocol, phase, CPU and backend capabilities", cmd_capabilities},
    {"run_status", "running state and monotonic observation/guest timeline frame numbers", cmd_run_status},
    {"registers", "numeric CPU-specific register fields, shared command name", cmd_registers},
    {"counters", "live machine and process coverage counters", cmd_counters},
    {"state_hash", "canonical guest-state subhashes plus PC; read-only", cmd_state_hash},
    {"read_mem", "side-effect-free memory; numeric or 0x-prefixed addr, len up to 4096", cmd_read_mem},
    {"set_keyinput", "ecosystem active-low KEYINPUT mask (A B Select Start Right Left Up Down)",
     cmd_set_keyinput},
    {"savestate_save", "shared save command; path or slot", cmd_save_state},
    {"savestate_load", "shared load command; path or slot", cmd_load_state},
    {"misses", "always-on interpreter sites and lifetime counters", cmd_misses},
    {"help", "list every built-in command with a one-line summary", cmd_help},
    {"frame", "current frame number and last reported function", cmd_frame},
    {"get_registers", "SM83 register + flag state, bank and frame", cmd_get_registers},
    {"read_ram", "read up to 256 bytes through gb_read8 (live banks, side effects)", cmd_read_ram},
    {"dump_ram", "streamed hex dump through gb_read8, 256 bytes per line", cmd_dump_ram},
    {"peek", "read backing arrays directly with explicit ROM/ERAM/WRAM/VRAM banks", cmd_peek},
    {"write_ram", "debug poke: one byte (val) or a run (hex)", cmd_write_ram},
    {"read_oam", "one decoded sprite (index) or all 160 OAM bytes", cmd_read_oam},
    {"read_vram", "read 0x8000-0x9FFF from the current VRAM bank", cmd_read_vram},
    {"read_io", "read 0xFF00-0xFF7F I/O registers", cmd_read_io},
    {"ppu_state", "LCDC/STAT/scroll/window/palette registers", cmd_ppu_state},
    {"hw_state", "model, CGB mode, active body, MBC and CGB palette RAM", cmd_hw_state},
    {"interp_fallbacks", "always-on interpreter-fallback ring: totals and per-site counts", cmd_misses},
    {"mapper_state", "current banks, MBC type, RAM enable and mode", cmd_mapper_state},
    {"watch", "watch a byte; changes arrive as watchpoint events (max 8)", cmd_watch},
    {"unwatch", "drop a watchpoint", cmd_unwatch},
    {"set_input", "set the held button mask absolutely (letters RLUDABST or hex)", cmd_set_input},
    {"clear_input", "drop the override and hand the joypad back to the user", cmd_clear_input},
    {"press", "hold buttons for N guest frames (default 1), then auto-release", cmd_press},
    {"hold", "add buttons to the held mask", cmd_hold},
    {"release", "remove buttons from the held mask", cmd_release},
    {"save_state", "save state to {path} or the runtime's own {slot:N} file", cmd_save_state},
    {"load_state", "load state from {path} or {slot:N}, with the in-game post-load hooks", cmd_load_state},
    {"save_slot_path", "resolve the <save_id>.stateN file for a slot without touching it",
     cmd_save_slot_path},
    {"rewind_info", "du-ravaru history depth, bytes and lifetime capture/restore counters", cmd_rewind_info},
    {"rewind", "restore N stored snapshots and discard the abandoned future", cmd_rewind},
    {"screenshot", "write the presented frame; .png gives PNG, anything else PPM", cmd_screenshot},
    {"pause", "pause at the next frame boundary", cmd_pause},
    {"continue", "resume; also cancels a pending step / run_to_frame", cmd_continue},
    {"step", "run N frames then re-pause; emits step_done", cmd_step},
    {"run_to_frame", "resume and pause at an absolute frame; emits run_to_done", cmd_run_to_frame},
    {"history", "frame-ring window: count, oldest, newest", cmd_history},
    {"dispatch_history", "always-on native dispatch ring, oldest to newest", cmd_dispatch_history},
    {"get_frame", "one historical frame record (CPU + PPU + banks + game data)", cmd_get_frame},
    {"frame_range", "a span of historical frames, max 200", cmd_frame_range},
    {"frame_timeseries", "compact per-frame timeseries over a span, max 200", cmd_frame_timeseries},
    {"sdl_event", "synthesize an SDL event (key/mouse/text) into the real event queue", cmd_sdl_event},
    {"key", "sdl_event shorthand: {scancode|key, down, repeat}", cmd_sdl_event},
    {"mouse", "sdl_event shorthand: {x,y} moves and {button,down} clicks", cmd_sdl_event},
    {"quit", "reply, flush, and exit the runner", cmd_quit},
    {nullptr, nullptr, nullptr},
};
static_assert(sizeof kCommands / sizeof kCommands[0] == 52, "51 commands and the closing row");

const dbg_command_t *find_command(const char *word) {
    for (const dbg_command_t *row = kCommands; row->name; ++row) {
        if (row->handler && std::strcmp(row->name, word) == 0)
            return row;
    }
    return nullptr;
}

void cmd_help(int id, const char *) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kDebugReplySize]);
    if (!buffer)
        return reply_error(id, "alloc failed");
    char *out = buffer.get();
    size_t len =
        static_cast<size_t>(std::snprintf(out, kDebugReplySize, "{\"id\":%d,\"ok\":true,\"commands\":[", id));
    bool first = true;
    for (const dbg_command_t *row = kCommands; row->name; ++row) {
        if (len >= kDebugReplySize)
            break;
        len += static_cast<size_t>(std::snprintf(out + len, kDebugReplySize - len,
                                                 "%s{\"name\":\"%s\",\"summary\":\"%s\"}", first ? "" : ",",
                                                 row->name, row->summary));
        first = false;
    }
    if (len >= kDebugReplySize)
        return reply_error(id, "reply too long");
    std::snprintf(out + len, kDebugReplySize - len,
                  "],\"docs\":\"korvane/docs/DEBUG_SERVER.md\",\"note\":\"unknown commands fall through to "
                  "game_handle_debug_cmd()\"}");
    dbg_enqueue_line(out);
}

// ---- Pre-boot thread ----------------------------------------------------------------------------------

int dbg_preboot_thread(void *) {
    while (!g.preboot_stop.load()) {
        dbg_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

} // namespace

// ---- Public entry points ------------------------------------------------------------------------------

void dbg_start_preboot(void) {
    const int port = env_port();
    if (!port || g.listener >= 0)
        return;
    g.port = port;
    if (!dbg_listen(port))
        return;
    g.preboot_active = true;
    g.preboot_stop.store(false);
    g.preboot_thread = SDL_CreateThread(dbg_preboot_thread, "gbdbg-preboot", nullptr);
    if (!g.preboot_thread) {
        gb_print_err("[debug] pre-boot pump thread failed: %s\n", SDL_GetError());
        g.preboot_active = false;
        return;
    }
    gb_print_err("[debug] pre-boot listener on 127.0.0.1:%d (launcher phase)\n", port);
}

void dbg_end_preboot(void) {
    if (!g.preboot_active)
        return;
    g.preboot_stop.store(true);
    SDL_WaitThread(g.preboot_thread, nullptr);
    g.preboot_thread = nullptr;
    g.preboot_active = false;
    gb_print_err("[debug] pre-boot listener handed over to the game\n");
}

void dbg_set_host(const dbg_host_t *host) {
    g_host = host;
}

void dbg_set_context(gb_context_t *ctx) {
    g.ctx = ctx;
}

void dbg_start(int port) {
    if (port > 0) {
        g.port = port;
    } else if (const int from_env = env_port()) {
        g.port = from_env;
    }
    dbg_frame_count = 0;
    std::memset(g_history, 0, sizeof g_history);
    g_history_count = 0;
    std::memset(g_watch, 0, sizeof g_watch);
    if (g.listener < 0) {
        if (dbg_listen(g.port))
            gb_print_err("[debug] TCP server listening on 127.0.0.1:%d\n", g.port);
    } else {
        gb_print_err("[debug] TCP server adopted the pre-boot listener on 127.0.0.1:%d (client %s)\n", g.port,
                     g.client >= 0 ? "connected" : "none");
    }
}

void dbg_poll(void) {
    if (g.listener < 0)
        return;
    if (g.client < 0) {
        const int fd = accept4(g.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        g.client = fd;
        g.input_len = 0;
        g.input[0] = '\0';
        reset_ring();
        gb_print_err("[debug] Client connected\n");
        return;
    }
    if (!send_pending())
        return;
    if (g.input_len < kDebugInputSize - 1) {
        const ssize_t got = recv(g.client, g.input + g.input_len, kDebugInputSize - 1 - g.input_len, 0);
        if (got == 0) {
            gb_print_err("[debug] Client disconnected\n");
            drop_client_with_release();
            return;
        }
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            gb_print_err("[debug] recv error %d, dropping client\n", errno);
            drop_client_with_release();
            return;
        }
        if (got > 0) {
            g.input_len += static_cast<size_t>(got);
            g.input[g.input_len] = '\0';
        }
    }
    handle_input();
    send_pending();
}

void dbg_flush(void) {
    send_pending();
}

void dbg_shutdown(void) {
    for (int attempt = 0; attempt < kDebugShutdownAttempts && g.client >= 0; ++attempt) {
        if (!send_pending())
            break;
        if (g.head == g.tail) {
            close_client();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close_client();
    g.input_len = 0;
    g.input[0] = '\0';
    if (g.listener >= 0) {
        close(g.listener);
        g.listener = -1;
    }
    gb_print_err("[debug] Server shut down\n");
}

void dbg_reply(const char *fmt, ...) {
    char line[kDebugReplySize];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    // A cut line would be invalid JSON; the client gets a well-formed error for its request instead.
    if (n < 0 || static_cast<size_t>(n) >= sizeof line)
        std::snprintf(line, sizeof line, "{\"id\":%d,\"ok\":false,\"error\":\"reply too long\"}",
                      g.current_id);
    dbg_enqueue_line(line);
}

void dbg_enqueue_line(const char *text) {
    if (g.client < 0 || !text || !*text)
        return;
    const size_t len = std::strlen(text);
    if (ring_free() < len + 1) {
        ++g.dropped;
        return;
    }
    ring_put(text, len);
    ring_put("\n", 1);
    if (g.dropped != g.reported) {
        char event[64];
        const int n = std::snprintf(event, sizeof event, "{\"event\":\"dropped\",\"messages\":%llu}\n",
                                    static_cast<unsigned long long>(g.dropped));
        if (n > 0 && static_cast<uint32_t>(n) <= ring_free()) {
            ring_put(event, static_cast<size_t>(n));
            g.reported = g.dropped;
        }
    }
}

void json_escape(const char *text, char *out) {
    size_t len = 0;
    const size_t limit = kJsonEscapeSize - 1;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        char piece[8];
        int n;
        if (*p == '"' || *p == '\\')
            n = std::snprintf(piece, sizeof piece, "\\%c", *p);
        else if (*p < 0x20)
            n = std::snprintf(piece, sizeof piece, "\\u%04x", *p);
        else
            n = std::snprintf(piece, sizeof piece, "%c", *p);
        if (len + static_cast<size_t>(n) > limit)
            break;
        std::memcpy(out + len, piece, static_cast<size_t>(n));
        len += static_cast<size_t>(n);
    }
    out[len] = '\0';
}

int dbg_port(void) {
    return g.port;
}

bool dbg_listening(void) {
    return g.listener >= 0;
}

bool dbg_client_connected(void) {
    return g.client >= 0;
}

bool dbg_preboot_active(void) {
    return g.preboot_active;
}

bool dbg_preboot_quit_requested(void) {
    return g_preboot_quit.load();
}

uint64_t dbg_dropped_count(void) {
    return g.dropped;
}

void dbg_record_frame(void) {
    dbg_frame_record_t &r = g_history[dbg_frame_count % kDebugHistoryFrames];
    r = {};
    r.frame = static_cast<uint32_t>(dbg_frame_count);
    if (gb_context_t *ctx = g.ctx) {
        r.a = ctx->a;
        r.f = sync_flags(ctx);
        r.b = ctx->b;
        r.c = ctx->c;
        r.d = ctx->d;
        r.e = ctx->e;
        r.h = ctx->h;
        r.l = ctx->l;
        r.sp = ctx->sp;
        r.pc = ctx->pc;
        r.ime = ctx->ime;
        r.lcdc = ctx->io[IO_LCDC];
        r.stat = ctx->io[IO_STAT];
        r.scy = ctx->io[IO_SCY];
        r.scx = ctx->io[IO_SCX];
        r.ly = ctx->io[IO_LY];
        r.wy = ctx->io[IO_WY];
        r.wx = ctx->io[IO_WX];
        r.rom_bank = ctx->rom_bank;
        r.ram_bank = ctx->ram_bank;
        r.joypad = ctx->io[IO_P1];
        r.cycles = ctx->cycles;
    }
    game_fill_frame_record(&r);
    std::snprintf(r.last_func, sizeof r.last_func, "%s", dbg_last_func);
    dbg_frame_count += 1;
    g_history_count = dbg_frame_count;

    if (dbg_control.press_frames > 0 && --dbg_control.press_frames == 0) {
        dbg_control.input_override = false;
        dbg_control.override_mask = 0;
    }
    char event[96];
    if (dbg_control.step_frames > 0 && --dbg_control.step_frames == 0) {
        dbg_control.paused = true;
        std::snprintf(event, sizeof event, "{\"event\":\"step_done\",\"frame\":%llu}",
                      static_cast<unsigned long long>(dbg_frame_count));
        dbg_enqueue_line(event);
    }
    if (dbg_control.run_to != 0 && dbg_frame_count >= dbg_control.run_to) {
        dbg_control.paused = true;
        dbg_control.run_to = 0;
        std::snprintf(event, sizeof event, "{\"event\":\"run_to_done\",\"frame\":%llu}",
                      static_cast<unsigned long long>(dbg_frame_count));
        dbg_enqueue_line(event);
    }
}

void dbg_check_watchpoints(void) {
    if (g.client < 0)
        return;
    for (dbg_watchpoint_t &w : g_watch) {
        if (!w.active)
            continue;
        const auto now = static_cast<uint8_t>(bus_byte(w.addr));
        if (now == w.last)
            continue;
        char event[128];
        std::snprintf(event, sizeof event,
                      "{\"event\":\"watchpoint\",\"addr\":\"0x%04X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\","
                      "\"frame\":%llu}",
                      w.addr, w.last, now, static_cast<unsigned long long>(dbg_frame_count));
        dbg_enqueue_line(event);
        w.last = now;
    }
}

void dbg_pause_loop(void) {
    while (dbg_control.paused && !quit_requested()) {
        dbg_poll();
        // Keeps the window responsive while the game waits, and serves injected events.
        if (SDL_WasInit(SDL_INIT_EVENTS))
            pump_sdl_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int dbg_injected_buttons(void) {
    return dbg_control.input_override ? dbg_control.override_mask : -1;
}

int dbg_parse_buttons(const char *text) {
    if (!text || !*text)
        return 0;
    if (text[0] == '-')
        return text[1] ? -1 : 0;
    int mask = 0;
    bool letters = true;
    for (const char *p = text; *p && letters; ++p) {
        const char *at = std::strchr(kButtonLetters, *p);
        if (!at)
            letters = false;
        else
            mask |= 1 << (at - kButtonLetters);
    }
    if (letters)
        return mask;
    const char *digits = text;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits += 2;
    if (!*digits)
        return -1;
    unsigned value = 0;
    for (const char *p = digits; *p; ++p) {
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            return -1;
        const unsigned digit =
            std::isdigit(static_cast<unsigned char>(*p))
                ? static_cast<unsigned>(*p - '0')
                : static_cast<unsigned>(std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10);
        value = ((value << 4) | digit) & 0xFF;
    }
    return static_cast<int>(value);
}

const dbg_frame_record_t *dbg_history_slot(uint64_t frame) {
    return &g_history[frame % kDebugHistoryFrames];
}

bool last_presented_frame(const uint32_t **pixels, int *width, int *height) {
    const presented_frame_t shown = presented_frame;
    if (!shown.pixels || shown.width <= 0 || shown.width > kScreenshotMaxWidth || shown.height <= 0)
        return false;
    *pixels = shown.pixels;
    *width = shown.width;
    *height = shown.height;
    return true;
}
