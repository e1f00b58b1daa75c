// The player function interface: plain functions over opaque handles.
//
// A PlayerCore plays one file or URL directly; an FFPlayerHandle plays a
// playlist through the playlist player and the download manager; a
// subtitle-only context shows the engine's subtitles for another player.
// Every function accepts a null handle and gives a neutral result. Call them
// from one thread (the user interface's); events arrive on engine threads.
#pragma once

#include <cstdint>

#include "pipeline/player_core.h"
#include "pipeline/video_surface.h"

// Direct playback. `start_seconds` <= 0 opens without a start seek; `sink`
// and `io` may be null. Returns the core, or null when the input cannot be
// opened.
PlayerCore* ffp_open(const char* path, double start_seconds, const char* subtitle_path, int embedded_subtitles,
                     IVideoSurface* delegate, const FFPEventSink* sink = nullptr, const FFPIo* io = nullptr);
// Closes the core, joining its threads; returns its delegate.
IVideoSurface* ffp_close(PlayerCore* core);
void ffp_play(PlayerCore* core);
void ffp_pause(PlayerCore* core);
bool ffp_is_paused(PlayerCore* core);
// Seeks to `seconds` from the stream start.
void ffp_seek(PlayerCore* core, double seconds);
double ffp_duration(PlayerCore* core);
double ffp_position(PlayerCore* core);
int ffp_video_width(PlayerCore* core);
int ffp_video_height(PlayerCore* core);
double ffp_sample_aspect(PlayerCore* core);
// A snapshot of the current picture (blocks up to about a second); free it
// with captured_image_free. Null for a null core.
CapturedImage* ffp_capture(PlayerCore* core);
void ffp_post_event(PlayerCore* core, int code, int64_t arg);
// Playback figures; zeros for a null core.
FFPStats ffp_stats(PlayerCore* core);

// Subtitle-only context: shows the entries of `path` following the clock set
// with ffsub_set_clock. Null without a path or when the thread cannot start.
// Closed with ffp_close.
PlayerCore* ffsub_open(const char* path, double start_seconds, IVideoSurface* delegate);
// Sets the subtitle clock; the first call with `first` 1 also sets the start
// and returns 1. Otherwise returns 2 (0 for a null context).
int ffsub_set_clock(PlayerCore* context, double seconds, int first);
