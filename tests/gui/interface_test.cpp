// The window's language: captions by key, button widths from captions, font sizes, the character set
// and the code page of the shown bytes, colours and gradients.

#include <functional>
#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>

#include "config/lang.h"
#include "gui/interface.h"
#include "window_fixture.h"

namespace {

// A language file whose every key reads as its own name, with Overrides in place of some keys and
// without the keys of Missing.
std::string KeyNameLanguage(const std::map<std::string, std::string> &Overrides = {},
                            const std::vector<std::string> &Missing = {}) {
  std::map<std::string, std::vector<std::string>> Sections;
  for (const TTextKey &K : LanguageFileKeys) {
    if (K.Kind == TTextKind::Fixed || !*K.Section)
      continue;
    const std::string Name = std::string(K.Section) + "." + K.Key;
    if (std::find(Missing.begin(), Missing.end(), Name) != Missing.end())
      continue;
    const auto O = Overrides.find(Name);
    Sections[K.Section].push_back(std::string(K.Key) + "=" + (O == Overrides.end() ? K.Key : O->second));
  }
  std::string File = "[Version]\r\nLanguage=Keys\r\nVersion=1\r\nComments=test\r\n";
  for (const auto &[Section, Lines] : Sections) {
    if (Section == "Version")
      continue;
    File += "[" + Section + "]\r\n";
    for (const std::string &L : Lines)
      File += L + "\r\n";
  }
  return File;
}

class InterfaceTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    Create();
  }
  void TearDown() override {
    SetTextCodePage("");
    WindowTest::TearDown();
  }
  void UseLanguage(const std::string &File) {
    Dir.Write("keys.lng", File);
    LoadLanguage("keys");
    W->ChangeInterface();
  }
};

bool IsKeyName(const QString &Text) {
  static const QRegularExpression Key("^[A-Z][A-Z0-9_]*$");
  return Key.match(Text).hasMatch();
}

} // namespace

// After a change of language no button, check box, edit hint, page button, menu item or column header of
// the main window shows an old text; a key the language lacks shows the English text.
TEST_F(InterfaceTest, EveryCaptionFollowsTheLanguage) {
  const QString EnglishClear = Q(GuiCaption("LogWin", "CLEAR"));
  ASSERT_FALSE(IsKeyName(EnglishClear));
  TBrenvoltChatWindow *Chat = W->OpenChatWindow("bob");
  TBrenvoltChannelWindow *Channel = W->OpenChannelWindow("#room");
  UseLanguage(KeyNameLanguage({}, {"LogWin.CLEAR"}));
  EXPECT_EQ(Chat->mnu_whois->text(), "MNU_WHOIS");
  EXPECT_EQ(Chat->mnu_log_copy->text(), "MENU_COPY");
  for (const auto &[Action, Text] : Channel->MenuTexts)
    if (!IsKeyName(Action->text()))
      ADD_FAILURE() << "channel menu " << Text << ": " << B(Action->text());
  EXPECT_EQ(W->btn_log_clear->text(), EnglishClear);
  std::vector<std::string> Old;
  for (QAbstractButton *Button : W->findChildren<QAbstractButton *>()) {
    if (Button == W->btn_log_clear || Button->text().isEmpty() || qobject_cast<QToolButton *>(Button))
      continue;
    if (!IsKeyName(Button->text()))
      Old.push_back("button " + B(Button->text()));
  }
  for (QLineEdit *Edit : W->findChildren<QLineEdit *>())
    if (!Edit->placeholderText().isEmpty() && !IsKeyName(Edit->placeholderText()))
      Old.push_back("hint " + B(Edit->placeholderText()));
  for (QAction *A : W->toolbar->actions())
    if (!A->text().isEmpty() && (!IsKeyName(A->text()) || !IsKeyName(A->toolTip())))
      Old.push_back("page " + B(A->text()));
  for (QAction *Menu : W->menuBar()->actions()) {
    if (!IsKeyName(Menu->text()))
      Old.push_back("menu " + B(Menu->text()));
    // The dynamic-DNS log category is named by the service's name alone; no key holds it.
    for (QAction *A : Menu->menu()->actions())
      if (!A->isSeparator() && !IsKeyName(A->text()) && A->text() != "Dyndns")
        Old.push_back("menu item " + B(A->text()));
  }
  for (TListView *List : {W->list_users, W->list_channels, W->list_bans, W->list_hotlist})
    for (int C = 0; C < List->headerItem()->columnCount(); C++)
      if (!IsKeyName(List->headerItem()->text(C)) && !(List == W->list_users && C == 13))
        Old.push_back("column " + B(List->headerItem()->text(C)));
  EXPECT_EQ(Old, std::vector<std::string>{});
  EXPECT_EQ(W->list_users->headerItem()->text(11), "LIST_HEADER_COMMENTS"); // message text 827
  EXPECT_EQ(W->list_users->headerItem()->text(13), "Gigs");                 // built in
  EXPECT_EQ(W->edit_users_time->itemText(0), "BANS_TIME60");
}

