// Scroll information of any window: the values each bar keeps, the bars of
// this layer's windows (shown while their range exceeds their page), Qt
// scroll areas, and scroll-bar controls. Moving a bar sends WM_HSCROLL or
// WM_VSCROLL; the thumb then stays where the window puts it.
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "qvn/ui/controls.h"
#include "qvn/ui/app.h"
#include "ui/window_internal.h"

namespace qvn::ui {

namespace {

// The last position at which a full page still fits: range 0 to 99 with page 10 gives 90. Page 0
// behaves like 1 and gives 99, and a page larger than the range gives the minimum.
int32_t MaxPos(const ScrollValues& v) {
  const int32_t page = static_cast<int32_t>(std::min<uint32_t>(v.page, 0x7FFFFFFF));
  return std::max(v.min, v.max - std::max(page - 1, 0));
}

bool RangeExceedsPage(const ScrollValues& v) {
  // Counted in 64 bits because the distance between two 32-bit limits can overflow. Range 0 to 9
  // holds 10 units, so page 10 needs no bar and page 9 does.
  return v.max > v.min && static_cast<int64_t>(v.max) - v.min + 1 > static_cast<int64_t>(v.page);
}

// The Qt scroll bar that shows a window's bar, if any.
QScrollBar* QtBar(QWidget* w, int which, bool create) {
  if (auto* pw = dynamic_cast<PlatformWindow*>(w)) return pw->bar(which, create);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
    return which == SB_HORZ ? area->horizontalScrollBar() : area->verticalScrollBar();
  }
  return nullptr;
}

void ShowValues(QScrollBar* bar, const ScrollValues& v) {
  if (!bar) return;
  // Without the blocker the changes below could come back through actionTriggered as scroll
  // messages.
  const QSignalBlocker quiet(bar);
  // The range goes first, as Qt would cut the new position to the old limits.
  bar->setRange(v.min, MaxPos(v));
  bar->setPageStep(static_cast<int>(std::clamp<uint32_t>(v.page, 1, 0x7FFFFFFF)));
  bar->setSliderPosition(v.pos);
  bar->setValue(v.pos);
}

// The values behind a bar: a window's own (SB_HORZ, SB_VERT) or a scroll-bar
// control's (SB_CTL, kept in the first slot).
ScrollValues* ValuesOf(uint32_t hwnd, int32_t which) {
  WindowData* d = DataOf(hwnd);
  if (!d) return nullptr;
  // A control is accepted if its widget really is a scroll bar; other windows have no SB_CTL
  // values.
  if (which == SB_CTL) return qobject_cast<QScrollBar*>(WidgetFromHandle(hwnd)) ? &d->bars[0] : nullptr;
  return which == SB_HORZ || which == SB_VERT ? &d->bars[which] : nullptr;
}

QScrollBar* ShownBar(uint32_t hwnd, int32_t which, bool create) {
  QWidget* w = LiveWidget(hwnd);
  if (!w) return nullptr;
  if (which == SB_CTL) return qobject_cast<QScrollBar*>(w);
  return QtBar(w, which, create);
}

// After values changed: the bar shows them, and a window's bar appears or
// goes with its range.
void Refresh(uint32_t hwnd, int32_t which, bool autoShow) {
  ScrollValues* v = ValuesOf(hwnd, which);
  if (!v) return;
  // Without autoShow the bar keeps the state it was given, as ShowScrollBar needs.
  if (which != SB_CTL && autoShow) v->shown = RangeExceedsPage(*v);
  // A window's bar is created the first time it has to be visible; until then its values exist
  // without a widget.
  ShowValues(ShownBar(hwnd, which, which != SB_CTL && v->shown), *v);
  // Showing or hiding a bar changes the client size, so this can resize the buffer and send
  // WM_SIZE before Refresh returns.
  if (auto* pw = PlatformWindowOf(hwnd)) pw->layoutClient();
}

uint16_t CodeOfAction(int action) {
  switch (action) {
    // The vertical names serve both directions: SB_LINERIGHT and SB_PAGERIGHT, for example, have
    // the same values as SB_LINEDOWN and SB_PAGEDOWN.
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
    case QAbstractSlider::SliderToMinimum: return SB_TOP;
    case QAbstractSlider::SliderToMaximum: return SB_BOTTOM;
    default: return SB_THUMBTRACK;
  }
}

}  // namespace

