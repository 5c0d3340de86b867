/*
 * Builds the settings dialog, checks what is entered in it and writes the accepted values into the
 * configuration the main window shares with it. The main window's command creates the dialog at
 * its first use and runs it modally. Each show loads the fields from the configuration, and only
 * OK writes them back, after both the size and the cache name have passed their checks. A changed
 * cache name closes the open cache before the new names are stored. When the dialog ends, the main
 * window shows its selected node again.
 */
#include "setupfrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

#include "lxreg.h"
#include "mainfrm.h"
#include "messages.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "thumbcache.h"

namespace lorvex {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
// The configuration holds names in CP932 while the widgets hold UTF-16, so a stored name passes
// through here before it is displayed.
QString FromSjis(std::string_view sjis) { return QString::fromStdU16String(qvn::SjisToUtf16(sjis)); }

// The arrows move in steps of 8 from wherever the position is, but any whole number from 32 to 64
// may be typed. From a typed 50 the up arrow gives 58, then 64, because the slider cuts 66 back to
// its maximum.
constexpr int kThumbSizeMin = 32;
constexpr int kThumbSizeMax = 64;
constexpr int kThumbSizeStep = 8;

const char* MsgCacheNameUnusable() { return qvn::Sj("ｻﾑﾈｲﾙｷｬｯｼｭﾌｧｲﾙ名に使えない文字が含まれています。"); }

}  // namespace

// Both bounds are allowed and spaces around the number are ignored. With 32 and 64, " 48 " gives
// 48, while "", "4x" and "65" give no value.
std::optional<int> ThumbSizeFromText(const QString& text, int min, int max) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  if (!ok || value < min || value > max) return std::nullopt;
  return value;
}

std::string MsgThumbSizeRange(int min, int max) {
  return std::to_string(min) + qvn::Sj(" から ") + std::to_string(max) + qvn::Sj(" 迄の整数を入力してください。");
}

// Replaces the extension of the last path component, or appends one when that component has none:
// "a.b\c" with ".idx" becomes "a.b\c.idx", not "a.idx".
std::string ChangeFileExtSjis(std::string_view nameSjis, std::string_view ext) {
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < nameSjis.size(); ++i) {
    // The second byte of a double-byte character can have the code of a backslash. Taken for a
    // separator, it would discard a dot found earlier.
    if (qvn::IsTrailPosition(nameSjis, i)) continue;
    const char c = nameSjis[i];
    if (c == '.') dot = i;
    if (c == '\\' || c == '/' || c == ':') dot = std::string_view::npos;
  }
  // With no dot found the position is npos, and substr then takes the whole name.
  std::string out(nameSjis.substr(0, dot));
  out += ext;
  return out;
}

// ---------------------------------------------------------------------------

TUpDown::TUpDown(QWidget* parent) : QAbstractSlider(parent) {
  setOrientation(Qt::Vertical);
  // Without focus of its own, a click on the arrows leaves the focus in the edit and so does not
  // set off the check made when the edit loses it.
  setFocusPolicy(Qt::NoFocus);
}

QSize TUpDown::sizeHint() const { return {17, 22}; }

void TUpDown::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int half = height() / 2;
  // The lower half takes the odd pixel: a height of 23 splits into 11 and 12.
  const QRect parts[] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
  const QStyle::PrimitiveElement arrows[] = {QStyle::PE_IndicatorArrowUp, QStyle::PE_IndicatorArrowDown};
  const bool can[] = {value() < maximum(), value() > minimum()};
  for (int i = 0; i < 2; ++i) {
    QStyleOption opt;
    opt.initFrom(this);
    opt.rect = parts[i];
    // An arrow that can go no further is drawn disabled, the upper one at the maximum and the
    // lower one at the minimum.
    if (!can[i]) opt.state &= ~QStyle::State_Enabled;
    style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &opt, &p, this);
    opt.rect = parts[i].adjusted(3, 2, -3, -2);
    style()->drawPrimitive(arrows[i], &opt, &p, this);
  }
}

void TUpDown::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const SliderAction step = e->position().y() < height() / 2 ? SliderSingleStepAdd : SliderSingleStepSub;
  // The first step is taken at once; the repeat action then goes on stepping while the button is
  // held, until the release handler cancels it.
  triggerAction(step);
  setRepeatAction(step);
  update();
}

void TUpDown::mouseReleaseEvent(QMouseEvent*) {
  setRepeatAction(SliderNoAction);
  update();
}

// ---------------------------------------------------------------------------

