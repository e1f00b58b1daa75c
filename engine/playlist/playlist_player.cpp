#include "engine/playlist/playlist_player.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/support/ffp_clock.h"
#include "engine/support/ffp_string.h"

namespace {

// Empty entries skipped by one preparation, the first try included.
constexpr int PREPARE_TRIES = 10;
// Consecutive lost content tolerated before a read fails for good.
constexpr int64_t FAILURE_BUDGET_MS = 60000;
// Reads wait in slices this long so that a stop is seen within a second.
constexpr int READ_SLICE_MS = 1000;
constexpr int64_t READ_RETRY_SLEEP_US = 10000;
// Seeks this close to an entry's start open the entry from its start.
constexpr float SERVER_SEEK_MIN_MS = 1000;
// The FLV index reader waits this long for bytes of a downloading item.
constexpr int FLV_READ_TIMEOUT_MS = 3000;
// A read at the end of a live list looks for the next part this often.
constexpr int64_t LIVE_WAIT_SLICE_US = 100000;

int64_t clamp_ms(float value) { return value > 0 ? int64_t(value) : 0; }

// The FLV index reads through the item's own reader.
struct FlvItemSource {
    RefPtr<CCatchItem> item;
    std::function<void()> waiting;  // told each time a read waited for bytes in vain
};

bool flv_open(void* c)
{
    static_cast<FlvItemSource*>(c)->item->OpenReader();
    return true;
}
void flv_close(void* c) { static_cast<FlvItemSource*>(c)->item->CloseReader(); }
uint64_t flv_tell(void* c) { return static_cast<FlvItemSource*>(c)->item->GetReadPosition(); }
bool flv_seek(void* c, uint64_t position) { return static_cast<FlvItemSource*>(c)->item->SeekReader(position); }
int flv_read(void* c, uint8_t* buffer, int length)
{
    auto* source = static_cast<FlvItemSource*>(c);
    CCatchItem* item = source->item.get();
    int n = item->ReadNext(buffer, length, FLV_READ_TIMEOUT_MS);
    if (n > 0)
        return n;
    if (n == 0 && source->waiting)
        source->waiting();
    int32_t status = item->GetStatus();
    if (status == CATCH_IDLE || status == CATCH_FAILED || status == CATCH_STOPPED)
        return -2;
    return n < 0 ? -2 : 0;
}

// Keeps the byte source alive as long as the splitter.
class ItemFlvSplitter : public flvsplitter {
public:
    ItemFlvSplitter(FlvItemSource* source, const FlvSource& callbacks) : flvsplitter(callbacks), _source(source) {}

protected:
    ~ItemFlvSplitter() override { delete _source; }

private:
    FlvItemSource* _source;
};

}  // namespace

CPlaylistPlayer::CPlaylistPlayer()
{
    ffp_mutex_init(&_lock);
    ffp_mutex_init(&_join_lock);
}

CPlaylistPlayer::~CPlaylistPlayer()
{
    // The manager remembers an abort by address; the next player may get ours.
    if (_manager)
        _manager->ResumeOpens(this);
    ffp_mutex_destroy(&_join_lock);
    ffp_mutex_destroy(&_lock);
}

void CPlaylistPlayer::HoldJoins(bool hold)
{
    FfpLock guard(&_join_lock);
    if (hold)
        _join_holds++;
    else if (_join_holds > 0)
        _join_holds--;
}

bool CPlaylistPlayer::JoinsHeld() { return _join_holds.load() > 0; }

void CPlaylistPlayer::SetManager(const RefPtr<VPlaylistCatchManager>& manager) { _manager = manager; }

bool CPlaylistPlayer::Open(const char* url)
{
    // Only local playlists here: a web one needs a folder to be saved in.
    if (ffp_is_web_address(url)) {
        FfpLock hold(&_lock);
        _job = nullptr;
        _parser = nullptr;
        return false;
    }
    return OpenIn(url, nullptr);
}

void CPlaylistPlayer::AbortOpen()
{
    if (_manager)
        _manager->AbortOpens(this);
}

