/*
 * Runs two modal dialogs on text that the caller passes in fixed CP932 buffers. The exported
 * functions at the end copy the buffers into a form, run it, and copy the form's state back for
 * any nonzero result, so Cancel writes back too. In the group editor, entry i of lbPath_ and line
 * i of CBGroup describe the same group, so whatever adds, removes or reorders one must do the same
 * to the other. Add and update take the folder through ResolveGroupFolder, Fits and
 * CheckGroupFolder before they touch the list. The second dialog only collects three texts.
 */
#include "grpdlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "chdirdlg.h"
#include "folderlist.h"
#include "helpfile.h"
#include "libapp.h"
#include "msgdlg.h"
#include "placement.h"
#include "qvn/boundary.h"
#include "qvn/imaging.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"

namespace qvn::dialogs {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
// Widgets hold Unicode while entries and caller buffers hold CP932; text enters the widgets here
// and leaves them through SjisOf.
QString FromSjis(std::string_view s) { return QString::fromStdString(SjisToUtf8(s)); }
// CP932 of a typed text; a character without a CP932 form becomes '?'
// (such a name reads as another and is refused as a folder below).
std::string SjisOf(const QString& s) { return Utf8ToSjisLossy(s.toStdString()); }

// The last argument is false because no answer is read; CheckGroupFolder passes true and compares
// the result with IDOK.
void Warn(const char* utf8) { shared::MessageDlg(Sj(utf8), shared::MsgDlgType::Warning, false); }
void Inform(const char* utf8) { shared::MessageDlg(Sj(utf8), shared::MsgDlgType::Information, false); }

constexpr const char* kKindTitles[TMntGrpDlg1::kKindNames] = {"画像ﾌｧｲﾙ", "QV-10", "Photo CD", "ｲﾗｽﾄ(CD-ROM)",
                                                               "QV-100"};
constexpr uint32_t kNewGrpDlgHelp = 3060;
constexpr uint32_t kNewGrpHelpButtonTopic = 3030;

// With auto-default off, Enter goes to the dialog's default button even when another button has
// the focus. The parent widget owns the button.
QPushButton* Button(QWidget* parent, const char* name, const char* caption, uint32_t help) {
  auto* b = new QPushButton(Q(caption), parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  SetHelpContext(*b, help);
  return b;
}

// Makes the folder with its missing parents; a failure is reported as the
// folder dialog reports one.
bool MakeFolder(const std::string& folderSjis) {
  std::error_code error;
  const std::string native = NativePathFromSjis(folderSjis);
  // create_directories returns false for a folder that already exists, so the second test decides
  // whether the folder is there now.
  if (std::filesystem::create_directories(native, error) || IsDirectory(native)) return true;
  // The system's error number is shown, 13 giving "I/O error 13"; EIO stands in when the failure
  // left no number.
  shared::MessageDlg(SjisOf(QStringLiteral("I/O error %1").arg(error.value() ? error.value() : EIO)),
                     shared::MsgDlgType::Error, false);
  return false;
}

}  // namespace

bool CheckGroupFolder(int32_t kind, const std::string& folderSjis) {
  if (kind == kGroupKindPhotoCd) return true;
  if (folderSjis.empty()) {
    Warn("ﾌｫﾙﾀﾞを指定してください。");
    return false;
  }
  // The resolved path is tested and created, while the question below quotes the folder as it was
  // passed. With "photos" the user reads "photos" and the folder is made below the data folder.
  const std::string full = ResolveGroupFolder(folderSjis);
  if (IsDirectory(NativePathFromSjis(full))) return true;
  const std::string question = std::string(Sj("「")) + folderSjis + Sj("」のﾌｫﾙﾀﾞがありません。作成しますか？");
  // Declining makes the check fail without creating anything, so callers must leave their entry or
  // field alone.
  if (shared::MessageDlg(question, shared::MsgDlgType::Warning, true) != IDOK) return false;
  return MakeFolder(full);
}

// ---- TMntGrpDlg1 ----------------------------------------------------------------------------

TMntGrpDlg1::TMntGrpDlg1(QWidget* parent, std::vector<GroupEntry> groups, const std::string& currentSjis,
                         int32_t max)
    : QDialog(parent), lbPath_(std::move(groups)), max_(max), img1_(std::make_unique<ImagingControl>()) {
  setObjectName("TMntGrpDlg1");
  setWindowTitle(Q("読み込み先の設定"));
  setWindowFlags((windowFlags() | Qt::WindowContextHelpButtonHint) & ~Qt::WindowMinMaxButtonsHint);

  cbGroup_ = new QComboBox(this);
  cbGroup_->setObjectName("CBGroup");
  cbGroup_->setEditable(true);
  // Enter in an editable combo box would otherwise insert a line that has no entry in lbPath_ and
  // shift the two out of step.
  cbGroup_->setInsertPolicy(QComboBox::NoInsert);
  SetHelpContext(*cbGroup_, 1065);
  cbKind_ = new QComboBox(this);
  cbKind_->setObjectName("CBKind");
  SetHelpContext(*cbKind_, 1066);
  for (const char* k : kKindTitles) cbKind_->addItem(Q(k));
  eDirectory_ = new QLineEdit(this);
  eDirectory_->setObjectName("EDirectory");
  SetHelpContext(*eDirectory_, 1067);
  auto* memo = new QPlainTextEdit(this);
  memo->setObjectName("Memo1");
  memo->setReadOnly(true);
  memo->setPlainText(Q("ｲﾗｽﾄﾊﾟﾈﾙ上の分類名称とその分類名称に対応する画像ﾃﾞｰﾀの種類を\n"
                       "設定します。ﾌｫﾙﾀﾞ名には、読み込んだ画像ﾃﾞｰﾀを保存するﾌｫﾙﾀﾞを選択\n"
                       "します。ｲﾗｽﾄﾊﾟﾈﾙで分類を選択すると、ここで設定されたﾌｫﾙﾀﾞより画像\n"
                       "ﾃﾞｰﾀを読み込んでｲﾗｽﾄﾊﾟﾈﾙに表示します。"));
  // Height for the four lines of text plus 12 pixels: a line spacing of 16 gives 76. Wrapping is
  // off so that the text stays at four lines.
  memo->setFixedHeight(memo->fontMetrics().lineSpacing() * 4 + 12);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);

