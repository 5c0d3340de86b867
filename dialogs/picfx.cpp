// The picture-effect editor: its form, selection model, undo buffer, the
// frame every effect command runs in and the editing commands.
#include "picfx.h"

#include <QAction>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <new>
#include <optional>
#include <utility>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "dibservices.h"
#include "helpfile.h"
#include "libapp.h"
#include "msgdlg.h"
#include "placement.h"
#include "qvn/boundary.h"
#include "qvn/gdi/gdi.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/modal.h"

QVN_API int32_t DoPicConvDlg(uint32_t dib, char* fileName);

namespace qvn::dialogs {

using namespace picfx;

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

TPicEffectDlg1* g_active = nullptr;

constexpr uint32_t kWhite = 16777215;
constexpr size_t kSaveNameBuffer = 257;

// The region handle of the control (the caller keeps nothing): applied to
// `to` at an offset and deleted.
void CopyRegion(ImagingControl& from, ImagingControl& to, float dx, float dy) {
  const uint32_t h = from.getRgnHandle();
  if (!h) return;
  to.setRgnHandle(h, dx, dy, imaging_region::Set);
  DeleteObject(h);
}

}  // namespace

TPicEffectDlg1* ActivePicEffectDlg() { return g_active; }

namespace {
int g_reuseDepth = 0;
}

