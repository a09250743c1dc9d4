/*
 * Replaces the address of a peer by the one the "ips" file maps it to, and finds out the server's
 * own address. LoadIps turns the lines into IpList and LocalIpReplacement, then RefreshServerIp
 * hands the host names among them to one background worker. ReplacedIpFor reads only the answers
 * stored in Resolved, so it never waits for a name lookup. LoadIps and SaveIps stop the worker
 * before they touch the list.
 */
#include "state/ips.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "base/class_cmdexlist.h"
#include "base/classes2.h"
#include "base/convert.h"
#include "base/logging.h"
#include "base/quendmasks.h"
#include "base/quendstrings.h"
#include "base/slxsock.h"
#include "base/vars.h"
#include "config/listfiles.h"
#include "config/settings.h"
#include "state/notify.h"
#include "state/users.h"
#include "state/worker.h"

TNapCmdExList *IpList = nullptr;
std::string LocalIpReplacement;

namespace {

constexpr const char *ServerAlias = "_server_";
constexpr const char *LocalKey = "_local_";

const char *const IpsHeader[] = {
    "# This file contains list of IPs that should be replaced",
    "# format:",
    "#  user_ip replace_ip",
    "#  \"_local_\" means any ip that belongs to this computer (user and server on same computer)",
    "#  \"_server_\" is alias for this server's host name (host name should be set in server settings)",
    "# examples:",
    "#  _local_ _server_",
    "#  62.63.64.65 host.example.net",
    "#  62.63.64.66 62.63.64.67",
    "#  192.168.* _server_",
};

// The last result of every name resolved in the background (0: it does not resolve).
std::mutex ResolvedLock;
std::map<std::string, uint32_t> Resolved;
TWorker Resolver;

// An empty value counts as dotted, so it is not taken for a name to resolve.
bool IsHostValue(const std::string &Value) { return !IsDottedValue(Value) && Value != ServerAlias; }

// The last background result for Name; False when it does not resolve or was not resolved yet.
bool LastResolved(const std::string &Name, uint32_t &Ip) {
  std::lock_guard<std::mutex> Guard(ResolvedLock);
  const auto Found = Resolved.find(Name);
  if (Found == Resolved.end() || Found->second == 0)
    return false;
  Ip = Found->second;
  return true;
}

void SetOwnIp(uint32_t Ip) {
  StateNotify.OwnIpFound(Ip);
}

// Resolves every name on a worker; with HasOwn, OwnName's result becomes the server's own address.
void StartResolver(std::vector<std::string> Names, std::string OwnName, bool HasOwn) {
  // A request made while a round of lookups is running is dropped, not queued.
  if (Names.empty() || Resolver.Busy())
    return;
  // The worker owns copies of the names, so it never reads IpList, which may be freed meanwhile.
  Resolver.Start(
      [Names = std::move(Names), OwnName = std::move(OwnName), HasOwn](const std::atomic<bool> &Stop) {
        uint32_t Own = 0;
        TMyStringList Addresses;
        for (const std::string &Name : Names) {
          if (Stop)
            return;
          // Looked up before ResolvedLock is taken, so a slow lookup does not hold up
          // ReplacedIpFor.
          ResolveHost(Name, Addresses);
          const uint32_t Ip = Addresses.Count > 0 ? StrToIp(Addresses[0]) : 0;
          if (Name == OwnName)
            Own = Ip;
          std::lock_guard<std::mutex> Guard(ResolvedLock);
          // A failed lookup overwrites an earlier good address with 0, and LastResolved then
          // reports the name as unresolved.
          Resolved[Name] = Ip;
        }
        if (!HasOwn)
          return;
        std::unique_lock<std::mutex> State;
        if (LockStateUnlessStopped(State, Stop))
          SetOwnIp(Own);
      });
}

} // namespace

// Tests the characters alone: "1.2" and the empty string pass too, so callers that care check for
// empty themselves.
bool IsDottedValue(const std::string &Value) {
  for (char C : Value)
    if (!(C == '.' || (C >= '0' && C <= '9')))
      return false;
  return true;
}

bool AddIpLine(const std::string &Line) {
  TMyStringList Words;
  if (SplitParams(Line, Words) != 2)
    return false;
  const std::string Key = Trim(Words[0]);
  const std::string Value = Trim(Words[1]);
  // A comment of two words, such as "# format:", would otherwise become an entry.
  if (Key == "#")
    return false;
  if (Key == LocalKey) {
    LocalIpReplacement = Value;
    return true;
  }
  if (!IpList)
    IpList = new TNapCmdExList();
  int32_t Kind = ipHost;
  if (Key.find_first_of("*?") != std::string::npos)
    Kind = ipWildcard;
  else if (IsDottedValue(Value))
    Kind = ipDotted;
  IpList->AddCmd(Kind, Key, Value);
  return true;
}

