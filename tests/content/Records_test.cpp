// Operations the records carry, the filter tables and the shared helpers.
#include "app/content/AdEntry.h"
#include "app/content/ChannelFilter.h"
#include "app/content/Comment.h"
#include "app/content/PlayItem.h"
#include "app/content/ServiceHosts.h"
#include "app/content/Utility.h"
#include "app/content/Video.h"

#include "platform/Files.h"
#include "platform/Reachability.h"
#include "platform/SystemBrowser.h"

#include "tests/support/route_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>

#include <cstdlib>
#include <ctime>

namespace {

// Runs a test body with the device time zone set to `zone`.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        _had = old != nullptr;
        if (old)
            _old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (_had)
            setenv("TZ", _old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool _had = false;
    std::string _old;
};

TEST(VideoTest, DurationStrings) {
    struct Case {
        int seconds;
        const char* text;
    };
    const Case cases[] = {{0, "00:00:00"},  {-5, "00:00:00"}, {59, "00:00:59"},
                          {3599, "00:59:59"}, {3600, "01:00:00"}, {36000, "10:00:00"}, {360000, "100:00:00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Video::getDurationString(c.seconds), c.text);
    }
}

TEST(VideoTest, ProgramAndManualItems) {
    Video video;
    for (int code : {3, 4, 5, 13, 25}) {
        video.channelType = code;
        EXPECT_TRUE(video.isProgram()) << code;
    }
    video.channelType = 24;
    video.videoInfoUrl = "http://h/d";
    EXPECT_TRUE(video.isManual());
    EXPECT_FALSE(video.isProgram());
    video.playUrl = "http://h/p";
    EXPECT_TRUE(video.isManualProgram());
    EXPECT_TRUE(video.isProgram());
    video.channelType = 0;
    EXPECT_FALSE(video.isProgram());
}

// The marked-span rule written as it reads: cut from the first opening
// marker through the first closing marker while the opening one comes first.
// The one-pass version must give the same text on any input.
std::string CleanHtmlByTheRule(std::string text) {
    auto replaceAll = [&text](const std::string& from, const std::string& to) {
        for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
            text.replace(pos, from.size(), to);
    };
    replaceAll("&amp;", "&");
    replaceAll("&nbsp;", " ");
    replaceAll("&quot;", "\"");
    for (;;) {
        size_t open = text.find('<');
        if (open == std::string::npos)
            open = text.find("&lt;");
        size_t close = text.find('>');
        size_t closeLength = 1;
        if (close == std::string::npos) {
            close = text.find("&gt;");
            closeLength = 4;
        }
        if (open == std::string::npos || close == std::string::npos || open >= close)
            return text;
        text.erase(open, close + closeLength - open);
    }
}

TEST(VideoTest, CleanHtmlMatchesTheRuleOnRandomMarkup) {
    // Pieces that make markers, half markers and markers formed by a cut.
    const char* const pieces[] = {"<", ">", "&lt;", "&gt;", "&l", "t;", "&g", "&", "l", "g", "t", ";", "a", "&amp;",
                                  "&nbsp;", "&quot;", "&amp;lt;", " "};
    std::mt19937 random(12);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        int length = int(random() % 14);
        for (int i = 0; i < length; ++i)
            text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        ASSERT_EQ(Video::cleanHtml(Text(text)), Text(CleanHtmlByTheRule(text))) << "input: " << text;
    }
    // Large inputs of each marker kind finish and agree with the rule on the end of the text.
    const std::string tags = [] {
        std::string t;
        for (int i = 0; i < 200000; ++i)
            t += "<b>x";
        return t;
    }();
    EXPECT_EQ(Video::cleanHtml(Text(tags)), Text(std::string(200000, 'x')));
    EXPECT_EQ(Video::cleanHtml(Text(std::string(100000, '<') + "&gt;y&gt;")), Text("y&gt;"));
}

TEST(VideoTest, CleanHtmlAndConvertType) {
    struct Case {
        Text in;
        Text out;
    };
    const Case cases[] = {
        {Text("a &amp; b<br/>c"), Text("a & bc")},
        {Text("x&lt;b&gt;y"), Text("xy")},
        {Text("a > b < c"), Text("a > b < c")},
        {Text("&quot;q&quot;&nbsp;<i>it</i>"), Text("\"q\" it")},
        {Text("<<>"), Text("")},
        {Text(""), Text("")},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.value_or("<null>"));
        EXPECT_EQ(Video::cleanHtml(c.in), c.out);
    }
    EXPECT_EQ(Video::convertType(Text("3,0,26,1")), Text("爱情 剧情"));
    EXPECT_EQ(Video::convertType(Text("25,x,24")), Text("黑色幽默 科幻魔幻"));
    EXPECT_EQ(Video::convertType(Text("")), std::nullopt);
    EXPECT_EQ(Video::convertType(std::nullopt), std::nullopt);
}

