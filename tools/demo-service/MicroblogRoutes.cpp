// The microblog API: the password (and code) grant at /oauth2/access_token,
// and /2/statuses/update.json (form) and /2/statuses/upload.json (multipart)
// with access tokens, answering errors the way the platform does: an
// "error_code" and an "error" text, with an HTTP error status.
#include "tools/demo-service/ServiceContext.h"

using nlohmann::json;

namespace {

// Error codes of the platform's API.
const int ERROR_BAD_REQUEST = 21323;
// These codes go in the "error_code" field of the JSON answer. The HTTP status is passed
// separately to error.
const int ERROR_WRONG_PASSWORD = 21325;
const int ERROR_EXPIRED_TOKEN = 21327;
const int ERROR_INVALID_TOKEN = 21332;
const int ERROR_EMPTY_STATUS = 20008;
const int ERROR_NO_PICTURE = 20001;
// Code grants: the authorisation page hands out this code for the first account.
const char DEMO_CODE[] = "democode";

// The JSON body also echoes the request path. The status is set only if answerJson left it at 200,
// so a status set by answerJson itself is kept.
void error(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx, int httpStatus, int code,
           const std::string& text) {
    ctx.answerJson(req, res, {{"error", text}, {"error_code", code}, {"request", req.path}});
    if (res.status == 200)
        res.status = httpStatus;
}

// Parameters from a URL-encoded body, a multipart body, and the query.
std::map<std::string, std::string> paramsOf(const httplib::Request& req) {
    // The query is read first and the body second, so a body value replaces a query value of the
    // same name. In multipart bodies only parts without a filename count as fields; file parts
    // such as pic stay in req.files.
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : req.params)
        out[k] = v;
    if (req.is_multipart_form_data()) {
        for (const auto& [k, f] : req.files)
            if (f.filename.empty())
                out[k] = f.content;
    } else {
        for (const auto& [k, v] : parse_form(req.body))
            out[k] = v;
    }
    return out;
}

// The client credentials are only checked for being non-empty. A password grant needs a matching
// account. A code grant accepts only DEMO_CODE and maps it to a fixed account. Any other
// grant_type or code falls through to invalid_request.
void accessToken(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    auto p = paramsOf(req);
    if (p["client_id"].empty() || p["client_secret"].empty()) {
        error(req, res, ctx, 400, ERROR_BAD_REQUEST, "invalid_client");
        return;
    }
    const json* account = nullptr;
    if (p["grant_type"] == "password") {
        account = ctx.catalogue.account(p["username"], p["password"]);
        if (!account) {
            error(req, res, ctx, 400, ERROR_WRONG_PASSWORD, "invalid_grant");
            return;
        }
    } else if (p["grant_type"] == "authorization_code" && p["code"] == DEMO_CODE) {
        account = ctx.catalogue.account("demo@vexa.test", "vexa1234");
    }
    if (!account) {
        error(req, res, ctx, 400, ERROR_BAD_REQUEST, "invalid_request");
        return;
    }
    // The same lifetime is sent as the number expires_in and as the string remind_in.
    long long lifetime = ctx.records.tokenLifetime();
    std::string token = ctx.records.issueToken(account->value("uid", ""), account->value("screen_name", ""), lifetime);
    ctx.answerJson(req, res, {{"access_token", token}, {"expires_in", lifetime}, {"remind_in", std::to_string(lifetime)},
                              {"uid", account->value("uid", "")}});
}

// Checks the token of an API call; answers the error and returns false when
// it is missing, unknown or expired.
bool authorised(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx,
                std::map<std::string, std::string>& p, json* owner) {
    // The access_token parameter takes precedence. Only without it is the token taken from an
    // "OAuth2 " Authorization header, whose 7-character prefix is cut off.
    std::string token = p["access_token"];
    const std::string auth = req.get_header_value("Authorization");
    if (token.empty() && auth.rfind("OAuth2 ", 0) == 0)
        token = auth.substr(7);
    switch (ctx.records.checkToken(token, owner)) {
    case ServiceRecords::TokenState::Valid:
        return true;
    case ServiceRecords::TokenState::Expired:
        error(req, res, ctx, 401, ERROR_EXPIRED_TOKEN, "expired_token");
        return false;
    // Every state other than Valid or Expired is answered as an invalid token.
    default:
        error(req, res, ctx, 401, ERROR_INVALID_TOKEN, "invalid_access_token");
        return false;
    }
}

