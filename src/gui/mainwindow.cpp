/*
 * Runs the operator's main window: it starts the server through a set of hooks, shows its logs and
 * counters, and leads the shutdown. Timer1 is the pulse: each tick drains the events waiting in
 * sync_reply_list, refreshes the status bars and caption, and now and then writes the online
 * statistics; Queue sends commands the other way through cmd_list. Running, Closing and Destroyed
 * carry the shutdown: a close while the server runs only stops it and is refused, and a later one,
 * asked for by the server thread, is accepted. StateLock is not recursive, so its blocks end
 * before calls that take it themselves.
 */
#include "gui/mainwindow.h"

#include "gui/channelattr.h"
#include "gui/dialogs.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>
#include <exception>
#include <mutex>
#include <system_error>

#include "base/class_doublecmdlist.h"
#include "base/convert.h"
#include "base/counts.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/cmdline.h"
#include "config/inifile.h"
#include "config/lang.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "config/textids.h"
#include "gui/console.h"
#include "gui/interface.h"
#include "gui/program.h"
#include "gui/qtext.h"
#include "gui/settingsdialog.h"
#include "link/startup.h"
#include "loop/localusers.h"
#include "loop/ports.h"
#include "loop/thread.h"
#include "loop/windowitems.h"
#include "outgoing/timesync.h"
#include "state/users.h"
#include "transport/servers.h"

// Set first in the constructor and cleared in the destructor. The queued close looks here, so a
// request that arrives after the window is gone does nothing.
TBrenvoltWindow *BrenvoltWindow = nullptr;
// While empty, RunModal executes the dialog itself; a function set here takes its place and
// supplies the result. TrayAvailableHook replaces the system's answer in the same way.
std::function<int(QDialog *)> TBrenvoltWindow::RunModalHook;
std::function<void(const std::string &)> TBrenvoltWindow::PlaySoundHook;
std::function<bool()> TBrenvoltWindow::TrayAvailableHook;

namespace {

constexpr const char *ProgramCaption = "Brenvolt";
constexpr const char *VersionText = "Brenvolt 3.0.0";
constexpr const char *BuildText = "115";
// LogMain trims down to this count before it adds a line, so the view holds at most 301.
constexpr int32_t MainLogLines = 300;
// The console log is trimmed in batches: a line arriving at 151 entries cuts them to
// ConsoleLogKeep, so about fifty lines pass between trims.
constexpr int32_t ConsoleLogMax = 150;
constexpr int32_t ConsoleLogKeep = 100;
// The counter must exceed this value, so the statistics are written on each 121st tick of Timer1.
constexpr int32_t OnlineStatsTicks = 120;
constexpr int32_t ShutdownColour = 255;

std::string Dots(int64_t N) { return Int64ToStrDots(N); }
std::string Gigs(TByteTotal Bytes) { return std::to_string(ShownGigabytes(Bytes)); }

void WriteAll(int Fd, const std::string &Text) {
  // write may accept only part of the text, so the loop goes on from where it stopped. On an error
  // or a zero result the rest is dropped without a message.
  size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t N = write(Fd, Text.data() + Done, Text.size() - Done);
    if (N <= 0)
      return;
    Done += static_cast<size_t>(N);
  }
}

// Text for an HTML page: the markup characters as entities.
std::string HtmlEscape(const std::string &Text) {
  // One pass over the bytes, so the "&" of an inserted entity is not escaped again: "<" becomes
  // "&lt;" and stays so.
  std::string Out;
  for (char C : Text) {
    switch (C) {
    case '&': Out += "&amp;"; break;
    case '<': Out += "&lt;"; break;
    case '>': Out += "&gt;"; break;
    case '"': Out += "&quot;"; break;
    default: Out += C;
    }
  }
  return Out;
}

} // namespace

