// The boundary wrapper of an export: nothing thrown inside (std::bad_alloc
// included) crosses it; the export gives its failure result instead.
#pragma once

#include <utility>

namespace qvnutl {

template <class R, class F>
R Guarded(R failure, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return failure;
  }
}

// For exports without a result.
template <class F>
void GuardedVoid(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
  }
}

}  // namespace qvnutl