bool CPlaylistPlayer::OpenIn(const char* url, const char* folder)
{
    // Cleared first: a Stop while a web playlist is fetched must hold.
    _stopped = false;
    {
        FfpLock hold(&_lock);
        _job = nullptr;
        _parser = nullptr;
    }
    if (!_manager || !url || !*url)
        return false;
    std::string dir;
    if (ffp_is_web_address(url)) {
        if (!folder || !*folder)
            return false;
        dir = folder;
    } else {
        dir = url;
        size_t slash = dir.rfind('/');
        dir = slash == std::string::npos ? std::string("./") : dir.substr(0, slash + 1);
    }
    // A job the offline queue already runs for this playlist is shared: this
    // player attaches to it, and closing leaves it downloading.
    bool created = false;
    int32_t id = _manager->OpenJob(url, dir.c_str(), nullptr, this, &created);
    if (id < 0)
        return false;
    _owns_job = created;
    RefPtr<CPlaylistCatch> job = _manager->FindJob(id);
    if (!job)
        return false;
    RefPtr<CPlaylistParser> parser;
    job->GetParser(&parser);
    if (!parser)
        return false;
    {
        FfpLock hold(&_lock);
        _job = job;
        _parser = parser;
    }
    _total_duration = parser->GetTotalDuration();
    const char* mode = parser->GetSeekMode();
    _seek_mode = mode ? mode : "";
    if (strcasecmp(_seek_mode.c_str(), "vexahlv") == 0)
        job->SetHlv(1);
    job->SetMode(_mode);
    job->Start();
    return true;
}

int CPlaylistPlayer::Stop()
{
    _stopped = true;
    RefPtr<CCatchItem> reading, prepared;
    {
        FfpLock hold(&_lock);
        reading = _reading_item;
        prepared = _prepared_item;
    }
    // Waiting reads give up at their next slice.
    if (reading)
        reading->CloseReader();
    if (prepared)
        prepared->CloseReader();
    return 1;
}

void CPlaylistPlayer::Close()
{
    RefPtr<CPlaylistCatch> job = Job();
    if (job && _owns_job) {
        job->Stop(1);
        if (_manager)
            _manager->RemoveJob(job->GetId());
    }
    _current_index = -1;
    FfpLock hold(&_lock);
    _prepared_item = nullptr;
    _prepared_flv = nullptr;
    _prepared_config.clear();
    _reading_item = nullptr;
    _reading_flv = nullptr;
    _reading_config.clear();
    _reading_splice = nullptr;
    _reading_decryptor = nullptr;
    _reading_map = nullptr;
    _job = nullptr;
}

void CPlaylistPlayer::SetMode(int mode)
{
    _mode = mode;
    if (RefPtr<CPlaylistCatch> job = Job())
        job->SetMode(mode);
}

bool CPlaylistPlayer::GetSegment(int index, SegmentInfo* out)
{
    RefPtr<CPlaylistParser> parser = Parser();
    return Job() && parser && parser->GetSegment(index, out);
}

int64_t CPlaylistPlayer::GetTotalDuration()
{
    // A live playlist's total grows with every reload.
    RefPtr<CPlaylistParser> parser = Parser();
    return parser ? parser->GetTotalDuration() : _total_duration.load();
}

int32_t CPlaylistPlayer::SegmentCount()
{
    RefPtr<CPlaylistParser> parser = Parser();
    return parser ? parser->GetSegmentCount() : 0;
}

bool CPlaylistPlayer::IsLive()
{
    RefPtr<CPlaylistCatch> job = Job();
    return job && job->IsLive();
}

bool CPlaylistPlayer::WaitForEntryAfter(int index, bool tell)
{
    const int64_t since_us = int64_t(ffp_now_us());
    while (SegmentCount() <= index + 1) {
        if (!IsLive() || _stopped || _reads_interrupted || (tell && JoinsHeld()))
            return SegmentCount() > index + 1;
        if (tell)
            TellWait(since_us);
        ffp_sleep_us(LIVE_WAIT_SLICE_US);
    }
    return true;
}

bool CPlaylistPlayer::JoinOrWait(uint8_t* buffer, int length, int* result)
{
    for (;;) {
        if (!JoinNext(buffer, length, result) || *result != 0)
            return true;
        // Nothing joined. At the end of a live list that is only for now:
        // the read waits for the next part, as it waits for bytes.
        int reading = ReadingInfo().index;
        if (!IsReadyForNext() || JoinsHeld() || reading < 0 || reading + 1 < SegmentCount())
            return true;
        if (!WaitForEntryAfter(reading, true))
            return true;
    }
}

bool CPlaylistPlayer::NextSegment(SegmentInfo* out)
{
    int prepared, reading;
    {
        FfpLock hold(&_lock);
        prepared = _prepared_info.index;
        reading = _reading_info.index;
    }
    if (prepared >= 0 && prepared != reading)
        return GetSegment(prepared, out);
    if (reading >= 0 && reading + 1 < SegmentCount()) {
        int index = reading + 1;
        return PrepareSegment(&index, out, nullptr, true);
    }
    return false;
}

