#include "cntr_inplace.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "cntr_commands.h"
#include "edit_undo.h"
#include "engine_memory.h"
#include "engine_util.h"
#include "item_dispatch.h"
#include "item_kind.h"
#include "item_list.h"
#include "layout_context.h"
#include "qvn/gdi/gdi.h"
#include "qvn/memory/dib.h"
#include "qvn/settings/registry.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/automation.h"
#include "qvn/ui/controls.h"
#include "qvn/ui/input.h"
#include "qvn/ui/bus.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/msgbox.h"
#include "qvn/ui/paint.h"
#include "qvn/ui/window.h"
#include "records/object_transfer.h"

namespace tsly {
namespace {

namespace obj = qvn::objects;

constexpr const char* kSiteClass = "TSLYOBJECTSITE";
constexpr int kWatchMs = 250;
constexpr int kFocusTries = 8;  // 2 s of watch ticks

const char* Caption() { return qvn::Sj("ﾃｯｻﾘｰ32"); }
const char* CreationFailedText() {
  return qvn::Sj("ｵﾌﾞｼﾞｪｸﾄの作成に失敗しました。ｼｽﾃﾑ ﾚｼﾞｽﾄﾘにｵﾌﾞｼﾞｪｸﾄが登録されているか確認してください。");
}
const char* NotRegisteredText() {
  return qvn::Sj("このｵﾌﾞｼﾞｪｸﾄを編集するﾌﾟﾛｸﾞﾗﾑが登録されていません。ｵﾌﾞｼﾞｪｸﾄは表示と印刷、"
                 "移動、拡大・縮小、ｺﾋﾟｰだけができます。");
}
const char* ActivationFailedText() {
  return qvn::Sj("ｵﾌﾞｼﾞｪｸﾄを編集するﾌﾟﾛｸﾞﾗﾑを開始できませんでした。ｵﾌﾞｼﾞｪｸﾄは変更されていません。");
}
const char* EditingEndedText() {
  return qvn::Sj("ｵﾌﾞｼﾞｪｸﾄを編集するﾌﾟﾛｸﾞﾗﾑが応答しなくなりました。ｵﾌﾞｼﾞｪｸﾄは最後に受け取った変更のままです。");
}

std::string TransferFolder() {
  std::string error;
  const std::string folder = qvn::PrivateRuntimeFolder("qvn-objects", "-objects", error);
  if (folder.empty()) std::fprintf(stderr, "TSLY4: %s\n", error.c_str());
  return folder;
}

// The object's data as a server sent it, when it holds up: native bytes and
// a DIB presentation that can be drawn.
std::optional<obj::ObjectData> TakeObjectData(const std::string& path) {
  const auto bytes = obj::TakeTransferFile(TransferFolder(), path);
  auto data = bytes ? obj::DecodeObjectData(*bytes) : std::nullopt;
  if (!data || data->native.empty() || !qvn::ParseDib(data->presentation.data(), data->presentation.size()))
    return std::nullopt;
  return data;
}

// One server at work on one client item of a view.
struct Session {
  uint64_t serial = 0;  // names the session in deferred steps (an address may be used again)
  LayoutContext* context = nullptr;
  uint32_t document = 0;
  int32_t key = -1;
  uint32_t view = 0;
  uint32_t site = 0;  // the window the server's notifications come to
  std::string token;
  std::unique_ptr<qvn::AutomationProxy> proxy;
  int32_t pid = 0;
  bool inPlace = false;
  bool insideOut = false;
  std::function<void()> onChanged;
  QTimer* watch = nullptr;
  int focusTries = 0;  // watch ticks left to hand the view's focus on (HandFocusWhenShown)
};

std::vector<std::unique_ptr<Session>>& Sessions() {
  static std::vector<std::unique_ptr<Session>> sessions;
  return sessions;
}

Session* SessionOfDocument(uint32_t document) {
  for (const auto& s : Sessions())
    if (document && s->document == document) return s.get();
  return nullptr;
}

bool Live(const Session* session) {
  return std::any_of(Sessions().begin(), Sessions().end(), [&](const auto& s) { return s.get() == session; });
}

Session* BySerial(uint64_t serial) {
  for (const auto& s : Sessions())
    if (s->serial == serial) return s.get();
  return nullptr;
}

// Runs a step on the session from the event loop, when it still runs then.
void Later(const Session* s, void (*step)(Session*)) {
  const uint64_t serial = s->serial;
  QTimer::singleShot(0, QCoreApplication::instance(), [serial, step] {
    if (Session* live = BySerial(serial)) step(live);
  });
}

bool Call(Session& s, const char* member, const std::vector<qvn::AutoValue>& args, qvn::AutoValue* result = nullptr,
          int timeoutMs = kObjectCallTimeoutMs) {
  if (!s.proxy) return false;
  try {
    s.proxy->setCallTimeout(timeoutMs);
    const qvn::AutoValue r = s.proxy->call(member, args);
    if (result) *result = r;
    return true;
  } catch (const qvn::AutomationError& e) {
    std::fprintf(stderr, "TSLY4: the object's program failed (%s): %s\n", member, e.what());
    return false;
  }
}

void TellLater(uint32_t view, const char* text) {
  const std::string message = text;
  QTimer::singleShot(0, QCoreApplication::instance(), [view, message] {
    EngineShowMessage(qvn::IsWindow(view) ? view : 0, message.c_str(), Caption(), qvn::MB_OK, qvn::MB_ICONEXCLAMATION);
  });
}

// Ends the session: the server is told to close (unless it failed), let go,
// and ended at once when it failed or does not answer the close (stopped or
// busy: it would not go by itself). The changes taken stay. A close that
// goes unanswered is told to the user, as a failure while editing is,
// except when the editor's run ends.
void End(Session* session, bool failed, bool runEnds = false) {
  if (!Live(session)) return;
  auto& all = Sessions();
  const auto it = std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.get() == session; });
  std::unique_ptr<Session> s = std::move(*it);
  all.erase(it);
  if (s->watch) {
    s->watch->stop();
    s->watch->deleteLater();
  }
  bool unanswered = false;
  if (s->proxy) {
    unanswered = !failed && !Call(*s, "Close", {});
    s->proxy->release();
    if ((failed || unanswered) && s->pid) qvn::KillProcess(s->pid);
  }
  if (s->site && qvn::IsWindow(s->site)) qvn::DestroyWindow(s->site);
  if (unanswered && !runEnds) TellLater(s->view, EditingEndedText());
}

