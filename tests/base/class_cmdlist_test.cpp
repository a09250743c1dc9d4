/*
 * Checks TNapCmdList, a list of items with an id and a text: access outside its range, the
 * lookups, the sort, and the routines that create and free it. Each test builds its own list, and
 * Items copies one into pairs to compare content and order at once.
 */
#include "base/class_cmdlist.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int32_t, std::string>> Items(const TNapCmdList &L) {
  std::vector<std::pair<int32_t, std::string>> V;
  for (int32_t i = 0; i < L.Count; i++)
    V.push_back({L.Id(i), L.Text(i)});
  return V;
}

} // namespace

TEST(TNapCmdList, OutOfRangeIsHarmless) {
  TNapCmdList L;
  EXPECT_EQ(L.AddCmd(1, "a"), 0);
  EXPECT_EQ(L.Add(TNapCmd{2, "b"}), 1);
  EXPECT_EQ(L.AddCmd(3, "c"), 2);
  // Starts with other values to show that a failed GetCmd overwrites both fields.
  TNapCmd C{7, "stale"};
  L.GetCmd(5, C);
  EXPECT_EQ(C.id, -1);
  EXPECT_EQ(C.cmd, "");
  L.GetCmd(-1, C);
  EXPECT_EQ(C.id, -1);
  L.Delete(5);
  L.Delete(-1);
  EXPECT_EQ(L.Count, 3);
  EXPECT_EQ(L.Id(3), -1);
  EXPECT_EQ(L.Text(-1), "");
  L.GetCmd(1, C);
  EXPECT_EQ(C.id, 2);
  EXPECT_EQ(C.cmd, "b");
  L.Delete(0);
  EXPECT_EQ(Items(L), (std::vector<std::pair<int32_t, std::string>>{{2, "b"}, {3, "c"}}));
  // Get raises an error out of range, whereas Id, Text and GetCmd answer with -1 and an empty
  // text.
  EXPECT_THROW(L.Get(2), EListError);
}

TEST(TNapCmdList, LookupsMatchIdsLengthsAndCase) {
  TNapCmdList L;
  L.AddCmd(5, "mp3");
  L.AddCmd(5, "ogg");
  L.AddCmd(6, "Wav");
  L.AddCmd(5, "wav");
  EXPECT_EQ(L.IndexOfId(5), 0);
  EXPECT_EQ(L.IndexOfId(6), 2);
  EXPECT_EQ(L.IndexOfId(9), -1);
  EXPECT_EQ(L.IndexOf(5, "ogg"), 1);
  EXPECT_EQ(L.IndexOf(5, "OGG"), -1); // exact only
  EXPECT_EQ(L.IndexOf(6, "ogg"), -1);
  EXPECT_EQ(L.IndexOf(5, "wav"), 3);
  // Ignoring case, "Wav" at 2 comes before "wav" at 3; the exact search below passes over it.
  EXPECT_EQ(L.IndexOfText("WAV", true), 2);
  EXPECT_EQ(L.IndexOfText("wav", false), 3);
  EXPECT_EQ(L.IndexOfText("OGG", true), 1);
  EXPECT_EQ(L.IndexOfText("og", true), -1);
  // Four texts of three bytes each.
  EXPECT_EQ(L.TextSize(), 12);
}

TEST(TNapCmdList, SortByIdDescOrdersTextsDescendingWithinAnId) {
  TNapCmdList L;
  L.AddCmd(1, "b");
  L.AddCmd(3, "a");
  L.AddCmd(3, "c");
  L.SortByIdDesc();
  EXPECT_EQ(Items(L), (std::vector<std::pair<int32_t, std::string>>{{3, "c"}, {3, "a"}, {1, "b"}}));

  TNapCmdList M;
  // Texts are ordered by unsigned byte value: E0 is above "a", and "B" is below it.
  for (auto [Id, T] : std::vector<std::pair<int32_t, std::string>>{
           {-2, "x"}, {7, "B"}, {7, "a"}, {0, ""}, {7, "\xE0"}, {-2, "y"}, {7, "a"}})
    M.AddCmd(Id, T);
  M.SortByIdDesc();
  EXPECT_EQ(Items(M), (std::vector<std::pair<int32_t, std::string>>{
                          {7, "\xE0"}, {7, "a"}, {7, "a"}, {7, "B"}, {0, ""}, {-2, "y"}, {-2, "x"}}));
}

TEST(TNapCmdList, CreationRoutinesOwnTheItems) {
  TNapCmdList *L = NewCmdList();
  for (int i = 0; i < 100; i++)
    L->AddCmd(i, std::string(40, 'x')); // freed with the list (leak check)
  L->Clear();
  EXPECT_EQ(L->Count, 0);
  // Clear gives back the item array too, and the list must still take items afterwards.
  EXPECT_EQ(L->Capacity, 0);
  L->AddCmd(1, "again");
  FreeCmdList(L);
  FreeCmdList(nullptr);
}
