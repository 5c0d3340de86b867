// Several host programs on one record database at once: memos added by
// every host get keys of their own, are stored, and stay reachable from the
// stored memo tree and the memo chains; memo adds and a deletion cut short
// by a kill are mended or finished by the next run; memos added while
// another host holds the memo tree open stay in it.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hoststandin.h"
#include "memochains.h"
#include "qvn/memory/globalmem.h"
#include "qvnutl.h"
#include "qvn/text/text.h"
#include "qvnutl/qvnfile.h"

namespace {

using namespace qvnutltest;

size_t Size(int32_t kind) { return static_cast<size_t>(qvnfile::RecordSize(kind)); }

// Starts a host with its calls; the caller waits.
std::unique_ptr<QProcess> StartHost(const std::string& dataFolder, const std::vector<std::string>& calls) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QVN_DATA_DIR", QString::fromStdString(dataFolder));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("QVN_MSGBOX_REPLY");
  p->setProcessEnvironment(env);
  QStringList args;
  for (const std::string& c : calls) args << QString::fromStdString(c);
  p->start(QString::fromStdString(qvn::test::BinDir() + "/QvnHost"), args);
  EXPECT_TRUE(p->waitForStarted(10000));
  return p;
}

// The keys that a host's lines report: "memo L:H chained n" and root keys.
std::vector<Key> ReportedKeys(QProcess& p) {
  std::vector<Key> keys;
  for (const QByteArray& raw : p.readAllStandardOutput().split('\n')) {
    const std::string line = raw.toStdString();
    if (line.rfind("memo.add: memo ", 0) == 0) {
      const std::string rest = line.substr(15);
      keys.push_back(ParseKey(rest.substr(0, rest.find(' '))));
    } else if (line.rfind("U_GetRootRecordKey: ", 0) == 0) {
      keys.push_back(ParseKey(line.substr(20)));
    }
  }
  return keys;
}

class SharedDatabase : public ::testing::TestWithParam<int> {
 protected:
  HostStandIn host_;  // seeds the database
};

