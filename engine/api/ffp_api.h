// The player function interface: plain functions over opaque handles.
//
// A PlayerCore plays one file or URL directly; an FFPlayerHandle plays a
// playlist through the playlist player and the download manager; a
// subtitle-only context shows the engine's subtitles for another player.
// Every function accepts a null handle and gives a neutral result. Call them
// from one thread (the user interface's); events arrive on engine threads.
//
// Opening never waits for the input: ffp_open and ffpl_open return at once
// with a handle (null only for unusable arguments), and the opening goes on
// on engine threads. It ends in event 300 (playing; 309 and 306 come first)
// or in 305 (cannot be opened). Until 300 the queries give their neutral
// results, and play, pause and seek are kept for when it plays. Closing the
// handle at any moment cancels an opening under way within about a second,
// without a 305. A source that sends nothing for the stall time-out (15 s
// unless set with ffp_set_stall_timeout) ends in 305, while opening as while
// playing; a source that fails for good mid-stream sends 305 at once, and the
// handle then waits to be closed.
#pragma once

#include <cstdint>

#include "engine/pipeline/player_core.h"
#include "engine/pipeline/video_surface.h"

// Direct playback. `start_seconds` <= 0 opens without a start seek; `sink`
// and `io` may be null: without a sink every event goes to the delegate.
// Returns at once (see above); null only without a path.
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
// What the input holds, for the screen's information panel. False (and
// `info` left empty) until the core plays, or for a null core.
bool ffp_media_info(PlayerCore* core, FFPMediaInfo* info);
// Sound volume in percent (0 to 100, clamped), applied to the samples, and a
// mute switch that keeps the volume. Neutral results: 0 and false.
void ffp_set_volume(PlayerCore* core, int percent);
// `percent` brought into 0 to 100, as ffp_set_volume keeps it.
int ffp_clamp_volume(int percent);
int ffp_volume(PlayerCore* core);
void ffp_set_muted(PlayerCore* core, bool muted);
bool ffp_is_muted(PlayerCore* core);

// Subtitles of a playing core. The embedded tracks the engine can show
// (text, SubRip, SSA/ASS, MP4 timed text) are listed once the core plays
// (event 300): up to `max` go into `tracks`, and the result is how many
// there are (0 before playing, for a null core or a null `tracks` with
// `max` 0 asks only the count).
int ffp_subtitle_tracks(PlayerCore* core, FFPSubtitleTrack* tracks, int max);
// The subtitles chosen now: a track id, FFP_SUBTITLE_FILE or
// FFP_SUBTITLE_NONE (also for a null core). The input's own choice (its best
// text track) counts until the caller chooses.
int ffp_subtitle_selection(PlayerCore* core);
// Shows the listed track `id` instead of whatever showed before, or nothing
// for FFP_SUBTITLE_NONE. Returns at once; the choice takes effect on the
// read thread within a moment, and a track chosen while playing shows from
// the current position on. False for a null core or an id not listed (once
// the core plays; before, any id is kept and checked then).
bool ffp_select_subtitle_track(PlayerCore* core, int id);
// Shows the subtitle file `path` (SubRip, SubViewer, SSA/ASS) instead of
// whatever showed before, following the playing video's clock; null or
// empty shows nothing. The file is read on the engine's subtitle thread: a
// file that cannot be read or parsed shows nothing, and the video plays on.
// False for a null core or a path longer than the engine keeps.
bool ffp_set_subtitle_file(PlayerCore* core, const char* path);

// The stall time-out of every handle opened afterwards, in seconds (> 0).
void ffp_set_stall_timeout(double seconds);
// A PEM file of CA certificates that every https connection opened
// afterwards trusts, the engine's own and FFmpeg's alike; null or empty:
// the system's trust store only. Every https connection checks the
// server's chain and name, and an untrusted server fails the open (305).
void ffp_set_ca_file(const char* path);

// Subtitle-only context: shows the entries of `path` following the clock set
// with ffsub_set_clock. Null without a path or when the thread cannot start.
// Closed with ffp_close.
PlayerCore* ffsub_open(const char* path, double start_seconds, IVideoSurface* delegate);
// Sets the subtitle clock; the first call with `first` 1 also sets the start
// and returns 1. Otherwise returns 2 (0 for a null context). Every call with
// `first` 1, and every clock that goes back, restarts the subtitles from the
// new time (the other player seeked).
int ffsub_set_clock(PlayerCore* context, double seconds, int first);
