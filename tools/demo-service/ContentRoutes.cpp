// Catalogue answers: news roll lists, portal catalogues, details, related
// videos, focus and recommendation lists, rankings, music, the microblog hot
// list, topic lists (XML), search and the share page.
//
// Addresses handed out inside answers all point back at this service:
//   /v/b/<vid>-1.html          a video's web page (detail address 3 resolves it)
//   /img/<kind><id>_<size>.jpg a picture; <size> picks the generated still
//   /movie/detail/<name_fl>    a programme's share page
//   /m/<name_fl>_<sid>.html    an editorial programme's page; the client splits
//                              it at the first "_" into the programme's short
//                              name (which therefore holds none) and the
//                              episode id of its play address
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include "tools/demo-service/ServiceContext.h"

using nlohmann::json;

namespace {

const int DEFAULT_PAGE_SIZE = 20;
const int MAX_PAGE_SIZE = 100;
// First ids of the synthetic videos that are not news items.
const long long MUSIC_VID_BASE = 60001;
const long long TOPIC_VID_BASE = 70000; // + code * 100 + index

int intParam(const httplib::Request& req, const char* key, int fallback, int lo, int hi) {
    if (!req.has_param(key))
        return fallback;
    const std::string v = req.get_param_value(key);
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (end == v.c_str())
        return fallback;
    return static_cast<int>(std::clamp<long>(n, lo, hi));
}

template <typename T>
std::vector<T> page(const std::vector<T>& all, int size, int number) {
    std::vector<T> out;
    size_t first = static_cast<size_t>(size) * static_cast<size_t>(number - 1);
    for (size_t i = first; i < all.size() && i < first + static_cast<size_t>(size); ++i)
        out.push_back(all[i]);
    return out;
}

std::string videoPage(const std::string& base, long long vid) {
    return base + "/v/b/" + std::to_string(vid) + "-1.html";
}

std::string picture(const std::string& base, char kind, long long id, const char* size) {
    return base + "/img/" + kind + std::to_string(id) + "_" + size + ".jpg";
}

// The video id in a web page address: /v/b/<vid>-..., or the file name of
// /p/news/s/v/<date>/<vid>.html; 0 when there is none.
long long vidOfPage(const std::string& url) {
    size_t at = url.find("/v/b/");
    if (at != std::string::npos)
        return std::atoll(url.c_str() + at + 5);
    at = url.find("/p/news/s/v/");
    if (at != std::string::npos) {
        size_t slash = url.rfind('/');
        return std::atoll(url.c_str() + slash + 1);
    }
    return 0;
}

// Title, description and kind of any video id the catalogue hands out; the
// kind is what a user reads as the video's type ("新闻", a programme's genres).
struct VideoFacts {
    std::string title, desc, category;
};

bool factsOf(const Catalogue& cat, long long vid, VideoFacts* out) {
    if (const NewsItem* n = cat.newsByVid(vid)) {
        *out = {n->title, n->desc, n->familyName};
        return true;
    }
    long long m = vid - MUSIC_VID_BASE;
    if (m >= 0 && m < static_cast<long long>(cat.music().size())) {
        const auto& singer = cat.singers()[static_cast<size_t>(m) % cat.singers().size()];
        *out = {singer + " - " + cat.music()[static_cast<size_t>(m)], "音乐视频：" + cat.music()[static_cast<size_t>(m)],
                "音乐"};
        return true;
    }
    for (int code : {33, 34}) {
        const auto* titles = cat.topic(code);
        long long t = vid - TOPIC_VID_BASE - code * 100;
        if (titles && t >= 0 && t < static_cast<long long>(titles->size())) {
            *out = {(*titles)[static_cast<size_t>(t)], "专题视频", "专题"};
            return true;
        }
    }
    if (const Programme* p = cat.programmeById(static_cast<int>(vid / 100))) {
        int episode = static_cast<int>(vid % 100);
        if (episode >= 1 && episode <= p->episodes) {
            *out = {p->episodes > 1 ? p->name + " 第" + std::to_string(episode) + "集" : p->name, p->desc, p->genreNames};
            return true;
        }
    }
    return false;
}

json newsEntry(const std::string& base, const NewsItem& n) {
    return {{"title", n.title},
            {"url", videoPage(base, n.vid)},
            {"img", picture(base, 'v', n.vid, "1")},
            {"createtime", std::to_string(now_seconds() - n.hoursAgo * 3600LL)},
            {"vid", std::to_string(n.vid)},
            {"intro", n.desc}};
}

std::string artistHtml(const std::string& artist) {
    // Artist names come wrapped in links, as a portal writes them.
    std::string out;
    size_t pos = 0;
    while (pos < artist.size()) {
        size_t sp = artist.find(' ', pos);
        if (sp == std::string::npos)
            sp = artist.size();
        out += (out.empty() ? "" : " ") + std::string("<a href=\"#\">") + artist.substr(pos, sp - pos) + "</a>";
        pos = sp + 1;
    }
    return out;
}

bool programmeMatches(const Programme& p, const std::string& leftid) {
    size_t dash = leftid.find('-');
    if (dash == std::string::npos)
        return true;
    const std::string name = leftid.substr(0, dash), value = leftid.substr(dash + 1);
    if (value == "index")
        return true;
    if (name == "type")
        return std::find(p.genres.begin(), p.genres.end(), std::atoi(value.c_str())) != p.genres.end();
    if (name == "area")
        return p.area == std::atoi(value.c_str());
    if (name == "year") {
        if (value == "earlier")
            return std::atoi(p.year.c_str()) < 2008;
        return p.year == value;
    }
    return false;
}

json programmeEntry(const std::string& base, const Programme& p) {
    return {{"name", p.name},
            {"name_fl", p.nameFl},
            {"program_id", std::to_string(p.id)},
            {"thumb_12090", picture(base, 'p', p.id, "12090")},
            {"artist", artistHtml(p.artist)},
            {"video_count", std::to_string(p.episodes)},
            {"type", p.genreNames},
            {"video_length", p.episodes > 1 ? std::to_string(p.episodes) + "集全" : "08:00"},
            {"score", p.score},
            {"year", p.year}};
}

// 20:00 Beijing time on the 1st of the current month, in seconds since 1970.
long long firstOfThisMonth() {
    const std::string month = beijing_time(now_seconds(), "%Y-%m");
    struct tm tm {};
    if (sscanf(month.c_str(), "%d-%d", &tm.tm_year, &tm.tm_mon) != 2)
        return now_seconds();
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_mday = 1;
    tm.tm_hour = 20;
    return static_cast<long long>(timegm(&tm)) - 8 * 3600LL;
}

// When episode `e` (from 1, newest first) aired.
long long episodeTime(const Programme& p, int e) {
    if (p.daysApart <= 0)
        return now_seconds() - e * 86400LL;
    return firstOfThisMonth() - (e - 1) * p.daysApart * 86400LL;
}

// A detail names its genres by their numbers in the one genre table every
// client knows (the films' and series' table); a genre of another category
// that is not in it (真人秀, 访谈) is left out rather than misnamed.
std::string detailTypes(const Catalogue& cat, const Programme& p) {
    const auto* own = cat.genresOf(p.category);
    const auto* common = cat.genresOf("movie");
    std::string types;
    if (!own || !common)
        return types;
    for (int g : p.genres) {
        if (g < 1 || g > static_cast<int>(own->size()))
            continue;
        auto at = std::find(common->begin(), common->end(), (*own)[static_cast<size_t>(g - 1)]);
        if (at != common->end())
            types += (types.empty() ? "" : ",") + std::to_string(at - common->begin() + 1);
    }
    return types;
}

json programmeDetail(const Catalogue& cat, const std::string& base, const Programme& p) {
    const std::string types = detailTypes(cat, p);
    json episodes = json::array();
    for (int e = 1; e <= p.episodes; ++e) {
        long long vid = p.id * 100LL + e;
        episodes.push_back({{"name", p.episodes > 1 ? p.name + " 第" + std::to_string(e) + "集" : p.name},
                            {"sd_vid", std::to_string(vid)},
                            {"ipad_vid", std::to_string(vid)},
                            {"updatetime", beijing_time(episodeTime(p, e), "%Y-%m-%d %H:%M:%S")},
                            {"thumb", picture(base, 'e', vid, "1")}});
    }
    json info = {{"name", p.name},
                 {"name_fl", p.nameFl},
                 {"desc", "<p>" + p.desc + "</p>"},
                 {"thumb_400300", picture(base, 'p', p.id, "400300")},
                 {"video_count", std::to_string(p.episodes)},
                 {"director", p.director},
                 {"artist", p.artist},
                 {"pyear", p.year},
                 {"score", p.score},
                 {"type", types}};
    // "sd_vid" and "name" beside "info" let the simple detail reader take
    // the same answer.
    return {{"data", {{"info", info}, {"video", episodes}, {"sd_vid", std::to_string(p.id * 100LL + 1)}, {"name", p.name}}},
            {"play_times", std::to_string(p.playTimes)}};
}

// Ranking category names, from both ranking kinds.
const char* const RANKING_NAMES[] = {
    "sp_xw_pdpx", "tysp", "sp_yl_pdpx1", "gx", "pk", "sphhzpx", "yc", "sp_kj_pdpx", "sp_cj_pdpx", "sp_qc_pdpx",
    "sp_nx_pdpx", "yxsp", "yesp", "pgrmzfxw", "pgrmzfty", "pgrmzfyl", "pgrmzfgx", "pgrmzfpk", "pgrmzf",
    "pgrmzfyl1", "pgrmzfyc", "pgrmzfjy", "pgrmzfkj", "pgrmzfcj", "pgrmzfqc", "pgrmzfnx", "pgrmzfyx", "pgrmzfye"};

// A deterministic pick of `count` news items for a ranking name.
std::vector<const NewsItem*> rankingItems(const Catalogue& cat, const std::string& name, int count) {
    size_t h = std::hash<std::string>{}(name);
    const auto& all = cat.news();
    std::vector<const NewsItem*> out;
    for (int i = 0; i < count && !all.empty(); ++i)
        out.push_back(&all[(h + static_cast<size_t>(i) * 7) % all.size()]);
    return out;
}

void newsList(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const std::string family = req.has_param("cat_4") ? req.get_param_value("cat_4") : req.get_param_value("cat_1");
    const std::string sub = req.has_param("cat_4") ? "" : req.get_param_value("cat_2");
    int size = intParam(req, "show_num", DEFAULT_PAGE_SIZE, 1, MAX_PAGE_SIZE);
    int number = intParam(req, "page", 1, 1, 100000);
    auto all = ctx.catalogue.newsList(family, sub);
    json data = json::array();
    const std::string base = ctx.base(req);
    for (const NewsItem* n : page(all, size, number))
        data.push_back(newsEntry(base, *n));
    ctx.answerJson(req, res,
                   {{"result", {{"status", {{"code", 0}, {"msg", ""}}}, {"total", all.size()}, {"data", data}}}});
}

void portalCatalogue(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const std::string category = req.get_param_value("category");
    const std::string leftid = req.get_param_value("leftid");
    int size = intParam(req, "pagesize", DEFAULT_PAGE_SIZE, 1, MAX_PAGE_SIZE);
    int number = intParam(req, "page", 1, 1, 100000);
    int topid = intParam(req, "topid", 1, 1, 3);
    std::vector<const Programme*> all;
    for (const Programme* p : ctx.catalogue.programmesOf(category))
        if (programmeMatches(*p, leftid))
            all.push_back(p);
    // topid 1: newest, 2: most played, 3: best rated.
    std::stable_sort(all.begin(), all.end(), [topid](const Programme* a, const Programme* b) {
        if (topid == 2)
            return a->playTimes > b->playTimes;
        if (topid == 3)
            return std::atof(a->score.c_str()) > std::atof(b->score.c_str());
        return a->year > b->year;
    });
    json data = json::array();
    const std::string base = ctx.base(req);
    for (const Programme* p : page(all, size, number))
        data.push_back(programmeEntry(base, *p));
    ctx.answerJson(req, res, {{"total", all.size()}, {"page", number}, {"data", data}});
}

void programmeVideo(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const Programme* p = req.has_param("name_fl")
                             ? ctx.catalogue.programmeByNameFl(req.get_param_value("name_fl"))
                             : ctx.catalogue.programmeById(std::atoi(req.get_param_value("program_id").c_str()));
    if (!p) {
        ctx.answerJson(req, res, {{"result", 0}, {"msg", "no such programme"}});
        return;
    }
    ctx.answerJson(req, res, programmeDetail(ctx.catalogue, ctx.base(req), *p));
}

void relatedVideos(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const Programme* p = ctx.catalogue.programmeByNameFl(req.get_param_value("name_fl"));
    json value = json::array();
    if (p) {
        const std::string base = ctx.base(req);
        auto same = ctx.catalogue.programmesOf(p->category);
        size_t at = static_cast<size_t>(std::find(same.begin(), same.end(), p) - same.begin());
        for (size_t k = 1; k <= 8 && k < same.size(); ++k) {
            const Programme* q = same[(at + k) % same.size()];
            value.push_back({{"name", q->name}, {"name_fl", q->nameFl}, {"thumb", picture(base, 'p', q->id, "12090")}});
        }
    }
    ctx.answerJson(req, res, {{"data", {{"value", value}}}});
}

void simpleVideoInfo(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const std::string url = req.get_param_value("url");
    const std::string base = ctx.base(req);
    // A programme's short name or share page resolves to its first episode.
    std::string nameFl = url;
    size_t at = url.find("/movie/detail/");
    if (at != std::string::npos)
        nameFl = url.substr(at + 14);
    if (const Programme* p = ctx.catalogue.programmeByNameFl(nameFl)) {
        ctx.answerJson(req, res, {{"data", {{"sd_vid", std::to_string(p->id * 100LL + 1)}, {"name", p->name}}}});
        return;
    }
    long long vid = vidOfPage(url);
    VideoFacts facts;
    if (vid <= 0 || !factsOf(ctx.catalogue, vid, &facts)) {
        ctx.answerJson(req, res, {{"result", 0}, {"msg", "no such video"}});
        return;
    }
    const NewsItem* n = ctx.catalogue.newsByVid(vid);
    long long pub = now_seconds() - (n ? n->hoursAgo : 24) * 3600LL;
    const MediaClip& clip = ctx.media.clipFor(vid);
    ctx.answerJson(req, res,
                   {{"result", 1},
                    {"vid", std::to_string(vid)},
                    {"title", facts.title},
                    {"desc", "<p>" + facts.desc + "</p>"},
                    {"time_length", static_cast<long long>(clip.seconds * 1000)},
                    {"category_name", facts.category},
                    {"playlink", videoPage(base, vid)},
                    {"imagelink", picture(base, 'v', vid, "1")},
                    {"pubdate", beijing_time(pub, "%Y-%m-%d %H:%M:%S")},
                    {"play_times", std::to_string(n ? n->playTimes : 1234)},
                    {"channel", "sp"},
                    {"newsid", "2-1-" + std::to_string(vid)}});
}

void focusList(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const std::string base = ctx.base(req);
    const auto& cat = ctx.catalogue;
    json data = json::array();
    auto movies = cat.programmesOf("movie"), series = cat.programmesOf("teleplay"), arts = cat.programmesOf("arts");
    const auto& news = cat.news();
    if (!movies.empty())
        data.push_back({{"title", movies[0]->name}, {"img", picture(base, 'p', movies[0]->id, "400300")},
                        {"lead", movies[0]->desc}, {"url", std::to_string(movies[0]->id)}, {"type", "电影"}});
    if (!series.empty())
        data.push_back({{"title", series[0]->name}, {"img", picture(base, 'p', series[0]->id, "400300")},
                        {"lead", series[0]->desc}, {"url", std::to_string(series[0]->id)}, {"type", "电视剧"}});
    if (!arts.empty())
        data.push_back({{"title", arts[0]->name}, {"img", picture(base, 'p', arts[0]->id, "400300")},
                        {"lead", arts[0]->desc}, {"url", std::to_string(arts[0]->id)}, {"type", "综艺"}});
    if (news.size() > 2) {
        data.push_back({{"title", news[0].title}, {"img", picture(base, 'f', news[0].vid, "2")}, {"lead", news[0].desc},
                        {"url", videoPage(base, news[0].vid)}, {"type", "新闻"}});
        data.push_back({{"title", news[1].title}, {"img", picture(base, 'f', news[1].vid, "2")}, {"lead", news[1].desc},
                        {"url", base + "/p/news/s/v/2012-01-12/" + std::to_string(news[1].vid) + ".html"},
                        {"type", "新闻"}});
    }
    if (movies.size() > 1)
        data.push_back({{"title", movies[1]->name}, {"img", picture(base, 'p', movies[1]->id, "400300")},
                        {"lead", movies[1]->desc},
                        {"url", base + "/m/" + movies[1]->nameFl + "_" + std::to_string(movies[1]->id * 100 + 1) + ".html"},
                        {"type", "电影"}});
    data.push_back({{"title", cat.interviewNow().name}, {"img", picture(base, 'f', 1, "2")},
                    {"lead", cat.interviewNow().programName}, {"url", base + "/live/1/index.m3u8"}, {"type", "直播"}});
    ctx.answerJson(req, res, {{"result", {{"status", {{"code", 0}}}, {"data", data}}}});
}

void recommendationList(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const std::string base = ctx.base(req);
    json groups = json::array();
    const char* const names[] = {"今日推荐", "热门视频", "编辑精选"};
    const auto& news = ctx.catalogue.news();
    for (int g = 0; g < 3; ++g) {
        json items = json::array();
        for (int i = 0; i < 8; ++i) {
            const NewsItem& n = news[(static_cast<size_t>(g) * 37 + static_cast<size_t>(i) * 11) % news.size()];
            items.push_back({{"vid", std::to_string(n.vid)}, {"title", n.title}, {"pic", picture(base, 'v', n.vid, "1")},
                             {"url", videoPage(base, n.vid)}});
        }
        groups.push_back({{"name", names[g]}, {"data", items}});
    }
    ctx.answerJson(req, res, {{"data", groups}});
}

void ranking(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const std::string name = req.get_param_value("top_cat");
    std::string var = req.get_param_value("js_var");
    for (char& c : var)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_')
            c = '_';
    if (var.empty())
        var = "top_data";
    int count = intParam(req, "top_show_num", DEFAULT_PAGE_SIZE, 1, 50);
    bool known = std::find(std::begin(RANKING_NAMES), std::end(RANKING_NAMES), name) != std::end(RANKING_NAMES);
    json data = json::array();
    const std::string base = ctx.base(req);
    if (known) {
        int rank = 0;
        for (const NewsItem* n : rankingItems(ctx.catalogue, name, count))
            data.push_back({{"title", n->title + (rank % 4 == 0 ? " &amp; 热议" : "")},
                            {"url", videoPage(base, n->vid)},
                            {"rank", ++rank},
                            {"top_num", std::to_string(n->playTimes * 3)}});
    }
    json body = {{"result", {{"status", {{"code", known ? 0 : 1}}}}}, {"data", data}};
    ctx.answerText(req, res, "var " + var + " = " + body.dump(-1, ' ', false, json::error_handler_t::replace) + ";\n", "application/javascript; charset=utf-8");
}

void musicRanking(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const std::string base = ctx.base(req);
    int number = intParam(req, "page", 1, 1, 100000);
    const auto& songs = ctx.catalogue.music();
    std::vector<long long> vids;
    for (size_t i = 0; i < songs.size(); ++i)
        vids.push_back(MUSIC_VID_BASE + static_cast<long long>(i));
    json items = json::array();
    for (long long vid : page(vids, DEFAULT_PAGE_SIZE, number)) {
        VideoFacts f;
        factsOf(ctx.catalogue, vid, &f);
        items.push_back({{"vid", std::to_string(vid)},
                         {"title", f.title},
                         {"playlink", videoPage(base, vid)},
                         {"imagelink", picture(base, 'v', vid, "1")},
                         {"time_length", "00:08"},
                         {"pubdate", beijing_time(now_seconds() - (vid - MUSIC_VID_BASE + 1) * 86400, "%Y-%m-%d %H:%M:%S")}});
    }
    int pages = static_cast<int>((vids.size() + DEFAULT_PAGE_SIZE - 1) / DEFAULT_PAGE_SIZE);
    ctx.answerJson(req, res,
                   {{"result",
                     {{"status", {{"code", 0}}},
                      {"data", {{"pageStr", {{"page", std::to_string(number)}, {"pages", std::to_string(pages)}}}, {"data", items}}}}}});
}

void hotList(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const std::string base = ctx.base(req);
    int count = intParam(req, "top_show_num", 50, 1, 50);
    json data = json::array();
    int i = 0;
    for (const NewsItem* n : rankingItems(ctx.catalogue, "pgrmzf", count)) {
        // Some entries have no picture, as the live list does.
        json ext1 = (i++ % 5 == 4) ? json(nullptr) : json(picture(base, 'v', n->vid, "1"));
        data.push_back({{"title", n->title}, {"url", videoPage(base, n->vid)}, {"ext1", ext1}});
    }
    ctx.answerJson(req, res, {{"result", {{"status", {{"code", 0}}}, {"data", data}}}});
}

void topicList(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx, int code) {
    const std::string base = ctx.base(req);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document>\n";
    const auto* titles = ctx.catalogue.topic(code);
    for (size_t i = 0; titles && i < titles->size(); ++i) {
        long long vid = TOPIC_VID_BASE + code * 100 + static_cast<long long>(i);
        xml += "<item>\n<title>" + xml_escape((*titles)[i]) + "</title>\n<imageLink>" +
               xml_escape(picture(base, 'v', vid, "1")) + "</imageLink>\n<duration>00:08</duration>\n<playLink><![CDATA[" +
               videoPage(base, vid) + "]]></playLink>\n</item>\n";
    }
    xml += "</document>\n";
    ctx.answerText(req, res, xml, "text/xml; charset=utf-8");
}

// Search: "qjson" holds the query, then optionally " x_where:type==N" and
// " x_sort:FIELD" (the client encodes the blanks as %20).
void search(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    std::string q = req.get_param_value("qjson");
    int type = 0;
    std::string sort;
    size_t at = q.find("x_sort:");
    if (at != std::string::npos) {
        sort = q.substr(at + 7);
        q.erase(at);
    }
    at = q.find("x_where:type==");
    if (at != std::string::npos) {
        type = std::atoi(q.c_str() + at + 14);
        q.erase(at);
    }
    while (!q.empty() && (q.back() == ' ' || q.back() == '+'))
        q.pop_back();
    while (!sort.empty() && (sort.back() == ' ' || sort.back() == '+'))
        sort.pop_back();
    int num = intParam(req, "num", DEFAULT_PAGE_SIZE, 1, MAX_PAGE_SIZE);
    int start = intParam(req, "start", 0, 0, 1000000);

    struct Hit {
        long long vid;
        std::string title, info, thumb, length, count, actor, url;
        long long playtimes, seconds, comments, digits;
    };
    const std::string base = ctx.base(req);
    std::vector<Hit> hits;
    auto contains = [&](const std::string& s) { return q.empty() || s.find(q) != std::string::npos; };
    // Filter types: 1 series, 2 films, 5 variety, 7 documentaries, 8 cartoons;
    // 3 news, 6 guest chats (interviews, fashion), 9 original clips.
    static const std::map<int, const char*> PROGRAMME_TYPES = {
        {1, "teleplay"}, {2, "movie"}, {5, "arts"}, {7, "documentary"}, {8, "cartoon"}};
    static const std::map<int, std::vector<std::string>> NEWS_TYPES = {
        {3, {"xwzx", "cj3", "kjsd", "kqty", "yyyl"}}, {6, {"nxpd", "kqbb", "jczs3", "sjdjmxspgkk"}}, {9, {"yc3", "gx1", "pk"}}};
    for (const Programme& p : ctx.catalogue.programmes()) {
        bool typeOk = type == 0 || (PROGRAMME_TYPES.count(type) && p.category == PROGRAMME_TYPES.at(type));
        if (typeOk && (contains(p.name) || contains(p.artist) || contains(p.desc)))
            hits.push_back({p.id * 100LL + 1, p.name, p.desc, picture(base, 'p', p.id, "12090"), "08:00",
                            std::to_string(p.episodes), p.artist, base + "/movie/detail/" + p.nameFl, p.playTimes,
                            8 * p.episodes, p.playTimes % 97, p.playTimes % 89});
    }
    for (const NewsItem& n : ctx.catalogue.news()) {
        bool typeOk = type == 0;
        if (NEWS_TYPES.count(type)) {
            const auto& fams = NEWS_TYPES.at(type);
            typeOk = std::find(fams.begin(), fams.end(), n.family) != fams.end();
        }
        if (typeOk && (contains(n.title) || contains(n.desc)))
            hits.push_back({n.vid, n.title, n.desc, picture(base, 'v', n.vid, "1"), "00:08", "1", "", videoPage(base, n.vid),
                            n.playTimes, 8, n.comments, n.playTimes % 53});
    }
    std::stable_sort(hits.begin(), hits.end(), [&sort](const Hit& a, const Hit& b) {
        if (sort == "playtimes")
            return a.playtimes > b.playtimes;
        if (sort == "videolength")
            return a.seconds > b.seconds;
        if (sort == "comments")
            return a.comments > b.comments;
        if (sort == "digitst")
            return a.digits > b.digits;
        return false;
    });
    json result = json::array();
    for (size_t i = static_cast<size_t>(start); i < hits.size() && i < static_cast<size_t>(start + num); ++i) {
        const Hit& h = hits[i];
        std::string name = h.title;
        size_t m = q.empty() ? std::string::npos : name.find(q);
        if (m != std::string::npos) // the portal marks the matched words
            name = name.substr(0, m) + "<em>" + q + "</em>" + name.substr(m + q.size());
        result.push_back({{"vid", std::to_string(h.vid)}, {"videoname", name}, {"videoinfo", h.info},
                          {"thumburl", h.thumb}, {"videolength", h.length}, {"videonum", h.count},
                          {"actor", h.actor}, {"url", h.url}, {"playtimes", std::to_string(h.playtimes)}});
    }
    ctx.answerJson(req, res, {{"sp", {{"total", hits.size()}, {"result", result}}}});
}

void sharePage(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const std::string name = req.matches[1];
    const Programme* p = ctx.catalogue.programmeByNameFl(name);
    std::string title = p ? p->name : "视频专题";
    std::string body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + xml_escape(title) +
                       "</title></head><body><h1>" + xml_escape(title) + "</h1><p>" +
                       xml_escape(p ? p->desc : "演示服务的专题页面。") + "</p></body></html>\n";
    ctx.answerText(req, res, body, "text/html; charset=utf-8");
}

} // namespace

