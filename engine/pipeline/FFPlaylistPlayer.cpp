#include "engine/pipeline/FFPlaylistPlayer.h"

#include <strings.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/support/ffp_clock.h"
#include "engine/support/ffp_string.h"

namespace {

// The next entry is prepared this long before the current one ends.
constexpr int64_t PREFETCH_MS = 3000;
// The control thread waits for messages and reports download progress at
// most this often (until the download is complete).
constexpr int64_t PROGRESS_PERIOD_US = 1000000;
// A read waiting this long for an entry's bytes, with the core's queues
// empty, is a stall the screen shows.
constexpr int64_t READ_STALL_MS = 1000;

void deliver(FFPlayerHandle* handle, int code, int64_t arg)
{
    IPlayerNotify* notify = handle->delegate ? handle->delegate->notify_delegate() : nullptr;
    if (notify)
        notify->notify(code, arg);
}

// Ends the seek of `generation` unless a newer request follows it (that one
// ends it instead): the delegate hears one end for the latest seek.
void finish_seek(FFPlayerHandle* handle, uint32_t generation)
{
    {
        FfpLock hold(&handle->seek_lock);
        if (generation != handle->seek_generation)
            return;
        handle->events_since_seek = 2;
        handle->seeking = false;
    }
    deliver(handle, FFP_EVENT_SEEK, 0);
}

// The core carried out a seek the control thread gave it: its hold on joins
// ends, and once the core has done them all the seek ends.
void core_seek_done(FFPlayerHandle* handle)
{
    uint32_t generation;
    bool all_done;
    {
        FfpLock hold(&handle->seek_lock);
        if (handle->core_seeks_pending == 0)
            return;
        all_done = --handle->core_seeks_pending == 0;
        generation = handle->core_seek_generation;
    }
    handle->player->HoldJoins(false);
    if (all_done)
        finish_seek(handle, generation);
}

// The cores' events, on their threads.
void handle_event(void* context, int code, int64_t arg)
{
    auto* handle = static_cast<FFPlayerHandle*>(context);
    PlayerEvent in{code, arg};
    PlayerEvent out;
    bool forward = handle->player->OnEvent(in, &out);
    // The state changes before the delegate hears of it: a call the delegate
    // makes on the event (a seek at "playing") must see the new state.
    switch (code) {
    case FFP_EVENT_PLAYING:
    case FFP_EVENT_PAUSED:
    case FFP_EVENT_OPEN_FAILED:
    case FFP_EVENT_OPENED:
        handle->state = code;
        break;
    case FFP_EVENT_STOPPED:
        handle->state = handle->continuous ? FFP_EVENT_STOPPED : FFP_EVENT_OPEN_FAILED;
        break;
    default:
        break;
    }
    // Positions of the resource left behind are stale while a seek runs.
    if (forward && !(handle->seeking && code == FFP_EVENT_POSITION))
        deliver(handle, out.code, out.arg);
    if (code == FFP_EVENT_POSITION) {
        int next = handle->player->TakePrefetch();
        if (next >= 0 && !handle->closing && !handle->prefetch_queued.exchange(true))
            handle->queue.push(PLAYLIST_PREFETCH, next, nullptr);
    }
    if (code == FFP_EVENT_SEEK && arg == 0)
        core_seek_done(handle);
    if (code == FFP_EVENT_END && !forward && !handle->closing)
        handle->queue.push(PLAYLIST_NEXT, handle->core_serial.load(), nullptr);
}

// The entry after the one that played out; at the end of a live list, once
// the list has it (a close ends the wait).
bool next_entry(FFPlayerHandle* handle, SegmentInfo* entry)
{
    int reading = handle->player->current_index();
    if (reading >= 0 && handle->player->IsLive())
        handle->player->WaitForEntryAfter(reading, false);
    return handle->player->NextSegment(entry);
}

bool io_open(void* context, const char* filename, uint64_t* size, bool* seekable, bool* complete)
{
    auto* handle = static_cast<FFPlayerHandle*>(context);
    PlaylistOpenInfo info;
    if (!handle->player->ActivateSegment(filename, &info))
        return false;
    *size = info.size;
    *seekable = info.seekable;
    *complete = info.complete;
    handle->io_size = info.size;
    return true;
}

int io_read(void* context, uint8_t* buffer, int length)
{
    auto* handle = static_cast<FFPlayerHandle*>(context);
    if (handle->closing)
        return 0;
    // A failure is reported by the core that reads: once, with its state.
    int n = handle->player->Read(buffer, length);
    if (handle->closing)
        return 0;
    return n;
}

// The reading core has played out what it queued.
bool core_starved(FFPlayerHandle* handle)
{
    FfpLock hold(&handle->core_lock);
    PlayerCore* core = handle->core;
    if (!core)
        return false;
    return (core->audio_stream < 0 || packet_queue_count(&core->audioq) == 0) &&
           (core->video_stream < 0 || packet_queue_count(&core->videoq) == 0);
}

// A read waits for bytes of an entry still downloading (a stalled or slow
// network). Only once the pictures wait too is it buffering: before that the
// core plays on from its queues.
void on_read_wait(FFPlayerHandle* handle, int64_t waited_ms)
{
    if (waited_ms < 0) {
        if (handle->read_stalled.exchange(false) && !handle->closing)
            deliver(handle, FFP_EVENT_BUFFERING, 100);
        return;
    }
    if (waited_ms < READ_STALL_MS || handle->read_stalled || handle->closing || !core_starved(handle))
        return;
    handle->read_stalled = true;
    deliver(handle, FFP_EVENT_BUFFERING, 0);
}

uint64_t io_tell(void* context) { return static_cast<FFPlayerHandle*>(context)->player->GetReadPosition(); }
uint64_t io_size(void* context) { return static_cast<FFPlayerHandle*>(context)->io_size.load(); }
bool io_seek(void* context, uint64_t position) { return static_cast<FFPlayerHandle*>(context)->player->SeekBytes(position); }
void io_close(void* context, const char* filename) { static_cast<FFPlayerHandle*>(context)->player->ReleaseReading(filename); }

// On the control thread (or while opening, before it plays).
void open_core(FFPlayerHandle* handle, const std::string& uri, double start_seconds)
{
    // Before the core can send anything: its end names this serial.
    handle->core_serial++;
    // Returns at once: the core reports its opening through the sink.
    PlayerCore* core = ffp_core_open(uri.c_str(), start_seconds, nullptr, 1, handle->delegate, &handle->event_sink,
                                     &handle->io);
    // Volume and mute are copied under the lock their setters take, so a
    // change made while the core opens is not lost to it.
    FfpLock hold(&handle->core_lock);
    if (core) {
        core->volume = handle->volume.load();
        core->muted = handle->muted.load();
    }
    handle->core = core;
}

void close_core(FFPlayerHandle* handle)
{
    PlayerCore* core;
    {
        FfpLock hold(&handle->core_lock);
        core = handle->core;
        handle->core = nullptr;
        if (core) {
            FFPStats& total = handle->closed_stats;
            total.frames_shown += core->frames_shown.load();
            total.frames_skipped += core->frames_skipped.load();
            if (core->max_lateness.load() * 1000 > total.max_lateness_ms)
                total.max_lateness_ms = core->max_lateness.load() * 1000;
        }
    }
    if (core) {
        handle->player->InterruptReads(true);
        ffp_core_close(core);
        handle->player->InterruptReads(false);
    }
    // Seeks the closed core had not carried out end with it, and so do
    // their holds on joins.
    uint32_t generation;
    int pending;
    {
        FfpLock hold(&handle->seek_lock);
        pending = handle->core_seeks_pending;
        handle->core_seeks_pending = 0;
        generation = handle->core_seek_generation;
    }
    for (int i = 0; i < pending; i++)
        handle->player->HoldJoins(false);
    if (pending > 0)
        finish_seek(handle, generation);
}

// No core serves the seek (the open one played its resource to the end, or
// its resource failed, or none opened): the entry, which is that whole
// resource, opens again at the offset. `release` drops the caller's hold on
// joins once the old core is closed.
void reopen_entry(FFPlayerHandle* handle, int index, float offset_ms, const std::function<void()>& release)
{
    SegmentInfo entry;
    if (!handle->player->PrepareSegment(&index, &entry, nullptr, false))
        return;
    deliver(handle, FFP_EVENT_SEEK, 1);
    close_core(handle);
    release();
    handle->continuous = true;
    open_core(handle, entry.uri ? entry.uri : "", offset_ms > 0 ? double(offset_ms) / 1000 : 0);
}

void control_seek(FFPlayerHandle* handle, int64_t ms, uint32_t generation)
{
    FFPlaylistPlayer* player = handle->player.get();
    int index = -1;
    float offset = 0;
    // Joins are held while the seek is planned and carried out: a seek inside
    // the open stream is planned on the entry read now, which must stay the
    // reading one; a seek into another entry prepares it, and the open stream
    // must not take it. This hold ends once the old core is closed (or the
    // seek is given up); a seek given to the core holds joins on its own.
    player->HoldJoins(true);
    bool holding = true;
    auto release = [&] {
        if (holding)
            player->HoldJoins(false);
        holding = false;
    };
    bool need_new = player->FindSegmentByTime(float(ms), &index, &offset);
    if (!need_new && index >= 0) {
        int64_t target = ms - player->ResourceStartMs();
        bool given = false;
        if (offset >= 0 && target >= 0) {
            FfpLock hold(&handle->core_lock);
            if (handle->core) {
                FfpLock seek(&handle->seek_lock);
                int result = ffp_core_seek(handle->core, target * 1000, 0, false);
                if (result == FFP_SEEK_NEW) {
                    handle->core_seeks_pending++;
                    player->HoldJoins(true);  // until the core reports this one done
                }
                if (result != FFP_SEEK_REFUSED) {
                    handle->core_seek_generation = generation;
                    given = true;
                }
            }
        }
        if (!given && offset >= 0 && target >= 0 && !handle->closing)
            reopen_entry(handle, index, offset, release);
        release();
        // Given to the core, the seek ends when the core has done it.
        if (!given)
            finish_seek(handle, generation);
        return;
    }
    if (index < 0 || !player->CanSeek(float(ms), index, offset)) {
        release();
        finish_seek(handle, generation);
        return;
    }
    deliver(handle, FFP_EVENT_SEEK, 1);
    {
        FfpLock hold(&handle->core_lock);
        if (handle->core && !handle->core->paused)
            ffp_core_toggle_pause(handle->core);
    }
    std::string url;
    if (handle->closing || !player->SeekInto(index, offset, &url)) {
        release();
        FfpLock hold(&handle->core_lock);
        if (handle->core && handle->core->paused)
            ffp_core_toggle_pause(handle->core);
        finish_seek(handle, generation);
        return;
    }
    close_core(handle);
    release();
    SegmentInfo entry;
    if (!player->GetSegment(index, &entry)) {
        handle->continuous = false;
        deliver(handle, FFP_EVENT_OPEN_FAILED, 0);
    } else if (!url.empty()) {
        // The entry itself (not a server-side seek, whose answer starts at
        // the target) opens at the offset, so the seek lands where asked.
        bool own = entry.uri && strcasecmp(url.c_str(), entry.uri) == 0;
        open_core(handle, url, own && offset > 0 ? double(offset) / 1000 : 0);
    } else if (offset > 0) {
        open_core(handle, entry.uri ? entry.uri : "", double(offset) / 1000);
    }
    finish_seek(handle, generation);
}

// Fetches a web playlist and opens its job; false when it cannot be had.
// Closing aborts the fetch (see ff_playlist_close).
bool open_web_playlist(FFPlayerHandle* handle)
{
    bool opened = !handle->closing && handle->player->OpenIn(handle->web_url.c_str(), handle->web_folder.c_str());
    FfpLock hold(&handle->open_lock);
    handle->web_opening = false;
    ffp_cond_signal(&handle->open_done);
    return opened;
}

// The first resource, at the start position.
void start_playing(FFPlayerHandle* handle)
{
    // Before anything else: a close may wait for the fetch to end.
    if (!handle->web_url.empty() && !open_web_playlist(handle)) {
        if (!handle->closing) {
            handle->continuous = false;
            handle->state = FFP_EVENT_OPEN_FAILED;
            deliver(handle, FFP_EVENT_OPEN_FAILED, 0);
        }
        return;
    }
    if (handle->closing)
        return;
    int index = 0;
    float offset = 0;
    if (handle->start_ms > 0) {
        handle->player->FindSegmentByTime(float(handle->start_ms), &index, &offset);
        if (index < 0) {
            index = 0;
            offset = 0;
        }
    }
    SegmentInfo entry;
    if (!handle->closing && handle->player->PrepareSegment(&index, &entry, nullptr, true)) {
        handle->continuous = true;
        open_core(handle, entry.uri ? entry.uri : "", double(offset) / 1000);
        return;
    }
    if (!handle->closing) {
        handle->continuous = false;
        handle->state = FFP_EVENT_OPEN_FAILED;
        deliver(handle, FFP_EVENT_OPEN_FAILED, 0);
    }
}

void* control_main(void* arg)
{
    auto* handle = static_cast<FFPlayerHandle*>(arg);
    ffp_sem_signal(&handle->semaphore);
    uint64_t last_progress_us = ffp_now_us();
    int64_t last_progress = -1;
    for (;;) {
        Message message{};
        uint64_t now = ffp_now_us();
        bool reporting = last_progress <= 99;
        int64_t wait_us = reporting ? int64_t(last_progress_us + PROGRESS_PERIOD_US) - int64_t(now) : 3600000000LL;
        if (!handle->queue.pop_wait(&message, wait_us > 0 ? wait_us : 0)) {
            now = ffp_now_us();
            if (reporting && now - last_progress_us >= PROGRESS_PERIOD_US) {
                last_progress_us = now;
                int64_t progress = handle->player->GetProgress();
                if (progress != last_progress) {
                    last_progress = progress;
                    deliver(handle, FFP_EVENT_PROGRESS, progress);
                }
            }
            continue;
        }
        switch (message.type) {
        case PLAYLIST_NEXT: {
            handle->busy = true;
            SegmentInfo entry;
            if (handle->closing || message.arg != handle->core_serial) {
                // Closing, or a seek already replaced the core that ended.
            } else if (!next_entry(handle, &entry)) {
                // The last part of a live list that ended meanwhile (or
                // stopped growing) played out: that is the end.
                int reading = handle->player->current_index();
                bool ended = reading >= 0 && reading + 1 >= handle->player->segment_count();
                handle->continuous = false;
                deliver(handle, ended ? FFP_EVENT_END : FFP_EVENT_OPEN_FAILED, 0);
            } else {
                handle->continuous = true;
                std::string uri = entry.uri ? entry.uri : "";
                close_core(handle);
                open_core(handle, uri, 0);
            }
            handle->busy = false;
            break;
        }
        case PLAYLIST_SEEK: {
            handle->busy = true;
            int64_t ms;
            uint32_t generation;
            {
                FfpLock hold(&handle->seek_lock);
                ms = handle->seek_request_ms;
                generation = handle->seek_generation;
                handle->seek_queued = false;
            }
            control_seek(handle, ms, generation);
            handle->busy = false;
            break;
        }
        case PLAYLIST_START:
            handle->busy = true;
            start_playing(handle);
            handle->busy = false;
            break;
        case PLAYLIST_PREFETCH:
            if (!handle->closing)
                handle->player->PrefetchNext(message.arg);
            handle->prefetch_queued = false;
            break;
        case PLAYLIST_CLOSE_CORE:
            if (message.arg == 1)
                close_core(handle);
            ffp_sem_signal(&handle->semaphore);
            break;
        case PLAYLIST_QUIT:
            ffp_sem_signal(&handle->semaphore);
            return nullptr;
        default:
            break;
        }
    }
}

void free_handle(FFPlayerHandle* handle)
{
    handle->player = nullptr;
    handle->manager = nullptr;
    ffp_sem_destroy(&handle->semaphore);
    ffp_cond_destroy(&handle->open_done);
    ffp_mutex_destroy(&handle->open_lock);
    ffp_mutex_destroy(&handle->seek_lock);
    ffp_mutex_destroy(&handle->core_lock);
    delete handle;
}

void stop_control(FFPlayerHandle* handle)
{
    if (!handle->control_running)
        return;
    handle->queue.push(PLAYLIST_QUIT, 0, nullptr);
    ffp_sem_wait(&handle->semaphore);
    ffp_thread_join(handle->control_thread, nullptr);
    handle->control_running = false;
}

}  // namespace

