// vexa-play without --headless shows its pictures in a window: the pattern's
// colours are read back from the screen while it plays.
#include "tests/support/main_loop.h"
#include "tests/support/test_media.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

bool near(QRgb pixel, int r, int g, int b)
{
    return std::abs(qRed(pixel) - r) <= 40 && std::abs(qGreen(pixel) - g) <= 40 && std::abs(qBlue(pixel) - b) <= 40;
}

}  // namespace

TEST(VexaPlayWindow, ShowsThePatternInAWindow)
{
    const std::string clip = TestMedia(
        "window_pattern.mp4",
        "-f lavfi -i color=black:s=320x180:r=25:d=6 -vf "
        "\"drawbox=x=0:y=0:w=160:h=90:c=red:t=fill,drawbox=x=160:y=0:w=160:h=90:c=lime:t=fill,"
        "drawbox=x=0:y=90:w=160:h=90:c=blue:t=fill,drawbox=x=160:y=90:w=160:h=90:c=white:t=fill\" "
        "-c:v libx264 -qp 0 -pix_fmt yuv420p");
    ASSERT_FALSE(clip.empty());
    const std::string tool = std::string(VEXA_BINARY_DIR) + "/tools/vexa-play/vexa-play";
    std::atomic<int> status{-1};
    std::thread run([&] {
        status = RunCommand("SDL_AUDIODRIVER=dummy timeout 60 '" + tool + "' --quit-after 5 '" + clip +
                            "' > /dev/null 2>&1");
    });
    // Without a window manager the window sits at the screen's top left.
    bool seen = false;
    PumpUntil(
        [&] {
            QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            seen = near(screen.pixel(240, 135), 255, 0, 0) && near(screen.pixel(720, 135), 0, 255, 0) &&
                   near(screen.pixel(240, 405), 0, 0, 255) && near(screen.pixel(720, 405), 255, 255, 255);
            return seen || status >= 0;
        },
        40);
    run.join();
    EXPECT_TRUE(seen) << "the window never showed the pattern";
    EXPECT_EQ(status.load(), 0);
}
