// The engine's HTTP/1.1 client: one URL at a time over plain sockets, with
// ranges, redirects, a per-Open cookie jar, Basic and Digest authentication,
// chunked and gzip/deflate bodies. It writes no log and throws nothing.
//
// Threads: one thread drives an object (Open, Read, Seek, Close, the
// getters). Any other thread may call Abort(), which ends the wait in
// progress at once and makes every later wait of the session return at once.
// Every Open and Seek opens a new connection; none is reused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/http_socket.h"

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
    // Limit per address tried while connecting (default 5000); negative: none.
    virtual void SetConnectTimeout(int milliseconds);
    // Stored only; requests do not send it.
    virtual void SetExtraHeader(const char* header);
    // Sends "Range: bytes=0-" even from offset 0, so a 206 makes the stream seekable.
    virtual void SetAlwaysRange(bool always);

    // Connects, requests the body from offset 0, follows redirects and answers
    // one authentication challenge. Blocks. True when a response was accepted:
    // any status below 400 that is not a followed redirect, and 416.
    // `context` is stored and not used.
    virtual bool Open(void* context);
    // Total size of the resource as the last response stated it, 0 when unknown.
    virtual uint64_t GetSize();
    // Status of the last "HTTP/1." response (also after a failed Open); 0 after "ICY".
    virtual int GetStatusCode();
    // The URL requested last; null before the first Open. Owned by the object.
    virtual const char* GetFinalUrl();
    // True when the last response was 206 or 401.
    virtual bool IsSeekable();
    // True after a Read failed; cleared by the next request.
    virtual bool HasFailed();
    // Ends the session (only after a successful Open).
    virtual void Close();
    // Any thread: ends the current and every later wait of this session.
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
    bool HandleHeader(const std::string& name, const std::string& value, uint64_t offset);
    // One line of at most `limit` bytes without its line end; false when the
    // connection ended first or the line is too long.
    bool ReadLine(std::string* line, size_t limit);
    int ReadPlain(void* buffer, int length);
    int ReadInflated(void* buffer, int length);
    int Fail();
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
    bool _always_range = false;
    int _open_result = -1;

    // The stream view readers see.
    uint64_t _size = 0;
    uint64_t _position = 0;
    bool _eof = false;
    bool _failed = false;
    int _status_code = 0;
    bool _seekable = false;
    bool _closed = false;
    HttpSession* _session = nullptr;

    WakeChannel _wake;
};
