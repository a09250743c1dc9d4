// The settings dialog's frame: the tree, the stack of pages built from their rows, the header, and the
// load and apply that every row goes through.

#include "gui/settingsdialog.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "gui/interface.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"
#include "gui/settingspage.h"
#include "gui/windows.h"
#include "loop/thread.h"

namespace {

// A caption key's text; a caption the language file has no key for is shown as it is written.
QString CaptionText(const char *Key) {
  // A null caption (the row of a radio choice) or an empty one (lbl_handle) gives an empty text
  // before the language file is asked.
  if (!Key || !*Key)
    return {};
  // A negative index means that the file has no such key, and the key itself becomes the text:
  // "Client 7" is no key, so the label reads "Client 7".
  const int32_t Index = GuiTextIndex("Settings", Key);
  return Index < 0 ? QString::fromLatin1(Key) : Q(GetGuiText(Index));
}

// For texts named directly in the code. Unlike CaptionText it has no fallback of its own: what
// GuiCaption returns for the key is shown.
QString SettingsText(const char *Key) { return Q(GuiCaption("Settings", Key)); }

// The tree's width at the least, where its names need it, even when the screen is too narrow for it
// and the pages.
constexpr int ShortestTree = 200;

// The [Colors] value (red in the low byte) of a Qt colour.
int32_t ColorValue(const QColor &C) { return C.red() | (C.green() << 8) | (C.blue() << 16); }

// The name ties a row's label to its control: "edit_users_limit" gets "label_edit_users_limit".
// BuildPages gives the name, and ChangeInterface and UpdateDepends find the label by it.
QString LabelName(const char *Name) { return QStringLiteral("label_") + QString::fromLatin1(Name); }

// Cancelling returns -1, which no colour can be: ColorValue yields 0 to 0xFFFFFF, so callers test
// for a negative number.
int32_t DefaultChooseColor(int32_t Colour) {
  QColorDialog Dialog(DelphiColor(Colour));
  if (!TBrenvoltWindow::RunModal(&Dialog))
    return -1;
  return ColorValue(Dialog.selectedColor());
}

// Every radio button of a choice unchecked (an exclusive group refuses that otherwise).
void ClearChoice(QButtonGroup *Group) {
  Group->setExclusive(false);
  for (QAbstractButton *Button : Group->buttons())
    Button->setChecked(false);
  Group->setExclusive(true);
}

} // namespace

// The property holds the value that ApplyPage reads back and the style sheet merely shows it, so
// the two have to be set together, as here.
void SetColorSwatch(QPushButton *Button, int32_t Colour) {
  Button->setProperty("color", Colour);
  Button->setStyleSheet(QStringLiteral("background-color: %1").arg(DelphiColor(Colour).name()));
}

std::function<int32_t(int32_t)> TBrenvoltSettings::ChooseColorHook = DefaultChooseColor;

TBrenvoltSettings::TBrenvoltSettings(QWidget *Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("BrenvoltSettings"));
  resize(760, 560);
  // The callback is registered before the pages exist; FitPages returns at once while the dialog
  // is hidden.
  KeepInArea(this, [this] { FitPages(); });
  tree = new QTreeWidget(this);
  tree->setObjectName(QStringLiteral("tree"));
  tree->setHeaderHidden(true);
  tree->setFixedWidth(ShortestTree);
  header = new QWidget(this);
  header->setObjectName(QStringLiteral("header"));
  header->setFixedHeight(24);
  // The header is a plain QWidget, so its painting is caught in eventFilter and done by
  // PaintHeader.
  header->installEventFilter(this);
  pages = new QStackedWidget(this);
  pages->setObjectName(QStringLiteral("pages"));
  btn_change = new QPushButton(this);
  btn_restore = new QPushButton(this);
  btn_close = new QPushButton(this);
  lbl_note = new QLabel(this);
  lbl_change = new QLabel(this);
  btn_change->setObjectName(QStringLiteral("btn_change"));
  btn_restore->setObjectName(QStringLiteral("btn_restore"));
  btn_close->setObjectName(QStringLiteral("btn_close"));
  lbl_note->setObjectName(QStringLiteral("lbl_note"));
  lbl_change->setObjectName(QStringLiteral("lbl_change"));
  lbl_change->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));

  auto *Right = new QVBoxLayout();
  Right->addWidget(header);
  Right->addWidget(pages, 1);
  auto *Top = new QHBoxLayout();
  Top->addWidget(tree);
  Top->addLayout(Right, 1);
  auto *Buttons = new QHBoxLayout();
  Buttons->addWidget(lbl_note, 1);
  Buttons->addWidget(lbl_change);
  Buttons->addWidget(btn_change);
  Buttons->addWidget(btn_restore);
  Buttons->addWidget(btn_close);
  auto *Main = new QVBoxLayout(this);
  Main->addLayout(Top, 1);
  Main->addLayout(Buttons);

  connect(btn_change, &QPushButton::clicked, this, [this] { btn_changeClick(); });
  connect(btn_restore, &QPushButton::clicked, this, [this] { btn_restoreClick(); });
  connect(btn_close, &QPushButton::clicked, this, [this] { close(); });
  // Each tree item carries its page number in UserRole. The item is null when the tree loses its
  // current item, and then the page stays.
  connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *Item) {
    if (Item)
      ShowPage(Item->data(0, Qt::UserRole).toInt());
  });

  // The pages must exist before ChangeInterface, which looks up the rows' check boxes and radio
  // buttons by name and uses them without a null test. The tree is still empty here; FormShow
  // fills it.
  BuildPages();
  ChangeInterface();
}

