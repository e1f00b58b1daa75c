/*
 * Loads the 16-byte keys and fragmented MP4 initialisation sections for one job folder. Each load
 * first reads a copy kept in the folder. Otherwise it fetches the bytes over HTTP and saves them
 * there, or reads them from a local file. _load_lock makes Load, LoadMap and Forget run one at a
 * time, so only one fetch is ever under way. _http_lock guards that fetch, so Abort from another
 * thread can end it. The abort flag stays set until Resume, so every later fetch fails at once.
 */
#include "engine/download/catch_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "engine/net/CHttpEasy.h"
#include "engine/playlist/playlist_parser.h"
#include "engine/support/ffp_string.h"

namespace {

constexpr size_t kKeyBytes = 16;

// At most `limit` bytes of a local file; empty when unreadable.
std::string read_small_file(const std::string& path, size_t limit)
{
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[4096];
    // Whole 4096-byte reads can overshoot the limit. Callers pass one byte more than they accept,
    // so a file that is too long shows up as too large.
    while (bytes.size() < limit) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        bytes.append(buffer, size_t(got));
    }
    close(fd);
    return bytes;
}

}  // namespace

CatchKeys::CatchKeys(std::string dir) : _dir(std::move(dir))
{
    ffp_mutex_init(&_load_lock);
    ffp_mutex_init(&_http_lock);
}

CatchKeys::~CatchKeys()
{
    ffp_mutex_destroy(&_http_lock);
    ffp_mutex_destroy(&_load_lock);
}

bool CatchKeys::Load(int number, const std::string& url, bool local_only, const std::string& user_agent, int stall_ms,
                     uint8_t key[16])
{
    FfpLock hold(&_load_lock);
    const std::string path = PathOf(number);
    // One byte more than a key: a longer file is no key.
    std::string bytes = _dir.empty() ? std::string() : read_small_file(path, kKeyBytes + 1);
    // A kept file of any size but 16 bytes (missing, cut or too long) is ignored and the key is
    // loaded again.
    if (bytes.size() != kKeyBytes) {
        bytes.clear();
        if (ffp_is_web_address(url.c_str())) {
            if (local_only || !Fetch(url, 0, 0, kKeyBytes, user_agent, stall_ms, &bytes))
                return false;
            if (!_dir.empty())
                playlist_write_file(path, bytes);  // kept for offline play; a failure only costs a fetch
        } else if (!url.empty()) {
            bytes = read_small_file(url, kKeyBytes + 1);
        }
    }
    if (bytes.size() != kKeyBytes)
        return false;
    memcpy(key, bytes.data(), kKeyBytes);
    return true;
}

bool CatchKeys::LoadMap(int number, const std::string& url, int64_t start, int64_t length, bool local_only,
                        const std::string& user_agent, int stall_ms, std::string* bytes)
{
    FfpLock hold(&_load_lock);
    bytes->clear();
    if (start < 0 || length < 0)
        return false;
    const std::string path = MapPathOf(number);
    std::string kept = _dir.empty() ? std::string() : read_small_file(path, CATCH_MAP_MAX_BYTES + 1);
    // A kept section is used when it is non-empty and within the cap. When a length is given it
    // must also be exactly that long; length 0 takes it whole.
    if (!kept.empty() && kept.size() <= CATCH_MAP_MAX_BYTES && (length == 0 || kept.size() == uint64_t(length))) {
        *bytes = std::move(kept);
        return true;
    }
    if (ffp_is_web_address(url.c_str())) {
        if (local_only || !Fetch(url, uint64_t(start), uint64_t(length), CATCH_MAP_MAX_BYTES, user_agent, stall_ms, bytes))
            return false;
        if (!_dir.empty())
            playlist_write_file(path, *bytes);  // kept for offline play; a failure only costs a fetch
    } else if (!url.empty()) {
        // For start 100 and length 50 this reads up to 150 bytes and keeps bytes 100 to 149. A
        // shorter file leaves the result empty.
        std::string file = read_small_file(url, uint64_t(start) + (length ? uint64_t(length) : CATCH_MAP_MAX_BYTES + 1));
        if (file.size() > uint64_t(start))
            *bytes = file.substr(size_t(start), length ? size_t(length) : std::string::npos);
        if (length && bytes->size() != uint64_t(length))
            bytes->clear();
    }
    if (bytes->empty() || bytes->size() > CATCH_MAP_MAX_BYTES) {
        bytes->clear();
        return false;
    }
    return true;
}

bool CatchKeys::Fetch(const std::string& url, uint64_t start, uint64_t length, size_t limit,
                      const std::string& user_agent, int stall_ms, std::string* bytes)
{
    CHttpEasy http(url.c_str());
    if (length)
        http.SetByteWindow(start, length);
    if (!user_agent.empty())
        http.SetUserAgent(user_agent.c_str());
    http.SetStallTimeout(stall_ms);
    http.SetAcceptEncoding(false);
    {
        // Checking _aborted and publishing _http in one hold means an Abort either finds this
        // request or is seen here before it opens.
        FfpLock hold(&_http_lock);
        if (_aborted)
            return false;
        _http = &http;
    }
    int status = 0;
    // A 206 answer is accepted only when a byte window was asked for.
    bool ok = http.Open(nullptr) && ((status = http.GetStatusCode()) == 200 || (length && status == 206));
    char buffer[4096];
    while (ok && bytes->size() <= limit) {
        int got = http.Read(buffer, int(sizeof buffer));
        if (got <= 0) {
            // End of data counts as success only when the body arrived complete, so a cut answer
            // fails.
            ok = got == 0 && http.IsBodyComplete();
            break;
        }
        bytes->append(buffer, size_t(got));
    }
    {
        FfpLock hold(&_http_lock);
        // Cleared before Close and before `http` leaves scope, so Abort never reaches an object
        // that is gone.
        _http = nullptr;
    }
    http.Close();
    return ok && !bytes->empty() && bytes->size() <= limit && (!length || bytes->size() == length);
}

void CatchKeys::Abort()
{
    FfpLock hold(&_http_lock);
    _aborted = true;
    if (_http)
        _http->Abort();
}

void CatchKeys::Resume()
{
    FfpLock hold(&_http_lock);
    _aborted = false;
}

void CatchKeys::Forget(int keys, int maps)
{
    FfpLock hold(&_load_lock);
    // Numbers 0 to keys-1 and 0 to maps-1 are removed; with no folder nothing is touched.
    for (int number = 0; number < keys && !_dir.empty(); number++)
        unlink(PathOf(number).c_str());
    for (int number = 0; number < maps && !_dir.empty(); number++)
        unlink(MapPathOf(number).c_str());
}
