// The frame's command table: every command of the layout view and the
// frame made once as an action with its handler, reached alike from the
// menus, the buttons, the view's pop-up menu and WM_COMMAND; the update
// rules (view_commands.h) applied to all of them.
#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>

#include "cntr_commands.h"
#include "edit_clipboard.h"
#include "edit_commands.h"
#include "edit_mouse.h"
#include "edit_undo.h"
#include "item_dispatch.h"
#include "item_list.h"
#include "item_templates.h"
#include "layout_context.h"
#include "main_frame.h"
#include "paste_special.h"
#include "qvn/ui/messages.h"
#include "shape_attr.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/clipboard.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/window.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_view.h"

namespace tsly {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Commands whose items show a check mark.
bool Checkable(int id) {
  static const int ids[] = {1361, 1362, 1363, 1364, 1115, 1419, 1416, 1420, 1391, 1392, 1384, 1422, 1425,
                            1206, 1230, 1354, 1215, 1331, 59394};
  for (int i : ids)
    if (i == id) return true;
  return ToolOfCommand(id) >= 0 || ZoomOfCommand(id) > 0 || SlotOfCommand(id) >= 0;
}

// Before a key can reach a shortcut the rules are applied, so a shortcut
// finds its command's state as the menu would show it.
class ShortcutUpdate : public QObject {
 public:
  explicit ShortcutUpdate(CMainFrame* frame) : QObject(frame), frame_(frame) { qApp->installEventFilter(this); }
  ~ShortcutUpdate() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == frame_)
      frame_->UpdateCommandUI();
    return false;
  }

 private:
  CMainFrame* frame_;
};

}  // namespace