// Returns the dialog's result. While a stop request is pending the dialog is not shown and the
// result is Rejected, so callers must take Rejected as "do nothing".
int TBrenvoltWindow::RunModal(QDialog *Dialog) {
  // A stop signal waits for the start-up to finish: no dialog may hold it up.
  if (StopRequestPending())
    return QDialog::Rejected;
  // A dialog holds up the window it belongs to, not the program's other windows: the warnings window
  // can still be closed while a question waits.
  if (Dialog->parentWidget())
    Dialog->setWindowModality(Qt::WindowModal);
  // A question is never hidden. Above a window that stays on top it stays on top as well, and the
  // windows that stay on top but for which it does not ask (the warnings window) step down while it
  // waits: a desktop need not stack a dialog above another window of the top layer.
  auto AsksFor = [Dialog](const QWidget *Window) {
    // Climbs the dialog's chain of parents, comparing the window of each, so a dialog opened from
    // another dialog also counts as asking for the windows further up.
    for (const QWidget *Owner = Dialog->parentWidget(); Owner; Owner = Owner->parentWidget())
      if (Owner->window() == Window)
        return true;
    return false;
  };
  // The dialog runs its own event loop, in which one of these windows may be destroyed; a QPointer
  // then turns null and the restoring loop passes over it.
  std::vector<QPointer<QWindow>> SteppedDown;
  for (QWidget *Window : QApplication::topLevelWidgets()) {
    if (Window == Dialog || !Window->isVisible() || !Window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
      continue;
    // Set before the dialog is shown, since changing the flags of a visible widget hides it.
    Dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    QWindow *Native = Window->windowHandle();
    // The flag is changed on the native QWindow, because QWidget::setWindowFlag would hide the
    // window. The widget's own flags keep the hint.
    if (Native && !AsksFor(Window)) {
      Native->setFlags(Native->flags() & ~Qt::WindowStaysOnTopHint);
      SteppedDown.emplace_back(Native);
    }
  }
  const int Result = RunModalHook ? RunModalHook(Dialog) : Dialog->exec();
  for (QWindow *Native : SteppedDown)
    if (Native)
      Native->setFlags(Native->flags() | Qt::WindowStaysOnTopHint);
  return Result;
}

bool TBrenvoltWindow::TrayAvailable() {
  return TrayAvailableHook ? TrayAvailableHook() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TBrenvoltWindow::Queue(int32_t Id, const std::string &Text) {
  // Without a command list the command is dropped.
  if (cmd_list)
    cmd_list->AddCmd(Id, 0, Text, "");
}

void TBrenvoltWindow::Redraw(int32_t Event, const std::string &Text) {
  // Only queues the event; ProcessGUIEvents handles it when it next drains the list. The text
  // reaches the handler as Text1.
  if (sync_reply_list)
    sync_reply_list->AddCmd(Event, 0, Text, "");
}

void ConnectActions(TBrenvoltWindow *W);

// The order matters: the widgets must exist before their actions are connected, and the hooks must
// be filled before ServerStartup is called with them.
TBrenvoltWindow::TBrenvoltWindow() {
  BrenvoltWindow = this;
  BuildWindow();
  ConnectActions(this);
  KeepInArea(this, [this] { KeepOnScreen(); });
  KeepWindowsInArea();
  // Without a tray no icon is made, and FormCloseQuery then minimizes the window instead of hiding
  // it, so that the operator can still reach it.
  if (TrayAvailable()) {
    Tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
    Tray->setToolTip(QString::fromLatin1(ProgramCaption));
    Tray->setContextMenu(mnu_tray);
    connect(Tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
      if (Reason == QSystemTrayIcon::Trigger || Reason == QSystemTrayIcon::DoubleClick)
        BringToFront();
    });
    Tray->show();
  }
  // Created without a parent, so Qt does not delete it with the window; the destructor does.
  Invitation = new TBrenvoltInvitation();
  ApplyWindowSettingsHook = [this] { ApplyWindowSettings(); };
  StoreWindowSettingsHook = [this] { StoreWindowSettings(); };
  TWindowStartupHooks Hooks;
  Hooks.CreateWindow = [this] {
    setWindowTitle(ProgramCaption);
    // The console pane's share of the splitter's height in thousandths: 250 is a quarter, or 150
    // pixels of 600.
    ConsolePaneShare = 250;
  };
  Hooks.CentreWindow = [this] { CentreInArea(this); };
  Hooks.ShowLogPage = [this] { ShowPage(sh_Log); };
  Hooks.ClearLogs = [this] {
    log_main->clear();
    log_console->clear();
  };
  Hooks.ChangeInterface = [this] { ChangeInterface(); };
  Hooks.LogMain = [this](int32_t Colour, const std::string &Text) { LogMain(Colour, Text, true); };
  Hooks.ActivateTimer = [this] { Timer1->start(); };
  // The server thread asks for the close after its shutdown; the call only queues it.
  SyncCloseHook = [] {
    // Queued to the application object, so it runs in the GUI thread's event loop. It captures no
    // window and looks up BrenvoltWindow only when it runs.
    QMetaObject::invokeMethod(qApp, [] {
      if (BrenvoltWindow)
        BrenvoltWindow->SyncCloseWindow();
    }, Qt::QueuedConnection);
  };
  // Taken before the server starts; ReportClosedPorts waits for PassCount to go beyond it before
  // it reads the listen errors.
  PassesAtStart = PassCount;
  ServerStartup(Hooks);
  // The status texts from the start, so that the window is shown with room for them.
  try {
    UpdateStatusBars();
  } catch (const std::exception &) {
  }
}

TBrenvoltWindow::~TBrenvoltWindow() {
  // Both hooks capture this window, so they are cleared before anything is taken down.
  ApplyWindowSettingsHook = nullptr;
  StoreWindowSettingsHook = nullptr;
  // A window that was closed has already run FormDestroy in closeEvent; this covers one deleted
  // without a close.
  if (!Destroyed)
    FormDestroy();
  CloseAllWindows();
  delete Invitation;
  if (BrenvoltWindow == this)
    BrenvoltWindow = nullptr;
}

void TBrenvoltWindow::mnu_tray_exitClick() {
  // Set before close(), which asks FormCloseQuery at once; without it the window might only hide
  // in the tray.
  Closing = true;
  close();
}

void TBrenvoltWindow::mnu_tray_restartClick() {
  RestartOnClose = true;
  Closing = true;
  close();
}

void TBrenvoltWindow::mnu_tray_settingsClick() {
  BringToFront();
  ShowSettings();
}

// At the end of the session everything is saved right here, without waiting for the server to
// stop. Closing set and Running cleared let a following close pass at once.
void TBrenvoltWindow::WMQueryEndSession() {
  Closing = true;
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    Saveconfig();
  }
  // Called outside the block above because the savers take StateLock themselves.
  SaveAll();
  Running = false;
}

