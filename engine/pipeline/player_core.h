// PlayerCore: plays one media resource (a file, a URL, or a resource served
// by the playlist player through the I/O wrapper) with FFmpeg.
//
// Design: a core owns a read thread that opens the input and demuxes into
// three bounded packet queues (audio, video, subtitle), a video thread that
// decodes and paces pictures against the master clock, an optional subtitle
// thread, and an audio queue whose output call-backs (on the run-loop thread)
// decode audio and keep the master clock. `ffp_core_open` only starts the read
// thread: opening goes on there and ends in event 300 or 305, so no caller
// waits on a network or a device. `ffp_core_close` sets `abort`, wakes the
// queues, joins every thread and frees everything. FFmpeg's blocking calls
// are interrupted through the interrupt call-back once `abort` is set, and
// also when the source sends nothing for the stall time-out.
//
// Shared fields are atomics (the clock fields are single stores read by other
// threads without a lock) or are guarded by the lock named beside them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/pipeline/packet_queue.h"
#include "engine/pipeline/subtitle_reader.h"
#include "engine/pipeline/video_surface.h"
#include "engine/platform/audio_queue.h"
#include "engine/support/ffp_sync.h"
#include "engine/support/ffp_thread.h"

struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct SwrContext;

// Engine events: (code, argument).
enum FFPEventCode : int {
    FFP_EVENT_PLAYING = 300,      // after opening and whenever playback resumes
    FFP_EVENT_STOPPED = 301,      // aborted; sent as the read thread ends
    FFP_EVENT_PAUSED = 302,
    FFP_EVENT_POSITION = 303,     // ms from the start of the resource
    FFP_EVENT_END = 304,          // end of the resource, queues drained
    FFP_EVENT_OPEN_FAILED = 305,  // input or stream information failed
    FFP_EVENT_DURATION = 306,     // ms
    FFP_EVENT_BUFFERING = 308,    // percent 0..100, network inputs only
    FFP_EVENT_OPENED = 309,       // input open, stream information not yet read
    FFP_EVENT_SEEK = 310,         // 1 started, 0 finished
    FFP_EVENT_PROGRESS = 311,     // download progress of a playlist's job
    FFP_EVENT_AUDIO_DEVICE_LOST = 312,  // the sound device went away (argument 0): pause
    FFP_EVENT_UNSUPPORTED_FORMAT = 1001,  // argument: FFmpeg pixel format
    FFP_EVENT_VIDEO_FAILED = 1002,
};

// Receives every event of a core when given; called on the core's threads.
struct FFPEventSink {
    void (*function)(void* context, int code, int64_t arg) = nullptr;
    void* context = nullptr;
};

// A byte source standing in for the input URL (the playlist player's
// resources). Calls come from the read thread.
struct FFPIo {
    void* context = nullptr;
    // Opens `filename`; fills its size (0 when unknown), whether it can seek
    // and whether it is complete.
    bool (*open)(void* context, const char* filename, uint64_t* size, bool* seekable, bool* complete) = nullptr;
    // Bytes read, 0 at the end, negative on failure.
    int (*read)(void* context, uint8_t* buffer, int length) = nullptr;
    uint64_t (*tell)(void* context) = nullptr;
    uint64_t (*size)(void* context) = nullptr;
    bool (*seek)(void* context, uint64_t position) = nullptr;
    void (*close)(void* context, const char* filename) = nullptr;
};

// Playback figures for tools and benchmarks.
struct FFPStats {
    int frames_shown;
    int frames_skipped;       // packets whose picture was not decoded because playback ran late
    double max_lateness_ms;   // worst lateness of a shown picture
};

// What an input holds (empty strings and zeros for what it lacks).
struct FFPMediaInfo {
    char container[64];     // the demuxer's name, e.g. "mov,mp4,m4a,3gp,3g2,mj2" or "mpegts"
    double duration;        // seconds, 0 when unknown
    int64_t bit_rate;       // bits per second of the whole input, 0 when unknown
    char video_codec[32];   // e.g. "h264"
    int width;
    int height;
    double frame_rate;      // pictures per second
    char audio_codec[32];   // e.g. "aac"
    int sample_rate;
    int channels;
};

// An embedded subtitle track the engine can show (plain text, SubRip, SSA/ASS
// or MP4 timed text).
struct FFPSubtitleTrack {
    int id;              // the stream's index in the input: what selecting takes
    char language[16];   // as the input names it ("chi", "eng"), empty when unknown
    char title[128];     // the track's own title, empty when none
    char codec[32];      // e.g. "subrip", "ass", "mov_text"
    bool is_default;     // the input marks the track as its default
};

