// Spin controls: arrows beside (or inside the end of) a buddy edit that
// step a number within a range and tell the parent as the platform's
// up-down control does.
#include "qvn/ui/spin.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <optional>

#include "qvn/ui/app.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/window.h"
#include "ui/window_internal.h"

namespace qvn {

// Steps a number on a mouse press or on an Up or Down key in the buddy edit, asking before the
// change and telling after it. Both inputs end in step(), which takes the value from pos(), lets
// the callback and then the parent's WM_NOTIFY handler refuse, stores through setPos() and sends
// the scroll messages. With UDS_SETBUDDYINT the buddy's text is a second copy of the value, so
// pos() reads it back first. An event filter on the buddy brings the keys and keeps the arrows
// aligned. SpinMessage offers the same methods as UDM_ messages.
SpinControl::SpinControl(QWidget* parent, int32_t id, QLineEdit* buddy, uint32_t style)
    : QWidget(parent), buddy_(static_cast<QObject*>(buddy)), style_(style) {
  setFocusPolicy(Qt::NoFocus);
  if (id) SetDlgCtrlID(this, id);
  if (buddy) {
    buddy->installEventFilter(this);
    Align();
  }
}

SpinControl::~SpinControl() {
  if (buddy_) buddy_->removeEventFilter(this);
}

QSize SpinControl::sizeHint() const { return (style_ & UDS_HORZ) ? QSize(32, 16) : QSize(16, 22); }

// min may be greater than max, which step() takes as turned arrows, so both are kept as given and
// only the clamp sorts them. The buddy's text is not rewritten here.
void SpinControl::setRange(int32_t min, int32_t max) {
  min_ = min;
  max_ = max;
  pos_ = std::clamp(pos_, std::min(min_, max_), std::max(min_, max_));
}

QString SpinControl::formatPos(int32_t pos) const {
  QString digits = QString::number(pos < 0 ? -int64_t(pos) : int64_t(pos));
  // Working from the right keeps the places still to come valid: 1234567 gets a comma at 4, then
  // at 1, and becomes 1,234,567.
  if (!(style_ & UDS_NOTHOUSANDS))
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ',');
  return pos < 0 ? "-" + digits : digits;
}

void SpinControl::setPos(int32_t pos) {
  pos_ = std::clamp(pos, std::min(min_, max_), std::max(min_, max_));
  if (QLineEdit* b = buddy(); b && (style_ & UDS_SETBUDDYINT)) b->setText(formatPos(pos_));
}

// A number typed into the buddy replaces pos_, clamped; text that is no number leaves the last
// value. The text itself stays: in a range of 0 to 10 a typed 25 gives 10 while the edit still
// shows 25.
int32_t SpinControl::pos() {
  if (QLineEdit* b = buddy(); b && (style_ & UDS_SETBUDDYINT))
    if (const std::optional<int64_t> typed = ui::FieldInteger(b->text(), true))
      pos_ = static_cast<int32_t>(std::clamp<int64_t>(*typed, std::min(min_, max_), std::max(min_, max_)));
  return pos_;
}

