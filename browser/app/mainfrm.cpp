/*
 * Runs the main window: it mirrors the album tree in a tree widget and shows the selected node at
 * the right as a list, a thumbnail grid, a picture or an information text. A selection goes
 * through OnTreeCurrentChanged to ShowNode, which lists a folder through AlbumAccess or fetches a
 * picture. lxEnable_ blocks showing while it is 0, and syncing_ marks changes made by the code
 * itself so that the tree's handlers do not react to them. Listing or fetching may delete records,
 * so pointers are tested with IsLiveRecord afterwards, and ForgetNode clears the pointers held
 * here. Work starts with the first timer tick after the window is shown and ends in closeEvent.
 */
#include "mainfrm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>

#include "capturefrm.h"
#include "dibimage.h"
#include "forms.h"
#include "icons.h"
#include "messages.h"
#include "qvn/gdi/fonts.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/module.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "startup.h"

namespace lorvex {

using qvn::cam::CAMCAP_DELETE;
using qvn::cam::CAMCAP_QUALITY;

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString FromSjis(std::string_view sjis) { return QString::fromStdU16String(qvn::SjisToUtf16(sjis)); }
// The name is a fixed-size field, so its size is passed along as the limit for reading.
std::string NameOf(const TLxNodeInfo& rec) { return qvn::FieldText(rec.rec.name, sizeof rec.rec.name); }

// The title prefix of the dialogs library's link window.
constexpr const char* kLinkWindowTitle = "ﾃｯｻﾘｰ32LxCtrl";
constexpr size_t kMaxReceivers = 16;

// Up to 16 top-level windows of the desktop whose title begins with the
// prefix, in z-order; windows already gone are not among them.
std::vector<uint32_t> FindWindowsByTitlePrefix(std::string_view prefixSjis) {
  return qvn::BusFindWindowsByTitlePrefix(prefixSjis, kMaxReceivers);
}

bool LinkWindowExists() { return !FindWindowsByTitlePrefix(qvn::Sj(kLinkWindowTitle)).empty(); }

// The copy-data codes of the picture hand-over.
constexpr uintptr_t COPYDATA_FILENAME = 1;
// The data under this code is either a path, when the file exists, or the bytes of a picture;
// SendPictureToParent decides which.
constexpr uintptr_t COPYDATA_PICTURE = 2;
// Sent without data by closeEvent.
constexpr uintptr_t COPYDATA_CLOSED = 99;
// The longest wait for the receiver to take the closing notice.
constexpr int kClosingNoticeMs = 5000;

}  // namespace

std::string HelpFile() {
  // The help file is looked for beside the program. If its path cannot be expressed in CP932, the
  // result is an empty string.
  return qvn::SjisFromNativePath(qvn::JoinPath(qvn::ProgramFolder(), "Lorvex4.hlp")).value_or(std::string());
}

namespace {

// Tree items keep an LxNode pointer under this role, list items a TLxNodeInfo pointer. Both are
// stored as void*, so a reader must cast to the type that belongs to its view.
constexpr int kNodeRole = Qt::UserRole + 1;

}  // namespace

TMainFrm::TMainFrm(QWidget* parent) : QMainWindow(parent), parentName_(qvn::Sj("ﾃｯｻﾘｰ4")) {
  setObjectName("MainFrm");
  setWindowTitle(Q("ﾛｰｳﾞｪｸｽ"));
  setWindowIcon(ProgramIcon());
  resize(640, 461);
  setFont(qvn::QtFontOfFace(qvn::Sj("ＭＳ Ｐゴシック"), 12));

  // The order matters: the cache takes references to the configuration and the codec, and the
  // album access takes references to the tree, the cache and the codec.
  codec_ = MakeImagingCodec();
  config_ = std::make_unique<TLxReg>();
  cache_ = std::make_unique<ThumbnailCache>(*config_, *codec_);
  access_ = std::make_unique<AlbumAccess>(tree_, *cache_, *codec_);
  AlbumHost& host = access_->host();
  host.appWindow = handle();
  host.setLxEnable = [this](int32_t v) { lxEnable_ = v; };
  host.processEvents = [] { qvn::ProcessPendingEvents(); };
  // Called when an album has changed outside a command of this window. The cached picture may be
  // outdated and is dropped, the items are rebuilt, and the pane is refreshed without interaction
  // if that album is the selected one.
  host.albumChanged = [this](TLxNodeInfo& root) {
    DropShownPicture();
    SyncChildren(root.node);
    if (tree_.selected() == root.node) ShowNode(false, root.node, false);
  };
  // With this observer in place, a node removed from the tree takes its item, list row and cached
  // thumbnail with it; without it the raw pointers kept here would dangle.
  observer_ = tree_.addRemovalObserver([this](LxNode& node) { ForgetNode(node); });

  // BuildToolBar looks up the actions made by BuildMenus and fills the tool bar widget made by
  // BuildPanes, so the three calls must stay in this order.
  BuildPanes();
  BuildMenus();
  BuildToolBar();

  timer1_ = new QTimer(this);
  // The short delay lets the window appear before InitAlbums starts its work.
  timer1_->setInterval(10);
  connect(timer1_, &QTimer::timeout, this, &TMainFrm::OnFirstTick);
  thumbTimer_ = new QTimer(this);
  thumbTimer_->setSingleShot(true);
  // An interval of 0 runs MakeThumbnails as soon as the event loop has handled what is waiting;
  // being single-shot, it is started again while work remains.
  thumbTimer_->setInterval(0);
  connect(thumbTimer_, &QTimer::timeout, this, &TMainFrm::MakeThumbnails);

  // Designed disabled: the first timer tick makes the window usable.
  setEnabled(false);
}

TMainFrm::~TMainFrm() {
  // FormDestroy: the configuration is saved and every album unloaded.
  lxEnable_ = 0;
  // pending_ holds raw record pointers, so no thumbnail turn may follow the clearing of the tree.
  thumbTimer_->stop();
  // The tree is cleared while the observer is still registered, so that ForgetNode sees the
  // removals. After a normal close there is nothing left to clear.
  tree_.Clear();
  tree_.removeRemovalObserver(observer_);
  // A window destroyed before its first tick has loaded no configuration; saving then would
  // overwrite the stored settings with defaults.
  if (configLoaded_) config_->SaveRegistry();
  // The plug-ins are released after the tree, whose records refer to their albums.
  config_->FreeDlls();
  qvn::Help(0, HelpFile(), qvn::HelpCommand::Quit);
}

uint32_t TMainFrm::handle() { return qvn::WindowHandleOf(this); }

// ---------------------------------------------------------------------------
// Building the window

