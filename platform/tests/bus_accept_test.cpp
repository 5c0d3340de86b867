// What other programs may send, as the bus node receives it: a window takes
// WM_NULL, WM_CLOSE (top-level windows only), WM_COMMAND and WM_COPYDATA,
// plus the messages its owner declared for it; nothing else reaches any
// window, whatever its procedure would read through the parameters.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <utility>
#include <vector>

#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/listview.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/spin.h"
#include "qvn/ui/window.h"
#include "windowsorts.h"

namespace {

using namespace qvn;
using qvn::test::WindowSorts;

// What the delivery hook was handed while it recorded.
std::vector<std::pair<uint32_t, uint32_t>> g_delivered;

intptr_t Recording(uint32_t hwnd, uint32_t msg, uintptr_t, intptr_t) {
  g_delivered.emplace_back(hwnd, msg);
  return 0;
}

class BusAcceptTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureApplication());
    WindowSorts::hostPointerCount() = 0;
    g_delivered.clear();
  }
  void TearDown() override {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// Messages whose handlers read or write through lParam (or wParam), the
// record utility's host messages, and user and registered numbers that no
// window here declared.
constexpr uint32_t kUndeclared[] = {
    WM_SETTEXT,  WM_GETTEXT,      WM_NOTIFY,     WM_DRAWITEM,   SBM_GETSCROLLINFO, SBM_SETSCROLLINFO,
    CB_GETLBTEXT, LB_GETTEXT,     UDM_GETRANGE,  UDM_GETRANGE32, LVM_GETITEMA,     LVM_SETITEMA,
    LVM_INSERTITEMA, LVM_GETITEMRECT, LVM_HITTEST, LVM_GETCOLUMNA, LVM_INSERTCOLUMNA, OCM_NOTIFY,
    OCM_DRAWITEM, 0x040A,         0x0432,        0x0433,        0x0434,            0x043A,
    0x0400,      0x052D,          0x7FFF,        0xC000,        0xFFFF,            0x10000};
constexpr int32_t kBadPointers[] = {0x10, static_cast<int32_t>(0xDEADBEE0u)};

TEST_F(BusAcceptTest, UndeclaredMessagesReachNoWindowOfAnySort) {
  WindowSorts sorts;
  // Through the layer's own delivery: a handler that read lParam would crash.
  for (const uint32_t target : sorts.targets()) {
    for (const uint32_t msg : kUndeclared) {
      for (const int32_t lParam : kBadPointers) {
        EXPECT_EQ(BusReceiveMessage(target, msg, 0x20, lParam), 0) << std::hex << target << " " << msg;
        EXPECT_FALSE(BusAcceptsMessage(target, msg));
      }
    }
  }
  EXPECT_EQ(WindowSorts::hostPointerCount(), 0);
  // Nothing was even handed over.
  const BusDeliveryHook previous = SetBusDeliveryHook(Recording);
  for (const uint32_t target : sorts.targets())
    for (const uint32_t msg : kUndeclared) BusReceiveMessage(target, msg, 0, 0);
  SetBusDeliveryHook(previous);
  EXPECT_TRUE(g_delivered.empty());
}

TEST_F(BusAcceptTest, TheCommonMessagesReachEveryWindowAndACloseOnlyTopLevelOnes) {
  WindowSorts sorts;
  const BusDeliveryHook previous = SetBusDeliveryHook(Recording);
  for (const uint32_t target : sorts.targets()) {
    SCOPED_TRACE(target);
    const bool topLevel = WidgetFromHandle(target)->isWindow();
    g_delivered.clear();
    BusReceiveMessage(target, WM_NULL, 0, 0);
    BusReceiveMessage(target, WM_COMMAND, 0x10000 | 1, 0);
    BusReceiveMessage(target, WM_CLOSE, 0, 0);
    const char block[] = "block";
    BusReceiveCopyData(target, 0, 1, block, sizeof block);
    BusReceiveCopyData(target, 0, 1, block, uint64_t{kBusMaxCopyDataBytes} + 1);  // over the limit
    BusReceiveMessage(target, WM_COPYDATA, 0, 0x10);  // a block only comes with its own call
    std::vector<std::pair<uint32_t, uint32_t>> expected{{target, WM_NULL}, {target, WM_COMMAND}};
    if (topLevel) expected.emplace_back(target, WM_CLOSE);
    expected.emplace_back(target, WM_COPYDATA);
    EXPECT_EQ(g_delivered, expected);
  }
  SetBusDeliveryHook(previous);
}

TEST_F(BusAcceptTest, DeclaredMessagesReachTheirWindowOnly) {
  WindowSorts sorts;
  const uint32_t host = sorts.host();
  const uint32_t other = CreateWindowExA(0, "QVNSORTSHOST", "other", WS_OVERLAPPEDWINDOW, 0, 0, 60, 40, 0, 0, nullptr);
  ASSERT_NE(other, 0u);
  EXPECT_EQ(BusReceiveMessage(host, qvn::test::kHostValueMessage, 40, 2), 0);
  ASSERT_TRUE(BusAcceptMessages(host, {qvn::test::kHostValueMessage, 0x0502}));
  EXPECT_EQ(BusReceiveMessage(host, qvn::test::kHostValueMessage, 40, 2), 42);
  EXPECT_EQ(BusReceiveMessage(other, qvn::test::kHostValueMessage, 40, 2), 0);
  // Declarations add up; the host's pointer messages stay refused.
  ASSERT_TRUE(BusAcceptMessages(host, {0x0503}));
  EXPECT_TRUE(BusAcceptsMessage(host, 0x0502));
  EXPECT_TRUE(BusAcceptsMessage(host, 0x0503));
  EXPECT_EQ(BusReceiveMessage(host, 0x043A, 0, 0x10), 0);
  EXPECT_EQ(WindowSorts::hostPointerCount(), 0);

  struct Refused {
    uint32_t hwnd;
    std::vector<uint32_t> messages;
  };
  const Refused refused[] = {{other, {0x0504, 0x10000}},      // one number out of range: none declared
                             {other + 0x100, {0x0504}},        // no window
                             {0x10000001u, {0x0504}},          // not a window handle
                             {0, {0x0504}}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.hwnd);
    const bool ok = r.messages.size() == 1 ? BusAcceptMessages(r.hwnd, {r.messages[0]})
                                           : BusAcceptMessages(r.hwnd, {r.messages[0], r.messages[1]});
    EXPECT_FALSE(ok);
    EXPECT_FALSE(BusAcceptsMessage(r.hwnd, 0x0504));
  }
  // A declaration goes with its window.
  ASSERT_TRUE(BusAcceptMessages(other, {qvn::test::kHostValueMessage}));
  EXPECT_EQ(BusReceiveMessage(other, qvn::test::kHostValueMessage, 1, 2), 3);
  DestroyWindow(other);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(BusAcceptsMessage(other, qvn::test::kHostValueMessage));
  EXPECT_EQ(BusReceiveMessage(other, qvn::test::kHostValueMessage, 1, 2), 0);
}

}  // namespace
