/*
 * Builds and runs the modeless print form: a page that picks the paper, a page that shifts the
 * print position, the sheet and frame around them, and the metafile pictures the second page
 * draws. TogglePrintForm creates the frame once, then shows or hides it, taking the paper and
 * offsets from the current document at a showing. Edits stay in the pages and in the free paper's
 * table entry and set applyPending; ApplyPending then carries both pages over to the context. A
 * keyboard hook turns Enter and Esc into the sheet's OK and Cancel.
 */
#include "print_form.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "edit_commands.h"
#include "engine_metafile.h"
#include "engine_util.h"
#include "item_templates.h"
#include "layout_context.h"
#include "main_frame.h"
#include "paper_preview.h"
#include "program_icon.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/metafile.h"
#include "qvn/gdi/printer.h"
#include "qvn/system/module.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/input.h"
#include "qvn/ui/keyhook.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/spin.h"
#include "qvn/ui/window.h"
#include "scale_dialogs.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_print.h"
#include "tsly_view.h"

namespace tsly {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString FromSjis(const std::string& s) { return QString::fromStdString(qvn::SjisToUtf8(s)); }

// Looked up at each use and not kept, because the main frame may have opened another document
// since the form was made. Null without a frame or a document.
LayoutContext* ActiveContext(CMainFrame* main) {
  return main && main->document() ? main->document()->context() : nullptr;
}

void Information(QWidget* page, const char* utf8Text) {
  qvn::ShowMessageBox(qvn::WindowHandleOf(page->window()), qvn::Sj(utf8Text), qvn::Sj("情報"),
                      qvn::MB_OK | qvn::MB_ICONEXCLAMATION, true);
}

// A child window of the layer (owner-drawn button, scroll bar) inside a
// page laid out by Qt.
uint32_t LayerChild(QWidget* page, const char* cls, uint32_t style, int32_t id, int w, int h) {
  const uint32_t hwnd = qvn::CreateWindowExA(0, cls, "", qvn::WS_CHILD | qvn::WS_VISIBLE | style, 0, 0, w, h,
                                             qvn::WindowHandleOf(page), static_cast<uint32_t>(id));
  if (QWidget* widget = qvn::WidgetFromHandle(hwnd)) {
    // A width or height of 0 leaves that side to the Qt layout, as for the paper scroll bar, which
    // is 16 high and as wide as the page allows.
    if (w > 0) widget->setFixedWidth(w);
    if (h > 0) widget->setFixedHeight(h);
  }
  return hwnd;
}

QWidget* W(uint32_t hwnd) { return qvn::WidgetFromHandle(hwnd); }

QLineEdit* Edit(QWidget* page, int32_t id, int width) {
  auto* e = new QLineEdit(page);
  e->setObjectName(QString("Edit%1").arg(id));
  // Messages and the help table know the field by this id: the second page finds out through it
  // which field EN_KILLFOCUS is about.
  qvn::SetDlgCtrlID(e, id);
  e->setFixedWidth(width);
  return e;
}

QString Decimal(int32_t v) { return QString::number(v); }

// The pictures of the position page's preview, this program's own
// resources.
struct PostcardPictures {
  // Both handles belong to this struct and are deleted with it; a handle of 0 is skipped by the
  // destructor and by the drawing code. The bounds are passed along when a picture is played, to
  // fit it into its target box.
  Handle32 card = 0, marks = 0;
  Rect32 cardBounds{}, marksBounds{};
  PostcardPictures() {
    card = MetafileFromResource(0, "IDR_POSTIMG0", &cardBounds);
    marks = MetafileFromResource(0, "IDR_POSTIMG1", &marksBounds);
  }
  ~PostcardPictures() {
    if (card) qvn::DeleteMetaFile(card);
    if (marks) qvn::DeleteMetaFile(marks);
  }
};

}  // namespace

// Both pages read their fields through this, so one parser decides what counts as a number. A null
// edit reads as 0.
int32_t FieldNumber(const QLineEdit* edit) {
  if (!edit) return 0;
  return ParseWideNumber(qvn::Utf8ToSjisLossy(edit->text().toStdString()).c_str());
}

// ---- the paper page ----

