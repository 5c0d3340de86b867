// Automation: class registration, the server's objects on the bus, and the
// client's proxy.
#include "qvn/ui/automation.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <map>

#include "qvn/settings/registry.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "ui/bus_internal.h"

namespace qvn {

namespace {

constexpr char kAutomationPath[] = "/automation";
constexpr char kFactoryInterface[] = "org.halvernbrastel.Qvn.ClassFactory";
constexpr char kObjectInterface[] = "org.halvernbrastel.Qvn.Automation";
constexpr char kErrorName[] = "org.halvernbrastel.Qvn.Automation.Error";
// Pause between two attempts of AutomationProxy::Create to reach the server it has just started.
constexpr int kStartPollMs = 50;

// ---- Values on the wire: int32 "i", boolean "b", string "s" (UTF-8). ----

QVariant ToWire(const AutoValue& v) {
  // The wire carries UTF-8 while the suite's strings are Shift-JIS, so text is converted on its
  // way out; FromWire does the reverse.
  if (auto* i = std::get_if<int32_t>(&v)) return QVariant::fromValue(*i);
  if (auto* b = std::get_if<bool>(&v)) return QVariant::fromValue(*b);
  if (auto* s = std::get_if<std::string>(&v)) return QString::fromStdString(SjisToUtf8(*s));
  return {};
}

QVariantList ListToWire(const std::vector<AutoValue>& values) {
  // Qt sends a QVariantList as "av", the signature that ListFromWire checks for on the other side.
  QVariantList out;
  for (const AutoValue& v : values) out.append(ToWire(v));
  return out;
}

// One received value; false for a type automation does not carry.
bool FromWire(QVariant v, AutoValue& out) {
  // One layer of variant wrapping is taken off here; a value still wrapped after that falls to the
  // default case and is refused.
  if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) {
    v = v.value<QDBusVariant>().variant();
  }
  // The type has to match exactly: a 64-bit integer, a double or a byte is refused rather than
  // narrowed to an int32.
  switch (v.userType()) {
    case QMetaType::Int: out = v.toInt(); return true;
    case QMetaType::Bool: out = v.toBool(); return true;
    case QMetaType::QString: out = Utf8ToSjisLossy(v.toString().toStdString()); return true;
    default: return false;
  }
}

// An "av" argument, as Qt hands it over (demarshalled or not).
bool ListFromWire(const QVariant& arg, std::vector<AutoValue>& out) {
  // When the result is false, out may hold the items read before the bad one, so callers use it
  // only after true.
  out.clear();
  if (arg.userType() == qMetaTypeId<QDBusArgument>()) {
    const QDBusArgument a = arg.value<QDBusArgument>();
    // The signature is checked before the array is opened, because reading a QDBusArgument as a
    // type it does not hold gives no usable values. An "as" or "ai" list is therefore refused even
    // though its items could be carried one by one.
    if (a.currentSignature() != QLatin1String("av")) return false;
    a.beginArray();
    while (!a.atEnd()) {
      QDBusVariant dv;
      a >> dv;
      AutoValue v;
      if (!FromWire(dv.variant(), v)) return false;
      out.push_back(std::move(v));
    }
    a.endArray();
    return true;
  }
  if (arg.userType() != QMetaType::QVariantList) return false;
  for (const QVariant& item : arg.toList()) {
    AutoValue v;
    if (!FromWire(item, v)) return false;
    out.push_back(std::move(v));
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Values

int32_t AutoToInt(const AutoValue& v) {
  if (auto* i = std::get_if<int32_t>(&v)) return *i;
  // True becomes -1, all bits set, as in the automation convention for booleans; AutoToBool
  // accepts any number other than 0 as true.
  if (auto* b = std::get_if<bool>(&v)) return *b ? -1 : 0;
  if (auto* s = std::get_if<std::string>(&v)) {
    if (s->empty()) throw AutomationError("type mismatch");
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(s->c_str(), &end, 10);
    // The whole text has to be one decimal number in the int32 range. "12" gives 12; "12x" leaves
    // end at the x and throws; "2147483648" parses as a long long but is one above INT32_MAX and
    // throws as well.
    if (*end || errno || n < INT32_MIN || n > INT32_MAX) throw AutomationError("type mismatch");
    return static_cast<int32_t>(n);
  }
  return 0;
}

// Text is judged by its number: "0" is false and "5" is true, while text that is no number throws
// the type mismatch of AutoToInt. An empty value counts as 0 and so as false.
bool AutoToBool(const AutoValue& v) { return AutoToInt(v) != 0; }

std::string AutoToString(const AutoValue& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
  if (auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  return {};
}

// ---------------------------------------------------------------------------
// Registration

namespace {

// Both parts become registry paths. With an empty clsid the path "CLSID\\" + clsid would name the
// branch shared by all classes instead of one class, which matters most when unregistering.
bool ValidClass(const AutomationClass& cls) { return !cls.progId.empty() && !cls.clsid.empty(); }

bool WriteDefault(std::string_view path, std::string_view value) {
  RegKey key;
  // The empty value name stands for the key's default value, which is also what LookUpClass reads.
  return RegKey::Create(RegRoot::ClassesRoot, path, key) == RegStatus::Ok && key.WriteString("", value) == RegStatus::Ok;
}

bool DeleteIfThere(std::string_view path) {
  const RegStatus st = RegDeleteKey(RegRoot::ClassesRoot, path);
  // A key that is already gone counts as deleted, so unregistering a class twice succeeds both
  // times.
  return st == RegStatus::Ok || st == RegStatus::NotFound;
}

}  // namespace

bool RegisterAutomationClass(const AutomationClass& cls, std::string_view programPathSjis) {
  if (!ValidClass(cls) || programPathSjis.empty()) return false;
  const std::string clsidKey = "CLSID\\" + cls.clsid;
  // Writes both directions: ProgID to class id, and class id to ProgID and program. A client
  // follows ProgID\Clsid and then CLSID\...\LocalServer32. The chain stops at the first failure
  // and leaves the keys written before it in place.
  return WriteDefault(cls.progId, cls.description) && WriteDefault(cls.progId + "\\Clsid", cls.clsid) &&
         WriteDefault(clsidKey, cls.description) && WriteDefault(clsidKey + "\\ProgID", cls.progId) &&
         WriteDefault(clsidKey + "\\LocalServer32", programPathSjis);
}

bool UnregisterAutomationClass(const AutomationClass& cls) {
  if (!ValidClass(cls)) return false;
  // The two results are taken separately, so the class id's key is deleted even when deleting the
  // ProgID's key fails.
  const bool a = DeleteIfThere(cls.progId);
  const bool b = DeleteIfThere("CLSID\\" + cls.clsid);
  return a && b;
}

AutomationSwitch FindAutomationSwitch(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // The first known switch decides, in either case and with either lead character: "/RegServer"
    // and "-regserver" are the same. An absolute path also starts with a slash, but "/tmp/a"
    // becomes the word "TMP/A" and matches nothing.
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
    const std::string word = AsciiUpper(std::string_view(arg).substr(1));
    if (word == "REGSERVER") return AutomationSwitch::RegServer;
    if (word == "UNREGSERVER") return AutomationSwitch::UnregServer;
    if (word == "EMBEDDING" || word == "AUTOMATION") return AutomationSwitch::Embedding;
  }
  return AutomationSwitch::None;
}

// ---------------------------------------------------------------------------
// Server side: the object type

struct AutomationObject::Members {
  struct Member {
    std::string name;
    bool property = false;
    Getter get;
    Putter put;
    Method method;
  };
  // Members are stored by dispid; byFolded leads from the upper-cased name to that dispid, which
  // makes names case-insensitive.
  std::map<int32_t, Member> byId;
  std::map<std::string, int32_t> byFolded;
};

AutomationObject::AutomationObject() : members_(std::make_unique<Members>()) {}
AutomationObject::~AutomationObject() = default;

void AutomationObject::addProperty(std::string_view name, int32_t dispid, Getter get, Putter put) {
  // The property flag decides how invoke treats the member. The getter or the putter may be empty,
  // and invoke then reports that the property cannot be read or cannot be set.
  members_->byId[dispid] = Members::Member{std::string(name), true, std::move(get), std::move(put), nullptr};
  members_->byFolded[AsciiUpper(name)] = dispid;
}

void AutomationObject::addMethod(std::string_view name, int32_t dispid, Method method) {
  members_->byId[dispid] = Members::Member{std::string(name), false, nullptr, nullptr, std::move(method)};
  members_->byFolded[AsciiUpper(name)] = dispid;
}

int32_t AutomationObject::idOfName(std::string_view name) const {
  auto it = members_->byFolded.find(AsciiUpper(name));
  // -1 means an unknown name. The bus side treats every negative result that way, so a member that
  // is to be found by name needs a dispid of 0 or more.
  return it == members_->byFolded.end() ? -1 : it->second;
}

AutoValue AutomationObject::invoke(int32_t dispid, InvokeKind kind, const std::vector<AutoValue>& args) {
  auto it = members_->byId.find(dispid);
  if (it == members_->byId.end()) throw AutomationError("unknown member " + std::to_string(dispid));
  const Members::Member& m = it->second;
  const int32_t k = static_cast<int32_t>(kind);
  try {
    if (m.property) {
      // The kind is tested as a set of bits, and the put bit wins when several are set. Without it
      // a property is read and a method is called, whichever of the other bits the caller gave.
      if (k & static_cast<int32_t>(InvokeKind::PropertyPut)) {
        if (!m.put) throw AutomationError(m.name + " cannot be set");
        if (args.size() != 1) throw AutomationError(m.name + ": one value expected");
        m.put(args[0]);
        return {};
      }
      if (!args.empty()) throw AutomationError(m.name + ": no arguments expected");
      if (!m.get) throw AutomationError(m.name + " cannot be read");
      return m.get();
    }
    if (k & static_cast<int32_t>(InvokeKind::PropertyPut)) throw AutomationError(m.name + " is a method");
    return m.method(args);
  } catch (const AutomationError&) {
    throw;
  } catch (const std::exception& e) {
    // Other exceptions gain the member's name, so the client can see which call failed; an
    // AutomationError already has its final wording and passes unchanged.
    throw AutomationError(m.name + ": " + e.what());
  }
}

// ---------------------------------------------------------------------------
// Server side: objects on the bus

namespace {

struct Served {
  std::unique_ptr<AutomationObject> object;
  QString client;  // unique bus name of the client whose end releases it; empty when detached
};

struct Server {
  std::string clsid;
  AutomationFactory factory;
  bool singleUse = false;
  // Set once the first object exists and never reset. It tells a server whose objects are all
  // released, which may end, from one that has not been called yet, which must go on waiting.
  bool handedOut = false;
  std::map<uint32_t, Served> objects;
  // Numbers only count up, so the path of a released object does not soon come to mean a newer
  // one.
  uint32_t nextId = 1;
  std::function<void()> onLastRelease;
  QDBusServiceWatcher* clients = nullptr;
};

Server& TheServer() {
  static auto* s = new Server;
  return *s;
}

void End(Server& s) {
  if (s.onLastRelease) {
    s.onLastRelease();
  } else {
    QCoreApplication::exit(0);
  }
}

void EndWhenLastReleased(Server& s) {
  // Nothing is scheduled before the first object has been handed out, since the table is empty
  // then too.
  if (!s.objects.empty() || !s.handedOut) return;
  // After the reply to the release has gone out.
  QTimer::singleShot(0, QCoreApplication::instance(), [] {
    Server& srv = TheServer();
    // Asked again because another create call may have been served between the release and this
    // timer; the server then has to stay.
    if (srv.objects.empty()) End(srv);
  });
}

void ReleaseObjectsOf(const QString& client) {
  Server& s = TheServer();
  // Detached objects have an empty client, which matches no bus name, so they outlive whoever
  // created them.
  std::erase_if(s.objects, [&](const auto& kv) { return kv.second.client == client; });
  EndWhenLastReleased(s);
}

// Watches the client's unique name from now on. A client that left the bus
// before the watch began (it ended right after its call) is never reported
// as leaving: the bus is asked, after the watch's rule is in place, whether
// it is still there.
void WatchClient(Server& s, const QString& client) {
  if (!s.clients) return;
  s.clients->addWatchedService(client);
  QTimer::singleShot(0, QCoreApplication::instance(), [client] {
    Server& srv = TheServer();
    QDBusConnection* conn = ui::BusConnection();
    // If the watch has already reported the client as gone, its name is no longer watched and its
    // objects are released, so there is nothing left to ask.
    if (!conn || !srv.clients || !srv.clients->watchedServices().contains(client)) return;
    const QDBusReply<bool> there = conn->interface()->isServiceRegistered(client);
    // Only a clear "not registered" releases the objects. An invalid reply says nothing about the
    // client, and its objects stay.
    if (there.isValid() && !there.value()) {
      srv.clients->removeWatchedService(client);
      ReleaseObjectsOf(client);
    }
  });
}

class AutomationNode : public QDBusVirtualObject {
 public:
  using QDBusVirtualObject::QDBusVirtualObject;

  QString introspect(const QString& path) const override {
    if (path == QLatin1String(kAutomationPath)) {
      return QStringLiteral(
          "<interface name=\"org.halvernbrastel.Qvn.ClassFactory\">"
          "<method name=\"CreateInstance\"><arg name=\"clsid\" type=\"s\" direction=\"in\"/>"
          "<arg name=\"object\" type=\"o\" direction=\"out\"/></method>"
          "<method name=\"CreateDetachedInstance\"><arg name=\"clsid\" type=\"s\" direction=\"in\"/>"
          "<arg name=\"object\" type=\"o\" direction=\"out\"/></method></interface>");
    }
    // Every other path is described as an object, whether or not one with that number exists;
    // calls to it are checked in Handle.
    return QStringLiteral(
        "<interface name=\"org.halvernbrastel.Qvn.Automation\">"
        "<method name=\"GetIdOfName\"><arg name=\"name\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"dispid\" type=\"i\" direction=\"out\"/></method>"
        "<method name=\"Invoke\"><arg name=\"dispid\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"name\" type=\"s\" direction=\"in\"/><arg name=\"kind\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"args\" type=\"av\" direction=\"in\"/><arg name=\"result\" type=\"av\" direction=\"out\"/></method>"
        "<method name=\"Release\"/></interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    QDBusMessage reply;
    try {
      // No exception may pass into Qt's message dispatch, so each one becomes an error reply. The
      // common error name lets a waiting Create tell a refusal by this server from a server that
      // is not ready yet.
      reply = Handle(message);
    } catch (const AutomationError& e) {
      // The text of an AutomationError is Shift-JIS like the suite's other strings, and the
      // client's ErrorText converts it back.
      reply = message.createErrorReply(kErrorName, QString::fromStdString(SjisToUtf8(e.what())));
    } catch (const std::exception& e) {
      reply = message.createErrorReply(kErrorName, QString::fromUtf8(e.what()));
    } catch (...) {
      reply = message.createErrorReply(kErrorName, QStringLiteral("failure"));
    }
    // Handle returns an empty message for a call that is not part of these interfaces. With false,
    // Qt answers the caller itself with its standard D-Bus error.
    if (reply.type() == QDBusMessage::InvalidMessage) return false;
    connection.send(reply);
    return true;
  }

 private:
  static QDBusMessage Handle(const QDBusMessage& m) {
    Server& s = TheServer();
    const QString path = m.path();
    const QVariantList a = m.arguments();
    if (path == QLatin1String(kAutomationPath)) {
      const bool detached = m.member() == QLatin1String("CreateDetachedInstance");
      if (m.interface() != QLatin1String(kFactoryInterface) ||
          (!detached && m.member() != QLatin1String("CreateInstance")) || a.size() != 1 ||
          a[0].userType() != QMetaType::QString) {
        return {};
      }
      if (AsciiUpper(a[0].toString().toStdString()) != AsciiUpper(s.clsid) || !s.factory) {
        throw AutomationError("class not offered");
      }
      if (s.singleUse && s.handedOut) throw AutomationError("the class is single use");
      // A factory that throws or returns null leaves handedOut untouched, so a failed attempt does
      // not use up a single-use class.
      std::unique_ptr<AutomationObject> object = s.factory();
      if (!object) throw AutomationError("cannot create the object");
      const uint32_t id = s.nextId++;
      // A detached object (for shells, whose every call is a connection of
      // its own) lives until it is released; any other one also ends with
      // its client.
      s.objects[id] = Served{std::move(object), detached ? QString() : m.service()};
      s.handedOut = true;
      if (!detached) WatchClient(s, m.service());
      return m.createReply(QVariant::fromValue(
          QDBusObjectPath(QString::fromLatin1(kAutomationPath) + "/" + QString::number(id))));
    }
    const QString prefix = QString::fromLatin1(kAutomationPath) + "/";
    if (!path.startsWith(prefix) || m.interface() != QLatin1String(kObjectInterface)) return {};
    bool ok = false;
    // For "/automation/7" the prefix with its slash is 12 characters long, which leaves "7" and
    // finds object 7. "7/x" or an empty rest is no number, and the lookup ends as "no such
    // object".
    const uint32_t id = path.mid(prefix.size()).toUInt(&ok);
    auto it = ok ? s.objects.find(id) : s.objects.end();
    // An object answers only the connection that created it; a detached one
    // (for shells) any connection of the user's bus.
    if (it == s.objects.end() || (!it->second.client.isEmpty() && it->second.client != m.service())) {
      throw AutomationError("no such object");
    }
    AutomationObject& object = *it->second.object;
    const QString member = m.member();
    if (member == QLatin1String("Release") && a.isEmpty()) {
      // This destroys the object that the reference above names, so the branch has to return
      // without touching it again.
      s.objects.erase(it);
      EndWhenLastReleased(s);
      return m.createReply();
    }
    if (member == QLatin1String("GetIdOfName") && a.size() == 1 && a[0].userType() == QMetaType::QString) {
      const int32_t dispid = object.idOfName(Utf8ToSjisLossy(a[0].toString().toStdString()));
      if (dispid < 0) throw AutomationError("unknown name " + Utf8ToSjisLossy(a[0].toString().toStdString()));
      return m.createReply(QVariant::fromValue(dispid));
    }
    if (member == QLatin1String("Invoke") && a.size() == 4 && a[0].userType() == QMetaType::Int &&
        a[1].userType() == QMetaType::QString && a[2].userType() == QMetaType::Int) {
      std::vector<AutoValue> args;
      if (!ListFromWire(a[3], args)) throw AutomationError("unsupported argument type");
      const int32_t kind = a[2].toInt();
      // Accepts 1 to 7, that is any non-empty combination of the three lowest bits; invoke then
      // sorts out which of them counts.
      if (kind <= 0 || kind > 7) throw AutomationError("bad kind of call");
      int32_t dispid = a[0].toInt();
      const std::string name = Utf8ToSjisLossy(a[1].toString().toStdString());
      // A name, when given, takes precedence over the number. This lets a client call by name in
      // one round trip instead of asking GetIdOfName first.
      if (!name.empty()) {
        dispid = object.idOfName(name);
        if (dispid < 0) throw AutomationError("unknown name " + name);
      }
      const AutoValue result = object.invoke(dispid, static_cast<InvokeKind>(kind), args);
      QVariantList out;
      // No result travels as an empty list, since the wire has no type for an empty value;
      // invokeRaw turns the empty list back into an empty AutoValue.
      if (!std::holds_alternative<std::monostate>(result)) out.append(ToWire(result));
      return m.createReply(QVariant::fromValue(out));
    }
    return {};
  }
};

}  // namespace

bool OfferAutomationClass(std::string_view clsid, AutomationFactory factory, bool singleUse) {
  QDBusConnection* conn = ui::BusConnection();
  if (!conn || clsid.empty() || !factory) return false;
  Server& s = TheServer();
  // A later offer only replaces the class id, the factory and the single-use flag. The watcher,
  // the start timer and the bus node belong to the process and are set up once.
  const bool first = s.clsid.empty();
  s.clsid = std::string(clsid);
  s.factory = std::move(factory);
  s.singleUse = singleUse;
  if (first) {
    s.clients = new QDBusServiceWatcher(QCoreApplication::instance());
    s.clients->setConnection(*conn);
    s.clients->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(s.clients, &QDBusServiceWatcher::serviceUnregistered, [](const QString& client) {
      // The bus does not give a unique name to a second connection, so a client that has left
      // needs no further watching.
      TheServer().clients->removeWatchedService(client);
      ReleaseObjectsOf(client);
    });
    // A server is started for a client that calls it at once; one that is
    // never called (its client ended first, or gave up waiting) ends when
    // no client would wait for it any longer.
    // (Precise: a coarse timer of this length may run 5 % early.)
    QTimer::singleShot(kAutomationTimeoutMs, Qt::PreciseTimer, QCoreApplication::instance(), [] {
      Server& srv = TheServer();
      // Ends only a server that has never handed out an object; after the first one, the releases
      // decide.
      if (!srv.handedOut) End(srv);
    });
    static auto* node = new AutomationNode;  // lives as long as the process
    // SubPath passes calls for the paths below as well, so this one node answers for the factory
    // and for each object, such as "/automation/7".
    if (!conn->registerVirtualObject(kAutomationPath, node, QDBusConnection::SubPath)) return false;
    // A lost connection is replaced: the class is offered on the new one.
    ui::OnBusReconnected([](QDBusConnection& fresh) {
      // The watcher is bound to a connection of its own and would go on listening to the lost one.
      TheServer().clients->setConnection(fresh);
      fresh.registerVirtualObject(kAutomationPath, node, QDBusConnection::SubPath);
    });
  }
  return true;
}

void SetAutomationLastReleaseHandler(std::function<void()> handler) {
  // The handler replaces the exit of the event loop, also when the start timer runs out without a
  // client. A host that sets it decides itself whether and how to end.
  TheServer().onLastRelease = std::move(handler);
}

// Counts detached objects too, which stay until they are released explicitly.
size_t AutomationObjectCount() { return TheServer().objects.size(); }

// ---------------------------------------------------------------------------
// Client side

namespace {

// The class id and native program path registered for a ProgID.
void LookUpClass(std::string_view progId, std::string& clsid, std::string& program) {
  RegKey key;
  // First step of the lookup: the ProgID leads to the class id, and below, the class id leads to
  // the program. A missing or empty value at either step throws, so both outputs are filled when
  // the function returns.
  if (progId.empty() || RegKey::Open(RegRoot::ClassesRoot, std::string(progId) + "\\Clsid", key) != RegStatus::Ok ||
      key.ReadString("", clsid) != RegStatus::Ok || clsid.empty()) {
    throw AutomationError("class not registered: " + std::string(progId));
  }
  std::string path;
  if (RegKey::Open(RegRoot::ClassesRoot, "CLSID\\" + clsid + "\\LocalServer32", key) != RegStatus::Ok ||
      key.ReadString("", path) != RegStatus::Ok || path.empty()) {
    throw AutomationError("no server registered for " + std::string(progId));
  }
  program = NativePathFromSjis(path);
  // The settings are outside input: only an existing program file is started.
  if (program.empty() || program[0] != '/' || !FileExists(program) || ::access(program.c_str(), X_OK) != 0) {
    throw AutomationError("server program not found: " + path);
  }
}

void SleepServing(int ms) {
  // A loop of its own keeps timers and bus messages running during the pause, while user input
  // stays queued so that no click or key starts another action in the middle of the wait.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::string ErrorText(const QDBusMessage& reply) {
  return Utf8ToSjisLossy(reply.errorMessage().toStdString());
}

}  // namespace

std::unique_ptr<AutomationProxy> AutomationProxy::Create(std::string_view progIdSjis, int timeoutMs) {
  std::string clsid, program;
  LookUpClass(progIdSjis, clsid, program);
  if (!ui::BusConnection()) throw AutomationError("no session bus");
  std::string error;
  // Each Create starts a server process of its own; the switch is the one that
  // FindAutomationSwitch reports as Embedding.
  const ProcessId pid = StartProgram(program, {"-Embedding"}, &error);
  if (!pid) throw AutomationError("cannot start the server: " + error);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    // Checked in every round, so a server that fails at its start is reported at once and not
    // after the whole timeout.
    if (WaitForProcess(pid, 0).state == ProcessWait::State::Exited) throw AutomationError("the server ended");
    if (RunEnding()) {
      KillProcess(pid);
      throw AutomationError("the run is ending");
    }
    const QString peer = ui::VerifiedPeerOf(pid);
    // While no peer is found for the process, the loop sleeps and asks again until the deadline.
    if (!peer.isEmpty()) {
      QDBusMessage call = QDBusMessage::createMethodCall(peer, kAutomationPath, kFactoryInterface, "CreateInstance");
      call << QString::fromStdString(clsid);
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      // The call may use only what remains of the total: with a timeout of 3000 ms and 2900 ms
      // gone, it gets 100 ms. The deadline can pass between the loop's test and this point, and
      // the 1 keeps the value positive.
      auto reply = ui::CallServing(call, std::max(left, 1));
      if (reply && reply->type() == QDBusMessage::ReplyMessage && reply->arguments().size() == 1 &&
          reply->arguments()[0].userType() == qMetaTypeId<QDBusObjectPath>()) {
        const QString path = reply->arguments()[0].value<QDBusObjectPath>().path();
        return std::unique_ptr<AutomationProxy>(new AutomationProxy(pid, peer.toStdString(), path.toStdString()));
      }
      // Our own error: the server refused. Anything else: not offered yet.
      if (reply && reply->type() == QDBusMessage::ErrorMessage && reply->errorName() == QLatin1String(kErrorName)) {
        KillProcess(pid);
        throw AutomationError(ErrorText(*reply));
      }
    }
    SleepServing(kStartPollMs);
  }
  KillProcess(pid);  // it never offered the class: nothing is left running
  throw AutomationError("the server did not offer the class in time");
}

AutomationProxy::~AutomationProxy() {
  try {
    // release may throw, and an exception leaving a destructor would end the process.
    release();
  } catch (...) {
  }
}

void AutomationProxy::release() {
  if (released_) return;
  // Set before anything is sent, so a second release and the destructor do nothing, and later
  // calls on this proxy throw without going to the bus.
  released_ = true;
  QDBusConnection* conn = ui::BusConnection();
  // Without a connection no message can be sent. The server watches this client's bus name and
  // drops the object when that name disappears.
  if (!conn || QCoreApplication::closingDown()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(peer_), QString::fromStdString(path_),
                                                     kObjectInterface, "Release");
  call.setAutoStartService(false);
  conn->send(call);  // the server ends on its own; nothing to wait for
}

AutoValue AutomationProxy::invokeRaw(int32_t dispid, std::string_view name, InvokeKind kind,
                                     const std::vector<AutoValue>& args) {
  if (released_) throw AutomationError("the object was released");
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(peer_), QString::fromStdString(path_),
                                                     kObjectInterface, "Invoke");
  // Order and types have to match what the server's Invoke checks: int32 dispid, string name,
  // int32 kind and the argument list. The kind is therefore sent as a plain int32.
  call << dispid << QString::fromStdString(SjisToUtf8(name)) << static_cast<int32_t>(kind)
       << QVariant::fromValue(ListToWire(args));
  auto reply = ui::CallServing(call, callTimeoutMs_);
  // No reply and an error reply are kept apart: the first means that the call did not complete,
  // the second carries the server's own text.
  if (!reply) throw AutomationError("the server did not answer");
  if (reply->type() != QDBusMessage::ReplyMessage) throw AutomationError(ErrorText(*reply));
  std::vector<AutoValue> out;
  // An answer holds one list with at most one value. More than one, or a type that automation does
  // not carry, is refused rather than cut down.
  if (reply->arguments().size() != 1 || !ListFromWire(reply->arguments()[0], out) || out.size() > 1) {
    throw AutomationError("malformed answer");
  }
  return out.empty() ? AutoValue{} : out[0];
}

int32_t AutomationProxy::idOfName(std::string_view name) {
  if (released_) throw AutomationError("the object was released");
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(peer_), QString::fromStdString(path_),
                                                     kObjectInterface, "GetIdOfName");
  call << QString::fromStdString(SjisToUtf8(name));
  auto reply = ui::CallServing(call, callTimeoutMs_);
  if (!reply) throw AutomationError("the server did not answer");
  // An unknown name arrives here as an error reply and throws, unlike AutomationObject::idOfName,
  // which returns -1.
  if (reply->type() != QDBusMessage::ReplyMessage) throw AutomationError(ErrorText(*reply));
  if (reply->arguments().size() != 1 || reply->arguments()[0].userType() != QMetaType::Int) {
    throw AutomationError("malformed answer");
  }
  return reply->arguments()[0].toInt();
}

AutoValue AutomationProxy::invoke(int32_t dispid, InvokeKind kind, const std::vector<AutoValue>& args) {
  // The empty name makes the server go by the dispid, for instance one obtained earlier from
  // idOfName.
  return invokeRaw(dispid, {}, kind, args);
}

// The 0 only fills the dispid's place and is ignored as long as the name is not empty; with an
// empty name the server would look for member 0. The same holds for put and call.
AutoValue AutomationProxy::get(std::string_view name) { return invokeRaw(0, name, InvokeKind::PropertyGet, {}); }

void AutomationProxy::put(std::string_view name, const AutoValue& value) {
  // The call waits for the server's answer although its value is dropped, so a refused value or a
  // read-only property throws here.
  invokeRaw(0, name, InvokeKind::PropertyPut, {value});
}

AutoValue AutomationProxy::call(std::string_view name, const std::vector<AutoValue>& args) {
  return invokeRaw(0, name, InvokeKind::Method, args);
}

}  // namespace qvn
