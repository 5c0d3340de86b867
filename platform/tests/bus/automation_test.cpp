// Automation between processes: the peer program as a registered server.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStandardPaths>

#include <chrono>
#include <optional>

#include "peer_protocol.h"
#include "qvn/settings/registry.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/automation.h"
#include "qvn/ui/bus.h"
#include "testenv.h"

namespace {

using namespace qvn;
using namespace qvn::peer;

int RunPeer(const std::vector<std::string>& args) {
  const ProcessId pid = StartProgram(test::BinDir() + "/bus_peer", args);
  if (!pid) return -1;
  const ProcessWait w = WaitForProcess(pid, 20000);
  return w.state == ProcessWait::State::Exited ? w.exitCode : -1;
}

std::string DefaultValue(const std::string& path) {
  RegKey key;
  std::string value;
  if (RegKey::Open(RegRoot::ClassesRoot, path, key) != RegStatus::Ok) return "<no key>";
  key.ReadString("", value);
  return value;
}

class AutomationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureApplication());
    ASSERT_TRUE(BusAvailable());
    ASSERT_EQ(RunPeer({"/REGSERVER"}), 0);
  }
};

TEST(AutomationSwitches, AreWholeParametersInAnyCase) {
  EXPECT_EQ(FindAutomationSwitch({"/regserver"}), AutomationSwitch::RegServer);
  EXPECT_EQ(FindAutomationSwitch({"x", "-UnRegServer"}), AutomationSwitch::UnregServer);
  EXPECT_EQ(FindAutomationSwitch({"-Embedding"}), AutomationSwitch::Embedding);
  EXPECT_EQ(FindAutomationSwitch({"/automation"}), AutomationSwitch::Embedding);
  EXPECT_EQ(FindAutomationSwitch({"regserver", "/regservers", "--regserver", "/"}), AutomationSwitch::None);
}

TEST(AutomationValues, ConvertAsLateBoundCallersExpect) {
  EXPECT_EQ(AutoToInt(AutoValue{true}), -1);
  EXPECT_EQ(AutoToInt(AutoValue{std::string("-12")}), -12);
  EXPECT_EQ(AutoToInt(AutoValue{}), 0);
  EXPECT_THROW(AutoToInt(AutoValue{std::string("12a")}), AutomationError);
  EXPECT_THROW(AutoToInt(AutoValue{std::string("99999999999")}), AutomationError);
  EXPECT_FALSE(AutoToBool(AutoValue{int32_t{0}}));
  EXPECT_EQ(AutoToString(AutoValue{int32_t{5}}), "5");
}

TEST_F(AutomationTest, RegisterWritesTheClassKeysAndUnregisterDeletesThem) {
  EXPECT_EQ(DefaultValue(kProgId), "bus peer");
  EXPECT_EQ(DefaultValue(std::string(kProgId) + "\\Clsid"), kClsid);
  EXPECT_EQ(DefaultValue(std::string("CLSID\\") + kClsid + "\\ProgID"), kProgId);
  EXPECT_EQ(DefaultValue(std::string("CLSID\\") + kClsid + "\\LocalServer32"), test::BinDir() + "/bus_peer");
  ASSERT_EQ(RunPeer({"-unregserver"}), 0);
  EXPECT_FALSE(RegKeyExists(RegRoot::ClassesRoot, kProgId));
  EXPECT_FALSE(RegKeyExists(RegRoot::ClassesRoot, std::string("CLSID\\") + kClsid));
  EXPECT_THROW(AutomationProxy::Create(kProgId), AutomationError);
}

