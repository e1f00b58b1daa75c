// Catalogue answers in the formats the client's parsers read: every list has
// two pages and every filter value has results; details, rankings, search,
// topics, live lists and the first page's lists.
#include <ctime>
#include <set>

#include "tests/demo/demo_client.h"

using nlohmann::json;

namespace {

std::string NewsList(const std::string& channel, const std::string& cats, int page, const char* tag = "1") {
    return "/zt_list?channel=" + channel + "&" + cats + "&show_num=20&show_all=1&page=" + std::to_string(page) +
           "&format=json&tag=" + tag + "&rnd=42";
}

// The items of a news roll answer, checking each item's fields.
json NewsItems(const DemoService& service, const std::string& target) {
    json j = DemoJson(service, target);
    if (!j.is_object() || !j["result"].is_object() || !j["result"]["data"].is_array())
        return json::array();
    for (const auto& item : j["result"]["data"]) {
        EXPECT_TRUE(item["title"].is_string() && !item["title"].get<std::string>().empty()) << item;
        EXPECT_NE(item.value("url", "").find("/v/b/"), std::string::npos) << item;
        EXPECT_NE(item.value("img", "").find(".jpg"), std::string::npos) << item;
        EXPECT_GT(std::atoll(item.value("createtime", "0").c_str()), 1000000000LL) << item;
    }
    return j["result"]["data"];
}

} // namespace

TEST(DemoCatalogue, EveryNewsListHasTwoPagesAndEveryFilterValueHasResults) {
    DemoService service;
    START_DEMO_SERVICE(service);
    // Lists as the client addresses them, by channel code, without a filter.
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"video", "cat_1=xwzx&cat_2="}, {"video", "cat_1=kqty&cat_2="}, {"video", "cat_1=yyyl&cat_2="},
        {"v", "cat_4=gx1"},             {"v", "cat_4=pk"},              {"v", "cat_4=yc3"},
        {"video", "cat_1=cj3&cat_2="},  {"video", "cat_1=nxpd&cat_2="}, {"video", "cat_1=kqbb&cat_2="},
        {"video", "cat_1=jczs3&cat_2="}, {"edu", "cat_1=sjdjmxspgkk&cat_2="}};
    for (const auto& [channel, cats] : lists) {
        SCOPED_TRACE(cats);
        const char* tag = channel == "edu" ? "2" : "1";
        EXPECT_EQ(NewsItems(service, NewsList(channel, cats, 1, tag)).size(), 20u);
        json second = NewsItems(service, NewsList(channel, cats, 2, tag));
        EXPECT_GE(second.size(), 1u);
        json first = NewsItems(service, NewsList(channel, cats, 1, tag));
        if (!first.empty() && !second.empty()) {
            EXPECT_NE(first[0]["url"], second[0]["url"]);
        }
    }
    // Every filter value of the filterable lists.
    const std::vector<std::string> filtered = {
        "cat_1=xwzx&cat_2=gnxw", "cat_1=xwzx&cat_2=gjxw", "cat_1=xwzx&cat_2=shxw", "cat_1=cj3&cat_2=",
        "cat_1=kjsd&cat_2=",     "cat_1=kqty&cat_2=lq-NBA", "cat_1=kqty&cat_2=lq-CBA", "cat_1=kqty&cat_2=gjzt-ygl",
        "cat_1=kqty&cat_2=gjzt-ydl", "cat_1=kqty&cat_2=gjzt-xby", "cat_1=kqty&cat_2=gnzt-jA", "cat_1=kqty&cat_2=zhty",
        "cat_1=yyyl&cat_2=kqylkb", "cat_1=yyyl&cat_2=mxqjc", "cat_1=yyyl&cat_2=dybk", "cat_1=yyyl&cat_2=dsqy",
        "cat_1=gx--dwyfk", "cat_1=gx--xdncj", "cat_1=gx--egwjx", "cat_1=gx--xserz",
        "cat_1=pk--zbtj", "cat_1=pk--pgbl", "cat_1=pk--xwbl", "cat_1=pk--shsp", "cat_1=pk--ssnx", "cat_1=pk--pbtx",
        "cat_1=yc--gxdh", "cat_1=yc--gydp", "cat_1=yc--dhyx", "cat_1=yc--xyDV",
        "cat_1=nxpd&cat_2=lxfs", "cat_1=nxpd&cat_2=mr", "cat_1=nxpd&cat_2=jkzc", "cat_1=nxpd&cat_2=xqal",
        "cat_1=nxpd&cat_2=sn", "cat_1=nxpd&cat_2=sp"};
    for (const auto& cats : filtered) {
        SCOPED_TRACE(cats);
        json items = NewsItems(service, NewsList("video", cats, 1));
        EXPECT_GE(items.size(), 1u);
        if (cats.back() != '=') {
            EXPECT_LT(items.size(), 20u) << "a filter narrows the list";
        }
    }
    EXPECT_TRUE(NewsItems(service, NewsList("video", "cat_1=nosuchlist&cat_2=", 1)).empty());
}

