// Embedded objects edited by their server, under a real X server and a
// private session bus, with the stand-in picture server registered in this
// test's registry: a new object inserted, edited, repainted, saved, reopened
// and printed; its window in place at the item's rectangle at two zooms and
// two scroll positions and after a resize; an inside-out object hidden when
// it is deactivated; a server that hangs, ends, is killed or sends garbage
// leaves the object as it was, with a message; the view hands the focus on
// to the window of the item active in place; the server ends with a killed
// editor.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStandardPaths>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "cntr_commands.h"
#include "cntr_inplace.h"
#include "cntr_item.h"
#include "engine_memory.h"
#include "frame_fixture.h"
#include "insert_object.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_list.h"
#include "layout_file.h"
#include "pdfcheck.h"
#include "print_run.h"
#include "qvn/memory/dib.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/input.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/modal.h"
#include "qvn/ui/msgbox.h"
#include "runwait.h"
#include "testenv.h"
#include "xdo.h"

using namespace tsly;

namespace {

constexpr uint32_t kInvert = 100;

struct XRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const XRect&) const = default;
};

std::ostream& operator<<(std::ostream& o, const XRect& r) {
  return o << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

// Runs `ask` on a connection of its own to the X server; `none` without one.
template <class T, class F>
T AskX(F ask, T none = {}) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const T answer = xcb_connection_has_error(c) ? none : ask(c);
  xcb_disconnect(c);
  return answer;
}

struct XChild {
  uint32_t id = 0;
  XRect rect;
};

// The mapped child windows of an X window, with their geometry.
std::vector<XChild> MappedChildWindows(uint32_t window) {
  return AskX<std::vector<XChild>>([window](xcb_connection_t* c) {
    std::vector<XChild> out;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)) {
      const xcb_window_t* kids = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr);
        if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE)
          out.push_back({kids[i], {g->x, g->y, g->width, g->height}});
        free(a);
        free(g);
      }
      free(tree);
    }
    return out;
  });
}

std::vector<XRect> MappedChildren(uint32_t window) {
  std::vector<XRect> out;
  for (const XChild& child : MappedChildWindows(window)) out.push_back(child.rect);
  return out;
}

// The window that has the keyboard focus of the X server.
uint32_t XFocus() {
  return AskX<uint32_t>([](xcb_connection_t* c) {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const uint32_t focus = r ? r->focus : 0;
    free(r);
    return focus;
  });
}

// The keyboard focus to a window, as a window manager gives it on a click.
bool XFocusTo(uint32_t window) {
  return AskX<bool>([window](xcb_connection_t* c) {
    xcb_generic_error_t* e =
        xcb_request_check(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME));
    const bool given = e == nullptr;
    free(e);
    return given;
  });
}

