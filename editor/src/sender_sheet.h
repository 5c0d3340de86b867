// The sender data: the two sender records of the run, the sheet that edits
// them ("差出人の設定"), their import from a sibling program of the suite
// over the session bus, and the sender text that goes into a text item.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qvn/ui/messages.h"
#include "qvn/ui/propsheet.h"
#include "tsly_profile.h"

class QCheckBox;

namespace tsly {

// The block a sibling sends: both records back to back.
constexpr uint32_t kSenderBlockSize = 2 * sizeof(SenderRecord);  // 1464
static_assert(kSenderBlockSize == 1464);
// The request to a sibling (wParam: the requester's window).
constexpr uint32_t kSenderRequestMessage = qvn::WM_USER + 300;
// How long the request waits for each sibling's result.
constexpr int kSenderRequestTimeoutMs = 2000;
constexpr size_t kMaxSiblings = 16;

// The state of the run: SenderRecords, CurrentSender and the window-title
// prefix of sibling programs ("WinTitle"/"name").
struct SenderData {
  std::array<SenderRecord, 2> records{};
  int32_t current = 0;  // 0 or 1
  std::string prefixSjis = "QVN2000";
};

// True when all thirteen text fields of both records are empty.
bool SenderRecordsEmpty(const SenderData& data);
// Every text field of the record zero-terminated within its width.
void TerminateSenderFields(SenderRecord& record);
// The sender text of the record: zip, address, (company, department when
// fPrintCoName), name, joint names 1-3, telephone, each followed by CR LF,
// empty parts left out.
std::string SenderText(const SenderRecord& record);

// The top-level windows whose title begins with the prefix (exactly,
// case-sensitively), at most 16, in z-order.
size_t FindSiblingWindows(const std::string& prefixSjis, uint32_t (&result)[kMaxSiblings]);
// Asks the siblings in turn for their sender data, each for at most
// kSenderRequestTimeoutMs, until one takes the request; the answer comes
// to `requester` as WM_COPYDATA (served while the request waits).
void RequestSenderData(const SenderData& data, uint32_t requester);
// WM_COPYDATA at the text-entry page: takes a block of exactly
// kSenderBlockSize bytes into the records (1) or refuses any other size with
// a beep and the message (0, records unchanged). dwData 1 and below select
// the first record, 2 and above the second.
intptr_t OnSenderDataCopy(SenderData& data, uint32_t owner, const qvn::COPYDATASTRUCT* block);

// An edit with an input-method switch (ImeControl): the page opens the input
// method while the field has the focus and closes it when the focus leaves.
class ImeControl {
 public:
  void Link(QWidget* edit);
  void SetOpen(bool open);

 private:
  uint32_t hwnd_ = 0;
};

// One page of the sheet (templates 132 and 133 alike: the same controls).
class CSendPropPage1 : public qvn::PropertyPage {
 public:
  CSendPropPage1(SenderData& data, int index, uint32_t textPage);
  // The page's values: its record as the page holds it.
  SenderRecord values{};
  void OnInitDialog() override;
  bool OnKillActive() override;
  bool OnSetActive() override;
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  void OnImport();
  void OnImeOn(int32_t id);
  void OnImeOff();

 private:
  void Show();  // values into the controls
  void Read();  // controls into the values
  SenderData& data_;
  int index_;
  uint32_t textPage_;
  std::array<ImeControl, 7> ime_;
  int lastIme_ = -1;
  QCheckBox* printCoName_ = nullptr;
};

class CSenderPropSheet : public qvn::PropertySheet {
 public:
  // textPage: the text-entry page's window, which asks and receives imports.
  CSenderPropSheet(QWidget* owner, SenderData& data, uint32_t textPage);
  void OnOK() override { okPage = GetActiveIndex(); }
  CSendPropPage1* pages[2];
  int32_t okPage = 0;  // the page active when OK was pressed
};

// Button 1355 of the text-entry page: runs the sheet (after an import when
// both records are empty); on OK copies the pages back, makes the active
// page's record current and returns its sender text; nullopt on Cancel.
std::optional<std::string> RunSenderSheet(QWidget* owner, SenderData& data, uint32_t textPage);

}  // namespace tsly
