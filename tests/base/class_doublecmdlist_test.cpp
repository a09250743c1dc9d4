/*
 * Checks TNapDoubleCmdList, a queue that several threads may fill while another empties it. The
 * first test covers range handling, order and TakeAll on one thread; the second runs three
 * producers against one consumer.
 */
#include "base/class_doublecmdlist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

TEST(TNapDoubleCmdList, OutOfRangeAndOrder) {
  TNapDoubleCmdList Q;
  EXPECT_EQ(Q.AddCmd(1, 10, "a", "b"), 0);
  EXPECT_EQ(Q.Add(TNapDoubleCmd{2, 20, "c", "d"}), 1);
  TNapDoubleCmd C{9, 9, "x", "y"};
  Q.GetCmd(2, C);
  EXPECT_EQ(C.Id, -1);
  EXPECT_EQ(C.Data, -1);
  EXPECT_EQ(C.Text1, "");
  EXPECT_EQ(C.Text2, "");
  Q.Delete(2);
  Q.Delete(-1);
  EXPECT_EQ(Q.GetCount(), 2);
  Q.GetCmd(0, C);
  EXPECT_EQ(C.Id, 1);
  EXPECT_EQ(C.Text2, "b");
  Q.Delete(0);
  Q.GetCmd(0, C);
  EXPECT_EQ(C.Id, 2);
  EXPECT_EQ(C.Data, 20);

  Q.AddCmd(3, 30, "e", "f");
  std::vector<TNapDoubleCmd> All = Q.TakeAll();
  // TakeAll hands over the items in order and leaves the queue empty.
  ASSERT_EQ(All.size(), 2u);
  EXPECT_EQ(All[0].Text1, "c");
  EXPECT_EQ(All[1].Id, 3);
  EXPECT_EQ(Q.GetCount(), 0);
  EXPECT_TRUE(Q.TakeAll().empty());
  Q.AddCmd(4, 0, "", "left for the destructor");
}

// Several producers post while one consumer drains, alternating the two ways of reading the queue. Every
// item arrives exactly once and each producer's items in the order they were posted.
TEST(TNapDoubleCmdList, ProducersAndDrainerOnSeveralThreads) {
  constexpr int Producers = 3, PerProducer = 20000;
  TNapDoubleCmdList Q;
  std::atomic<int> Done{0};
  std::vector<std::thread> Threads;
  for (int P = 0; P < Producers; P++)
    Threads.emplace_back([&, P] {
      for (int i = 0; i < PerProducer; i++)
        Q.AddCmd(P, i, "producer " + std::to_string(P), std::string(i % 40, 'x'));
      Done++;
    });
  // The next number expected from each producer. Id names the producer and Data counts its posts,
  // so a lost, repeated or reordered item fails the comparison in Check.
  std::vector<int> Next(Producers, 0);
  int Received = 0;
  auto Check = [&](const TNapDoubleCmd &C) {
    ASSERT_GE(C.Id, 0);
    ASSERT_LT(C.Id, Producers);
    ASSERT_EQ(C.Data, Next[C.Id]);
    ASSERT_EQ(C.Text1, "producer " + std::to_string(C.Id));
    ASSERT_EQ(C.Text2.size(), static_cast<size_t>(C.Data % 40));
    Next[C.Id]++;
    Received++;
  };
  bool UseTakeAll = false;
  while (Received < Producers * PerProducer) {
    if (UseTakeAll) {
      for (const TNapDoubleCmd &C : Q.TakeAll())
        Check(C);
    } else {
      TNapDoubleCmd C;
      for (int k = 0; k < 50; k++) {
        Q.GetCmd(0, C);
        // Producer ids start at 0, so -1 can only mean that the queue was empty.
        if (C.Id == -1)
          break;
        // Removes the item just read: only this thread deletes, and producers add at the end, so
        // index 0 hasn't changed.
        Q.Delete(0);
        Check(C);
      }
    }
    // A failed ASSERT leaves only the lambda, so without this test the loop could wait forever for
    // a count that never comes.
    if (testing::Test::HasFatalFailure())
      break;
    UseTakeAll = !UseTakeAll;
  }
  for (auto &T : Threads)
    T.join();
  EXPECT_EQ(Done.load(), Producers);
  EXPECT_EQ(Received, Producers * PerProducer);
  EXPECT_EQ(Q.GetCount(), 0);
}
