#pragma once
// The first-start wizard: asks for the client ports, the host name and the administrator's nick and
// writes them to "config.tzl". It changes no running setting.

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

class TBrenvoltSetup : public QDialog {
public:
  TBrenvoltSetup();
  QStackedWidget *pages;
  QWidget *sh1, *sh2;
  QLineEdit *edit_ports, *edit_host, *edit_admin;
  QPushButton *btn_next, *btn_cancel1, *btn_ok, *btn_cancel2, *btn_back;
  void btn_okClick();
};

// Shows the wizard modally; returns when it closes.
void ShowSetupWizardDialog();
