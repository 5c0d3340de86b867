// The main frame's side of the figure-attribute panel: the panel made hidden
// with the frame and shown by the figure-attribute command, the style sample
// button 1147 on the item operation panel, and the commands 1409 and 1410
// between the two.
#include <QAction>
#include <QComboBox>
#include <QToolBar>

#include "draw_primitives.h"
#include "engine_memory.h"
#include "item_dispatch.h"
#include "item_templates.h"
#include "layout_context.h"
#include "main_frame.h"
#include "qvn/ui/app.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"
#include "shape_attr.h"
#include "tsly_doc.h"

namespace tsly {

namespace {

constexpr int32_t kSampleId = 1147;

}  // namespace

void CMainFrame::CreateShapeAttrPanel() {
  if (attrPanel_) return;
  attrPanel_ = new CShapeAttrDlg(this, [this] { return doc_ ? doc_->context() : nullptr; }, qvn::WindowHandleOf(this));
  attrPanel_->onVisibility = [this](bool visible) {
    if (QAction* a = CommandAction(1230)) a->setChecked(visible);
  };
}

void CMainFrame::ShowShapeAttrPanel() {
  CreateShapeAttrPanel();
  if (attrPanel_->isVisible()) {
    attrPanel_->activateWindow();
    attrPanel_->raise();
    if (QWidget* width = attrPanel_->list(kIdLineWidth)) width->setFocus();
    return;
  }
  attrPanel_->show();
}

bool CMainFrame::ShapeAttrPanelVisible() const { return attrPanel_ && attrPanel_->isVisible(); }

bool CMainFrame::FigureAttributesEnabled() const {
  const ItemHeader* item = SelectionItem();
  return item && (item->kind == kItemShape || item->kind == kItemPolyline);
}

void CMainFrame::InvalidateSample() {
  if (sample_) qvn::InvalidateRect(sample_, nullptr, true);
}

QWidget* CMainFrame::sampleButton() const { return sample_ ? qvn::WidgetFromHandle(sample_) : nullptr; }

void CMainFrame::BuildSampleButton() {
  sample_ = qvn::CreateWindowExA(0, "BUTTON", "", qvn::WS_CHILD | qvn::WS_VISIBLE | qvn::BS_OWNERDRAW | qvn::BS_FLAT,
                                 0, 0, 48, 40, qvn::WindowHandleOf(itemPanel_), kSampleId);
  // The item operation panel places it in its palette.
  if (QWidget* w = qvn::WidgetFromHandle(sample_)) w->setObjectName("SampleButton");
}

// The drawing style as a figure: white cell, a four-point polygon in the
// style's line and fill attributes, a black frame.
void CMainFrame::DrawSample(const qvn::DRAWITEMSTRUCT& dis) {
  const Handle32 dc = dis.hDC;
  const Rect32 cell{dis.rcItem.left, dis.rcItem.top, dis.rcItem.right + 1, dis.rcItem.bottom + 1};
  FillRectColour(dc, cell, 0xFFFFFF, 1);
  if (const PolylineItem* s = StyleTemplate()) {
    const int32_t l = dis.rcItem.left + 8, t = dis.rcItem.top + 8, r = dis.rcItem.right - 8, b = dis.rcItem.bottom - 8;
    const Point32 pts[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
    DrawPolygonShape(dc, pts, 4, s->lineType, s->lineWidth, s->lineColor, s->arrows, (s->flags & kFillFilled) ? 1 : 0,
                     s->fillPattern, s->fillColor, (s->flags & kFillSolid) ? 1 : 0,
                     (s->flags & kPolylineClosed) ? 1 : 0, 0);
  }
  DrawRectShape(dc, cell, kLineSolid, 0, 0, 0, kFillNone, 0, 0, 0);
}

bool CMainFrame::ShapeAttrMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  if (msg == qvn::WM_DRAWITEM && wParam == kSampleId && lParam) {
    DrawSample(*reinterpret_cast<const qvn::DRAWITEMSTRUCT*>(lParam));
    *result = 1;
    return true;
  }
  if (msg != qvn::WM_COMMAND) return false;
  const int32_t id = qvn::LOWORD(wParam);
  const uint16_t code = qvn::HIWORD(wParam);
  if (id == kSampleId && code == qvn::BN_CLICKED) {
    if (FigureAttributesEnabled()) ShowShapeAttrPanel();
  } else if (id == kCmdInvalidateSample && lParam == 0) {
    InvalidateSample();
    UpdateTitle();
  } else if (id == kCmdSelectionChanged && lParam == 0) {
    UpdateFontCombos();
  } else {
    return false;
  }
  *result = 0;
  return true;
}

}  // namespace tsly
