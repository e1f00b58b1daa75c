/*
 * Checks MessageQueue, a bounded first-in first-out queue of type, arg and data messages. Pop
 * returns 0 and leaves its argument alone when the queue is empty, a full queue drops its oldest
 * message, order holds when storage wraps, and concurrent pushes keep each producer's order.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/support/message_queue.h"

namespace {

TEST(MessageQueue, EmptyPopLeavesMessageUntouched)
{
    MessageQueue queue;
    Message out{7, 8, &out};
    EXPECT_EQ(queue.pop(&out), 0);
    EXPECT_EQ(out.type, 7);
    EXPECT_EQ(out.arg, 8);
    EXPECT_EQ(out.data, &out);
}

TEST(MessageQueue, FullQueueDropsItsOldest)
{
    MessageQueue queue;
    for (int i = 0; i < 100; i++)
        queue.push(i, i * 10, nullptr);
    Message out{};
    std::vector<int> types;
    while (queue.pop(&out))
        types.push_back(out.type);
    ASSERT_EQ(types.size(), 99u);
    EXPECT_EQ(types.front(), 1);  // the first push was dropped
    EXPECT_EQ(types.back(), 99);
    EXPECT_EQ(queue.pop(&out), 0);
}

TEST(MessageQueue, KeepsOrderAcrossWrapAround)
{
    MessageQueue queue;
    Message out{};
    int expected = 0;
    // Draining after every third push walks the storage around many times over 350 messages.
    for (int i = 0; i < 350; i++) {
        queue.push(i, 0, nullptr);
        if (i % 3 == 2) {
            while (queue.pop(&out))
                EXPECT_EQ(out.type, expected++);
        }
    }
    while (queue.pop(&out))
        EXPECT_EQ(out.type, expected++);
    EXPECT_EQ(expected, 350);
}

TEST(MessageQueue, ManyProducersOneConsumer)
{
    MessageQueue queue;
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; t++)
        producers.emplace_back([&queue, t] {
            for (int i = 0; i < 5000; i++)
                queue.push(t, i, nullptr);
        });
    int popped = 0;
    int last[4] = {-1, -1, -1, -1};
    Message out{};
    for (auto& producer : producers)
        producer.join();
    while (queue.pop(&out)) {
        // Drops may skip messages, but each producer's messages stay in order.
        EXPECT_GT(out.arg, last[out.type]);
        last[out.type] = out.arg;
        popped++;
    }
    // 20000 messages went in, but no more than the 99 a full queue holds can remain.
    EXPECT_LE(popped, 99);
}

}  // namespace