QAction* CMainFrame::MakeCommand(int id, const char* text, const char* button) {
  QAction* a = new QAction(Q(text), this);
  if (button) a->setIconText(Q(button));
  a->setCheckable(Checkable(id));
  a->setData(id);
  connect(a, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
  commands_[id] = a;
  return a;
}

QAction* CMainFrame::PopupEntry(QMenu* menu, int id, const char* text) {
  QAction* a = menu->addAction(Q(text));
  a->setCheckable(Checkable(id));
  connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
  popupEntries_.emplace(id, a);
  return a;
}

void CMainFrame::SetCommandHandler(int id, std::function<void()> run) {
  handlers_[id] = std::move(run);
  UpdateCommandUI();
}

CommandFacts CMainFrame::Facts() const {
  CommandFacts f;
  f.context = doc_ ? doc_->context() : nullptr;
  f.itemPanelVisible = itemPanel_ && !itemPanel_->isHidden();
  f.printFormVisible = PrintFormVisible();
  f.browserShown = browserShown && browserShown();
  f.sampleWindowVisible = sampleWindowVisible && sampleWindowVisible();
  f.attrPanelVisible = attrPanelVisible && attrPanelVisible();
  // The paste rule: the private format, a picture or a metafile (and an
  // object, which pastes as a container item). One look at the clipboard.
  const uint32_t pastable[] = {PrivateClipboardFormat(), ObjectClipboardFormat(), qvn::kCfBitmap, qvn::kCfDib,
                               qvn::kCfMetafilePict};
  for (uint32_t format : qvn::ClipboardFormats())
    f.clipboardHasLayout |= std::find(std::begin(pastable), std::end(pastable), format) != std::end(pastable);
  f.documentModified = doc_ && doc_->IsModified();
  return f;
}

void CMainFrame::UpdateCommandUI() {
  const CommandFacts facts = Facts();
  auto apply = [&](int id, QAction* a) {
    const std::optional<CommandUi> ui = ViewCommandRule(id, facts);
    // A command of the table waits for its handler (its window comes with
    // another part of the program).
    const bool handled = !a->data().isValid() || a->data().toInt() != id || handlers_.count(id);
    if (ui) {
      a->setEnabled(ui->enabled && handled);
      if (a->isCheckable()) a->setChecked(ui->checked);
      if (!ui->text.empty()) a->setText(QString::fromStdString(ui->text));
    } else {
      a->setEnabled(handled);
    }
  };
  for (const auto& [id, a] : commands_) apply(id, a);
  for (const auto& [id, a] : popupEntries_) {
    QAction* main = CommandAction(id);
    a->setEnabled(main ? main->isEnabled() : false);
    if (a->isCheckable()) a->setChecked(main && main->isChecked());
  }
}

bool CMainFrame::RunCommand(int id) {
  UpdateCommandUI();
  QAction* a = CommandAction(id);
  if (!a || !a->isEnabled()) return false;
  a->trigger();
  return true;
}

void CMainFrame::ExecuteCommand(int id) {
  // A shortcut may come while the menu's state is old: the rule decides.
  const std::optional<CommandUi> ui = ViewCommandRule(id, Facts());
  const auto it = handlers_.find(id);
  if ((!ui || ui->enabled) && it != handlers_.end() && it->second) {
    ++executing_;
    try {
      it->second();
    } catch (...) {
      --executing_;
      throw;
    }
    --executing_;
  }
  UpdateCommandUI();
}

void CMainFrame::SetZoom(int32_t zoom) {
  if (LayoutContext* c = doc_->context()) c->zoom = zoom;
  Repaint();
  SetZoomCombo(zoom);
}

void CMainFrame::OnFillPicture() {
  LayoutContext* c = doc_->context();
  if (!c) return;
  // A fill picture there is removed without asking.
  if (!RemoveFillPicture(c)) {
    TsyDll& dll = TsyDll::Instance();
    dll.Call<int32_t, uint32_t>(TsySlot::SetParentWnd, view_->hwnd());
    char folder[] = ".";
    char name[260] = {};
    const uint32_t dib = dll.Call<uint32_t, const char*, char*>(TsySlot::DoPicFileDlg, folder, name);
    if (!dib) return;
    // The item may have gone while the dialog was open.
    if (!SetFillPicture(c, dib)) ::GlobalFree(dib);
  }
  doc_->SetModifiedFlag(true);
  Repaint();
}

void CMainFrame::OnBlurredShadow() {
  if (screenBitsPerPixel() <= 8) {
    qvn::ShowMessageBox(qvn::WindowHandleOf(this), qvn::Sj(kFewColoursMessage), qvn::Sj("情報"),
                        qvn::MB_OK | qvn::MB_SETFOREGROUND);
    return;
  }
  if (ToggleBlurredShadow(doc_->context())) doc_->SetModifiedFlag(true);
  Repaint();
}

void CMainFrame::OnEffectToText() {
  if (ConvertCurrentText(doc_->context(), true)) doc_->SetModifiedFlag(true);
  Repaint();
  InvalidateSample();
  UpdateFontCombos();
}

void CMainFrame::BuildViewCommands() {
  new ShortcutUpdate(this);
  screenBitsPerPixel = [] {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 24;
  };
  // Drawing tools: the short labels are the item panel's buttons.
  const struct {
    int id;
    const char* text;
    const char* button;
  } tools[] = {{1119, "選択(&S)", "選択"},         {1123, "文字(&T)", "文字"},       {1118, "直線(&L)", "直線"},
               {1116, "矢印(&A)", "矢印"},         {1120, "連続線(&P)", "折れ線"},   {1121, "四角形(&R)", "四角"},
               {1122, "角丸四角形(&O)", "角丸"},   {1117, "楕円(&E)", "楕円"}};
  for (const auto& t : tools) {
    const int id = t.id;
    toolActions_.push_back(MakeCommand(id, t.text, t.button));
    handlers_[id] = [this, id] { ChooseTool(doc_->context(), id); };
  }
  for (const auto& [id, text] : std::initializer_list<std::pair<int, const char*>>{
           {1314, "25 %"}, {1315, "50 %"}, {1316, "75 %"}, {1317, "100 %"}, {1318, "200 %"}}) {
    MakeCommand(id, text);
    handlers_[id] = [this, zoom = ZoomOfCommand(id)] { SetZoom(zoom); };
  }
  MakeCommand(1205, "ﾍﾞｰｽﾍﾟｰｼﾞ(&B)");
  for (int id = 1196; id <= 1204; ++id) {
    const std::string text = "ﾍﾟｰｼﾞ &" + std::to_string(id - 1195);
    MakeCommand(id, text.c_str());
  }
  for (int id = 1196; id <= 1205; ++id)
    handlers_[id] = [this, slot = SlotOfCommand(id)] {
      ShowPage(slot);
      UpdatePageStatus(true);
      UpdateFontCombos();
    };
  // The page dialogs come with their own part: 1206 runs the pages dialog
  // and then refreshes the tabs.
  MakeCommand(1206, "その他のﾍﾟｰｼﾞ(&O)...");
  MakeCommand(1207, "新しいﾍﾟｰｼﾞ(&N)...");
  MakeCommand(1209, "ﾍﾟｰｼﾞ(&G)...");

  // Item operations through the engine.
  auto engine = [this](int id, const char* text, const char* button, std::function<void(LayoutContext*)> run) {
    MakeCommand(id, text, button);
    handlers_[id] = [this, run] { RunOnContext(run); };
  };
  engine(1195, "ｸﾞﾙｰﾌﾟ化(&G)", "ｸﾞﾙｰﾌﾟ", LayoutGroup);
  engine(1388, "ｸﾞﾙｰﾌﾟ解除(&R)", "解除", LayoutUngroup);
  engine(1387, "前面へ移動(&F)", "前面", [](LayoutContext* c) { LayoutReorderSelection(c, 1); });
  engine(1386, "背面へ移動(&B)", "背面", [](LayoutContext* c) { LayoutReorderSelection(c, 0); });
  engine(1360, "90度回転(&O)", nullptr, [](LayoutContext* c) {
    RotateSelection(c, [](Handle32 dib) { return TsyDll::Instance().Call<uint32_t, uint32_t>(TsySlot::RotateDIB, dib); });
  });
  for (const auto& [id, text, style] : std::initializer_list<std::tuple<int, const char*, int32_t>>{
           {1361, "角の丸み 大(&L)", 3}, {1362, "角の丸み 中(&M)", 2}, {1364, "角の丸み 小(&S)", 1}, {1363, "角の丸みなし(&N)", 0}})
    engine(id, text, nullptr, [corner = style](LayoutContext* c) { SetCornerStyle(c, corner); });
  engine(1115, "連続線を閉じる(&C)", nullptr, [](LayoutContext* c) { ToggleClosedPolyline(c); });
  engine(1412, "連続線の編集(&E)", nullptr, [](LayoutContext* c) { LayoutEnterPolyEdit(c); });
  engine(1134, "すべて選択(&L)", nullptr, LayoutSelectAll);
  commands_[1134]->setShortcut(QKeySequence::SelectAll);
  engine(1124, "ｴﾌｪｸﾄﾃｷｽﾄと通常ﾃｷｽﾄの変換(&X)", nullptr, [](LayoutContext* c) { ConvertCurrentText(c, false); });
  MakeCommand(1424, "ｴﾌｪｸﾄﾃｷｽﾄを通常ﾃｷｽﾄに戻す(&N)");
  handlers_[1424] = [this] { OnEffectToText(); };
  MakeCommand(1419, "枠にﾋﾞｯﾄﾏｯﾌﾟを貼込む(&I)...");
  handlers_[1419] = [this] { OnFillPicture(); };
  engine(1416, "背景ﾃﾞｰﾀにする(&K)", nullptr, [](LayoutContext* c) { ToggleBackground(c); });
  MakeCommand(1420, "ｴﾌｪｸﾄﾃｷｽﾄの影をぼかす(&H)");
  handlers_[1420] = [this] { OnBlurredShadow(); };
  MakeCommand(1394, "画像の倍率(&S)...");
  handlers_[1394] = [this] { OnPictureScale(); };

  // Display switches of the context.
  for (const auto& [id, text, button] : std::initializer_list<std::tuple<int, const char*, const char*>>{
           {1391, "ﾙｰﾗｰ(&R)", "ﾙｰﾗｰ"}, {1392, "ｸﾞﾘｯﾄﾞ線(&G)", "ｸﾞﾘｯﾄﾞ"}, {1384, "ｸﾞﾘｯﾄﾞに合わせる(&A)", nullptr},
           {1422, "描画補正(&J)", nullptr}, {1425, "高速描画(&Q)", nullptr}}) {
    MakeCommand(id, text, button);
    handlers_[id] = [this, command = id] {
      LayoutContext* c = doc_->context();
      if (!ToggleDisplaySwitch(c, command)) return;
      if (command == 1425)
        for (ItemNode* n = ListFromId(LayoutCurrentPage(c) ? LayoutCurrentPage(c)->items : 0); n; n = ListNext(n))
          ItemInvalidate(c, ListItem(n));
      if (command != 1384) Repaint();
    };
  }

  // Clipboard and undo: the engine's commands on the view's window (OLE
  // objects on the clipboard go with the container items).
  const uint32_t view = view_->hwnd();
  MakeCommand(57643, "元に戻す (&U)\tCtrl+Z")->setShortcut(QKeySequence::Undo);
  handlers_[57643] = [this] { RunOnContext(LayoutUndo); };
  MakeCommand(57635, "切り取り(&T)")->setShortcut(QKeySequence::Cut);
  handlers_[57635] = [this, view] { RunOnContext([view](LayoutContext* c) { LayoutCut(view, c); }); };
  MakeCommand(57634, "ｺﾋﾟｰ(&C)")->setShortcut(QKeySequence::Copy);
  handlers_[57634] = [this, view] {
    RunOnContext([view](LayoutContext* c) {
      if (!CopySelectedClientItem(c)) LayoutCopy(view, c);
    });
  };
  MakeCommand(57637, "貼り付け(&P)")->setShortcut(QKeySequence::Paste);
  handlers_[57637] = [this, view] {
    RunOnContext([view](LayoutContext* c) {
      if (!PasteClientItem(c)) LayoutPaste(view, c, 0);
    });
  };
  // Command 57639: our own dialog of the formats the layout can take.
  MakeCommand(57639, "形式を選択して貼り付け(&S)...");
  handlers_[57639] = [this, view] {
    if (doc_->context() && RunPasteSpecial(this, doc_->context(), view)) {
      doc_->SetModifiedFlag(true);
      Repaint();
    }
  };
  MakeCommand(57632, "削除(&D)")->setShortcut(QKeySequence::Delete);
  handlers_[57632] = [this] { RunOnContext(LayoutClearSelection); };
  // Command 57856: an object made from a file (no object class is
  // registered on this machine).
  MakeCommand(57856, "ｵﾌﾞｼﾞｪｸﾄの挿入(&J)...");
  handlers_[57856] = [this] { OnInsertObject(); };
  MakeCommand(1113, "埋め込み編集の終了");
  handlers_[1113] = [this] { RunOnContext(EndInPlaceEditing); };

  // Commands that reach the frame.
  MakeCommand(1194, "選択ｵﾌﾞｼﾞｪｸﾄの設定(&A)...");
  handlers_[1194] = [this] { OnItemAttributes(); };
  MakeCommand(1230, "図形属性(&A)...", "図形属性");
  MakeCommand(1291, "ﾃｷｽﾄ属性(&T)...", "ﾃｷｽﾄ属性")->setObjectName("TextAttributes");
  handlers_[1291] = [this] { OnTextAttributes(); };
  MakeCommand(1137, "文字効果(&E)...")->setObjectName("TextEffect");
  handlers_[1137] = [this] { OnTextEffect(); };
  MakeCommand(1135, "ﾋﾟｸﾁｬのｴﾌｪｸﾄ(&P)...");
  MakeCommand(1354, "文例(&X)", "文例");
  MakeCommand(1215, "印刷ﾌｫｰﾑ (&F)...", "印刷ﾌｫｰﾑ");
  commands_[1215]->setStatusTip(Q("印刷ﾌｫｰﾑ(用紙ﾀｲﾌﾟ)の選択"));
  commands_[1215]->setToolTip(Q("印刷ﾌｫｰﾑの選択"));
  handlers_[1215] = [this] { OnPrintForm(); };
  MakeCommand(1370, "ｸﾞﾘｯﾄﾞの設定(&D)...");
  handlers_[1370] = [this] { OnGridSettings(); };
  MakeCommand(1165, "ﾌｧｲﾙの取り込み(&I)...", "取り込み");
  MakeCommand(1331, "ﾋﾟｸﾁｬ ﾌﾞﾗｳｻﾞ(&W)", "ﾌﾞﾗｳｻﾞ");
  MakeCommand(1319, "ﾃﾞｼﾞﾀﾙｶﾒﾗ(&D)...");
  handlers_[1319] = [this] {
    qvn::ShowMessageBox(qvn::WindowHandleOf(this), "READ CAMERA", qvn::Sj("ﾃｯｻﾘｰ32"), qvn::MB_OK | qvn::MB_SETFOREGROUND);
  };
  MakeCommand(1359, "ｸﾘｯﾌﾟｱｰﾄ ﾌｫﾙﾀﾞ(&C)...");
  MakeCommand(1411, "ｸﾘｯﾌﾟｱｰﾄの設定(&M)...");
  MakeCommand(1320, "ﾃﾞｼﾞﾀﾙｶﾒﾗ (Dﾃﾞ)...");
  MakeCommand(57607, "印刷(&P)...")->setShortcut(QKeySequence::Print);
  handlers_[57607] = [this] { PrintLayout(true); };
  MakeCommand(1125, "");
  handlers_[1125] = [] {};
}

}  // namespace tsly

