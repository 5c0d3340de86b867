// A peer process for the bus and automation tests.
//   bus_peer window <title> [silent]
//                             publishes a window with that title (UTF-8) and
//                             answers the test messages below until killed;
//                             silent: never answers any message or block
//   bus_peer -Embedding [multi]
//                             serves the test automation class (multi: to
//                             every client, else one object only)
//   bus_peer /RegServer | /UnregServer
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "peer_protocol.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/automation.h"
#include "qvn/ui/bus.h"

namespace {

using namespace qvn;
using namespace qvn::peer;

bool g_silent = false;

intptr_t OnMessage(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (g_silent) {
    for (;;) pause();  // until the test kills the process
  }
  switch (msg) {
    case kAdd:
      return static_cast<intptr_t>(wParam) + lParam;
    case kSlowAdd:
      QThread::msleep(300);  // long enough for two senders to overlap
      return static_cast<intptr_t>(wParam) + lParam;
    case kHang:
      for (;;) pause();  // until the test kills the process
    case kAskBack:
      // Sends to the asking window while the asker waits for us.
      return 1000 + BusSendMessage(static_cast<uint32_t>(wParam), kAdd, 7, 8);
    case kSendToOther: {
      // Posted: send to the other peer, then report the result to the test's window.
      const intptr_t r = BusSendMessage(static_cast<uint32_t>(wParam), kSlowAdd, 20, 22);
      BusSendMessage(static_cast<uint32_t>(lParam), kReport, hwnd, r);
      return 0;
    }
    case kBusMsgCopyData: {
      const auto* cds = reinterpret_cast<const CopyDataStruct*>(lParam);
      if (cds->dwData == kCopyCountOnly) return static_cast<int32_t>(cds->cbData);
      // Echo the bytes reversed to the sender window, then answer their sum.
      std::string bytes(static_cast<const char*>(cds->lpData), cds->cbData);
      std::string reversed(bytes.rbegin(), bytes.rend());
      const int32_t echoed = BusSendCopyData(static_cast<uint32_t>(wParam), hwnd, static_cast<uint32_t>(cds->dwData) + 1,
                                             reversed.data(), static_cast<uint32_t>(reversed.size()));
      int32_t sum = 0;
      for (unsigned char c : bytes) sum += c;
      return echoed == 77 ? sum : -1;
    }
    case kUndeclared:
      return 99;
    case kDropBus: {
      // libdbus is loaded with QtDBus; its socket is all this needs of it.
      using GetSocketFn = uint32_t (*)(void* connection, int* fd);
      const auto getSocket = reinterpret_cast<GetSocketFn>(dlsym(RTLD_DEFAULT, "dbus_connection_get_socket"));
      QDBusConnection bus = QDBusConnection::sessionBus();
      int fd = -1;
      if (getSocket && bus.internalPointer() && getSocket(bus.internalPointer(), &fd) && fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
      return 0;
    }
    default:
      return 0;
  }
}

std::unique_ptr<AutomationObject> MakeTestObject() {
  auto obj = std::make_unique<AutomationObject>();
  auto value = std::make_shared<int32_t>(5);
  auto name = std::make_shared<std::string>(Sj("ﾃｽﾄ"));
  obj->addProperty("Value", kDispValue, [value] { return AutoValue{*value}; },
                   [value](const AutoValue& v) { *value = AutoToInt(v); });
  obj->addProperty("Name", kDispName, [name] { return AutoValue{*name}; },
                   [name](const AutoValue& v) { *name = AutoToString(v); });
  obj->addProperty("ReadOnly", kDispReadOnly, [] { return AutoValue{int32_t{1}}; });
  obj->addMethod("Add", kDispAdd, [](const std::vector<AutoValue>& args) {
    if (args.size() != 2) throw AutomationError("two arguments expected");
    return AutoValue{AutoToInt(args[0]) + AutoToInt(args[1])};
  });
  obj->addMethod("Fail", kDispFail, [](const std::vector<AutoValue>&) -> AutoValue {
    throw AutomationError(Sj("失敗しました"));
  });
  obj->addMethod("Crash", kDispCrash, [](const std::vector<AutoValue>&) -> AutoValue { _exit(3); });
  return obj;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const AutomationClass cls{kProgId, kClsid, "bus peer"};
  switch (FindAutomationSwitch(args)) {
    case AutomationSwitch::RegServer:
      return RegisterAutomationClass(cls, *SjisFromNativePath(JoinPath(ProgramFolder(), "bus_peer"))) ? 0 : 1;
    case AutomationSwitch::UnregServer:
      return UnregisterAutomationClass(cls) ? 0 : 1;
    case AutomationSwitch::Embedding:
      // "multi": one process serves every client (else one object only).
      if (!EnsureApplication() ||
          !OfferAutomationClass(kClsid, MakeTestObject, std::find(args.begin(), args.end(), "multi") == args.end()))
        return 2;
      return QApplication::exec();
    case AutomationSwitch::None:
      break;
  }
  if (args.size() < 2 || args.size() > 3 || args[0] != "window" || (args.size() == 3 && args[2] != "silent")) {
    std::fprintf(stderr, "usage: bus_peer window <title> [silent] | -Embedding [multi] | /RegServer | /UnregServer\n");
    return 2;
  }
  g_silent = args.size() == 3;
  if (!EnsureApplication()) return 2;
  SetBusDeliveryHook(OnMessage);
  QWidget window;
  BusWindowState state;
  state.titleSjis = Utf8ToSjisLossy(args[1]);
  state.visible = true;
  state.width = state.height = 10;
  if (!BusPublishWindow(WindowHandleOf(&window), state) ||
      !BusAcceptMessages(WindowHandleOf(&window), {kAdd, kSlowAdd, kHang, kAskBack, kSendToOther, kReport, kDropBus})) {
    return 3;
  }
  return QApplication::exec();
}