void TBrenvoltWindow::SyncCloseWindow() {
  // The operator may have closed the window by a second click before the server's request arrives.
  if (!Destroyed)
    close();
}

bool TBrenvoltWindow::FormCloseQuery() {
  try {
    bool CloseWindow;
    {
      std::lock_guard<std::mutex> Guard(StateLock);
      CloseWindow = Interface_CloseWindow;
    }
    // A close that nobody asked to be final, with the setting against closing, only puts the
    // window away and leaves the server running.
    if (!Closing && !CloseWindow) {
      if (Tray)
        hide();
      else
        showMinimized();
      return false;
    }
    // Read before Running is cleared below. With the server running the first call stops it and
    // returns false, keeping the window open for the log; the next call finds Running false and
    // returns true.
    const bool CanClose = !Running;
    if (Running) {
      StopServer();
      LogMain(ShutdownColour, "Server is shutting down... please wait several seconds", true);
      LogMain(ShutdownColour,
              "If server won't shut down in about 20 seconds click on \"Shut down\" (or \"Restart\") again.",
              true);
    }
    Closing = true;
    Running = false;
    return CanClose;
  } catch (const std::exception &) {
    DebugLog("Exception in TMainForm::FormCloseQuery()");
    return false;
  }
}

void TBrenvoltWindow::closeEvent(QCloseEvent *Event) {
  // Destroyed guards against a second pass through the teardown. An ignored event leaves the
  // window open.
  if (Destroyed || !FormCloseQuery()) {
    Event->ignore();
    return;
  }
  Event->accept();
  // FormClose stops the timers first, so no tick can work on the lists and the log file that
  // FormDestroy releases.
  FormClose();
  FormDestroy();
  // The program block waits for the server thread's saves once the event loop has returned.
  QCoreApplication::quit();
}

