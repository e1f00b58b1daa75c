/*
 * Integration tests against a local demo service, each run with a fresh home folder, config store,
 * fixed reachability and file keychain. One test builds a local playlist from the service's sample
 * segments, queues it, and compares each saved part's body with what the service serves. The other
 * test logs the microblog engine in, posts text and a picture, and checks what the service
 * recorded. It then expires the tokens to see the service's error come back.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "app/content/ServiceHosts.h"
#include "app/content/Setting.h"
#include "app/download/DownloadHelper.h"
#include "app/microblog/PGEngine.h"
#include "engine/download/item_header.h"
#include "platform/Keychain.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "tests/support/demo_service.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"

namespace {

// Returns the body only for status 200; a failure or any other status gives an empty string, which
// callers assert against.
std::string Get(const DemoService& service, const std::string& target)
{
    httplib::Client client("127.0.0.1", service.port());
    client.set_read_timeout(20);
    auto res = client.Get(target.c_str());
    return res && res->status == 200 ? res->body : std::string();
}

class DemoServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("VEXA_HOME", _home.path().c_str(), 1);
        setenv("VEXA_LOG", "0", 1);
        ASSERT_TRUE(_service.Start()) << "demo service did not start";
        ServiceHosts::set("", _service.Url());
        DatabaseHelper::installAsConfigStore();
        Setting::checkDatabaseVersion();
        platform::Reachability::setShared(std::make_shared<platform::FixedReachability>(1, "eth0"));
        platform::Keychain::setShared(std::make_shared<platform::FileKeychain>(_home.file("keychain")));
    }
    // Drains pending main-queue work first, while the shared objects set in SetUp are still in
    // place.
    void TearDown() override
    {
        platform::runMainQueue();
        platform::Keychain::setShared(nullptr);
        platform::Reachability::setShared(nullptr);
        ServiceHosts::reset();
        unsetenv("VEXA_HOME");
    }

    TempDir _home;
    DemoService _service;
};

TEST_F(DemoServiceTest, QueuedVideoDownloadsEverySegment)
{
    // The detail screen writes a local playlist of the video's parts; here the
    // parts are the service's sample segments.
    std::string remote = Get(_service, "/media/demo.m3u8");
    ASSERT_FALSE(remote.empty());
    // Keeps only the duration and end tags of the remote list and makes each part address
    // absolute. A line starting with http is kept as is, and one starting with / goes after the
    // service URL. Anything else goes under /media/, so seg0.ts becomes the service URL plus
    // /media/seg0.ts.
    std::string local = "#EXTM3U\n#EXT-KAVO-HTTPRANGE:true\n";
    std::vector<std::string> segments;
    std::istringstream lines(remote);
    for (std::string line; std::getline(lines, line);) {
        // Drops the carriage return of CRLF line ends so the tag and prefix tests match.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#') {
            if (line.rfind("#EXTINF", 0) == 0 || line.rfind("#EXT-X-ENDLIST", 0) == 0)
                local += line + "\n";
            continue;
        }
        std::string url = line.rfind("http", 0) == 0 ? line : _service.Url(line[0] == '/' ? line : "/media/" + line);
        segments.push_back(url);
        local += url + "\n";
        if (segments.size() == 3)
            break;
    }
    // The loop stops at the third part, before the remote end tag, so the local list is closed
    // here.
    local += "#EXT-X-ENDLIST\n";
    ASSERT_EQ(segments.size(), 3u);
    std::string playlist = _home.file("video.m3u8");
    WriteFileBytes(playlist, local);

    DownloadHelper helper(0.05);
    // Disk space is always reported as sufficient.
    helper.setFreeSpaceCheck([] { return true; });
    ASSERT_TRUE(helper.queue(playlist, "演示视频", "", 50001, _service.Url("/detail/50001"), 1));
    // The fresh home holds no earlier downloads, so the first entry is the one just queued.
    int id = Downloading::getDownloading()[0]->id;
    ASSERT_TRUE(PumpUntil([&] { return Downloading::getDownloadingById(id)->status == DownloadStatusComplete; }));
    EXPECT_EQ(Downloading::getDownloadingById(id)->progress, 100);
    std::string folder = Setting::getDownloadingFolder() + "/" + std::to_string(id);
    // Part i lies in folder/i.mav as a header of header_length bytes followed by the body. The
    // body must equal what the service serves for the part's URL with the service URL prefix cut
    // off.
    for (size_t i = 0; i < segments.size(); i++) {
        std::string bytes = ReadFileBytes(folder + "/" + std::to_string(i) + ".mav");
        CatchHeader header;
        ASSERT_TRUE(catch_header_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), bytes.size(),
                                        &header));
        std::string target = segments[i].substr(_service.Url().size());
        EXPECT_EQ(bytes.substr(header.header_length), Get(_service, target)) << segments[i];
    }
}

// Counts logins and successful requests and keeps the latest error of each kind, for the PumpUntil
// conditions to poll.
struct Outcome : PGEngineDelegate {
    int loggedIn = 0, succeeded = 0;
    std::optional<PGError> loginError, requestError;
    void engineDidLogIn(PGEngine*) override { loggedIn++; }
    void engineDidFailToLogInWithError(PGEngine*, const PGError& e) override { loginError = e; }
    void engineRequestDidSucceedWithResult(PGEngine*, const PGResult&) override { succeeded++; }
    void engineRequestDidFailWithError(PGEngine*, const PGError& e) override { requestError = e; }
};

TEST_F(DemoServiceTest, MicroblogLogInAndPosts)
{
    {
        PGEngine engine("5916084731", "secret");
        Outcome outcome;
        engine.delegate = &outcome;
        engine.logInUsingUserID("tester", "wrong");
        ASSERT_TRUE(PumpUntil([&] { return outcome.loginError.has_value(); }, 20));
        EXPECT_EQ(outcome.loginError->code, kPGErrorCodeInterface);
        EXPECT_FALSE(engine.isLoggedIn());
    }
    PGEngine engine("5916084731", "secret");
    Outcome outcome;
    engine.delegate = &outcome;
    engine.logInUsingUserID("tester", "secret");
    ASSERT_TRUE(PumpUntil([&] { return outcome.loggedIn || outcome.loginError; }, 20));
    ASSERT_EQ(outcome.loggedIn, 1);
    EXPECT_EQ(engine.uuid, "1900000002");

    engine.sendPelGoWithText("分享一个视频 http://v/1", nullptr);
    ASSERT_TRUE(PumpUntil([&] { return outcome.succeeded == 1 || outcome.requestError; }, 20));
    PGPicture picture{ReadFileBytes(VEXA_SOURCE_DIR "/resources/demo/README.md")};  // any bytes will do
    engine.sendPelGoWithText("带图", &picture);
    ASSERT_TRUE(PumpUntil([&] { return outcome.succeeded == 2 || outcome.requestError; }, 20));
    ASSERT_EQ(outcome.succeeded, 2);

    // Parsed without exceptions, so bad text yields a discarded value that fails the assertion
    // below instead of throwing.
    auto received = nlohmann::json::parse(Get(_service, "/control/received?kind=microblog_posts"), nullptr, false);
    ASSERT_TRUE(received.is_array() || received.is_object()) << received.dump();
    std::string all = received.dump();
    EXPECT_NE(all.find("statuses/update.json"), std::string::npos);
    EXPECT_NE(all.find("statuses/upload.json"), std::string::npos);
    EXPECT_NE(all.find("分享一个视频"), std::string::npos);

    // Tokens the service no longer honours come back as the service's error.
    Get(_service, "/control/tokens?expire=1");
    engine.sendPelGoWithText("again", nullptr);
    ASSERT_TRUE(PumpUntil([&] { return outcome.requestError.has_value(); }, 20));
    EXPECT_EQ(outcome.requestError->code, kPGErrorCodeInterface);
    // The service's own error code comes back in userInfo.
    EXPECT_EQ(outcome.requestError->userInfo["error_code"], 21327);
}

}  // namespace