TEST_F(AutomationTest, MembersByNameInAnyCaseAndByDispatchId) {
  auto proxy = AutomationProxy::Create(kProgId);
  EXPECT_EQ(AutoToInt(proxy->get("Value")), 5);
  proxy->put("VALUE", int32_t{12});
  EXPECT_EQ(AutoToInt(proxy->get("value")), 12);
  // A method call without arguments on a property answers its value.
  EXPECT_EQ(AutoToInt(proxy->call("vAlUe")), 12);
  // A boolean put into an integer property is -1.
  proxy->put("Value", true);
  EXPECT_EQ(AutoToInt(proxy->invoke(kDispValue, InvokeKind::PropertyGet)), -1);
  EXPECT_EQ(AutoToInt(proxy->call("add", {int32_t{40}, int32_t{2}})), 42);
  EXPECT_EQ(proxy->idOfName("ADD"), kDispAdd);
  EXPECT_EQ(AutoToInt(proxy->invoke(kDispAdd, InvokeKind::Method, {int32_t{1}, std::string("2")})), 3);
  // CP932 strings travel both ways.
  EXPECT_EQ(AutoToString(proxy->get("Name")), Sj("ﾃｽﾄ"));
  proxy->put("name", std::string(Sj("ﾃｯｻﾘｰ")));
  EXPECT_EQ(AutoToString(proxy->get("Name")), Sj("ﾃｯｻﾘｰ"));
}

TEST_F(AutomationTest, ErrorsRaiseAutomationErrorAtTheClient) {
  auto proxy = AutomationProxy::Create(kProgId);
  EXPECT_THROW(proxy->get("NoSuchMember"), AutomationError);
  EXPECT_THROW(proxy->idOfName("NoSuchMember"), AutomationError);
  EXPECT_THROW(proxy->invoke(999, InvokeKind::PropertyGet), AutomationError);
  EXPECT_THROW(proxy->put("ReadOnly", int32_t{1}), AutomationError);
  EXPECT_THROW(proxy->put("Value", std::string("abc")), AutomationError);
  EXPECT_THROW(proxy->call("Add", {int32_t{1}}), AutomationError);
  try {
    proxy->call("Fail");
    ADD_FAILURE() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(std::string(e.what()), Sj("失敗しました"));
  }
  // The object still works after its errors.
  EXPECT_EQ(AutoToInt(proxy->get("Value")), 5);
}

