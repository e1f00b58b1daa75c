// The video detail screen, its comments and the microblog panels, in the
// application as it launches, against the demo service.
#include "tests/ui/browse/browse_fixture.h"

#include "app/content/Notifications.h"
#include "app/content/Setting.h"
#include "app/download/Downloading.h"
#include "app/microblog/PGEngine.h"
#include "app/store/DatabaseHelper.h"
#include "platform/Files.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/browse/detail/CommentCellView.h"
#include "ui/browse/detail/RelativeVideoView.h"
#include "ui/browse/detail/ReplyCommentViewController.h"
#include "ui/browse/detail/VideoCommentsView.h"
#include "ui/browse/detail/VideoInfoViewController.h"
#include "ui/browse/firstpage/FirstPageViewController.h"
#include "ui/kit/FormSheet.h"
#include "ui/microblog/MicroblogPost.h"
#include "ui/microblog/PGLogInAlertView.h"
#include "ui/microblog/PelgoController.h"
#include "ui/microblog/PostLengthCounter.h"
#include "ui/player/KavoMovieViewController.h"
#include "ui/player/OverlayViewController.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QOpenGLWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWindow>

#include <regex>

namespace {

// Builds a bare programme entry with a title, a detail URL and a channel type, but no id. The
// screen therefore has to fetch the detail before it can show facts, episodes or a score. The
// tests pass 4 with "teleplay1" and 5 with "arts1".
VideoPtr programme(const std::string& title, const std::string& nameFl, int code) {
    auto v = std::make_shared<Video>();
    v->title = title;
    v->videoInfoUrl = Setting::getVideoInfoUrl(4, nameFl);
    v->channelType = code;
    return v;
}

// A label on screen with the text (toasts and messages), or null.
QLabel* shownText(const QString& text) {
    // Walks every widget the application owns, so a toast or message in any top-level window is
    // found. A hidden label with the same text is skipped, which keeps an old, dismissed toast
    // from matching a later check.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* label = qobject_cast<QLabel*>(w); label && label->isVisible() && label->text() == text)
            return label;
    return nullptr;
}

}  // namespace

// Test fixture over BrowseFixture. It adds helpers to open the detail screen, to fetch a real
// catalogue entry from the demo service, to log in to the microblog engine, and to read back what
// the service recorded as received.
class VideoInfo : public BrowseFixture {
protected:
    // Returns null when the controller never shows up within the wait, which is why every caller
    // asserts on the result. The assignment inside the lambda keeps the pointer that was found, so
    // no second lookup is needed after the wait.
    VideoInfoViewController* open(const VideoPtr& video) {
        BrowseHost::openVideo(video, nullptr);
        VideoInfoViewController* screen = nullptr;
        waitFor([&] { return (screen = find<VideoInfoViewController>()) != nullptr; }, 20);
        return screen;
    }

    // The first news video of the demo catalogue, as its list gives it.
    VideoPtr newsVideo() {
        // Asks the demo service's list endpoint directly over HTTP instead of going through the
        // application. The result is the entry as a list delivers it, before any detail is
        // fetched. A failed request and an empty list both give null.
        httplib::Client client("127.0.0.1", service()->port());
        auto res = client.Get("/zt_list?channel=video&cat_1=xwzx&cat_2=&show_num=20&show_all=1&page=1&format=json&tag=1");
        if (!res)
            return nullptr;
        VideoList list = Video::parseVideoListFromPublishSystem(res->body, 1);
        return list.empty() ? nullptr : list.front();
    }

    // Logs out first, so every call starts from the same state and really sends a log-in request.
    // The alerts are dismissed afterwards so they cannot cover later clicks. Because ASSERT_TRUE
    // fails inside a void helper, a failed log-in only returns from this helper and the calling
    // test goes on.
    void logIn() {
        PGEngine* engine = _delegate->pelgoEngine();
        engine->logOut();
        engine->logInUsingUserID("demo@vexa.test", "vexa1234");
        ASSERT_TRUE(waitFor([&] { return engine->isLoggedIn(); }, 30));
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
    }

    // Reads the service's record of requests of one kind through its control endpoint. The call is
    // static because it needs no fixture state beyond control().
    static nlohmann::json receivedOf(const std::string& kind) { return control("/control/received?kind=" + kind); }

    // True when any recorded item of the kind has the key with exactly the given value. value(key,
    // "") yields an empty string for a missing key, so an item without the key can only match an
    // empty value. A reply that is not a JSON array counts as nothing received.
    static bool receivedHas(const std::string& kind, const std::string& key, const std::string& value) {
        nlohmann::json list = receivedOf(kind);
        if (!list.is_array())
            return false;
        for (const auto& item : list)
            if (item.is_object() && item.value(key, "") == value)
                return true;
        return false;
    }
};

// Comments load ten per page. The second page brings the count to 20, and the third page is
// partial, bringing it to 25. The fourth page comes back empty, which hides the footer. Exactly
// one request carrying page=4 shows the empty page was asked for once and not retried.
TEST_F(VideoInfo, CommentsComeTenAPageUntilAnEmptyPageEndsThem) {
    VideoPtr video = newsVideo();
    ASSERT_TRUE(video);
    VideoInfoViewController* screen = open(video);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->videoInfo() != nullptr; }, 30));
    click(find<QPushButton>(QStringLiteral("commentButton")));
    VideoCommentsView* comments = screen->commentsView();
    ASSERT_TRUE(comments->isVisible());
    ASSERT_TRUE(waitFor([&] { return comments->rowCount() == 10; }));
    // Each round waits for both the new row count and the end of loading. A footer click made
    // while a page is still loading could otherwise be ignored.
    for (int expected : {20, 25}) {
        click(find<QPushButton>(QStringLiteral("commentFooter")));
        ASSERT_TRUE(waitFor([&] { return comments->rowCount() == expected && !comments->isLoadingNextPage(); }))
            << comments->rowCount();
    }
    click(find<QPushButton>(QStringLiteral("commentFooter")));
    EXPECT_TRUE(waitFor([&] { return !comments->isFooterShown(); }));
    EXPECT_EQ(comments->rowCount(), 25);
    EXPECT_EQ(received("/page/info", {"page=4"}).size(), 1u);

    // The seeded ages read as seconds, minutes, hours, yesterday and dates.
    QStringList times;
    // The rows are the comment cells inside the "commentRows" container. Their time strings are
    // joined so that one contains() check per unit covers every row.
    for (CommentCellView* row : find<QWidget>(QStringLiteral("commentRows"))->findChildren<CommentCellView*>())
        times << row->timeText();
    const QString all = times.join(QLatin1Char('|'));
    // Each unit must appear on at least one row, because the demo comments are seeded with ages
    // that spread across seconds, minutes, hours and the day before.
    for (const char* part : {"秒前", "分钟前", "小时前", "昨天 "})
        EXPECT_TRUE(all.contains(QString::fromUtf8(part))) << all.toStdString();
}

// One injected fault makes the next /page/info request fail once. After the failure the spinner
// must stop and pageNum must stay at 1. The next footer click then asks for the same second page
// again and gets 20 rows, not 30.
TEST_F(VideoInfo, AFailedCommentPageStopsTheSpinnerAndIsAskedForAgain) {
    VideoPtr video = newsVideo();
    VideoInfoViewController* screen = open(video);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->videoInfo() != nullptr; }, 30));
    click(find<QPushButton>(QStringLiteral("commentButton")));
    VideoCommentsView* comments = screen->commentsView();
    ASSERT_TRUE(waitFor([&] { return comments->rowCount() == 10; }));
    // times=1 limits the fault to a single request, so the retry further down reaches the real
    // service.
    control("/control/fault?match=/page/info&demo_drop=0&times=1");
    click(find<QPushButton>(QStringLiteral("commentFooter")));
    ASSERT_TRUE(waitFor([&] { return !comments->isLoadingNextPage(); }));
    EXPECT_EQ(comments->pageNum(), 1);
    EXPECT_EQ(comments->footerText(), QStringLiteral("上拉显示更多"));
    click(find<QPushButton>(QStringLiteral("commentFooter")));
    EXPECT_TRUE(waitFor([&] { return comments->rowCount() == 20; }));
}

