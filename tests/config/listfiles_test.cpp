#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/class_cmd2list.h"
#include "base/class_cmdlist.h"
#include "base/slist.h"
#include "base/vars.h"
#include "config/cmdline.h"
#include "config/listfiles.h"
#include "config/loadconfig.h"
#include "loop/localusers.h"
#include "state/bans.h"
#include "state/blocks.h"
#include "state/channels.h"
#include "state/friends.h"
#include "state/keywords2.h"
#include "state/registered.h"
#include "support/testserver.h"
#include "transport/servers.h"

namespace {

// What a run does to a list file: the state of the directory entry, byte for byte for a file.
std::string EntryState(const std::string &Path) {
  struct stat Info;
  if (lstat(Path.c_str(), &Info) != 0)
    return "missing";
  if (S_ISDIR(Info.st_mode))
    return "directory";
  if (S_ISLNK(Info.st_mode))
    return "link to " + std::filesystem::read_symlink(Path).string();
  std::string Bytes;
  FILE *F = fopen(Path.c_str(), "rb");
  if (!F)
    return "unopenable";
  char Buf[65536];
  for (size_t N; (N = fread(Buf, 1, sizeof Buf, F)) > 0;)
    Bytes.append(Buf, N);
  fclose(F);
  return "file " + Bytes;
}

std::string RandomBytes() {
  std::mt19937 Gen(20261212);
  std::string Bytes(4096, '\0');
  for (char &C : Bytes)
    C = static_cast<char>(Gen() >> 24);
  return Bytes;
}

struct TLoaderCase {
  const char *File;
  const char *Comment; // a line the loader takes for a comment; nil when it has none
};

void PrintTo(const TLoaderCase &C, std::ostream *Out) { *Out << C.File; }

class ListLoader : public ::testing::TestWithParam<TLoaderCase> {
protected:
  // Starts and stops a server on a directory where Make has put the list file; the file's state
  // before and after, and what the run logged.
  struct TRun {
    std::string Before, After, Log;
    bool BackedUp = false;
  };
  TRun Run(const std::function<void(const TempDir &, const std::string &)> &Make) {
    TestServer Server;
    const std::string Path = Server.Dir().File(GetParam().File);
    Make(Server.Dir(), Path);
    TRun R;
    R.Before = EntryState(Path);
    Server.Start();
    Server.Stop();
    R.After = EntryState(Path);
    R.Log = Server.Dir().Read("server.log");
    R.BackedUp = Server.Dir().Exists(std::string("backup/") + GetParam().File);
    return R;
  }
};

} // namespace

// Files the loader cannot use: the server starts, logs the file with the reason, makes no backup copy
// of it, and the shutdown leaves it exactly as it was.
TEST_P(ListLoader, UnusableFilesAreLoggedAndKept) {
  const std::string File = GetParam().File;
  struct TCase {
    const char *Name;
    std::function<void(const TempDir &, const std::string &)> Make;
    const char *Reason;
  };
  const std::vector<TCase> Cases = {
      {"random bytes", [&](const TempDir &D, const std::string &) { D.Write(File, RandomBytes()); },
       "holds no record"},
      {"one 1 MB line",
       [&](const TempDir &D, const std::string &) { D.Write(File, std::string(1 << 20, 'A') + "\r\n"); },
       "holds no record"},
      {"symbolic-link loop",
       [&](const TempDir &, const std::string &P) { ASSERT_EQ(symlink(File.c_str(), P.c_str()), 0); },
       "Too many levels of symbolic links"},
      {"directory", [&](const TempDir &, const std::string &P) { ASSERT_EQ(mkdir(P.c_str(), 0755), 0); },
       "Is a directory"},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    const TRun R = Run(C.Make);
    EXPECT_EQ(R.After, R.Before);
    EXPECT_FALSE(R.BackedUp);
    EXPECT_NE(R.Log.find(File + "\""), std::string::npos) << R.Log.substr(0, 2000);
    EXPECT_NE(R.Log.find(C.Reason), std::string::npos) << R.Log.substr(0, 2000);
    EXPECT_NE(R.Log.find("kept as it is"), std::string::npos) << R.Log.substr(0, 2000);
  }
}