int64_t FFPlaylistPlayer::ResourceStartMs() { return BaseInfo().start_ms + ReadingInfo().time_offset_ms; }

bool FFPlaylistPlayer::IsReadyForNext()
{
    int32_t last = _last_event.load();
    if (last == FFP_EVENT_PLAYING)
        return true;
    RefPtr<CCatchItem> item = ReadingItem();
    return last == FFP_EVENT_OPENED && item && item->GetTotalSize() == 0;
}

bool FFPlaylistPlayer::OnEvent(const PlayerEvent& in, PlayerEvent* out)
{
    *out = in;
    switch (in.code) {
    case FFP_EVENT_PLAYING:
        _last_event = FFP_EVENT_PLAYING;
        return true;
    case FFP_EVENT_STOPPED:
    case FFP_EVENT_PAUSED:
    case FFP_EVENT_OPEN_FAILED:
    case FFP_EVENT_AUDIO_DEVICE_LOST:
        return true;
    case FFP_EVENT_POSITION: {
        SetPlayed(in.arg);
        PlaylistSlotInfo reading = ReadingInfo();
        PlaylistSlotInfo base = BaseInfo();
        int64_t entry_end = reading.start_ms + reading.duration_ms - base.start_ms;
        // Not while a seek runs: the prepared slot is the seek's. Preparing
        // may wait seconds for the entry's first bytes (its keyframe index):
        // never here, on the thread whose clock the pictures follow, but on
        // the control thread.
        if (!HasPrepared() && reading.index >= 0 && reading.index + 1 < segment_count() &&
            in.arg + reading.time_offset_ms + PREFETCH_MS > entry_end && !JoinsHeld())
            _prefetch_index = reading.index + 1;
        else
            _prefetch_index = -1;
        int64_t position = base.start_ms + reading.time_offset_ms + in.arg;
        int64_t total = GetTotalDuration();
        if (total > 0 && position > total)
            position = total;
        out->arg = position;
        return true;
    }
    case FFP_EVENT_END: {
        // The stream played to the end of the entry read last. Counted from
        // where the stream began, which is earlier when entries were joined
        // or later after a server-side seek.
        PlaylistSlotInfo reading = ReadingInfo();
        PlaylistSlotInfo base = BaseInfo();
        int64_t played = reading.start_ms + reading.duration_ms - base.start_ms - reading.time_offset_ms;
        SetPlayed(played > 0 ? played : 0);
        // The end of a live list's last part is no end: the control thread
        // waits for the next.
        return reading.index == segment_count() - 1 && !IsLive();
    }
    case FFP_EVENT_DURATION: {
        PlaylistSlotInfo reading = ReadingInfo();
        // A fragmented MP4 entry's container tells the whole presentation's
        // length, not the fragment's: the playlist's figure stands.
        SegmentInfo entry;
        bool fragment = reading.index >= 0 && GetSegment(reading.index, &entry) && entry.map_number >= 0 &&
                        entry.duration_ms > 0;
        if (reading.index >= 0 && !fragment && (in.arg != 0 || reading.duration_ms == 0))
            SetEntryDuration(reading.index, in.arg);
        out->arg = GetTotalDuration() / 1000;
        return true;
    }
    case FFP_EVENT_BUFFERING: {
        RefPtr<CCatchItem> item = ReadingItem();
        return !(item && item->IsComplete());
    }
    case FFP_EVENT_OPENED:
        _last_event = FFP_EVENT_OPENED;
        return ReadingInfo().index == 0;
    default:
        return false;
    }
}

