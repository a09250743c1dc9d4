#pragma once
// TBrenvoltWindow: the operator's main window and the owner of the server's life. Its creation runs
// the server's start-up, its close handlers shut the server down or restart it, its one-second timer
// drains what the server thread posts. The pages show the server's lists; every action is a protocol
// message of the console user queued on cmd_list.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/slist.h"
#include "gui/listview.h"
#include "gui/windows.h"

struct TNapDoubleCmd;
class TBrenvoltSettings;

// A row of controls: one line where the width allows it, else as many lines as its controls need,
// each control in its own order. The row is as narrow as its widest control allows and takes more
// lines as it is narrowed, so that a window of rows can be narrowed down to its widest control.
class TControlRow : public QWidget {
public:
  explicit TControlRow(std::initializer_list<QWidget *> Controls);
  // Lays the controls out in lines no wider than Width (a control wider than that stands alone).
  // Hidden controls count as shown, so that showing one never widens the row.
  void Wrap(int Width);
  int Lines() const { return static_cast<int>(Starts.size()); }
  QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent *Event) override;

private:
  // The width a control asks for within its least and largest width.
  static int Need(const QWidget *Control);
  std::vector<QWidget *> Controls;
  // The index of each line's first control.
  std::vector<size_t> Starts;
};

class TBrenvoltWindow : public QMainWindow {
public:
  // Every modal dialog of the window runs through this; tests replace it to answer the dialogs.
  static std::function<int(QDialog *)> RunModalHook;
  static int RunModal(QDialog *Dialog);
  // Whether the desktop has a system tray (empty: ask the desktop); tests replace it.
  static std::function<bool()> TrayAvailableHook;
  static bool TrayAvailable();
  // Plays a sound file; empty: no sound.
  static std::function<void(const std::string &File)> PlaySoundHook;

  // The server's start-up with the window's own steps; the server thread is created, not started.
  TBrenvoltWindow();
  ~TBrenvoltWindow() override;

  // Shutdown and restart requests (the menu items and queue events 5 and 3).
  void mnu_tray_exitClick();
  void mnu_tray_restartClick();
  void mnu_tray_settingsClick();
  // The desktop session ends: save everything and stop the server; the window stays.
  void WMQueryEndSession();
  // The server thread has shut down: close the window (queued from the server thread).
  void SyncCloseWindow();

  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  void ProcessGUIEvents();
  void HandleGUIEvent(const TNapDoubleCmd &Item);

  void LogMain(int32_t Colour, const std::string &Text, bool TimeStamp);
  void LogConsole(int32_t Colour, const std::string &Text, bool TimeStamp);
  void SaveOnlineStats();
  void UpdateStatusBars();
  // Once the server thread has opened its sockets: every client port that could not be opened, with
  // the system's reason, in the status bar and a message box.
  void ReportClosedPorts();
  void UpdateCaption();
  // The language's captions, fonts and button widths on every control (again on a change of language).
  void ChangeInterface();
  // The [Interface] FontSize keys at once: the main window (its buttons measured again), its menus, the
  // open channel, chat, whois and browse windows, the settings dialog and the small dialogs.
  void ApplyFonts();
  // The window as large as its controls and texts need (the tool bar's buttons and page label, the
  // status texts at the current font), within the screen's available area and inside it.
  void KeepOnScreen();
  // The status panels sized to their texts; the window widened (within the screen) when a text has
  // grown past what it had room for.
  void FitStatusTexts();
  // The width the status lines need to show every text whole.
  int StatusTextsWidth() const;
  // The lists page's captions for the list it shows.
  void CaptionListPage();
  // [Colors] clBackground and clText on the logs and list views; with AllWindows also on every open
  // channel and chat window while the server runs.
  void ApplyColors(bool AllWindows);
  // The settings dialog, created at its first showing and kept.
  void ShowSettings();
  TBrenvoltSettings *Settings = nullptr;
  // SIGUSR1 from a second start: show the window and bring it to the front.
  void BringToFront();

  // Pages and their list views (list refreshers in listviews.cpp, actions in actions.cpp).
  void ShowPage(QWidget *Page);
  void ShowListPage(uint8_t Kind);
  void ConsoleListUsers();
  void RefreshRegistered();
  void RefreshServers();
  void RefreshChannels();
  void RefreshBans();
  void RefreshHotlist();
  void RefreshLists(bool Activate);
  void FillListPage(bool Activate);

