// Audio output of a core: an audio queue whose output call-backs (on the
// run-loop thread) decode the audio packets, keep the master clock and send
// position events. The call-back never blocks: it reads the packet queue
// without waiting and plays silence when nothing is ready.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstring>

#include "engine/pipeline/player_core.h"
#include "engine/support/ffp_clock.h"

namespace {

// Each of the three buffers holds 4096 bytes per channel.
constexpr uint32_t AUDIO_BYTES_PER_CHANNEL = 4096;
// The clock follows the audio only when it has drifted this far, so that
// small jitter does not shake the pictures.
constexpr int64_t CLOCK_RESYNC_US = 300000;
// Positions are reported when they move by more than this.
constexpr double POSITION_STEP = 1.0;
// Audio this far before the first picture after a seek is dropped.
constexpr double AUDIO_LEAD_TOLERANCE = 0.05;

void fill_silence(AudioQueueBuffer* buffer, uint32_t from)
{
    memset(static_cast<uint8_t*>(buffer->audio_data) + from, 0, buffer->capacity - from);
}

// Converts the decoded frame to interleaved 16-bit samples with the output's
// channel count. False when nothing could be converted.
bool convert_frame(PlayerCore* core, AVFrame* frame)
{
    if (!core->swr) {
        AVChannelLayout out_layout;
        av_channel_layout_default(&out_layout, core->audio_channels);
        AVChannelLayout in_layout;
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0)
            av_channel_layout_default(&in_layout, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 2);
        else
            av_channel_layout_copy(&in_layout, &frame->ch_layout);
        int ok = swr_alloc_set_opts2(&core->swr, &out_layout, AV_SAMPLE_FMT_S16, core->audio_rate, &in_layout,
                                     AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in_layout);
        if (ok < 0 || swr_init(core->swr) < 0) {
            swr_free(&core->swr);
            return false;
        }
    }
    int out_samples = swr_get_out_samples(core->swr, frame->nb_samples);
    if (out_samples <= 0)
        return false;
    size_t bytes = size_t(out_samples) * size_t(core->audio_channels) * 2;
    core->audio_buf.resize(bytes);
    uint8_t* out = core->audio_buf.data();
    int converted = swr_convert(core->swr, &out, out_samples, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (converted <= 0)
        return false;
    core->audio_buf.resize(size_t(converted) * size_t(core->audio_channels) * 2);
    core->audio_buf_index = 0;
    return true;
}

void report_position(PlayerCore* core, double packet_time)
{
    double relative = packet_time - core->stream_start;
    if (core->position_reported && std::fabs(relative - core->last_position.load()) <= POSITION_STEP)
        return;
    double clock = core->master_clock.load();
    double position = (clock > 0 ? clock : core->audio_clock) - core->stream_start;
    if (position < 0)
        position = 0;
    core->position_reported = true;
    core->last_position = position;
    ffp_core_post_event(core, FFP_EVENT_POSITION, int64_t(position * 1000));
}

// Takes the next packet. Returns false when the output must stay silent.
bool next_packet(PlayerCore* core)
{
    for (;;) {
        if (core->paused || core->abort || core->buffering)
            return false;
        if (core->wait_for_video && core->video_stream >= 0 && !core->picture_since_flush && !core->video_gone)
            return false;
        AVPacket* packet = nullptr;
        if (packet_queue_get(&core->audioq, &packet, false) <= 0)
            return false;
        if (packet_is_flush(packet)) {
            avcodec_flush_buffers(core->audio_ctx);
            if (core->audio_queue)
                audio_queue_flush(core->audio_queue);
            core->audio_clock = -0.01;
            core->have_audio_pts = false;
            core->audio_ts_offset = 0;
            // The first position after a seek is always told, however
            // near the last one it lands.
            core->position_reported = false;
            core->audio_buf.clear();
            core->audio_buf_index = 0;
            continue;
        }
        if (core->wait_for_video && core->video_stream >= 0 && !core->picture_since_flush && !core->video_gone) {
            // Taken just as a seek flushed the queue: it belongs before the
            // seek, and playing it would anchor the clock at the old time.
            packet_free(packet);
            return false;
        }
        if (packet->pts != AV_NOPTS_VALUE) {
            double t = double(packet->pts) * av_q2d(core->audio_ctx->pkt_timebase);
            if (core->network && core->have_audio_pts && t < core->last_audio_pts)
                core->audio_ts_offset = core->master_clock.load() - t;
            core->last_audio_pts = t;
            core->have_audio_pts = true;
            if (core->network && core->audio_ts_offset > 0 && t - core->stream_start < core->last_position.load())
                t += core->audio_ts_offset;
            if (core->video_stream < 0 && core->seek_drop_before.load() >= 0) {
                // Without pictures the sound itself lands at the seek's target.
                if (t < core->seek_drop_before.load() - AUDIO_LEAD_TOLERANCE) {
                    packet_free(packet);
                    continue;
                }
                core->seek_drop_before = -1;
                core->clock_base_us = core_clock_wall_us(core) - int64_t(t * 1000000);
            }
            if (core->wait_for_video && core->video_stream >= 0) {
                if (t < core->first_picture_time.load() - AUDIO_LEAD_TOLERANCE) {
                    packet_free(packet);
                    continue;
                }
                core->wait_for_video = false;
                core->clock_base_us = core_clock_wall_us(core) - int64_t(t * 1000000);
            }
            core->audio_clock = t;
            core->audio_started = true;
            int64_t base = core_clock_wall_us(core) - int64_t(t * 1000000);
            if (std::llabs(base - core->clock_base_us.load()) > CLOCK_RESYNC_US)
                core->clock_base_us = base;
            if (core->first_pts.load() < 0)
                core->first_pts = t;
            report_position(core, t);
        }
        int sent = avcodec_send_packet(core->audio_ctx, packet);
        packet_free(packet);
        int64_t clock_us = 0;
        if (core->video_stream < 0 && core_clock_us(core, &clock_us))
            core->master_clock = double(clock_us) / 1000000;
        if (sent < 0 && sent != AVERROR(EAGAIN))
            continue;
        return true;
    }
}

// Software volume on the 16-bit samples the buffer holds.
void apply_volume(PlayerCore* core, AudioQueueBuffer* buffer, uint32_t bytes)
{
    int volume = core->muted ? 0 : core->volume.load();
    if (volume >= 100)
        return;
    auto* samples = static_cast<int16_t*>(buffer->audio_data);
    size_t count = bytes / 2;
    if (volume <= 0) {
        memset(samples, 0, count * 2);
        return;
    }
    for (size_t i = 0; i < count; i++)
        samples[i] = int16_t(int32_t(samples[i]) * volume / 100);
}

void output_callback(void* user_data, AudioQueueRef queue, AudioQueueBuffer* buffer)
{
    auto* core = static_cast<PlayerCore*>(user_data);
    uint32_t filled = 0;
    if (!core) {
        fill_silence(buffer, 0);
        buffer->byte_size = buffer->capacity;
        audio_queue_enqueue_buffer(queue, buffer);
        return;
    }
    auto* out = static_cast<uint8_t*>(buffer->audio_data);
    while (filled < buffer->capacity) {
        if (core->audio_buf_index < core->audio_buf.size()) {
            size_t n = std::min<size_t>(buffer->capacity - filled, core->audio_buf.size() - core->audio_buf_index);
            memcpy(out + filled, core->audio_buf.data() + core->audio_buf_index, n);
            filled += uint32_t(n);
            core->audio_buf_index += n;
            continue;
        }
        int got = avcodec_receive_frame(core->audio_ctx, core->audio_frame);
        if (got >= 0) {
            if (convert_frame(core, core->audio_frame)) {
                double bytes = double(core->audio_buf.size());
                core->audio_clock += bytes / (double(core->audio_channels) * core->audio_rate * 2);
            }
            av_frame_unref(core->audio_frame);
            continue;
        }
        if (!next_packet(core)) {
            fill_silence(buffer, filled);
            break;
        }
    }
    apply_volume(core, buffer, filled);
    buffer->byte_size = buffer->capacity;
    audio_queue_enqueue_buffer(queue, buffer);
}

}  // namespace

