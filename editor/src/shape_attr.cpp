/*
 * Keeps a modeless panel of six lists and two radio buttons in step with the selected items of a
 * layout page. On the way in, ShapeAttrReload condenses the current item, or a template, into one
 * polyline record, and ShapeAttrSelectionOf turns that into list positions. On the way out,
 * ShapeAttrChangeOf turns a picked row into attribute ids and values, which ApplyShapeAttribute
 * sends to the layout. Both directions depend on ShapeAttrEntries, whose order defines the rows.
 * Reading is not free of side effects: each reload with a current item also touches the shared
 * drawing style.
 */
#include "shape_attr.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "draw_primitives.h"
#include "edit_commands.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "item_dispatch.h"
#include "item_templates.h"
#include "layout_context.h"
#include "qvn/gdi/drawtext.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/colordlg.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/window.h"
#include "scale_dialogs.h"  // KeepWindowOnScreen, InstallEditorHelp

namespace tsly {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Rows of the lists (pixels) and the entries of the lists that are not
// colours.
constexpr int kRowHeight = 14, kPatternRowHeight = 18;
// Widths 0 to 6; row and value are the same number, so ShapeAttrSelectionOf needs no lookup for
// this list.
constexpr int kWidthCount = 7;
// The order here is the order of the rows; kSolidTypeEntry is the position of kLineSolid in it and
// must move with it.
constexpr std::array<int32_t, 6> kLineTypes = {kLineNone, kLineSolid, kLineDash, kLineDot, kLineDashDot, kLineDashDotDot};
constexpr int kSolidTypeEntry = 1;  // "solid" in the line-type list
// Rows 0 to 14 are the fifteen arrow codes; the row after them is the plain line.
constexpr int kArrowNoneEntry = 15;
// The row after the forty fixed colours, so it must equal the size of kShapeColours.
constexpr int kOtherColourEntry = 40;
// kFillNone stays last: kPatternNoneEntry is its position and also the search limit that keeps
// IndexOf from matching it.
constexpr std::array<int32_t, 7> kPatterns = {0, 1, 2, 3, 4, 5, kFillNone};
constexpr int kPatternNoneEntry = 6;
constexpr int32_t kSampleHeadSize = 12;  // arrowheads in the list: barbs inside a row

// Help ids of the controls.
constexpr std::pair<int32_t, uint32_t> kHelp[] = {{kIdLineWidth, 1100}, {kIdLineType, 1101}, {kIdArrows, 1102},
                                                  {kIdPattern, 1103},   {kIdLineColour, 1106}, {kIdBackColour, 1107},
                                                  {kIdTransparent, 1108}, {kIdFilled, 1109}};

// Packs a row into an arrow code: the head shape, 1 to 5, in the second byte and entry / 5, 0 to
// 2, in the low byte. Row 7 gives (2 + 1) << 8 | 1 = 0x301. Rows outside 0 to 14 give 0, and since
// a real code has a shape of at least 1, 0 can't collide with one.
int32_t ArrowCode(int entry) {
  if (entry < 0 || entry >= kArrowNoneEntry) return 0;
  return ((entry % 5) + 1) << 8 | entry / 5;
}

// An unchecked cast: the caller must have compared item->kind with the record type first.
template <class T>
T* As(ItemHeader* item) {
  return reinterpret_cast<T*>(item);
}

// The style fields of a record: what the drawing style passes on to new
// shapes and lines. Points and the fill picture stay with their item.
void CopyStyle(PolylineItem& to, const PolylineItem& from) {
  to.lineWidth = from.lineWidth;
  to.fillPattern = from.fillPattern;
  to.lineType = from.lineType;
  to.arrows = from.arrows;
  to.lineColor = from.lineColor;
  to.fillColor = from.fillColor;
  // The flags go over whole, so a closed or filled source makes the target closed or filled too.
  to.flags = from.flags;
}

// The first position below `limit` that holds the value, else `fallback`. The limit keeps trailing
// special rows such as "other colour" out of the search, so they are reached only through the
// fallback.
int IndexOf(const std::vector<intptr_t>& entries, intptr_t value, int limit, int fallback) {
  for (int i = 0; i < static_cast<int>(entries.size()) && i < limit; ++i)
    if (entries[static_cast<size_t>(i)] == value) return i;
  return fallback;
}

// A text drawn transparently at (x, y) in the dialog's font.
void Text(Handle32 dc, int32_t x, int32_t y, const qvn::DcRect& cell, const char* utf8) {
  qvn::LOGFONTA lf{};
  // A negative height asks GDI for a character height of 12 units rather than a cell height.
  lf.lfHeight = -12;
  lf.lfWeight = 400;
  lf.lfCharSet = 128;
  qvn::CopyToField(lf.lfFaceName, sizeof lf.lfFaceName, qvn::Sj("ＭＳ Ｐゴシック"));
  Use font(dc, qvn::CreateFontIndirectA(&lf));
  qvn::SetBkMode(dc, qvn::TRANSPARENT);
  qvn::SetTextColor(dc, 0);
  const std::string s = qvn::Sj(utf8);
  // The offset moves only the left and top edges; right and bottom stay those of the cell, so a
  // long text is clipped at the cell.
  qvn::DcRect r{cell.left + x, cell.top + y, cell.right, cell.bottom};
  qvn::DrawTextA(dc, s.c_str(), static_cast<int32_t>(s.size()), &r, qvn::DT_LEFT | qvn::DT_NOPREFIX | qvn::DT_SINGLELINE);
}

}  // namespace

