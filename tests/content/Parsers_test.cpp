// The answer parsers on the fixtures of tests/data/content.
#include "app/content/Comment.h"
#include "app/content/AnswerBounds.h"
#include "app/content/ServiceHosts.h"
#include "app/content/Utility.h"
#include "app/content/Video.h"
#include "app/content/WebApi.h"
#include "app/content/XmlParser.h"

#include "tests/content/ContentFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ParsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VEXA_LOG", "0", 1);
        ServiceHosts::reset();
        ServiceHosts::set("", "http://h");
    }
    void TearDown() override { ServiceHosts::reset(); }
};

const std::string kDetail3 = "http://h/api/getVideoInfo.php?url=";
const std::string kDetail4 = "http://h/interface/movie/openapi/getProgramVideo.php?name_fl=";

TEST_F(ParsersTest, EveryParserGivesItsEmptyResultForUnreadableBodies) {
    for (const std::string& body : {std::string(), std::string("{"), fixture("not_found.html"), std::string("[1,2]"),
                                   std::string("{\"result\": [], \"data\": 3}"), std::string("\xff\xfe{}")}) {
        SCOPED_TRACE(body);
        EXPECT_TRUE(Video::parseVideoListFromPublishSystem(body, 0).empty());
        EXPECT_TRUE(Video::parseProgramVideoList(body, 1, 3).empty());
        EXPECT_TRUE(Video::parseRecommendVideoList(body).empty());
        EXPECT_TRUE(Video::parseRecommendVideoImageHD(body).empty());
        EXPECT_TRUE(Video::parseRelativeVideoList(body, 3).empty());
        EXPECT_TRUE(Video::parseTopVideoList(body, 15).empty());
        EXPECT_TRUE(Video::parseMusicVideoList(body).empty());
        EXPECT_TRUE(Video::parseSearchVideoList(body).empty());
        EXPECT_TRUE(Video::parseSearchPelgoHotVideoList(body, 32).empty());
        EXPECT_TRUE(LiveVideo::parseLiveVideoList(body).empty());
        EXPECT_TRUE(LiveVideo::parseLiveSportsVideoList(body).empty());
        EXPECT_TRUE(Comment::parseCommentInfo(body).empty());
        EXPECT_EQ(Comment::parseCommentReturn(body), 1);
        EXPECT_EQ(VideoDetail::parseVideoInfo(body), nullptr);
        EXPECT_EQ(LiveVideo::parseM3u8Url(body), std::nullopt);
        EXPECT_TRUE(XmlParser::parsePlayItems(body).empty());
        EXPECT_EQ(XmlParser::parseAdEntry(body), nullptr);
        EXPECT_TRUE(XmlParser::parseTopicVideos(body).empty());
    }
}

TEST_F(ParsersTest, NewsRollList) {
    VideoList list = Video::parseVideoListFromPublishSystem(fixture("roll_list.json"), 0);
    ASSERT_EQ(list.size(), 3u);  // the text item is skipped
    EXPECT_EQ(list[0]->title, Text("国内要闻"));
    EXPECT_EQ(list[0]->videoInfoUrl, Text(kDetail3 + "http://video.example/v/b/100-1.html"));
    EXPECT_EQ(list[0]->shareUrl, Text("http://video.example/v/b/100-1.html"));
    EXPECT_EQ(list[0]->pubTime, Date(1335873600));
    EXPECT_EQ(list[0]->channelType, 12);
    EXPECT_EQ(list[1]->title, Text("12345"));  // a number where a text belongs
    EXPECT_FALSE(list[1]->pubTime);            // empty createtime
    EXPECT_FALSE(list[2]->title);              // JSON null
    EXPECT_FALSE(list[2]->thumbnailUrl);       // an object where a text belongs
}

