/*
 * Exercises the pointer list, the string list, the text comparison and the atomic file writer
 * through their public calls, mostly on a fresh object built inside each test. Failing calls go
 * through a helper that checks the exception type and its exact text, and many are followed by a
 * check that the list is unchanged. String list contents are copied into a plain vector, so one
 * comparison covers count, order and bytes. Steps inside a test build on each other, so an
 * expected index or capacity depends on the calls before it. File tests work inside a temporary
 * directory.
 */
#include "base/classes2.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// Runs Fn, expects it to raise E with exactly Message.
template <class E> void ExpectError(const std::function<void()> &Fn, const std::string &Message) {
  // Only E is caught here, so an exception of an unrelated type escapes to the test framework and
  // fails the test there.
  try {
    Fn();
    ADD_FAILURE() << "no exception, expected: " << Message;
  } catch (const E &Ex) {
    EXPECT_EQ(Ex.what(), Message);
  }
}

// Reads through Get and GetCount of the base class, so it sees what a caller sees and not the
// list's internal array.
std::vector<std::string> Texts(const TMyStrings &L) {
  std::vector<std::string> V;
  for (int32_t i = 0; i < L.GetCount(); i++)
    V.push_back(L.Get(i));
  return V;
}

using Lines = std::vector<std::string>;

// Turns a small number into a distinct pointer value that is only stored and compared, never
// dereferenced. P(0) is the null pointer, which the list must hold like any other entry.
void *P(int i) { return reinterpret_cast<void *>(static_cast<intptr_t>(i)); }

} // namespace

// Capacity goes 8 at the first entry, then by 32 from 64, by 64 from 256 and by 128 from 1024. The
// checks sit on both sides of each threshold: 64 entries still fit in 64, the 65th makes it 96.
TEST(TMyList, GrowsInFixedStepsNeverDoubling) {
  TMyList L;
  std::vector<std::pair<int, int>> Seen; // (count after the add, capacity) whenever capacity changed
  int LastCap = 0;
  for (int i = 0; i < 1300; i++) {
    L.Add(P(i));
    if (L.Capacity != LastCap)
      Seen.push_back({L.Count, LastCap = L.Capacity});
  }
  ASSERT_GE(Seen.size(), 4u);
  EXPECT_EQ(Seen[0], std::make_pair(1, 8));
  // Seen is in ascending order of count, so the last entry not above Count holds the capacity in
  // force. For 1100 that is the step made at 1025, giving 1152.
  auto CapAfter = [&](int Count) {
    int Cap = 0;
    for (auto [C, Cp] : Seen)
      if (C <= Count)
        Cap = Cp;
    return Cap;
  };
  EXPECT_EQ(CapAfter(64), 64);
  EXPECT_EQ(CapAfter(65), 96);
  EXPECT_EQ(CapAfter(256), 256);
  EXPECT_EQ(CapAfter(257), 320);
  EXPECT_EQ(CapAfter(1024), 1024);
  EXPECT_EQ(CapAfter(1025), 1152);
  EXPECT_EQ(CapAfter(1153), 1280);
  // Reads everything back after all the growth steps, since each move of the array could lose or
  // shift entries.
  for (int i = 0; i < 1300; i++)
    ASSERT_EQ(L.Get(i), P(i));
}

