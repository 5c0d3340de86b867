// Layout files: round trips through real files, the version and routing
// rules, damaged and truncated archives, failed saves.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <functional>

#include "cntr_item.h"
#include "archive_stream.h"
#include "edit_commands.h"
#include "item_dispatch.h"
#include "layout_clipboard.h"
#include "item_forms.h"
#include "layout_archive.h"
#include "layout_file.h"
#include "item_templates.h"
#include "layout_fixture.h"
#include "pdfcheck.h"
#include "print_run.h"
#include "matrix.h"
#include "qvn/system/compound_file.h"
#include "qvn/system/paths.h"

namespace {

namespace fs = std::filesystem;

// The tests use fixed names in this folder, so a later run overwrites the files of an earlier one.
std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp ? tmp : "/tmp";
}

// A failed read is recorded and the test goes on with whatever `out` holds, normally leading to a
// second failure in the comparison.
std::string ReadAll(const std::string& path) {
  std::string out;
  EXPECT_TRUE(qvn::ReadWholeFile(path, out));
  return out;
}

// ASSERT_TRUE returns from this function only; after a failed write the calling test still runs
// on.
void WriteAll(const std::string& path, std::string_view bytes) { ASSERT_TRUE(qvn::WriteFileAtomically(path, bytes)); }

// The "Contents" stream of a saved file.
std::string ContentsOf(const std::string& path) {
  std::string contents;
  EXPECT_EQ(qvn::ReadCompoundStream(ReadAll(path), "Contents", contents), qvn::CompoundStatus::Ok);
  return contents;
}

// A page block written by hand: signature, context image with the page
// count, a page image named `name`, then the item bytes and -1.
// `adjust` may change the images before they are written.
std::string Block(std::string_view signature, int32_t pageCount, const char* name, const std::string& items,
                  const std::function<void(LayoutContext&, LayoutPage&)>& adjust = {}) {
  // The images are raw structs that start zeroed, so every field not set here or by `adjust` is
  // stored as 0. Zoom 150 and grid 5 are there to be recognised after loading.
  ArchiveWriter out;
  out.Write(signature.data(), signature.size());
  LayoutContext context{};
  context.zoom = 150, context.gridX = 5, context.pageCount = pageCount;
  LayoutPage page{};
  // Copies at most one byte less than the field holds; the zeroed struct supplies the terminator.
  std::strncpy(page.name, name, sizeof page.name - 1);
  page.paperWidth = 1000, page.paperHeight = 1480;
  page.tool = 3;
  // Runs after the defaults are set, so it can override any of them, the page count included.
  if (adjust) adjust(context, page);
  out.Write(&context, sizeof context);
  out.Write(&page, sizeof page);
  out.Write(items.data(), items.size());
  out.WriteInt32(kItemListEnd);
  return out.take();
}

