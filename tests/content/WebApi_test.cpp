// WebApi and WebImageApi against a real HTTP server on 127.0.0.1.
#include "app/content/AnswerBounds.h"
#include "app/content/ServiceHosts.h"
#include "app/content/Setting.h"
#include "app/content/WebApi.h"
#include "app/content/WebImageApi.h"
#include "app/content/WebRequest.h"

#include "platform/Reachability.h"
#include "platform/RunLoop.h"

#include "tests/content/ContentFixtures.h"
#include "tests/content/recording_delegate.h"
#include "tests/support/route_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

// Runs WebApi and WebImageApi against a route server on the loopback address, with every service
// host pointed at it and the network reported reachable. Handlers record what they receive under
// seenLock, because they run on server threads while the test reads from its own. The slow and
// advertisement handlers block on a shared gate, so tests can hold exchanges open, count how many
// are running, and cancel around them. Tests then check what reaches a RecordingDelegate: how many
// answers, on which thread, with which context, and that cancelled work stays silent.
class WebApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VEXA_LOG", "0", 1);
        auto& r = server.routes();
        // Keeps the headers and query of the latest channel request so a test can check exactly
        // what the client sent.
        r.Get("/zt_list", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(seenLock);
            seenHeaders = req.headers;
            seenQuery = req.params;
            res.set_content(fixture("roll_list.json"), "application/json");
        });
        r.Get("/xml/video/lists/ch_ent/c1_deyunshe/c2_3/tag_2.xml", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(fixture("topic.xml"), "text/xml");
        });
        // Answers 404 with an HTML page, which lets a test check that a missing list page is not
        // treated as an error.
        r.Get("/interface/movie/category.php", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(fixture("not_found.html"), "text/html");
        });
        // Counts itself in on the gate and then blocks, so a test can wait until a given number of
        // exchanges are running before it cancels.
        r.Get("/slow.json", [this](const httplib::Request&, httplib::Response& res) {
            gate.arrive();
            gate.wait();
            res.set_content(fixture("roll_list.json"), "application/json");
        });
        // Waits without arriving, which holds the advertisement request until TearDown opens the
        // gate; only the client's own time limit can end it.
        r.Get("/twitter/vt.php", [this](const httplib::Request&, httplib::Response& res) {
            gate.wait();
            res.set_content(fixture("ad.xml"), "text/xml");
        });
        // Shared by the form routes. It records path and body together so posts to different paths
        // can be told apart, and answers with status code 0.
        auto form = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(seenLock);
            posts.push_back(req.path + " " + req.body);
            res.set_content(R"({"result": {"status": {"code": 0, "msg": "ok"}}})", "application/json");
        };
        r.Post("/api/push/reg_apns", form);
        r.Post("/api/remind/add", form);
        r.Post("/cmnt/submit_client", form);
        r.Post("/admin/page/feedback-iphone.php", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(seenLock);
            posts.push_back(req.path + " " + req.body);
            res.set_content("thanks", "text/plain");
        });
        // Builds 3000 list items so a test can check that the delivered list is cut to
        // kMaxListAnswerItems.
        r.Get("/flood.json", [](const httplib::Request&, httplib::Response& res) {
            std::string items;
            for (int i = 0; i < 3000; ++i)
                items += std::string(i ? "," : "") + R"({"title":"t","img":"http://h/p.png","url":"http://h/v"})";
            res.set_content(R"({"result":{"data":[)" + items + "]}}", "application/json");
        });
        r.Get("/image.jpg", [](const httplib::Request&, httplib::Response& res) { res.set_content("JPEGDATA", "image/jpeg"); });
        ASSERT_TRUE(server.start());
        ServiceHosts::reset();
        ServiceHosts::set("", server.base());
        platform::Reachability::setShared(std::make_shared<platform::FixedReachability>(1, "eth0"));
    }
    void TearDown() override {
        // Opens the gate first so blocked handlers can return before both clients cancel and the
        // server stops.
        gate.open();
        WebApi::cancelAll();
        WebImageApi::cancelAll();
        server.stop();
        ServiceHosts::reset();
        platform::Reachability::setShared(nullptr);
    }
    // Returns a copy taken under the lock, since handlers may still be appending on server
    // threads.
    std::vector<std::string> postsSeen() {
        std::lock_guard<std::mutex> lock(seenLock);
        return posts;
    }

    RouteServer server;
    Gate gate;
    std::mutex seenLock;
    httplib::Headers seenHeaders;
    httplib::Params seenQuery;
    std::vector<std::string> posts;
};

