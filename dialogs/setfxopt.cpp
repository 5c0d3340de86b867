/*
 * Shows an effect's parameters or a colour depth to choose, tries the choice out on the editor's
 * live picture and puts that picture back on closing, whatever the result; the caller reads the
 * chosen values afterwards. When the effect dialog is shown, it fills its controls from a row of
 * the effect table and takes a backup of the picture, the undo picture and the rotation picture.
 * Changes of sliders, edits, list or file lead to PreviewEffect, which goes back to the backup
 * before it runs the effect, so previews do not add up. The byCode flag keeps the dialog's own
 * changes from looking like the person's. The colour dialog does the same with a picture that must
 * be set before it is shown.
 */
#include "setfxopt.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QConicalGradient>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <vector>

#include "helpfile.h"
#include "imgload.h"
#include "msgdlg.h"
#include "placement.h"
#include "qvn/export.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"

// A result of 0 is taken as no picture chosen. Otherwise it is a memory handle which the caller
// below frees with GlobalFree, and fileName holds the Shift_JIS name; the caller passes a buffer
// of kPathBuffer bytes.
QVN_API uint32_t DoPicFileDlg(const char* initialFolder, char* fileName);

namespace qvn::dialogs {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString FromSjis(const std::string& sjis) { return QString::fromStdString(SjisToUtf8(sjis)); }
// A caption of the row as a label shows it: CR LF between its lines.
QString Caption(const std::string& sjis) { return FromSjis(sjis).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
std::string ToSjis(const QString& s) { return Utf8ToSjisLossy(s.toStdString()); }

constexpr size_t kPathBuffer = 260;

// What a handler reports when an operation failed: the class library's own
// report of an error that reached the event loop, so nothing leaves a Qt
// handler.
void ReportFailure(const char* what) {
  shared::MessageDlg(Utf8ToSjisLossy(what), shared::MsgDlgType::Error, false);
}

// Runs a handler's body and lets no exception out, as an exception must not pass through Qt's
// event code. The bad_alloc branch stands first because that type derives from std::exception and
// would otherwise be caught there. An exception of any other type ends the body without a message.
template <class F>
void Guarded(F&& body) noexcept {
  try {
    body();
  } catch (const std::bad_alloc&) {
    // The report allocates strings and a window itself, so it can fail as well. As Guarded is
    // noexcept, an exception escaping from here would end the program.
    try {
      ReportFailure("メモリが不足しています。");
    } catch (...) {
    }
  } catch (const std::exception& e) {
    try {
      ReportFailure(e.what());
    } catch (...) {
    }
  } catch (...) {
  }
}

// A negative context becomes 0. Cast directly to unsigned, -1 would turn into 4294967295.
void Help(QWidget* w, int32_t context) { SetHelpContext(*w, static_cast<uint32_t>(std::max<int32_t>(context, 0))); }

// The message of a text that is no number, or a value outside the sliders.
void InvalidValueMessage() {
  shared::ShowMessageBox(Sj("無効な値が指定されました。"), Sj("注意"), MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

// The integer value of an edit's text (a number written the way a person
// types it: optional sign, digits); false for anything else.
bool EditNumber(const QLineEdit* edit, int32_t* value) { return ParseDecimal(edit->text().toStdString(), value); }

// While typing a number may have a fraction (it is rounded); false for a
// text that is no number.
bool TypedNumber(const QLineEdit* edit, double* value) {
  // from_chars accepts a minus sign but no plus, so a leading plus is stepped over. The text must
  // be used up to its end and finish with a digit: "12.5" gives 12.5, "12a" stops before the a and
  // fails, and "5." fails although from_chars would take it whole. The isfinite test is there
  // because from_chars also reads "inf" and "nan".
  const std::string text = edit->text().trimmed().toStdString();
  const char* first = text.data();
  if (!text.empty() && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), *value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(*value) &&
         std::isdigit(static_cast<unsigned char>(text.back()));
}

// Draws a hue circle with red at the top for turn 0; a positive turn moves it counter-clockwise by
// that many degrees. The seven stops lie 60 degrees of hue apart, and the last one wraps from 360
// to 0, so the circle closes in red without a seam.
QPixmap WheelPicture(int size, double turn) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QConicalGradient g(size / 2.0, size / 2.0, 90 + turn);
  for (int i = 0; i <= 6; ++i) g.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 255));
  p.setBrush(g);
  p.setPen(QPen(Qt::darkGray, 1));
  p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
  return pm;
}

// The colour has red in its lowest byte and blue in the third: 0x0000FF is pure red, 0xFF0000 pure
// blue.
QColor ColorOf(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The colour is stored in the palette's Window role, from which SampleColor reads it back. A child
// widget does not fill its background by itself, so without setAutoFillBackground the new colour
// would stay unseen.
void PaintBar(QFrame* bar, uint32_t color) {
  QPalette pal = bar->palette();
  pal.setColor(QPalette::Window, ColorOf(color));
  bar->setPalette(pal);
  bar->setAutoFillBackground(true);
  bar->update();
}

QFrame* Bar(QWidget* parent, const char* name, QRect geometry) {
  auto* f = new QFrame(parent);
  f->setObjectName(name);
  f->setFrameStyle(QFrame::Box | QFrame::Plain);
  f->setGeometry(geometry);
  return f;
}

QLabel* Label(QWidget* parent, const char* name, QRect geometry, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setGeometry(geometry);
  l->setAlignment(align);
  return l;
}

// The panels share the width of 304 that is also the dialog's smallest width. Their height is
// fixed too, so hiding a panel frees exactly its own strip in the layout.
QWidget* Panel(QWidget* parent, const char* name, int height) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  w->setFixedSize(304, height);
  return w;
}

}  // namespace

// --- Helpers of both dialogs -------------------------------------------------------

namespace {

// The source's region set into the target through a region handle at
// offset (0, 0); false (target unchanged) when the source has none.
bool CopyRegion(ImagingControl& target, ImagingControl& source) {
  const uint32_t rgn = source.getRgnHandle();
  if (!rgn) return false;
  // Frees the region handle on leaving the function, also when setRgnHandle throws.
  struct Deleter {
    uint32_t h;
    ~Deleter() { DeleteObject(h); }
  } deleter{rgn};
  target.setRgnHandle(rgn, 0, 0, imaging_region::Set);
  return true;
}

// The editor window's updates locked for a scope.
class UpdateLock {
 public:
  // Tied to a scope so that an exception between locking and unlocking cannot leave the editor
  // frozen. Copying is deleted because a copy's destructor would unlock a second time.
  explicit UpdateLock(TPicEffectServices& editor) : editor_(editor) { editor_.LockUpdates(true); }
  ~UpdateLock() { editor_.LockUpdates(false); }
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

