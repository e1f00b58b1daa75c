// Answers of the services clients write to: comment pages and comment or
// reply submission, feedback, push registration and programme reminders
// (with a small push channel that delivers queued messages), and
// advertisements with their tracking addresses. Everything received is kept
// (ServiceRecords) and can be read back under /control/received.
#include <functional>
#include <regex>

#include "tools/demo-service/ServiceContext.h"

using nlohmann::json;

namespace {

// The microblog application key, which the comment service takes as "source".
const char COMMENT_SOURCE[] = "4702615938";
// Ten comments per page, so page 2 covers entries 10 to 19 of the merged list that commentPage
// builds.
const int COMMENT_PAGE_SIZE = 10;

// Wraps a code and message in result.status, the envelope of every comment, feedback, push and
// reminder answer; code 0 means accepted and each nonzero code names one rejected input.
json status(int code, const std::string& msg) {
    return {{"result", {{"status", {{"code", code}, {"msg", msg}}}}}};
}

// A form body, or the query for clients that send the form as a GET.
httplib::Params formOf(const httplib::Request& req) {
    // For a POST only the body is read; fields in the query string of a POST are ignored.
    return req.method == "POST" ? parse_form(req.body) : req.params;
}

// A missing key gives an empty string, so callers treat an absent field and an empty one alike.
std::string field(const httplib::Params& form, const char* key) {
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
}

// Formats in the process's local time zone as "yyyy-MM-dd HH:mm:ss", unlike beijing_time, which
// fixes UTC+8.
std::string local_time(long long seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Keeps letters, digits, '-', '_' and '.'; every other byte, including each byte of a multi-byte
// UTF-8 character, becomes %XX with upper-case hex, so a space becomes %20.
std::string percentEncode(const std::string& s) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.')
            out += static_cast<char>(c);
        else {
            out += '%';
            // High nibble first, then low nibble: the byte 0xE4 becomes "%E4".
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// uid % 7 picks one of seven avatar images; for uid 1900000123 the remainder is 0, so the address
// ends in avatar0.jpg.
json commentEntry(const std::string& base, const std::string& nick, const std::string& content, long long when,
                  const std::string& mid, long long uid) {
    // The avatar address travels percent-encoded as the last field of "config".
    std::string avatar = base + "/img/avatar" + std::to_string(uid % 7) + ".jpg";
    return {{"nick", nick},
            {"content", content},
            {"time", local_time(when)},
            {"mid", mid},
            {"uid", std::to_string(uid)},
            {"config", "wb_screen_name=" + percentEncode(nick) + "&wb_user_id=" + std::to_string(uid) +
                           "&wb_profile_img=" + percentEncode(avatar)}};
}

// Merges the stored comments of one thread with seeded ones generated from the catalogue, then
// cuts out one page; "show" counts the whole merged list, not just the page.
void commentPage(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const std::string channel = req.get_param_value("channel"), newsid = req.get_param_value("newsid");
    // A missing, non-numeric, zero or negative page parses to 0 or less and is clamped to page 1.
    int page = std::max(1, std::atoi(req.get_param_value("page").c_str()));
    const std::string base = ctx.base(req);
    std::vector<json> all;
    // Posted comments first, newest first, then the thread's seeded ones.
    json kept = ctx.records.list("comments");
    // Records are appended in seq order, so walking backwards yields the newest first.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        if (it->value("channel", "") == channel && it->value("newsid", "") == newsid)
            all.push_back(commentEntry(base, it->value("nick", ""), it->value("content", ""), it->value("received", 0LL),
                                       "9" + std::to_string(it->value("seq", 0LL)), std::atoll(it->value("uid", "0").c_str())));
    // submitComment never stores a comment with an empty channel or newsid, so a request lacking
    // either gets an empty list.
    if (!channel.empty() && !newsid.empty()) {
        const auto& cat = ctx.catalogue;
        // The same channel and newsid give the same h within a run, so each thread shows the same
        // seeded comments on every request; h lies in 0..99999.
        size_t h = std::hash<std::string>{}(channel + "/" + newsid) % 100000;
        long long now = now_seconds();
        for (int k = 0; k < cat.commentsPerThread(); ++k) {
            // Nicks step by one and texts by three through their lists, so different threads pair
            // nicks with different texts.
            const auto& nick = cat.commentNicks()[(h + static_cast<size_t>(k)) % cat.commentNicks().size()];
            const auto& text = cat.commentTexts()[(h + static_cast<size_t>(k) * 3) % cat.commentTexts().size()];
            // Newest first, spread over seconds, minutes, hours, yesterday and older days.
            static const long long AGES[] = {30, 300, 1800, 5400, 20000, 80000, 100000, 200000, 400000};
            // For k below 9 the age is AGES[k] + 7k, e.g. k = 2 gives 1800 + 14 = 1814 seconds;
            // from k = 9 it is 400000 × (k − 7) + 7k, so k = 9 gives 800063, and ages keep growing
            // with k.
            long long age = AGES[std::min(k, 8)] * (k < 9 ? 1 : k - 7) + k * 7;
            // Seeded mids are h × 100 + k, and uids run from 1900000100 + h % 50 upward by k.
            all.push_back(commentEntry(base, nick, text, now - age, std::to_string(h * 100 + static_cast<size_t>(k)),
                                       1900000100 + static_cast<long long>(h % 50) + k));
        }
    }
    json list = json::array();
    // Takes indices [(page − 1) × 10, page × 10); a page past the end yields an empty list while
    // "show" still reports the total.
    for (size_t i = static_cast<size_t>(page - 1) * COMMENT_PAGE_SIZE; i < all.size() && i < static_cast<size_t>(page) * COMMENT_PAGE_SIZE; ++i)
        list.push_back(all[i]);
    ctx.answerJson(req, res, {{"result", {{"status", {{"code", 0}, {"msg", ""}}}, {"count", {{"show", all.size()}}}, {"cmntlist", list}}}});
}

// Checks run in a fixed order: missing channel or newsid (2), empty content (3), wrong source (6),
// unknown token (4), expired token (5); a request failing several gets the first code.
void submitComment(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    httplib::Params form = formOf(req);
    const std::string channel = field(form, "channel"), newsid = field(form, "newsid");
    const std::string content = field(form, "content"), token = field(form, "access_token");
    json owner;
    // owner is filled for known tokens, expired or not, and is read only on the accepting branch.
    auto state = ctx.records.checkToken(token, &owner);
    if (channel.empty() || newsid.empty()) {
        ctx.answerJson(req, res, status(2, "channel and newsid are required"));
    } else if (content.empty()) {
        ctx.answerJson(req, res, status(3, "empty content"));
    } else if (field(form, "source") != COMMENT_SOURCE) {
        ctx.answerJson(req, res, status(6, "unknown source"));
    } else if (state == ServiceRecords::TokenState::Unknown) {
        ctx.answerJson(req, res, status(4, "invalid access_token"));
    } else if (state == ServiceRecords::TokenState::Expired) {
        ctx.answerJson(req, res, status(5, "expired access_token"));
    } else {
        // uid and nick come from the token's owner, not from the form, so the comment page shows
        // the account that posted.
        json kept = ctx.records.add("comments", {{"channel", channel},
                                                 {"newsid", newsid},
                                                 {"content", content},
                                                 {"parent", field(form, "parent")},
                                                 {"uid", owner.value("uid", "")},
                                                 {"nick", owner.value("user", "")}});
        json out = status(0, "ok");
        // Returns the same "9"+seq mid that commentPage later lists for this comment.
        out["result"]["mid"] = "9" + std::to_string(kept["seq"].get<long long>());
        ctx.answerJson(req, res, out);
    }
}

// Only "c" is required; "v" is stored even when empty.
void feedback(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    httplib::Params form = formOf(req);
    const std::string text = field(form, "c");
    if (text.empty()) {
        ctx.answerJson(req, res, status(1, "empty feedback"));
        return;
    }
    ctx.records.add("feedback", {{"c", text}, {"v", field(form, "v")}});
    ctx.answerJson(req, res, status(0, "提交成功"));
}

// Accepts exactly six groups of lower-case hex of lengths 8-4-4-4-4-8; upper-case digits are
// rejected. The pattern is compiled once.
bool validAppId(const std::string& id) {
    static const std::regex PATTERN("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{8}");
    return std::regex_match(id, PATTERN);
}

void pushRegistration(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    httplib::Params form = formOf(req);
    const std::string appid = field(form, "appid"), appuid = field(form, "appuid");
    // appuid must be exactly ten decimal digits.
    if (!validAppId(appid) || !std::regex_match(appuid, std::regex("[0-9]{10}"))) {
        ctx.answerJson(req, res, status(1, "bad appid or appuid"));
        return;
    }
    json record = json::object();
    // Every form field is kept as sent, not only the checked ones.
    for (const auto& [k, v] : form)
        record[k] = v;
    const std::string token = field(form, "devicetoken");
    // Drops earlier registrations with the same devicetoken so each device has one; requests
    // without a token share the empty token and replace each other.
    ctx.records.removeIf("push_registrations", [&](const json& r) { return r.value("devicetoken", "") == token; });
    ctx.records.add("push_registrations", record);
    ctx.answerJson(req, res, status(0, "ok"));
}

void reminder(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    httplib::Params form = formOf(req);
    const std::string type = field(form, "type"), stage = field(form, "stage_id"), token = field(form, "token");
    // type "1" adds a reminder and "0" only removes one; any other type is rejected.
    if (!validAppId(field(form, "appid")) || stage.empty() || (type != "0" && type != "1")) {
        ctx.answerJson(req, res, status(1, "bad appid, stage_id or type"));
        return;
    }
    auto same = [&](const json& r) { return r.value("stage_id", "") == stage && r.value("token", "") == token; };
    // Removing the (stage_id, token) pair first keeps a repeated add from duplicating it.
    ctx.records.removeIf("reminders", same);
    if (type == "1") {
        json record = json::object();
        for (const auto& [k, v] : form)
            record[k] = v;
        ctx.records.add("reminders", record);
    }
    // Every accepted request, add or remove, is also logged in order under reminder_requests.
    ctx.records.add("reminder_requests", {{"stage_id", stage}, {"token", token}, {"type", type}});
    ctx.answerJson(req, res, status(0, "ok"));
}

// Push messages queued with /control/push, handed out once per device.
void pushPoll(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    // A missing devicetoken is the empty string; such pollers receive only broadcast messages and
    // share one delivery history.
    const std::string token = req.get_param_value("devicetoken");
    json out = json::array();
    json delivered = json::array();
    for (const auto& m : ctx.records.list("push_outbox")) {
        // A message with no devicetoken is a broadcast to every device.
        bool forAll = m.value("devicetoken", "").empty();
        if (!forAll && m.value("devicetoken", "") != token)
            continue;
        bool seen = false;
        // A message counts as seen when a push_delivered record pairs its seq with this token.
        for (const auto& d : ctx.records.list("push_delivered"))
            if (d.value("message", 0LL) == m.value("seq", 0LL) && d.value("devicetoken", "") == token)
                seen = true;
        if (seen)
            continue;
        out.push_back(m.value("payload", json::object()));
        // Marked delivered as soon as it is added to the answer, so an answer the client never
        // receives still uses up the message.
        ctx.records.add("push_delivered", {{"message", m.value("seq", 0LL)}, {"devicetoken", token}});
    }
    ctx.answerJson(req, res, {{"messages", out}});
}

void advertisement(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const std::string pos = req.get_param_value("pos");
    // Round-trips vid through atoll, so "12abc" becomes "12" and a missing vid "0"; only digits
    // reach the XML and tracking addresses.
    const std::string vid = std::to_string(std::atoll(req.get_param_value("vid").c_str()));
    const std::string base = ctx.base(req);
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<vast>\n";
    // Only "head" and "pause" get an ad entry; any other pos yields an empty vast element.
    if (pos == "head" || pos == "pause") {
        const MediaClip& ad = ctx.media.adClip();
        const std::string track = base + "/ad/track?ad=1&pos=" + pos + "&vid=" + vid + "&event=";
        // Length is rounded to the nearest second: 14.6 seconds plus 0.5 truncates to 15.
        xml += "<entry>\n<pos>" + pos + "</pos>\n<type>video</type>\n<range>0</range>\n<length>" +
               std::to_string(static_cast<int>(ad.seconds + 0.5)) + "</length>\n<ref><![CDATA[" + base + "/media/" +
               ad.name + "/clip.mp4]]></ref>\n<url><![CDATA[" + base + "/ad/click?ad=1]]></url>\n<tracking>\n" +
               "<event>adStart</event>\n<url><![CDATA[" + track + "start]]></url>\n" +
               "<event>adEnd</event>\n<url><![CDATA[" + track + "end]]></url>\n</tracking>\n</entry>\n";
    }
    xml += "</vast>\n";
    ctx.answerText(req, res, xml, "text/xml; charset=utf-8");
}

} // namespace

// Each handler is registered for both GET and POST and keeps ctx by reference, so ctx must outlive
// the server.
void addPostRoutes(httplib::Server& server, ServiceContext& ctx) {
    auto route = [&server, &ctx](const char* path, void (*fn)(const httplib::Request&, httplib::Response&, ServiceContext&)) {
        server.Get(path, [&ctx, fn](const httplib::Request& req, httplib::Response& res) { fn(req, res, ctx); });
        server.Post(path, [&ctx, fn](const httplib::Request& req, httplib::Response& res) { fn(req, res, ctx); });
    };
    route("/page/info", commentPage);
    route("/cmnt/submit_client", submitComment);
    route("/admin/page/feedback-iphone.php", feedback);
    route("/api/push/reg_apns", pushRegistration);
    route("/api/remind/add", reminder);
    route("/api/push/poll", pushPoll);
    route("/twitter/vt.php", advertisement);
    // Records any event, pos, vid and ad values without checking them, for tests to read back.
    server.Get("/ad/track", [&ctx](const httplib::Request& req, httplib::Response& res) {
        ctx.records.add("ad_hits", {{"event", req.get_param_value("event")},
                                    {"pos", req.get_param_value("pos")},
                                    {"vid", req.get_param_value("vid")},
                                    {"ad", req.get_param_value("ad")}});
        ctx.answerText(req, res, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ok/>\n", "text/xml; charset=utf-8");
    });
    // A fixed landing page for the click-through address; nothing is recorded.
    server.Get("/ad/click", [&ctx](const httplib::Request& req, httplib::Response& res) {
        ctx.answerText(req, res, "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>广告</title></head><body>演示广告页面</body></html>\n",
                       "text/html; charset=utf-8");
    });
}