// Forty entries in row order. 0xBFBFFF stands at positions 7 and 39; IndexOf returns the first
// match, so a figure coloured from row 39 shows row 7 after the next refresh.
const std::array<ColorRef, 40> kShapeColours = {
    0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0xBFBFFF,  //
    0x3F3F3F, 0x0000BF, 0x00BF00, 0xBF0000, 0x00BFBF, 0xBF00BF, 0xBFBF00, 0xBFFFBF,  //
    0x7F7F7F, 0x00007F, 0x007F00, 0x7F0000, 0x007F7F, 0x7F007F, 0x7F7F00, 0xFFBFBF,  //
    0xBFBFBF, 0x7F7FFF, 0x7FFF7F, 0xFF7F7F, 0x7FFFFF, 0xFF7FFF, 0xFFFF7F, 0xBFFFFF,  //
    0xFFFFFF, 0x007FFF, 0x7F00FF, 0x7FFF00, 0x00FF7F, 0xFF007F, 0xFF7F00, 0xBFBFFF};

// The values behind a list's rows, in row order. The constructor stores them as item data, and the
// lookups in both directions use them again, so a row means the same everywhere. An id that is not
// a list gives an empty vector.
std::vector<intptr_t> ShapeAttrEntries(int32_t controlId) {
  std::vector<intptr_t> out;
  switch (controlId) {
    case kIdLineWidth:
      for (int w = 0; w < kWidthCount; ++w) out.push_back(w);
      break;
    case kIdLineType: out.assign(kLineTypes.begin(), kLineTypes.end()); break;
    case kIdArrows:
      for (int i = 0; i <= kArrowNoneEntry; ++i) out.push_back(ArrowCode(i));
      break;
    case kIdLineColour:
    case kIdBackColour:
      out.assign(kShapeColours.begin(), kShapeColours.end());
      out.push_back(kOtherColour);
      break;
    case kIdPattern: out.assign(kPatterns.begin(), kPatterns.end()); break;
    default: break;
  }
  return out;
}

