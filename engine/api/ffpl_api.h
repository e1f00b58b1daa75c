// Playlist playback through the function interface: a local playlist played
// through the playlist player and the download manager shared with the
// offline downloads. Every function accepts a null handle.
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
