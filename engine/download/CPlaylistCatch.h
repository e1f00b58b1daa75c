// A download job: every entry of one playlist into one job folder, one entry
// after the other, with the per-entry items handed to the player as well.
//
// Design: one scheduler thread per job, started by the first Start and ended
// by the Stop that balances the last Start (the job counts them). Every other
// caller talks to it through a MessageQueue and a semaphore: each command a
// caller waits for is answered by exactly one signal. The scheduler waits on
// a condition signalled by commands and by the end of an item's download,
// and by the clock only for a paced retry or, while an entry downloads, a
// speed sample four times a second: it serves commands, moves on when the current entry completes
// or fails, waits before trying a failed entry again (0.5 s, doubling to
// 4 s), gives up once the failures since the last completed entry add up to
// more than 60 s of play time (each at least 10 s), and keeps the estimates
// the manager reads. The thread holds no reference to the
// job; the destructor ends and joins it.
//
// Locks: _life_lock guards the thread's existence, the start count and the
// decision to end, so no command is ever pushed to a thread that is leaving;
// _chain_lock guards the item chain (last_item and each item's previous).
// The estimates are atomics written by the scheduler only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/download/CCatchItem.h"
#include "engine/download/catch_keys.h"
#include "engine/playlist/playlist_parser.h"
#include "engine/support/ffp_sync.h"
#include "engine/support/ffp_thread.h"
#include "engine/support/message_queue.h"
#include "engine/support/ref_count.h"

class PlaylistFetch;

enum JobStatus : int32_t {
    JOB_NEVER_STARTED = 0,
    JOB_FINISHED = 1,  // every entry complete, or stopped
    JOB_DOWNLOADING = 2,
    JOB_GAVE_UP = 3,   // too much failed play time since the last completed entry
};

// Commands to the scheduler thread.
enum JobCommandType : int32_t {
    JOB_CMD_STOP = 0,
    JOB_CMD_SWITCH = 1,  // to entry arg; with data: adopt that item for entry arg
    JOB_CMD_WAKE = 2,
    JOB_CMD_RESTART = 3,
    JOB_CMD_MODE = 4,
};

class CPlaylistCatch : public RefCountImpl {
public:
    // Takes the parsed playlist; `dir` gets a trailing "/" when it lacks one.
    CPlaylistCatch(const RefPtr<CPlaylistParser>& parser, int32_t id, const char* url, const char* dir);

    // The item becomes the one the player reads (the job adopts it when it
    // downloads another URL for that entry) and gets OpenReader. Blocks for
    // at most about one scheduler pass. 1.
    virtual int ActivateItem(const RefPtr<CCatchItem>& item);
    virtual int ReleaseItem(const RefPtr<CCatchItem>& item);  // CloseReader; 1
    virtual int IsHlv() const { return _hlv.load(); }
    virtual void SetHlv(int hlv) { _hlv.store(hlv); }
    // 1: items never touch the network (and the current one stops); 0: back.
    virtual void SetMode(int mode);
    // Fills `holder` with the item for entry `index`; with a non-empty `url`
    // an item that downloads that URL into "<dir><index>_<tag>.mav" instead.
    virtual void CreateItem(RefPtr<CCatchItem>* holder, int index, const char* url, int64_t tag);
    // Counts one start; the first starts the scheduler (blocks until it is
    // set up), later ones restart a job that gave up.
    virtual void Start();
    // Counts one stop; the stop that balances the last start ends the
    // scheduler. With wait 1, blocks until the scheduler took the command.
    virtual void Stop(int wait);
    virtual uint32_t GetProgress() const;  // percent 0..100, by bytes
    virtual int32_t GetAverageSpeed() const { return _average_speed.load(); }
    virtual int32_t GetJobStatus() const { return _job_status.load(); }
    virtual int64_t GetTotalDuration() const;
    virtual uint64_t GetKnownBytes() const { return _known_bytes.load(); }
    // Scheduler passes so far: a job with nothing to do makes none.
    uint64_t PassCount() const { return _passes.load(); }
    virtual int32_t GetId() const { return _id; }
    virtual void SetNext(const RefPtr<CPlaylistCatch>& next);
    virtual void GetNext(RefPtr<CPlaylistCatch>* out);
    // The job's URL, or its folder's "1.m3u8", ignoring case.
    virtual bool MatchesUrl(const char* url) const;
    // The job's web URL, http:// or https:// (or the one its desc recorded);
    // empty when none.
    virtual std::string GetHttpUrl() const;
    virtual void FindItem(RefPtr<CCatchItem>* out, int index);
    virtual int FindItemIndexByUrl(const char* url);
    virtual void GetParser(RefPtr<CPlaylistParser>* out) const { *out = _parser; }
    // First index >= from whose own item is missing, idle, failed or stopped;
    // -1. An entry served only by an adopted seek item is still pending.
    virtual int NextPendingIndex(int from);
    virtual void MakeItem(RefPtr<CCatchItem>* out, int index);
    virtual bool Prepare();
    virtual bool SaveDesc();
    // The key of encrypted parts numbered `number` (SegmentInfo::key_number),
    // from the job's folder, or fetched into it unless the job plays from
    // the folder only. Blocks while fetching; any thread.
    bool LoadKey(int number, uint8_t key[16]);
    // Initialisation section `number` of fragmented MP4 parts
    // (SegmentInfo::map_number), kept in the job's folder as "<n>.map" the
    // same way. Blocks while fetching; any thread.
    bool LoadMap(int number, std::string* bytes);