// Defined here because the header only declares TPage, and destroying the unique_ptr elements of
// FPages needs the complete type.
TBrenvoltSettings::~TBrenvoltSettings() = default;

// Moves the page tables to the heap, where their addresses stay fixed for the handlers connected
// below, and turns each row into widgets. Page N must land at index N - 1, which rests on
// SettingsPages returning the pages sorted and without gaps.
void TBrenvoltSettings::BuildPages() {
  for (TPage &Source : SettingsPages())
    FPages.push_back(std::make_unique<TPage>(std::move(Source)));
  for (auto &Page : FPages) {
    auto *Scroll = new QScrollArea(pages);
    Scroll->setWidgetResizable(true);
    Scroll->setFrameShape(QFrame::NoFrame);
    auto *Sheet = new QWidget();
    Sheet->setObjectName(QString::fromLatin1(Page->Sheet));
    auto *Grid = new QGridLayout(Sheet);
    Grid->setColumnStretch(1, 1);
    Page->Widget = Sheet;
    int Row = 0;
    for (TField &F : Page->Fields) {
      const QString Name = QString::fromLatin1(F.Name);
      // The common shape of a row: label in column 0, control in column 1. The control gets the
      // row's name, by which Control finds it when loading and applying.
      auto Labelled = [&](QWidget *Control) {
        auto *Label = new QLabel(Sheet);
        Label->setObjectName(LabelName(F.Name));
        Control->setObjectName(Name);
        Grid->addWidget(Label, Row, 0);
        Grid->addWidget(Control, Row, 1);
      };
      switch (F.Kind) {
      case fkCheck: {
        auto *Box = new QCheckBox(Sheet);
        Box->setObjectName(Name);
        Grid->addWidget(Box, Row, 0, 1, 2);
        break;
      }
      case fkSpin: {
        auto *Spin = new QSpinBox(Sheet);
        Spin->setRange(F.Min, F.Max);
        Labelled(Spin);
        break;
      }
      case fkBig:
      case fkEdit:
        Labelled(new QLineEdit(Sheet));
        break;
      case fkCombo: {
        auto *Box = new QComboBox(Sheet);
        for (const char *Item : F.Items)
          Box->addItem(CaptionText(Item));
        Labelled(Box);
        break;
      }
      case fkColor:
        Labelled(new QPushButton(Sheet));
        break;
      case fkText:
        Labelled(new QLabel(F.Items.empty() ? QString() : QString::fromLatin1(F.Items.front()), Sheet));
        break;
      case fkLabel: {
        auto *Label = new QLabel(Sheet);
        Label->setObjectName(Name);
        Label->setWordWrap(true);
        Grid->addWidget(Label, Row, 0, 1, 2);
        break;
      }
      case fkRadio: {
        auto *Group = new QButtonGroup(Sheet);
        // A radio row is named after its first button, so the group takes a prefix to have a name
        // of its own; LoadPage and ApplyPage look it up by that name.
        Group->setObjectName(QStringLiteral("group_") + Name);
        auto *Box = new QWidget(Sheet);
        auto *Line = new QHBoxLayout(Box);
        Line->setContentsMargins(0, 0, 0, 0);
        for (const TChoice &C : F.Choices) {
          auto *Button = new QRadioButton(Box);
          Button->setObjectName(QString::fromLatin1(C.Name));
          // The choice's number is the button's id in the group, so button(id) finds the button
          // for a setting and checkedId() gives the setting back.
          Group->addButton(Button, C.Value);
          Line->addWidget(Button);
        }
        Line->addStretch(1);
        Grid->addWidget(Box, Row, 0, 1, 2);
        break;
      }
      }
      Row++;
    }
    // The free height goes to a row far below the page's own. Build handlers put their buttons in
    // row 99, which stays above it: with 6 rows the stretch is at row 106.
    Grid->setRowStretch(Row + 100, 1);
    // Until now the sheet had no parent, and Control searches only the dialog's children. The
    // dependencies and Build below find their controls because the sheet is attached first.
    Scroll->setWidget(Sheet);
    pages->addWidget(Scroll);
    for (const TDepend &Dep : Page->Depends)
      if (auto *Box = Control<QCheckBox>(Dep.Box))
        connect(Box, &QCheckBox::toggled, this, [this, P = Page.get()] { UpdateDepends(*P); });
    // Build runs once per page, after its rows, so it can look up and extend the row controls.
    if (Page->Build)
      Page->Build(*this);
  }
}