CPropFrmPage1::CPropFrmPage1(CPropFrmSheet* sheet, CMainFrame* main)
    : qvn::PropertyPage(qvn::Sj("印刷用紙")), sheet_(sheet), main_(main) {
  setObjectName("CPropFrmPage1");
  Handle();
  auto* top = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  auto* paperCaption = new QLabel(Q("用紙(&P)："), this);
  paperLabel_ = new QLabel(this);
  paperLabel_->setObjectName("PaperText");
  qvn::SetDlgCtrlID(paperLabel_, kIdPaperText);
  positionLabel_ = new QLabel(this);
  positionLabel_->setObjectName("PositionText");
  qvn::SetDlgCtrlID(positionLabel_, kIdPositionText);
  head->addWidget(paperCaption);
  head->addWidget(paperLabel_, 1);
  head->addWidget(positionLabel_);
  top->addLayout(head);
  auto* slots = new QHBoxLayout;
  for (int k = 0; k < kPreviewSlots; ++k) {
    // Slot k gets the id kIdFirstPreview + k; WindowProc subtracts kIdFirstPreview again to find
    // the slot that is to be drawn or was clicked.
    previews_[k] = LayerChild(this, "BUTTON", qvn::BS_OWNERDRAW, kIdFirstPreview + k, 72, 104);
    if (QWidget* p = W(previews_[k])) {
      p->setObjectName(QString("Preview%1").arg(k));
      qvn::SetHelpContext(*p, 403);
      slots->addWidget(p);
    }
  }
  top->addLayout(slots);
  scroll_ = LayerChild(this, "SCROLLBAR", qvn::SBS_HORZ, kIdPaperScroll, 0, 16);
  if (QWidget* s = W(scroll_)) {
    qvn::SetHelpContext(*s, 404);
    top->addWidget(s);
  }
  auto* size = new QHBoxLayout;
  auto* sizeCaption = new QLabel(Q("用紙ｻｲｽﾞ(&S)："), this);
  widthEdit_ = Edit(this, kIdWidthEdit, 72);
  heightEdit_ = Edit(this, kIdHeightEdit, 72);
  sizeCaption->setBuddy(widthEdit_);
  const uint32_t spinStyle = qvn::UDS_SETBUDDYINT | qvn::UDS_ALIGNRIGHT | qvn::UDS_ARROWKEYS | qvn::UDS_NOTHOUSANDS;
  widthSpin_ = new qvn::SpinControl(this, kIdWidthSpin, widthEdit_, spinStyle);
  heightSpin_ = new qvn::SpinControl(this, kIdHeightSpin, heightEdit_, spinStyle);
  size->addWidget(sizeCaption);
  size->addWidget(widthEdit_);
  size->addWidget(new QLabel(Q("×"), this));
  size->addWidget(heightEdit_);
  size->addWidget(new QLabel(Q("mm"), this));
  size->addStretch(1);
  top->addLayout(size);
  top->addStretch(1);
  SetHelpTable({{kIdPaperText, 401}, {kIdPositionText, 402}, {kIdFirstPreview, 403}, {kIdFirstPreview + 1, 403},
                {kIdFirstPreview + 2, 403}, {kIdFirstPreview + 3, 403}, {kIdPaperScroll, 404}, {kIdWidthEdit, 405},
                {kIdHeightEdit, 406}, {qvn::IDOK, 380}, {qvn::IDCANCEL, 381}, {qvn::AFX_IDC_TAB_CONTROL, 400},
                {qvn::IDHELP, 382}});
  SetHelpTopic(3150);
  widthSpin_->onDeltaPos = [this](int32_t pos, int32_t delta) {
    OnSpinDelta(kIdWidthSpin, pos, delta);
    return false;
  };
  heightSpin_->onDeltaPos = [this](int32_t pos, int32_t delta) {
    OnSpinDelta(kIdHeightSpin, pos, delta);
    return false;
  };
  // textEdited fires for the user's typing and not for setText, so the handlers can rewrite the
  // fields without being called again by their own change.
  connect(widthEdit_, &QLineEdit::textEdited, this, [this] {
    if (widthEdit_->hasFocus()) OnSizeEdited(kIdWidthEdit);
  });
  connect(heightEdit_, &QLineEdit::textEdited, this, [this] {
    if (heightEdit_->hasFocus()) OnSizeEdited(kIdHeightEdit);
  });
}

void CPropFrmPage1::OnInitDialog() {
  // The last position brings the last kPreviewSlots papers into view, so firstVisible plus a slot
  // number stays within the table.
  qvn::SetScrollRange(scroll_, qvn::SB_CTL, 0, kPaperCount - kPreviewSlots, false);
  for (qvn::SpinControl* s : {widthSpin_, heightSpin_}) s->setRange(1, kMaxPaperMm);
  // The paper table counts in tenths of a millimetre and the fields in whole millimetres: an entry
  // of 1000 shows as 100. These two values are what the fields fall back to when input is empty or
  // too large.
  restoreWidth = PaperTable[kFreePaperIndex].width / 10;
  restoreHeight = PaperTable[kFreePaperIndex].height / 10;
  // The cast is unchecked: the sheet's parent must be a CPropFrmFrame, as it is when that frame's
  // constructor makes the sheet.
  InstallPrintFormKeyHook(static_cast<CPropFrmFrame*>(sheet_->parentWidget()));
}

void CPropFrmPage1::RedrawPreviews() {
  for (uint32_t p : previews_) qvn::InvalidateRect(p, nullptr, false);
}

void CPropFrmPage1::WriteControls() {
  widthEdit_->setText(Decimal(width));
  heightEdit_->setText(Decimal(height));
  paperLabel_->setText(FromSjis(paperText));
  positionLabel_->setText(FromSjis(positionText));
  qvn::SetScrollPos(scroll_, qvn::SB_CTL, scrollPos, true);
}

// Moves the fields into width and height, with two kinds of refusal. A number above the maximum
// puts the restore values into both fields and the check goes on with those; a number outside 1 to
// kMaxPaperMm after that gets the range message and the focus, and the result is false. The width
// is stored before the height is checked, so a false result can leave a new width beside an old
// height.
bool CPropFrmPage1::ReadControls() {
  if (FieldNumber(widthEdit_) > kMaxPaperMm || FieldNumber(heightEdit_) > kMaxPaperMm) {
    Information(this, "数値が大きすぎます。初期値に戻します。");
    widthEdit_->setText(Decimal(restoreWidth));
    heightEdit_->setText(Decimal(restoreHeight));
  }
  // The framework's check of both fields.
  for (auto [edit, field] : {std::pair{widthEdit_, &width}, std::pair{heightEdit_, &height}}) {
    const int32_t v = FieldNumber(edit);
    if (v < 1 || v > kMaxPaperMm) {
      qvn::ShowMessageBox(qvn::WindowHandleOf(window()), qvn::IntRangeMessage(1, kMaxPaperMm), qvn::Sj("ﾃｯｻﾘｰ32"),
                          qvn::MB_OK | qvn::MB_ICONEXCLAMATION);
      edit->setFocus(Qt::OtherFocusReason);
      edit->selectAll();
      return false;
    }
    *field = v;
  }
  scrollPos = qvn::GetScrollPos(scroll_, qvn::SB_CTL);
  return true;
}

