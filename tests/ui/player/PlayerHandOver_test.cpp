// The hand-overs of the player, stressed: a video opened, its advertisement
// ended, the video taking over, a new video replacing it, closing, with
// clicks and keys landing at random moments in between. Under the
// sanitizers this finds what one happy run never shows: a handle, surface or
// delegate used by one player object after the next one took it over.
#include "tests/ui/player/player_fixture.h"

#include <random>

namespace {

int stressRounds()
{
    const QByteArray rounds = qgetenv("VEXA_HANDOVER_ROUNDS");
    return rounds.isEmpty() ? 30 : std::max(1, rounds.toInt());
}

}  // namespace

TEST_F(PlayerScreenTest, HandOversUnderRandomClicksAndKeys)
{
    QWidget frame(_window.get());
    frame.setGeometry(10, 56, 650, 366);
    frame.show();
    const unsigned seed = unsigned(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto pause = [&](int maxMs) { PumpUntil([] { return false; }, pick(maxMs + 1) / 1000.0); };

    auto poke = [&] {
        KavoMovieViewController* screen = player();
        if (!screen)
            return;
        switch (pick(7)) {
        case 0: QTest::mouseClick(screen->overlay(), Qt::LeftButton, {}, screen->overlay()->rect().center()); break;
        case 1: QTest::keyClick(screen->overlay(), Qt::Key_Space); break;
        case 2: QTest::keyClick(screen->overlay(), Qt::Key_Right); break;
        case 3: QTest::keyClick(screen->overlay(), Qt::Key_Left); break;
        case 4: screen->overlay()->panelButtonClicked(OverlayViewController::kBack); break;  // ends the advertisement
        case 5: screen->seekTo(pick(8)); break;
        default: screen->setPaused(!screen->overlay()->paused()); break;
        }
    };

    const int rounds = stressRounds();
    int opened = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        VideoPtr video = demoVideo();
        const bool embedded = pick(2) == 0;
        ASSERT_TRUE(embedded ? _screens->playVideoIn(video, &frame) : _screens->playVideo(video, nullptr));
        // Into the advertisement, or not even that far.
        if (pick(4) != 0)
            waitFor([&] { return player() && player()->hasOpened(); }, 20);
        for (int pokes = pick(4); pokes > 0; --pokes) {
            pause(400);
            poke();
        }
        // The hand-over to the video, sometimes with a key on its heels.
        if (player() && player()->isAdPlaying() && pick(3) != 0) {
            player()->overlay()->panelButtonClicked(OverlayViewController::kBack);
            if (pick(2) == 0)
                poke();
            if (waitFor([&] { return player() && !player()->isAdPlaying() && player()->hasOpened(); }, 20))
                ++opened;
        }
        for (int pokes = pick(4); pokes > 0; --pokes) {
            pause(300);
            poke();
        }
        // Leave: closed, or replaced by the next round's video at once.
        if (pick(2) == 0) {
            _screens->closePlayer();
            pause(100);
        }
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
    }
    _screens->closePlayer();
    PumpUntil([] { return false; }, 0.3);
    // The rounds did hand over, not only fail early.
    EXPECT_GT(opened, rounds / 4);
}
