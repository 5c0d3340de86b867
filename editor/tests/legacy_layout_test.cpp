// Layout files of version 1.00: the engine's old-format loader over files
// built byte by byte, and the frame opening and importing them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <cstddef>

#include "file_commands.h"
#include "folder_tables.h"
#include "item_templates.h"
#include "layout_file.h"
#include "layout_fixture.h"
#include "layout_legacy.h"
#include "legacylayout.h"
#include "main_frame.h"
#include "ole1build.h"
#include "qvn/system/paths.h"
#include "qvn/ui/app.h"
#include "testenv.h"
#include "tsly_doc.h"

using namespace tsly;
using qvn::test::LegacyLayoutBuilder;

namespace {

// Wraps the packed DIB behind the handle as a BMP file, the form a picture record carries behind
// it. The handle is only read here and still belongs to the caller.
std::string BmpFileOf(uint32_t dib) {
  const std::string packed = GlobalBytes(dib);
  const std::vector<uint8_t> file = qvn::DibToBmpFile(packed.data(), packed.size());
  return std::string(file.begin(), file.end());
}

// A page image as an editor of that time stored it: a tool and a cursor
// handle, pointers of its own process, a name and a paper.
std::string StoredPage(const LayoutPage& page, const char* name) {
  // Works on a copy, so the live page keeps its own list and cursor. The handle and pointer values
  // are arbitrary but non-zero: a loader that took them over instead of resetting them would show
  // up in the tests.
  LayoutPage image = page;
  image.tool = 3;
  image.cursor = 0x1234;
  image.items = 0x7777;
  image.currentItem = 0x7778;
  image.enteredPolyline = 0x7779;
  // The field holds Shift-JIS, so the UTF-8 name is converted first. Tests compare against the
  // same conversion.
  qvn::CopyToField(image.name, sizeof image.name, qvn::Utf8ToSjisLossy(name));
  image.paperWidth = 1000, image.paperHeight = 1480;
  return RecordBytes(image);
}

// Turns a live item into its record bytes and deletes it, so building a file leaves nothing for
// the leak counts in TearDown. The cast relies on the item starting with its ItemHeader.
template <class T>
std::string Taken(LayoutContext* ctx, T* item) {
  // Copied before ItemDelete, since the item can't be read afterwards.
  std::string bytes = RecordBytes(*item);
  ItemDelete(ctx, reinterpret_cast<ItemHeader*>(item));
  return bytes;
}

// A block with one item of every kind the format holds, the group with two
// members; the OLE 2 item carries the key 7.
void EveryKindBlock(LayoutContext* ctx, LayoutPage* page, LegacyLayoutBuilder& b, const char* name) {
  b.Page(StoredPage(*page, name));
  b.Record(kItemShape, Taken(ctx, MakeShape(page, false)));
  b.Record(kItemPolyline, Taken(ctx, MakePolyline(page)));
  b.Record(kItemText, Taken(ctx, MakeText(page, "旧い文面")));
  PictureItem* picture = MakePicture(page, 9, 7, 3);
  // Needs its own statement before Taken deletes the picture: as two arguments of one call, the
  // order of reading the dib and deleting its owner would be unspecified.
  const std::string bmp = BmpFileOf(picture->dib);
  b.RecordWithBlob(kItemPicture, Taken(ctx, picture), bmp);
  Ole1Item* ole = Ole1ItemCreate(page, 0, 0);
  Place(&ole->header, 30, 30, 100, 50);
  b.RecordWithBytes(kItemOle1, Taken(ctx, ole), qvn::test::StaticMetafileObject());
  const std::vector<uint8_t> bits = SmallMetafileBits();
  MetafileItem* mf = MetafileItemCreate(page, 0, 0);
  b.RecordWithBlob(kItemMetafile, Taken(ctx, mf), std::string(bits.begin(), bits.end()));
  // The group is still empty when its bytes are taken. Its members exist only as the two records
  // that follow, up to the End that closes the member list; the effect text after that belongs to
  // the page again, and the last End closes the page's list.
  GroupItem* group = GroupItemCreate(page, 0, 0);
  b.Record(kItemGroup, Taken(ctx, group));
  b.Record(kItemShape, Taken(ctx, MakeShape(page, false)));
  b.Record(kItemText, Taken(ctx, MakeText(page, "グループ"))).End();
  b.Record(kItemEffectText, Taken(ctx, MakeEffectText(page)));
  b.Record(kItemCntr, Taken(ctx, MakeCntr(page)));
  b.End();
}

// Gives the kinds of the page's own list in order. Group members are not entered, so the eleven
// records of EveryKindBlock come back as nine kinds.
std::vector<int32_t> Kinds(const LayoutPage* page) {
  std::vector<int32_t> kinds;
  for (const ItemHeader* item : Items(page)) kinds.push_back(item->kind);
  return kinds;
}

std::string Sjis(const std::string& native) { return qvn::SjisFromNativePath(native).value(); }

// Adds to the layout fixture a folder for the built files, a record of the message boxes shown and
// a settable answer to them.
class LegacyFiles : public LayoutFixture {
 protected:
  // The base must run first: it saves the hook found at the start in previous_ and installs its
  // own, which is then replaced here. In the other order, previous_ would hold this lambda, and
  // TearDown would reinstall it with a pointer to a fixture about to be destroyed.
  void SetUp() override {
    LayoutFixture::SetUp();
    qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return answer_;
    });
    dir_ = qvn::test::MakeTempDir("legacy");
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    qvn::test::WriteFile(path, bytes);
    return path;
  }
  // A failed load passes through as null, which Keep doesn't store. A loaded context is closed in
  // TearDown, so a test must not close it itself.
  LayoutContext* Load(const std::string& path) { return Keep(LayoutLoadFile(0, Sjis(path).c_str())); }
  // Builds n blocks of a page with an empty list, named "0" to n-1, so a page's name tells which
  // block it came from.
  std::string EmptyBlocks(int n) {
    LegacyLayoutBuilder b;
    for (int i = 0; i < n; ++i) b.Page(StoredPage(*page_, std::to_string(i).c_str())).End();
    return b.Bytes();
  }
  std::vector<qvn::MessageBoxRequest> boxes_;
  // Read when a box is shown, so a test can change it between two loads.
  int answer_ = qvn::IDOK;
  std::string dir_;
};

}  // namespace