void TBrenvoltWindow::FormClose() {
  if (Tray)
    Tray->hide();
  Timer1->stop();
  Timer2->stop();
  Timer3->stop();
  CloseAllWindows();
}

void TBrenvoltWindow::FormDestroy() {
  // From here on SyncCloseWindow and closeEvent do nothing more, and ProcessGUIEvents does not
  // start Timer1 again.
  Destroyed = true;
  for (TSList *List : {&ListPageFriends, &ListPageIgnored, &ListPageBlocks, &ListPageFriends2})
    SListClear(*List);
  if (ConsoleLogFile >= 0)
    ::close(ConsoleLogFile);
  // A negative descriptor means no open file, so a later check will not close the same number
  // twice.
  ConsoleLogFile = -1;
}

void TBrenvoltWindow::BringToFront() {
  // Shows a hidden window as well as a minimized one, which covers both ways FormCloseQuery puts
  // it away.
  showNormal();
  raise();
  activateWindow();
}

void TBrenvoltWindow::Timer1Timer() {
  if (TakeBringToFrontRequest())
    BringToFront();
  // The events are drained before the status texts are set, so the bars show the state after them.
  ProcessGUIEvents();
  if (++OnlineStatsCounter > OnlineStatsTicks) {
    OnlineStatsCounter = 0;
    SaveOnlineStats();
  }
  try {
    UpdateStatusBars();
  } catch (const std::exception &) {
  }
  UpdateCaption();
  ReportClosedPorts();
}

void TBrenvoltWindow::ReportClosedPorts() {
  // Runs its course once, and only after the server has made a pass since the start.
  if (PortsReported || !Running || PassCount <= PassesAtStart)
    return;
  // Set before the message box opens: its event loop lets Timer1 tick on, and the next tick would
  // otherwise open a second box.
  PortsReported = true;
  std::vector<std::string> Lines;
  {
    // The lines are gathered under the lock and shown after it is released, so an open box does
    // not hold up the server. Port 0 is skipped, and the listen errors are read as errno values.
    std::lock_guard<std::mutex> Guard(StateLock);
    for (int I = 0; I < ListenPortCount; I++)
      if (Server_Ports[I] != 0 && ListenErrors[I] != 0)
        Lines.push_back(GetMsg1(SERVER_LISTENERR, std::to_string(Server_Ports[I])) + ": " +
                        std::generic_category().message(ListenErrors[I]));
  }
  if (Lines.empty())
    return;
  std::string Panel, Box;
  for (const std::string &Line : Lines) {
    // The same lines in two forms: joined by "; " for the single-line status panel, and one below
    // the other for the box.
    Panel += (Panel.empty() ? "" : "; ") + Line;
    Box += (Box.empty() ? "" : "\n") + Line;
  }
  StatusBar1[1]->setStyleSheet(QStringLiteral("color: red"));
  StatusBar1[1]->setText(Q(Panel));
  FitStatusTexts();
  QMessageBox Message(QMessageBox::Warning, QString::fromLatin1(ProgramCaption), Q(Box), QMessageBox::Ok, this);
  RunModal(&Message);
}

void TBrenvoltWindow::Timer2Timer() {
  if (!Running)
    return;
  if (Timesync_Enabled)
    TimeSync();
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    Saveconfig();
  }
  // The settings are written at once, but the data only when this event is handled. The menu item
  // stays disabled until then, when HandleGUIEvent enables it again.
  Redraw(EvSaveAll);
  mnu_save->setEnabled(false);
}

void TBrenvoltWindow::Timer3Timer() {
  if (Running && cb_servers_refresh->isChecked())
    Redraw(EvRefreshServers);
}

void TBrenvoltWindow::ProcessGUIEvents() {
  if (!Running || !sync_reply_list)
    return;
  // Stopped while events are handled, because a handler may run an event loop of its own and a
  // tick in there would drain the same queue.
  Timer1->stop();
  try {
    while (sync_reply_list && sync_reply_list->GetCount() > 0) {
      TNapDoubleCmd Item;
      // The item is copied out and removed before it is handled, so a handler that throws or
      // drains the queue again does not meet it twice. After an exception the remaining events
      // wait for the next tick.
      sync_reply_list->GetCmd(0, Item);
      sync_reply_list->Delete(0);
      if (Item.Id == EvSaveAll && !Running)
        return;
      HandleGUIEvent(Item);
    }
  } catch (const std::exception &E) {
    LogMain(Colors_clDebugData, std::string("Exception in SyncLog: ") + E.what(), true);
  }
  // Handling an event may have closed the window, and FormClose has then stopped the timers for
  // good.
  if (!Destroyed)
    Timer1->start();
}

