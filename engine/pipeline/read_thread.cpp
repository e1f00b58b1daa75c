// The read thread of a core: opens the input (a URL or the I/O wrapper),
// picks and opens the streams, and demuxes into the packet queues until the
// end of the input or `abort`.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "engine/net/http_connection.h"
#include "engine/pipeline/player_core.h"
#include "engine/support/fault_guard.h"
#include "engine/support/ffp_clock.h"
#include "engine/support/ffp_string.h"

#include <string>
#include <vector>

namespace {

// The queues are full above this many bytes in total: memory stays bounded.
constexpr int MAX_QUEUE_SIZE = 1048576;
// Enough audio or video queued to stop reading for a while.
constexpr int AUDIO_QUEUE_FULL_BYTES = 262144;
constexpr int MIN_FRAMES = 10;
// Buffering starts when the queues hold this little.
constexpr int BUFFERING_LOW_BYTES = 16384;
constexpr int AUDIO_ENOUGH_BYTES = 4096;
constexpr int ENOUGH_PACKETS = 2;
// The I/O wrapper probes this many bytes and reads through a buffer this big.
constexpr int WRAPPER_PROBE_BYTES = 4309;
constexpr int WRAPPER_BUFFER_BYTES = 32768;
// Probing a file FFmpeg refused starts here and doubles up to the maximum.
constexpr int RETRY_PROBE_MIN = 2048;
constexpr int RETRY_PROBE_MAX = 1048576;

// Waits for a change give up after this long and look again: a safety net,
// not a pace (every change wakes them).
constexpr int64_t IDLE_WAIT_US = 1000000;
// A network read blocked this long counts as buffering, so the screen shows
// the stall instead of a frozen picture.
constexpr int64_t STALL_BUFFERING_US = 1000000;

// Where the watched input has read to, with the inputs opened inside it:
// the entries of a web playlist move while the playlist's own input stays.
int64_t watched_position(PlayerCore* core)
{
    AVFormatContext* ic = core->watch_ic;
    int64_t pos = ic && ic->pb ? ic->pb->pos : -1;
    for (AVIOContext* input : core->nested_inputs)
        pos += input->pos;
    return pos;
}

// FFmpeg calls this often while it waits: closing the core, or a source that
// sent nothing for the stall time-out, ends the wait.
int interrupt_check(void* opaque)
{
    auto* core = static_cast<PlayerCore*>(opaque);
    // A stalled source stays failed: a demuxer may still hand out what it
    // had, but the next wait ends at once.
    if (core->abort.load() || core->stalled.load())
        return 1;
    if (core->watch_since_us == 0)
        return 0;
    int64_t now = int64_t(ffp_now_us());
    int64_t pos = watched_position(core);
    if (pos != core->watch_last_pos) {
        core->watch_last_pos = pos;
        core->watch_since_us = now;
        return 0;
    }
    int64_t waited = now - core->watch_since_us;
    if (core->network && !core->watch_buffering && !core->buffering && waited > STALL_BUFFERING_US &&
        core->open_done) {
        core->watch_buffering = true;
        core->buffering = true;
        ffp_core_post_event(core, FFP_EVENT_BUFFERING, 0);
    }
    if (waited > int64_t(ffp_core_stall_timeout_ms()) * 1000) {
        core->stalled = true;
        return 1;
    }
    return 0;
}

// Watches the blocking FFmpeg calls made while it lives.
class StallWatch {
public:
    StallWatch(PlayerCore* core, AVFormatContext* ic) : _core(core)
    {
        core->watch_ic = ic;
        core->watch_last_pos = watched_position(core);
        core->watch_since_us = int64_t(ffp_now_us());
    }
    ~StallWatch()
    {
        _core->watch_since_us = 0;
        _core->watch_ic = nullptr;
    }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

private:
    PlayerCore* _core;
};

// FFmpeg's own https reader does not check the server unless told: it is
// told to, against what the engine's client trusts. Given for every web
// address, as an http address may redirect to https.
void add_tls_options(const char* url, AVDictionary** options)
{
    if (!ffp_is_web_address(url))
        return;
    av_dict_set(options, "tls_verify", "1", 0);
    std::string ca_file = http_default_ca_file();
    if (!ca_file.empty())
        av_dict_set(options, "ca_file", ca_file.c_str(), 0);
}

// FFmpeg opens and closes the inputs inside a source through these (every
// nested format context shares the opaque core): the stall watch sees them.
int open_nested_input(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options)
{
    auto* core = static_cast<PlayerCore*>(s->opaque);
    AVDictionary* own_options = nullptr;
    if (!options)
        options = &own_options;
    add_tls_options(url, options);
    int result = core->ffmpeg_io_open(s, pb, url, flags, options);
    av_dict_free(&own_options);
    // The source's own input is watched through its context.
    if (result >= 0 && *pb && pb != &s->pb)
        core->nested_inputs.push_back(*pb);
    return result;
}

int close_nested_input(AVFormatContext* s, AVIOContext* pb)
{
    auto* core = static_cast<PlayerCore*>(s->opaque);
    std::vector<AVIOContext*>& inputs = core->nested_inputs;
    inputs.erase(std::remove(inputs.begin(), inputs.end(), pb), inputs.end());
    return core->ffmpeg_io_close2(s, pb);
}

void signal_open(PlayerCore* core, int result)
{
    FfpLock hold(&core->open_lock);
    core->open_result = result;
    ffp_cond_signal(&core->open_cond);
}

void on_read_fault(void* user_data)
{
    auto* core = static_cast<PlayerCore*>(user_data);
    signal_open(core, -1);
}

// Releases the input: the demuxer, the owner's I/O and our I/O context.
void close_input(PlayerCore* core)
{
    avformat_close_input(&core->ic);
    core->nested_inputs.clear();
    if (core->fifo_fd >= 0) {
        close(core->fifo_fd);
        core->fifo_fd = -1;
    }
    if (core->has_io && core->io.close)
        core->io.close(core->io.context, core->filename);
    if (core->pb) {
        av_freep(&core->pb->buffer);
        avio_context_free(&core->pb);
    }
}

void print_error(const char* filename, int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    if (av_strerror(error, text, sizeof(text)) < 0)
        snprintf(text, sizeof(text), "%s", strerror(AVUNERROR(error)));
    fprintf(stderr, "%s: %s\n", filename, text);
}

// Opening failed: tell the delegate and the waiting opener, release the input.
void fail_open(PlayerCore* core, int result)
{
    print_error(core->filename, core->stalled ? AVERROR(ETIMEDOUT) : result);
    {
        FfpLock hold(&core->option_lock);
        core->serves_seeks = false;
        core->seek_req = false;
        core->seeking = false;
    }
    close_input(core);
    signal_open(core, -1);
    // Closing is not a failure: the owner that cancelled needs no report.
    if (!core->abort)
        ffp_core_post_event(core, FFP_EVENT_OPEN_FAILED, 0);
}

// I/O wrapper call-backs: FFmpeg reads the playlist player's resource.
int wrapper_read(void* opaque, uint8_t* buffer, int size)
{
    auto* core = static_cast<PlayerCore*>(opaque);
    int got = core->io.read(core->io.context, buffer, size);
    if (got > 0)
        return got;
    if (got == 0) {
        core->io_eof = true;
        return AVERROR_EOF;
    }
    core->io_error = true;
    return AVERROR(EIO);
}

int64_t wrapper_seek(void* opaque, int64_t offset, int whence)
{
    auto* core = static_cast<PlayerCore*>(opaque);
    uint64_t size = core->io.size ? core->io.size(core->io.context) : 0;
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return size ? int64_t(size) : -1;
    int64_t target;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = int64_t(core->io.tell ? core->io.tell(core->io.context) : 0) + offset;
    else if (whence == SEEK_END && size)
        target = int64_t(size) + offset;
    else
        return -1;
    if (target < 0 || (size && uint64_t(target) > size))
        return -1;
    if (!core->io.seek || !core->io.seek(core->io.context, uint64_t(target)))
        return -1;
    core->io_eof = false;
    return target;
}

// Opens the wrapper's resource: the first bytes decide the format, then
// FFmpeg reads through a custom I/O context.
int open_with_wrapper(PlayerCore* core, AVFormatContext* ic)
{
    uint64_t size = 0;
    bool seekable = true;
    bool complete = false;
    if (!core->io.open(core->io.context, core->filename, &size, &seekable, &complete))
        return AVERROR(EIO);
    uint8_t probe[WRAPPER_PROBE_BYTES + AVPROBE_PADDING_SIZE] = {};
    int have = 0;
    int got = 0;
    while (have < WRAPPER_PROBE_BYTES && !core->abort) {
        got = core->io.read(core->io.context, probe + have, WRAPPER_PROBE_BYTES - have);
        if (got <= 0)
            break;
        have += got;
    }
    // Nothing at all, and no failure: the owner skipped the resource (a lost
    // playlist entry within its budget). It ends like one played through.
    if (have == 0 && got == 0 && !core->abort)
        return AVERROR_EOF;
    if (have == 0 || !core->io.seek || !core->io.seek(core->io.context, 0))
        return AVERROR_INVALIDDATA;
    AVProbeData data{};
    data.filename = core->filename;
    data.buf = probe;
    data.buf_size = have;
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&data, 1, &score);
    if (!format)
        return AVERROR_INVALIDDATA;