void TBrenvoltSettings::ChangeInterface() {
  ApplyWindowFont(this, Interface_FontSizeSettings);
  for (auto &Page : FPages)
    for (const TField &F : Page->Fields) {
      // A radio row has no caption of its own; its choices carry them.
      if (F.Kind == fkRadio) {
        for (const TChoice &C : F.Choices)
          Control<QRadioButton>(C.Name)->setText(CaptionText(C.Caption));
      } else if (F.Kind == fkCheck)
        Control<QCheckBox>(F.Name)->setText(CaptionText(F.Caption));
      else if (F.Kind == fkLabel) {
        // A label without a caption is left alone, since its page writes the text: LoadMain fills
        // lbl_handle, and an empty caption here would wipe it.
        if (F.Caption && *F.Caption)
          Control<QLabel>(F.Name)->setText(CaptionText(F.Caption));
      } else if (auto *Label = findChild<QLabel *>(LabelName(F.Name)))
        Label->setText(CaptionText(F.Caption));
    }
  // The new captions change the buttons' widths, so whether a choice fits in one line is decided
  // again.
  LayOutChoices();
  if (auto *Button = Control<QPushButton>("btn_level_default"))
    Button->setText(SettingsText("S_SHLEVELS_BTN_LEVEL_DEFAULT"));
  if (auto *Button = Control<QPushButton>("btn_colors_default"))
    Button->setText(SettingsText("S_SHCOLORS_BTN_COLORS_DEFAULT"));
  for (const char *Name : {"btn_napigator_password", "btn_dagsta_password", "btn_dyndns_password"})
    if (auto *Button = Control<QPushButton>(Name))
      Button->setText(SettingsText(Button->property("caption").toString().toLatin1().constData()));
  if (auto *Button = Control<QPushButton>("button_link2_chsynchelp"))
    Button->setText(SettingsText("S_HELP"));
  if (auto *Memo = Control<QLabel>("label96"))
    Memo->setText(SettingsText("S_SHMOTD_LABEL96"));
  if (auto *Memo = Control<QLabel>("label87"))
    Memo->setText(SettingsText("S_SHOTHER_LABEL87"));
  // The tree's texts.
  for (int G = 0; G < tree->topLevelItemCount(); G++) {
    QTreeWidgetItem *Group = tree->topLevelItem(G);
    const auto Retext = [this](QTreeWidgetItem *Item) {
      Item->setText(0, SettingsText(FPages[Item->data(0, Qt::UserRole).toInt() - 1]->Item));
    };
    Retext(Group);
    for (int C = 0; C < Group->childCount(); C++)
      Retext(Group->child(C));
  }
  setWindowTitle(SettingsText("S_CAPTION") + QStringLiteral(" - ") + Q(OwnServerName));
  FitTree();
  // FActive is 0 until a page has been shown, as when the constructor calls this; there is no
  // title to refresh then.
  if (FActive) {
    SetChange(FPages[FActive - 1]->Immediate);
    SetTopText(SettingsText(("S_TEXT_" + std::string(FPages[FActive - 1]->Item).substr(7)).c_str()));
  }
}

