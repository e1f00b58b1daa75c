// vexa-play against the demo service: served clips play to the end, and a
// seek reads the media with byte ranges.
#include <unistd.h>

#include <regex>

#include "tests/demo/demo_client.h"

namespace {

std::string Tool() {
    return std::string(VEXA_BINARY_DIR) + "/tools/vexa-play/vexa-play";
}

struct Played {
    int status = -1;
    std::string out;
};

Played Play(const std::string& arguments) {
    Played p;
    p.out = RunCommand("SDL_AUDIODRIVER=dummy timeout 120 '" + Tool() + "' --headless " + arguments + " 2>/dev/null; echo \"exit=$?\"");
    size_t at = p.out.rfind("exit=");
    if (at != std::string::npos)
        p.status = std::atoi(p.out.c_str() + at + 5);
    return p;
}

double SummaryValue(const std::string& out, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("summary .*" + key + "=([0-9.]+)")))
        return -1;
    return std::stod(m[1]);
}

class PlayDemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(Tool().c_str(), X_OK) != 0)
            GTEST_SKIP() << "vexa-play is not built";
        ASSERT_TRUE(service.Start());
    }
    DemoService service;
};

} // namespace

TEST_F(PlayDemoTest, ServedClipsPlayToTheEnd) {
    for (const char* path : {"/media/b/clip.mp4", "/media/c/part2.hlv"}) {
        SCOPED_TRACE(path);
        Played p = Play("'" + service.Url(path) + "'");
        EXPECT_EQ(p.status, 0) << p.out;
        EXPECT_NE(p.out.find("event 304"), std::string::npos);
        EXPECT_GT(SummaryValue(p.out, "frames"), 50);
        EXPECT_GT(SummaryValue(p.out, "duration"), 3.5);
    }
}

TEST_F(PlayDemoTest, ASeekReadsTheClipWithByteRanges) {
    DemoGet(service, "/control/reset");
    Played p = Play("--seek-at 0.5:6 '" + service.Url("/media/a/clip.mp4") + "'");
    EXPECT_EQ(p.status, 0) << p.out;
    EXPECT_NE(p.out.find("event 304"), std::string::npos);
    EXPECT_LT(SummaryValue(p.out, "frames"), 150) << "the seek skipped most of the clip";
    int ranged = 0;
    for (const auto& r : DemoJson(service, "/control/requests?path=/media/a/clip.mp4"))
        ranged += r["headers"].contains("Range");
    EXPECT_GE(ranged, 1);
}

TEST_F(PlayDemoTest, ServedPlaylistsPlayAsOneStream) {
    Played p = Play("'" + service.Url("/media/demo.m3u8") + "'");
    EXPECT_EQ(p.status, 0) << p.out;
    EXPECT_NE(p.out.find("event 304"), std::string::npos);
    // Every clip's segments, one after another: far longer than one clip.
    EXPECT_GT(SummaryValue(p.out, "position"), 12) << p.out;
}

TEST_F(PlayDemoTest, ServerSeekPlaylistAsksForTheKeyframePosition) {
    DemoGet(service, "/control/reset");
    // A slow first part: the seek target is not on disk yet, so the player
    // asks the server to start at a keyframe instead of waiting for the bytes.
    DemoGet(service, "/control/fault?match=part1.hlv&demo_rate=20000");
    Played p = Play("--seek-at 0.5:3 '" + service.Url("/media/a/parts.m3u8") + "'");
    EXPECT_EQ(p.status, 0) << p.out;
    EXPECT_NE(p.out.find("event 304"), std::string::npos);
    bool seekedOnServer = false;
    for (const auto& r : DemoJson(service, "/control/requests?path=.hlv"))
        seekedOnServer |= r.value("target", "").find("start=") != std::string::npos;
    EXPECT_TRUE(seekedOnServer);
}
