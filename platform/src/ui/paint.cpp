// Painting of windows through their back buffers: marking, the paint pass,
// BeginPaint / EndPaint, window contexts, scrolling and update locks.
#include "qvn/ui/paint.h"

#include <QPainter>
#include <QScrollBar>
#include <QPaintEvent>
#include <algorithm>

#include "gdi/gdi_internal.h"
#include "qvn/gdi/gdi.h"
#include "qvn/ui/app.h"
#include "ui/window_internal.h"

namespace qvn {

namespace ui {

namespace {

// Contexts handed out by GetDC(0): memory contexts of the display's resolution.
std::set<uint32_t>& ScreenDcs() {
  // Allocated once and not freed, so the set is still usable while other static objects are being
  // destroyed at exit.
  static auto* s = new std::set<uint32_t>;
  return *s;
}

uint32_t g_lockedWindow = 0;  // LockWindowUpdate's one window

// A region as the closed polygons of its rectangles (the form GDI regions keep).
geom::Figures RegionFigures(const QRegion& r) {
  geom::Figures figs;
  for (const QRect& q : r) {
    // The far edges are left plus width and top plus height because QRect::right() lies one pixel
    // short: x 10 with width 5 gives the edges 10 and 15, where right() gives 14.
    const double l = q.left(), t = q.top(), rr = q.left() + q.width(), b = q.top() + q.height();
    figs.push_back(geom::Figure{{{l, t}, {rr, t}, {rr, b}, {l, b}}, true});
  }
  return figs;
}

}  // namespace

PlatformWindow* PlatformWindowOf(uint32_t hwnd) { return dynamic_cast<PlatformWindow*>(LiveWidget(hwnd)); }

// Marks add up until a paint pass takes them. The part outside the client area is dropped first,
// so a mark that lies wholly outside queues nothing.
void PlatformWindow::invalidate(const QRegion& r, bool erase) {
  const QRegion inside = r & clientRect();
  if (inside.isEmpty()) return;
  invalid_ |= inside;
  // One request with erase is enough: later marks without it do not take the wish back.
  erase_ = erase_ || erase;
  schedulePaint();
}

void PlatformWindow::validate(const QRegion& r) {
  invalid_ -= r;
  if (invalid_.isEmpty()) erase_ = false;
}

// Hands the marked area over and leaves the window unmarked, so marks made while painting start a
// new region. The counter tells runPaintPass that the handler really began to paint.
QRegion PlatformWindow::takeInvalid() {
  QRegion r;
  r.swap(invalid_);
  erase_ = false;
  ++paints_;
  return r;
}

void PlatformWindow::schedulePaint() {
  if (paintPosted_ || !hwnd_) return;
  // With redraw off the marks stay in invalid_; SetRedraw calls this again when it is switched on.
  if (const WindowData* d = DataOf(hwnd_); !d || d->redrawOff) return;
  paintPosted_ = true;
  // Painting waits until the messages already queued have run.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the pass runs, so that a mark made by the WM_PAINT handler can queue the
        // next one.
        paintPosted_ = false;
        Guarded("a paint pass", [this] { runPaintPass(); });
      },
      Qt::QueuedConnection);
}

void PlatformWindow::runPaintPass() {
  const WindowData* d = DataOf(hwnd_);
  if (!d || d->redrawOff || invalid_.isEmpty()) return;
  // Both values are taken before the message goes out. If the counter is unchanged afterwards, the
  // area marked up to here is dropped, while marks the handler added outside it stay.
  const QRegion before = invalid_;
  const int paints = paints_;
  Dispatch(hwnd_, WM_PAINT, 0, 0);
  // A handler that did not paint leaves the area marked; drop it, or the
  // window would be asked to paint for ever.
  if (paints_ == paints && PlatformWindowOf(hwnd_) == this) validate(before);
}

// Asks Qt to copy the buffer to the screen; the window procedure gets no WM_PAINT from this.
void PlatformWindow::showBuffer(const QRegion& r) {
  if (!r.isEmpty()) update(r & clientRect());
}

void PlatformWindow::paintEvent(QPaintEvent* e) {
  // Only copies: the window's own painting ran into the buffer before.
  QPainter p(this);
  for (const QRect& r : e->region() & clientRect()) p.drawImage(r.topLeft(), buffer_, r);
}

