// The demo catalogue followed the way the screens follow it, with the
// client's own requests, parsers and rules: what a focus item's click opens,
// a list item down to playable media, a detail's related programmes, a
// commenter's picture through the repair rule, and a live programme's
// address. Each step starts from what the previous one returned.
#include <ctime>

#include "app/content/Comment.h"
#include "app/content/Setting.h"
#include "app/content/WebApi.h"
#include "app/content/WebImageApi.h"

#include "tests/demo/webapi/web_answer.h"
#include "tests/demo/webapi/web_client_test.h"

namespace {

class DemoChainTest : public WebClientTest {
protected:
    // The first bytes of an address of the service, or "" when it does not answer 200/206.
    std::string Head(const Text& address, size_t bytes = 64) {
        std::string url = textOrEmpty(address);
        if (url.rfind(service.Url(), 0) != 0) {
            ADD_FAILURE() << "not an address of the service: " << url;
            return {};
        }
        auto res = DemoGet(service, url.substr(service.Url().size()),
                           {{"Range", "bytes=0-" + std::to_string(bytes - 1)}});
        if (!res || (res->status != 200 && res->status != 206))
            return {};
        return res->body.substr(0, bytes);
    }

    // A part's media is a file the engine plays: FLV or MP4.
    void ExpectPlayableMedia(const Text& address) {
        std::string head = Head(address);
        SCOPED_TRACE(textOrEmpty(address));
        bool flv = head.rfind("FLV", 0) == 0;
        bool mp4 = head.size() >= 8 && head.compare(4, 4, "ftyp") == 0;
        EXPECT_TRUE(flv || mp4) << "neither FLV nor MP4";
    }

    // A video id down to its part list, each part playable.
    void ExpectPlayableVideo(int videoId) {
        SCOPED_TRACE("video " + std::to_string(videoId));
        ASSERT_GT(videoId, 0);
        PlayItemList parts = ResultAs<PlayItemList>(Ask([&](auto a) { WebApi::getPlayList(videoId, a, 18); }));
        ASSERT_FALSE(parts.empty());
        for (const auto& part : parts) {
            EXPECT_GT(part->length, 0);
            ExpectPlayableMedia(part->url);
        }
    }