class ObjectServer : public FrameFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    FrameFixture::SetUp();
    dir_ = qvn::test::MakeTempDir("objects");
    log_ = dir_ + "/server.log";
    setenv("QVN_PICTURE_SERVER_LOG", log_.c_str(), 1);
    unsetenv("QVN_PICTURE_SERVER_FAULT");
    previous_ = qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return qvn::IDOK;
    });
    frame_->resize(800, 600);
    frame_->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    frame_.reset();  // the sessions end with the document
    qvn::SetMessageBoxHook(previous_);
    FrameFixture::TearDown();
  }
  void Register(bool insideOut) {
    std::vector<std::string> args{"-RegServer"};
    if (insideOut) args.push_back("-InsideOut");
    ASSERT_EQ(qvn::test::RunBinProgram("QvnPicture", args), 0);
  }
  uint32_t View() const { return frame_->view()->hwnd(); }
  std::string Log() const { return qvn::test::ReadFile(log_); }
  // Command 57856 through its dialog, choosing the first class.
  bool InsertNew() {
    const qvn::DialogHook before = qvn::SetDialogHook([](QDialog& d) {
      auto& dialog = static_cast<CInsertObjectDlg&>(d);
      EXPECT_TRUE(dialog.newButton()->isChecked());
      EXPECT_GE(dialog.list()->count(), 1);
      dialog.list()->setCurrentRow(0);
      dialog.accept();
    });
    const size_t count = Store().items().size();
    frame_->OnInsertObject();
    qvn::SetDialogHook(before);
    return Store().items().size() == count + 1;
  }
  ClientItems& Store() { return frame_->document()->clientItems(); }
  CntrItem* Record() {
    for (const ItemNode* n = ListFromId(LayoutCurrentPage(ctx_)->items); n; n = ListNext(n))
      if (ItemHeader* item = ListItem(n); item && item->kind == kItemCntr) return reinterpret_cast<CntrItem*>(item);
    return nullptr;
  }
  // The server's editing window (published under its title), 0 for none.
  uint32_t ServerWindow() {
    const auto found = qvn::BusFindWindowsByTitlePrefix("QvnPicture ", 1);
    return found.empty() ? 0 : found[0];
  }
  int32_t ServerPid() {
    const uint32_t w = ServerWindow();
    return w ? qvn::BusWindowProcess(w) : 0;
  }
  void Press(int x, int y) { qvn::SendMessage(View(), qvn::WM_LBUTTONDOWN, qvn::MK_LBUTTON, qvn::MAKELPARAM(x, y)); }
  void DoubleClickRecord() {
    ItemDeselect(ctx_, nullptr);
    CntrItem* r = Record();
    r->header.selected = 1;
    LayoutCurrentPage(ctx_)->currentItem = EngineIdOf(r);
    qvn::SendMessage(View(), qvn::WM_LBUTTONDBLCLK, qvn::MK_LBUTTON, qvn::MAKELPARAM(1, 1));
  }
  std::vector<XRect> InPlaceWindows() {
    QWidget* view = qvn::WidgetFromHandle(View());
    return view ? MappedChildren(static_cast<uint32_t>(view->winId())) : std::vector<XRect>{};
  }
  // The first pixel of the item's presentation (blue, green, red).
  uint32_t FirstPixel() {
    uint32_t format = 0;
    std::string_view data;
    int32_t w = 0, h = 0;
    const CTsy2CntrItem* item = Store().items().empty() ? nullptr : Store().items()[0].get();
    if (!item || !item->Presentation(&format, &data, &w, &h)) return 0;
    const auto layout = qvn::ParseDib(data.data(), data.size());
    if (!layout || layout->bitCount != 24) return 0;
    const auto* px = reinterpret_cast<const uint8_t*>(data.data()) + layout->bitsOffset;
    return px[0] | px[1] << 8 | px[2] << 16;
  }

  std::string dir_, log_;
  std::vector<std::string> boxes_;
  qvn::MessageBoxHook previous_;
};

// A storage's entries in path order (a file keeps them in its own order).
std::vector<qvn::CompoundEntry> Sorted(std::vector<qvn::CompoundEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return entries;
}

// The window's rectangle the formulas give for a record's rectangle on the
// screen (page pixels), with sx and m on all four sides.
XRect Expected(const Rect32& screen, int zoom, int dpi, int sx, int sy, int m) {
  const auto toPos = [&](int device, int s) { return int((int64_t(s) + device - m) * 25400 / zoom / dpi); };
  const auto toDev = [&](int pos, int s) { return int(int64_t(pos) * dpi * zoom / 25400 + m - s); };
  const int l = toDev(toPos(screen.left - sx, sx), sx), t = toDev(toPos(screen.top - sy, sy), sy);
  const int r = toDev(toPos(screen.right - sx, sx), sx), b = toDev(toPos(screen.bottom - sy, sy), sy);
  return {l, t, r - l, b - t};
}

}  // namespace

