#include "engine/net/CHttpEasy.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "engine/net/http_session.h"

namespace {

constexpr const char* DEFAULT_USER_AGENT =
    "AppleCoreMedia/1.0.0.9A405 (iPad; U; CPU OS 5_0_1 like Mac OS X; zh_cn)";

// A hostile server must not make us buffer or loop without end: a response
// head may hold this many lines of this length, this many bytes in all.
constexpr size_t MAX_HEAD_LINE = 16 * 1024;
constexpr size_t MAX_HEAD_LINES = 256;
constexpr size_t MAX_HEAD_BYTES = 64 * 1024;
// A chunk-size line or the line that ends a chunk.
constexpr size_t MAX_CHUNK_LINE = 4096;
// Interim 1xx heads skipped before the real one; a server that sends more
// is not answering.
constexpr int MAX_INTERIM_HEADS = 16;
// Window bits 15 + 32: inflate accepts both zlib and gzip headers.
constexpr int INFLATE_WINDOW_BITS = 47;
// Raw deflate, sent by servers that take "deflate" literally.
constexpr int INFLATE_RAW_WINDOW_BITS = -15;

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

bool IsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307;
}

bool HasControlCharacter(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// An unsigned decimal; false when there are no digits, anything but spaces
// follows them, or the value does not fit in 64 bits.
bool ParseDecimal(const char** cursor, uint64_t* out)
{
    const char* p = *cursor;
    if (!isdigit(static_cast<unsigned char>(*p)))
        return false;
    uint64_t value = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); p++) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *out = value;
    *cursor = p;
    return true;
}

// The status number at `at` of a status line: 1 to 999, or -1.
int ParseStatus(const std::string& line, size_t at)
{
    if (line.size() <= at)
        return -1;
    const char* p = line.c_str() + at;
    uint64_t value = 0;
    if (!ParseDecimal(&p, &value) || value == 0 || value > 999)
        return -1;
    return static_cast<int>(value);
}

// "bytes first-last/total" and nothing after it but spaces. False for an
// unknown total ("*"), numbers that do not fit, and ranges that are not
// inside the total; totals beyond INT64_MAX are refused as no file offset
// can hold them.
bool ParseContentRange(const std::string& value, uint64_t* first, uint64_t* last, uint64_t* total)
{
    const char* p = value.c_str();
    if (strncasecmp(p, "bytes", 5) != 0)
        return false;
    p += 5;
    while (*p == ' ' || *p == '\t')
        p++;
    uint64_t a = 0, b = 0, t = 0;
    if (!ParseDecimal(&p, &a) || *p++ != '-' || !ParseDecimal(&p, &b) || *p++ != '/' || !ParseDecimal(&p, &t))
        return false;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p != '\0' || a > b || b >= t || t > static_cast<uint64_t>(INT64_MAX))
        return false;
    *first = a;
    *last = b;
    *total = t;
    return true;
}

// A chunk-size line: its leading hexadecimal number (extensions after it are
// ignored). -1 when there is none or it does not fit.
int64_t ParseChunkSize(const std::string& line)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        i++;
    int64_t value = 0;
    size_t digits = 0;
    for (; i < line.size() && isxdigit(static_cast<unsigned char>(line[i])); i++, digits++) {
        int digit = isdigit(static_cast<unsigned char>(line[i])) ? line[i] - '0' : (tolower(line[i]) - 'a' + 10);
        if (value > (INT64_MAX - digit) / 16)
            return -1;
        value = value * 16 + digit;
    }
    return digits == 0 ? -1 : value;
}

}  // namespace

HttpSession::~HttpSession()
{
    CloseSocket();
    if (inflate_ready)
        inflateEnd(&inflate);
}

CHttpEasy::CHttpEasy(const char* url)
    : _url(url ? url : ""), _user_agent(DEFAULT_USER_AGENT), _ca_file(http_default_ca_file())
{
}

CHttpEasy::~CHttpEasy()
{
    FreeSession();
    if (_tls_context)
        SSL_CTX_free(_tls_context);
}

void CHttpEasy::SetUserAgent(const char* user_agent)
{
    _has_user_agent = user_agent != nullptr;
    _user_agent = user_agent ? user_agent : "";
}

