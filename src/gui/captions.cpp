// The main window's captions by text number: every menu item, button, check box, edit hint and
// list-view column takes its text from the language, and the button rows are sized to the captions.

#include <QAbstractButton>
#include <QCheckBox>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <vector>

#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "gui/console.h"
#include "gui/interface.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"
#include "gui/settingsdialog.h"

namespace {

// A control and the key of its caption (a line edit's caption is its hint).
struct TCaption {
  QWidget *Control;
  const char *Section;
  const char *Key;
};

void SetCaption(const TCaption &C) {
  const QString Text = Q(GuiCaption(C.Section, C.Key));
  if (auto *Edit = qobject_cast<QLineEdit *>(C.Control))
    Edit->setPlaceholderText(Text);
  else if (auto *Box = qobject_cast<QCheckBox *>(C.Control)) {
    Box->setText(Text);
    SizeButton(Box, 25);
  } else if (auto *Button = qobject_cast<QAbstractButton *>(C.Control)) {
    Button->setText(Text);
    SizeButton(Button, 20);
  } else if (auto *Label = qobject_cast<QLabel *>(C.Control))
    Label->setText(Text);
}

// Column headers: a key per column, a message-table text where Key is empty and Msg is set, or the
// column left as it is (nullptr).
struct TColumn {
  const char *Key;
  int32_t Msg = 0;
};

void SetColumns(TListView *List, const char *Section, const std::vector<TColumn> &Columns) {
  QTreeWidgetItem *Header = List->headerItem();
  for (size_t I = 0; I < Columns.size() && static_cast<int>(I) < Header->columnCount(); I++) {
    const TColumn &C = Columns[I];
    if (C.Msg)
      Header->setText(static_cast<int>(I), Q(GetMsg(C.Msg)));
    else if (C.Key)
      Header->setText(static_cast<int>(I), Q(GuiCaption(Section, C.Key)));
  }
}

void SetActions(const QList<QAction *> &Actions, const char *Section, const std::vector<const char *> &Keys) {
  qsizetype Next = 0;
  for (const char *Key : Keys) {
    while (Next < Actions.size() && Actions[Next]->isSeparator())
      Next++;
    if (Next >= Actions.size())
      return;
    if (Key)
      Actions[Next]->setText(Q(GuiCaption(Section, Key)));
    Next++;
  }
}

// Items built with their text key as object name.
void SetNamedActions(const QMenu *Menu, const char *Section) {
  for (QAction *A : Menu->actions())
    if (!A->objectName().isEmpty())
      A->setText(Q(GuiCaption(Section, B(A->objectName()).c_str())));
}

} // namespace

