// The generated media: made once and reused, served with byte ranges, FLV
// parts seekable on the server with "start=", part lists and the live stream.
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <thread>

#include "tests/demo/demo_client.h"
#include "tests/support/temp_dir.h"

using nlohmann::json;

namespace {

// Reads the bytes straight from the shared media folder on disk, so the tests can compare what the
// service sends with what it generated.
std::string MediaFile(const std::string& relative) {
    return ReadFileBytes(DemoService::SharedMediaDir() + "/" + relative);
}

} // namespace

TEST(DemoMedia, GeneratedOnceIntoTheMediaFolderAndReusedByLaterStarts) {
    DemoService service;
    START_DEMO_SERVICE(service);
    // The manifest is stat'ed after the first start; its modification time and inode are compared
    // again after a restart.
    const std::string manifest = DemoService::SharedMediaDir() + "/manifest.json";
    struct stat before {};
    ASSERT_EQ(stat(manifest.c_str(), &before), 0);
    // Parsing with no callback and exceptions off gives a discarded value on bad JSON, which the
    // is_object check then rejects instead of the test throwing.
    json m = json::parse(ReadFileBytes(manifest), nullptr, false);
    ASSERT_TRUE(m.is_object());
    ASSERT_GE(m["clips"].size(), 2u);
    for (const auto& clip : m["clips"]) {
        // Each clip needs at least three HLS segments, exactly two FLV parts and more than five
        // seconds of length; dumping the clip shows which entry failed.
        EXPECT_GE(clip["hls"].size(), 3u) << clip.dump();
        EXPECT_EQ(clip["parts"].size(), 2u) << clip.dump();
        EXPECT_GT(clip["seconds"].get<double>(), 5.0);
    }
    // Decodable media: H.264 and AAC in every kind of container.
    for (const char* file : {"a/clip.mp4", "a/hls/seg0.ts", "a/part1.flv"}) {
        // ffprobe prints one codec name per stream as bare CSV; the checks only search for
        // substrings, so the order of the streams does not matter.
        std::string probe = RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" +
                                       DemoService::SharedMediaDir() + "/" + file + "'");
        EXPECT_NE(probe.find("h264"), std::string::npos) << file;
        EXPECT_NE(probe.find("aac"), std::string::npos) << file;
    }

    service.Stop();
    // The second start uses the same shared folder and must find the existing set instead of
    // generating it again.
    START_DEMO_SERVICE(service);
    struct stat after {};
    ASSERT_EQ(stat(manifest.c_str(), &after), 0);
    // An equal mtime rules out a rewrite in place, and an equal inode rules out the manifest being
    // replaced by a new file under the same name.
    EXPECT_EQ(before.st_mtime, after.st_mtime);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(DemoMedia, ServicesSharingAnEmptyMediaFolderEachEndWithTheCompleteSet) {
    TempDir media;
    // Two services start on the same empty folder at once; both must come up
    // with a complete, readable set, whichever finished first.
    DemoService one, two;
    bool oneUp = false, twoUp = false;
    // The second service starts on another thread while the first starts on this one, so both work
    // on the same empty "m" folder at once.
    std::thread other([&] { twoUp = two.Start("", media.file("m")); });
    oneUp = one.Start("", media.file("m"));
    // The join comes before the flags are checked, because twoUp is written by the other thread.
    other.join();
    EXPECT_TRUE(oneUp);
    EXPECT_TRUE(twoUp);
    json m = json::parse(ReadFileBytes(media.file("m/manifest.json")), nullptr, false);
    ASSERT_TRUE(m.is_object());
    EXPECT_GE(m["clips"].size(), 2u);
    for (DemoService* s : {&one, &two}) {
        // Each service must serve a clip's playlist from the shared set, whichever of the two
        // generated it.
        auto res = DemoGet(*s, "/media/c/hls/index.m3u8");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    // No half-made folders are left behind.
    std::string left = RunCommand("ls -a " + media.path());
    EXPECT_EQ(left.find(".tmp-"), std::string::npos) << left;
}

TEST(DemoMedia, ByteRangesOfMediaFiles) {
    DemoService service;
    START_DEMO_SERVICE(service);
    const std::string file = MediaFile("a/hls/seg1.ts");
    // Over 1000 bytes, every range in the table (ten bytes at offset 10, from 100 on, the last
    // seven) lies inside the file.
    ASSERT_GT(file.size(), 1000u);
    const std::string total = std::to_string(file.size());
    struct Case {
        std::string range;
        int status;
        std::string contentRange; // expected Content-Range, empty when none
        std::string body;
    };
    const Case cases[] = {
        {"", 200, "", file},
        {"bytes=10-19", 206, "bytes 10-19/" + total, file.substr(10, 10)},
        {"bytes=100-", 206, "bytes 100-" + std::to_string(file.size() - 1) + "/" + total, file.substr(100)},
        {"bytes=-7", 206, "bytes " + std::to_string(file.size() - 7) + "-" + std::to_string(file.size() - 1) + "/" + total,
         file.substr(file.size() - 7)},
        {"bytes=0-99999999", 206, "bytes 0-" + std::to_string(file.size() - 1) + "/" + total, file},
        {"bytes=" + total + "-", 416, "bytes */" + total, ""},
        {"bytes=0-1,5-6", 200, "", file}, // several ranges: the whole body
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        httplib::Headers h;
        // The empty case sends no Range header at all, so it tests the plain 200 answer rather
        // than an empty Range value.
        if (!c.range.empty())
            h.emplace("Range", c.range);
        auto res = DemoGet(service, "/media/a/hls/seg1.ts", h);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange);
        // Bodies are compared with == rather than EXPECT_EQ, so a mismatch prints only the size
        // instead of dumping binary media.
        EXPECT_TRUE(res->body == c.body) << "body of " << res->body.size() << " bytes";
        // Accept-Ranges is required on every answer that carries data; the 416 answer is not
        // checked for it.
        if (c.status != 416) {
            EXPECT_EQ(res->get_header_value("Accept-Ranges"), "bytes");
        }
    }
}