TEST(VideoTest, PubTimeStringInDeviceZone) {
    ZoneScope zone("UTC");
    Video video;
    EXPECT_EQ(video.getPubTimeString(), std::nullopt);
    video.pubTime = 1335873600;
    EXPECT_EQ(video.getPubTimeString(), Text("2012-05-01 12:00"));
}

TEST(LiveVideoTest, StateByDayAndTime) {
    ZoneScope zone("UTC");
    LiveVideo live;
    live.startLiveTime = 1335873600;  // 2012-05-01 12:00
    live.endLiveTime = 1335873600 + 3600;
    const int64_t sameDay = 1335873600 - 3 * 3600;
    EXPECT_EQ(live.getState(sameDay, 1335873600 + 60), 0);
    EXPECT_EQ(live.getState(sameDay, 1335873600 - 60), 2);
    EXPECT_EQ(live.getState(sameDay, 1335873600 + 7200), 1);
    // Another day: 3 even while on air.
    EXPECT_EQ(live.getState(sameDay + 86400, 1335873600 + 60), 3);
}

TEST(UtilityTest, SizeSpeedAndTimeTexts) {
    EXPECT_EQ(Utility::getSpeedString(0), "0 KB/s");
    EXPECT_EQ(Utility::getSpeedString(1023), "1023B/s");
    EXPECT_EQ(Utility::getSpeedString(1024), "1.0KB/s");
    EXPECT_EQ(Utility::getSpeedString(1048575), "1024.0KB/s");
    EXPECT_EQ(Utility::getSpeedString(1048576), "1.0MB/s");
    EXPECT_EQ(Utility::getFileSizeString(0), "0KB");
    EXPECT_EQ(Utility::getFileSizeString(1023), "1KB");
    EXPECT_EQ(Utility::getFileSizeString(1536), "1.5K");
    EXPECT_EQ(Utility::getFileSizeString(5LL * 1024 * 1024), "5.0M");
    EXPECT_EQ(Utility::getFileSizeString(3LL * 1024 * 1024 * 1024), "3.0G");
    EXPECT_EQ(Utility::getTimeString(0), "");
    EXPECT_EQ(Utility::getTimeString(65), "01:05");
    EXPECT_EQ(Utility::getTimeString(6000), "100:00");
    EXPECT_EQ(Utility::getTimeDurationString(0), "");
    EXPECT_EQ(Utility::getTimeDurationString(125.9), "02:05");
    EXPECT_EQ(Utility::getTimeDurationString(3725), "01:02:05");
    EXPECT_EQ(Utility::getTimeDurationString(36000), "10:00:00");
}

TEST(UtilityTest, DatesAndCalendar) {
    for (const char* tz : {"UTC", "America/New_York", "Asia/Tokyo"}) {
        ZoneScope zone(tz);
        SCOPED_TRACE(tz);
        // Service times are UTC+8 on any device.
        EXPECT_EQ(Utility::dateFromString("2012-05-01 20:00", "yyyy-MM-dd HH:mm"), Date(1335873600));
        EXPECT_EQ(Utility::dateFromString("not a date", "yyyy-MM-dd HH:mm"), std::nullopt);
    }
    ZoneScope zone("UTC");
    EXPECT_EQ(Utility::stringFromDate(1335873600, "yyyyMMdd"), "20120501");
    auto day = [](const char* text) { return *Utility::localDateFromString(text, "yyyy-MM-dd"); };
    EXPECT_EQ(Utility::getMonthDays(day("1900-02-10")), 28);
    EXPECT_EQ(Utility::getMonthDays(day("2000-02-10")), 29);
    EXPECT_EQ(Utility::getMonthDays(day("2012-02-10")), 29);
    EXPECT_EQ(Utility::getMonthDays(day("2011-04-10")), 30);
    EXPECT_EQ(Utility::getMonthDays(day("2011-12-10")), 31);
    EXPECT_FALSE(Utility::isIfRunYear(day("2100-06-01")));
}

