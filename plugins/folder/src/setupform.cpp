/*
 * Builds the settings dialog in code and edits one album block through it. runForBlock keeps the
 * block's address and runs the dialog modally; showing the dialog copies the block into the
 * controls, and OK copies them back once the typed folder passes its check. Cancel leaves the
 * block as it was, and nothing here writes to the settings store. The form also owns the imaging
 * control that the picture loader works with, so it is kept between runs.
 */
#include "setupform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstring>

#include "helperlib.h"
#include "plugin.h"
#include "qvn/ui/app.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/forms.h"
#include "qvn/imaging.h"
#include "qvn/ui/modal.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"
#include "settings.h"

namespace snpfile {

namespace {

QString Q(std::string_view sjis) { return QString::fromStdU16String(qvn::SjisToUtf16(sjis)); }
QString U(const char* utf8) { return QString::fromUtf8(utf8); }
// Lossy: a character without a CP932 form is replaced. That is tolerable for a title, but a folder
// goes through CheckTypedAlbumFolder instead, as a replaced character would name a different one.
std::string S(const QString& text) { return qvn::Utf8ToSjisLossy(text.toStdString()); }

void SetHelpContext(QWidget* w, uint32_t context) { qvn::SetHelpContext(*w, context); }

const char* const kExtItems[] = {"bmp", "cal", "cam", "cmp", "eps", "fax", "fpx", "fxs", "hnd",
                                 "ica", "img", "jpg", "mac", "msp", "pcd", "pct", "pcx", "png",
                                 "psd", "ras", "rle", "tga", "tif", "wav", "wmf", "wpg"};

}  // namespace

TSetupFrm::TSetupFrm(QWidget* parent) : QDialog(parent), Img71(std::make_unique<qvn::ImagingControl>()) {
  setObjectName("TSetupFrm");
  setWindowTitle(U("画像ﾌｧｲﾙの設定"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  SetHelpContext(this, 520);

  ETitle = new QLineEdit(this);
  ETitle->setObjectName("ETitle");
  // The title field of the album information holds 31 bytes of the
  // system's text and its end: what would not fit is refused as it is
  // typed or pasted.
  qvn::LimitTextBytes(ETitle, 31);
  SetHelpContext(ETitle, 150);
  EDataPath = new QLineEdit(this);
  EDataPath->setObjectName("EDataPath");
  // Counts characters, while an album folder is limited in CP932 bytes: 200 double-byte characters
  // fit here but take 400 bytes. The byte limit is therefore tested on OK.
  EDataPath->setMaxLength(259);
  EDataPath->setAttribute(Qt::WA_InputMethodEnabled, false);
  SetHelpContext(EDataPath, 151);
  BBBrowse = new QPushButton(U("参照(&B)"), this);
  BBBrowse->setObjectName("BBBrowse");
  SetHelpContext(BBBrowse, 152);
  CBExt = new QComboBox(this);
  CBExt->setObjectName("CBExt");
  CBExt->setEditable(true);
  // Without this, pressing Enter in the box would add the typed text to the drop-down choices.
  CBExt->setInsertPolicy(QComboBox::NoInsert);
  for (const char* item : kExtItems) CBExt->addItem(U(item));
  BBAdd = new QPushButton(U("追加(&A) →"), this);
  BBAdd->setObjectName("BBAdd");
  SetHelpContext(BBAdd, 154);
  BBDel = new QPushButton(U("← 削除(&R)"), this);
  BBDel->setObjectName("BBDel");
  SetHelpContext(BBDel, 155);
  LBExtTbl = new QListWidget(this);
  LBExtTbl->setObjectName("LBExtTbl");
  // Rows stay in sorted order whatever the order of adding, and OK stores them in that order.
  LBExtTbl->setSortingEnabled(true);
  SetHelpContext(LBExtTbl, 156);
  ChkCheckFormat = new QCheckBox(U("ﾌｧｲﾙﾌｫｰﾏｯﾄのﾁｪｯｸを行う(&C)"), this);
  ChkCheckFormat->setObjectName("ChkCheckFormat");
  SetHelpContext(ChkCheckFormat, 158);
  BBOk = new QPushButton(U("OK"), this);
  BBOk->setObjectName("BBOk");
  BBOk->setDefault(true);
  SetHelpContext(BBOk, 159);
  BBCancel = new QPushButton(U("ｷｬﾝｾﾙ"), this);
  BBCancel->setObjectName("BBCancel");
  SetHelpContext(BBCancel, 160);
  BBHelp = new QPushButton(U("ﾍﾙﾌﾟ(&H)"), this);
  BBHelp->setObjectName("BBHelp");
  SetHelpContext(BBHelp, 161);
  UpDown1 = new QSpinBox(this);
  UpDown1->setObjectName("UpDown1");
  // The spin box is hidden and only carries the thumbnail size from the block and back. Its range
  // applies on the way: a size of 200 comes back as 128, one of 20 as 32.
  UpDown1->setRange(32, 128);
  UpDown1->setSingleStep(8);
  UpDown1->setValue(64);
  UpDown1->setVisible(false);
  if (QLineEdit* edit = UpDown1->findChild<QLineEdit*>()) edit->setObjectName("Edit1");

  auto* titleLabel = new QLabel(U("ﾀｲﾄﾙ(&T)："), this);
  // The buddy receives the focus when the label's Alt key, marked by the ampersand, is pressed.
  titleLabel->setBuddy(ETitle);
  auto* pathLabel = new QLabel(U("ﾃﾞｰﾀを読みにいく場所(&F)："), this);
  pathLabel->setBuddy(EDataPath);
  auto* extLabel = new QLabel(U("画像ﾃﾞｰﾀ拡張子(&E)："), this);
  extLabel->setBuddy(CBExt);

  auto* grid = new QGridLayout;
  grid->addWidget(titleLabel, 0, 0);
  grid->addWidget(ETitle, 0, 1, 1, 2);
  grid->addWidget(pathLabel, 1, 0);
  grid->addWidget(EDataPath, 1, 1);
  grid->addWidget(BBBrowse, 1, 2);
  auto* extRow = new QHBoxLayout;
  auto* extLeft = new QVBoxLayout;
  extLeft->addWidget(extLabel);
  extLeft->addWidget(CBExt);
  extLeft->addStretch();
  auto* extMid = new QVBoxLayout;
  extMid->addStretch();
  extMid->addWidget(BBAdd);
  extMid->addWidget(BBDel);
  extMid->addStretch();
  extRow->addLayout(extLeft);
  extRow->addLayout(extMid);
  extRow->addWidget(LBExtTbl);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BBOk);
  buttons->addWidget(BBCancel);
  buttons->addWidget(BBHelp);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addLayout(extRow);
  top->addWidget(ChkCheckFormat);
  top->addWidget(UpDown1);
  top->addLayout(buttons);

  connect(BBAdd, &QPushButton::clicked, this, [this] { BBAddClick(); });
  connect(BBDel, &QPushButton::clicked, this, [this] { BBDelClick(); });
  connect(BBBrowse, &QPushButton::clicked, this, [this] { BBBrowseClick(); });
  connect(BBOk, &QPushButton::clicked, this, [this] { BBOkClick(); });
  connect(BBCancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(BBHelp, &QPushButton::clicked, this, [this] { BBHelpClick(); });

  qvn::FixDialogSize(*this);
  // The owner window and help file are looked up when F1 is pressed, so the help file set in
  // FormShow is the one used.
  qvn::InstallF1Help(*this, [](uint32_t context) {
    qvn::Help(App().ownerWindow(), App().helpFile(), qvn::HelpCommand::Context, context);
  });
}

// Defaulted here, where qvn/imaging.h is included, because destroying Img71 needs the complete
// ImagingControl type.
TSetupFrm::~TSetupFrm() = default;

// The block must stay alive until this returns, since the handlers write through the kept pointer.
int TSetupFrm::runForBlock(CamBlock& block) {
  block_ = &block;
  setResult(0);
  const int r = qvn::RunModal(*this);
  // OK ends with 1. Anything else counts as cancelled, including the 0 with which QDialog rejects
  // on Escape.
  return r == 1 ? 1 : 2;
}

void TSetupFrm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Filled on showing rather than in the constructor, because the same form serves one block after
  // another.
  FormShow();
}

void TSetupFrm::FormShow() {
  if (std::optional<std::string> help = qvn::SjisFromNativePath(qvn::JoinPath(qvn::ProgramFolder(), "Lorvex4.hlp")))
    App().setHelpFile(*help);
  if (block_) {
    ETitle->setText(Q(BlockTitle(*block_)));
    EDataPath->setText(Q(BlockDataPath(*block_)));
    ChkCheckFormat->setChecked(block_->fCheckFormat != 0);
    // The rows of the previous showing are still there and would otherwise mix with this album's.
    LBExtTbl->clear();
    // The count is clamped before it is used to index Ext.
    const int32_t n = ClampExtNum(block_->ExtNum);
    for (int32_t i = 0; i < n; ++i) LBExtTbl->addItem(Q(qvn::FieldText(block_->Ext[i], sizeof block_->Ext[i])));
    const int32_t size = block_->ThumbNailSize;
    UpDown1->setValue(size);
  }
  CBExt->setEditText(QString());
  ETitle->setFocus();
}

void TSetupFrm::BBAddClick() {
  const std::string ext = ExtensionFromInput(S(CBExt->currentText()));
  if (ext.empty()) return;
  const QString text = Q(ext);
  // Compares the whole text including case. A duplicate is not added, yet the box still gets the
  // normalised text, selected so that the next extension can be typed over it.
  if (LBExtTbl->findItems(text, Qt::MatchFixedString | Qt::MatchCaseSensitive).isEmpty()) LBExtTbl->addItem(text);
  CBExt->setEditText(text);
  CBExt->setFocus();
  if (CBExt->lineEdit()) CBExt->lineEdit()->selectAll();
}

void TSetupFrm::BBDelClick() {
  QListWidgetItem* item = LBExtTbl->currentItem();
  // A list can have a current item that is not selected; Delete acts only on one the user sees
  // marked.
  if (!item || !item->isSelected()) return;
  // The removed text goes back into the box, so Add can undo the removal. It has to be read before
  // the item is deleted below.
  CBExt->setEditText(item->text());
  CBExt->setFocus();
  if (CBExt->lineEdit()) CBExt->lineEdit()->selectAll();
  // takeItem hands the item over to the caller, who must delete it.
  delete LBExtTbl->takeItem(LBExtTbl->row(item));
}

void TSetupFrm::BBBrowseClick() {
  std::string folder;
  // A folder that is too long or relative still arrives in `folder` and is passed to the chooser;
  // only one without an exact CP932 form starts empty.
  if (CheckTypedAlbumFolder(EDataPath->text().toStdString(), folder) == FolderCheck::NoCp932Form) folder.clear();
  if (ChooseFolderWithDialogsLibrary(qvn::WindowHandleOf(this), folder)) EDataPath->setText(Q(folder));
}

// Why a typed folder cannot be an album folder, for the user.
std::string FolderRefusal(FolderCheck check) {
  // Ok yields an empty text; BBOkClick asks only after a refusal.
  switch (check) {
    case FolderCheck::TooLong:
      return std::string(qvn::Sj("ﾃﾞｰﾀを読みにいく場所が長すぎます。")) + "\r\n" +
             qvn::Sj("ﾌｫﾙﾀﾞ名は") + std::to_string(kMaxAlbumFolderBytes) + qvn::Sj("ﾊﾞｲﾄまでです。");
    case FolderCheck::Relative:
      return qvn::Sj("ﾃﾞｰﾀを読みにいく場所には \"/\" で始まるﾌｫﾙﾀﾞを指定してください。");
    case FolderCheck::NoCp932Form:
      return qvn::Sj("ﾃﾞｰﾀを読みにいく場所に使えない文字が含まれています。");
    case FolderCheck::Ok:
      break;
  }
  return {};
}

void TSetupFrm::BBOkClick() {
  std::string folder;
  const FolderCheck check = CheckTypedAlbumFolder(EDataPath->text().toStdString(), folder);
  // Tested before any field is written, so a refusal leaves the whole block unchanged.
  if (check != FolderCheck::Ok) {
    // The form stays open with the folder as typed.
    qvn::ShowMessageBox(qvn::WindowHandleOf(this), FolderRefusal(check), qvn::Sj("画像ﾌｧｲﾙの設定"),
                        qvn::MB_OK | qvn::MB_ICONWARNING);
    EDataPath->setFocus();
    return;
  }
  if (block_) {
    qvn::CopyToField(block_->DataPath, sizeof block_->DataPath, folder);
    qvn::CopyToField(block_->Title, sizeof block_->Title, S(ETitle->text()));
    block_->fCheckFormat = ChkCheckFormat->isChecked() ? 1 : 0;
    // More rows than Ext has slots are dropped from the end of the sorted list.
    const int n = std::min(LBExtTbl->count(), kMaxExt);
    // Empties the slots past the new count, which would otherwise keep extensions the user
    // removed.
    std::memset(block_->Ext, 0, sizeof block_->Ext);
    for (int i = 0; i < n; ++i) qvn::CopyToField(block_->Ext[i], sizeof block_->Ext[i], S(LBExtTbl->item(i)->text()));
    block_->ExtNum = n;
    block_->ThumbNailSize = UpDown1->value();
  }
  done(1);
}

// Opens the topic of the whole form, the same 520 set on the dialog itself, whichever control has
// the focus.
void TSetupFrm::BBHelpClick() {
  qvn::Help(App().ownerWindow(), App().helpFile(), qvn::HelpCommand::Context, 520);
}

}  // namespace snpfile