// What the subtitle choice of a core holds (besides a track id >= 0).
constexpr int FFP_SUBTITLE_NONE = -1;
constexpr int FFP_SUBTITLE_FILE = -2;
// Tracks listed per input, at most: more is a damaged or hostile file.
constexpr int FFP_MAX_SUBTITLE_TRACKS = 64;

// A snapshot of the current picture: RGBA, 4 bytes per pixel.
struct CapturedImage {
    uint8_t* pixels;  // malloc'ed, owned by the caller; null when the capture timed out
    int width;
    int height;
    int stride;       // width × 4
    double sample_aspect;
};
void captured_image_free(CapturedImage* image);

constexpr int FFP_PATH_MAX = 1024;
constexpr int AUDIO_BUFFER_COUNT = 3;

struct PlayerCore {
    char filename[FFP_PATH_MAX] = {};
    // The subtitle file shown, empty when none. Set before the threads start;
    // afterwards changed by the read thread under option_lock.
    char subtitle_path[FFP_PATH_MAX] = {};
    IVideoSurface* delegate = nullptr;
    FFPEventSink event_sink;
    FFPIo io;
    bool has_io = false;

    int64_t start_position_us = 0;
    bool has_start_position = false;
    std::atomic<bool> abort{false};
    bool embedded_subtitles = false;
    bool network = false;      // "http://" inputs and wrapper inputs
    std::atomic<bool> buffering{false};
    int autoexit = 1;
    int loop = 1;
    bool subtitle_only = false;  // a subtitle context without input (system player)

    // Opening state; the read thread also waits on open_cond for the close
    // once its source has failed for good.
    ffp_mutex_t open_lock;
    ffp_cond_t open_cond;
    int open_result = 0;  // guarded by open_lock: 0 opening, 1 opened, negative failed

    // Threads that wait for a change (pause, seek, room in the queues, close,
    // a snapshot request) wait on this instead of polling; every change
    // bumps wake_count and wakes them all.
    ffp_mutex_t wake_lock;
    ffp_cond_t wake_cond;
    uint64_t wake_count = 0;  // guarded by wake_lock

    // Stall watch of the read thread's blocking FFmpeg calls (read thread only).
    int64_t watch_since_us = 0;      // 0: no blocking call is watched
    int64_t watch_last_pos = -1;     // the source's byte position last seen
    AVFormatContext* watch_ic = nullptr;
    // Inputs FFmpeg opens inside the source (a web playlist's entries), with
    // the open and close functions they would have used otherwise.
    std::vector<AVIOContext*> nested_inputs;
    int (*ffmpeg_io_open)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
    int (*ffmpeg_io_close2)(AVFormatContext*, AVIOContext*) = nullptr;
    bool watch_buffering = false;    // a 308 was sent for the stall under way
    bool open_done = false;          // the input is open and playing
    std::atomic<bool> stalled{false};
    int fifo_fd = -1;                // a named pipe opened without blocking, read through "pipe:"

    // Pause and seek requests from the caller; executed by the read thread.
    std::atomic<bool> paused{false};
    bool last_paused = false;          // read thread only
    std::atomic<int64_t> pause_started_us{0};  // caller thread: the moment of the pause, 0 while playing
    // Odd while a pause or resume moves the pause mark and the clock base
    // together, so that a reader never pairs one's old value with the
    // other's new one (see core_clock_us).
    std::atomic<uint32_t> pause_epoch{0};
    ffp_mutex_t option_lock;
    bool seek_req = false;             // guarded by option_lock, like the seek fields; cleared when taken
    int64_t seek_pos_us = 0;
    int64_t seek_rel = 0;
    int seek_flags = 0;                // bit 2: by bytes
    bool seek_quiet = false;           // the engine's own seek (a subtitle track chosen): no 310
    std::atomic<bool> seeking{false};  // a request is pending
    // Cleared (under option_lock) once the read thread carries out no more
    // seeks: it played to the end or its source failed for good.
    std::atomic<bool> serves_seeks{true};

