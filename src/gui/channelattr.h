#pragma once
// The channel attributes dialog: topic, limit, minimum level, modes and MOTD of one channel.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <string>

class TBrenvoltChannelAttr : public QDialog {
public:
  TBrenvoltChannelAttr();
  // Shows the channel's attributes (nothing when it does not exist).
  void Fill(const std::string &Name);
  // Sends the changes as the console user's messages, writes the MOTD file when its text was changed
  // here, has it reloaded.
  void btn_okClick();
  std::string ChannelName;
  // The MOTD as Fill showed it.
  QString ShownMotd;
  QLineEdit *edit_topic;
  QSpinBox *edit_limit;
  QComboBox *edit_level;
  QCheckBox *cb_registered, *cb_private, *cb_moderated, *cb_topic;
  QGroupBox *box_attr;
  QPlainTextEdit *edit_motd;
  QPushButton *btn_ok, *btn_cancel;
  QLabel *lbl_topic, *lbl_limit, *lbl_level, *lbl_motd;
};

// The one dialog, created on first use.
TBrenvoltChannelAttr *BrenvoltChannelAttr();