void TBrenvoltWindow::ChangeInterface() {
  // Fonts: the window and every control on it, and the other windows.
  ApplyFonts();

  // Menus.
  const std::pair<QMenu *, const char *> Menus[] = {{mnu_server, "MENU_SERVER"},
                                                    {mnu_log, "MENU_LOG"},
                                                    {mnu_window, "MENU_WINDOW"},
                                                    {mnu_help, "MENU_HELP"}};
  for (const auto &[Menu, Key] : Menus)
    Menu->setTitle(Q(GuiCaption("Menu", Key)));
  SetActions(mnu_server->actions(), "Menu",
             {"MENU_SETTINGS", "MENU_LANGUAGES", "MENU_SAVE", "MENU_RESTART", "MENU_EXIT"});
  SetActions(mnu_tray->actions(), "Menu", {"MENU_SETTINGS", "MENU_RESTART", "MENU_EXIT"});
  SetActions(mnu_log->actions(), "Menu",
             {"MENU_LOGIN", "MENU_REMOTESEARCH", "MENU_TRANSFER", "MENU_NAPIGATOR", "MENU_DAGSTA", "MENU_BROWSE",
              nullptr, "MENU_LOCALSEARCH", "MENU_CLEAR", "MENU_RESET"});
  SetActions(mnu_window->actions(), "Menu",
             {"MENU_LOGWIN", "MENU_USERS", "MENU_REGISTERED", "MENU_SERVERS", "MENU_CHANNELS", "MENU_BANS",
              "MENU_HOTLIST", "MENU_FRIENDS", "MENU_FRIENDS2", "MENU_IGNORE"});
  // No key of the menu section names the blocked-files page: its item reads as its page button.
  if (!mnu_window->actions().isEmpty())
    mnu_window->actions().back()->setText(Q(GuiCaption("Toolbar", "BTN_BLOCKS")));
  SetActions(mnu_help->actions(), "Menu",
             {"MENU_FAQ", "MENU_MANUAL", "MENU_FORUMS", "MENU_WEB", "MENU_UPDATE", "MENU_ABOUT"});
  SetActions(popup_log->actions(), "Menu", {"MENU_CLEAR"});
  SetNamedActions(popup_log, "Menu");

  // Tool bar: the page buttons, caption and hint, each as wide as its caption + 20.
  static const char *const Pages[][2] = {
      {"BTN_LOG", "BTN_LOG_HINT"},         {"BTN_USERS", "BTN_USERS_HINT"},       {"BTN_REGISTERED", "BTN_REGISTERED_HINT"},
      {"BTN_SERVERS", "BTN_SERVERS_HINT"}, {"BTN_CHANNELS", "BTN_CHANNELS_HINT"}, {"BTN_BANS", "BTN_BANS_HINT"},
      {"BTN_HOTLIST", "BTN_HOTLIST_HINT"}, {"BTN_FRIENDS", "BTN_FRIENDS_HINT"},   {"BTN_FRIENDS2", "BTN_FRIENDS2_HINT"},
      {"BTN_IGNORE", "BTN_IGNORE_HINT"},   {"BTN_BLOCKS", "BTN_BLOCKS_HINT"},
  };
  const QList<QAction *> Tools = toolbar->actions();
  for (qsizetype I = 0; I < Tools.size() && I < static_cast<qsizetype>(std::size(Pages)); I++) {
    Tools[I]->setText(Q(GuiCaption("Toolbar", Pages[I][0])));
    Tools[I]->setToolTip(Q(GuiCaption("Toolbar", Pages[I][1])));
    if (auto *Button = qobject_cast<QToolButton *>(toolbar->widgetForAction(Tools[I])))
      SizeButton(Button);
  }

  // Pages, section by section.
  const TCaption Captions[] = {
      {btn_log_clear, "LogWin", "CLEAR"},
      {btn_log_mode, "LogWin", "MODE"},
      {btn_log_pause, "LogWin", LogPaused ? "RESUME" : "PAUSE"},
      {btn_log_wallop, "LogWin", "WALLOP"},
      {edit_log_wallop, "LogWin", "WALLOP"},
      {cb_log_away, "LogWin", "CB_AWAY"},
      {cb_log_awaypopup, "LogWin", "CB_AWAYPOPUP"},
      {cb_log_sound, "LogWin", "CB_SOUND"},
      {edit_log_away, "LogWin", "LBL_AWAY"},

      {cb_users_mods, "Users", "LIST_BTN_MODS"},
      {cb_users_users, "Users", "LIST_BTN_USERS"},
      {cb_users_leeches, "Users", "LIST_BTN_LEECH"},
      {cb_users_muzzled, "Users", "LIST_BTN_MUZZLED"},
      {cb_users_local, "Users", "LIST_BTN_LOCAL"},
      {cb_users_remote, "Users", "LIST_BTN_REMOTE"},
      {btn_users_refresh, "Users", "LIST_BTN_REFRESH"},
      {btn_users_kick, "Users", "LIST_BTN_KICK"},
      {btn_users_nuke, "Users", "LIST_BTN_NUKE"},
      {btn_users_muzzle, "Users", "LIST_BTN_MUZZLE"},
      {btn_users_ban, "Users", "LIST_BTN_BAN"},
      {btn_users_banip, "Users", "LIST_BTN_BANIP"},
      {btn_users_kickban, "Users", "LIST_BTN_KICKBAN"},
      {btn_users_kickbanip, "Users", "LIST_BTN_KICKBANIP"},
      {btn_users_browse, "Menu", "MENU_BROWSE"},
      {btn_users_register, "Users", "LIST_BTN_REGISTER"},
      {edit_users_reason, "Users", "LIST_REASONHINT"},
      {edit_users_filter, "Users", "LIST_EDIT_FILTER_HINT"},
      {edit_users_server, "Users", "LIST_EDIT_SERVER_HINT"},

      {cb_reg_mods, "Registered", "REG_BTN_MODS"},
      {cb_reg_users, "Registered", "REG_BTN_USERS"},
      {cb_reg_leeches, "Registered", "REG_BTN_LEECH"},
      {cb_reg_muzzled, "Registered", "REG_BTN_MUZZLED"},
      {btn_reg_refresh, "Registered", "REG_BTN_REFRESH"},
      {btn_reg_nuke, "Registered", "REG_BTN_NUKE"},
      {btn_reg_ban, "Registered", "REG_BTN_BAN"},
      {btn_reg_banip, "Registered", "REG_BTN_BANIP"},
      {btn_reg_unregister, "Registered", "REG_BTN_UNREGISTER"},
      {btn_reg_add, "Registered", "REG_BTN_REGISTER"},
      {edit_reg_reason, "Registered", "REG_REASONHINT"},
      {edit_reg_user, "Registered", "REG_HINT_USER"},
      {edit_reg_password, "Registered", "REG_HINT_PASSWORD"},
      {edit_reg_filter, "Registered", "REG_EDIT_FILTER_HINT"},

      {btn_servers_connect, "Servers", "SBTN_CONNECT2"},
      {btn_servers_disconnect, "Servers", "SBTN_DISCONNECT"},
      {btn_servers_delete, "Servers", "SBTN_DELETE"},
      {btn_servers_properties, "Servers", "SBTN_PROPS"},
      {btn_servers_refresh, "Servers", "SBTN_REFRESH"},
      {cb_servers_refresh, "Servers", "SBTN_AUTOREFRESH"},
      {btn_servers_add, "Servers", "SBTN_ADD"},
      {edit_servers_host, "Servers", "SHOST_HINT"},

      {btn_ch_join, "Channels", "CBTN_JOIN"},
      {btn_ch_delete, "Channels", "CBTN_DELETE"},
      {btn_ch_properties, "Channels", "CBTN_PROPS"},
      {btn_ch_refresh, "Channels", "CBTN_REFRESH"},
      {edit_ch_reason, "Channels", "CH_REASONHINT"},

      {cb_bans_server, "Bans", "SERVER"},
      {cb_bans_mods, "Bans", "MODS"},
      {btn_bans_refresh, "Bans", "BBTN_REFRESH"},
      {btn_bans_add, "Bans", "BBTN_BAN"},
      {btn_bans_dur, "Bans", "BBTN_DUR"},
      {btn_ban_delete, "Bans", "BBTN_UNBAN"},
      {edit_bans_user, "Bans", "BANS_BANHINT"},
      {edit_bans_reason, "Bans", "BANS_REASONHINT"},
      {edit_unban_reason, "Bans", "BANS_UNBANREASONHINT"},

      {btn_hotlist_add, "HotList", "HBTN_ADD"},
      {btn_hotlist_delete, "HotList", "HBTN_DELETE"},
      {btn_hotlist_refresh, "HotList", "HBTN_REFRESH"},
      {edit_hotlist_user, "HotList", "HEDIT_HINT"},
      {cb_hotlist_sound, "Hotlist", "CB_SOUND"},
      {cb_list_sound, "Friends", "CB_SOUND"},
  };
  for (const TCaption &C : Captions)
    SetCaption(C);
  CaptionListPage();

  // Popup menus, item by item in the order they were built.
  SetActions(popup_users->actions(), "Users",
             {"LIST_MENU_LEVEL", "LIST_MENU_SPEED", "LIST_MENU_HOTLIST", "LIST_MENU_IGNORE", "LIST_MENU_FRIEND",
              nullptr, "LIST_MENU_WHOIS", "LIST_MENU_IM", "LIST_MENU_SELALL", "LIST_MENU_SELNONE",
              "LIST_MENU_COPYNAME"});
  // The channels section holds the users popup's remove-friend item.
  SetActions(popup_users->actions(), "Channels", {nullptr, nullptr, nullptr, nullptr, nullptr, "CHMNU_REMFRIENDS"});
  SetActions(popup_registered->actions(), "Registered",
             {"REG_MENU_LEVEL", "REG_MENU_UNREGISTER", "REG_MENU_SELALL", "REG_MENU_SELNONE", "REG_MENU_COPYNAME"});
  const QList<QAction *> ServerItems = popup_servers->actions();
  SetActions(ServerItems, "Servers", {"SMENU_COMP", "SMENU_STARTUP", "SMENU_SELECTALL", "SMENU_SELECTNONE",
                                      "SMENU_COPYNAME"});
  if (ServerItems.size() >= 2 && ServerItems[0]->menu() && ServerItems[1]->menu()) {
    SetActions(ServerItems[0]->menu()->actions(), "Servers", {"SMENU_COMP0", "SMENU_COMP1", "SMENU_COMP2", "SMENU_COMP3"});
    SetActions(ServerItems[1]->menu()->actions(), "Servers",
               {"SMENU_STARTUP2", "SMENU_LINK300", "SMENU_LINK600", "SMENU_LINK900", "SMENU_LINK1200",
                "SMENU_LINK1800"});
  }
  SetActions(popup_channels->actions(), "Channels",
             {"CMENU_CLEAR", "CMENU_CLEARBANS", "CMENU_SELECTALL", "CMENU_SELECTNONE", "CMENU_COPYNAME"});
  SetNamedActions(popup_users, "Users");
  SetNamedActions(popup_bans, "Bans");
  SetNamedActions(popup_registered, "Registered");
  SetNamedActions(popup_servers, "Servers");
  SetNamedActions(popup_channels, "Channels");
  SetActions(popup_hotlist->actions(), "HotList",
             {"HMENU_WHOIS", "HMENU_FRIEND", "HMENU_IM", "HMENU_SELALL", "HMENU_SELNONE", "HMENU_COPYNAME"});
  SetNamedActions(popup_hotlist, "HotList");
  // The users list's column choice, one item per column from Level on.
  // The language file keeps the column-choice texts of the server, comments and blocked columns under
  // the keys named for the column after each; the gigs item has no text of its own and reads as its
  // column's header.
  static const TColumn ColumnItems[] = {{"LIST_MNU2_LEVEL"},
                                        {"LIST_MNU2_SHARED"},
                                        {"LIST_MNU2_SOFT"},
                                        {"LIST_MNU2_SPEED"},
                                        {"LIST_MNU2_IP"},
                                        {"LIST_MNU2_PORT"},
                                        {"LIST_MNU2_TIME"},
                                        {"LIST_MNU2_TRANSFERS"},
                                        {"LIST_MNU2_TOTAL"},
                                        {nullptr, LIST_MNU2_COMMENTS},
                                        {nullptr, LIST_MNU2_BLOCKED},
                                        {nullptr, LIST_MNU2_GIGS},
                                        {nullptr, GIGS},
                                        {nullptr, LIST_MNU2_REQ}};
  const QList<QAction *> ColumnChoice = mnu_users_columns->actions();
  for (size_t I = 0; I < std::size(ColumnItems) && static_cast<qsizetype>(I) < ColumnChoice.size(); I++)
    ColumnChoice[static_cast<qsizetype>(I)]->setText(
        Q(ColumnItems[I].Key ? GuiCaption("Users", ColumnItems[I].Key) : GetMsg(ColumnItems[I].Msg)));

  SetColumns(list_users, "Users",
             {{"LIST_HEADER_NAME"},
              {"LIST_HEADER_LEVEL"},
              {"LIST_HEADER_SHARED"},
              {"LIST_HEADER_SOFTWARE"},
              {"LIST_HEADER_SPEED"},
              {"LIST_HEADER_IP"},
              {"LIST_HEADER_PORT"},
              {"LIST_HEADER_TIME"},
              {"LIST_HEADER_TRANSFERS"},
              {"LIST_HEADER_TOTAL"},
              {"LIST_HEADER_SERVER"},
              {nullptr, LIST_HEADER_COMMENTS},
              {nullptr, LIST_HEADER_BLOCKED},
              {nullptr, GIGS},
              {nullptr, LIST_HEADER_REQ}});
  SetColumns(list_registered, "Registered",
             {{"REG_USER"}, {"REG_LEVEL"}, {"REG_TRANSFERS"}, {"REG_IP"}, {"REG_TIME"}, {nullptr}, {"REG_SETON"},
              {"REG_SETBY"}, {"REG_CHANGEDBY"}});
  SetColumns(list_servers, "Servers",
             {{"SLIST_HOST"}, {"SLIST_PORT"}, {"SLIST_STATUS"}, {"SLIST_LAG"}, {"SLIST_USERS"}, {"SLIST_AUTH"},
              {"SLIST_RELINK"}, {"SLIST_COMMENTS"}, {"SLIST_ALIAS"}, {"SLIST_REDIRECTS"}, {"SLIST_LASTSEEN"}});
  SetColumns(list_channels, "Channels",
             {{"CLIST_NAME"}, {"CLIST_USERS"}, {"CLIST_MAXUSERS"}, {"CLIST_LEVEL"}, {"CLIST_STATUS"},
              {"CLIST_TOPIC"}, {"CLIST_BANS"}, {"CLIST_OPS"}, {"CLIST_VOICES"}});
  SetColumns(list_bans, "Bans",
             {{"BLIST_NAME"}, {"BLIST_IP"}, {"BLIST_ADMIN"}, {"BLIST_TIMESET"}, {"BLIST_EXPIRES"},
              {"BLIST_LASTATTEMPT"}, {"BLIST_USING"}, {"BLIST_TRIES"}, {"BLIST_REASON"}});
  SetColumns(list_hotlist, "HotList", {{"HLIST_NAME"}, {"HLIST_SERVER"}, {"HLIST_SPEED"}});

  FillBanTimes();
  // New captions and fonts: the columns are spread again.
  for (TListView *List :
       {list_users, list_registered, list_servers, list_channels, list_bans, list_lists, list_hotlist})
    List->ResizeTree();
  for (TBrenvoltChatWindow *Window : ChatWindows)
    Window->ApplyTexts();
  for (TBrenvoltChannelWindow *Window : ChannelWindows)
    Window->ApplyTexts();
  // A language change forgets the last automatic away reply.
  AwayReplyNick.clear();
  AwayReplyTick = GetTicks();
  ApplyColors(false);
  if (Settings)
    Settings->ChangeInterface();
  KeepOnScreen();
}

