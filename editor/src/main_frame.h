// The editor's main window: the main tool bar with its zoom, face and size
// combo boxes, the item operation panel, the view, and the status bar whose
// middle panes are page tabs.
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "engine_records.h"
#include "tsly_profile.h"

class QComboBox;
class QLabel;

namespace tsly {

class CTsy2Doc;
class CTsy2View;
class PageTabBar;

// The page tabs: ten numbered tabs after "B" and "<", before ">".
struct PageTabs {
  int32_t first = 0;    // tab j shows slot first + j + 1
  int32_t current = 0;  // slot of the current page (0: the base page)
  std::array<std::string, 10> labels;
  // Refreshes from the context (none: no pages).
  void Update(const LayoutContext* context, bool bringCurrentIntoView);
  // A click: pane 0 "B", 1 "<", 2..11 tabs, 12 ">". Returns the slot to
  // make current, -1 for none, -2 for a click on an empty tab (new page).
  int32_t Click(const LayoutContext* context, int pane);
};
// Leading used page slots (at most 100).
int32_t UsedPageCount(const LayoutContext* context);

// Zoom combo: index to percent and percent to index.
int32_t ZoomOfIndex(int index);
int ZoomIndexOf(int32_t zoom);
// A typed font size: 1025 and more -> 1024, below 1 -> 12 (corrected: true).
int32_t ClampFontSize(int32_t size, bool* corrected);

class CMainFrame : public QMainWindow {
 public:
  explicit CMainFrame(const WindowPlacement& placement);
  ~CMainFrame() override;

  CTsy2Doc* document() const { return doc_.get(); }
  CTsy2View* view() const { return view_.get(); }

  // The layout of a file named at start or opened later; false on failure.
  bool OpenLayoutFile(const std::string& nativePath);
  bool FileNew();
  // Asks about unsaved changes, starts a new layout, then the open dialog.
  bool OnFileOpen();
  bool DoFileOpenDialog();
  bool DoFileSaveAsDialog();
  void UpdatePageStatus(bool bringCurrentIntoView);
  void SetZoomCombo(int32_t zoom);
  void SetStatusPosition(int32_t x, int32_t y);
  void UpdateFontCombos();
  void UpdateTitle();
  // Prints every used page to the printer (with the print dialog first when
  // asked); false when nothing was printed.
  bool PrintLayout(bool withDialog);
  const PageTabs& pageTabs() const;
  WindowPlacement Placement() const;

  std::array<SenderRecord, 2> senders{};
  std::string faceName;  // the text template's face when there is none
  int32_t faceSize = 12;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBars();
  void SetTool(int32_t tool);
  void RunOnContext(const std::function<void(LayoutContext*)>& command);
  // Command 1137 (text_effect_cmd.h).
  void OnTextEffect();
  void Repaint();

  std::unique_ptr<CTsy2Doc> doc_;
  std::unique_ptr<CTsy2View> view_;
  QComboBox* zoomCombo_ = nullptr;
  QComboBox* faceCombo_ = nullptr;
  QComboBox* sizeCombo_ = nullptr;
  PageTabBar* tabs_ = nullptr;
  QLabel* position_ = nullptr;
};

}  // namespace tsly