  QPushButton* browse = Button(this, "BBBrowse", "参照(&B)...", 1062);
  QPushButton* add = Button(this, "BBNew", "追加(&A)", 15);
  QPushButton* apply = Button(this, "BBApply", "更新(&U)", 13);
  QPushButton* remove = Button(this, "BBDelete", "削除(&D)", 14);
  QPushButton* ok = Button(this, "BOk", "OK", 10);
  ok->setDefault(true);
  QPushButton* cancel = Button(this, "BCancel", "ｷｬﾝｾﾙ", 11);
  QPushButton* help = Button(this, "BHelp", "ﾍﾙﾌﾟ(&H)", 12);  // does nothing

  auto* grid = new QGridLayout;
  auto label = [&](const char* text, QWidget* buddy, int row) {
    auto* l = new QLabel(Q(text), this);
    // The buddy gets the focus when the label's mnemonic, such as Alt+G, is pressed.
    l->setBuddy(buddy);
    grid->addWidget(l, row, 0);
    grid->addWidget(buddy, row, 1);
  };
  label("分類名(&G)：", cbGroup_, 0);
  label("種類(&K)：", cbKind_, 1);
  label("ﾌｫﾙﾀﾞ名(&F)：", eDirectory_, 2);
  grid->addWidget(browse, 2, 2);
  auto* edits = new QHBoxLayout;
  for (QPushButton* b : {add, apply, remove}) edits->addWidget(b);
  edits->addStretch(1);
  grid->addLayout(edits, 3, 1, 1, 2);
  auto* right = new QVBoxLayout;
  for (QPushButton* b : {ok, cancel, help}) right->addWidget(b);
  right->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addLayout(grid, 1);
  top->addLayout(right);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top);
  all->addWidget(memo);
  eDirectory_->setMinimumWidth(260);

  // activated comes from a choice by the user and not from setCurrentIndex, so the methods below
  // can select lines without calling these handlers again.
  connect(cbGroup_, &QComboBox::activated, this, [this](int i) { GroupChosen(i); });
  connect(cbKind_, &QComboBox::activated, this, [this](int i) { KindChosen(i); });
  connect(browse, &QPushButton::clicked, this, [this] { BBBrowseClick(); });
  connect(add, &QPushButton::clicked, this, [this] { BBNewClick(); });
  connect(apply, &QPushButton::clicked, this, [this] { BBApplyClick(); });
  connect(remove, &QPushButton::clicked, this, [this] { BBDeleteClick(); });
  connect(ok, &QPushButton::clicked, this, [this] { OkClicked(); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(kResultCancel); });

  // Steps 3 and 4 of the call: the list, "その他" on the data folder when it
  // is empty, and the current group selected.
  if (lbPath_.empty()) lbPath_.push_back({Sj("その他"), GroupDataFolder(), 0});
  for (const GroupEntry& g : lbPath_) cbGroup_->addItem(FromSjis(g.name));
  // When no name matches, the first group is selected. Index 0 is valid because the list has at
  // least one entry by now.
  int selected = 0;
  for (size_t i = 0; i < lbPath_.size(); ++i)
    if (lbPath_[i].name == currentSjis) {
      selected = static_cast<int>(i);
      break;
    }
  cbGroup_->setCurrentIndex(selected);
  // A TWAIN group finds no line yet, as the sources are not listed before the dialog is shown;
  // showEvent repeats this call.
  ShowKindOf(selected);
  // A TWAIN group's name is locked because ShowKindOf finds its source by that name.
  cbGroup_->setEnabled(lbPath_[static_cast<size_t>(selected)].kind < kGroupKindTwain);
  const GroupEntry& g = lbPath_[static_cast<size_t>(selected)];
  // This can put up a warning or a question before the dialog itself is visible. A refused folder
  // leaves EDirectory empty.
  if (CheckGroupFolder(g.kind, g.path)) eDirectory_->setText(FromSjis(g.path));

  FixDialogSize(*this);
  InstallF1Help(*this, [](uint32_t context) { shared::AppOnHelp(HelpCommand::Context, context); });
  ok->setFocus();
}