    auto* buffer = static_cast<uint8_t*>(av_malloc(WRAPPER_BUFFER_BYTES));
    if (!buffer)
        return AVERROR(ENOMEM);
    // The "LIBFFP I/O wrapper": reads and seeks go to the playlist player.
    core->pb = avio_alloc_context(buffer, WRAPPER_BUFFER_BYTES, 0, core, wrapper_read, nullptr, wrapper_seek);
    if (!core->pb) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    if (!seekable) {
        core->pb->seekable = 0;
    }
    ic->pb = core->pb;
    ic->flags |= AVFMT_FLAG_CUSTOM_IO;
    core->network = true;
    return avformat_open_input(&ic, core->filename, format, nullptr);
}

// FFmpeg refused the input as invalid data: probe growing amounts of its
// first bytes and try each format that comes out best until one opens.
int open_with_retry_probe(PlayerCore* core, AVFormatContext** ic)
{
    AVIOContext* pb = nullptr;
    AVIOInterruptCB interrupt{interrupt_check, core};
    AVDictionary* options = nullptr;
    add_tls_options(core->filename, &options);
    int opened = avio_open2(&pb, core->filename, AVIO_FLAG_READ, &interrupt, &options);
    av_dict_free(&options);
    if (opened < 0)
        return AVERROR_INVALIDDATA;
    std::vector<uint8_t> bytes(RETRY_PROBE_MAX + AVPROBE_PADDING_SIZE);
    int have = avio_read(pb, bytes.data(), RETRY_PROBE_MAX);
    avio_closep(&pb);
    if (have <= 0)
        return AVERROR_INVALIDDATA;
    const AVInputFormat* tried[16] = {};
    int tried_count = 0;
    int result = AVERROR_INVALIDDATA;
    for (int size = RETRY_PROBE_MIN; size <= RETRY_PROBE_MAX && !core->abort; size *= 2) {
        int used = size < have ? size : have;
        std::vector<uint8_t> padded(bytes.begin(), bytes.begin() + used);
        padded.resize(size_t(used) + AVPROBE_PADDING_SIZE, 0);
        AVProbeData data{};
        data.filename = core->filename;
        data.buf = padded.data();
        data.buf_size = used;
        int score = 0;
        const AVInputFormat* format = av_probe_input_format3(&data, 1, &score);
        bool seen = false;
        for (int i = 0; i < tried_count; i++)
            seen = seen || tried[i] == format;
        if (format && score > 25 && !seen && tried_count < 16) {
            tried[tried_count++] = format;
            AVFormatContext* attempt = avformat_alloc_context();
            attempt->interrupt_callback = interrupt;
            AVDictionary* attempt_options = nullptr;
            add_tls_options(core->filename, &attempt_options);
            result = avformat_open_input(&attempt, core->filename, format, &attempt_options);
            av_dict_free(&attempt_options);
            if (result >= 0) {
                *ic = attempt;
                return result;
            }
        }
        if (used == have)
            break;
    }
    return result;
}

