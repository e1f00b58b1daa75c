#include "api/ffpl_api.h"

#include "api/ffp_api.h"

FFPlayerHandle* ffpl_open(const RefPtr<VPlaylistCatchManager>& manager, const char* path, double start_seconds, int mode,
                          IVideoSurface* delegate)
{
    return ff_playlist_open(manager, path, start_seconds, mode, delegate);
}

IVideoSurface* ffpl_close(FFPlayerHandle* handle) { return ff_playlist_close(handle); }

void ffpl_play(FFPlayerHandle* handle)
{
    if (!handle)
        return;
    FfpLock hold(&handle->core_lock);
    ffp_play(handle->core);
}

void ffpl_pause(FFPlayerHandle* handle)
{
    if (!handle)
        return;
    FfpLock hold(&handle->core_lock);
    ffp_pause(handle->core);
}

void ffpl_seek(FFPlayerHandle* handle, double seconds) { ff_playlist_seek(handle, seconds); }

double ffpl_duration(FFPlayerHandle* handle)
{
    return handle ? double(handle->player->GetTotalDuration() / 1000) : 0;
}

double ffpl_position(FFPlayerHandle* handle) { return ff_playlist_position(handle); }

int ffpl_video_width(FFPlayerHandle* handle)
{
    if (!handle)
        return 0;
    if (handle->video_width > 0)
        return handle->video_width;
    FfpLock hold(&handle->core_lock);
    return ffp_video_width(handle->core);
}

int ffpl_video_height(FFPlayerHandle* handle)
{
    if (!handle)
        return 0;
    if (handle->video_height > 0)
        return handle->video_height;
    FfpLock hold(&handle->core_lock);
    return ffp_video_height(handle->core);
}

double ffpl_sample_aspect(FFPlayerHandle* handle)
{
    if (!handle)
        return 1.0;
    if (handle->video_width > 0)
        return handle->sample_aspect;
    FfpLock hold(&handle->core_lock);
    return ffp_sample_aspect(handle->core);
}

CapturedImage* ffpl_capture(FFPlayerHandle* handle)
{
    if (!handle)
        return nullptr;
    FfpLock hold(&handle->core_lock);
    return ffp_capture(handle->core);
}

FFPStats ffpl_stats(FFPlayerHandle* handle)
{
    if (!handle)
        return FFPStats{};
    FfpLock hold(&handle->core_lock);
    FFPStats stats = ffp_stats(handle->core);
    stats.frames_shown += handle->closed_stats.frames_shown;
    stats.frames_skipped += handle->closed_stats.frames_skipped;
    if (handle->closed_stats.max_lateness_ms > stats.max_lateness_ms)
        stats.max_lateness_ms = handle->closed_stats.max_lateness_ms;
    return stats;
}