bool CPlaylistPlayer::PrepareSegment(int* index, SegmentInfo* out, const char* url, bool retry, int64_t tag)
{
    for (int attempt = 0; attempt < PREPARE_TRIES; attempt++) {
        if (_stopped || !Job() || !GetSegment(*index, out))
            return false;
        std::string uri = out->uri ? out->uri : "";
        RefPtr<CCatchItem> item;
        RefPtr<CPlaylistCatch> job = Job();
        if (!job)
            return false;
        if (url && *url) {
            // A repeated server-side seek to the same point keeps the item that
            // already downloads it: a second item would write the same file.
            FfpLock hold(&_lock);
            if (_prepared_item && _prepared_item->GetIndex() == *index && _prepared_item->MatchesUrl(url))
                item = _prepared_item;
        }
        job->CreateItem(&item, *index, url, tag);
        if (!item || _stopped)
            return false;
        RefPtr<flvsplitter> flv;
        if (!url || !*url || strcasecmp(url, uri.c_str()) == 0)
            CreateFlvIndex(&flv, item);
        {
            FfpLock hold(&_lock);
            _prepared_item = item;
            _prepared_flv = flv;
            _prepared_config.clear();
            _prepared_info = PlaylistSlotInfo{out->start_ms, out->duration_ms, 0, 0, *index};
        }
        int32_t status = item->GetStatus();
        if (status == CATCH_CONNECTING || status == CATCH_DOWNLOADING)
            return true;
        if (status != CATCH_COMPLETE)
            return false;
        if (item->GetTotalSize() != 0)
            return true;
        // A complete item of size 0 is an empty entry: try the next one.
        if (!retry || *index + 1 >= SegmentCount())
            return false;
        (*index)++;
    }
    return false;
}

bool CPlaylistPlayer::ActivateSegment(const char* url, PlaylistOpenInfo* info)
{
    *info = PlaylistOpenInfo{};
    if (!url || !*url)
        return false;
    RefPtr<CCatchItem> reading;
    {
        FfpLock hold(&_lock);
        if (!_prepared_item)
            return false;
        if (_prepared_item->MatchesUrl(url)) {
            if (!_reading_item || _reading_item->GetIndex() != _prepared_item->GetIndex())
                _reading_flv = _prepared_flv;
            _reading_item = _prepared_item;
            _reading_config = _prepared_config;
            _reading_info = _prepared_info;
            _base_info = _prepared_info;
        } else if (!_reading_item) {
            return false;
        }
        _reading_splice = nullptr;
        _reading_decryptor = nullptr;
        _reading_map = nullptr;
        _prepared_item = nullptr;
        _prepared_flv = nullptr;
        _prepared_config.clear();
        _prepared_info = PlaylistSlotInfo{};
        _current_index = _reading_item->GetIndex();
        reading = _reading_item;
    }
    if (!Job() || _stopped)
        return true;
    RefPtr<CPlaylistCatch> job = Job();
    if (!job)
        return true;
    job->ActivateItem(reading);
    info->size = reading->GetTotalSize();
    SegmentInfo encrypted;
    bool known = GetSegment(reading->GetIndex(), &encrypted);
    if (known && encrypted.key_number >= 0) {
        // Read through its key; without one every read fails: its bytes
        // played as they are would be noise.
        uint8_t key[16];
        bool have_key = job->LoadKey(encrypted.key_number, key);
        auto decryptor = std::make_shared<SegmentDecryptor>(reading, have_key ? key : nullptr, encrypted.key_iv);
        info->size = decryptor->Size();
        FfpLock hold(&_lock);
        if (_reading_item.get() == reading.get())
            _reading_decryptor = decryptor;
    }
    if (known && encrypted.map_number >= 0) {
        // A fragment is unreadable without its initialisation section: every
        // resource opened on one, and every entry joined to one, starts with
        // it (a demuxer skips a second copy of the section it already has).
        // Without it every read fails.
        auto map = std::make_shared<MapPrefix>();
        map->item = reading;
        map->failed = !job->LoadMap(encrypted.map_number, &map->bytes);
        if (info->size && !map->failed)
            info->size += map->bytes.size();
        FfpLock hold(&_lock);
        if (_reading_item.get() == reading.get())
            _reading_map = map;
    }
    std::string config;
    {
        FfpLock hold(&_lock);
        config = _reading_config;
    }
    if (!config.empty()) {
        // The reader is at 0 again: the splice looks at the answer's start.
        auto splice = std::make_shared<FlvConfigSplice>(reading, config);
        // A close, or a seek closing this resource, ends the wait.
        const int64_t since_us = int64_t(ffp_now_us());
        uint64_t inserted = splice->Prepare(READ_SLICE_MS, [this, since_us] {
            TellWait(since_us);
            return _stopped.load() || _reads_interrupted.load();
        });
        if (info->size)
            info->size += inserted;
        FfpLock hold(&_lock);
        if (_reading_item.get() == reading.get())
            _reading_splice = splice;
    }
    info->complete = reading->IsComplete();
    info->seekable = info->complete || (reading->IsSeekable() && !reading->RangesDisabled());
    // Read as a stream, a fragmented MP4 is demuxed fragment by fragment and
    // goes on into the entries joined to it; read as a file, the demuxer
    // takes the first entry's end for the stream's end.
    if (known && encrypted.map_number >= 0)
        info->seekable = false;
    SegmentInfo entry;
    int index = _current_index.load();
    if (info->size && GetSegment(index, &entry) && uint64_t(entry.size) != info->size)
        if (RefPtr<CPlaylistParser> parser = Parser())
            parser->UpdateSegment(index, entry.duration_ms, entry.start_ms, int64_t(info->size), entry.offset);
    return true;
}