TEST_F(ParsersTest, ProgramCatalogue) {
    VideoList posters = Video::parseProgramVideoList(fixture("program_list.json"), 1, 3);
    ASSERT_EQ(posters.size(), 2u);
    EXPECT_EQ(posters[0]->thumbnailUrl, Text("http://img.example/p_120160.jpg"));
    EXPECT_EQ(posters[0]->videoInfoUrl, Text(kDetail4 + "dianying1"));
    EXPECT_EQ(posters[0]->artist, Text("甲 乙"));
    EXPECT_EQ(posters[0]->videoCount, Text("1"));
    EXPECT_EQ(posters[0]->score, Text("8.5"));
    EXPECT_EQ(posters[0]->channelType, 3);
    EXPECT_EQ(posters[1]->artist, Text(""));  // not a text
    VideoList landscape = Video::parseProgramVideoList(fixture("program_list.json"), 2, 5);
    EXPECT_EQ(landscape[0]->thumbnailUrl, Text("http://img.example/p_12090.jpg"));
}

TEST_F(ParsersTest, RecommendationFlattensGroups) {
    VideoList list = Video::parseRecommendVideoList(fixture("recommend_list.json"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->videoId, 321);
    EXPECT_EQ(list[1]->videoId, 0);
    EXPECT_EQ(list[2]->videoId, 55);
    EXPECT_EQ(list[0]->videoInfoUrl, Text(kDetail3 + "http://v/a.html"));
}

TEST_F(ParsersTest, FocusItemRule) {
    VideoList list = Video::parseRecommendVideoImageHD(fixture("focus_list.json"));
    ASSERT_EQ(list.size(), 8u);
    const Video& vb = *list[0];
    EXPECT_EQ(vb.channelType, 24);
    EXPECT_EQ(vb.videoId, 12345);
    EXPECT_EQ(vb.videoInfoUrl, Text(kDetail3 + "http://video.example/v/b/12345-678.html"));
    EXPECT_EQ(vb.shareUrl, Text("http://video.example/v/b/12345-678.html"));
    EXPECT_EQ(vb.description, Text("lead 1"));
    const Video& m = *list[1];
    EXPECT_EQ(m.videoInfoUrl, Text(kDetail4 + "abc"));
    EXPECT_EQ(m.playUrl, Text("http://h/interface/movie/openapi/getVideo.php?sid=def"));
    EXPECT_TRUE(m.isManualProgram());
    EXPECT_TRUE(m.isProgram());
    EXPECT_EQ(list[2]->videoInfoUrl, Text(kDetail3 + "http://video.example/p/news/s/v/2012/0101.html"));
    EXPECT_EQ(list[3]->playUrl, Text("http://live.example/channel/cctv.m3u8"));
    EXPECT_FALSE(list[3]->shareUrl);
    EXPECT_EQ(list[4]->videoInfoUrl, Text("http://h/interface/movie/openapi/getProgramVideo.php?program_id=12345"));
    EXPECT_EQ(list[4]->channelType, 3);
    EXPECT_EQ(list[5]->channelType, 4);
    EXPECT_EQ(list[6]->channelType, 5);
    EXPECT_EQ(list[7]->videoId, 0);  // "-" first: no id
    EXPECT_FALSE(list[7]->videoInfoUrl);
}

TEST_F(ParsersTest, RankingFromScriptAndMusicFallback) {
    VideoList list = Video::parseTopVideoList(fixture("ranking.js"), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->title, Text("排行一"));
    EXPECT_EQ(list[1]->title, Text("排行二 & 更多"));
    EXPECT_EQ(list[0]->videoInfoUrl, Text(kDetail3 + "http://v/r1.html"));
    EXPECT_EQ(list[0]->channelType, 0);
    EXPECT_TRUE(Video::parseTopVideoList("} var x = {\"data\": []", 0).empty());

    VideoList music = Video::parseTopVideoList(fixture("music_list.json"), 15);
    ASSERT_EQ(music.size(), 2u);
    EXPECT_EQ(music[0]->title, Text("歌\"一\""));
    EXPECT_EQ(music[0]->videoId, 9001);
    EXPECT_EQ(music[1]->videoId, 0);  // a number, not a text
    EXPECT_EQ(music[0]->channelType, 15);
    EXPECT_EQ(music[0]->pubTime, Date(1335873600));  // 20:00 at UTC+8
    EXPECT_TRUE(Video::parseTopVideoList(fixture("music_list.json"), 0).empty());
}

TEST_F(ParsersTest, SearchAndHotList) {
    VideoList found = Video::parseSearchVideoList(fixture("search.json"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->videoId, 4321);
    EXPECT_EQ(found[0]->title, Text("搜索结果"));
    EXPECT_EQ(found[0]->description, Text("简介 一"));
    EXPECT_EQ(found[0]->videoInfoUrl, Text(kDetail3 + "http://v/s1.html"));
    EXPECT_EQ(found[1]->videoId, 0);

    VideoList hot = Video::parseSearchPelgoHotVideoList(fixture("hot_list.json"), 32);
    ASSERT_EQ(hot.size(), 2u);
    EXPECT_EQ(hot[0]->thumbnailUrl, Text(""));
    EXPECT_EQ(hot[1]->thumbnailUrl, Text("http://img/h2.jpg"));
    EXPECT_EQ(hot[0]->channelType, 32);
}

TEST_F(ParsersTest, RelatedVideos) {
    VideoList list = Video::parseRelativeVideoList(fixture("relative_list.json"), 4);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->videoInfoUrl, Text(kDetail4 + "xg1"));
    EXPECT_FALSE(list[1]->videoInfoUrl);
    EXPECT_EQ(list[1]->channelType, 4);
}

TEST_F(ParsersTest, LiveProgrammesAndSportsCasts) {
    LiveVideoList live = LiveVideo::parseLiveVideoList(fixture("live_list.json"));
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0]->videoId, 5001);
    EXPECT_EQ(live[0]->stageId, Text("5001"));
    EXPECT_EQ(live[0]->rid, 88);
    EXPECT_EQ(live[0]->startLiveTime, Date(1335873600));
    EXPECT_EQ(live[0]->endLiveTime, Date(1335873600 + 1800));
    EXPECT_EQ(live[0]->endTime, live[0]->endLiveTime);
    EXPECT_EQ(live[0]->liveStats, 1);  // long over
    EXPECT_EQ(live[1]->stageId, Text("5002"));
    EXPECT_FALSE(live[1]->startLiveTime);
    EXPECT_FALSE(live[1]->endLiveTime);

    LiveVideoList sports = LiveVideo::parseLiveSportsVideoList(fixture("sports_list.json"));
    ASSERT_EQ(sports.size(), 2u);
    EXPECT_EQ(sports[0]->livecastId, 301);
    EXPECT_EQ(sports[0]->startLiveTime, Date(1335873600));
    EXPECT_EQ(sports[0]->endLiveTime, Date(1335873600 + 6300));
    EXPECT_EQ(sports[0]->m3u8File, Text("http://live/301.m3u8"));
    EXPECT_EQ(sports[0]->topicUrl, Text("http://sports/301.html"));
    EXPECT_EQ(sports[1]->startLiveTime, Utility::dateFromString("2012-05-02 19:30", "yyyy-MM-dd HH:mm"));
    EXPECT_EQ(sports[1]->endLiveTime, Date(*sports[1]->startLiveTime + 7200));
    EXPECT_FALSE(sports[1]->topicUrl);
}