// Four raw bytes in the machine's order. The tests also use it for other numbers of the archive: 0
// as a kind that ends a list and -1 as the end of a group's members.
std::string ClientCount(int32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

// Contexts loaded through these helpers go to Keep, so the fixture closes them and the tests must
// not. Items made but never passed to Add belong to no page list, and the test that made them has
// to delete them.
class LayoutFileTest : public LayoutFixture {
 protected:
  std::string Path(const char* name) { return Folder() + "/" + name; }
  // Gives null when the load fails, after recording the failure, so callers check the pointer
  // before using it.
  LayoutContext* Load(const std::string& path) {
    LayoutFileResult r = LoadLayoutFile(0, path);
    EXPECT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
    return Keep(r.context);
  }
  // Leaves the status to the caller, because many tests expect a refusal. Keep is then handed a
  // null context.
  LayoutFileResult LoadBytes(const std::string& bytes) {
    LayoutFileResult r = LoadLayoutBytes(0, bytes);
    Keep(r.context);
    return r;
  }
  void Save(LayoutContext* c, const std::string& path) {
    const LayoutFileResult r = SaveLayoutFile(c, path);
    ASSERT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  }
  // The forms of items written with the archive writer (3.00).
  static std::string Forms(std::initializer_list<const ItemHeader*> items) {
    // The forms are joined without an end mark; Block adds the -1 that closes the list.
    ArchiveWriter out;
    for (const ItemHeader* item : items) EXPECT_TRUE(WriteItemForm(item, out));
    return out.take();
  }
};

TEST_F(LayoutFileTest, EveryKindRoundTripsThroughAFileRecordByRecord) {
  AddEveryKind(page_);
  const std::string name = Path("はがき 全種類.lay");
  Save(ctx_, name);
  LayoutContext* read = Load(name);
  ASSERT_NE(read, nullptr);
  const LayoutPage* page = LayoutCurrentPage(read);
  // The lists are compared in canonical form, not as raw memory, since a loaded item has ids of
  // its own, such as the effect text's work copy below.
  EXPECT_EQ(CanonicalList(ListFromId(page->items)), CanonicalList(ListFromId(page_->items)));
  for (ItemHeader* item : Items(page)) EXPECT_EQ(item->selected, 0);
  EXPECT_STREQ(page->name, page_->name);
  EXPECT_STREQ(page->paperName, page_->paperName);
  EXPECT_EQ(read->fileVersion, 3);
  EXPECT_EQ(read->loaded, 1);
  EXPECT_NE(read->thumbnail, 0u);  // the base page's picture, in no list
  // The effect text keeps blocks of its own.
  auto* effect = reinterpret_cast<EffectTextItem*>(Items(page)[6]);
  EXPECT_NE(EngineBlock(effect->workCopy), nullptr);
  // A shared id would mean that the loaded item still pointed at the source item's block.
  EXPECT_NE(effect->workCopy, reinterpret_cast<EffectTextItem*>(Items(page_)[6])->workCopy);
  // The page transform is the identity after reading.
  const Matrix3 identity = MatIdentity();
  EXPECT_EQ(std::memcmp(&page->header.matrix, &identity, sizeof(Matrix3)), 0);
}

TEST_F(LayoutFileTest, AFileSavedAgainUnchangedIsByteIdentical) {
  AddEveryKind(page_);
  LayoutAddPage(ctx_);
  Add(MakePicture(LayoutCurrentPage(ctx_), 32, 24, 9), LayoutCurrentPage(ctx_));
  const std::string first = Path("first.lay"), second = Path("second.lay"), third = Path("third.lay");
  Save(ctx_, first);
  LayoutContext* once = Load(first);
  Save(once, second);
  LayoutContext* twice = Load(second);
  Save(twice, third);
  // The first file is left out because it comes from items built in memory. The second and third
  // are both written from loaded layouts, so any difference between them is a change made by one
  // load and save. Whole files are compared, container included.
  EXPECT_EQ(ReadAll(second), ReadAll(third));
  EXPECT_EQ(std::string_view(ContentsOf(second)).substr(0, kSignatureSize), kSignatureV3);
}

// Pictures and fill pictures on either side of the size the writer stops
// copying at (they are then written from where they lie) come back byte for
// byte on their pages, and no picture stays locked after the save.
TEST_F(LayoutFileTest, LargePicturesWrittenWhereTheyLieComeBackByteForByte) {
  AddEveryKind(page_);
  std::vector<uint32_t> dibs;
  // Rows are 24-bit and padded to four bytes. 148 x 147 takes 444 * 147 + 40 = 65308 bytes and 148
  // x 148 takes 65752, so the pair lies on either side of 64 KiB (65536).
  const int sizes[][2] = {{10, 10}, {148, 147}, {148, 148}, {400, 300}};  // 0.3, 63.8, 64.2, 351.6 KiB
  for (int p = 0; p < 3; ++p) {
    LayoutPage* page = p == 0 ? page_ : LayoutAddPage(ctx_);
    for (int i = 0; i < 4; ++i) {
      // Shifting by the page number starts each page with another size: page 0 with 10 x 10, page
      // 1 with 148 x 147, page 2 with 148 x 148. Large and small blobs thus follow each other in
      // different orders.
      const auto [w, h] = sizes[(i + p) % 4];
      dibs.push_back(Add(MakePicture(page, w, h, p * 4 + i), page)->dib);
      ShapeItem* shape = Add(MakeShape(page, false), page);
      // Width and height are swapped here. A 147-pixel row pads from 441 to 444 bytes, so the fill
      // made from {148, 147} is 65752 bytes, on the other side of 64 KiB from its picture.
      shape->fillPicture = PatternDib(h, w, i);
      dibs.push_back(shape->fillPicture);
      Add(MakeText(page, "写真の間"), page);
    }
  }
  const std::string first = Path("large.lay");
  Save(ctx_, first);
  // Growing a block that is still locked is expected to fail, so success shows that the save
  // released it.
  for (uint32_t dib : dibs) EXPECT_NE(GlobalReAlloc(dib, GlobalSize(dib) * 2 + (1 << 20), 0), 0u) << "still locked";
  // Undoes the growth exactly: a block of S bytes became 2S + 2^20, and half of that less 2^19 is
  // S again. The canonical comparison below reads these blocks, so their old size has to be back.
  for (uint32_t dib : dibs) ASSERT_NE(GlobalReAlloc(dib, GlobalSize(dib) / 2 - (1 << 19), 0), 0u);
  LayoutContext* read = Load(first);
  ASSERT_NE(read, nullptr);
  for (int slot = 0; slot < 3; ++slot) {
    ASSERT_NE(LayoutPageAt(read, slot), nullptr);
    EXPECT_EQ(CanonicalList(ListFromId(LayoutPageAt(read, slot)->items)),
              CanonicalList(ListFromId(LayoutPageAt(ctx_, slot)->items)))
        << "page " << slot;
  }
}

TEST_F(LayoutFileTest, PagesInSlotsZeroThreeSevenReadIntoZeroOneTwoWithTheLastCurrent) {
  for (int i = 1; i < 8; ++i) LayoutAddPage(ctx_);
  // Free slots between used ones (dropping a page would compact them).
  for (int slot : {1, 2, 4, 5, 6}) {
    // The page is freed and its slot zeroed together; a slot left filled would hand the save the
    // id of a freed page.
    EngineFree(LayoutPageAt(ctx_, slot));
    ctx_->pages[slot] = 0;
  }
  // Index and id have to change together. The base page is made current so that finding the last
  // page current after loading must come from the reader and not from the saved state.
  ctx_->currentIndex = 0, ctx_->currentPage = ctx_->pages[0];
  const char* names[] = {"base", "third slot", "seventh slot"};
  int n = 0;
  for (int slot : {0, 3, 7}) {
    LayoutPage* p = LayoutPageAt(ctx_, slot);
    std::strcpy(p->name, names[n++]);
    p->tool = 5;
    Add(MakeShape(p, false), p);
  }
  const std::string path = Path("slots.lay");
  Save(ctx_, path);
  for (int slot : {0, 3, 7}) EXPECT_EQ(LayoutPageAt(ctx_, slot)->tool, 0) << "saving selects the select tool";
  // The count has been brought down to the used slots; the gaps are not counted.
  EXPECT_EQ(ctx_->pageCount, 3);
  LayoutContext* read = Load(path);
  for (int slot = 0; slot < 3; ++slot) {
    ASSERT_NE(LayoutPageAt(read, slot), nullptr);
    EXPECT_STREQ(LayoutPageAt(read, slot)->name, names[slot]);
    EXPECT_EQ(LayoutPageAt(read, slot)->tool, 0);
    EXPECT_EQ(Items(LayoutPageAt(read, slot)).size(), 1u);
  }
  // Slots 0, 3 and 7 were packed into 0, 1 and 2, so the next one is free.
  EXPECT_EQ(LayoutPageAt(read, 3), nullptr);
  EXPECT_EQ(read->currentIndex, 2);
  EXPECT_EQ(LayoutCurrentPage(read), LayoutPageAt(read, 2));
}

TEST_F(LayoutFileTest, AVersionTwoPlainFileWithShapePolylineAndEffectTextLoads) {
  ShapeItem* shape = MakeShape(page_, false);
  PolylineItem* line = MakePolyline(page_);
  EffectTextItem* effect = MakeEffectText(page_);
  std::string items;
  // A version 2 record is the leading part of today's struct, so cutting the copy at the old size
  // gives the old record. No fill count follows it, unlike in a 3.00 form.
  items.append(reinterpret_cast<const char*>(shape), kShapeItemSizeV2);
  items.append(reinterpret_cast<const char*>(line), kPolylineItemSizeV2);
  items.append(reinterpret_cast<const char*>(effect), kEffectTextItemSizeV2);
  const std::string path = Path("version2.lay");
  WriteAll(path, Block(kSignatureV2, 1, "old page", items) + ClientCount(0));
  LayoutContext* read = Load(path);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->fileVersion, 2);
  const auto got = Items(LayoutCurrentPage(read));
  ASSERT_EQ(got.size(), 3u);
  // The field lies outside what the old record stores, so the reader has to supply the zero.
  EXPECT_EQ(reinterpret_cast<ShapeItem*>(got[0])->fillPicture, 0u);
  EXPECT_EQ(reinterpret_cast<PolylineItem*>(got[1])->fillPicture, 0u);
  EXPECT_EQ(Canonical(got[0]), Canonical(&shape->header));
  EXPECT_EQ(Canonical(got[1]), Canonical(&line->header));
  EXPECT_EQ(std::memcmp(&reinterpret_cast<EffectTextItem*>(got[2])->effect, &effect->effect, sizeof(TTextEffectRec)),
            0);
  // The context image is taken over from the old file as well: these are the values Block wrote.
  EXPECT_EQ(read->zoom, 150);
  EXPECT_EQ(read->gridX, 5);
  // Saving it writes 3.00 blocks.
  Save(read, Path("version3.lay"));
  EXPECT_EQ(std::string_view(ContentsOf(Path("version3.lay"))).substr(0, kSignatureSize), kSignatureV3);
  for (auto* item : {&shape->header, &line->header, &effect->header}) ItemDelete(ctx_, item);
}

