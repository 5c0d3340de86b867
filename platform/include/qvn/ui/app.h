// The process's one QApplication and the per-deliverable library
// application objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvn/export.h"

class QApplication;
class QWidget;

namespace qvn {

// The process's QApplication; created on first need (from argument storage
// that lives as long as the process) when the host has none, with the xcb
// platform when a display is set and offscreen otherwise (QT_QPA_PLATFORM
// still wins). Safe to call from a host written without Qt.
QVN_EXPORT QApplication* EnsureApplication();

// Window handles: a 32-bit handle per widget that the system addresses by
// handle (owners, message targets). 0 for none.
QVN_EXPORT uint32_t WindowHandleOf(QWidget* widget);  // assigns one on first use
QVN_EXPORT QWidget* WidgetFromHandle(uint32_t hwnd);  // nullptr when gone or not a window
QVN_EXPORT uint32_t ForegroundWindow();               // the active top-level window, or 0

// Each deliverable's library application object: its owner window (given by
// SetParentWnd), its help file, and the forms it owns, deleted when the
// module is freed.
class QVN_EXPORT LibraryApp {
 public:
  explicit LibraryApp(std::string name);
  ~LibraryApp();
  LibraryApp(const LibraryApp&) = delete;
  LibraryApp& operator=(const LibraryApp&) = delete;

  const std::string& name() const { return name_; }
  void setOwnerWindow(uint32_t hwnd) { owner_ = hwnd; }
  uint32_t ownerWindow() const { return owner_; }
  QWidget* ownerWidget() const;  // nullptr when the owner is gone or none was given
  void setHelpFile(std::string sjisPath) { helpFile_ = std::move(sjisPath); }
  const std::string& helpFile() const { return helpFile_; }

  // Takes a form into the object's ownership; it is deleted by DeleteForms.
  void adopt(QWidget* form);
  // Deletes every owned form still alive (the module's detach hook calls it).
  void deleteForms();

 private:
  std::string name_;
  uint32_t owner_ = 0;
  std::string helpFile_;
  struct Forms;
  Forms* forms_;
};

// Key state for the Parts that ask for it.
QVN_EXPORT bool ShiftDown();
QVN_EXPORT bool CtrlDown();
// True when Escape was pressed since the last call (the call clears it).
QVN_EXPORT bool EscapePressedSinceLastQuery();
// Tests: pretend a key state.
QVN_EXPORT void SetKeyStateForTest(bool shift, bool ctrl, bool escapePending);

// Nested wait cursor: the cursor shows busy until every Begin has its End.
QVN_EXPORT void BeginWaitCursor();
QVN_EXPORT void EndWaitCursor();
class WaitCursor {
 public:
  WaitCursor() { BeginWaitCursor(); }
  ~WaitCursor() { EndWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Processes pending events (user input included) once.
QVN_EXPORT void ProcessPendingEvents();

// Ends the run (a stop signal, the last server object released): every
// running event loop returns with `code`, and from then on RunEnding() is
// true, so that a wait loop of a library, which runs short loops of its own
// (a new loop returns at once once the run ends), gives up instead of
// spinning until what it waits for happens.
QVN_EXPORT void EndRun(int code);
QVN_EXPORT bool RunEnding();
// Tests that end a run and go on with the next case: the application's
// loops run again and RunEnding() is false.
QVN_EXPORT void ResumeRunForTest();

// Help requests (context, contents, key search). Every request goes through
// Help(); QVN_HELP_LOG=<file> appends each as one JSON line
// {"file": ..., "command": ..., "context": n, "key": ...}.
enum class HelpCommand { Context, Contents, Key, ContextPopup, Quit };
QVN_EXPORT bool Help(uint32_t ownerHwnd, std::string_view helpFileSjis, HelpCommand command,
                     uint32_t context = 0, std::string_view keySjis = {});

}  // namespace qvn
