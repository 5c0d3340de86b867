// Property sheets: a window of tabbed pages with OK, Cancel, an optional
// Apply button and an optional Help button, run modally (through the modal
// runner, so scripts and hooks drive it like every dialog) or modeless (a
// window of its own, or a child inside another window).
//
// Life of a sheet:
// - pages are added in order before it runs; a page's OnInitDialog runs when
//   the page is first brought to the front ("the page exists" from then on);
// - the start page (SetActivePage before the run) is brought to the front
//   first; OnInitDialog of the sheet runs before that;
// - leaving a page (a click on another tab, a script's "pages", Apply, OK)
//   asks the page's OnKillActive; false keeps the page in front (a page that
//   refuses shows its own message);
// - Apply: the active page's OnKillActive, then the sheet's OnApply (by
//   default every existing page's OnApply, in order); when that holds, every
//   page's modified mark is cleared and Apply is disabled;
// - OK: as Apply, then every existing page's OnOK and the sheet's OnOK, then
//   the sheet ends with IDOK; Cancel (also Escape and the window's close) ends it with IDCANCEL
//   after every existing page's OnCancel.
// Apply is enabled while a page is marked modified (SetModified).
//
// The sheet's buttons and tab bar are controls with the usual ids (OK 1,
// Cancel 2, Help 9, Apply 12321, tabs 12320); a WM_COMMAND with one of these
// ids, sent or posted to the sheet's window, acts as a click of that button.
// Scripts reach them by "#<id>" and the pages by index.
//
// Help: each page carries a table of control id and help id. A right click on
// a control, the caption's help button and F1 ask for the pop-up help
// (HelpCommand::ContextPopup) of that control from the table of the page in
// front (the sheet's own buttons and tabs included); a control without an
// entry asks for nothing. The Help button asks for the active page's topic
// (HelpCommand::Context). Requests go through qvn::Help with the sheet's
// help file.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qvn/export.h"
#include "qvn/ui/msgbox.h"

class QPushButton;
class QTabWidget;

namespace qvn {

// IDOK and IDCANCEL are the message boxes' (qvn/ui/msgbox.h).
constexpr int32_t IDHELP = 9;
constexpr int32_t ID_APPLY_NOW = 0x3021;    // 12321
constexpr int32_t AFX_IDC_TAB_CONTROL = 0x3020;  // 12320, the sheet's tab bar

class PropertySheet;

// One entry of a help table: a control id and its help id.
using HelpTable = std::vector<std::pair<int32_t, uint32_t>>;
// The help id of the control in the table; 0 when it has no entry.
QVN_EXPORT uint32_t HelpIdOf(const HelpTable& table, int32_t controlId);

class QVN_EXPORT PropertyPage : public QWidget {
 public:
  // The tab caption (CP932; "&" marks the access key).
  explicit PropertyPage(std::string_view captionSjis);
  ~PropertyPage() override;

  PropertySheet* Sheet() const { return sheet_; }
  // The page's window handle (messages sent to it reach WindowProc).
  uint32_t Handle();
  bool Exists() const { return initialized_; }  // OnInitDialog has run

  // Marks the page modified (enables the sheet's Apply) or not.
  void SetModified(bool modified = true);
  bool IsModified() const { return modified_; }

  void SetHelpTable(HelpTable table) { helpTable_ = std::move(table); }
  const HelpTable& GetHelpTable() const { return helpTable_; }
  // The topic the Help button asks for while this page is in front.
  void SetHelpTopic(uint32_t topic) { helpTopic_ = topic; }
  uint32_t HelpTopic() const { return helpTopic_; }

  // Hooks.
  virtual void OnInitDialog() {}
  virtual bool OnSetActive() { return true; }
  virtual bool OnKillActive() { return true; }  // false: the page stays in front
  virtual bool OnApply() { return true; }       // false: Apply / OK is refused
  virtual void OnOK() {}
  virtual void OnCancel() {}
  // Messages sent or posted to the page's window and the notifications of its
  // controls (WM_COMMAND, WM_NOTIFY, WM_DRAWITEM ...); the default handling
  // is DefWindowProc.
  virtual intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);

 private:
  friend class PropertySheet;
  PropertySheet* sheet_ = nullptr;
  uint32_t hwnd_ = 0;
  bool initialized_ = false;
  bool modified_ = false;
  HelpTable helpTable_;
  uint32_t helpTopic_ = 0;
};

struct PropertySheetOptions {
  bool applyButton = true;
  bool helpButton = false;
};

class QVN_EXPORT PropertySheet : public QDialog {
 public:
  // The caption (CP932); `parent` owns the window (may be nullptr).
  PropertySheet(std::string_view captionSjis, QWidget* parent = nullptr, PropertySheetOptions options = {});
  ~PropertySheet() override;

  // Appends a page; the sheet takes it over (the page is deleted with it).
  void AddPage(PropertyPage* page);
  int GetPageCount() const;
  PropertyPage* GetPage(int index) const;
  // The page in front and its index (-1 before the start).
  PropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  // Before the run: the start page. While it runs: brings the page to the
  // front, after the present page's OnKillActive agrees. False when refused
  // or out of range.
  bool SetActivePage(int index);

  // Runs the sheet modally through the modal runner; IDOK or IDCANCEL.
  int DoModal();
  // Shows it modeless: as a window owned by the parent, or, with `asChild`,
  // as a child laid into the parent (whose layout, if any, takes it).
  void CreateModeless(bool asChild = false);

  // The buttons by id (IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP); nullptr when
  // the sheet has no such button.
  QPushButton* Button(int32_t id) const;
  void SetButtonCaption(int32_t id, std::string_view captionSjis);
  QTabWidget* Tabs() const { return tabs_; }
  uint32_t Handle();

  void SetHelpFile(std::string sjisPath) { helpFile_ = std::move(sjisPath); }
  const std::string& HelpFile() const { return helpFile_; }
  // The pop-up help of a control of this sheet (with the active page's table).
  void ShowControlHelp(QWidget* control);

  // Presses the buttons as a person does (what scripts and posted commands do).
  void PressApply();
  void PressOK();
  void PressCancel();

  // Hooks.
  virtual void OnInitDialog() {}
  // Apply and OK: by default every existing page's OnApply in order.
  virtual bool OnApply();
  // OK, after the pages' OnOK, before the sheet ends.
  virtual void OnOK() {}
  virtual void OnHelp();
  virtual intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);

 protected:
  void reject() override;       // Escape and the close button: Cancel
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Start();
  void PageChanged(int index);
  bool Commit();  // kill-active, OnApply; true when it held
  void UpdateApply();
  void Track(QWidget* widget);
  friend class PropertyPage;

  PropertySheetOptions options_;
  QTabWidget* tabs_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* help_ = nullptr;
  std::string helpFile_;
  uint32_t hwnd_ = 0;
  int startPage_ = 0;
  int current_ = -1;
  bool started_ = false;
  bool switching_ = false;
  bool ending_ = false;
};

}  // namespace qvn
