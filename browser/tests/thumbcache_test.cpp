#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "fixture.h"
#include "qvn/system/paths.h"

using namespace lorvex;
using namespace lxtest;

namespace {

constexpr char kDate[] = "24:01:02:03:04:06";  // 17 characters and the terminator fill 18 bytes

struct CacheFiles {
  std::unique_ptr<PictureCodec> codec = MakeTestCodec();
  TLxReg config;
  std::unique_ptr<ThumbnailCache> cache;
  CacheFiles() { Reopen(); }
  void Reopen() {
    if (cache) cache->CloseThumbnailCache();
    cache = std::make_unique<ThumbnailCache>(config, *codec);
    cache->OpenForFirstRecord();
  }
  std::string Dat() const { return qvn::test::ReadFile(cache->dataPath()); }
  std::string Idx() const { return qvn::test::ReadFile(cache->idxPath()); }
};

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(ThumbCache, FilesHoldTheExactLayoutForAKnownPicture) {
  CacheFiles f;
  uint32_t dib = MakePatternDib(8, 6, 1);
  f.cache->StoreThumbnail("\\sub\\Pic1.jpg", 1234, kDate, false, dib);
  f.cache->SaveThumbnailIndex(false);

  // Default names in the data folder, recorded in the configuration.
  EXPECT_EQ(f.cache->dataPath(), qvn::JoinPath(qvn::DataFolder(), "Lorvex4.dat"));
  EXPECT_EQ(f.cache->idxPath(), qvn::JoinPath(qvn::DataFolder(), "Lorvex4.idx"));
  EXPECT_EQ(f.config.CacheFileName, qvn::SjisFromNativePath(f.cache->dataPath()).value());

  std::string jpeg = f.codec->EncodeJpeg(dib, 20);
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
  EXPECT_EQ(f.Dat(), Le32(static_cast<uint32_t>(jpeg.size())) + jpeg);

  std::string expected = Le32(1) + Le32(64) + Le32(51200) + "PIC1.JPG\r\n" + std::string(kDate, 18) + Le32(1234) +
                         Le32(0);
  EXPECT_EQ(f.Idx(), expected);
  // Written through a temporary name: nothing else is left in the folder.
  EXPECT_EQ(FilesIn(qvn::DataFolder()), (std::vector<std::string>{"Lorvex4.dat", "Lorvex4.idx"}));
  ::GlobalFree(dib);
}

TEST(ThumbCache, RerunIsServedFromTheFilesAndDoesNotGrowTheData) {
  CacheFiles f;
  uint32_t dib = MakePatternDib(10, 7, 2);
  f.cache->StoreThumbnail("\\a.jpg", 99, kDate, false, dib);
  f.Reopen();
  std::string dat = f.Dat(), idx = f.Idx();

  uint32_t hit = f.cache->LookupThumbnail("\\other\\A.JPG", 99, kDate);  // same name, size, date
  ASSERT_NE(hit, 0u);
  auto layout = qvn::ParseDibHandle(hit);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->width, 10);
  EXPECT_EQ(layout->height, 7);
  f.cache->StoreThumbnail("\\a.jpg", 99, kDate, false, hit);  // already on disk: nothing appended
  f.Reopen();
  EXPECT_EQ(f.Dat(), dat);
  EXPECT_EQ(f.Idx(), idx);
  // A different date is a different picture.
  EXPECT_EQ(f.cache->LookupThumbnail("\\a.jpg", 99, "24:01:02:03:04:08"), 0u);
  ::GlobalFree(hit);
  ::GlobalFree(dib);
}

