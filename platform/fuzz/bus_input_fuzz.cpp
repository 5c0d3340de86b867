// What other programs can send this process over the bus, as its bus node
// receives it: messages with any values to live windows of every sort (a
// program's own top-level widget, windows and controls the layer made, a
// stale handle), copy-data blocks, and automation calls with any member id,
// kind and argument values. Nothing may crash or free a window twice; a
// widget the layer did not make survives whatever arrives.
#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzzinput.h"
#include "qvn/ui/app.h"
#include "qvn/ui/automation.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/window.h"

namespace {

// Messages the windows take from outside, and some they must refuse.
constexpr uint32_t kMessages[] = {0x0000, 0x0010, 0x0111, 0x0400, 0x0401, 0x8000, 0xC000, 0xFFFF,
                                  0x000C, 0x000D, 0x0002, 0x0082, 0x004A, 0x10000};

std::unique_ptr<qvn::AutomationObject> MakeObject() {
  auto o = std::make_unique<qvn::AutomationObject>();
  auto value = std::make_shared<qvn::AutoValue>(int32_t{0});
  o->addProperty("Value", 1, [value] { return *value; }, [value](const qvn::AutoValue& v) { *value = v; });
  o->addProperty("Name", 2, [] { return qvn::AutoValue{std::string("name")}; });
  o->addMethod("Add", 3, [](const std::vector<qvn::AutoValue>& a) {
    if (a.size() != 2) throw qvn::AutomationError("two arguments");
    return qvn::AutoValue{static_cast<int32_t>(static_cast<uint32_t>(qvn::AutoToInt(a[0])) +
                                               static_cast<uint32_t>(qvn::AutoToInt(a[1])))};
  });
  o->addMethod("Text", 4, [](const std::vector<qvn::AutoValue>& a) {
    std::string s;
    for (const auto& v : a) s += qvn::AutoToString(v) + (qvn::AutoToBool(v) ? "1" : "0");
    return qvn::AutoValue{s};
  });
  return o;
}

qvn::AutoValue ValueOf(qvn::test::FuzzInput& in) {
  switch (in.byte() % 4) {
    case 0: return std::monostate{};
    case 1: return static_cast<int32_t>(in.u32());
    case 2: return (in.byte() & 1) != 0;
    default: return in.bytes(64, 4);
  }
}

void Automation(qvn::test::FuzzInput& in, qvn::AutomationObject& object) {
  const int32_t dispid = static_cast<int32_t>(in.byte() % 7) - 1;
  const int32_t kind = in.byte() % 8;
  std::vector<qvn::AutoValue> args(in.byte() % 4);
  for (auto& a : args) a = ValueOf(in);
  try {
    object.idOfName(in.bytes(16, 4));
    object.invoke(dispid, static_cast<qvn::InvokeKind>(kind), args);
  } catch (const qvn::AutomationError&) {
  }
}

bool g_classes = [] {
  qvn::WindowClass cls;
  cls.proc = [](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) { return qvn::DefWindowProc(h, m, w, l); };
  return qvn::RegisterWindowClass("QVNFUZZFRAME", cls);
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192 || !qvn::EnsureApplication()) return 0;
  (void)g_classes;
  qvn::test::FuzzInput in{data, size};
  // A program's main window (made by the program, never freed by the layer),
  // a window the layer made with a child window and two controls in it.
  auto own = std::make_unique<QWidget>();
  own->setWindowTitle("own");
  std::vector<uint32_t> targets{qvn::WindowHandleOf(own.get())};
  const uint32_t frame = qvn::CreateWindowExA(0, "QVNFUZZFRAME", "frame", qvn::WS_OVERLAPPEDWINDOW, 0, 0, 60, 40,
                                              0, 0, nullptr);
  targets.push_back(frame);
  targets.push_back(qvn::CreateWindowExA(0, "QVNFUZZFRAME", "", qvn::WS_CHILD, 0, 0, 20, 20, frame, 7, nullptr));
  targets.push_back(qvn::CreateWindowExA(0, "EDIT", "text", qvn::WS_CHILD, 0, 0, 20, 20, frame, 8, nullptr));
  targets.push_back(qvn::CreateWindowExA(0, "BUTTON", "ok", qvn::WS_CHILD, 0, 0, 20, 20, frame, 1, nullptr));
  auto object = MakeObject();

  while (in.more()) {
    const uint8_t op = in.byte();
    const uint32_t hwnd = op & 0x80 ? in.u32() : targets[(op >> 2) % targets.size()];
    switch (op & 3) {
      case 0:
      case 1: {
        const uint32_t msg = op & 1 ? in.u32() & 0x1FFFF : kMessages[in.byte() % std::size(kMessages)];
        qvn::BusReceiveMessage(hwnd, msg, in.u32(), static_cast<int32_t>(in.u32()));
        break;
      }
      case 2: {
        const std::string block = in.bytes(1024, 4);
        qvn::BusReceiveCopyData(hwnd, in.u32(), in.u32(), block.data(), block.size());
        break;
      }
      default:
        Automation(in, *object);
        break;
    }
    QApplication::processEvents();
  }
  if (!own->windowTitle().startsWith("own")) std::abort();  // still ours, still alive
  if (qvn::IsWindow(frame)) qvn::DestroyWindow(frame);
  own.reset();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
