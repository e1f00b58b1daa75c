// Feeds arbitrary bytes to the HTTP client as a server's reply: a loopback
// server in this process answers every connection with the input and closes
// it; the client opens (with credentials, so challenges are answered), reads
// everything in odd-sized pieces, asks what it learnt of the body's framing
// and range, and seeks once.
//
//   build-asan/tests/fuzz/fuzz_http_reply -max_total_time=60 -max_len=4096 \
//       tests/data/http   (the reply fixtures make a good seed corpus)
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

#include "net/CHttpEasy.h"

namespace {

// Serves the current input to every connection, one connection at a time,
// for the life of the process.
class ReplayServer {
public:
    ReplayServer()
    {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(_fd, 16) != 0)
            abort();
        socklen_t length = sizeof address;
        getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length);
        _url = "http://user:pw@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/fuzz";
        std::thread([this] { Run(); }).detach();
    }

    void SetReply(const uint8_t* data, size_t size)
    {
        std::lock_guard<std::mutex> hold(_lock);
        _reply.assign(reinterpret_cast<const char*>(data), size);
    }

    const std::string& url() const { return _url; }

private:
    void Run()
    {
        for (;;) {
            int client = accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string reply;
            {
                std::lock_guard<std::mutex> hold(_lock);
                reply = _reply;
            }
            // The request head first, so the reply is not refused unread.
            std::string head;
            char buffer[2048];
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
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
    std::string _url;
    std::mutex _lock;
    std::string _reply;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ReplayServer* server = new ReplayServer;
    server->SetReply(data, size);

    CHttpEasy http(server->url().c_str());
    http.SetMaxRedirects(0);  // never leave the loopback server
    http.SetConnectTimeout(1000);
    http.SetStallTimeout(2000);
    http.SetAcceptEncoding(size % 2 == 0);
    if (!http.Open(nullptr))
        return 0;
    uint64_t first = 0, last = 0, total = 0;
    if (http.GetContentRange(&first, &last, &total) && !(first <= last && last < total))
        abort();
    http.IsContentEncoded();
    char buffer[3000];
    int block = 1 + static_cast<int>(size % 2999);
    for (int rounds = 0; rounds < 100000; rounds++) {
        int got = http.Read(buffer, block);
        if (got <= 0)
            break;
        block = 1 + (block * 7 + got) % 2999;
    }
    http.IsBodyComplete();
    http.Seek(size / 2);
    http.Read(buffer, sizeof buffer);
    http.GetSize();
    http.IsSeekable();
    http.HasFailed();
    http.Close();
    return 0;
}