void TBrenvoltWindow::ApplyFonts() {
  ApplyWindowFont(this, Interface_FontSizeMain);
  ApplyMenuFonts(this);
  for (TBrenvoltChannelWindow *Window : ChannelWindows) {
    ApplyWindowFont(Window, Interface_FontSizeChannels);
    ApplyMenuFonts(Window);
  }
  for (TBrenvoltChatWindow *Window : ChatWindows) {
    ApplyWindowFont(Window, Interface_FontSizeChat);
    ApplyMenuFonts(Window);
  }
  for (TBrenvoltWhoisWindow *Window : WhoisWindows)
    ApplyWindowFont(Window, Interface_FontSizeWhois);
  for (TBrenvoltBrowseWindow *Window : BrowseWindows) {
    ApplyWindowFont(Window, Interface_FontSizeBrowse);
    ApplyMenuFonts(Window);
  }
  // The dialogs are the window's children (the invitation excepted); the settings dialog has its own size.
  std::vector<QWidget *> Dialogs = {Invitation};
  for (QDialog *Dialog : findChildren<QDialog *>(Qt::FindDirectChildrenOnly))
    Dialogs.push_back(Dialog);
  for (QWidget *Dialog : Dialogs)
    if (Dialog) {
      ApplyWindowFont(Dialog, dynamic_cast<TBrenvoltSettings *>(Dialog) ? Interface_FontSizeSettings
                                                                         : Interface_FontSizeOthers);
      SizeCaptionButtons(Dialog);
    }
  SizeCaptionButtons(this);
  for (TBrenvoltChannelWindow *Window : ChannelWindows)
    SizeCaptionButtons(Window);
  // The tool bar's page label keeps room for every page's name; the panels are measured again.
  lbl_toolbar->setMinimumWidth(PageLabelWidth());
  BandwidthPanelSized = false;
  SizeStatusPanels();
}