TEST(TMyList, IndexErrorsCarryTheIndexAndChangeNothing) {
  TMyList L;
  for (int i = 0; i < 3; i++)
    L.Add(P(i + 1));
  // With three entries the valid indexes for Get, Put and Delete are 0 to 2, while Insert also
  // takes 3. The count check after these calls shows that a refused call adds or removes nothing.
  ExpectError<EListError>([&] { L.Delete(3); }, "List index out of bounds (3)");
  ExpectError<EListError>([&] { L.Get(-1); }, "List index out of bounds (-1)");
  ExpectError<EListError>([&] { L.Put(3, P(9)); }, "List index out of bounds (3)");
  ExpectError<EListError>([&] { L.Insert(4, P(9)); }, "List index out of bounds (4)");
  ExpectError<EListError>([&] { L.Insert(-1, P(9)); }, "List index out of bounds (-1)");
  EXPECT_EQ(L.Count, 3);

  L.Insert(3, P(4)); // at Count: appends
  L.Insert(0, P(0));
  // The list is 0, 1, 2, 3, 4 before this call, so 7 lands between 1 and 2 and the rest move up by
  // one.
  L.Insert(2, P(7));
  std::vector<void *> Want = {P(0), P(1), P(7), P(2), P(3), P(4)};
  ASSERT_EQ(L.Count, 6);
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(L.Get(i), Want[i]) << i;
  EXPECT_EQ(L.IndexOf(P(7)), 2);
  EXPECT_EQ(L.IndexOf(P(99)), -1);
  // The higher index goes first. Removing 7 leaves 0, 1, 2, 3, 4, and removing index 0 then leaves
  // 1, 2, 3, 4.
  L.Delete(2);
  L.Delete(0);
  EXPECT_EQ(L.Get(0), P(1));
  EXPECT_EQ(L.Get(1), P(2));
  EXPECT_EQ(L.Count, 4);
}

TEST(TMyList, CapacityAndCountLimits) {
  TMyList L;
  for (int i = 0; i < 5; i++)
    L.Add(P(i + 1));
  // Five entries are stored, so a capacity of 4 would cut one off and is refused. The upper limit
  // is inclusive: MaxListSize is 134217727, and one more is the first value rejected.
  ExpectError<EListError>([&] { L.SetCapacity(4); }, "List capacity out of bounds (4)");
  ExpectError<EListError>([&] { L.SetCapacity(MaxListSize + 1); }, "List capacity out of bounds (134217728)");
  ExpectError<EListError>([&] { L.SetCount(-1); }, "List count out of bounds (-1)");
  ExpectError<EListError>([&] { L.SetCount(MaxListSize + 1); }, "List count out of bounds (134217728)");
  EXPECT_EQ(L.Count, 5);
  EXPECT_EQ(L.Capacity, 8);

  // Shrinking the count keeps the array, so the slots of the removed entries 3, 4 and 5 stay
  // allocated. This prepares the next step, where growing again must not bring them back.
  L.SetCount(2);
  EXPECT_EQ(L.Capacity, 8);
  L.SetCount(20); // grows to exactly 20; the new slots are empty, not the old values
  EXPECT_EQ(L.Capacity, 20);
  EXPECT_EQ(L.Get(1), P(2));
  for (int i = 2; i < 20; i++)
    EXPECT_EQ(L.Get(i), nullptr) << i;

  // Unlike SetCount, Clear gives the array back, which leaves List null. The Add at the end shows
  // that the list is still usable and starts again at index 0.
  L.Clear();
  EXPECT_EQ(L.Count, 0);
  EXPECT_EQ(L.Capacity, 0);
  EXPECT_EQ(L.List, nullptr);
  EXPECT_EQ(L.Add(P(1)), 0);
}

TEST(CompareTextAZ, FoldsOnlyAsciiLettersToUpperCase) {
  EXPECT_EQ(CompareTextAZ("abc", "ABC"), 0);
  EXPECT_LT(CompareTextAZ("ab", "abc"), 0);
  EXPECT_GT(CompareTextAZ("b", "A"), 0);
  // Letters fold upwards, so these marks sort after every letter.
  for (const char *Mark : {"_", "[", "]", "^"})
    EXPECT_GT(CompareTextAZ(Mark, "z"), 0) << Mark;
  // These two bytes differ by 0x20, just as "A" and "a" do, so a fold that only flipped that bit
  // would wrongly make them equal.
  EXPECT_LT(CompareTextAZ("\xC4", "\xE4"), 0); // no folding above 127
  EXPECT_GT(CompareTextAZ("\xE4", "z"), 0);    // bytes compare unsigned
  EXPECT_TRUE(SameTextAZ("NiCk_[1]", "nick_[1]"));
  EXPECT_FALSE(SameTextAZ("\xC4", "\xE4"));
  EXPECT_FALSE(SameTextAZ("@", "`")); // neighbours of the letter ranges do not fold
}