TEST(ThumbCache, MemoryCacheKeepsTheHundredMostRecent) {
  EXPECT_EQ(MakeCacheKey(0x1A2B, "d", "\\p"), "00001a2bd\\p");
  CacheFiles f;
  uint32_t dib = MakePatternDib(4, 4, 3);
  for (int i = 0; i < 101; ++i) {
    f.cache->StoreThumbnail("\\p" + std::to_string(i) + ".jpg", 100 + i, kDate, false, dib);
  }
  const MemThumbCache& mem = f.cache->memory();
  EXPECT_EQ(mem.size(), 100u);
  EXPECT_FALSE(mem.Contains(MakeCacheKey(100, kDate, "\\p0.jpg")));
  // Keys compare exactly: names that differ only in case are two pictures.
  EXPECT_FALSE(mem.Contains(MakeCacheKey(200, kDate, "\\P100.JPG")));
  EXPECT_TRUE(mem.Contains(MakeCacheKey(200, kDate, "\\p100.jpg")));
  EXPECT_EQ(mem.Keys().front(), MakeCacheKey(200, kDate, "\\p100.jpg"));

  // Still on disk, and back in memory (at the front) without a second write.
  uint64_t dat = FileSizeOf(f.cache->dataPath());
  uint32_t hit = f.cache->LookupThumbnail("\\p0.jpg", 100, kDate);
  EXPECT_NE(hit, 0u);
  EXPECT_EQ(mem.Keys().front(), MakeCacheKey(100, kDate, "\\p0.jpg"));
  EXPECT_EQ(FileSizeOf(f.cache->dataPath()), dat);
  EXPECT_EQ(f.cache->index()->count(), 101u);

  // A file size of 0 is kept nowhere.
  f.cache->StoreThumbnail("\\zero.jpg", 0, kDate, false, dib);
  EXPECT_FALSE(mem.Contains(MakeCacheKey(0, kDate, "\\zero.jpg")));
  EXPECT_EQ(f.cache->index()->count(), 101u);
  ::GlobalFree(hit);
  ::GlobalFree(dib);
}

TEST(ThumbCache, ShorterIndexLeavesNoStaleBytes) {
  CacheFiles f;
  f.config.fUseMemCache = 0;
  uint32_t dib = MakePatternDib(4, 4, 4);
  f.cache->StoreThumbnail("\\one.jpg", 1, kDate, false, dib);
  f.cache->StoreThumbnail("\\two.jpg", 2, kDate, false, dib);
  f.cache->SaveThumbnailIndex(false);
  // Damage the second record so that it no longer decodes: its entry goes.
  std::string dat = f.Dat();
  uint32_t first = static_cast<uint8_t>(dat[0]) | static_cast<uint8_t>(dat[1]) << 8;
  for (size_t i = 4 + first + 4; i < dat.size(); ++i) dat[i] = 'x';
  qvn::test::WriteFile(f.cache->dataPath(), dat);
  EXPECT_EQ(f.cache->LookupThumbnail("\\two.jpg", 2, kDate), 0u);
  f.cache->SaveThumbnailIndex(true);
  std::string idx = f.Idx();
  EXPECT_EQ(idx.size(), 12 + std::string("ONE.JPG\r\n").size() + 26);
  EXPECT_EQ(idx.substr(0, 4), Le32(1));
  ::GlobalFree(dib);
}