// The server failed while editing: the session ends, the user is told.
void Fail(Session* s) {
  if (!Live(s)) return;
  const uint32_t view = s->view;
  End(s, true);
  TellLater(view, EditingEndedText());
}

uint32_t NativeWindowOf(uint32_t view) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return 0;
  QWidget* w = qvn::WidgetFromHandle(view);
  return w ? static_cast<uint32_t>(w->winId()) : 0;
}

// The window another program keeps inside the view's native window: the
// in-place window of the active item (the view's own native children are
// windows of this process). The topmost mapped one; 0 for none.
uint32_t ForeignChildOf(xcb_connection_t* c, uint32_t parent) {
  std::set<uint32_t> own;
  for (QWindow* w : QGuiApplication::allWindows())
    if (w->handle() && w->type() != Qt::ForeignWindow) own.insert(static_cast<uint32_t>(w->winId()));
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
  if (!tree) return 0;
  uint32_t found = 0;
  const xcb_window_t* kids = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {  // bottom to top
    if (own.count(kids[i])) continue;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
    if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) found = kids[i];
    std::free(a);
  }
  std::free(tree);
  return found;
}

// CanActivate: in place while the view shows (the document itself is never
// active in place here).
bool CanActivate(uint32_t view) { return qvn::IsWindowVisible(view) && NativeWindowOf(view) != 0; }