TEST(TMyStringList, SortedDuplicateModes) {
  struct Case {
    TDuplicates Mode;
    Lines Want;
  };
  // Both modes return index 0 for the second Add: one reports the entry already there, the other
  // inserts the new text before its equal. Only the contents tell them apart.
  for (const Case &C : {Case{dupIgnore, {"abc"}}, Case{dupAccept, {"ABC", "abc"}}}) {
    TMyStringList L;
    L.SetSorted(true);
    L.Duplicates = C.Mode;
    EXPECT_EQ(L.Add("abc"), 0);
    EXPECT_EQ(L.Add("ABC"), 0);
    EXPECT_EQ(Texts(L), C.Want) << C.Mode;
  }
  TMyStringList L;
  L.SetSorted(true);
  L.Duplicates = dupError;
  L.Add("abc");
  ExpectError<EStringListError>([&] { L.Add("ABC"); }, "String list does not allow duplicates");
  // The refused text must not have been inserted before the error was raised.
  EXPECT_EQ(Texts(L), Lines{"abc"});
}

TEST(TMyStringList, SortedListRefusesPositionalWritesButExchanges) {
  TMyStringList L;
  L.Add("b");
  L.Add("a");
  L.SetSorted(true);
  // Switching sorting on reorders the entries already present; it does not apply only to later
  // additions.
  EXPECT_EQ(Texts(L), (Lines{"a", "b"}));
  ExpectError<EStringListError>([&] { L.Insert(0, "c"); }, "Operation not allowed on sorted list");
  ExpectError<EStringListError>([&] { L.Put(0, "c"); }, "Operation not allowed on sorted list");
  // Exchange is the one positional change allowed while sorted, and it can break the order. Find
  // and Add rely on that order, so a caller who swaps entries has to restore it before using them.
  L.Exchange(0, 1);
  EXPECT_EQ(Texts(L), (Lines{"b", "a"}));
  ExpectError<EStringListError>([&] { L.Exchange(0, 2); }, "List index out of bounds (2)");
  L.SetSorted(false); // leaves the order as it is
  EXPECT_EQ(Texts(L), (Lines{"b", "a"}));
}

TEST(TMyStringList, SortOrderIsLocaleFreeAndFindGivesInsertionPoints) {
  TMyStringList L;
  for (const char *S : {"zeta", "_u", "Alpha", "[b", "beta", "^c", "]d", "\xE4x", "BETA2"})
    L.Add(S);
  L.SetSorted(true);
  // Letters compare without case, then come the marks between "Z" and "a" in byte order, then
  // bytes above 127.
  EXPECT_EQ(Texts(L), (Lines{"Alpha", "beta", "BETA2", "zeta", "[b", "]d", "^c", "_u", "\xE4x"}));
  int32_t Index = -1;
  EXPECT_TRUE(L.Find("ZETA", Index));
  EXPECT_EQ(Index, 3);
  // On a miss Index is still set, to the place where the text would go: 3 for "c", after "BETA2"
  // and before "zeta"; 0 for the empty text; 9, the count, for a text after all others.
  EXPECT_FALSE(L.Find("c", Index));
  EXPECT_EQ(Index, 3);
  EXPECT_FALSE(L.Find("", Index));
  EXPECT_EQ(Index, 0);
  EXPECT_FALSE(L.Find("\xFF", Index));
  EXPECT_EQ(Index, 9);
  // Add uses the same insertion point that Find reports, so "Gamma" also goes to 3 and pushes
  // "zeta" to 4.
  EXPECT_EQ(L.Add("Gamma"), 3);
  EXPECT_EQ(L.IndexOf("GAMMA"), 3);
}

