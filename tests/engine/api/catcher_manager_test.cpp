// The offline queue's manager handed to the playlist player: playing a
// playlist that the queue downloads attaches to the queue's own job, and the
// files it leaves are the served ones.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <set>
#include <string>

#include "engine/api/catcher_manager.h"
#include "engine/api/ffpl_api.h"
#include "engine/support/ffp_clock.h"
#include "tests/support/player_events.h"
#include "tests/support/range_file_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

namespace {

// The contents of every file in `folder`.
std::set<std::string> FileContents(const std::string& folder)
{
    // A set, so files with identical bytes count once, and a folder that cannot be opened gives an
    // empty set.
    std::set<std::string> contents;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                contents.insert(ReadFileBytes(folder + "/" + name));
        }
        closedir(dir);
    }
    return contents;
}

TEST(CatcherManager, APlaylistPlayedWhileTheQueueDownloadsItSharesTheJob)
{
    // The last argument 0 keeps any SDL_AUDIODRIVER the environment already sets, so the dummy
    // driver is only a default.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    TempDir media;
    // 2 s parts of 6 s of media give seg0.ts to seg2.ts, the three names the hand-made playlist
    // below points to.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -y -v error -i '" + TestMediaTs(6) +
                         "' -c copy -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod -hls_segment_filename '" +
                         media.file("seg%d.ts") + "' '" + media.file("index.m3u8") + "'"),
              0);
    RangeFileServer server(media.path());
    TempDir job;
    // The playlist names each part by its full server address, so the queue must fetch the parts
    // over HTTP rather than read them from disk.
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    for (int i = 0; i < 3; i++)
        text += "#EXTINF:2.000,\n" + server.url("/seg" + std::to_string(i) + ".ts") + "\n";
    text += "#EXT-X-ENDLIST\n";
    std::string playlist = job.file("1.m3u8");
    WriteFileBytes(playlist, text);

    catcher_t* catcher = catcher_new();
    // A negative id means the queue refused the playlist.
    int32_t id = catcher_open(catcher, playlist.c_str(), job.path().c_str());
    ASSERT_GE(id, 0);
    catcher_start(catcher, id);

    PlayerEvents events;
    NullSurface surface(&events);
    RefPtr<VPlaylistCatchManager> manager = catcher_manager(catcher);
    ASSERT_TRUE(manager);
    FFPlayerHandle* handle = ffpl_open(manager, playlist.c_str(), 0, 0, &surface);
    ASSERT_NE(handle, nullptr);
    // The player found the job the queue already opened for this playlist, so the ids match.
    EXPECT_EQ(manager->FindJobByUrl(playlist.c_str())->GetId(), id);  // the queue's job, not a second one
    EXPECT_TRUE(events.WaitFor(FFP_EVENT_END, 60));
    ffpl_close(handle);

    int32_t status = 0, speed = 0, percent = 0;
    int64_t duration = 0;
    uint64_t bytes = 0;
    // The loop polls every 100 ms at most 600 times, waiting up to 60 s for the queue to report
    // 100 percent.
    for (int i = 0; i < 600 && percent < 100; i++) {
        catcher_query(catcher, id, &status, &speed, &percent, &duration, &bytes);
        if (percent < 100)
            ffp_sleep_us(100000);
    }
    EXPECT_EQ(percent, 100);
    std::set<std::string> kept = FileContents(job.path());
    // Each entry's file holds the served bytes whole, after the item's header.
    for (int i = 0; i < 3; i++) {
        std::string served = ReadFileBytes(media.file("seg" + std::to_string(i) + ".ts"));
        int holding = 0;
        for (const std::string& file : kept)
            holding += file.size() >= served.size() && file.compare(file.size() - served.size(), served.size(), served) == 0;
        EXPECT_EQ(holding, 1) << i;
    }
    // The test's reference to the manager is dropped before the catcher that supplied it is
    // closed.
    manager = nullptr;
    catcher_close(catcher);
}

}  // namespace
