/*
 * Implements the playlist calls over FFPlayerHandle, plus two helpers that read M3U8 files with
 * CM3U8Parser. A handle holds the playlist player and the PlayerCore playing now. Calls that touch
 * handle->core take core_lock and forward to the matching ffp_ function, which accepts a null
 * core. Video size, volume, mute and closed_stats are also kept on the handle and combined with
 * the current core's values, so they survive between cores.
 */
#include "engine/api/ffpl_api.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "engine/api/ffp_api.h"
#include "engine/download/job_desc.h"
#include "engine/download/playlist_fetch.h"
#include "engine/playlist/playlist_text.h"
#include "engine/playlist/m3u8_parser.h"
#include "engine/support/ffp_string.h"

bool ffpl_local_entries_only(const char* path)
{
    // Null, empty and web paths are refused at once.
    if (!path || !*path || ffp_is_web_address(path))
        return false;
    // A download job's folder is told by its job file, not by the look of
    // its addresses: most packagers write relative ones, and only the job
    // knows where their kept parts are.
    std::string folder = path;
    size_t slash = folder.rfind('/');
    // The folder keeps its trailing slash: "/a/b/list.m3u8" gives "/a/b/", so the job file is
    // "/a/b/desc". A bare file name gives an empty folder, so "desc" is looked up in the working
    // directory.
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    JobDesc desc;
    if (job_desc_load(folder + "desc", &desc))
        return false;
    RefPtr<CM3U8Parser> parser = new CM3U8Parser();
    if (!parser->Parse(path))
        return false;
    int count = 0;
    // In a variant playlist every variant must have a local URI; a playlist with no variants gives
    // false.
    if (parser->IsVariant()) {
        VariantInfo variant;
        for (; parser->GetVariant(count, &variant); count++)
            if (!variant.uri || ffp_is_web_address(variant.uri))
                return false;
        return count > 0;
    }
    SegmentInfo segment;
    // In a media playlist every segment must be readable and local; an empty one gives false.
    for (; count < parser->GetSegmentCount(); count++)
        if (!parser->GetSegment(count, &segment) || !segment.uri || ffp_is_web_address(segment.uri))
            return false;
    return count > 0;
}

int ffpl_list_variants(const char* url, std::vector<FfplVariant>* out)
{
    out->clear();
    if (!url || !*url)
        return -1;
    std::string local = url, base = url, folder;
    if (ffp_is_web_address(url)) {
        // mkdtemp overwrites the X characters in place, so afterwards pattern holds the folder it
        // created.
        char pattern[] = "/tmp/vexa-variants-XXXXXX";
        if (!mkdtemp(pattern))
            return -1;
        folder = pattern;
        local = folder + "/list.m3u8";
        PlaylistFetch fetch(url);
        if (fetch.Fetch(local) != PLAYLIST_FETCH_PLAYLIST) {
            rmdir(folder.c_str());
            return -1;
        }
        // A non-empty final URL from the fetch becomes the base that relative variant URIs are
        // resolved against.
        if (!fetch.final_url().empty())
            base = fetch.final_url();
    }
    RefPtr<CM3U8Parser> parser = new CM3U8Parser();
    bool parsed = parser->Parse(local.c_str());
    // The temporary file and folder are removed before the parse result is checked, so they are
    // cleaned up on both outcomes.
    if (!folder.empty()) {
        unlink(local.c_str());
        rmdir(folder.c_str());
    }
    if (!parsed)
        return -1;
    for (int i = 0; i < parser->GetVariantCount(); i++) {
        VariantInfo variant;
        VariantAttributes attributes;
        // A variant missing either its info or its attributes is skipped, so the result can be
        // smaller than GetVariantCount.
        if (!parser->GetVariant(i, &variant) || !parser->GetVariantAttributes(i, &attributes))
            continue;
        FfplVariant item;
        item.bandwidth = attributes.bandwidth;
        item.width = attributes.width;
        item.height = attributes.height;
        item.codecs = attributes.codecs;
        // A variant with a null URI is resolved as an empty string against the base.
        item.url = ResolveUrl(base, variant.uri ? variant.uri : "");
        out->push_back(item);
    }
    return int(out->size());
}