TEST_F(ObjectServer, ANewObjectIsEditedRepaintedSavedReopenedAndPrinted) {
  Register(false);
  ASSERT_TRUE(InsertNew());
  EXPECT_TRUE(boxes_.empty());
  const CTsy2CntrItem& item = *Store().items()[0];
  EXPECT_EQ(item.ClassId(), "{6B1F2A40-3C5D-4E7F-8091-A2B3C4D5E6F7}");
  EXPECT_NE(Log().find("InitNew"), std::string::npos);
  EXPECT_NE(Log().find("DoVerb -1 inplace"), std::string::npos);
  EXPECT_EQ(FirstPixel(), 0x0000FFu);  // blue on the left
  ASSERT_NE(GetActiveItem(ctx_), nullptr);
  frame_->document()->SetModifiedFlag(false);
  LayoutSetModified(ctx_, 0);
  // The server's one edit, as a person would start it from its window.
  const uint32_t server = ServerWindow();
  ASSERT_NE(server, 0u);
  ASSERT_TRUE(qvn::BusPostMessage(server, qvn::WM_COMMAND, kInvert, 0));
  ASSERT_TRUE(qvn::test::WaitUntil([&] { return FirstPixel() == 0xFFFF00u; }));
  EXPECT_TRUE(frame_->document()->IsModified());
  EXPECT_EQ(ctx_->modified, 1);
  // The page shows the new picture where the record is (the server's window
  // is closed first, so that the view itself is seen).
  EndInPlaceEditing(ctx_);
  ASSERT_TRUE(qvn::test::WaitUntil([&] { return InPlaceWindows().empty(); }));
  QApplication::processEvents();
  Rect32 screen{};
  ItemScreenRect(ctx_, &Record()->header, &screen);
  const QImage shown = qvn::WidgetFromHandle(View())->grab().toImage();
  if (const char* shot = std::getenv("TSLY_SCREENSHOT")) shown.save(shot);
  const QColor left = shown.pixelColor(screen.left + 3, (screen.top + screen.bottom) / 2);
  EXPECT_EQ(left, QColor(255, 255, 0)) << left.name().toStdString();  // was blue
  // Saved and reopened: the new presentation; printed: its pixels.
  const std::string path = dir_ + "/edited.lay", pdf = dir_ + "/edited.pdf";
  ASSERT_TRUE(frame_->document()->OnSaveDocument(path, 0));
  const LayoutFileResult reopened = LoadLayoutFile(0, path);
  ASSERT_EQ(reopened.status, LayoutFileStatus::Ok);
  ClientItems& again = ClientStoreOf(reopened.context);
  ASSERT_EQ(again.items().size(), 1u);
  EXPECT_EQ(Sorted(again.items()[0]->storage), Sorted(Store().items()[0]->storage));
  const uint32_t document = reopened.context->document;
  LayoutClose(reopened.context, 0);
  FreeClientStore(document);
  PrintLayoutToPdf(path, pdf);
  if (HasFatalFailure()) return;
  const QImage page = qvn::test::RenderPdfPage(pdf, 1);
  ASSERT_FALSE(page.isNull());
  const auto at = [](double mm) { return int(mm * 72 / 25.4 + 0.5); };
  const QColor printed = page.pixelColor(at(4), at(10));  // the object's left half: 1 to 10 mm
  EXPECT_LT(printed.blue(), 40) << printed.name().toStdString();
  EXPECT_GT(printed.red(), 215);
  EXPECT_GT(printed.green(), 215);
}

