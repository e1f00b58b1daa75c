/*
 * Passes packets through a mutex-guarded deque of owned AVPacket pointers, with count and byte
 * totals kept beside it. Puts adopt a packet and signal one waiter; gets pop the front, optionally
 * waiting, then call the on_take hook. One flush packet, made once, is queued by address and never
 * freed. Abort refuses later puts and makes gets return -1.
 */
#include "engine/pipeline/packet_queue.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <mutex>

namespace {

// Compared only by address; the same pointer can sit in several queues at once.
AVPacket* g_flush_packet = nullptr;
std::once_flag g_flush_once;
// What the flush packet's data points at, so it is recognisable in dumps.
uint8_t g_flush_text[] = "FLUSH";

}  // namespace

void packet_flush_init()
{
    std::call_once(g_flush_once, [] {
        g_flush_packet = av_packet_alloc();
        g_flush_packet->data = g_flush_text;
        // Size 0, so queuing it adds just PACKET_NODE_BYTES to the byte total.
        g_flush_packet->size = 0;
    });
}

bool packet_is_flush(const AVPacket* packet) { return packet && packet == g_flush_packet; }

void packet_free(AVPacket* packet)
{
    if (packet && !packet_is_flush(packet))
        av_packet_free(&packet);
}

void packet_queue_init(PacketQueue* queue)
{
    packet_flush_init();
    ffp_mutex_init(&queue->lock);
    ffp_cond_init(&queue->cond);
    queue->abort = false;
    // Relies on the flush packet existing, since put_owned reads its size.
    packet_queue_put_flush(queue);
}

void packet_queue_flush(PacketQueue* queue)
{
    FfpLock hold(&queue->lock);
    for (AVPacket* packet : queue->packets)
        packet_free(packet);
    queue->packets.clear();
    queue->nb_packets = 0;
    queue->size = 0;
}

void packet_queue_destroy(PacketQueue* queue)
{
    packet_queue_flush(queue);
    ffp_mutex_destroy(&queue->lock);
    ffp_cond_destroy(&queue->cond);
}

void packet_queue_abort(PacketQueue* queue)
{
    FfpLock hold(&queue->lock);
    queue->abort = true;
    pthread_cond_broadcast(&queue->cond);
}

namespace {

bool put_owned(PacketQueue* queue, AVPacket* owned)
{
    FfpLock hold(&queue->lock);
    if (queue->abort) {
        // A refused packet is freed here, so the caller never frees it after a put.
        packet_free(owned);
        return false;
    }
    queue->packets.push_back(owned);
    queue->nb_packets++;
    // A 1000-byte packet adds 1000 + 72 = 1072; packet_queue_get subtracts the same.
    queue->size += owned->size + PACKET_NODE_BYTES;
    ffp_cond_signal(&queue->cond);
    return true;
}

}  // namespace

bool packet_queue_put(PacketQueue* queue, AVPacket* packet)
{
    AVPacket* owned = av_packet_alloc();
    if (!owned)
        return false;
    av_packet_move_ref(owned, packet);
    return put_owned(queue, owned);
}

bool packet_queue_put_flush(PacketQueue* queue) { return put_owned(queue, g_flush_packet); }

bool packet_queue_put_drain(PacketQueue* queue)
{
    AVPacket* empty = av_packet_alloc();
    return empty && put_owned(queue, empty);
}

int packet_queue_get(PacketQueue* queue, AVPacket** out, bool block)
{
    {
        FfpLock hold(&queue->lock);
        for (;;) {
            if (queue->abort)
                return -1;
            if (!queue->packets.empty())
                break;
            if (!block)
                return 0;
            // Loops to re-check abort and emptiness after each wake, which may be spurious.
            ffp_cond_wait(&queue->cond, &queue->lock);
        }
        AVPacket* packet = queue->packets.front();
        queue->packets.pop_front();
        queue->nb_packets--;
        queue->size -= packet->size + PACKET_NODE_BYTES;
        *out = packet;
    }
    // Runs after the lock is released, so the hook may take other locks.
    if (queue->on_take)
        queue->on_take(queue->on_take_context);
    return 1;
}

int packet_queue_count(PacketQueue* queue)
{
    FfpLock hold(&queue->lock);
    return queue->nb_packets;
}

int packet_queue_bytes(PacketQueue* queue)
{
    FfpLock hold(&queue->lock);
    return queue->size;
}
