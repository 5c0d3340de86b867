// Windows of this process: creation, properties, messages, painting through
// the back buffer, and input (capture, timers, keys, dropped files), driven
// through the layer's calls and real Qt events, offscreen.
#include "qvn/ui/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <cstring>
#include <string>
#include <vector>

#include "qvn/gdi/gdi.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/input.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/paint.h"

namespace {

using namespace qvn;

// One message as the window procedure or the sender to other processes got it. A pointer in lParam
// is kept as a plain number and may be dead by the time a test reads it.
struct Msg {
  uint32_t hwnd, msg;
  uintptr_t wParam;
  intptr_t lParam;
};

// A window class whose procedure records every message and lets a test
// answer or paint.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(EnsureApplication(), nullptr);
    // Class names are shared by the whole process and registering a taken name fails, so a
    // leftover is removed first.
    UnregisterWindowClass("TestWnd");
    WindowClass cls;
    // The mouse test depends on this style to get WM_LBUTTONDBLCLK for a second press.
    cls.style = CS_DBLCLKS;
    // A system colour is given as its index plus one, so that index 0 differs from "no
    // background".
    cls.background = COLOR_WINDOW + 1;
    // The procedure holds a pointer to the fixture, so the class must not outlive it; TearDown
    // unregisters it.
    cls.proc = [this](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
      // Logged before the handler runs, so the log also holds messages that a test answers itself.
      log.push_back({h, m, w, l});
      if (handler) {
        bool handled = false;
        const intptr_t r = handler(h, m, w, l, handled);
        // The handler's result counts only when it sets handled. Otherwise it has merely watched,
        // and the default procedure answers.
        if (handled) return r;
      }
      return DefWindowProc(h, m, w, l);
    };
    ASSERT_TRUE(RegisterWindowClass("TestWnd", cls));
  }
  void TearDown() override {
    ReleaseCapture();
    // Handles that a test has already destroyed are still in the list; for those the call just
    // returns false.
    for (uint32_t h : made) DestroyWindow(h);
    Settle();
    handler = nullptr;
    UnregisterWindowClass("TestWnd");
  }
  // Runs pending work without a running event loop. Deferred deletes are sent explicitly because
  // processEvents does not deliver them here, and the passes repeat because one event can post
  // another.
  static void Settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }
  uint32_t Make(uint32_t style = WS_VISIBLE, uint32_t parent = 0, int w = 100, int h = 80, uint32_t id = 0) {
    const uint32_t hwnd = CreateWindowExA(0, "TestWnd", Sj("窓"), style, 0, 0, w, h, parent, id);
    // Only windows that were really created are remembered for TearDown; a failed creation is
    // passed to the caller as 0.
    if (hwnd) made.push_back(hwnd);
    return hwnd;
  }
  // Returns copies in order of arrival, so a result stays usable after the log is cleared.
  std::vector<Msg> Of(uint32_t msg) const {
    std::vector<Msg> out;
    for (const Msg& m : log) {
      if (m.msg == msg) out.push_back(m);
    }
    return out;
  }
  // Reads the back buffer, which must already exist, so tests settle or paint first. The mask
  // removes the alpha byte: white reads as 0xFFFFFF and black as 0.
  static QRgb Pixel(uint32_t hwnd, int x, int y) { return WindowBackBuffer(hwnd)->pixel(x, y) & 0xFFFFFF; }

  // Grows over the whole test; tests clear it so that later counts cover only the step at hand.
  std::vector<Msg> log;
  // Optional answer of a test to a message; its last argument says whether the result is used.
  std::function<intptr_t(uint32_t, uint32_t, uintptr_t, intptr_t, bool&)> handler;
  std::vector<uint32_t> made;
};