TMntGrpDlg1::~TMntGrpDlg1() = default;

std::string TMntGrpDlg1::groupText() const { return SjisOf(cbGroup_->currentText()); }

int32_t TMntGrpDlg1::SelectedKind() const {
  const int k = cbKind_->currentIndex();
  return k >= 0 && k < kKindNames ? k : kGroupKindTwain;
}

void TMntGrpDlg1::ShowKindOf(int index) {
  if (index < 0 || static_cast<size_t>(index) >= lbPath_.size()) return;
  const GroupEntry& g = lbPath_[static_cast<size_t>(index)];
  if (g.kind < kGroupKindTwain) {
    cbKind_->setCurrentIndex(g.kind);
  } else {
    const int line = cbKind_->findText(FromSjis(g.name), Qt::MatchExactly);
    cbKind_->setCurrentIndex(line >= kKindNames ? line : -1);
  }
}

void TMntGrpDlg1::ListTwainSources() {
  if (sourcesListed_) return;
  // Set before the work, since the event processing below may run handlers that come back here,
  // and a second pass would append the sources twice.
  sourcesListed_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ProcessPendingEvents();
  // The control's error setting is changed only for this query and put back below.
  const bool errors = img1_->enableMethodErrors();
  img1_->setEnableMethodErrors(false);
  // A nonzero result leaves CBKind with the fixed kinds alone.
  if (img1_->twainListSources(WindowHandleOf(this)) == 0)
    for (int16_t i = 0; i < img1_->twainSourceCount(); ++i) cbKind_->addItem(FromSjis(img1_->twainSourceNameAt(i)));
  img1_->setEnableMethodErrors(errors);
  QApplication::restoreOverrideCursor();
}

