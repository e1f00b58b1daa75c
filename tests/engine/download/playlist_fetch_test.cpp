/*
 * Drives PlaylistFetch against a scripted HTTP server. A ranged playlist reply must be saved with
 * extra tags. A media reply must be recognized and not saved. Abort called from another thread
 * must end a fetch whose server stalls, and it must leave no file behind. Reply builds a raw
 * HTTP/1.1 response whose Content-Length matches its body.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "engine/download/playlist_fetch.h"
#include "tests/engine/download/download_test_util.h"
#include "tests/support/scripted_server.h"

namespace {

std::string Reply(const std::string& status, const std::string& headers, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" +
           body;
}

TEST(PlaylistFetch, KeepsAWholePlaylistWithItsTagsAndTellsMediaApart)
{
    TempDir dir;
    const std::string list = "#EXTM3U\n#EXTINF:4,\na.ts\n#EXTINF:4,\nb.ts\n#EXT-X-ENDLIST\n";
    {
        // A 206 reply whose Content-Range covers the whole body is what these assertions pair with
        // ranges() being true, and the request itself must have asked for bytes=0-.
        ScriptedServer server({Reply("206 Partial Content",
                                     "Content-Range: bytes 0-" + std::to_string(list.size() - 1) + "/" +
                                         std::to_string(list.size()) + "\r\n",
                                     list)});
        PlaylistFetch fetch(server.url("/list.m3u8").c_str());
        EXPECT_EQ(fetch.Fetch(dir.file("1.m3u8")), PLAYLIST_FETCH_PLAYLIST);
        EXPECT_TRUE(fetch.ranges());
        // The saved copy is the body plus a newline and two tags: one records range support, the
        // other the URL the playlist came from.
        EXPECT_EQ(ReadFileBytes(dir.file("1.m3u8")),
                  list + "\n#EXT-KAVO-HTTPRANGE:true\n#EXT-KAVO-HTTPREDIRECTURL:" + server.url("/list.m3u8"));
        EXPECT_NE(server.requests()[0].find("Range: bytes=0-\r\n"), std::string::npos);
    }
    {
        std::string flv = "FLV\x01\x05" + std::string(300, 'x');
        ScriptedServer server({Reply("200 OK", "", flv)});
        PlaylistFetch fetch(server.url("/clip.flv").c_str());
        // A plain 200 reply gives ranges() false, and size() reports the body length, 5 + 300 =
        // 305 bytes.
        EXPECT_EQ(fetch.Fetch(dir.file("2.m3u8")), PLAYLIST_FETCH_MEDIA);
        EXPECT_FALSE(fetch.ranges());
        EXPECT_EQ(fetch.size(), flv.size());
        EXPECT_NE(access(dir.file("2.m3u8").c_str(), F_OK), 0);  // media is not saved here
    }
}

TEST(PlaylistFetch, AbortFromAnotherThreadEndsAStalledFetch)
{
    TempDir dir;
    // The reply promises 5000 bytes but sends only one line, and stall keeps the connection open,
    // so Fetch stays blocked reading.
    ScriptedReply silent("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n#EXTM3U\n");
    silent.stall = true;
    ScriptedServer server({silent});
    PlaylistFetch fetch(server.url("/list.m3u8").c_str());
    std::thread aborter([&] {
        WaitFor([&] { return !server.requests().empty(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the fetch is waiting for bytes now
        fetch.Abort();
    });
    EXPECT_EQ(fetch.Fetch(dir.file("1.m3u8")), PLAYLIST_FETCH_ABORTED);
    aborter.join();
    EXPECT_NE(access(dir.file("1.m3u8").c_str(), F_OK), 0);
    // Neither the target file nor its .part working file may remain after an abort.
    EXPECT_NE(access(dir.file("1.m3u8.part").c_str(), F_OK), 0);
}

}  // namespace
