// The group dialogs: "読み込み先の設定" (TMntGrpDlg1), which edits the caller's
// list of groups (name, folder, kind), and "新規ｸﾞﾙｰﾌﾟ作成" (TNewGrpDlg1), a
// new group's name and folder.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "grpdlg_logic.h"
#include "qvn/export.h"
#include "records/group_rec.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qvn {
class ImagingControl;
}

namespace qvn::shared {
class FolderListBox;
}

// groups: the caller's array of max records; current: a 256-byte buffer
// with the current group's name, in and out. 1 OK, 2 Cancel (the list is
// written back for both), 0 when the dialog did not run.
QVN_API int16_t DoMntGrpDlg(TGroupRec* groups, char* current, int32_t max);
// Three 256-byte buffers, in and out: the new folder's name, the new group's
// name and the folder list's folder. The modal result.
QVN_API int32_t DoNewGrpDlg(char* newFolder, char* newGroup, char* folder);

namespace qvn::dialogs {

// Whether a group of the kind may use the folder (CP932; a relative folder
// lies below the data folder): Photo CD needs none; an empty folder is
// refused with a warning; a missing one is made (with its parents) once
// the user agrees, a failure to make it reported.
bool CheckGroupFolder(int32_t kind, const std::string& folderSjis);

class TMntGrpDlg1 : public QDialog {
 public:
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;
  static constexpr int kKindNames = 5;  // then the TWAIN sources

  TMntGrpDlg1(QWidget* parent, std::vector<GroupEntry> groups, const std::string& currentSjis, int32_t max);
  ~TMntGrpDlg1() override;

  const std::vector<GroupEntry>& groups() const { return lbPath_; }
  // CBGroup's text (CP932).
  std::string groupText() const;

  void BBNewClick();
  void BBApplyClick();
  void BBDeleteClick();
  void BBBrowseClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void ListTwainSources();
  // The kind selected in CBKind: 0..4, 5 for a TWAIN source or none.
  int32_t SelectedKind() const;
  // CBKind shows the group's kind (a TWAIN group: the line of its name).
  void ShowKindOf(int index);
  // CBKind and CBGroup's state for the selected group, and its folder in
  // EDirectory when it may be used.
  void ShowGroup(int index);
  void GroupChosen(int index);
  void KindChosen(int index);
  void OkClicked();
  bool Fits(const std::string& text, bool isName) const;

  std::vector<GroupEntry> lbPath_;  // one entry per CBGroup line
  int32_t max_;
  bool sourcesListed_ = false;
  std::unique_ptr<ImagingControl> img1_;
  QComboBox* cbGroup_;
  QComboBox* cbKind_;
  QLineEdit* eDirectory_;
};

class TNewGrpDlg1 : public QDialog {
 public:
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;

  TNewGrpDlg1(QWidget* parent, const std::string& newFolder, const std::string& newGroup,
              const std::string& folder);

  std::string newFolder() const;
  std::string newGroup() const;
  std::string folder() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void OkClicked();
  QLineEdit* eNewGrp_;
  QLineEdit* eNewDir_;
  shared::FolderListBox* list_;
  QLabel* folderLabel_;
};

}  // namespace qvn::dialogs
