#include "protocol/search.h"

#include "base/class_cmdlist.h"
#include "base/classes2.h"
#include "base/clientdetect.h"
#include "base/convert.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/engine.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "protocol/sharing.h"
#include "protocol/transfers.h"
#include "state/friends.h"
#include "state/keywords.h"
#include "state/share.h"
#include "state/share2.h"
#include "state/users.h"
#include "transport/servers.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

TSearchStruct CmdSearch;

namespace {

constexpr const char *TooManySearches = "search failed: too many pending searches";
constexpr const char *NoValidWords = "search failed: request contained no valid words";
constexpr int32_t MaxIncludeWords = 8;
constexpr const char *NoChecksum = "00000000000000000000000000000000";
// Result lines leave in nodes of about this size.
constexpr size_t MaxBatch = 65536;
// Bytes a framed result line usually takes, a little more than most.
constexpr size_t LineBytesGuess = 128;
// Bytes of the result lines one link batch usually brings for one searcher.
constexpr size_t RunBytesGuess = 4096;

// The searcher: the sender of the current command.
bool IsRemote() { return CmdUser->Server != nullptr; }

// The end of a search for the sender: 202 to a local searcher, 8019 to a remote searcher's server.
void EndSearch() {
  if (IsRemote())
    SendServerCommand(CmdUser->Server, MsgRemoteSearchEnd, CmdUser->Nick, true);
  else
    SendToUser(CmdUser, MsgSearchEnd, "");
}

void Refuse(const char *Text) {
  SendToUser(CmdUser, MsgError, Text);
  SendToUser(CmdUser, MsgSearchEnd, "");
}

void ClearPending(TLocalUser *Conn) {
  Conn->SearchPending = 0;
  Conn->SearchOwed.clear();
}

// The checks a local searcher passes before its request is read; False when it was answered.
bool LocalSearchAllowed(int32_t Words) {
  TLocalUser *Conn = CmdLocal;
  const TOnlineUser *User = CmdUser;
  if (Server_NetworkHub && Conn != ConsoleUser && !IsLocalIp(IpToStr(User->IP))) {
    SendToUser(CmdUser, MsgSearchEnd, "");
    return false;
  }
  if (User->Level == 1 && BlockedClients[FakeMXClient] && !IsFriend(User->Nick) &&
      Conn->ClientType == FakeMXClient && (Conn->Options & optPingAnswered) == 0) {
    SendToUser(CmdUser, MsgSearchEnd, "");
    return false;
  }
  if (User->Level == 1 && ShortOfMinShare(Conn) && !IsFriend(User->Nick)) {
    SendToUser(CmdUser, MsgSearchEnd, "");
    return false;
  }
  if (Words < 3) {
    Reply(GetMsg(WRONGARGS), true);
    SendToUser(CmdUser, MsgSearchEnd, "");
    return false;
  }
  if (!Conn->IsIdle()) {
    Refuse(TooManySearches);
    ClearPending(Conn);
    return false;
  }
  if (Conn->SearchCount >= static_cast<uint32_t>(std::max(Server_MaxSearchesPM, 0))) {
    Refuse(TooManySearches);
    Conn->SearchCount++;
    return false;
  }
  if (Conn->SearchPending > 0) {
    Refuse(TooManySearches);
    Conn->SearchCount++;
    ClearPending(Conn);
    return false;
  }
  if (UpperCase(cmd.cmd).find("FILENAME CONTAINS") == std::string::npos) {
    Refuse(NoValidWords);
    return false;
  }
  Conn->SearchCount++;
  return true;
}

// A comparison word and a number into a filter's mode and value.
template <typename T>
void ParseFilter(const TMyStringList &Words, int32_t I, uint8_t &Mode, T &Value, int64_t Default) {
  Mode = ParseCompareMode(Words[I + 1]);
  Value = static_cast<T>(StrToInt64Def(Words[I + 2], Default));
}

// The filter words of the request (CmdParams) into Search; False on a word that is no filter or
// lacks its arguments. Clients put blanks of their own between filters and after the last one; the
// splitter keeps such a blank at the front of the next word, or makes a word of blanks of it, so a
// keyword is read without the blanks before it and a word of blanks alone is passed over.
bool ParseSearch(int32_t Count, bool Remote, TSearchStruct &Search) {
  Search = TSearchStruct();
  Search.MaxResults = static_cast<uint16_t>(Server_DefSearchResults);
  const TMyStringList &W = CmdParams;
  for (int32_t I = 0; I < Count;) {
    std::string_view Word = W[I];
    const size_t Start = Word.find_first_not_of(' ');
    if (Start == std::string_view::npos && !Word.empty()) {
      I++;
      continue;
    }
    Word.remove_prefix(std::min(Start, Word.size()));
    const std::string Key = UpperCase(Word);
    const int32_t Left = Count - I - 1;
    if (Key == "FILENAME") {
      if (Left < 2)
        return false;
      const std::string How = UpperCase(W[I + 1]);
      std::string *Text = How == "CONTAINS"   ? &Search.Contains
                          : How == "EXCLUDES" ? &Search.Excludes
                                              : nullptr;
      if (!Text)
        return false;
      *Text += LowerCase(W[I + 2]);
      *Text += ' ';
      I += 3;
    } else if (Key == "MAX_RESULTS" || Key == "TYPE") {
      if (Left >= 1) {
        if (Key == "TYPE")
          Search.FileType = TypeFromMime(W[I + 1]);
        else
          Search.MaxResults = static_cast<uint16_t>(StrToIntDef(W[I + 1], Search.MaxResults));
      }
      I += 2;
    } else if (Key == "LINESPEED" || Key == "BITRATE" || Key == "FREQ" || Key == "SIZE" ||
               Key == "FILESIZE" || Key == "DURATION") {
      if (Left < 2)
        return false;
      if (Key == "LINESPEED") {
        ParseFilter(W, I, Search.LineSpeedMode, Search.LineSpeed, 0);
      } else if (Key == "BITRATE") {
        ParseFilter(W, I, Search.BitrateMode, Search.Bitrate, 0);
        if (Search.Bitrate == 0)
          Search.Bitrate = 24;
      } else if (Key == "FREQ") {
        ParseFilter(W, I, Search.FreqMode, Search.Freq, 16000);
      } else if (Key == "DURATION") {
        ParseFilter(W, I, Search.DurationMode, Search.Duration, 0);
      } else {
        ParseFilter(W, I, Search.SizeMode, Search.SizeLimit, 0);
      }
      I += 3;
    } else if (Key == "LOCAL" || Key == "LOCAL_ONLY") {
      Search.LocalOnly = !Remote;
      I++;
    } else if (Key == "SHOW_SOFTWARE") {
      Search.ShowSoftware = true;
      I++;
    } else if (Key == "SHOW_QUEUE") {
      Search.ShowQueue = true;
      I++;
    } else if (Key == "WMA-FILE" || Key == "WMA_FILE") {
      I++;
    } else {
      return false;
    }
  }
  return true;
}

// The number of results the searcher may get: its request within the server's cap. A request of 0 is
// no request for "everything": the cap holds, and without a cap the largest number the field holds.
uint16_t CappedResults(uint16_t Wanted, bool Remote) {
  const int32_t Cap = Remote ? Server_MaxRemoteSearchResults : Server_MaxSearchResults;
  if (Cap > 0 && (Wanted == 0 || Wanted > Cap))
    return static_cast<uint16_t>(Cap);
  return Wanted == 0 ? std::numeric_limits<uint16_t>::max() : Wanted;
}

// Writes N in decimal at P; the end of what it wrote.
char *PutNumber(char *P, uint64_t N) { return std::to_chars(P, P + 20, N).ptr; }

char *PutText(char *P, std::string_view S) {
  std::memcpy(P, S.data(), S.size());
  return P + S.size();
}

// The result line of one hit, written into Line (its buffer reused from hit to hit): one bound for the
// whole line, then plain stores, which costs a fraction of appending field by field.
std::string_view BuildResultLine(std::string &Line, const TShare *Share, const TSearchStruct &Search) {
  const TLocalUser *Owner = Share->Owner;
  const TOnlineUser *Sharer = Owner->User;
  uint32_t Bitrate, Freq, Duration, KeywordCount;
  bool Counted;
  UnpackShareInfo(Share->Info, Bitrate, Freq, Duration, KeywordCount, Counted);
  const std::string &Dir = Owner->Shares->Dirs->Text(Share->DirIndex);
  const std::string_view Name = Share->Name();
  std::string Client;
  if (Search.ShowSoftware)
    Client = QuoteIfSpace(Sharer->Client);
  // Quotes, blanks, the checksum, seven numbers of at most 20 digits and the queue figure.
  const size_t Bound = Dir.size() + Name.size() + Sharer->Nick.size() + Client.size() + 32 + 8 * 21 + 16;
  if (Line.size() < Bound)
    Line.resize(std::max(Bound, Line.size() * 2));
  char *const Start = Line.data();
  char *P = Start;
  *P++ = '"';
  P = PutText(P, Dir);
  P = PutText(P, Name);
  *P++ = '"';
  *P++ = ' ';
  P = PutText(P, NoChecksum);
  for (uint64_t N : {Share->Size, uint64_t{Bitrate}, uint64_t{Freq}, uint64_t{Duration}}) {
    *P++ = ' ';
    P = PutNumber(P, N);
  }
  *P++ = ' ';
  P = PutText(P, Sharer->Nick);
  *P++ = ' ';
  P = PutNumber(P, Sharer->IP);
  *P++ = ' ';
  P = PutNumber(P, Sharer->LinkSpeed);
  if (Search.ShowQueue) {
    *P++ = ' ';
    if (Sharer->ReportedValue4 == 0xFFFF) {
      P = PutText(P, "n/a");
    } else {
      const int64_t Queue = int64_t{static_cast<int16_t>(Sharer->Uploads)} +
                            static_cast<int16_t>(Sharer->ReportedValue4) -
                            static_cast<int16_t>(Sharer->ReportedValue3);
      P = std::to_chars(P, P + 21, Queue).ptr;
    }
  }
  if (Search.ShowSoftware) {
    *P++ = ' ';
    P = PutText(P, Client);
  }
  return {Start, static_cast<size_t>(P - Start)};
}

// The categories (0..29) a request searches; Include loses the extension words that choose one.
void ChooseCategories(const TSearchStruct &Search, TTokenList &Include, bool (&Selected)[ShareCategories]) {
  std::fill(std::begin(Selected), std::end(Selected), false);
  if (Search.AllNonMP3) {
    std::fill(Selected, Selected + Mp3FirstCategory, true);
  } else if (Search.FileType == ftMP3 || Search.FileType == ftNone) {
    if (Search.FileType == ftNone)
      std::fill(Selected, Selected + Mp3FirstCategory, true);
    bool ExactClass = false;
    for (int32_t C = 0; C < 8; C++) {
      const auto ClassBitrate = static_cast<int32_t>(Mp3ClassBitrates[C]);
      Selected[Mp3FirstCategory + C] = CompareByMode(Search.BitrateMode, Search.Bitrate, ClassBitrate);
      ExactClass = ExactClass || Search.Bitrate == ClassBitrate;
    }
    Selected[Mp3MixedCategory] = !(Search.BitrateMode == cmEqual && ExactClass);
    std::erase_if(Include, [&](const TToken &Word) {
      const int32_t Category = TypeCategory(TypeFromExtension(Word.Text()));
      if (Category < 0)
        return false;
      Selected[Category] = true;
      return true;
    });
  } else if (const int32_t Category = TypeCategory(Search.FileType); Category >= 0) {
    Selected[Category] = true;
  }
  if (CmdUser->DataPort != 0)
    std::copy(Selected, Selected + FirewalledCategories, Selected + FirewalledCategories);
}

// A filter of this mode lets some values through and not others.
bool Filters(uint8_t Mode) { return Mode == cmLeast || Mode == cmEqual || Mode == cmBest; }

// The request has a filter at all (the keywords aside).
bool HasFilters(const TSearchStruct &Search) {
  return Filters(Search.SizeMode) || Filters(Search.BitrateMode) || Filters(Search.FreqMode) ||
         Filters(Search.DurationMode) || Filters(Search.LineSpeedMode);
}

// The share passes the request's filters (its keywords already matched).
bool PassesFilters(const TShare *Share, const TSearchStruct &Search, bool AudioFilters) {
  if (!CompareByMode(Search.SizeMode, static_cast<uint64_t>(Search.SizeLimit), Share->Size))
    return false;
  if (AudioFilters) {
    uint32_t Bitrate, Freq, Duration, KeywordCount;
    bool Counted;
    UnpackShareInfo(Share->Info, Bitrate, Freq, Duration, KeywordCount, Counted);
    if (!CompareByMode(Search.BitrateMode, Search.Bitrate, static_cast<int32_t>(Bitrate)) ||
        !CompareByMode(Search.FreqMode, static_cast<int32_t>(Search.Freq), static_cast<int32_t>(Freq)) ||
        !CompareByMode(Search.DurationMode, static_cast<int32_t>(Search.Duration),
                       static_cast<int32_t>(Duration)))
      return false;
  }
  if (Search.LineSpeedMode == cmNone)
    return true;
  const TOnlineUser *Sharer = Share->Owner->User;
  return Sharer && CompareByMode(Search.LineSpeedMode, Search.LineSpeed, Sharer->LinkSpeed);
}

// Sends the result lines of Found in order. A line reads the owner's connection, its user record, its
// list, the directory entry and its text, one after the other: these are fetched ahead level by level
// for a group of hits at a time, so that the misses of different hits overlap.
void SendResults(const std::vector<const TShare *> &Found, const TSearchStruct &Search, std::string &Batch) {
  constexpr size_t Group = 64;
  TOnlineUser *User = CmdUser;
  static std::string Line;
  std::string RemoteLine;
  auto DirEntry = [](const TShare *S) { return S->Owner->Shares->Dirs->List + S->DirIndex; };
  for (size_t First = 0; First < Found.size(); First += Group) {
    const size_t End = std::min(First + Group, Found.size());
    for (size_t I = First; I < End; I++) {
      __builtin_prefetch(Found[I]->Owner);
      // The name lies behind the keyword pairs, past the bytes the walk read.
      const std::string_view Name = Found[I]->Name();
      __builtin_prefetch(Name.data());
      __builtin_prefetch(Name.data() + (Name.empty() ? 0 : Name.size() - 1));
    }
    for (size_t I = First; I < End; I++) {
      __builtin_prefetch(Found[I]->Owner->Shares);
      // The nick and the numbers of the sharer's record lie on different lines of it.
      const TOnlineUser *Sharer = Found[I]->Owner->User;
      __builtin_prefetch(&Sharer->Nick);
      __builtin_prefetch(&Sharer->IP);
      __builtin_prefetch(&Sharer->LinkSpeed);
    }
    for (size_t I = First; I < End; I++)
      __builtin_prefetch(Found[I]->Owner->Shares->Dirs);
    for (size_t I = First; I < End; I++)
      __builtin_prefetch(DirEntry(Found[I]));
    for (size_t I = First; I < End; I++)
      __builtin_prefetch(*DirEntry(Found[I]));
    for (size_t I = First; I < End; I++)
      __builtin_prefetch(static_cast<const TNapCmd *>(*DirEntry(Found[I]))->cmd.data());
    // The batch leaves with its storage, so each search starts an empty one: room for the group's lines
    // at once spares it the string's growth by doubling, a copy of everything written at each step.
    if (!User->Server)
      Batch.reserve(Batch.size() + (End - First) * LineBytesGuess);
    for (size_t I = First; I < End; I++) {
      const std::string_view Text = BuildResultLine(Line, Found[I], Search);
      if (User->Server) {
        RemoteLine = User->Nick;
        RemoteLine += ' ';
        RemoteLine += Text;
        SendServerCommand(User->Server, MsgRemoteSearchResult, RemoteLine, false);
      } else {
        User->Local->AddToBatch(Batch, MsgSearchResult, Text);
      }
    }
    if (!User->Server && Batch.size() >= MaxBatch)
      User->Local->SendBatch(Batch);
  }
}

// The links that carry a relayed search, each with the ends it owes: itself and every server behind it.
uint32_t RelaySearch(TLocalUser *Conn) {
  RelayToServers(MsgSearch, CmdUser->Nick, cmd.cmd, nullptr);
  Conn->SearchOwed.clear();
  uint32_t Ends = 0;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    auto *Link = static_cast<TServer *>(db_servers->List[I]);
    if (!Link->LoggedIn || Link->Parent || !Link->AcceptSearches)
      continue;
    const auto Owed = static_cast<uint16_t>(std::min(CountSubtree(Link), 0xFFFF));
    Conn->SearchOwed.push_back({Link, Owed});
    Ends += Owed;
  }
  return std::min<uint32_t>(Ends, 0xFFFF);
}

