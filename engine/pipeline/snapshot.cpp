/*
 * Hands one decoded picture from the video thread to a caller that wants a still image.
 * core_capture drops any old buffer, raises capture_req under capture_lock, wakes the core and
 * polls for about a second. snapshot_take runs on the video thread with the current frame,
 * converts it into a fresh RGB 5-6-5 buffer and clears the request. The caller then expands that
 * buffer to RGBA in a new CapturedImage and frees it. capture_buf, its size fields and capture_req
 * are shared by the two threads, and this file changes them only while holding capture_lock.
 */
#include "engine/pipeline/snapshot.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstdlib>
#include <cstring>

#include "engine/pipeline/player_core.h"
#include "engine/pipeline/yuv2rgb565.h"
#include "engine/support/ffp_clock.h"

namespace {

// The requester polls this often, this many times (about a second).
constexpr int64_t CAPTURE_POLL_US = 10000;
constexpr int CAPTURE_POLLS = 100;

// Writes w×h RGB 5-6-5 pixels packed with no row padding (stride w*2 bytes), whatever line sizes
// the frame has. Planar YUV goes through the shared lookup table, and both chroma planes are read
// with linesize[1].
void convert_picture(const AVFrame* frame, uint16_t* out)
{
    int w = frame->width;
    int h = frame->height;
    int out_stride = w * 2;
    auto* dst = reinterpret_cast<uint8_t*>(out);
    const uint32_t* table = yuv_rgb565_table();
    switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        yuv420_to_rgb565(dst, frame->data[0], frame->data[1], frame->data[2], w, h, frame->linesize[0],
                         frame->linesize[1], out_stride, table, 0);
        break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        yuv422_to_rgb565(dst, frame->data[0], frame->data[1], frame->data[2], w, h, frame->linesize[0],
                         frame->linesize[1], out_stride, table, 0);
        break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        yuv444_to_rgb565(dst, frame->data[0], frame->data[1], frame->data[2], w, h, frame->linesize[0],
                         frame->linesize[1], out_stride, table, 0);
        break;
    case AV_PIX_FMT_YUV410P:
        yuv410_to_rgb565(dst, frame->data[0], frame->data[1], frame->data[2], w, h, frame->linesize[0],
                         frame->linesize[1], out_stride, table, 0);
        break;
    case AV_PIX_FMT_RGB565LE:
        // Row by row; a negative line size means the rows run upwards.
        for (int row = 0; row < h; row++)
            memcpy(dst + size_t(row) * size_t(out_stride), frame->data[0] + ptrdiff_t(row) * frame->linesize[0],
                   size_t(out_stride));
        break;
    case AV_PIX_FMT_RGB555LE:
        for (int row = 0; row < h; row++) {
            auto* in = reinterpret_cast<const uint16_t*>(frame->data[0] + ptrdiff_t(row) * frame->linesize[0]);
            for (int x = 0; x < w; x++) {
                uint16_t p = in[x];
                // Green widens from 5 to 6 bits by repeating its top bit below the others: 31
                // becomes 63, 16 becomes 33 and 0 stays 0, so full green stays full. Red moves up
                // from bit 10 to bit 11, and blue keeps its place.
                uint16_t g5 = (p >> 5) & 0x1f;
                out[size_t(row) * size_t(w) + size_t(x)] =
                    uint16_t(((p >> 10) & 0x1f) << 11 | ((g5 << 1) | (g5 >> 4)) << 5 | (p & 0x1f));
            }
        }
        break;
    case AV_PIX_FMT_RGB24:
        // Shown as RGB bytes, so a snapshot of it must not come out black.
        for (int row = 0; row < h; row++) {
            const uint8_t* in = frame->data[0] + ptrdiff_t(row) * frame->linesize[0];
            // Keeps the top 5, 6 and 5 bits of R, G and B: (255, 128, 0) becomes 31<<11 | 32<<5 |
            // 0.
            for (int x = 0; x < w; x++, in += 3)
                out[size_t(row) * size_t(w) + size_t(x)] =
                    uint16_t((in[0] >> 3) << 11 | (in[1] >> 2) << 5 | (in[2] >> 3));
        }
        break;
    default:
        break;  // other formats leave the buffer as allocated
    }
}

}  // namespace

