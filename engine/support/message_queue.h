// A small fixed-size queue of engine messages. Pushing never blocks: when
// full it drops its oldest message, because a late event is worth less than a
// new one. Its reader may wait for the next message.
#pragma once

#include <cstdint>

#include "engine/support/ffp_sync.h"

struct Message {
    int32_t type;
    int32_t arg;
    void* data;  // not owned by the queue
};

class MessageQueue {
public:
    static constexpr int kCapacity = 100;  // one slot stays free: 99 messages at most

    MessageQueue();
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Safe from any thread.
    void push(int32_t type, int32_t arg, void* data);
    // 1 and the oldest message, or 0 (leaving `out` untouched) when empty.
    int pop(Message* out);
    // As pop, waiting up to `timeout_us` for a message to arrive.
    int pop_wait(Message* out, int64_t timeout_us);

private:
    ffp_mutex_t _lock;
    ffp_cond_t _arrived;
    int _capacity;
    Message* _messages;  // guarded by _lock, like both indexes
    int _read = 0;
    int _write = 0;
};
