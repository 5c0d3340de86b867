// Windows across processes: the process's bus node (incoming messages), the
// session-wide registry of published windows, and sending and posting to
// windows of other processes.
#include "qvn/ui/bus.h"

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QEventLoop>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "qvn/memory/handles.h"
#include "qvn/ui/app.h"
#include "ui/bus_internal.h"
#include "ui/names_store.h"

namespace qvn {

namespace {

constexpr char kWindowsPath[] = "/windows";
constexpr char kWindowsInterface[] = "org.halvernbrastel.Qvn.Windows";
constexpr int kQueryTimeoutMs = 5000;  // asking a peer whether a window lives

std::atomic<BusDeliveryHook> g_hook{nullptr};

int32_t SelfPid() { return static_cast<int32_t>(::getpid()); }

bool IsWidgetHere(uint32_t hwnd) { return WidgetFromHandle(hwnd) != nullptr; }

// The messages beyond the four every window takes that owners declared,
// by window.
std::map<uint32_t, std::set<uint32_t>>& Declared() {
  static auto* m = new std::map<uint32_t, std::set<uint32_t>>;
  return *m;
}

intptr_t Deliver(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  BusDeliveryHook hook = g_hook.load();
  if (!hook || !IsWidgetHere(hwnd)) return 0;
  try {
    return hook(hwnd, msg, wParam, lParam);
  } catch (...) {
    std::fprintf(stderr, "qvn: a window's message handler failed (message 0x%x)\n", msg);
    return 0;
  }
}

}  // namespace

bool BusAcceptMessages(uint32_t hwnd, std::initializer_list<uint32_t> messages) {
  QWidget* w = WidgetFromHandle(hwnd);
  if (!w) return false;
  for (uint32_t msg : messages) {
    if (msg > 0xFFFF) return false;
  }
  auto& declared = Declared();
  if (!declared.count(hwnd)) {
    QObject::connect(w, &QObject::destroyed, [hwnd] { Declared().erase(hwnd); });
  }
  declared[hwnd].insert(messages.begin(), messages.end());
  return true;
}

// Only values cross, and system messages that carry pointers cannot be
// marshalled; so beyond the four harmless ones a window takes from outside
// only what its owner said it handles as values. A close from outside
// reaches top-level windows only: a child window (the editor's view inside
// its frame) lives and dies with its parent.
bool BusAcceptsMessage(uint32_t hwnd, uint32_t msg) {
  const QWidget* w = WidgetFromHandle(hwnd);
  if (!w) return false;
  if (msg == kBusMsgNull || msg == kBusMsgCommand || msg == kBusMsgCopyData) return true;
  if (msg == kBusMsgClose && w->isWindow()) return true;
  const auto& declared = Declared();
  auto it = declared.find(hwnd);
  return it != declared.end() && it->second.count(msg) != 0;
}

int32_t BusReceiveMessage(uint32_t hwnd, uint32_t msg, uint32_t wParam, int32_t lParam) {
  // WM_COPYDATA comes only through its own call, with its block.
  if (KindOfHandle(hwnd) != HandleKind::Window || msg == kBusMsgCopyData || !BusAcceptsMessage(hwnd, msg)) return 0;
  return static_cast<int32_t>(Deliver(hwnd, msg, wParam, lParam));
}

int32_t BusReceiveCopyData(uint32_t hwnd, uint32_t wParam, uint32_t dwData, const void* bytes, uint64_t size) {
  if (KindOfHandle(hwnd) != HandleKind::Window || size > kBusMaxCopyDataBytes || (size && !bytes)) return 0;
  CopyDataStruct cds{dwData, static_cast<uint32_t>(size), size ? bytes : nullptr};
  return static_cast<int32_t>(Deliver(hwnd, kBusMsgCopyData, wParam, reinterpret_cast<intptr_t>(&cds)));
}

// ---------------------------------------------------------------------------
// The bus node: what other processes call on this one.

namespace {
// After a reconnection: this process's windows under its new connection.
void RepublishLocalWindows();
}  // namespace

namespace ui {

class BusNode : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.halvernbrastel.Qvn.Windows")