void LoadIps() {
  // Stopped before Resolved is cleared, or a running round could put results for the old list
  // back.
  Resolver.Stop();
  {
    std::lock_guard<std::mutex> Guard(ResolvedLock);
    Resolved.clear();
  }
  delete IpList;
  IpList = new TNapCmdExList();
  LocalIpReplacement.clear();
  TMyStringList Lines;
  TListReader Reader(DataFileToLoad("ips"));
  if (Reader.Read(Lines)) {
    for (int32_t I = 0; I < Lines.Count; I++) {
      const std::string &Line = Lines[I];
      if (!Reader.Clean(I, Line))
        continue;
      if (AddIpLine(Line))
        Reader.Take();
      else if (!Trim(Line).empty() && Line[0] != '#')
        Reader.Skip(I, "not a valid entry");
    }
    // An unusable file leaves the list empty (and is never written over).
    if (!Reader.Finish()) {
      // Lines taken before the file proved unusable are undone here.
      IpList->Clear();
      LocalIpReplacement.clear();
    }
  }
  RefreshServerIp();
}

void SaveIps() {
  Resolver.Stop();
  if (!IpList)
    return;
  // The file is rebuilt from the fixed header and the entries, so other comment lines in it are
  // not carried over.
  if (ListFileWritable(AppDir + "ips.tzl")) {
    TMyStringList File;
    for (const char *Line : IpsHeader)
      File.Add(Line);
    if (!LocalIpReplacement.empty())
      File.Add(std::string(LocalKey) + " " + LocalIpReplacement);
    for (int32_t I = 0; I < IpList->Count; I++)
      File.Add(IpList->Get(I)->Text1 + " " + IpList->Get(I)->Text2);
    try {
      File.SaveToFile(AppDir + "ips.tzl");
    } catch (const std::exception &) {
    }
  }
  delete IpList;
  IpList = nullptr;
}

uint32_t ReplacedIpFor(uint32_t Peer, uint32_t Local, uint32_t OwnIp) {
  uint32_t Result = Peer;
  if (Local == Peer && !LocalIpReplacement.empty()) {
    const std::string &Value = LocalIpReplacement;
    if (Value == ServerAlias)
      return OwnIp;
    if (IsDottedValue(Value))
      return StrToIp(Value);
    // Without a stored answer Result keeps the peer's own address.
    LastResolved(Value, Result);
    return Result;
  }
  if (!IpList)
    return Result;
  std::string Text = IpToStr(Peer);
  for (int32_t I = 0; I < IpList->Count; I++) {
    const TNapCmdEx &E = *IpList->Get(I);
    switch (E.Id) {
    case ipWildcard:
      if (!SafeMaskMatch(Text, E.Text1))
        break;
      Text = E.Text2;
      if (E.Text2 == ServerAlias)
        return OwnIp;
      if (IsDottedValue(E.Text2))
        Result = StrToIp(E.Text2);
      else
        LastResolved(E.Text2, Result);
      break;
    case ipHost:
      if (E.Text1 != Text)
        break;
      if (E.Text2 == ServerAlias)
        return OwnIp;
      // An exact match ends the search even when the name is unresolved; Result is then the peer's
      // address or what an earlier wildcard set.
      LastResolved(E.Text2, Result);
      return Result;
    case ipDotted:
      if (E.Text1 == Text)
        return StrToIp(E.Text2);
      break;
    default:
      break;
    }
  }
  return Result;
}

void RefreshServerIp() {
  std::string OwnName;
  // False only for a non-empty dotted replacement, which is reported at once below; otherwise the
  // worker reports the address after its round.
  const bool HasOwn = !(IsDottedValue(LocalIpReplacement) && !LocalIpReplacement.empty());
  if (LocalIpReplacement.empty() || LocalIpReplacement == ServerAlias)
    OwnName = OwnServerName;
  else if (HasOwn)
    OwnName = LocalIpReplacement;
  else
    SetOwnIp(StrToIp(LocalIpReplacement));
  std::vector<std::string> Names;
  if (HasOwn)
    Names.push_back(OwnName);
  for (int32_t I = 0; IpList && I < IpList->Count; I++) {
    const std::string &Value = IpList->Get(I)->Text2;
    if (IsHostValue(Value) && std::find(Names.begin(), Names.end(), Value) == Names.end())
      Names.push_back(Value);
  }
  StartResolver(std::move(Names), OwnName, HasOwn);
}

bool IpResolverBusy() { return Resolver.Busy(); }