TEST_F(ObjectServer, ADoubleClickPlacesTheWindowAtTheFormulasRectangle) {
  Register(false);
  ASSERT_TRUE(InsertNew());
  ASSERT_TRUE(DeactivateActiveItem(ctx_));
  ItemSetRect(ctx_, &Record()->header, 300, 250, 900, 700);
  frame_->resize(340, 320);  // the page scrolls at 100 %
  QApplication::processEvents();
  struct Case {
    int zoom, lines;  // lines: steps of 20 pixels scrolled right and down
  };
  for (const Case c : {Case{100, 0}, Case{100, 3}, Case{200, 0}, Case{200, 5}}) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " lines " << c.lines);
    ctx_->zoom = c.zoom;
    frame_->view()->UpdateScrollSizes();
    for (int bar : {qvn::SB_HORZ, qvn::SB_VERT}) {
      qvn::SendMessage(View(), bar == qvn::SB_HORZ ? qvn::WM_HSCROLL : qvn::WM_VSCROLL, qvn::SB_TOP, 0);
      for (int i = 0; i < c.lines; ++i)
        qvn::SendMessage(View(), bar == qvn::SB_HORZ ? qvn::WM_HSCROLL : qvn::WM_VSCROLL, qvn::SB_LINEDOWN, 0);
    }
    frame_->view()->Invalidate();
    QApplication::processEvents();  // the paint builds the page's transform
    const int sx = qvn::GetScrollPos(View(), qvn::SB_HORZ), sy = qvn::GetScrollPos(View(), qvn::SB_VERT);
    EXPECT_EQ(sx, 20 * c.lines);
    Rect32 screen{};
    ItemScreenRect(ctx_, &Record()->header, &screen);
    DoubleClickRecord();
    ASSERT_NE(GetActiveItem(ctx_), nullptr);
    const XRect want = Expected(screen, c.zoom, 96, sx, sy, ctx_->rulersShown ? 20 : 10);
    EXPECT_TRUE(qvn::test::WaitUntil([&] { return InPlaceWindows() == std::vector<XRect>{want}; }, 5000))
        << (InPlaceWindows().empty() ? XRect{} : InPlaceWindows()[0]) << " wanted " << want;
    // The window keeps the record's size (within the units' rounding).
    EXPECT_NEAR(want.w, screen.right - screen.left, 2);
    if (c.lines) {
      // After a resize following the scroll the window stays on the record.
      frame_->resize(300, 290);
      QApplication::processEvents();
      const int sx2 = qvn::GetScrollPos(View(), qvn::SB_HORZ), sy2 = qvn::GetScrollPos(View(), qvn::SB_VERT);
      const XRect moved{want.x + sx - sx2, want.y + sy - sy2, want.w, want.h};
      EXPECT_TRUE(qvn::test::WaitUntil([&] { return InPlaceWindows() == std::vector<XRect>{moved}; }, 5000))
          << (InPlaceWindows().empty() ? XRect{} : InPlaceWindows()[0]) << " wanted " << moved;
      frame_->resize(340, 320);
    }
    // A press in the view only deactivates it.
    const int32_t selected = ItemCountSelected(LayoutCurrentPage(ctx_));
    Press(2, 2);
    EXPECT_EQ(GetActiveItem(ctx_), nullptr);
    EXPECT_EQ(ItemCountSelected(LayoutCurrentPage(ctx_)), selected);
    EXPECT_TRUE(qvn::test::WaitUntil([&] { return InPlaceWindows().empty(); }, 5000));
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ObjectServer, AnInsideOutObjectIsHiddenWhenDeactivated) {
  for (const bool insideOut : {true, false}) {
    SCOPED_TRACE(insideOut);
    Register(insideOut);
    ASSERT_TRUE(InsertNew());
    ASSERT_TRUE(qvn::test::WaitUntil([&] { return InPlaceWindows().size() == 1; }, 5000));
    const int32_t pid = ServerPid();
    ASSERT_NE(pid, 0);
    qvn::test::WriteFile(log_, "");
    Press(2, 2);
    EXPECT_EQ(Log().find("DoVerb -3") != std::string::npos, insideOut) << Log();
    EXPECT_NE(Log().find("Close"), std::string::npos);
    EXPECT_TRUE(qvn::test::WaitUntil([&] { return InPlaceWindows().empty(); }, 5000));
    // Its session is over: the server ends.
    EXPECT_TRUE(qvn::test::WaitUntil([&] { return !qvn::IsProcessRunning(pid); }, 10000));
    // 1113 on an active object closes it and deselects.
    DoubleClickRecord();
    ASSERT_NE(GetActiveItem(ctx_), nullptr);
    EXPECT_TRUE(frame_->RunCommand(1113));
    EXPECT_EQ(GetActiveItem(ctx_), nullptr);
    EXPECT_EQ(ItemCountSelected(LayoutCurrentPage(ctx_)), 0);
    NewFrame();
    frame_->resize(800, 600);
    frame_->show();
    QApplication::processEvents();
  }
}

