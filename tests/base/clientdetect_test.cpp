#include "base/clientdetect.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

TEST(DetectClient, EveryRuleInOrder) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"v2.0 BETA 8", 0},
      {"audioGnome", 1},
      {"audioGnome 2", 43}, // rule 2 wants the whole text
      {"WinMX v2.6 japanese", 28},
      {"WinMX v3.31", 38},
      {"WinMX v2.6", 2},
      {"TrippyMX 1.0", 2},
      {"gnomePlus+", 3},
      {"TekNap 1.3", 8},
      {"Dagsta 0.9", 20},
      {"FLOODSTER", 21},
      {"Amster 0.1", 4},
      {"FileNavigator 1.5", 5},
      {"RapiGator 2", 18},
      {"Swaptor 1", 19},
      {"CQ_EX", 6},
      {"SunshineUN 1.0", 7},
      {"nap v0.8", 27},
      {"NAPIGATOR 1.0", 25},
      {"nap v1.5.4", 9},
      {"MacNap 1.0", 10},
      {"MP3 Rage 3", 11},
      {"XNap 2.2-jp", 37},
      {"XNap 2.2", 12},
      {"Spotlight 1", 13},
      {"NFS 2.0", 14},
      {"DMNapster 1", 15},
      {"KNapster 0.9", 16},
      {"Lopster 1.2", 17},
      {"Drumbeat 1", 22},
      {"D B Win 2.0", 22},
      {"mlDonkey 2.4", 24},
      {"OpenNap 0.44", 26},
      {"Kazaam 1", 29},
      {"Osprey 1.0", 30},
      {"CatNap 2", 31},
      {"Utatane 1", 32},
      {"AutoNap 3", 33},
      {"PhAster 0.5", 34},
      {"INapster 1", 35},
      {"iNap 1", 40},
      {"TkNapster 1", 36},
      {"2get 1.0", 39},
      {"gnapster 1.5", 41},
      {"SwapGate 1", 42},
      {"SomethingElse 1.0", 43},
  };
  for (const auto &[text, cls] : cases)
    EXPECT_EQ(DetectClient(text), cls) << '"' << text << '"';
}

TEST(DetectClient, CaseAndOrderEdges) {
  EXPECT_EQ(DetectClient("WinMX v3.54 J"), 28); // a capital J counts too, before the version test
  EXPECT_EQ(DetectClient("NAP V0.8"), 9);       // rule 17 is exact, rule 19 ignores case
  EXPECT_EQ(DetectClient("napigator"), 25);
  EXPECT_EQ(DetectClient("winmx v2.6"), 43); // the WinMX tests keep letter case
  EXPECT_EQ(DetectClient("2Get 1.0"), 43);   // so does "2get"
  EXPECT_EQ(DetectClient("Xnap 1.0"), 43);   // and so does "XNap"
}

TEST(DetectClient, BlanksAndControlCharacters) {
  EXPECT_EQ(DetectClient(""), 43);
  EXPECT_EQ(DetectClient("   \t\r\n"), 43);
  EXPECT_EQ(DetectClient("\x01WinMX v3.31"), 38); // a leading control character is trimmed away
  EXPECT_EQ(DetectClient("  \xffnap 1.0  "), 9);  // so is a leading byte above 127
  EXPECT_EQ(DetectClient("MP3\tRage"), 11);       // a tab in the middle reads as a blank
  EXPECT_EQ(DetectClient("audioGnome\x7f"), 43);  // code 127 is kept, so not the whole text
}

TEST(DetectClient, ClassNames) {
  EXPECT_STREQ(ClientClassNames[0], "Napster");
  EXPECT_STREQ(ClientClassNames[23], "WinMX (changed)");
  EXPECT_STREQ(ClientClassNames[37], "Xnap (japanese)");
  EXPECT_STREQ(ClientClassNames[38], "WinMX v3.*");
  EXPECT_STREQ(ClientClassNames[43], "Other");
}
