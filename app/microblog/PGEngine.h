// The microblog engine: log-in state, the token kept in the keychain across
// restarts, and API calls made with it. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/microblog/PGAuthorize.h"
#include "app/microblog/PGRequest.h"

class PGEngine;

// Every call is optional.
class PGEngineDelegate {
public:
    virtual ~PGEngineDelegate() = default;
    virtual void engineAlreadyLoggedIn(PGEngine*) {}
    virtual void engineDidLogIn(PGEngine*) {}
    virtual void engineDidFailToLogInWithError(PGEngine*, const PGError&) {}
    virtual void engineDidLogOut(PGEngine*) {}
    virtual void engineNotAuthorized(PGEngine*) {}
    virtual void engineAuthorizeExpired(PGEngine*) {}
    virtual void engineRequestDidSucceedWithResult(PGEngine*, const PGResult&) {}
    virtual void engineRequestDidFailWithError(PGEngine*, const PGError&) {}
};

class PGEngine : public PGAuthorizeDelegate, public PGRequestDelegate {
public:
    // Keychain user names of the four stored items.
    static constexpr const char* kUserIDItem = "PelGoUserID";
    static constexpr const char* kAccessTokenItem = "PelGoAccessToken";
    static constexpr const char* kExpireTimeItem = "PelGoExpireTime";
    static constexpr const char* kUUIDItem = "KPGKeychainUUID";

    // Reads any stored authorisation at once.
    PGEngine(std::string appKey, std::string appSecret);
    ~PGEngine() override;

    std::string urlSchemeString() const;  // "PG_" + appKey
    std::string keychainServiceName() const;

    void saveAuthorizeDataToKeychain();
    void readAuthorizeDataFromKeychain();
    void deleteAuthorizeDataInKeychain();

    void logInUsingUserID(const std::string& userID, const std::string& password);
    // The web-page grant through the system browser.
    void logIn();
    void logOut();
    bool isLoggedIn() const;
    // True when the token's time is over; the stored data are then deleted.
    bool isAuthorizeExpired();

    void loadRequestWithMethodName(const std::string& methodName, const std::string& httpMethod,
                                   const PGParams& params, int postDataType, const PGHeaders& httpHeaderFields);
    // A status post: a form to statuses/update.json, or with a PNG picture a
    // multipart body to statuses/upload.json.
    void sendPelGoWithText(const std::string& text, const PGPicture* image);

    std::string appKey;
    std::string appSecret;
    std::string userID;
    std::string accessToken;
    double expireTime = 0;  // seconds since 1970
    std::string uuid;
    std::string redirectURI;
    bool isUserExclusive = false;
    std::shared_ptr<PGRequest> request;
    std::unique_ptr<PGAuthorize> authorize;
    PGEngineDelegate* delegate = nullptr;  // weak

    // PGAuthorizeDelegate
    void authorizeDidSucceedWithAccessToken(PGAuthorize*, const std::string& token, const std::string& userId,
                                            long expiresIn) override;
    void authorizeDidFailWithError(PGAuthorize*, const PGError& error) override;
    // PGRequestDelegate
    void requestDidFailWithError(PGRequest*, const PGError& error) override;
    void requestDidFinishLoadingWithResult(PGRequest*, const PGResult& result) override;

private:
    bool startLogIn();  // false when already logged in and exclusive
    void replaceAuthorize();
};