void TMainFrm::BuildPanes() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  toolBar_ = new QWidget(central);
  toolBar_->setObjectName("PToolBar");
  toolBar_->setFixedHeight(33);
  layout->addWidget(toolBar_);

  auto* splitter = new QSplitter(Qt::Horizontal, central);
  splitter->setObjectName("PMoveBar");
  splitter->setHandleWidth(4);
  splitter->setChildrenCollapsible(false);
  layout->addWidget(splitter, 1);

  tv_ = new QTreeWidget(splitter);
  tv_->setObjectName("TV");
  tv_->setHeaderHidden(true);
  tv_->setIndentation(19);
  tv_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tv_->setContextMenuPolicy(Qt::CustomContextMenu);
  tv_->setMinimumWidth(12);  // three bar widths
  // This signal also comes when the code changes the current item; syncing_ tells the two cases
  // apart.
  connect(tv_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnTreeCurrentChanged(item); });
  connect(tv_, &QTreeWidget::itemExpanded, this, &TMainFrm::OnTreeExpanded);
  connect(tv_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    LxNode* node = nodeOf(item);
    if (node && node->info() && node->info()->listState != kListed) ShowNode(true, node, false);
  });
  // A click on the item that is already current raises no currentItemChanged. This handler still
  // makes its record the current item again, for example after a click on a row of the list had
  // moved it.
  connect(tv_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
    LxNode* node = nodeOf(item);
    tree_.setCurrentItem(node ? node->info() : nullptr);
    UpdateCommandStates(false);
  });
  connect(tv_, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
    // The item under the mouse becomes current first, so that the menu acts on it and not on the
    // earlier selection.
    if (QTreeWidgetItem* item = tv_->itemAt(pos)) tv_->setCurrentItem(item);
    PopupTreeMenu(tv_->viewport()->mapToGlobal(pos));
  });

  right_ = new QStackedWidget(splitter);
  right_->setMinimumWidth(8);  // the tree may take all but two bar widths
  splitter->addWidget(tv_);
  splitter->addWidget(right_);
  // The two widths add up to 640, the starting width of the window; the stretch factor then gives
  // extra width to the right side.
  splitter->setSizes({185, 455});
  splitter->setStretchFactor(1, 1);

  // Both list views share this model, so a change of view keeps the rows and their order. The
  // columns are name, size, type and date; FillList and SortList rely on these positions.
  listModel_ = new QStandardItemModel(0, 4, this);
  listModel_->setHorizontalHeaderLabels({Q("名前"), Q("ｻｲｽﾞ"), Q("種類"), Q("更新日時")});
  lvIcons_ = new QListView(right_);
  lvIcons_->setObjectName("LV");
  lvIcons_->setModel(listModel_);
  lvIcons_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvIcons_->setContextMenuPolicy(Qt::CustomContextMenu);
  lvReport_ = new QTreeView(right_);
  lvReport_->setObjectName("LVReport");
  lvReport_->setModel(listModel_);
  lvReport_->setRootIsDecorated(false);
  lvReport_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvReport_->setContextMenuPolicy(Qt::CustomContextMenu);
  lvReport_->setColumnWidth(0, 100);
  lvReport_->setColumnWidth(2, 100);
  lvReport_->setColumnWidth(3, 100);
  lvReport_->header()->setSectionsClickable(true);
  connect(lvReport_->header(), &QHeaderView::sectionClicked, this, &TMainFrm::OnColumnClicked);
  // The views must have their model by now: setModel creates the selection model that is connected
  // here.
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(lvIcons_), static_cast<QAbstractItemView*>(lvReport_)}) {
    connect(v, &QAbstractItemView::doubleClicked, this, &TMainFrm::OnListActivated);
    connect(v->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i, const QModelIndex&) { OnListCurrentChanged(i); });
    // Only a person's click or key in the list makes its row the current
    // item: the rows a sort takes out and puts back, and the row Qt makes
    // current when focus enters the list, change the view's current row too.
    v->installEventFilter(this);
    v->viewport()->installEventFilter(this);
    connect(v, &QWidget::customContextMenuRequested, this,
            [this, v](QPoint pos) { PrepareMenus(), popup2_->popup(v->viewport()->mapToGlobal(pos)); });
  }

  scrollBox_ = new QScrollArea(right_);
  scrollBox_->setObjectName("ScrollBox1");
  scrollBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollBox_->setWidgetResizable(false);
  ThumbGridView::Source src;
  // The grid asks for the folder through a callback instead of receiving a node, so there is no
  // stored folder pointer to update when the selection changes.
  src.folder = [this] { return ShownFolder(); };
  src.grid = [this] { return gridGeometry(); };
  src.thumbnail = [this](TLxNodeInfo& rec) { return ThumbnailFor(rec); };
  src.isCurrent = [this](const TLxNodeInfo& rec) { return tree_.currentItem() == &rec; };
  src.enabled = [this] { return lxEnable_ == 1 && configLoaded_ && tree_.selected(); };
  grid_ = new ThumbGridView(std::move(src));
  grid_->setObjectName("PaintBox1");
  scrollBox_->setWidget(grid_);
  connect(grid_, &ThumbGridView::cellClicked, this, &TMainFrm::OnGridClick);
  connect(grid_, &ThumbGridView::cellDoubleClicked, this, &TMainFrm::OnGridDoubleClick);
  connect(grid_, &ThumbGridView::contextMenuAt, this, [this](QPoint p) { PrepareMenus(), popup2_->popup(p); });
  // The scroll area does not resize the grid by itself; its resize events reach SizeGrid through
  // eventFilter.
  scrollBox_->installEventFilter(this);

  auto* pRight = new QFrame(right_);
  pRight->setObjectName("PRight");
  pRight->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* pl = new QVBoxLayout(pRight);
  pl->setContentsMargins(4, 4, 4, 4);
  pRight_ = pRight;
  // A picture larger than the pane and not fitted into it scrolls.
  pictureScroll_ = new QScrollArea(pRight);
  pictureScroll_->setObjectName("PictureScroll");
  pictureScroll_->setFrameShape(QFrame::NoFrame);
  pictureScroll_->setWidgetResizable(true);
  picture_ = new PictureView;
  picture_->setObjectName("Img71");
  pictureScroll_->setWidget(picture_);
  pl->addWidget(pictureScroll_);
  connect(picture_, &PictureView::contextMenuAt, this, [this](QPoint p) { PrepareMenus(), popup3_->popup(p); });
  connect(picture_, &PictureView::doubleClicked, this, [this] { MSendClick(); });

  memo_ = new QPlainTextEdit(right_);
  memo_->setObjectName("Memo1");
  memo_->setReadOnly(true);
  // The labels of the information view line up by this fixed-pitch face.
  memo_->setFont(qvn::QtFontOfFace(qvn::Sj("ＭＳ ゴシック"), 12));
  memo_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(memo_, &QWidget::customContextMenuRequested, this,
          [this](QPoint pos) { PrepareMenus(), popup3_->popup(memo_->mapToGlobal(pos)); });

  right_->addWidget(lvIcons_);
  right_->addWidget(lvReport_);
  right_->addWidget(scrollBox_);
  right_->addWidget(pRight);
  right_->addWidget(memo_);
  right_->setCurrentWidget(lvIcons_);
  setCentralWidget(central);

  status_ = new QLabel(Q("Redy"));
  status_->setObjectName("StatusBar1");
  statusBar()->addWidget(status_, 1);
}

QAction* TMainFrm::MakeAction(const char* name, const char* caption, std::function<void()> handler) {
  auto* a = new QAction(Q(caption), this);
  // The object name is the key by which action() finds the command later.
  a->setObjectName(name);
  connect(a, &QAction::triggered, this, [h = std::move(handler)] { h(); });
  return a;
}

// The result is null for an unknown name and callers use it unchecked, so a name passed here must
// be one given in BuildMenus.
QAction* TMainFrm::action(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

void TMainFrm::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(Q("ﾌｧｲﾙ(&F)"));
  file->addAction(MakeAction("MFileNew", "ｱﾙﾊﾞﾑ新規作成(&N)...", [this] { NewAlbumCommand(); }));
  file->addSeparator();
  file->addAction(MakeAction("MFileSetup", "環境設定(&R)...", [this] { SetupCommand(); }));
  file->addSeparator();
  file->addAction(MakeAction("MFileExit", "ﾛｰｳﾞｪｸｽ の終了(&X)", [this] { close(); }));
  QAction* saveInfo = MakeAction("MSaveInfo", "設定情報の保存(&S)...", [] {});
  saveInfo->setVisible(false);
  file->addAction(saveInfo);

  // One QAction serves the menu bar, the popup menus and the tool bar, so a single change of its
  // state or caption shows in each of them.
  QAction* copy = MakeAction("MCopy", "ｸﾘｯﾌﾟﾎﾞｰﾄﾞへｺﾋﾟｰ(&C)", [this] { CopyCommand(); });
  copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  QAction* del = MakeAction("MDelete", "削除(&D)", [this] { DeleteCommand(); });
  del->setShortcut(QKeySequence(Qt::Key_Delete));
  QAction* send = MakeAction("MSend", "送る(&S)", [this] { MSendClick(); });
  // Stays disabled until UpdateCommandStates finds a picture and a receiver.
  send->setEnabled(false);
  QAction* picFx = MakeAction("MPicFx", "ﾋﾟｸﾁｭｱのｴﾌｪｸﾄ(&F)...", [this] { MPicFxClick(); });
  QAction* saveAs = MakeAction("MSaveAs", "ﾌｧｲﾙに保存(&A)...", [this] { SaveAsCommand(); });
  QAction* getInfo = MakeAction("MGetPicInfo", "一覧取得(&L)", [this] { ListAgain(true); });
  QAction* getAll = MakeAction("MGetPicInfoAll4", "一覧全取得(&L)", [this] { ListAll(); });
  QAction* dllSetup = MakeAction("MDllSetup", "ｱﾙﾊﾞﾑ設定(&R)...", [this] { AlbumSetupCommand(); });
  QAction* dllClose = MakeAction("MDllClose", "ｱﾙﾊﾞﾑを閉じる(&X)", [this] { CloseAlbumCommand(); });
  // Without an X screen there is nothing to capture.
  QAction* capture = MakeAction("MCapture", "画面ｷｬﾌﾟﾁｬ(&P)", [this] { CaptureCommand(); });
  capture->setEnabled(CaptureAvailable());
  QMenu* edit = bar->addMenu(Q("編集(&E)"));
  edit->addActions({copy, del});
  edit->addSeparator();
  edit->addActions({send, picFx, saveAs});
  edit->addSeparator();
  edit->addActions({getInfo, dllSetup, dllClose});
  edit->addSeparator();
  edit->addAction(capture);
  // Captions and states depend on the current item, so they are refreshed each time the menu
  // opens.
  connect(edit, &QMenu::aboutToShow, this, &TMainFrm::PrepareMenus);

  QAction* toolBar = MakeAction("MToolBar", "ﾂｰﾙﾊﾞｰ(&T)", [this] {
    // The configuration value decides and the check mark is set from it, which keeps the two equal
    // although Qt has already toggled the action itself.
    config_->fViewToolBar = !config_->fViewToolBar;
    action("MToolBar")->setChecked(config_->fViewToolBar);
    toolBar_->setVisible(config_->fViewToolBar);
  });
  QAction* statusBarA = MakeAction("MStatusBar", "ｽﾃｰﾀｽﾊﾞｰ(&S)", [this] {
    config_->fViewStatusBar = !config_->fViewStatusBar;
    action("MStatusBar")->setChecked(config_->fViewStatusBar);
    statusBar()->setVisible(config_->fViewStatusBar);
  });
  toolBar->setCheckable(true);
  toolBar->setChecked(true);
  statusBarA->setCheckable(true);
  statusBarA->setChecked(true);
  QAction* pic = MakeAction("MPic", "画像表示(&P)", [this] { SetPictureMode(0, true); });
  QAction* picInfo = MakeAction("MPicInfo", "画像情報(&I)", [this] { SetPictureMode(1, true); });
  auto* picGroup = new QActionGroup(this);
  // The group is exclusive: checking one action unchecks the other, so the code that switches
  // modes only has to check the new one.
  for (QAction* a : {pic, picInfo}) a->setCheckable(true), picGroup->addAction(a);
  pic->setChecked(true);
  QAction* large = MakeAction("MLargeIcon", "大きいｱｲｺﾝ(&G)", [this] { SetFolderViewMode(kLargeIcon, true); });
  QAction* small = MakeAction("MSmallIcon", "小さいｱｲｺﾝ(&M)", [this] { SetFolderViewMode(kSmallIcon, true); });
  QAction* list = MakeAction("MList", "一覧(&L)", [this] { SetFolderViewMode(kList, true); });
  QAction* report = MakeAction("MReport", "詳細(&D)", [this] { SetFolderViewMode(kReport, true); });
  QAction* thumb = MakeAction("MThumbNail", "ｻﾑﾈｲﾙ(&N)", [this] { SetFolderViewMode(kThumbNail, true); });
  auto* viewGroup = new QActionGroup(this);
  for (QAction* a : {large, small, list, report, thumb}) a->setCheckable(true), viewGroup->addAction(a);
  large->setChecked(true);
  QAction* inFrame = MakeAction("MInFrame", "枠内に収めて表示(&W)", [this] { ToggleInFrame(); });
  inFrame->setCheckable(true);
  inFrame->setChecked(true);
  QMenu* view = bar->addMenu(Q("表示(&V)"));
  view->addActions({toolBar, statusBarA});
  view->addSeparator();
  view->addActions({pic, picInfo});
  view->addSeparator();
  view->addActions({large, small, list, report, thumb});
  view->addSeparator();
  view->addAction(inFrame);
  connect(view, &QMenu::aboutToShow, this, &TMainFrm::PrepareMenus);

  QMenu* help = bar->addMenu(Q("ﾍﾙﾌﾟ(&H)"));
  help->addAction(MakeAction("MHelpContext", "目次(&C)",
                             [this] { qvn::Help(handle(), HelpFile(), qvn::HelpCommand::Contents); }));
  help->addAction(MakeAction("MHelpKeyword", "ｷｰﾜｰﾄﾞ検索(&K)",
                             [this] { qvn::Help(handle(), HelpFile(), qvn::HelpCommand::Key, 0, ""); }));
  help->addSeparator();
  help->addAction(MakeAction("MVersionInfo", "ﾊﾞｰｼﾞｮﾝ情報(&A)...", [this] { VersionInfoCommand(); }));

  // The hidden menu: its items do nothing.
  QAction* open = MakeAction("MFileOpen", "開く(&O)...", [] {});
  open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  QAction* save = MakeAction("MFileSave", "上書き保存(&S)", [] {});
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  // An action's shortcut works only once the action belongs to a widget, hence the window takes
  // these two directly.
  addActions({open, save});

  popup1_ = new QMenu(this);
  popup1_->setObjectName("PopupMenu1");
  popup1_->addActions({getInfo, getAll, dllSetup, dllClose});
  popup1_->addSeparator();
  popup1_->addActions({copy, del, send, picFx, saveAs});
  popup2_ = new QMenu(this);
  popup2_->setObjectName("PopupMenu2");
  popup2_->addActions({large, small, list, report, thumb});
  popup2_->addSeparator();
  popup2_->addActions({copy, del, send, picFx, saveAs});
  popup3_ = new QMenu(this);
  popup3_->setObjectName("PopupMenu3");
  popup3_->addActions({pic, picInfo});
  popup3_->addSeparator();
  popup3_->addAction(inFrame);
  popup3_->addSeparator();
  // The same picture commands close each of the three popup menus.
  popup3_->addActions({copy, del, send, picFx, saveAs});
}