CntrItem* RecordOnPage(const LayoutContext* context, int32_t key) {
  LayoutPage* page = context ? LayoutCurrentPage(const_cast<LayoutContext*>(context)) : nullptr;
  for (const ItemNode* node = page ? ListFromId(page->items) : nullptr; node; node = ListNext(node)) {
    ItemHeader* item = ListItem(node);
    if (item && item->kind == kItemCntr && reinterpret_cast<CntrItem*>(item)->clientKey == key)
      return reinterpret_cast<CntrItem*>(item);
  }
  return nullptr;
}

CTsy2CntrItem* ItemOf(const Session& s) {
  ClientItems* store = ClientStore(s.document);
  return store ? store->Find(s.key) : nullptr;
}

std::vector<qvn::AutoValue> RectArgs(const Rect32& r) { return {r.left, r.top, r.right, r.bottom}; }

// OnChange: the new native data and presentation go into the object, the
// layout is modified, the records of the current page with the key are
// drawn anew in every view.
void OnChange(Session& s, const obj::ObjectData& data) {
  CTsy2CntrItem* item = ItemOf(s);
  if (!item) return;
  item->TakeChange(data.native, data.presentation);
  LayoutSetModified(s.context, 1);
  LayoutPage* page = LayoutCurrentPage(s.context);
  for (const ItemNode* node = page ? ListFromId(page->items) : nullptr; node; node = ListNext(node)) {
    ItemHeader* record = ListItem(node);
    if (record && record->kind == kItemCntr && reinterpret_cast<CntrItem*>(record)->clientKey == s.key)
      ItemInvalidate(s.context, record);
  }
  qvn::InvalidateRect(s.view, nullptr, false);
  if (s.onChanged) s.onChanged();
}

intptr_t SiteProc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg != qvn::WM_COPYDATA) return qvn::DefWindowProc(hwnd, msg, wParam, lParam);
  Session* s = nullptr;
  for (const auto& each : Sessions())
    if (each->site == hwnd) s = each.get();
  const auto* cds = reinterpret_cast<const qvn::COPYDATASTRUCT*>(lParam);
  if (!s || !cds) return 0;
  const std::string text(static_cast<const char*>(cds->lpData), cds->cbData);
  const size_t newline = text.find('\n');
  const std::string token = text.substr(0, newline);
  if (token != s->token) return 0;  // not from this session's server
  if (cds->dwData == obj::kObjectClosed) {
    Later(s, [](Session* live) { End(live, false); });
    return 1;
  }
  if (cds->dwData != obj::kObjectChanged || newline == std::string::npos) return 0;
  const auto data = TakeObjectData(text.substr(newline + 1));
  if (!data) {
    // What the server sent does not hold up: the object stays as it was.
    Later(s, Fail);
    return 0;
  }
  OnChange(*s, *data);
  return 1;
}

uint32_t MakeSite() {
  static const bool registered = [] {
    qvn::WindowClass cls;
    cls.proc = SiteProc;
    return qvn::RegisterWindowClass(kSiteClass, cls);
  }();
  return registered ? qvn::CreateWindowExA(0, kSiteClass, "", 0, 0, 0, 1, 1, 0, 0) : 0;
}