void TBrenvoltWindow::KeepOnScreen() {
  const QRect Area = ScreenArea(this);
  if (Area.isEmpty())
    return;
  SizeStatusPanels();
  StatusWidthFitted = StatusTextsWidth();
  // A maximised window already has the screen.
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
    return;
  const QSize Frame = FrameSize(this);
  const QSize Room = Area.size() - Frame;
  // The rows of controls take as many lines as the screen's width needs: the window's least width
  // fits the screen.
  WrapRows(Room.width());
  layout()->activate();
  // As wide as the operator made it or as its controls and texts need, where the screen has room:
  // the whole tool bar and the status texts at the current font too, which the layout alone would
  // let go below their width.
  QSize Wanted = QSize(BaseWidth, height()).expandedTo(sizeHint());
  Wanted.setWidth(std::max({Wanted.width(), toolbar->sizeHint().width(), StatusWidthFitted}));
  Fitting = true;
  resize(Wanted.boundedTo(Room));
  WidthFitted = width();
  MoveFrameTo(this, PlaceWithin(Area, frameGeometry().topLeft(), size() + Frame));
  Fitting = false;
}

void TBrenvoltWindow::CaptionListPage() {
  // The lists page's buttons and popup belong to the list it shows: friends (and server friends),
  // ignored, blocks. Only the friends lists have the switch and whois items; the other lists take
  // those two captions from the friends section.
  static const char *const ListKeys[][8] = {
      {"Friends", "FBTN_ADD", "FBTN_REMOVE", "FBTN_REFRESH", "FEDIT_HINT", "FMENU_SELALL", "FMENU_SELNONE",
       "FMENU_COPYNAME"},
      {"Ignored", "IBTN_ADD", "IBTN_REMOVE", "IBTN_REFRESH", "IEDIT_HINT", "IMENU_SELALL", "IMENU_SELNONE",
       "IMENU_COPYNAME"},
      {"Blocks", "BLBTN_ADD", "BLBTN_REMOVE", "BLBTN_REFRESH", "BLEDIT_HINT", "BMNU_SELALL", "BMNU_SELNONE",
       "BMNU_COPYNAME"},
  };
  const auto &Keys = ListKeys[ListPageKind == 1 || ListPageKind == 2 ? ListPageKind : 0];
  for (const TCaption &C : {TCaption{btn_list_add, Keys[0], Keys[1]}, TCaption{btn_list_delete, Keys[0], Keys[2]},
                            TCaption{btn_list_refresh, Keys[0], Keys[3]}, TCaption{edit_list_item, Keys[0], Keys[4]},
                            TCaption{btn_list_reload, "Blocks", "BLBTN_RELOAD"},
                            TCaption{lbl_blocks_help, "Blocks", "TYPEHELP"}})
    SetCaption(C);
  SetActions(popup_lists->actions(), "Friends", {"FMENU_SWITCH", "FMENU_WHOIS"});
  SetActions(popup_lists->actions(), Keys[0], {nullptr, nullptr, Keys[5], Keys[6], Keys[7]});
}

void TBrenvoltWindow::ApplyColors(bool AllWindows) {
  for (QWidget *View : std::initializer_list<QWidget *>{log_console, log_main, list_users, list_registered,
                                                         list_servers, list_channels, list_bans, list_lists,
                                                         list_hotlist})
    ApplyViewColors(View);
  if (!AllWindows || !Running)
    return;
  for (TBrenvoltChannelWindow *Window : ChannelWindows)
    Window->ApplyColors();
  for (TBrenvoltChatWindow *Window : ChatWindows)
    Window->ApplyColors();
}