TSetupFrm::TSetupFrm(TLxReg& config, std::function<void()> closeCache, std::function<void(int32_t)> setLxEnable,
                     std::function<void(uint32_t)> help, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      config_(config),
      closeCache_(std::move(closeCache)),
      setLxEnable_(std::move(setLxEnable)) {
  // The constructor only builds and wires the controls. Their values come in showEvent, so nothing
  // here reads the configuration.
  setObjectName("SetupFrm");
  setWindowTitle(Q("ﾛｰｳﾞｪｸｽの設定"));
  qvn::SetHelpContext(*this, 510);

  auto* label1 = new QLabel(Q("ｻﾑﾈｲﾙの大きさ(&T)："), this);
  label1->setObjectName("Label1");
  edit1_ = new QLineEdit(this);
  edit1_->setObjectName("Edit1");
  qvn::SetHelpContext(*edit1_, 120);
  label1->setBuddy(edit1_);
  upDown1_ = new TUpDown(this);
  upDown1_->setObjectName("UpDown1");
  upDown1_->setRange(kThumbSizeMin, kThumbSizeMax);
  upDown1_->setSingleStep(kThumbSizeStep);
  upDown1_->setPageStep(kThumbSizeStep);
  qvn::SetHelpContext(*upDown1_, 120);

  auto* label2 = new QLabel(Q("ｻﾑﾈｲﾙｷｬｯｼｭﾌｧｲﾙ名(&F)："), this);
  label2->setObjectName("Label2");
  edit2_ = new QLineEdit(this);
  edit2_->setObjectName("Edit2");
  edit2_->setMaxLength(260);
  qvn::SetHelpContext(*edit2_, 121);
  label2->setBuddy(edit2_);
  bbBrowse_ = new QPushButton(Q("参照(&B)"), this);
  bbBrowse_->setObjectName("BBBrowse");
  qvn::SetHelpContext(*bbBrowse_, 122);

  checkBox1_ = new QCheckBox(Q("ini ﾌｧｲﾙを無視する(&I)"), this);
  checkBox1_->setObjectName("CheckBox1");
  qvn::SetHelpContext(*checkBox1_, 123);
  checkBox2_ = new QCheckBox(Q("ﾒﾓﾘｷｬｯｼｭを使う(&C)"), this);
  checkBox2_->setObjectName("CheckBox2");
  qvn::SetHelpContext(*checkBox2_, 124);
  checkBox3_ = new QCheckBox(Q("起動画面を表示する(&S)"), this);
  checkBox3_->setObjectName("CheckBox3");
  qvn::SetHelpContext(*checkBox3_, 125);

  bbOk_ = new QPushButton(Q("OK"), this);
  bbOk_->setObjectName("BBOk");
  bbOk_->setDefault(true);
  qvn::SetHelpContext(*bbOk_, 126);
  bbCancel_ = new QPushButton(Q("ｷｬﾝｾﾙ"), this);
  bbCancel_->setObjectName("BBCancel");
  qvn::SetHelpContext(*bbCancel_, 127);
  bbHelp_ = new QPushButton(Q("ﾍﾙﾌﾟ(&H)"), this);
  bbHelp_->setObjectName("BBHelp");
  qvn::SetHelpContext(*bbHelp_, 128);

  auto* sizeRow = new QHBoxLayout;
  sizeRow->setSpacing(0);
  sizeRow->addWidget(edit1_);
  sizeRow->addWidget(upDown1_);
  sizeRow->addStretch(1);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(edit2_, 1);
  fileRow->addWidget(bbBrowse_);
  auto* fields = new QVBoxLayout;
  fields->addWidget(label1);
  fields->addLayout(sizeRow);
  fields->addWidget(label2);
  fields->addLayout(fileRow);
  fields->addWidget(checkBox2_);
  fields->addWidget(checkBox1_);
  fields->addWidget(checkBox3_);
  fields->addStretch(1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(bbOk_);
  buttons->addWidget(bbCancel_);
  buttons->addWidget(bbHelp_);
  buttons->addStretch(1);
  auto* top = new QHBoxLayout(this);
  top->addLayout(fields, 1);
  top->addLayout(buttons);
  edit1_->setFixedWidth(48);
  edit2_->setMinimumWidth(260);
  // The two switches are kept as they are but not offered.
  checkBox1_->setVisible(false);
  checkBox3_->setVisible(false);

  // Edit1 and the up-down show one number: the arrows write it into the
  // edit, an allowed number typed there moves the position.
  connect(upDown1_, &QAbstractSlider::valueChanged, this, [this](int v) {
    // The flag stops the two handlers from calling each other. Without it, a number typed in the
    // edit would come back through setText, which moves the cursor to the end and drops any
    // spaces.
    if (syncing_) return;
    syncing_ = true;
    edit1_->setText(QString::number(v));
    syncing_ = false;
    upDown1_->update();
  });
  connect(edit1_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (syncing_) return;
    // Text that is not an allowed number leaves the position alone. Typing 400 passes through 40,
    // so the position stays at 40 while the edit reads 400.
    if (std::optional<int> v = ThumbSizeFromText(text, upDown1_->minimum(), upDown1_->maximum())) {
      syncing_ = true;
      upDown1_->setValue(*v);
      syncing_ = false;
      upDown1_->update();
    }
  });
  edit1_->installEventFilter(this);

  connect(bbOk_, &QPushButton::clicked, this, [this] { BBOkClick(); });
  connect(bbCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(bbBrowse_, &QPushButton::clicked, this, [this] { BBBrowseClick(); });
  // The callback is captured by copy because the constructor's parameter is gone by the time the
  // button is clicked.
  connect(bbHelp_, &QPushButton::clicked, this, [help] {
    if (help) help(510);
  });

  qvn::FixDialogSize(*this);
  qvn::InstallF1Help(*this, [help](uint32_t context) {
    if (help) help(context);
  });
}

uint32_t TSetupFrm::OwnerHandle() const { return parentWidget() ? qvn::WindowHandleOf(parentWidget()) : 0; }

// The dialog object is kept between runs, so reloading here also discards whatever a cancelled run
// left in the fields.
void TSetupFrm::showEvent(QShowEvent* e) {
  syncing_ = true;
  upDown1_->setValue(config_.nThumbNailSize);
  syncing_ = false;
  edit1_->setText(QString::number(config_.nThumbNailSize));
  checkBox1_->setChecked(config_.fIgnoreIniFile != 0);
  checkBox2_->setChecked(config_.fUseMemCache != 0);
  checkBox3_->setChecked(config_.fShowSplash != 0);
  edit2_->setText(FromSjis(config_.CacheFileName));
  // Clears the main window's ready flag while the dialog is up; hideEvent sets it again. The two
  // must stay paired.
  if (setLxEnable_) setLxEnable_(0);
  QDialog::showEvent(e);
  edit1_->setFocus();
  edit1_->selectAll();
}

void TSetupFrm::hideEvent(QHideEvent* e) {
  if (setLxEnable_) setLxEnable_(1);
  QDialog::hideEvent(e);
}

// Returns false even though it has just put the stored number back, so the caller stops and the
// person sees the restored value. With 48 stored and 100 typed, the first OK shows the message and
// the second one closes the dialog.
bool TSetupFrm::ValidateThumbSize() {
  if (ThumbSizeFromText(edit1_->text(), upDown1_->minimum(), upDown1_->maximum())) return true;
  // The message and the focus changes around it can lead back here through the event filter; a
  // nested call fails silently instead of opening a second message.
  if (validating_) return false;
  validating_ = true;
  LxMessage(OwnerHandle(), MsgThumbSizeRange(upDown1_->minimum(), upDown1_->maximum()), qvn::MB_ICONWARNING,
            false);
  syncing_ = true;
  upDown1_->setValue(config_.nThumbNailSize);
  syncing_ = false;
  edit1_->setText(QString::number(config_.nThumbNailSize));
  edit1_->setFocus();
  edit1_->selectAll();
  validating_ = false;
  return false;
}

// Checks only that the name can be written in CP932, the form the configuration stores. Whether
// the file exists or can be opened is not looked at.
bool TSetupFrm::ValidateCacheName() {
  if (qvn::Utf8ToSjis(edit2_->text().toStdString())) return true;
  LxMessage(OwnerHandle(), MsgCacheNameUnusable(), qvn::MB_ICONWARNING, false);
  edit2_->setFocus();
  return false;
}

bool TSetupFrm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edit1_ && e->type() == QEvent::KeyPress) {
    // The arrow keys in the edit step the up-down.
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      // The step starts from the typed number when it is allowed, otherwise from the last good
      // position: with 400 typed after 40, the up key gives 48.
      if (std::optional<int> v = ThumbSizeFromText(edit1_->text(), upDown1_->minimum(), upDown1_->maximum()))
        upDown1_->setValue(*v);
      upDown1_->triggerAction(key == Qt::Key_Up ? QAbstractSlider::SliderSingleStepAdd
                                                : QAbstractSlider::SliderSingleStepSub);
      // Written even if the position did not move, since no valueChanged comes then. With the
      // position at 64 and 999 in the edit, the up key would otherwise leave 999 standing.
      edit1_->setText(QString::number(upDown1_->value()));
      return true;
    }
  }
  // Hiding the dialog also takes the focus from the edit; the visibility test keeps that from
  // raising a message.
  if (watched == edit1_ && e->type() == QEvent::FocusOut && isVisible()) {
    // Leaving the edit for another control checks the size at once. Leaving
    // it for a button that closes or asks for help does not: that button's
    // own check comes next, and one message is enough.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
    // Qt has already switched the focus widget when FocusOut arrives, so this is the control being
    // entered.
    QWidget* next = QApplication::focusWidget();
    const bool toButton = next == bbOk_ || next == bbCancel_ || next == bbHelp_;
    // Switching to another window or opening a popup such as the context menu is not leaving the
    // edit. The browse button is not among the exceptions, so going to it does check the size.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !toButton) ValidateThumbSize();
  }
  return QDialog::eventFilter(watched, e);
}

