// Joins the window layer and the session bus: a message for a window of
// another process goes over the bus, a message that arrives from the bus
// goes to the window of this process, and registered message names take
// their numbers from the session-wide table. Installed when the library
// loads; tests may replace each hook and put it back.
#include <QWidget>

#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/names.h"

namespace qvn {
namespace {

intptr_t SendOverBus(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool post) {
  if (post) return BusPostMessage(hwnd, msg, wParam, lParam) ? 1 : 0;
  return BusSendMessage(hwnd, msg, wParam, lParam);
}

uint32_t SessionMessageNumber(std::string_view nameSjis) { return RegisterWindowMessageName(nameSjis); }

[[maybe_unused]] const bool g_linked = [] {
  SetOtherProcessSender(&SendOverBus);
  SetBusDeliveryHook(&DeliverToLocalWindow);
  SetRegisteredNumberSource(&SessionMessageNumber);
  return true;
}();

}  // namespace
bool BusPublishWidget(QWidget* widget) {
  if (!widget) return false;
  BusWindowState state;
  state.titleSjis = Utf8ToSjisLossy(widget->windowTitle().toStdString());
  state.visible = widget->isVisible();
  const QRect r = widget->frameGeometry();
  state.left = r.left(), state.top = r.top(), state.width = r.width(), state.height = r.height();
  return BusPublishWindow(WindowHandleOf(widget), state);
}

}  // namespace qvn