void CHttpEasy::SetCookiesEnabled(bool enabled) { _cookies_enabled = enabled; }
void CHttpEasy::SetMaxRedirects(int count) { _max_redirects = count; }
void CHttpEasy::SetFlag(bool flag) { _flag = flag; }
void CHttpEasy::SetConnectTimeout(int milliseconds) { _connect_timeout_ms = milliseconds; }

void CHttpEasy::SetExtraHeader(const char* header)
{
    _has_extra_header = header != nullptr;
    _extra_header = header ? header : "";
}

void CHttpEasy::SetAlwaysRange(bool always) { _always_range = always; }
void CHttpEasy::SetAcceptEncoding(bool compressed) { _accept_compressed = compressed; }
void CHttpEasy::SetStallTimeout(int milliseconds) { _stall_timeout_ms = milliseconds; }

void CHttpEasy::SetCaFile(const char* path)
{
    std::string file = path ? path : "";
    if (file == _ca_file)
        return;
    _ca_file = file;
    // The context holds the trusted certificates: the next https connection makes a new one.
    if (_tls_context)
        SSL_CTX_free(_tls_context);
    _tls_context = nullptr;
}

void CHttpEasy::SetByteWindow(uint64_t start, uint64_t length)
{
    constexpr uint64_t MAX_OFFSET = static_cast<uint64_t>(INT64_MAX);
    if (length == 0 || start > MAX_OFFSET || length > MAX_OFFSET - start) {
        _window_start = _window_length = 0;
        return;
    }
    _window_start = start;
    _window_length = length;
}

uint64_t CHttpEasy::GetSize() { return _size; }
int CHttpEasy::GetStatusCode() { return _status_code; }
const char* CHttpEasy::GetFinalUrl() { return _has_final_url ? _final_url.c_str() : nullptr; }
bool CHttpEasy::IsSeekable() { return _seekable; }
bool CHttpEasy::HasFailed() { return _failed; }
bool CHttpEasy::IsBodyComplete() { return _eof && _body_complete && !_failed; }
bool CHttpEasy::IsContentEncoded() { return _content_encoded; }

bool CHttpEasy::GetContentRange(uint64_t* first, uint64_t* last, uint64_t* total)
{
    if (!_range_valid)
        return false;
    if (first)
        *first = _range_first;
    if (last)
        *last = _range_last;
    if (total)
        *total = _range_total;
    return true;
}

void CHttpEasy::FreeSession()
{
    delete _session;
    _session = nullptr;
}

bool CHttpEasy::OpenSession(HttpSession* session)
{
    // Control characters in a URL (from a playlist, or a Location) would let
    // the text inject header lines into our request.
    if (HasControlCharacter(_final_url))
        return false;
    session->url = http_url_parse(_final_url);
    session->https = session->url.scheme == "https";
    if (session->url.host.empty() || !session->url.port_valid)
        return false;
    if (session->url.port <= 0)
        session->url.port = session->https ? 443 : 80;
    session->user_agent = _user_agent;
    session->has_user_agent = _has_user_agent;
    session->always_range = _always_range;
    return true;
}

bool CHttpEasy::Open(void* context)
{
    _size = 0;
    _position = 0;
    _eof = false;
    _failed = false;
    _status_code = 0;
    _seekable = true;
    _closed = false;
    _wake.Reset(context);
    FreeSession();

    std::unique_ptr<CookieJar> jar;
    if (_cookies_enabled)
        jar.reset(new (std::nothrow) CookieJar);
    _final_url = _url;
    _has_final_url = true;
    int redirects = 0;
    bool answered_challenge = false;

    for (;;) {
        _session = new (std::nothrow) HttpSession;
        if (!_session)
            break;
        _session->cookies = std::move(jar);
        if (!OpenSession(_session) || !Request(0))
            break;

        // A Digest challenge is answered once per Open: with an algorithm we
        // cannot answer, nc stays 0 and the server could make us ask forever.
        const ParsedUrl& url = _session->url;
        if (_session->status_code == 401 && url.user && url.password && !_session->digest.nonce.empty()
            && _session->digest.nc == 0 && !answered_challenge) {
            answered_challenge = true;
            _session->CloseSocket();
            if (!Request(0))
                break;
        }

        int status = _session->status_code;
        if (IsRedirect(status) && !_session->location.empty()) {
            const std::string& location = _session->location;
            if (redirects >= _max_redirects || !(StartsWith(location, "http:") || StartsWith(location, "https:")))
                break;
            _final_url = location;
            redirects++;
            jar = std::move(_session->cookies);
            FreeSession();
            continue;
        }
        if (status == 401)
            break;
        _open_result = 0;
        return true;
    }
    FreeSession();
    _open_result = -1;
    return false;
}

