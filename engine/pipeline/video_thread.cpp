// The video thread of a core: decodes pictures, paces them against the master
// clock, skips the decoding of non-reference pictures when late, and hands
// each picture to the surface. It also serves snapshot requests.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/pipeline/player_core.h"
#include "engine/pipeline/snapshot.h"
#include "engine/support/fault_guard.h"
#include "engine/support/ffp_clock.h"

namespace {

// Up to this lateness every picture is decoded.
constexpr double SKIP_THRESHOLD = 0.15;
// An early picture waits in steps of this much so that seeks, pauses and
// clock changes are noticed.
constexpr int64_t EARLY_WAIT_STEP_US = 200000;
// Pictures this far before a seek's target are surely not the one shown.
constexpr double SEEK_SKIP_MARGIN = 0.1;
// Waits for a change look again after this long: a safety net, not a pace.
constexpr int64_t IDLE_WAIT_US = 1000000;

struct Divisors {
    int wdiv;
    int hdiv;
};

// Plane divisors the surface needs per picture format; -1 for unsupported.
Divisors divisors_for(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return {2, 2};
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        return {2, 1};
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        return {1, 1};
    case AV_PIX_FMT_YUV410P:
        return {4, 4};
    case AV_PIX_FMT_YUV411P:
        return {4, 1};
    case AV_PIX_FMT_RGB24:
        return {3, 1};
    case AV_PIX_FMT_RGB565LE:
    case AV_PIX_FMT_RGB555LE:
        return {2, 1};
    default:
        return {-1, -1};
    }
}

// The format a picture is shown in: its own when the surface takes it,
// otherwise the nearest one the surface takes (same chroma layout for YUV,
// RGB for RGB and alpha formats), or -1 when it cannot be converted.
int display_format(int format)
{
    if (divisors_for(format).wdiv > 0)
        return format;
    auto pixfmt = AVPixelFormat(format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixfmt);
    if (!desc || !sws_isSupportedInput(pixfmt) || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
        return -1;
    if (desc->flags & AV_PIX_FMT_FLAG_RGB)
        return AV_PIX_FMT_RGB24;
    if (desc->log2_chroma_w == 0 && desc->log2_chroma_h == 0 && desc->nb_components >= 3)
        return AV_PIX_FMT_YUV444P;
    if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 0)
        return AV_PIX_FMT_YUV422P;
    return AV_PIX_FMT_YUV420P;
}

void on_video_fault(void* user_data)
{
    auto* core = static_cast<PlayerCore*>(user_data);
    ffp_core_post_event(core, FFP_EVENT_VIDEO_FAILED, 0);
}

double clock_now(PlayerCore* core)
{
    int64_t clock_us = 0;
    if (!core_clock_us(core, &clock_us))
        return 0;
    double clock = double(clock_us) / 1000000;
    core->master_clock = clock;
    return clock;
}

struct VideoState {
    PlayerCore* core;
    void* context = nullptr;
    bool context_tried = false;
    bool unsupported = false;
    int skip_counter = 0;
    int format = -1;
    bool ended = false;           // no drawing context: the thread ends
    AVFrame* last = nullptr;      // the picture shown last, for snapshots while paused
    AVFrame* held = nullptr;      // the last picture before a seek's target, shown if none reaches it
    std::vector<uint8_t> repack;  // chroma planes repacked to stride / wdiv when needed
    SwsContext* sws = nullptr;    // converts pictures the surface cannot take
    AVFrame* converted = nullptr;
};

// `frame` in a format the surface takes: itself, or its conversion. Null
// when it cannot be converted.
AVFrame* displayable(VideoState* state, AVFrame* frame)
{
    int target = display_format(frame->format);
    if (target == frame->format)
        return frame;
    if (target < 0)
        return nullptr;
    state->sws = sws_getCachedContext(state->sws, frame->width, frame->height, AVPixelFormat(frame->format),
                                      frame->width, frame->height, AVPixelFormat(target), SWS_BILINEAR, nullptr,
                                      nullptr, nullptr);
    if (!state->sws)
        return nullptr;
    AVFrame* out = state->converted;
    if (out->width != frame->width || out->height != frame->height || out->format != target) {
        av_frame_unref(out);
        out->width = frame->width;
        out->height = frame->height;
        out->format = target;
        if (av_frame_get_buffer(out, 0) < 0)
            return nullptr;
    }
    if (av_frame_make_writable(out) < 0)
        return nullptr;
    sws_scale(state->sws, frame->data, frame->linesize, 0, frame->height, out->data, out->linesize);
    av_frame_copy_props(out, frame);
    return out;
}

