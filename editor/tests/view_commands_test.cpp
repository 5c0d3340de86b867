// The layout view's commands through the frame's command table: each
// command's effect and its update rule (enabled, checked, named) with the
// selection of the current page, as the menus, buttons, the pop-up menu and
// WM_COMMAND reach them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <cstring>
#include <functional>

#include "edit_mouse.h"
#include "edit_undo.h"
#include "effect_convert.h"
#include "engine_dib.h"
#include "engine_host.h"
#include "frame_fixture.h"
#include "item_templates.h"
#include "layout_context.h"
#include "main_frame.h"
#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/window.h"
#include "sample_items.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_view.h"
#include "view_commands.h"

using namespace tsly;

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Fixture for the command tests. A hook answers OK to the message boxes raised through it and
// keeps their texts in boxes_, so a command that shows one neither stops the run nor goes
// unnoticed. Select() prepares the current page, then Enabled(), Checked() and UndoText() read the
// command's action after running the update rules again, so a test may change the context or an
// item directly and read the result at once.
class ViewCommands : public FrameFixture {
 public:
  void SetUp() override {
    FrameFixture::SetUp();
    // The hook captures this, so it may stay installed only while the fixture lives; the hook it
    // replaces is kept for TearDown().
    old_ = qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return qvn::IDOK;
    });
  }
  void TearDown() override {
    qvn::SetMessageBoxHook(old_);
    FrameFixture::TearDown();
    // ItemTemplates is global and outlives the frame. A corner style left by the tool test would
    // otherwise change how the rectangle tool reads in the next test. The template may be null
    // here.
    if (ItemTemplates.shape) ItemTemplates.shape->cornerStyle = 0;
  }
  // Appends the items and selects them; the first becomes the current one.
  template <class... T>
  void Select(T*... items) {
    // Needs at least one item, since the array takes its size from the arguments. The cast relies
    // on each item structure beginning with its ItemHeader.
    ItemHeader* list[] = {reinterpret_cast<ItemHeader*>(items)...};
    for (ItemHeader* item : list) {
      AppendItem(item, page_);
      // Selecting adds to what is already selected. A test that needs a single selection a second
      // time calls ItemDeselect() or NewFrame() first.
      item->selected = 1;
    }
    // The page refers to its current item by engine id, not by pointer. With several items, the
    // rest carry only their selected flag.
    page_->currentItem = EngineIdOf(list[0]);
  }
  QAction* Action(int id) {
    // An action keeps the state of its last update, so the rules run before each read. Without
    // this a test would see the state from before its own change.
    frame_->UpdateCommandUI();
    QAction* a = frame_->CommandAction(id);
    EXPECT_NE(a, nullptr) << id;
    return a;
  }
  // An id missing from the table reports a failure in Action() and then counts as disabled,
  // instead of crashing the test.
  bool Enabled(int id) { return Action(id) && Action(id)->isEnabled(); }
  bool Checked(int id) { return Action(id) && Action(id)->isChecked(); }
  // Command 57643 serves both undo and redo; its text names the step it would act on.
  std::string UndoText() { return Action(57643)->text().toStdString(); }

  qvn::MessageBoxHook old_;
  std::vector<std::string> boxes_;
};

// One row: a selection, a command, and the state its rule gives.
struct RuleCase {
  const char* name;
  // Puts the row's items on the page given to it; the page is an argument because every row runs
  // on a new frame.
  std::function<void(ViewCommands*, LayoutPage*)> select;
  int id;
  // The state expected after the update rules have run on that selection.
  bool enabled, checked;
};

// Makes a shape that is not yet on the page. Corner styles pair with commands as 3 with 1361, 2
// with 1362, 1 with 1364 and 0 with 1363; fill gives the shape a fill picture.
ShapeItem* Shape(LayoutPage* p, int32_t corner, bool fill = false) {
  ShapeItem* s = MakeShape(p, fill);
  s->cornerStyle = corner;
  return s;
}
PolylineItem* Polyline(LayoutPage* p, bool closed) {
  PolylineItem* l = MakePolyline(p);
  if (closed) l->flags |= kPolylineClosed;
  return l;
}

}  // namespace