// Damaged cache files: each case is an index (and data) that lies; lookups
// give nothing for the damaged entries and never read outside the files.
TEST(ThumbCache, DamagedFilesAreEmptyForTheDamagedEntries) {
  const std::string good = "GOOD.JPG\r\n" + std::string(kDate, 18) + Le32(5) + Le32(0);
  struct Case {
    const char* what;
    std::string idx;
    std::string datTail;  // after a valid first record
    size_t entries;       // entries that survive loading
  };
  std::unique_ptr<PictureCodec> codec = MakeTestCodec();
  uint32_t dib = MakePatternDib(4, 4, 5);
  std::string jpeg = codec->EncodeJpeg(dib, 20);
  std::string record = Le32(static_cast<uint32_t>(jpeg.size())) + jpeg;
  const Case cases[] = {
      {"short header", std::string("\x01\x00", 2), "", 0},
      {"negative count", Le32(0x80000000u) + Le32(64) + Le32(51200) + good, "", 0},
      {"count beyond the file", Le32(1000000) + Le32(64) + Le32(51200) + good, "", 1},
      {"no line end", Le32(2) + Le32(64) + Le32(51200) + good + std::string(300, 'A'), "", 1},
      {"entry cut short", Le32(2) + Le32(64) + Le32(51200) + good + "BAD.JPG\r\n" + std::string(10, 'x'), "", 1},
      {"offset past the data",
       Le32(2) + Le32(64) + Le32(51200) + good + "FAR.JPG\r\n" + std::string(kDate, 18) + Le32(6) + Le32(0x7FFFFFF0), "",
       1},
      {"negative offset",
       Le32(2) + Le32(64) + Le32(51200) + good + "NEG.JPG\r\n" + std::string(kDate, 18) + Le32(6) + Le32(0xFFFFFFF0u),
       "", 1},
      {"length past the data",
       Le32(2) + Le32(64) + Le32(51200) + good + "LEN.JPG\r\n" + std::string(kDate, 18) + Le32(6) +
           Le32(static_cast<uint32_t>(record.size())),
       Le32(0xFFFFFF00u) + "abc", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLxReg config;
    config.fUseMemCache = 0;
    std::string dir = qvn::test::MakeTempDir("dmg");
    config.CacheFileName = qvn::SjisFromNativePath(dir + "/c.dat").value();
    config.CacheIdxName = qvn::SjisFromNativePath(dir + "/c.idx").value();
    qvn::test::WriteFile(dir + "/c.dat", record + c.datTail);
    qvn::test::WriteFile(dir + "/c.idx", c.idx);
    ThumbnailCache cache(config, *codec);
    cache.OpenForFirstRecord();
    ASSERT_TRUE(cache.index());
    EXPECT_EQ(cache.index()->count(), c.entries);
    for (const char* name : {"\\far.jpg", "\\neg.jpg", "\\len.jpg", "\\bad.jpg"}) {
      EXPECT_EQ(cache.LookupThumbnail(name, 6, kDate), 0u) << name;
    }
    if (c.entries > 0) {
      uint32_t hit = cache.LookupThumbnail("\\good.jpg", 5, kDate);
      EXPECT_NE(hit, 0u);
      ::GlobalFree(hit);
    }
  }
  ::GlobalFree(dib);
}

TEST(ThumbCache, NamesThatCouldNotBeReadBackAreNotWritten) {
  EXPECT_EQ(IdxNameOf("\\dir\\sub\\name.jpg"), "NAME.JPG");
  EXPECT_EQ(IdxNameOf("/full/path/x.bmp"), "X.BMP");
  // A double-byte name whose trail byte is a backslash is one name.
  std::string so = qvn::Sj("ソ.jpg");
  EXPECT_EQ(IdxNameOf("\\" + so), qvn::AsciiUpper(so));
  EXPECT_FALSE(IdxNameStorable("A\r\nB"));
  EXPECT_FALSE(IdxNameStorable(std::string(300, 'A')));
  EXPECT_TRUE(IdxNameStorable("A B.JPG"));

  CacheFiles f;
  uint32_t dib = MakePatternDib(4, 4, 6);
  f.cache->StoreThumbnail("\\bad\r\nname.jpg", 5, kDate, false, dib);
  EXPECT_EQ(f.cache->index()->count(), 0u);
  EXPECT_EQ(FileSizeOf(f.cache->dataPath()), 0u);
  ::GlobalFree(dib);
}

namespace {

// A cache over files of a folder of its own.
struct FolderCache {
  std::unique_ptr<PictureCodec> codec = MakeTestCodec();
  TLxReg config;
  std::string dir = qvn::test::MakeTempDir("cache");
  std::string dat = dir + "/c.dat";
  std::string idx = dir + "/c.idx";
  std::unique_ptr<ThumbnailCache> cache;
  FolderCache() {
    config.fUseMemCache = 0;  // every lookup goes to the files
    Name(dat, idx);
  }
  void Name(const std::string& data, const std::string& index) {
    config.CacheFileName = qvn::SjisFromNativePath(data).value();
    config.CacheIdxName = qvn::SjisFromNativePath(index).value();
  }
  void Open() {
    cache = std::make_unique<ThumbnailCache>(config, *codec);
    cache->OpenForFirstRecord();
  }
  void Close() {
    if (cache) cache->CloseThumbnailCache();
    cache.reset();
  }
  // One run storing these pictures (the same pattern each, sizes 1, 2 ...).
  void StoreRun(std::initializer_list<const char*> paths) {
    Open();
    uint32_t dib = MakePatternDib(6, 5, 7);
    uint32_t size = 1;
    for (const char* p : paths) cache->StoreThumbnail(p, size++, kDate, false, dib);
    ::GlobalFree(dib);
    Close();
  }
};

// Removing one entry moves no other entry and keeps the file order; a second
// entry with the same key is found once the first is gone.
TEST(ThumbIndexTest, RemovalTouchesOnlyTheEntryRemoved) {
  auto entry = [](const char* name, uint32_t size, int32_t offset) {
    return name + std::string("\r\n") + std::string(kDate, 18) + Le32(size) + Le32(static_cast<uint32_t>(offset));
  };
  std::string bytes = Le32(4) + Le32(64) + Le32(51200) + entry("A.JPG", 1, 0) + entry("B.JPG", 2, 10) +
                      entry("A.JPG", 1, 20) + entry("C.JPG", 3, 30);
  std::optional<ThumbIndex> index = ThumbIndex::Parse(bytes, 100);
  ASSERT_TRUE(index);
  const IdxEntry* b = index->Find("B.JPG", 2, kDate);
  const IdxEntry* c = index->Find("C.JPG", 3, kDate);
  ASSERT_TRUE(b && c);
  EXPECT_EQ(index->Find("A.JPG", 1, kDate)->offset, 0);

  EXPECT_TRUE(index->Remove("A.JPG", 1, kDate));
  EXPECT_EQ(index->Find("B.JPG", 2, kDate), b);
  EXPECT_EQ(index->Find("C.JPG", 3, kDate), c);
  ASSERT_TRUE(index->Find("A.JPG", 1, kDate));
  EXPECT_EQ(index->Find("A.JPG", 1, kDate)->offset, 20);  // the second of the same key
  EXPECT_EQ(index->count(), 3u);
  EXPECT_EQ(index->Serialize(),
            Le32(3) + Le32(64) + Le32(51200) + entry("B.JPG", 2, 10) + entry("A.JPG", 1, 20) + entry("C.JPG", 3, 30));

  EXPECT_TRUE(index->Remove("A.JPG", 1, kDate));
  EXPECT_FALSE(index->Remove("A.JPG", 1, kDate));
  EXPECT_EQ(index->Find("A.JPG", 1, kDate), nullptr);
  EXPECT_EQ(index->count(), 2u);
}

// The reading functions work on file images in memory, so that any bytes can
// be given to them.
TEST(ThumbIndexTest, DataRecordsAreReadFromAFileImageWithinItsBounds) {
  std::string image = Le32(3) + "abc" + Le32(0xFFFFFFF0u) + "x";
  EXPECT_EQ(DataRecordIn(image, 0), std::optional<std::string_view>("abc"));
  EXPECT_EQ(DataRecordIn(image, 7), std::nullopt);   // length past the end
  EXPECT_EQ(DataRecordIn(image, 9), std::nullopt);   // no room for a length
  EXPECT_EQ(DataRecordIn(image, -1), std::nullopt);
  EXPECT_EQ(DataRecordIn(Le32(0), 0), std::nullopt);  // an empty record is no thumbnail
}

// A run without the data file keeps the index as it is: nothing is served
// from it, nothing is dropped, nothing appended, and the index file is not
// rewritten; the next run with the data file back finds every thumbnail.
TEST(ThumbCache, RunWithoutTheDataFileKeepsTheIndex) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dat)> damage;
  };
  const Case cases[] = {
      {"missing", [](const std::string& dat) { ASSERT_EQ(::rename(dat.c_str(), (dat + ".away").c_str()), 0); }},
      {"not a file", [](const std::string& dat) {
         ASSERT_EQ(::rename(dat.c_str(), (dat + ".away").c_str()), 0);
         ASSERT_EQ(::mkdir(dat.c_str(), 0700), 0);
       }},
      {"a fifo", [](const std::string& dat) {  // must not stop the browser
         ASSERT_EQ(::rename(dat.c_str(), (dat + ".away").c_str()), 0);
         ASSERT_EQ(::mkfifo(dat.c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FolderCache f;
    f.StoreRun({"\\a.jpg", "\\b.jpg"});
    const std::string idx = qvn::test::ReadFile(f.idx);
    ASSERT_EQ(idx.substr(0, 4), Le32(2));
    c.damage(f.dat);

    testing::internal::CaptureStderr();
    f.Open();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(f.dat), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    ASSERT_TRUE(f.cache->index());
    EXPECT_EQ(f.cache->index()->count(), 2u);
    EXPECT_EQ(f.cache->LookupThumbnail("\\a.jpg", 1, kDate), 0u);  // no thumbnail, the entry stays
    EXPECT_EQ(f.cache->index()->count(), 2u);
    uint32_t dib = MakePatternDib(4, 4, 8);
    f.cache->StoreThumbnail("\\new.jpg", 9, kDate, false, dib);  // not appended anywhere
    ::GlobalFree(dib);
    f.cache->SaveThumbnailIndex(false);
    f.Close();
    EXPECT_EQ(qvn::test::ReadFile(f.idx), idx);

    std::filesystem::remove_all(f.dat);
    ASSERT_EQ(::rename((f.dat + ".away").c_str(), f.dat.c_str()), 0);
    f.Open();
    for (auto [path, size] : {std::pair{"\\a.jpg", 1u}, std::pair{"\\b.jpg", 2u}}) {
      uint32_t hit = f.cache->LookupThumbnail(path, size, kDate);
      EXPECT_NE(hit, 0u) << path;
      ::GlobalFree(hit);
    }
    EXPECT_EQ(f.cache->LookupThumbnail("\\new.jpg", 9, kDate), 0u);
    f.Close();
  }
}

// An index name that leads to a fifo reads as no index, without waiting.
TEST(ThumbCache, IndexThatIsAFifoReadsAsEmpty) {
  FolderCache f;
  ASSERT_EQ(::mkfifo(f.idx.c_str(), 0600), 0);
  f.Open();
  ASSERT_TRUE(f.cache->index());
  EXPECT_EQ(f.cache->index()->count(), 0u);
  f.Close();
}

// Where the index cannot be written, nothing a run appends to the data file
// stays there: every run leaves it as it found it.
TEST(ThumbCache, DataAppendedInARunGoesWhenItsIndexCannotBeSaved) {
  FolderCache f;
  f.StoreRun({"\\a.jpg"});
  const std::string dat = qvn::test::ReadFile(f.dat);
  ASSERT_FALSE(dat.empty());
  // The index's name is taken by a folder: it cannot be replaced.
  std::filesystem::remove(f.idx);
  ASSERT_EQ(::mkdir(f.idx.c_str(), 0700), 0);

  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    testing::internal::CaptureStderr();
    f.StoreRun({"\\a.jpg", "\\b.jpg", "\\c.jpg"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(qvn::test::ReadFile(f.dat), dat);
    EXPECT_NE(err.find(f.idx), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }

  // Within a run, an index save that fails takes back the entries of the
  // records it cut; once the index can be written again, appending resumes.
  f.Open();
  uint32_t dib = MakePatternDib(6, 5, 9);
  f.cache->StoreThumbnail("\\d.jpg", 4, kDate, false, dib);
  testing::internal::CaptureStderr();
  f.cache->SaveThumbnailIndex(false);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.cache->index()->Find("D.JPG", 4, kDate), nullptr);
  EXPECT_EQ(qvn::test::ReadFile(f.dat), dat);
  ASSERT_EQ(::rmdir(f.idx.c_str()), 0);
  f.cache->SaveThumbnailIndex(false);
  f.cache->StoreThumbnail("\\d.jpg", 4, kDate, false, dib);
  ::GlobalFree(dib);
  f.Close();
  EXPECT_GT(qvn::test::ReadFile(f.dat).size(), dat.size());
  f.Open();
  uint32_t hit = f.cache->LookupThumbnail("\\d.jpg", 4, kDate);
  EXPECT_NE(hit, 0u);
  ::GlobalFree(hit);
  f.Close();
}

// When the data file cannot be flushed, the records of the run are cut back
// and not indexed.
TEST(ThumbCache, DataThatCannotBeFlushedIsNotIndexed) {
  FolderCache f;
  f.StoreRun({"\\a.jpg"});
  const std::string dat = qvn::test::ReadFile(f.dat);
  const std::string idx = qvn::test::ReadFile(f.idx);
  SetDataSyncForTest([](int) { return false; });
  testing::internal::CaptureStderr();
  f.StoreRun({"\\b.jpg", "\\c.jpg"});
  std::string err = testing::internal::GetCapturedStderr();
  SetDataSyncForTest(nullptr);
  EXPECT_EQ(qvn::test::ReadFile(f.dat), dat);
  EXPECT_EQ(qvn::test::ReadFile(f.idx), idx);
  EXPECT_NE(err.find(f.dat), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The file names are those of the moment the cache opened; a new name takes
// effect at the next opening.
TEST(ThumbCache, FileNamesAreFixedWhenTheCacheOpens) {
  FolderCache one, two;
  uint32_t small = MakePatternDib(5, 5, 1);
  uint32_t wide = MakePatternDib(9, 3, 2);
  one.Open();
  one.cache->StoreThumbnail("\\a.jpg", 1, kDate, false, small);
  one.Close();
  two.Open();
  two.cache->StoreThumbnail("\\a.jpg", 1, kDate, false, wide);
  two.Close();

  one.Open();
  one.Name(two.dat, two.idx);  // changed while open (the settings dialog)
  uint32_t hit = one.cache->LookupThumbnail("\\a.jpg", 1, kDate);
  ASSERT_NE(hit, 0u);
  EXPECT_EQ(qvn::ParseDibHandle(hit)->width, 5);
  ::GlobalFree(hit);
  EXPECT_EQ(one.cache->dataPath(), one.dat);
  one.cache->CloseThumbnailCache();
  one.cache->OpenForFirstRecord();
  hit = one.cache->LookupThumbnail("\\a.jpg", 1, kDate);
  ASSERT_NE(hit, 0u);
  EXPECT_EQ(qvn::ParseDibHandle(hit)->width, 9);
  ::GlobalFree(hit);
  one.Close();
  ::GlobalFree(small);
  ::GlobalFree(wide);
}

}  // namespace

// A run killed before it saved its index leaves records that no index points
// at; the next opening cuts them off when it read the index whole, and
// touches nothing when it could not.
TEST(ThumbCache, RecordsOfAKilledRunAreCutWhenTheIndexReadsWhole) {
  std::unique_ptr<PictureCodec> codec = MakeTestCodec();
  uint32_t dib = MakePatternDib(4, 4, 6);
  const std::string jpeg = codec->EncodeJpeg(dib, 20);
  ::GlobalFree(dib);
  const std::string record = Le32(static_cast<uint32_t>(jpeg.size())) + jpeg;
  const std::string header = Le32(51200);
  auto entry = [](const char* name, uint32_t offset) {
    return std::string(name) + "\r\n" + std::string(kDate, 18) + Le32(5) + Le32(offset);
  };
  const uint32_t second = static_cast<uint32_t>(record.size());
  const std::string two = Le32(2) + Le32(64) + header + entry("A.JPG", 0) + entry("B.JPG", second);
  const std::string orphans = record + record.substr(0, 9);  // a whole record and one cut short
  struct Case {
    const char* what;
    std::optional<std::string> idx;  // nullopt: no index file
    std::string dat;
    size_t datAfter;
  };
  const Case cases[] = {
      {"orphans behind the indexed records", two, record + record + orphans, 2 * record.size()},
      {"entries out of file order", Le32(2) + Le32(64) + header + entry("B.JPG", second) + entry("A.JPG", 0),
       record + record + orphans, 2 * record.size()},
      {"an index of no entries", Le32(0) + Le32(64) + header, record + orphans, 0},
      {"nothing to cut", two, record + record, 2 * record.size()},
      {"no index file", std::nullopt, record + orphans, 0},
      {"no index file and no data file of ours", std::nullopt, "not a thumbnail file", 20},
      {"damaged header", std::string("\x02\x00", 2), record + orphans, record.size() + orphans.size()},
      {"entry cut short", two.substr(0, two.size() - 3), record + record + orphans,
       2 * record.size() + orphans.size()},
      {"offset past the data", Le32(2) + Le32(64) + header + entry("A.JPG", 0) + entry("B.JPG", 1u << 30),
       record + orphans, record.size() + orphans.size()},
      {"last record damaged", two, record + Le32(0xFFFFFF00u) + "abc", record.size() + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLxReg config;
    const std::string dir = qvn::test::MakeTempDir("cut");
    config.CacheFileName = qvn::SjisFromNativePath(dir + "/c.dat").value();
    config.CacheIdxName = qvn::SjisFromNativePath(dir + "/c.idx").value();
    qvn::test::WriteFile(dir + "/c.dat", c.dat);
    if (c.idx) qvn::test::WriteFile(dir + "/c.idx", *c.idx);
    ThumbnailCache cache(config, *codec);
    cache.OpenForFirstRecord();
    EXPECT_EQ(std::filesystem::file_size(dir + "/c.dat"), c.datAfter);
    // What the index points at still serves.
    if (c.datAfter >= record.size()) {
      uint32_t hit = cache.LookupThumbnail("\\a.jpg", 5, kDate);
      EXPECT_EQ(hit != 0, c.idx.has_value() && c.idx->size() > 12) << c.what;
      if (hit) ::GlobalFree(hit);
    }
  }
}

TEST(ThumbCache, ADroppedThumbnailIsServedNeitherFromMemoryNorFromTheFiles) {
  CacheFiles f;
  f.config.fUseMemCache = 1;
  uint32_t dib = MakePatternDib(10, 7, 3);
  f.cache->StoreThumbnail("\\b.jpg", 77, kDate, false, dib);
  f.cache->StoreThumbnail("\\c.jpg", 77, kDate, false, dib);
  uint32_t hit = f.cache->LookupThumbnail("\\b.jpg", 77, kDate);
  ASSERT_NE(hit, 0u);
  ::GlobalFree(hit);
  f.cache->DropThumbnail("\\b.jpg", 77, kDate);
  EXPECT_EQ(f.cache->LookupThumbnail("\\b.jpg", 77, kDate), 0u);
  // The next run reads the index without it; the other picture stays.
  f.Reopen();
  EXPECT_EQ(f.cache->LookupThumbnail("\\b.jpg", 77, kDate), 0u);
  hit = f.cache->LookupThumbnail("\\c.jpg", 77, kDate);
  EXPECT_NE(hit, 0u);
  ::GlobalFree(hit);
  ::GlobalFree(dib);
}

// Another writer of the same data file (another browser on the same data
// folder): each record goes at the file's end, and taking back one's own
// records never cuts the other's.
TEST(ThumbDataFileTest, ACutBackNeverReachesAnotherWritersRecords) {
  const std::string record = "a thumbnail's bytes";
  const uint64_t r = 4 + record.size();
  struct Case {
    const char* appends;  // in order: 'a' by the one that cuts back, 'b' by the other
    uint64_t recordsLeft;
  };
  const Case cases[] = {
      {"aa", 0},    // alone: all of its records go
      {"aba", 2},   // its last record only
      {"baa", 1},   // back to the other's record
      {"aab", 3},   // the other's record is last: nothing is cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appends);
    const std::string path = qvn::test::MakeTempDir("shared") + "/c.dat";
    qvn::test::WriteFile(path, "");
    ThumbDataFile a, b;
    ASSERT_EQ(a.Open(path), ThumbDataFile::State::Open);
    ASSERT_EQ(b.Open(path), ThumbDataFile::State::Open);
    EXPECT_FALSE(a.Alone());
    std::vector<int32_t> ofB;
    uint64_t at = 0;
    for (const char* w = c.appends; *w; ++w, at += r) {
      std::optional<int32_t> offset = (*w == 'a' ? a : b).Append(record);
      ASSERT_TRUE(offset);
      EXPECT_EQ(static_cast<uint64_t>(*offset), at);  // at the end, whoever wrote before
      if (*w == 'b') ofB.push_back(*offset);
    }
    EXPECT_EQ(a.CutBack(), 0);  // its entries count from its last commit
    EXPECT_EQ(FileSizeOf(path), c.recordsLeft * r);
    for (int32_t offset : ofB) EXPECT_EQ(b.Read(offset), record);
    b.Close();
    EXPECT_TRUE(a.Alone());
  }
}

// A store while another process holds the data file's length lock waits
// for it at most two seconds, then leaves the thumbnail out of the disk
// cache without an error; the next store appends again.
TEST(ThumbCache, AStoreWhileAnotherHoldsTheDataFileIsLeftOutOfTheDisk) {
  CacheFiles f;
  uint32_t dib = MakePatternDib(6, 6, 2);
  f.cache->StoreThumbnail("\\first.jpg", 1, kDate, false, dib);
  const uint64_t before = FileSizeOf(f.cache->dataPath());
  ASSERT_GT(before, 0u);
  auto other = std::make_unique<ThumbDataFile>();  // another browser's, appending
  ASSERT_EQ(other->Open(f.cache->dataPath()), ThumbDataFile::State::Open);
  std::optional<ThumbDataFile::LengthLock> held(other->LockLength());
  ASSERT_TRUE(*held);
  testing::internal::CaptureStderr();
  f.cache->StoreThumbnail("\\held.jpg", 2, kDate, false, dib);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(FileSizeOf(f.cache->dataPath()), before);
  EXPECT_EQ(f.cache->index()->Find("HELD.JPG", 2, kDate), nullptr);
  EXPECT_TRUE(f.cache->memory().Contains(MakeCacheKey(2, kDate, "\\held.jpg")));
  held.reset();
  other.reset();
  f.cache->StoreThumbnail("\\after.jpg", 3, kDate, false, dib);
  EXPECT_GT(FileSizeOf(f.cache->dataPath()), before);
  EXPECT_NE(f.cache->index()->Find("AFTER.JPG", 3, kDate), nullptr);
  ::GlobalFree(dib);
}

// The cache file names may name any file of the user's (the settings dialog
// takes any existing file). A data file that does not begin as one of ours,
// and bytes at the index name that are no index, are left byte for byte: no
// index appears beside them, nothing is served or kept on disk, and one line
// on standard error names the file. Files of ours, also those of a run killed
// while writing, and an empty data file keep working.
TEST(ThumbCache, FilesThatAreNoCacheFilesAreLeftAsTheyAre) {
  std::unique_ptr<PictureCodec> codec = MakeTestCodec();
  uint32_t dib = MakePatternDib(6, 5, 7);
  const std::string jpeg = codec->EncodeJpeg(dib, 20);
  const std::string record = Le32(static_cast<uint32_t>(jpeg.size())) + jpeg;
  auto entry = [](const char* name, uint32_t size, size_t offset) {
    return std::string(name) + "\r\n" + std::string(kDate, 18) + Le32(size) + Le32(static_cast<uint32_t>(offset));
  };
  // A little-endian TIFF whose first four bytes, read as a record length,
  // reach only 2,771,277 bytes into the file.
  std::string tiff = std::string("II*\0", 4) + Le32(8);
  tiff.resize(2771277 + 4096, '\x11');
  // An icon file: its first four bytes read as a length of 65,536.
  std::string icon = std::string("\0\0\x01\0\x01\0", 6);
  icon.resize(70 * 1024, '\x22');
  struct Data {
    const char* what;
    std::string bytes;
    bool ours;
  };
  const Data datas[] = {
      {"a TIFF", tiff, false},
      {"an icon", icon, false},
      {"a JPEG", jpeg, false},
      // Three records, the last one cut by a kill; the real index has the
      // first two.
      {"a cache file cut by a kill", record + record + record.substr(0, 9), true},
      {"an empty file", "", true},
  };
  struct Index {
    const char* what;
    std::optional<std::string> bytes;
    bool ours;
  };
  const Index indexes[] = {
      {"no index", std::nullopt, true},
      {"an empty index", "", true},
      {"an index of no entries", Le32(0) + Le32(64) + Le32(51200), true},
      {"the real index",
       Le32(2) + Le32(64) + Le32(51200) + entry("A.JPG", 5, 0) + entry("B.JPG", 6, record.size()), true},
      // Bytes that cannot be read as an index (a negative count).
      {"a picture at the index name", jpeg, false},
  };
  for (const Data& d : datas) {
    for (const Index& i : indexes) {
      SCOPED_TRACE(std::string(d.what) + ", " + i.what);
      FolderCache f;
      f.Name(f.dir + "/scan.tif", f.dir + "/scan.idx");
      const std::string dat = f.dir + "/scan.tif", idx = f.dir + "/scan.idx";
      qvn::test::WriteFile(dat, d.bytes);
      if (i.bytes) qvn::test::WriteFile(idx, *i.bytes);

      testing::internal::CaptureStderr();
      f.Open();
      f.cache->StoreThumbnail("\\new.jpg", 9, kDate, false, dib);
      uint32_t hit = f.cache->LookupThumbnail("\\new.jpg", 9, kDate);
      f.Close();
      f.Open();
      uint32_t again = f.cache->LookupThumbnail("\\new.jpg", 9, kDate);
      uint32_t old = f.cache->LookupThumbnail("\\a.jpg", 5, kDate);
      f.Close();
      const std::string err = testing::internal::GetCapturedStderr();

      if (d.ours && i.ours) {
        EXPECT_NE(hit, 0u);
        EXPECT_NE(again, 0u);
        ASSERT_TRUE(std::filesystem::exists(idx));
        std::optional<ThumbIndex> written = ThumbIndex::Parse(qvn::test::ReadFile(idx), std::nullopt);
        ASSERT_TRUE(written);
        EXPECT_NE(written->Find("NEW.JPG", 9, kDate), nullptr);
        // The records the real index points at are still served.
        const bool indexed = d.bytes.size() > record.size() && i.bytes && i.bytes->size() > 12;
        EXPECT_EQ(old != 0, indexed);
        EXPECT_EQ(err, "");
      } else {
        EXPECT_EQ(hit, 0u);
        EXPECT_EQ(again, 0u);
        EXPECT_EQ(old, 0u);
        EXPECT_TRUE(qvn::test::ReadFile(dat) == d.bytes);
        if (i.bytes) {
          EXPECT_TRUE(qvn::test::ReadFile(idx) == *i.bytes);
        } else {
          EXPECT_FALSE(std::filesystem::exists(idx));
        }
        EXPECT_EQ(FilesIn(f.dir), i.bytes ? (std::vector<std::string>{"scan.idx", "scan.tif"})
                                          : std::vector<std::string>{"scan.tif"});
        // Once per run, naming the file left alone.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
        EXPECT_NE(err.find(d.ours ? idx : dat), std::string::npos) << err;
      }
      for (uint32_t h : {hit, again, old})
        if (h) ::GlobalFree(h);
    }
  }
  ::GlobalFree(dib);
}
