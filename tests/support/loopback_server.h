// The common frame of the test HTTP servers: a listening socket on 127.0.0.1
// (port chosen by the system), an accept thread and one thread per accepted
// connection. A subclass answers each connection in Serve().
//
// Design: the accept thread and every connection thread belong to the
// server. Stop() (called by the subclass destructor, and again harmlessly by
// ours) writes to a stop pipe that every wait below also polls, so a thread
// blocked in a read, a delay or a stall returns at once; then all threads are
// joined. A subclass must call Stop() first thing in its destructor, before
// its own members go away, since Serve() may still be running until then.
//
// To add a behaviour, derive from LoopbackServer and implement Serve() with
// the helpers of LoopbackConnection; none of this uses Qt.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One accepted connection as Serve() sees it. Every call returns false (or an
// empty result) once the peer has gone or the server is stopping.
class LoopbackConnection {
public:
    LoopbackConnection(int fd, int stop_fd) : _fd(fd), _stop_fd(stop_fd) {}

    // Reads up to and including the blank line that ends a request head
    // (at most 64 KiB). Bytes after the head stay buffered for the next call.
    // False when the peer closed first, the head is too long or the server stops.
    bool ReadRequestHead(std::string* head);

    // Sends every byte; false when the peer went away or the server stops.
    bool SendAll(const void* data, size_t length);
    bool SendAll(const std::string& bytes) { return SendAll(bytes.data(), bytes.size()); }

    // Waits `ms` milliseconds; false when the server stops meanwhile.
    bool Pause(int ms);

    // Holds the connection open without reading until the peer closes it or
    // the server stops.
    void HoldOpen();

    int fd() const { return _fd; }

private:
    // 1 readable, 0 timed out, -1 stop or error. `ms` < 0 waits without limit.
    int WaitReadable(int ms);

    int _fd;
    int _stop_fd;
    std::string _pending;  // bytes read past the last request head
};

class LoopbackServer {
public:
    LoopbackServer();
    virtual ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return _port; }
    // "http://127.0.0.1:<port>" followed by `path` (which should start with "/").
    std::string url(const std::string& path = "/") const;
    // Connections accepted so far.
    int connection_count() const { return _accepted.load(); }

protected:
    // Starts listening and accepting; subclasses call it at the end of their
    // constructor, once everything Serve() uses is ready.
    void Start();
    // Ends every thread; safe to call more than once.
    void Stop();
    // Runs on the connection's own thread; `index` counts connections from 0.
    // The socket is closed after it returns.
    virtual void Serve(LoopbackConnection& connection, int index) = 0;

private:
    void AcceptLoop();

    int _listen_fd = -1;
    int _stop_pipe[2] = {-1, -1};
    int _port = 0;
    std::atomic<int> _accepted{0};
    std::thread _acceptor;
    std::mutex _threads_lock;
    std::vector<std::thread> _connections;  // guarded by _threads_lock
    bool _stopped = false;
};

// Request head helpers for Serve() implementations.
// The request target of "GET /a/b HTTP/1.1" ("/a/b"), empty when malformed.
std::string RequestTarget(const std::string& head);
std::string RequestMethod(const std::string& head);
// The value of header `name` (case-insensitive, leading spaces dropped), or
// empty when absent.
std::string RequestHeader(const std::string& head, const std::string& name);
