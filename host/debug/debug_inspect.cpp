// Commands that inspect the machine: identity and status, registers, counters and hashes, memory through
// the bus or straight from the backing arrays, the one memory write, the OAM, VRAM and I/O views, the
// picture, hardware and mapper state, and the interpreter-fallback report.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boot_rom.h"
#include "debug_internal.h"
#include "debug_json.h"
#include "game_seam.h"
#include "gb.h"
#include "harness.h"
#include "ppu.h"

namespace debug {

void cmd_ping(int id, const char *) {
    dbg_reply("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, static_cast<unsigned long long>(dbg_frame_count));
}

void cmd_capabilities(int id, const char *) {
    dbg_reply("{\"id\":%d,\"ok\":true,\"protocol\":\"zephra-debug\",\"version\":1,\"system\":\"gbc\","
              "\"cpu\":\"sm83\",\"phase\":\"%s\",\"boot\":\"%s\",\"snapshots\":\"du-ravaru\","
              "\"frame_ring\":true,\"coverage_counters\":true,\"commands\":[\"registers\",\"read_mem\","
              "\"set_keyinput\",\"savestate_save\",\"savestate_load\",\"screenshot\",\"misses\","
              "\"counters\",\"state_hash\",\"run_status\",\"history\",\"dispatch_history\","
              "\"frame_range\",\"rewind\",\"rewind_info\"]}",
              id, context() ? "game" : "launcher", gb_boot_implementation());
}

// Reports running only when a machine is attached and not paused, so before the game attaches both
// running and paused can be false. frame is the server's own count, while guest_frame comes from
// the context and reads 0 without one. No context is not an error here, so a client can poll this
// command from the start.
void cmd_run_status(int id, const char *) {
    const gb_context_t *ctx = context();
    dbg_reply("{\"id\":%d,\"ok\":true,\"running\":%s,\"paused\":%s,\"frame\":%llu,\"guest_frame\":%llu,"
              "\"boot_active\":%s,\"boot\":\"%s\"}",
              id, bool_text(ctx && !dbg_control.paused), bool_text(dbg_control.paused),
              static_cast<unsigned long long>(dbg_frame_count),
              static_cast<unsigned long long>(ctx ? ctx->frames : 0), bool_text(ctx && ctx->boot_rom_mapped),
              gb_boot_implementation());
}

void cmd_frame(int id, const char *) {
    char label[kJsonEscapeSize];
    // The name goes inside a quoted JSON member, so it is escaped first; a quote or backslash in
    // it would otherwise end the string early and break the reply.
    json_escape(dbg_last_func, label);
    dbg_reply("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"last_func\":\"%s\"}", id,
              static_cast<unsigned long long>(dbg_frame_count), label);
}

uint8_t sync_flags(gb_context_t *ctx) {
    ctx->f = gb_compose_f(ctx);
    return ctx->f;
}

void cmd_registers(int id, const char *) {
    gb_context_t *ctx = context();
    if (!ctx)
        return reply_error(id, "no context");
    // The flags also live in separate fields of the context, so ctx->f may be out of date until
    // they are composed. This writes the result back, which is why the handler takes a non-const
    // context although it only reports.
    const unsigned f = sync_flags(ctx);
    dbg_reply("{\"id\":%d,\"ok\":true,\"cpu\":\"sm83\",\"a\":%u,\"f\":%u,\"b\":%u,\"c\":%u,\"d\":%u,\"e\":%u,"
              "\"h\":%u,\"l\":%u,\"sp\":%u,\"pc\":%u,\"ime\":%u,\"rom_bank\":%u}",
              id, ctx->a, f, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l, ctx->sp, ctx->pc, ctx->ime,
              ctx->rom_bank);
}

// The same registers as cmd_registers, but as fixed-width hexadecimal strings with the four flags
// broken out. Registers C and H are sent as C_reg and H_reg because the plain keys C and H carry
// the carry and half-carry flags, and a JSON object must not use one key for both.
void cmd_get_registers(int id, const char *) {
    gb_context_t *ctx = context();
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

// dispatch_fallbacks and interpreter_instructions are the totals that cmd_misses reports as
// total_fallbacks and total_instructions, so the two replies can be compared directly. sync_frames
// is the server's count and guest_frame the machine's own.
void cmd_counters(int id, const char *) {
    const gb_context_t *ctx = context();
    if (!ctx)
        return reply_error(id, "no context");
    dbg_reply("{\"id\":%d,\"ok\":true,\"sync_frames\":%llu,\"guest_frame\":%llu,\"cycles_elapsed\":%u,"
              "\"dispatch_fallbacks\":%llu,\"interpreter_instructions\":%llu}",
              id, static_cast<unsigned long long>(dbg_frame_count),
              static_cast<unsigned long long>(ctx->frames), ctx->cycles,
              static_cast<unsigned long long>(ctx->total_misses),
              static_cast<unsigned long long>(ctx->interp_instructions));
}

// Gives one hash of the whole state plus one for each subsystem, so a client comparing two runs
// can see which part diverged first. The hashes are sent as 16-digit strings because many JSON
// readers hold numbers as doubles and would round a 64-bit value.
void cmd_state_hash(int id, const char *) {
    const gb_context_t *ctx = context();
    if (!ctx)
        return reply_error(id, "no context");
    gb_state_subhashes_t parts;
    const uint64_t hash = gb_state_subhashes(ctx, &parts);
    char members[2048];
    size_t len = 0;
    members[0] = '\0';
    // snprintf returns the length it wanted to write, not what fitted, so len can pass the end of
    // members. Testing len before every call keeps sizeof members - len from wrapping round to a
    // huge size.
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
    const gb_context_t *ctx = context();
    if (!ctx)
        return reply_error(id, "no context");
    dbg_reply("{\"id\":%d,\"ok\":true,\"rom_bank\":%d,\"ram_bank\":%d,\"mbc_type\":%d,\"ram_enabled\":%d,"
              "\"mbc_mode\":%d}",
              id, ctx->rom_bank, ctx->ram_bank, ctx->mbc_type, ctx->ram_enabled, ctx->mbc_mode);
}

namespace {

// The bank numbers that backing_byte reads with, held apart from the machine so that cmd_peek can
// replace any of them without switching a bank in the running game. rom and ram are 64-bit because
// they are multiplied into offsets unmasked; wram and vram are masked to a few bits first.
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
    // The switchable ROM window. With bank 5, address 0x4123 gives offset 5 * 0x4000 + 0x123 =
    // 0x14123. A bank beyond the image fails the size test and reads as 0 instead of wrapping to a
    // lower bank.
    if (addr < 0x8000) {
        const uint64_t offset = banks.rom * 0x4000 + (addr - 0x4000u);
        return ctx->rom && offset < ctx->rom_size ? ctx->rom[offset] : 0;
    }
    // Only the low bit of the bank counts, since video memory has two banks of 0x2000 bytes:
    // address 0x8010 in bank 1 is offset 0x2010.
    if (addr < 0xA000)
        return ctx->vram ? ctx->vram[(banks.vram & 1) * 0x2000u + (addr - 0x8000u)] : 0;
    // The offset is checked against the size of the cartridge RAM, so a cartridge without any
    // reads as 0. The ram_enabled state is not consulted, so the contents show even while the game
    // has them locked.
    if (addr < 0xC000) {
        const uint64_t offset = banks.ram * 0x2000 + (addr - 0xA000u);
        return ctx->eram && offset < ctx->eram_size ? ctx->eram[offset] : 0;
    }
    if (addr < 0xD000)
        return ctx->wram ? ctx->wram[addr - 0xC000u] : 0;
    if (addr < 0xE000) {
        // Bank 0 in this window means bank 1, as the hardware has it, because bank 0 is already
        // visible at 0xC000. With bank 3, address 0xD010 is offset 0x3010.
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

// The most bytes sent in one reply by the chunked dumps, and their default length. It also sizes
// the hex buffers of cmd_read_ram and read_window, so a larger limit passed there needs a larger
// value here.
constexpr int kChunk = 256;

} // namespace

// Reads up to 4096 bytes from the backing arrays with the machine's current banks, so looking at a
// register has no side effect. Unlike the commands built on count_arg, it refuses a length out of
// range instead of clamping it, and a range may not run past 0xFFFF.
void cmd_read_mem(int id, const char *line) {
    const gb_context_t *ctx = context();
    const json_kind_t addr_kind = json_value_kind(line, "addr");
    if (!ctx || addr_kind == json_kind_t::none)
        return reply_error(id, "missing context/addr");
    // Every argument fault of this command, a wrong kind of value included, is a bad range.
    char addr_text[kArgTextSize];
    if ((addr_kind != json_kind_t::string && addr_kind != json_kind_t::number) ||
        !json_get_value(line, "addr", addr_text, sizeof addr_text))
        return reply_error(id, "invalid address range");
    // strtoul reports overflow only through errno, so it must be cleared first. Base 0 accepts
    // 0xC000 and 49152 alike, but reads a leading 0 as octal: the string "010" is address 8. The
    // end pointer rejects empty text and trailing characters, such as the fraction in 1.5.
    errno = 0;
    char *end = nullptr;
    const unsigned long addr = std::strtoul(addr_text, &end, 0);
    const bool addr_ok = errno == 0 && end != addr_text && *end == '\0';
    long long len = 1;
    if (int_arg(line, "len", &len) == arg_t::bad)
        return reply_error(id, "invalid address range");
    // Testing addr before the sum matters: a huge addr could make addr + len wrap below the limit,
    // but it has already failed addr > 0xFFFF. For the last byte, 0xFFFF with len 1 sums to
    // 0x10000 and passes, while len 2 is refused.
    if (!addr_ok || len < 1 || len > 4096 || addr > 0xFFFF ||
        addr + static_cast<unsigned long>(len) > 0x10000)
        return reply_error(id, "invalid address range");
    char hex[2 * 4096 + 1];
    const banks_t banks = current_banks(ctx);
    hex_encode(hex, static_cast<int>(len), [&](int i) {
        return backing_byte(ctx, static_cast<uint16_t>(addr + static_cast<unsigned>(i)), banks);
    });
    dbg_reply("{\"id\":%d,\"ok\":true,\"addr\":%lu,\"len\":%d,\"hex\":\"%s\"}", id, addr,
              static_cast<int>(len), hex);
}

void cmd_read_ram(int id, const char *line) {
    uint16_t addr;
    int len;
    // Each helper sends its own error reply when it fails, so the handler returns without a second
    // one. The short circuit keeps a request with two bad arguments to a single error.
    if (!required_addr(id, line, &addr) || !count_arg(id, line, "len", 1, kChunk, &len))
        return;
    char hex[2 * kChunk + 1];
    // Reads go through the bus, so they see what the game would see, side effects included. The
    // cast wraps the address: a read of 2 bytes from 0xFFFF continues at 0x0000.
    hex_encode(hex, len, [&](int i) { return bus_byte(static_cast<uint16_t>(addr + i)); });
    dbg_reply("{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"len\":%d,\"hex\":\"%s\"}", id, addr, len, hex);
}

// Sends several replies with the same id, one per chunk, so a client must keep reading until the
// chunks cover the length. A len of 600 gives offsets 0, 256 and 512 with 256, 256 and 88 bytes.
// The reply has no total, unlike that of cmd_peek.
void cmd_dump_ram(int id, const char *line) {
    uint16_t addr;
    int len;
    if (!required_addr(id, line, &addr) || !count_arg(id, line, "len", kChunk, 8192, &len))
        return;
    for (int offset = 0; offset < len; offset += kChunk) {
        const int n = std::min(kChunk, len - offset);
        const uint16_t start = static_cast<uint16_t>(addr + offset);
        char hex[2 * kChunk + 1];
        hex_encode(hex, n, [&](int i) { return bus_byte(static_cast<uint16_t>(start + i)); });
        dbg_reply("{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"offset\":%d,\"len\":%d,\"hex\":\"%s\"}", id,
                  start, offset, n, hex);
    }
}

namespace {

// An explicit bank argument: a whole decimal number replaces the current bank unless it is negative;
// false (after the error reply) when the argument is not an integer.
template <typename Bank> bool bank_arg(int id, const char *line, const char *key, Bank *bank) {
    // The fallback of -1 makes a missing argument look like a negative one, so both leave the
    // caller's current bank in place.
    long long value = -1;
    if (!int_or(id, line, key, -1, &value))
        return false;
    if (value >= 0)
        *bank = static_cast<Bank>(value);
    return true;
}

} // namespace

// The chunked dump of cmd_dump_ram, but from the backing arrays and from whichever banks the
// client names. The machine's own bank selection is never changed.
void cmd_peek(int id, const char *line) {
    const gb_context_t *ctx = context();
    if (!ctx)
        return reply_error(id, "no context");
    uint16_t addr;
    int len;
    if (!required_addr(id, line, &addr) || !count_arg(id, line, "len", kChunk, 8192, &len))
        return;
    banks_t banks = current_banks(ctx);
    // All the bank arguments are read before the first chunk is sent, so a bad one yields a lone
    // error reply and never an error after part of the data.
    if (!bank_arg(id, line, "rom_bank", &banks.rom) || !bank_arg(id, line, "ram_bank", &banks.ram) ||
        !bank_arg(id, line, "wram_bank", &banks.wram) || !bank_arg(id, line, "vram_bank", &banks.vram))
        return;
    for (int offset = 0; offset < len; offset += kChunk) {
        const int n = std::min(kChunk, len - offset);
        const uint16_t start = static_cast<uint16_t>(addr + offset);
        char hex[2 * kChunk + 1];
        hex_encode(hex, n, [&](int i) { return backing_byte(ctx, static_cast<uint16_t>(start + i), banks); });
        dbg_reply("{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"offset\":%d,\"len\":%d,\"total\":%d,\"hex\":"
                  "\"%s\"}",
                  id, start, offset, n, len, hex);
    }
}

void cmd_read_oam(int id, const char *line) {
    const gb_context_t *ctx = context();
    if (!ctx || !ctx->oam)
        return reply_error(id, "no context");
    long long index = -1;
    if (!int_or(id, line, "index", -1, &index))
        return;
    // An index from 0 to 39 picks one four-byte entry: index 3 starts at byte 12. Any other index,
    // and a missing one through the fallback of -1, falls through to the dump of all 160 bytes.
    if (index >= 0 && index < 40) {
        const uint8_t *sprite = ctx->oam + index * 4;
        dbg_reply("{\"id\":%d,\"ok\":true,\"index\":%d,\"y\":%d,\"x\":%d,\"tile\":%d,\"flags\":\"0x%02X\"}",
                  id, static_cast<int>(index), sprite[0], sprite[1], sprite[2], sprite[3]);
        return;
    }
    char hex[2 * 160 + 1];
    hex_encode(hex, 160, [&](int i) { return ctx->oam[i]; });
    dbg_reply("{\"id\":%d,\"ok\":true,\"count\":40,\"hex\":\"%s\"}", id, hex);
}

namespace {

// read_vram and read_io: a window onto one array, zero outside it.
void read_window(int id, const char *line, const uint8_t *array, uint16_t first, uint16_t size, int fallback,
                 int most) {
    uint16_t addr;
    int len;
    if (!required_addr(id, line, &addr) || !count_arg(id, line, "len", fallback, most, &len))
        return;
    char hex[2 * kChunk + 1];
    hex_encode(hex, len, [&](int i) {
        const uint16_t a = static_cast<uint16_t>(addr + i);
        // The lower bound comes first so that the subtraction cannot go negative and pass the size
        // test. For read_io, 0xFF7F is offset 0x7F and is read, while 0xFF80 is offset 0x80 and
        // gives 0.
        return a >= first && a - first < size ? array[a - first] : uint8_t{0};
    });
    dbg_reply("{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"len\":%d,\"hex\":\"%s\"}", id, addr, len, hex);
}

} // namespace

void cmd_read_vram(int id, const char *line) {
    const gb_context_t *ctx = context();
    if (!ctx || !ctx->vram)
        return reply_error(id, "no context");
    // The window covers the first 0x2000 bytes of the array, which is bank 0, whatever bank the
    // game has selected; cmd_peek with vram_bank reaches the other.
    read_window(id, line, ctx->vram, 0x8000, 0x2000, 16, kChunk);
}

void cmd_read_io(int id, const char *line) {
    const gb_context_t *ctx = context();
    if (!ctx || !ctx->io)
        return reply_error(id, "no context");
    // Takes the stored register bytes straight from the array, so the values can differ from what
    // cmd_read_ram gets for the same addresses through the bus.
    read_window(id, line, ctx->io, 0xFF00, 0x80, 1, 128);
}

void cmd_ppu_state(int id, const char *) {
    const gb_context_t *ctx = context();
    if (!ctx || !ctx->io)
        return reply_error(id, "no context");
    const uint8_t *io = ctx->io;
    dbg_reply(
        "{\"id\":%d,\"ok\":true,\"LCDC\":\"0x%02X\",\"STAT\":\"0x%02X\",\"SCY\":%d,\"SCX\":%d,\"LY\":%d,"
        "\"LYC\":%d,\"WY\":%d,\"WX\":%d,\"BGP\":\"0x%02X\",\"OBP0\":\"0x%02X\",\"OBP1\":\"0x%02X\"}",
        id, io[IO_LCDC], io[IO_STAT], io[IO_SCY], io[IO_SCX], io[IO_LY], io[IO_LYC], io[IO_WY], io[IO_WX],
        io[IO_BGP], io[IO_OBP0], io[IO_OBP1]);
}

void cmd_hw_state(int id, const char *) {
    const gb_context_t *ctx = context();
    if (!ctx)
        return reply_error(id, "no context");
    const uint32_t model = ctx->config.model;
    const char *body_name = gb_active_body_name();
    char body[kJsonEscapeSize];
    json_escape(body_name ? body_name : "", body);
    // Each palette memory is 64 bytes, which makes 128 digits and the NUL. Both strings stay empty
    // unless the machine runs as colour hardware and has a picture unit, so a client must accept
    // an empty palette.
    char bg[129] = "";
    char obj[129] = "";
    if (gb_cgb_hardware(ctx) && ctx->ppu) {
        hex_encode(bg, ctx->ppu->bg_palette_ram, 64, true);
        hex_encode(obj, ctx->ppu->obj_palette_ram, 64, true);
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
    const gb_context_t *ctx = context();
    if (!ctx)
        return reply_error(id, "no context");
    char sites[4096];
    size_t len = 0;
    sites[0] = '\0';
    bool first = true;
    for (const gb_hotsite_t &site : ctx->hotsites) {
        // A slot with no entries is unused and is skipped. The separate first flag, not the loop
        // position, decides the comma, because the first slot of the table may itself be empty.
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
        // An entry is built on its own and appended only when it fits whole with its NUL, so the
        // list stays valid JSON when space runs out. Later sites are then left out, but the totals
        // come from the context's counters and still cover them.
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

void cmd_write_ram(int id, const char *line) {
    gb_context_t *ctx = context();
    uint16_t addr = 0;
    if (!required_addr(id, line, &addr))
        return;
    char hex[1024];
    uint16_t val = 0;
    const arg_t hex_given = hex_text_arg(line, "hex", hex, sizeof hex, false);
    // val is looked at only when hex is absent, so hex wins when both are given and a malformed
    // val beside it goes unnoticed.
    const arg_t val_given = hex_given == arg_t::absent ? hex_arg(line, "val", &val) : arg_t::absent;
    if (hex_given == arg_t::bad)
        return reply_bad_hex(id, "hex");
    if (val_given == arg_t::bad)
        return reply_bad_hex(id, "val");
    if (hex_given == arg_t::ok) {
        // Takes the digits two at a time: "3E01" at 0xC000 writes 0x3E there and 0x01 at 0xC001. A
        // last digit without a partner is not written. The address wraps past 0xFFFF.
        for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
            const char pair[3] = {hex[i], hex[i + 1], '\0'};
            const auto value = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16));
            if (ctx)
                gb_write8(ctx, static_cast<uint16_t>(addr + i / 2), value);
        }
    } else if (val_given == arg_t::ok) {
        if (ctx)
            gb_write8(ctx, addr, static_cast<uint8_t>(val));
    } else {
        return reply_error(id, "missing hex or val");
    }
    dbg_reply("{\"id\":%d,\"ok\":true}", id);
}

} // namespace debug
