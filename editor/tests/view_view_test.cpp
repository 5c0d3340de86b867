// The layout view: scroll sizes, painting into its window, mouse input to
// the engine, and the engine's picture services.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QCursor>
#include <QImage>
#include <QTest>
#include <functional>
#include <vector>

#include "edit_clipboard.h"
#include "edit_commands.h"
#include "edit_mouse.h"
#include "edit_undo.h"
#include "engine_memory.h"
#include "item_dispatch.h"
#include "layout_context.h"
#include "main_frame.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/app.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/input.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"
#include "qvn/imaging.h"
#include "qvn/ui/modal.h"
#include "testenv.h"
#include "tsly_doc.h"
#include "tsly_preview.h"
#include "tsly_print.h"
#include "tsly_view.h"
#include "tsy_file_dialog.h"

using namespace tsly;

namespace {

int ItemCount(const LayoutContext* ctx) {
  int n = 0;
  const LayoutPage* page = LayoutCurrentPage(ctx);
  for (const ItemNode* node = page ? EngineGet<ItemNode>(page->items) : nullptr; node;
       node = EngineGet<ItemNode>(node->next))
    ++n;
  return n;
}

void Drag(uint32_t hwnd, int x1, int y1, int x2, int y2) {
  qvn::SendMessage(hwnd, qvn::WM_LBUTTONDOWN, qvn::MK_LBUTTON, qvn::PointToLParam(x1, y1));
  qvn::SendMessage(hwnd, qvn::WM_MOUSEMOVE, qvn::MK_LBUTTON, qvn::PointToLParam((x1 + x2) / 2, (y1 + y2) / 2));
  qvn::SendMessage(hwnd, qvn::WM_MOUSEMOVE, qvn::MK_LBUTTON, qvn::PointToLParam(x2, y2));
  qvn::SendMessage(hwnd, qvn::WM_LBUTTONUP, 0, qvn::PointToLParam(x2, y2));
}

// The frame shown at a size, with its first paint done.
void Show(CMainFrame& frame, int width, int height) {
  frame.resize(width, height);
  frame.show();
  QApplication::processEvents();
}

// The frame's layout shown at a zoom, painted.
void ZoomTo(CMainFrame& frame, int32_t zoom) {
  frame.document()->context()->zoom = zoom;
  frame.view()->UpdateScrollSizes();
  frame.view()->Invalidate();
  qvn::UpdateWindow(frame.view()->hwnd());
}

}  // namespace

TEST(TslyView, APostcardAtTwoHundredPercentScrollsSevenFiftyFiveByElevenEighteen) {
  const ScrollSize s = PageScrollSize(1000, 1480, 96, 96, 200, 0, 0, false);
  EXPECT_EQ(s.cx, 755);
  EXPECT_EQ(s.cy, 1118);
  const ScrollSize r = PageScrollSize(1000, 1480, 96, 96, 200, 0, 0, true);
  EXPECT_EQ(r.cx, 765);
  EXPECT_EQ(r.cy, 1128);
  // An item beyond the paper's right edge widens the scroll size.
  EXPECT_EQ(PageScrollSize(1000, 1480, 96, 96, 100, 900, 10, false).cx, 900);
}

TEST(TslyView, TheFrameShowsThePageAndTheMouseDrawsAShapeThatUndoTakesBack) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame, 800, 700);
  LayoutContext* ctx = frame.document()->context();
  ASSERT_NE(ctx, nullptr);
  const uint32_t view = frame.view()->hwnd();
  qvn::UpdateWindow(view);
  const QImage* buffer = qvn::WindowBackBuffer(view);
  ASSERT_NE(buffer, nullptr);
  ASSERT_FALSE(buffer->isNull());
  EXPECT_EQ(frame.windowTitle(), QString::fromUtf8("ﾃｯｻﾘｰ32 - 新規"));

  PageSetTool(LayoutCurrentPage(ctx), kToolRectangle);
  Drag(view, 100, 100, 220, 200);
  EXPECT_EQ(ItemCount(ctx), 1);
  EXPECT_TRUE(frame.document()->IsModified());
  PageSetTool(LayoutCurrentPage(ctx), kToolEllipse);
  Drag(view, 120, 260, 260, 330);
  EXPECT_EQ(ItemCount(ctx), 2);
  qvn::UpdateWindow(view);
  // The shapes' outlines are drawn in the back buffer (black pixels inside the page).
  int dark = 0;
  for (int y = 100; y < 340 && y < buffer->height(); ++y)
    for (int x = 100; x < 270 && x < buffer->width(); ++x)
      if (qGray(buffer->pixel(x, y)) < 64) ++dark;
  EXPECT_GT(dark, 100);
  if (const char* shot = std::getenv("TSLY_SCREENSHOT")) frame.grab().save(shot);
  LayoutUndo(ctx);
  EXPECT_EQ(ItemCount(ctx), 1);
}

