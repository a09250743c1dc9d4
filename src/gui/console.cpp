/*
 * Turns messages addressed to the console user into lines, rows, sounds and windows of the GUI.
 * ConsoleReply stores a message's type and text in globals, and Dispatch picks a handler by the
 * type. Handlers that need separate words rely on ConsoleArgs having split the text into the
 * shared ConsoleWords first. They reach the windows through BrenvoltWindow, copy user and server
 * data under StateLock, and queue their answers to the server. The console user's own private
 * messages enter separately and are shown and logged by LogPrivateMessage.
 */
#include "gui/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/convert.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/sound.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"
#include "link/tasks.h"
#include "loop/localusers.h"
#include "loop/thread.h"
#include "protocol/servervars.h"
#include "state/users.h"
#include "transport/servers.h"

int32_t ConsoleReplyType = 0;
// Keeps its value after the message is handled, and LogPrivateMessage reads it later.
std::string ConsoleReplyText;
// The nick that got the last automatic away reply; AwayReplyTick holds when. PrivateMessage sets
// both together.
std::string AwayReplyNick;
uint32_t AwayReplyTick = 0;

namespace {

// Measured in GetTicks units. The same sender gets no further away reply before this much time has
// passed.
constexpr uint32_t AwayReplyPause = 15000;

// One list shared by all handlers. The next ConsoleArgs call refills it, so a reference from Word
// is good for the current message only.
TMyStringList ConsoleWords;

// Splits the current message into ConsoleWords and tells whether it has at least N words. It has
// to run before any use of Word.
bool ConsoleArgs(int N) { return SplitParams(ConsoleReplyText, ConsoleWords) >= N; }
const std::string &Word(int I) { return ConsoleWords[I]; }

TBrenvoltWindow *W() { return BrenvoltWindow; }

void Line(int32_t Colour, const std::string &Text) { W()->LogConsole(Colour, Text, true); }

// Falls back to the configured name while no console user exists. It locks StateLock itself, so it
// must not be called with that lock held.
std::string ConsoleNick() {
  std::lock_guard<std::mutex> Guard(StateLock);
  return ConsoleUser ? ConsoleUser->GetNick() : Console_User;
}

// A set PlaySoundHook takes the place of the file player and gets the same path. AppDir and Name
// are joined without a separator.
void PlaySound(const std::string &Name) {
  if (TBrenvoltWindow::PlaySoundHook)
    TBrenvoltWindow::PlaySoundHook(AppDir + Name);
  else
    PlaySoundFile(AppDir + Name);
}

// The first message of a conversation plays newmsg1.wav, later ones newmsg2.wav.
void PlayNewMessageSound(bool First) {
  if (W()->cb_log_sound->isChecked())
    PlaySound(std::string("newmsg") + (First ? "1" : "2") + ".wav");
}

void AppendPmLog(const std::string &From, const std::string &To, const std::string &Text) {
  // O_APPEND puts each write at the end of the file, and the file is created when missing. If it
  // can't be opened, the line is dropped and the message is still handled.
  const int Fd = open((AppDir + "pm.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (Fd < 0)
    return;
  const std::string Stamp = B(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
  const std::string Out = "[" + Stamp + "] <" + From + " | " + To + "> " + Text + "\r\n";
  if (write(Fd, Out.data(), Out.size()) < 0) {
  }
  close(Fd);
}

void QueueToServer(int32_t Id, const std::string &Text) { TBrenvoltWindow::Queue(Id, Text); }

// Serves both the member list sent for a channel and a single join; only a join adds a line to the
// log. The words are channel, nick, a value shown as it is, and the speed number.
void UserRow(bool Joined) {
  TBrenvoltChannelWindow *Win = W()->FindChannelWindow(Word(0));
  if (!Win || ConsoleWords.Count < 4)
    return;
  const std::string &Nick = Word(1);
  // A row with the same nick is reused, so a repeated message updates its text and doesn't list
  // the member twice.
  QListWidgetItem *Row = nullptr;
  for (int I = 0; I < Win->Users->count(); I++)
    if (B(Win->Users->item(I)->data(Qt::UserRole).toString()) == Nick)
      Row = Win->Users->item(I);
  if (!Row) {
    Row = new QListWidgetItem();
    Row->setData(Qt::UserRole, Q(Nick));
    Win->Users->addItem(Row);
  }
  // A speed word that is no number counts as 0.
  const std::string Speed = SpeedToStr(static_cast<uint8_t>(StrToIntDef(Word(3), 0)));
  Row->setText(Q(GetGuiText5(CHUSERLIST, Nick, Speed, Word(2))));
  if (!Joined)
    return;
  std::string Address;
  {
    // The address is copied out under the lock and the line is added after its release. A user not
    // found online gets no join line, but the row made above stays.
    std::lock_guard<std::mutex> Guard(StateLock);
    const TOnlineUser *U = db_online ? db_online->FindUser(Nick) : nullptr;
    if (!U)
      return;
    Address = IpToStr(U->IP);
  }
  Win->AddLine(Colors_clChannelJoin, GetGuiText5(CHJOIN, Nick, Speed, Word(2), Address));
}

void PartLine() {
  TBrenvoltChannelWindow *Win = W()->FindChannelWindow(Word(0));
  if (!Win || ConsoleWords.Count < 2)
    return;
  // Goes from the end because taking a row shifts the later ones. The taken item belongs to the
  // caller and is deleted here.
  for (int I = Win->Users->count() - 1; I >= 0; I--)
    if (B(Win->Users->item(I)->data(Qt::UserRole).toString()) == Word(1))
      delete Win->Users->takeItem(I);
  Win->AddLine(Colors_clChannelPart, GetGuiText1(CHPART, Word(1)));
}

void Topic() {
  TBrenvoltChannelWindow *Win = W()->FindChannelWindow(Word(0));
  if (!Win)
    return;
  // The topic may contain spaces, so it is the tail behind the channel and not a single word. The
  // window keeps it and shows it in its title, as in "#chat: hello".
  Win->Topic = GetParamTail(ConsoleReplyText, 1);
  Win->setWindowTitle(Q(Win->Channel + ": " + Win->Topic));
  Win->AddLine(Colors_clTopic, GetGuiText1(CHANNELS_CHTOPIC, Win->Topic));
}

void Emote() {
  TBrenvoltChannelWindow *Win = W()->FindChannelWindow(Word(0));
  if (!Win || ConsoleWords.Count < 3)
    return;
  // With exactly three words the third is the whole emote; with more, the tail of the raw text is
  // used, which keeps its spaces.
  std::string Text = ConsoleWords.Count == 3 ? Word(2) : GetParamTail(ConsoleReplyText, 2);
  // Removes one enclosing pair of quotes. The size test comes first because a lone quote is both
  // front and back, and size minus 2 would wrap around.
  if (Text.size() > 1 && Text.front() == '"' && Text.back() == '"')
    Text = Text.substr(1, Text.size() - 2);
  Win->AddLine(Word(1) == ConsoleNick() ? Colors_clChannelMyEmote : Colors_clChannelEmote, " " + Word(1) + " " + Text);
}

// Answers a command given in the lagmeter channel; the third word is the command and other text is
// ignored. It locks StateLock itself, so the caller must not hold it. Results are gathered under
// the lock and posted after its release.
void LagmeterAnswer(const std::string &Channel) {
  const std::string &Command = Word(2);
  auto Post = [&Channel](const std::string &Text) { QueueToServer(MsgChannelSay, Channel + " " + Text); };
  if (Command == "!reset" || Command == "!stop") {
    std::lock_guard<std::mutex> Guard(StateLock);
    LagmeterState = Command == "!reset" ? 0 : 1;
  } else if (Command == "!avg") {
    struct TLine {
      uint32_t Average;
      std::string Text;
    };
    std::vector<TLine> Lines;
    {
      std::lock_guard<std::mutex> Guard(StateLock);
      // A null db_servers ends the loop at once and gives an empty answer.
      for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
        const auto *S = static_cast<const TServer *>(db_servers->List[I]);
        if (!S->LagMeterPinged)
          continue;
        // A server that never answered has no average: it shows 0 ms.
        const uint32_t Average = S->PongCount > 0 ? S->PongTotal / static_cast<uint32_t>(S->PongCount) : 0;
        // With PongTotal 100 and PongCount 4 the average is 25, so a line reads "hub ON 4 Pings 25
        // ms. [20 - 30 - 25 - 25 ]".
        std::string Text = S->Name + (S->LoggedIn ? " ON " : " off ") + std::to_string(S->PongCount) + " Pings " +
                           std::to_string(Average) + " ms. [";
        for (int K = 0; K < 4; K++)
          Text += (K ? " - " : "") + std::to_string(S->LagHistory[K]);
        Lines.push_back({Average, Text + " ]"});
      }
    }
    // The highest average comes first. The stable sort keeps servers with equal averages in list
    // order.
    std::stable_sort(Lines.begin(), Lines.end(), [](const TLine &A, const TLine &B) { return A.Average > B.Average; });
    for (const TLine &L : Lines)
      Post(L.Text);
  } else if (Command == "!help") {
    for (const char *Help : {" !avg - displays average values", " !lag - displays lag to directly linked servers",
                             " !reset - resets the internal counters",
                             " !stop - stops the waiting, and send the pings again"})
      Post(Help);
  } else if (Command == "!lag") {
    std::vector<std::string> Lines;
    {
      std::lock_guard<std::mutex> Guard(StateLock);
      for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
        auto *S = static_cast<TServer *>(db_servers->List[I]);
        // Just logged-in servers without a parent are listed, which are the directly linked ones
        // the help text speaks of.
        if (S->LoggedIn && !S->Parent)
          Lines.push_back(S->Name + " " + std::to_string(QueueAge(S)) + " ms.");
      }
    }
    for (const std::string &L : Lines)
      Post(L);
  }
}

void PublicLine() {
  TBrenvoltChannelWindow *Win = W()->FindChannelWindow(Word(0));
  if (!Win || ConsoleWords.Count < 3)
    return;
  const std::string &Nick = Word(1);
  // The order of the tests decides: the console user's own lines keep their colour even if the
  // nick contains "ops/".
  const int32_t Colour = Nick == ConsoleNick()                  ? Colors_clChannelMyMessage
                         : Nick.find("ops/") != std::string::npos ? Colors_clOpsay
                                                                  : Colors_clChannelMessage;
  Win->AddLine(Colour, "<" + Nick + "> " + GetParamTail(ConsoleReplyText, 2));
  std::string Channel;
  {
    // The name is copied and the lock released before LagmeterAnswer runs, because that function
    // takes the same lock and would deadlock. An empty name means no channel is watched.
    std::lock_guard<std::mutex> Guard(StateLock);
    Channel = LagmeterChannel;
  }
  if (!Channel.empty() && Word(0) == Channel)
    LagmeterAnswer(Channel);
}

// Has two separate paths. When away, the message is shown without a sound or a pm.log entry and
// may be answered automatically; otherwise it sounds, opens a window if needed and is logged when
// Log_Pm is set.
void PrivateMessage() {
  const std::string Sender = Word(0);
  const std::string Message = GetParamTail(ConsoleReplyText, 1);
  const std::string Text = "<" + Sender + "> " + Message;
  TBrenvoltWindow *Main = W();
  if (Main->cb_log_away->isChecked()) {
    // A new window is opened only if the popup box is checked. Otherwise an open window is used,
    // and without one the message goes to the console log.
    TBrenvoltChatWindow *Chat =
        Main->cb_log_awaypopup->isChecked() ? Main->OpenChatWindow(Sender) : Main->FindChatWindow(Sender);
    if (Chat)
      Chat->AddLine(Colors_clChatMessage, Text);
    else
      Line(Colors_clChatMessage, Text);
    // After a reply at tick 20000, the same sender gets none at 30000 and another at 35000. Only
    // the last nick is remembered, so a different sender is answered at once.
    if (Sender != AwayReplyNick || GetTicks() - AwayReplyTick >= AwayReplyPause) {
      AwayReplyNick = Sender;
      AwayReplyTick = GetTicks();
      QueueToServer(MsgPrivateMessage, Sender + " " + B(Main->edit_log_away->text()));
    }
    return;
  }
  TBrenvoltChatWindow *Chat = Main->FindChatWindow(Sender);
  // The sound depends on whether a window was already open, so it has to be chosen before
  // OpenChatWindow.
  PlayNewMessageSound(!Chat);
  if (!Chat)
    Chat = Main->OpenChatWindow(Sender);
  if (Chat)
    Chat->AddLine(Colors_clChatMessage, Text);
  if (Log_Pm)
    AppendPmLog(Sender, ConsoleNick(), SkipParams(ConsoleReplyText, 1));
}

void Wallop() {
  if (Channels_WallopSound)
    PlaySound("wallop.wav");
  TBrenvoltWindow *Main = W();
  const std::string Rest = GetParamTail(ConsoleReplyText, 1);
  // An away user without the popup option gets the wallop in the console log, even if wallops are
  // set to appear as messages.
  if (Channels_WallopAsMessage && (!Main->cb_log_away->isChecked() || Main->cb_log_awaypopup->isChecked())) {
    TBrenvoltChatWindow *Chat = nullptr;
    for (TBrenvoltChatWindow *Window : Main->ChatWindows)
      if (Window->Wallop)
        Chat = Window;
    if (!Chat) {
      // wallop.wav has already sounded when its setting is on, so opening the window then adds no
      // second sound.
      if (!Channels_WallopSound)
        PlayNewMessageSound(true);
      Chat = Main->OpenWallopWindow();
    } else {
      PlayNewMessageSound(false);
    }
    if (Chat)
      Chat->AddLine(Colors_clChatMessage, "<wallop/" + Word(0) + "> " + Rest);
    return;
  }
  Line(Colors_clWallop, "<" + Word(0) + "> " + Rest);
}

// Adds one file to the sender's browse window, opening it at the first row. Painting stays off in
// a new window until BrowseEnd, so a long list isn't redrawn row by row.
void BrowseRow() {
  TBrenvoltWindow *Main = W();
  TBrenvoltBrowseWindow *Win = Main->FindBrowseWindow(Word(0));
  if (!Win) {
    Win = Main->OpenBrowseWindow(Word(0));
    if (!Win)
      return;
    Win->Finished = false;
    Win->Files->setUpdatesEnabled(false);
  }
  // A row after the end of a list starts a new one, so the old rows and their count are dropped
  // first.
  if (Win->Finished) {
    Win->Files->clear();
    Win->Finished = false;
    Win->FileCount = 0;
  }
  std::vector<std::string> Cells = {Word(1), Word(3)};
  if (Word(4) != "24") {
    // A row of six words has no duration: the row keeps what it has.
    if (ConsoleWords.Count >= 7)
      Cells.insert(
          Cells.end(),
          {DurationToStr(static_cast<uint32_t>(StrToInt64Def(Word(6), 0)), false, false), Word(4), Word(5)});
  } else {
    // Three cells are added here too, which keeps the columns aligned with the other rows. The
    // sixth word is passed on only when it is "BLOCKED".
    Cells.insert(Cells.end(), {".", ".", Word(5) == "BLOCKED" ? "BLOCKED" : "."});
  }
  Win->Files->AddRow(Cells);
  Win->FileCount++;
}

void BrowseEnd() {
  TBrenvoltBrowseWindow *Win = W()->FindBrowseWindow(Word(0));
  if (!Win)
    return;
  // The columns are sized while painting is still off, so the finished list appears in one step.
  Win->Files->ResizeTree();
  Win->Files->setUpdatesEnabled(true);
  Win->setWindowTitle(Q(Word(0) + "     " + GetGuiText(BROWSE_FINISHED) + " " + std::to_string(Win->FileCount) + " " +
                        GetGuiText(BROWSE_FILE)));
  // Marks the list as complete, which makes the next BrowseRow for this nick start over.
  Win->Finished = true;
}

// Formats seconds as a clock time: 3725 gives "1:02:05" and 65 gives "1:05". Hours appear only
// when there are any, and just then the minutes are padded. Text that is no number and negative
// values give "0:00".
std::string OnlineTime(const std::string &Text) {
  const int64_t Seconds = std::max<int64_t>(StrToInt64Def(Text, 0), 0);
  const int64_t Hours = Seconds / 3600, Minutes = Seconds % 3600 / 60, Rest = Seconds % 60;
  auto Two = [](std::string &Out, int64_t N) { Out.append(N < 10 ? "0" : "").append(std::to_string(N)); };
  std::string Out;
  if (Hours > 0) {
    Out.append(std::to_string(Hours)).append(":");
    Two(Out, Minutes);
  } else {
    Out.append(std::to_string(Minutes));
  }
  Out.append(":");
  Two(Out, Rest);
  return Out;
}

// Relies on the 17 words Dispatch has checked, indexes 0 to 16. Words 17 and 18 are optional and
// are tested one by one before use.
void WhoisWindow() {
  TBrenvoltWhoisWindow *Win = W()->OpenWhoisWindow(Word(0));
  if (!Win)
    return;
  Win->setWindowTitle(Q(GetGuiText1(WHOIS_CAPTION, Word(0))));
  Win->ApplyTexts();
  auto Text = [](int32_t Index, const std::string &P1, const std::string &P2 = {}) { return GetGuiText5(Index, P1, P2); };
  std::string Out = Text(WHOIS_USER, Word(0)) + Text(WHOIS_LEVEL, Word(1)) +
                    Text(WHOIS_TIME, OnlineTime(Word(2))) + Text(WHOIS_CHANNELS, Word(3)) +
                    Text(WHOIS_STATUS, Word(4)) + Text(WHOIS_SHARED, Word(5));
  if (ConsoleWords.Count > 18)
    Out += Text(WHOIS_SHARED2, Word(18));
  if (ConsoleWords.Count > 17)
    Out += Text(WHOIS_BLOCKED, Word(17));
  Out += Text(WHOIS_TRANSFERS, Word(6), Word(7)) + Text(WHOIS_TOTAL, Word(10), Word(11));
  Out += Text(WHOIS_SPEED, SpeedToStr(static_cast<uint8_t>(StrToIntDef(Word(8), 0)))) +
         Text(WHOIS_SOFTWARE, Word(9)) + Text(WHOIS_IP, Word(12));
  // A port of "0" is left out of the text.
  if (Word(13) != "0")
    Out += Text(WHOIS_PORT, Word(13));
  Out += Text(WHOIS_DATAPORT, Word(14)) + Text(WHOIS_SERVER, Word(16));
  Win->Text->setPlainText(Q(Out));
  Win->show();
}

// The number given to ConsoleArgs is the least the handler needs, and a shorter message is dropped
// silently. Cases without it use the whole text, such as a channel name, or no text at all.
void Dispatch() {
  switch (ConsoleReplyType) {
  case MsgLoginError:
  case MsgError:
    Line(Colors_clError, ConsoleReplyText);
    break;
  case MsgPrivateMessage:
    if (ConsoleArgs(1))
      PrivateMessage();
    break;
  // These types are listed so that they show nothing; without the cases the default branch would
  // print each as a raw reply.
  case MsgHotlistAdd:
  case MsgHotlistCreate:
  case MsgServerStats:
  case MsgHotlistAck:
  case MsgIgnoreAdd:
  case MsgIgnoreRemove:
  case MsgChannelUserEnd:
    break;
  case MsgUserSignon:
    if (W()->cb_hotlist_sound->isChecked())
      PlaySound("hotlistlogin.wav");
    W()->RefreshHotlist();
    break;
  case MsgUserSignoff:
    W()->RefreshHotlist();
    break;
  case MsgBrowseResult:
    if (ConsoleArgs(6))
      BrowseRow();
    break;
  case MsgBrowseEnd:
    if (ConsoleArgs(1))
      BrowseEnd();
    break;
  case MsgPartChannel:
    // close() runs the window's closeEvent and then deletes it, so Win is not touched afterwards.
    if (TBrenvoltChannelWindow *Win = W()->FindChannelWindow(ConsoleReplyText))
      Win->close();
    break;
  case MsgChannelMessage:
    if (ConsoleArgs(3))
      PublicLine();
    break;
  case MsgJoinAck:
    // A repeated acknowledgement finds the window already open and doesn't make a second one.
    if (!W()->FindChannelWindow(ConsoleReplyText))
      W()->OpenChannelWindow(ConsoleReplyText);
    break;
  case MsgChannelJoined:
  case MsgChannelUser:
    if (ConsoleArgs(4))
      UserRow(ConsoleReplyType == MsgChannelJoined);
    break;
  case MsgChannelParted:
    if (ConsoleArgs(2))
      PartLine();
    break;
  case MsgChannelTopic:
    if (ConsoleArgs(1))
      Topic();
    break;
  case MsgInvite:
    if (ConsoleArgs(3)) {
      TBrenvoltInvitation *Dialog = W()->Invitation;
      for (int I = 0; I < 3; I++)
        Dialog->Fields[I]->setText(Q(Word(I)));
      Dialog->show();
      Dialog->Accept->setFocus();
    }
    break;
  case MsgWhoisReply:
    if (ConsoleArgs(17))
      WhoisWindow();
    break;
  case MsgWhowasReply:
    // The words go into the text in reverse order, the second one first.
    if (ConsoleArgs(3))
      Line(Colors_clWhowas, GetGuiText5(WHOIS_WHOWAS, Word(1), Word(0)));
    break;
  case MsgWallop:
    if (ConsoleArgs(1))
      Wallop();
    break;
  case MsgAnnounce:
    if (ConsoleArgs(1))
      Line(Colors_clAnnounce, "<" + Word(0) + "> " + GetParamTail(ConsoleReplyText, 1));
    break;
  case MsgPing:
    // The text goes back unchanged as the answer.
    QueueToServer(MsgPong, ConsoleReplyText);
    break;
  case MsgPong:
    if (ConsoleArgs(1))
      Line(Colors_clPong, GetGuiText1(CONSOLEPONG, Word(0)));
    break;
  case MsgChannelEmote:
    if (ConsoleArgs(3))
      Emote();
    break;
  default:
    // A type without a case of its own stays visible in the console log, with its number and raw
    // text.
    Line(0, "Reply [" + std::to_string(ConsoleReplyType) + "] : " + ConsoleReplyText);
    break;
  }
}

} // namespace

// Handles one message completely before returning. It works on widgets directly, so it has to run
// on the GUI thread. The test for the main window here is what lets the handlers use W() without
// checking it.
void ConsoleReply(int32_t MsgType, const std::string &Text) {
  if (!Running || !W())
    return;
  ConsoleReplyType = MsgType;
  ConsoleReplyText = Text;
  try {
    Dispatch();
  } catch (const std::exception &E) {
    // A standard exception in a handler ends just this message; it is logged with the type and
    // doesn't reach the caller.
    DebugLog("Exception in ConsoleReply (" + std::to_string(MsgType) + "): " + E.what());
  }
}

// Expects the nick as the first word and the message behind it. Text without a nick is ignored.
void ConsoleOwnPrivateMessage(const std::string &Text) {
  const std::string Nick = FirstParam(Text);
  if (!Nick.empty())
    LogPrivateMessage(Nick, GetParamTail(Text, 1));
}

void LogPrivateMessage(const std::string &Nick, const std::string &Msg) {
  TBrenvoltWindow *Main = W();
  if (!Main)
    return;
  // Keeps an automatic away reply from opening a chat window: the own message is skipped when it
  // equals the away text and the sender of the last console reply has no window open.
  if (Main->cb_log_away->isChecked() && Msg == B(Main->edit_log_away->text()) &&
      !Main->FindChatWindow(FirstParam(ConsoleReplyText)))
    return;
  const std::string Me = ConsoleNick();
  if (TBrenvoltChatWindow *Chat = Main->OpenChatWindow(Nick))
    Chat->AddLine(Colors_clChatMyMessage, "<" + Me + "> " + Msg);
  // The own nick is the sender here, the reverse of the order PrivateMessage uses for received
  // messages.
  if (Log_Pm)
    AppendPmLog(Me, Nick, Msg);
}
