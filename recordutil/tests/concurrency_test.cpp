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
#include <filesystem>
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

// Starts a host with its calls; the caller waits. With killAt ("write 3"),
// the record database kills the host on entry to that change.
std::unique_ptr<QProcess> StartHost(const std::string& dataFolder, const std::vector<std::string>& calls,
                                    const std::string& killAt = "") {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QVN_DATA_DIR", QString::fromStdString(dataFolder));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("QVN_MSGBOX_REPLY");
  if (killAt.empty()) env.remove("QVN_QVNFILE_KILL_AT");
  else env.insert("QVN_QVNFILE_KILL_AT", QString::fromStdString(killAt));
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

// A host's lines ("NAME: result") as results, without the names.
std::vector<std::string> Results(QProcess& p) {
  std::vector<std::string> lines;
  for (const QByteArray& raw : p.readAllStandardOutput().split('\n')) {
    if (raw.isEmpty()) continue;
    const qsizetype colon = raw.indexOf(": ");
    lines.push_back(colon < 0 ? raw.toStdString() : raw.mid(colon + 2).toStdString());
  }
  return lines;
}

// A host run that the record database kills on entry to a change; whether
// it was killed (false: the run ended before that change) and its lines.
bool RunKilledAt(const std::string& data, const std::vector<std::string>& calls, const std::string& killAt,
                 std::vector<std::string>* lines = nullptr) {
  auto p = StartHost(data, calls, killAt);
  EXPECT_TRUE(p->waitForFinished(60000));
  if (lines) *lines = Results(*p);
  const bool killed = p->exitStatus() == QProcess::CrashExit;
  if (!killed) {
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  }
  return killed;
}

// A bulk deletion killed midway leaves work that the next run finishes: what
// it deleted already counts as deleted, and no sub-record outlives its
// parent; for memos, a memo added and a tree saved between the kill and the
// next run change nothing of that, and the added memo is chained.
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
    // Killed halfway through its deletions.
    ASSERT_TRUE(RunKilledAt(host.Data(), {"U_DeleteAllRecords " + type}, "delete " + std::to_string(kMemos / 2 + 1)));
    if (type == "3") {
      EXPECT_EQ(host.Number("SELECT COUNT(*) FROM records WHERE kind = 11"), kParents - kParents / 2);
      host.Run({"U_DeleteAllRecords " + type});
      EXPECT_EQ(host.Number("SELECT COUNT(*) FROM records WHERE kind = 11"), 0);
      EXPECT_EQ(host.Number("SELECT COUNT(*) FROM records WHERE kind IN (12, 13)"), 0);
    } else {
      EXPECT_EQ(host.Number("SELECT COUNT(*) FROM records WHERE kind = 21"), 2 + kMemos - kMemos / 2);
      const HostRun between = host.Run({"memo.add 78 0 0 2 Between", "U_CreateTree 0", "U_GetTreeFile save"});
      EXPECT_EQ(between.lines[0].substr(between.lines[0].size() - 9), "chained 1") << between.lines[0];
      // The tree keeps what the kill left and the memo added since.
      const auto tree = StoredTree(host.Db());
      EXPECT_EQ(tree.size(), static_cast<size_t>(1 + 1 + kMemos - kMemos / 2 + 1));
      host.Run({"U_DeleteAllRecords " + type});
      // The head memo and the released owner's root memo stay; its memos go.
      EXPECT_EQ(host.Number("SELECT COUNT(*) FROM records WHERE kind = 21"), 2);
      EXPECT_EQ(host.Number("SELECT length(data) FROM records WHERE kind = 22"), 16 + 2 * 12);
      const std::map<Key, std::string> memos = StoredMemos(host.Db());
      EXPECT_EQ(CheckChains(memos).faults, std::vector<std::string>{});
    }
  }
}

// Kill points: a host killed on entry to each change of its record database
// in turn (each record written, or each record deleted) while it makes root
// memos (with its tree open and not), links memos, saves its tree or deletes
// memos; then another host adds a memo and saves its tree. That add is
// chained; every memo a host was told is chained is reachable and listed;
// every link is answered, and no link names a memo that is not reachable;
// each owner has one root memo; a killed deletion run again leaves none of
// the memos it deletes.
struct KillRow {
  const char* name;
  // Host runs before the killed one; "{N}" in a call stands for the key
  // ("low high") of the N-th memo or root memo that these runs reported.
  std::vector<std::vector<std::string>> setup;
  std::vector<std::string> killed;
  std::vector<const char*> changes;   // "write", "delete": each of them is a kill point
  std::string add;                    // the next host's memo.add
  std::vector<uint32_t> kept;         // owners the database keeps out of bulk deletion
  std::vector<int> mayBeDropped;      // setup memos that the killed run drops from the tree
  std::vector<int> leftByDeletion;    // setup memos that a finished deletion leaves (empty: no deletion)
};

