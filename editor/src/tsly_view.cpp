#include "tsly_view.h"

#include <algorithm>
#include <cstdlib>

#include <QImage>

#include "cntr_commands.h"
#include "cntr_inplace.h"
#include "cntr_item.h"
#include "display_copies.h"
#include "edit_mouse.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "item_dispatch.h"
#include "item_text.h"
#include "layout_clipboard.h"
#include "layout_context.h"
#include "layout_paint.h"
#include "qvn/gdi/dc.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/printer.h"
#include "qvn/imaging.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/input.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_print.h"

namespace tsly {

namespace {

constexpr const char* kViewClass = "TSLY2VIEW";
constexpr int32_t kLineStep = 20;
constexpr uintptr_t kAutoScrollTimer = 1;

void EnsureViewClass() {
  static bool registered = false;
  if (registered) return;
  qvn::WindowClass cls;
  cls.style = qvn::CS_DBLCLKS;
  // Each view's procedure is installed once its window exists.
  cls.proc = [](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) { return qvn::DefWindowProc(h, m, w, l); };
  registered = qvn::RegisterWindowClass(kViewClass, cls);
}

int32_t SelectedCount(const LayoutPage* page) {
  int32_t n = 0;
  for (const ItemNode* node = page ? EngineGet<ItemNode>(page->items) : nullptr; node;
       node = EngineGet<ItemNode>(node->next))
    if (const ItemHeader* item = EngineGet<ItemHeader>(node->item); item && item->selected) ++n;
  return n;
}

}  // namespace

ScrollSize PageScrollSize(int32_t paperWidth, int32_t paperHeight, int32_t dpiX, int32_t dpiY, int32_t zoom,
                          int32_t itemsRight, int32_t itemsBottom, bool rulers) {
  ScrollSize s{static_cast<int32_t>(int64_t(paperWidth) * dpiX * zoom / 25400),
               static_cast<int32_t>(int64_t(paperHeight) * dpiY * zoom / 25400)};
  s.cx = std::max(s.cx, itemsRight);
  s.cy = std::max(s.cy, itemsBottom);
  if (rulers) s.cx += 10, s.cy += 10;
  return s;
}

CTsy2View::CTsy2View(uint32_t parent, CTsy2Doc* document) : doc_(document) {
  EnsureViewClass();
  hwnd_ = qvn::CreateWindowExA(0, kViewClass, "",
                               qvn::WS_CHILD | qvn::WS_VISIBLE | qvn::WS_HSCROLL | qvn::WS_VSCROLL, 0, 0, 100,
                               100, parent, 0xE900, nullptr);
  if (hwnd_)
    qvn::SetWindowProc(hwnd_, [this](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) { return Proc(h, m, w, l); });
}

CTsy2View::~CTsy2View() {
  DropCache();
  if (hwnd_ && qvn::IsWindow(hwnd_)) {
    qvn::SetWindowProc(hwnd_, [](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) {
      return qvn::DefWindowProc(h, m, w, l);
    });
  }
}

LayoutContext* CTsy2View::Context() const { return doc_ ? doc_->context() : nullptr; }

void CTsy2View::Invalidate() { qvn::InvalidateRect(hwnd_, nullptr, false); }

void CTsy2View::DrawPage(uint32_t dc, bool printing, int32_t printSlot, const qvn::DcRect* area) {
  LayoutContext* ctx = Context();
  if (!ctx) return;
  // A draw set off while another is under way is dropped, not queued.
  if (drawing_) {
    ++skipped_;
    return;
  }
  ++drawing_;
  struct Done {
    int32_t& n;
    LayoutContext* c;
    ~Done() {
      c->paintDc = 0;
      --n;
    }
  } done{drawing_, ctx};
  const int32_t dpiX = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSX), dpiY = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSY);
  if (!printing) NoteScrollOrigin();
  ctx->paintDc = dc;
  if (printing) {
    // The print copy: the same pages drawn without handles, the chosen slot current.
    LayoutContext copy = *ctx;
    copy.noSelectionMarks = 1;
    copy.printing = 1;
    copy.scrollX = copy.scrollY = 0;
    if (printSlot >= 0 && printSlot < kPageSlots && copy.pages[printSlot]) {
      copy.currentPage = copy.pages[printSlot];
      copy.currentIndex = printSlot;
    }
    LayoutPage* page = LayoutCurrentPage(&copy);
    if (!page) return;
    Rect32 target{0, 0, static_cast<int32_t>(int64_t(page->paperWidth) * dpiX / 254),
                  static_cast<int32_t>(int64_t(page->paperHeight) * dpiY / 254)};
    // Page coordinate 0 falls on the paper's edge, not on the printable area's.
    qvn::DcPoint old{};
    qvn::SetWindowOrgEx(dc, qvn::GetDeviceCaps(dc, PHYSICALOFFSETX), qvn::GetDeviceCaps(dc, PHYSICALOFFSETY), &old);
    LayoutPaint(hwnd_, dc, &copy, &target);
    qvn::SetWindowOrgEx(dc, old.x, old.y, nullptr);
    ReportEffectMemoryWarning(hwnd_);
    return;
  }
  LayoutPage* page = LayoutCurrentPage(ctx);
  if (!page) return;
  if (ctx->gridShown) ShowPrintableArea(ctx);
  qvn::DcRect client{};
  qvn::GetClientRect(hwnd_, &client);
  PaintScreen(dc, area ? *area : client, area != nullptr);
}