TEST_F(LegacyFiles, EveryItemKindIsReadAtItsOldSizeInFileOrder) {
  LegacyLayoutBuilder b;
  EveryKindBlock(ctx_, page_, b, "旧ﾍﾟｰｼﾞ");
  LayoutContext* c = Load(Write("every.lay", b.Bytes()));
  ASSERT_NE(c, nullptr);
  LayoutPage* page = LayoutCurrentPage(c);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Kinds(page), (std::vector<int32_t>{kItemShape, kItemPolyline, kItemText, kItemPicture, kItemOle1,
                                                kItemMetafile, kItemGroup, kItemEffectText, kItemCntr}));
  const std::vector<ItemHeader*> items = Items(page);
  EXPECT_EQ(qvn::FieldText(reinterpret_cast<TextItem*>(items[2])->text, 1024), qvn::Utf8ToSjisLossy("旧い文面"));
  const auto* picture = reinterpret_cast<PictureItem*>(items[3]);
  // A second DIB made with the arguments EveryKindBlock gave its picture. It must be freed here,
  // because TearDown compares the count of live global handles with the one taken at the start.
  const uint32_t expected = PatternDib(9, 7, 3);
  EXPECT_EQ(GlobalBytes(picture->dib), GlobalBytes(expected));
  GlobalFree(expected);
  EXPECT_EQ(reinterpret_cast<Ole1Item*>(items[4])->loaded, 1);
  EXPECT_NE(reinterpret_cast<MetafileItem*>(items[5])->metafile, 0u);
  EXPECT_EQ(CanonicalList(ListFromId(reinterpret_cast<GroupItem*>(items[6])->members)).size(), 2u);
  // Such a file holds no client item: the record names none, so a later
  // insert under key 7 is never shown through it.
  EXPECT_EQ(reinterpret_cast<CntrItem*>(items[8])->clientKey, -1);
  // The stored tool, cursor and pointers mean nothing here.
  EXPECT_EQ(page->tool, 0);
  EXPECT_EQ(page->cursor, 0u);
  EXPECT_EQ(page->currentItem, 0u);
  EXPECT_EQ(page->enteredPolyline, 0u);
  EXPECT_EQ(qvn::FieldText(page->name, sizeof page->name), qvn::Utf8ToSjisLossy("旧ﾍﾟｰｼﾞ"));
  EXPECT_EQ(page->paperWidth, 1000);
  EXPECT_EQ(c->fileVersion, 0);
  EXPECT_EQ(c->loaded, 1);
}

TEST_F(LegacyFiles, ThreeBlocksGiveThreePagesTheLastCurrent) {
  LayoutContext* c = Load(Write("three.lay", EmptyBlocks(3)));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(UsedPageCount(c), 3);
  EXPECT_EQ(c->currentIndex, 2);
  EXPECT_EQ(qvn::FieldText(LayoutPageAt(c, 2)->name, 64), "2");
  EXPECT_EQ(c->loaded, 1);
  // Block 0 means that reading did not stop early.
  EXPECT_EQ(LayoutLegacyStop().block, 0);
}