// Starts the class's server and attaches it to a notification window.
std::unique_ptr<Session> Start(LayoutContext* context, const ObjectClass& cls, uint32_t view) {
  static uint64_t serials = 0;
  auto s = std::make_unique<Session>();
  s->serial = ++serials;
  s->context = context;
  ClientStoreOf(context);  // the document's store, made on first need
  s->document = context->document;
  s->view = view;
  s->insideOut = (ObjectMiscStatus(cls.clsid) & obj::kMiscInsideOut) != 0;
  s->site = MakeSite();
  if (!s->site) return nullptr;
  const quint64 a = QRandomGenerator::system()->generate64(), b = QRandomGenerator::system()->generate64();
  char token[33];
  std::snprintf(token, sizeof token, "%016llx%016llx", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b));
  s->token = token;
  try {
    s->proxy = qvn::AutomationProxy::Create(cls.progId, kObjectStartTimeoutMs);
    s->pid = s->proxy->serverProcess();
  } catch (const qvn::AutomationError& e) {
    std::fprintf(stderr, "TSLY4: the object's program did not start: %s\n", e.what());
    qvn::DestroyWindow(s->site);
    return nullptr;
  }
  if (!Call(*s, "Attach", {s->token, static_cast<int32_t>(s->site)})) {
    qvn::KillProcess(s->pid);
    s->proxy->release();
    qvn::DestroyWindow(s->site);
    return nullptr;
  }
  return s;
}

// The X input focus to the window of the session's item in place; false
// when it has none mapped.
bool GiveFocus(const Session& s) {
  const uint32_t parent = s.inPlace ? NativeWindowOf(s.view) : 0;
  auto* x11 = parent && qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  const uint32_t child = c ? ForeignChildOf(c, parent) : 0;
  if (!child) return false;
  // The view's process moves the X focus itself, at the server's current
  // time: a request with a stale event time (which is what a toolkit's own
  // activation carries) is dropped by the X server once the focus has
  // moved later than that, and a call over the bus would add a round trip
  // and a wait inside the focus change. The window is a child of ours, so
  // nothing else of the desktop can be named here. Checked, so that a
  // window unmapped meanwhile is an answer rather than a stray error.
  xcb_generic_error_t* error =
      xcb_request_check(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, child, XCB_CURRENT_TIME));
  const bool given = error == nullptr;
  std::free(error);
  return given;
}

// The item was activated in place while the view had the focus: the focus
// goes on to the item's window as soon as the program has mapped it (after
// its answer to the verb), as the view's WM_SETFOCUS hands it; the watch
// tries again for a while.
void TryHandFocus(Session& s) {
  if (s.focusTries <= 0) return;
  if (qvn::GetFocus() != s.view || GiveFocus(s)) {
    s.focusTries = 0;  // given, or the focus went elsewhere meanwhile
  } else {
    --s.focusTries;
  }
}

void HandFocusWhenShown(Session& s) {
  s.focusTries = s.inPlace && qvn::GetFocus() == s.view ? kFocusTries : 0;
  TryHandFocus(s);
}

// The keyboard focus that comes back to the view's top-level window straight
// from a window inside it (a window manager focuses the frame on a click in
// the object's window or on the frame's title) makes no focus change for
// the toolkit: the view stays the focus widget throughout and gets no
// WM_SETFOCUS. The X server's own notice is watched instead, and the focus
// handed on as WM_SETFOCUS hands it.
class FocusReturnWatch final : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    if ((e->response_type & 0x7F) != XCB_FOCUS_IN) return false;
    const auto* f = static_cast<const xcb_focus_in_event_t*>(message);
    if (f->detail != XCB_NOTIFY_DETAIL_INFERIOR || f->mode != XCB_NOTIFY_MODE_NORMAL) return false;
    for (const auto& s : Sessions()) {
      QWidget* view = s->inPlace ? qvn::WidgetFromHandle(s->view) : nullptr;
      if (!view || !view->window()->windowHandle() || view->window()->winId() != f->event) continue;
      const uint64_t serial = s->serial;
      QTimer::singleShot(0, QCoreApplication::instance(), [serial] {
        const Session* live = BySerial(serial);
        if (live && qvn::GetFocus() == live->view) GiveFocus(*live);
      });
    }
    return false;
  }
};

