// What clients send: the microblog grant and posts, comments and replies,
// feedback, push registrations, reminders and advertisement tracking, all
// kept by the service and readable under /control/received.
#include <regex>

#include "tests/demo/demo_client.h"
#include "tests/support/temp_dir.h"

using nlohmann::json;

namespace {

// Content type used by Post when no other is given.
const char FORM[] = "application/x-www-form-urlencoded";
// The boundary is written both into the multipart body and into the Content-Type header; the
// server can only split the parts if the two agree.
const char BOUNDARY[] = "293iosfksdfkiowjksdf31jsiuwq003s02dsaffafass3qw";
const char APP_ID[] = "0a1b2c3d-4e5f-6a7b-8c9d-0e1f-2a3b4c5d";

// Sends each request through a fresh DemoClient; the Result is false when no answer came back,
// which every caller checks before reading it.
httplib::Result Post(const DemoService& service, const std::string& path, const std::string& body,
                     const char* type = FORM) {
    auto client = DemoClient(service);
    return client.Post(path, body, type);
}

// Lists what the service has recorded of one kind, read back through the control address.
json Received(const DemoService& service, const std::string& kind) {
    return DemoJson(service, "/control/received?kind=" + kind);
}

// Gets a microblog token by password grant with the demo account; returns an empty string when the
// request got no answer.
std::string Token(const DemoService& service) {
    auto res = Post(service, "/oauth2/access_token",
                    "client_id=4702615938&client_secret=s&grant_type=password&redirect_uri=http%3A%2F%2F&username=" +
                        Encode("demo@vexa.test") + "&password=vexa1234");
    if (!res)
        return "";
    return json::parse(res->body, nullptr, false).value("access_token", "");
}

// Gives -1 for no answer, -2 when the body is not JSON with result.status as an object, -3 when
// the code is missing, and otherwise the service's own code, so a failed transport is told apart
// from a refused request.
int StatusCode(const httplib::Result& res) {
    if (!res)
        return -1;
    json j = json::parse(res->body, nullptr, false);
    if (!j.is_object() || !j["result"].is_object() || !j["result"]["status"].is_object())
        return -2;
    return j["result"]["status"].value("code", -3);
}

} // namespace

TEST(DemoPosts, MicroblogPasswordGrantStatusPostsAndTokenErrors) {
    DemoService service;
    START_DEMO_SERVICE(service);
    auto wrong = Post(service, "/oauth2/access_token",
                      "client_id=k&client_secret=s&grant_type=password&redirect_uri=http%3A%2F%2F&username=tester&password=nope");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 400);
    // A wrong password is answered 400 with error_code 21325, and no token is issued.
    EXPECT_EQ(json::parse(wrong->body).value("error_code", 0), 21325);

    auto granted = Post(service, "/oauth2/access_token",
                        "client_id=k&client_secret=s&grant_type=password&redirect_uri=http%3A%2F%2F&username=tester&password=secret");
    ASSERT_TRUE(granted);
    json grant = json::parse(granted->body);
    const std::string token = grant.value("access_token", "");
    EXPECT_FALSE(token.empty());
    // The password grant for "tester" gives a fixed uid and a token valid for 86400 seconds.
    EXPECT_EQ(grant.value("uid", ""), "1900000002");
    EXPECT_EQ(grant.value("expires_in", 0), 86400);

    // Encode percent-encodes the text, so the "&" and "?" inside the status stay in one field; the
    // answer must echo the decoded text.
    auto update = Post(service, "/2/statuses/update.json", "status=" + Encode("分享视频 http://x/v?a=1&b=2") + "&access_token=" + token);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->status, 200);
    EXPECT_EQ(json::parse(update->body).value("text", ""), "分享视频 http://x/v?a=1&b=2");

    // A picture post, framed as the client frames it.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'p');
    // Each field opens with "--" and the boundary; the last one is closed by the boundary followed
    // by "--".
    std::string body = std::string("--") + BOUNDARY + "\r\n";
    body += "Content-Disposition: form-data; name=\"status\"\r\n\r\n图片分享\r\n--" + std::string(BOUNDARY) + "\r\n";
    body += "Content-Disposition: form-data; name=\"access_token\"\r\n\r\n" + token + "\r\n--" + std::string(BOUNDARY) + "\r\n";
    body += "Content-Disposition: form-data; name=\"pic\"; filename=\"file.png\"\r\n"
            "Content-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n\r\n" + png + "\r\n--" + BOUNDARY + "--\r\n";
    auto upload = Post(service, "/2/statuses/upload.json", body,
                       ("multipart/form-data; boundary=" + std::string(BOUNDARY)).c_str());
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->status, 200) << upload->body;

    json posts = Received(service, "microblog_posts");
    // Only the two successful posts are kept; the refused grant does not add an entry.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].value("method", ""), "statuses/update.json");
    EXPECT_EQ(posts[1].value("method", ""), "statuses/upload.json");
    EXPECT_EQ(posts[1].value("status", ""), "图片分享");
    EXPECT_EQ(posts[1].value("pic_bytes", 0u), png.size());
    EXPECT_TRUE(posts[1].value("pic_is_png", false));

    struct Case {
        std::string body;
        int status, code;
    };
    // An empty status gives 400 with 20008; an unknown token and a missing token both give 401
    // with 21332.
    const Case errors[] = {
        {"status=&access_token=" + token, 400, 20008},
        {"status=x&access_token=nosuchtoken", 401, 21332},
        {"status=x", 401, 21332},
    };
    for (const auto& c : errors) {
        SCOPED_TRACE(c.body);
        auto res = Post(service, "/2/statuses/update.json", c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(json::parse(res->body).value("error_code", 0), c.code);
    }
    // After this control request the token that worked above is refused with 21327, a code
    // different from the unknown-token 21332.
    DemoGet(service, "/control/tokens?expire=1");
    auto expired = Post(service, "/2/statuses/update.json", "status=x&access_token=" + token);
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->status, 401);
    EXPECT_EQ(json::parse(expired->body).value("error_code", 0), 21327);
    EXPECT_EQ(Received(service, "microblog_posts").size(), 2u) << "failed posts are not kept";
}