TEST_F(LayoutFileTest, ABaseBlockWithAThumbnailGivesTheContextItsThumbnail) {
  PictureItem* thumb = PictureItemCreate(page_, 0, 0);  // never placed: frame empty
  thumb->dib = PatternDib(110, 170, 1);
  thumb->natural = Rect32{0, 0, 110, 170};
  ShapeItem* shape = MakeShape(page_, false);
  // The thumbnail comes first in the block. Its empty frame is what sets it apart from a picture
  // of the page.
  const std::string items = Forms({&thumb->header, &shape->header});
  LayoutFileResult r = LoadBytes(Block(kSignatureV3, 1, "p", items) + ClientCount(0));
  ASSERT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  auto* read = EngineGet<PictureItem>(r.context->thumbnail);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(GlobalBytes(read->dib), GlobalBytes(thumb->dib));
  // Only the shape is in the list, so the thumbnail was not added as an item too.
  EXPECT_EQ(Items(LayoutCurrentPage(r.context)).size(), 1u);
  ItemDelete(ctx_, &thumb->header), ItemDelete(ctx_, &shape->header);
}

TEST_F(LayoutFileTest, ASecondBlockWithAnUnknownSignatureLoadsTheFirstPageOnly) {
  ShapeItem* shape = MakeShape(page_, true);
  const std::string items = Forms({&shape->header});
  std::string second = Block(kSignatureV3, 2, "second", items);
  // Spoils one byte of the signature and nothing else, so the block is whole but not recognised.
  // The first block promises two pages, yet the load succeeds with one.
  second[1] = 'X';
  LayoutFileResult r = LoadBytes(Block(kSignatureV3, 2, "first", items) + second + ClientCount(0));
  ASSERT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  EXPECT_STREQ(LayoutPageAt(r.context, 0)->name, "first");
  EXPECT_EQ(LayoutPageAt(r.context, 1), nullptr);
  ItemDelete(ctx_, &shape->header);
}

TEST_F(LayoutFileTest, APictureBlobWithoutBMFailsThePageThatHoldsIt) {
  PictureItem* picture = MakePicture(page_, 5, 5, 1);
  std::string items = Forms({&picture->header});
  // Overwrites the B of "BM", leaving the count and the length of the data right, so that the mark
  // alone is wrong.
  items[kPictureItemStoredSize + 4] = 'X';  // the header after the count
  ShapeItem* shape = MakeShape(page_, false);
  const std::string good = Block(kSignatureV3, 2, "good", Forms({&shape->header}));
  // In the first block: no layout at all.
  LayoutFileResult first = LoadBytes(Block(kSignatureV3, 2, "bad", items) + good + ClientCount(0));
  EXPECT_EQ(first.status, LayoutFileStatus::Damaged);
  EXPECT_EQ(first.error, "文書読込中にｴﾗｰが発生しました(CArchiveException)。\r\nﾌｧｲﾙﾌｫｰﾏｯﾄが正しくありません。");
  // In the second: the first page only.
  LayoutFileResult second = LoadBytes(good + Block(kSignatureV3, 2, "bad", items) + ClientCount(0));
  ASSERT_EQ(second.status, LayoutFileStatus::Ok) << second.error;
  // The same damage that refuses the file in the first block costs only the page when an earlier
  // one has been read.
  EXPECT_EQ(LayoutPageAt(second.context, 1), nullptr);
  ItemDelete(ctx_, &picture->header), ItemDelete(ctx_, &shape->header);
}

