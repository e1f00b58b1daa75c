#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/platform/audio_queue.h"
#include "engine/platform/run_loop.h"
#include "engine/support/ffp_clock.h"
#include "tests/support/audio_device_removal.h"
#include "tests/support/temp_dir.h"

namespace {

struct Client {
    std::atomic<int> callbacks{0};
    std::atomic<bool> on_run_loop{true};
    std::atomic<int> concurrent{0};
    std::atomic<int> max_concurrent{0};
};

void refill(void* user, AudioQueueRef queue, AudioQueueBuffer* buffer)
{
    auto* client = static_cast<Client*>(user);
    int now = ++client->concurrent;
    if (now > client->max_concurrent)
        client->max_concurrent = now;
    if (!run_loop_is_current())
        client->on_run_loop = false;
    buffer->byte_size = buffer->capacity;
    audio_queue_enqueue_buffer(queue, buffer);
    client->callbacks++;
    --client->concurrent;
}

// Waits until the run loop has run every task posted before this call.
bool DrainRunLoop()
{
    std::atomic<bool> ran{false};
    run_loop_post([](void*, void* arg) { static_cast<std::atomic<bool>*>(arg)->store(true); }, &ran, &ran);
    uint64_t deadline = ffp_now_us() + 20000000;
    while (!ran && ffp_now_us() < deadline)
        ffp_sleep_us(5000);
    run_loop_cancel(&ran);
    return ran;
}

AudioStreamDescription Stereo16(int rate)
{
    AudioStreamDescription format;
    format.sample_rate = rate;
    format.channels = 2;
    format.bytes_per_frame = format.bytes_per_packet = 4;
    return format;
}

TEST(AudioQueue, PlaysBuffersAndCallsBackSeriallyOnRunLoop)
{
    Client a, b;
    AudioStreamDescription format = Stereo16(44100);
    AudioQueueRef qa = nullptr, qb = nullptr;
    ASSERT_EQ(audio_queue_new_output(&format, refill, &a, &qa), 0);
    ASSERT_EQ(audio_queue_new_output(&format, refill, &b, &qb), 0);
    EXPECT_STRNE(audio_queue_driver_name(), "");
    for (AudioQueueRef q : {qa, qb}) {
        for (int i = 0; i < 3; i++) {
            AudioQueueBuffer* buffer = nullptr;
            ASSERT_EQ(audio_queue_allocate_buffer(q, 8192, &buffer), 0);
            buffer->byte_size = buffer->capacity;
            ASSERT_EQ(audio_queue_enqueue_buffer(q, buffer), 0);
        }
        EXPECT_EQ(audio_queue_prime(q), 0);
        EXPECT_EQ(audio_queue_start(q), 0);
    }
    // 8192 bytes are 46 ms: a few buffers come back within a second.
    uint64_t deadline = ffp_now_us() + 20000000;
    while ((a.callbacks < 4 || b.callbacks < 4) && ffp_now_us() < deadline)
        ffp_sleep_us(10000);
    EXPECT_GE(a.callbacks, 4);
    EXPECT_GE(b.callbacks, 4);
    EXPECT_TRUE(a.on_run_loop);

    // Paused: no buffer is consumed. Buffers handed back before the pause
    // reach the client first, however late the run loop runs.
    audio_queue_pause(qa);
    ASSERT_TRUE(DrainRunLoop());
    int paused_at = a.callbacks;
    ffp_sleep_us(200000);
    EXPECT_LE(a.callbacks - paused_at, 1);

    // Flush hands the queued buffers straight back.
    int before = a.callbacks;
    audio_queue_flush(qa);
    deadline = ffp_now_us() + 20000000;
    while (a.callbacks < before + 3 && ffp_now_us() < deadline)
        ffp_sleep_us(5000);
    EXPECT_GE(a.callbacks, before + 3);

    EXPECT_EQ(audio_queue_dispose(qa, true), 0);
    int after_dispose = b.callbacks;
    (void)after_dispose;
    EXPECT_EQ(audio_queue_dispose(qb, true), 0);
    EXPECT_EQ(a.max_concurrent + b.max_concurrent, 2);
}

TEST(AudioQueue, RejectsBadFormatsAndNullQueues)
{
    AudioQueueRef queue = nullptr;
    AudioStreamDescription format = Stereo16(0);
    EXPECT_LT(audio_queue_new_output(&format, refill, nullptr, &queue), 0);
    EXPECT_EQ(queue, nullptr);
    EXPECT_LT(audio_queue_start(nullptr), 0);
    EXPECT_LT(audio_queue_dispose(nullptr, true), 0);
}

// A listener told of a lost device that closes its player (disposes the
// queue) from inside the call must not deadlock on the queues' lock.
TEST(AudioQueue, ADeviceLostListenerMayDisposeItsQueue)
{
    TempDir dir;
    std::string saved = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);  // a real device, which the removal watch covers
    setenv("SDL_DISKAUDIOFILE", dir.file("out.raw").c_str(), 1);
    Client client;
    AudioStreamDescription format = Stereo16(44100);
    AudioQueueRef queue = nullptr;
    ASSERT_EQ(audio_queue_new_output(&format, refill, &client, &queue), 0);
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    const uint32_t device = audio_queue_device_id(queue);
    ASSERT_NE(device, 0u);

    struct Listener {
        AudioQueueRef queue;
        std::atomic<int> calls{0};
        std::atomic<int> disposed{1};
    } listener{queue};
    audio_queue_set_device_lost(
        queue,
        [](void* context) {
            auto* self = static_cast<Listener*>(context);
            self->calls++;
            self->disposed = audio_queue_dispose(self->queue, true);
        },
        &listener);

    std::atomic<bool> pushed{false};
    std::thread unplug([&] {
        PushAudioDeviceRemoved(device);
        pushed = true;
    });
    uint64_t deadline = ffp_now_us() + 20000000;  // a deadlock check, generous under load
    while ((!pushed || listener.disposed != 0) && ffp_now_us() < deadline)
        ffp_sleep_us(10000);
    if (!pushed) {
        unplug.detach();  // stuck for good; the process ends with it
        FAIL() << "the listener deadlocked";
    }
    unplug.join();
    EXPECT_EQ(listener.disposed, 0);
    EXPECT_EQ(listener.calls, 1);
}

}  // namespace
