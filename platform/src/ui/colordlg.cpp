// The colour dialog over Qt's colour chooser: run by the modal runner, its
// fields named for scripts, its labels in Japanese.
#include "qvn/ui/colordlg.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <array>

#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/window.h"

namespace qvn {

namespace {

constexpr int kCustomCount = 16;

QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
uint32_t ToColorRef(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
         static_cast<uint32_t>(c.blue()) << 16;
}

// The chooser's own texts (Qt's source texts, shown as they are when no
// translation is loaded) and ours.
struct Label {
  const char* qt;
  const char* ours;
};
constexpr Label kLabels[] = {
    {"&Basic colors", "基本の色(&B)"},       {"&Custom colors", "ユーザー定義の色(&C)"},
    {"&Add to Custom Colors", "ユーザー定義の色に追加(&A)"},
    {"&Pick Screen Color", "画面から色を取得(&P)"},
    {"Hu&e:", "色相(&E):"},                 {"&Sat:", "彩度(&S):"},
    {"&Val:", "明度(&V):"},                 {"&Red:", "赤(&R):"},
    {"&Green:", "緑(&G):"},                 {"Bl&ue:", "青(&U):"},
    {"&HTML:", "HTML(&H):"},
};

void Relabel(QWidget& dialog) {
  auto ours = [](const QString& text) -> const char* {
    for (const Label& l : kLabels)
      if (text == QLatin1String(l.qt)) return l.ours;
    return nullptr;
  };
  for (QLabel* l : dialog.findChildren<QLabel*>())
    if (const char* t = ours(l->text())) l->setText(QString::fromUtf8(t));
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (const char* t = ours(b->text())) b->setText(QString::fromUtf8(t));
}

// Names for scripts: the chooser makes its number fields in the order hue,
// saturation, value, red, green, blue (then alpha, hidden here), and one
// line edit for the HTML form.
void NameFields(QColorDialog& dialog) {
  static constexpr std::array<const char*, 6> kNames = {"Hue", "Sat", "Val", "Red", "Green", "Blue"};
  const QList<QSpinBox*> spins = dialog.findChildren<QSpinBox*>();
  for (int i = 0; i < spins.size() && i < static_cast<int>(kNames.size()); ++i) spins[i]->setObjectName(kNames[i]);
  if (auto* html = dialog.findChild<QLineEdit*>()) html->setObjectName("Html");
  if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
    if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) {
      ok->setObjectName("OK");
      ok->setText(QStringLiteral("OK"));
      SetDlgCtrlID(ok, 1);
    }
    if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel)) {
      cancel->setObjectName("Cancel");
      cancel->setText(QString::fromUtf8("ｷｬﾝｾﾙ"));
      SetDlgCtrlID(cancel, 2);
    }
  }
}

}  // namespace

bool ChooseColorA(CHOOSECOLORA* choose) {
  if (!choose || choose->lStructSize != sizeof(CHOOSECOLORA)) return false;
  EnsureApplication();
  // Custom colours are the chooser's, shared by the process: ours in, the
  // user's back out.
  if (choose->lpCustColors)
    for (int i = 0; i < kCustomCount; ++i) QColorDialog::setCustomColor(i, FromColorRef(choose->lpCustColors[i]));
  QColorDialog dialog(WidgetFromHandle(choose->hwndOwner));
  dialog.setObjectName("QvnColorDialog");
  dialog.setOption(QColorDialog::DontUseNativeDialog, true);
  dialog.setOption(QColorDialog::ShowAlphaChannel, false);
  dialog.setWindowTitle(QString::fromUtf8("色の設定"));
  dialog.setCurrentColor((choose->Flags & CC_RGBINIT) ? FromColorRef(choose->rgbResult) : QColor(Qt::black));
  NameFields(dialog);
  Relabel(dialog);
  const bool ok = RunModal(dialog) == QDialog::Accepted;
  if (choose->lpCustColors)
    for (int i = 0; i < kCustomCount; ++i) choose->lpCustColors[i] = ToColorRef(QColorDialog::customColor(i));
  if (!ok) return false;
  choose->rgbResult = ToColorRef(dialog.currentColor());
  return true;
}

}  // namespace qvn
