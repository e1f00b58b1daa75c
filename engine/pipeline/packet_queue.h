// Bounded hand-over of demuxed packets from the read thread to one decoder.
//
// Every queue starts with the process-wide flush packet, which tells the
// decoder to drop its state (after opening and after each seek). The flush
// packet is never freed or duplicated; every other packet is owned by the
// queue until `packet_queue_get` hands it to the caller, who frees it with
// `packet_free`.
#pragma once

#include <cstdint>
#include <deque>

#include "engine/support/ffp_sync.h"

struct AVPacket;

// Accounting overhead per queued packet, as a list node would cost.
constexpr int PACKET_NODE_BYTES = 72;

struct PacketQueue {
    std::deque<AVPacket*> packets;  // guarded by lock
    int nb_packets = 0;             // guarded by lock
    int size = 0;                   // bytes of packets plus node overhead, guarded by lock
    bool abort = false;             // guarded by lock
    ffp_mutex_t lock;
    ffp_cond_t cond;
    // Called (outside the lock) after a packet was taken; set before use.
    void (*on_take)(void* context) = nullptr;
    void* on_take_context = nullptr;
};

// Creates the flush packet once; safe to call repeatedly from any thread.
void packet_flush_init();
bool packet_is_flush(const AVPacket* packet);
// Frees a packet taken from a queue (the flush packet is left alone).
void packet_free(AVPacket* packet);

// Initialises `queue` with the flush packet at its head.
void packet_queue_init(PacketQueue* queue);
void packet_queue_destroy(PacketQueue* queue);
// Drops every queued packet.
void packet_queue_flush(PacketQueue* queue);
// Wakes every waiter; later gets return -1.
void packet_queue_abort(PacketQueue* queue);
// Moves the packet's data into the queue (the caller's packet is left
// blank). Returns false when the queue is aborted or memory ran out.
bool packet_queue_put(PacketQueue* queue, AVPacket* packet);
bool packet_queue_put_flush(PacketQueue* queue);
// An empty packet: tells the decoder to give out the pictures it holds.
bool packet_queue_put_drain(PacketQueue* queue);
// -1 aborted, 0 nothing queued (non-blocking), 1 a packet in `*out`.
int packet_queue_get(PacketQueue* queue, AVPacket** out, bool block);

// Snapshot of the counters, under the lock.
int packet_queue_count(PacketQueue* queue);
int packet_queue_bytes(PacketQueue* queue);
