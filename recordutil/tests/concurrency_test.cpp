// Several host programs on one record database at once: memos added by
// every host get keys of their own, are stored, and stay reachable from the
// stored memo tree and the memo chains; a deletion cut short by a kill
// finishes when it is run again.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hoststandin.h"
#include "qvn/text/text.h"
#include "qvnutl/qvnfile.h"

namespace {

using namespace qvnutltest;

struct Key {
  uint32_t low = 0, high = 0;
  bool operator<(const Key& o) const { return std::tie(high, low) < std::tie(o.high, o.low); }
  bool operator==(const Key& o) const { return low == o.low && high == o.high; }
};

size_t Size(int32_t kind) { return static_cast<size_t>(qvnfile::RecordSize(kind)); }

Key KeyAt(const std::string& b, size_t at) {
  Key k;
  if (at + 8 <= b.size()) {
    std::memcpy(&k.low, b.data() + at, 4);
    std::memcpy(&k.high, b.data() + at + 4, 4);
  }
  return k;
}

Key ParseKey(const std::string& text) {
  Key k;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return k;
  k.low = static_cast<uint32_t>(std::stoul(text.substr(0, colon)));
  k.high = static_cast<uint32_t>(std::stoul(text.substr(colon + 1)));
  return k;
}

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
  std::string Data() { return host_.Folder() + "/data"; }

  std::map<Key, std::string> Memos() {
    std::map<Key, std::string> memos;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(host_.Db(), "SELECT key_low, key_high, data FROM records WHERE kind = 21", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      const Key k{static_cast<uint32_t>(sqlite3_column_int64(s, 0)), static_cast<uint32_t>(sqlite3_column_int64(s, 1))};
      memos[k].assign(static_cast<const char*>(sqlite3_column_blob(s, 2)), static_cast<size_t>(sqlite3_column_bytes(s, 2)));
    }
    sqlite3_finalize(s);
    return memos;
  }
};

// Every memo reachable from the head memo by the chains: a memo, its
// children from its first child on, then its next sibling. Each memo is
// visited once; a link to a memo seen before counts as a fault.
std::set<Key> ReachableByChains(const std::map<Key, std::string>& memos, int& revisits) {
  std::set<Key> seen;
  revisits = 0;
  const auto head = memos.find(Key{});
  if (head == memos.end()) return seen;
  std::vector<Key> pending = {KeyAt(head->second, 18)};
  while (!pending.empty()) {
    const Key k = pending.back();
    pending.pop_back();
    if (k.high == 0) continue;
    if (!seen.insert(k).second) {
      ++revisits;
      continue;
    }
    const auto it = memos.find(k);
    if (it == memos.end()) continue;
    pending.push_back(KeyAt(it->second, 18));  // next sibling
    pending.push_back(KeyAt(it->second, 34));  // first child
  }
  return seen;
}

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
    running.push_back(StartHost(Data(), calls));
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
  const std::map<Key, std::string> memos = Memos();
  size_t missing = 0;
  for (const Key& k : distinct) missing += memos.count(k) == 0;
  EXPECT_EQ(missing, 0u);
  // hosts x roots own root memos, the 7 shared owners one each.
  EXPECT_EQ(memos.size(), 1 + distinct.size() + 7);
  // The chains reach every memo once.
  int revisits = 0;
  const std::set<Key> reachable = ReachableByChains(memos, revisits);
  EXPECT_EQ(revisits, 0);
  EXPECT_EQ(reachable.size(), memos.size() - 1);
  // The stored tree lists every top-level memo once.
  std::string tree;
  {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(host_.Db(), "SELECT data FROM records WHERE kind = 22 AND key_low = 0 AND key_high = 0", -1, &s,
                       nullptr);
    if (sqlite3_step(s) == SQLITE_ROW)
      tree.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)), static_cast<size_t>(sqlite3_column_bytes(s, 0)));
    sqlite3_finalize(s);
  }
  uint32_t count = 0;
  ASSERT_GE(tree.size(), 16u);
  std::memcpy(&count, tree.data() + 12, 4);
  std::set<Key> listed;
  for (uint32_t i = 1; i < count && 16 + 12 * (i + 1) <= tree.size(); ++i) listed.insert(KeyAt(tree, 16 + 12 * i));
  EXPECT_EQ(listed.size(), static_cast<size_t>(hosts * kRoots + 7));
  EXPECT_EQ(count, static_cast<uint32_t>(hosts * kRoots + 7 + 1));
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
    host.Put(11, i, 100000 + i, parent, owner);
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
    auto p = StartHost(host.Folder() + "/data", {"U_DeleteAllRecords " + type});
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

}  // namespace