TEST_F(LegacyFiles, AHundredPagesAreReadAndAFurtherBlockIsReportedAsTooMany) {
  // stoppedAt counts blocks from 1, with 0 for a file read without complaint.
  struct Case {
    std::string bytes;
    int32_t stoppedAt;
  };
  const std::string hundred = EmptyBlocks(100);
  // With a hundred pages read, trailing bytes that start no block are ignored, while a real
  // further block is reported. 150 blocks still give 101, the first one that found no room.
  for (const Case& k : {Case{hundred, 0}, Case{hundred + "no block follows", 0}, Case{EmptyBlocks(101), 101},
                        Case{EmptyBlocks(150), 101}}) {
    LayoutContext* c = Load(Write("many.lay", k.bytes));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(UsedPageCount(c), 100);
    EXPECT_EQ(c->currentIndex, 99);
    EXPECT_EQ(qvn::FieldText(LayoutPageAt(c, 99)->name, 64), "99");
    const LegacyStop stop = LayoutLegacyStop();
    EXPECT_EQ(stop.block, k.stoppedAt) << k.bytes.size();
    EXPECT_EQ(std::string(stop.reason), k.stoppedAt ? "ﾍﾟｰｼﾞ数が多すぎます" : "") << k.bytes.size();
  }
}

TEST_F(LegacyFiles, AListEndingAtTheEndOfTheFileCountsWhenItHeldAnItem) {
  struct Case {
    bool withItem;
    bool read;
  };
  // Neither file has an End after its page. One item record before the end of the file is enough
  // for the page to be accepted; with none, the load gives null.
  for (const Case& k : {Case{true, true}, Case{false, false}}) {
    LegacyLayoutBuilder b;
    b.Page(StoredPage(*page_, "p"));
    if (k.withItem) b.Record(kItemShape, Taken(ctx_, MakeShape(page_, false)));
    LayoutContext* c = Load(Write("open-end.lay", b.Bytes()));
    EXPECT_EQ(c != nullptr, k.read) << k.withItem;
  }
}

TEST_F(LegacyFiles, ForeignOrShortFilesFailAtTheirFirstBlock) {
  std::string v2 = EmptyBlocks(1);
  // The rest of the block stays valid, so this one byte alone makes the file foreign.
  v2[17] = '2';
  // With no good block before the failure there is no document to keep, so the result is null,
  // unlike damage in a later block.
  for (const std::string& bytes : {v2, EmptyBlocks(1).substr(0, 100), std::string("[QVN"), std::string()}) {
    EXPECT_EQ(Load(Write("foreign.lay", bytes)), nullptr);
  }
  EXPECT_EQ(LayoutLoadFile(0, Sjis(dir_ + "/missing.lay").c_str()), nullptr);
}

TEST_F(LegacyFiles, ADamagedLaterBlockEndsTheDocumentAndIsReported) {
  struct Case {
    std::string tail;
    int32_t stoppedAt;
  };
  std::string damagedItem = EmptyBlocks(1);
  // Cuts off the four bytes that end the empty list and puts an item kind in their place, 0x63 or
  // 99 in little-endian order. The explicit length 4 is needed because the literal contains zero
  // bytes.
  damagedItem.resize(damagedItem.size() - 4);
  damagedItem += std::string("\x63\0\0\0", 4);  // an unknown kind
  for (const Case& k : {Case{"", 0}, Case{"garbage at the end", 3}, Case{damagedItem, 3},
                        Case{EmptyBlocks(1).substr(0, 40), 3}}) {
    // Two good blocks come first, so a bad tail is block 3. A block that fails partway, such as
    // the one with a valid page and a bad item, adds no page: the count stays 2.
    LayoutContext* c = Load(Write("tail.lay", EmptyBlocks(2) + k.tail));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(UsedPageCount(c), 2);
    const LegacyStop stop = LayoutLegacyStop();
    EXPECT_EQ(stop.block, k.stoppedAt) << k.tail.size();
    EXPECT_EQ(std::string(stop.reason), k.stoppedAt ? "ﾍﾟｰｼﾞの形式が違うか、壊れています" : "") << k.tail.size();
  }
}

