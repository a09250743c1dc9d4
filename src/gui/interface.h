#pragma once
// The window's language: captions by text number, fonts and their character set, colours, and the
// conversion of the server's bytes to shown text in the language's code page.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QWidget;
class QAbstractButton;

// The text number of a key of the language or message file; -1 for an unknown key.
int32_t GuiTextIndex(std::string_view Section, std::string_view Key);
// The interface text of a key (empty for an unknown key).
std::string GuiCaption(std::string_view Section, std::string_view Key);

// The character-set code of a [Font] FONT_CHARSET name (upper-cased first); 31 for any other name.
int32_t CharsetCode(std::string Name);
// The code page a character-set code shows bytes in ("" for Latin-1).
const char *CharsetCodePage(int32_t Code);
// Applies the language's font to Font: the family from [Font] FONT_NAME unless that text is
// "undefined", and the code page of every window's bytes-to-text conversion from [Font] FONT_CHARSET.
// Returns the character-set code.
int32_t StrToCharset(QFont &Font);

// Bytes to shown text and back in the current code page; bytes the code page cannot show are taken
// as Latin-1, so every text goes back unchanged.
QString BytesToText(const std::string &Bytes);
std::string TextToBytes(const QString &Text);
// Selects the code page of the conversion ("" for Latin-1).
void SetTextCodePage(const char *CodePage);

// A valid font size of the [Interface] FontSize keys: 8, 10, 12 or 14; anything else is 8.
int32_t ValidFontSize(int32_t Size);
// Applies a font size and the language's font to a window and all its controls.
void ApplyWindowFont(QWidget *Window, int32_t Size);
// A window's menu bar and menus (its popups and their submenus) at the [Interface] FontSizeMenus size.
void ApplyMenuFonts(QWidget *Window);
// A button's width becomes its caption's width + Extra pixels (20 for buttons, 25 for check boxes);
// returns the width. The button keeps the rule: SizeCaptionButtons measures it again.
int32_t SizeButton(QAbstractButton *Button, int32_t Extra = 20);
// Every button of Window sized by SizeButton measured again in its current font.
void SizeCaptionButtons(QWidget *Window);
// The part of the screen a window may take: its screen's available area (the desktop's panels left
// out). Set, the hook gives the area instead: tests lay the windows out for a screen of their own.
extern std::function<QRect()> ScreenAreaHook;
QRect ScreenArea(const QWidget *Window);
// What a window's frame adds to its size. Until the desktop has framed the window (just after it is
// first shown), the main window's frame stands for it: the desktop frames its windows alike.
QSize FrameSize(const QWidget *Window);
// The width Text is laid out at in Font, up to the next whole pixel: a label that wraps its text would
// break the last word off a width rounded down.
int LaidOutWidth(const QFont &Font, const QString &Text);
// Where a frame Outer large whose top left corner is At goes to lie within Area, moved as little as
// need be; one larger than Area keeps to its top left.
QPoint PlaceWithin(const QRect &Area, QPoint At, QSize Outer);
// The placement of every window: its frame lies inside its screen's area (ScreenArea), and its size is
// at most the area less its frame. Until the desktop has framed a window, FrameSize estimates the
// frame and the window is placed by its frame's corner, so that the desktop puts the frame, not the
// window, at that point; once framed, it is fitted again with the frame it got.
//
// Puts the frame's top left corner at At.
void MoveFrameTo(QWidget *Window, QPoint At);
// Window's size bounded by the area less its frame, and its frame moved inside the area as little as
// need be. A window nobody has placed keeps the place the desktop gives it, checked once it is framed.
// Nothing for a maximised, full-screen or minimised window.
void FitInArea(QWidget *Window);
// The frame centred in the area, Up pixels higher, then fitted.
void CentreInArea(QWidget *Window, int Up = 0);
// Keeps Window fitted: by FitInArea each time it is shown, or, given Refit, by a fit of its own that
// the window runs when shown (counting with FrameSize too). Either runs again once the desktop has
// framed the window with another frame than the one it was fitted with, or has put it outside.
void KeepInArea(QWidget *Window, std::function<void()> Refit = {});
// From its first showing on, every window and dialog without a keeper of its own is kept by FitInArea.
void KeepWindowsInArea();
// Background and text colour of a view, from [Colors] values (red in the low byte).
void ApplyViewColors(QWidget *View);

// An off-screen bitmap, and its release.
QPixmap *NewBitmap();
void FreeBitmap(QPixmap *Bitmap);
// Paints Rect with Bands bands blending from Color1 to Color2, across its width or, when Vertical, its
// height; equal colours fill it plainly. Colours with red in the low byte. The painter's brush is kept.
void DrawGradient(QPainter &Canvas, const QRect &Rect, int32_t Color1, bool Vertical, int32_t Bands,
                  int32_t Color2);
