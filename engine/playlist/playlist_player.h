// CPlaylistPlayer: turns a playlist into the stream of media resources the
// playback pipeline reads. It does no I/O of its own: the download job of the
// playlist gives one item per entry, and the player serves the pipeline's
// reads from those items, joining unflagged entries into one byte stream.
//
// Threads: the pipeline's control thread prepares entries and plans seeks;
// the read thread activates, reads and releases; the user-interface thread
// asks for the position and stops. The two item slots (prepared and reading)
// are guarded by one lock that is never held across a blocking call: readers
// take their own reference to an item and read without the lock. `stopped`
// makes every blocked read return within about a second.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/download/CCatchItem.h"
#include "engine/download/CPlaylistCatch.h"
#include "engine/download/VPlaylistCatchManager.h"
#include "engine/playlist/flv_config_splice.h"
#include "engine/playlist/flvsplitter.h"
#include "engine/playlist/playlist_parser.h"
#include "engine/playlist/segment_decryptor.h"
#include "engine/support/ffp_sync.h"
#include "engine/support/ref_count.h"

// Where a slot's item lies on the playlist, in milliseconds.
struct PlaylistSlotInfo {
    int64_t start_ms = 0;
    int64_t duration_ms = 0;
    int64_t played_ms = 0;
    int64_t time_offset_ms = 0;  // time inside the entry where the item's data begins
    int32_t index = -1;          // -1: the slot is empty
};

// Filled when the pipeline opens a resource.
struct PlaylistOpenInfo {
    uint64_t size = 0;
    bool seekable = true;
    bool complete = false;
};

// An engine event passed through the player (code, argument).
struct PlayerEvent {
    int32_t code = 0;
    int64_t arg = 0;
};

class CPlaylistPlayer : public RefCountImpl {
public:
    CPlaylistPlayer();

    virtual void SetManager(const RefPtr<VPlaylistCatchManager>& manager);
    // Opens a local playlist through the manager; false for a web address.
    virtual bool Open(const char* url);
    // Opens a local playlist, or a web playlist address (http:// or
    // https://), which the manager fetches into `folder` first; `folder` is
    // needed only for a web address. Blocks while fetching: run it off the
    // user's thread; AbortOpen from another thread ends the fetch.
    bool OpenIn(const char* url, const char* folder);
    // Any thread: ends the fetch of an OpenIn in progress, and makes every
    // later OpenIn of a web playlist by this player end at once (they
    // return false).
    void AbortOpen();
    virtual void Close();
    // Makes every read fail and every preparation fail from now on. 1.
    virtual int Stop();
    virtual void SetMode(int mode);
    virtual bool GetSegment(int index, SegmentInfo* out);
    virtual bool NextSegment(SegmentInfo* out);
    // Prepares entry `*index` (skipping empty entries when `retry`); `url`
    // replaces the entry's own when given. Blocks up to a scheduler pass.
    // `tag` names the job's file for a `url` item (a server-side seek passes
    // its byte position, so each start position downloads into its own file).
    virtual bool PrepareSegment(int* index, SegmentInfo* out, const char* url, bool retry, int64_t tag = 0);
    virtual int64_t GetTotalDuration();
    // True when `time_ms` needs a new resource; `*index` and `*offset_ms`
    // say where.
    virtual bool FindSegmentByTime(float time_ms, int* index, float* offset_ms);
    virtual bool CanSeek(float time_ms, int index, float offset_ms);
    // Prepares the resource a seek must open: true with `*url` (or empty to
    // open the entry and seek by time), false to seek inside the open one.
    virtual bool SeekInto(int index, float offset_ms, std::string* url);
    virtual bool CreateFlvIndex(RefPtr<flvsplitter>* holder, const RefPtr<CCatchItem>& item);
    virtual bool TimeToFilePos(const RefPtr<flvsplitter>& flv, float time_ms, int64_t* position);
    virtual bool SeekHlv(int index, const SegmentInfo& entry, std::string* url, int64_t position, float* offset_ms);
    // Playback position on the whole playlist, ms.
    virtual uint32_t GetPosition();
    // The same, with `clock_ms` the playing core's own clock (ms from its
    // resource's start) read just now: position events come about once a
    // second, the clock moves in between.
    uint32_t GetPosition(int64_t clock_ms);
    virtual uint32_t GetProgress();
    virtual bool ActivateSegment(const char* url, PlaylistOpenInfo* info);
    virtual bool ReleaseReading(const char* url);
    // Bytes, 0 at the end of the resource, -2 on failure.
    virtual int Read(uint8_t* buffer, int length);
    virtual bool IsReadyForNext() { return true; }
    virtual bool SeekBytes(uint64_t position);
    virtual uint64_t GetReadPosition();
    virtual bool IsHlv();
    virtual bool OnEvent(const PlayerEvent& in, PlayerEvent* out);
    // While held, the read thread joins no further entry to the open stream
    // and prepares none: a seek planned inside the entry read now must be
    // carried out on that entry's bytes, and a seek into another entry owns
    // the prepared slot. Callers hold it before FindSegmentByTime and release
    // it once the pipeline has sought, or the resource it read is closed.
    // Holds count: joins resume once every hold is released.
    void HoldJoins(bool hold);
    // Never blocks: safe on the audio output's thread.
    bool JoinsHeld();
    // While interrupted, a Read waiting for bytes of an entry still
    // downloading returns at once (0): the owner is closing the resource that
    // reads, and a stalled download must not hold it.
    void InterruptReads(bool interrupt) { _reads_interrupted = interrupt; }
    // Told, on the reading thread, how long a Read has waited for bytes of an
    // entry still downloading (once per wait slice), and -1 when bytes came
    // after such a wait. Set before the player is read from.
    using WaitObserver = std::function<void(int64_t waited_ms)>;
    void SetWaitObserver(WaitObserver observer) { _wait_observer = std::move(observer); }

