/*
 * Carries stereo 16-bit samples from the emulator to an SDL audio device through a
 * single-producer, single-consumer ring. Pushed frames are queued while the device stays paused;
 * once the fill reaches the target, playback starts and SDL's audio thread drains the ring,
 * applying volume and fading out when it runs short. Mute and volume cross to that thread as
 * atomics, whereas the device state belongs to the main thread. Opening a device derives the
 * target and empties the ring, and the pacing figures are mirrored into audio_pacing for readers
 * elsewhere.
 */
#include "audio_out.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "apu.h"
#include "gb.h"
#include "prefs.h"
#include "run_state.h"

audio_pacing_t audio_pacing = {false, false, false, 0, 1, 44100, 0};

namespace {

constexpr uint32_t kDefaultRate = 44100;
constexpr uint16_t kDeviceBufferFrames = 2048;
// Lower bound of the target fill when the buffer size is given as 0.
constexpr uint32_t kMinTargetWithoutBuffer = 512;
constexpr uint32_t kMaxTarget = 8192;
constexpr const char *kDefaultDeviceName = "System Default";

audio_ring_t g_ring;
// The callback reads mute and volume from here rather than from host_prefs; the last frame played
// is kept here too, as the start of the next fade.
audio_mix_t g_mix;

// Main-thread device state.
SDL_AudioDeviceID g_device = 0;
std::string g_device_name;
uint32_t g_rate = kDefaultRate;
uint32_t g_buffer_frames = 0;
uint32_t g_target = 0;
uint32_t g_low_water = 0;
bool g_playing = false;
uint32_t g_queued = 0;
std::atomic<uint32_t> g_underruns{0}; // counted on the audio thread, reset on the main thread
std::vector<std::string> g_devices;

// Gate for accepting samples and for unpausing the device. While it is false, pushes are discarded
// without being counted as dropped.
bool playable() {
    return g_device != 0 && host_prefs.audio_enabled && !no_window && !app_in_background && plain_speed();
}

// Volume is a percentage, and the clamp matters above 100: 30000 at 150 gives 45000, which is held
// at 32767.
int16_t scaled(int16_t sample, uint32_t volume) {
    const int32_t v = static_cast<int32_t>(sample) * static_cast<int32_t>(volume) / 100;
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// Linear ramp from one frame towards silence over m frames, so that a shortage does not end in an
// abrupt step. With m = 4 the gains are 256, 192, 128 and 64 out of 256. With m = 0 the loop never
// runs, so nothing divides by zero.
void fade(int16_t *out, uint32_t m, const int16_t from[2]) {
    for (uint32_t k = 0; k < m; k++) {
        const int32_t gain = static_cast<int32_t>(256u * (m - k) / m);
        out[2 * k] = static_cast<int16_t>((from[0] * gain) >> 8);
        out[2 * k + 1] = static_cast<int16_t>((from[1] * gain) >> 8);
    }
}

void publish_mix() {
    g_mix.muted.store(host_prefs.audio_muted, std::memory_order_relaxed);
    g_mix.volume_percent.store(host_prefs.audio_volume_percent, std::memory_order_relaxed);
}

void mirror_pacing() {
    audio_pacing.device_open = g_device != 0;
    audio_pacing.enabled = host_prefs.audio_enabled;
    audio_pacing.playing = g_playing;
    audio_pacing.fill = audio_ring_fill(g_ring);
    audio_pacing.low_water = g_low_water;
    audio_pacing.output_rate = g_rate;
}

} // namespace

// Unsigned subtraction and the mask handle wrap-around: in a ring of 8 slots, write 1 and read 6
// give 3 queued frames.
uint32_t audio_ring_fill(const audio_ring_t &ring) {
    const uint32_t w = ring.write.load(std::memory_order_acquire);
    const uint32_t r = ring.read.load(std::memory_order_acquire);
    return (w - r) & kAudioRingMask;
}

// One slot always stays free, because equal indices mean empty; the ring is full when advancing
// the write index would meet the read index. A full ring refuses the new frame and keeps the old
// ones.
bool audio_ring_push(audio_ring_t &ring, int16_t left, int16_t right) {
    const uint32_t w = ring.write.load(std::memory_order_relaxed);
    const uint32_t next = (w + 1) & kAudioRingMask;
    // Acquire: the reader has finished copying a slot before its read index moves past it.
    if (next == ring.read.load(std::memory_order_acquire))
        return false;
    ring.samples[2 * w] = left;
    ring.samples[2 * w + 1] = right;
    // Release order makes the samples visible to the reader before the index that announces them.
    ring.write.store(next, std::memory_order_release);
    return true;
}

uint32_t audio_ring_push_run(audio_ring_t &ring, int16_t left, int16_t right, uint32_t count) {
    const uint32_t w = ring.write.load(std::memory_order_relaxed);
    // Acquire, as for one frame: the reader is done with the slots up to its read index.
    const uint32_t room = (ring.read.load(std::memory_order_acquire) - w - 1) & kAudioRingMask;
    // Room leaves out the slot that stays free: equal indices give the mask itself, and a write
    // index just behind the read index gives 0. What does not fit is cut off, and the caller
    // learns the accepted count.
    const uint32_t n = std::min(room, count);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t slot = (w + i) & kAudioRingMask;
        ring.samples[2 * slot] = left;
        ring.samples[2 * slot + 1] = right;
    }
    // A single store publishes the whole run, so the reader sees all of it or none.
    ring.write.store((w + n) & kAudioRingMask, std::memory_order_release);
    return n;
}