bool CPlaylistPlayer::ReleaseReading(const char* url)
{
    if (!url || !*url || !Job())
        return false;
    RefPtr<CCatchItem> reading = ReadingItem();
    if (RefPtr<CPlaylistCatch> job = Job())
        job->ReleaseItem(reading);
    return true;
}

// A failed entry counts as skipped content. True while the budget holds.
bool CPlaylistPlayer::AmendFailure(int index, int64_t duration_ms, int64_t played_ms)
{
    const int32_t count = SegmentCount();
    FfpLock hold(&_lock);
    int64_t lost = duration_ms - played_ms;
    if (lost < 0)
        lost = 0;
    if (_failed_index < 0 || index == _failed_index + 1)
        _skipped_ms += lost;
    else
        _skipped_ms = lost;
    _failed_index = index;
    // A lost last entry leaves nothing to play on to: the stream failed, it
    // did not end (played through, it would be taken for watched).
    if (_skipped_ms <= FAILURE_BUDGET_MS && index + 1 < count)
        return true;
    _failed_index = -1;
    _skipped_ms = 0;
    return false;
}

// Joins the next unflagged entry to the byte stream. True when `*result`
// holds the answer for the read.
bool CPlaylistPlayer::JoinNext(uint8_t* buffer, int length, int* result)
{
    for (int joins = 0; joins < PREPARE_TRIES * 4; joins++) {
        {
            // Preparing the next entry and joining it happen under the lock,
            // so a seek that holds joins finds the prepared slot its own.
            FfpLock guard(&_join_lock);
            if (_join_holds.load() > 0) {
                // A seek is on its way: end the read here; a seek inside this
                // entry clears the end and the join comes later.
                *result = 0;
                return true;
            }
            SegmentInfo next;
            if (!IsReadyForNext() || _stopped || !NextSegment(&next) || next.flag) {
                *result = 0;
                return true;
            }
            std::string uri = next.uri ? next.uri : "";
            PlaylistSlotInfo base = BaseInfo();
            if (RefPtr<CPlaylistCatch> job = Job())
                job->ReleaseItem(ReadingItem());
            PlaylistOpenInfo info;
            if (!ActivateSegment(uri.c_str(), &info)) {
                *result = 0;
                return true;
            }
            FfpLock hold(&_lock);
            _base_info = base;
        }
        RefPtr<CCatchItem> item = ReadingItem();
        if (!item) {
            *result = 0;
            return true;
        }
        int n = ReadItem(item.get(), buffer, length);
        if (n != 0) {
            *result = n;
            return true;
        }
        int32_t status = item->GetStatus();
        if (status == CATCH_FAILED) {
            PlaylistSlotInfo reading = ReadingInfo();
            if (!AmendFailure(item->GetIndex(), reading.duration_ms, reading.played_ms)) {
                *result = -2;
                return true;
            }
            continue;
        }
        if (status == CATCH_COMPLETE && item->GetTotalSize() == 0)
            continue;
        if (status == CATCH_DOWNLOADING || status == CATCH_CONNECTING)
            return false;  // let the caller wait for its bytes
        *result = 0;
        return true;
    }
    *result = 0;
    return true;
}

void CPlaylistPlayer::TellWait(int64_t since_us)
{
    if (!_wait_observer)
        return;
    _wait_told = true;
    _wait_observer((int64_t(ffp_now_us()) - since_us) / 1000);
}

