#include "state/keywords.h"

#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "state/blocks.h"
#include "state/keywords_check.h"
#include "state/share.h"
#include "state/users.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

class KeywordsTest : public testing::Test {
protected:
  void SetUp() override {
    Running = true;
    InitKeywords();
  }
  void TearDown() override {
    FreeBlocks();
    FreeKeywords();
    Running = false;
  }

  // Shares Path in List like the sharing handler does; nil when the index refused it.
  static TShare *AddPath(TShareList &List, TLocalUser *Owner, std::string_view Path, int32_t Category) {
    std::string_view Dir, Name;
    SplitPath(Path, Dir, Name);
    TShare *S = NewShare(Name);
    S->Owner = Owner;
    S->DirIndex = static_cast<uint16_t>(List.DirIndex(Dir));
    S->Info = PackShareInfo(128, 44100, 200, 0, true);
    if (!IndexShare(Path, Category, Owner, S)) {
      DisposeShare(S);
      return nullptr;
    }
    List.Add(S);
    return S;
  }

  // The shares of a keyword in search order.
  static std::vector<TShare *> Walk(const TKeyword *K) {
    std::vector<TShare *> V;
    KWList_ForEachShare(K, [&](TShare *S) {
      V.push_back(S);
      return true;
    });
    return V;
  }
};

// Single-keyword shares, stored by hand (not in any list) for the block-level tests.
struct TLoneShares {
  std::vector<TShare *> All;
  ~TLoneShares() {
    for (TShare *S : All)
      DisposeShare(S);
  }
  TShare *Add(TKeyword *K) {
    TShare *S = NewShare("s" + std::to_string(All.size()), 1);
    SetShareKeywordSlots(S, 1);
    const TKeywordBlock *B = KWList_AddShare(K, S);
    S->Keywords()[0] = {K->id, B ? B->id : 0};
    All.push_back(S);
    return S;
  }
  void Delete(TShare *S) {
    KWList_DeleteShare(PairKeyword(S->Keywords()[0]), PairBlock(S->Keywords()[0]), S);
    All.erase(std::find(All.begin(), All.end(), S));
    DisposeShare(S);
  }
};

// The storage rules written the plain way, to compare the index's block layout (and so the order of
// search results) with.
struct TModelKeyword {
  struct TBlock {
    std::array<TShare *, 29> Items{};
    int Count = 0;
  };
  std::list<TBlock *> Full, Incomplete;
  int Count = 0, Total = 0, Available = 0;
  std::map<TShare *, TBlock *> Where;

  ~TModelKeyword() {
    for (TBlock *B : Full)
      delete B;
    for (TBlock *B : Incomplete)
      delete B;
  }
  static int FreeSlot(const TBlock *B) {
    for (int I = 0; I < 29; I++)
      if (!B->Items[I])
        return I;
    return -1;
  }
  void Add(TShare *S) {
    Where[S] = nullptr;
    if (Count >= 8000 && Available == 0) {
      Total++;
      return;
    }
    Total++;
    Count++;
    if (Available > 0) {
      TBlock *B = Incomplete.front();
      B->Items[FreeSlot(B)] = S;
      Available--;
      Where[S] = B;
      if (++B->Count == 29) {
        Incomplete.pop_front();
        Full.push_front(B);
      }
      return;
    }
    auto *B = new TBlock();
    B->Items[0] = S;
    B->Count = 1;
    Incomplete.push_front(B);
    Available += 28;
    Where[S] = B;
  }
  void Delete(TShare *S) {
    TBlock *B = Where[S];
    Where.erase(S);
    Total--;
    if (!B)
      return;
    const bool WasFull = B->Count == 29;
    *std::find(B->Items.begin(), B->Items.end(), S) = nullptr;
    B->Count--;
    Count--;
    Available++;
    if (WasFull) {
      Full.remove(B);
      Incomplete.push_front(B);
      return;
    }
    if (B->Count > 0) {
      if (B->Count > 10 || Available < 30)
        return;
      for (int Slot = 0; Slot < 29; Slot++) {
        if (!B->Items[Slot])
          continue;
        TBlock *T = Incomplete.front();
        if (T == B)
          T = Incomplete.size() > 1 ? *std::next(Incomplete.begin()) : nullptr;
        if (!T || T->Count >= 29)
          break;
        T->Items[FreeSlot(T)] = B->Items[Slot];
        Where[B->Items[Slot]] = T;
        B->Items[Slot] = nullptr;
        B->Count--;
        if (++T->Count == 29) {
          Incomplete.remove(T);
          Full.push_front(T);
        }
      }
      if (B->Count > 0)
        return;
    }
    Available -= 29;
    Incomplete.remove(B);
    delete B;
  }
};

