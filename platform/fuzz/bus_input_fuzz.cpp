// What other programs can send this process over the bus, as its bus node
// receives it: message numbers over the whole 16-bit range (most of them
// among the user, control and reflected numbers) with any values, to a live
// window of every sort (a program's own top-level widget, windows the layer
// made, every control class, a dialog, a property sheet, a host-like window
// that reads pointers out of its messages' parameters, a stale handle),
// copy-data blocks, and automation calls with any member id, kind and
// argument values. Nothing may crash or free a window twice; a widget the
// layer did not make survives whatever arrives.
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
#include "windowsorts.h"

namespace {

// Messages the windows take from outside, and some they must refuse.
constexpr uint32_t kMessages[] = {0x0000, 0x0010, 0x0111, 0x0400, 0x0401, 0x8000, 0xC000, 0xFFFF,
                                  0x000C, 0x000D, 0x0002, 0x0082, 0x004A, 0x10000, 0x0501, 0x043A};

// A message number: mostly among the user and control messages (0x0400 to
// 0x7FFF) and the reflected ones (0x2000 to 0x2FFF), else anywhere in the
// 16-bit range, or one of the list.
uint32_t MessageOf(qvn::test::FuzzInput& in) {
  const uint8_t how = in.byte();
  const uint32_t v = in.u32();
  switch (how % 8) {
    case 0:
    case 1:
    case 2: return 0x0400 + v % 0x7C00;
    case 3:
    case 4: return 0x2000 + (v & 0x0FFF);
    case 5:
    case 6: return v & 0xFFFF;
    default: return kMessages[v % std::size(kMessages)];
  }
}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192 || !qvn::EnsureApplication()) return 0;
  qvn::test::FuzzInput in{data, size};
  qvn::test::WindowSorts sorts;
  // The host-like window takes one message from outside, as values.
  qvn::BusAcceptMessages(sorts.host(), {qvn::test::kHostValueMessage});
  const std::vector<uint32_t>& targets = sorts.targets();
  auto object = MakeObject();

  while (in.more()) {
    const uint8_t op = in.byte();
    const uint32_t hwnd = op & 0x80 ? in.u32() : targets[in.byte() % targets.size()];
    switch (op & 3) {
      case 0:
      case 1: {
        const uint32_t msg = op & 1 ? in.u32() & 0x1FFFF : MessageOf(in);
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
  if (!sorts.own().windowTitle().startsWith("own")) std::abort();  // still ours, still alive
  if (qvn::test::WindowSorts::hostPointerCount() != 0) std::abort();  // a host message crossed
  return 0;
}