    int32_t current_index() const { return _current_index.load(); }
    // The entries now: a live playlist's count grows.
    int32_t segment_count() { return SegmentCount(); }
    int32_t SegmentCount();
    // True while the playlist may still grow (see CPlaylistCatch::IsLive).
    bool IsLive();
    // Waits, in slices, until the playlist holds an entry after `index`:
    // true once it does; false as soon as it is no longer live, or on a
    // stop or an interruption (and with `tell`, a held join: a seek). With
    // `tell` the wait observer hears of the wait, as for bytes: only on the
    // reading thread.
    bool WaitForEntryAfter(int index, bool tell);

protected:
    ~CPlaylistPlayer() override;

    // Slot copies for subclasses, under the lock.
    PlaylistSlotInfo ReadingInfo();
    PlaylistSlotInfo BaseInfo();
    bool HasPrepared();
    void SetPlayed(int64_t played_ms);
    RefPtr<CCatchItem> ReadingItem();
    // The job and its parser; set by Open and cleared by Close.
    RefPtr<CPlaylistCatch> Job();
    RefPtr<CPlaylistParser> Parser();
    void SetEntryDuration(int index, int64_t duration_ms);

    RefPtr<VPlaylistCatchManager> _manager;
    std::atomic<bool> _stopped{false};
    std::atomic<bool> _reads_interrupted{false};
    std::atomic<int32_t> _current_index{-1};
    std::atomic<int64_t> _total_duration{0};
    WaitObserver _wait_observer;
    std::atomic<bool> _wait_told{false};  // the observer heard of a wait not yet ended
    std::string _seek_mode;
    int _mode = 0;

private:
    bool AmendFailure(int index, int64_t duration_ms, int64_t played_ms);
    // Read, without telling the observer that bytes came.
    int ReadWaiting(uint8_t* buffer, int length);
    // Tells the observer a wait for bytes under way since `since_us`.
    void TellWait(int64_t since_us);
    // The reading item's next bytes, through the splice when it has one.
    int ReadItem(CCatchItem* item, uint8_t* buffer, int length);
    std::shared_ptr<FlvConfigSplice> ReadingSplice();
    std::shared_ptr<SegmentDecryptor> ReadingDecryptor();
    // A fragmented MP4 entry's initialisation section, served before the
    // entry's own bytes; positions count it.
    struct MapPrefix {
        RefPtr<CCatchItem> item;
        std::string bytes;
        uint64_t at = 0;      // next byte of `bytes` to hand out; its size once past them
        bool failed = false;  // the section could not be had: every read fails
    };
    std::shared_ptr<MapPrefix> ReadingMap();
    // Seeks the reading entry's own stream (spliced, decrypted or plain).
    bool SeekInner(CCatchItem* item, uint64_t position);
    bool JoinNext(uint8_t* buffer, int length, int* result);
    // JoinNext, waiting at the end of a live list for its next part.
    bool JoinOrWait(uint8_t* buffer, int length, int* result);
    void ClearPreparedUnless(const char* uri);

    ffp_mutex_t _lock;  // guards the job, the parser, the slots and the failure budget
    // Held from the decision to join until the joined entry is the reading
    // one (taken before `_lock`), so a seek sees either the old or the new
    // reading entry, never a join half done.
    ffp_mutex_t _join_lock;
    std::atomic<int> _join_holds{0};  // changed under _join_lock; read without it by JoinsHeld
    RefPtr<CPlaylistCatch> _job;
    RefPtr<CPlaylistParser> _parser;
    RefPtr<CCatchItem> _prepared_item;
    RefPtr<flvsplitter> _prepared_flv;
    // A server-side seek's item: the entry's configuration tags, put before
    // an answer that lacks them.
    std::string _prepared_config;
    PlaylistSlotInfo _prepared_info;
    RefPtr<CCatchItem> _reading_item;
    RefPtr<flvsplitter> _reading_flv;
    std::string _reading_config;
    std::shared_ptr<FlvConfigSplice> _reading_splice;  // used by the reading thread only, set under _lock
    std::shared_ptr<SegmentDecryptor> _reading_decryptor;  // an encrypted entry's; like the splice
    std::shared_ptr<MapPrefix> _reading_map;  // a fragmented MP4 entry's; like the splice
    PlaylistSlotInfo _reading_info;
    PlaylistSlotInfo _base_info;
    bool _owns_job = true;  // the job was opened by this player, not shared with the offline queue
    int32_t _failed_index = -1;
    int64_t _skipped_ms = 0;
};