TEST(DemoMedia, HlvPartsSeekOnTheServerFromAKeyframePosition) {
    DemoService service;
    START_DEMO_SERVICE(service);
    const std::string path = DemoService::SharedMediaDir() + "/a/part1.flv";
    const std::string flv = MediaFile("a/part1.flv");
    // A keyframe about two seconds in, by its tag position.
    std::string packets = RunCommand("ffprobe -v error -select_streams v -show_entries packet=pts_time,pos,flags "
                                     "-of csv=p=0 '" + path + "'");
    long long position = 0;
    double keyTime = 0;
    // Matches ffprobe rows of "pts_time,pos,flags" whose flags begin with K, that is keyframes;
    // packets with other flags are skipped.
    std::regex line(R"(([0-9.]+),(\d+),K)");
    for (std::sregex_iterator it(packets.begin(), packets.end(), line), end; it != end; ++it) {
        double t = std::stod((*it)[1]);
        // The first keyframe at or after 1.9 seconds is taken, and its pos is the byte offset of
        // its tag in the file.
        if (t >= 1.9) {
            keyTime = t;
            position = std::stoll((*it)[2]);
            break;
        }
    }
    // The FLV header and the first previous-tag-size field take 9 + 4 = 13 bytes, so a position
    // above 13 means the seek really skips media tags.
    ASSERT_GT(position, 13) << packets;

    // Without "start", the ".hlv" address must return the ".flv" file on disk unchanged, with the
    // FLV content type.
    auto whole = DemoGet(service, "/media/a/part1.hlv");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_TRUE(whole->body == flv);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "video/x-flv");

    auto seeked = DemoGet(service, "/media/a/part1.hlv?start=" + std::to_string(position));
    ASSERT_TRUE(seeked);
    ASSERT_EQ(seeked->status, 200);
    const std::string& body = seeked->body;
    EXPECT_EQ(body.substr(0, 3), "FLV");
    // The answer has to be longer than the file's tail from the position, because a fresh FLV
    // header and the codec set-up are put in front of it.
    ASSERT_GT(body.size(), flv.size() - static_cast<size_t>(position));
    // Compares the last (size - position) bytes of the answer with the file from the position on;
    // for a 500000-byte file and position 80000, the answer must end with the file's last 420000
    // bytes.
    EXPECT_TRUE(body.compare(body.size() - (flv.size() - position), std::string::npos, flv, position) == 0)
        << "the answer must end with the file's tags from the position on";
    EXPECT_LT(body.size(), flv.size() - position + 1000) << "only the codec set-up comes in front of them";

    // The seeked stream decodes on its own and starts at the keyframe.
    TempDir tmp;
    WriteFileBytes(tmp.file("s.flv"), body);
    // The seeked bytes are written to a file of their own so ffprobe and ffmpeg read them without
    // any help from the service.
    std::string probe = RunCommand("ffprobe -v error -show_entries format=start_time -of csv=p=0 '" + tmp.file("s.flv") + "'");
    // The stream's start time must lie within 0.1 s of the chosen keyframe's pts.
    EXPECT_NEAR(std::atof(probe.c_str()), keyTime, 0.1) << probe;
    // "2>&1" folds ffmpeg's error output into the captured text, so any decode error leaves it
    // non-empty.
    std::string decode = RunCommand("ffmpeg -v error -i '" + tmp.file("s.flv") + "' -f null - 2>&1");
    EXPECT_EQ(decode, "");

    // A position inside a tag snaps back to that tag; outside the file is refused.
    auto inside = DemoGet(service, "/media/a/part1.hlv?start=" + std::to_string(position + 5));
    ASSERT_TRUE(inside);
    // An FLV tag header alone is 11 bytes, so position + 5 falls inside the keyframe's tag and
    // must give exactly the same answer.
    EXPECT_TRUE(inside->body == body);
    auto beyond = DemoGet(service, "/media/a/part1.hlv?start=" + std::to_string(flv.size() + 10));
    ASSERT_TRUE(beyond);
    // A start past the end of the file is answered 416, like an unsatisfiable byte range.
    EXPECT_EQ(beyond->status, 416);
    // The client appends "&start=" to an address that already has a query.
    auto appended = DemoGet(service, "/media/a/part1.hlv?x=1&start=" + std::to_string(position));
    ASSERT_TRUE(appended);
    EXPECT_TRUE(appended->body == body);
}

