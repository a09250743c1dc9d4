/*
 * Keeps the channels with their members, operators, voices and bans, and moves them to and from
 * the channel file and one MOTD file per channel. ch is the shared list and owns its channels.
 * Saving has two halves: the texts are first collected from the channels, then written, which lets
 * SaveChannelsLocked hold StateLock for the first half alone. Loading adds to the list already
 * there and takes its additions back when the file is judged bad at the end.
 */
#include "state/channels.h"

#include "base/convert.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendmasks.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/listfiles.h"
#include "config/settings.h"
#include "config/textids.h"
#include "state/bans.h"
#include "state/statelock.h"
#include "state/users.h"

#include <charconv>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

TChannelList *ch = nullptr;

namespace {

// The connection of a member of this server; nil for a remote member.
TLocalUser *LocalConn(const TOnlineUser *User) { return User->Server ? nullptr : User->Local; }

// A whole signed decimal number in 32 bits.
bool ParseInt(std::string_view S, int32_t &Value) {
  // std::from_chars accepts a minus sign but no plus sign, so the plus is taken off first.
  if (!S.empty() && S[0] == '+')
    S.remove_prefix(1);
  if (S.empty())
    return false;
  auto [End, Error] = std::from_chars(S.data(), S.data() + S.size(), Value);
  // The number must reach the end of the text: "12x" is refused, yet Value already holds 12, so a
  // caller has to set its own value after a failure.
  return Error == std::errc() && End == S.data() + S.size();
}

// A text as it may stand in a field of the channel file: control bytes dropped, double quotes (and,
// for the items of the blank-separated lists, blanks) turned into backquotes.
std::string FileText(std::string_view S, bool BlanksToo) {
  std::string R;
  R.reserve(S.size());
  for (char C : S) {
    // Unsigned, so that bytes from 128 up are kept and not taken for control bytes below 32.
    auto B = static_cast<unsigned char>(C);
    if (B < 32 || B == 127)
      continue;
    R += C == '"' || (BlanksToo && C == ' ') ? '`' : C;
  }
  return R;
}

// A name that did not come through normalising may hold blanks: it is quoted to stay one word.
std::string NameWord(std::string_view Name) {
  std::string W = FileText(Name, false);
  // An empty name is quoted as well; without the quotes the line would lose a word and each later
  // field would move one place to the left.
  return W.empty() || W.find(' ') != std::string::npos ? "\"" + W + "\"" : W;
}

// A quoted list: every item followed by one blank inside the quotes.
std::string ListWord(const TSList &List, bool Lower) {
  std::string W = "\"";
  for (const TStringHashItem *P = List.First; P; P = P->Next) {
    std::string Item = FileText(Lower ? LowerCase(P->Str) : P->Str, true);
    // An item of control bytes alone ends up empty and is left out. A list without items still
    // gives a pair of quotes, which holds its place in the line.
    if (Item.empty())
      continue;
    W += Item;
    W += ' ';
  }
  return W + "\"";
}

const char *const ChannelFileHeader[] = {
    "; ! This file will be overwritten when server will be shut down next time.",
    "; make sure server is not working when you are editing this file.",
    ";",
    "; format: name \"topic\" limit level moderated private topic_changeable \"bans_list\" \"ops_list\" "
    "\"voices_list\"",
    ";",
};

void AddLine(std::string &Text, std::string_view Line) {
  Text += Line;
  Text += "\r\n";
}

// What one save writes, taken from the channels at one moment.
struct TChannelFiles {
  bool Present = false; // ch existed
  std::string List;
  std::vector<std::pair<std::string, std::string>> Motds; // file name, text
};

// False when the channel file may not be written during this run.
bool CollectChannelFiles(const std::string &FileName, TChannelFiles &Files) {
  if (!ListFileWritable(FileName))
    return false;
  // Present stays false, so WriteChannelFiles leaves the files alone and reports success.
  if (!ch)
    return true;
  Files.Present = true;
  for (const char *Line : ChannelFileHeader)
    AddLine(Files.List, Line);
  for (int32_t I = 0; I < ch->Count; I++) {
    const TChannel *C = ch->Get(I);
    // Unregistered channels are not written and so do not come back after a restart.
    if (!(C->Modes & chRegistered))
      continue;
    auto Flag = [C](uint8_t Bit) { return C->Modes & Bit ? " 1" : " 0"; };
    // The fields stand in the order LoadChannels reads them as Words[0] to Words[9]; both places
    // must change together.
    AddLine(Files.List, NameWord(C->Name) + " \"" + FileText(C->Topic, false) + "\" " +
                            std::to_string(C->Limit) + " " + std::to_string(C->Level) + Flag(chModerated) +
                            Flag(chPrivate) + Flag(chTopic) + " " + ListWord(C->Bans, false) + " " +
                            ListWord(C->Ops, true) + " " + ListWord(C->Voices, true));
    std::string MotdFile = ChannelMotdFileName(C->Name);
    // A MOTD that has no usable file name or may not be written is passed over without failing the
    // save; the channel's line is already in the list.
    if (MotdFile.empty() || !ListFileWritable(MotdFile))
      continue;
    std::string Motd;
    for (const TStringHashItem *P = C->Motd.First; P; P = P->Next)
      AddLine(Motd, P->Str);
    Files.Motds.emplace_back(std::move(MotdFile), std::move(Motd));
  }
  return true;
}

bool WriteChannelFiles(const std::string &FileName, const TChannelFiles &Files) {
  if (!Files.Present)
    return true;
  bool Written = WriteFileAtomic(FileName, Files.List);
  // The write stands to the left of &&, so the remaining MOTD files are still written after one
  // has failed. Swapped, the first failure would skip the rest.
  for (const auto &[MotdFile, Text] : Files.Motds)
    Written = WriteFileAtomic(MotdFile, Text) && Written;
  return Written;
}

} // namespace