// Service times are read in the service's own zone: a wall-clock time that
// the device's zone skips when daylight saving starts still exists in UTC+8.
TEST(UtilityTest, ServiceTimesInTheDeviceZonesDaylightSavingGap) {
    struct Case {
        const char* zone;
        const char* text;
        const char* pattern;
        Date expected;
    };
    const Case cases[] = {
        {"Europe/Berlin", "2012-03-25 02:30", "yyyy-MM-dd HH:mm", Date(1332613800)},
        {"Europe/Berlin", "2012-03-25 02:30:15", "yyyy-MM-dd HH:mm:ss", Date(1332613815)},
        {"America/New_York", "2012-03-11 02:30", "yyyy-MM-dd HH:mm", Date(1331404200)},
        {"America/New_York", "2012-02-30 10:00", "yyyy-MM-dd HH:mm", std::nullopt},
        {"America/New_York", "2012-05-01 24:00", "yyyy-MM-dd HH:mm", std::nullopt},
        {"America/New_York", "2012-05-01 20:00 extra", "yyyy-MM-dd HH:mm", std::nullopt},
        {"America/New_York", "2012-05-01", "yyyy-MM-dd HH:mm", std::nullopt},
    };
    for (const auto& c : cases) {
        ZoneScope zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        EXPECT_EQ(Utility::dateFromString(c.text, c.pattern), c.expected);
    }
}

TEST(UtilityTest, TextValuesAndEncoding) {
    EXPECT_EQ(Utility::intValue("  42abc"), 42);
    EXPECT_EQ(Utility::intValue("-7"), -7);
    EXPECT_EQ(Utility::intValue("abc"), 0);
    EXPECT_EQ(Utility::intValue("99999999999999999999"), INT32_MAX);
    EXPECT_TRUE(Utility::boolValue(Text("1")));
    EXPECT_TRUE(Utility::boolValue(Text(" yes")));
    EXPECT_FALSE(Utility::boolValue(Text("0")));
    EXPECT_FALSE(Utility::boolValue(std::nullopt));
    EXPECT_EQ(Utility::URLEncodedString("a b&c=d/中?"), "a%20b%26c%3Dd%2F%E4%B8%AD%3F");
    EXPECT_EQ(Utility::URLEncodedString("Az09-._~"), "Az09-._~");
    EXPECT_EQ(Utility::validUtf8("ok 中\xff\xc0\x80\xed\xa0\x80!"), "ok 中" + std::string(6, '?') + "!");
    EXPECT_TRUE(Utility::isValidUtf8("中文 \xf0\x9f\x98\x80"));
    EXPECT_FALSE(Utility::isValidUtf8("\xe4\xb8"));
}

TEST(UtilityTest, NetworkCheckFollowsReachability) {
    platform::Reachability::setShared(std::make_shared<platform::FixedReachability>(0, ""));
    EXPECT_FALSE(Utility::checkNetwork());
    platform::Reachability::setShared(std::make_shared<platform::FixedReachability>(1, "eth0"));
    EXPECT_TRUE(Utility::checkNetwork());
    // Without a stored "NetworkConfig" the default "1" refuses cellular.
    platform::Reachability::setShared(std::make_shared<platform::FixedReachability>(2, ""));
    EXPECT_FALSE(Utility::checkNetwork());
    platform::Reachability::setShared(nullptr);
}

