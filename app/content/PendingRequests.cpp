/*
 * Keeps pending request contexts in a map keyed by random int ids, with every operation serialised
 * by one recursive mutex. add draws ids from a generator shared by all instances until one is
 * unused. find copies an entry and leaves it pending, while take moves it out and erases it. clear
 * also counts its runs, so a holder of lock() can compare clears() before and after to learn that
 * pending entries were dropped.
 */
#include "app/content/PendingRequests.h"

#include <cstdint>
#include <random>

std::unique_lock<std::recursive_mutex> PendingRequests::lock() { return std::unique_lock<std::recursive_mutex>(_lock); }

// The generator is static and shared by every instance, so it has its own mutex apart from the
// per-instance lock.
int PendingRequests::add(RequestContext entry) {
    static std::mutex randomLock;
    static std::mt19937 random{std::random_device{}()};
    auto guard = lock();
    int id = 0;
    do {
        std::lock_guard<std::mutex> randomGuard(randomLock);
        // The 32-bit draw is cast to int, so ids may be negative or zero.
        id = static_cast<int>(static_cast<uint32_t>(random()));
    } while (_entries.count(id) != 0);
    _entries[id] = std::move(entry);
    return id;
}

bool PendingRequests::find(int requestId, RequestContext& entry) {
    auto guard = lock();
    auto it = _entries.find(requestId);
    if (it == _entries.end())
        return false;
    entry = it->second;
    return true;
}

bool PendingRequests::take(int requestId, RequestContext& entry) {
    auto guard = lock();
    auto it = _entries.find(requestId);
    if (it == _entries.end())
        return false;
    // Moving out before erase leaves the caller the only holder of the delegate.
    entry = std::move(it->second);
    _entries.erase(it);
    return true;
}

bool PendingRequests::erase(int requestId) {
    auto guard = lock();
    return _entries.erase(requestId) != 0;
}

void PendingRequests::clear() {
    auto guard = lock();
    _entries.clear();
    ++_clears;
}

size_t PendingRequests::size() {
    auto guard = lock();
    return _entries.size();
}

uint64_t PendingRequests::clears() {
    auto guard = lock();
    return _clears;
}
