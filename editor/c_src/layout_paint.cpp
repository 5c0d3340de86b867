#include "layout_paint.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "draw_primitives.h"
#include "engine_util.h"
#include "engine_window.h"
#include "item_common.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_list.h"
#include "layout_context.h"
#include "text_block.h"
#include "matrix.h"
#include "qvn/gdi/gdi.h"
#include "qvn/text/text.h"

namespace {

int32_t g_displayScale = 100;
Rect32 g_rulerCorner{};

// Spacing of the ruler's centimetre ticks and half-centimetre ticks.
constexpr int32_t kRulerStep = 100;
constexpr ColorRef kWhite = 0xFFFFFF, kBlack = 0, kGridColour = 0xC0C0C0, kPrintableColour = 0x0000FF;

// Cut toward zero and held to the 32-bit range: a page of a file may lie
// billions of pixels across at a printer's or a zoomed display's scale.
int32_t Trunc(double v) { return SaturatingTrunc(v); }

// Device x of a page x and device y of a page y, as the grid and the rulers
// place their lines.
int32_t GridX(const Matrix3& m, int32_t x) { return Trunc((m.m[0] + m.m[3]) * x + m.m[6] + 0.5); }
int32_t GridY(const Matrix3& m, int32_t y) { return Trunc((m.m[1] + m.m[4]) * y + m.m[7] + 0.5); }

void Line(Handle32 dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  qvn::MoveToEx(dc, x1, y1, nullptr);
  qvn::LineTo(dc, x2, y2);
}

// The lines of a grid or a ruler that can paint something: within the area
// being painted (logical units, with a margin for what a line or a label
// reaches) and, for lines, not on the column or row of the line just drawn
// (the same pixels again). A fine grid on a large paper shown small is
// thousands of lines on a few pixels.
class LineFilter {
 public:
  LineFilter(Handle32 dc, int32_t before, int32_t after, bool once = true) : once_(once) {
    qvn::DcRect box{};
    const int32_t kind = qvn::GetClipBox(dc, &box);
    if (kind != qvn::SIMPLEREGION && kind != qvn::COMPLEXREGION) return;
    known_ = true;
    x0_ = int64_t(box.left) - before, x1_ = int64_t(box.right) + after;
    y0_ = int64_t(box.top) - before, y1_ = int64_t(box.bottom) + after;
  }
  bool column(int32_t x) { return take(x, x0_, x1_); }
  bool row(int32_t y) { return take(y, y0_, y1_); }