TEST(UtilityTest, FolderSizesAndBackupExclusion) {
    TempDir dir;
    EXPECT_EQ(Utility::fileSizeAtPath(dir.file("missing")), 0);
    platform::createFolder(dir.file("a/b"));
    WriteFileBytes(dir.file("a/one"), std::string(100, 'x'));
    WriteFileBytes(dir.file("a/b/two"), std::string(23, 'y'));
    EXPECT_EQ(Utility::fileSizeAtPath(dir.file("a")), 123);
    bool excluded = Utility::addSkipBackupAttributeToItemAtURL("file://" + dir.file("a/one"));
    EXPECT_EQ(platform::hasBackupExclusion(dir.file("a/one")), excluded);
}

TEST(ChannelFilterTest, Tables) {
    EXPECT_EQ(ChannelFilter::getFilterType(3).size(), 3u);
    EXPECT_TRUE(ChannelFilter::getFilterType(12).empty());
    EXPECT_EQ(ChannelFilter::getChannelFilter(4, "地区").at(3)->getFilterName(), "港台");
    EXPECT_EQ(ChannelFilter::getChannelFilter(3, "地区").at(3)->getFilterName(), "台湾");
    EXPECT_TRUE(ChannelFilter::getChannelFilter(25, "地区").empty());
    EXPECT_TRUE(ChannelFilter::getChannelFilter(3, "新闻").empty());
    auto ranking = ChannelFilter::getChannelFilter(10, "排行榜");
    EXPECT_EQ(ranking.at(0)->getFilterName(), "全部");
    EXPECT_EQ(ranking.at(0)->getParaValue(), "14");
    auto search = ChannelFilter::getChannelFilter(11, "搜索");
    ASSERT_EQ(search.size(), 8u);
    for (const auto& value : search)
        EXPECT_NE(value->getParaValue(), "4");
    auto genres = ChannelFilter::getChannelFilter(3, "类型");
    ASSERT_EQ(genres.size(), 26u);
    EXPECT_EQ(genres[0]->getParaName(), "movie");
    EXPECT_EQ(genres[0]->getParaValue(), "index");
    EXPECT_EQ(genres[25]->getParaValue(), "25");
    EXPECT_EQ(ChannelFilter::getChannelFilter(5, "年份").back()->getParaValue(), "earlier");
    EXPECT_EQ(ChannelFilter::getChannelFilter(5, "年份").front()->getParaName(), "arts");
    // A new list on every call.
    EXPECT_NE(ChannelFilter::getChannelFilter(0, "新闻")[0], ChannelFilter::getChannelFilter(0, "新闻")[0]);
    EXPECT_EQ(*ChannelFilter::getChannelFilter(0, "新闻")[0], *ChannelFilter::getChannelFilter(0, "新闻")[0]);
}

class PlayItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VEXA_HOME", dir.path().c_str(), 1);
        setenv("VEXA_LOG", "0", 1);
    }
    void TearDown() override { unsetenv("VEXA_HOME"); }
    static PlayItemPtr part(int length, const std::string& url) {
        auto item = std::make_shared<PlayItem>();
        item->length = length;
        item->url = url;
        return item;
    }
    TempDir dir;
};

TEST_F(PlayItemTest, WritesTheLocalPlaylistOnce) {
    PlayItemList parts = {part(61000, "http://m/p1.HLV?x=1"), part(59999, "http://m/p2.hlv")};
    int duration = 0;
    Text path = PlayItem::toM3U8File(parts, 42, duration);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir.path() + "/Documents/temp/42/42.m3u8");
    EXPECT_EQ(duration, 120999);
    EXPECT_EQ(ReadFileBytes(*path),
              "#EXTM3U\n#EXT-KAVO-SEEKMODE:vexahlv\n#EXTINF:61,\nhttp://m/p1.HLV?x=1\n#EXTINF:59,\nhttp://m/p2.hlv\n"
              "#EXT-X-ENDLIST");
    // An existing file is left as it is.
    int again = 0;
    EXPECT_EQ(PlayItem::toM3U8File({part(1000, "http://m/other.flv")}, 42, again), path);
    EXPECT_EQ(again, 1000);
    EXPECT_NE(ReadFileBytes(*path).find("p1.HLV"), std::string::npos);
}