QScrollBar* PlatformWindow::bar(int which, bool create) {
  if (which != SB_HORZ && which != SB_VERT) return nullptr;
  // Needs the handle, because the messages of the bar are addressed to it.
  if (!bars_[which] && create && hwnd_) {
    bars_[which] = new QScrollBar(which == SB_HORZ ? Qt::Horizontal : Qt::Vertical, this);
    bars_[which]->hide();
    ConnectScrollBar(bars_[which], hwnd_, which, false);
  }
  return bars_[which];
}

void PlatformWindow::layoutClient() {
  const WindowData* d = hwnd_ ? DataOf(hwnd_) : nullptr;
  const bool v = d && bars_[SB_VERT] && d->bars[SB_VERT].shown;
  const bool h = d && bars_[SB_HORZ] && d->bars[SB_HORZ].shown;
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  // With a bar extent of 16, a window 200 wide with its vertical bar shown has a client width of
  // 184. The floor at 0 covers windows narrower than the bar.
  const int cw = std::max(0, width() - (v ? extent : 0));
  const int ch = std::max(0, height() - (h ? extent : 0));
  if (bars_[SB_VERT]) {
    // The bar ends where the client area ends, which leaves the corner free when both bars are
    // shown.
    bars_[SB_VERT]->setGeometry(cw, 0, extent, ch);
    bars_[SB_VERT]->setVisible(v);
  }
  if (bars_[SB_HORZ]) {
    bars_[SB_HORZ]->setGeometry(0, ch, cw, extent);
    bars_[SB_HORZ]->setVisible(h);
  }
  // Comes last because it may send WM_SIZE, whose handler can set scroll values and enter this
  // method again. An unchanged size returns at once, which ends such a loop when the size settles.
  resizeBuffer(QSize(cw, ch));
}

void ConnectScrollBar(QScrollBar* bar, uint32_t owner, int which, bool control) {
  const uint32_t msg = which == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
  // Where the message goes: a window's bar tells the window, a control its parent.
  auto send = [bar, owner, msg, control](uint16_t code, int pos) {
    const uint32_t target = control ? NotifyTarget(bar) : owner;
    if (!target) return;
    // The message has room for 16 bits: position 70000 arrives as 4464. A window with a larger
    // range reads the full value through GetScrollInfo with SIF_TRACKPOS.
    DispatchFromEventLoop(target, msg, MAKEWPARAM(code, static_cast<uint16_t>(pos)),
                          control ? static_cast<intptr_t>(owner) : 0);
  };
  // Looked up anew on use, since a handler may change or destroy the window between two messages.
  auto values = [owner, which, control]() { return ValuesOf(owner, control ? SB_CTL : which); };
  QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar, send, values](int action) {
    if (action == QAbstractSlider::SliderNoAction) return;
    const int pos = bar->sliderPosition();
    if (action == QAbstractSlider::SliderMove) {
      // Stored before the message goes out, so the handler can already ask for it.
      if (ScrollValues* v = values()) v->trackPos = pos;
      send(SB_THUMBTRACK, pos);
      return;  // the thumb follows the mouse while it is dragged
    }
    send(CodeOfAction(action), pos);
    send(SB_ENDSCROLL, 0);
    // Qt has moved the slider but not yet taken over the value when this signal comes. Putting the
    // slider on the stored position makes the handler's SetScrollPos decide; if it made none, the
    // thumb stays where it was.
    if (ScrollValues* v = values()) bar->setSliderPosition(v->pos);
  });
  QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [bar, send, values] {
    ScrollValues* v = values();
    const int pos = v ? v->trackPos : bar->sliderPosition();
    send(SB_THUMBPOSITION, pos);
    send(SB_ENDSCROLL, 0);
    // Fetched again after the messages. A window that ignored the release sees the thumb go back
    // to the stored position.
    if ((v = values())) ShowValues(bar, *v);
  });
}

