/*
 * Looks up captions by key, applies the language's font and code page to widgets, converts between
 * raw bytes and shown text, and keeps windows inside the usable part of the screen. StrToCharset
 * selects the code page that BytesToText and TextToBytes read afterwards, so the font has to be
 * applied before text is converted for display. Placement runs through TAreaKeeper, which notes
 * the frame a window was fitted with, watches the native window's events and queues another fit
 * when the desktop supplies a different frame. KeepWindowsInArea puts a filter on the application
 * that gives such a keeper to windows and dialogs lacking one.
 */
#include "gui/interface.h"

#include <iconv.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include "base/quendstrings.h"
#include "config/lang.h"
#include "config/settings.h"
#include "gui/mainwindow.h"
#include "gui/windows.h"

namespace {

// CharsetCode searches these rows by Name and CharsetCodePage by Code; an empty CodePage stands
// for Latin-1.
struct TCharset {
  const char *Name;
  int32_t Code;
  const char *CodePage;
};

// clang-format off
constexpr TCharset Charsets[] = {
    {"ANSI_CHARSET", 30, "CP1252"},        {"DEFAULT_CHARSET", 31, ""},        {"SHIFTJIS_CHARSET", 34, "CP932"},
    {"HANGEUL_CHARSET", 35, "CP949"},      {"JOHAB_CHARSET", 36, "CP1361"},    {"GB2312_CHARSET", 37, "CP936"},
    {"CHINESEBIG5_CHARSET", 38, "CP950"},  {"GREEK_CHARSET", 39, "CP1253"},    {"TURKISH_CHARSET", 40, "CP1254"},
    {"HEBREW_CHARSET", 41, "CP1255"},      {"ARABIC_CHARSET", 42, "CP1256"},   {"BALTIC_CHARSET", 43, "CP1257"},
    {"RUSSIAN_CHARSET", 44, "CP1251"},     {"THAI_CHARSET", 45, "CP874"},      {"EASTEUROPE_CHARSET", 46, "CP1250"},
    {"OEM_CHARSET", 47, "CP437"},
};
// clang-format on

// The conversion in use: "" is Latin-1, which needs no converter.
std::mutex CodePageLock;
// Guarded by CodePageLock. Readers copy it and release the lock before they convert, so a long
// conversion does not hold up a change of page.
std::string CodePage;
// Follows CodePage.empty(), so that Latin-1 text is recognised without taking the lock.
std::atomic<bool> Latin1{true};

// False when iconv has no such conversion or meets input it cannot convert. Out is then untouched
// or holds a part of the text, so callers use it only after true.
bool Convert(const char *To, const char *From, const std::string &In, std::string &Out) {
  iconv_t Cd = iconv_open(To, From);
  if (Cd == reinterpret_cast<iconv_t>(-1))
    return false;
  // Three input bytes get 3 * 4 + 8 = 20 bytes of room, so one call converts the text without a
  // loop that grows the buffer.
  Out.assign(In.size() * 4 + 8, '\0');
  char *Src = const_cast<char *>(In.data());
  size_t SrcLeft = In.size();
  char *Dst = Out.data();
  size_t DstLeft = Out.size();
  const size_t Done = iconv(Cd, &Src, &SrcLeft, &Dst, &DstLeft);
  // The second call, with null input, makes iconv write out what it still holds back; without it
  // the end of the text could be missing.
  const bool Ok = Done != static_cast<size_t>(-1) && iconv(Cd, nullptr, nullptr, &Dst, &DstLeft) != static_cast<size_t>(-1);
  iconv_close(Cd);
  // DstLeft is the room left unused, so this cuts off the zeros the buffer was filled with.
  Out.resize(Out.size() - DstLeft);
  return Ok;
}

QString Latin1Text(const std::string &S) { return QString::fromLatin1(S.data(), static_cast<qsizetype>(S.size())); }

// Fixed texts are left out, so looking one up gives -1. emplace keeps the first of two equal keys,
// so a language file key wins over the same key of the message file.
std::map<std::pair<std::string, std::string>, int32_t> BuildKeyIndex() {
  std::map<std::pair<std::string, std::string>, int32_t> Index;
  for (const auto &Keys : {LanguageFileKeys, MessageFileKeys})
    for (const TTextKey &K : Keys)
      if (K.Kind != TTextKind::Fixed)
        Index.emplace(std::make_pair(std::string(K.Section), std::string(K.Key)), K.Index);
  return Index;
}

} // namespace

