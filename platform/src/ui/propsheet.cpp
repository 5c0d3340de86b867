// Property sheets over a QDialog with a QTabWidget: pages made when first
// shown, validation when a page is left, Apply, and help tables.
#include "qvn/ui/propsheet.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "qvn/text/text.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/app.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/window.h"

namespace qvn {

namespace {

QString FromSjis(std::string_view sjis) { return QString::fromStdU16String(SjisToUtf16(sjis)); }

// Text fields keep their own edit menu on a right click, as edit controls do.
bool HasOwnContextMenu(const QWidget* w) {
  // The walk goes upwards because the event may reach an inner widget first, such as the viewport
  // of a scroll area.
  for (const QWidget* x = w; x; x = x->parentWidget()) {
    if (qobject_cast<const QLineEdit*>(x) || qobject_cast<const QAbstractScrollArea*>(x)) return true;
    if (auto* c = qobject_cast<const QComboBox*>(x)) return c->isEditable();
    // A widget with a control ID is a control of its own and ends the search, so a button inside a
    // scroll area does not count as a text field. The type tests come first, as text fields have
    // IDs too.
    if (x->property("_qvn_ctrlid").isValid()) return false;
  }
  return false;
}

// Gives the widget a handle whose messages reach its WindowProc (once).
template <class W>
uint32_t BindWindowProc(W* widget, uint32_t& hwnd) {
  if (!hwnd) {
    hwnd = WindowHandleOf(widget);
    // The pointer turns null when the widget is destroyed; a message that still arrives then gets
    // the default handling.
    QPointer<W> self(widget);
    SetWindowProc(hwnd, [self](uint32_t h, uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
      return self ? self->WindowProc(msg, w, l) : DefWindowProc(h, msg, w, l);
    });
  }
  return hwnd;
}

}  // namespace

uint32_t HelpIdOf(const HelpTable& table, int32_t controlId) {
  // The first entry with the ID wins, and 0 stands for no help.
  for (const auto& [id, help] : table) {
    if (id == controlId) return help;
  }
  return 0;
}

// ---- PropertyPage ---------------------------------------------------------------------

PropertyPage::PropertyPage(std::string_view captionSjis) { setWindowTitle(FromSjis(captionSjis)); }

PropertyPage::~PropertyPage() = default;

uint32_t PropertyPage::Handle() { return BindWindowProc(this, hwnd_); }

intptr_t PropertyPage::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return DefWindowProc(Handle(), msg, wParam, lParam);
}

void PropertyPage::SetModified(bool modified) {
  modified_ = modified;
  // A page not yet added to a sheet just keeps the flag.
  if (sheet_) sheet_->UpdateApply();
}

// ---- PropertySheet --------------------------------------------------------------------

PropertySheet::PropertySheet(std::string_view captionSjis, QWidget* parent, PropertySheetOptions options)
    : QDialog(parent), options_(options) {
  setWindowTitle(FromSjis(captionSjis));
  setWindowFlags((windowFlags() & ~Qt::WindowMinMaxButtonsHint) |
                 (options.helpButton ? Qt::WindowContextHelpButtonHint : Qt::WindowType(0)));
  tabs_ = new QTabWidget(this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto add = [&](int32_t id, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    // Otherwise Qt would make whichever button has the focus the default one, and Enter would no
    // longer mean OK.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    SetDlgCtrlID(b, id);  // its click reaches WindowProc as WM_COMMAND
    return b;
  };
  ok_ = add(IDOK, "OK");
  ok_->setDefault(true);
  cancel_ = add(IDCANCEL, "ｷｬﾝｾﾙ");
  // Buttons left out by the options stay null, which the methods using them have to test.
  if (options.applyButton) apply_ = add(ID_APPLY_NOW, "適用(&A)");
  if (options.helpButton) help_ = add(IDHELP, "ﾍﾙﾌﾟ");
  if (apply_) apply_->setEnabled(false);
  auto* top = new QVBoxLayout(this);
  top->addWidget(tabs_);
  top->addLayout(buttons);
  top->setSizeConstraint(QLayout::SetFixedSize);  // a dialog border: the size of its pages
  Handle();
  SetDlgCtrlID(tabs_, AFX_IDC_TAB_CONTROL);
  // Adding the first page already raises this signal; PageChanged ignores it until Start has run,
  // so no page is initialised early.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { PageChanged(index); });
}

PropertySheet::~PropertySheet() = default;

uint32_t PropertySheet::Handle() { return BindWindowProc(this, hwnd_); }

intptr_t PropertySheet::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDOK: PressOK(); return 0;
      case IDCANCEL: PressCancel(); return 0;
      case ID_APPLY_NOW: PressApply(); return 0;
      case IDHELP:
        // The command can also arrive as a message without a click, so the button's state is
        // checked here.
        if (help_ && help_->isEnabled()) OnHelp();
        return 0;
      default: break;
    }
  }
  return DefWindowProc(Handle(), msg, wParam, lParam);
}

