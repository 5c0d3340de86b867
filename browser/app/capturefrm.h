// The screen capture window: a snapshot of the whole screen, taken when the
// window shows, covering the screen; the user marks a rectangle, may stamp a
// pointer picture onto it, and takes the rectangle, the whole screen or the
// window under the pointer from its pop-up menu.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <functional>
#include <memory>

class QMenu;

namespace qvn {
class ImagingControl;
class ImagingView;
}  // namespace qvn

namespace lorvex {

// What the window took: the caller stores the picture when it is not kNone.
enum CaptureKind : int32_t { kCaptureNone = 0, kCaptureRect = 1, kCaptureAll = 2, kCaptureWindow = 3 };

// The pointer picture's size (an image-list cell).
inline constexpr int kStampSize = 32;

class TCaptureFrm : public QDialog {
  Q_OBJECT
 public:
  explicit TCaptureFrm(std::function<void(int32_t)> setLxEnable, QWidget* owner = nullptr);
  ~TCaptureFrm() override;

  int32_t captureKind() const { return kind_; }
  // Img71 holds the snapshot (and, after a capture, the picture taken);
  // Img72 the screen's pixels under the stamped pointer picture.
  qvn::ImagingControl& img71() { return *img71_; }
  qvn::ImagingControl& img72() { return *img72_; }
  qvn::ImagingView* view() const { return view_; }
  QMenu* popupMenu() const { return popup_; }
  QPoint stampPosition() const { return stamp_; }

  // The handlers (menu items, double click) as the window runs them.
  void MClipClick();
  void MClipAllClick();
  void MCaptureWndClick();
  void PopupMenu1Popup();
  // Stamps the pointer picture with its tip at a snapshot point.
  void Img71DblClick(QPoint at);

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::function<void(int32_t)> setLxEnable_;
  std::unique_ptr<qvn::ImagingControl> img71_;
  std::unique_ptr<qvn::ImagingControl> img72_;
  qvn::ImagingView* view_;
  QMenu* popup_;
  int32_t kind_ = kCaptureNone;
  QPoint popupAt_;
  QPoint stamp_{-1, -1};
  QRect stampCell_;  // the part of the stamp's cell on the snapshot
};

// Draws the pointer picture (an arrow, black outline, white inside) with its
// tip at (x, y) into a device context.
void DrawPointerStamp(uint32_t hdc, int32_t x, int32_t y);

}  // namespace lorvex
