/*
 * Creates the library's application object on first use, named after the module that holds this
 * code, and keeps a remembered owner window beside it. That handle is separate from the
 * application's own owner window, so a reset clears both.
 */
#include "libapp.h"

#include <dlfcn.h>

#include <string>

#include "helpfile.h"

namespace qvn::shared {

namespace {

std::string OwnModuleName() {
  // The function's own address leads to the module containing it; "/lib/abc.so.1" gives "abc".
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&OwnModuleName), &info) && info.dli_fname) {
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
  }
  return "library";
}

uint32_t g_ownerWindow = 0;

}  // namespace

LibraryApp& TheLibraryApp() {
  static LibraryApp* app = [] {
    auto* a = new LibraryApp(OwnModuleName());
    // Takes the object as an argument because calling TheLibraryApp here would re-enter the
    // unfinished static initialisation.
    InitHelpFileName(*a);
    return a;
  }();
  return *app;
}

uint32_t OwnerWindow() { return g_ownerWindow; }
void SetOwnerWindow(uint32_t hwnd) { g_ownerWindow = hwnd; }

void RememberForegroundWindow() {
  EnsureApplication();
  g_ownerWindow = ForegroundWindow();
}

void ResetLibraryApp() {
  LibraryApp& app = TheLibraryApp();
  app.deleteForms();
  app.setOwnerWindow(0);
  g_ownerWindow = 0;
}

QWidget* FormParent() {
  EnsureApplication();
  return TheLibraryApp().ownerWidget();
}

}  // namespace qvn::shared
