// The string commands with real picture and metafile files.
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "edit_commands.h"
#include "engine_metafile.h"
#include "folder_tables.h"
#include "item_kinds.h"
#include "item_templates.h"
#include "page_fixture.h"
#include "qvn/text/text.h"

namespace {

// Sends string commands to a page through LayoutStringCommand and checks the paper or the item
// that results. A command is a name followed directly by its data: text for most, the raw bytes of
// a handle for the picture dialog. New items go to the end of the page's list, so Last() finds
// what a command made, and an unchanged last node shows that it made nothing. File tests first
// write real pictures and metafiles to the temporary folder.
class StringsTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    IdentityTransform();
  }
  static std::string Command(const char* name, const std::string& data) { return std::string(name) + data + '\0'; }
  // The handle goes in as four raw bytes, which may be zero, so the command is no ordinary C
  // string; the explicit length keeps those zeros.
  static std::string DibCommand(uint32_t dib) {
    return std::string("*QVN:PICDLG*") + std::string(reinterpret_cast<const char*>(&dib), sizeof dib);
  }
  ItemHeader* Last() const { return ListItem(ListLast(ListFromId(page_->items))); }
  static std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/" + name;
  }
};

// Paper sizes are in tenths of a millimetre, so 2100 by 2970 is A4. A number outside the table
// leaves the previous paper, here 1480 wide, in place.
TEST_F(StringsTest, ChangeFormGivesThePageTheChosenPaper) {
  LayoutStringCommand(ctx_, Command("*QVN:CHANGEFORM*", "2").c_str());
  EXPECT_EQ(page_->paperWidth, 2100);
  EXPECT_EQ(page_->paperHeight, 2970);
  EXPECT_EQ(std::string(page_->paperName), PaperName(2));
  EXPECT_EQ(ctx_->modified, 1);
  LayoutStringCommand(ctx_, Command("*QVN:CHANGEFORM*", "\x82\x50").c_str());  // full-width 1
  EXPECT_EQ(page_->paperWidth, 1480);
  LayoutStringCommand(ctx_, Command("*QVN:CHANGEFORM*", "11").c_str());  // outside the table
  EXPECT_EQ(page_->paperWidth, 1480);
  LayoutStringCommand(ctx_, Command("*QVN:CHANGELINE*", "2").c_str());
  LayoutStringCommand(ctx_, Command("*QVN:READTEXT*", "x").c_str());
  EXPECT_EQ(page_->items, 0u);
}

// The picture is scaled to the paper's width of 1000: 480 * 1000 / 960 = 500 high. With that one
// picture selected, the next command changes its contents but keeps the item and the right edge of
// its box.
TEST_F(StringsTest, APictureFromTheDialogFitsThePaperAndReplacesTheOneSelectedPicture) {
  LayoutStringCommand(ctx_, DibCommand(MakeDib(960, 480, [](int, int) { return 0u; })).c_str());
  auto* p = reinterpret_cast<PictureItem*>(Last());
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->header.kind, kItemPicture);
  EXPECT_EQ(p->header.box.left, 0);
  EXPECT_EQ(p->header.box.top, 0);
  EXPECT_EQ(p->header.box.right, 1000);
  EXPECT_EQ(p->header.box.bottom, 500);
  EXPECT_EQ(p->natural.right, 960);
  ItemSelect(page_, &p->header);
  const Rect32 box = p->header.box;
  LayoutStringCommand(ctx_, DibCommand(MakeDib(10, 40, [](int, int) { return 0u; })).c_str());
  EXPECT_EQ(Last(), &p->header);  // replaced, not added
  EXPECT_EQ(p->natural.bottom, 40);
  EXPECT_EQ(p->header.box.right, box.right);
  // A null handle still adds an (empty) picture when none is selected.
  ItemDeselect(ctx_, nullptr);
  LayoutStringCommand(ctx_, DibCommand(0).c_str());
  EXPECT_NE(Last(), &p->header);
  EXPECT_EQ(reinterpret_cast<PictureItem*>(Last())->dib, 0u);
}

