#include "engine/download/CPlaylistCatch.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "engine/download/job_desc.h"
#include "engine/download/playlist_fetch.h"
#include "engine/playlist/m3u8_parser.h"
#include "engine/playlist/playlist_text.h"
#include "engine/support/ffp_clock.h"
#include "engine/support/ffp_string.h"

namespace {

// The scheduler waits for what it acts on: a command, an item's end, the
// time of a paced retry. Only while an entry downloads does it also pass at
// this period, to sample the speed and move the estimates; an idle job, or
// a paused playlist whose download is done, does not wake at all.
constexpr int64_t kSampleUs = 250000;
constexpr int64_t kForeverUs = 3600000000LL;    // nothing due: only a wake ends the wait
constexpr int kSpeedSamples = 12;               // about three seconds of samples
constexpr int64_t kFailureBudgetMs = 60000;     // consecutive failed play time before giving up
// What one failed attempt costs at least: short entries that keep failing
// still end the job within a few attempts.
constexpr int64_t kMinFailureCostMs = 10000;
// A failed entry waits before its next attempt: 0.5 s, doubled per failure
// in a row, at most 4 s, so a dead server is not asked in a tight loop.
constexpr uint64_t kRetryFirstUs = 500000;
constexpr uint64_t kRetryMaxUs = 4000000;
constexpr int32_t kStopWait = 1;                // STOP arg bits: the sender waits for a signal
constexpr int32_t kStopFinal = 2;               //   this stop balances the last start

// A live playlist is fetched again once a target duration (this when it
// names none), half that after a reload that brought nothing new; reloads
// that fail this many times in a row end it (the stream has stopped, or the
// folder is played offline), and each waits for bytes at most this long.
constexpr int64_t kLiveDefaultTargetMs = 6000;
constexpr int64_t kLiveMinReloadMs = 250;
constexpr int kLiveReloadTries = 3;
constexpr int kLiveReloadStallMs = 10000;
// A live list that has not grown for this long (and ten target durations)
// is taken as ended: a packager that stopped without ending its list must
// not keep a download running, or a player waiting, for ever.
constexpr int64_t kLiveStaleMs = 60000;

bool restartable(int32_t status) { return status == CATCH_IDLE || status == CATCH_FAILED || status == CATCH_STOPPED; }

}  // namespace

CPlaylistCatch::CPlaylistCatch(const RefPtr<CPlaylistParser>& parser, int32_t id, const char* url, const char* dir)
    : _parser(parser), _id(id), _url(url ? url : ""), _dir(dir ? dir : "")
{
    if (!_dir.empty() && _dir.back() != '/')
        _dir.push_back('/');
    _desc_path = _dir + "desc";
    _source_url = _url;
    _keys.reset(new CatchKeys(_dir));
    ffp_mutex_init(&_chain_lock);
    ffp_mutex_init(&_life_lock);
    ffp_mutex_init(&_starting_lock);
    ffp_sem_create(&_sem, 0);
    ffp_mutex_init(&_wake_lock);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&_wake_cond, &attr);
    pthread_condattr_destroy(&attr);
}

CPlaylistCatch::~CPlaylistCatch()
{
    ffp_mutex_lock(&_life_lock);
    bool join = _has_thread;
    if (_has_thread && !_ending) {
        // Nobody holds the job any more: its scheduler ends whatever the count.
        _ending = true;
        _ending_now.store(true);
        _commands.push(JOB_CMD_STOP, kStopFinal, nullptr);
        Wake();
        ffp_mutex_lock(&_starting_lock);
        if (_starting_item)
            _starting_item->RequestStop();
        if (_reload_fetch)
            _reload_fetch->Abort();
        ffp_mutex_unlock(&_starting_lock);
        _keys->Abort();
    }
    ffp_mutex_unlock(&_life_lock);
    if (join)
        ffp_thread_join(_thread, nullptr);
    // Items restarted by a reader after the scheduler ended must not outlive
    // the job they notify.
    StopChain();

    // Unlink the chain one item at a time: a long chain released through
    // nested destructors could exhaust a small engine stack.
    RefPtr<CCatchItem> item = _last_item;
    _last_item = nullptr;
    while (item) {
        RefPtr<CCatchItem> previous;
        item->GetPrevious(&previous);
        item->SetPrevious(nullptr);
        item = previous;
    }
    _next = nullptr;
    ffp_sem_destroy(&_sem);
    pthread_cond_destroy(&_wake_cond);
    ffp_mutex_destroy(&_wake_lock);
    ffp_mutex_destroy(&_starting_lock);
    ffp_mutex_destroy(&_life_lock);
    ffp_mutex_destroy(&_chain_lock);
}

// ---- thread control ------------------------------------------------------

void CPlaylistCatch::Start()
{
    ffp_mutex_lock(&_life_lock);
    if (_has_thread && _ending) {
        // The previous scheduler is leaving: let it go, then start afresh.
        ffp_thread_join(_thread, nullptr);
        _has_thread = false;
        _ending = false;
        _ending_now.store(false);
    }
    if (_has_thread) {
        _start_count++;
        _commands.push(JOB_CMD_RESTART, 0, nullptr);
        Wake();
        ffp_mutex_unlock(&_life_lock);
        ffp_sem_wait(&_sem);
        return;
    }
    _start_count = 1;
    _keys->Resume();
    if (ffp_thread_create(&_thread, ThreadEntry, this) != 0) {
        _start_count = 0;
        _job_status.store(JOB_GAVE_UP);
        ffp_mutex_unlock(&_life_lock);
        return;
    }
    _has_thread = true;
    ffp_mutex_unlock(&_life_lock);
    ffp_sem_wait(&_sem);  // the scheduler's set-up
}