// The two log events carry their colour in Data and their line in Text2; the events that name a
// user, channel or server carry the name in Text1.
void TBrenvoltWindow::HandleGUIEvent(const TNapDoubleCmd &Item) {
  switch (Item.Id) {
  case EvLogLine:
    // No time stamp is added to lines from the queue, in contrast to those this window writes
    // itself.
    LogMain(Item.Data, Item.Text2, false);
    break;
  case EvConsoleLine:
    LogConsole(Item.Data, Item.Text2, false);
    break;
  case EvRestart:
    // Takes the same way as the tray menu, so a restart ordered elsewhere also goes through the
    // two-step close.
    mnu_tray_restartClick();
    break;
  case EvConsoleMessage:
    ConsoleReply(Item.Data, Item.Text1);
    break;
  case EvShutdown:
    mnu_tray_exitClick();
    break;
  case EvOwnPrivateMessage:
    ConsoleOwnPrivateMessage(Item.Text1);
    break;
  case EvSaveAll:
    mnu_save->setEnabled(true);
    {
      std::lock_guard<std::mutex> Guard(StateLock);
      Log(Colors_clDebugData, GetGuiText(SAVINGDATA));
    }
    // Each saver takes the state lock itself while it reads its list.
    SaveAll();
    break;
  case EvRefreshRegistered:
    RefreshRegistered();
    break;
  case EvRefreshUsers:
    ConsoleListUsers();
    break;
  case EvRefreshServers:
    RefreshServers();
    break;
  case EvRefreshChannels:
    RefreshChannels();
    break;
  case EvRefreshBans:
    RefreshBans();
    break;
  case EvRefreshHotlist:
    RefreshHotlist();
    break;
  case EvRefreshLists:
    // An empty text brings the lists page to the front; any text refreshes it behind the current
    // page.
    RefreshLists(Item.Text1.empty());
    break;
  case EvUserModeDialog:
    if (Running) {
      btn_log_mode->setEnabled(true);
      BrenvoltMode()->Fill();
      BrenvoltMode()->show();
    }
    break;
  case EvChannelProperties:
    if (Running)
      BrenvoltChannelAttr()->Fill(Item.Text1);
    break;
  case EvAddServer:
    ShowAddServer(Item.Text1);
    break;
  case EvServerProperties:
    ShowServerAttr(Item.Text1);
    break;
  case EvStoreServerProperties:
    ApplyServerAttr(Item.Text1);
    break;
  default:
    break;
  }
}

void TBrenvoltWindow::LogMain(int32_t Colour, const std::string &Text, bool TimeStamp) {
  // Lines that arrive during a pause are dropped, not kept for later.
  if (LogPaused)
    return;
  try {
    log_main->setUpdatesEnabled(false);
    // takeItem hands the item over to the caller, so it must be deleted here. The oldest lines go
    // first.
    while (log_main->count() > MainLogLines)
      delete log_main->takeItem(0);
    log_main->setUpdatesEnabled(true);
    log_main->AddLine(Colour, TimeStamp ? TimeStampPrefix() + Text : Text);
  } catch (const std::exception &) {
    DebugLog("Exception in TMainForm::LogMain()", true);
  }
}

