// Process-wide notifications: a name, an optional object and optional user
// information, delivered synchronously to every observer of the name on the
// posting thread.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct Notification {
    std::string name;
    std::any object;                          // usually the sender; empty for none
    std::map<std::string, std::any> userInfo;  // empty for none
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // The one centre every part of the process posts to.
    static NotificationCenter& defaultCenter();

    // Adds an observer of `name` for `observer` (an identity only, never
    // dereferenced). An observer may register several names; registering the
    // same (observer, name) twice adds two deliveries, as callers expect to
    // remove first when they mean to replace.
    void addObserver(const void* observer, const std::string& name, Handler handler);
    void removeObserver(const void* observer, const std::string& name);
    void removeObserver(const void* observer);

    // Calls every observer of the name, in registration order, on this thread.
    // Observers may add or remove observers (or post) while being called; the
    // delivery in progress uses the list as it was when posting began.
    void post(const std::string& name, std::any object = {}, std::map<std::string, std::any> userInfo = {});

private:
    struct Entry {
        const void* observer;
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    std::mutex _lock;
    std::vector<Entry> _entries;  // guarded by _lock
};

}  // namespace platform
