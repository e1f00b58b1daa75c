// The audio queue: an output for linear PCM fed by buffers that the client
// fills in an output call-back. Built on SDL2 audio.
//
// Design: SDL's audio thread plays the enqueued buffers in order (silence
// when none is queued). When a buffer has been played it is handed back to
// the client's output call-back, which runs on the run-loop thread (never on
// SDL's thread, and one call-back at a time for all queues); the call-back
// refills the buffer and enqueues it again. Stop and dispose guarantee that no
// call-back runs afterwards. When no audio device can be opened the queue
// falls back to SDL's dummy driver, which consumes at the real-time rate, so
// clocks and pacing keep working without a sound card.
#pragma once

#include <cstdint>

struct AudioStreamDescription {
    int sample_rate = 0;
    int channels = 0;
    int bits_per_channel = 16;
    bool is_float = false;
    bool is_signed_integer = true;
    bool is_packed = true;
    int bytes_per_frame = 0;   // channels × bytes per sample
    int bytes_per_packet = 0;  // one frame per packet
    int frames_per_packet = 1;
};

struct AudioQueueBuffer {
    void* audio_data;        // capacity bytes, owned by the queue
    uint32_t capacity;       // bytes
    uint32_t byte_size;      // valid bytes, set by the client before enqueueing
};

struct AudioQueue;
using AudioQueueRef = AudioQueue*;
// Runs on the run-loop thread with a buffer that has finished playing (or
// that the queue flushed); the client refills and enqueues it.
using AudioQueueOutputCallback = void (*)(void* user_data, AudioQueueRef queue, AudioQueueBuffer* buffer);

// All calls return 0 on success or a negative code, and are safe from any
// thread except the run-loop thread where noted.
int audio_queue_new_output(const AudioStreamDescription* format, AudioQueueOutputCallback callback,
                           void* user_data, AudioQueueRef* out);
int audio_queue_allocate_buffer(AudioQueueRef queue, uint32_t capacity, AudioQueueBuffer** out);
int audio_queue_enqueue_buffer(AudioQueueRef queue, AudioQueueBuffer* buffer);
// Nothing to decode ahead here: succeeds when the queue holds buffers.
int audio_queue_prime(AudioQueueRef queue);
int audio_queue_start(AudioQueueRef queue);
int audio_queue_pause(AudioQueueRef queue);
// Drops what is still queued and hands those buffers back to the call-back.
int audio_queue_flush(AudioQueueRef queue);
// Stops playing; no call-back runs after it returns (except when called from
// the run-loop thread, where the running one is the caller).
int audio_queue_stop(AudioQueueRef queue, bool immediate);
// Stops and frees the queue and its buffers.
int audio_queue_dispose(AudioQueueRef queue, bool immediate);

// Called once when the queue's sound device goes away (unplugged), on the
// audio queues' notifier thread with no lock held: keep it short (a post);
// it may dispose queues, its own included. Disposing the queue drops a call
// not yet made and, on another thread, waits for a running one to return.
// Safe to set at any time.
void audio_queue_set_device_lost(AudioQueueRef queue, void (*callback)(void* context), void* context);
// The SDL device the queue plays through, 0 when it keeps its own clock.
uint32_t audio_queue_device_id(AudioQueueRef queue);

// The name of the SDL driver the queue plays through ("dummy", "alsa", ...),
// empty before the first queue opened.
const char* audio_queue_driver_name();