int32_t GuiTextIndex(std::string_view Section, std::string_view Key) {
  // Built at the first lookup and once only, even when several threads arrive together.
  static const auto Index = BuildKeyIndex();
  const auto It = Index.find({std::string(Section), std::string(Key)});
  return It == Index.end() ? -1 : It->second;
}

std::string GuiCaption(std::string_view Section, std::string_view Key) {
  const int32_t Index = GuiTextIndex(Section, Key);
  return Index < 0 ? std::string() : GetGuiText(Index);
}

int32_t CharsetCode(std::string Name) {
  Name = UpperCase(Name);
  for (const TCharset &C : Charsets)
    if (Name == C.Name)
      return C.Code;
  // 31 is the code of DEFAULT_CHARSET, whose empty code page leads to Latin-1.
  return 31;
}

const char *CharsetCodePage(int32_t Code) {
  for (const TCharset &C : Charsets)
    if (C.Code == Code)
      return C.CodePage;
  return "";
}

// Null counts as "". The name and the Latin1 flag change under one lock; "CP1251", for instance,
// clears the flag and sends later conversions through iconv.
void SetTextCodePage(const char *Page) {
  std::lock_guard<std::mutex> Guard(CodePageLock);
  CodePage = Page ? Page : "";
  Latin1 = CodePage.empty();
}

// Besides changing Font, this switches the conversion for the whole program. A missing
// FONT_CHARSET caption is an empty name, which gives code 31 and Latin-1.
int32_t StrToCharset(QFont &Font) {
  const int32_t Code = CharsetCode(GuiCaption("Font", "FONT_CHARSET"));
  const std::string Name = GuiCaption("Font", "FONT_NAME");
  if (Name != "undefined" && !Name.empty())
    Font.setFamily(Latin1Text(Name));
  SetTextCodePage(CharsetCodePage(Code));
  return Code;
}

// Under CP1251 the byte 0xC0 becomes U+0410 and converts back to 0xC0, so it is shown that way.
// When either conversion fails or the bytes differ, every byte is shown as the Latin-1 character
// of the same number.
QString BytesToText(const std::string &Bytes) {
  if (Latin1)
    return Latin1Text(Bytes);
  std::string Page;
  {
    std::lock_guard<std::mutex> Guard(CodePageLock);
    Page = CodePage;
  }
  std::string Utf8;
  if (Convert("UTF-8", Page.c_str(), Bytes, Utf8)) {
    const QString Text = QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size()));
    // Shown only when it converts back to the very same bytes.
    std::string Back;
    if (Convert(Page.c_str(), "UTF-8", Utf8, Back) && Back == Bytes)
      return Text;
  }
  return Latin1Text(Bytes);
}

// A character that the code page lacks makes the whole text fall through to Latin-1, where
// characters beyond that set are lost.
std::string TextToBytes(const QString &Text) {
  if (!Latin1) {
    std::string Page;
    {
      std::lock_guard<std::mutex> Guard(CodePageLock);
      Page = CodePage;
    }
    const QByteArray Utf8 = Text.toUtf8();
    std::string Bytes;
    if (Convert(Page.c_str(), "UTF-8", std::string(Utf8.constData(), static_cast<size_t>(Utf8.size())), Bytes))
      return Bytes;
  }
  const QByteArray A = Text.toLatin1();
  return std::string(A.constData(), static_cast<size_t>(A.size()));
}

int32_t ValidFontSize(int32_t Size) { return Size == 10 || Size == 12 || Size == 14 ? Size : 8; }

