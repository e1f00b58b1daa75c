/*
 * Reports whether the machine has a usable network link and posts a change notification on the
 * main loop. A process-wide monitor is created lazily under a mutex and can be swapped with
 * setShared. InterfaceReachability answers each query by walking the interface list afresh. Its
 * notifier repeats the same probe on a main-loop timer and posts only when the status or name
 * differs from the previous probe. FixedReachability keeps whatever state callers set, under its
 * own lock, and queues a post through runOnMain when a change arrives while notifying; each post
 * carries the monitor itself as its object.
 */
#include "platform/Reachability.h"

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cctype>

namespace platform {

const char* const kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

namespace {

std::mutex g_sharedLock;
// Null until the first shared() or setShared call; after setShared(nullptr) the next shared()
// builds a fresh InterfaceReachability.
std::shared_ptr<Reachability> g_shared;  // guarded by g_sharedLock

// How often the interface monitor looks again: links change rarely and a
// look costs one getifaddrs call.
constexpr double kProbeIntervalSeconds = 2.0;

// The lambda captures the shared_ptr, so the monitor stays alive until the queued post runs on the
// main thread, even if setShared has replaced it by then.
void postChange(std::shared_ptr<Reachability> monitor) {
    runOnMain([monitor] { NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, monitor); });
}

}  // namespace

// The lock makes two racing first callers get one object rather than two.
std::shared_ptr<Reachability> Reachability::shared() {
    std::lock_guard<std::mutex> lock(g_sharedLock);
    if (!g_shared)
        g_shared = std::make_shared<InterfaceReachability>();
    return g_shared;
}

// Only later shared() calls see the new monitor; callers already holding the old pointer keep it.
void Reachability::setShared(std::shared_ptr<Reachability> reachability) {
    std::lock_guard<std::mutex> lock(g_sharedLock);
    g_shared = std::move(reachability);
}

// Exists only while notifying: the timer runs the periodic probe, and last is the state the next
// tick compares against.
struct InterfaceReachability::Watch {
    std::unique_ptr<Timer> timer;
    Probe last;
};

InterfaceReachability::InterfaceReachability() = default;
InterfaceReachability::~InterfaceReachability() = default;

// Takes the first interface in getifaddrs order that is not loopback, is up and running, and
// carries an IPv4 or IPv6 address. It yields status 1 with the name lower-cased, so "ETH0" becomes
// "eth0". Failure or no match gives status 0 and an empty name, and status 2 is never produced.
InterfaceReachability::Probe InterfaceReachability::probe() {
    Probe result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || !it->ifa_name)
            continue;
        unsigned flags = it->ifa_flags;
        if ((flags & IFF_LOOPBACK) || !(flags & IFF_UP) || !(flags & IFF_RUNNING))
            continue;
        int family = it->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        result.status = ReachableViaWiFi;
        result.name = it->ifa_name;
        std::transform(result.name.begin(), result.name.end(), result.name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        break;
    }
    freeifaddrs(list);
    return result;
}

// Each query probes separately, so a status and a name read in two calls may describe different
// moments.
int InterfaceReachability::currentStatus() { return probe().status; }

std::string InterfaceReachability::networkName() { return probe().name; }

// A second call while watching does nothing. The first probe is the baseline, so a link already up
// at start posts nothing.
void InterfaceReachability::startNotifier() {
    if (_watch)
        return;
    _watch = std::make_unique<Watch>();
    _watch->last = probe();
    std::weak_ptr<InterfaceReachability> weak = weak_from_this();
    // The raw Watch pointer is captured because Watch owns the timer: destroying the Watch stops
    // the timer before the pointer can dangle. The weak pointer keeps the timer from holding the
    // monitor alive; without shared_ptr ownership it never locks and ticks do nothing.
    Watch* watch = _watch.get();
    _watch->timer = Timer::scheduled(kProbeIntervalSeconds, true, [weak, watch] {
        auto self = weak.lock();
        if (!self)
            return;
        Probe now = probe();
        // Both fields count, so moving from eth0 to wlan0 at status 1 still notifies.
        if (now.status != watch->last.status || now.name != watch->last.name) {
            watch->last = now;
            NotificationCenter::defaultCenter().post(kReachabilityChangedNotification,
                                                     std::static_pointer_cast<Reachability>(self));
        }
    });
}

void InterfaceReachability::stopNotifier() { _watch.reset(); }

FixedReachability::FixedReachability(int status, std::string name) : _status(status), _name(std::move(name)) {}

int FixedReachability::currentStatus() {
    std::lock_guard<std::mutex> lock(_lock);
    return _status;
}

std::string FixedReachability::networkName() {
    std::lock_guard<std::mutex> lock(_lock);
    return _name;
}

void FixedReachability::startNotifier() {
    std::lock_guard<std::mutex> lock(_lock);
    _notifying = true;
}

void FixedReachability::stopNotifier() {
    std::lock_guard<std::mutex> lock(_lock);
    _notifying = false;
}

// The notify decision is made under the lock against the old values, and the post is queued after
// the lock is released. For example, while notifying at (1, "eth0"), set(0, "") posts but set(1,
// "eth0") does not. shared_from_this requires the object to be owned by a shared_ptr.
void FixedReachability::set(int status, const std::string& name) {
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(_lock);
        // The new state is stored even when not notifying, so later reads see it.
        notify = _notifying && (status != _status || name != _name);
        _status = status;
        _name = name;
    }
    if (notify)
        postChange(std::static_pointer_cast<Reachability>(shared_from_this()));
}

}  // namespace platform
