// OAuth 2.0 token requests of the microblog service: the password grant, and
// the code grant through the system browser with a loopback redirect.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "app/microblog/LoopbackCodeReceiver.h"
#include "app/microblog/PGRequest.h"

class PGAuthorize;

class PGAuthorizeDelegate {
public:
    virtual ~PGAuthorizeDelegate() = default;
    virtual void authorizeDidSucceedWithAccessToken(PGAuthorize*, const std::string& accessToken,
                                                    const std::string& userID, long expiresIn) {}
    virtual void authorizeDidFailWithError(PGAuthorize*, const PGError& error) {}
};

// What a token answer grants.
struct PGToken {
    std::string accessToken;
    std::string userID;  // the account's id, as text
    long expiresIn = 0;  // seconds, within [0, kMaxExpiresIn]
};

class PGAuthorize : public PGRequestDelegate {
public:
    // Lifetimes beyond a century are read as a century: the expiry must stay
    // a plain number of seconds that formats and reads back unchanged.
    static constexpr long kMaxExpiresIn = 100L * 366 * 24 * 3600;

    // Reads a token answer: "access_token" must be a text, "uid" a text or an
    // integer, "expires_in" a number or a decimal text (saturated). Anything
    // else is the error 101 with "203".
    static std::variant<PGToken, PGError> readTokenAnswer(const PGResult& result);

    PGAuthorize(std::string appKey, std::string appSecret);
    ~PGAuthorize() override;

    // The microblog API's base address (configuration kind "microblog").
    static std::string apiHost();
    static std::string tokenURL();      // host + "/oauth2/access_token"
    static std::string authorizeURL();  // host + "/oauth2/authorize"

    void startAuthorizeUsingUserID(const std::string& userID, const std::string& password);
    // Opens the authorisation page in the browser; the code comes back
    // through a loopback redirect. False when neither could be started.
    bool startAuthorize();
    void authorizeWebViewDidReceiveAuthorizeCode(const std::string& code);

    void requestAccessTokenWithUserID(const std::string& userID, const std::string& password);
    void requestAccessTokenWithAuthorizeCode(const std::string& code);

    std::string appKey;
    std::string appSecret;
    std::string redirectURI;
    std::shared_ptr<PGRequest> request;
    PGAuthorizeDelegate* delegate = nullptr;  // weak

    // PGRequestDelegate
    void requestDidFailWithError(PGRequest*, const PGError& error) override;
    void requestDidFinishLoadingWithResult(PGRequest*, const PGResult& result) override;

private:
    void postToTokenEndpoint(const PGParams& params);

    LoopbackCodeReceiver _codeReceiver;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);  // for call-backs queued on the main thread
};
