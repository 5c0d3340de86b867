/*
 * Keeps a window of sample sentences, read from the text file of the chosen category, and pastes
 * the selected one into the layout or into the text field of a running sheet. Button, combo and
 * list notices reach the dialog as window messages, and so do the requests to draw list rows.
 * Combo rows lead to the folder table through categoryIndex_, and list rows index sentences_, so
 * each pair must be refilled together. The main frame creates the window on first use, afterwards
 * only shows or hides it, and moves it under a modal sheet and back.
 */
#include "sample_text.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cstring>

#include "edit_fields.h"
#include "file_commands.h"
#include "folder_tables.h"
#include "item_dispatch.h"
#include "layout_context.h"
#include "main_frame.h"
#include "qvn/gdi/drawtext.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/system/paths.h"
#include "qvn/system/regular_file.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/window.h"
#include "scale_dialogs.h"
#include "sentences.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_profile.h"

namespace tsly {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString FromSjis(std::string_view s) { return QString::fromStdString(qvn::SjisToUtf8(s)); }

constexpr int32_t kTextFieldId = 1303;  // the text sheet's field
constexpr int kRowsPerPage = 4;
constexpr uint32_t kSelectedColour = 0xFFFF00;  // cyan as a Windows colour value
// No sentence file is larger; anything bigger (or a device) gives an empty list.
constexpr size_t kSampleFileMax = 16u << 20;

// The name and extension of a CP932 path.
std::string FileNameOf(const std::string& sjisPath) {
  // Either separator may end the folder part, and the later one wins: in "C:\a/b.txt" the
  // backslash is at 2 and the slash at 4, so the name starts at 5.
  const size_t slash = qvn::FindLastByte(sjisPath, '/');
  const size_t back = qvn::FindLastByte(sjisPath, '\\');
  size_t cut = std::string::npos;
  if (slash != std::string::npos) cut = slash;
  if (back != std::string::npos && (cut == std::string::npos || back > cut)) cut = back;
  return cut == std::string::npos ? sjisPath : sjisPath.substr(cut + 1);
}

// The date expansion of the dialogs library on a sentence (a buffer of the
// text field's size, as the library expects).
std::string ExpandDates(const std::string& sentence) {
  // One byte more than kSentenceMax leaves room for the terminating zero. The export works in
  // place, so the result is read back from this same buffer.
  char buffer[kSentenceMax + 1] = {};
  qvn::CopyToField(buffer, sizeof buffer, sentence);
  TsyDll& dll = TsyDll::Instance();
  // The export is looked up on each call. When it is null the buffer still holds the plain
  // sentence, which is then returned.
  if (auto* formatString = reinterpret_cast<void (*)(char*, int32_t)>(dll.Export(TsySlot::FormatString)))
    formatString(buffer, 90);
  else
    dll.MissingLibraryStub();
  return qvn::FieldText(buffer, sizeof buffer);
}

// A font of the face at the height (Shift-JIS character set).
uint32_t SentenceFont(int32_t height) {
  // Every field not set below stays zero. The caller owns the handle and has to delete it after
  // selecting it out of the DC.
  qvn::LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = qvn::FW_NORMAL;
  lf.lfCharSet = qvn::SHIFTJIS_CHARSET;
  qvn::CopyToField(lf.lfFaceName, sizeof lf.lfFaceName, qvn::Sj("ＭＳ 明朝"));
  return qvn::CreateFontIndirectA(&lf);
}

}  // namespace

