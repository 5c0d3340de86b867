// The library as its hosts see it: qvnutl.so opened by dlopen, its exports
// looked up by name.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "testenv.h"

namespace qvnutltest {

inline void* Library() {
  static void* lib = [] {
    void* h = dlopen((qvn::test::BinDir() + "/qvnutl.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!h) ADD_FAILURE() << dlerror();
    return h;
  }();
  return lib;
}

template <class Fn>
Fn Export(const char* name) {
  void* lib = Library();
  void* sym = lib ? dlsym(lib, name) : nullptr;
  if (!sym) ADD_FAILURE() << "no export " << name;
  return reinterpret_cast<Fn>(sym);
}

}  // namespace qvnutltest
