// Waiting in the browser's window tests: the event loop runs until a
// condition holds or the time is up.
#pragma once

#include "runwait.h"

namespace lxtest {

template <class F>
bool WaitUntil(F done, int ms = 5000) {
  return qvn::test::WaitUntil(done, ms);
}

}  // namespace lxtest
