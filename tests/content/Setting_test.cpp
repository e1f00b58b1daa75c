// The endpoint catalogue: addresses after the request layer's formatting.
#include "app/content/Setting.h"

#include "app/content/ServiceHosts.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

class SettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceHosts::reset();
        ServiceHosts::set("", "http://h");
        ServiceHosts::set(ServiceHosts::Ranking2, "http://h2");
    }
    void TearDown() override { ServiceHosts::reset(); }

    static std::string firstPage(const Text& url) {
        return Setting::fillTemplate(url.value_or("<none>"), {"20", "1"});
    }
    // Channel addresses end in a "&rnd=" digit run that changes from call to call, and dropping it
    // lets the rest be compared exactly. The pattern is anchored to the end, so an rnd anywhere
    // else stays in place and fails the comparison.
    static std::string withoutRnd(const std::string& url) { return std::regex_replace(url, std::regex("&rnd=[0-9]+$"), ""); }
};

TEST_F(SettingTest, ChannelAddresses) {
    // Picks one filter from a channel's list. at() throws if the list is shorter than the index,
    // which fails the test instead of reading past the end.
    auto filter = [](int code, const std::string& type, size_t index) {
        return ChannelFilter::getChannelFilter(code, type).at(index);
    };
    struct Case {
        int code;
        ChannelFilterPtr filter;
        int sort;
        std::string expected;
    };
    // Some cases show that different inputs give the same address. Code 0 and code 12 with no
    // filter give the same list, and code 6 with no filter matches code 6 with its first filter.
    const Case cases[] = {
        {0, nullptr, 0,
         "http://h/zt_list?channel=video&cat_1=xwzx&cat_2=&show_num=20&show_all=1&page=1&format=json&tag=1"},
        {0, filter(0, "新闻", 4), 0,
         "http://h/zt_list?channel=video&cat_1=cj3&cat_2=&show_num=20&show_all=1&page=1&format=json&tag=1"},
        {1, filter(1, "体育", 1), 0,
         "http://h/zt_list?channel=video&cat_1=kqty&cat_2=lq-NBA&show_num=20&show_all=1&page=1&format=json&tag=1"},
        {3, nullptr, 2,
         "http://h/interface/movie/category.php?category=movie&pagesize=20&page=1&liststyle=1&topid=3&leftid=movie-index"},
        {4, filter(4, "地区", 3), 1,
         "http://h/interface/movie/category.php?category=teleplay&pagesize=20&page=1&liststyle=1&topid=2&leftid=area-3"},
        {6, nullptr, 0,
         "http://h/zt_list?channel=v&cat_4=gx1&show_num=20&show_all=1&page=1&format=json&tag=1&show_ext=1"},
        {6, filter(6, "搞笑", 0), 0,
         "http://h/zt_list?channel=v&cat_4=gx1&show_num=20&show_all=1&page=1&format=json&tag=1&show_ext=1"},
        {7, filter(7, "拍客", 2), 0,
         "http://h/zt_list?channel=v&cat_1=pk--pgbl&show_num=20&show_all=1&page=1&format=json&tag=1&show_ext=1"},
        {12, nullptr, 0,
         "http://h/zt_list?channel=video&cat_1=xwzx&cat_2=&show_num=20&show_all=1&page=1&format=json&tag=1"},
        {21, filter(21, "时尚", 1), 0,
         "http://h/zt_list?channel=video&cat_1=nxpd&cat_2=lxfs&show_num=20&show_all=1&page=1&format=json&tag=1"},
        {26, nullptr, 0,
         "http://h/zt_list?channel=edu&cat_1=sjdjmxspgkk&cat_2=&show_num=20&show_all=1&page=1&format=json&tag=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Text url = Setting::getChannelUrl(c.code, c.filter, c.sort);
        ASSERT_TRUE(url);
        // The suffix is checked before it is stripped, so an address that lacked it would still
        // fail.
        EXPECT_TRUE(std::regex_search(*url, std::regex("&rnd=[0-9]+$"))) << *url;
        EXPECT_EQ(withoutRnd(firstPage(url)), c.expected);
    }
    // Codes with no channel address return an empty Text, not an empty string.
    EXPECT_FALSE(Setting::getChannelUrl(9, nullptr, 0));
    EXPECT_FALSE(Setting::getChannelUrl(99, nullptr, 0));
    // Two calls for one channel must differ. Everything but the suffix was already compared
    // exactly above, so the suffix alone changes between calls.
    EXPECT_NE(*Setting::getChannelUrl(0, nullptr, 0), *Setting::getChannelUrl(0, nullptr, 0));
    EXPECT_EQ(Setting::getChannelDataType(25), 1);
    EXPECT_EQ(Setting::getChannelDataType(5), 2);
    EXPECT_EQ(Setting::getChannelDataType(0), 0);
}

TEST_F(SettingTest, SearchAddressKeepsAnEncodedBlank) {
    // The query is passed in already percent-encoded. Its percent signs and the "%20" blanks in
    // the type and sort clauses all come through unchanged. With type 0 and sort 0, neither clause
    // is added.
    std::string url = Setting::fillTemplate(Setting::getSearchUrl(2, 1), {"%E4%B8%AD", "20", "20"});
    EXPECT_EQ(url, "http://h/intravideo/srm.php?qjson=%E4%B8%AD%20x_where:type==2%20x_sort:playtimes&num=20&start=20");
    EXPECT_EQ(Setting::fillTemplate(Setting::getSearchUrl(0, 0), {"q", "20", "0"}),
              "http://h/intravideo/srm.php?qjson=q&num=20&start=0");
}

TEST_F(SettingTest, RankingAddresses) {
    EXPECT_EQ(Setting::fillTemplate(Setting::getTopUrl(0, 0), {"10"}),
              "http://h/ws/GetTopDataList.php?top_type=day&top_cat=sp_xw_pdpx&top_time=today&top_show_num=10"
              "&top_order=DESC&js_var=sp_xw_pdpx_1_data&data_type=json");
    // Type 6 uses the Ranking2 host when the second argument is 0 and the default host when it is
    // 1. rfind at position 0 works as a starts-with test.
    EXPECT_EQ(Setting::getTopUrl(6, 0).rfind("http://h2/", 0), 0u);
    EXPECT_EQ(Setting::getTopUrl(6, 1).rfind("http://h/", 0), 0u);
    EXPECT_NE(Setting::getTopUrl(6, 1).find("top_cat=pgrmzfgx&"), std::string::npos);
    // This address has no placeholders, so it is compared without filling.
    EXPECT_EQ(Setting::getTopUrl(15, 0), "http://h/api/music/or_play_times/?page=1");
    // Types with no ranking address, and an out-of-range second argument, yield an empty string
    // because this getter returns a plain string.
    EXPECT_EQ(Setting::getTopUrl(17, 0), "");
    EXPECT_EQ(Setting::getTopUrl(3, 0), "");
    EXPECT_EQ(Setting::getTopUrl(0, 2), "");
}

TEST_F(SettingTest, OtherAddresses) {
    EXPECT_EQ(Setting::getTopicSelectUrl(33), Text("http://h/xml/video/lists/ch_ent/c1_deyunshe/c2_3/tag_2.xml"));
    EXPECT_FALSE(Setting::getTopicSelectUrl(3));
    EXPECT_EQ(Setting::getVideoInfoUrl(4, "abc"), Text("http://h/interface/movie/openapi/getProgramVideo.php?name_fl=abc"));
    EXPECT_FALSE(Setting::getVideoInfoUrl(5, "abc"));
    EXPECT_EQ(Setting::getReplyCommentUrl("ch", "n1", "p9", "hi", "tok"),
              "http://h/cmnt/submit_client?oe=utf-8&ie=utf-8&format=json&channel=ch&newsid=n1&content=hi&parent=p9"
              "&source=4702615938&access_token=tok");
    EXPECT_NE(Setting::getSendCommentUrl("ch", "n1", "x", "t").find("format=json&&channel=ch"), std::string::npos);
    std::string ad = Setting::getAdUrl(12, 300, "http://v", "head");
    // The ad suffix is ten lowercase letters or digits, unlike the all-digit suffix of channel and
    // play-list addresses, so it can only be matched by pattern.
    EXPECT_TRUE(std::regex_match(ad, std::regex("http://h/twitter/vt\\.php\\?client=iphone&pos=head&vid=12&v_length=300"
                                                "&rnd=[0-9a-z]{10}&url=http://v")))
        << ad;
    std::string playList = Setting::getPlayListUrl(42);
    EXPECT_TRUE(std::regex_match(playList, std::regex("http://h/playurl/v_play\\?app_key=9057261402&vid=42&rnd=[0-9]+")));
    EXPECT_EQ(Setting::getDeviceRegisterUrl(), "http://h/api/push/reg_apns?");
    // The upload name is wrapped in square brackets inside the path.
    EXPECT_EQ(Setting::getUploadUrl("abc"), "http://h/stream/[abc].mp4");
}

TEST_F(SettingTest, LiveVideoUrls) {
    struct Case {
        Text url;
        bool live;
    };
    // In these cases, live means an http address, with scheme and extension compared regardless of
    // case, that ends in .m3u8 or uses the live_proxy_dll path. Other schemes, https included, and
    // other extensions are not live.
    const Case cases[] = {
        {std::nullopt, false},
        {Text(""), false},
        {Text("http://x/live/a.M3U8"), true},
        {Text("HTTP://x/a.m3u8"), true},
        {Text("http://x/live_proxy_dll?a=1"), true},
        {Text("rtsp://x/a.m3u8"), false},
        {Text("https://x/a.m3u8"), false},
        {Text("http://x/a.mp4"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.value_or("<null>"));
        EXPECT_EQ(Setting::isLiveVideoUrl(c.url), c.live);
    }
}

TEST_F(SettingTest, HostsComeFromTheConfigurationFile) {
    ServiceHosts::reset();
    // mkstemp rewrites the trailing XXXXXX in place, so the name must be a writable array rather
    // than a string literal.
    char path[] = "/tmp/vexa-hosts-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string json = R"({"default": "http://127.0.0.1:9/", "hosts": {"search": "http://search.local"}})";
    ASSERT_EQ(write(fd, json.data(), json.size()), static_cast<ssize_t>(json.size()));
    close(fd);
    // The final 1 overwrites any value already set. The other host variable is removed so that
    // only the file decides.
    setenv("VEXA_SERVICES_FILE", path, 1);
    unsetenv("VEXA_SERVICE_HOST");
    EXPECT_EQ(ServiceHosts::host(ServiceHosts::Search), "http://search.local");
    // Portal has no entry under "hosts", so it takes "default" with its trailing slash dropped.
    EXPECT_EQ(ServiceHosts::host(ServiceHosts::Portal), "http://127.0.0.1:9");
    unsetenv("VEXA_SERVICES_FILE");
    unlink(path);
    ServiceHosts::reset();
    // After reset the hosts are looked up again, and a file that cannot be opened leaves the
    // built-in default host.
    setenv("VEXA_SERVICES_FILE", "/nonexistent/services.json", 1);
    EXPECT_EQ(ServiceHosts::host(ServiceHosts::Portal), ServiceHosts::kDefaultServiceHost);
    unsetenv("VEXA_SERVICES_FILE");
}

TEST(FillTemplateTest, TwoStageFormatting) {
    // Trace of the first call: "%@" takes "x%d", and that inserted "%d" is not filled again. "%%d"
    // becomes a literal "%d", and the last "%d" takes "3". In the second call there is one
    // argument for two "%d", so the second stays as written.
    EXPECT_EQ(Setting::fillTemplate("a=%@&n=%%d&p=%d", {"x%d", "3"}), "a=x%d&n=%d&p=3");
    EXPECT_EQ(Setting::fillTemplate("n=%d&p=%d", {"20"}), "n=20&p=%d");
}

}  // namespace
