/*
 * Resolves the base address of a service kind from in-process overrides first, then one
 * environment-wide host, then a JSON file, then the built-in default. All state lives in namespace
 * globals behind one mutex. host() loads the environment and file lazily on its first call and
 * keeps them until reset(). Every stored address loses its trailing slashes, so callers can append
 * paths that begin with "/".
 */
#include "app/content/ServiceHosts.h"

#include "platform/Files.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace ServiceHosts {
namespace {

std::mutex g_lock;
bool g_loaded = false;                       // guarded by g_lock
std::string g_default;                       // guarded by g_lock
std::map<std::string, std::string> g_hosts;  // guarded by g_lock; from the file
// A per-kind override beats g_setAll, which beats anything loaded.
std::map<std::string, std::string> g_set;    // guarded by g_lock; overrides
std::string g_setAll;                        // guarded by g_lock

std::string trimSlash(std::string host) {
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return host;
}

void loadLocked() {
    if (g_loaded)
        return;
    // Marked loaded before reading, so a missing or malformed file is not retried until reset().
    g_loaded = true;
    g_default = kDefaultServiceHost;
    if (const char* all = std::getenv("VEXA_SERVICE_HOST"); all && *all) {
        g_default = trimSlash(all);
        // The environment host wins outright: the file is not read, so g_hosts stays empty and
        // every kind gets this address.
        return;
    }
    std::string path;
    if (const char* file = std::getenv("VEXA_SERVICES_FILE"); file && *file)
        path = file;
    else
        path = platform::dataFolder() + "/services.json";
    std::ifstream in(path);
    if (!in)
        return;
    std::stringstream text;
    text << in.rdbuf();
    // Parsing without exceptions yields a discarded value, which is not an object, so bad JSON
    // keeps the defaults.
    nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (!doc.is_object())
        return;
    if (auto it = doc.find("default"); it != doc.end() && it->is_string())
        g_default = trimSlash(it->get<std::string>());
    if (auto hosts = doc.find("hosts"); hosts != doc.end() && hosts->is_object()) {
        for (auto& [kind, value] : hosts->items()) {
            // Non-string host values are skipped silently.
            if (value.is_string())
                g_hosts[kind] = trimSlash(value.get<std::string>());
        }
    }
}

}  // namespace

std::string host(const std::string& kind) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (auto it = g_set.find(kind); it != g_set.end())
        return it->second;
    // Overrides are checked before loading, so set() works without ever touching the environment
    // or file.
    if (!g_setAll.empty())
        return g_setAll;
    loadLocked();
    if (auto it = g_hosts.find(kind); it != g_hosts.end())
        return it->second;
    // The second ranking host falls back to the first when not configured.
    if (kind == Ranking2)
        if (auto it = g_hosts.find(Ranking); it != g_hosts.end())
            return it->second;
    return g_default;
}

void set(const std::string& kind, const std::string& value) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (kind.empty())
        g_setAll = trimSlash(value);
    else
        g_set[kind] = trimSlash(value);
}

void reset() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_loaded = false;
    g_hosts.clear();
    g_set.clear();
    g_setAll.clear();
    // Clearing g_default is harmless, since loadLocked sets it again once g_loaded is false.
    g_default.clear();
}

}  // namespace ServiceHosts
