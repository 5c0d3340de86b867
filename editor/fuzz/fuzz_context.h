// The layout every editor fuzz target works on: made once per process,
// with message boxes answered at once, since nobody is there to answer.
#pragma once

#include <cstdlib>

#include "layout_context.h"
#include "qvn/ui/msgbox.h"

inline LayoutContext* FuzzLayoutContext() {
  static LayoutContext* context = [] {
    qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
    return LayoutOpen(0, 1);
  }();
  if (!context) std::abort();
  return context;
}