TEST(TslyView, AMouseMoveReportsThePointerPositionThatTheEngineLeaves) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame, 600, 500);
  int32_t seenX = -1, seenY = -1;
  frame.view()->onPosition = [&](int32_t x, int32_t y) { seenX = x, seenY = y; };
  qvn::SendMessage(frame.view()->hwnd(), qvn::WM_MOUSEMOVE, 0, qvn::PointToLParam(150, 150));
  const LayoutPage* page = LayoutCurrentPage(frame.document()->context());
  EXPECT_EQ(seenX, page->mouse.x);
  EXPECT_EQ(seenY, page->mouse.y);
}

TEST(TslyView, TheReducedDisplayCopyHalvesUntilItFitsAndHasEightBits) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  ShellEngineHost host;
  EXPECT_EQ(host.MakeFastDib(0), 0u);
  struct Case {
    int32_t w, h;
    uint16_t bits;
    int32_t ew, eh;
    uint16_t ebits;
  } cases[] = {{1024, 768, 24, 256, 192, 8}, {240, 200, 24, 240, 200, 8}, {300, 100, 8, 150, 50, 8}};
  for (const Case& c : cases) {
    const uint32_t dib = qvn::CreateDib(c.w, c.h, c.bits);
    ASSERT_NE(dib, 0u);
    const uint32_t copy = host.MakeFastDib(dib);
    ASSERT_NE(copy, 0u) << c.w;
    const auto layout = qvn::ParseDibHandle(copy);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->width, c.ew);
    EXPECT_EQ(layout->height, c.eh);
    EXPECT_EQ(layout->bitCount, c.ebits);
    GlobalFree(copy);
    GlobalFree(dib);
  }
}

TEST(TslyFrame, FileOpenAsksFirstAndCancelKeepsTheLayoutWhileNoStartsANewOne) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame, 600, 500);
  const uint32_t view = frame.view()->hwnd();
  PageSetTool(LayoutCurrentPage(frame.document()->context()), kToolRectangle);
  Drag(view, 100, 100, 200, 200);
  ASSERT_EQ(ItemCount(frame.document()->context()), 1);
  int answer = qvn::IDCANCEL, asked = 0;
  auto old = qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest&) {
    ++asked;
    return answer;
  });
  EXPECT_FALSE(frame.OnFileOpen());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ItemCount(frame.document()->context()), 1);
  EXPECT_TRUE(frame.document()->IsModified());
  answer = qvn::IDNO;
  EXPECT_FALSE(frame.OnFileOpen());  // the dialog ends cancelled without a display
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ItemCount(frame.document()->context()), 0);
  EXPECT_FALSE(frame.document()->IsModified());
  EXPECT_EQ(frame.windowTitle(), QString::fromUtf8("ﾃｯｻﾘｰ32 - 新規"));
  qvn::SetMessageBoxHook(old);
}

TEST(TslyView, ScrollingRepaintsTheWholeViewWithTheRulersAtTheTop) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame, 640, 480);
  const uint32_t view = frame.view()->hwnd();
  qvn::UpdateWindow(view);
  const QImage before = qvn::WindowBackBuffer(view)->copy();
  for (int i = 0; i < 5; ++i) qvn::SendMessage(view, qvn::WM_VSCROLL, qvn::SB_LINEDOWN, 0);
  QApplication::processEvents();
  qvn::UpdateWindow(view);
  const QImage after = qvn::WindowBackBuffer(view)->copy();
  if (const char* shot = std::getenv("TSLY_SCREENSHOT")) after.save(shot);
  EXPECT_EQ(frame.document()->context()->scrollY, 100);
  // The ruler row stays at the top and appears nowhere else; the page
  // under it moved up by the scroll.
  int rulerAgain = 0;
  for (int x = 30; x < 200; ++x) {
    EXPECT_EQ(before.pixel(x, 5), after.pixel(x, 5)) << x;
    if (after.pixel(x, 105) == before.pixel(x, 5)) ++rulerAgain;
  }
  EXPECT_LT(rulerAgain, 100);
  EXPECT_EQ(before.copy(40, 150, 200, 100), after.copy(40, 50, 200, 100));
}

