// The figure-attribute panel: its lists and the rules of a change as
// tables, the reload from the selection (with Ctrl the drawing style), and
// the panel in the main frame as a person uses it: changes reach the items,
// the saved file and the printed page; "その他の色..." runs the colour dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <cstring>
#include <fstream>
#include <iterator>

#include "edit_commands.h"
#include "edit_undo.h"
#include "item_kind.h"
#include "item_templates.h"
#include "layout_context.h"
#include "layout_file.h"
#include "main_frame.h"
#include "pdfcheck.h"
#include "print_run.h"
#include "qvn/gdi/emf.h"
#include "qvn/system/compound_file.h"
#include "qvn/text/text.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/app.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/window.h"
#include "sample_items.h"
#include "shape_attr.h"
#include "testenv.h"
#include "tsly_doc.h"

using namespace tsly;

namespace {

// The low byte is red and the high one of the three is blue, the reverse of HTML order; written
// the HTML way, the red and blue checks would swap.
constexpr ColorRef kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;

// A rectangle (0.1 mm) selected as the page's current item.
ShapeItem* SelectedRect(LayoutContext* ctx, Rect32 r, ColorRef line, ColorRef fill, int32_t flags) {
  // The caller gives edges and Place gets a corner with a size, so {100, 100, 400, 300} becomes a
  // rectangle 300 wide and 200 high at 100, 100.
  LayoutPage* page = LayoutCurrentPage(ctx);
  ShapeItem* s = ShapeItemCreate(page, 0, 0);
  s->lineColor = line, s->fillColor = fill, s->flags = flags, s->lineWidth = 0, s->lineType = 0;
  // The pattern has to agree with the flags: 6 goes with a solid fill and 7 with none, the same
  // values the panel applies for filled and transparent.
  s->fillPattern = (flags & kFillSolid) ? 6 : 7;
  Place(&s->header, r.left, r.top, r.right - r.left, r.bottom - r.top);
  AppendItem(s, page);
  ItemDeselect(ctx, nullptr);
  // A selection is kept in two places, the item's own mark and the page's currentItem, which holds
  // an engine id and not a pointer. Set both after the old selection is cleared, or the two
  // disagree.
  s->header.selected = 1;
  page->currentItem = EngineIdOf(&s->header);
  return s;
}

// Resolves the page's currentItem id to its record at the time of the call. The cast does not look
// at the header's kind, so use it while the current item is a shape.
ShapeItem* CurrentShape(LayoutContext* ctx) {
  return reinterpret_cast<ShapeItem*>(EngineGet<ItemHeader>(LayoutCurrentPage(ctx)->currentItem));
}

// A person's choice in a list: the selection changes (the platform reports
// it to the panel).
void Choose(CShapeAttrDlg& panel, int32_t id, int entry) {
  // A failed ASSERT returns from this helper and not from the test that called it, so the test
  // goes on after the failure is recorded.
  QComboBox* c = panel.list(id);
  ASSERT_NE(c, nullptr) << id;
  // The entry is a position in the list, not the attribute's value: entry 2 of the line types
  // stands for value 1. Qt reports a change of index when the index differs, so choosing the entry
  // already shown tells the panel nothing.
  c->setCurrentIndex(entry);
  QApplication::processEvents();
}

// Gives the position in the list, or -1 when no entry is selected. The id must be that of a list,
// as the pointer is used unchecked.
int Shown(CShapeAttrDlg& panel, int32_t id) { return panel.list(id)->currentIndex(); }

// The cast checks the class, so an id that belongs to another sort of control gives null and not a
// wrong pointer.
QRadioButton* Radio(CShapeAttrDlg& panel, int32_t id) {
  return qobject_cast<QRadioButton*>(qvn::FindControlById(&panel, id));
}

// Each test gets its own frame, document and layout, but the drawing style, the dialog hook and
// the key state outlive the frame. SetUp therefore keeps a copy of the style, and TearDown puts
// the style, hook and keys back.
class ShapeAttrFrame : public testing::Test {
 protected:
  void SetUp() override {
    // Qt widgets cannot be made before the application object exists, so this comes ahead of the
    // frame.
    ASSERT_NE(qvn::EnsureApplication(), nullptr);
    frame_ = std::make_unique<CMainFrame>(WindowPlacement{});
    frame_->resize(700, 520);
    frame_->show();
    QApplication::processEvents();
    ctx_ = frame_->document()->context();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_NE(StyleTemplate(), nullptr);
    // Copied by value: the pointer leads to the live template, which the tests change.
    style_ = *StyleTemplate();
  }
  void TearDown() override {
    // The drawing style is the engine's, shared by every later test of the
    // process: the colours and lines a test chose go back.
    if (PolylineItem* style = StyleTemplate()) {
      // Put back field by field, so the rest of the template's record, its header included, is not
      // overwritten with the old copy.
      style->lineColor = style_.lineColor, style->fillColor = style_.fillColor;
      style->fillPattern = style_.fillPattern, style->lineType = style_.lineType;
      style->lineWidth = style_.lineWidth, style->flags = style_.flags, style->arrows = style_.arrows;
    }
    // A hook may hold references to a test's local variables, so it must not stay installed once
    // the test has returned. A Ctrl left down would likewise turn the next test's reload into a
    // change of style.
    qvn::SetDialogHook(nullptr);
    qvn::SetKeyStateForTest(false, false, false);
    // The document and the layout each carry a changed mark. Both are cleared while ctx_ is still
    // valid, before the frame goes, so that no unsaved change is left when it closes.
    frame_->document()->SetModifiedFlag(false);
    LayoutSetModified(ctx_, 0);
    frame_.reset();
  }
  // Shows the panel and lets its pending events run, so the lists can be read at once. Select the
  // item first: a selection made later needs kCmdSelectionChanged or RefreshFromSelection before
  // the panel shows it.
  CShapeAttrDlg& Panel() {
    frame_->ShowShapeAttrPanel();
    QApplication::processEvents();
    return *frame_->shapeAttrPanel();
  }
  std::unique_ptr<CMainFrame> frame_;
  // Borrowed from the frame's document; do not use it after frame_ is reset.
  LayoutContext* ctx_ = nullptr;
  PolylineItem style_{};
};

}  // namespace

