// The editor's main window: the main tool bar with its zoom, face and size
// combo boxes, the item operation panel, the view, and the status bar whose
// middle panes are page tabs.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine_records.h"
#include "qvn/ui/controls.h"
#include "sender_sheet.h"
#include "tsly_profile.h"
#include "view_commands.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTimer;
class QToolBar;

namespace tsly {

struct ObjectClass;
class CPropFrmFrame;
class CShapeAttrDlg;
class CSampleTextDlg;
class CTsy2Doc;
class CTsy2View;
class PageTabBar;
class LockIndicators;

// The page tabs: ten numbered tabs after "B" and "<", before ">".
struct PageTabs {
  int32_t first = 0;    // tab j shows slot first + j + 1
  int32_t current = 0;  // slot of the current page (0: the base page)
  std::array<std::string, 10> labels;
  // Refreshes from the context (none: no pages).
  void Update(const LayoutContext* context, bool bringCurrentIntoView);
  // A click: pane 0 "B", 1 "<", 2..11 tabs, 12 ">". Returns the slot to
  // make current, -1 for none, -2 for a click on an empty tab (new page).
  int32_t Click(const LayoutContext* context, int pane);
};
// Leading used page slots (at most 100).
int32_t UsedPageCount(const LayoutContext* context);

// Zoom combo: index to percent and percent to index.
int32_t ZoomOfIndex(int index);
int ZoomIndexOf(int32_t zoom);
// The face list of the face boxes: the system's families, each once,
// without "@" (vertical) faces and names beginning with "#", "$" or "&".
QStringList FaceList();
// The entries of the size boxes.
extern const std::array<const char*, 18> kSizeEntries;
// A typed font size: 1025 and more -> 1024, below 1 -> 12 (corrected: true).
int32_t ClampFontSize(int32_t size, bool* corrected);

class CMainFrame : public QMainWindow {
 public:
  explicit CMainFrame(const WindowPlacement& placement);
  ~CMainFrame() override;

  CTsy2Doc* document() const { return doc_.get(); }
  CTsy2View* view() const { return view_.get(); }

  // The layout of a file named at start or opened later; false on failure.
  bool OpenLayoutFile(const std::string& nativePath);
  bool FileNew();
  // Asks about unsaved changes, starts a new layout, then the open dialog.
  bool OnFileOpen();
  // The open dialog, starting in the folder of `currentPath` (the layout's
  // file before the new layout, or none); cancelled, that file is opened
  // again. True when a chosen file was opened.
  bool DoFileOpenDialog(const std::string& currentPath);
  bool DoFileSaveAsDialog();
  // File commands (file_commands.cpp).
  bool IsLegacyLayoutFile(const std::string& nativePath) const;
  enum class ImportResult { Unchanged, Legacy, Normal, Failed };
  // The pages of a layout file in place of the document's, which keeps its
  // name (an old-format file through the engine's loader, else the normal
  // way).
  ImportResult ImportLayoutFile(const std::string& nativePath);
  // After the open dialog: OK opens the selection; cancel reopens the
  // current file (when there is one).
  bool OpenDialogDone(bool accepted, const std::string& selection, const std::string& currentPath);
  // After the save-as dialog: type is the filter position minus 1.
  bool SaveByExtension(const std::string& nativePath, int type);
  // Command 1165 and what it does with the chosen file (dib: the picture
  // the dialog loaded, taken over).
  void OnImportFile();
  void ImportFile(const std::string& nativePath, uint32_t dib);
  // A drop on the view (the drop handle; names CP932).
  void OnDropFiles(uint32_t hdrop);
  void DropFiles(const std::vector<std::string>& sjisNames);
  // The picture browser (browser_link.cpp): command 1331 shows or hides
  // it, registering it first once per user; chosen pictures land on the
  // current page of the frame that last showed it.
  void ShowPictureBrowser(const std::string& activeAlbumSjis);
  static void OnBrowserPictureChosen(uint32_t picture, const char* fileName);
  static void OnBrowserClosed(int32_t code);
  bool BrowserShown() const { return browserShown_; }
  // The profile's browser registration flag (read at start, written at exit).
  int32_t fInitLorvex = 0;
  // Command 57856 (the Insert Object dialog, then InsertNewObject or
  // InsertObjectFile).
  void OnInsertObject();
  bool InsertObjectFile(const std::string& nativePath);
  bool InsertNewObject(const ObjectClass& cls);
  void UpdatePageStatus(bool bringCurrentIntoView);
  // Makes the page of the slot current (a page tab's click).
  void ShowPage(int32_t slot);
  void SetZoomCombo(int32_t zoom);
  void SetStatusPosition(int32_t x, int32_t y);
  void UpdateFontCombos();
  // Command 1291: the text property sheet on the selection's text item (an
  // effect text converted first), or on the text template when there is none.
  void OnTextAttributes();
  void UpdateTitle();
  // Prints every used page to the printer (with the print dialog first when
  // asked); false when nothing was printed.
  bool PrintLayout(bool withDialog);
  const PageTabs& pageTabs() const;
  WindowPlacement Placement() const;
  // The frame's close from the event loop (a WM_CLOSE may come while a
  // sender waits for its answer).
  void PostClose();

