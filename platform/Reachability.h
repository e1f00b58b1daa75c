// Network reachability: status 0 (none), 1 (Wi-Fi) or 2 (cellular), the name
// of the current network, and a change notification posted on the main loop.
// On a desktop any working wired or wireless link counts as Wi-Fi.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace platform {

enum ReachabilityStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

// Name of the notification posted (object: the Reachability) when the status
// or network name changes.
extern const char* const kReachabilityChangedNotification;

class Reachability {
public:
    virtual ~Reachability() = default;

    // Current status; any thread.
    virtual int currentStatus() = 0;
    // Lower-case name of the current network; empty when there is none. Any thread.
    virtual std::string networkName() = 0;
    // Starts posting kReachabilityChangedNotification on the main loop when
    // the status changes. Main thread.
    virtual void startNotifier() = 0;
    virtual void stopNotifier() = 0;

    // The monitor of internet reachability every part of the process reads.
    static std::shared_ptr<Reachability> shared();
    static void setShared(std::shared_ptr<Reachability> reachability);
};

// Probes the network interfaces: an interface other than loopback that is up,
// running and has an address counts as status 1, named after the interface.
class InterfaceReachability : public Reachability, public std::enable_shared_from_this<InterfaceReachability> {
public:
    InterfaceReachability();
    ~InterfaceReachability() override;
    int currentStatus() override;
    std::string networkName() override;
    void startNotifier() override;
    void stopNotifier() override;

private:
    struct Probe {
        int status = 0;
        std::string name;
    };
    static Probe probe();
    struct Watch;
    std::unique_ptr<Watch> _watch;  // main thread only
};

// A monitor whose state a test sets; setting a different state posts the
// change notification on the main loop.
class FixedReachability : public Reachability, public std::enable_shared_from_this<FixedReachability> {
public:
    FixedReachability(int status, std::string name);
    int currentStatus() override;
    std::string networkName() override;
    void startNotifier() override;
    void stopNotifier() override;
    void set(int status, const std::string& name);

private:
    std::mutex _lock;
    int _status;         // guarded by _lock
    std::string _name;   // guarded by _lock
    bool _notifying = false;  // guarded by _lock
};

}  // namespace platform