// A wait told to the observer ends when bytes come: a read that ends without
// bytes (a lost entry skipped, a seek, a close) has not ended the wait for
// pictures.
int CPlaylistPlayer::Read(uint8_t* buffer, int length)
{
    int n = ReadWaiting(buffer, length);
    if (n > 0 && _wait_told.load() && _wait_told.exchange(false) && _wait_observer)
        _wait_observer(-1);
    return n;
}

int CPlaylistPlayer::ReadWaiting(uint8_t* buffer, int length)
{
    RefPtr<CCatchItem> item = ReadingItem();
    if (!item || _stopped)
        return -2;
    int n = ReadItem(item.get(), buffer, length);
    if (n != 0)
        return n;
    int32_t status = item->GetStatus();
    if (status == CATCH_FAILED) {
        PlaylistSlotInfo reading = ReadingInfo();
        return AmendFailure(item->GetIndex(), reading.duration_ms, reading.played_ms) ? 0 : -2;
    }
    if (status == CATCH_COMPLETE) {
        int result = 0;
        if (JoinOrWait(buffer, length, &result))
            return result;
        item = ReadingItem();
        status = item ? item->GetStatus() : CATCH_FAILED;
    }
    const int64_t wait_start_us = int64_t(ffp_now_us());
    while (item && (status == CATCH_DOWNLOADING || status == CATCH_CONNECTING) && !_stopped &&
           !_reads_interrupted) {
        n = ReadItem(item.get(), buffer, length);
        if (n != 0)
            return n;
        TellWait(wait_start_us);
        ffp_sleep_us(READ_RETRY_SLEEP_US);
        status = item->GetStatus();
        if (status == CATCH_COMPLETE) {
            n = ReadItem(item.get(), buffer, length);
            if (n != 0)
                return n;
            int result = 0;
            if (JoinOrWait(buffer, length, &result))
                return result;
            item = ReadingItem();
            status = item ? item->GetStatus() : CATCH_FAILED;
        }
    }
    if (item && status == CATCH_FAILED && !_stopped && !_reads_interrupted) {
        // The entry failed while this read waited for it.
        PlaylistSlotInfo reading = ReadingInfo();
        return AmendFailure(item->GetIndex(), reading.duration_ms, reading.played_ms) ? 0 : -2;
    }
    return _stopped ? -2 : 0;
}

bool CPlaylistPlayer::FindSegmentByTime(float time_ms, int* index, float* offset_ms)
{
    *offset_ms = 0;
    *index = -1;
    const int32_t count = SegmentCount();
    if (!Job() || count <= 0)
        return false;
    int i = _current_index.load();
    if (i < 0)
        i = 0;
    SegmentInfo entry;
    if (!GetSegment(i, &entry))
        return false;
    bool backwards = time_ms < float(entry.start_ms);
    while (i >= 0 && i < count) {
        if (!GetSegment(i, &entry))
            return false;
        if (float(entry.start_ms) <= time_ms && time_ms < float(entry.start_ms + entry.duration_ms))
            break;
        i += backwards ? -1 : 1;
    }
    if (i < 0)
        return false;
    if (i >= count) {
        i = count - 1;
        if (!GetSegment(i, &entry))
            return false;
        *index = i;
        *offset_ms = time_ms - float(entry.start_ms);
        return i != _current_index.load();
    }
    *index = i;
    *offset_ms = time_ms - float(entry.start_ms);
    RefPtr<CCatchItem> reading = ReadingItem();
    if (i != _current_index.load() || !reading)
        return true;
    RefPtr<flvsplitter> flv;
    {
        FfpLock hold(&_lock);
        flv = _reading_flv;
        // The open stream joined further entries: its byte positions address
        // only the entry read now, so seeking in it by time lands anywhere.
        // The entry is opened again on its own.
        if (_base_info.index != _reading_info.index)
            return true;
    }
    int64_t position = 0;
    if (!TimeToFilePos(flv, *offset_ms, &position) && entry.duration_ms > 0)
        position = int64_t(double(*offset_ms) * double(reading->GetTotalSize()) / double(entry.duration_ms));
    std::string uri = entry.uri ? entry.uri : "";
    if (!reading->MatchesUrl(uri.c_str()))
        return true;
    if (reading->IsBlockAvailable(uint64_t(position > 0 ? position : 0), false))
        return false;
    return IsHlv();
}

// Any entry of the playlist can be sought into: one whose download has not
// started yet is moved to the front of the job when it is prepared, rather
// than leaving the user where they were.
bool CPlaylistPlayer::CanSeek(float, int index, float)
{
    return Job() && index >= 0 && index < SegmentCount();
}

