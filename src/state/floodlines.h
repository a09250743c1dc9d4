#pragma once
// TFloodLines: the lines a channel's local senders said lately, in the order they came, with the number
// of lines per nick and per nick and text kept beside them, so that checking one more line costs the
// same however busy the channel is. Server thread only.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

class TFloodLines {
public:
  // Lines held.
  int32_t Count = 0;

  struct TCounts {
    int32_t Lines; // the nick's lines held
    int32_t Same;  // those of them with exactly this text
  };

  // Drops every line older than WindowMs at tick Now (ages taken as unsigned 32-bit differences, so
  // the tick may wrap), then adds Nick's line at Now; Nick's counts with the new line.
  TCounts Add(uint32_t Now, uint32_t WindowMs, const std::string &Nick, const std::string &Text);
  // Every line of Nick goes; other nicks' lines stay.
  void Forget(const std::string &Nick);
  void Clear();

private:
  struct TNickLines {
    int32_t Total = 0;
    std::unordered_map<std::string, int32_t> Texts;
  };
  using TNickEntry = std::pair<const std::string, TNickLines>;
  using TTextEntry = std::pair<const std::string, int32_t>;
  struct TLine {
    uint32_t Tick;
    // Entries of Nicks and of their Texts; map entries stay put until erased.
    TNickEntry *Nick;
    TTextEntry *Text;
  };

  // Whether the line is older than WindowMs at Now.
  static bool Expired(const TLine &Line, uint32_t Now, uint32_t WindowMs) {
    return Now - Line.Tick > WindowMs;
  }
  // Takes the line out of the counts.
  void Uncount(const TLine &Line);

  std::deque<TLine> Lines;
  std::unordered_map<std::string, TNickLines> Nicks;
};
