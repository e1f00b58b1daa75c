#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace {

constexpr size_t MAX_REQUEST_HEAD = 64 * 1024;

}  // namespace

int LoopbackConnection::WaitReadable(int ms)
{
    for (;;) {
        // A stop is tested before the timeout and data cases, so it wins even when the socket is
        // also readable.
        pollfd fds[2] = {{_fd, POLLIN, 0}, {_stop_fd, POLLIN, 0}};
        int n = poll(fds, 2, ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (fds[1].revents & POLLIN))
            return -1;
        if (n == 0)
            return 0;
        return 1;
    }
}

bool LoopbackConnection::ReadRequestHead(std::string* head)
{
    for (;;) {
        // The whole buffer is searched first, so a second pipelined head that arrived in an
        // earlier recv is returned without reading again.
        size_t end = _pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            *head = _pending.substr(0, end + 4);
            _pending.erase(0, end + 4);
            return true;
        }
        // The check runs only after a failed search, so the buffer can pass 64 KiB by up to one
        // 4096-byte read before the call gives up.
        if (_pending.size() > MAX_REQUEST_HEAD)
            return false;
        if (WaitReadable(-1) != 1)
            return false;
        char buffer[4096];
        ssize_t got = recv(_fd, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false;
        _pending.append(buffer, static_cast<size_t>(got));
    }
}

bool LoopbackConnection::SendAll(const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        pollfd fds[2] = {{_fd, POLLOUT, 0}, {_stop_fd, POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // POLLERR or POLLHUP on the socket means the peer is gone, so no send is tried.
        if (n < 0 || (fds[1].revents & POLLIN) || (fds[0].revents & (POLLERR | POLLHUP)))
            return false;
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE
        // in the test process.
        ssize_t sent = send(_fd, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

bool LoopbackConnection::Pause(int ms)
{
    pollfd fd = {_stop_fd, POLLIN, 0};
    // An interrupted poll restarts with the full `ms`. The result is true when the time ran out
    // without a stop byte.
    while (poll(&fd, 1, ms) < 0 && errno == EINTR) {
    }
    return !(fd.revents & POLLIN);
}

void LoopbackConnection::HoldOpen()
{
    char sink[4096];
    // Bytes the peer sends are read and dropped. The loop ends on peer close (recv returns 0), a
    // hard recv error or a stop.
    while (WaitReadable(-1) == 1) {
        ssize_t got = recv(_fd, sink, sizeof sink, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return;
    }
}

LoopbackServer::LoopbackServer()
{
    if (pipe2(_stop_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    _listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listen_fd < 0)
        throw std::runtime_error("socket failed");
    int on = 1;
    setsockopt(_listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free port. getsockname then reads the one it chose.
    address.sin_port = 0;
    if (bind(_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(_listen_fd, 64) != 0)
        throw std::runtime_error("bind/listen failed");
    socklen_t length = sizeof address;
    getsockname(_listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.sin_port);
}

LoopbackServer::~LoopbackServer()
{
    Stop();
    // The descriptors are closed only after Stop() has joined every thread that polls them.
    close(_listen_fd);
    close(_stop_pipe[0]);
    close(_stop_pipe[1]);
}

std::string LoopbackServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

void LoopbackServer::Start()
{
    _acceptor = std::thread([this] { AcceptLoop(); });
}

void LoopbackServer::Stop()
{
    {
        std::lock_guard<std::mutex> hold(_threads_lock);
        // Repeat calls return here, so no second byte is written and no thread is joined twice.
        if (_stopped)
            return;
        _stopped = true;
    }
    char byte = 1;
    (void)!write(_stop_pipe[1], &byte, 1);
    // joinable() is false when Start() never ran.
    if (_acceptor.joinable())
        _acceptor.join();
    // The acceptor has ended, so no new connection thread can appear.
    for (std::thread& thread : _connections)
        thread.join();
    _connections.clear();
}

void LoopbackServer::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{_listen_fd, POLLIN, 0}, {_stop_pipe[0], POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (fds[1].revents & POLLIN))
            return;
        int fd = accept4(_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept goes back to polling instead of ending the loop.
        if (fd < 0)
            continue;
        int on = 1;
        // Disables Nagle's algorithm so small replies and partial bodies leave at once.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The index comes from the same counter connection_count() reads, giving 0, 1, 2 in accept
        // order.
        int index = _accepted.fetch_add(1);
        std::lock_guard<std::mutex> hold(_threads_lock);
        _connections.emplace_back([this, fd, index] {
            LoopbackConnection connection(fd, _stop_pipe[0]);
            Serve(connection, index);
            // Each connection thread closes its own socket. The stop pipe is shared by all of them
            // and stays owned by the server.
            close(fd);
        });
    }
}

std::string RequestMethod(const std::string& head)
{
    size_t space = head.find(' ');
    // Everything before the first space, e.g. "GET" from "GET /a HTTP/1.1".
    return space == std::string::npos ? std::string() : head.substr(0, space);
}

std::string RequestTarget(const std::string& head)
{
    size_t first = head.find(' ');
    if (first == std::string::npos)
        return {};
    size_t second = head.find(' ', first + 1);
    size_t line_end = head.find("\r\n");
    // The second space must lie on the request line. E.g. "GET /a HTTP/1.1\r\n" gives first 3 and
    // second 6, so substr(4, 2) is "/a".
    if (second == std::string::npos || second > line_end)
        return {};
    return head.substr(first + 1, second - first - 1);
}

std::string RequestHeader(const std::string& head, const std::string& name)
{
    // The scan starts after the request line and walks one header line at a time. It stops at the
    // blank line (end == start) or at text with no further CRLF.
    size_t line = head.find("\r\n");
    while (line != std::string::npos) {
        size_t start = line + 2;
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos || end == start)
            break;
        size_t colon = head.find(':', start);
        // The name must match its full length up to the colon, so "Range" does not match a
        // "Ranges:" line.
        if (colon != std::string::npos && colon < end && colon - start == name.size()
            && strncasecmp(head.c_str() + start, name.c_str(), name.size()) == 0) {
            size_t value = colon + 1;
            while (value < end && head[value] == ' ')
                value++;
            return head.substr(value, end - value);
        }
        line = end;
    }
    return {};
}
