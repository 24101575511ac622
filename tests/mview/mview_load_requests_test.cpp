// The thumbnail view's loading requests without an engine: what counts as new, look-ahead that
// becomes visible, the screen being complete, requests dropped when the box changes or entries
// leave, and one password question for many failed loads.
#include "mview/mview_load_requests.h"

#include <gtest/gtest.h>

TEST(MViewLoadRequests, WantedEntriesLookAheadAndTheCompleteScreen) {
    TOVMLoadRequests loads([](TOVThumbResult&, QImage&) {});
    EXPECT_TRUE(loads.Want(1, 100, false));
    EXPECT_TRUE(loads.Want(2, 10, true));
    EXPECT_FALSE(loads.Want(1, 90, false));  // known: only its priority changes
    EXPECT_EQ(loads.Pending(), 2);
    EXPECT_FALSE(loads.ScreenComplete());  // 1 is on screen and not in yet
    EXPECT_TRUE(loads.Arrived(1));
    EXPECT_FALSE(loads.Arrived(1));  // delivered once; a second result has nowhere to go
    EXPECT_TRUE(loads.ScreenComplete());
    EXPECT_FALSE(loads.Want(2, 80, false));  // the look-ahead entry scrolled into view
    EXPECT_FALSE(loads.ScreenComplete());

    loads.KeepOnly({2});
    EXPECT_TRUE(loads.Known(2));
    EXPECT_TRUE(loads.Want(3, 5, true));
    loads.KeepOnly({3});
    EXPECT_FALSE(loads.Known(2));

    EXPECT_TRUE(loads.UseBox(130, 130));  // the first box
    EXPECT_EQ(loads.Pending(), 0);       // requests for another box are dropped
    EXPECT_TRUE(loads.Want(4, 1, false));
    EXPECT_FALSE(loads.UseBox(130, 130));
    EXPECT_EQ(loads.Pending(), 1);
}

TEST(MViewLoadRequests, ManyPasswordFailuresMakeOneQuestion) {
    TOVMLoadRequests loads([](TOVThumbResult&, QImage&) {});
    TOVThumbResult failed;
    failed.Error = {TOVErrorKind::WrongPassword, "Wrong password"};
    failed.PasswordGeneration = 7;
    EXPECT_TRUE(loads.NotePasswordFailure(1, failed));
    EXPECT_FALSE(loads.NotePasswordFailure(2, failed));  // the question is already on its way
    TOVMLoadRequests::TPasswordAsk ask = loads.TakePasswordAsk();
    EXPECT_EQ(ask.Generation, 7u);
    EXPECT_EQ(ask.Why, TOVErrorKind::WrongPassword);
    EXPECT_EQ(ask.Failed.size(), 2u);
    EXPECT_TRUE(loads.NotePasswordFailure(3, failed));  // after the answer, a new question
    EXPECT_EQ(loads.TakePasswordAsk().Failed, std::vector<uint64_t>{3});
}
