/*
 * Lays out a dialog whose two radio buttons each own one half of it: the class list, or the file
 * name with its browse button. Choose enables one half and disables the other, driven by the
 * toggled signal of a single radio button and called once at the end of construction. The
 * accessors read the widgets when called, so a caller has to ask while the dialog still exists.
 */
#include "insert_object.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "qvn/text/text.h"
#include "qvn/ui/modal.h"

namespace tsly {

namespace {
QString FromSjis(const std::string& sjis) { return QString::fromStdString(qvn::SjisToUtf8(sjis)); }
}  // namespace

CInsertObjectDlg::CInsertObjectDlg(QWidget* parent, std::vector<ObjectClass> classes)
    : QDialog(parent),
      classes_(std::move(classes)),
      new_(new QRadioButton(QString::fromUtf8("新規作成(&N)"), this)),
      file_(new QRadioButton(QString::fromUtf8("ファイルから作成(&F)"), this)),
      list_(new QListWidget(this)),
      name_(new QLineEdit(this)) {
  setWindowTitle(QString::fromUtf8("オブジェクトの挿入"));
  new_->setObjectName("NewObject");
  file_->setObjectName("FromFile");
  list_->setObjectName("ObjectTypes");
  name_->setObjectName("FileName");
  // Row i of the list is classes_[i]: chosenClass relies on that, so the list must not be sorted
  // or filtered.
  for (const ObjectClass& c : classes_) list_->addItem(FromSjis(c.name));
  list_->setCurrentRow(0);
  auto* browse = new QPushButton(QString::fromUtf8("参照(&B)..."), this);
  browse->setObjectName("Browse");
  browse_ = browse;
  auto* grid = new QGridLayout(this);
  grid->addWidget(new_, 0, 0);
  grid->addWidget(new QLabel(QString::fromUtf8("オブジェクトの種類(&T):"), this), 0, 1);
  grid->addWidget(file_, 1, 0);
  grid->addWidget(list_, 1, 1, 2, 2);
  grid->addWidget(new QLabel(QString::fromUtf8("ファイル名(&L):"), this), 3, 1);
  grid->addWidget(name_, 4, 1);
  grid->addWidget(browse, 4, 2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  grid->addWidget(buttons, 5, 0, 1, 3);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  // The radio buttons share a parent and exclude each other, so watching new_ alone catches a
  // change in either direction.
  connect(new_, &QRadioButton::toggled, this, [this](bool on) { Choose(on); });
  connect(browse, &QPushButton::clicked, this, [this] {
    QFileDialog dialog(this, QString::fromUtf8("ｵﾌﾞｼﾞｪｸﾄの挿入 - ﾌｧｲﾙから作成"), QString(),
                       QString::fromUtf8("All Files (*)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Cancelling the file dialog leaves a name typed earlier as it was.
    if (qvn::RunModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      name_->setText(dialog.selectedFiles().first());
  });
  // Without a registered class only a file can be taken.
  new_->setEnabled(!classes_.empty());
  (classes_.empty() ? file_ : new_)->setChecked(true);
  // With no classes, new_ was never checked, so checking file_ sends no toggled signal from it;
  // without this call the list would stay enabled.
  Choose(!classes_.empty());
}

void CInsertObjectDlg::Choose(bool createNew) {
  list_->setEnabled(createNew);
  name_->setEnabled(!createNew);
  browse_->setEnabled(!createNew);
}

bool CInsertObjectDlg::createNew() const { return new_->isChecked(); }

std::optional<ObjectClass> CInsertObjectDlg::chosenClass() const {
  const int row = list_->currentRow();
  // The list keeps its current row while disabled, so the choice is tested first. An empty list
  // has row -1.
  if (!createNew() || row < 0 || row >= static_cast<int>(classes_.size())) return std::nullopt;
  return classes_[row];
}

std::string CInsertObjectDlg::fileName() const { return name_->text().toStdString(); }

}  // namespace tsly
