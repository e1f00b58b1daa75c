// A delegate that records every call-back it receives, and a gate that holds
// a server handler until the test opens it: for tests against a RouteServer.
#pragma once

#include "app/content/AsyncRequestDelegate.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// What one call-back brought.
struct Delivery {
    bool error = false;
    RequestResult result;
    Text description;
    int context = 0;
};

class RecordingDelegate : public AsyncRequestDelegate {
public:
    void requestComplete(const RequestResult& result, int context) override {
        std::lock_guard<std::mutex> lock(_lock);
        _deliveries.push_back({false, result, std::nullopt, context});
        _changed.notify_all();
    }
    void requestError(const Text& description, int context) override {
        std::lock_guard<std::mutex> lock(_lock);
        _deliveries.push_back({true, std::monostate{}, description, context});
        _changed.notify_all();
    }
    // Waits up to `timeout` for at least `count` deliveries; returns them all.
    std::vector<Delivery> waitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(_lock);
        _changed.wait_for(lock, timeout, [&] { return _deliveries.size() >= count; });
        return _deliveries;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(_lock);
        return _deliveries.size();
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<Delivery> _deliveries;
};

// A gate a server handler waits on until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(_lock);
        _open = true;
        _changed.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(_lock);
        _changed.wait_for(lock, std::chrono::seconds(20), [&] { return _open; });
    }
    void arrive() {
        std::lock_guard<std::mutex> lock(_lock);
        ++_arrived;
        _changed.notify_all();
    }
    bool waitArrived(int count) {
        std::unique_lock<std::mutex> lock(_lock);
        return _changed.wait_for(lock, std::chrono::seconds(10), [&] { return _arrived >= count; });
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    bool _open = false;
    int _arrived = 0;
};