 private:
  TPicEffectServices& editor_;
};

}  // namespace

// Copies the picture alone, without region, floater or position. A null handle from a source that
// does have a picture is taken as a failed copy and thrown as bad_alloc before the target is
// touched; passed on, it would leave an empty backup that looks valid. A source without a picture
// hands its null handle to the target.
void CopyPicture(ImagingControl& target, ImagingControl& source) {
  const uint32_t picture = source.bitmap();
  if (!picture && source.hasBitmap()) throw std::bad_alloc();
  target.setBitmap(picture);
}

// Copies zoom, picture, region, floater and position. It serves in both directions: from the
// editor's picture into the backup when the dialog is shown, and back again in done. CopyRegion
// leaves the target alone when the source has no region, so the target's own region is freed here;
// otherwise an old selection would outlive the copy. The floater's rectangle is copied only when
// there is a floater.
void CopyImgState(ImagingControl& target, ImagingControl& source) {
  target.setPaintZoomFactor(source.paintZoomFactor());
  target.setBitmap(source.bitmap());
  if (!CopyRegion(target, source)) target.freeRgn();
  target.setFloater(source.floater());
  if (source.floater())
    target.setFloaterDstRect(source.floaterDstLeft(), source.floaterDstTop(), source.floaterDstWidth(),
                             source.floaterDstHeight());
  target.setDstLeft(source.dstLeft());
  target.setDstTop(source.dstTop());
}

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) { setTickPosition(QSlider::TicksBelow); }

// A start greater than the end means no mark, which is why callers pass (0, -1) to remove it.
// Equal values mark a single position.
void TTrackBar::SetSelection(int32_t start, int32_t end) {
  selStart_ = start, selEnd_ = end;
  update();
}

// An inverted range is ignored. The value is first brought towards the new range while the old one
// still holds: going from 0..100 to 10..40, a value of 50 becomes 40. If the new range lies wholly
// above the old one, setValue stops at the old maximum and setRange lifts the value to the new
// minimum.
void TTrackBar::SetTrackRange(int32_t min, int32_t max) {
  if (max < min) return;
  setValue(std::clamp(value(), min, max));
  setRange(min, max);
}

void TTrackBar::paintEvent(QPaintEvent* e) {
  QSlider::paintEvent(e);
  if (selStart_ > selEnd_ || maximum() <= minimum()) return;
  // The selection as a bar above the groove.
  QStyleOptionSlider opt;
  // The middle of the handle travels over the groove's width less one handle length, starting half
  // a handle in. With a groove of 200 pixels, a handle of 10 and a range of 0..100, the value 50
  // lies at 5 + 95 = 100 pixels from the groove's left edge. Leaving out the offset would put the
  // mark beside the handle.
  initStyleOption(&opt);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const int span = groove.width() - style()->pixelMetric(QStyle::PM_SliderLength, &opt, this);
  const int offset = style()->pixelMetric(QStyle::PM_SliderLength, &opt, this) / 2;
  auto x = [&](int v) {
    return groove.left() + offset +
           QStyle::sliderPositionFromValue(minimum(), maximum(), std::clamp(v, minimum(), maximum()), span);
  };
  QPainter p(this);
  p.setPen(QPen(palette().color(QPalette::Highlight), 2));
  // Kept at 1 or more so that the end strokes, which begin one pixel higher, stay inside the
  // widget.
  const int y = std::max(1, groove.top() - 2);
  p.drawLine(x(selStart_), y, x(selEnd_), y);
  p.drawLine(x(selStart_), y - 1, x(selStart_), y + 3);
  p.drawLine(x(selEnd_), y - 1, x(selEnd_), y + 3);
}