TEST(DemoMedia, PartListsNamePlayableParts) {
    DemoService service;
    START_DEMO_SERVICE(service);
    struct Case {
        long long vid;
        const char* extension;
        size_t parts;
    };
    for (const Case c : {Case{50001, ".hlv", 2}, Case{50003, ".mp4", 1}}) {
        SCOPED_TRACE(c.vid);
        auto res = DemoGet(service, "/playurl/v_play?app_key=9057261402&vid=" + std::to_string(c.vid) + "&rnd=12345");
        ASSERT_TRUE(res);
        // Each durl entry must hold order, length and a CDATA url in that sequence; only
        // whitespace is allowed between the elements.
        std::regex durl(R"(<durl>\s*<order>(\d+)</order>\s*<length>(\d+)</length>\s*<url><!\[CDATA\[([^\]]+)\]\]></url>\s*</durl>)");
        size_t n = 0;
        long long sum = 0;
        for (std::sregex_iterator it(res->body.begin(), res->body.end(), durl), end; it != end; ++it, ++n) {
            // Orders must count 1, 2, … in the order the entries appear in the answer.
            EXPECT_EQ(std::stoi((*it)[1]), static_cast<int>(n + 1));
            sum += std::stoll((*it)[2]);
            std::string url = (*it)[3];
            EXPECT_NE(url.find(c.extension), std::string::npos) << url;
            // rfind at position 0 is a prefix test: the url must start with this service's base
            // address, which is then cut off so the part can be fetched.
            ASSERT_EQ(url.rfind(service.Url(), 0), 0u) << url;
            auto part = DemoGet(service, url.substr(service.Url().size()));
            ASSERT_TRUE(part);
            EXPECT_EQ(part->status, 200) << url;
            EXPECT_GT(part->body.size(), 10000u);
        }
        EXPECT_EQ(n, c.parts) << res->body;
        // The total timelength must equal the sum of the part lengths; parts of 30000 and 25000
        // would have to give 55000.
        EXPECT_NE(res->body.find("<timelength>" + std::to_string(sum) + "</timelength>"), std::string::npos);
    }
    // A wrong application key or video id gives no parts.
    for (const char* target : {"/playurl/v_play?app_key=1&vid=50001", "/playurl/v_play?app_key=9057261402&vid=abc"}) {
        auto res = DemoGet(service, target);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body.find("<durl>"), std::string::npos) << target;
    }
}

