// Windows across processes: real peer processes on a private session bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "peer_protocol.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/app.h"
#include "qvn/ui/bus.h"
#include "testenv.h"

namespace {

using namespace qvn;
using namespace qvn::peer;
using Clock = std::chrono::steady_clock;

// What this process's hook received.
struct Received {
  std::string copyBytes;
  uint32_t copyDwData = 0;
  std::map<uint32_t, intptr_t> reports;  // reporting window -> result
};
Received g_received;

intptr_t TestHook(uint32_t, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == kAdd) return static_cast<intptr_t>(wParam) + lParam;
  if (msg == kReport) {
    g_received.reports[static_cast<uint32_t>(wParam)] = lParam;
    return 1;
  }
  if (msg == kBusMsgCopyData) {
    const auto* cds = reinterpret_cast<const CopyDataStruct*>(lParam);
    g_received.copyDwData = static_cast<uint32_t>(cds->dwData);
    g_received.copyBytes.assign(static_cast<const char*>(cds->lpData), cds->cbData);
    return 77;
  }
  return 0;
}

// A window of this test that takes the peers' answers (kAdd, kReport).
uint32_t Answering(QWidget& w) {
  const uint32_t h = WindowHandleOf(&w);
  EXPECT_TRUE(BusAcceptMessages(h, {kAdd, kReport}));
  return h;
}

void Serve(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureApplication());
    ASSERT_TRUE(BusAvailable()) << "these tests run inside dbus-run-session";
    SetBusDeliveryHook(TestHook);
    g_received = {};
  }
  void TearDown() override {
    for (ProcessId pid : peers_) {
      KillProcess(pid);
      WaitForProcess(pid, 10000);
    }
  }

  // Starts a peer with a window of this title and waits until it is published.
  uint32_t StartPeer(const std::string& titleUtf8, ProcessId* pidOut = nullptr) {
    const ProcessId pid = StartProgram(test::BinDir() + "/bus_peer", {"window", titleUtf8});
    EXPECT_NE(pid, 0);
    peers_.push_back(pid);
    if (pidOut) *pidOut = pid;
    const std::string title = Utf8ToSjisLossy(titleUtf8);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      for (const BusWindowInfo& w : BusEnumTopLevelWindows()) {
        if (w.pid == pid && w.state.titleSjis == title) return w.hwnd;
      }
      Serve(20);
    }
    ADD_FAILURE() << "peer never published " << titleUtf8;
    return 0;
  }

  std::vector<ProcessId> peers_;
};

TEST_F(BusTest, TitlePrefixSearchAcrossProcessesIsByteExactInZOrder) {
  const uint32_t a = StartPeer("ﾃｯｻﾘｰ32LxCtrl");
  const uint32_t b = StartPeer("ﾃｯｻﾘｰ32LxCtrl 2");
  const uint32_t c = StartPeer("ﾃｯｻﾘｰ32lxctrl");  // differs in case
  ASSERT_TRUE(a && b && c);
  QWidget own;
  BusWindowState st;
  st.titleSjis = Sj("ﾃｯｻﾘｰ32LxCtrl own");
  ASSERT_TRUE(BusPublishWindow(WindowHandleOf(&own), st));  // hidden, newest

  const std::vector<uint32_t> found = BusFindWindowsByTitlePrefix(Sj("ﾃｯｻﾘｰ32LxCtrl"));
  const std::vector<uint32_t> expected{WindowHandleOf(&own), b, a};
  EXPECT_EQ(found, expected);
  EXPECT_EQ(BusFindWindowsByTitlePrefix(Sj("ﾃｯｻﾘｰ32LxCtrl"), 2).size(), 2u);
  EXPECT_EQ(BusFindWindowsByTitlePrefix(Sj("ﾃｯｻﾘｰ32LxCtrl 2 and more")).size(), 0u);

  EXPECT_TRUE(BusIsWindow(a));
  EXPECT_EQ(BusWindowText(c), Sj("ﾃｯｻﾘｰ32lxctrl"));
  EXPECT_GT(BusWindowProcess(a), 0);
  EXPECT_NE(BusWindowProcess(a), BusWindowProcess(b));
  // Handles are unique on the desktop.
  EXPECT_NE(a, b);
  EXPECT_NE(a, WindowHandleOf(&own));
}