// Makes the paper in preview slot k the selected one and refreshes the controls that show it.
// Whatever the fields held, width and height end up as the table entry has them, so a caller with
// a new free size must store it with SetFreePaperSize first.
void CPropFrmPage1::SelectSlot(int32_t k) {
  for (QLineEdit* edit : {widthEdit_, heightEdit_}) {
    int32_t n = FieldNumber(edit);
    // Tidied before ReadControls sees it: 0 becomes 1, which passes the range check, and a number
    // written as 007 is rewritten as 7.
    if (n == 0) n = 1;
    if (Decimal(n) != edit->text()) edit->setText(Decimal(n));
  }
  ReadControls();
  // With firstVisible 1, slot 2 is table index 3, and the position text counts it from one as the
  // 4th of kPaperCount.
  const int32_t index = std::clamp(firstVisible + k, 0, kPaperCount - 1);
  const bool changed = index != selected;
  selected = index;
  paperText = PaperName(index);
  char position[32];
  std::snprintf(position, sizeof position, "%d/%d", index + 1, kPaperCount);
  positionText = position;
  width = PaperTable[index].width / 10;
  height = PaperTable[index].height / 10;
  scrollPos = firstVisible;
  WriteControls();
  // An unchanged selection redraws nothing, so callers that have already set selected, or have
  // changed the size of a paper in view, call RedrawPreviews themselves.
  if (changed) RedrawPreviews();
  sheet_->EnableApply(true);
}

// writeControls is false while the user types, because WriteControls would put the old width and
// height back over the digits just entered.
void CPropFrmPage1::SelectFreePaper(bool writeControls) {
  if (selected == kFreePaperIndex) return;
  selected = kFreePaperIndex;
  firstVisible = kPaperCount - kPreviewSlots;
  if (writeControls) WriteControls();
}

void CPropFrmPage1::OnSpinDelta(int32_t spinId, int32_t pos, int32_t delta) {
  sheet_->EnableApply(true);
  SelectFreePaper(true);
  // A step past an end stops there: pos 1 with delta -1 gives 0, which becomes 1 mm and is stored
  // as 10. The side that was not stepped is passed on from the table unchanged.
  const int32_t mm = std::clamp(pos + delta, 1, kMaxPaperMm);
  const PaperEntry& free = PaperTable[kFreePaperIndex];
  if (spinId == kIdWidthSpin) SetFreePaperSize(mm * 10, free.height);
  else SetFreePaperSize(free.width, mm * 10);
  SelectSlot(kPreviewSlots - 1);
  RedrawPreviews();
}

void CPropFrmPage1::OnSizeEdited(int32_t editId) {
  sheet_->EnableApply(true);
  SelectFreePaper(false);
  QLineEdit* edit = editId == kIdWidthEdit ? widthEdit_ : heightEdit_;
  // An emptied field stays empty while the user types on (OK and leaving
  // the page say so); every number goes into the free paper at once.
  if (edit->text().isEmpty()) return;
  // A typed 0 (or no number) is the smallest size, not a refusal.
  if (FieldNumber(edit) == 0) edit->setText("1");
  // Typing 123 as the width stores 1230 in the free paper, while the height is taken from the
  // table and not from its field.
  if (ReadControls()) {
    const PaperEntry& free = PaperTable[kFreePaperIndex];
    if (editId == kIdWidthEdit) SetFreePaperSize(width * 10, free.height);
    else SetFreePaperSize(free.width, height * 10);
  }
  SelectSlot(kPreviewSlots - 1);
  RedrawPreviews();
}

// Changes which papers are in view, not which one is selected. The previews are redrawn at
// SB_ENDSCROLL, so during a drag just the bar and firstVisible move.
void CPropFrmPage1::OnHScroll(uint16_t code, int32_t pos) {
  int32_t first = firstVisible;
  switch (code) {
    case qvn::SB_LINELEFT: first -= 1; break;
    case qvn::SB_LINERIGHT: first += 1; break;
    case qvn::SB_PAGELEFT: first -= kPreviewSlots; break;
    case qvn::SB_PAGERIGHT: first += kPreviewSlots; break;
    case qvn::SB_THUMBPOSITION:
    case qvn::SB_THUMBTRACK: first = pos; break;
    case qvn::SB_LEFT: first = 0; break;
    case qvn::SB_RIGHT: first = kPaperCount - 1; break;
    case qvn::SB_ENDSCROLL: RedrawPreviews(); return;
    default: return;
  }
  firstVisible = std::clamp(first, 0, kPaperCount - kPreviewSlots);
  // With the range 0 to kPaperCount - 1 and a page of kPreviewSlots, the furthest position the bar
  // can reach is kPaperCount - kPreviewSlots, the same limit as the clamp above. The clamp also
  // brings SB_RIGHT's larger value down to it.
  qvn::SCROLLINFO si{sizeof(qvn::SCROLLINFO), qvn::SIF_RANGE | qvn::SIF_PAGE | qvn::SIF_POS, 0, kPaperCount - 1,
                     static_cast<uint32_t>(kPreviewSlots), firstVisible, 0};
  qvn::SetScrollInfo(scroll_, qvn::SB_CTL, &si, true);
}

void CPropFrmPage1::RefuseEmpty() {
  Information(this, "数値が入力されていません。初期値に戻します。");
  widthEdit_->setText(Decimal(restoreWidth));
  heightEdit_->setText(Decimal(restoreHeight));
}

// False refuses to leave the page. Empty fields are caught first, so they get their own message
// and the restore values instead of the range message.
bool CPropFrmPage1::OnKillActive() {
  if (widthEdit_->text().isEmpty() || heightEdit_->text().isEmpty()) {
    RefuseEmpty();
    return false;
  }
  return ReadControls();
}