void PrintTo(const KillRow& row, std::ostream* os) { *os << row.name; }

class KillPoints : public ::testing::TestWithParam<KillRow> {};

TEST_P(KillPoints, TheNextHostFindsEveryChainedMemo) {
  const KillRow& row = GetParam();
  // The database the setup leaves, made once and copied for each kill.
  HostStandIn setup;
  for (uint32_t owner : row.kept) setup.Exec("INSERT INTO kept VALUES(" + std::to_string(owner) + ")");
  std::vector<Key> keys;
  auto expand = [&](std::string call) {
    for (size_t open; (open = call.find('{')) != std::string::npos;) {
      const size_t close = call.find('}', open);
      const Key k = keys.at(std::stoul(call.substr(open + 1, close - open - 1)));
      call.replace(open, close - open + 1, std::to_string(k.low) + " " + std::to_string(k.high));
    }
    return call;
  };
  for (const auto& run : row.setup) {
    std::vector<std::string> calls;
    for (const std::string& c : run) calls.push_back(expand(c));
    for (const std::string& line : setup.Run(calls).lines) {
      if (line.rfind("memo ", 0) == 0) {
        keys.push_back(AddedKey(line));
      } else if (line.find_first_not_of("0123456789:") == std::string::npos && ParseKey(line).high != 0) {
        keys.push_back(ParseKey(line));
      }
    }
  }
  setup.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  const std::string database = setup.Data() + "/qvnfile.sqlite3";
  for (const char* change : row.changes) {
    bool ended = false;
    for (int n = 1; !ended && n < 100; ++n) {
      const std::string at = std::string(change) + " " + std::to_string(n);
      SCOPED_TRACE(at);
      const std::string data = qvn::test::MakeTempDir("killpoint") + "/data";
      std::filesystem::create_directories(data);
      std::filesystem::copy_file(database, data + "/qvnfile.sqlite3");
      HostStandIn host(data);
      std::vector<std::string> killedCalls, killedLines;
      for (const std::string& c : row.killed) killedCalls.push_back(expand(c));
      if (!RunKilledAt(host.Data(), killedCalls, at, &killedLines)) {
        ended = true;  // every change of the run was a kill point
        EXPECT_GT(n, 1);
        continue;
      }
      std::set<Key> chained;
      for (const std::string& line : killedLines)
        if (line.rfind("memo ", 0) == 0 && line.substr(line.size() - 9) == "chained 1") chained.insert(AddedKey(line));
      const HostRun next = host.Run({row.add, "U_CreateTree 0", "U_GetTreeFile save"});
      ASSERT_EQ(next.lines.size(), 3u);
      EXPECT_EQ(next.lines[0].substr(next.lines[0].size() - std::min<size_t>(9, next.lines[0].size())), "chained 1")
          << next.lines[0];
      chained.insert(AddedKey(next.lines[0]));
      std::map<Key, std::string> memos = StoredMemos(host.Db());
      ChainReport chains = CheckChains(memos);
      EXPECT_EQ(chains.faults, std::vector<std::string>{});
      for (const Key& k : chained) EXPECT_EQ(chains.reachable.count(k), 1u) << KeyText(k);
      // The saved tree lists what the chains reach.
      std::set<Key> listed;
      for (const auto& [key, depth] : StoredTree(host.Db()))
        if (key.high != 0) listed.insert(key);
      EXPECT_EQ(listed, chains.reachable);
      for (const auto& [owner, roots] : RootMemosByOwner(memos)) EXPECT_EQ(roots, 1) << "owner " << owner;
      if (row.leftByDeletion.empty()) {
        std::set<Key> dropped;
        for (int i : row.mayBeDropped) dropped.insert(keys.at(static_cast<size_t>(i)));
        // Besides those, a memo whose add the kill cut before it was linked
        // is left out, and no link names it.
        for (const Key& k : chains.named) EXPECT_EQ(dropped.count(k), 1u) << KeyText(k) << " is named";
        continue;
      }
      // Run again, the deletion leaves what it would have left unkilled.
      host.Run(killedCalls);
      memos = StoredMemos(host.Db());
      chains = CheckChains(memos);
      EXPECT_EQ(chains.faults, std::vector<std::string>{});
      std::set<Key> left = {Key{}};
      for (int i : row.leftByDeletion) left.insert(keys.at(static_cast<size_t>(i)));
      std::set<Key> stored;
      for (const auto& [k, m] : memos) stored.insert(k);
      EXPECT_EQ(stored, left);
      EXPECT_EQ(chains.reachable.size(), memos.size() - 1);
    }
    EXPECT_TRUE(ended) << change;
  }
}