CSampleTextDlg::CSampleTextDlg(CMainFrame* frame) : QDialog(frame), frame_(frame) {
  setObjectName("CSampleTextDlg");
  setWindowTitle(Q("例文"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowContextHelpButtonHint);
  setFont(qvn::QtFontOfFace(qvn::Sj("ＭＳ Ｐゴシック"), 13));  // 10 points

  auto* label = new QLabel(Q("分類(&J)："), this);
  categories_ = new QComboBox(this);
  label->setBuddy(categories_);
  fileName_ = new QLineEdit(this);
  fileName_->setReadOnly(true);
  list_ = new QListWidget(this);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setMinimumSize(320, 240);
  auto* other = new QPushButton(Q("他の例文ﾌｧｲﾙ(&F)..."), this);
  auto* paste = new QPushButton(Q("貼り付け(&P)"), this);
  paste->setDefault(true);
  auto* closeButton = new QPushButton(Q("閉じる"), this);
  auto* help = new QPushButton(Q("ﾍﾙﾌﾟ(&H)"), this);
  // The ids must match those tested in WindowProc and DrawSentence, since notices and draw
  // requests are told apart by id alone.
  const struct {
    QWidget* control;
    int32_t id;
    uint32_t help;
    const char* name;
  } controls[] = {{categories_, 1355, 250, "Categories"}, {fileName_, 1418, 251, "FileName"},
                  {list_, 1356, 252, "Sentences"},        {other, 1357, 254, "OtherFile"},
                  {paste, 1358, 256, "Paste"},            {closeButton, 2, 257, "Close"},
                  {help, 9, 258, "Help"}};
  for (const auto& c : controls) {
    qvn::SetDlgCtrlID(c.control, c.id);
    qvn::SetHelpContext(*c.control, c.help);
    c.control->setObjectName(c.name);
  }
  qvn::SetOwnerDrawFixed(list_, 40);

  auto* grid = new QGridLayout(this);
  grid->addWidget(label, 0, 0);
  grid->addWidget(categories_, 0, 1);
  grid->addWidget(fileName_, 0, 2);
  grid->addWidget(list_, 1, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {other, paste, closeButton, help}) {
    // An auto-default button becomes the default while it has the focus. With that off for the
    // others, Enter keeps meaning Paste.
    if (b != paste) b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  grid->addLayout(buttons, 2, 0, 1, 3);
  grid->setColumnStretch(1, 1);

  // The window's procedure takes its controls' notifications and draws the
  // sentence rows.
  const uint32_t self = qvn::WindowHandleOf(this);
  // The lambda holds a bare this, so the destructor has to take the procedure off the window
  // again.
  qvn::SetWindowProc(self, [this](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
    return WindowProc(h, m, w, l);
  });
  InstallEditorHelp(*this);
  // Filling the combo is silent, so the first category's sentences are loaded by an explicit call.
  FillCategories();
  LoadSentences();
}

CSampleTextDlg::~CSampleTextDlg() { qvn::SetWindowProc(qvn::WindowHandleOf(this), nullptr); }

intptr_t CSampleTextDlg::WindowProc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // The low word of wParam is the control id and the high word the notice code. Both must match,
  // and an unmatched command also ends here with 0.
  if (msg == qvn::WM_COMMAND) {
    const int32_t id = qvn::LOWORD(wParam);
    const uint16_t code = qvn::HIWORD(wParam);
    if (id == 1355 && code == qvn::CBN_SELCHANGE) LoadSentences();
    if (id == 1356 && code == qvn::LBN_DBLCLK) OnPaste();
    if (id == 1357 && code == qvn::BN_CLICKED) OnOtherFile();
    if (id == 1358 && code == qvn::BN_CLICKED) OnPaste();
    if (id == 2 && code == qvn::BN_CLICKED) hide();
    if (id == 9 && code == qvn::BN_CLICKED)
      qvn::Help(hwnd, TsyDll::Instance().helpFile(), qvn::HelpCommand::Context, kHelpTopic);
    return 0;
  }
  // lParam carries the address of the draw structure, so a null one goes to the default procedure.
  // The 1 says the row was drawn.
  if (msg == qvn::WM_DRAWITEM && lParam) {
    DrawSentence(reinterpret_cast<const void*>(lParam));
    return 1;
  }
  return qvn::DefWindowProc(hwnd, msg, wParam, lParam);
}

void CSampleTextDlg::DrawSentence(const void* drawItem) {
  const auto& dis = *static_cast<const qvn::DRAWITEMSTRUCT*>(drawItem);
  // Windows asks with item -1 for an empty list. Compared with size() it becomes a huge unsigned
  // number, so that case leaves here too.
  if (dis.CtlID != 1356 || dis.itemID >= sentences_.size()) return;
  const uint32_t brush = qvn::CreateSolidBrush((dis.itemState & qvn::ODS_SELECTED) ? kSelectedColour : 0xFFFFFF);
  qvn::FillRect(dis.hDC, &dis.rcItem, brush);
  qvn::DeleteObject(brush);
  // Rows are drawn from sentences_, not from the list item's own text, and converted as for
  // horizontal text.
  const std::string text = ConvertText(sentences_[dis.itemID], false);
  qvn::DcRect inset = dis.rcItem;
  inset.left += 2, inset.top += 2, inset.right -= 2, inset.bottom -= 2;
  // The size counts CP932 bytes, so 32 means 16 double-byte characters. A text of 33 bytes goes
  // straight to height 12 without being measured.
  int32_t height = text.size() <= 32 ? 24 : 12;
  const uint32_t format = qvn::DT_WORDBREAK | qvn::DT_NOPREFIX;
  const int32_t count = static_cast<int32_t>(text.size());
  if (height == 24) {  // too big for the row at 24: drawn at 12
    const uint32_t font = SentenceFont(24);
    const uint32_t old = qvn::SelectObject(dis.hDC, font);
    // DT_CALCRECT draws nothing and rewrites the rectangle, so a copy is measured and inset stays
    // whole for the real drawing. In a row 59 high the inset is 55: two lines of 24 (48) fit,
    // three (72) do not and drop the text to 12.
    qvn::DcRect need = inset;
    qvn::DrawTextA(dis.hDC, text.c_str(), count, &need, format | qvn::DT_CALCRECT);
    // A font must not be deleted while a DC has it selected, hence the old one goes back first.
    qvn::SelectObject(dis.hDC, old);
    qvn::DeleteObject(font);
    if (need.bottom - need.top > inset.bottom - inset.top || need.right - need.left > inset.right - inset.left)
      height = 12;
  }
  const uint32_t font = SentenceFont(height);
  const uint32_t old = qvn::SelectObject(dis.hDC, font);
  qvn::SetBkMode(dis.hDC, qvn::TRANSPARENT);
  qvn::SetTextColor(dis.hDC, 0x000000);
  qvn::DrawTextA(dis.hDC, text.c_str(), count, &inset, format);
  qvn::SelectObject(dis.hDC, old);
  qvn::DeleteObject(font);
}

void CSampleTextDlg::FillCategories() {
  // Clearing and adding change the current row. The blocker keeps the combo quiet meanwhile, so
  // callers load the sentences themselves afterwards.
  const QSignalBlocker quiet(categories_);
  categories_->clear();
  categoryIndex_.clear();
  for (int32_t i = 0; i < kFolderEntries; ++i) {
    const char* path = TextFolderPath(i);
    // Unused table entries get no row, so row and table index can differ: with entries 0 and 2 in
    // use, categoryIndex_ is {0, 2} and row 1 means entry 2.
    if (!path || !*path) continue;
    const char* title = TextFolderTitle(i);
    categories_->addItem(FromSjis(title ? title : path));
    categoryIndex_.push_back(i);
  }
  categories_->setCurrentIndex(categories_->count() > 0 ? 0 : -1);
}

std::string CSampleTextDlg::CategoryPath(int row) const {
  // A row outside the list, such as the -1 of an empty combo, gives an empty path, which
  // LoadSentences treats as no file.
  if (row < 0 || static_cast<size_t>(row) >= categoryIndex_.size()) return {};
  const char* path = TextFolderPath(categoryIndex_[static_cast<size_t>(row)]);
  return path ? FullSamplePath(path) : std::string();
}

std::string CSampleTextDlg::FullSamplePath(const std::string& path) {
  if (path.empty()) return {};
  // A rooted path is taken as it is. Others are resolved against the program folder, and the
  // result is empty when that folder has no CP932 form.
  if (IsRootedPath(path.c_str())) return path;
  const std::optional<std::string> base = qvn::SjisFromNativePath(qvn::ProgramFolder());
  return base ? MakeFullPath(path.c_str(), *base) : std::string();
}

void CSampleTextDlg::LoadSentences() {
  const int row = categories_->currentIndex();
  if (row < 0) return;
  list_->clear();
  sentences_.clear();
  // Before the first show the viewport has no laid-out height yet, so the minimum height stands
  // in: 240 - 4 = 236, and a quarter of it gives rows of 59. The lower bound of 1 keeps the height
  // positive for a tiny viewport.
  const int listHeight = list_->isVisible() ? list_->viewport()->height() : list_->minimumHeight() - 4;
  const int rowHeight = std::max(1, listHeight / kRowsPerPage);
  qvn::SendMessage(qvn::WindowHandleOf(list_), qvn::LB_SETITEMHEIGHT, 0, rowHeight);
  const std::string path = CategoryPath(row);
  std::string bytes;
  // Read by its full path: the working directory is never changed. Only a
  // regular file of sane size is read; a device or a pipe gives an empty list.
  if (path.empty() || !qvn::ReadRegularFile(qvn::NativePathFromSjis(path), bytes, kSampleFileMax)) {
    fileName_->clear();
    return;
  }
  // sentences_ is filled before the rows are added because drawing a row looks its text up there.
  // ReadSentences receives the date expansion as a callback.
  sentences_ = ReadSentences(bytes, ExpandDates);
  for (const std::string& s : sentences_) list_->addItem(FromSjis(s));
  fileName_->setText(FromSjis(FileNameOf(path)));
  // With a row selected from the start, Paste works without a click in the list first.
  if (!sentences_.empty()) list_->setCurrentRow(0);
}

void CSampleTextDlg::OpenFile(const std::string& sjisPath) {
  // The table is kept across runs: a device or a pipe never goes into it.
  const std::string full = FullSamplePath(sjisPath);
  if (full.empty() || !qvn::IsRegularFile(qvn::NativePathFromSjis(full))) return;
  // The path serves as its own title and is stored as given, not in its full form. Inserting first
  // matters: FillCategories selects row 0, so LoadSentences then reads this very file.
  TextFolderInsertFirst(sjisPath.c_str(), sjisPath.c_str());
  FillCategories();
  LoadSentences();
}

std::string CSampleTextDlg::fileNameShown() const { return qvn::Utf8ToSjisLossy(fileName_->text().toStdString()); }

void CSampleTextDlg::SetTarget(QPlainTextEdit* field) { target_ = field; }

void CSampleTextDlg::OnPaste() {
  const int row = list_->currentRow();
  // Nothing selected gives row -1, and the paste does nothing.
  if (row < 0 || static_cast<size_t>(row) >= sentences_.size()) return;
  const std::string& sentence = sentences_[static_cast<size_t>(row)];
  // Frame, document and context may each be absent. The sheet's field can still take a paste
  // without a context, the layout cannot.
  LayoutContext* context = frame_ && frame_->document() ? frame_->document()->context() : nullptr;
  if (target_) {
    // While the sheet runs its field takes the paste whichever page is in
    // front (the item behind the sheet is the sheet's to change). The sheet
    // takes the field's text over from the posted change notice; no undo
    // step here.
    const bool vertical = PasteVertical(context ? LayoutCurrentPage(context) : nullptr);
    {
      // The field's own change signal is held back, so the sheet hears of the paste through the
      // message posted below, after this function has returned.
      const QSignalBlocker quiet(target_.data());
      // The cut comes after the conversion, because the limit applies to the bytes that reach the
      // field.
      SetFieldTextSjis(target_, CutSjis(ConvertText(sentence, vertical), kSentenceMax));
    }
    if (QWidget* page = target_->parentWidget())
      qvn::PostMessage(qvn::WindowHandleOf(page), qvn::WM_COMMAND, qvn::MAKEWPARAM(kTextFieldId, qvn::EN_CHANGE),
                       static_cast<intptr_t>(qvn::WindowHandleOf(target_)));
    return;
  }
  if (!context) return;
  // Only a paste into the layout is reported to the frame, which then marks the document modified
  // and repaints.
  PasteSentence(context, sentence);
  if (frame_) frame_->SamplePasted();
}

void CSampleTextDlg::OnOtherFile() {
  QFileDialog dialog(this, Q("ﾌｧｲﾙを開く"), QString::fromStdString(DefaultFileFolder()), Q("例文ﾌｧｲﾙ(*.txt)"));
  dialog.setObjectName("SampleFileDialog");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // Read-only keeps the dialog from renaming, deleting or creating anything in the folder.
  dialog.setOption(QFileDialog::ReadOnly);
  if (qvn::RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::optional<std::string> path = qvn::SjisFromNativePath(dialog.selectedFiles().first().toStdString());
  // A name that cannot be written in CP932 is dropped without a message, as the folder table holds
  // CP932 paths.
  if (path) OpenFile(*path);
}

void CSampleTextDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  KeepWindowOnScreen(*this);
  list_->setFocus();
  if (frame_) frame_->UpdateCommandUI();
}

void CSampleTextDlg::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (frame_) frame_->UpdateCommandUI();
}