void CPropFrmPage1::ApplyPaper() {
  // The form's keyboard hook takes Enter while the form is active, so an
  // Enter never stands in the way of the paper it confirms.
  if (widthEdit_->text().isEmpty() || heightEdit_->text().isEmpty()) {
    RefuseEmpty();
    return;
  }
  restoreWidth = FieldNumber(widthEdit_);
  restoreHeight = FieldNumber(heightEdit_);
  // A context found here also proves that main_ and its document are set, which is why both are
  // used unchecked below; the view is tested each time.
  LayoutContext* ctx = ActiveContext(main_);
  if (!ctx) return;
  ctx->printable = Rect32{0, 0, 0, 0};
  if (selected == kFreePaperIndex) {
    if (!ReadControls()) return;
    // Stored before the command is built, because the command names the paper by its index alone
    // and carries no size.
    SetFreePaperSize(width * 10, height * 10);
  }
  const std::string command = "*QVN:CHANGEFORM*" + std::to_string(selected);
  LayoutStringCommand(ctx, command.c_str());
  const PaperEntry& entry = PaperTable[selected];
  // The orientation is read from the paper's format text: one containing 横 (landscape) gives 2,
  // the others 1. The sizes are passed on as 16-bit values, so a side of 40000 is cut to 32767
  // instead of wrapping round to a negative number.
  const bool landscape = std::strstr(PaperFormat(selected), qvn::Sj("横")) != nullptr;
  SelectPostcardPaper(0, static_cast<int16_t>(entry.paperCode), landscape ? 2 : 1,
                      static_cast<int16_t>(std::min(entry.height, 32767)), static_cast<int16_t>(std::min(entry.width, 32767)));
  if (main_->view()) main_->view()->UpdateScrollSizes();
  GetPrinterMetrics(true);
  main_->document()->SetModifiedFlag(true);
  LayoutSetModified(ctx, 1);
  if (main_->view()) main_->view()->Invalidate();
  main_->UpdateTitle();
}

void CPropFrmPage1::OnOK() {
  // The sheet's OK has applied what was pending (OnApply).
  sheet_->ApplyPending();
  sheet_->HideFrame();
}

// Clearing the pending flag is what keeps the edits out of the context. The fields are not put
// back here; TogglePrintForm loads the document's values when the form is next shown.
void CPropFrmPage1::OnCancel() {
  sheet_->HideFrame();
  sheet_->EnableApply(false);
}

intptr_t CPropFrmPage1::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case qvn::WM_DRAWITEM: {
      const auto* dis = reinterpret_cast<const qvn::DRAWITEMSTRUCT*>(lParam);
      const int32_t k = static_cast<int32_t>(wParam) - kIdFirstPreview;
      if (!dis || k < 0 || k >= kPreviewSlots) break;
      // A mere focus or selection change draws nothing but still returns 1, so the base class does
      // not get the message.
      if (dis->itemAction & qvn::ODA_DRAWENTIRE)
        DrawPaperPreview(0, dis, firstVisible + k, firstVisible + k == selected ? 1 : 0);
      return 1;
    }
    case qvn::WM_COMMAND: {
      // PrintFormKeyHook posts its commands with lParam 0, while a control's notification carries
      // the control's window handle there; that tells the two apart.
      const int32_t id = qvn::LOWORD(wParam);
      const uint16_t code = qvn::HIWORD(wParam);
      // The keyboard hook's Enter and Esc: the sheet's OK and Cancel.
      if (id == qvn::IDOK && lParam == 0) {
        sheet_->PressOK();
        return 0;
      }
      if (id == qvn::IDCANCEL && lParam == 0) {
        sheet_->PressCancel();
        return 0;
      }
      const int32_t k = id - kIdFirstPreview;
      if (k >= 0 && k < kPreviewSlots && window()->isVisible()) {
        // A double click acts as OK; its first click chose the slot.
        if (code == qvn::BN_DOUBLECLICKED) sheet_->PressOK();
        else if (code == qvn::BN_CLICKED) SelectSlot(k);
        return 0;
      }
      break;
    }
    case qvn::WM_HSCROLL:
      if (static_cast<uint32_t>(lParam) == scroll_) {
        OnHScroll(qvn::LOWORD(wParam), static_cast<int16_t>(qvn::HIWORD(wParam)));
        return 0;
      }
      break;
    default:
      break;
  }
  return qvn::PropertyPage::WindowProc(msg, wParam, lParam);
}

// ---- the print-position page ----