 public:
  using QObject::QObject;

 public Q_SLOTS:
  int Send(uint hwnd, uint msg, uint wParam, int lParam) { return BusReceiveMessage(hwnd, msg, wParam, lParam); }

  Q_NOREPLY void Post(uint hwnd, uint msg, uint wParam, int lParam) {
    // Handled from the event loop like any posted message, not inside the
    // bus's delivery.
    QTimer::singleShot(0, QCoreApplication::instance(), [=] { BusReceiveMessage(hwnd, msg, wParam, lParam); });
  }

  int CopyData(uint hwnd, uint wParam, uint dwData, const QByteArray& bytes) {
    return BusReceiveCopyData(hwnd, wParam, dwData, bytes.constData(), static_cast<uint64_t>(bytes.size()));
  }

  bool IsWindow(uint hwnd) { return IsWidgetHere(hwnd); }
};

namespace {

// Questions to the bus daemon itself (names, owners): it answers at once, so
// a longer wait means the connection is in trouble; no wait on the close
// path may last long.
constexpr int kDaemonTimeoutMs = 3000;
// How often the connection is checked: a process that lost it is back on
// the bus, under its name and with its windows, within a second.
constexpr int kWatchMs = 250;
// libdbus stops reading a connection while the messages it read and has not
// yet freed exceed its limit (63 MiB unless told); QtDBus then cannot take
// up reading again when such a message is freed on the user-interface
// thread, so one block of that size from a raw call would cut the process
// off the bus for good. Above anything the bus queues for a connection
// (1 GB on the session bus), reading never stops; the node itself refuses
// blocks above kBusMaxCopyDataBytes.
constexpr long kReceiveLimitBytes = 2L << 30;

struct BusState {
  bool tried = false;
  bool reconnecting = false;
  QDBusConnection* conn = nullptr;  // the same object across reconnections
  QString busId;
  int generation = 0;
  std::vector<std::function<void(QDBusConnection&)>> onReconnect;
};

BusState& State() {
  static auto* s = new BusState;
  return *s;
}

void RaiseReceiveLimit(QDBusConnection& conn) {
  // Qt links libdbus; the one setting needs no headers of its own.
  using SetLimitFn = void (*)(void* connection, long size);
  static const auto setLimit =
      reinterpret_cast<SetLimitFn>(::dlsym(RTLD_DEFAULT, "dbus_connection_set_max_received_size"));
  if (setLimit && conn.internalPointer()) setLimit(conn.internalPointer(), kReceiveLimitBytes);
}

// Serves the window interface on a fresh connection under this process's
// name; false when the bus refuses either (said on standard error when
// `report`: a reconnection is retried quietly).
bool Serve(QDBusConnection& conn, bool report) {
  static BusNode* node = new BusNode(QCoreApplication::instance());
  RaiseReceiveLimit(conn);
  conn.interface()->setTimeout(kDaemonTimeoutMs);
  if (!conn.registerObject(kWindowsPath, node, QDBusConnection::ExportAllSlots) ||
      !conn.registerService(ServiceNameOf(SelfPid()))) {
    if (report) {
      std::fprintf(stderr, "qvn: cannot serve windows on the session bus: %s\n",
                   qPrintable(conn.lastError().message()));
    }
    conn.unregisterObject(kWindowsPath);
    return false;
  }
  return true;
}

// A connection that was lost is replaced: a new one under the same process
// name, the windows published again, and the other users of the connection
// told. Tried again at the next check while the bus refuses.
void Reconnect() {
  BusState& s = State();
  if (!s.conn || s.reconnecting || s.conn->isConnected() || QCoreApplication::closingDown()) return;
  s.reconnecting = true;
  QDBusConnection fresh =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("qvn-bus-%1").arg(++s.generation));
  if (fresh.isConnected() && Serve(fresh, false)) {
    const QString old = s.conn->name();
    *s.conn = fresh;
    if (old.startsWith(QLatin1String("qvn-bus-"))) QDBusConnection::disconnectFromBus(old);
    std::fprintf(stderr, "qvn: the session bus connection was lost; connected again\n");
    RepublishLocalWindows();
    for (const auto& handler : s.onReconnect) handler(*s.conn);
  } else {
    QDBusConnection::disconnectFromBus(fresh.name());
  }
  s.reconnecting = false;
}

}  // namespace

