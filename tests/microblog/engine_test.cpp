/*
 * Drives the microblog engine end to end against a local HTTP server that records each request,
 * with a file keychain in a temporary home. Each fixture test points the "microblog" service host
 * at that server and installs the keychain as the shared one. Delegate callbacks for network
 * answers arrive through the main queue, so tests pump that queue with pumpUntil until a Recorder
 * field shows the expected callback. setAnswers swaps the server's canned token and status answers
 * per case, and server.received() shows in order what the engine sent. Keychain items are read
 * back directly to check what a log-in saved and what a log-out or expiry removed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "app/content/ServiceHosts.h"
#include "app/microblog/PGEncode.h"
#include "app/microblog/PGEngine.h"
#include "platform/HttpExchange.h"
#include "platform/Keychain.h"
#include "platform/RunLoop.h"
#include "platform/SystemBrowser.h"
#include "tests/microblog/microblog_server.h"
#include "tests/support/temp_dir.h"

namespace {

// Wall-clock seconds since the epoch with a microsecond fraction. This is the same scale as
// engine.expireTime, so an expiry can be checked as now() plus a lifetime.
double now()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return tv.tv_sec + tv.tv_usec / 1e6;
}

// Serves the main queue until done() holds; false on time-out.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    // Counts only the 2 ms sleeps, not the time spent serving the queue. The default 10000 gives
    // 5000 passes, and real elapsed time can be longer.
    for (int waited = 0; waited < timeoutMs; waited += 2) {
        platform::runMainQueue();
        // Checked after each pass, so a callback delivered on this pass ends the wait at once.
        if (done())
            return true;
        usleep(2000);
    }
    return false;
}

// Counts each delegate callback and keeps the last error or result. The errors are optional so
// that a wait can tell no failure yet from a failure.
struct Recorder : PGEngineDelegate {
    int loggedIn = 0, alreadyLoggedIn = 0, loggedOut = 0, notAuthorized = 0, expired = 0, succeeded = 0;
    std::optional<PGError> loginError, requestError;
    // Overwritten on every success, so it holds only the latest answer.
    PGResult result;

    void engineAlreadyLoggedIn(PGEngine*) override { alreadyLoggedIn++; }
    void engineDidLogIn(PGEngine*) override { loggedIn++; }
    void engineDidFailToLogInWithError(PGEngine*, const PGError& e) override { loginError = e; }
    void engineDidLogOut(PGEngine*) override { loggedOut++; }
    void engineNotAuthorized(PGEngine*) override { notAuthorized++; }
    void engineAuthorizeExpired(PGEngine*) override { expired++; }
    void engineRequestDidSucceedWithResult(PGEngine*, const PGResult& r) override
    {
        succeeded++;
        result = r;
    }
    void engineRequestDidFailWithError(PGEngine*, const PGError& e) override { requestError = e; }
};

class MicroblogTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::isMainThread();  // this thread serves the main queue
        // Each test gets a fresh keychain file inside its own temporary home, so no items carry
        // over between tests.
        keychain = std::make_shared<platform::FileKeychain>(home.file("data/keychain"));
        platform::Keychain::setShared(keychain);
        // Routes the engine's service host to the local server; TearDown resets it.
        ServiceHosts::set("microblog", server.base());
    }
    void TearDown() override
    {
        // Runs work the test left queued while the shared keychain and host are still set, before
        // both are cleared.
        platform::runMainQueue();
        platform::Keychain::setShared(nullptr);
        ServiceHosts::reset();
    }

    // True once either a log-in or a log-in failure was reported, and false only on time-out, so
    // callers must check which of the two happened.
    bool logIn(PGEngine& engine, Recorder& recorder, const std::string& password = "secret")
    {
        engine.delegate = &recorder;
        engine.logInUsingUserID("name", password);
        return pumpUntil([&] { return recorder.loggedIn > 0 || recorder.loginError.has_value(); });
    }

    TempDir home;
    MicroblogServer server;
    std::shared_ptr<platform::FileKeychain> keychain;
    // Keychain service under which the engine's items are found; tests read and write items with
    // it directly.
    const std::string service = "PG_appkey_PelGoServiceName";
};

TEST_F(MicroblogTest, PasswordLogInKeepsFourPrivateItemsAcrossEngines)
{
    PGEngine engine("appkey", "appsecret");
    Recorder recorder;
    ASSERT_TRUE(logIn(engine, recorder));
    ASSERT_EQ(recorder.loggedIn, 1);
    EXPECT_TRUE(engine.isLoggedIn());
    EXPECT_EQ(engine.userID, "name");  // the typed name, not the uid
    EXPECT_EQ(engine.uuid, "12345");
    // The default token answer gives expires_in 86400, so the expiry is about one day from now; 5
    // seconds of slack covers the round trip.
    EXPECT_NEAR(engine.expireTime, now() + 86400, 5);

    // The log-in made exactly one request, a password grant carrying the app key and secret.
    auto sent = server.received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params.find("grant_type")->second, "password");
    EXPECT_EQ(sent[0].params.find("username")->second, "name");
    EXPECT_EQ(sent[0].params.find("password")->second, "secret");
    EXPECT_EQ(sent[0].params.find("client_id")->second, "appkey");
    EXPECT_EQ(sent[0].params.find("client_secret")->second, "appsecret");

    // All four items are saved after a log-in.
    for (const char* item : {"PelGoUserID", "PelGoAccessToken", "PelGoExpireTime", "KPGKeychainUUID"})
        EXPECT_TRUE(keychain->read(item, service).has_value()) << item;
    EXPECT_EQ(*keychain->read("PelGoAccessToken", service), "tok-1");
    struct stat info {};
    ASSERT_EQ(stat(keychain->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // never readable by other users

    // A new engine with the same key reads the saved items, so it starts logged in without any
    // request.
    PGEngine again("appkey", "appsecret");
    EXPECT_TRUE(again.isLoggedIn());
    EXPECT_EQ(again.accessToken, "tok-1");
    Recorder second;
    again.delegate = &second;
    // With isUserExclusive set, a log-in while already logged in reports engineAlreadyLoggedIn
    // without pumping the queue and sends nothing.
    again.isUserExclusive = true;
    again.logInUsingUserID("name", "secret");
    EXPECT_EQ(second.alreadyLoggedIn, 1);
    EXPECT_EQ(server.received().size(), 1u);  // exclusive: no new token request

    // Log-out reports at once and removes the saved token.
    again.logOut();
    EXPECT_EQ(second.loggedOut, 1);
    EXPECT_FALSE(again.isLoggedIn());
    EXPECT_FALSE(keychain->read("PelGoAccessToken", service).has_value());
}

TEST_F(MicroblogTest, FailedTokenAnswers)
{
    // answer is the token endpoint body, and code is the expected error code. reason is the
    // expected kPGErrorCodeKey value, or null when the service's own error fields are expected in
    // userInfo.
    struct Case {
        const char* answer;
        int code;
        const char* reason;  // for client-side failures
    };
    // A service error object gives an interface error that carries its error_code. A token without
    // a uid, or a uid without a token, gives reason "203". A body that is not JSON gives reason
    // "200".
    const Case cases[] = {
        {R"({"error":"invalid_grant","error_code":21327})", kPGErrorCodeInterface, nullptr},
        {R"({"access_token":"t","expires_in":60})", kPGErrorCodeSDK, "203"},
        {R"({"uid":"1"})", kPGErrorCodeSDK, "203"},
        {"<html>oops</html>", kPGErrorCodeSDK, "200"},
    };
    for (const auto& c : cases) {
        // Only the token answer matters; a log-in never reaches the status routes.
        server.setAnswers(c.answer, "{}");
        // A fresh engine and recorder per case, so no error or state from an earlier case is seen.
        PGEngine engine("appkey", "appsecret");
        Recorder recorder;
        ASSERT_TRUE(logIn(engine, recorder, "wrong")) << c.answer;
        ASSERT_TRUE(recorder.loginError.has_value()) << c.answer;
        EXPECT_EQ(recorder.loginError->domain, kPGErrorDomain);
        EXPECT_EQ(recorder.loginError->code, c.code) << c.answer;
        if (c.reason)
            EXPECT_EQ(recorder.loginError->userInfo[kPGErrorCodeKey], c.reason);
        else
            EXPECT_EQ(recorder.loginError->userInfo["error_code"], 21327);
        // A failed log-in leaves the engine logged out and saves no token.
        EXPECT_FALSE(engine.isLoggedIn());
        EXPECT_FALSE(keychain->read("PelGoAccessToken", service).has_value());
    }
}

// Hostile token and error answers: arrays nested 100 000 deep where a text or
// an error should be, tokens that are not texts, lifetimes out of any range.
// Each ends in a clear failure or a usable log-in, never a crash.
TEST_F(MicroblogTest, HostileTokenAnswers)
{
    // 100000 opening brackets, then as many closing ones. This is valid JSON nested 100000 levels
    // deep and 200000 bytes long.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        std::string answer;
        const char* reason;  // the client-side failure, or null for a log-in
    };
    // Deep nesting anywhere in the answer gives reason "200", and a token or uid of the wrong JSON
    // type gives "203". A numeric uid still logs in, as do out-of-range expires_in values written
    // as a number, as a string or as 2^64-1.
    const Case cases[] = {
        {R"({"access_token":)" + deep + R"(,"uid":"1","expires_in":60})", "200"},
        {R"({"error_code":21327,"error":)" + deep + "}", "200"},
        {R"({"uid":"1","access_token":"t","extra":)" + deep + "}", "200"},
        {R"({"access_token":{"a":[1,2]},"uid":"1"})", "203"},
        {R"({"access_token":7,"uid":"1"})", "203"},
        {R"({"access_token":"t","uid":["1"]})", "203"},
        {R"({"access_token":"t","uid":12345,"expires_in":1e300})", nullptr},
        {R"({"access_token":"t","uid":"1","expires_in":"99999999999999999999999"})", nullptr},
        {R"({"access_token":"t","uid":"1","expires_in":18446744073709551615})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 80));
        // Successful cases save a token, and a new engine would then start logged in. Removing the
        // token makes each case log in afresh.
        keychain->remove("PelGoAccessToken", service);
        server.setAnswers(c.answer, "{}");
        PGEngine engine("appkey", "appsecret");
        Recorder recorder;
        ASSERT_TRUE(logIn(engine, recorder));
        if (c.reason) {
            ASSERT_TRUE(recorder.loginError.has_value());
            EXPECT_EQ(recorder.loginError->code, kPGErrorCodeSDK);
            EXPECT_EQ(recorder.loginError->userInfo[kPGErrorCodeKey], c.reason);
            EXPECT_FALSE(engine.isLoggedIn());
            continue;
        }
        ASSERT_EQ(recorder.loggedIn, 1);
        EXPECT_TRUE(engine.isLoggedIn());
        EXPECT_FALSE(engine.isAuthorizeExpired());
        // Saturated to a century, and kept so that a new engine reads the same expiry.
        EXPECT_NEAR(engine.expireTime, now() + double(PGAuthorize::kMaxExpiresIn), 60);
        // A second engine reads the saved expiry back, which must match within a second.
        PGEngine again("appkey", "appsecret");
        EXPECT_TRUE(again.isLoggedIn());
        EXPECT_NEAR(again.expireTime, engine.expireTime, 1);
    }
}

TEST_F(MicroblogTest, HostileServiceAnswers)
{
    // Logs in first so that each post reaches the server instead of failing for lack of a token.
    PGEngine engine("appkey", "appsecret");
    Recorder recorder;
    ASSERT_TRUE(logIn(engine, recorder));
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        std::string answer;
        int code;
    };
    // The cases are an error field nested deep, a whole body nested deep, and an out-of-range
    // error_code beside a nested field. The last is kDocumentBodyLimit bytes of 'x' wrapped in 9
    // bytes of JSON, which fails in the transport, as code 0 in the transport domain shows.
    const Case cases[] = {
        {R"({"error_code":21327,"error":)" + deep + "}", kPGErrorCodeSDK},
        {deep, kPGErrorCodeSDK},
        {R"({"error_code":1e300,"error":"x","request":{"nested":[1]}})", kPGErrorCodeInterface},
        {R"({"id":")" + std::string(platform::kDocumentBodyLimit, 'x') + R"("})", 0},  // past the bound
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 80));
        // The recorder is shared by all cases; clearing the error makes the wait below see only
        // this case's failure.
        recorder.requestError.reset();
        // The token answer is unused here; the status answer is what the post gets back.
        server.setAnswers("{}", c.answer);
        engine.sendPelGoWithText("a", nullptr);
        ASSERT_TRUE(pumpUntil([&] { return recorder.requestError.has_value(); }));
        EXPECT_EQ(recorder.requestError->code, c.code);
        if (c.code == 0) {
            EXPECT_EQ(recorder.requestError->domain, kPGTransportErrorDomain);
        }
        if (c.code == kPGErrorCodeInterface) {
            EXPECT_EQ(recorder.requestError->userInfo["error"], "x");
            EXPECT_FALSE(recorder.requestError->userInfo.contains("request"));  // only plain fields are kept
        }
    }
    // None of the hostile answers counted as a success.
    EXPECT_EQ(recorder.succeeded, 0);
}

TEST_F(MicroblogTest, PostsNeedAValidToken)
{
    {
        PGEngine engine("appkey", "appsecret");
        Recorder recorder;
        engine.delegate = &recorder;
        engine.sendPelGoWithText("hello", nullptr);
        // Reported with no queue pumped and no request sent.
        EXPECT_EQ(recorder.notAuthorized, 1);
    }
    char past[64];
    // An expiry 10 seconds in the past, written as text seconds since the epoch.
    snprintf(past, sizeof past, "%lf", now() - 10);
    keychain->save("PelGoUserID", service, "name");
    keychain->save("PelGoAccessToken", service, "old");
    keychain->save("PelGoExpireTime", service, past);
    keychain->save("KPGKeychainUUID", service, "12345");
    PGEngine engine("appkey", "appsecret");
    Recorder recorder;
    engine.delegate = &recorder;
    // isLoggedIn holds even with a past expiry; the send below is what finds it expired.
    EXPECT_TRUE(engine.isLoggedIn());
    engine.sendPelGoWithText("hello", nullptr);
    // The expired token is reported, and all four saved items are removed.
    EXPECT_EQ(recorder.expired, 1);
    EXPECT_FALSE(engine.isLoggedIn());
    for (const char* item : {"PelGoUserID", "PelGoAccessToken", "PelGoExpireTime", "KPGKeychainUUID"})
        EXPECT_FALSE(keychain->read(item, service).has_value()) << item;
    // Runs anything the send queued, then confirms that no request reached the server.
    platform::runMainQueue();
    EXPECT_TRUE(server.received().empty());
}

TEST_F(MicroblogTest, TextPostIsAFormAndPicturePostIsMultipart)
{
    PGEngine engine("appkey", "appsecret");
    Recorder recorder;
    ASSERT_TRUE(logIn(engine, recorder));

    // Holds non-ASCII text and '?', '&' and '='. Form encoding must escape these for the server to
    // read the status back unchanged.
    engine.sendPelGoWithText("看 video? a&b=c", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return recorder.succeeded == 1; }));
    EXPECT_EQ(recorder.result.json["id"], 77);

    // 16 bytes with an embedded NUL. The length is passed explicitly so the bytes after the NUL
    // are kept.
    const std::string png("\x89PNG\r\n\x1a\n\0\x01binary", 16);
    PGPicture picture{png};
    engine.sendPelGoWithText("with picture", &picture);
    ASSERT_TRUE(pumpUntil([&] { return recorder.succeeded == 2; }));

    // sent[0] is the log-in's token request, so the text post is sent[1] and the picture post is
    // sent[2].
    auto sent = server.received();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].path, "/2/statuses/update.json");
    EXPECT_NE(sent[1].contentType.find("application/x-www-form-urlencoded"), std::string::npos);
    EXPECT_EQ(sent[1].params.find("status")->second, "看 video? a&b=c");
    EXPECT_EQ(sent[1].params.find("access_token")->second, "tok-1");

    EXPECT_EQ(sent[2].path, "/2/statuses/upload.json");
    // The multipart boundary is the fixed PGRequest::kBoundary, with no per-request value.
    EXPECT_EQ(sent[2].contentType, std::string("multipart/form-data; boundary=") + PGRequest::kBoundary);
    ASSERT_EQ(sent[2].files.count("pic"), 1u);
    const auto& pic = sent[2].files.find("pic")->second;
    EXPECT_EQ(pic.filename, "file.png");
    EXPECT_EQ(pic.content_type, "image/png");
    EXPECT_EQ(pic.content, png);
    // Text fields travel as their own parts alongside the picture, so they appear in files and not
    // in params.
    EXPECT_EQ(sent[2].files.find("status")->second.content, "with picture");
    EXPECT_EQ(sent[2].files.find("access_token")->second.content, "tok-1");
}

TEST(PGRequestBody, MultipartBytes)
{
    // Fields are given in the order picture, text, raw data, yet the expected body puts the text
    // field first.
    auto request = PGRequest::requestWithURL(
        "http://h/", "POST",
        {{"pic", PGPicture{"PNG"}}, {"status", std::string("hi")}, {"raw", PGData{std::string("\0\1", 2)}}},
        PGPostDataTypeMultipart, {}, nullptr);
    const std::string b = PGRequest::kBoundary;
    // Text fields first; pictures and raw data after, each closed by the final boundary.
    std::string expected = "--" + b + "\r\n" + "Content-Disposition: form-data; name=\"status\"\r\n\r\nhi\r\n--" + b +
                           "\r\n" + "Content-Disposition: form-data; name=\"pic\"; filename=\"file.png\"\r\n" +
                           "Content-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n\r\nPNG" + "\r\n--" + b +
                           "--\r\n" + "Content-Disposition: form-data; name=\"raw\"\r\n" +
                           "Content-Type: content/unknown\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                           std::string("\0\1", 2) + "\r\n--" + b + "--\r\n";
    // Compared byte for byte, so every CRLF, header and boundary must match exactly.
    EXPECT_EQ(request->postBody(), expected);
}

TEST_F(MicroblogTest, ServiceErrorCodes)
{
    PGEngine engine("appkey", "appsecret");
    Recorder recorder;
    ASSERT_TRUE(logIn(engine, recorder));

    // A status answer with error_code and error gives an interface error that carries the
    // service's error text.
    server.setAnswers("{}", R"({"error_code":21327,"error":"expired_token"})");
    engine.sendPelGoWithText("a", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return recorder.requestError.has_value(); }));
    EXPECT_EQ(recorder.requestError->code, kPGErrorCodeInterface);
    EXPECT_EQ(recorder.requestError->userInfo["error"], "expired_token");

    // An answer whose error_code is 200 and that has no error field counts as a success.
    server.setAnswers("{}", R"({"error_code":200})");
    engine.sendPelGoWithText("b", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return recorder.succeeded == 1; }));
}

TEST_F(MicroblogTest, NewCallCancelsThePreviousOne)
{
    PGEngine engine("appkey", "appsecret");
    Recorder recorder;
    ASSERT_TRUE(logIn(engine, recorder));
    // The second call is made before the first answer can arrive; only one success must follow.
    engine.sendPelGoWithText("first", nullptr);
    engine.sendPelGoWithText("second", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return recorder.succeeded >= 1; }));
    // Keeps pumping about 300 ms more so that a late second success would be counted.
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(recorder.succeeded, 1);
}

TEST_F(MicroblogTest, CodeGrantThroughTheBrowserAndALoopbackRedirect)
{
    std::string opened;
    std::thread browser;
    // Replaces the system browser: records the authorize URL and plays the redirect itself.
    platform::setBrowserOpener([&](const std::string& url) {
        opened = url;
        // The "browser": the service redirects it to our loopback address.
        auto at = url.find("redirect_uri=");
        // 13 is the length of "redirect_uri="; the URL-encoded value runs up to the next '&'.
        std::string redirect = url.substr(at + 13, url.find('&', at) - at - 13);
        httplib::Client client("127.0.0.1", std::stoi(redirect.substr(redirect.rfind("%3A") + 3)));
        // Requested on another thread so the opener returns at once and this thread goes on
        // serving the main queue while the redirect is handled.
        browser = std::thread([client = std::move(client)]() mutable { client.Get("/?code=xyz42"); });
        return true;
    });
    PGEngine engine("appkey", "appsecret");
    Recorder recorder;
    engine.delegate = &recorder;
    engine.logIn();
    ASSERT_TRUE(pumpUntil([&] { return recorder.loggedIn > 0 || recorder.loginError.has_value(); }));
    // Joined only after the log-in finished. The opener is then reset so that later tests get the
    // default one.
    browser.join();
    platform::setBrowserOpener({});

    // rfind at position 0 tests for a prefix: client id, response type and redirect_uri must lead
    // in this order.
    EXPECT_EQ(opened.rfind(server.base() + "/oauth2/authorize?client_id=appkey&response_type=code&redirect_uri=", 0),
              0u);
    EXPECT_NE(opened.find("&display=mobile"), std::string::npos);
    auto sent = server.received();
    ASSERT_EQ(sent.size(), 1u);
    // The code from the redirect is exchanged in an authorization_code grant, the only request
    // made.
    EXPECT_EQ(sent[0].params.find("grant_type")->second, "authorization_code");
    EXPECT_EQ(sent[0].params.find("code")->second, "xyz42");
    EXPECT_EQ(recorder.loggedIn, 1);
}

}  // namespace
