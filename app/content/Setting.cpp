/*
 * Builds the client's request addresses by appending a path and query to the base address
 * ServiceHosts gives for a service kind. It also answers the fixed tables, folders and
 * configuration reads around them. Builders that fill their own arguments through fillTemplate
 * double "%%d" wherever a placeholder must survive for the request layer's later pass. The
 * configuration store is a shared pointer swapped under g_storeLock. Readers take their own
 * reference and fall back to defaults when none is installed.
 */
#include "app/content/Setting.h"

#include "app/content/ConfigStore.h"
#include "app/content/ServiceHosts.h"
#include "app/content/Utility.h"
#include "platform/Files.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <random>

namespace {

std::mutex g_storeLock;
std::shared_ptr<ConfigStore> g_store;  // guarded by g_storeLock

// Plain concatenation works because host() strips trailing slashes and every path here begins with
// "/".
std::string at(const char* kind, const std::string& pathAndQuery) {
    return ServiceHosts::host(kind) + pathAndQuery;
}

std::string withFolder(const std::string& path) {
    // The creation result is ignored; the path is returned even when the folder could not be made.
    platform::createFolder(path);
    return path;
}

std::string topid(int sortType) {
    switch (sortType) {
    // Sort type 1 maps to topid 2, 2 to 3, and anything else to 1.
    case 1: return "2";
    case 2: return "3";
    default: return "1";
    }
}

// One row per ranking code: getTopUrl uses dayPlay for top type 0 and microblogHot for top type 1.
struct Ranking {
    int code;
    const char* dayPlay;  // kind 0; null when none
    bool secondHost;      // kind 0 lives on the second ranking host
    const char* microblogHot;  // kind 1
};

// Searched linearly by code, so a code absent here makes getTopUrl return empty. Rows with a null
// dayPlay have no type-0 address, except that code 15 is sent to the music service before that
// check.
const Ranking kRankings[] = {
    {0, "sp_xw_pdpx", false, "pgrmzfxw"},  {1, "tysp", false, "pgrmzfty"},
    {2, "sp_yl_pdpx1", false, "pgrmzfyl"}, {6, "gx", true, "pgrmzfgx"},
    {7, "pk", true, "pgrmzfpk"},           {14, "sphhzpx", false, "pgrmzf"},
    {15, nullptr, false, "pgrmzfyl1"},     {16, "yc", true, "pgrmzfyc"},
    {17, nullptr, false, "pgrmzfjy"},      {18, "sp_kj_pdpx", false, "pgrmzfkj"},
    {19, "sp_cj_pdpx", false, "pgrmzfcj"}, {20, "sp_qc_pdpx", false, "pgrmzfqc"},
    {21, "sp_nx_pdpx", false, "pgrmzfnx"}, {22, "yxsp", false, "pgrmzfyx"},
    {23, "yesp", false, "pgrmzfye"},
};

// A null filter counts as the all-filter, so callers that take this branch never dereference it. A
// filter whose name equals the literal here counts as well.
bool isAllFilter(const ChannelFilterPtr& filter) { return !filter || filter->getFilterName() == "全部"; }

// Only reached for codes 6, 7 and 8 through getChannelUrl, so the null default is never appended.
const char* rollCategory(int code) {
    switch (code) {
    case 6: return "gx1";
    case 7: return "pk";
    case 8: return "yc3";
    default: return nullptr;
    }
}

}  // namespace

// Parallel to getTabSequenceHDValues: the title at index i belongs to the channel code at index i,
// so both lists must keep the same length and order.
std::vector<std::string> Setting::getTabSequenceHD() {
    return {"电视剧", "电影", "动画", "综艺", "纪录片", "新闻", "体育", "娱乐", "时尚", "育儿", "拍客", "微视频", "搞笑", "公开课", "财经"};
}

std::vector<int> Setting::getTabSequenceHDValues() { return {4, 3, 13, 5, 25, 0, 1, 2, 21, 23, 7, 8, 6, 26, 19}; }

// Pairs by index with getTabTopicTypesValues; 33 and 34 are the only types getTopicSelectUrl
// answers.
std::vector<std::string> Setting::getTabTopicTypes() { return {"德云社", "明星Re do ruduz"}; }

