#include "main_frame.h"

#include "insert_object.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QGridLayout>
#include <cstdio>

#include "cntr_commands.h"
#include "cntr_inplace.h"
#include "paste_special.h"
#include "edit_clipboard.h"
#include "edit_commands.h"
#include "edit_mouse.h"
#include "edit_undo.h"
#include "frame_icons.h"
#include "effect_convert.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "item_dispatch.h"
#include "item_templates.h"
#include "layout_context.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/input.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"
#include "qvn/system/paths.h"
#include "print_form.h"
#include "scale_dialogs.h"
#include "shape_attr.h"
#include "text_effect_cmd.h"
#include "sample_text.h"
#include "text_sheet.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_preview.h"
#include "tsly_print.h"
#include "tsly_view.h"
#include "tsy_file_dialog.h"

namespace tsly {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

QString FromSjis(const std::string& s) { return QString::fromStdString(qvn::SjisToUtf8(s)); }

// The layout file dialogs (tsy_file_dialog.h).

constexpr int kZoomCount = 5;
constexpr int32_t kZooms[kZoomCount] = {200, 100, 75, 50, 25};

}  // namespace

int32_t UsedPageCount(const LayoutContext* context) {
  if (!context) return 0;
  int32_t n = 0;
  while (n < kPageSlots && context->pages[n]) ++n;
  return n;
}

void PageTabs::Update(const LayoutContext* context, bool bringCurrentIntoView) {
  const int32_t count = UsedPageCount(context);
  if (context)
    for (int32_t s = 0; s < count; ++s)
      if (context->pages[s] == context->currentPage) current = s;
  if (bringCurrentIntoView) first = current - 10;
  if (first >= count - 1) first = count - 2;
  if (first < 0) first = 0;
  for (int j = 0; j < 10; ++j) {
    const int32_t slot = first + j + 1;
    labels[j] = context && slot < count && context->pages[slot] ? std::to_string(slot) : std::string();
  }
}

int32_t PageTabs::Click(const LayoutContext* context, int pane) {
  auto used = [&](int32_t s) { return context && s >= 0 && s < kPageSlots && context->pages[s] != 0; };
  int32_t change = -1;
  if (pane == 0) {
    if (current != 0) change = current = 0;
  } else if (pane == 1) {
    first = std::max(0, first - 1);
  } else if (pane == 12) {
    if (first + 10 < kPageSlots && used(first + 10)) ++first;
    if (first + 9 > 99) first = 90;
  } else if (pane >= 2 && pane <= 11) {
    const int32_t s = first + (pane - 2) + 1;
    if (s < kPageSlots && used(s)) {
      if (s != current) change = current = s;
    } else {
      change = -2;
    }
  }
  return change;
}

int32_t ZoomOfIndex(int index) {
  return index == 0 || index == 2 || index == 3 || index == 4 ? kZooms[index] : 100;
}

int ZoomIndexOf(int32_t zoom) {
  switch (zoom) {
    case 100: return 1;
    case 75: return 2;
    case 50: return 3;
    case 25: return 4;
    default: return 0;
  }
}

QStringList FaceList() {
  QStringList faces;
  for (const QString& f : QFontDatabase::families())
    if (!f.startsWith('#') && !f.startsWith('$') && !f.startsWith('&') && !f.startsWith('@') && !faces.contains(f))
      faces << f;
  for (const char* own : {"ＭＳ 明朝", "ＭＳ ゴシック", "ＭＳ Ｐ明朝", "ＭＳ Ｐゴシック"})
    if (!faces.contains(Q(own))) faces << Q(own);
  faces.sort();
  return faces;
}

const std::array<const char*, 18> kSizeEntries = {"   8", "   9", "  10", "  11", "  12", "  14", "  16", "  18", "  20",
                                                  "  24", "  26", "  28", "  36", "  48", "  72", "  84", "  96", " 108"};

int32_t ClampFontSize(int32_t size, bool* corrected) {
  *corrected = size >= 1025 || size < 1;
  return size >= 1025 ? 1024 : size < 1 ? 12 : size;
}

// The status bar's page tabs, drawn as pages with a folded corner.
class PageTabBar : public QWidget {
 public:
  PageTabBar(CMainFrame* frame) : QWidget(frame), frame_(frame) { setMinimumWidth(kWidth); }
  PageTabs tabs;
  QSize sizeHint() const override { return {kWidth, 18}; }