void CPlaylistPlayer::ClearPreparedUnless(const char* uri)
{
    FfpLock hold(&_lock);
    if (_prepared_item && !_prepared_item->MatchesUrl(uri)) {
        _prepared_item = nullptr;
        _prepared_flv = nullptr;
        _prepared_config.clear();
        _prepared_info = PlaylistSlotInfo{};
    }
}

bool CPlaylistPlayer::SeekInto(int index, float offset_ms, std::string* url)
{
    url->clear();
    if (!Job() || index < 0)
        return false;
    SegmentInfo current;
    SegmentInfo target;
    if (!GetSegment(index, &target))
        return false;
    std::string target_uri = target.uri ? target.uri : "";
    bool hlv = IsHlv();
    int current_index = _current_index.load();
    if (index != current_index) {
        int prepared_index = index;
        SegmentInfo prepared;
        if (!PrepareSegment(&prepared_index, &prepared, nullptr, true)) {
            ClearPreparedUnless(target_uri.c_str());
            return false;
        }
        std::string uri = prepared.uri ? prepared.uri : "";
        RefPtr<flvsplitter> flv;
        RefPtr<CCatchItem> item;
        {
            FfpLock hold(&_lock);
            flv = _prepared_flv;
            item = _prepared_item;
        }
        int64_t position = 0;
        if (TimeToFilePos(flv, offset_ms, &position)) {
            if ((item && item->IsBlockAvailable(uint64_t(position), false)) || !hlv || offset_ms <= SERVER_SEEK_MIN_MS) {
                // The entry's own bytes serve the seek. Near its start it is
                // opened from the start; further in, no url tells the pipeline
                // to open it and seek to the offset by time.
                if (offset_ms <= SERVER_SEEK_MIN_MS)
                    *url = uri;
                return true;
            }
            float offset = flv->KeyframeTimeMs(position, offset_ms);
            if (!SeekHlv(prepared_index, prepared, url, position, &offset))
                *url = uri;
            return true;
        }
        // No keyframe position: the entry's very start (there is none for
        // 0) or an entry without an index. Near its start the entry opens
        // from there, as its own bytes serve that in either mode.
        if (offset_ms <= SERVER_SEEK_MIN_MS) {
            *url = uri;
            return true;
        }
        if (hlv) {
            ClearPreparedUnless(uri.c_str());
            return false;
        }
        return true;
    }
    if (!GetSegment(current_index, &current))
        return false;
    std::string uri = current.uri ? current.uri : "";
    RefPtr<flvsplitter> flv;
    RefPtr<CCatchItem> reading = ReadingItem();
    {
        FfpLock hold(&_lock);
        flv = _reading_flv;
    }
    int64_t position = 0;
    if (TimeToFilePos(flv, offset_ms, &position)) {
        if (reading && !reading->MatchesUrl(uri.c_str())) {
            // The open resource came from a server-side seek.
            float offset = flv->KeyframeTimeMs(position, offset_ms);
            if (offset_ms > SERVER_SEEK_MIN_MS && SeekHlv(current_index, current, url, position, &offset))
                return true;
            int again = current_index;
            SegmentInfo entry;
            PrepareSegment(&again, &entry, nullptr, false);
            // Back to the entry's own bytes, sought by time past its start.
            if (offset_ms <= SERVER_SEEK_MIN_MS)
                *url = uri;
            return true;
        }
        if ((reading && reading->IsBlockAvailable(uint64_t(position), false)) || !hlv || offset_ms <= SERVER_SEEK_MIN_MS) {
            ClearPreparedUnless(uri.c_str());
            return false;
        }
        float offset = flv->KeyframeTimeMs(position, offset_ms);
        if (SeekHlv(current_index, current, url, position, &offset))
            return true;
        ClearPreparedUnless(uri.c_str());
        return false;
    }
    // No keyframe position: near the entry's start (0 has none, and a
    // server-side seek's answer does not hold it) the entry opens again from
    // there in either mode.
    if (hlv && offset_ms > SERVER_SEEK_MIN_MS) {
        ClearPreparedUnless(uri.c_str());
        return false;
    }
    // The entry is opened again on its own (the open stream joined others, or
    // a server-side seek's answer is read): it must be the prepared one for
    // the pipeline to open it, at its start or sought by time.
    int again = current_index;
    SegmentInfo entry;
    if (!PrepareSegment(&again, &entry, nullptr, false))
        return false;
    if (offset_ms <= SERVER_SEEK_MIN_MS)
        *url = uri;
    return true;
}