std::vector<int> Setting::getTabTopicTypesValues() { return {33, 34}; }

std::string Setting::getLocalFolder() { return withFolder(platform::documentsFolder() + "/__ignore"); }

// getLocalFolder runs first, so the parent folder exists before the child is created.
std::string Setting::getDownloadingFolder() { return withFolder(getLocalFolder() + "/Download"); }

// The cache sits directly under Documents, not under the local folder.
std::string Setting::getVideoCachePath() { return withFolder(platform::documentsFolder() + "/temp"); }

std::string Setting::getDatabasePath() {
    // Example: with file version 1 this is "<local folder>/vexavideo_1.db"; only the folder is
    // created.
    return getLocalFolder() + "/vexavideo_" + std::to_string(kDatabaseFileVersion) + ".db";
}

int Setting::getChannelDataType(int channelType) {
    switch (channelType) {
    case 3:
    case 4:
    case 13:
    case 25: return 1;
    case 5: return 2;
    default: return 0;
    }
}

// Codes that ChannelFilter::catalogueCategory names go to the portal catalogue, the roll codes in
// the switch go to the news roll host, and every other code gives null.
Text Setting::getChannelUrl(int code, const ChannelFilterPtr& filter, int sortType) {
    const std::string roll = "/zt_list?";
    std::string path;
    if (const char* category = ChannelFilter::catalogueCategory(code)) {
        std::string pattern = std::string("/interface/movie/category.php?category=") + category +
                              "&pagesize=%%d&page=%%d&liststyle=1&topid=%d&leftid=%@-%@";
        if (filter)
            path = fillTemplate(pattern, {topid(sortType), filter->getParaName(), filter->getParaValue()});
        else
            path = fillTemplate(pattern, {topid(sortType), category, "index"});
        return at(ServiceHosts::Portal, path + "&rnd=" + randomNumberText());
    }
    switch (code) {
    case 0:
        path = fillTemplate(roll + "channel=video&cat_1=%@&cat_2=%@&show_num=%%d&show_all=1&page=%%d&format=json&tag=1",
                            {filter ? filter->getParaName() : "xwzx", filter ? filter->getParaValue() : ""});
        break;
    case 1:
    case 2:
        // Codes 1 and 2 differ only in cat_1; the filter supplies cat_2 alone.
        path = fillTemplate(roll + "channel=video&cat_1=" + (code == 1 ? "kqty" : "yyyl") +
                                "&cat_2=%@&show_num=%%d&show_all=1&page=%%d&format=json&tag=1",
                            {filter ? filter->getParaValue() : ""});
        break;
    case 6:
    case 7:
    case 8:
        if (isAllFilter(filter))
            path = roll + "channel=v&cat_4=" + rollCategory(code) +
                   "&show_num=%d&show_all=1&page=%d&format=json&tag=1&show_ext=1";
        else
            path = fillTemplate(roll + "channel=v&cat_1=%@&show_num=%%d&show_all=1&page=%%d&format=json&tag=1&show_ext=1",
                                {filter->getParaValue()});
        break;
    case 12:
        // Code 12 ignores the filter; the empty argument leaves cat_2 empty.
        path = fillTemplate(roll + "channel=video&cat_1=xwzx&cat_2=%@&show_num=%%d&show_all=1&page=%%d&format=json&tag=1",
                            {""});
        break;
    case 19:
    case 23:
    case 27: {
        // Codes 19, 23 and 27 share one unfiltered pattern and differ only in cat_1.
        const char* cat = code == 19 ? "cj3" : code == 23 ? "kqbb" : "jczs3";
        path = roll + "channel=video&cat_1=" + cat + "&cat_2=&show_num=%d&show_all=1&page=%d&format=json&tag=1";
        break;
    }
    case 21:
        if (isAllFilter(filter))
            path = roll + "channel=video&cat_1=nxpd&cat_2=&show_num=%d&show_all=1&page=%d&format=json&tag=1";
        else
            path = fillTemplate(roll + "channel=video&cat_1=nxpd&cat_2=%@&show_num=%%d&show_all=1&page=%%d&format=json&tag=1",
                                {filter->getParaValue()});
        break;
    case 26:
        // Code 26 is the only roll list on the edu channel and the only one with tag=2.
        path = roll + "channel=edu&cat_1=sjdjmxspgkk&cat_2=&show_num=%d&show_all=1&page=%d&format=json&tag=2";
        break;
    default:
        return std::nullopt;
    }
    // A fresh rnd on each call keeps repeated list requests distinct.
    return at(ServiceHosts::NewsRoll, path + "&rnd=" + randomNumberText());
}