int open_input(PlayerCore* core)
{
    AVFormatContext* ic = avformat_alloc_context();
    if (!ic)
        return AVERROR(ENOMEM);
    ic->interrupt_callback.callback = interrupt_check;
    ic->interrupt_callback.opaque = core;
    int result;
    if (core->has_io) {
        result = open_with_wrapper(core, ic);
        if (result < 0 && ic && !core->pb) {
            avformat_free_context(ic);
        }
        // avformat_open_input frees the context on failure.
        if (result >= 0)
            core->ic = ic;
        return result;
    }
    AVDictionary* options = nullptr;
    if (strncasecmp(core->filename, "rtsp://", 7) == 0)
        av_dict_set(&options, "rtsp_transport", "tcp", 0);
    add_tls_options(core->filename, &options);
    core->network = ffp_is_web_address(core->filename);
    // A named pipe would block the open itself, where nothing can interrupt
    // it: it is opened without blocking and read through FFmpeg's pipe input,
    // whose waits the interrupt check ends.
    std::string url = core->filename;
    struct stat info{};
    if (stat(core->filename, &info) == 0 && S_ISFIFO(info.st_mode)) {
        core->fifo_fd = open(core->filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (core->fifo_fd < 0) {
            avformat_free_context(ic);
            return AVERROR(errno);
        }
        url = "pipe:" + std::to_string(core->fifo_fd);
    }
    core->ffmpeg_io_open = ic->io_open;
    core->ffmpeg_io_close2 = ic->io_close2;
    if (ic->io_open && ic->io_close2) {
        ic->opaque = core;
        ic->io_open = open_nested_input;
        ic->io_close2 = close_nested_input;
    }
    {
        // Watched through the context being opened: its input appears on it
        // as the open begins, and bytes that keep arriving while a slow
        // source delivers the header are progress, not a stall.
        StallWatch watch(core, ic);
        result = avformat_open_input(&ic, url.c_str(), nullptr, &options);
    }
    if (result < 0)
        core->nested_inputs.clear();  // closed with the context
    av_dict_free(&options);
    if (result == AVERROR_INVALIDDATA && core->fifo_fd < 0) {
        StallWatch watch(core, nullptr);
        result = open_with_retry_probe(core, &ic);
    }
    if (result >= 0) {
        core->ic = ic;
        ic->interrupt_callback.callback = interrupt_check;
        ic->interrupt_callback.opaque = core;
    }
    return result;
}

// A video stream whose pictures are still played.
bool has_video(PlayerCore* core) { return core->video_stream >= 0 && !core->video_gone; }

bool stream_has_enough(PlayerCore* core)
{
    // True when no present stream is short of data.
    bool audio_ok = core->audio_stream < 0 || packet_queue_bytes(&core->audioq) > AUDIO_ENOUGH_BYTES;
    bool video_ok = !has_video(core) || packet_queue_count(&core->videoq) >= ENOUGH_PACKETS;
    bool subtitle_ok = core->subtitle_stream < 0 || packet_queue_count(&core->subtitleq) >= ENOUGH_PACKETS;
    return audio_ok || video_ok || subtitle_ok;
}

int total_queued(PlayerCore* core)
{
    return packet_queue_bytes(&core->audioq) + packet_queue_bytes(&core->videoq) + packet_queue_bytes(&core->subtitleq);
}

bool queues_full(PlayerCore* core)
{
    if (total_queued(core) > MAX_QUEUE_SIZE)
        return true;
    bool audio = core->audio_stream < 0 || packet_queue_bytes(&core->audioq) > AUDIO_QUEUE_FULL_BYTES;
    bool video = !has_video(core) || packet_queue_count(&core->videoq) > MIN_FRAMES;
    bool subtitle = core->subtitle_stream < 0 || packet_queue_count(&core->subtitleq) > MIN_FRAMES;
    return audio && video && subtitle;
}

// About a second of packets of every present stream: enough to start
// playing a stream whose bit rate never fills the queues.
constexpr int PLAYABLE_AUDIO_PACKETS = 40;
constexpr int PLAYABLE_VIDEO_PACKETS = 25;

bool queues_playable(PlayerCore* core)
{
    bool audio = core->audio_stream < 0 || packet_queue_count(&core->audioq) >= PLAYABLE_AUDIO_PACKETS;
    bool video = !has_video(core) || packet_queue_count(&core->videoq) >= PLAYABLE_VIDEO_PACKETS;
    return audio && video;
}

bool queues_empty(PlayerCore* core)
{
    // Only streams being played drain; the others keep their opening flush packet.
    return (core->audio_stream < 0 || packet_queue_count(&core->audioq) == 0) &&
           (!has_video(core) || packet_queue_count(&core->videoq) == 0) &&
           (core->subtitle_stream < 0 || packet_queue_count(&core->subtitleq) == 0) && !core->video_busy;
}

void end_buffering(PlayerCore* core)
{
    if (!core->buffering)
        return;
    core->buffering = false;
    core_wake(core);
    if (core->network)
        ffp_core_post_event(core, FFP_EVENT_BUFFERING, 100);
}

// Subtitles played when the input is opened: text and SSA.
bool plays_at_open(AVCodecID id)
{
    return id == AV_CODEC_ID_TEXT || id == AV_CODEC_ID_SUBRIP || id == AV_CODEC_ID_SSA || id == AV_CODEC_ID_ASS;
}

// Subtitles the user may choose: those, and MP4's timed text.
bool can_show(AVCodecID id) { return plays_at_open(id) || id == AV_CODEC_ID_MOV_TEXT; }

void copy_tag(char* out, size_t size, AVDictionary* metadata, const char* key)
{
    AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    snprintf(out, size, "%s", entry && entry->value ? entry->value : "");
}

// The subtitle tracks the user can choose from, in the input's order.
void list_subtitle_tracks(PlayerCore* core)
{
    AVFormatContext* ic = core->ic;
    std::vector<FFPSubtitleTrack> tracks;
    for (unsigned i = 0; i < ic->nb_streams && tracks.size() < size_t(FFP_MAX_SUBTITLE_TRACKS); i++) {
        AVStream* stream = ic->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE || !can_show(stream->codecpar->codec_id))
            continue;
        FFPSubtitleTrack track{};
        track.id = int(i);
        copy_tag(track.language, sizeof(track.language), stream->metadata, "language");
        copy_tag(track.title, sizeof(track.title), stream->metadata, "title");
        snprintf(track.codec, sizeof(track.codec), "%s", avcodec_get_name(stream->codecpar->codec_id));
        track.is_default = (stream->disposition & AV_DISPOSITION_DEFAULT) != 0;
        tracks.push_back(track);
    }
    FfpLock hold(&core->option_lock);
    core->subtitle_tracks = std::move(tracks);
}