bool CPlaylistPlayer::CreateFlvIndex(RefPtr<flvsplitter>* holder, const RefPtr<CCatchItem>& item)
{
    *holder = nullptr;
    if (!IsHlv() || !item)
        return false;
    const int64_t since_us = int64_t(ffp_now_us());
    auto* source = new FlvItemSource{item, [this, since_us] { TellWait(since_us); }};
    FlvSource callbacks;
    callbacks.context = source;
    callbacks.open = flv_open;
    callbacks.close = flv_close;
    callbacks.tell = flv_tell;
    callbacks.seek = flv_seek;
    callbacks.read = flv_read;
    RefPtr<flvsplitter> splitter = RefPtr<flvsplitter>(new ItemFlvSplitter(source, callbacks));
    *holder = splitter;
    if (!splitter->ReadMetadata())
        return false;
    splitter->BuildIndex();
    return !splitter->keyframes().empty();
}

bool CPlaylistPlayer::TimeToFilePos(const RefPtr<flvsplitter>& flv, float time_ms, int64_t* position)
{
    *position = 0;
    if (!flv || time_ms <= 0)
        return false;
    if (flv->FindKeyframe(time_ms, position))
        return true;
    // At or past the last keyframe the index still names that keyframe: the
    // seek starts there rather than being dropped.
    return !flv->keyframes().empty();
}

bool CPlaylistPlayer::SeekHlv(int index, const SegmentInfo& entry, std::string* url, int64_t position, float* offset_ms)
{
    if (!IsHlv() || !entry.uri)
        return false;
    std::string uri = entry.uri;
    char seek_url[4096];
    snprintf(seek_url, sizeof(seek_url), strchr(uri.c_str(), '?') ? "%s&start=%lld" : "%s?start=%lld", uri.c_str(),
             static_cast<long long>(position));
    RefPtr<CCatchItem> saved_item;
    RefPtr<flvsplitter> saved_flv;
    std::string saved_config;
    PlaylistSlotInfo saved_info;
    // The entry's own configuration tags, from the index of its own bytes.
    std::string config;
    {
        FfpLock hold(&_lock);
        saved_item = _prepared_item;
        saved_flv = _prepared_flv;
        saved_config = _prepared_config;
        saved_info = _prepared_info;
        if (saved_item && saved_item->GetIndex() == index && saved_flv)
            config = saved_flv->config_tags();
        else if (_reading_item && _reading_item->GetIndex() == index && _reading_flv)
            config = _reading_flv->config_tags();
    }
    int prepared_index = index;
    SegmentInfo prepared;
    if (!PrepareSegment(&prepared_index, &prepared, seek_url, false, position)) {
        FfpLock hold(&_lock);
        _prepared_item = saved_item;
        _prepared_flv = saved_flv;
        _prepared_config = saved_config;
        _prepared_info = saved_info;
        return false;
    }
    {
        FfpLock hold(&_lock);
        _prepared_info.time_offset_ms = clamp_ms(*offset_ms);
        _prepared_config = config;
    }
    *url = seek_url;
    *offset_ms = 0;
    return true;
}

uint32_t CPlaylistPlayer::GetPosition()
{
    FfpLock hold(&_lock);
    int64_t position = _base_info.start_ms + _reading_info.time_offset_ms + _reading_info.played_ms;
    return position > 0 ? uint32_t(position) : 0;
}

uint32_t CPlaylistPlayer::GetPosition(int64_t clock_ms)
{
    FfpLock hold(&_lock);
    int64_t played = _reading_info.played_ms;
    // Trusted only as far ahead as the next event could take the figure: a
    // core that has just replaced the last one starts its clock at 0 before
    // the entry read here moves on, and the figure must never step back.
    constexpr int64_t kClockLeadMs = 1500;
    if (clock_ms > played && clock_ms < played + kClockLeadMs)
        played = clock_ms;
    int64_t position = _base_info.start_ms + _reading_info.time_offset_ms + played;
    return position > 0 ? uint32_t(position) : 0;
}

uint32_t CPlaylistPlayer::GetProgress()
{
    RefPtr<CPlaylistCatch> job = Job();
    return job ? job->GetProgress() : 0;
}

bool CPlaylistPlayer::SeekBytes(uint64_t position)
{
    RefPtr<CCatchItem> item = ReadingItem();
    if (!item || _stopped)
        return false;
    std::shared_ptr<MapPrefix> map = ReadingMap();
    if (map && map->item.get() == item.get()) {
        if (map->failed)
            return false;
        if (position < map->bytes.size()) {
            if (!SeekInner(item.get(), 0))
                return false;
            map->at = position;
            return true;
        }
        if (!SeekInner(item.get(), position - map->bytes.size()))
            return false;
        map->at = map->bytes.size();
        return true;
    }
    return SeekInner(item.get(), position);
}

