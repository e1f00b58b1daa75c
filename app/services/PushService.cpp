/*
 * Keeps a device token in a file, builds the push service's registration form, and polls a URL for
 * queued messages. deviceToken reuses a valid stored token, or writes a fresh one to a side file
 * and renames it into place. pollNow runs one HTTP exchange at a time on the single-width worker
 * and hands each message of the JSON answer to the main thread. A shared alive flag, cleared by
 * the destructor, lets deliveries still waiting on the main thread drop their payloads.
 */
#include "app/services/PushService.h"

#include "app/content/Utility.h"
#include "platform/Files.h"
#include "platform/HttpExchange.h"
#include "platform/Log.h"

#include <QString>
#include <QSysInfo>

#include <fstream>
#include <random>

namespace {

// Exactly 64 characters, each 0-9 or a-f; upper-case digits fail, so a file holding them is
// replaced.
bool isToken(const std::string& text) {
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

}  // namespace

std::string PushService::deviceToken(const std::string& file) {
    {
        std::ifstream in(file);
        std::string line;
        if (in && std::getline(in, line) && isToken(line))
            return line;
    }
    std::random_device random;
    static const char* const kHex = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 64; ++i)
        token += kHex[random() & 15];
    size_t slash = file.rfind('/');
    if (slash != std::string::npos)
        platform::createFolder(file.substr(0, slash));
    const std::string scratch = file + ".new";
    {
        std::ofstream out(scratch, std::ios::trunc);
        out << token << '\n';
        // Any failure before the rename returns empty and leaves the old file untouched.
        if (!out.flush())
            return {};
    }
    if (!platform::restrictToOwner(scratch))
        return {};
    // A whole token or none: a crash while writing never leaves half of one.
    if (std::rename(scratch.c_str(), file.c_str()) != 0)
        return {};
    return token;
}

std::string PushService::plainToken(const std::string& textForm) {
    std::string out;
    for (char c : textForm)
        if (c != ' ')
            out += c;
    // Example: "<0a1b 2c3d>" loses its blank to become "<0a1b2c3d>"; begin is 1 and end is 8,
    // giving "0a1b2c3d". Text made only of blanks, "<" and ">" gives empty.
    size_t begin = out.find_first_not_of("<>");
    if (begin == std::string::npos)
        return {};
    size_t end = out.find_last_not_of("<>");
    return out.substr(begin, end - begin + 1);
}

FormData PushService::registrationForm(const std::string& token, const Device& device,
                                       const std::string& appVersion) {
    FormData form = {{"appid", kAppId},
                     {"devicetoken", token},
                     {"devicename", device.name},
                     {"devicemodel", device.model},
                     {"deviceversion", device.version},
                     {"pushalert", "enabled"},
                     {"pushbadge", "enabled"},
                     {"pushsound", "enabled"},
                     {"appuid", kAppUid},
                     {"appversion", appVersion}};
    // A "&" or "=" in a host name would otherwise cut the form apart.
    for (auto& field : form)
        field.second = Utility::URLEncodedString(field.second);
    return form;
}

PushService::Device PushService::thisDevice() {
    return Device{QSysInfo::machineHostName().toStdString(),
                  (QSysInfo::productType() + " " + QSysInfo::currentCpuArchitecture()).toStdString(),
                  QSysInfo::productVersion().toStdString()};
}

PushService::PushService(std::function<void(const nlohmann::json&)> onMessage) : _onMessage(std::move(onMessage)) {}

PushService::~PushService() {
    *_alive = false;
    _timer.reset();
    // With the timer gone no new poll is added, and queued ones are dropped here.
    _worker.cancelAll();
    // The worker is joined on the main thread next: a poll in flight is cut
    // short (about a second) rather than held for its whole time-out.
    if (_exchanging)
        platform::HttpExchange::abortRunning();
}

void PushService::startPolling(const std::string& pollUrl, double seconds) {
    _pollUrl = pollUrl;
    pollNow();
    _timer = platform::Timer::scheduled(seconds, true, [this] { pollNow(); });
}

void PushService::pollNow() {
    // exchange returns the earlier value, so a second call while a poll is queued or running does
    // nothing.
    if (_pollUrl.empty() || _polling.exchange(true))
        return;
    auto alive = _alive;
    auto onMessage = _onMessage;
    const std::string url = _pollUrl;
    _worker.add([this, alive, onMessage, url] {
        platform::HttpRequest request;
        request.url = url;
        request.timeoutSeconds = kPollTimeoutSeconds;
        _exchanging = true;
        platform::HttpResponse response = platform::HttpExchange::shared()->perform(request);
        _exchanging = false;
        // Cleared before parsing, so the next poll can be queued while this answer is handed on.
        _polling = false;
        if (response.transportFailed() || response.status != 200)
            return;
        // Parsing runs without exceptions: a malformed body becomes a discarded value. That value
        // is not an object, so it is ignored like a body without a "messages" array.
        nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, false);
        if (!answer.is_object() || !answer.contains("messages") || !answer["messages"].is_array())
            return;
        for (const auto& payload : answer["messages"])
            platform::runOnMain([alive, onMessage, payload] {
                if (*alive)
                    onMessage(payload);
            });
    });
}