// The typed text holds &, %, + and a space, the characters that break a form-encoded body if they
// are encoded twice or not at all. The service must record them exactly as typed.
TEST_F(VideoInfo, ACommentAndAReplyArriveExactlyAsTypedAndAnExpiredLogInFails) {
    VideoPtr video = newsVideo();
    VideoInfoViewController* screen = open(video);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->videoInfo() != nullptr; }, 30));
    logIn();
    click(find<QPushButton>(QStringLiteral("commentButton")));
    VideoCommentsView* comments = screen->commentsView();
    ASSERT_TRUE(waitFor([&] { return comments->rowCount() == 10; }));

    auto* input = find<QLineEdit>(QStringLiteral("commentTextView"));
    input->setText(QStringLiteral("A&B 100%+ok"));
    // Return in the comment field sends the comment. The success toast is checked only after the
    // service has recorded the comment.
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return receivedHas("comments", "content", "A&B 100%+ok"); }));
    EXPECT_TRUE(waitFor([&] { return shownText(QStringLiteral("发送成功")) != nullptr; }, 10));

    // A reply names its parent; its text is sent as typed, once encoded.
    ASSERT_TRUE(waitFor([&] { return comments->rowCount() >= 10; }));
    // value(0) yields null when there are no cells, so the assertion below catches an empty list
    // instead of crashing.
    CommentCellView* first = find<QWidget>(QStringLiteral("commentRows"))->findChildren<CommentCellView*>().value(0);
    ASSERT_TRUE(first);
    // The parent id is taken from the first row. Later checks use it to tell whether a reply to
    // that row ever reached the service.
    const std::string parent = textOrEmpty(first->comment()->commentMid);
    click(first->findChild<QPushButton*>(QStringLiteral("replyButton")));
    ReplyCommentViewController* reply = nullptr;
    ASSERT_TRUE(waitFor([&] { return (reply = find<ReplyCommentViewController>()) != nullptr; }, 10));
    auto* replyButton = reply->findChild<QPushButton*>(QStringLiteral("replyButton"));
    EXPECT_FALSE(replyButton->isEnabled());  // still the pre-fill
    auto* text = reply->findChild<QPlainTextEdit*>(QStringLiteral("replyContentView"));
    // Sharing on, only the pre-fill: the reply is refused, the share still goes.
    click(reply->findChild<QCheckBox*>(QStringLiteral("shareCheckBox")));
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return shownText(QStringLiteral("回复内容不能为空")) != nullptr; }, 10));
    // The share is posted to the microblog as the video's title and share URL on two lines. It is
    // separate from the reply text, which is why it can succeed while the reply is refused.
    const std::string shared = textOrEmpty(screen->videoInfo()->title) + "\n" + textOrEmpty(screen->videoInfo()->shareUrl);
    EXPECT_TRUE(waitFor([&] { return receivedHas("microblog_posts", "status", shared); }, 30))
        << receivedOf("microblog_posts").dump();
    // The refused reply must not have reached the comments endpoint at all.
    EXPECT_FALSE(receivedHas("comments", "parent", parent));
    // Over 140 the counter goes below zero, but the reply can still be sent.
    text->setPlainText(reply->prefill() + QString(141, QChar(0x4e2d)));
    EXPECT_LT(reply->remaining(), 0);
    EXPECT_TRUE(replyButton->isEnabled());
    // Typed after the pre-fill, this text holds = and &, so the reply body is checked for the same
    // encoding as the comment.
    text->setPlainText(reply->prefill() + QStringLiteral("同意 a=b&c"));
    ASSERT_TRUE(replyButton->isEnabled());
    click(replyButton);
    ASSERT_TRUE(waitFor([&] { return receivedHas("comments", "parent", parent); }));
    // One share for the one reply view, however often it was sent.
    int shares = 0;
    // The reply was sent twice, once refused and once accepted, from the same reply view. Counting
    // posts whose status is exactly the shared text shows the share went out only once.
    for (const auto& post : receivedOf("microblog_posts"))
        shares += post.value("status", "") == shared ? 1 : 0;
    EXPECT_EQ(shares, 1) << receivedOf("microblog_posts").dump();
    // The reply is stored with a "回复@" prefix naming the parent comment's author, then the typed
    // text. The test builds that string from the first row's username to compare with what the
    // service received.
    const QString replyText =
        QStringLiteral("回复@%1:同意 a=b&c").arg(QString::fromStdString(textOrEmpty(first->comment()->commentUsername)));
    EXPECT_TRUE(receivedHas("comments", "content", replyText.toStdString()));
    EXPECT_TRUE(waitFor([&] { return shownText(QStringLiteral("回复成功")) != nullptr; }, 10));

    // The service expires every token: the send is told as failed.
    control("/control/tokens?expire=1");
    // The same comment field is reused after the expiry. The failure toast must appear, and the
    // service must hold no comment with this text.
    input->setText(QStringLiteral("过期"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return shownText(QStringLiteral("发送失败")) != nullptr; }, 30));
    EXPECT_FALSE(receivedHas("comments", "content", "过期"));
}

// The series is opened from its bare entry, so everything checked here comes from the fetched
// detail. That covers the score text, the facts line with a director, the related rows and the tab
// bar.
TEST_F(VideoInfo, ASeriesShowsFactsScoreRelatedRowsAndEpisodes) {
    VideoInfoViewController* screen = open(programme("老街坊", "teleplay1", 4));
    ASSERT_TRUE(screen);
    auto* score = find<QLabel>(QStringLiteral("scoreLabel"));
    // The score is rendered with one decimal and a unit suffix, so the demo series' score reads
    // "6.0分".
    ASSERT_TRUE(waitFor([&] { return score->text() == QStringLiteral("6.0分"); }, 30)) << score->text().toStdString();
    EXPECT_TRUE(find<QLabel>(QStringLiteral("factsLabel"))->text().contains(QStringLiteral("导演:")));
    EXPECT_TRUE(waitFor([&] { return !find<QWidget>(QStringLiteral("relatedListContent"))->findChildren<RelativeVideoView*>().isEmpty(); }));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("infoTabBar"))->isVisible());

    click(find<QPushButton>(QStringLiteral("episodeTab")));
    QStringList names;
    // Only the labels named "episodeName" in the strip are counted. Each has the form "第N集",
    // numbered from 1 to 6.
    for (QLabel* label : find<QWidget>(QStringLiteral("episodeStripContent"))->findChildren<QLabel*>(QStringLiteral("episodeName")))
        names << label->text();
    EXPECT_EQ(names.size(), 6);
    EXPECT_EQ(names.value(0), QStringLiteral("第1集"));
    EXPECT_EQ(names.value(5), QStringLiteral("第6集"));

    // Every programme shows its year and month bars; a series' only show.
    QPushButton* year = find<QWidget>(QStringLiteral("episodeView"))->findChild<QPushButton*>(QStringLiteral("year_0"));
    ASSERT_TRUE(year);
    EXPECT_TRUE(year->isVisible());
    EXPECT_FALSE(year->isEnabled());
    // Six cells do not fit: the right arrow leads on, the left one shows once scrolled.
    auto* left = find<QToolButton>(QStringLiteral("episodeLeftArrow"));
    auto* right = find<QToolButton>(QStringLiteral("episodeRightArrow"));
    ASSERT_TRUE(left && right);
    EXPECT_FALSE(left->isVisible());
    EXPECT_TRUE(right->isVisible());
    // One step of the right arrow reaches the end of the six-cell strip. At the end the right
    // arrow hides and the left one shows.
    click(right);
    EXPECT_GT(find<QScrollArea>(QStringLiteral("episodeStrip"))->horizontalScrollBar()->value(), 0);
    EXPECT_TRUE(left->isVisible());
    EXPECT_FALSE(right->isVisible()) << "the strip is at its end";
    // The left arrow scrolls back to the very start, to offset 0.
    click(left);
    EXPECT_EQ(find<QScrollArea>(QStringLiteral("episodeStrip"))->horizontalScrollBar()->value(), 0);
}

