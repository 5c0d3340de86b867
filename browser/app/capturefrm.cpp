// The screen capture window and the command that stores its picture in the
// current album.
#include "capturefrm.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QThread>
#include <algorithm>
#include <string>

#include "mainfrm.h"
#include "messages.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/gdi_geom.h"
#include "qvn/imaging.h"
#include "qvn/imaging_view.h"
#include "qvn/memory/globalmem.h"
#include "qvn/picsource.h"
#include "qvn/text/text.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"

namespace lorvex {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The screen as the window covers it.
QRect ScreenRect() {
  const qvn::ScreenRect s = qvn::ScreenBounds();
  return {s.left, s.top, s.width, s.height};
}

// Crops the control's picture to a rectangle, first cut to the picture.
// False when nothing of it lies on the picture.
bool CropTo(qvn::ImagingControl& c, const QRect& r) {
  const QRect cut = r & QRect(0, 0, c.bitmapWidth(), c.bitmapHeight());
  if (cut.isEmpty()) return false;
  return c.crop(static_cast<float>(cut.left()), static_cast<float>(cut.top()), static_cast<float>(cut.width()),
                static_cast<float>(cut.height())) == 0;
}

}  // namespace

void DrawPointerStamp(uint32_t hdc, int32_t x, int32_t y) {
  // The usual left-leaning arrow with its tail, tip at the point.
  static const qvn::DcPoint kArrow[] = {{0, 0},   {0, 16}, {4, 12}, {7, 19},
                                        {10, 18}, {7, 11}, {12, 11}};
  qvn::DcPoint pts[std::size(kArrow)];
  for (size_t i = 0; i < std::size(kArrow); ++i) pts[i] = {x + kArrow[i].x, y + kArrow[i].y};
  const uint32_t pen = qvn::CreatePen(qvn::PS_SOLID, 1, 0x000000);
  const uint32_t brush = qvn::CreateSolidBrush(0xFFFFFF);
  const uint32_t oldPen = qvn::SelectObject(hdc, pen);
  const uint32_t oldBrush = qvn::SelectObject(hdc, brush);
  qvn::Polygon(hdc, pts, static_cast<int32_t>(std::size(pts)));
  qvn::SelectObject(hdc, oldPen);
  qvn::SelectObject(hdc, oldBrush);
  qvn::DeleteObject(pen);
  qvn::DeleteObject(brush);
}

TCaptureFrm::TCaptureFrm(std::function<void(int32_t)> setLxEnable, QWidget* owner)
    : QDialog(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      setLxEnable_(std::move(setLxEnable)),
      img71_(std::make_unique<qvn::ImagingControl>()),
      img72_(std::make_unique<qvn::ImagingControl>()) {
  setObjectName("CaptureFrm");
  img71_->setEnableMethodErrors(false);
  img72_->setEnableMethodErrors(false);
  view_ = new qvn::ImagingView(*img71_, this);
  view_->setObjectName("Img71");
  view_->viewport()->setCursor(Qt::CrossCursor);
  view_->setMarkingMode(qvn::ImagingView::kMarkRect);
  view_->setFrameType(qvn::ImagingView::kFrameDashed);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(view_, &qvn::ImagingView::doubleClicked, this, [this](QPoint w) { Img71DblClick(view_->pictureAt(w)); });

  popup_ = new QMenu(this);
  popup_->setObjectName("PopupMenu1");
  auto item = [this](const char* name, const char* caption, void (TCaptureFrm::*handler)()) {
    auto* a = new QAction(Q(caption), popup_);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, handler);
    popup_->addAction(a);
  };
  item("MCaptureWnd", "ｳｨﾝﾄﾞｳ取り込み(&W)", &TCaptureFrm::MCaptureWndClick);
  item("MClip", "矩形取り込み(&C)", &TCaptureFrm::MClipClick);
  item("MClipAll", "全画面取り込み(&A)", &TCaptureFrm::MClipAllClick);
  connect(popup_, &QMenu::aboutToShow, this, &TCaptureFrm::PopupMenu1Popup);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this,
          [this](QPoint pos) { popup_->popup(view_->viewport()->mapToGlobal(pos)); });
  setGeometry(ScreenRect());
}

TCaptureFrm::~TCaptureFrm() = default;

void TCaptureFrm::showEvent(QShowEvent* e) {
  // A close other than by the four actions reports nothing, not the kind
  // of an earlier run; a stamp or a mark of an earlier snapshot does not
  // belong to this one.
  kind_ = kCaptureNone;
  stamp_ = {-1, -1};
  stampCell_ = QRect();
  view_->clearMark();
  const QRect screen = ScreenRect();
  setGeometry(screen);
  view_->setGeometry(rect());
  // Taken before the window is mapped, so the snapshot is the screen without it.
  if (screen.isEmpty() || img71_->capture(0, 0, 0, static_cast<float>(screen.width()),
                                           static_cast<float>(screen.height())) != 0)
    img71_->setBitmap(0);
  view_->setPaintSizeMode(qvn::kPaintAtZoom);
  view_->setPaintZoomFactor(100.f);
  view_->refresh();
  QDialog::showEvent(e);
  raise();
  activateWindow();
  view_->setFocus();
  if (setLxEnable_) setLxEnable_(0);
}