LargeBlockReuse::LargeBlockReuse() {
#if defined(__GLIBC__)
  if (g_reuseDepth++ == 0) {
    // Blocks up to 512 MiB come from the heap and stay there when freed.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  }
#endif
}

LargeBlockReuse::~LargeBlockReuse() {
#if defined(__GLIBC__)
  if (--g_reuseDepth == 0) {
    // The allocator's defaults, and the kept memory back to the system.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    malloc_trim(0);
  }
#endif
}

// One lock of the editor window's updates at a time; nested uses share it.
struct TPicEffectDlg1::Lock {
  explicit Lock(TPicEffectDlg1& d) : dlg(d) {
    if (dlg.lockDepth_++ == 0) dlg.setUpdatesEnabled(false);
  }
  ~Lock() {
    if (--dlg.lockDepth_ == 0) dlg.setUpdatesEnabled(true);
  }
  TPicEffectDlg1& dlg;
};

// --- The picture view --------------------------------------------------------

PicFxView::PicFxView(ImagingControl& control, TPicEffectDlg1& editor, QWidget* parent)
    : ImagingView(control, parent), editor_(editor) {}

void PicFxView::mousePressEvent(QMouseEvent* e) {
  ImagingView::mousePressEvent(e);
  editor_.ImgMouseDown(this, e->button(), e->modifiers(), e->position().toPoint());
}

void PicFxView::mouseMoveEvent(QMouseEvent* e) {
  ImagingView::mouseMoveEvent(e);
  editor_.ImgMouseMove(this, e->buttons(), e->position().toPoint());
}

void PicFxView::mouseReleaseEvent(QMouseEvent* e) {
  ImagingView::mouseReleaseEvent(e);
  editor_.ImgMouseUp(this, e->button(), e->modifiers(), e->position().toPoint());
}

void PicFxView::scrollContentsBy(int dx, int dy) {
  ImagingView::scrollContentsBy(dx, dy);
  if (&editor_.CurrentView() == this) editor_.ImgScroll();
}

void PicFxView::resizeEvent(QResizeEvent* e) {
  ImagingView::resizeEvent(e);
  if (&editor_.CurrentView() == this) editor_.ImgResize();
}

void PicFxView::paintEvent(QPaintEvent* e) {
  ImagingView::paintEvent(e);
  // The resting floater's frame: the selection's moving dashed line.
  ImagingControl& c = control();
  if (c.rgnMarkingMode() != 0 || c.rgnFrameType() != 2 || !c.floaterVisible() || c.floaterWidth() <= 0) return;
  QPainter p(viewport());
  const QRectF r(c.floaterDstLeft(), c.floaterDstTop(), c.floaterDstWidth() - 1, c.floaterDstHeight() - 1);
  p.setPen(QPen(Qt::white, 0));
  p.drawRect(r);
  p.setPen(QPen(Qt::black, 0, Qt::DashLine));
  p.drawRect(r);
}

void PicFxView::contextMenuEvent(QContextMenuEvent* e) { editor_.ShowImgMenu(e->globalPos()); }

// --- The form ----------------------------------------------------------------

TPicEffectDlg1::TPicEffectDlg1(QWidget* parent, FxOptionAccess* options, ColorResAccess* colorRes)
    : QDialog(parent), options_(options), colorRes_(colorRes) {
  setObjectName("PicEffectDlg1");
  setWindowTitle(Q("ﾋﾟｸﾁｭｱのｴﾌｪｸﾄ"));
  setWindowFlags(windowFlags() | Qt::WindowContextHelpButtonHint);
  resize(409, 337);
  for (auto& l : imgs_) l = std::make_unique<ImagingControl>();
  img2_ = std::make_unique<ImagingControl>();
  img3_ = std::make_unique<ImagingControl>();
  imgRot_ = std::make_unique<ImagingControl>();

  auto* panel1 = new QWidget(this);
  panel1->setObjectName("Panel1");
  panel1->setFixedWidth(89);
  auto* left = new QVBoxLayout(panel1);
  left->setContentsMargins(4, 4, 4, 4);
  auto button = [&](const char* name, const char* caption, uint32_t help) {
    auto* b = new QPushButton(Q(caption), panel1);
    b->setObjectName(name);
    b->setAutoDefault(false);
    SetHelpContext(*b, help);
    left->addWidget(b);
    return b;
  };
  QPushButton* bbEdit = button("BBEdit", "編集 (&E)", 1200);
  QPushButton* bbTrans = button("BBTrans", "変形 (&T)", 1201);
  QPushButton* bbPic = button("BBPic", "ｴﾌｪｸﾄ(&F)", 1201);
  QPushButton* bbColor = button("BBColor", "ｶﾗｰ (&C)", 1202);
  auto* tools = new QHBoxLayout;
  auto tool = [&](const char* name, const char* tip) {
    auto* t = new QToolButton(panel1);
    t->setObjectName(name);
    t->setCheckable(true);
    t->setAutoExclusive(true);
    t->setToolTip(Q(tip));
    tools->addWidget(t);
    return t;
  };
  sbRect_ = tool("SBRect", "矩形");
  sbRgn_ = tool("SBRgn", "自由曲線");
  sbRect_->setText(Q("□"));
  sbRgn_->setText(Q("〆"));
  sbRect_->setChecked(true);
  left->addLayout(tools);
  bbLarge_ = button("BBLarge", "拡大", 1205);
  bbSmall_ = button("BBSmall", "縮小", 1206);
  pRate_ = new QLabel(Q("100 %"), panel1);
  pRate_->setObjectName("PRate");
  pRate_->setAlignment(Qt::AlignCenter);
  pRate_->setFrameShape(QFrame::Panel);
  pRate_->setFrameShadow(QFrame::Sunken);
  SetHelpContext(*pRate_, 1207);
  left->addWidget(pRate_);
  left->addStretch(1);
  QPushButton* bbOk = button("BBOk", "OK", 1208);
  bbOk->setDefault(true);
  QPushButton* bbCancel = button("BBCancel", "ｷｬﾝｾﾙ", 1209);
  QPushButton* bbHelp = button("BBHelp", "ﾍﾙﾌﾟ(&H)", 1210);

  auto* panel2 = new QWidget(this);
  panel2->setObjectName("Panel2");
  stack_ = new QStackedLayout(panel2);
  for (int i = 0; i < 2; ++i) {
    views_[i] = new PicFxView(*imgs_[i], *this, panel2);
    views_[i]->setObjectName(i == 0 ? "Img_a" : "Img_b");
    stack_->addWidget(views_[i]);
  }
  stack_->setCurrentWidget(views_[0]);

  auto* whole = new QHBoxLayout(this);
  whole->setContentsMargins(0, 0, 0, 0);
  whole->setSpacing(0);
  whole->addWidget(panel1);
  whole->addWidget(panel2, 1);

  buildMenus();
  connect(bbEdit, &QPushButton::clicked, this, [this, bbEdit] { openButtonMenu(bbEdit, pmEdit_); });
  connect(bbTrans, &QPushButton::clicked, this, [this, bbTrans] { openButtonMenu(bbTrans, pmTrans_); });
  connect(bbPic, &QPushButton::clicked, this, [this, bbPic] { openButtonMenu(bbPic, pmPic_); });
  connect(bbColor, &QPushButton::clicked, this, [this, bbColor] { openButtonMenu(bbColor, pmColor_); });
  connect(sbRect_, &QToolButton::clicked, this, [this] { ToolClicked(false); });
  connect(sbRgn_, &QToolButton::clicked, this, [this] { ToolClicked(true); });
  connect(bbLarge_, &QPushButton::clicked, this, [this] { BBLargeClick(); });
  connect(bbSmall_, &QPushButton::clicked, this, [this] { BBSmallClick(); });
  connect(bbOk, &QPushButton::clicked, this, [this] { BBOkClick(); });
  connect(bbCancel, &QPushButton::clicked, this, [this] { done(kResultCancel); });
  connect(bbHelp, &QPushButton::clicked, this, [] { shared::AppOnHelp(HelpCommand::Context, 3599); });
  InstallF1Help(*this, [](uint32_t context) { shared::AppOnHelp(HelpCommand::Context, context); });

  FRotationAngle = 0;
  imgRot_->setBitmap(0);
}

TPicEffectDlg1::~TPicEffectDlg1() {
  if (g_active == this) g_active = nullptr;
  if (result_) GlobalFree(result_);
  // The views hold references to the controls: they go first.
  for (PicFxView*& v : views_) {
    delete v;
    v = nullptr;
  }
}

void TPicEffectDlg1::buildMenus() {
  auto item = [this](QMenu* menu, const char* name, const char* caption, QKeySequence key,
                     std::function<void()> run) {
    QAction* a = menu->addAction(Q(caption));
    a->setObjectName(name);
    if (!key.isEmpty()) {
      a->setShortcut(key);
      a->setShortcutContext(Qt::WindowShortcut);
    }
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] { guarded(run); });
    return a;
  };
  pmEdit_ = new QMenu(this);
  pmEdit_->setObjectName("PM_Edit");
  QAction* undo = item(pmEdit_, "MFxUndo", "元に戻す (&U)", QKeySequence("Ctrl+Z"), [this] { MFxUndoClick(); });
  item(pmEdit_, "MFxOriginal", "読み直し (&R)", QKeySequence("Ctrl+Shift+Z"), [this] { MFxOriginalClick(); });
  pmEdit_->addSeparator();
  item(pmEdit_, "MFxCopy", "ｺﾋﾟｰ (&C)", QKeySequence("Ctrl+C"), [this] { MFxCopyClick(); });
  item(pmEdit_, "MFxPaste", "貼り付け (&P)", QKeySequence("Ctrl+V"), [this] { MFxPasteClick(); });
  item(pmEdit_, "MFxDelete", "削除 (&D)", QKeySequence(Qt::Key_Delete), [this] { MFxDeleteClick(); });
  item(pmEdit_, "MFxSaveAs", "保存 (&S)", QKeySequence("Ctrl+S"), [this] { MFxSaveAsClick(); });
  connect(pmEdit_, &QMenu::aboutToShow, this, [this, undo] { undo->setEnabled(UndoAvailable()); });
  // The shortcuts work while the menu is closed.
  addActions(pmEdit_->actions());

  // The picture's context menu: the same handlers; its shortcuts are the
  // edit menu's.
  pmImg_ = new QMenu(this);
  pmImg_->setObjectName("PM_Img");
  item(pmImg_, "MFxCopy2", "ｺﾋﾟｰ (&C)", {}, [this] { MFxCopyClick(); })->setShortcut(QKeySequence("Ctrl+C"));
  item(pmImg_, "MFxPaste2", "貼り付け (&P)", {}, [this] { MFxPasteClick(); })->setShortcut(QKeySequence("Ctrl+V"));
  item(pmImg_, "MFxDelete2", "削除 (&D)", {}, [this] { MFxDeleteClick(); })->setShortcut(QKeySequence(Qt::Key_Delete));
  item(pmImg_, "MFxSaveAs2", "保存 (&S)", {}, [this] { MFxSaveAsClick(); })->setShortcut(QKeySequence("Ctrl+S"));
  for (QAction* a : pmImg_->actions()) a->setShortcutContext(Qt::WidgetShortcut);

  pmTrans_ = new QMenu(this);
  pmTrans_->setObjectName("PM_Trans");
  pmPic_ = new QMenu(this);
  pmPic_->setObjectName("PM_Pic");
  pmColor_ = new QMenu(this);
  pmColor_->setObjectName("PM_Color");
  QMenu* rotate = nullptr;
  for (int i = 0; i < kCommandCount; ++i) {
    const FxCommandDef& def = CommandDef(static_cast<FxCommand>(i));
    QMenu* menu = def.menu == FxMenu::Pic ? pmPic_ : def.menu == FxMenu::Color ? pmColor_ : pmTrans_;
    if (def.menu == FxMenu::TransRotate) {
      if (!rotate) {
        rotate = pmTrans_->addMenu(Q("回転 (&O)"));
        rotate->setObjectName("MFxRotate");
      }
      menu = rotate;
    }
    if (def.separatorBefore) menu->addSeparator();
    const FxCommand id = def.id;
    item(menu, def.name, def.caption, {}, [this, id] { RunCommand(id, true); });
  }
}