// Builds the record that the panel shows. It starts from the drawing style, so fields the current
// item lacks, such as the arrows of a text, keep the style's values. Without a page or current
// item that style is returned as it is, and the template is left alone.
PolylineItem ShapeAttrReload(LayoutContext* context, bool ctrl) {
  PolylineItem r{};
  if (const PolylineItem* style = StyleTemplate()) r = *style;
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  ItemHeader* item = page ? EngineGet<ItemHeader>(page->currentItem) : nullptr;
  if (!item) return r;
  auto plain = [&r] {
    if (const PolylineItem* p = ItemTemplates.polyline) CopyStyle(r, *p), r.fillPicture = p->fillPicture;
  };
  // An item can be current without being selected; the panel then shows the polyline template, not
  // that item.
  if (!ItemCountSelected(page)) {
    plain();
  } else if (item->kind == kItemShape) {
    const auto* s = As<ShapeItem>(item);
    r.lineWidth = s->lineWidth;
    r.fillPattern = s->fillPattern;
    r.lineType = s->lineType;
    r.lineColor = s->lineColor;
    r.fillColor = s->fillColor;
    r.fillPicture = s->fillPicture;
    // Only the two fill bits come from the shape; the other flags stay the style's. The closed bit
    // is added because a shape is an enclosed figure, unlike a polyline, whose own flags tell.
    r.flags = (r.flags & ~(kFillSolid | kFillFilled)) | (s->flags & (kFillSolid | kFillFilled)) | kPolylineClosed;
  } else if (item->kind == kItemPolyline) {
    const auto* p = As<PolylineItem>(item);
    CopyStyle(r, *p);
    r.fillPicture = p->fillPicture;
  } else if (item->kind == kItemText) {
    const auto* t = As<TextItem>(item);
    // Texts have no line or fill of their own, so the text colour appears as the line colour and
    // the background as the fill colour.
    r.lineColor = t->textColor;
    r.fillColor = t->backColor;
    r.flags = (r.flags & ~kFillSolid) | ((t->flags & kTextBackFill) ? kFillSolid : 0);
  } else if (item->kind == kItemEffectText) {
    const auto* e = As<EffectTextItem>(item);
    r.lineColor = e->effect.fillStartColor;
    r.fillColor = e->effect.shadowStartColor;
  } else {
    plain();
  }
  if (PolylineItem* style = StyleTemplate()) {
    // With Ctrl held, the style just read becomes the drawing style for new figures. The fill
    // picture is not passed on, as CopyStyle leaves it out.
    if (ctrl) CopyStyle(*style, r);
    // Arrows are cleared even after a Ctrl copy, so they don't carry over to new figures. The
    // returned record was filled earlier and still shows the item's arrows.
    style->arrows = 0;
  }
  return r;
}

ShapeAttrSelection ShapeAttrSelectionOf(const PolylineItem& r) {
  ShapeAttrSelection s;
  // Brings any width into 0 to 6. C++ keeps the sign of the dividend in %, hence the added count:
  // 9 gives 2, and -1 gives (-1 + 7) % 7 = 6.
  s.width = ((r.lineWidth % kWidthCount) + kWidthCount) % kWidthCount;
  // An unknown line type gives -1, which RefreshFromSelection takes as "leave the list as it is".
  s.lineType = IndexOf(ShapeAttrEntries(kIdLineType), r.lineType, 7, -1);
  // Code 0 matches none of the rows 0 to 14 and so falls back to row 15, the plain line.
  s.arrow = IndexOf(ShapeAttrEntries(kIdArrows), r.arrows, kArrowNoneEntry, kArrowNoneEntry);
  const std::vector<intptr_t> colours = ShapeAttrEntries(kIdLineColour);
  s.lineColour = IndexOf(colours, static_cast<intptr_t>(r.lineColor), kOtherColourEntry, kOtherColourEntry);
  s.backColour = IndexOf(colours, static_cast<intptr_t>(r.fillColor), kOtherColourEntry, kOtherColourEntry);
  // A fill picture counts as filled whatever the flags say, and it also hides the hatch: the
  // pattern list then shows its last row.
  s.filled = r.fillPicture || (r.flags & kFillSolid);
  s.pattern = (r.flags & kFillFilled) && !r.fillPicture
                  ? IndexOf(ShapeAttrEntries(kIdPattern), r.fillPattern, kPatternNoneEntry, kPatternNoneEntry)
                  : kPatternNoneEntry;
  return s;
}

