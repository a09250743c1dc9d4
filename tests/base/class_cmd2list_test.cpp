/*
 * Checks TNapCmd2List, a list of items with an id, a number and a text, and LoadClientStats, which
 * fills such a list from a file. The save tests compare exact file bytes for each mode, and the
 * load tests feed hand-written lines as well as files made by the saver. Items turns a list into
 * plain rows, so that one comparison covers content and order.
 */
#include "base/class_cmd2list.h"

#include "base/quendstrings.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using Row = std::tuple<int32_t, int32_t, std::string>;

std::vector<Row> Items(const TNapCmd2List &L) {
  std::vector<Row> V;
  for (int32_t i = 0; i < L.Count; i++)
    V.push_back({L.Get(i)->Id, L.Get(i)->Data, L.Get(i)->Text});
  return V;
}

} // namespace

TEST(TNapCmd2List, AddDeleteAndIndexOf) {
  TNapCmd2List L;
  EXPECT_EQ(L.AddCmd(1, 10, "x"), 0);
  EXPECT_EQ(L.Add(TNapCmd2{1, 11, "x"}), 1);
  EXPECT_EQ(L.AddCmd(2, 10, "X"), 2);
  EXPECT_EQ(L.IndexOf(1, 11, "x"), 1);
  // The first item differs only in letter case and the third only in id, so neither may match.
  EXPECT_EQ(L.IndexOf(1, 10, "X"), -1);
  EXPECT_EQ(L.IndexOf(2, 10, "X"), 2);
  // Index 3 equals Count, one past the last item; it and -1 must be ignored.
  L.Delete(3);
  L.Delete(-1);
  EXPECT_EQ(L.Count, 3);
  L.Delete(0);
  EXPECT_EQ(Items(L), (std::vector<Row>{{1, 11, "x"}, {2, 10, "X"}}));
}

TEST(TNapCmd2List, SaveModesAndSortById) {
  TempDir Dir;
  TNapCmd2List L;
  L.AddCmd(5, 77, "WinMX");
  L.AddCmd(1, -3, "Napster v2.0 BETA");
  L.SaveToFile(Dir.File("m2.tzl"), 2);
  // Mode 2 writes id and text and mode 1 gives the same bytes here; only mode 0 adds Data between
  // them.
  EXPECT_EQ(Dir.Read("m2.tzl"), "5 WinMX\r\n1 Napster v2.0 BETA\r\n");
  L.SaveToFile(Dir.File("m1.tzl"), 1);
  EXPECT_EQ(Dir.Read("m1.tzl"), Dir.Read("m2.tzl"));
  L.SaveToFile(Dir.File("m0.tzl"), 0);
  EXPECT_EQ(Dir.Read("m0.tzl"), "5 77 WinMX\r\n1 -3 Napster v2.0 BETA\r\n");
  Dir.Write("m9.tzl", "old");
  // An unknown mode still replaces the file, leaving it empty instead of keeping "old".
  L.SaveToFile(Dir.File("m9.tzl"), 9);
  EXPECT_TRUE(Dir.Exists("m9.tzl"));
  EXPECT_EQ(Dir.Read("m9.tzl"), "");

  L.SortById();
  L.SaveToFile(Dir.File("m2.tzl"), 2);
  EXPECT_EQ(Dir.Read("m2.tzl"), "1 Napster v2.0 BETA\r\n5 WinMX\r\n");
  EXPECT_ANY_THROW(L.SaveToFile(Dir.File("no/such/dir"), 2));
}

TEST(TNapCmd2List, SortByIdIsAscendingAndKeepsEqualIdsInOrder) {
  TNapCmd2List L;
  // L.Count is read before the item is added, so Data records its original position. The two items
  // with id 2 must therefore come out as 1, then 3.
  for (int32_t Id : {4, 2, 9, 2, -1, 4})
    L.AddCmd(Id, L.Count, "");
  L.SortById();
  EXPECT_EQ(Items(L),
            (std::vector<Row>{{-1, 4, ""}, {2, 1, ""}, {2, 3, ""}, {4, 0, ""}, {4, 5, ""}, {9, 2, ""}}));
  TNapCmd2List Empty;
  Empty.SortById();
  EXPECT_EQ(Empty.Count, 0);
}

TEST(LoadClientStats, ReadsCountsAndTextsAndSkipsBadLines) {
  TempDir Dir;
  Dir.Write("clientstats.tzl", "12 Napster v2.0 BETA\r\n"
                               "x12 skipped\r\n"
                               "7 WinMX\r\n"
                               "99999999999 too big\r\n"
                               "3 \"quoted words\"\r\n");
  TNapCmd2List L;
  L.AddCmd(1, 1, "replaced");
  LoadClientStats(L, Dir.File("clientstats.tzl"), 2);
  // The old row is gone. A line that doesn't start with a number is dropped, while a count too big
  // for the field keeps its line with a count of 0.
  EXPECT_EQ(Items(L), (std::vector<Row>{{12, NickHash("Napster v2.0 BETA", true), "Napster v2.0 BETA"},
                                        {7, NickHash("WinMX", true), "WinMX"},
                                        {0, NickHash("too big", true), "too big"},
                                        {3, NickHash("quoted words", true), "quoted words"}}));
  EXPECT_EQ(L.Get(1)->Data, 5 * 256 + 'x'); // last letter lower-cased

  LoadClientStats(L, Dir.File("clientstats.tzl"), 1);
  // Mode 1 hashes the last letter as written: 5 * 256 + 88 = 1368, against 1400 for the lower-case
  // letter in mode 2.
  EXPECT_EQ(L.Get(1)->Data, 5 * 256 + 'X');

  // Mode 0 carries Data between count and text, and round-trips through the saver.
  TNapCmd2List M;
  M.AddCmd(4, -17, "lopster 1.2");
  M.AddCmd(8, 9, "nap");
  M.SaveToFile(Dir.File("m0.tzl"), 0);
  LoadClientStats(L, Dir.File("m0.tzl"), 0);
  EXPECT_EQ(Items(L), (std::vector<Row>{{4, -17, "lopster 1.2"}, {8, 9, "nap"}}));

  // A missing file must empty the list, not leave the two rows loaded before.
  LoadClientStats(L, Dir.File("missing.tzl"), 2);
  EXPECT_EQ(L.Count, 0);
}

TEST(LoadClientStats, SaveAndLoadKeepTheStatistics) {
  TempDir Dir;
  TNapCmd2List Stats;
  Stats.AddCmd(30, NickHash("Beta Client", true), "Beta Client");
  Stats.AddCmd(2, NickHash("alpha", true), "alpha");
  for (int i = 0; i < 260; i++) { // passes the throttle steps of the saver
    std::string T = "client " + std::to_string(i);
    Stats.AddCmd(i, NickHash(T, true), T);
  }
  // The ids 2 and 30 each occur twice, so the comparison also needs equal ids to keep their order
  // through saving and loading.
  Stats.SortById();
  Stats.SaveToFile(Dir.File("clientstats.tzl"), 2);
  TNapCmd2List Back;
  LoadClientStats(Back, Dir.File("clientstats.tzl"), 2);
  // Mode 2 doesn't save Data. The rows agree because the loader computes the same NickHash from
  // the text.
  EXPECT_EQ(Items(Back), Items(Stats));
}
