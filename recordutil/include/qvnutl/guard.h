// The boundary of the library's exports (and of the record database
// stand-in's entries): the platform's one boundary wrapper, under the names
// this library's exports use. Nothing thrown inside (std::bad_alloc
// included) crosses it; the export gives its failure result instead.
#pragma once

#include <utility>

#include "qvn/boundary.h"

namespace qvnutl {

template <class R, class F>
R Guarded(R failure, F&& body) noexcept {
  return qvn::AtBoundary<R>(failure, std::forward<F>(body));
}

// For exports without a result.
template <class F>
void GuardedVoid(F&& body) noexcept {
  qvn::AtBoundary(std::forward<F>(body));
}

}  // namespace qvnutl