CPropFrmPage2::CPropFrmPage2(CPropFrmSheet* sheet, CMainFrame* main)
    : qvn::PropertyPage(qvn::Sj("印字位置調整")), sheet_(sheet), main_(main) {
  setObjectName("CPropFrmPage2");
  Handle();
  auto* top = new QHBoxLayout(this);
  auto* pictureGrid = new QGridLayout;
  pictureGrid->setSpacing(0);
  preview_ = LayerChild(this, "BUTTON", qvn::BS_OWNERDRAW, kIdOffsetPreview, 116, 127);
  downScroll_ = LayerChild(this, "SCROLLBAR", qvn::SBS_VERT, kIdDownScroll, 16, 127);
  rightScroll_ = LayerChild(this, "SCROLLBAR", qvn::SBS_HORZ, kIdRightScroll, 116, 16);
  pictureGrid->addWidget(W(preview_), 0, 0);
  pictureGrid->addWidget(W(downScroll_), 0, 1);
  pictureGrid->addWidget(W(rightScroll_), 1, 0);
  top->addLayout(pictureGrid);
  auto* fields = new QGridLayout;
  downEdit_ = Edit(this, kIdDownEdit, 48);
  rightEdit_ = Edit(this, kIdRightEdit, 48);
  auto* downLabel = new QLabel(Q("下に(&D)"), this);
  downLabel->setBuddy(downEdit_);
  auto* rightLabel = new QLabel(Q("右に(&R)"), this);
  rightLabel->setBuddy(rightEdit_);
  fields->addWidget(downLabel, 0, 0);
  fields->addWidget(downEdit_, 0, 1);
  fields->addWidget(new QLabel(Q("mmずらす"), this), 0, 2);
  fields->addWidget(rightLabel, 1, 0);
  fields->addWidget(rightEdit_, 1, 1);
  fields->addWidget(new QLabel(Q("mmずらす"), this), 1, 2);
  auto* reset = new QPushButton(Q("初期位置に戻す(&I)"), this);
  reset->setObjectName("Reset");
  reset->setAutoDefault(false);
  qvn::SetDlgCtrlID(reset, kIdResetOffsets);
  fields->addWidget(reset, 2, 0, 1, 3);
  fields->setRowStretch(3, 1);
  top->addLayout(fields);
  SetHelpTable({{kIdDownEdit, 424}, {kIdRightEdit, 425}, {kIdResetOffsets, 426}, {kIdOffsetPreview, 421},
                {kIdDownScroll, 422}, {kIdRightScroll, 423}, {qvn::IDOK, 380}, {qvn::IDCANCEL, 381},
                {qvn::AFX_IDC_TAB_CONTROL, 420}, {qvn::IDHELP, 382}});
  SetHelpTopic(3160);
  connect(reset, &QPushButton::clicked, this, [this] {
    LoadOffsets();
    RedrawPreview();
    sheet_->EnableApply(true);
  });
  connect(rightEdit_, &QLineEdit::textEdited, this, [this] {
    if (rightEdit_->hasFocus()) OnOffsetEdited(true);
  });
  connect(downEdit_, &QLineEdit::textEdited, this, [this] {
    if (downEdit_->hasFocus()) OnOffsetEdited(false);
  });
}

void CPropFrmPage2::OnInitDialog() {
  // The ranges run from -kMaxOffsetMm to kMaxOffsetMm, so the middle position of a bar means no
  // shift.
  for (uint32_t bar : {rightScroll_, downScroll_})
    qvn::SetScrollRange(bar, qvn::SB_CTL, -kMaxOffsetMm, kMaxOffsetMm, false);
  LoadOffsets();
}

// The context keeps its offsets in tenths of a millimetre, so 30 loads as 3, and a value beyond
// the bars' range is clamped to it. Without a context both offsets are 0.
void CPropFrmPage2::LoadOffsets() {
  const LayoutContext* ctx = ActiveContext(main_);
  right = ctx ? std::clamp(ctx->printOffsetX / 10, -kMaxOffsetMm, kMaxOffsetMm) : 0;
  down = ctx ? std::clamp(ctx->printOffsetY / 10, -kMaxOffsetMm, kMaxOffsetMm) : 0;
  rightEdit_->setText(Decimal(right));
  downEdit_->setText(Decimal(down));
  WriteControls();
}

void CPropFrmPage2::WriteControls() {
  qvn::SetScrollPos(rightScroll_, qvn::SB_CTL, right, true);
  qvn::SetScrollPos(downScroll_, qvn::SB_CTL, down, true);
}

// The current offsets live in the scroll bars, not in the text fields. The handlers start by
// reading them here and must end with WriteControls, or the next read would replace their new
// value with the bar's old one.
void CPropFrmPage2::ReadControls() {
  right = qvn::GetScrollPos(rightScroll_, qvn::SB_CTL);
  down = qvn::GetScrollPos(downScroll_, qvn::SB_CTL);
}

void CPropFrmPage2::RedrawPreview() { qvn::InvalidateRect(preview_, nullptr, false); }

void CPropFrmPage2::OnScroll(bool horizontal, uint16_t code, int32_t pos) {
  ReadControls();
  int32_t& value = horizontal ? right : down;
  switch (code) {
    case qvn::SB_LINEUP: value -= 1; break;
    case qvn::SB_LINEDOWN: value += 1; break;
    case qvn::SB_PAGEUP: value -= 5; break;
    case qvn::SB_PAGEDOWN: value += 5; break;
    case qvn::SB_THUMBPOSITION:
    case qvn::SB_THUMBTRACK: value = pos; break;
    case qvn::SB_TOP: value = -kMaxOffsetMm; break;
    case qvn::SB_BOTTOM: value = kMaxOffsetMm; break;
    default: break;
  }
  value = std::clamp(value, -kMaxOffsetMm, kMaxOffsetMm);
  // While the thumb is being dragged, just the bar and the member follow; the field and the
  // preview catch up with the next other code, such as SB_THUMBPOSITION.
  if (code != qvn::SB_THUMBTRACK) {
    RedrawPreview();
    (horizontal ? rightEdit_ : downEdit_)->setText(Decimal(value));
  }
  sheet_->EnableApply(true);
  WriteControls();
}

void CPropFrmPage2::OnOffsetEdited(bool horizontal) {
  ReadControls();
  QLineEdit* edit = horizontal ? rightEdit_ : downEdit_;
  // A number beyond the limit is rewritten in the field at once, so the field cannot show more
  // than would be applied; 05 turns into 5 in the same way.
  const int32_t n = std::clamp(FieldNumber(edit), -kMaxOffsetMm, kMaxOffsetMm);
  // A "-" or "0" being typed stays as it is.
  if (n != 0 && edit->text() != Decimal(n)) edit->setText(Decimal(n));
  (horizontal ? right : down) = n;
  RedrawPreview();
  sheet_->EnableApply(true);
  WriteControls();
}

