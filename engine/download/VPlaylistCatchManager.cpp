#include "engine/download/VPlaylistCatchManager.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/download/playlist_fetch.h"
#include "engine/playlist/m3u8_parser.h"
#include "engine/playlist/playlist_text.h"
#include "engine/support/ffp_string.h"

namespace {

constexpr size_t kSniffBytes = 128;            // what decides between the kinds of local file
constexpr int kMaxVariantDepth = 4;            // masters naming masters: a loop must end
constexpr const char* kDefaultListName = "1.m3u8";

// True for names of files the job writes itself into its folder.
bool is_job_file_name(const std::string& name, const std::string& own_name)
{
    size_t length = name.size();
    return strcasecmp(name.c_str(), kDefaultListName) == 0 || name == own_name || name == "desc" ||
           (length > 4 && strcasecmp(name.c_str() + length - 4, ".mav") == 0) ||
           (length > 5 && name.compare(length - 5, 5, ".part") == 0);
}

// The local name of a master's variant playlist: the name its URI gives, so
// that folders saved earlier resume, unless that name is one the job uses
// for its own files; then a prefix sets it apart.
bool file_exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string variant_file_name(std::string name, const std::string& own_name)
{
    while (is_job_file_name(name, own_name)) {
        name = "variant_" + name;
        if (is_job_file_name(name, "") && !is_job_file_name(name + ".m3u8", own_name))
            name += ".m3u8";  // a segment's or temporary file's ending stays a clash
    }
    return name;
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

VPlaylistCatchManager::VPlaylistCatchManager()
{
    ffp_mutex_init(&_lock);
    ffp_mutex_init(&_fetch_lock);
}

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
    ffp_mutex_destroy(&_fetch_lock);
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
                                          const char* dir, bool* created)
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
    job->SetStallTimeout(_stall_timeout_ms.load());
    job->SetNext(_head);
    _head = job;
    if (created)
        *created = true;
    return id;
}

int32_t VPlaylistCatchManager::OpenJob(const char* url, const char* dir, const char* local_name, const void* owner,
                                       bool* created)
{
    if (created)
        *created = false;
    {
        FfpLock lock(&_fetch_lock);
        if (OpensAborted(owner))
            return -1;
    }
    return OpenJobAt(url, dir, local_name, 0, Opening{owner, created});
}

bool VPlaylistCatchManager::OpensAborted(const void* owner)
{
    return _all_aborted ||
           (owner && std::find(_aborted_owners.begin(), _aborted_owners.end(), owner) != _aborted_owners.end());
}

void VPlaylistCatchManager::AbortOpens(const void* owner)
{
    FfpLock lock(&_fetch_lock);
    // Remembered: an open that has not reached its fetch yet would otherwise
    // miss this abort and wait for a stalled server.
    if (!owner)
        _all_aborted = true;
    else if (!OpensAborted(owner))
        _aborted_owners.push_back(owner);
    for (const RunningFetch& running : _fetches)
        if (!owner || running.owner == owner)
            running.fetch->Abort();
}

void VPlaylistCatchManager::ResumeOpens(const void* owner)
{
    FfpLock lock(&_fetch_lock);
    _aborted_owners.erase(std::remove(_aborted_owners.begin(), _aborted_owners.end(), owner), _aborted_owners.end());
}

PlaylistFetchResult VPlaylistCatchManager::FetchPlaylist(PlaylistFetch* fetch, const std::string& local,
                                                         const void* owner)
{
    fetch->SetStallTimeout(_stall_timeout_ms.load());
    {
        FfpLock lock(&_fetch_lock);
        if (OpensAborted(owner))
            return PLAYLIST_FETCH_ABORTED;
        _fetches.push_back(RunningFetch{fetch, owner});
    }
    PlaylistFetchResult result = fetch->Fetch(local);
    FfpLock lock(&_fetch_lock);
    _fetches.erase(std::find_if(_fetches.begin(), _fetches.end(),
                                [fetch](const RunningFetch& running) { return running.fetch == fetch; }));
    // An abort after the answer arrived still ends the open.
    return OpensAborted(owner) ? PLAYLIST_FETCH_ABORTED : result;
}

