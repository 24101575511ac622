// The engine's queue alone: the order in which requests go to workers, over all archives and
// within one; requests set aside until their archive can serve them; and the kept pictures'
// shared budget.
#include "thumbnails/thumbnail_queue.h"

#include <gtest/gtest.h>

#include "image/ov_bitmap.h"
#include "thumbnails/kept_thumbnails.h"

namespace {

std::shared_ptr<TOVThumbArchive> NewArchive() {
    return std::make_shared<TOVThumbArchive>(std::make_shared<TOVKeptThumbnails::TBudget>());
}

TOVThumbPending& Queue(TOVThumbQueue& queue, uint64_t id, int priority, std::shared_ptr<TOVThumbArchive> archive) {
    TOVThumbRequest request;
    request.Id = id;
    request.Priority = priority;
    TOVThumbPending& pending = queue.Add(request);
    pending.archive = std::move(archive);
    queue.Enqueue(id, pending);
    return pending;
}

std::vector<uint64_t> Order(const TOVThumbQueue& queue) {
    std::vector<uint64_t> ids;
    for (auto place = queue.FirstQueued(); place; place = queue.QueuedAfter(*place)) ids.push_back(TOVThumbQueue::IdAt(*place));
    return ids;
}

std::vector<uint64_t> OrderOf(const TOVThumbArchive& archive) {
    std::vector<uint64_t> ids;
    for (auto place = TOVThumbQueue::FirstQueuedOf(archive); place; place = TOVThumbQueue::QueuedOfAfter(archive, *place))
        ids.push_back(TOVThumbQueue::IdAt(*place));
    return ids;
}

}  // namespace

TEST(ThumbnailQueue, GoesByPriorityThenByAskingOverAllArchivesAndWithinEach) {
    TOVThumbQueue queue;
    auto a = NewArchive(), b = NewArchive();
    Queue(queue, 1, 0, a);
    Queue(queue, 2, 5, b);
    Queue(queue, 3, 0, nullptr);  // a plain file
    Queue(queue, 4, 5, a);
    Queue(queue, 5, 9, b);
    EXPECT_EQ(Order(queue), (std::vector<uint64_t>{5, 2, 4, 1, 3}));
    EXPECT_EQ(OrderOf(*a), (std::vector<uint64_t>{4, 1}));
    EXPECT_EQ(OrderOf(*b), (std::vector<uint64_t>{5, 2}));

    // Re-prioritised, replaced, started and forgotten: both orders follow.
    queue.SetPriority(1, 7);
    EXPECT_EQ(Order(queue), (std::vector<uint64_t>{5, 1, 2, 4, 3}));
    EXPECT_EQ(OrderOf(*a), (std::vector<uint64_t>{1, 4}));
    queue.Start(5, *queue.Find(5));
    queue.Erase(4);
    Queue(queue, 2, 1, a);  // the same id, now for the other archive
    EXPECT_EQ(Order(queue), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(OrderOf(*a), (std::vector<uint64_t>{1, 2}));
    EXPECT_TRUE(OrderOf(*b).empty());
}

TEST(ThumbnailQueue, RequestsSetAsideLeaveTheQueueUntilTheirArchiveQueuesThemAgain) {
    TOVThumbQueue queue;
    auto opening = NewArchive(), other = NewArchive();
    for (uint64_t id = 1; id <= 3; ++id) Queue(queue, id, 10, opening);
    Queue(queue, 4, 0, other);
    // The first queued request is always one that can run: nothing set aside is passed over.
    for (uint64_t id = 1; id <= 3; ++id) queue.SetAside(id, *queue.Find(id));
    EXPECT_EQ(Order(queue), (std::vector<uint64_t>{4}));
    EXPECT_TRUE(OrderOf(*opening).empty());

    // Meanwhile one is re-prioritised and one cancelled; the rest come back in their order.
    queue.SetPriority(3, 20);
    queue.Erase(2);
    EXPECT_FALSE(opening->setAside.count(2));
    queue.QueueSetAside(*opening);
    EXPECT_EQ(Order(queue), (std::vector<uint64_t>{3, 1, 4}));
    EXPECT_EQ(OrderOf(*opening), (std::vector<uint64_t>{3, 1}));
    EXPECT_TRUE(opening->setAside.empty());
}

TEST(KeptThumbnails, CountAgainstASharedBudgetUntilTheyGo) {
    auto budget = std::make_shared<TOVKeptThumbnails::TBudget>();
    budget->limit = 3 * 10 * 10 * 4;  // three thumbnails of 10 x 10
    TOVThumbRequest box;
    box.BoxWidth = box.BoxHeight = 10;
    TOVThumbResult made;
    auto bitmap = std::make_shared<TOVBitmap>();
    ASSERT_TRUE(bitmap->Allocate(10, 10, ov24RGB));
    made.Bitmap = bitmap;
    {
        TOVKeptThumbnails first(budget), second(budget);
        first.MakeFor(box), second.MakeFor(box);
        EXPECT_TRUE(first.Keep(1, box, made));
        EXPECT_TRUE(first.Keep(2, box, made));
        EXPECT_TRUE(second.Keep(1, box, made));
        EXPECT_FALSE(second.Keep(2, box, made)) << "the budget is spent";
        EXPECT_TRUE(first.Has(2, box));

        // Another way of making it is another thumbnail.
        TOVThumbRequest enlarged = box;
        enlarged.Enlarge = true;
        EXPECT_FALSE(first.Find(1, enlarged));
        EXPECT_FALSE(first.Keep(3, enlarged, made));
        first.MakeFor(enlarged);  // what was made for the old box goes
        EXPECT_FALSE(first.Has(1, box));
        EXPECT_EQ(budget->used.load(), size_t(10 * 10 * 4));
    }
    EXPECT_EQ(budget->used.load(), 0u) << "an archive's kept pictures are given back when its state goes";
}