 protected:
  // Wide enough for a two-digit label in the system font.
  static constexpr int kWidths[13] = {16, 8, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 8};
  static constexpr int kWidth = 16 * 11 + 8 * 2 + 13 * 3;
  QRect PaneRect(int pane) const {
    int x = 0;
    for (int i = 0; i < pane; ++i) x += kWidths[i] + 3;
    return {x, 1, kWidths[pane], height() - 3};
  }
  int PaneAt(QPoint p) const {
    for (int i = 0; i < 13; ++i)
      if (PaneRect(i).contains(p)) return i;
    return -1;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (int i = 0; i < 13; ++i) {
      const QRect r = PaneRect(i);
      if (i == 1 || i == 12) {
        // The arrows' icons, 160 and 159, at one pixel in and two down.
        p.drawPixmap(r.left() + 1, r.top() + 2, StatusArrowIcon(i == 1 ? 160 : 159));
        continue;
      }
      const std::string text = i == 0 ? "B" : tabs.labels[i - 2];
      QColor fill = text.empty() ? QColor(0x80, 0x80, 0x80) : Qt::white;
      if ((i == 0 && tabs.current == 0) || (i >= 2 && i - 1 == tabs.current - tabs.first)) fill = QColor(0, 0xFF, 0xFF);
      const QPoint poly[] = {{r.right() - 4, r.top()}, {r.left(), r.top()}, {r.left(), r.bottom()},
                             {r.right(), r.bottom()}, {r.right(), r.top() + 4}};
      p.setBrush(fill);
      p.drawPolygon(poly, 5);
      p.drawPolyline(std::array<QPoint, 3>{QPoint(r.right() - 4, r.top()), QPoint(r.right() - 4, r.top() + 4),
                                           QPoint(r.right(), r.top() + 4)}.data(), 3);
      QFont f = font();
      f.setPixelSize(9);
      p.setFont(f);
      p.drawText(r, Qt::AlignCenter, QString::fromStdString(text));
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  CMainFrame* frame_;
};

void PageTabBar::mouseReleaseEvent(QMouseEvent* e) {
  LayoutContext* ctx = frame_->document() ? frame_->document()->context() : nullptr;
  const int32_t change = tabs.Click(ctx, PaneAt(e->position().toPoint()));
  if (change >= 0) frame_->ShowPage(change);
  // An empty tab asks for a new page.
  if (change == -2) frame_->RunCommand(1207);
  tabs.Update(ctx, false);
  update();
}

// The status bar's keyboard indicators ("ｶﾅ", "CAP", "NUM", "SCRL"): each
// lock turns over with its key, as the program sees the keys.
class LockIndicators : public QObject {
 public:
  explicit LockIndicators(QWidget* frame) : QObject(frame) {
    const char* const texts[4] = {"ｶﾅ", "CAP", "NUM", "SCRL"};
    for (int i = 0; i < 4; ++i) {
      panes[i] = new QLabel(Q(texts[i]), frame);
      panes[i]->setObjectName(QString("indicator%1").arg(i));
      panes[i]->setEnabled(false);
    }
    qApp->installEventFilter(this);
  }
  ~LockIndicators() override { qApp->removeEventFilter(this); }
  std::array<QLabel*, 4> panes{};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
      const auto* key = static_cast<QKeyEvent*>(event);
      int pane = -1;
      switch (key->key()) {
        case Qt::Key_Kana_Lock:
        case Qt::Key_Hiragana_Katakana: pane = 0; break;
        case Qt::Key_CapsLock: pane = 1; break;
        case Qt::Key_NumLock: pane = 2; break;
        case Qt::Key_ScrollLock: pane = 3; break;
        default: break;
      }
      // A press passes the filter once for every widget it is offered to;
      // it counts where it is first delivered (the focus widget, else a
      // window).
      QWidget* first = QApplication::focusWidget();
      const bool delivered = first ? watched == first : static_cast<QWidget*>(watched)->isWindow();
      if (pane >= 0 && !key->isAutoRepeat() && delivered) panes[pane]->setEnabled(!panes[pane]->isEnabled());
    }
    return false;
  }
};

CMainFrame::CMainFrame(const WindowPlacement& placement) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The stored rectangle's corner is the window's outer corner; its size
  // the window's own.
  move(placement.left, placement.top);
  resize(std::max(1, placement.right - placement.left), std::max(1, placement.bottom - placement.top));
  const uint32_t self = qvn::WindowHandleOf(this);
  // The view's window first: the first layout of the run is made for it.
  view_ = std::make_unique<CTsy2View>(self, nullptr);
  doc_ = std::make_unique<CTsy2Doc>(view_->hwnd(), true);
  view_->setDocument(doc_.get());
  if (QWidget* w = qvn::WidgetFromHandle(view_->hwnd())) setCentralWidget(w);
  doc_->saveAs = [this] { return DoFileSaveAsDialog(); };
  view_->onPressed = [this] {
    UpdateFontCombos();
    UpdateCommandUI();
  };
  view_->onPosition = [this](int32_t x, int32_t y) { SetStatusPosition(x, y); };
  view_->onReleased = [this] {
    UpdateFontCombos();
    UpdateCommandUI();
  };
  view_->onCloseRequest = [this] { PostClose(); };
  // WM_CLOSE to the frame, from this program or another over the bus, is
  // the frame's own close; every other message is the default's.
  qvn::SetWindowProc(self, [this](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
    if (m == qvn::WM_CLOSE) {
      PostClose();
      return 0;
    }
    if (intptr_t r = 0; ShapeAttrMessage(m, w, l, &r)) return r;
    // A menu's or an accelerator's command (a control's notification has
    // its window in lParam).
    if (m == qvn::WM_COMMAND && l == 0) {
      CommandMessage(qvn::LOWORD(w));
      return 0;
    }
    return qvn::DefWindowProc(h, m, w, l);
  });
  BuildViewCommands();
  BuildFileCommands();
  BuildMenus();
  BuildToolBars();
  BuildViewMenus();
  UpdateToolButtons();
  UpdateFontCombos();
  tabs_ = new PageTabBar(this);
  tabs_->setObjectName("PageTabs");
  position_ = new QLabel(" ", this);
  position_->setMinimumWidth(48);
  statusBar()->addPermanentWidget(tabs_);
  statusBar()->addPermanentWidget(position_);
  // The keyboard indicators: each shows its text while its lock is on.
  locks_ = new LockIndicators(this);
  for (QLabel* pane : locks_->panes) statusBar()->addPermanentWidget(pane);
  view_->onContextMenu = [this](int32_t x, int32_t y) { ShowViewMenu(x, y); };
  view_->onCommand = [this](int id) { CommandMessage(id); };
  view_->onDropFiles = [this](uint32_t hdrop) { OnDropFiles(hdrop); };
  qvn::DragAcceptFiles(view_->hwnd(), true);
  UpdatePageStatus(false);
  UpdateTitle();
  CreateShapeAttrPanel();
  HookDialogCommands();
}

