#include "engine/platform/audio_queue.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/platform/run_loop.h"
#include "engine/support/ffp_clock.h"
#include "engine/support/ffp_thread.h"

namespace {

// SDL_InitSubSystem and the driver hint are process-wide.
std::mutex g_sdl_lock;
char g_driver[32] = "";

// Samples SDL asks for per call: about 23 ms at 44.1 kHz, well below the
// length of one client buffer.
constexpr int SDL_SAMPLES = 1024;

}  // namespace

struct AudioQueue {
    SDL_AudioDeviceID device = 0;
    AudioQueueOutputCallback callback = nullptr;
    void* user_data = nullptr;
    int silence = 0;

    std::mutex lock;                        // guards the fields below
    std::vector<AudioQueueBuffer*> buffers; // every buffer allocated
    std::deque<AudioQueueBuffer*> queued;   // waiting to play, head playing
    uint32_t head_offset = 0;               // bytes of the head already played
    bool stopped = false;                   // no more call-backs once set

    // Without any SDL device (SDL's dummy driver opens only one at a time),
    // a thread of our own consumes the buffers at the real-time rate.
    bool own_clock = false;
    ffp_thread_t clock_thread{};
    std::atomic<bool> clock_quit{false};
    std::atomic<bool> clock_paused{true};
    // A paused clock sleeps here until started or disposed.
    std::mutex clock_lock;
    std::condition_variable clock_changed;
    int bytes_per_second = 0;

    // Told when the device goes away; guarded by g_queues_lock.
    void (*device_lost)(void* context) = nullptr;
    void* device_lost_context = nullptr;
};

namespace {

// Queues playing through a device, for the removal watch.
std::mutex g_queues_lock;
std::vector<AudioQueue*> g_queues;  // guarded by g_queues_lock

// Device-lost listeners are told on a notifier thread of their own, with no
// lock held. SDL calls its event watch holding its event lock, which opening
// a device also takes (under g_sdl_lock); a listener that closed its player
// (disposing a queue, which takes g_sdl_lock) right there could deadlock
// with a player opening at that moment, and with our own lock held it
// deadlocked at once. Disposing a queue drops its pending call and, on
// another thread, waits for its running one, so the listener's context
// outlives the call.
struct LostCall {
    const AudioQueue* queue;  // compared only: the listener may free it
    void (*callback)(void* context);
    void* context;
};
std::deque<LostCall> g_lost_due;           // guarded by g_queues_lock
const AudioQueue* g_lost_calling = nullptr;  // the call running now; guarded by g_queues_lock
std::condition_variable g_lost_changed;    // a call was queued or ended, or the notifier stops
thread_local bool t_is_notifier = false;

// Started on the first loss; stopped and joined at process exit.
struct LostNotifier {
    ffp_thread_t thread{};
    bool started = false;  // guarded by g_queues_lock
    bool quit = false;     // guarded by g_queues_lock
    ~LostNotifier()
    {
        {
            std::lock_guard<std::mutex> hold(g_queues_lock);
            quit = true;
        }
        g_lost_changed.notify_all();
        if (started)
            ffp_thread_join(thread, nullptr);
    }
} g_notifier;

void* lost_notifier_main(void*)
{
    t_is_notifier = true;
    std::unique_lock<std::mutex> hold(g_queues_lock);
    for (;;) {
        g_lost_changed.wait(hold, [] { return g_notifier.quit || !g_lost_due.empty(); });
        if (g_notifier.quit)
            return nullptr;
        LostCall call = g_lost_due.front();
        g_lost_due.pop_front();
        g_lost_calling = call.queue;
        hold.unlock();
        call.callback(call.context);
        hold.lock();
        g_lost_calling = nullptr;
        g_lost_changed.notify_all();
    }
}

// SDL calls this as it sees the event, from the thread that noticed the loss,
// holding its event lock: it only queues the calls.
int device_event_watch(void*, SDL_Event* event)
{
    if (event->type != SDL_AUDIODEVICEREMOVED || event->adevice.iscapture)
        return 1;
    std::lock_guard<std::mutex> hold(g_queues_lock);
    for (AudioQueue* queue : g_queues) {
        if (queue->device == event->adevice.which && queue->device_lost) {
            g_lost_due.push_back(LostCall{queue, queue->device_lost, queue->device_lost_context});
            queue->device_lost = nullptr;  // once
        }
    }
    if (g_lost_due.empty())
        return 1;
    if (!g_notifier.started && !g_notifier.quit)
        g_notifier.started = ffp_thread_create(&g_notifier.thread, lost_notifier_main, nullptr) == 0;
    g_lost_changed.notify_all();
    return 1;
}

void watch_device(AudioQueue* queue)
{
    // Not under g_queues_lock: SDL calls the watch holding its own lock,
    // and the watch takes ours.
    static std::once_flag added;
    std::call_once(added, [] { SDL_AddEventWatch(device_event_watch, nullptr); });
    std::lock_guard<std::mutex> hold(g_queues_lock);
    g_queues.push_back(queue);
}

void unwatch_device(AudioQueue* queue)
{
    std::unique_lock<std::mutex> hold(g_queues_lock);
    g_queues.erase(std::remove(g_queues.begin(), g_queues.end(), queue), g_queues.end());
    g_lost_due.erase(std::remove_if(g_lost_due.begin(), g_lost_due.end(),
                                    [queue](const LostCall& call) { return call.queue == queue; }),
                     g_lost_due.end());
    // A listener disposing a queue (on the notifier) does not wait for itself.
    if (!t_is_notifier)
        g_lost_changed.wait(hold, [queue] { return g_lost_calling != queue; });
}

void run_output_callback(void* owner, void* arg)
{
    auto* queue = static_cast<AudioQueue*>(owner);
    auto* buffer = static_cast<AudioQueueBuffer*>(arg);
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        if (queue->stopped)
            return;
    }
    queue->callback(queue->user_data, queue, buffer);
}