bool is_listed_track(PlayerCore* core, int id)
{
    FfpLock hold(&core->option_lock);
    for (const FFPSubtitleTrack& track : core->subtitle_tracks)
        if (track.id == id)
            return true;
    return false;
}

void choose_streams(PlayerCore* core)
{
    AVFormatContext* ic = core->ic;
    for (unsigned i = 0; i < ic->nb_streams; i++)
        ic->streams[i]->discard = AVDISCARD_ALL;
    list_subtitle_tracks(core);
    int video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int audio = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    int subtitle = av_find_best_stream(ic, AVMEDIA_TYPE_SUBTITLE, -1, audio >= 0 ? audio : video, nullptr, 0);
    if (audio >= 0)
        core_stream_component_open(core, audio);
    if (video >= 0)
        core_stream_component_open(core, video);
    // A choice made while the input opened is carried out by the loop.
    bool requested;
    {
        FfpLock hold(&core->option_lock);
        requested = core->subtitle_req;
    }
    if (subtitle >= 0 && core->embedded_subtitles && !requested &&
        plays_at_open(ic->streams[subtitle]->codecpar->codec_id) && core_stream_component_open(core, subtitle)) {
        FfpLock hold(&core->option_lock);
        if (!core->subtitle_req)
            core->subtitle_choice = subtitle;
    }
}

int64_t packet_time_us(AVFormatContext* ic, const AVPacket* packet)
{
    int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts == AV_NOPTS_VALUE)
        return AV_NOPTS_VALUE;
    return av_rescale_q(ts, ic->streams[packet->stream_index]->time_base, AV_TIME_BASE_Q);
}

void free_packets(std::vector<AVPacket*>* packets)
{
    for (AVPacket* packet : *packets)
        av_packet_free(&packet);
    packets->clear();
}

// How far before the target a seek looks for a keyframe when the demuxer's
// timestamp search lands inside a group of pictures (inputs without an
// index, such as MPEG-TS): a little first, then up to a long group.
constexpr int64_t KEYFRAME_SEARCH_BACK_US[] = {0, 1000000, 3000000, 8000000, 20000000};
// Packets read while looking for the keyframe, at most, per try.
constexpr int KEYFRAME_SEARCH_PACKETS = 3000;

