// Feeds arbitrary bytes to the modal runner as a dialog script: whatever the
// lines hold, each dialog run ends (accepted, rejected or with a code it
// was given), and the script is used one line per run.
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzfolder.h"
#include "qvn/system/paths.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"

namespace {

// One control of each kind a script fills.
class ScriptedDialog : public QDialog {
 public:
  ScriptedDialog() {
    setObjectName("TSampleDlg");
    auto* layout = new QVBoxLayout(this);
    auto add = [&](QWidget* w, const char* name) {
      w->setObjectName(name);
      layout->addWidget(w);
    };
    auto* edit = new QLineEdit;
    edit->setMaxLength(16);
    add(edit, "EName");
    auto* combo = new QComboBox;
    combo->addItems({"alpha", "beta"});
    add(combo, "CBKind");
    auto* editable = new QComboBox;
    editable->setEditable(true);
    add(editable, "CBFree");
    add(new QCheckBox("c"), "ChkOpt");
    add(new QRadioButton("a"), "RBA");
    auto* spin = new QSpinBox;
    spin->setRange(0, 99);
    add(spin, "SpnCount");
    auto* list = new QListWidget;
    list->addItems({"zero", "one"});
    add(list, "LBItems");
    auto* ok = new QPushButton("OK");
    add(ok, "BBOk");
    auto* cancel = new QPushButton("Cancel");
    add(cancel, "BBCancel");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  }
};

std::string ScriptPath() {
  static const std::string dir = qvn::test::MakeFuzzFolder("dialog-script-fuzz");
  // A new name for every input: the runner keeps its place per script.
  static unsigned long counter = 0;
  return dir + "/script" + std::to_string(counter++) + ".jsonl";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return qvn::EnsureApplication() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string path = ScriptPath();
  if (!qvn::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size))) std::abort();
  setenv("QVN_DIALOG_SCRIPT", path.c_str(), 1);
  for (int run = 0; run < 3; ++run) {
    ScriptedDialog dialog;
    const int result = qvn::RunModal(dialog);
    if (result != QDialog::Accepted && result != QDialog::Rejected) std::abort();
    if (dialog.isVisible()) std::abort();
  }
  unsetenv("QVN_DIALOG_SCRIPT");
  unlink(path.c_str());
  return 0;
}
