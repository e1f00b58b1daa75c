/*
 * Obtains microblog access tokens by two grants and reports them to a delegate. The password grant
 * posts the credentials straight to the token endpoint. The code grant starts a loopback receiver
 * and opens the authorise page with that receiver as redirect, then posts the returned code to the
 * same endpoint. Both grants share postToTokenEndpoint and one PGRequest at a time, and
 * readTokenAnswer turns the answer into a token or an error for the delegate.
 */
#include "app/microblog/PGAuthorize.h"

#include "app/content/ServiceHosts.h"
#include "platform/SystemBrowser.h"

#include <cstdlib>

namespace {
constexpr const char* kMicroblogHostKind = "microblog";
}

PGAuthorize::PGAuthorize(std::string key, std::string secret) : appKey(std::move(key)), appSecret(std::move(secret))
{
}

PGAuthorize::~PGAuthorize()
{
    // Stopping the receiver and disconnecting the request keeps call-backs from reaching an object
    // being destroyed; _alive, released with this object, covers a code call-back already queued.
    _codeReceiver.stop();
    if (request)
        request->disconnect();
}

std::string PGAuthorize::apiHost() { return ServiceHosts::host(kMicroblogHostKind); }
std::string PGAuthorize::tokenURL() { return apiHost() + "/oauth2/access_token"; }
std::string PGAuthorize::authorizeURL() { return apiHost() + "/oauth2/authorize"; }

void PGAuthorize::startAuthorizeUsingUserID(const std::string& userID, const std::string& password)
{
    requestAccessTokenWithUserID(userID, password);
}

bool PGAuthorize::startAuthorize()
{
    // The handler can run after this object is gone; the weak pointer expires once _alive is
    // destroyed with it, so a null lock() skips the call.
    std::weak_ptr<bool> alive = _alive;
    bool listening = _codeReceiver.start([this, alive](const std::string& code) {
        if (alive.lock())
            authorizeWebViewDidReceiveAuthorizeCode(code);
    });
    if (!listening)
        return false;
    // Stored before the page opens, because requestAccessTokenWithAuthorizeCode sends this same
    // address along with the code.
    redirectURI = _codeReceiver.redirectURI();
    PGParams params = {{"client_id", appKey},
                       {"response_type", std::string("code")},
                       {"redirect_uri", redirectURI},
                       {"display", std::string("mobile")}};
    return platform::openInBrowser(PGRequest::serializeURL(authorizeURL(), params, "GET"));
}

void PGAuthorize::authorizeWebViewDidReceiveAuthorizeCode(const std::string& code)
{
    _codeReceiver.stop();  // the page is done with
    requestAccessTokenWithAuthorizeCode(code);
}

void PGAuthorize::requestAccessTokenWithUserID(const std::string& userID, const std::string& password)
{
    postToTokenEndpoint({{"client_id", appKey},
                         {"client_secret", appSecret},
                         {"grant_type", std::string("password")},
                         {"redirect_uri", redirectURI},
                         {"username", userID},
                         {"password", password}});
}

void PGAuthorize::requestAccessTokenWithAuthorizeCode(const std::string& code)
{
    postToTokenEndpoint({{"client_id", appKey},
                         {"client_secret", appSecret},
                         {"grant_type", std::string("authorization_code")},
                         {"redirect_uri", redirectURI},
                         {"code", code}});
}

void PGAuthorize::postToTokenEndpoint(const PGParams& params)
{
    // A new token request replaces any earlier one; disconnecting first keeps the older answer
    // from also reaching the delegate.
    if (request)
        request->disconnect();
    request = PGRequest::requestWithURL(tokenURL(), "POST", params, PGPostDataTypeNormal, {}, this);
    request->connect();
}

void PGAuthorize::requestDidFailWithError(PGRequest*, const PGError& error)
{
    if (delegate)
        delegate->authorizeDidFailWithError(this, error);
}

namespace {

// A number of seconds saturated to [0, kMaxExpiresIn]; NaN reads as 0.
long clampExpiresIn(double seconds)
{
    // The negated test sends zero, negatives and NaN to 0, since every comparison with NaN is
    // false; 7200.9 gives 7200, and 5e9 gives kMaxExpiresIn (3,162,240,000).
    if (!(seconds > 0))
        return 0;
    return seconds >= double(PGAuthorize::kMaxExpiresIn) ? PGAuthorize::kMaxExpiresIn : long(seconds);
}

long readExpiresIn(const nlohmann::json& value)
{
    // Negative numbers reach the double branch and become 0. Text is read by strtoll up to the
    // first non-digit, so "3600s" gives 3600 and "soon" gives 0. Booleans, null, arrays and
    // objects give 0.
    if (value.is_number_unsigned())
        return clampExpiresIn(double(value.get<uint64_t>()));
    if (value.is_number())
        return clampExpiresIn(value.get<double>());
    if (value.is_string())
        return clampExpiresIn(double(std::strtoll(value.get<std::string>().c_str(), nullptr, 10)));
    return 0;
}

}  // namespace

std::variant<PGToken, PGError> PGAuthorize::readTokenAnswer(const PGResult& result)
{
    const nlohmann::json& answer = result.json;
    if (result.isRaw || !answer.is_object())
        return PGError::sdk(kPGSDKErrorMissingToken);
    auto token = answer.find("access_token");
    auto uid = answer.find("uid");
    if (token == answer.end() || !token->is_string() || uid == answer.end())
        return PGError::sdk(kPGSDKErrorMissingToken);
    PGToken granted;
    granted.accessToken = token->get<std::string>();
    // An integer uid is written out with dump(), so 12345 becomes the text "12345"; a float uid
    // gets the "203" error.
    if (uid->is_string())
        granted.userID = uid->get<std::string>();
    else if (uid->is_number_integer() || uid->is_number_unsigned())
        granted.userID = uid->dump();
    else
        return PGError::sdk(kPGSDKErrorMissingToken);
    if (auto expires = answer.find("expires_in"); expires != answer.end())
        granted.expiresIn = readExpiresIn(*expires);
    return granted;
}

void PGAuthorize::requestDidFinishLoadingWithResult(PGRequest*, const PGResult& result)
{
    auto read = readTokenAnswer(result);
    if (!delegate)
        return;
    if (auto* token = std::get_if<PGToken>(&read))
        delegate->authorizeDidSucceedWithAccessToken(this, token->accessToken, token->userID, token->expiresIn);
    else
        delegate->authorizeDidFailWithError(this, std::get<PGError>(read));
}