void TMainFrm::BuildToolBar() {
  auto* layout = new QHBoxLayout(toolBar_);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(0);
  struct Button {
    const char* name;
    const char* hint;
    const char* action;
    ToolIcon icon;
  } buttons[] = {
      {"SBNew", "ｱﾙﾊﾞﾑ新規作成", "MFileNew", ToolIcon::NewAlbum},
      {"SBSetup", "環境設定", "MFileSetup", ToolIcon::Setup},
      {"SBSend", "ﾃｯｻﾘｰへ貼り付け", "MSend", ToolIcon::Send},
      {"SBGetPicInfo", "一覧取得", "MGetPicInfo", ToolIcon::GetPicInfo},
      {"SBSaveAs", "ﾌｧｲﾙに保存", "MSaveAs", ToolIcon::SaveAs},
      {"SBLargeIcon", "大きいｱｲｺﾝ", "MLargeIcon", ToolIcon::LargeIcon},
      {"SBSmallIcon", "小さいｱｲｺﾝ", "MSmallIcon", ToolIcon::SmallIcon},
      {"SBList", "一覧", "MList", ToolIcon::List},
      {"SBReport", "詳細", "MReport", ToolIcon::Report},
      {"SBThumbNail", "ｻﾑﾈｲﾙ", "MThumbNail", ToolIcon::ThumbNail},
      {"SBInFrame", "枠内に収めて表示", "MInFrame", ToolIcon::InFrame},
  };
  for (const Button& b : buttons) {
    auto* tb = new QToolButton(toolBar_);
    tb->setObjectName(b.name);
    tb->setFixedSize(25, 25);
    tb->setAutoRaise(true);
    QAction* a = action(b.action);
    // An icon the action already has is kept.
    if (a->icon().isNull()) a->setIcon(ToolBarIcon(b.icon));
    // The button takes its hint from its action whenever the action changes.
    a->setToolTip(Q(b.hint));
    tb->setDefaultAction(a);
    tb->setToolButtonStyle(Qt::ToolButtonIconOnly);
    layout->addWidget(tb);
    // The hint of this button contains the receiver's name, so eventFilter refreshes it when the
    // mouse arrives.
    if (std::string_view(b.name) == "SBSend") tb->installEventFilter(this);
    // These gaps part the buttons into three groups: album and picture commands, the five folder
    // views, and the fit switch.
    if (std::string_view(b.name) == "SBSaveAs" || std::string_view(b.name) == "SBThumbNail") layout->addSpacing(8);
  }
  layout->addStretch(1);
}

// ---------------------------------------------------------------------------
// Start and close

void TMainFrm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  PublishOnBus();
  // The window can be hidden and shown again, for example by automation; the albums must be loaded
  // only the first time.
  if (firstShow_) {
    firstShow_ = false;
    timer1_->start();
  }
}

void TMainFrm::OnFirstTick() {
  // The timer repeats, so it is stopped before the long start-up work, or further ticks could run
  // it again.
  timer1_->stop();
  InitAlbums();
  // While InitAlbums runs the flag is still 0, so ShowNode returns at once and no album is listed
  // during the set-up. The selection it made is shown at the end of this method.
  lxEnable_ = 1;
  ActivateTree();
  // Under automation the window stays disabled here; setting the ActiveAlbum property enables it.
  if (!Flags().fEmbedding) setEnabled(true);
  // Nothing was shown while the window was not ready: show the selection now.
  if (QTreeWidgetItem* item = tv_->currentItem()) ShowNode(true, nodeOf(item), false);
}

void TMainFrm::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // The flag is 0 while one of the small windows is shown, and the focus is then left alone.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && lxEnable_) tv_->setFocus();
}

void TMainFrm::ActivateTree() {
  raise();
  activateWindow();
  tv_->setFocus();
}

void TMainFrm::hideEvent(QHideEvent* e) {
  QMainWindow::hideEvent(e);
  PublishOnBus();
}

// Other programs find the window by its title (and send to it).
void TMainFrm::PublishOnBus() { qvn::BusPublishWidget(this); }

// The one close of the window: the user's, the menu's, another program's
// WM_CLOSE and a stop signal (RunMainWindow) all come here.
void TMainFrm::closeEvent(QCloseEvent* e) {
  e->accept();
  // A further close event must not notify the receiver again or take the tree down twice.
  if (closed_) return;
  closed_ = true;
  // The receiving program learns that the browser closes; one that does not
  // answer holds the close no longer than kClosingNoticeMs.
  if (parentHandle_) qvn::BusSendCopyData(parentHandle_, handle(), COPYDATA_CLOSED, nullptr, 0, kClosingNoticeMs);
  // Thumbnail work stops before the records go, because the queue points to them.
  thumbTimer_->stop();
  pending_.clear();
  // Clearing the current item first leads to ShowNode with a null node, which does nothing; the
  // selection is then empty before nodes are deleted.
  tv_->setCurrentItem(nullptr);
  tree_.Select(nullptr);
  syncing_ = true;
  tree_.Clear();  // frees every record; the last one closes the thumbnail cache
  syncing_ = false;
  // From here on ShowNode refuses to show anything, even if a late event asks for it.
  lxEnable_ = 0;
  tree_.setCurrentItem(nullptr);
}