void TBrenvoltSettings::LayOutChoices() {
  // The width a page has at the dialog's size, less its margins and a scroll bar.
  const int Budget = width() - tree->width() - 60;
  for (auto &Page : FPages)
    for (const TField &F : Page->Fields) {
      if (F.Kind != fkRadio || F.Choices.empty())
        continue;
      QWidget *Box = Control<QRadioButton>(F.Choices.front().Name)->parentWidget();
      auto *Line = static_cast<QBoxLayout *>(Box->layout());
      // The width of the buttons side by side: their size hints plus the gaps between them, three
      // gaps for four buttons.
      int Wide = Line->spacing() * static_cast<int>(F.Choices.size() - 1);
      for (const TChoice &C : F.Choices)
        Wide += Control<QRadioButton>(C.Name)->sizeHint().width();
      Line->setDirection(Wide <= Budget ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }
}

// FormShow runs on a show event, so the dialog opens with fresh texts on the main page. FitPages
// follows because it needs a visible dialog and the page contents already loaded.
void TBrenvoltSettings::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  FormShow();
  FitPages();
}

void TBrenvoltSettings::changeEvent(QEvent *Event) {
  QDialog::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) {
    FitTree();
    FitPages();
  }
}

void TBrenvoltSettings::FitTree() {
  // The tree has no items before the first FormShow, so there is nothing to measure.
  if (tree->topLevelItemCount() == 0)
    return;
  const int Scroll = tree->verticalScrollBar()->sizeHint().width();
  const QAbstractItemView *View = tree; // where the names' width hint is public
  const int Need = View->sizeHintForColumn(0) + 2 * tree->frameWidth() + Scroll;
  layout()->activate();
  // What the rest of the dialog takes besides the tree and the pages, and the widest page's rows.
  const int Chrome = width() - tree->width() - pages->width();
  int Pages = 0;
  for (auto &Page : FPages)
    Pages = std::max(Pages, Page->Widget->minimumSizeHint().width() + Scroll);
  const int Room = ScreenArea(this).width() - FrameSize(this).width();
  // The names get what they need unless that would squeeze the pages, but at least 200 if they
  // need that much. With Need 260, Chrome 40 and Pages 600, a Room of 1000 gives 260; a Room of
  // 800 leaves 160, so the tree gets 200.
  const int Width = std::max(std::min(Need, Room - Chrome - Pages), std::min(Need, ShortestTree));
  if (Width == tree->width())
    return;
  const int Grow = Width - tree->width();
  tree->setFixedWidth(Width);
  // The dialog changes by as much as the tree did, so the pages keep their width unless the
  // screen's room cuts the growth short.
  resize(std::min(width() + Grow, Room), height());
  LayOutChoices();
  if (isVisible())
    FitInArea(this);
}

void TBrenvoltSettings::FitPages() {
  if (!isVisible())
    return;
  layout()->activate();
  // The tallest page that the screen has room for: a page taller than that scrolls at any height.
  const QRect Area = ScreenArea(this);
  const int Frame = FrameSize(this).height();
  // The height left for a page once the window frame and the dialog's other parts are taken off:
  // 1040 - 40 - (560 - 480) = 920.
  const int Most = Area.height() - Frame - (height() - pages->height());
  const int Width = pages->width();
  int Need = 0;
  for (auto &Page : FPages) {
    const QWidget *Sheet = Page->Widget;
    // A sheet with word-wrapped labels gets taller as it gets narrower, so its height is asked for
    // at the present page width.
    const int Height = Sheet->hasHeightForWidth() ? Sheet->heightForWidth(Width) : Sheet->sizeHint().height();
    if (Height <= Most)
      Need = std::max(Need, Height);
  }
  // Only ever taller: a size the operator gave the dialog stays, within the screen.
  if (Need > pages->height())
    resize(width(), height() + Need - pages->height());
  FitInArea(this);
}

