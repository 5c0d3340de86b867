// Spin controls (up-down controls): two arrow buttons attached to a buddy
// edit. A click or an arrow key in the buddy (UDS_ARROWKEYS) steps the
// position by one within the range: the parent is asked first by WM_NOTIFY
// UDN_DELTAPOS (an NMUPDOWN with the position and the step; a nonzero answer
// refuses the step), the buddy then shows the new number (UDS_SETBUDDYINT;
// with thousands separators unless UDS_NOTHOUSANDS), and the parent gets
// WM_VSCROLL (WM_HSCROLL with UDS_HORZ) with SB_THUMBPOSITION and the
// position, then SB_ENDSCROLL. With UDS_SETBUDDYINT the position is read
// from the buddy's text before each step, so a typed number counts.
// UDS_ALIGNRIGHT puts the arrows inside the right end of the buddy.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "qvn/export.h"
#include "qvn/ui/controls.h"


namespace qvn {

constexpr uint32_t UDS_WRAP = 0x0001, UDS_SETBUDDYINT = 0x0002, UDS_ALIGNRIGHT = 0x0004,
                   UDS_ALIGNLEFT = 0x0008, UDS_AUTOBUDDY = 0x0010, UDS_ARROWKEYS = 0x0020,
                   UDS_HORZ = 0x0040, UDS_NOTHOUSANDS = 0x0080;
constexpr uint32_t UDM_SETRANGE = 0x0465, UDM_GETRANGE = 0x0466, UDM_SETPOS = 0x0467, UDM_GETPOS = 0x0468,
                   UDM_SETBUDDY = 0x0469, UDM_GETBUDDY = 0x046A, UDM_SETRANGE32 = 0x046F,
                   UDM_GETRANGE32 = 0x0470, UDM_SETPOS32 = 0x0471, UDM_GETPOS32 = 0x0472;
constexpr uint32_t UDN_DELTAPOS = static_cast<uint32_t>(-722);
struct NMUPDOWN {
  NMHDR hdr;
  int32_t iPos;
  int32_t iDelta;
};

class QVN_EXPORT SpinControl : public QWidget {
 public:
  // A spin with a control id (0: none) for the buddy (may be null).
  SpinControl(QWidget* parent, int32_t id, QLineEdit* buddy, uint32_t style);
  ~SpinControl() override;

  void setRange(int32_t min, int32_t max);
  int32_t minimum() const { return min_; }
  int32_t maximum() const { return max_; }
  // Sets the position (held to the range) and, with UDS_SETBUDDYINT, the
  // buddy's text; no notification.
  void setPos(int32_t pos);
  // The position; with UDS_SETBUDDYINT first read from the buddy's number
  // when it holds one.
  int32_t pos();
  QLineEdit* buddy() const { return qobject_cast<QLineEdit*>(buddy_.data()); }
  uint32_t spinStyle() const { return style_; }
  // One step as a click on an arrow gives (+1 up or right, -1 down or
  // left); false when the parent refused it or it would leave the range.
  bool step(int32_t delta);
  // The text the buddy shows for a position.
  QString formatPos(int32_t pos) const;

  // Told in place of (before) the WM_NOTIFY: return true to refuse.
  std::function<bool(int32_t pos, int32_t delta)> onDeltaPos;
  // Told after a step changed the position.
  std::function<void(int32_t pos)> onPosChanged;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Align();
  // The upper (or right) arrow's half of the control.
  bool InFirstHalf(const QPoint& p) const;

  // May go before the spin (and is no line edit any more while it goes).
  QPointer<QObject> buddy_;
  uint32_t style_ = 0;
  int32_t min_ = 0, max_ = 100, pos_ = 0;
  int pressed_ = 0;  // +1 / -1 while an arrow is held
};

}  // namespace qvn