// Seeks so that decoding starts at a video keyframe at or before `target`
// (µs on the input's time line): starting anywhere else, the decoder would
// drop every picture up to the next keyframe, after the target (and past the
// last one, none would ever come). A target before the first keyframe (the
// input's start time often lies before it: sound starts first, or pictures
// are reordered) lands on that keyframe, the first picture there is. The
// packets read from that keyframe on are left in `ahead`, to be queued. Falls
// back to the demuxer's own nearest seek.
int seek_to_keyframe(PlayerCore* core, int64_t target, std::vector<AVPacket*>* ahead)
{
    AVFormatContext* ic = core->ic;
    StallWatch watch(core, ic);
    if (core->video_stream < 0)
        return avformat_seek_file(ic, -1, INT64_MIN, target, target, 0) >= 0
                   ? 0
                   : avformat_seek_file(ic, -1, INT64_MIN, target, INT64_MAX, 0);
    int64_t input_start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    AVPacket* packet = av_packet_alloc();
    for (int64_t back : KEYFRAME_SEARCH_BACK_US) {
        if (core->abort)
            break;
        int64_t at = target - back;
        // Sought to before the start: nothing lies before the first keyframe
        // read. (Sought right to the start time, a demuxer searching by
        // decoding times may land just past the first keyframe.)
        bool from_start = at < input_start;
        if (avformat_seek_file(ic, -1, INT64_MIN, at, at, 0) < 0)
            continue;
        free_packets(ahead);
        bool found = false;
        for (int n = 0; n < KEYFRAME_SEARCH_PACKETS && !core->abort; n++) {
            if (av_read_frame(ic, packet) < 0)
                break;
            bool video = packet->stream_index == core->video_stream;
            if (!found && video && (packet->flags & AV_PKT_FLAG_KEY)) {
                int64_t time = packet_time_us(ic, packet);
                if (time != AV_NOPTS_VALUE && time > target && !from_start) {
                    av_packet_unref(packet);
                    break;
                }
                // Whatever came before the keyframe cannot be decoded.
                free_packets(ahead);
                found = true;
            }
            if (found) {
                AVPacket* kept = av_packet_alloc();
                av_packet_move_ref(kept, packet);
                ahead->push_back(kept);
                // A little beyond the keyframe is enough: the rest is read as usual.
                if (ahead->size() >= 8)
                    break;
            } else {
                av_packet_unref(packet);
            }
        }
        if (found) {
            av_packet_free(&packet);
            return 0;
        }
        if (from_start)
            break;  // further back is the same start again
    }
    av_packet_free(&packet);
    free_packets(ahead);
    return avformat_seek_file(ic, -1, INT64_MIN, target, INT64_MAX, 0);
}

void queue_packets(PlayerCore* core, std::vector<AVPacket*>* packets)
{
    for (AVPacket* packet : *packets) {
        if (packet->stream_index == core->audio_stream)
            packet_queue_put(&core->audioq, packet);
        else if (packet->stream_index == core->video_stream)
            packet_queue_put(&core->videoq, packet);
        else if (packet->stream_index == core->subtitle_stream)
            packet_queue_put(&core->subtitleq, packet);
    }
    free_packets(packets);
}

// Marks the landing point of a seek to `target` (µs on the input's time
// line): the position shows it at once (also while paused), and what is
// decoded before it is not played.
void land_at(PlayerCore* core, int64_t target)
{
    double seconds = double(target) / 1000000;
    core->seek_drop_before = seconds;
    // The clock moves there too, or the video thread would carry the old
    // time on until the first picture after the seek re-anchors it.
    if (core->clock_base_us.load() != 0)
        core->clock_base_us = core_clock_wall_us(core) - target;
    core->master_clock = seconds;
    double position = seconds - core->stream_start;
    core->last_position = position > 0 ? position : 0;
    core->position_reported = false;
}

void fill_media_info(PlayerCore* core)
{
    AVFormatContext* ic = core->ic;
    FFPMediaInfo info{};
    snprintf(info.container, sizeof(info.container), "%s", ic->iformat && ic->iformat->name ? ic->iformat->name : "");
    info.duration = ic->duration > 0 ? double(ic->duration) / AV_TIME_BASE : 0;
    info.bit_rate = ic->bit_rate > 0 ? ic->bit_rate : 0;
    if (core->video_stream >= 0) {
        AVStream* stream = ic->streams[core->video_stream];
        snprintf(info.video_codec, sizeof(info.video_codec), "%s", avcodec_get_name(stream->codecpar->codec_id));
        info.width = stream->codecpar->width;
        info.height = stream->codecpar->height;
        AVRational rate = av_guess_frame_rate(ic, stream, nullptr);
        info.frame_rate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    }
    if (core->audio_stream >= 0) {
        AVStream* stream = ic->streams[core->audio_stream];
        snprintf(info.audio_codec, sizeof(info.audio_codec), "%s", avcodec_get_name(stream->codecpar->codec_id));
        info.sample_rate = stream->codecpar->sample_rate;
        info.channels = stream->codecpar->ch_layout.nb_channels;
    }
    FfpLock hold(&core->option_lock);
    core->media_info = info;
    core->media_info_ready = true;
}