void FFPlaylistPlayer::PrefetchNext(int index)
{
    PlaylistSlotInfo reading = ReadingInfo();
    if (HasPrepared() || JoinsHeld() || reading.index + 1 != index)
        return;
    SegmentInfo info;
    PrepareSegment(&index, &info, nullptr, true);
}

FFPlayerHandle* ff_playlist_open(const RefPtr<VPlaylistCatchManager>& manager, const char* path, double start_seconds,
                                 int mode, IVideoSurface* delegate, const char* folder)
{
    ffp_core_global_init();
    if (!manager || !path || !*path)
        return nullptr;
    bool web = ffp_is_web_address(path);
    if (web && (!folder || !*folder))
        return nullptr;
    auto* handle = new FFPlayerHandle;
    ffp_mutex_init(&handle->core_lock);
    ffp_mutex_init(&handle->seek_lock);
    ffp_mutex_init(&handle->open_lock);
    ffp_cond_init(&handle->open_done);
    ffp_sem_create(&handle->semaphore, 0);
    handle->manager = manager;
    handle->player = MakeRef<FFPlaylistPlayer>();
    handle->player->SetManager(manager);
    handle->player->SetMode(mode);
    handle->player->SetWaitObserver([handle](int64_t waited_ms) { on_read_wait(handle, waited_ms); });
    handle->delegate = delegate;
    handle->event_sink = FFPEventSink{handle_event, handle};
    handle->io.context = handle;
    handle->io.open = io_open;
    handle->io.read = io_read;
    handle->io.tell = io_tell;
    handle->io.size = io_size;
    handle->io.seek = io_seek;
    handle->io.close = io_close;
    if (ffp_thread_create(&handle->control_thread, control_main, handle) != 0) {
        free_handle(handle);
        return nullptr;
    }
    handle->control_running = true;
    ffp_sem_wait(&handle->semaphore);

    // Only a local playlist file is read here; a web playlist is fetched, and
    // the first entry (whose preparing may wait for its first bytes) opened,
    // on the control thread.
    if (web) {
        handle->web_url = path;
        handle->web_folder = folder;
        handle->web_opening = true;
    } else if (!handle->player->Open(path)) {
        handle->player->Stop();
        handle->player->Close();
        stop_control(handle);
        free_handle(handle);
        return nullptr;
    }
    if (start_seconds > 0)
        handle->position = start_seconds;
    handle->start_ms = start_seconds > 0 ? int64_t(start_seconds * 1000) : 0;
    handle->queue.push(PLAYLIST_START, 0, nullptr);
    return handle;
}