  // The recent-file list (read and written by the run) and its menu.
  RecentFileList recent;
  void AddRecentFile(const std::string& nativePath);
  void RemoveRecentFile(const std::string& sjisPath);
  void RebuildRecentMenu();
  bool OpenRecentFile(int index);
  // The action of a command id (59392 tool bar, 59393 status bar, 59394 item
  // panel, 1148 and 1149 help, 1386 and 1387 order, 57632 to 57637 edit);
  // nullptr for others.
  QAction* CommandAction(int id) const;
  QMenu* viewMenu() const { return popup_; }
  const std::vector<QAction*>& toolActions() const { return toolActions_; }
  void UpdateToolButtons();

  // The command table: every command id's action, shared by the menus, the
  // buttons, the pop-up menu and WM_COMMAND to the frame or the view.
  // Runs the command as its menu item would: false when the id is unknown
  // or its update rule disables it.
  bool RunCommand(int id);
  // WM_COMMAND to the frame or the view: the notifications 1409, 1410 and
  // 1421 at once; a command of the table when no modal window is up and no
  // earlier one waits, else after them, in arrival order.
  void CommandMessage(int id);
  // Commands that wait for a modal window to end (tests).
  size_t PendingCommandCount() const { return pendingCommands_.size(); }
  // Applies every update rule to the menu items and buttons (before a menu
  // shows and after every command or selection change).
  void UpdateCommandUI();
  // A command's handler; a command of the table without one stays disabled.
  void SetCommandHandler(int id, std::function<void()> run);
  // The state the update rules read.
  CommandFacts Facts() const;
  // Windows of the frame that other parts own: their shown state for the
  // check marks, the figure-attribute panel's showing and its refresh
  // (command 1410 to the panel).
  std::function<bool()> attrPanelVisible, sampleWindowVisible, browserShown;
  std::function<void()> showShapeAttrPanel, refreshAttrPanel;
  // Bits per pixel of the display (the blurred shadow needs more than 8).
  std::function<int()> screenBitsPerPixel;
  // Command 1409: the sample button of the figure attributes repainted.
  void InvalidateSample();
  QWidget* sampleButton() const;
  // Command 1215: the print form shown or hidden (created on first use).
  void OnPrintForm();
  bool PrintFormVisible() const;
  CPropFrmFrame* printForm() const { return printForm_; }
  // Command 1370, the grid dialog; command 1394, the picture scale.
  void OnGridSettings();
  void OnPictureScale();
  // Commands 1209 and 1206, the pages dialog; 1207 and an empty page tab,
  // the new-page dialog (page_dialogs.cpp).
  void OnPageDialog();
  void OnNewPage();
  // The figure-attribute panel (shape_attr_frame.cpp): made when missing,
  // then shown, or given the focus when it shows already.
  void ShowShapeAttrPanel();
  bool ShapeAttrPanelVisible() const;
  CShapeAttrDlg* shapeAttrPanel() const { return attrPanel_; }
  // Command 1354: the sample-sentence window (created on first use) hidden
  // when visible, else shown (sample_text.cpp).
  void OnSampleText();
  bool SampleTextVisible() const;
  CSampleTextDlg* sampleText() const { return sampleText_; }
  // An imported ".txt" file (native path): the sample-sentence window shown
  // with that file first in its categories. False when the path has no
  // CP932 form.
  bool OpenSampleFile(const std::string& nativePath);
  // The text sheet's field as the window's paste target while the window is
  // visible; none clears it.
  void SetSampleTarget(QPlainTextEdit* field);
  // Commands 1359 and 1411: the clip-art folders in the group dialog; on OK
  // the engine's table and the view's active album take its list, and the
  // picture browser shows the album (clipart_folders.cpp). True on OK.
  bool OnClipartFolders();
  // The picture browser with an album path (command 1331's operation); the
  // clip-art folder command calls it after OK when it is set.
  std::function<void(const std::string& albumPath)> showPictureBrowser;
  // After a sentence was pasted onto the page.
  void SamplePasted();
  // Command 1135, the picture effect (picture_effect_cmd.cpp).
  void OnPictureEffect();

