// The one boundary of every exported function of a deliverable: whatever
// the body throws (the imaging control's errors, std::bad_alloc, anything
// else) ends there as the export's failure result, so no exception ever
// reaches a host, which may not even be written in C++.
//
//   QVN_API int32_t Entry(...) {
//     return qvn::AtBoundary(CAM_ERR_FAIL, [&] { ... return CAM_OK; });
//   }
#pragma once

#include <type_traits>
#include <utility>

namespace qvn {

// Runs body and returns what it returns; `failure` when it throws.
template <class R, class Body>
R AtBoundary(R failure, Body&& body) noexcept {
  static_assert(std::is_convertible_v<std::invoke_result_t<Body&>, R>,
                "the body must return the export's result type");
  try {
    return static_cast<R>(body());
  } catch (...) {
    return failure;
  }
}

// The same for an export without a result: a throw ends the call quietly.
template <class Body>
void AtBoundary(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace qvn
