#include "engine/pipeline/player_core.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/support/ffp_clock.h"

namespace {

std::once_flag g_init_once;
// Long enough for a slow server to answer, short enough that a dead one is
// reported while the user still waits for the picture.
std::atomic<int> g_stall_timeout_ms{15000};

void free_core(PlayerCore* core)
{
    packet_queue_destroy(&core->audioq);
    packet_queue_destroy(&core->videoq);
    packet_queue_destroy(&core->subtitleq);
    ffp_mutex_destroy(&core->open_lock);
    ffp_cond_destroy(&core->open_cond);
    ffp_mutex_destroy(&core->option_lock);
    ffp_mutex_destroy(&core->capture_lock);
    ffp_mutex_destroy(&core->wake_lock);
    ffp_cond_destroy(&core->wake_cond);
    free(core->capture_buf);
    delete core;
}

}  // namespace

void ffp_core_init_sync(PlayerCore* core)
{
    ffp_mutex_init(&core->open_lock);
    ffp_cond_init(&core->open_cond);
    ffp_mutex_init(&core->option_lock);
    ffp_mutex_init(&core->capture_lock);
    ffp_mutex_init(&core->wake_lock);
    ffp_cond_init(&core->wake_cond);
    packet_queue_init(&core->audioq);
    packet_queue_init(&core->videoq);
    packet_queue_init(&core->subtitleq);
    // A packet taken makes room: the read thread waiting for it goes on.
    for (PacketQueue* queue : {&core->audioq, &core->videoq, &core->subtitleq}) {
        queue->on_take = [](void* context) { core_wake(static_cast<PlayerCore*>(context)); };
        queue->on_take_context = core;
    }
}

void ffp_core_global_init()
{
    std::call_once(g_init_once, [] {
        avformat_network_init();
        packet_flush_init();
        av_log_set_level(AV_LOG_ERROR);
    });
}

void ffp_core_post_event(PlayerCore* core, int code, int64_t arg)
{
    if (!core)
        return;
    IPlayerNotify* notify = core->delegate ? core->delegate->notify_delegate() : nullptr;
    if (code == FFP_EVENT_UNSUPPORTED_FORMAT || code == FFP_EVENT_VIDEO_FAILED) {
        if (notify)
            notify->notify(code, arg);
        return;
    }
    if (core->event_sink.function) {
        core->event_sink.function(core->event_sink.context, code, arg);
        return;
    }
    // Every event reaches the screen: a failure dropped here would leave it
    // waiting for a picture that never comes.
    if (notify)
        notify->notify(code, arg);
}

void core_wake(PlayerCore* core)
{
    FfpLock hold(&core->wake_lock);
    core->wake_count++;
    pthread_cond_broadcast(&core->wake_cond);
}

uint64_t core_wake_count(PlayerCore* core)
{
    FfpLock hold(&core->wake_lock);
    return core->wake_count;
}

void core_wait(PlayerCore* core, uint64_t seen, int64_t timeout_us)
{
    FfpLock hold(&core->wake_lock);
    if (core->wake_count == seen && !core->abort)
        ffp_cond_timedwait_us(&core->wake_cond, &core->wake_lock, timeout_us);
}

void ffp_core_set_stall_timeout_ms(int ms) { g_stall_timeout_ms = ms > 0 ? ms : 15000; }
int ffp_core_stall_timeout_ms() { return g_stall_timeout_ms.load(); }

PlayerCore* ffp_core_open(const char* filename, double start_seconds, const char* subtitle_path,
                          int embedded_subtitles, IVideoSurface* delegate, const FFPEventSink* sink,
                          const FFPIo* io)
{
    ffp_core_global_init();
    if (!filename)
        return nullptr;
    auto* core = new PlayerCore;
    snprintf(core->filename, sizeof(core->filename), "%s", filename);
    if (subtitle_path)
        snprintf(core->subtitle_path, sizeof(core->subtitle_path), "%s", subtitle_path);
    core->delegate = delegate;
    if (sink)
        core->event_sink = *sink;
    if (io && io->open && io->read) {
        core->io = *io;
        core->has_io = true;
    }
    if (start_seconds > 0) {
        core->start_position_us = int64_t(start_seconds * 1000000);
        core->has_start_position = true;
    }
    core->loop = 1;
    core->autoexit = 1;
    core->embedded_subtitles = embedded_subtitles && !core->subtitle_path[0];

    ffp_core_init_sync(core);

    if (ffp_thread_create(&core->read_thread, core_read_thread, core) != 0) {
        free_core(core);
        return nullptr;
    }
    core->read_thread_started = true;
    // The subtitle file is read beside the opening: it waits for the clock.
    if (core->subtitle_path[0]) {
        core->subtitle_choice = FFP_SUBTITLE_FILE;
        if (!core_start_subtitle_thread(core)) {
            ffp_core_close(core);
            return nullptr;
        }
    }
    ffp_rate_probe_reset(0);
    return core;
}

