// Waiting in the browser's window tests: the event loop runs until a
// condition holds or the time is up.
#pragma once

#include <QApplication>
#include <QElapsedTimer>

namespace lxtest {

template <class F>
bool WaitUntil(F done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

}  // namespace lxtest
