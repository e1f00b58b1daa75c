/*
 * Carries one HTTP client connection over a non-blocking socket: plain reads and writes go through
 * the http_socket helpers, and TLS goes through OpenSSL over a socket BIO of its own. Callers
 * Attach a socket, optionally run StartTls, then use ReadLine, Read and WriteAll. Receive and
 * WriteAll loop on the TLS layer, and WaitTls turns each want-read or want-write into a poll that
 * also watches the wake descriptor. TLS contexts come from http_tls_context, which shares one
 * system-store context process-wide under a mutex; the default CA path is kept in its own
 * mutex-guarded global.
 */
#include "engine/net/http_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>

#include "engine/net/http_socket.h"

namespace {

// Head and chunk lines are read through this buffer; large body reads go
// straight to the caller's buffer once it is empty.
constexpr size_t RECEIVE_BUFFER_SIZE = 16 * 1024;

// The socket BIO of the TLS layer, with send(MSG_NOSIGNAL) so that a peer
// that went away fails the write instead of raising SIGPIPE in a process
// that may not ignore it.
int SocketBioWrite(BIO* bio, const char* data, int length)
{
    // StartTls stores the descriptor as the BIO's data pointer. Retry flags are cleared first so a
    // previous call's retry state is not seen by SSL.
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    ssize_t sent = send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    // Marking a retry makes SSL_get_error report WANT_WRITE, so WaitTls polls instead of failing.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

int SocketBioRead(BIO* bio, char* buffer, int length)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    ssize_t got = recv(fd, buffer, static_cast<size_t>(length), 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return static_cast<int>(got);
}

long SocketBioControl(BIO*, int command, long, void*)
{
    // Writes go straight to send, so a flush always succeeds; every other control request answers
    // 0.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketBioCreate(BIO* bio)
{
    // Marked initialised at once; the descriptor is attached later with BIO_set_data.
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* SocketBioMethod()
{
    // Made once on first use and never freed; null when BIO_meth_new fails, which StartTls checks.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "http client socket");
        if (m) {
            BIO_meth_set_write(m, SocketBioWrite);
            BIO_meth_set_read(m, SocketBioRead);
            BIO_meth_set_ctrl(m, SocketBioControl);
            BIO_meth_set_create(m, SocketBioCreate);
        }
        return m;
    }();
    return method;
}

bool IsIpLiteral(const std::string& host)
{
    in6_addr address;
    // in6_addr is large enough for either family; the parsed address is discarded and only the
    // kind of host check is chosen.
    return inet_pton(AF_INET, host.c_str(), &address) == 1 || inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

SSL_CTX* NewClientContext()
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return nullptr;
    // TLS 1.2 at least, peer verification with no callback so a bad chain fails the handshake, and
    // partial writes, which WriteAll loops over.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Loads the system's default trust store; when that fails, no context is returned.
    if (SSL_CTX_set_default_verify_paths(context) != 1) {
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

pthread_mutex_t g_context_lock = PTHREAD_MUTEX_INITIALIZER;
SSL_CTX* g_system_context = nullptr;  // guarded by g_context_lock; lives as long as the process

}  // namespace

namespace {
pthread_mutex_t g_default_ca_lock = PTHREAD_MUTEX_INITIALIZER;
std::string* g_default_ca_file = nullptr;  // guarded by g_default_ca_lock; never freed, read at exit too
}  // namespace

void http_set_default_ca_file(const std::string& path)
{
    pthread_mutex_lock(&g_default_ca_lock);
    // The string is allocated on first use and then only assigned to.
    if (!g_default_ca_file)
        g_default_ca_file = new std::string;
    *g_default_ca_file = path;
    pthread_mutex_unlock(&g_default_ca_lock);
}

std::string http_default_ca_file()
{
    pthread_mutex_lock(&g_default_ca_lock);
    std::string path = g_default_ca_file ? *g_default_ca_file : std::string();
    pthread_mutex_unlock(&g_default_ca_lock);
    return path;
}

SSL_CTX* http_tls_context(const std::string& ca_file)
{
    // An empty path shares the system context: it is made under the lock, tried again on a later
    // call if creation failed, and up-referenced so each caller's SSL_CTX_free drops only its own
    // reference.
    if (ca_file.empty()) {
        pthread_mutex_lock(&g_context_lock);
        if (!g_system_context)
            g_system_context = NewClientContext();
        SSL_CTX* context = g_system_context;
        if (context)
            SSL_CTX_up_ref(context);
        pthread_mutex_unlock(&g_context_lock);
        return context;
    }
    // A CA file gets a new context on every call, holding the system store plus that file.
    SSL_CTX* context = NewClientContext();
    if (context && SSL_CTX_load_verify_locations(context, ca_file.c_str(), nullptr) != 1) {
        SSL_CTX_free(context);
        context = nullptr;
    }
    // Clears errors left by a failed load, since WaitTls reads the error queue to classify later
    // failures.
    ERR_clear_error();
    return context;
}

HttpConnection::~HttpConnection()
{
    Close();
}

void HttpConnection::Attach(int fd, int wake_fd, int stall_ms)
{
    // Close first releases any earlier socket and TLS state so that re-attaching does not leak
    // them.
    Close();
    _fd = fd;
    _wake_fd = wake_fd;
    _stall_ms = stall_ms;
}

void HttpConnection::Close()
{
    if (_tls) {
        // SSL_free also frees the BIO handed over by SSL_set_bio; the descriptor is closed
        // separately below. The buffer stays allocated, but its offsets are reset so unread bytes
        // never pass to the next connection.
        SSL_free(_tls);
        _tls = nullptr;
    }
    if (_fd >= 0)
        close(_fd);
    _fd = -1;
    _buffer_start = _buffer_end = 0;
    _ended_cleanly = false;
}

bool HttpConnection::StartTls(SSL_CTX* context, const std::string& host, int timeout_ms)
{
    if (_fd < 0 || !context)
        return false;
    ERR_clear_error();
    _tls = SSL_new(context);
    BIO* bio = SocketBioMethod() ? BIO_new(SocketBioMethod()) : nullptr;
    if (!_tls || !bio) {
        // Either allocation may have failed: BIO_free takes null, and Close frees an _tls that was
        // made.
        BIO_free(bio);
        Close();
        return false;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(_fd)));
    // One BIO serves both directions, and the SSL object takes ownership of it.
    SSL_set_bio(_tls, bio, bio);
    bool named;
    if (IsIpLiteral(host)) {
        // Servers are not told an address by SNI; it is checked against the
        // certificate's IP entries.
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(_tls), host.c_str()) == 1;
    } else {
        // SSL_set1_host makes verification check the certificate's name; the SNI call tells the
        // server which name is wanted.
        named = SSL_set1_host(_tls, host.c_str()) == 1 && SSL_set_tlsext_host_name(_tls, host.c_str()) == 1;
    }
    if (!named) {
        Close();
        return false;
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        ERR_clear_error();
        int result = SSL_connect(_tls);
        if (result == 1)
            break;
        // Each wait is the stall limit, cut to the time left: a stall of 5000 with 1200 ms left
        // waits 1200, and a negative stall waits the whole 1200.
        int wait_ms = _stall_ms;
        if (timeout_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                Close();
                return false;
            }
            wait_ms = _stall_ms < 0 ? static_cast<int>(left) : std::min(_stall_ms, static_cast<int>(left));
        }
        // A peer that ends the stream mid-handshake (0) fails here too.
        if (WaitTls(result, wait_ms) != 1) {
            Close();
            return false;
        }
    }
    // Success needs the chain and the name set above to have verified.
    if (SSL_get_verify_result(_tls) != X509_V_OK) {
        Close();
        return false;
    }
    return true;
}

int HttpConnection::WaitTls(int result, int timeout_ms)
{
    short events;
    // Maps what the TLS layer wants to poll events; the end-of-stream cases return without
    // waiting.
    switch (SSL_get_error(_tls, result)) {
    case SSL_ERROR_WANT_READ:
        events = POLLIN;
        break;
    case SSL_ERROR_WANT_WRITE:
        events = POLLOUT;
        break;
    case SSL_ERROR_ZERO_RETURN:
        // Only a close_notify alert marks a clean end over TLS.
        _ended_cleanly = true;
        return 0;
    case SSL_ERROR_SYSCALL:
        // A close without close_notify (OpenSSL reports it here or as
        // SSL_R_UNEXPECTED_EOF_WHILE_READING below).
        if (ERR_peek_error() == 0 && errno == 0)
            return 0;
        // With errno set, a real socket error occurred.
        return -1;
    case SSL_ERROR_SSL:
        if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
            return 0;
        return -1;
    default:
        return -1;
    }
    short revents = 0;
    // Anything but 1 from the wait, or a descriptor poll reports as invalid, is a failure.
    if (http_socket_wait(_fd, events, _wake_fd, timeout_ms, &revents) != 1 || (revents & POLLNVAL))
        return -1;
    return 1;
}

ssize_t HttpConnection::Receive(void* buffer, size_t length)
{
    if (_fd < 0)
        return -1;
    if (!_tls) {
        ssize_t got = http_socket_read(_fd, _wake_fd, buffer, length, _stall_ms);
        // Over plain TCP, a 0 from the socket counts as a clean end.
        if (got == 0)
            _ended_cleanly = true;
        return got;
    }
    // SSL_read takes an int, so large requests are cut to INT_MAX.
    int want = static_cast<int>(std::min<size_t>(length, INT_MAX));
    for (;;) {
        ERR_clear_error();
        // errno and the error queue are reset before each call because WaitTls reads both to
        // classify a failure.
        errno = 0;
        int got = SSL_read(_tls, buffer, want);
        if (got > 0)
            return got;
        // Retries SSL_read after each wait until data arrives; a 0 or -1 from WaitTls is passed on
        // as the result.
        int waited = WaitTls(got, _stall_ms);
        if (waited != 1)
            return waited;
    }
}

ssize_t HttpConnection::Read(void* buffer, size_t length)
{
    if (length == 0)
        return 0;
    // Bytes left by ReadLine are served first, without joining fresh ones: 300 buffered bytes and
    // a request for 1000 return 300.
    if (_buffer_start < _buffer_end) {
        size_t count = std::min(length, _buffer_end - _buffer_start);
        memcpy(buffer, _buffer.get() + _buffer_start, count);
        _buffer_start += count;
        return static_cast<ssize_t>(count);
    }
    return Receive(buffer, length);
}

bool HttpConnection::ReadLine(std::string* line, size_t limit)
{
    line->clear();
    // The buffer is allocated on the first line read, so a connection used only through Read never
    // holds one.
    if (!_buffer) {
        _buffer.reset(new (std::nothrow) char[RECEIVE_BUFFER_SIZE]);
        if (!_buffer)
            return false;
    }
    for (;;) {
        if (_buffer_start == _buffer_end) {
            // Refills only when empty, from offset 0, so a line may be gathered across several
            // refills.
            ssize_t got = Receive(_buffer.get(), RECEIVE_BUFFER_SIZE);
            if (got <= 0)
                return false;
            _buffer_start = 0;
            _buffer_end = static_cast<size_t>(got);
        }
        const char* start = _buffer.get() + _buffer_start;
        size_t available = _buffer_end - _buffer_start;
        const char* newline = static_cast<const char*>(memchr(start, '\n', available));
        size_t take = newline ? static_cast<size_t>(newline - start) : available;
        // The limit counts a trailing "\r" too, since that is removed only after the whole line
        // has been read.
        if (line->size() + take > limit)
            return false;
        line->append(start, take);
        _buffer_start += take;
        if (newline) {
            _buffer_start++;
            break;
        }
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return true;
}

bool HttpConnection::WriteAll(const char* data, size_t length)
{
    if (_fd < 0)
        return false;
    // The plain path succeeds only when the helper reports the full length.
    if (!_tls)
        return http_socket_write_all(_fd, _wake_fd, data, length, _stall_ms) == static_cast<ssize_t>(length);
    size_t written = 0;
    while (written < length) {
        ERR_clear_error();
        errno = 0;
        // With partial writes enabled, SSL_write may send only part of a chunk, and the loop
        // advances by what went out.
        int sent = SSL_write(_tls, data + written, static_cast<int>(std::min<size_t>(length - written, INT_MAX)));
        if (sent > 0) {
            written += static_cast<size_t>(sent);
            continue;
        }
        // A wait for read or write is retried; an ended peer (0) or any failure ends the write
        // with false.
        if (WaitTls(sent, _stall_ms) != 1)
            return false;
    }
    return true;
}