void CTsy2View::PaintScreen(uint32_t dc, const qvn::DcRect& area, bool contentChanged) {
  LayoutContext* ctx = Context();
  LayoutPage* page = ctx ? LayoutCurrentPage(ctx) : nullptr;
  if (!page) return;
  const int32_t dpiX = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSX), dpiY = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSY);
  // The page at the zoom for this screen, plus the rulers' strip.
  const ScrollSize size = PageScrollSize(page->paperWidth, page->paperHeight, dpiX, dpiY, ctx->zoom, 0, 0,
                                         ctx->rulersShown && !ctx->printing);
  const Rect32 target{0, 0, size.cx, size.cy};
  const int32_t sx = ctx->scrollX, sy = ctx->scrollY;
  // The area in page pixels (the page is drawn in page pixels; the window
  // origin makes the scroll position the client area's top-left).
  const QRect pageArea(area.left + sx, area.top + sy, area.right - area.left, area.bottom - area.top);
  qvn::DcPoint old{};
  if (!EnsureCache(size, dpiX, dpiY)) {
    qvn::SetWindowOrgEx(dc, sx, sy, &old);
    LayoutPaint(hwnd_, dc, ctx, &target);
    qvn::SetWindowOrgEx(dc, old.x, old.y, nullptr);
    return;
  }
  // The content comes from the picture of the page: what a paint was asked
  // for is drawn anew (the layout changed), and the picture is trusted
  // elsewhere only until then; a scroll draws what it has not yet got.
  if (contentChanged) cacheValid_ = QRegion();
  const QRegion missing = QRegion(pageArea).intersected(QRect(0, 0, cache_->width(), cache_->height())) - cacheValid_;
  if (!missing.isEmpty()) {
    const QRect r = missing.boundingRect();
    ctx->scrollX = ctx->scrollY = 0;
    ctx->paintDc = cacheDc_;
    qvn::IntersectClipRect(cacheDc_, r.left(), r.top(), r.right() + 1, r.bottom() + 1);
    const qvn::DcRect fill{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    qvn::FillRect(cacheDc_, &fill, qvn::GetStockObject(qvn::WHITE_BRUSH));
    LayoutPaintParts(hwnd_, cacheDc_, ctx, &target, kPaintContent);
    qvn::SelectClipRgn(cacheDc_, 0);
    ctx->scrollX = sx, ctx->scrollY = sy;
    ctx->paintDc = dc;
    cacheValid_ += r;
  }
  qvn::SetWindowOrgEx(dc, sx, sy, &old);
  const qvn::DcRect logical{pageArea.left(), pageArea.top(), pageArea.left() + pageArea.width(),
                            pageArea.top() + pageArea.height()};
  qvn::FillRect(dc, &logical, qvn::GetStockObject(qvn::WHITE_BRUSH));
  qvn::BitBlt(dc, logical.left, logical.top, logical.right - logical.left, logical.bottom - logical.top, cacheDc_,
              logical.left, logical.top, qvn::SRCCOPY);
  LayoutPaintParts(hwnd_, dc, ctx, &target, kPaintOverlay);
  qvn::SetWindowOrgEx(dc, old.x, old.y, nullptr);
}

