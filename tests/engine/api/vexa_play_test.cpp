#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"
#include "support/test_media.h"

namespace {

struct ToolRun {
    int status;
    std::string out;
};

ToolRun Play(const std::string& args)
{
    TempDir dir;
    std::string out = dir.file("out.txt");
    std::string command = "SDL_AUDIODRIVER=dummy timeout 60 " + std::string(VEXA_TOOLS_DIR) +
                          "/vexa-play/vexa-play " + args + " > '" + out + "' 2>/dev/null";
    int status = RunCommand(command);
    return {status, ReadFileBytes(out)};
}

TEST(VexaPlay, PlaysAFileToTheEndWithEventsAndSummary)
{
    TempDir dir;
    std::string png = dir.file("shot.png");
    WriteFileBytes(dir.file("a.srt"), "1\n00:00:00,200 --> 00:00:00,900\nHi [there]\n");
    ToolRun run = Play("--headless --subtitle '" + dir.file("a.srt") + "' --snapshot-at 0.5:'" + png + "' --seek-at 1:2 '" +
                   TestMediaTs(3) + "'");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("event 309 0\nevent 300 0\nevent 306 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("subtitle 700 Hi [there]\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("snapshot ok "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("event 310 0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("event 304 0\n"), std::string::npos) << run.out;
    size_t summary = run.out.find("summary frames=");
    ASSERT_NE(summary, std::string::npos) << run.out;
    int frames = 0, skipped = 0;
    double lateness = 0, position = 0, duration = 0;
    ASSERT_EQ(sscanf(run.out.c_str() + summary, "summary frames=%d skipped=%d max_lateness_ms=%lf position=%lf duration=%lf",
                     &frames, &skipped, &lateness, &position, &duration), 5);
    EXPECT_NEAR(frames, 50, 8);  // a second skipped by the seek
    EXPECT_NEAR(position, 3.0, 0.3);
    EXPECT_NEAR(duration, 3.0, 0.1);
    EXPECT_EQ(ReadFileBytes(png).substr(1, 3), "PNG");
}

TEST(VexaPlay, ExitCodes)
{
    struct Case { std::string args; int status; };
    const Case cases[] = {
        {"", 2},
        {"--frames", 2},
        {"--seek-at 5 x.ts", 2},
        {"--bogus x.ts", 2},
        {"--headless /nonexistent/file.ts", 1},
        {"--headless --frames 1 '" + TestMediaTs(3) + "'", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(Play(c.args).status, c.status);
    }
}

}  // namespace