void PlatformWindow::resizeBuffer(QSize size) {
  if (size == buffer_.size()) return;
  // Open contexts draw on through a painter of the old image: end it, they
  // open a new one on their next call.
  for (uint32_t hdc : dcs_) {
    if (DeviceContext* dc = DcFromHandle(hdc)) dc->endPainting();
  }
  // Negative sizes become 0. An empty size gives a null image, which is why the copy below tests
  // both images before it opens a painter.
  QImage next(size.expandedTo(QSize(0, 0)), QImage::Format_RGB32);
  next.fill(Qt::white);
  if (!buffer_.isNull() && !next.isNull()) {
    QPainter p(&next);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, buffer_);
  }
  // Taken before buffer_ is replaced, so the subtraction below yields the strip that growth
  // uncovers: from 100x80 to 120x80 that is 20 columns starting at x 100.
  const QRect oldRect = clientRect();
  const bool wider = size.width() != buffer_.width(), taller = size.height() != buffer_.height();
  buffer_ = next;
  invalid_ &= clientRect();
  // The first layouts can come before the widget has a handle, hence the test for 0.
  const WindowData* d = hwnd_ ? DataOf(hwnd_) : nullptr;
  const uint32_t cs = d ? d->cls.style : 0;
  // With CS_HREDRAW or CS_VREDRAW a change along that axis marks the whole client area, even when
  // the window shrinks and no new pixels appear.
  const bool all = ((cs & CS_HREDRAW) && wider) || ((cs & CS_VREDRAW) && taller);
  invalidate(all ? QRegion(clientRect()) : QRegion(clientRect()) - oldRect, true);
  // The message goes out last, when the buffer has its new size, so a WM_SIZE handler can draw
  // into it or resize again.
  if (d && d->created) {
    DispatchFromEventLoop(hwnd_, WM_SIZE, isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
                          MAKELPARAM(static_cast<uint16_t>(size.width()), static_cast<uint16_t>(size.height())));
  }
}

// Switching off stops both the posted paint passes and Qt's own updates, while marks and drawing
// into the buffer go on. Switching on queues a pass for the marks kept and shows what the buffer
// gathered meanwhile.
void SetRedraw(uint32_t hwnd, bool on) {
  WindowData* d = DataOf(hwnd);
  QWidget* w = LiveWidget(hwnd);
  if (!d || !w) return;
  d->redrawOff = on ? 0 : 1;
  w->setUpdatesEnabled(on);
  if (!on) return;
  if (auto* pw = dynamic_cast<PlatformWindow*>(w)) {
    pw->schedulePaint();
    pw->showBuffer(pw->clientRect());
  } else {
    w->update();
  }
}

bool EraseBackground(uint32_t hwnd, uint32_t hdc) {
  const WindowData* d = DataOf(hwnd);
  if (!d || !d->cls.background || !hdc) return false;
  const uint32_t b = d->cls.background;
  // Small values name a system colour (plus one), as window classes give them.
  const uint32_t brush = b <= static_cast<uint32_t>(COLOR_INFOBK) + 1 ? GetSysColorBrush(static_cast<int32_t>(b) - 1) : b;
  DcRect client{};
  GetClientRect(hwnd, &client);
  // The whole client area is filled; in a context from BeginPaint the clip keeps the fill to the
  // marked part.
  return FillRect(hdc, &client, brush) != 0;
}

}  // namespace ui

using namespace ui;

// A null rectangle marks the whole client area. Other Qt widgets have no marks of this layer, so
// they get a plain update and the erase flag has no meaning for them.
bool InvalidateRect(uint32_t hwnd, const DcRect* rect, bool erase) {
  QWidget* w = LiveWidget(hwnd);
  if (!w) return false;
  if (auto* pw = dynamic_cast<PlatformWindow*>(w)) {
    pw->invalidate(rect ? QRegion(ToQRect(*rect)) : QRegion(pw->clientRect()), erase);
  } else {
    rect ? w->update(ToQRect(*rect)) : w->update();
  }
  return true;
}

bool InvalidateRgn(uint32_t hwnd, uint32_t region, bool erase) {
  QWidget* w = LiveWidget(hwnd);
  if (!w) return false;
  if (!region) return InvalidateRect(hwnd, nullptr, erase);
  std::shared_ptr<GdiObject> obj = GdiGet(region);
  // A handle of another kind of object fails without marking anything.
  if (!obj || obj->type != GdiType::Region) return false;
  const QRegion r = RegionOf(*obj);
  if (auto* pw = dynamic_cast<PlatformWindow*>(w)) {
    pw->invalidate(r, erase);
  } else {
    w->update(r);
  }
  return true;
}

