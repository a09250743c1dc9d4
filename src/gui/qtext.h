#pragma once
// The server's texts are bytes; the window shows them as plain text in the language's code page
// (Latin-1 unless the language names another) and hands back the same bytes. Every conversion between
// the two goes through these two routines.

#include <QByteArray>
#include <QString>
#include <string>

#include "gui/interface.h"

inline QString Q(const std::string &S) { return BytesToText(S); }
inline std::string B(const QString &S) { return TextToBytes(S); }