void CPlaylistCatch::Stop(int wait)
{
    ffp_mutex_lock(&_life_lock);
    if (!_has_thread || _ending) {
        ffp_mutex_unlock(&_life_lock);
        return;
    }
    int32_t arg = wait == 1 ? kStopWait : 0;
    if (--_start_count <= 0) {
        _ending = true;
        _ending_now.store(true);
        arg |= kStopFinal;
        // An item start blocked on a silent server must not hold the stop up.
        ffp_mutex_lock(&_starting_lock);
        if (_starting_item)
            _starting_item->RequestStop();
        // So must a reload of a live playlist.
        if (_reload_fetch)
            _reload_fetch->Abort();
        ffp_mutex_unlock(&_starting_lock);
        // So must a key fetch.
        _keys->Abort();
    }
    _commands.push(JOB_CMD_STOP, arg, nullptr);
    Wake();
    ffp_mutex_unlock(&_life_lock);
    if (wait == 1)
        ffp_sem_wait(&_sem);
}

bool CPlaylistCatch::PushAndWait(int32_t type, int32_t arg, void* data)
{
    ffp_mutex_lock(&_life_lock);
    if (!_has_thread || _ending) {
        ffp_mutex_unlock(&_life_lock);
        return false;
    }
    _commands.push(type, arg, data);
    Wake();
    ffp_mutex_unlock(&_life_lock);
    ffp_sem_wait(&_sem);
    return true;
}

void CPlaylistCatch::SetMode(int mode)
{
    if (_mode.load() == mode)
        return;
    _mode.store(mode);
    PushAndWait(JOB_CMD_MODE, mode, nullptr);
}

// ---- items ---------------------------------------------------------------

void CPlaylistCatch::ConfigureItem(const RefPtr<CCatchItem>& item)
{
    if (_hlv.load())
        item->DisableRanges();
    item->SetResumeAllowed(!_url_changed.load());
    item->SetLocalOnly(_mode.load() == 1);
    item->SetStallTimeout(_stall_timeout_ms.load());
    if (_parser) {
        item->SetAlwaysRange(_parser->GetHttpRange());
        item->SetUserAgent(_parser->GetHeader1());
        item->SetExtraHeader(_parser->GetHeader2());
        item->SetPacketCheck(_parser->GetKind() == 1);
        // A part that is a byte range of its resource; an item made for
        // another address (a server-side seek) is not.
        SegmentInfo info;
        std::string url;
        item->CopyUrl(&url);
        if (_parser->GetSegment(item->GetIndex(), &info) && info.uri && url == info.uri)
            item->SetByteRange(uint64_t(info.range_start), uint64_t(info.range_length));
    }
}

void CPlaylistCatch::StartItem(const RefPtr<CCatchItem>& item)
{
    ffp_mutex_lock(&_starting_lock);
    _starting_item = item;
    ffp_mutex_unlock(&_starting_lock);
    if (!_ending_now.load())
        item->Start();
    ffp_mutex_lock(&_starting_lock);
    _starting_item = nullptr;
    ffp_mutex_unlock(&_starting_lock);
}

void CPlaylistCatch::FindItem(RefPtr<CCatchItem>* out, int index)
{
    FfpLock lock(&_chain_lock);
    RefPtr<CCatchItem> item = _last_item;
    while (item && item->GetIndex() != index) {
        RefPtr<CCatchItem> previous;
        item->GetPrevious(&previous);
        item = previous;
    }
    *out = item;
}

int CPlaylistCatch::FindItemIndexByUrl(const char* url)
{
    if (!url || !*url)
        return -1;
    FfpLock lock(&_chain_lock);
    RefPtr<CCatchItem> item = _last_item;
    while (item && !item->MatchesUrl(url)) {
        RefPtr<CCatchItem> previous;
        item->GetPrevious(&previous);
        item = previous;
    }
    return item ? item->GetIndex() : -1;
}

RefPtr<CCatchItem> CPlaylistCatch::OwnItemLocked(int index) const
{
    if (index < 0 || index >= int(_entries.size()))
        return nullptr;
    const std::string& url = _entries[size_t(index)].entry_url;
    RefPtr<CCatchItem> item = _last_item;
    while (item && !(item->GetIndex() == index && item->MatchesUrl(url.c_str()))) {
        RefPtr<CCatchItem> previous;
        item->GetPrevious(&previous);
        item = previous;
    }
    return item;
}

void CPlaylistCatch::FindOwnItem(RefPtr<CCatchItem>* out, int index)
{
    FfpLock lock(&_chain_lock);
    *out = OwnItemLocked(index);
}