IVideoSurface* ff_playlist_close(FFPlayerHandle* handle)
{
    if (!handle)
        return nullptr;
    IVideoSurface* delegate = handle->delegate;
    handle->closing = true;
    handle->player->Stop();  // unblocks reads
    {
        // A web playlist still being fetched: abort it. The abort holds for
        // a fetch that has not begun yet, so one is enough.
        FfpLock hold(&handle->open_lock);
        if (handle->web_opening && handle->control_running)
            handle->player->AbortOpen();
        while (handle->web_opening && handle->control_running)
            ffp_cond_wait(&handle->open_done, &handle->open_lock);
    }
    if (handle->control_running) {
        handle->queue.push(PLAYLIST_CLOSE_CORE, 1, nullptr);
        ffp_sem_wait(&handle->semaphore);
    } else {
        close_core(handle);
    }
    handle->player->Close();
    stop_control(handle);
    free_handle(handle);
    return delegate;
}

void ff_playlist_seek(FFPlayerHandle* handle, double seconds)
{
    // A seek made while a resource opens or another seek runs is not dropped:
    // the control thread serves it once it is done, and the latest wins.
    if (!handle || !handle->control_running || handle->closing)
        return;
    if (seconds < 0)
        seconds = 0;
    bool post;
    {
        FfpLock hold(&handle->seek_lock);
        handle->seek_generation++;
        handle->seek_request_ms = int64_t(seconds * 1000);
        handle->seeking = true;
        handle->events_since_seek = 0;
        handle->position = seconds;
        handle->seek_target = seconds;
        // One message at a time: a full queue would drop older messages.
        post = !handle->seek_queued;
        handle->seek_queued = true;
    }
    if (post)
        handle->queue.push(PLAYLIST_SEEK, 0, nullptr);
}

namespace {
// Where the current core's pictures are, ms from its resource's start; -1
// without a core.
int64_t core_clock_ms(FFPlayerHandle* handle)
{
    FfpLock hold(&handle->core_lock);
    return handle->core ? int64_t(std::llround(core_position(handle->core) * 1000)) : -1;
}
}  // namespace

double ff_playlist_position(FFPlayerHandle* handle)
{
    if (!handle)
        return 0;
    double value = handle->seeking ? handle->seek_target.load() : handle->player->GetPosition(core_clock_ms(handle)) / 1000.0;
    int32_t state = handle->state.load();
    if (state == FFP_EVENT_PAUSED || state == FFP_EVENT_OPENED)
        return handle->position.load();
    handle->position = value;
    return value;
}
