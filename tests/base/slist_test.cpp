/*
 * Exercises the singly linked text list through its free functions, from queue use to file loading
 * and saving. Fill appends texts in order, and Walk reads them back while checking Count and the
 * tail pointer, so a comparison made through Walk also tests the list's bookkeeping. The cases
 * concentrate on changes at the two ends and on the step to and from empty, where First, Last and
 * Count must change together.
 */
#include "base/slist.h"

#include "base/classes2.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The texts in list order, checking Count and the tail against the nodes on the way.
Lines Walk(const TSList &L) {
  Lines V;
  const TStringHashItem *Last = nullptr;
  // An empty list leaves Last null here, so L.Last must be null as well, not merely unused.
  for (const TStringHashItem *P = L.First; P; P = P->Next) {
    V.push_back(P->Str);
    Last = P;
  }
  EXPECT_EQ(L.Count, static_cast<int32_t>(V.size()));
  EXPECT_EQ(L.Last, Last);
  return V;
}

void Fill(TSList &L, const Lines &Texts) {
  for (const auto &T : Texts)
    SListAddLast(L, T);
}

} // namespace

TEST(TSList, QueueOrderAcrossAddLastPopAndAddFirst) {
  TSList L;
  EXPECT_EQ(Walk(L), Lines{});
  SListPop(L); // nothing to pop
  EXPECT_EQ(L.Count, 0);
  Fill(L, {"one", "two", "three"});
  SListPop(L);
  EXPECT_EQ(L.Count, 2);
  SListAddFirst(L, "zero");
  EXPECT_EQ(Walk(L), (Lines{"zero", "two", "three"}));
  // Draining to empty and appending again must start a fresh chain.
  SListPop(L);
  SListPop(L);
  // This pop takes the only node left. If Last kept pointing at it, the next append would link
  // behind a removed node and the text would be unreachable from First.
  SListPop(L);
  EXPECT_EQ(Walk(L), Lines{});
  SListAddLast(L, "again");
  SListAddFirst(L, "front");
  SListAddLast(L, "back");
  EXPECT_EQ(Walk(L), (Lines{"front", "again", "back"}));
  TStringHashItem *N = SListAddLast(L, "node");
  EXPECT_EQ(N->Str, "node");
  EXPECT_EQ(N->Next, nullptr);
}

TEST(TSList, RemoveFoldsOnlyAsciiLettersWhenAsked) {
  TSList L;
  // 0xC4 and 0xE4 differ by 0x20, exactly like 'A' and 'a'. Folding by that bit without checking
  // for ASCII letters would wrongly make the two words equal.
  Fill(L, {"Alpha", "BETA", "gamma", "\xC4rger"});
  EXPECT_FALSE(SListRemove(L, "beta", false));
  EXPECT_EQ(L.Count, 4);
  EXPECT_TRUE(SListRemove(L, "beta", true));
  EXPECT_FALSE(SListRemove(L, "\xE4rger", true)); // bytes above 127 match only when equal
  EXPECT_TRUE(SListContains(L, "\xC4RGER", true));
  EXPECT_EQ(Walk(L), (Lines{"Alpha", "gamma", "\xC4rger"}));
  // Removing the last node keeps appends going to the right place.
  EXPECT_TRUE(SListRemove(L, "\xC4rger", false));
  SListAddLast(L, "delta");
  EXPECT_TRUE(SListRemove(L, "ALPHA", true)); // the head
  EXPECT_EQ(Walk(L), (Lines{"gamma", "delta"}));
  EXPECT_TRUE(SListRemove(L, "gamma", false));
  EXPECT_TRUE(SListRemove(L, "delta", false));
  EXPECT_EQ(Walk(L), Lines{});
  SListAddLast(L, "x");
  EXPECT_EQ(Walk(L), Lines{"x"});
}

TEST(TSList, RemoveTakesOnlyTheFirstMatch) {
  TSList L;
  Fill(L, {"a", "B", "b", "A"});
  // With folding, "B" is reached before "b" and goes, although "b" is the exact match.
  EXPECT_TRUE(SListRemove(L, "b", true));
  EXPECT_EQ(Walk(L), (Lines{"a", "b", "A"}));
}

TEST(TSList, ContainsAndFind) {
  TSList L;
  Fill(L, {"", "Hello", "hello"});
  EXPECT_TRUE(SListContains(L, "hello", false));
  EXPECT_FALSE(SListContains(L, "HELLO", false));
  EXPECT_TRUE(SListContains(L, "HELLO", true));
  EXPECT_TRUE(SListContains(L, "", false));
  EXPECT_FALSE(SListContains(L, "hell", true));
  EXPECT_EQ(SListFind(L, "HELLO", true), "Hello"); // the stored case of the first match
  // A miss gives an empty string, yet "" is also a text in this list. Only SListContains tells the
  // two cases apart.
  EXPECT_EQ(SListFind(L, "HELLO", false), "");
  EXPECT_EQ(SListFind(L, "hello", false), "hello");
}

