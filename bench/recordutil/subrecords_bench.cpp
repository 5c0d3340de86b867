// Finds the sub-records of each of 4000 parents (search 10 of kinds 12 and
// 13) in a database holding 4000 of each, as U_DeleteAllRecords 3 does, and
// prints the time. Goal: at most 2 s for all of them; exit code 1 above.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvn/memory/globalmem.h"
#include "qvnutl/qvnfile.h"
#include "recorddb.h"

using namespace qvn::recordutil;
using namespace qvnfile;

int main() {
  char folder[] = "/tmp/subrecords_benchXXXXXX";
  if (!mkdtemp(folder)) return 2;
  setenv("QVN_DATA_DIR", folder, 1);
  auto write = DbProc<WriteRecordFn>(kWriteRecord);
  if (!write) {
    std::fprintf(stderr, "qvnfile.so not found\n");
    return 2;
  }
  constexpr uint32_t kParents = 4000;
  for (uint32_t i = 1; i <= kParents; ++i)
    for (int32_t kind : {12, 13}) {
      std::string r(static_cast<size_t>(RecordSize(kind)), '\0');
      const RecordKey key{i, static_cast<uint32_t>(100000 * kind) + i}, parent{i, 50000 + i};
      std::memcpy(&r[0], &key, 8);
      std::memcpy(&r[kParentKeyOffset], &parent, 8);
      write(kind, r.data(), static_cast<int32_t>(r.size()));
    }
  const auto start = std::chrono::steady_clock::now();
  size_t found = 0;
  for (uint32_t i = 1; i <= kParents; ++i)
    for (int32_t kind : {12, 13}) {
      const ParentSearch search{{i, 50000 + i}, static_cast<uint16_t>(kind == 13 ? 13 : 0)};
      found += FindRecords(kind, kSearchSubRecords, &search).size();
    }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("sub-record searches for %u parents: %.3f s, %zu found (goal 2 s)\n", kParents, seconds, found);
  const std::string rm = std::string(folder) + "/qvnfile.sqlite3";
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((rm + suffix).c_str());
  rmdir(folder);
  return found == 2 * kParents && seconds <= 2.0 ? 0 : 1;
}