 private:
  bool take(int32_t at, int64_t from, int64_t to) {
    if (known_ && (at < from || at > to)) return false;
    if (once_ && drawn_ && last_ == at) return false;
    drawn_ = true;
    last_ = at;
    return true;
  }
  bool once_;
  bool known_ = false;
  int64_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
  bool drawn_ = false;
  int32_t last_ = 0;
};

Rect32 ClientArea(Handle32 window, Handle32 dc, const Rect32* rect) {
  Rect32 r{};
  if (rect) return *rect;
  if (Windows().GetClientRect(window, &r)) return r;
  return Rect32{0, 0, qvn::GetDeviceCaps(dc, qvn::HORZRES), qvn::GetDeviceCaps(dc, qvn::VERTRES)};
}

// The paper: erased client area, the sheet with its frame and drop shadow,
// the grid and the printable rectangle.
void DrawPaper(const LayoutContext* context, const LayoutPage* page, Handle32 dc, const Rect32& client) {
  const Matrix3 m = page->header.matrix;
  const bool marks = !context->noSelectionMarks;
  qvn::SetBkMode(dc, qvn::OPAQUE);
  {
    Use pen(dc, qvn::CreatePen(qvn::PS_SOLID, 0, kWhite));
    Use brush(dc, qvn::CreateSolidBrush(kWhite));
    if (marks) {
      const int32_t sx = context->scrollX, sy = context->scrollY;
      qvn::Rectangle(dc, sx, sy, Saturate32(int64_t(sx) + client.right - client.left),
                     Saturate32(int64_t(sy) + client.bottom - client.top));
    }
  }
  const Point32 tl = PageToDevice(page->header, 0, 0);
  const Point32 br = PageToDevice(page->header, page->paperWidth, page->paperHeight);
  {
    Use pen(dc, qvn::CreatePen(qvn::PS_SOLID, 0, kBlack));
    Use brush(dc, qvn::CreateSolidBrush(kWhite));
    qvn::Rectangle(dc, tl.x, tl.y, br.x, br.y);
  }
  DrawDropShadow(dc, Rect32{tl.x, tl.y, br.x, br.y}, marks ? 5 : 2, kBlack);
  if (!marks || !context->gridShown) return;
  // Spacings in page units, wide: the context's grid is any caller's.
  const int64_t gx = int64_t(context->gridX) * 10, gy = int64_t(context->gridY) * 10;
  {
    Use pen(dc, qvn::CreatePen(qvn::PS_DOT, 0, kGridColour));
    if (gx > 0) {
      LineFilter shown(dc, 1, 1);
      const int32_t fx = GridFirstOffset(context->gridOriginX, Saturate32(gx));
      for (int64_t x = fx ? fx : gx; x < page->paperWidth; x += gx) {
        const int32_t dx = GridX(m, static_cast<int32_t>(x));
        if (shown.column(dx)) Line(dc, dx, tl.y + 1, dx, br.y - 1);
      }
    }
    if (gy > 0) {
      LineFilter shown(dc, 1, 1);
      const int32_t fy = GridFirstOffset(context->gridOriginY, Saturate32(gy));
      for (int64_t y = fy ? fy : gy; y < page->paperHeight; y += gy) {
        const int32_t dy = GridY(m, static_cast<int32_t>(y));
        if (shown.row(dy)) Line(dc, tl.x + 1, dy, br.x - 1, dy);
      }
    }
  }
  const Rect32 p = context->printable;
  if (!context->printing && p.right > p.left && p.bottom > p.top) {
    Use pen(dc, qvn::CreatePen(qvn::PS_DOT, 0, kPrintableColour));
    Use brush(dc, qvn::GetStockObject(qvn::NULL_BRUSH), false);
    const Point32 a = PageToDevice(page->header, p.left, p.top);
    const Point32 b = PageToDevice(page->header, p.right, p.bottom);
    qvn::Rectangle(dc, a.x, a.y, b.x, b.y);
  }
}

// The part of the target a paint may change (logical pixels), or none when
// every item is drawn (metafiles, printers).
struct PaintClip {
  bool active = false;
  qvn::DcRect box{};
  int32_t margin = 0;
};

// Whether an item's drawing may reach the clip box: the device rectangle of
// its outline, widened for line widths, arrow heads and selection marks
// (a centimetre of the page and 16 pixels).
bool MayReach(LayoutPage* page, const ItemHeader* item, const PaintClip& clip) {
  if (!clip.active) return true;
  Point32 pts[5];
  {
    ItemTransformScope composed(page, *item);
    ItemOutline(page, item, pts, 0);
  }
  int64_t x1 = pts[0].x, y1 = pts[0].y, x2 = pts[0].x, y2 = pts[0].y;
  for (const Point32& p : pts) {
    x1 = std::min<int64_t>(x1, p.x), y1 = std::min<int64_t>(y1, p.y);
    x2 = std::max<int64_t>(x2, p.x), y2 = std::max<int64_t>(y2, p.y);
  }
  const int64_t m = clip.margin;
  return x1 - m < clip.box.right && x2 + m >= clip.box.left && y1 - m < clip.box.bottom && y2 + m >= clip.box.top;
}

void DrawList(LayoutContext* context, EngineId list, int32_t background, const PaintClip& clip) {
  LayoutPage* page = ContextPage(context);
  for (ItemNode* n = ListFromId(list); n; n = ListNext(n)) {
    ItemHeader* item = ListItem(n);
    if (item && (background < 0 || ItemIsBackground(item) == background) && MayReach(page, item, clip))
      ItemDraw(context, item);
  }
}

void DrawItems(LayoutContext* context, const LayoutPage* page, const PaintClip& clip) {
  const LayoutPage* base = LayoutPageAt(context, 0);
  const bool printing = context->printing != 0;
  const bool skipBase = !base || base == page || (printing && context->basePageNotPrinted) ||
                        (context->noSelectionMarks && !printing) || context->basePageHidden;
  if (!skipBase) DrawList(context, base->items, -1, clip);
  DrawList(context, page->items, 1, clip);
  DrawList(context, page->items, 0, clip);
}

// The ticks of one ruler band: long ones every centimetre from first, short
// ones half-way between; along x for the top band, along y for the left one.
void DrawRulerTicks(Handle32 dc, const Matrix3& m, bool alongX, int32_t first, int32_t limit, int32_t across,
                    int32_t offset) {
  LineFilter shown(dc, 1, 1);
  auto tick = [&](int32_t at, int32_t from) {
    const int32_t d = SaturatingAdd(alongX ? GridX(m, at) : GridY(m, at), offset);
    if (!(alongX ? shown.column(d) : shown.row(d))) return;
    if (alongX) Line(dc, d, across + from, d, across + 15);
    else Line(dc, across + from, d, across + 15, d);
  };
  for (int64_t p = first; p < limit; p += kRulerStep) tick(static_cast<int32_t>(p), 10);
  shown = LineFilter(dc, 1, 1);
  int64_t half = first - kRulerStep / 2;
  if (half < 1) half = first + kRulerStep / 2;
  for (int64_t p = half; p < limit; p += kRulerStep) tick(static_cast<int32_t>(p), 12);
}

void DrawRulerLabels(Handle32 dc, const LayoutContext* context, const LayoutPage* page) {
  const Matrix3 m = page->header.matrix;
  qvn::LOGFONTA lf{};
  lf.lfHeight = 10;
  std::strncpy(lf.lfFaceName, qvn::Sj("ＭＳ ゴシック"), sizeof lf.lfFaceName - 1);
  Use font(dc, qvn::CreateFontIndirectA(&lf));
  const int32_t oldMode = qvn::SetBkMode(dc, qvn::TRANSPARENT);
  const int32_t sx = context->scrollX, sy = context->scrollY;
  char text[16];
  const int32_t fx = GridFirstOffset(context->gridOriginX, kRulerStep);
  int32_t value = -(context->gridOriginX / kRulerStep);
  // A label reaches some 70 pixels right of its tick and 10 below it; a
  // later label on the same place is drawn over an earlier one.
  LineFilter shown(dc, 80, 8, false);
  for (int64_t x = fx; x < page->paperWidth; x += kRulerStep, ++value) {
    const int32_t tick = GridX(m, static_cast<int32_t>(x));
    if (!shown.column(tick)) continue;
    const int32_t n = std::snprintf(text, sizeof text, "%d", value);
    qvn::TextOutA(dc, tick - (value >= 9 ? 4 : 2), sy + 1, text, n);
  }
  const int32_t fy = GridFirstOffset(context->gridOriginY, kRulerStep);
  value = -(context->gridOriginY / kRulerStep);
  shown = LineFilter(dc, 20, 8, false);
  for (int64_t y = fy; y < page->paperHeight; y += kRulerStep, ++value) {
    const int32_t tick = GridY(m, static_cast<int32_t>(y));
    if (!shown.row(tick)) continue;
    const int32_t n = std::snprintf(text, sizeof text, "%d", value);
    qvn::TextOutA(dc, sx + 2, tick - 4, text, n);
  }
  qvn::SetBkMode(dc, oldMode);
}

void DrawRulers(const LayoutContext* context, const LayoutPage* page, Handle32 dc) {
  const Matrix3 m = page->header.matrix;
  const int32_t sx = context->scrollX, sy = context->scrollY;
  const Point32 corner = PageToDevice(page->header, page->paperWidth, page->paperHeight);
  qvn::SetBkMode(dc, qvn::OPAQUE);
  {
    Use brush(dc, qvn::GetSysColorBrush(qvn::COLOR_BTNFACE), false);
    Draw3DFrame(dc, 18, sy + 2, corner.x - 2, sy + 15);
    Draw3DFrame(dc, sx + 2, 18, sx + 15, corner.y - 2);
    Draw3DFrame(dc, sx + 2, sy + 2, sx + 15, sy + 15);
  }
  g_rulerCorner = Rect32{sx + 2, sy + 2, sx + 15, sy + 15};
  for (int32_t y = sy + 3; y < sy + 15; y += 2) qvn::SetPixel(dc, sx + 9, y, kBlack);
  for (int32_t x = sx + 3; x < sx + 15; x += 2) qvn::SetPixel(dc, x, sy + 9, kBlack);
  const int32_t fx = GridFirstOffset(context->gridOriginX, kRulerStep);
  const int32_t fy = GridFirstOffset(context->gridOriginY, kRulerStep);
  const ColorRef colours[2] = {kBlack, qvn::GetSysColor(qvn::COLOR_BTNHIGHLIGHT)};
  for (int32_t offset = 0; offset < 2; ++offset) {
    Use pen(dc, qvn::CreatePen(qvn::PS_SOLID, 0, colours[offset]));
    DrawRulerTicks(dc, m, true, fx, page->paperWidth, sy, offset);
    DrawRulerTicks(dc, m, false, fy, page->paperHeight, sx, offset);
  }
  DrawRulerLabels(dc, context, page);
}

// A paint anywhere but the view (a printer, a picture, a thumbnail, a
// metafile) leaves the page and the context as it found them. The page
// keeps the view's transform and scales between paints for the mouse: a
// drag after a save, a print or a preview would otherwise be placed through
// the other target's transform (the page may be shared with a copy of the
// context that only that paint uses).
class OffscreenPaintScope {
 public:
  OffscreenPaintScope(LayoutContext* context, LayoutPage* page, bool active)
      : context_(active ? context : nullptr), page_(page) {
    if (!context_) return;
    matrix_ = page->header.matrix, inverse_ = page->header.inverse;
    printScale_ = page->printScale, displayScale_ = page->displayScale;
    window_ = context->window, dc_ = context->dc, paintDc_ = context->paintDc;
  }
  ~OffscreenPaintScope() {
    if (!context_) return;
    page_->header.matrix = matrix_, page_->header.inverse = inverse_;
    page_->printScale = printScale_, page_->displayScale = displayScale_;
    context_->window = window_, context_->dc = dc_, context_->paintDc = paintDc_;
  }
  OffscreenPaintScope(const OffscreenPaintScope&) = delete;
  OffscreenPaintScope& operator=(const OffscreenPaintScope&) = delete;