// Splits each pixel into its bytes and moves each channel to the top of an output byte, leaving
// the low bits zero: 0xFFFF gives (248, 252, 248, 255) and 0xF800 gives (248, 0, 0, 255). rgba
// must hold count*4 bytes.
void rgb565_to_rgba(const uint16_t* source, uint8_t* rgba, int count)
{
    for (int i = 0; i < count; i++) {
        uint8_t low = uint8_t(source[i] & 0xff);
        uint8_t high = uint8_t(source[i] >> 8);
        rgba[i * 4 + 0] = uint8_t(high & 0xf8);
        // Green is bits 5 to 10: low>>5 supplies its lower three bits and high<<3 its upper three.
        // After <<2 the red bits sit above bit 7, and the mask drops them.
        rgba[i * 4 + 1] = uint8_t((((low >> 5) | (high << 3)) << 2) & 0xff);
        rgba[i * 4 + 2] = uint8_t((low << 3) & 0xff);
        rgba[i * 4 + 3] = 255;
    }
}

void snapshot_take(PlayerCore* core, const AVFrame* frame)
{
    // An empty or unsized frame leaves the request pending, so a later call with a real picture
    // can still serve it.
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return;
    FfpLock hold(&core->capture_lock);
    if (!core->capture_req)
        return;
    free(core->capture_buf);
    // calloc zeroes the buffer, so a pixel format that convert_picture does not handle yields an
    // all-black image of the right size. If allocation fails, capture_buf stays null and the
    // earlier width and height remain.
    core->capture_buf = static_cast<uint16_t*>(calloc(size_t(frame->width) * size_t(frame->height), 2));
    if (core->capture_buf) {
        core->capture_width = frame->width;
        core->capture_height = frame->height;
        convert_picture(frame, core->capture_buf);
    }
    // Cleared even when allocation failed, so the requester stops polling and returns an image
    // without pixels.
    core->capture_req = false;
}

// Returns null only for a null core. Otherwise it returns a new CapturedImage, whose pixels stay
// unset when no picture arrived in time or an allocation failed.
CapturedImage* core_capture(PlayerCore* core)
{
    if (!core)
        return nullptr;
    {
        FfpLock hold(&core->capture_lock);
        // Dropping the old buffer first means that any buffer found after the wait comes from this
        // request.
        free(core->capture_buf);
        core->capture_buf = nullptr;
        core->capture_req = true;
    }
    core_wake(core);  // a paused video thread serves it from its last picture
    // Up to 100 sleeps of 10 ms, ending early once snapshot_take clears capture_req.
    for (int i = 0; i < CAPTURE_POLLS && core->capture_req; i++)
        ffp_sleep_us(CAPTURE_POLL_US);

    auto* image = new CapturedImage{};
    image->sample_aspect = core->sample_aspect;
    FfpLock hold(&core->capture_lock);
    // Withdraws the request under the lock, so a video thread that arrives after the timeout does
    // not fill a buffer nobody collects.
    core->capture_req = false;
    if (!core->capture_buf)
        return image;
    int count = core->capture_width * core->capture_height;
    // The RGBA copy is width*height*4 bytes with a row stride of width*4; for example, 640×360
    // gives 921,600 bytes. image comes from new and its pixels from malloc.
    image->pixels = static_cast<uint8_t*>(malloc(size_t(count) * 4));
    if (image->pixels) {
        image->width = core->capture_width;
        image->height = core->capture_height;
        image->stride = image->width * 4;
        rgb565_to_rgba(core->capture_buf, image->pixels, count);
    }
    // The 5-6-5 buffer is released whether or not the RGBA allocation succeeded.
    free(core->capture_buf);
    core->capture_buf = nullptr;
    return image;
}