// Block by block, slot by slot, both lists.
void ExpectSameLayout(const TKeyword *K, const TModelKeyword &M) {
  ASSERT_EQ(K->count, M.Count);
  ASSERT_EQ(K->total, M.Total);
  ASSERT_EQ(K->available, M.Available);
  auto Compare = [](const TKeywordBlock *B, const std::list<TModelKeyword::TBlock *> &Blocks) {
    for (const TModelKeyword::TBlock *MB : Blocks) {
      ASSERT_NE(B, nullptr);
      for (int I = 0; I < KeywordBlockSlots; I++)
        ASSERT_EQ(I < B->capacity ? B->share(I) : nullptr, MB->Items[I]) << "slot " << I;
      B = B->next;
    }
    ASSERT_EQ(B, nullptr);
  };
  Compare(K->full, M.Full);
  Compare(K->incomplete, M.Incomplete);
}

} // namespace

// Random sharing and unsharing across connections and categories, checked against every rule of the
// index after each step, until the last share leaves an empty table.
TEST_F(KeywordsTest, RandomAddDeleteKeepsEveryInvariant) {
  const char *Vocabulary[] = {"love",  "rock", "live",  "mix",  "the",  "of",
                              "a1",    "dj",   "Remix", "best", "club", "extraordinarily_long_word",
                              "night", "90s"};
  const char *Dirs[] = {"c:\\mp3\\", "d:/music/rock/", "/home/x/live set/", "e:\\"};
  const int32_t Categories[] = {0, 6, 11, 26};
  std::mt19937 Rng(12345);
  std::vector<std::unique_ptr<TShareList>> Lists;
  for (int I = 0; I < 4; I++)
    Lists.push_back(std::make_unique<TShareList>());
  std::vector<const TShareList *> View;
  for (auto &L : Lists)
    View.push_back(L.get());

  int Added = 0, Refused = 0;
  for (int Step = 0; Step < 4000; Step++) {
    TShareList &L = *Lists[Rng() % Lists.size()];
    const unsigned Op = Rng() % 100;
    if (Op < 62 || L.Count == 0) {
      std::string Path = Dirs[Rng() % 4];
      const int N = 1 + static_cast<int>(Rng() % 4);
      for (int W = 0; W < N; W++)
        Path += std::string(Vocabulary[Rng() % std::size(Vocabulary)]) + " ";
      Path += std::to_string(Step) + ".mp3";
      if (AddPath(L, nullptr, Path, Categories[Rng() % 4]))
        Added++;
      else
        Refused++;
    } else if (Op < 99) {
      L.Delete(static_cast<int32_t>(Rng() % L.Count), true);
    } else {
      L.Clear();
    }
    if (Step % 8 == 0) {
      const std::string Fault = CheckKeywordIndex(View);
      ASSERT_EQ(Fault, "") << "after step " << Step;
    }
  }
  EXPECT_GT(Added, 1000);
  EXPECT_EQ(Refused, 0);
  ASSERT_EQ(CheckKeywordIndex(View), "");
  for (auto &L : Lists)
    L->Clear();
  EXPECT_EQ(CountKeywords(), 0);
}