TEST_F(BusTest, ActivationMovesAWindowToTheTop) {
  QWidget w1, w2;
  BusWindowState st;
  st.titleSjis = "one";
  ASSERT_TRUE(BusPublishWindow(WindowHandleOf(&w1), st));
  st.titleSjis = "two";
  ASSERT_TRUE(BusPublishWindow(WindowHandleOf(&w2), st));
  ASSERT_EQ(BusEnumTopLevelWindows().front().hwnd, WindowHandleOf(&w2));
  BusActivateWindow(WindowHandleOf(&w1));
  EXPECT_EQ(BusEnumTopLevelWindows().front().hwnd, WindowHandleOf(&w1));
  size_t own = 0;  // peers of earlier cases may still be leaving the bus
  for (const BusWindowInfo& w : BusEnumTopLevelWindows()) own += w.pid == getpid() ? 1 : 0;
  EXPECT_EQ(own, 2u);
}

TEST_F(BusTest, ADestroyedOrCrashedWindowLeavesNoEntry) {
  ProcessId pid = 0;
  const uint32_t peer = StartPeer("crashing", &pid);
  ASSERT_TRUE(peer);
  auto own = std::make_unique<QWidget>();
  const uint32_t ownHwnd = WindowHandleOf(own.get());
  BusWindowState st;
  st.titleSjis = "mine";
  ASSERT_TRUE(BusPublishWindow(ownHwnd, st));
  own.reset();
  EXPECT_TRUE(BusFindWindowsByTitlePrefix("mine").empty());
  EXPECT_FALSE(BusIsWindow(ownHwnd));

  ASSERT_TRUE(KillProcess(pid));
  WaitForProcess(pid, 10000);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!BusFindWindowsByTitlePrefix("crashing").empty() && Clock::now() < deadline) Serve(20);
  EXPECT_TRUE(BusFindWindowsByTitlePrefix("crashing").empty());
  EXPECT_FALSE(BusIsWindow(peer));
  EXPECT_EQ(BusSendMessage(peer, kAdd, 1, 2), 0);
}

TEST_F(BusTest, SendAndPostReachAWindowOfAnotherProcess) {
  const uint32_t peer = StartPeer("adder");
  ASSERT_TRUE(peer);
  EXPECT_EQ(BusSendMessage(peer, kAdd, 40, 2), 42);
  EXPECT_EQ(BusSendMessage(peer, kAdd, 0xFFFFFFFFu, -1), -2);  // 32-bit values: wParam arrives as -1
  // A message that carries a pointer between processes is refused.
  EXPECT_EQ(BusSendMessage(peer, 0x000C /* text by pointer */, 0, 1234), 0);
  // So is a message the peer's window handles but did not declare.
  EXPECT_EQ(BusSendMessage(peer, kUndeclared, 0, 0), 0);
  // The peer sends back to our window while we wait for it.
  QWidget own;
  const uint32_t me = Answering(own);
  EXPECT_EQ(BusSendMessage(peer, kAskBack, me, 0), 1015);

  EXPECT_TRUE(BusPostMessage(peer, kSendToOther, peer, me));
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (g_received.reports.empty() && Clock::now() < deadline) Serve(20);
  ASSERT_EQ(g_received.reports.size(), 1u);
}

TEST_F(BusTest, CopyDataRoundTripCarriesBytesAndTheReply) {
  const uint32_t peer = StartPeer("copydata");
  ASSERT_TRUE(peer);
  QWidget own;
  std::string bytes = Sj("/home/ユーザー/写真.jpg");
  bytes.push_back('\0');
  bytes += "tail";
  int32_t sum = 0;
  for (unsigned char c : bytes) sum += c;
  CopyDataStruct cds{1, static_cast<uint32_t>(bytes.size()), bytes.data()};
  EXPECT_EQ(BusSendMessage(peer, kBusMsgCopyData, WindowHandleOf(&own), reinterpret_cast<intptr_t>(&cds)), sum);
  EXPECT_EQ(g_received.copyDwData, 2u);
  EXPECT_EQ(g_received.copyBytes, std::string(bytes.rbegin(), bytes.rend()));

  // Empty blocks travel too; an oversized one is refused before sending.
  EXPECT_EQ(BusSendCopyData(peer, WindowHandleOf(&own), 99, nullptr, 0), 0);
  EXPECT_EQ(g_received.copyDwData, 100u);
  EXPECT_EQ(BusSendCopyData(peer, WindowHandleOf(&own), 1, bytes.data(), kBusMaxCopyDataBytes + 1), 0);
}

