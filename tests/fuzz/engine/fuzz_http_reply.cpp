// Feeds arbitrary bytes to the HTTP client as a server's reply: a loopback
// server in this process answers every connection with the input and closes
// it; the client opens (with credentials, so challenges are answered), reads
// everything in odd-sized pieces, asks what it learnt of the body's framing
// and range, and seeks once.
//
//   build-asan/tests/fuzz/fuzz_http_reply -max_total_time=60 -max_len=4096 \
//       tests/data/http   (the reply fixtures make a good seed corpus)
#include <cstdint>
#include <string>

#include "engine/net/CHttpEasy.h"
#include "tests/fuzz/engine/fuzz_reply_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzReplyServer* server = new FuzzReplyServer;
    static const std::string url = "http://user:pw@127.0.0.1:" + std::to_string(server->port()) + "/fuzz";
    server->SetReplies({std::string(reinterpret_cast<const char*>(data), size)}, true);

    CHttpEasy http(url.c_str());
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
