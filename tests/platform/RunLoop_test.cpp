/*
 * Runs a real QCoreApplication to check two things: closures sent with runOnMain from a worker run
 * on the main loop in sending order, and repeating and one-shot Timers fire there.
 */
#include "platform/RunLoop.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(RunLoopTest, RunOnMainKeepsOrderAndTimersFire) {
    int argc = 1;
    char name[] = "platform_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    EXPECT_TRUE(platform::isMainThread());

    std::vector<int> order;
    std::thread worker([&] {
        EXPECT_FALSE(platform::isMainThread());
        for (int i = 0; i < 3; ++i)
            platform::runOnMain([&order, i] { order.push_back(i); });
    });
    worker.join();

    int repeats = 0;
    bool oneShot = false;
    // Quit once both timers are done, whichever finishes last on a busy machine.
    auto quitWhenDone = [&] {
        if (oneShot && repeats >= 3)
            app.quit();
    };
    std::unique_ptr<platform::Timer> repeating;
    // The repeating timer stops itself on its third tick through the pointer it is stored in,
    // which is assigned before exec starts the loop.
    repeating = platform::Timer::scheduled(0.01, true, [&] {
        if (++repeats == 3)
            repeating->invalidate();
        quitWhenDone();
    });
    auto single = platform::Timer::scheduled(0.05, false, [&] {
        oneShot = true;
        quitWhenDone();
    });
    // A five-second fallback quits the loop so that a timer that never finishes fails the
    // expectations instead of hanging.
    QTimer::singleShot(5000, &app, [&] { app.quit(); });
    app.exec();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(repeats, 3);
    EXPECT_TRUE(oneShot);
}