Text Setting::getTopicSelectUrl(int topicType) {
    switch (topicType) {
    case 33: return at(ServiceHosts::XmlList, "/xml/video/lists/ch_ent/c1_deyunshe/c2_3/tag_2.xml");
    case 34: return at(ServiceHosts::XmlList, "/xml/video/lists/ch_ent/c1_ReDoRuduz/tag_2.xml");
    default: return std::nullopt;
    }
}

std::string Setting::getRecommendVideoImageUrlHD() { return at(ServiceHosts::Portal, "/517/2012/0112/2.json"); }

std::string Setting::getRecommendVideoListUrl() {
    return at(ServiceHosts::Recommend, "/video/videointerface/list.php?dpc=1&not_info=1");
}

std::string Setting::getTopUrl(int rankingCode, int topType) {
    if (topType != 0 && topType != 1)
        return "";
    for (const Ranking& r : kRankings) {
        if (r.code != rankingCode)
            continue;
        // Checked inside the loop, so this diversion applies only because code 15 has a row in
        // kRankings.
        if (topType == 0 && rankingCode == 15)
            return at(ServiceHosts::Music, "/api/music/or_play_times/?page=1");
        const char* name = topType == 0 ? r.dayPlay : r.microblogHot;
        if (!name)
            return "";
        // secondHost matters only for type 0; type 1 addresses always use the first ranking host.
        const char* kind = topType == 0 && r.secondHost ? ServiceHosts::Ranking2 : ServiceHosts::Ranking;
        // The name appears twice, as top_cat and in js_var. Example: code 6, type 0 gives
        // host("ranking2") with top_cat=gx and js_var=gx_1_data, leaving one "%d" for the count.
        return at(kind, std::string("/ws/GetTopDataList.php?top_type=day&top_cat=") + name +
                            "&top_time=today&top_show_num=%d&top_order=DESC&js_var=" + name + "_1_data&data_type=json");
    }
    return "";
}

Text Setting::getVideoInfoUrl(int dataType, const std::string& value) {
    // The value is appended as given, with no encoding here.
    if (dataType == 3)
        return at(ServiceHosts::Portal, "/api/getVideoInfo.php?url=" + value);
    if (dataType == 4)
        return at(ServiceHosts::Portal, "/interface/movie/openapi/getProgramVideo.php?name_fl=" + value);
    return std::nullopt;
}

std::string Setting::getVideoInfoUrlWithVideoId(const std::string& programId) {
    return at(ServiceHosts::Portal, "/interface/movie/openapi/getProgramVideo.php?program_id=" + programId);
}

std::string Setting::getRelativeVideoUrl(const std::string& shortName) {
    return at(ServiceHosts::Portal, "/interface/movie/openapi/getVideoYouLike.php?name_fl=" + shortName);
}

std::string Setting::getShareUrl(const std::string& shortName) { return at(ServiceHosts::Portal, "/movie/detail/" + shortName); }

std::string Setting::getPlayUrl(int ipadVideoId) {
    return at(ServiceHosts::PartList, "/v_play_ipad.php?vid=" + std::to_string(ipadVideoId));
}

std::string Setting::getPlayListUrl(int videoId) {
    return at(ServiceHosts::OpenPlatform, "/playurl/v_play?app_key=9057261402&vid=" + std::to_string(videoId) +
                                              "&rnd=" + randomNumberText());
}

std::string Setting::getUploadUrl(const std::string& scid) { return at(ServiceHosts::Upload, "/stream/[" + scid + "].mp4"); }

