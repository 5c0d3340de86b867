// Sending and posting messages, the seam to other processes, and the
// numbers of registered messages.
#include "qvn/ui/messages.h"

#include <QApplication>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "ui/window_internal.h"

namespace qvn {

namespace {

std::atomic<OtherProcessSender> g_otherSender{nullptr};
std::atomic<RegisteredNumberSource> g_numberSource{nullptr};

// This process's own table of registered numbers.
uint32_t LocalRegisteredNumber(std::string_view nameSjis) {
  static auto* mu = new std::mutex;
  static auto* numbers = new std::map<std::string, uint32_t>;
  std::lock_guard<std::mutex> lock(*mu);
  const std::string key = AsciiUpper(nameSjis);
  if (auto it = numbers->find(key); it != numbers->end()) return it->second;
  const uint32_t next = kFirstRegisteredMessage + static_cast<uint32_t>(numbers->size());
  if (next > 0xFFFF) return 0;
  numbers->emplace(key, next);
  return next;
}

}  // namespace

bool IsLocalWindow(uint32_t hwnd) { return ui::LiveWidget(hwnd) != nullptr; }

intptr_t DeliverToLocalWindow(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return ui::Dispatch(hwnd, msg, wParam, lParam);
}

intptr_t SendMessage(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (hwnd == 0) return 0;
  if (IsLocalWindow(hwnd)) return ui::Dispatch(hwnd, msg, wParam, lParam);
  // A window of ours that is gone (or being destroyed) answers nothing.
  if (WidgetFromHandle(hwnd)) return 0;
  return DeliverToOtherProcess(hwnd, msg, wParam, lParam, false);
}

bool PostMessage(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!IsLocalWindow(hwnd)) {
    if (WidgetFromHandle(hwnd) || hwnd == 0) return false;
    return DeliverToOtherProcess(hwnd, msg, wParam, lParam, true) != 0;
  }
  QCoreApplication* app = EnsureApplication();
  if (!app) return false;
  // Queued on the application so that messages keep their order; a window
  // gone before its turn gets nothing.
  QMetaObject::invokeMethod(
      app,
      [hwnd, msg, wParam, lParam] {
        if (IsLocalWindow(hwnd)) ui::DispatchFromEventLoop(hwnd, msg, wParam, lParam);
      },
      Qt::QueuedConnection);
  return true;
}

OtherProcessSender SetOtherProcessSender(OtherProcessSender sender) { return g_otherSender.exchange(sender); }

intptr_t DeliverToOtherProcess(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool post) {
  OtherProcessSender sender = g_otherSender.load();
  return sender ? sender(hwnd, msg, wParam, lParam, post) : 0;
}

uint32_t RegisterWindowMessageA(const char* nameSjis) {
  if (!nameSjis || !*nameSjis) return 0;
  RegisteredNumberSource source = g_numberSource.load();
  return source ? source(nameSjis) : LocalRegisteredNumber(nameSjis);
}

RegisteredNumberSource SetRegisteredNumberSource(RegisteredNumberSource source) {
  return g_numberSource.exchange(source);
}

}  // namespace qvn