bool CTsy2View::EnsureCache(const ScrollSize& size, int32_t dpiX, int32_t dpiY) {
  qvn::SCROLLINFO h{sizeof(qvn::SCROLLINFO), qvn::SIF_RANGE, 0, 0, 0, 0, 0}, v = h;
  qvn::GetScrollInfo(hwnd_, qvn::SB_HORZ, &h);
  qvn::GetScrollInfo(hwnd_, qvn::SB_VERT, &v);
  const int64_t w = std::max<int64_t>(size.cx, int64_t(h.nMax) + 1), ht = std::max<int64_t>(size.cy, int64_t(v.nMax) + 1);
  // A picture of more than 64 MB is not kept: such pages are drawn directly.
  if (w <= 0 || ht <= 0 || w * ht > (int64_t(16) << 20)) {
    DropCache();
    return false;
  }
  if (cache_ && cache_->width() == w && cache_->height() == ht && cacheDpiX_ == dpiX && cacheDpiY_ == dpiY)
    return true;
  DropCache();
  cache_ = std::make_unique<QImage>(static_cast<int>(w), static_cast<int>(ht), QImage::Format_RGB32);
  if (cache_->isNull()) {
    cache_.reset();
    return false;
  }
  cache_->fill(Qt::white);
  cacheDc_ = qvn::CreateImageDC(cache_.get(), dpiX, dpiY, qvn::DT_RASDISPLAY);
  if (!cacheDc_) {
    cache_.reset();
    return false;
  }
  cacheDpiX_ = dpiX, cacheDpiY_ = dpiY;
  return true;
}

void CTsy2View::DropCache() {
  if (cacheDc_) qvn::DeleteDC(cacheDc_);
  cacheDc_ = 0;
  cache_.reset();
  cacheValid_ = QRegion();
}

void ShowPrintableArea(LayoutContext* ctx) {
  // The printer is asked once; later draws use what it said.
  static bool refreshed = false;
  const PrinterMetrics m = GetPrinterMetrics(!refreshed);
  refreshed = true;
  const Rect32 r = ctx->printable;
  if (r.right > r.left && r.bottom > r.top) return;
  if (m.dpiX <= 0 || m.dpiY <= 0) return;
  const int32_t left = m.offsetX * 254 / m.dpiX, top = m.offsetY * 254 / m.dpiY;
  if (left < 1 || top < 1) return;
  ctx->printable = Rect32{left, top, left + m.widthMm * 10, top + m.heightMm * 10};
}

bool CTsy2View::UpdateScrollSizes() {
  LayoutContext* ctx = Context();
  LayoutPage* page = ctx ? LayoutCurrentPage(ctx) : nullptr;
  if (!page) return false;
  const uint32_t dc = qvn::GetDC(hwnd_);
  const int32_t dpiX = dc ? qvn::GetDeviceCaps(dc, qvn::LOGPIXELSX) : 96;
  const int32_t dpiY = dc ? qvn::GetDeviceCaps(dc, qvn::LOGPIXELSY) : 96;
  if (dc) qvn::ReleaseDC(hwnd_, dc);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, right = 0, bottom = 0;
  if (ItemListBounds(EngineGet<ItemNode>(page->items), &x1, &y1, &x2, &y2, 0)) {
    const Matrix3 m = page->header.matrix;
    right = static_cast<int32_t>(x2 * m.m[0] + y2 * m.m[3] + m.m[6] + 0.5);
    bottom = static_cast<int32_t>(x2 * m.m[1] + y2 * m.m[4] + m.m[7] + 0.5);
  }
  const ScrollSize s = PageScrollSize(page->paperWidth, page->paperHeight, dpiX, dpiY, ctx->zoom, right, bottom,
                                      ctx->rulersShown && !ctx->printing);
  qvn::DcRect client{};
  qvn::GetClientRect(hwnd_, &client);
  for (int bar : {qvn::SB_HORZ, qvn::SB_VERT}) {
    qvn::SCROLLINFO si{sizeof(qvn::SCROLLINFO), qvn::SIF_RANGE | qvn::SIF_PAGE, 0, 0, 0, 0, 0};
    si.nMax = (bar == qvn::SB_HORZ ? s.cx : s.cy) - 1;
    si.nPage = static_cast<uint32_t>(std::max(0, bar == qvn::SB_HORZ ? client.right : client.bottom));
    qvn::SetScrollInfo(hwnd_, bar, &si, true);
  }
  // A range that shrank below the position (a larger window, a smaller
  // zoom) moved the position: what is shown was drawn for the old one, and
  // the hit tests and an object active in place go by the new one.
  if (qvn::GetScrollPos(hwnd_, qvn::SB_HORZ) == ctx->scrollX && qvn::GetScrollPos(hwnd_, qvn::SB_VERT) == ctx->scrollY)
    return false;
  NoteScrollOrigin();
  Invalidate();
  UpdateActiveItemRect(ctx);
  return true;
}