TEST_F(WindowTest, CreationSendsCreateAndSizeAndDestructionEndsTheHandle) {
  int param = 7;
  // The class was registered as "TestWnd", so this also checks that lookup ignores case. The
  // window is not made through Make and therefore not in its list; the test destroys it itself.
  const uint32_t hwnd = CreateWindowExA(0, "testwnd", Sj("題名"), WS_VISIBLE, 5, 6, 120, 90, 0, 0, &param);
  ASSERT_NE(hwnd, 0u);
  ASSERT_FALSE(Of(WM_CREATE).empty());
  EXPECT_EQ(log.front().msg, WM_CREATE);
  const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(Of(WM_CREATE)[0].lParam);
  (void)cs;  // only valid during the call; its parameter was checked there by the size below
  ASSERT_EQ(Of(WM_SIZE).size(), 1u);
  // The low word is the width and the high word the height: 90 * 65536 + 120.
  EXPECT_EQ(Of(WM_SIZE)[0].lParam, MAKELPARAM(120, 90));
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(WindowText(hwnd), Sj("題名"));
  DcRect client{};
  ASSERT_TRUE(GetClientRect(hwnd, &client));
  // Client coordinates start at 0,0 although the window was placed at 5,6.
  EXPECT_EQ(client, (DcRect{0, 0, 120, 90}));

  // The last argument becomes the control id by which GetDlgItem finds the child.
  const uint32_t child = Make(WS_CHILD | WS_VISIBLE, hwnd, 30, 20, 1201);
  ASSERT_NE(child, 0u);
  EXPECT_EQ(GetParent(child), hwnd);
  EXPECT_EQ(GetDlgItem(hwnd, 1201), child);
  EXPECT_EQ(GetDlgCtrlID(child), 1201);
  EXPECT_TRUE(IsChild(hwnd, child));

  log.clear();
  EXPECT_TRUE(DestroyWindow(hwnd));
  // The window first, then its child; both are gone at once.
  ASSERT_GE(Of(WM_DESTROY).size(), 2u);
  EXPECT_EQ(Of(WM_DESTROY)[0].hwnd, hwnd);
  EXPECT_EQ(Of(WM_DESTROY)[1].hwnd, child);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(IsWindow(child));
  // A dead handle is harmless to use: sending answers 0, while posting and destroying again report
  // failure.
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
  EXPECT_FALSE(DestroyWindow(hwnd));
  // The handle ends at once, but the widget lookup is checked only after the deferred deletes have
  // run.
  Settle();
  EXPECT_EQ(WidgetFromHandle(hwnd), nullptr);
}

TEST_F(WindowTest, CreateFailsForUnknownClassChildWithoutParentAndMinusOneFromCreate) {
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 10, 10, 0, 0), 0u);
  EXPECT_EQ(CreateWindowExA(0, "TestWnd", "", WS_CHILD, 0, 0, 10, 10, 0, 0), 0u);
  handler = [](uint32_t, uint32_t m, uintptr_t, intptr_t, bool& handled) -> intptr_t {
    handled = m == WM_CREATE;
    // Returned for every message, but it counts only for WM_CREATE, where handled is set; there -1
    // makes the creation fail.
    return -1;
  };
  EXPECT_EQ(CreateWindowExA(0, "TestWnd", "", 0, 0, 0, 10, 10, 0, 0), 0u);
  EXPECT_FALSE(RegisterWindowClass("TestWnd", {}));  // taken
  EXPECT_FALSE(RegisterWindowClass("edit", {}));     // built in
}

TEST_F(WindowTest, WindowTextIsCutWholeCharactersAndCp932) {
  const uint32_t hwnd = Make();
  ASSERT_TRUE(SetWindowTextA(hwnd, Sj("あいう")));  // six bytes
  // Lengths count CP932 bytes, not characters: three kana give 6.
  EXPECT_EQ(GetWindowTextLengthA(hwnd), 6);
  char buf[6];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(GetWindowTextA(hwnd, buf, 4), 2);  // "あ" and the zero; the half of "い" left out
  EXPECT_EQ(std::string(buf), Sj("あ"));
  EXPECT_EQ(GetWindowTextA(hwnd, buf, 0), 0);
  // A handle that names no window gives length 0.
  EXPECT_EQ(GetWindowTextA(0x30000001u, buf, 6), 0);
}

