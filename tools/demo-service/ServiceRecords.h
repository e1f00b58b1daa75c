// What the service keeps of what clients sent it: comments, feedback, push
// registrations, reminders, advertisement tracking hits, microblog posts and
// access tokens, stored in DATA/records.json (rewritten whole after every
// change, through a temporary file and a rename, so a crash never leaves a
// half-written file). Also a short in-memory log of the requests it served.
// Thread-safe: every operation takes the one lock.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

class ServiceRecords {
public:
    // Loads the records of `dataDir` (none yet is fine); false when the file
    // exists but is not ours to read.
    bool open(const std::string& dataDir, std::string* error);

    // Appends `record` (an object) to the list `kind`, stamping "seq" and
    // "received" (seconds since 1970); returns the stamped record.
    nlohmann::json add(const std::string& kind, nlohmann::json record);
    nlohmann::json list(const std::string& kind) const;
    // Removes the records of `kind` for which `drop` is true; returns how many.
    int removeIf(const std::string& kind, const std::function<bool(const nlohmann::json&)>& drop);

    // Access tokens of the microblog API.
    enum class TokenState { Valid, Expired, Unknown };
    std::string issueToken(const std::string& uid, const std::string& user, long long lifetimeSeconds);
    TokenState checkToken(const std::string& token, nlohmann::json* owner = nullptr) const;
    // Makes every issued token expired (tests of the expiry path).
    void expireTokens();
    // Lifetime given to new tokens; tests shorten it.
    long long tokenLifetime() const;
    void setTokenLifetime(long long seconds);

    // The most recent requests (method, path, target, headers), oldest first.
    void logRequest(nlohmann::json entry);
    nlohmann::json requests() const;
    void clearRequests();

private:
    void saveLocked();

    mutable std::mutex _lock;
    std::string _file;           // DATA/records.json
    nlohmann::json _state;       // {"kinds": {kind: [records]}, "tokens": {...}, "seq": n}
    nlohmann::json _requests;    // array, at most REQUEST_LOG_SIZE entries
    long long _tokenLifetime = 86400;
};