void CTsy2View::Scroll(int32_t bar, uint16_t code) {
  qvn::SCROLLINFO si{sizeof(qvn::SCROLLINFO), qvn::SIF_ALL, 0, 0, 0, 0, 0};
  if (!qvn::GetScrollInfo(hwnd_, bar, &si)) return;
  int32_t pos = si.nPos;
  const int32_t page = static_cast<int32_t>(si.nPage);
  switch (code) {
    case qvn::SB_LINEUP: pos -= kLineStep; break;
    case qvn::SB_LINEDOWN: pos += kLineStep; break;
    case qvn::SB_PAGEUP: pos -= page; break;
    case qvn::SB_PAGEDOWN: pos += page; break;
    case qvn::SB_THUMBPOSITION:
    case qvn::SB_THUMBTRACK: pos = si.nTrackPos; break;
    case qvn::SB_TOP: pos = si.nMin; break;
    case qvn::SB_BOTTOM: pos = si.nMax; break;
    default: return;
  }
  pos = std::clamp(pos, si.nMin, std::max(si.nMin, si.nMax - std::max(page, 1) + 1));
  if (pos == si.nPos) return;
  qvn::SetScrollPos(hwnd_, bar, pos, true);
  NoteScrollOrigin();
  ScrollContent();
  // An object active in place moves with the page.
  UpdateActiveItemRect(Context());
}

void CTsy2View::ScrollContent() {
  // Nothing else waiting to be painted: the view is drawn at once from the
  // picture of the page, with the rulers and a drag's feedback over it.
  qvn::DcRect pending{};
  if (!cache_ || qvn::GetUpdateRect(hwnd_, &pending) || drawing_) {
    Invalidate();
    return;
  }
  const uint32_t dc = qvn::GetDC(hwnd_);
  if (!dc) return;
  qvn::DcRect client{};
  qvn::GetClientRect(hwnd_, &client);
  ++drawing_;
  PaintScreen(dc, client, false);
  if (LayoutContext* ctx = Context()) ctx->paintDc = 0;
  --drawing_;
  qvn::ReleaseDC(hwnd_, dc);
}

void CTsy2View::NoteScrollOrigin() {
  if (LayoutContext* ctx = Context()) {
    ctx->scrollX = qvn::GetScrollPos(hwnd_, qvn::SB_HORZ);
    ctx->scrollY = qvn::GetScrollPos(hwnd_, qvn::SB_VERT);
  }
}

