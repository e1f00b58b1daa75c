// One connection of the HTTP client: a connected socket, TLS over it for
// https, and a small receive buffer so that head and chunk lines do not
// cost a system call per byte.
//
// Threads: one thread uses a connection. Every wait polls the owner's wake
// descriptor too, so another thread's Abort ends a handshake, read or write
// at once; every wait for the peer is bounded by the stall limit.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

// The CA file every client made afterwards trusts besides the system's
// store, unless told another ("" for none): one choice for the process, so
// that every https path of the engine (playlists, parts, keys, media that
// FFmpeg reads itself) trusts the same authorities. Any thread.
void http_set_default_ca_file(const std::string& path);
std::string http_default_ca_file();

class HttpConnection {
public:
    HttpConnection() = default;
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Takes ownership of a connected non-blocking socket. `wake_fd` ends
    // every later wait when signalled; `stall_ms` bounds each wait for the
    // peer (negative: no limit).
    void Attach(int fd, int wake_fd, int stall_ms);
    // Runs the TLS handshake with SNI and verifies the server's certificate
    // chain against `context` and its name against `host` (a DNS name or an
    // IP literal without brackets). The whole handshake takes at most
    // `timeout_ms` (negative: each wait is bounded by the stall limit only).
    // False on any failure; the connection is then closed.
    bool StartTls(SSL_CTX* context, const std::string& host, int timeout_ms);

    bool is_open() const { return _fd >= 0; }

    // Reads at most `length` bytes, buffered ones first. Returns the count
    // (> 0), 0 when the peer ended the stream, -1 on an error, a stall or
    // an abort.
    ssize_t Read(void* buffer, size_t length);
    // One line of at most `limit` bytes, its "\n" and a "\r" before it
    // removed. False when the stream ended or failed first, or the line is
    // longer.
    bool ReadLine(std::string* line, size_t limit);
    // Sends all of `data`; false when not every byte went out.
    bool WriteAll(const char* data, size_t length);

    // After Read returned 0: whether the peer ended the stream in an orderly
    // way. Over TLS only a close_notify alert counts; a bare close there
    // may be a cut made by someone on the path.
    bool ended_cleanly() const { return _ended_cleanly; }

    // Releases the TLS state and the socket; safe to repeat.
    void Close();

private:
    // One read from the socket or the TLS layer, waiting as needed.
    ssize_t Receive(void* buffer, size_t length);
    // Waits for what the TLS layer asked for after `result`. 1 ready, 0 the
    // peer ended (clean or not), -1 failure.
    int WaitTls(int result, int timeout_ms);

    int _fd = -1;
    int _wake_fd = -1;
    int _stall_ms = -1;
    SSL* _tls = nullptr;
    bool _ended_cleanly = false;
    std::unique_ptr<char[]> _buffer;  // RECEIVE_BUFFER_SIZE bytes, made on first line read
    size_t _buffer_start = 0;         // first unread byte
    size_t _buffer_end = 0;           // one past the last unread byte
};

// The TLS settings of the client: peer verification against the system's
// trust store, plus the certificates of `ca_file` when it is not empty.
// Null when the context cannot be made or the file cannot be read. The
// caller frees it with SSL_CTX_free. The context for an empty `ca_file` is
// made once per process and shared: each call returns a new reference.
SSL_CTX* http_tls_context(const std::string& ca_file);