TEST_P(SharedDatabase, HostsAddingAtOnceLoseNothing) {
  const int hosts = GetParam();
  constexpr int kMemos = 1000, kRoots = 200;
  std::vector<std::unique_ptr<QProcess>> running;
  for (int h = 0; h < hosts; ++h) {
    std::vector<std::string> calls;
    // Memos spread over owners that every host shares, so that parents are
    // linked by several hosts at once, between root memos of owners of this
    // host alone.
    for (int m = 0; m < kMemos; ++m) {
      calls.push_back("memo.add " + std::to_string(1 + m % 7) + " 0 0 2 M" + std::to_string(h) + "_" + std::to_string(m));
      if (m % (kMemos / kRoots) == 0)
        calls.push_back("U_GetRootRecordKey " + std::to_string(1000 * (h + 1) + m / (kMemos / kRoots)) + " 1");
    }
    running.push_back(StartHost(host_.Data(), calls));
  }
  std::vector<Key> reported;
  for (auto& p : running) {
    ASSERT_TRUE(p->waitForFinished(240000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    const std::vector<Key> keys = ReportedKeys(*p);
    EXPECT_EQ(keys.size(), static_cast<size_t>(kMemos + kRoots));
    reported.insert(reported.end(), keys.begin(), keys.end());
  }
  // Every key reported is distinct and names a stored memo.
  const std::set<Key> distinct(reported.begin(), reported.end());
  EXPECT_EQ(distinct.size(), reported.size());
  EXPECT_EQ(distinct.count(Key{}), 0u);
  const std::map<Key, std::string> memos = StoredMemos(host_.Db());
  size_t missing = 0;
  for (const Key& k : distinct) missing += memos.count(k) == 0;
  EXPECT_EQ(missing, 0u);
  // hosts x roots own root memos, the 7 shared owners one each.
  EXPECT_EQ(memos.size(), 1 + distinct.size() + 7);
  // The chains reach every memo once, every link answered.
  const ChainReport chains = CheckChains(memos);
  EXPECT_EQ(chains.faults, std::vector<std::string>{});
  EXPECT_EQ(chains.reachable.size(), memos.size() - 1);
  // The stored tree lists every top-level memo once.
  const auto tree = StoredTree(host_.Db());
  std::set<Key> listed;
  for (size_t i = 1; i < tree.size(); ++i) listed.insert(tree[i].first);
  EXPECT_EQ(listed.size(), static_cast<size_t>(hosts * kRoots + 7));
  EXPECT_EQ(tree.size(), static_cast<size_t>(hosts * kRoots + 7 + 1));
}

INSTANTIATE_TEST_SUITE_P(Hosts, SharedDatabase, ::testing::Values(2, 4));

// A bulk deletion killed midway leaves work that the next run finishes: what
// it deleted already counts as deleted, and no sub-record outlives its
// parent.
TEST(KilledDeletion, RunAgainFinishesTheJob) {
  HostStandIn host;
  constexpr int kParents = 3000, kMemos = 3000;
  host.Exec("BEGIN");
  for (uint32_t i = 1; i <= kParents; ++i) {
    std::string parent(Size(11), '\0');
    const uint32_t owner = 77;
    std::memcpy(parent.data() + 10, &owner, 4);
    host.Put(11, i, 100000 + i, parent);
    for (uint32_t kind = 12; kind <= 13; ++kind) {
      std::string sub(Size(static_cast<int32_t>(kind)), '\0');
      const uint32_t low = i, high = 100000 + i;
      std::memcpy(sub.data() + 8, &low, 4);
      std::memcpy(sub.data() + 12, &high, 4);
      host.Put(static_cast<int32_t>(kind), i, 200000 + i + (kind == 13 ? 10000 : 0), sub);
    }
  }
  host.Exec("COMMIT");
  // Memos of a released owner under its root memo.
  std::vector<std::string> adds;
  for (int m = 0; m < kMemos; ++m) adds.push_back("memo.add 78 0 0 2 T" + std::to_string(m));
  adds.push_back("U_CreateTree 0");
  adds.push_back("U_GetTreeFile save");
  host.Run(adds);
  ASSERT_EQ(host.Number("SELECT COUNT(*) FROM records WHERE kind = 21"), 1 + 1 + kMemos);

  for (const std::string type : {"3", "4"}) {
    SCOPED_TRACE("type " + type);
    const auto before = host.Number(type == "3" ? "SELECT COUNT(*) FROM records WHERE kind = 11"
                                                : "SELECT COUNT(*) FROM records WHERE kind = 21");
    auto p = StartHost(host.Data(), {"U_DeleteAllRecords " + type});
    // Kill it once it has deleted something, before it is done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int64_t now = before;
    while (std::chrono::steady_clock::now() < until && p->state() == QProcess::Running) {
      now = host.Number(type == "3" ? "SELECT COUNT(*) FROM records WHERE kind = 11"
                                    : "SELECT COUNT(*) FROM records WHERE kind = 21");
      if (now < before) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
    p->waitForFinished(10000);
    host.Run({"U_DeleteAllRecords " + type});
    if (type == "3") {
      EXPECT_EQ(host.Number("SELECT COUNT(*) FROM records WHERE kind = 11"), 0);
      EXPECT_EQ(host.Number("SELECT COUNT(*) FROM records WHERE kind IN (12, 13)"), 0);
    } else {
      // The head memo and the released owner's root memo stay; its memos go.
      EXPECT_EQ(host.Number("SELECT COUNT(*) FROM records WHERE kind = 21"), 2);
      EXPECT_EQ(host.Number("SELECT length(data) FROM records WHERE kind = 22"), 16 + 2 * 12);
    }
  }
}

// Hosts adding memos under one owner, each killed at another moment (the
// first while it makes the owner's root memo), then a host that runs to its
// end: every link is answered, every memo that a link names is reachable
// along the chains, the owner has one root memo; a memo that no link names
// is one whose add a kill cut before the library linked it, at most one a
// kill.
TEST(KilledHost, MemoChainsAreMendedByTheNextCall) {
  HostStandIn host;
  constexpr int kKills = 8;
  std::vector<std::string> adds;
  for (int m = 0; m < 200; ++m) adds.push_back("memo.add 1 0 0 1 m" + std::to_string(m));
  auto stored = [&] { return host.Number("SELECT COUNT(*) FROM records WHERE kind = 21"); };
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    // Right after the host stored a memo of its own (the root memo first):
    // inside the library's linking of it, or just before.
    const int64_t at = stored() + 1 + 3 * kill;
    auto p = StartHost(host.Data(), adds);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (p->state() == QProcess::Running && stored() < at && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_EQ(p->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
    ASSERT_TRUE(p->waitForFinished(10000));
  }
  const HostRun rerun = host.Run({adds[0], adds[1], adds[2], "U_GetRootRecordKey 1 0"});
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rerun.lines[i].substr(rerun.lines[i].size() - 9), "chained 1") << rerun.lines[i];

  const std::map<Key, std::string> memos = StoredMemos(host.Db());
  const ChainReport chains = CheckChains(memos);
  EXPECT_EQ(chains.faults, std::vector<std::string>{});
  EXPECT_EQ(chains.named, std::set<Key>{});
  EXPECT_LE(chains.unnamed.size(), static_cast<size_t>(kKills));
  EXPECT_EQ(chains.reachable.size() + chains.unnamed.size(), memos.size() - 1);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(chains.reachable.count(AddedKey(rerun.lines[i])), 1u);
  EXPECT_EQ(RootMemosByOwner(memos), (std::map<uint32_t, int>{{1, 1}}));
  // The stored tree lists the owner's root memo, the one the chains start with.
  const auto tree = StoredTree(host.Db());
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(KeyText(tree[1].first), rerun.lines[3]);
  EXPECT_EQ(KeyText(KeyAt(memos.at(Key{}), kNextAt)), rerun.lines[3]);
}

// Host A (this process) holds the memo tree open while host B (QvnHost) adds
// a root memo, a memo below a memo that A keeps and one below a memo that A
// deleted: A's tree file lists B's memos whose parents A's tree still has,
// at the end of those parents' children, and writes links that reach them.
TEST(TwoHosts, MemosAddedWhileAnotherHostHoldsTheTreeAreKept) {
  // The database of this process's library, which host B opens too; other
  // tests may have left memos of other owners in it.
  const char* data = std::getenv("QVN_DATA_DIR");
  ASSERT_TRUE(data);
  HostStandIn b(data);
  auto createTree = Export<void (*)(int32_t)>("U_CreateTree");
  auto deleteItem = Export<int32_t (*)(uint32_t, uint32_t)>("U_DeleteTreeItem");
  auto getTreeFile = Export<uint32_t (*)()>("U_GetTreeFile");
  ASSERT_TRUE(createTree && deleteItem && getTreeFile);
  const HostRun setup = b.Run({"U_GetRootRecordKey 5101 1", "U_GetRootRecordKey 5102 1", "memo.add 5101 0 0 2 Old",
                               "U_CreateTree 0", "U_GetTreeFile save"});
  const Key keep = ParseKey(setup.lines[0]), gone = ParseKey(setup.lines[1]), old = AddedKey(setup.lines[2]);
  ASSERT_NE(keep.high, 0u);
  ASSERT_NE(gone.high, 0u);
  ASSERT_NE(old.high, 0u);

  createTree(0);
  EXPECT_EQ(deleteItem(gone.low, gone.high), 1);
  // A title of this run's own: a repeated run finds the memos of the last.
  static int runs = 0;
  const std::string title = "FromB" + std::to_string(++runs);
  const HostRun added =
      b.Run({"U_GetRootRecordKey 5103 1", "memo.add 5101 0 0 2 " + title, "memo.add 5102 0 0 2 BelowDeleted"});
  const Key root = ParseKey(added.lines[0]), fromB = AddedKey(added.lines[1]), belowDeleted = AddedKey(added.lines[2]);
  ASSERT_NE(root.high, 0u);
  ASSERT_NE(fromB.high, 0u);
  ASSERT_NE(belowDeleted.high, 0u);
  const uint32_t handle = getTreeFile();
  ASSERT_NE(handle, 0u);
  std::string block;
  {
    qvn::GlobalLockGuard lock(handle);
    ASSERT_TRUE(lock);
    block.assign(reinterpret_cast<const char*>(lock.data()), lock.size());
  }
  GlobalFree(handle);
  uint32_t count = 0;
  std::memcpy(&count, block.data() + 12, 4);
  ASSERT_LE(16 + 12 * size_t{count}, block.size());
  std::vector<std::string> listed;  // "key/depth" of the memos of this test
  const std::set<Key> ours = {keep, gone, old, root, fromB, belowDeleted};
  for (uint32_t i = 1; i < count; ++i) {
    uint32_t depth;
    std::memcpy(&depth, block.data() + 16 + 12 * i + 8, 4);
    if (ours.count(KeyAt(block, 16 + 12 * i))) listed.push_back(KeyText(KeyAt(block, 16 + 12 * i)) + "/" + std::to_string(depth));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{KeyText(keep) + "/1", KeyText(old) + "/2", KeyText(fromB) + "/2",
                                              KeyText(root) + "/1"}));
  // Stored as the tree, as the host stores it: B finds its memos there, and
  // the chains reach them.
  b.Put(22, 0, 0, block);
  const HostRun after = b.Run({"U_GetRootRecordKey 5103 0", "U_GetFindMemoKey 5101 " + std::to_string(keep.low) + " " +
                                                                 std::to_string(keep.high) + " -1 " + title});
  EXPECT_EQ(after.lines, (std::vector<std::string>{KeyText(root), KeyText(fromB)}));
  const ChainReport chains = CheckChains(StoredMemos(b.Db()));
  EXPECT_EQ(chains.faults, std::vector<std::string>{});
  for (const Key& k : {keep, old, fromB, root}) EXPECT_EQ(chains.reachable.count(k), 1u) << KeyText(k);
  for (const Key& k : {gone, belowDeleted}) EXPECT_EQ(chains.reachable.count(k), 0u) << KeyText(k);
}

}  // namespace