// The buttons get ids from 0 in the order of the items, so a button's id is its item index and
// ItemIndex can return checkedId directly, which is -1 while nothing is checked.
TRadioGroup::TRadioGroup(QWidget* parent, const char* name, const char* captionUtf8,
                         std::initializer_list<const char*> items)
    : QGroupBox(Q(captionUtf8), parent), group_(new QButtonGroup(this)) {
  setObjectName(name);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(2);
  int i = 0;
  for (const char* item : items) {
    auto* b = new QRadioButton(Q(item), this);
    b->setObjectName(QStringLiteral("%1_%2").arg(Q(name)).arg(i));
    group_->addButton(b, i++);
    layout->addWidget(b);
  }
  // idClicked comes from clicks and not from setChecked, so SetItemIndex never calls OnClick. Code
  // that selects an entry must therefore do itself whatever the click handler would have done.
  // OnClick runs guarded here, so its handlers need no guard of their own.
  connect(group_, &QButtonGroup::idClicked, this, [this](int) {
    Guarded([&] {
      if (OnClick) OnClick();
    });
  });
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

// An index without a button, -1 included, leaves the present choice as it is.
void TRadioGroup::SetItemIndex(int index) {
  if (QAbstractButton* b = group_->button(index)) b->setChecked(true);
}

int TRadioGroup::Count() const { return static_cast<int>(group_->buttons().size()); }

// --- The effect-parameter dialog ---------------------------------------------------

struct TSetFxOptDlg1::Impl {
  bool byCode = false;           // a slider or edit is being set by the dialog itself
  bool previewPosted = false;    // a coalesced preview waits in the event queue
  bool previewRunning = false;   // one preview at a time
  bool previewAgain = false;     // values changed while a preview ran
  std::vector<int32_t> objects;  // object values of the list entries
  QPointer<QWidget> lastFocus;
};

namespace {

// Sets a slider's position from the dialog's own code: no preview, the edit
// is not touched.
struct ByCode {
  bool& flag;
  bool saved;
  // The earlier state is saved and put back, not simply set to false, because these scopes nest:
  // showEvent holds one while the first preview runs, and ValidateParameters may open another
  // inside it. Clearing the flag there would make the rest of the setup count as the person's
  // input.
  explicit ByCode(bool& f) : flag(f), saved(f) { flag = true; }
  ~ByCode() { flag = saved; }
};

}  // namespace

// Builds all the controls once, for every effect. Which panels are seen, their texts, ranges and
// values are settled in showEvent, since FEffectIndex is set only after construction.
TSetFxOptDlg1::TSetFxOptDlg1(QWidget* parent, TPicEffectServices& editor)
    : QDialog(parent), d_(std::make_unique<Impl>()), editor_(editor) {
  setObjectName("SetFxOptDlg1");
  setWindowTitle(Q("ｴﾌｪｸﾄの設定"));
  setWindowFlags((windowFlags() | Qt::WindowContextHelpButtonHint) & ~Qt::WindowMinMaxButtonsHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The two slider panels: label, edit, slider and the captions of its ends.
  auto sliderPanel = [&](int n, QWidget*& panel, QLabel*& label, QLineEdit*& edit, TTrackBar*& slider, QLabel*& low,
                         QLabel*& high) {
    const QString k = QString::number(n);
    panel = Panel(this, ("PnlEdit" + k).toLatin1().constData(), 64);
    label = Label(panel, ("LPnlEdit" + k).toLatin1().constData(), QRect(8, 8, 200, 16));
    edit = new QLineEdit(Q("0"), panel);
    edit->setObjectName("Edit" + k);
    edit->setGeometry(224, 4, 72, 22);
    slider = new TTrackBar(panel);
    slider->setObjectName("TBPnlEdit" + k);
    slider->setGeometry(4, 28, 296, 24);
    low = Label(panel, ("LMinCap" + k).toLatin1().constData(), QRect(8, 50, 140, 46));
    high = Label(panel, ("LMaxCap" + k).toLatin1().constData(), QRect(156, 50, 140, 14), Qt::AlignRight | Qt::AlignTop);
    layout->addWidget(panel);
  };
  sliderPanel(1, PnlEdit1, LPnlEdit1, Edit1, TBPnlEdit1, LMinCap1, LMaxCap1);
  sliderPanel(2, PnlEdit2, LPnlEdit2, Edit2, TBPnlEdit2, LMinCap2, LMaxCap2);
  // The colour-wheel pictures of the hue at the first slider's ends.
  auto wheel = [&](const char* name, int left, double turn) {
    auto* b = new QToolButton(PnlEdit1);
    b->setObjectName(name);
    b->setGeometry(left, 52, 40, 40);
    b->setIcon(WheelPicture(32, turn));
    b->setIconSize(QSize(32, 32));
    b->setAutoRaise(true);
    return b;
  };
  SBWheelL = wheel("SBWheelL", 8, 0);
  SBWheelR = wheel("SBWheelR", 256, 60);

  // Choice list.
  PnlComboBox1 = Panel(this, "PnlComboBox1", 40);
  LPnlComboBox1 = Label(PnlComboBox1, "LPnlComboBox1", QRect(8, 12, 120, 16));
  CBPnlComboBox1 = new QComboBox(PnlComboBox1);
  CBPnlComboBox1->setObjectName("CBPnlComboBox1");
  CBPnlComboBox1->setGeometry(130, 8, 166, 24);
  layout->addWidget(PnlComboBox1);

  // Picture file.
  PnlFileName = Panel(this, "PnlFileName", 40);
  auto* fileLabel = Label(PnlFileName, "LPnlFileName", QRect(8, 12, 84, 16));
  fileLabel->setText(Q("ﾌｧｲﾙ名(&F)："));
  EditFileName = new QLineEdit(PnlFileName);
  EditFileName->setObjectName("EditFileName");
  EditFileName->setGeometry(92, 8, 122, 22);
  fileLabel->setBuddy(EditFileName);
  Help(EditFileName, 1535);
  BBBrowse = new QPushButton(Q("参照(&B)..."), PnlFileName);
  BBBrowse->setObjectName("BBBrowse");
  BBBrowse->setGeometry(220, 7, 78, 24);
  BBBrowse->setAutoDefault(false);
  Help(BBBrowse, 1536);
  layout->addWidget(PnlFileName);

  // Colour sample: the changed colours above the pure ones.
  PnlColorSample = Panel(this, "PnlColorSample", 56);
  static constexpr const char* kNames[3] = {"ShapeRed", "ShapeGreen", "ShapeBlue"};
  static constexpr const char* kLabels[3] = {"赤：", "緑：", "青："};
  static constexpr uint32_t kPure[3] = {0x0000FF, 0x00FF00, 0xFF0000};
  QFrame* shapes[3];
  for (int i = 0; i < 3; ++i) {
    Label(PnlColorSample, "", QRect(8 + 98 * i, 18, 28, 16))->setText(Q(kLabels[i]));
    // Only the upper bars are kept, as UpdateHueSample repaints them while the lower ones stay
    // pure for comparison. With a step of 98 the bars begin at 36, 134 and 232, so the last ends
    // at 292, inside the panel's 304.
    shapes[i] = Bar(PnlColorSample, kNames[i], QRect(36 + 98 * i, 6, 60, 20));
    PaintBar(shapes[i], kPure[i]);
    PaintBar(Bar(PnlColorSample, "", QRect(36 + 98 * i, 28, 60, 20)), kPure[i]);
  }
  ShapeRed = shapes[0], ShapeGreen = shapes[1], ShapeBlue = shapes[2];
  layout->addWidget(PnlColorSample);

  // Takes up the free height, so the command row stays at the bottom when panels above it are
  // hidden.
  layout->addStretch(1);

  // Command row.
  PnlCommand = Panel(this, "PnlCommand", 88);
  CBCheck = new QCheckBox(Q("ﾌﾟﾚﾋﾞｭｰ(&P)"), PnlCommand);
  CBCheck->setObjectName("CBCheck");
  CBCheck->setGeometry(8, 6, 140, 20);
  Panel2 = new QGroupBox(Q("現在のｻｲｽﾞ"), PnlCommand);
  Panel2->setObjectName("Panel2");
  Panel2->setGeometry(8, 30, 170, 54);
  LblWidth = Label(Panel2, "LblWidth", QRect(10, 18, 150, 16));
  LblHeight = Label(Panel2, "LblHeight", QRect(10, 34, 150, 16));
  BBOk = new QPushButton(Q("OK"), PnlCommand);
  BBOk->setObjectName("BBOk");
  BBOk->setGeometry(216, 4, 80, 24);
  // Enter is meant for OK. Push buttons in a QDialog are auto-default and would take that role
  // while they have the focus, so it is switched off for the browse, cancel and help buttons.
  BBOk->setDefault(true);
  BBCancel = new QPushButton(Q("ｷｬﾝｾﾙ"), PnlCommand);
  BBCancel->setObjectName("BBCancel");
  BBCancel->setGeometry(216, 32, 80, 24);
  BBCancel->setAutoDefault(false);
  BBHelp = new QPushButton(Q("ﾍﾙﾌﾟ(&H)"), PnlCommand);
  BBHelp->setObjectName("BBHelp");
  BBHelp->setGeometry(216, 60, 80, 24);
  BBHelp->setAutoDefault(false);
  layout->addWidget(PnlCommand);

  setMinimumSize(304, 249);
  resize(304, 249);

  // Handlers. Each runs guarded: a failing operation is reported and the
  // dialog goes on.
  auto sliderMoved = [this](TTrackBar* slider, QLineEdit* edit, bool hue) {
    if (d_->byCode) return;
    Guarded([&] {
      {
        ByCode guard(d_->byCode);
        edit->setText(QString::number(slider->value()));
      }
      slider->Tag = slider->value();
      if (CBCheck->isChecked()) RequestPreview();
      if (hue && PnlColorSample->isVisible()) UpdateHueSample();
    });
  };
  connect(TBPnlEdit1, &QSlider::valueChanged, this, [=, this] { sliderMoved(TBPnlEdit1, Edit1, true); });
  connect(TBPnlEdit2, &QSlider::valueChanged, this, [=, this] { sliderMoved(TBPnlEdit2, Edit2, false); });
  // textEdited reports typing but not setText, so a text that CheckEditValue puts back does not
  // start another check.
  connect(Edit1, &QLineEdit::textEdited, this, [this] {
    if (!d_->byCode) Guarded([&] { CheckEditValue(Edit1, TBPnlEdit1); });
  });
  connect(Edit2, &QLineEdit::textEdited, this, [this] {
    if (!d_->byCode) Guarded([&] { CheckEditValue(Edit2, TBPnlEdit2); });
  });
  // The application's signal is used because it names both the widget losing the focus and the one
  // receiving it. A message box opened below moves the focus as well, but isAncestorOf is false
  // for widgets of another window, so the handler does not act on that move.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    // Only a move to another control of the dialog leaves an edit; closing
    // the dialog does not.
    if (!isVisible() || !now || !isAncestorOf(now) || (old != Edit1 && old != Edit2 && old != EditFileName)) return;
    Guarded([&] {
      if (old == EditFileName) {
        const std::string name = ToSjis(EditFileName->text());
        // An empty name or a missing file is passed over silently, and the picture in Img3 stays
        // as it was.
        if (name.empty() || !FileExists(NativePathFromSjis(name))) return;
        ImagingControl* img3 = &editor_.Img3();
        if (ImgLoad(&img3, name.c_str()) && CBCheck->isChecked()) PreviewEffect(true);
        return;
      }
      auto* edit = static_cast<QLineEdit*>(old);
      TTrackBar* slider = edit == Edit1 ? TBPnlEdit1 : TBPnlEdit2;
      if (!edit->text().isEmpty()) {
        int32_t v = 0;
        if (!EditNumber(edit, &v)) {
          // A text that is no number: said at once, and the last valid
          // value comes back (OK says it itself; Cancel drops it).
          if (now == BBOk || now == BBCancel) return;
          InvalidValueMessage();
          ByCode guard(d_->byCode);
          edit->setText(QString::number(slider->Tag));
          return;
        }
        ByCode guard(d_->byCode);
        // setValue bounds the number to the slider's range, so Tag is read back from the slider
        // and not taken from v: with a range of 0..100 and an entry of 250, both slider and Tag
        // hold 100.
        slider->setValue(v);
        slider->Tag = slider->value();
      }
      if (now != BBOk && now != BBCancel && CBCheck->isChecked()) PreviewEffect(false);
    });
  });
  // activated is sent for a choice by the person, not for addItem or setCurrentIndex, so filling
  // the list in showEvent starts no preview.
  connect(CBPnlComboBox1, &QComboBox::activated, this, [this] {
    Guarded([&] {
      if (CBCheck->isChecked()) PreviewEffect(false);
    });
  });
  // Switching the box off leaves the last preview in the picture; done removes it on closing.
  connect(CBCheck, &QCheckBox::clicked, this, [this] {
    Guarded([&] {
      if (CBCheck->isChecked()) PreviewEffect(false);
    });
  });
  connect(BBBrowse, &QPushButton::clicked, this, [this] {
    Guarded([&] {
      char name[kPathBuffer] = {};
      const uint32_t dib = DoPicFileDlg("", name);
      if (!dib) return;
      // The name must be in the edit before the preview. ParametersChanged compares it, and with
      // sliders and list untouched it is the only sign that another picture was chosen.
      EditFileName->setText(FromSjis(name));
      struct Free {
        uint32_t h;
        ~Free() { GlobalFree(h); }
      } freeDib{dib};
      SetImgDIB(&editor_.Img3(), dib);
      if (CBCheck->isChecked()) PreviewEffect(true);
    });
  });
  connect(BBOk, &QPushButton::clicked, this, [this] {
    Guarded([&] {
      // Invalid input keeps the dialog open after the message. The range test of the index below
      // protects the table access, and without a valid row the dialog still closes with OK but
      // stores nothing.
      if (!ValidateParameters(true)) return;
      if (FEffectIndex >= 0 && FEffectIndex < kEffectOptionCount) {
        TEffectOption& row = EffectOptionTable()[size_t(FEffectIndex)];
        row.Value1 = TBPnlEdit1->value();
        row.Value2 = TBPnlEdit2->value();
        row.ComboIndex = CBPnlComboBox1->currentIndex();
        // Kept in the file too, so the next showing reads them back.
        SaveEffectOption(FEffectIndex);
      }
      done(kResultOk);
    });
  });
  connect(BBCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(BBHelp, &QPushButton::clicked, this, [this] {
    Guarded([&] { shared::AppOnHelp(HelpCommand::Context, HelpContextOf(this)); });
  });
  InstallF1Help(*this, [](uint32_t context) { shared::AppOnHelp(HelpCommand::Context, context); });
}

TSetFxOptDlg1::~TSetFxOptDlg1() = default;

int32_t TSetFxOptDlg1::Position1() const { return TBPnlEdit1->value(); }
int32_t TSetFxOptDlg1::Position2() const { return TBPnlEdit2->value(); }
int32_t TSetFxOptDlg1::ComboIndex() const { return CBPnlComboBox1->currentIndex(); }

// Gives 0 when nothing is selected or the entry has no object value. The first entry of a list has
// the value 0 too, so a caller who must tell the two apart needs ComboIndex.
int32_t TSetFxOptDlg1::ComboObject() const {
  const int i = CBPnlComboBox1->currentIndex();
  return i >= 0 && size_t(i) < d_->objects.size() ? d_->objects[size_t(i)] : 0;
}

std::string TSetFxOptDlg1::FileName() const { return ToSjis(EditFileName->text()); }

void TSetFxOptDlg1::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A spontaneous event comes from the window system, for instance when a minimized window
  // returns. Going through the setup again would overwrite the person's input and take a backup of
  // a picture that already contains a preview.
  if (e->spontaneous()) return;
  Guarded([&] {
    LoadSaveEffectOptions();
    CBCheck->setFocus();
    // The clamp keeps the table access in range, so an index of -1 shows row 0. FEffectIndex
    // itself is not changed, and the OK handler tests it again before it stores anything.
    const int index = std::clamp<int32_t>(FEffectIndex, 0, kEffectOptionCount - 1);
    const TEffectOption& r = EffectOptionTable()[size_t(index)];
    // Held to the end of the setup. Without it each setValue below would run the slider handler
    // and ask for previews while the controls are half filled.
    ByCode guard(d_->byCode);

    // The editor's state before any preview. The backup counts only when
    // it is whole: without it nothing is previewed, and closing leaves the
    // picture alone.
    FSavedAngle = editor_.RotationAngle();
    Guarded([&] {
      ImagingControl& cur = editor_.CurrentImg();
      if (cur.hasBitmap()) {
        // Without a selection the whole picture becomes the region, and without a floater it
        // becomes the floater, lying exactly over the picture. The floater's rectangle is in
        // scaled pixels: a picture of 200 x 100 at 50 percent gets 100 x 50. Both are made before
        // the backup is taken, so they are part of it and remain after closing.
        if (!cur.hasRgn())
          cur.setRgnRect(cur.bitmapLeft(), cur.bitmapTop(), float(cur.bitmapWidth()), float(cur.bitmapHeight()),
                         imaging_region::Set);
        if (!cur.floater()) {
          cur.setFloater(cur.bitmap());
          const float zoom = cur.paintZoomFactor() / 100.f;
          cur.setFloaterDstRect(cur.dstLeft(), cur.dstTop(), float(cur.bitmapWidth()) * zoom,
                                float(cur.bitmapHeight()) * zoom);
        }
      }
      cur.setRgnMarkingMode(0);
      cur.setRgnFrameType(2);
      auto backup = std::make_unique<ImagingControl>();
      CopyImgState(*backup, cur);
      // A preview runs the command, which also takes an undo step and may
      // start the free rotation again: both are given back on closing.
      auto undo = std::make_unique<ImagingControl>();
      CopyPicture(*undo, editor_.UndoImg());
      auto rot = std::make_unique<ImagingControl>();
      CopyPicture(*rot, editor_.ImgRot());
      // The members are set only after all copies have succeeded, and these moves cannot throw, so
      // either all three backups exist or none from this showing. PreviewEffect and done test
      // FBackupImg alone and rely on that; done then uses the other two without a test.
      FBackupUndo = std::move(undo);
      FBackupRot = std::move(rot);
      FBackupImg = std::move(backup);
    });
    editor_.SetMoved(true);
    shared::PlaceAtOwner(this);

    // Captions and panels of the row.
    setWindowTitle(FromSjis(r.Caption));
    LPnlEdit1->setText(FromSjis(r.LPnlEdit1));
    LPnlEdit2->setText(FromSjis(r.LPnlEdit2));
    LMinCap1->setText(Caption(r.LMinCap1));
    LMinCap2->setText(Caption(r.LMinCap2));
    LMaxCap1->setText(Caption(r.LMaxCap1));
    LMaxCap2->setText(Caption(r.LMaxCap2));
    PnlEdit1->setVisible(r.Panels & effect_panel::Edit1);
    PnlEdit2->setVisible(r.Panels & effect_panel::Edit2);
    PnlComboBox1->setVisible(r.Panels & effect_panel::ComboBox1);
    PnlColorSample->setVisible(r.Panels & effect_panel::ColorSample);
    PnlFileName->setVisible(r.Panels & effect_panel::FileName);

    // Sliders and list label.
    TBPnlEdit1->setPageStep(r.PageSize1);
    TBPnlEdit1->setTickInterval(r.Frequency1);
    TBPnlEdit1->SetTrackRange(r.Min1, r.Max1);
    TBPnlEdit2->setPageStep(r.PageSize2);
    TBPnlEdit2->setTickInterval(r.Frequency2);
    TBPnlEdit2->SetTrackRange(r.Min2, r.Max2);
    LPnlComboBox1->setText(FromSjis(r.ComboLabel));
    // The values follow the ranges because QSlider bounds a value to the range in force. Set
    // earlier, a stored value could be cut to the range of the row shown before.
    TBPnlEdit1->setValue(r.Value1);
    TBPnlEdit2->setValue(r.Value2);

    // Help contexts and the common state.
    const auto& h = r.HelpContexts;
    Help(Edit1, h[effect_help::Edit1]);
    Help(Edit2, h[effect_help::Edit2]);
    Help(TBPnlEdit1, h[effect_help::TBPnlEdit1]);
    Help(TBPnlEdit2, h[effect_help::TBPnlEdit2]);
    Help(CBPnlComboBox1, h[effect_help::CBPnlComboBox1]);
    Help(CBCheck, h[effect_help::CBCheck]);
    Help(BBOk, h[effect_help::BBOk]);
    Help(BBCancel, h[effect_help::BBCancel]);
    Help(BBHelp, h[effect_help::BBHelp]);
    TBPnlEdit1->SetSelection(0, -1);
    TBPnlEdit2->SetSelection(0, -1);
    SBWheelL->hide();
    SBWheelR->hide();
    LMinCap1->show();
    LMinCap2->show();
    CBCheck->setChecked(r.Preview != 0);
    PnlEdit1->setFixedHeight(64);
    Panel2->hide();
    EditFileName->clear();
    CBPnlComboBox1->clear();
    // Entry i of objects belongs to list entry i, so the two are emptied together and filled
    // together by the function below.
    d_->objects.clear();

    // The setup of each effect.
    auto list = [&](std::initializer_list<const char*> items) {
      int32_t object = 0;
      for (const char* item : items) {
        CBPnlComboBox1->addItem(Q(item));
        d_->objects.push_back(object++);
      }
      // Adding the first item to an empty list selects it, so the stored choice is set after
      // filling. A stored index that does not fit, such as 5 in a list of two, gives -1, that is,
      // no choice.
      CBPnlComboBox1->setCurrentIndex(r.ComboIndex >= 0 && r.ComboIndex < CBPnlComboBox1->count() ? r.ComboIndex : -1);
    };
    switch (index) {
      case effect_index::Rotate:
      case effect_index::Sharpen:
      case effect_index::Saturation:
        TBPnlEdit1->SetSelection(0, -1);
        break;
      case effect_index::Shear:
        list({"縦方向", "横方向"});
        TBPnlEdit1->SetSelection(0, -1);
        break;
      case effect_index::Size: {
        Panel2->show();
        LblWidth->setText(Q("幅　： %1 ﾄﾞｯﾄ").arg(FPictureWidth, 4));
        LblHeight->setText(Q("高さ： %1 ﾄﾞｯﾄ").arg(FPictureHeight, 4));
        // Up to eight times the picture (the control refuses more).
        const int32_t maxW = int32_t(std::clamp<int64_t>(int64_t(FPictureWidth) * 8, 1, INT32_MAX));
        const int32_t maxH = int32_t(std::clamp<int64_t>(int64_t(FPictureHeight) * 8, 1, INT32_MAX));
        TBPnlEdit1->SetTrackRange(TBPnlEdit1->minimum(), maxW);
        // The slider starts at the picture's present width, replacing the value stored in the row,
        // and the selection marks that width so the person can find the way back. The height below
        // is treated alike.
        TBPnlEdit1->setValue(FPictureWidth);
        TBPnlEdit1->setTickInterval(maxW / 10);
        TBPnlEdit1->SetSelection(FPictureWidth, FPictureWidth);
        TBPnlEdit2->SetTrackRange(TBPnlEdit2->minimum(), maxH);
        TBPnlEdit2->setValue(FPictureHeight);
        TBPnlEdit2->setTickInterval(maxH / 10);
        TBPnlEdit2->SetSelection(FPictureHeight, FPictureHeight);
        LMinCap1->setText(Q("1"));
        LMinCap2->setText(Q("1"));
        LMaxCap1->setText(QString::number(maxW));
        LMaxCap2->setText(QString::number(maxH));
        break;
      }
      case effect_index::AddNoise:
        list({"すべてのﾁｬﾈﾙ", "赤ﾁｬﾈﾙ中心", "緑ﾁｬﾈﾙ中心", "青ﾁｬﾈﾙ中心"});
        break;
      case effect_index::Emboss:
        list({"上", "右上", "右", "右下", "下", "左下", "左", "左上"});
        break;
      case effect_index::Underlay:
        list({"ﾀｲﾙ敷き詰め", "伸張"});
        break;
      case effect_index::Halftone:
        list({"印刷用", "画面表示用"});
        TBPnlEdit1->SetSelection(0, -1);
        break;
      case effect_index::Hue:
        // The taller panel makes room for the colour wheels, which reach down to 52 + 40 = 92.
        PnlEdit1->setFixedHeight(97);
        TBPnlEdit1->SetSelection(0, -1);
        LMinCap1->hide();
        LMinCap2->hide();
        SBWheelL->show();
        SBWheelR->show();
        // Guarded separately, so a failing colour sample does not break off the remaining setup.
        Guarded([&] { UpdateHueSample(); });
        break;
      case effect_index::IntensityContrast:
        TBPnlEdit1->SetSelection(0, -1);
        TBPnlEdit2->SetSelection(0, -1);
        break;
      default:
        break;
    }
    // The hue's three caption lines stand beside the right colour wheel.
    LMaxCap1->setGeometry(index == effect_index::Hue ? QRect(110, 50, 140, 46) : QRect(156, 50, 140, 14));

    // Positions within range, remembered as the last valid values.
    for (auto [slider, edit] : {std::pair{TBPnlEdit1, Edit1}, std::pair{TBPnlEdit2, Edit2}}) {
      slider->setValue(std::clamp(slider->value(), slider->minimum(), slider->maximum()));
      slider->Tag = slider->value();
      edit->setText(QString::number(slider->value()));
    }
    adjustSize();

    // The first preview always runs.
    FLastPos1 = TBPnlEdit1->value() - 1;
    // A failing preview is reported and the showing goes on.
    if (CBCheck->isChecked()) Guarded([&] { PreviewEffect(false); });
    ParametersChanged();
    if (r.Panels & effect_panel::Edit1) Edit1->setFocus();
    else CBPnlComboBox1->setFocus();
  });
}