namespace tsly {

// The commands whose windows are built in their own files, joined to the
// table: each runs its window's operation and follows the table's rule.
void CMainFrame::HookDialogCommands() {
  // The figure-attribute panel (1230, Ctrl+D; also 1194 for shapes).
  if (QAction* a = CommandAction(1230)) {
    a->setObjectName("FigureAttributes");
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  }
  showShapeAttrPanel = [this] { ShowShapeAttrPanel(); };
  attrPanelVisible = [this] { return ShapeAttrPanelVisible(); };
  refreshAttrPanel = [this] {
    if (attrPanel_) qvn::PostMessage(qvn::WindowHandleOf(attrPanel_), qvn::WM_COMMAND, kCmdSelectionChanged, 0);
  };
  SetCommandHandler(1230, [this] { OnItemAttributes(); });
  // The page dialogs.
  SetCommandHandler(1207, [this] { OnNewPage(); });
  SetCommandHandler(1209, [this] { OnPageDialog(); });
  SetCommandHandler(1206, [this] {
    OnPageDialog();
    UpdatePageStatus(true);
  });
  // The sample sentences; the clip-art folders in the group dialog.
  sampleWindowVisible = [this] { return SampleTextVisible(); };
  SetCommandHandler(1354, [this] { OnSampleText(); });
  for (int id : {1359, 1411}) SetCommandHandler(id, [this] { OnClipartFolders(); });
  // The picture-effect editor of the dialogs library.
  SetCommandHandler(1135, [this] { OnPictureEffect(); });
  // The file import and the picture browser with the view's active album
  // (also after the clip-art folders' OK).
  SetCommandHandler(1165, [this] { OnImportFile(); });
  browserShown = [this] { return BrowserShown(); };
  showPictureBrowser = [this](const std::string& album) { ShowPictureBrowser(album); };
  SetCommandHandler(1331, [this] { ShowPictureBrowser(view_->activeAlbumPath); });
}

}  // namespace tsly