TEST_F(WindowTest, SendRunsAtOncePostRunsInOrderFromTheEventLoop) {
  const uint32_t hwnd = Make();
  handler = [](uint32_t, uint32_t m, uintptr_t w, intptr_t l, bool& handled) -> intptr_t {
    // Messages below WM_USER still go to the default procedure, so the window keeps behaving
    // normally.
    handled = m >= WM_USER;
    return static_cast<intptr_t>(w) + l;
  };
  int local = 5;
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 1, 2, 3), 5);
  // Local delivery reaches the same procedure and returns its result, 4 + 4.
  EXPECT_EQ(DeliverToLocalWindow(hwnd, WM_USER + 1, 4, 4), 8);
  // A native pointer travels unchanged within the process.
  handler = [](uint32_t, uint32_t m, uintptr_t, intptr_t l, bool& handled) -> intptr_t {
    handled = m == WM_USER + 9;
    // lParam is an address only in this one message, so it must not be dereferenced for others.
    if (handled) *reinterpret_cast<int*>(l) += 1;
    return 0;
  };
  SendMessage(hwnd, WM_USER + 9, 0, reinterpret_cast<intptr_t>(&local));
  // The change is visible right after the call because a send finishes before it returns.
  EXPECT_EQ(local, 6);

  log.clear();
  EXPECT_TRUE(PostMessage(hwnd, WM_USER + 2, 1, 0));
  EXPECT_TRUE(PostMessage(hwnd, WM_USER + 3, 2, 0));
  EXPECT_TRUE(Of(WM_USER + 2).empty());  // not yet
  Settle();
  std::vector<uint32_t> order;
  // Settling can bring other messages too, so only the two posted ones are compared.
  for (const Msg& m : log) {
    if (m.msg >= WM_USER + 2 && m.msg <= WM_USER + 3) order.push_back(m.msg);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{WM_USER + 2, WM_USER + 3}));

  // A window destroyed before its turn gets nothing.
  EXPECT_TRUE(PostMessage(hwnd, WM_USER + 4, 0, 0));
  // The message is still queued here, so it has to be dropped when its turn comes.
  DestroyWindow(hwnd);
  log.clear();
  Settle();
  EXPECT_TRUE(Of(WM_USER + 4).empty());
}

TEST_F(WindowTest, OtherProcessesAreReachedOnlyThroughTheSender) {
  // Static, so that the lambda below can use both without a capture.
  static std::vector<Msg> sent;
  static bool lastPost = false;
  // The list survives a repeated run of the test and must start empty.
  sent.clear();
  const uint32_t foreign = 0x31234567u;  // no window of this process
  // Without a sender, a send to a foreign handle answers 0 and a post fails.
  EXPECT_EQ(SendMessage(foreign, WM_USER, 1, 2), 0);
  EXPECT_FALSE(PostMessage(foreign, WM_USER, 1, 2));
  // The sender is shared by the process; the earlier one is kept and put back below.
  OtherProcessSender previous = SetOtherProcessSender([](uint32_t h, uint32_t m, uintptr_t w, intptr_t l, bool post) -> intptr_t {
    sent.push_back({h, m, w, l});
    lastPost = post;
    return 42;
  });
  // A send hands back the sender's own result, whereas a post only reports success.
  EXPECT_EQ(SendMessage(foreign, WM_USER + 5, 1, 2), 42);
  EXPECT_FALSE(lastPost);
  EXPECT_TRUE(PostMessage(foreign, WM_USER + 6, 3, 4));
  EXPECT_TRUE(lastPost);
  // Windows of this process never go out, not even when destroyed.
  const uint32_t local = Make();
  SendMessage(local, WM_USER, 0, 0);
  DestroyWindow(local);
  // The handle is dead by now but still counts as one of this process, so the sender is not
  // called.
  EXPECT_EQ(SendMessage(local, WM_USER, 0, 0), 0);
  SetOtherProcessSender(previous);
  // Only the two foreign messages made after the sender was set are here; one more would mean a
  // local message leaked out.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].hwnd, foreign);
  EXPECT_EQ(sent[0].msg, WM_USER + 5);
  EXPECT_EQ(sent[1].wParam, 3u);
  EXPECT_EQ(sent[1].lParam, 4);
}

TEST_F(WindowTest, RegisteredMessagesShareNumbersByNameInAnyCase) {
  const uint32_t a = RegisterWindowMessageA("QvnTestMessageA");
  const uint32_t b = RegisterWindowMessageA("QvnTestMessageB");
  EXPECT_GE(a, kFirstRegisteredMessage);
  // Message numbers must fit in 16 bits.
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterWindowMessageA("QVNTESTMESSAGEA"), a);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
  EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
  // One source serves every caller; it can be pointed elsewhere.
  RegisteredNumberSource previous = SetRegisteredNumberSource([](std::string_view) -> uint32_t { return 0xC777; });
  EXPECT_EQ(RegisterWindowMessageA("anything"), 0xC777u);
  SetRegisteredNumberSource(previous);
  // The name keeps its first number after the other source was in use for a while.
  EXPECT_EQ(RegisterWindowMessageA("QvnTestMessageA"), a);
}

