// Waits in a benchmark with the application's events served: until `done`
// holds or `ms` milliseconds have passed; whether it holds.
#pragma once

#include <QApplication>
#include <QElapsedTimer>

namespace bench {

template <class F>
bool SpinUntil(F done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

}  // namespace bench
