// Fault switches and codings: failing, dropping, stalling and throttling
// chosen paths, refusing ranges, gzip and chunked bodies; switched by the
// control endpoint or by the request's own "demo_*" parameters.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <thread>

#include "tests/demo/demo_client.h"
#include "tests/support/temp_dir.h"

using nlohmann::json;

namespace {

// One raw exchange: sends a GET and reads until the server closes or 10 s pass.
std::string RawGet(int port, const std::string& target, const std::string& extraHeaders = "") {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return "";
    }
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders + "\r\n";
    if (send(fd, request.data(), request.size(), 0) < 0) {
        close(fd);
        return "";
    }
    std::string reply;
    char buf[8192];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return reply;
}

std::string Gunzip(const std::string& data) {
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
        return "";
    std::string out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    char buf[16384];
    int rc;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : "";
}

httplib::Result Post(const DemoService& service, const std::string& path, const std::string& body, const char* type) {
    auto client = DemoClient(service);
    return client.Post(path, body, type);
}

void SwitchOn(const DemoService& service, const std::string& query) {
    auto res = DemoGet(service, "/control/fault?" + query);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
}

} // namespace

TEST(DemoFaults, FailSwitchAnswersTheStatusOnChosenPathsForAsManyRequestsAsAsked) {
    DemoService service;
    START_DEMO_SERVICE(service);
    SwitchOn(service, "match=hls/seg1.ts&demo_fail=503&times=2");
    auto status = [&](const std::string& target) {
        auto res = DemoGet(service, target);
        return res ? res->status : -1;
    };
    EXPECT_EQ(status("/media/a/hls/seg0.ts"), 200);
    EXPECT_EQ(status("/media/a/hls/seg1.ts"), 503);
    EXPECT_EQ(status("/media/b/hls/seg1.ts"), 503);
    EXPECT_EQ(status("/media/a/hls/seg1.ts"), 200) << "the rule was used up";
    // The same switch for one request, and on a catalogue answer.
    EXPECT_EQ(status("/media/a/hls/seg1.ts?demo_fail=404"), 404);
    EXPECT_EQ(status("/zt_list?cat_1=xwzx&cat_2=&show_num=20&page=1&demo_fail=500"), 500);

    SwitchOn(service, "match=/zt_list&demo_fail=502");
    EXPECT_EQ(status("/zt_list?cat_1=xwzx&cat_2=&show_num=20&page=1"), 502);
    json rules = DemoJson(service, "/control/faults");
    EXPECT_EQ(rules["faults"].size(), 1u);
    DemoGet(service, "/control/reset");
    EXPECT_EQ(status("/zt_list?cat_1=xwzx&cat_2=&show_num=20&page=1"), 200);
}

TEST(DemoFaults, DropClosesTheConnectionAfterTheGivenBytes) {
    DemoService service;
    START_DEMO_SERVICE(service);
    const std::string file = ReadFileBytes(DemoService::SharedMediaDir() + "/a/hls/seg0.ts");
    for (const char* target : {"/media/a/hls/seg0.ts?demo_drop=1000", "/media/a/hls/seg0.ts?demo_drop=1000&demo_chunked=1"}) {
        SCOPED_TRACE(target);
        std::string reply = RawGet(service.port(), target);
        size_t head = reply.find("\r\n\r\n");
        ASSERT_NE(head, std::string::npos) << reply.substr(0, 200);
        if (std::string(target).find("chunked") == std::string::npos) {
            EXPECT_NE(reply.find("Content-Length: " + std::to_string(file.size())), std::string::npos);
            EXPECT_EQ(reply.size() - head - 4, 1000u);
            EXPECT_TRUE(reply.compare(head + 4, std::string::npos, file, 0, 1000) == 0);
        } else {
            EXPECT_NE(reply.find("Transfer-Encoding: chunked"), std::string::npos);
            EXPECT_EQ(reply.find("\r\n0\r\n\r\n"), std::string::npos) << "no last chunk";
        }
    }
    auto client = DemoClient(service);
    auto res = client.Get("/media/a/hls/seg0.ts?demo_drop=5000");
    EXPECT_FALSE(res && res->status == 200 && res->body.size() == file.size());
}