// Fills all the requested frames and returns true when the ring could not supply them. Only the
// reader may call it, since it moves the read index and updates mix.last.
bool audio_ring_drain(audio_ring_t &ring, audio_mix_t &mix, int16_t *out, uint32_t frames) {
    const uint32_t r = ring.read.load(std::memory_order_relaxed);
    const uint32_t w = ring.write.load(std::memory_order_acquire);
    const uint32_t fill = (w - r) & kAudioRingMask;
    const uint32_t take = std::min(fill, frames);
    const bool silent = mix.muted.load(std::memory_order_relaxed);
    const uint32_t volume = mix.volume_percent.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < take; i++) {
        const uint32_t slot = (r + i) & kAudioRingMask;
        int16_t left = ring.samples[2 * slot];
        int16_t right = ring.samples[2 * slot + 1];
        if (silent || volume == 0) {
            left = right = 0;
        } else if (volume != 100) {
            left = scaled(left, volume);
            right = scaled(right, volume);
        }
        out[2 * i] = left;
        out[2 * i + 1] = right;
    }
    if (take > 0) {
        // Taken after volume and mute, so a fade continues from the level actually heard.
        mix.last[0] = out[2 * (take - 1)];
        mix.last[1] = out[2 * (take - 1) + 1];
        ring.read.store((r + take) & kAudioRingMask, std::memory_order_release);
    }
    if (take == frames)
        return false;
    fade(out + 2 * take, frames - take, mix.last);
    // Clearing the held frame after a pass that found nothing queued makes further empty passes
    // silent instead of repeating the fade.
    if (take == 0)
        mix.last[0] = mix.last[1] = 0;
    return true;
}

uint32_t audio_target_fill(uint32_t rate, uint32_t latency_ms, uint32_t buffer_frames) {
    const uint64_t r = rate ? rate : kDefaultRate;
    // Rounds up to whole frames. At 44100 Hz, 50 ms gives 2205 frames; 20 ms gives 882, which a
    // 2048-frame device buffer raises to 2048. The upper cap is applied last and wins over both.
    uint64_t target = (r * latency_ms + 999) / 1000;
    target = std::max<uint64_t>(target, buffer_frames ? buffer_frames : kMinTargetWithoutBuffer);
    return static_cast<uint32_t>(std::min<uint64_t>(target, kMaxTarget));
}

void audio_push_sample(gb_context_t *, int16_t left, int16_t right) {
    if (!playable())
        return;
    gb_audio_stats_t &stats = gb_audio_stats;
    if (!audio_ring_push(g_ring, left, right)) {
        if (stats.report) {
            stats.dropped++;
            stats.total_dropped++;
        }
        return;
    }
    g_queued++;
    audio_pacing.pushed_since_pace++;
    if (stats.report) {
        stats.queued++;
        stats.total_queued++;
    }
    // Playback waits for the target fill, so the device starts with a reserve. The flag must be
    // set before audio_update_pause, which reads it.
    if (!g_playing && audio_ring_fill(g_ring) >= g_target) {
        g_playing = true;
        audio_pacing.playing = true;
        audio_update_pause();
    }
}

// Same path as audio_push_sample for count equal frames, with one index update and one start check
// for the run.
void audio_push_sample_run(gb_context_t *, int16_t left, int16_t right, uint32_t count) {
    if (count == 0 || !playable())
        return;
    gb_audio_stats_t &stats = gb_audio_stats;
    const uint32_t queued = audio_ring_push_run(g_ring, left, right, count);
    if (stats.report) {
        stats.dropped += count - queued;
        stats.total_dropped += count - queued;
        stats.queued += queued;
        stats.total_queued += queued;
    }
    if (queued == 0)
        return;
    g_queued += queued;
    audio_pacing.pushed_since_pace += queued;
    if (!g_playing && audio_ring_fill(g_ring) >= g_target) {
        g_playing = true;
        audio_pacing.playing = true;
        audio_update_pause();
    }
}

// Runs on SDL's audio thread. A frame is 4 bytes, two 16-bit channels; bytes beyond the last whole
// frame are zeroed.
void audio_callback(void *, uint8_t *stream, int len) {
    if (len <= 0)
        return;
    const uint32_t frames = static_cast<uint32_t>(len) / 4;
    // SDL hands a byte buffer aligned for its sample format.
    int16_t *out = reinterpret_cast<int16_t *>(stream);
    if (audio_ring_drain(g_ring, g_mix, out, frames)) {
        g_underruns.fetch_add(1, std::memory_order_relaxed);
        gb_audio_stats_t &stats = gb_audio_stats;
        if (stats.report) {
            stats.underruns.fetch_add(1, std::memory_order_relaxed);
            stats.total_underruns.fetch_add(1, std::memory_order_relaxed);
        }
    }
    const uint32_t used = frames * 4;
    if (used < static_cast<uint32_t>(len))
        std::memset(stream + used, 0, static_cast<uint32_t>(len) - used);
}

