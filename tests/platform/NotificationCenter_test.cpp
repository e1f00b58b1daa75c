/*
 * Exercises NotificationCenter delivery. Observers are keyed by an owner pointer and a name,
 * receive only posts of their name, and are called during post() on the posting thread with the
 * userInfo map. Removing an observer, even from inside its own callback, stops later deliveries.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenterTest, DeliversByNameOnPostingThreadWithPayload) {
    NotificationCenter center;
    int a = 0, b = 0;
    std::thread::id deliveredOn;
    std::string payload;
    center.addObserver(&a, "notify_x", [&](const Notification& note) {
        ++a;
        deliveredOn = std::this_thread::get_id();
        payload = std::any_cast<std::string>(note.userInfo.at("key"));
    });
    center.addObserver(&b, "notify_y", [&](const Notification&) { ++b; });
    // Posting from a second thread and comparing thread ids shows the callback runs inside post()
    // itself, before the thread is joined.
    std::thread poster([&] { center.post("notify_x", {}, {{"key", std::string("value")}}); });
    std::thread::id posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(deliveredOn, posterId);
    EXPECT_EQ(payload, "value");

    center.removeObserver(&a, "notify_x");
    center.post("notify_x");
    EXPECT_EQ(a, 1);
}

TEST(NotificationCenterTest, ObserverMayRemoveItselfWhileBeingCalled) {
    NotificationCenter center;
    int calls = 0;
    center.addObserver(&calls, "n", [&](const Notification&) {
        ++calls;
        // Removing by owner alone drops every name of that owner, so the second post finds no
        // observer.
        center.removeObserver(&calls);
    });
    center.post("n");
    center.post("n");
    EXPECT_EQ(calls, 1);
}
