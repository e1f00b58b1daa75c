/*
 * Implements the player's path rules with std::string and std::filesystem. These cover text tests
 * on an address (case-insensitive scheme, an "m3u8" ending before any query), a hashed cache
 * folder for each web playlist, and the deletion of temporary playlists. Deletion decides on the
 * calling thread whether a path is the player's own and free of download records. It then posts
 * the job stop and file removal to the EngineCloser queue, keyed by the job folder. The cache
 * folder is read from Setting on every call.
 */
#include "ui/player/PlayerPaths.h"

#include "app/content/Setting.h"
#include "app/download/Downloading.h"
#include "engine/api/ffpl_api.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "ui/player/EngineCloser.h"
#include "ui/player/GLViewController.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace PlayerPaths {

namespace {

// Each byte is cast to unsigned char before std::tolower, because a negative char value, such as a
// UTF-8 byte, is undefined for it.
bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

// Resolves both paths with weakly_canonical and then compares them element by element, not
// character by character. With folder /c, the path /c/12/12.m3u8 is under it, /c itself is not,
// and /cache2/x is not. Any resolution error answers false.
bool isUnder(const std::string& path, const std::string& folder)
{
    if (folder.empty() || path.empty())
        return false;
    std::error_code error;
    const std::filesystem::path canonicalFolder = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    const std::filesystem::path canonicalPath = std::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    auto [end, _] = std::mismatch(canonicalFolder.begin(), canonicalFolder.end(), canonicalPath.begin(),
                                  canonicalPath.end());
    return end == canonicalFolder.end() && canonicalPath != canonicalFolder;
}

}  // namespace

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isWebAddress(const std::string& path)
{
    return (startsWithNoCase(path, "http://") && path.size() > 7) ||
           (startsWithNoCase(path, "https://") && path.size() > 8);
}

namespace {

// Lower-cases a copy and cuts it at the first '?', so "A.M3U8?token=1" still counts as a playlist.
bool namesPlaylist(const std::string& path)
{
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (auto query = lower.find('?'); query != std::string::npos)
        lower.resize(query);
    return endsWith(lower, "m3u8");
}

}  // namespace

// A non-playlist answers 0 and a web playlist 1, without reading anything. A local playlist
// answers 0 when ffpl_local_entries_only reports true for the file, else 1.
int mediaTypeFor(const std::string& path)
{
    if (!namesPlaylist(path))
        return 0;
    if (isWebAddress(path))
        return 1;
    return ffpl_local_entries_only(path.c_str()) ? 0 : 1;
}

std::string webPlaylistFolder(const std::string& path)
{
    if (!isWebAddress(path) || !namesPlaylist(path))
        return std::string();
    // FNV-1a: the same address finds its folder again, in any run.
    uint64_t hash = 1469598103934665603ull;
    // The loop hashes every byte of the full address, query included. The name becomes "web_" plus
    // 16 zero-padded hex digits, and the result ends with a slash.
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "web_%016llx", static_cast<unsigned long long>(hash));
    return Setting::getVideoCachePath() + "/" + name + "/";
}

bool playsDirectly(const std::string& path)
{
    if (path.empty())
        return false;
    return isWebAddress(path) || platform::fileExists(path);
}

bool isOwnTemporaryPlaylist(const std::string& path)
{
    return !isWebAddress(path) && isUnder(path, Setting::getVideoCachePath());
}

void removeTemporaryPlaylist(const std::string& path, RefPtr<VPlaylistCatchManager> manager)
{
    // A web playlist is removed only when its folder exists. A local one must be under the cache
    // folder and have no download record with its address.
    const std::string webFolder = webPlaylistFolder(path);
    if (!webFolder.empty()) {
        std::error_code error;
        if (!std::filesystem::exists(webFolder, error))
            return;  // played elsewhere (the system player): nothing fetched
    } else if (!isOwnTemporaryPlaylist(path) || Downloading::getDownloadingByUrl(path)) {
        return;
    }
    // Read on the caller's thread: the data folder comes from the
    // environment, which a worker must not read while the main thread may
    // set it.
    const std::string cacheFolder = Setting::getVideoCachePath();
    // Behind the close of the player's engine, which may still be stopping
    // the same job; the folder stays busy for a new open until removed.
    EngineCloser::instance().post(GLViewController::jobFolderFor(path, webFolder), [path, webFolder, cacheFolder,
                                                                                    manager] {
        if (manager) {
            if (RefPtr<CPlaylistCatch> job = manager->FindJobByUrl(path.c_str())) {
                const int32_t id = job->GetId();
                // The local reference to the job is dropped before StopJob and RemoveJob, so the
                // task holds none while the manager ends the job.
                job = RefPtr<CPlaylistCatch>();
                manager->StopJob(id);
                manager->RemoveJob(id);
            }
        }
        // The playlist's folder holds its segments (<cache>/<id>/); a
        // playlist directly in the cache folder goes alone.
        std::error_code error;
        // For <cache>/12/12.m3u8 the folder is <cache>/12, which is removed whole. For
        // <cache>/x.m3u8 the folder is the cache folder itself, which isUnder rejects, so only the
        // file goes.
        const std::filesystem::path folder =
            webFolder.empty() ? std::filesystem::path(path).parent_path() : std::filesystem::path(webFolder);
        if (isUnder(folder.string(), cacheFolder))
            std::filesystem::remove_all(folder, error);
        else
            std::filesystem::remove(path, error);
        platform::logLine(error ? "Unenable to del file" : "*************delete file success*************");
    });
}

std::string temporaryPlaylistPath(int videoId)
{
    // For example, 42 gives <cache>/42/42.m3u8.
    return Setting::getVideoCachePath() + "/" + std::to_string(videoId) + "/" + std::to_string(videoId) + ".m3u8";
}

void removeStalePlaylist(int videoId)
{
    if (videoId <= 0)
        return;
    const std::string path = temporaryPlaylistPath(videoId);
    if (!platform::fileExists(path) || Downloading::getDownloadingByUrl(path))
        return;
    std::error_code error;
    // Only the playlist file is removed, not its folder; an error is ignored.
    std::filesystem::remove(path, error);
}

std::optional<int64_t> liveEndTime(const std::string& url)
{
    const auto query = url.find('?');
    if (query == std::string::npos)
        return std::nullopt;
    size_t at = query + 1;
    // Splits the query at '&' and stops at the first field that starts with "end=". That field
    // alone decides: "?a=1&end=1700&b" gives 1700, and "end=12x" or an empty "end=" gives nothing.
    // strtoll caps a value too long for 64 bits at LLONG_MAX.
    while (at < url.size()) {
        size_t next = url.find('&', at);
        const std::string field = url.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (field.rfind("end=", 0) == 0) {
            const std::string value = field.substr(4);
            if (value.empty() || !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
                return std::nullopt;
            return std::strtoll(value.c_str(), nullptr, 10);
        }
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    return std::nullopt;
}

std::string titleWithoutPrefix(const std::string& title)
{
    // The prefixes with a separator are tried before the bare one so the separator goes too. The
    // comparison is on UTF-8 bytes, and rfind(prefix, 0) == 0 is a starts-with test.
    for (const char* prefix : {"视频：", "视频-", "视频:"})
        if (title.rfind(prefix, 0) == 0)
            return title.substr(std::string(prefix).size());
    if (title.rfind("视频", 0) == 0)
        return title.substr(std::string("视频").size());
    return title;
}

}  // namespace PlayerPaths