    // Demuxer, owned by the read thread.
    AVFormatContext* ic = nullptr;
    AVIOContext* pb = nullptr;  // the I/O wrapper when `has_io`
    std::atomic<bool> io_error{false};
    std::atomic<bool> io_eof{false};
    // Set by the read thread while it opens; read by every thread (the
    // subtitle thread starts before the input is open).
    std::atomic<int> audio_stream{-1};
    std::atomic<int> video_stream{-1};
    std::atomic<int> subtitle_stream{-1};
    std::atomic<int> duration_ms{0};
    // Set by the read thread once the streams are open (before event 300).
    std::atomic<int> video_width{0};
    std::atomic<int> video_height{0};
    std::atomic<double> sample_aspect{1.0};
    double subtitle_time_base = 0;     // option_lock once playing, like subtitle_codec_id
    int subtitle_codec_id = 0;
    // The subtitle choice. The caller records a request (option_lock); the
    // read thread carries it out at the head of its loop, which owns the
    // demuxer's streams, and bumps subtitle_source_serial: the subtitle
    // thread then takes its new source.
    bool subtitle_req = false;                 // option_lock, like the two below
    int subtitle_req_track = FFP_SUBTITLE_NONE;
    std::string subtitle_req_path;
    int subtitle_choice = FFP_SUBTITLE_NONE;   // option_lock: the latest choice, requested or made at open
    std::vector<FFPSubtitleTrack> subtitle_tracks;  // option_lock: listed while opening
    std::atomic<int> subtitle_source_serial{0};
    PacketQueue audioq;
    PacketQueue videoq;
    PacketQueue subtitleq;

    // Audio output: used only by the audio call-backs once started.
    AVCodecContext* audio_ctx = nullptr;
    SwrContext* swr = nullptr;
    AVFrame* audio_frame = nullptr;
    AudioQueueRef audio_queue = nullptr;
    int audio_channels = 0;
    int audio_rate = 0;
    std::atomic<int> volume{100};     // percent, applied to the samples as they are queued
    std::atomic<bool> muted{false};
    std::vector<uint8_t> audio_buf;
    size_t audio_buf_index = 0;
    double audio_clock = 0;        // seconds: time of the next sample to be queued
    double last_audio_pts = 0;
    bool have_audio_pts = false;
    double audio_ts_offset = 0;    // seconds added to timestamps that restarted
    std::atomic<bool> position_reported{false};
    std::atomic<bool> audio_started{false};   // the first audio timestamp was seen
    std::atomic<bool> wait_for_video{false};  // after a seek: audio waits for the first picture

    // Clock.
    std::atomic<int64_t> clock_base_us{0};  // system µs at which stream time 0 plays; 0 = none
    std::atomic<double> master_clock{0};    // seconds
    std::atomic<double> stream_start{0};    // seconds: the input's start time, set while opening
    std::atomic<double> lateness{0};        // seconds: master clock minus the last picture's time
    float rate = 1.0f;
    std::atomic<double> last_position{0};   // seconds: last position reported (303)

    // Video output, owned by the video thread.
    AVCodecContext* video_ctx = nullptr;
    int wdiv = 0;
    int hdiv = 0;
    double video_ts_offset = 0;
    double last_video_pts = 0;
    bool have_video_pts = false;
    std::atomic<double> first_picture_time{0};   // after the last flush
    std::atomic<bool> picture_since_flush{false};
    std::atomic<bool> refresh_once{false};
    std::atomic<bool> video_busy{false};         // the video thread holds a packet
    std::atomic<bool> video_gone{false};         // the video thread ended early: nothing waits for pictures
    std::atomic<double> first_pts{-1};           // first decoded time of the stream, for subtitles (seconds)
    std::atomic<int> seek_serial{0};             // bumped at every seek, watched by subtitles
    // After a seek, pictures and sound before this time (seconds, on the
    // pictures' clock) are decoded but not played: playback lands exactly.
    std::atomic<double> seek_drop_before{-1};

    // Snapshot handshake.
    ffp_mutex_t capture_lock;
    std::atomic<bool> capture_req{false};
    uint16_t* capture_buf = nullptr;  // guarded by capture_lock, like its size
    int capture_width = 0;
    int capture_height = 0;

    // Threads.
    ffp_thread_t read_thread{};
    ffp_thread_t video_thread{};
    ffp_thread_t subtitle_thread{};
    bool read_thread_started = false;
    bool video_thread_started = false;
    bool subtitle_thread_started = false;

    // Subtitle clock of the subtitle-only context (seconds), set by the caller.
    std::atomic<double> subtitle_clock{0};
    std::atomic<bool> subtitle_start_set{false};
    std::atomic<int64_t> subtitle_start_us{0};