void TMainFrm::InitAlbums() {
  SetBusyCursor(true);
  // The flag is only ever raised here; UpdateCommandStates later sets it both ways from the
  // windows present.
  if (!Flags().fMod && LinkWindowExists()) Flags().fMod = true;
  config_->LoadRegistry();
  // The ini file is read when the settings do not tell to ignore it, or when Shift is held at the
  // start. What it brought is stored in the registry at once.
  if (config_->fIgnoreIniFile == 0 || qvn::ShiftDown()) {
    config_->LoadIniFile();
    config_->SaveRegistry();
  }
  // Allows the destructor to save the configuration and the thumbnail grid to use it.
  configLoaded_ = true;
  // Both limits apply, so a count above the number of slots cannot run past the array; empty slots
  // are skipped.
  for (int i = 0; i < config_->albumCount && i < kMaxAlbums; ++i) {
    TLxDll* album = config_->albums[i].get();
    if (!album) continue;
    AddAlbumNode(album->DllName, album->Title, false, album->Option);
  }
  toolBar_->setVisible(config_->fViewToolBar);
  statusBar()->setVisible(config_->fViewStatusBar);
  action("MToolBar")->setChecked(config_->fViewToolBar);
  action("MStatusBar")->setChecked(config_->fViewStatusBar);
  action("MInFrame")->setChecked(config_->fInFrame);
  const int mode = config_->nFolderViewMode;
  // The thumbnail view is left out here. It is entered on the first tick, when ShowNode applies
  // the stored mode; a mode out of range is replaced by large icons at that point too.
  if (mode >= kLargeIcon && mode <= kReport) SetFolderViewMode(mode, false);
  // Only the check mark is set; the pane itself changes when a picture is shown.
  action(config_->nLorvexMode == 1 ? "MPicInfo" : "MPic")->setChecked(true);
  if (tv_->topLevelItemCount() > 0) {
    syncing_ = true;  // LxEnable is 0: nothing is shown yet
    tv_->setCurrentItem(tv_->topLevelItem(0));
    tree_.Select(nodeOf(tv_->topLevelItem(0)));
    syncing_ = false;
  }
  SetBusyCursor(false);
}

LxNode* TMainFrm::AddAlbumNode(std::string_view dllName, std::string_view title, bool temporary,
                               std::string_view option) {
  LxNode* node = access_->AddAlbumNode(*config_, dllName, title, temporary, option, handle());
  // No node means the album could not be added, and then the tree widget gets no item either.
  // Callers test for null.
  if (!node) return nullptr;
  AddItem(nullptr, node);
  return node;
}

// ---------------------------------------------------------------------------
// The tree

LxNode* TMainFrm::nodeOf(QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  return static_cast<LxNode*>(item->data(0, kNodeRole).value<void*>());
}

QTreeWidgetItem* TMainFrm::AddItem(QTreeWidgetItem* parent, LxNode* node) {
  auto* item = new QTreeWidgetItem();
  item->setText(0, FromSjis(node->text));
  item->setIcon(0, NodeIcon(node->image));
  item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(node)));
  // An album that has not been listed has no child items yet. The indicator is forced so that the
  // user can open it, and OnTreeExpanded then starts the listing.
  item->setChildIndicatorPolicy(node->hasChildren ? QTreeWidgetItem::ShowIndicator
                                                  : QTreeWidgetItem::DontShowIndicatorWhenChildless);
  if (parent)
    parent->addChild(item);
  else
    tv_->addTopLevelItem(item);
  // items_ leads from node to item and the item's data leads back; the two must be kept in step.
  items_.insert(node, item);
  // Children already present are added recursively, so one call builds a whole branch.
  for (const auto& child : node->children()) AddItem(item, child.get());
  return item;
}

void TMainFrm::SyncChildren(LxNode* node) {
  QTreeWidgetItem* item = itemOf(node);
  if (!node || !item) return;
  // The earlier value is put back at the end instead of false, so a caller that has set syncing_
  // itself keeps its protection.
  const bool was = syncing_;
  syncing_ = true;
  // Items whose nodes are gone were removed by the tree's observer; rebuild
  // the rest in the order of the listing.
  QList<QTreeWidgetItem*> old = item->takeChildren();
  for (QTreeWidgetItem* c : old) {
    // The map entries of the whole branch go before the items are deleted, since nodeOf reads the
    // node pointer from the item. The pointer serves only as a key here and is not followed.
    std::function<void(QTreeWidgetItem*)> forget = [&](QTreeWidgetItem* i) {
      items_.remove(nodeOf(i));
      for (int k = 0; k < i->childCount(); ++k) forget(i->child(k));
    };
    forget(c);
    delete c;
  }
  for (const auto& child : node->children()) AddItem(item, child.get());
  item->setText(0, FromSjis(node->text));
  item->setChildIndicatorPolicy(node->hasChildren ? QTreeWidgetItem::ShowIndicator
                                                  : QTreeWidgetItem::DontShowIndicatorWhenChildless);
  // The items were made anew, so the widget has to be pointed at the new item of the selected
  // node. With syncing_ set this shows nothing again.
  if (LxNode* sel = tree_.selected()) {
    if (QTreeWidgetItem* s = itemOf(sel)) tv_->setCurrentItem(s);
  }
  syncing_ = was;
}

void TMainFrm::ForgetNode(LxNode& node) {
  // Runs while the node and its record can still be read. Whatever here points to them is cleared:
  // the shown picture, the thumbnail, the queue entry, the list row, the selection and the tree
  // item. A new member that stores such pointers needs a line here as well.
  if (TLxNodeInfo* rec = node.info()) {
    if (shownCache_.rec == rec) DropShownPicture();
    thumbs_.remove(rec);
    pending_.erase(std::remove(pending_.begin(), pending_.end(), rec), pending_.end());
    // The list holds records as its items' data.
    for (int r = listModel_->rowCount() - 1; r >= 0; --r)
      if (listModel_->item(r)->data(kNodeRole).value<void*>() == rec) listModel_->removeRow(r);
  }
  if (tree_.selected() == &node) tree_.Select(nullptr);
  QTreeWidgetItem* item = items_.take(&node);
  if (item) {
    // Deleting the current item makes Qt choose another one. With syncing_ set, the selection
    // follows but nothing is listed or shown in the middle of a removal.
    const bool was = syncing_;
    syncing_ = true;
    delete item;
    syncing_ = was;
  }
}

void TMainFrm::SelectNode(LxNode* node) {
  // Selecting the item that is already current raises no signal and so shows nothing; callers that
  // need a refresh call ShowNode.
  if (QTreeWidgetItem* item = itemOf(node)) tv_->setCurrentItem(item);
}

void TMainFrm::OnTreeCurrentChanged(QTreeWidgetItem* item) {
  LxNode* node = nodeOf(item);
  // The model's selection follows the widget even while syncing_ is set; only the showing is held
  // back.
  tree_.Select(node);
  if (syncing_) return;
  ShowNode(true, node, false);
}

void TMainFrm::OnTreeExpanded(QTreeWidgetItem* item) {
  // ListAgain expands an item it has just listed; without this test the listing would run a second
  // time.
  if (syncing_) return;
  LxNode* node = nodeOf(item);
  if (!node || !node->info()) return;
  node->expanded = true;
  TLxNodeInfo& rec = *node->info();
  // ShowNode lists a folder only in the state kNotListed, so the first expansion has to change
  // kNeverListed into it.
  if (rec.listState == kNeverListed) rec.listState = kNotListed;
  if (rec.listState != kListed) ShowNode(true, node, false);
}

void TMainFrm::PopupTreeMenu(QPoint globalPos) {
  // Without a live current item there is nothing the menu could act on, and it does not open.
  if (UpdateCommandStates(true)) {
    PrepareMenus();
    popup1_->popup(globalPos);
  }
}

TLxNodeInfo* TMainFrm::CurrentNodeInfo() const {
  LxNode* sel = tree_.selected();
  if (!sel || !sel->info()) return nullptr;
  // A picture selected in the tree counts as it is. With a folder selected, the current item
  // counts, which may be the folder itself or a row or cell chosen at the right.
  if (sel->info()->kind == kNodePicture) return sel->info();
  return tree_.currentItem();
}

LxNode* TMainFrm::CurrentFolderNode() const {
  LxNode* sel = tree_.selected();
  // Without a selection the first album stands in, and a selected picture gives the folder it lies
  // in. The result is null when the tree is empty.
  if (!sel) return tv_->topLevelItemCount() ? nodeOf(tv_->topLevelItem(0)) : nullptr;
  if (sel->info() && sel->info()->kind == kNodeFolder) return sel;
  return sel->parent();
}

const LxNode* TMainFrm::ShownFolder() const { return CurrentFolderNode(); }

// ---------------------------------------------------------------------------
// Showing a node

bool TMainFrm::RefreshAlbum(TLxNodeInfo& record, bool listAll, bool withWindow) {
  // A listing may find the pictures changed: the one on show is read again.
  DropShownPicture();
  SetBusyCursor(true);
  // Repainting is held back while items are removed and rebuilt; it must be switched on again on
  // the way out, whether or not the listing succeeded.
  tv_->setUpdatesEnabled(false);
  // The tree's nodes of this album may be deleted by the listing.
  thumbTimer_->stop();
  pending_.clear();
  LxNode* node = record.node;
  // Without interaction the window handle is passed as 0.
  const bool ok = access_->ListAlbum(record, withWindow ? handle() : 0, listAll);
  // The listing may have been deferred or the node deleted meanwhile.
  if (node && tree_.IsLiveRecord(node->info())) SyncChildren(node);
  tv_->setUpdatesEnabled(true);
  SetBusyCursor(false);
  return ok;
}