CMainFrame::~CMainFrame() {
  // The frame goes with the run: an object open in its program is closed,
  // and a program that does not answer is ended without a word.
  if (const LayoutContext* ctx = doc_ ? doc_->context() : nullptr) CloseObjectSessions(ctx->document, true);
  if (attrPanel_) attrPanel_->onVisibility = nullptr;
  delete attrPanel_;
  attrPanel_ = nullptr;
  // The sample-sentence window asks the frame for its command when it hides.
  delete sampleText_;
  sampleText_ = nullptr;
  // The print form goes first: it tells the frame's command of its hiding.
  if (printForm_) {
    printForm_->onVisibility = nullptr;
    delete printForm_;
    printForm_ = nullptr;
  }
  // The view's window goes with the frame; its object must not outlive the
  // document it draws.
  view_->setDocument(nullptr);
  view_->onCloseRequest = nullptr;
  view_->onCommand = nullptr;
  view_->onDropFiles = nullptr;
  qvn::SetWindowProc(qvn::WindowHandleOf(this), nullptr);
}

void CMainFrame::BuildFileCommands() {
  // The framework's file, printer and about commands are entries of the
  // command table like every other: the menu, the tool bar and WM_COMMAND
  // reach the same handler.
  MakeCommand(57600, "新規作成(&N)", "新規")->setShortcut(QKeySequence::New);
  handlers_[57600] = [this] { FileNew(); };
  MakeCommand(57601, "開く(&O)...", "開く")->setShortcut(QKeySequence::Open);
  handlers_[57601] = [this] { OnFileOpen(); };
  MakeCommand(57603, "上書き保存(&S)", "保存")->setShortcut(QKeySequence::Save);
  handlers_[57603] = [this] {
    doc_->OnFileSave(qvn::WindowHandleOf(this));
    UpdateTitle();
  };
  MakeCommand(57604, "名前を付けて保存(&A)...");
  handlers_[57604] = [this] { DoFileSaveAsDialog(); };
  MakeCommand(57606, "ﾌﾟﾘﾝﾀの設定(&R)...");
  handlers_[57606] = [] { RunPrinterSetup(); };
  MakeCommand(57664, "ﾊﾞｰｼﾞｮﾝ情報(&A)...");
  handlers_[57664] = [this] { RunAboutBox(qvn::WindowHandleOf(this)); };
}

void CMainFrame::CommandMessage(int id) {
  // The notifications between the frame, its panel and its view run at
  // once, also under a dialog.
  if (id == 1409) return InvalidateSample();
  if (id == 1410) return UpdateFontCombos();
  if (id == 1421) return void(RunCommand(id));
  // A command of the table that arrives while a modal window is up (a
  // dialog, a question), while a command runs or while earlier ones wait,
  // waits its turn: a command is never entered again from inside its own
  // dialog.
  pendingCommands_.push_back(id);
  RunPendingCommands();
}

void CMainFrame::RunPendingCommands() {
  if (pendingCommands_.empty()) return;
  if (runningPending_ || executing_ > 0 || QApplication::activeModalWidget()) {
    if (!pendingTimer_) {
      pendingTimer_ = new QTimer(this);
      pendingTimer_->setSingleShot(true);
      pendingTimer_->setInterval(kPendingRetryMs);
      connect(pendingTimer_, &QTimer::timeout, this, [this] { RunPendingCommands(); });
    }
    if (!pendingTimer_->isActive()) pendingTimer_->start();
    return;
  }
  runningPending_ = true;
  while (!pendingCommands_.empty() && !QApplication::activeModalWidget()) {
    const int id = pendingCommands_.front();
    pendingCommands_.pop_front();
    RunCommand(id);
  }
  runningPending_ = false;
  if (!pendingCommands_.empty()) RunPendingCommands();
}

