// The print form (command 1215): a modeless tool window with two pages, the
// paper of the layout ("印刷用紙") and the shift of the printed image on the
// paper ("印字位置調整"). Both pages are windows of the platform's window
// layer, so their scroll bars, owner-drawn previews and edits speak in
// window messages (WM_HSCROLL, WM_DRAWITEM, WM_COMMAND) as the pages expect.
//
// The sheet is the platform's property sheet, modeless inside the tool
// window, its Apply button captioned "更新(&A)".
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "engine_records.h"
#include "qvn/ui/miniframe.h"
#include "qvn/ui/propsheet.h"

class QLabel;
class QLineEdit;

namespace qvn {
class SpinControl;
}

namespace tsly {

class CMainFrame;
class CPropFrmSheet;

// Control and help ids of the two pages.
constexpr int32_t kIdApply = 12321;
constexpr int32_t kIdPaperText = 1218, kIdPositionText = 1217, kIdPaperScroll = 1150, kIdWidthEdit = 1225,
                  kIdHeightEdit = 1216, kIdWidthSpin = 1224, kIdHeightSpin = 1223, kIdFirstPreview = 1226;
constexpr int32_t kIdRightEdit = 1219, kIdDownEdit = 1220, kIdResetOffsets = 1222, kIdOffsetPreview = 1221,
                  kIdDownScroll = 1393, kIdRightScroll = 1150;
constexpr int32_t kPreviewSlots = 4;
constexpr int32_t kMaxPaperMm = 3000;
constexpr int32_t kMaxOffsetMm = 10;

// The number a form field holds, read with full-width digits as digits.
int32_t FieldNumber(const QLineEdit* edit);

// The paper page (dialog 210).
class CPropFrmPage1 : public qvn::PropertyPage {
 public:
  CPropFrmPage1(CPropFrmSheet* sheet, CMainFrame* main);

  // Fields in the page's order.
  int32_t restoreHeight = 0, restoreWidth = 0;
  int32_t firstVisible = 0, selected = 0;
  int32_t width = 1;
  std::string paperText, positionText;  // CP932
  int32_t scrollPos = 0;
  int32_t height = 0;

  void SelectSlot(int32_t k);
  void ApplyPaper();
  void OnInitDialog() override;
  // Leaving the page: refused while a size field is empty or a value does
  // not hold up.
  bool OnKillActive() override;
  void OnOK() override;
  void OnCancel() override;
  // The previews drawn anew.
  void RedrawPreviews();
  // Fields to controls; controls to fields with the data checks (false when
  // a check refused a value: its message was shown).
  void WriteControls();
  bool ReadControls();
  // A click on the width (1224) or height (1223) spin.
  void OnSpinDelta(int32_t spinId, int32_t pos, int32_t delta);
  // Typing in the width or height edit.
  void OnSizeEdited(int32_t editId);
  void OnHScroll(uint16_t code, int32_t pos);

  QLineEdit* widthEdit() const { return widthEdit_; }
  QLineEdit* heightEdit() const { return heightEdit_; }
  qvn::SpinControl* widthSpin() const { return widthSpin_; }
  qvn::SpinControl* heightSpin() const { return heightSpin_; }
  uint32_t previewButton(int32_t k) const { return previews_[k]; }
  uint32_t scrollBar() const { return scroll_; }

 protected:
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

 private:
  // The free paper selected, as a spin or typing does.
  void SelectFreePaper(bool writeControls);
  // The empty-field message, with the edits restored.
  void RefuseEmpty();

  CPropFrmSheet* sheet_;
  CMainFrame* main_;
  QLabel* paperLabel_;
  QLabel* positionLabel_;
  QLineEdit* widthEdit_;
  QLineEdit* heightEdit_;
  qvn::SpinControl* widthSpin_;
  qvn::SpinControl* heightSpin_;
  uint32_t previews_[kPreviewSlots] = {};
  uint32_t scroll_ = 0;
};

// The print-position page (dialog 211).
class CPropFrmPage2 : public qvn::PropertyPage {
 public:
  CPropFrmPage2(CPropFrmSheet* sheet, CMainFrame* main);

  int32_t right = 0, down = 0;  // mm, -10..10

  // The offsets read from the layout context (at opening and by the reset
  // button).
  void LoadOffsets();
  void ApplyOffset();
  void OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void WriteControls();
  void ReadControls();
  void RedrawPreview();
  void OnScroll(bool horizontal, uint16_t code, int32_t pos);
  void OnOffsetEdited(bool horizontal);
  void OnOffsetLeft(bool horizontal);

  QLineEdit* rightEdit() const { return rightEdit_; }
  QLineEdit* downEdit() const { return downEdit_; }
  uint32_t preview() const { return preview_; }
  uint32_t rightScroll() const { return rightScroll_; }
  uint32_t downScroll() const { return downScroll_; }

 protected:
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

 private:
  CPropFrmSheet* sheet_;
  CMainFrame* main_;
  QLineEdit* rightEdit_;
  QLineEdit* downEdit_;
  uint32_t preview_ = 0, rightScroll_ = 0, downScroll_ = 0;
};

// The sheet: the two pages, modeless inside the tool window.
class CPropFrmSheet : public qvn::PropertySheet {
 public:
  CPropFrmSheet(QWidget* frame, CMainFrame* main);

  int32_t applyPending = 0;
  CPropFrmPage1* page1() const { return page1_; }
  CPropFrmPage2* page2() const { return page2_; }

  // Apply enabled (a page marked modified) or not, and the flag kept.
  void EnableApply(bool enable);
  void ApplyPending();
  // Hides the tool window that holds the sheet.
  void HideFrame();

  void OnInitDialog() override;
  // Apply and OK: both pages' changes when any is pending.
  bool OnApply() override;
  // OK and Cancel end nothing: the window only hides (the pages do that).
  void done(int result) override;

 private:
  QWidget* frame_;
  CPropFrmPage1* page1_;
  CPropFrmPage2* page2_;
};

// The tool window "印刷ﾌｫｰﾑ": it hides where a window would close.
class CPropFrmFrame : public qvn::MiniFrameWindow {
 public:
  explicit CPropFrmFrame(CMainFrame* main);
  CPropFrmSheet* sheet() const { return sheet_; }
  // Told whenever the window is shown or hidden (the command's check mark).
  std::function<void(bool visible)> onVisibility;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  CPropFrmSheet* sheet_;
};

// The keyboard hook of the form: while the form's window is the active
// window, Enter gives one OK and Esc one Cancel of the paper page, on the
// key's press; the press and its release go no further. Installed once.
void InstallPrintFormKeyHook(CPropFrmFrame* frame);

// Command 1215: creates the form on first use, hides it when it shows,
// else selects the current page's paper in it and shows it.
void TogglePrintForm(CMainFrame& main, CPropFrmFrame*& frame);

}  // namespace tsly