// Position and value differ in some lists: among the line types entry 0 is value 5 and entry 1 is
// value 0, and the patterns step from 5 to 7. The other tests choose by position, so a new entry
// in the middle shifts their numbers.
TEST(ShapeAttrTables, TheListsHoldTheirEntriesInOrder) {
  EXPECT_EQ(ShapeAttrEntries(kIdLineWidth), (std::vector<intptr_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ShapeAttrEntries(kIdLineType), (std::vector<intptr_t>{5, 0, 1, 2, 3, 4}));
  EXPECT_EQ(ShapeAttrEntries(kIdPattern), (std::vector<intptr_t>{0, 1, 2, 3, 4, 5, 7}));
  // The high byte is the arrow style, 1 to 5, and the low byte says which ends, 0 to 2. Entry 6 is
  // 1 * 5 + 1, so ends 1 with the second style: 0x201. The last entry, 15, is no arrow.
  EXPECT_EQ(ShapeAttrEntries(kIdArrows),
            (std::vector<intptr_t>{0x100, 0x200, 0x300, 0x400, 0x500, 0x101, 0x201, 0x301, 0x401, 0x501, 0x102,
                                   0x202, 0x302, 0x402, 0x502, 0}));
  for (int32_t id : {kIdLineColour, kIdBackColour}) {
    const std::vector<intptr_t> colours = ShapeAttrEntries(id);
    // Forty colours and the entry that opens the colour dialog. The check is fatal because the
    // indexes below would otherwise run past the end.
    ASSERT_EQ(colours.size(), 41u);
    EXPECT_EQ(colours[1], 0x0000FF);   // red in the low byte
    EXPECT_EQ(colours[15], 0xBFFFBF);  // the end of the second row
    EXPECT_EQ(colours[39], 0xBFBFFF);
    EXPECT_EQ(colours[40], kOtherColour);
  }
  // An id that is none of the panel's lists gives an empty list and no error.
  EXPECT_TRUE(ShapeAttrEntries(1147).empty());
}

TEST(ShapeAttrTables, EachChangeAppliesItsAttributes) {
  ShapeItem filled{}, hollow{};
  // The two records differ in kFillSolid alone, and that flag decides what the "no hatch" entry
  // applies: 6 keeps a solid fill, 7 leaves the shape unfilled.
  filled.header.kind = hollow.header.kind = kItemShape;
  filled.flags = kFillSolid | kFillFilled;
  hollow.flags = kFillFilled;
  struct Case {
    const char* what;
    int32_t id;
    int entry;
    bool nt;
    const ItemHeader* current;
    // Pairs of an attribute's command id and its value, compared in order: the attribute the
    // person chose comes first, one that has to follow it second.
    std::vector<AttrApply> applies;
    // The entry the other list has to move to, or -1 to leave that list alone. These are
    // positions, so a forced solid line is 1 although its value is 0.
    int selectWidth, selectType;
    // askColour means the value is not known yet: the change then carries -1 in its place until
    // the dialog has given a colour. reload means the panel has to read the item again afterwards.
    bool askColour, reload;
  };
  // Before NT a line is either thicker than the thinnest or other than solid, not both. Width 3
  // therefore brings {1405, 0} and moves the type list to entry 1, while a dash brings {1408, 0}
  // and moves the width list to 0. Choosing solid or the thinnest width conflicts with nothing and
  // applies itself alone.
  const Case cases[] = {
      {"width 0.3 mm on NT", kIdLineWidth, 3, true, nullptr, {{1408, 3}}, -1, -1, false, false},
      {"width 0.3 mm before NT: solid too", kIdLineWidth, 3, false, nullptr, {{1408, 3}, {1405, 0}}, -1, 1, false, false},
      {"thinnest before NT", kIdLineWidth, 0, false, nullptr, {{1408, 0}}, -1, -1, false, false},
      {"dash on NT", kIdLineType, 2, true, nullptr, {{1405, 1}}, -1, -1, false, false},
      {"dash before NT: thinnest too", kIdLineType, 2, false, nullptr, {{1405, 1}, {1408, 0}}, 0, -1, false, false},
      {"no line before NT", kIdLineType, 0, false, nullptr, {{1405, 5}, {1408, 0}}, 0, -1, false, false},
      {"solid before NT", kIdLineType, 1, false, nullptr, {{1405, 0}}, -1, -1, false, false},
      {"arrow end 1 style 2", kIdArrows, 6, true, nullptr, {{1399, 0x201}}, -1, -1, false, false},
      {"no arrows", kIdArrows, 15, true, nullptr, {{1399, 0}}, -1, -1, false, false},
      {"line red", kIdLineColour, 1, true, nullptr, {{1401, 0x0000FF}}, -1, -1, false, false},
      {"back blue", kIdBackColour, 3, true, nullptr, {{1400, 0xFF0000}}, -1, -1, false, false},
      {"other line colour", kIdLineColour, 40, true, nullptr, {{1401, -1}}, -1, -1, true, false},
      {"hatch 4", kIdPattern, 4, true, nullptr, {{1406, 4}}, -1, -1, false, false},
      {"no hatch on a filled shape", kIdPattern, 6, true, &filled.header, {{1406, 6}}, -1, -1, false, false},
      {"no hatch on a hatched shape", kIdPattern, 6, true, &hollow.header, {{1406, 7}}, -1, -1, false, false},
      {"no hatch without an item", kIdPattern, 6, true, nullptr, {{1406, 7}}, -1, -1, false, false},
      {"transparent", kIdTransparent, 0, true, nullptr, {{1406, 7}}, -1, -1, false, true},
      {"filled", kIdFilled, 0, true, nullptr, {{1406, 6}}, -1, -1, false, true},
      {"an entry out of the list", kIdLineWidth, 7, true, nullptr, {}, -1, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rules need no panel or layout: the platform and the current item come in as arguments,
    // and the item may be null. Width entry 7 lies past the last one, 6, and gives no change at
    // all.
    const ShapeAttrChange change = ShapeAttrChangeOf(c.id, c.entry, c.nt, c.current);
    EXPECT_EQ(change.applies, c.applies);
    EXPECT_EQ(change.selectWidth, c.selectWidth);
    EXPECT_EQ(change.selectType, c.selectType);
    EXPECT_EQ(change.askColour, c.askColour);
    EXPECT_EQ(change.reload, c.reload);
  }
}

TEST(ShapeAttrTables, TheControlsShowARecord) {
  struct Case {
    const char* what;
    int32_t width, type, arrows;
    ColorRef line, fill;
    int32_t flags, pattern;
    Handle32 picture;
    // In the order width, line type, arrow, line colour, back colour, pattern, filled; the first
    // six are list positions.
    ShapeAttrSelection shown;
  };
  // Traced for the second row: width 9 falls back to entry 2, type 5 is entry 0, arrows 0x302 are
  // 2 * 5 + 2 = 12, red is 1, blue is 3 and pattern 7 is entry 6. Arrows not in the list show as
  // 15, colours not in the table as 40, an unknown line type as -1. A fill picture wins over the
  // hatch in the same record: pattern 3 shows as 6, and filled is set.
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, 0xFFFFFF, 0, 7, 0, {0, 1, 15, 0, 32, 6, false}},
      {"width 9 shows 2, no line", 9, 5, 0x302, kRed, kBlue, 0, 7, 0, {2, 0, 12, 1, 3, 6, false}},
      {"colours not in the table", 1, 1, 0x600, 0x010203, 0x123456, 0, 7, 0, {1, 2, 15, 40, 40, 6, false}},
      {"hatched, not filled", 0, 0, 0, 0, 0, kFillFilled, 3, 0, {0, 1, 15, 0, 0, 3, false}},
      {"solid", 0, 0, 0, 0, 0, kFillFilled | kFillSolid, 6, 0, {0, 1, 15, 0, 0, 6, true}},
      {"a fill picture", 0, 0, 0, 0, 0, kFillFilled, 3, 7, {0, 1, 15, 0, 0, 6, true}},
      {"an unknown type keeps the list", 0, 9, 0, 0, 0, 0, 7, 0, {0, -1, 15, 0, 0, 6, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Zeroed first, so a field the case does not name cannot influence what is shown.
    PolylineItem r{};
    r.lineWidth = c.width, r.lineType = c.type, r.arrows = c.arrows, r.lineColor = c.line, r.fillColor = c.fill;
    r.flags = c.flags, r.fillPattern = c.pattern, r.fillPicture = c.picture;
    const ShapeAttrSelection s = ShapeAttrSelectionOf(r);
    EXPECT_TRUE(s == c.shown) << s.width << " " << s.lineType << " " << s.arrow << " " << s.lineColour << " "
                              << s.backColour << " " << s.pattern << " " << s.filled;
  }
}

// The width list's entries as the panel draws them (recorded as a metafile,
// whose text records keep the label's bytes): each says the width drawn.
TEST_F(ShapeAttrFrame, TheWidthLabelsSayTheMillimetresThatAreDrawn) {
  CShapeAttrDlg& panel = Panel();
  for (int value = 0; value <= 6; ++value) {
    // Without a file name the metafile is kept in memory, and drawing on this context is recorded
    // rather than shown.
    const uint32_t dc = qvn::CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
    ASSERT_NE(dc, 0u);
    qvn::DRAWITEMSTRUCT dis{};
    dis.CtlType = qvn::ODT_COMBOBOX;
    dis.CtlID = kIdLineWidth;
    // Position and value may both be the loop's number because the width list holds value n at
    // entry n.
    dis.itemID = static_cast<uint32_t>(value);
    dis.hDC = dc;
    dis.rcItem = {0, 0, 140, 18};
    dis.itemData = static_cast<uintptr_t>(value);
    // Asks the panel to draw one entry the way the platform asks the owner of a list. SendMessage
    // returns after the drawing is done, so the metafile can be closed right after it.
    qvn::SendMessage(qvn::WindowHandleOf(&panel), qvn::WM_DRAWITEM, kIdLineWidth, reinterpret_cast<intptr_t>(&dis));
    // Closing ends the context and hands back a separate metafile handle, which has to be deleted
    // once its bytes are copied.
    const uint32_t emf = qvn::CloseEnhMetaFile(dc);
    ASSERT_NE(emf, 0u);
    // The first call, without a buffer, returns the size; the second fills the string made to that
    // size.
    std::string bytes(qvn::GetEnhMetaFileBits(emf, 0, nullptr), '\0');
    qvn::GetEnhMetaFileBits(emf, static_cast<uint32_t>(bytes.size()), reinterpret_cast<uint8_t*>(bytes.data()));
    qvn::DeleteEnhMetaFile(emf);
    const std::string label = value == 0 ? qvn::Sj(" 極細") : std::to_string(value) + "mm";
    EXPECT_NE(bytes.find(label), std::string::npos) << value;
    // The check above is not enough by itself: "0.3mm" also contains "3mm", so a label in tenths
    // of a millimetre would pass it.
    EXPECT_EQ(bytes.find("0." + std::to_string(value) + "mm"), std::string::npos) << value;
  }
}

TEST_F(ShapeAttrFrame, ReloadWithCtrlMakesTheRedRectangleTheStyleOfTheNextOne) {
  SelectedRect(ctx_, {100, 100, 400, 300}, kRed, kGreen, kFillSolid | kFillFilled);
  CShapeAttrDlg& panel = Panel();
  // Without Ctrl the panel shows the rectangle and the style stays.
  const ColorRef before = StyleTemplate()->lineColor;
  // If the style were red already, the check after the Ctrl reload would prove nothing.
  ASSERT_NE(before, kRed);
  EXPECT_EQ(Shown(panel, kIdLineColour), 1);
  EXPECT_EQ(Shown(panel, kIdBackColour), 2);
  EXPECT_TRUE(Radio(panel, kIdFilled)->isChecked());
  EXPECT_EQ(StyleTemplate()->lineColor, before);

  qvn::SetKeyStateForTest(false, true, false);
  // A posted message waits in the queue, and the panel handles it during processEvents. Ctrl must
  // stay down until then, so the keys are released after that call and not before.
  qvn::PostMessage(qvn::WindowHandleOf(&panel), qvn::WM_COMMAND, kCmdSelectionChanged, 0);
  QApplication::processEvents();
  qvn::SetKeyStateForTest(false, false, false);
  EXPECT_EQ(StyleTemplate()->lineColor, kRed);
  EXPECT_EQ(StyleTemplate()->fillColor, kGreen);
  // Both flags are compared, since a style with just one of them would give a different fill.
  EXPECT_EQ(StyleTemplate()->flags & (kFillSolid | kFillFilled), kFillSolid | kFillFilled);
  EXPECT_EQ(StyleTemplate()->fillPicture, 0u);
  // The next rectangle drawn takes the style.
  ShapeItem* next = ShapeItemCreate(LayoutCurrentPage(ctx_), 0, 0);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->lineColor, kRed);
  EXPECT_EQ(next->fillColor, kGreen);
  EXPECT_EQ(next->flags & kFillSolid, kFillSolid);
  // This shape was created but never appended to the page, so the test deletes it itself.
  ItemDelete(ctx_, &next->header);

  // A figure filled with a picture passes on its colours, never the picture
  // itself (which stays its item's own).
  ShapeItem* pictured = MakeShape(LayoutCurrentPage(ctx_), true);
  AppendItem(pictured, LayoutCurrentPage(ctx_));
  ItemDeselect(ctx_, nullptr);
  pictured->header.selected = 1;
  LayoutCurrentPage(ctx_)->currentItem = EngineIdOf(&pictured->header);
  // Guards the checks below: without a picture on the figure, a style without one would say
  // nothing.
  ASSERT_NE(pictured->fillPicture, 0u);
  qvn::SetKeyStateForTest(false, true, false);
  // Called directly, the reload runs before the next line, so Ctrl needs to be down for this call
  // alone.
  panel.RefreshFromSelection();
  qvn::SetKeyStateForTest(false, false, false);
  EXPECT_TRUE(Radio(panel, kIdFilled)->isChecked());
  EXPECT_EQ(StyleTemplate()->lineColor, pictured->lineColor);
  EXPECT_EQ(StyleTemplate()->fillPicture, 0u);
  ItemDeselect(ctx_, nullptr);
  // The pictured figure has just replaced the style's colours. A second Ctrl reload from a red and
  // green rectangle sets them again for the pixels checked below.
  SelectedRect(ctx_, {100, 100, 400, 300}, kRed, kGreen, kFillSolid | kFillFilled);
  qvn::SetKeyStateForTest(false, true, false);
  panel.RefreshFromSelection();
  qvn::SetKeyStateForTest(false, false, false);

  // The style sample button shows it: red outline inside the white cell.
  QWidget* sample = frame_->findChild<QWidget*>("SampleButton");
  ASSERT_NE(sample, nullptr);
  frame_->InvalidateSample();
  QApplication::processEvents();
  const QImage shown = sample->grab().toImage();
  // At mid height, column 8 meets the left outline and the middle column the fill, so line and
  // fill colour are each read where the other is not drawn.
  EXPECT_EQ(QColor(shown.pixel(8, shown.height() / 2)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(0, 255, 0));
}

TEST_F(ShapeAttrFrame, OtherColourThenCancelChangesNothingAndTheFocusIsOnTheWidthList) {
  ShapeItem* s = SelectedRect(ctx_, {100, 100, 400, 300}, kRed, kGreen, 0);
  CShapeAttrDlg& panel = Panel();
  // Starts from an empty undo, so that a code of 0 after Cancel shows that no step was recorded.
  UndoFree(ctx_);
  // The whole record is kept as bytes, so a change to any of its fields shows, not just one to the
  // colours.
  const std::string record = RecordBytes(*s);
  int runs = 0;
  qvn::SetDialogHook([&](QDialog& d) {
    ++runs;
    EXPECT_EQ(d.objectName(), "QvnColorDialog");
    EXPECT_EQ(d.parentWidget(), &panel);
    // Control 2 is Cancel and control 1 is OK, the platform's usual numbers.
    static_cast<QAbstractButton*>(qvn::FindControlById(&d, 2))->click();
  });
  // The focus is moved away first; otherwise finding it on the width list at the end could mean
  // that it had never left.
  panel.list(kIdBackColour)->setFocus();
  // The dialog opens and closes inside this call, because the hook answers it, so the results can
  // be checked on the next line.
  Choose(panel, kIdLineColour, 40);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(RecordBytes(*CurrentShape(ctx_)), record);
  EXPECT_EQ(UndoCode(), 0);
  EXPECT_EQ(ctx_->modified, 0);
  EXPECT_EQ(panel.focusWidget(), panel.list(kIdLineWidth));

  // OK takes the dialog's colour.
  qvn::SetDialogHook([&](QDialog& d) {
    ++runs;
    qvn::SetDialogHook(nullptr);
    QLineEdit* html = d.findChild<QLineEdit*>("Html");
    // insert replaces the selected text; without selectAll the new colour would be added to the
    // one already in the field.
    html->selectAll();
    html->insert("#102030");  // typed, as a person does
    static_cast<QAbstractButton*>(qvn::FindControlById(&d, 1))->click();
  });
  Choose(panel, kIdLineColour, 1);
  Choose(panel, kIdBackColour, 40);
  // One run more than before, although two colours were chosen: red comes from the table and opens
  // no dialog.
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(CurrentShape(ctx_)->lineColor, kRed);
  // The HTML order is turned round: #102030 has red 0x10, which goes to the low byte, and blue
  // 0x30, which goes to the high one.
  EXPECT_EQ(CurrentShape(ctx_)->fillColor, 0x302010u);
  EXPECT_TRUE(frame_->document()->IsModified());
}

TEST_F(ShapeAttrFrame, TransparentClearsTheFillAndThePanelShowsIt) {
  SelectedRect(ctx_, {100, 100, 400, 300}, 0, kBlue, kFillSolid | kFillFilled);
  CShapeAttrDlg& panel = Panel();
  EXPECT_TRUE(Radio(panel, kIdFilled)->isChecked());
  Radio(panel, kIdTransparent)->click();
  QApplication::processEvents();
  EXPECT_EQ(CurrentShape(ctx_)->flags & (kFillSolid | kFillFilled), 0);
  EXPECT_EQ(CurrentShape(ctx_)->fillPattern, 7);
  EXPECT_TRUE(Radio(panel, kIdTransparent)->isChecked());
  // Entry 6 of the patterns is value 7, no hatch.
  EXPECT_EQ(Shown(panel, kIdPattern), 6);
  // One undo step gives the fill back.
  LayoutUndo(ctx_);
  // The shape is looked up again by its id after the undo instead of through a pointer taken
  // before it. One step is enough because Transparent applies a single attribute.
  EXPECT_EQ(CurrentShape(ctx_)->flags & kFillSolid, kFillSolid);
}

TEST_F(ShapeAttrFrame, ATextItemShowsItsColoursAndAHatchSkipsATwoPointLine) {
  LayoutPage* page = LayoutCurrentPage(ctx_);
  TextItem* t = AppendItem(MakeText(page, "字"), page);
  // A text has no outline, so the panel shows its text colour in the line colour list, and
  // kTextBackFill decides between filled and transparent.
  t->textColor = kBlue, t->backColor = 0x7F7F7F, t->flags |= kTextBackFill;
  t->header.selected = 1;
  page->currentItem = EngineIdOf(&t->header);
  CShapeAttrDlg& panel = Panel();
  EXPECT_EQ(Shown(panel, kIdLineColour), 3);
  EXPECT_EQ(Shown(panel, kIdBackColour), 16);
  EXPECT_TRUE(Radio(panel, kIdFilled)->isChecked());
  // Back colour and fill reach the text.
  Choose(panel, kIdBackColour, 4);
  EXPECT_EQ(t->backColor, 0x00FFFFu);

  ItemDeselect(ctx_, nullptr);
  PolylineItem* line = AppendItem(MakePolyline(page), page);
  // Two points enclose no area, so there is nothing to hatch. The old pattern is kept for the
  // comparison below.
  line->pointCount = 2, line->arrows = 0, line->flags = 0;
  const int32_t pattern = line->fillPattern;
  line->header.selected = 1;
  page->currentItem = EngineIdOf(&line->header);
  // The panel was opened for the text and still shows it. The message makes it read the line, and
  // being sent, not posted, it is done before the next choice.
  qvn::SendMessage(qvn::WindowHandleOf(&panel), qvn::WM_COMMAND, kCmdSelectionChanged, 0);
  Choose(panel, kIdPattern, 2);
  EXPECT_EQ(line->fillPattern, pattern);
  Choose(panel, kIdArrows, 1);
  // The arrow does reach the same line, so the pattern above stayed because the hatch was skipped
  // and not because the panel had lost its item.
  EXPECT_EQ(line->arrows, 0x200);
}

// The tool bar's face and size of a selected text are edits the close asks
// about; with nothing selected they only set the template.
TEST_F(ShapeAttrFrame, FontChangesFromTheToolBarMarkTheLayoutChanged) {
  QComboBox* face = nullptr;
  QComboBox* size = nullptr;
  for (QComboBox* box : frame_->findChildren<QComboBox*>()) {
    // The combo boxes are told apart by control id, 1138 for the face and 1140 for the size.
    const int32_t id = qvn::GetDlgCtrlID(qvn::WindowHandleOf(box));
    if (id == 1138) face = box;
    if (id == 1140) size = box;
  }
  ASSERT_NE(face, nullptr);
  ASSERT_NE(size, nullptr);
  ASSERT_GT(face->count(), 1);
  ASSERT_GT(size->count(), 1);
  LayoutPage* page = LayoutCurrentPage(ctx_);
  TextItem* t = AppendItem(MakeText(page, "字"), page);
  // Qt emits activated for a person's choice and not for setCurrentIndex, so the test emits it
  // itself. The text is on the page but not selected, and the document must stay unchanged.
  Q_EMIT face->activated(1);
  Q_EMIT size->activated(1);
  EXPECT_FALSE(frame_->document()->IsModified());
  t->header.selected = 1;
  page->currentItem = EngineIdOf(&t->header);
  Q_EMIT size->activated(0);
  EXPECT_TRUE(frame_->document()->IsModified());
  // Both marks are cleared again, so the next check sees the change of face alone and not what the
  // size left behind.
  frame_->document()->SetModifiedFlag(false);
  LayoutSetModified(ctx_, 0);
  Q_EMIT face->activated(0);
  EXPECT_TRUE(frame_->document()->IsModified());
}

TEST_F(ShapeAttrFrame, ChangesReachTheSavedFileAndThePrintedPage) {
  // In tenths of a millimetre, so the rectangle lies 20 to 70 mm across and 30 to 60 mm down; the
  // points checked on the printed page follow from this.
  SelectedRect(ctx_, {200, 300, 700, 600}, 0, 0xFFFFFF, 0);
  CShapeAttrDlg& panel = Panel();
  Choose(panel, kIdLineWidth, 6);
  Choose(panel, kIdLineType, 1);
  Choose(panel, kIdLineColour, 1);   // red
  Choose(panel, kIdBackColour, 3);   // blue
  // The button applies pattern 6 and sets both fill flags, which is why the record below holds 6
  // and kFillSolid | kFillFilled.
  Radio(panel, kIdFilled)->click();  // solid
  QApplication::processEvents();
  const ShapeItem* s = CurrentShape(ctx_);
  EXPECT_EQ(s->lineWidth, 6);
  EXPECT_EQ(s->lineColor, kRed);
  EXPECT_EQ(s->fillColor, kBlue);
  EXPECT_EQ(s->fillPattern, 6);
  EXPECT_TRUE(frame_->document()->IsModified());

  // The shape's record in the saved file: width, pattern, type, corners,
  // line colour, fill colour, flags.
  const std::string path = qvn::test::MakeTempDir("attr") + "/attr.lay";
  ASSERT_EQ(SaveLayoutFile(ctx_, path).status, LayoutFileStatus::Ok);
  const std::string file = qvn::test::ReadFile(path);
  std::string contents;
  ASSERT_EQ(qvn::ReadCompoundStream(file, "Contents", contents), qvn::CompoundStatus::Ok);
  // The seven values stand next to each other in the record, so they are searched for as one run
  // of 28 bytes; single values would turn up by chance. The corner style is read from the item
  // because this test does not set it.
  const int32_t fields[7] = {6, 6, 0, s->cornerStyle, static_cast<int32_t>(kRed), static_cast<int32_t>(kBlue),
                             kFillSolid | kFillFilled};
  EXPECT_NE(contents.find(std::string(reinterpret_cast<const char*>(fields), sizeof fields)), std::string::npos);

  // Printed: a blue inside framed in red, 20 to 70 mm across, 30 to 60 mm down.
  const std::string pdf = qvn::test::MakeTempDir("pdf") + "/attr.pdf";
  // Prints from the saved file and not from the open layout, so the page also shows that the
  // attributes survive being written and read.
  PrintLayoutToPdf(path, pdf);
  const QImage page = qvn::test::RenderPdfPage(pdf, 1);
  ASSERT_FALSE(page.isNull());
  // The rendered page has 72 pixels to the inch: 45 mm is 45 * 72 / 25.4 = 127.6, cut to pixel
  // 127.
  const auto px = [](double mm) { return static_cast<int>(mm * 72 / 25.4); };
  EXPECT_EQ(QColor(page.pixel(px(45), px(45))), QColor(0, 0, 255));
  const QColor edge = page.pixel(px(45), px(30));
  // Bounds and not an exact colour, so a slightly blended pixel on the frame still counts as red.
  EXPECT_GT(edge.red(), 200);
  EXPECT_LT(edge.blue(), 80);
  // 75 mm down is 15 mm below the rectangle's lower edge, so the paper must show.
  EXPECT_EQ(QColor(page.pixel(px(45), px(75))), QColor(255, 255, 255));
}

TEST_F(ShapeAttrFrame, TheCommandShowsThePanelKeysHideItAndHelpAnswers) {
  CShapeAttrDlg* panel = frame_->shapeAttrPanel();
  ASSERT_NE(panel, nullptr);  // made with the frame, hidden
  EXPECT_FALSE(panel->isVisible());
  QAction* command = frame_->CommandAction(1230);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
  EXPECT_FALSE(frame_->RunCommand(1230));  // nothing selected: nothing shows
  QWidget* sample = frame_->findChild<QWidget*>("SampleButton");
  ASSERT_NE(sample, nullptr);
  QTest::mouseClick(sample, Qt::LeftButton);  // nor from the style sample
  EXPECT_FALSE(panel->isVisible());
  SelectedRect(ctx_, {100, 100, 400, 300}, kRed, kGreen, 0);
  // The same click as above, now with an item selected: the selection alone makes the difference.
  QTest::mouseClick(sample, Qt::LeftButton);
  EXPECT_TRUE(panel->isVisible());
  panel->hide();
  frame_->RunCommand(1230);
  QApplication::processEvents();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(command->isChecked());
  EXPECT_EQ(panel->windowTitle(), QString::fromUtf8("図形属性"));
  EXPECT_EQ(panel->focusWidget(), panel->list(kIdLineWidth));
  // Escape hides it, the next command shows it with its state; Enter hides.
  QTest::keyClick(panel->list(kIdLineWidth), Qt::Key_Escape);
  EXPECT_FALSE(panel->isVisible());
  // The command's check mark follows the panel when a key hides it, not just when the command is
  // run.
  EXPECT_FALSE(command->isChecked());
  frame_->RunCommand(1230);
  EXPECT_TRUE(panel->isVisible());
  QTest::keyClick(panel, Qt::Key_Return);
  EXPECT_FALSE(panel->isVisible());
  frame_->ShowShapeAttrPanel();
  // Ctrl+D in the panel gives the focus to the frame (offscreen windows are
  // not activated: the frame's own focus shows it); the panel stays.
  QApplication::setActiveWindow(panel);
  QWidget* view = frame_->centralWidget();
  // The view must not have the focus yet, or finding it there after Ctrl+D would prove nothing.
  ASSERT_NE(frame_->focusWidget(), view);
  QTest::keyClick(panel->list(kIdLineWidth), Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(frame_->focusWidget(), view);
  EXPECT_TRUE(panel->isVisible());

  const std::string log = qvn::test::MakeTempDir("help") + "/help.jsonl";
  // With this variable set, help requests are written to the file, where the test can read them.
  setenv("QVN_HELP_LOG", log.c_str(), 1);
  panel->list(kIdLineType)->setFocus();
  QTest::keyClick(panel->list(kIdLineType), Qt::Key_F1);
  // F1 has asked for the line type; these seven controls are asked by a context menu event.
  // Together they account for the eight help numbers looked for below.
  for (int32_t id : {kIdLineWidth, kIdArrows, kIdPattern, kIdLineColour, kIdBackColour, kIdTransparent, kIdFilled}) {
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
    QApplication::sendEvent(qvn::FindControlById(panel, id), &menu);
  }
  unsetenv("QVN_HELP_LOG");
  const std::string text = qvn::test::ReadFile(log);
  for (int help : {1101, 1100, 1102, 1103, 1106, 1107, 1108, 1109})
    EXPECT_NE(text.find("\"command\":\"popup\",\"context\":" + std::to_string(help)), std::string::npos) << help;
}