void TBrenvoltSettings::FormShow() {
  setWindowTitle(SettingsText("S_CAPTION") + QStringLiteral(" - ") + Q(OwnServerName));
  btn_restore->setText(SettingsText("S_BTN_RESTORE"));
  btn_close->setText(SettingsText("S_BTN_CLOSE"));
  lbl_note->setText(SettingsText("S_LBL_NOTE"));
  SizeButton(btn_restore);
  SizeButton(btn_close);
  ApplyTreeColors();
  // The tree is rebuilt with every group expanded; the main page is made active.
  const QSignalBlocker Block(tree);
  // Signals are blocked while the tree is rebuilt; otherwise a change of the current item would
  // call ShowPage in the middle of it.
  tree->clear();
  for (const TTreeGroup &G : SettingsTree) {
    auto *Group = new QTreeWidgetItem(tree);
    Group->setData(0, Qt::UserRole, G.Group);
    Group->setText(0, SettingsText(FPages[G.Group - 1]->Item));
    for (int32_t Child : G.Children) {
      auto *Item = new QTreeWidgetItem(Group);
      Item->setData(0, Qt::UserRole, Child);
      Item->setText(0, SettingsText(FPages[Child - 1]->Item));
    }
  }
  tree->expandAll();
  FitTree();
  ShowPage(1);
}

void TBrenvoltSettings::ApplyTreeColors() {
  QPalette P = tree->palette();
  P.setColor(QPalette::Base, DelphiColor(Colors_clBackground));
  P.setColor(QPalette::Text, DelphiColor(Colors_clText));
  tree->setPalette(P);
}

void TBrenvoltSettings::SetTopText(const QString &ATitle) {
  if (ATitle == Title)
    return;
  Title = ATitle;
  header->update();
}

void TBrenvoltSettings::SetChange(bool Immediate) {
  // On an immediate page the button reads "change"; on the others it reads "save" and a red star
  // is shown beside it.
  btn_change->setText(SettingsText(Immediate ? "S_BTN_CHANGE" : "S_BTN_SAVE"));
  SizeButton(btn_change);
  lbl_note->setText(SettingsText(Immediate ? "S_LBL_CHANGE" : "S_LBL_SAVE"));
  lbl_change->setText(QStringLiteral("*"));
  lbl_change->setVisible(!Immediate);
}

void TBrenvoltSettings::ShowPage(int32_t Number) {
  if (Number < 1 || Number > static_cast<int32_t>(FPages.size()))
    return;
  // Set before loading, because the two buttons and ChangeInterface take the page to work on from
  // FActive.
  FActive = Number;
  TPage &Page = *FPages[Number - 1];
  pages->setCurrentIndex(Number - 1);
  {
    const QSignalBlocker Block(tree);
    // Selects the page's item when the call came from code and not from the tree. Without the
    // blocker, setCurrentItem would signal a change and enter ShowPage again.
    for (QTreeWidgetItemIterator It(tree); *It; ++It)
      if ((*It)->data(0, Qt::UserRole).toInt() == Number)
        tree->setCurrentItem(*It);
  }
  LoadPage(Page);
}

