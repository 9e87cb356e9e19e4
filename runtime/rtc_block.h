// The 40-byte clock block of MBC3 timer cartridges (".rtc" files), little-endian:
//   0  "CTRG"                 4  version 1
//   8  wall-clock time of the save, UNIX seconds (0 when the clock read negative)
//   16 cycles toward the next clock second
//   24 live S, M, H, DL, DH   29 latched S, M, H, DL, DH   34 latch state   35-39 zero
#pragma once

#include <cstddef>
#include <cstdint>

struct gb_context_t;

inline constexpr size_t GB_RTC_BLOCK_SIZE = 40;
inline constexpr char GB_RTC_MAGIC[] = "CTRG";
inline constexpr uint32_t GB_RTC_VERSION = 1;

// Seconds since the UNIX epoch: KOVN_RTC_EPOCH (read once per process) when it holds a non-negative
// decimal number, otherwise the system clock.
int64_t gb_rtc_wall_clock(void);
// Forgets the KOVN_RTC_EPOCH reading so that the next call reads the environment again (tests only).
void gb_rtc_reset_epoch_for_tests(void);

void gb_rtc_block_build(const gb_context_t *ctx, int64_t now, uint8_t out[GB_RTC_BLOCK_SIZE]);
// Applies a block saved at some earlier wall time, advancing a running clock by the time since. Returns
// false, changing nothing, for a block with the wrong magic or version.
bool gb_rtc_block_apply(gb_context_t *ctx, const uint8_t block[GB_RTC_BLOCK_SIZE], int64_t now);