// Each press of the favourite button must post kOfflineCollectChanged exactly once. The first
// press writes one row of kind 1 and the second removes it, with the counter tracking both posts.
TEST_F(VideoInfo, FavouriteWritesItsRowAndTellsTheOfflineScreen) {
    VideoInfoViewController* screen = open(programme("老街坊", "teleplay1", 4));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->videoInfo() != nullptr; }, 30));
    int posted = 0;
    // The observer is registered with the fixture as its key so removeObserver(this) can drop it
    // at the end. It counts into a local variable captured by reference.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Notifications::kOfflineCollectChanged, [&](const platform::Notification&) { ++posted; });
    click(find<QPushButton>(QStringLiteral("favoriteButton")));
    EXPECT_TRUE(waitFor([&] { return posted == 1; }, 10));
    auto stored = DatabaseHelper().getVideos(1);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u);
    click(find<QPushButton>(QStringLiteral("favoriteButton")));
    EXPECT_TRUE(waitFor([&] { return posted == 2; }, 10));
    auto left = DatabaseHelper().getVideos(1);  // no rows reads as none
    EXPECT_TRUE(!left || left->empty());
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Episode download buttons are named by their 1-based number. Choosing 2 and 5 must queue the
// episodes at indexes 1 and 4 of the detail's child list, and nothing else.
TEST_F(VideoInfo, ChoosingEpisodesTwoAndFiveQueuesExactlyThoseTwo) {
    VideoInfoViewController* screen = open(programme("老街坊", "teleplay1", 4));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->videoInfo() != nullptr; }, 30));
    click(find<QPushButton>(QStringLiteral("downloadTab")));
    // Pressing the download button before anything is chosen must queue nothing.
    click(find<QPushButton>(QStringLiteral("downloadEpisodesButton")));
    EXPECT_TRUE(Downloading::getDownloading().empty());  // nothing chosen
    click(find<QPushButton>(QStringLiteral("episodeDownload_2")));
    click(find<QPushButton>(QStringLiteral("episodeDownload_5")));
    auto* chosen = find<QPushButton>(QStringLiteral("downloadEpisodesButton"));
    click(chosen);
    // While they are resolved and queued the button says so.
    EXPECT_EQ(chosen->text(), QStringLiteral("下载中..."));
    EXPECT_FALSE(chosen->isEnabled());
    ASSERT_TRUE(waitFor([&] { return Downloading::getDownloading().size() == 2; }, 60));
    EXPECT_TRUE(waitFor([&] { return chosen->text() == QStringLiteral("下载所选") && chosen->isEnabled(); }, 10));
    const VideoList& episodes = screen->videoInfo()->getChildVideos();
    std::set<int> ids;
    for (const auto& d : Downloading::getDownloading())
        ids.insert(d->downloadVideoId);
    EXPECT_EQ(ids, (std::set<int>{episodes[1]->videoId, episodes[4]->videoId}));
    // Waiting one more second checks that no late resolution adds a third or a duplicate entry.
    settle(1);
    EXPECT_EQ(Downloading::getDownloading().size(), 2u);
}

// Chosen episodes are resolved one after another. The first resolution fails, and the third
// episode must still be queued. The failed episode's button is enabled again so it can be chosen
// once more.
TEST_F(VideoInfo, AnEpisodeThatCannotBeResolvedIsToldAndTheChainGoesOn) {
    VideoInfoViewController* screen = open(programme("老街坊", "teleplay1", 4));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->videoInfo() != nullptr; }, 30));
    click(find<QPushButton>(QStringLiteral("downloadTab")));
    const VideoList& episodes = screen->videoInfo()->getChildVideos();
    // The embedded player asks for its playlist first; the next one asked for fails.
    ASSERT_TRUE(waitFor([&] { return !received("/playurl/v_play").empty(); }, 30));
    control("/control/fault?match=/playurl/v_play&demo_drop=0&times=1");
    click(find<QPushButton>(QStringLiteral("episodeDownload_1")));
    click(find<QPushButton>(QStringLiteral("episodeDownload_3")));
    click(find<QPushButton>(QStringLiteral("downloadEpisodesButton")));
    ASSERT_TRUE(waitFor([&] { return Downloading::getDownloading().size() == 1; }, 60));
    EXPECT_EQ(Downloading::getDownloading().front()->downloadVideoId, episodes[2]->videoId);
    EXPECT_TRUE(waitFor([&] { return find<QPushButton>(QStringLiteral("episodeDownload_1"))->isEnabled(); }, 10));
}

// The download button queues the shown video once and then disables itself, so a second, duplicate
// download is never offered.
TEST_F(VideoInfo, ThisVideoDownloadsOnceAndALiveCastCannotBeKept) {
    VideoPtr video = newsVideo();
    VideoInfoViewController* screen = open(video);
    ASSERT_TRUE(screen);
    auto* download = find<QPushButton>(QStringLiteral("downloadButton"));
    ASSERT_TRUE(download->isEnabled());
    click(download);
    ASSERT_TRUE(waitFor([&] { return Downloading::getDownloading().size() == 1; }, 60));
    EXPECT_EQ(Downloading::getDownloading().front()->downloadVideoId, video->videoId);
    EXPECT_TRUE(waitFor([&] { return shownText(QStringLiteral("添加下载成功")) != nullptr; }, 10));
    EXPECT_FALSE(download->isEnabled());

    // A sports cast: a stream without end, and no key of its own.
    auto cast = std::make_shared<Video>();
    cast->title = "篮球直播";
    cast->livecastId = 7;
    cast->m3u8File = "http://127.0.0.1:" + std::to_string(service()->port()) + "/live/1/index.m3u8";
    screen->loadVideoInPlace(cast);
    EXPECT_FALSE(download->isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("favoriteButton"))->isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("commentButton"))->isEnabled());
}

TEST(VideoInfoRules, ScoreIconsAreClampedToTen) {
    struct Case {
        double score;
        QString text;
        int full;
        int half;
    };
    for (const Case& c : {Case{0, QStringLiteral("0.0分"), 0, 0}, Case{6.5, QStringLiteral("6.5分"), 6, 1},
                          Case{9.5, QStringLiteral("9.5分"), 9, 1}, Case{10, QStringLiteral("10.0分"), 10, 0},
                          Case{13.2, QStringLiteral("10.0分"), 10, 0}, Case{-3, QStringLiteral("0.0分"), 0, 0}}) {
        const auto icons = VideoInfoViewController::scoreIcons(c.score);
        EXPECT_EQ(icons.size(), 10u) << c.score;
        EXPECT_EQ(std::count(icons.begin(), icons.end(), QStringLiteral("1_score")), c.full) << c.score;
        EXPECT_EQ(std::count(icons.begin(), icons.end(), QStringLiteral("0_5_score")), c.half) << c.score;
        EXPECT_EQ(VideoInfoViewController::scoreText(c.score), c.text) << c.score;
    }
}