void TCaptureFrm::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  if (setLxEnable_) setLxEnable_(1);
}

void TCaptureFrm::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      kind_ = kCaptureNone;
      reject();
      return;
    default: QDialog::keyPressEvent(e);
  }
}

void TCaptureFrm::PopupMenu1Popup() { popupAt_ = QCursor::pos(); }

void TCaptureFrm::MClipClick() {
  QApplication::processEvents();
  if (!view_->hasMark()) return;  // nothing marked: the window stays
  const QRect mark = view_->markBounds();
  hide();
  if (!CropTo(*img71_, mark)) img71_->setBitmap(0);
  kind_ = kCaptureRect;
  accept();
}

void TCaptureFrm::MClipAllClick() {
  QApplication::processEvents();
  kind_ = kCaptureAll;
  accept();
}

void TCaptureFrm::MCaptureWndClick() {
  hide();
  QApplication::processEvents();
  // Now that this window is gone, the window under the remembered point.
  const qvn::ScreenRect w = qvn::ScreenWindowAt(popupAt_.x(), popupAt_.y());
  // The snapshot shows the window as it looked when this window opened.
  if (!CropTo(*img71_, QRect(w.left, w.top, w.width, w.height))) img71_->setBitmap(0);
  kind_ = kCaptureWindow;
  accept();
}

void TCaptureFrm::Img71DblClick(QPoint at) {
  if (!img71_->hasBitmap()) return;
  const uint32_t dc = img71_->getBitmapDc();
  if (!dc) return;
  QRect repaint;
  // The earlier stamp goes: the pixels it covered come back.
  if (stamp_.x() >= 0 && !stampCell_.isEmpty() && img72_->hasBitmap()) {
    img72_->paint(dc, static_cast<float>(stampCell_.left()), static_cast<float>(stampCell_.top()),
                   static_cast<float>(stampCell_.width()), static_cast<float>(stampCell_.height()));
    repaint = stampCell_;
  }
  stamp_ = at;
  // The pixels under the new stamp are kept first (the cell's part on the snapshot).
  stampCell_ = QRect(at, QSize(kStampSize, kStampSize)) & QRect(0, 0, img71_->bitmapWidth(), img71_->bitmapHeight());
  if (stampCell_.isEmpty() ||
      img72_->capture(dc, static_cast<float>(stampCell_.left()), static_cast<float>(stampCell_.top()),
                       static_cast<float>(stampCell_.width()), static_cast<float>(stampCell_.height())) != 0) {
    stampCell_ = QRect();
    img72_->setBitmap(0);
  } else {
    DrawPointerStamp(dc, at.x(), at.y());
    repaint |= stampCell_;
  }
  img71_->releaseBitmapDc();
  view_->refresh();
  view_->repaintArea(repaint);
}

// ---------------------------------------------------------------------------
// The capture command of the main window

bool CaptureAvailable() { return qvn::HaveDisplay() && qvn::ScreenCaptureAvailable(); }

TCaptureFrm* TMainFrm::captureWindow() const { return capture_; }

void TMainFrm::CaptureCommand() {
  TLxNodeInfo* rec = CurrentNodeInfo();
  if (!rec || !rec->album || !(rec->album->CamCaps & qvn::cam::CAMCAP_ADDBMP)) {
    LxMessage(handle(), qvn::Sj("このｱﾙﾊﾞﾑでは画面ｷｬﾌﾟﾁｬｰは実行できません。"), qvn::MB_ICONWARNING, false);
    return;
  }
  if (!capture_) capture_ = new TCaptureFrm([this](int32_t v) { lxEnable_ = v; }, this);
  // The main window leaves the screen before the snapshot is taken.
  hide();
  QThread::msleep(500);
  QApplication::processEvents();
  QThread::msleep(500);
  qvn::RunModal(*capture_);
  if (capture_ && capture_->captureKind() != kCaptureNone) {
    const uint32_t dib = capture_->img71().getDib();
    capture_->img71().setBitmap(0);
    // The record may have gone while the window was up (a notified album
    // listed again): the picture is then stored nowhere, and said so.
    int32_t result = qvn::cam::CAM_ERR_FAIL;
    if (dib && tree_.IsLiveRecord(rec)) {
      char name[qvn::cam::kAddBmpNameBytes] = {};
      result = access_->AddBitmapToAlbum(*rec, handle(), name, dib);
    }
    if (dib) GlobalFree(dib);
    QApplication::processEvents();
    if (result != qvn::cam::CAM_OK) {
      LxMessage(handle(), std::string(qvn::Sj("画面ｷｬﾌﾟﾁｬｰの保存に失敗しました(")) + std::to_string(result) + ")",
                qvn::MB_ICONWARNING, false);
    } else if (tree_.IsLiveRecord(rec)) {
      if (rec->kind == kNodePicture && rec->node && rec->node->parent()) SelectNode(rec->node->parent());
      ListAgain(false);
    }
  }
  show();
}

}  // namespace lorvex
