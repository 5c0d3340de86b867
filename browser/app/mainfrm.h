// The browser's main window: the album tree on the left, one of four panes
// on the right (the list in its styles, the thumbnail grid, the picture, the
// picture's information), a tool bar and a status bar.
#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <deque>
#include <memory>
#include <string>

#include "albumaccess.h"
#include "albumtree.h"
#include "codec.h"
#include "lxreg.h"
#include "thumbcache.h"
#include "views.h"

class QAction;
class QActionGroup;
class QLabel;
class QListView;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QStandardItemModel;
class QTimer;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace lorvex {

class TIdxViewFrm;
class TAboutBox;
class TNewAlbumFrm;
class TSetupFrm;
class TCaptureFrm;

// The browser's help file (CP932).
std::string HelpFile();

// True when the screen can be captured: windows on an X server.
bool CaptureAvailable();

// Folder view modes (nFolderViewMode).
enum ViewMode { kLargeIcon = 1, kSmallIcon = 2, kList = 3, kReport = 4, kThumbNail = 5 };

class TMainFrm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainFrm(QWidget* parent = nullptr);
  ~TMainFrm() override;

  // The window's ready flag.
  int32_t lxEnable() const { return lxEnable_; }
  void setLxEnable(int32_t v) { lxEnable_ = v; }
  uint32_t handle();
  // Whether the first tick has built the tree from the configuration.
  bool initialized() const { return configLoaded_; }

  // The first-tick initialization.
  void InitAlbums();
  LxNode* AddAlbumNode(std::string_view dllName, std::string_view title, bool temporary, std::string_view option);
  void ShowNode(bool interactive, LxNode* node, bool force);
  bool RefreshAlbum(TLxNodeInfo& record, bool listAll, bool withWindow);
  bool UpdateCommandStates(bool interactive);
  void ActivateTree();

  // For views, automation and tests.
  TLxReg& config() { return *config_; }
  AlbumTree& albumTree() { return tree_; }
  AlbumAccess& access() { return *access_; }
  QTreeWidget* treeView() const { return tv_; }
  ThumbGridView* grid() const { return grid_; }
  PictureView* pictureView() const { return picture_; }
  QPlainTextEdit* memo() const { return memo_; }
  QStackedWidget* panes() const { return right_; }
  QStandardItemModel* listModel() const { return listModel_; }
  QString statusText() const;
  ThumbGrid gridGeometry() const;
  // The node carried by a tree item and the item showing a node.
  LxNode* nodeOf(QTreeWidgetItem* item) const;
  QTreeWidgetItem* itemOf(const LxNode* node) const { return items_.value(node); }
  void SelectNode(LxNode* node);
  // Whether every thumbnail of the shown folder has been asked for.
  bool thumbnailsPending() const { return !pending_.empty(); }
  QAction* action(const char* name) const;
  TIdxViewFrm* progressWindow();

  // View commands; `byUser` stands for a call with a sender.
  void SetFolderViewMode(int mode, bool byUser);
  void SetPictureMode(int mode, bool byUser);
  void ToggleInFrame();
  void ListAgain(bool byUser);
  void ListAll();
  void CloseAlbumCommand();
  void DeleteCommand();
  void CopyCommand();
  void AlbumSetupCommand();
  void SaveAsCommand();
  void MPicFxClick();
  // Writes a DIB over the current picture's file at its format and depth;
  // false when it was not written (the file is then as it was), also for a
  // file of more than one page. A one-bit file of two colours other than
  // black and white takes the picture's own two colours.
  bool SavePictureInPlace(uint32_t dib);
  void VersionInfoCommand();
  void NewAlbumCommand();
  void SetupCommand();
  // Screen capture into the current album (its window: capturefrm.cpp).
  void CaptureCommand();
  TCaptureFrm* captureWindow() const;