  // The sender records, the current sender and the siblings' title prefix.
  SenderData senderData;
  std::string faceName;  // the text template's face when there is none
  int32_t faceSize = 12;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void BuildViewCommands();
  void BuildFileCommands();
  void BuildItemPalette();
  QAction* MakeCommand(int id, const char* text, const char* button = nullptr);
  void ExecuteCommand(int id);
  void SetZoom(int32_t zoom);
  void OnFillPicture();
  void OnBlurredShadow();
  void OnEffectToText();
  QAction* PopupEntry(QMenu* menu, int id, const char* text);
  void BuildToolBars();
  void BuildViewMenus();
  void ShowViewMenu(int32_t x, int32_t y);
  // The size or face chosen in the combos: applied to the selection and kept
  // in the text template (which the profile writes at exit).
  void ApplyFontSize(int32_t size);
  void SetTemplateFace(const std::string& face);
  void RunOnContext(const std::function<void(LayoutContext*)>& command);
  // Command 1137 (text_effect_cmd.h).
  void OnItemAttributes();
  void OnTextEffect();
  int32_t textSheetPage_ = 0;  // the text sheet's page at its last OK
  ItemHeader* SelectionItem() const;
  // The figure-attribute panel's side of the frame (shape_attr_frame.cpp).
  void CreateShapeAttrPanel();
  void BuildSampleButton();
  void DrawSample(const qvn::DRAWITEMSTRUCT& dis);
  bool FigureAttributesEnabled() const;
  // The commands whose windows are built apart joined to the command table.
  void HookDialogCommands();
  // The sample button's drawing and click, commands 1409 and 1410.
  bool ShapeAttrMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result);
  void Repaint();

  std::unique_ptr<CTsy2Doc> doc_;
  std::unique_ptr<CTsy2View> view_;
  QComboBox* zoomCombo_ = nullptr;
  QComboBox* faceCombo_ = nullptr;
  QComboBox* sizeCombo_ = nullptr;
  PageTabBar* tabs_ = nullptr;
  QLabel* position_ = nullptr;
  LockIndicators* locks_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QToolBar* itemPanel_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QMenu* popup_ = nullptr;
  QAction* recentEnd_ = nullptr;
  std::vector<QAction*> recentActions_;
  std::vector<QAction*> toolActions_;
  std::map<int, QAction*> commands_;
  std::map<int, std::function<void()>> handlers_;
  std::multimap<int, QAction*> popupEntries_;  // the pop-up menu's own texts
  CPropFrmFrame* printForm_ = nullptr;  // a child window: it goes with the frame
  CShapeAttrDlg* attrPanel_ = nullptr;  // made hidden with the frame, goes with it
  uint32_t sample_ = 0;                 // the style sample button 1147
  CSampleTextDlg* EnsureSampleText();
  CSampleTextDlg* sampleText_ = nullptr;  // a child window: it goes with the frame
  void RunPendingCommands();
  static constexpr int kPendingRetryMs = 50;
  std::deque<int> pendingCommands_;
  bool runningPending_ = false;
  int executing_ = 0;  // commands of the table running
  QTimer* pendingTimer_ = nullptr;
  bool browserShown_ = false;     // m_pBrowserShown
  bool browserStarting_ = false;  // the registration pass runs
};

}  // namespace tsly