// Runs on EN_KILLFOCUS and finishes what OnOffsetEdited leaves alone during typing: an empty field
// or a lone minus becomes 0. Apply is not enabled, since leaving a field is not in itself an edit.
void CPropFrmPage2::OnOffsetLeft(bool horizontal) {
  ReadControls();
  QLineEdit* edit = horizontal ? rightEdit_ : downEdit_;
  if (edit->text().isEmpty()) edit->setText("0");
  const int32_t n = std::clamp(FieldNumber(edit), -kMaxOffsetMm, kMaxOffsetMm);
  edit->setText(Decimal(n));
  (horizontal ? right : down) = n;
  RedrawPreview();
  WriteControls();
}

// The reverse of LoadOffsets: 3 mm is stored as 30. The values come from the bars, so typed text
// counts as far as OnOffsetEdited has carried it over to them.
void CPropFrmPage2::ApplyOffset() {
  ReadControls();
  LayoutContext* ctx = ActiveContext(main_);
  if (!ctx) return;
  ctx->printOffsetX = right * 10;
  ctx->printOffsetY = down * 10;
  if (main_->view()) main_->view()->UpdateScrollSizes();
}

void CPropFrmPage2::OnOK() {
  sheet_->HideFrame();
  sheet_->ApplyPending();
}

void CPropFrmPage2::OnCancel() {
  sheet_->HideFrame();
  sheet_->EnableApply(false);
}

intptr_t CPropFrmPage2::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case qvn::WM_DRAWITEM: {
      const auto* dis = reinterpret_cast<const qvn::DRAWITEMSTRUCT*>(lParam);
      if (!dis || static_cast<int32_t>(wParam) != kIdOffsetPreview) break;
      if (dis->itemAction & qvn::ODA_DRAWENTIRE) {
        // Loaded at the first drawing and kept until the program ends, so later redraws reuse the
        // same handles.
        static PostcardPictures pictures;
        const Rect32 box{dis->rcItem.left, dis->rcItem.top, dis->rcItem.right, dis->rcItem.bottom};
        const qvn::DcRect whole = dis->rcItem;
        qvn::FillRect(dis->hDC, &whole, qvn::GetStockObject(qvn::WHITE_BRUSH));
        // The card stays in place and the marks are played over it afterwards. With right 5 and
        // down -3, a box from (0, 0) to (116, 127) moves to (5, -3) to (121, 124); its size is
        // unchanged, so the marks keep the card's scale.
        if (pictures.card) PlayMetafileInRect(dis->hDC, pictures.card, pictures.cardBounds, box, 0);
        // The print marks where the shift puts them: a pixel a millimetre.
        const Rect32 moved{box.left + right, box.top + down, box.right + right, box.bottom + down};
        if (pictures.marks) PlayMetafileInRect(dis->hDC, pictures.marks, pictures.marksBounds, moved, 0);
      }
      return 1;
    }
    case qvn::WM_HSCROLL:
      if (static_cast<uint32_t>(lParam) == rightScroll_) {
        // The position travels as an unsigned 16-bit half of wParam, and the cast to int16_t
        // brings its sign back: 65533 is -3. Without it a shift to the left would clamp to the far
        // right.
        OnScroll(true, qvn::LOWORD(wParam), static_cast<int16_t>(qvn::HIWORD(wParam)));
        return 0;
      }
      break;
    case qvn::WM_VSCROLL:
      if (static_cast<uint32_t>(lParam) == downScroll_) {
        OnScroll(false, qvn::LOWORD(wParam), static_cast<int16_t>(qvn::HIWORD(wParam)));
        return 0;
      }
      break;
    case qvn::WM_COMMAND:
      if (qvn::HIWORD(wParam) == qvn::EN_KILLFOCUS) {
        const int32_t id = qvn::LOWORD(wParam);
        if (id == kIdRightEdit || id == kIdDownEdit) OnOffsetLeft(id == kIdRightEdit);
        return 0;
      }
      break;
    default:
      break;
  }
  return qvn::PropertyPage::WindowProc(msg, wParam, lParam);
}

// ---- the sheet ----

CPropFrmSheet::CPropFrmSheet(QWidget* frame, CMainFrame* main)
    : qvn::PropertySheet(qvn::Sj("印刷ﾌｫｰﾑ"), frame, qvn::PropertySheetOptions{true, true}), frame_(frame) {
  setObjectName("CPropFrmSheet");
  SetButtonCaption(qvn::ID_APPLY_NOW, qvn::Sj("更新(&A)"));
  SetButtonCaption(qvn::IDHELP, qvn::Sj("ﾍﾙﾌﾟ(&H)"));
  SetHelpFile(TsyDll::Instance().helpFile());
  page1_ = new CPropFrmPage1(this, main);
  page2_ = new CPropFrmPage2(this, main);
  // The order of adding sets the page numbers that TogglePrintForm passes to SetActivePage: 0 is
  // the paper page, 1 the position page.
  AddPage(page1_);
  AddPage(page2_);
}

void CPropFrmSheet::OnInitDialog() { EnableApply(false); }

// A page that has not been created yet is skipped, but the flag is set all the same, and
// ApplyPending goes by the flag alone.
void CPropFrmSheet::EnableApply(bool enable) {
  for (qvn::PropertyPage* page : {static_cast<qvn::PropertyPage*>(page1_), static_cast<qvn::PropertyPage*>(page2_)})
    if (page->Exists()) page->SetModified(enable);
  applyPending = enable ? 1 : 0;
}

// One flag covers both pages, so both are applied whichever was edited. It is cleared at the end,
// so when OnApply has run, the second call from a page's OnOK returns at once.
void CPropFrmSheet::ApplyPending() {
  if (!applyPending) return;
  page1_->ApplyPaper();
  page2_->ApplyOffset();
  EnableApply(false);
}

bool CPropFrmSheet::OnApply() {
  ApplyPending();
  return true;
}

// Stores the result and nothing more, so ending the sheet neither hides nor destroys it inside its
// frame; HideFrame takes the whole frame out of view instead.
void CPropFrmSheet::done(int result) { setResult(result); }