void CPlaylistCatch::MakeItem(RefPtr<CCatchItem>* out, int index)
{
    *out = nullptr;
    FfpLock lock(&_chain_lock);
    if (index < 0 || index >= int(_entries.size()))
        return;
    RefPtr<CCatchItem> item = OwnItemLocked(index);
    if (!item) {
        const JobEntry& entry = _entries[size_t(index)];
        item = new CCatchItem(entry.entry_url.c_str(), entry.entry_path.c_str(), entry.index);
        ConfigureItem(item);
        item->SetEndNotify(WakeFromItem, this);
        item->SetPrevious(_last_item);
        _last_item = item;
    }
    *out = item;
}

void CPlaylistCatch::CreateItem(RefPtr<CCatchItem>* holder, int index, const char* url, int64_t tag)
{
    auto make_url_item = [&]() {
        // An item of the chain that already downloads this URL (an adopted
        // server-side seek) is the one to use: a second item for the same URL
        // would write into the same file under it.
        RefPtr<CCatchItem> existing;
        {
            FfpLock lock(&_chain_lock);
            existing = _last_item;
            while (existing && !(existing->GetIndex() == index && existing->MatchesUrl(url))) {
                RefPtr<CCatchItem> previous;
                existing->GetPrevious(&previous);
                existing = previous;
            }
        }
        if (existing) {
            *holder = existing;
            if (restartable(existing->GetStatus())) {
                ConfigureItem(existing);
                existing->Start();
            }
            return;
        }
        char name[64];
        snprintf(name, sizeof(name), "%d_%lld.mav", index, static_cast<long long>(tag));
        RefPtr<CCatchItem> item = new CCatchItem(url, (_dir + name).c_str(), index);
        *holder = item;
        int32_t status = item->GetStatus();
        if (status != CATCH_CONNECTING && status != CATCH_DOWNLOADING && status != CATCH_COMPLETE) {
            ConfigureItem(item);
            item->Start();
        }
    };
    bool has_url = url && *url;
    if (*holder) {
        if (has_url && !(*holder)->MatchesUrl(url)) {
            make_url_item();
        } else if (restartable((*holder)->GetStatus())) {
            ConfigureItem(*holder);
            (*holder)->Start();
        }
        return;
    }
    {
        FfpLock lock(&_life_lock);
        if (!_has_thread || _ending)
            return;
    }
    if (has_url) {
        make_url_item();
        return;
    }
    if (PushAndWait(JOB_CMD_SWITCH, index, nullptr))
        FindOwnItem(holder, index);
}

int CPlaylistCatch::ActivateItem(const RefPtr<CCatchItem>& item)
{
    if (!item)
        return 1;
    int index = item->GetIndex();
    RefPtr<CCatchItem> own;
    FindItem(&own, index);
    if (!own || own->MatchesItem(item)) {
        if (restartable(item->GetStatus()))
            PushAndWait(JOB_CMD_SWITCH, index, nullptr);
    } else {
        // The holder keeps the item alive while the scheduler adopts it.
        PushAndWait(JOB_CMD_SWITCH, index, item.get());
    }
    item->OpenReader();
    return 1;
}

int CPlaylistCatch::ReleaseItem(const RefPtr<CCatchItem>& item)
{
    if (item)
        item->CloseReader();
    return 1;
}

int CPlaylistCatch::NextPendingIndex(int from)
{
    int count;
    {
        FfpLock lock(&_chain_lock);
        count = int(_entries.size());
    }
    for (int i = from < 0 ? 0 : from; i < count; i++) {
        RefPtr<CCatchItem> item;
        FindOwnItem(&item, i);
        if (!item || restartable(item->GetStatus()))
            return i;
    }
    return -1;
}

// The adopted item feeds the player and is downloaded while it is the current
// entry, but the entry keeps its own URL and file: the offline copy must hold
// the whole entry, not the tail a seek asked the server for. The entry's own
// item leaves the chain (its file keeps what it has) and comes back when the
// job passes the entry again.
void CPlaylistCatch::AdoptItem(int index, CCatchItem* adopted)
{
    RefPtr<CCatchItem> item = adopted;
    RefPtr<CCatchItem> dropped;
    {
        FfpLock lock(&_chain_lock);
        // Unlinks `target` from the chain; false when it is not in it.
        auto unlink = [this](const RefPtr<CCatchItem>& target) {
            RefPtr<CCatchItem> after;  // the item whose previous is `cursor`
            RefPtr<CCatchItem> cursor = _last_item;
            while (cursor && cursor.get() != target.get()) {
                after = cursor;
                RefPtr<CCatchItem> previous;
                cursor->GetPrevious(&previous);
                cursor = previous;
            }
            if (!cursor)
                return false;
            RefPtr<CCatchItem> previous;
            cursor->GetPrevious(&previous);
            if (after)
                after->SetPrevious(previous);
            else
                _last_item = previous;
            cursor->SetPrevious(nullptr);
            return true;
        };
        // The job's item for the entry: the nearest one that is not the
        // adopted item itself (which a repeated seek may bring again).
        RefPtr<CCatchItem> cursor = _last_item;
        while (cursor && (cursor->GetIndex() != index || cursor.get() == item.get())) {
            RefPtr<CCatchItem> previous;
            cursor->GetPrevious(&previous);
            cursor = previous;
        }
        if (cursor && unlink(cursor))
            dropped = cursor;
        unlink(item);
        item->SetPrevious(_last_item);
        item->SetEndNotify(WakeFromItem, this);
        _last_item = item;
    }
    if (dropped) {
        dropped->Stop();
        dropped->SetEndNotify(nullptr, nullptr);
    }
}