void TBrenvoltSettings::LoadPage(TPage &Page) {
  // The title key is the item key with its 7-character prefix "S_ITEM_" exchanged: "S_ITEM_MAIN"
  // gives "S_TEXT_MAIN".
  SetTopText(SettingsText(("S_TEXT_" + std::string(Page.Item).substr(7)).c_str()));
  SetChange(Page.Immediate);
  // Held to the end, the page's Load handler included. StateLock is a plain mutex, so a Load
  // handler must not lock it again.
  std::lock_guard<std::mutex> Guard(StateLock);
  for (const TField &F : Page.Fields) {
    if (F.Flags & ffNoSetting)
      continue;
    switch (F.Kind) {
    case fkCheck:
      // The != works as an exclusive or: a plain setting is shown as it is, an inverted one that
      // is 1 leaves the box unchecked. ApplyPage uses the same form to go back.
      Control<QCheckBox>(F.Name)->setChecked((F.Setting.Get() != 0) != ((F.Flags & ffInverted) != 0));
      break;
    case fkSpin: {
      auto *Spin = Control<QSpinBox>(F.Name);
      const int Shown =
          static_cast<int>(std::clamp<int64_t>(F.Setting.Get() / F.Scale, INT32_MIN, INT32_MAX));
      // The setting is shown as it is, also where it lies outside the range the page offers.
      Spin->setRange(std::min(F.Min, Shown), std::max(F.Max, Shown));
      Spin->setValue(Shown);
      // What was shown is remembered so that ApplyPage can tell a changed number. 90000 at a scale
      // of 60000 shows 1; left at 1, the setting stays 90000.
      Spin->setProperty("loaded", Spin->value());
      break;
    }
    case fkBig: {
      auto *Edit = Control<QLineEdit>(F.Name);
      Edit->setText(QString::number(F.Setting.Get() / F.Scale));
      Edit->setProperty("loaded", Edit->text());
      break;
    }
    case fkEdit:
      Control<QLineEdit>(F.Name)->setText(Q(F.Setting.Text()));
      break;
    case fkCombo:
      Control<QComboBox>(F.Name)->setCurrentIndex(static_cast<int>(F.Setting.Get()));
      break;
    case fkColor:
      SetColorSwatch(Control<QPushButton>(F.Name), static_cast<int32_t>(F.Setting.Get()));
      break;
    case fkRadio: {
      auto *Group = findChild<QButtonGroup *>(QStringLiteral("group_") + QString::fromLatin1(F.Name));
      // Clearing first leaves no button checked when the setting is a number none of them stands
      // for; the old choice would otherwise remain.
      ClearChoice(Group);
      if (QAbstractButton *Button = Group->button(static_cast<int>(F.Setting.Get())))
        Button->setChecked(true);
      break;
    }
    case fkLabel:
    case fkText:
      break;
    }
  }
  // Called directly because setChecked signals only a real change. It comes before Load, so what a
  // page's Load handler hides or shows has the last word.
  UpdateDepends(Page);
  if (Page.Load)
    Page.Load(*this);
}

// Stores the page in three steps: PreApply, which still sees the old settings, then the rows, then
// Apply, which sees the new ones, all under StateLock. PostApply follows once the lock is
// released.
void TBrenvoltSettings::ApplyPage(TPage &Page) {
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    try {
      if (Page.PreApply)
        Page.PreApply(*this);
      for (const TField &F : Page.Fields) {
        if (F.Flags & ffNoSetting)
          continue;
        switch (F.Kind) {
        case fkCheck:
          F.Setting.Set(Control<QCheckBox>(F.Name)->isChecked() != ((F.Flags & ffInverted) != 0));
          break;
        // A number shown in a larger unit or within a range is stored only when it was changed, so
        // that a page applied as it was shown cannot round or clamp a setting.
        case fkSpin: {
          auto *Spin = Control<QSpinBox>(F.Name);
          if (Spin->value() != Spin->property("loaded").toInt())
            F.Setting.Set(Spin->value() * F.Scale);
          break;
        }
        case fkBig: {
          auto *Edit = Control<QLineEdit>(F.Name);
          bool Ok = false;
          const qlonglong N = Edit->text().trimmed().toLongLong(&Ok);
          // Text that is no number ends the apply even if it was not edited; rows above this one
          // are already stored.
          if (!Ok)
            throw ESettingsConvert();
          if (Edit->text() != Edit->property("loaded").toString())
            F.Setting.Set(N * F.Scale);
          break;
        }
        case fkEdit: {
          std::string Text = B(Control<QLineEdit>(F.Name)->text());
          if (F.Flags & ffLower)
            Text = LowerCase(Text);
          if (F.Flags & ffUnderscore)
            std::replace(Text.begin(), Text.end(), ' ', '_');
          F.Setting.Text() = Text;
          break;
        }
        case fkCombo:
          if (const int Index = Control<QComboBox>(F.Name)->currentIndex(); Index >= 0)
            F.Setting.Set(Index);
          break;
        case fkColor:
          F.Setting.Set(Control<QPushButton>(F.Name)->property("color").toInt());
          break;
        case fkRadio: {
          auto *Group = findChild<QButtonGroup *>(QStringLiteral("group_") + QString::fromLatin1(F.Name));
          // With no button checked, NoneValue is stored, or the setting is kept when NoneValue is
          // negative.
          if (Group->checkedButton())
            F.Setting.Set(Group->checkedId());
          else if (F.NoneValue >= 0)
            F.Setting.Set(F.NoneValue);
          break;
        }
        case fkLabel:
        case fkText:
          break;
        }
      }
      if (Page.Apply)
        Page.Apply(*this);
    } catch (...) {
      // A value that cannot be converted (or a file that cannot be written) ends the page's apply;
      // what was stored before it stays.
      DebugLogException(std::string("applying the settings page ") + Page.Sheet);
      // PostApply is skipped. FActive stays positive, so btn_changeClick reloads the page and
      // shows what was really stored.
      return;
    }
  }
  if (Page.PostApply && !Page.PostApply(*this))
    FActive = -FActive; // the caller leaves the page as typed
}

