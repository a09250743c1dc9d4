#include "gui/listview.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <algorithm>
#include <cstdio>

#include "base/convert.h"
#include "base/quendstrings.h"
#include "gui/qtext.h"

namespace {

template <typename T> int Cmp(T A, T B) { return A < B ? -1 : A > B ? 1 : 0; }

// "1.2.3" part by part as numbers.
int CompareDotted(const std::string &A, const std::string &B) {
  size_t I = 0, K = 0;
  while (I < A.size() || K < B.size()) {
    size_t EndA = A.find('.', I), EndB = B.find('.', K);
    if (EndA == std::string::npos)
      EndA = A.size();
    if (EndB == std::string::npos)
      EndB = B.size();
    const int64_t PA = I < A.size() ? StrToInt64Def(A.substr(I, EndA - I), 0) : -1;
    const int64_t PB = K < B.size() ? StrToInt64Def(B.substr(K, EndB - K), 0) : -1;
    if (PA != PB)
      return Cmp(PA, PB);
    I = EndA + 1;
    K = EndB + 1;
  }
  return 0;
}

int CompareText(const std::string &A, const std::string &B) { return Cmp(LowerCase(A), LowerCase(B)); }

enum TCompareAs { caText, caLevel, caInt, caSpeed, caDotted, caDuration, caDate, caNoPrefix };

TCompareAs CompareAs(TListKind Kind, int Column, bool BlocksShown) {
  switch (Kind) {
  case TListKind::Users:
    switch (Column) {
    case 1: return caLevel;
    case 2: case 6: case 12: return caInt;
    case 4: return caSpeed;
    case 5: case 13: return caDotted;
    case 7: return caDuration;
    default: return caText;
    }
  case TListKind::Registered:
    return Column == 1 ? caLevel : Column == 3 ? caDotted : (Column == 4 || Column == 6) ? caDate : caText;
  case TListKind::Channels:
    return (Column == 1 || Column == 2) ? caInt : Column == 3 ? caLevel : caText;
  case TListKind::Servers:
    return Column == 1 ? caInt : Column == 10 ? caDate : caText;
  case TListKind::Bans:
    return (Column >= 3 && Column <= 5) ? caDate : Column == 7 ? caInt : caText;
  case TListKind::Hotlist:
    return Column == 2 ? caSpeed : caText;
  case TListKind::Lists:
    return BlocksShown ? caNoPrefix : caText;
  case TListKind::Browse:
    return Column == 0 ? caText : Column == 2 ? caDuration : caInt;
  default:
    return caText;
  }
}

} // namespace

long long DateKey(const std::string &Text) {
  int Y, Mo, D, H, Mi, S;
  char Tail;
  if (std::sscanf(Text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &Y, &Mo, &D, &H, &Mi, &S, &Tail) != 6)
    return -1;
  return ((((Y * 13LL + Mo) * 32 + D) * 24 + H) * 60 + Mi) * 60 + S;
}

TListView::TListView(TListKind AKind, const QStringList &Columns, QWidget *Parent)
    : QTreeWidget(Parent), Kind(AKind) {
  setColumnCount(static_cast<int>(Columns.size()));
  setHeaderLabels(Columns);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSortingEnabled(false);
  // ResizeTree fills the width; a stretched last column would undo a hidden one.
  header()->setStretchLastSection(false);
  header()->setMinimumSectionSize(0);
  header()->setSectionsClickable(true);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int Column) { ColumnClick(Column); });
}

QTreeWidgetItem *TListView::AddRow(const std::vector<std::string> &Cells) {
  auto *Row = new QTreeWidgetItem();
  for (size_t I = 0; I < Cells.size(); I++) {
    Row->setText(static_cast<int>(I), Q(Cells[I]));
    Row->setData(static_cast<int>(I), Qt::UserRole,
                 QByteArray(Cells[I].data(), static_cast<qsizetype>(Cells[I].size())));
  }
  addTopLevelItem(Row);
  return Row;
}

std::string TListView::Cell(const QTreeWidgetItem *Row, int Column) {
  if (!Row || Column >= Row->columnCount())
    return {};
  const QByteArray A = Row->data(Column, Qt::UserRole).toByteArray();
  return std::string(A.constData(), static_cast<size_t>(A.size()));
}

