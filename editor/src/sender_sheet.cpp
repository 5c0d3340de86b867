/*
 * Edits sender records in a property sheet of two pages, one record each, and turns the chosen
 * record into lines of text. A table of field offsets and widths drives the code that shows,
 * reads, tests and terminates the fields. Records go from SenderData into each page's values, from
 * there to the controls and back when the page is left, and return to SenderData on OK. They can
 * also be requested from other windows over the message bus; a block that arrives replaces the
 * stored records as a whole.
 */
#include "sender_sheet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <cstring>
#include <optional>

#include "edit_fields.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/ime.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/window.h"
#include "tsly_app.h"

namespace tsly {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The text fields of a record: control id, offset, width, byte limit on the
// page, multi-line, input method switched.
struct FieldSpec {
  int32_t id;
  // width is the room in the record, ending zero included; limit is what the control accepts, in
  // bytes. They usually differ by one, but the address has room for 192 bytes and accepts 127.
  size_t offset, width, limit;
  bool multiLine, ime;
};
// The order matters: rows with ime set are numbered from the top, and that number is the index
// into ime_. Another such row needs another element there.
constexpr FieldSpec kFields[] = {
    {20137, offsetof(SenderRecord, name), 32, 31, false, true},
    {20139, offsetof(SenderRecord, coName), 80, 79, false, true},
    {20141, offsetof(SenderRecord, zipCode7), 20, 19, false, false},
    {20145, offsetof(SenderRecord, belong), 80, 79, true, true},
    {20146, offsetof(SenderRecord, address), 192, 127, true, true},
    {20148, offsetof(SenderRecord, tel), 64, 63, false, false},
    {20149, offsetof(SenderRecord, fax), 64, 63, false, false},
    {20150, offsetof(SenderRecord, renmei[0]), 32, 31, false, true},
    {20151, offsetof(SenderRecord, renmei[1]), 32, 31, false, true},
    {20152, offsetof(SenderRecord, renmei[2]), 32, 31, false, true},
    {20153, offsetof(SenderRecord, renmei[3]), 32, 31, false, false},
    {20154, offsetof(SenderRecord, renmei[4]), 32, 31, false, false},
    {20155, offsetof(SenderRecord, renmei[5]), 32, 31, false, false},
};

char* FieldOf(SenderRecord& r, const FieldSpec& f) { return reinterpret_cast<char*>(&r) + f.offset; }
const char* FieldOf(const SenderRecord& r, const FieldSpec& f) {
  return reinterpret_cast<const char*>(&r) + f.offset;
}
std::string FieldText(const SenderRecord& r, const FieldSpec& f) {
  return std::string(FieldOf(r, f), qvn::FieldLength(FieldOf(r, f), f.width));
}

const qvn::HelpTable kSenderHelp = {
    {qvn::AFX_IDC_TAB_CONTROL, 900}, {20137, 902}, {20138, 903}, {20139, 904}, {20141, 906}, {20145, 909},
    {20146, 910}, {20148, 911}, {20149, 912}, {20150, 913}, {20151, 914}, {20152, 915}, {qvn::IDOK, 916},
    {qvn::IDCANCEL, 917}, {qvn::IDHELP, 918}, {1430, 919}};
constexpr uint32_t kSenderHelpTopic = 3420;
constexpr int32_t kImportButton = 1430;
constexpr int32_t kPrintCoNameCheck = 20138;

}  // namespace

// Looks only at the first byte of each text field. The company-name check box does not count, so a
// record with nothing but that set is still empty.
bool SenderRecordsEmpty(const SenderData& data) {
  for (const SenderRecord& r : data.records)
    for (const FieldSpec& f : kFields)
      if (FieldOf(r, f)[0] != '\0') return false;
  return true;
}

// Overwrites the last byte of each field, so a text filling its whole width loses that byte: a
// name of 32 bytes keeps 31.
void TerminateSenderFields(SenderRecord& record) {
  for (const FieldSpec& f : kFields) FieldOf(record, f)[f.width - 1] = '\0';
}

