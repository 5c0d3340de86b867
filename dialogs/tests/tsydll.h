// The library as its hosts see it: tsy_dll.so opened by dlopen, its exports
// looked up by name.
#pragma once

#include "deliverable.h"

namespace tsytest {

inline constexpr char kTsyDll[] = "tsy_dll.so";

inline void* Library() { return qvn::test::Deliverable<kTsyDll>(); }

template <class Fn>
Fn Export(const char* name) {
  return qvn::test::ExportOf<Fn>(Library(), name);
}

}  // namespace tsytest