bool core_start_subtitle_thread(PlayerCore* core)
{
    // The opener and the read thread may both start it: one check under the lock.
    FfpLock hold(&core->option_lock);
    if (core->subtitle_thread_started)
        return true;
    if (core->abort)
        return false;
    if (ffp_thread_create(&core->subtitle_thread, core_subtitle_thread, core) != 0)
        return false;
    core->subtitle_thread_started = true;
    return true;
}

void core_request_subtitles(PlayerCore* core, int track, const char* path)
{
    FfpLock hold(&core->option_lock);
    core->subtitle_req = true;
    core->subtitle_req_track = track;
    core->subtitle_req_path = track == FFP_SUBTITLE_FILE && path ? path : "";
    core->subtitle_choice = track;
    core_wake(core);
}

IVideoSurface* ffp_core_close(PlayerCore* core)
{
    if (!core)
        return nullptr;
    IVideoSurface* delegate = core->delegate;
    core->abort = true;
    {
        // A read thread whose source failed waits for this.
        FfpLock hold(&core->open_lock);
        ffp_cond_signal(&core->open_cond);
    }
    core_wake(core);
    packet_queue_abort(&core->audioq);
    packet_queue_abort(&core->videoq);
    packet_queue_abort(&core->subtitleq);
    if (core->read_thread_started)
        ffp_thread_join(core->read_thread, nullptr);
    // The read thread closes the stream components as it ends; these are
    // only left when it never ran (a subtitle-only context).
    if (core->video_thread_started) {
        ffp_thread_join(core->video_thread, nullptr);
        core->video_thread_started = false;
    }
    if (core->subtitle_thread_started)
        ffp_thread_join(core->subtitle_thread, nullptr);
    audio_close(core);
    free_core(core);
    return delegate;
}

void ffp_core_toggle_pause(PlayerCore* core)
{
    if (!core)
        return;
    core->pause_epoch.fetch_add(1);
    if (core->paused) {
        // Shift the clock by the time spent paused so that pictures are not
        // raced to catch up.
        int64_t base = core->clock_base_us.load();
        int64_t started = core->pause_started_us.load();
        if (base != 0 && started != 0)
            core->clock_base_us = base + int64_t(ffp_now_us()) - started;
        core->pause_started_us = 0;
        core->paused = false;
    } else {
        core->pause_started_us = int64_t(ffp_now_us());
        core->paused = true;
    }
    core->pause_epoch.fetch_add(1);
    audio_pause_resume(core);
    core_wake(core);
}

int ffp_core_seek(PlayerCore* core, int64_t pos_us, int64_t rel_us, bool by_bytes)
{
    if (!core)
        return FFP_SEEK_REFUSED;
    // The latest request wins: one the read thread has not taken yet is
    // replaced, so a seek made at any moment is the one carried out.
    FfpLock hold(&core->option_lock);
    if (!core->serves_seeks)
        return FFP_SEEK_REFUSED;
    int result = core->seek_req ? FFP_SEEK_REPLACED : FFP_SEEK_NEW;
    core->seek_pos_us = pos_us;
    core->seek_rel = rel_us;
    core->seek_flags = by_bytes ? AVSEEK_FLAG_BYTE : 0;
    core->seek_quiet = false;
    core->seek_req = true;
    core->seeking = true;
    core_wake(core);
    return result;
}

int64_t core_clock_wall_us(PlayerCore* core)
{
    // The time is read before the pause mark: a pause that begins between
    // the two still holds this reading at its own moment, so a position
    // taken as the pause begins never runs past the paused one.
    int64_t now = int64_t(ffp_now_us());
    int64_t started = core->pause_started_us.load();
    return started != 0 && started < now ? started : now;
}

bool core_clock_us(PlayerCore* core, int64_t* clock_us)
{
    // A resume moves the base and clears the mark: the old base with the
    // cleared mark would jump ahead by the pause, the new base with the old
    // mark back by it. Read again when a pause or resume came in between.
    for (;;) {
        uint32_t epoch = core->pause_epoch.load();
        if ((epoch & 1) == 0) {
            int64_t base = core->clock_base_us.load();
            int64_t wall = core_clock_wall_us(core);
            if (core->pause_epoch.load() == epoch) {
                *clock_us = wall - base;
                return base != 0;
            }
        }
        std::this_thread::yield();
    }
}

double core_position(PlayerCore* core)
{
    if (!core)
        return 0;
    double clock = core->master_clock.load();
    // While paused the clock stands at the pause: read it there, not where a
    // thread last left it, which may be a moment before it.
    int64_t clock_us = 0;
    if (core->paused && core_clock_us(core, &clock_us))
        clock = double(clock_us) / 1000000;
    double position = clock - core->stream_start;
    return position > 0 ? position : 0;
}

void captured_image_free(CapturedImage* image)
{
    if (!image)
        return;
    free(image->pixels);
    delete image;
}