// The longer side becomes 1000 / 3 = 333 and the other follows the proportions: 333 * 60 / 120 =
// 166 for the bitmap, cut down from 166.5. The metafile is wider than high, so there the width is
// 333.
TEST_F(StringsTest, ReadGraphTakesBitmapAndMetafileFilesAtAThirdOfThePaperWidth) {
  const std::string bmp = TempPath("写真.BMP");
  QImage img(60, 120, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(QString::fromStdString(bmp), "BMP"));
  // File names travel in Shift-JIS inside a command, while the file on disk was created under its
  // UTF-8 name.
  LayoutStringCommand(ctx_, Command("*QVN:READGRAPH*", qvn::Utf8ToSjis(bmp).value()).c_str());
  auto* p = reinterpret_cast<PictureItem*>(Last());
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->header.kind, kItemPicture);
  EXPECT_NE(p->dib, 0u);
  // Taller than wide: a third of 1000 high.
  EXPECT_EQ(p->header.box.bottom - p->header.box.top, 333);
  EXPECT_EQ(p->header.box.right - p->header.box.left, 166);

  const std::string wmf = TempPath("clip.wmf");
  const std::vector<uint8_t> bytes = HalvesMetafile();
  FILE* f = std::fopen(wmf.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  LayoutStringCommand(ctx_, Command("*QVN:READGRAPH*", wmf).c_str());
  auto* m = reinterpret_cast<MetafileItem*>(Last());
  ASSERT_EQ(m->header.kind, kItemMetafile);
  EXPECT_NE(m->metafile, 0u);
  EXPECT_EQ(m->natural.right, 96);
  EXPECT_EQ(m->header.box.right - m->header.box.left, 333);
  EXPECT_EQ(m->header.box.bottom - m->header.box.top, 166);

  // Unreadable files and other extensions create nothing.
  const EngineId before = ListToId(ListLast(ListFromId(page_->items)));
  LayoutStringCommand(ctx_, Command("*QVN:READGRAPH*", TempPath("missing.bmp")).c_str());
  LayoutStringCommand(ctx_, Command("*QVN:READGRAPH*", TempPath("damaged.wmf")).c_str());
  LayoutStringCommand(ctx_, Command("*QVN:READGRAPH*", bmp + ".png").c_str());
  EXPECT_EQ(ListToId(ListLast(ListFromId(page_->items))), before);
}


// The folder table is shared state that outlives a test, so it is emptied at the start, before
// each round and at the end.
TEST_F(StringsTest, ReadGraphTakesRelativePathsFromTheCurrentClipartFolder) {
  ClipartFoldersFree();
  const std::string folder = TempPath("素材");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "/sub'").c_str()), 0);
  QImage img(30, 30, QImage::Format_RGB32);
  img.fill(Qt::blue);
  ASSERT_TRUE(img.save(QString::fromStdString(folder + "/sub/花.bmp"), "BMP"));
  const std::string relative = qvn::Utf8ToSjis("sub/花.bmp").value();

  // Without a current clip-art folder a relative path names no file.
  LayoutStringCommand(ctx_, Command("*QVN:READGRAPH*", relative).c_str());
  EXPECT_EQ(page_->items, 0u);

  // Entry 0 is the current folder, with or without its closing slash.
  for (const std::string& f : {folder, folder + "/"}) {
    ClipartFoldersFree();
    // The returned 0 is the entry's index. The second folder does not exist, so finding the
    // picture shows that entry 0 was used.
    ASSERT_EQ(ClipartFolderAdd("album", qvn::Utf8ToSjis(f).value().c_str(), 0), 0);
    ClipartFolderAdd("other", "/nowhere", 0);
    // With nothing selected the file arrives as a new item, which the comparison with the earlier
    // last node can see.
    ItemDeselect(ctx_, nullptr);
    const EngineId before = ListToId(ListLast(ListFromId(page_->items)));
    LayoutStringCommand(ctx_, Command("*QVN:READGRAPH*", relative).c_str());
    auto* p = reinterpret_cast<PictureItem*>(Last());
    ASSERT_NE(ListToId(ListLast(ListFromId(page_->items))), before) << f;
    ASSERT_EQ(p->header.kind, kItemPicture);
    EXPECT_EQ(p->natural.right, 30);
  }
  ClipartFoldersFree();
}

}  // namespace
