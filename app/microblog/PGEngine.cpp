/*
 * Keeps the log-in state of one app key. User id, token, expiry and uuid are read from the
 * keychain at construction and written back after each successful grant. Log-in creates a fresh
 * PGAuthorize that reports back to this engine. API calls go through loadRequestWithMethodName,
 * which checks log-in and expiry, then sends one request at a time with the token added. Outcomes
 * from both are forwarded to the engine's own delegate.
 */
#include "app/microblog/PGEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#include "platform/Keychain.h"

namespace {

double nowSeconds()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return double(now.tv_sec) + now.tv_usec / 1e6;
}

}  // namespace

PGEngine::PGEngine(std::string key, std::string secret) : appKey(std::move(key)), appSecret(std::move(secret))
{
    readAuthorizeDataFromKeychain();
}

PGEngine::~PGEngine()
{
    if (request)
        request->disconnect();
}

std::string PGEngine::urlSchemeString() const { return "PG_" + appKey; }
// The service name is derived from appKey, so each app key keeps its own stored log-in.
std::string PGEngine::keychainServiceName() const { return urlSchemeString() + "_PelGoServiceName"; }

void PGEngine::saveAuthorizeDataToKeychain()
{
    auto keychain = platform::Keychain::shared();
    std::string service = keychainServiceName();
    char expiry[64];
    // Stored as text with six decimals and read back with strtod; a missing item reads as "0",
    // which isLoggedIn treats as logged out.
    snprintf(expiry, sizeof expiry, "%lf", expireTime);
    keychain->save(kUserIDItem, service, userID);
    keychain->save(kAccessTokenItem, service, accessToken);
    keychain->save(kExpireTimeItem, service, expiry);
    keychain->save(kUUIDItem, service, uuid);
}

void PGEngine::readAuthorizeDataFromKeychain()
{
    auto keychain = platform::Keychain::shared();
    std::string service = keychainServiceName();
    userID = keychain->read(kUserIDItem, service).value_or("");
    accessToken = keychain->read(kAccessTokenItem, service).value_or("");
    expireTime = std::strtod(keychain->read(kExpireTimeItem, service).value_or("0").c_str(), nullptr);
    uuid = keychain->read(kUUIDItem, service).value_or("");
}

void PGEngine::deleteAuthorizeDataInKeychain()
{
    // Memory is cleared before the keychain, so isLoggedIn() is false at once.
    userID.clear();
    accessToken.clear();
    uuid.clear();
    expireTime = 0;
    auto keychain = platform::Keychain::shared();
    std::string service = keychainServiceName();
    for (const char* item : {kUserIDItem, kAccessTokenItem, kExpireTimeItem, kUUIDItem})
        keychain->remove(item, service);
}

bool PGEngine::startLogIn()
{
    // The delegate is told either way; only with isUserExclusive does log-in stop here, otherwise
    // a fresh authorise object replaces the old one.
    if (isLoggedIn()) {
        if (delegate)
            delegate->engineAlreadyLoggedIn(this);
        if (isUserExclusive)
            return false;
    }
    replaceAuthorize();
    return true;
}

void PGEngine::replaceAuthorize()
{
    authorize = std::make_unique<PGAuthorize>(appKey, appSecret);
    authorize->delegate = this;
    authorize->redirectURI = redirectURI.empty() ? "http://" : redirectURI;
}

void PGEngine::logInUsingUserID(const std::string& user, const std::string& password)
{
    // Assigned before startLogIn, so its logged-in check pairs the new id with the stored token.
    userID = user;
    if (startLogIn())
        authorize->startAuthorizeUsingUserID(user, password);
}

void PGEngine::logIn()
{
    // Returns when log-in was refused or the browser opened; only a failed start falls through to
    // the error.
    if (!startLogIn() || authorize->startAuthorize())
        return;
    PGError error;
    error.domain = kPGTransportErrorDomain;
    error.message = "the authorisation page could not be opened";
    if (delegate)
        delegate->engineDidFailToLogInWithError(this, error);
}

void PGEngine::logOut()
{
    deleteAuthorizeDataInKeychain();
    if (delegate)
        delegate->engineDidLogOut(this);
}

bool PGEngine::isLoggedIn() const { return !userID.empty() && !accessToken.empty() && expireTime > 0; }

bool PGEngine::isAuthorizeExpired()
{
    // Deleting the stored data here makes later calls fail isLoggedIn() and report
    // engineNotAuthorized, not expiry.
    if (nowSeconds() > expireTime) {
        deleteAuthorizeDataInKeychain();
        return true;
    }
    return false;
}

void PGEngine::loadRequestWithMethodName(const std::string& methodName, const std::string& httpMethod,
                                         const PGParams& params, int postDataType, const PGHeaders& httpHeaderFields)
{
    if (!isLoggedIn()) {
        if (delegate)
            delegate->engineNotAuthorized(this);
        return;
    }
    if (isAuthorizeExpired()) {
        if (delegate)
            delegate->engineAuthorizeExpired(this);
        return;
    }
    if (request)
        request->disconnect();
    // For example, "statuses/update.json" becomes host + "/2/statuses/update.json".
    std::string url = PGAuthorize::apiHost() + "/2/" + methodName;
    request = PGRequest::requestWithAccessToken(accessToken, url, httpMethod, params, postDataType, httpHeaderFields,
                                                this);
    request->connect();
}

void PGEngine::sendPelGoWithText(const std::string& text, const PGPicture* image)
{
    PGParams params = {{"status", text}};
    if (image) {
        params.emplace_back("pic", *image);
        loadRequestWithMethodName("statuses/upload.json", "POST", params, PGPostDataTypeMultipart, {});
    } else {
        loadRequestWithMethodName("statuses/update.json", "POST", params, PGPostDataTypeNormal, {});
    }
}

void PGEngine::authorizeDidSucceedWithAccessToken(PGAuthorize*, const std::string& token, const std::string& userId,
                                                  long expiresIn)
{
    accessToken = token;
    uuid = userId;
    // The lifetime is clamped again before adding. An expiresIn of 0 sets expireTime to now, which
    // still counts as logged in but fails the next expiry check.
    expireTime = nowSeconds() + double(std::clamp(expiresIn, 0L, PGAuthorize::kMaxExpiresIn));
    saveAuthorizeDataToKeychain();
    if (delegate)
        delegate->engineDidLogIn(this);
}

void PGEngine::authorizeDidFailWithError(PGAuthorize*, const PGError& error)
{
    if (delegate)
        delegate->engineDidFailToLogInWithError(this, error);
}

void PGEngine::requestDidFailWithError(PGRequest*, const PGError& error)
{
    if (delegate)
        delegate->engineRequestDidFailWithError(this, error);
}

void PGEngine::requestDidFinishLoadingWithResult(PGRequest*, const PGResult& result)
{
    if (delegate)
        delegate->engineRequestDidSucceedWithResult(this, result);
}