std::vector<QTreeWidgetItem *> TListView::SelectedRows() const {
  std::vector<QTreeWidgetItem *> Rows;
  for (int I = 0; I < topLevelItemCount(); I++)
    if (topLevelItem(I)->isSelected())
      Rows.push_back(topLevelItem(I));
  return Rows;
}

void TListView::ColumnClick(int Column) {
  Tag = Tag == Column ? -Column - 1 : Column;
  SortRows();
}

int TListView::Compare(const QTreeWidgetItem *A, const QTreeWidgetItem *B, int Column) const {
  const std::string CA = Cell(A, Column), CB = Cell(B, Column);
  switch (CompareAs(Kind, Column, BlocksShown)) {
  case caLevel: return Cmp(StrToLevel(CA), StrToLevel(CB));
  case caInt: return Cmp(StrToInt64Def(CA, 0), StrToInt64Def(CB, 0));
  case caSpeed: return Cmp(StrToSpeed(CA), StrToSpeed(CB));
  case caDotted: return CompareDotted(CA, CB);
  case caDuration: return Cmp(StrToDuration(CA), StrToDuration(CB));
  case caDate: return Cmp(DateKey(CA), DateKey(CB));
  case caNoPrefix: return CompareText(CA.size() > 2 ? CA.substr(2) : "", CB.size() > 2 ? CB.substr(2) : "");
  default: return CompareText(CA, CB);
  }
}

void TListView::SortRows() {
  if (topLevelItemCount() < 2)
    return;
  const int Column = Tag >= 0 ? Tag : -Tag - 1;
  const bool Descending = Tag < 0;
  setUpdatesEnabled(false);
  std::vector<QTreeWidgetItem *> Rows;
  std::vector<QTreeWidgetItem *> Selected = SelectedRows();
  while (topLevelItemCount() > 0)
    Rows.push_back(takeTopLevelItem(0));
  std::stable_sort(Rows.begin(), Rows.end(), [&](const QTreeWidgetItem *A, const QTreeWidgetItem *B) {
    const int C = Compare(A, B, Column);
    return Descending ? C > 0 : C < 0;
  });
  for (QTreeWidgetItem *Row : Rows)
    addTopLevelItem(Row);
  for (QTreeWidgetItem *Row : Selected)
    Row->setSelected(true);
  setUpdatesEnabled(true);
}

namespace {

// Widths between Floor and Top: every column is cut to one common width C, never below its floor,
// with C the largest at which the columns still fit in Space.
std::vector<int> CutToFit(const std::vector<int> &Floor, const std::vector<int> &Top, int Space) {
  auto Width = [&](size_t I, int Cut) { return std::max(Floor[I], std::min(Top[I], Cut)); };
  auto Sum = [&](int Cut) {
    long long Total = 0;
    for (size_t I = 0; I < Top.size(); I++)
      Total += Width(I, Cut);
    return Total;
  };
  int Low = 0, High = Top.empty() ? 0 : *std::max_element(Top.begin(), Top.end());
  while (Low < High) {
    const int Mid = Low + (High - Low + 1) / 2;
    if (Sum(Mid) <= Space)
      Low = Mid;
    else
      High = Mid - 1;
  }
  std::vector<int> Widths;
  for (size_t I = 0; I < Top.size(); I++)
    Widths.push_back(Width(I, Low));
  return Widths;
}

long long Total(const std::vector<int> &Widths) {
  long long Sum = 0;
  for (int W : Widths)
    Sum += W;
  return Sum;
}

} // namespace