QString ServiceNameOf(int32_t pid) { return QString::fromLatin1(kBusServicePrefix) + QString::number(pid); }

QDBusConnection* BusConnection() {
  BusState& s = State();
  if (s.tried) {
    if (s.conn && !s.conn->isConnected()) Reconnect();
    return s.conn;
  }
  s.tried = true;
  if (!EnsureApplication()) return nullptr;
  auto* conn = new QDBusConnection(QDBusConnection::sessionBus());
  if (!conn->isConnected() || !Serve(*conn, true)) {
    delete conn;
    return nullptr;
  }
  QDBusMessage getId = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetId");
  QDBusReply<QString> id = conn->call(getId, QDBus::Block, kDaemonTimeoutMs);
  s.busId = id.isValid() ? id.value() : QString();
  s.conn = conn;
  auto* watch = new QTimer(QCoreApplication::instance());
  QObject::connect(watch, &QTimer::timeout, watch, &Reconnect);
  watch->start(kWatchMs);
  return conn;
}

void OnBusReconnected(std::function<void(QDBusConnection&)> handler) {
  State().onReconnect.push_back(std::move(handler));
}

QString VerifiedPeerOf(int32_t pid) {
  QDBusConnection* conn = BusConnection();
  if (!conn || pid <= 0) return {};
  QDBusConnectionInterface* bus = conn->interface();
  QDBusReply<QString> owner = bus->serviceOwner(ServiceNameOf(pid));
  if (!owner.isValid()) return {};
  QDBusReply<uint> ownerPid = bus->servicePid(owner.value());
  if (!ownerPid.isValid() || static_cast<int32_t>(ownerPid.value()) != pid) return {};
  return owner.value();
}

