// The main frame's pure parts: page tabs, zoom entries and typed sizes.
#include <gtest/gtest.h>

#include "layout_context.h"
#include <QApplication>

#include "edit_mouse.h"
#include "engine_memory.h"
#include "item_list.h"
#include "main_frame.h"
#include "qvn/ui/app.h"
#include "tsly_doc.h"

using namespace tsly;

namespace {

// A context with pages in slots 0 .. n - 1.
struct Pages {
  LayoutContext* ctx = LayoutOpen(0, 1);
  explicit Pages(int n) {
    for (int i = 1; i < n; ++i) LayoutAddPage(ctx);
  }
  ~Pages() { LayoutClose(ctx, 0); }
  void MakeCurrent(int slot) {
    ctx->currentPage = ctx->pages[slot];
    ctx->currentIndex = slot;
  }
};

}  // namespace

TEST(TslyPageTabs, WithoutAContextEveryTabIsBlankAndTheBasePageCurrent) {
  PageTabs t;
  t.Update(nullptr, false);
  for (const std::string& l : t.labels) EXPECT_EQ(l, "");
  EXPECT_EQ(t.current, 0);
  EXPECT_EQ(t.first, 0);
}

TEST(TslyPageTabs, FourSlotsShowThreeTabsAndAnEmptyTabAsksForANewPage) {
  Pages p(4);
  ASSERT_EQ(UsedPageCount(p.ctx), 4);
  PageTabs t;
  t.Update(p.ctx, false);
  EXPECT_EQ(t.labels[0], "1");
  EXPECT_EQ(t.labels[2], "3");
  EXPECT_EQ(t.labels[3], "");
  EXPECT_EQ(t.Click(p.ctx, 2 + 4), -2);  // the fifth tab
  EXPECT_EQ(t.Click(p.ctx, 12), -1);     // ">" with slot 10 empty
  EXPECT_EQ(t.first, 0);
  EXPECT_EQ(t.Click(p.ctx, 2 + 1), 2);  // tab "2"
  EXPECT_EQ(t.current, 2);
  EXPECT_EQ(t.Click(p.ctx, 2 + 1), -1);  // already current
  EXPECT_EQ(t.Click(p.ctx, 0), 0);       // "B"
  EXPECT_EQ(t.Click(p.ctx, 0), -1);      // "B" again
}

TEST(TslyPageTabs, BringingPageFifteenIntoViewStartsAtSix) {
  Pages p(16);
  ASSERT_EQ(UsedPageCount(p.ctx), 16);
  p.MakeCurrent(15);
  PageTabs t;
  t.Update(p.ctx, true);
  EXPECT_EQ(t.first, 5);
  EXPECT_EQ(t.labels[0], "6");
  EXPECT_EQ(t.labels[9], "15");
  EXPECT_EQ(t.current, 15);
}

TEST(TslyPageTabs, TheStatusBarShowsTheTabsOfAFrameWithPages) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  frame.resize(700, 500);
  LayoutContext* ctx = frame.document()->context();
  for (int i = 0; i < 3; ++i) LayoutAddPage(ctx);
  frame.UpdatePageStatus(true);
  frame.show();
  QApplication::processEvents();
  EXPECT_EQ(frame.pageTabs().labels[2], "3");
  EXPECT_EQ(frame.pageTabs().current, 3);  // the page added last is current
  if (const char* shot = std::getenv("TSLY_SCREENSHOT")) frame.grab().save(shot);
}

TEST(TslyFrameCombos, ZoomEntriesAndTypedSizes) {
  const int32_t zooms[] = {200, 100, 75, 50, 25};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ZoomOfIndex(i), zooms[i]);
    EXPECT_EQ(ZoomIndexOf(zooms[i]), i);
  }
  EXPECT_EQ(ZoomOfIndex(7), 100);
  EXPECT_EQ(ZoomIndexOf(33), 0);
  struct Case {
    int32_t typed, size;
    bool corrected;
  } cases[] = {{0, 12, true}, {2000, 1024, true}, {1025, 1024, true}, {1024, 1024, false}, {12, 12, false}, {-3, 12, true}};
  for (const Case& c : cases) {
    bool corrected = false;
    EXPECT_EQ(ClampFontSize(c.typed, &corrected), c.size) << c.typed;
    EXPECT_EQ(corrected, c.corrected) << c.typed;
  }
}

// Changing the page by its tab ends a polyline being entered on the page it
// belongs to: the next clicks never reach it from another page.
TEST(TslyPageTabs, AnotherPageEndsThePolylineBeingEntered) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  LayoutContext* ctx = frame.document()->context();
  LayoutAddPage(ctx);
  LayoutPage* base = EngineGet<LayoutPage>(ctx->pages[0]);
  frame.ShowPage(0);
  ASSERT_EQ(LayoutCurrentPage(ctx), base);
  PageSetTool(base, kToolPolyline);
  for (const auto& [x, y] : {std::pair{100, 100}, std::pair{200, 120}}) {
    LayoutOnMouseDown(0, 0, x, y, ctx);
    LayoutOnMouseUp(0, 0, x, y, ctx);
  }
  ASSERT_EQ(base->dragMode, kDragPolyline);
  frame.ShowPage(1);
  EXPECT_EQ(base->dragMode, kDragNone);
  EXPECT_NE(LayoutCurrentPage(ctx), base);
  // Clicks on the new page make nothing of the old polyline.
  frame.ShowPage(0);
  int lines = 0;
  for (ItemNode* n = ListFromId(base->items); n; n = ListNext(n)) ++lines;
  EXPECT_EQ(lines, 1);
}