void TSetupFrm::done(int r) {
  // Every way of closing comes through here, Cancel and Escape included, so a bad size keeps the
  // dialog open for those as well. After OK the check simply passes a second time.
  if (!ValidateThumbSize()) return;
  QDialog::done(r);
}

void TSetupFrm::BBOkClick() {
  // Nothing is taken while the dialog would stay open: a refused size or
  // name must not leave half of the settings changed behind a Cancel.
  if (!ValidateThumbSize() || !ValidateCacheName()) return;
  // The position can stand for the text here: the size has just passed the check, and an allowed
  // text has already moved the position to its number.
  config_.nThumbNailSize = upDown1_->value();
  // The hidden boxes were loaded in showEvent, so writing them back preserves both settings, with
  // any nonzero value becoming 1.
  config_.fIgnoreIniFile = checkBox1_->isChecked() ? 1 : 0;
  config_.fUseMemCache = checkBox2_->isChecked() ? 1 : 0;
  config_.fShowSplash = checkBox3_->isChecked() ? 1 : 0;
  const std::string name = qvn::Utf8ToSjis(edit2_->text().toStdString()).value_or(std::string());
  // An unchanged name skips this block, so the cache stays open when only other settings were
  // altered.
  if (name != config_.CacheFileName) {
    // The cache goes on under its old files until it is closed; the next
    // thumbnail opens the new ones.
    if (closeCache_) closeCache_();
    config_.CacheFileName = name;
    // An empty name stands for the default files, of both kinds.
    config_.CacheIdxName = name.empty() ? std::string() : ChangeFileExtSjis(name, ".idx");
  }
  accept();
}

