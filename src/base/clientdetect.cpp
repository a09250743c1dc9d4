#include "base/clientdetect.h"

#include "base/quendstrings.h"

#include <string_view>

// clang-format off
const std::array<const char *, ClientClassCount> ClientClassNames = {
    "Napster", "audioGnome", "WinMX (normal)", "GnomePlus", "Amster", "FileNavigator",
    "CQEX", "SunshineUN", "Teknap", "Nap", "MacNap", "MP3Rage",
    "XNap", "Spotlight", "NFS", "DMNapster", "KNapster", "Lopster",
    "Rapigator", "Swaptor", "Dagsta", "Floodster", "Drumbeat", "WinMX (changed)",
    "MlDonkey", "Napigator", "Opennap", "Nap v0.8", "WinMX (Japanese)", "Kazaam",
    "Osprey", "Catnap", "Utatane", "Autonap", "PhAster", "INapster",
    "TkNapster", "Xnap (japanese)", "WinMX v3.*", "2Get", "INap", "GNapster",
    "SwapGate", "Other"};
// clang-format on

namespace {

enum class Match : uint8_t {
  Prefix,      // the text starts with Text, letter case included
  LowPrefix,   // the lower-cased text starts with Text
  Equals,      // the text is exactly Text
  PrefixWithJ, // the text starts with Text and has a "j" or "J" anywhere
};

struct Rule {
  Match How;
  std::string_view Text;
  uint8_t Class;
};

// First match wins, so the order matters (a "WinMX" text with a j before the version test, "nap v0.8"
// and "napigator" before "nap", "inapster" before "inap").
constexpr Rule kRules[] = {
    {Match::Prefix, "v2.0 BETA", 0},     {Match::Equals, "audioGnome", 1},
    {Match::PrefixWithJ, "WinMX", 28},   {Match::Prefix, "WinMX v3.", 38},
    {Match::Prefix, "WinMX", 2},         {Match::Prefix, "TrippyMX", 2},
    {Match::Equals, "gnomePlus+", 3},    {Match::Prefix, "TekNap", 8},
    {Match::Prefix, "Dagsta", 20},       {Match::LowPrefix, "floodster", 21},
    {Match::Prefix, "Amster", 4},        {Match::Prefix, "FileNavigator", 5},
    {Match::LowPrefix, "rapigator", 18}, {Match::Prefix, "Swaptor", 19},
    {Match::Prefix, "CQ_EX", 6},         {Match::Prefix, "SunshineUN", 7},
    {Match::Prefix, "nap v0.8", 27},     {Match::LowPrefix, "napigator", 25},
    {Match::LowPrefix, "nap", 9},        {Match::LowPrefix, "macnap", 10},
    {Match::LowPrefix, "mp3 rage", 11},  {Match::PrefixWithJ, "XNap", 37},
    {Match::Prefix, "XNap", 12},         {Match::LowPrefix, "spotlight", 13},
    {Match::LowPrefix, "nfs", 14},       {Match::LowPrefix, "dmnapster", 15},
    {Match::LowPrefix, "knapster", 16},  {Match::Prefix, "Lopster", 17},
    {Match::Prefix, "Drumbeat", 22},     {Match::LowPrefix, "d b win", 22},
    {Match::LowPrefix, "mldonkey", 24},  {Match::LowPrefix, "opennap", 26},
    {Match::Prefix, "Kazaam", 29},       {Match::Prefix, "Osprey", 30},
    {Match::LowPrefix, "catnap", 31},    {Match::Prefix, "Utatane", 32},
    {Match::LowPrefix, "autonap", 33},   {Match::LowPrefix, "phaster", 34},
    {Match::LowPrefix, "inapster", 35},  {Match::LowPrefix, "inap", 40},
    {Match::LowPrefix, "tknapster", 36}, {Match::Prefix, "2get", 39},
    {Match::LowPrefix, "gnapster", 41},  {Match::Prefix, "SwapGate", 42},
};

constexpr uint8_t kOther = 43;

} // namespace

uint8_t DetectClient(const std::string &ClientText) {
  // Control characters and bytes above 127 count as blanks; then trim.
  std::string text = ClientText;
  for (char &ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c > 127)
      ch = ' ';
  }
  const std::string_view sv = TrimView(text);
  const std::string low = LowerCase(sv);
  const bool hasJ = low.find('j') != std::string::npos;

  const std::string_view lowv = low;
  for (const Rule &r : kRules) {
    bool hit = false;
    switch (r.How) {
    case Match::Prefix:
      hit = sv.starts_with(r.Text);
      break;
    case Match::LowPrefix:
      hit = lowv.starts_with(r.Text);
      break;
    case Match::Equals:
      hit = sv == r.Text;
      break;
    case Match::PrefixWithJ:
      hit = hasJ && sv.starts_with(r.Text);
      break;
    }
    if (hit)
      return r.Class;
  }
  return kOther;
}