TEST_F(ViewCommands, EveryUpdateRuleFollowsTheSelection) {
  using V = ViewCommands;
  using P = LayoutPage;
  auto none = [](V*, P*) {};
  auto shape = [](V* t, P* p) { t->Select(Shape(p, 2)); };
  auto filled = [](V* t, P* p) { t->Select(Shape(p, 0, true)); };
  // The first shape has corner style 2 and a fill picture, so 1362 and 1419 would both be checked
  // if the rule looked at the current item alone. The rows for several items expect neither.
  auto two = [](V* t, P* p) { t->Select(Shape(p, 2, true), Shape(p, 2)); };
  auto closed = [](V* t, P* p) { t->Select(Polyline(p, true)); };
  auto open = [](V* t, P* p) { t->Select(Polyline(p, false)); };
  auto text = [](V* t, P* p) { t->Select(MakeText(p, "文")); };
  auto effect = [](V* t, P* p) {
    EffectTextItem* e = MakeEffectText(p);
    // Set so that the row for 1420 has something to show as checked.
    e->effect.blurredShadow = 1;
    t->Select(e);
  };
  auto picture = [](V* t, P* p) { t->Select(MakePicture(p, 4, 3, 1)); };
  auto background = [](V* t, P* p) {
    PictureItem* pic = MakePicture(p, 4, 3, 1);
    pic->flags |= kPictureBackground;
    t->Select(pic);
  };
  auto metafile = [](V* t, P* p) { t->Select(MakeMetafile(p)); };
  auto group = [](V* t, P* p) { t->Select(MakeGroup(p)); };
  // The item lies on the page without being selected: select all depends on the page having items,
  // not on a selection.
  auto unselected = [](V*, P* p) { AppendItem(MakeShape(p, false), p); };
  const RuleCase cases[] = {
      {"group needs two", shape, 1195, false, false},
      {"group of two", two, 1195, true, false},
      {"ungroup a group", group, 1388, true, false},
      {"ungroup a shape", shape, 1388, false, false},
      {"to front without item", none, 1387, false, false},
      {"to back with item", shape, 1386, true, false},
      {"rotate one", picture, 1360, true, false},
      {"rotate two", two, 1360, false, false},
      {"middle corners checked", shape, 1362, true, true},
      {"large corners unchecked", shape, 1361, true, false},
      {"no corners on square shape", filled, 1363, true, true},
      {"corners on a text", text, 1364, false, false},
      {"corners single", two, 1362, false, false},
      {"closed polyline checked", closed, 1115, true, true},
      {"open polyline", open, 1115, true, false},
      {"close on shape", shape, 1115, false, false},
      {"select all with items", unselected, 1134, true, false},
      {"select all on empty page", none, 1134, false, false},
      {"convert text", text, 1124, true, false},
      {"convert effect text", effect, 1124, true, false},
      {"convert shape", shape, 1124, false, false},
      {"effect to text", effect, 1424, true, false},
      {"text to text", text, 1424, false, false},
      {"fill picture checked", filled, 1419, true, true},
      {"fill picture on polyline", open, 1419, true, false},
      {"fill picture on text", text, 1419, false, false},
      {"fill picture single", two, 1419, false, false},
      {"background picture", background, 1416, true, true},
      {"background metafile", metafile, 1416, true, false},
      {"background shape", shape, 1416, false, false},
      {"blurred shadow checked", effect, 1420, true, true},
      {"blurred shadow on text", text, 1420, false, false},
      {"picture scale picture", picture, 1394, true, false},
      {"picture scale metafile", metafile, 1394, true, false},
      {"picture scale shape", shape, 1394, false, false},
      {"picture scale single", two, 1394, false, false},
      {"copy with selection", shape, 57634, true, false},
      {"cut without", none, 57635, false, false},
      {"clear with two", two, 57632, true, false},
      {"attributes of a shape", shape, 1194, true, false},
      {"attributes of effect text", effect, 1194, true, false},
      {"attributes of a picture", picture, 1194, false, false},
      {"text attributes text", text, 1291, true, false},
      {"text attributes effect", effect, 1291, false, false},
      {"text effect text", text, 1137, true, false},
      {"text effect two", two, 1137, false, false},
      {"the pop-up's 1320", shape, 1320, false, false},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Selections add up, so a frame shared between rows would turn a single selection into a
    // multiple one. page_ is read only after this call.
    NewFrame();
    c.select(this, page_);
    EXPECT_EQ(Enabled(c.id), c.enabled) << c.id;
    // The check mark is compared for disabled commands too, so a rule that disables a command but
    // leaves it checked fails its row.
    EXPECT_EQ(Checked(c.id), c.checked) << c.id;
  }
}

TEST_F(ViewCommands, TheSingleRuleDisablesAndUnchecksWhileSeveralAreSelected) {
  // The sample-sentence and picture-effect commands take their handlers
  // from their own windows; here they are stood in for.
  int ran = 0;
  for (int id : {1354, 1135}) frame_->SetCommandHandler(id, [&] { ++ran; });
  ShapeItem* a = Shape(page_, 2, true);
  Select(a);
  // First the single selection: these commands must be enabled here, or their being disabled below
  // would prove nothing.
  for (int id : {1362, 1419, 1135, 1354}) EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_TRUE(Checked(1362));
  EXPECT_TRUE(Checked(1419));
  // The second item gets its flag directly and not through Select(), so the current item is still
  // the first shape. Its style 2 and fill picture would keep 1362 and 1419 checked if only the
  // current item counted.
  AppendItem(Shape(page_, 2, true), page_)->header.selected = 1;
  for (int id : {1361, 1362, 1363, 1364, 1115, 1416, 1419, 1420, 1135, 1394, 1354}) {
    EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(Checked(id)) << id;
    // A disabled command is refused by RunCommand() itself, which returns false without calling
    // the handler. That is why ran stays 0 and the corner style stays 2 after the loop, although
    // 1361 would have set 3.
    EXPECT_FALSE(frame_->RunCommand(id)) << id;
  }
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(a->cornerStyle, 2);
}

