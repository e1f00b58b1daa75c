// A file opened by itself resumes where it was left, across runs, with the
// history's "watched" rule; the list of places stays bounded and a damaged
// file never stops the player or spreads.
#include "tests/ui/player/player_fixture.h"

#include "ui/player/MediaPositions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

TEST_F(PlayerScreenTest, ALocalFileResumesWhereItWasLeftInTheNextRun)
{
    const std::string file = TestMediaMp4(20);
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(_screens->openMedia(QString::fromStdString(file)));
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened() && player()->duration() > 19; }, 30));
    EXPECT_LT(player()->mediaPosition(), 2) << "a file never played started elsewhere";
    player()->seekTo(8);
    ASSERT_TRUE(waitFor([&] { return player()->mediaPosition() >= 8; }, 10));
    player()->setPaused(true);
    const double left = player()->mediaPosition();
    _screens->closePlayer();
    EXPECT_NEAR(MediaPositions::positionOf(file), left * 1000, 100);
    std::optional<VideoList> history = DatabaseHelper().getVideos(2);
    EXPECT_TRUE(!history || history->empty()) << "an id-less row went into the history";

    // The next run (new player screens, the place read from the data
    // folder) resumes there, also when the file comes as a file:// address.
    _screens = std::make_unique<PlayerScreens>(_window.get());
    ASSERT_TRUE(_screens->openMedia(QUrl::fromLocalFile(QString::fromStdString(file)).toString()));
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }, 30));
    EXPECT_TRUE(waitFor([&] { return player()->mediaPosition() >= left - 0.3; }, 10)) << player()->mediaPosition();

    // Closed within the last five seconds: watched, and the next play
    // starts from the beginning.
    player()->seekTo(player()->duration() - 2);
    ASSERT_TRUE(waitFor([&] { return player()->mediaPosition() >= 17.5; }, 10));
    player()->setPaused(true);
    _screens->closePlayer();
    EXPECT_EQ(MediaPositions::positionOf(file), -1);
    ASSERT_TRUE(_screens->openMedia(QString::fromStdString(file)));
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }, 30));
    PumpUntil([] { return false; }, 0.5);
    EXPECT_LT(player()->mediaPosition(), 3);
}

TEST_F(PlayerScreenTest, PlacesStayBoundedAndADamagedListIsReplacedWhole)
{
    const std::string path = MediaPositions::filePath();
    struct Case {
        const char* name;
        std::string text;
    } damaged[] = {{"empty", ""},
                   {"not JSON", "\x01\x02 garbage {"},
                   {"an object", "{\"key\":\"/a.mp4\",\"position\":5}"},
                   {"bad entries", "[{\"key\":5},{\"position\":\"x\"},{\"key\":\"/a.mp4\",\"position\":-7},"
                                   "{\"key\":\"/b.mp4\",\"position\":1200}]"}};
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(path, c.text));
        EXPECT_EQ(MediaPositions::positionOf("/a.mp4"), 0);
        ASSERT_TRUE(MediaPositions::keep("/c.mp4", 3000));
        EXPECT_EQ(MediaPositions::positionOf("/c.mp4"), 3000);
        // What was sound in the old list is kept.
        EXPECT_EQ(MediaPositions::positionOf("/b.mp4"), std::string(c.name) == "bad entries" ? 1200 : 0);
    }

    // The most recent few hundred stay; one kept again moves to the front
    // and is not listed twice.
    std::filesystem::remove(path);
    const int total = int(MediaPositions::kMaxEntries) + 5;
    for (int i = 0; i < total; i++)
        ASSERT_TRUE(MediaPositions::keep("/v/" + std::to_string(i) + ".mp4", 1000 + i));
    EXPECT_EQ(MediaPositions::positionOf("/v/4.mp4"), 0);
    EXPECT_EQ(MediaPositions::positionOf("/v/5.mp4"), 1005);
    EXPECT_EQ(MediaPositions::positionOf("/v/" + std::to_string(total - 1) + ".mp4"), 1000 + total - 1);
    ASSERT_TRUE(MediaPositions::keep("/v/5.mp4", -1));
    ASSERT_TRUE(MediaPositions::keep("/v/new.mp4", 10));
    EXPECT_EQ(MediaPositions::positionOf("/v/5.mp4"), -1);
    EXPECT_EQ(MediaPositions::positionOf("/v/6.mp4"), 0) << "the oldest should have gone";
    const QJsonDocument list = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFileBytes(path)));
    EXPECT_EQ(list.array().size(), int(MediaPositions::kMaxEntries));

    // Only a record that is nothing but an address is kept by address.
    Video bare, service, clip;
    bare.m3u8File = service.m3u8File = clip.m3u8File = "/x.mp4";
    service.videoId = 12;
    clip.scid = "abc";
    EXPECT_EQ(MediaPositions::keyOf(bare), "/x.mp4");
    EXPECT_EQ(MediaPositions::keyOf(service), "");
    EXPECT_EQ(MediaPositions::keyOf(clip), "");
}