// The index places and merges shares exactly as the plain rules do, so searches return them in the
// same order.
TEST_F(KeywordsTest, BlockLayoutFollowsTheRules) {
  const TToken Word = MakeToken("layout");
  TKeywordList *Cell = KeywordCellOf(6, Word);
  TModelKeyword Model;
  TLoneShares Shares;
  std::mt19937 Rng(777);
  for (int Step = 0; Step < 6000; Step++) {
    TKeyword *K = FindKeyword(Cell, Word);
    // Phases of growth and shrinking, so that blocks fill, empty and merge.
    const bool Grow = (Step / 600) % 2 == 0 ? Rng() % 100 < 75 : Rng() % 100 < 25;
    if (Grow || Shares.All.empty()) {
      if (!K)
        K = AddKeyword(Cell, 6, Word);
      Model.Add(Shares.Add(K));
    } else {
      TShare *S = Shares.All[Rng() % Shares.All.size()];
      Model.Delete(S);
      Shares.Delete(S);
      K = FindKeyword(Cell, Word);
    }
    if (Shares.All.empty()) {
      EXPECT_EQ(FindKeyword(Cell, Word), nullptr);
      continue;
    }
    ASSERT_NE(K, nullptr);
    ASSERT_NO_FATAL_FAILURE(ExpectSameLayout(K, Model)) << "after step " << Step;
    for (TShare *S : Shares.All)
      ASSERT_EQ(S->Keywords()[0].Block != 0, Model.Where[S] != nullptr);
  }
}

// The walk gives a keyword's shares block by block as the blocks hold them (full blocks, then the
// incomplete ones, slots from 0 up) while the blocks fill, empty and merge, and it stops right after the
// visit that asked it to, wherever that falls in a block.
TEST_F(KeywordsTest, WalkFollowsTheBlocksAndStopsWhereAsked) {
  const TToken Word = MakeToken("walk");
  TKeywordList *Cell = KeywordCellOf(9, Word);
  TLoneShares Shares;
  std::mt19937 Rng(4242);
  for (int Step = 0; Step < 1500; Step++) {
    TKeyword *K = FindKeyword(Cell, Word);
    const bool Grow = (Step / 300) % 2 == 0 ? Rng() % 100 < 80 : Rng() % 100 < 30;
    if (Grow || Shares.All.empty())
      Shares.Add(K ? K : AddKeyword(Cell, 9, Word));
    else
      Shares.Delete(Shares.All[Rng() % Shares.All.size()]);
    K = FindKeyword(Cell, Word);
    if (!K || Step % 7 != 0)
      continue;
    std::vector<TShare *> Blocks;
    for (const TKeywordBlock *Head : {K->full, K->incomplete})
      for (const TKeywordBlock *B = Head; B; B = B->next)
        for (int I = 0; I < B->capacity; I++)
          if (B->share(I))
            Blocks.push_back(B->share(I));
    ASSERT_EQ(Walk(K), Blocks) << "after step " << Step;
    EXPECT_TRUE(KWList_ForEachShare(K, [](TShare *) { return true; }));
    for (size_t Stop : {size_t{1}, size_t{28}, size_t{29}, size_t{30}, Blocks.size() - 1, Blocks.size()}) {
      if (Stop == 0 || Stop > Blocks.size())
        continue;
      std::vector<TShare *> Seen;
      const bool Finished = KWList_ForEachShare(K, [&](TShare *S) {
        Seen.push_back(S);
        return Seen.size() < Stop;
      });
      EXPECT_FALSE(Finished);
      ASSERT_EQ(Seen, std::vector<TShare *>(Blocks.begin(), Blocks.begin() + static_cast<long>(Stop)))
          << "stop after " << Stop << ", step " << Step;
    }
  }
}