// After any series of scrolls the view equals a fresh paint: nothing of an
// earlier position stays behind (drag feedback included, which lives in the
// back buffer).
TEST(TslyView, AfterScrollingTheViewEqualsAFreshPaint) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame, 640, 480);
  const uint32_t view = frame.view()->hwnd();
  LayoutContext* ctx = frame.document()->context();
  const int32_t tools[] = {kToolRectangle, kToolEllipse, kToolRoundRect, kToolLine};
  for (int i = 0; i < 12; ++i) {
    PageSetTool(LayoutCurrentPage(ctx), tools[i % 4]);
    Drag(view, 60 + i * 25, 60 + i * 20, 120 + i * 25, 130 + i * 20);
  }
  PageSetTool(LayoutCurrentPage(ctx), kToolSelect);
  ZoomTo(frame, 200);
  const struct {
    uint32_t message;
    uint16_t code;
  } steps[] = {{qvn::WM_VSCROLL, qvn::SB_LINEDOWN}, {qvn::WM_VSCROLL, qvn::SB_LINEDOWN},
               {qvn::WM_VSCROLL, qvn::SB_LINEUP},   {qvn::WM_VSCROLL, qvn::SB_PAGEDOWN},
               {qvn::WM_HSCROLL, qvn::SB_LINEDOWN}, {qvn::WM_HSCROLL, qvn::SB_PAGEDOWN},
               {qvn::WM_HSCROLL, qvn::SB_LINEUP},   {qvn::WM_VSCROLL, qvn::SB_PAGEUP},
               {qvn::WM_VSCROLL, qvn::SB_LINEUP},   {qvn::WM_HSCROLL, qvn::SB_TOP}};
  for (const auto& step : steps) {
    qvn::SendMessage(view, step.message, step.code, 0);
    qvn::UpdateWindow(view);
    const QImage scrolled = qvn::WindowBackBuffer(view)->copy();
    frame.view()->Invalidate();
    qvn::UpdateWindow(view);
    ASSERT_EQ(scrolled, *qvn::WindowBackBuffer(view)) << step.message << " " << step.code;
  }
}

TEST(TslyView, AShapeDrawnOnAScrolledPageLandsWhereThePointerWas) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame, 640, 480);
  const uint32_t view = frame.view()->hwnd();
  LayoutContext* ctx = frame.document()->context();
  PageSetTool(LayoutCurrentPage(ctx), kToolRectangle);
  Drag(view, 100, 100, 200, 200);
  qvn::SendMessage(view, qvn::WM_VSCROLL, qvn::SB_LINEDOWN, 0);
  qvn::SendMessage(view, qvn::WM_VSCROLL, qvn::SB_LINEDOWN, 0);
  ASSERT_EQ(ctx->scrollY, 40);
  PageSetTool(LayoutCurrentPage(ctx), kToolRectangle);
  Drag(view, 100, 60, 200, 160);  // the same place on the page
  ASSERT_EQ(ItemCount(ctx), 2);
  const LayoutPage* page = LayoutCurrentPage(ctx);
  const ItemNode* first = EngineGet<ItemNode>(page->items);
  const ItemHeader* a = EngineGet<ItemHeader>(first->item);
  const ItemHeader* b = EngineGet<ItemHeader>(EngineGet<ItemNode>(first->next)->item);
  const Rect32 ra = a->box, rb = b->box;
  EXPECT_EQ(ra.top, rb.top);
  EXPECT_EQ(ra.left, rb.left);
  EXPECT_EQ(ra.bottom, rb.bottom);
}