TEST_F(BusTest, SendToADeadWindowOrAProcessKilledMidCallGivesZeroInTime) {
  ProcessId pid = 0;
  const uint32_t peer = StartPeer("victim", &pid);
  ASSERT_TRUE(peer);
  // A handle that never lived, and one of the wrong kind.
  EXPECT_EQ(BusSendMessage((peer & 0xF0000000u) | 0x0FFFFFF0u, kAdd, 1, 2), 0);
  EXPECT_EQ(BusSendMessage(0x10000001u, kAdd, 1, 2), 0);

  QTimer::singleShot(500, [pid] { KillProcess(pid); });  // runs while we wait in the send
  const auto start = Clock::now();
  EXPECT_EQ(BusSendMessage(peer, kHang, 0, 0), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  const auto again = Clock::now();
  EXPECT_EQ(BusSendMessage(peer, kAdd, 1, 2), 0);
  EXPECT_LT(Clock::now() - again, std::chrono::seconds(2));
}

TEST_F(BusTest, SendTimesOutWhenTheWindowNeverAnswers) {
  const uint32_t peer = StartPeer("sleeper");
  ASSERT_TRUE(peer);
  const auto start = Clock::now();
  EXPECT_EQ(BusSendMessage(peer, kHang, 0, 0, 1500), 0);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::seconds(6));
}

TEST_F(BusTest, TwoProcessesSendingToEachOtherAtOnceDoNotDeadlock) {
  const uint32_t p1 = StartPeer("left");
  const uint32_t p2 = StartPeer("right");
  ASSERT_TRUE(p1 && p2);
  QWidget own;
  const uint32_t me = Answering(own);
  const auto start = Clock::now();
  ASSERT_TRUE(BusPostMessage(p1, kSendToOther, p2, me));
  ASSERT_TRUE(BusPostMessage(p2, kSendToOther, p1, me));
  while (g_received.reports.size() < 2 && Clock::now() - start < std::chrono::seconds(20)) Serve(20);
  ASSERT_EQ(g_received.reports.size(), 2u);
  EXPECT_EQ(g_received.reports[p1], 42);
  EXPECT_EQ(g_received.reports[p2], 42);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST_F(BusTest, MessagesToOwnWindowsGoThroughTheHookAtOnce) {
  QWidget own;
  EXPECT_EQ(BusSendMessage(WindowHandleOf(&own), kAdd, 3, 4), 7);
  const std::string bytes = "abc";
  EXPECT_EQ(BusSendCopyData(WindowHandleOf(&own), 0, 5, bytes.data(), 3), 77);
  EXPECT_EQ(g_received.copyBytes, "abc");
}

TEST_F(BusTest, WindowFromPointFindsTheTopmostVisibleWindow) {
  QWidget w1, w2, hidden;
  BusWindowState st;
  st.visible = true;
  st.left = 100;
  st.top = 100;
  st.width = 200;
  st.height = 100;
  ASSERT_TRUE(BusPublishWindow(WindowHandleOf(&w1), st));
  st.left = 150;
  ASSERT_TRUE(BusPublishWindow(WindowHandleOf(&w2), st));
  st.visible = false;
  st.left = 0;
  ASSERT_TRUE(BusPublishWindow(WindowHandleOf(&hidden), st));
  EXPECT_EQ(BusWindowFromPoint(160, 150), WindowHandleOf(&w2));
  EXPECT_EQ(BusWindowFromPoint(120, 150), WindowHandleOf(&w1));
  EXPECT_EQ(BusWindowFromPoint(349, 199), WindowHandleOf(&w2));
  EXPECT_EQ(BusWindowFromPoint(350, 150), 0u);
  EXPECT_EQ(BusWindowFromPoint(50, 150), 0u);
}

// Blocks around the limit: up to it they cross whole; above it the sender
// refuses them with an error, and a raw call of such a block is refused by
// the receiver. Either way the receiver keeps serving the bus.
TEST_F(BusTest, CopyDataAroundTheLimitLeavesTheReceiverServing) {
  const uint32_t peer = StartPeer("big blocks");
  ASSERT_TRUE(peer);
  QWidget own;
  const uint32_t me = WindowHandleOf(&own);
  EXPECT_EQ(kBusMaxCopyDataBytes, 60u << 20);
  for (const uint64_t size : {uint64_t{kBusMaxCopyDataBytes} - 1, uint64_t{kBusMaxCopyDataBytes},
                              uint64_t{kBusMaxCopyDataBytes} + 1, uint64_t{100} << 20}) {
    SCOPED_TRACE(size);
    std::string block(size, '\x01');
    const int32_t answer = BusSendCopyData(peer, me, kCopyCountOnly, block.data(), static_cast<uint32_t>(size));
    // The peer answers the size it received.
    EXPECT_EQ(answer, size <= kBusMaxCopyDataBytes ? static_cast<int32_t>(size) : 0);
    EXPECT_EQ(BusSendMessage(peer, kAdd, 20, 22), 42) << "the receiver stopped serving";
  }
  // A sender that is not ours, one byte above the limit (still below the
  // bus's own cap): refused by the receiver, which keeps serving.
  const int32_t pid = BusWindowProcess(peer);
  ASSERT_GT(pid, 0);
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.halvernbrastel.Qvn.P%1").arg(pid),
                                                     "/windows", "org.halvernbrastel.Qvn.Windows", "CopyData");
  call << peer << me << kCopyCountOnly << QByteArray(qsizetype(kBusMaxCopyDataBytes) + 1, '\x01');
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
  EXPECT_EQ(reply.arguments().value(0).toInt(), 0);
  EXPECT_EQ(BusSendMessage(peer, kAdd, 1, 2), 3);
}