QMenu* TPicEffectDlg1::Menu(const char* name) const { return findChild<QMenu*>(QString::fromLatin1(name)); }

QAction* TPicEffectDlg1::Action(const char* name) const {
  return findChild<QAction*>(QString::fromLatin1(name));
}

QPushButton* TPicEffectDlg1::Button(const char* name) const {
  return findChild<QPushButton*>(QString::fromLatin1(name));
}

QString TPicEffectDlg1::RateText() const { return pRate_->text(); }

void TPicEffectDlg1::openButtonMenu(QPushButton* button, QMenu* menu) {
  if (QAction* trim = Action("MFxTrim")) trim->setEnabled(Current().hasRgn());
  menu->popup(button->mapToGlobal(QPoint(button->width(), 0)));
}

void TPicEffectDlg1::ShowImgMenu(QPoint global) { pmImg_->popup(global); }

// --- Running and the result --------------------------------------------------

void TPicEffectDlg1::Prepare(uint32_t picture) {
  g_active = this;
  FOriginalPicture = picture;
  cur_ = 0;
  stack_->setCurrentWidget(views_[0]);
  if (picture) SetImgDIB(imgs_[0].get(), picture);
  views_[0]->refresh();
  setMarkingState(Current(), markingMode());
  Current().setRgnFrameType(2);
  repaintCurrent();
  UpdateZoomButtons();
}

uint32_t TPicEffectDlg1::Execute(uint32_t picture) {
  Prepare(picture);
  shared::CenterOnOwner(this);
  // The sub-dialogs place themselves at the editor.
  const uint32_t previousOwner = shared::OwnerWindow();
  shared::SetOwnerWindow(WindowHandleOf(this));
  const int result = RunModal(*this);
  shared::SetOwnerWindow(previousOwner);
  uint32_t dib = 0;
  if (result == kResultOk) std::swap(dib, result_);
  if (result_) GlobalFree(result_);
  result_ = 0;
  g_active = nullptr;
  return dib;
}

uint32_t TPicEffectDlg1::TakeResult() { return Current().hasBitmap() ? Current().getDib() : 0; }