TEST(TSList, ClearInitAssignAndStrings) {
  TSList A, B;
  Fill(A, {"x", "y"});
  Fill(B, {"old"});
  // The source comes first and the target second; the target's earlier texts are dropped.
  SListAssign(A, B);
  EXPECT_EQ(Walk(B), (Lines{"x", "y"}));
  SListAddLast(B, "z"); // the copy is independent
  EXPECT_EQ(Walk(A), (Lines{"x", "y"}));
  SListAssign(A, A); // a list assigned to itself keeps its texts
  EXPECT_EQ(Walk(A), (Lines{"x", "y"}));

  TMyStringList S;
  S.Add("gone");
  SListToStrings(B, S);
  EXPECT_EQ(S.GetTextStr(), "x\r\ny\r\nz\r\n");

  SListClear(B);
  EXPECT_EQ(Walk(B), Lines{});
  SListClear(B);
  SListInit(B);
  EXPECT_EQ(Walk(B), Lines{});

  TSList Moved(std::move(A));
  EXPECT_EQ(Walk(Moved), (Lines{"x", "y"}));
  // The source must end up empty in First, Last and Count, or both lists would reach the same
  // nodes.
  EXPECT_EQ(Walk(A), Lines{});
}

TEST(TSList, LoadKeepsFileOrderAndEmptyLines) {
  TempDir Dir;
  TSList L;
  Fill(L, {"previous"});
  // CRLF, a lone LF and a lone CR each end one line. The doubled CRLF yields one empty text, and
  // the final CRLF adds none, which makes five.
  Dir.Write("f.tzl", "one\r\n\r\nthree\nfour\rfive\r\n");
  ASSERT_TRUE(SListLoadFromFile(L, Dir.File("f.tzl")));
  EXPECT_EQ(Walk(L), (Lines{"one", "", "three", "four", "five"}));
  SListAddLast(L, "six");
  EXPECT_EQ(L.Count, 6);

  EXPECT_FALSE(SListLoadFromFile(L, Dir.File("missing.tzl")));
  EXPECT_EQ(Walk(L), Lines{}); // the old contents are gone
}

TEST(TSList, SaveWritesCrLfLinesAndSortedCopy) {
  TempDir Dir;
  TSList L;
  EXPECT_TRUE(SListSaveToFile(L, Dir.File("empty.tzl")));
  EXPECT_TRUE(Dir.Exists("empty.tzl"));
  EXPECT_EQ(Dir.Read("empty.tzl"), "");

  Fill(L, {"delta", "Alpha", "_under", "charlie", "Bravo"});
  EXPECT_TRUE(SListSaveToFile(L, Dir.File("plain.tzl")));
  EXPECT_EQ(Dir.Read("plain.tzl"), "delta\r\nAlpha\r\n_under\r\ncharlie\r\nBravo\r\n");
  EXPECT_TRUE(SListSaveSorted(L, Dir.File("sorted.tzl")));
  // The order matches comparing letters as capitals: '_' is 95, above 'Z' at 90. Folding to small
  // letters would put "_under" first, since 'a' is 97.
  EXPECT_EQ(Dir.Read("sorted.tzl"), "Alpha\r\nBravo\r\ncharlie\r\ndelta\r\n_under\r\n");
  EXPECT_EQ(Walk(L), (Lines{"delta", "Alpha", "_under", "charlie", "Bravo"})); // the list keeps its order

  EXPECT_FALSE(SListSaveToFile(L, Dir.File("no/such/dir")));
  EXPECT_FALSE(SListSaveSorted(L, Dir.File("no/such/dir")));

  TSList Back;
  ASSERT_TRUE(SListLoadFromFile(Back, Dir.File("plain.tzl")));
  EXPECT_EQ(Walk(Back), Walk(L));
}

TEST(TSList, LongOutputQueueStaysCheapToAppendAndDrain) {
  TSList Q;
  // Finding the tail by walking from First on each append would cost about 20 billion steps in
  // total for this count.
  for (int i = 0; i < 200000; i++)
    SListAddLast(Q, std::to_string(i));
  EXPECT_EQ(Q.Count, 200000);
  for (int i = 0; i < 200000; i++) {
    // ASSERT stops at the first wrong text instead of reporting up to 200000 failures.
    ASSERT_EQ(Q.First->Str, std::to_string(i));
    SListPop(Q);
  }
  EXPECT_EQ(Walk(Q), Lines{});
}
