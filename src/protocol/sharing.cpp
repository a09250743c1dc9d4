#include "protocol/sharing.h"

#include "base/classes2.h"
#include "base/counts.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/slist.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/friends.h"
#include "state/keywords.h"
#include "state/share.h"
#include "state/share2.h"
#include "state/users.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace {

// The counters of a sharer are 16 bits wide: a file that would pass this is refused.
constexpr uint16_t MaxSharedCount = std::numeric_limits<uint16_t>::max();

// Per file type (0 MP3 .. 6 text): its count limit, size limits and the connection's counter.
struct TTypeRules {
  const int32_t *MaxCount;
  const int64_t *MinSize;
  const int64_t *MaxSize;
  uint16_t TLocalUser::*Counter;
};
const TTypeRules TypeRules[] = {
    {&Share_MaxMP3, &Share_MinSizeMP3, &Share_MaxSizeMP3, &TLocalUser::SharedMP3},
    {&Share_MaxAudio, &Share_MinSizeAudio, &Share_MaxSizeAudio, &TLocalUser::SharedAudio},
    {&Share_MaxVideo, &Share_MinSizeVideo, &Share_MaxSizeVideo, &TLocalUser::SharedVideo},
    {&Share_MaxImages, &Share_MinSizeImage, &Share_MaxSizeImage, &TLocalUser::SharedImage},
    {&Share_MaxApps, &Share_MinSizeApp, &Share_MaxSizeApp, &TLocalUser::SharedApp},
    {&Share_MaxCD, &Share_MinSizeCD, &Share_MaxSizeCD, &TLocalUser::SharedCD},
    {&Share_MaxText, &Share_MinSizeText, &Share_MaxSizeText, &TLocalUser::SharedText},
};

// MP3 bitrates, their category and the switch that lets them be shared.
struct TBitrateClass {
  uint32_t Bitrate;
  int32_t Category;
  const bool *Allowed;
};
const TBitrateClass BitrateClasses[] = {
    {320, 6, &Share_Share320},  {256, 7, &Share_Share256},  {224, 8, &Share_Share224},
    {192, 9, &Share_Share192},  {160, 10, &Share_Share160}, {128, 11, &Share_Share128},
    {112, 12, &Share_Share112}, {96, 14, &Share_Share96},   {80, 14, &Share_Share80},
    {64, 13, &Share_Share64},   {56, 14, &Share_Share56},   {48, 14, &Share_Share48},
    {40, 14, &Share_Share40},   {32, 14, &Share_Share32},   {24, 14, &Share_Share24},
};
const TBitrateClass UnknownBitrate = {0, Mp3MixedCategory, &Share_ShareUnknown};

const TBitrateClass &BitrateClassOf(uint32_t Bitrate) {
  for (const TBitrateClass &C : BitrateClasses)
    if (C.Bitrate == Bitrate)
      return C;
  return UnknownBitrate;
}

// A refusal of one file: told only with [Share] Inform on and to a sender that wants error notices.
void Refuse(const std::string &Text) {
  if (Share_Inform && CmdLocal && WantsReply(CmdUser, query))
    CmdLocal->SendCommand(MsgError, Text);
}

// Sharing runs for a logged-in client of this server only, and not at all on a hub.
bool MayShare() {
  return !Server_NetworkHub && CmdLocal && CmdUser && CmdLocal->User == CmdUser && query == qClient;
}

// The two last extensions of a name ("song.avi.exe" gives ".avi.exe") are a disguise the settings name.
bool IsFakeExtension(std::string_view Word, std::string &Both) {
  const std::string_view Last = FileExtension(Word);
  if (Last.empty())
    return false;
  const std::string_view Before = FileExtension(Word.substr(0, Word.size() - Last.size()));
  Both.assign(Before);
  Both += Last;
  return SListContains(FakeExtList, Both, true);
}

// A name of the form "|||dir/words|of|the|file.ext" names its keywords and type apart from the stored
// name: the last part without its extension, with every '|' read as '.'.
std::string KeywordName(std::string_view FullName) {
  std::string_view Rest = FullName.substr(3);
  if (const size_t Slash = Rest.rfind('/'); Slash != std::string_view::npos)
    Rest.remove_prefix(Slash + 1);
  Rest.remove_suffix(FileExtension(Rest).size());
  std::string Name(Rest);
  std::replace(Name.begin(), Name.end(), '|', '.');
  return Name;
}