void TMntGrpDlg1::showEvent(QShowEvent* event) {
  // Listing the sources needs this window's handle, so it waits until the dialog is shown. Later
  // shows skip the listing but still refresh the kind.
  QDialog::showEvent(event);
  shared::CenterOnOwner(this);
  // The activation's work: the TWAIN sources once, then the group's kind.
  ListTwainSources();
  ShowKindOf(cbGroup_->currentIndex());
}

void TMntGrpDlg1::ShowGroup(int index) {
  if (index < 0 || static_cast<size_t>(index) >= lbPath_.size()) return;
  const GroupEntry& g = lbPath_[static_cast<size_t>(index)];
  ShowKindOf(index);
  cbGroup_->setEnabled(g.kind < kGroupKindTwain);
  // A refused folder leaves the text of EDirectory as it was.
  if (CheckGroupFolder(g.kind, g.path)) eDirectory_->setText(FromSjis(g.path));
}

void TMntGrpDlg1::GroupChosen(int index) { ShowGroup(index); }

void TMntGrpDlg1::KindChosen(int index) {
  if (index < 0) return;
  if (index < kKindNames) {
    // A fixed kind puts no demand on the name, so it can be edited again after a TWAIN source had
    // locked it.
    cbGroup_->setEnabled(true);
    return;
  }
  // A TWAIN source: the group keeps the source's name.
  const QString source = cbKind_->itemText(index);
  const int group = cbGroup_->findText(source, Qt::MatchExactly);
  // An existing group of that name becomes current, so update and delete act on it. Otherwise the
  // earlier line stays current and only the edit text changes: update then renames that group, and
  // add makes a new one.
  if (group >= 0) cbGroup_->setCurrentIndex(group);
  cbGroup_->setEditText(source);
  cbGroup_->setEnabled(false);
}

bool TMntGrpDlg1::Fits(const std::string& text, bool isName) const {
  // The limit counts CP932 bytes, not characters: 127 double-byte characters are 254 bytes and
  // pass, 128 are 256 and are refused. With the terminator, 255 bytes fill a 256-byte buffer.
  if (text.size() <= kGroupTextMax) return true;
  Warn(isName ? "分類名は255ﾊﾞｲﾄ以内で指定してください。" : "ﾌｫﾙﾀﾞ名は255ﾊﾞｲﾄ以内で指定してください。");
  return false;
}

void TMntGrpDlg1::BBNewClick() {
  // All tests come before the first change, so a refusal at any step leaves both the list and the
  // combo box untouched.
  const std::string name = groupText();
  if (!name.empty() && cbGroup_->findText(cbGroup_->currentText(), Qt::MatchExactly) >= 0) {
    Warn("この分類はすでにあります。");
    return;
  }
  if (name.empty()) {
    Warn("分類を指定してください。");
    return;
  }
  // max_ is the size of the caller's array, and WriteGroupRecords would drop an entry beyond it.
  // With max 20, the 21st group is refused. The signed comparison also makes a negative max refuse
  // every addition.
  if (static_cast<int64_t>(lbPath_.size()) >= max_) {
    Warn("これ以上分類を追加できません");
    return;
  }
  // Resolved before the length test because the full path is what gets stored; a short relative
  // name can exceed the limit once the data folder is put in front.
  const std::string folder = ResolveGroupFolder(SjisOf(eDirectory_->text()));
  if (!Fits(name, true) || !Fits(folder, false)) return;
  const int32_t kind = SelectedKind();
  if (!CheckGroupFolder(kind, folder)) return;
  // Both additions go to the end, which gives the entry and its line the same index.
  lbPath_.push_back({name, folder, kind});
  cbGroup_->addItem(cbGroup_->currentText());
  Inform("分類を追加しました");
}

