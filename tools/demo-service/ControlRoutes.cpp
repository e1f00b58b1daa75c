// The control endpoint, for tests and for trying the client by hand:
//   /                              index of the service (JSON)
//   /control/received?kind=K       what clients posted: comments, feedback,
//                                  push_registrations, reminders,
//                                  reminder_requests, ad_hits, microblog_posts
//   /control/requests[?path=P]     recent requests (method, path, target, headers)
//   /control/fault?match=P&demo_..=..[&times=N]
//                                  switch faults on for paths containing P
//                                  (switches as in Delivery.h)
//   /control/faults                the fault rules in effect
//   /control/reset                 drop every fault rule and the request log
//   /control/tokens?expire=1       make every issued access token expired
//   /control/tokens?lifetime=S     lifetime of tokens issued from now on
//   /control/push?alert=..&message=..&badge=..&stage_id=..[&devicetoken=..]
//                                  queue a push message (/api/push/poll hands it out)
#include "tools/demo-service/ServiceContext.h"

using nlohmann::json;

namespace {

json index(const std::string& base) {
    const std::string b = base;
    return {{"service", "vexa-demo-service"},
            {"samples",
             {b + "/zt_list?channel=video&cat_1=xwzx&cat_2=&show_num=20&show_all=1&page=1&format=json&tag=1",
              b + "/interface/movie/category.php?category=movie&pagesize=20&page=1&liststyle=1&topid=1&leftid=movie-index",
              b + "/interface/movie/openapi/getProgramVideo.php?name_fl=teleplay1",
              b + "/517/2012/0112/2.json",
              b + "/ws/GetTopDataList.php?top_type=day&top_cat=sphhzpx&top_time=today&top_show_num=10&top_order=DESC&js_var=sphhzpx_1_data&data_type=json",
              b + "/intravideo/srm.php?qjson=%E6%96%B0%E9%97%BB&num=20&start=0",
              b + "/playurl/v_play?app_key=9057261402&vid=50001&rnd=1",
              b + "/media/demo.m3u8",
              b + "/media/a/parts.m3u8",
              b + "/live/1/index.m3u8"}},
            {"control", b + "/control/faults"}};
}

// Adds one fault rule from a single query, e.g. match=/media&demo_fail=503&times=2 makes the next
// two requests whose path contains "/media" fail with 503, then the rule drops out. Answers with
// the whole rule list, as /control/faults does.
void addFault(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const std::string match = req.get_param_value("match");
    // An empty match would hit every path, because finding an empty string in any path succeeds.
    if (match.empty()) {
        res.status = 400;
        res.set_content("{\"error\":\"match is required\"}", "application/json");
        return;
    }
    DeliveryOptions opts;
    // Only the demo_* keys are read, so match and times never turn into switches.
    opts.apply(req.params);
    // atoi yields 0 for text that is not a number, so a missing, zero, negative or unreadable
    // times all end up as -1 below, which keeps the rule until reset.
    int times = req.has_param("times") ? std::atoi(req.get_param_value("times").c_str()) : -1;
    ctx.faults.add(match, opts, times > 0 ? times : -1);
    // The replace handler turns invalid UTF-8 in a stored match string into replacement characters
    // instead of making dump throw.
    res.set_content(json({{"faults", ctx.faults.describe()}}).dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// Stores a push message under the kind "push_outbox". The aps object holds only the parameters
// that were given, and badge goes through atoi, so a non-numeric badge becomes 0. A missing
// devicetoken is stored as an empty string. The answer is the record as records.add returns it.
void queuePush(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    json aps = json::object();
    if (req.has_param("alert"))
        aps["alert"] = req.get_param_value("alert");
    if (req.has_param("message"))
        aps["message"] = req.get_param_value("message");
    if (req.has_param("badge"))
        aps["badge"] = std::atoi(req.get_param_value("badge").c_str());
    if (req.has_param("stage_id"))
        aps["stage_id"] = req.get_param_value("stage_id");
    json kept = ctx.records.add("push_outbox", {{"devicetoken", req.get_param_value("devicetoken")}, {"payload", {{"aps", aps}}}});
    res.set_content(kept.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

} // namespace

// Routes that change state accept both GET and POST, so they can be driven from a browser's
// address bar as well as from test code.
void addControlRoutes(httplib::Server& server, ServiceContext& ctx) {
    // Control answers bypass the fault switches: they must work while faults are on.
    server.Get("/", [&ctx](const httplib::Request& req, httplib::Response& res) {
        // Indented by one space so the index reads well by hand; the other control answers are
        // compact.
        res.set_content(index(ctx.base(req)).dump(1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
    });
    server.Get("/control/received", [&ctx](const httplib::Request& req, httplib::Response& res) {
        // Without a kind parameter the empty string is passed on as the kind.
        res.set_content(ctx.records.list(req.get_param_value("kind")).dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
    });
    server.Get("/control/requests", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string part = req.get_param_value("path");
        json out = json::array();
        // Keeps the log entries whose path contains the given text; an entry with no path counts
        // as an empty path, so it shows only when no filter is given.
        for (const auto& r : ctx.records.requests())
            if (part.empty() || r.value("path", "").find(part) != std::string::npos)
                out.push_back(r);
        res.set_content(out.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
    });
    server.Get("/control/fault", [&ctx](const httplib::Request& req, httplib::Response& res) { addFault(req, res, ctx); });
    server.Post("/control/fault", [&ctx](const httplib::Request& req, httplib::Response& res) { addFault(req, res, ctx); });
    server.Get("/control/faults", [&ctx](const httplib::Request&, httplib::Response& res) {
        res.set_content(json({{"faults", ctx.faults.describe()}}).dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    });
    // Clears only the fault rules and the request log; received records, queued pushes and token
    // settings are left as they are.
    auto reset = [&ctx](const httplib::Request&, httplib::Response& res) {
        ctx.faults.reset();
        ctx.records.clearRequests();
        // A fixed reply, the same as /control/faults would show right after the reset.
        res.set_content("{\"faults\":[]}", "application/json");
    };
    server.Get("/control/reset", reset);
    server.Post("/control/reset", reset);
    auto tokens = [&ctx](const httplib::Request& req, httplib::Response& res) {
        // Only the exact value "1" expires tokens; any other value is ignored.
        if (req.get_param_value("expire") == "1")
            ctx.records.expireTokens();
        // Expiry runs before the new lifetime is set, so both can be done in one request. atoll
        // gives 0 for text that is not a number.
        if (req.has_param("lifetime"))
            ctx.records.setTokenLifetime(std::atoll(req.get_param_value("lifetime").c_str()));
        res.set_content(json({{"lifetime", ctx.records.tokenLifetime()}}).dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    };
    server.Get("/control/tokens", tokens);
    server.Post("/control/tokens", tokens);
    server.Get("/control/push", [&ctx](const httplib::Request& req, httplib::Response& res) { queuePush(req, res, ctx); });
    server.Post("/control/push", [&ctx](const httplib::Request& req, httplib::Response& res) { queuePush(req, res, ctx); });
}