std::string Setting::getLiveUrl(int64_t date) {
    std::string start = Utility::stringFromDate(date, "yyyyMMdd");
    // The end date is formatted from date + 86400.
    std::string end = Utility::stringFromDate(date + 86400, "yyyyMMdd");
    return at(ServiceHosts::OpenPlatform, "/video_pc_client/program_list?sdate=" + start + "&edate=" + end +
                                              "&app_key=8520946137&ios=1");
}

std::string Setting::getLiveSportsUrl(int64_t date) {
    std::string day = Utility::stringFromDate(date, "yyyy-MM-dd");
    return at(ServiceHosts::OpenPlatform,
              "/sports_all/client_api?app_key=5916084731&_sport_t_=livecast&_sport_a_=dateMatches&begin=" + day +
                  "&end=" + day);
}

std::string Setting::getLiveVideoM3u8Url(int rid) {
    return at(ServiceHosts::Live, "/client4/port/get_m3u8.json?rid=" + std::to_string(rid));
}

std::string Setting::getSearchUrl(int filterType, int sortType) {
    static const char* const kSortWords[] = {"playtimes", "videolength", "comments", "digitst"};
    std::string path = "/intravideo/srm.php?qjson=%@";
    // Example: filter 2 and sort 3 give
    // "qjson=%@%%20x_where:type==2%%20x_sort:comments&num=%d&start=%d". The doubled "%%" becomes
    // "%20" in the request layer's fillTemplate pass without taking an argument.
    if (filterType != 0)
        path += "%%20x_where:type==" + std::to_string(filterType);
    // Sort types outside 1 to 4 add no sort clause, and filter 0 adds no where clause.
    if (sortType >= 1 && sortType <= 4)
        path += std::string("%%20x_sort:") + kSortWords[sortType - 1];
    path += "&num=%d&start=%d";
    return at(ServiceHosts::Search, path);
}

std::string Setting::getSearchPelgoHotUrl() {
    return at(ServiceHosts::OpenPlatform,
              "/top_news/top?app_key=4619053271&top_channel=video&top_type=day&top_cat=pgrmzf&top_time=today"
              "&top_show_num=50&top_order=DESC");
}

std::string Setting::getCommentUrl(const std::string& channel, const std::string& newsId, int page) {
    return at(ServiceHosts::Comment,
              fillTemplate("/page/info?oe=utf-8&format=json&jsvar=pagedata&channel=%@&newsid=%@&group=0&page=%d&list=all",
                           {channel, newsId, std::to_string(page)}));
}

std::string Setting::getSendCommentUrl(const std::string& channel, const std::string& newsId,
                                       const std::string& content, const std::string& accessToken) {
    return at(ServiceHosts::Comment,
              fillTemplate("/cmnt/submit_client?oe=utf-8&ie=utf-8&format=json&&channel=%@&newsid=%@&content=%@"
                           "&source=4702615938&access_token=%@",
                           {channel, newsId, content, accessToken}));
}

std::string Setting::getReplyCommentUrl(const std::string& channel, const std::string& newsId,
                                        const std::string& parent, const std::string& content,
                                        const std::string& accessToken) {
    return at(ServiceHosts::Comment,
              fillTemplate("/cmnt/submit_client?oe=utf-8&ie=utf-8&format=json&channel=%@&newsid=%@&content=%@"
                           "&parent=%@&source=4702615938&access_token=%@",
                           {channel, newsId, content, parent, accessToken}));
}

std::string Setting::getFeedbackUrl(const std::string& encodedText, const std::string& version) {
    return at(ServiceHosts::Admin, fillTemplate("/admin/page/feedback-iphone.php?c=%@&v=%@", {encodedText, version}));
}

std::string Setting::getAdUrl(int videoId, int length, const std::string& url, const std::string& pos) {
    static const char kAlphabet[] = "1234567890abcdefghijklmnopqrstuvwxyz";
    static std::mutex lock;
    static std::mt19937 random{std::random_device{}()};
    std::string rnd;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The alphabet holds 36 characters plus the terminating nul, so the range 0 to 35 never
        // picks the nul; ten draws give a 10-character rnd.
        std::uniform_int_distribution<int> pick(0, 35);
        for (int i = 0; i < 10; ++i)
            rnd += kAlphabet[pick(random)];
    }
    return at(ServiceHosts::Advertisement,
              fillTemplate("/twitter/vt.php?client=%@&pos=%@&vid=%d&v_length=%d&rnd=%@&url=%@",
                           {"iphone", pos, std::to_string(videoId), std::to_string(length), rnd, url}));
}

