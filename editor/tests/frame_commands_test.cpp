// The rest of the main frame: the font combos, the recent-file list, the
// view toggles, help, the tool buttons, the view's pop-up menu, and its one
// close routine (menu, WM_CLOSE to the frame or to its view).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <cstdlib>

#include "edit_mouse.h"
#include "item_templates.h"
#include "layout_context.h"
#include "layout_file.h"
#include "main_frame.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/window.h"
#include "qvn/imaging.h"
#include "sample_items.h"
#include "tsly_app.h"
#include "testenv.h"
#include "tsly_doc.h"
#include "tsly_profile.h"
#include "tsly_view.h"

using namespace tsly;

namespace {

// Decodes a UTF-8 literal for comparison with widget text. Item fields and recent-file entries
// hold Shift-JIS bytes instead, so those are compared through qvn::Sj or SjisFromNativePath.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Runs the event loop once after show(), so that the queued show and resize events are handled
// before a test reads visibility or sends mouse messages.
void Show(CMainFrame& frame) {
  frame.resize(700, 520);
  frame.show();
  QApplication::processEvents();
}

// Looks the combo up by its dialog control ID, not by object name: 1138 is the face list and 1140
// the size list. Returns null when no combo has the ID.
QComboBox* Combo(CMainFrame& frame, int id) {
  for (QComboBox* c : frame.findChildren<QComboBox*>())
    if (qvn::GetDlgCtrlID(qvn::WindowHandleOf(c)) == id) return c;
  return nullptr;
}

// Saves an otherwise untouched new layout and returns its full path. The check is an EXPECT
// because gtest's ASSERT macros need a void function, so the path comes back even when saving
// failed and the failure is recorded against the calling test.
std::string WriteLayout(const std::string& folder, const std::string& name) {
  LayoutContext* ctx = LayoutOpen(0, 0);
  const std::string path = folder + "/" + name;
  const LayoutFileResult r = SaveLayoutFile(ctx, path);
  LayoutClose(ctx, 0);
  EXPECT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  return path;
}

// A text item selected as the page's current item.
TextItem* SelectedText(LayoutContext* ctx, const char* face, int32_t size) {
  LayoutPage* page = LayoutCurrentPage(ctx);
  TextItem* t = AppendItem(MakeText(page, "字"), page);
  // The whole field is zeroed first; the copy below takes at most its size minus one byte, so a
  // terminator always remains, and a longer name would be cut by bytes.
  std::memset(t->faceName, 0, sizeof t->faceName);
  const std::string sjis = qvn::Sj(face);
  std::memcpy(t->faceName, sjis.data(), std::min(sjis.size(), sizeof t->faceName - 1));
  t->pointSize = size;
  // The selection is recorded twice, as a flag on the item and as the page's currentItem, which
  // holds the value of EngineIdOf rather than a pointer to the item.
  t->header.selected = 1;
  page->currentItem = EngineIdOf(&t->header);
  return t;
}

// Answers every message box of the test with `answer` and counts them.
struct BoxAnswer {
  int shown = 0;
  qvn::MessageBoxHook old;
  explicit BoxAnswer(int answer) {
    // The hook captures this, so the object must stay where it is while the hook is installed.
    old = qvn::SetMessageBoxHook([this, answer](const qvn::MessageBoxRequest&) {
      ++shown;
      return answer;
    });
  }
  // Puts the previous hook back, so a BoxAnswer acts only within its own scope and no hook is left
  // pointing at a dead object.
  ~BoxAnswer() { qvn::SetMessageBoxHook(old); }
};

}  // namespace

