#pragma once
// TBrenvoltSettings: the operator's dialog for the configuration. A tree selects one of 35 pages; a page
// loads its controls from the running settings when it is shown, and the apply button copies the
// visible page back. Most pages are a table of (control, setting, unit) rows that drives both
// directions; the few keys that are read only at start-up are written straight into "config.tzl".

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QGridLayout;

class TBrenvoltSettings : public QDialog {
public:
  // The colour chooser: the colour (red in the low byte) the operator picked starting from Colour, or
  // -1 when cancelled. Tests replace it.
  static std::function<int32_t(int32_t Colour)> ChooseColorHook;

  explicit TBrenvoltSettings(QWidget *Parent = nullptr);
  ~TBrenvoltSettings() override;

  // Caption, button texts, the main page loaded, the tree rebuilt with every group expanded.
  void FormShow();
  // The language's font and every caption, hint and list text (again on a change of language).
  void ChangeInterface();
  void ApplyTreeColors();
  void SetTopText(const QString &Title);
  void SetChange(bool Immediate);

  // Shows page Number (1 to 35) and runs its loader.
  void ShowPage(int32_t Number);
  int32_t ActivePage() const { return FActive; }
  void btn_changeClick();
  void btn_restoreClick();

  // A control of any page by its name.
  template <typename T> T *Control(const char *Name) const { return findChild<T *>(QString::fromLatin1(Name)); }

  QTreeWidget *tree;
  QStackedWidget *pages;
  QWidget *header;
  QPushButton *btn_change, *btn_restore, *btn_close;
  QLabel *lbl_note, *lbl_change;
  QString Title;

  struct TPage;

protected:
  void showEvent(QShowEvent *Event) override;
  void changeEvent(QEvent *Event) override;
  bool eventFilter(QObject *Object, QEvent *Event) override;

private:
  std::vector<std::unique_ptr<TPage>> FPages; // by page number - 1
  int32_t FActive = 0;
  void BuildPages();
  void LoadPage(TPage &Page);
  void ApplyPage(TPage &Page);
  void UpdateDepends(TPage &Page);
  // A row of radio buttons wider than a page stands in a column instead.
  void LayOutChoices();
  // As wide as the longest page name where the screen has room, the dialog widening with the tree;
  // the pages keep the width their rows need.
  void FitTree();
  // Taller, where the screen has room, until the tallest page shows without a scroll bar.
  void FitPages();
  void PaintHeader();
};