TEST_F(LayoutFileTest, AFileTruncatedAnywhereIsRefusedCleanly) {
  AddEveryKind(page_);
  LayoutAddPage(ctx_);
  Add(MakePicture(LayoutCurrentPage(ctx_), 4, 4, 2), LayoutCurrentPage(ctx_));
  ArchiveWriter out;
  ASSERT_EQ(WriteLayout(ctx_, out), 1);
  // With no client items this section is just a four-byte count, which is why the pages end four
  // bytes before the end of the file.
  tsly::WriteClientSection(nullptr, out, nullptr);
  const std::string whole = out.take();
  ASSERT_EQ(LoadBytes(whole).status, LayoutFileStatus::Ok);
  // Cut in the client section after every whole page: the pages open, the
  // client items count as unread (the layout is then saved only under
  // another name).
  const size_t pagesEnd = whole.size() - 4;
  for (size_t length = pagesEnd; length < whole.size(); ++length) {
    const LayoutFileResult r = LoadBytes(whole.substr(0, length));
    ASSERT_EQ(r.status, LayoutFileStatus::Ok) << "cut at " << length;
    EXPECT_TRUE(r.clientItemsUnread) << "cut at " << length;
    EXPECT_NE(LayoutPageAt(r.context, 1), nullptr) << "cut at " << length;
    // Released here, before the fixture closes the context it belongs to.
    tsly::FreeClientStore(r.context);
  }
  // One load per possible length, so the time grows with the square of the size; the second page's
  // picture is kept at 4 x 4. A cut inside the second block refuses the whole file, unlike damage
  // found within it, which keeps the first page.
  for (size_t length = 0; length < pagesEnd; ++length) {
    const LayoutFileResult r = LoadBytes(whole.substr(0, length));
    ASSERT_NE(r.status, LayoutFileStatus::Ok) << "cut at " << length;
    EXPECT_EQ(r.context, nullptr);
    // With fewer bytes there is no complete signature to recognise, so the end-of-file message is
    // expected only from this length on.
    if (length >= kSignatureSize) {
      EXPECT_EQ(r.error, "文書読込中にｴﾗｰが発生しました(CArchiveException)。\r\n"
                         "ｵﾌﾞｼﾞｪｸﾄの読み込み中にﾌｧｲﾙの終わりに到達しました。")
          << "cut at " << length;
    }
  }
}

TEST_F(LayoutFileTest, LyingCountsAreRefused) {
  ShapeItem* shape = MakeShape(page_, true);
  PictureItem* picture = MakePicture(page_, 3, 3, 1);
  MetafileItem* metafile = MakeMetafile(page_);
  const std::string good = Block(kSignatureV3, 1, "p", Forms({&shape->header}));
  // Takes the form by value, so the shared form stays intact and every case has exactly one wrong
  // number.
  auto withCount = [](std::string items, size_t at, int32_t count) {
    std::memcpy(items.data() + at, &count, 4);
    return items;
  };
  const std::string shapeForm = Forms({&shape->header});
  const std::string pictureForm = Forms({&picture->header});
  const std::string metafileForm = Forms({&metafile->header});
  // Each position is that of a four-byte number: 0 is the record's kind, 216 the shape's fill
  // count, 344 the picture's and the metafile's count. 0x7FFFFFF0 is close enough to INT32_MAX
  // that adding a file position in 32 bits could wrap. A count of 10 is shorter than the 14-byte
  // bitmap file header. The page case promises five blocks where two follow.
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"fill blob longer than the file", Block(kSignatureV3, 1, "p", withCount(shapeForm, 216, 1 << 30)) + ClientCount(0)},
      {"negative fill blob", Block(kSignatureV3, 1, "p", withCount(shapeForm, 216, -5)) + ClientCount(0)},
      {"picture blob longer than the file", Block(kSignatureV3, 1, "p", withCount(pictureForm, 344, 0x7FFFFFF0)) + ClientCount(0)},
      {"picture blob shorter than its header", Block(kSignatureV3, 1, "p", withCount(pictureForm, 344, 10)) + ClientCount(0)},
      {"metafile blob longer than the file", Block(kSignatureV3, 1, "p", withCount(metafileForm, 344, 1 << 20)) + ClientCount(0)},
      {"more pages than blocks", Block(kSignatureV3, 5, "p", shapeForm) + good + ClientCount(0)},
      {"unknown kind", Block(kSignatureV3, 1, "p", withCount(shapeForm, 0, 77)) + ClientCount(0)},
  };
  for (const auto& c : cases) {
    const LayoutFileResult r = LoadBytes(c.file);
    EXPECT_EQ(r.status, LayoutFileStatus::Damaged) << c.what;
    EXPECT_EQ(r.context, nullptr) << c.what;
  }
  ItemDelete(ctx_, &shape->header), ItemDelete(ctx_, &picture->header), ItemDelete(ctx_, &metafile->header);
}

