// One media segment downloaded into one local file while readers read it.
//
// Design: the item owns at most one download thread at a time, started by
// Start and joined by Stop (or the destructor). The thread connects, resumes
// from the blocks the file's header marks present, and runs the transfer loop:
// sequential reads, jumps to a reader's position when ranges work, and gap
// filling at most one jump per second. Only replies that prove to be the
// part asked for reach the file: a 206 from the position asked and of the
// item's size, or a 200 read whole from byte 0; sizes above CATCH_MAX_SIZE,
// empty bodies and bodies cut short fail the run, and jumps that complete no
// block end it after a few tries. Commands reach it through a
// MessageQueue; a stop also aborts the connection so a stalled server cannot
// hold it. Readers (the player) use OpenReader/ReadNext/SeekReader from their
// own threads and only ever get bytes that are really on disk.
//
// Locks: _file_lock guards the descriptor and its holders; _bitmap_lock the
// bitmap; _http_lock the connection pointer (aborted from other threads);
// _state_lock with _state_cond the hand-offs to waiting callers. Plain status
// fields are atomics: other threads only poll them.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/download/item_header.h"
#include "engine/support/ffp_sync.h"
#include "engine/support/ffp_thread.h"
#include "engine/support/message_queue.h"
#include "engine/support/ref_count.h"

class CHttpEasy;

// Item status: what the download is doing or how it ended.
enum CatchStatus : int32_t {
    CATCH_IDLE = 0,
    CATCH_CONNECTING = 1,
    CATCH_DOWNLOADING = 2,
    CATCH_COMPLETE = 3,
    CATCH_FAILED = 4,
    CATCH_STOPPED = 5,
};

// Control state: where Start/Stop are in the thread's life.
enum ControlState : int32_t {
    CONTROL_NEVER = -1,
    CONTROL_STARTING = 5,
    CONTROL_STARTED = 6,
    CONTROL_STOP_REQUESTED = 7,
    CONTROL_STOPPING = 8,
    CONTROL_STOPPED = 9,
};

// error_code of a body that ended short or empty, failed the transport-packet
// check, or of a server that does not serve the size it stated.
constexpr int32_t CATCH_ERROR_SHORT = 666;
// error_code of a body that is a document, not media: a playlist or a web
// page sent where a segment was asked for (a wrong address, a log-in page).
constexpr int32_t CATCH_ERROR_NOT_MEDIA = 667;

class CCatchItem : public RefCountImpl {
public:
    CCatchItem(const char* url, const char* path, int32_t index);

    // Starts the download thread unless it runs; blocks until the connection
    // is set up (or failed). 6, or 0 when url or path is empty.
    virtual int Start();
    // Asks the thread to stop without waiting; aborts a blocked network wait.
    virtual void RequestStop();
    // Stops the thread and waits for it to end. Always 9.
    virtual int Stop();

    // A reader takes and drops its hold on the file; OpenReader rewinds.
    virtual void OpenReader();
    virtual void CloseReader();
    // Waits up to `timeout_ms` for `length` bytes at the read position, then
    // returns the bytes that are on disk there (0 when none or at the end,
    // -1 without a file). Never returns bytes that were not downloaded.
    virtual int ReadNext(void* buffer, int length, int timeout_ms);
    virtual int ReadAt(uint64_t position, void* buffer, int length, int timeout_ms);
    // Moves the read position; when its block is missing and ranges work, the
    // download jumps there (blocks until the thread took the command). False
    // when the position cannot be served by this item.
    virtual bool SeekReader(uint64_t position);
    virtual uint64_t GetReadPosition() const { return _read_pos.load(); }
    virtual int StatFile(struct stat* out) const;