void CPlaylistCatch::StopChain()
{
    std::vector<RefPtr<CCatchItem>> items;
    {
        FfpLock lock(&_chain_lock);
        for (RefPtr<CCatchItem> item = _last_item; item;) {
            items.push_back(item);
            RefPtr<CCatchItem> previous;
            item->GetPrevious(&previous);
            item = previous;
        }
    }
    for (auto& item : items)
        item->RequestStop();
    for (auto& item : items) {
        item->Stop();
        item->SetEndNotify(nullptr, nullptr);
    }
}

void CPlaylistCatch::SetIdleNotify(void (*notify)(void*), void* arg)
{
    FfpLock lock(&_wake_lock);
    _idle_notify = notify;
    _idle_notify_arg = arg;
}

void CPlaylistCatch::NotifyIdle()
{
    ffp_mutex_lock(&_wake_lock);
    void (*notify)(void*) = _idle_notify;
    void* arg = _idle_notify_arg;
    ffp_mutex_unlock(&_wake_lock);
    if (notify)
        notify(arg);
}

void CPlaylistCatch::WakeFromItem(void* job) { static_cast<CPlaylistCatch*>(job)->Wake(); }

void CPlaylistCatch::Wake()
{
    ffp_mutex_lock(&_wake_lock);
    _wake_pending = true;
    pthread_cond_signal(&_wake_cond);
    ffp_mutex_unlock(&_wake_lock);
}

void CPlaylistCatch::Doze(int64_t us)
{
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += time_t(us / 1000000);
    until.tv_nsec += long(us % 1000000) * 1000;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    ffp_mutex_lock(&_wake_lock);
    while (!_wake_pending) {
        if (pthread_cond_timedwait(&_wake_cond, &_wake_lock, &until) != 0)
            break;
    }
    _wake_pending = false;
    ffp_mutex_unlock(&_wake_lock);
}

// ---- estimates -----------------------------------------------------------

int64_t CPlaylistCatch::EntryDuration(int index) const
{
    SegmentInfo info;
    return _parser && _parser->GetSegment(index, &info) ? info.duration_ms : 0;
}

void CPlaylistCatch::RecomputeEstimates()
{
    uint64_t known = 0;
    double bytes = 0, ms = 0;
    FfpLock lock(&_chain_lock);
    for (RefPtr<CCatchItem> item = _last_item; item;) {
        // What the offline copy holds: an adopted seek item is not part of it.
        if (OwnItemLocked(item->GetIndex()).get() == item.get()) {
            uint64_t size = item->GetTotalSize();
            float progress = item->GetProgress();
            known += size;
            bytes += double(size) * progress;
            ms += double(EntryDuration(item->GetIndex())) * progress;
        }
        RefPtr<CCatchItem> previous;
        item->GetPrevious(&previous);
        item = previous;
    }
    _known_bytes.store(known);
    _done_bytes.store(uint64_t(bytes));
    _done_ms.store(uint64_t(ms));
}

uint32_t CPlaylistCatch::GetProgress() const
{
    if (_all_done.load())
        return 100;
    int64_t total = _parser ? _parser->GetTotalSize() : 0;
    if (total <= 0)
        return 0;
    double percent = double(_done_bytes.load()) * 100.0 / double(total);
    if (percent >= 99.5)
        return 100;
    return percent < 0 ? 0 : uint32_t(percent);
}

uint32_t CM3U8Catch::GetProgress() const
{
    if (_all_done.load())
        return 100;
    int64_t total = _parser ? _parser->GetTotalDuration() : 0;
    if (total <= 0)
        return 0;
    double percent = double(_done_ms.load()) * 100.0 / double(total);
    if (percent > 99.5)
        return 100;
    return percent < 0 ? 0 : uint32_t(std::min(percent, 100.0));
}

int64_t CPlaylistCatch::GetTotalDuration() const { return _parser ? _parser->GetTotalDuration() : 0; }

void CPlaylistCatch::SetNext(const RefPtr<CPlaylistCatch>& next)
{
    FfpLock lock(&_chain_lock);
    _next = next;
}

void CPlaylistCatch::GetNext(RefPtr<CPlaylistCatch>* out)
{
    FfpLock lock(&_chain_lock);
    *out = _next;
}

bool CPlaylistCatch::MatchesUrl(const char* url) const
{
    if (!url || !*url || _url.empty())
        return false;
    return strcasecmp(url, _url.c_str()) == 0 || strcasecmp(url, (_dir + "1.m3u8").c_str()) == 0;
}

std::string CPlaylistCatch::GetHttpUrl() const
{
    if (ffp_is_web_address(_url.c_str()))
        return _url;
    FfpLock lock(const_cast<ffp_mutex_t*>(&_chain_lock));
    return ffp_is_web_address(_source_url.c_str()) ? _source_url : std::string();
}

// ---- desc file -----------------------------------------------------------