void WatchFocusReturn() {
  static FocusReturnWatch* watch = nullptr;
  if (watch || !QCoreApplication::instance() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  watch = new FocusReturnWatch;  // lives as long as the process
  QCoreApplication::instance()->installNativeEventFilter(watch);
}

// The session runs: watched for the server's end.
Session* Keep(std::unique_ptr<Session> session) {
  Session* s = session.get();
  Sessions().push_back(std::move(session));
  WatchFocusReturn();
  s->watch = new QTimer;
  QObject::connect(s->watch, &QTimer::timeout, [s] {
    if (!Live(s)) return;
    if (qvn::WaitForProcess(s->pid, 0).state == qvn::ProcessWait::State::Exited) {
      Fail(s);
      return;
    }
    TryHandFocus(*s);
  });
  s->watch->start(kWatchMs);
  return s;
}

// OnGetItemPosition: the item's device rectangle in the view now.
Rect32 ItemDeviceRect(const Session& s) {
  const CTsy2CntrItem* item = ItemOf(s);
  return DeviceFromPosition(item ? item->position : Rect32{200, 200, 600, 600}, PositionMetricsOf(s.context, s.view));
}

// The item takes its record's rectangle on the screen (OnChangeItemPosition)
// and the server's window moves there.
bool PlaceAtRecord(Session& s) {
  CTsy2CntrItem* item = ItemOf(s);
  CntrItem* record = RecordOnPage(s.context, s.key);
  if (!item || !record) return false;
  Rect32 screen{};
  ItemScreenRect(s.context, &record->header, &screen);
  const ItemPositionMetrics m = PositionMetricsOf(s.context, s.view);
  const Rect32 device{screen.left - m.scrollX, screen.top - m.scrollY, screen.right - m.scrollX,
                      screen.bottom - m.scrollY};
  item->position = PositionFromDevice(device, m);
  return Call(s, "SetRect", RectArgs(ItemDeviceRect(s)));
}

// Shows the object with the verb: in place in the view when it can be.
bool Show(Session& s, int32_t verb) {
  const uint32_t parent = CanActivate(s.view) ? NativeWindowOf(s.view) : 0;
  s.inPlace = parent != 0;
  std::vector<qvn::AutoValue> args{verb, static_cast<int32_t>(parent)};
  for (const qvn::AutoValue& v : RectArgs(ItemDeviceRect(s))) args.push_back(v);
  return Call(s, "DoVerb", args);
}

}  // namespace

// ---- Position units ----------------------------------------------------------

ItemPositionMetrics PositionMetricsOf(const LayoutContext* context, uint32_t view) {
  ItemPositionMetrics m;
  if (!context) return m;
  m.zoom = context->zoom > 0 ? context->zoom : 100;
  const uint32_t dc = view ? qvn::GetDC(view) : 0;
  if (dc) {
    m.dpi = qvn::GetDeviceCaps(dc, qvn::LOGPIXELSX);
    qvn::ReleaseDC(view, dc);
  }
  if (m.dpi <= 0) m.dpi = 96;
  m.scrollX = view ? qvn::GetScrollPos(view, qvn::SB_HORZ) : context->scrollX;
  m.scrollY = view ? qvn::GetScrollPos(view, qvn::SB_VERT) : context->scrollY;
  m.margin = context->printing ? 0 : context->noSelectionMarks ? 5 : context->rulersShown ? 20 : 10;
  return m;
}

Rect32 PositionFromDevice(const Rect32& d, const ItemPositionMetrics& m) {
  const auto to = [&](int32_t device, int32_t scroll) {
    return static_cast<int32_t>((int64_t(scroll) + device - m.margin) * 25400 / m.zoom / m.dpi);
  };
  return {to(d.left, m.scrollX), to(d.top, m.scrollY), to(d.right, m.scrollX), to(d.bottom, m.scrollY)};
}

Rect32 DeviceFromPosition(const Rect32& p, const ItemPositionMetrics& m) {
  const auto to = [&](int32_t position, int32_t scroll) {
    return static_cast<int32_t>(int64_t(position) * m.dpi * m.zoom / 25400 + m.margin - scroll);
  };
  return {to(p.left, m.scrollX), to(p.top, m.scrollY), to(p.right, m.scrollX), to(p.bottom, m.scrollY)};
}

