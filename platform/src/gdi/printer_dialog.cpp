// The print and print-setup dialogs: a printer, a page range and copies, or
// a printer, paper and orientation. They run through the modal runner, so
// scripts fill them by control id (see printer.h).
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "gdi/printer_internal.h"
#include "qvn/boundary.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/window.h"

namespace qvn {
namespace {

// Control ids.
constexpr int kIdOk = 1, kIdCancel = 2, kIdRangeAll = 1056, kIdRangeSelection = 1057, kIdRangePages = 1058,
              kIdPortrait = 1056, kIdLandscape = 1057, kIdPrinter = 1139, kIdPaper = 1137, kIdFrom = 1152,
              kIdTo = 1153, kIdCopies = 1154, kIdPrintToFile = 1040;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The settings the dialog starts from: the blocks handed in, else the
// default printer's.
struct Settings {
  PrinterDevice device;
  DEVMODEA devMode{};
};

// Tries the printer named in the block first and falls back to the default one if the name is
// missing or unknown. The settings begin as that printer's defaults.
Settings SettingsFrom(uint32_t hDevMode, uint32_t hDevNames) {
  Settings s;
  const std::optional<PrinterDevice> named = hDevNames ? FindPrinter(DeviceNameOf(hDevNames).c_str()) : std::nullopt;
  s.device = named ? *named : DefaultPrinter();
  s.devMode = DefaultDevMode(s.device);
  // A block smaller than the structure is ignored, since the copy below reads the full size.
  if (hDevMode && GlobalSize(hDevMode) >= sizeof(DEVMODEA)) {
    if (const void* p = GlobalLock(hDevMode)) {
      DEVMODEA given{};
      // Copied out so that the block can be unlocked before the values are used.
      std::memcpy(&given, p, sizeof given);
      GlobalUnlock(hDevMode);
      // Settings of another printer do not carry over.
      if (std::strncmp(given.dmDeviceName, s.devMode.dmDeviceName, sizeof given.dmDeviceName) == 0)
        s.devMode = given;
    }
  }
  return s;
}

// Refills the list for a printer and selects the current paper. The paper number is stored as the
// item's data, which is what the dialog reads back, not the text. If the number isn't in the list,
// the combo box stays on its first entry.
void FillPapers(QComboBox& combo, const PrinterDevice& device, int16_t current) {
  combo.clear();
  for (const Paper& p : PapersOf(device)) {
    combo.addItem(QString::fromStdString(p.name), int(p.number));
    if (p.number == current) combo.setCurrentIndex(combo.count() - 1);
  }
}

template <class W>
W* WithId(W* widget, int id) {
  SetDlgCtrlID(widget, id);
  return widget;
}

}  // namespace
}  // namespace qvn