std::optional<QDBusMessage> CallServing(const QDBusMessage& call, int timeoutMs) {
  QDBusConnection* conn = BusConnection();
  if (!conn) return std::nullopt;
  QDBusMessage msg = call;
  msg.setAutoStartService(false);
  QDBusPendingCall pending = conn->asyncCall(msg, std::max(timeoutMs, 1));
  if (!pending.isFinished()) {
    QDBusPendingCallWatcher watcher(pending);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    QTimer guard;  // the bus's own timeout ends the call; this only backs it up
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(std::max(timeoutMs, 1) + 2000);
    if (!pending.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  if (!pending.isFinished()) return std::nullopt;
  return pending.reply();
}

}  // namespace ui

// ---------------------------------------------------------------------------
// The registry of published windows: table "windows-<bus id>", one line per
// window: "<hwnd> <pid> <owner's unique bus name> <rank> <visible> <left>
// <top> <width> <height> <title>" (hwnd and title in hex, the rest decimal).

namespace {

struct Entry {
  BusWindowInfo info;
  std::string owner;  // unique bus name of the owning process
  uint64_t rank = 0;  // activation time; larger is nearer the top
};

// What this process has published, so that it works without a bus too.
std::map<uint32_t, Entry>& LocalEntries() {
  static auto* m = new std::map<uint32_t, Entry>;
  return *m;
}

uint64_t NowRank() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);  // one clock for every process of the machine
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

std::string TableName() {
  std::string id = ui::State().busId.toStdString();
  for (char& c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return "windows-" + (id.empty() ? std::string("bus") : id);
}

std::string FormatEntry(const Entry& e) {
  char head[160];
  const BusWindowState& st = e.info.state;
  std::snprintf(head, sizeof head, "%x %d %s %llu %d %d %d %d %d ", e.info.hwnd, e.info.pid, e.owner.c_str(),
                static_cast<unsigned long long>(e.rank), st.visible ? 1 : 0, st.left, st.top, st.width, st.height);
  return head + ui::HexEncode(st.titleSjis) + "\n";
}

bool ParseEntry(const std::string& line, Entry& e) {
  unsigned hwnd = 0;
  int pid = 0, visible = 0, left = 0, top = 0, width = 0, height = 0;
  unsigned long long rank = 0;
  char owner[64];
  int used = 0;
  if (std::sscanf(line.c_str(), "%x %d %63s %llu %d %d %d %d %d %n", &hwnd, &pid, owner, &rank, &visible, &left,
                  &top, &width, &height, &used) != 9) {
    return false;
  }
  if (KindOfHandle(hwnd) != HandleKind::Window || pid <= 0 || owner[0] != ':') return false;
  e.info.hwnd = hwnd;
  e.info.pid = pid;
  e.owner = owner;
  e.rank = rank;
  e.info.state.visible = visible != 0;
  e.info.state.left = left;
  e.info.state.top = top;
  e.info.state.width = width;
  e.info.state.height = height;
  return ui::HexDecode(line.substr(static_cast<size_t>(used)), e.info.state.titleSjis);
}

std::vector<Entry> ParseTable(const std::string& table) {
  std::vector<Entry> out;
  size_t pos = 0;
  while (pos < table.size()) {
    const size_t end = table.find('\n', pos);
    if (end == std::string::npos) break;
    Entry e;
    if (ParseEntry(table.substr(pos, end - pos), e)) out.push_back(std::move(e));
    pos = end + 1;
  }
  return out;
}

// The unique names on the bus right now: an entry lives while its owner does.
QSet<QString> LiveOwners(QDBusConnection* conn) {
  QDBusReply<QStringList> names = conn->interface()->registeredServiceNames();
  QSet<QString> set;
  if (names.isValid()) {
    for (const QString& n : names.value()) {
      if (n.startsWith(':')) set.insert(n);
    }
  }
  return set;
}

// Rewrites the registry: entries of gone owners dropped, then `change` applied.
void EditRegistry(const std::function<void(std::vector<Entry>&)>& change) {
  QDBusConnection* conn = ui::BusConnection();
  if (!conn) return;
  const QSet<QString> live = LiveOwners(conn);
  ui::EditSessionTable(TableName(), [&](std::string& table) {
    std::vector<Entry> entries = ParseTable(table);
    std::erase_if(entries, [&](const Entry& e) { return !live.contains(QString::fromStdString(e.owner)); });
    change(entries);
    table.clear();
    for (const Entry& e : entries) table += FormatEntry(e);
    return true;
  });
}

void StoreLocal(const Entry& e) {
  EditRegistry([&](std::vector<Entry>& entries) {
    std::erase_if(entries, [&](const Entry& x) { return x.info.hwnd == e.info.hwnd; });
    entries.push_back(e);
  });
}

void RepublishLocalWindows() {
  QDBusConnection* conn = ui::BusConnection();
  if (!conn || LocalEntries().empty()) return;
  const std::string owner = conn->baseService().toStdString();
  for (auto& [hwnd, e] : LocalEntries()) e.owner = owner;
  EditRegistry([&](std::vector<Entry>& entries) {
    std::erase_if(entries, [&](const Entry& x) { return LocalEntries().count(x.info.hwnd) != 0; });
    for (const auto& [hwnd, e] : LocalEntries()) entries.push_back(e);
  });
}

// Every live published window, topmost first.
std::vector<Entry> LiveEntries() {
  std::vector<Entry> entries;
  QDBusConnection* conn = ui::BusConnection();
  std::string table;
  if (conn && ui::ReadSessionTable(TableName(), table)) {
    const QSet<QString> live = LiveOwners(conn);
    for (Entry& e : ParseTable(table)) {
      if (!live.contains(QString::fromStdString(e.owner))) continue;
      if (e.info.pid == SelfPid() && !IsWidgetHere(e.info.hwnd)) continue;
      entries.push_back(std::move(e));
    }
  } else {
    for (const auto& [hwnd, e] : LocalEntries()) entries.push_back(e);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.rank != b.rank ? a.rank > b.rank : a.info.hwnd > b.info.hwnd;
  });
  return entries;
}

std::optional<Entry> FindEntry(uint32_t hwnd) {
  for (Entry& e : LiveEntries()) {
    if (e.info.hwnd == hwnd) return std::move(e);
  }
  return std::nullopt;
}

}  // namespace