void CPropFrmSheet::HideFrame() {
  if (frame_) frame_->hide();
}

// ---- the frame ----

CPropFrmFrame::CPropFrmFrame(CMainFrame* main) : qvn::MiniFrameWindow(main, Q("印刷ﾌｫｰﾑ")) {
  setObjectName("CPropFrmFrame");
  sheet_ = new CPropFrmSheet(this, main);
  sheet_->CreateModeless(true);
  adjustSize();
  // Closing just hides the frame, so TogglePrintForm finds the same frame and pages again the next
  // time.
  onClose = [this] { hide(); };
}

void CPropFrmFrame::showEvent(QShowEvent* event) {
  qvn::MiniFrameWindow::showEvent(event);
  // The listener is optional and is told after the base class has handled the event; hideEvent
  // keeps the same order.
  if (onVisibility) onVisibility(true);
}

void CPropFrmFrame::hideEvent(QHideEvent* event) {
  qvn::MiniFrameWindow::hideEvent(event);
  if (onVisibility) onVisibility(false);
}

// ---- the keyboard hook ----

namespace {

QPointer<CPropFrmFrame>& HookedFrame() {
  // A QPointer turns null when its frame is destroyed, and the hook then passes keys on instead of
  // following a dead pointer.
  static QPointer<CPropFrmFrame> frame;
  return frame;
}
uint32_t g_keyHook = 0;

// Takes Enter and Esc while a page of the form is shown and its frame is the active window; other
// keys go on down the hook chain, and so does a negative code, as the rules for Windows hooks
// demand. The command is posted to the first page even when the second is in view, because the
// first page's WindowProc turns it into PressOK or PressCancel.
intptr_t PrintFormKeyHook(int32_t code, uintptr_t key, intptr_t flags) {
  CPropFrmFrame* frame = HookedFrame();
  CPropFrmPage1* page = frame ? frame->sheet()->page1() : nullptr;
  const bool shown = page && ((page->Exists() && page->isVisible()) ||
                              (frame->sheet()->page2()->Exists() && frame->sheet()->page2()->isVisible()));
  if (!shown || code < 0) return qvn::CallNextHookEx(g_keyHook, code, key, flags);
  if ((key != qvn::VK_RETURN && key != qvn::VK_ESCAPE) || !frame->isActiveWindow())
    return qvn::CallNextHookEx(g_keyHook, code, key, flags);
  // One command for one press: the release and the keyboard's repeats are
  // swallowed without another (an OK on the release as well would come
  // after the form had hidden and applied).
  const bool release = (flags & qvn::kKeyReleasedBit) != 0, repeat = (flags & (intptr_t{1} << 30)) != 0;
  // Bit 30 of flags says that the key was already down, so a held Enter arrives once with the bit
  // clear and then repeatedly with it set; just the first arrival posts a command.
  if (!release && !repeat)
    qvn::PostMessage(page->Handle(), qvn::WM_COMMAND, key == qvn::VK_RETURN ? qvn::IDOK : qvn::IDCANCEL, 0);
  return 1;
}

}  // namespace

void InstallPrintFormKeyHook(CPropFrmFrame* frame) {
  // A new frame simply takes over the pointer. The hook itself is set once and stays in place, so
  // it may run when no frame is left.
  HookedFrame() = frame;
  if (!g_keyHook) g_keyHook = qvn::SetWindowsHookExA(qvn::WH_KEYBOARD, PrintFormKeyHook, 0, 0);
}

// ---- the command ----

void TogglePrintForm(CMainFrame& main, CPropFrmFrame*& frame) {
  if (!frame) {
    frame = new CPropFrmFrame(&main);
    frame->centreOnOwner();
    // Both pages exist from here on.
    frame->sheet()->SetActivePage(1);
    frame->sheet()->SetActivePage(0);
  }
  if (frame->isVisible()) {
    frame->hide();
    return;
  }
  CPropFrmPage1* page1 = frame->sheet()->page1();
  const LayoutContext* ctx = main.document() ? main.document()->context() : nullptr;
  const LayoutPage* page = ctx ? LayoutCurrentPage(ctx) : nullptr;
  const int32_t index = PaperIndexOfPage(page);
  // A negative index leaves the paper page with what it last showed.
  if (index >= 0) {
    if (index == kFreePaperIndex) {
      // A page on the free paper keeps its own size: the form shows it and
      // an Apply gives it back unchanged.
      SetFreePaperSize(page->paperWidth, page->paperHeight);
      page1->restoreWidth = PaperTable[kFreePaperIndex].width / 10;
      page1->restoreHeight = PaperTable[kFreePaperIndex].height / 10;
    }
    // Set ahead of SelectSlot, which then sees no change and skips its redraw; the RedrawPreviews
    // below makes up for that.
    page1->selected = index;
    // Near the end of the table the paper goes into the last slot, elsewhere into the first. This
    // keeps firstVisible within its limit: the last paper, index kPaperCount - 1, gives exactly
    // kPaperCount - kPreviewSlots.
    if (index > kPaperCount - kPreviewSlots) {
      page1->firstVisible = index - (kPreviewSlots - 1);
      page1->SelectSlot(kPreviewSlots - 1);
    } else {
      page1->firstVisible = index;
      page1->SelectSlot(0);
    }
    page1->RedrawPreviews();
  }
  // The offsets are the document's of this moment (another layout may have
  // been opened since the form last showed).
  frame->sheet()->page2()->LoadOffsets();
  frame->show();
  frame->raise();
  frame->activateWindow();
  // Must come last, because SelectSlot has set the pending flag on the way, and a form just shown
  // has nothing to apply yet.
  frame->sheet()->EnableApply(false);
}

}  // namespace tsly