// Shows the setup or the print dialog, depending on a bit in flags, and returns 1 when it was
// accepted and new settings blocks were made. The handles behind devMode and devNames may be 0 on
// entry; on success the old blocks are freed and replaced.
int32_t QvnPrintDialog(uint32_t owner, uint32_t* flags, uint32_t* devMode, uint32_t* devNames, int32_t* fromPage,
                       int32_t* toPage, int32_t minPage, int32_t maxPage) {
  using namespace qvn;
  return AtBoundary(0, [&] {
    if (!flags || !devMode || !devNames || !EnsureApplication()) return 0;
    const bool setup = (*flags & PD_PRINTSETUP) != 0;
    Settings s = SettingsFrom(*devMode, *devNames);

    QDialog dialog(WidgetFromHandle(owner));
    dialog.setObjectName(setup ? "QvnPrintSetupDialog" : "QvnPrintDialog");
    dialog.setWindowTitle(setup ? Q("プリンタの設定") : Q("印刷"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    auto* printer = WithId(new QComboBox, kIdPrinter);
    for (const std::string& name : PrinterNames()) printer->addItem(QString::fromStdString(name));
    // Set before the change handlers are connected, so the starting printer doesn't trigger them.
    printer->setCurrentText(QString::fromStdString(s.device.name));
    form->addRow(Q("プリンタ名(&N):"), printer);

    // Only one of the two branches below fills its pointers; the others stay null. Code after the
    // dialog must test setup before it uses them.
    QComboBox* paper = nullptr;
    QRadioButton *portrait = nullptr, *landscape = nullptr, *all = nullptr, *selection = nullptr, *pages = nullptr;
    QSpinBox *from = nullptr, *to = nullptr, *copies = nullptr;
    QCheckBox* toFile = nullptr;
    // Keeps the page range valid whatever the caller passes: a minimum and maximum of 0 become 1
    // to 1.
    const int32_t lo = std::max(1, minPage), hi = std::max(lo, maxPage);
    // The orientation buttons share the ids 1056 and 1057 with the page range buttons. That works
    // because one dialog has just one of the two groups.
    if (setup) {
      paper = WithId(new QComboBox, kIdPaper);
      FillPapers(*paper, s.device, s.devMode.dmPaperSize);
      form->addRow(Q("サイズ(&Z):"), paper);
      auto* box = new QGroupBox(Q("印刷の向き"));
      auto* row = new QVBoxLayout(box);
      portrait = WithId(new QRadioButton(Q("縦(&O)")), kIdPortrait);
      landscape = WithId(new QRadioButton(Q("横(&A)")), kIdLandscape);
      row->addWidget(portrait);
      row->addWidget(landscape);
      (s.devMode.dmOrientation == DMORIENT_LANDSCAPE ? landscape : portrait)->setChecked(true);
      layout->addWidget(box);
      // The handler refers to local variables of this function. That holds because the dialog is
      // also local and runs to its end before they go away.
      QObject::connect(printer, &QComboBox::currentTextChanged, paper, [&](const QString& name) {
        // A different printer brings its own paper list, and the selection starts at that
        // printer's default paper. The name goes through Shift-JIS because FindPrinter expects it.
        if (const std::optional<PrinterDevice> d = FindPrinter(Utf8ToSjisLossy(name.toStdString()).c_str()))
          FillPapers(*paper, *d, DefaultDevMode(*d).dmPaperSize);
      });
    } else {
      auto* box = new QGroupBox(Q("印刷範囲"));
      auto* grid = new QFormLayout(box);
      all = WithId(new QRadioButton(Q("すべて(&A)")), kIdRangeAll);
      selection = WithId(new QRadioButton(Q("選択した部分(&S)")), kIdRangeSelection);
      pages = WithId(new QRadioButton(Q("ページ指定(&G)")), kIdRangePages);
      from = WithId(new QSpinBox, kIdFrom);
      to = WithId(new QSpinBox, kIdTo);
      for (QSpinBox* spin : {from, to}) spin->setRange(lo, hi);
      // A missing or out-of-range page becomes the lowest allowed; the end page below becomes the
      // highest. With a range of 1 to 10, a given 12 turns into 1 here.
      from->setValue(fromPage && *fromPage >= lo && *fromPage <= hi ? *fromPage : lo);
      to->setValue(toPage && *toPage >= lo && *toPage <= hi ? *toPage : hi);
      selection->setEnabled(!(*flags & PD_NOSELECTION));
      pages->setEnabled(!(*flags & PD_NOPAGENUMS));
      // The page fields depend on whether page ranges are allowed at all, not on which button is
      // ticked.
      from->setEnabled(pages->isEnabled());
      to->setEnabled(pages->isEnabled());
      (*flags & PD_PAGENUMS && pages->isEnabled() ? pages : *flags & PD_SELECTION && selection->isEnabled() ? selection : all)
          ->setChecked(true);
      grid->addRow(all);
      grid->addRow(selection);
      grid->addRow(pages);
      grid->addRow(Q("ページから(&F):"), from);
      grid->addRow(Q("ページまで(&T):"), to);
      layout->addWidget(box);
      copies = WithId(new QSpinBox, kIdCopies);
      copies->setRange(1, 999);
      // A block with 0 copies starts at 1, and larger counts stop at 999, the limits of the field.
      copies->setValue(std::clamp<int>(s.devMode.dmCopies, 1, 999));
      form->addRow(Q("部数(&C):"), copies);
      // When the caller hides the option, toFile stays null, which the code after the dialog
      // checks for.
      if (!(*flags & PD_HIDEPRINTTOFILE)) {
        toFile = WithId(new QCheckBox(Q("ファイルへ出力(&L)")), kIdPrintToFile);
        layout->addWidget(toFile);
        // The PDF writer prints into files only: ticked and fixed for it.
        const bool given = (*flags & PD_PRINTTOFILE) != 0;
        // Captures its values by copy because the connection keeps the lambda after this block has
        // ended. For a printer other than the PDF writer the box goes back to the caller's flag.
        auto follow = [toFile, given](const QString& name) {
          const std::optional<PrinterDevice> d = FindPrinter(Utf8ToSjisLossy(name.toStdString()).c_str());
          const bool writer = d && d->pdfWriter;
          toFile->setEnabled(!writer);
          toFile->setChecked(writer || given);
        };
        // Run once by hand, since the starting printer was chosen before the connection existed.
        follow(printer->currentText());
        QObject::connect(printer, &QComboBox::currentTextChanged, toFile, follow);
      }
    }
    auto* buttons = new QDialogButtonBox;
    WithId(buttons->addButton(QDialogButtonBox::Ok), kIdOk)->setObjectName("ok");
    WithId(buttons->addButton(Q("キャンセル"), QDialogButtonBox::RejectRole), kIdCancel)->setObjectName("cancel");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // On cancel the function leaves here, before the caller's flags, pages or handles are changed.
    if (RunModal(dialog) != QDialog::Accepted) return 0;

    // The chosen printer's settings: another printer starts from its own.
    const std::optional<PrinterDevice> chosen =
        FindPrinter(Utf8ToSjisLossy(printer->currentText().toStdString()).c_str());
    // The same printer keeps the settings handed in. A new one starts from its defaults, and the
    // choices made in the dialog are then written over them.
    if (chosen && chosen->name != s.device.name) {
      s.device = *chosen;
      s.devMode = DefaultDevMode(s.device);
    }
    if (setup) {
      // The index is -1 when the printer has no papers; the paper from the settings then stays.
      if (paper->currentIndex() >= 0) {
        s.devMode.dmPaperSize = static_cast<int16_t>(paper->currentData().toInt());
        // Width and length must go with the number, so they are taken from the chosen paper's
        // entry, cut to what 16 bits can hold.
        for (const Paper& p : PapersOf(s.device))
          if (p.number == s.devMode.dmPaperSize) {
            s.devMode.dmPaperWidth = static_cast<int16_t>(std::min(p.width, 32767));
            s.devMode.dmPaperLength = static_cast<int16_t>(std::min(p.height, 32767));
          }
      }
      s.devMode.dmOrientation = landscape->isChecked() ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    } else {
      s.devMode.dmCopies = static_cast<int16_t>(copies->value());
      *flags &= ~(PD_PAGENUMS | PD_SELECTION | PD_PRINTTOFILE);
      // The PDF writer sets the flag even when the box was hidden from the user.
      if ((toFile && toFile->isChecked()) || s.device.pdfWriter) *flags |= PD_PRINTTOFILE;
      if (pages->isChecked()) {
        *flags |= PD_PAGENUMS;
        // The fields may be filled in either order: from 7 to 3 is returned as 3 to 7.
        if (fromPage) *fromPage = std::min(from->value(), to->value());
        if (toPage) *toPage = std::max(from->value(), to->value());
      } else if (selection->isChecked()) {
        *flags |= PD_SELECTION;
      }
    }
    uint32_t newMode = 0, newNames = 0;
    // The new blocks are made before the old ones are freed, so if this fails the caller's handles
    // are still valid.
    if (!MakeSettingsBlocks(s.device, s.devMode, &newMode, &newNames)) return 0;
    if (*devMode) GlobalFree(*devMode);
    if (*devNames) GlobalFree(*devNames);
    *devMode = newMode;
    *devNames = newNames;
    return 1;
  });
}
