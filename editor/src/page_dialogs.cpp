/*
 * Edits the layout's page list directly and runs the two dialogs on top of it. The free functions
 * work on the context's slot array and its current page, and the dialogs call them, refill their
 * widgets from the result and mark the document modified. Adds, renames, deletes and drags take
 * effect at once, so closing the pages dialog with Escape does not take them back; only the base
 * page flag waits for the closing button. The new-page dialog instead adds its page before it
 * shows and drops it again on cancel, so OnInitDialog has to succeed before the modal run.
 * Polyline entry is ended and items are deselected before either dialog works on the pages.
 */
#include "page_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "edit_fields.h"
#include "edit_mouse.h"
#include "edit_undo.h"
#include "engine_memory.h"
#include "item_dispatch.h"
#include "layout_context.h"
#include "main_frame.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/text/clock.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/input.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"
#include "scale_dialogs.h"
#include "tsly_app.h"
#include "tsly_doc.h"

namespace tsly {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr int32_t kListId = 1212, kNameId = 1213, kAddId = 1210, kRenameId = 1214, kDeleteId = 1211,
                  kBasePageId = 1423, kNewNameId = 1208;
constexpr uint32_t kPagesTopic = 3250, kNewPageTopic = 2560;
constexpr int kListWidth = 260, kListHeight = 200;
// The wait between two automatic scrolls of a drag.
constexpr int64_t kAutoScrollMs = 500;

// The dialogs' face at 10 points (13 pixels on the 96-dpi display).
const char* DialogFace() { return qvn::Sj("ＭＳ Ｐゴシック"); }
constexpr int kDialogFontPixels = 13;

void CannotAddPage(uint32_t owner) {
  qvn::MessageBeep(qvn::MB_ICONEXCLAMATION);
  qvn::ShowMessageBox(owner, qvn::Sj("ﾍﾟｰｼﾞを新規に作成出来ませんでした。"), qvn::Sj("ﾍﾟｰｼﾞの追加"),
                      qvn::MB_OK | qvn::MB_ICONEXCLAMATION | qvn::MB_SETFOREGROUND, true);
}

QPushButton* Button(QWidget* parent, const char* text, int32_t id, uint32_t help) {
  auto* b = new QPushButton(Q(text), parent);
  b->setObjectName(QString("Button%1").arg(id));
  qvn::SetDlgCtrlID(b, id);
  qvn::SetHelpContext(*b, help);
  // Qt makes the buttons of a dialog auto-default, so Enter would press whichever has the focus.
  // With this off, Enter goes to the one button given setDefault.
  b->setAutoDefault(false);
  return b;
}

QLineEdit* NameField(QWidget* parent, int32_t id, uint32_t help) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString("Edit%1").arg(id));
  qvn::SetDlgCtrlID(e, id);
  qvn::SetHelpContext(*e, help);
  // The limit counts CP932 bytes, as the page's name field does.
  LimitFieldBytes(e, kPageNameBytes);
  return e;
}

void ConnectHelp(QDialog& dialog, QPushButton* help, uint32_t topic) {
  // The dialog is both the captured reference and the connection's context object, so the
  // connection ends with the dialog and the reference cannot outlive it.
  QObject::connect(help, &QPushButton::clicked, &dialog, [&dialog, topic] {
    qvn::Help(qvn::WindowHandleOf(&dialog), TsyDll::Instance().helpFile(), qvn::HelpCommand::Context, topic);
  });
}

// Repaints the document's window (the view) with erasing.
void RepaintDocument(const LayoutContext* context) {
  if (context && context->window) qvn::InvalidateRect(context->window, nullptr, true);
}

// A steady clock is not moved when the system time is set, so the interval between two automatic
// scrolls cannot jump or turn negative.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// ---- the pages ----

int32_t PageRowCount(const LayoutContext* context) { return UsedPageCount(context); }

// Both heads are five characters for slots up to 99: slot 0 gives "  B) ", slot 3 gives "  3) "
// and slot 12 gives " 12) ". The name is read with the size of its field as the bound.
std::string PageRowText(int32_t slot, const LayoutPage& page) {
  const std::string name = qvn::FieldText(page.name, sizeof page.name);
  char head[16];
  if (slot == 0)
    std::snprintf(head, sizeof head, "  B) ");
  else
    std::snprintf(head, sizeof head, " %2d) ", static_cast<int>(slot));
  return head + name;
}