// A raw call carrying 63 MiB, more than a connection holds unread by
// default: the receiver reads it, refuses it, and keeps serving.
TEST_F(BusTest, ARawBlockOfSixtyThreeMiBLeavesTheReceiverServing) {
  const uint32_t peer = StartPeer("raw block");
  ASSERT_TRUE(peer);
  QWidget own;
  const int32_t pid = BusWindowProcess(peer);
  ASSERT_GT(pid, 0);
  // Whether reading stopped for good depends on which thread freed the
  // block last; twice, each time followed by a block of 1 MiB.
  const std::string mib(size_t{1} << 20, '\x02');
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.halvernbrastel.Qvn.P%1").arg(pid),
                                                       "/windows", "org.halvernbrastel.Qvn.Windows", "CopyData");
    call << peer << WindowHandleOf(&own) << kCopyCountOnly << QByteArray(qsizetype{63} << 20, '\x01');
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 90000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    EXPECT_EQ(reply.arguments().value(0).toInt(), 0);
    ASSERT_EQ(BusSendCopyData(peer, WindowHandleOf(&own), kCopyCountOnly, mib.data(), uint32_t{1} << 20, 10000),
              1 << 20)
        << "the receiver stopped serving";
    EXPECT_EQ(BusSendMessage(peer, kAdd, 1, 2, 10000), 3);
  }
}

// A process whose connection breaks is back within a second: under its
// name, with its window published and answering.
TEST_F(BusTest, ALostConnectionComesBackWithItsNameAndWindow) {
  ProcessId pid = 0;
  const uint32_t peer = StartPeer("reconnecting", &pid);
  ASSERT_TRUE(peer);
  QDBusConnectionInterface* daemon = QDBusConnection::sessionBus().interface();
  const QString name = QStringLiteral("org.halvernbrastel.Qvn.P%1").arg(pid);
  const QString first = daemon->serviceOwner(name).value();
  ASSERT_FALSE(first.isEmpty());
  ASSERT_TRUE(BusPostMessage(peer, kDropBus, 0, 0));
  const auto dropped = Clock::now();
  QString owner = first;
  while ((owner.isEmpty() || owner == first) && Clock::now() - dropped < std::chrono::seconds(10)) {
    Serve(10);
    owner = daemon->serviceOwner(name).value();
  }
  const auto took = Clock::now() - dropped;
  ASSERT_FALSE(owner.isEmpty() || owner == first) << "the peer did not take its name again";
  EXPECT_LT(took, std::chrono::milliseconds(2000))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  // Its window is published again under the new connection and answers.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (BusFindWindowsByTitlePrefix("reconnecting") != std::vector<uint32_t>{peer} && Clock::now() < deadline)
    Serve(20);
  EXPECT_EQ(BusFindWindowsByTitlePrefix("reconnecting"), std::vector<uint32_t>{peer});
  EXPECT_EQ(BusSendMessage(peer, kAdd, 2, 3, 5000), 5);
  EXPECT_EQ(BusWindowProcess(peer), pid);
}

}  // namespace