// The popup menus of the pages follow the language too, submenus included (the level and speed items
// are names, not texts); the lists popup follows the list the page shows.
TEST_F(InterfaceTest, PopupMenusFollowTheLanguage) {
  UseLanguage(KeyNameLanguage());
  std::vector<std::string> Old;
  std::function<void(QMenu *, const std::string &)> Walk = [&](QMenu *Menu, const std::string &Path) {
    for (QAction *A : Menu->actions()) {
      if (A->isSeparator())
        continue;
      // The gigs column's item reads as its header, a built-in text.
      if (!IsKeyName(A->text()) && A != W->mnu_users_columns->actions()[12])
        Old.push_back(Path + B(A->text()));
      const bool Names = A == W->popup_users->actions()[0] || A == W->popup_users->actions()[1] ||
                         A == W->popup_registered->actions()[0];
      if (A->menu() && !Names)
        Walk(A->menu(), Path + B(A->text()) + "/");
    }
  };
  for (QMenu *Menu : {W->popup_users, W->popup_registered, W->popup_servers, W->popup_channels, W->popup_hotlist,
                      W->popup_lists, W->popup_bans, W->mnu_users_columns})
    Walk(Menu, "");
  EXPECT_EQ(Old, std::vector<std::string>{});
  EXPECT_EQ(W->popup_users->actions()[5]->text(), "CHMNU_REMFRIENDS");
  EXPECT_EQ(W->popup_servers->actions()[0]->menu()->actions()[3]->text(), "SMENU_COMP3");
  EXPECT_EQ(W->popup_servers->actions()[1]->menu()->actions()[0]->text(), "SMENU_STARTUP2");
  // The column choice's server, comments, blocked, gigs and requests items: the texts the language
  // file keeps for them, or the header's for gigs.
  const QList<QAction *> Columns = W->mnu_users_columns->actions();
  EXPECT_EQ(
      (QStringList{Columns[9]->text(), Columns[10]->text(), Columns[11]->text(), Columns[12]->text(),
                   Columns[13]->text()}),
      (QStringList{"LIST_MNU2_COMMENTS", "LIST_MNU2_BLOCKED", "LIST_MNU2_GIGS", "Gigs", "LIST_MNU2_REQ"}));
  const std::vector<std::pair<uint8_t, const char *>> Lists = {
      {1, "IMENU_SELALL"}, {2, "BMNU_SELALL"}, {3, "FMENU_SELALL"}, {0, "FMENU_SELALL"}};
  for (const auto &[Kind, SelectAll] : Lists) {
    W->ShowListPage(Kind);
    EXPECT_EQ(W->popup_lists->actions()[2]->text(), SelectAll) << int(Kind);
    EXPECT_EQ(W->popup_lists->actions()[1]->text(), "FMENU_WHOIS") << int(Kind);
  }
  EXPECT_EQ(W->btn_list_add->text(), "FBTN_ADD");
}

// A button is its caption's width + 20 pixels (a check box + 25), so a longer caption moves the next
// buttons of its row to the right; a font size of 12 enlarges the page labels, one outside 8, 10, 12
// and 14 counts as 8.
TEST_F(InterfaceTest, ButtonsAndFontsFollowTheirCaptions) {
  W->show();
  W->ShowPage(W->sh_Users);
  UseLanguage(KeyNameLanguage());
  QApplication::processEvents();
  const int NukeBefore = W->btn_users_nuke->mapTo(W.get(), QPoint()).x();
  UseLanguage(KeyNameLanguage({{"Users.LIST_BTN_KICK", "A much longer caption for kicking users"}}));
  QApplication::processEvents();
  const QFontMetrics Metrics(W->btn_users_kick->font());
  EXPECT_EQ(W->btn_users_kick->width(), Metrics.horizontalAdvance(W->btn_users_kick->text()) + 20);
  EXPECT_EQ(W->cb_users_mods->width(), QFontMetrics(W->cb_users_mods->font()).horizontalAdvance("LIST_BTN_MODS") + 25);
  const int NukeAfter = W->btn_users_nuke->mapTo(W.get(), QPoint()).x();
  EXPECT_GT(NukeAfter, NukeBefore);
  EXPECT_LT(W->btn_users_kick->mapTo(W.get(), QPoint()).x(), NukeAfter);

  for (const auto &[Size, Expected] : std::vector<std::pair<int, int>>{{12, 12}, {14, 14}, {13, 8}, {8, 8}}) {
    Interface_FontSizeMain = Size;
    W->ChangeInterface();
    EXPECT_EQ(W->lbl_list->font().pointSize(), Expected) << Size;
    EXPECT_EQ(W->btn_users_kick->font().pointSize(), Expected) << Size;
  }
}