TEST(DemoCatalogue, PortalCataloguesPageFilterAndSort) {
    DemoService service;
    START_DEMO_SERVICE(service);
    struct Category {
        const char* name;
        int genres;
        bool areaAndYear;
    };
    const Category categories[] = {{"movie", 25, true}, {"teleplay", 25, true}, {"arts", 9, true},
                                   {"cartoon", 10, true}, {"documentary", 2, false}};
    auto list = [&](const std::string& category, const std::string& leftid, int page, int topid = 1) {
        json j = DemoJson(service, "/interface/movie/category.php?category=" + category + "&pagesize=20&page=" +
                                       std::to_string(page) + "&liststyle=1&topid=" + std::to_string(topid) +
                                       "&leftid=" + leftid);
        return j.is_object() && j["data"].is_array() ? j["data"] : json::array();
    };
    for (const auto& c : categories) {
        SCOPED_TRACE(c.name);
        const std::string index = std::string(c.name) + "-index";
        json first = list(c.name, index, 1);
        ASSERT_EQ(first.size(), 20u);
        EXPECT_GE(list(c.name, index, 2).size(), 1u);
        for (const auto& item : first) {
            EXPECT_FALSE(item.value("name", "").empty());
            EXPECT_FALSE(item.value("name_fl", "").empty());
            EXPECT_NE(item.value("thumb_12090", "").find("_12090.jpg"), std::string::npos);
        }
        for (int g = 1; g <= c.genres; ++g)
            EXPECT_GE(list(c.name, "type-" + std::to_string(g), 1).size(), 1u) << "genre " << g;
        if (c.areaAndYear) {
            for (int a = 1; a <= 8; ++a) {
                EXPECT_GE(list(c.name, "area-" + std::to_string(a), 1).size(), 1u) << "area " << a;
            }
            for (const char* y : {"2011", "2010", "2009", "2008", "earlier"}) {
                EXPECT_GE(list(c.name, std::string("year-") + y, 1).size(), 1u) << "year " << y;
            }
        }
        // Sort order 3 lists the best rated first.
        json rated = list(c.name, index, 1, 3);
        for (size_t i = 1; i < rated.size(); ++i)
            EXPECT_GE(std::atof(rated[i - 1].value("score", "0").c_str()), std::atof(rated[i].value("score", "0").c_str()));
    }
    // The upright poster the client derives from the landscape one exists.
    std::string thumb = list("movie", "movie-index", 1)[0].value("thumb_12090", "");
    std::string upright = thumb.substr(thumb.find("/img/"));
    upright.replace(upright.find("_12090.jpg"), 10, "_120160.jpg");
    auto res = DemoGet(service, upright);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg");
}