void CMainFrame::BuildMenus() {
  QMenu* file = menuBar()->addMenu(Q("ﾌｧｲﾙ(&F)"));
  for (int id : {57600, 57601, 57603, 57604}) file->addAction(commands_[id]);
  file->addSeparator();
  file->addAction(commands_[57607]);
  file->addAction(Q("印刷ﾌﾟﾚﾋﾞｭｰ(&V)"), this, [this] { RunPrintPreview(*this); });
  file->addAction(commands_[57606]);
  file->addSeparator();
  fileMenu_ = file;
  recentEnd_ = file->addSeparator();
  file->addAction(Q("ﾃｯｻﾘｰ32の終了(&X)"), this, [this] { close(); });
  QMenu* edit = menuBar()->addMenu(Q("編集(&E)"));
  auto add = [this](QMenu* menu, std::initializer_list<int> ids) {
    for (int id : ids) {
      if (id) menu->addAction(commands_[id]);
      else menu->addSeparator();
    }
  };
  add(edit, {57643, 0, 57635, 57634, 57637, 57639, 57632, 1134, 0, 57856, 0, 1194, 1291, 1137, 1124, 1424, 1135, 1230,
             0, 1370, 1394, 1215, 1354, 1165, 1331, 1319});
  // The item commands.
  QMenu* items = menuBar()->addMenu(Q("ｵﾌﾞｼﾞｪｸﾄ(&O)"));
  add(items, {1119, 1123, 1118, 1116, 1120, 1121, 1122, 1117, 0, 1387, 1386, 1195, 1388, 1360, 0});
  QMenu* corners = items->addMenu(Q("角の丸み(&K)"));
  add(corners, {1361, 1362, 1364, 1363});
  add(items, {1115, 1412, 0, 1419, 1416, 1420});
  QMenu* pages = menuBar()->addMenu(Q("ﾍﾟｰｼﾞ(&P)"));
  add(pages, {1205, 1196, 1197, 1198, 1199, 1200, 1201, 1202, 1203, 1204, 1206, 0, 1207, 1209});
  viewMenu_ = menuBar()->addMenu(Q("表示(&V)"));
  QMenu* zoom = viewMenu_->addMenu(Q("ｽﾞｰﾑ(&Z)"));
  add(zoom, {1318, 1317, 1316, 1315, 1314});
  add(viewMenu_, {0, 1391, 1392, 1384, 1422, 1425, 0, 1359, 1411});
  QMenu* help = menuBar()->addMenu(Q("ﾍﾙﾌﾟ(&H)"));
  // The help file's contents and its keyword search.
  commands_[1148] = help->addAction(Q("目次(&C)"), this, [this] {
    qvn::Help(qvn::WindowHandleOf(this), TsyDll::Instance().helpFile(), qvn::HelpCommand::Contents, 0);
  });
  commands_[1149] = help->addAction(Q("ｷｰﾜｰﾄﾞで検索(&S)"), this, [this] {
    qvn::Help(qvn::WindowHandleOf(this), TsyDll::Instance().helpFile(), qvn::HelpCommand::Key, 0);
  });
  help->addSeparator();
  help->addAction(commands_[57664]);
  // Every menu applies the update rules before it shows.
  for (QMenu* menu : menuBar()->findChildren<QMenu*>())
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandUI(); });
}