// Asking also remembers: a true answer takes the present values as the new comparison, so the same
// change is reported once. Call it only when the values will then be used, and after validation,
// or a rejected entry would count as already shown.
bool TSetFxOptDlg1::ParametersChanged() {
  const std::string file = FileName();
  if (TBPnlEdit1->value() == FLastPos1 && TBPnlEdit2->value() == FLastPos2 &&
      CBPnlComboBox1->currentIndex() == FLastComboIndex && file == FLastFileName)
    return false;
  FLastPos1 = TBPnlEdit1->value();
  FLastPos2 = TBPnlEdit2->value();
  FLastComboIndex = CBPnlComboBox1->currentIndex();
  FLastFileName = file;
  return true;
}

// Checks the texts of both edits against the slider ranges, also for a panel that is hidden;
// showEvent gives both a valid number for that reason. On failure a readable number still moves
// its slider as far as the range allows: 250 in a range of 0..100 puts the slider at 100 and
// leaves the text. A number out of range is reported only with withMessages.
bool TSetFxOptDlg1::ValidateParameters(bool withMessages) {
  int32_t v1 = 0, v2 = 0;
  const bool n1 = EditNumber(Edit1, &v1), n2 = EditNumber(Edit2, &v2);
  const bool valid = n1 && n2 && v1 >= TBPnlEdit1->minimum() && v1 <= TBPnlEdit1->maximum() &&
                     v2 >= TBPnlEdit2->minimum() && v2 <= TBPnlEdit2->maximum();
  if (valid) return true;
  // A text that is no number is said by every preview too: the preview
  // cannot run, and the person should learn why.
  if (withMessages || !n1 || !n2) InvalidValueMessage();
  ByCode guard(d_->byCode);
  if (n1) TBPnlEdit1->setValue(v1);
  if (n2) TBPnlEdit2->setValue(v2);
  return false;
}

