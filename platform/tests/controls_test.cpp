// Controls as windows (ids, messages, notifications to the parent, owner
// drawing, scroll bars) and the modal runner reaching them by id, nesting and
// filling property-sheet pages.
#include "qvn/ui/controls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QAbstractItemView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <cstring>
#include <string>
#include <vector>

#include "qvn/gdi/gdi.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/ime.h"
#include "qvn/ui/input.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"
#include "testenv.h"
#include "typing.h"

namespace {

using namespace qvn;

struct Note {
  uint32_t msg;
  uint16_t id, code;
  uint32_t from;
};

class ControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(EnsureApplication(), nullptr);
    UnregisterWindowClass("CtlParent");
    WindowClass cls;
    cls.background = COLOR_WINDOW + 1;
    cls.proc = [this](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
      if (m == WM_COMMAND) notes.push_back({m, LOWORD(w), HIWORD(w), static_cast<uint32_t>(l)});
      if (m == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(l);
        notes.push_back({m, static_cast<uint16_t>(hdr->idFrom), static_cast<uint16_t>(hdr->code), hdr->hwndFrom});
      }
      if (m == WM_HSCROLL || m == WM_VSCROLL) notes.push_back({m, 0, LOWORD(w), static_cast<uint32_t>(l)});
      if (m == WM_DRAWITEM) {
        const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        drawn.push_back(*dis);
        DcRect r = dis->rcItem;
        FillRect(dis->hDC, &r, GetStockObject((dis->itemState & ODS_SELECTED) ? BLACK_BRUSH : GRAY_BRUSH));
        return 1;
      }
      return DefWindowProc(h, m, w, l);
    };
    ASSERT_TRUE(RegisterWindowClass("CtlParent", cls));
    parent = CreateWindowExA(0, "CtlParent", "", WS_VISIBLE, 0, 0, 300, 200, 0, 0);
    ASSERT_NE(parent, 0u);
  }
  void TearDown() override {
    ReleaseCapture();
    DestroyWindow(parent);
    SetDialogHook(nullptr);
    unsetenv("QVN_DIALOG_SCRIPT");
    Settle();
    UnregisterWindowClass("CtlParent");
  }
  static void Settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }
  uint32_t Child(const char* cls, uint32_t style, uint16_t id, const char* text = "") {
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 80, 24, parent, id);
  }
  std::vector<Note> NotesOf(uint16_t id) const {
    std::vector<Note> out;
    for (const Note& n : notes) {
      if (n.id == id) out.push_back(n);
    }
    return out;
  }

  uint32_t parent = 0;
  std::vector<Note> notes;
  std::vector<DRAWITEMSTRUCT> drawn;
};

TEST_F(ControlsTest, ButtonsClickAndCheckThroughMessagesAndNotifyTheirParent) {
  const uint32_t push = Child("BUTTON", BS_PUSHBUTTON, 1001, "OK");
  const uint32_t check = Child("button", BS_AUTOCHECKBOX, 1002);
  const uint32_t manual = Child("BUTTON", BS_CHECKBOX, 1003);
  ASSERT_TRUE(push && check && manual);
  EXPECT_EQ(GetDlgItem(parent, 1001), push);
  EXPECT_EQ(WindowText(push), "OK");
  SendMessage(push, BM_CLICK, 0, 0);
  ASSERT_EQ(NotesOf(1001).size(), 1u);
  EXPECT_EQ(NotesOf(1001)[0].code, BN_CLICKED);
  EXPECT_EQ(NotesOf(1001)[0].from, push);

  SendMessage(check, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), static_cast<intptr_t>(BST_CHECKED));
  // A plain check box is changed by its owner only.
  SendMessage(manual, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessage(manual, BM_GETCHECK, 0, 0), static_cast<intptr_t>(BST_UNCHECKED));
  EXPECT_EQ(NotesOf(1003).size(), 1u);
  SendMessage(manual, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessage(manual, BM_GETCHECK, 0, 0), static_cast<intptr_t>(BST_CHECKED));
  EXPECT_EQ(NotesOf(1003).size(), 1u);  // setting is no click

  EXPECT_TRUE(EnableWindow(push, false) == false);
  EXPECT_FALSE(IsWindowEnabled(push));
  SendMessage(push, BM_CLICK, 0, 0);
  EXPECT_EQ(NotesOf(1001).size(), 1u);  // a disabled button does not click
}