void PropertySheet::AddPage(PropertyPage* page) {
  // Set before the page gets its handle, so the page can reach its sheet from then on. The tab
  // widget becomes the page's Qt parent and owns it.
  page->sheet_ = this;
  page->Handle();
  tabs_->addTab(page, page->windowTitle());
}

int PropertySheet::GetPageCount() const { return tabs_->count(); }

PropertyPage* PropertySheet::GetPage(int index) const {
  // The cast relies on AddPage being the way pages enter the tab widget. An index out of range
  // gives null.
  return static_cast<PropertyPage*>(tabs_->widget(index));
}

PropertyPage* PropertySheet::GetActivePage() const { return current_ >= 0 ? GetPage(current_) : nullptr; }

int PropertySheet::GetActiveIndex() const { return started_ ? current_ : startPage_; }

bool PropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return false;
  // Before the start the index is just remembered; the page is made and activated by Start.
  if (!started_) {
    startPage_ = index;
    return true;
  }
  tabs_->setCurrentIndex(index);
  // The change runs PageChanged before setCurrentIndex returns. If the page being left refuses,
  // current_ keeps its old value and the result is false.
  return current_ == index;
}

void PropertySheet::Start() {
  if (started_) return;
  started_ = true;
  OnInitDialog();
  Track(this);
  if (GetPageCount() == 0) return;
  const int start = startPage_ < GetPageCount() ? startPage_ : 0;
  if (tabs_->currentIndex() != start) {
    // The signal is silenced and PageChanged called directly below, because no signal comes at all
    // when the start page is already the current tab.
    switching_ = true;
    tabs_->setCurrentIndex(start);
    switching_ = false;
  }
  PageChanged(start);
}

void PropertySheet::showEvent(QShowEvent* event) {
  // Runs before the dialog appears, so the first page is filled and the size settled; later
  // showings find it started.
  Start();
  QDialog::showEvent(event);
}

void PropertySheet::PageChanged(int index) {
  if (switching_ || !started_ || index < 0 || index == current_) return;
  // Qt has already switched the tab when the signal arrives. A refusal therefore has to switch
  // back, with switching_ set so that this second change does not ask the page again.
  if (PropertyPage* leaving = GetActivePage(); leaving && !leaving->OnKillActive()) {
    switching_ = true;
    tabs_->setCurrentIndex(current_);
    switching_ = false;
    return;
  }
  PropertyPage* page = GetPage(index);
  if (!page->initialized_) {
    page->initialized_ = true;
    page->OnInitDialog();
    // Done after OnInitDialog so that controls created there get the event filter as well.
    Track(page);
    // A page made now may need more room than the sheet has: it grows.
    if (QLayout* l = layout()) {
      l->invalidate();
      l->activate();
    }
  }
  // Set before OnSetActive, so that GetActivePage already returns the new page inside that call.
  current_ = index;
  page->OnSetActive();
}

bool PropertySheet::OnApply() {
  for (int i = 0; i < GetPageCount(); ++i) {
    PropertyPage* page = GetPage(i);
    // Pages that were not yet shown hold no input and are skipped. The first page that refuses is
    // brought to the front, and those after it are not asked.
    if (page->initialized_ && !page->OnApply()) {
      SetActivePage(i);
      return false;
    }
  }
  return true;
}

// The active page is checked here; the others passed their check when they were left. The modified
// flags fall only after the pages have applied, so a failure leaves Apply enabled for another try.
bool PropertySheet::Commit() {
  if (PropertyPage* page = GetActivePage(); page && !page->OnKillActive()) return false;
  if (!OnApply()) return false;
  for (int i = 0; i < GetPageCount(); ++i) GetPage(i)->modified_ = false;
  UpdateApply();
  return true;
}