// filingMonth puts an episode dated on the 1st in the month before. A date later in the month
// stays in its own month, and episodesOf filters by that same filing month. So the two episodes
// land in May and June, one each.
TEST(VideoInfoRules, TheFirstEpisodeOfAMonthIsFiledWhereTheFilterStarts) {
    // Aired on 31 May, dated 1 June by the service: filed under May.
    auto episode = std::make_shared<Video>();
    // The date is built from a local date and time, so the check does not depend on the machine's
    // time zone.
    episode->pubTime = QDateTime(QDate(2024, 6, 1), QTime(8, 0)).toSecsSinceEpoch();
    auto later = std::make_shared<Video>();
    later->pubTime = QDateTime(QDate(2024, 6, 20), QTime(8, 0)).toSecsSinceEpoch();
    EXPECT_EQ(VideoInfoViewController::filingMonth(*episode), std::make_pair(2024, 5));
    EXPECT_EQ(VideoInfoViewController::episodesOf({episode, later}, 2024, 5).size(), 1u);
    EXPECT_EQ(VideoInfoViewController::episodesOf({episode, later}, 2024, 6).size(), 1u);
}

// relativeTime is measured against a fixed now of 15:00 on 10 March, so the results do not depend
// on the clock. Under a minute gives whole seconds, and under an hour gives minutes. Ninety
// minutes gives "1小时前", so hours are whole and truncated. Thirty hours back is 09:00 on 9 March
// and reads "昨天 09:00". Three days back falls to the plain date.
TEST(VideoInfoRules, CommentTimesReadRelativeToNow) {
    const QDateTime now(QDate(2024, 3, 10), QTime(15, 0, 0));
    struct Case {
        qint64 ago;
        QString text;
    };
    for (const Case& c : {Case{45, QStringLiteral("45秒前")}, Case{90 * 60, QStringLiteral("1小时前")},
                          Case{30 * 3600, QStringLiteral("昨天 09:00")}, Case{40 * 3600, QStringLiteral("昨天 11:00")},
                          Case{27 * 3600, QStringLiteral("昨天 12:00")}, Case{39 * 3600, QStringLiteral("昨天 12:00")},
                          Case{3 * 86400, QStringLiteral("2024-03-07")},
                          Case{10 * 60, QStringLiteral("10分钟前")}})
        EXPECT_EQ(CommentCellView::relativeTime(now.addSecs(-c.ago), now).toStdString(), c.text.toStdString())
            << c.ago;
}

// Chinese characters count as one and other characters as a half, with the total rounded up. So
// 140 letters count as 70 and 141 letters as 71. The mix "中a" counts 1.5, which becomes 2, and an
// empty text counts 0.
TEST(VideoInfoRules, PostLengthCountsChineseAsOneAndOthersAsHalf) {
    struct Case {
        QString text;
        int length;
    };
    for (const Case& c : {Case{QString(70, QChar(0x4e2d)), 70}, Case{QString(140, QLatin1Char('a')), 70},
                          Case{QString(141, QLatin1Char('a')), 71}, Case{QString(141, QChar(0x4e2d)), 141},
                          Case{QStringLiteral("中a"), 2}, Case{QString(), 0}})
        EXPECT_EQ(PostLengthCounter::textLength(c.text), c.length) << c.text.size();
    // encodedText percent-encodes &, space, % and +. The % in the input is itself encoded once, to
    // %25, and not left bare.
    EXPECT_EQ(VideoCommentsView::encodedText(QStringLiteral("A&B 100%+ok")), "A%26B%20100%25%2Bok");
}

// The counter shows 140 minus the counted length, so 141 Chinese characters show -1. Unlike a
// reply, a compose over the limit cannot be shared.
TEST_F(VideoInfo, ComposeCountsDownAndItsPostArrivesAfterTheScreenClosed) {
    logIn();
    PelgoController* compose = PelgoController::present(QString(141, QChar(0x4e2d)), _delegate->window());
    auto* share = compose->findChild<QPushButton*>(QStringLiteral("shareButton"));
    auto* count = compose->findChild<QLabel*>(QStringLiteral("wordLengthLabel"));
    EXPECT_EQ(count->text(), QStringLiteral("-1"));
    EXPECT_FALSE(share->isEnabled());
    auto* text = compose->findChild<QPlainTextEdit*>(QStringLiteral("wordTextView"));
    text->setPlainText(QStringLiteral("分享一个视频 a&b"));
    EXPECT_TRUE(share->isEnabled());
    // A QPointer is used because closing may delete the controller. The check accepts either a
    // deleted or a hidden compose, and it must hold right after the click, before the service
    // answers.
    QPointer<PelgoController> alive(compose);
    click(share);
    EXPECT_TRUE(!alive || !alive->isVisible());  // closed at once, before any answer
    EXPECT_TRUE(waitFor([&] { return shownText(QStringLiteral("微语发送成功!")) != nullptr; }, 30));
    EXPECT_TRUE(receivedHas("microblog_posts", "status", "分享一个视频 a&b")) << receivedOf("microblog_posts").dump();
}

// Sharing while logged out must not lose the typed text. The short settle gives any request time
// to go out before the service is checked for /statuses.
TEST_F(VideoInfo, ComposeWithoutLogInKeepsItsTextAndAsksForTheLogIn) {
    _delegate->pelgoEngine()->logOut();
    PelgoController* compose = PelgoController::present(QStringLiteral("留着这段话"), _delegate->window());
    click(compose->findChild<QPushButton*>(QStringLiteral("shareButton")));
    settle(0.3);
    EXPECT_EQ(compose->text(), QStringLiteral("留着这段话"));
    EXPECT_TRUE(find<PGLogInAlertView>() != nullptr);
    EXPECT_TRUE(received("/statuses").empty());
}

// The log-in button is enabled only when both fields hold text. Closing the panel must send no
// token request, even with both fields filled in.
TEST_F(VideoInfo, TheLogInPanelLogsInOncePerClickAndClosingSendsNothing) {
    _delegate->pelgoEngine()->logOut();
    _delegate->showLoginView();
    PGLogInAlertView* panel = find<PGLogInAlertView>();
    ASSERT_TRUE(panel);
    auto* user = panel->findChild<QLineEdit*>(QStringLiteral("userIDTextField"));
    auto* password = panel->findChild<QLineEdit*>(QStringLiteral("passwordTextField"));
    auto* logInButton = panel->findChild<QPushButton*>(QStringLiteral("logInButton"));
    EXPECT_FALSE(logInButton->isEnabled());
    EXPECT_EQ(_delegate->window()->focusWidget(), user);  // typing starts in the user field
    QTest::keyClicks(user, QStringLiteral("demo@vexa.test"));
    EXPECT_FALSE(logInButton->isEnabled());
    QTest::keyClicks(password, QStringLiteral("w"));
    EXPECT_TRUE(logInButton->isEnabled());
    // The close button is pressed with both fields filled, so the test shows that closing does not
    // count as a log-in.
    click(panel->findChild<QPushButton*>(QStringLiteral("closeButton")));
    settle(0.5);
    EXPECT_TRUE(received("/oauth2/access_token").empty());

    // A wrong password by the button, then the right one by Return.
    struct Attempt {
        QString password;
        bool byReturn;
        QString answer;
        bool loggedIn;
        size_t tokenRequests;
    };
    // received() returns every token request so far, so the counts are cumulative. The wrong
    // password makes 1 request, and the right one, sent with Return, brings the total to 2. Each
    // click or Return therefore makes exactly one request.
    for (const Attempt& a : {Attempt{QStringLiteral("wrong"), false, QStringLiteral("登录失败！"), false, 1u},
                             Attempt{QStringLiteral("vexa1234"), true, QStringLiteral("登录成功！"), true, 2u}}) {
        SCOPED_TRACE(a.password.toStdString());
        // Each attempt opens the panel again and searches for a visible one. The panel from an
        // earlier attempt may still exist but be hidden.
        _delegate->showLoginView();
        panel = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (PGLogInAlertView* p : _delegate->window()->findChildren<PGLogInAlertView*>())
                if (p->isVisible())
                    panel = p;
            return panel != nullptr;
        }, 5));
        password = panel->findChild<QLineEdit*>(QStringLiteral("passwordTextField"));
        QTest::keyClicks(panel->findChild<QLineEdit*>(QStringLiteral("userIDTextField")), QStringLiteral("demo@vexa.test"));
        QTest::keyClicks(password, a.password);
        if (a.byReturn)
            QTest::keyClick(password, Qt::Key_Return);
        else
            click(panel->findChild<QPushButton*>(QStringLiteral("logInButton")));
        EXPECT_TRUE(waitFor([&] { return visibleAlert(a.answer) != nullptr; }, 30));
        EXPECT_EQ(received("/oauth2/access_token").size(), a.tokenRequests);
        if (a.loggedIn) {
            EXPECT_TRUE(_delegate->pelgoEngine()->isLoggedIn());
            EXPECT_FALSE(_delegate->pelgoEngine()->accessToken.empty());
        } else {
            // After a failure the failure alert is dismissed so it does not cover the next
            // attempt's panel.
            for (AlertView* alert : AlertView::visibleAlerts())
                alert->dismissWithClickedButtonIndex(0, false);
        }
    }
}

