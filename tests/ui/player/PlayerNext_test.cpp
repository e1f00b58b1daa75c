// Where the next video plays: the small player hands its end to the screen
// around it (whatever the application's play list holds, unless it holds
// exactly one entry), a full-screen player walks the application's play list
// and stays full screen, and with no play list at all Next and previous do
// nothing.
#include "tests/ui/player/player_fixture.h"

namespace {

VideoPtr shortVideo(int id, int seconds)
{
    auto video = std::make_shared<Video>();
    video->videoId = id;
    video->title = "短片" + std::to_string(id);
    video->m3u8File = TestMediaTs(seconds);
    return video;
}

void postPlayList(size_t entries)
{
    VideoList list;
    for (size_t i = 0; i < entries; ++i)
        list.push_back(shortVideo(70001 + int(i), 3));
    platform::NotificationCenter::defaultCenter().post(Notifications::kPlayList, {},
                                                       {{Notifications::kVideoListKey, list}});
}

}  // namespace

class PlayerNextTest : public PlayerScreenTest {
protected:
    void SetUp() override
    {
        PlayerScreenTest::SetUp();
        DatabaseHelper().setSetting("autoPlayNext", 1);
        auto& centre = platform::NotificationCenter::defaultCenter();
        centre.addObserver(this, Notifications::kPlayNextMini, [this](const platform::Notification&) { _mini++; });
        centre.addObserver(this, Notifications::kPlayPre, [this](const platform::Notification&) { _walked++; });
        centre.addObserver(this, Notifications::kPlayNext, [this](const platform::Notification&) {
            _walked++;
            // What the application does: the next entry plays in the window.
            _screens->playVideo(shortVideo(70002, 3), nullptr);
        });
        _frame = new QWidget(_window.get());
        _frame->setGeometry(30, 60, 650, 366);
        _frame->show();
    }
    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        if (_screens && _screens->isFullScreen())
            _screens->toggleFullScreen();
        PlayerScreenTest::TearDown();
    }

    int _mini = 0;
    int _walked = 0;
    QWidget* _frame = nullptr;
};

TEST_F(PlayerNextTest, TheSmallPlayersEndGoesToItsScreenUnlessTheListHoldsOneEntry)
{
    struct Case {
        size_t entries;
        int miniPosts;
    } cases[] = {{0, 1}, {3, 1}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries");
        _mini = 0;
        postPlayList(c.entries);
        ASSERT_TRUE(_screens->playVideoIn(shortVideo(70001, 2), _frame));
        KavoMovieViewController* screen = player();
        ASSERT_TRUE(waitFor([&] { return screen->isClosed() || player() != screen; }, 30)) << "never ended";
        PumpUntil([] { return false; }, 0.2);
        EXPECT_EQ(_mini, c.miniPosts);
        EXPECT_EQ(_walked, 0);
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    }
}

TEST_F(PlayerNextTest, InFullScreenTheNextVideoPlaysFullScreen)
{
    // The end of the small player taken to full screen, and the Next key.
    postPlayList(3);
    ASSERT_TRUE(_screens->playVideoIn(shortVideo(70001, 2), _frame));
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }));
    _screens->toggleFullScreen();
    KavoMovieViewController* first = player();
    ASSERT_TRUE(waitFor([&] { return player() && player() != first; }, 30)) << "no next video at the end";
    EXPECT_EQ(_mini, 0) << "full screen went back to the small player's screen";
    EXPECT_EQ(_walked, 1);
    EXPECT_TRUE(_screens->isFullScreen());
    EXPECT_EQ(player()->parentWidget(), _window.get());
    EXPECT_FALSE(player()->isMiniPlay());

    ASSERT_TRUE(waitFor([&] { return player()->hasOpened(); }));
    KavoMovieViewController* second = player();
    QTest::keyClick(second->overlay(), Qt::Key_N);
    EXPECT_EQ(_walked, 2);
    ASSERT_NE(player(), nullptr);
    EXPECT_NE(player(), second);
    EXPECT_TRUE(_screens->isFullScreen());
    EXPECT_EQ(player()->geometry(), _window->rect());
}

TEST_F(PlayerNextTest, WithoutAPlayListNextAndPreviousDoNothing)
{
    // A file from the command line: no play list was ever given.
    ASSERT_TRUE(_screens->openMedia(QString::fromStdString(TestMediaTs(6))));
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }));
    KavoMovieViewController* screen = player();
    QTest::keyClick(screen->overlay(), Qt::Key_N);
    screen->overlay()->panelButtonClicked(OverlayViewController::kPrevious);
    PumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(player(), screen);
    EXPECT_FALSE(screen->isClosed());
    EXPECT_EQ(_walked + _mini, 0);
}