bool CPlaylistCatch::Prepare()
{
    if (_desc_path.empty())
        return false;
    std::vector<JobEntry> entries;
    std::string source_url = _url;
    int count = _parser ? _parser->GetSegmentCount() : 0;
    for (int j = 0; j < count; j++) {
        SegmentInfo info;
        if (!_parser->GetSegment(j, &info))
            continue;
        JobEntry entry;
        entry.index = j;
        entry.entry_url = info.uri ? info.uri : "";
        entry.entry_path = _dir + std::to_string(j) + ".mav";
        entries.push_back(std::move(entry));
    }
    bool changed = false;
    JobDesc desc;
    if (job_desc_load(_desc_path, &desc)) {
        if (strcasecmp(desc.source_url.c_str(), source_url.c_str()) != 0 && ffp_is_web_address(desc.source_url.c_str()) &&
            ffp_is_web_address(source_url.c_str())) {
            // The playlist moved: the files on disk belong to another source.
            changed = true;
        } else if (!desc.source_url.empty()) {
            source_url = desc.source_url;
        }
        // The stored indexes always equal their positions; they are not
        // trusted over the positions, so a damaged desc cannot misplace items.
    }
    const char* redirect = _parser ? _parser->GetRedirectUrl() : nullptr;
    std::string base = redirect ? redirect : source_url;
    for (JobEntry& entry : entries) {
        entry.entry_url = ResolveUrl(base, entry.entry_url);
        _parser->SetSegmentUri(entry.index, entry.entry_url.c_str());
    }
    for (int number = 0; _parser && number < _parser->GetKeyCount(); number++)
        _parser->SetKeyUri(number, ResolveUrl(base, _parser->GetKeyUri(number)));
    for (int number = 0; _parser && number < _parser->GetMapCount(); number++) {
        MapInfo map;
        _parser->GetMap(number, &map);
        _parser->SetMapUri(number, ResolveUrl(base, map.uri));
    }
    if (changed && _parser)
        _keys->Forget(_parser->GetKeyCount(), _parser->GetMapCount());
    FfpLock lock(&_chain_lock);
    _source_url = source_url;
    _url_changed.store(changed);
    _entries = std::move(entries);
    return true;
}

bool CPlaylistCatch::SaveDesc()
{
    if (_desc_path.empty())
        return false;
    std::string bytes;
    {
        FfpLock lock(&_chain_lock);
        std::vector<JobDescEntry> entries;
        int32_t count = int32_t(_entries.size());
        if (_parser && count == _parser->GetSegmentCount()) {
            for (const JobEntry& entry : _entries)
                entries.push_back({entry.index, entry.entry_url, entry.entry_path});
        }
        bytes = job_desc_encode(_source_url, count, entries);
    }
    return playlist_write_file(_desc_path, bytes);
}

bool CPlaylistCatch::LoadKey(int number, uint8_t key[16])
{
    const char* url = _parser ? _parser->GetKeyUri(number) : nullptr;
    const char* agent = _parser ? _parser->GetHeader1() : nullptr;
    if (!url)
        return false;
    return _keys->Load(number, url, _mode.load() == 1, agent ? agent : "", _stall_timeout_ms.load(), key);
}

bool CPlaylistCatch::LoadMap(int number, std::string* bytes)
{
    MapInfo map;
    const char* agent = _parser ? _parser->GetHeader1() : nullptr;
    if (!_parser || !_parser->GetMap(number, &map) || !map.uri) {
        bytes->clear();
        return false;
    }
    return _keys->LoadMap(number, map.uri, map.range_start, map.range_length, _mode.load() == 1, agent ? agent : "",
                          _stall_timeout_ms.load(), bytes);
}

// ---- live playlists ----------------------------------------------------------

int CPlaylistCatch::ReloadLive()
{
    auto* list = dynamic_cast<CM3U8Parser*>(_parser.get());
    std::string url = GetHttpUrl();
    if (!list || url.empty() || _ending_now.load())
        return -1;
    // Fetched beside the kept copy, read, and removed: only what it adds
    // reaches the kept copy.
    const std::string temp = _dir + "reload.m3u8";
    PlaylistFetch fetch(url.c_str());
    fetch.SetStallTimeout(std::min(_stall_timeout_ms.load(), kLiveReloadStallMs));
    ffp_mutex_lock(&_starting_lock);
    _reload_fetch = &fetch;
    ffp_mutex_unlock(&_starting_lock);
    PlaylistFetchResult result = _ending_now.load() ? PLAYLIST_FETCH_ABORTED : fetch.Fetch(temp);
    ffp_mutex_lock(&_starting_lock);
    _reload_fetch = nullptr;
    ffp_mutex_unlock(&_starting_lock);
    if (result != PLAYLIST_FETCH_PLAYLIST)
        return -1;
    RefPtr<CM3U8Parser> fresh = new CM3U8Parser();
    bool parsed = fresh->Parse(temp.c_str()) && !fresh->IsVariant();
    unlink(temp.c_str());
    if (!parsed)
        return -1;
    const std::string base = fetch.final_url().empty() ? url : fetch.final_url();
    const int before = list->GetSegmentCount();
    std::string lines;
    int appended = list->AppendNewer(*fresh, base, &lines);
    if (!lines.empty()) {
        // The kept copy grows with the list, replaced whole: it is a
        // playlist of everything kept at every moment.
        std::string text;
        FILE* file = fopen(list->GetPath().c_str(), "re");
        if (file) {
            char buffer[8192];
            size_t got;
            while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
                text.append(buffer, got);
            fclose(file);
        }
        if (!text.empty() && text.back() != '\n')
            text.push_back('\n');
        playlist_write_file(list->GetPath(), text + lines);
    }
    if (appended > 0) {
        FfpLock lock(&_chain_lock);
        for (int j = before; j < before + appended; j++) {
            SegmentInfo info;
            if (!list->GetSegment(j, &info))
                break;
            _entries.push_back(JobEntry{j, info.uri ? info.uri : "", _dir + std::to_string(j) + ".mav"});
        }
    }
    if (appended > 0)
        SaveDesc();
    return appended;
}