void do_seek(PlayerCore* core)
{
    int64_t target;
    int flags;
    bool announce;
    {
        // Taken, not just read: a request made while this one runs is kept
        // for the next turn of the loop instead of being cleared with it.
        FfpLock hold(&core->option_lock);
        target = core->seek_pos_us;
        flags = core->seek_flags;
        announce = !core->seek_quiet;
        core->seek_req = false;
        core->seek_quiet = false;
    }
    std::vector<AVPacket*> ahead;
    int result;
    if (flags & AVSEEK_FLAG_BYTE) {
        StallWatch watch(core, core->ic);
        result = avformat_seek_file(core->ic, -1, INT64_MIN, target, INT64_MAX, flags);
    } else {
        target += int64_t(core->stream_start * 1000000);
        result = seek_to_keyframe(core, target, &ahead);
    }
    if (result >= 0) {
        // The decoders must see the cleared marks and the new serial before
        // the flush packet: a picture decoded before the seek is then dropped,
        // and the first one after it restarts the clock. Subtitles wait for
        // that picture once they see the serial change.
        if (core->video_stream >= 0) {
            core->picture_since_flush = false;
            core->wait_for_video = true;
        }
        core->seek_serial++;
        if (!(flags & AVSEEK_FLAG_BYTE))
            land_at(core, target);
        if (core->paused)
            core->refresh_once = true;
        PacketQueue* queues[] = {&core->audioq, &core->videoq, &core->subtitleq};
        int streams[] = {core->audio_stream, core->video_stream, core->subtitle_stream};
        for (int i = 0; i < 3; i++) {
            if (streams[i] < 0)
                continue;
            packet_queue_flush(queues[i]);
            packet_queue_put_flush(queues[i]);
        }
        queue_packets(core, &ahead);
        core->io_eof = false;
    } else {
        free_packets(&ahead);
        print_error(core->filename, result);
    }
    {
        FfpLock hold(&core->option_lock);
        if (!core->seek_req)
            core->seeking = false;
    }
    core_wake(core);
    if (announce)
        ffp_core_post_event(core, FFP_EVENT_SEEK, 0);
}

// Carries out the subtitle choice the caller made: the demuxer reads the
// chosen track (and no other), the subtitle thread takes its new source. A
// track chosen while playing is read again from where playback is: its
// packets up to where the demuxer had read were skipped, and the lines of
// those seconds would never show.
void apply_subtitle_choice(PlayerCore* core)
{
    int track;
    std::string path;
    {
        FfpLock hold(&core->option_lock);
        if (!core->subtitle_req)
            return;
        core->subtitle_req = false;
        track = core->subtitle_req_track;
        path = core->subtitle_req_path;
    }
    if (track >= 0 && !is_listed_track(core, track))
        track = FFP_SUBTITLE_NONE;
    int stream = track >= 0 ? track : -1;
    int old = core->subtitle_stream;
    AVFormatContext* ic = core->ic;
    // The track already shown: nothing to change, and its queued lines stay.
    if (stream >= 0 && stream == old)
        return;
    if (old >= 0 && old != stream)
        ic->streams[old]->discard = AVDISCARD_ALL;
    // Also wakes a subtitle thread waiting for a packet of the old track.
    packet_queue_flush(&core->subtitleq);
    packet_queue_put_flush(&core->subtitleq);
    {
        FfpLock hold(&core->option_lock);
        if (stream >= 0) {
            AVStream* chosen = ic->streams[stream];
            chosen->discard = AVDISCARD_DEFAULT;
            core->subtitle_time_base = av_q2d(chosen->time_base);
            core->subtitle_codec_id = chosen->codecpar->codec_id;
        }
        snprintf(core->subtitle_path, sizeof(core->subtitle_path), "%s",
                 track == FFP_SUBTITLE_FILE ? path.c_str() : "");
        if (!core->subtitle_req)
            core->subtitle_choice = track;  // an id that is not listed chose nothing
        core->subtitle_stream = stream;
        core->subtitle_source_serial++;
    }
    core_wake(core);
    if (stream >= 0 || !path.empty())
        core_start_subtitle_thread(core);
    bool seekable = !ic->pb || (ic->pb->seekable & AVIO_SEEKABLE_NORMAL);
    if (stream < 0 || stream == old || !seekable)
        return;
    FfpLock hold(&core->option_lock);
    // A seek the caller asked for reads everything again anyway. This one is
    // the engine's own: the loop carries it out unannounced, unless the
    // caller asks for one meanwhile.
    if (core->seek_req || !core->serves_seeks)
        return;
    core->seek_pos_us = int64_t(core_position(core) * 1000000);
    core->seek_rel = 0;
    core->seek_flags = 0;
    core->seek_req = true;
    core->seek_quiet = true;
    core->seeking = true;
}

// Stops taking seeks unless one waits: false (still serving) when a request
// is pending.
bool stop_serving_seeks(PlayerCore* core)
{
    FfpLock hold(&core->option_lock);
    if (core->seek_req)
        return false;
    core->serves_seeks = false;
    return true;
}

}  // namespace