// Shows the effect for the present values, always starting from the backup. Nothing happens
// without a backup, as the picture could not be put back, nor with invalid or unchanged values. A
// call arriving while a preview runs is only noted in previewAgain, which FlushPreview looks at
// after its run.
void TSetFxOptDlg1::PreviewEffect(bool withMessages) {
  if (!FBackupImg) return;
  if (d_->previewRunning) {
    d_->previewAgain = true;
    return;
  }
  // Running from here on: a message box of the check below runs events too.
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(d_->previewRunning);
  if (!ValidateParameters(withMessages) || !ParametersChanged()) return;
  ImagingControl& cur = editor_.CurrentImg();
  {
    UpdateLock lock(editor_);
    // The present position is read first and written back last, so someone who has scrolled since
    // the dialog opened keeps the place. The position in the backup returns only on closing.
    const float left = cur.dstLeft(), top = cur.dstTop();
    cur.setFloaterVisible(false);
    // Starting over from the backup keeps effects from piling up: a rotation tried at 10 and then
    // at 20 degrees ends at 20, not 30. The saved angle is put back for the same reason. The
    // floater takes its position from the backup too.
    ImagingControl& b = *FBackupImg;
    cur.setBitmap(b.bitmap());
    if (b.floater()) {
      cur.setFloater(b.floater());
      cur.setFloaterDstLeft(b.floaterDstLeft());
      cur.setFloaterDstTop(b.floaterDstTop());
    }
    CopyRegion(cur, b);
    editor_.SetRotationAngle(FSavedAngle);
    cur.setDstLeft(left);
    cur.setDstTop(top);
  }
  editor_.RunCurrentEffect();
  cur.setFloaterVisible(true);
  editor_.RepaintCurrent();
}

