#pragma once
// The window's small dialogs: the console user's notice modes, the one-line input, the linked-server
// properties and the language chooser; and the main-window events that open them.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <string>

// The console user's notice modes: a box per mode, checked while its notices are shown.
class TBrenvoltMode : public QDialog {
public:
  TBrenvoltMode();
  // Captions and boxes from the console user's current modes.
  void Fill();
  static constexpr int Count = 25;
  QCheckBox *Boxes[Count];
  QPushButton *btn_ok, *btn_all, *btn_none, *btn_cancel;
};

// One line of input for a purpose: 0 and 2 the server-directory passwords, 1 a new channel, 3 the
// dynamic-DNS password.
class TBrenvoltEdit : public QDialog {
public:
  TBrenvoltEdit();
  void Prepare(int Purpose);
  bool CheckData() const;
  int Purpose = 0;
  QLabel *Label1;
  QLineEdit *edit;
  QPushButton *btn_ok, *btn_cancel;
};

// The properties of a linked server, filled for one server by name.
class TBrenvoltServerAttr : public QDialog {
public:
  TBrenvoltServerAttr();
  void Fill(const std::string &Name);
  std::string ServerName;
  QLineEdit *edit_host, *edit_ip, *edit_mypass, *edit_remotepass, *edit_comments;
  QSpinBox *edit_port, *edit_relink;
  QLabel *lbl_host, *lbl_port, *lbl_ipinfo, *lbl_ip, *lbl_auth, *lbl_mypass, *lbl_remotepass, *lbl_comp,
      *lbl_comments;
  QRadioButton *cb_auth_resolve, *cb_auth_password, *cb_comp_0, *cb_comp_1, *cb_comp_2, *cb_comp_3;
  QCheckBox *cb_relink;
  QPushButton *btn_ok, *btn_cancel;
};

// The language files of the application directory and the program's folder; OK makes the selected one
// the language.
class TBrenvoltLanguage : public QDialog {
public:
  TBrenvoltLanguage();
  // Fills the list (the configured language selected).
  void FormShow();
  void btn_okClick();
  QTreeWidget *list;
  QPushButton *btn_ok, *btn_cancel;
};

// The about box: a picture with two areas; a click on the first closes the box, the second does nothing.
class TBrenvoltAbout : public QDialog {
public:
  TBrenvoltAbout();
  QLabel *Picture;
  QWidget *PaintBox1, *PaintBox2;
};
// Shows the about box (the Help menu's item).
void ShowAbout();

// The dialogs, created with the main window (or on first use before it).
TBrenvoltMode *BrenvoltMode();
TBrenvoltEdit *BrenvoltEdit();
TBrenvoltServerAttr *BrenvoltServerAttr();
void FreeDialogs();

// Main-window events: add a server ("host[:port]"), show and apply a server's properties.
void ShowAddServer(const std::string &Text);
void ShowServerAttr(const std::string &Name);
void ApplyServerAttr(const std::string &Name);
// The language chooser, modal; true when a language was taken.
bool ShowLanguageChooser();
// The loader's hooks for the first start: the setup wizard and the language chooser.
void InstallDialogHooks();