// A client section this program cannot read, or one that runs past the
// file's end after the last whole page, keeps the pages: the user is told,
// and the layout is saved only under another name.
TEST_F(LayoutFileTest, AClientSectionInAnotherFormOpensEveryPage) {
  ShapeItem* shape = MakeShape(page_, false);
  // Both blocks carry the count 2, and the second has an empty item list, which is valid: its
  // first number is already the end mark.
  const std::string good = Block(kSignatureV3, 2, "p", Forms({&shape->header})) + Block(kSignatureV3, 2, "q", "");
  using tsly::FreeClientStore;
  for (const std::string& section :
       {ClientCount(-1), ClientCount(1) + std::string("\xff\xff\x00\x00\x0d\x00CTsy2CntrItem", 19) + std::string(64, '\0'),
        ClientCount(3), std::string()}) {
    const LayoutFileResult r = LoadBytes(good + section);
    ASSERT_EQ(r.status, LayoutFileStatus::Ok);
    EXPECT_TRUE(r.clientItemsUnread);
    // Zero here means that no page stopped the reading; only the client section was given up.
    EXPECT_EQ(r.stoppedAtPage, 0);
    EXPECT_NE(LayoutPageAt(r.context, 1), nullptr);
    FreeClientStore(r.context);  // the fixture closes the context
  }
  ItemDelete(ctx_, &shape->header);
}

TEST_F(LayoutFileTest, ListEndsAndCountsFollowTheRules) {
  ShapeItem* shape = MakeShape(page_, false);
  const std::string form = Forms({&shape->header});
  auto load = [&](const std::string& items, int32_t pages, const std::string& more) {
    std::string block = Block(kSignatureV3, pages, "p", items);
    return LoadBytes(block + more);
  };
  // Kind 0 after an item ends the list (the -1 the block adds is then the
  // client count's place, so the block is written without it).
  std::string endsAtZero = Block(kSignatureV3, 1, "p", form + ClientCount(0));
  // Cuts off the -1 that Block appended, leaving the form, the 0 that ends the list, and then the
  // client count.
  endsAtZero.resize(endsAtZero.size() - 4);
  LayoutFileResult zero = LoadBytes(endsAtZero + ClientCount(0));
  ASSERT_EQ(zero.status, LayoutFileStatus::Ok) << zero.error;
  EXPECT_EQ(Items(LayoutCurrentPage(zero.context)).size(), 1u);
  // Kind 0 first fails the list.
  std::string zeroFirst = Block(kSignatureV3, 1, "p", ClientCount(0));
  // A leading 0 is refused although the same 0 ends a list once an item has been read. A list that
  // is really empty starts with -1.
  EXPECT_EQ(LoadBytes(zeroFirst + ClientCount(0)).status, LayoutFileStatus::Damaged);
  // A page count of 0 in a file of one block reads it; the client count
  // follows it.
  LayoutFileResult none = load(form, 0, ClientCount(0));
  ASSERT_EQ(none.status, LayoutFileStatus::Ok) << none.error;
  // The four bytes after the block were taken as the client count and not as the start of another
  // page.
  EXPECT_EQ(LayoutPageAt(none.context, 1), nullptr);
  ItemDelete(ctx_, &shape->header);
}

// A first block whose page count says nothing (0 or less) is followed by
// every block there is: the format's loop ("while n is not 1") never counts
// down to 1 then. The client items after the last block are read as ever.
TEST_F(LayoutFileTest, AFirstPageCountBelowOneReadsEveryBlockThatFollows) {
  ShapeItem* shape = MakeShape(page_, false);
  const std::string form = Forms({&shape->header});
  // INT32_MIN is among them because counting down from it would overflow.
  for (const int32_t count : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(count);
    // The later blocks say 1 and 7, and neither matters: reading does not stop after the second
    // block or look for more after the third. Only the first block's count decides how the pages
    // are read.
    const std::string file = Block(kSignatureV3, count, "first", form) + Block(kSignatureV3, 1, "second", form) +
                             Block(kSignatureV3, 7, "third", "") + ClientCount(0);
    LayoutFileResult r = LoadBytes(file);
    ASSERT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
    ASSERT_NE(LayoutPageAt(r.context, 2), nullptr);
    EXPECT_STREQ(LayoutPageAt(r.context, 0)->name, "first");
    EXPECT_STREQ(LayoutPageAt(r.context, 1)->name, "second");
    EXPECT_STREQ(LayoutPageAt(r.context, 2)->name, "third");
    EXPECT_EQ(LayoutPageAt(r.context, 3), nullptr);
    EXPECT_EQ(LayoutCurrentPage(r.context), LayoutPageAt(r.context, 2));
    // A file whose client section is missing opens its pages, its client
    // items counted as unread.
    LayoutFileResult cut = LoadBytes(file.substr(0, file.size() - 4));
    // Without a usable page count the end of the pages still has to be found, even when nothing at
    // all follows them.
    ASSERT_EQ(cut.status, LayoutFileStatus::Ok);
    EXPECT_TRUE(cut.clientItemsUnread);
    EXPECT_NE(LayoutPageAt(cut.context, 2), nullptr);
    tsly::FreeClientStore(cut.context);
  }
  ItemDelete(ctx_, &shape->header);
}