void TBrenvoltWindow::LogConsole(int32_t Colour, const std::string &Text, bool TimeStamp) {
  if (log_console->count() > ConsoleLogMax) {
    log_console->setUpdatesEnabled(false);
    while (log_console->count() > ConsoleLogKeep)
      delete log_console->takeItem(0);
    log_console->setUpdatesEnabled(true);
  }
  log_console->AddLine(Colour, TimeStamp ? TimeStampPrefix() + Text : Text);
  // Turning the setting off closes the file at the next line. Turning it on again opens it with
  // O_TRUNC, so the earlier contents are lost.
  if (!Log_LogConsoleData) {
    if (ConsoleLogFile >= 0)
      ::close(ConsoleLogFile);
    ConsoleLogFile = -1;
    return;
  }
  // Opened at the first line that needs it, with the page head written once per opening. If
  // opening fails, the line stays in the view only and the next line tries again.
  if (ConsoleLogFile < 0) {
    ConsoleLogFile =
        open((AppDir + "console.log.html").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (ConsoleLogFile < 0)
      return;
    WriteAll(ConsoleLogFile, "<html>\r\n<head><title>Brenvolt console log</title></head>\r\n<body bgcolor=" +
                                 ColorToHtml(static_cast<uint32_t>(Colors_clBackground)) + ">\r\n");
  }
  // The file gets a time stamp for each line even when TimeStamp is false. The text is escaped, so
  // markup in a chat line shows as text instead of changing the page.
  WriteAll(ConsoleLogFile, "<font color=" + ColorToHtml(static_cast<uint32_t>(Colors_clText)) + ">" +
                               HtmlEscape(TimeStampPrefix()) + "</font><font color=" +
                               ColorToHtml(static_cast<uint32_t>(Colour)) + ">" + HtmlEscape(Text) +
                               "</font><br>\r\n");
}

void TBrenvoltWindow::SaveOnlineStats() {
  TIniFile Ini(DataFileName("online"));
  {
    // Holds the lock over all the reads, so the figures belong to one moment, and gives it up
    // before UpdateFile.
    std::lock_guard<std::mutex> Guard(StateLock);
    Ini.WriteString("server", "hostname", OwnServerName);
    Ini.WriteString("server", "ip", IpToStr(ConsoleUser ? ConsoleUser->GetIP() : 0));
    Ini.WriteInteger("server", "port", Server_Ports[0]);
    Ini.WriteInteger("server", "maxusers", Server_MaxConnections);
    Ini.WriteString("server", "uptime", FormatUptime());
    Ini.WriteString("console", "name", ConsoleUser ? ConsoleUser->GetNick() : Console_User);
    Ini.WriteInteger("console", "online", cb_log_away->isChecked() ? 0 : 1);
    Ini.WriteInteger("local", "users", LocalUsers);
    Ini.WriteInt64("local", "files", LocalFiles);
    Ini.WriteString("local", "gigs", Gigs(LocalBytes));
    Ini.WriteInt64("local", "login", ConnectionsTotal);
    // The count of the current minute is kept apart from the total, so both are added to give the
    // figure up to now.
    Ini.WriteInt64("local", "searches", SearchesTotal + SearchesMinute);
    Ini.WriteInt64("local", "browses", BrowsesTotal + BrowsesMinute);
    Ini.WriteInt64("local", "transfers", TransfersTotal + TransfersMinute);
    Ini.WriteInt64("local", "bytesin", BytesInTotal + BytesInMinute);
    Ini.WriteInt64("local", "bytesout", BytesOutTotal + BytesOutMinute);
    Ini.WriteInteger("local", "lastlogin", LoginsLastMinute);
    Ini.WriteInt64("local", "laststearches", SearchesLastMinute);
    Ini.WriteInt64("local", "lastbrowses", BrowsesLastMinute);
    Ini.WriteInt64("local", "lasttransfers", TransfersLastMinute);
    Ini.WriteInteger("local", "lastrejects", LoginsRefusedLastMinute);
    Ini.WriteInt64("local", "lastbytesin", BytesInLastMinute);
    Ini.WriteInt64("local", "lastbytesout", BytesOutLastMinute);
    Ini.WriteInteger("network", "servers", num_servers);
    Ini.WriteInteger("network", "users", NetworkUsers);
    Ini.WriteInt64("network", "files", NetworkFiles);
    Ini.WriteString("network", "gigs", Gigs(NetworkBytes));
  }
  Ini.UpdateFile();
}

void TBrenvoltWindow::UpdateStatusBars() {
  // A unique_lock, so that it can be released before FitStatusTexts while still being freed if
  // building a text throws.
  std::unique_lock<std::mutex> Guard(StateLock);
  if (BandwidthOverload) {
    StatusBar1[0]->setText(Q(GetGuiText(ST_BANDWIDTHLIMIT)));
    StatusBar1[0]->setVisible(true);
  } else {
    StatusBar1[0]->setVisible(false);
  }
  StatusBar1[2]->setText(Q(GetGuiText1(ST_TIME, std::to_string((GetTicks() - ServerStartTick) / 60000))));
  StatusBar1[3]->setText(Q(std::string(" ").append(num_servers == 0 ? GetGuiText(ST_NOLINK)
                                                                     : GetGuiText1(ST_LINK, std::to_string(num_servers)))));
  // The last minute's bytes over 60 give bytes per second, so 120000 shows as 2000 per second. The
  // panel is empty when both directions were idle.
  StatusBar1[4]->setText(BytesInLastMinute == 0 && BytesOutLastMinute == 0
                             ? QString()
                             : Q(std::string(" ").append(GetGuiText5(ST_BPS, Dots(BytesInLastMinute / 60),
                                                                     Dots(BytesOutLastMinute / 60)))));
  // Guards the division against zero users and rounds down: 1000 files over 3 users give 333.
  auto PerUser = [](int64_t N, int32_t Users) { return Dots(Users > 0 ? N / Users : 0); };
  StatusBar2[0]->setText(
      LocalUsers > 0 ? Q(GetGuiText5(ST_LOCAL, std::to_string(LocalUsers) + "/" + std::to_string(Server_MaxConnections),
                                     Dots(LocalFiles), PerUser(LocalFiles, LocalUsers), Gigs(LocalBytes),
                                     PerUser(ShownGigabytes(LocalBytes), LocalUsers)))
                     : QString());
  StatusBar2[2]->setText(
      NetworkUsers > 0
          ? Q(GetGuiText5(ST_TOTAL, std::to_string(NetworkUsers) + "/" + std::to_string(NetworkMaxUsers),
                          Dots(NetworkFiles), PerUser(NetworkFiles, NetworkUsers), Gigs(NetworkBytes),
                          PerUser(ShownGigabytes(NetworkBytes), NetworkUsers)))
          : QString());
  StatusBar3[0]->setText(Q(GetGuiText5(ST_LOCALMAX, std::to_string(MaxLocalUsers), Dots(MaxLocalFiles),
                                       Gigs(MaxLocalBytes))));
  StatusBar3[2]->setText(Q(GetGuiText5(ST_TOTALMAX, std::to_string(MaxNetworkUsers), Dots(MaxNetworkFiles),
                                       Gigs(MaxNetworkBytes))));
  StatusBar4[0]->setText(Q(GetGuiText5(ST_LASTTRANSFER, Dots(BytesInLastMinute), Dots(BytesOutLastMinute))));
  StatusBar4[2]->setText(Q(GetGuiText5(ST_TOTALTRANSFER, Dots(BytesInTotal + BytesInMinute),
                                       Dots(BytesOutTotal + BytesOutMinute))));
  StatusBar5[0]->setText(Q(GetGuiText5(ST_LASTDATA, Dots(TransfersLastMinute), Dots(BrowsesLastMinute),
                                       Dots(SearchesLastMinute), std::to_string(LoginsLastMinute))));
  const int64_t Minutes = (GetTicks() - ServerStartTick) / 60000;
  // Transfers per hour: 50 in 20 minutes give 50 * 60 / 20 = 150. In the first minute the divisor
  // would be zero, so "0" is shown.
  StatusBar5[2]->setText(Q(GetGuiText5(ST_TOTALDATA, Minutes > 0 ? Dots(TransfersTotal * 60 / Minutes) : "0",
                                       Dots(TransfersTotal), Dots(BrowsesTotal), Dots(SearchesTotal),
                                       std::to_string(ConnectionsTotal))));
  Guard.unlock();
  FitStatusTexts();
}

void TBrenvoltWindow::UpdateCaption() {
  int32_t Local, Network;
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    Local = LocalUsers;
    Network = NetworkUsers;
  }
  std::string Counts = "[";
  // With 5 local and 120 network users the caption starts "[5/120] - "; when both are 5 it starts
  // "[5] - ".
  if (Local != Network)
    Counts.append(std::to_string(Local)).append("/");
  Counts.append(std::to_string(Network)).append("] - ");
  setWindowTitle(Q(Counts + VersionText + " b" + BuildText + " (" + OwnServerName + ")"));
}

