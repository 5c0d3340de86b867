// The host stand-in (QvnHost) with a record database of its own: calls of
// the library's exports from outside, the lines they print, the host
// messages logged, and the database read and written with SQLite.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qvn/ui/app.h"
#include "qvnutl/qvnfile.h"
#include "testenv.h"

namespace qvnutltest {

struct HostRun {
  std::vector<std::string> lines;  // each call's result, without the "NAME: "
  std::string log;                 // the host messages, one JSON line each
  std::string boxes;               // the message boxes shown
};

class HostStandIn {
 public:
  // A database of its own, or the one of a data folder that another host
  // uses too.
  HostStandIn() : HostStandIn(std::string()) {}
  explicit HostStandIn(std::string dataFolder)
      : folder_(qvn::test::MakeTempDir("host")), data_(dataFolder.empty() ? folder_ + "/data" : dataFolder) {
    // The first call opens and seeds the database.
    Run({"U_GetGroupName 0 0"});
  }
  ~HostStandIn() {
    if (db_) sqlite3_close(db_);
  }
  HostStandIn(const HostStandIn&) = delete;
  HostStandIn& operator=(const HostStandIn&) = delete;

  // Runs the calls in one start of the host; answers as JSON, box replies
  // as QVN_MSGBOX_REPLY.
  HostRun Run(const std::vector<std::string>& calls, const std::string& answers = "{}",
              const std::string& replies = "") {
    qvn::EnsureApplication();
    static int runs = 0;
    const std::string tag = folder_ + "/run" + std::to_string(++runs);
    qvn::test::WriteFile(tag + ".json", answers);
    qvn::test::WriteFile(tag + ".log", "");
    qvn::test::WriteFile(tag + ".boxes", "");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QVN_DATA_DIR", QString::fromStdString(data_));
    env.insert("QVN_MSGBOX_LOG", QString::fromStdString(tag + ".boxes"));
    if (!replies.empty()) env.insert("QVN_MSGBOX_REPLY", QString::fromStdString(replies));
    else env.remove("QVN_MSGBOX_REPLY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    QStringList args = {"--answers", QString::fromStdString(tag + ".json"), "--log",
                        QString::fromStdString(tag + ".log")};
    for (const std::string& c : calls) args << QString::fromStdString(c);
    p.start(QString::fromStdString(qvn::test::BinDir() + "/QvnHost"), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    HostRun run;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
      if (line.isEmpty()) continue;
      const qsizetype colon = line.indexOf(": ");
      run.lines.push_back(colon < 0 ? line.toStdString() : line.mid(colon + 2).toStdString());
    }
    EXPECT_EQ(run.lines.size(), calls.size());
    run.log = qvn::test::ReadFile(tag + ".log");
    run.boxes = qvn::test::ReadFile(tag + ".boxes");
    return run;
  }
  std::string Call(const std::string& call) {
    const HostRun r = Run({call});
    return r.lines.empty() ? std::string() : r.lines[0];
  }

  const std::string& Folder() const { return folder_; }
  const std::string& Data() const { return data_; }

  // SQL on the host's database.
  sqlite3* Db() {
    if (!db_) {
      EXPECT_EQ(sqlite3_open((data_ + "/qvnfile.sqlite3").c_str(), &db_), SQLITE_OK);
      sqlite3_busy_timeout(db_, 5000);
    }
    return db_;
  }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(Db(), sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    sqlite3_free(error);
  }
  int64_t Number(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(Db(), sql.c_str(), -1, &s, nullptr);
    const int64_t v = s && sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return v;
  }
  // Stores a record (its key written into it) with a connection, its owner
  // where the database keeps it (as the record holds it) and a sub-record
  // (kinds 12 and 13) with its parent key in the columns the database finds
  // it by.
  void Put(int32_t kind, uint32_t low, uint32_t high, std::string data, uint32_t connection = 0) {
    uint32_t owner = 0;
    const int32_t ownerAt = qvnfile::OwnerOffset(kind);
    if (ownerAt >= 0 && static_cast<size_t>(ownerAt) + 4 <= data.size()) std::memcpy(&owner, data.data() + ownerAt, 4);
    std::memcpy(data.data(), &low, 4);
    std::memcpy(data.data() + 4, &high, 4);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(Db(),
                       "INSERT OR REPLACE INTO records(kind, key_low, key_high, owner, connection, data, "
                       "parent_low, parent_high) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &s, nullptr);
    sqlite3_bind_int(s, 1, kind);
    sqlite3_bind_int64(s, 2, low);
    sqlite3_bind_int64(s, 3, high);
    sqlite3_bind_int64(s, 4, owner);
    sqlite3_bind_int64(s, 5, connection);
    sqlite3_bind_blob(s, 6, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    if ((kind == 12 || kind == 13) && data.size() >= 16) {
      uint32_t parent[2];
      std::memcpy(parent, data.data() + 8, 8);
      sqlite3_bind_int64(s, 7, parent[0]);
      sqlite3_bind_int64(s, 8, parent[1]);
    }
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }
  // A settings table entry (connections or servers).
  void PutEntry(const char* table, int ord, const std::string& entry) {
    sqlite3_stmt* s = nullptr;
    const std::string sql = std::string("INSERT OR REPLACE INTO ") + table + " VALUES(?, ?)";
    sqlite3_prepare_v2(Db(), sql.c_str(), -1, &s, nullptr);
    sqlite3_bind_int(s, 1, ord);
    sqlite3_bind_blob(s, 2, entry.data(), static_cast<int>(entry.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }

 private:
  std::string folder_, data_;
  sqlite3* db_ = nullptr;
};

// A record of a size with a DWORD at an offset.
inline std::string RecordWith(size_t size, size_t at = 0, uint32_t value = 0) {
  std::string r(size, '\0');
  if (at + 4 <= size) std::memcpy(r.data() + at, &value, 4);
  return r;
}

}  // namespace qvnutltest
