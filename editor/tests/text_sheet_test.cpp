// The text property sheet driven as a user drives it (dialog scripts and
// hooks): the text and attributes reach the items, the saved file and the
// printed page; Apply then Cancel; the size bounds; several items; an
// effect text; the template; Escape; help. And the sender sheet and the
// sender data block without a sibling (the import from a sibling program is
// in sender_import_bus.cpp).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstring>
#include <functional>

#include "edit_fields.h"
#include "edit_mouse.h"
#include "edit_undo.h"
#include "item_templates.h"
#include "layout_context.h"
#include "layout_file.h"
#include "frame_fixture.h"
#include "main_frame.h"
#include "pdfcheck.h"
#include "qvn/imaging.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/ime.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/window.h"
#include "sample_items.h"
#include "sender_sheet.h"
#include "testenv.h"
#include "text_sheet.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_view.h"

using namespace tsly;

namespace {

// Literals in this file are UTF-8 while the item and record fields hold Shift_JIS bytes, so texts
// go in through S and are read back through U. Comparing a field with a literal directly would
// fail for Japanese text.
std::string S(const char* utf8) { return qvn::Utf8ToSjisLossy(utf8); }
// size is the full width of the field. It bounds the length, so pass sizeof of the field, or its
// known width, and not the length of the text expected in it.
std::string U(const char* sjisField, size_t size) { return qvn::SjisToUtf8(std::string(sjisField, qvn::FieldLength(sjisField, size))); }

// ---- pure pieces ----

TEST(TextSheetValues, FlagWordAndControlsFollowTheirBits) {
  // Automatic line break is set together with both fitting bits on purpose: decoding has to let
  // the line break win, while bold and the alignment come through untouched. No place bits are
  // given, so place decodes to 0.
  TextFlagControls c = DecodeTextFlags(kTextAutoBreak | kTextFitWidth | kTextFitHeight | kTextBold | (2 << kTextAlignShift));
  EXPECT_TRUE(c.autoBreak);
  EXPECT_FALSE(c.fitWidth);  // shown unchecked under automatic line break
  EXPECT_FALSE(c.fitHeight);
  EXPECT_TRUE(c.bold);
  EXPECT_EQ(c.align, 2);
  EXPECT_EQ(c.place, 0);
  // Automatic line break clears both fitting bits.
  EXPECT_EQ(EncodeTextFlags(kTextFitWidth | kTextFitHeight, c) & (kTextFitWidth | kTextFitHeight), 0);
  // Value 3 is the spreading choice, and it has a flag of its own besides the number: align 3 adds
  // kTextSpreadChars, place 3 adds kTextSpreadLines. The pair 1, 2 expects neither flag.
  struct Case {
    int32_t align, place, spreadBits;
  } cases[] = {{3, 0, kTextSpreadChars}, {0, 3, kTextSpreadLines}, {3, 3, kTextSpreadChars | kTextSpreadLines},
               {1, 2, 0}};
  for (const Case& k : cases) {
    TextFlagControls v;
    v.align = k.align, v.place = k.place, v.fitWidth = true;
    // The old word starts with both spread bits on. For align 1 and place 2 they must come out
    // cleared, which shows that encoding removes stale bits and does not merely add new ones.
    const int32_t flags = EncodeTextFlags(kTextSpreadChars | kTextSpreadLines | 0x10000, v);
    EXPECT_EQ(flags & (kTextSpreadChars | kTextSpreadLines), k.spreadBits) << k.align << k.place;
    EXPECT_EQ((flags & kTextAlignMask) >> kTextAlignShift, k.align);
    EXPECT_EQ((flags & kTextPlaceMask) >> kTextPlaceShift, k.place);
    EXPECT_TRUE(flags & kTextFitWidth);
    EXPECT_TRUE(flags & 0x10000);  // bits the page does not show are kept
  }
}

TEST(TextSheetValues, TypedSizesAreHeldToOneTo1024) {
  // Full-width digits and leading blanks are accepted. A number above the range is cut to 1024,
  // but one below it does not become 1: "0", "-3", an empty box and letters all give 12, while a
  // typed "1" stays 1.
  const struct {
    const char* typed;
    int32_t size;
  } cases[] = {{"12", 12}, {"１２", 12}, {"  72", 72}, {"1024", 1024}, {"１０２５", 1024}, {"99999", 1024},
               {"0", 12},  {"-3", 12}, {"", 12},      {"abc", 12}, {"1", 1}};
  for (const auto& c : cases) EXPECT_EQ(ParseTextSize(S(c.typed)), c.size) << c.typed;
  // The text is padded on the left to four characters, so 12 becomes two blanks and "12". The "
  // 72" case above shows that such padded text is read back correctly.
  EXPECT_EQ(FormatTextSize(12), "  12");
  EXPECT_EQ(FormatTextSize(1024), "1024");
  // Entry 0 is the colour passed in and the fixed colours follow. Values have red in the lowest
  // byte, so 0x0000FF is red. The combo box indexes used in the tests below follow this order: 3
  // is red, 4 green, 5 blue.
  const auto colours = ColourEntries(0x123456);
  EXPECT_EQ(colours[0], 0x123456u);
  EXPECT_EQ(colours[3], 0x0000FFu);  // red
  EXPECT_EQ(colours[10], 0x000000u);
}

// ---- the sheet on the frame ----

class TextSheet : public FrameFixture {
 protected:
  // The hook and the environment variables belong to the whole process and would carry over into
  // the next test. The hooks also capture locals of the test body by reference, so they must not
  // be called once that body has returned.
  void TearDown() override {
    qvn::SetDialogHook({});
    unsetenv("QVN_DIALOG_SCRIPT");
    unsetenv("QVN_HELP_LOG");
    FrameFixture::TearDown();
  }
  // Adds a text item to the current page and returns a pointer that stays owned by the page. The
  // bytes are copied without a terminator, so this counts on a short text and on a new item whose
  // text field is zero filled.
  TextItem* AddText(const char* utf8, bool selected, int32_t x = 100, int32_t y = 100) {
    TextItem* t = TextItemCreate(page_, 0, 0);
    const std::string s = S(utf8);
    std::memcpy(t->text, s.data(), s.size());
    qvn::CopyToField(t->faceName, sizeof t->faceName, qvn::Sj("ＭＳ 明朝"));
    t->pointSize = 12;
    Place(&t->header, x, y, 800, 600);
    t->header.selected = selected ? 1 : 0;
    AppendItem(t, page_);
    // The latest selected item becomes the current one, so when two are added as selected, the
    // second is current.
    if (selected) page_->currentItem = EngineIdOf(t);
    return t;
  }
  // One line of JSON drives one dialog. A test that also opens the sender sheet passes two lines
  // joined by a line break, the second naming its dialog.
  void Script(const std::string& lines) { qvn::test::UseDialogScript(lines); }
  // The text sheet opens the sender sheet, which `step` runs, and is then
  // cancelled.
  void OnSenderSheet(const std::function<void(CSenderPropSheet&)>& step) {
    // The hook runs a second time, nested, for the sender sheet while the click on 1355 has not
    // yet returned. The step therefore has to close the sender sheet itself by pressing one of its
    // buttons; only then does control come back here to cancel the text sheet.
    qvn::SetDialogHook([step](QDialog& d) {
      if (d.objectName() == "CPropTextSheet") {
        qobject_cast<QPushButton*>(qvn::FindControlById(&d, 1355))->click();
        // Cancelling the text sheet does not take back what OK in the sender sheet stored, which
        // is why the tests can still check frame_->senderData after Run.
        static_cast<CPropTextSheet&>(d).Button(qvn::IDCANCEL)->click();
        return;
      }
      step(static_cast<CSenderPropSheet&>(d));
    });
  }
  // The command (1291) on a text item, through its update rule; the frame's
  // operation itself for the template and effect-text cases the rule keeps
  // from the menu.
  void Run() {
    if (!frame_->RunCommand(1291)) frame_->OnTextAttributes();
  }
};

// The saved file read back: the first text item of its current page.
TextItem SavedText(LayoutContext* ctx, const std::string& path) {
  EXPECT_EQ(SaveLayoutFile(ctx, path).status, LayoutFileStatus::Ok);
  LayoutFileResult r = LoadLayoutFile(0, path);
  EXPECT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  // If loading fails or the page has no text item, the caller gets this zeroed item, and its
  // comparisons fail on plain values instead of on a bad pointer.
  TextItem t{};
  if (r.context) {
    for (ItemHeader* item : Items(LayoutCurrentPage(r.context)))
      if (item->kind == kItemText) {
        // Copied by value because the item belongs to the loaded context, which is closed before
        // the function returns. Use just the plain fields of the copy.
        t = *reinterpret_cast<TextItem*>(item);
        break;
      }
    LayoutClose(r.context, 0);
  }
  return t;
}

TEST_F(TextSheet, OneTextItemTakesTheTextAndEveryAttributeIntoTheSavedFileAndUndoGivesItBack) {
  TextItem* t = AddText("謹賀新年", true);
  const Rect32 box = t->header.box;
  const Rect32 frame = t->frame;
  // The undo check compares this canonical form and not the item's address, since Undo may put
  // another object on the page.
  const std::string before = Canonical(&t->header);
  // Page 0 is the text page and page 1 the attribute page; #1 is OK. The size is typed in
  // full-width digits and must arrive as 20, the line break must be stored as CR LF, and the
  // colour indexes 3 and 5 must give red text on blue.
  Script(R"({"dialog": "CPropTextSheet", "pages": {"0": {"#1303": "春\n夏"},)"
         R"( "1": {"#1299": "ＭＳ ゴシック", "#1300": "２０", "#1297": true, "#1302": true, "#1306": true,)"
         R"( "#1305": true, "#1301": 3, "#1296": 5, "#1298": true, "#1295": true, "#1312": true,)"
         R"( "#1310": true, "#1308": true, "#1307": true}}, "press": "#1"})");
  Run();
  ASSERT_EQ(Items(page_).size(), 1u);
  EXPECT_EQ(std::memcmp(&t->header.box, &box, sizeof box), 0);  // its place and size are its own
  EXPECT_EQ(std::memcmp(&t->frame, &frame, sizeof frame), 0);
  EXPECT_EQ(UndoCode(), kUndoTextAttributes);
  EXPECT_TRUE(frame_->document()->IsModified());
  LayoutUndo(ctx_);
  ASSERT_EQ(Items(page_).size(), 1u);
  EXPECT_EQ(Canonical(Items(page_)[0]), before);
  LayoutUndo(ctx_);  // and again: redone
  ASSERT_EQ(Items(page_).size(), 1u);
  // The pointer is fetched again because two undo steps have exchanged the page's contents, and
  // the old t need not point at an item of this page any more.
  t = reinterpret_cast<TextItem*>(Items(page_)[0]);
  const TextItem saved = SavedText(ctx_, qvn::test::MakeTempDir("lay") + "/text.lay");
  // The same expectations run on the item after the redo and on the one read back from the file,
  // so a field lost in saving shows up apart from one the sheet never wrote.
  for (const TextItem* r : std::initializer_list<const TextItem*>{t, &saved}) {
    EXPECT_EQ(U(r->text, sizeof r->text), "春\r\n夏");
    EXPECT_EQ(U(r->faceName, sizeof r->faceName), "ＭＳ ゴシック");
    EXPECT_EQ(r->pointSize, 20);
    EXPECT_EQ(r->textColor, 0x0000FFu);
    EXPECT_EQ(r->backColor, 0xFF0000u);
    // The whole word is compared, so a stray bit fails too. Align 3 and place 3 each bring their
    // spread flag along, and both fitting bits survive because automatic line break stays off.
    EXPECT_EQ(r->flags, kTextBold | kTextItalic | kTextUnderline | kTextStrikeOut | kTextBackFill | kTextVertical |
                            kTextFitWidth | kTextFitHeight | (3 << kTextAlignShift) | kTextSpreadChars |
                            (3 << kTextPlaceShift) | kTextSpreadLines);
  }
}

TEST_F(TextSheet, ApplyThenCancelKeepsWhatWasApplied) {
  TextItem* t = AddText("本文", true);
  // 12321 is the Apply button (ID_APPLY_NOW) and 2 is Cancel. Apply writes to the item and records
  // the undo step at once; the Cancel after it gives up neither.
  Script(R"({"pages": {"1": {"#1297": true}}, "press": ["#12321", "#2"]})");
  Run();
  EXPECT_TRUE(t->flags & kTextBold);
  EXPECT_EQ(UndoCode(), kUndoTextAttributes);
  EXPECT_TRUE(frame_->document()->IsModified());
  // Cancel alone changes nothing.
  Script(R"({"pages": {"1": {"#1297": false}}, "press": "#2"})");
  Run();
  EXPECT_TRUE(t->flags & kTextBold);
}

TEST_F(TextSheet, TheSizeBoxHoldsItsValueWithinOneTo1024) {
  TextItem* t = AddText("本文", true);
  const struct {
    const char* typed;
    int32_t size;
  } cases[] = {{"１２", 12}, {"2000", 1024}, {"0", 12}, {"x", 12}, {"1024", 1024}, {"1", 1}};
  for (const auto& c : cases) {
    // Reset to a size that no case expects, so a sheet that left the item alone would fail in all
    // the cases instead of passing on the result of the one before.
    t->pointSize = 40;
    // The typed text is pasted into the JSON as it stands, so a new case must not contain quotes
    // or backslashes.
    Script(std::string(R"({"pages": {"1": {"#1300": ")") + c.typed + R"("}}, "press": "#1"})");
    Run();
    EXPECT_EQ(t->pointSize, c.size) << c.typed;
  }
  // What the box shows after leaving it.
  QString shown;
  qvn::SetDialogHook([&](QDialog& d) {
    auto& sheet = static_cast<CPropTextSheet&>(d);
    sheet.SetActivePage(1);
    auto* size = qobject_cast<QComboBox*>(qvn::FindControlById(&d, 1300));
    size->setEditText(QString::fromUtf8("９"));
    // Setting the edit text from code does not move the focus, so the notification that makes the
    // page tidy the box is sent by hand. The full-width 9 should then show as a plain 9 padded to
    // four characters.
    qvn::SendMessage(qvn::WindowHandleOf(sheet.GetPage(1)), qvn::WM_COMMAND, qvn::MAKEWPARAM(1300, qvn::CBN_KILLFOCUS),
                     static_cast<intptr_t>(qvn::WindowHandleOf(size)));
    shown = size->currentText();
    sheet.Button(qvn::IDOK)->click();
  });
  Run();
  EXPECT_EQ(shown, "   9");
  EXPECT_EQ(t->pointSize, 9);
}

TEST_F(TextSheet, AutomaticLineBreakClearsAndDisablesTheFittingBoxes) {
  TextItem* t = AddText("本文", true);
  // Both fitting bits are on at the start, so the boxes have something to lose when automatic line
  // break is switched on.
  t->flags = kTextFitWidth | kTextFitHeight;
  bool disabled = false, enabledAgain = false;
  qvn::SetDialogHook([&](QDialog& d) {
    auto& sheet = static_cast<CPropTextSheet&>(d);
    sheet.SetActivePage(1);
    auto* autoBreak = qobject_cast<QCheckBox*>(qvn::FindControlById(&d, 1428));
    auto* fit = qobject_cast<QCheckBox*>(qvn::FindControlById(&d, 1308));
    autoBreak->click();
    disabled = !fit->isEnabled() && !fit->isChecked();
    // Switching automatic line break off again enables the fitting box but does not bring its
    // check mark back. After OK the item therefore has none of the three bits, although it started
    // with two of them.
    autoBreak->click();
    enabledAgain = fit->isEnabled() && !fit->isChecked();
    sheet.Button(qvn::IDOK)->click();
  });
  Run();
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(enabledAgain);
  EXPECT_EQ(t->flags & (kTextFitWidth | kTextFitHeight | kTextAutoBreak), 0);
}

TEST_F(TextSheet, TwoTextItemsShowOnlyTheAttributePageAndKeepTheirOwnTexts) {
  TextItem* a = AddText("一つ目", true);
  TextItem* b = AddText("二つ目", true, 100, 800);
  int pages = -1;
  qvn::SetDialogHook([&](QDialog& d) {
    auto& sheet = static_cast<CPropTextSheet&>(d);
    // With more than one item selected the sheet has no text page. The attribute page is then page
    // 0, which scripts for several items have to take into account.
    pages = sheet.GetPageCount();
    qobject_cast<QComboBox*>(qvn::FindControlById(&d, 1301))->setCurrentIndex(4);  // green
    qobject_cast<QComboBox*>(qvn::FindControlById(&d, 1299))->setCurrentText(QString::fromUtf8("ＭＳ ゴシック"));
    sheet.Button(qvn::IDOK)->click();
  });
  Run();
  EXPECT_EQ(pages, 1);
  for (TextItem* t : {a, b}) {
    EXPECT_EQ(t->textColor, 0x00FF00u);
    EXPECT_EQ(U(t->faceName, sizeof t->faceName), "ＭＳ ゴシック");
  }
  EXPECT_EQ(U(a->text, sizeof a->text), "一つ目");
  EXPECT_EQ(U(b->text, sizeof b->text), "二つ目");
}

TEST_F(TextSheet, AnEffectTextTakesFaceColoursAndDirectionAndKeepsItsText) {
  TextItem* t = AddText("本文", true);
  EffectTextItem* e = EffectTextItemCreate(page_, 0, 0);
  const std::string text = S("効果");
  std::memcpy(e->effect.text, text.data(), text.size());
  // Values the sheet has no control for, set to something other than zero so that a sheet
  // resetting them would be noticed.
  e->effect.fillKind = 2, e->effect.warpShape = 5;
  Place(&e->header, 100, 900, 600, 300);
  e->header.selected = 1;
  AppendItem(e, page_);
  // A selected item that is neither text nor effect text. It must come through the sheet unchanged
  // and must not stop the other two from being edited.
  ShapeItem* shape = MakeShape(page_, false);
  shape->header.selected = 1;
  AppendItem(shape, page_);
  const std::string shapeBefore = Canonical(&shape->header);
  page_->currentItem = EngineIdOf(t);
  // Attributes are on page 0 here because several items are selected. For the effect text, the
  // text colour goes to the start colour of the fill, the background colour to the start colour of
  // the shadow, and the vertical box to its own field; the plain text item gets the flag bit.
  Script(R"({"pages": {"0": {"#1299": "ＭＳ Ｐゴシック", "#1301": 5, "#1296": 3, "#1310": true}}, "press": "#1"})");
  Run();
  EXPECT_EQ(U(e->effect.faceName, sizeof e->effect.faceName), "ＭＳ Ｐゴシック");
  EXPECT_EQ(e->effect.fillStartColor, 0xFF0000u);
  EXPECT_EQ(e->effect.shadowStartColor, 0x0000FFu);
  EXPECT_EQ(e->effect.vertical, 1);
  EXPECT_EQ(U(e->effect.text, sizeof e->effect.text), "効果");
  EXPECT_EQ(e->effect.fillKind, 2);
  EXPECT_EQ(e->effect.warpShape, 5);
  EXPECT_EQ(Canonical(&shape->header), shapeBefore);
  EXPECT_EQ(U(t->text, sizeof t->text), "本文");
  EXPECT_TRUE(t->flags & kTextVertical);
}

TEST_F(TextSheet, NothingSelectedChangesTheTemplateWithoutAnUndoStep) {
  AddText("本文", false);
  // Drops any step left from setting up, so that a code of 0 at the end proves the sheet recorded
  // nothing.
  UndoFree(ctx_);
  int pages = -1;
  qvn::SetDialogHook([&](QDialog& d) {
    auto& sheet = static_cast<CPropTextSheet&>(d);
    pages = sheet.GetPageCount();
    qobject_cast<QCheckBox*>(qvn::FindControlById(&d, 1302))->click();
    sheet.Button(qvn::IDOK)->click();
  });
  // The templates are shared by the whole process. The flags are kept here and put back at the
  // end, or text items made by later tests would come out italic. The click toggles the box, so
  // the template must start without italic.
  const int32_t before = ItemTemplates.text->flags;
  Run();
  EXPECT_EQ(pages, 1);
  EXPECT_TRUE(ItemTemplates.text->flags & kTextItalic);
  EXPECT_EQ(UndoCode(), 0);
  EXPECT_FALSE(frame_->document()->IsModified());
  // A new text item takes the attributes.
  TextItem* fresh = TextItemCreate(page_, 0, 0);
  EXPECT_TRUE(fresh->flags & kTextItalic);
  // This item was never appended to the page, so the page will not free it.
  ItemDelete(ctx_, &fresh->header);
  ItemTemplates.text->flags = before;
}

TEST_F(TextSheet, EscapeInTheTextFieldCancelsTheSheet) {
  TextItem* t = AddText("本文", true);
  int result = -2;
  // The sheet's keyboard hook takes the key before the field or the sheet
  // sees it, and posts Cancel to the sheet.
  struct EscapeSeen : QObject {
    int count = 0;
    // Returns false so that the filter counts without swallowing anything. It sits on both the
    // field and the sheet, and a count of 0 means that neither of them was handed the Escape key
    // press.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) ++count;
      return false;
    }
  } seen;
  qvn::SetDialogHook([&](QDialog& d) {
    QApplication::setActiveWindow(&d);
    auto* field = qobject_cast<QPlainTextEdit*>(qvn::FindControlById(&d, 1303));
    field->installEventFilter(&seen);
    d.installEventFilter(&seen);
    field->setFocus();
    // The text is changed first, so the check after Run shows that the edit was dropped and not
    // just that nothing had been typed.
    field->setPlainText(QString::fromUtf8("取り消す"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());  // the Cancel is posted
    // Delivers the posted Cancel while the hook is still running; until then the sheet is expected
    // to be open.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    result = d.isVisible() ? 0 : d.result();
  });
  Run();
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(seen.count, 0);
  EXPECT_EQ(U(t->text, sizeof t->text), "本文");
  EXPECT_EQ(UndoCode(), 0);
}

TEST_F(TextSheet, AnEmptiedTextItemIsDeletedAndUndoBringsThePageBack) {
  TextItem* t = AddText("本文", true);
  // Taken before the sheet runs, because OK with an empty text deletes the item and t must not be
  // read after that. The restored item is found through the page instead.
  const std::string before = Canonical(&t->header);
  Script(R"({"pages": {"0": {"#1303": ""}}, "press": "#1"})");
  Run();
  EXPECT_TRUE(Items(page_).empty());
  EXPECT_TRUE(frame_->document()->IsModified());
  EXPECT_EQ(UndoCode(), kUndoTextAttributes);  // the sheet's step, no removal of its own
  LayoutUndo(ctx_);
  ASSERT_EQ(Items(page_).size(), 1u);
  EXPECT_EQ(Canonical(Items(page_)[0]), before);
}

TEST_F(TextSheet, TheItemAttributesCommandOpensTheSheetForATextItem) {
  TextItem* t = AddText("本文", true);
  Script(R"({"dialog": "CPropTextSheet", "pages": {"1": {"#1306": true}}, "press": "#1"})");
  // The command goes to the view's window and not through Run, so this covers the route by which
  // the item's attributes are asked for, without the menu's update rule.
  qvn::SendMessage(frame_->view()->hwnd(), qvn::WM_COMMAND, kCommandItemAttributes, 0);
  EXPECT_TRUE(t->flags & kTextUnderline);
}

TEST_F(TextSheet, HelpTablesAndTopicsOfBothPages) {
  AddText("本文", true);
  const std::string log = qvn::test::MakeTempDir("help") + "/help.log";
  // The hook below checks the captions and then asks for help in five places: F1 on a control or
  // button logs a popup entry, while the help button logs the topic of the active page, 3400 for
  // the text page and 3430 for the attribute page.
  setenv("QVN_HELP_LOG", log.c_str(), 1);
  qvn::SetDialogHook([&](QDialog& d) {
    auto& sheet = static_cast<CPropTextSheet&>(d);
    EXPECT_EQ(sheet.windowTitle(), QString::fromUtf8("ﾃｷｽﾄ入力"));
    EXPECT_EQ(sheet.Button(qvn::ID_APPLY_NOW)->text(), QString::fromUtf8("更新(&A)"));
    EXPECT_EQ(sheet.Button(qvn::IDHELP)->text(), QString::fromUtf8("ﾍﾙﾌﾟ(&H)"));
    EXPECT_EQ(sheet.Tabs()->tabText(0), QString::fromUtf8("ﾃｷｽﾄ"));
    EXPECT_EQ(sheet.Tabs()->tabText(1), QString::fromUtf8("属性設定"));
    QTest::keyClick(qvn::FindControlById(&d, 1303), Qt::Key_F1);  // 861
    sheet.Button(qvn::IDHELP)->click();                           // 3400
    sheet.SetActivePage(1);
    QTest::keyClick(qvn::FindControlById(&d, 1297), Qt::Key_F1);  // 945
    QTest::keyClick(sheet.Button(qvn::IDOK), Qt::Key_F1);         // 840
    sheet.Button(qvn::IDHELP)->click();                           // 3430
  });
  Run();
  const std::string lines = qvn::test::ReadFile(log);
  size_t at = 0;
  for (const char* want : {"\"popup\",\"context\":861", "\"context\",\"context\":3400", "\"popup\",\"context\":945",
                           "\"popup\",\"context\":840", "\"context\",\"context\":3430"}) {
    // The search goes on from the previous hit, so the entries must appear in the order in which
    // the hook asked for them.
    at = lines.find(want, at);
    ASSERT_NE(at, std::string::npos) << want << "\n" << lines;
  }
}

// Printed by the program from the saved file: the text in its colour,
// written down the page when vertical and across it when not.
struct Extent {
  // The extent starts inside out, so the first point added sets all four sides. If nothing
  // matches, right stays -1, which the callers test before using the size.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  void Add(int x, int y) {
    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
  }
};

Extent PrintedExtent(const std::string& lay, bool (*match)(const QColor&)) {
  const std::string pdf = qvn::test::MakeTempDir("pdf") + "/out.pdf";
  // The child process takes over the environment when it starts, so the variable is set just
  // before and can be removed as soon as StartProgram returns, without waiting for the printing to
  // finish.
  setenv("QVN_PRINT_TO", pdf.c_str(), 1);
  std::string error;
  const qvn::ProcessId pid = qvn::StartProgram(qvn::test::BinDir() + "/TSLY4", {"/p", lay}, &error);
  unsetenv("QVN_PRINT_TO");
  Extent e;
  EXPECT_NE(pid, 0) << error;
  // Without a process there is nothing to wait for. The empty extent then makes the caller's check
  // on right fail as well.
  if (!pid) return e;
  const qvn::ProcessWait w = qvn::WaitForProcess(pid, 120000);
  EXPECT_EQ(w.state, qvn::ProcessWait::State::Exited);
  const QImage page = qvn::test::RenderPdfPage(pdf, 1);
  EXPECT_FALSE(page.isNull());
  // A null image has height 0, so a failed rendering skips the loop and also returns the empty
  // extent.
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (match(page.pixelColor(x, y))) e.Add(x, y);
  return e;
}

TEST_F(TextSheet, PrintedPagesShowTheNewTextVerticalThenHorizontal) {
  TextItem* t = AddText("本文", true);
  Place(&t->header, 100, 100, 800, 1200);
  Script(R"({"pages": {"0": {"#1303": "一二三四"}, "1": {"#1300": "36", "#1301": 3, "#1310": true}}, "press": "#1"})");
  Run();
  const std::string dir = qvn::test::MakeTempDir("lay");
  ASSERT_EQ(SaveLayoutFile(ctx_, dir + "/vertical.lay").status, LayoutFileStatus::Ok);
  const Extent red = PrintedExtent(dir + "/vertical.lay", [](const QColor& c) {
    return c.red() > 200 && c.green() < 90 && c.blue() < 90;
  });
  ASSERT_GT(red.right, 0);
  // Four square glyphs in a column measure roughly 1 by 4. Asking for a ratio of 2 leaves room for
  // the white space within the glyphs but still fails when the text is written across.
  EXPECT_GT(red.bottom - red.top, 2 * (red.right - red.left)) << red.left << "," << red.top << " " << red.right << "," << red.bottom;
  // The colour changes along with the direction, so the second measurement can match none of the
  // first text's red.
  Script(R"({"pages": {"1": {"#1301": 4, "#1310": false}}, "press": "#1"})");
  Run();
  ASSERT_EQ(SaveLayoutFile(ctx_, dir + "/horizontal.lay").status, LayoutFileStatus::Ok);
  const Extent green = PrintedExtent(dir + "/horizontal.lay", [](const QColor& c) {
    return c.green() > 200 && c.red() < 90 && c.blue() < 90;
  });
  ASSERT_GT(green.right, 0);
  EXPECT_GT(green.right - green.left, 2 * (green.bottom - green.top)) << green.left << "," << green.top << " " << green.right << "," << green.bottom;
}

// ---- sender data ----

SenderRecord Record(const char* name, const char* zip, const char* address, const char* co, const char* belong,
                    int32_t printCo, const char* tel) {
  SenderRecord r{};
  qvn::CopyToField(r.name, sizeof r.name, S(name));
  qvn::CopyToField(r.zipCode7, sizeof r.zipCode7, S(zip));
  qvn::CopyToField(r.address, sizeof r.address, S(address));
  qvn::CopyToField(r.coName, sizeof r.coName, S(co));
  qvn::CopyToField(r.belong, sizeof r.belong, S(belong));
  r.fPrintCoName = printCo;
  qvn::CopyToField(r.tel, sizeof r.tel, S(tel));
  // The fax number and the fourth joint name are filled in for all records made here, although the
  // caller does not pass them, so a sender text that included them would fail the exact
  // comparisons.
  qvn::CopyToField(r.fax, sizeof r.fax, S("03-0000-0001"));
  qvn::CopyToField(r.renmei[3], sizeof r.renmei[3], S("四郎"));
  return r;
}

TEST(SenderText, PartsInTheirOrderEachEndingALine) {
  // The company and department are given but the print flag is 0, so they must stay out of the
  // text until the flag is set further down. An address of two lines keeps its inner line break.
  SenderRecord r = Record("山田太郎", "1000001", "東京都千代田区\r\n一丁目", "山田商事", "営業部", 0, "03-1234-5678");
  qvn::CopyToField(r.renmei[0], sizeof r.renmei[0], S("花子"));
  EXPECT_EQ(qvn::SjisToUtf8(SenderText(r)),
            "1000001\r\n東京都千代田区\r\n一丁目\r\n山田太郎\r\n花子\r\n03-1234-5678\r\n");
  r.fPrintCoName = 1;
  EXPECT_EQ(qvn::SjisToUtf8(SenderText(r)),
            "1000001\r\n東京都千代田区\r\n一丁目\r\n山田商事\r\n営業部\r\n山田太郎\r\n花子\r\n03-1234-5678\r\n");
  SenderRecord empty{};
  qvn::CopyToField(empty.fax, sizeof empty.fax, "1");
  EXPECT_EQ(SenderText(empty), "");  // fax and joint names 4-6 are not part of it
  SenderData data;
  EXPECT_TRUE(SenderRecordsEmpty(data));
  // The print flag alone does not count as content. A joint name does, even the sixth, which
  // SenderText leaves out of its result.
  data.records[1].fPrintCoName = 1;
  EXPECT_TRUE(SenderRecordsEmpty(data));
  qvn::CopyToField(data.records[1].renmei[5], 32, "x");
  EXPECT_FALSE(SenderRecordsEmpty(data));
}

TEST(SenderDataCopy, OnlyABlockOfExactly1464BytesIsTakenAndDwDataSelectsARecord) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  const std::string log = qvn::test::UseBoxLog();
  SenderData data;
  data.records[0] = Record("元", "1", "", "", "", 0, "");
  const std::array<SenderRecord, 2> before = data.records;
  // Two bytes longer than a valid block, so that the size of 1465 still describes memory that
  // exists. With no zero byte anywhere, the texts end only if the receiver terminates them.
  std::vector<char> block(1466, 'A');  // unterminated texts everywhere
  for (uint32_t size : {1463u, 1465u, 0u}) {
    qvn::COPYDATASTRUCT cds{1, size, block.data()};
    EXPECT_EQ(OnSenderDataCopy(data, 0, &cds), 0) << size;
    EXPECT_EQ(std::memcmp(data.records.data(), before.data(), sizeof before), 0);
    EXPECT_EQ(data.current, 0);
  }
  unsetenv("QVN_MSGBOX_LOG");
  const std::string boxes = qvn::test::ReadFile(log);
  // One line in the log for each of the three wrong sizes: a refusal shows one message, not
  // several.
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), '\n'), 3) << boxes;
  EXPECT_NE(boxes.find("差出人ﾃﾞｰﾀのﾊﾞｰｼﾞｮﾝが異なるため取り込みできませんでした"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("ﾃｯｻﾘｰ"), std::string::npos);
  EXPECT_NE(boxes.find("\"beep\":true"), std::string::npos) << boxes;
  // 0 and 1 select the first record and larger values the second. 0xFFFFFFFF selects the first, as
  // -1 would, while 0x7FFFFFFF, the largest positive 32-bit value, selects the second.
  const struct {
    uintptr_t dwData;
    int32_t current;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {0xFFFFFFFFu, 0}, {0x7FFFFFFF, 1}};
  for (const auto& c : cases) {
    // Preset to the other record, so a call that left the selection alone could not pass.
    data.current = 1 - c.current;
    qvn::COPYDATASTRUCT cds{c.dwData, 1464, block.data()};
    EXPECT_EQ(OnSenderDataCopy(data, 0, &cds), 1);
    EXPECT_EQ(data.current, c.current) << c.dwData;
  }
  // Every text field ends within its width.
  EXPECT_EQ(qvn::FieldLength(data.records[1].name, 32), 31u);
  EXPECT_EQ(qvn::FieldLength(data.records[1].address, 192), 191u);
  EXPECT_EQ(qvn::FieldLength(data.records[1].renmei[5], 32), 31u);
}

TEST_F(TextSheet, TheSenderSheetFillsTheTextWithTheSenderOfItsActivePage) {
  TextItem* t = AddText("本文", true);
  frame_->senderData.records[0] = Record("一郎", "1000001", "東京都", "", "", 0, "03-1111-1111");
  frame_->senderData.records[1] = Record("二郎", "5300001", "大阪府", "二郎商店", "本店", 1, "06-2222-2222");
  frame_->senderData.prefixSjis = "QVN2000-none-here";
  int start = -1;
  bool zipOpen = false, nameOpen = false;
  qvn::SetDialogHook([&](QDialog& d) {
    if (d.objectName() == "CPropTextSheet") {
      // The sender sheet opens inside this click and calls the hook again. When it closes with OK
      // the sender's text is in the text sheet, and the OK on the next line stores it in the item.
      qobject_cast<QPushButton*>(qvn::FindControlById(&d, 1355))->click();
      static_cast<CPropTextSheet&>(d).Button(qvn::IDOK)->click();
      return;
    }
    auto& sender = static_cast<CSenderPropSheet&>(d);
    EXPECT_EQ(sender.windowTitle(), QString::fromUtf8("差出人の設定"));
    EXPECT_EQ(sender.Button(qvn::ID_APPLY_NOW), nullptr);
    start = sender.GetActiveIndex();
    // The page that is active at OK decides both which record becomes current and which one fills
    // the text, so this switch is what makes the second sender appear.
    sender.SetActivePage(1);
    QWidget* zip = qvn::FindControlById(sender.GetPage(1), 20141);
    QWidget* name = qvn::FindControlById(sender.GetPage(1), 20137);
    zipOpen = qvn::ImmGetOpenStatus(qvn::ImmGetContext(qvn::WindowHandleOf(zip)));
    nameOpen = qvn::ImmGetOpenStatus(qvn::ImmGetContext(qvn::WindowHandleOf(name)));
    qobject_cast<QLineEdit*>(name)->setText(QString::fromUtf8("二郎さん"));
    sender.Button(qvn::IDOK)->click();
  });
  Run();
  EXPECT_EQ(start, 0);
  EXPECT_TRUE(zipOpen);  // left as it was
  EXPECT_TRUE(nameOpen);
  EXPECT_EQ(frame_->senderData.current, 1);
  EXPECT_EQ(U(frame_->senderData.records[1].name, 32), "二郎さん");
  // The second record has its print flag set, so company and department are included. The name is
  // the one typed in the sheet, which shows that the edits are stored before the text is built.
  EXPECT_EQ(U(t->text, sizeof t->text), "5300001\r\n大阪府\r\n二郎商店\r\n本店\r\n二郎さん\r\n06-2222-2222\r\n");
  // Cancel changes nothing; the next opening starts on the second page.
  const std::array<SenderRecord, 2> kept = frame_->senderData.records;
  Script(R"({"press": ["#1355", "#1"]})" "\n" R"({"dialog": "CSenderPropSheet", "pages": {"0": {"#20137": "変更"}}, "press": "#2"})");
  // The hook from the first half is removed so that the two script lines drive the sheets this
  // time: the text sheet presses 1355 and OK, the sender sheet is edited and cancelled.
  qvn::SetDialogHook({});
  Run();
  EXPECT_EQ(std::memcmp(frame_->senderData.records.data(), kept.data(), sizeof kept), 0);
  EXPECT_EQ(frame_->senderData.current, 1);
}

TEST_F(TextSheet, SenderFieldsTakeNoMoreBytesThanTheirLimits) {
  AddText("本文", true);
  frame_->senderData.prefixSjis = "QVN2000-none-here";
  Script(R"({"press": ["#1355", "#1"]})" "\n"
         R"({"dialog": "CSenderPropSheet", "pages": {"0": {"#20137": "あいうえおかきくけこさしすせそたちつてと", "#20141": "123456789012345678901234"}}, "press": "#1"})");
  Run();
  const SenderRecord& r = frame_->senderData.records[0];
  EXPECT_EQ(U(r.name, 32), "あいうえおかきくけこさしすせそ");  // 30 bytes: a 16th character would not fit 31
  // 24 digits were typed into a field of 20 bytes, which leaves 19 digits and the terminator.
  EXPECT_EQ(U(r.zipCode7, 20), "1234567890123456789");
}

// 会社名: the company typed, all of it copied; 氏名: "山田太郎" typed, Home,
// paste: what fits of the company goes in before the name, the name stays
// whole, and the cursor stands after what went in.
TEST_F(TextSheet, APastePastTheNamesLimitKeepsTheNameAlreadyThere) {
  AddText("本文", true);
  frame_->senderData.prefixSjis = "QVN2000-none-here";
  QString shown;
  int cursor = -1;
  OnSenderSheet([&](CSenderPropSheet& sender) {
    auto* company = qobject_cast<QLineEdit*>(qvn::FindControlById(sender.GetPage(0), 20139));
    auto* name = qobject_cast<QLineEdit*>(qvn::FindControlById(sender.GetPage(0), 20137));
    ASSERT_TRUE(company && name);
    // Sends the text as an input method would commit it, in one piece, instead of as single key
    // presses.
    const auto commit = [](QWidget* w, const char* utf8) {
      QInputMethodEvent e;
      e.setCommitString(QString::fromUtf8(utf8));
      QApplication::sendEvent(w, &e);
    };
    commit(company, "株式会社ABC123456789012XYZ");
    QTest::keyClick(company, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(company, Qt::Key_C, Qt::ControlModifier);
    commit(name, "山田太郎");
    QTest::keyClick(name, Qt::Key_Home);
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    shown = name->text();
    cursor = name->cursorPosition();
    sender.Button(qvn::IDOK)->click();
  });
  Run();
  // The name holds 31 bytes and the four kanji already there take 8, which leaves 23. Of the
  // company, four kanji (8 bytes) and "ABC123456789012" (15 bytes) fill that exactly, so "XYZ" is
  // dropped. The cursor counts characters: 4 + 15 = 19.
  EXPECT_EQ(shown.toStdString(), "株式会社ABC123456789012山田太郎");
  EXPECT_EQ(cursor, 19);  // after "012"
  EXPECT_EQ(U(frame_->senderData.records[0].name, 32), "株式会社ABC123456789012山田太郎");
  EXPECT_EQ(U(frame_->senderData.records[0].coName, 80), "株式会社ABC123456789012XYZ");
}

// Text the program puts into the sender fields (a record's field, within
// its width) is kept whole though longer than what the user may type: the
// user's additions are refused there, and OK stores the text unchanged.
TEST_F(TextSheet, TheSenderSheetKeepsTheRecordsTextsAndRefusesOnlyWhatTheUserAdds) {
  AddText("本文", true);
  SenderRecord r = Record("一郎", "1000001", "", "", "", 0, "03-1111-1111");
  std::string address;
  for (int i = 0; i < 95; ++i) address += S("あ");  // 190 bytes, the field holds 191
  qvn::CopyToField(r.address, sizeof r.address, address);
  frame_->senderData.records[0] = r;
  frame_->senderData.prefixSjis = "QVN2000-none-here";
  std::string shown, afterTyping;
  OnSenderSheet([&](CSenderPropSheet& sender) {
    auto* field = qobject_cast<QPlainTextEdit*>(qvn::FindControlById(sender.GetPage(0), 20146));
    ASSERT_NE(field, nullptr);
    shown = FieldTextSjis(field);
    // Typed after the first reading of the field, so the two results tell apart a text cut when
    // the sheet was filled and one changed by the typing.
    QTest::keyClicks(field, "xy");
    afterTyping = FieldTextSjis(field);
    sender.Button(qvn::IDOK)->click();
  });
  Run();
  EXPECT_EQ(shown, address);
  EXPECT_EQ(afterTyping, address);
  EXPECT_EQ(qvn::FieldText(frame_->senderData.records[0].address, 192), address);
}

// Only the fields with a switch have the input method switched; "closed"
// leaves it enabled (Latin input preferred), so kanji can still be typed.
TEST_F(TextSheet, TheSenderSheetLeavesOtherFieldsInputMethodAloneAndClosedStaysUsable) {
  AddText("本文", true);
  frame_->senderData.prefixSjis = "QVN2000-none-here";
  std::vector<int32_t> notOpen, disabled;
  bool nameClosed = false, nameEnabled = false;
  OnSenderSheet([&](CSenderPropSheet& sender) {
    QWidget* page = sender.GetPage(0);
    // Read before any focus message is sent: just opening the sheet must neither close nor disable
    // the input method of these fields, the name included.
    for (int32_t id : {20141, 20148, 20149, 20153, 20154, 20155, 20137, 20150}) {
      QWidget* w = qvn::FindControlById(page, id);
      if (!qvn::ImmGetOpenStatus(qvn::ImmGetContext(qvn::WindowHandleOf(w)))) notOpen.push_back(id);
      if (!w->testAttribute(Qt::WA_InputMethodEnabled)) disabled.push_back(id);
    }
    QWidget* name = qvn::FindControlById(page, 20137);
    const uint32_t pageWindow = qvn::WindowHandleOf(page);
    const auto nameWindow = static_cast<intptr_t>(qvn::WindowHandleOf(name));
    // The focus notifications are sent to the page by hand, with the control's window in the last
    // argument. Leaving the name field has to close its input method while the widget attribute
    // stays on.
    qvn::SendMessage(pageWindow, qvn::WM_COMMAND, qvn::MAKEWPARAM(20137, qvn::EN_SETFOCUS), nameWindow);
    qvn::SendMessage(pageWindow, qvn::WM_COMMAND, qvn::MAKEWPARAM(20137, qvn::EN_KILLFOCUS), nameWindow);
    nameClosed = !qvn::ImmGetOpenStatus(qvn::ImmGetContext(qvn::WindowHandleOf(name)));
    nameEnabled = name->testAttribute(Qt::WA_InputMethodEnabled);
    sender.Button(qvn::IDCANCEL)->click();
  });
  Run();
  EXPECT_TRUE(notOpen.empty()) << notOpen.size();
  EXPECT_TRUE(disabled.empty()) << disabled.size();
  EXPECT_TRUE(nameClosed);
  EXPECT_TRUE(nameEnabled);
}

// Both sheets as a person sees them, with Japanese text, saved beside the
// build for looking at (build/painted-pages).
TEST_F(TextSheet, BothSheetsAreDrawnWithTheirJapaneseTexts) {
  AddText("謹賀新年\n本年もよろしく", true);
  frame_->senderData.records[0] = Record("山田太郎", "1000001", "東京都千代田区千代田1-1", "山田商事", "営業部", 1,
                                         "03-1234-5678");
  frame_->senderData.prefixSjis = "QVN2000-none-here";
  std::vector<QImage> shots;
  qvn::SetDialogHook([&](QDialog& d) {
    auto& sheet = static_cast<qvn::PropertySheet&>(d);
    // All pages are grabbed before 1355 opens the next sheet, so the pictures come in the order of
    // the names below: two of the text sheet, then two of the sender sheet.
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
      sheet.SetActivePage(i);
      QCoreApplication::processEvents();
      shots.push_back(d.grab().toImage());
    }
    if (d.objectName() == "CPropTextSheet") {
      sheet.SetActivePage(0);
      qobject_cast<QPushButton*>(qvn::FindControlById(&d, 1355))->click();
    }
    sheet.Button(qvn::IDCANCEL)->click();
  });
  Run();
  ASSERT_EQ(shots.size(), 4u);
  const std::string dir = qvn::test::BinDir() + "/../painted-pages";
  QDir().mkpath(QString::fromStdString(dir));
  const char* names[] = {"text_sheet_text", "text_sheet_attributes", "sender_sheet_1", "sender_sheet_2"};
  for (size_t i = 0; i < shots.size(); ++i) {
    ASSERT_FALSE(shots[i].isNull());
    EXPECT_GT(shots[i].width(), 200);
    shots[i].save(QString::fromStdString(dir + "/" + names[i] + ".png"));
  }
}

TEST_F(TextSheet, TheSheetOpensOnThePageItWasLastLeftOnWithOk) {
  TextItem* t = AddText("本文", true);
  std::vector<int> starts;
  // Opens the sheet once, notes the page it starts on, moves to pageAtEnd and closes it with OK or
  // Cancel.
  auto run = [&](int pageAtEnd, bool ok) {
    qvn::SetDialogHook([&, pageAtEnd, ok](QDialog& d) {
      auto& sheet = static_cast<CPropTextSheet&>(d);
      starts.push_back(sheet.GetActiveIndex());
      sheet.SetActivePage(pageAtEnd);
      sheet.Button(ok ? qvn::IDOK : qvn::IDCANCEL)->click();
    });
    Run();
  };
  run(1, true);   // opens on the text page, left on the attribute page
  run(0, false);  // opens there; Cancel keeps the remembered page
  run(0, true);
  run(1, true);
  // Page 1 is the remembered one at this point, so starting on page 0 can come only from the empty
  // text. The run ends with Cancel, because OK would delete the emptied item.
  t->text[0] = '\0';  // an empty text opens on the text page
  run(0, false);
  EXPECT_EQ(starts, (std::vector<int>{0, 1, 1, 0, 0}));
}

}  // namespace