// The detail screen's button and the first page's button must both follow the log-in state. Each
// switches between its log-in text and its log-out text, and the detail button's accessible name
// follows its text.
TEST_F(VideoInfo, TheLogInButtonsReadLogOutWhileLoggedIn) {
    _delegate->pelgoEngine()->logOut();
    VideoPtr news = newsVideo();
    ASSERT_TRUE(news);
    VideoInfoViewController* screen = open(news);
    ASSERT_TRUE(screen);
    auto* detailButton = screen->findChild<QPushButton*>(QStringLiteral("loginButton"));
    QPushButton* firstPageButton = tab<FirstPageViewController>()->loginButton();
    ASSERT_TRUE(detailButton && firstPageButton);
    EXPECT_EQ(detailButton->text(), QStringLiteral("微语登录"));
    EXPECT_TRUE(waitFor([&] { return firstPageButton->text() == QStringLiteral("登录"); }, 10));

    // A log-in the screens never saw begin (it ends on the service's answer).
    logIn();
    EXPECT_TRUE(waitFor([&] { return detailButton->text() == QStringLiteral("微语注销"); }, 10));
    EXPECT_TRUE(waitFor([&] { return firstPageButton->text() == QStringLiteral("注销"); }, 10));
    EXPECT_EQ(detailButton->accessibleName(), QStringLiteral("微语注销"));

    // Logging out from the detail asks first, then both read log-in again.
    click(detailButton);
    AlertView* question = visibleAlert(QStringLiteral("您确定注销吗?"));
    ASSERT_TRUE(question);
    click(question->findChild<QPushButton*>(QStringLiteral("alertButton0")));
    EXPECT_FALSE(_delegate->pelgoEngine()->isLoggedIn());
    EXPECT_TRUE(visibleAlert(QStringLiteral("已注销!")));
    EXPECT_EQ(detailButton->text(), QStringLiteral("微语登录"));
    EXPECT_TRUE(waitFor([&] { return firstPageButton->text() == QStringLiteral("登录"); }, 10));
}

// Every change of the log-in state reaches the buttons as it happens, with
// no event handled in between: the service's log-in answer, an
// authorisation found expired when a post is sent, and a log-out.
TEST_F(VideoInfo, TheLogInButtonsFollowEveryChangeOfTheLogInStateAtOnce) {
    PGEngine* engine = _delegate->pelgoEngine();
    engine->logOut();
    QPushButton* firstPageButton = tab<FirstPageViewController>()->loginButton();
    ASSERT_TRUE(firstPageButton);
    EXPECT_EQ(firstPageButton->text(), QStringLiteral("登录"));

    const auto answerLogIn = [&] {
        engine->userID = "demo@vexa.test";
        engine->authorizeDidSucceedWithAccessToken(nullptr, "token", "1001", 3600);
    };
    answerLogIn();
    EXPECT_EQ(firstPageButton->text(), QStringLiteral("注销"));

    engine->expireTime = 1;  // long over
    engine->sendPelGoWithText("expired", nullptr);
    EXPECT_FALSE(engine->isLoggedIn());
    EXPECT_EQ(firstPageButton->text(), QStringLiteral("登录"));

    answerLogIn();
    EXPECT_EQ(firstPageButton->text(), QStringLiteral("注销"));
    engine->logOut();
    EXPECT_EQ(firstPageButton->text(), QStringLiteral("登录"));
    // The settle lets any alerts raised by these state changes appear, so they can be dismissed
    // before the next test.
    settle(0.2);
    for (AlertView* alert : AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
}

// An episode download is still resolving when another video is loaded in place. Once the new video
// plays, the pending episode must not be queued, and the new video's download button must be
// offered.
TEST_F(VideoInfo, AnotherVideoInPlaceDropsThePendingEpisodeDownloadsAndPlays) {
    VideoInfoViewController* screen = open(programme("老街坊", "teleplay1", 4));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->videoInfo() != nullptr; }, 30));
    click(find<QPushButton>(QStringLiteral("downloadTab")));
    click(find<QPushButton>(QStringLiteral("episodeDownload_2")));
    click(find<QPushButton>(QStringLiteral("downloadEpisodesButton")));
    // Before the episode's playlist can answer, another video opens here.
    VideoPtr news = newsVideo();
    ASSERT_TRUE(news);
    screen->loadVideoInPlace(news);
    // The wait ends only on a player showing the news video with a resolved playlist, which proves
    // the new video really started.
    ASSERT_TRUE(waitFor([&] {
        for (auto* player : _delegate->window()->findChildren<KavoMovieViewController*>())
            if (player->video() && player->video()->title == news->title && !isEmptyText(player->video()->m3u8File))
                return true;
        return false;
    }, 60));
    settle(1);
    EXPECT_TRUE(Downloading::getDownloading().empty());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("downloadButton"))->isEnabled());
}

// With no play list, kPlayNextMini shows a message and leaves the same screen open, not closed and
// not replaced.
TEST_F(VideoInfo, NextWithNothingToPlayNextSaysSoAndStays) {
    VideoInfoViewController* screen = open(newsVideo());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->videoInfo() != nullptr; }, 30));
    platform::NotificationCenter::defaultCenter().post(Notifications::kPlayNextMini);
    EXPECT_TRUE(waitFor([&] { return shownText(QStringLiteral("没有下一个视频")) != nullptr; }, 10));
    EXPECT_EQ(find<VideoInfoViewController>(), screen);
}