intptr_t CTsy2View::Proc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  LayoutContext* ctx = Context();
  const int32_t x = qvn::GET_X_LPARAM(lParam), y = qvn::GET_Y_LPARAM(lParam);
  const uint32_t keys = static_cast<uint32_t>(wParam);
  switch (msg) {
    case qvn::WM_PAINT: {
      qvn::PAINTSTRUCT ps{};
      const uint32_t dc = qvn::BeginPaint(hwnd, &ps);
      // The error flag tells about this redraw only.
      ClearEffectDrawError();
      if (dc) DrawPage(dc, false, -1, &ps.rcPaint);
      qvn::EndPaint(hwnd, &ps);
      CheckActiveItem(ctx);
      ReportEffectMemoryWarning(hwnd);
      return 0;
    }
    case qvn::WM_ERASEBKGND:
      return 1;  // the page painting covers the whole client area
    case qvn::WM_SIZE:
      // The active item's rectangles follow (done already when the
      // position moved).
      if (!UpdateScrollSizes()) UpdateActiveItemRect(ctx);
      break;
    case qvn::WM_SETFOCUS:
      // An object active in place gets the keys: the focus goes on to its
      // window.
      if (FocusActiveItem(ctx)) return 0;
      break;
    case qvn::WM_HSCROLL:
      Scroll(qvn::SB_HORZ, qvn::LOWORD(wParam));
      return 0;
    case qvn::WM_VSCROLL:
      Scroll(qvn::SB_VERT, qvn::LOWORD(wParam));
      return 0;
    case qvn::WM_LBUTTONDOWN:
      // A press while an object is active in place only deactivates it.
      if (ctx && DeactivateActiveItem(ctx)) return 0;
      if (ctx) {
        qvn::SetFocus(hwnd);
        LayoutOnMouseDown(hwnd, keys, x, y, ctx);
        if (onPressed) onPressed();
      }
      return 0;
    case qvn::WM_TIMER:
      if (wParam == kAutoScrollTimer) AutoScrollStep();
      return 0;
    case qvn::WM_MOUSEMOVE:
      if (ctx && !AutoScrollStep()) {
        LayoutOnMouseMove(hwnd, keys, Point32{x, y}, ctx);
        if (LayoutPage* page = LayoutCurrentPage(ctx); page && onPosition) onPosition(page->mouse.x, page->mouse.y);
      }
      return 0;
    case qvn::WM_LBUTTONUP:
      if (ctx) {
        const int32_t before = SelectedCount(LayoutCurrentPage(ctx));
        LayoutOnMouseUp(hwnd, keys, x, y, ctx);
        if (ctx->modified && doc_) doc_->SetModifiedFlag(true);
        if ((before || SelectedCount(LayoutCurrentPage(ctx))) && onReleased) onReleased();
      }
      UpdateScrollSizes();
      return 0;
    case qvn::WM_LBUTTONDBLCLK:
      if (ctx && !ActivateSelectedItem(ctx, hwnd, [doc = doc_] {
            if (doc) doc->SetModifiedFlag(true);
          }))
        LayoutOnDoubleClick(hwnd, keys, x, y, ctx);
      return 0;
    case qvn::WM_RBUTTONUP:
      if (!ctx || !LayoutFinishPolyline(ctx))
        if (onContextMenu) onContextMenu(x, y);
      return 0;
    case qvn::WM_MOUSEWHEEL: {
      // A notch (120) scrolls three lines; with Shift across.
      wheel_ += static_cast<int16_t>(qvn::HIWORD(wParam));
      const int32_t bar = (qvn::LOWORD(wParam) & qvn::MK_SHIFT) ? qvn::SB_HORZ : qvn::SB_VERT;
      for (; wheel_ >= 40; wheel_ -= 40) Scroll(bar, qvn::SB_LINEUP);
      for (; wheel_ <= -40; wheel_ += 40) Scroll(bar, qvn::SB_LINEDOWN);
      return 0;
    }
    case qvn::WM_CLOSE:
      if (onCloseRequest) onCloseRequest();
      return 0;
    case qvn::WM_COMMAND:
      // A menu's, an accelerator's or a program's command; a control's
      // notification names its window in lParam and runs nothing (as at the
      // frame).
      if (onCommand && lParam == 0) {
        onCommand(qvn::LOWORD(wParam));
        return 0;
      }
      break;
    case qvn::WM_DROPFILES:
      if (onDropFiles) onDropFiles(static_cast<uint32_t>(wParam));
      return 0;
    case qvn::WM_SETCURSOR:
      if (LayoutPage* page = ctx ? LayoutCurrentPage(ctx) : nullptr; page && page->cursor) qvn::SetCursor(page->cursor);
      return 0;
    default:
      break;
  }
  return qvn::DefWindowProc(hwnd, msg, wParam, lParam);
}

