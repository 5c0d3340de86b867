// The main frame's file commands: opening layout files and the open and
// save-as dialogs.
#include <QFileDialog>

#include "main_frame.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/window.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_print.h"
#include "tsly_view.h"

namespace tsly {

namespace {
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

bool CMainFrame::OpenLayoutFile(const std::string& nativePath) {
  if (!doc_->OnOpenDocument(nativePath, view_->hwnd())) return false;
  AddRecentFile(nativePath);
  UpdateToolButtons();
  UpdatePageStatus(true);
  Repaint();
  return true;
}

bool CMainFrame::DoFileOpenDialog() {
  if (!qvn::HaveDisplay()) return false;
  QFileDialog dialog(this, Q("開く"), QString(), Q("Tsly Files (*.lay)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (qvn::RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  if (!OpenLayoutFile(dialog.selectedFiles().first().toStdString())) return false;
  SelectPaperForLayout(doc_->context());
  GetPrinterMetrics(true);
  return true;
}

bool CMainFrame::DoFileSaveAsDialog() {
  if (!qvn::HaveDisplay()) return false;
  QFileDialog dialog(this, Q("名前を付けて保存"), QString(), Q("Tsly Files (*.lay)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("lay");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (qvn::RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const std::string path = dialog.selectedFiles().first().toStdString();
  const bool ok = doc_->OnSaveDocument(path, qvn::WindowHandleOf(this));
  if (ok) AddRecentFile(path);
  UpdateTitle();
  return ok;
}

}  // namespace tsly