// Anything the editor builds saves and reopens: the deepest group that
// grouping makes, also through the private clipboard format.
TEST_F(LayoutFileTest, TheDeepestGroupTheEditorBuildsSavesReopensAndPastes) {
  Add(MakeShape(page_, true));
  Add(MakeText(page_, "入れ子"));
  ItemSelect(page_, nullptr);
  // Each round selects everything and groups it. The first joins the shape and the text, and later
  // ones wrap the single group once more. The last three rounds go past the limit and must change
  // nothing, so the depth stops at kMaxGroupDepth.
  for (int32_t depth = 1; depth <= kMaxGroupDepth + 3; ++depth) {
    ItemSelect(page_, nullptr);
    LayoutGroup(ctx_);
  }
  ASSERT_EQ(Items(page_).size(), 1u);
  ASSERT_EQ(ItemGroupDepth(Items(page_)[0]), kMaxGroupDepth);
  const std::string path = Path("入れ子.lay");
  Save(ctx_, path);
  LayoutContext* read = Load(path);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(CanonicalList(ListFromId(LayoutCurrentPage(read)->items)), CanonicalList(ListFromId(page_->items)));

  // Copied and pasted into the page it came from: a second, equal group.
  ItemSelect(page_, nullptr);
  const std::optional<std::string> clip = WriteClipboardArchive(ctx_);
  ASSERT_TRUE(clip.has_value());
  // Clears the selection first, so that the selected state checked below can only come from the
  // paste.
  ItemDeselect(ctx_, nullptr);
  ASSERT_EQ(ReadClipboardArchive(ctx_, *clip), 1);
  const auto items = Items(page_);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->selected, 1);
  EXPECT_EQ(Canonical(items[1]), Canonical(items[0]));
}

TEST_F(LayoutFileTest, GroupsNestedTooDeeplyAreRefusedWithoutRunningOutOfStack) {
  GroupItem* group = GroupItemCreate(page_, 0, 0);
  Place(&group->header, 0, 0, 10, 10);
  // A group's form is its record, then its members, then -1. A bare record therefore opens a level
  // that a later -1 has to close.
  const std::string record(reinterpret_cast<const char*>(group), sizeof(GroupItem));
  std::string nested;
  // Far deeper than a call per level could go on a normal stack, so the reader has to stop at the
  // limit and not at the end of the data.
  const int depth = 100000;
  nested.reserve(depth * (record.size() + 4));
  for (int i = 0; i < depth; ++i) nested += record;
  for (int i = 0; i < depth; ++i) nested += ClientCount(-1);
  EXPECT_EQ(LoadBytes(Block(kSignatureV3, 1, "p", nested) + ClientCount(0)).status, LayoutFileStatus::Damaged);
  // Nesting within the limit reads.
  std::string fine;
  // Exactly the limit, so this also fails if the check is off by one. The innermost group has no
  // members, which is allowed.
  for (int i = 0; i < kMaxGroupDepth; ++i) fine += record;
  for (int i = 0; i < kMaxGroupDepth; ++i) fine += ClientCount(-1);
  EXPECT_EQ(LoadBytes(Block(kSignatureV3, 1, "p", fine) + ClientCount(0)).status, LayoutFileStatus::Ok);
  ItemDelete(ctx_, &group->header);
}

TEST_F(LayoutFileTest, PlainFilesCompoundFilesAndOldFilesAreRouted) {
  ShapeItem* shape = MakeShape(page_, false);
  const std::string archive = Block(kSignatureV3, 1, "plain", Forms({&shape->header})) + ClientCount(0);
  WriteAll(Path("plain.lay"), archive);
  LayoutContext* plain = Load(Path("plain.lay"));
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(LayoutCurrentPage(plain)->name, "plain");

  // What begins with no usable signature is passed on as an old file, with no error text and no
  // context. That includes an empty file and one that ends within the signature.
  const struct {
    const char* what;
    std::string bytes;
    LayoutFileStatus status;
    const char* error;
  } cases[] = {
      {"1.00 signature", Block(kSignatureV1, 1, "p", ""), LayoutFileStatus::OldFormat, ""},
      {"shorter than a signature", "[QVN-TESSALY-BIN", LayoutFileStatus::OldFormat, ""},
      {"empty", "", LayoutFileStatus::OldFormat, ""},
  };
  for (const auto& c : cases) {
    WriteAll(Path("routed.lay"), c.bytes);
    const LayoutFileResult r = LoadLayoutFile(0, Path("routed.lay"));
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.context, nullptr) << c.what;
  }
  const LayoutFileResult missing = LoadLayoutFile(0, Path("missing.lay"));
  // A missing file gets the same status as an old one, but with a message; the error text is what
  // tells them apart.
  EXPECT_EQ(missing.status, LayoutFileStatus::OldFormat);
  EXPECT_EQ(missing.error, "文書読込中にｴﾗｰが発生しました(COleException)。\r\nﾌｧｲﾙが見つかりません");

  std::string compound;
  // The archive itself is good but stored under another stream name, so only the lookup of
  // "Contents" can fail.
  ASSERT_TRUE(qvn::BuildCompoundFile({{"Other", archive}}, compound));
  LayoutFileResult noContents = LoadBytes(compound);
  EXPECT_EQ(noContents.status, LayoutFileStatus::Damaged);
  EXPECT_EQ(noContents.error, "文書読込中にｴﾗｰが発生しました(COleException)。\r\nﾌｧｲﾙが見つかりません");
  ASSERT_TRUE(qvn::BuildCompoundFile({{"Contents", Block(kSignatureV1, 1, "p", "")}}, compound));
  // The same signature counts as an old format in a plain file but as damage here.
  EXPECT_EQ(LoadBytes(compound).status, LayoutFileStatus::Damaged) << "1.00 inside a compound file";
  ASSERT_TRUE(qvn::BuildCompoundFile({{"Contents", archive}}, compound));
  // A compound file's header takes 512 bytes, so 600 leave the header and only 88 bytes of what
  // follows.
  EXPECT_EQ(LoadBytes(compound.substr(0, 600)).status, LayoutFileStatus::Damaged) << "cut compound file";
  ItemDelete(ctx_, &shape->header);
}

