/*
 * Builds three small windows: a progress window with a thumbnail, a version box and a dialog
 * naming a new album. Each sends 0 through its setLxEnable callback when shown and 1 when hidden;
 * an empty callback is skipped. The album dialog expects setKinds to fill its list, after which
 * title and selectedKind read the user's answer straight from the widgets. Captions and titles are
 * Shift-JIS outside and Unicode inside the widgets, so they are converted at this boundary.
 */
#include "forms.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QGridLayout>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "dibimage.h"
#include "icons.h"
#include "qvn/text/text.h"
#include "qvn/ui/controls.h"

namespace lorvex {

namespace {

// Centred on the screen the window (or its owner) is on, not over the owner.
void CentreOnScreen(QWidget& w) {
  QScreen* screen = w.parentWidget() ? w.parentWidget()->screen() : w.screen();
  if (!screen) return;
  // The frame includes the title bar and borders, and move() places the frame's corner, so the two
  // agree. A 400 x 200 frame on a free area of 1920 x 1040 at (0, 0) lands at (760, 420).
  QRect frame = w.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  w.move(frame.topLeft());
}

}  // namespace

namespace {
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

TIdxViewFrm::TIdxViewFrm(std::function<void(int32_t)> setLxEnable, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint), setLxEnable_(std::move(setLxEnable)) {
  setObjectName("IdxViewFrm");
  setWindowTitle(Q("一覧取得状況"));
  // The width is the 128-pixel picture plus the two 4-pixel margins.
  resize(136, 187);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(0);
  picture_ = new QLabel(this);
  picture_->setObjectName("Img71");
  picture_->setFixedSize(128, 128);
  picture_->setAlignment(Qt::AlignCenter);
  pictures_ = new QProgressBar(this);
  pictures_->setObjectName("ProgressBar2");
  folders_ = new QProgressBar(this);
  folders_->setObjectName("ProgressBar1");
  for (QProgressBar* bar : {pictures_, folders_}) {
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setFixedHeight(16);
    bar->setTextVisible(false);
  }
  layout->addWidget(picture_);
  layout->addWidget(pictures_);
  layout->addWidget(folders_);
}

// Set the range before the position: QProgressBar ignores a value outside its range. A negative
// max becomes 0, and the range 0 to 0 shows as a busy indicator.
void TIdxViewFrm::SetFolderRange(int max) { folders_->setRange(0, std::max(0, max)); }
void TIdxViewFrm::SetFolderPosition(int pos) { folders_->setValue(pos); }
void TIdxViewFrm::SetPictureRange(int max) { pictures_->setRange(0, std::max(0, max)); }
void TIdxViewFrm::SetPicturePosition(int pos) { pictures_->setValue(pos); }
void TIdxViewFrm::SetCaption(std::string_view sjis) {
  setWindowTitle(QString::fromStdU16String(qvn::SjisToUtf16(sjis)));
}

// An unreadable DIB leaves the previous thumbnail in place. Others are scaled up or down to fit
// the square, so 4000 x 3000 becomes 128 x 96, centred by the label. The handle is not freed here.
void TIdxViewFrm::ShowThumbnail(uint32_t dib) {
  QImage img = DibHandleToImage(dib);
  if (img.isNull()) return;
  picture_->setPixmap(QPixmap::fromImage(img.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TIdxViewFrm::showEvent(QShowEvent* e) {
  if (setLxEnable_) setLxEnable_(0);
  QWidget::showEvent(e);
}

void TIdxViewFrm::hideEvent(QHideEvent* e) {
  if (setLxEnable_) setLxEnable_(1);
  QWidget::hideEvent(e);
}

TAboutBox::TAboutBox(std::function<void(int32_t)> setLxEnable, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), setLxEnable_(std::move(setLxEnable)) {
  setObjectName("AboutBox");
  setWindowTitle(Q("ﾊﾞｰｼﾞｮﾝ情報"));
  setFixedSize(438, 134);
  auto* icon = new QLabel(this);
  icon->setObjectName("Image1");
  icon->setGeometry(12, 12, 37, 37);
  icon->setPixmap(ProgramIcon().pixmap(32, 32));
  icon->setAlignment(Qt::AlignCenter);
  setWindowIcon(ProgramIcon());
  auto* name = new QLabel(Q("ﾛｰｳﾞｪｸｽ 画像ﾌﾞﾗｳｽﾞ ﾂｰﾙ"), this);
  name->setObjectName("ProductName");
  name->setAlignment(Qt::AlignCenter);
  name->setGeometry(60, 20, 360, 24);
  auto* line = new QFrame(this);
  line->setObjectName("Shape1");
  line->setGeometry(34, 64, 385, 2);
  line->setStyleSheet("background: black;");
  auto* ok = new QPushButton(Q("OK"), this);
  ok->setObjectName("OKButton");
  ok->setDefault(true);
  ok->setGeometry(182, 90, 75, 25);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* e) {
  if (setLxEnable_) setLxEnable_(0);
  QDialog::showEvent(e);
  // Must follow QDialog::showEvent, which may itself place the dialog over its parent and would
  // undo the centring.
  CentreOnScreen(*this);
}

void TAboutBox::hideEvent(QHideEvent* e) {
  if (setLxEnable_) setLxEnable_(1);
  QDialog::hideEvent(e);
}

// Arrow, Shift and function keys carry no text and go on to QDialog. Escape normally does carry
// text, so it ends in accept here, not in QDialog's reject.
void TAboutBox::keyPressEvent(QKeyEvent* e) {
  // Any key typed closes the window like OK.
  if (!e->text().isEmpty()) {
    accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

TNewAlbumFrm::TNewAlbumFrm(std::function<void(int32_t)> setLxEnable, std::function<void()> help, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), setLxEnable_(std::move(setLxEnable)) {
  setObjectName("NewAlbumFrm");
  setWindowTitle(Q("新しいｱﾙﾊﾞﾑの指定"));
  auto* grid = new QGridLayout(this);
  auto* label2 = new QLabel(Q("ﾀｲﾄﾙ(&T)："), this);
  label2->setObjectName("Label2");
  edit1_ = new QLineEdit(this);
  edit1_->setObjectName("Edit1");
  label2->setBuddy(edit1_);
  // The album record's title field holds 31 bytes of the system's text and
  // its end: what would not fit is refused as it is typed or pasted.
  qvn::LimitTextBytes(edit1_, 31);
  auto* label1 = new QLabel(Q("ｱﾙﾊﾞﾑの種類(&K)："), this);
  label1->setObjectName("Label1");
  listBox1_ = new QListWidget(this);
  listBox1_->setObjectName("ListBox1");
  label1->setBuddy(listBox1_);
  auto* ok = new QPushButton(Q("OK"), this);
  ok->setObjectName("BBOk");
  ok->setDefault(true);
  auto* cancel = new QPushButton(Q("ｷｬﾝｾﾙ"), this);
  cancel->setObjectName("BBCancel");
  auto* helpButton = new QPushButton(Q("ﾍﾙﾌﾟ(&H)"), this);
  helpButton->setObjectName("BBHelp");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(helpButton, &QPushButton::clicked, this, [h = std::move(help)] { if (h) h(); });
  grid->addWidget(label2, 0, 0);
  grid->addWidget(edit1_, 1, 0);
  grid->addWidget(label1, 2, 0);
  grid->addWidget(listBox1_, 3, 0, 3, 1);
  grid->addWidget(ok, 1, 1);
  grid->addWidget(cancel, 2, 1);
  grid->addWidget(helpButton, 3, 1, Qt::AlignTop);
  setFixedSize(320, 220);
}

void TNewAlbumFrm::setKinds(const std::vector<std::string>& titles, const std::vector<std::string>& names) {
  listBox1_->clear();
  names_.clear();
  // Row i of the list and names_[i] must stay the same album kind, since selectedKind looks up by
  // row. Lists of unequal length are cut to the shorter: three titles with two names give two
  // rows.
  for (size_t i = 0; i < titles.size() && i < names.size(); ++i) {
    listBox1_->addItem(QString::fromStdU16String(qvn::SjisToUtf16(titles[i])));
    names_.push_back(names[i]);
  }
}

std::string TNewAlbumFrm::title() const {
  // Characters that Shift-JIS lacks cannot survive this conversion. The 32 below is the field's 31
  // text bytes plus its end.
  std::string sjis = qvn::Utf8ToSjisLossy(edit1_->text().toStdString());
  sjis.resize(qvn::FitLength(sjis, 32));
  return sjis;
}

std::string TNewAlbumFrm::selectedKind() const {
  // With no current row this is -1, and the caller gets an empty string.
  const int row = listBox1_->currentRow();
  return row >= 0 && static_cast<size_t>(row) < names_.size() ? names_[row] : std::string();
}

void TNewAlbumFrm::showEvent(QShowEvent* e) {
  if (setLxEnable_) setLxEnable_(0);
  // Each showing starts with an empty title, so title() has to be read before the dialog is shown
  // again. The list keeps its selection until setKinds refills it.
  edit1_->clear();
  edit1_->setFocus();
  QDialog::showEvent(e);
  CentreOnScreen(*this);
}

void TNewAlbumFrm::hideEvent(QHideEvent* e) {
  // accept and reject both hide the dialog, so either way of closing it sends the 1.
  if (setLxEnable_) setLxEnable_(1);
  QDialog::hideEvent(e);
}

}  // namespace lorvex