// Scrolls mixed with edits (new shapes, undo, select all, delete) and drags
// in progress (the feedback lives in the back buffer): after each step the
// view equals a fresh paint.
TEST(TslyView, AfterScrollsMixedWithEditsAndDragsTheViewEqualsAFreshPaint) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame, 640, 480);
  const uint32_t view = frame.view()->hwnd();
  LayoutContext* ctx = frame.document()->context();
  ZoomTo(frame, 200);
  auto scroll = [&](uint32_t message, uint16_t code) { qvn::SendMessage(view, message, code, 0); };
  auto press = [&](int x, int y) { qvn::SendMessage(view, qvn::WM_LBUTTONDOWN, qvn::MK_LBUTTON, qvn::PointToLParam(x, y)); };
  auto move = [&](int x, int y) { qvn::SendMessage(view, qvn::WM_MOUSEMOVE, qvn::MK_LBUTTON, qvn::PointToLParam(x, y)); };
  auto release = [&](int x, int y) { qvn::SendMessage(view, qvn::WM_LBUTTONUP, 0, qvn::PointToLParam(x, y)); };
  auto tool = [&](int32_t t) { PageSetTool(LayoutCurrentPage(ctx), t); };
  const std::vector<std::function<void()>> steps = {
      [&] { tool(kToolRectangle), Drag(view, 100, 100, 220, 180); },
      [&] { scroll(qvn::WM_VSCROLL, qvn::SB_LINEDOWN); },
      [&] { tool(kToolEllipse), Drag(view, 150, 60, 300, 260); },
      [&] { scroll(qvn::WM_HSCROLL, qvn::SB_LINEDOWN); },
      [&] { tool(kToolRectangle), press(200, 200), move(260, 240); },  // a drag in progress
      [&] { scroll(qvn::WM_VSCROLL, qvn::SB_LINEDOWN); },
      [&] { move(300, 280); },
      [&] { scroll(qvn::WM_HSCROLL, qvn::SB_LINEUP); },
      [&] { release(300, 280); },
      [&] { scroll(qvn::WM_VSCROLL, qvn::SB_PAGEDOWN); },
      [&] { LayoutSelectAll(ctx), frame.view()->Invalidate(); },
      [&] { scroll(qvn::WM_VSCROLL, qvn::SB_PAGEUP); },
      [&] { tool(kToolSelect), press(230, 230), move(250, 260); },  // moving the selection
      [&] { scroll(qvn::WM_VSCROLL, qvn::SB_LINEUP); },
      [&] { release(250, 260); },
      [&] { LayoutUndo(ctx), frame.view()->Invalidate(); },
      [&] { scroll(qvn::WM_HSCROLL, qvn::SB_TOP); },
      [&] { LayoutClearSelection(ctx), frame.view()->Invalidate(); },
      [&] { scroll(qvn::WM_VSCROLL, qvn::SB_TOP); },
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i]();
    qvn::UpdateWindow(view);
    const QImage shown = qvn::WindowBackBuffer(view)->copy();
    frame.view()->Invalidate();
    qvn::UpdateWindow(view);
    ASSERT_EQ(shown, *qvn::WindowBackBuffer(view)) << "step " << i;
  }
}

// A drag that scrolls the view at its edge leaves nothing of its outline
// behind: after the scroll and the next moves the view equals a fresh paint
// (which draws the outline where the drag now is).
TEST(TslyView, AutoScrollDuringADragLeavesNoStaleOutline) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame, 640, 480);
  const uint32_t view = frame.view()->hwnd();
  QWidget* widget = qvn::WidgetFromHandle(view);
  ASSERT_NE(widget, nullptr);
  LayoutContext* ctx = frame.document()->context();
  ZoomTo(frame, 200);
  PageSetTool(LayoutCurrentPage(ctx), kToolRectangle);
  qvn::DcRect client{};
  qvn::GetClientRect(view, &client);
  const int bottom = client.bottom;
  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(widget, QPoint(200, 200));
  // To the bottom edge: the view scrolls while the button is down.
  QCursor::setPos(widget->mapToGlobal(QPoint(220, bottom - 3)));
  QTest::mouseMove(widget, QPoint(220, bottom - 3));
  QApplication::processEvents();
  ASSERT_GT(ctx->scrollY, 0) << "the view did not scroll " << qvn::GetAsyncKeyState(qvn::VK_LBUTTON) << " " << QCursor::pos().x() << "," << QCursor::pos().y() << " drag " << LayoutCurrentPage(ctx)->dragMode << " bottom " << bottom << " gp " << widget->mapToGlobal(QPoint(220, bottom - 3)).y();
  QCursor::setPos(widget->mapToGlobal(QPoint(240, bottom - 60)));
  QTest::mouseMove(widget, QPoint(240, bottom - 60));
  QTest::mouseMove(widget, QPoint(250, bottom - 70));
  qvn::UpdateWindow(view);
  const QImage shown = qvn::WindowBackBuffer(view)->copy();
  frame.view()->Invalidate();
  qvn::UpdateWindow(view);
  EXPECT_EQ(shown, *qvn::WindowBackBuffer(view));
  QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(250, bottom - 70));
}