// A drawing context for pictures of the decoder's `format` (shown in its
// display format). False when the thread has nothing to draw with: the
// surface refused (reported as a failure of the video thread, or the screen
// would stay black while the sound goes on).
bool ensure_context(VideoState* state, int format)
{
    PlayerCore* core = state->core;
    if (state->context_tried && state->format == format)
        return state->context != nullptr;
    if (state->context && core->delegate)
        core->delegate->ReleaseEGLOnThread(state->context);
    state->context = nullptr;
    state->context_tried = true;
    state->format = format;
    int shown = display_format(format);
    Divisors d = divisors_for(shown < 0 ? format : shown);
    core->wdiv = d.wdiv;
    core->hdiv = d.hdiv;
    state->unsupported = d.wdiv < 0;
    if (state->unsupported)
        ffp_core_post_event(core, FFP_EVENT_UNSUPPORTED_FORMAT, format);
    if (core->delegate)
        state->context = core->delegate->initEGLOnThread(shown < 0 ? format : shown);
    if (!state->context && !state->unsupported && core->delegate)
        ffp_core_post_event(core, FFP_EVENT_VIDEO_FAILED, 0);
    return state->context != nullptr;
}

// False when nothing was drawn.
bool draw(VideoState* state, AVFrame* frame)
{
    PlayerCore* core = state->core;
    if (state->unsupported || !core->delegate || !frame)
        return false;
    const uint8_t* planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
    int stride = frame->linesize[0];
    bool planar = core->wdiv > 0 && frame->data[1] && frame->data[2];
    if (planar && (stride % core->wdiv != 0 || frame->linesize[1] != stride / core->wdiv ||
                   frame->linesize[2] != stride / core->wdiv)) {
        // The surface derives the chroma line size from the luma one: repack.
        int cstride = stride / core->wdiv;
        int cw = (frame->width + core->wdiv - 1) / core->wdiv;
        int ch = (frame->height + core->hdiv - 1) / core->hdiv;
        if (cw > cstride)
            cstride = cw;
        state->repack.resize(size_t(cstride) * size_t(ch) * 2);
        for (int p = 0; p < 2; p++) {
            uint8_t* out = state->repack.data() + size_t(p) * size_t(cstride) * size_t(ch);
            for (int row = 0; row < ch; row++)
                memcpy(out + size_t(row) * size_t(cstride), frame->data[p + 1] + size_t(row) * size_t(frame->linesize[p + 1]),
                       size_t(cw));
            planes[p + 1] = out;
        }
        stride = cstride * core->wdiv;
    }
    core->delegate->drawVideoFrame(planes[0], planes[1], planes[2], frame->width, frame->height, stride, core->wdiv,
                                   core->hdiv);
    return true;
}

// Waits until the picture at `time` is due. False when it must be dropped
// (abort or a flush arrived meanwhile).
bool wait_until_due(PlayerCore* core, double time, int serial)
{
    for (;;) {
        if (core->abort || core->seek_serial.load() != serial)
            return false;
        double late = clock_now(core) - time;
        if (late >= 0)
            return true;
        int64_t early_us = int64_t(-late * 1000000);
        if (early_us > EARLY_WAIT_STEP_US) {
            ffp_sleep_us(EARLY_WAIT_STEP_US);
            if (core->paused)
                return !core->abort;
            continue;
        }
        ffp_sleep_us(early_us);
        return !core->abort;
    }
}