// Works out what a choice does without touching the layout or the controls; OnChange carries out
// the result. `nt` tells whether wide lines can be dashed. An unlisted row, such as the -1 of an
// empty list, leaves `applies` empty, which means no change.
ShapeAttrChange ShapeAttrChangeOf(int32_t controlId, int entry, bool nt, const ItemHeader* current) {
  ShapeAttrChange c;
  const std::vector<intptr_t> entries = ShapeAttrEntries(controlId);
  const bool listed = entry >= 0 && entry < static_cast<int>(entries.size());
  const int32_t value = listed ? static_cast<int32_t>(entries[static_cast<size_t>(entry)]) : 0;
  switch (controlId) {
    case kIdLineWidth:
      if (!listed) break;
      c.applies.push_back({kAttrLineWidth, value});
      // Before NT only a thin pen has dashes: a wider line is solid.
      if (!nt && value != 0) {
        // Width 3 on a solid-only system yields two applies, width 3 and then kLineSolid, and
        // moves the type list to row 1 so that it shows what was applied.
        c.selectType = kSolidTypeEntry;
        c.applies.push_back({kAttrLineType, kLineSolid});
      }
      break;
    case kIdLineType:
      if (!listed) break;
      c.applies.push_back({kAttrLineType, value});
      // The reverse case: each type but solid, "none" included, forces the width back to 0.
      if (!nt && value != kLineSolid) {
        c.selectWidth = 0;
        c.applies.push_back({kAttrLineWidth, 0});
      }
      break;
    case kIdArrows:
      if (listed) c.applies.push_back({kAttrArrows, value});
      break;
    case kIdLineColour:
    case kIdBackColour:
      if (!listed) break;
      c.applies.push_back({controlId == kIdLineColour ? kAttrLineColor : kAttrFillColor, value});
      // The value pushed above is then only a placeholder, which OnChange replaces with the chosen
      // colour.
      c.askColour = value == kOtherColour;
      break;
    case kIdPattern: {
      if (!listed) break;
      if (value != kFillNone) {
        c.applies.push_back({kAttrFillPattern, value});
        break;
      }
      // "なし" takes the hatch away: a solidly filled figure stays filled.
      bool solid = false;
      // The fill bit is read from the current item before anything is applied, since it decides
      // which value is sent.
      if (current && current->kind == kItemShape) solid = reinterpret_cast<const ShapeItem*>(current)->flags & kFillSolid;
      if (current && current->kind == kItemPolyline)
        solid = reinterpret_cast<const PolylineItem*>(current)->flags & kFillSolid;
      c.applies.push_back({kAttrFillPattern, solid ? kFillSolidPattern : kFillNone});
      break;
    }
    case kIdTransparent:
    case kIdFilled:
      c.applies.push_back({kAttrFillPattern, controlId == kIdFilled ? kFillSolidPattern : kFillNone});
      // The fill also determines the pattern row, so the panel has to be read back after the
      // change.
      c.reload = true;
      break;
    default: break;
  }
  return c;
}

void ApplySelectionAttribute(LayoutContext* context, int32_t id, intptr_t value) {
  LayoutPage* page = context ? LayoutCurrentPage(context) : nullptr;
  if (!page) return;
  // Counted before the attribute is applied; a change with nothing selected still goes to the
  // layout but doesn't mark it modified.
  const bool any = ItemCountSelected(page) > 0;
  LayoutApplyAttribute(context, id, value);
  // Nothing of a change may be lost at the close: it counts as an edit.
  if (any) LayoutSetModified(context, 1);
}

void ApplyShapeAttribute(LayoutContext* context, const AttrApply& apply) {
  ApplySelectionAttribute(context, apply.id, apply.value);
}

bool ChooseShapeColour(uint32_t owner, ColorRef* colour) {
  // The user's own colours of the run, as the dialog keeps them.
  static uint32_t custom[16] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  // Zeroed, so the dialog gets no starting colour and no flags. On Cancel the caller's colour
  // stays untouched.
  qvn::CHOOSECOLORA choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = owner;
  choose.lpCustColors = custom;
  if (!qvn::ChooseColorA(&choose)) return false;
  *colour = choose.rgbResult;
  return true;
}

// ---- the panel ---------------------------------------------------------------------------

QPoint ClientAreaTopLeft(const QWidget& window) {
  // QRect::bottom() is the last row inside the rectangle, hence the + 1: a menu bar 24 pixels high
  // at the top has bottom 23, and the area begins at 24. Without a visible menu bar the offset is
  // 0.
  int top = 0;
  if (const auto* main = qobject_cast<const QMainWindow*>(&window))
    if (const QWidget* menu = main->menuWidget(); menu && !menu->isHidden()) top = menu->geometry().bottom() + 1;
  return window.mapToGlobal(QPoint(0, top));
}