void TPicEffectDlg1::BBOkClick() {
  // The result is made before the form closes: when it cannot be made the
  // person is told and the editor stays open with the picture, so that a
  // close always means a result and only cancel gives none.
  bool made = false;
  guarded([this, &made] {
    PasteFloater();
    FMoved = false;
    const uint32_t dib = TakeResult();
    if (!dib && Current().hasBitmap()) throw std::bad_alloc();
    if (result_) GlobalFree(result_);
    result_ = dib;
    made = true;
  });
  if (made) done(kResultOk);
}

void TPicEffectDlg1::reject() { done(kResultCancel); }

// --- State helpers -----------------------------------------------------------

int TPicEffectDlg1::markingMode() const { return sbRect_->isChecked() ? 1 : 4; }

void TPicEffectDlg1::setMarkingState(ImagingControl& c, int mode) {
  c.setRgnMarkingMode(static_cast<int16_t>(mode));
  for (PicFxView* v : views_)
    if (&v->control() == &c) v->setMarkingMode(mode);
}

void TPicEffectDlg1::dropFloater(ImagingControl& c) {
  c.setFloaterVisible(false);
  c.setFloater(0);
  pastedFloater_ = false;
}

void TPicEffectDlg1::backToMarking() {
  ImagingControl& c = Current();
  setMarkingState(c, markingMode());
  c.setRgnFrameType(0);
  CurrentView().clearMark();
  c.freeRgn();
  dropFloater(c);
  wholeFloater_ = false;
}

void TPicEffectDlg1::repaintCurrent() { CurrentView().viewport()->update(); }

void TPicEffectDlg1::refreshCurrent() {
  // The view converts the whole picture for the screen: only after the
  // picture itself changed.
  CurrentView().refresh();
  CurrentView().viewport()->update();
}

void TPicEffectDlg1::UpdateZoomButtons() {
  const ZoomButtons z = ZoomButtonState(FloaterState(), Zoom());
  bbLarge_->setEnabled(z.large);
  bbSmall_->setEnabled(z.small);
}

void TPicEffectDlg1::ReportFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    shared::MessageDlg(Sj("ﾒﾓﾘが不足しています。"), shared::MsgDlgType::Error, false);
  } catch (const ImagingException& e) {
    shared::MessageDlg(e.code() == imaging_error::NoMemory || e.code() == imaging_error::TooLarge
                           ? Sj("ﾒﾓﾘが不足しています。")
                           : Sj("ｴﾌｪｸﾄの実行に失敗しました。"),
                       shared::MsgDlgType::Error, false);
  } catch (...) {
    shared::MessageDlg(Sj("ｴﾌｪｸﾄの実行に失敗しました。"), shared::MsgDlgType::Error, false);
  }
}

void TPicEffectDlg1::guarded(const std::function<void()>& body) {
  // Commands never nest; a handler run while one is at work is dropped.
  if (inHandler_) return;
  inHandler_ = true;
  try {
    body();
  } catch (...) {
    ReportFailure(std::current_exception());
  }
  inHandler_ = false;
  try {
    syncMarking();
    repaintCurrent();
    UpdateZoomButtons();
  } catch (...) {
  }
}

// --- Undo ----------------------------------------------------------------------

void TPicEffectDlg1::copyPictureAsShown(ImagingControl& target, FloaterIn with) {
  ImagingControl& c = Current();
  // A picture that cannot be handed over leaves the target as it was.
  CopyPicture(target, c);
  const bool counts = with == FloaterIn::MovedOrPasted ? FMoved || pastedFloater_ : with == FloaterIn::Moved && FMoved;
  if (!counts || c.floaterWidth() <= 0) return;
  // An effect's result still floating is part of the picture it was made
  // on: the next step works on it and its undo returns to it, not to the
  // picture under it.
  try {
    writeFloaterInto(target);
  } catch (...) {
    target.freeRgn();
    throw;
  }
  target.freeRgn();
}

void TPicEffectDlg1::SaveUndo(FloaterIn with) {
  // The hidden view takes the picture when it is shown (SwapUndo).
  copyPictureAsShown(UndoImg(), with);
}

void TPicEffectDlg1::SwapUndo() {
  const int former = cur_;
  cur_ = 1 - cur_;
  views_[cur_]->setPaintZoomFactor(views_[former]->paintZoomFactor());
  views_[cur_]->refresh();
  stack_->setCurrentWidget(views_[cur_]);
  views_[former]->hide();
}

void TPicEffectDlg1::MFxUndoClick() {
  Lock lock(*this);
  // An effect's result (or a moved selection) still floating is the later
  // state: it is written into its picture first, so that a second undo
  // brings it back. The undo copy already holds the state before it. A
  // pasted selection that was never moved is dropped, as a click beside it
  // would.
  commitFloater();
  SwapUndo();
  backToMarking();
  repaintCurrent();
}

void TPicEffectDlg1::MFxOriginalClick() {
  // Refused before anything changes when the copies of the picture, or of
  // the caller's picture that replaces it, would not fit.
  ImagingControl& c = Current();
  requireFits(c.bitmapWidth(), c.bitmapHeight());
  requireFits(c.floaterWidth(), c.floaterHeight());
  if (const std::optional<DibLayout> original = FOriginalPicture ? ParseDibHandle(FOriginalPicture) : std::nullopt)
    requireFits(original->width, original->height);
  Lock lock(*this);
  SaveUndo();
  backToMarking();
  SetImgDIB(&Current(), FOriginalPicture);
  refreshCurrent();
}

