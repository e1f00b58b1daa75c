// The player screen against the demo service, with real GL and the real
// engine: a record's part list becomes a local playlist, the head
// advertisement plays first, the history keeps and resumes the position,
// failures end in the alert, previous/next close the video first.
#include "tests/ui/player/player_fixture.h"

#include "ui/player/OverlayText.h"

TEST_F(PlayerScreenTest, PartListBecomesALocalPlaylistAndTheAdvertisementPlaysFirst)
{
    VideoPtr video = demoVideo();
    ASSERT_TRUE(_screens->playVideo(video, nullptr));
    ASSERT_TRUE(waitFor([&] { return player() && player()->isAdPlaying() && player()->hasOpened(); }));
    EXPECT_NE(player()->playingPath().find("/clip.mp4"), std::string::npos) << player()->playingPath();
    EXPECT_TRUE(waitFor([] { return adHit("start"); }, 20)) << "the advertisement's start tracking never arrived";
    EXPECT_GE(requestsTo("/twitter/vt.php"), 1u);
    snapshot("player_advertisement");

    // The part list was written as a playlist of the player's own, the
    // history holds the record, and the title lost its prefix.
    const std::string playlist = textOrEmpty(player()->video()->m3u8File);
    EXPECT_TRUE(PlayerPaths::isOwnTemporaryPlaylist(playlist)) << playlist;
    EXPECT_TRUE(std::filesystem::exists(playlist));
    EXPECT_EQ(textOrEmpty(player()->video()->title), "演示节目");
    EXPECT_TRUE(storedPosition(DEMO_VIDEO_ID).has_value());

    // The advertisement ends (back), its end is tracked, and the video plays
    // from the playlist; the advertisement's position is not the video's.
    player()->overlay()->panelButtonClicked(OverlayViewController::kBack);
    ASSERT_TRUE(waitFor([&] { return player() && !player()->isAdPlaying() && player()->hasOpened(); }));
    EXPECT_EQ(player()->playingPath(), playlist);
    EXPECT_TRUE(waitFor([] { return adHit("end"); }, 20));
    EXPECT_EQ(storedPosition(DEMO_VIDEO_ID).value_or(-7), 0) << "the advertisement's position was saved";
    auto* native = dynamic_cast<NativeMovieViewController*>(player());
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(waitFor([&] { return native->glviewcontroller()->view()->framesDrawn() >= 3; }));
    EXPECT_TRUE(waitFor([&] { return player()->overlay()->maxProgress() > 7; }, 10)) << "the length never shown";
    snapshot("player_video");
    player()->setPaused(true);
    snapshot("player_paused");

    // The volume the user sets is kept for the next video.
    QTest::keyClick(player()->overlay(), Qt::Key_Down);
    EXPECT_EQ(DatabaseHelper().getSettingValue("playerVolume").value_or(-1), 95);
}

