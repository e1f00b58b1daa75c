// Kept records (see ServiceRecords.h).
#include "tools/demo-service/ServiceRecords.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "tools/demo-service/ServiceContext.h"

using nlohmann::json;

namespace {
// Enough for a test to find the requests of one exchange, small enough to list.
const size_t REQUEST_LOG_SIZE = 500;
} // namespace

// State is reset before reading, so a missing file leaves an empty store and the call still
// succeeds.
bool ServiceRecords::open(const std::string& dataDir, std::string* error) {
    std::lock_guard<std::mutex> guard(_lock);
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    _file = dataDir + "/records.json";
    _state = {{"kinds", json::object()}, {"tokens", json::object()}, {"seq", 0}};
    _requests = json::array();
    std::ifstream in(_file);
    if (!in)
        return true;
    // Parsing does not throw; malformed JSON comes back as a discarded value.
    json loaded = json::parse(in, nullptr, false);
    if (loaded.is_discarded() || !loaded.is_object() || !loaded.contains("kinds") || !loaded["kinds"].is_object() ||
        !loaded.contains("tokens") || !loaded["tokens"].is_object()) {
        *error = _file + " is not a records file of this service; move it away or use another data folder";
        return false;
    }
    _state = loaded;
    if (!_state.contains("seq") || !_state["seq"].is_number_integer())
        _state["seq"] = 0;
    return true;
}

void ServiceRecords::saveLocked() {
    // The temporary name carries the process id, so two services on one data folder do not write
    // the same temporary file; the rename then replaces records.json in one step.
    const std::string tmp = _file + ".tmp-" + std::to_string(getpid());
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << _state.dump(1, ' ', false, json::error_handler_t::replace);
        // When writing fails, records.json keeps its previous content and only memory holds the
        // change.
        if (!out)
            return;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, _file, ec);
}

json ServiceRecords::add(const std::string& kind, json record) {
    std::lock_guard<std::mutex> guard(_lock);
    // One counter for all kinds, so seq orders records across kinds; the first record ever gets 1.
    long long seq = _state["seq"].get<long long>() + 1;
    _state["seq"] = seq;
    record["seq"] = seq;
    record["received"] = now_seconds();
    // Indexing a kind not yet present creates a null entry, which push_back turns into an array.
    _state["kinds"][kind].push_back(record);
    saveLocked();
    return record;
}

json ServiceRecords::list(const std::string& kind) const {
    std::lock_guard<std::mutex> guard(_lock);
    auto it = _state["kinds"].find(kind);
    // Returns a copy, so callers can iterate without holding the lock; an unknown kind gives an
    // empty array.
    return it == _state["kinds"].end() ? json::array() : *it;
}

// Rebuilds the array from the kept records and saves only when something was removed.
int ServiceRecords::removeIf(const std::string& kind, const std::function<bool(const json&)>& drop) {
    std::lock_guard<std::mutex> guard(_lock);
    auto it = _state["kinds"].find(kind);
    if (it == _state["kinds"].end())
        return 0;
    json kept = json::array();
    int removed = 0;
    for (const auto& r : *it) {
        if (drop(r))
            ++removed;
        else
            kept.push_back(r);
    }
    *it = kept;
    if (removed)
        saveLocked();
    return removed;
}

std::string ServiceRecords::issueToken(const std::string& uid, const std::string& user, long long lifetimeSeconds) {
    static const char DIGITS[] = "0123456789abcdef";
    // Random digits are drawn before taking the lock; the token is "2.00" followed by 28 hex
    // digits.
    std::random_device rd;
    std::string token = "2.00";
    for (int i = 0; i < 28; ++i)
        token += DIGITS[rd() % 16];
    std::lock_guard<std::mutex> guard(_lock);
    // expires is an absolute time on the service clock, so --now moves it along with everything
    // else.
    _state["tokens"][token] = {{"uid", uid}, {"user", user}, {"expires", now_seconds() + lifetimeSeconds}};
    saveLocked();
    return token;
}

ServiceRecords::TokenState ServiceRecords::checkToken(const std::string& token, json* owner) const {
    std::lock_guard<std::mutex> guard(_lock);
    auto it = _state["tokens"].find(token);
    // An empty token is always Unknown, even if one was stored under that key.
    if (token.empty() || it == _state["tokens"].end())
        return TokenState::Unknown;
    if (owner)
        *owner = *it;
    // A token whose expires equals now, or has no expires, counts as expired.
    return it->value("expires", 0LL) <= now_seconds() ? TokenState::Expired : TokenState::Valid;
}

void ServiceRecords::expireTokens() {
    std::lock_guard<std::mutex> guard(_lock);
    for (auto& t : _state["tokens"])
        t["expires"] = 0;
    saveLocked();
}

long long ServiceRecords::tokenLifetime() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _tokenLifetime;
}

void ServiceRecords::setTokenLifetime(long long seconds) {
    std::lock_guard<std::mutex> guard(_lock);
    _tokenLifetime = seconds;
}

void ServiceRecords::logRequest(json entry) {
    std::lock_guard<std::mutex> guard(_lock);
    _requests.push_back(std::move(entry));
    // Keeps at most 500 entries by dropping the oldest.
    if (_requests.size() > REQUEST_LOG_SIZE)
        _requests.erase(_requests.begin());
}

json ServiceRecords::requests() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _requests;
}

void ServiceRecords::clearRequests() {
    std::lock_guard<std::mutex> guard(_lock);
    _requests = json::array();
}
