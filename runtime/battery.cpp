// Battery RAM and the MBC3 clock block, handed to the host through the callback table; the runtime
// itself never opens a save file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "apu.h"
#include "cart_types.h"
#include "gb.h"
#include "rtc_block.h"

namespace {

// A ROM of at least 330 bytes holds offsets 0 to 0x149; loading RAM, the automatic clock load and
// saving the clock are all skipped below that size.
constexpr size_t kMinHeaderBytes = 330; // the cartridge header must be present

// Negative means no override, so 0 remains a usable fixed time.
int64_t g_epoch_override = -1;
bool g_epoch_read = false;

// Yields 0 when there is no ROM or it is too short to hold the type byte, so callers never read
// past its end.
uint8_t cart_type(const gb_context_t *ctx) {
    return ctx->rom && ctx->rom_size > GB_HEADER_CART_TYPE ? ctx->rom[GB_HEADER_CART_TYPE] : 0;
}

bool is_battery_cart(const gb_context_t *ctx) {
    return ctx->rom_size > GB_HEADER_CART_TYPE && gb_cart_type_has_battery(cart_type(ctx));
}

bool is_timer_cart(const gb_context_t *ctx) {
    return ctx->rom_size > GB_HEADER_CART_TYPE && gb_cart_type_has_timer(cart_type(ctx));
}

// The save key: the save name, or the cartridge title when none is set; at most 63 characters.
void save_key(const gb_context_t *ctx, char out[64]) {
    if (ctx->save_name[0]) {
        // Copies a fixed 63 bytes whatever the name's length, so the terminator is written
        // separately for a name that fills them.
        std::memcpy(out, ctx->save_name, 63);
        out[63] = '\0';
    } else {
        char title[17];
        gb_cart_title(ctx, title);
        std::memcpy(out, title, sizeof title);
    }
}

// The title as a second key, only when a save name is set and differs from it.
bool legacy_key(const gb_context_t *ctx, char out[17]) {
    // Without a save name, save_key already returns the title, and a second attempt would only
    // repeat the same key.
    if (!ctx->save_name[0])
        return false;
    gb_cart_title(ctx, out);
    return std::strcmp(out, ctx->save_name) != 0;
}

// Writes the lowest byte first, so the block reads the same on any host: 0x1234 in 4 bytes becomes
// 34 12 00 00. Bits above the requested width are dropped.
void put_le(uint8_t *p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t get_le(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

} // namespace

// Returns seconds since the epoch from the host clock, or a constant taken from KOVN_RTC_EPOCH.
// The variable is read on the first call only, so later changes to it go unnoticed until
// gb_rtc_reset_epoch_for_tests clears the cached result.
int64_t gb_rtc_wall_clock(void) {
    if (!g_epoch_read) {
        g_epoch_read = true;
        const char *env = std::getenv("KOVN_RTC_EPOCH");
        if (env && *env) {
            char *end = nullptr;
            const long long v = std::strtoll(env, &end, 10);
            // Needs at least one digit and no negative value; "0" is accepted, while "abc" or "-5"
            // falls back to the host clock.
            if (end != env && v >= 0)
                g_epoch_override = v;
        }
    }
    if (g_epoch_override >= 0)
        return g_epoch_override;
    return static_cast<int64_t>(std::time(nullptr));
}

void gb_rtc_reset_epoch_for_tests(void) {
    g_epoch_read = false;
    g_epoch_override = -1;
}

// Layout: magic at 0, version at 4, wall time of the save at 8, sub-second cycle count at 16,
// eleven registers from 24. The rest stays zero from the memset. gb_rtc_block_apply reads the same
// offsets, so both must change together.
void gb_rtc_block_build(const gb_context_t *ctx, int64_t now, uint8_t out[GB_RTC_BLOCK_SIZE]) {
    std::memset(out, 0, GB_RTC_BLOCK_SIZE);
    std::memcpy(out, GB_RTC_MAGIC, 4);
    put_le(out + 4, GB_RTC_VERSION, 4);
    // A negative time is stored as 0, which gb_rtc_block_apply takes as an unknown save time and
    // so adds no elapsed time.
    put_le(out + 8, now < 0 ? 0 : static_cast<uint64_t>(now), 8);
    put_le(out + 16, ctx->rtc.last_time, 8);
    const gb_rtc_t &r = ctx->rtc;
    // The order of this array is the stored format; gb_rtc_block_apply picks the registers out by
    // index.
    const uint8_t regs[11] = {r.s,         r.m,         r.h,          r.dl,         r.dh,         r.latched_s,
                              r.latched_m, r.latched_h, r.latched_dl, r.latched_dh, r.latch_state};
    std::memcpy(out + 24, regs, sizeof regs);
}

// Restores the clock and then advances it by the wall time since the save. A wrong magic or
// version returns false before anything in ctx has changed.
bool gb_rtc_block_apply(gb_context_t *ctx, const uint8_t block[GB_RTC_BLOCK_SIZE], int64_t now) {
    if (std::memcmp(block, GB_RTC_MAGIC, 4) != 0 || get_le(block + 4, 4) != GB_RTC_VERSION)
        return false;
    gb_rtc_t &r = ctx->rtc;
    const uint8_t *regs = block + 24;
    r.s = regs[0];
    r.m = regs[1];
    r.h = regs[2];
    r.dl = regs[3];
    r.dh = regs[4];
    r.latched_s = regs[5];
    r.latched_m = regs[6];
    r.latched_h = regs[7];
    r.latched_dl = regs[8];
    r.latched_dh = regs[9];
    r.latch_state = regs[10];
    // The remainder keeps the count below one second's worth of cycles, whatever the block holds.
    r.last_time = get_le(block + 16, 8) % RTC_CYCLES_PER_SECOND;
    // Bit 6 of dh is the halt flag, so the running state is derived from it rather than stored
    // separately.
    r.active = (r.dh & 0x40) ? 0 : 1;

    const uint64_t saved_at = get_le(block + 8, 8);
    // A halted clock gains no time, and neither does one whose save time is unknown or not earlier
    // than now. That last test also keeps the unsigned subtraction below from wrapping when the
    // host clock was set back.
    if (r.active && saved_at != 0 && now > 0 && saved_at < static_cast<uint64_t>(now)) {
        // Add the wall time that passed while the program was not running, carrying through the
        // seconds, minutes, hours and the 9-bit day counter; a day count past 511 sets the carry bit.
        const uint64_t elapsed = static_cast<uint64_t>(now) - saved_at;
        // The sums are 64-bit, so a long absence cannot overflow the byte registers. Example: day
        // 511, 23:59:50 plus 15 seconds gives secs 65, mins 60, hours 24 and days 512, which is
        // stored as day 0, 00:00:05 with the carry set.
        const uint64_t secs = r.s + elapsed;
        const uint64_t mins = r.m + secs / 60;
        const uint64_t hours = r.h + mins / 60;
        const uint64_t days = ((static_cast<uint64_t>(r.dh & 1) << 8) | r.dl) + hours / 24;
        r.s = static_cast<uint8_t>(secs % 60);
        r.m = static_cast<uint8_t>(mins % 60);
        r.h = static_cast<uint8_t>(hours % 24);
        // The carry is sticky: one already set in the saved dh survives, so this must be read
        // before dh is rewritten.
        const bool carry = days > 511 || (r.dh & 0x80);
        const uint64_t day = days % 512;
        r.dl = static_cast<uint8_t>(day & 0xFF);
        r.dh = static_cast<uint8_t>((r.dh & 0x40) | (carry ? 0x80 : 0) | (day >> 8));
        // The latched copies follow the advanced time; otherwise a game reading them before
        // latching again would see the time of the save.
        r.latched_s = r.s;
        r.latched_m = r.m;
        r.latched_h = r.h;
        r.latched_dl = r.dl;
        r.latched_dh = r.dh;
        r.active = (r.dh & 0x40) ? 0 : 1;
    }
    return true;
}

void gb_set_host_callbacks(gb_context_t *ctx, const gb_host_callbacks_t *callbacks) {
    if (!ctx || !callbacks)
        return;
    // Must be read before the table is replaced. Saved data is loaded only when a battery loader
    // first appears, so swapping callbacks later does not overwrite the running game's RAM with an
    // older save.
    const bool had_loader = ctx->host.load_battery != nullptr;
    // Samples already due go to the callback that was there when they fell due; a run callback belongs
    // to the sample callback it was set with.
    if (ctx->apu)
        apu_sync(ctx->apu);
    if (callbacks->audio_sample != ctx->host.audio_sample)
        ctx->audio_sample_run = nullptr;
    ctx->host = *callbacks;
    if (had_loader || !ctx->host.load_battery)
        return;
    gb_load_battery_ram(ctx);
    if (ctx->rom_size >= kMinHeaderBytes && ctx->host.load_rtc && is_timer_cart(ctx))
        gb_load_rtc(ctx);
}

void gb_load_battery_ram(gb_context_t *ctx) {
    if (!ctx || !ctx->rom || ctx->rom_size < kMinHeaderBytes || !ctx->eram || ctx->eram_size == 0 ||
        !ctx->host.load_battery || !is_battery_cart(ctx))
        return;
    // The host reads into a scratch copy, so a short or failed read leaves cartridge RAM as it was.
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[ctx->eram_size]);
    if (!scratch)
        return;
    // The whole RAM size is passed to the host as the buffer length.
    const size_t size = static_cast<size_t>(ctx->eram_size);
    char key[64];
    save_key(ctx, key);
    // Starting from the current RAM means that bytes the host leaves unwritten keep their present
    // value if it reports success.
    std::memcpy(scratch.get(), ctx->eram, size);
    if (ctx->host.load_battery(ctx, key, scratch.get(), size)) {
        std::memcpy(ctx->eram, scratch.get(), size);
        gb_print_out("[KOVN] Loaded battery RAM for '%s'\n", key);
        return;
    }
    char title[17];
    if (!legacy_key(ctx, title))
        return;
    // The failed attempt may have written part of the scratch buffer, so it is refilled before the
    // title is tried.
    std::memcpy(scratch.get(), ctx->eram, size);
    if (ctx->host.load_battery(ctx, title, scratch.get(), size)) {
        std::memcpy(ctx->eram, scratch.get(), size);
        gb_print_out("[KOVN] Loaded battery RAM for '%s' via legacy title fallback\n", title);
    }
}

// gb_rtc_block_build fills exactly this many bytes, and gb_battery_image_write passes the field's
// size to the host.
static_assert(sizeof(gb_battery_image_t::rtc) == GB_RTC_BLOCK_SIZE);

// Copies everything a save needs, callbacks included, so that gb_battery_image_write works from
// the snapshot and not from live RAM. On true the caller owns image->ram and must release it with
// gb_battery_image_free; on false nothing is left allocated.
bool gb_battery_image_take(gb_context_t *ctx, gb_battery_image_t *image) {
    if (!ctx || !image)
        return false;
    *image = gb_battery_image_t{};
    image->has_ram = ctx->eram && ctx->eram_size != 0;
    image->timer = is_timer_cart(ctx);
    save_key(ctx, image->key);
    image->save_battery = ctx->host.save_battery;
    image->save_rtc = ctx->host.save_rtc;
    if (image->has_ram && image->save_battery) {
        image->ram_size = static_cast<size_t>(ctx->eram_size);
        image->ram = static_cast<uint8_t *>(std::malloc(image->ram_size));
        if (!image->ram) {
            gb_print_out("[KOVN] Failed to save battery RAM for '%s'\n", image->key);
            return false;
        }
        std::memcpy(image->ram, ctx->eram, image->ram_size);
    } else if (!(image->timer && !image->has_ram)) {
        // Nothing to save, except for a timer cartridge without RAM, whose clock is saved on its own.
        return false;
    }
    // Decided here along with the block's contents, so the time stored is that of the snapshot,
    // not of the later write.
    image->write_rtc = image->timer && ctx->rom_size >= kMinHeaderBytes && image->save_rtc;
    if (image->write_rtc)
        gb_rtc_block_build(ctx, gb_rtc_wall_clock(), image->rtc);
    return true;
}

// Hands the snapshot to the host, RAM first and then the clock. The clock is still written when
// the RAM save failed, but the result is true only if every part the cartridge has was saved.
bool gb_battery_image_write(gb_context_t *ctx, const gb_battery_image_t *image) {
    if (!image)
        return false;
    bool ram_ok = false;
    if (image->ram) {
        ram_ok = image->save_battery(ctx, image->key, image->ram, image->ram_size);
        gb_print_out(ram_ok ? "[KOVN] Saved battery RAM for '%s'\n"
                            : "[KOVN] Failed to save battery RAM for '%s'\n",
                     image->key);
    }
    if (!image->timer)
        return ram_ok;
    // With no clock block to write, success rests on the RAM alone; a timer cartridge without RAM
    // has then saved nothing and reports false.
    if (!image->write_rtc)
        return image->has_ram && ram_ok;
    if (!image->save_rtc(ctx, image->key, image->rtc, sizeof image->rtc)) {
        gb_print_out("[KOVN] Failed to save RTC data for '%s'\n", image->key);
        return false;
    }
    gb_print_out("[KOVN] Saved RTC data for '%s'\n", image->key);
    return image->has_ram ? ram_ok : true;
}

void gb_battery_image_free(gb_battery_image_t *image) {
    if (!image)
        return;
    std::free(image->ram);
    // Clearing the pointer makes a second call harmless.
    image->ram = nullptr;
}

bool gb_save_battery(gb_context_t *ctx) {
    gb_battery_image_t image;
    // A failed take holds no memory, so returning without a free leaks nothing.
    if (!gb_battery_image_take(ctx, &image))
        return false;
    const bool ok = gb_battery_image_write(ctx, &image);
    gb_battery_image_free(&image);
    return ok;
}

// Tries the save key, then the title if it differs. A block that gb_rtc_block_apply rejects leaves
// the clock as it was and prints nothing.
void gb_load_rtc(gb_context_t *ctx) {
    if (!ctx || !ctx->host.load_rtc)
        return;
    uint8_t block[GB_RTC_BLOCK_SIZE] = {};
    char key[64];
    save_key(ctx, key);
    const char *used = key;
    bool legacy = false;
    // Declared at function level because used may point to it in the message at the end.
    char title[17];
    if (!ctx->host.load_rtc(ctx, key, block, sizeof block)) {
        if (!legacy_key(ctx, title) || !ctx->host.load_rtc(ctx, title, block, sizeof block))
            return;
        used = title;
        legacy = true;
    }
    if (!gb_rtc_block_apply(ctx, block, gb_rtc_wall_clock()))
        return;
    gb_print_out(legacy ? "[KOVN] Loaded RTC data for '%s' via legacy title fallback\n"
                        : "[KOVN] Loaded RTC data for '%s'\n",
                 used);
}