// The character-set names of [Font] FONT_CHARSET, any case; anything else is 31. Each has its code page.
TEST_F(InterfaceTest, CharsetTable) {
  const std::vector<std::tuple<std::string, int, std::string>> Cases = {
      {"ANSI_CHARSET", 30, "CP1252"},       {"default_charset", 31, ""},       {"SHIFTJIS_CHARSET", 34, "CP932"},
      {"HANGEUL_CHARSET", 35, "CP949"},     {"JOHAB_CHARSET", 36, "CP1361"},   {"GB2312_CHARSET", 37, "CP936"},
      {"ChineseBig5_Charset", 38, "CP950"}, {"GREEK_CHARSET", 39, "CP1253"},   {"TURKISH_CHARSET", 40, "CP1254"},
      {"HEBREW_CHARSET", 41, "CP1255"},     {"ARABIC_CHARSET", 42, "CP1256"},  {"BALTIC_CHARSET", 43, "CP1257"},
      {"RUSSIAN_CHARSET", 44, "CP1251"},    {"THAI_CHARSET", 45, "CP874"},     {"EASTEUROPE_CHARSET", 46, "CP1250"},
      {"OEM_CHARSET", 47, "CP437"},         {"KLINGON_CHARSET", 31, ""},       {"", 31, ""},
  };
  for (const auto &[Name, Code, Page] : Cases) {
    EXPECT_EQ(CharsetCode(Name), Code) << Name;
    EXPECT_EQ(std::string(CharsetCodePage(Code)), Page) << Name;
  }
}

// Under RUSSIAN_CHARSET a nick with the byte 0xE9 shows as the Cyrillic letter and goes back to the
// server as the same byte; the font takes the language's family, and "undefined" leaves it.
TEST_F(InterfaceTest, RussianNickShowsRightAndGoesBackUnchanged) {
  UseLanguage(KeyNameLanguage({{"Font.FONT_CHARSET", "RUSSIAN_CHARSET"}, {"Font.FONT_NAME", "Testfont"}}));
  EXPECT_EQ(W->font().family(), "Testfont");
  const std::string Nick = "ivan\xE9";
  EXPECT_EQ(Q(Nick), QString::fromUtf8("ivan\xD0\xB9"));
  EXPECT_EQ(B(Q(Nick)), Nick);
  W->list_hotlist->AddRow({Nick, "", ""});
  W->list_hotlist->topLevelItem(0)->setSelected(true);
  EXPECT_EQ(W->list_hotlist->topLevelItem(0)->text(0), QString::fromUtf8("ivan\xD0\xB9"));
  TakeCommands();
  W->btn_hotlist_delete->click();
  EXPECT_EQ(Items(TakeCommands()), (TItems{{303, Nick}}));
  // Bytes the code page has no letter for still come back as they were.
  EXPECT_EQ(B(Q("a\x98z")), "a\x98z");

  UseLanguage(KeyNameLanguage({{"Font.FONT_CHARSET", "NONE"}, {"Font.FONT_NAME", "undefined"}}));
  EXPECT_EQ(W->font().family(), "Testfont");
  EXPECT_EQ(Q(Nick), QString::fromLatin1("ivan\xE9"));
}

// [Colors] values have red in the low byte; every log and list view takes them.
TEST_F(InterfaceTest, ColorsReachTheViews) {
  Colors_clBackground = 0x00FF0000; // blue
  Colors_clText = 0x000000FF;       // red
  W->ApplyColors(true);
  for (QWidget *View : std::initializer_list<QWidget *>{W->log_main, W->log_console, W->list_users, W->list_hotlist}) {
    EXPECT_EQ(View->palette().color(QPalette::Base), QColor(0, 0, 255));
    EXPECT_EQ(View->palette().color(QPalette::Text), QColor(255, 0, 0));
  }
}

// A gradient runs from the first colour in the first band to the second in the last, across the width
// or down the height; one band, or two equal colours, fill plainly.
using GradientTest = WindowTest; // the application only, no window

TEST_F(GradientTest, BandsBlendFromFirstToLastColour) {
  QImage Image(10, 4, QImage::Format_RGB32);
  {
    QPainter P(&Image);
    DrawGradient(P, QRect(0, 0, 10, 4), 0x000000, false, 5, 0xFF00FF); // black to magenta
  }
  EXPECT_EQ(QColor(Image.pixel(0, 0)), QColor(0, 0, 0));
  EXPECT_EQ(QColor(Image.pixel(2, 3)), QColor(64, 0, 64));
  EXPECT_EQ(QColor(Image.pixel(9, 1)), QColor(255, 0, 255));
  {
    QPainter P(&Image);
    DrawGradient(P, QRect(0, 0, 10, 4), 0x0000FF, true, 2, 0x00FF00); // red above, green below
    EXPECT_EQ(P.brush().style(), Qt::NoBrush);
  }
  EXPECT_EQ(QColor(Image.pixel(5, 1)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(Image.pixel(5, 2)), QColor(0, 255, 0));
  {
    QPainter P(&Image);
    DrawGradient(P, QRect(0, 0, 10, 4), 0x00FF00, false, 1, 0x0000FF);
  }
  EXPECT_EQ(QColor(Image.pixel(9, 3)), QColor(0, 255, 0));
  QPixmap *Bitmap = NewBitmap();
  EXPECT_TRUE(Bitmap->isNull());
  FreeBitmap(Bitmap);
}
