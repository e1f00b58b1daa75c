/*
 * Implements the client's sockets: every wait polls the socket together with the WakeChannel's
 * pipe read end, so a write to the pipe from another thread ends any connect, read or write wait.
 * WakeChannel keeps a killed flag next to the pipe, so an Abort that comes before EnsurePipe still
 * signals the pipe once it is made. http_socket_connect resolves the host and hands each address
 * to ConnectOne. Reads and writes go through http_socket_wait before each system call.
 */
#include "engine/net/http_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "engine/support/ffp_sync.h"
#include "engine/support/ffp_thread.h"

namespace {

// Guards every WakeChannel's flags and descriptors: Abort() runs on another
// thread than the one that creates and closes the pipe.
pthread_mutex_t g_wake_lock = PTHREAD_MUTEX_INITIALIZER;

constexpr size_t WAKE_BYTES = 8;

void WriteWakeBytes(int fd)
{
    static const char kBytes[WAKE_BYTES] = {};
    // Non-blocking: a full pipe is already signalled.
    ssize_t ignored = write(fd, kBytes, WAKE_BYTES);
    (void)ignored;
}

// An error, hang-up or invalid bit on the pipe counts as signalled too. A negative fd means no
// pipe was polled.
bool PipeSignalled(const pollfd& pipe_poll)
{
    return pipe_poll.fd >= 0 && (pipe_poll.revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL));
}

}  // namespace

// The pipe is checked before the timeout and before the socket's result, so a signalled pipe
// returns -1 even when the socket is ready too. EINTR restarts poll.
int http_socket_wait(int fd, short events, int wake_fd, int timeout_ms, short* revents)
{
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
        // With no pipe only fds[0] is polled; fds[1] keeps revents 0, and its negative fd keeps
        // PipeSignalled false.
        int n = poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (PipeSignalled(fds[1]))
            return -1;
        if (n == 0)
            return 0;
        *revents = fds[0].revents;
        return 1;
    }
}

namespace {

int ConnectOne(const addrinfo* address, int wake_fd, int timeout_ms)
{
    int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
    if (fd < 0)
        return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (address->ai_family == AF_INET6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (connect(fd, address->ai_addr, address->ai_addrlen) == 0)
        return fd;
    // On a non-blocking socket, EINTR like EINPROGRESS leaves the connection under way, so both
    // wait for writability. The outcome is then read from SO_ERROR.
    if (errno != EINPROGRESS && errno != EINTR) {
        close(fd);
        return -1;
    }
    short revents = 0;
    if (http_socket_wait(fd, POLLOUT, wake_fd, timeout_ms < 0 ? -1 : timeout_ms, &revents) == 1) {
        int error = 0;
        socklen_t length = sizeof error;
        if ((revents & POLLOUT) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            return fd;
    }
    close(fd);
    return -1;
}

}  // namespace

// The lock is taken because Abort on another thread may write to these descriptors.
WakeChannel::~WakeChannel()
{
    pthread_mutex_lock(&g_wake_lock);
    CloseDescriptors();
    pthread_mutex_unlock(&g_wake_lock);
}

void WakeChannel::CloseDescriptors()
{
    if (_read_fd >= 0)
        close(_read_fd);
    if (_write_fd >= 0)
        close(_write_fd);
    _read_fd = _write_fd = -1;
}

void WakeChannel::Reset(void* context)
{
    pthread_mutex_lock(&g_wake_lock);
    CloseDescriptors();
    // An abort that came before this request began still holds: the caller
    // asked for it, and the thread that sent it will not send it again.
    if (_closed)
        _killed = false;
    _closed = false;
    _context = context;
    pthread_mutex_unlock(&g_wake_lock);
}

bool WakeChannel::EnsurePipe()
{
    int state = ffp_cancel_disable();
    pthread_mutex_lock(&g_wake_lock);
    // If a kill came while there was no pipe, the write in Abort was skipped. The new pipe is
    // signalled here, so the first wait still returns at once.
    bool ok = _read_fd >= 0;
    if (!ok) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            _read_fd = fds[0];
            _write_fd = fds[1];
            if (_killed)
                WriteWakeBytes(_write_fd);
            ok = true;
        }
    }
    pthread_mutex_unlock(&g_wake_lock);
    ffp_cancel_restore(state);
    return ok;
}

void WakeChannel::Abort()
{
    int state = ffp_cancel_disable();
    pthread_mutex_lock(&g_wake_lock);
    // Only the first Abort of a cycle writes. Later ones, and any after Close, change nothing.
    if (!_closed && !_killed) {
        _killed = true;
        if (_write_fd >= 0)
            WriteWakeBytes(_write_fd);
    }
    pthread_mutex_unlock(&g_wake_lock);
    ffp_cancel_restore(state);
}

void WakeChannel::Close()
{
    pthread_mutex_lock(&g_wake_lock);
    _closed = true;
    // Setting killed along with closed means a pipe made by EnsurePipe after Close is signalled at
    // once. The next Reset clears killed, because closed is set.
    _killed = true;
    CloseDescriptors();
    pthread_mutex_unlock(&g_wake_lock);
}

int http_socket_connect(const std::string& host, int port, int wake_fd, int timeout_ms)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The service is the decimal port, so getaddrinfo does no service-name look-up.
    hints.ai_flags = AI_NUMERICSERV;
    std::string service = std::to_string(port);
    addrinfo* found = nullptr;
    // A look-up cancelled halfway would leak its resolver state.
    int state = ffp_cancel_disable();
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    ffp_cancel_restore(state);
    if (rc != 0 || !found)
        return -1;
    int fd = -1;
    // Addresses are tried in the order returned, each with the full timeout, until one connects.
    // Once the pipe is signalled, each remaining attempt gives up at its first wait.
    for (const addrinfo* address = found; address && fd < 0; address = address->ai_next)
        fd = ConnectOne(address, wake_fd, timeout_ms);
    freeaddrinfo(found);
    if (fd >= 0) {
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    }
    return fd;
}

ssize_t http_socket_read(int fd, int wake_fd, void* buffer, size_t length, int stall_ms)
{
    for (;;) {
        short revents = 0;
        // A stall, a wake and a poll failure all give -1, so the caller cannot tell them apart.
        if (http_socket_wait(fd, POLLIN, wake_fd, stall_ms < 0 ? -1 : stall_ms, &revents) != 1)
            return -1;
        ssize_t got = read(fd, buffer, length);
        if (got >= 0)
            return got;
        // EAGAIN after a readiness report loops back to poll. The POLLNVAL check stops that loop
        // on an invalid descriptor.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (revents & POLLNVAL)
            return -1;
    }
}

ssize_t http_socket_write_all(int fd, int wake_fd, const char* data, size_t length, int stall_ms)
{
    size_t written = 0;
    while (written < length) {
        short revents = 0;
        if (http_socket_wait(fd, POLLOUT, wake_fd, stall_ms < 0 ? -1 : stall_ms, &revents) != 1)
            break;
        // An error or hang-up ends the loop before send, and the count written so far is returned.
        if (revents & (POLLERR | POLLHUP | POLLNVAL))
            break;
        ssize_t sent = send(fd, data + written, length - written, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            break;
        }
        written += static_cast<size_t>(sent);
    }
    ffp_test_cancel();
    // With 100 bytes asked, 40 sent and then a stall, the result is 40; with nothing sent it is
    // -1; with length 0 it is 0.
    return written == 0 && length > 0 ? -1 : static_cast<ssize_t>(written);
}