TEST_F(PlayerScreenTest, AdvertisementFailureOrTimeOutStillPlaysTheVideo)
{
    struct Case {
        const char* name;
        const char* fault;
    } cases[] = {{"server error", "/control/fault?match=/twitter/vt.php&demo_fail=500"},
                 {"time-out", "/control/fault?match=/twitter/vt.php&demo_stall=9000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control("/control/reset");
        control(c.fault);
        ASSERT_TRUE(_screens->playVideo(demoVideo(), nullptr));
        EXPECT_TRUE(waitFor([&] { return player() && !player()->isAdPlaying() && player()->hasOpened(); }, 40));
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        _screens->closePlayer();
        PumpUntil([] { return false; }, 0.2);
    }
}

TEST_F(PlayerScreenTest, HistoryKeepsThePositionAndTheNextPlayResumesIt)
{
    ASSERT_TRUE(playPastAdvertisement(demoVideo()));
    KavoMovieViewController* screen = player();
    ASSERT_GT(screen->duration(), 7);
    screen->seekTo(1.5);
    ASSERT_TRUE(waitFor([&] { return screen->mediaPosition() >= 1.5; }));
    screen->setPaused(true);
    const double left = screen->mediaPosition();
    _screens->closePlayer();
    std::optional<int> stored = storedPosition(DEMO_VIDEO_ID);
    ASSERT_TRUE(stored.has_value());
    EXPECT_NEAR(*stored, left * 1000, 100);

    // Played again: it starts where it was left.
    ASSERT_TRUE(playPastAdvertisement(demoVideo()));
    EXPECT_TRUE(waitFor([&] { return player()->mediaPosition() >= left - 0.2; }, 20));
    EXPECT_LT(player()->mediaPosition(), left + 4);
}

TEST_F(PlayerScreenTest, ClosingNearTheEndMarksWatchedAndAFailedOpenKeepsTheHistory)
{
    ASSERT_TRUE(playPastAdvertisement(demoVideo()));
    const double duration = player()->duration();
    player()->seekTo(duration - 3);
    ASSERT_TRUE(waitFor([&] { return player()->mediaPosition() >= duration - 3.5; }));
    _screens->closePlayer();
    EXPECT_EQ(storedPosition(DEMO_VIDEO_ID).value_or(0), -1);

    // A record whose playlist cannot be opened: the alert, and the history
    // keeps what it had.
    DatabaseHelper().updateVideo(DEMO_VIDEO_ID, 12000);
    VideoPtr broken = demoVideo();
    const std::string missing = _home->path() + "/broken.m3u8";
    std::ofstream(missing) << "#EXTM3U\n#EXTINF:10,\nhttp://127.0.0.1:1/none.ts\n#EXT-X-ENDLIST\n";
    broken->m3u8File = missing;
    ASSERT_TRUE(_screens->playVideo(broken, nullptr));
    ASSERT_TRUE(waitFor([&] { return !AlertView::visibleAlerts().isEmpty(); }, 60)) << "no failure alert";
    EXPECT_FALSE(player() && player()->hasOpened());
    AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0, false);
    PumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(storedPosition(DEMO_VIDEO_ID).value_or(0), 12000);
    EXPECT_TRUE(std::filesystem::exists(missing)) << "a playlist that is not the player's own was deleted";
}

TEST_F(PlayerScreenTest, AMissingFileShowsTheFailureAlertNotASpinner)
{
    ASSERT_TRUE(_screens->openMedia(QString::fromStdString(_home->path() + "/no-such-video.mp4")));
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().isEmpty(); }, 40));
    AlertView* alert = AlertView::visibleAlerts().first();
    EXPECT_EQ(alert->title(), QStringLiteral("播放失败"));
    EXPECT_FALSE(player()->overlay()->bufferLabel()->isVisible());
    // Its button leaves the player.
    QPushButton* ok = alert->findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return player() == nullptr; }, 10));
}

TEST_F(PlayerScreenTest, ADownloadedVideoPlaysWithoutAskingTheService)
{
    // A playlist under the download folder, as the queue leaves it. The
    // queue runs from launch on; made later, it would take the folder for a
    // leftover of a deleted download, since no row names it here.
    DownloadHelper::getInstance();
    const std::string folder = Setting::getDownloadingFolder() + "/7";
    std::filesystem::create_directories(folder);
    const std::string playlist = folder + "/1.m3u8";
    std::ofstream(playlist) << "#EXTM3U\n#EXT-KAVO-SEEKMODE:vexahlv\n#EXTINF:4,\n"
                            << service()->Url("/media/a/part1.hlv") << "\n#EXTINF:4,\n"
                            << service()->Url("/media/a/part2.hlv") << "\n#EXT-X-ENDLIST\n";
    auto video = std::make_shared<Video>();
    video->videoId = 7;  // the download row's id
    video->title = "离线视频";
    video->m3u8File = playlist;
    control("/control/reset");
    ASSERT_TRUE(_screens->playVideo(video, nullptr));
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }, 40)) << "the downloaded video did not play";
    EXPECT_EQ(player()->playingPath(), playlist);
    EXPECT_EQ(requestsTo("/playurl"), 0u);
    EXPECT_EQ(requestsTo("/twitter"), 0u);
    EXPECT_FALSE(player()->canDownload()) << "a downloaded playlist offered for download again";
    _screens->closePlayer();
    PumpUntil([] { return false; }, 0.5);
    EXPECT_TRUE(std::filesystem::exists(playlist)) << "closing deleted a downloaded playlist";
}