// The count limit and size limits of a type; False after the refusal notice. Name is the notice's $1.
bool WithinTypeLimits(uint8_t FileType, int64_t Size, const std::string &Name) {
  const TTypeRules &Rules = TypeRules[FileType];
  if (CmdLocal->*Rules.Counter >= *Rules.MaxCount) {
    Refuse(GetMsg5(SHARE_LIMIT, Name, std::to_string(*Rules.MaxCount)));
    return false;
  }
  if (Size < 0 || (*Rules.MinSize > 0 && Size < *Rules.MinSize)) {
    Refuse(GetMsg1(SHARE_SMALL, Name));
    return false;
  }
  // A file is judged by its own size only: the byte totals hold any sum of sizes, so what others
  // share never makes a file too large.
  if (*Rules.MaxSize > 0 && Size > *Rules.MaxSize) {
    Refuse(GetMsg1(SHARE_LARGE, Name));
    return false;
  }
  return true;
}

// The words of one file in messages 100 and 870: name, checksum, size, bitrate, frequency, duration.
constexpr int FileWords = 6;

// One file of message 100 or 870 from its six words.
void AddFile(std::string_view Prefix, const std::string_view *Words) {
  const std::string_view FileWord = Words[0];
  std::string Both;
  if (!BlockList_DisableFakeExt && IsFakeExtension(FileWord, Both)) {
    Refuse(GetMsg1(SHARE_FAKEEXT, Both));
    return;
  }
  // Buffers kept from one share to the next (server thread only): no allocation per file.
  static std::string Announced, Keyed;
  Announced.assign(Prefix).append(FileWord);
  std::string_view Dir, Name;
  SplitPath(Announced, Dir, Name);
  const bool Prefixed = Announced.starts_with("|||");
  if (Prefixed)
    Keyed = KeywordName(Announced);
  const std::string &FullName = Prefixed ? Keyed : Announced;
  if (Share_MaxShare > 0 && CmdUser->SharedFiles >= Share_MaxShare) {
    Refuse(GetMsg5(SHARE_LIMIT, FullName, std::to_string(Share_MaxShare)));
    return;
  }
  if (Share_ServerFilesLimit > 0 && LocalFiles >= Share_ServerFilesLimit) {
    Refuse(GetMsg1(SHARE_TOTAL_LIMIT, FullName));
    return;
  }
  if (static_cast<int64_t>(FullName.size()) < Share_MinFileName) {
    Refuse(GetMsg1(SHARE_SHORT, FullName));
    return;
  }
  if (BlockList_Incomplete && FileWord.find("__INCOMPLETE___") != std::string::npos) {
    Refuse(GetMsg1(SHARE_INCOMPLETE, FullName));
    return;
  }
  const int64_t Size = StrToInt64Def(Words[2], 0);
  int32_t Bitrate = StrToIntDef(Words[3], 24);
  int32_t Freq = StrToIntDef(Words[4], 16000);
  int32_t Duration = StrToIntDef(Words[5], 600);
  if (Bitrate == 0 || Freq == 0) {
    Bitrate = 24;
    Freq = 16000;
    Duration = 600;
  }
  const uint8_t FileType = TypeFromExtension(FileExtension(FullName));
  if (FileType == ftNone) {
    Refuse(GetMsg1(SHARE_ERROR, FullName));
    return;
  }
  if (FileType == ftMP3 && Duration < Share_MinDuration) {
    Refuse(GetMsg1(SHARE_TIME, FullName));
    return;
  }
  if (!WithinTypeLimits(FileType, Size, FullName))
    return;
  const uint32_t Info = PackShareInfo(static_cast<uint32_t>(Bitrate), static_cast<uint32_t>(Freq),
                                      static_cast<uint32_t>(Duration), 0, true);
  if (!ShareFile(FullName, Dir, Name, static_cast<uint64_t>(Size), Info, FileType))
    Refuse(GetMsg1(SHARE_ERROR, FullName));
}

} // namespace