// The wheel scrolls the view: a notch three lines down, with Shift across.
TEST(TslyView, TheMouseWheelScrollsTheView) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame, 640, 480);
  const uint32_t view = frame.view()->hwnd();
  LayoutContext* ctx = frame.document()->context();
  ZoomTo(frame, 200);
  qvn::SendMessage(view, qvn::WM_MOUSEWHEEL, uintptr_t(uint16_t(-120)) << 16, 0);
  EXPECT_EQ(ctx->scrollY, 60);
  qvn::SendMessage(view, qvn::WM_MOUSEWHEEL, (uintptr_t(120) << 16), 0);
  EXPECT_EQ(ctx->scrollY, 0);
  qvn::SendMessage(view, qvn::WM_MOUSEWHEEL, (uintptr_t(uint16_t(-120)) << 16) | qvn::MK_SHIFT, 0);
  EXPECT_EQ(ctx->scrollX, 60);
  EXPECT_EQ(ctx->scrollY, 0);
}

// A view scrolled down and then enlarged until the page fits: the bars go,
// and the page is drawn from the top again where the hit tests find it.
// The view equals a fresh paint (the 100 % command), and a click just inside
// the rectangle's edge as shown selects it.
TEST(TslyView, AnEnlargedViewShowsThePageFromTheTopWhereTheClicksFindIt) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame, 640, 480);
  const uint32_t view = frame.view()->hwnd();
  LayoutContext* ctx = frame.document()->context();
  PageSetTool(LayoutCurrentPage(ctx), kToolRectangle);
  Drag(view, 100, 200, 300, 330);
  ASSERT_EQ(ItemCount(ctx), 1);
  // A thin black outline, whatever style earlier drawings left.
  auto* shape = EngineGet<ShapeItem>(EngineGet<ItemNode>(LayoutCurrentPage(ctx)->items)->item);
  shape->lineColor = 0, shape->flags = 0, shape->lineWidth = 0, shape->lineType = 0;
  PageSetTool(LayoutCurrentPage(ctx), kToolSelect);
  ItemDeselect(ctx, nullptr);
  frame.view()->Invalidate();
  qvn::UpdateWindow(view);
  for (int notch = 0; notch < 2; ++notch)
    qvn::SendMessage(view, qvn::WM_MOUSEWHEEL, uintptr_t(uint16_t(-120)) << 16, 0);
  qvn::UpdateWindow(view);
  ASSERT_EQ(ctx->scrollY, 120);
  frame.resize(900, 900);
  QApplication::processEvents();
  qvn::UpdateWindow(view);
  ASSERT_EQ(qvn::GetScrollPos(view, qvn::SB_VERT), 0);
  const QImage enlarged = qvn::WindowBackBuffer(view)->copy();
  if (const char* shot = std::getenv("TSLY_SCREENSHOT")) enlarged.save(shot);
  // The rectangle's top edge as shown, down the middle of the rectangle.
  int edge = -1;
  for (int y = 30; y < enlarged.height() && edge < 0; ++y)
    if (qGray(enlarged.pixel(200, y)) < 64) edge = y;
  ASSERT_GE(edge, 0);
  ASSERT_TRUE(frame.RunCommand(1317));
  qvn::UpdateWindow(view);
  EXPECT_EQ(enlarged, *qvn::WindowBackBuffer(view));
  qvn::SendMessage(view, qvn::WM_LBUTTONDOWN, qvn::MK_LBUTTON, qvn::PointToLParam(200, edge + 2));
  qvn::SendMessage(view, qvn::WM_LBUTTONUP, 0, qvn::PointToLParam(200, edge + 2));
  EXPECT_EQ(ItemCountSelected(LayoutCurrentPage(ctx)), 1) << "edge shown at " << edge;
}