void TMainFrm::ShowNode(bool interactive, LxNode* node, bool force) {
  // This is the gate for showing anything: during start-up, after the close and while one of the
  // small windows is open the flag is 0 and the call has no effect.
  if (lxEnable_ == 0 || !node || !node->info()) return;
  TLxNodeInfo* rec = node->info();
  // Set before UpdateCommandStates, which judges the current item and not an argument.
  tree_.setCurrentItem(rec);
  if (!UpdateCommandStates(interactive)) return;
  if (rec->kind == kNodeFolder) {
    // A folder listed before is shown from its nodes; force repeats the listing. The state
    // kNeverListed does not start one here, since only OnTreeExpanded moves it on.
    if (force || rec->listState == kNotListed) {
      if (!RefreshAlbum(*rec, false, interactive)) return;
      // The listing may have replaced the nodes, including this one.
      if (!tree_.IsLiveRecord(rec)) return;
    }
    // Brings the folder's pane back to the front after a picture. The stored mode is passed and
    // byUser is false, so SetFolderViewMode does not call back into this method.
    SetFolderViewMode(config_->nFolderViewMode, false);
    if (config_->nFolderViewMode == kThumbNail) {
      // The grid's height follows from the number of pictures, which the listing may have changed.
      SizeGrid();
      grid_->update();
    }
    SetStatus(PictureCountText(rec->childCount));
    if (config_->nFolderViewMode != kThumbNail) FillList(*node);
  } else {
    ShowPicture(*rec);
  }
  // Fetching a picture can also let the record disappear, so it is tested once more before the
  // final update.
  if (!tree_.IsLiveRecord(rec)) return;
  tree_.setCurrentItem(rec);
  UpdateCommandStates(interactive);
}

void TMainFrm::ShowPicture(TLxNodeInfo& rec) {
  // Mode 0 shows the picture and mode 1 the information text. Any other value leaves the pane
  // alone, and the status line reports a size of 0.
  const int mode = config_->nLorvexMode;
  int32_t width = 0, height = 0, bits = 0;
  if (mode == 0 || mode == 1) {
    if (mode == 0) SetPictureMode(0, false);
    if (mode == 1) SetPictureMode(1, false);
    const std::string date = qvn::FieldText(rec.rec.editDate, sizeof rec.rec.editDate);
    // The cached image is reused only for the same record with unchanged file size and date. A
    // file that grew from 1000 to 1200 bytes is fetched again even though its record is the same.
    const bool cached = shownCache_.rec == &rec && shownCache_.fileSize == rec.rec.fileSize &&
                        shownCache_.date == date && !shownCache_.image.isNull();
    QImage img;
    if (cached) {
      img = shownCache_.image;
      bits = shownCache_.bits;
    } else {
      DropShownPicture();
      uint32_t dib = 0;
      {
        // The scope limits the wait cursor to the fetch.
        qvn::WaitCursor busy;
        dib = access_->GetPicture(rec, handle());
      }
      img = dib ? DibHandleToImage(dib) : QImage();
      if (!img.isNull())
        if (auto layout = qvn::ParseDibHandle(dib)) bits = layout->bitCount;
      // The handle belongs to this method. Image and bit count are taken from it first; afterwards
      // only the QImage is used.
      if (dib) ::GlobalFree(dib);
      // A failed fetch is not cached, so the next showing tries again.
      if (!img.isNull()) shownCache_ = {&rec, rec.rec.fileSize, date, img, bits};
    }
    if (!img.isNull()) {
      width = img.width();
      height = img.height();
    }
    shownPicture_ = img;
    if (mode == 0) {
      picture_->setPicture(img);
      // Size mode 3 needs both the fit switch and a picture that exceeds the pane; otherwise it is
      // 0. This follows setPicture because PictureLargerThanPane measures the view's picture.
      picture_->setPaintSizeMode(PictureLargerThanPane() && config_->fInFrame ? 3 : 0);
    } else {
      memo_->clear();
      for (const std::string& line : InformationLines(rec.rec, access_->GetPictureFilePath(rec)))
        memo_->appendPlainText(FromSjis(line));
    }
  }
  SetStatus(PictureStatusText(rec.rec, width, height, bits));
}

void TMainFrm::FillList(const LxNode& folder) {
  listModel_->removeRows(0, listModel_->rowCount());
  SetBusyCursor(true);
  lvIcons_->setUpdatesEnabled(false);
  lvReport_->setUpdatesEnabled(false);
  const TLxNodeInfo* frec = folder.info();
  // For albums with this capability the type column carries the picture's quality in words instead
  // of the file format.
  const bool quality = frec && frec->album && (frec->album->CamCaps & CAMCAP_QUALITY);
  // childCount limits the rows even when the folder has more nodes: with 3 counted and 5 present,
  // the first three are visited. A node without a record uses up one of these places but gets no
  // row.
  const int limit = frec ? frec->childCount : 0;
  int n = 0;
  for (const auto& child : folder.children()) {
    if (n++ >= limit) break;
    TLxNodeInfo* rec = child->info();
    if (!rec) continue;
    auto* name = new QStandardItem(NodeIcon(rec->kind == kNodeFolder ? kImageFolder : kImagePicture),
                                   FromSjis(NameOf(*rec)));
    // The record pointer is kept in the first column only, where the list handlers, SortList and
    // ForgetNode look for it.
    name->setData(QVariant::fromValue(static_cast<void*>(rec)), kNodeRole);
    auto* size = new QStandardItem(FromSjis(FormatByteSize(rec->rec.fileSize)));
    size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* type = new QStandardItem(FromSjis(quality ? ListQualityWord(rec->rec.quality)
                                                    : qvn::FieldText(rec->rec.format, sizeof rec->rec.format)));
    auto* date = new QStandardItem(FromSjis(FormatPicDate(rec->rec.editDate)));
    listModel_->appendRow({name, size, type, date});
  }
  lvIcons_->setUpdatesEnabled(true);
  lvReport_->setUpdatesEnabled(true);
  SetBusyCursor(false);
}

void TMainFrm::OnColumnClicked(int column) {
  sort_.Click(column);
  SortList();
}

void TMainFrm::SortList() {
  // One sort by the rule of the clicked column; the order is kept afterwards.
  struct Row {
    QList<QStandardItem*> items;
    ListRow key;
  };
  std::vector<Row> rows;
  // takeRow hands the items over without deleting them, so each row taken out here has to be put
  // back by the loop at the end or its items would leak.
  while (listModel_->rowCount() > 0) {
    QList<QStandardItem*> items = listModel_->takeRow(0);
    auto* rec = static_cast<TLxNodeInfo*>(items[0]->data(kNodeRole).value<void*>());
    Row r{items, {}};
    r.key.caption = NameOf(*rec);
    // Type and date are compared by the text shown, turned back into CP932, while the size comes
    // from the record as a number; as text, 900 would sort after 1000.
    r.key.type = qvn::Utf8ToSjisLossy(items[2]->text().toStdString());
    r.key.date = qvn::Utf8ToSjisLossy(items[3]->text().toStdString());
    r.key.fileSize = rec->rec.fileSize;
    rows.push_back(std::move(r));
  }
  // A stable sort leaves rows that compare as equal in their earlier order: sorting by name and
  // then by type keeps the names in order within each type.
  std::stable_sort(rows.begin(), rows.end(), [this](const Row& a, const Row& b) {
    return CompareListRows(a.key, b.key, sort_.column, sort_.descending) < 0;
  });
  for (Row& r : rows) listModel_->appendRow(r.items);
}

void TMainFrm::OnListCurrentChanged(const QModelIndex& index) {
  // Changes of row made by the program or by a focus change are ignored, so sorting the list does
  // not move the current item.
  if (lxEnable_ != 1 || !index.isValid() || !listInput_) return;
  auto* rec = static_cast<TLxNodeInfo*>(listModel_->item(index.row())->data(kNodeRole).value<void*>());
  if (!rec || !tree_.IsLiveRecord(rec)) return;
  tree_.setCurrentItem(rec);
  UpdateCommandStates(false);
}

void TMainFrm::OnListActivated(const QModelIndex& index) {
  if (!index.isValid()) return;
  auto* rec = static_cast<TLxNodeInfo*>(listModel_->item(index.row())->data(kNodeRole).value<void*>());
  // Selecting the node in the tree is enough; the signal that follows opens the folder or shows
  // the picture.
  if (rec && tree_.IsLiveRecord(rec)) SelectNode(rec->node);
}

// ---------------------------------------------------------------------------
// The thumbnail grid

ThumbGrid TMainFrm::gridGeometry() const {
  // Computed anew at each call from the settings and the grid's present width, so a change of
  // either takes effect without a stored layout.
  return ThumbGrid(config_->nThumbNailSize, config_->nThumbNailSpaceX, config_->nThumbNailSpaceY,
                   config_->nThumbNailMargin, grid_->width());
}