void CMainFrame::BuildViewMenus() {
  // Show and hide: the tool bar, the item operation panel, the status bar.
  QAction* bar = toolBar_->toggleViewAction();
  bar->setText(Q("ﾂｰﾙ ﾊﾞｰ(&T)"));
  QAction* panel = itemPanel_->toggleViewAction();
  panel->setText(Q("ｱｲﾃﾑ操作ﾊﾟﾈﾙ(&I)"));
  QAction* status = viewMenu_->addAction(Q("ｽﾃｰﾀｽ ﾊﾞｰ(&S)"));
  status->setCheckable(true);
  status->setChecked(true);
  connect(status, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
  viewMenu_->insertAction(viewMenu_->actions().first(), bar);
  viewMenu_->insertAction(viewMenu_->actions()[1], panel);
  viewMenu_->insertAction(viewMenu_->actions()[2], status);
  commands_[59392] = bar;
  commands_[59394] = panel;
  commands_[59393] = status;

  // The view's pop-up menu, in its resource's order: each entry runs its
  // command through the table and follows its update rule.
  popup_ = new QMenu(this);
  PopupEntry(popup_, 1194, "選択ｵﾌﾞｼﾞｪｸﾄの設定 (Aｱ)...");
  QMenu* panels = popup_->addMenu(Q("ﾊﾟﾈﾙ表示 (Vﾋ)"));
  PopupEntry(panels, 59394, "ｱｲﾃﾑ操作ﾊﾟﾈﾙ (Iｱ)");
  PopupEntry(panels, 1354, "文例 (Bﾌﾞ)");
  PopupEntry(panels, 1215, "印刷用紙の選択 (Fﾁ)...");
  PopupEntry(panels, 1331, "ﾋﾟｸﾁｬ ﾌﾞﾗｳｻﾞ (Wﾌﾞ)");
  PopupEntry(popup_, 1230, "図形属性 (Zｽﾞ)...");
  PopupEntry(popup_, 1320, "ﾃﾞｼﾞﾀﾙｶﾒﾗ (Dﾃﾞ)...");
  PopupEntry(popup_, 1135, "ﾋﾟｸﾁｬのｴﾌｪｸﾄ (Pﾋﾟ)...");
  PopupEntry(popup_, 1137, "文字効果 (Eｺ)...");
  PopupEntry(popup_, 1291, "ﾃｷｽﾄ属性 (Tﾃ)...");
  popup_->addSeparator();
  PopupEntry(popup_, 57635, "切り取り (Tｷ)");
  PopupEntry(popup_, 57634, "ｺﾋﾟｰ (Cｺ)");
  PopupEntry(popup_, 57637, "貼り付け (Pﾊ)");
  PopupEntry(popup_, 57632, "削除 (Dｻ)");
  popup_->addSeparator();
  PopupEntry(popup_, 1207, "新しいﾍﾟｰｼﾞ (Nｱ)...");
  PopupEntry(popup_, 1209, "ﾍﾟｰｼﾞ (Gﾍﾟ)...");
  popup_->addSeparator();
  PopupEntry(popup_, 1387, "前面へ移動 (Fｾﾞ)");
  PopupEntry(popup_, 1386, "背面へ移動 (Bﾊｲ)");
  connect(popup_, &QMenu::aboutToShow, this, [this] { UpdateCommandUI(); });
  connect(panels, &QMenu::aboutToShow, this, [this] { UpdateCommandUI(); });
}

void CMainFrame::ShowViewMenu(int32_t x, int32_t y) {
  QWidget* view = qvn::WidgetFromHandle(view_->hwnd());
  if (!popup_ || !view) return;
  popup_->popup(view->mapToGlobal(QPoint(x, y)));
}

QAction* CMainFrame::CommandAction(int id) const {
  const auto it = commands_.find(id);
  return it == commands_.end() ? nullptr : it->second;
}

void CMainFrame::UpdateToolButtons() { UpdateCommandUI(); }

void CMainFrame::AddRecentFile(const std::string& nativePath) {
  if (const std::optional<std::string> sjis = qvn::SjisFromNativePath(nativePath)) recent.Add(*sjis);
  RebuildRecentMenu();
}

void CMainFrame::RemoveRecentFile(const std::string& sjisPath) {
  recent.Remove(sjisPath);
  RebuildRecentMenu();
}

void CMainFrame::RebuildRecentMenu() {
  for (QAction* a : recentActions_) delete a;
  recentActions_.clear();
  if (!fileMenu_) return;
  int n = 0;
  for (const std::string& path : recent.entries()) {
    const int index = n++;
    QAction* a = new QAction(QString("&%1 %2").arg(n).arg(FromSjis(path)), fileMenu_);
    connect(a, &QAction::triggered, this, [this, index] { OpenRecentFile(index); });
    fileMenu_->insertAction(recentEnd_, a);
    recentActions_.push_back(a);
  }
}

bool CMainFrame::OpenRecentFile(int index) {
  if (index < 0 || static_cast<size_t>(index) >= recent.entries().size()) return false;
  const std::string sjis = recent.entries()[static_cast<size_t>(index)];
  const std::string native = qvn::NativePathFromSjis(sjis);
  if (!doc_->SaveModified(qvn::WindowHandleOf(this))) return false;
  // A listed file that is gone leaves the list.
  if (!qvn::FileExists(native)) RemoveRecentFile(sjis);
  if (!OpenLayoutFile(native)) return false;
  SelectPaperForLayout(doc_->context());
  GetPrinterMetrics(true);
  return true;
}

void CMainFrame::BuildToolBars() {
  QToolBar* bar = addToolBar(Q("ﾂｰﾙﾊﾞｰ"));
  bar->setObjectName("MainToolBar");
  toolBar_ = bar;
  bar->setIconSize(QSize(kButtonImageWidth, kButtonImageHeight));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (int id : {57600, 57601, 57603, 57607, 0, 1215, 1392, 1391}) {
    if (!id) {
      bar->addSeparator();
      continue;
    }
    QAction* a = commands_[id];
    a->setIcon(CommandIcon(id));
    bar->addAction(a);
    if (QWidget* b = bar->widgetForAction(a)) b->setObjectName(QString("ToolButton%1").arg(id));
  }
  zoomCombo_ = new QComboBox(bar);
  for (const char* z : {" 200 %", " 100 %", "  75 %", "  50 %", "  25 %"}) zoomCombo_->addItem(z);
  zoomCombo_->setCurrentIndex(1);
  qvn::SetDlgCtrlID(zoomCombo_, 1130);
  connect(zoomCombo_, &QComboBox::activated, this, [this](int i) {
    if (LayoutContext* c = doc_->context()) c->zoom = ZoomOfIndex(i), Repaint();
    UpdateCommandUI();
  });
  faceCombo_ = new QComboBox(bar);
  qvn::SetDlgCtrlID(faceCombo_, 1138);
  faceCombo_->addItems(FaceList());
  faceCombo_->setMinimumWidth(180);
  connect(faceCombo_, &QComboBox::activated, this, [this](int i) {
    if (i < 0) return;
    const std::string face = qvn::Utf8ToSjisLossy(faceCombo_->itemText(i).toStdString());
    if (doc_->context()) RunOnContext([&](LayoutContext* ctx) {
      ApplySelectionAttribute(ctx, 1402, reinterpret_cast<intptr_t>(face.c_str()));
    });
    SetTemplateFace(face);
  });
  sizeCombo_ = new QComboBox(bar);
  sizeCombo_->setEditable(true);
  qvn::SetDlgCtrlID(sizeCombo_, 1140);
  for (const char* s : kSizeEntries) sizeCombo_->addItem(s);
  // Typed sizes are held to 1 to 1024 (the box rewritten when corrected);
  // an entry of the list applies as it is.
  connect(sizeCombo_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    bool corrected = false;
    const int32_t size = ClampFontSize(ParseWideNumber(qvn::Utf8ToSjisLossy(text.toStdString()).c_str()), &corrected);
    if (corrected) sizeCombo_->setEditText(QString::asprintf("%3d", size));
    ApplyFontSize(size);
  });
  connect(sizeCombo_, &QComboBox::activated, this, [this](int i) {
    if (i >= 0) ApplyFontSize(ParseWideNumber(qvn::Utf8ToSjisLossy(sizeCombo_->itemText(i).toStdString()).c_str()));
  });
  bar->addWidget(zoomCombo_);
  bar->addWidget(faceCombo_);
  bar->addWidget(sizeCombo_);

  QToolBar* panel = new QToolBar(Q("ｱｲﾃﾑ操作ﾊﾟﾈﾙ"), this);
  panel->setObjectName("ItemPanel");
  addToolBar(Qt::LeftToolBarArea, panel);
  itemPanel_ = panel;
  BuildItemPalette();
}