// The context comes as a function, asked anew at each refresh and change, so the panel works on
// whichever layout is current at that moment. `frame` receives the repaint command and the focus.
CShapeAttrDlg::CShapeAttrDlg(QWidget* owner, std::function<LayoutContext*()> context, uint32_t frame)
    : QDialog(owner), context_(std::move(context)), frame_(frame) {
  setObjectName("CShapeAttrDlg");
  setWindowTitle(Q("図形属性"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  setModal(false);
  setFont(qvn::QtFontOfFace(qvn::Sj("ＭＳ Ｐゴシック"), 12));
  hwnd_ = qvn::WindowHandleOf(this);
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  top->addLayout(grid);
  int row = 0;
  auto addList = [&](int32_t id, const char* label, int height) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(QString("List%1").arg(id));
    combo->setMinimumWidth(130);
    auto* l = new QLabel(Q(label), this);
    l->setBuddy(combo);
    grid->addWidget(l, row, 0);
    grid->addWidget(combo, row++, 1);
    // Entries are added as the system adds them: by message, quietly.
    qvn::SetDlgCtrlID(combo, id);
    // Owner-drawn rows carry no text; each is painted from its item data by DrawEntry.
    qvn::SetOwnerDrawFixed(combo, height);
    const uint32_t h = qvn::WindowHandleOf(combo);
    for (intptr_t data : ShapeAttrEntries(id)) {
      const intptr_t at = qvn::SendMessage(h, qvn::CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(""));
      qvn::SendMessage(h, qvn::CB_SETITEMDATA, static_cast<uintptr_t>(at), data);
    }
    qvn::SendMessage(h, qvn::CB_SETCURSEL, 0, 0);
  };
  addList(kIdLineWidth, "線の太さ(&W):", kRowHeight);
  addList(kIdLineType, "線の種類(&K):", kRowHeight);
  addList(kIdArrows, "矢印の種類(&A):", kRowHeight);
  auto* radios = new QHBoxLayout;
  transparent_ = new QRadioButton(Q("透過(&T)"), this);
  filled_ = new QRadioButton(Q("塗りつぶし(&F)"), this);
  transparent_->setObjectName("Transparent");
  filled_->setObjectName("Filled");
  qvn::SetDlgCtrlID(transparent_, kIdTransparent);
  qvn::SetDlgCtrlID(filled_, kIdFilled);
  radios->addWidget(transparent_);
  radios->addWidget(filled_);
  grid->addLayout(radios, row++, 0, 1, 2);
  addList(kIdLineColour, "線の色(&C):", kRowHeight);
  addList(kIdBackColour, "背景の色(&B):", kRowHeight);
  addList(kIdPattern, "ﾊﾟﾀｰﾝ(&P):", kPatternRowHeight);
  transparent_->setChecked(true);
  for (const auto& [id, help] : kHelp)
    if (QWidget* w = qvn::FindControlById(this, id)) qvn::SetHelpContext(*w, help);
  InstallEditorHelp(*this);
  qvn::FixDialogSize(*this);
  // Hooked up last, when the lists and buttons that Proc reaches for all exist.
  qvn::SetWindowProc(hwnd_, [this](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) { return Proc(h, m, w, l); });
}

// The hook captures `this`, so it has to go before the object does.
CShapeAttrDlg::~CShapeAttrDlg() { qvn::SetWindowProc(hwnd_, nullptr); }

// Null for an id that is no combo box, the two radio buttons included.
QComboBox* CShapeAttrDlg::list(int32_t id) const {
  return qobject_cast<QComboBox*>(qvn::FindControlById(const_cast<CShapeAttrDlg*>(this), id));
}

// Goes by message because CB_SETCURSEL raises no CBN_SELCHANGE in Win32; such a notice would reach
// OnChange and apply the shown value as if the user had picked it.
void CShapeAttrDlg::Select(int32_t id, int entry) {
  if (QComboBox* c = list(id)) qvn::SendMessage(qvn::WindowHandleOf(c), qvn::CB_SETCURSEL, static_cast<uintptr_t>(entry), 0);
}

void CShapeAttrDlg::RefreshFromSelection() {
  // Ctrl is sampled here, so any refresh made with the key down also stores the shown style as the
  // drawing style.
  const PolylineItem record = ShapeAttrReload(context_ ? context_() : nullptr, qvn::CtrlDown());
  const ShapeAttrSelection s = ShapeAttrSelectionOf(record);
  Select(kIdLineWidth, s.width);
  if (s.lineType >= 0) Select(kIdLineType, s.lineType);
  Select(kIdArrows, s.arrow);
  Select(kIdLineColour, s.lineColour);
  Select(kIdBackColour, s.backColour);
  qvn::SendMessage(qvn::WindowHandleOf(transparent_), qvn::BM_SETCHECK, s.filled ? 0 : 1, 0);
  qvn::SendMessage(qvn::WindowHandleOf(filled_), qvn::BM_SETCHECK, s.filled ? 1 : 0, 0);
  Select(kIdPattern, s.pattern);
}

void CShapeAttrDlg::OnChange(int32_t id) {
  LayoutContext* c = context_ ? context_() : nullptr;
  QComboBox* combo = list(id);
  // The radio buttons have no list and pass 0, which ShapeAttrChangeOf ignores for them.
  const int entry = combo ? combo->currentIndex() : 0;
  LayoutPage* page = c ? LayoutCurrentPage(c) : nullptr;
  const ItemHeader* current = page ? EngineGet<ItemHeader>(page->currentItem) : nullptr;
  ShapeAttrChange change = ShapeAttrChangeOf(id, entry, IsWindowsNt() != 0, current);
  if (change.applies.empty()) return;
  if (change.askColour) {
    ColorRef colour = 0;
    const bool chosen = ChooseShapeColour(hwnd_, &colour);
    if (QComboBox* width = list(kIdLineWidth)) width->setFocus();
    // Cancel leaves before the first apply, so the figure keeps its colour.
    if (!chosen) return;
    // A colour change holds exactly one apply, so the placeholder is at index 0.
    change.applies[0].value = static_cast<int32_t>(colour);
  }
  if (change.selectType >= 0) Select(kIdLineType, change.selectType);
  if (change.selectWidth >= 0) Select(kIdLineWidth, change.selectWidth);
  for (const AttrApply& a : change.applies) ApplyShapeAttribute(c, a);
  if (change.reload) RefreshFromSelection();
  // Posted rather than sent, so the frame handles it after this change is complete.
  if (frame_) qvn::PostMessage(frame_, qvn::WM_COMMAND, kCmdInvalidateSample, 0);
}

intptr_t CShapeAttrDlg::Proc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == qvn::WM_COMMAND) {
    const int32_t id = qvn::LOWORD(wParam);
    const uint16_t code = qvn::HIWORD(wParam);
    // Tested before the notification codes: the frame's notice of a new selection counts whatever
    // its high word holds.
    if (id == kCmdSelectionChanged) {
      RefreshFromSelection();
      return 0;
    }
    if ((id == kIdTransparent || id == kIdFilled) && code == qvn::BN_CLICKED) OnChange(id);
    if (code == qvn::CBN_SELCHANGE &&
        (id == kIdLineWidth || id == kIdLineType || id == kIdArrows || id == kIdLineColour || id == kIdBackColour ||
         id == kIdPattern))
      OnChange(id);
    return 0;
  }
  if (msg == qvn::WM_DRAWITEM && lParam) {
    DrawEntry(*reinterpret_cast<const qvn::DRAWITEMSTRUCT*>(lParam));
    return 1;
  }
  return qvn::DefWindowProc(hwnd, msg, wParam, lParam);
}