BusDeliveryHook SetBusDeliveryHook(BusDeliveryHook hook) { return g_hook.exchange(hook); }

bool BusAvailable() { return ui::BusConnection() != nullptr; }

bool BusPublishWindow(uint32_t hwnd, const BusWindowState& state) {
  QWidget* w = WidgetFromHandle(hwnd);
  if (!w) return false;
  auto& local = LocalEntries();
  auto it = local.find(hwnd);
  const bool isNew = it == local.end();
  Entry e;
  e.info.hwnd = hwnd;
  e.info.pid = SelfPid();
  e.info.state = state;
  e.rank = isNew ? NowRank() : it->second.rank;
  if (QDBusConnection* conn = ui::BusConnection()) e.owner = conn->baseService().toStdString();
  local[hwnd] = e;
  if (isNew) {
    QObject::connect(w, &QObject::destroyed, [hwnd] { BusWithdrawWindow(hwnd); });
  }
  StoreLocal(e);
  return true;
}

void BusWithdrawWindow(uint32_t hwnd) {
  if (!LocalEntries().erase(hwnd)) return;
  if (QCoreApplication::closingDown()) return;  // the bus entry goes with the process
  EditRegistry([&](std::vector<Entry>& entries) {
    std::erase_if(entries, [&](const Entry& x) { return x.info.hwnd == hwnd; });
  });
}

void BusActivateWindow(uint32_t hwnd) {
  auto& local = LocalEntries();
  auto it = local.find(hwnd);
  if (it == local.end()) return;
  it->second.rank = NowRank();
  StoreLocal(it->second);
}

std::vector<BusWindowInfo> BusEnumTopLevelWindows() {
  std::vector<BusWindowInfo> out;
  for (Entry& e : LiveEntries()) out.push_back(std::move(e.info));
  return out;
}

std::vector<uint32_t> BusFindWindowsByTitlePrefix(std::string_view prefixSjis, size_t maxCount) {
  std::vector<uint32_t> out;
  for (const Entry& e : LiveEntries()) {
    if (out.size() >= maxCount) break;
    const std::string& title = e.info.state.titleSjis;
    if (title.size() >= prefixSjis.size() && title.compare(0, prefixSjis.size(), prefixSjis) == 0) {
      out.push_back(e.info.hwnd);
    }
  }
  return out;
}

uint32_t BusWindowFromPoint(int32_t x, int32_t y) {
  for (const Entry& e : LiveEntries()) {
    const BusWindowState& s = e.info.state;
    if (!s.visible || s.width <= 0 || s.height <= 0) continue;
    if (int64_t(x) >= s.left && int64_t(x) < int64_t(s.left) + s.width && int64_t(y) >= s.top &&
        int64_t(y) < int64_t(s.top) + s.height) {
      return e.info.hwnd;
    }
  }
  return 0;
}

int32_t BusWindowProcess(uint32_t hwnd) {
  if (KindOfHandle(hwnd) != HandleKind::Window) return 0;
  if (IsWidgetHere(hwnd)) return SelfPid();
  if (auto e = FindEntry(hwnd)) return e->info.pid;
  const int32_t pid = ui::ProcessOfWindowNumber(hwnd & 0x0FFFFFFFu);
  if (pid <= 0 || pid == SelfPid()) return 0;
  const QString peer = ui::VerifiedPeerOf(pid);
  if (peer.isEmpty()) return 0;
  QDBusMessage call = QDBusMessage::createMethodCall(peer, kWindowsPath, kWindowsInterface, "IsWindow");
  call << hwnd;
  auto reply = ui::CallServing(call, kQueryTimeoutMs);
  if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().size() != 1) return 0;
  return reply->arguments().first().toBool() ? pid : 0;
}