// An edit's text limit counts CP932 bytes, as the records its text goes to
// do: what would take the text past it is refused whole, however it comes
// (typed, inserted as a paste does, committed by an input method); the
// program's own longer text stays whole and can only be shortened.
TEST_F(ControlsTest, AnEditsTextLimitCountsCp932Bytes) {
  const uint32_t edit = Child("EDIT", 0, 1104);
  auto* e = qobject_cast<QLineEdit*>(WidgetFromHandle(edit));
  ASSERT_NE(e, nullptr);
  SendMessage(edit, EM_LIMITTEXT, 31, 0);
  const QString wide = QString::fromUtf8("あいうえおかきくけこさしすせそたちつてと");  // 2 bytes each
  qvn::test::TypeText(e, wide);
  EXPECT_EQ(e->text(), wide.left(15));
  qvn::test::TypeText(e, "ab");
  EXPECT_EQ(e->text(), wide.left(15) + "a");  // 31 bytes
  e->selectAll();
  e->insert(wide);  // a paste over the whole text
  EXPECT_EQ(e->text(), wide.left(15) + "a");
  e->setSelection(0, 1);
  e->insert("x");  // one byte for two
  EXPECT_EQ(e->text(), "x" + wide.mid(1, 14) + "a");
  qvn::test::CommitText(e, wide.left(1));
  EXPECT_EQ(e->text(), "x" + wide.mid(1, 14) + "a");
  e->selectAll();
  e->insert(QString(31, QChar('z')));
  EXPECT_EQ(e->text(), QString(31, QChar('z')));
  // The program's text.
  const std::string forty = Sj("あいうえおかきくけこさしすせそたちつてとあいうえおかきくけこさしすせそたちつてと");
  ASSERT_TRUE(SetWindowTextA(edit, forty.c_str()));
  EXPECT_EQ(WindowText(edit), forty);
  qvn::test::TypeText(e, "x");
  EXPECT_EQ(WindowText(edit), forty);
  QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(e, &backspace);
  EXPECT_EQ(WindowText(edit), forty.substr(0, 78));
  qvn::test::TypeText(e, "x");
  EXPECT_EQ(WindowText(edit), forty.substr(0, 78));
  // A combo box's edit is held alike.
  const uint32_t combo = Child("COMBOBOX", CBS_DROPDOWN, 1105);
  SendMessage(combo, CB_LIMITTEXT, 4, 0);
  auto* c = qobject_cast<QComboBox*>(WidgetFromHandle(combo));
  ASSERT_TRUE(c && c->lineEdit());
  qvn::test::TypeText(c->lineEdit(), wide.left(3));
  EXPECT_EQ(c->currentText(), wide.left(2));
}