TEST(DemoPosts, CommentsArePagedPostedRepliedAndKeptAcrossRestarts) {
    TempDir data;
    DemoService service;
    START_DEMO_SERVICE(service, data.path());
    // Returns the page's cmntlist, or an empty array when the answer is not a JSON object, so
    // later size checks fail instead of throwing.
    auto page = [&](int n) {
        json j = DemoJson(service, "/page/info?oe=utf-8&format=json&jsvar=pagedata&channel=sp&newsid=2-1-50001&group=0&page=" +
                                       std::to_string(n) + "&list=all");
        return j.is_object() ? j["result"]["cmntlist"] : json::array();
    };
    // Pages hold ten comments; page 3 still has some, and page 10 lies past the last one.
    EXPECT_EQ(page(1).size(), 10u);
    EXPECT_GE(page(3).size(), 1u);
    EXPECT_TRUE(page(10).empty());
    json first = page(1)[0];
    for (const char* key : {"nick", "content", "time", "config", "mid"})
        EXPECT_TRUE(first[key].is_string() && !first[key].get<std::string>().empty()) << key;
    // The avatar is the percent-encoded last field of "config".
    std::string config = first.value("config", "");
    // If config held no '=', rfind would return npos and npos + 1 wraps to 0, so the whole string
    // would be taken as the avatar.
    std::string avatar = config.substr(config.rfind('=') + 1);
    // The avatar must start with the percent-encoded loopback address of this service.
    EXPECT_EQ(avatar.rfind("http%3A%2F%2F127.0.0.1%3A", 0), 0u) << config;

    const std::string token = Token(service);
    ASSERT_FALSE(token.empty());
    // The client sends the text as typed, question mark included.
    auto sent = Post(service, "/cmnt/submit_client",
                     "oe=utf-8&ie=utf-8&format=json&&channel=sp&newsid=2-1-50001&content=好看吗?真好看&source=4702615938&access_token=" + token);
    EXPECT_EQ(StatusCode(sent), 0);
    // Comments are listed newest first, so the one just sent is at the top of page 1.
    json top = page(1)[0];
    EXPECT_EQ(top.value("content", ""), "好看吗?真好看");
    // The reply names the top comment's mid as its parent.
    auto reply = Post(service, "/cmnt/submit_client",
                      "oe=utf-8&ie=utf-8&format=json&channel=sp&newsid=2-1-50001&content=" + Encode("同意") + "&parent=" +
                          top.value("mid", "") + "&source=4702615938&access_token=" + token);
    EXPECT_EQ(StatusCode(reply), 0);

    struct Case {
        std::string body;
        int code;
    };
    // Each case has exactly one fault: a bad token gives 4, empty content 3, an empty channel and
    // news id 2.
    const Case refused[] = {
        {"channel=sp&newsid=2-1-50001&content=x&source=4702615938&access_token=nosuch", 4},
        {"channel=sp&newsid=2-1-50001&content=&source=4702615938&access_token=" + token, 3},
        {"channel=&newsid=&content=x&source=4702615938&access_token=" + token, 2},
    };
    for (const auto& c : refused)
        EXPECT_EQ(StatusCode(Post(service, "/cmnt/submit_client", c.body)), c.code) << c.body;
    // Text that is not UTF-8 is kept, and answers stay valid JSON.
    EXPECT_EQ(StatusCode(Post(service, "/cmnt/submit_client",
                              "channel=sp&newsid=2-1-50002&content=bad\xff\xfe%FF&source=4702615938&access_token=" + token)),
              0);
    // The page holding that comment must still parse as JSON and list ten entries.
    EXPECT_EQ(DemoJson(service, "/page/info?channel=sp&newsid=2-1-50002&page=1")["result"]["cmntlist"].size(), 10u);

    json kept = Received(service, "comments");
    // Three comments are kept: the first one, the reply and the non-UTF-8 one; refused submissions
    // add nothing.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[1].value("parent", ""), top.value("mid", ""));
    EXPECT_EQ(kept[1].value("content", ""), "同意");

    // After a restart on the same data folder, the comments are read back in the same newest-first
    // order.
    service.Stop();
    START_DEMO_SERVICE(service, data.path());
    EXPECT_EQ(page(1)[0].value("content", ""), "同意");
    EXPECT_EQ(page(1)[1].value("content", ""), "好看吗?真好看");
}