TEST_F(LayoutFileTest, ItemsWithoutContentAreLeftOutAndAFailedFormFailsTheSave) {
  // Placed but without picture data. The next two lack something else: one has data but a natural
  // size of zero, the other an OLE 1 record without an object.
  PictureItem* empty = Add(PictureItemCreate(page_, 0, 0));
  Place(&empty->header, 0, 0, 100, 100);
  PictureItem* unsized = Add(MakePicture(page_, 4, 4, 1));
  unsized->natural = Rect32{0, 0, 0, 0};
  Ole1Item* noObject = Add(Ole1ItemCreate(page_, 0, 0));
  Place(&noObject->header, 0, 0, 10, 10);
  Add(MakeText(page_, "残る"));
  // Drawn, a picture gets its natural size: the thumbnail draws an empty
  // page, with the base page hidden under it.
  ASSERT_NE(LayoutAddPage(ctx_), nullptr);
  // The new page is current and the base page is not drawn, so `unsized` keeps its zero size until
  // it is written. Otherwise the thumbnail would give it one, and the item would be stored.
  ctx_->basePageHidden = 1;
  const std::string path = Path("left-out.lay");
  Save(ctx_, path);
  LayoutContext* read = Load(path);
  const auto got = Items(LayoutPageAt(read, 0));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->kind, kItemText);

  // An OLE 1 object that cannot be saved fails the save; the old file stays.
  const std::string before = ReadAll(path);
  noObject->object = 0x1234;
  const LayoutFileResult r = SaveLayoutFile(ctx_, path);
  // The number names no real object, so it is cleared before the fixture deletes the item.
  noObject->object = 0;
  EXPECT_EQ(r.status, LayoutFileStatus::Failed);
  EXPECT_EQ(r.error, "文書保存中にｴﾗｰが発生しました(CArchiveException)。\r\n特定できないｴﾗｰが発生しました。");
  EXPECT_EQ(ReadAll(path), before);
  // rfind with position 0 matches only at the start of a name, so this finds names made by adding
  // a suffix to the saved file's name.
  for (const auto& entry : fs::directory_iterator(Folder()))
    EXPECT_EQ(entry.path().filename().string().rfind("left-out.lay.", 0), std::string::npos)
        << "a temporary file was left behind: " << entry.path();
}

// Makes a folder refuse new files, also for root (immutable flag).
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& path) : path_(path) {
    // Permission bits are enough for ordinary users, but root passes over them and needs the
    // immutable flag. The mode is changed first, because an immutable folder accepts no further
    // chmod.
    chmod(path.c_str(), 0555);
    if (geteuid() != 0) {
      ok_ = true;
      return;
    }
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      // Not every file system supports the flag, and setting it takes a privilege. ok_ then stays
      // false and the test is skipped.
      ok_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
  ~ReadOnlyFolder() {
    if (fd_ >= 0) {
      // The flags are read again and only the immutable bit is cleared, so the others stay as they
      // are. This must come before the chmod below, which the flag would block. For ordinary users
      // fd_ is -1 and only the mode is restored.
      int flags = 0;
      if (ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd_, FS_IOC_SETFLAGS, &flags);
      }
      close(fd_);
    }
    chmod(path_.c_str(), 0755);
  }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
};

TEST_F(LayoutFileTest, ASaveIntoAReadOnlyFolderFailsWithTheMessageAndLeavesTheOldFile) {
  const std::string folder = Path("読み取り専用");
  // A folder left by an earlier run is no error; it is simply used again.
  fs::create_directory(folder);
  const std::string path = folder + "/layout.lay";
  Add(MakeShape(page_, false));
  Save(ctx_, path);
  const std::string before = ReadAll(path);
  Add(MakeText(page_, "追加"));
  {
    ReadOnlyFolder readOnly(folder);
    // Skipping returns from the test, but readOnly is still destroyed on the way out, so the
    // folder can be written to again.
    if (!readOnly.ok()) GTEST_SKIP() << "cannot make a folder read-only here";
    const LayoutFileResult r = SaveLayoutFile(ctx_, path);
    EXPECT_EQ(r.status, LayoutFileStatus::Failed);
    // The file itself was not made read-only. The save fails because it cannot create a new file
    // beside it.
    EXPECT_EQ(r.fault, LayoutFileFault::Storage);
    EXPECT_EQ(r.error, "文書保存中にｴﾗｰが発生しました(COleException)。\r\nｱｸｾｽできません");
  }
  EXPECT_EQ(ReadAll(path), before);
  // One entry means that layout.lay is alone and the failed save left no partial file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace

namespace {

TEST_F(LayoutFileTest, APictureWhoseNaturalRectangleSpansTheRangeIsStored) {
  PictureItem* picture = Add(MakePicture(page_, 3, 2, 1));
  // The width is 2^31, one more than INT32_MAX, and the height is 0. The picture must still be
  // stored: unlike a rectangle of zeros, this one is not without a size. A width computed in 32
  // bits would wrap to a negative number.
  picture->natural = Rect32{-(1 << 30), 0, 1 << 30, 0};
  const std::string path = Path("wide.lay");
  Save(ctx_, path);
  LayoutContext* read = Load(path);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Items(LayoutCurrentPage(read)).size(), 1u);
}

}  // namespace