// Called with queue->lock held.
void hand_back(AudioQueue* queue, AudioQueueBuffer* buffer)
{
    run_loop_post(run_output_callback, queue, buffer);
}

void sdl_fill(void* userdata, Uint8* stream, int length)
{
    auto* queue = static_cast<AudioQueue*>(userdata);
    std::lock_guard<std::mutex> hold(queue->lock);
    int done = 0;
    while (done < length && !queue->stopped && !queue->queued.empty()) {
        AudioQueueBuffer* head = queue->queued.front();
        uint32_t left = head->byte_size - std::min(head->byte_size, queue->head_offset);
        uint32_t n = std::min<uint32_t>(left, uint32_t(length - done));
        memcpy(stream + done, static_cast<uint8_t*>(head->audio_data) + queue->head_offset, n);
        done += int(n);
        queue->head_offset += n;
        if (queue->head_offset >= head->byte_size) {
            queue->queued.pop_front();
            queue->head_offset = 0;
            hand_back(queue, head);
        }
    }
    if (done < length)
        memset(stream + done, queue->silence, size_t(length - done));
}

void set_clock_paused(AudioQueue* queue, bool paused)
{
    {
        std::lock_guard<std::mutex> hold(queue->clock_lock);
        queue->clock_paused = paused;
    }
    queue->clock_changed.notify_all();
}

void* own_clock_main(void* arg)
{
    auto* queue = static_cast<AudioQueue*>(arg);
    // Consume in 10 ms slices, keeping to the wall clock over time.
    const int slice = std::max(4, queue->bytes_per_second / 100) & ~3;
    std::vector<uint8_t> sink(static_cast<size_t>(slice));
    uint64_t next = ffp_now_us();
    while (!queue->clock_quit.load()) {
        if (queue->clock_paused.load()) {
            std::unique_lock<std::mutex> hold(queue->clock_lock);
            queue->clock_changed.wait(hold, [&] { return !queue->clock_paused.load() || queue->clock_quit.load(); });
            next = ffp_now_us();
            continue;
        }
        sdl_fill(queue, sink.data(), slice);
        next += 10000;
        uint64_t now = ffp_now_us();
        if (next > now)
            ffp_sleep_us(int64_t(next - now));
        else if (now - next > 200000)
            next = now;  // far behind (a stalled machine): do not race to catch up
    }
    return nullptr;
}

SDL_AudioDeviceID open_device(AudioQueue* queue, const SDL_AudioSpec* want, SDL_AudioSpec* have)
{
    std::lock_guard<std::mutex> hold(g_sdl_lock);
    // SDL tells of a device that went away through its events: they run
    // for the rest of the process, without taking over the signals.
    static bool events = [] {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        return SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
    }();
    (void)events;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, want, have, 0);
    if (!device) {
        // No sound card: the dummy driver keeps the real-time pace.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return 0;
        device = SDL_OpenAudioDevice(nullptr, 0, want, have, 0);
        if (!device) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return 0;
        }
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    snprintf(g_driver, sizeof(g_driver), "%s", driver ? driver : "");
    (void)queue;
    return device;
}

}  // namespace