TEST_F(ParsersTest, Comments) {
    CommentList list = Comment::parseCommentInfo(fixture("comments.json"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->commentDetail, Text("好看?真的"));
    EXPECT_EQ(list[0]->thumbnailUrl, Text("http://img/face.jpg"));
    EXPECT_EQ(list[0]->commentMid, Text("m-1"));
    EXPECT_EQ(list[1]->commentMid, Text("42"));
    EXPECT_FALSE(list[1]->thumbnailUrl);
    EXPECT_EQ(Comment::parseCommentReturn(fixture("comment_return.json")), 0);
    EXPECT_EQ(Comment::parseCommentReturn(R"({"result": {"status": {"code": "7"}}})"), 7);
    EXPECT_EQ(Comment::parseCommentReturn(R"({"result": {"status": "ok"}})"), 1);
}

TEST_F(ParsersTest, SimpleDetail) {
    VideoDetailPtr detail = VideoDetail::parseSimpleVideoInfo(fixture("simple_detail.json"));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->videoId, 7788);
    EXPECT_EQ(detail->title, Text("短片"));
    EXPECT_EQ(detail->description, Text("描述&更多"));
    EXPECT_EQ(detail->duration, Text("01:02:05"));
    EXPECT_EQ(detail->thumbnailUrl, Text("http://img/7788_2.jpg"));
    EXPECT_EQ(detail->videoInfoUrl, Text(kDetail3 + "http://v/p/7788.html"));
    EXPECT_EQ(detail->playTimes, 1024);
    EXPECT_EQ(detail->channel, Text("sh"));
    EXPECT_EQ(detail->newsid, Text("1-2-3"));
    EXPECT_EQ(detail->pubTime, Utility::localDateFromString("2012-05-01 20:00:00", "yyyy-MM-dd HH:mm:ss"));

    VideoDetailPtr data = VideoDetail::parseSimpleVideoInfo(fixture("simple_detail_data.json"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->videoId, 0);
    EXPECT_EQ(data->title, Text("x"));
    EXPECT_EQ(VideoDetail::parseSimpleVideoInfo(fixture("simple_detail_result0.json")), nullptr);
    EXPECT_EQ(VideoDetail::parseSimpleVideoInfo("[]"), nullptr);
}

TEST_F(ParsersTest, ProgrammeDetailWithEpisodes) {
    VideoDetailPtr detail = VideoDetail::parseVideoInfo(fixture("program_detail.json"));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->title, Text("电视剧一"));
    EXPECT_EQ(detail->description, Text("剧情简介"));
    EXPECT_EQ(detail->year, 2011);
    EXPECT_EQ(detail->type, Text("爱情 剧情"));
    EXPECT_EQ(detail->playTimes, 300);
    EXPECT_EQ(detail->shareUrl, Text("http://h/movie/detail/dsj1"));
    EXPECT_EQ(detail->relativeVideoUrl, Text("http://h/interface/movie/openapi/getVideoYouLike.php?name_fl=dsj1"));
    ASSERT_EQ(detail->getChildVideos().size(), 2u);
    EXPECT_EQ(detail->childVideos[0]->playUrl, Text("http://h/v_play_ipad.php?vid=2001"));
    EXPECT_FALSE(detail->childVideos[1]->playUrl);
    EXPECT_EQ(detail->videoId, 1001);
}

