// Small secrets (tokens, expiry times) kept per user name and service name.
//
// The shared keychain is the desktop's Secret Service when one answers on the
// session bus, else a file that only the owner can read (mode 0600, rewritten
// atomically) in a private sub-folder of the data folder (0700); the data
// folder itself keeps its mode.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace platform {

class Keychain {
public:
    virtual ~Keychain() = default;

    // Stores the value, replacing an existing item. False when it could not be kept.
    virtual bool save(const std::string& user, const std::string& service, const std::string& value) = 0;
    virtual std::optional<std::string> read(const std::string& user, const std::string& service) = 0;
    // True when no such item is left.
    virtual bool remove(const std::string& user, const std::string& service) = 0;

    // The keychain the process uses; tests may replace it.
    static std::shared_ptr<Keychain> shared();
    static void setShared(std::shared_ptr<Keychain> keychain);
};

// Items in one file; every change rewrites the whole file through a private
// temporary file, so a crash leaves either the old or the new contents.
class FileKeychain : public Keychain {
public:
    // legacyPath: an older file read while `path` does not exist yet, and
    // removed once the items are written to `path`.
    explicit FileKeychain(std::string path, std::string legacyPath = {});
    bool save(const std::string& user, const std::string& service, const std::string& value) override;
    std::optional<std::string> read(const std::string& user, const std::string& service) override;
    bool remove(const std::string& user, const std::string& service) override;

    const std::string& path() const { return _path; }
    // "private/keychain" in the data folder (the parent of Documents).
    static std::string defaultPath();
    // Where earlier versions kept it: "keychain" in the data folder itself.
    static std::string legacyDefaultPath();
    // The keychain file of the data folder, taking over a legacy file.
    static std::shared_ptr<FileKeychain> inDataFolder();

private:
    using Items = std::map<std::pair<std::string, std::string>, std::string>;  // (service, user) -> value
    Items load();
    bool store(const Items& items);

    std::string _path;
    std::string _legacyPath;  // empty: none
    std::mutex _lock;  // one writer at a time within the process
};

// In memory only: the test double.
class MemoryKeychain : public Keychain {
public:
    bool save(const std::string& user, const std::string& service, const std::string& value) override;
    std::optional<std::string> read(const std::string& user, const std::string& service) override;
    bool remove(const std::string& user, const std::string& service) override;
    size_t count();

private:
    std::mutex _lock;
    std::map<std::pair<std::string, std::string>, std::string> _items;  // guarded by _lock
};

}  // namespace platform