TChannel::TChannel(std::string AName) : Name(std::move(AName)), Flood(std::make_unique<TFloodLines>()) {
  // Uses the member Name, because AName has been moved from by now.
  Topic = "Welcome to the " + Name + " channel.";
  DefaultMotd();
}

TChannel::~TChannel() {
  SListClear(Ops);
  SListClear(Voices);
  SListClear(Bans);
  SListClear(Motd);
}

int32_t TChannel::MemberIndex(const TOnlineUser *User) const { return Members.IndexOf(User); }

bool TChannel::IsOp(const TOnlineUser *User) const {
  if (!User)
    return false;
  // From level 2 up the user's level alone decides: a level 2 user in a level 3 channel is no
  // operator, even when listed in Ops.
  if (User->Level >= 2)
    return User->Level >= Level;
  return SListContains(Ops, User->Nick, true);
}

bool TChannel::IsBanned(std::string_view Nick, std::string_view IpText) const {
  const std::string N = LowerCase(Nick), Ip = LowerCase(IpText);
  std::string MaskUser, MaskIp;
  for (const TStringHashItem *P = Bans.First; P; P = P->Next) {
    // The bans are kept as text and split anew for each test. As with server bans, one matching
    // part is enough, and a "*" part is skipped so that "bob!*" does not refuse every address.
    SplitBanMask(LowerCase(P->Str), MaskUser, MaskIp);
    if (MaskUser != "*" && N != "*" && SafeMaskMatch(N, MaskUser))
      return true;
    if (MaskIp != "*" && Ip != "*" && SafeMaskMatch(Ip, MaskIp))
      return true;
  }
  return false;
}

// Does not test for an existing member: a user added twice needs two RemoveMember calls. The
// user's flagInChannel is left alone here and in RemoveMember; UpdateChannelFlag sets it.
void TChannel::AddMember(TOnlineUser *User) {
  Members.Add(User);
  if (TLocalUser *Conn = LocalConn(User))
    LocalMembers.Add(Conn);
}

