// Ending a polyline repaints the tracking rectangle and, with rulers shown,
// the ruler strips where a drag marks its edges.
#include <vector>

#include "edit_mouse.h"
#include "engine_window.h"
#include "page_fixture.h"

namespace {

// Puts a recorder in place of the engine's windows, draws a polyline with two clicks, ends it, and
// looks for the expected rectangles among those recorded. Calls without a rectangle are not kept.
// The list is cleared just before the ending, so repaints from the clicks do not count. The test
// runs with rulers off and on, and the strips must be missing or present accordingly.
class RecordingWindows : public EngineWindows {
 public:
  int32_t InvalidateRect(Handle32, const Rect32* rect, int32_t) override {
    if (rect) rects.push_back(*rect);
    return 1;
  }
  std::vector<Rect32> rects;
};

class RulerStripsTest : public PageFixture, public testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    IdentityTransform();
    SetEngineWindows(&windows_);
  }
  void TearDown() override {
    SetEngineWindows(nullptr);
    PageFixture::TearDown();
  }
  void Click(Point32 p) {
    ASSERT_EQ(LayoutOnMouseDown(0, 0, p.x, p.y, ctx_), 0);
    ASSERT_EQ(LayoutOnMouseUp(0, 0, p.x, p.y, ctx_), 0);
  }
  bool Has(const Rect32& r) const {
    for (const Rect32& q : windows_.rects)
      if (q.left == r.left && q.top == r.top && q.right == r.right && q.bottom == r.bottom) return true;
    return false;
  }
  RecordingWindows windows_;
};

TEST_P(RulerStripsTest, EndingAPolylineRepaintsTheStripsOfTheRulerMarks) {
  ctx_->rulersShown = GetParam();
  ctx_->scrollX = 5;
  ctx_->scrollY = 7;
  PageSetTool(page_, kToolPolyline);
  Click({100, 100});
  Click({200, 150});
  // Copied before the polyline ends, so the expectations rest on the rectangle as it was then.
  const Rect32 t = page_->track;
  windows_.rects.clear();
  ASSERT_EQ(LayoutFinishPolyline(ctx_), 1);
  // The tracking rectangle, one unit less, in client pixels with a pixel around.
  EXPECT_TRUE(Has(Rect32{std::min(t.left, t.right - 1) - 6, std::min(t.top, t.bottom - 1) - 8,
                         std::max(t.left, t.right - 1) - 4, std::max(t.top, t.bottom - 1) - 6}));
  // Each strip is an edge less the scroll offset, two pixels either way, and 18 deep: a right edge
  // at 200 gives 193 to 197.
  const std::vector<Rect32> strips = {
      {t.left - 5 - 2, 0, t.left - 5 + 2, 18}, {t.right - 5 - 2, 0, t.right - 5 + 2, 18},
      {0, t.top - 7 - 2, 18, t.top - 7 + 2}, {0, t.bottom - 7 - 2, 18, t.bottom - 7 + 2}};
  for (const Rect32& s : strips) EXPECT_EQ(Has(s), GetParam() != 0) << s.left << "," << s.top;
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutRulers, RulerStripsTest, testing::Values(0, 1));

}  // namespace
