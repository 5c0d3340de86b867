// A deliverable as its hosts see it: a library of the binaries' folder
// opened once with dlopen, its exports looked up by name. A failure to open
// or a missing export fails the test that asked.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "testenv.h"

namespace qvn::test {

// The library file (e.g. "tsy_dll.so") of the binaries' folder, opened on the
// first call and kept for the process.
template <const char* File>
void* Deliverable() {
  static void* lib = [] {
    void* h = dlopen((BinDir() + "/" + File).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!h) ADD_FAILURE() << dlerror();
    return h;
  }();
  return lib;
}

template <class Fn>
Fn ExportOf(void* lib, const char* name) {
  void* sym = lib ? dlsym(lib, name) : nullptr;
  if (!sym) ADD_FAILURE() << "no export " << name;
  return reinterpret_cast<Fn>(sym);
}

}  // namespace qvn::test
