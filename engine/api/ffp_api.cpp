/*
 * Implements the direct-playback and subtitle-only calls over PlayerCore. Each call first checks
 * for a null core. It then reads the core's atomic fields, or takes option_lock for media info and
 * subtitle state, or forwards to an ffp_core_ or core_ function. ffp_open and ffsub_open both run
 * ffp_core_global_init first. ffsub_open builds its own core marked subtitle_only and starts its
 * subtitle thread, and the track and file calls refuse such a core. ffsub_set_clock drives that
 * thread through subtitle_clock and seek_serial.
 */
#include "engine/api/ffp_api.h"

#include <cstdio>
#include <cstring>

#include "engine/net/http_connection.h"

PlayerCore* ffp_open(const char* path, double start_seconds, const char* subtitle_path, int embedded_subtitles,
                     IVideoSurface* delegate, const FFPEventSink* sink, const FFPIo* io)
{
    ffp_core_global_init();
    // A negative or zero start becomes 0, so -3 opens from 0.
    return ffp_core_open(path, start_seconds > 0 ? start_seconds : 0, subtitle_path, embedded_subtitles, delegate,
                         sink, io);
}

IVideoSurface* ffp_close(PlayerCore* core) { return core ? ffp_core_close(core) : nullptr; }

void ffp_play(PlayerCore* core)
{
    // Play and pause share one toggle, so each checks paused first; a second ffp_play on a playing
    // core does nothing.
    if (core && core->paused)
        ffp_core_toggle_pause(core);
}

void ffp_pause(PlayerCore* core)
{
    if (core && !core->paused)
        ffp_core_toggle_pause(core);
}

bool ffp_is_paused(PlayerCore* core) { return core && core->paused; }

void ffp_seek(PlayerCore* core, double seconds)
{
    // Seconds become microseconds: 1.5 gives 1500000, and anything below a microsecond is dropped.
    if (core)
        ffp_core_seek(core, int64_t(seconds * 1000000), 0, false);
}

double ffp_duration(PlayerCore* core)
{
    if (!core)
        return 0;
    // A duration not yet known (0 or less) reads as 0; 90500 gives 90.5.
    int ms = core->duration_ms.load();
    return ms > 0 ? ms / 1000.0 : 0;
}

double ffp_position(PlayerCore* core) { return core ? core_position(core) : 0; }

int ffp_video_width(PlayerCore* core) { return core ? core->video_width.load() : 0; }
int ffp_video_height(PlayerCore* core) { return core ? core->video_height.load() : 0; }
// The neutral aspect is 1.0 rather than 0.
double ffp_sample_aspect(PlayerCore* core) { return core ? core->sample_aspect.load() : 1.0; }

CapturedImage* ffp_capture(PlayerCore* core) { return core ? core_capture(core) : nullptr; }

void ffp_post_event(PlayerCore* core, int code, int64_t arg) { ffp_core_post_event(core, code, arg); }

FFPStats ffp_stats(PlayerCore* core)
{
    FFPStats stats{};
    if (!core)
        return stats;
    stats.frames_shown = core->frames_shown.load();
    stats.frames_skipped = core->frames_skipped.load();
    // max_lateness is scaled by 1000 into the milliseconds field, so 0.04 gives 40.
    stats.max_lateness_ms = core->max_lateness.load() * 1000;
    return stats;
}

bool ffp_media_info(PlayerCore* core, FFPMediaInfo* info)
{
    // A null info returns without writing anything; otherwise info is emptied before any other
    // check, so every false result leaves it empty.
    if (!info)
        return false;
    *info = FFPMediaInfo{};
    if (!core)
        return false;
    // The ready flag and the copy are read under one hold of option_lock, so both reflect the same
    // moment for other holders of that lock.
    FfpLock hold(&core->option_lock);
    if (!core->media_info_ready)
        return false;
    *info = core->media_info;
    return true;
}

// -5 gives 0, 150 gives 100, and 42 stays 42.
int ffp_clamp_volume(int percent) { return percent < 0 ? 0 : percent > 100 ? 100 : percent; }

void ffp_set_volume(PlayerCore* core, int percent)
{
    if (core)
        core->volume = ffp_clamp_volume(percent);
}

int ffp_volume(PlayerCore* core) { return core ? core->volume.load() : 0; }

void ffp_set_muted(PlayerCore* core, bool muted)
{
    if (core)
        core->muted = muted;
}

bool ffp_is_muted(PlayerCore* core) { return core && core->muted; }

