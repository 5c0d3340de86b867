// Two processes writing one thumbnail cache at once (two browsers started
// with other runtime folders on one data folder): every entry of the index
// they leave points at its own thumbnail, wholly inside the data file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"

using namespace lorvex;

namespace {

constexpr int kCount = 120;  // thumbnails each writer stores

struct WriterRun {
  const char* what;
  // AFTERBYTES of the second writer: it opens the cache only when the data
  // file holds that many bytes (0: both open at once).
  uint64_t secondAfterBytes;
};

// Starts the writers, lets them go together and waits for their ends.
void RunWriters(const WriterRun& run) {
  const std::string go = qvn::test::MakeTempDir("go") + "/go";
  std::vector<qvn::ProcessId> pids;
  for (int writer : {1, 2}) {
    std::vector<std::string> args = {std::to_string(writer), std::to_string(kCount), go};
    if (writer == 2 && run.secondAfterBytes) args.push_back(std::to_string(run.secondAfterBytes));
    std::string error;
    pids.push_back(qvn::StartProgram(qvn::test::BinDir() + "/lxcachewriter", args, &error));
    ASSERT_NE(pids.back(), 0) << error;
  }
  qvn::test::WriteFile(go, "");
  for (qvn::ProcessId pid : pids) {
    const qvn::ProcessWait w = qvn::WaitForProcess(pid, 60000);
    if (w.state != qvn::ProcessWait::State::Exited) qvn::KillProcess(pid);
    ASSERT_EQ(w.state, qvn::ProcessWait::State::Exited);
    EXPECT_EQ(w.exitCode, 0);
  }
}

}  // namespace

TEST(ThumbCacheProcesses, EveryEntryPointsAtItsOwnThumbnailInsideTheDataFile) {
  const WriterRun runs[] = {
      {"both open the cache at once", 0},
      {"the second opens while the first has records not yet indexed", 1},
  };
  std::unique_ptr<PictureCodec> codec = lxtest::MakeTestCodec();
  for (const WriterRun& run : runs) {
    SCOPED_TRACE(run.what);
    const std::string dataPath = DefaultCacheDataPath(), idxPath = DefaultCacheIdxPath();
    std::filesystem::remove(dataPath);
    std::filesystem::remove(idxPath);
    RunWriters(run);
    const std::string dat = qvn::test::ReadFile(dataPath);
    std::optional<ThumbIndex> index = ThumbIndex::Parse(qvn::test::ReadFile(idxPath), std::nullopt);
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->complete);
    // The index of the writer that saved last: at least its own thumbnails.
    EXPECT_GE(index->count(), static_cast<size_t>(kCount));
    // Each entry's record lies inside the data file and decodes to its own
    // picture.
    std::vector<std::string> wrong;
    index->ForEachEntry([&](const IdxEntry& e) {
      int writer = 0, i = 0;
      std::optional<std::string_view> rec = DataRecordIn(dat, e.offset);
      const uint32_t dib = rec ? codec->DecodePicture(rec->data(), rec->size()) : 0;
      std::optional<qvn::DibLayout> layout = dib ? qvn::ParseDibHandle(dib) : std::nullopt;
      if (std::sscanf(e.name.c_str(), "W%d_%d.JPG", &writer, &i) != 2 || e.size != static_cast<uint32_t>(1000 + i) ||
          !layout || layout->width != 8 + i || layout->height != 8 + writer)
        wrong.push_back(e.name + " at " + std::to_string(e.offset) + (rec ? "" : " (past the end)"));
      if (dib) ::GlobalFree(dib);
    });
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << index->count() << " wrong, first "
                               << (wrong.empty() ? "" : wrong.front()) << "; data file " << dat.size() << " bytes";
  }
}