// Starts from the window's present font, so attributes other than size and family are kept.
void ApplyWindowFont(QWidget *Window, int32_t Size) {
  QFont Font = Window->font();
  Font.setPointSize(ValidFontSize(Size));
  StrToCharset(Font);
  Window->setFont(Font);
}

void ApplyMenuFonts(QWidget *Window) {
  // A menu opens as a window of its own: it does not take the font of the window it belongs to.
  for (QMenuBar *Bar : Window->findChildren<QMenuBar *>())
    ApplyWindowFont(Bar, Interface_FontSizeMenus);
  for (QMenu *Menu : Window->findChildren<QMenu *>())
    ApplyWindowFont(Menu, Interface_FontSizeMenus);
}

int32_t SizeButton(QAbstractButton *Button, int32_t Extra) {
  const int32_t Width = QFontMetrics(Button->font()).horizontalAdvance(Button->text()) + Extra;
  Button->setFixedWidth(Width);
  // Stored on the button so that SizeCaptionButtons can measure again after a font or caption
  // change; buttons without this property are passed over there.
  Button->setProperty("captionExtra", Extra);
  return Width;
}

void SizeCaptionButtons(QWidget *Window) {
  for (QAbstractButton *Button : Window->findChildren<QAbstractButton *>()) {
    const QVariant Extra = Button->property("captionExtra");
    if (Extra.isValid())
      SizeButton(Button, Extra.toInt());
  }
}

std::function<QRect()> ScreenAreaHook;

// An empty rectangle means that no screen is known; FitInArea and CentreInArea then leave the
// window where it is.
QRect ScreenArea(const QWidget *Window) {
  if (ScreenAreaHook)
    return ScreenAreaHook();
  const QScreen *Screen = Window ? Window->screen() : QGuiApplication::primaryScreen();
  return Screen ? Screen->availableGeometry() : QRect();
}

QSize FrameSize(const QWidget *Window) {
  const QSize Own = Window->frameGeometry().size() - Window->size();
  // isNull holds only when both differences are 0. The main window itself, and any window while
  // the main one is absent or hidden, is answered with its own frame even if that is zero.
  if (!Own.isNull() || !BrenvoltWindow || Window == BrenvoltWindow || !BrenvoltWindow->isVisible())
    return Own;
  return BrenvoltWindow->frameGeometry().size() - BrenvoltWindow->size();
}

int LaidOutWidth(const QFont &Font, const QString &Text) {
  return static_cast<int>(std::ceil(QFontMetricsF(Font).horizontalAdvance(Text)));
}

// QRect::right() is left + width - 1, hence the + 1. In an area from 0 to 999 a frame 300 wide may
// start at 0 to 700, so x = 900 becomes 700. The inner max keeps the upper bound from dropping
// below the lower one, which std::clamp does not allow.
QPoint PlaceWithin(const QRect &Area, QPoint At, QSize Outer) {
  return {std::clamp(At.x(), Area.left(), std::max(Area.left(), Area.right() + 1 - Outer.width())),
          std::clamp(At.y(), Area.top(), std::max(Area.top(), Area.bottom() + 1 - Outer.height()))};
}

namespace {

// Also stays false for a window that never gets a frame from the desktop.
bool Framed(const QWidget *Window) { return Window->frameGeometry() != Window->geometry(); }

// Maximised, full-screen or minimised: the desktop gives the window its size and place.
bool DesktopSized(const QWidget *Window) {
  return Window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized);
}

// Watches a window for the desktop's frame: once the frame is there and is not the one the window was
// fitted with, or the frame stands outside the area, the window is fitted again.
class TAreaKeeper : public QObject {
public:
  // The window is the parent, so the keeper is destroyed together with it.
  TAreaKeeper(QWidget *AWindow, std::function<void()> ARefit)
      : QObject(AWindow), Window(AWindow), Refit(std::move(ARefit)) {
    // Tells TWindowWatch that this window already has a keeper, so it does not add a second one.
    Window->setProperty(KeptProperty, true);
    Window->installEventFilter(this);
  }