void show_picture(VideoState* state, AVFrame* frame, double time)
{
    PlayerCore* core = state->core;
    double late = clock_now(core) - time;
    core->lateness = late;
    if (late > core->max_lateness.load())
        core->max_lateness = late;
    AVFrame* shown = state->unsupported ? nullptr : displayable(state, frame);
    if (core->capture_req)
        snapshot_take(core, shown);
    // Only what reached the surface counts as shown.
    if (!draw(state, shown))
        return;
    av_frame_unref(state->last);
    av_frame_ref(state->last, shown);
    core->frames_shown++;
    ffp_rate_probe_tick(0, 50);
}

// The first picture after opening or a seek: it starts the clock when no
// audio drives it yet (or audio waits for it), and while paused it is the
// picture and position the screen shows.
void show_landing(VideoState* state, AVFrame* frame, double time)
{
    PlayerCore* core = state->core;
    av_frame_unref(state->held);
    core->seek_drop_before = -1;
    core->first_picture_time = time;
    if (core->audio_stream < 0 || core->wait_for_video || core->clock_base_us.load() == 0)
        core->clock_base_us = core_clock_wall_us(core) - int64_t(time * 1000000);
    core->picture_since_flush = true;
    if (core->paused || core->audio_stream < 0) {
        core->master_clock = time;
        double position = time - core->stream_start;
        core->last_position = position > 0 ? position : 0;
        ffp_core_post_event(core, FFP_EVENT_POSITION, int64_t(std::lround(core->last_position.load() * 1000)));
    }
    show_picture(state, frame, time);
}

void handle_picture(VideoState* state, AVFrame* frame, int serial)
{
    PlayerCore* core = state->core;
    // Decoded from a packet taken before a seek: showing it would restart
    // the clock at the old position.
    if (core->seek_serial.load() != serial)
        return;
    if (!state->context_tried || state->format != frame->format) {
        if (!ensure_context(state, frame->format) && !state->unsupported) {
            state->ended = true;
            return;
        }
    }
    int64_t pts = frame->best_effort_timestamp;
    double time = pts == AV_NOPTS_VALUE ? core->last_video_pts : double(pts) * av_q2d(core->video_ctx->pkt_timebase);
    if (core->network && core->have_video_pts && time < core->last_video_pts)
        core->video_ts_offset = core->master_clock.load() - time;
    double raw = time;
    if (core->network && core->video_ts_offset > 0 && time - core->stream_start < core->last_position.load())
        time += core->video_ts_offset;
    core->last_video_pts = raw;
    core->have_video_pts = true;
    if (core->first_pts.load() < 0)
        core->first_pts = time;

    bool first_after_flush = !core->picture_since_flush;
    if (first_after_flush && core->seek_serial.load() != serial)
        return;  // a seek cleared the mark for the pictures after its flush
    if (first_after_flush) {
        // Pictures between the keyframe and a seek's target are decoded
        // only to reach it: half a frame's leeway keeps the one at the target.
        double drop_before = core->seek_drop_before.load();
        double half_frame = 0.5 / (core->video_ctx->framerate.num > 0 ? av_q2d(core->video_ctx->framerate) : 25.0);
        if (drop_before >= 0 && time < drop_before - half_frame) {
            av_frame_unref(state->held);
            av_frame_ref(state->held, frame);
            return;
        }
        show_landing(state, frame, time);
        return;
    }
    if (!wait_until_due(core, time, serial))
        return;
    show_picture(state, frame, time);
}