// Puts each non-empty field on its own line ending in CR LF, the last one included. An empty field
// adds nothing, so no blank lines appear.
std::string SenderText(const SenderRecord& r) {
  std::string text;
  auto part = [&](const char* field, size_t width) {
    const size_t n = qvn::FieldLength(field, width);
    if (n) text.append(field, n).append("\r\n");
  };
  part(r.zipCode7, sizeof r.zipCode7);
  part(r.address, sizeof r.address);
  // The switch governs the company name and the belong field together.
  if (r.fPrintCoName) {
    part(r.coName, sizeof r.coName);
    part(r.belong, sizeof r.belong);
  }
  part(r.name, sizeof r.name);
  // Only the first three of the six renmei fields go into the text, and the fax number is not part
  // of it.
  for (int i = 0; i < 3; ++i) part(r.renmei[i], sizeof r.renmei[i]);
  part(r.tel, sizeof r.tel);
  return text;
}

// Fills result up to the returned count and leaves the elements after it as they were.
size_t FindSiblingWindows(const std::string& prefixSjis, uint32_t (&result)[kMaxSiblings]) {
  const std::vector<uint32_t> found = qvn::BusFindWindowsByTitlePrefix(prefixSjis, kMaxSiblings);
  const size_t n = std::min(found.size(), kMaxSiblings);
  std::copy_n(found.begin(), n, result);
  return n;
}

// Asks the windows one after another and stops at the first non-zero answer. The time limit holds
// for each window, so waits can add up. Nothing is returned: callers look at the records
// afterwards.
void RequestSenderData(const SenderData& data, uint32_t requester) {
  uint32_t windows[kMaxSiblings] = {};
  const size_t n = FindSiblingWindows(data.prefixSjis, windows);
  for (size_t i = 0; i < n; ++i) {
    if (qvn::BusSendMessage(windows[i], kSenderRequestMessage, requester, 0, kSenderRequestTimeoutMs) != 0) return;
  }
}

intptr_t OnSenderDataCopy(SenderData& data, uint32_t owner, const qvn::COPYDATASTRUCT* block) {
  // The block is copied as raw memory, so its size must match exactly. Otherwise the user gets a
  // message, the records stay as they are and the result is 0.
  if (!block || block->cbData != kSenderBlockSize || !block->lpData) {
    qvn::ShowMessageBox(owner, qvn::Sj("差出人ﾃﾞｰﾀのﾊﾞｰｼﾞｮﾝが異なるため取り込みできませんでした"), qvn::Sj("ﾃｯｻﾘｰ"),
                        qvn::MB_ICONINFORMATION | qvn::MB_SETFOREGROUND, true);
    return 0;
  }
  std::memcpy(data.records.data(), block->lpData, kSenderBlockSize);
  // The bytes come from another process and may lack an ending zero, so one is forced into each
  // field.
  for (SenderRecord& r : data.records) TerminateSenderFields(r);
  // dwData is the 1-based record number (a 32-bit value between
  // processes); out-of-range numbers select the nearest record.
  const auto number = static_cast<int32_t>(static_cast<uint32_t>(block->dwData));
  // Numbers such as -3, 0 and 1 select record 0; 2 and 9 select record 1.
  data.current = number >= 2 ? 1 : 0;
  return 1;
}

// ---- ImeControl ------------------------------------------------------------------------

void ImeControl::Link(QWidget* edit) { hwnd_ = qvn::WindowHandleOf(edit); }

// Does nothing for a control without an input context. A context that was obtained has to be
// released again, and the status is set only if it differs.
void ImeControl::SetOpen(bool open) {
  const uint32_t imc = qvn::ImmGetContext(hwnd_);
  if (!imc) return;
  if (qvn::ImmGetOpenStatus(imc) != open) qvn::ImmSetOpenStatus(imc, open);
  qvn::ImmReleaseContext(hwnd_, imc);
}

// ---- CSendPropPage1 --------------------------------------------------------------------

CSendPropPage1::CSendPropPage1(SenderData& data, int index, uint32_t textPage)
    : qvn::PropertyPage(qvn::Sj("差出人１")), data_(data), index_(index), textPage_(textPage) {
  SetHelpTable(kSenderHelp);
  SetHelpTopic(kSenderHelpTopic);
}