// Opening the third cell of the first page makes the related list equal the page's cells, in the
// same order. The opened row is the one marked as playing.
TEST_F(VideoInfo, ANewsVideoFromTheFirstPageListsThatPageAsItsRelatedVideos) {
    auto* page = find<FirstPageViewController>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitFor([&] { return !page->isLoadingPage() && page->grid()->cells().size() > 3; }));
    const QList<VideoCellView*> cells = page->grid()->cells();
    click(cells[2]);
    VideoInfoViewController* screen = nullptr;
    ASSERT_TRUE(waitFor([&] { return (screen = find<VideoInfoViewController>()) != nullptr; }, 20));
    ASSERT_TRUE(waitFor([&] { return screen->videoInfo() != nullptr; }, 30));
    QList<RelativeVideoView*> rows;
    ASSERT_TRUE(waitFor([&] {
        rows = find<QWidget>(QStringLiteral("relatedListContent"))->findChildren<RelativeVideoView*>();
        return rows.size() == cells.size();
    }, 10)) << rows.size() << " rows for " << cells.size() << " cells";
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->video()->title, cells[i]->getVideo()->title) << i;
    EXPECT_TRUE(rows[2]->isPlaying());
    EXPECT_FALSE(rows[1]->isPlaying());
    // A screen reader hears which row plays, beside each row's title.
    auto described = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Description); };
    EXPECT_TRUE(described(rows[2]).startsWith(QStringLiteral("播放中"))) << described(rows[2]).toStdString();
    EXPECT_FALSE(described(rows[1]).contains(QStringLiteral("播放中"))) << described(rows[1]).toStdString();

    // The video ends: the next one of that list opens in place.
    platform::NotificationCenter::defaultCenter().post(Notifications::kPlayNextMini);
    EXPECT_TRUE(waitFor([&] { return screen->video() && screen->video()->title == cells[3]->getVideo()->title; }, 10));
    EXPECT_EQ(find<VideoInfoViewController>(), screen);
}

// Each episode's aired day is its pubTime date minus one day, and a missing pubTime counts as the
// epoch. The strip first shows the month in which the newest episode aired. The year and month
// buttons then select other months, and the year_0 bucket shows an explicit empty label.
TEST_F(VideoInfo, AWeeklyVarietyShowFiltersItsEpisodesByTheMonthTheyAired) {
    VideoInfoViewController* screen = open(programme("周末去哪儿", "arts1", 5));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->videoInfo() != nullptr; }, 30));
    const VideoList all = screen->videoInfo()->getChildVideos();
    // Each episode is dated the day after it aired; the strip shows the day it aired.
    auto aired = [](const VideoPtr& e) { return QDateTime::fromSecsSinceEpoch(e->pubTime.value_or(0)).date().addDays(-1); };
    std::set<std::pair<int, int>> months;
    for (const VideoPtr& e : all)
        months.insert({aired(e).year(), aired(e).month()});
    ASSERT_GE(months.size(), 3u) << "the demo show spans too few months";
    // The newest episode is dated the 1st of a month: it aired in the month before.
    ASSERT_EQ(QDateTime::fromSecsSinceEpoch(all.front()->pubTime.value_or(0)).date().day(), 1);

    // Cell names are dates in yyyy-MM-dd form, so sorting the strings puts them in time order.
    // That lets them be compared with the expected list as a whole.
    auto shownDates = [&] {
        QStringList dates;
        for (VideoCellView* cell : find<QWidget>(QStringLiteral("episodeStripContent"))->findChildren<VideoCellView*>())
            dates << cell->nameText();
        dates.sort();
        return dates;
    };
    auto datesIn = [&](QDate month) {
        QStringList dates;
        for (const VideoPtr& e : all)
            if (aired(e).year() == month.year() && aired(e).month() == month.month())
                dates << aired(e).toString(QStringLiteral("yyyy-MM-dd"));
        dates.sort();
        return dates;
    };

    click(find<QPushButton>(QStringLiteral("episodeTab")));
    // The newest episode is first in the child list. Since it is dated on the 1st, its aired date
    // falls in the month before that date.
    const QDate first = aired(all.front());
    EXPECT_EQ(screen->currentYear(), first.year());
    EXPECT_EQ(screen->currentMonth(), first.month());
    EXPECT_TRUE(shownDates().contains(first.toString(QStringLiteral("yyyy-MM-dd"))));
    EXPECT_EQ(shownDates(), datesIn(first));

    // The oldest month, chosen by its year and month buttons.
    const QDate last = aired(all.back());
    click(find<QPushButton>(QStringLiteral("year_%1").arg(last.year())));
    click(find<QPushButton>(QStringLiteral("month_%1").arg(last.month())));
    EXPECT_FALSE(datesIn(last).isEmpty());
    EXPECT_EQ(shownDates(), datesIn(last));
    EXPECT_EQ(find<QLabel>(QStringLiteral("noEpisodesLabel")), nullptr);
    // "更早" holds no episode: the strip says so rather than stay blank.
    click(find<QPushButton>(QStringLiteral("year_0")));
    EXPECT_TRUE(shownDates().isEmpty());
    QLabel* nothing = find<QLabel>(QStringLiteral("noEpisodesLabel"));
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->isVisible());
    lookAt("detail_empty_month");
    click(find<QPushButton>(QStringLiteral("year_%1").arg(last.year())));

    // The download grid files the same episodes under the same months.
    click(find<QPushButton>(QStringLiteral("downloadTab")));
    QStringList labels;
    for (QPushButton* b : find<QWidget>(QStringLiteral("downloadGridContent"))->findChildren<QPushButton*>())
        labels << b->text().chopped(1);  // "yyyy-MM-dd期"
    labels.sort();
    EXPECT_EQ(labels, datesIn(first));
}

// The head advertisement is requested with the video's id and a positive length, and the video is
// stored once in the kind-2 history rows. On reopening with a stored position while every ad
// request fails, the video plays its own playlist from position 3000, and no second history row is
// added.
TEST_F(VideoInfo, ThePanelsPlayerAsksForTheHeadAdvertisementKeepsOneHistoryRowAndResumes) {
    VideoPtr video = newsVideo();  // as a list gives it: its id comes with its detail
    ASSERT_TRUE(video);
    auto player = [&]() -> KavoMovieViewController* {
        for (auto* p : _delegate->window()->findChildren<KavoMovieViewController*>())
            if (!p->isClosed())
                return p;
        return nullptr;
    };
    VideoInfoViewController* screen = open(video);
    ASSERT_TRUE(screen);
    // The advertisement plays first: it was asked for with the video's id and length.
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened() && player()->isAdPlaying(); }, 30));
    const int videoId = player()->video()->videoId;
    ASSERT_GT(videoId, 0);
    const std::vector<std::string> adRequests =
        received("/twitter/vt.php", {"pos=head", "vid=" + std::to_string(videoId) + "&"});
    ASSERT_EQ(adRequests.size(), 1u);
    EXPECT_TRUE(std::regex_search(adRequests.front(), std::regex("v_length=[1-9][0-9]*"))) << adRequests.front();
    auto history = [&] {
        auto rows = DatabaseHelper().getVideos(2);
        return rows ? *rows : VideoList();
    };
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history().front()->videoId, videoId);
    click(find<QPushButton>(QStringLiteral("backButton")));
    ASSERT_TRUE(waitFor([&] { return find<VideoInfoViewController>() == nullptr; }, 10));

    // Opened again (by its id, as the related rows know it) with a stored
    // position and the advertisement failing: the video itself plays, from
    // where it was left, and is not stored twice.
    ASSERT_TRUE(DatabaseHelper().updateVideo(videoId, 3000));
    // Without a times limit the fault applies to every advertisement request from now on.
    control("/control/fault?match=/twitter/vt.php&demo_drop=0");
    video->videoId = videoId;
    screen = open(video);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened() && !player()->isAdPlaying(); }, 40));
    EXPECT_EQ(player()->video()->playPosition, 3000);
    EXPECT_EQ(player()->playingPath(), textOrEmpty(player()->video()->m3u8File));
    EXPECT_EQ(history().size(), 1u);
}

