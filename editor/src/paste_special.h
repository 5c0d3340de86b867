// Paste Special (command 57639): our own dialog listing what the clipboard
// holds that the layout can take — the private format "ﾃｯｻﾘｰ32", our object
// type, a bitmap, a metafile — without links (no object is ever linked
// here). The choice pastes through the same code as Paste.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "engine_records.h"

class QListWidget;

namespace tsly {

struct PasteChoice {
  std::string name;  // as listed (UTF-8)
  uint32_t format;   // the clipboard format pasted
};

// The entries for what the clipboard holds, in this order.
std::vector<PasteChoice> PasteSpecialChoices();
// Pastes the chosen format into the current page: the private format, a
// bitmap (a DIB is pasted as a bitmap) or a metafile through the engine, our
// object type as a new object. True when something was pasted.
bool PasteWithChoice(LayoutContext* context, Handle32 view, const PasteChoice& choice);

class CPasteSpecialDlg : public QDialog {
 public:
  explicit CPasteSpecialDlg(QWidget* parent, std::vector<PasteChoice> choices);
  // The entry chosen (after the dialog ended with OK).
  std::optional<PasteChoice> chosen() const;
  QListWidget* list() const { return list_; }

 private:
  std::vector<PasteChoice> choices_;
  QListWidget* list_;
};

// Runs the dialog (nothing when the clipboard holds nothing to paste) and
// pastes the choice: true when something was pasted.
bool RunPasteSpecial(QWidget* parent, LayoutContext* context, Handle32 view);

}  // namespace tsly