TEST(TMyStringList, QuickSortOrdersLargeListsWithManyEqualEntries) {
  // A fixed seed gives the same words on each run, so a failure can be repeated.
  std::mt19937 Rng(7);
  std::vector<std::string> Words;
  for (int i = 0; i < 5000; i++) {
    std::string W;
    // Up to three characters from an alphabet of six give at most 6 + 36 + 216 = 258 different
    // words, so 5000 entries contain long runs of equal keys.
    int Len = 1 + static_cast<int>(Rng() % 3);
    for (int k = 0; k < Len; k++)
      W += "aAbB_["[Rng() % 6];
    Words.push_back(W);
  }
  TMyStringList L;
  for (const auto &W : Words)
    L.Add(W);
  L.Sort();
  std::vector<std::string> Got = Texts(L);
  // Entries differing only in case count as equal here, so their relative order is left open.
  EXPECT_TRUE(std::is_sorted(Got.begin(), Got.end(), [](const std::string &A, const std::string &B) {
    return CompareTextAZ(A, B) < 0;
  }));
  // Both sides are sorted again by plain byte order, which makes the comparison independent of how
  // the list placed its equal entries.
  std::sort(Got.begin(), Got.end());
  std::sort(Words.begin(), Words.end());
  EXPECT_EQ(Got, Words); // a permutation: nothing lost or duplicated

  // Already ordered input (a common case for saved files) must not go deep.
  TMyStringList Big;
  // All numbers have seven digits, so text order is the same as numeric order and the input is
  // already sorted.
  for (int i = 0; i < 100000; i++)
    Big.Add(std::to_string(1000000 + i));
  Big.Sort();
  EXPECT_EQ(Big.Get(0), "1000000");
  EXPECT_EQ(Big.Get(99999), "1099999");
}

TEST(TMyStringList, IndexOfIgnoresCaseEqualsDoesNot) {
  // Runs the same lookups unsorted and sorted, since the result must not depend on that setting.
  // "ab" is only a prefix of an entry and must not match.
  for (bool Sorted : {false, true}) {
    TMyStringList L;
    L.Add("xyz");
    L.Add("abc");
    L.SetSorted(Sorted);
    EXPECT_GE(L.IndexOf("ABC"), 0) << Sorted;
    EXPECT_EQ(L.Get(L.IndexOf("ABC")), "abc");
    EXPECT_EQ(L.IndexOf("ab"), -1);
  }
  TMyStringList A, B;
  A.Add("abc");
  B.Add("ABC");
  EXPECT_FALSE(A.Equals(B));
  B.Put(0, "abc");
  EXPECT_TRUE(A.Equals(B));
  // An additional empty entry still makes the lists differ, because the number of entries counts
  // as well as their texts.
  B.Add("");
  EXPECT_FALSE(A.Equals(B));
}

TEST(TMyStringList, LineSplittingAndJoining) {
  struct Case {
    std::string Text;
    Lines Want;
  };
  const std::vector<Case> Cases = {
      {"a\r\n\r\nb\n", {"a", "", "b"}},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\rb", {"a", "", "b"}}, // LF CR is two line ends
      {"", {}},
      {"\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\r", {"a"}},
      {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}}, // NUL is an ordinary byte
      {"  x \t\n", {"  x \t"}},                                   // nothing trimmed
  };
  for (const Case &C : Cases) {
    TMyStringList L;
    // An entry from before the split must be gone afterwards: SetTextStr replaces the contents and
    // does not append.
    L.Add("old");
    L.SetTextStr(C.Text);
    EXPECT_EQ(Texts(L), C.Want) << testing::PrintToString(C.Text);
  }
  TMyStringList L;
  L.SetTextStr("a\r\n\r\nb\n");
  // Joining ends every line with CR LF, the last one included, so the result differs from the
  // input wherever that used another line end. An empty list gives an empty text.
  EXPECT_EQ(L.GetTextStr(), "a\r\n\r\nb\r\n");
  L.Clear();
  EXPECT_EQ(L.GetTextStr(), "");

  // A NUL-terminated text still ends at its NUL.
  const char Raw[] = "one\ntwo\0three\n";
  L.SetText(Raw);
  EXPECT_EQ(Texts(L), (Lines{"one", "two"}));
}

TEST(TMyStringList, SortedListAppliesDuplicatesToSplitLines) {
  TMyStringList L;
  L.SetSorted(true);
  // With the default mode the later "a" is dropped because "A" is already there, and the lines
  // come out sorted, not in text order.
  L.SetTextStr("b\nA\na\nc\n");
  EXPECT_EQ(Texts(L), (Lines{"A", "b", "c"}));
}