// The choice goes only into the edit; the configuration is untouched until OK.
void TSetupFrm::BBBrowseClick() {
  QFileDialog dialog(this, QString(), QString(), Q("ｻﾑﾈｲﾙｷｬｯｼｭﾌｧｲﾙ(*.dat)"));
  dialog.setObjectName("OpenDialog1");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A new cache file may be named: the file need not exist yet.
  dialog.setFileMode(QFileDialog::AnyFile);
  // A name typed without an extension gets one: "thumb" comes back as "thumb.dat".
  dialog.setDefaultSuffix("dat");
  // An empty name, or one that CP932 cannot hold, opens the file dialog with nothing preselected.
  if (std::optional<std::string> sjis = qvn::Utf8ToSjis(edit2_->text().toStdString()); sjis && !sjis->empty())
    dialog.selectFile(QString::fromStdString(qvn::NativePathFromSjis(*sjis)));
  if (qvn::RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  std::optional<std::string> chosen = qvn::SjisFromNativePath(dialog.selectedFiles().first().toStdString());
  // A chosen path that CP932 cannot hold is refused here, and the edit keeps its earlier text.
  if (!chosen) {
    LxMessage(OwnerHandle(), MsgCacheNameUnusable(), qvn::MB_ICONWARNING, false);
    return;
  }
  edit2_->setText(FromSjis(*chosen));
}

// ---------------------------------------------------------------------------
// The main window's settings command.

void TMainFrm::SetupCommand() {
  // The main window is the dialog's parent and owns it. The callbacks use this window and its
  // members, so the dialog must not outlive them.
  if (!setup_) {
    setup_ = new TSetupFrm(
        *config_, [this] { cache_->CloseThumbnailCache(); }, [this](int32_t v) { lxEnable_ = v; },
        [this](uint32_t context) { qvn::Help(handle(), HelpFile(), qvn::HelpCommand::Context, context); }, this);
  }
  qvn::RunModal(*setup_);
  // Whatever the answer, the selection is shown again with a fresh listing
  // (a new thumbnail size or cache file shows at once).
  if (LxNode* sel = tree_.selected()) ShowNode(false, sel, true);
}

}  // namespace lorvex