TEST(DemoFaults, RefusedRangesAnswerTheWholeBodyWithoutAdvertisingRanges) {
    DemoService service;
    START_DEMO_SERVICE(service);
    const std::string file = ReadFileBytes(DemoService::SharedMediaDir() + "/a/part1.flv");
    SwitchOn(service, "match=.hlv&demo_norange=1");
    for (const char* target : {"/media/a/part1.hlv", "/media/a/part1.flv?demo_norange=1"}) {
        SCOPED_TRACE(target);
        auto res = DemoGet(service, target, {{"Range", "bytes=100-199"}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_FALSE(res->has_header("Accept-Ranges"));
        EXPECT_FALSE(res->has_header("Content-Range"));
        EXPECT_TRUE(res->body == file);
    }
}

TEST(DemoFaults, ThrottledAndStalledTransfersStillDeliverWhileOthersAreServed) {
    DemoService service;
    START_DEMO_SERVICE(service);
    const std::string file = ReadFileBytes(DemoService::SharedMediaDir() + "/a/hls/seg0.ts");
    ASSERT_GT(file.size(), 20000u);
    SwitchOn(service, "match=a/hls/seg0.ts&demo_rate=" + std::to_string(file.size() / 2));
    SwitchOn(service, "match=c/hls/seg0.ts&demo_stall=1500");

    std::string throttled, stalled;
    auto begin = std::chrono::steady_clock::now();
    double throttledSeconds = 0, stalledSeconds = 0;
    std::thread slow([&] {
        auto res = DemoGet(service, "/media/a/hls/seg0.ts");
        throttledSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (res)
            throttled = res->body;
    });
    std::thread stall([&] {
        auto res = DemoGet(service, "/media/c/hls/seg0.ts");
        stalledSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (res)
            stalled = res->body;
    });
    // Meanwhile other requests are answered.
    auto other = DemoGet(service, "/media/b/hls/seg0.ts");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    slow.join();
    stall.join();
    EXPECT_TRUE(throttled == file);
    EXPECT_GE(throttledSeconds, 1.5) << "two seconds' worth at the set rate";
    EXPECT_EQ(stalled, ReadFileBytes(DemoService::SharedMediaDir() + "/c/hls/seg0.ts"));
    EXPECT_GE(stalledSeconds, 1.4);

    // A client that gives up during a stall sees a time-out.
    SwitchOn(service, "match=a/hls/seg2.ts&demo_stall=20000");
    auto client = DemoClient(service);
    client.set_read_timeout(1);
    auto res = client.Get("/media/a/hls/seg2.ts");
    EXPECT_FALSE(res);
}

TEST(DemoFaults, GzipAndChunkedBodiesWhenAskedOrForced) {
    DemoService service;
    START_DEMO_SERVICE(service);
    const std::string list = "/zt_list?channel=video&cat_1=xwzx&cat_2=&show_num=20&show_all=1&page=1&format=json&tag=1";
    auto plain = DemoGet(service, list);
    ASSERT_TRUE(plain);
    ASSERT_FALSE(plain->has_header("Content-Encoding"));
    // Items are dated from the moment of the answer: compare without dates.
    auto undated = [](const std::string& body) {
        json j = json::parse(body, nullptr, false);
        if (j.is_object())
            for (auto& item : j["result"]["data"])
                item.erase("createtime");
        return j;
    };
    struct Case {
        std::string target;
        std::string acceptEncoding;
        bool gzip;
    };
    const Case cases[] = {
        {list, "gzip, deflate", true},
        {list, "deflate", false}, // what the content client sends
        {list + "&demo_gzip=1", "", true},
        {"/media/a/hls/index.m3u8", "gzip", true},
        {"/media/a/hls/seg0.ts", "gzip", false}, // media are not compressed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " / " + c.acceptEncoding);
        httplib::Headers h;
        if (!c.acceptEncoding.empty())
            h.emplace("Accept-Encoding", c.acceptEncoding);
        auto res = DemoGet(service, c.target, h);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->get_header_value("Content-Encoding"), c.gzip ? "gzip" : "");
        if (c.gzip && c.target == list) {
            EXPECT_EQ(undated(Gunzip(res->body)), undated(plain->body));
        }
    }
    std::string chunked = RawGet(service.port(), list + "&demo_chunked=1");
    EXPECT_NE(chunked.find("Transfer-Encoding: chunked"), std::string::npos);
    EXPECT_NE(chunked.find("\r\n0\r\n\r\n"), std::string::npos);
    auto decoded = DemoGet(service, list + "&demo_chunked=1");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(undated(decoded->body), undated(plain->body));

    // The request log shows what the client sent.
    json log = DemoJson(service, "/control/requests?path=/media/a/hls/seg0.ts");
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(log.back()["headers"].value("Accept-Encoding", ""), "gzip");
}

TEST(DemoFaults, HostileRequestsGetClearAnswersAndTheServiceStaysUp) {
    DemoService service;
    START_DEMO_SERVICE(service);
    struct Case {
        std::string target;
        std::string range;
        int status;
    };
    const Case cases[] = {
        {"/media/a/hls/seg0.ts", "bytes=99999999999999999999-", 416},
        {"/media/a/hls/seg0.ts", "bytes=abc", 416},
        {"/media/a/hls/seg0.ts", "bytes=5-3", 416}, // refused by the HTTP library before routing
        {"/media/a/hls/seg0.ts", "bytes=-99999999999999999999", 416},
        {"/media/a/part1.hlv?start=-5", "", 416},
        {"/media/a/part1.hlv?start=99999999999999999999", "", 416},
        {"/media/a/part1.hlv?start=abc", "", 200},
        {"/media/a/%2e%2e/%2e%2e/manifest.json", "", 404},
        {"/media/zz/clip.mp4", "", 404},
        {"/live/99999999999999999999/seg_99999999999999999999.ts", "", 200},
        {"/playurl/v_play?app_key=9057261402&vid=-7", "", 200},
        {"/zt_list?cat_1=xwzx&show_num=-5&page=-9", "", 200},
        {"/intravideo/srm.php?qjson=%ff%fe%20x_where:type==99999999999&num=99999&start=-1", "", 200},
        {"/page/info?channel=sp&newsid=x&page=2147483647", "", 200},
        {"/video_pc_client/program_list?sdate=99999999&app_key=8520946137", "", 200},
        {"/api/getVideoInfo.php?url=%00%ff", "", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " " + c.range);
        httplib::Headers h;
        if (!c.range.empty())
            h.emplace("Range", c.range);
        auto res = DemoGet(service, c.target, h);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (res->get_header_value("Content-Type").find("json") != std::string::npos) {
            EXPECT_FALSE(json::parse(res->body, nullptr, false).is_discarded());
        }
    }
    auto multipart = Post(service, "/2/statuses/upload.json", "garbage", "multipart/form-data; boundary=x");
    ASSERT_TRUE(multipart);
    EXPECT_GE(multipart->status, 400);
    auto alive = DemoGet(service, "/");
    ASSERT_TRUE(alive);
    EXPECT_EQ(alive->status, 200);
}