TEST_F(ViewCommands, ToolsSetThePageToolAndReadBackAsTheTemplatesDraw) {
  const int tools[] = {1119, 1123, 1118, 1116, 1120, 1121, 1122, 1117};
  // Gives the id of the checked tool when exactly one is checked, otherwise the negated count: 0
  // for none, -2 for two. A failure therefore shows how many were checked and cannot pass for an
  // id.
  auto checkedTool = [&] {
    int found = -1, count = 0;
    for (int id : tools)
      if (Checked(id)) found = id, ++count;
    return count == 1 ? found : -count;
  };
  for (int id : tools) {
    ASSERT_TRUE(frame_->RunCommand(id)) << id;
    EXPECT_EQ(page_->tool, ToolOfCommand(id)) << id;
    EXPECT_EQ(checkedTool(), id);
  }
  // The polyline tool sets the template's multi-point flag; the engine's
  // line keeps tool 6 and reads as line or arrow by the template.
  ASSERT_TRUE(frame_->RunCommand(1120));
  // The page's tool is not touched between the next three reads; the template alone decides. With
  // the flag set it is 1120, with the flag cleared and arrows 0x102 it is 1116, and with arrows 0
  // it is 1118.
  EXPECT_TRUE(ItemTemplates.polyline->flags & kPolylineEntered);
  ItemTemplates.polyline->flags &= ~kPolylineEntered;
  ItemTemplates.polyline->arrows = 0x102;
  EXPECT_EQ(checkedTool(), 1116);
  ItemTemplates.polyline->arrows = 0;
  EXPECT_EQ(checkedTool(), 1118);
  // Drawing a rounded rectangle leaves tool 1 with corner style 2 in the
  // template: it reads as the rounded rectangle; the rectangle tool resets
  // the corner style.
  ASSERT_TRUE(frame_->RunCommand(1122));
  ItemCreateByTool(ctx_, 100, 100);
  // Set by hand so that only the template's corner style can tell the three rectangle tools apart:
  // 2 reads as 1122, 4 as 1117 and 0 as 1121.
  page_->tool = kToolRectangle;
  EXPECT_EQ(checkedTool(), 1122);
  ItemTemplates.shape->cornerStyle = 4;
  EXPECT_EQ(checkedTool(), 1117);
  ASSERT_TRUE(frame_->RunCommand(1121));
  EXPECT_EQ(ItemTemplates.shape->cornerStyle, 0);
  EXPECT_EQ(checkedTool(), 1121);
  // Vertex editing is none of the eight.
  page_->tool = kToolVertexEdit;
  // Zero means that none of the eight is checked, not merely that the wrong one is.
  EXPECT_EQ(checkedTool(), 0);
}

TEST_F(ViewCommands, ZoomsSetTheContextAndTheZoomCombo) {
  QComboBox* combo = nullptr;
  // The combo is looked up by its control id among all combos of the frame.
  for (QComboBox* c : frame_->findChildren<QComboBox*>())
    if (qvn::GetDlgCtrlID(qvn::WindowHandleOf(c)) == 1130) combo = c;
  ASSERT_NE(combo, nullptr);
  const struct {
    int id;
    int32_t zoom;
    const char* shown;
  } zooms[] = {{1314, 25, "  25 %"}, {1315, 50, "  50 %"}, {1316, 75, "  75 %"}, {1317, 100, " 100 %"}, {1318, 200, " 200 %"}};
  for (const auto& z : zooms) {
    ASSERT_TRUE(frame_->RunCommand(z.id));
    EXPECT_EQ(ctx_->zoom, z.zoom);
    // The text is compared with its padding: the number is set right in three places after a
    // space, so 25 gives two leading spaces and 100 gives one.
    EXPECT_EQ(combo->currentText(), QString(z.shown));
    // The checks are exclusive: setting one zoom must also clear the mark of the zoom before it.
    for (const auto& other : zooms) EXPECT_EQ(Checked(other.id), other.id == z.id) << other.id;
  }
}

TEST_F(ViewCommands, PageCommandsFollowTheUsedSlots) {
  // With the page already there, slots 0 to 3 are now used. Command 1205 stands for slot 0 and
  // 1196 to 1204 for slots 1 to 9, so 1198 is the last one enabled.
  for (int i = 0; i < 3; ++i) LayoutAddPage(ctx_);
  ASSERT_TRUE(ctx_->pages[3]);
  ctx_->currentPage = ctx_->pages[0];
  // page_ is a plain pointer and does not follow the context, so it is read again after the
  // current page has been set.
  page_ = LayoutCurrentPage(ctx_);
  EXPECT_TRUE(Enabled(1205));
  EXPECT_TRUE(Checked(1205));
  for (int id = 1196; id <= 1204; ++id) EXPECT_EQ(Enabled(id), id <= 1198) << id;
  EXPECT_FALSE(Enabled(1206));
  Select(MakeShape(page_, false));
  ASSERT_TRUE(frame_->RunCommand(1197));
  EXPECT_EQ(ctx_->currentPage, ctx_->pages[2]);
  // page_ still points to the page that was left, which is the one whose selection must be gone.
  EXPECT_EQ(ItemCountSelected(page_), 0);  // the old page's items deselected
  EXPECT_TRUE(Checked(1197));
  EXPECT_FALSE(Checked(1205));
  EXPECT_EQ(frame_->pageTabs().current, 2);
  EXPECT_FALSE(frame_->RunCommand(1200));  // slot 5 is empty
  // An eleventh slot enables the other pages; its page checks it.
  while (!ctx_->pages[12]) LayoutAddPage(ctx_);
  ctx_->currentPage = ctx_->pages[2];
  // 1206 is enabled as soon as such a slot is used, but checked only while one of them is the
  // current page.
  EXPECT_TRUE(Enabled(1206));
  EXPECT_FALSE(Checked(1206));
  ctx_->currentPage = ctx_->pages[11];
  EXPECT_TRUE(Checked(1206));
  for (int id = 1196; id <= 1205; ++id) EXPECT_FALSE(Checked(id)) << id;
}