// Files with nothing in them are no damage: nothing is logged about them and the shutdown writes the
// list as usual.
TEST_P(ListLoader, MissingEmptyAndCommentOnlyFilesAreSavedAsUsual) {
  const std::string File = GetParam().File;
  std::vector<std::pair<const char *, std::string>> Cases = {{"missing", ""}, {"empty", ""}};
  if (GetParam().Comment)
    Cases.emplace_back("only comments",
                       std::string(GetParam().Comment) + "\r\n\r\n" + GetParam().Comment + "\r\n");
  for (const auto &[Name, Text] : Cases) {
    SCOPED_TRACE(Name);
    const TRun R = Run([&, Name = std::string(Name)](const TempDir &D, const std::string &) {
      if (Name != "missing")
        D.Write(File, Text);
    });
    EXPECT_EQ(R.After.rfind("file ", 0), 0u) << R.After;
    EXPECT_EQ(R.Log.find(File + "\""), std::string::npos) << R.Log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryList, ListLoader,
    ::testing::Values(TLoaderCase{"users.tzl", "# users"}, TLoaderCase{"bans.tzl", "# bans"},
                      TLoaderCase{"channels.tzl", "; channels"}, TLoaderCase{"block.tzl", "# blocks"},
                      TLoaderCase{"friends.tzl", nullptr}, TLoaderCase{"dirs.tzl", "# dirs"},
                      TLoaderCase{"ips.tzl", "# ips"}, TLoaderCase{"servers.tzl", "# servers"}),
    [](const auto &Info) {
      std::string Name = Info.param.File;
      return Name.substr(0, Name.find('.'));
    });

// The console user's hotlist and ignore list, the client statistics, the masks exempt from the clone
// limit, the announcements and the configuration file itself go through the same judgement: an entry
// that cannot be read is logged, and neither the hourly save (the configuration's and every list's)
// nor the shutdown touches it.
TEST(ListFiles, UnreadableSmallListsAreLoggedAndKept) {
  for (const char *File : {"hotlist.tzl", "ignored.tzl", "clientstats.tzl", "allowed_clones.tzl",
                           "announcements.tzl", "config.tzl"}) {
    for (const bool Loop : {true, false}) {
      SCOPED_TRACE(std::string(File) + (Loop ? " as a symbolic-link loop" : " as a directory"));
      TestServer Server;
      const std::string Path = Server.Dir().File(File);
      if (Loop)
        ASSERT_EQ(symlink(File, Path.c_str()), 0);
      else
        ASSERT_EQ(mkdir(Path.c_str(), 0755), 0);
      const std::string Before = EntryState(Path);
      Server.Start();
      Server.Locked([] { Saveconfig(); });
      SaveAll();
      EXPECT_EQ(EntryState(Path), Before);
      Server.Stop();
      EXPECT_EQ(EntryState(Path), Before);
      const std::string Log = Server.Dir().Read("server.log");
      EXPECT_NE(Log.find(std::string(File) + "\""), std::string::npos) << Log;
      EXPECT_NE(Log.find(Loop ? "Too many levels of symbolic links" : "Is a directory"), std::string::npos)
          << Log;
      EXPECT_NE(Log.find("kept as it is"), std::string::npos) << Log;
    }
  }
}

// A client-statistics line without a count is logged and dropped; the counted ones are kept.
TEST(ListFiles, ClientStatisticsKeepCountedLines) {
  TestServer Server;
  Server.Dir().Write("clientstats.tzl", "7 Lopster 1.2\r\nno count here\r\n2 WinMX v3.31\r\n");
  Server.Start();
  Server.Stop();
  EXPECT_EQ(Server.Dir().Read("clientstats.tzl"), "2 WinMX v3.31\r\n7 Lopster 1.2\r\n");
  const std::string Log = Server.Dir().Read("server.log");
  EXPECT_NE(Log.find("clientstats.tzl\" line 2 not read: no count before the client text"), std::string::npos)
      << Log;
  EXPECT_EQ(Log.find("kept as it is"), std::string::npos) << Log;
}

// Random bytes leave short lines without a control character; in the linked-server and friends files
// such a line is no record (a server's name is a host name, a friend is a nick a user can log in
// with), so a file of them is unreadable and kept. So is a file where such lines outnumber the good
// records: its records are not used. Among more good records such lines are logged and dropped.
TEST(ListFiles, JunkLinesAreNoRecords) {
  const std::string Junk = "\xb8\x91\x90\xfa"
                           "8\xe2\r\n\x92\xc4 \xfc\x87\r\n\x01\x02\r\np\xfc"
                           "9 \xeb\xf9\xbc"
                           "b\r\n";
  for (const char *File : {"servers.tzl", "friends.tzl", "friends2.tzl"}) {
    SCOPED_TRACE(File);
    TestServer Server;
    Server.Dir().Write(File, Junk);
    Server.Start();
    Server.Stop();
    EXPECT_EQ(Server.Dir().Read(File), Junk);
    const std::string Log = Server.Dir().Read("server.log");
    EXPECT_NE(Log.find("holds no record"), std::string::npos) << Log;
  }

  {
    TestServer Server;
    Server.Dir().Write("servers.tzl", "hub.example 8888\r\n" + Junk);
    Server.Dir().Write("friends.tzl", "bob\r\n" + Junk);
    Server.Start();
    Server.Locked([] {
      EXPECT_EQ(FindServer("hub.example", false), nullptr);
      EXPECT_FALSE(IsFriend("bob"));
    });
    Server.Stop();
    EXPECT_EQ(Server.Dir().Read("servers.tzl"), "hub.example 8888\r\n" + Junk);
    EXPECT_EQ(Server.Dir().Read("friends.tzl"), "bob\r\n" + Junk);
    const std::string Log = Server.Dir().Read("server.log");
    for (const char *File : {"servers.tzl", "friends.tzl"})
      EXPECT_NE(Log.find(std::string(File) + "\": more lines give no record than give one"),
                std::string::npos)
          << Log;
  }

  TestServer Server;
  Server.Dir().Write("servers.tzl", "a.example 1\r\nb.example 2\r\nc.example 3\r\nd.example 4\r\n"
                                    "hub.example 8888\r\n" +
                                        Junk);
  Server.Dir().Write("friends.tzl", "bob\r\namy\r\ncid\r\ndan\r\neve\r\n" + Junk);
  Server.Start();
  Server.Stop();
  EXPECT_NE(Server.Dir().Read("servers.tzl").find("\r\nhub.example 8888 "), std::string::npos);
  EXPECT_EQ(Server.Dir().Read("friends.tzl"), "amy\r\nbob\r\ncid\r\ndan\r\neve\r\n");
  const std::string Log = Server.Dir().Read("server.log");
  EXPECT_NE(Log.find("servers.tzl\" line 7 not read: not a host name"), std::string::npos) << Log;
  EXPECT_NE(Log.find("friends.tzl\" line 6 not read: not a nick"), std::string::npos) << Log;
  EXPECT_EQ(Log.find("kept as it is"), std::string::npos) << Log;
}

// A block or directory entry may hold any byte a file name holds, so junk whose high bytes read as an
// entry, among more lines that are none, is judged as a whole file: its entries are not used and it is
// kept. So is a file of random bytes. A file of good entries with a stray line is read and written back
// without it.
TEST(ListFiles, RandomBytesInTheKeywordFilesAreKept) {
  std::mt19937 Random(20261213);
  std::string Random8k;
  for (int I = 0; I < 8192; I++)
    Random8k += static_cast<char>(Random() & 0xFF);
  const std::string Mostly = "\xb8\x91\x90\xfa"
                             "8\xe2\r\n\x01\x02\r\nab\x03"
                             "cd\r\n";
  // The mostly-junk file is refused by the whole-file judgement; the random one may give no entry at
  // all, which the reader refuses on its own.
  for (const auto &[Junk, Reason] :
       {std::pair{Mostly, std::string("\" are no entries")}, std::pair{Random8k, std::string()}}) {
    for (const char *File : {"block.tzl", "dirs.tzl"}) {
      SCOPED_TRACE(File);
      TestServer Server;
      Server.Dir().Write(File, Junk);
      Server.Start();
      EXPECT_EQ(Server.Locked([] { return BlockList ? BlockList->Count : -1; }), 0);
      EXPECT_EQ(Server.Locked([] { return DirsList ? DirsList->Count : -1; }), 0);
      Server.Stop();
      EXPECT_TRUE(Server.Dir().Read(File) == Junk) << "the file was written over";
      const std::string Log = Server.Dir().Read("server.log");
      EXPECT_NE(Log.find("kept as it is"), std::string::npos);
      if (!Reason.empty()) {
        EXPECT_NE(Log.find(File + Reason), std::string::npos) << Log;
      }
    }
  }

  TestServer Server;
  Server.Dir().Write("block.tzl", "1 some band\r\n0 other words\r\n\x01\x02junk\r\n");
  Server.Start();
  EXPECT_EQ(Server.Locked([] { return BlockList->Count; }), 2);
  Server.Stop();
  const std::string Saved = Server.Dir().Read("block.tzl");
  EXPECT_NE(Saved.find("\r\n1 some band \r\n"), std::string::npos) << Saved;
  EXPECT_EQ(Saved.find("junk"), std::string::npos) << Saved;
}

// A damaged version line leaves the records of the users file unread: the whole file is kept. A file
// whose good records outnumber the lines that are not is read: those lines are logged by number and
// dropped.
TEST(UsersFileDamage, VersionLineMattersAndBadLinesAreNumbered) {
  const std::string Record = "bob                   pw 2 0 0 1.2.3.4 0 0 7 \"\" \"\"\r\n";
  for (const std::string &First :
       {std::string("# VERSOIN 3\r\n"), std::string("# VER\0SION 3\r\n", 14), std::string("#\r\n")}) {
    SCOPED_TRACE(First);
    TestServer Server;
    Server.Dir().Write("users.tzl", First + Record);
    Server.Start();
    EXPECT_EQ(Server.Locked([] { return db_registered->Count(); }), 0);
    Server.Stop();
    EXPECT_EQ(Server.Dir().Read("users.tzl"), First + Record);
    const std::string Log = Server.Dir().Read("server.log");
    EXPECT_NE(Log.find("users.tzl\" line 2 not read: no version line before it"), std::string::npos) << Log;
    EXPECT_NE(Log.find("kept as it is"), std::string::npos) << Log;
  }

  TestServer Server;
  std::string Others;
  for (const char *Nick : {"amy", "cid", "dan", "eve"})
    Others += Nick + Record.substr(3);
  Server.Dir().Write("users.tzl", "# VERSION 3\r\n" + Record + "too few words\r\n" +
                                      "b\x01ob pw 2 0 0 1.2.3.4 0 0 7 \"\" \"\"\r\n" +
                                      "\"b ob\" pw 2 0 0 1.2.3.4 0 0 7 \"\" \"\"\r\n" + Record + Others);
  Server.Start();
  EXPECT_EQ(Server.Locked([] { return db_registered->Count(); }), 5);
  Server.Stop();
  const std::string Log = Server.Dir().Read("server.log");
  for (const char *Line :
       {"line 3 not read: too few fields", "line 4 not read: it holds a control character",
        "line 5 not read: \"b ob\" is not a valid nick", "line 6 not read: the nick bob was read before"})
    EXPECT_NE(Log.find(Line), std::string::npos) << Line << "\n" << Log;
  EXPECT_EQ(Log.find("kept as it is"), std::string::npos);
  const std::string Saved = Server.Dir().Read("users.tzl");
  EXPECT_NE(Saved.find(Record), std::string::npos);
  EXPECT_EQ(Saved.find(Record), Saved.rfind(Record));
}

// An interrupted save leaves its temporary file behind; the next start removes it once its writer has
// ended, and keeps it while that process runs, as its save may still be under way. A file named after
// the starting process itself is left from an earlier run; names that only look alike stay.
TEST(ListFiles, StaleTemporaryFilesGoAtStart) {
  int Pipe[2];
  ASSERT_EQ(pipe(Pipe), 0);
  // A writer that runs until the test lets it go, and one that has ended.
  const pid_t Running = fork();
  ASSERT_GE(Running, 0);
  if (Running == 0) {
    close(Pipe[1]);
    char C;
    _exit(static_cast<int>(read(Pipe[0], &C, 1)));
  }
  close(Pipe[0]);
  const pid_t Ended = fork();
  ASSERT_GE(Ended, 0);
  if (Ended == 0)
    _exit(0);
  ASSERT_EQ(waitpid(Ended, nullptr, 0), Ended);
  const std::string Live = std::to_string(Running), Gone = std::to_string(Ended);
  const std::string Own = std::to_string(getpid());

  TestServer Server;
  ASSERT_EQ(mkdir(Server.Dir().File("backup").c_str(), 0755), 0);
  const std::vector<std::string> Removed = {"chmotd.#chan.tmp" + Gone + "_7", "users.tzl.tmp" + Gone + "_0",
                                            "backup/bans.tzl.tmp" + Gone + "_3",
                                            "friends.tzl.tmp" + Own + "_1"};
  const std::vector<std::string> Kept = {"bans.tzl.tmp" + Live + "_2", "backup/users.tzl.tmp" + Live + "_4",
                                         "notes.tmp", "users.tzl.tmpx_1", "dir.tmp" + Gone + "_1"};
  for (const std::string &Name : Removed)
    Server.Dir().Write(Name, "half");
  for (const std::string &Name : Kept)
    if (!Name.starts_with("dir."))
      Server.Dir().Write(Name, "whole");
  ASSERT_EQ(mkdir(Server.Dir().File("dir.tmp" + Gone + "_1").c_str(), 0755), 0);
  Server.Start();
  for (const std::string &Name : Removed)
    EXPECT_FALSE(Server.Dir().Exists(Name)) << Name;
  for (const std::string &Name : Kept)
    EXPECT_TRUE(Server.Dir().Exists(Name)) << Name;
  close(Pipe[1]);
  EXPECT_EQ(waitpid(Running, nullptr, 0), Running);
}

// Every list filled with what users and operators may type (quotes, control characters, blanks, "#"
// at the start, empty fields) is saved at shutdown, read at the next start and saved again: the same
// bytes, and no line is dropped on the way.
TEST(ListFiles, SaveLoadSaveKeepsEveryByte) {
  const char *const Files[] = {"users.tzl", "bans.tzl",    "channels.tzl",
                               "block.tzl", "friends.tzl", "friends2.tzl"};
  TestServer Server;
  Server.Start();
  Server.Locked([] {
    TRegisteredUser R;
    ResetRegisteredUser(R);
    R.Nick = "Hostile_1";
    R.Password = "pass word";
    R.Level = 2;
    R.CreatedBy = "say \"hi\"\x01 #now";
    R.LastSetBy = "";
    db_registered->AddUser(R);
    R.Nick = "[plain]";
    R.CreatedBy = "#op";
    R.LastSetBy = "\x7f";
    db_registered->AddUser(R);

    db_bans->Get(db_bans->Ban("", "#chan!10.*", "", 0))->Admin.clear();
    TBan *B = db_bans->Get(db_bans->Ban("mod \"x\"", "evil", "ctl\x02 \"q\" #", 60));
    B->Reason.clear();
    B->Using = "a \"b\"";
    db_bans->Ban("#admin", "*!1.2.3.*", "  padded  ", 0);

    auto *C = new TChannel("#hostile");
    C->Modes = chRegistered | chModerated;
    C->Topic = "say \"hi\"\x01\tnow \"";
    C->Limit = 0;
    SListAddLast(C->Bans, "bad guy!*");
    SListAddLast(C->Ops, "op\"1");
    SListAddLast(C->Voices, "#v");
    ch->Add(C);

    for (const char *Nick : {"[Hash]", "a^b", "{$}", "Mixed", "@-_"})
      AddFriendNick(Friends, Nick);
    AddFriendNick(Friends2, "x]y");

    AddBlockLine("3 \"quoted\" #hash word", true);
    AddBlockLine("0 \xc3\xa9t\xc3\xa9", true);
  });
  Server.Stop();
  std::vector<std::string> First;
  for (const char *File : Files)
    First.push_back(EntryState(Server.Dir().File(File)));
  EXPECT_NE(First[0].find("Hostile_1"), std::string::npos) << First[0];

  Server.Start();
  Server.Stop();
  for (size_t I = 0; I < std::size(Files); I++)
    EXPECT_EQ(EntryState(Server.Dir().File(Files[I])), First[I]) << Files[I];
  const std::string Log = Server.Dir().Read("server.log");
  EXPECT_EQ(Log.find("not read"), std::string::npos) << Log;
}

// Random bytes as any of the smaller list files (the client statistics, the console user's hotlist
// and ignore list, the linked servers) are judged whole: more lines give no record than give one, so
// the file is logged, its records are not used, and neither the save of every list nor the shutdown
// writes it.
TEST(ListFiles, RandomSmallListsAreKept) {
  const char *const Files[] = {"clientstats.tzl", "hotlist.tzl", "ignored.tzl", "servers.tzl"};
  for (const uint32_t Seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(Seed);
    std::mt19937 Gen(Seed);
    TestServer Server;
    std::vector<std::string> Before;
    for (const char *File : Files) {
      std::string Bytes(20000, '\0');
      for (char &C : Bytes)
        C = static_cast<char>(Gen() >> 24);
      Server.Dir().Write(File, Bytes);
      Before.push_back(EntryState(Server.Dir().File(File)));
    }
    Server.Start();
    Server.Locked([] {
      EXPECT_EQ(db_software->Count, 0);
      EXPECT_EQ(ConsoleUser->Hotlist.Count, 0);
      EXPECT_EQ(ConsoleUser->Ignored.Count, 0);
      EXPECT_EQ(db_servers->Count, 0);
    });
    SaveAll();
    Server.Stop();
    const std::string Log = Server.Dir().Read("server.log");
    for (size_t I = 0; I < std::size(Files); I++) {
      EXPECT_EQ(EntryState(Server.Dir().File(Files[I])), Before[I]) << Files[I];
      EXPECT_NE(Log.find(std::string(Files[I]) + "\""), std::string::npos) << Files[I];
    }
  }
}

// A hotlist or ignore-list entry is a nick a user could log in with: other lines are logged by number
// and dropped, and the rest is written back (with the line ends this server writes).
TEST(ListFiles, ConsoleListsHoldNicks) {
  TestServer Server;
  Server.Dir().Write("hotlist.tzl", "amy\nbob\ncid\noperserv\n");
  Server.Dir().Write("ignored.tzl", "dan\n\neve\na b\n");
  Server.Start();
  Server.Stop();
  EXPECT_EQ(Server.Dir().Read("hotlist.tzl"), "amy\r\nbob\r\ncid\r\n");
  EXPECT_EQ(Server.Dir().Read("ignored.tzl"), "dan\r\neve\r\n");
  const std::string Log = Server.Dir().Read("server.log");
  EXPECT_NE(Log.find("hotlist.tzl\" line 4 not read: not a valid entry"), std::string::npos) << Log;
  EXPECT_NE(Log.find("ignored.tzl\" line 4 not read: not a valid entry"), std::string::npos) << Log;
}

// Save and load again change nothing: a friends list keeps one entry per nick whatever its letter case
// (two would trade places at every save), and a client text is kept whole, quotes and blanks included.
// A count beyond what the statistics hold is saved as the largest they do.
TEST(ListFiles, FriendsAndClientStatisticsReadBackAsSaved) {
  TestServer Server;
  Server.Dir().Write("friends.tzl", "Bob\r\nbob\r\ncarol\r\nBOB\r\n");
  const std::string Stats = "3 \"\"\"\"\r\n5 \"a b\" c\r\n7  two blanks\r\n9 \"\r\n";
  Server.Dir().Write("clientstats.tzl", Stats);
  Server.Start();
  EXPECT_EQ(Server.Locked([] { return Friends.Count; }), 2);
  Server.Stop();
  const std::string Friends1 = Server.Dir().Read("friends.tzl");
  EXPECT_EQ(Friends1, "Bob\r\ncarol\r\n");
  EXPECT_EQ(Server.Dir().Read("clientstats.tzl"), Stats);
  EXPECT_NE(
      Server.Dir().Read("server.log").find("friends.tzl\" line 2 not read: the nick bob was read before"),
      std::string::npos);
  Server.Start();
  Server.Stop();
  EXPECT_EQ(Server.Dir().Read("friends.tzl"), Friends1);
  EXPECT_EQ(Server.Dir().Read("clientstats.tzl"), Stats);

  TestServer Big;
  Big.Dir().Write("clientstats.tzl", "99999999999 Big Client 1.0\r\n");
  Big.Start();
  Big.Stop();
  EXPECT_EQ(Big.Dir().Read("clientstats.tzl"), "2147483647 Big Client 1.0\r\n");
}
