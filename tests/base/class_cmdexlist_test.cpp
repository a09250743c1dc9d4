#include "base/class_cmdexlist.h"

#include <gtest/gtest.h>

#include <string>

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