int32_t TypeCategory(uint32_t FileType) {
  switch (FileType) {
  case ftAudio:
    return 0;
  case ftVideo:
    return 1;
  case ftText:
    return 2;
  case ftImage:
    return 3;
  case ftApp:
    return 4;
  case ftCD:
    return 5;
  default:
    return -1;
  }
}

void Handler_AddFile() {
  if (!MayShare())
    return;
  // The words stay in the message's text: only the six of the file are looked at.
  std::string_view Words[FileWords];
  if (SplitParamViews(cmd.cmd, Words, FileWords) < FileWords) {
    Reply(GetMsg(WRONGARGS), true);
    return;
  }
  AddFile({}, Words);
}

void Handler_AddDirectory() {
  if (!MayShare())
    return;
  const int32_t Count = SplitParams(cmd.cmd, CmdParams);
  if (Count < 7) {
    if (Count == 1)
      CheckWinMX(CmdLocal);
    return;
  }
  const std::string Dir = CmdParams[0];
  for (int32_t First = 1; Count - First >= FileWords; First += FileWords) {
    const TOnlineUser *User = CmdLocal->User;
    if (!User || !Running || (Share_MaxShare > 0 && User->SharedFiles >= Share_MaxShare))
      break;
    std::string_view Words[FileWords];
    for (int I = 0; I < FileWords; I++)
      Words[I] = CmdParams[First + I];
    AddFile(Dir, Words);
    CpuThrottle();
  }
}

void Handler_AddGenericFile() {
  if (!MayShare())
    return;
  if (SplitParams(cmd.cmd, CmdParams) < 4) {
    Reply(GetMsg(WRONGARGS), true);
    return;
  }
  const std::string &FileWord = CmdParams[0];
  const uint8_t FileType = TypeFromMime(CmdParams[3]);
  if (FileType == ftNone)
    return;
  if (FileType == ftMP3) {
    Refuse(GetMsg(SHARE_10300));
    return;
  }
  const int64_t Size = StrToInt64Def(CmdParams[1], 0);
  if (!WithinTypeLimits(FileType, Size, FileWord))
    return;
  if (static_cast<int64_t>(FileWord.size()) < Share_MinFileName) {
    Refuse(GetMsg1(SHARE_SHORT, FileWord));
    return;
  }
  std::string_view Dir, Name;
  SplitPath(FileWord, Dir, Name);
  ShareFile(FileWord, Dir, Name, static_cast<uint64_t>(Size), PackShareInfo(24, 16000, 600, 0, true),
            FileType);
}