// --- Selection -------------------------------------------------------------------

void TPicEffectDlg1::PickUpSelection(Qt::MouseButton button, Qt::KeyboardModifiers keys, QPoint at) {
  ImagingControl& c = Current();
  // The view's drawn outline stays where it was drawn; the floater's frame
  // takes over. Clearing the outline frees the region, so it is kept aside.
  if (CurrentView().hasMark()) {
    const uint32_t keep = c.getRgnHandle();
    CurrentView().clearMark();
    if (keep) {
      c.setRgnHandle(keep, 0, 0, imaging_region::Set);
      DeleteObject(keep);
    }
  }
  setMarkingState(c, 0);
  c.setRgnFrameType(2);
  wholeFloater_ = false;
  pastedFloater_ = false;
  pickUpPending_ = true;
  FMoved = false;
  ImgMouseDown(nullptr, button, keys, at);
  ImgMouseMove(nullptr, button, at);
  ImgMouseUp(nullptr, button, keys, at);
}

void TPicEffectDlg1::ImgMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint at) {
  ImagingControl& c = Current();
  if (c.rgnMarkingMode() != 0) return;
  // The context menu's button leaves the floater alone.
  if (sender && button != Qt::LeftButton) return;
  lastMouseY_ = at.y();
  lastMouseX_ = at.x();
  const double px = (at.x() - c.dstLeft()) / zoomX() + c.srcLeft();
  const double py = (at.y() - c.dstTop()) / zoomY() + c.srcTop();
  if (pickUpPending_) {
    if (sender && !c.isPtInRgn(static_cast<float>(px), static_cast<float>(py))) return;
    if (c.rgnWidth() <= 0 || c.rgnHeight() <= 0) return;
    c.setRgnFrameType(0);
    c.setFloaterVisible(false);
    c.setFloater(c.bitmap());
    c.setFloaterDstRect(static_cast<float>((c.rgnLeft() - c.srcLeft()) * zoomX() + c.dstLeft()),
                        static_cast<float>((c.rgnTop() - c.srcTop()) * zoomY() + c.dstTop()),
                        static_cast<float>(c.rgnWidth() * zoomX()), static_cast<float>(c.rgnHeight() * zoomY()));
    c.setFloaterVisible(true);
    FDragging = true;
    pickUpPending_ = false;
    dragOffsetX_ = dragOffsetY_ = 0;
    return;
  }
  if (c.floaterWidth() > 0 && c.isPtInFloater(static_cast<float>(at.x()), static_cast<float>(at.y()))) {
    c.setRgnFrameType(0);
    FDragging = true;
    dragOffsetX_ = dragOffsetY_ = 0;
  }
}

void TPicEffectDlg1::ImgMouseMove(QObject* sender, Qt::MouseButtons buttons, QPoint at) {
  ImagingControl& c = Current();
  if (c.rgnMarkingMode() != 0) return;
  PicFxView& view = CurrentView();
  if (sender && (buttons & Qt::LeftButton)) {
    QScrollBar* hb = view.horizontalScrollBar();
    QScrollBar* vb = view.verticalScrollBar();
    const int dx = AutoScrollStep(at.x(), view.viewport()->width(), hb->value(), hb->minimum(), hb->maximum());
    const int dy = AutoScrollStep(at.y(), view.viewport()->height(), vb->value(), vb->minimum(), vb->maximum());
    if (dx || dy) {
      // The picture moves under a floater that stays in the window, so the
      // region moves the other way; this is no scroll of the user's.
      autoScrolling_ = true;
      hb->setValue(hb->value() - dx);
      vb->setValue(vb->value() - dy);
      autoScrolling_ = false;
      c.offsetRgn(static_cast<float>(-dx / zoomX()), static_cast<float>(-dy / zoomY()));
      view.viewport()->update();
    }
  }
  if (!FDragging || c.floaterWidth() <= 0) return;
  if (sender && !c.isPtInFloater(static_cast<float>(at.x()), static_cast<float>(at.y()))) return;
  const double ddx = at.x() - lastMouseX_, ddy = at.y() - lastMouseY_;
  const double newLeft = c.floaterDstLeft() + ddx, newTop = c.floaterDstTop() + ddy;
  // Limits relative to the picture's window origin.
  if (!FloaterMoveAllowed(newLeft - c.dstLeft(), newTop - c.dstTop(), c.rgnWidth(), c.rgnHeight(), c.bitmapWidth(),
                          c.bitmapHeight(), zoomX(), zoomY()))
    return;
  c.setFloaterDstRect(static_cast<float>(newLeft), static_cast<float>(newTop),
                      static_cast<float>(c.floaterWidth() * zoomX()), static_cast<float>(c.floaterHeight() * zoomY()));
  lastMouseX_ = at.x();
  lastMouseY_ = at.y();
  dragOffsetX_ += ddx;
  dragOffsetY_ += ddy;
  view.viewport()->update();
}

