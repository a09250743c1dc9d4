#pragma once
// The per-nick and per-channel windows the console view opens (chat, channel, browse, whois), the
// invitation dialog and the start-up warnings window. Each removes itself from the main window's
// registry when it is destroyed.

#include <QDialog>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/listview.h"
#include "gui/typedlines.h"

class TBrenvoltWindow;

// A read-only log of coloured lines (colour values with red in the lowest byte).
class TLogView : public QListWidget {
public:
  explicit TLogView(QWidget *Parent = nullptr);
  // Scroll: bring the new line into view.
  void AddLine(int32_t Colour, const std::string &Text, bool Scroll = true);
  // The bytes of line I.
  std::string Line(int I) const;
  int32_t LineColour(int I) const;
};

QColor DelphiColor(int32_t Colour);

// One private conversation of the console user, or (Wallop) the operator messages that reach it.
class TBrenvoltChatWindow : public QWidget {
public:
  std::string Nick;
  const bool Wallop;
  TLogView *Log;
  QLineEdit *Edit;
  QAction *mnu_close, *mnu_hotlist, *mnu_friend, *mnu_whois, *mnu_ignore;
  QAction *mnu_log_clear, *mnu_log_copy, *mnu_log_pause;
  QMenu *popup_log;
  TTypedHistory History;
  explicit TBrenvoltChatWindow(const std::string &ANick, bool AWallop = false);
  ~TBrenvoltChatWindow() override;
  void AddLine(int32_t Colour, const std::string &Text);
  void ApplyColors();
  // The captions of the current language (when shown and on a change of language).
  void ApplyTexts();
  // Enter: the typed line to the partner (or as a wallop); Up and Down walk the history.
  void SendLine();

protected:
  void showEvent(QShowEvent *Event) override;
  bool eventFilter(QObject *Object, QEvent *Event) override;
};

// One joined channel of the console user: its lines, its members and their menu, an edit line whose
// lines go to the channel (">" commands included; "/" stands for ">").
class TBrenvoltChannelWindow : public QWidget {
public:
  std::string Channel;
  std::string Topic;
  TLogView *Log;
  // One row per member: the caption, the nick's bytes in Qt::UserRole.
  QListWidget *Users;
  QLineEdit *Edit;
  QMenu *PopupMenu1, *popup_log;
  QAction *mnu_log_clear, *mnu_log_copy, *mnu_log_pause;
  // Each captioned menu item with the number of its text.
  std::vector<std::pair<QAction *, int32_t>> MenuTexts;
  TTypedHistory History;
  explicit TBrenvoltChannelWindow(const std::string &AChannel);
  ~TBrenvoltChannelWindow() override;
  void AddLine(int32_t Colour, const std::string &Text);
  void ApplyColors();
  // The captions of the current language (at creation and on a change of language).
  void ApplyTexts();
  // Local commands: ">cls" clears the log. True when Text was one.
  bool ProcessCommand(const std::string &Text);
  void SendLine();
  // The nicks of the selected member rows.
  std::vector<std::string> SelectedNicks() const;

protected:
  void closeEvent(QCloseEvent *Event) override;
  bool eventFilter(QObject *Object, QEvent *Event) override;
};

// One browsed nick's files; a header click sorts them. Its popup acts on the nick.
class TBrenvoltBrowseWindow : public QWidget {
public:
  std::string Nick;
  TListView *Files;
  bool Finished = false;
  int32_t FileCount = 0;
  // The popup of the files list and its hotlist and friends submenus.
  QMenu *PopupMenu, *mnu_hotlist, *mnu_friends;
  QAction *mnu_whois, *mnu_im, *mnu_hotlist_add, *mnu_hotlist_remove, *mnu_friends_add, *mnu_friends_remove,
      *mnu_kill, *mnu_killban;
  explicit TBrenvoltBrowseWindow(const std::string &ANick);
  ~TBrenvoltBrowseWindow() override;
  // The captions of the current language (at creation and when shown).
  void ApplyTexts();

protected:
  void showEvent(QShowEvent *Event) override;
};

// One nick's whois; its buttons act on the nick.
class TBrenvoltWhoisWindow : public QWidget {
public:
  std::string Nick;
  QPlainTextEdit *Text;
  QPushButton *mnu_close, *mnu_hotlist, *mnu_friend, *mnu_ignore, *mnu_message, *mnu_refresh, *mnu_browse;
  explicit TBrenvoltWhoisWindow(const std::string &ANick);
  ~TBrenvoltWhoisWindow() override;
  void ApplyTexts();
};

// The invitation of message 430: the inviting nick, the channel and its topic; accept or decline it,
// or turn to the nick who sent it.
class TBrenvoltInvitation : public QDialog {
public:
  QLineEdit *Fields[3]; // nick, channel, topic
  QLabel *lbl_channel, *lbl_topic;
  QPushButton *Accept, *btn_deny, *btn_ignore, *btn_whois, *btn_hotlist, *btn_message;
  TBrenvoltInvitation();

protected:
  // Centred, with the language's captions and buttons as wide as them.
  void showEvent(QShowEvent *Event) override;
};

// Shown when the lists grew past their limits: stays on top, one read-only text in red bold type.
class TBrenvoltWarnWindow : public QWidget {
public:
  QPlainTextEdit *Memo;
  TBrenvoltWarnWindow();
};
