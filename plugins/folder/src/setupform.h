// The settings form of the folder plug-in. It is created once and kept,
// hidden, until the library unloads; during one SetupCam call it edits a
// working album block.
#pragma once

#include <QDialog>

#include <memory>

#include "camblock.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace qvn {
class ImagingControl;
}

namespace snpfile {

class TSetupFrm : public QDialog {
 public:
  explicit TSetupFrm(QWidget* parent = nullptr);
  ~TSetupFrm() override;

  // The hidden imaging control that does all picture work of the plug-in.
  qvn::ImagingControl& imaging() { return *Img71; }

  // The block of the current SetupCam call (null between calls).
  void setWorkingBlock(CamBlock* block) { block_ = block; }
  CamBlock* workingBlock() const { return block_; }

  // Shows the form modally through the platform's runner: 1 accepted, 2 not.
  int runForBlock(CamBlock& block);

  // The handlers, public so that a host script and the tests reach them
  // through the controls as a user would.
  void FormShow();
  void BBAddClick();
  void BBDelClick();
  void BBBrowseClick();
  void BBOkClick();
  void BBHelpClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  CamBlock* block_ = nullptr;
  QLineEdit* ETitle;
  QLineEdit* EDataPath;
  QPushButton* BBBrowse;
  QComboBox* CBExt;
  QPushButton* BBAdd;
  QPushButton* BBDel;
  QListWidget* LBExtTbl;
  QCheckBox* ChkCheckFormat;
  QPushButton* BBOk;
  QPushButton* BBCancel;
  QPushButton* BBHelp;
  QSpinBox* UpDown1;
  std::unique_ptr<qvn::ImagingControl> Img71;
};

}  // namespace snpfile
