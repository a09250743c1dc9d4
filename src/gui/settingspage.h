#pragma once
// The rows of the settings dialog's pages: each row names its control, the caption key of the
// [Settings] texts, the running setting and the unit it is shown in. The same row loads the control
// and applies it, so the two directions cannot drift apart.

#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "gui/settingsdialog.h"

enum TFieldKind : uint8_t {
  fkCheck, // check box: a Boolean (or its opposite)
  fkSpin,  // spin edit: a number shown divided by Scale, offered within Min..Max
  fkBig,   // edit holding a 64-bit number shown divided by Scale
  fkEdit,  // edit holding a text
  fkRadio, // radio buttons, each standing for a number
  fkCombo, // list: the chosen index
  fkColor, // colour swatch button: a colour value, changed through the colour chooser
  fkLabel, // caption only
  fkText,  // caption and a fixed text beside it: a value nothing on the page can change
};

enum : uint8_t {
  ffInverted = 1,   // the setting is the opposite of the check box
  ffLower = 2,      // the text is stored lower-cased
  ffUnderscore = 4, // every blank of the text is stored as "_"
  ffNoSetting = 8,  // the page's own handlers load and apply it
};

// One radio button of a choice: its control name, caption key and the number it stands for.
struct TChoice {
  const char *Name;
  const char *Caption;
  int32_t Value;
};

// A running setting of any of the settings' types.
struct TSettingRef {
  TSettingType Type = stInt;
  void *Value = nullptr;
  TSettingRef() = default;
  TSettingRef(bool &V) : Type(stBool), Value(&V) {}
  TSettingRef(int32_t &V) : Type(stInt), Value(&V) {}
  TSettingRef(int64_t &V) : Type(stInt64), Value(&V) {}
  TSettingRef(uint8_t &V) : Type(stByte), Value(&V) {}
  TSettingRef(std::string &V) : Type(stString), Value(&V) {}
  int64_t Get() const;
  void Set(int64_t N) const;
  std::string &Text() const { return *static_cast<std::string *>(Value); }
};

struct TField {
  TFieldKind Kind;
  const char *Name;    // the control's object name
  const char *Caption; // [Settings] key, or the caption itself where the language has none
  TSettingRef Setting;
  int64_t Scale = 1;
  int32_t Min = 0, Max = 0; // fkSpin: the range offered, in the unit shown
  uint8_t Flags = 0;
  std::vector<TChoice> Choices; // fkRadio
  int32_t NoneValue = -1;       // fkRadio: stored when no button is chosen; -1 keeps the setting
  std::vector<const char *> Items; // fkCombo: caption keys, or empty for a list the page fills; fkText: the text
};

// Check boxes whose dependants are shown only while the box is checked (or, Unchecked, while it is not).
struct TDepend {
  const char *Box;
  std::vector<const char *> Shown;
  bool Unchecked = false;
  const char *AlsoBox = nullptr; // shown only while this box is checked too
};

struct TBrenvoltSettings::TPage {
  TPage(int32_t ANumber, const char *AItem, const char *ASheet, bool AImmediate = true)
      : Number(ANumber), Item(AItem), Sheet(ASheet), Immediate(AImmediate) {}
  int32_t Number;
  const char *Item; // the tree text key; S_TEXT_ + the same name is the page title
  const char *Sheet;
  bool Immediate = true;
  std::vector<TField> Fields;
  std::vector<TDepend> Depends;
  std::function<void(TBrenvoltSettings &)> Build;    // extra controls (after the rows)
  std::function<void(TBrenvoltSettings &)> Load;     // after the rows, under the state lock
  std::function<void(TBrenvoltSettings &)> PreApply; // before the rows, under the state lock
  std::function<void(TBrenvoltSettings &)> Apply;    // after the rows, under the state lock
  // After the lock is released: queue commands, message boxes; False: the page is not reloaded.
  std::function<bool(TBrenvoltSettings &)> PostApply;
  QWidget *Widget = nullptr;
};

// The 35 pages in page-number order.
std::vector<TBrenvoltSettings::TPage> SettingsPages();
// The page tree: each group's page number and its children's.
struct TTreeGroup {
  int32_t Group;
  std::vector<int32_t> Children;
};
extern const std::vector<TTreeGroup> SettingsTree;

// A colour button shows and holds a colour value (red in the low byte).
void SetColorSwatch(QPushButton *Button, int32_t Colour);

// Raised by an apply that meets a value it cannot convert; the page's apply ends there.
struct ESettingsConvert {};
