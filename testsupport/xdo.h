// Synthetic input under a test's private X server, as a person gives it:
// xdotool run with its arguments (bounded).
#pragma once

#include <QProcess>
#include <QStringList>
#include <string>

namespace qvn::test {

// Runs xdotool with its arguments; its standard output, trimmed ("" when it
// did not run or end within 10 s).
inline std::string Xdo(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished();
  }
  return p.readAllStandardOutput().trimmed().toStdString();
}

}  // namespace qvn::test
