// The subtitle thread of a core: shows the entries of a subtitle file, or the
// packets of an embedded text or SSA subtitle stream, at their times on the
// core's clock through the delegate's overlay.
//
// Design: one thread per core, started with the first source (a file given
// at open, the embedded track chosen while opening, or a later choice) and
// joined by the core's close. The source can change while playing: the read
// thread carries out the choice and bumps subtitle_source_serial; every wait
// here gives up when it changes, and the thread takes the new source (or
// waits, without one) until the core aborts.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <string>
#include <vector>

#include "engine/pipeline/player_core.h"
#include "engine/support/ffp_clock.h"

namespace {

// Waits for a future entry in steps of this much, so that seeks, pauses and
// closing are noticed, and a clock that jumped ahead is not missed for long.
constexpr int64_t WAIT_STEP_US = 100000;
// Waits for a change look again after this long: a safety net, not a pace.
constexpr int64_t IDLE_WAIT_US = 1000000;
// Shown this long when an entry has no positive duration.
constexpr int64_t DEFAULT_DURATION_MS = 2000;
// After a seek, the clock settles once a picture is shown (or after this).
constexpr int SETTLE_POLLS = 100;

double subtitle_clock(PlayerCore* core)
{
    if (core->subtitle_only)
        return core->subtitle_clock.load();
    return core->master_clock.load() - core->stream_start;
}

void show(PlayerCore* core, const std::string& text, int64_t duration_ms)
{
    if (text.empty() || !core->delegate)
        return;
    IPlayerNotify* notify = core->delegate->notify_delegate();
    ISubtitleOverlay* overlay = notify ? notify->overlayViewController() : nullptr;
    if (overlay)
        overlay->showSubtitle(text, duration_ms > 0 ? duration_ms : DEFAULT_DURATION_MS);
}

// The source this thread shows, as the read thread last chose it.
struct Source {
    int serial = 0;
    std::string path;  // a file, or empty
    int stream = -1;   // an embedded stream, or -1
    double time_base = 0;
    int codec = 0;
};

Source current_source(PlayerCore* core)
{
    Source source;
    FfpLock hold(&core->option_lock);
    source.serial = core->subtitle_source_serial.load();
    source.path = core->subtitle_path;
    source.stream = core->subtitle_stream;
    source.time_base = core->subtitle_time_base;
    source.codec = core->subtitle_codec_id;
    return source;
}

// The source shown was replaced (never in a subtitle-only context).
bool source_changed(PlayerCore* core, int source_serial)
{
    return core->subtitle_source_serial.load() != source_serial;
}

// Waits until `start` (seconds) on the clock. False when the wait was cut
// short by closing, a seek, a pause or a new source; the caller looks again.
bool wait_for(PlayerCore* core, double start, int serial, int source_serial)
{
    for (;;) {
        if (core->abort || core->seek_serial.load() != serial || core->paused || source_changed(core, source_serial))
            return false;
        double remaining = start - subtitle_clock(core);
        if (remaining <= 0)
            return true;
        int64_t us = int64_t(remaining * 1000000);
        if (us > WAIT_STEP_US) {
            ffp_sleep_us(WAIT_STEP_US);
            continue;
        }
        ffp_sleep_us(us);
        return !core->abort;
    }
}

void settle_after_seek(PlayerCore* core)
{
    for (int i = 0; i < SETTLE_POLLS && !core->abort && !core->subtitle_only && core->video_stream >= 0 &&
                    !core->picture_since_flush;
         i++)
        ffp_sleep_us(10000);
}

// Shows the entries of a file until closing or a new source.
void run_file(PlayerCore* core, const std::vector<SubtitleEntry>& entries, bool ssa, bool ssa1, int source_serial)
{
    size_t current = 0;
    int serial = core->seek_serial.load();
    while (!core->abort && !source_changed(core, source_serial)) {
        uint64_t seen = core_wake_count(core);
        if (core->paused && !core->subtitle_only) {
            core_wait(core, seen, IDLE_WAIT_US);
            continue;
        }
        if (serial != core->seek_serial.load()) {
            serial = core->seek_serial.load();
            settle_after_seek(core);
            current = 0;
        }
        if (current >= entries.size()) {
            // Everything shown: stay for a seek backwards until closing.
            core_wait(core, seen, IDLE_WAIT_US);
            continue;
        }
        const SubtitleEntry& entry = entries[current];
        double clock = subtitle_clock(core);
        if (entry.text.empty() || double(entry.end_us) / 1000000 < clock) {
            current++;
            continue;
        }
        if (!wait_for(core, double(entry.start_us) / 1000000, serial, source_serial))
            continue;
        show(core, subtitle_display_text(entry.text, ssa, ssa1), (entry.end_us - entry.start_us) / 1000);
        current++;
    }
}

// Shows the packets of an embedded stream until closing, a new source or
// the end of the queue (false: the read thread has ended).
bool run_embedded(PlayerCore* core, const Source& source)
{
    double time_base = source.time_base;
    auto codec = AVCodecID(source.codec);
    bool ssa = codec == AV_CODEC_ID_SSA || codec == AV_CODEC_ID_ASS;
    unsigned read_order = 0;
    while (!core->abort && !source_changed(core, source.serial)) {
        AVPacket* packet = nullptr;
        if (packet_queue_get(&core->subtitleq, &packet, true) < 0)
            return false;
        if (packet_is_flush(packet) || !packet->data || packet->size <= 0 || source_changed(core, source.serial)) {
            packet_free(packet);
            continue;
        }
        double start = packet->pts != AV_NOPTS_VALUE ? double(packet->pts) * time_base - core->stream_start : 0;
        double end = start + double(packet->duration) * time_base;
        std::string text;
        if (ssa) {
            int64_t start_us = 0, end_us = 0;
            bool has_times = false;
            if (subtitle_ssa_packet_text(reinterpret_cast<const char*>(packet->data), size_t(packet->size),
                                         read_order++, &text, &start_us, &end_us, &has_times) &&
                has_times && packet->duration <= 0)
                end = start + double(end_us - start_us) / 1000000;
            text = subtitle_display_text(text, true);
        } else if (codec == AV_CODEC_ID_MOV_TEXT) {
            text = subtitle_display_text(subtitle_mov_text_packet(packet->data, size_t(packet->size)), false);
        } else {
            text.assign(reinterpret_cast<const char*>(packet->data),
                        strnlen(reinterpret_cast<const char*>(packet->data), size_t(packet->size)));
            text = subtitle_display_text(text, false);
        }
        packet_free(packet);
        int serial = core->seek_serial.load();
        // A wait cut short by a pause waits again once playing resumes: the
        // cue is due on the clock, which stands still while paused.
        bool due = false;
        while (!core->abort && core->seek_serial.load() == serial && !source_changed(core, source.serial)) {
            while (core->paused && !core->abort && !source_changed(core, source.serial)) {
                uint64_t seen = core_wake_count(core);
                if (core->paused)
                    core_wait(core, seen, IDLE_WAIT_US);
            }
            if (end > start && end < subtitle_clock(core))
                break;
            if (wait_for(core, start, serial, source.serial)) {
                due = true;
                break;
            }
        }
        if (due)
            show(core, text, int64_t(std::llround((end - start) * 1000)));
    }
    return true;
}

// Waits until closing or a new source.
void wait_for_source(PlayerCore* core, int source_serial)
{
    while (!core->abort && !source_changed(core, source_serial)) {
        uint64_t seen = core_wake_count(core);
        if (!core->abort && !source_changed(core, source_serial))
            core_wait(core, seen, IDLE_WAIT_US);
    }
}

// Reads and shows a file. An unreadable or unsupported file shows nothing:
// playback goes on without subtitles.
void show_file(PlayerCore* core, const char* path, int source_serial)
{
    int format = SUB_UNKNOWN;
    std::vector<SubtitleEntry> entries;
    if (!subtitle_load_file(path, &format, &entries))
        return;
    const SubtitleFormatInfo& info = subtitle_format_info(format);
    run_file(core, entries, info.is_ssa, format == SUB_SSA1, source_serial);
}

}  // namespace

void* core_subtitle_thread(void* arg)
{
    auto* core = static_cast<PlayerCore*>(arg);
    if (core->subtitle_only) {
        // The system player's subtitles: one file, for the context's life.
        show_file(core, core->subtitle_path, core->subtitle_source_serial.load());
        return nullptr;
    }
    while (!core->abort) {
        Source source = current_source(core);
        if (!source.path.empty())
            show_file(core, source.path.c_str(), source.serial);
        else if (source.stream >= 0 && run_embedded(core, source))
            continue;
        // No source, a file shown to its end or unusable, or the read thread
        // has ended: wait for another choice.
        wait_for_source(core, source.serial);
    }
    return nullptr;
}