TEST_F(WebApiTest, TwoRequestsWithOneContextAreDeliveredSeparately) {
    auto delegate = std::make_shared<RecordingDelegate>();
    WebApi::getChannelVideoList(0, 0, nullptr, 2, delegate, 7);
    WebApi::getTopicVideoList(33, delegate, 7);
    // Both answers carry context 7, so they are told apart by list length: the channel fixture
    // gives three records and the topic fixture two.
    auto deliveries = delegate->waitFor(2);
    ASSERT_EQ(deliveries.size(), 2u);
    int lists = 0, topics = 0;
    for (const Delivery& d : deliveries) {
        EXPECT_FALSE(d.error);
        EXPECT_EQ(d.context, 7);
        const VideoList& videos = std::get<VideoList>(d.result);
        if (videos.size() == 3) {
            ++lists;
            EXPECT_EQ(videos[0]->channelType, 12);
        } else {
            ++topics;
            EXPECT_EQ(videos.size(), 2u);
        }
    }
    EXPECT_EQ(lists, 1);
    EXPECT_EQ(topics, 1);
    std::lock_guard<std::mutex> lock(seenLock);
    auto param = [&](const char* key) { return seenQuery.find(key)->second; };
    // The channel request asked for page 2 with a page size of 20.
    EXPECT_EQ(param("show_num"), "20");
    EXPECT_EQ(param("page"), "2");
    // Each channel request carries these fixed headers and no User-Agent.
    EXPECT_EQ(seenHeaders.find("Accept-Charset")->second, "GB2312,utf-8");
    EXPECT_EQ(seenHeaders.find("If-Modified-Since")->second, "Wed, 15 Nov 1995 04:58:08 GMT");
    EXPECT_EQ(seenHeaders.find("Accept-Encoding")->second, "deflate");
    EXPECT_EQ(seenHeaders.count("User-Agent"), 0u);
}

// A flood answer (3000 items, far under the answer size bound) is read into
// one bounded page, and on the request thread: the caller's thread only
// ever sees the finished records.
TEST_F(WebApiTest, AFloodIsReadOnTheRequestThreadIntoOnePage) {
    struct ThreadRecorder : RecordingDelegate {
        // Atomic because the call-back writes it on the request thread while the test reads it on
        // its own thread.
        std::atomic<std::thread::id> thread{};
        void requestComplete(const RequestResult& result, int context) override {
            thread = std::this_thread::get_id();
            RecordingDelegate::requestComplete(result, context);
        }
    };
    auto delegate = std::make_shared<ThreadRecorder>();
    WebApi::getCommonData(server.base() + "/flood.json", 0, delegate, 3);
    auto deliveries = delegate->waitFor(1);
    ASSERT_EQ(deliveries.size(), 1u);
    ASSERT_FALSE(deliveries[0].error);
    EXPECT_EQ(std::get<VideoList>(deliveries[0].result).size(), kMaxListAnswerItems);
    // A different thread id shows the list was parsed and delivered away from the caller's thread.
    EXPECT_NE(delegate->thread.load(), std::this_thread::get_id());
}

TEST_F(WebApiTest, CancelAllRightAfterIssuingDeliversNothing) {
    auto delegate = std::make_shared<RecordingDelegate>();
    WebApi::getCommonData(server.base() + "/slow.json", 0, delegate, 1);
    WebApi::getCommonData(server.base() + "/slow.json", 0, delegate, 2);
    // Two exchanges run at once here, and the six issued next wait behind them.
    ASSERT_TRUE(gate.waitArrived(2));  // both exchanges are running
    for (int i = 0; i < 6; ++i)
        WebApi::getCommonData(server.base() + "/slow.json", 0, delegate, 10 + i);  // queued behind
    WebApi::cancelAll();
    // cancelAll has emptied the queue by the time it returns.
    EXPECT_EQ(WebApi::getInstance().pendingCount(), 0u);
    gate.open();
    // The running answers arrive after the cancel and are dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(delegate->count(), 0u);
}