bool AnyEligibleLink() {
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const auto *Link = static_cast<const TServer *>(db_servers->List[I]);
    if (Link->LoggedIn && !Link->Parent && !Link->SendBlocked)
      return true;
  }
  return false;
}

// Result lines from the links for the same searcher, one after the other, collect into one batch of
// the searcher's bulk queue: the searcher is looked up once per run of lines and every line is framed
// in place. The batch is queued before anything else can reach the searcher or end its search.
struct TResultRun {
  int32_t Depth = 0;          // open scopes (TRemoteResultRun); with none every line is queued at once
  TLocalUser *Conn = nullptr; // the searcher of the lines in Batch; nil: none collected
  std::string Nick;           // its nick as the lines name it
  std::string Batch;
};
TResultRun Run;

void QueueResultRun() {
  if (Run.Conn)
    Run.Conn->SendBatch(Run.Batch);
  Run.Conn = nullptr;
  Run.Batch.clear();
}

// One end of Conn's pending search has come or will not come (Ends of them, owed by Link); the last
// one sends the 202.
void SearchEnded(TLocalUser *Conn, TServer *Link, uint16_t Ends) {
  QueueResultRun(); // the 202 follows the lines
  for (auto It = Conn->SearchOwed.begin(); It != Conn->SearchOwed.end(); ++It)
    if (It->Link == Link) {
      It->Ends = static_cast<uint16_t>(It->Ends - std::min(It->Ends, Ends));
      if (It->Ends == 0)
        Conn->SearchOwed.erase(It);
      break;
    }
  Conn->SearchPending = static_cast<uint16_t>(Conn->SearchPending - std::min(Conn->SearchPending, Ends));
  if (Conn->SearchPending > 0) {
    RenewSearchHold(Conn);
    return;
  }
  Conn->SearchOwed.clear();
  NoteSearchAnswered(Conn);
  Conn->SendCommand(MsgSearchEnd, "");
}