const KillRow kKillRows[] = {
    {"TreeSaveAfterARootMadeWithTheTreeOpen",
     {{"memo.add 1 0 0 2 a", "memo.add 2 0 0 2 b", "U_CreateTree 0", "U_GetTreeFile save"}},
     {"U_CreateTree 0", "U_GetRootRecordKey 9001 1", "memo.add 9001 0 0 2 c", "U_DeleteTreeItem {1}",
      "U_GetTreeFile save"},
     {"write"},
     "memo.add 9001 0 0 2 after",
     {},
     {1},
     {}},
    {"RootMadeWithoutATree",
     {{"memo.add 1 0 0 2 a", "U_CreateTree 0", "U_GetTreeFile save"}},
     {"U_GetRootRecordKey 9001 1", "memo.add 9001 0 0 2 c", "U_GetRootRecordKey 9002 1"},
     {"write"},
     "memo.add 9001 0 0 2 after",
     {},
     {},
     {}},
    {"MemoChainInfo",
     {{"memo.add 1 0 0 2 a", "memo.add 1 0 0 2 b", "U_CreateTree 0", "U_GetTreeFile save"}},
     {"memo.add 1 {0} 2 c", "memo.add 1 0 0 2 d", "memo.add 1 {0} 2 e"},
     {"write"},
     "memo.add 1 0 0 2 after",
     {},
     {},
     {}},
    {"BulkDeletion",
     {{"memo.add 7 0 0 2 a", "memo.add 7 0 0 2 b", "memo.add 8 0 0 2 k1", "memo.add 9 0 0 2 c"},
      {"memo.add 7 {0} 2 a1", "memo.add 8 0 0 2 k2", "U_GetRootRecordKey 7 0", "U_GetRootRecordKey 8 0",
       "U_GetRootRecordKey 9 0", "U_CreateTree 0", "U_GetTreeFile save"},
      // Added after the tree's save: on the chains, not listed.
      {"memo.add 7 0 0 2 late", "memo.add 7 {1} 2 b1", "memo.add 9 {3} 2 c1"}},
     {"U_DeleteAllRecords 4"},
     {"delete", "write"},
     "memo.add 7 0 0 2 after",
     {8},
     {},
     {2, 5, 6, 7, 8}},
};

INSTANTIATE_TEST_SUITE_P(Rows, KillPoints, ::testing::ValuesIn(kKillRows),
                         [](const ::testing::TestParamInfo<KillRow>& info) { return std::string(info.param.name); });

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

// Host A holds its tree open while host B has none; both ask for the root
// memos of the same new owners at once, B in A's order with each pair of
// owners swapped (the two meet at every pair while they keep pace) or in
// the other order (they meet halfway): each owner gets one root memo, the
// same for both hosts, whichever host makes it.
class RootRace : public ::testing::TestWithParam<bool> {};

TEST_P(RootRace, OneRootMemoPerOwnerWhicheverHostMakesIt) {
  const bool reverse = GetParam();
  HostStandIn host;
  constexpr uint32_t kOwners = 600, kFirst = 7000;
  std::vector<std::string> a = {"U_CreateTree 0"}, b;
  auto ownerOfB = [&](uint32_t i) { return reverse ? kFirst + kOwners - 1 - i : kFirst + (i ^ 1); };
  for (uint32_t o = 0; o < kOwners; ++o) {
    a.push_back("U_GetRootRecordKey " + std::to_string(kFirst + o) + " 1");
    b.push_back("U_GetRootRecordKey " + std::to_string(ownerOfB(o)) + " 1");
  }
  a.push_back("U_GetTreeFile save");
  auto hostA = StartHost(host.Data(), a), hostB = StartHost(host.Data(), b);
  ASSERT_TRUE(hostA->waitForFinished(60000));
  ASSERT_TRUE(hostB->waitForFinished(60000));
  const std::vector<Key> keysA = ReportedKeys(*hostA), keysB = ReportedKeys(*hostB);
  ASSERT_EQ(keysA.size(), size_t{kOwners});
  ASSERT_EQ(keysB.size(), size_t{kOwners});
  for (uint32_t o = 0; o < kOwners; ++o) {
    EXPECT_NE(keysA[o].high, 0u);
    EXPECT_EQ(keysA[o], keysB[ownerOfB(o) - kFirst]) << "owner " << kFirst + o;
  }
  const std::map<Key, std::string> memos = StoredMemos(host.Db());
  const std::map<uint32_t, int> roots = RootMemosByOwner(memos);
  EXPECT_EQ(roots.size(), size_t{kOwners});
  for (const auto& [owner, count] : roots) EXPECT_EQ(count, 1) << "owner " << owner;
  const ChainReport chains = CheckChains(memos);
  EXPECT_EQ(chains.faults, std::vector<std::string>{});
  EXPECT_EQ(chains.reachable.size(), memos.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(TwoHosts, RootRace, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OtherOrder" : "PairsSwapped");
                         });

}  // namespace