void TPicEffectDlg1::ImgMouseUp(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers keys, QPoint at) {
  if (sender && button != Qt::LeftButton) return;
  auto body = [&] {
    Lock lock(*this);
    ImagingControl& c = Current();
    if (c.rgnMarkingMode() != 0) {
      if (c.hasRgn()) PickUpSelection(button, keys, at);
    } else if (FDragging) {
      FDragging = false;
      c.offsetRgn(static_cast<float>(dragOffsetX_ / zoomX()), static_cast<float>(dragOffsetY_ / zoomY()));
      c.setRgnFrameType(2);
      FMoved = true;
    } else {
      if (FMoved) {
        // The undo step is the picture under the floater, before it is
        // written in.
        SaveUndo(FloaterIn::None);
        PasteFloater();
        c.freeRgn();
        dropFloater(c);
        FMoved = false;
      }
      backToMarking();
    }
    UpdateZoomButtons();
    CurrentView().viewport()->update();
  };
  // The editor's own calls run inside a handler already.
  if (sender) guarded(body);
  else body();
}

void TPicEffectDlg1::ImgScroll() {
  if (autoScrolling_) return;
  ImagingControl& c = Current();
  if (c.floaterWidth() > 0) {
    Lock lock(*this);
    const double x = c.rgnLeft() * zoomX() + c.dstLeft(), y = c.rgnTop() * zoomY() + c.dstTop();
    const double sx = x - c.floaterDstLeft(), sy = y - c.floaterDstTop();
    const bool visible = c.floaterVisible();
    c.setFloaterVisible(false);
    c.setFloaterDstRect(static_cast<float>(x), static_cast<float>(y), c.floaterDstWidth(), c.floaterDstHeight());
    c.setFloaterVisible(visible);
    lastMouseX_ += sx;
    lastMouseY_ += sy;
  }
  ImgResize();
}

void TPicEffectDlg1::ImgResize() {
  // The floater shows over the picture only; the picture is centred in a
  // window larger than it, so its clip is the picture's window rectangle.
  ImagingControl& c = Current();
  for (auto& l : imgs_)
    l->setFloaterDstClipRect(c.dstClipLeft(), c.dstClipTop(), c.dstClipWidth(), c.dstClipHeight());
}

// --- The work frame of the effect commands ---------------------------------------

void TPicEffectDlg1::requireFits(double width, double height) {
  if (!CommandFits(width, height)) throw std::bad_alloc();
}

void TPicEffectDlg1::PrepareWork(bool resetRotation, bool workRegion, bool takeUndo) {
  ImagingControl& c = Current();
  savedBitmapLeft_ = c.bitmapLeft();
  savedBitmapTop_ = c.bitmapTop();
  if (!waitCursor_) {
    BeginWaitCursor();
    waitCursor_ = true;
  }
  Lock lock(*this);
  // A pasted selection that the effect is about to change is part of the
  // picture before it, as a moved one is.
  if (takeUndo) SaveUndo(FloaterIn::MovedOrPasted);
  if (resetRotation) {
    imgRot_->setBitmap(0);
    FRotationAngle = 0;
  }
  if (!c.hasRgn()) {
    c.setRgnRect(c.bitmapLeft(), c.bitmapTop(), static_cast<float>(c.bitmapWidth()),
                 static_cast<float>(c.bitmapHeight()), imaging_region::Set);
    c.setFloater(c.bitmap());
    PickUpSelection(Qt::NoButton, Qt::NoModifier, QPoint(0, 0));
    wholeFloater_ = true;
  }
  img2_->setBitmap(c.floater());
  // A region over the whole work picture changes no effect's result; only a
  // command that keeps the region's new shape needs it (a shear).
  if (workRegion)
    img2_->setRgnRect(0, 0, static_cast<float>(img2_->bitmapWidth()),
                       static_cast<float>(img2_->bitmapHeight()), imaging_region::Set);
}

void TPicEffectDlg1::MergeWork(int mode, bool keepRegion) {
  // The wait cursor of PrepareWork ends here, also when this step fails.
  struct CursorEnd {
    bool& on;
    ~CursorEnd() {
      if (on) EndWaitCursor();
      on = false;
    }
  } cursorEnd{waitCursor_};
  ImagingControl& c = Current();
  const float oldLeft = c.rgnLeft(), oldTop = c.rgnTop();
  {
    Lock lock(*this);
    if (mode == 0 || !img2_->hasBitmap()) {
      c.freeRgn();
      dropFloater(c);
    } else {
      if (keepRegion) CopyRegion(*img2_, c, oldLeft, oldTop);
      c.setFloaterVisible(false);
      // The work picture becomes the floater at the selection's place. Its
      // region's offset is not added: operations that turn the picture turn
      // its region too, which would move the floater off its place.
      const float w = static_cast<float>(img2_->bitmapWidth()), h = static_cast<float>(img2_->bitmapHeight());
      const float l = c.floaterDstLeft(), t = c.floaterDstTop();
      if (mode == 2) {
        // The picture under the floater, at its picture place (the window
        // place differs from it when zoomed or scrolled).
        const float pl = static_cast<float>(std::lround((l - c.dstLeft()) / zoomX() + c.srcLeft()));
        const float pt = static_cast<float>(std::lround((t - c.dstTop()) / zoomY() + c.srcTop()));
        c.colorRes(24, 4, 0, 0);
        img2_->colorRes(24, 4, 0, 0);
        img2_->combine(0, 0, w, h, c.bitmap(), pl, pt, imaging_combine::Multiply);
      }
      // The work control's region would not shape the floater (a picture of
      // another control becomes the floater whole), so it is not set here.
      c.setFloater(img2_->bitmap());
      c.setFloaterDstRect(l, t, static_cast<float>(img2_->bitmapWidth() * c.paintZoomFactor() * 0.01),
                          static_cast<float>(img2_->bitmapHeight() * c.paintZoomFactor() * 0.01));
      c.setFloaterVisible(true);
      // A floater made by an effect is written into the picture as a moved
      // one is (also a pasted selection that an effect changed).
      FMoved = true;
      pastedFloater_ = false;
    }
    img2_->setBitmap(0);
    syncMarking();
    c.setBitmapLeft(savedBitmapLeft_);
    c.setBitmapTop(savedBitmapTop_);
    repaintCurrent();
  }
}

