/*
 * Builds the settings dialog and moves values between its widgets and the album block it is
 * editing. Showing the form fills the widgets from the block; OK checks the folder, writes the
 * block and closes with 1, while other ways out leave the block untouched. Nothing is stored here:
 * the caller saves the block after an accepted run. Widget text is Unicode and block text is
 * CP932, so each value is converted on its way in or out.
 */
#include "twainform.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "helperlib.h"
#include "qvn/imaging.h"
#include "qvn/picsource.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/forms.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "settings.h"  // the folder plug-in's folder checks
#include "twainplugin.h"
#include "twainsettings.h"

namespace snptwain {

namespace {

// Q takes CP932 text from blocks and the imaging control, U takes the UTF-8 literals of this
// source, and S goes back to CP932, where characters without a CP932 form are lost.
QString Q(std::string_view sjis) { return QString::fromStdU16String(qvn::SjisToUtf16(sjis)); }
QString U(const char* utf8) { return QString::fromUtf8(utf8); }
std::string S(const QString& text) { return qvn::Utf8ToSjisLossy(text.toStdString()); }

constexpr uint32_t kFormHelp = 540;

// Why a typed save folder cannot be stored, for the user (CP932).
std::string FolderRefusal(snpfile::FolderCheck check) {
  // BBOkClick calls this only for a failed check, so Ok just leads to the empty text. The length
  // limit in the message is taken from kMaxSaveFolderBytes and follows that constant.
  switch (check) {
    case snpfile::FolderCheck::TooLong:
      return std::string(qvn::Sj("読んだﾃﾞｰﾀを保存して置く場所が長すぎます。")) + "\r\n" + qvn::Sj("ﾌｫﾙﾀﾞ名は") +
             std::to_string(kMaxSaveFolderBytes) + qvn::Sj("ﾊﾞｲﾄまでです。");
    case snpfile::FolderCheck::Relative:
      return qvn::Sj("読んだﾃﾞｰﾀを保存して置く場所には \"/\" で始まるﾌｫﾙﾀﾞを指定してください。");
    case snpfile::FolderCheck::NoCp932Form:
      return qvn::Sj("読んだﾃﾞｰﾀを保存して置く場所に使えない文字が含まれています。");
    case snpfile::FolderCheck::Ok:
      break;
  }
  return {};
}

}  // namespace

TSetupFrm::TSetupFrm(QWidget* parent) : QDialog(parent), Img71(std::make_unique<qvn::ImagingControl>()) {
  setObjectName("TSetupFrm");
  setWindowTitle(U("TWAINの設定"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
  qvn::SetHelpContext(*this, kFormHelp);

  CBTwainSource = new QComboBox(this);
  CBTwainSource->setObjectName("CBTwainSource");
  CBTwainSource->setEditable(false);
  qvn::SetHelpContext(*CBTwainSource, 200);
  ESavePath = new QLineEdit(this);
  ESavePath->setObjectName("ESavePath");
  // This counts characters, not bytes. 200 kanji fit here but take 400 bytes in CP932, so the
  // limit that counts is the byte check in BBOkClick.
  ESavePath->setMaxLength(259);
  qvn::SetHelpContext(*ESavePath, 201);
  BBBrowse = new QPushButton(U("参照(&B)"), this);
  BBBrowse->setObjectName("BBBrowse");
  qvn::SetHelpContext(*BBBrowse, 202);
  BBOk = new QPushButton(U("OK"), this);
  BBOk->setObjectName("BBOk");
  BBOk->setDefault(true);
  qvn::SetHelpContext(*BBOk, 203);
  BBCancel = new QPushButton(U("ｷｬﾝｾﾙ"), this);
  BBCancel->setObjectName("BBCancel");
  qvn::SetHelpContext(*BBCancel, 204);
  BBHelp = new QPushButton(U("ﾍﾙﾌﾟ(&H)"), this);
  BBHelp->setObjectName("BBHelp");
  qvn::SetHelpContext(*BBHelp, 205);
  ETitle = new QLineEdit(this);
  ETitle->setObjectName("ETitle");
  ETitle->setVisible(false);
  UpDown1 = new QSpinBox(this);
  UpDown1->setObjectName("UpDown1");
  // QSpinBox clamps what it is given, so a block size outside 32 to 128 would come back from
  // BBOkClick as the nearer end. The box is hidden but still carries ThumbNailSize through the
  // edit.
  UpDown1->setRange(32, 128);
  UpDown1->setSingleStep(8);
  UpDown1->setValue(64);
  UpDown1->setVisible(false);
  // The spin box creates its line edit itself and lineEdit() is protected, so the child is looked
  // up to name it.
  if (QLineEdit* edit = UpDown1->findChild<QLineEdit*>()) edit->setObjectName("Edit1");

  auto* sourceLabel = new QLabel(U("TWAINソース名(&F)："), this);
  sourceLabel->setBuddy(CBTwainSource);
  auto* pathLabel = new QLabel(U("読んだﾃﾞｰﾀを保存して置く場所(&S)："), this);
  pathLabel->setBuddy(ESavePath);

  auto* grid = new QGridLayout;
  grid->addWidget(sourceLabel, 0, 0, 1, 2);
  grid->addWidget(CBTwainSource, 1, 0, 1, 2);
  grid->addWidget(pathLabel, 2, 0, 1, 2);
  grid->addWidget(ESavePath, 3, 0);
  grid->addWidget(BBBrowse, 3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BBOk);
  buttons->addWidget(BBCancel);
  buttons->addWidget(BBHelp);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addWidget(ETitle);
  top->addWidget(UpDown1);
  top->addLayout(buttons);

  connect(BBBrowse, &QPushButton::clicked, this, [this] { BBBrowseClick(); });
  connect(BBOk, &QPushButton::clicked, this, [this] { BBOkClick(); });
  // Closing by Escape or the title bar ends with 0 instead of 2; runForBlock turns both into 2.
  connect(BBCancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(BBHelp, &QPushButton::clicked, this, [this] { BBHelpClick(); });

  qvn::FixDialogSize(*this);
  qvn::InstallF1Help(*this, [](uint32_t context) {
    qvn::Help(App().ownerWindow(), App().helpFile(), qvn::HelpCommand::Context, context);
  });
}

// Defined here because the header only forward-declares ImagingControl, and unique_ptr needs the
// complete type to delete it.
TSetupFrm::~TSetupFrm() = default;

// The form is reused, so the result of the previous run is cleared before it is shown again. The
// block pointer is not cleared here; SetupCam puts a WorkingBlockScope around the call.
int TSetupFrm::runForBlock(CamBlock& block) {
  block_ = &block;
  setResult(0);
  return qvn::RunModal(*this) == 1 ? 1 : 2;
}

void TSetupFrm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TSetupFrm::FormShow() {
  if (std::optional<std::string> help = qvn::SjisFromNativePath(qvn::JoinPath(qvn::ProgramFolder(), "Lorvex4.hlp")))
    App().setHelpFile(*help);
  // The form outlives a single call, so sources are listed once and then kept. If none were found
  // the count is still 0 and the next showing tries again.
  if (CBTwainSource->count() == 0) {
    // Without SANE the list stays empty; the form still edits the folder.
    const bool errors = Img71->enableMethodErrors();
    // Method errors are switched off just for the listing, and the previous setting is put back
    // afterwards.
    Img71->setEnableMethodErrors(false);
    Img71->twainListSources(qvn::WindowHandleOf(this));
    Img71->setEnableMethodErrors(errors);
    for (int16_t i = 0; i < Img71->twainSourceCount(); ++i) CBTwainSource->addItem(Q(Img71->twainSourceNameAt(i)));
  }
  if (block_) {
    ETitle->setText(Q(BlockTitle(*block_)));
    ESavePath->setText(Q(BlockDataPath(*block_)));
    // A source name that is not in the list gives -1, which clears the selection; OK would then
    // store an empty source name.
    CBTwainSource->setCurrentIndex(CBTwainSource->findText(Q(BlockSourceName(*block_)), Qt::MatchExactly));
    UpDown1->setValue(block_->ThumbNailSize);
  }
  CBTwainSource->setFocus();
}

// The typed folder is handed to the chooser as its starting value, except when it has no CP932
// form. A cancelled choice leaves the edit field alone, and a chosen folder is not checked until
// OK.
void TSetupFrm::BBBrowseClick() {
  std::string folder;
  if (snpfile::CheckTypedAlbumFolder(ESavePath->text().toStdString(), folder) == snpfile::FolderCheck::NoCp932Form)
    folder.clear();
  if (snpfile::ChooseFolderWithDialogsLibrary(qvn::WindowHandleOf(this), folder)) ESavePath->setText(Q(folder));
}

void TSetupFrm::BBOkClick() {
  std::string folder;
  std::string typed;
  snpfile::FolderCheck check = snpfile::CheckTypedAlbumFolder(ESavePath->text().toStdString(), typed);
  // TooLong is not final yet, because normalising can shorten the text: "/a/../b" becomes "/b".
  // CheckSaveFolder measures the normal form and decides.
  if (check == snpfile::FolderCheck::Ok || check == snpfile::FolderCheck::TooLong) check = CheckSaveFolder(typed, folder);
  if (check != snpfile::FolderCheck::Ok) {
    // The form stays open with the folder as typed.
    qvn::ShowMessageBox(qvn::WindowHandleOf(this), FolderRefusal(check), qvn::Sj("TWAINの設定"),
                        qvn::MB_OK | qvn::MB_ICONWARNING);
    ESavePath->setFocus();
    return;
  }
  if (block_) {
    // The source goes into both SourceName and Title, because SaveCamSettings stores only the
    // title and LoadCamSettings copies it back as the source name.
    const std::string source = CBTwainSource->currentIndex() >= 0 ? S(CBTwainSource->currentText()) : std::string();
    qvn::CopyToField(block_->SourceName, sizeof block_->SourceName, source);
    qvn::CopyToField(block_->Title, sizeof block_->Title, source);
    qvn::CopyToField(block_->DataPath, sizeof block_->DataPath, folder);
    // Option has to name the same folder as DataPath, since applying it through ParseCamCommand
    // replaces DataPath.
    qvn::CopyToField(block_->Option, sizeof block_->Option, qvn::cam::MakeRootOption(folder));
    block_->ThumbNailSize = UpDown1->value();
  }
  done(1);
}

void TSetupFrm::BBHelpClick() { qvn::Help(App().ownerWindow(), App().helpFile(), qvn::HelpCommand::Context, kFormHelp); }

}  // namespace snptwain