bool CHttpEasy::Request(uint64_t offset)
{
    if (!Connect(offset) || !SendRequest(offset) || !ReadHead(offset))
        return false;
    if (_window_length != 0 && !EnterWindow(offset)) {
        _session->CloseSocket();
        return false;
    }
    return true;
}

bool CHttpEasy::EnterWindow(uint64_t offset)
{
    HttpSession* s = _session;
    int status = s->status_code;
    if (status == 206) {
        // The reply must start where asked; bytes past the window's end (a
        // server that ignored the range's end) are never read.
        uint64_t first = 0, last = 0, total = 0;
        if (!_range_valid || _range_first != _window_start + offset || _range_last < _range_first)
            return false;
        first = _range_first - _window_start;
        last = std::min(_range_last, _window_start + _window_length - 1) - _window_start;
        total = _window_length;
        _range_first = first;
        _range_last = last;
        _range_total = total;
        _position = offset;
        _size = _window_length;
        s->has_size = true;
        if (!s->has_remaining || s->remaining > _window_length - offset) {
            s->remaining = _window_length - offset;
            s->has_remaining = true;
        }
        return true;
    }
    if (status != 200)
        return true;  // no body of the resource: the caller judges the status
    // The whole file from byte 0: read past what comes before the window,
    // and fail when the file ends before the window does.
    uint64_t whole = s->has_remaining && !s->chunked && !s->compressed ? s->remaining : 0;
    if (whole != 0 && whole < _window_start + _window_length)
        return false;
    _position = 0;
    _size = whole;
    _window_skipping = true;
    char scrap[16384];
    uint64_t skip = _window_start;
    while (skip > 0) {
        int got = Read(scrap, static_cast<int>(std::min<uint64_t>(skip, sizeof scrap)));
        if (got <= 0)
            break;
        skip -= static_cast<uint64_t>(got);
    }
    _window_skipping = false;
    if (skip > 0)
        return false;
    _range_valid = false;
    _position = 0;
    _size = _window_length;
    s->has_size = true;
    return true;
}

bool CHttpEasy::Connect(uint64_t offset)
{
    HttpSession* s = _session;
    s->CloseSocket();
    s->error = false;
    s->body_done = false;
    s->protocol.clear();
    s->status_code = 0;
    s->location.clear();
    s->content_type.clear();
    s->pragma.clear();
    s->chunked = false;
    s->chunk_left = 0;
    s->remaining = 0;
    s->has_remaining = false;
    s->has_size = false;
    s->persist = false;
    // A new response brings its own coding; an inflate stream left half-way
    // by the last one would garble it.
    s->compressed = false;
    s->transfer_compressed = false;
    s->transfer_coded = false;
    if (s->inflate_ready) {
        inflateEnd(&s->inflate);
        s->inflate_ready = false;
    }
    s->inflate_started = false;
    s->inflate_raw = false;
    s->inflate_member_done = false;
    _size = 0;
    _position = offset;
    _seekable = true;
    _eof = false;
    _failed = false;
    _body_complete = false;
    _content_encoded = false;
    _range_valid = false;
    _status_code = 0;

    if (!_wake.EnsurePipe())
        return false;
    std::string host;
    if (!http_url_lookup_host(s->url.host, &host))
        return false;
    int fd = http_socket_connect(host, s->url.port, _wake.wait_fd(), _connect_timeout_ms);
    if (fd < 0)
        return false;
    s->connection.Attach(fd, _wake.wait_fd(), _stall_timeout_ms);
    if (!s->https)
        return true;
    if (!_tls_context)
        _tls_context = http_tls_context(_ca_file);
    // The handshake is part of connecting: the same limit bounds it.
    return s->connection.StartTls(_tls_context, host, _connect_timeout_ms);
}

