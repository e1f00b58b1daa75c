// What the desktop keeps of standard error must hold no token: a comment
// post and a reply, sent for real to a local server, with logging on.
#include "app/content/ServiceHosts.h"
#include "app/content/Setting.h"
#include "app/content/WebApi.h"

#include "platform/Reachability.h"

#include "tests/content/recording_delegate.h"
#include "tests/support/route_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr const char* kToken = "Tk9SeCrEt42";

// Runs in a fresh child process (logging is decided once per process), which
// exits 0 once both submissions were answered.
void SubmitCommentAndReply() {
    setenv("VEXA_LOG", "1", 1);
    RouteServer server;
    server.routes().Post("/cmnt/submit_client", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"result": {"status": {"code": 0, "msg": "ok"}}})", "application/json");
    });
    if (!server.start())
        std::exit(3);
    ServiceHosts::reset();
    ServiceHosts::set("", server.base());
    platform::Reachability::setShared(std::make_shared<platform::FixedReachability>(1, "eth0"));
    auto delegate = std::make_shared<RecordingDelegate>();
    WebApi::sendComment(25, "ch", "n1", "好看", kToken, delegate, 3);
    WebApi::replyComment(25, "ch", "n1", "77", "同意", kToken, delegate, 4);
    bool answered = delegate->waitFor(2).size() == 2;
    server.stop();
    std::exit(answered ? 0 : 1);
}

TEST(LogSecrets, CommentPostAndReplyKeepTheirLinesWithoutTheToken) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using testing::AllOf;
    using testing::HasSubstr;
    using testing::Not;
    EXPECT_EXIT(SubmitCommentAndReply(), testing::ExitedWithCode(0),
                AllOf(HasSubstr("postString = "), HasSubstr("access_token=***"), HasSubstr("reply_url= "),
                      HasSubstr("newsid=n1"), Not(HasSubstr(kToken))));
}

}  // namespace