  static constexpr const char *KeptProperty = "keptInArea";

  // Notes the frame size, perhaps an estimate, that the fit counts with, so that CheckFrame can
  // later compare it with the real one. Given Refit, the window fits itself when shown, and only
  // the watching is set up here.
  void Shown() {
    Fitted = FrameSize(Window);
    if (!Refit)
      FitInArea(Window);
    // The desktop frames the window once it is mapped: the native window tells when it is exposed.
    if (QWindow *Native = Window->windowHandle(); Native && Native != Watched) {
      Native->installEventFilter(this);
      Watched = Native;
    }
  }

  bool eventFilter(QObject *Object, QEvent *Event) override {
    switch (Event->type()) {
    case QEvent::Show:
      if (Object == Window)
        Shown();
      break;
    case QEvent::Move:
    case QEvent::Expose:
      if (Object == Window || Object == Watched)
        CheckFrame();
      break;
    default:
      break;
    }
    // The keeper only observes: false lets the event go on to its receiver.
    return false;
  }

private:
  QWidget *Window;
  std::function<void()> Refit;
  // Qt may destroy and recreate a widget's native window. The pointer then turns null, and the
  // next Shown puts the filter on the new one.
  QPointer<QWindow> Watched;
  QSize Fitted;
  // True while a fit is queued, so that a burst of move and expose events leads to a single fit.
  bool Pending = false;

  void CheckFrame() {
    if (Pending || !Window->isVisible() || !Framed(Window) || DesktopSized(Window))
      return;
    const QRect Area = ScreenArea(Window);
    // This test also ends the cycle: the move made by a fit raises another Move event, which finds
    // the frame known and inside the area.
    if (FrameSize(Window) == Fitted && (Area.isEmpty() || Area.contains(Window->frameGeometry())))
      return;
    // Not within the event that told: the window is moved and resized once the desktop is done.
    Pending = true;
    // With the keeper as context, the queued call is dropped if the window is destroyed first.
    QMetaObject::invokeMethod(this, [this] {
      Pending = false;
      // The frame may have changed while the call waited, so it is read again, and before the fit,
      // whose own move events are compared with it.
      Fitted = FrameSize(Window);
      if (Refit)
        Refit();
      else
        FitInArea(Window);
    }, Qt::QueuedConnection);
  }
};

} // namespace

void MoveFrameTo(QWidget *Window, QPoint At) {
  if (Framed(Window) || !Window->windowHandle()) {
    // Known, the frame is counted by the move itself; not created yet, the window is placed by its
    // frame when it is.
    if (Window->frameGeometry().topLeft() != At)
      Window->move(At);
    return;
  }
  Window->windowHandle()->setFramePosition(At);
}

void FitInArea(QWidget *Window) {
  const QRect Area = ScreenArea(Window);
  if (Area.isEmpty() || DesktopSized(Window))
    return;
  const QSize Frame = FrameSize(Window);
  // In an area of 1000 by 700 with a frame of 10 by 30, a window of 1200 by 600 becomes 990 by
  // 600.
  const QSize Size = Window->size().boundedTo(Area.size() - Frame);
  if (Size != Window->size())
    Window->resize(Size);
  // A window nobody placed is placed by the desktop, inside the area: it is checked once it is framed.
  if (!Framed(Window) && !Window->testAttribute(Qt::WA_Moved))
    return;
  const QPoint At = Window->frameGeometry().topLeft();
  // The size is read again because the window's minimum size may have kept it above the bound.
  MoveFrameTo(Window, PlaceWithin(Area, At, Window->size() + Frame));
}

void CentreInArea(QWidget *Window, int Up) {
  const QRect Area = ScreenArea(Window);
  if (Area.isEmpty())
    return;
  // Bounded as FitInArea will bound it, so an oversized window is centred by the size it is going
  // to have.
  const QSize Outer = Window->size().boundedTo(Area.size() - FrameSize(Window)) + FrameSize(Window);
  MoveFrameTo(Window, QPoint(Area.x() + (Area.width() - Outer.width()) / 2,
                             Area.y() + (Area.height() - Outer.height()) / 2 - Up));
  // Also brings back a frame that Up has pushed over the area's top edge.
  FitInArea(Window);
}