void CMainFrame::BuildItemPalette() {
  // A palette of two columns with borders of 5 pixels: tools, order, group,
  // text attributes and sample sentences in pairs, the import alone on its
  // row, the sample button of the figure attributes (twice a button's size,
  // 6 pixels below the import), then figure attributes and the browser.
  auto* palette = new QWidget(itemPanel_);
  palette->setObjectName("ItemPalette");
  auto* grid = new QGridLayout(palette);
  grid->setContentsMargins(5, 5, 5, 5);
  grid->setSpacing(0);
  QSize buttonSize;
  auto button = [&](int id, int row, int column) {
    auto* b = new QToolButton(palette);
    QAction* a = commands_[id];
    a->setIcon(CommandIcon(id));
    b->setDefaultAction(a);
    b->setObjectName(QString("PanelButton%1").arg(id));
    b->setAutoRaise(true);
    b->setIconSize(QSize(kButtonImageWidth, kButtonImageHeight));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    buttonSize = b->sizeHint();
    grid->addWidget(b, row, column);
  };
  const int pairs[][2] = {{1119, 1123}, {1118, 1116}, {1120, 1121}, {1122, 1117},
                          {1387, 1386}, {1195, 1388}, {1291, 1354}};
  int row = 0;
  for (const auto& pair : pairs) {
    button(pair[0], row, 0);
    button(pair[1], row++, 1);
  }
  button(1165, row++, 0);
  BuildSampleButton();
  if (QWidget* sample = sampleButton()) {
    sample->setParent(palette);
    sample->setFixedSize(2 * buttonSize.width(), 2 * buttonSize.height());
    grid->setRowMinimumHeight(row++, 6);
    grid->addWidget(sample, row++, 0, 1, 2, Qt::AlignLeft | Qt::AlignTop);
    sample->show();
  }
  button(1230, row, 0);
  button(1331, row++, 1);
  grid->setRowStretch(row, 1);
  itemPanel_->addWidget(palette);
}

void CMainFrame::ApplyFontSize(int32_t size) {
  if (doc_->context()) RunOnContext([size](LayoutContext* c) { ApplySelectionAttribute(c, 1403, size); });
  if (TextItem* t = ItemTemplates.text) t->pointSize = size;
  faceSize = size;
}

void CMainFrame::SetTemplateFace(const std::string& face) {
  if (TextItem* t = ItemTemplates.text) qvn::CopyToField(t->faceName, sizeof t->faceName, face);
  faceName = face;
}

void CMainFrame::RunOnContext(const std::function<void(LayoutContext*)>& command) {
  if (LayoutContext* c = doc_->context()) {
    command(c);
    if (c->modified) doc_->SetModifiedFlag(true);
    Repaint();
  }
}

void CMainFrame::ShowPage(int32_t slot) {
  LayoutContext* ctx = doc_->context();
  if (!ctx || slot < 0 || slot >= kPageSlots || !ctx->pages[slot]) return;
  // A polyline being entered ends on its own page before another shows.
  LayoutEndPolylineEntry(ctx);
  ItemDeselect(ctx, nullptr);
  ctx->currentPage = ctx->pages[slot];
  ctx->currentIndex = slot;
  view_->UpdateScrollSizes();
  view_->Invalidate();
}