    FFPMediaInfo media_info{};  // guarded by option_lock, like media_info_ready
    bool media_info_ready = false;

    // Figures.
    std::atomic<int> frames_shown{0};
    std::atomic<int> frames_skipped{0};
    std::atomic<double> max_lateness{0};
};

// Process-wide set-up (FFmpeg network, the flush packet); safe to repeat.
void ffp_core_global_init();

// The locks, conditions and packet queues every core needs before its first
// thread starts (a playing core and a subtitle-only one alike).
void ffp_core_init_sync(PlayerCore* core);

// Starts opening `filename` (or, with `io`, the wrapper's resource of that
// name) to play from `start_seconds` (> 0) or the start, and returns at once:
// the read thread opens the input and reports 309 and 300 once it plays, or
// 305 when it cannot be opened. Closing the core cancels an open under way.
// Null only without a filename or when no thread can start. `sink` and `io`
// may be null.
PlayerCore* ffp_core_open(const char* filename, double start_seconds, const char* subtitle_path,
                          int embedded_subtitles, IVideoSurface* delegate, const FFPEventSink* sink,
                          const FFPIo* io);
// Stops every thread and frees the core; returns its delegate.
IVideoSurface* ffp_core_close(PlayerCore* core);
void ffp_core_toggle_pause(PlayerCore* core);
// Records a seek, replacing one the read thread has not taken yet; executed
// by the read thread, which sends 310 (0) once per request it takes.
enum FFPSeekResult : int {
    FFP_SEEK_REFUSED = -1,  // the read thread takes no more seeks (ended or failed): reopen
    FFP_SEEK_REPLACED = 0,  // replaced a waiting request: one 310 answers both
    FFP_SEEK_NEW = 1,       // a new request: a 310 will answer it
};
int ffp_core_seek(PlayerCore* core, int64_t pos_us, int64_t rel_us, bool by_bytes);
// Sends an event: to the sink when there is one, otherwise to the delegate;
// 1001 and 1002 always go to the delegate.
void ffp_core_post_event(PlayerCore* core, int code, int64_t arg);
// Stream components, opened and closed by the read thread.
bool core_stream_component_open(PlayerCore* core, int stream_index);
void core_stream_component_close(PlayerCore* core, int stream_index);

// Threads of a core.
void* core_read_thread(void* arg);
void* core_video_thread(void* arg);
// Reads the subtitle file (when the core has one) and shows its entries, or
// shows embedded subtitle packets; follows the core's subtitle choice.
void* core_subtitle_thread(void* arg);
// Starts the core's subtitle thread unless it runs or the core is closing;
// false when it cannot start. Any thread of the core's owner or its read
// thread.
bool core_start_subtitle_thread(PlayerCore* core);
// Records a subtitle choice (a track id, or FFP_SUBTITLE_FILE with `path`,
// or FFP_SUBTITLE_NONE), replacing one not yet carried out.
void core_request_subtitles(PlayerCore* core, int track, const char* path);

// Audio output.
bool audio_open(PlayerCore* core, int sample_rate, int channels);
void audio_close(PlayerCore* core);
void audio_pause_resume(PlayerCore* core);

// Snapshot of the current picture; blocks up to about a second.
CapturedImage* core_capture(PlayerCore* core);

// Blocking FFmpeg calls of any core give up after the source sent nothing for
// this long (ms; the default is 15 s). Process-wide.
void ffp_core_set_stall_timeout_ms(int ms);
int ffp_core_stall_timeout_ms();

// Wakes every thread of the core that waits for a change.
void core_wake(PlayerCore* core);
// The number of changes so far; pass it to core_wait after looking at the
// state, so that a change in between is not slept through.
uint64_t core_wake_count(PlayerCore* core);
// Waits until a change after `seen`, at most `timeout_us`.
void core_wait(PlayerCore* core, uint64_t seen, int64_t timeout_us);

// The master clock minus the stream start, seconds.
double core_position(PlayerCore* core);
// The wall clock in system µs for the stream clock: while paused it stands at
// the moment of the pause, so a picture or sound already on its way cannot
// carry the position on, and an anchor taken meanwhile counts as taken then.
int64_t core_clock_wall_us(PlayerCore* core);
// The stream clock in µs (wall clock less clock base) in `clock_us`, with the
// base and the pause mark read as one pair; false while no base is set.
bool core_clock_us(PlayerCore* core, int64_t* clock_us);
