// A close that arrives from another program, as the bus node receives it:
// it goes through the window's own close and never frees a window the layer
// did not make; a child window is never closed from outside.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QWidget>

#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/window.h"

namespace {

using namespace qvn;

constexpr uint32_t kClose = 0x0010;

// A program's main window: made by the program, asked before it closes.
class MainWindow : public QWidget {
 public:
  bool allow = true;
  int asked = 0;

 protected:
  void closeEvent(QCloseEvent* e) override {
    ++asked;
    if (allow) e->accept();
    else e->ignore();
  }
};

void Settle() {
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class CloseFromOutsideTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(EnsureApplication()); }
  static void SetUpTestSuite() {
    WindowClass cls;
    cls.proc = [](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) { return DefWindowProc(h, m, w, l); };
    RegisterWindowClass("CLOSETESTFRAME", cls);
  }
};

TEST_F(CloseFromOutsideTest, AProgramsOwnWindowRunsItsCloseAndIsNeverFreedByTheLayer) {
  for (const bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    MainWindow onStack;  // freed by its scope alone: a second free would abort
    onStack.allow = allow;
    onStack.show();
    const uint32_t h = WindowHandleOf(&onStack);
    BusReceiveMessage(h, kClose, 0, 0);
    Settle();
    EXPECT_EQ(onStack.asked, 1);
    EXPECT_EQ(onStack.isVisible(), !allow);
    EXPECT_TRUE(IsWindow(h));
  }
  auto* onHeap = new MainWindow;
  QPointer<MainWindow> alive(onHeap);
  onHeap->show();
  BusReceiveMessage(WindowHandleOf(onHeap), kClose, 0, 0);
  Settle();
  ASSERT_TRUE(alive) << "the layer freed a window it did not make";
  EXPECT_EQ(onHeap->asked, 1);
  delete onHeap;
}

TEST_F(CloseFromOutsideTest, AChildWindowStaysWhileItsFrameLives) {
  const uint32_t frame = CreateWindowExA(0, "CLOSETESTFRAME", "frame", WS_OVERLAPPEDWINDOW, 0, 0, 80, 60, 0, 0,
                                         nullptr);
  ASSERT_NE(frame, 0u);
  const uint32_t view = CreateWindowExA(0, "CLOSETESTFRAME", "", WS_CHILD | WS_VISIBLE, 0, 0, 40, 40, frame, 0xE900,
                                        nullptr);
  ASSERT_NE(view, 0u);
  EXPECT_EQ(BusReceiveMessage(view, kClose, 0, 0), 0);
  Settle();
  EXPECT_TRUE(IsWindow(view));
  // The frame itself, made by the layer, ends with its children.
  BusReceiveMessage(frame, kClose, 0, 0);
  Settle();
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_FALSE(IsWindow(view));
}

}  // namespace
