/*
 * A ring buffer of messages guarded by one mutex: any thread pushes and signals the condition, and
 * the reader pops at once or waits a bounded time.
 */
#include "engine/support/message_queue.h"

#include <new>

// With nothrow new a failed allocation leaves _messages null, which turns every push and pop into
// a no-op.
MessageQueue::MessageQueue() : _capacity(kCapacity), _messages(new (std::nothrow) Message[kCapacity])
{
    ffp_mutex_init(&_lock);
    ffp_cond_init(&_arrived);
}

MessageQueue::~MessageQueue()
{
    ffp_mutex_destroy(&_lock);
    ffp_cond_destroy(&_arrived);
    delete[] _messages;
}

void MessageQueue::push(int32_t type, int32_t arg, void* data)
{
    if (!_messages)
        return;
    FfpLock hold(&_lock);
    _messages[_write] = Message{type, arg, data};
    int next = (_write + 1) % _capacity;
    // When full, the oldest message is dropped by moving the read index: with _write 99 and _read
    // 0, next is 0, so _read advances to 1.
    if (next == _read)
        _read = (_read + 1) % _capacity;
    _write = next;
    ffp_cond_signal(&_arrived);
}

int MessageQueue::pop(Message* out)
{
    if (!_messages)
        return 0;
    FfpLock hold(&_lock);
    if (_read == _write)
        return 0;
    *out = _messages[_read];
    _read = (_read + 1) % _capacity;
    return 1;
}

int MessageQueue::pop_wait(Message* out, int64_t timeout_us)
{
    if (!_messages)
        return 0;
    FfpLock hold(&_lock);
    // Waits only once; after a timeout or a spurious wakeup the recheck below returns 0 while the
    // queue is still empty.
    if (_read == _write)
        ffp_cond_timedwait_us(&_arrived, &_lock, timeout_us);
    if (_read == _write)
        return 0;
    *out = _messages[_read];
    _read = (_read + 1) % _capacity;
    return 1;
}