// The local connection of a user of this server that waits for the ends of a relayed search.
TLocalUser *WaitingSearcher(std::string_view Nick) {
  const TOnlineUser *User = db_online ? db_online->FindUser(Nick) : nullptr;
  if (!User || User->Server || !User->Local || User->Local->SearchPending < 1)
    return nullptr;
  return User->Local;
}

} // namespace

void Handler_Search() {
  if (!CmdUser)
    return;
  const bool Remote = IsRemote();
  if (!Remote && !CmdLocal)
    return;
  if (CmdUser->Level == 0) {
    EndSearch();
    return;
  }
  const int32_t Words = SplitParams(cmd.cmd, CmdParams);
  if (!Remote && !LocalSearchAllowed(Words))
    return;
  if (Remote && (LocalFiles < 1 || (Server_SearchLagNoForwardResults && IsLinkLagging(CmdUser->Server)))) {
    EndSearch();
    return;
  }
  if (!ParseSearch(Words, Remote, CmdSearch)) {
    EndSearch();
    return;
  }
  static TTokenList Include, Exclude;
  ParseSearchQuery(CmdSearch.Contains, CmdSearch.Excludes, Include, Exclude, MaxIncludeWords);
  if (Include.empty()) {
    if (Remote)
      EndSearch();
    else
      Refuse(NoValidWords);
    return;
  }
  CmdSearch.MaxResults = CappedResults(CmdSearch.MaxResults, Remote);
  if (CmdSearch.BitrateMode == cmEqual && CmdSearch.Bitrate == 24 && CmdSearch.FreqMode == cmEqual &&
      CmdSearch.Freq == 16000) {
    CmdSearch.AllNonMP3 = true;
    CmdSearch.BitrateMode = CmdSearch.FreqMode = CmdSearch.DurationMode = cmNone;
  }
  SearchesMinute++;
  CpuThrottle();
  static std::string Batch;
  Batch.clear();
  const int32_t Hits = Server_NetworkHub ? 0 : SendSearchResults(Include, Exclude, Batch);
  if (Hits > 0) {
    SearchesSuccessful++;
    SearchHitsTotal += Hits;
  }
  if (Remote ? Log_RemoteSearch : Log_Search)
    Log(Remote ? Colors_clRemoteSearch : Colors_clSearch,
        GetMsg5(Remote ? SEARCHLOG4 : SEARCHLOG3, CmdUser->Nick, CmdUser->Client, cmd.cmd,
                std::to_string(Hits)));
  if (Remote) {
    EndSearch();
    return;
  }
  TLocalUser *Conn = CmdLocal;
  Conn->SearchStamp = CurrentTick;
  ClearPending(Conn);
  if (Hits < CmdSearch.MaxResults && num_servers > 0 && !CmdSearch.LocalOnly && AnyEligibleLink())
    Conn->SearchPending = static_cast<uint16_t>(RelaySearch(Conn));
  if (Conn->SearchPending == 0)
    Conn->AddToBatch(Batch, MsgSearchEnd, "");
  else
    HoldSearchOutput(Conn); // the local lines wait for the links' answers, within a bound
  Conn->SendBatch(Batch);
}