TEST_F(ParsersTest, M3u8Address) {
    EXPECT_EQ(LiveVideo::parseM3u8Url(fixture("m3u8.json")), Text("http://live.example/room/88.m3u8"));
    EXPECT_EQ(LiveVideo::parseM3u8Url("{}"), std::nullopt);
}

TEST_F(ParsersTest, XmlPartList) {
    PlayItemList items = XmlParser::parsePlayItems(fixture("partlist.xml"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->order, 1);
    EXPECT_EQ(items[0]->length, 61000);
    EXPECT_EQ(items[0]->url, Text("http://media.example/part1.hlv?k=1&t=2"));
    EXPECT_EQ(items[1]->length, 59999);
    // The document names its own encoding.
    PlayItemList latin = XmlParser::parsePlayItems(fixture("partlist_gbk.xml"));
    ASSERT_EQ(latin.size(), 1u);
    EXPECT_EQ(latin[0]->length, 1000);
}

TEST_F(ParsersTest, XmlErrorKeepsWhatWasBuilt) {
    XmlParser parser(fixture("truncated.xml"), 18);
    EXPECT_FALSE(parser.succeeded());
    ASSERT_EQ(parser.playItems().size(), 2u);
    EXPECT_EQ(parser.playItems()[0]->url, Text("http://media.example/a.flv"));
}

TEST_F(ParsersTest, XmlAdvertisementTakesTheLastEntry) {
    AdEntryPtr ad = XmlParser::parseAdEntry(fixture("ad.xml"));
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->ref, Text("http://ads.example/second.mp4"));
    EXPECT_EQ(ad->length, 30);
    EXPECT_EQ(ad->range, Text("0-30"));
    EXPECT_EQ(ad->url, Text("http://ads.example/click"));
    EXPECT_EQ(ad->adStart, Text("http://ads.example/track/start"));
    EXPECT_EQ(ad->adEnd, Text("http://ads.example/track/end"));
    EXPECT_TRUE(ad->isValid());
}