intptr_t ScrollBarControlMessage(QWidget* w, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
  handled = false;
  if (!qobject_cast<QScrollBar*>(w)) return 0;
  const uint32_t hwnd = WindowHandleOf(w);
  ScrollValues* v = ValuesOf(hwnd, SB_CTL);
  if (!v) return 0;
  handled = true;
  switch (msg) {
    case SBM_SETSCROLLINFO: return SetScrollInfo(hwnd, SB_CTL, reinterpret_cast<const SCROLLINFO*>(lParam), wParam != 0);
    case SBM_GETSCROLLINFO: return GetScrollInfo(hwnd, SB_CTL, reinterpret_cast<SCROLLINFO*>(lParam)) ? 1 : 0;
    // The result is the previous position, as from SetScrollPos.
    case SBM_SETPOS: return SetScrollPos(hwnd, SB_CTL, static_cast<int32_t>(wParam), lParam != 0);
    case SBM_GETPOS: return v->pos;
    case SBM_SETRANGE: return SetScrollRange(hwnd, SB_CTL, static_cast<int32_t>(wParam), static_cast<int32_t>(lParam), false);
    case SBM_GETRANGE:
      if (wParam) *reinterpret_cast<int32_t*>(wParam) = v->min;
      if (lParam) *reinterpret_cast<int32_t*>(lParam) = v->max;
      return 1;
    // Clearing the flag tells the caller that the message was not dealt with here.
    default: handled = false; return 0;
  }
}

}  // namespace qvn::ui

namespace qvn {

using namespace ui;

int32_t SetScrollInfo(uint32_t hwnd, int32_t which, const SCROLLINFO* info, bool) {
  ScrollValues* v = ValuesOf(hwnd, which);
  if (!v || !info) return 0;
  if (info->fMask & SIF_RANGE) {
    v->min = info->nMin;
    // A reversed range shrinks to the single value nMin, so the clamp below gets limits in order.
    v->max = std::max(info->nMin, info->nMax);
  }
  if (info->fMask & SIF_PAGE) v->page = info->nPage;
  if (info->fMask & SIF_POS) v->pos = info->nPos;
  // Done after range, page and position are in, as each can move the limit: position 95 in 0 to 99
  // with page 10 becomes 90.
  v->pos = std::clamp(v->pos, v->min, MaxPos(*v));
  // With SIF_DISABLENOSCROLL a bar already shown stays, even if the range now fits the page; a
  // hidden one still appears once it is needed.
  Refresh(hwnd, which, (info->fMask & SIF_DISABLENOSCROLL) == 0 || !v->shown);
  return v->pos;
}

bool GetScrollInfo(uint32_t hwnd, int32_t which, SCROLLINFO* info) {
  const ScrollValues* v = ValuesOf(hwnd, which);
  if (!v || !info) return false;
  if (info->fMask & SIF_RANGE) {
    info->nMin = v->min;
    info->nMax = v->max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = v->page;
  if (info->fMask & SIF_POS) info->nPos = v->pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = v->trackPos;
  return true;
}

int32_t SetScrollPos(uint32_t hwnd, int32_t which, int32_t pos, bool redraw) {
  const ScrollValues* v = ValuesOf(hwnd, which);
  if (!v) return 0;
  // Copied first, because v points at the live values that the call below changes.
  const int32_t previous = v->pos;
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(hwnd, which, &si, redraw);
  return previous;
}

int32_t GetScrollPos(uint32_t hwnd, int32_t which) {
  const ScrollValues* v = ValuesOf(hwnd, which);
  return v ? v->pos : 0;
}

bool SetScrollRange(uint32_t hwnd, int32_t which, int32_t min, int32_t max, bool redraw) {
  if (!ValuesOf(hwnd, which)) return false;
  // Going through SetScrollInfo also pulls the position into the new range and updates the bar.
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, min, max, 0, 0, 0};
  SetScrollInfo(hwnd, which, &si, redraw);
  return true;
}

bool GetScrollRange(uint32_t hwnd, int32_t which, int32_t* min, int32_t* max) {
  const ScrollValues* v = ValuesOf(hwnd, which);
  if (!v) return false;
  if (min) *min = v->min;
  if (max) *max = v->max;
  return true;
}

bool ShowScrollBar(uint32_t hwnd, int32_t which, bool show) {
  if (which == SB_BOTH) return ShowScrollBar(hwnd, SB_HORZ, show) && ShowScrollBar(hwnd, SB_VERT, show);
  ScrollValues* v = ValuesOf(hwnd, which);
  if (!v) return false;
  if (which == SB_CTL) {
    WidgetFromHandle(hwnd)->setVisible(show);
    return true;
  }
  v->shown = show;
  // Passing false keeps the caller's choice; a later SetScrollInfo without SIF_DISABLENOSCROLL
  // decides again from range and page.
  Refresh(hwnd, which, false);
  return true;
}

}  // namespace qvn