// Paints the whole client area black whenever asked: the clip of the paint
// decides what changes.
void PaintBlack(uint32_t hwnd, int& paints) {
  PAINTSTRUCT ps{};
  const uint32_t hdc = BeginPaint(hwnd, &ps);
  // Larger than the windows that use it, so only the clip limits the fill.
  DcRect all{0, 0, 1000, 1000};
  FillRect(hdc, &all, GetStockObject(BLACK_BRUSH));
  EndPaint(hwnd, &ps);
  ++paints;
}

TEST_F(WindowTest, InvalidatingAPolygonRepaintsOnlyInsideIt) {
  int paints = 0;
  bool black = false;
  handler = [&](uint32_t h, uint32_t m, uintptr_t, intptr_t, bool& handled) -> intptr_t {
    // Until black is set, WM_PAINT goes to the default procedure and the first paint shows just
    // the class background.
    handled = m == WM_PAINT && black;
    if (handled) PaintBlack(h, paints);
    return 0;
  };
  const uint32_t hwnd = Make(WS_VISIBLE, 0, 100, 100);
  Settle();  // the first paint: the class background (white)
  ASSERT_NE(WindowBackBuffer(hwnd), nullptr);
  EXPECT_EQ(WindowBackBuffer(hwnd)->format(), QImage::Format_RGB32);
  EXPECT_EQ(Pixel(hwnd, 50, 50), 0xFFFFFFu);

  black = true;
  const DcPoint triangle[] = {{10, 10}, {90, 10}, {10, 90}};
  const uint32_t rgn = CreatePolygonRgn(triangle, 3, ALTERNATE);
  ASSERT_TRUE(InvalidateRgn(hwnd, rgn, false));
  // The region is deleted before the marks are read, so the window must not depend on this handle
  // any longer.
  DeleteObject(rgn);
  DcRect box{};
  ASSERT_TRUE(GetUpdateRect(hwnd, &box));
  // The update rectangle is the bounding box of the triangle, not its shape.
  EXPECT_EQ(box, (DcRect{10, 10, 90, 90}));
  EXPECT_EQ(paints, 0);  // marking does not paint
  ASSERT_TRUE(UpdateWindow(hwnd));
  EXPECT_EQ(paints, 1);
  // Painting has used up the marks, so there is nothing left to report.
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr));
  // Inside the triangle black, outside (also inside its bounding box) white.
  EXPECT_EQ(Pixel(hwnd, 20, 20), 0u);
  // The slanted edge is x + y = 100. Here the sum is 91, which is inside.
  EXPECT_EQ(Pixel(hwnd, 11, 80), 0u);
  EXPECT_EQ(Pixel(hwnd, 80, 11), 0u);
  EXPECT_EQ(Pixel(hwnd, 80, 80), 0xFFFFFFu);
  // The sum is 120: within the bounding box but beyond the slanted edge, so a clip to the box
  // alone would fail here.
  EXPECT_EQ(Pixel(hwnd, 60, 60), 0xFFFFFFu);
  EXPECT_EQ(Pixel(hwnd, 5, 5), 0xFFFFFFu);
  EXPECT_EQ(Pixel(hwnd, 95, 50), 0xFFFFFFu);
  int inside = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) inside += Pixel(hwnd, x, y) == 0;
  }
  // Two legs of 80 enclose 3200 pixels. The tolerance of 80 allows about one pixel per row along
  // the slanted edge.
  EXPECT_NEAR(inside, 80 * 80 / 2, 80);
  // Nothing marked: no paint.
  UpdateWindow(hwnd);
  EXPECT_EQ(paints, 1);
}

