// The library as its hosts see it: qvnutl.so opened by dlopen, its exports
// looked up by name.
#pragma once

#include "deliverable.h"

namespace qvnutltest {

inline constexpr char kQvnUtl[] = "qvnutl.so";

inline void* Library() { return qvn::test::Deliverable<kQvnUtl>(); }

template <class Fn>
Fn Export(const char* name) {
  return qvn::test::ExportOf<Fn>(Library(), name);
}

}  // namespace qvnutltest