TEST(DemoCatalogue, DetailsEpisodesRelatedVideosAndSimpleInfo) {
    DemoService service;
    START_DEMO_SERVICE(service);
    for (const char* target : {"/interface/movie/openapi/getProgramVideo.php?name_fl=teleplay2",
                               "/interface/movie/openapi/getProgramVideo.php?program_id=4002"}) {
        SCOPED_TRACE(target);
        json j = DemoJson(service, target);
        ASSERT_TRUE(j.is_object());
        const json& info = j["data"]["info"];
        EXPECT_EQ(info.value("name_fl", ""), "teleplay2");
        for (const char* key : {"name", "desc", "thumb_400300", "video_count", "director", "artist", "pyear", "score", "type"})
            EXPECT_TRUE(info[key].is_string() && !info[key].get<std::string>().empty()) << key;
        const json& episodes = j["data"]["video"];
        ASSERT_TRUE(episodes.is_array());
        EXPECT_EQ(std::to_string(episodes.size()), info.value("video_count", ""));
        for (const auto& e : episodes) {
            EXPECT_GT(std::atoll(e.value("sd_vid", "0").c_str()), 0);
            EXPECT_GT(std::atoll(e.value("ipad_vid", "0").c_str()), 0);
            EXPECT_EQ(e.value("updatetime", "").size(), 19u);
        }
        EXPECT_FALSE(j.value("play_times", "").empty());
        // The simple reader takes the same answer.
        EXPECT_EQ(j["data"].value("sd_vid", ""), episodes[0].value("sd_vid", ""));
    }
    json related = DemoJson(service, "/interface/movie/openapi/getVideoYouLike.php?name_fl=movie3");
    ASSERT_TRUE(related.is_object());
    EXPECT_GE(related["data"]["value"].size(), 5u);
    for (const auto& r : related["data"]["value"])
        EXPECT_NE(r.value("name_fl", ""), "movie3");

    json list = DemoJson(service, NewsList("video", "cat_1=kqty&cat_2=", 1));
    const std::string url = list["result"]["data"][0].value("url", "");
    json simple = DemoJson(service, "/api/getVideoInfo.php?url=" + url);
    ASSERT_TRUE(simple.is_object());
    EXPECT_EQ(simple.value("vid", ""), list["result"]["data"][0].value("vid", ""));
    EXPECT_EQ(simple.value("title", ""), list["result"]["data"][0].value("title", ""));
    EXPECT_TRUE(simple["time_length"].is_number());
    EXPECT_NE(simple.value("imagelink", "").find("_1.jpg"), std::string::npos);
    EXPECT_FALSE(simple.value("channel", "").empty());
    EXPECT_FALSE(simple.value("newsid", "").empty());

    json programme = DemoJson(service, "/api/getVideoInfo.php?url=movie4");
    EXPECT_EQ(programme["data"].value("name", ""), DemoJson(service, "/interface/movie/openapi/getProgramVideo.php?name_fl=movie4")["data"]["info"].value("name", "x"));
    for (const char* unknown : {"/api/getVideoInfo.php?url=http://nowhere/v/b/1-1.html",
                                "/interface/movie/openapi/getProgramVideo.php?name_fl=nosuch"}) {
        json none = DemoJson(service, unknown);
        EXPECT_EQ(none.value("result", -1), 0) << unknown;
    }
}

TEST(DemoCatalogue, RankingsAreScriptWrappedForEveryCodeAndMusicIsPlainJson) {
    DemoService service;
    START_DEMO_SERVICE(service);
    const char* const names[] = {"sp_xw_pdpx", "tysp", "sp_yl_pdpx1", "gx", "pk", "sphhzpx", "yc", "sp_kj_pdpx",
                                 "sp_cj_pdpx", "sp_qc_pdpx", "sp_nx_pdpx", "yxsp", "yesp", "pgrmzfxw", "pgrmzfty",
                                 "pgrmzfyl", "pgrmzfgx", "pgrmzfpk", "pgrmzf", "pgrmzfyl1", "pgrmzfyc", "pgrmzfjy",
                                 "pgrmzfkj", "pgrmzfcj", "pgrmzfqc", "pgrmzfnx", "pgrmzfyx", "pgrmzfye"};
    auto ranking = [&](const std::string& name) {
        auto res = DemoGet(service, "/ws/GetTopDataList.php?top_type=day&top_cat=" + name +
                                        "&top_time=today&top_show_num=12&top_order=DESC&js_var=" + name +
                                        "_1_data&data_type=json");
        return res ? res->body : std::string();
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string body = ranking(name);
        EXPECT_EQ(body.rfind("var " + std::string(name) + "_1_data = {", 0), 0u) << body.substr(0, 80);
        json j = json::parse(body.substr(body.find('{'), body.rfind('}') - body.find('{') + 1), nullptr, false);
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j["data"].size(), 12u);
        EXPECT_NE(j["data"][0].value("url", "").find("/v/b/"), std::string::npos);
    }
    std::string unknown = ranking("nosuch");
    json u = json::parse(unknown.substr(unknown.find('{'), unknown.rfind('}') - unknown.find('{') + 1), nullptr, false);
    EXPECT_TRUE(u["data"].empty());

    json music = DemoJson(service, "/api/music/or_play_times/?page=1");
    ASSERT_TRUE(music.is_object());
    EXPECT_TRUE(music["result"]["data"]["pageStr"]["page"].is_string());
    EXPECT_EQ(music["result"]["data"]["data"].size(), 20u);
    EXPECT_TRUE(music["result"]["data"]["data"][0]["vid"].is_string());
    EXPECT_GE(DemoJson(service, "/api/music/or_play_times/?page=2")["result"]["data"]["data"].size(), 1u);
}