TPicEffectDlg1::FloaterPlace TPicEffectDlg1::floaterPlace() {
  ImagingControl& c = Current();
  return {static_cast<float>(std::lround((c.floaterDstLeft() - c.dstLeft()) / zoomX() + c.srcLeft())),
          static_cast<float>(std::lround((c.floaterDstTop() - c.dstTop()) / zoomY() + c.srcTop())),
          static_cast<float>(std::lround(c.floaterDstWidth() / zoomX())),
          static_cast<float>(std::lround(c.floaterDstHeight() / zoomY()))};
}

bool TPicEffectDlg1::floaterCoversPicture(const FloaterPlace& r) {
  ImagingControl& c = Current();
  if (r.left != 0 || r.top != 0 || c.floaterWidth() != c.bitmapWidth() || c.floaterHeight() != c.bitmapHeight())
    return false;
  if (wholeFloater_) return true;
  // Written through a region over the whole picture (or none), every pixel
  // is the floater's.
  const uint32_t region = c.getRgnHandle();
  if (!region) return true;
  DcRect box;
  const bool whole = GetRgnBox(region, &box) == SIMPLEREGION && box == DcRect{0, 0, c.bitmapWidth(), c.bitmapHeight()};
  DeleteObject(region);
  return whole;
}

void TPicEffectDlg1::writeFloaterInto(ImagingControl& target) {
  ImagingControl& c = Current();
  const FloaterPlace r = floaterPlace();
  const bool sameSize = c.floaterWidth() == c.bitmapWidth() && c.floaterHeight() == c.bitmapHeight();
  if ((wholeFloater_ && !sameSize) || floaterCoversPicture(r)) {
    // The floater is the new picture: an effect on the whole picture (of
    // another size after a quarter turn or a shear), or a selection of all
    // of it.
    target.setBitmap(c.floater());
    target.colorRes(24, 4, 0, 0);
    return;
  }
  ImagingControl temp;
  temp.setScaleMode(c.scaleMode());
  temp.setBitmap(c.floater());
  // The region, which follows the floater, masks what is written.
  if (&target != &c) CopyRegion(c, target, 0, 0);
  if (target.hasRgn()) target.offsetRgn(r.left - target.rgnLeft(), r.top - target.rgnTop());
  temp.colorRes(24, 4, 0, 0);
  target.colorRes(24, 4, 0, 0);
  target.combine(r.left, r.top, r.width, r.height, temp.bitmap(), 0, 0, imaging_combine::CopyThroughRegion);
}

void TPicEffectDlg1::PasteFloater() {
  ImagingControl& c = Current();
  if (c.floaterWidth() <= 0) return;
  const FloaterPlace r = floaterPlace();
  writeFloaterInto(c);
  // Dropped only once written: a paste that failed keeps the floater.
  dropFloater(c);
  c.freeRgn();
  wholeFloater_ = false;
  CurrentView().refresh();
  CurrentView().repaintArea(QRect(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.width),
                                  static_cast<int>(r.height)));
}

void TPicEffectDlg1::commitFloater() {
  if (FMoved && Current().floaterWidth() > 0) PasteFloater();
  FMoved = false;
}

void TPicEffectDlg1::ExtractSelection(bool toPicture) {
  ImagingControl& c = Current();
  const float w = std::round(c.rgnWidth()), h = std::round(c.rgnHeight()), l = c.rgnLeft(), t = c.rgnTop();
  if (w <= 0 || h <= 0) return;
  ImagingControl target, source;
  target.createBitmap(w, h, 24);
  target.fill(kWhite);
  source.createBitmap(w, h, 24);
  const bool floating = c.floaterWidth() > 0;
  const uint32_t region = c.getRgnHandle();
  try {
    if (floating) {
      source.setBitmap(c.floater());
      if (region) source.setRgnHandle(region, -l, -t, imaging_region::Set);
    } else {
      source.setBitmap(c.bitmap());
      if (region) source.setRgnHandle(region, 0, 0, imaging_region::Set);
    }
    source.colorRes(24, 4, 0, 0);
    target.colorRes(24, 4, 0, 0);
    target.combine(0, 0, w, h, source.bitmap(), floating ? 0 : l, floating ? 0 : t,
                   imaging_combine::CopyThroughRegion);
    if (toPicture) {
      c.setBitmap(target.bitmap());
      refreshCurrent();
    } else {
      target.copy(11);
    }
  } catch (...) {
    if (region) DeleteObject(region);
    throw;
  }
  if (region) DeleteObject(region);
}