  // Window registries.
  TBrenvoltChatWindow *FindChatWindow(const std::string &Nick) const;
  TBrenvoltChatWindow *OpenChatWindow(const std::string &Nick);
  // The one window of the operator messages (not any user's chat window).
  TBrenvoltChatWindow *OpenWallopWindow();
  TBrenvoltChannelWindow *FindChannelWindow(const std::string &Channel) const;
  TBrenvoltChannelWindow *OpenChannelWindow(const std::string &Channel);
  TBrenvoltBrowseWindow *FindBrowseWindow(const std::string &Nick) const;
  TBrenvoltBrowseWindow *OpenBrowseWindow(const std::string &Nick);
  TBrenvoltWhoisWindow *OpenWhoisWindow(const std::string &Nick);
  void CloseAllWindows();
  std::vector<TBrenvoltChatWindow *> ChatWindows;
  std::vector<TBrenvoltChannelWindow *> ChannelWindows;
  std::vector<TBrenvoltBrowseWindow *> BrowseWindows;
  std::vector<TBrenvoltWhoisWindow *> WhoisWindows;
  TBrenvoltInvitation *Invitation = nullptr;

  // Ban durations: the entry's seconds; no selection gives 31 days.
  static int32_t BanTimeSeconds(const QComboBox *Box);

  // Main-window state.
  QTimer *Timer1, *Timer2, *Timer3;
  bool LogPaused = false;
  int32_t OnlineStatsCounter = 0;
  int32_t ConsolePaneShare = 250;
  uint8_t ListPageKind = 0;
  int32_t ListsColumn1Width = 0;
  bool BandwidthPanelSized = false;
  // The status lines' width need at the last fit of the window.
  int StatusWidthFitted = 0;
  // The width the operator gave the window (the saved one, or a resize of theirs): the window is as
  // wide as that or as its texts need, within the screen, so that a smaller font lets it narrow again.
  int BaseWidth = 900;
  // The width the last fit gave; whether a fit is resizing the window.
  int WidthFitted = -1;
  bool Fitting = false;
  // The console pane's saved height, taken when the window is first shown (-1: taken).
  int SavedConsoleHeight = -1;
  // [Interface] State: 0 normal, 1 minimised, 2 maximised.
  static constexpr int32_t WindowStateMinimised = 1, WindowStateMaximised = 2;
  bool PortsReported = false;
  uint64_t PassesAtStart = 0;
  // "console.log.html" while console logging is on.
  int ConsoleLogFile = -1;
  TSList ListPageFriends, ListPageIgnored, ListPageBlocks, ListPageFriends2;

  QToolBar *toolbar;
  QLabel *lbl_toolbar;
  QStackedWidget *pages;
  QSplitter *splitter;
  QWidget *sh_Log, *sh_Users, *sh_Registered, *sh_Hidden, *sh_Servers, *sh_Channels, *sh_Bans, *sh_List,
      *sh_Hotlist;
  TLogView *log_main, *log_console;
  QLabel *StatusBar1[5], *StatusBar2[3], *StatusBar3[3], *StatusBar4[3], *StatusBar5[3];
  QAction *mnu_save;
  // The menu bar: server, log, window (one item per page, as the tool bar) and help.
  QMenu *mnu_server, *mnu_window, *mnu_help;
  // Where the desktop has a system tray: the icon that shows the window again (a click on it) and its
  // menu of settings, restart and shut down. A closed window is hidden to it; without a tray the close
  // box minimises the window instead, so that it never disappears with no way back.
  QSystemTrayIcon *Tray = nullptr;
  QMenu *mnu_tray;

  // Log page.
  QLineEdit *edit_log_wallop, *edit_log_away;
  QPushButton *btn_log_wallop, *btn_log_pause, *btn_log_clear, *btn_log_mode;
  QCheckBox *cb_log_away, *cb_log_awaypopup, *cb_log_sound;
  QMenu *mnu_log, *popup_log;