void KeepInArea(QWidget *Window, std::function<void()> Refit) { new TAreaKeeper(Window, std::move(Refit)); }

namespace {

// Gives every window and dialog at its first showing the keeper that the windows with a fit of their
// own have from their creation.
class TWindowWatch : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject *Object, QEvent *Event) override {
    // This filter sees the events of the whole application, so the cheapest tests come first.
    if (Event->type() != QEvent::Show || !Object->isWidgetType())
      return false;
    auto *Window = static_cast<QWidget *>(Object);
    const Qt::WindowType Type = Window->windowType();
    // Popup menus and tool tips have other window types and keep the place Qt gives them.
    if (Window->isWindow() && (Type == Qt::Window || Type == Qt::Dialog) &&
        !Window->property(TAreaKeeper::KeptProperty).toBool())
      (new TAreaKeeper(Window, {}))->Shown();
    return false;
  }
};

} // namespace

void KeepWindowsInArea() {
  static QPointer<TWindowWatch> Watch;
  // Does nothing before the application object exists; further calls add no second filter while
  // the first watch lives.
  if (!Watch && qApp) {
    Watch = new TWindowWatch(qApp);
    qApp->installEventFilter(Watch);
  }
}

void ApplyViewColors(QWidget *View) {
  QPalette P = View->palette();
  P.setColor(QPalette::Base, DelphiColor(Colors_clBackground));
  P.setColor(QPalette::Text, DelphiColor(Colors_clText));
  View->setPalette(P);
}

// The caller owns the pixmap until it passes it to FreeBitmap, which accepts null.
QPixmap *NewBitmap() { return new QPixmap(); }

void FreeBitmap(QPixmap *Bitmap) { delete Bitmap; }

namespace {

// a * b / c with a 64-bit product, to the nearest integer.
int32_t MulDiv(int64_t A, int64_t B, int64_t C) {
  // Halves are rounded away from zero: 1 * 10 / 4 gives 3. C must not be 0.
  return static_cast<int32_t>(std::llround(static_cast<double>(A * B) / static_cast<double>(C)));
}

} // namespace

void DrawGradient(QPainter &Canvas, const QRect &Rect, int32_t Color1, bool Vertical, int32_t Bands,
                  int32_t Color2) {
  const QBrush Saved = Canvas.brush();
  const QColor C1 = DelphiColor(Color1), C2 = DelphiColor(Color2);
  // One band (or none) cannot blend: the blend step would divide by Bands - 1.
  if (Color1 == Color2 || Bands < 2) {
    Canvas.fillRect(Rect, C1);
    Canvas.setBrush(Saved);
    return;
  }
  const int32_t Extent = Vertical ? Rect.height() : Rect.width();
  for (int32_t I = 0; I < Bands; I++) {
    // Each band ends at the very pixel where the next begins, so rounding leaves no gap and no
    // overlap: 10 pixels in 4 bands end at 3, 5, 8 and 10.
    const int32_t From = MulDiv(I, Extent, Bands), To = MulDiv(I + 1, Extent, Bands);
    // Dividing by Bands - 1 makes the last band exactly Color2: red from 0 to 100 in 5 bands runs
    // 0, 25, 50, 75, 100.
    const QColor Band(C1.red() + MulDiv(I, C2.red() - C1.red(), Bands - 1),
                      C1.green() + MulDiv(I, C2.green() - C1.green(), Bands - 1),
                      C1.blue() + MulDiv(I, C2.blue() - C1.blue(), Bands - 1));
    const QRect Part = Vertical ? QRect(Rect.left(), Rect.top() + From, Rect.width(), To - From)
                                : QRect(Rect.left() + From, Rect.top(), To - From, Rect.height());
    Canvas.fillRect(Part, Band);
  }
  Canvas.setBrush(Saved);
}