namespace {

// Where each field stands on the page: its label (id 0: none) and the
// grid cell of the label; the field follows it.
struct FieldPlace {
  int32_t labelId;
  const char* caption;
  int32_t fieldId;
  int row, col, span;
};
// Each fieldId here must also be in kFields, as OnInitDialog uses the row it finds without a test.
// The order of the entries is also the tab order, since Qt follows the order of creation.
constexpr FieldPlace kPlaces[] = {
    {20127, "氏名（&N）：", 20137, 0, 0, 1},    {0, "会社名（&C）：", 20139, 1, 0, 1},
    {20130, "〒7桁（&X）：", 20141, 1, 2, 1},   {20129, "所属（&B）：", 20145, 2, 0, 3},
    {20131, "住所（&A）：", 20146, 3, 0, 3},    {20132, "TEL（&T）：", 20148, 4, 0, 1},
    {20133, "FAX（&F）：", 20149, 4, 2, 1},     {20134, "連名1（&1）：", 20150, 5, 0, 1},
    {20135, "連名2（&2）：", 20151, 6, 0, 1},   {20136, "連名3（&3）：", 20152, 7, 0, 1},
    {20140, "連名4（&4）：", 20153, 5, 2, 1},   {20142, "連名5（&5）：", 20154, 6, 2, 1},
    {20143, "連名6（&6）：", 20155, 7, 2, 1},
};

// The number of the field's input-method switch; -1 for a plain field.
int ImeIndexOf(int32_t id) {
  // Counts the ime rows ahead of the id: 20137 gives 0, 20145 gives 2 because 20141 is passed
  // over, and 20153 gives -1.
  int k = 0;
  for (const FieldSpec& f : kFields) {
    if (!f.ime) continue;
    if (f.id == id) return k;
    ++k;
  }
  return -1;
}

}  // namespace

// Builds the page from the two tables: kPlaces says where a field stands, kFields what kind of
// control it is and how much it takes. Show comes last, as it needs the finished controls.
void CSendPropPage1::OnInitDialog() {
  auto* grid = new QGridLayout(this);
  for (const FieldPlace& p : kPlaces) {
    const FieldSpec* spec = nullptr;
    for (const FieldSpec& f : kFields)
      if (f.id == p.fieldId) spec = &f;
    QWidget* w = nullptr;
    if (spec->multiLine) {
      auto* m = new QPlainTextEdit(this);
      // Tab would otherwise be typed into the text; this way it moves on to the next field.
      m->setTabChangesFocus(true);
      m->setFixedHeight(44);
      w = m;
    } else {
      w = new QLineEdit(this);
    }
    qvn::SetDlgCtrlID(w, p.fieldId);
    LimitFieldBytes(w, spec->limit);
    auto* label = new QLabel(Q(p.caption), this);
    label->setBuddy(w);
    if (p.labelId) qvn::SetDlgCtrlID(label, p.labelId);
    grid->addWidget(label, p.row, p.col);
    // The field begins one column right of its label: 20145 with col 0 and span 3 covers columns 1
    // to 3.
    grid->addWidget(w, p.row, p.col + 1, 1, p.span);
    // Each switch needs its control first; the other fields leave the
    // input method as it is.
    if (const int k = ImeIndexOf(p.fieldId); k >= 0) ime_[static_cast<size_t>(k)].Link(w);
  }
  printCoName_ = new QCheckBox(Q("会社名を印刷する(&K)"), this);
  qvn::SetDlgCtrlID(printCoName_, kPrintCoNameCheck);
  grid->addWidget(printCoName_, 0, 2, 1, 2);
  auto* import = new QPushButton(Q("取り込み(&R)"), this);
  qvn::SetDlgCtrlID(import, kImportButton);
  grid->addWidget(import, 8, 3);
  Show();
}

// Controls that are not found are skipped, here and in Read, so neither has an effect on the
// fields of a page that has not been built.
void CSendPropPage1::Show() {
  for (const FieldSpec& f : kFields)
    if (QWidget* w = qvn::FindControlById(this, f.id)) SetFieldTextSjis(w, FieldText(values, f));
  if (printCoName_) printCoName_->setChecked(values.fPrintCoName != 0);
}