// Gathers many changes into one preview. The timer of 0 fires when control returns to the event
// loop; until then further requests end at the first line, and the preview uses the values the
// controls have by that time.
void TSetFxOptDlg1::RequestPreview() {
  if (d_->previewPosted) return;
  d_->previewPosted = true;
  QPointer<TSetFxOptDlg1> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->FlushPreview();
  });
}

void TSetFxOptDlg1::FlushPreview() {
  if (!d_->previewPosted) return;
  // Cleared before the work, so a change during the preview can post a new request. When done has
  // already cleared it, a timer that fires late ends at the line above.
  d_->previewPosted = false;
  Guarded([&] {
    // Repeats while values changed during the run. The test of previewRunning matters when this is
    // called from events inside another preview, such as those of its message box: PreviewEffect
    // would then merely set previewAgain each time, and the loop would never end.
    do {
      d_->previewAgain = false;
      if (isVisible() && CBCheck->isChecked()) PreviewEffect(false);
    } while (d_->previewAgain && !d_->previewRunning);
  });
}

// Checks the text while it is being typed. An empty text or a lone minus is an unfinished entry
// and is let through. A bad entry is reported, and slider and edit return to Tag. A valid one
// moves the slider but leaves the text alone, so typing is not disturbed; no preview starts here,
// it follows when the focus leaves the edit.
void TSetFxOptDlg1::CheckEditValue(QLineEdit* edit, TTrackBar* slider) {
  const QString text = edit->text();
  if (text.isEmpty() || text == QLatin1String("-")) return;
  double v = 0;
  const bool number = TypedNumber(edit, &v);
  // The range is tested before rounding, so 100.4 is refused at a maximum of 100. An accepted 12.6
  // puts the slider at 13, and halves are rounded away from zero.
  if (!number || v < slider->minimum() || v > slider->maximum()) {
    const std::string message =
        Utf8ToSjisLossy(Q("%1 から %2 までの値を入力してください。").arg(slider->minimum()).arg(slider->maximum()).toStdString());
    shared::MessageDlg(message, shared::MsgDlgType::Warning, false);
    ByCode guard(d_->byCode);
    slider->setValue(slider->Tag);
    edit->setText(QString::number(slider->Tag));
    return;
  }
  ByCode guard(d_->byCode);
  slider->setValue(static_cast<int>(std::lround(v)));
  slider->Tag = slider->value();
}