bool CTsy2View::AutoScrollStep() {
  LayoutContext* ctx = Context();
  LayoutPage* page = ctx ? LayoutCurrentPage(ctx) : nullptr;
  const int32_t mode = page ? page->dragMode : kDragNone;
  const bool dragging = (qvn::GetAsyncKeyState(qvn::VK_LBUTTON) & 0x8000) != 0 &&
                        (mode == kDragCreate || mode == kDragMove || mode == kDragResize ||
                         mode == kDragPolyline || mode == kDragVertex);
  bool scrolled = false;
  qvn::DcPoint p{};
  qvn::DcRect client{};
  if (dragging && qvn::GetCursorPos(&p) && qvn::ScreenToClient(hwnd_, &p) && qvn::GetClientRect(hwnd_, &client)) {
    scrolled |= AutoScrollBar(qvn::SB_HORZ, p.x - client.left, client.right - p.x);
    scrolled |= AutoScrollBar(qvn::SB_VERT, p.y - client.top, client.bottom - p.y);
  }
  qvn::KillTimer(hwnd_, kAutoScrollTimer);
  if (scrolled) qvn::SetTimer(hwnd_, kAutoScrollTimer, 100, nullptr);
  return scrolled;
}

bool CTsy2View::AutoScrollBar(int32_t bar, int32_t fromStart, int32_t toEnd) {
  qvn::SCROLLINFO si{sizeof(qvn::SCROLLINFO), qvn::SIF_ALL, 0, 0, 0, 0, 0};
  if (!qvn::GetScrollInfo(hwnd_, bar, &si) || si.nMax - si.nMin + 1 <= static_cast<int32_t>(si.nPage)) return false;
  int32_t pos = si.nPos;
  if (std::abs(fromStart) < 10) pos -= kLineStep;
  else if (std::abs(toEnd) < 10) pos += kLineStep;
  else return false;
  pos = std::clamp(pos, si.nMin, si.nMax - static_cast<int32_t>(si.nPage) + 1);
  if (pos == si.nPos) return false;
  qvn::SetScrollPos(hwnd_, bar, pos, true);
  NoteScrollOrigin();
  // The repaint draws the drag's feedback where it now is, so the next move
  // erases it as usual (nothing of the old place stays behind).
  ScrollContent();
  return true;
}

int32_t ShellEngineHost::CopyToClipboard(LayoutContext* context) { return ::CopyToClipboard(context); }

int32_t ShellEngineHost::PasteFromClipboard(LayoutContext* context) { return ::PasteFromClipboard(context); }

void ShellEngineHost::DrawClientItem(Handle32 dc, const Rect32& rect, int32_t key, uint32_t document) {
  tsly::DrawClientItem(dc, rect, key, document);
}

int32_t ShellEngineHost::AddRefClientItem(int32_t key) { return tsly::AddRefClientItem(key); }

Handle32 ShellEngineHost::MakeFastDib(Handle32 dib) {
  if (!dib) return 0;
  qvn::ImagingControl control;
  if (control.setDib(dib) != 0) return 0;
  const int32_t bpp = control.bitmapBits();
  const double w = control.bitmapWidth(), h = control.bitmapHeight();
  double f = 1.0;
  while ((w * f > fastBmpSize || h * f > fastBmpSize) && f > 1e-6) f /= 2;
  if (f < 0.9) control.size(static_cast<float>(w * f), static_cast<float>(h * f), bpp > 8 ? 1 : 0);
  if (bpp > 8) control.colorRes(8, 1, 1, 0);
  return control.getDib();
}

int32_t ShellEngineHost::RenderDibRect(Handle32 /*window*/, Handle32 dc, const Rect32& rect, Handle32 dib,
                                       int32_t keepEightBit, int32_t adjust) {
  const int32_t depth = RoundBitDepth(qvn::GetDeviceCaps(dc, qvn::BITSPIXEL) * qvn::GetDeviceCaps(dc, qvn::PLANES));
  if (depth > 8) keepEightBit = 1;
  const TsySlot slot = adjust ? TsySlot::RenderGrayDIB : TsySlot::RenderDIB;
  // The screen takes the picture from its display copy; the copy is made by
  // this same painting, so its pixels are the ones painted directly.
  return PaintFromDisplayCopy(dc, rect, dib, keepEightBit, adjust, [&](Handle32 target, const Rect32& at) {
    const qvn::DcRect r{at.left, at.top, at.right, at.bottom};
    qvn::FillRect(target, &r, qvn::GetStockObject(qvn::WHITE_BRUSH));
    return TsyDll::Instance().Call<int32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(
        slot, target, dib, at.left, at.top, at.right - at.left, at.bottom - at.top, keepEightBit);
  });
}

}  // namespace tsly
