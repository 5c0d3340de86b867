/*
 * Tests the application layer inside one process: creating the Qt application, mapping widgets to
 * numeric handles and back, ownership of a library's forms, key state, the wait cursor and the
 * help log. The tests share process-wide state, namely the single QApplication, the key flags, the
 * override cursor and environment variables. So they call EnsureApplication before touching
 * widgets or cursors, and those that depend on leftover state reset it or skip themselves.
 */
#include "qvn/ui/app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QWidget>
#include <cstdlib>

#include "qvn/memory/handles.h"
#include "testenv.h"

namespace {

using namespace qvn;

TEST(Application, ChoosesOffscreenWithoutDisplayAndStaysOne) {
  // Qt picks its platform plugin when the application object is constructed, so clearing the
  // variables below would have no effect once one exists.
  if (QCoreApplication::instance()) GTEST_SKIP() << "needs a process of its own";
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  QApplication* app = EnsureApplication();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
  EXPECT_EQ(EnsureApplication(), app);
  EXPECT_EQ(QCoreApplication::instance(), app);
}

TEST(WindowHandles, LiveWidgetsResolveAndDeletedOnesDoNot) {
  ASSERT_NE(EnsureApplication(), nullptr);
  // Zero stands for "no window" in both directions: null maps to 0, and 0 maps back to null.
  EXPECT_EQ(WindowHandleOf(nullptr), 0u);
  EXPECT_EQ(WidgetFromHandle(0), nullptr);

  auto* a = new QWidget;
  auto* b = new QWidget(a);
  const uint32_t ha = WindowHandleOf(a);
  const uint32_t hb = WindowHandleOf(b);
  ASSERT_NE(ha, 0u);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(KindOfHandle(ha), HandleKind::Window);
  EXPECT_EQ(WindowHandleOf(a), ha);  // stable
  EXPECT_EQ(WidgetFromHandle(ha), a);
  EXPECT_EQ(WidgetFromHandle(hb), b);
  EXPECT_EQ(WidgetFromHandle(ha ^ (1u << 28)), nullptr);  // another kind
  EXPECT_EQ(WidgetFromHandle(ha + 7), nullptr);            // made up

  delete a;  // takes b with it
  EXPECT_EQ(WidgetFromHandle(ha), nullptr);
  EXPECT_EQ(WidgetFromHandle(hb), nullptr);
  QWidget c;  // may reuse a slot, never a handle
  const uint32_t hc = WindowHandleOf(&c);
  // A stale handle must not resolve to a newer widget, even if that widget takes over the storage
  // of a deleted one.
  EXPECT_NE(hc, ha);
  EXPECT_NE(hc, hb);
  EXPECT_EQ(WidgetFromHandle(ha), nullptr);
  EXPECT_EQ(WidgetFromHandle(hc), &c);
}

TEST(WindowHandles, ForegroundIsTheActiveWindow) {
  ASSERT_NE(EnsureApplication(), nullptr);
  EXPECT_EQ(ForegroundWindow(), 0u);
  QWidget w;
  w.show();
  // Activation can arrive as an event, so the queue is drained before the foreground window is
  // read.
  QApplication::setActiveWindow(&w);
  ProcessPendingEvents();
  EXPECT_EQ(ForegroundWindow(), WindowHandleOf(&w));
}

TEST(LibraryAppTest, DeleteFormsDeletesThoseStillAlive) {
  ASSERT_NE(EnsureApplication(), nullptr);
  LibraryApp app("TSY_DLL");
  EXPECT_EQ(app.name(), "TSY_DLL");

  // A QPointer turns null when its widget is destroyed, so the checks below can observe a deletion
  // without touching freed memory.
  QPointer<QWidget> owner = new QWidget;
  app.setOwnerWindow(WindowHandleOf(owner));
  EXPECT_EQ(app.ownerWidget(), owner.data());

  QPointer<QWidget> first = new QWidget;
  QPointer<QWidget> gone = new QWidget;
  QPointer<QWidget> child = new QWidget(first);  // dies with its parent
  app.adopt(first);
  app.adopt(gone);
  app.adopt(child);
  app.adopt(first);  // twice: still once
  // Deleted behind the app's back while still adopted, so deleteForms has to notice that this
  // entry is dead.
  delete gone.data();
  app.deleteForms();  // must not delete anything twice
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(child.isNull());
  app.deleteForms();  // nothing left

  // The owner window was set but not adopted, so deleteForms left it alone and the test deletes it
  // itself.
  delete owner.data();
  EXPECT_EQ(app.ownerWidget(), nullptr);

  QPointer<QWidget> kept = new QWidget;
  {
    LibraryApp module("PAVO_DLL");
    module.adopt(kept);
  }  // freed with its module
  EXPECT_TRUE(kept.isNull());
}

TEST(KeyState, OverrideAndEscapeFlag) {
  ASSERT_NE(EnsureApplication(), nullptr);
  SetKeyStateForTest(false, false, false);  // an earlier test's Escape key counts too
  EXPECT_FALSE(EscapePressedSinceLastQuery());
  // The arguments are Shift, Ctrl and Escape, in that order.
  SetKeyStateForTest(true, false, true);
  EXPECT_TRUE(ShiftDown());
  EXPECT_FALSE(CtrlDown());
  EXPECT_TRUE(EscapePressedSinceLastQuery());
  EXPECT_FALSE(EscapePressedSinceLastQuery());  // the query clears it
  SetKeyStateForTest(false, true, false);
  EXPECT_FALSE(ShiftDown());
  EXPECT_TRUE(CtrlDown());
}

TEST(WaitCursor, NestsAndIgnoresAnUnmatchedEnd) {
  ASSERT_NE(EnsureApplication(), nullptr);
  EndWaitCursor();  // nothing to end
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  {
    WaitCursor outer;
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    {
      // Ending the inner scope undoes one level, so the outer wait cursor must remain.
      WaitCursor inner;
    }
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(HelpRequests, LoggedAsJsonLinesWhenAsked) {
  EXPECT_TRUE(Help(0, "Lorvex4.hlp", HelpCommand::Contents));  // no log: quietly done
  const std::string log = test::MakeTempDir("help") + "/help.jsonl";
  // Set after a Help call has already run, so the path has to be looked up per call, not cached
  // from the first.
  setenv("QVN_HELP_LOG", log.c_str(), 1);
  EXPECT_TRUE(Help(3, "tsly4.hlp", HelpCommand::Context, 1201));
  // The second byte of 表 in CP932 is 0x5C, the backslash code. The text must become UTF-8 before
  // JSON escaping: the real separator is doubled, while the trail byte vanishes into the
  // character.
  EXPECT_TRUE(Help(0, "C:\\\x95\x5c.hlp", HelpCommand::Key, 0, "\x8c\x78"));  // 表, 警
  EXPECT_TRUE(Help(0, "a.hlp", HelpCommand::ContextPopup, 7));
  EXPECT_TRUE(Help(0, "a.hlp", HelpCommand::Quit));
  unsetenv("QVN_HELP_LOG");
  EXPECT_EQ(test::ReadFile(log),
            "{\"file\":\"tsly4.hlp\",\"command\":\"context\",\"context\":1201,\"key\":\"\",\"owner\":3}\n"
            "{\"file\":\"C:\\\\表.hlp\",\"command\":\"key\",\"context\":0,\"key\":\"\xe8\xad\xa6\",\"owner\":0}\n"
            "{\"file\":\"a.hlp\",\"command\":\"popup\",\"context\":7,\"key\":\"\",\"owner\":0}\n"
            "{\"file\":\"a.hlp\",\"command\":\"quit\",\"context\":0,\"key\":\"\",\"owner\":0}\n");
}

}  // namespace