void CSendPropPage1::Read() {
  for (const FieldSpec& f : kFields)
    if (QWidget* w = qvn::FindControlById(this, f.id)) qvn::CopyToField(FieldOf(values, f), f.width, FieldTextSjis(w));
  if (printCoName_) values.fPrintCoName = printCoName_->isChecked() ? 1 : 0;
}

bool CSendPropPage1::OnSetActive() {
  // An import on the other page changes this page's values but not its controls, so they are
  // filled again on each activation.
  if (Exists()) Show();
  return true;
}

bool CSendPropPage1::OnKillActive() {
  // RunSenderSheet takes only values, so text still in the controls has to be fetched when the
  // page is left. Leaving is not refused.
  Read();
  return true;
}

void CSendPropPage1::OnImport() {
  RequestSenderData(data_, textPage_);
  // Whatever the answer: both pages take the records as they now are.
  if (auto* sheet = dynamic_cast<CSenderPropSheet*>(Sheet())) {
    // Replaces what was typed on either page, since typed text reaches data_ only after OK.
    for (int i = 0; i < 2; ++i) sheet->pages[i]->values = data_.records[static_cast<size_t>(i)];
  }
  Show();
}

void CSendPropPage1::OnImeOn(int32_t id) {
  if (const int k = ImeIndexOf(id); k >= 0) {
    ime_[static_cast<size_t>(k)].SetOpen(true);
    // Remembered because OnImeOff gets no id when the focus leaves.
    lastIme_ = k;
  }
}

void CSendPropPage1::OnImeOff() {
  if (lastIme_ >= 0) ime_[static_cast<size_t>(lastIme_)].SetOpen(false);
}

// The import click is used up here. Focus changes only switch the input method and then go on to
// the base class, like other messages.
intptr_t CSendPropPage1::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == qvn::WM_COMMAND) {
    const int32_t id = qvn::LOWORD(wParam);
    const uint16_t code = qvn::HIWORD(wParam);
    if (id == kImportButton && code == qvn::BN_CLICKED) {
      OnImport();
      return 0;
    }
    if (ImeIndexOf(id) >= 0 && code == qvn::EN_SETFOCUS) OnImeOn(id);
    if (ImeIndexOf(id) >= 0 && code == qvn::EN_KILLFOCUS) OnImeOff();
  }
  return PropertyPage::WindowProc(msg, wParam, lParam);
}

// ---- CSenderPropSheet ------------------------------------------------------------------

CSenderPropSheet::CSenderPropSheet(QWidget* owner, SenderData& data, uint32_t textPage)
    : qvn::PropertySheet(qvn::Sj("差出人の設定"), owner, {.applyButton = false, .helpButton = true}) {
  setObjectName("CSenderPropSheet");
  SetHelpFile(TsyDll::Instance().helpFile());
  for (int i = 0; i < 2; ++i) {
    pages[i] = new CSendPropPage1(data, i, textPage);
    AddPage(pages[i]);
  }
}

// Gives the text of the record whose page was active on OK, or nothing if the sheet was closed any
// other way; the pages' edits are then dropped.
std::optional<std::string> RunSenderSheet(QWidget* owner, SenderData& data, uint32_t textPage) {
  CSenderPropSheet sheet(owner, data, textPage);
  // Other windows are asked only if there is no text in any record. This must come before the copy
  // into the pages, or they would open without the records received.
  if (SenderRecordsEmpty(data)) RequestSenderData(data, textPage);
  for (int i = 0; i < 2; ++i) sheet.pages[i]->values = data.records[static_cast<size_t>(i)];
  sheet.SetActivePage(data.current);
  if (sheet.DoModal() != qvn::IDOK) return std::nullopt;
  for (int i = 0; i < 2; ++i) {
    SenderRecord r = sheet.pages[i]->values;
    TerminateSenderFields(r);
    data.records[static_cast<size_t>(i)] = r;
  }
  // Remembered so that the next call opens on the same page; a value other than 1 counts as the
  // first.
  data.current = sheet.okPage == 1 ? 1 : 0;
  return SenderText(data.records[static_cast<size_t>(data.current)]);
}

}  // namespace tsly