TEST(DemoMedia, LivePlaylistSlidesWithoutEndAndItsSegmentsPlay) {
    DemoService service;
    START_DEMO_SERVICE(service);
    auto sequence = [](const std::string& m3u8) {
        // Returns the number after the 22-character "#EXT-X-MEDIA-SEQUENCE:" tag, or -1 when the
        // tag is missing; if both playlists lack it, -1 is not greater than -1 and the check
        // fails.
        size_t at = m3u8.find("#EXT-X-MEDIA-SEQUENCE:");
        return at == std::string::npos ? -1LL : std::atoll(m3u8.c_str() + at + 22);
    };
    auto first = DemoGet(service, "/live/2/index.m3u8");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body.rfind("#EXTM3U", 0), 0u);
    // A live playlist has no ENDLIST tag, so players keep reloading it.
    EXPECT_EQ(first->body.find("#EXT-X-ENDLIST"), std::string::npos);
    std::regex uri(R"((seg_\d+\.ts))");
    size_t entries = 0;
    for (std::sregex_iterator it(first->body.begin(), first->body.end(), uri), end; it != end; ++it, ++entries) {
        auto seg = DemoGet(service, "/live/2/" + std::string((*it)[1]));
        ASSERT_TRUE(seg);
        EXPECT_EQ(seg->status, 200);
        // 0x47 is the MPEG-TS sync byte that begins each packet.
        EXPECT_EQ(seg->body[0], 0x47) << "an MPEG-TS packet";
    }
    EXPECT_GE(entries, 3u);
    // One segment's time later the window has moved on.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    auto later = DemoGet(service, "/live/2/index.m3u8");
    ASSERT_TRUE(later);
    // The media sequence must grow as older segments leave the front of the window.
    EXPECT_GT(sequence(later->body), sequence(first->body));
}

TEST(DemoMedia, DemoPlaylistsResolveToServedFiles) {
    DemoService service;
    START_DEMO_SERVICE(service);
    auto demo = DemoGet(service, "/media/demo.m3u8");
    ASSERT_TRUE(demo);
    EXPECT_NE(demo->body.find("#EXT-X-ENDLIST"), std::string::npos);
    // Only lines that are absolute loopback addresses of the form <clip>/hls/segN.ts are counted;
    // the port may be any number.
    std::regex uri(R"(\nhttp://127\.0\.0\.1:\d+/media/([a-z]+/hls/seg\d+\.ts)\n)");
    size_t entries = 0;
    for (std::sregex_iterator it(demo->body.begin(), demo->body.end(), uri), end; it != end; ++it, ++entries) {
        // A HEAD request checks that each named segment is served without downloading its body.
        auto head = DemoClient(service).Head("/media/" + std::string((*it)[1]));
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200) << (*it)[1];
    }
    EXPECT_GE(entries, 6u);
    auto parts = DemoGet(service, "/media/b/parts.m3u8");
    ASSERT_TRUE(parts);
    // The parts playlist must carry the seek-mode tag and the absolute address of the ".hlv" part.
    EXPECT_NE(parts->body.find("#EXT-KAVO-SEEKMODE:vexahlv"), std::string::npos);
    EXPECT_NE(parts->body.find(service.Url("/media/b/part2.hlv")), std::string::npos);
    for (const char* target : {"/img/p3001_120160.jpg", "/img/v50001_1.jpg", "/media/a/sub.srt", "/stream/[abc].mp4"}) {
        auto res = DemoGet(service, target);
        ASSERT_TRUE(res) << target;
        EXPECT_EQ(res->status, 200) << target;
    }
    // A path that climbs out of the media folder with ".." must not be answered 200.
    auto missing = DemoGet(service, "/media/a/../../etc/passwd");
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->status, 200);
}
