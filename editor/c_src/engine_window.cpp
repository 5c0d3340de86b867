/*
 * Carries invalidation requests from the engine to whichever window service is in force. Windows()
 * chooses on each call between the installed object and the static platform one, so a replacement
 * takes effect at the next request. The polygon and frame helpers work out what to invalidate and
 * send it through that choice. Creating regions and drawing the focus frame go straight to the
 * drawing layer instead.
 */
#include "engine_window.h"

#include <vector>

#include "engine_util.h"
#include "qvn/gdi/gdi.h"
#include "qvn/ui/input.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"

namespace {

// The platform's window layer: the services the engine has unless a test
// installs its own.
class PlatformWindows final : public EngineWindows {
 public:
  int32_t InvalidateRect(Handle32 window, const Rect32* rect, int32_t erase) override {
    // Null is passed on as null, since there is no rectangle to convert.
    if (!rect) return qvn::InvalidateRect(window, nullptr, erase != 0) ? 1 : 0;
    const qvn::DcRect r{rect->left, rect->top, rect->right, rect->bottom};
    return qvn::InvalidateRect(window, &r, erase != 0) ? 1 : 0;
  }
  int32_t InvalidateRgn(Handle32 window, Handle32 region, int32_t erase) override {
    return qvn::InvalidateRgn(window, region, erase != 0) ? 1 : 0;
  }
  void DragAcceptFiles(Handle32 window, int32_t accept) override { qvn::DragAcceptFiles(window, accept != 0); }
  int32_t IsWindow(Handle32 window) override { return qvn::IsWindow(window) ? 1 : 0; }
  int32_t GetClientRect(Handle32 window, Rect32* rect) override {
    qvn::DcRect r;
    if (!rect || !qvn::GetClientRect(window, &r)) return 0;
    *rect = Rect32{r.left, r.top, r.right, r.bottom};
    return 1;
  }
};

PlatformWindows g_platformWindows;
// Borrowed, not owned: nothing here deletes it, and null selects the platform object.
EngineWindows* g_windows = nullptr;

}  // namespace

EngineWindows& Windows() { return g_windows ? *g_windows : g_platformWindows; }
void SetEngineWindows(EngineWindows* windows) { g_windows = windows; }

int32_t InvalidatePolygon(Handle32 window, const Point32* points, int32_t count, int32_t fillMode, int32_t erase) {
  // Fewer than three points enclose no area; the test also keeps a negative count from becoming a
  // huge vector size.
  if (!points || count < 3) return 0;
  std::vector<qvn::DcPoint> pts(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) pts[i] = {points[i].x, points[i].y};
  const uint32_t region = qvn::CreatePolygonRgn(pts.data(), count, fillMode);
  if (!region) return 0;
  const int32_t taken = Windows().InvalidateRgn(window, region, erase);
  // The region was made here and remains ours after the call, so it is released whether or not the
  // window took it.
  qvn::DeleteObject(region);
  return taken;
}

void InvalidateFrameEdges(Handle32 window, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t margin) {
  // Widened first, so that adding 1 cannot overflow. With margin 2, e is 3 and an edge at x = 10
  // gets a strip from 7 to 13.
  const int64_t e = int64_t(margin) + 1;
  auto in = [e](int32_t v) { return SaturatingAdd(v, -e); };
  auto out = [e](int32_t v) { return SaturatingAdd(v, e); };
  // Top, bottom, left, right. Each strip runs e past the corners, so corner handles are covered
  // too.
  const Rect32 strips[4] = {{in(x1), in(y1), out(x2), out(y1)},
                            {in(x1), in(y2), out(x2), out(y2)},
                            {in(x1), in(y1), out(x1), out(y2)},
                            {in(x2), in(y1), out(x2), out(y2)}};
  for (const Rect32& r : strips) Windows().InvalidateRect(window, &r, 0);
}

void DrawFocusFrame(const DRAWITEMSTRUCT* record, int32_t draw) {
  if (!record || !draw) return;
  const qvn::DcRect r = record->rcItem;
  const qvn::DcRect inside{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  qvn::DrawFocusRect(record->hDC, &inside);
}