TEST_F(ObjectServer, ClosingTheLayoutWhileTheObjectIsOpenEndsItsServerAndKeepsTheChange) {
  Register(false);
  ASSERT_TRUE(InsertNew());
  const int32_t pid = ServerPid();
  ASSERT_NE(pid, 0);
  ASSERT_TRUE(qvn::BusPostMessage(ServerWindow(), qvn::WM_COMMAND, kInvert, 0));
  ASSERT_TRUE(qvn::test::WaitUntil([&] { return FirstPixel() == 0xFFFF00u; }));
  const std::string path = dir_ + "/kept.lay";
  ASSERT_TRUE(frame_->document()->OnSaveDocument(path, 0));
  ASSERT_TRUE(frame_->document()->OnNewDocument(View()));
  EXPECT_TRUE(qvn::test::WaitUntil([&] { return !qvn::IsProcessRunning(pid); }, 15000));
  ASSERT_TRUE(frame_->OpenLayoutFile(path));
  ctx_ = frame_->document()->context();
  EXPECT_EQ(FirstPixel(), 0xFFFF00u);
}

// A server that misbehaves leaves the object's bytes as they were and says so.
TEST_F(ObjectServer, AFailingServerLeavesTheObjectAsItWasWithAMessage) {
  Register(false);
  ASSERT_TRUE(InsertNew());
  ASSERT_TRUE(DeactivateActiveItem(ctx_));
  const std::vector<qvn::CompoundEntry> before = Store().items()[0]->storage;
  struct Case {
    const char* fault;
    bool killed;  // killed while editing
    const char* message;
  };
  for (const Case c : {Case{"hang", false, "開始できませんでした"}, Case{"exit", false, "開始できませんでした"},
                       Case{"garbage", false, "応答しなくなりました"}, Case{"", true, "応答しなくなりました"}}) {
    SCOPED_TRACE(std::string(c.fault) + (c.killed ? " killed" : ""));
    boxes_.clear();
    setenv("QVN_PICTURE_SERVER_FAULT", c.fault, 1);
    DoubleClickRecord();
    if (std::string(c.fault) == "garbage") {
      ASSERT_TRUE(qvn::test::WaitUntil([&] { return ServerWindow() != 0; }));
      ASSERT_TRUE(qvn::BusPostMessage(ServerWindow(), qvn::WM_COMMAND, kInvert, 0));
    }
    if (c.killed) {
      const int32_t pid = ServerPid();
      ASSERT_NE(pid, 0);
      ::kill(pid, SIGKILL);
    }
    EXPECT_TRUE(qvn::test::WaitUntil([&] { return !boxes_.empty(); }, 20000));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find(c.message), std::string::npos) << boxes_[0];
    EXPECT_EQ(GetActiveItem(ctx_), nullptr);
    EXPECT_EQ(Store().items()[0]->storage, before);
  }
  // A server that ends while it makes a new object: string 102, nothing inserted.
  boxes_.clear();
  setenv("QVN_PICTURE_SERVER_FAULT", "exit", 1);
  EXPECT_FALSE(InsertNew());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("ｵﾌﾞｼﾞｪｸﾄの作成に失敗しました"), std::string::npos);
  unsetenv("QVN_PICTURE_SERVER_FAULT");
}

// Undoing the insert while the new object is open takes its record away:
// the session ends and the server with it.
TEST_F(ObjectServer, UndoingTheInsertWhileTheObjectIsOpenEndsItsServer) {
  Register(false);
  ASSERT_TRUE(InsertNew());
  const int32_t pid = ServerPid();
  ASSERT_NE(pid, 0);
  ASSERT_TRUE(frame_->RunCommand(57643));
  EXPECT_EQ(Record(), nullptr);
  EXPECT_TRUE(qvn::test::WaitUntil([&] { return !qvn::IsProcessRunning(pid); }, 15000));
  EXPECT_EQ(GetActiveItem(ctx_), nullptr);
  EXPECT_TRUE(boxes_.empty());
}

// A program that stops answering (stopped, as by kill -STOP) while its
// object is active in place does not answer the close: it is ended after
// the call's bound, whatever ends the session, and the user is told, except
// when the run ends (the frame goes).
enum class SessionEnd { Press, Undo, NewLayout, RunEnds };

class ObjectServerStopped : public ObjectServer, public testing::WithParamInterface<SessionEnd> {};