TEST_F(ViewCommands, CornersRecordTheirUndoStepNamedInTheUndoItem) {
  EXPECT_EQ(UndoText(), "元に戻す (&U)\tCtrl+Z");
  // Without a recorded step the item has its plain text and is disabled.
  EXPECT_FALSE(Enabled(57643));
  ShapeItem* s = Shape(page_, 0);
  Select(s);
  const struct {
    int id;
    int32_t style;
  } corners[] = {{1361, 3}, {1362, 2}, {1364, 1}, {1363, 0}};
  // The order of the table matters for the undo below: 1364 sets style 1, then 1363 sets style 0,
  // so the last step holds the shape with style 1.
  for (const auto& c : corners) {
    ASSERT_TRUE(frame_->RunCommand(c.id));
    EXPECT_EQ(s->cornerStyle, c.style);
    for (const auto& other : corners) EXPECT_EQ(Checked(other.id), other.id == c.id);
  }
  EXPECT_EQ(UndoCode(), kUndoCorners);
  EXPECT_EQ(UndoText(), "元に戻す (&U) 角の丸み\tCtrl+Z");
  EXPECT_TRUE(Enabled(57643));
  EXPECT_TRUE(frame_->document()->IsModified());
  // After the undo the same command offers the redo, and its text changes to match while keeping
  // the step's name.
  ASSERT_TRUE(frame_->RunCommand(57643));
  EXPECT_EQ(UndoText(), "やり直し (&U) 角の丸み\tCtrl+Z");
  // The shape is fetched from the page again, as undo may have put another item in the place of s.
  const ShapeItem* back = reinterpret_cast<const ShapeItem*>(Items(page_).front());
  EXPECT_EQ(back->cornerStyle, 1);
}

TEST_F(ViewCommands, ClosingAPolylineTogglesAndOpeningRemovesItsFill) {
  PolylineItem* two = MakePolyline(page_);
  two->pointCount = 2;
  Select(two);
  // The update rule does not look at the number of points, so the command is enabled and runs, but
  // it changes nothing and records no undo step.
  EXPECT_TRUE(Enabled(1115));
  ASSERT_TRUE(frame_->RunCommand(1115));
  EXPECT_FALSE(two->flags & kPolylineClosed);  // two points: nothing
  EXPECT_EQ(UndoCode(), 0);

  NewFrame();
  PolylineItem* l = Polyline(page_, true);
  // An open polyline cannot keep a fill, so the command that opens it must clear both fill flags
  // along with the closed flag.
  l->flags |= kFillSolid | kFillFilled;
  Select(l);
  ASSERT_TRUE(frame_->RunCommand(1115));
  EXPECT_EQ(l->flags & (kPolylineClosed | kFillSolid | kFillFilled), 0);
  EXPECT_EQ(UndoText(), "元に戻す (&U) 連続線を閉じる\tCtrl+Z");
  EXPECT_FALSE(Checked(1115));
  ASSERT_TRUE(frame_->RunCommand(1115));
  // Closing again sets the closed flag; the shape's undo name is checked above for the opening.
  EXPECT_TRUE(l->flags & kPolylineClosed);
  EXPECT_TRUE(Checked(1115));
}

TEST_F(ViewCommands, BackgroundAndBlurredShadowToggleTheirFlags) {
  PictureItem* pic = MakePicture(page_, 4, 3, 1);
  Select(pic);
  ASSERT_TRUE(frame_->RunCommand(1416));
  EXPECT_TRUE(pic->flags & kPictureBackground);
  EXPECT_EQ(UndoText(), "元に戻す (&U) 背景ﾃﾞｰﾀにする\tCtrl+Z");
  // Without this the picture would stay selected beside the metafile, and the rule for a single
  // item would refuse the command.
  ItemDeselect(ctx_, nullptr);
  MetafileItem* meta = MakeMetafile(page_);
  Select(meta);
  ASSERT_TRUE(frame_->RunCommand(1416));
  EXPECT_EQ(meta->flags & kMetafileBackground, kMetafileBackground);
  ASSERT_TRUE(frame_->RunCommand(1416));
  EXPECT_EQ(meta->flags & kMetafileBackground, 0);

  ItemDeselect(ctx_, nullptr);
  EffectTextItem* e = MakeEffectText(page_);
  Select(e);
  ASSERT_TRUE(frame_->RunCommand(1420));
  EXPECT_EQ(e->effect.blurredShadow, 1);
  EXPECT_TRUE(Checked(1420));
  EXPECT_EQ(UndoText(), "元に戻す (&U) ｴﾌｪｸﾄﾃｷｽﾄの影\tCtrl+Z");
  ASSERT_TRUE(frame_->RunCommand(1420));
  EXPECT_EQ(e->effect.blurredShadow, 0);
  // No box may have appeared so far, so the one counted at the end can come only from the
  // 256-colour case.
  EXPECT_TRUE(boxes_.empty());
  // On a display of 256 colours the command only says so.
  frame_->screenBitsPerPixel = [] { return 8; };
  const int32_t code = UndoCode();
  // The command still counts as run, since it is enabled and its handler is called; it shows its
  // message and returns before changing the item or recording a step.
  ASSERT_TRUE(frame_->RunCommand(1420));
  EXPECT_EQ(e->effect.blurredShadow, 0);
  EXPECT_EQ(UndoCode(), code);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "現在の画面の色数では、この機能は動作しません。");
}

