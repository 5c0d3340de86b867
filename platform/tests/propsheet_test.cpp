// Property sheets (pages made when first shown, start page, validation when
// a page is left, Apply, OK and Cancel, modal through the runner's scripts
// and hooks, modeless, help tables) and the thread keyboard hook.
#include "qvn/ui/propsheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "qvn/text/text.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/app.h"
#include "qvn/ui/input.h"
#include "qvn/ui/keyhook.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/window.h"
#include "testenv.h"

namespace {

using namespace qvn;

// Points at the running test's list, and is null outside a test, when Note drops what it is given.
std::vector<std::string>* g_events = nullptr;
void Note(const std::string& s) {
  if (g_events) g_events->push_back(s);
}

// A page that logs each notification under its own name, so a test can compare the exact order of
// calls across pages. Its controls are made in OnInitDialog, so edit and check stay null until the
// page is first shown.
class TestPage : public PropertyPage {
 public:
  TestPage(const char* caption, std::string name) : PropertyPage(Sj(caption)), name_(std::move(name)) {}
  void OnInitDialog() override {
    auto* l = new QVBoxLayout(this);
    l->addWidget(edit = new QLineEdit(this));
    // Scripts address this control as "#1500" and WindowProc compares the same number, so they
    // must change together. The help tables use 1501 in the same way.
    SetDlgCtrlID(edit, 1500);
    l->addWidget(check = new QCheckBox(QStringLiteral("check"), this));
    SetDlgCtrlID(check, 1501);
    Note(name_ + " init");
  }
  bool OnSetActive() override {
    Note(name_ + " set");
    return true;
  }
  bool OnKillActive() override {
    // Typing "bad" is how a test makes the page refuse to be left. A page without its edit yet
    // agrees.
    const bool ok = !edit || edit->text() != "bad";
    Note(name_ + (ok ? " kill" : " refuse"));
    return ok;
  }
  bool OnApply() override {
    Note(name_ + " apply " + (edit ? edit->text().toStdString() : ""));
    return true;
  }
  void OnOK() override { Note(name_ + " ok"); }
  void OnCancel() override { Note(name_ + " cancel"); }
  intptr_t WindowProc(uint32_t msg, uintptr_t w, intptr_t l) override {
    // Only a text change in the edit marks the page modified, which is what enables Apply. The
    // message still goes on to the base class.
    if (msg == WM_COMMAND && LOWORD(w) == 1500 && HIWORD(w) == EN_CHANGE) SetModified();
    return PropertyPage::WindowProc(msg, w, l);
  }
  QLineEdit* edit = nullptr;
  QCheckBox* check = nullptr;

 private:
  std::string name_;
};

// Logs the sheet's own OnOK, so the tests can see that it comes after the OnOK of the pages.
class NotingSheet : public PropertySheet {
 public:
  using PropertySheet::PropertySheet;
  void OnOK() override { Note("sheet ok"); }
};

// A sheet with two pages, p0 and p1. The object name is what the "dialog" entry of a script
// matches. The page pointers are kept so that tests can reach the controls and ask Exists() after
// the sheet has ended.
struct Sheet {
  explicit Sheet(PropertySheetOptions options = {}) : sheet(Sj("ﾃｽﾄ"), nullptr, options) {
    sheet.setObjectName("TestSheet");
    sheet.AddPage(pages[0] = new TestPage("一", "p0"));
    sheet.AddPage(pages[1] = new TestPage("二", "p1"));
  }
  NotingSheet sheet;
  TestPage* pages[2];
};

class PropSheetTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(EnsureApplication(), nullptr);
    g_events = &events;
  }
  void TearDown() override {
    g_events = nullptr;
    // The hooks capture locals of the test by reference, so one left set would reach into a
    // finished test when the next dialog opens. The environment variables would likewise carry
    // over to later tests.
    SetDialogHook({});
    unsetenv("QVN_DIALOG_SCRIPT");
    unsetenv("QVN_HELP_LOG");
  }
  void Script(const std::string& lines) { test::UseDialogScript(lines); }
  std::vector<std::string> events;
};