// A byte-limited edit takes only what the system's CP932 text keeps: a
// character without a CP932 form (the yen sign and the overline count as
// such, as they would turn into a backslash and a tilde) is refused whole
// however it comes, so the field never shows what is stored as "?". A
// character that converts, though not back to itself (the wave dash), is
// taken. Text the program sets stays as it is.
TEST_F(ControlsTest, ALimitedEditRefusesCharactersWithoutACp932Form) {
  const uint32_t edit = Child("EDIT", 0, 1106);
  SendMessage(edit, EM_LIMITTEXT, 31, 0);
  const uint32_t combo = Child("COMBOBOX", CBS_DROPDOWN, 1107);
  SendMessage(combo, CB_LIMITTEXT, 31, 0);
  auto* c = qobject_cast<QComboBox*>(WidgetFromHandle(combo));
  ASSERT_TRUE(c && c->lineEdit());
  QLineEdit* const fields[] = {qobject_cast<QLineEdit*>(WidgetFromHandle(edit)), c->lineEdit()};
  enum Way { kTyped, kPasted, kCommitted };
  const struct Case {
    const char* text;
    bool taken;
  } cases[] = {
      {"€", false}, {"😀", false}, {"¥", false}, {"‾", false}, {"€😀¥x", false}, {"〜", true}, {"ｱ漢x", true},
  };
  for (QLineEdit* e : fields) {
    ASSERT_NE(e, nullptr);
    for (const Case& k : cases) {
      for (Way way : {kTyped, kPasted, kCommitted}) {
        SCOPED_TRACE(std::string(k.text) + " way " + std::to_string(way));
        e->clear();
        qvn::test::TypeText(e, "ab");
        const QString text = QString::fromUtf8(k.text);
        if (way == kTyped) {
          qvn::test::TypeText(e, text);
        } else if (way == kPasted) {
          e->insert(text);
        } else {
          qvn::test::CommitText(e, text);
        }
        if (k.taken) {
          EXPECT_EQ(e->text(), "ab" + text);
        } else if (way == kTyped) {
          // Each key press is a change of its own: those that bring in such
          // a character are refused, the others taken.
          QString kept;
          for (QChar ch : text)
            if (ch.unicode() < 0x80) kept += ch;
          EXPECT_EQ(e->text(), "ab" + kept);
        } else {
          EXPECT_EQ(e->text(), "ab");
        }
      }
    }
  }
  // The program's text keeps such a character; a person may type beside it
  // or delete it, and may not bring in another.
  QLineEdit* const e = fields[0];
  e->setText(QString::fromUtf8("€1"));
  qvn::test::TypeText(e, "x");
  EXPECT_EQ(e->text(), QString::fromUtf8("€1x"));
  qvn::test::TypeText(e, QString::fromUtf8("€"));
  EXPECT_EQ(e->text(), QString::fromUtf8("€1x"));
  e->setSelection(0, 1);
  e->insert(QString::fromUtf8("¥"));  // one such character for another
  EXPECT_EQ(e->text(), QString::fromUtf8("€1x"));
  e->setSelection(0, 1);
  e->insert("y");
  EXPECT_EQ(e->text(), "y1x");
  EXPECT_EQ(WindowText(edit), "y1x");
}

TEST_F(ControlsTest, EditAndListsTakeTheirMessagesInCp932) {
  const uint32_t edit = Child("EDIT", 0, 1101);
  const uint32_t combo = Child("COMBOBOX", CBS_DROPDOWNLIST, 1102);
  const uint32_t list = Child("LISTBOX", 0, 1103);
  ASSERT_TRUE(edit && combo && list);
  ASSERT_TRUE(SetWindowTextA(edit, Sj("はがき")));
  EXPECT_EQ(WindowText(edit), Sj("はがき"));
  ASSERT_FALSE(NotesOf(1101).empty());
  EXPECT_EQ(NotesOf(1101).back().code, EN_CHANGE);

  for (const char* s : {"ＭＳ 明朝", "ＭＳ ゴシック", "abc"}) {
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(Sj(s)));
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(Sj(s)));
  }
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessage(combo, CB_GETLBTEXTLEN, 1, 0), static_cast<intptr_t>(std::strlen(Sj("ＭＳ ゴシック"))));
  char buf[64];
  EXPECT_GT(SendMessage(combo, CB_GETLBTEXT, 1, reinterpret_cast<intptr_t>(buf)), 0);
  EXPECT_EQ(std::string(buf), Sj("ＭＳ ゴシック"));
  EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, 9, reinterpret_cast<intptr_t>(buf)), CB_ERR);
  EXPECT_EQ(SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<uintptr_t>(-1), reinterpret_cast<intptr_t>("ABC")), 2);
  // Selecting by message is quiet; a person's choice notifies.
  notes.clear();
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(NotesOf(1102).empty());
  auto* qc = qobject_cast<QComboBox*>(WidgetFromHandle(combo));
  qc->setCurrentIndex(2);
  ASSERT_EQ(NotesOf(1102).size(), 1u);
  EXPECT_EQ(NotesOf(1102)[0].code, CBN_SELCHANGE);
  SendMessage(combo, CB_SETITEMDATA, 0, 1234);
  EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 0, 0), 1234);
  EXPECT_EQ(SendMessage(combo, CB_SETDROPPEDWIDTH, 250, 0), 250);

  EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<intptr_t>(buf)), static_cast<intptr_t>(std::strlen(Sj("ＭＳ 明朝"))));
  EXPECT_EQ(std::string(buf), Sj("ＭＳ 明朝"));
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 0, 0), 2);
  EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 5, 0), LB_ERR);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(ControlsTest, QtFormControlsWithIdsNotifyTheNearestWindowWithAProcedure) {
  // A Qt form: a frame holds the edit; the form's procedure hears it.
  QWidget* form = WidgetFromHandle(parent);
  auto* frame = new QFrame(form);
  auto* edit = new QLineEdit(frame);
  const uint32_t h = SetDlgCtrlID(edit, 1301);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(GetDlgItem(parent, 1301), h);
  edit->setText("x");
  ASSERT_EQ(NotesOf(1301).size(), 1u);
  EXPECT_EQ(NotesOf(1301)[0].code, EN_CHANGE);
  EXPECT_EQ(NotesOf(1301)[0].from, h);
  // A multi-line edit notifies as an edit does.
  auto* memo = new QPlainTextEdit(frame);
  const uint32_t m = SetDlgCtrlID(memo, 1303);
  memo->setPlainText("a\nb");
  ASSERT_EQ(NotesOf(1303).size(), 1u);
  EXPECT_EQ(NotesOf(1303)[0].code, EN_CHANGE);
  EXPECT_EQ(NotesOf(1303)[0].from, m);
  char text[16] = {};
  EXPECT_EQ(GetWindowTextA(m, text, sizeof text), 3);
}

