// Playlist playback through the function interface: a local playlist, or a
// web playlist address, played through the playlist player and the download
// manager shared with the offline downloads. Every function accepts a null
// handle. Opening returns at once and reports through events, as ffp_open
// does (see ffp_api.h): only reading a local playlist file happens on the
// caller's thread, and an unreadable one gives null. A web address (http://
// or https://) is fetched into `folder` on the engine's own thread, never the
// caller's; its failure ends in 305 and closing the handle meanwhile cancels
// the fetch. Without a folder a web address gives null. A master playlist
// plays its first variant. The folder keeps the job's files (the playlist,
// its entries as they download), so the same folder resumes a later run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/download/VPlaylistCatchManager.h"
#include "engine/pipeline/FFPlaylistPlayer.h"

// One variant of a master playlist, as ffpl_list_variants tells it.
struct FfplVariant {
    int64_t bandwidth = 0;  // bits per second; 0 when not stated
    int32_t width = 0, height = 0;  // 0 when not stated
    std::string codecs;     // empty when not stated
    std::string url;        // resolved against the playlist's address
};

// The variants of the master playlist at `url` (a web address, fetched into a
// temporary folder removed afterwards, or a local file), in file order.
// Returns their count (0 for a media playlist), or -1 when the playlist
// cannot be had or read. Blocks while fetching.
int ffpl_list_variants(const char* url, std::vector<FfplVariant>* out);

// True for a local M3U8 whose entries (or variants) are all local files, as
// a segmented recording on disk: the playlist player fetches entries into
// download items and cannot read those, while FFmpeg's own HLS reader
// (ffp_open) plays them, relative paths included. False for web addresses,
// unreadable files, playlists with any web entry, and every playlist in a
// download job's folder (one holding the job's "desc"): its entries are the
// job's kept parts, whatever addresses the playlist names.
bool ffpl_local_entries_only(const char* path);

FFPlayerHandle* ffpl_open(const RefPtr<VPlaylistCatchManager>& manager, const char* path, double start_seconds, int mode,
                          IVideoSurface* delegate, const char* folder = nullptr);
IVideoSurface* ffpl_close(FFPlayerHandle* handle);
void ffpl_play(FFPlayerHandle* handle);
void ffpl_pause(FFPlayerHandle* handle);
void ffpl_seek(FFPlayerHandle* handle, double seconds);
// Whole seconds.
double ffpl_duration(FFPlayerHandle* handle);
double ffpl_position(FFPlayerHandle* handle);
int ffpl_video_width(FFPlayerHandle* handle);
int ffpl_video_height(FFPlayerHandle* handle);
double ffpl_sample_aspect(FFPlayerHandle* handle);
CapturedImage* ffpl_capture(FFPlayerHandle* handle);
// Figures of the current core (zeros between cores).
FFPStats ffpl_stats(FFPlayerHandle* handle);
// The current resource's information, the duration being the playlist's.
bool ffpl_media_info(FFPlayerHandle* handle, FFPMediaInfo* info);
// Volume and mute, kept for every resource of the playlist.
void ffpl_set_volume(FFPlayerHandle* handle, int percent);
int ffpl_volume(FFPlayerHandle* handle);
void ffpl_set_muted(FFPlayerHandle* handle, bool muted);
bool ffpl_is_muted(FFPlayerHandle* handle);
