/*
 * Tests the playlist parser against files on disk. One test writes a single-entry native playlist,
 * checks its exact bytes and parses it back. It then updates that entry with a size above 4 GiB
 * and parses the file again. The other test parses a hand-written two-entry native file to check
 * its totals, index rules and URI changes, and checks that a standard M3U header is refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/playlist/playlist_parser.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(PlaylistParser, SingleEntryWrittenThenUpdatedAndReparsed)
{
    TempDir dir;
    std::string path = dir.file("1.m3u8");
    {
        auto writer = MakeRef<CPlaylistParser>();
        writer->SetHttpRange(path.c_str(), true);
        ASSERT_TRUE(WriteNativeSingle(writer.get(), path.c_str(), "http://h/movie.flv", 123456));
    }
    // The written duration is 0 and the size 123456 goes in the options line; the HTTP range flag
    // follows the URI.
    EXPECT_EQ(ReadFileBytes(path), "#KAVO-PLAYLIST\n#EXTINF: 0,\n#EXT-KAVO-OPTS: 123456,\nhttp://h/movie.flv\n"
                                   "#EXT-KAVO-HTTPRANGE:true\n#KAVO-ENDLIST\n");
    auto parser = MakeRef<CPlaylistParser>();
    ASSERT_TRUE(parser->Parse(path.c_str()));
    ASSERT_EQ(parser->GetSegmentCount(), 1);
    EXPECT_TRUE(parser->GetHttpRange());
    // The file holds no seek mode line, so none is reported.
    EXPECT_EQ(parser->GetSeekMode(), nullptr);
    SegmentInfo info;
    ASSERT_TRUE(parser->GetSegment(0, &info));
    EXPECT_STREQ(info.uri, "http://h/movie.flv");
    EXPECT_EQ(info.duration_ms, 0);
    EXPECT_EQ(info.size, 123456);
    EXPECT_TRUE(info.flag);

    parser->UpdateSegment(0, 61000, 0, 5000000000LL, 0);  // over 4 GiB: 64-bit all the way
    EXPECT_EQ(parser->GetTotalDuration(), 61000);
    EXPECT_EQ(parser->GetTotalSize(), 5000000000LL);
    auto again = MakeRef<CPlaylistParser>();
    // A fresh parser sees the update, so UpdateSegment writes through to the file.
    ASSERT_TRUE(again->Parse(path.c_str()));
    ASSERT_TRUE(again->GetSegment(0, &info));
    EXPECT_EQ(info.duration_ms, 61000);
    EXPECT_EQ(info.size, 5000000000LL);
    EXPECT_EQ(again->GetTotalDuration(), 61000);
    EXPECT_FALSE(again->Save(path.c_str()));  // nothing changed: nothing written
}

TEST(PlaylistParser, NativeIndexRulesAndHeader)
{
    TempDir dir;
    std::string path = dir.file("n.m3u8");
    WriteFileBytes(path, "#KAVO-PLAYLIST\n#EXTINF: 1000,\n#EXT-KAVO-OPTS: 10,\na.flv\n\n"
                         "#EXTINF: 2000,\n#EXT-KAVO-OPTS: 20,\nb.flv\n#KAVO-ENDLIST\n");
    auto parser = MakeRef<CPlaylistParser>();
    ASSERT_TRUE(parser->Parse(path.c_str()));
    EXPECT_EQ(parser->GetSegmentCount(), 2);
    // Totals add every entry, 1000 + 2000 and 10 + 20, although GetSegment returns only the first.
    EXPECT_EQ(parser->GetTotalDuration(), 3000);
    EXPECT_EQ(parser->GetTotalSize(), 30);
    EXPECT_EQ(parser->GetKind(), 0);
    SegmentInfo info;
    // A native playlist wraps one resource: any valid index gives the first.
    ASSERT_TRUE(parser->GetSegment(1, &info));
    EXPECT_STREQ(info.uri, "a.flv");
    // With two entries, index 2 is the first one out of range.
    EXPECT_FALSE(parser->GetSegment(2, &info));
    EXPECT_FALSE(parser->SetSegmentUri(0, nullptr));
    ASSERT_TRUE(parser->SetSegmentUri(1, "http://h/a.flv"));
    ASSERT_TRUE(parser->GetSegment(0, &info));
    EXPECT_STREQ(info.uri, "http://h/a.flv");
    EXPECT_FALSE(parser->ExportLocal(dir.file("x").c_str(), nullptr));

    WriteFileBytes(path, "#EXTM3U\n#EXTINF:1,\na.ts\n");
    // The failed parse also drops the two entries loaded before.
    EXPECT_FALSE(parser->Parse(path.c_str()));
    EXPECT_EQ(parser->GetSegmentCount(), 0);
}

}  // namespace