TEST(DemoPosts, FeedbackPushRegistrationRemindersAndPushMessages) {
    DemoService service;
    START_DEMO_SERVICE(service);
    // Spaces at both ends and the full-width comma must be kept as sent; an empty "c" is refused
    // with code 1 and not recorded.
    EXPECT_EQ(StatusCode(Post(service, "/admin/page/feedback-iphone.php", "c=" + Encode(" 很好用，谢谢 ") + "&v=1.0")), 0);
    EXPECT_EQ(StatusCode(Post(service, "/admin/page/feedback-iphone.php", "c=&v=1.0")), 1);
    json feedback = Received(service, "feedback");
    ASSERT_EQ(feedback.size(), 1u);
    EXPECT_EQ(feedback[0].value("c", ""), " 很好用，谢谢 ");

    const std::string registration = std::string("appid=") + APP_ID +
                                      "&devicetoken=0a1b2c3d&devicename=desk&devicemodel=pc&deviceversion=12"
                                      "&pushalert=enabled&pushbadge=enabled&pushsound=enabled&appuid=1234567890&appversion=1.0";
    EXPECT_EQ(StatusCode(Post(service, "/api/push/reg_apns", registration)), 0);
    // Registering the same device twice succeeds both times but keeps a single record.
    EXPECT_EQ(StatusCode(Post(service, "/api/push/reg_apns", registration)), 0);
    // A registration with appid "short" is refused with code 1 and not recorded.
    EXPECT_EQ(StatusCode(Post(service, "/api/push/reg_apns", "appid=short&appuid=1")), 1);
    json registrations = Received(service, "push_registrations");
    ASSERT_EQ(registrations.size(), 1u) << "a device registers once";
    EXPECT_EQ(registrations[0].value("devicetoken", ""), "0a1b2c3d");

    auto remind = [&](const char* type) {
        return StatusCode(Post(service, "/api/remind/add",
                               std::string("appid=") + APP_ID + "&token=0a1b2c3d&time=08:00:00&interval=0&days=0501&type=" +
                                   type + "&stage_id=2079901&message=订阅了某节目,确认进入app吗?&platform=apns"));
    };
    // Type 1 adds a reminder, type 0 removes it again, and type 7 is refused with code 1.
    EXPECT_EQ(remind("1"), 0);
    ASSERT_EQ(Received(service, "reminders").size(), 1u);
    EXPECT_EQ(Received(service, "reminders")[0].value("message", ""), "订阅了某节目,确认进入app吗?");
    EXPECT_EQ(remind("0"), 0);
    EXPECT_TRUE(Received(service, "reminders").empty());
    EXPECT_EQ(remind("7"), 1);

    // The control request queues a push message, which the device then fetches by polling with its
    // token.
    DemoGet(service, "/control/push?alert=" + Encode("新节目") + "&message=" + Encode("直播开始了") + "&badge=2&stage_id=2079901");
    json polled = DemoJson(service, "/api/push/poll?devicetoken=0a1b2c3d");
    ASSERT_EQ(polled["messages"].size(), 1u);
    EXPECT_EQ(polled["messages"][0]["aps"].value("message", ""), "直播开始了");
    EXPECT_EQ(polled["messages"][0]["aps"].value("stage_id", ""), "2079901");
    // Badge is read as a number, while stage_id comes back as a string.
    EXPECT_EQ(polled["messages"][0]["aps"].value("badge", 0), 2);
    EXPECT_TRUE(DemoJson(service, "/api/push/poll?devicetoken=0a1b2c3d")["messages"].empty()) << "handed out once";
}

