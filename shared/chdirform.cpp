/*
 * Runs the folder dialog around one piece of state, the folder held by the list. The list reports
 * each successful change through onChanged, which rewrites the field, and directory() reads the
 * result from the list. Text typed in the field travels the other way on Enter, on loss of focus
 * and on OK. Text for message boxes is converted to CP932 first, while folder operations use the
 * native path.
 */
#include "chdirform.h"

#include <sys/stat.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <string>

#include "folderlist.h"
#include "helpfile.h"
#include "msgdlg.h"
#include "placement.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/msgbox.h"
#include "qvn/text/text.h"

namespace qvn::shared {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// CP932 form of a text typed or shown in the form (lossy only for display
// texts: a path with no CP932 form is never accepted as a result).
std::string SjisOf(const QString& s) { return Utf8ToSjisLossy(s.toStdString()); }

void SetHelpContext(QWidget* w, uint32_t context) { qvn::SetHelpContext(*w, context); }

}  // namespace

TChgDirDlg1::TChgDirDlg1(QWidget* parent) : QDialog(parent) {
  setObjectName("TChgDirDlg1");
  setWindowTitle(Q("ﾌｫﾙﾀﾞの指定"));
  setWindowFlags((windowFlags() | Qt::WindowContextHelpButtonHint) & ~Qt::WindowMinMaxButtonsHint);
  SetHelpContext(this, kChgDirDlgHelp);

  edit_ = new QLineEdit(this);
  edit_->setObjectName("Edit1");
  SetHelpContext(edit_, 9500);
  auto* editLabel = new QLabel(Q("ﾌｫﾙﾀﾞ(&F):"), this);
  editLabel->setBuddy(edit_);

  list_ = new FolderListBox(this);
  list_->setObjectName("DirectoryListBox1");
  SetHelpContext(list_, 9501);
  // The folder list's folder changed: Edit1 shows it.
  list_->onChanged = [this](const QString& folder) { edit_->setText(folder); };

  // The combo box acts on the list directly, so the list has to exist first.
  drives_ = MakeDriveComboBox(this, list_);
  SetHelpContext(drives_, 9502);
  auto* driveLabel = new QLabel(Q("ﾄﾞﾗｲﾌﾞ名(&V):"), this);
  driveLabel->setBuddy(drives_);

  ok_ = new QPushButton(Q("OK"), this);
  ok_->setObjectName("BOk");
  ok_->setDefault(true);
  SetHelpContext(ok_, 9503);
  cancel_ = new QPushButton(Q("ｷｬﾝｾﾙ"), this);
  cancel_->setObjectName("BCancel");
  SetHelpContext(cancel_, 9504);
  new_ = new QPushButton(Q("新規作成(&N)"), this);
  new_->setObjectName("BNew");
  SetHelpContext(new_, 9505);
  help_ = new QPushButton(Q("ﾍﾙﾌﾟ(&H)"), this);
  help_->setObjectName("BHelp");
  help_->setToolTip(Q("ﾍﾙﾌﾟを表示"));
  SetHelpContext(help_, 9506);

  auto* left = new QVBoxLayout;
  left->addWidget(editLabel);
  left->addWidget(edit_);
  left->addWidget(list_, 1);
  left->addWidget(driveLabel);
  left->addWidget(drives_);
  auto* right = new QVBoxLayout;
  right->addWidget(ok_);
  right->addWidget(cancel_);
  right->addWidget(new_);
  right->addWidget(help_);
  right->addStretch(1);
  auto* top = new QHBoxLayout(this);
  top->addLayout(left, 1);
  top->addLayout(right);
  list_->setMinimumSize(240, 180);

  // The filter sees Enter before the field does; without it the key could go on to the default
  // button, OK, and close the dialog.
  edit_->installEventFilter(this);
  connect(ok_, &QPushButton::clicked, this, [this] { okClicked(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { done(kResultCancel); });
  connect(new_, &QPushButton::clicked, this, [this] { newClicked(); });
  connect(help_, &QPushButton::clicked, this, [] { AppOnHelp(HelpCommand::Context, kChgDirDlgHelp); });

  // A provisional folder: DoChgDirDlg replaces it by calling setDirectory before the dialog is
  // run.
  setDirectory(QDir::currentPath());
  FixDialogSize(*this);
  InstallF1Help(*this, [](uint32_t context) { AppOnHelp(HelpCommand::Context, context); });
}

// The same test that setDirectory applies, so a folder accepted here is one the list can take
// unless it disappears in between.
bool TChgDirDlg1::IsExistingFolder(const QString& path) { return FolderListBox::IsExistingFolder(path); }

// On success the field is rewritten with the cleaned absolute path; on failure the list and the
// field both stay as they were.
bool TChgDirDlg1::setDirectory(const QString& path) { return list_->setDirectory(path); }

QString TChgDirDlg1::directory() const { return list_->directory(); }

void TChgDirDlg1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CenterOnOwner(this);
}

// Enter is consumed whether or not the move succeeds. Loss of focus is passed on to the field, and
// a path that does not exist is ignored there without a message, leaving the typed text for OK or
// New to create.
bool TChgDirDlg1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Enter in the field moves the folder list there; it is not OK.
        if (!setDirectory(edit_->text()))
          MessageDlg(SjisOf(QStringLiteral("I/O error %1").arg(ENOENT)), MsgDlgType::Error, false);
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      setDirectory(edit_->text());
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Accepting the press keeps QDialog from closing on it, as it would by default; keyReleaseEvent
// then ends the dialog.
void TChgDirDlg1::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {  // handled on release
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TChgDirDlg1::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    done(kResultCancel);
    return;
  }
  QDialog::keyReleaseEvent(event);
}