    virtual bool IsBlockAvailable(uint64_t position, bool strict);
    // True when [position, position + length) is on disk, or reaches the end.
    virtual bool IsRangeReady(uint64_t position, uint64_t length);
    // Start of the first missing block at or after `position` (wrapping round
    // to 0), or -1 when nothing is missing or there is no bitmap.
    virtual int64_t FindNextMissing(uint64_t position, bool strict);
    virtual int64_t FindNextPresent(uint64_t position);
    virtual void MarkBlock(uint64_t position);
    virtual uint64_t BlockIndex(uint64_t position) const { return position >> CATCH_BLOCK_SHIFT; }
    virtual int ReadAtRaw(uint64_t position, void* buffer, int length);
    // True when the bytes on disk start like a playlist or a web page.
    bool BodyIsDocument();
    virtual int ReadNextRaw(void* buffer, int length);
    virtual int WriteNext(const void* buffer, int length);

    virtual int32_t GetStatus() const { return _status.load(); }
    // Known size; for a complete item of unknown size the bytes written.
    virtual uint64_t GetTotalSize() const;
    virtual int32_t GetSpeed() const { return _speed.load(); }  // bytes per second
    virtual float GetProgress() const;                            // 0..1

    virtual void DisableRanges();
    virtual void SetUserAgent(const char* agent);
    virtual void SetExtraHeader(const char* header);
    virtual void SetResumeAllowed(bool allowed) { _resume_allowed = allowed; }
    virtual void SetAlwaysRange(bool always);
    virtual void SetLocalOnly(bool local_only) { _local_only = local_only; }
    // The item is `length` bytes of its URL's resource from byte `start`
    // (a part given as a byte range); length 0: the whole resource. Takes
    // effect at the next Start.
    void SetByteRange(uint64_t start, uint64_t length)
    {
        _range_start.store(start);
        _range_length.store(length);
    }
    virtual void SetPacketCheck(bool check) { _packet_check = check; }
    virtual RefPtr<CCatchItem> SetPrevious(const RefPtr<CCatchItem>& previous);
    virtual void GetPrevious(RefPtr<CCatchItem>* out);
    virtual int32_t GetIndex() const { return _index; }
    virtual bool MatchesUrl(const char* url) const;
    virtual bool MatchesItem(const RefPtr<CCatchItem>& other) const;
    virtual bool IsSeekable() const { return _seekable.load(); }
    virtual bool RangesDisabled() const { return _ranges_disabled.load(); }
    virtual bool IsComplete() const { return _status.load() == CATCH_COMPLETE; }
    // Blocks the bitmap marks present now (0 for an item of unknown size).
    uint64_t CountPresentBlocks();
    // Blocks the file held when the last run began, before anything was
    // fetched (or thrown away for a server that starts over).
    uint64_t BlocksPresentAtStart() const { return _blocks_at_start.load(); }
    virtual void CopyUrl(std::string* out) const { *out = _url; }
    virtual void CopyPath(std::string* out) const { *out = _path; }
    // Loads the header of the open file; true when it says the item is
    // complete or holds a usable bitmap. A header that does not fit the file
    // counts as a fresh file.
    virtual bool LoadHeader();
    virtual void SaveHeader();

    // `notify(arg)` runs on the download thread each time it ends, so an
    // owner can react at once instead of at its next poll. Null clears it.
    void SetEndNotify(void (*notify)(void*), void* arg);
    // A transfer that brings no byte for this long is abandoned and the run
    // fails, so the job can retry it (default 30 s). Takes effect at the next
    // Start.
    void SetStallTimeout(int milliseconds) { _stall_timeout_ms.store(milliseconds); }

    int32_t GetErrorCode() const { return _error_code.load(); }
    int32_t GetControl() const { return _control.load(); }

protected:
    ~CCatchItem() override;

private:
    // What a reply to a request from a position other than 0 may be used for.
    enum RangeReply {
        RANGE_OK,       // 206 from the position asked, of this item's total size
        RANGE_RESTART,  // 200: the whole body from byte 0
        RANGE_BAD,      // anything else: none of its bytes is data
    };