// Commands 1194 and 1230: the attributes of the current item by its kind.
void CMainFrame::OnItemAttributes() {
  LayoutContext* c = doc_->context();
  const LayoutPage* page = c ? LayoutCurrentPage(c) : nullptr;
  if (!page || !ItemCountSelected(page)) return;
  const ItemHeader* item = EngineGet<ItemHeader>(page->currentItem);
  const int32_t kind = item ? item->kind : kItemNone;
  if ((kind == kItemShape || kind == kItemPolyline) && showShapeAttrPanel) showShapeAttrPanel();
  if (kind == kItemText) OnTextAttributes();
  if (kind == kItemEffectText) OnTextEffect();
}

// The selection's item: the current item while the page has a selection.
ItemHeader* CMainFrame::SelectionItem() const {
  LayoutContext* c = doc_->context();
  LayoutPage* page = c ? LayoutCurrentPage(c) : nullptr;
  return page && ItemCountSelected(page) > 0 ? EngineGet<ItemHeader>(page->currentItem) : nullptr;
}

void CMainFrame::OnTextAttributes() {
  LayoutContext* c = doc_->context();
  LayoutPage* page = c ? LayoutCurrentPage(c) : nullptr;
  ItemHeader* item = SelectionItem();
  if (c && item && item->kind == kItemEffectText) {
    // The view's conversion (command 1124): the effect text becomes a text item.
    UndoBegin(c, kUndoTextConversion);
    item = LayoutConvertTextItem(c, item);
    if (item) page->currentItem = EngineIdOf(item);
  }
  TextItem* edited = item && item->kind == kItemText ? reinterpret_cast<TextItem*>(item) : nullptr;
  TextItem work{};
  if (edited) {
    work = *edited;
    ItemInvalidate(c, item);
  } else if (ItemTemplates.text) {
    work = *ItemTemplates.text;
  }
  const int32_t selected = page ? ItemCountSelected(page) : 0;
  int32_t start = selected > 1 ? 1 : textSheetPage_;
  if (selected <= 1 && (!edited || edited->text[0] == '\0')) start = 0;
  CPropTextSheet sheet(this, c, &senderData, work, selected == 1, start);
  if (sheet.DoModal() == qvn::IDOK) textSheetPage_ = sheet.page;
  if (sheet.applied > 0 && selected > 0) doc_->SetModifiedFlag(true);
  if (edited && c) {
    if (edited->text[0] == '\0') {
      page->currentItem = EngineIdOf(edited);
      // The sheet's step already holds the page as it was before: the
      // removal records none of its own, so Undo brings the item back.
      LayoutClearSelectionInStep(c);
      page->currentItem = 0;
      doc_->SetModifiedFlag(true);
    } else {
      ItemInvalidate(c, &edited->header);
    }
  }
  Repaint();
  UpdateFontCombos();
}

void CMainFrame::OnTextEffect() {
  LayoutContext* c = doc_->context();
  if (!c || !TextEffectEnabled(c)) return;
  if (tsly::OnTextEffect(c, qvn::WindowHandleOf(this), view_->hwnd())) doc_->SetModifiedFlag(true);
  Repaint();
  UpdateFontCombos();
}

void CMainFrame::OnPrintForm() {
  const bool created = printForm_ == nullptr;
  TogglePrintForm(*this, printForm_);
  if (created && printForm_)
    printForm_->onVisibility = [this](bool visible) {
      if (QAction* a = CommandAction(1215)) a->setChecked(visible);
    };
  if (QAction* a = CommandAction(1215)) a->setChecked(PrintFormVisible());
}

bool CMainFrame::PrintFormVisible() const { return printForm_ && printForm_->isVisible(); }

void CMainFrame::OnGridSettings() {
  LayoutContext* c = doc_->context();
  if (!c || !RunGridDialog(this, c)) return;
  view_->Invalidate();
}

void CMainFrame::OnPictureScale() {
  LayoutContext* c = doc_->context();
  if (!c || !PicScaleEnabled(c)) return;
  if (RunPicScaleDialog(this, c) && c->modified) doc_->SetModifiedFlag(true);
  Repaint();
}

void CMainFrame::Repaint() {
  view_->UpdateScrollSizes();
  view_->Invalidate();
  UpdateTitle();
}

bool CMainFrame::FileNew() {
  if (!doc_->SaveModified(qvn::WindowHandleOf(this))) return false;
  const bool ok = doc_->OnNewDocument(view_->hwnd());
  SelectPaperForLayout(doc_->context());
  GetPrinterMetrics(true);
  UpdatePageStatus(false);
  Repaint();
  return ok;
}

bool CMainFrame::OnFileOpen() {
  if (!doc_->SaveModified(qvn::WindowHandleOf(this))) return false;
  // The layout's file, read after the save question (a layout saved there
  // has its new name) and before the new layout forgets it: a cancelled
  // dialog opens it again, and only a layout without one leaves the new
  // layout standing.
  const std::string currentPath = doc_->path();
  doc_->SetModifiedFlag(false);
  if (LayoutContext* c = doc_->context()) LayoutSetModified(c, 0);
  FileNew();
  return DoFileOpenDialog(currentPath);
}