void TListView::ResizeTree() {
  if (Resizing)
    return;
  Resizing = true;
  QHeaderView *Header = header();
  // Per shown column: what header and cells want, what the cells alone want, what keeps its header
  // whole (alone, and with a few characters of a longer cell), and the least it gets (the narrower of
  // cells and header, at least a few characters' room).
  std::vector<int> Columns, Wanted, Cells, Heads, Whole, Least;
  // Where the key column is among the shown ones (-1: not shown).
  int Key = -1;
  int Space = viewport()->width();
  const int Room = fontMetrics().horizontalAdvance("WW...");
  const int HeadMargins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, Header);
  for (int C = 0; C < columnCount(); C++) {
    if (Header->isSectionHidden(C) || Header->sectionSize(C) <= 2)
      continue;
    if (C == KeptColumn) {
      Space -= Header->sectionSize(C);
      continue;
    }
    const int Want = WantedWidth(C);
    const int Cell = std::clamp(sizeHintForColumn(C), 3, Want);
    // A header reads whole at its text's width within the style's margins; its own hint also allows
    // for a bold face it is not drawn in.
    const int Text = LaidOutWidth(Header->font(), headerItem()->text(C));
    const int Head = std::min(Header->sectionSizeHint(C), Text + HeadMargins);
    if (C == KeyColumn)
      Key = static_cast<int>(Columns.size());
    Columns.push_back(C);
    Wanted.push_back(Want);
    Cells.push_back(Cell);
    Heads.push_back(Head);
    Whole.push_back(std::max(Head, std::min(Cell, Room)));
    Least.push_back(std::min({Want, std::max(Cell, Room), std::max(Head, Room)}));
  }
  std::vector<int> Widths;
  const long long WantedSum = Total(Wanted);
  if (WantedSum > Space && Key >= 0) {
    // Rows that cannot be told apart are no use: the key cells, up to a name's length, give way last.
    // Every floor keeps them; a header or another cell is cut first, and the view scrolls before they
    // are. They are measured in every row: the cells' hint looks at some rows of a long list only.
    const int KeyFloor = KeyCellsWidth();
    for (std::vector<int> *Floor : {&Cells, &Heads, &Whole, &Least})
      (*Floor)[Key] = std::max((*Floor)[Key], KeyFloor);
  }
  if (WantedSum <= Space) {
    // Room to spare: every column grows with its share of what is left.
    const long long Spare = Space - WantedSum;
    for (int W : Wanted)
      Widths.push_back(W + static_cast<int>(WantedSum > 0 ? Spare * W / WantedSum : 0));
  } else if (Total(Whole) <= Space) {
    // The widest cells are cut first; every header still reads whole, the short columns' too.
    Widths = CutToFit(Whole, Wanted, Space);
  } else if (Total(Heads) <= Space) {
    // Every header still reads whole; the cells are cut, to less than a few characters if need be.
    Widths = CutToFit(Heads, Wanted, Space);
  } else if (Total(Least) < Space) {
    // Not even the headers fit: the cells are cut no wider than their headers, then the widest
    // headers are cut too, none below a few characters.
    Widths = CutToFit(Least, Whole, Space);
  } else if (Total(Cells) <= Space) {
    // Not even a few characters a column fit, the cells do: headers wider than their cells give way.
    Widths = CutToFit(Cells, Wanted, Space);
  } else {
    Widths = Least;
  }
  // What rounding left goes to the last column, so the columns end at the view's edge.
  const long long Sum = Total(Widths);
  if (!Widths.empty() && Sum < Space)
    Widths.back() += static_cast<int>(Space - Sum);
  for (size_t I = 0; I < Columns.size(); I++)
    Header->resizeSection(Columns[I], Widths[I]);
  Resizing = false;
}

int TListView::KeyCellsWidth() const {
  // The widest cell as it reads when cut after KeyChars characters, then measured as the view
  // measures a cell: the text within the style's margins.
  const QFontMetricsF Metrics(font());
  qreal Widest = 0;
  QString WidestText;
  for (int I = 0; I < topLevelItemCount(); I++) {
    QString Text = topLevelItem(I)->text(KeyColumn);
    if (Text.size() > KeyChars)
      Text = Text.left(KeyChars) + QChar(0x2026);
    const qreal Width = Metrics.horizontalAdvance(Text);
    if (Width > Widest) {
      Widest = Width;
      WidestText = Text;
    }
  }
  if (WidestText.isEmpty())
    return 0;
  QStyleOptionViewItem Option;
  initViewItemOption(&Option);
  Option.text = WidestText;
  Option.features |= QStyleOptionViewItem::HasDisplay;
  return style()->sizeFromContents(QStyle::CT_ItemViewItem, &Option, QSize(), this).width();
}

int TListView::WantedWidth(int Column) const {
  return std::max({header()->sectionSizeHint(Column), sizeHintForColumn(Column), 3});
}

void TListView::resizeEvent(QResizeEvent *Event) {
  QTreeWidget::resizeEvent(Event);
  ResizeTree();
}