TEST_F(ViewCommands, AFillPictureIsRemovedWithoutADialog) {
  ShapeItem* s = Shape(page_, 0, true);
  // The handle is kept so that the release of its block can be checked after the item has let go
  // of it.
  const uint32_t old = s->fillPicture;
  Select(s);
  int dialogs = 0;
  // A shape that has a fill picture loses it at once; a dialog opened on the way would be counted
  // here.
  qvn::SetDialogHook([&](QDialog&) { ++dialogs; });
  ASSERT_TRUE(frame_->RunCommand(1419));
  // The hook refers to a local variable and must not outlast the test.
  qvn::SetDialogHook({});
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(s->fillPicture, 0u);
  EXPECT_EQ(UndoCode(), kUndoFillPicture);
  // Locking a handle that is no longer live gives null, which shows that the block was freed and
  // not just dropped from the item.
  EXPECT_EQ(GlobalLock(old), nullptr);  // released
  EXPECT_FALSE(Checked(1419));
  ASSERT_TRUE(frame_->RunCommand(57643));
  const auto* back = reinterpret_cast<const ShapeItem*>(Items(page_).front());
  // The old block is gone, so the picture that comes back must be the undo step's own copy.
  EXPECT_NE(back->fillPicture, 0u);
  EXPECT_EQ(DibWidth(back->fillPicture), 4);
}

TEST_F(ViewCommands, RotatingAPictureTurnsItAndItsDibAndReleasesTheOldOne) {
  PictureItem* pic = MakePicture(page_, 9, 7, 3);
  // Copied by value, because the command changes the item's box in place.
  const Rect32 box = pic->header.box;
  const uint32_t old = pic->dib;
  Select(pic);
  ASSERT_TRUE(frame_->RunCommand(1360));
  ASSERT_NE(pic->dib, old);
  // A quarter turn exchanges the sides: 9 by 7 becomes 7 by 9. The box must turn with the picture,
  // so its old width is compared with its new height.
  EXPECT_EQ(DibWidth(pic->dib), 7);
  EXPECT_EQ(DibHeight(pic->dib), 9);
  EXPECT_EQ(GlobalLock(old), nullptr);
  EXPECT_EQ(box.right - box.left, pic->header.box.bottom - pic->header.box.top);
  EXPECT_EQ(UndoCode(), kUndoRotate);
  // Undo brings the picture back as it was from the undo copy.
  ASSERT_TRUE(frame_->RunCommand(57643));
  const auto* back = reinterpret_cast<const PictureItem*>(Items(page_).front());
  ASSERT_EQ(back->header.kind, kItemPicture);
  EXPECT_EQ(DibWidth(back->dib), 9);
  EXPECT_EQ(DibHeight(back->dib), 7);
}

TEST_F(ViewCommands, APictureWhoseTurnFailsKeepsItsPicture) {
  PictureItem* pic = MakePicture(page_, 9, 7, 3);
  const uint32_t old = pic->dib;
  Select(pic);
  // The turning function is passed in, so a failure can be forced with one that returns 0. The
  // call still returns true, and the item must keep both its handle and the live block behind it.
  EXPECT_TRUE(RotateSelection(ctx_, [](Handle32) -> Handle32 { return 0; }));
  EXPECT_EQ(pic->dib, old);
  ASSERT_NE(GlobalLock(old), nullptr);
  // Pairs with the lock in the check above.
  GlobalUnlock(old);
  EXPECT_EQ(DibWidth(pic->dib), 9);
}