TEST_F(PropSheetTest, ScriptStartsOnItsPageAppliesThenCancels) {
  Sheet s;
  s.sheet.SetButtonCaption(ID_APPLY_NOW, Sj("更新(&A)"));
  // Chosen before the sheet is built, so page 1 is the first and only page to be made.
  ASSERT_TRUE(s.sheet.SetActivePage(1));
  // The script types into page 1, then presses Apply (12321) and Cancel (2). Apply asks the active
  // page through OnKillActive first, which is why "p1 kill" is logged although the page is never
  // left.
  Script(R"({"dialog": "TestSheet", "pages": {"1": {"#1500": "typed"}}, "press": ["#12321", "#2"]})"
         "\n");
  EXPECT_EQ(s.sheet.DoModal(), IDCANCEL);
  // Page 0 was never shown, so it never existed; Apply ran once.
  EXPECT_EQ(events, (std::vector<std::string>{"p1 init", "p1 set", "p1 kill", "p1 apply typed", "p1 cancel"}));
  EXPECT_EQ(s.sheet.Button(ID_APPLY_NOW)->text(), QString::fromUtf8("更新(&A)"));
  EXPECT_FALSE(s.sheet.Button(ID_APPLY_NOW)->isEnabled());
  EXPECT_EQ(s.sheet.GetActiveIndex(), 1);
  EXPECT_FALSE(s.pages[0]->Exists());
}

TEST_F(PropSheetTest, ApplyIsEnabledOnlyWhileAPageIsModified) {
  Sheet s;
  // The hook runs while DoModal has the sheet open, so it must end the sheet itself; here the OK
  // click does that.
  SetDialogHook([&](QDialog&) {
    QPushButton* apply = s.sheet.Button(ID_APPLY_NOW);
    EXPECT_FALSE(apply->isEnabled());
    s.pages[0]->edit->setText("x");
    // Lets a change notice that is still queued reach the page before the button is looked at.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(apply->isEnabled());
    apply->click();
    EXPECT_FALSE(apply->isEnabled());
    s.sheet.Button(IDOK)->click();
  });
  EXPECT_EQ(s.sheet.DoModal(), IDOK);
  // OK validates and applies again although Apply has just done so, hence the second "p0 kill" and
  // "p0 apply x".
  EXPECT_EQ(events, (std::vector<std::string>{"p0 init", "p0 set", "p0 kill", "p0 apply x", "p0 kill",
                                              "p0 apply x", "p0 ok", "sheet ok"}));
}

TEST_F(PropSheetTest, APageThatRefusesKeepsItsPlaceAndBlocksOk) {
  Sheet s;
  Script(R"({"dialog": "TestSheet", "pages": {"0": {"#1500": "bad"}, "1": {}}, "press": "#1"})"
         "\n");
  EXPECT_EQ(s.sheet.DoModal(), IDCANCEL);  // OK refused; the runner cancels
  EXPECT_EQ(s.sheet.Tabs()->currentIndex(), 0);
  EXPECT_FALSE(s.pages[1]->Exists());
  // The first refusal answers the script's move to page 1, the second the press of OK. Page 0
  // never lost its place, so there is no second "p0 set".
  EXPECT_EQ(events, (std::vector<std::string>{"p0 init", "p0 set", "p0 refuse", "p0 refuse", "p0 cancel"}));
}

TEST_F(PropSheetTest, BothPagesShownBothApplyAndOk) {
  Sheet s;
  Script(R"({"pages": {"0": {"#1500": "a"}, "1": {"#1500": "b"}}, "press": "#1"})"
         "\n");
  EXPECT_EQ(s.sheet.DoModal(), IDOK);
  // Page 0 is asked to let go before page 1 is even made. OK then validates only the active page,
  // applies both pages in order, and calls OnOK on each page before the sheet's own.
  EXPECT_EQ(events, (std::vector<std::string>{"p0 init", "p0 set", "p0 kill", "p1 init", "p1 set", "p1 kill",
                                              "p0 apply a", "p1 apply b", "p0 ok", "p1 ok", "sheet ok"}));
}

TEST_F(PropSheetTest, PostedCancelAndEscapeEndTheSheet) {
  {
    Sheet s;
    SetDialogHook([&](QDialog&) {
      EXPECT_TRUE(PostMessage(s.sheet.Handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0));
      // The posted command takes effect only when events are processed. The limit of 20 rounds
      // turns a lost message into a failed check instead of a hang.
      for (int i = 0; i < 20 && s.sheet.isVisible(); ++i) QCoreApplication::processEvents();
      EXPECT_FALSE(s.sheet.isVisible());
    });
    EXPECT_EQ(s.sheet.DoModal(), IDCANCEL);
  }
  Sheet s;
  SetDialogHook([&](QDialog&) { QTest::keyClick(s.pages[0]->edit, Qt::Key_Escape); });
  EXPECT_EQ(s.sheet.DoModal(), IDCANCEL);
  // The list holds the entries of both sheets, but the second one logged its init after the first
  // was cancelled, so the last entry is the second sheet's.
  EXPECT_EQ(events.back(), "p0 cancel");
}

