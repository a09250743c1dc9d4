#include "transport/serverlist.h"

#include "base/classes2.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "config/listfiles.h"
#include "config/settings.h"
#include "transport/servers.h"

#include <algorithm>

TServerListFile ServerListFile;

namespace {

constexpr const char *Header[] = {
    "# Version 2",
    "#",
    "# ! This file will be overwritten when server will be shut down next time.",
    "# make sure server is not working when you are editing this file.",
    "#",
    "# format: host_name port mypassword remotepassword authentication_type compression relink_time "
    "\"comments\" "
    "forced_ip alias truestats",
    "#",
    "# authentication: 0 - resolve host name, 1 - check password",
    "# compression: 0 - none, 1 - fastest, 2 - normal, 3 - maximum",
    "# relink_time: 0 - don't link, everything else - link at startup and relink in this number of minutes "
    "if "
    "connection is lost",
    "# IP: \"\" - autodetect, everything else - forced IP (can be used if servers linked thru lan)",
    "#",
};

// The longest relink time a record holds: its milliseconds must fit in 32 bits.
constexpr uint32_t MaxRelinkSeconds = UINT32_MAX / 1000;

// The relink word that reads back (RelinkFromFile) as the time: whole minutes up to an hour, seconds
// above, since the load takes a number above 60 for seconds. A time no word holds is written as the
// nearest one that can be: whole seconds, from a minute to MaxRelinkSeconds.
std::string RelinkWord(uint32_t Ms) {
  if (Ms == 0)
    return "0";
  const uint32_t Seconds = std::clamp<uint32_t>(Ms / 1000, 60, MaxRelinkSeconds);
  return std::to_string(Seconds % 60 == 0 && Seconds <= 3600 ? Seconds / 60 : Seconds);
}

// A record is a host to link to: its name is a host name or an address.
bool IsHostName(std::string_view Name) {
  return !Name.empty() && std::all_of(Name.begin(), Name.end(), [](char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '.' ||
           C == '-' || C == '_';
  });
}

std::string RecordLine(const TServer &S) {
  return FileField(S.Name) + " " + std::to_string(S.Port) + " " + FileField(S.MyPassword) + " " +
         FileField(S.RemotePassword) + " " + std::to_string(S.Authentication) + " " +
         std::to_string(S.Compression) + " " + RelinkWord(S.RelinkTime) + " " + FileField(S.Comments) + " " +
         FileField(S.ForcedIP) + " " + FileField(S.Alias) + " " + (S.TrueStats ? "1" : "0") + " " +
         std::to_string(S.LinkedSince);
}

// Minutes as read; a value above an hour was meant as seconds. Taken in 64 bits, so that no word wraps
// into a short time; a time longer than a record holds reads as the longest it does.
uint32_t RelinkFromFile(const std::string &Word) {
  const uint64_t Ms = uint64_t{CardinalOf(Word)} * 60000;
  if (Ms < 60000)
    return 0;
  return static_cast<uint32_t>(
      std::min<uint64_t>(Ms > 3600000 ? Ms / 60 : Ms, uint64_t{MaxRelinkSeconds} * 1000));
}

} // namespace

std::string TServerListFile::FileText() const {
  std::vector<std::string> Lines;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const auto *S = static_cast<const TServer *>(db_servers->List[I]);
    // A name that is no host (announced by a peer) would not be read back.
    if (S->Name != OwnServerName && IsHostName(S->Name))
      Lines.push_back(RecordLine(*S));
  }
  std::sort(Lines.begin(), Lines.end(),
            [](const std::string &A, const std::string &B) { return LowerCase(A) < LowerCase(B); });
  std::string Text;
  for (const char *Line : Header)
    Text += std::string(Line) + "\r\n";
  for (const std::string &Line : Lines)
    Text += Line + "\r\n";
  return Text;
}

bool TServerListFile::LoadFromFile(const std::string &FileName) {
  TMyStringList Lines;
  TListReader Reader(FileName);
  LoadFailed = false;
  if (!Reader.Read(Lines)) {
    LoadFailed = Reader.Unreadable();
    if (LoadFailed)
      DebugLog("LoadServers : exception cannot read " + FileName);
    return !LoadFailed;
  }
  const int32_t First = db_servers->Count;
  int32_t MinWords = 2;
  TMyStringList W;
  for (int32_t I = 0; I < Lines.Count; I++) {
    const std::string Line = Trim(Lines[I]);
    if (Line == "# Version 2") {
      MinWords = 5;
      continue;
    }
    if (Line.empty() || Line[0] == '#' || !Reader.Clean(I, Line))
      continue;
    if (SplitParams(Line, W) < MinWords) {
      Reader.Skip(I, "too few fields");
      continue;
    }
    const std::string Name = LowerCase(W[0]);
    if (!IsHostName(Name)) {
      Reader.Skip(I, "not a host name");
      continue;
    }
    if (Name == OwnServerName || FindServer(Name, false)) {
      Reader.Skip(I, Name == OwnServerName ? "this server's own name" : Name + " was read before");
      continue;
    }
    auto *S = new TServer();
    S->Name = Name;
    S->Port = StrToIntDef(W[1], 8888);
    if (W.Count >= 5) {
      S->MyPassword = W[2];
      S->RemotePassword = W[3];
      S->Authentication = static_cast<uint8_t>(StrToIntDef(W[4], S->Authentication) != 0 ? 1 : 0);
    }
    if (W.Count > 5)
      S->Compression = StrToIntDef(W[5], 3);
    if (W.Count > 6)
      S->RelinkTime = RelinkFromFile(W[6]);
    if (W.Count > 7)
      S->Comments = W[7];
    if (W.Count > 8)
      S->ForcedIP = W[8];
    if (W.Count > 9)
      S->Alias = W[9];
    if (W.Count > 10)
      S->TrueStats = W[10] == "1";
    if (W.Count > 11)
      S->LinkedSince = CardinalOf(W[11]);
    db_servers->Add(S);
    Reader.Take();
  }
  LoadFailed = !Reader.Finish();
  // The records of a file judged unreadable are not used.
  while (LoadFailed && db_servers->Count > First) {
    delete static_cast<TServer *>(db_servers->List[db_servers->Count - 1]);
    db_servers->Delete(db_servers->Count - 1);
  }
  return !LoadFailed;
}

void LoadServers() { LoadTableFile(ServerListFile, "servers"); }

bool SaveServers() { return SaveTableFile(&ServerListFile, "servers"); }

void WarnDefaultLinkPasswords() {
  std::string Default, Empty;
  auto Name = [](std::string &Names, const TServer &S) { Names += (Names.empty() ? "" : ", ") + S.Name; };
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const auto *S = static_cast<const TServer *>(db_servers->List[I]);
    if (S->MyPassword == DefaultLinkPassword || S->RemotePassword == DefaultLinkPassword)
      Name(Default, *S);
    if (S->MyPassword.empty() || S->RemotePassword.empty())
      Name(Empty, *S);
  }
  if (Default.empty() && Empty.empty())
    return;
  std::string Line = "Warning: the link records ";
  if (!Default.empty())
    Line += "of " + Default + " still hold the built-in default link password";
  if (!Empty.empty())
    Line +=
        std::string(Default.empty() ? "" : " and those ") + "of " + Empty + " hold an empty link password";
  Log(Colors_clError, Line + ": any server that knows it can link");
}

bool SaveServersLocked() {
  return SaveTableFileLocked([]() -> const TDataFileTable * { return &ServerListFile; }, "servers");
}
