// The folder list of the library's folder forms: the ancestors of a folder
// from the root down, then its subfolders (names without a CP932 form are
// not listed); an activated line becomes the list's folder. The folder
// dialog and the new-group dialog show it.
#pragma once

#include <QListWidget>
#include <QString>
#include <functional>

class QComboBox;

namespace qvn::shared {

class FolderListBox : public QListWidget {
 public:
  explicit FolderListBox(QWidget* parent);

  // The list's folder (a native path, cleaned, absolute).
  QString directory() const { return directory_; }
  // Makes an existing folder the list's folder; false (nothing changed)
  // when it is none.
  bool setDirectory(const QString& path);
  // Called after every change of the folder.
  std::function<void(const QString&)> onChanged;

  static bool IsExistingFolder(const QString& path);

 private:
  void fill();
  QString directory_;
};

// The drive list beside a folder list: drive letters mean nothing here, so
// it holds the file-system root, and choosing it moves the list there.
QComboBox* MakeDriveComboBox(QWidget* parent, FolderListBox* list);

}  // namespace qvn::shared
