/*
 * Keeps observers as (observer, name, handler) entries in one locked list, and delivers each post
 * by calling the matching handlers outside the lock.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(const void* observer, const std::string& name, Handler handler) {
    // An empty handler is never stored, so delivery need not check for one.
    if (!handler)
        return;
    std::lock_guard<std::mutex> lock(_lock);
    _entries.push_back({observer, name, std::make_shared<Handler>(std::move(handler))});
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    std::lock_guard<std::mutex> lock(_lock);
    // Removes every entry of the pair, duplicates included.
    _entries.erase(std::remove_if(_entries.begin(), _entries.end(),
                                  [&](const Entry& e) { return e.observer == observer && e.name == name; }),
                   _entries.end());
}

void NotificationCenter::removeObserver(const void* observer) {
    std::lock_guard<std::mutex> lock(_lock);
    _entries.erase(std::remove_if(_entries.begin(), _entries.end(),
                                  [&](const Entry& e) { return e.observer == observer; }),
                   _entries.end());
}

void NotificationCenter::post(const std::string& name, std::any object, std::map<std::string, std::any> userInfo) {
    std::vector<std::pair<const void*, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard<std::mutex> lock(_lock);
        for (const Entry& e : _entries) {
            if (e.name == name)
                targets.emplace_back(e.observer, e.handler);
        }
    }
    Notification note{name, std::move(object), std::move(userInfo)};
    for (auto& target : targets)
        (*target.second)(note);
}

}  // namespace platform
