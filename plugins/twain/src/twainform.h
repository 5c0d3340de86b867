// The settings form of the TWAIN plug-in. It is created once and kept,
// hidden, until the library unloads; it carries the imaging control and the
// hidden list of page files, and during one SetupCam call it edits a working
// album block.
#pragma once

#include <QDialog>

#include <memory>

#include "pagefiles.h"
#include "twainblock.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qvn {
class ImagingControl;
}

namespace snptwain {

class TSetupFrm : public QDialog {
 public:
  explicit TSetupFrm(QWidget* parent = nullptr);
  ~TSetupFrm() override;

  qvn::ImagingControl& imaging() { return *Img71; }
  // The hidden file list; its folder is the save folder of the last
  // counting, listing or acquisition.
  PageFileList& fileList() { return FileListBox1; }

  void setWorkingBlock(CamBlock* block) { block_ = block; }
  CamBlock* workingBlock() const { return block_; }

  // Shows the form modally through the platform's runner: 1 accepted, 2 not.
  int runForBlock(CamBlock& block);

  void FormShow();
  void BBBrowseClick();
  void BBOkClick();
  void BBHelpClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  CamBlock* block_ = nullptr;
  QComboBox* CBTwainSource;
  QLineEdit* ESavePath;
  QPushButton* BBBrowse;
  QPushButton* BBOk;
  QPushButton* BBCancel;
  QPushButton* BBHelp;
  QLineEdit* ETitle;
  QSpinBox* UpDown1;
  PageFileList FileListBox1;
  std::unique_ptr<qvn::ImagingControl> Img71;
};

}  // namespace snptwain