void TMntGrpDlg1::BBApplyClick() {
  const std::string name = groupText();
  if (name.empty()) {
    Warn("分類を指定してください。");
    return;
  }
  // This is the line last selected, not a search for the typed name, so typing over a name and
  // updating renames that group. It is -1 once the last group has been deleted.
  const int index = cbGroup_->currentIndex();
  if (index < 0) return;
  const std::string typed = SjisOf(eDirectory_->text());
  const std::string folder = typed.empty() ? GroupDataFolder() : ResolveGroupFolder(typed);
  if (!Fits(name, true) || !Fits(folder, false)) return;
  const int32_t kind = SelectedKind();
  // Checked as typed: an empty folder is refused for a kind that needs one
  // (the data folder stands in only for a kind that needs none).
  if (!CheckGroupFolder(kind, typed.empty() ? typed : folder)) return;
  lbPath_[static_cast<size_t>(index)] = {name, folder, kind};
  // Read before the line changes and set again afterwards, so the edit field ends with exactly
  // what the user typed.
  const QString text = cbGroup_->currentText();
  cbGroup_->setItemText(index, text);
  cbGroup_->setEditText(text);
  Inform("分類を更新しました");
}

void TMntGrpDlg1::BBDeleteClick() {
  if (groupText().empty()) {
    Warn("分類を指定してください。");
    return;
  }
  const int index = cbGroup_->currentIndex();
  if (index < 0 || static_cast<size_t>(index) >= lbPath_.size()) return;
  // The entry and the line go together; every later group moves down by one in both.
  lbPath_.erase(lbPath_.begin() + index);
  cbGroup_->removeItem(index);
  if (lbPath_.empty()) {
    // With -1 as the current line, update and delete return early until a group is added or
    // selected.
    cbGroup_->setCurrentIndex(-1);
    cbGroup_->setEditText(QString());
    eDirectory_->clear();
    Inform("分類を削除しました");
    return;
  }
  // The group that followed takes over, or the new last one: deleting index 1 of 5 selects 1
  // again, deleting index 4 selects min(4, 3) = 3.
  const int next = std::min(index, static_cast<int>(lbPath_.size()) - 1);
  cbGroup_->setCurrentIndex(next);
  const GroupEntry& g = lbPath_[static_cast<size_t>(next)];
  ShowKindOf(next);
  cbGroup_->setEnabled(g.kind < kGroupKindTwain);
  // The group is already gone whatever this check returns; the folder text and the closing message
  // depend on the next group's folder passing.
  if (CheckGroupFolder(g.kind, g.path)) {
    eDirectory_->setText(FromSjis(g.path));
    Inform("分類を削除しました");
  }
}

void TMntGrpDlg1::BBBrowseClick() {
  char buffer[260] = {};
  // The folder dialog starts from the current folder and returns its choice in the same buffer; a
  // result other than 1 leaves EDirectory alone.
  CopyToField(buffer, sizeof buffer, ".\\");
  if (DoChgDirDlg(buffer) != 1) return;
  const std::string chosen = FieldText(buffer, sizeof buffer);
  // The 260-byte buffer can carry more than the 255 bytes an entry may have.
  if (!Fits(chosen, false)) return;
  // Only the field changes; the group takes the folder on add or update.
  eDirectory_->setText(FromSjis(chosen));
}

void TMntGrpDlg1::OkClicked() {
  // Only the name is tested, as it goes back into the caller's 256-byte buffer. Edits not yet
  // added or updated do not enter the list.
  if (!Fits(groupText(), true)) return;
  done(kResultOk);
}

