// What the user submits through WebApi: answered exactly once, whatever
// cancelAll does meanwhile, and failures reach the delegate as errors.
#include "app/content/ServiceHosts.h"
#include "app/content/Setting.h"
#include "app/content/WebApi.h"
#include "platform/Reachability.h"

#include "tests/content/ContentFixtures.h"
#include "tests/content/recording_delegate.h"
#include "tests/support/route_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace {

// Checks submissions made through WebApi::submit against a local route server. Each one is
// answered exactly once even when cancelAll runs while it is in flight or queued, and each failure
// reaches the delegate flagged as an error with a description. The push registration route blocks
// on a shared gate, so a test can hold one exchange open while it queues another and cancels. The
// reminder route always answers 500. Every service host points at the server, and the network
// reads as reachable.
class WebApiSubmitTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VEXA_LOG", "0", 1);
        auto& r = server.routes();
        r.Post("/api/push/reg_apns", [this](const httplib::Request& req, httplib::Response& res) {
            // Arriving and then waiting tells the test that this exchange is inside the server
            // before it cancels, and keeps it there until the gate opens.
            gate.arrive();
            gate.wait();
            std::lock_guard<std::mutex> lock(seenLock);
            posts.push_back(req.body);
            res.set_content(R"({"result": {"status": {"code": 0, "msg": "ok"}}})", "application/json");
        });
        r.Post("/api/remind/add", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("broken", "text/plain");
        });
        ASSERT_TRUE(server.start());
        ServiceHosts::reset();
        ServiceHosts::set("", server.base());
        platform::Reachability::setShared(std::make_shared<platform::FixedReachability>(1, "eth0"));
    }
    void TearDown() override {
        // The gate opens first so that a handler still waiting can return before cancelAll runs
        // and the server stops.
        gate.open();
        WebApi::cancelAll();
        server.stop();
        ServiceHosts::reset();
        platform::Reachability::setShared(nullptr);
    }

    RouteServer server;
    Gate gate;
    std::mutex seenLock;
    std::vector<std::string> posts;
};

TEST_F(WebApiSubmitTest, CancelAllNeitherDropsNorSilencesASubmission) {
    auto delegate = std::make_shared<RecordingDelegate>();
    WebApi::submit(Setting::getDeviceRegisterUrl(), {{"appid", "a"}}, 30, delegate, 2001);
    // The first submission is now held inside the server, so the next one has to wait its turn.
    ASSERT_TRUE(gate.waitArrived(1));
    WebApi::submit(Setting::getDeviceRegisterUrl(), {{"appid", "b"}}, 30, delegate, 2001);  // still queued
    WebApi::cancelAll();
    gate.open();
    // Both the running and the queued submission are answered after the cancel. Their result 0 is
    // the status code from the answer's JSON.
    auto deliveries = delegate->waitFor(2);
    ASSERT_EQ(deliveries.size(), 2u);
    for (const Delivery& d : deliveries) {
        EXPECT_FALSE(d.error);
        EXPECT_EQ(std::get<int>(d.result), 0);
        EXPECT_EQ(d.context, 2001);
    }
    std::lock_guard<std::mutex> lock(seenLock);
    // The server received both bodies, so the submission that was queued during the cancel was
    // still sent.
    EXPECT_EQ(posts.size(), 2u);
}

TEST_F(WebApiSubmitTest, FailuresAnswerWithAnError) {
    struct Case {
        const char* name;
        Text url;
        const char* description;  // expected start of the description
    };
    const std::string base = server.base();
    // For the connection failure the expected prefix is empty, and rfind finds an empty prefix at
    // 0 in any text, so only the presence of a description is checked there.
    const Case cases[] = {
        {"HTTP error status", base + "/api/remind/add", "HTTP 500"},
        {"no address", std::nullopt, "bad address"},
        {"empty address", std::string(), "bad address"},
        {"nobody listening", std::string("http://127.0.0.1:1/api/remind/add"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        WebApi::submit(c.url, {{"stage_id", "1"}}, 30, delegate, 2002);
        auto deliveries = delegate->waitFor(1);
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_TRUE(deliveries[0].error);
        ASSERT_TRUE(deliveries[0].description);
        EXPECT_EQ(deliveries[0].description->rfind(c.description, 0), 0u) << *deliveries[0].description;
    }
}

}  // namespace