  // Users page.
  TListView *list_users;
  QLineEdit *edit_users_filter, *edit_users_server, *edit_users_reason;
  QComboBox *edit_users_time;
  QCheckBox *cb_users_muzzled, *cb_users_leeches, *cb_users_users, *cb_users_mods, *cb_users_local,
      *cb_users_remote;
  QPushButton *btn_users_kick, *btn_users_nuke, *btn_users_muzzle, *btn_users_ban, *btn_users_banip,
      *btn_users_kickban, *btn_users_kickbanip, *btn_users_browse, *btn_users_register, *btn_users_refresh;
  QMenu *popup_users;
  // The users list's column choice (its header's context menu): one check item per column but the
  // first; a hidden column has width 0, a column wider than 2 pixels counts as shown.
  QMenu *mnu_users_columns;
  // Shows or hides a column of the users list; the caller spreads the columns again.
  void ShowUsersColumn(int Column, bool Shown);

  // Registered page.
  TListView *list_registered;
  QLineEdit *edit_reg_filter, *edit_reg_reason, *edit_reg_user, *edit_reg_password;
  QComboBox *edit_reg_time, *edit_reg_level;
  QCheckBox *cb_reg_leeches, *cb_reg_users, *cb_reg_mods, *cb_reg_muzzled;
  QPushButton *btn_reg_nuke, *btn_reg_ban, *btn_reg_banip, *btn_reg_unregister, *btn_reg_add, *btn_reg_refresh;
  QMenu *popup_registered;

  // Servers page.
  TListView *list_servers;
  QLineEdit *edit_servers_host;
  QCheckBox *cb_servers_refresh;
  QPushButton *btn_servers_connect, *btn_servers_disconnect, *btn_servers_delete, *btn_servers_add,
      *btn_servers_properties, *btn_servers_refresh;
  QMenu *popup_servers;

  // Channels page.
  TListView *list_channels;
  QLineEdit *edit_ch_reason;
  QPushButton *btn_ch_join, *btn_ch_delete, *btn_ch_properties, *btn_ch_refresh;
  QMenu *popup_channels;

  // Bans page.
  TListView *list_bans;
  QLineEdit *edit_bans_user, *edit_bans_reason, *edit_unban_reason;
  QComboBox *edit_ban_time;
  QCheckBox *cb_bans_server, *cb_bans_mods;
  QPushButton *btn_bans_add, *btn_bans_dur, *btn_ban_delete, *btn_bans_refresh;
  QMenu *popup_bans;

  // Lists page.
  TListView *list_lists;
  QLabel *lbl_list;
  // What the type number of a blocked-files entry means; shown only with the blocked files.
  QLabel *lbl_blocks_help;
  QLineEdit *edit_list_item;
  QPushButton *btn_list_add, *btn_list_delete, *btn_list_reload, *btn_list_refresh;
  QCheckBox *cb_list_sound;
  QMenu *popup_lists;

  // Hotlist page.
  TListView *list_hotlist;
  QLineEdit *edit_hotlist_user;
  QCheckBox *cb_hotlist_sound;
  QPushButton *btn_hotlist_add, *btn_hotlist_delete, *btn_hotlist_refresh;
  QMenu *popup_hotlist;

  // Queues a protocol message (or window command) of the console user.
  static void Queue(int32_t Id, const std::string &Text);
  // Asks for a page's redraw through the window's own queue.
  static void Redraw(int32_t Event, const std::string &Text = "");

protected:
  void closeEvent(QCloseEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  // Shown: fitted inside the screen's area (and again once the desktop has framed it), the console
  // pane at its saved height.
  void showEvent(QShowEvent *Event) override;

private:
  bool Destroyed = false;
  void BuildWindow();
  void BuildLogPage();
  void BuildUsersPage();
  void BuildRegisteredPage();
  void BuildServersPage();
  void BuildChannelsPage();
  void BuildBansPage();
  void BuildListsPage();
  void BuildHotlistPage();
  void ApplyWindowSettings();
  void SizeStatusPanels();
  // The rows of controls on the pages in as many lines as a window Width pixels wide needs.
  void WrapRows(int Width);
  // The list view of the page shown (the log's on the log page), else none.
  QAbstractItemView *PageList() const;
  // The console pane at its share of the pages' and console's height, at most that height less 50,
  // and no taller than leaves the page's list five rows.
  void SplitPanes();
  // The widest of the tool bar's page labels at the current font.
  int PageLabelWidth() const;
  void StoreWindowSettings();
  void FillBanTimes();
  void FormClose();
  void FormDestroy();
  bool FormCloseQuery();
};

extern TBrenvoltWindow *BrenvoltWindow;