// ---- scheduler -----------------------------------------------------------

void* CPlaylistCatch::ThreadEntry(void* arg)
{
    static_cast<CPlaylistCatch*>(arg)->Run();
    return nullptr;
}

void CPlaylistCatch::Run()
{
    Prepare();
    // Downloading from the moment Start returns: a poll right after it must
    // not read "never started".
    _job_status.store(JOB_DOWNLOADING);
    _all_done.store(false);
    ffp_sem_signal(&_sem);  // releases Start

    int current = 0;
    RefPtr<CCatchItem> item;
    // Parts without their keys or initialisation sections are kept for
    // nothing: one that cannot be had ends the job before any part.
    bool keys_ready = true;
    uint8_t key[16];
    for (int number = 0; _parser && number < _parser->GetKeyCount() && keys_ready; number++)
        keys_ready = LoadKey(number, key);
    std::string map;
    for (int number = 0; _parser && number < _parser->GetMapCount() && keys_ready; number++)
        keys_ready = LoadMap(number, &map);
    if (keys_ready)
        MakeItem(&item, 0);
    float previous_progress = 0;
    SegmentInfo info;
    if (!_parser || !_parser->GetSegment(0, &info))
        info = SegmentInfo();
    if (item) {
        previous_progress = item->GetProgress();
        StartItem(item);
    }
    _known_bytes.store(item ? item->GetTotalSize() : 0);
    _average_speed.store(0);
    _done_bytes.store(item ? uint64_t(double(item->GetTotalSize()) * item->GetProgress()) : 0);
    _done_ms.store(item ? uint64_t(double(info.duration_ms) * item->GetProgress()) : 0);
    _job_status.store(JOB_DOWNLOADING);
    _all_done.store(false);

    // Failed play time since the last entry completed. Every failure of the
    // pass counts, whichever entry it hit: retries that wrap round to the
    // first entry, or dead entries far apart, still end the job.
    int64_t failed_ms = 0;
    // Per entry: failures in a row and the earliest time of the next attempt.
    std::vector<uint32_t> failures(size_t(std::max(_parser ? _parser->GetSegmentCount() : 0, 0)), 0);
    std::vector<uint64_t> retry_at(failures.size(), 0);
    // Per entry: the most blocks its file was seen to hold. A failed try
    // that raised it brought something (a connection that keeps breaking
    // but serves ranges) and costs nothing from the budget; a server that
    // ignores ranges starts over each time and raises it only once.
    std::vector<int64_t> best_blocks(failures.size(), -1);
    uint64_t start_at = 0;  // when not 0: the current item starts then
    bool idle = false;
    if (!item) {
        _job_status.store(JOB_GAVE_UP);  // a playlist without entries: nothing can be fetched
        idle = true;
        SaveDesc();
        NotifyIdle();
    }
    int32_t samples[kSpeedSamples] = {};
    int sample_count = 0, sample_next = 0;
    int32_t reply_to_final = 0;

    // A live or event playlist grows until its end of list: it is fetched
    // again while the job runs, and a job that has every part so far waits
    // for more instead of finishing. A folder played from the disk only
    // never asks.
    _live.store(_parser && _parser->IsOpenEnded() && !GetHttpUrl().empty() && _mode.load() != 1);
    bool waiting_live = false;  // idle with every part so far, waiting for more
    int loaded_keys = _parser ? _parser->GetKeyCount() : 0;  // keys and sections fetched so far
    int loaded_maps = _parser ? _parser->GetMapCount() : 0;
    int reload_failures = 0;
    uint64_t reload_at = 0;
    uint64_t grew_at = ffp_now_us();  // the last reload that brought new parts
    auto live_target_ms = [&]() -> int64_t {
        auto* list = dynamic_cast<CM3U8Parser*>(_parser.get());
        int64_t target = list ? int64_t(list->GetTargetDuration()) * 1000 : 0;
        return target > 0 ? target : kLiveDefaultTargetMs;
    };
    if (_live.load())
        reload_at = ffp_now_us() + uint64_t(live_target_ms()) * 1000;

    auto take_info = [&](int index) {
        if (!_parser || !_parser->GetSegment(index, &info))
            info = SegmentInfo();
    };

    for (;;) {
        _passes.fetch_add(1);
        Message command;
        bool served = _commands.pop(&command);
        if (served) {
            if (command.type == JOB_CMD_STOP) {
                if (command.arg & kStopFinal) {
                    StopChain();
                    reply_to_final = command.arg & kStopWait;
                    break;
                }
                if (command.arg & kStopWait)
                    ffp_sem_signal(&_sem);
            } else if (command.type == JOB_CMD_SWITCH && !command.data) {
                RefPtr<CCatchItem> wanted;
                MakeItem(&wanted, command.arg);
                if (wanted && restartable(wanted->GetStatus())) {
                    float progress = wanted->GetProgress();
                    StartItem(wanted);
                    start_at = 0;
                    if (waiting_live)
                        waiting_live = idle = false;  // the part asked for is followed as the current one
                    if (command.arg != current) {
                        if (item)
                            item->Stop();
                        current = command.arg;
                        item = wanted;
                        previous_progress = progress;
                        take_info(current);
                    } else {
                        item = wanted;
                        previous_progress = progress;
                    }
                }
                ffp_sem_signal(&_sem);
                RecomputeEstimates();
            } else if (command.type == JOB_CMD_SWITCH) {
                AdoptItem(command.arg, static_cast<CCatchItem*>(command.data));
                if (command.arg == current)
                    FindItem(&item, current);
                ffp_sem_signal(&_sem);
                RecomputeEstimates();
            } else if (command.type == JOB_CMD_RESTART) {
                if (idle && _job_status.load() == JOB_GAVE_UP) {
                    _job_status.store(JOB_DOWNLOADING);
                    if (current < 0)
                        current = 0;
                    MakeItem(&item, current);
                    take_info(current);
                    if (item && item->GetStatus() == CATCH_FAILED) {
                        previous_progress = item->GetProgress();
                        StartItem(item);
                    }
                    failed_ms = 0;
                    std::fill(failures.begin(), failures.end(), 0);
                    std::fill(retry_at.begin(), retry_at.end(), 0);
                    start_at = 0;
                    idle = false;
                }
                ffp_sem_signal(&_sem);
            } else if (command.type == JOB_CMD_MODE) {
                std::vector<RefPtr<CCatchItem>> items;
                {
                    FfpLock lock(&_chain_lock);
                    for (RefPtr<CCatchItem> cursor = _last_item; cursor;) {
                        items.push_back(cursor);
                        RefPtr<CCatchItem> previous;
                        cursor->GetPrevious(&previous);
                        cursor = previous;
                    }
                }
                for (auto& each : items)
                    each->SetLocalOnly(command.arg == 1);
                RefPtr<CCatchItem> target;
                FindItem(&target, current >= 0 ? current : 0);
                if (command.arg == 0 && target && restartable(target->GetStatus())) {
                    previous_progress = target->GetProgress();
                    StartItem(target);
                } else if (command.arg == 1 && target) {
                    target->RequestStop();
                    target->Stop();
                }
                ffp_sem_signal(&_sem);
            }
        }

        if (_live.load() && _mode.load() == 1)
            _live.store(false);  // played from the disk only from now on
        if (_live.load() && ffp_now_us() >= reload_at) {
            int appended = ReloadLive();
            int64_t target_ms = live_target_ms();
            if (appended < 0 && ++reload_failures >= kLiveReloadTries)
                _live.store(false);
            if (appended >= 0)
                reload_failures = 0;
            if (appended > 0)
                grew_at = ffp_now_us();
            else if (ffp_now_us() - grew_at > uint64_t(std::max(kLiveStaleMs, 10 * target_ms)) * 1000)
                _live.store(false);
            auto* list = dynamic_cast<CM3U8Parser*>(_parser.get());
            if (list && !list->IsOpenEnded())
                _live.store(false);
            int64_t next_ms = appended > 0 ? target_ms : target_ms / 2;
            reload_at = ffp_now_us() + uint64_t(std::max(next_ms, kLiveMinReloadMs)) * 1000;
            size_t count = size_t(_parser->GetSegmentCount());
            if (count > failures.size()) {
                failures.resize(count, 0);
                retry_at.resize(count, 0);
                best_blocks.resize(count, -1);
            }
            if (appended > 0) {
                RecomputeEstimates();
                // Keys and sections first named by the new parts are kept
                // too, for offline play; one that cannot be had now is asked
                // again when its part is played.
                for (; loaded_keys < _parser->GetKeyCount(); loaded_keys++)
                    LoadKey(loaded_keys, key);
                for (; loaded_maps < _parser->GetMapCount(); loaded_maps++)
                    LoadMap(loaded_maps, &map);
            }
            if (waiting_live && (appended > 0 || !_live.load())) {
                // New parts to fetch, or the list ended while every part was
                // here: the job goes on, or finishes, as after a completed part.
                waiting_live = idle = false;
                item = nullptr;
                int next = NextPendingIndex(0);
                if (next >= 0) {
                    current = next;
                    MakeItem(&item, current);
                    if (item) {
                        previous_progress = item->GetProgress();
                        take_info(current);
                        StartItem(item);
                    }
                }
                if (!item) {
                    _done_ms.store(uint64_t(GetTotalDuration()));
                    _all_done.store(true);
                    _job_status.store(JOB_FINISHED);
                    idle = true;
                    SaveDesc();
                    NotifyIdle();
                }
            }
        }

        if (!idle && start_at != 0 && ffp_now_us() >= start_at) {
            start_at = 0;
            if (item) {
                previous_progress = item->GetProgress();
                StartItem(item);
            }
        }
        if (!idle && start_at == 0) {
            bool went_idle = false;
            RefPtr<CCatchItem> now_item;
            FindItem(&now_item, current);
            int32_t status = now_item ? now_item->GetStatus() : CATCH_IDLE;
            bool advance = false;
            if (now_item && status == CATCH_FAILED) {
                take_info(current);
                bool progressed = false;
                if (current >= 0 && size_t(current) < best_blocks.size()) {
                    int64_t& best = best_blocks[size_t(current)];
                    best = std::max(best, int64_t(now_item->BlocksPresentAtStart()));
                    int64_t present = int64_t(now_item->CountPresentBlocks());
                    progressed = present > best;
                    best = std::max(best, present);
                }
                if (progressed)
                    failures[size_t(current)] = 0;  // retried at the first pace, not counted
                else
                    failed_ms += std::max<int64_t>(info.duration_ms, kMinFailureCostMs);
                if (current >= 0 && size_t(current) < failures.size()) {
                    uint32_t in_a_row = ++failures[size_t(current)];
                    uint64_t wait = kRetryFirstUs << std::min<uint32_t>(in_a_row - 1, 8);
                    retry_at[size_t(current)] = ffp_now_us() + std::min(wait, kRetryMaxUs);
                }
                now_item->Stop();
                item = nullptr;
                if (failed_ms > kFailureBudgetMs) {
                    _job_status.store(JOB_GAVE_UP);
                    idle = went_idle = true;
                } else {
                    advance = true;
                }
            } else if (now_item && status == CATCH_COMPLETE) {
                now_item->Stop();
                failed_ms = 0;
                if (current >= 0 && size_t(current) < failures.size())
                    failures[size_t(current)] = 0;
                // A single resource learns its real size only now: keep it.
                SegmentInfo done;
                if (_parser && _parser->GetKind() == 0 && _parser->GetSegment(current, &done) &&
                    uint64_t(done.size) != now_item->GetTotalSize())
                    _parser->UpdateSegment(current, done.duration_ms, done.start_ms,
                                           int64_t(now_item->GetTotalSize()), done.offset);
                item = nullptr;
                advance = true;
            }
            if (advance) {
                RecomputeEstimates();
                int next = NextPendingIndex(current + 1);
                if (next < 0)
                    next = NextPendingIndex(0);
                if (next < 0 && _live.load()) {
                    // Every part so far is here; the list still grows.
                    _done_ms.store(uint64_t(GetTotalDuration()));
                    waiting_live = idle = true;
                    SaveDesc();
                } else if (next < 0) {
                    _done_ms.store(uint64_t(GetTotalDuration()));
                    _all_done.store(true);
                    _job_status.store(JOB_FINISHED);
                    idle = went_idle = true;
                } else {
                    current = next;
                    MakeItem(&item, current);
                    if (!item) {
                        _job_status.store(JOB_GAVE_UP);
                        current = -1;
                        idle = went_idle = true;
                    } else {
                        previous_progress = item->GetProgress();
                        take_info(current);
                        uint64_t due = size_t(current) < retry_at.size() ? retry_at[size_t(current)] : 0;
                        if (due > ffp_now_us())
                            start_at = due;  // its last attempt failed a moment ago
                        else
                            StartItem(item);
                    }
                }
            }
            if (item && !idle && start_at == 0) {
                samples[sample_next] = item->GetSpeed();
                sample_next = (sample_next + 1) % kSpeedSamples;
                if (sample_count < kSpeedSamples)
                    sample_count++;
                int64_t sum = 0;
                for (int i = 0; i < sample_count; i++)
                    sum += samples[i];
                _average_speed.store(int32_t(sum / sample_count));
                float progress = item->GetProgress();
                double change = double(progress) - double(previous_progress);
                _done_bytes.store(uint64_t(
                    std::max(0.0, double(_done_bytes.load()) + std::trunc(change * double(item->GetTotalSize())))));
                _done_ms.store(
                    uint64_t(std::max(0.0, double(_done_ms.load()) + std::trunc(change * double(info.duration_ms)))));
                previous_progress = progress;
            }
            if (went_idle) {
                SaveDesc();
                NotifyIdle();
            }
        }
        // A pass serves one command, but commands pushed together leave a
        // single wake behind: after serving one, look at the queue again at
        // once rather than sleep on the others' callers.
        int64_t wait_us = kForeverUs;
        if (_live.load()) {
            uint64_t now = ffp_now_us();
            wait_us = reload_at > now ? int64_t(reload_at - now) : 0;
        }
        if (served) {
            wait_us = 0;
        } else if (!idle && start_at != 0) {
            uint64_t now = ffp_now_us();
            wait_us = std::min(wait_us, start_at > now ? int64_t(start_at - now) : 0);
        } else if (!idle && item) {
            int32_t status = item->GetStatus();
            if (status == CATCH_CONNECTING || status == CATCH_DOWNLOADING)
                wait_us = std::min(wait_us, kSampleUs);
        }
        Doze(wait_us);
    }

    SaveDesc();
    if (_job_status.load() != JOB_GAVE_UP)
        _job_status.store(JOB_FINISHED);
    NotifyIdle();
    item = nullptr;
    if (reply_to_final)
        ffp_sem_signal(&_sem);  // the last touch of the job by this thread
}