// The public id is the record's seq offset by 3500000000000000; seq 5 gives 3500000000000005. It
// is sent both as a number and as the string idstr.
json statusAnswer(const json& kept, const json& owner) {
    long long id = 3500000000000000LL + kept.value("seq", 0LL);
    return {{"id", id},
            {"idstr", std::to_string(id)},
            {"text", kept.value("status", "")},
            {"created_at", kept.value("received", 0LL)},
            {"user", {{"id", owner.value("uid", "")}, {"screen_name", owner.value("user", "")}}}};
}

void update(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    auto p = paramsOf(req);
    json owner;
    if (!authorised(req, res, ctx, p, &owner))
        return;
    // The token is checked first, so a request with a bad token and an empty status gets 401, not
    // 20008.
    if (p["status"].empty()) {
        error(req, res, ctx, 400, ERROR_EMPTY_STATUS, "content is null!");
        return;
    }
    json kept = ctx.records.add("microblog_posts",
                                {{"method", "statuses/update.json"}, {"status", p["status"]}, {"uid", owner.value("uid", "")},
                                 {"content_type", req.get_header_value("Content-Type")}});
    ctx.answerJson(req, res, statusAnswer(kept, owner));
}

void upload(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    auto p = paramsOf(req);
    json owner;
    if (!authorised(req, res, ctx, p, &owner))
        return;
    // The picture must come as a non-empty file part of a multipart body. A form-encoded pic field
    // is not accepted.
    if (!req.is_multipart_form_data() || !req.has_file("pic") || req.get_file_value("pic").content.empty()) {
        error(req, res, ctx, 400, ERROR_NO_PICTURE, "pic is null!");
        return;
    }
    const auto pic = req.get_file_value("pic");
    // The PNG signature check is only stored in the record; the answer is the same either way.
    bool png = pic.content.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
    json kept = ctx.records.add("microblog_posts", {{"method", "statuses/upload.json"},
                                                    {"status", p["status"]},
                                                    {"uid", owner.value("uid", "")},
                                                    {"pic_bytes", pic.content.size()},
                                                    {"pic_filename", pic.filename},
                                                    {"pic_content_type", pic.content_type},
                                                    {"pic_is_png", png},
                                                    {"content_type", req.get_header_value("Content-Type")}});
    json answer = statusAnswer(kept, owner);
    // original_pic always points at the avatar1 still, whatever picture was uploaded.
    answer["original_pic"] = ctx.base(req) + "/img/avatar1.jpg";
    ctx.answerJson(req, res, answer);
}

} // namespace

void addMicroblogRoutes(httplib::Server& server, ServiceContext& ctx) {
    server.Post("/oauth2/access_token",
                [&ctx](const httplib::Request& req, httplib::Response& res) { accessToken(req, res, ctx); });
    // The web-page grant: the page sends the browser straight back with a code.
    server.Get("/oauth2/authorize", [&ctx](const httplib::Request& req, httplib::Response& res) {
        std::string back = req.get_param_value("redirect_uri");
        if (back.rfind("http://", 0) != 0 && back.rfind("https://", 0) != 0) {
            ctx.answerJson(req, res, {{"error", "redirect_uri_mismatch"}, {"error_code", 21322}});
            res.status = 400;
            return;
        }
        res.status = 302;
        res.set_header("Location", back + (back.find('?') == std::string::npos ? "?" : "&") + "code=" + DEMO_CODE);
    });
    server.Post("/2/statuses/update.json", [&ctx](const httplib::Request& req, httplib::Response& res) { update(req, res, ctx); });
    server.Post("/2/statuses/upload.json", [&ctx](const httplib::Request& req, httplib::Response& res) { upload(req, res, ctx); });
}