TEST_F(ControlsTest, OwnerDrawnButtonIsPaintedByItsParentAndClicks) {
  const uint32_t button = Child("BUTTON", BS_OWNERDRAW, 1147);
  ASSERT_NE(button, 0u);
  Settle();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().CtlType, ODT_BUTTON);
  EXPECT_EQ(drawn.back().CtlID, 1147u);
  EXPECT_EQ(drawn.back().hwndItem, button);
  EXPECT_EQ(drawn.back().rcItem, (DcRect{0, 0, 80, 24}));
  EXPECT_EQ(WindowBackBuffer(button)->pixel(40, 12) & 0xFFFFFF, 0x808080u);
  // Pressed, it is drawn selected; released inside, it clicks.
  SendMessage(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(GetCapture(), button);
  UpdateWindow(button);
  EXPECT_TRUE(drawn.back().itemState & ODS_SELECTED);
  EXPECT_EQ(WindowBackBuffer(button)->pixel(40, 12) & 0xFFFFFF, 0u);
  SendMessage(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(GetCapture(), 0u);
  ASSERT_EQ(NotesOf(1147).size(), 1u);
  EXPECT_EQ(NotesOf(1147)[0].code, BN_CLICKED);
  // Released outside, it does not.
  SendMessage(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessage(button, WM_LBUTTONUP, 0, MAKELPARAM(500, 5));
  EXPECT_EQ(NotesOf(1147).size(), 1u);
  // The second press of a double click says so, and its release clicks.
  SendMessage(button, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessage(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  ASSERT_EQ(NotesOf(1147).size(), 3u);
  EXPECT_EQ(NotesOf(1147)[1].code, BN_DOUBLECLICKED);
  EXPECT_EQ(NotesOf(1147)[2].code, BN_CLICKED);
}

TEST_F(ControlsTest, ScrollBarsReportActionsAndKeepTheThumbWhereTheWindowPutsIt) {
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 30, 0};
  SetScrollInfo(parent, SB_VERT, &si, true);
  auto* bar = WidgetFromHandle(parent)->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisibleTo(WidgetFromHandle(parent)));
  EXPECT_EQ(bar->value(), 30);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[0].msg, WM_VSCROLL);
  EXPECT_EQ(notes[0].code, SB_PAGEDOWN);
  EXPECT_EQ(notes[0].from, 0u);
  EXPECT_EQ(notes[1].code, SB_ENDSCROLL);
  EXPECT_EQ(bar->value(), 30);  // nobody moved it
  EXPECT_EQ(GetScrollPos(parent, SB_VERT), 30);

  // A scroll-bar control tells its parent, with itself in lParam.
  const uint32_t ctl = Child("SCROLLBAR", SBS_HORZ, 1401);
  ASSERT_NE(ctl, 0u);
  EXPECT_TRUE(SetScrollRange(ctl, SB_CTL, 0, 50, true));
  EXPECT_EQ(SendMessage(ctl, SBM_SETPOS, 20, 1), 0);
  EXPECT_EQ(SendMessage(ctl, SBM_GETPOS, 0, 0), 20);
  notes.clear();
  qobject_cast<QScrollBar*>(WidgetFromHandle(ctl))->triggerAction(QAbstractSlider::SliderSingleStepSub);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0].msg, WM_HSCROLL);
  EXPECT_EQ(notes[0].code, SB_LINELEFT);
  EXPECT_EQ(notes[0].from, ctl);
  EXPECT_EQ(GetScrollPos(ctl, SB_CTL), 20);
}