TEST_F(ViewCommands, TextAndEffectTextConvertBothWays) {
  TextItem* t = MakeText(page_, "縦書き");
  // The face name is written and later compared through the same conversion, so both sides are in
  // the same encoding.
  qvn::CopyToField(t->faceName, sizeof t->faceName, qvn::Sj("ＭＳ 明朝"));
  Select(t);
  ASSERT_TRUE(frame_->RunCommand(1124));
  // Conversion puts an item of another kind in the list, so the item is fetched again after each
  // one and t is not used any more.
  ItemHeader* now = Items(page_).front();
  ASSERT_EQ(now->kind, kItemEffectText);
  const auto* e = reinterpret_cast<const EffectTextItem*>(now);
  EXPECT_EQ(e->effect.vertical, 1);
  EXPECT_EQ(e->effect.shadowStartColor, 0x0000FFu);
  EXPECT_EQ(e->effect.shadowEndColor, 0x00FFFFu);
  EXPECT_EQ(UndoText(), "元に戻す (&U) ｴﾌｪｸﾄﾃｷｽﾄを通常ﾃｷｽﾄに戻す\tCtrl+Z");
  // Being enabled also shows that the converted item is still the selected one; otherwise the next
  // command would be refused.
  EXPECT_TRUE(Enabled(1424));
  ASSERT_TRUE(frame_->RunCommand(1424));
  now = Items(page_).front();
  ASSERT_EQ(now->kind, kItemText);
  const auto* back = reinterpret_cast<const TextItem*>(now);
  EXPECT_EQ(qvn::FieldText(back->text, sizeof back->text), qvn::Sj("縦書き"));
  EXPECT_EQ(qvn::FieldText(back->faceName, sizeof back->faceName), qvn::Sj("ＭＳ 明朝"));
  // Vertical writing is a flag in one kind of item and a field of the effect in the other, and
  // must survive both conversions.
  EXPECT_TRUE(back->flags & kTextVertical);
  EXPECT_FALSE(Enabled(1424));
}

TEST_F(ViewCommands, DisplaySwitchesToggleTheContextFromMenuButtonAndWmCommand) {
  const struct {
    int id;
    std::function<int32_t()> read;
  } switches[] = {{1391, [&] { return ctx_->rulersShown; }},
                  {1392, [&] { return ctx_->gridShown; }},
                  {1384, [&] { return ctx_->snapToGrid; }},
                  {1422, [&] { return int32_t(ctx_->drawAdjust); }},
                  {1425, [&] { return int32_t(ctx_->fastDrawing); }}};
  for (const auto& s : switches) {
    // The starting value is read and not assumed. Each switch is toggled three times, so a switch
    // that starts at 0 goes 1, 0, 1.
    const int32_t before = s.read();
    EXPECT_EQ(Checked(s.id), before != 0) << s.id;
    ASSERT_TRUE(frame_->RunCommand(s.id));
    EXPECT_EQ(s.read() != 0, before == 0) << s.id;
    EXPECT_EQ(Checked(s.id), before == 0) << s.id;
    // WM_COMMAND to the frame and to the view: the same command.
    qvn::SendMessage(qvn::WindowHandleOf(frame_.get()), qvn::WM_COMMAND, s.id, 0);
    EXPECT_EQ(s.read() != 0, before != 0) << s.id;
    qvn::SendMessage(frame_->view()->hwnd(), qvn::WM_COMMAND, s.id, 0);
    EXPECT_EQ(s.read() != 0, before == 0) << s.id;
  }
  // The main tool bar's grid and ruler buttons are the same actions.
  QToolBar* bar = frame_->findChild<QToolBar*>("MainToolBar");
  ASSERT_NE(bar, nullptr);
  // Because the tool bar holds the very same action objects, its buttons need no updating of their
  // own.
  EXPECT_TRUE(bar->actions().contains(frame_->CommandAction(1391)));
  EXPECT_TRUE(bar->actions().contains(frame_->CommandAction(1392)));
}

TEST_F(ViewCommands, GroupOrderSelectAllAndClipboardGoThroughTheEngine) {
  ShapeItem* a = Shape(page_, 0);
  ShapeItem* b = Shape(page_, 1);
  // Appended without selection, so that select all has work to do and the grouping depends on its
  // result.
  AppendItem(a, page_);
  AppendItem(b, page_);
  ASSERT_TRUE(frame_->RunCommand(1134));
  EXPECT_EQ(ItemCountSelected(page_), 2);
  ASSERT_TRUE(frame_->RunCommand(1195));
  ASSERT_EQ(Items(page_).size(), 1u);
  EXPECT_EQ(Items(page_).front()->kind, kItemGroup);
  // The new group is selected, which lets ungroup run on it directly.
  EXPECT_TRUE(Enabled(1388));
  ASSERT_TRUE(frame_->RunCommand(1388));
  EXPECT_EQ(Items(page_).size(), 2u);
  // Ungrouping leaves both shapes selected, so they can be copied and then cleared. The paste at
  // the end takes them from this copy, since clear does not cut.
  ASSERT_TRUE(frame_->RunCommand(57634));
  EXPECT_TRUE(Enabled(57637));
  ASSERT_TRUE(frame_->RunCommand(57632));
  EXPECT_TRUE(Items(page_).empty());
  EXPECT_EQ(UndoText(), "元に戻す (&U) ｸﾘｱ\tCtrl+Z");
  ASSERT_TRUE(frame_->RunCommand(57637));
  EXPECT_EQ(Items(page_).size(), 2u);
}