bool ValidateRect(uint32_t hwnd, const DcRect* rect) {
  PlatformWindow* pw = PlatformWindowOf(hwnd);
  // Other Qt widgets keep no marks here, so the result just tells whether the window exists.
  if (!pw) return LiveWidget(hwnd) != nullptr;
  pw->validate(rect ? QRegion(ToQRect(*rect)) : QRegion(pw->clientRect()));
  return true;
}

// Reads the marks without clearing them. The bounding box can cover more than is marked: two small
// marks in opposite corners report nearly the whole client area.
bool GetUpdateRect(uint32_t hwnd, DcRect* rect) {
  PlatformWindow* pw = PlatformWindowOf(hwnd);
  const QRect box = pw ? pw->invalid().boundingRect() : QRect();
  if (rect) *rect = box.isEmpty() ? DcRect{} : ToDcRect(box);
  return !box.isEmpty();
}

uint32_t BeginPaint(uint32_t hwnd, PAINTSTRUCT* ps) {
  PlatformWindow* pw = PlatformWindowOf(hwnd);
  if (!pw || !ps) return 0;
  // Read first, because takeInvalid clears the erase flag together with the area.
  const bool erase = pw->eraseWanted();
  const QRegion area = pw->takeInvalid();
  const uint32_t hdc = CreateImageDC(&pw->buffer(), 96, 96, DT_RASDISPLAY);
  if (!hdc) return 0;
  // Drawing is held to the marked area, so a handler may repaint everything without touching the
  // rest of the buffer.
  DcFromHandle(hdc)->state().clip = area;
  pw->openDcs().insert(hdc);
  *ps = PAINTSTRUCT{hdc, false, ToDcRect(area.boundingRect())};
  // Sent once the structure is filled in. A handler that answers 0 has not erased, and fErase then
  // leaves that to the caller.
  if (erase) ps->fErase = Dispatch(hwnd, WM_ERASEBKGND, hdc, 0) == 0;
  return hdc;
}

bool EndPaint(uint32_t hwnd, const PAINTSTRUCT* ps) {
  PlatformWindow* pw = PlatformWindowOf(hwnd);
  // Removing the handle from the window's open contexts also checks that it came from this window;
  // a second EndPaint with the same handle fails here.
  if (!pw || !ps || !pw->openDcs().erase(ps->hdc)) return false;
  DeleteDC(ps->hdc);
  pw->showBuffer(QRegion(ToQRect(ps->rcPaint)));
  return true;
}

bool UpdateWindow(uint32_t hwnd) {
  QWidget* w = LiveWidget(hwnd);
  if (!w) return false;
  if (auto* pw = dynamic_cast<PlatformWindow*>(w)) {
    // Runs the pass at once instead of queueing it. A pass already queued still arrives later,
    // finds no marks and returns.
    pw->runPaintPass();
  } else {
    w->repaint();
  }
  return true;
}

uint32_t GetDC(uint32_t hwnd) {
  if (hwnd == 0) {
    // There is no screen image to draw on: handle 0 gets a memory context, recorded so that
    // ReleaseDC can recognise it.
    const uint32_t hdc = CreateCompatibleDC(0);
    if (hdc) ScreenDcs().insert(hdc);
    return hdc;
  }
  PlatformWindow* pw = PlatformWindowOf(hwnd);
  if (!pw) return 0;
  const uint32_t hdc = CreateImageDC(&pw->buffer(), 96, 96, DT_RASDISPLAY);
  if (hdc) pw->openDcs().insert(hdc);
  return hdc;
}

int32_t ReleaseDC(uint32_t hwnd, uint32_t hdc) {
  if (hwnd == 0) {
    if (!ScreenDcs().erase(hdc)) return 0;
    DeleteDC(hdc);
    return 1;
  }
  PlatformWindow* pw = PlatformWindowOf(hwnd);
  if (!pw || !pw->openDcs().erase(hdc)) return 0;
  DeleteDC(hdc);
  // What was drawn through the context is not recorded, so the whole client area is copied to the
  // screen.
  pw->showBuffer(pw->clientRect());
  return 1;
}