TEST_F(PlayItemTest, PlainPartsAndUnsafeAddresses) {
    EXPECT_EQ(PlayItem::m3u8Text({part(5000, "http://m/a.flv"), part(1500, "http://m/b\n#EXT-X-ENDLIST\nx.flv")}),
              "#EXTM3U\n#EXTINF:5,\nhttp://m/a.flv\n#EXTINF:1,\nhttp://m/b#EXT-X-ENDLISTx.flv\n#EXT-X-ENDLIST");
    EXPECT_EQ(PlayItem::m3u8Text({part(5000, "http://m.hlv/a")}), "#EXTM3U\n#EXTINF:5,\nhttp://m.hlv/a\n#EXT-X-ENDLIST");
    // The cache folder cannot be made: null.
    WriteFileBytes(dir.path() + "/Documents", "a file in the way");
    int duration = 0;
    EXPECT_EQ(PlayItem::toM3U8File({part(1000, "u")}, 7, duration), std::nullopt);
}

TEST(AdEntryTest, ValidityAndEvents) {
    setenv("VEXA_LOG", "0", 1);
    RouteServer server;
    std::mutex lock;
    std::vector<std::string> hits;
    server.routes().Get(R"(/track/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(lock);
        hits.push_back(req.matches[1]);
        res.set_content("<ok/>", "text/xml");
    });
    ASSERT_TRUE(server.start());
    std::vector<std::string> opened;
    platform::setBrowserOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });

    AdEntry ad;
    ad.ref = "http://m/ad.mp4";
    ad.adStart = server.base() + "/track/start";
    ad.adEnd = "";
    ad.url = "http://click";
    EXPECT_FALSE(ad.isValid());
    ad.handleEvent(1);  // empty adEnd: nothing
    ad.adEnd = server.base() + "/track/end";
    EXPECT_TRUE(ad.isValid());
    ad.handleEvent(0);
    ad.handleEvent(5);
    ad.handleEvent(2);
    ad.handleEvent(3);
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (hits.size() >= 2)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> guard(lock);
    std::sort(hits.begin(), hits.end());
    EXPECT_EQ(hits, (std::vector<std::string>{"end", "start"}));
    EXPECT_EQ(opened, (std::vector<std::string>{"http://click"}));
    platform::setBrowserOpener(nullptr);
}

// The click-through address comes from the advertisement server: only web
// pages reach the browser, whatever else the answer names.
TEST(AdEntryTest, ClickThroughOpensOnlyWebAddresses) {
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"http://ads.example/click", true},
        {"HTTPS://ads.example/click?a=1", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://host/share", false},
        {"ftp://host/file", false},
        {"--help", false},
        {"http:relative", false},
        {"/local/path", false},
    };
    std::vector<std::string> opened;
    platform::setBrowserOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        AdEntry ad;
        ad.url = c.url;
        ad.handleEvent(3);
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
        EXPECT_EQ(platform::openInBrowser(c.url), c.opens);
    }
    platform::setBrowserOpener(nullptr);
}

TEST(CommentTest, PictureAddressRepair) {
    struct Case {
        const char* sent;
        const char* fetched;
    };
    const Case cases[] = {
        {"http%3A%2F%2Fimg.example%2Favatar1.jpg", "http://img.example/avatar1.jpg"},
        {"http%253A%252F%252Fimg.example%252Fa.jpg", "http://img.example/a.jpg"},
        {"http%3a%2f%2fimg.example%2fa.jpg", "http://img.example/a.jpg"},
        {"http%3A%2F%2F127.0.0.1%3A8090%2Fimg%2Favatar3.jpg", "http://127.0.0.1:8090/img/avatar3.jpg"},
        {"http://img.example/plain.jpg", "http://img.example/plain.jpg"},
        {"http%3A%2F%2Fh%2Fa%20b.jpg?x=%25", "http://h/a%20b.jpg?x=%25"},  // other escapes stay
        {"%2", "%2"},
        {"%25", "%25"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(Comment::getPicUrl(c.sent), c.fetched);
    }
}

}  // namespace