bool CPlaylistPlayer::SeekInner(CCatchItem* item, uint64_t position)
{
    std::shared_ptr<FlvConfigSplice> splice = ReadingSplice();
    if (splice && splice->IsFor(item))
        return splice->Seek(position);
    std::shared_ptr<SegmentDecryptor> decryptor = ReadingDecryptor();
    if (decryptor && decryptor->IsFor(item))
        return decryptor->Seek(position);
    return item->SeekReader(position);
}

uint64_t CPlaylistPlayer::GetReadPosition()
{
    RefPtr<CCatchItem> item = ReadingItem();
    if (!item)
        return 0;
    std::shared_ptr<MapPrefix> map = ReadingMap();
    if (map && map->item.get() == item.get() && map->at < map->bytes.size())
        return map->at;
    uint64_t before = map && map->item.get() == item.get() ? map->bytes.size() : 0;
    std::shared_ptr<FlvConfigSplice> splice = ReadingSplice();
    if (splice && splice->IsFor(item.get()))
        return before + splice->Tell();
    std::shared_ptr<SegmentDecryptor> decryptor = ReadingDecryptor();
    if (decryptor && decryptor->IsFor(item.get()))
        return before + decryptor->Tell();
    return before + item->GetReadPosition();
}

std::shared_ptr<FlvConfigSplice> CPlaylistPlayer::ReadingSplice()
{
    FfpLock hold(&_lock);
    return _reading_splice;
}

std::shared_ptr<SegmentDecryptor> CPlaylistPlayer::ReadingDecryptor()
{
    FfpLock hold(&_lock);
    return _reading_decryptor;
}

std::shared_ptr<CPlaylistPlayer::MapPrefix> CPlaylistPlayer::ReadingMap()
{
    FfpLock hold(&_lock);
    return _reading_map;
}

int CPlaylistPlayer::ReadItem(CCatchItem* item, uint8_t* buffer, int length)
{
    std::shared_ptr<MapPrefix> map = ReadingMap();
    if (map && map->item.get() == item) {
        if (map->failed)
            return -2;
        if (map->at < map->bytes.size()) {
            size_t n = std::min(map->bytes.size() - size_t(map->at), size_t(length > 0 ? length : 0));
            memcpy(buffer, map->bytes.data() + map->at, n);
            map->at += n;
            return int(n);
        }
    }
    std::shared_ptr<FlvConfigSplice> splice = ReadingSplice();
    if (splice && splice->IsFor(item))
        return splice->Read(buffer, length, READ_SLICE_MS);
    std::shared_ptr<SegmentDecryptor> decryptor = ReadingDecryptor();
    if (decryptor && decryptor->IsFor(item))
        return decryptor->Read(buffer, length, READ_SLICE_MS);
    return item->ReadNext(buffer, length, READ_SLICE_MS);
}

bool CPlaylistPlayer::IsHlv()
{
    RefPtr<CPlaylistCatch> job = Job();
    return job && job->IsHlv();
}

bool CPlaylistPlayer::OnEvent(const PlayerEvent&, PlayerEvent*) { return false; }

PlaylistSlotInfo CPlaylistPlayer::ReadingInfo()
{
    FfpLock hold(&_lock);
    return _reading_info;
}

PlaylistSlotInfo CPlaylistPlayer::BaseInfo()
{
    FfpLock hold(&_lock);
    return _base_info;
}

bool CPlaylistPlayer::HasPrepared()
{
    FfpLock hold(&_lock);
    return _prepared_info.index >= 0;
}

void CPlaylistPlayer::SetPlayed(int64_t played_ms)
{
    FfpLock hold(&_lock);
    _reading_info.played_ms = played_ms;
}

RefPtr<CPlaylistCatch> CPlaylistPlayer::Job()
{
    FfpLock hold(&_lock);
    return _job;
}

RefPtr<CPlaylistParser> CPlaylistPlayer::Parser()
{
    FfpLock hold(&_lock);
    return _parser;
}

RefPtr<CCatchItem> CPlaylistPlayer::ReadingItem()
{
    FfpLock hold(&_lock);
    return _reading_item;
}

void CPlaylistPlayer::SetEntryDuration(int index, int64_t duration_ms)
{
    SegmentInfo entry;
    if (!GetSegment(index, &entry))
        return;
    RefPtr<CPlaylistParser> parser = Parser();
    if (!parser)
        return;
    parser->UpdateSegment(index, duration_ms, entry.start_ms, entry.size, entry.offset);
    {
        FfpLock hold(&_lock);
        if (_reading_info.index == index)
            _reading_info.duration_ms = duration_ms;
    }
    _total_duration = parser->GetTotalDuration();
}