// A dialog with controls known by id, a property sheet of two pages, and a
// button that opens a second dialog from inside the first.
class SheetDialog : public QDialog {
 public:
  explicit SheetDialog(const char* name) {
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit = new QLineEdit);
    SetDlgCtrlID(edit, 1201);
    layout->addWidget(sheet = new QTabWidget);
    for (int i = 0; i < 2; ++i) {
      auto* page = new QWidget;
      auto* pl = new QVBoxLayout(page);
      pl->addWidget(pageEdits[i] = new QLineEdit);
      SetDlgCtrlID(pageEdits[i], 1500);  // the same id on each page
      sheet->addTab(page, QString::number(i));
    }
    layout->addWidget(inner = new QPushButton("inner"));
    SetDlgCtrlID(inner, 1300);
    layout->addWidget(ok = new QPushButton("OK"));
    SetDlgCtrlID(ok, 1);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(inner, &QPushButton::clicked, this, [this] {
      SheetDialog second("TInnerDlg");
      innerResult = RunModal(second);
      innerText = second.edit->text();
    });
  }
  QLineEdit* edit;
  QTabWidget* sheet;
  QLineEdit* pageEdits[2];
  QPushButton *inner, *ok;
  int innerResult = -1;
  QString innerText;
};

TEST_F(ControlsTest, DialogScriptReachesControlsByIdAndPagesByIndexAndNests) {
  const std::string path = test::MakeTempDir("script") + "/dialogs.jsonl";
  test::WriteFile(path,
                  R"({"dialog": "TOuterDlg", "set": {"#1201": "outer"}, "pages": {"1": {"#1500": "second page"}}, "press": ["#1300", "#1"]})"
                  "\n"
                  R"({"dialog": "TInnerDlg", "set": {"#1201": "inner"}, "press": "#1"})"
                  "\n");
  setenv("QVN_DIALOG_SCRIPT", path.c_str(), 1);
  SheetDialog outer("TOuterDlg");
  EXPECT_EQ(RunModal(outer), QDialog::Accepted);
  EXPECT_EQ(outer.edit->text(), "outer");
  EXPECT_EQ(outer.pageEdits[0]->text(), "");
  EXPECT_EQ(outer.pageEdits[1]->text(), "second page");
  EXPECT_EQ(outer.sheet->currentIndex(), 1);
  EXPECT_EQ(outer.innerResult, QDialog::Accepted);
  EXPECT_EQ(outer.innerText, "inner");
  // The script is used up: a further dialog is cancelled at once.
  SheetDialog again("TOuterDlg");
  EXPECT_EQ(RunModal(again), QDialog::Rejected);
}

TEST_F(ControlsTest, HookNestsDialogsAndEachEndsOnItsOwn) {
  std::vector<std::string> seen;
  SetDialogHook([&](QDialog& d) {
    seen.push_back(d.objectName().toStdString());
    auto& s = static_cast<SheetDialog&>(d);
    if (d.objectName() == "TOuterDlg") {
      s.inner->click();  // runs the inner dialog to its end first
      s.ok->click();
    }
    // The inner dialog is left unfinished: the runner cancels it.
  });
  SheetDialog outer("TOuterDlg");
  EXPECT_EQ(RunModal(outer), QDialog::Accepted);
  EXPECT_EQ(outer.innerResult, QDialog::Rejected);
  EXPECT_EQ(seen, (std::vector<std::string>{"TOuterDlg", "TInnerDlg"}));
}