int ffp_subtitle_tracks(PlayerCore* core, FFPSubtitleTrack* tracks, int max)
{
    if (!core || core->subtitle_only)
        return 0;
    FfpLock hold(&core->option_lock);
    const std::vector<FFPSubtitleTrack>& listed = core->subtitle_tracks;
    // Copies at most max entries, and none for a null array, but returns the full count: with 5
    // tracks and max 2, two are copied and 5 is returned.
    for (int i = 0; tracks && i < max && size_t(i) < listed.size(); i++)
        tracks[i] = listed[size_t(i)];
    return int(listed.size());
}

int ffp_subtitle_selection(PlayerCore* core)
{
    if (!core || core->subtitle_only)
        return FFP_SUBTITLE_NONE;
    FfpLock hold(&core->option_lock);
    return core->subtitle_choice;
}

bool ffp_select_subtitle_track(PlayerCore* core, int id)
{
    // FFP_SUBTITLE_NONE is the only negative id accepted, and it skips the listing check below.
    if (!core || core->subtitle_only || (id < 0 && id != FFP_SUBTITLE_NONE))
        return false;
    if (id >= 0) {
        FfpLock hold(&core->option_lock);
        // Listed once the input is open; before that the read thread checks.
        bool listed = core->subtitle_tracks.empty() && !core->media_info_ready;
        // Once media info is ready, an empty list refuses every id; otherwise the id must match a
        // listed track.
        for (const FFPSubtitleTrack& track : core->subtitle_tracks)
            listed = listed || track.id == id;
        if (!listed)
            return false;
    }
    core_request_subtitles(core, id, nullptr);
    return true;
}

bool ffp_set_subtitle_file(PlayerCore* core, const char* path)
{
    if (!core || core->subtitle_only)
        return false;
    // A null or empty path clears the subtitles and counts as success.
    if (!path || !*path) {
        core_request_subtitles(core, FFP_SUBTITLE_NONE, nullptr);
        return true;
    }
    // The length must leave room for the terminator: FFP_PATH_MAX - 1 characters pass,
    // FFP_PATH_MAX do not.
    if (strlen(path) >= size_t(FFP_PATH_MAX))
        return false;
    core_request_subtitles(core, FFP_SUBTITLE_FILE, path);
    return true;
}

void ffp_set_stall_timeout(double seconds)
{
    // Zero or negative values are ignored; 2.5 s is passed on as 2500 ms.
    if (seconds > 0)
        ffp_core_set_stall_timeout_ms(int(seconds * 1000));
}

// A null path is passed on as an empty string.
void ffp_set_ca_file(const char* path) { http_set_default_ca_file(path ? path : ""); }

PlayerCore* ffsub_open(const char* path, double start_seconds, IVideoSurface* delegate)
{
    ffp_core_global_init();
    // Global init runs before the path check, so even a refused call has done it.
    if (!path || !*path)
        return nullptr;
    auto* core = new PlayerCore;
    // snprintf cuts a path longer than the field to fit it.
    snprintf(core->subtitle_path, sizeof(core->subtitle_path), "%s", path);
    core->delegate = delegate;
    core->subtitle_only = true;
    core->subtitle_clock = start_seconds > 0 ? start_seconds : 0;
    ffp_core_init_sync(core);
    // subtitle_thread_started is set only after creation succeeds, so a failed core goes to
    // ffp_core_close with the flag still false.
    if (ffp_thread_create(&core->subtitle_thread, core_subtitle_thread, core) != 0) {
        ffp_core_close(core);
        return nullptr;
    }
    core->subtitle_thread_started = true;
    return core;
}

int ffsub_set_clock(PlayerCore* context, double seconds, int first)
{
    if (!context)
        return 0;
    // exchange stores the new clock and returns the old one in one step; the old value is compared
    // below.
    double before = context->subtitle_clock.exchange(seconds);
    int result = 2;
    // Only the first call with first 1 records the start: 10.0 stores 10000000 us and returns 1.
    // Later calls with first 1 return 2 but still restart.
    if (first == 1 && !context->subtitle_start_set.load()) {
        context->subtitle_start_us = int64_t(seconds * 1000000);
        context->subtitle_start_set = true;
        result = 1;
    }
    // The other player seeked (it says so, or its clock went back): the
    // subtitles start again from the new time.
    if (first == 1 || seconds < before) {
        // For example, a clock that moves from 30.0 to 12.0 bumps seek_serial and wakes the
        // thread.
        context->seek_serial++;
        core_wake(context);
    }
    return result;
}
