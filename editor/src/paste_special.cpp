/*
 * Turns what the clipboard holds into a list of named formats, lets the user pick one in a modal
 * dialog and pastes it into the current page. RunPasteSpecial drives the flow: it collects the
 * choices, shows them and hands the picked one to PasteWithChoice, which sends the object format
 * to its own insertion and the others to LayoutPaste.
 */
#include "paste_special.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "cntr_commands.h"
#include "edit_clipboard.h"
#include "item_list.h"
#include "layout_context.h"
#include "qvn/ui/clipboard.h"
#include "qvn/ui/modal.h"

namespace tsly {

std::vector<PasteChoice> PasteSpecialChoices() {
  std::vector<PasteChoice> choices;
  const auto offer = [&](const char* name, uint32_t format, bool held) {
    if (held) choices.push_back({name, format});
  };
  offer("ﾃｯｻﾘｰ32", PrivateClipboardFormat(), qvn::ClipboardHasFormat(PrivateClipboardFormat()));
  offer("ﾃｯｻﾘｰ32 ｵﾌﾞｼﾞｪｸﾄ", ObjectClipboardFormat(), qvn::ClipboardHasFormat(ObjectClipboardFormat()));
  // A clipboard with just a DIB is offered as a bitmap too, so the entry's format is kCfBitmap
  // whichever of the two is held.
  offer("ﾋﾞｯﾄﾏｯﾌﾟ", qvn::kCfBitmap,
        qvn::ClipboardHasFormat(qvn::kCfBitmap) || qvn::ClipboardHasFormat(qvn::kCfDib));
  offer("ﾒﾀﾌｧｲﾙ", qvn::kCfMetafilePict, qvn::ClipboardHasFormat(qvn::kCfMetafilePict));
  return choices;
}

bool PasteWithChoice(LayoutContext* context, Handle32 view, const PasteChoice& choice) {
  if (!context) return false;
  if (choice.format == ObjectClipboardFormat()) return InsertObjectFromClipboard(context);
  LayoutPage* page = LayoutCurrentPage(context);
  if (!page) return false;
  const auto count = [page] {
    size_t n = 0;
    for (const ItemNode* node = ListFromId(page->items); node; node = ListNext(node)) ++n;
    return n;
  };
  // Success is read from the page's item count: with 4 items before and 5 after the paste the
  // result is true, with 4 and 4 it is false.
  const size_t before = count();
  LayoutPaste(view, context, choice.format);
  return count() != before;
}

CPasteSpecialDlg::CPasteSpecialDlg(QWidget* parent, std::vector<PasteChoice> choices)
    : QDialog(parent), choices_(std::move(choices)), list_(new QListWidget(this)) {
  setWindowTitle(QString::fromUtf8("形式を選択して貼り付け"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromUtf8("貼り付ける形式(&A):"), this));
  // Rows are added in the order of choices_, and chosen() uses the row as an index into it, so the
  // list must not be sorted or filtered on its own.
  for (const PasteChoice& c : choices_) list_->addItem(QString::fromUtf8(c.name.c_str()));
  list_->setCurrentRow(0);
  layout->addWidget(list_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  layout->addWidget(buttons);
}

std::optional<PasteChoice> CPasteSpecialDlg::chosen() const {
  const int row = list_->currentRow();
  if (row < 0 || row >= static_cast<int>(choices_.size())) return std::nullopt;
  return choices_[row];
}

bool RunPasteSpecial(QWidget* parent, LayoutContext* context, Handle32 view) {
  std::vector<PasteChoice> choices = PasteSpecialChoices();
  if (!context || choices.empty()) return false;
  CPasteSpecialDlg dialog(parent, std::move(choices));
  if (qvn::RunModal(dialog) != QDialog::Accepted) return false;
  const std::optional<PasteChoice> choice = dialog.chosen();
  return choice && PasteWithChoice(context, view, *choice);
}

}  // namespace tsly