TEST_F(AutomationTest, ALostServerRaisesAnErrorWithoutAHang) {
  auto proxy = AutomationProxy::Create(kProgId);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(proxy->call("Crash"), AutomationError);
  EXPECT_THROW(proxy->get("Value"), AutomationError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(AutomationTest, EachObjectHasItsOwnServerAndReleaseEndsIt) {
  auto first = AutomationProxy::Create(kProgId);
  auto second = AutomationProxy::Create(kProgId);
  const ProcessId p1 = first->serverProcess();
  const ProcessId p2 = second->serverProcess();
  EXPECT_NE(p1, p2);  // single use
  first->put("Value", int32_t{1});
  EXPECT_EQ(AutoToInt(second->get("Value")), 5);

  first.reset();
  ProcessWait w = WaitForProcess(p1, 10000);
  EXPECT_EQ(w.state, ProcessWait::State::Exited);
  EXPECT_EQ(w.exitCode, 0);
  EXPECT_EQ(WaitForProcess(p2, 0).state, ProcessWait::State::TimedOut);
  second->release();
  EXPECT_THROW(second->get("Value"), AutomationError);
  EXPECT_EQ(WaitForProcess(p2, 10000).state, ProcessWait::State::Exited);
}

TEST_F(AutomationTest, AServerProgramThatCannotStartFailsInTime) {
  RegKey key;
  ASSERT_EQ(RegKey::Create(RegRoot::ClassesRoot, std::string("CLSID\\") + kClsid + "\\LocalServer32", key),
            RegStatus::Ok);
  ASSERT_EQ(key.WriteString("", "/nonexistent/server"), RegStatus::Ok);
  EXPECT_THROW(AutomationProxy::Create(kProgId), AutomationError);
  // A program that never offers the class (here: one that ends at once).
  ASSERT_EQ(key.WriteString("", "/bin/true"), RegStatus::Ok);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(AutomationProxy::Create(kProgId, 3000), AutomationError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

}  // namespace

namespace {

QString ServiceOf(int32_t pid) { return QStringLiteral("org.halvernbrastel.Qvn.P%1").arg(pid); }

// A call on the server's bus node from a connection of this process's own
// that did not create the object: another program of the same user.
QDBusMessage CallAsAnotherProgram(QDBusConnection& other, int32_t pid, const QString& path, const QString& iface,
                                  const QString& member, const QVariantList& args) {
  QDBusMessage call = QDBusMessage::createMethodCall(ServiceOf(pid), path, iface, member);
  call.setArguments(args);
  return other.call(call, QDBus::Block, 10000);
}

// bus_peer -Embedding (with more arguments), once it is on the bus; 0 when
// it did not get there within 10 s.
ProcessId StartServer(std::vector<std::string> more = {}) {
  more.insert(more.begin(), "-Embedding");
  const ProcessId server = StartProgram(test::BinDir() + "/bus_peer", more);
  if (!server) return 0;
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  for (int i = 0; i < 200 && !bus->isServiceRegistered(ServiceOf(server)).value(); ++i) WaitForProcess(server, 50);
  if (bus->isServiceRegistered(ServiceOf(server)).value()) return server;
  KillProcess(server);
  return 0;
}

const QString kFactory = QStringLiteral("org.halvernbrastel.Qvn.ClassFactory");

const QVariantList kGetValue{QVariant::fromValue(kDispValue), QString(), QVariant::fromValue(2),
                             QVariant::fromValue(QVariantList())};

}  // namespace

TEST_F(AutomationTest, AnObjectAnswersOnlyTheConnectionThatCreatedIt) {
  auto proxy = AutomationProxy::Create(kProgId);
  const int32_t pid = proxy->serverProcess();
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "another-program");
  ASSERT_TRUE(other.isConnected());
  const QString iface = QStringLiteral("org.halvernbrastel.Qvn.Automation");
  for (const char* member : {"Invoke", "Release"}) {
    SCOPED_TRACE(member);
    const QVariantList args = std::string(member) == "Invoke" ? kGetValue : QVariantList();
    const QDBusMessage r = CallAsAnotherProgram(other, pid, "/automation/1", iface, member, args);
    EXPECT_EQ(r.type(), QDBusMessage::ErrorMessage);
  }
  // The creator still drives it; nothing of the other calls reached it.
  EXPECT_EQ(AutoToInt(proxy->get("Value")), 5);

  // A detached object (for shells, each call a connection of its own) stays
  // open to the user's connections: made by one, used by another.
  const ProcessId server = StartServer();
  ASSERT_NE(server, 0);
  const QDBusMessage made = CallAsAnotherProgram(other, server, "/automation", kFactory, "CreateDetachedInstance",
                                                 {QString::fromLatin1(kClsid)});
  ASSERT_EQ(made.type(), QDBusMessage::ReplyMessage) << made.errorMessage().toStdString();
  const QString path = qvariant_cast<QDBusObjectPath>(made.arguments().value(0)).path();
  QDBusConnection third = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "a-third-program");
  EXPECT_EQ(CallAsAnotherProgram(third, server, path, iface, "Invoke", kGetValue).type(), QDBusMessage::ReplyMessage);
  // Released by that other connection too (the server ends with it, maybe
  // before its answer is out).
  CallAsAnotherProgram(third, server, path, iface, "Release", {});
  EXPECT_EQ(WaitForProcess(server, 10000).state, ProcessWait::State::Exited);
  QDBusConnection::disconnectFromBus("a-third-program");
  QDBusConnection::disconnectFromBus("another-program");
}

// A client's end releases its objects however it ends: right after its call
// (maybe before the server has begun to watch it), or after the answer.
// The server, its last object released, ends within 5 s.
TEST_F(AutomationTest, AServerEndsWithAClientThatLeavesTheBus) {
  struct Case {
    const char* program;
    std::vector<std::string> args;  // the destination and the class id follow
  };
  const std::string clsid = kClsid;
  for (const Case& c : {Case{"dbus-send", {"--session", "--type=method_call"}},
                        Case{"gdbus", {"call", "--session"}}}) {
    SCOPED_TRACE(c.program);
    const std::string program = QStandardPaths::findExecutable(QString::fromLatin1(c.program)).toStdString();
    if (program.empty()) GTEST_SKIP() << "no " << c.program;
    const ProcessId server = StartServer();
    ASSERT_NE(server, 0);
    std::vector<std::string> args = c.args;
    const std::string dest = ServiceOf(server).toStdString();
    if (std::string(c.program) == "dbus-send") {
      // Sends and leaves without waiting for the answer.
      for (const std::string& a : {"--dest=" + dest, std::string("/automation"),
                                   std::string("org.halvernbrastel.Qvn.ClassFactory.CreateInstance"), "string:" + clsid})
        args.push_back(a);
    } else {
      for (const std::string& a : {std::string("--dest"), dest, std::string("--object-path"), std::string("/automation"),
                                   std::string("--method"), std::string("org.halvernbrastel.Qvn.ClassFactory.CreateInstance"),
                                   clsid})
        args.push_back(a);
    }
    const ProcessId client = StartProgram(program, args);
    ASSERT_NE(client, 0);
    const ProcessWait called = WaitForProcess(client, 10000);
    EXPECT_EQ(called.state, ProcessWait::State::Exited);
    EXPECT_EQ(called.exitCode, 0);
    const ProcessWait ended = WaitForProcess(server, 5000);
    EXPECT_EQ(ended.state, ProcessWait::State::Exited);
    EXPECT_EQ(ended.exitCode, 0);
    if (ended.state != ProcessWait::State::Exited) KillProcess(server);
  }
}

// A server that serves several clients goes on while one of them is still
// on the bus, and ends with the last.
TEST_F(AutomationTest, AServerWithAnotherClientStillThereGoesOn) {
  const ProcessId server = StartServer({"multi"});
  ASSERT_NE(server, 0);
  // Each client's connection closes when its last handle goes.
  std::optional<QDBusConnection> clients[2];
  const char* names[2] = {"first-client", "second-client"};
  QString paths[2];
  for (int i = 0; i < 2; ++i) {
    clients[i] = QDBusConnection::connectToBus(QDBusConnection::SessionBus, names[i]);
    ASSERT_TRUE(clients[i]->isConnected());
    const QDBusMessage made =
        CallAsAnotherProgram(*clients[i], server, "/automation", kFactory, "CreateInstance", {QString::fromLatin1(kClsid)});
    ASSERT_EQ(made.type(), QDBusMessage::ReplyMessage) << made.errorMessage().toStdString();
    paths[i] = qvariant_cast<QDBusObjectPath>(made.arguments().value(0)).path();
  }
  clients[0].reset();
  QDBusConnection::disconnectFromBus(names[0]);
  // Longer than the release of the first client's object takes.
  EXPECT_EQ(WaitForProcess(server, 2000).state, ProcessWait::State::TimedOut);
  const QDBusMessage value = CallAsAnotherProgram(*clients[1], server, paths[1],
                                                  QStringLiteral("org.halvernbrastel.Qvn.Automation"), "Invoke", kGetValue);
  EXPECT_EQ(value.type(), QDBusMessage::ReplyMessage) << value.errorMessage().toStdString();
  clients[1].reset();
  QDBusConnection::disconnectFromBus(names[1]);
  const ProcessWait ended = WaitForProcess(server, 5000);
  EXPECT_EQ(ended.state, ProcessWait::State::Exited);
  if (ended.state != ProcessWait::State::Exited) KillProcess(server);
}

// A server that nobody calls (its client ended before its first call) does
// not live on: it ends once no client would wait for it any longer.
TEST_F(AutomationTest, AServerNobodyCallsEndsAfterTheBound) {
  const auto start = std::chrono::steady_clock::now();
  const ProcessId server = StartServer();
  ASSERT_NE(server, 0);
  const ProcessWait w = WaitForProcess(server, kAutomationTimeoutMs + 15000);
  EXPECT_EQ(w.state, ProcessWait::State::Exited);
  EXPECT_EQ(w.exitCode, 0);
  if (w.state != ProcessWait::State::Exited) KillProcess(server);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kAutomationTimeoutMs));
}