TEST_F(WebApiTest, FormPostsGoToThePushPaths) {
    auto delegate = std::make_shared<RecordingDelegate>();
    WebApi::postData(Setting::getDeviceRegisterUrl(), {{"appid", "a-b"}, {"devicetoken", "t 1"}}, delegate, 2001);
    WebApi::postData(Setting::getDeviceSubscribeUrl(), {{"stage_id", "5001"}}, delegate, 2002);
    auto deliveries = delegate->waitFor(2);
    ASSERT_EQ(deliveries.size(), 2u);
    for (const Delivery& d : deliveries)
        EXPECT_EQ(std::get<int>(d.result), 0);
    auto seen = postsSeen();
    // Sorted because the two posts may reach the server in either order.
    std::sort(seen.begin(), seen.end());
    // Form values are sent in the body as given, with the blank in "t 1" left unescaped.
    EXPECT_EQ(seen, (std::vector<std::string>{"/api/push/reg_apns appid=a-b&devicetoken=t 1",
                                              "/api/remind/add stage_id=5001"}));
}

TEST_F(WebApiTest, FormPostWithoutNetworkFailsAtOnce) {
    platform::Reachability::setShared(std::make_shared<platform::FixedReachability>(0, ""));
    auto delegate = std::make_shared<RecordingDelegate>();
    WebApi::postData(Setting::getDeviceRegisterUrl(), {{"a", "1"}}, delegate, 2001);
    // Counted before any wait, because with no network the answer arrives during the postData call
    // itself.
    ASSERT_EQ(delegate->count(), 1u);
    auto d = delegate->waitFor(1)[0];
    EXPECT_TRUE(d.error);
    // This failure carries no description at all.
    EXPECT_FALSE(d.description);
    EXPECT_EQ(d.context, 2001);
    EXPECT_TRUE(postsSeen().empty());
}

TEST_F(WebApiTest, CommentTextWithQuestionMarkIsSentWhole) {
    auto delegate = std::make_shared<RecordingDelegate>();
    // The comment text contains a '?', which must reach the body whole rather than be read as the
    // start of a query. The feedback text is passed already encoded as "%3F" and is sent exactly
    // as given.
    WebApi::sendComment(25, "ch", "n1", "真的?好看", "tok", delegate, 3);
    WebApi::sendFeedback(10, Setting::getFeedbackUrl("a%3Fb", "1.0"), delegate, 4);
    auto deliveries = delegate->waitFor(2);
    ASSERT_EQ(deliveries.size(), 2u);
    auto seen = postsSeen();
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "/admin/page/feedback-iphone.php c=a%3Fb&v=1.0");
    // The comment body is the address's query text, so it matches what Setting builds character
    // for character, including the '?' inside the content.
    EXPECT_EQ(seen[1],
              "/cmnt/submit_client oe=utf-8&ie=utf-8&format=json&&channel=ch&newsid=n1&content=真的?好看"
              "&source=4702615938&access_token=tok");
}

TEST_F(WebApiTest, NotFoundPageGivesAnEmptyList) {
    auto delegate = std::make_shared<RecordingDelegate>();
    // Channel 3's list address is category.php, which this server answers with 404. The client
    // still answers with an empty list and no error.
    WebApi::getChannelVideoList(3, 0, nullptr, 1, delegate, 5);
    auto deliveries = delegate->waitFor(1);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_FALSE(deliveries[0].error);
    EXPECT_TRUE(std::get<VideoList>(deliveries[0].result).empty());
}

TEST_F(WebApiTest, AdvertisementGivesUpAfterFiveSeconds) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto start = std::chrono::steady_clock::now();
    WebApi::getAdEntry(Setting::getAdUrl(1, 60, "http://v", "head"), delegate, 19);
    // The handler never answers on its own, so an error arriving between 4.5 and 15 seconds shows
    // that the client gave up at about five seconds.
    auto deliveries = delegate->waitFor(1, std::chrono::seconds(15));
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_TRUE(deliveries[0].error);
    EXPECT_TRUE(deliveries[0].description && !deliveries[0].description->empty());
    EXPECT_GE(elapsed, std::chrono::milliseconds(4500));
    EXPECT_LT(elapsed, std::chrono::seconds(15));
}

