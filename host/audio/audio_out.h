// The host's sound output: a single-producer, single-consumer ring of stereo frames that the APU fills
// through host callback slot 1 on the main thread and SDL's audio thread drains, the output device
// (open, reopen, pause, enumeration) and the hand-off to the runtime's audio statistics.
//
// Threads: the main thread owns the write index, the playing flag, the device state and the device list;
// SDL's audio thread owns the read index and the last output frame. Each index has one writer. The writer
// stores the samples before publishing the write index (release) and the reader loads it with acquire;
// the reader publishes the read index (release) only after it has copied the frames out, and the writer
// loads it with acquire before reusing a slot. Clearing the ring takes SDL's device lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct gb_context_t;

constexpr uint32_t kAudioRingFrames = 16384;

// What the frame loop's pacing needs to know of the audio output. The catch-up skip applies only while
// samples are flowing: a game that keeps its sound unit off pushes none, and is then paced by the clock.
struct audio_pacing_t {
    bool device_open;
    bool enabled;
    bool playing;
    uint32_t fill;
    uint32_t low_water;
    uint32_t output_rate;
    uint32_t pushed_since_pace; // samples queued since the last pace_frame call
};
extern audio_pacing_t audio_pacing;

constexpr uint32_t kAudioRingMask = kAudioRingFrames - 1;

struct audio_ring_t {
    int16_t samples[kAudioRingFrames * 2]; // left, right per frame
    std::atomic<uint32_t> read{0};         // advanced only by the reader (audio thread)
    std::atomic<uint32_t> write{0};        // advanced only by the writer (main thread)
};

// The reader's view of mute and volume and its memory of the last frame it output (the start of the
// underrun fade). The main thread publishes muted and volume; the rest belongs to the reader.
struct audio_mix_t {
    std::atomic<bool> muted{false};
    std::atomic<uint32_t> volume_percent{100};
    int16_t last[2] = {0, 0};
};

// Pure ring operations (the device code and the tests share them).
uint32_t audio_ring_fill(const audio_ring_t &ring);
// Writer side: stores one frame; false (nothing stored) when the ring is full.
bool audio_ring_push(audio_ring_t &ring, int16_t left, int16_t right);
// Writer side: stores up to `count` copies of one frame, as many as there is room for; returns how many.
uint32_t audio_ring_push_run(audio_ring_t &ring, int16_t left, int16_t right, uint32_t count);
// Reader side: writes `frames` output frames (interleaved) with mute and volume applied, fading the last
// frame towards silence where the ring runs short. Returns true when the ring ran short (an underrun).
bool audio_ring_drain(audio_ring_t &ring, audio_mix_t &mix, int16_t *out, uint32_t frames);
// The ring's target fill for a device rate, a latency and the device's buffer size (0 = unknown).
uint32_t audio_target_fill(uint32_t rate, uint32_t latency_ms, uint32_t buffer_frames);

// Host callback slot 1: one stereo frame from the APU.
void audio_push_sample(gb_context_t *ctx, int16_t left, int16_t right);
// `count` alike frames from the APU at once, queued and counted as that many audio_push_sample calls.
void audio_push_sample_run(gb_context_t *ctx, int16_t left, int16_t right, uint32_t count);
// The SDL audio callback (SDL's audio thread).
void audio_callback(void *user, uint8_t *stream, int len);
bool audio_open_device(const char *name, bool keep_stats);
void audio_reopen(bool keep_stats);
void audio_clear(bool keep_stats);
// A new latency for the open device: the fill at which playback starts and the mark below which pacing
// catches up.
void audio_set_target(uint32_t target_fill, uint32_t low_water);
void audio_update_pause(void);
void audio_list_devices(void);
// Closes the device and resets the device state (shutdown, reopen); also empties the device list when
// asked to.
void audio_close_device(bool forget_device_list);

// Main thread, once per paced frame: publishes mute and volume to the audio thread and brings the
// pacing view (audio_pacing) up to date with the real ring while a device is open.
void audio_pacing_refresh(void);

struct audio_out_status_t {
    uint32_t device; // SDL device id, 0 = closed
    std::string device_name;
    uint32_t output_rate;
    uint32_t buffer_frames;
    uint32_t target_fill;
    uint32_t low_water;
    bool playing;
    uint32_t fill;
    uint32_t underruns;
    uint32_t queued;
};
audio_out_status_t audio_out_status(void);
const std::vector<std::string> &audio_device_names(void);