TEST(DemoPosts, HeadAdvertisementWithTrackingAddressesThatRecordHits) {
    DemoService service;
    START_DEMO_SERVICE(service);
    auto ad = DemoGet(service, "/twitter/vt.php?client=iphone&pos=head&vid=50001&v_length=8046&rnd=abc123xyz0&url=" + service.Url("/v/b/50001-1.html"));
    ASSERT_TRUE(ad);
    const std::string& xml = ad->body;
    // find and rfind of "<entry>" agree when it appears at most once, so this asks for some markup
    // and no more than one entry.
    EXPECT_EQ(std::count(xml.begin(), xml.end(), '<') > 0 && xml.find("<entry>") == xml.rfind("<entry>"), true);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(xml, m, std::regex(R"(<pos>head</pos>)")));
    // The ref is the advertisement's media address; stripping the service's base address turns it
    // into a path to fetch.
    ASSERT_TRUE(std::regex_search(xml, m, std::regex(R"(<ref><!\[CDATA\[([^\]]+)\]\]></ref>)")));
    std::string ref = m[1];
    auto media = DemoGet(service, ref.substr(service.Url().size()));
    ASSERT_TRUE(media);
    EXPECT_EQ(media->status, 200);
    for (const char* event : {"adStart", "adEnd"}) {
        // Each event has its own tracking url; fetching it must be answered 200 and recorded as a
        // hit.
        std::regex tracking(std::string("<event>") + event + R"(</event>\s*<url><!\[CDATA\[([^\]]+)\]\]></url>)");
        ASSERT_TRUE(std::regex_search(xml, m, tracking)) << event;
        auto hit = DemoGet(service, std::string(m[1]).substr(service.Url().size()));
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->status, 200);
    }
    json hits = Received(service, "ad_hits");
    ASSERT_EQ(hits.size(), 2u);
    // The hits are recorded in call order, with the event names shortened to "start" and "end" and
    // the video id taken from the request.
    EXPECT_EQ(hits[0].value("event", ""), "start");
    EXPECT_EQ(hits[1].value("event", ""), "end");
    EXPECT_EQ(hits[0].value("vid", ""), "50001");

    // A tail position for an unknown video gives an answer with no entry.
    auto none = DemoGet(service, "/twitter/vt.php?client=iphone&pos=tail&vid=1&v_length=1&rnd=x&url=y");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->body.find("<entry>"), std::string::npos);
}

TEST(DemoPosts, ADamagedRecordsFileIsLeftAloneAndTheServiceRefusesToStart) {
    TempDir data;
    // A records file cut off in the middle of its JSON must stop the start, and its bytes must
    // stay exactly as written.
    ASSERT_TRUE(WriteFileBytes(data.file("records.json"), "{\"kinds\": [truncated"));
    DemoService service;
    EXPECT_FALSE(service.Start(data.path()));
    EXPECT_EQ(ReadFileBytes(data.file("records.json")), "{\"kinds\": [truncated");
}