  // The picture hand-over to another program's window.
  uint32_t parentHandle() const { return parentHandle_; }
  void setParentHandle(uint32_t hwnd) { parentHandle_ = hwnd; }
  const std::string& parentName() const { return parentName_; }
  // Also rewrites the send button's hint.
  void setParentName(std::string nameSjis);
  // Sends the path (dwData 1), then the path again when its file exists or
  // else the DIB's bytes (dwData 2); true when the receiver took both.
  bool SendPictureToParent(const std::string& pathSjis, uint32_t dib);
  // The send command: the current picture to the receiving window, with
  // its result message unless started with "/modal". True on success.
  bool MSendClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildPanes();
  QAction* MakeAction(const char* name, const char* caption, std::function<void()> handler);
  void OnFirstTick();
  void OnTreeCurrentChanged(QTreeWidgetItem* item);
  void OnTreeExpanded(QTreeWidgetItem* item);
  void OnGridClick(QPoint pos);
  void OnGridDoubleClick(QPoint pos);
  void OnListActivated(const QModelIndex& index);
  void OnListCurrentChanged(const QModelIndex& index);
  void OnColumnClicked(int column);
  void PrepareMenus();
  void PopupTreeMenu(QPoint globalPos);
  void SyncChildren(LxNode* node);
  QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, LxNode* node);
  void ForgetNode(LxNode& node);
  void FillList(const LxNode& folder);
  void SortList();
  void SizeGrid();
  void ShowPicture(TLxNodeInfo& rec);
  bool PictureLargerThanPane() const;
  TLxNodeInfo* CurrentNodeInfo() const;
  LxNode* CurrentFolderNode() const;
  const LxNode* ShownFolder() const;
  uint32_t GetSelectedPicture();
  ThumbGridView::CellPicture ThumbnailFor(TLxNodeInfo& rec);
  void QueueThumbnail(TLxNodeInfo* rec);
  void MakeThumbnails();
  // Repaints the cell of a child of the folder shown.
  void UpdateCellOf(const LxNode& folder, const TLxNodeInfo* rec);
  void SetStatus(const std::string& sjis);
  void SetBusyCursor(bool on);
  void PublishOnBus();
  bool SendCopyData(uintptr_t dwData, const void* bytes, uint32_t size);

  std::unique_ptr<PictureCodec> codec_;
  std::unique_ptr<TLxReg> config_;
  bool configLoaded_ = false;
  AlbumTree tree_;
  std::unique_ptr<ThumbnailCache> cache_;
  std::unique_ptr<AlbumAccess> access_;
  int32_t lxEnable_ = 0;
  uint32_t parentHandle_ = 0;
  std::string parentName_;
  bool firstShow_ = true;
  bool closed_ = false;
  bool syncing_ = false;
  // A mouse press or key of the person's in the file list is being handled.
  bool listInput_ = false;
  int observer_ = 0;
  ListSortState sort_;

  QTreeWidget* tv_ = nullptr;
  QStackedWidget* right_ = nullptr;
  QStandardItemModel* listModel_ = nullptr;
  QListView* lvIcons_ = nullptr;
  QTreeView* lvReport_ = nullptr;
  QScrollArea* scrollBox_ = nullptr;
  ThumbGridView* grid_ = nullptr;
  PictureView* picture_ = nullptr;
  QWidget* pRight_ = nullptr;
  QScrollArea* pictureScroll_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QWidget* toolBar_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer* timer1_ = nullptr;
  QTimer* thumbTimer_ = nullptr;
  QMenu* popup1_ = nullptr;
  QMenu* popup2_ = nullptr;
  QMenu* popup3_ = nullptr;
  QPointer<TIdxViewFrm> progress_;
  QPointer<TAboutBox> about_;
  QPointer<TNewAlbumFrm> newAlbum_;
  QPointer<TSetupFrm> setup_;
  QPointer<TCaptureFrm> capture_;

  QHash<const LxNode*, QTreeWidgetItem*> items_;
  QHash<const TLxNodeInfo*, ThumbGridView::CellPicture> thumbs_;
  std::deque<TLxNodeInfo*> pending_;
  QImage shownPicture_;
  // The picture on show as decoded, for the switch between the picture and
  // the information view: kept for one record while its file size and date
  // stay; dropped when the picture may have changed (an effect in place, a
  // delete, a refresh, a change notification) or its node goes.
  struct ShownPictureCache {
    const TLxNodeInfo* rec = nullptr;
    uint32_t fileSize = 0;
    std::string date;
    QImage image;
    int32_t bits = 0;
  } shownCache_;
  void DropShownPicture() { shownCache_ = {}; }
};

}  // namespace lorvex