    static void* ThreadEntry(void* arg);
    void Run();
    void RunNetwork(bool loaded, int64_t resume, bool resume_flag, bool* connected);
    // `ask_range`: the file holds blocks to resume from, so the opening asks
    // for a range even when the playlist did not say the server takes them;
    // only a 206 lets the download go on from its blocks.
    bool Connect(bool ask_range);
    // The opening reply can be trusted as this item's body: a 200, or a 206
    // starting at byte 0, of a size the item accepts.
    bool AcceptOpening(CHttpEasy* http);
    RangeReply CheckRangeReply(CHttpEasy* http, uint64_t position);
    void TransferLoop();
    bool OpenFileLocked();
    void CloseFileHold();
    void ResetBitmapLocked(uint64_t total_size);
    bool BitmapInUse(bool strict) const;
    uint64_t PresentBytes(uint64_t position, uint64_t length);
    uint64_t KnownEnd() const;
    // Bytes in the whole blocks the bitmap marks: what a reopened item finds
    // again, so the figure shown never steps back when a download resumes.
    uint64_t BytesInWholeBlocks() const;
    void AbortConnection();
    void NotifyState();
    void ReapThread();

    const std::string _url;
    const std::string _path;
    const int32_t _index;

    // Options, set by the job before Start.
    std::string _user_agent;
    std::string _extra_header;
    std::atomic<bool> _always_range{false};
    std::atomic<bool> _ranges_disabled{false};
    std::atomic<bool> _resume_allowed{true};
    std::atomic<bool> _local_only{false};
    std::atomic<bool> _packet_check{true};
    std::atomic<int> _stall_timeout_ms{30000};
    std::atomic<uint64_t> _range_start{0};
    std::atomic<uint64_t> _range_length{0};

    // Learned from the server.
    std::atomic<bool> _seekable{true};
    std::atomic<bool> _size_known{false};
    std::atomic<uint64_t> _total_size{0};

    std::atomic<uint64_t> _write_pos{0};  // next byte the thread writes
    std::atomic<uint64_t> _read_pos{0};   // next byte of a sequential read

    ffp_mutex_t _file_lock;
    int _fd = -1;             // guarded by _file_lock
    int _readers = 0;         // readers holding the file; guarded by _file_lock
    bool _thread_hold = false; // the running thread holds the file; guarded by _file_lock
    std::atomic<uint32_t> _header_length{CATCH_HEADER_FIXED};

    mutable ffp_mutex_t _bitmap_lock;
    std::vector<uint32_t> _bitmap;  // guarded by _bitmap_lock
    uint64_t _block_count = 0;      // guarded by _bitmap_lock

    std::atomic<int32_t> _speed{0};

    std::atomic<int32_t> _status{CATCH_IDLE};
    std::atomic<int32_t> _error_code{0};
    std::atomic<uint64_t> _blocks_at_start{0};
    std::atomic<int32_t> _control{CONTROL_NEVER};

    ffp_mutex_t _http_lock;
    CHttpEasy* _http = nullptr;  // guarded by _http_lock for swaps and aborts

    // Thread life: _life_lock serialises creating and joining the thread.
    ffp_mutex_t _life_lock;
    ffp_thread_t _thread{};
    bool _has_thread = false;               // guarded by _life_lock
    std::atomic<bool> _thread_alive{false};  // set by Start, cleared by the thread at its end

    ffp_mutex_t _state_lock;
    ffp_cond_t _state_cond;
    bool _connect_done = false;  // guarded by _state_lock
    uint64_t _fetch_taken = 0;   // guarded by _state_lock: fetch commands taken
    uint64_t _fetch_pushed = 0;  // guarded by _state_lock
    void (*_end_notify)(void*) = nullptr;  // guarded by _state_lock
    void* _end_notify_arg = nullptr;       // guarded by _state_lock

    MessageQueue _commands;

    ffp_mutex_t _previous_lock;
    RefPtr<CCatchItem> _previous;  // guarded by _previous_lock
};