// Compares engine ids, not pointers, over all the slots and not just the leading used ones. The
// test of the id keeps a page without one from matching a slot that holds 0.
int32_t PageSlotOf(const LayoutContext* context, const LayoutPage* page) {
  if (!context || !page) return -1;
  const EngineId id = EngineIdOf(page);
  for (int32_t i = 0; i < kPageSlots; ++i)
    if (id && context->pages[i] == id) return i;
  return -1;
}

void SetPageName(LayoutPage* page, std::string_view sjis) {
  if (!page) return;
  qvn::CopyToField(page->name, sizeof page->name, sjis);
}

// Only a text of no bytes gets the date name; blanks count as a typed name.
std::string PageNameOrNow(std::string_view typedSjis) {
  return typedSjis.empty() ? PageDefaultName(qvn::NowUnix()) : std::string(typedSjis);
}

// The polyline and the selection belong to the page being left, so they are finished before the
// switch. currentPage and currentIndex name the same page in two ways and must change together. A
// slot without a page changes nothing.
void MakePageCurrent(LayoutContext* context, int32_t slot) {
  if (!context || !LayoutPageAt(context, slot)) return;
  LayoutEndPolylineEntry(context);
  ItemDeselect(context, nullptr);
  context->currentPage = context->pages[slot];
  context->currentIndex = slot;
}

// With pages A B C D, moving slot 1 to slot 3 swaps 1 with 2 and then 2 with 3, giving A C D B,
// and step receives 2 and then 3. Equal slots return true without a swap or a call of step. Both
// ends are checked before the first swap, so a refused move leaves the order untouched.
bool MovePage(LayoutContext* context, int32_t from, int32_t to, const std::function<void(int32_t)>& step) {
  const int32_t count = PageRowCount(context);
  if (from < 0 || to < 0 || from >= count || to >= count) return false;
  while (from != to) {
    const int32_t next = from + (to > from ? 1 : -1);
    // A step recorded on either page would no longer be the user's last
    // action on the page in that place.
    UndoForgetPage(context, LayoutPageAt(context, from));
    UndoForgetPage(context, LayoutPageAt(context, next));
    std::swap(context->pages[from], context->pages[next]);
    from = next;
    // The swap is complete here, so the callback may read the slots and refill a list from them.
    if (step) step(from);
  }
  // The current page keeps being current wherever it went.
  for (int32_t i = 0; i < count; ++i)
    if (context->pages[i] == context->currentPage) context->currentIndex = i;
  return true;
}

// The document and the engine's layout each keep a flag of their own. Call this after
// LayoutAddPage, which clears the layout's flag.
void MarkPagesModified(CTsy2Doc& doc) {
  doc.SetModifiedFlag(true);
  LayoutSetModified(doc.context(), 1);
}