void TMainFrm::SizeGrid() {
  // A pane 455 wide gives a grid 435 wide; the lower bound keeps the width positive in a very
  // narrow pane.
  const int width = std::max(1, scrollBox_->width() - 16 - 4);
  // The width is set first because gridGeometry reads it back from the widget; the height computed
  // below would otherwise belong to the old number of columns.
  grid_->resize(width, grid_->height());
  const LxNode* folder = ShownFolder();
  const int count = folder && folder->info() ? folder->info()->childCount : 0;
  grid_->resize(width, gridGeometry().height(count));
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* e) {
  const bool list = lvIcons_ && lvReport_ &&
                    (watched == lvIcons_ || watched == lvReport_ || watched == lvIcons_->viewport() ||
                     watched == lvReport_->viewport());
  if (list && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick ||
               e->type() == QEvent::KeyPress)) {
    // Holds while this event is handled: the view changes its current row
    // inside it; the flag goes with the next turn of the event loop.
    listInput_ = true;
    QTimer::singleShot(0, this, [this] { listInput_ = false; });
  }
  if (watched == scrollBox_ && e->type() == QEvent::Resize && tree_.selected()) SizeGrid();
  if (watched->objectName() == QLatin1String("SBSend") && (e->type() == QEvent::Enter || e->type() == QEvent::MouseMove))
    action("MSend")->setToolTip(FromSjis(parentName_ + qvn::Sj("へ貼り付け")));
  // The filter only watches: the event goes on to its widget through the base class.
  return QMainWindow::eventFilter(watched, e);
}

ThumbGridView::CellPicture TMainFrm::ThumbnailFor(TLxNodeInfo& rec) {
  // Runs inside the grid's paint, so it must not call the plug-in. The answer is a known result, a
  // thumbnail from the caches, or an empty picture whose missing flag is still false because it
  // has been queued.
  auto it = thumbs_.find(&rec);
  if (it != thumbs_.end()) return *it;
  // Thumbnails in the caches show at once; the others are made outside the
  // paint, one slice of the event loop at a time.
  if (uint32_t dib = access_->CachedThumbnail(rec)) {
    ThumbGridView::CellPicture pic{DibHandleToImage(dib), false};
    ::GlobalFree(dib);
    // missing records that a thumbnail was found but could not be turned into an image.
    pic.missing = pic.image.isNull();
    thumbs_.insert(&rec, pic);
    return pic;
  }
  QueueThumbnail(&rec);
  return {};
}

void TMainFrm::QueueThumbnail(TLxNodeInfo* rec) {
  // The same cell can be painted several times before its thumbnail exists; the search keeps its
  // record from being queued twice.
  if (std::find(pending_.begin(), pending_.end(), rec) == pending_.end()) pending_.push_back(rec);
  if (!thumbTimer_->isActive()) thumbTimer_->start();
}

void TMainFrm::MakeThumbnails() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const LxNode* folder = ShownFolder();
  // A slice lasts about 20 milliseconds, so that mouse and keyboard are served between slices.
  // With 30 records waiting, the first 5 in the caches and the sixth not, a slice may take those
  // 5, make the sixth and leave 24 for later turns.
  while (!pending_.empty() && Clock::now() - start < std::chrono::milliseconds(20)) {
    TLxNodeInfo* rec = pending_.front();
    pending_.pop_front();
    // Records that are gone, or whose folder is no longer on show, are dropped; they are queued
    // again if their folder is painted later.
    if (!tree_.IsLiveRecord(rec) || !folder || rec->node->parent() != folder) continue;
    if (thumbs_.contains(rec)) {
      // Taken from the caches by the repaint of another cell, which may
      // have reached this one only at its edge: it is painted whole.
      UpdateCellOf(*folder, rec);
      continue;
    }
    // At most one thumbnail is made by the plug-in per slice (one picture
    // decoded); those in the caches are taken as long as the slice lasts.
    uint32_t dib = access_->CachedThumbnail(*rec);
    const bool made = dib == 0;
    if (made) dib = access_->GetThumbnail(*rec, handle());
    ThumbGridView::CellPicture pic{dib ? DibHandleToImage(dib) : QImage(), false};
    if (dib) ::GlobalFree(dib);
    pic.missing = pic.image.isNull();
    // The fetch may have let events run: the record may be gone now.
    if (!tree_.IsLiveRecord(rec)) continue;
    // A failure is stored too, with missing set. Otherwise each paint of the cell would queue it
    // again.
    thumbs_.insert(rec, pic);
    UpdateCellOf(*folder, rec);
    if (made) break;
  }
  if (!pending_.empty()) thumbTimer_->start();
}

void TMainFrm::OnGridClick(QPoint pos) {
  const ThumbGrid g = gridGeometry();
  // A click between the cells gives a negative index and is ignored. The index is also checked
  // against the children present, because childCount alone may be larger.
  const int index = g.indexAt(pos.x(), pos.y());
  const LxNode* folder = ShownFolder();
  if (index < 0 || !tree_.selected() || !folder || !folder->info() || index >= folder->info()->childCount ||
      index >= static_cast<int>(folder->children().size()))
    return;
  // The earlier current item is remembered so that both cells are repainted: the new one gains the
  // mark and the old one loses it.
  TLxNodeInfo* previous = tree_.currentItem();
  TLxNodeInfo* rec = folder->child(index)->info();
  tree_.setCurrentItem(rec);
  if (!UpdateCommandStates(true)) return;
  grid_->updateCell(index);
  if (rec) SetStatus(NameOf(*rec));
  // Tested again because UpdateCommandStates has called the album in between. The earlier item may
  // also have been the folder itself or lie elsewhere, and then it has no cell here.
  if (previous && previous != rec && tree_.IsLiveRecord(previous) && previous->node &&
      previous->node->parent() == folder)
    UpdateCellOf(*folder, previous);
}

void TMainFrm::UpdateCellOf(const LxNode& folder, const TLxNodeInfo* rec) {
  // The position among the children is the cell number; a record that is not in this folder
  // updates nothing.
  const auto& children = folder.children();
  for (size_t i = 0; i < children.size(); ++i)
    if (children[i]->info() == rec) grid_->updateCell(static_cast<int>(i));
}

void TMainFrm::OnGridDoubleClick(QPoint pos) {
  const int index = gridGeometry().indexAt(pos.x(), pos.y());
  const LxNode* folder = ShownFolder();
  if (index < 0 || !folder || index >= static_cast<int>(folder->children().size())) return;
  SelectNode(folder->child(index));
}

// ---------------------------------------------------------------------------
// Command states and menus

bool TMainFrm::UpdateCommandStates(bool interactive) {
  TLxNodeInfo* rec = tree_.currentItem();
  // The result tells whether there is a live current item, not whether commands were enabled: an
  // album that is not ready gives true with the commands switched off.
  if (!rec || !tree_.IsLiveRecord(rec)) return false;
  bool on = true;
  // Only an interactive call asks whether the album is ready, handing it the window for the
  // purpose.
  if (interactive && !access_->AlbumReady(*rec, handle())) on = false;
  if (on) on = rec->kind == kNodePicture;
  for (const char* name : {"MCopy", "MSaveAs", "MPicFx"}) action(name)->setEnabled(on);
  // The link window can come and go at any time, so it is looked for at each update.
  Flags().fMod = LinkWindowExists();
  // Sending takes a picture and somebody to receive it: either the browser was started for
  // embedding or a link window is present.
  action("MSend")->setEnabled(on && (Flags().fEmbedding || Flags().fMod));
  return true;
}

void TMainFrm::PrepareMenus() {
  // The command that lists everything appears only when Shift is held as the menu opens.
  action("MGetPicInfoAll4")->setVisible(qvn::ShiftDown());
  TLxNodeInfo* rec = CurrentNodeInfo();
  // Makes the menu's commands apply to the item CurrentNodeInfo reports; if it reports none, the
  // current item stays.
  tree_.setCurrentItem(rec ? rec : tree_.currentItem());
  if (!UpdateCommandStates(true)) return;
  action("MToolBar")->setChecked(config_->fViewToolBar);
  action("MStatusBar")->setChecked(config_->fViewStatusBar);
  const bool picture = rec && rec->kind == kNodePicture;
  action("MPic")->setEnabled(picture);
  action("MPicInfo")->setEnabled(picture);
  action("MSend")->setText(FromSjis(parentName_ + qvn::Sj("へ貼り付け(&S)")));
  // The captions carry the album's title, which can change in its set-up dialog, so they are
  // written at each opening.
  if (rec && rec->album) {
    action("MDllSetup")->setText(FromSjis(rec->album->Title + qvn::Sj("の設定(&R)...")));
    action("MDllClose")->setText(FromSjis(rec->album->Title + qvn::Sj("を閉じる(&X)")));
  }
}

// ---------------------------------------------------------------------------
// View commands

