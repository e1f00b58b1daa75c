/*
 * Listens on a loopback TCP port chosen by the system, serves one browser request at a time on its
 * own thread, and passes any "code=" value from the request target to the handler on the main
 * loop. start binds, records the port for redirectURI and starts serve; stop writes to the wake
 * pipe, joins the thread and closes every descriptor, and the destructor calls stop.
 */
#include "app/microblog/LoopbackCodeReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/RunLoop.h"

namespace {

constexpr size_t kMaxRequestHead = 16 * 1024;  // a browser's request line and headers
constexpr int kReadTimeoutMs = 5000;

// Reads up to the end of the request line; empty on time-out or error.
std::string readRequestLine(int fd)
{
    std::string head;
    char buffer[1024];
    // Without a CRLF within 16 KiB the result is empty.
    while (head.size() < kMaxRequestHead) {
        auto eol = head.find("\r\n");
        if (eol != std::string::npos)
            return head.substr(0, eol);
        pollfd p{fd, POLLIN, 0};
        // Gives up after 5 seconds without data, or on a poll error.
        if (poll(&p, 1, kReadTimeoutMs) <= 0)
            return {};
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // 0 means the browser closed the connection.
        if (n <= 0)
            return {};
        head.append(buffer, size_t(n));
    }
    return {};
}

void answer(int fd, bool gotCode)
{
    const std::string page = gotCode ? "<html><head><meta charset=\"utf-8\"></head><body>登录</body></html>"
                                     : "<html><head><meta charset=\"utf-8\"></head><body></body></html>";
    // Content-Length counts the UTF-8 bytes of the page, not its characters.
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                        "Content-Length: " +
                        std::to_string(page.size()) + "\r\n\r\n" + page;
    // MSG_NOSIGNAL turns a closed browser socket into an error instead of SIGPIPE; the result is
    // not checked.
    send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
}

}  // namespace

LoopbackCodeReceiver::~LoopbackCodeReceiver() { stop(); }

bool LoopbackCodeReceiver::start(CodeHandler onCode)
{
    // A second start first stops the old thread and listener.
    stop();
    _onCode = std::move(onCode);
    _listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listener < 0)
        return false;
    // The zeroed address leaves port 0, so the system picks a free port and getsockname reads it
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(_listener, 4) != 0 ||
        getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe(_wake) != 0) {
        stop();
        return false;
    }
    _port = ntohs(address.sin_port);
    // The thread uses `this`; the destructor's stop joins it before members go away.
    _thread = std::thread([this] { serve(); });
    return true;
}

void LoopbackCodeReceiver::stop()
{
    if (_thread.joinable()) {
        char byte = 1;
        (void)!write(_wake[1], &byte, 1);
        _thread.join();
    }
    // Each descriptor is set to -1, so a second stop closes nothing twice.
    for (int* fd : {&_listener, &_wake[0], &_wake[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    _port = 0;
}

std::string LoopbackCodeReceiver::redirectURI() const
{
    return "http://127.0.0.1:" + std::to_string(_port) + "/";
}

void LoopbackCodeReceiver::serve()
{
    while (true) {
        pollfd fds[2] = {{_listener, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        // The wake pipe is checked before accept, so stop wins even with a connection waiting.
        if (fds[1].revents)
            return;
        int client = accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // "GET /?code=abc HTTP/1.1": the target sits between the two blanks.
        std::string line = readRequestLine(client);
        std::string target;
        auto first = line.find(' ');
        auto last = line.rfind(' ');
        if (first != std::string::npos && last > first)
            target = line.substr(first + 1, last - first - 1);
        // The prefix has no "code=", so only the target can match; "/?code=abc" gives the code
        // "abc".
        std::string address = "http://127.0.0.1:" + std::to_string(_port) + target;
        auto at = address.find("code=");
        answer(client, at != std::string::npos);
        close(client);
        if (at != std::string::npos) {
            std::string code = address.substr(at + 5);
            // The handler is copied into the task, so the main-thread call does not read _onCode
            // later.
            CodeHandler handler = _onCode;
            platform::runOnMain([handler, code] { handler(code); });
        }
    }
}