TEST_F(LegacyFiles, DecliningTheQuestionKeepsTheDocument) {
  AppendItem(MakeShape(page_, false), page_);
  LayoutSetModified(ctx_, 1);
  const std::string path = Write("ask.lay", EmptyBlocks(2));
  answer_ = qvn::IDNO;
  EXPECT_EQ(LayoutLoadLegacy(0, Sjis(path).c_str(), ctx_), ctx_);
  // Asserted rather than expected, since the next lines index the first box.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, std::string("現在の ﾃﾞｰﾀ が失われます。よろしいですか？"));
  EXPECT_EQ(boxes_[0].caption, std::string("ﾃﾞｰﾀ 読み込み"));
  EXPECT_EQ(ctx_->modified, 1);
  EXPECT_EQ(Items(page_).size(), 1u);
  // Another extension is no layout file.
  EXPECT_EQ(LayoutLoadLegacy(0, Sjis(dir_ + "/a.txt").c_str(), ctx_), ctx_);
  // Yes replaces the context; the old one is freed with its pages.
  answer_ = qvn::IDYES;
  LayoutContext* fresh = LayoutLoadLegacy(0, Sjis(path).c_str(), ctx_);
  ASSERT_NE(fresh, ctx_);
  ASSERT_NE(fresh, nullptr);
  // TearDown closes ctx_, so it must point to the new context. The new one is not given to Keep as
  // well, or it would be closed twice. page_ still points into the freed context and must not be
  // used from here on.
  ctx_ = fresh;
  EXPECT_EQ(UsedPageCount(ctx_), 2);
}

TEST_F(LegacyFiles, ARelativeNameIsTakenFromTheFirstLayoutFolderAndTheWorkingDirectoryStays) {
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  Write("rel.lay", EmptyBlocks(2));
  // No folder may be registered yet, or the one added next would not be the first.
  ASSERT_EQ(LayFolderPath(0), nullptr);
  LayFolderAdd("layouts", Sjis(dir_).c_str(), 0);
  LayoutContext* c = Load("rel.lay");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(UsedPageCount(c), 2);
  EXPECT_EQ(Load("none.lay"), nullptr);
  char after[4096];
  ASSERT_NE(::getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
}

TEST_F(LegacyFiles, ChangeDirectoryKeepsItsOwnFolderAndGivesThePreviousOne) {
  EXPECT_EQ(ChangeDirectory(nullptr), nullptr);
  // Kept as a string because it is needed again after several more calls. The following line's
  // result shows that "/tmp" was stored with a slash added.
  const std::string start = ChangeDirectory("/tmp");
  EXPECT_EQ(start.back(), '/');
  EXPECT_STREQ(ChangeDirectory("/tmp/x/"), "/tmp/");
  EXPECT_STREQ(ChangeDirectory(""), "/tmp/x/");  // empty: the current one
  EXPECT_STREQ(ChangeDirectory("/"), "/tmp/x/");
  // Puts the starting folder back, which the last check and later tests depend on.
  EXPECT_STREQ(ChangeDirectory(start.c_str()), "/");
  EXPECT_EQ(EngineResolvePath("a.lay"), qvn::JoinPath(start, "a.lay"));
}

// An old page whose paper is under a millimetre takes the size its paper
// name selects in the table (the postcard for an unknown name), as a page
// of the current format does.
TEST_F(LegacyFiles, APaperUnderAMillimetreTakesTheSizeItsNameSelects) {
  // Copies that differ in paper name only; page_ itself is left alone.
  LayoutPage landscape = *page_, unknown = *page_;
  qvn::CopyToField(landscape.paperName, sizeof landscape.paperName, PaperName(1));
  qvn::CopyToField(unknown.paperName, sizeof unknown.paperName, "Unknown paper");
  std::string first = StoredPage(landscape, "0"), second = StoredPage(unknown, "1");
  const int32_t zero = 0, negative = -3;
  // Patched into the finished bytes, since StoredPage sets 1000 x 1480 itself. Each page gets one
  // bad side, yet both sides come from the table: the first has width 0 and height 1480 and loads
  // as 1480 x 1000.
  first.replace(offsetof(LayoutPage, paperWidth), 4, reinterpret_cast<const char*>(&zero), 4);
  second.replace(offsetof(LayoutPage, paperHeight), 4, reinterpret_cast<const char*>(&negative), 4);
  LegacyLayoutBuilder b;
  b.Page(first).End().Page(second).End();
  LayoutContext* c = Load(Write("zero.lay", b.Bytes()));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(LayoutPageAt(c, 0)->paperWidth, 1480);
  EXPECT_EQ(LayoutPageAt(c, 0)->paperHeight, 1000);
  EXPECT_EQ(LayoutPageAt(c, 1)->paperWidth, 1000);
  EXPECT_EQ(LayoutPageAt(c, 1)->paperHeight, 1480);
  // Only the size falls back; the unknown name is kept as stored.
  EXPECT_EQ(qvn::FieldText(LayoutPageAt(c, 1)->paperName, 64), "Unknown paper");
}