// ---- Registered classes -------------------------------------------------------

std::optional<ObjectClass> RegisteredObjectClass(const std::string& clsid) {
  qvn::RegKey key;
  if (clsid.empty() || qvn::RegKey::Open(qvn::RegRoot::ClassesRoot, "CLSID\\" + clsid, key) != qvn::RegStatus::Ok)
    return std::nullopt;
  ObjectClass cls{clsid, {}, {}};
  qvn::RegKey sub;
  std::string program;
  if (key.ReadString("", cls.name) != qvn::RegStatus::Ok) cls.name.clear();
  if (key.OpenSub("ProgID", sub) != qvn::RegStatus::Ok || sub.ReadString("", cls.progId) != qvn::RegStatus::Ok ||
      cls.progId.empty() || key.OpenSub("LocalServer32", sub) != qvn::RegStatus::Ok ||
      sub.ReadString("", program) != qvn::RegStatus::Ok || program.empty())
    return std::nullopt;
  if (cls.name.empty()) cls.name = cls.progId;
  return cls;
}

std::vector<ObjectClass> InsertableObjectClasses() {
  std::vector<ObjectClass> out;
  qvn::RegKey root;
  std::vector<std::string> names;
  if (qvn::RegKey::Open(qvn::RegRoot::ClassesRoot, "CLSID", root) != qvn::RegStatus::Ok ||
      root.SubKeyNames(names) != qvn::RegStatus::Ok)
    return out;
  for (const std::string& clsid : names) {
    if (!root.SubKeyExists(clsid + "\\Insertable")) continue;
    if (auto cls = RegisteredObjectClass(clsid)) out.push_back(std::move(*cls));
  }
  std::stable_sort(out.begin(), out.end(), [](const ObjectClass& a, const ObjectClass& b) { return a.name < b.name; });
  return out;
}