void CShapeAttrDlg::DrawEntry(const qvn::DRAWITEMSTRUCT& dis) {
  const Handle32 dc = dis.hDC;
  const qvn::DcRect& cell = dis.rcItem;
  const Rect32 whole{cell.left, cell.top, cell.right, cell.bottom};
  // The item number is -1 when the list has no row to show; its item data must not be read then.
  const bool none = static_cast<int32_t>(dis.itemID) < 0;
  if (none) {
    FillRectColour(dc, whole, 0xFFFFFF, 0);
    return;
  }
  FillRectColour(dc, whole, (dis.itemState & qvn::ODS_SELECTED) ? 0x808080 : 0xFFFFFF, 0);
  qvn::SetBkMode(dc, qvn::TRANSPARENT);
  const auto value = static_cast<int32_t>(static_cast<intptr_t>(dis.itemData));
  const int32_t mid = (cell.top + cell.bottom) / 2;
  switch (dis.CtlID) {
    case kIdLineWidth: {
      // The engine draws a width of n as n mm (ten page units a step).
      char text[16];
      std::snprintf(text, sizeof text, "%dmm", static_cast<int>(value));
      Text(dc, 4, 0, cell, value == 0 ? " 極細" : text);
      DrawStyledLine(dc, cell.left + 48, mid, cell.right - 4, mid, kLineSolid, value, 0);
      break;
    }
    case kIdLineType:
      if (value == kLineNone) Text(dc, 16, 0, cell, "なし");
      else DrawStyledLine(dc, cell.left + 2, mid, cell.right - 2, mid, value, 0, 0);
      break;
    case kIdArrows: {
      const int32_t shape = (value >> 8) & 0xFF;
      // The head shape sits in the second byte of the code. Disc and ring heads get three more
      // pixels of room at each end than the others.
      const int32_t inset = shape == kHeadDisc || shape == kHeadRing ? 10 : 7;
      DrawArrowLine(dc, cell.left + inset, mid, cell.right - inset, mid, kLineSolid, 0, 0, value, kSampleHeadSize);
      break;
    }
    case kIdLineColour:
    case kIdBackColour:
      // Compared both at full width and as the truncated 32-bit value, so the row is recognised in
      // either form.
      if (static_cast<intptr_t>(dis.itemData) == kOtherColour || value == -1) {
        Text(dc, 4, 0, cell, "その他の色...");
      } else {
        FillRectColour(dc, Rect32{cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2},
                       static_cast<ColorRef>(value), 0);
      }
      break;
    case kIdPattern:
      if (value == kFillNone) {
        Text(dc, 4, 2, cell, " なし");
      } else {
        DrawRectShape(dc, Rect32{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1}, kLineSolid, 0, 0, 1,
                      value, 0xFFFFFF, 1, 0);
      }
      break;
    default: break;
  }
}

void CShapeAttrDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // It opens at the top left of the owner's client area (below the menu
  // bar) where the owner is when it first opens; later it stays where the
  // user leaves it.
  if (!placed_ && parentWidget()) {
    placed_ = true;
    move(ClientAreaTopLeft(*parentWidget()));
  }
  // Follows the move, so that the first position is corrected too, and runs at every show because
  // a kept position may no longer fit.
  KeepWindowOnScreen(*this);
  // Needed at every show, not only the first: the selection may have changed since the panel was
  // last filled.
  RefreshFromSelection();
  if (QComboBox* width = list(kIdLineWidth)) width->setFocus();
  if (onVisibility) onVisibility(true);
}

void CShapeAttrDlg::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (onVisibility) onVisibility(false);
}

bool CShapeAttrDlg::event(QEvent* e) {
  // Ctrl+D going down (before any control or the frame's command that
  // shows the panel sees it) gives the focus back to the main frame.
  if (e->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() == Qt::Key_D && (key->modifiers() & Qt::ControlModifier)) {
      FocusFrame();
      // Accepting a ShortcutOverride tells Qt not to run the matching shortcut, which would
      // otherwise act on the same key press.
      e->accept();
      return true;
    }
  }
  // The panel's own focus goes on to the line-width list.
  if (e->type() == QEvent::WindowActivate && (!focusWidget() || focusWidget() == this))
    if (QComboBox* width = list(kIdLineWidth)) width->setFocus();
  return QDialog::event(e);
}

void CShapeAttrDlg::FocusFrame() {
  QWidget* f = qvn::WidgetFromHandle(frame_);
  if (!f) return;
  // The frame must be the active window first; setFocus in an inactive window takes effect only
  // once that window is activated.
  f->activateWindow();
  // The frame passes its focus on to its view.
  auto* main = qobject_cast<QMainWindow*>(f);
  (main && main->centralWidget() ? main->centralWidget() : f)->setFocus();
}

void CShapeAttrDlg::keyPressEvent(QKeyEvent* e) {
  // Enter hides the panel as Escape and the close box do.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Hiding keeps the object, its place and its lists for the next show; hideEvent tells the
    // listener.
    hide();
    return;
  }
  QDialog::keyPressEvent(e);
}

}  // namespace tsly