TEST(DemoCatalogue, SearchFiltersSortsAndPages) {
    DemoService service;
    START_DEMO_SERVICE(service);
    auto search = [&](const std::string& query, int type, const char* sort, int start) {
        std::string q = "/intravideo/srm.php?qjson=" + Encode(query);
        if (type)
            q += "%20x_where:type==" + std::to_string(type);
        if (*sort)
            q += std::string("%20x_sort:") + sort;
        json j = DemoJson(service, q + "&num=20&start=" + std::to_string(start));
        return j.is_object() && j["sp"]["result"].is_array() ? j["sp"]["result"] : json::array();
    };
    for (int type : {1, 2, 3, 5, 6, 7, 8, 9})
        EXPECT_GE(search("", type, "", 0).size(), 1u) << "filter type " << type;
    json all = search("", 0, "", 0), next = search("", 0, "", 20);
    EXPECT_EQ(all.size(), 20u);
    ASSERT_GE(next.size(), 1u);
    EXPECT_NE(all[0]["url"], next[0]["url"]);

    json hits = search("客流", 0, "playtimes", 0);
    ASSERT_GE(hits.size(), 2u);
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_GE(std::atoll(hits[i - 1].value("playtimes", "0").c_str()), std::atoll(hits[i].value("playtimes", "0").c_str()));
    EXPECT_NE(hits[0].value("videoname", "").find("<em>客流</em>"), std::string::npos);
    for (const char* key : {"vid", "videoname", "videoinfo", "thumburl", "videolength", "videonum", "url"})
        EXPECT_TRUE(hits[0].contains(key)) << key;
    EXPECT_TRUE(search("无此内容的查询", 0, "", 0).empty());
    // Films only, with a film's title.
    json films = search("长河", 2, "", 0);
    ASSERT_EQ(films.size(), 1u);
    EXPECT_NE(films[0].value("url", "").find("/movie/detail/movie"), std::string::npos);
}

TEST(DemoCatalogue, TopicListsHotListFocusAndRecommendations) {
    DemoService service;
    START_DEMO_SERVICE(service);
    for (const char* target : {"/xml/video/lists/ch_ent/c1_deyunshe/c2_3/tag_2.xml", "/xml/video/lists/ch_ent/c1_ReDoRuduz/tag_2.xml"}) {
        auto res = DemoGet(service, target);
        ASSERT_TRUE(res);
        EXPECT_NE(res->body.find("<document>"), std::string::npos);
        EXPECT_NE(res->body.find("<item>"), std::string::npos);
        EXPECT_NE(res->body.find("<playLink><![CDATA[http://"), std::string::npos);
        EXPECT_NE(res->body.find("<imageLink>"), std::string::npos);
    }
    json hot = DemoJson(service, "/top_news/top?app_key=4619053271&top_channel=video&top_type=day&top_cat=pgrmzf&top_time=today&top_show_num=50&top_order=DESC");
    ASSERT_TRUE(hot.is_object());
    EXPECT_EQ(hot["result"]["data"].size(), 50u);
    bool nullPicture = false;
    for (const auto& item : hot["result"]["data"])
        nullPicture = nullPicture || item["ext1"].is_null();
    EXPECT_TRUE(nullPicture) << "some hot items come without a picture";

    json focus = DemoJson(service, "/517/2012/0112/2.json");
    ASSERT_TRUE(focus.is_object());
    std::set<std::string> kinds;
    for (const auto& item : focus["result"]["data"]) {
        std::string url = item.value("url", "");
        if (url.rfind("http", 0) != 0)
            kinds.insert("programme " + item.value("type", ""));
        else if (url.find("/v/b/") != std::string::npos)
            kinds.insert("video");
        else if (url.find("/m/") != std::string::npos)
            kinds.insert("programme page");
        else if (url.find("/p/news/s/v/") != std::string::npos)
            kinds.insert("news page");
        else if (url.find(".m3u8") != std::string::npos)
            kinds.insert("live");
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"programme 电影", "programme 电视剧", "programme 综艺", "video",
                                             "programme page", "news page", "live"}));
    json recommended = DemoJson(service, "/video/videointerface/list.php?dpc=1&not_info=1");
    ASSERT_TRUE(recommended.is_object());
    ASSERT_GE(recommended["data"].size(), 2u);
    EXPECT_GE(recommended["data"][0]["data"].size(), 1u);
}