TEST_F(KeywordsTest, SparseBlockMergesIntoTheHeadBlock) {
  const TToken Word = MakeToken("merge");
  TKeywordList *Cell = KeywordCellOf(0, Word);
  TKeyword *K = AddKeyword(Cell, 0, Word);
  TLoneShares Shares;
  for (int I = 0; I < 58; I++)
    Shares.Add(K);
  const uint32_t First = Shares.All[0]->Keywords()[0].Block, Second = Shares.All[29]->Keywords()[0].Block;
  ASSERT_EQ(K->full, BlockIds[Second]);
  // The second block down to 15, then the first to 11: 32 free slots.
  for (int I = 0; I < 14; I++)
    Shares.Delete(Shares.All[29]);
  for (int I = 0; I < 18; I++)
    Shares.Delete(Shares.All[0]);
  ASSERT_EQ(K->incomplete, BlockIds[First]);
  ASSERT_EQ(BlockIds[First]->count, 11);
  EXPECT_EQ(K->available, 32);
  // Down to 10 with 33 free: the ten move into the block after the head, and the first block goes.
  Shares.Delete(Shares.All[0]);
  EXPECT_EQ(K->full, nullptr);
  EXPECT_EQ(BlockIds[First], nullptr);
  EXPECT_EQ(K->incomplete, BlockIds[Second]);
  EXPECT_EQ(K->incomplete->next, nullptr);
  EXPECT_EQ(K->incomplete->count, 25);
  EXPECT_EQ(K->available, 4);
  EXPECT_EQ(K->count, 25);
  for (TShare *S : Shares.All)
    EXPECT_EQ(S->Keywords()[0].Block, Second);
}

// 8000 shares a keyword at most, plus the free slots left when it got there; the rest is only counted.
TEST_F(KeywordsTest, CapAtEightThousand) {
  TShareList L;
  const TTokenList Cap = {MakeToken("cap")};
  const int32_t Dir = L.DirIndex("d/");
  std::vector<TShare *> Shares;
  for (int I = 0; I < 8100; I++) {
    TShare *S = NewShare("cap file.mp3");
    S->DirIndex = static_cast<uint16_t>(Dir);
    ASSERT_TRUE(AddShareKeywords(3, S, Cap));
    L.Add(S);
    Shares.push_back(S);
  }
  TKeyword *K = FindKeyword(3, Cap[0]);
  ASSERT_NE(K, nullptr);
  // 8000 = 275 full blocks and 25 shares; the last four free slots are still filled.
  EXPECT_EQ(K->count, 8004);
  EXPECT_EQ(K->total, 8100);
  EXPECT_EQ(K->available, 0);
  EXPECT_NE(Shares[8003]->Keywords()[0].Block, 0u);
  EXPECT_EQ(Shares[8004]->Keywords()[0].Block, 0u);
  EXPECT_EQ(static_cast<int>(Walk(K).size()), 8004);
  ASSERT_EQ(CheckKeywordIndex({&L}), "");

  // Removing a share that is only counted touches no block.
  L.Delete(L.Count - 1, true);
  EXPECT_EQ(K->total, 8099);
  EXPECT_EQ(K->count, 8004);
  // A freed slot is filled again although the keyword holds more than 8000.
  L.Delete(0, true);
  EXPECT_EQ(K->count, 8003);
  EXPECT_EQ(K->available, 1);
  TShare *S = NewShare("cap again.mp3");
  ASSERT_TRUE(AddShareKeywords(3, S, Cap));
  L.Add(S);
  EXPECT_NE(S->Keywords()[0].Block, 0u);
  EXPECT_EQ(K->count, 8004);
  EXPECT_EQ(K->total, 8099);
  ASSERT_EQ(CheckKeywordIndex({&L}), "");
  L.Clear();
  EXPECT_EQ(FindKeyword(3, Cap[0]), nullptr);
}

TEST_F(KeywordsTest, KeywordsOfAShareAndTheirCells) {
  TShareList L;
  TShare *S = AddPath(L, nullptr, "C:\\Music\\Rock\\The_Best-Of.mp3", 11);
  ASSERT_NE(S, nullptr);
  ASSERT_EQ(ShareKeywordCount(S->Info), 5u);
  const char *Expected[] = {"mp3", "the", "best", "of", "rock"};
  for (int I = 0; I < 5; I++) {
    const TKeyword *K = PairKeyword(S->Keywords()[I]);
    EXPECT_EQ(K->text.Text(), Expected[I]);
    EXPECT_EQ(K->category, 11);
    EXPECT_EQ(FindKeyword(11, K->text), K);
    EXPECT_EQ(FindKeyword(12, K->text), nullptr);
  }
  // A word of 20 characters is indexed under its first 16.
  TShare *Long = AddPath(L, nullptr, "x/abcdefghijklmnopqrst.mp3", 11);
  ASSERT_NE(Long, nullptr);
  EXPECT_EQ(PairKeyword(Long->Keywords()[1])->text.Text(), "abcdefghijklmnop");
  // Paths without keywords are refused.
  EXPECT_EQ(AddPath(L, nullptr, "x/a.mp3", 11), nullptr);
  EXPECT_EQ(AddPath(L, nullptr, "song name.mp3", 11), nullptr);
  EXPECT_EQ(L.Count, 2);
  EXPECT_EQ(CheckKeywordIndex({&L}), "");
}