// Puts the three pure colours into a picture of 3 x 1 pixels, applies the hue change of the real
// picture class to it and reads the results back, so the bars need no colour formula of their own.
// The device context is released before hue changes the bitmap and fetched again for reading, as
// the first handle is no longer valid by then.
void TSetFxOptDlg1::UpdateHueSample() {
  ImagingControl sample;
  sample.createBitmap(3, 1, 24);
  static constexpr uint32_t kPure[3] = {0x0000FF, 0x00FF00, 0xFF0000};
  uint32_t dc = sample.getBitmapDc();
  for (int i = 0; i < 3; ++i) SetPixel(dc, i, 0, kPure[i]);
  sample.releaseBitmapDc();
  sample.hue(TBPnlEdit1->value());
  dc = sample.getBitmapDc();
  uint32_t colors[3];
  for (int i = 0; i < 3; ++i) colors[i] = GetPixel(dc, i, 0);
  sample.releaseBitmapDc();
  PaintBar(ShapeRed, colors[0]);
  PaintBar(ShapeGreen, colors[1]);
  PaintBar(ShapeBlue, colors[2]);
}

// Packs the bar's colour with red in the low byte, the reverse of ColorOf: red 255, green 128,
// blue 0 gives 0x0080FF. Any bar number other than 0 and 1 means the blue bar.
uint32_t TSetFxOptDlg1::SampleColor(int bar) const {
  const QFrame* f = bar == 0 ? ShapeRed : bar == 1 ? ShapeGreen : ShapeBlue;
  const QColor c = f->palette().color(QPalette::Window);
  return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

// QDialog calls this for Escape and for the window's close button too, so those ways out also pass
// through done and restore the picture.
void TSetFxOptDlg1::reject() { done(kResultCancel); }

// Puts the picture back for OK as well as for Cancel; the two differ here only in the result
// passed on. A waiting preview is dropped first, since it would otherwise run on the restored
// picture.
void TSetFxOptDlg1::done(int result) {
  Guarded([&] {
    d_->previewPosted = false;
    UpdateLock lock(editor_);
    if (FBackupImg) {
      // Moved out of the member before restoring, so a preview started by some event from here on
      // finds no backup and returns at once.
      std::unique_ptr<ImagingControl> backup = std::move(FBackupImg);
      editor_.SetRotationAngle(FSavedAngle);
      CopyImgState(editor_.CurrentImg(), *backup);
      CopyPicture(editor_.UndoImg(), *FBackupUndo);
      CopyPicture(editor_.ImgRot(), *FBackupRot);
    }
    editor_.ResetFloaterClip();
    editor_.RepaintCurrent();
  });
  // Outside the guarded part, so the backups are released and the dialog closes even when
  // restoring failed. The next showing then starts with no old backup.
  FBackupImg.reset();
  FBackupUndo.reset();
  FBackupRot.reset();
  QDialog::done(result);
}

// --- The colour-resolution dialog ------------------------------------------------------

ColorResArgs ColorResChoice(int bitIndex, int paletteIndex, int ditherIndex) {
  // The entries stand in the order of the radio buttons. An index of -1, nothing checked, is
  // clamped to the first entry. From 16 bits up the palette choice is replaced by Direct, while
  // the dither choice is passed on: (2, 1, 1) gives 8 bits, Optimal, ErrorDiffusion, and (4, 1, 0)
  // gives 24 bits, Direct, None.
  static constexpr int16_t kBits[6] = {1, 4, 8, 16, 24, 32};
  static constexpr int16_t kPalette[3] = {imaging_palette::Fixed, imaging_palette::Optimal, imaging_palette::System};
  static constexpr int16_t kDither[3] = {imaging_dither::None, imaging_dither::ErrorDiffusion, imaging_dither::Ordered};
  const int b = std::clamp(bitIndex, 0, 5);
  const int16_t palette = b < 3 ? kPalette[std::clamp(paletteIndex, 0, 2)] : int16_t(imaging_palette::Direct);
  return ColorResArgs{kBits[b], palette, kDither[std::clamp(ditherIndex, 0, 2)], 0};
}

// The reverse of kBits in ColorResChoice, so the two must change together. A depth that has no
// radio button gives -1.
int BitEntryOf(int bits) {
  switch (bits) {
    case 1: return 0;
    case 4: return 1;
    case 8: return 2;
    case 16: return 3;
    case 24: return 4;
    case 32: return 5;
    default: return -1;
  }
}

TSetColorRes1::TSetColorRes1(QWidget* parent, TPicEffectServices& editor)
    : QDialog(parent), editor_(editor), img71_(std::make_unique<ImagingControl>()) {
  setObjectName("SetColorRes1");
  setWindowTitle(Q("ｶﾗｰ階層"));
  setWindowFlags((windowFlags() | Qt::WindowContextHelpButtonHint) & ~Qt::WindowMinMaxButtonsHint);
  SetHelpContext(*this, kHelpContext);
  setFont(QtFontOfFace(Sj("ＭＳ ゴシック"), 12));

  RGBit = new TRadioGroup(this, "RGBit", "解像度",
                          {" 1 bit(2色)", " 4 bit(16色)", " 8 bit(256色)", "16 bit(65536色)", "24 bit(1677万色)",
                           "32 bit(43億色)"});
  RGBit->setGeometry(8, 8, 160, 156);
  SetHelpContext(*RGBit, 1590);
  RGPalette = new TRadioGroup(this, "RGPalette", "ﾊﾟﾚｯﾄ", {"固定", "最適", "ｼｽﾃﾑ"});
  RGPalette->setGeometry(176, 8, 97, 90);
  SetHelpContext(*RGPalette, 1596);
  RGDither = new TRadioGroup(this, "RGDither", "ﾃﾞｨｻﾞ法", {"なし", "誤差拡散法", "ﾊﾟﾀｰﾝ法"});
  RGDither->setGeometry(176, 104, 97, 90);
  SetHelpContext(*RGDither, 1599);
  RGBit->SetItemIndex(4);
  RGPalette->SetItemIndex(1);
  RGDither->SetItemIndex(0);
  CBCheck = new QCheckBox(Q("ﾌﾟﾚﾋﾞｭｰ(&P)"), this);
  CBCheck->setObjectName("CBCheck");
  CBCheck->setGeometry(8, 172, 160, 20);
  CBCheck->setChecked(true);
  BBOk = new QPushButton(Q("OK"), this);
  BBOk->setObjectName("BBOk");
  BBOk->setGeometry(8, 228, 80, 26);
  BBOk->setDefault(true);
  SetHelpContext(*BBOk, 1602);
  BBCancel = new QPushButton(Q("ｷｬﾝｾﾙ"), this);
  BBCancel->setObjectName("BBCancel");
  BBCancel->setGeometry(100, 228, 80, 26);
  BBCancel->setAutoDefault(false);
  SetHelpContext(*BBCancel, 1603);
  BBHelp = new QPushButton(Q("ﾍﾙﾌﾟ(&H)"), this);
  BBHelp->setObjectName("BBHelp");
  BBHelp->setGeometry(192, 228, 80, 26);
  BBHelp->setAutoDefault(false);
  SetHelpContext(*BBHelp, 1604);
  setFixedSize(281, 262);

  RGBit->OnClick = [this] {
    // Entries 0 to 2 are 1, 4 and 8 bits, the depths for which ColorResChoice uses the palette
    // choice.
    const bool low = RGBit->ItemIndex() < 3;
    RGPalette->setEnabled(low);
    RGDither->setEnabled(low);
    Preview();
  };
  RGPalette->OnClick = [this] { Preview(); };
  RGDither->OnClick = [this] { Preview(); };
  // Guarded here because this signal does not come through TRadioGroup, which guards its own
  // handlers.
  connect(CBCheck, &QCheckBox::clicked, this, [this] { Guarded([&] { Preview(); }); });
  connect(BBOk, &QPushButton::clicked, this, [this] { done(kResultOk); });
  connect(BBCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(BBHelp, &QPushButton::clicked, this,
          [] { Guarded([] { shared::AppOnHelp(HelpCommand::Context, kHelpContext); }); });
  InstallF1Help(*this, [](uint32_t context) { shared::AppOnHelp(HelpCommand::Context, context); });
}

TSetColorRes1::~TSetColorRes1() = default;

ColorResArgs TSetColorRes1::Choice() const {
  return ColorResChoice(RGBit->ItemIndex(), RGPalette->ItemIndex(), RGDither->ItemIndex());
}

// Switches the palette and dither groups itself, since SetItemIndex does not call OnClick. For the
// same reason it starts no preview. A depth without an entry changes nothing.
void TSetColorRes1::SelectBits(int bits) {
  const int entry = BitEntryOf(bits);
  if (entry < 0) return;
  RGBit->SetItemIndex(entry);
  RGPalette->setEnabled(entry < 3);
  RGDither->setEnabled(entry < 3);
}

// Starts from the unreduced picture in img71_, so trying 1 bit and then 24 bits shows the full
// colours again. While the box is off, clicks leave the picture as the last preview made it.
void TSetColorRes1::Preview() {
  if (!isVisible() || !CBCheck->isChecked() || !img71_->hasBitmap()) return;
  ImagingControl& cur = editor_.CurrentImg();
  cur.setBitmap(img71_->bitmap());
  editor_.ApplyColorRes();
  editor_.RepaintCurrent();
}

void TSetColorRes1::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  Guarded([&] {
    shared::PlaceAtOwner(this);
    // The picture's own depth replaces the constructor's choice of 24 bits, provided a picture was
    // set before showing.
    if (img71_->hasBitmap()) SelectBits(img71_->bitmapBits());
  });
}

void TSetColorRes1::reject() { done(kResultCancel); }

// Runs for OK and Cancel alike. If no picture was set, no preview can have run, and the editor's
// picture is left untouched. A failure while restoring is reported, and the dialog closes all the
// same.
void TSetColorRes1::done(int result) {
  Guarded([&] {
    // The picture unreduced again: the command applies the final choice.
    if (img71_->hasBitmap()) {
      editor_.CurrentImg().setBitmap(img71_->bitmap());
      editor_.RepaintCurrent();
    }
  });
  QDialog::done(result);
}

}  // namespace qvn::dialogs