bool CMainFrame::InsertObjectFile(const std::string& nativePath) {
  LayoutContext* c = doc_->context();
  if (!c || !InsertObjectFromFile(c, nativePath, qvn::WindowHandleOf(this))) return false;
  doc_->SetModifiedFlag(true);
  Repaint();
  return true;
}

bool CMainFrame::InsertNewObject(const ObjectClass& cls) {
  LayoutContext* c = doc_->context();
  CTsy2Doc* doc = doc_.get();
  if (!c || !tsly::InsertNewObject(c, cls, view_->hwnd(), [doc] { doc->SetModifiedFlag(true); })) return false;
  doc_->SetModifiedFlag(true);
  Repaint();
  return true;
}

void CMainFrame::OnInsertObject() {
  CInsertObjectDlg dialog(this, InsertableObjectClasses());
  if (qvn::RunModal(dialog) != QDialog::Accepted) return;
  if (dialog.createNew()) {
    if (const std::optional<ObjectClass> cls = dialog.chosenClass()) InsertNewObject(*cls);
  } else if (!dialog.fileName().empty()) {
    InsertObjectFile(dialog.fileName());
  }
}

void CMainFrame::UpdatePageStatus(bool bringCurrentIntoView) {
  if (!tabs_) return;
  tabs_->tabs.Update(doc_->context(), bringCurrentIntoView);
  tabs_->update();
}

void CMainFrame::SetZoomCombo(int32_t zoom) {
  if (zoomCombo_) zoomCombo_->setCurrentIndex(ZoomIndexOf(zoom));
}

void CMainFrame::SetStatusPosition(int32_t x, int32_t y) {
  if (position_) position_->setText(QString::asprintf("%d,%d", x, y));
}

void CMainFrame::UpdateFontCombos() {
  TextItem* tmpl = ItemTemplates.text;
  const std::string tmplFace = tmpl && tmpl->faceName[0] ? qvn::FieldText(tmpl->faceName, sizeof tmpl->faceName) : faceName;
  if (tmpl && tmpl->pointSize == 0) tmpl->pointSize = 12;
  const int32_t tmplSize = tmpl ? tmpl->pointSize : (faceSize ? faceSize : 12);
  // The face when listed, else the template's, else the two fallbacks.
  auto showFace = [&](const std::string& face) {
    for (const std::string& f : {face, tmplFace, std::string(qvn::Sj("ＭＳ 明朝")), std::string(qvn::Sj("ＭＳ ゴシック"))}) {
      const int i = f.empty() ? -1 : faceCombo_->findText(FromSjis(f));
      if (i >= 0) {
        faceCombo_->setCurrentIndex(i);
        return;
      }
    }
  };
  auto showSize = [&](int32_t size) { sizeCombo_->setEditText(QString::asprintf("%3d", size)); };
  LayoutContext* ctx = doc_->context();
  LayoutPage* page = ctx ? LayoutCurrentPage(ctx) : nullptr;
  ItemHeader* item = page && ItemCountSelected(page) > 0 ? EngineGet<ItemHeader>(page->currentItem) : nullptr;
  if (!item) {
    showFace(tmplFace);
    showSize(tmplSize);
  } else if (item->kind == kItemText) {
    const auto* t = reinterpret_cast<const TextItem*>(item);
    showFace(qvn::FieldText(t->faceName, sizeof t->faceName));
    showSize(t->pointSize ? t->pointSize : tmplSize);
  } else if (item->kind == kItemEffectText) {
    const auto* e = reinterpret_cast<const EffectTextItem*>(item);
    showFace(qvn::FieldText(e->effect.faceName, sizeof e->effect.faceName));
  }
  if (ctx) SetZoomCombo(ctx->zoom);
  // Command 1410 to the figure-attribute panel, then the sample anew.
  if (refreshAttrPanel) refreshAttrPanel();
  InvalidateSample();
  UpdateTitle();
}

void CMainFrame::UpdateTitle() {
  setWindowTitle(FromSjis(std::string(qvn::Sj("ﾃｯｻﾘｰ32 - ")) + doc_->title()));
}

bool CMainFrame::PrintLayout(bool withDialog) { return PrintDocument(*this, withDialog); }

const PageTabs& CMainFrame::pageTabs() const { return tabs_->tabs; }

WindowPlacement CMainFrame::Placement() const {
  WindowPlacement w;
  w.showCmd = isMaximized() ? 3 : 1;
  const QRect r = isMaximized() && normalGeometry().isValid() ? normalGeometry() : geometry();
  const QPoint corner = isMaximized() ? r.topLeft() : pos();
  w.left = corner.x();
  w.top = corner.y();
  w.right = corner.x() + r.width();
  w.bottom = corner.y() + r.height();
  return w;
}

void CMainFrame::PostClose() {
  QTimer::singleShot(0, this, [this] { close(); });
}

// The frame's one close: the menu's Exit, a stop signal and WM_CLOSE (to the
// frame or its view) all end here through close().
void CMainFrame::closeEvent(QCloseEvent* event) {
  if (!doc_->SaveModified(qvn::WindowHandleOf(this))) {
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace tsly