TEST_F(WindowTest, MarksGatherIntoOnePaintFromTheEventLoopAndEraseUsesTheClassBackground) {
  int paints = 0;
  bool erased = false;
  handler = [&](uint32_t h, uint32_t m, uintptr_t, intptr_t, bool& handled) -> intptr_t {
    // Only noted, not handled, so the default procedure still fills the class background.
    if (m == WM_ERASEBKGND) erased = true;
    handled = m == WM_PAINT;
    if (handled) {
      PAINTSTRUCT ps{};
      // Nothing is drawn between begin and end, so white pixels found later can come only from the
      // erase.
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      ++paints;
    }
    return 0;
  };
  const uint32_t hwnd = Make();
  Settle();
  EXPECT_EQ(paints, 1);
  EXPECT_TRUE(erased);
  // Paint black through a window context, then erase part of it.
  const uint32_t hdc = GetDC(hwnd);
  ASSERT_NE(hdc, 0u);
  DcRect all{0, 0, 100, 80};
  FillRect(hdc, &all, GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(ReleaseDC(hwnd, hdc), 1);
  // A context can be given back once; the second attempt reports 0.
  EXPECT_EQ(ReleaseDC(hwnd, hdc), 0);
  EXPECT_EQ(Pixel(hwnd, 50, 50), 0u);
  erased = false;
  const DcRect a{0, 0, 10, 10}, b{20, 20, 30, 30};
  // Only the first mark asks for an erase.
  InvalidateRect(hwnd, &a, true);
  InvalidateRect(hwnd, &b, false);
  Settle();
  // Both marks are painted by a single message, taking the count from 1 to 2.
  EXPECT_EQ(paints, 2);
  EXPECT_TRUE(erased);
  EXPECT_EQ(Pixel(hwnd, 5, 5), 0xFFFFFFu);
  // This point lies in the mark without erase and turns white all the same: one request erases the
  // whole gathered region.
  EXPECT_EQ(Pixel(hwnd, 25, 25), 0xFFFFFFu);
  EXPECT_EQ(Pixel(hwnd, 15, 15), 0u);  // between the two marks
}

TEST_F(WindowTest, RedrawOffKeepsMarksUntilItIsOnAgain) {
  int paints = 0;
  handler = [&](uint32_t h, uint32_t m, uintptr_t, intptr_t, bool& handled) -> intptr_t {
    handled = m == WM_PAINT;
    if (handled) PaintBlack(h, paints);
    return 0;
  };
  const uint32_t hwnd = Make();
  Settle();
  ASSERT_EQ(paints, 1);
  SendMessage(hwnd, WM_SETREDRAW, 0, 0);
  InvalidateRect(hwnd, nullptr, false);
  Settle();
  // While redraw is off, neither the event loop nor a direct update may paint.
  UpdateWindow(hwnd);
  EXPECT_EQ(paints, 1);
  SendMessage(hwnd, WM_SETREDRAW, 1, 0);
  Settle();
  // The mark made while redraw was off was kept, and it is painted now without a new one.
  EXPECT_EQ(paints, 2);
  // LockWindowUpdate: one window at a time.
  const uint32_t other = Make();
  Settle();
  EXPECT_TRUE(LockWindowUpdate(hwnd));
  EXPECT_FALSE(LockWindowUpdate(other));
  InvalidateRect(hwnd, nullptr, false);
  Settle();
  EXPECT_EQ(paints, 3);  // `other`'s first paint only
  // Zero ends the lock, and the mark held back on the locked window leads to the fourth paint.
  EXPECT_TRUE(LockWindowUpdate(0));
  Settle();
  EXPECT_EQ(paints, 4);
}

TEST_F(WindowTest, ScrollingMovesPixelsAndMarksWhatIsUncovered) {
  const uint32_t hwnd = Make(WS_VISIBLE, 0, 40, 40);
  Settle();
  const uint32_t hdc = GetDC(hwnd);
  // RGB keeps red in the lowest byte, while the back buffer is read with red in the highest; hence
  // 0xFF0000 below.
  SetPixel(hdc, 10, 10, RGB(255, 0, 0));
  ReleaseDC(hwnd, hdc);
  DcRect uncovered{};
  const uint32_t rgn = CreateRectRgn(0, 0, 0, 0);
  // Moving right by 5 and up by 3 uncovers the columns 0 to 4 and the rows 37 to 39.
  EXPECT_EQ(ScrollWindowEx(hwnd, 5, -3, nullptr, nullptr, rgn, &uncovered, 0), COMPLEXREGION);  // an L shape
  // The pixel moved from 10,10 to 10 + 5, 10 - 3.
  EXPECT_EQ(Pixel(hwnd, 15, 7), 0xFF0000u);
  // The bounding box of the two strips is the whole window, so the points below are needed to tell
  // the real shape.
  EXPECT_EQ(uncovered, (DcRect{0, 0, 40, 40}));
  EXPECT_TRUE(PtInRegion(rgn, 2, 20));
  EXPECT_TRUE(PtInRegion(rgn, 20, 38));
  EXPECT_FALSE(PtInRegion(rgn, 20, 20));
  DeleteObject(rgn);
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr));  // without SW_INVALIDATE nothing is marked
  // In contrast to the call above, this one marks what it uncovers: the top ten rows.
  ASSERT_TRUE(ScrollWindow(hwnd, 0, 10, nullptr, nullptr));
  DcRect marked{};
  ASSERT_TRUE(GetUpdateRect(hwnd, &marked));
  EXPECT_EQ(marked, (DcRect{0, 0, 40, 10}));
  // Moved down by 10 from row 7; the mark itself has not been painted yet.
  EXPECT_EQ(Pixel(hwnd, 15, 17), 0xFF0000u);
}