bool SpinControl::step(int32_t delta) {
  // A range given high to low turns the arrows round.
  if (min_ > max_) delta = -delta;
  const int32_t from = pos();
  const uint32_t self = WindowHandleOf(this);
  if (onDeltaPos && onDeltaPos(from, delta)) return false;
  if (const uint32_t target = ui::NotifyTarget(this)) {
    NMUPDOWN nm{{self, static_cast<uintptr_t>(GetDlgCtrlID(self)), UDN_DELTAPOS}, from, delta};
    if (SendMessage(target, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<intptr_t>(&nm)) != 0) return false;
  }
  const int32_t lo = std::min(min_, max_), hi = std::max(min_, max_);
  // Added in 64 bits because the sum can pass the int32_t limits. Wrapping lands on the opposite
  // end and drops the excess: in 0 to 9, a step of 3 from 8 gives 11 and so 0.
  int64_t to = int64_t(from) + delta;
  if (to < lo || to > hi) {
    if (!(style_ & UDS_WRAP)) return false;
    to = to < lo ? hi : lo;
  }
  setPos(static_cast<int32_t>(to));
  if (onPosChanged) onPosChanged(pos_);
  if (const uint32_t target = ui::NotifyTarget(this)) {
    const uint32_t msg = (style_ & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    // The position has 16 bits in wParam, so 70000 arrives as 4464; UDM_GETPOS32 gives the whole
    // value.
    SendMessage(target, msg, MAKEWPARAM(SB_THUMBPOSITION, static_cast<uint16_t>(pos_)), static_cast<intptr_t>(self));
    SendMessage(target, msg, MAKEWPARAM(SB_ENDSCROLL, 0), static_cast<intptr_t>(self));
  }
  return true;
}

void SpinControl::Align() {
  QLineEdit* edit = buddy();
  if (!edit || !(style_ & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  // The arrows take the end of the buddy; its text keeps clear of them.
  const int w = sizeHint().width();
  const QRect b = edit->geometry();
  if (parentWidget() == edit->parentWidget()) {
    // QRect::right() is the last column inside, hence the + 1: a buddy at 10 with width 100 ends
    // at 109, and arrows 16 wide start at 94.
    setGeometry((style_ & UDS_ALIGNRIGHT) ? b.right() - w + 1 : b.left(), b.top(), w, b.height());
    raise();
  }
  QMargins m = edit->textMargins();
  if (style_ & UDS_ALIGNRIGHT) m.setRight(w);
  else m.setLeft(w);
  edit->setTextMargins(m);
}

// The first half counts up: the right one when horizontal, the top one otherwise. The split must
// match the rectangles in paintEvent, or a press would step against the arrow drawn under it.
bool SpinControl::InFirstHalf(const QPoint& p) const {
  return (style_ & UDS_HORZ) ? p.x() >= width() / 2 : p.y() < height() / 2;
}

void SpinControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOption opt;
  opt.initFrom(this);
  const bool horizontal = (style_ & UDS_HORZ) != 0;
  const QRect first = horizontal ? QRect(width() / 2, 0, width() - width() / 2, height())
                                 : QRect(0, 0, width(), height() / 2);
  const QRect second = horizontal ? QRect(0, 0, width() / 2, height())
                                  : QRect(0, height() / 2, width(), height() - height() / 2);
  for (int half = 0; half < 2; ++half) {
    QStyleOptionButton button;
    button.initFrom(this);
    button.rect = half == 0 ? first : second;
    const bool down = pressed_ == (half == 0 ? 1 : -1);
    button.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &button, &p, this);
    QStyleOption arrow = opt;
    arrow.rect = button.rect.adjusted(3, 2, -3, -2);
    const QStyle::PrimitiveElement e = horizontal ? (half == 0 ? QStyle::PE_IndicatorArrowRight
                                                               : QStyle::PE_IndicatorArrowLeft)
                                                  : (half == 0 ? QStyle::PE_IndicatorArrowUp
                                                               : QStyle::PE_IndicatorArrowDown);
    style()->drawPrimitive(e, &arrow, &p, this);
  }
}

void SpinControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  pressed_ = InFirstHalf(event->position().toPoint()) ? 1 : -1;
  update();
  step(pressed_);
}

void SpinControl::mouseReleaseEvent(QMouseEvent*) {
  pressed_ = 0;
  update();
}

bool SpinControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == buddy_.data() && buddy()) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
        Align();
        break;
      case QEvent::KeyPress:
        if (style_ & UDS_ARROWKEYS) {
          const int key = static_cast<QKeyEvent*>(event)->key();
          if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? 1 : -1);
            // Consumed, so the edit does not act on the key as well.
            return true;
          }
        }
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

namespace ui {

intptr_t SpinMessage(QWidget* w, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
  auto* spin = dynamic_cast<SpinControl*>(w);
  handled = spin != nullptr;
  if (!spin) return 0;
  switch (msg) {
    case UDM_SETRANGE:
      // The minimum is in the high word and the maximum in the low one, both signed: 0xFF9C0064
      // means -100 to 100.
      spin->setRange(static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))),
                     static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))));
      return 0;
    case UDM_GETRANGE:
      return MAKELPARAM(static_cast<uint16_t>(spin->maximum()), static_cast<uint16_t>(spin->minimum()));
    case UDM_SETRANGE32: spin->setRange(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam)); return 0;
    case UDM_GETRANGE32:
      if (wParam) *reinterpret_cast<int32_t*>(wParam) = spin->minimum();
      if (lParam) *reinterpret_cast<int32_t*>(lParam) = spin->maximum();
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      // Read before setPos() overwrites the buddy's text, so the returned value includes what the
      // user had typed.
      const int32_t old = spin->pos();
      spin->setPos(msg == UDM_SETPOS ? static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)))
                                     : static_cast<int32_t>(lParam));
      return old;
    }
    case UDM_GETPOS: return static_cast<uint16_t>(spin->pos());
    case UDM_GETPOS32: return spin->pos();
    case UDM_GETBUDDY: return spin->buddy() ? WindowHandleOf(spin->buddy()) : 0;
    default: handled = false; return 0;
  }
}

}  // namespace ui

}  // namespace qvn