TEST_F(PlayerScreenTest, PreviousAndNextCloseTheVideoFirstAndWalkTheList)
{
    int nextPosted = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Notifications::kPlayNext, [&](const platform::Notification&) {
            nextPosted++;
            // What the delegate does: play the next entry.
            _screens->playVideo(demoVideo(), nullptr);
        });
    VideoList list = {demoVideo(), demoVideo()};
    list[1]->videoId = DEMO_VIDEO_ID + 1;
    platform::NotificationCenter::defaultCenter().post(Notifications::kPlayList, {},
                                                       {{Notifications::kVideoListKey, list}});
    ASSERT_TRUE(playPastAdvertisement(demoVideo()));
    KavoMovieViewController* first = player();
    first->seekTo(1.5);
    ASSERT_TRUE(waitFor([&] { return first->mediaPosition() >= 1.5; }));
    first->setPaused(true);
    first->overlay()->panelButtonClicked(OverlayViewController::kNext);
    EXPECT_EQ(nextPosted, 1);
    EXPECT_TRUE(first->isClosed()) << "the old player still runs";
    EXPECT_GE(storedPosition(DEMO_VIDEO_ID).value_or(0), 1500) << "position not saved before moving on";
    ASSERT_NE(player(), nullptr);
    EXPECT_NE(player(), first);

    // With one entry the list has nowhere to go.
    platform::NotificationCenter::defaultCenter().post(Notifications::kPlayList, {},
                                                       {{Notifications::kVideoListKey, VideoList{demoVideo()}}});
    KavoMovieViewController* only = player();
    only->overlay()->panelButtonClicked(OverlayViewController::kNext);
    EXPECT_EQ(nextPosted, 1);
    EXPECT_FALSE(only->isClosed());
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(PlayerScreenTest, AnAnswerAfterLeavingStartsNothing)
{
    control("/control/fault?match=/playurl&demo_stall=1500");
    ASSERT_TRUE(_screens->playVideo(demoVideo(), nullptr));
    QPointer<KavoMovieViewController> screen = player();
    _screens->closePlayer();  // the user left while the part list was on its way
    PumpUntil([] { return false; }, 4);
    EXPECT_EQ(player(), nullptr);
    EXPECT_EQ(requestsTo("/twitter"), 0u) << "the late answer went on to ask for the advertisement";
    if (screen) {
        EXPECT_FALSE(screen->hasOpened());
    }
}

TEST_F(PlayerScreenTest, MiniPlayInAFrameAndTheWholeWindow)
{
    // The detail screen's play view: 650 x 366.
    QWidget* frame = new QWidget(_window.get());
    frame->setGeometry(30, 60, 650, 366);
    frame->show();
    ASSERT_TRUE(_screens->playVideoIn(demoVideo(), frame));
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }));
    KavoMovieViewController* screen = player();
    EXPECT_EQ(screen->parentWidget(), frame);
    EXPECT_EQ(screen->geometry(), frame->rect());
    EXPECT_TRUE(screen->isMiniPlay());
    snapshot("player_mini");

    // The full-screen button takes the same player (and its GL view) to the
    // whole window, and back.
    _screens->toggleFullScreen();
    PumpUntil([] { return false; }, 0.5);
    EXPECT_EQ(screen->parentWidget(), _window.get());
    EXPECT_FALSE(screen->isMiniPlay());
    _screens->toggleFullScreen();
    PumpUntil([] { return false; }, 0.5);
    EXPECT_EQ(screen->parentWidget(), frame);
    EXPECT_EQ(player(), screen);
}