TEST(TslyFrameCombos, ASizePickedFromTheListAppliesAndBecomesTheTemplateSize) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame);
  LayoutContext* ctx = frame.document()->context();
  ASSERT_NE(ItemTemplates.text, nullptr);
  TextItem* t = SelectedText(ctx, "ＭＳ ゴシック", 12);
  QComboBox* size = Combo(frame, 1140);
  ASSERT_NE(size, nullptr);
  // Entries in the size list carry two leading blanks, and findText matches the whole string, so
  // "24" alone would not be found. The text that UpdateFontCombos shows has one blank, as in "
  // 36".
  const int at = size->findText("  24");
  ASSERT_GE(at, 0);
  size->setCurrentIndex(at);
  // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the test
  // emits it to reach the frame's handler.
  Q_EMIT size->activated(at);
  EXPECT_EQ(t->pointSize, 24);
  EXPECT_EQ(ItemTemplates.text->pointSize, 24);
  QComboBox* face = Combo(frame, 1138);
  ASSERT_NE(face, nullptr);
  const int mincho = face->findText(Q("ＭＳ 明朝"));
  ASSERT_GE(mincho, 0);
  Q_EMIT face->activated(mincho);
  // The item is changed in place: t still points at it after both picks. The template must change
  // along with it.
  EXPECT_EQ(qvn::FieldText(t->faceName, sizeof t->faceName), qvn::Sj("ＭＳ 明朝"));
  EXPECT_EQ(qvn::FieldText(ItemTemplates.text->faceName, sizeof ItemTemplates.text->faceName), qvn::Sj("ＭＳ 明朝"));
}

TEST(TslyFrameCombos, TheCombosShowTheSelectedTextsFaceAndSize) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame);
  LayoutContext* ctx = frame.document()->context();
  SelectedText(ctx, "ＭＳ ゴシック", 36);
  // SelectedText writes straight into the layout structures, so the refresh is requested by hand.
  frame.UpdateFontCombos();
  EXPECT_EQ(Combo(frame, 1138)->currentText(), Q("ＭＳ ゴシック"));
  EXPECT_EQ(Combo(frame, 1140)->currentText(), QString(" 36"));
  // Nothing selected: the text template's face and size.
  ItemDeselect(ctx, nullptr);
  // Face and size both differ from the item's 36 point Gothic, so combos still showing the old
  // selection would fail the checks below.
  qvn::CopyToField(ItemTemplates.text->faceName, sizeof ItemTemplates.text->faceName, qvn::Sj("ＭＳ 明朝"));
  ItemTemplates.text->pointSize = 10;
  frame.UpdateFontCombos();
  EXPECT_EQ(Combo(frame, 1138)->currentText(), Q("ＭＳ 明朝"));
  EXPECT_EQ(Combo(frame, 1140)->currentText(), QString(" 10"));
}

TEST(TslyFrameRecent, OpenedFilesListNewestFirstFourAtMostAndAMissingOneLeaves) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  const std::string folder = qvn::test::MakeTempDir("recent");
  CMainFrame frame(WindowPlacement{});
  std::vector<std::string> paths;
  for (const char* name : {"a.lay", "b.lay", "c.lay", "d.lay", "はがき.lay"}) paths.push_back(WriteLayout(folder, name));
  for (const std::string& p : paths) ASSERT_TRUE(frame.OpenLayoutFile(p));
  ASSERT_TRUE(frame.OpenLayoutFile(paths[2]));  // again: to the front, once
  // Opening all five leaves はがき, d, c, b, with a pushed out by the limit of four. Reopening c
  // moves it to the front without a second entry, giving c, はがき, d, b, which are paths 2, 4, 3 and
  // 1.
  const std::vector<std::string>& e = frame.recent.entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0], *qvn::SjisFromNativePath(paths[2]));
  EXPECT_EQ(e[1], *qvn::SjisFromNativePath(paths[4]));
  EXPECT_EQ(e[2], *qvn::SjisFromNativePath(paths[3]));
  EXPECT_EQ(e[3], *qvn::SjisFromNativePath(paths[1]));
  // The menu lists them; a listed file that is gone leaves the list.
  int listed = 0;
  for (QAction* a : frame.findChildren<QAction*>())
    if (a->text().startsWith("&") && a->text().contains(".lay")) ++listed;
  EXPECT_EQ(listed, 4);
  // paths[3] is d.lay, which stands third in the list, hence the zero-based index 2 passed to
  // OpenRecentFile.
  std::remove(paths[3].c_str());
  const std::string log = qvn::test::UseBoxLog();
  EXPECT_FALSE(frame.OpenRecentFile(2));
  // The variable belongs to the whole process, so it is cleared before later tests run.
  unsetenv("QVN_MSGBOX_LOG");
  EXPECT_EQ(frame.recent.entries().size(), 3u);
  // Written to the framework profile and read back.
  const TslyProfile reg = TslyProfile::Registry();
  frame.recent.Write(reg);
  // A second list object is filled from the profile, so equality proves the entries made the round
  // trip and were not just still in memory.
  RecentFileList again;
  again.Read(reg);
  EXPECT_EQ(again.entries(), frame.recent.entries());
  // Removal compares without regard to ASCII case.
  again.Remove(qvn::AsciiUpper(again.entries()[0]));
  EXPECT_EQ(again.entries().size(), 2u);
}