void TBrenvoltWindow::showEvent(QShowEvent *Event) {
  QMainWindow::showEvent(Event);
  KeepOnScreen();
  // The console pane's saved height, once the window has its size.
  if (SavedConsoleHeight >= 0) {
    // Forces the pending layout, since the splitter's height is not final before it and the share
    // would be worked out from a wrong one.
    layout()->activate();
    const int Client = splitter->height();
    // Turns saved pixels into thousandths: 150 of 600 gives 250. A saved height that does not fit
    // the splitter is passed over and the present share stays.
    if (Client > 60 && SavedConsoleHeight < Client)
      ConsolePaneShare = SavedConsoleHeight * 1000 / Client;
    // Used once, so showing the window again later does not undo a split chosen since.
    SavedConsoleHeight = -1;
  }
  SplitPanes();
}

QAbstractItemView *TBrenvoltWindow::PageList() const {
  const std::pair<const QWidget *, QAbstractItemView *> Lists[] = {
      {sh_Log, log_main},           {sh_Users, list_users}, {sh_Registered, list_registered},
      {sh_Servers, list_servers},   {sh_Channels, list_channels}, {sh_Bans, list_bans},
      {sh_List, list_lists},        {sh_Hotlist, list_hotlist}};
  for (const auto &[Page, List] : Lists)
    if (Page == pages->currentWidget())
      return List;
  // A page without a list gives null, and SplitPanes then leaves out its five-row rule.
  return nullptr;
}

