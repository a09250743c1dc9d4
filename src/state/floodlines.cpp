#include "state/floodlines.h"

TFloodLines::TCounts TFloodLines::Add(uint32_t Now, uint32_t WindowMs, const std::string &Nick,
                                      const std::string &Text) {
  // Lines come in tick order and every line held was within the window at the last Add, so the lines
  // now out of it lie at the front (the clock went on) or at the back (the clock was set back).
  while (!Lines.empty() && Expired(Lines.front(), Now, WindowMs)) {
    Uncount(Lines.front());
    Lines.pop_front();
  }
  while (!Lines.empty() && Expired(Lines.back(), Now, WindowMs)) {
    Uncount(Lines.back());
    Lines.pop_back();
  }
  TNickEntry &N = *Nicks.try_emplace(Nick).first;
  TTextEntry &T = *N.second.Texts.try_emplace(Text, 0).first;
  Lines.push_back({Now, &N, &T});
  N.second.Total++;
  T.second++;
  Count = static_cast<int32_t>(Lines.size());
  return {N.second.Total, T.second};
}

void TFloodLines::Forget(const std::string &Nick) {
  const auto N = Nicks.find(Nick);
  if (N == Nicks.end())
    return;
  const TNickEntry *Entry = &*N;
  std::erase_if(Lines, [Entry](const TLine &Line) { return Line.Nick == Entry; });
  Nicks.erase(N);
  Count = static_cast<int32_t>(Lines.size());
}

void TFloodLines::Clear() {
  Lines.clear();
  Nicks.clear();
  Count = 0;
}

void TFloodLines::Uncount(const TLine &Line) {
  TNickLines &N = Line.Nick->second;
  // Erased through an iterator: the key to erase by would be a reference into the entry itself.
  if (--Line.Text->second == 0)
    N.Texts.erase(N.Texts.find(Line.Text->first));
  if (--N.Total == 0)
    Nicks.erase(Nicks.find(Line.Nick->first));
}