TEST(TslyFrameCommands, ToolBarItemPanelAndStatusBarShowAndHide) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame);
  // All three toggles start checked, and one trigger inverts each. The same loop further down
  // triggers them again to bring everything back.
  for (int id : {59392, 59394, 59393}) {
    QAction* a = frame.CommandAction(id);
    ASSERT_NE(a, nullptr) << id;
    EXPECT_TRUE(a->isChecked()) << id;
    a->trigger();
    EXPECT_FALSE(a->isChecked()) << id;
  }
  EXPECT_FALSE(frame.statusBar()->isVisible());
  // Covers every tool bar of the frame, so both the main bar and the item panel must have gone.
  for (QToolBar* bar : frame.findChildren<QToolBar*>()) EXPECT_FALSE(bar->isVisible()) << bar->objectName().toStdString();
  for (int id : {59392, 59394, 59393}) frame.CommandAction(id)->trigger();
  EXPECT_TRUE(frame.statusBar()->isVisible());
  // The keyboard indicators stand in the status bar.
  QStringList texts;
  for (QLabel* l : frame.statusBar()->findChildren<QLabel*>()) texts << l->text();
  for (const char* t : {"ｶﾅ", "CAP", "NUM", "SCRL"}) EXPECT_TRUE(texts.contains(Q(t))) << t;
  // Caps lock turns its indicator on and off again.
  QLabel* caps = nullptr;
  for (QLabel* l : frame.statusBar()->findChildren<QLabel*>())
    if (l->text() == "CAP") caps = l;
  ASSERT_NE(caps, nullptr);
  // An indicator keeps its text at all times and shows its state by being enabled or disabled.
  EXPECT_FALSE(caps->isEnabled());
  // The key goes to the focused widget as real typing would, or to the frame when nothing has the
  // focus.
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &frame;
  QTest::keyClick(target, Qt::Key_CapsLock);
  EXPECT_TRUE(caps->isEnabled());
  QTest::keyClick(target, Qt::Key_CapsLock);
  EXPECT_FALSE(caps->isEnabled());
}

TEST(TslyFrameCommands, HelpContentsAndKeywordSearchOpenTheHelpFile) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  ASSERT_TRUE(qvn::RegisterImagingControlClass());
  TsyDll::Instance().Load();
  const std::string log = qvn::test::MakeTempDir("help") + "/help.log";
  // While this variable is set, help requests are written to the log, one line each, so two
  // triggers must give two line ends.
  setenv("QVN_HELP_LOG", log.c_str(), 1);
  CMainFrame frame(WindowPlacement{});
  frame.CommandAction(1148)->trigger();
  frame.CommandAction(1149)->trigger();
  unsetenv("QVN_HELP_LOG");
  const std::string lines = qvn::test::ReadFile(log);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
  EXPECT_NE(lines.find("\"command\":\"contents\""), std::string::npos) << lines;
  EXPECT_NE(lines.find("\"command\":\"key\""), std::string::npos) << lines;
  EXPECT_NE(lines.find("tsly4.hlp"), std::string::npos) << lines;
  TsyDll::Instance().Free();
}

TEST(TslyFrameCommands, TheToolButtonsShowTheActiveTool) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame);
  // Gives the tool of the first checked button, or -1 when none is checked, by mapping the command
  // ID stored in each action's data.
  auto checked = [&] {
    for (QAction* a : frame.toolActions())
      if (a->isChecked()) return ToolOfCommand(a->data().toInt());
    return -1;
  };
  auto tool = [&](int32_t t) -> QAction* {
    for (QAction* a : frame.toolActions())
      if (ToolOfCommand(a->data().toInt()) == t) return a;
    return nullptr;
  };
  EXPECT_EQ(checked(), kToolSelect);
  // The text tool (command 1123) is there and sets tool 8.
  ASSERT_NE(tool(kToolText), nullptr);
  tool(kToolText)->trigger();
  EXPECT_EQ(checked(), kToolText);
  EXPECT_EQ(LayoutCurrentPage(frame.document()->context())->tool, kToolText);
  tool(kToolRectangle)->trigger();
  EXPECT_EQ(checked(), kToolRectangle);
  EXPECT_EQ(LayoutCurrentPage(frame.document()->context())->tool, kToolRectangle);
  // Drawing the shape returns to the select tool, and the buttons follow.
  const uint32_t view = frame.view()->hwnd();
  // A complete drag from (100, 100) to (160, 150). The button-up message carries no MK_LBUTTON
  // because the button is no longer held.
  qvn::SendMessage(view, qvn::WM_LBUTTONDOWN, qvn::MK_LBUTTON, qvn::PointToLParam(100, 100));
  qvn::SendMessage(view, qvn::WM_MOUSEMOVE, qvn::MK_LBUTTON, qvn::PointToLParam(160, 150));
  qvn::SendMessage(view, qvn::WM_LBUTTONUP, 0, qvn::PointToLParam(160, 150));
  // Compares the buttons with the page's own tool, the state they have to mirror, instead of a
  // fixed tool number.
  EXPECT_EQ(checked(), LayoutCurrentPage(frame.document()->context())->tool);
}