void PropertySheet::UpdateApply() {
  if (!apply_) return;
  bool any = false;
  for (int i = 0; i < GetPageCount(); ++i) any = any || GetPage(i)->modified_;
  apply_->setEnabled(any);
}

void PropertySheet::PressApply() {
  if (apply_ && apply_->isEnabled()) Commit();
}

void PropertySheet::PressOK() {
  // ending_ stops a second OK or Cancel that arrives while the dialog is closing.
  if (ending_ || !Commit()) return;
  for (int i = 0; i < GetPageCount(); ++i) {
    if (GetPage(i)->initialized_) GetPage(i)->OnOK();
  }
  // The pages hear of OK before the sheet does, and the sheet before the dialog closes.
  OnOK();
  ending_ = true;
  done(IDOK);
  ending_ = false;
}

void PropertySheet::PressCancel() {
  if (ending_) return;
  for (int i = 0; i < GetPageCount(); ++i) {
    if (GetPage(i)->initialized_) GetPage(i)->OnCancel();
  }
  ending_ = true;
  // The base version is called on purpose: the sheet's own reject leads back to PressCancel, which
  // returns at once while ending_ is set.
  QDialog::reject();
  ending_ = false;
}

// Escape and the close box arrive here, so they also tell the pages through OnCancel.
void PropertySheet::reject() { PressCancel(); }

// Whatever else RunModal returns counts as Cancel.
int PropertySheet::DoModal() { return RunModal(*this) == IDOK ? IDOK : IDCANCEL; }

void PropertySheet::CreateModeless(bool asChild) {
  if (asChild && parentWidget()) {
    // Drops the dialog frame so that the sheet can sit inside its parent. Changing the flags hides
    // a widget, hence the show() at the end.
    setWindowFlags(Qt::Widget);
    if (QLayout* l = parentWidget()->layout()) l->addWidget(this);
  } else {
    setModal(false);
  }
  show();
}

QPushButton* PropertySheet::Button(int32_t id) const {
  switch (id) {
    case IDOK: return ok_;
    case IDCANCEL: return cancel_;
    case ID_APPLY_NOW: return apply_;
    case IDHELP: return help_;
    default: return nullptr;
  }
}

void PropertySheet::SetButtonCaption(int32_t id, std::string_view captionSjis) {
  if (QPushButton* b = Button(id)) b->setText(FromSjis(captionSjis));
}

void PropertySheet::OnHelp() {
  const PropertyPage* page = GetActivePage();
  // A page without a topic opens no help.
  if (page && page->HelpTopic()) Help(Handle(), helpFile_, HelpCommand::Context, page->HelpTopic());
}

void PropertySheet::ShowControlHelp(QWidget* control) {
  const PropertyPage* page = GetActivePage();
  if (!page) return;
  // The nearest widget with a non-zero control ID decides. A viewport without an ID passes the
  // request to its parent, but a control missing from the help table ends the search without a
  // popup.
  for (QWidget* w = control; w && w != this; w = w->parentWidget()) {
    bool ok = false;
    const int32_t id = w->property("_qvn_ctrlid").toInt(&ok);
    if (!ok || id == 0) continue;
    if (const uint32_t help = HelpIdOf(page->GetHelpTable(), id)) {
      Help(Handle(), helpFile_, HelpCommand::ContextPopup, help);
    }
    return;
  }
}

// Covers the children that exist now. Installing the same filter twice on a widget does not make
// it run twice, so pages already reached through the sheet can be tracked again.
void PropertySheet::Track(QWidget* widget) {
  widget->installEventFilter(this);
  for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool PropertySheet::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) return QDialog::eventFilter(watched, event);
  auto* w = static_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::ContextMenu:
      // Leaving the switch lets the event go on to the text field, which opens its edit menu.
      if (HasOwnContextMenu(w)) break;
      ShowControlHelp(w);
      return true;
    case QEvent::QueryWhatsThis:
      // Accepting this query tells Qt that the widget has help to offer in What's This mode.
      event->accept();
      return true;
    case QEvent::WhatsThis:
      ShowControlHelp(w);
      return true;
    case QEvent::KeyPress:
      // Taken before the focused control sees it, and used up even when no help was found.
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        ShowControlHelp(w);
        return true;
      }
      break;
    default: break;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qvn