TEST_F(ViewCommands, ThePopUpMenuHoldsItsCommandsInOrderWithTheirRules) {
  QMenu* menu = frame_->viewMenu();
  ASSERT_NE(menu, nullptr);
  Select(Shape(page_, 0));
  // Emitted by hand so that the menu refreshes its entries as it would before opening, without
  // being shown.
  Q_EMIT menu->aboutToShow();
  QStringList texts;
  std::vector<bool> enabled;
  for (QAction* a : menu->actions()) {
    texts << (a->isSeparator() ? QString("-") : a->text());
    // Separators are kept in both lists, so the positions used below count them: 7, 12 and 15 are
    // separators, 16 is to front and 17 is to back.
    enabled.push_back(a->isEnabled());
  }
  const char* const expected[] = {"選択ｵﾌﾞｼﾞｪｸﾄの設定 (Aｱ)...", "ﾊﾟﾈﾙ表示 (Vﾋ)", "図形属性 (Zｽﾞ)...", "ﾃﾞｼﾞﾀﾙｶﾒﾗ (Dﾃﾞ)...",
                                  "ﾋﾟｸﾁｬのｴﾌｪｸﾄ (Pﾋﾟ)...", "文字効果 (Eｺ)...", "ﾃｷｽﾄ属性 (Tﾃ)...", "-", "切り取り (Tｷ)",
                                  "ｺﾋﾟｰ (Cｺ)", "貼り付け (Pﾊ)", "削除 (Dｻ)", "-", "新しいﾍﾟｰｼﾞ (Nｱ)...", "ﾍﾟｰｼﾞ (Gﾍﾟ)...",
                                  "-", "前面へ移動 (Fｾﾞ)", "背面へ移動 (Bﾊｲ)"};
  // Must stop the test on a difference, as the loop below uses the menu's length to index the
  // expected texts.
  ASSERT_EQ(texts.size(), int(std::size(expected))) << texts.join("|").toStdString();
  for (int i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], Q(expected[i])) << i;
  EXPECT_TRUE(enabled[0]);   // attributes of a shape
  EXPECT_FALSE(enabled[3]);  // 1320 stays disabled
  EXPECT_FALSE(enabled[5]);  // text effect on a shape
  EXPECT_TRUE(enabled[8]);   // cut
  EXPECT_TRUE(enabled[16]);  // to front
  // The panels submenu: item panel (checked while shown), sentences, print
  // form, browser.
  QMenu* panels = menu->actions()[1]->menu();
  ASSERT_NE(panels, nullptr);
  ASSERT_EQ(panels->actions().size(), 4);
  // The item panel's entry is checked only while the panel is visible, so the frame has to be
  // shown first.
  frame_->show();
  QApplication::processEvents();
  Q_EMIT panels->aboutToShow();
  EXPECT_TRUE(panels->actions()[0]->isChecked());
  EXPECT_TRUE(Checked(59394));
  // An entry runs its command: to back.
  menu->actions()[17]->trigger();
  EXPECT_EQ(UndoCode(), kUndoFrontBack);
}

TEST_F(ViewCommands, FrameOperationsDispatchAttributesAndRefreshThePanel) {
  int shown = 0, refreshed = 0;
  // These functions stand in for the panel, so the test counts the calls without building it.
  frame_->showShapeAttrPanel = [&] { ++shown; };
  frame_->refreshAttrPanel = [&] { ++refreshed; };
  Select(MakePolyline(page_));
  // The engine's posted 1194 reaches the view; the dispatch by kind.
  qvn::SendMessage(frame_->view()->hwnd(), qvn::WM_COMMAND, 1194, 0);
  EXPECT_EQ(shown, 1);
  // 1230 for a polyline, through the handler it is given.
  frame_->SetCommandHandler(1230, [&] { ++shown; });
  EXPECT_TRUE(Enabled(1230));
  // 1410 refreshes the font combos and the figure-attribute panel; 1409
  // repaints the sample button.
  qvn::SendMessage(qvn::WindowHandleOf(frame_.get()), qvn::WM_COMMAND, 1410, 0);
  EXPECT_EQ(refreshed, 1);
  ASSERT_NE(frame_->sampleButton(), nullptr);
  EXPECT_EQ(qvn::GetDlgCtrlID(qvn::WindowHandleOf(frame_->sampleButton())), 1147);
  qvn::SendMessage(qvn::WindowHandleOf(frame_.get()), qvn::WM_COMMAND, 1409, 0);
  // Digital camera: its message only.
  ASSERT_TRUE(frame_->RunCommand(1319));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "READ CAMERA");
}

// The commands whose windows are built apart are in the table; a handler
// set later takes the place of the one they were given.
TEST_F(ViewCommands, CommandsOfOtherWindowsTakeTheirHandlers) {
  // A null action would mean that the command is absent from the table, whether or not its window
  // can be opened here.
  for (int id : {1206, 1207, 1209, 1354, 1230, 1135, 1165, 1331, 1359, 1411})
    EXPECT_NE(frame_->CommandAction(id), nullptr) << id;
  int ran = 0;
  frame_->SetCommandHandler(1207, [&] { ++ran; });
  EXPECT_TRUE(frame_->RunCommand(1207));
  EXPECT_EQ(ran, 1);
  frame_->SetCommandHandler(1331, [&] { ++ran; });
  bool shownBrowser = false;
  // The frame asks this function at each update, so changing the local variable is enough to
  // change the check mark.
  frame_->browserShown = [&] { return shownBrowser; };
  EXPECT_FALSE(Checked(1331));
  shownBrowser = true;
  EXPECT_TRUE(Checked(1331));
}