// Every paint away from the view - the thumbnail a save stores (Ctrl+S), a
// page saved as a picture, printing, the print preview, the file dialog's
// preview of the open file - leaves the view's transform in the page: a
// rectangle dragged right after it lands where the same drag did before.
TEST(TslyView, ADragAfterASaveAPrintOrAPreviewLandsWhereItDidBefore) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  ASSERT_TRUE(qvn::RegisterImagingControlClass());
  const qvn::MessageBoxHook boxes = qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
  const std::string dir = qvn::test::MakeTempDir("offscreen");
  CMainFrame frame(WindowPlacement{});
  Show(frame, 800, 700);
  const uint32_t view = frame.view()->hwnd();
  qvn::UpdateWindow(view);
  LayoutContext* ctx = frame.document()->context();
  const auto dragged = [&] {
    PageSetTool(LayoutCurrentPage(ctx), kToolRectangle);
    Drag(view, 100, 100, 220, 200);
    const LayoutPage* page = LayoutCurrentPage(ctx);
    const ItemNode* last = EngineGet<ItemNode>(page->items);
    while (last && last->next) last = EngineGet<ItemNode>(last->next);
    const Rect32 box = last ? EngineGet<ItemHeader>(last->item)->box : Rect32{};
    LayoutUndo(ctx);
    return box;
  };
  const Rect32 before = dragged();
  ASSERT_GT(before.right - before.left, 200);  // 120 pixels at the view's scale
  const std::string saved = dir + "/card.lay";
  QAction* save = nullptr;
  for (QAction* a : frame.findChildren<QAction*>())
    if (a->shortcut() == QKeySequence(QKeySequence::Save)) save = a;
  ASSERT_NE(save, nullptr);
  const struct {
    const char* name;
    std::function<void()> run;
  } paths[] = {
      {"save", [&] { ASSERT_TRUE(frame.document()->OnSaveDocument(saved, 0)); }},
      {"Ctrl+S", [&] { save->trigger(); }},
      {"save as BMP", [&] { ASSERT_TRUE(frame.SaveByExtension(dir + "/card.bmp", 1)); }},
      {"print",
       [&] {
         setenv("QVN_PRINT_TO", (dir + "/card.pdf").c_str(), 1);
         EXPECT_TRUE(PrintDocument(frame, false));
         unsetenv("QVN_PRINT_TO");
       }},
      {"print preview",
       [&] {
         qvn::SetDialogHook([](QDialog& d) {
           if (QWidget* pages = d.findChild<QWidget*>("preview")) pages->grab();  // the pages drawn
           d.reject();
         });
         EXPECT_TRUE(RunPrintPreview(frame));
         qvn::SetDialogHook({});
       }},
      {"file dialog's preview",
       [&] {
         bool shown = false;
         qvn::SetDialogHook([&](QDialog& d) {
           if (auto* f = dynamic_cast<CTsyFileDialog*>(&d)) {
             f->m_pPreviewCheck->setChecked(true);
             f->OnTimer();
             Q_EMIT f->currentChanged(QString::fromStdString(saved));
             shown = !f->m_pPreviewBox->picture().isNull();
           }
           d.reject();
         });
         EXPECT_FALSE(frame.DoFileSaveAsDialog());
         qvn::SetDialogHook({});
         EXPECT_TRUE(shown);
       }},
  };
  for (const auto& path : paths) {
    // The view painted, nothing of the last path pending.
    QApplication::processEvents();
    qvn::UpdateWindow(view);
    path.run();
    const Rect32 after = dragged();  // at once: no repaint of the view in between
    EXPECT_EQ(after.left, before.left) << path.name;
    EXPECT_EQ(after.top, before.top) << path.name;
    EXPECT_EQ(after.right, before.right) << path.name;
    EXPECT_EQ(after.bottom, before.bottom) << path.name;
  }
  qvn::SetMessageBoxHook(boxes);
}
