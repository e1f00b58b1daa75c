/*
 * Encodes one RGBA picture as PNG bytes with libavcodec's PNG encoder and writes those bytes to
 * `path`. It returns true only when the encoded packet was written in full and the file closed
 * without error.
 */
#include "tools/vexa-play/png_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <cstdio>
#include <cstring>

bool write_png(const char* path, const uint8_t* rgba, int width, int height, int stride)
{
    if (!rgba || width <= 0 || height <= 0)
        return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec)
        return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = false;
    if (ctx && frame && packet) {
        ctx->width = width;
        ctx->height = height;
        ctx->pix_fmt = AV_PIX_FMT_RGBA;
        // The encoder context is given a time base before it is opened, even though only one
        // picture is ever sent.
        ctx->time_base = AVRational{1, 25};
        frame->format = AV_PIX_FMT_RGBA;
        frame->width = width;
        frame->height = height;
        if (avcodec_open2(ctx, codec, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0) {
            // Rows are copied one at a time because the frame's linesize can differ from the
            // caller's stride. For example, with width 100 and stride 512, each row copies 400
            // bytes from a 512-byte source row.
            for (int row = 0; row < height; row++)
                memcpy(frame->data[0] + size_t(row) * size_t(frame->linesize[0]), rgba + size_t(row) * size_t(stride),
                       size_t(width) * 4);
            // A single send and a single receive are made. If no packet comes back, no file is
            // created and false is returned.
            if (avcodec_send_frame(ctx, frame) >= 0 && avcodec_receive_packet(ctx, packet) >= 0) {
                FILE* file = fopen(path, "wb");
                if (file) {
                    ok = fwrite(packet->data, 1, size_t(packet->size), file) == size_t(packet->size);
                    // The fclose result is folded in, so a write that fails while closing also
                    // counts as failure.
                    ok = fclose(file) == 0 && ok;
                }
            }
        }
    }
    // These free calls accept null pointers, so cleanup is the same whichever allocation or step
    // failed above.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return ok;
}