FFPlayerHandle* ffpl_open(const RefPtr<VPlaylistCatchManager>& manager, const char* path, double start_seconds, int mode,
                          IVideoSurface* delegate, const char* folder)
{
    return ff_playlist_open(manager, path, start_seconds, mode, delegate, folder);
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
    // The integer division comes before the conversion to double, so 90500 gives 90.0, not 90.5.
    return handle ? double(handle->player->GetTotalDuration() / 1000) : 0;
}

double ffpl_position(FFPlayerHandle* handle) { return ff_playlist_position(handle); }

// The size of the current core once it has read it; between cores (and
// before the next one has opened) the last one known.
namespace {
// Runs under core_lock. Only a positive width updates the three fields, so a null core or one that
// has not read its size keeps the last values.
void remember_size(FFPlayerHandle* handle)
{
    FfpLock hold(&handle->core_lock);
    int width = ffp_video_width(handle->core);
    if (width > 0) {
        handle->video_width = width;
        handle->video_height = ffp_video_height(handle->core);
        handle->sample_aspect = ffp_sample_aspect(handle->core);
    }
}
}  // namespace

int ffpl_video_width(FFPlayerHandle* handle)
{
    if (!handle)
        return 0;
    remember_size(handle);
    return handle->video_width;
}

int ffpl_video_height(FFPlayerHandle* handle)
{
    if (!handle)
        return 0;
    remember_size(handle);
    return handle->video_height;
}

double ffpl_sample_aspect(FFPlayerHandle* handle)
{
    if (!handle)
        return 1.0;
    remember_size(handle);
    // Until some size has been seen, the aspect reads as 1.0, whatever value is stored.
    return handle->video_width > 0 ? handle->sample_aspect.load() : 1.0;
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
    // Frame counts are summed with those of the closed cores; lateness takes the larger of the two
    // values.
    stats.frames_shown += handle->closed_stats.frames_shown;
    stats.frames_skipped += handle->closed_stats.frames_skipped;
    if (handle->closed_stats.max_lateness_ms > stats.max_lateness_ms)
        stats.max_lateness_ms = handle->closed_stats.max_lateness_ms;
    return stats;
}

bool ffpl_media_info(FFPlayerHandle* handle, FFPMediaInfo* info)
{
    if (!handle) {
        if (info)
            *info = FFPMediaInfo{};
        return false;
    }
    FfpLock hold(&handle->core_lock);
    if (!ffp_media_info(handle->core, info))
        return false;
    int64_t total = handle->player->GetTotalDuration();
    // A positive playlist total replaces the core's own duration: 600000 gives 600.0.
    if (total > 0)
        info->duration = double(total) / 1000;
    return true;
}

void ffpl_set_volume(FFPlayerHandle* handle, int percent)
{
    if (!handle)
        return;
    // Under the core lock: a core being put in place takes the new value.
    FfpLock hold(&handle->core_lock);
    // The handle stores the clamped value; the core clamps the raw percent itself.
    handle->volume = ffp_clamp_volume(percent);
    ffp_set_volume(handle->core, percent);
}

int ffpl_volume(FFPlayerHandle* handle) { return handle ? handle->volume.load() : 0; }

void ffpl_set_muted(FFPlayerHandle* handle, bool muted)
{
    if (!handle)
        return;
    FfpLock hold(&handle->core_lock);
    // The flag is stored on the handle as well, so ffpl_is_muted answers even with no core in
    // place.
    handle->muted = muted;
    ffp_set_muted(handle->core, muted);
}

bool ffpl_is_muted(FFPlayerHandle* handle) { return handle && handle->muted; }