TEST_F(WebApiTest, MissingAddressFailsAtOnceAndLeavesNothingPending) {
    auto delegate = std::make_shared<RecordingDelegate>();
    // None of these has an address (channel 9, ranking 17, and a video info call with no name), so
    // each error is delivered during the call and nothing is queued.
    WebApi::getChannelVideoList(9, 0, nullptr, 1, delegate, 6);
    WebApi::getTopVideoList(17, 0, 10, delegate, 6);
    WebApi::getVideoInfo(3, std::nullopt, delegate, 6);
    ASSERT_EQ(delegate->count(), 3u);  // answered before the calls returned
    for (const Delivery& d : delegate->waitFor(3)) {
        EXPECT_TRUE(d.error);
        EXPECT_EQ(d.context, 6);
    }
    EXPECT_EQ(WebApi::getInstance().pendingCount(), 0u);
}

TEST_F(WebApiTest, TransportFailureReachesRequestError) {
    // Starting and then stopping a server leaves a port with no listener, so the request fails at
    // connection.
    RouteServer closed;
    ASSERT_TRUE(closed.start());
    std::string base = closed.base();
    closed.stop();
    auto delegate = std::make_shared<RecordingDelegate>();
    WebApi::getCommonData(base + "/gone.json", 0, delegate, 8);
    auto deliveries = delegate->waitFor(1);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_TRUE(deliveries[0].error);
    EXPECT_EQ(deliveries[0].context, 8);
}

// A caller that cancels and issues from inside its call-back must not
// deadlock on the client's lock.
class ReentrantDelegate : public RecordingDelegate {
public:
    std::string next;
    // Cancels and issues a new request from inside the delivery of request 1. If the client held
    // its lock while calling back, this would deadlock.
    void requestComplete(const RequestResult& result, int context) override {
        if (context == 1) {
            WebApi::cancelAll();
            // self is weak so the delegate does not keep itself alive, and lock() yields the
            // owning pointer that the call needs.
            WebApi::getCommonData(next, 0, self.lock(), 2);
        }
        RecordingDelegate::requestComplete(result, context);
    }
    // Set by the test right after make_shared, because a weak pointer to the object can only be
    // made once something owns it.
    std::weak_ptr<ReentrantDelegate> self;
};

TEST_F(WebApiTest, CallBackMayCancelAndIssueAgain) {
    auto delegate = std::make_shared<ReentrantDelegate>();
    delegate->self = delegate;
    delegate->next = server.base() + "/zt_list?x=1";
    WebApi::getCommonData(server.base() + "/zt_list?x=0", 0, delegate, 1);
    auto deliveries = delegate->waitFor(2);
    // Request 2 is answered even though cancelAll ran just before it was issued.
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].context, 1);
    EXPECT_EQ(deliveries[1].context, 2);
}

// A call-back that is still running when the main thread cancels: the main
// thread waits for it, and runs none of its queued work meanwhile (that work
// would run in the middle of whatever screen code called cancelAll).
class HeldDelegate : public RecordingDelegate {
public:
    Gate* arrived = nullptr;
    Gate* release = nullptr;
    void requestComplete(const RequestResult& result, int context) override {
        // Signals that the call-back has begun, then blocks it until the test opens release.
        arrived->arrive();
        release->wait();
        RecordingDelegate::requestComplete(result, context);
    }
};

TEST_F(WebApiTest, MainThreadWaitingInCancelAllRunsNoQueuedWork) {
    // Drains leftover main-queue work so the later count of 1 covers only the item queued in this
    // test.
    platform::runMainQueue();
    auto delegate = std::make_shared<HeldDelegate>();
    Gate inCallBack, release;
    delegate->arrived = &inCallBack;
    delegate->release = &release;
    WebApi::getCommonData(server.base() + "/zt_list", 0, delegate, 1);
    ASSERT_TRUE(inCallBack.waitArrived(1));
    bool ranEarly = false;
    platform::runOnMain([&ranEarly] { ranEarly = true; });
    // Opens release from another thread after a delay, because this thread is about to block
    // inside cancelAll.
    std::thread releaser([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release.open();
    });
    WebApi::cancelAll();  // waits for the running call-back
    // The queued item has not run, so cancelAll waited without running main-queue work.
    EXPECT_FALSE(ranEarly);
    // The held call-back finished before cancelAll returned.
    EXPECT_EQ(delegate->count(), 1u);
    releaser.join();
    // Draining the queue now runs exactly the one item queued during the wait.
    EXPECT_EQ(platform::runMainQueue(), 1);
    EXPECT_TRUE(ranEarly);
}