int32_t SendSearchResults(TTokenList &Include, const TTokenList &Exclude, std::string &Batch) {
  CpuThrottle();
  if (LocalUsers < 1)
    return 0;
  const TSearchStruct &Search = CmdSearch;
  bool Selected[ShareCategories];
  ChooseCategories(Search, Include, Selected);
  if (Include.empty())
    return 0;
  const TLocalUser *Searcher = IsRemote() ? nullptr : CmdLocal;
  const bool SeesBlocked = CmdUser->Level > 2;
  const bool Filtered = HasFilters(Search);
  static std::vector<const TShare *> Found;
  Found.clear();
  uint32_t Examined = 0;
  // The queries of every category first, then their walks: each walk starts with misses on its
  // driver's record, its first block and that block's shares, and asked for together these overlap.
  static TKeywordQuery Queries[ShareCategories];
  int32_t Categories[ShareCategories];
  int32_t Prepared = 0;
  PrefetchKeywordLookups(Selected, Include);
  for (int32_t Category = 0; Category < ShareCategories; Category++)
    if (Selected[Category] && PrepareKeywordQuery(Category, Include, Exclude, Queries[Prepared])) {
      __builtin_prefetch(&Queries[Prepared].Driver->full);
      __builtin_prefetch(&Queries[Prepared].Driver->incomplete);
      Categories[Prepared++] = Category;
    }
  for (int32_t I = 0; I < Prepared; I++)
    PrefetchFirstBlock(Queries[I].Driver);
  for (int32_t I = 0; I < Prepared; I++)
    PrefetchFirstCandidates(Queries[I].Driver, Queries[I].Print);
  for (int32_t I = 0; I < Prepared && Found.size() < Search.MaxResults; I++) {
    const int32_t Category = Categories[I];
    const TKeywordQuery &Query = Queries[I];
    const int32_t Type = MimeNumber(Category);
    const bool AudioFilters = Type == ftMP3 || Type == ftAudio || Type == ftVideo;
    CpuThrottle();
    KWList_ForEachShare(
        Query.Driver,
        [&](TShare *Share) {
          if (++Examined % 100 == 30)
            CpuThrottle();
          if ((!SeesBlocked && !ShareInfoFlag(Share->Info)) || !Share->Owner || Share->Owner == Searcher ||
              !MatchesKeywordQuery(Share, Query) || (Filtered && !PassesFilters(Share, Search, AudioFilters)))
            return true;
          Found.push_back(Share);
          return Found.size() < Search.MaxResults;
        },
        Query.Print);
  }
  SendResults(Found, Search, Batch);
  return static_cast<int32_t>(Found.size());
}