bool TChannel::RemoveMember(TOnlineUser *User) {
  int32_t Index = MemberIndex(User);
  if (Index < 0)
    return false;
  Members.Delete(Index);
  // The user's Local pointer must still be set here; if it were cleared earlier, the connection
  // would stay behind in LocalMembers.
  if (TLocalUser *Conn = LocalConn(User)) {
    int32_t LocalIndex = LocalMembers.IndexOf(Conn);
    if (LocalIndex >= 0)
      LocalMembers.Delete(LocalIndex);
  }
  return true;
}

void TChannel::AddOp(std::string_view Nick) { SListAddLast(Ops, LowerCase(Nick)); }

void TChannel::AddVoice(std::string_view Nick) { SListAddLast(Voices, LowerCase(Nick)); }

void TChannel::LoadMotdFile() {
  const std::string File = ChannelMotdFileName(Name);
  TListReader Reader(File);
  TMyStringList Lines;
  // An empty file name means the channel's name cannot be part of one. That case and a failed read
  // both end with the default text.
  if (File.empty() || !Reader.Read(Lines)) {
    DefaultMotd();
    return;
  }
  // Every line is MOTD text.
  SListClear(Motd);
  for (int32_t I = 0; I < Lines.Count; I++) {
    SListAddLast(Motd, std::move(Lines.List[I].FString));
    Reader.Take();
  }
  Reader.Finish();
}

void TChannel::DefaultMotd() {
  SListClear(Motd);
  for (std::string Line :
       {std::string("; "), "; this is motd for channel " + Name,
        std::string("; format is same as in 'motd' file."),
        std::string("; double-quotes are not allowed here"), std::string("; "),
        "Welcome to the " + Name + " channel.", std::string("Type >help for list of built-in commands.")})
    SListAddLast(Motd, std::move(Line));
}

TChannelList::~TChannelList() { Clear(); }

void TChannelList::Clear() {
  for (int32_t I = Count - 1; I >= 0; I--)
    delete Get(I);
  TMyList::Clear();
}

TChannel *FindChannel(std::string_view Name) {
  if (!ch)
    return nullptr;
  for (int32_t I = 0; I < ch->Count; I++)
    if (SameTextAZ(ch->Get(I)->Name, Name))
      return ch->Get(I);
  return nullptr;
}

bool IsVisibleUser(const TOnlineUser *User) { return !(User->Flags & flagCloaked); }

void UpdateChannelFlag(TOnlineUser *User) {
  if (!User)
    return;
  bool Member = false;
  // Stops at the first channel that has the user, so leaving one of two channels keeps the flag.
  // Without a channel list the flag is cleared.
  for (int32_t I = 0; ch && I < ch->Count && !Member; I++)
    Member = ch->Get(I)->MemberIndex(User) >= 0;
  if (Member)
    User->Flags |= flagInChannel;
  else
    User->Flags &= ~flagInChannel;
}

// Takes the channel off the list before freeing it, so that ch holds no dangling pointer; a
// channel that is not listed is freed as well. The members' flagInChannel is not updated here.
void RemoveChannel(TChannel *Channel) {
  if (!Channel)
    return;
  if (ch) {
    int32_t Index = ch->IndexOf(Channel);
    if (Index >= 0)
      ch->Delete(Index);
  }
  delete Channel;
}

void FreeChannels() {
  delete ch;
  ch = nullptr;
}

std::string ChannelMotdFileName(std::string_view Name) {
  // A slash would point into another directory. The empty result tells the callers that this
  // channel has no MOTD file.
  for (char C : Name) {
    auto B = static_cast<unsigned char>(C);
    if (C == '/' || B < 32 || B == 127)
      return {};
  }
  return AppDir + "chmotd." + std::string(Name);
}