// Values a file holds beyond what the dialogs allow are held to it when
// read: print offsets to 10 mm either way; a paper under a millimetre takes
// the size of the paper table's entry its name selects, the postcard's for
// the free entry or an unknown name, and keeps its name.
TEST_F(LayoutFileTest, PrintOffsetsAndPaperSizesAreHeldToWhatTheDialogsAllow) {
  // Offsets are in tenths of a millimetre, so 10 mm is 100. A stored 100000 becomes 100 and
  // INT_MIN becomes -100, while -37 and 5 lie within the limits and stay.
  const struct {
    int32_t offsetX, offsetY;
    int32_t heldX, heldY;
  } offsets[] = {{100000, -100000, 100, -100}, {100, -100, 100, -100}, {-37, 5, -37, 5}, {INT_MIN, INT_MAX, -100, 100}};
  for (const auto& c : offsets) {
    const LayoutFileResult r = LoadBytes(Block(kSignatureV3, 1, "p", "", [&](LayoutContext& context, LayoutPage&) {
                                           context.printOffsetX = c.offsetX, context.printOffsetY = c.offsetY;
                                           context.printing = 1;
                                         }) +
                                         ClientCount(0));
    ASSERT_EQ(r.status, LayoutFileStatus::Ok) << c.offsetX;
    EXPECT_EQ(r.context->printOffsetX, c.heldX) << c.offsetX;
    EXPECT_EQ(r.context->printOffsetY, c.heldY) << c.offsetY;
    EXPECT_EQ(r.context->printing, 0);  // the view's paints are no printer's
  }
  const std::string unknown = "Unknown paper";
  // One side under 10 tenths of a millimetre is enough to replace both: 2100 x 9 becomes 2100 x
  // 2970. The name decides which way the sheet lies, so 0 x 1480 under the second name becomes
  // 1480 x 1000. 10 x 10 is just large enough to stay.
  const struct {
    std::string name;
    int32_t width, height;
    int32_t heldWidth, heldHeight;
  } papers[] = {
      {PaperName(kFreePaperIndex), 0, 0, 1000, 1480},  // free: the postcard
      {PaperName(1), 0, 1480, 1480, 1000},             // the postcard lying
      {PaperName(2), 2100, 9, 2100, 2970},             // A4
      {PaperName(3), -5, 2100, 2970, 2100},
      {unknown, -7, -7, 1000, 1480},
      {PaperName(kFreePaperIndex), 10, 10, 10, 10},    // a millimetre is a paper
  };
  for (const auto& c : papers) {
    const LayoutFileResult r = LoadBytes(Block(kSignatureV3, 1, "p", "", [&](LayoutContext&, LayoutPage& page) {
                                           std::memset(page.paperName, 0, sizeof page.paperName);
                                           // Copies no terminator; the zeros written just before
                                           // provide it, and they also clear whatever the field
                                           // held.
                                           std::memcpy(page.paperName, c.name.data(), c.name.size());
                                           page.paperWidth = c.width, page.paperHeight = c.height;
                                         }) +
                                         ClientCount(0));
    ASSERT_EQ(r.status, LayoutFileStatus::Ok) << c.width;
    const LayoutPage* page = LayoutCurrentPage(r.context);
    EXPECT_EQ(page->paperWidth, c.heldWidth) << c.width << "x" << c.height;
    EXPECT_EQ(page->paperHeight, c.heldHeight) << c.width << "x" << c.height;
    EXPECT_STREQ(page->paperName, c.name.c_str());
  }
}

// A free page stored 0 x 0 with a print offset of ten metres prints one
// page on the postcard, its rectangle shifted by 10 mm.
TEST_F(LayoutFileTest, AZeroPaperWithAHugeOffsetPrintsOnePostcardShiftedTenMillimetres) {
  ShapeItem* shape = MakeShape(page_, false);  // green, 10 to 40 mm across, 12 to 32 down
  const std::string free = PaperName(kFreePaperIndex);
  const std::string path = Path("zero-paper.lay");
  WriteAll(path, Block(kSignatureV3, 1, "p", Forms({&shape->header}), [&](LayoutContext& context, LayoutPage& page) {
                   // Ten metres in tenths of a millimetre, which loading holds to 100, that is 10
                   // mm.
                   context.printOffsetX = 100000;
                   std::memcpy(page.paperName, free.data(), free.size());
                   page.paperWidth = page.paperHeight = 0;
                 }) + ClientCount(0));
  // The item's form is already in the file, and printing reads the file, so the item is no longer
  // needed.
  ItemDelete(ctx_, &shape->header);
  const std::string pdf = Path("zero-paper.pdf");
  PrintLayoutToPdf(path, pdf);
  EXPECT_EQ(qvn::test::PdfInfoLine(pdf, "Pages"), "1");
  double w = 0, h = 0;
  ASSERT_TRUE(qvn::test::PdfPageSizeMm(pdf, &w, &h));
  EXPECT_NEAR(w, 100, 0.5);
  EXPECT_NEAR(h, 148, 0.5);
  const QImage printed = qvn::test::RenderPdfPage(pdf, 1);
  ASSERT_FALSE(printed.isNull());
  // Turns millimetres into pixels at 72 per inch, rounded: 45 mm is pixel 128, 22 mm is 62 and 15
  // mm is 43.
  const auto at = [](double mm) { return int(mm * 72 / 25.4 + 0.5); };
  // Shifted by 10 mm, the rectangle covers 20 to 50 mm across. 45 mm is green only after the
  // shift, and 15 mm would be green only without it, so the two points together settle the offset.
  EXPECT_EQ(printed.pixelColor(at(45), at(22)), QColor(Qt::green));
  EXPECT_EQ(printed.pixelColor(at(15), at(22)), QColor(Qt::white));
}
