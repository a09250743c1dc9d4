#pragma once
// The per-nick and per-channel windows the console view opens (chat, channel, browse, whois), the
// invitation dialog and the start-up warnings window. Each removes itself from the main window's
// registry when it is destroyed.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <string>

class TBrenvoltWindow;

// A read-only log of coloured lines (colour values with red in the lowest byte).
class TLogView : public QListWidget {
public:
  explicit TLogView(QWidget *Parent = nullptr);
  void AddLine(int32_t Colour, const std::string &Text);
  // The bytes of line I.
  std::string Line(int I) const;
  int32_t LineColour(int I) const;
};

QColor DelphiColor(int32_t Colour);

class TBrenvoltChatWindow : public QWidget {
public:
  std::string Nick;
  TLogView *Log;
  QLineEdit *Edit;
  explicit TBrenvoltChatWindow(const std::string &ANick);
  ~TBrenvoltChatWindow() override;
  void AddLine(int32_t Colour, const std::string &Text);
};

class TBrenvoltChannelWindow : public QWidget {
public:
  std::string Channel;
  std::string Topic;
  TLogView *Log;
  // One row per member: the caption, the nick's bytes in Qt::UserRole.
  QListWidget *Users;
  QLineEdit *Edit;
  explicit TBrenvoltChannelWindow(const std::string &AChannel);
  ~TBrenvoltChannelWindow() override;
  void AddLine(int32_t Colour, const std::string &Text);
};

class TBrenvoltBrowseWindow : public QWidget {
public:
  std::string Nick;
  QTreeWidget *Files;
  bool Finished = false;
  int32_t FileCount = 0;
  explicit TBrenvoltBrowseWindow(const std::string &ANick);
  ~TBrenvoltBrowseWindow() override;
};

class TBrenvoltWhoisWindow : public QWidget {
public:
  std::string Nick;
  QPlainTextEdit *Text;
  QPushButton *MenuItems[5];
  explicit TBrenvoltWhoisWindow(const std::string &ANick);
  ~TBrenvoltWhoisWindow() override;
};

// The invitation of message 430: three fields and an accept button.
class TBrenvoltInvitation : public QDialog {
public:
  QLineEdit *Fields[3];
  QPushButton *Accept;
  TBrenvoltInvitation();
};

// Shown when the lists grew past their limits: stays on top, one read-only text in red bold type.
class TBrenvoltWarnWindow : public QWidget {
public:
  QPlainTextEdit *Memo;
  TBrenvoltWarnWindow();
};
