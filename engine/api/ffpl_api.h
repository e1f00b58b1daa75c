// Playlist playback through the function interface: a local playlist played
// through the playlist player and the download manager shared with the
// offline downloads. Every function accepts a null handle. Opening returns
// at once and reports through events, as ffp_open does (see ffp_api.h): only
// reading the local playlist file happens on the caller's thread, and an
// unreadable one gives null.
#pragma once

#include "download/VPlaylistCatchManager.h"
#include "pipeline/FFPlaylistPlayer.h"

FFPlayerHandle* ffpl_open(const RefPtr<VPlaylistCatchManager>& manager, const char* path, double start_seconds, int mode,
                          IVideoSurface* delegate);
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