void addContentRoutes(httplib::Server& server, ServiceContext& ctx) {
    server.Get("/zt_list", [&ctx](const httplib::Request& req, httplib::Response& res) { newsList(req, res, ctx); });
    server.Get("/interface/movie/category.php",
               [&ctx](const httplib::Request& req, httplib::Response& res) { portalCatalogue(req, res, ctx); });
    server.Get("/interface/movie/openapi/getProgramVideo.php",
               [&ctx](const httplib::Request& req, httplib::Response& res) { programmeVideo(req, res, ctx); });
    server.Get("/interface/movie/openapi/getVideoYouLike.php",
               [&ctx](const httplib::Request& req, httplib::Response& res) { relatedVideos(req, res, ctx); });
    server.Get("/api/getVideoInfo.php",
               [&ctx](const httplib::Request& req, httplib::Response& res) { simpleVideoInfo(req, res, ctx); });
    server.Get("/517/2012/0112/2.json",
               [&ctx](const httplib::Request& req, httplib::Response& res) { focusList(req, res, ctx); });
    server.Get("/video/videointerface/list.php",
               [&ctx](const httplib::Request& req, httplib::Response& res) { recommendationList(req, res, ctx); });
    server.Get("/ws/GetTopDataList.php", [&ctx](const httplib::Request& req, httplib::Response& res) { ranking(req, res, ctx); });
    server.Get("/api/music/or_play_times/",
               [&ctx](const httplib::Request& req, httplib::Response& res) { musicRanking(req, res, ctx); });
    server.Get("/top_news/top", [&ctx](const httplib::Request& req, httplib::Response& res) { hotList(req, res, ctx); });
    server.Get("/xml/video/lists/ch_ent/c1_deyunshe/c2_3/tag_2.xml",
               [&ctx](const httplib::Request& req, httplib::Response& res) { topicList(req, res, ctx, 33); });
    server.Get("/xml/video/lists/ch_ent/c1_ReDoRuduz/tag_2.xml",
               [&ctx](const httplib::Request& req, httplib::Response& res) { topicList(req, res, ctx, 34); });
    server.Get("/intravideo/srm.php", [&ctx](const httplib::Request& req, httplib::Response& res) { search(req, res, ctx); });
    server.Get(R"(/movie/detail/([^/]+))",
               [&ctx](const httplib::Request& req, httplib::Response& res) { sharePage(req, res, ctx); });
    // Web pages of single videos, for the browser.
    server.Get(R"(/(v/b|p/news/s/v|m)/.*)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        ctx.answerText(req, res, "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>视频</title></head><body>演示视频页面</body></html>\n",
                       "text/html; charset=utf-8");
    });
}