TEST(DemoCatalogue, LiveListsForAnyDay) {
    DemoService service;
    START_DEMO_SERVICE(service);
    // Days are named in the client's time zone, which is this machine's.
    const long long now = time(nullptr);
    char today[16], todayDashed[16];
    time_t t = static_cast<time_t>(now);
    struct tm tm {};
    localtime_r(&t, &tm);
    strftime(today, sizeof today, "%Y%m%d", &tm);
    strftime(todayDashed, sizeof todayDashed, "%Y-%m-%d", &tm);
    struct tm may {};
    may.tm_year = 113;
    may.tm_mon = 4;
    may.tm_mday = 1;
    may.tm_isdst = -1;
    const long long mayFirst = static_cast<long long>(mktime(&may));

    auto programmes = [&](const std::string& day, const char* key = "8520946137") {
        json j = DemoJson(service, "/video_pc_client/program_list?sdate=" + day + "&edate=" + day + "&app_key=" + key + "&ios=1");
        return j.is_object() ? j["result"]["data"] : json::array();
    };
    json todays = programmes(today);
    ASSERT_GE(todays.size(), 2u);
    int onAir = 0;
    for (const auto& p : todays) {
        long long start = std::atoll(p.value("start_time", "0").c_str());
        ASSERT_TRUE(p["minites"].is_number());
        long long end = start + p["minites"].get<long long>() * 60;
        onAir += start <= now && now < end;
        EXPECT_GT(std::atoll(p.value("stage_id", "0").c_str()), 0);
        EXPECT_GT(std::atoll(p.value("kandian_rid", "0").c_str()), 0);
    }
    EXPECT_GE(onAir, 1);
    json past = programmes("20130501");
    ASSERT_GE(past.size(), 2u);
    EXPECT_EQ(std::atoll(past[0].value("start_time", "0").c_str()), mayFirst + 8 * 3600) << "08:00 on 1 May 2013";
    EXPECT_TRUE(programmes(today, "1").empty());
    EXPECT_TRUE(programmes("notaday").empty());

    json sports = DemoJson(service, std::string("/sports_all/client_api?app_key=5916084731&_sport_t_=livecast&_sport_a_=dateMatches&begin=") +
                                        todayDashed + "&end=" + todayDashed);
    ASSERT_TRUE(sports.is_object());
    ASSERT_GE(sports["result"]["data"].size(), 3u);
    for (const auto& s : sports["result"]["data"]) {
        EXPECT_FALSE(s.value("Title", "").empty());
        EXPECT_EQ(s.value("date", "").size(), 10u);
        EXPECT_NE(s.value("m3u8", "").find("/live/"), std::string::npos);
        EXPECT_GT(std::atoll(s.value("livecast_id", "0").c_str()), 0);
    }
    json room = DemoJson(service, "/client4/port/get_m3u8.json?rid=3");
    const std::string live = room.value("ios", "");
    ASSERT_EQ(live, service.Url("/live/3/index.m3u8"));
    auto playlist = DemoGet(service, "/live/3/index.m3u8");
    ASSERT_TRUE(playlist);
    EXPECT_EQ(playlist->status, 200);
    EXPECT_FALSE(DemoJson(service, "/client4/port/get_m3u8.json?rid=0").contains("ios"));
}