TEST(TMyStringList, ObjectsTravelWithTheirTexts) {
  TMyStringList L;
  EXPECT_EQ(L.AddObject("one", P(1)), 0);
  L.AddObject("two", P(2));
  L.InsertObject(0, "zero", P(3));
  L.Put(0, "null"); // keeps the object
  EXPECT_EQ(L.GetObject(0), P(3));
  L.Exchange(0, 2);
  EXPECT_EQ(Texts(L), (Lines{"two", "one", "null"}));
  EXPECT_EQ(L.GetObject(0), P(2));
  // Move takes the entry out first and then puts it at the given final index, so "two" ends up
  // last and the other two shift down.
  L.Move(0, 2);
  EXPECT_EQ(Texts(L), (Lines{"one", "null", "two"}));
  EXPECT_EQ(L.GetObject(2), P(2));

  TMyStringList C;
  C.Add("gone");
  C.Assign(L);
  EXPECT_TRUE(C.Equals(L));
  EXPECT_EQ(C.GetObject(1), P(3));
  C.Assign(C); // assigning a list to itself keeps it
  EXPECT_EQ(C.GetCount(), 3);
  C.AddStrings(C); // adds each original entry once
  EXPECT_EQ(Texts(C), (Lines{"one", "null", "two", "one", "null", "two"}));
  L.Delete(1);
  EXPECT_EQ(Texts(L), (Lines{"one", "two"}));
  // The string list uses the same message texts as TMyList but its own exception type.
  ExpectError<EStringListError>([&] { L.Delete(2); }, "List index out of bounds (2)");
  ExpectError<EStringListError>([&] { L.GetObject(-1); }, "List index out of bounds (-1)");
  ExpectError<EStringListError>([&] { L.Get(2); }, "List index out of bounds (2)");
  ExpectError<EStringListError>([&] { L.Insert(3, "x"); }, "List index out of bounds (3)");
  L.Insert(2, "end");
  EXPECT_EQ(Texts(L), (Lines{"one", "two", "end"}));
}

TEST(TMyStringList, GrowsLikeTMyListAndCapacityNeverFallsBelowCount) {
  TMyStringList L;
  for (int i = 0; i < 65; i++)
    L.Add(std::to_string(i));
  EXPECT_EQ(L.Capacity, 96);
  ExpectError<EStringListError>([&] { L.SetCapacity(64); }, "List capacity out of bounds (64)");
  ExpectError<EStringListError>([&] { L.SetCapacity(-1); }, "List capacity out of bounds (-1)");
  EXPECT_EQ(L.Count, 65);
  EXPECT_EQ(L.Capacity, 96);
  EXPECT_EQ(L.Get(64), "64");
  // The capacity may be set exactly to the count. The next Add then grows from there by the step
  // for that size, 65 + 32 = 97, with no rounding to a multiple of 32.
  L.SetCapacity(65);
  EXPECT_EQ(L.GetCapacity(), 65);
  L.Add("x");
  EXPECT_EQ(L.Capacity, 65 + 32);
  EXPECT_EQ(L.Get(0), "0");
  // Adding an entry's own text survives the move of the array.
  L.SetCapacity(L.Count);
  L.Add(L.Get(0));
  EXPECT_EQ(L.Get(L.Count - 1), "0");
}

TEST(TMyStringList, ChangeNotifications) {
  TMyStringList L;
  // Each notification appends one character, so the log shows both how many fired and in what
  // order.
  std::string Log;
  L.OnChanging = [&](TMyStrings *S) {
    EXPECT_EQ(S, &L);
    Log += '<';
  };
  L.OnChange = [&](TMyStrings *) { Log += '>'; };
  L.Clear();
  EXPECT_EQ(Log, ""); // clearing an empty list tells nobody
  L.Add("a");
  L.Add("b");
  EXPECT_EQ(Log, "<><>");
  Log.clear();
  // Updates nest. Only the outermost pair notifies, so two changes inside give one "<", and the
  // ">" waits for the second EndUpdate.
  L.BeginUpdate();
  L.BeginUpdate();
  L.Add("c");
  L.Delete(0);
  L.EndUpdate();
  EXPECT_EQ(Log, "<");
  L.EndUpdate();
  EXPECT_EQ(Log, "<>");
  Log.clear();
  L.SetTextStr("x\ny\nz\n"); // one update around the whole split
  EXPECT_EQ(Log, "<>");
  Log.clear();
  L.Clear();
  EXPECT_EQ(Log, "<>");
}