namespace {

// The height a list view needs to show Rows rows with its header.
int RowsHeight(const QAbstractItemView *List, int Rows) {
  // The first row's height is taken for all of them. With rows of 18 pixels, a header of 24 and a
  // frame of 1, five rows need 2 + 24 + 90 = 116.
  int Row = List->model() && List->model()->rowCount() > 0 ? List->sizeHintForRow(0) : 0;
  // An empty list: a line of its font and the padding a row has around it.
  if (Row <= 0)
    Row = List->fontMetrics().height() + 4;
  int Extra = 2 * List->frameWidth();
  // The cast fails for a view that is no tree, which then gets no header height.
  if (const auto *Tree = qobject_cast<const QTreeView *>(List); Tree && !Tree->isHeaderHidden())
    Extra += Tree->header()->sizeHint().height();
  if (List->horizontalScrollBar()->isVisible())
    Extra += List->horizontalScrollBar()->sizeHint().height();
  return Extra + Rows * Row;
}

} // namespace

void TBrenvoltWindow::SplitPanes() {
  const int Client = splitter->height();
  if (Client <= 60)
    return;
  // The two panes share what the handle between them leaves.
  const int Room = Client - splitter->handleWidth();
  // The page keeps at least 50 pixels. A height of 600 and a share of 250 give the console 150.
  int Console = std::min(Client * ConsolePaneShare / 1000, Client - 50);
  // On a short screen the console pane gives way before the page's list shows fewer than five rows.
  if (const QAbstractItemView *List = PageList()) {
    const QWidget *Page = pages->currentWidget();
    // Takes the list's own minimum out of the page's and puts the height of five rows in its
    // place, leaving the room needed by the other controls on the page.
    const int Page5 = Page->minimumSizeHint().height() - List->minimumSizeHint().height() + RowsHeight(List, 5);
    // With a Room of 295 and a page needing 240, a console of 75 shrinks to 55; if the page needs
    // more than there is, the console gets 0.
    Console = std::max(0, std::min(Console, Room - Page5));
  }
  splitter->setSizes({Room - Console, Console});
}

void TBrenvoltWindow::resizeEvent(QResizeEvent *Event) {
  QMainWindow::resizeEvent(Event);
  // A width the fit did not give is the operator's.
  if (isVisible() && !Fitting && width() != WidthFitted &&
      !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
    BaseWidth = width();
  // Shares out the new height by ConsolePaneShare, so the console pane grows and shrinks with the
  // window.
  SplitPanes();
}
