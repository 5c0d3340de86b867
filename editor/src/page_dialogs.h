// The page dialogs: the pages dialog (commands 1209 and 1206) that lists,
// adds, renames, deletes and reorders the layout's pages and holds the
// flag that keeps the base page from being printed, and the new-page dialog
// (command 1207 and an empty page tab). The page logic stands apart from
// the widgets so it runs headless.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine_records.h"
#include "qvn/ui/listview.h"

class QCheckBox;
class QLineEdit;

namespace tsly {

class CTsy2Doc;

// ---- the pages ----

// A page name takes at most this many CP932 bytes.
constexpr size_t kPageNameBytes = 63;

// Used slots from slot 0 up to the first free one (at most 100).
int32_t PageRowCount(const LayoutContext* context);
// A row of the list: "  B) name" for slot 0, " %2d) name" for the others (CP932).
std::string PageRowText(int32_t slot, const LayoutPage& page);
// The slot of a page of the context, -1 for none.
int32_t PageSlotOf(const LayoutContext* context, const LayoutPage* page);
// Stores a name (CP932), cut to whole characters of at most 63 bytes.
void SetPageName(LayoutPage* page, std::string_view sjis);
// The name typed, or when it is empty the date-format name of now.
std::string PageNameOrNow(std::string_view typedSjis);
// Makes the page of a used slot current (the selection of the page that was
// current is dropped first, a polyline being entered ends on its page).
void MakePageCurrent(LayoutContext* context, int32_t slot);
// Moves the page of slot `from` to slot `to` one neighbour swap at a time;
// the pages in between shift by one, the current page stays current. An
// undo step recorded on a moved page is freed. `step` runs after each swap
// with the page's new slot. False when either slot is not a used one.
bool MovePage(LayoutContext* context, int32_t from, int32_t to, const std::function<void(int32_t slot)>& step = {});
// Marks the document and its layout modified.
void MarkPagesModified(CTsy2Doc& doc);

// The page list: a report list with owner-drawn rows and full-row
// selection; it draws as the platform's row list does.
class CPageListCtrl : public qvn::CRowListCtrl {};

class CPagesDlg : public QDialog {
 public:
  CPagesDlg(QWidget* parent, CTsy2Doc& doc);
  ~CPagesDlg() override;

  // The flag that keeps the base page from printing (check box 1423):
  // set by the caller before the run, read back after it. Only "閉じる"
  // stores the check box into it: no other button reads the box, so
  // Escape leaves the flag as it was whatever was pressed before.
  int32_t basePageNotPrinted = 0;

  // Fills the list: the given row selected and focused (-1: the current
  // page's), the column inserted on the first fill, the row scrolled into
  // view when asked; the selected page's name into the name field.
  void FillPageList(int32_t row, bool createColumn, bool makeVisible);
  void OnAddPage();
  void OnDeletePage();
  void OnRenamePage();
  // The drag of a row: its start (the list's notification), the moves and
  // the release (the dialog has the mouse captured), in the list's client
  // coordinates for the moves.
  void OnBeginDrag(int32_t row);
  void OnDragMove(qvn::DcPoint listPoint, bool leftButtonDown);
  void OnEndDrag();
  // The auto-scroll's clock in milliseconds (a steady clock; tests set one).
  std::function<int64_t()> clockMs;

  CPageListCtrl& list() { return list_; }
  int32_t dragging() const { return dragging_; }
  int32_t pageWorkedOn() const { return page_; }

  void accept() override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnRowSelected();
  void ShowName(const LayoutPage* page);
  intptr_t DialogProc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

  // The list's font outlives the list (members go in reverse order).
  struct ListFont {
    uint32_t handle = 0;
    ~ListFont();
  };

  int32_t dragging_ = 0;
  int32_t page_ = 0;
  ListFont font_;
  CPageListCtrl list_;
  QLineEdit* name_ = nullptr;
  QCheckBox* basePage_ = nullptr;
  CTsy2Doc& doc_;
  LayoutContext* context_;
  bool inMove_ = false;
  bool filling_ = false;
  int64_t lastAutoScroll_ = INT64_MIN / 2;
};

class CNewPageDlg : public QDialog {
 public:
  CNewPageDlg(QWidget* parent, CTsy2Doc& doc);

  // Adds the page at once (deselecting all items first) and shows its name;
  // false, after the message, when no page could be added.
  bool OnInitDialog();
  // The page added, or none.
  LayoutPage* page() const;

  // OK names the page and keeps it; "閉じる" and Escape drop it again.
  void accept() override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  CTsy2Doc& doc_;
  LayoutContext* context_;
  EngineId page_ = 0;
  int32_t modifiedBefore_ = 0;
  QLineEdit* name_ = nullptr;
};

// The frame's runs of both dialogs (the frame refreshes its page tabs and
// repaints after them).
void RunPagesDialog(QWidget* parent, CTsy2Doc& doc);
void RunNewPageDialog(QWidget* parent, CTsy2Doc& doc);

}  // namespace tsly