// Escape and closing the window arrive here. The base class would end with 0, which DoMntGrpDlg
// treats as a dialog that did not run, and the list would not be written back.
void TMntGrpDlg1::reject() { done(kResultCancel); }

// ---- TNewGrpDlg1 ----------------------------------------------------------------------------

TNewGrpDlg1::TNewGrpDlg1(QWidget* parent, const std::string& newFolder, const std::string& newGroup,
                         const std::string& folder)
    : QDialog(parent) {
  setObjectName("TNewGrpDlg1");
  setWindowTitle(Q("新規ｸﾞﾙｰﾌﾟ作成"));
  setWindowFlags((windowFlags() | Qt::WindowContextHelpButtonHint) & ~Qt::WindowMinMaxButtonsHint);
  SetHelpContext(*this, kNewGrpDlgHelp);

  eNewGrp_ = new QLineEdit(this);
  eNewGrp_->setObjectName("ENewGrp");
  SetHelpContext(*eNewGrp_, 170);
  eNewDir_ = new QLineEdit(this);
  eNewDir_->setObjectName("ENewDir");
  SetHelpContext(*eNewDir_, 171);
  list_ = new shared::FolderListBox(this);
  list_->setObjectName("DirectoryListBox1");
  SetHelpContext(*list_, 173);
  list_->setMinimumSize(240, 160);
  folderLabel_ = new QLabel(this);
  folderLabel_->setObjectName("DirLabel");
  // Set before the first setDirectory at the end of the constructor, so that the label can follow
  // from the initial folder on.
  list_->onChanged = [this](const QString& dir) { folderLabel_->setText(dir); };
  QComboBox* drives = shared::MakeDriveComboBox(this, list_);
  SetHelpContext(*drives, 174);
  QPushButton* ok = Button(this, "BtnOK", "OK", 175);
  ok->setDefault(true);
  QPushButton* cancel = Button(this, "Button1", "ｷｬﾝｾﾙ", 176);
  QPushButton* help = Button(this, "Button2", "ﾍﾙﾌﾟ(&H)", 177);

  auto* left = new QVBoxLayout;
  auto labelled = [&](const char* text, QWidget* buddy) {
    auto* l = new QLabel(Q(text), this);
    l->setBuddy(buddy);
    left->addWidget(l);
    left->addWidget(buddy);
  };
  labelled("新規ｸﾞﾙｰﾌﾟ名(&G):", eNewGrp_);
  labelled("新規ﾌｫﾙﾀﾞ名(&R):", eNewDir_);
  auto* listLabel = new QLabel(Q("ﾌｫﾙﾀﾞ(&D):"), this);
  listLabel->setBuddy(list_);
  left->addWidget(listLabel);
  left->addWidget(folderLabel_);
  left->addWidget(list_, 1);
  labelled("ﾄﾞﾗｲﾌﾞ名(&V):", drives);
  auto* right = new QVBoxLayout;
  for (QPushButton* b : {ok, cancel, help}) right->addWidget(b);
  right->addStretch(1);
  auto* top = new QHBoxLayout(this);
  top->addLayout(left, 1);
  top->addLayout(right);

  connect(ok, &QPushButton::clicked, this, [this] { OkClicked(); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(kResultCancel); });
  connect(help, &QPushButton::clicked, this, [] { shared::AppOnHelp(HelpCommand::Context, kNewGrpHelpButtonTopic); });

  eNewDir_->setText(FromSjis(newFolder));
  eNewGrp_->setText(FromSjis(newGroup));
  // The folder (a relative one below the data folder); else the data folder.
  const std::string full = ResolveGroupFolder(folder);
  // An empty folder skips the first setDirectory; one that the list does not accept falls through
  // to the data folder as well. DataFolder is already a native path and needs no conversion.
  if (full.empty() || !list_->setDirectory(QString::fromStdString(NativePathFromSjis(full))))
    list_->setDirectory(QString::fromStdString(DataFolder()));
  FixDialogSize(*this);
  InstallF1Help(*this, [](uint32_t context) { shared::AppOnHelp(HelpCommand::Context, context); });
}

