#include "engine/download/playlist_fetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/net/CHttpEasy.h"
#include "engine/playlist/m3u8_parser.h"
#include "engine/support/ffp_io.h"

namespace {

constexpr size_t kSniffBytes = 128;  // what decides between playlist, page and media
constexpr int kReadChunk = 65536;    // bytes asked of the connection per read
constexpr size_t kRedirectTagMax = 2047;

bool starts_with(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// A web page, a playlist behind a byte-order mark, or nothing at all: what
// captive portals, error pages and broken servers answer. None of it is a
// playlist, and none of it is media either.
bool is_refused_text(const std::string& head)
{
    if (head.empty())
        return true;
    if (starts_with(head, "\xEF\xBB\xBF"))
        return true;
    size_t first = head.find_first_not_of(" \t\r\n");
    return first != std::string::npos && head[first] == '<';
}

}  // namespace

PlaylistFetch::PlaylistFetch(const char* url) : _url(url ? url : "") { ffp_mutex_init(&_lock); }

PlaylistFetch::~PlaylistFetch() { ffp_mutex_destroy(&_lock); }

void PlaylistFetch::Abort()
{
    FfpLock lock(&_lock);
    _aborted.store(true);
    if (_http)
        _http->Abort();
}

PlaylistFetchResult PlaylistFetch::Fetch(const std::string& path)
{
    if (_url.empty() || path.empty())
        return PLAYLIST_FETCH_FAILED;
    bool retry_plainly = false;
    PlaylistFetchResult result = Attempt(path, true, &retry_plainly);
    if (retry_plainly && !Aborted())
        result = Attempt(path, false, &retry_plainly);
    return Aborted() ? PLAYLIST_FETCH_ABORTED : result;
}

PlaylistFetchResult PlaylistFetch::Attempt(const std::string& path, bool with_range, bool* retry_plainly)
{
    *retry_plainly = false;
    CHttpEasy http(_url.c_str());
    http.SetAlwaysRange(with_range);
    http.SetStallTimeout(_stall_timeout_ms);
    if (!_ca_file.empty())
        http.SetCaFile(_ca_file.c_str());
    {
        FfpLock lock(&_lock);
        if (_aborted.load())
            return PLAYLIST_FETCH_ABORTED;
        _http = &http;
    }
    struct Unpublish {
        PlaylistFetch* self;
        ~Unpublish()
        {
            FfpLock lock(&self->_lock);
            self->_http = nullptr;
        }
    } unpublish{this};

    bool opened = http.Open(nullptr);
    const char* final_url = http.GetFinalUrl();
    _final_url = final_url ? final_url : "";
    if (!opened)
        return PLAYLIST_FETCH_FAILED;
    int status = http.GetStatusCode();
    uint64_t first = 0, last = 0, total = 0;
    bool has_range = status == 206 && http.GetContentRange(&first, &last, &total);
    if (status == 416 || (status == 206 && (!has_range || first != 0))) {
        // The server refuses the range or answers another part: ask plainly.
        http.Close();
        *retry_plainly = with_range;
        return PLAYLIST_FETCH_FAILED;
    }
    if (status != 200 && status != 206) {
        http.Close();
        return PLAYLIST_FETCH_FAILED;
    }
    _ranges = status == 206;
    _size = http.IsContentEncoded() ? 0 : http.GetSize();

    std::string head;
    std::vector<char> buffer(kReadChunk);
    bool ended = false;
    while (head.size() < kSniffBytes) {
        int n = http.Read(buffer.data(), int(kSniffBytes - head.size()));
        if (n < 0) {
            http.Close();
            return PLAYLIST_FETCH_FAILED;
        }
        if (n == 0) {
            ended = true;
            break;
        }
        head.append(buffer.data(), size_t(n));
    }
    if (ended && !http.IsBodyComplete()) {
        http.Close();
        return PLAYLIST_FETCH_FAILED;
    }
    PlaylistFetchResult result;
    if (starts_with(head, "#EXTM3U")) {
        if (status == 206 && last + 1 != total) {
            // Only part of the playlist came: ask for the whole plainly.
            http.Close();
            *retry_plainly = with_range;
            return PLAYLIST_FETCH_FAILED;
        }
        result = SavePlaylist(&http, path, head);
    } else if (is_refused_text(head)) {
        result = PLAYLIST_FETCH_NOT_PLAYLIST;
    } else {
        result = PLAYLIST_FETCH_MEDIA;
    }
    http.Close();
    return result;
}

PlaylistFetchResult PlaylistFetch::SavePlaylist(CHttpEasy* http, const std::string& path, const std::string& head)
{
    std::string temp = path + ".part";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return PLAYLIST_FETCH_UNWRITABLE;
    PlaylistFetchResult result = PLAYLIST_FETCH_PLAYLIST;
    uint64_t count = head.size();
    bool written = ffp_write_all(fd, head.data(), head.size());
    std::vector<char> buffer(kReadChunk);
    while (written) {
        int n = http->Read(buffer.data(), kReadChunk);
        if (n < 0) {
            result = PLAYLIST_FETCH_FAILED;
            break;
        }
        if (n == 0) {
            // Whole only when it ended by its length, its last chunk, or a
            // clean close of a body that stated neither.
            if (!http->IsBodyComplete())
                result = PLAYLIST_FETCH_FAILED;
            break;
        }
        count += uint64_t(n);
        if (count > PLAYLIST_FETCH_MAX_BYTES) {
            result = PLAYLIST_FETCH_TOO_LARGE;
            break;
        }
        written = ffp_write_all(fd, buffer.data(), size_t(n));
    }
    if (!written)
        result = PLAYLIST_FETCH_UNWRITABLE;
    if (result == PLAYLIST_FETCH_PLAYLIST) {
        // The local copy remembers range support and where the playlist
        // really is, so relative entries resolve the same on a later run.
        std::string tags = _ranges ? "\n#EXT-KAVO-HTTPRANGE:true" : "\n#EXT-KAVO-HTTPRANGE:false";
        if (!_final_url.empty()) {
            std::string redirect = "\n#EXT-KAVO-HTTPREDIRECTURL:" + _final_url;
            if (redirect.size() > kRedirectTagMax)
                redirect.resize(kRedirectTagMax);
            tags += redirect;
        }
        // No fsync: a copy that a crash leaves empty does not parse,
        // and an unusable copy is fetched again, never trusted.
        if (!ffp_write_all(fd, tags.data(), tags.size()))
            result = PLAYLIST_FETCH_UNWRITABLE;
    }
    if (close(fd) != 0 && result == PLAYLIST_FETCH_PLAYLIST)
        result = PLAYLIST_FETCH_UNWRITABLE;
    if (result == PLAYLIST_FETCH_PLAYLIST) {
        RefPtr<CM3U8Parser> parser = new CM3U8Parser();
        if (!parser->Parse(temp.c_str()))
            result = PLAYLIST_FETCH_NOT_PLAYLIST;
    }
    if (Aborted())
        result = PLAYLIST_FETCH_ABORTED;
    if (result == PLAYLIST_FETCH_PLAYLIST && rename(temp.c_str(), path.c_str()) != 0)
        result = PLAYLIST_FETCH_UNWRITABLE;
    if (result != PLAYLIST_FETCH_PLAYLIST)
        unlink(temp.c_str());
    return result;
}