void decode_packet(VideoState* state, AVFrame* frame, AVPacket* packet, int serial)
{
    PlayerCore* core = state->core;
    AVCodecContext* ctx = core->video_ctx;
    double late = core->lateness.load();
    bool skipping = false;
    if (late > SKIP_THRESHOLD || core->rate > 1.0f) {
        int every = late <= 0.3 ? 2 : late <= 0.8 ? 4 : 8;
        skipping = core->rate > 1.0f || (++state->skip_counter % every) != 0;
    } else {
        state->skip_counter = 0;
    }
    // Before a seek's target only the pictures others refer to are needed to
    // reach it: the rest is not decoded at all, which shortens the landing.
    double drop_before = core->seek_drop_before.load();
    bool before_target = drop_before >= 0 && !core->picture_since_flush && packet->pts != AV_NOPTS_VALUE &&
                         double(packet->pts) * av_q2d(ctx->pkt_timebase) < drop_before - SEEK_SKIP_MARGIN;
    ctx->skip_frame = skipping || before_target ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    bool draining = packet->data == nullptr && packet->size == 0;
    int sent = avcodec_send_packet(ctx, draining ? nullptr : packet);
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF)
        return;
    bool got_any = false;
    while (!core->abort && !state->ended) {
        int got = avcodec_receive_frame(ctx, frame);
        if (got < 0)
            break;
        got_any = true;
        handle_picture(state, frame, serial);
        av_frame_unref(frame);
    }
    if (skipping && !got_any)
        core->frames_skipped++;
    if (draining) {
        avcodec_flush_buffers(ctx);
        // The input ended before a seek's target: the last picture is where
        // playback landed, and the sound waiting for a picture goes on.
        if (!core->picture_since_flush && core->seek_serial.load() == serial) {
            if (state->held->data[0]) {
                int64_t pts = state->held->best_effort_timestamp;
                show_landing(state, state->held,
                             pts != AV_NOPTS_VALUE ? double(pts) * av_q2d(ctx->pkt_timebase) : core->last_video_pts);
            } else {
                core->wait_for_video = false;
            }
            core->seek_drop_before = -1;
        }
    }
}

}  // namespace

void* core_video_thread(void* arg)
{
    auto* core = static_cast<PlayerCore*>(arg);
    ffp_set_thread_fault_handler(core, on_video_fault);
    VideoState state{core};
    AVFrame* frame = av_frame_alloc();
    state.last = av_frame_alloc();
    state.held = av_frame_alloc();
    state.converted = av_frame_alloc();
    auto release = [&] {
        av_frame_free(&frame);
        av_frame_free(&state.last);
        av_frame_free(&state.held);
        av_frame_free(&state.converted);
        sws_freeContext(state.sws);
    };
    if (!frame || !state.last || !state.held || !state.converted) {
        release();
        return nullptr;
    }
    if (core->video_ctx->pix_fmt != AV_PIX_FMT_NONE && !ensure_context(&state, core->video_ctx->pix_fmt) &&
        !state.unsupported) {
        core->video_gone = true;
        packet_queue_flush(&core->videoq);
        core_wake(core);
        release();
        return nullptr;
    }
    int serial = core->seek_serial.load();
    while (!core->abort && !state.ended) {
        // While paused, decoding goes on only until the picture of a seek
        // (or of the opening) is shown: the screen shows where it landed.
        uint64_t seen = core_wake_count(core);
        if (core->paused && core->picture_since_flush) {
            if (core->capture_req)
                snapshot_take(core, state.last->data[0] ? state.last : nullptr);
            if (!core->refresh_once.exchange(false)) {
                core_wait(core, seen, IDLE_WAIT_US);
                continue;
            }
        }
        if (core->buffering) {
            core_wait(core, seen, IDLE_WAIT_US);
            continue;
        }
        if (core->network && core->audio_stream >= 0 && !core->audio_started &&
            packet_queue_count(&core->videoq) == 0) {
            ffp_sleep_us(10000);
            continue;
        }
        AVPacket* packet = nullptr;
        if (packet_queue_get(&core->videoq, &packet, true) < 0)
            break;
        core->video_busy = true;
        if (packet_is_flush(packet)) {
            avcodec_flush_buffers(core->video_ctx);
            core->lateness = 0;
            core->last_video_pts = 0;
            core->have_video_pts = false;
            core->video_ts_offset = 0;
            core->picture_since_flush = false;
            state.skip_counter = 0;
            serial = core->seek_serial.load();
            core->video_busy = false;
            continue;
        }
        decode_packet(&state, frame, packet, serial);
        packet_free(packet);
        core->video_busy = false;
        core_wake(core);  // the end of the stream may wait for this packet
    }
    if (state.ended) {
        // Nothing will take pictures any more: the sound and the end of the
        // stream must not wait for them.
        core->video_gone = true;
        packet_queue_flush(&core->videoq);
        core_wake(core);
    }
    core->video_busy = false;
    if (state.context && core->delegate)
        core->delegate->ReleaseEGLOnThread(state.context);
    release();
    return nullptr;
}
