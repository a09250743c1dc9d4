#pragma once
// A list view of the main window (and of the browse window): rows of plain-text cells that keep the
// server's bytes, sorted by the clicked column with the comparison of their list, the columns spread
// over the view's width.

#include <QTreeWidget>
#include <string>
#include <vector>

enum class TListKind { Users, Registered, Servers, Channels, Bans, Hotlist, Lists, Browse, Other };

class TListView : public QTreeWidget {
public:
  TListKind Kind;
  // Sort column c ascending, or -c - 1 descending.
  int Tag = 0;
  // The lists page shows the blocked files (their cells compare without the first two characters).
  bool BlocksShown = false;
  // A column whose width the operator chose and ResizeTree leaves alone (-1: none).
  int KeptColumn = -1;

  TListView(TListKind AKind, const QStringList &Columns, QWidget *Parent = nullptr);
  // Appends a row whose cells are the given bytes; returns it.
  QTreeWidgetItem *AddRow(const std::vector<std::string> &Cells);
  // The bytes of a cell; empty for a missing one.
  static std::string Cell(const QTreeWidgetItem *Row, int Column);
  // The selected rows, top to bottom.
  std::vector<QTreeWidgetItem *> SelectedRows() const;
  // A header click: the same column again reverses the order, another one sorts it ascending.
  void ColumnClick(int Column);
  // Sorts the rows by Tag.
  void SortRows();
  // < 0, 0, > 0 as row A sorts before, with or after row B by the given column, ascending.
  int Compare(const QTreeWidgetItem *A, const QTreeWidgetItem *B, int Column) const;
  // The column an operator tells the rows apart by: the nick, or the name where a list has no nick,
  // comes first in every list.
  static constexpr int KeyColumn = 0;
  // How many characters of a key cell read whole before any header or other cell is cut.
  static constexpr int KeyChars = 16;

  // Spreads the shown columns over the view's width: each gets the width of its widest cell or header;
  // space left over is shared in proportion to those widths. When they do not fit, the key column
  // keeps its cells up to KeyChars characters; then the widest cells are cut to a common width, every
  // header kept whole; only when the headers alone do not fit do they give way, the widest first,
  // to a few characters, or below where the cells then fit; when even that does not fit, the view
  // scrolls, the key cells still whole up to KeyChars characters. A column 2 pixels wide or less is
  // hidden and stays so.
  void ResizeTree();
  // The width a column needs for its widest cell and its header.
  int WantedWidth(int Column) const;

protected:
  // The width the key column needs to show each of its cells whole up to KeyChars characters (a
  // longer one shows that many and the ellipsis); 0 without rows.
  int KeyCellsWidth() const;
  void resizeEvent(QResizeEvent *Event) override;

private:
  bool Resizing = false;
};

// A date cell as the server writes it ("yyyy-mm-dd hh:mm:ss") as a number that grows with the time;
// -1 for any other text.
long long DateKey(const std::string &Text);