// 下载 tapped while the head advertisement plays: the download starts and
// the video still plays afterwards from the playlist the screen wrote.
TEST_F(VideoInfo, DownloadDuringTheAdvertisementLeavesTheVideoPlayable) {
    VideoPtr video = newsVideo();
    ASSERT_TRUE(video);
    auto player = [&]() -> KavoMovieViewController* {
        for (auto* p : _delegate->window()->findChildren<KavoMovieViewController*>())
            if (!p->isClosed())
                return p;
        return nullptr;
    };
    ASSERT_TRUE(open(video));
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened() && player()->isAdPlaying(); }, 30));
    click(find<QPushButton>(QStringLiteral("downloadButton")));
    ASSERT_TRUE(waitFor([&] { return Downloading::getDownloading().size() == 1; }, 60));
    const std::string playlist = Downloading::getDownloading().front()->url;
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened() && !player()->isAdPlaying(); }, 90));
    EXPECT_EQ(player()->playingPath(), playlist);
    EXPECT_TRUE(platform::fileExists(playlist));
    EXPECT_EQ(shownText(QStringLiteral("播放失败")), nullptr);
}

// Space on the focused share button opens the compose sheet with the keyboard in its text field.
// Esc closes the sheet and gives focus back to the share button. A second Esc closes the panel
// itself.
TEST_F(VideoInfo, EscClosesTheShareSheetAndThenThePanelFromTheKeyboard) {
    VideoInfoViewController* screen = open(newsVideo());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->videoInfo() != nullptr; }, 30));
    logIn();
    auto* share = find<QPushButton>(QStringLiteral("shareButton"));
    share->setFocus();
    QTest::keyClick(share, Qt::Key_Space);
    PelgoController* compose = nullptr;
    ASSERT_TRUE(waitFor([&] { return (compose = find<PelgoController>()) && compose->isVisible(); }, 10));
    QWidget* typing = _delegate->window()->focusWidget();
    EXPECT_EQ(typing, compose->findChild<QPlainTextEdit*>(QStringLiteral("wordTextView")));
    QTest::keyClick(typing, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { QWidget* c = find<PelgoController>(); return !c || !c->isVisible(); }, 10));
    // The keyboard is back where it was.
    ASSERT_EQ(_delegate->window()->focusWidget(), share);
    QTest::keyClick(share, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return _delegate->popover() == nullptr; }, 10));
}

// A series played to its end with "autoPlayNext": in the panel's small player
// each episode is followed by the one after it and the panel closes after the
// last; in full screen the application's play list (the episodes) is walked
// and wraps to the first.
class VideoInfoSeries : public VideoInfo {
protected:
    // updataSetting fails when the setting row does not exist yet, and setSetting then creates it.
    // Either way autoPlayNext is on before each series test.
    void SetUp() override {
        VideoInfo::SetUp();
        DatabaseHelper db;
        if (!db.updataSetting("autoPlayNext", 1))
            db.setSetting("autoPlayNext", 1);
        // No advertisement: every episode starts at once.
        control("/control/fault?match=/twitter/vt.php&demo_fail=500");
    }

    // Finds the first player that has not closed. Closed players may still be children of the
    // window while they are torn down.
    KavoMovieViewController* player() {
        for (auto* p : _delegate->window()->findChildren<KavoMovieViewController*>())
            if (!p->isClosed())
                return p;
        return nullptr;
    }

    // Opens the series and plays its episode `number` (1-based) in the panel.
    VideoList openEpisode(VideoInfoViewController* screen, int number) {
        if (!waitFor([&] { return screen->videoInfo() && !screen->videoInfo()->getChildVideos().empty(); }, 30))
            return {};
        const VideoList episodes = screen->videoInfo()->getChildVideos();
        screen->loadVideoInPlace(episodes[size_t(number - 1)]);
        return episodes;
    }

    // Plays what is playing to its end; the id that played.
    int playToEnd() {
        QPointer<KavoMovieViewController> screen;
        if (!waitFor([&] { return (screen = player()) && screen->hasOpened() && screen->duration() > 1; }, 40))
            return -1;
        const int id = screen->videoItem() ? screen->videoItem()->videoId : -1;
        // As in real time: the panel's answers for the video arrive before
        // its end (unless it ends first).
        QPointer<VideoInfoViewController> panel = find<VideoInfoViewController>();
        waitFor([&] { return !panel || panel->videoInfo() != nullptr || !screen || screen->isClosed(); }, 20);
        if (screen && !screen->isClosed())
            screen->seekTo(screen->duration() - 1);
        if (!waitFor([&] { return !screen || screen->isClosed(); }, 30))
            return -1;
        return id;
    }
};

// Starting from episode 4 of 6, the small player plays 4, 5 and 6. After the last one the panel
// closes, and no player is left open.
TEST_F(VideoInfoSeries, TheSmallPlayerPlaysTheFollowingEpisodesThenThePanelCloses) {
    VideoInfoViewController* screen = open(programme("老街坊", "teleplay1", 4));
    ASSERT_TRUE(screen);
    const VideoList episodes = openEpisode(screen, 4);
    ASSERT_EQ(episodes.size(), 6u);
    std::vector<int> played;
    for (int i = 0; i < 3; ++i)
        played.push_back(playToEnd());
    EXPECT_EQ(played, (std::vector<int>{episodes[3]->videoId, episodes[4]->videoId, episodes[5]->videoId}));
    EXPECT_TRUE(waitFor([&] { return find<VideoInfoViewController>() == nullptr; }, 10))
        << "the panel stayed after the last episode";
    settle();
    EXPECT_EQ(player(), nullptr);
}

// Starting from episode 5 in full screen, the play list goes to 6 and then wraps to 1. Each new
// episode must still be in full screen. The test leaves full screen at the end so later tests
// start windowed.
TEST_F(VideoInfoSeries, InFullScreenThePlayListIsWalkedAndWraps) {
    VideoInfoViewController* screen = open(programme("老街坊", "teleplay1", 4));
    ASSERT_TRUE(screen);
    const VideoList episodes = openEpisode(screen, 5);
    ASSERT_EQ(episodes.size(), 6u);
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }, 40));
    player()->toggleFullScreen();
    std::vector<int> played;
    for (int i = 0; i < 3; ++i) {
        played.push_back(playToEnd());
        if (i < 2) {
            EXPECT_TRUE(waitFor([&] { return player() != nullptr; }, 10));
            EXPECT_TRUE(player() && player()->isFullScreen()) << "left full screen after video " << i;
        }
    }
    EXPECT_EQ(played, (std::vector<int>{episodes[4]->videoId, episodes[5]->videoId, episodes[0]->videoId}));
    if (player() && player()->isFullScreen())
        player()->toggleFullScreen();
}

// An episode opened from its series' strip is still part of the series: the
// facts, score and tabs stay, comments stay off, and its history row leads
// back to the series.
TEST_F(VideoInfoSeries, AnEpisodeKeepsItsSeries) {
    const VideoPtr series = programme("老街坊", "teleplay1", 4);
    VideoInfoViewController* screen = open(series);
    ASSERT_TRUE(screen);
    const VideoList episodes = openEpisode(screen, 3);
    ASSERT_EQ(episodes.size(), 6u);
    const int episodeId = episodes[2]->videoId;
    ASSERT_TRUE(waitFor([&] { return screen->video()->videoId == episodeId && screen->videoInfo() != nullptr; }, 30));
    settle();
    EXPECT_TRUE(screen->video()->isProgram());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("infoTabBar"))->isVisible()) << "the series' tabs vanished";
    EXPECT_TRUE(find<QWidget>(QStringLiteral("scoreLabel"))->isVisible()) << "the series' score vanished";
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("commentButton"))->isEnabled());
    EXPECT_EQ(episodes[2]->channelType, 0) << "the detail's own episode list was changed";

    VideoPtr row;
    ASSERT_TRUE(waitFor([&] {
        if (auto history = DatabaseHelper().getVideos(2))
            for (const VideoPtr& v : *history)
                if (v && v->videoId == episodeId)
                    row = v;
        return row != nullptr;
    }, 40));
    EXPECT_EQ(row->channelType, 4);
    EXPECT_EQ(textOrEmpty(row->videoInfoUrl), textOrEmpty(series->videoInfoUrl));
}