void* core_read_thread(void* arg)
{
    auto* core = static_cast<PlayerCore*>(arg);
    ffp_set_thread_fault_handler(core, on_read_fault);

    int event = FFP_EVENT_STOPPED;
    int result = open_input(core);
    if (result == AVERROR_EOF && core->has_io) {
        {
            FfpLock hold(&core->option_lock);
            core->serves_seeks = false;
        }
        close_input(core);
        signal_open(core, 2);
        ffp_core_post_event(core, FFP_EVENT_END, 0);
        return nullptr;
    }
    if (result < 0) {
        fail_open(core, result);
        return nullptr;
    }
    AVFormatContext* ic = core->ic;
    ffp_core_post_event(core, FFP_EVENT_OPENED, 0);
    {
        StallWatch watch(core, ic);
        result = avformat_find_stream_info(ic, nullptr);
    }
    if (result < 0 || core->abort) {
        fail_open(core, result < 0 ? result : AVERROR_EXIT);
        return nullptr;
    }
    if (ic->pb)
        ic->pb->eof_reached = 0;
    core->io_eof = false;
    choose_streams(core);

    if (ic->start_time != AV_NOPTS_VALUE)
        core->stream_start = double(ic->start_time) / AV_TIME_BASE;
    double start_seconds = 0;
    std::vector<AVPacket*> ahead;
    if (core->has_start_position) {
        int64_t target = core->start_position_us + (ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0);
        // A resource read as a stream (a playlist entry still downloading
        // from a server without ranges) has no index to seek by time: asked,
        // the demuxer reads it through looking for one and nothing is left
        // to play. It is at its start: what lies before the target is
        // decoded only to reach it.
        bool streamed = ic->pb && !(ic->pb->seekable & AVIO_SEEKABLE_NORMAL);
        if (streamed || seek_to_keyframe(core, target, &ahead) >= 0) {
            start_seconds = double(core->start_position_us) / 1000000;
            core->seek_drop_before = double(target) / 1000000;
            if (core->video_stream >= 0)
                core->wait_for_video = true;
        }
    }
    core->master_clock = start_seconds + core->stream_start;
    core->last_position = start_seconds;
    if (ic->duration > 0 && ic->duration != AV_NOPTS_VALUE)
        core->duration_ms = int(ic->duration / 1000);
    // Whether the source gave any sound or picture at all: one that ends
    // before it did (an index at the end behind a server without ranges)
    // failed, it did not play to its end.
    bool got_media = !ahead.empty();
    queue_packets(core, &ahead);
    fill_media_info(core);

    signal_open(core, 1);
    core->open_done = true;
    ffp_core_post_event(core, FFP_EVENT_PLAYING, 0);
    ffp_core_post_event(core, FFP_EVENT_DURATION, ic->duration > 0 ? ic->duration * 1000 / 1000000 : 0);

    AVPacket* packet = av_packet_alloc();
    bool eof = false;
    bool drained_video = false;
    int last_percent = -1;
    for (;;) {
        if (core->abort) {
            event = FFP_EVENT_STOPPED;
            break;
        }
        bool paused = core->paused;
        if (paused != core->last_paused) {
            core->last_paused = paused;
            if (paused)
                av_read_pause(ic);
            else
                av_read_play(ic);
            ffp_core_post_event(core, paused ? FFP_EVENT_PAUSED : FFP_EVENT_PLAYING, 0);
        }
        apply_subtitle_choice(core);
        bool seek_pending;
        {
            FfpLock hold(&core->option_lock);
            seek_pending = core->seek_req;
        }
        if (seek_pending) {
            do_seek(core);
            eof = false;
            drained_video = false;
            continue;
        }
        // Full queues: wait for a decoder to take a packet (or for a pause,
        // seek or close), not in a polling loop.
        uint64_t seen = core_wake_count(core);
        if (queues_full(core)) {
            end_buffering(core);
            bool starving = (core->audio_stream >= 0 && packet_queue_count(&core->audioq) == 0) ||
                            (has_video(core) && packet_queue_count(&core->videoq) == 0);
            if (!starving) {
                core_wait(core, seen, IDLE_WAIT_US);
                continue;
            }
        }
        if (eof) {
            // Nothing more will come: holding pictures back for a refill
            // would wait forever.
            end_buffering(core);
            if (!drained_video && core->video_stream >= 0) {
                packet_queue_put_drain(&core->videoq);
                drained_video = true;
            }
            if (!queues_empty(core)) {
                core_wait(core, seen, IDLE_WAIT_US);
                continue;
            }
            if (core->loop == 1 && core->autoexit) {
                // A seek that came while the queues drained goes on playing;
                // after this no seek is taken any more.
                if (!stop_serving_seeks(core))
                    continue;
                event = FFP_EVENT_END;
                // A playlist's own input ends an empty entry to move on to
                // the next; a start past the end has nothing left to show.
                bool started_past_end = core->has_start_position && ic->duration > 0 &&
                                        core->start_position_us >= ic->duration;
                if (!got_media && !core->has_io && !started_past_end) {
                    print_error(core->filename, AVERROR_INVALIDDATA);
                    event = FFP_EVENT_OPEN_FAILED;
                }
                break;
            }
            continue;
        }
        {
            StallWatch watch(core, ic);
            result = av_read_frame(ic, packet);
        }
        if (core->watch_buffering) {
            // The stall that showed buffering is over (or ended the source).
            core->watch_buffering = false;
            if (result >= 0)
                last_percent = 0;
        }
        if (result < 0) {
            if (core->abort)
                continue;
            if (result == AVERROR_EOF || (ic->pb && avio_feof(ic->pb)) || core->io_eof)
                eof = true;
            if (core->stalled || core->io_error || (ic->pb && ic->pb->error && !eof)) {
                // The source failed for good: the screen hears it now, then
                // the core waits for its owner to close it. A seek waiting
                // now cannot be carried out; it is answered so that its
                // owner does not wait for it.
                if (!stop_serving_seeks(core)) {
                    {
                        FfpLock hold(&core->option_lock);
                        core->seek_req = false;
                        core->seeking = false;
                        core->serves_seeks = false;
                    }
                    ffp_core_post_event(core, FFP_EVENT_SEEK, 0);
                }
                if (core->stalled)
                    print_error(core->filename, AVERROR(ETIMEDOUT));
                ffp_core_post_event(core, FFP_EVENT_OPEN_FAILED, 0);
                {
                    FfpLock hold(&core->open_lock);
                    while (!core->abort)
                        ffp_cond_wait(&core->open_cond, &core->open_lock);
                }
                event = FFP_EVENT_STOPPED;
                break;
            }
            if (!eof)
                ffp_sleep_us(100000);
            continue;
        }
        int total = total_queued(core);
        if (total <= BUFFERING_LOW_BYTES || !stream_has_enough(core)) {
            if (!core->buffering) {
                core->buffering = true;
                last_percent = 0;
                if (core->network)
                    ffp_core_post_event(core, FFP_EVENT_BUFFERING, 0);
            }
        }
        if (core->buffering && core->network) {
            int percent = int(int64_t(total) * 100 / MAX_QUEUE_SIZE);
            if (percent > 100)
                percent = 100;
            if (percent != last_percent) {
                last_percent = percent;
                ffp_core_post_event(core, FFP_EVENT_BUFFERING, percent);
            }
        }
        if (core->buffering && queues_playable(core))
            end_buffering(core);
        if (packet->stream_index == core->audio_stream || packet->stream_index == core->video_stream)
            got_media = true;
        if (packet->stream_index == core->audio_stream)
            packet_queue_put(&core->audioq, packet);
        else if (packet->stream_index == core->video_stream && !core->video_gone)
            packet_queue_put(&core->videoq, packet);
        else if (packet->stream_index == core->subtitle_stream)
            packet_queue_put(&core->subtitleq, packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);

    {
        FfpLock hold(&core->option_lock);
        core->serves_seeks = false;
    }
    ffp_core_post_event(core, event, 0);
    core->refresh_once = false;
    {
        FfpLock hold(&core->open_lock);
        core->open_result = event == FFP_EVENT_END ? 2 : 1;
    }
    if (core->audio_stream >= 0)
        core_stream_component_close(core, core->audio_stream);
    if (core->video_stream >= 0)
        core_stream_component_close(core, core->video_stream);
    if (core->subtitle_stream >= 0)
        core_stream_component_close(core, core->subtitle_stream);
    close_input(core);
    return nullptr;
}

bool core_stream_component_open(PlayerCore* core, int stream_index)
{
    AVFormatContext* ic = core->ic;
    if (stream_index < 0 || unsigned(stream_index) >= ic->nb_streams)
        return false;
    AVStream* stream = ic->streams[stream_index];
    AVCodecParameters* par = stream->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        stream->discard = AVDISCARD_DEFAULT;
        {
            FfpLock hold(&core->option_lock);
            core->subtitle_stream = stream_index;
            core->subtitle_time_base = av_q2d(stream->time_base);
            core->subtitle_codec_id = par->codec_id;
            core->subtitle_source_serial++;
        }
        if (!core_start_subtitle_thread(core)) {
            core->subtitle_stream = -1;
            stream->discard = AVDISCARD_ALL;
            return false;
        }
        core_wake(core);
        return true;
    }
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return false;
    if (avcodec_parameters_to_context(ctx, par) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return false;
    }
    ctx->pkt_timebase = stream->time_base;
    stream->discard = AVDISCARD_DEFAULT;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        core->audio_ctx = ctx;
        core->audio_stream = stream_index;
        int channels = ctx->ch_layout.nb_channels == 1 ? 1 : 2;
        if (!audio_open(core, ctx->sample_rate, channels)) {
            audio_close(core);
            core->audio_stream = -1;
            stream->discard = AVDISCARD_ALL;
            return false;
        }
        return true;
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        core->video_ctx = ctx;
        core->video_stream = stream_index;
        core->video_width = ctx->width;
        core->video_height = ctx->height;
        AVRational aspect = av_guess_sample_aspect_ratio(ic, stream, nullptr);
        if (aspect.num > 0 && aspect.den > 0 && av_q2d(aspect) > 0)
            core->sample_aspect = av_q2d(aspect);
        if (ffp_thread_create(&core->video_thread, core_video_thread, core) != 0) {
            avcodec_free_context(&core->video_ctx);
            core->video_stream = -1;
            stream->discard = AVDISCARD_ALL;
            return false;
        }
        core->video_thread_started = true;
        return true;
    }
    avcodec_free_context(&ctx);
    return false;
}

void core_stream_component_close(PlayerCore* core, int stream_index)
{
    if (stream_index == core->audio_stream) {
        packet_queue_abort(&core->audioq);
        audio_close(core);
    } else if (stream_index == core->video_stream) {
        packet_queue_abort(&core->videoq);
        if (core->video_thread_started) {
            ffp_thread_join(core->video_thread, nullptr);
            core->video_thread_started = false;
        }
        avcodec_free_context(&core->video_ctx);
    } else if (stream_index == core->subtitle_stream) {
        packet_queue_abort(&core->subtitleq);
        // The subtitle thread is joined by the core's close.
    }
}
