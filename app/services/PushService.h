// Push messages on a desktop: a device token made once and kept in the data
// folder, the registration form for the push service, and a poller that
// fetches the messages queued for this device from the push channel.
//
// Design: the poller owns one worker (an operation queue of width one) that
// runs the exchanges; each answer's messages are handed to the main thread
// with runOnMain. The destructor stops the timer, drops a queued poll and
// ends a running one (the exchanges in flight are aborted, about a second)
// before joining the worker. Main thread only, except where said.
#pragma once

#include "app/content/WebRequest.h"
#include "platform/OperationQueue.h"
#include "platform/RunLoop.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class PushService {
public:
    // The application's fixed identifiers at the push service.
    static constexpr const char* kAppId = "3f6c1a2e-9b4d-4e7a-8c15-2d9e-60b7a4c1";
    static constexpr const char* kAppUid = "4702615938";
    static constexpr int kPollTimeoutSeconds = 10;

    struct Device {
        std::string name;     // the machine's host name
        std::string model;    // the kind of machine
        std::string version;  // the system's version
    };

    // The device token: 64 lower-case hexadecimal digits, read from `file`,
    // or made and written there when the file is missing or unreadable.
    // Empty when no token can be kept.
    static std::string deviceToken(const std::string& file);
    // The token as its text form prints it ("<0a1b 2c3d>") made plain: blanks
    // removed, "<" and ">" trimmed from both ends.
    static std::string plainToken(const std::string& textForm);
    // The registration form, every value percent-encoded.
    static FormData registrationForm(const std::string& token, const Device& device, const std::string& appVersion);
    // This machine.
    static Device thisDevice();

    // onMessage: called on the main thread with each payload ({"aps": {...}}).
    explicit PushService(std::function<void(const nlohmann::json&)> onMessage);
    ~PushService();
    PushService(const PushService&) = delete;
    PushService& operator=(const PushService&) = delete;

    // Polls the channel of `pollUrl` now and then every `seconds`.
    void startPolling(const std::string& pollUrl, double seconds);
    void pollNow();

private:
    std::function<void(const nlohmann::json&)> _onMessage;
    std::string _pollUrl;
    std::unique_ptr<platform::Timer> _timer;
    std::shared_ptr<std::atomic<bool>> _alive = std::make_shared<std::atomic<bool>>(true);
    std::atomic<bool> _polling{false};  // one poll at a time
    std::atomic<bool> _exchanging{false};  // a poll's exchange is on the wire
    platform::OperationQueue _worker{1};  // last: stopped first
};
