#include "engine/download/CCatchItem.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/net/CHttpEasy.h"
#include "engine/support/ffp_clock.h"

namespace {

// Bytes asked of the connection per read; a read returns what one socket
// read gave, often less.
constexpr int kTransferChunk = 65536;
constexpr uint64_t kJumpSpacingUs = 1000000;   // at most one new connection per second
constexpr uint64_t kHeaderSaveUs = 1000000;    // header (bitmap) saved about once a second
constexpr int kMaxEmptyJumps = 5;              // jumps in a row that brought nothing: give up
constexpr int kPollUs = 10000;                 // readers and waits poll every 10 ms
constexpr int kFetchWaitPolls = 300;           // a fetch command is taken within 3 s or given up
constexpr uint64_t kTransportPacket = 188;     // MPEG-TS packet size
constexpr uint64_t kUnknownEnd = UINT64_MAX;

// True when the first bytes of a body are a playlist or a web page. Media
// never starts so: every container opens with binary magic or a sync byte.
bool is_document_head(const char* head, size_t length)
{
    size_t at = 0;
    if (length >= 3 && memcmp(head, "\xEF\xBB\xBF", 3) == 0)
        at = 3;
    while (at < length && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n'))
        at++;
    static const char* const kStarts[] = {"#EXTM3U", "<!DOCTYPE", "<html", "<?xml", "<head", "<body"};
    for (const char* start : kStarts) {
        size_t n = strlen(start);
        if (length - at >= n && strncasecmp(head + at, start, n) == 0)
            return true;
    }
    return false;
}

int open_item_file(const std::string& path, int flags)
{
    flags |= O_CLOEXEC;
    int fd;
    do {
        fd = open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

CCatchItem::CCatchItem(const char* url, const char* path, int32_t index)
    : _url(url ? url : ""), _path(path ? path : ""), _index(index)
{
    ffp_mutex_init(&_file_lock);
    ffp_mutex_init(&_bitmap_lock);
    ffp_mutex_init(&_http_lock);
    ffp_mutex_init(&_life_lock);
    ffp_mutex_init(&_state_lock);
    ffp_mutex_init(&_previous_lock);
    ffp_cond_init(&_state_cond);
}

CCatchItem::~CCatchItem()
{
    RequestStop();
    Stop();
    if (_fd >= 0)
        close(_fd);
    delete _http;
    _previous = nullptr;
    ffp_cond_destroy(&_state_cond);
    ffp_mutex_destroy(&_previous_lock);
    ffp_mutex_destroy(&_state_lock);
    ffp_mutex_destroy(&_life_lock);
    ffp_mutex_destroy(&_http_lock);
    ffp_mutex_destroy(&_bitmap_lock);
    ffp_mutex_destroy(&_file_lock);
}

// ---- thread life ---------------------------------------------------------

void CCatchItem::ReapThread()
{
    // Under _life_lock: a thread that has ended is joined before a new one.
    if (_has_thread && !_thread_alive.load()) {
        ffp_thread_join(_thread, nullptr);
        _has_thread = false;
    }
}

int CCatchItem::Start()
{
    if (_url.empty() || _path.empty())
        return 0;
    if (_control.load() == CONTROL_STARTING) {
        for (int i = 0; i < 100 && _control.load() == CONTROL_STARTING; i++)
            ffp_sleep_us(kPollUs);
        return CONTROL_STARTED;
    }
    ffp_mutex_lock(&_life_lock);
    ReapThread();
    if (_has_thread) {
        ffp_mutex_unlock(&_life_lock);
        return CONTROL_STARTED;
    }
    _control.store(CONTROL_STARTING);
    _status.store(CATCH_IDLE);
    // Commands left from the last run (a stop that came after its end) must
    // not reach the new thread.
    Message stale;
    while (_commands.pop(&stale)) {
    }
    ffp_mutex_lock(&_state_lock);
    _connect_done = false;
    ffp_mutex_unlock(&_state_lock);
    _thread_alive.store(true);
    if (ffp_thread_create(&_thread, ThreadEntry, this) != 0) {
        _thread_alive.store(false);
        _status.store(CATCH_FAILED);
        _control.store(CONTROL_STOPPED);
        ffp_mutex_unlock(&_life_lock);
        return CONTROL_STARTED;
    }
    _has_thread = true;
    ffp_mutex_unlock(&_life_lock);

    ffp_mutex_lock(&_state_lock);
    while (!_connect_done)
        ffp_cond_wait(&_state_cond, &_state_lock);
    ffp_mutex_unlock(&_state_lock);
    int32_t expected = CONTROL_STARTING;
    _control.compare_exchange_strong(expected, CONTROL_STARTED);
    return CONTROL_STARTED;
}

void CCatchItem::AbortConnection()
{
    ffp_mutex_lock(&_http_lock);
    if (_http)
        _http->Abort();
    ffp_mutex_unlock(&_http_lock);
}

void CCatchItem::RequestStop()
{
    _control.store(CONTROL_STOP_REQUESTED);
    AbortConnection();
}

int CCatchItem::Stop()
{
    ffp_mutex_lock(&_life_lock);
    if (_has_thread) {
        _control.store(CONTROL_STOPPING);
        _commands.push(0, 0, nullptr);
        // The abort is repeated until the thread is gone: a connection that
        // is being opened anew resets its abort flag.
        while (_thread_alive.load()) {
            AbortConnection();
            ffp_sleep_us(500);  // a finished thread is usually gone within this
        }
        ffp_thread_join(_thread, nullptr);
        _has_thread = false;
    }
    _control.store(CONTROL_STOPPED);
    ffp_mutex_unlock(&_life_lock);
    return CONTROL_STOPPED;
}

void CCatchItem::NotifyState()
{
    ffp_mutex_lock(&_state_lock);
    _connect_done = true;
    pthread_cond_broadcast(&_state_cond);
    ffp_mutex_unlock(&_state_lock);
}

void* CCatchItem::ThreadEntry(void* arg)
{
    static_cast<CCatchItem*>(arg)->Run();
    return nullptr;
}

// ---- file and bitmap -----------------------------------------------------

bool CCatchItem::OpenFileLocked()
{
    if (_fd < 0)
        _fd = open_item_file(_path, O_RDWR);
    if (_fd < 0)
        _fd = open_item_file(_path, O_RDWR | O_CREAT);
    // A finished item in a folder that can no longer be written is still
    // served; an unfinished one then fails at its first write.
    if (_fd < 0)
        _fd = open_item_file(_path, O_RDONLY);
    return _fd >= 0;
}

void CCatchItem::CloseFileHold()
{
    FfpLock lock(&_file_lock);
    _thread_hold = false;
    if (_readers == 0 && _fd >= 0) {
        close(_fd);
        _fd = -1;
    }
}

void CCatchItem::ResetBitmapLocked(uint64_t total_size)
{
    _block_count = (total_size + CATCH_BLOCK_SIZE - 1) >> CATCH_BLOCK_SHIFT;
    _bitmap.assign(size_t(catch_header_words_for(total_size)), 0);
}

bool CCatchItem::BitmapInUse(bool strict) const
{
    if (_total_size.load() == 0 || !_size_known.load())
        return false;
    return _seekable.load() ? (!_ranges_disabled.load() || strict) : strict;
}

bool CCatchItem::IsBlockAvailable(uint64_t position, bool strict)
{
    if (BitmapInUse(strict)) {
        FfpLock lock(&_bitmap_lock);
        uint64_t block = position >> CATCH_BLOCK_SHIFT;
        return block < _block_count && (_bitmap[size_t(block / 32)] & (1u << (31 - block % 32)));
    }
    return position < _write_pos.load();
}

void CCatchItem::MarkBlock(uint64_t position)
{
    FfpLock lock(&_bitmap_lock);
    uint64_t block = position >> CATCH_BLOCK_SHIFT;
    if (!_bitmap.empty() && block < _block_count)
        _bitmap[size_t(block / 32)] |= 1u << (31 - block % 32);
}

uint64_t CCatchItem::CountPresentBlocks()
{
    FfpLock lock(&_bitmap_lock);
    uint64_t count = 0;
    for (uint32_t word : _bitmap)
        count += uint64_t(__builtin_popcount(word));
    return count;
}

int64_t CCatchItem::FindNextMissing(uint64_t position, bool strict)
{
    {
        FfpLock lock(&_bitmap_lock);
        if (_bitmap.empty())
            return -1;
    }
    uint64_t total = _total_size.load();
    uint64_t p = position & ~(CATCH_BLOCK_SIZE - 1);
    while (p < total && IsBlockAvailable(p, strict))
        p += CATCH_BLOCK_SIZE;
    if (p < total)
        return int64_t(p);
    for (p = 0; p < total && IsBlockAvailable(p, strict); p += CATCH_BLOCK_SIZE) {
    }
    return p < total ? int64_t(p) : -1;
}

int64_t CCatchItem::FindNextPresent(uint64_t position)
{
    {
        FfpLock lock(&_bitmap_lock);
        if (_bitmap.empty())
            return -1;
    }
    uint64_t total = _total_size.load();
    uint64_t p = position & ~(CATCH_BLOCK_SIZE - 1);
    while (p < total && !IsBlockAvailable(p, false))
        p += CATCH_BLOCK_SIZE;
    return p < total ? int64_t(p) : -1;
}

uint64_t CCatchItem::BytesInWholeBlocks() const
{
    uint64_t blocks = 0;
    {
        FfpLock lock(&_bitmap_lock);
        for (uint32_t word : _bitmap)
            blocks += uint64_t(__builtin_popcount(word));
    }
    // The last block is shorter than the others.
    return std::min(blocks * CATCH_BLOCK_SIZE, _total_size.load());
}

uint64_t CCatchItem::KnownEnd() const
{
    uint64_t total = _total_size.load();
    if (total != 0)
        return total;
    if (_status.load() == CATCH_COMPLETE)
        return _write_pos.load();
    return kUnknownEnd;
}

uint64_t CCatchItem::PresentBytes(uint64_t position, uint64_t length)
{
    uint64_t end = KnownEnd();
    if (position >= end)
        return 0;
    uint64_t want = std::min(length, end - position);
    if (BitmapInUse(false)) {
        uint64_t present = 0;
        uint64_t p = position;
        while (present < want && IsBlockAvailable(p, false)) {
            uint64_t block_end = (p & ~(CATCH_BLOCK_SIZE - 1)) + CATCH_BLOCK_SIZE;
            present += block_end - p;
            p = block_end;
        }
        return std::min(present, want);
    }
    uint64_t written = _write_pos.load();
    return written > position ? std::min(written - position, want) : 0;
}

bool CCatchItem::IsRangeReady(uint64_t position, uint64_t length)
{
    uint64_t end = KnownEnd();
    if (position >= end)
        return true;
    uint64_t want = std::min(length, end - position);
    return PresentBytes(position, length) >= want;
}

int CCatchItem::ReadAtRaw(uint64_t position, void* buffer, int length)
{
    FfpLock lock(&_file_lock);
    if (_fd < 0 || length <= 0)
        return 0;
    ssize_t n;
    do {
        n = pread(_fd, buffer, size_t(length), off_t(_header_length.load() + position));
    } while (n < 0 && errno == EINTR);
    return n > 0 ? int(n) : 0;
}

int CCatchItem::ReadNextRaw(void* buffer, int length)
{
    int n = ReadAtRaw(_read_pos.load(), buffer, length);
    _read_pos.fetch_add(uint64_t(n));
    return n;
}

bool CCatchItem::BodyIsDocument()
{
    char head[32];
    int n = ReadAtRaw(0, head, int(sizeof(head)));
    return n > 0 && is_document_head(head, size_t(n));
}

int CCatchItem::WriteNext(const void* buffer, int length)
{
    FfpLock lock(&_file_lock);
    if (_fd < 0 || length <= 0)
        return 0;
    const char* bytes = static_cast<const char*>(buffer);
    int done = 0;
    while (done < length) {
        ssize_t n = pwrite(_fd, bytes + done, size_t(length - done),
                           off_t(_header_length.load() + _write_pos.load() + uint64_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += int(n);
    }
    _write_pos.fetch_add(uint64_t(done));
    return done;
}

bool CCatchItem::LoadHeader()
{
    _total_size.store(0);
    _header_length.store(CATCH_HEADER_FIXED);
    _size_known.store(false);
    {
        FfpLock lock(&_bitmap_lock);
        _bitmap.clear();
        _block_count = 0;
    }
    if (_path.empty())
        return false;
    CatchHeader header;
    bool trusted = false;
    {
        FfpLock lock(&_file_lock);
        if (_fd < 0)
            return false;
        struct stat st;
        if (fstat(_fd, &st) != 0 || st.st_size <= 20)
            return false;
        uint64_t file_size = uint64_t(st.st_size);
        uint8_t fixed[CATCH_HEADER_FIXED];
        if (pread(_fd, fixed, sizeof(fixed), 0) != ssize_t(sizeof(fixed)))
            return false;
        uint64_t words = uint64_t(fixed[18]) | uint64_t(fixed[19]) << 8 | uint64_t(fixed[20]) << 16 |
                         uint64_t(fixed[21]) << 24;
        uint64_t length = CATCH_HEADER_FIXED + 4 * words;
        if (length > file_size)
            return false;  // a bitmap longer than the file: not a header of ours
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        if (pread(_fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
            return false;
        trusted = catch_header_decode(bytes.data(), bytes.size(), file_size, &header);
    }
    if (!trusted)
        return false;
    _size_known.store(header.size_known);
    _total_size.store(header.total_size);
    _header_length.store(header.header_length);
    {
        FfpLock lock(&_bitmap_lock);
        _bitmap = std::move(header.bitmap);
        _block_count = (header.total_size + CATCH_BLOCK_SIZE - 1) >> CATCH_BLOCK_SHIFT;
        if (header.complete) {
            for (uint64_t block = 0; block < _block_count; block++)
                _bitmap[size_t(block / 32)] |= 1u << (31 - block % 32);
        }
    }
    if (header.complete && !header.size_known)
        _write_pos.store(header.total_size);  // the bytes a size-less item wrote
    return header.complete || (header.size_known && header.total_size != 0 && !_bitmap.empty());
}

void CCatchItem::SaveHeader()
{
    if (_path.empty())
        return;
    CatchHeader header;
    header.size_known = _size_known.load();
    header.complete = _status.load() == CATCH_COMPLETE;
    header.total_size = _total_size.load();
    if (header.complete && !header.size_known)
        header.total_size = _write_pos.load();
    {
        FfpLock lock(&_bitmap_lock);
        header.bitmap = _bitmap;
    }
    std::vector<uint8_t> bytes = catch_header_encode(header);
    FfpLock lock(&_file_lock);
    if (_fd < 0)
        return;
    // The header of an unknown-size item has no bitmap; its data starts at 22.
    if (bytes.size() != _header_length.load())
        return;
    ssize_t ignored = pwrite(_fd, bytes.data(), bytes.size(), 0);
    (void)ignored;
}

// ---- download thread -----------------------------------------------------

bool CCatchItem::Connect(bool ask_range)
{
    CHttpEasy* http = new CHttpEasy(_url.c_str());
    ffp_mutex_lock(&_http_lock);
    delete _http;
    _http = http;
    if (!_user_agent.empty())
        http->SetUserAgent(_user_agent.c_str());
    if (!_extra_header.empty())
        http->SetExtraHeader(_extra_header.c_str());
    ffp_mutex_unlock(&_http_lock);
    http->SetAlwaysRange(_always_range.load() || (ask_range && !_ranges_disabled.load()));
    // A coded body has another length than the segment: ask for the bytes.
    http->SetAcceptEncoding(false);
    http->SetStallTimeout(_stall_timeout_ms.load());
    http->SetByteWindow(_range_start.load(), _range_length.load());
    _status.store(CATCH_CONNECTING);
    if (_control.load() >= CONTROL_STOP_REQUESTED)
        return false;
    bool ok = http->Open(this);
    if (ok && http->GetStatusCode() == 416) {
        // The server refuses a range from 0: ask again for the plain body.
        _always_range.store(false);
        http->Close();
        http->SetAlwaysRange(false);
        ok = _control.load() < CONTROL_STOP_REQUESTED && http->Open(this);
        if (ok && http->GetStatusCode() == 416) {
            http->Close();
            ok = false;
        }
    }
    if (ok && !AcceptOpening(http)) {
        http->Close();
        ok = false;
    }
    return ok;
}

bool CCatchItem::AcceptOpening(CHttpEasy* http)
{
    int status = http->GetStatusCode();
    if (status == 206) {
        uint64_t first = 0, last = 0, total = 0;
        if (!http->GetContentRange(&first, &last, &total) || first != 0)
            return false;
    } else if (status != 200) {
        return false;  // no other answer carries the segment
    }
    return http->GetSize() <= CATCH_MAX_SIZE;
}

CCatchItem::RangeReply CCatchItem::CheckRangeReply(CHttpEasy* http, uint64_t position)
{
    if (http->HasFailed() || http->IsContentEncoded())
        return RANGE_BAD;
    int status = http->GetStatusCode();
    if (status == 206) {
        uint64_t first = 0, last = 0, total = 0;
        if (!http->GetContentRange(&first, &last, &total))
            return RANGE_BAD;
        return first == position && total == _total_size.load() ? RANGE_OK : RANGE_BAD;
    }
    if (status == 200) {
        // The whole resource again. Its length, when stated, must be ours
        // (the client may count it from the position it asked for).
        uint64_t size = http->GetSize();
        uint64_t total = _total_size.load();
        if (size == 0 || size == total || size == total + position)
            return RANGE_RESTART;
    }
    return RANGE_BAD;
}

void CCatchItem::RunNetwork(bool loaded, int64_t resume, bool resume_flag, bool* connected)
{
    uint64_t loaded_total = loaded ? _total_size.load() : 0;
    // Without asking, a server that takes ranges answers 200 and the blocks
    // already on disk would be fetched again from byte 0.
    *connected = Connect(resume_flag && _resume_allowed.load());
    CHttpEasy* http = _http;
    bool coded = *connected && http->IsContentEncoded();
    // A body decoded on the way has no byte positions of its own: it is read
    // once, from the start, and its size is what it decodes to.
    _seekable.store(*connected && !coded && http->IsSeekable());
    uint64_t total = *connected ? (coded ? 0 : http->GetSize()) : loaded_total;
    _total_size.store(total);
    {
        FfpLock lock(&_bitmap_lock);
        if (total == 0) {
            _size_known.store(false);
            _bitmap.clear();
            _block_count = 0;
            resume_flag = false;
        } else {
            _size_known.store(true);
            // Another size means another resource: what the file held
            // before is not part of it.
            if (!loaded || total != loaded_total || _bitmap.size() != size_t(catch_header_words_for(total))) {
                ResetBitmapLocked(total);
                resume_flag = false;
            }
        }
    }
    bool range_mode = _seekable.load() && !_ranges_disabled.load();
    {
        FfpLock lock(&_bitmap_lock);
        _header_length.store(uint32_t(CATCH_HEADER_FIXED + 4 * _bitmap.size()));
    }
    if (resume_flag && *connected) {
        if (_resume_allowed.load() && range_mode && total != 0) {
            RangeReply reply = RANGE_OK;
            if (resume > 0) {
                http->Seek(uint64_t(resume));
                reply = CheckRangeReply(http, uint64_t(resume));
            }
            if (reply == RANGE_OK) {
                _write_pos.store(uint64_t(resume));
            } else if (reply == RANGE_RESTART) {
                _seekable.store(false);  // read once from byte 0, over what is there
            } else {
                *connected = false;  // nothing of this reply may reach the file
            }
        } else {
            FfpLock lock(&_bitmap_lock);
            std::fill(_bitmap.begin(), _bitmap.end(), 0);
        }
    }
    if (!*connected) {
        _status.store(_control.load() >= CONTROL_STOP_REQUESTED ? CATCH_STOPPED : CATCH_FAILED);
        _error_code.store(0);
    } else {
        SaveHeader();
    }
    NotifyState();  // releases Start
    if (*connected)
        TransferLoop();
}

void CCatchItem::Run()
{
    _write_pos.store(0);
    _blocks_at_start.store(0);
    {
        FfpLock lock(&_bitmap_lock);
        _bitmap.clear();
        _block_count = 0;
    }
    bool have_file;
    {
        FfpLock lock(&_file_lock);
        have_file = OpenFileLocked();
        if (have_file)
            _thread_hold = true;
    }
    bool networked = false;
    bool connected = false;
    if (!have_file) {
        _status.store(CATCH_FAILED);
    } else {
        // Nothing a server sends may end the process: a failed allocation
        // fails this run like any other transfer error.
        try {
            int64_t resume = -1;
            bool resume_flag = false;
            bool loaded = LoadHeader();
            // A page or playlist kept as a part by an older version is
            // fetched again, never served.
            if (loaded && FindNextMissing(0, true) == -1 && BodyIsDocument())
                loaded = false;
            _blocks_at_start.store(loaded ? CountPresentBlocks() : 0);
            if (loaded) {
                int64_t missing = FindNextMissing(0, true);
                if (missing == -1) {
                    // Every block is on disk: served without any network access.
                    _seekable.store(true);
                    _write_pos.store(_total_size.load() != 0 ? _total_size.load() : _write_pos.load());
                    _status.store(CATCH_COMPLETE);
                    _error_code.store(0);
                } else {
                    resume = missing;
                    resume_flag = true;
                }
            }
            if (_status.load() != CATCH_COMPLETE && !_local_only.load()) {
                networked = true;
                RunNetwork(loaded, resume, resume_flag, &connected);
            }
        } catch (...) {
            _status.store(CATCH_FAILED);
            _error_code.store(0);
            NotifyState();  // Start may still wait for the connection
        }
    }

    if (networked) {
        SaveHeader();
        ffp_mutex_lock(&_http_lock);
        if (_http && connected)
            _http->Close();
        ffp_mutex_unlock(&_http_lock);
    } else if (have_file) {
        if (_local_only.load() && _status.load() != CATCH_COMPLETE)
            _status.store(CATCH_STOPPED);
    }
    if (have_file)
        CloseFileHold();
    NotifyState();
    ffp_mutex_lock(&_state_lock);
    void (*notify)(void*) = _end_notify;
    void* notify_arg = _end_notify_arg;
    ffp_mutex_unlock(&_state_lock);
    if (notify)
        notify(notify_arg);
    _thread_alive.store(false);  // last touch of the item by this thread
}

void CCatchItem::TransferLoop()
{
    CHttpEasy* http = _http;
    bool range_mode = _seekable.load() && !_ranges_disabled.load();
    bool read_flag = true;
    bool reached = false;
    // Jumps since the last block that was completed: a server that answers
    // jumps with nothing usable, or states a size it does not serve, makes
    // this grow until the run fails instead of asking the same for ever.
    int empty_jumps = 0;
    std::vector<char> chunk(kTransferChunk);  // off the thread's small stack
    char* buffer = chunk.data();
    uint64_t now = ffp_now_us();
    uint64_t window_start = now, window_bytes = 0;
    uint64_t last_jump = now, last_save = now;

    auto finish = [this](int32_t status, int32_t error) {
        _status.store(status);
        _error_code.store(error);
    };
    auto stopped_or_failed = [this](int32_t error) {
        if (_control.load() >= CONTROL_STOP_REQUESTED) {
            _status.store(CATCH_STOPPED);
            if (_write_pos.load() >= _total_size.load())
                MarkBlock(_write_pos.load());
        } else {
            _status.store(CATCH_FAILED);
            _error_code.store(error);
        }
    };
    // Asks for the body from `target` and takes only what the reply proves
    // to be that part of this resource.
    auto jump = [&](uint64_t target) {
        http->Seek(target);
        last_jump = ffp_now_us();
        RangeReply reply = CheckRangeReply(http, target);
        switch (reply) {
        case RANGE_OK:
            _write_pos.store(target);
            read_flag = true;
            reached = false;
            break;
        case RANGE_RESTART:
            // The server ignores ranges after all: read the whole body once.
            range_mode = false;
            _seekable.store(false);
            _write_pos.store(0);
            read_flag = true;
            reached = false;
            break;
        case RANGE_BAD:
            read_flag = false;
            reached = true;  // back to the gap search, a second later
            break;
        }
        return reply;
    };

    for (;;) {
        Message command;
        if (_commands.pop(&command)) {
            if (command.type == 0) {
                int32_t status = _status.load();
                if (status == CATCH_CONNECTING || status == CATCH_DOWNLOADING)
                    _status.store(CATCH_STOPPED);
                if (_write_pos.load() >= _total_size.load())
                    MarkBlock(_write_pos.load());
                break;
            }
            if (command.type == 1) {
                uint64_t target = uint64_t(reinterpret_cast<uintptr_t>(command.data));
                if (range_mode) {
                    uint64_t speed = uint64_t(std::max<int32_t>(_speed.load(), 1024));
                    uint64_t written = _write_pos.load();
                    // Jump only when sequential reading would take more than a second.
                    if ((target < written || target - written > speed) && jump(target) == RANGE_BAD)
                        empty_jumps++;
                }
                ffp_mutex_lock(&_state_lock);
                _fetch_taken++;
                pthread_cond_broadcast(&_state_cond);
                ffp_mutex_unlock(&_state_lock);
            }
        }

        if (read_flag) {
            _status.store(CATCH_DOWNLOADING);
            int n = http->Read(buffer, kTransferChunk);
            if (n < 0) {
                stopped_or_failed(n);
                break;
            }
            if (n == 0) {
                if (http->HasFailed()) {
                    stopped_or_failed(0);
                    break;
                }
                if (_control.load() >= CONTROL_STOP_REQUESTED) {
                    stopped_or_failed(0);
                    break;
                }
                // Only a body that ended by its framing (or a clean close)
                // may complete the last block.
                if (_write_pos.load() >= _total_size.load() && http->IsBodyComplete())
                    MarkBlock(_write_pos.load());
                reached = true;
                read_flag = false;
            } else {
                window_bytes += uint64_t(n);
                uint64_t block_start = _write_pos.load() & ~(CATCH_BLOCK_SIZE - 1);
                if (WriteNext(buffer, n) != n) {
                    finish(CATCH_FAILED, 0);  // the disk refused the data
                    break;
                }
                // A sequential run always starts at a block start, so every
                // block it has passed the end of is whole on disk.
                for (; block_start + CATCH_BLOCK_SIZE <= _write_pos.load(); block_start += CATCH_BLOCK_SIZE) {
                    MarkBlock(block_start);
                    empty_jumps = 0;
                }
                reached = range_mode ? IsBlockAvailable(_write_pos.load(), false) : false;
            }
        }

        now = ffp_now_us();
        if (now - window_start > 1000000) {
            _speed.store(int32_t(std::min<uint64_t>(window_bytes * 1000000 / (now - window_start), INT32_MAX)));
            window_start = now;
            window_bytes = 0;
        }
        if (now - last_save > kHeaderSaveUs) {
            SaveHeader();
            last_save = now;
        }

        if (!reached)
            continue;
        uint64_t total = _total_size.load();
        if (!range_mode || total == 0) {
            uint64_t written = _write_pos.load();
            if (written == 0)
                finish(CATCH_FAILED, CATCH_ERROR_SHORT);  // an empty reply is no segment
            else if (!http->IsBodyComplete())
                finish(CATCH_FAILED, CATCH_ERROR_SHORT);
            else if (total != 0 && written < total)
                finish(CATCH_FAILED, CATCH_ERROR_SHORT);
            else if (!_size_known.load() && !_ranges_disabled.load() && _packet_check.load() &&
                     written % kTransportPacket != 0)
                finish(CATCH_FAILED, CATCH_ERROR_SHORT);
            else if (BodyIsDocument())
                finish(CATCH_FAILED, CATCH_ERROR_NOT_MEDIA);
            else
                finish(CATCH_COMPLETE, 0);
            break;
        }
        int64_t missing = FindNextMissing(_write_pos.load(), false);
        if (missing < 0) {
            if (BodyIsDocument())
                finish(CATCH_FAILED, CATCH_ERROR_NOT_MEDIA);
            else
                finish(CATCH_COMPLETE, 0);
            break;
        }
        if (now - last_jump > kJumpSpacingUs && _control.load() < CONTROL_STOP_REQUESTED) {
            if (++empty_jumps > kMaxEmptyJumps) {
                finish(CATCH_FAILED, CATCH_ERROR_SHORT);  // the server does not serve what it stated
                break;
            }
            jump(uint64_t(missing));
        } else {
            read_flag = false;
            ffp_sleep_us(kPollUs);
        }
    }
}

// ---- readers -------------------------------------------------------------

void CCatchItem::OpenReader()
{
    FfpLock lock(&_file_lock);
    _readers++;
    _read_pos.store(0);
    if (_fd < 0)
        _fd = open_item_file(_path, O_RDWR);
    if (_fd < 0)
        _fd = open_item_file(_path, O_RDONLY);
}

void CCatchItem::CloseReader()
{
    FfpLock lock(&_file_lock);
    if (_readers > 0)
        _readers--;
    if (_readers == 0 && !_thread_hold && _fd >= 0) {
        close(_fd);
        _fd = -1;
    }
}

int CCatchItem::ReadAt(uint64_t position, void* buffer, int length, int timeout_ms)
{
    if (length <= 0)
        return 0;
    {
        FfpLock lock(&_file_lock);
        if (_fd < 0)
            return -1;
        if (_readers == 0)
            return 0;
    }
    int polls = timeout_ms / 10 - 1;
    for (int i = 0; i < polls; i++) {
        if (IsRangeReady(position, uint64_t(length)))
            break;
        int32_t status = _status.load();
        if (status == CATCH_FAILED || status == CATCH_STOPPED)
            break;
        {
            FfpLock lock(&_file_lock);
            if (_readers == 0)
                break;
        }
        ffp_sleep_us(kPollUs);
    }
    // Only what is really on disk: a timed-out read never hands over zeros
    // or stale bytes as media.
    uint64_t present = PresentBytes(position, uint64_t(length));
    if (present == 0)
        return 0;
    return ReadAtRaw(position, buffer, int(present));
}

int CCatchItem::ReadNext(void* buffer, int length, int timeout_ms)
{
    uint64_t position = _read_pos.load();
    int n = ReadAt(position, buffer, length, timeout_ms);
    if (n > 0)
        _read_pos.store(position + uint64_t(n));
    return n;
}

bool CCatchItem::SeekReader(uint64_t position)
{
    {
        FfpLock lock(&_file_lock);
        if (_fd < 0 || _readers == 0)
            return false;
    }
    _read_pos.store(position);
    if (position >= KnownEnd() || IsBlockAvailable(position, false))
        return true;
    if (_ranges_disabled.load() || !_seekable.load())
        return false;
    if (!_thread_alive.load())
        return true;
    ffp_mutex_lock(&_state_lock);
    uint64_t ticket = ++_fetch_pushed;
    ffp_mutex_unlock(&_state_lock);
    uint64_t block_start = position & ~(CATCH_BLOCK_SIZE - 1);
    _commands.push(1, 0, reinterpret_cast<void*>(uintptr_t(block_start)));
    for (int i = 0; i < kFetchWaitPolls && _thread_alive.load(); i++) {
        ffp_mutex_lock(&_state_lock);
        bool taken = _fetch_taken >= ticket;
        ffp_mutex_unlock(&_state_lock);
        if (taken)
            break;
        ffp_sleep_us(1000);
    }
    return true;
}

void CCatchItem::SetEndNotify(void (*notify)(void*), void* arg)
{
    FfpLock lock(&_state_lock);
    _end_notify = notify;
    _end_notify_arg = arg;
}

int CCatchItem::StatFile(struct stat* out) const { return stat(_path.c_str(), out) == 0 ? 0 : -1; }

// ---- queries and options -------------------------------------------------

uint64_t CCatchItem::GetTotalSize() const
{
    uint64_t total = _total_size.load();
    if (total != 0)
        return total;
    if (!_size_known.load() && _status.load() == CATCH_COMPLETE)
        return _write_pos.load();
    return 0;
}

float CCatchItem::GetProgress() const
{
    uint64_t size = GetTotalSize();
    if (size == 0)
        return _status.load() == CATCH_COMPLETE ? 1.0f : 0.0f;
    if (_status.load() == CATCH_COMPLETE)
        return 1.0f;
    return float(std::clamp(double(BytesInWholeBlocks()) / double(size), 0.0, 1.0));
}

void CCatchItem::DisableRanges()
{
    _ranges_disabled.store(true);
    _always_range.store(false);
}

void CCatchItem::SetUserAgent(const char* agent)
{
    FfpLock lock(&_http_lock);
    _user_agent = agent ? agent : "";
}

void CCatchItem::SetExtraHeader(const char* header)
{
    FfpLock lock(&_http_lock);
    _extra_header = header ? header : "";
}

void CCatchItem::SetAlwaysRange(bool always) { _always_range.store(always && !_ranges_disabled.load()); }

RefPtr<CCatchItem> CCatchItem::SetPrevious(const RefPtr<CCatchItem>& previous)
{
    FfpLock lock(&_previous_lock);
    _previous = previous;
    return _previous;
}

void CCatchItem::GetPrevious(RefPtr<CCatchItem>* out)
{
    FfpLock lock(&_previous_lock);
    *out = _previous;
}

bool CCatchItem::MatchesUrl(const char* url) const
{
    return url && *url && !_url.empty() && strcasecmp(url, _url.c_str()) == 0;
}

bool CCatchItem::MatchesItem(const RefPtr<CCatchItem>& other) const { return other && MatchesUrl(other->_url.c_str()); }