bool audio_open(PlayerCore* core, int sample_rate, int channels)
{
    if (sample_rate <= 0)
        return false;
    core->audio_channels = channels == 1 ? 1 : 2;
    core->audio_rate = sample_rate;
    core->audio_frame = av_frame_alloc();
    if (!core->audio_frame)
        return false;
    // Decoded audio is always handed over as interleaved 16-bit samples.
    AudioStreamDescription format;
    format.sample_rate = sample_rate;
    format.channels = core->audio_channels;
    format.bits_per_channel = 16;
    format.is_signed_integer = true;
    format.is_packed = true;
    format.bytes_per_frame = format.bytes_per_packet = core->audio_channels * 2;
    if (audio_queue_new_output(&format, output_callback, core, &core->audio_queue) != 0)
        return false;
    // An unplugged device is told to the screen, which pauses.
    audio_queue_set_device_lost(
        core->audio_queue, [](void* context) { ffp_core_post_event(static_cast<PlayerCore*>(context), FFP_EVENT_AUDIO_DEVICE_LOST, 0); },
        core);
    uint32_t capacity = uint32_t(core->audio_channels) * AUDIO_BYTES_PER_CHANNEL;
    for (int i = 0; i < AUDIO_BUFFER_COUNT; i++) {
        AudioQueueBuffer* buffer = nullptr;
        if (audio_queue_allocate_buffer(core->audio_queue, capacity, &buffer) != 0)
            return false;
        output_callback(nullptr, core->audio_queue, buffer);
    }
    if (audio_queue_prime(core->audio_queue) != 0)
        return false;
    if (!core->paused)
        audio_queue_start(core->audio_queue);
    return true;
}

void audio_close(PlayerCore* core)
{
    // The caller's pause toggles reach the queue under the same lock.
    FfpLock hold(&core->option_lock);
    if (core->audio_queue) {
        audio_queue_stop(core->audio_queue, true);
        audio_queue_dispose(core->audio_queue, true);
        core->audio_queue = nullptr;
    }
    swr_free(&core->swr);
    av_frame_free(&core->audio_frame);
    avcodec_free_context(&core->audio_ctx);
}

void audio_pause_resume(PlayerCore* core)
{
    FfpLock hold(&core->option_lock);
    if (!core->audio_queue)
        return;
    if (core->paused)
        audio_queue_pause(core->audio_queue);
    else
        audio_queue_start(core->audio_queue);
}