// ApplyPage makes FActive negative when PostApply returns false. The number is saved beforehand
// and put back, and the reload is left out so the typed values stay; otherwise the page is loaded
// again and shows the settings as stored.
void TBrenvoltSettings::btn_changeClick() {
  if (FActive < 1)
    return;
  const int32_t Number = FActive;
  ApplyPage(*FPages[Number - 1]);
  if (FActive < 0) {
    FActive = Number;
    return;
  }
  btn_restoreClick();
}

void TBrenvoltSettings::btn_restoreClick() {
  if (FActive >= 1)
    LoadPage(*FPages[FActive - 1]);
}

void TBrenvoltSettings::UpdateDepends(TPage &Page) {
  for (const TDepend &Dep : Page.Depends) {
    auto *Box = Control<QCheckBox>(Dep.Box);
    // With Unchecked set, the test is turned round: the dependants show while the box is off.
    bool Show = Box->isChecked() != Dep.Unchecked;
    if (Dep.AlsoBox)
      Show = Show && Control<QCheckBox>(Dep.AlsoBox)->isChecked();
    // Entries are worked through in order, so where two name the same control the later one
    // decides. A row's label is found through its control's name and follows it.
    for (const char *Name : Dep.Shown) {
      if (auto *W = Control<QWidget>(Name))
        W->setVisible(Show);
      if (auto *Label = findChild<QLabel *>(LabelName(Name)))
        Label->setVisible(Show);
    }
  }
}

bool TBrenvoltSettings::eventFilter(QObject *Object, QEvent *Event) {
  if (Object == header && Event->type() == QEvent::Paint) {
    PaintHeader();
    return true;
  }
  return QDialog::eventFilter(Object, Event);
}

void TBrenvoltSettings::PaintHeader() {
  // Drawn off screen, then copied: a gradient from purple to the button face, a frame, the title
  // in bold, black under white.
  QPixmap *Bitmap = NewBitmap();
  *Bitmap = QPixmap(header->size());
  {
    // The painter must finish before the bitmap is copied to the header, hence the inner scope.
    QPainter Canvas(Bitmap);
    const QRect R(QPoint(0, 0), header->size());
    DrawGradient(Canvas, R, 0xC04B94, false, 128, ColorValue(palette().color(QPalette::Button)));
    Canvas.setPen(Qt::black);
    // A one-pixel outline is drawn at x + width and y + height, so the rectangle is made one
    // smaller to keep its right and bottom edges inside.
    Canvas.drawRect(R.adjusted(0, 0, -1, -1));
    QFont Bold = font();
    Bold.setBold(true);
    Canvas.setFont(Bold);
    const QRect Text(10, 4, R.width() - 12, R.height() - 4);
    Canvas.drawText(Text, Qt::AlignLeft | Qt::AlignTop, Title);
    Canvas.setPen(Qt::white);
    Canvas.drawText(Text.translated(1, -1), Qt::AlignLeft | Qt::AlignTop, Title);
  }
  QPainter(header).drawPixmap(0, 0, *Bitmap);
  FreeBitmap(Bitmap);
}

void TBrenvoltWindow::ShowSettings() {
  // The dialog is created once and reused; showing it again goes through showEvent, which
  // refreshes it.
  if (!Settings)
    Settings = new TBrenvoltSettings(this);
  Settings->show();
  Settings->raise();
  Settings->activateWindow();
}
