#include "qvn/ui/filedlg.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTimer>

#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/window.h"

namespace qvn {

QStringList FileDialogFilters(std::string_view filterSjis) {
  const QStringList parts = QString::fromStdString(SjisToUtf8(filterSjis)).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty() && parts[i + 1].isEmpty()) continue;  // the closing "||"
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    filters << parts[i] + QStringLiteral(" (") + patterns + ')';
  }
  return filters;
}

bool ExtensionDiffers(const std::string& nativePath, const std::string& defExt) {
  if (defExt.empty()) return false;
  const QString name = QFileInfo(QString::fromStdString(nativePath)).fileName();
  const qsizetype dot = name.lastIndexOf('.');
  if (dot < 0) return false;
  return name.mid(dot + 1).compare(QString::fromStdString(defExt), Qt::CaseInsensitive) != 0;
}

FileDialog::FileDialog(bool open, std::string defExt, const std::string& fileName, uint32_t flags,
                       std::string_view filterSjis, QWidget* parent)
    : QFileDialog(parent), open_(open), defExt_(std::move(defExt)), flags_(flags), fileName_(fileName) {
  setObjectName(open ? "OpenDialog" : "SaveDialog");
  setOption(QFileDialog::DontUseNativeDialog, true);
  // Overwriting is asked through the system's own message box (accept).
  setOption(QFileDialog::DontConfirmOverwrite, true);
  // The filter texts name their patterns themselves.
  setOption(QFileDialog::HideNameFilterDetails, true);
  setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  setFileMode(open && (flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  const QStringList filters = FileDialogFilters(filterSjis);
  if (!filters.isEmpty()) setNameFilters(filters);
  if (!fileName.empty()) {
    const QFileInfo fi(QString::fromStdString(fileName));
    if (fi.isAbsolute()) setDirectory(fi.absolutePath());
    selectFile(fi.fileName());
  }
  SetDefExtToDialog();
  // OK and Cancel answer to their control ids, as in every dialog, so that
  // scripts press "#1" and "#2".
  if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
    for (QAbstractButton* b : buttons->buttons()) {
      const QDialogButtonBox::ButtonRole role = buttons->buttonRole(b);
      if (role == QDialogButtonBox::AcceptRole) SetDlgCtrlID(b, IDOK);
      else if (role == QDialogButtonBox::RejectRole) SetDlgCtrlID(b, IDCANCEL);
    }
  connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) {
    selection_ = QDir::cleanPath(path).toStdString();
    OnFileNameChange();
  });
  // The type list's every change counts, also one made by a script.
  if (auto* types = findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
    connect(types, &QComboBox::currentIndexChanged, this, [this](int) { OnTypeChange(); });
  // The folders whose listing has loaded (the listing is read in the
  // background from the start).
  if (auto* model = findChild<QFileSystemModel*>())
    connect(model, &QFileSystemModel::directoryLoaded, this,
            [this](const QString& path) { listed_.insert(QDir::cleanPath(path)); });
  KeepNameFieldFromSelection();
}

// The list's selection writes the name field only when the user chose in the
// list (a click, a key): a selection the dialog makes by itself (a listing
// loading late, a folder changing) never replaces a name typed or set.
void FileDialog::KeepNameFieldFromSelection() {
  auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
  auto* tree = findChild<QAbstractItemView*>(QStringLiteral("treeView"));
  QItemSelectionModel* selection = list ? list->selectionModel() : nullptr;
  auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!selection || !name) return;
  for (QAbstractItemView* view : {list, tree})
    if (view) {
      view->installEventFilter(this);
      view->viewport()->installEventFilter(this);
    }
  disconnect(selection, &QItemSelectionModel::selectionChanged, this, nullptr);
  connect(selection, &QItemSelectionModel::selectionChanged, this, [this, selection, name] {
    if (!userChoosing_) return;
    QStringList files;
    for (const QModelIndex& row : selection->selectedRows()) {
      auto* model = findChild<QFileSystemModel*>();
      const QModelIndex source = row;
      if (fileMode() != QFileDialog::Directory && model && row.model() == model && model->isDir(source)) continue;
      files << row.data().toString();
    }
    if (files.size() > 1)
      for (QString& f : files) f = '"' + f + '"';
    if (!files.isEmpty() && !name->hasFocus()) name->setText(files.join(' '));
  });
}

bool FileDialog::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
      // The selection the event makes, while it is delivered, is the user's.
      if (!userChoosing_) {
        userChoosing_ = true;
        QTimer::singleShot(0, this, [this] { userChoosing_ = false; });
      }
      break;
    default: break;
  }
  return QFileDialog::eventFilter(watched, event);
}

