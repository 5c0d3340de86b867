/*
 * Supplies format, width and height for raw FAX images and remembers them between loads. A load
 * first names its file to RawFaxMemory, which forgets the old answer if another ".fax" file comes
 * up, and then asks for the answer; the memory calls back to the form only when it holds none.
 * TAskFrmDlg is that form, and it owns the memory, so answers last as long as the dialog object.
 */
#include "askfrm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include "qvn/ui/forms.h"
#include "qvn/ui/modal.h"
#include "qvn/text/text.h"

namespace qvn::shared {

// Looks at the text from the last dot on: "A.FAX" matches, "a.fax.bmp" does not, and a name
// without a dot is refused.
bool IsRawFaxName(std::string_view name) {
  const size_t dot = FindLastByte(name, '.');
  return dot != std::string_view::npos && AsciiLower(name.substr(dot)) == ".fax";
}

void RawFaxMemory::setFileName(std::string_view name) {
  // Naming the same file again keeps the answer, and keeps a given-up state as well. The
  // comparison is exact, so the same name in another case counts as a new file.
  if (name == lastFaxName_) return;
  if (!IsRawFaxName(name)) return;
  format_ = 0;
  lastFaxName_ = std::string(name);
}

std::optional<LoadInfoAnswer> RawFaxMemory::answer(
    const std::function<std::optional<RawFaxChoice>()>& ask) {
  if (format_ == -1) return std::nullopt;
  if (format_ == 0) {
    // A cancelled question leaves format_ at 0, so the next load asks again.
    std::optional<RawFaxChoice> c = ask ? ask() : std::nullopt;
    if (!c) return std::nullopt;
    // Indexed by the position in the form's list, so the order must match the items added in
    // TAskFrmDlg.
    static constexpr int kFormats[] = {kRawFaxG31d, kRawFaxG32d, kRawFaxG4};
    if (c->formatIndex < 0 || c->formatIndex > 2) {
      format_ = -1;  // "その他": given up until another file is named
      return std::nullopt;
    }
    format_ = kFormats[c->formatIndex];
    width_ = c->width;
    height_ = c->height;
  }
  return LoadInfoAnswer{format_, width_, height_};
}

TAskFrmDlg::TAskFrmDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("TAskFrmDlg");
  setWindowTitle(QString::fromUtf8("画像情報の問い合わせ"));
  setWindowFlags(windowFlags() & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));

  format_ = new QComboBox(this);
  format_->setObjectName("ComboBox1");
  for (const char* item : {"Raw FAX(CCITT G3-1d)", "Raw FAX(CCITT G3-2d)", "Raw FAX(CCITT G4)", "その他"})
    format_->addItem(QString::fromUtf8(item));
  format_->setCurrentIndex(0);
  width_ = new QSpinBox(this);
  width_->setObjectName("Edit1");
  width_->setRange(1, 4000);
  width_->setValue(640);
  height_ = new QSpinBox(this);
  height_->setObjectName("Edit2");
  height_->setRange(1, 4000);
  height_->setValue(480);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName("BBOk");
  ok->setDefault(true);
  auto* cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
  cancel->setObjectName("BBCancel");
  connect(ok, &QPushButton::clicked, this, [this] { done(kResultOk); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(kResultCancel); });

  auto* form = new QFormLayout;
  form->addRow(QString::fromUtf8("ﾌｫｰﾏｯﾄ："), format_);
  auto* wl = new QLabel(QString::fromUtf8("幅(&W)："), this);
  wl->setBuddy(width_);
  form->addRow(wl, width_);
  auto* hl = new QLabel(QString::fromUtf8("高さ(&H)："), this);
  hl->setBuddy(height_);
  form->addRow(hl, height_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addLayout(buttons);
  FixDialogSize(*this);
}

RawFaxChoice TAskFrmDlg::choice() const {
  return {format_->currentIndex(), width_->value(), height_->value()};
}

// Both ways of cancelling end in kResultCancel and give nullopt here.
std::optional<RawFaxChoice> TAskFrmDlg::ask() {
  if (RunModal(*this) != kResultOk) return std::nullopt;
  return choice();
}

void TAskFrmDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The frame's size is taken once the base class has handled the event, and the window is centred
  // on the whole screen, taskbar area included.
  if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    const QRect area = s->geometry();
    const QRect f = frameGeometry();
    move(area.center().x() - f.width() / 2, area.center().y() - f.height() / 2);
  }
}

// Escape and the close box arrive here. The base class would end with 0; this gives the same code
// as the Cancel button.
void TAskFrmDlg::reject() { done(kResultCancel); }

}  // namespace qvn::shared