void audio_update_pause(void) {
    if (g_device == 0)
        return;
    SDL_PauseAudioDevice(g_device, playable() && g_playing ? 0 : 1);
}

void audio_clear(bool keep_stats) {
    // The device lock keeps the callback out while both indices are reset, which the ring's own
    // ordering does not cover.
    if (g_device != 0)
        SDL_LockAudioDevice(g_device);
    g_ring.read.store(0, std::memory_order_relaxed);
    g_ring.write.store(0, std::memory_order_relaxed);
    std::memset(g_ring.samples, 0, sizeof(g_ring.samples));
    g_playing = false;
    audio_pacing.playing = false;
    audio_pacing.fill = 0;
    audio_stats_set_buffer(0, kAudioRingFrames, g_rate);
    audio_update_pause();
    if (g_device != 0)
        SDL_UnlockAudioDevice(g_device);
    if (!keep_stats) {
        g_underruns.store(0, std::memory_order_relaxed);
        g_queued = 0;
    }
}

bool audio_open_device(const char *name, bool keep_stats) {
    const bool named = name && *name;
    SDL_AudioSpec want = {};
    want.freq = static_cast<int>(kDefaultRate);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = kDeviceBufferFrames;
    want.callback = audio_callback;
    SDL_AudioSpec have = {};
    // Passing 0 for allowed changes makes SDL convert to the requested format, so the callback can
    // rely on 16-bit stereo. The device opens paused, which leaves time to set up the state below
    // before any callback.
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(named ? name : nullptr, 0, &want, &have, 0);
    if (dev == 0)
        return false;
    publish_mix();
    g_device = dev;
    g_rate = have.freq > 0 ? static_cast<uint32_t>(have.freq) : kDefaultRate;
    g_buffer_frames = have.samples;
    g_device_name = named ? name : kDefaultDeviceName;
    g_target = audio_target_fill(g_rate, host_prefs.audio_latency_ms, g_buffer_frames);
    // Half the target, but at least 1.
    g_low_water = std::max<uint32_t>(g_target / 2, 1);
    audio_clear(keep_stats);
    mirror_pacing();
    gb_print_err(
        "[SDL] Audio initialized: %d Hz, %d channels, device '%s', buffer %d samples, target latency "
        "%u ms\n",
        have.freq, have.channels, g_device_name.c_str(), have.samples, host_prefs.audio_latency_ms);
    return true;
}

// The device is closed first, which ends its callbacks, and then the state is reset. Queued frames
// stay in the ring until the next successful open clears it.
void audio_close_device(bool forget_device_list) {
    if (g_device != 0)
        SDL_CloseAudioDevice(g_device);
    g_device = 0;
    g_device_name.clear();
    g_playing = false;
    g_target = 0;
    g_low_water = 0;
    g_rate = kDefaultRate;
    g_buffer_frames = 0;
    if (forget_device_list)
        g_devices.clear();
    mirror_pacing();
}

// Does not start or stop playback itself; a lowered target takes effect at the next accepted push.
void audio_set_target(uint32_t target_fill, uint32_t low_water) {
    g_target = target_fill;
    g_low_water = low_water;
    mirror_pacing();
}

// Tries the preferred device, then the system default. If both fail, the device id stays 0 and
// pushes are discarded.
void audio_reopen(bool keep_stats) {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0)
        return;
    audio_close_device(false);
    const std::string requested = host_prefs.audio_device_name;
    bool opened = false;
    if (!requested.empty()) {
        opened = audio_open_device(requested.c_str(), keep_stats);
        if (!opened)
            gb_print_err(
                "[SDL] Failed to open requested audio device '%s': %s. Falling back to default output.\n",
                requested.c_str(), SDL_GetError());
    }
    if (!opened && !audio_open_device(nullptr, keep_stats))
        gb_print_err("[SDL] Failed to open audio: %s\n", SDL_GetError());
}

void audio_list_devices(void) {
    g_devices.clear();
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0)
        return;
    // SDL may return a negative count when it cannot list devices; the loop then leaves the list
    // empty.
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; i++) {
        const char *name = SDL_GetAudioDeviceName(i, 0);
        if (name && *name)
            g_devices.emplace_back(name);
    }
}

// Mute and volume changes reach an open device through this call.
void audio_pacing_refresh(void) {
    if (g_device == 0)
        return;
    publish_mix();
    mirror_pacing();
}

audio_out_status_t audio_out_status(void) {
    return {g_device,
            g_device_name,
            g_rate,
            g_buffer_frames,
            g_target,
            g_low_water,
            g_playing,
            audio_ring_fill(g_ring),
            g_underruns.load(std::memory_order_relaxed),
            g_queued};
}

const std::vector<std::string> &audio_device_names(void) {
    return g_devices;
}