bool BusIsWindow(uint32_t hwnd) { return BusWindowProcess(hwnd) != 0; }

std::optional<std::string> BusWindowText(uint32_t hwnd) {
  if (auto e = FindEntry(hwnd)) return e->info.state.titleSjis;
  return std::nullopt;
}

namespace {

// The verified peer that owns a window of another process; empty when none.
QString PeerOfWindow(uint32_t hwnd) {
  if (KindOfHandle(hwnd) != HandleKind::Window) return {};
  const int32_t pid = ui::ProcessOfWindowNumber(hwnd & 0x0FFFFFFFu);
  if (pid <= 0 || pid == SelfPid()) return {};
  return ui::VerifiedPeerOf(pid);
}

int32_t IntReply(const std::optional<QDBusMessage>& reply) {
  if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().size() != 1) return 0;
  return reply->arguments().first().toInt();
}

}  // namespace

intptr_t BusSendMessage(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, int timeoutMs) {
  if (IsWidgetHere(hwnd)) return Deliver(hwnd, msg, wParam, lParam);
  if (msg == kBusMsgCopyData) {
    const auto* cds = reinterpret_cast<const CopyDataStruct*>(lParam);
    if (!cds || (cds->cbData && !cds->lpData)) return 0;
    return BusSendCopyData(hwnd, static_cast<uint32_t>(wParam), static_cast<uint32_t>(cds->dwData), cds->lpData,
                           cds->cbData, timeoutMs);
  }
  const QString peer = PeerOfWindow(hwnd);
  if (peer.isEmpty()) return 0;
  QDBusMessage call = QDBusMessage::createMethodCall(peer, kWindowsPath, kWindowsInterface, "Send");
  call << hwnd << msg << static_cast<uint32_t>(wParam) << static_cast<int32_t>(lParam);
  return IntReply(ui::CallServing(call, timeoutMs));
}

bool BusPostMessage(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == kBusMsgCopyData) return false;  // its bytes would be gone before it is read
  if (IsWidgetHere(hwnd)) {
    QTimer::singleShot(0, QCoreApplication::instance(), [=] { Deliver(hwnd, msg, wParam, lParam); });
    return true;
  }
  const QString peer = PeerOfWindow(hwnd);
  QDBusConnection* conn = ui::BusConnection();
  if (peer.isEmpty() || !conn) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(peer, kWindowsPath, kWindowsInterface, "Post");
  call << hwnd << msg << static_cast<uint32_t>(wParam) << static_cast<int32_t>(lParam);
  call.setAutoStartService(false);
  return conn->send(call);
}

int32_t BusSendCopyData(uint32_t hwnd, uint32_t fromHwnd, uint32_t dwData, const void* bytes, uint32_t size,
                        int timeoutMs) {
  if (size > kBusMaxCopyDataBytes) {
    std::fprintf(stderr, "qvn: a WM_COPYDATA block of %u bytes is refused: at most %u bytes cross between programs\n",
                 size, kBusMaxCopyDataBytes);
    return 0;
  }
  if (size && !bytes) return 0;
  if (IsWidgetHere(hwnd)) {
    CopyDataStruct cds{dwData, size, size ? bytes : nullptr};
    return static_cast<int32_t>(Deliver(hwnd, kBusMsgCopyData, fromHwnd, reinterpret_cast<intptr_t>(&cds)));
  }
  const QString peer = PeerOfWindow(hwnd);
  if (peer.isEmpty()) return 0;
  QDBusMessage call = QDBusMessage::createMethodCall(peer, kWindowsPath, kWindowsInterface, "CopyData");
  call << hwnd << fromHwnd << dwData
       << QByteArray(static_cast<const char*>(bytes), static_cast<qsizetype>(size));
  return IntReply(ui::CallServing(call, timeoutMs));
}

}  // namespace qvn

#include "bus.moc"