int32_t ScrollWindowEx(uint32_t hwnd, int32_t dx, int32_t dy, const DcRect* scroll, const DcRect* clip,
                       uint32_t updateRegion, DcRect* updateRect, uint32_t flags) {
  PlatformWindow* pw = PlatformWindowOf(hwnd);
  if (!pw) return RGN_ERROR;
  const QRect client = pw->clientRect();
  const QRect area = scroll ? ToQRect(*scroll) & client : client;
  const QRect clipRect = clip ? ToQRect(*clip) & client : client;
  // The destination of the pixels. Scrolling a 100x100 client by dy -10 moves rows 10 to 99 onto
  // rows 0 to 89 and leaves rows 90 to 99 uncovered.
  const QRect moved = area.translated(dx, dy) & clipRect;
  // Qt allows one active painter on an image, so those of open contexts must end before the one
  // below begins.
  for (uint32_t hdc : pw->openDcs()) {
    if (DeviceContext* dc = DcFromHandle(hdc)) dc->endPainting();
  }
  if (!area.isEmpty() && !moved.isEmpty()) {
    // A separate copy is needed because source and destination usually overlap.
    const QImage source = pw->buffer().copy(area);
    QPainter p(&pw->buffer());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setClipRect(moved);
    p.drawImage(area.topLeft() + QPoint(dx, dy), source);
  }
  // Marks inside the scrolled area move with its pixels.
  const QRegion marked = pw->invalid();
  // Kept aside because validate clears the erase flag when no marks remain.
  const bool markedErase = pw->eraseWanted();
  if (!marked.isEmpty()) {
    pw->validate(QRegion(area & clipRect));
    // Marks pushed beyond the clip are lost, as are the pixels they belonged to.
    pw->invalidate((marked & area).translated(dx, dy) & clipRect, markedErase);
  }
  const QRegion uncovered = QRegion(area & clipRect) - moved;
  if (flags & SW_INVALIDATE) pw->invalidate(uncovered, (flags & SW_ERASE) != 0);
  if (updateRect) *updateRect = uncovered.isEmpty() ? DcRect{} : ToDcRect(uncovered.boundingRect());
  if (std::shared_ptr<GdiObject> rgn = updateRegion ? GdiGet(updateRegion) : nullptr;
      rgn && rgn->type == GdiType::Region) {
    // The caller's region object is rewritten in place, so its handle stays the same.
    rgn->region = RegionFigures(uncovered);
    rgn->regionFill = ALTERNATE;
  }
  pw->showBuffer(QRegion(area & clipRect));
  return KindOfRegion(uncovered);
}

bool ScrollWindow(uint32_t hwnd, int32_t dx, int32_t dy, const DcRect* scroll, const DcRect* clip) {
  PlatformWindow* pw = PlatformWindowOf(hwnd);
  if (!pw) return false;
  if (!scroll) {
    // Scrolling the whole client area takes the child windows along.
    for (QObject* o : pw->children()) {
      auto* c = qobject_cast<QWidget*>(o);
      // Separate top-level windows stay put, and so do the window's own scroll bars, which are
      // children of the same widget but frame the client area.
      if (c && !c->isWindow() && c != pw->bar(SB_HORZ, false) && c != pw->bar(SB_VERT, false)) c->move(c->pos() + QPoint(dx, dy));
    }
  }
  return ScrollWindowEx(hwnd, dx, dy, scroll, clip, 0, nullptr, SW_INVALIDATE | SW_ERASE) != RGN_ERROR;
}

bool LockWindowUpdate(uint32_t hwnd) {
  if (hwnd) {
    // One window can be locked at a time. Locking the same one again succeeds, and a lock left by
    // a window that no longer exists may be taken over.
    if (!LiveWidget(hwnd) || (g_lockedWindow && g_lockedWindow != hwnd && LiveWidget(g_lockedWindow))) return false;
    g_lockedWindow = hwnd;
    SetRedraw(hwnd, false);
    return true;
  }
  if (g_lockedWindow) SetRedraw(g_lockedWindow, true);
  g_lockedWindow = 0;
  return true;
}

// The image belongs to the window: the pointer must not be kept beyond the window's life, and its
// size changes with the client area.
const QImage* WindowBackBuffer(uint32_t hwnd) {
  PlatformWindow* pw = PlatformWindowOf(hwnd);
  return pw ? &pw->buffer() : nullptr;
}

}  // namespace qvn
