// The text property sheet ("ﾃｷｽﾄ入力"): the text of one text item and the
// attributes of the selected text items (or of the text template when
// nothing is selected), with a live preview, Apply "更新(&A)" and one undo
// step per Apply or OK.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine_records.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/propsheet.h"
#include "sender_sheet.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QRadioButton;

namespace tsly {

constexpr int32_t kUndoTextAttributes = 19;
constexpr int32_t kMaxTextSize = 1024;  // bytes of the text field
constexpr int32_t kTextCaptionString = 1289;

// What the controls of the attribute page show of the flag word.
struct TextFlagControls {
  bool bold = false, backFill = false, italic = false, strikeOut = false, underline = false;
  bool fitHeight = false;  // "文字長可変", bit 4
  bool fitWidth = false;   // "文字幅可変", bit 1
  bool vertical = false, autoBreak = false;
  int32_t align = -1, place = -1;  // radio indexes 0..3
};
// The flag word as the page shows it (with automatic line break the two
// fitting boxes show unchecked).
TextFlagControls DecodeTextFlags(int32_t flags);
// The flag word after a change of the controls: the check boxes' and radio
// groups' bits set, the fitting bits cleared under automatic line break,
// bit 2 for alignment 3 and bit 3 for placement 3; other bits kept.
int32_t EncodeTextFlags(int32_t flags, TextFlagControls& controls);
// A typed size (full-width digits allowed) held to 1 .. 1024: 1025 and more
// become 1024, below 1 (no digits included) 12.
int32_t ParseTextSize(const std::string& sjis);
// "%4d".
std::string FormatTextSize(int32_t size);
// The colour list's entries: the current colour, then ten fixed ones.
std::array<ColorRef, 11> ColourEntries(ColorRef current);

// Writes the working record into every selected item of the context's
// current page (text items keep their box and, unless exactly one is
// selected, their text; effect text takes face, colours and the vertical
// flag), as one undo step; with nothing selected into the text template.
void ApplyTextAttributes(LayoutContext* context, const TextItem& work);

class CPropTextSheet;

class CPropTextPage1 : public qvn::PropertyPage {
 public:
  CPropTextPage1(TextItem* work, SenderData* senders);
  ~CPropTextPage1() override;
  void OnInitDialog() override;
  bool OnKillActive() override;
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  void OnTextChange();
  void OnSender();
  // Button 1354: the sample-sentence window shown or hidden, pasting into
  // the text field while it shows.
  void OnSampleButton();
  QPlainTextEdit* field() const { return text_; }

 private:
  TextItem* work_;
  SenderData* senders_;
  QPlainTextEdit* text_ = nullptr;
};

class CPropTextPage2 : public qvn::PropertyPage {
 public:
  explicit CPropTextPage2(TextItem* work);
  void OnInitDialog() override;
  bool OnKillActive() override;
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  void OnAttributeChange();
  void OnSizeKillFocus();

 private:
  void ShowValues();
  void DrawColourEntry(const qvn::DRAWITEMSTRUCT& dis);
  void DrawPreview(const qvn::DRAWITEMSTRUCT& dis);
  TextItem* work_;
  TextFlagControls values_;
  QComboBox* face_ = nullptr;
  QComboBox* size_ = nullptr;
  QComboBox* textColour_ = nullptr;
  QComboBox* backColour_ = nullptr;
  QCheckBox* fitHeight_ = nullptr;  // 1307
  QCheckBox* fitWidth_ = nullptr;   // 1308
  uint32_t preview_ = 0;            // 1304
  std::string sizeShown_;
  bool updating_ = false;
};

class CPropTextSheet : public qvn::PropertySheet {
 public:
  // withTextPage: exactly one item selected. startPage counts the pages
  // that exist (0 the first).
  CPropTextSheet(QWidget* owner, LayoutContext* context, SenderData* senders, const TextItem& work,
                 bool withTextPage, int32_t startPage);
  ~CPropTextSheet() override;
  bool OnApply() override;
  void OnInitDialog() override;
  void OnOK() override { page = GetActiveIndex(); }
  TextItem work{};
  int32_t page = 0;  // the start page; after OK the page that was active
  int applied = 0;   // Apply and OK runs

 private:
  LayoutContext* context_;
};

// The thread keyboard hook of the sheet: Escape going down while the sheet
// is the active window cancels it, also from the multi-line text field.
intptr_t KeyboardHookProc(int32_t code, uintptr_t wParam, intptr_t lParam);

}  // namespace tsly