TEST(TslyFrameCommands, ARightClickOnTheViewShowsItsPopUpMenu) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame);
  QMenu* menu = frame.viewMenu();
  ASSERT_NE(menu, nullptr);
  qvn::SendMessage(frame.view()->hwnd(), qvn::WM_RBUTTONUP, 0, qvn::PointToLParam(120, 90));
  QApplication::processEvents();
  // SendMessage has already returned here, so the menu is open without blocking the caller and can
  // be inspected while it shows.
  EXPECT_TRUE(menu->isVisible());
  QStringList items;
  int enabled = 0;
  for (QAction* a : menu->actions()) {
    // Separators are actions too; skipping them makes the 15 below a count of commands only.
    if (a->isSeparator()) continue;
    items << a->text();
    enabled += a->isEnabled();
  }
  EXPECT_EQ(items.size(), 15) << items.join("|").toStdString();
  EXPECT_EQ(items.first(), Q("選択ｵﾌﾞｼﾞｪｸﾄの設定 (Aｱ)..."));
  EXPECT_EQ(items[1], Q("ﾊﾟﾈﾙ表示 (Vﾋ)"));
  // Nothing was selected in this fresh layout, so the entry for the selected object's settings is
  // greyed.
  EXPECT_FALSE(menu->actions().first()->isEnabled());
  EXPECT_GT(enabled, 0);
  // Pictures are saved only on request. The value is a path prefix: "/tmp/x" gives
  // /tmp/x-frame.png and /tmp/x-menu.png.
  if (const char* shot = std::getenv("TSLY_SCREENSHOT")) {
    frame.grab().save(QString::fromUtf8(shot) + "-frame.png");
    menu->grab().save(QString::fromUtf8(shot) + "-menu.png");
  }
  menu->hide();
}

TEST(TslyFrameClose, WmCloseToTheFrameAsksAboutChangesAndToTheViewLeavesTheViewAlone) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  CMainFrame frame(WindowPlacement{});
  Show(frame);
  const uint32_t self = qvn::WindowHandleOf(&frame);
  const uint32_t view = frame.view()->hwnd();
  // The modified flag is what brings up the question. Cancel leaves it set, so the close in the
  // second block asks again.
  frame.document()->SetModifiedFlag(true);
  {
    // Cancel: the frame stays; the view's window was never destroyed.
    BoxAnswer cancel(qvn::IDCANCEL);
    qvn::SendMessage(view, qvn::WM_CLOSE, 0, 0);
    QApplication::processEvents();
    qvn::SendMessage(self, qvn::WM_CLOSE, 0, 0);
    QApplication::processEvents();
    // One question for the close sent to the view and one for that sent to the frame, as both lead
    // to the same close routine.
    EXPECT_EQ(cancel.shown, 2);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_TRUE(qvn::IsWindow(view));
  }
  {
    // No: the frame closes as from its menu.
    BoxAnswer no(qvn::IDNO);
    // The box counter is new in this block, so exactly one question is expected for this close.
    qvn::SendMessage(self, qvn::WM_CLOSE, 0, 0);
    QApplication::processEvents();
    EXPECT_EQ(no.shown, 1);
    EXPECT_FALSE(frame.isVisible());
    // The frame is a local object, so closing only hides it; its view and the view's window handle
    // live on until the test returns.
    EXPECT_TRUE(qvn::IsWindow(view));
  }
}
