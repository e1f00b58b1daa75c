// Sockets of the HTTP client: the self-pipe that lets another thread end any
// wait at once, a non-blocking connect over every resolved address, and reads
// and writes that wait with poll on the socket and the pipe together.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// The wake-up side of one client object. Every wait of the owning thread
// polls the read end; Abort() writes 8 bytes that are never drained, so once
// killed, every later wait returns at once.
//
// Threads: the owning thread calls everything; any thread may call Abort().
// `killed`, `closed` and both descriptors are guarded by one process-wide
// mutex shared by all client objects.
class WakeChannel {
public:
    WakeChannel() = default;
    ~WakeChannel();
    WakeChannel(const WakeChannel&) = delete;
    WakeChannel& operator=(const WakeChannel&) = delete;

    // Owner, at the start of a request cycle: not closed, no pipe; killed
    // only when an Abort came since the last Close (or since construction).
    void Reset(void* context);
    // Owner: creates the pipe on first use; when already killed it is
    // signalled at once. False when no pipe can be made.
    bool EnsurePipe();
    // Owner: the read end to poll, -1 before EnsurePipe().
    int wait_fd() const { return _read_fd; }
    // Any thread: kills the channel unless it is closed or already killed.
    void Abort();
    // Owner: marks the object closed and killed and closes the pipe.
    void Close();

private:
    void CloseDescriptors();  // caller holds the process-wide lock

    bool _killed = false;
    bool _closed = false;
    void* _context = nullptr;  // stored for the caller, never used
    int _read_fd = -1;
    int _write_fd = -1;
};

// Connects to `host` (without brackets) and `port`, trying every address the
// name look-up returns in order, each for at most `timeout_ms` (negative: no
// limit). Returns the connected non-blocking socket or -1. `wake_fd`
// signalling gives up at once.
int http_socket_connect(const std::string& host, int port, int wake_fd, int timeout_ms);

// Waits until the socket is readable and reads once, at most `length` bytes.
// Returns the count (> 0), 0 when the peer closed, or -1 on an error, when
// `wake_fd` signalled or when nothing arrived for `stall_ms` (negative: no
// limit).
ssize_t http_socket_read(int fd, int wake_fd, void* buffer, size_t length, int stall_ms);

// Writes all of `data`, each wait for room bounded by `stall_ms` (negative:
// no limit). Returns `length`, a smaller count when the transfer ended
// early, or -1 when nothing was written.
ssize_t http_socket_write_all(int fd, int wake_fd, const char* data, size_t length, int stall_ms);

// 1 ready, 0 timed out, -1 `wake_fd` signalled or poll failed. Waits for
// `events` on `fd` for at most `timeout_ms` (negative: no limit); `revents`
// receives what the socket reported.
int http_socket_wait(int fd, short events, int wake_fd, int timeout_ms, short* revents);
