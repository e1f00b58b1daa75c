/*
 * Checks RefCountImpl and RefPtr. AddRef and Release return the new count, a new object starts at
 * zero, and it is destroyed once when the count falls to 0, even under concurrent copies and
 * self-assignment.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/support/ref_count.h"

namespace {

class Counted : public RefCountImpl {
public:
    explicit Counted(std::atomic<int>* destroyed) : _destroyed(destroyed) {}
    // Counts destructions in a shared atomic so a test sees when and how often the last Release
    // deletes.
    ~Counted() override { _destroyed->fetch_add(1); }

private:
    std::atomic<int>* _destroyed;
};

TEST(RefCount, FirstAddRefGivesOneAndLastReleaseDestroysOnce)
{
    std::atomic<int> destroyed{0};
    auto* object = new Counted(&destroyed);
    EXPECT_EQ(object->AddRef(), 1);
    EXPECT_EQ(object->AddRef(), 2);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCount, ManyThreadsTakingAndDroppingReferences)
{
    std::atomic<int> destroyed{0};
    RefPtr<Counted> shared(new Counted(&destroyed));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        // Each iteration copies and assigns from shared and drops both; shared keeps the count
        // above zero throughout.
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; i++) {
                RefPtr<Counted> local(shared);
                RefPtr<Counted> copy;
                copy = local;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(destroyed.load(), 0);
    shared = nullptr;
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCount, HolderSelfAssignmentKeepsObjectAlive)
{
    std::atomic<int> destroyed{0};
    RefPtr<Counted> holder(new Counted(&destroyed));
    Counted* raw = holder.get();
    holder = raw;  // AddRef before Release keeps it alive
    RefPtr<Counted>& same = holder;
    holder = same;
    EXPECT_EQ(destroyed.load(), 0);
    RefPtr<Counted> moved(std::move(holder));
    EXPECT_FALSE(holder);
    moved = nullptr;
    EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