TEST_F(KeywordsTest, BlockedFilesAreRefusedOrIndexedUncounted) {
  const bool SavedShare = BlockList_AllowShare, SavedAdmins = BlockList_AllowShareAdmins;
  RebuildExtensionLists();
  ASSERT_EQ(AddBlockLine("1 some band", false), 1);
  TLocalUser Conn;
  TOnlineUser User;
  User.Level = 1;
  Conn.User = &User;
  TShareList L;
  const char *Path = "c:\\music\\some band - hit.mp3";

  BlockList_AllowShare = false;
  EXPECT_EQ(AddPath(L, &Conn, Path, 11), nullptr);
  EXPECT_EQ(CountKeywords(), 0);
  BlockList_AllowShare = true;
  TShare *S = AddPath(L, &Conn, Path, 11);
  ASSERT_NE(S, nullptr);
  EXPECT_FALSE(ShareInfoFlag(S->Info));
  // Not blocked: stays counted.
  TShare *Free = AddPath(L, &Conn, "c:\\music\\some other - hit.mp3", 11);
  ASSERT_NE(Free, nullptr);
  EXPECT_TRUE(ShareInfoFlag(Free->Info));

  // Admins follow their own switch.
  User.Level = 3;
  BlockList_AllowShareAdmins = false;
  EXPECT_EQ(AddPath(L, &Conn, "c:\\music\\some band - b side.mp3", 11), nullptr);
  BlockList_AllowShareAdmins = true;
  EXPECT_NE(AddPath(L, &Conn, "c:\\music\\some band - b side.mp3", 11), nullptr);
  EXPECT_EQ(CheckKeywordIndex({&L}), "");
  L.Clear();
  Conn.User = nullptr;
  BlockList_AllowShare = SavedShare;
  BlockList_AllowShareAdmins = SavedAdmins;
}

TEST_F(KeywordsTest, QueryDrivenByTheRarestWord) {
  TShareList L;
  for (int I = 0; I < 40; I++)
    AddPath(L, nullptr, "c:\\x\\common track" + std::to_string(I) + ".mp3", 11);
  for (int I = 0; I < 5; I++)
    AddPath(L, nullptr, "c:\\x\\common rare " + std::to_string(I) + "x.mp3", 11);
  AddPath(L, nullptr, "c:\\x\\common rare live.mp3", 11);
  TTokenList Include, Exclude;
  ParseSearchQuery("common rare ", "", Include, Exclude, 8);
  TKeywordQuery Q;
  ASSERT_TRUE(PrepareKeywordQuery(11, Include, Exclude, Q));
  EXPECT_EQ(Q.Driver->text.Text(), "rare");
  ASSERT_EQ(Q.Required.size(), 1u);
  EXPECT_EQ(Q.Required[0]->text.Text(), "common");

  ParseSearchQuery("rare -live -absent ", "", Include, Exclude, 8);
  ASSERT_TRUE(PrepareKeywordQuery(11, Include, Exclude, Q));
  ASSERT_EQ(Q.Forbidden.size(), 1u);
  int Matches = 0;
  KWList_ForEachShare(Q.Driver, [&](TShare *S) {
    Matches += MatchesKeywordQuery(S, Q);
    return true;
  });
  EXPECT_EQ(Matches, 5);

  // Equal counts: the earlier word drives.
  for (int I = 0; I < 3; I++)
    AddPath(L, nullptr, "c:\\x\\eqa eqb " + std::to_string(I) + "x.mp3", 11);
  ParseSearchQuery("eqa eqb ", "", Include, Exclude, 8);
  ASSERT_TRUE(PrepareKeywordQuery(11, Include, Exclude, Q));
  EXPECT_EQ(Q.Driver->text.Text(), "eqa");
  ParseSearchQuery("eqb eqa ", "", Include, Exclude, 8);
  ASSERT_TRUE(PrepareKeywordQuery(11, Include, Exclude, Q));
  EXPECT_EQ(Q.Driver->text.Text(), "eqb");

  // A word that is no keyword of the category, or no word at all, finds nothing.
  ParseSearchQuery("rare absent ", "", Include, Exclude, 8);
  EXPECT_FALSE(PrepareKeywordQuery(11, Include, Exclude, Q));
  ParseSearchQuery("rare ", "", Include, Exclude, 8);
  EXPECT_FALSE(PrepareKeywordQuery(10, Include, Exclude, Q));
  EXPECT_FALSE(PrepareKeywordQuery(11, {}, Exclude, Q));
}