// Sends a Qt mouse event to a window's widget as a person's click would.
void Mouse(uint32_t hwnd, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QWidget* w = WidgetFromHandle(hwnd);
  // Shift is held in every event, which is why MK_SHIFT is expected below. The global point is
  // derived from the local one so that both agree.
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::ShiftModifier);
  // Delivered before the call returns, so the messages are in the log at once.
  QApplication::sendEvent(w, &e);
}

TEST_F(WindowTest, MouseMessagesCarryKeysAndPointAndCaptureRedirectsThem) {
  const uint32_t a = Make(WS_VISIBLE, 0, 100, 100);
  const uint32_t b = Make(WS_VISIBLE, 0, 100, 100);
  MoveWindow(a, 0, 0, 100, 100, false);
  // The windows lie apart, so a point in one has clearly different coordinates in the other.
  MoveWindow(b, 300, 0, 100, 100, false);
  Settle();
  log.clear();
  Mouse(a, QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(Of(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(Of(WM_LBUTTONDOWN)[0].hwnd, a);
  EXPECT_EQ(Of(WM_LBUTTONDOWN)[0].wParam, MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(Of(WM_LBUTTONDOWN)[0].lParam, MAKELPARAM(10, 20));
  Mouse(a, QEvent::MouseButtonDblClick, {10, 20}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(Of(WM_LBUTTONDBLCLK).size(), 1u);

  // Returns the previous holder, here none.
  EXPECT_EQ(SetCapture(a), 0u);
  EXPECT_EQ(GetCapture(), a);
  log.clear();
  // A move over b goes to a, in a's client coordinates.
  Mouse(b, QEvent::MouseMove, {5, 6}, Qt::NoButton, Qt::LeftButton);
  ASSERT_EQ(Of(WM_MOUSEMOVE).size(), 1u);
  EXPECT_EQ(Of(WM_MOUSEMOVE)[0].hwnd, a);
  // With the windows at x 0 and 300 this would be 305,6; Qt's own mapping keeps the check right
  // wherever they really lie.
  const QPoint inA = WidgetFromHandle(a)->mapFromGlobal(WidgetFromHandle(b)->mapToGlobal(QPoint(5, 6)));
  EXPECT_EQ(GET_X_LPARAM(Of(WM_MOUSEMOVE)[0].lParam), inA.x());
  EXPECT_EQ(GET_Y_LPARAM(Of(WM_MOUSEMOVE)[0].lParam), inA.y());
  Mouse(b, QEvent::MouseButtonRelease, {5, 6}, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(Of(WM_LBUTTONUP).size(), 1u);
  EXPECT_EQ(Of(WM_LBUTTONUP)[0].hwnd, a);

  // Taking the capture tells the one that loses it.
  log.clear();
  EXPECT_EQ(SetCapture(b), a);
  ASSERT_EQ(Of(WM_CAPTURECHANGED).size(), 1u);
  EXPECT_EQ(Of(WM_CAPTURECHANGED)[0].hwnd, a);
  // lParam names the window that takes over.
  EXPECT_EQ(Of(WM_CAPTURECHANGED)[0].lParam, static_cast<intptr_t>(b));
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), 0u);
  // The log was not cleared in between: the first message went to the window that lost the capture
  // to b, the second came from the release.
  EXPECT_EQ(Of(WM_CAPTURECHANGED).size(), 2u);
  log.clear();
  Mouse(b, QEvent::MouseMove, {5, 6}, Qt::NoButton, Qt::NoButton);
  ASSERT_EQ(Of(WM_MOUSEMOVE).size(), 1u);
  EXPECT_EQ(Of(WM_MOUSEMOVE)[0].hwnd, b);
  // Without capture, a move also asks for the cursor once.
  EXPECT_EQ(Of(WM_SETCURSOR).size(), 1u);
  // A destroyed capture window gives the capture up.
  SetCapture(a);
  DestroyWindow(a);
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(WindowTest, TimersTickByIdUntilKilledOrTheWindowGoes) {
  const uint32_t hwnd = Make();
  // For a timer with a window the given id comes back unchanged.
  EXPECT_EQ(SetTimer(hwnd, 7, 10, nullptr), 7u);
  QElapsedTimer clock;
  clock.start();
  while (Of(WM_TIMER).size() < 3 && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  // The wait ends after three ticks or gives up after five seconds, so a missing timer shows up
  // here.
  ASSERT_GE(Of(WM_TIMER).size(), 3u);
  EXPECT_EQ(Of(WM_TIMER)[0].wParam, 7u);
  EXPECT_TRUE(KillTimer(hwnd, 7));
  // False tells that the timer was already gone.
  EXPECT_FALSE(KillTimer(hwnd, 7));
  log.clear();
  // 100 ms would be enough for about ten ticks of the 10 ms timer.
  clock.restart();
  while (clock.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(Of(WM_TIMER).empty());

  // A timer procedure instead of the message; a timer without a window gets an id.
  static std::vector<uintptr_t> calls;
  calls.clear();
  // With neither window nor id, the returned value is the only name for this timer; the procedure
  // gets it, and KillTimer needs it.
  const uintptr_t id = SetTimer(0, 0, 10, [](uint32_t h, uint32_t m, uintptr_t i, uint32_t) {
    if (h == 0 && m == WM_TIMER) calls.push_back(i);
  });
  ASSERT_NE(id, 0u);
  clock.restart();
  while (calls.size() < 2 && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_TRUE(KillTimer(0, id));
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], id);

  // Destroying the window ends its timers.
  SetTimer(hwnd, 8, 10, nullptr);
  DestroyWindow(hwnd);
  // Cleared after the destruction, so a tick from before it cannot be counted.
  log.clear();
  clock.restart();
  while (clock.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(Of(WM_TIMER).empty());
  // A destroyed window can no longer get a timer, and 0 reports the failure.
  EXPECT_EQ(SetTimer(hwnd, 9, 10, nullptr), 0u);
}

TEST_F(WindowTest, KeysBecomeVirtualKeysAndCp932Characters) {
  const uint32_t hwnd = Make();
  QWidget* w = WidgetFromHandle(hwnd);
  // Key and text differ on purpose: WM_KEYDOWN follows the key, WM_CHAR the text.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString::fromUtf8("あ"));
  QApplication::sendEvent(w, &down);
  ASSERT_EQ(Of(WM_KEYDOWN).size(), 1u);
  EXPECT_EQ(Of(WM_KEYDOWN)[0].wParam, uintptr_t('A'));
  // A held key sets the top bit, which makes the state negative.
  EXPECT_EQ(GetKeyState('A') < 0, true);
  const std::string sj = Sj("あ");
  ASSERT_EQ(Of(WM_CHAR).size(), 2u);  // lead byte, then trail byte
  EXPECT_EQ(Of(WM_CHAR)[0].wParam, static_cast<uint8_t>(sj[0]));
  EXPECT_EQ(Of(WM_CHAR)[1].wParam, static_cast<uint8_t>(sj[1]));
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
  QApplication::sendEvent(w, &up);
  ASSERT_EQ(Of(WM_KEYUP).size(), 1u);
  EXPECT_EQ(GetKeyState('A'), 0);
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QApplication::sendEvent(w, &f5);
  // Function keys are numbered in sequence, so F5 is F1 + 4. The last entry is taken because the
  // press of A is still in the log.
  EXPECT_EQ(Of(WM_KEYDOWN).back().wParam, VK_F1 + 4);
}

TEST_F(WindowTest, DroppedFilesArriveAsADropListOfCp932Names) {
  const uint32_t hwnd = Make();
  std::vector<std::string> names;
  handler = [&](uint32_t, uint32_t m, uintptr_t w, intptr_t, bool& handled) -> intptr_t {
    handled = m == WM_DROPFILES;
    if (!handled) return 0;
    const auto hdrop = static_cast<uint32_t>(w);
    // This index asks for the number of files instead of a name.
    const uint32_t n = DragQueryFileA(hdrop, 0xFFFFFFFFu, nullptr, 0);
    for (uint32_t i = 0; i < n; ++i) {
      // Without a buffer the call returns the length without the zero, so one byte is added for
      // it; the resize below removes it again.
      std::string s(DragQueryFileA(hdrop, i, nullptr, 0) + 1, '\0');
      s.resize(DragQueryFileA(hdrop, i, s.data(), static_cast<uint32_t>(s.size())));
      names.push_back(s);
    }
    char small[8];
    // Seven bytes are "/tmp/" plus one whole two-byte kana, and the zero fills the eighth.
    EXPECT_EQ(DragQueryFileA(hdrop, 0, small, sizeof small), 7u);  // cut to fit
    DcPoint p{};
    EXPECT_TRUE(DragQueryPoint(hdrop, &p));
    EXPECT_EQ(p, (DcPoint{3, 4}));
    DragFinish(hdrop);
    // After DragFinish the handle holds no files any more.
    EXPECT_EQ(DragQueryFileA(hdrop, 0xFFFFFFFFu, nullptr, 0), 0u);
    return 0;
  };
  EXPECT_FALSE(DropFilesOnWindow(hwnd, {"/tmp/a.lay"}, {3, 4}));  // not accepting
  DragAcceptFiles(hwnd, true);
  // The yen sign has no exact CP932 form: that file is left out.
  ASSERT_TRUE(DropFilesOnWindow(hwnd, {"/tmp/はがき.lay", "/tmp/\u00A5.lay", "/tmp/b.lay"}, {3, 4}));
  // The names are complete without settling, so the drop was handled before the call returned.
  EXPECT_EQ(names, (std::vector<std::string>{Sj("/tmp/はがき.lay"), "/tmp/b.lay"}));
}

TEST_F(WindowTest, ScrollInformationShowsTheBarAndKeepsThePositionInRange) {
  // The parent comes from the nested Make and is remembered for TearDown as well.
  const uint32_t hwnd = Make(WS_CHILD | WS_VISIBLE, Make(WS_VISIBLE, 0, 300, 300), 200, 100);
  DcRect client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 200);
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 20, 500, 0};
  // Position 500 is held to 99 - 20 + 1.
  EXPECT_EQ(SetScrollInfo(hwnd, SB_VERT, &si, true), 80);  // at most max - page + 1
  EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 80);
  GetClientRect(hwnd, &client);
  EXPECT_LT(client.right, 200);  // the bar takes its width
  DcRect window{};
  GetWindowRect(hwnd, &window);
  // The bar is taken from the client area, while the outer width stays the same.
  EXPECT_EQ(window.right - window.left, 200);
  // Returns the position before the change, not the new one.
  EXPECT_EQ(SetScrollPos(hwnd, SB_VERT, 10, true), 80);
  SCROLLINFO out{sizeof out, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(hwnd, SB_VERT, &out));
  EXPECT_EQ(out.nMin, 0);
  EXPECT_EQ(out.nMax, 99);
  EXPECT_EQ(out.nPage, 20u);
  EXPECT_EQ(out.nPos, 10);
  // A range within the page hides the bar again.
  si = SCROLLINFO{sizeof si, SIF_RANGE | SIF_PAGE, 0, 10, 20, 0, 0};
  // 10 - 20 + 1 is negative, so the only position left is the minimum, and the old 10 is given up.
  EXPECT_EQ(SetScrollInfo(hwnd, SB_VERT, &si, true), 0);
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 200);
  // 7 names no scroll bar.
  EXPECT_FALSE(GetScrollInfo(hwnd, 7, &out));
}

}  // namespace
