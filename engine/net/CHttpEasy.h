// The engine's HTTP/1.1 client: one URL at a time over plain sockets or TLS,
// with ranges, redirects, a per-Open cookie jar, Basic and Digest
// authentication, chunked and gzip/deflate bodies. It writes no log and
// throws nothing.
//
// Threads: one thread drives an object (Open, Read, Seek, Close, the
// getters). Any other thread may call Abort(), which ends the wait in
// progress at once and makes every later wait of the session return at once.
// An Abort also holds for an Open that has not begun yet, until Close().
// Every Open and Seek opens a new connection; none is reused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/net/http_connection.h"
#include "engine/net/http_socket.h"

struct HttpSession;

class CHttpEasy {
public:
    explicit CHttpEasy(const char* url);
    virtual ~CHttpEasy();
    CHttpEasy(const CHttpEasy&) = delete;
    CHttpEasy& operator=(const CHttpEasy&) = delete;

    // Replaces the User-Agent text; null sends none.
    virtual void SetUserAgent(const char* user_agent);
    // Cookies set by responses go to later requests of the same Open (default on).
    virtual void SetCookiesEnabled(bool enabled);
    // Redirects followed per Open (default 5); one more fails the Open.
    virtual void SetMaxRedirects(int count);
    // Stored only.
    virtual void SetFlag(bool flag);
    // Limit per address tried while connecting, and on the whole TLS
    // handshake of an https connection (default 5000); negative: none.
    virtual void SetConnectTimeout(int milliseconds);
    // Stored only; requests do not send it.
    virtual void SetExtraHeader(const char* header);
    // Sends "Range: bytes=0-" even from offset 0, so a 206 makes the stream seekable.
    virtual void SetAlwaysRange(bool always);
    // True (default): asks for gzip/deflate bodies. False: asks for
    // "identity", for callers that size or place bytes by the wire length.
    virtual void SetAcceptEncoding(bool compressed);
    // Longest wait for bytes once connected (default 30000); negative: none.
    // A head or body wait that sees nothing for that long fails the Open or
    // Read like a broken connection (HasFailed() true). Abort ends it sooner.
    virtual void SetStallTimeout(int milliseconds);
    // Makes the object stand for `length` bytes of the resource from byte
    // `start` (a part of a larger file): every request asks for those bytes
    // only, and sizes, positions and Content-Range read in the window's own
    // terms, from 0 to `length`. A server that sends the whole file (200)
    // has its first `start` bytes skipped and the rest cut at `length`.
    // `length` 0 (default): the whole resource. Bodies are asked uncoded.
    virtual void SetByteWindow(uint64_t start, uint64_t length);
    // A PEM file of CA certificates trusted for https besides the system's
    // trust store; null: the system's store only. Copied. The default is the
    // process-wide one (http_set_default_ca_file), the system's store only
    // unless set.
    virtual void SetCaFile(const char* path);

    // Connects, requests the body from offset 0, follows redirects and answers
    // one authentication challenge. Blocks. True when a response was accepted:
    // any status below 400 that is not a followed redirect, and 416.
    // `context` is stored and not used.
    virtual bool Open(void* context);
    // Total size of the resource as the last response stated it, 0 when
    // unknown; never above INT64_MAX.
    virtual uint64_t GetSize();
    // Status of the last "HTTP/1." response (also after a failed Open); 0 after "ICY".
    virtual int GetStatusCode();
    // The URL requested last; null before the first Open. Owned by the object.
    virtual const char* GetFinalUrl();
    // True when the last response was 206 or 401.
    virtual bool IsSeekable();
    // True after a Read failed; cleared by the next request.
    virtual bool HasFailed();
    // True when the last response carried "Content-Range: bytes
    // first-last/total" with every number readable and first <= last < total
    // <= INT64_MAX; the three values are then stored. False for an unknown
    // total ("*"), a missing or malformed header, or inconsistent numbers.
    virtual bool GetContentRange(uint64_t* first, uint64_t* last, uint64_t* total);
    // After Read returned 0: true when the body ended by its own framing
    // (its length reached, the chunked end arrived, or with neither the
    // server closed the connection cleanly) and any content coding ended
    // too; false when it was cut short, failed, or has not ended yet.
    virtual bool IsBodyComplete();
    // True when the last response's body is decoded from gzip or deflate, so
    // the bytes Read returns do not match the length the server announced.
    virtual bool IsContentEncoded();
    // Ends the session, if any, and clears an earlier Abort so that the
    // next Open starts afresh.
    virtual void Close();
    // Any thread: ends the current and every later wait of this session, and
    // makes an Open that follows before Close() fail at once.
    virtual void Abort();
    // Blocks until data arrives. Returns the count stored (>= 1), 0 at the end
    // of the body, -1 on failure or Abort.
    virtual int Read(void* buffer, int length);
    // Requests from `position` on a new connection (no redirects, no
    // authentication). When that fails the stream is at its end. Returns 1.
    virtual int Seek(uint64_t position);

protected:
    std::string _url;

private:
    bool OpenSession(HttpSession* session);
    // Connects and sends the request for `offset`, then reads the head.
    bool Request(uint64_t offset);
    bool Connect(uint64_t offset);
    bool SendRequest(uint64_t offset);
    bool ReadHead(uint64_t offset);
    // The status line of a head; false when unreadable.
    bool ReadStatusLine(int* status);
    // Header lines up to the blank line, passed to HandleHeader when `handle`.
    bool ReadHeaderLines(bool handle, uint64_t offset);
    bool HandleHeader(const std::string& name, const std::string& value, uint64_t offset);
    bool HandleTransferEncoding(const std::string& value);
    // After the head of a windowed request: brings the reply into the
    // window's terms. False when it does not carry the window's bytes.
    bool EnterWindow(uint64_t offset);
    // One line of at most `limit` bytes without its line end; false when the
    // connection ended first or the line is too long.
    bool ReadLine(std::string* line, size_t limit);
    int ReadPlain(void* buffer, int length);
    int ReadInflated(void* buffer, int length);
    int Fail();
    // Read's 0 at the end of the body; `complete` as IsBodyComplete tells it.
    int EndOfBody(bool complete);
    void FreeSession();

    std::string _user_agent;
    bool _has_user_agent = true;
    std::string _extra_header;
    bool _has_extra_header = false;
    std::string _final_url;
    bool _has_final_url = false;
    bool _cookies_enabled = true;
    int _max_redirects = 5;
    bool _flag = false;
    int _connect_timeout_ms = 5000;
    int _stall_timeout_ms = 30000;
    bool _always_range = false;
    bool _accept_compressed = true;
    uint64_t _window_start = 0;
    uint64_t _window_length = 0;  // 0: no window
    bool _window_skipping = false;  // reading past the bytes before the window
    std::string _ca_file;  // empty: the system's trust store only
    SSL_CTX* _tls_context = nullptr;  // made at the first https connection, for _ca_file
    int _open_result = -1;

    // The stream view readers see.
    uint64_t _size = 0;
    uint64_t _position = 0;
    bool _eof = false;
    bool _failed = false;
    int _status_code = 0;
    bool _seekable = false;
    bool _body_complete = false;  // the last Read that returned 0 saw the body's proper end
    bool _content_encoded = false;
    bool _range_valid = false;  // the last response's Content-Range, when well-formed
    uint64_t _range_first = 0;
    uint64_t _range_last = 0;
    uint64_t _range_total = 0;
    bool _closed = false;
    HttpSession* _session = nullptr;

    WakeChannel _wake;
};
