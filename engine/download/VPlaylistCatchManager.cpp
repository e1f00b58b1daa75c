#include "download/VPlaylistCatchManager.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "net/CHttpEasyGet.h"
#include "playlist/m3u8_parser.h"
#include "playlist/playlist_text.h"

namespace {

constexpr int64_t kFirstFetchLimit = 1048576;  // enough for any playlist; a media file is cut here
constexpr size_t kSniffBytes = 128;            // what decides between playlist and media
constexpr int kMaxVariantDepth = 4;            // masters naming masters: a loop must end

bool is_http(const char* url) { return url && strncasecmp(url, "http://", 7) == 0; }

struct Fetch {
    bool ok = false;        // the local file holds the body (or its first part)
    bool cut = false;       // the body was longer than the limit
    bool ranges = false;    // the reply was partial content: the origin honours ranges
    uint64_t size = 0;      // content length, 0 when unknown
    std::string final_url;  // the URL after redirects
};

uint64_t file_size(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Fetches `url` into `path` (through a temporary name, so an interrupted
// fetch never leaves a half playlist that a later run would trust).
Fetch fetch_to_file(const char* url, const std::string& path, int64_t limit)
{
    Fetch fetch;
    std::string temp = path + ".part";
    for (int attempt = 0; attempt < 2 && !fetch.ok; attempt++) {
        CHttpEasyGet get(url);
        // Ask for a range from 0: a partial-content reply shows range support.
        get.SetAlwaysRange(attempt == 0);
        int64_t written = get.DownloadToFile(temp.c_str(), limit);
        int status = get.GetStatusCode();
        if (status == 416)
            continue;  // the server refuses the range itself: ask plainly
        fetch.cut = written < 0 && limit >= 0 && !get.completed() && file_size(temp) >= uint64_t(limit);
        fetch.ok = written >= 0 || fetch.cut;
        fetch.ranges = get.IsSeekable();
        fetch.size = get.content_size();
        const char* final_url = get.GetFinalUrl();
        fetch.final_url = final_url ? final_url : "";
    }
    if (fetch.ok && rename(temp.c_str(), path.c_str()) != 0)
        fetch.ok = false;
    if (!fetch.ok)
        unlink(temp.c_str());
    return fetch;
}

ssize_t read_head(const std::string& path, char* buffer, size_t size)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    close(fd);
    return ssize_t(done);
}

}  // namespace

VPlaylistCatchManager::VPlaylistCatchManager() { ffp_mutex_init(&_lock); }

VPlaylistCatchManager::~VPlaylistCatchManager()
{
    RefPtr<CPlaylistCatch> job;
    {
        FfpLock lock(&_lock);
        job = _head;
        _head = nullptr;
    }
    // Taken apart one job at a time, never through nested releases.
    while (job) {
        RefPtr<CPlaylistCatch> next;
        job->GetNext(&next);
        job->SetNext(nullptr);
        job = next;
    }
    ffp_mutex_destroy(&_lock);
}

RefPtr<CPlaylistCatch> VPlaylistCatchManager::FindJob(int32_t id)
{
    FfpLock lock(&_lock);
    RefPtr<CPlaylistCatch> job = _head;
    while (job && job->GetId() != id) {
        RefPtr<CPlaylistCatch> next;
        job->GetNext(&next);
        job = next;
    }
    return job;
}

RefPtr<CPlaylistCatch> VPlaylistCatchManager::FindJobByUrl(const char* url)
{
    if (!url || !*url)
        return nullptr;
    FfpLock lock(&_lock);
    RefPtr<CPlaylistCatch> job = _head;
    while (job && !job->MatchesUrl(url)) {
        RefPtr<CPlaylistCatch> next;
        job->GetNext(&next);
        job = next;
    }
    return job;
}

int VPlaylistCatchManager::StartJob(int32_t id)
{
    if (RefPtr<CPlaylistCatch> job = FindJob(id))
        job->Start();
    return 1;
}

int VPlaylistCatchManager::StopJob(int32_t id)
{
    if (RefPtr<CPlaylistCatch> job = FindJob(id))
        job->Stop(1);
    return 1;
}

void VPlaylistCatchManager::GetJobInfo(int32_t id, int32_t* status, int32_t* speed, int32_t* percent,
                                       int64_t* duration_ms, uint64_t* bytes)
{
    RefPtr<CPlaylistCatch> job = FindJob(id);
    if (!job)
        return;
    if (status)
        *status = job->GetJobStatus();
    if (speed)
        *speed = job->GetAverageSpeed();
    if (percent)
        *percent = int32_t(job->GetProgress());
    if (duration_ms)
        *duration_ms = job->GetTotalDuration();
    if (bytes)
        *bytes = job->GetKnownBytes();
}

void VPlaylistCatchManager::RemoveJob(int32_t id)
{
    RefPtr<CPlaylistCatch> removed;
    FfpLock lock(&_lock);
    RefPtr<CPlaylistCatch> before;
    RefPtr<CPlaylistCatch> job = _head;
    while (job && job->GetId() != id) {
        before = job;
        RefPtr<CPlaylistCatch> next;
        job->GetNext(&next);
        job = next;
    }
    if (!job)
        return;
    int32_t status = job->GetJobStatus();
    if (status != JOB_FINISHED && status != JOB_GAVE_UP)
        return;  // still downloading, or never started: another user may need it
    RefPtr<CPlaylistCatch> next;
    job->GetNext(&next);
    if (before)
        before->SetNext(next);
    else
        _head = next;
    job->SetNext(nullptr);
    removed = job;  // released after the lock, with `job`
}

void VPlaylistCatchManager::CloseAll()
{
    FfpLock lock(&_lock);
    for (RefPtr<CPlaylistCatch> job = _head; job;) {
        job->Stop(1);
        RefPtr<CPlaylistCatch> next;
        job->GetNext(&next);
        job = next;
    }
}

int32_t VPlaylistCatchManager::InsertJob(const RefPtr<CPlaylistParser>& parser, bool m3u8, const char* url,
                                          const char* dir)
{
    FfpLock lock(&_lock);
    // Look again under the lock: two openers of one URL share one job.
    for (RefPtr<CPlaylistCatch> job = _head; job;) {
        if (job->MatchesUrl(url))
            return job->GetId();
        RefPtr<CPlaylistCatch> next;
        job->GetNext(&next);
        job = next;
    }
    int32_t id = _head ? _head->GetId() + 1 : 0;
    RefPtr<CPlaylistCatch> job = m3u8 ? RefPtr<CPlaylistCatch>(new CM3U8Catch(parser, id, url, dir))
                                      : RefPtr<CPlaylistCatch>(new CPlaylistCatch(parser, id, url, dir));
    job->SetNext(_head);
    _head = job;
    return id;
}

int32_t VPlaylistCatchManager::OpenJob(const char* url, const char* dir, const char* local_name)
{
    return OpenJobAt(url, dir, local_name, 0);
}

int32_t VPlaylistCatchManager::OpenJobAt(const char* url, const char* dir, const char* local_name, int depth)
{
    if (!url || !*url || !dir || !*dir || depth > kMaxVariantDepth)
        return -1;
    if (RefPtr<CPlaylistCatch> existing = FindJobByUrl(url))
        return existing->GetId();
    std::string folder = dir;
    if (folder.back() != '/')
        folder.push_back('/');
    bool remote = is_http(url);
    std::string local;
    if (remote)
        local = folder + playlist_safe_file_name(local_name && *local_name ? local_name : "1.m3u8");
    else
        local = url;

    Fetch fetch;
    bool fetched = false;
    if (access(local.c_str(), R_OK) != 0) {
        if (!remote)
            return -1;
        fetch = fetch_to_file(url, local, kFirstFetchLimit);
        if (!fetch.ok)
            return -1;
        fetched = true;
    }

    char head[kSniffBytes];
    ssize_t got = read_head(local, head, sizeof(head));
    if (got < 1)
        return -1;

    if (IsM3U8Content(head, size_t(got))) {
        if (fetched && fetch.cut) {
            Fetch whole = fetch_to_file(url, local, -1);
            if (!whole.ok)
                return -1;
            fetch = whole;
        }
        RefPtr<CM3U8Parser> parser = new CM3U8Parser();
        if (fetched) {
            parser->SetHttpRange(local.c_str(), fetch.ranges);
            if (!fetch.final_url.empty())
                parser->SetRedirectUrl(local.c_str(), fetch.final_url.c_str());
        }
        if (!parser->Parse(local.c_str()))
            return -1;
        if (parser->IsVariant()) {
            // Only the first variant is followed. Its file name stays inside
            // the job folder whatever the URI says.
            VariantInfo variant;
            if (!parser->GetVariant(0, &variant) || !variant.uri)
                return -1;
            std::string uri = variant.uri;
            size_t slash = uri.find('/');
            std::string name = slash != std::string::npos && slash + 1 < uri.size() ? uri.substr(slash + 1) : uri;
            name = playlist_safe_file_name(name);
            std::string nested;
            if (remote) {
                const char* redirect = parser->GetRedirectUrl();
                nested = ResolveUrl(redirect ? redirect : url, uri);
            } else {
                nested = folder + name;
            }
            if (nested == url)
                return -1;  // a master naming itself
            return OpenJobAt(nested.c_str(), folder.c_str(), name.c_str(), depth + 1);
        }
        return InsertJob(RefPtr<CPlaylistParser>(parser.get()), true, url, folder.c_str());
    }

    RefPtr<CPlaylistParser> parser = new CPlaylistParser();
    if (!(got >= 14 && memcmp(head, "#KAVO-PLAYLIST", 14) == 0)) {
        if (!remote)
            return -1;  // a local file that is neither kind of playlist
        if (fetched)
            parser->SetHttpRange(local.c_str(), fetch.ranges);
        if (!WriteNativeSingle(parser.get(), local.c_str(), url, int64_t(fetch.size)))
            return -1;
    }
    if (!parser->Parse(local.c_str()) || parser->GetSegmentCount() == 0)
        return -1;
    return InsertJob(parser, false, url, folder.c_str());
}