TEST_F(PropSheetTest, NoScriptNoDisplayCancelsAtOnce) {
  if (HaveDisplay()) GTEST_SKIP() << "a display is there";
  Sheet s;
  EXPECT_EQ(s.sheet.DoModal(), IDCANCEL);
  // Not even page 0 was made: the sheet gives up before it builds any page.
  EXPECT_TRUE(events.empty());
}

TEST_F(PropSheetTest, ModelessAsChildAndAsWindow) {
  QWidget frame;
  auto* layout = new QVBoxLayout(&frame);
  (void)layout;
  auto* sheet = new PropertySheet(Sj("印刷"), &frame, {.applyButton = false});
  sheet->AddPage(new TestPage("一", "p0"));
  sheet->AddPage(new TestPage("二", "p1"));
  sheet->SetActivePage(1);
  sheet->SetActivePage(0);  // before the start: only the start page changes
  frame.show();
  // With true the sheet becomes a child inside frame instead of a window of its own.
  sheet->CreateModeless(true);
  EXPECT_FALSE(sheet->isWindow());
  EXPECT_EQ(sheet->Button(ID_APPLY_NOW), nullptr);
  EXPECT_TRUE(sheet->SetActivePage(1));  // both pages exist now
  EXPECT_TRUE(sheet->SetActivePage(0));
  // The log opens with page 0, so the last SetActivePage before the start won. Coming back to page
  // 0 gives "p0 set" without a second init.
  EXPECT_EQ(events, (std::vector<std::string>{"p0 init", "p0 set", "p0 kill", "p1 init", "p1 set", "p1 kill",
                                              "p0 set"}));
  events.clear();
  Sheet w;
  w.sheet.CreateModeless();
  EXPECT_TRUE(w.sheet.isVisible());
  EXPECT_FALSE(w.sheet.isModal());
  // No DoModal is there to return the answer, so OK hides the sheet and leaves IDOK in result().
  w.sheet.Button(IDOK)->click();
  EXPECT_FALSE(w.sheet.isVisible());
  EXPECT_EQ(w.sheet.result(), IDOK);
}

TEST_F(PropSheetTest, HelpTablesOfTheActivePageAnswerRightClickF1AndTheHelpButton) {
  const std::string log = test::MakeTempDir("help") + "/help.log";
  setenv("QVN_HELP_LOG", log.c_str(), 1);
  Sheet s({.applyButton = true, .helpButton = true});
  s.sheet.SetHelpFile("TSLY4.HLP");
  // Each table pairs a control id with a help context. IDOK is listed for page 0 only, so F1 on
  // the same button opens 840 there and nothing once page 1 is active.
  s.pages[0]->SetHelpTable({{1501, 861}, {IDOK, 840}});
  s.pages[0]->SetHelpTopic(3400);
  s.pages[1]->SetHelpTable({{1501, 941}, {AFX_IDC_TAB_CONTROL, 940}});
  s.pages[1]->SetHelpTopic(3430);
  SetDialogHook([&](QDialog&) {
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(1, 1), QPoint(1, 1));
    QCoreApplication::sendEvent(s.pages[0]->check, &right);  // 861
    QTest::keyClick(s.sheet.Button(IDOK), Qt::Key_F1);        // 840
    QContextMenuEvent onEdit(QContextMenuEvent::Keyboard, QPoint(1, 1), QPoint(1, 1));
    QCoreApplication::sendEvent(s.pages[0]->edit, &onEdit);  // the edit's own menu: no help
    s.sheet.Button(IDHELP)->click();                         // topic 3400
    s.sheet.SetActivePage(1);
    QHelpEvent what(QEvent::WhatsThis, QPoint(1, 1), QPoint(1, 1));
    QCoreApplication::sendEvent(s.sheet.Tabs(), &what);  // 940
    QTest::keyClick(s.pages[1]->check, Qt::Key_F1);       // 941
    QTest::keyClick(s.sheet.Button(IDOK), Qt::Key_F1);    // no entry on page 1
    s.sheet.Button(IDHELP)->click();                      // topic 3430
  });
  // The hook leaves the sheet open after its last click, and the return value is ignored because
  // only the log counts here.
  s.sheet.DoModal();
  const std::string lines = test::ReadFile(log);
  std::vector<std::string> got;
  // Picks the command and context out of each log record: "command":"popup" with "context":861
  // becomes "popup 861". The 11 and 10 are the lengths of the two search strings, quotes included,
  // and the context is read up to the next comma.
  for (size_t at = 0; (at = lines.find("\"command\":\"", at)) != std::string::npos;) {
    at += 11;
    const size_t end = lines.find('"', at);
    const size_t ctx = lines.find("\"context\":", end) + 10;
    got.push_back(lines.substr(at, end - at) + " " + lines.substr(ctx, lines.find(',', ctx) - ctx));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"popup 861", "popup 840", "context 3400", "popup 940", "popup 941",
                                           "context 3430"}))
      << lines;
  EXPECT_NE(lines.find("TSLY4.HLP"), std::string::npos);
}