 private:
  LayoutContext* context_;
  LayoutPage* page_;
  Matrix3 matrix_{}, inverse_{};
  double printScale_ = 0, displayScale_ = 0;
  Handle32 window_ = 0, dc_ = 0, paintDc_ = 0;
};

}  // namespace

int32_t LayoutDisplayScale() { return g_displayScale; }
void SetLayoutDisplayScale(int32_t percent) { g_displayScale = percent; }
Rect32 RulerCornerRect() { return g_rulerCorner; }

int32_t GridFirstOffset(int32_t origin, int32_t spacing) {
  if (spacing <= 0) return 0;
  int64_t f = 2 * int64_t(origin % spacing) - origin;
  if (f < 0) f += ((-f + spacing - 1) / spacing) * int64_t(spacing);
  return static_cast<int32_t>(f);
}

PaintMargins LayoutPaintMargins(const LayoutContext* context) {
  if (context->drawingToBitmap || context->printing) return {0, 0};
  if (context->noSelectionMarks) return {5, 5};
  if (context->rulersShown) return {10, 20};
  return {10, 10};
}

Matrix3 LayoutFittedTransform(const LayoutContext* context, const LayoutPage* page, int32_t right, int32_t bottom) {
  Matrix3 m = MatIdentity();
  MatScale(m, g_displayScale / 100.0, g_displayScale / 100.0);
  const PaintMargins pm = LayoutPaintMargins(context);
  const int32_t w = page->paperWidth, h = page->paperHeight;
  if (bottom != 0 && w != 0 && h != 0) {
    const double scale = int64_t(right) * 100 / bottom > int64_t(w) * 100 / h
                             ? (double(bottom) - pm.inner - pm.outer) / h
                             : (double(right) - pm.inner - pm.outer) / w;
    MatScale(m, scale, scale);
  }
  MatTranslate(m, pm.outer, pm.outer);
  return m;
}