bool CHttpEasy::SendRequest(uint64_t offset)
{
    HttpSession* s = _session;
    const ParsedUrl& url = s->url;
    std::string path = url.path ? *url.path : "/";
    char line[64];
    std::string request = "GET " + path + " HTTP/1." + std::to_string(s->http_minor_version) + "\r\n";
    if (url.port == (s->https ? 443 : 80))
        request += "Host: " + url.host + "\r\n";
    else
        request += "Host: " + url.host + ":" + std::to_string(url.port) + "\r\n";
    if (_window_length != 0) {
        snprintf(line, sizeof line, "Range: bytes=%llu-%llu\r\n",
                 static_cast<unsigned long long>(_window_start + offset),
                 static_cast<unsigned long long>(_window_start + _window_length - 1));
        request += line;
        s->persist = true;
    } else if (offset != 0 || s->always_range) {
        snprintf(line, sizeof line, "Range: bytes=%llu-\r\n", static_cast<unsigned long long>(offset));
        request += line;
        s->persist = true;
    }
    if (s->cookies)
        for (const std::string& cookie : s->cookies->CookiesFor(url.host))
            request += "Cookie: " + cookie + "\r\n";
    if (url.user || url.password) {
        std::string answer;
        if (http_auth_build_answer(&s->digest, "GET", path, url.user.value_or(""), url.password.value_or(""), &answer))
            request += "Authorization: " + answer + "\r\n";
    }
    request += "Accept: */*\r\nAccept-Language: zh-CN\r\n";
    request += _accept_compressed && _window_length == 0 ? "Accept-Encoding: gzip, deflate\r\n" : "Accept-Encoding: identity\r\n";
    if (s->has_user_agent)
        request += "User-Agent: " + s->user_agent + "\r\n";
    request += "Connection: keep-alive\r\n\r\n";

    if (!s->connection.WriteAll(request.data(), request.size())) {
        s->CloseSocket();
        return false;
    }
    return true;
}

bool CHttpEasy::ReadLine(std::string* line, size_t limit)
{
    return _session->connection.ReadLine(line, limit);
}

bool CHttpEasy::ReadStatusLine(int* status)
{
    HttpSession* s = _session;
    std::string line;
    if (!ReadLine(&line, MAX_HEAD_LINE))
        return false;
    if (StartsWith(line, "HTTP/1.")) {
        s->protocol = "HTTP";
        *status = ParseStatus(line, 9);
    } else if (StartsWith(line, "ICY")) {
        s->protocol = "ICY";
        *status = ParseStatus(line, 4);
    } else {
        *status = -1;
    }
    return *status > 0;
}

bool CHttpEasy::ReadHeaderLines(bool handle, uint64_t offset)
{
    std::string line;
    size_t head_bytes = 0;
    for (size_t count = 0;; count++) {
        if (count >= MAX_HEAD_LINES || !ReadLine(&line, MAX_HEAD_LINE))
            return false;
        head_bytes += line.size();
        if (head_bytes > MAX_HEAD_BYTES)
            return false;
        if (line.empty())
            return true;
        // A folded continuation of the previous header carries nothing we use.
        if (line[0] == ' ' || line[0] == '\t')
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            return false;
        if (!handle)
            continue;
        size_t value = colon + 1;
        while (value < line.size() && (line[value] == ' ' || line[value] == '\t'))
            value++;
        if (!HandleHeader(line.substr(0, colon), line.substr(value), offset))
            return false;
    }
}

bool CHttpEasy::ReadHead(uint64_t offset)
{
    HttpSession* s = _session;
    int status = -1;
    // Interim heads (100 Continue, 103 Early Hints) precede the reply; their
    // headers describe no body. 101 would switch to a protocol never asked for.
    for (int interim = 0;; interim++) {
        if (!ReadStatusLine(&status)) {
            s->CloseSocket();
            return false;
        }
        if (s->protocol != "HTTP" || status < 100 || status > 199)
            break;
        if (status == 101 || interim >= MAX_INTERIM_HEADS || !ReadHeaderLines(false, offset)) {
            s->CloseSocket();
            return false;
        }
    }
    if (s->protocol == "HTTP")
        _status_code = status;
    s->status_code = status;
    if (status != 206 && status != 401)
        _seekable = false;
    if (status >= 400 && status != 401 && status != 416) {
        s->CloseSocket();
        return false;
    }
    if (!ReadHeaderLines(true, offset)) {
        s->CloseSocket();
        return false;
    }
    // These replies never carry a body, whatever their framing headers say;
    // waiting for one would stall or fail a reply that is complete.
    if (status == 204 || status == 304) {
        s->chunked = false;
        s->has_remaining = true;
        s->remaining = 0;
    } else if (s->transfer_coded && !s->chunked) {
        // A transfer coding without "chunked" last: the body runs to the
        // close, and a Content-Length beside it describes nothing.
        s->has_remaining = false;
        s->has_size = false;
        _size = 0;
    }
    _content_encoded = s->compressed;
    // A zero-length body on a connection that would stay open: nothing more
    // will come, so do not wait for the server to close it.
    if (s->has_size && s->remaining == 0 && s->persist) {
        s->CloseSocket();
        s->body_done = true;
    }
    return true;
}