// QDialog's own ways of rejecting come through here and give 2 instead of Qt's usual 0.
void TChgDirDlg1::reject() { done(kResultCancel); }

// Makes a single level: a missing parent fails with ENOENT, an existing name with EEXIST. The
// permissions of 0777 are reduced by the process umask.
bool TChgDirDlg1::createFolder(const QString& path) {
  const std::string native = QDir::cleanPath(path).toStdString();
  if (::mkdir(native.c_str(), 0777) == 0) return true;
  // Saved at once, since the calls that build and show the message may change errno.
  const int err = errno;
  MessageDlg(SjisOf(QStringLiteral("I/O error %1").arg(err)), MsgDlgType::Error, false);
  return false;
}

// The field's text decides, not the list's selection. The list is moved to that folder before
// done(), because the caller reads directory() afterwards.
void TChgDirDlg1::okClicked() {
  const QString text = edit_->text();
  const std::string shown = SjisOf(text);
  if (IsExistingFolder(text)) {
    setDirectory(text);
    done(kResultOk);
    return;
  }
  const std::string question = std::string(Sj("｢")) + shown + Sj("｣のﾌｫﾙﾀﾞが存在しません。") + "\r\n" +
                               Sj("新規に作成しますか？");
  // Declining, or a failed creation below, leaves the dialog open with the typed text in place.
  if (MessageDlg(question, MsgDlgType::Warning, true) != IDOK) return;
  if (!createFolder(text)) return;
  setDirectory(text);
  done(kResultOk);
}

// Unlike OK, this keeps the dialog open: after a successful creation the list just moves into the
// new folder.
void TChgDirDlg1::newClicked() {
  const QString text = edit_->text();
  const std::string shown = SjisOf(text);
  if (IsExistingFolder(text)) {
    MessageDlg(std::string(Sj("｢")) + shown + Sj("｣のﾌｫﾙﾀﾞはすでに存在します"), MsgDlgType::Warning, false);
    return;
  }
  if (MessageDlg(std::string(Sj("｢")) + shown + Sj("｣のﾌｫﾙﾀﾞを新規に作成します"), MsgDlgType::Information,
                 true) != IDOK)
    return;
  if (createFolder(text)) setDirectory(text);
}

}  // namespace qvn::shared
