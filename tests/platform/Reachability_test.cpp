/*
 * Checks the reachability probes. The interface probe reports 0 or 1, with a network name exactly
 * when it is 1. A FixedReachability posts kReachabilityChangedNotification, with itself as the
 * object, only after startNotifier, only on a real change, and only through the main queue.
 */
#include "platform/Reachability.h"

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

TEST(ReachabilityTest, InterfaceProbeGivesANameExactlyWhenReachable) {
    platform::InterfaceReachability probe;
    int status = probe.currentStatus();
    EXPECT_TRUE(status == 0 || status == 1);
    EXPECT_EQ(status == 1, !probe.networkName().empty());
}

TEST(ReachabilityTest, ChangesArePostedOnTheMainLoop) {
    auto fixed = std::make_shared<platform::FixedReachability>(1, "eth0");
    int seen = 0;
    std::shared_ptr<platform::Reachability> sender;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(&seen, platform::kReachabilityChangedNotification, [&](const platform::Notification& note) {
        ++seen;
        sender = std::any_cast<std::shared_ptr<platform::Reachability>>(note.object);
    });
    fixed->set(0, "");  // not started: no notification
    fixed->startNotifier();
    fixed->set(0, "");  // no change: none either
    fixed->set(1, "wlan0");
    // set() only queues the post; runMainQueue drains it, so seen goes from 0 to 1 only there.
    EXPECT_EQ(seen, 0);  // delivered by the main loop, not inside set()
    platform::runMainQueue();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(sender, fixed);
    EXPECT_EQ(fixed->currentStatus(), 1);
    EXPECT_EQ(fixed->networkName(), "wlan0");
    center.removeObserver(&seen);
}