bool CHttpEasy::HandleHeader(const std::string& name, const std::string& value, uint64_t offset)
{
    HttpSession* s = _session;
    const char* name_text = name.c_str();
    if (strcasecmp(name_text, "Content-Length") == 0) {
        const char* p = value.c_str();
        uint64_t length = 0;
        // A negative or unreadable length would frame the body wrongly; one
        // past what a file offset can hold is no real body.
        constexpr uint64_t MAX_OFFSET = static_cast<uint64_t>(INT64_MAX);
        if (!ParseDecimal(&p, &length) || length > MAX_OFFSET || offset > MAX_OFFSET - length)
            return false;
        s->remaining = length;
        s->has_remaining = true;
        if (offset + length > _size) {
            _size = offset + length;
            s->has_size = true;
        }
    } else if (strcasecmp(name_text, "Content-Range") == 0) {
        _range_valid = ParseContentRange(value, &_range_first, &_range_last, &_range_total);
        uint64_t start = offset;
        uint64_t end = _size != 0 ? _size - 1 : offset;
        uint64_t total = _size;
        // Fields are read left to right; the first one missing keeps the
        // defaults for itself and every field after it.
        const char* p = value.c_str();
        if (strncmp(p, "bytes", 5) == 0) {
            p += 5;
            while (isspace(static_cast<unsigned char>(*p)))
                p++;
            uint64_t number;
            if (isdigit(static_cast<unsigned char>(*p))) {
                if (!ParseDecimal(&p, &number))
                    return false;
                start = number;
                if (*p == '-' && isdigit(static_cast<unsigned char>(p[1]))) {
                    p++;
                    if (!ParseDecimal(&p, &number))
                        return false;
                    end = number;
                    if (*p == '/' && isdigit(static_cast<unsigned char>(p[1]))) {
                        p++;
                        if (!ParseDecimal(&p, &number))
                            return false;
                        total = number;
                    }
                }
            }
        }
        if (end > start) {
            if (end == UINT64_MAX)
                return false;
            _position = start;
            s->remaining = end + 1 - start;
            s->has_remaining = true;
            uint64_t size = total > end ? total : end + 1;
            // A total no file offset can hold is not a size: readers would
            // overflow computing with it.
            if (size > _size && size <= static_cast<uint64_t>(INT64_MAX)) {
                _size = size;
                s->has_size = true;
            }
        }
    } else if (strcasecmp(name_text, "Connection") == 0) {
        if (StartsWithNoCase(value, "close"))
            s->persist = false;
    } else if (strcasecmp(name_text, "Location") == 0) {
        s->location = http_url_absolute_location(value, s->https, s->url.host, s->url.port,
                                                 s->url.path ? *s->url.path : "/");
    } else if (strcasecmp(name_text, "Content-Type") == 0) {
        s->content_type = value;
    } else if (strcasecmp(name_text, "Pragma") == 0) {
        s->pragma = value;
    } else if (strcasecmp(name_text, "Content-Encoding") == 0) {
        std::string coding = value.substr(0, value.find_last_not_of(" \t") + 1);
        if (strcasecmp(coding.c_str(), "gzip") == 0 || strcasecmp(coding.c_str(), "deflate") == 0) {
            // One layer of decoding is all we do.
            if (s->transfer_compressed)
                return false;
            s->compressed = true;
        }
    } else if (strcasecmp(name_text, "Transfer-Encoding") == 0) {
        if (!HandleTransferEncoding(value))
            return false;
    } else if (strcasecmp(name_text, "Set-Cookie") == 0) {
        if (s->cookies)
            s->cookies->Store(value);
    } else if (strcasecmp(name_text, "www-authenticate") == 0) {
        if (value.size() <= HTTP_MAX_AUTH_VALUE)
            http_auth_parse_challenge(&s->digest, value);
    } else if (strcasecmp(name_text, "authentication-info") == 0) {
        const ParsedUrl& url = s->url;
        if (value.size() > HTTP_MAX_AUTH_VALUE
            || !http_auth_check_info(&s->digest, value, url.path ? *url.path : "/", url.user.value_or(""),
                                     url.password.value_or("")))
            return false;
    }
    return true;
}