uint32_t ObjectMiscStatus(const std::string& clsid) {
  qvn::RegKey key;
  std::string text;
  if (qvn::RegKey::Open(qvn::RegRoot::ClassesRoot, "CLSID\\" + clsid + "\\MiscStatus", key) != qvn::RegStatus::Ok ||
      key.ReadString("", text) != qvn::RegStatus::Ok)
    return 0;
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// ---- The container ----------------------------------------------------------------

bool InsertNewObject(LayoutContext* context, const ObjectClass& cls, Handle32 view, std::function<void()> onChanged) {
  if (!context || !LayoutCurrentPage(context)) return false;
  qvn::WaitCursor wait;
  const auto failed = [&] {
    EngineShowMessage(view, CreationFailedText(), Caption(), qvn::MB_OK, qvn::MB_ICONEXCLAMATION);
    return false;
  };
  const auto clsidBytes = ClassIdBytes(cls.clsid);
  if (!clsidBytes) return failed();
  // One item is active in a view: the one before is closed first.
  if (Session* before = SessionOfDocument(context->document)) End(before, false);
  std::unique_ptr<Session> s = Start(context, cls, view);
  qvn::AutoValue path;
  if (!s) return failed();
  std::optional<obj::ObjectData> data;
  if (Call(*s, "InitNew", {}, nullptr, kObjectStartTimeoutMs) &&
      Call(*s, "Save", {}, &path, kObjectStartTimeoutMs))
    data = TakeObjectData(qvn::AutoToString(path));
  Session* kept = Keep(std::move(s));
  // Shown first so that its program opens for editing, then inserted.
  if (!data || !Show(*kept, obj::kVerbShow)) {
    End(kept, true);
    return failed();
  }
  kept->onChanged = std::move(onChanged);
  UndoBegin(context, kUndoInsertObject);
  ClientItems& store = ClientStoreOf(context);
  store.Collect();
  CTsy2CntrItem* item = store.Add(StorageOfObject(*clsidBytes, data->native, data->presentation));
  if (!item || !InsertClientItem(context, item)) {
    if (item) store.Collect();
    End(kept, false);
    return failed();
  }
  kept->key = item->key;
  if (!PlaceAtRecord(*kept)) {
    Fail(kept);
  } else {
    HandFocusWhenShown(*kept);
  }
  qvn::InvalidateRect(view, nullptr, false);
  return true;
}

bool ActivateSelectedItem(LayoutContext* context, Handle32 view, std::function<void()> onChanged) {
  CTsy2CntrItem* item = GetSelectedClientItem(context);
  if (!item) return false;
  const std::optional<ObjectClass> cls = RegisteredObjectClass(item->ClassId());
  if (!cls) {
    EngineShowMessage(view, NotRegisteredText(), Caption(), qvn::MB_OK, qvn::MB_ICONINFORMATION);
    return true;
  }
  if (Session* active = SessionOfDocument(context->document)) {
    if (active->key == item->key) {
      // Already open: it comes to the record again.
      if (!PlaceAtRecord(*active) || !Show(*active, obj::kVerbPrimary)) {
        Fail(active);
      } else {
        HandFocusWhenShown(*active);
      }
      return true;
    }
    End(active, false);  // OnActivate: the other item of the view closes
  }
  qvn::WaitCursor wait;
  std::unique_ptr<Session> s = Start(context, *cls, view);
  bool loaded = false;
  if (s) {
    s->key = item->key;
    s->onChanged = std::move(onChanged);
    const std::string path = obj::WriteTransferFile(TransferFolder(), item->Native());
    loaded = !path.empty() && Call(*s, "Load", {path}, nullptr, kObjectStartTimeoutMs);
    if (!path.empty()) std::remove(path.c_str());  // taken, or not wanted any more
  }
  Session* kept = s ? Keep(std::move(s)) : nullptr;
  if (!kept || !loaded || !Show(*kept, obj::kVerbPrimary) || !PlaceAtRecord(*kept)) {
    if (kept) End(kept, true);
    EngineShowMessage(view, ActivationFailedText(), Caption(), qvn::MB_OK, qvn::MB_ICONEXCLAMATION);
    return true;
  }
  HandFocusWhenShown(*kept);
  return true;
}

CTsy2CntrItem* GetActiveItem(const LayoutContext* context) {
  const Session* s = context ? SessionOfDocument(context->document) : nullptr;
  return s ? ItemOf(*s) : nullptr;
}

bool DeactivateActiveItem(const LayoutContext* context) {
  Session* s = context ? SessionOfDocument(context->document) : nullptr;
  if (!s) return false;
  // OnDeactivateUI: an inside-out object is hidden.
  if (s->insideOut && !Call(*s, "DoVerb", {obj::kVerbHide, 0, 0, 0, 0, 0})) {
    Fail(s);
    return true;
  }
  End(s, false);
  return true;
}

bool FocusActiveItem(const LayoutContext* context) {
  const Session* s = context ? SessionOfDocument(context->document) : nullptr;
  return s && GiveFocus(*s);
}

void UpdateActiveItemRect(const LayoutContext* context) {
  Session* s = context ? SessionOfDocument(context->document) : nullptr;
  if (s && s->inPlace && !Call(*s, "SetRect", RectArgs(ItemDeviceRect(*s)))) Fail(s);
}

void CheckActiveItem(const LayoutContext* context) {
  Session* s = context ? SessionOfDocument(context->document) : nullptr;
  if (!s || s->key < 0 || RecordOnPage(context, s->key)) return;
  Later(s, [](Session* live) { End(live, false); });
}

void CloseObjectSessions(uint32_t document, bool runEnds) {
  while (Session* s = SessionOfDocument(document)) End(s, false, runEnds);
}

}  // namespace tsly
