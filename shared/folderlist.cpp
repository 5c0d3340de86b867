/*
 * Shows one folder as a flat, indented list: its ancestors from the root, itself, then its
 * subfolders. Each row stores its full path, and activating a row goes through setDirectory, which
 * rebuilds the rows and then notifies the owner. The drive box uses the same route to return to
 * the root.
 */
#include "folderlist.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "qvn/text/text.h"

namespace qvn::shared {

FolderListBox::FolderListBox(QWidget* parent) : QListWidget(parent) {
  // The path is copied out of the item before the call, because fill() deletes all items,
  // including the activated one.
  connect(this, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { setDirectory(item->data(Qt::UserRole).toString()); });
}

bool FolderListBox::IsExistingFolder(const QString& path) {
  if (path.isEmpty()) return false;
  QFileInfo fi(path);
  return fi.exists() && fi.isDir();
}

bool FolderListBox::setDirectory(const QString& path) {
  if (!IsExistingFolder(path)) return false;
  // A relative path is resolved against the working directory, and "/srv/a/../b" is stored as
  // "/srv/b".
  directory_ = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  fill();
  if (onChanged) onChanged(directory_);
  return true;
}

void FolderListBox::fill() {
  clear();
  QStringList parts = directory_.split('/', Qt::SkipEmptyParts);
  QString path = QStringLiteral("/");
  auto add = [this](const QString& label, const QString& target, int indent) {
    auto* item = new QListWidgetItem(QString(indent * 2, ' ') + label, this);
    item->setData(Qt::UserRole, target);
  };
  add(QStringLiteral("/"), path, 0);
  int indent = 1;
  for (const QString& part : parts) {
    path = QDir::cleanPath(path + '/' + part);
    add(part, path, indent++);
  }
  // Selected before the subfolders are added, while the last row is still the folder itself. For
  // /srv/data that is row 2, and its subfolders follow at indent 3, six spaces.
  setCurrentRow(count() - 1);
  const QStringList subs = QDir(directory_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& sub : subs) {
    // Leaves out subfolders whose names would not survive conversion to CP932 and back.
    if (!RoundTripsThroughSjis(sub.toStdString())) continue;
    add(sub, QDir::cleanPath(directory_ + '/' + sub), indent);
  }
}

QComboBox* MakeDriveComboBox(QWidget* parent, FolderListBox* list) {
  auto* drives = new QComboBox(parent);
  drives->setObjectName("DriveComboBox1");
  drives->addItem(QStringLiteral("/"));
  // The activated signal also fires when the current entry is picked again, so the single entry
  // keeps working.
  QObject::connect(drives, &QComboBox::activated, list, [list](int) { list->setDirectory(QStringLiteral("/")); });
  return drives;
}

}  // namespace qvn::shared
