// Records what the engine tells its delegate (events and subtitles) so that
// tests can wait for them and look at their order. Header-only: it needs the
// engine's surface interface, which only the engine's tests link.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/pipeline/null_surface.h"
#include "engine/pipeline/player_core.h"

class PlayerEvents : public IPlayerNotify, public ISubtitleOverlay {
public:
    struct Event {
        int code;
        int64_t arg;
    };

    void notify(int code, int64_t arg) override
    {
        std::lock_guard<std::mutex> hold(_lock);
        _events.push_back({code, arg});
        _changed.notify_all();
    }
    ISubtitleOverlay* overlayViewController() override { return this; }
    void showSubtitle(const std::string& text, int64_t duration_ms) override
    {
        std::lock_guard<std::mutex> hold(_lock);
        _subtitles.emplace_back(text, duration_ms);
        _changed.notify_all();
    }

    // Waits until `count` events of `code` arrived; false after `seconds`.
    bool WaitFor(int code, double seconds = 20, int count = 1)
    {
        std::unique_lock<std::mutex> hold(_lock);
        return _changed.wait_for(hold, std::chrono::duration<double>(seconds),
                                 [&] { return CountLocked(code) >= count; });
    }
    bool WaitForSubtitles(size_t count, double seconds = 20)
    {
        std::unique_lock<std::mutex> hold(_lock);
        return _changed.wait_for(hold, std::chrono::duration<double>(seconds),
                                 [&] { return _subtitles.size() >= count; });
    }
    // Waits for a position event at or beyond `ms`.
    bool WaitForPosition(int64_t ms, double seconds = 20)
    {
        std::unique_lock<std::mutex> hold(_lock);
        return _changed.wait_for(hold, std::chrono::duration<double>(seconds), [&] {
            for (auto& e : _events)
                if (e.code == FFP_EVENT_POSITION && e.arg >= ms)
                    return true;
            return false;
        });
    }

    // Waits until `done` holds for the events so far; false after `seconds`.
    bool WaitUntil(const std::function<bool(const std::vector<Event>&)>& done, double seconds = 20)
    {
        std::unique_lock<std::mutex> hold(_lock);
        return _changed.wait_for(hold, std::chrono::duration<double>(seconds), [&] { return done(_events); });
    }

    int Count(int code)
    {
        std::lock_guard<std::mutex> hold(_lock);
        return CountLocked(code);
    }
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> hold(_lock);
        return _events;
    }
    std::vector<int64_t> Args(int code)
    {
        std::lock_guard<std::mutex> hold(_lock);
        std::vector<int64_t> args;
        for (auto& e : _events)
            if (e.code == code)
                args.push_back(e.arg);
        return args;
    }
    std::vector<std::pair<std::string, int64_t>> Subtitles()
    {
        std::lock_guard<std::mutex> hold(_lock);
        return _subtitles;
    }

    // An event sink that records into this object.
    FFPEventSink Sink() { return FFPEventSink{[](void* c, int code, int64_t arg) { static_cast<PlayerEvents*>(c)->notify(code, arg); }, this}; }

private:
    int CountLocked(int code)
    {
        int n = 0;
        for (auto& e : _events)
            n += e.code == code;
        return n;
    }

    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<Event> _events;
    std::vector<std::pair<std::string, int64_t>> _subtitles;
};