TEST_F(PlayerScreenTest, PlayListPanelClosesTheVideoAndPlaysTheEntry)
{
    int closePosted = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Notifications::kCloseVideo, [&](const platform::Notification&) { closePosted++; });
    VideoList list = {demoVideo(), demoVideo()};
    list[1]->videoId = DEMO_VIDEO_ID + 1;
    list[1]->title = "第二个节目";
    list[1]->duration = "600000";
    platform::NotificationCenter::defaultCenter().post(Notifications::kPlayList, {},
                                                       {{Notifications::kVideoListKey, list}});
    ASSERT_TRUE(playPastAdvertisement(demoVideo()));
    KavoMovieViewController* first = player();
    // The panel's head names it and closes it; each row shows its length.
    first->overlay()->showPlayList(true);
    QWidget* head = first->overlay()->playListHead();
    ASSERT_TRUE(head->isVisible());
    EXPECT_EQ(head->findChild<QLabel*>(QStringLiteral("playListTitle"))->text(), QStringLiteral("列表"));
    auto* done = head->findChild<QPushButton*>(QStringLiteral("playListDone"));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text(), QStringLiteral("完成"));
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_FALSE(first->overlay()->playListView()->isVisible());
    EXPECT_FALSE(head->isVisible());
    first->overlay()->showPlayList(true);
    QListWidget* view = first->overlay()->playListView();
    ASSERT_EQ(view->count(), 2);
    EXPECT_EQ(view->item(1)->text(), QStringLiteral("第二个节目"));
    auto* length = qobject_cast<QLabel*>(view->itemWidget(view->item(1)));
    ASSERT_TRUE(length) << "no length on the row";
    EXPECT_EQ(length->text(), OverlayText::getTimeString(600));
    snapshot("player_playlist");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualItemRect(view->item(1)).center());
    EXPECT_EQ(closePosted, 1);
    EXPECT_TRUE(first->isClosed());
    ASSERT_TRUE(waitFor([&] { return player() && player() != first && player()->video(); }));
    EXPECT_EQ(player()->video()->videoId, DEMO_VIDEO_ID + 1);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(PlayerScreenTest, APauseAdvertisementShowsWhilePausedWithItsTracking)
{
    ASSERT_TRUE(_screens->openMedia(QString::fromStdString(TestMediaTs(6))));
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }));
    // The advertisement answer names a pause advertisement: the video goes
    // on (no head advertisement), and the entry waits for a pause.
    auto entry = std::make_shared<AdEntry>();
    entry->pos = "pause";
    entry->ref = service()->Url("/media/ad/clip.mp4");
    entry->url = service()->Url("/ad/click?ad=1");
    const std::string track = service()->Url("/ad/track?ad=1&pos=pause&vid=" + std::to_string(DEMO_VIDEO_ID) + "&event=");
    entry->adStart = track + "start";
    entry->adEnd = track + "end";
    player()->requestComplete(RequestResult(AdEntryPtr(entry)), KavoMovieViewController::kContextAdEntry);
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened() && !player()->isAdPlaying(); }));
    OverlayViewController* overlay = player()->overlay();
    EXPECT_FALSE(overlay->pauseAdView()->isVisible());

    QTest::mouseClick(overlay->button(OverlayViewController::kPause), Qt::LeftButton);
    EXPECT_TRUE(overlay->pauseAdView()->isVisible()) << "no advertisement while paused";
    EXPECT_TRUE(waitFor([] { return adHit("start"); }, 20)) << "its start was not reported";
    QTest::mouseClick(overlay->button(OverlayViewController::kPlay), Qt::LeftButton);
    EXPECT_FALSE(overlay->pauseAdView()->isVisible());
    EXPECT_TRUE(waitFor([] { return adHit("end"); }, 20)) << "its end was not reported";
}

TEST_F(PlayerScreenTest, KeysThePlayerLeavesReachTheWindowOnce)
{
    ASSERT_TRUE(_screens->openMedia(QString::fromStdString(TestMediaTs(4))));
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }));
    struct Counter : QObject {
        int keys = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_X)
                keys++;
            return false;
        }
    } counter;
    _window->installEventFilter(&counter);
    // From the overlay (which has the focus) and from the screen itself: a
    // key neither handles goes on to the window, once, and comes back no more.
    QTest::keyClick(player()->overlay(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(counter.keys, 1);
    QTest::keyClick(player(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(counter.keys, 2);
    // The player's own keys still work from the screen.
    QTest::keyClick(player(), Qt::Key_Space);
    EXPECT_TRUE(player()->overlay()->paused());
    _window->removeEventFilter(&counter);
}