TEST_P(ObjectServerStopped, AStoppedProgramIsEndedWithinTheCallsBound) {
  Register(false);
  ASSERT_TRUE(InsertNew());
  const int32_t pid = ServerPid();
  ASSERT_NE(pid, 0);
  // Whatever happens here, no stopped program outlives the test.
  const std::unique_ptr<void, std::function<void(void*)>> reap(&boxes_, [pid](void*) { ::kill(pid, SIGKILL); });
  if (GetParam() == SessionEnd::NewLayout || GetParam() == SessionEnd::RunEnds) {
    // No question about unsaved changes first.
    frame_->document()->SetModifiedFlag(false);
    LayoutSetModified(ctx_, 0);
  }
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  QElapsedTimer since;
  since.start();
  switch (GetParam()) {
    case SessionEnd::Press: Press(2, 2); break;
    case SessionEnd::Undo: ASSERT_TRUE(frame_->RunCommand(57643)); break;
    case SessionEnd::NewLayout: ASSERT_TRUE(frame_->RunCommand(57600)); break;
    case SessionEnd::RunEnds:
      frame_->close();
      frame_.reset();
      break;
  }
  // The call's bound (10 s) and 2 s.
  const int bound = kObjectCallTimeoutMs + 2000;
  EXPECT_TRUE(qvn::test::WaitUntil([&] { return !qvn::IsProcessRunning(pid); },
                                   std::max<int>(0, bound - static_cast<int>(since.elapsed()))))
      << "after " << since.elapsed() << " ms";
  if (GetParam() == SessionEnd::RunEnds) {
    qvn::test::WaitUntil([] { return false; }, 200);  // anything still on its way
    EXPECT_TRUE(boxes_.empty()) << boxes_[0];
    return;
  }
  EXPECT_TRUE(qvn::test::WaitUntil([&] { return !boxes_.empty(); }, 2000));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("応答しなくなりました"), std::string::npos) << boxes_[0];
  EXPECT_EQ(GetActiveItem(frame_->document()->context()), nullptr);
}