TEST_F(WebApiTest, ImagesArriveAsBytesWhateverTheStatus) {
    auto delegate = std::make_shared<RecordingDelegate>();
    WebImageApi::downloadImage(server.base() + "/image.jpg", delegate, 1);
    // The missing image gets the server's 404 body, which is still delivered as bytes and not as
    // an error.
    WebImageApi::downloadImage(server.base() + "/missing.jpg", delegate, 2);
    auto deliveries = delegate->waitFor(2);
    ASSERT_EQ(deliveries.size(), 2u);
    for (const Delivery& d : deliveries) {
        ASSERT_FALSE(d.error);
        const std::string& bytes = std::get<Bytes>(d.result).data;
        if (d.context == 1)
            EXPECT_EQ(bytes, "JPEGDATA");
        else
            EXPECT_NE(bytes, "JPEGDATA");
    }
}

TEST_F(WebApiTest, ImageCancelDropsRunningAndQueued) {
    auto delegate = std::make_shared<RecordingDelegate>();
    for (int i = 0; i < 5; ++i)
        WebImageApi::downloadImage(server.base() + "/slow.json", delegate, i);
    // Four downloads are running at once here, and the fifth waits in the queue.
    ASSERT_TRUE(gate.waitArrived(4));
    WebImageApi::cancelAll();
    EXPECT_EQ(WebImageApi::getInstance().pendingCount(), 0u);
    gate.open();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(delegate->count(), 0u);
}

// A picture call-back still decoding when the main thread cancels: cancelAll
// returns without waiting for it, and a request it cancelled is never answered.
TEST_F(WebApiTest, ImageCancelAllDoesNotWaitForADecode) {
    auto decoding = std::make_shared<HeldDelegate>();
    auto queued = std::make_shared<RecordingDelegate>();
    Gate inCallBack, release;
    decoding->arrived = &inCallBack;
    decoding->release = &release;
    WebImageApi::downloadImage(server.base() + "/image.jpg", decoding, 1);
    ASSERT_TRUE(inCallBack.waitArrived(1));
    WebImageApi::downloadImage(server.base() + "/slow.json", queued, 2);
    // The first download's call-back is held, and the second download is now blocked inside the
    // server.
    ASSERT_TRUE(gate.waitArrived(1));

    WebImageApi::cancelAll();
    // Still zero because the held call-back has not recorded anything yet, which shows cancelAll
    // returned without waiting for it.
    EXPECT_EQ(decoding->count(), 0u);  // returned while the decode still runs
    release.open();
    gate.open();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The cancelled download's late answer is dropped.
    EXPECT_EQ(queued->count(), 0u);
    EXPECT_EQ(decoding->waitFor(1).size(), 1u);  // the call-back already begun finishes
}

}  // namespace

// With every service on one host, other services' "/api" paths must stay GETs;
// only the push service's paths (or a form meant for it) are posted.
TEST(WebRequestPlan, OnlyPushPathsBecomeFormPosts) {
    struct Case {
        const char* url;
        FormData form;
        bool post;
        const char* target;
    };
    const Case cases[] = {
        {"http://h:1/api/getVideoInfo.php?url=http%3A%2F%2Fv", {}, false, "http://h:1/api/getVideoInfo.php?url=http%3A%2F%2Fv"},
        {"http://h:1/api/music/or_play_times/?page=1", {}, false, "http://h:1/api/music/or_play_times/?page=1"},
        {"http://h:1/api/push/reg_apns?", {{"appid", "a"}}, true, "http://h:1/api/push/reg_apns"},
        {"http://h:1/api/remind/add?", {{"stage_id", "5"}}, true, "http://h:1/api/remind/add"},
        {"http://h:1/cmnt/submit_client?x=1", {}, true, "http://h:1/cmnt/submit_client"},
    };
    for (const auto& c : cases) {
        // A post's target drops the query, even a bare trailing '?', while a GET keeps the whole
        // address. /cmnt/submit_client posts even with an empty form.
        WebRequest::Plan plan = WebRequest::plan(c.url, c.form);
        EXPECT_EQ(plan.post, c.post) << c.url;
        EXPECT_EQ(plan.url, c.target) << c.url;
    }
}