TEST_F(ControlsTest, OwnerDrawnComboAndListBoxesAreDrawnByTheirParentRowByRow) {
  const uint32_t combo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED,
                                         5, 5, 120, 24, parent, 1301);
  ASSERT_NE(combo, 0u);
  for (uintptr_t colour : {0x0000FFu, 0x00FF00u, 0xFF0000u}) {
    const intptr_t at = SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(""));
    SendMessage(combo, CB_SETITEMDATA, static_cast<uintptr_t>(at), static_cast<intptr_t>(colour));
  }
  EXPECT_EQ(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0), 16);
  EXPECT_EQ(SendMessage(combo, CB_SETITEMHEIGHT, 0, 12), 0);
  EXPECT_EQ(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0), 12);
  SendMessage(combo, CB_SETCURSEL, 1, 0);
  auto* c = qobject_cast<QComboBox*>(WidgetFromHandle(combo));
  ASSERT_NE(c, nullptr);
  drawn.clear();
  const QImage face = c->grab().toImage();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().CtlType, ODT_COMBOBOX);
  EXPECT_EQ(drawn.back().CtlID, 1301u);
  EXPECT_EQ(drawn.back().itemID, 1u);
  EXPECT_EQ(drawn.back().itemData, 0x00FF00u);
  EXPECT_TRUE(drawn.back().itemState & ODS_COMBOBOXEDIT);
  EXPECT_EQ(face.pixelColor(face.width() / 4, face.height() / 2), QColor(0x80, 0x80, 0x80));  // the parent's grey
  // The list's rows: one call per row, of the fixed height, the current one highlighted.
  drawn.clear();
  c->showPopup();
  c->view()->setCurrentIndex(c->model()->index(2, 0));
  drawn.clear();
  c->view()->viewport()->grab();
  c->hidePopup();
  std::vector<uint32_t> rows;
  for (const DRAWITEMSTRUCT& d : drawn) {
    rows.push_back(d.itemID);
    EXPECT_EQ(d.rcItem.bottom - d.rcItem.top, 12);
    EXPECT_EQ((d.itemState & ODS_SELECTED) != 0, d.itemID == 2) << d.itemID;
  }
  EXPECT_EQ(rows, (std::vector<uint32_t>{0, 1, 2}));

  const uint32_t list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED, 5, 40, 120, 80,
                                        parent, 1302);
  for (int i = 0; i < 2; ++i) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>("x"));
  SendMessage(list, LB_SETITEMDATA, 1, 42);
  SendMessage(list, LB_SETCURSEL, 1, 0);
  drawn.clear();
  const QImage rowsImage = qobject_cast<QListWidget*>(WidgetFromHandle(list))->viewport()->grab().toImage();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[1].CtlType, ODT_LISTBOX);
  EXPECT_EQ(drawn[1].itemData, 42u);
  EXPECT_TRUE(drawn[1].itemState & ODS_SELECTED);
  EXPECT_EQ(rowsImage.pixelColor(10, 16 + 8), QColor(Qt::black));
  EXPECT_EQ(rowsImage.pixelColor(10, 8), QColor(0x80, 0x80, 0x80));
  EXPECT_FALSE(SetOwnerDrawFixed(WidgetFromHandle(parent), 12));
}

TEST_F(ControlsTest, InputMethodOpensAndClosesPerControl) {
  const uint32_t name = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, parent, 20137);
  const uint32_t zip = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 30, 80, 20, parent, 20141);
  EXPECT_EQ(ImmGetContext(0), 0u);
  const uint32_t imc = ImmGetContext(zip);
  ASSERT_NE(imc, 0u);
  EXPECT_TRUE(ImmGetOpenStatus(imc));  // the platform's default
  EXPECT_TRUE(ImmSetOpenStatus(imc, false));
  EXPECT_FALSE(ImmGetOpenStatus(imc));
  QWidget* w = WidgetFromHandle(zip);
  // Closed is a hint for Latin input: the input method stays usable.
  EXPECT_TRUE(w->testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_TRUE(w->inputMethodHints() & Qt::ImhPreferLatin);
  EXPECT_TRUE(ImmReleaseContext(zip, imc));
  // The other control keeps its own state.
  EXPECT_TRUE(ImmGetOpenStatus(ImmGetContext(name)));
  EXPECT_TRUE(ImmSetOpenStatus(imc, true));
  EXPECT_TRUE(w->testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_FALSE(w->inputMethodHints() & Qt::ImhPreferLatin);
}

}  // namespace