static std::string SessionEndName(const testing::TestParamInfo<SessionEnd>& info) {
  static const char* const names[] = {"Press", "Undo", "NewLayout", "RunEnds"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Endings, ObjectServerStopped,
                         testing::Values(SessionEnd::Press, SessionEnd::Undo, SessionEnd::NewLayout,
                                         SessionEnd::RunEnds),
                         SessionEndName);

// An item activated in place while the view has the focus gets it in its
// window; the view that gets the focus later hands it on to that window
// too (the keys go to the object's program); without one it keeps it.
TEST_F(ObjectServer, TheViewHandsItsFocusToTheWindowOfTheItemActiveInPlace) {
  Register(false);
  ASSERT_TRUE(InsertNew());
  ASSERT_TRUE(DeactivateActiveItem(ctx_));
  ASSERT_TRUE(qvn::test::WaitUntil([&] { return InPlaceWindows().empty(); }, 5000));
  QWidget* view = qvn::WidgetFromHandle(View());
  ASSERT_NE(view, nullptr);
  const uint32_t frame = static_cast<uint32_t>(frame_->winId());
  // The view has the focus of an active frame, then the object is opened.
  qvn::SetFocus(View());
  ASSERT_TRUE(XFocusTo(frame));
  ASSERT_TRUE(qvn::test::WaitUntil([&] { return QApplication::focusWidget() == view; }, 5000));
  DoubleClickRecord();
  ASSERT_NE(GetActiveItem(ctx_), nullptr);
  ASSERT_TRUE(qvn::test::WaitUntil([&] { return InPlaceWindows().size() == 1; }, 5000));
  const uint32_t server = MappedChildWindows(static_cast<uint32_t>(view->winId()))[0].id;
  EXPECT_TRUE(qvn::test::WaitUntil([&] { return XFocus() == server; }, 5000)) << XFocus() << " " << server;

  QLineEdit other;  // another window of the desktop
  other.setWindowTitle(QStringLiteral("other"));
  other.show();
  other.setFocus();  // its focus once it is active
  ASSERT_TRUE(qvn::test::WaitUntil([&] { return other.windowHandle() && other.windowHandle()->isExposed(); }));
  const uint32_t elsewhere = static_cast<uint32_t>(other.winId());
  for (const bool active : {true, false}) {
    SCOPED_TRACE(active ? "active" : "none active");
    if (!active) {
      ASSERT_TRUE(DeactivateActiveItem(ctx_));
      ASSERT_TRUE(qvn::test::WaitUntil([&] { return InPlaceWindows().empty(); }, 5000));
    }
    // The focus goes elsewhere first.
    ASSERT_TRUE(XFocusTo(elsewhere));
    ASSERT_TRUE(qvn::test::WaitUntil([&] { return QApplication::focusWidget() == &other; }, 5000));
    EXPECT_EQ(XFocus(), elsewhere);
    // The view gets it: made the frame's focus, then the frame is activated
    // as a window manager does.
    qvn::SetFocus(View());
    ASSERT_TRUE(XFocusTo(frame));
    if (active) {
      EXPECT_TRUE(qvn::test::WaitUntil([&] { return XFocus() == server; }, 5000)) << XFocus() << " " << server;
      qvn::test::WaitUntil([] { return false; }, 300);  // and it stays there
      EXPECT_EQ(XFocus(), server);
      // Straight from the object's window back to the frame: handed on again.
      ASSERT_TRUE(XFocusTo(frame));
      EXPECT_TRUE(qvn::test::WaitUntil([&] { return XFocus() == server; }, 5000)) << XFocus() << " " << server;
      EXPECT_EQ(QApplication::focusWidget(), view);
    } else {
      EXPECT_TRUE(qvn::test::WaitUntil([&] { return QApplication::focusWidget() == view; }, 5000));
      qvn::test::WaitUntil([] { return false; }, 300);  // anything still on its way
      EXPECT_EQ(XFocus(), frame);
      EXPECT_EQ(QApplication::focusWidget(), view);
    }
  }
  EXPECT_TRUE(boxes_.empty());
}

// A killed editor releases nothing itself: its bus connection goes, and the
// server ends with it.
TEST_F(ObjectServer, TheServerEndsWhenTheEditorIsKilled) {
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "no xdotool";
  Register(false);
  // A layout whose one object covers the page, so that a double click on
  // the page opens it.
  ASSERT_TRUE(InsertNew());
  ASSERT_TRUE(DeactivateActiveItem(ctx_));
  const LayoutPage* page = LayoutCurrentPage(ctx_);
  ItemSetRect(ctx_, &Record()->header, 0, 0, page->paperWidth, page->paperHeight);
  const std::string path = dir_ + "/object.lay";
  ASSERT_TRUE(frame_->document()->OnSaveDocument(path, 0));
  frame_->hide();
  ASSERT_TRUE(qvn::test::WaitUntil([&] { return ServerWindow() == 0; }, 10000));
  std::string error;
  const qvn::ProcessId editor = qvn::StartProgram(qvn::test::BinDir() + "/TSLY4", {path}, &error);
  ASSERT_NE(editor, 0) << error;
  std::string window;
  qvn::test::WaitUntil([&] {
    window = qvn::test::Xdo({"search", "--onlyvisible", "--pid", QString::number(editor), "--name", "object\\.lay"});
    return !window.empty();
  }, 30000);
  window = window.substr(0, window.find('\n'));
  int32_t server = 0;
  if (!window.empty()) {
    // The first click selects the record, the second opens it.
    qvn::test::Xdo({"mousemove", "--sync", "--window", QString::fromStdString(window), "120", "260"});
    qvn::test::Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    qvn::test::WaitUntil([&] { return (server = ServerPid()) != 0; }, 30000);
  }
  ::kill(editor, SIGKILL);
  EXPECT_EQ(qvn::WaitForProcess(editor, 10000).state, qvn::ProcessWait::State::Exited);
  ASSERT_FALSE(window.empty()) << "the editor's window did not show";
  ASSERT_NE(server, 0) << Log();
  EXPECT_NE(Log().find("DoVerb 0 inplace"), std::string::npos) << Log();
  EXPECT_TRUE(qvn::test::WaitUntil([&] { return !qvn::test::ProcessRuns(server); }, 5000));
  if (qvn::test::ProcessRuns(server)) ::kill(server, SIGKILL);
}