void TPicEffectDlg1::ApplyColorRes(const ColorResArgs& args) {
  WaitCursor wait;
  Current().colorRes(args.bits, args.palette, args.dither, args.colors);
  refreshCurrent();
}

void TPicEffectDlg1::ApplyColorRes() {
  if (colorRes_) ApplyColorRes(colorRes_->Choice());
}

void TPicEffectDlg1::LockUpdates(bool lock) {
  if (lock) {
    if (lockDepth_++ == 0) setUpdatesEnabled(false);
  } else if (lockDepth_ > 0 && --lockDepth_ == 0) {
    setUpdatesEnabled(true);
  }
}

void TPicEffectDlg1::syncMarking() {
  for (PicFxView* v : views_) v->setMarkingMode(v->control().rgnMarkingMode());
}

void TPicEffectDlg1::RunCurrentEffect() {
  if (!options_) return;
  const std::optional<FxCommand> id = CommandForEffectIndex(options_->EffectIndex());
  if (!id) return;
  // A preview that fails says so as its command would, in one box; the
  // parameter dialog stays open with the picture as it was.
  try {
    RunCommand(*id, false);
  } catch (...) {
    ReportFailure(std::current_exception());
  }
}

// --- Editing commands --------------------------------------------------------------

void TPicEffectDlg1::MFxCopyClick() {
  if (!Current().hasRgn()) return;
  ExtractSelection(false);
}

void TPicEffectDlg1::MFxPasteClick() {
  ImagingControl& c = Current();
  if (!c.canPaste()) return;
  Lock lock(*this);
  imgRot_->setBitmap(0);
  FRotationAngle = 0;
  SaveUndo();
  backToMarking();
  img2_->paste(0);
  c.colorRes(24, 4, 0, 0);
  img2_->colorRes(24, 4, 0, 0);
  c.setFloaterVisible(false);
  c.setFloater(img2_->bitmap());
  // At the picture's top-left corner, wherever the view shows it.
  c.setFloaterDstRect(c.dstLeft(), c.dstTop(), static_cast<float>(img2_->bitmapWidth() * zoomX()),
                      static_cast<float>(img2_->bitmapHeight() * zoomY()));
  c.setRgnRect(0, 0, static_cast<float>(img2_->bitmapWidth()), static_cast<float>(img2_->bitmapHeight()),
               imaging_region::Set);
  c.setFloaterVisible(true);
  img2_->setBitmap(0);
  setMarkingState(c, 0);
  c.setRgnFrameType(2);
  lastMouseX_ = lastMouseY_ = dragOffsetX_ = dragOffsetY_ = 0;
  FMoved = false;
  // Dropped by a click beside it, delete, undo or another paste; an effect
  // on it makes it part of the picture.
  pastedFloater_ = true;
  refreshCurrent();
}

void TPicEffectDlg1::MFxDeleteClick() {
  Lock lock(*this);
  ImagingControl& c = Current();
  c.freeRgn();
  dropFloater(c);
  backToMarking();
  UpdateZoomButtons();
}

std::string TPicEffectDlg1::SaveFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QDir(pictures).exists()) return pictures.toStdString();
  return QDir::homePath().toStdString();
}

void TPicEffectDlg1::MFxSaveAsClick() {
  const uint32_t dib = Current().getDib();
  if (!dib) return;
  const std::string folder = SaveFolder();
  const std::string name = ProposedSaveName([&](const std::string& file) { return FileExists(JoinPath(folder, file)); });
  char buffer[kSaveNameBuffer] = {};
  if (!name.empty()) {
    // The dialog opens in the folder where the name was checked.
    const std::optional<std::string> path = SjisFromNativePath(JoinPath(folder, name));
    CopyToField(buffer, sizeof buffer, path.value_or(name));
  }
  DoPicConvDlg(dib, buffer);
  GlobalFree(dib);
}

void TPicEffectDlg1::ToolClicked(bool freehand) {
  Lock lock(*this);
  ImagingControl& c = Current();
  sbRect_->setChecked(!freehand);
  sbRgn_->setChecked(freehand);
  setMarkingState(c, freehand ? 4 : 1);
  c.setRgnFrameType(2);
  CurrentView().clearMark();
  c.freeRgn();
  dropFloater(c);
  UpdateZoomButtons();
  repaintCurrent();
}

void TPicEffectDlg1::BBLargeClick() {
  if (FloaterState()) return;
  const float f = Zoom();
  if (f >= kZoomMax) {
    bbLarge_->setEnabled(false);
    return;
  }
  const float z = ZoomIn(f);
  for (PicFxView* v : views_) v->setPaintZoomFactor(z);
  if (z >= kZoomMax) bbLarge_->setEnabled(false);
  pRate_->setText(QString::fromStdString(ZoomText(z)));
  repaintCurrent();
  bbSmall_->setEnabled(true);
}

void TPicEffectDlg1::BBSmallClick() {
  if (FloaterState()) return;
  const float f = Zoom();
  if (f <= kZoomMin) {
    bbSmall_->setEnabled(false);
    return;
  }
  const float z = ZoomOut(f);
  for (PicFxView* v : views_) v->setPaintZoomFactor(z);
  if (z <= kZoomMin) bbSmall_->setEnabled(false);
  pRate_->setText(QString::fromStdString(ZoomText(z)));
  repaintCurrent();
  bbLarge_->setEnabled(true);
}

}  // namespace qvn::dialogs