CPagesDlg::CPagesDlg(QWidget* parent, CTsy2Doc& doc) : QDialog(parent), doc_(doc), context_(doc.context()) {
  setObjectName("CPagesDlg");
  setWindowTitle(Q("ﾍﾟｰｼﾞの追加･変更･削除"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  setFont(qvn::QtFontOfFace(DialogFace(), kDialogFontPixels));
  const uint32_t self = qvn::WindowHandleOf(this);

  auto* grid = new QGridLayout(this);
  list_.Create(qvn::WS_VISIBLE | qvn::LVS_REPORT | qvn::LVS_SINGLESEL | qvn::LVS_OWNERDRAWFIXED,
               {0, 0, kListWidth, kListHeight}, self, kListId);
  // The list is created as a child window by handle; the Qt layout needs the widget behind that
  // handle.
  QWidget* listWidget = qvn::WidgetFromHandle(list_.m_hWnd);
  if (listWidget) {
    listWidget->setObjectName("PageList");
    listWidget->setMinimumSize(kListWidth, kListHeight);
    qvn::SetHelpContext(*listWidget, 560);
    grid->addWidget(listWidget, 0, 0, 1, 2);
  }
  // The label's two access keys: the Latin letter and the kana.
  auto* label = new QLabel(Q("ﾍﾟｰｼﾞ名称(&Pﾍ):"), this);
  name_ = NameField(this, kNameId, 562);
  label->setBuddy(name_);
  grid->addWidget(label, 1, 0);
  grid->addWidget(name_, 1, 1);
  basePage_ = new QCheckBox(Q("ﾍﾞｰｽﾍﾟｰｼﾞを印刷しない(&B)"), this);
  basePage_->setObjectName("BasePageNotPrinted");
  qvn::SetDlgCtrlID(basePage_, kBasePageId);
  qvn::SetHelpContext(*basePage_, 567);
  grid->addWidget(basePage_, 2, 0, 1, 2);

  auto* buttons = new QVBoxLayout;
  QPushButton* add = Button(this, "新規追加(&A)", kAddId, 564);
  QPushButton* rename = Button(this, "名称変更(&M)", kRenameId, 565);
  QPushButton* remove = Button(this, "削除(&D)", kDeleteId, 566);
  QPushButton* close = Button(this, "閉じる", 1, 568);
  close->setDefault(true);
  QPushButton* help = Button(this, "ﾍﾙﾌﾟ(&H)", 9, 569);
  for (QPushButton* b : {add, rename, remove}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(close);
  buttons->addWidget(help);
  grid->addLayout(buttons, 0, 2, 3, 1);
  connect(add, &QPushButton::clicked, this, [this] { OnAddPage(); });
  connect(rename, &QPushButton::clicked, this, [this] { OnRenamePage(); });
  connect(remove, &QPushButton::clicked, this, [this] { OnDeletePage(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  ConnectHelp(*this, help, kPagesTopic);

  // The list's notifications and the captured mouse of a drag come to the
  // dialog's own procedure.
  qvn::SetWindowProc(self, [this](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) { return DialogProc(h, m, w, l); });

  // The list's face: the dialog's at 10 points.
  qvn::LOGFONTA lf{};
  // A negative height asks for the character height, here 13 pixels, instead of the cell height.
  lf.lfHeight = -kDialogFontPixels;
  lf.lfCharSet = qvn::SHIFTJIS_CHARSET;
  // The structure starts zeroed and the copy stops one byte short of the field, so the name stays
  // terminated.
  std::strncpy(lf.lfFaceName, DialogFace(), sizeof lf.lfFaceName - 1);
  font_.handle = qvn::CreateFontIndirectA(&lf);
  if (font_.handle) list_.SendMessage(qvn::WM_SETFONT, font_.handle, 1);

  InstallEditorHelp(*this);
  // This is the one fill that inserts the column; later fills delete only the rows and keep it.
  FillPageList(-1, true, true);
  dragging_ = 0;
}

// The installed procedure holds this object's pointer, so it is removed before the members, the
// list among them, are destroyed.
CPagesDlg::~CPagesDlg() {
  if (qvn::GetCapture() == qvn::WindowHandleOf(this)) qvn::ReleaseCapture();
  qvn::SetWindowProc(qvn::WindowHandleOf(this), nullptr);
}

CPagesDlg::ListFont::~ListFont() {
  if (handle) qvn::DeleteObject(handle);
}

void CPagesDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  KeepWindowOnScreen(*this);
}

intptr_t CPagesDlg::DialogProc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case qvn::WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const qvn::NMHDR*>(lParam);
      if (!hdr || hdr->idFrom != static_cast<uintptr_t>(kListId)) break;
      const auto* nm = reinterpret_cast<const qvn::NMLISTVIEW*>(lParam);
      if (hdr->code == qvn::LVN_BEGINDRAG) {
        OnBeginDrag(nm->iItem);
        return 0;
      }
      // A click on the row already selected changes no state, so NM_CLICK is needed to bring its
      // name back into the field. The second test is true only when the selected bit is newly set:
      // from focused (1) to focused and selected (3) it gives 2, from 3 back to 1 it gives 0.
      // Selection by keyboard arrives this way.
      if (hdr->code == qvn::NM_CLICK ||
          (hdr->code == qvn::LVN_ITEMCHANGED && (nm->uNewState & ~nm->uOldState & qvn::LVIS_SELECTED))) {
        OnRowSelected();
        return 0;
      }
      break;
    }
    case qvn::WM_MOUSEMOVE: {
      if (!dragging_) break;
      // The captured mouse reports points in the dialog's client area, possibly negative ones, and
      // the list's hit test needs them in its own.
      qvn::DcPoint p{qvn::GET_X_LPARAM(lParam), qvn::GET_Y_LPARAM(lParam)};
      qvn::MapWindowPoints(hwnd, list_.m_hWnd, &p, 1);
      OnDragMove(p, (wParam & qvn::MK_LBUTTON) != 0);
      return 0;
    }
    case qvn::WM_LBUTTONUP:
      if (!dragging_) break;
      OnEndDrag();
      return 0;
    case qvn::WM_CAPTURECHANGED:
      // Whatever took the mouse, the drag is over.
      dragging_ = 0;
      return 0;
    default: break;
  }
  return qvn::DefWindowProc(hwnd, msg, wParam, lParam);
}

// Rebuilds all rows from the slots, so a row's index is its page's slot, which the other methods
// rely on. The name field is overwritten with the selected page's name, so typed text has to be
// read before a fill. page_ is left alone: the notifications of the fill are ignored, and a drag
// sets page_ itself.
void CPagesDlg::FillPageList(int32_t row, bool createColumn, bool makeVisible) {
  filling_ = true;
  list_.DeleteAllItems();
  if (createColumn) {
    qvn::DcRect client{};
    qvn::GetClientRect(list_.m_hWnd, &client);
    // A client area narrower than 260 counts as 260: 200 gives a column of 236, 400 gives one of
    // 376.
    const int32_t width = std::max<int32_t>(client.right - client.left, kListWidth) - 24;
    list_.InsertColumn(0, qvn::Sj("ページ名称"), qvn::LVCFMT_LEFT, width);
  }
  const int32_t count = PageRowCount(context_);
  for (int32_t slot = 0; slot < count; ++slot)
    list_.InsertItem(slot, PageRowText(slot, *LayoutPageAt(context_, slot)).c_str());
  int32_t selected = row;
  // A row of -1, or one past the end, falls back to the current page.
  if (selected < 0 || selected >= count) selected = context_ ? context_->currentIndex : -1;
  if (selected >= 0 && selected < count) {
    list_.SetItemState(selected, qvn::LVIS_SELECTED | qvn::LVIS_FOCUSED, qvn::LVIS_SELECTED | qvn::LVIS_FOCUSED);
    if (makeVisible) list_.EnsureVisible(selected, false);
    ShowName(LayoutPageAt(context_, selected));
  }
  filling_ = false;
}

void CPagesDlg::OnRowSelected() {
  // Selecting a row during a fill sends the same notification as the user's choice would.
  if (filling_) return;
  const int32_t row = list_.GetNextItem(-1, qvn::LVNI_SELECTED);
  if (row < 0) return;
  page_ = row;
  ShowName(LayoutPageAt(context_, row));
}

void CPagesDlg::ShowName(const LayoutPage* page) {
  if (!page) return;
  SetFieldTextSjis(name_, qvn::FieldText(page->name, sizeof page->name));
  name_->setCursorPosition(0);  // a long name shows from its start
}

void CPagesDlg::OnAddPage() {
  // The field shows the selected page's name unless the user has changed it, so pressing the
  // button straight away gives the new page that same name; duplicates are accepted.
  const std::string typed = FieldTextSjis(name_);
  if (LayoutPage* page = LayoutAddPage(context_)) {
    SetPageName(page, PageNameOrNow(typed));
    // LayoutAddPage returns the page, not its place, so the slot is looked up to select the new
    // row.
    FillPageList(PageSlotOf(context_, page), false, true);
    MarkPagesModified(doc_);
  } else {
    CannotAddPage(qvn::WindowHandleOf(this));
  }
}

void CPagesDlg::OnDeletePage() {
  const int32_t row = list_.GetNextItem(-1, qvn::LVNI_SELECTED);
  if (row == 0) {
    qvn::MessageBeep(qvn::MB_ICONEXCLAMATION);
    qvn::ShowMessageBox(qvn::WindowHandleOf(this), qvn::Sj("ﾍﾞｰｽﾍﾟｰｼﾞは削除できません。"), qvn::Sj("ﾍﾟｰｼﾞの削除"),
                        qvn::MB_OK | qvn::MB_ICONEXCLAMATION | qvn::MB_SETFOREGROUND, true);
    return;
  }
  // With nothing selected the row is -1: no page is dropped and the refill below merely selects
  // the current page again.
  if (LayoutPage* page = row > 0 ? LayoutPageAt(context_, row) : nullptr) {
    LayoutEndPolylineEntry(context_);
    LayoutDropPage(context_, page, 0);
    RepaintDocument(context_);
    MarkPagesModified(doc_);
  }
  // The rows behind a deleted page no longer match their old numbers, so the selection is taken
  // from the context's current page.
  FillPageList(-1, false, true);
}

void CPagesDlg::OnRenamePage() {
  const int32_t row = list_.GetNextItem(-1, qvn::LVNI_SELECTED);
  LayoutPage* page = row >= 0 ? LayoutPageAt(context_, row) : nullptr;
  if (!page) return;
  // The text is stored as it stands, an empty one included; only adding a page puts the date in
  // its place.
  SetPageName(page, FieldTextSjis(name_));
  FillPageList(row, false, false);
  MarkPagesModified(doc_);
}

void CPagesDlg::OnBeginDrag(int32_t row) {
  if (row < 0 || row >= list_.GetItemCount()) return;
  page_ = row;
  const uint32_t both = qvn::LVIS_SELECTED | qvn::LVIS_FOCUSED;
  for (int32_t i = 0; i < list_.GetItemCount(); ++i) list_.SetItemState(i, i == row ? both : 0, both);
  // With the capture, moves and the release reach DialogProc even when the pointer leaves the
  // list.
  qvn::SetCapture(qvn::WindowHandleOf(this));
  dragging_ = 1;
}

void CPagesDlg::OnDragMove(qvn::DcPoint listPoint, bool leftButtonDown) {
  // Handling a move swaps pages and refills the list, so a move that arrives meanwhile is dropped
  // instead of working on half-changed state.
  if (!dragging_ || inMove_) return;
  if (!leftButtonDown) {
    // The button was released without a message to this dialog. Giving up the capture brings
    // WM_CAPTURECHANGED, and its case clears dragging_.
    if (qvn::GetCapture() == qvn::WindowHandleOf(this)) qvn::ReleaseCapture();
    return;
  }
  inMove_ = true;
  const int32_t target = list_.HitTest(listPoint);
  // The first visible row and the row height are taken before the page moves, because the refills
  // change the scroll position.
  const int32_t top = list_.GetTopIndex();
  qvn::DcRect first{};
  list_.GetItemRect(top, &first, qvn::LVIR_BOUNDS);
  const int32_t rowHeight = std::max<int32_t>(1, first.bottom - first.top);
  bool moved = false;
  if (target >= 0 && target != page_) {
    moved = MovePage(context_, page_, target, [this](int32_t slot) {
      // page_ follows the page swap by swap, so the next mouse move starts from where the page is
      // now. From slot 2 to 4 the list is refilled twice, at 3 and at 4.
      page_ = slot;
      FillPageList(slot, false, false);
    });
    // The refills scrolled the list: the first visible row comes back.
    if (const int32_t now = list_.GetTopIndex(); now != top) list_.SendMessage(qvn::LVM_SCROLL, 0, (top - now) * rowHeight);
  }
  const int64_t now = clockMs ? clockMs() : SteadyMs();
  // lastAutoScroll_ starts at half the smallest 64-bit value: the first move always passes the
  // wait, and the subtraction does not overflow.
  if (target >= 0 && now - lastAutoScroll_ >= kAutoScrollMs) {
    // With row 3 on top and 8 full rows to a page, rows 3 to 10 are fully visible, so row 11 is
    // the partly visible one below them and scrolls the list down by one row. The top row scrolls
    // it up unless it is row 0.
    if (target == top + list_.GetCountPerPage()) {
      list_.SendMessage(qvn::LVM_SCROLL, 0, rowHeight);
      lastAutoScroll_ = now;
    } else if (target == top && top > 0) {
      list_.SendMessage(qvn::LVM_SCROLL, 0, -rowHeight);
      lastAutoScroll_ = now;
    }
  }
  // One mouse move may swap several pages; the document is marked and repainted once, after the
  // last swap.
  if (moved) {
    MarkPagesModified(doc_);
    RepaintDocument(context_);
  }
  inMove_ = false;
}

void CPagesDlg::OnEndDrag() {
  // accept and reject call this without a drag too, so the capture is released only when this
  // dialog holds it.
  if (qvn::GetCapture() == qvn::WindowHandleOf(this)) qvn::ReleaseCapture();
  dragging_ = 0;
}

void CPagesDlg::accept() {
  OnEndDrag();
  const int32_t row = list_.GetNextItem(-1, qvn::LVNI_SELECTED);
  // Closing with the button also turns to the selected page; Escape leaves the current page as it
  // is.
  if (row >= 0) MakePageCurrent(context_, row);
  RepaintDocument(context_);
  basePageNotPrinted = basePage_->isChecked() ? 1 : 0;
  QDialog::accept();
}

void CPagesDlg::reject() {
  // Escape: the check box is not read, the flag stays as it was.
  OnEndDrag();
  QDialog::reject();
}

void RunPagesDialog(QWidget* parent, CTsy2Doc& doc) {
  LayoutContext* context = doc.context();
  if (!context) return;
  LayoutEndPolylineEntry(context);
  ItemDeselect(context, nullptr);
  CPagesDlg dialog(parent, doc);
  dialog.basePageNotPrinted = context->basePageNotPrinted;
  // The check box is private to the dialog and is found by the object name its constructor gives
  // it. The result is used unchecked, so the two names must stay equal.
  dialog.findChild<QCheckBox*>("BasePageNotPrinted")->setChecked(dialog.basePageNotPrinted != 0);
  qvn::RunModal(dialog);
  // Whatever the dialog returned: Escape left the flag as it was.
  context->basePageNotPrinted = dialog.basePageNotPrinted ? 1 : 0;
}

// ---- a new page ----

CNewPageDlg::CNewPageDlg(QWidget* parent, CTsy2Doc& doc) : QDialog(parent), doc_(doc), context_(doc.context()) {
  setObjectName("CNewPageDlg");
  setWindowTitle(Q("ﾍﾟｰｼﾞの追加"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  setFont(qvn::QtFontOfFace(DialogFace(), kDialogFontPixels));
  auto* top = new QVBoxLayout(this);
  auto* label = new QLabel(Q("新規ﾍﾟｰｼﾞ名称(&P)："), this);
  name_ = NameField(this, kNewNameId, 690);
  name_->setMinimumWidth(240);
  label->setBuddy(name_);
  top->addWidget(label);
  top->addWidget(name_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  QPushButton* ok = Button(this, "OK", 1, 691);
  // "閉じる" is the Cancel and the default button: Enter cancels too.
  QPushButton* close = Button(this, "閉じる", 2, 692);
  close->setDefault(true);
  QPushButton* help = Button(this, "ﾍﾙﾌﾟ(&H)", 9, 693);
  for (QPushButton* b : {ok, close, help}) row->addWidget(b);
  top->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  ConnectHelp(*this, help, kNewPageTopic);
  InstallEditorHelp(*this);
  qvn::FixDialogSize(*this);
}

void CNewPageDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  KeepWindowOnScreen(*this);
}

// Only the id is kept and it is resolved on each call, so callers test the result before using it.
LayoutPage* CNewPageDlg::page() const { return EngineGet<LayoutPage>(page_); }

// The page exists in the layout while the dialog is open, so the user sees it behind the dialog.
// On false nothing was added and the dialog must not be run.
bool CNewPageDlg::OnInitDialog() {
  if (!context_) return false;
  LayoutEndPolylineEntry(context_);
  ItemDeselect(context_, nullptr);
  // Adding a page clears the layout's modified flag; a cancel gives it back.
  modifiedBefore_ = context_->modified;
  LayoutPage* page = LayoutAddPage(context_);
  if (!page) {
    CannotAddPage(qvn::WindowHandleOf(this));
    return false;
  }
  page_ = EngineIdOf(page);
  SetFieldTextSjis(name_, qvn::FieldText(page->name, sizeof page->name));
  RepaintDocument(context_);
  return true;
}

void CNewPageDlg::accept() {
  if (LayoutPage* p = page()) {
    SetPageName(p, PageNameOrNow(FieldTextSjis(name_)));
    MarkPagesModified(doc_);
  }
  QDialog::accept();
}

void CNewPageDlg::reject() {
  // The page is dropped only while it still has a slot in this context.
  if (LayoutPage* p = page(); p && PageSlotOf(context_, p) >= 0) {
    LayoutDropPage(context_, p, 0);
    // The flag is put back after the drop, so its earlier value stands whatever adding and
    // dropping the page did to it.
    LayoutSetModified(context_, modifiedBefore_);
    RepaintDocument(context_);
  }
  page_ = 0;
  QDialog::reject();
}

void RunNewPageDialog(QWidget* parent, CTsy2Doc& doc) {
  if (!doc.context()) return;
  CNewPageDlg dialog(parent, doc);
  // On failure the user has already seen the message, so the run ends quietly.
  if (!dialog.OnInitDialog()) return;
  qvn::RunModal(dialog);
}

// ---- the frame's commands ----

void CMainFrame::OnPageDialog() {
  if (!doc_->context()) return;
  RunPagesDialog(this, *doc_);
  // This runs after Escape as well, since edits made in the dialog stay. Pages may have moved or
  // another may be current, so the tabs are scrolled to the current one.
  UpdatePageStatus(true);
  UpdateToolButtons();
  Repaint();
}

void CMainFrame::OnNewPage() {
  if (!doc_->context()) return;
  RunNewPageDialog(this, *doc_);
  UpdatePageStatus(false);
  UpdateToolButtons();
  Repaint();
}

}  // namespace tsly
