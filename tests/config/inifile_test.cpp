#include "config/inifile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/tempdir.h"

namespace {

TIniFile FromText(const std::string &Text) {
  TIniFile Ini("");
  Ini.SetText(Text);
  return Ini;
}

TEST(IniFileTest, NamesMatchWithoutCaseAndKeysMayHoldBlanks) {
  TIniFile Ini = FromText("[share]\r\nmp3 extensions = mp3 ogg \r\nMAXSHARE=12\r\n");
  EXPECT_EQ(Ini.ReadString("Share", "MP3 Extensions", "x"), "mp3 ogg");
  EXPECT_EQ(Ini.ReadInteger("SHARE", "MaxShare", 0), 12);
  EXPECT_TRUE(Ini.SectionExists("SHARE"));
  EXPECT_TRUE(Ini.ValueExists("Share", "mp3 EXTENSIONS"));
  EXPECT_FALSE(Ini.ValueExists("Share", "mp3"));
  // Only A..Z fold: the other bytes must match exactly.
  TIniFile Odd = FromText("[x]\r\nk_\xC4=1\r\n");
  EXPECT_FALSE(Odd.ValueExists("X", "K_\xE4"));
  EXPECT_TRUE(Odd.ValueExists("X", "K_\xC4"));
}

TEST(IniFileTest, ASectionNamedTwiceIsOneSection) {
  TIniFile Ini = FromText("[Server]\nA=1\n[Log]\nX=2\n[SERVER]\nB=3\nA=9\n");
  EXPECT_EQ(Ini.ReadInteger("Server", "A", 0), 1); // the first occurrence counts
  EXPECT_EQ(Ini.ReadInteger("Server", "B", 0), 3);
  Ini.EraseSection("server");
  EXPECT_FALSE(Ini.SectionExists("Server"));
  EXPECT_EQ(Ini.ReadInteger("Log", "X", 0), 2);
}

TEST(IniFileTest, LineEndsOfEveryKindAreRead) {
  TIniFile Ini = FromText("[a]\rk1=1\nk2=2\r\nk3=3\r\r\nk4=4");
  for (int i = 1; i <= 4; i++)
    EXPECT_EQ(Ini.ReadInteger("a", "k" + std::to_string(i), 0), i) << i;
}

TEST(IniFileTest, NumbersAndBooleans) {
  TIniFile Ini = FromText("[n]\nneg=-42\nplus=+7\nword=abc\nmixed=12ab\nempty=\nbig=10737418240\n"
                          "hugeneg=-9223372036854775808\ntoobig=9223372036854775808\nblank= 5 \n");
  struct Case {
    const char *Key;
    int32_t Int;
    int64_t Int64;
    bool Bool;
  } Cases[] = {
      {"neg", -42, -42, true},
      {"plus", 7, 7, true},
      {"word", -1, -1, true},
      {"mixed", -1, -1, true},
      {"empty", -1, -1, true},
      {"big", -1, 10737418240, true}, // does not fit 32 bits: the default
      {"hugeneg", -1, INT64_MIN, true},
      {"toobig", -1, -1, true},
      {"blank", 5, 5, true},
      {"absent", -1, -1, true},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Ini.ReadInteger("n", C.Key, -1), C.Int) << C.Key;
    EXPECT_EQ(Ini.ReadInt64("n", C.Key, -1), C.Int64) << C.Key;
    EXPECT_EQ(Ini.ReadBool("n", C.Key, true), C.Bool) << C.Key;
  }
  TIniFile Flags = FromText("[b]\nzero=0\ntwo=2\nyes=yes\n");
  EXPECT_FALSE(Flags.ReadBool("b", "zero", true));
  EXPECT_TRUE(Flags.ReadBool("b", "two", false));
  EXPECT_FALSE(Flags.ReadBool("b", "yes", false)); // not a number: the default
}

TEST(IniFileTest, EverythingNobodyAsksForIsWrittenBack) {
  const std::string Text = "; made by hand\r\n"
                           "[Server]\r\n"
                           "# a comment\r\n"
                           "Ports=3456\r\n"
                           "SomethingNew=keep me\r\n"
                           "a line without equals\r\n"
                           "\r\n"
                           "[Unknown Section]\r\n"
                           "Key With Blanks=x y\r\n";
  TIniFile Ini = FromText(Text);
  EXPECT_EQ(Ini.GetText(), Text);
  Ini.WriteString("server", "ports", "8888");
  Ini.WriteString("Server", "Added", "1");
  EXPECT_EQ(Ini.GetText(), "; made by hand\r\n"
                           "[Server]\r\n"
                           "# a comment\r\n"
                           "Ports=8888\r\n"
                           "SomethingNew=keep me\r\n"
                           "a line without equals\r\n"
                           "Added=1\r\n"
                           "\r\n"
                           "[Unknown Section]\r\n"
                           "Key With Blanks=x y\r\n");
}

TEST(IniFileTest, WritingCreatesSectionsAndDeletes) {
  TIniFile Ini("");
  Ini.WriteBool("Log", "SaveToFile", true);
  Ini.WriteInt64("Share", "MaxSizeMP3", 10737418240);
  Ini.WriteInteger("Share", "MaxMP3", -5);
  Ini.WriteBool("Log", "Pm", false);
  EXPECT_EQ(Ini.GetText(),
            "[Log]\r\nSaveToFile=1\r\nPm=0\r\n\r\n[Share]\r\nMaxSizeMP3=10737418240\r\nMaxMP3=-5\r\n");
  Ini.DeleteKey("LOG", "savetofile");
  Ini.DeleteKey("Log", "absent");
  Ini.DeleteKey("Absent", "Pm");
  EXPECT_FALSE(Ini.ValueExists("Log", "SaveToFile"));
  EXPECT_TRUE(Ini.ValueExists("Log", "Pm"));
}

TEST(IniFileTest, UpdateFileWritesAndReportsFailure) {
  TempDir Dir;
  TIniFile Ini(Dir.File("config.tzl"));
  EXPECT_FALSE(Ini.SectionExists("Server")); // a missing file reads as an empty one
  Ini.WriteString("Server", "Version", "3.0.0");
  ASSERT_TRUE(Ini.UpdateFile());
  EXPECT_EQ(Dir.Read("config.tzl"), "[Server]\r\nVersion=3.0.0\r\n");
  EXPECT_EQ(TIniFile(Dir.File("config.tzl")).ReadString("server", "version", ""), "3.0.0");

  TIniFile Lost(Dir.File("no/such/dir/config.tzl"));
  Lost.WriteString("a", "b", "c");
  EXPECT_FALSE(Lost.UpdateFile());
}

} // namespace