bool ShareFile(std::string_view FullName, std::string_view Dir, std::string_view Name, uint64_t Size,
               uint32_t Info, uint8_t FileType) {
  if (FileType == ftNone)
    return false;
  CpuThrottle();
  TLocalUser *Conn = CmdLocal;
  TOnlineUser *User = CmdUser;
  TShare *Share = nullptr;
  try {
    int32_t Category = TypeCategory(FileType);
    if (Category < 0) {
      const TBitrateClass &Class = BitrateClassOf(ShareBitrate(Info));
      if (!*Class.Allowed) {
        Refuse(GetMsg1(NOSHARE_BITRATE, std::to_string(ShareBitrate(Info))));
        return true;
      }
      Category = Class.Category;
    }
    if (User->DataPort == 0)
      Category += FirewalledCategories;
    if (!Conn->Shares)
      Conn->Shares = new TShareList();
    TShareList *List = Conn->Shares;
    const int32_t DirIndex = List->DirIndex(Dir);
    if (DirIndex > MaxDirIndex) {
      List->ReleaseDir(DirIndex);
      return false;
    }
    // The name's key serves the look-up and then the list's entry.
    const uint32_t NameKey = TShareList::NameKey(Name);
    if (Share_CheckDup && List->IndexOfName(DirIndex, Name, NameKey) >= 0)
      return false;
    // The keywords first: the record is made with room for exactly as many.
    static TTokenList Tokens;
    ExtractKeywords(FullName, Tokens);
    if (Tokens.empty())
      return true;
    Share = NewShare(Name, std::min(static_cast<int32_t>(Tokens.size()), MaxShareKeywords));
    Share->Size = Size;
    Share->Info = Info;
    Share->DirIndex = static_cast<uint32_t>(DirIndex);
    Share->Owner = Conn;
    if (!IndexShare(FullName, Tokens, Category, Conn, Share)) {
      DisposeShare(Share);
      return true;
    }
    const bool Counted = ShareInfoFlag(Share->Info);
    if ((Counted ? User->SharedFiles : Conn->SharedBlocked) >= MaxSharedCount) {
      RemoveShareKeywords(Share);
      DisposeShare(Share);
      Refuse(GetMsg5(SHARE_LIMIT, std::string(FullName), std::to_string(MaxSharedCount)));
      return true;
    }
    List->Add(Share, NameKey);
    Share = nullptr;
    if (!Counted) {
      Conn->SharedBlocked++;
      return true;
    }
    User->SharedFiles++;
    Conn->*TypeRules[FileType].Counter += 1;
    if (Share_AutoFriendAdd && User->SharedFiles == Share_AutoFriendAddMin)
      AddFriendNick(Friends2, User->Nick);
    CountUp(NetworkFiles);
    CountUp(LocalFiles);
    NetworkBytes += Size;
    LocalBytes += Size;
    Conn->SharedBytes += Size;
    Conn->Options |= optInfoChanged;
    MaxLocalFiles = std::max(MaxLocalFiles, LocalFiles);
    MaxNetworkFiles = std::max(MaxNetworkFiles, NetworkFiles);
    MaxLocalBytes = std::max(MaxLocalBytes, LocalBytes);
    MaxNetworkBytes = std::max(MaxNetworkBytes, NetworkBytes);
    return true;
  } catch (const std::exception &E) {
    DebugLog("Exception in ShareFile (\"" + std::string(FullName) + "\") : " + E.what());
    if (Share) {
      RemoveShareKeywords(Share);
      DisposeShare(Share);
    }
    return false;
  }
}

void UnshareAll(TLocalUser *Conn, TOnlineUser *User) {
  LocalBytes -= Conn->SharedBytes;
  NetworkBytes -= Conn->SharedBytes;
  SubClamped(LocalFiles, User->SharedFiles);
  SubClamped(NetworkFiles, User->SharedFiles);
  if (Conn->Shares)
    Conn->Shares->Clear();
  User->SharedFiles = 0;
  Conn->SharedMP3 = Conn->SharedAudio = Conn->SharedVideo = Conn->SharedImage = Conn->SharedApp =
      Conn->SharedCD = Conn->SharedText = Conn->SharedBlocked = 0;
  Conn->SharedBytes = 0;
}

void Handler_RemoveFile(const std::string &Text) {
  TLocalUser *Conn = CmdLocal;
  TOnlineUser *User = CmdUser;
  // Files let through a block entry do not count: a list of only such files must go as well.
  if (!Conn || !User || Conn->User != User || !Conn->Shares || Conn->Shares->Count == 0)
    return;
  TShareList *List = Conn->Shares;
  if (cmd.id == MsgRemoveAllFiles) {
    UnshareAll(Conn, User);
    Conn->Options |= optInfoChanged;
    return;
  }
  std::string_view Path = Text;
  if (Path.size() > 2 && Path[0] == '"')
    Path = Path.substr(1, Path.size() - 2);
  const int32_t Index = List->IndexOf(Path);
  if (Index < 0)
    return;
  const TShare *Share = List->Get(Index);
  const uint64_t Size = Share->Size;
  const bool Counted = ShareInfoFlag(Share->Info);
  const TKeywordPair *Pairs = Share->Keywords();
  const int32_t FileType = Pairs ? MimeNumber(PairKeyword(Pairs[0])->category) : ftNone;
  List->Delete(Index, true);
  List->NeedsPack = true;
  if (!Counted) {
    if (Conn->SharedBlocked > 0)
      Conn->SharedBlocked--;
    return;
  }
  NetworkBytes -= Size;
  LocalBytes -= Size;
  Conn->SharedBytes -= Size;
  CountDown(NetworkFiles);
  CountDown(LocalFiles);
  CountDown(User->SharedFiles);
  Conn->Options |= optInfoChanged;
  if (FileType >= ftMP3 && FileType <= ftText && Conn->*TypeRules[FileType].Counter > 0)
    Conn->*TypeRules[FileType].Counter -= 1;
}