TEST_F(ParsersTest, XmlTopicListStartsAtTheDocument) {
    VideoList list = XmlParser::parseTopicVideos(fixture("topic.xml"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->title, Text("德云社 专场"));
    EXPECT_EQ(list[0]->thumbnailUrl, Text("http://img/t1.jpg"));
    EXPECT_EQ(list[0]->duration, Text("01:20:00"));
    EXPECT_EQ(list[0]->videoInfoUrl, Text(kDetail3 + "http://v/t1.html"));
    EXPECT_EQ(list[1]->title, Text("第二个"));
    EXPECT_TRUE(XmlParser::parseTopicVideos("<item><title>x</title></item>").empty());
}

// Entity declarations (an internal subset) and external entities are refused
// before anything is built; a plain DOCTYPE line is read as usual.
TEST_F(ParsersTest, XmlRefusesEntityDeclarations) {
    const std::string entry = "<entry><ref><![CDATA[http://ads.example/a.mp4]]></ref><length>5</length></entry>";
    struct Case {
        std::string document;
        bool read;
    };
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE ads [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n";
    for (char level = 'b'; level <= 'f'; ++level) {
        std::string previous(1, char(level - 1));
        laughs += std::string("<!ENTITY ") + level + " \"";
        for (int i = 0; i < 20; ++i)
            laughs += "&" + previous + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<ads>" + entry + "<pos>&f;</pos></ads>";
    const Case cases[] = {
        {"<ads>" + entry + "</ads>", true},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE ads>\n<ads>" + entry + "</ads>", true},
        {"<!DOCTYPE ads PUBLIC \"-//x//DTD ads//EN\" \"http://ads.example/ads.dtd\">\n<ads>" + entry + "</ads>", true},
        {laughs, false},
        {"<!DOCTYPE ads [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><ads>" + entry + "<pos>&x;</pos></ads>", false},
        {"<!DOCTYPE ads [<!ELEMENT ads ANY>]><ads>" + entry + "</ads>", false},
        {"<!DOCTYPE ads SYSTEM \"http://ads.example/ads.dtd\"><ads><pos>&x;</pos>" + entry + "</ads>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document.substr(0, 90));
        XmlParser parser(c.document, 19);
        EXPECT_EQ(parser.succeeded(), c.read);
        if (c.read) {
            ASSERT_TRUE(parser.adEntry());
            EXPECT_EQ(parser.adEntry()->ref, Text("http://ads.example/a.mp4"));
            EXPECT_EQ(parser.adEntry()->length, 5);
        } else {
            EXPECT_EQ(parser.adEntry(), nullptr);
        }
    }
}

// Long texts arrive from the parser in many pieces; each field holds the
// whole text, for plain text and character-data sections alike.
TEST_F(ParsersTest, XmlLongTextsInManyPieces) {
    std::string title;
    for (int i = 0; i < 40000; ++i)
        title += "标题&amp;" + std::to_string(i) + "\n";  // every reference and line break splits the text
    std::string url = "http://media.example/" + std::string(300000, 'u');
    std::string topic = "garbage<document><item><title>" + title + "</title><playLink><![CDATA[" + url +
                        "]]></playLink></item></document>";
    VideoList videos = XmlParser::parseTopicVideos(topic);
    ASSERT_EQ(videos.size(), 1u);
    std::string expected;
    for (int i = 0; i < 40000; ++i)
        expected += "标题&" + std::to_string(i) + "\n";
    EXPECT_EQ(videos[0]->title, Text(expected));
    EXPECT_EQ(videos[0]->shareUrl, Text(url));

    std::string parts = "<video>";
    for (int i = 1; i <= 5000; ++i)
        parts += "<durl>\n<order>" + std::to_string(i) + "</order>\n<length>1000</length>\n<url><![CDATA[http://m/" +
                 std::to_string(i) + ".flv]]></url>\n</durl>\n";
    parts += "</video>";
    PlayItemList items = XmlParser::parsePlayItems(parts);
    ASSERT_EQ(items.size(), 5000u);
    EXPECT_EQ(items[4999]->order, 5000);
    EXPECT_EQ(items[4999]->url, Text("http://m/5000.flv"));
}

// A flood: an answer of thousands of items (or of empty objects, the
// cheapest to send) is read into one bounded page whatever its envelope,
// the first items kept in order.
TEST_F(ParsersTest, AListAnswerIsReadIntoABoundedPage) {
    auto repeat = [](const std::string& item, int count) {
        std::string items;
        for (int i = 0; i < count; ++i)
            items += (i ? "," : "") + item;
        return items;
    };
    auto sizeOf = [](const RequestResult& result) -> size_t {
        if (const auto* videos = std::get_if<VideoList>(&result))
            return videos->size();
        if (const auto* lives = std::get_if<LiveVideoList>(&result))
            return lives->size();
        if (const auto* comments = std::get_if<CommentList>(&result))
            return comments->size();
        return 0;
    };
    const std::string titled = R"({"title":"t","name":"n","videoname":"v"})";
    struct Case { const char* what; int dataType; std::string body; };
    const Case cases[] = {
        {"news roll", 0, R"({"result":{"data":[)" + repeat(titled, 3000) + "]}}"},
        {"news roll, empty objects", 0, R"({"result":{"data":[)" + repeat("{}", 100000) + "]}}"},
        {"catalogue", 1, R"({"data":[)" + repeat(titled, 3000) + "]}"},
        {"focus items", 7, R"({"result":{"data":[)" + repeat("{}", 100000) + "]}}"},
        {"recommendation, one group", 8, R"({"data":[{"data":[)" + repeat(titled, 3000) + "]}]}"},
        {"recommendation, many groups", 8, R"({"data":[)" + repeat(R"({"data":[{},{},{}]})", 3000) + "]}"},
        {"related", 12, R"({"data":{"value":[)" + repeat(titled, 3000) + "]}}"},
        {"search", 13, R"({"sp":{"result":[)" + repeat(titled, 3000) + "]}}"},
        {"live programmes", 14, R"({"result":{"data":[)" + repeat("{}", 3000) + "]}}"},
        {"ranking", 17, "var x = {\"data\":[" + repeat(titled, 3000) + "]};"},
        {"comments", 22, R"({"result":{"cmntlist":[)" + repeat("{}", 3000) + "]}}"},
        {"topic", 29, "<document>" + repeat("<item><title>t</title></item>", 3000) + "</document>"},
        {"sports casts", 32, R"({"result":{"data":[)" + repeat("{}", 3000) + "]}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RequestResult result = WebApi::parse(c.body, c.dataType, 0);
        EXPECT_EQ(sizeOf(result), kMaxListAnswerItems);
    }
    VideoList topic = XmlParser::parseTopicVideos("<document>" + repeat("<item><title>t</title></item>", 300) +
                                                  "</document>");
    ASSERT_EQ(topic.size(), kMaxListAnswerItems);
    EXPECT_EQ(topic.back()->title, Text("t"));
    VideoList news = Video::parseVideoListFromPublishSystem(
        R"({"result":{"data":[{"title":"first"},)" + repeat(titled, 500) + "]}}", 0);
    ASSERT_EQ(news.size(), kMaxListAnswerItems);
    EXPECT_EQ(news.front()->title, Text("first"));
}

TEST_F(ParsersTest, DispatchByDataType) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(WebApi::parse("{}", 5, 12)));
    EXPECT_EQ(std::get<int>(WebApi::parse(fixture("comment_return.json"), 25, 12)), 0);
    EXPECT_EQ(std::get<Text>(WebApi::parse("plain", 10, 12)), Text("plain"));
    EXPECT_EQ(std::get<Text>(WebApi::parse("bad \xff", 10, 12)), std::nullopt);
    EXPECT_EQ(std::get<nlohmann::json>(WebApi::parse(R"({"a":1})", 11, 12))["a"], 1);
    EXPECT_EQ(std::get<VideoList>(WebApi::parse(fixture("hot_list.json"), 28, 0))[0]->channelType, 32);
    EXPECT_EQ(std::get<LiveVideoList>(WebApi::parse(fixture("live_list.json"), 14, 12)).size(), 2u);
    EXPECT_EQ(std::get<PlayItemList>(WebApi::parse(fixture("partlist.xml"), 18, 12)).size(), 2u);
    EXPECT_TRUE(std::get<AdEntryPtr>(WebApi::parse(fixture("ad.xml"), 19, 12)));
    EXPECT_EQ(std::get<AdEntryPtr>(WebApi::parse("<ads/>", 19, 12)), nullptr);
    EXPECT_EQ(std::get<VideoList>(WebApi::parse(fixture("topic.xml"), 29, 33)).size(), 2u);
}

}  // namespace