    // A detail address to its detail (type 3 or 4), failing the test when it does not resolve.
    VideoDetailPtr Detail(int type, const Text& address) {
        auto detail = ResultAs<VideoDetailPtr>(Ask([&](auto a) { WebApi::getVideoInfo(type, address, a, type); }));
        EXPECT_TRUE(detail) << "no detail at " << textOrEmpty(address);
        return detail;
    }
};

// Every focus item leads where a click on the carousel takes it: a programme
// to its detail, episodes and media; an editorial item to a share page the
// service serves (and, for the editorial programme, through its play address
// to media); the live item to a live playlist only.
TEST_F(DemoChainTest, FocusItemsLeadWhereTheirClickTakesThem) {
    VideoList focus = ResultAs<VideoList>(Ask([&](auto a) { WebApi::getRecommendVideoImageHD(a, 101); }));
    ASSERT_FALSE(focus.empty());
    int programmes = 0, pages = 0, manualProgrammes = 0, live = 0;
    for (const auto& item : focus) {
        SCOPED_TRACE(textOrEmpty(item->title));
        if (!item->isManual()) {
            // The detail screen: the programme, its episodes, the first one's media.
            programmes++;
            ASSERT_TRUE(item->isProgram());
            VideoDetailPtr detail = Detail(4, item->videoInfoUrl);
            ASSERT_TRUE(detail);
            EXPECT_EQ(detail->title, item->title);
            ASSERT_FALSE(detail->childVideos.empty());
            ExpectPlayableVideo(detail->videoId);
            continue;
        }
        if (Setting::isLiveVideoUrl(item->playUrl)) {
            live++;
            EXPECT_TRUE(isEmptyText(item->shareUrl));
            EXPECT_TRUE(isEmptyText(item->videoInfoUrl));
            EXPECT_EQ(Head(item->playUrl, 7), "#EXTM3U");
            continue;
        }
        // A click opens the share page in the browser.
        pages++;
        auto page = DemoGet(service, textOrEmpty(item->shareUrl).substr(service.Url().size()));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
        if (item->isManualProgram()) {
            // Played: the play address is a short detail whose id leads to media;
            // the detail address is the programme's.
            manualProgrammes++;
            VideoDetailPtr episode = Detail(3, item->playUrl);
            ASSERT_TRUE(episode);
            ExpectPlayableVideo(episode->videoId);
            VideoDetailPtr programme = Detail(4, item->videoInfoUrl);
            ASSERT_TRUE(programme);
            EXPECT_EQ(programme->title, item->title);
        } else {
            VideoDetailPtr detail = Detail(3, item->videoInfoUrl);
            ASSERT_TRUE(detail);
            if (item->videoId > 0) {
                EXPECT_EQ(detail->videoId, item->videoId);
            }
            ExpectPlayableVideo(detail->videoId);
        }
    }
    EXPECT_EQ(programmes, 3);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(manualProgrammes, 1);
    EXPECT_EQ(live, 1);
}

// A list item opens its detail, the detail its part list, the parts play;
// the detail's related programmes each open a detail of their own; and a
// news video's comments carry pictures that load after the repair rule.
TEST_F(DemoChainTest, ListItemDetailRelatedPartsAndCommentPictures) {
    for (int code : {3, 4, 5, 13, 25}) {
        SCOPED_TRACE("channel " + std::to_string(code));
        VideoList list = ResultAs<VideoList>(Ask([&](auto a) { WebApi::getChannelVideoList(code, 0, nullptr, 1, a, 100); }));
        ASSERT_FALSE(list.empty());
        VideoDetailPtr detail = Detail(4, list[0]->videoInfoUrl);
        ASSERT_TRUE(detail);
        ExpectPlayableVideo(detail->videoId);

        VideoList related = ResultAs<VideoList>(
            Ask([&](auto a) { WebApi::getReleativeVideoList(detail->relativeVideoUrl, code, a, 1); }));
        ASSERT_FALSE(related.empty());
        for (const auto& other : related) {
            VideoDetailPtr otherDetail = Detail(4, other->videoInfoUrl);
            ASSERT_TRUE(otherDetail);
            EXPECT_EQ(otherDetail->title, other->title);
        }
    }

    VideoList news = ResultAs<VideoList>(Ask([&](auto a) { WebApi::getChannelVideoList(0, 0, nullptr, 1, a, 100); }));
    ASSERT_FALSE(news.empty());
    VideoDetailPtr detail = Detail(3, news[0]->videoInfoUrl);
    ASSERT_TRUE(detail);
    ExpectPlayableVideo(detail->videoId);
    ASSERT_TRUE(detail->channel && detail->newsid);
    CommentList comments =
        ResultAs<CommentList>(Ask([&](auto a) { WebApi::getCommentInfo(22, *detail->channel, *detail->newsid, 1, a, 11); }));
    ASSERT_FALSE(comments.empty());
    for (const auto& comment : comments) {
        std::string sent = textOrEmpty(comment->thumbnailUrl);
        SCOPED_TRACE(sent);
        EXPECT_EQ(sent.find("://"), std::string::npos) << "the service sends pictures percent-encoded";
        std::string picture = Comment::getPicUrl(sent);
        Bytes image = ResultAs<Bytes>(Ask([&](auto a) { WebImageApi::downloadImage(picture, a, 10); }));
        ASSERT_GE(image.data.size(), 2u);
        EXPECT_EQ(image.data.substr(0, 2), "\xFF\xD8");  // a JPEG
    }
}

// A live programme of today leads to its live playlist address, which serves
// a playlist that is still growing.
TEST_F(DemoChainTest, LiveProgrammeLeadsToItsLiveAddress) {
    const int64_t now = time(nullptr);
    LiveVideoList programmes = ResultAs<LiveVideoList>(Ask([&](auto a) { WebApi::getLiveVideoList(now, a, 0); }));
    ASSERT_FALSE(programmes.empty());
    for (const auto& programme : programmes) {
        SCOPED_TRACE(textOrEmpty(programme->title));
        Text address = ResultAs<Text>(Ask([&](auto a) { WebApi::getLiveVideoM3u8(programme->rid, a, 27); }));
        ASSERT_TRUE(Setting::isLiveVideoUrl(address)) << textOrEmpty(address);
        EXPECT_EQ(Head(address, 7), "#EXTM3U");
    }
    LiveVideoList casts = ResultAs<LiveVideoList>(Ask([&](auto a) { WebApi::getLiveVideoSportList(now, a, 0); }));
    ASSERT_FALSE(casts.empty());
    for (const auto& cast : casts) {
        SCOPED_TRACE(textOrEmpty(cast->title));
        EXPECT_EQ(Head(cast->m3u8File, 7), "#EXTM3U");
    }
}

}  // namespace
