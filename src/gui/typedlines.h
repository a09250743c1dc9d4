#pragma once
// What the chat and channel windows share: the history of typed lines and the trimming of their logs.

#include <QLineEdit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TLogView;

// The lines typed into a window, oldest first (at most 100), and the position of Up and Down in them.
struct TTypedHistory {
  std::vector<std::string> Lines;
  int32_t Pos = 0;
  // Appends a sent line; the position moves past it.
  void Add(const std::string &Text);
  // Up: one line back (the oldest stays); Down: one line on, or past the newest with an empty edit.
  void Up(QLineEdit *Edit);
  void Down(QLineEdit *Edit);
};

// Enter sends, Up and Down walk the history; false for any other key.
bool HandleKey(int Key, QLineEdit *Edit, TTypedHistory &History, const std::function<void()> &Send);

// Drops the oldest lines of Log until Keep remain, redrawing it once.
void TrimLog(TLogView *Log, int32_t Keep);
