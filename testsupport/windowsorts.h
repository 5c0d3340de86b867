// One live window of every sort that a message from another program can be
// addressed to: a program's own widget, a window the layer made and a child
// of it, every control class (the button's kinds, the owner-drawn one among
// them), a spin control with its buddy, a dialog with controls, a modeless
// property sheet and its page, and a host-like window whose procedure reads
// lParam as a pointer for the record utility's host messages, as a host does.
// The targets for tests and fuzz targets of what arrives from the bus.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "qvn/ui/app.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/listview.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/propsheet.h"
#include "qvn/ui/spin.h"
#include "qvn/ui/window.h"

namespace qvn::test {

// The host messages whose lParam the host-like window reads as a pointer.
constexpr uint32_t kHostPointerMessages[] = {0x0434, 0x043A};
// A message the host-like window handles as values: answers wParam + lParam.
constexpr uint32_t kHostValueMessage = 0x0501;

class WindowSorts {
 public:
  WindowSorts() {
    static const bool registered = [] {
      WindowClass frame;
      frame.proc = [](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) { return DefWindowProc(h, m, w, l); };
      WindowClass host;
      host.proc = &HostProc;
      return RegisterWindowClass("QVNSORTSFRAME", frame) && RegisterWindowClass("QVNSORTSHOST", host);
    }();
    (void)registered;
    own_ = std::make_unique<QWidget>();
    own_->setWindowTitle("own");
    add(WindowHandleOf(own_.get()));

    frame_ = CreateWindowExA(0, "QVNSORTSFRAME", "frame", WS_OVERLAPPEDWINDOW, 0, 0, 200, 160, 0, 0, nullptr);
    add(frame_);
    add(CreateWindowExA(0, "QVNSORTSFRAME", "", WS_CHILD, 0, 0, 20, 20, frame_, 7, nullptr));
    struct Control {
      const char* cls;
      uint32_t style;
    };
    const Control controls[] = {{"BUTTON", BS_PUSHBUTTON},      {"BUTTON", BS_AUTOCHECKBOX},
                                {"BUTTON", BS_AUTORADIOBUTTON}, {"BUTTON", BS_OWNERDRAW},
                                {"EDIT", 0},                    {"COMBOBOX", CBS_DROPDOWNLIST},
                                {"COMBOBOX", CBS_DROPDOWN | CBS_OWNERDRAWFIXED},
                                {"LISTBOX", 0},                 {"LISTBOX", LBS_OWNERDRAWFIXED},
                                {"SCROLLBAR", SBS_VERT},        {"STATIC", 0},
                                {"SysListView32", LVS_REPORT},  {"SysListView32", LVS_REPORT | LVS_OWNERDRAWFIXED}};
    int32_t id = 100;
    for (const Control& c : controls)
      add(CreateWindowExA(0, c.cls, "text", WS_CHILD | WS_VISIBLE | c.style, 0, 0, 40, 20, frame_, id++, nullptr));
    QWidget* frameWidget = WidgetFromHandle(frame_);
    auto* buddy = new QLineEdit(frameWidget);
    SetDlgCtrlID(buddy, id++);
    add(WindowHandleOf(buddy));
    add(WindowHandleOf(new SpinControl(frameWidget, id++, buddy, UDS_SETBUDDYINT | UDS_ARROWKEYS)));

    dialog_ = std::make_unique<QDialog>();
    add(WindowHandleOf(dialog_.get()));
    add(SetDlgCtrlID(new QLineEdit(dialog_.get()), 1001));
    add(SetDlgCtrlID(new QPushButton("OK", dialog_.get()), IDOK));

    sheet_ = std::make_unique<PropertySheet>("sheet");
    auto* page = new PropertyPage("page");
    sheet_->AddPage(page);
    sheet_->CreateModeless();
    add(sheet_->Handle());
    add(page->Handle());

    host_ = CreateWindowExA(0, "QVNSORTSHOST", "host", WS_OVERLAPPEDWINDOW, 0, 0, 60, 40, 0, 0, nullptr);
    add(host_);
  }
  ~WindowSorts() {
    sheet_.reset();
    dialog_.reset();
    if (IsWindow(host_)) DestroyWindow(host_);
    if (IsWindow(frame_)) DestroyWindow(frame_);
    own_.reset();
  }
  WindowSorts(const WindowSorts&) = delete;
  WindowSorts& operator=(const WindowSorts&) = delete;

  const std::vector<uint32_t>& targets() const { return targets_; }
  QWidget& own() const { return *own_; }
  uint32_t frame() const { return frame_; }
  uint32_t host() const { return host_; }
  // How many host pointer messages reached the host-like window.
  static int& hostPointerCount() {
    static int n = 0;
    return n;
  }

 private:
  static intptr_t HostProc(uint32_t h, uint32_t m, uintptr_t w, intptr_t l) {
    for (uint32_t p : kHostPointerMessages) {
      if (m != p) continue;
      ++hostPointerCount();
      const auto* range = reinterpret_cast<const int32_t*>(l);
      return range ? range[0] + range[1] : 0;  // trusts its own process's caller
    }
    if (m == kHostValueMessage) return static_cast<intptr_t>(w) + l;
    return DefWindowProc(h, m, w, l);
  }
  void add(uint32_t h) {
    if (h) targets_.push_back(h);
  }

  std::unique_ptr<QWidget> own_;
  std::unique_ptr<QDialog> dialog_;
  std::unique_ptr<PropertySheet> sheet_;
  uint32_t frame_ = 0, host_ = 0;
  std::vector<uint32_t> targets_;
};

}  // namespace qvn::test