void TMainFrm::SetFolderViewMode(int mode, bool byUser) {
  if (!tree_.selected() && byUser) return;
  // The mode number is the index into this table, and the first entry is unused.
  static const char* const names[] = {nullptr, "MLargeIcon", "MSmallIcon", "MList", "MReport", "MThumbNail"};
  if (mode < kLargeIcon || mode > kThumbNail) mode = kLargeIcon;
  action(names[mode])->setChecked(true);
  LxNode* sel = tree_.selected();
  // A folder view makes no sense for a selected picture, so the folder around it becomes current.
  // For a command of the user it is also selected, which brings its pane to the front.
  if (sel && sel->info() && sel->info()->kind == kNodePicture && sel->parent()) {
    tree_.setCurrentItem(sel->parent()->info());
    if (byUser) {
      SelectNode(sel->parent());  // shows the folder
      sel = tree_.selected();
    }
  }
  const int before = config_->nFolderViewMode;
  // Stored before the refresh below, because ShowNode reads the mode from the configuration to
  // choose between the list and the grid.
  config_->nFolderViewMode = static_cast<uint8_t>(mode);
  switch (mode) {
    case kLargeIcon:
      lvIcons_->setViewMode(QListView::IconMode);
      lvIcons_->setIconSize(QSize(32, 32));
      lvIcons_->setGridSize(QSize(80, 64));
      lvIcons_->setFlow(QListView::LeftToRight);
      lvIcons_->setWrapping(true);
      right_->setCurrentWidget(lvIcons_);
      break;
    case kSmallIcon:
    case kList:
      lvIcons_->setViewMode(QListView::ListMode);
      lvIcons_->setIconSize(QSize(16, 16));
      lvIcons_->setGridSize(QSize());
      // Small icons and list differ only in the direction they fill: row by row or column by
      // column.
      lvIcons_->setFlow(mode == kSmallIcon ? QListView::LeftToRight : QListView::TopToBottom);
      lvIcons_->setWrapping(true);
      right_->setCurrentWidget(lvIcons_);
      break;
    case kReport: right_->setCurrentWidget(lvReport_); break;
    case kThumbNail: right_->setCurrentWidget(scrollBox_); break;
  }
  // The list model is not filled while thumbnails are shown, so crossing between the two kinds
  // needs a refresh. From the report to the list the rows are already there. The call of ShowNode
  // comes back here with an unchanged mode and byUser false, which ends the recursion.
  const bool switched = (before == kThumbNail) != (mode == kThumbNail);
  if ((byUser || switched) && tree_.currentItem() && tree_.currentItem()->node)
    ShowNode(false, tree_.currentItem()->node, false);
}

void TMainFrm::SetPictureMode(int mode, bool byUser) {
  action(mode == 0 ? "MPic" : "MPicInfo")->setChecked(true);
  config_->nLorvexMode = static_cast<uint8_t>(mode);
  right_->setCurrentWidget(mode == 0 ? pRight_ : static_cast<QWidget*>(memo_));
  // ShowPicture calls this method with byUser false, so the two do not call each other endlessly.
  if (byUser && tree_.selected()) ShowNode(false, tree_.selected(), false);
}

void TMainFrm::ToggleInFrame() {
  config_->fInFrame = !config_->fInFrame;
  action("MInFrame")->setChecked(config_->fInFrame);
  picture_->setPaintSizeMode(config_->fInFrame && PictureLargerThanPane() ? 3 : 0);
}

bool TMainFrm::PictureLargerThanPane() const {
  const QImage& img = picture_->picture();
  // The viewport's size without scroll bars is used, so the answer does not depend on whether bars
  // happen to be visible now.
  const QSize pane = pictureScroll_->maximumViewportSize();
  // One dimension is enough: in a pane of 400 x 300 a picture of 640 x 200 counts as larger.
  return !img.isNull() && (img.width() > pane.width() || img.height() > pane.height());
}

// ---------------------------------------------------------------------------
// Commands

void TMainFrm::ListAgain(bool byUser) {
  LxNode* sel = tree_.selected();
  if (!sel) return;
  if (sel->info() && sel->info()->kind == kNodePicture && sel->parent()) {
    // Moving the selection from a picture to its folder would show the folder once by itself;
    // syncing_ holds that back, since the forced listing follows.
    syncing_ = true;
    SelectNode(sel->parent());
    syncing_ = false;
    sel = sel->parent();
  }
  ShowNode(byUser, sel, true);
  // The item is looked up after the listing, which may have rebuilt the items, and opened without
  // setting off OnTreeExpanded.
  if (QTreeWidgetItem* item = itemOf(sel)) {
    syncing_ = true;
    item->setExpanded(true);
    syncing_ = false;
  }
}

TIdxViewFrm* TMainFrm::progressWindow() {
  if (!progress_) {
    // Made at first use and kept; the main window owns it, and the album access reports its
    // progress to it from then on.
    progress_ = new TIdxViewFrm([this](int32_t v) { lxEnable_ = v; }, this);
    access_->setProgress(progress_);
  }
  return progress_;
}

void TMainFrm::ListAll() {
  TIdxViewFrm* progress = progressWindow();
  progress->show();
  // Lets the progress window appear before the listing occupies the program.
  qvn::ProcessPendingEvents();
  TLxNodeInfo* rec = CurrentNodeInfo();
  if (rec && rec->kind == kNodeFolder) {
    LxNode* node = rec->node;
    // Both must hold: the listing succeeded and the folder still exists. The node is shown without
    // interaction.
    if (RefreshAlbum(*rec, true, true) && tree_.IsLiveRecord(rec)) {
      lxEnable_ = 1;  // shown while the progress window still holds the flag
      ShowNode(false, node, false);
    }
  }
  // Reached in every case, also when no folder was current, so the window does not stay open.
  progress->hide();
}

void TMainFrm::CloseAlbumCommand() {
  TLxNodeInfo* rec = CurrentNodeInfo();
  if (!rec || !rec->album || !rec->album->root) return;
  TLxNodeInfo* root = rec->album->root;
  LxNode* node = root->node;
  // The root is selected before its children are deleted, so that the selected node is not among
  // them.
  if (QTreeWidgetItem* item = itemOf(node)) {
    syncing_ = true;
    item->setExpanded(false);
    tv_->setCurrentItem(item);
    tree_.Select(node);
    syncing_ = false;
  }
  tree_.DeleteChildren(*node);
  // Keeps the indicator although the children are gone, so that the album can be opened again.
  node->hasChildren = true;
  root->listState = kNotListed;
  // The children's records are gone before the album is closed.
  access_->CloseAlbum(*root, handle());
  SyncChildren(node);
  // The root's state is kNotListed now, so this goes through RefreshAlbum, with a window handle of
  // 0 because the call is not interactive.
  ShowNode(false, node, false);
}

void TMainFrm::DeleteCommand() {
  LxNode* sel = tree_.selected();
  if (!sel) return;
  TLxNodeInfo* rec = CurrentNodeInfo();
  if (!rec || !rec->album) return;
  TLxDll& album = *rec->album;
  // The root stands for the whole album: it is taken out of the browser. For other records the
  // album is asked to delete the picture itself.
  if (album.root == rec) {
    // Temporary albums, such as those another program opened by automation, cannot be removed by
    // the user.
    if (album.temporary) {
      LxMessage(handle(), std::string(qvn::Sj("「")) + album.Title + qvn::Sj("」のｱﾙﾊﾞﾑは削除できません"),
                qvn::MB_ICONINFORMATION, false);
      return;
    }
    if (LxMessage(handle(), std::string(qvn::Sj("「")) + album.Title + qvn::Sj("」のｱﾙﾊﾞﾑを削除してもよろしいですか？"),
                  qvn::MB_OKCANCEL | qvn::MB_ICONWARNING, false) != qvn::IDOK)
      return;
    // The mark is set on the album before its nodes go.
    album.deleted = 1;
    tree_.Delete(*sel);
    listModel_->removeRows(0, listModel_->rowCount());
    // Nothing of the album stays on show: no count, no scroll range.
    SetStatus(std::string());
    grid_->resize(grid_->width(), 0);
    grid_->update();
    return;
  }
  // Nothing happens for albums whose plug-in does not offer deletion.
  if (!(album.CamCaps & CAMCAP_DELETE)) return;
  if (rec->kind == kNodeFolder) rec = tree_.currentItem();
  if (!rec || !tree_.IsLiveRecord(rec)) return;
  // The name is copied because the message after a failed deletion still needs it.
  const std::string name = NameOf(*rec);
  if (LxMessage(handle(), std::string(qvn::Sj("「")) + name + qvn::Sj("」を削除してもよろしいですか？"),
                qvn::MB_OKCANCEL | qvn::MB_ICONWARNING, false) != qvn::IDOK)
    return;
  // The parent is looked up now, while the record is known to exist; it is needed to list the
  // folder again.
  LxNode* parent = rec->node ? rec->node->parent() : nullptr;
  DropShownPicture();
  // A result other than 0 is a failure, and the list is then left as it was.
  if (access_->DeletePicture(*rec, handle()) != 0) {
    LxMessage(handle(), std::string(qvn::Sj("「")) + name + qvn::Sj("」の削除に失敗しました"), qvn::MB_ICONWARNING, false);
    return;
  }
  if (parent && parent->info()) {
    parent->info()->listState = kNotListed;
    if (QTreeWidgetItem* item = itemOf(parent)) {
      // The folder is collapsed and selected silently; ListAgain then reads it once and opens it
      // again.
      syncing_ = true;
      item->setExpanded(false);
      tv_->setCurrentItem(item);
      tree_.Select(parent);
      syncing_ = false;
    }
    ListAgain(false);
  }
}