// ---- keyboard hook ----

std::vector<std::pair<uintptr_t, bool>> g_outer, g_inner;
// Each hook needs its own handle to pass the key on, and plain function pointers cannot capture
// one, so the handles and logs are global.
uint32_t g_outerHook = 0, g_innerHook = 0;

// Logs the key and whether it was a release, then hands it on and returns the next hook's answer,
// so a swallowed key stays swallowed.
intptr_t OuterHook(int32_t code, uintptr_t vk, intptr_t flags) {
  g_outer.push_back({vk, (flags & kKeyReleasedBit) != 0});
  return CallNextHookEx(g_outerHook, code, vk, flags);
}
intptr_t InnerHook(int32_t code, uintptr_t vk, intptr_t flags) {
  g_inner.push_back({vk, (flags & kKeyReleasedBit) != 0});
  // Returning nonzero without calling the next hook keeps the press from the widget. The release
  // is passed on as usual.
  if (vk == VK_ESCAPE && !(flags & kKeyReleasedBit)) return 1;  // swallowed
  return CallNextHookEx(g_innerHook, code, vk, flags);
}

TEST_F(PropSheetTest, KeyboardHooksSeeKeysFirstNewestFirstAndMaySwallowThem) {
  QLineEdit edit;
  edit.show();
  int escapes = 0;
  // Counts the Escape presses that get past the hooks to the edit. Returning false lets the edit
  // handle them as well.
  struct EscCounter : QObject {
    int* n;
    explicit EscCounter(int* c) : n(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) ++*n;
      return false;
    }
  } counter(&escapes);
  edit.installEventFilter(&counter);
  g_innerHook = SetWindowsHookExA(WH_KEYBOARD, InnerHook, 0, 0);
  g_outerHook = SetWindowsHookExA(WH_KEYBOARD, OuterHook, 0, 0);  // newest: runs first
  ASSERT_NE(g_innerHook, 0u);
  ASSERT_NE(g_outerHook, 0u);
  // An unsupported hook type gives 0 and installs nothing, otherwise OuterHook would log keys
  // twice below.
  EXPECT_EQ(SetWindowsHookExA(7, OuterHook, 0, 0), 0u);
  QTest::keyClick(&edit, Qt::Key_A);
  QTest::keyClick(&edit, Qt::Key_Escape);
  EXPECT_EQ(edit.text(), "a");
  EXPECT_EQ(escapes, 0);  // the press was swallowed
  // Both hooks see a press and a release for each of the two keys. They get the virtual key 'A'
  // although the edit receives a small "a", and InnerHook logs the Escape press before swallowing
  // it.
  const std::vector<std::pair<uintptr_t, bool>> keys{{'A', false}, {'A', true}, {VK_ESCAPE, false}, {VK_ESCAPE, true}};
  EXPECT_EQ(g_outer, keys);
  EXPECT_EQ(g_inner, keys);
  EXPECT_TRUE(UnhookWindowsHookEx(g_innerHook));
  EXPECT_FALSE(UnhookWindowsHookEx(g_innerHook));
  // With InnerHook gone the press reaches the edit. InnerHook stays at 4 entries, while OuterHook
  // goes from 4 to 6.
  QTest::keyClick(&edit, Qt::Key_Escape);
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(g_inner.size(), 4u);
  EXPECT_EQ(g_outer.size(), 6u);
  EXPECT_TRUE(UnhookWindowsHookEx(g_outerHook));
  g_outer.clear();
  g_inner.clear();
}

}  // namespace