int32_t VPlaylistCatchManager::OpenJobAt(const char* url, const char* dir, const char* local_name, int depth,
                                         const Opening& opening)
{
    if (!url || !*url || !dir || !*dir || depth > kMaxVariantDepth)
        return -1;
    if (RefPtr<CPlaylistCatch> existing = FindJobByUrl(url))
        return existing->GetId();
    std::string folder = dir;
    if (folder.back() != '/')
        folder.push_back('/');
    bool remote = ffp_is_web_address(url);
    std::string own_name = local_name && *local_name ? local_name : kDefaultListName;
    std::string local = remote ? folder + playlist_safe_file_name(own_name) : std::string(url);

    char head[kSniffBytes];
    ssize_t got = read_head(local, head, sizeof(head));
    bool native = got >= 14 && memcmp(head, "#KAVO-PLAYLIST", 14) == 0;
    bool m3u8 = got >= 7 && memcmp(head, "#EXTM3U", 7) == 0;
    RefPtr<CM3U8Parser> list;
    if (m3u8) {
        list = new CM3U8Parser();
        m3u8 = list->Parse(local.c_str());
    }
    if (!native && !m3u8) {
        // No usable copy here. A local playlist cannot be opened; for a web
        // address whatever an earlier run left (an empty or cut answer from
        // an older version) is fetched again, never trusted.
        if (!remote)
            return -1;
        PlaylistFetch fetch(url);
        switch (FetchPlaylist(&fetch, local, opening.owner)) {
        case PLAYLIST_FETCH_PLAYLIST:
            list = new CM3U8Parser();
            if (!list->Parse(local.c_str()))
                return -1;
            m3u8 = true;
            break;
        case PLAYLIST_FETCH_MEDIA: {
            // One media resource: a native playlist of one entry, written
            // beside and renamed into place like a fetched playlist.
            RefPtr<CPlaylistParser> single = new CPlaylistParser();
            single->SetHttpRange(nullptr, fetch.ranges());
            std::string temp = local + ".part";
            if (!WriteNativeSingle(single.get(), temp.c_str(), url, int64_t(fetch.size())) ||
                rename(temp.c_str(), local.c_str()) != 0) {
                unlink(temp.c_str());
                return -1;
            }
            native = true;
            break;
        }
        default:
            return -1;
        }
    }

    if (m3u8) {
        if (list->IsVariant()) {
            // One variant is followed: the first, unless a choice was set.
            // Its file name stays inside the job folder whatever the URI says.
            auto name_of = [&](int index) {
                VariantInfo variant;
                if (!list->GetVariant(index, &variant) || !variant.uri)
                    return std::string();
                std::string uri = variant.uri;
                size_t slash = uri.find('/');
                std::string name = slash != std::string::npos && slash + 1 < uri.size() ? uri.substr(slash + 1) : uri;
                return variant_file_name(playlist_safe_file_name(name), playlist_safe_file_name(own_name));
            };
            int chosen = playlist_choose_variant(*list, _max_height.load(), _max_bandwidth.load());
            if (!remote && chosen >= 0 && !file_exists(folder + name_of(chosen))) {
                // A kept folder holds the variant it was downloaded with,
                // whichever that was: it plays that one.
                for (int i = 0; i < list->GetVariantCount(); i++) {
                    if (file_exists(folder + name_of(i))) {
                        chosen = i;
                        break;
                    }
                }
            }
            VariantInfo variant;
            if (chosen < 0 || !list->GetVariant(chosen, &variant) || !variant.uri)
                return -1;
            std::string uri = variant.uri;
            std::string name = name_of(chosen);
            std::string nested;
            if (remote) {
                const char* redirect = list->GetRedirectUrl();
                nested = ResolveUrl(redirect ? redirect : url, uri);
            } else {
                nested = folder + name;
            }
            if (nested == url)
                return -1;  // a master naming itself
            return OpenJobAt(nested.c_str(), folder.c_str(), name.c_str(), depth + 1, opening);
        }
        return InsertJob(RefPtr<CPlaylistParser>(list.get()), true, url, folder.c_str(), opening.created);
    }

    RefPtr<CPlaylistParser> parser = new CPlaylistParser();
    if (!parser->Parse(local.c_str()) || parser->GetSegmentCount() == 0)
        return -1;
    return InsertJob(parser, false, url, folder.c_str(), opening.created);
}