// "閉じる", Escape and the caption's close only hide the window.
void CSampleTextDlg::reject() { hide(); }

// Refusing the event keeps Qt from closing the dialog. The list and its selection are still there
// at the next show.
void CSampleTextDlg::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
}

// ---- the frame's side --------------------------------------------------------------------

CSampleTextDlg* CMainFrame::EnsureSampleText() {
  // The frame is the parent, so Qt deletes the window with it. The pointer is null until the first
  // use.
  if (!sampleText_) sampleText_ = new CSampleTextDlg(this);
  return sampleText_;
}

// Asking never creates the window.
bool CMainFrame::SampleTextVisible() const { return sampleText_ && sampleText_->isVisible(); }

void CMainFrame::OnSampleText() {
  CSampleTextDlg* window = EnsureSampleText();
  if (window->isVisible()) {
    window->hide();
    return;
  }
  window->setEnabled(true);
  window->show();
  window->raise();
}

bool CMainFrame::OpenSampleFile(const std::string& nativePath) {
  const std::optional<std::string> sjis = qvn::SjisFromNativePath(nativePath);
  // False means only that the path has no CP932 form. True says it was handed on, not that
  // sentences were found in it.
  if (!sjis) return false;
  CSampleTextDlg* window = EnsureSampleText();
  // Shown before the file is opened, so that LoadSentences takes the row height from the real
  // viewport.
  if (!window->isVisible()) {
    window->setEnabled(true);
    window->show();
  }
  window->OpenFile(*sjis);
  return true;
}

