// The folder dialog: a folder field, a folder tree list, a drive list (the
// file-system root only), OK, Cancel, New and Help.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qvn::shared {

class FolderListBox;

class TChgDirDlg1 : public QDialog {
 public:
  // Modal results besides 0 (closed otherwise).
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;

  explicit TChgDirDlg1(QWidget* parent);

  // The folder list's folder (a native path).
  QString directory() const;
  // Makes an existing folder the folder list's folder; false when it is none.
  bool setDirectory(const QString& path);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

 private:
  void okClicked();
  void newClicked();
  // Creates one folder; reports a failure as the class library's
  // input-output error. True when it was made.
  bool createFolder(const QString& path);
  static bool IsExistingFolder(const QString& path);

  QLineEdit* edit_;
  FolderListBox* list_;
  QComboBox* drives_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* new_;
  QPushButton* help_;
};

}  // namespace qvn::shared
