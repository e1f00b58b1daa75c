// A download that completes is told through the desktop's notification
// service on a private bus (a small stand-in server is the peer): the
// video's title, once, with an action that opens the offline library.
// Without the service, or without a bus, nobody is told and nothing breaks.
#include "tests/ui/desktop/private_bus.h"

#include "app/content/Notifications.h"
#include "app/content/Setting.h"
#include "app/download/DownloadHelper.h"
#include "app/store/DatabaseHelper.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "tests/support/main_loop.h"
#include "tests/support/range_file_server.h"
#include "tests/support/temp_dir.h"
#include "ui/desktop/DownloadNotifier.h"

#include <gtest/gtest.h>

#include <random>

namespace {

class DownloadNotifierTest : public testing::Test {
protected:
    void SetUp() override
    {
        _bus = std::make_unique<PrivateBus>();
        if (!_bus->running())
            GTEST_SKIP() << "no private session bus: " << _bus->error().toStdString();
    }

    static void postChanged(int id, int status, const std::string& name)
    {
        auto record = std::make_shared<Downloading>();
        record->id = id;
        record->status = status;
        record->name = name;
        platform::NotificationCenter::defaultCenter().post(Notifications::kDownloadingChanged, nullptr,
                                                           {{Notifications::kDownloadingChangedKey, record}});
    }

    std::unique_ptr<PrivateBus> _bus;
};

}  // namespace

TEST_F(DownloadNotifierTest, AFinishedDownloadIsToldOnceAndItsActionOpensTheOfflineLibrary)
{
    // A real download through the queue, from a file server on loopback.
    TempDir home, media;
    setenv("VEXA_HOME", home.path().c_str(), 1);
    DatabaseHelper::installAsConfigStore();
    Setting::checkDatabaseVersion();
    platform::Reachability::setShared(std::make_shared<platform::FixedReachability>(1, "eth0"));
    std::string segment(300 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : segment)
        c = char(random() & 0xff);
    ASSERT_TRUE(WriteFileBytes(media.file("part.ts"), segment));
    RangeFileServer server(media.path());
    const std::string playlist = home.file("video.m3u8");
    ASSERT_TRUE(WriteFileBytes(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + server.url("/part.ts") +
                                             "\n#EXT-X-ENDLIST\n"));

    FakeNotificationServer notifications;
    ASSERT_TRUE(notifications.registerOn(_bus->connect()));
    int opened = 0;
    DownloadNotifier notifier(_bus->connect(), [&] { opened++; });
    {
        DownloadHelper queue(0.05);
        queue.setFreeSpaceCheck([] { return true; });
        ASSERT_TRUE(queue.queue(playlist, "演示节目", "", 7, "", 1));
        ASSERT_TRUE(PumpUntil([&] { return !notifications.shown.isEmpty(); }, 60)) << "no notification";
        queue.waitUntilIdle();
    }
    ASSERT_EQ(notifications.shown.size(), 1);
    const FakeNotificationServer::Shown shown = notifications.shown.first();
    EXPECT_EQ(shown.body, QStringLiteral("演示节目"));
    EXPECT_EQ(shown.summary, QStringLiteral("下载完成"));
    EXPECT_EQ(shown.actions.value(0), QStringLiteral("default"));
    EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("vexavideo"));

    // The same record reported again is not told twice; another record's
    // progress is not told at all.
    const int id = Downloading::getDownloadingByUrl(playlist) ? Downloading::getDownloadingByUrl(playlist)->id : 1;
    postChanged(id, DownloadStatusComplete, "演示节目");
    postChanged(id + 1, DownloadStatusDownloading, "其他");
    PumpUntil([] { return false; }, 0.5);
    EXPECT_EQ(notifications.shown.size(), 1);

    // The user picks the action: the offline library opens. Another
    // program's notification, or a notification already closed, opens
    // nothing.
    notifications.invokeAction(shown.id + 100, QStringLiteral("default"));
    notifications.invokeAction(shown.id, QStringLiteral("default"));
    EXPECT_TRUE(PumpUntil([&] { return opened == 1; }, 5));
    PumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(opened, 1);

    platform::Reachability::setShared(nullptr);
    Setting::setConfigStore(nullptr);
    unsetenv("VEXA_HOME");
}

TEST_F(DownloadNotifierTest, NoServiceOrNoBusTellsNobody)
{
    // A bus without the notification service: the call fails quietly.
    int opened = 0;
    {
        DownloadNotifier notifier(_bus->connect(), [&] { opened++; });
        postChanged(1, DownloadStatusComplete, "无人接收");
        PumpUntil([] { return false; }, 0.5);
    }
    // No bus at all; and a service that arrives later hears nothing of it.
    FakeNotificationServer notifications;
    {
        DownloadNotifier notifier(QDBusConnection(QStringLiteral("never-connected")), [&] { opened++; });
        ASSERT_TRUE(notifications.registerOn(_bus->connect()));
        postChanged(2, DownloadStatusComplete, "无总线");
        PumpUntil([] { return false; }, 0.5);
    }
    EXPECT_TRUE(notifications.shown.isEmpty());
    EXPECT_EQ(opened, 0);
}