// The first video shown draws through GL. The window must not be made anew
// for it: a new native window flashes black and, without a window manager,
// drops the keyboard focus.
TEST_F(VideoInfo, TheFirstVideoKeepsTheWindowAndItsFocus) {
    QWidget* window = _delegate->window();
    ASSERT_TRUE(waitFor([&] { return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed(); }));
    const WId before = window->winId();
    VideoPtr video = newsVideo();
    ASSERT_TRUE(video);
    VideoInfoViewController* screen = open(video);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] {
        for (auto* gl : window->findChildren<QOpenGLWidget*>())
            if (gl->isVisible() && gl->isValid())
                return true;
        return false;
    }, 40)) << "no video surface was shown";
    settle();
    EXPECT_EQ(window->winId(), before) << "the window was made anew for the video";
    EXPECT_EQ(QGuiApplication::focusWindow(), window->windowHandle());
}

// Keys reach the panel's small player as soon as it plays, without a click
// on the picture, unless the user is in another control of the panel.
TEST_F(VideoInfo, TheSmallPlayerTakesTheKeysUnlessAnotherControlHasThem) {
    control("/control/fault?match=/twitter/vt.php&demo_fail=500");  // no advertisement
    auto player = [&]() -> KavoMovieViewController* {
        for (auto* p : _delegate->window()->findChildren<KavoMovieViewController*>())
            if (!p->isClosed())
                return p;
        return nullptr;
    };
    // Because ASSERT_TRUE sits inside a lambda, a missing focus widget only returns from the
    // lambda. The expectation on the paused overlay then reports the failure.
    auto pressSpace = [] {
        QWidget* target = QApplication::focusWidget();
        ASSERT_TRUE(target) << "nothing has the keyboard";
        QTest::keyClick(target, Qt::Key_Space);
    };
    VideoPtr video = newsVideo();
    ASSERT_TRUE(video);
    VideoInfoViewController* screen = open(video);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened() && !player()->isAdPlaying(); }, 40));
    settle();
    pressSpace();
    EXPECT_TRUE(waitFor([&] { return player() && player()->overlay()->paused(); }, 5)) << "Space did not reach the player";

    // A control of the panel reached with the keyboard keeps the keys: the
    // next video starting does not take them away.
    QPushButton* share = find<QPushButton>(QStringLiteral("shareButton"));
    ASSERT_TRUE(share);
    share->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return share->hasFocus(); }, 5));
    screen->initVideo(video, true);
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened() && !player()->isAdPlaying(); }, 40));
    settle();
    EXPECT_TRUE(share->hasFocus()) << "the new video took the keys from the panel's control";
}

// Videos of a channel list learn their ids only with their details: the
// "播放中" mark still finds the one playing, also after a related row was
// chosen in place, and the list is scrolled to a row's edge.
TEST_F(VideoInfo, ThePlayingMarkFollowsAVideoChosenInPlace) {
    httplib::Client client("127.0.0.1", service()->port());
    auto res = client.Get("/zt_list?channel=video&cat_1=xwzx&cat_2=&show_num=20&show_all=1&page=1&format=json&tag=1");
    ASSERT_TRUE(res);
    const VideoList list = Video::parseVideoListFromPublishSystem(res->body, 1);
    ASSERT_GE(list.size(), 6u);
    ASSERT_LE(list[1]->videoId, 0) << "this list gives ids: the case is not shown";
    platform::NotificationCenter::defaultCenter().post(Notifications::kPlayList, nullptr,
                                                       {{Notifications::kVideoListKey, list}});
    VideoInfoViewController* screen = open(list[1]);
    ASSERT_TRUE(screen);
    auto rowsNow = [&] { return find<QWidget>(QStringLiteral("relatedListContent"))->findChildren<RelativeVideoView*>(); };
    auto playingRows = [&] {
        std::vector<int> playing;
        const auto rows = rowsNow();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i]->isPlaying())
                playing.push_back(i);
        return playing;
    };
    ASSERT_TRUE(waitFor([&] { return rowsNow().size() == int(list.size()); }, 20));
    EXPECT_EQ(playingRows(), std::vector<int>{1});

    click(rowsNow()[5]);
    ASSERT_TRUE(waitFor([&] { return screen->video() && screen->video()->title == list[5]->title; }, 10));
    ASSERT_TRUE(waitFor([&] { return rowsNow().size() == int(list.size()) && playingRows() == std::vector<int>{5}; }, 20))
        << "the mark did not follow the video chosen in place";
    // The list's scroll offset must equal some row's top, so no row is cut at the top edge.
    const int scrolled = find<QScrollArea>(QStringLiteral("relatedList"))->verticalScrollBar()->value();
    bool atAnEdge = false;
    for (RelativeVideoView* row : rowsNow())
        atAnEdge = atAnEdge || row->y() == scrolled;
    EXPECT_TRUE(atAnEdge) << "scrolled to " << scrolled << ", through a row";
}

// The player's own download key queues the video: the panel's 下载 button
// shows it at once instead of offering a second, refused download.
TEST_F(VideoInfo, ADownloadQueuedByThePlayerShowsOnThePanel) {
    control("/control/fault?match=/twitter/vt.php&demo_fail=500");  // no advertisement
    VideoPtr video = newsVideo();
    VideoInfoViewController* screen = open(video);
    ASSERT_TRUE(screen);
    KavoMovieViewController* player = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (auto* p : _delegate->window()->findChildren<KavoMovieViewController*>())
            if (!p->isClosed() && p->hasOpened())
                player = p;
        return player != nullptr;
    }, 40));
    auto* download = find<QPushButton>(QStringLiteral("downloadButton"));
    ASSERT_TRUE(download->isEnabled());
    ASSERT_TRUE(player->download());
    ASSERT_TRUE(waitFor([&] { return Downloading::getDownloading().size() == 1; }, 30));
    EXPECT_TRUE(waitFor([&] { return !download->isEnabled(); }, 10)) << "the panel still offers the download";
}

// Esc leaves the panel wherever the keys are in it: on a related row too.
TEST_F(VideoInfo, EscClosesThePanelFromARelatedRow) {
    httplib::Client client("127.0.0.1", service()->port());
    auto res = client.Get("/zt_list?channel=video&cat_1=xwzx&cat_2=&show_num=20&show_all=1&page=1&format=json&tag=1");
    ASSERT_TRUE(res);
    const VideoList list = Video::parseVideoListFromPublishSystem(res->body, 1);
    ASSERT_GE(list.size(), 2u);
    platform::NotificationCenter::defaultCenter().post(Notifications::kPlayList, nullptr,
                                                       {{Notifications::kVideoListKey, list}});
    VideoInfoViewController* screen = open(list[0]);
    ASSERT_TRUE(screen);
    RelativeVideoView* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = screen->findChild<RelativeVideoView*>()) != nullptr; }, 20));
    settle();
    row = screen->findChild<RelativeVideoView*>();
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return row->hasFocus(); }, 5));
    QTest::keyClick(row, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return find<VideoInfoViewController>() == nullptr; }, 10)) << "Esc on a related row did nothing";
}
