#include "microblog/PGAuthorize.h"

#include "content/ServiceHosts.h"
#include "platform/SystemBrowser.h"

namespace {
constexpr const char* kMicroblogHostKind = "microblog";
}

PGAuthorize::PGAuthorize(std::string key, std::string secret) : appKey(std::move(key)), appSecret(std::move(secret))
{
}

PGAuthorize::~PGAuthorize()
{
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
    std::weak_ptr<bool> alive = _alive;
    bool listening = _codeReceiver.start([this, alive](const std::string& code) {
        if (alive.lock())
            authorizeWebViewDidReceiveAuthorizeCode(code);
    });
    if (!listening)
        return false;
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

void PGAuthorize::requestDidFinishLoadingWithResult(PGRequest*, const PGResult& result)
{
    const nlohmann::json& answer = result.json;
    auto text = [](const nlohmann::json& value) {
        return value.is_string() ? value.get<std::string>() : value.dump();
    };
    if (!result.isRaw && answer.is_object() && answer.contains("access_token") && answer.contains("uid") &&
        !answer["access_token"].is_null() && !answer["uid"].is_null()) {
        long expiresIn = 0;
        if (auto it = answer.find("expires_in"); it != answer.end()) {
            if (it->is_number())
                expiresIn = it->get<long>();
            else if (it->is_string())
                expiresIn = std::strtol(it->get<std::string>().c_str(), nullptr, 10);
        }
        if (delegate)
            delegate->authorizeDidSucceedWithAccessToken(this, text(answer["access_token"]), text(answer["uid"]),
                                                         expiresIn);
        return;
    }
    if (delegate)
        delegate->authorizeDidFailWithError(this, PGError::sdk(kPGSDKErrorMissingToken));
}