std::string Setting::getDeviceRegisterUrl() { return at(ServiceHosts::Push, "/api/push/reg_apns?"); }

std::string Setting::getDeviceSubscribeUrl() { return at(ServiceHosts::Push, "/api/remind/add?"); }

std::string Setting::getPortalVideoUrl(const std::string& sid) {
    return at(ServiceHosts::Portal, "/interface/movie/openapi/getVideo.php?sid=" + sid);
}

bool Setting::isLiveVideoUrl(const Text& url) {
    if (isEmptyText(url))
        return false;
    std::string text = *url;
    // Lowercasing lets ".M3U8" and "HTTP:" match.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    // Only the five characters "http:" are accepted, so an "https:" address is never live.
    if (text.compare(0, 5, "http:") != 0)
        return false;
    const std::string m3u8 = ".m3u8";
    // A query after ".m3u8" fails this suffix test; such an address counts as live only through
    // "live_proxy_dll".
    bool endsM3u8 = text.size() >= m3u8.size() && text.compare(text.size() - m3u8.size(), m3u8.size(), m3u8) == 0;
    return endsM3u8 || text.find("live_proxy_dll") != std::string::npos;
}

void Setting::checkDatabaseVersion() {
    std::shared_ptr<ConfigStore> store = getConfigStore();
    if (!store)
        return;
    Text stored = store->getConfig("config_database_version");
    // A missing key counts as version 1, so a fresh store is upgraded from 1 to the schema
    // version.
    int version = stored ? Utility::intValue(*stored) : 1;
    // A stored value below 1 leaves the database untouched.
    if (stored && version < 1)
        return;
    if (version < kDatabaseSchemaVersion) {
        store->upgradeDatabase(version, kDatabaseSchemaVersion);
        // The version is recorded only after upgradeDatabase returns, so a store already at or
        // above the schema version is left alone.
        store->setConfig("config_database_version", std::to_string(kDatabaseSchemaVersion));
    }
}

std::string Setting::getConfig(const std::string& key, const std::string& defaultValue) {
    std::shared_ptr<ConfigStore> store = getConfigStore();
    if (!store)
        return defaultValue;
    Text value = store->getConfig(key);
    // A stored empty value is returned as is; only an absent key gives the default.
    return value ? *value : defaultValue;
}

void Setting::setConfigStore(std::shared_ptr<ConfigStore> store) {
    std::lock_guard<std::mutex> lock(g_storeLock);
    g_store = std::move(store);
}

std::shared_ptr<ConfigStore> Setting::getConfigStore() {
    std::lock_guard<std::mutex> lock(g_storeLock);
    // Returns a copy of the pointer, so the store stays alive for the caller even if
    // setConfigStore replaces it meanwhile.
    return g_store;
}

// Example: "p=%%d&q=%d&r=%@" with {"7"} gives "p=%d&q=7&r=%@". An unknown "%x", a trailing "%" and
// surplus arguments are left as they are.
std::string Setting::fillTemplate(const std::string& pattern, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(pattern.size() + 64);
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size()) {
            char k = pattern[i + 1];
            if (k == '%') {
                out += '%';
                ++i;
                continue;
            }
            // Arguments are appended without rescanning, so a "%" inside one is never treated as a
            // placeholder.
            if ((k == 'd' || k == '@') && next < args.size()) {
                out += args[next++];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string Setting::randomNumberText() {
    // Seeded below 10^9 from random_device, then advanced by 1 to 97 atomically per call.
    // Concurrent callers therefore get distinct, increasing values until the 10^12 modulus wraps.
    static std::atomic<uint64_t> counter{std::random_device{}() % 1000000000ULL};
    return std::to_string(counter.fetch_add(1 + std::random_device{}() % 97) % 1000000000000ULL);
}