bool CHttpEasy::HandleTransferEncoding(const std::string& value)
{
    // Codings apply in the order listed; "chunked" frames the body only when
    // it is the last one, and the codings before it are undone after
    // unframing. A later header continues the list.
    HttpSession* s = _session;
    size_t at = 0;
    while (at <= value.size()) {
        size_t comma = value.find(',', at);
        if (comma == std::string::npos)
            comma = value.size();
        std::string coding = value.substr(at, comma - at);
        at = comma + 1;
        size_t first = coding.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        coding = coding.substr(first, coding.find_last_not_of(" \t") + 1 - first);
        // Parameters of a coding do not change what it is.
        coding = coding.substr(0, coding.find(';'));
        coding = coding.substr(0, coding.find_last_not_of(" \t") + 1);
        const char* name = coding.c_str();
        s->transfer_coded = true;
        if (s->chunked)
            return false;  // nothing may follow the framing coding
        if (strcasecmp(name, "chunked") == 0) {
            s->chunked = true;
        } else if (strcasecmp(name, "gzip") == 0 || strcasecmp(name, "x-gzip") == 0
                   || strcasecmp(name, "deflate") == 0) {
            // One layer of decoding is all we do.
            if (s->compressed)
                return false;
            s->compressed = true;
            s->transfer_compressed = true;
        } else if (strcasecmp(name, "identity") != 0) {
            return false;  // a coding we cannot undo would hand out garbage
        }
    }
    return true;
}

int CHttpEasy::EndOfBody(bool complete)
{
    _eof = true;
    _body_complete = complete;
    return 0;
}

int CHttpEasy::Fail()
{
    if (_session)
        _session->error = true;
    _failed = true;
    _eof = true;
    _body_complete = false;
    return -1;
}

int CHttpEasy::Read(void* buffer, int length)
{
    if (!_session)
        return -1;
    if (length <= 0)
        return 0;
    if (_window_length != 0 && !_window_skipping && !_eof) {
        // The window ends the body, whatever the reply's own framing.
        if (_position >= _window_length) {
            _session->body_done = true;
            return EndOfBody(true);
        }
        length = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(length), _window_length - _position));
    }
    if (_session->compressed)
        return ReadInflated(buffer, length);
    return ReadPlain(buffer, length);
}

int CHttpEasy::ReadPlain(void* buffer, int length)
{
    HttpSession* s = _session;
    if (s->error)
        return -1;
    if (_eof)
        return 0;
    if (!s->connection.is_open())
        return EndOfBody(s->body_done);
    uint64_t want = static_cast<uint64_t>(length);
    // With chunked framing the chunks decide; a Content-Length beside them
    // would cut the body short.
    bool framed = !s->chunked && (s->has_size || s->has_remaining);
    if (framed) {
        uint64_t left = _size > _position ? _size - _position : 0;
        if (left < want)
            want = left;
        if (s->remaining < want)
            want = s->remaining;
    }
    if (s->chunked) {
        if (s->chunk_left < 0)
            return EndOfBody(true);
        if (s->chunk_left == 0) {
            std::string line;
            if (!ReadLine(&line, MAX_CHUNK_LINE))
                return Fail();
            int64_t size = ParseChunkSize(line);
            if (size < 0)
                return Fail();
            if (size == 0) {
                s->chunk_left = -1;
                s->body_done = true;
                return EndOfBody(true);
            }
            s->chunk_left = size;
        }
        if (static_cast<uint64_t>(s->chunk_left) < want)
            want = static_cast<uint64_t>(s->chunk_left);
    }
    if (want == 0) {
        // Only a framed body gets here: it has all its announced bytes.
        s->body_done = true;
        return EndOfBody(true);
    }
    ssize_t got = s->connection.Read(buffer, static_cast<size_t>(want));
    if (got <= 0) {
        bool clean = got == 0 && s->connection.ended_cleanly();
        s->CloseSocket();
        if (got < 0 || s->chunked)
            return Fail();
        // A framed body that ends before its length is cut short: readers see
        // its end, and IsBodyComplete tells them it is not whole.
        s->body_done = !framed && clean;
        return EndOfBody(s->body_done);
    }
    if (s->chunked) {
        s->chunk_left -= got;
        if (s->chunk_left == 0) {
            std::string line;
            if (!ReadLine(&line, MAX_CHUNK_LINE))
                return Fail();
        }
    }
    _position += static_cast<uint64_t>(got);
    if (framed)
        s->remaining -= static_cast<uint64_t>(got);
    return static_cast<int>(got);
}