    // True while the playlist is live (or an event) and fetched again: it
    // may still grow. False once its end of list came, its reloads kept
    // failing, or the job plays from its folder only.
    bool IsLive() const { return _live.load(); }

    // `notify(arg)` runs on the scheduler each time the job goes idle (every
    // entry complete, or given up) and when the scheduler ends, so an owner
    // can wait for the end instead of polling. It must not block or call
    // back into the job. Null clears it.
    void SetIdleNotify(void (*notify)(void*), void* arg);
    // Applied to every item made from now on (see CCatchItem::SetStallTimeout).
    void SetStallTimeout(int milliseconds) { _stall_timeout_ms.store(milliseconds); }

    uint64_t GetDoneBytes() const { return _done_bytes.load(); }
    uint64_t GetDoneMs() const { return _done_ms.load(); }
    const std::string& GetDir() const { return _dir; }

protected:
    ~CPlaylistCatch() override;

    // The estimates the progress is computed from.
    std::atomic<uint64_t> _done_bytes{0};
    std::atomic<uint64_t> _done_ms{0};
    std::atomic<bool> _all_done{false};  // the last pass found every entry complete
    RefPtr<CPlaylistParser> _parser;

private:
    struct JobEntry {
        int32_t index = 0;
        std::string entry_url;
        std::string entry_path;
    };

    static void* ThreadEntry(void* arg);
    void Run();
    bool PushAndWait(int32_t type, int32_t arg, void* data);
    void ConfigureItem(const RefPtr<CCatchItem>& item);
    void RecomputeEstimates();
    void AdoptItem(int index, CCatchItem* item);
    // The item downloading the entry's own URL into its own file, not one
    // adopted from a server-side seek. Caller holds `_chain_lock`.
    RefPtr<CCatchItem> OwnItemLocked(int index) const;
    void FindOwnItem(RefPtr<CCatchItem>* out, int index);
    void StopChain();
    // Wakes the scheduler: a command came, or an item's download ended.
    // Doze sleeps until then, at most `us`.
    static void WakeFromItem(void* job);
    void Wake();
    void Doze(int64_t us);
    void NotifyIdle();
    void StartItem(const RefPtr<CCatchItem>& item);
    int64_t EntryDuration(int index) const;
    // Fetches the live playlist again and appends its new parts to the
    // parser, the kept copy, the entries and the desc. The count appended,
    // -1 when the fetch failed. On the scheduler; blocks while fetching.
    int ReloadLive();

    const int32_t _id;
    const std::string _url;
    std::string _dir;
    std::string _desc_path;

    RefPtr<CPlaylistCatch> _next;  // guarded by _chain_lock

    // Written by Prepare on the scheduler before Start returns; read-only after.
    std::string _source_url;
    std::atomic<bool> _url_changed{false};
    std::vector<JobEntry> _entries;  // guarded by _chain_lock

    std::atomic<int> _hlv{0};
    std::atomic<int> _mode{0};

    std::atomic<int32_t> _job_status{JOB_NEVER_STARTED};
    std::atomic<int32_t> _average_speed{0};
    std::atomic<uint64_t> _passes{0};
    std::atomic<uint64_t> _known_bytes{0};

    ffp_mutex_t _chain_lock;
    RefPtr<CCatchItem> _last_item;  // guarded by _chain_lock

    ffp_mutex_t _life_lock;
    ffp_thread_t _thread{};
    bool _has_thread = false;  // guarded by _life_lock
    bool _ending = false;      // guarded by _life_lock: the thread is leaving
    int32_t _start_count = 0;  // guarded by _life_lock
    std::atomic<bool> _ending_now{false};  // the thread's view of _ending
    RefPtr<CCatchItem> _starting_item;  // an item whose Start blocks the scheduler
    PlaylistFetch* _reload_fetch = nullptr;  // a live reload under way
    ffp_mutex_t _starting_lock;         // guards _starting_item and _reload_fetch: the last Stop aborts them
    std::atomic<bool> _live{false};
    ffp_sem_t _sem;
    ffp_mutex_t _wake_lock;
    pthread_cond_t _wake_cond;  // on the monotonic clock
    bool _wake_pending = false;  // guarded by _wake_lock
    void (*_idle_notify)(void*) = nullptr;  // guarded by _wake_lock
    void* _idle_notify_arg = nullptr;       // guarded by _wake_lock
    std::atomic<int> _stall_timeout_ms{30000};
    std::unique_ptr<CatchKeys> _keys;  // made with the job; aborted with its last stop
    MessageQueue _commands;
};

// The same job over an M3U8 playlist: progress is measured in play time.
class CM3U8Catch : public CPlaylistCatch {
public:
    using CPlaylistCatch::CPlaylistCatch;
    uint32_t GetProgress() const override;

protected:
    ~CM3U8Catch() override = default;
};