// A sheet passes its field when it starts and null before it is destroyed. Without a sample window
// there is nothing to redirect.
void CMainFrame::SetSampleTarget(QPlainTextEdit* field) {
  if (!sampleText_) return;
  if (!field) {
    sampleText_->SetTarget(nullptr);
    // Back under the frame before the sheet that held it goes.
    if (sampleText_->parentWidget() != this) {
      // Qt deletes children with their parent, so a window left under the sheet would go with it
      // and leave sampleText_ dangling. setParent also hides the window, hence visibility and
      // position are noted first and restored after.
      const bool shown = sampleText_->isVisible();
      const QPoint at = sampleText_->pos();
      sampleText_->setParent(this, sampleText_->windowFlags());
      sampleText_->move(at);
      if (shown) sampleText_->show();
    }
    return;
  }
  if (!sampleText_->isVisible()) return;
  sampleText_->SetTarget(field);
  // While the modal sheet runs, the window stays usable as a window of the
  // sheet (a modal window blocks every window but its own).
  QWidget* sheet = field->window();
  // No move is needed when the field sits in the frame itself or the window already belongs to
  // this sheet.
  if (sheet && sheet != this && sampleText_->parentWidget() != sheet) {
    const QPoint at = sampleText_->pos();
    // The flags are passed along because setParent without them would turn the window into a plain
    // child inside the sheet.
    sampleText_->setParent(sheet, sampleText_->windowFlags());
    sampleText_->move(at);
    sampleText_->show();
  }
  sampleText_->setEnabled(true);
}

// Runs after a sentence went into the layout. A paste into a sheet's field does not come here, as
// the sheet applies its own text.
void CMainFrame::SamplePasted() {
  doc_->SetModifiedFlag(true);
  Repaint();
  UpdateFontCombos();
}

}  // namespace tsly
