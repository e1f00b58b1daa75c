// The requests a web client has queued and not yet answered, by request id:
// what WebApi and WebImageApi both keep to find the caller of an answer and
// to forget every caller at once when the screens cancel.
//
// Threads: any. Every operation takes the book's lock, which is recursive so
// that a call-back run under lock() may issue or cancel requests itself.
#pragma once

#include "app/content/RequestContext.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

class PendingRequests {
public:
    // Held by a client that must keep its call-backs in step with clear().
    std::unique_lock<std::recursive_mutex> lock();

    // Files the entry under a fresh random id (never one still pending).
    int add(RequestContext entry);
    // A copy of a pending entry; false when it is not pending (cancelled or
    // answered).
    bool find(int requestId, RequestContext& entry);
    // Takes a pending entry out; false when it is not pending.
    bool take(int requestId, RequestContext& entry);
    // Forgets one entry; false when it was not pending.
    bool erase(int requestId);
    // Forgets every entry.
    void clear();
    size_t size();
    // How many times clear() has run.
    uint64_t clears();

private:
    std::recursive_mutex _lock;
    std::map<int, RequestContext> _entries;  // guarded by _lock
    uint64_t _clears = 0;                    // guarded by _lock
};