uint32_t TMainFrm::GetSelectedPicture() {
  TLxNodeInfo* rec = CurrentNodeInfo();
  if (rec && rec->kind == kNodeFolder) {
    // With a folder selected, the visible view decides. Thumbnails use the current item, the lists
    // use the current row, and no valid row means no picture.
    rec = nullptr;
    if (config_->nFolderViewMode == kThumbNail) {
      rec = tree_.currentItem();
    } else {
      QAbstractItemView* v = right_->currentWidget() == lvReport_ ? static_cast<QAbstractItemView*>(lvReport_)
                                                                  : static_cast<QAbstractItemView*>(lvIcons_);
      QModelIndex i = v->currentIndex();
      if (i.isValid()) rec = static_cast<TLxNodeInfo*>(listModel_->item(i.row())->data(kNodeRole).value<void*>());
    }
  }
  if (!rec || !tree_.IsLiveRecord(rec) || rec->kind != kNodePicture) return 0;
  // The caller owns the handle returned and frees it with GlobalFree; 0 means that there is no
  // picture.
  return access_->GetPicture(*rec, handle());
}

void TMainFrm::CopyCommand() {
  qvn::WaitCursor busy;
  uint32_t dib = GetSelectedPicture();
  if (!dib) return;
  QImage img = DibHandleToImage(dib);
  ::GlobalFree(dib);
  if (img.isNull()) return;
  // The picture view receives the copied image as well.
  picture_->setPicture(img);
  QApplication::clipboard()->setImage(img);
}

void TMainFrm::AlbumSetupCommand() {
  TLxNodeInfo* rec = CurrentNodeInfo();
  if (!tree_.selected() || !rec) return;
  // With a result other than 1 the title is left and nothing is listed again.
  if (access_->SetupAlbum(*rec, handle(), true) != 1) return;
  if (rec->album && rec->album->root && rec->album->root->node) {
    LxNode* root = rec->album->root->node;
    root->text = rec->album->Title;
    if (QTreeWidgetItem* item = itemOf(root)) item->setText(0, FromSjis(root->text));
  }
  // The album pointer is kept because the listing may delete the record it came from.
  TLxDll* album = rec->album;
  ListAgain(false);
  if (album && album->root) access_->CloseAlbum(*album->root, handle());
}

void TMainFrm::SaveAsCommand() {
  TLxNodeInfo* rec = CurrentNodeInfo();
  // The buffer starts out zeroed and CopyToField gets its size, so a long name cannot run over the
  // end.
  char name[256] = {};
  if (rec) qvn::CopyToField(name, sizeof name, NameOf(*rec));
  qvn::ModuleHandle lib = qvn::LoadModule("tsy_dll.dll");
  // Leaving here is simple because no picture has been fetched yet.
  if (!lib) return;
  using DoPicConvDlgFn = int32_t (*)(uint32_t, char*);
  using SetParentWndFn = void (*)(uint32_t);
  auto conv = reinterpret_cast<DoPicConvDlgFn>(qvn::FindExport(lib, "DoPicConvDlg"));
  auto parent = reinterpret_cast<SetParentWndFn>(qvn::FindExport(lib, "SetParentWnd"));
  // The dialog needs its parent window before it opens. Both exports may be absent and are tested
  // before use.
  if (parent) parent(handle());
  uint32_t dib = GetSelectedPicture();
  if (dib && conv) conv(dib, name);
  // Freed even when the export is absent and no conversion took place.
  if (dib) ::GlobalFree(dib);
  // The module goes last: the function pointers are invalid afterwards.
  qvn::FreeModule(lib);
}

void TMainFrm::NewAlbumCommand() {
  if (!newAlbum_) {
    newAlbum_ = new TNewAlbumFrm([this](int32_t v) { lxEnable_ = v; },
                                 [this] { qvn::Help(handle(), HelpFile(), qvn::HelpCommand::Context, 500); }, this);
  }
  // Refilled each time, since the dialog is kept between uses while the plug-in lists belong to
  // the configuration.
  newAlbum_->setKinds(config_->DllTitles, config_->DllNames);
  if (qvn::RunModal(*newAlbum_) != QDialog::Accepted) return;
  const std::string kind = newAlbum_->selectedKind();
  std::string dll = "snpfile.dll", option = TLxReg::DefaultOption();
  // Without a choice the folder plug-in is taken, with the default option. Another kind starts
  // with an empty option, because the default one is meant for snpfile.dll.
  if (!kind.empty() && !qvn::EqualsNoCase(kind, "snpfile.dll")) {
    dll = kind;
    option.clear();
  } else {
    // The default folder is the one "/regist" makes; on a first start it is
    // not there yet, and the album would not be ready.
    std::string data;
    // A failure only warns. The album is still added, and its folder can be set afterwards.
    if (!MakeDataFolder(data))
      LxMessage(handle(), std::string(qvn::Sj("ﾌｫﾙﾀﾞ「")) + qvn::SjisFromNativePath(data).value_or(data) +
                              qvn::Sj("」を作成できません。ｱﾙﾊﾞﾑ設定でﾌｫﾙﾀﾞを指定してください。"),
                qvn::MB_ICONWARNING, false);
  }
  // FindOrAddDll may return an existing album; an unchanged count tells that case from a new one.
  // If the count stays at 3 and the album has a root, that root is selected.
  const int before = config_->albumCount;
  TLxDll* album = config_->FindOrAddDll(dll, option, newAlbum_->title());
  // All 256 slots taken: no album is added.
  if (!album) return;
  if (config_->albumCount == before && album->root) {
    // The same album exists already: show it rather than make a second node.
    SelectNode(album->root->node);
    return;
  }
  if (LxNode* node = AddAlbumNode(dll, newAlbum_->title(), false, option)) SelectNode(node);
}

// ---------------------------------------------------------------------------
// The picture hand-over

void TMainFrm::setParentName(std::string nameSjis) {
  // The action's hint is set here so that the tool bar button shows the new name at once.
  parentName_ = std::move(nameSjis);
  action("MSend")->setToolTip(FromSjis(parentName_ + qvn::Sj("へ貼り付け")));
}

bool TMainFrm::SendCopyData(uintptr_t dwData, const void* bytes, uint32_t size) {
  // The structure and the bytes it points to need to last only for this call. A result of 0 means
  // that the receiver did not accept the data.
  qvn::COPYDATASTRUCT cds{dwData, size, bytes};
  return qvn::SendMessage(parentHandle_, qvn::WM_COPYDATA, handle(), reinterpret_cast<intptr_t>(&cds)) != 0;
}

bool TMainFrm::SendPictureToParent(const std::string& pathSjis, uint32_t dib) {
  // The size field has 32 bits; a longer path is refused instead of being cut.
  if (pathSjis.size() > UINT32_MAX) return false;
  const auto pathSize = static_cast<uint32_t>(pathSjis.size());
  // The file name goes first, and a receiver that refuses it is not sent the picture. The size
  // leaves out the terminating zero: a path of 20 bytes is sent as 20.
  if (!SendCopyData(COPYDATA_FILENAME, pathSjis.c_str(), pathSize)) return false;
  // If the file exists, its path is sent again in place of the picture. Only otherwise are the
  // bytes of the DIB needed.
  if (!pathSjis.empty() && qvn::FileExists(qvn::NativePathFromSjis(pathSjis))) {
    qvn::WaitCursor busy;
    return SendCopyData(COPYDATA_PICTURE, pathSjis.c_str(), pathSize);
  }
  if (!dib) return false;
  // The guard keeps the memory locked until the message has been answered.
  qvn::GlobalLockGuard bytes(dib);
  if (!bytes) return false;
  qvn::WaitCursor busy;
  return SendCopyData(COPYDATA_PICTURE, bytes.data(), bytes.size());
}

bool TMainFrm::MSendClick() {
  std::string reason;
  bool ok = false;
  TLxNodeInfo* rec = CurrentNodeInfo();
  if (rec && tree_.IsLiveRecord(rec)) {
    // A receiver set by automation has priority. Otherwise the first link window found is taken
    // and kept, so later sends go to it and closeEvent notifies it.
    if (!parentHandle_) {
      const std::vector<uint32_t> found = FindWindowsByTitlePrefix(qvn::Sj(kLinkWindowTitle));
      if (!found.empty()) parentHandle_ = found.front();
    }
    if (!parentHandle_)
      reason = qvn::Sj("送り先が見つかりません\n");
    else
      ok = SendPictureToParent(access_->GetPictureFilePath(*rec), 0);
  }
  // With fModal set no message appears, and the caller learns the outcome from the return value.
  if (!Flags().fModal) {
    if (ok)
      LxMessage(handle(), qvn::Sj("ﾃｯｻﾘｰ書類に画像を貼り付けました"), qvn::MB_ICONINFORMATION, false);
    else
      LxMessage(handle(), reason + qvn::Sj("ﾃｯｻﾘｰ書類に画像を貼り付けられませんでした"), qvn::MB_ICONWARNING, false);
  }
  return ok;
}

void TMainFrm::VersionInfoCommand() {
  // Made at first use and kept for later calls; while it is shown it clears the ready flag through
  // the function passed here.
  if (!about_) about_ = new TAboutBox([this](int32_t v) { lxEnable_ = v; }, this);
  qvn::RunModal(*about_);
}

// ---------------------------------------------------------------------------

void TMainFrm::SetStatus(const std::string& sjis) { status_->setText(FromSjis(sjis)); }
QString TMainFrm::statusText() const { return status_->text(); }

void TMainFrm::SetBusyCursor(bool on) {
  // Calls come in pairs: a true without its false would leave the wait cursor on.
  if (on)
    qvn::BeginWaitCursor();
  else
    qvn::EndWaitCursor();
}

}  // namespace lorvex