// Under a real display (TSLY_SCREENSHOT names a file prefix), every menu of
// the menu bar and the pop-up menu are opened and their pictures saved.
TEST_F(ViewCommands, EveryMenuOpens) {
  Select(Shape(page_, 2, true));
  frame_->resize(760, 540);
  frame_->show();
  QApplication::processEvents();
  int opened = 0;
  // The search goes through all levels, so submenus are opened as well; menus without a title are
  // passed over.
  for (QMenu* menu : frame_->menuBar()->findChildren<QMenu*>()) {
    if (menu->title().isEmpty()) continue;
    // popup() returns at once, unlike exec(), which would wait for a choice that no one makes
    // here.
    menu->popup(frame_->mapToGlobal(QPoint(40, 40)));
    QApplication::processEvents();
    EXPECT_TRUE(menu->isVisible()) << menu->title().toStdString();
    // Without the variable nothing is saved, but every menu is still opened and checked.
    if (const char* shot = std::getenv("TSLY_SCREENSHOT"))
      menu->grab().save(QString::fromUtf8(shot) + QString("-menu%1.png").arg(opened));
    ++opened;
    menu->hide();
  }
  EXPECT_GE(opened, 7);
  QMenu* popup = frame_->viewMenu();
  popup->popup(frame_->mapToGlobal(QPoint(200, 200)));
  QApplication::processEvents();
  if (const char* shot = std::getenv("TSLY_SCREENSHOT")) {
    popup->grab().save(QString::fromUtf8(shot) + "-popup.png");
    frame_->grab().save(QString::fromUtf8(shot) + "-frame.png");
  }
  popup->hide();
}

TEST_F(ViewCommands, ButtonsFollowASelectionMadeWithTheMouse) {
  frame_->resize(700, 520);
  frame_->show();
  QApplication::processEvents();
  // The action is read directly from here on, not through Action(), which would run the update
  // rules itself and hide a frame that fails to refresh after mouse input.
  QAction* front = frame_->CommandAction(1387);
  frame_->UpdateCommandUI();
  EXPECT_FALSE(front->isEnabled());
  // A rectangle drawn on the view is selected after the release: the
  // order buttons come on without a menu being opened.
  ASSERT_TRUE(frame_->RunCommand(1121));
  const uint32_t view = frame_->view()->hwnd();
  qvn::SendMessage(view, qvn::WM_LBUTTONDOWN, qvn::MK_LBUTTON, qvn::PointToLParam(100, 100));
  qvn::SendMessage(view, qvn::WM_MOUSEMOVE, qvn::MK_LBUTTON, qvn::PointToLParam(160, 150));
  // The release carries no button flag, since the button is no longer down; the rectangle spans 60
  // by 50 from (100, 100).
  qvn::SendMessage(view, qvn::WM_LBUTTONUP, 0, qvn::PointToLParam(160, 150));
  ASSERT_EQ(ItemCountSelected(page_), 1);
  EXPECT_TRUE(front->isEnabled());
  EXPECT_TRUE(frame_->CommandAction(1119)->isChecked());  // back to the select tool
  EXPECT_EQ(frame_->CommandAction(57643)->text(), Q("元に戻す (&U) 新規ｱｲﾃﾑ\tCtrl+Z"));
  // A click on empty paper drops the selection, and the buttons follow.
  qvn::SendMessage(view, qvn::WM_LBUTTONDOWN, qvn::MK_LBUTTON, qvn::PointToLParam(400, 400));
  qvn::SendMessage(view, qvn::WM_LBUTTONUP, 0, qvn::PointToLParam(400, 400));
  ASSERT_EQ(ItemCountSelected(page_), 0);
  EXPECT_FALSE(front->isEnabled());
}

TEST_F(ViewCommands, AnEmptyPageTabAsksForANewPage) {
  int asked = 0;
  // Replaces the command's own handler, so the click is counted and no window for a new page
  // opens.
  frame_->SetCommandHandler(1207, [&] { ++asked; });
  frame_->resize(900, 520);
  frame_->show();
  QApplication::processEvents();
  // The tabs stand in the status bar; the third numbered tab is empty.
  QWidget* tabs = nullptr;
  // The tab strip has no name to search by. It is picked out as a plain QWidget, whose class name
  // is exactly that, with a minimum width above 100.
  for (QWidget* w : frame_->statusBar()->findChildren<QWidget*>())
    if (w->metaObject()->className() == QByteArray("QWidget") && w->minimumWidth() > 100) tabs = w;
  ASSERT_NE(tabs, nullptr);
  // The numbered tabs start at 19 + 11 = 30 and are 16 wide with a gap of 3. The third begins at
  // 30 + 38 = 68, and 8 more gives its middle, 76.
  const int x = (16 + 3) + (8 + 3) + 2 * (16 + 3) + 8;
  QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(x, 8));
  EXPECT_EQ(asked, 1);
}