// ---- the program's own resources: the pictures of the position page ----

namespace {

// A placeable metafile in words: the placeable header (key, no handle, the
// bounds at 1000 units an inch, its checksum), the metafile header and the
// records. Objects: 0 no pen, 1 black pen, 2 white brush, 3 grey brush,
// 4 black brush.
constexpr uint16_t kRight = 4092, kBottom = 4486;
// The check word is the XOR of the ten words before it in the header. A zero does not change an
// XOR, so just the other words are listed; a change to the bounds carries through by itself.
constexpr uint16_t kPlaceableChecksum = 0xCDD7 ^ 0x9AC6 ^ kRight ^ kBottom ^ 1000;

// The words argument is the metafile's length without the 11 words of the placeable header. The 5
// and 8 behind it are the number of objects and the longest record, so a further pen or brush, or
// a longer record, must change them too. Objects are numbered in the order they are created here,
// and QVN_WMF_SELECT relies on those numbers.
#define QVN_WMF_HEAD(words)                                                                       \
  0xCDD7, 0x9AC6, 0, 0, 0, kRight, kBottom, 1000, 0, 0, kPlaceableChecksum, 1, 9, 0x0300, (words), \
      0, 5, 8, 0, 0, 5, 0, 0x020B, 0, 0, 5, 0, 0x020C, kBottom, kRight, 8, 0, 0x02FA, 5, 0, 0, 0, 0, \
      8, 0, 0x02FA, 0, 20, 0, 0, 0, 7, 0, 0x02FC, 0, 0xFFFF, 0x00FF, 0, 7, 0, 0x02FC, 0, 0xC0C0,    \
      0x00C0, 0, 7, 0, 0x02FC, 0, 0, 0, 0
#define QVN_WMF_SELECT(i) 4, 0, 0x012D, (i)
// The record holds its corners backwards, as bottom, right, top, left, while callers give left,
// top, right, bottom.
#define QVN_WMF_RECT(l, t, r, b) 7, 0, 0x041B, (b), (r), (t), (l)

// The postcard: its grey shadow, the white card framed in black, and the
// printed area's white panel framed in black over a grey shadow.
constexpr uint16_t kCardWords = 9 + 5 + 5 + 8 + 8 + 7 * 3 + 4 * 8 + 7 * 4 + 3;
// Later rectangles cover earlier ones, so each shadow comes before its panel. The card's shadow is
// set off by 160, and 3932 + 160 = 4092 and 4326 + 160 = 4486 are the full bounds; the inner
// shadow is set off by 120.
const uint16_t kPostImage0[] = {
    QVN_WMF_HEAD(kCardWords),
    QVN_WMF_SELECT(0), QVN_WMF_SELECT(3), QVN_WMF_RECT(160, 160, 4092, 4486),
    QVN_WMF_SELECT(1), QVN_WMF_SELECT(2), QVN_WMF_RECT(0, 0, 3932, 4326),
    QVN_WMF_SELECT(0), QVN_WMF_SELECT(3), QVN_WMF_RECT(420, 420, 3620, 4020),
    QVN_WMF_SELECT(1), QVN_WMF_SELECT(2), QVN_WMF_RECT(300, 300, 3500, 3900),
    3, 0, 0};
// The print marks: white strips along the card's edges and the four black
// corners of the printed area.
constexpr uint16_t kMarksWords = 9 + 5 + 5 + 8 + 8 + 7 * 3 + 4 * 4 + 7 * 12 + 3;
// Has the same bounds as the card picture, so both are scaled alike and the marks sit in place
// when there is no shift. Each corner is two bars 440 long and 80 thick, such as 260 to 700 across
// and 260 to 340 down.
const uint16_t kPostImage1[] = {
    QVN_WMF_HEAD(kMarksWords),
    QVN_WMF_SELECT(0), QVN_WMF_SELECT(2),
    QVN_WMF_RECT(0, 0, 3932, 120), QVN_WMF_RECT(0, 4206, 3932, 4326),
    QVN_WMF_RECT(0, 0, 120, 4326), QVN_WMF_RECT(3812, 0, 3932, 4326),
    QVN_WMF_SELECT(0), QVN_WMF_SELECT(4),
    QVN_WMF_RECT(260, 260, 700, 340), QVN_WMF_RECT(260, 260, 340, 700),
    QVN_WMF_RECT(3100, 260, 3540, 340), QVN_WMF_RECT(3460, 260, 3540, 700),
    QVN_WMF_RECT(260, 3860, 700, 3940), QVN_WMF_RECT(260, 3500, 340, 3940),
    QVN_WMF_RECT(3100, 3860, 3540, 3940), QVN_WMF_RECT(3460, 3500, 3540, 3940),
    3, 0, 0};
// The 22 bytes are the placeable header. The card has 9 + 5 + 5 + 8 + 8 + 21 + 32 + 28 + 3 = 119
// words, so 22 + 238 = 260 bytes. A record added without raising the count stops the build here.
static_assert(sizeof kPostImage0 == 22 + 2 * kCardWords);
// The marks come to 159 words, so 22 + 318 = 340 bytes.
static_assert(sizeof kPostImage1 == 22 + 2 * kMarksWords);

#undef QVN_WMF_HEAD
#undef QVN_WMF_SELECT
#undef QVN_WMF_RECT

}  // namespace

// The program's resources: the print form's pictures and the program icon.
QVN_MODULE_RESOURCES = {
    {"METAFILE", "IDR_POSTIMG0", kPostImage0, sizeof kPostImage0},
    {"METAFILE", "IDR_POSTIMG1", kPostImage1, sizeof kPostImage1},
    {"ICON", "IDR_MAINFRAME", tsly::kProgramIconPng, tsly::kProgramIconPngSize},
    {nullptr, nullptr, nullptr, 0},
};