int audio_queue_new_output(const AudioStreamDescription* format, AudioQueueOutputCallback callback,
                           void* user_data, AudioQueueRef* out)
{
    *out = nullptr;
    if (!format || !callback || format->sample_rate <= 0 || format->channels <= 0)
        return -1;
    SDL_AudioSpec want{};
    want.freq = format->sample_rate;
    want.channels = Uint8(format->channels);
    if (format->is_float)
        want.format = format->bits_per_channel == 32 ? AUDIO_F32SYS : 0;
    else
        want.format = format->bits_per_channel == 32 ? AUDIO_S32SYS : format->bits_per_channel == 16 ? AUDIO_S16SYS : 0;
    if (!want.format)
        return -2;  // 64-bit samples have no SDL format
    want.samples = SDL_SAMPLES;

    auto* queue = new AudioQueue;
    queue->callback = callback;
    queue->user_data = user_data;
    want.callback = sdl_fill;
    want.userdata = queue;
    if (!run_loop_retain()) {
        delete queue;
        return -3;
    }
    SDL_AudioSpec have{};
    // Asked for no sound at all: our own clock consumes at the same real-time
    // pace as SDL's dummy driver, without a device to open.
    const char* driver = getenv("SDL_AUDIODRIVER");
    bool silent = driver && strcmp(driver, "dummy") == 0;
    queue->device = silent ? 0 : open_device(queue, &want, &have);
    if (queue->device) {
        queue->silence = have.silence;
        watch_device(queue);
    } else {
        queue->own_clock = true;
        queue->bytes_per_second = format->sample_rate * format->channels * (format->bits_per_channel / 8);
        {
            std::lock_guard<std::mutex> hold(g_sdl_lock);
            snprintf(g_driver, sizeof(g_driver), "%s", "dummy");
        }
        if (ffp_thread_create(&queue->clock_thread, own_clock_main, queue) != 0) {
            run_loop_release();
            delete queue;
            return -4;
        }
    }
    *out = queue;
    return 0;
}

int audio_queue_allocate_buffer(AudioQueueRef queue, uint32_t capacity, AudioQueueBuffer** out)
{
    *out = nullptr;
    if (!queue || capacity == 0)
        return -1;
    auto* buffer = new AudioQueueBuffer{calloc(1, capacity), capacity, 0};
    if (!buffer->audio_data) {
        delete buffer;
        return -2;
    }
    std::lock_guard<std::mutex> hold(queue->lock);
    queue->buffers.push_back(buffer);
    *out = buffer;
    return 0;
}

int audio_queue_enqueue_buffer(AudioQueueRef queue, AudioQueueBuffer* buffer)
{
    if (!queue || !buffer || buffer->byte_size > buffer->capacity)
        return -1;
    std::lock_guard<std::mutex> hold(queue->lock);
    if (queue->stopped)
        return -2;
    queue->queued.push_back(buffer);
    return 0;
}

int audio_queue_prime(AudioQueueRef queue)
{
    if (!queue)
        return -1;
    std::lock_guard<std::mutex> hold(queue->lock);
    return queue->queued.empty() ? -2 : 0;
}

int audio_queue_start(AudioQueueRef queue)
{
    if (!queue)
        return -1;
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        queue->stopped = false;
    }
    if (queue->own_clock)
        set_clock_paused(queue, false);
    else
        SDL_PauseAudioDevice(queue->device, 0);
    return 0;
}

int audio_queue_pause(AudioQueueRef queue)
{
    if (!queue)
        return -1;
    if (queue->own_clock)
        set_clock_paused(queue, true);
    else
        SDL_PauseAudioDevice(queue->device, 1);
    return 0;
}

int audio_queue_flush(AudioQueueRef queue)
{
    if (!queue)
        return -1;
    std::lock_guard<std::mutex> hold(queue->lock);
    while (!queue->queued.empty()) {
        hand_back(queue, queue->queued.front());
        queue->queued.pop_front();
    }
    queue->head_offset = 0;
    return 0;
}

int audio_queue_stop(AudioQueueRef queue, bool immediate)
{
    if (!queue)
        return -1;
    (void)immediate;  // a queue is always stopped at once
    audio_queue_pause(queue);
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        queue->stopped = true;
        queue->queued.clear();
        queue->head_offset = 0;
    }
    run_loop_cancel(queue);
    return 0;
}

int audio_queue_dispose(AudioQueueRef queue, bool immediate)
{
    if (!queue)
        return -1;
    audio_queue_stop(queue, immediate);
    // Closing joins SDL's thread: do it without holding the queue's lock,
    // which that thread takes.
    if (queue->own_clock) {
        {
            std::lock_guard<std::mutex> hold(queue->clock_lock);
            queue->clock_quit = true;
        }
        queue->clock_changed.notify_all();
        ffp_thread_join(queue->clock_thread, nullptr);
    } else {
        unwatch_device(queue);
        std::lock_guard<std::mutex> hold(g_sdl_lock);
        SDL_CloseAudioDevice(queue->device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    run_loop_cancel(queue);
    for (AudioQueueBuffer* buffer : queue->buffers) {
        free(buffer->audio_data);
        delete buffer;
    }
    delete queue;
    run_loop_release();
    return 0;
}

void audio_queue_set_device_lost(AudioQueueRef queue, void (*callback)(void* context), void* context)
{
    if (!queue)
        return;
    std::lock_guard<std::mutex> hold(g_queues_lock);
    queue->device_lost = callback;
    queue->device_lost_context = context;
}

uint32_t audio_queue_device_id(AudioQueueRef queue) { return queue ? queue->device : 0; }

const char* audio_queue_driver_name() { return g_driver; }