TEST(TMyStringList, FilesRoundTripWithCrLfAndKeepNulBytes) {
  TempDir Dir;
  // The length is given because the text contains a NUL, which would end a plain literal early.
  // The lone CR after CR LF makes an empty line.
  Dir.Write("in.txt", std::string("first\nmid\0dle\r\n\rlast", 20));
  TMyStringList L;
  L.LoadFromFile(Dir.File("in.txt"));
  EXPECT_EQ(Texts(L), (Lines{"first", std::string("mid\0dle", 7), "", "last"}));
  L.SaveToFile(Dir.File("out.txt"));
  EXPECT_EQ(Dir.Read("out.txt"), std::string("first\r\nmid\0dle\r\n\r\nlast\r\n", 24));

  TMyStringList Keep;
  Keep.Add("kept");
  // A failed load must leave the old entries in place, so the list may not be emptied before the
  // file has been opened.
  ASSERT_THROW(Keep.LoadFromFile(Dir.File("missing.txt")), EFOpenError);
  EXPECT_EQ(Texts(Keep), Lines{"kept"});
  ASSERT_THROW(Keep.LoadFromFile(Dir.Path()), EFOpenError); // a folder cannot be read as lines
  EXPECT_EQ(Texts(Keep), Lines{"kept"});
  ASSERT_THROW(Keep.SaveToFile(Dir.File("no/such/dir.txt")), EFCreateError);
}

TEST(WriteFileAtomic, ReplacesWholeFileKeepsModeAndLeavesNoTemporaryFile) {
  TempDir Dir;
  std::string Name = Dir.File("data.tzl");
  // The old text is longer than the new one, so writing over it in place without cutting it would
  // leave a visible tail.
  Dir.Write("data.tzl", "old contents that are longer than the new ones\r\n");
  ASSERT_EQ(chmod(Name.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomic(Name, "new\r\n"));
  EXPECT_EQ(Dir.Read("data.tzl"), "new\r\n");
  struct stat St;
  ASSERT_EQ(stat(Name.c_str(), &St), 0);
  // The mask removes the file type bits and keeps the permissions, which must be those of the
  // replaced file and not those of a newly created one.
  EXPECT_EQ(St.st_mode & 07777, 0640u);

  ASSERT_TRUE(WriteFileAtomic(Dir.File("empty.tzl"), ""));
  EXPECT_TRUE(Dir.Exists("empty.tzl"));
  EXPECT_EQ(Dir.Read("empty.tzl"), "");

  // Failures report False and leave the target and the folder as they were.
  std::filesystem::create_directory(Dir.File("sub"));
  Dir.Write("sub/inner", "x");
  EXPECT_FALSE(WriteFileAtomic(Dir.File("sub"), "replaces a folder?"));
  EXPECT_EQ(Dir.Read("sub/inner"), "x");
  EXPECT_FALSE(WriteFileAtomic(Dir.File("nowhere/file"), "x"));

  std::vector<std::string> Names;
  for (const auto &E : std::filesystem::directory_iterator(Dir.Path()))
    Names.push_back(E.path().filename());
  // Directory order is unspecified, so the names are sorted first. A temporary file left by any of
  // the calls above, failed ones included, would show up as an additional name.
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (Lines{"data.tzl", "empty.tzl", "sub"}));
}

TEST(CreationRoutines, MakeEmptyListsAndReleaseAbsentOnes) {
  TMyList *L = NewList();
  EXPECT_EQ(L->Count, 0);
  FreeList(L);
  // The release routines accept null, so callers need no check of their own.
  FreeList(nullptr);
  TMyStringList *S = NewStringList();
  EXPECT_FALSE(S->Sorted());
  EXPECT_EQ(S->Duplicates, dupIgnore);
  S->Add("x");
  FreeStringList(S);
  FreeStringList(nullptr);
}
