#include "base/class_cmdexlist.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

TEST(TNapCmdExList, AddLookupAndOutOfRange) {
  TNapCmdExList *L = GetCmdExList();
  EXPECT_EQ(L->AddCmd(1, "nick", "text"), 0);
  EXPECT_EQ(L->Add(TNapCmdEx{2, "Nick", "other"}), 1);
  EXPECT_EQ(L->IndexOfText1("Nick"), 1);
  EXPECT_EQ(L->IndexOfText1("NICK"), -1);
  TNapCmdEx C{5, "a", "b"};
  L->GetCmd(2, C);
  EXPECT_EQ(C.Id, -1);
  EXPECT_EQ(C.Text1, "");
  EXPECT_EQ(C.Text2, "");
  L->GetCmd(0, C);
  EXPECT_EQ(C.Id, 1);
  EXPECT_EQ(C.Text2, "text");
  L->Delete(2);
  L->Delete(-1);
  EXPECT_EQ(L->Count, 2);
  L->Delete(0);
  EXPECT_EQ(L->Get(0)->Text2, "other");
  ReleaseCmdExList(L);
}

TEST(TNapCmdExList, ListsAndItemsAreRecycled) {
  TNapCmdExList *L = GetCmdExList();
  L->AddCmd(1, "first", "x");
  TNapCmdEx *Item = L->Get(0);
  L->AddCmd(2, "second", "y");
  ReleaseCmdExList(L);
  EXPECT_EQ(L->Count, 0);

  TNapCmdExList *Again = GetCmdExList();
  EXPECT_EQ(Again, L); // the same list object, empty
  EXPECT_EQ(Again->Count, 0);
  // Items come back emptied, most recently released first; a list releases its last item first.
  Again->AddCmd(3, "", "");
  EXPECT_EQ(Again->Get(0), Item);
  EXPECT_EQ(Again->Get(0)->Id, 3);
  EXPECT_EQ(Again->Get(0)->Text2, "");

  TNapCmdExList *Other = GetCmdExList(); // pool now empty: a new list
  EXPECT_NE(Other, Again);
  ReleaseCmdExList(Other);
  ReleaseCmdExList(Again);
  ReleaseCmdExList(nullptr);

  TNapCmdEx *P = NewNapCmdEx();
  P->Text1 = "some long text that does not fit a short buffer";
  ReleaseNapCmdEx(P);
  EXPECT_EQ(NewNapCmdEx(), P);
  EXPECT_EQ(P->Text1, "");
  ReleaseNapCmdEx(P);

  FreeCmdExPools();
  EXPECT_EQ(CmdExItemPool, nullptr);
  EXPECT_EQ(CmdExListPool, nullptr);
  TNapCmdExList *Fresh = GetCmdExList(); // the pools come back on use
  Fresh->AddCmd(1, "a", "b");
  ReleaseCmdExList(Fresh);
  FreeCmdExPools();
}

TEST(TNapCmdExList, DestroyingAListReturnsItsItemsToThePool) {
  {
    TNapCmdExList L;
    L.AddCmd(1, "a", "b");
    L.AddCmd(2, "c", "d");
  }
  ASSERT_NE(CmdExItemPool, nullptr);
  EXPECT_GE(CmdExItemPool->Count, 2);
  FreeCmdExPools();
}

// A keyed list against a plain model: after any run of puts (new keys, repeated keys, short texts and
// texts too long to sit inside the string) and clears, it holds the same items in the same order, and
// Find agrees with the walk of IndexOfText1.
TEST(TKeyedCmdExList, MatchesAPlainListOverManyPuts) {
  TKeyedCmdExList L;
  std::vector<std::pair<std::string, int32_t>> Model; // key and id, in list order
  uint32_t Seed = 12345;
  auto Next = [&Seed] { return Seed = Seed * 1103515245u + 12345u, (Seed >> 8) % 1000; };
  auto KeyOf = [](uint32_t N) {
    return N % 2 ? "k" + std::to_string(N) : "a key long enough for a heap buffer " + std::to_string(N);
  };
  auto Check = [&](int Step) {
    SCOPED_TRACE(Step);
    ASSERT_EQ(L.Count, static_cast<int32_t>(Model.size()));
    for (size_t I = 0; I < Model.size(); I++) {
      EXPECT_EQ(L.Get(static_cast<int32_t>(I))->Text1, Model[I].first);
      EXPECT_EQ(L.Get(static_cast<int32_t>(I))->Id, Model[I].second);
    }
    for (uint32_t N = 0; N < 300; N += 7) {
      const std::string Key = KeyOf(N);
      const int32_t At = L.IndexOfText1(Key);
      const TNapCmdEx *Found = L.Find(Key);
      EXPECT_EQ(Found, At < 0 ? nullptr : L.Get(At)) << Key;
      if (Found) {
        EXPECT_EQ(Found->Text2, "line " + std::to_string(Found->Id));
      }
    }
  };
  for (int Step = 0; Step < 3000; Step++) {
    const uint32_t R = Next();
    if (R == 999) {
      L.Clear();
      Model.clear();
    } else {
      const std::string Key = KeyOf(R % 300);
      std::erase_if(Model, [&Key](const auto &M) { return M.first == Key; });
      Model.emplace_back(Key, Step);
      L.Put(Step, Key, "line " + std::to_string(Step));
    }
    if (Step % 50 == 0 || R == 999)
      Check(Step);
  }
  Check(3000);
  EXPECT_EQ(L.Find(""), nullptr);
}