std::string TNewGrpDlg1::newFolder() const { return SjisOf(eNewDir_->text()); }
std::string TNewGrpDlg1::newGroup() const { return SjisOf(eNewGrp_->text()); }
std::string TNewGrpDlg1::folder() const {
  // A folder without a CP932 form gives an empty string, and that is what the caller's buffer then
  // receives.
  return SjisFromNativePath(list_->directory().toStdString()).value_or(std::string());
}

void TNewGrpDlg1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  shared::CenterOnOwner(this);
}

void TNewGrpDlg1::OkClicked() {
  // Only lengths are tested: empty texts and missing folders pass, and the caller has to deal with
  // them. A refusal keeps the form open.
  if (newFolder().size() > kGroupTextMax || folder().size() > kGroupTextMax) {
    Warn("ﾌｫﾙﾀﾞ名は255ﾊﾞｲﾄ以内で指定してください。");
    return;
  }
  if (newGroup().size() > kGroupTextMax) {
    Warn("分類名は255ﾊﾞｲﾄ以内で指定してください。");
    return;
  }
  done(kResultOk);
}

// As in the other dialog, keeps Escape and closing apart from 0, so the texts are still copied
// back.
void TNewGrpDlg1::reject() { done(kResultCancel); }

}  // namespace qvn::dialogs

using namespace qvn;

QVN_API int16_t DoMntGrpDlg(TGroupRec* groups, char* current, int32_t max) {
  return AtBoundary<int16_t>(int16_t{0}, [&]() -> int16_t {
    EnsureApplication();
    shared::RememberForegroundWindow();
    // A null or empty name matches no entry, as ReadGroupRecords stops at an empty one, so the
    // first group is selected.
    const std::string currentName = current ? FieldText(current, 256) : std::string();
    auto form = std::make_unique<dialogs::TMntGrpDlg1>(shared::FormParent(), dialogs::ReadGroupRecords(groups, max),
                                                      currentName, max);
    shared::TheLibraryApp().adopt(form.get());
    const int result = RunModal(*form);
    // Changes made with add, update and delete are already in the list, and Cancel does not undo
    // them.
    if (result != 0) {
      dialogs::WriteGroupRecords(groups, max, form->groups());
      const std::string text = form->groupText();
      // Cancel skips the length test of OkClicked, so the text may be too long here; the caller's
      // name then stays as it was.
      if (current && text.size() <= dialogs::kGroupTextMax) CopyToField(current, 256, text);
    }
    return static_cast<int16_t>(result);
  });
}

QVN_API int32_t DoNewGrpDlg(char* newFolder, char* newGroup, char* folder) {
  return AtBoundary<int32_t>(0, [&]() -> int32_t {
    EnsureApplication();
    shared::RememberForegroundWindow();
    // A null buffer reads as an empty text here and is skipped when the results are copied back.
    auto text = [](const char* b) { return b ? FieldText(b, 256) : std::string(); };
    auto form = std::make_unique<dialogs::TNewGrpDlg1>(shared::FormParent(), text(newFolder), text(newGroup),
                                                      text(folder));
    shared::TheLibraryApp().adopt(form.get());
    const int result = RunModal(*form);
    if (result != 0) {
      // A text over 255 bytes (left in a cancelled form) is not cut into
      // the buffer: the buffer keeps what it held.
      auto back = [](char* buffer, const std::string& text) {
        if (buffer && text.size() <= dialogs::kGroupTextMax) CopyToField(buffer, 256, text);
      };
      back(newFolder, form->newFolder());
      back(newGroup, form->newGroup());
      back(folder, form->folder());
    }
    return result;
  });
}