Matrix3 LayoutMetafileTransform(const LayoutContext* context, Handle32 dc) {
  const double ppmmX = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSX) / 254.0;
  const double ppmmY = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSY) / 254.0;
  Matrix3 m = MatIdentity();
  MatScale(m, ppmmX, ppmmY);
  MatTranslate(m, -context->printOffsetX * ppmmX, -context->printOffsetY * ppmmY);
  return m;
}

void LayoutPaint(Handle32 window, Handle32 dc, LayoutContext* context, const Rect32* rect) {
  LayoutPaintParts(window, dc, context, rect, kPaintContent | kPaintOverlay);
}

void LayoutPaintParts(Handle32 window, Handle32 dc, LayoutContext* context, const Rect32* rect, uint32_t parts) {
  LayoutPage* page = ContextPage(context);
  if (!page) return;
  const int32_t technology = qvn::GetDeviceCaps(dc, qvn::TECHNOLOGY);
  const bool metafile = ClipboardRendering() || technology == qvn::DT_METAFILE;
  const double ppmmX = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSX) / 254.0;
  const double ppmmY = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSY) / 254.0;
  const Rect32 area = ClientArea(window, dc, rect);

  const OffscreenPaintScope offscreen(context, page, metafile || context->printing || context->drawingToBitmap);
  Matrix3 m = metafile ? LayoutMetafileTransform(context, dc)
                       : LayoutFittedTransform(context, page, area.right, area.bottom);
  Matrix3 inverse;
  MatInvert(m, inverse);
  page->header.matrix = m;
  page->header.inverse = inverse;
  const ItemHeader saved = page->header;
  if (context->printing) {
    MatTranslate(m, context->printOffsetX * ppmmX, context->printOffsetY * ppmmY);
    MatInvert(m, inverse);
    page->header.matrix = m;
    page->header.inverse = inverse;
  }
  qvn::SetMapMode(dc, qvn::MM_TEXT);
  LayoutSetDC(context, window, dc);

  if (parts & kPaintContent) {
    if (!context->printing && !metafile) DrawPaper(context, page, dc, area);
    if (technology == qvn::DT_RASDISPLAY) page->displayScale = m.m[4];
    else page->printScale = m.m[0];
    // On a display only the items that reach the area being painted are
    // drawn.
    PaintClip clip;
    if (technology == qvn::DT_RASDISPLAY && !metafile && !context->drawingToBitmap) {
      const int32_t kind = qvn::GetClipBox(dc, &clip.box);
      clip.active = kind == qvn::SIMPLEREGION || kind == qvn::COMPLEXREGION;
      clip.margin = SaturatingAdd(Trunc(std::abs(m.m[0]) * 100 + std::abs(m.m[4]) * 100), 16);
    }
    DrawItems(context, page, clip);
  }
  if (parts & kPaintOverlay) {
    if (!metafile && context->rulersShown && !context->noSelectionMarks) DrawRulers(context, page, dc);
    const int32_t drag = page->dragMode;
    if (drag == 1 || drag == 2 || drag == 3 || drag == 5) LayoutDrawDragFeedback(context);
  }
  page->header = saved;
  context->dc = 0;
}
