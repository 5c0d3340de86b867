/*
 * Keeps one state object, made on first use, that holds the owner window, the single settings form
 * and the picture counter until a reset empties it.
 */
#include "plugin.h"

#include <QPointer>

#include "setupform.h"

namespace snpfile {

namespace {

struct State {
  qvn::LibraryApp app{"snpfile"};
  QPointer<TSetupFrm> form;
  uint32_t counter = 0;
};

State& St() {
  static State* state = new State;  // lives to the process's end; reset by the detach hook
  return *state;
}

}  // namespace

qvn::LibraryApp& App() { return St().app; }

TSetupFrm& PrepareForHost(uint32_t hostWindow) {
  State& s = St();
  s.app.setOwnerWindow(hostWindow);
  // The QPointer turns null when the form is deleted, so the next call makes a new one.
  if (!s.form) {
    qvn::EnsureApplication();
    auto* form = new TSetupFrm(nullptr);
    s.app.adopt(form);
    s.form = form;
  }
  return *s.form;
}

TSetupFrm* SetupForm() { return St().form.data(); }

uint32_t TakePictureCounter() { return St().counter++; }

void ResetLibraryState() {
  State& s = St();
  s.app.deleteForms();
  s.form = nullptr;
  s.counter = 0;
  s.app.setOwnerWindow(0);
}

}  // namespace snpfile