TRemoteResultRun::TRemoteResultRun() { Run.Depth++; }

TRemoteResultRun::~TRemoteResultRun() {
  if (--Run.Depth == 0)
    QueueResultRun();
}

void QueueRemoteResults() { QueueResultRun(); }

void Handler_RemoteSearchResult() {
  const size_t Blank = cmd.cmd.find(' ');
  if (Blank == std::string::npos)
    return;
  const std::string_view Nick(cmd.cmd.data(), Blank);
  if (!Run.Conn || Nick != Run.Nick) {
    QueueResultRun();
    TLocalUser *Conn = WaitingSearcher(Nick);
    if (!Conn)
      return;
    Run.Conn = Conn;
    Run.Nick.assign(Nick);
    // The batch leaves with its storage: room for a link batch's worth of lines at once spares it the
    // string's growth by doubling.
    Run.Batch.reserve(RunBytesGuess);
  }
  Run.Conn->AddToBatch(Run.Batch, MsgSearchResult, std::string_view(cmd.cmd).substr(Blank + 1));
  if (Run.Depth == 0)
    QueueResultRun();
}

void Handler_RemoteSearchEnd() {
  if (TLocalUser *Conn = WaitingSearcher(cmd.cmd))
    SearchEnded(Conn, FindRootServer(CmdServer), 1);
}

void ReleaseLinkSearches(TServer *Link) {
  QueueResultRun();
  for (int32_t I = 0; db_local && I < db_local->Count; I++) {
    auto *Conn = LocalAt(I);
    if (Conn->SearchPending == 0)
      continue;
    for (const TSearchOwed &Owed : Conn->SearchOwed)
      if (Owed.Link == Link) {
        SearchEnded(Conn, Link, Owed.Ends);
        break;
      }
  }
}