bool FileDialog::WaitForListing(int timeoutMs) {
  const QString root = QDir::cleanPath(directory().absolutePath());
  if (listed_.contains(root)) return true;
  auto* model = findChild<QFileSystemModel*>();
  if (!model || !QFileInfo(root).isDir()) return false;
  // Asks for the listing when nothing asked yet; no harm when it runs.
  const QModelIndex folder = model->index(root);
  if (model->canFetchMore(folder)) model->fetchMore(folder);
  const QDeadlineTimer deadline(timeoutMs);
  while (!listed_.contains(root) && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 20);
  return listed_.contains(root);
}

FileDialog::~FileDialog() = default;

int FileDialog::filterIndex() const {
  // The type list holds the filters in order (their texts shortened).
  const auto* types = findChild<const QComboBox*>(QStringLiteral("fileTypeCombo"));
  const int i = types ? types->currentIndex() : static_cast<int>(nameFilters().indexOf(selectedNameFilter()));
  return i < 0 ? 1 : i + 1;
}

void FileDialog::setFilterIndex(int index) {
  const QStringList filters = nameFilters();
  if (index >= 1 && index <= filters.size()) selectNameFilter(filters[index - 1]);
}

std::string FileDialog::GetPathName() const {
  if (!selection_.empty()) return selection_;
  const QStringList files = selectedFiles();
  return files.isEmpty() ? std::string() : QDir::cleanPath(files.front()).toStdString();
}

void FileDialog::SetDefExtToDialog() { setDefaultSuffix(QString::fromStdString(defExt_)); }

int FileDialog::DoModal() {
  OnInitDialog();
  // The hook, the script and the user get the dialog once its folder is
  // listed, with the initial name selected in the list then: nothing the
  // listing does afterwards can change a name typed into the field.
  if (WaitForListing(kListingWaitMs) && !fileName_.empty()) {
    auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = name ? name->text() : QString();
    selectFile(typed.isEmpty() ? QFileInfo(QString::fromStdString(fileName_)).fileName() : typed);
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  const int result = RunModal(*this);
  OnDestroy();
  return result == QDialog::Accepted ? IDOK : IDCANCEL;
}

void FileDialog::AddSidePanel(QWidget* panel, int width) {
  auto* grid = qobject_cast<QGridLayout*>(layout());
  if (!grid) return;
  grid->addWidget(panel, 0, grid->columnCount(), grid->rowCount(), 1);
  resize(this->width() + width, height());
}

bool FileDialog::RefuseSaveTarget(const std::string& path) {
  if (open_ || CheckSaveTarget(path) != SaveTarget::Refused) return false;
  ShowMessageBox(WindowHandleOf(this), Utf8ToSjisLossy(path) + Sj("\r\nｱｸｾｽできません"),
                 Utf8ToSjisLossy(windowTitle().toStdString()), MB_OK | MB_ICONEXCLAMATION);
  return true;
}

bool FileDialog::CheckTypedName(const std::string& path) {
  const std::string shown = Utf8ToSjisLossy(path);
  const std::string caption = Utf8ToSjisLossy(windowTitle().toStdString());
  const uint32_t owner = WindowHandleOf(this);
  const bool exists = FileExists(path);
  if (open_ && (flags_ & OFN_FILEMUSTEXIST) && !exists) {
    ShowMessageBox(owner, shown + Sj("\r\nﾌｧｲﾙが見つかりません。\r\nﾌｧｲﾙ名を確認してください。"), caption,
                   MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // Before any question about replacing it.
  if (RefuseSaveTarget(path)) return false;
  if (!open_ && (flags_ & OFN_OVERWRITEPROMPT) && exists)
    return ShowMessageBox(owner, shown + Sj(" は既に存在します。\r\n上書きしますか?"), caption,
                          MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
  return true;
}

void FileDialog::accept() {
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return;
  const QString chosen = QDir::cleanPath(files.front());
  // A folder typed or chosen is opened in the list, as the dialog does.
  if (QFileInfo(chosen).isDir()) {
    QFileDialog::accept();
    return;
  }
  const std::string path = chosen.toStdString();
  if (!CheckTypedName(path)) return;
  fileName_ = path;
  if (ExtensionDiffers(path, defExt_)) flags_ |= OFN_EXTENSIONDIFFERENT;
  else flags_ &= ~OFN_EXTENSIONDIFFERENT;
  if (OnFileNameOK()) return;
  QDialog::done(QDialog::Accepted);
}

}  // namespace qvn