// The slots' fingerprints pass over shares without reading them, yet every query finds the same
// shares in the same order as a walk that reads every candidate; and they do pass most misses over.
TEST_F(KeywordsTest, FingerprintsSkipOnlySharesThatCannotMatch) {
  std::vector<std::string> Words;
  for (int I = 0; I < 60; I++)
    Words.push_back("w" + std::to_string(I));
  std::mt19937 Rng(777);
  TShareList L;
  for (int I = 0; I < 3000; I++) {
    std::string Path = "c:\\d" + std::to_string(Rng() % 7) + "\\";
    for (int W = 0, N = 2 + static_cast<int>(Rng() % 5); W < N; W++)
      Path += Words[Rng() % Words.size()] + " ";
    AddPath(L, nullptr, Path + "t.mp3", 11);
  }
  ASSERT_EQ(CheckKeywordIndex({&L}), "");

  size_t Visited = 0, Read = 0, Queries = 0;
  for (int Q = 0; Q < 300; Q++) {
    std::string Text;
    for (int W = 0, N = 1 + Q % 3; W < N; W++)
      Text += Words[Rng() % Words.size()] + " ";
    if (Q % 4 == 0)
      Text += "-" + Words[Rng() % Words.size()] + " ";
    TTokenList Include, Exclude;
    ParseSearchQuery(Text, "", Include, Exclude, 8);
    TKeywordQuery Query;
    if (!PrepareKeywordQuery(11, Include, Exclude, Query))
      continue;
    Queries++;
    std::vector<TShare *> All, Printed;
    KWList_ForEachShare(Query.Driver, [&](TShare *S) {
      Read++;
      if (MatchesKeywordQuery(S, Query))
        All.push_back(S);
      return true;
    });
    KWList_ForEachShare(
        Query.Driver,
        [&](TShare *S) {
          Visited++;
          if (MatchesKeywordQuery(S, Query))
            Printed.push_back(S);
          return true;
        },
        Query.Print);
    ASSERT_EQ(Printed, All) << Text;
  }
  EXPECT_GT(Queries, 200u);
  // Two- and three-word queries make most candidates misses; most of them are never read.
  EXPECT_LT(Visited, Read * 3 / 4);
  L.Clear();
}

// A keyword marks two different fingerprint bits and never one of the address's, so a slot gives its
// share back whatever the fingerprint; between them the keywords use every bit the address leaves.
TEST_F(KeywordsTest, FingerprintBitsLeaveTheShareAddressWhole) {
  TKeywordPrint Seen = 0;
  for (uint32_t Id = 1; Id < 100000; Id++) {
    const TKeywordPrint Bits = KeywordPrintBits(Id);
    ASSERT_EQ(std::popcount(Bits), 2) << Id;
    ASSERT_EQ(Bits & SlotAddressMask, 0u) << Id;
    Seen |= Bits;
  }
  EXPECT_EQ(Seen, AnyKeywordPrint);
  for (const char *Name : {"a.mp3", "a somewhat longer name.mp3"}) {
    TShare *S = NewShare(Name, 3);
    const TKeywordSlot Slot = MakeKeywordSlot(S, AnyKeywordPrint);
    EXPECT_EQ(SlotShare(Slot), S);
    EXPECT_EQ(SlotPrint(Slot), AnyKeywordPrint);
    DisposeShare(S);
  }
}