int CHttpEasy::ReadInflated(void* buffer, int length)
{
    HttpSession* s = _session;
    if (s->error)
        return -1;
    if (!s->inflate_input) {
        s->inflate_input.reset(new (std::nothrow) uint8_t[INFLATE_INPUT_SIZE]);
        if (!s->inflate_input)
            return Fail();
    }
    if (!s->inflate_ready) {
        s->inflate = z_stream{};
        if (inflateInit2(&s->inflate, INFLATE_WINDOW_BITS) != Z_OK)
            return Fail();
        s->inflate_ready = true;
    }
    z_stream& z = s->inflate;
    size_t last_fill = 0;
    for (;;) {
        z.next_out = static_cast<Bytef*>(buffer);
        z.avail_out = static_cast<uInt>(length);
        if (z.avail_in == 0) {
            // Output zlib still holds from earlier input comes first.
            if (s->inflate_started && !s->inflate_member_done) {
                if (inflate(&z, Z_SYNC_FLUSH) == Z_STREAM_END) {
                    inflateReset(&z);
                    s->inflate_member_done = true;
                }
                int produced = length - static_cast<int>(z.avail_out);
                if (produced > 0)
                    return produced;
            }
            int got = ReadPlain(s->inflate_input.get(), static_cast<int>(INFLATE_INPUT_SIZE));
            if (got == 0 && s->inflate_started && !s->inflate_member_done)
                _body_complete = false;  // the coded stream itself was cut
            if (got <= 0)
                return got;
            z.next_in = s->inflate_input.get();
            z.avail_in = static_cast<uInt>(got);
            last_fill = static_cast<size_t>(got);
        }
        if (s->inflate_member_done) {
            // After a complete stream only another gzip member may follow;
            // anything else is padding that carries no content.
            if (z.avail_in >= 2 && z.next_in[0] == 0x1f && z.next_in[1] == 0x8b) {
                s->inflate_member_done = false;
            } else {
                z.avail_in = 0;
                s->CloseSocket();
                s->body_done = true;
                return EndOfBody(true);
            }
        }
        bool first_input = !s->inflate_started;
        s->inflate_started = true;
        int rc = inflate(&z, Z_SYNC_FLUSH);
        int produced = length - static_cast<int>(z.avail_out);
        if (rc == Z_DATA_ERROR && first_input && !s->inflate_raw && z.total_out == 0 && last_fill > 0) {
            // No zlib or gzip header: try the bytes again as raw deflate.
            inflateEnd(&z);
            s->inflate_ready = false;
            z = z_stream{};
            if (inflateInit2(&z, INFLATE_RAW_WINDOW_BITS) != Z_OK)
                return Fail();
            s->inflate_ready = true;
            s->inflate_raw = true;
            s->inflate_started = false;
            z.next_in = s->inflate_input.get();
            z.avail_in = static_cast<uInt>(last_fill);
            continue;
        }
        if (rc == Z_STREAM_END) {
            inflateReset(&z);
            s->inflate_member_done = true;
        } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && (produced > 0 || z.avail_in == 0))) {
            // A corrupt stream must not pass for a short but complete body.
            return Fail();
        }
        if (produced > 0)
            return produced;
    }
}

int CHttpEasy::Seek(uint64_t position)
{
    if (!_session) {
        _eof = true;
        return 1;
    }
    _session->CloseSocket();
    if (_size != 0 && position >= _size) {
        if (Request(_size - 1)) {
            char byte;
            ReadPlain(&byte, 1);
            _eof = false;
        } else {
            _eof = true;
        }
        return 1;
    }
    if (!Request(position))
        _eof = true;
    return 1;
}

void CHttpEasy::Close()
{
    if (_session) {
        _closed = true;
        FreeSession();
    }
    _wake.Close();
}

void CHttpEasy::Abort()
{
    _wake.Abort();
}
