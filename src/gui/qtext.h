#pragma once
// The server's texts are bytes; the window shows them as Latin-1 plain text and hands back the same
// bytes. Every conversion between the two goes through these two routines.

#include <QByteArray>
#include <QString>
#include <string>

inline QString Q(const std::string &S) { return QString::fromLatin1(S.data(), static_cast<qsizetype>(S.size())); }
inline std::string B(const QString &S) {
  const QByteArray A = S.toLatin1();
  return std::string(A.constData(), static_cast<size_t>(A.size()));
}
