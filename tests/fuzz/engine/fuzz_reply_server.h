// Shared loopback server of the network fuzz targets: it answers the n-th
// connection after SetReplies() with the n-th reply, after reading the
// request head so the reply is not refused unread. Past the last reply it
// either repeats the last one or closes the connection unanswered. It runs
// one connection at a time for the life of the process.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class FuzzReplyServer {
public:
    FuzzReplyServer()
    {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(_fd, 16) != 0)
            abort();
        socklen_t length = sizeof address;
        getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        std::thread([this] { Run(); }).detach();
    }

    // `repeat_last`: connections past the last reply get the last one again
    // instead of being closed unanswered.
    void SetReplies(std::vector<std::string> replies, bool repeat_last)
    {
        std::lock_guard<std::mutex> hold(_lock);
        _replies = std::move(replies);
        _repeat_last = repeat_last;
        _next = 0;
    }

    int port() const { return _port; }

private:
    void Run()
    {
        for (;;) {
            int client = accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string reply;
            bool have = false;
            {
                std::lock_guard<std::mutex> hold(_lock);
                if (_next < _replies.size()) {
                    reply = _replies[_next++];
                    have = true;
                } else if (_repeat_last && !_replies.empty()) {
                    reply = _replies.back();
                    have = true;
                }
            }
            std::string head;
            char buffer[2048];
            while (have && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                pollfd fd = {client, POLLIN, 0};
                if (poll(&fd, 1, 1000) <= 0)
                    break;
                ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                head.append(buffer, static_cast<size_t>(got));
            }
            size_t sent = 0;
            while (sent < reply.size()) {
                ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            close(client);
        }
    }

    int _fd = -1;
    int _port = 0;
    std::mutex _lock;
    std::vector<std::string> _replies;  // guarded by _lock
    bool _repeat_last = false;          // guarded by _lock
    size_t _next = 0;                   // guarded by _lock
};
