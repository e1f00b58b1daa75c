// vexa-download against the demo service: its HLS playlist, a part list
// turned into a local playlist as the player screen does, and downloads that
// meet failing and dropped segments.
#include <unistd.h>

#include <regex>

#include "app/content/WebApi.h"

#include "tests/demo/demo_client.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Tool() {
    return std::string(VEXA_BINARY_DIR) + "/tools/vexa-download/vexa-download";
}

// Runs the tool; returns its exit status, or -1 when it could not run.
int Download(const std::string& url, const std::string& dir) {
    std::string out = RunCommand("timeout 120 '" + Tool() + "' --json --quiet '" + url + "' '" + dir + "' >/dev/null 2>&1; echo $?");
    return out.empty() ? -1 : std::atoi(out.c_str());
}

// The segment bytes of an item file: what follows its header.
std::string ItemPayload(const std::string& path) {
    std::string item = ReadFileBytes(path);
    if (item.size() < 22)
        return "";
    uint32_t header = static_cast<uint8_t>(item[10]) | static_cast<uint8_t>(item[11]) << 8 |
                      static_cast<uint8_t>(item[12]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(item[13])) << 24;
    return header <= item.size() ? item.substr(header) : "";
}

// The media files a playlist names, in order, as paths in the media folder.
std::vector<std::string> PlaylistFiles(const std::string& m3u8) {
    std::vector<std::string> files;
    std::regex uri(R"(/media/([a-z]+/[^\s]+))");
    for (std::sregex_iterator it(m3u8.begin(), m3u8.end(), uri), end; it != end; ++it) {
        std::string f = (*it)[1];
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".hlv") == 0)
            f.replace(f.size() - 4, 4, ".flv");
        files.push_back(DemoService::SharedMediaDir() + "/" + f);
    }
    return files;
}

void ExpectDownloaded(const std::string& dir, const std::vector<std::string>& sources) {
    ASSERT_FALSE(sources.empty());
    for (size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i]);
        std::string payload = ItemPayload(dir + "/" + std::to_string(i) + ".mav");
        std::string source = ReadFileBytes(sources[i]);
        EXPECT_EQ(payload.size(), source.size());
        EXPECT_TRUE(payload == source);
    }
}

class DownloadDemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(Tool().c_str(), X_OK) != 0)
            GTEST_SKIP() << "vexa-download is not built";
        ASSERT_TRUE(service.Start());
    }
    DemoService service;
    TempDir jobs;
};

} // namespace

TEST_F(DownloadDemoTest, DemoPlaylistDownloadsWholeAndByteIdentical) {
    auto playlist = DemoGet(service, "/media/demo.m3u8");
    ASSERT_TRUE(playlist);
    EXPECT_EQ(Download(service.Url("/media/demo.m3u8"), jobs.file("job")), 0);
    ExpectDownloaded(jobs.file("job"), PlaylistFiles(playlist->body));
}

TEST_F(DownloadDemoTest, PartListTurnedIntoALocalPlaylistDownloads) {
    auto xml = DemoGet(service, "/playurl/v_play?app_key=9057261402&vid=50002&rnd=7");
    ASSERT_TRUE(xml);
    PlayItemList parts = std::get<PlayItemList>(WebApi::parse(xml->body, 18, 12));
    ASSERT_EQ(parts.size(), 2u);
    std::string m3u8 = PlayItem::m3u8Text(parts);
    ASSERT_TRUE(WriteFileBytes(jobs.file("50002.m3u8"), m3u8));
    EXPECT_EQ(Download(jobs.file("50002.m3u8"), jobs.file("job")), 0);
    ExpectDownloaded(jobs.file("job"), PlaylistFiles(m3u8));
}

TEST_F(DownloadDemoTest, FailingAndDroppedSegmentsAreRetriedToACompleteDownload) {
    auto playlist = DemoGet(service, "/media/a/hls/index.m3u8");
    ASSERT_TRUE(playlist);
    // The clip's own playlist names its segments relative to itself.
    std::string m3u8 = std::regex_replace(playlist->body, std::regex(R"((seg\d+\.ts))"), service.Url("/media/a/hls/$1"));
    ASSERT_TRUE(WriteFileBytes(jobs.file("a.m3u8"), m3u8));
    DemoGet(service, "/control/fault?match=a/hls/seg1.ts&demo_fail=503&times=2");
    DemoGet(service, "/control/fault?match=a/hls/seg2.ts&demo_drop=20000&times=1");
    EXPECT_EQ(Download(jobs.file("a.m3u8"), jobs.file("job")), 0);
    ExpectDownloaded(jobs.file("job"), PlaylistFiles(m3u8));
    auto seen = DemoJson(service, "/control/requests?path=a/hls/seg1.ts");
    EXPECT_GE(seen.size(), 3u) << "two failures, then the segment";
}