bool LoadChannels(const std::string &FileName) {
  TListReader Reader(FileName);
  try {
    if (!ch)
      ch = new TChannelList();
    TMyStringList Lines;
    if (!Reader.Read(Lines))
      return !Reader.Unreadable();
    TMyStringList Words, Pieces;
    // Marks where this file's channels begin, for taking them back if Finish fails.
    const int32_t First = ch->Count;
    for (int32_t L = 0; L < Lines.Count; L++) {
      const std::string_view Line = TrimView(Lines[L]);
      if (Line.empty() || Line[0] == ';' || !Reader.Clean(L, Line))
        continue;
      SplitLine(Line, Words);
      // The three lists at the end may be missing, but the fields up to the topic_changeable flag
      // must be there.
      if (Words.Count < 7) {
        Reader.Skip(L, "too few fields");
        continue;
      }
      Reader.Take();
      auto *C = new TChannel(NormalizeChannelName(Words[0]));
      // Once added, C belongs to the list, so an exception while its fields are read does not leak
      // it.
      ch->Add(C);
      C->LoadMotdFile();
      C->Topic = Words[1];
      if (!ParseInt(Words[2], C->Limit))
        C->Limit = 100;
      int64_t Level = 0;
      // A level that is no number is handed to StrToLevel as text.
      if (!ParseInt64(Words[3], Level)) {
        C->Level = StrToLevel(Words[3]);
      } else if (Level < 0 || Level > 255) {
        // Wrapped into a byte, 256 would open a closed channel to everybody: keep it closed.
        C->Level = 255;
        Log(Colors_clError, "Channel level out of range, read as 255: " + Lines[L], !Running);
      } else {
        C->Level = static_cast<uint8_t>(Level);
      }
      // Channels in the file are registered by definition, since saving leaves out the others.
      C->Modes = chRegistered;
      if (Words[4] == "1")
        C->Modes |= chModerated;
      if (Words[5] == "1")
        C->Modes |= chPrivate;
      if (Words[6] == "1")
        C->Modes |= chTopic;
      for (int32_t W = 7; W < Words.Count && W < 10; W++) {
        SplitParams(Words[W], Pieces);
        // Words 7, 8 and 9 are the bans, the operators and the voices. A ban "bob" is kept as
        // "bob!*"; nicks are lower-cased as in AddOp and AddVoice.
        TSList &List = W == 7 ? C->Bans : W == 8 ? C->Ops : C->Voices;
        for (int32_t P = 0; P < Pieces.Count; P++)
          SListAddLast(List, W == 7 ? NormalizeBanMask(Pieces[P]) : LowerCase(Pieces[P]));
      }
    }
    if (Reader.Finish())
      return true;
    // Removes from the end down to the old count: with 3 channels before and 5 now, two go and the
    // first three stay.
    while (ch->Count > First)
      RemoveChannel(ch->Get(ch->Count - 1));
    return false;
  } catch (const std::exception &E) {
    // Whatever part was read must not replace the file.
    Reader.Fail(E.what());
    DebugLog("Exception in LoadChannels (\"" + FileName + "\"): " + E.what(), !Running);
    return false;
  }
}

// Takes no lock, so the channels must not be changed by another thread while it runs.
bool SaveChannels(const std::string &FileName) {
  try {
    TChannelFiles Files;
    return CollectChannelFiles(FileName, Files) && WriteChannelFiles(FileName, Files);
  } catch (const std::exception &E) {
    DebugLog("Exception in SaveChannels (\"" + FileName + "\"): " + E.what(), !Running);
    return false;
  }
}

bool SaveChannelsLocked(const std::string &FileName) {
  try {
    TChannelFiles Files;
    {
      // The inner block releases the lock before the files are written, so slow disk work does not
      // hold up other users of the state. The mutex is not recursive: a thread that already holds
      // StateLock must call SaveChannels instead.
      std::lock_guard<std::mutex> Guard(StateLock);
      if (!CollectChannelFiles(FileName, Files))
        return false;
    }
    return WriteChannelFiles(FileName, Files);
  } catch (const std::exception &E) {
    DebugLog("Exception in SaveChannels (\"" + FileName + "\"): " + E.what(), !Running);
    return false;
  }
}
