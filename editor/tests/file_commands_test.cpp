// The frame's file commands: old files opened and saved, imports by
// extension, drops, and pages saved as pictures of the right size.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "edit_undo.h"
#include "file_commands.h"
#include "layout_file.h"
#include "legacylayout.h"
#include "main_frame.h"
#include "pdfcheck.h"
#include "print_run.h"
#include "qvn/imaging.h"
#include "qvn/system/paths.h"
#include "qvn/system/process.h"
#include "qvn/ui/app.h"
#include "qvn/ui/input.h"
#include "qvn/ui/msgbox.h"
#include "sample_items.h"
#include "sample_text.h"
#include "testenv.h"
#include "tsly_app.h"
#include "tsly_doc.h"
#include "tsly_view.h"

using namespace tsly;
using qvn::test::LegacyLayoutBuilder;

namespace {

// Blocks of empty pages with the paper 1000 x 1480, the first with a shape.
std::string OldFile(int pages) {
  // This context only supplies a page record and a shape to copy bytes from. Nothing is saved
  // through it, and it is closed before the bytes are returned.
  LayoutContext* ctx = LayoutOpen(0, 1);
  // A copy, so the paper size set below goes into the written blocks while the context's own page
  // keeps its size.
  LayoutPage page = *LayoutCurrentPage(ctx);
  page.paperWidth = 1000, page.paperHeight = 1480;
  LegacyLayoutBuilder b;
  for (int i = 0; i < pages; ++i) {
    b.Page(RecordBytes(page));
    if (i == 0) {
      // The shape lives just long enough to be turned into bytes. RecordBytes reads it, so
      // ItemDelete has to come after the Record call.
      ShapeItem* s = MakeShape(LayoutCurrentPage(ctx), false);
      b.Record(kItemShape, RecordBytes(*s));
      ItemDelete(ctx, &s->header);
    }
    b.End();
  }
  LayoutClose(ctx, 0);
  return b.Bytes();
}

// Writes a layout in the current format and returns its path, so that a call can stand inside a
// list of files. A new context already has one page, so the file holds extraPages + 1: with 3, the
// import test counts 4. EXPECT is used because a fatal ASSERT cannot stand in a function that
// returns a value.
std::string CurrentFile(const std::string& path, int extraPages) {
  LayoutContext* ctx = LayoutOpen(0, 1);
  for (int i = 0; i < extraPages; ++i) LayoutAddPage(ctx);
  EXPECT_EQ(SaveLayoutFile(ctx, path).status, LayoutFileStatus::Ok);
  LayoutClose(ctx, 0);
  return path;
}

// "WIDTH HEIGHT FORMAT" of a picture file, by GraphicsMagick.
std::string Identify(const std::string& path) {
  // The path goes to the shell in single quotes, so it may hold spaces but no single quote.
  const std::string command = "gm identify -format '%w %h %m' '" + path + "' 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return "";
  char line[256] = {};
  // With no output fgets returns null and the result is empty, so a file that cannot be identified
  // fails the comparison in the test.
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  ::pclose(p);
  std::string s = got ? line : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string Sj(const char* utf8) { return qvn::Sj(utf8); }

// What a command prints on its standard output.
std::string Output(const std::string& command) {
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return "";
  std::string out;
  char buffer[4096];
  // Appending by byte count keeps zero bytes, which the FlashPix test needs because it reads
  // binary streams through this function.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// Gives each test its own frame and folder. Message boxes do not wait for a person: the hook
// records them in boxes_ and answers No. Tests clear boxes_ before a step whose boxes they count.
class FileCommands : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qvn::EnsureApplication(), nullptr);
    // The sentences' dates come from the dialogs library.
    ASSERT_TRUE(qvn::RegisterImagingControlClass());
    // Loaded again for every test, because the picture browser test frees the library.
    TsyDll::Instance().Load();
    // The hook holds a pointer to this fixture, so TearDown has to put the previous hook back
    // before the fixture is gone.
    previous_ = qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return qvn::IDNO;
    });
    dir_ = qvn::test::MakeTempDir("files");
    frame_ = std::make_unique<CMainFrame>(WindowPlacement{});
    // Stands in for the save-as step: it counts the calls and reports that nothing was saved, so
    // no dialog opens.
    frame_->document()->saveAs = [this] {
      ++saveAsCalls_;
      return false;
    };
  }
  void TearDown() override {
    // The frame goes while the hook is still set, so a box raised during its destruction would
    // still be recorded and answered.
    frame_.reset();
    qvn::SetMessageBoxHook(previous_);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    qvn::test::WriteFile(path, bytes);
    return path;
  }
  // Asked of the document at each call and not kept, since opening a layout in the middle of a
  // test may change what the document holds.
  LayoutContext* Ctx() { return frame_->document()->context(); }
  void SetPaper(int32_t w, int32_t h) {
    LayoutPage* page = LayoutCurrentPage(Ctx());
    page->paperWidth = w, page->paperHeight = h;
  }

  std::unique_ptr<CMainFrame> frame_;
  std::vector<qvn::MessageBoxRequest> boxes_;
  std::string dir_;
  int saveAsCalls_ = 0;
  qvn::MessageBoxHook previous_;
};

}  // namespace

TEST(FileCommandPieces, OldSignatureShortAndUnreadableFilesCountAsOld) {
  const std::string dir = qvn::test::MakeTempDir("sig");
  struct Case {
    std::string bytes;
    bool old;
  };
  std::string v3 = LegacyLayoutBuilder::kSignature + "rest";
  // One changed byte inside the signature is enough for the file no longer to count as old.
  v3[17] = '3';
  // Files of zero and five bytes count as old although they hold no signature. A hundred bytes of
  // "a" are long enough to be compared, and do not.
  for (const Case& k : {Case{LegacyLayoutBuilder::kSignature + "x", true}, Case{"short", true}, Case{"", true},
                        Case{v3, false}, Case{std::string(100, 'a'), false}}) {
    qvn::test::WriteFile(dir + "/f.lay", k.bytes);
    EXPECT_EQ(IsLegacyLayoutPath(dir + "/f.lay"), k.old) << k.bytes;
  }
  EXPECT_TRUE(IsLegacyLayoutPath(dir + "/missing.lay"));
}

TEST(FileCommandPieces, SaveTypesSizesAndNames) {
  EXPECT_EQ(SaveAsDialogFilters().size(), 7u);
  // Position 4 in the list is also the number that the picture test passes to SaveByExtension to
  // get a BMP of 1229 x 1748.
  EXPECT_STREQ(SaveAsDialogFilters()[4].first, "はがき用BITMAP ﾌｧｲﾙ(*.bmp)");
  EXPECT_EQ(DialogFilterText(OpenDialogFilters()), qvn::SjStr("ﾃｯｻﾘｰ 文書ﾌｧｲﾙ(*.lay)|*.lay||"));
  struct Size {
    bool postcard;
    int32_t w, h, pw, ph;
  };
  // Without the postcard flag the size follows the paper. With it the size is 1229 x 1748, turned
  // on its side when the paper is wider than high: 1480 x 1000 gives 1748 x 1229. Equal sides
  // count as upright.
  for (const Size& k : {Size{false, 1000, 1480, 377, 558}, Size{true, 1000, 1480, 1229, 1748},
                        Size{true, 1480, 1000, 1748, 1229}, Size{true, 1000, 1000, 1229, 1748}}) {
    const PixelSize s = PictureSaveSize(k.postcard, k.w, k.h);
    EXPECT_EQ(s.width, k.pw);
    EXPECT_EQ(s.height, k.ph);
  }
  EXPECT_EQ(SaveChoiceOf(5).type, PictureType::Jpeg);
  EXPECT_TRUE(SaveChoiceOf(5).postcard);
  EXPECT_FALSE(SaveChoiceOf(2).postcard);
  // A name without an extension gets the one of its type, and a bare dot at the end counts as
  // none. An extension already there stays, even ".txt" for a BMP. The dot in the folder name
  // "a.d" does not count as one.
  EXPECT_EQ(CompleteSavePath("/a/b", PictureType::Jpeg), "/a/b.jpg");
  EXPECT_EQ(CompleteSavePath("/a/b.", PictureType::FlashPix), "/a/b.fpx");
  EXPECT_EQ(CompleteSavePath("/a/b.txt", PictureType::Bmp), "/a/b.txt");
  EXPECT_EQ(CompleteSavePath("/a.d/b", PictureType::Layout), "/a.d/b.lay");
}

TEST(FileCommandPieces, TheDropExtensionFollowsTheLastSeparator) {
  // The result includes the dot and keeps the case, so a caller has to compare it without regard
  // to case.
  EXPECT_EQ(DropExtension("/x/a.LAY"), ".LAY");
  EXPECT_EQ(DropExtension("/x.d/a"), "");
  // A name that starts with its only dot has no extension.
  EXPECT_EQ(DropExtension(".lay"), "");
  EXPECT_EQ(DropExtension("c:\\x.d\\a"), "");
  // A trail byte 0x5C is no separator: "ソ" is 0x83 0x5C.
  EXPECT_EQ(DropExtension(Sj("/x/a.ソ")), Sj(".ソ"));
}

TEST_F(FileCommands, AnOldFileOpensUnderItsNameAndItsFirstSaveAsksForTheName) {
  const std::string path = Write("旧.lay", OldFile(3));
  ::chmod(path.c_str(), 0444);
  ASSERT_TRUE(frame_->OpenLayoutFile(path));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);  // opening changes nothing of the file
  EXPECT_EQ(frame_->document()->path(), path);
  EXPECT_EQ(UsedPageCount(Ctx()), 3);
  EXPECT_EQ(Items(LayoutPageAt(Ctx(), 0)).size(), 1u);
  // An old file counts as modified as soon as it is open, before any edit.
  EXPECT_TRUE(frame_->document()->IsModified());
  EXPECT_EQ(frame_->windowTitle(), QString::fromUtf8("ﾃｯｻﾘｰ32 - 旧.lay"));
  // The plain save goes to the save-as step; the old file stays as it was.
  const std::string before = qvn::test::ReadFile(path);
  ::chmod(path.c_str(), 0644);
  // The file was made writable just above, so its permissions are not what stops this save. The
  // fixture's saveAs returns false, and OnFileSave returns false too.
  EXPECT_FALSE(frame_->document()->OnFileSave(0));
  EXPECT_EQ(saveAsCalls_, 1);
  EXPECT_EQ(qvn::test::ReadFile(path), before);
  // Saved under a name, the layout saves plainly from then on.
  const std::string saved = dir_ + "/new.lay";
  // Type 0 is the layout format, so "new" becomes "new.lay", and the document takes over that
  // name.
  ASSERT_TRUE(frame_->SaveByExtension(dir_ + "/new", 0));
  EXPECT_EQ(frame_->document()->path(), saved);
  EXPECT_TRUE(frame_->document()->OnFileSave(0));
  // Still the one call from before: the second plain save wrote to the new name without asking.
  EXPECT_EQ(saveAsCalls_, 1);
  EXPECT_FALSE(IsLegacyLayoutPath(saved));
}

TEST_F(FileCommands, ImportingALayoutReplacesThePagesAndKeepsTheName) {
  const std::string mine = CurrentFile(dir_ + "/mine.lay", 0);
  ASSERT_TRUE(frame_->OpenLayoutFile(mine));
  // Both files are written while the list is built, before the first import runs.
  for (const std::string& other : {Write("old.lay", OldFile(2)), CurrentFile(dir_ + "/cur.lay", 3)}) {
    frame_->ImportFile(other, 0);
    EXPECT_EQ(frame_->document()->path(), mine);
    EXPECT_TRUE(frame_->document()->IsModified());
  }
  // The last import brought four pages. Had the imports added pages to the one already there, the
  // count would be 1 + 2 + 4 = 7.
  EXPECT_EQ(UsedPageCount(Ctx()), 4);
  // The open file itself: nothing happens.
  EXPECT_EQ(frame_->ImportLayoutFile(mine), CMainFrame::ImportResult::Unchanged);
  EXPECT_EQ(UsedPageCount(Ctx()), 4);
}

TEST_F(FileCommands, ImportsGoByExtension) {
  const std::vector<uint8_t> bits = SmallMetafileBits();
  const std::string wmf = Write("図.WMF", std::string(bits.begin(), bits.end()));
  // The file's extension decides here, in upper case too: the item becomes a metafile although a
  // picture handle is passed along.
  frame_->ImportFile(wmf, PatternDib(4, 4, 1));
  std::vector<ItemHeader*> items = Items(LayoutCurrentPage(Ctx()));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->kind, kItemMetafile);
  // The flag is cleared in the document and in the context, so that the IsModified check below can
  // only be answered by the next import.
  frame_->document()->SetModifiedFlag(false);
  LayoutSetModified(Ctx(), 0);
  ItemDeselect(Ctx(), nullptr);
  // No photo.jpg exists in the folder: the picture comes from the handle alone.
  frame_->ImportFile(dir_ + "/photo.jpg", PatternDib(8, 6, 2));
  items = Items(LayoutCurrentPage(Ctx()));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->kind, kItemPicture);
  EXPECT_TRUE(frame_->document()->IsModified());
  EXPECT_EQ(UndoCode(), 15);
  // A file that is no picture: the failure message.
  boxes_.clear();
  // Neither a picture handle nor a file stands behind this name, so the import has nothing to
  // place and the page keeps its two items.
  frame_->ImportFile(dir_ + "/a.doc", 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "ﾌｧｲﾙの読み込みに失敗しました。");
  EXPECT_EQ(boxes_[0].caption, "情報");
  EXPECT_EQ(Items(LayoutCurrentPage(Ctx())).size(), 2u);
  // A text file goes to the sample sentences: their window shows it.
  const std::string text = Write("b.TXT", qvn::SjStr("あいう\r\n\r\nえお\r\n\r\n"));
  boxes_.clear();
  frame_->ImportFile(text, 0);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(frame_->SampleTextVisible());
  ASSERT_NE(frame_->sampleText(), nullptr);
  EXPECT_EQ(frame_->sampleText()->sentences().size(), 2u);
  EXPECT_EQ(Items(LayoutCurrentPage(Ctx())).size(), 2u);
}

TEST_F(FileCommands, ADropOpensOnlyAFirstLayoutFile) {
  const std::string a = CurrentFile(dir_ + "/a.lay", 1);
  const std::string b = Write("b.jpg", "not read");
  // Taken once and used for all three drops, so the last drop also shows that the window stays the
  // same when its layout is replaced.
  const uint32_t view = frame_->view()->hwnd();
  // The picture first: the whole drop is refused.
  ASSERT_TRUE(qvn::DropFilesOnWindow(view, {b, a}, {5, 5}));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "このﾌｫｰﾏｯﾄには対応していません");
  EXPECT_EQ(boxes_[0].caption, "ﾃｯｻﾘｰ");
  // The mask keeps only the icon bits of the style, so the buttons do not matter to the check.
  EXPECT_EQ(boxes_[0].style & 0xF0, qvn::MB_ICONINFORMATION);
  EXPECT_TRUE(frame_->document()->path().empty());
  // The layout first: it opens; the picture is not opened after it.
  boxes_.clear();
  ASSERT_TRUE(qvn::DropFilesOnWindow(view, {a, b}, {5, 5}));
  EXPECT_EQ(frame_->document()->path(), a);
  EXPECT_EQ(UsedPageCount(Ctx()), 2);
  EXPECT_TRUE(boxes_.empty());
  // The window still takes drops once its layout was replaced.
  const std::string c = CurrentFile(dir_ + "/c.lay", 2);
  ASSERT_TRUE(qvn::DropFilesOnWindow(view, {c}, {5, 5}));
  EXPECT_EQ(frame_->document()->path(), c);
}

TEST_F(FileCommands, PagesSaveAsPicturesOfTheirSizes) {
  SetPaper(1000, 1480);
  AppendItem(MakeShape(LayoutCurrentPage(Ctx()), false), LayoutCurrentPage(Ctx()));
  struct Case {
    std::string name;
    int type;
    std::string written;
    std::string identify;
  };
  // Types 1 and 2 give the size that follows the paper, 4 and 5 the postcard size. The type
  // decides the format, not the name: "t.txt" keeps its name and holds a BMP. Only "j", which has
  // no extension, gets one.
  for (const Case& k : {Case{"s.bmp", 1, "s.bmp", "377 558 BMP"}, Case{"j", 2, "j.jpg", "377 558 JPEG"},
                        Case{"p.bmp", 4, "p.bmp", "1229 1748 BMP"}, Case{"q.jpg", 5, "q.jpg", "1229 1748 JPEG"},
                        Case{"t.txt", 1, "t.txt", "377 558 BMP"}}) {
    ASSERT_TRUE(frame_->SaveByExtension(dir_ + "/" + k.name, k.type)) << k.name;
    EXPECT_EQ(Identify(dir_ + "/" + k.written), k.identify) << k.name;
  }
  SetPaper(1480, 1000);
  ASSERT_TRUE(frame_->SaveByExtension(dir_ + "/wide.bmp", 4));
  EXPECT_EQ(Identify(dir_ + "/wide.bmp"), "1748 1229 BMP");
  EXPECT_TRUE(boxes_.empty());
  // Saving a page as a picture is not saving the document: it gets no name from it and is not
  // marked as modified.
  EXPECT_FALSE(frame_->document()->IsModified());
  EXPECT_TRUE(frame_->document()->path().empty());
}

TEST_F(FileCommands, AFailedPictureSaveSaysSoAndLeavesNothing) {
  // A folder where the picture would go, a folder that is not there.
  ASSERT_EQ(::mkdir((dir_ + "/d.bmp").c_str(), 0755), 0);
  for (const std::string& path : {dir_ + "/none/x.bmp", dir_ + "/none/x.jpg"}) {
    boxes_.clear();
    EXPECT_FALSE(frame_->SaveByExtension(path, 1));
    ASSERT_EQ(boxes_.size(), 1u) << path;
    EXPECT_FALSE(qvn::FileExists(path));
  }
  boxes_.clear();
  EXPECT_FALSE(frame_->SaveByExtension(dir_ + "/d.bmp", 1));
  EXPECT_EQ(boxes_.size(), 1u);
  // The folder that stood in the way is still a folder after the failed save.
  EXPECT_TRUE(qvn::IsDirectory(dir_ + "/d.bmp"));
  // Nothing half-written stays beside it.
  EXPECT_EQ(qvn::test::ReadFile(dir_ + "/d.bmp"), "");
}

// OldFile puts a shape on the first page only, so this also shows that empty pages are printed and
// counted.
TEST(FileCommandProgram, AnOldFilePrintsEveryPage) {
  const std::string dir = qvn::test::MakeTempDir("oldprint");
  const std::string path = dir + "/old.lay";
  qvn::test::WriteFile(path, OldFile(3));
  const std::string pdf = dir + "/out.pdf";
  PrintLayoutToPdf(path, pdf);
  EXPECT_EQ(qvn::test::PdfInfoLine(pdf, "Pages"), "3");
}

TEST(FileCommandProgram, AnOldFileOfMoreThanAHundredPagesPrintsAHundredAndSaysSo) {
  const std::string dir = qvn::test::MakeTempDir("oldmany");
  struct Case {
    // The number of page blocks in the file. 100 is the last count that prints in full; with 101
    // the first 100 pages still reach the PDF, but the run ends with exit code 1.
    int blocks;
    int exitCode;
    const char* said;  // in the message box and the line on standard error
  } cases[] = {
      {100, 0, nullptr},
      {101, 1, "(ﾍﾟｰｼﾞ数が多すぎます)"},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/old" + std::to_string(c.blocks) + ".lay";
    qvn::test::WriteFile(path, OldFile(c.blocks));
    const std::string pdf = path + ".pdf";
    const std::string log = qvn::test::UseBoxLog();
    const PrintRun run = RunPrintToPdf(path, pdf);
    // Cleared right after the run, so that programs started later from this process do not inherit
    // the log setting.
    unsetenv("QVN_MSGBOX_LOG");
    EXPECT_EQ(run.exitCode, c.exitCode) << c.blocks << "\n" << run.errors;
    EXPECT_EQ(qvn::test::PdfInfoLine(pdf, "Pages"), "100") << c.blocks;
    const std::string boxes = qvn::test::ReadFile(log);
    if (!c.said) {
      EXPECT_EQ(boxes, "");
      EXPECT_EQ(run.errors.find("TSLY4: "), std::string::npos) << run.errors;
      continue;
    }
    EXPECT_NE(boxes.find(std::string("101 ﾍﾟｰｼﾞ目を読み込めませんでした") + c.said), std::string::npos) << boxes;
    // An empty log would pass this line, because npos equals size() - 1 when the size is 0. The
    // check before it rules that out.
    EXPECT_EQ(boxes.find('\n'), boxes.size() - 1) << boxes;  // one box
    const std::string line = "TSLY4: printed in part: page 101 could not be read " + std::string(c.said);
    EXPECT_NE(run.errors.find(line), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(": " + path + "\n"), std::string::npos) << run.errors;
  }
}

TEST_F(FileCommands, APageSavedAsFlashPixHoldsItsLevelsInTiles) {
  SetPaper(1000, 1480);
  AppendItem(MakeShape(LayoutCurrentPage(Ctx()), false), LayoutCurrentPage(Ctx()));
  ASSERT_TRUE(frame_->SaveByExtension(dir_ + "/page", 3));
  // The same page once more as a BMP, "page.bmp", which serves below as the reference for the
  // pixels in the FlashPix file.
  ASSERT_TRUE(frame_->SaveByExtension(dir_ + "/page", 1));
  const std::string fpx = dir_ + "/page.fpx";
  // 377 x 558 halved down to one tile: five levels, the largest of 6 x 9
  // tiles.
  const std::string list = Output("gsf list '" + fpx + "'");
  // The \x05 escape ends at the "S", which is not a hex digit, so the names start with the single
  // byte 5.
  for (const char* entry : {"Image Contents", "Resolution 0000/\x05Subimage 0000 Header", "Resolution 0004/Subimage 0000 Data"})
    EXPECT_NE(list.find(entry), std::string::npos) << entry << "\n" << list;
  // The height goes from 558 to 279, then to about 140, 70 and 35, the first that fits a tile of
  // 64. Four halvings make five levels, numbered 0000 to 0004, with the full size last.
  EXPECT_EQ(list.find("Resolution 0005"), std::string::npos);
  const std::string header = Output("gsf cat '" + fpx + "' 'Resolution 0004/\x05Subimage 0000 Header'");
  // The header has 36 bytes before the tile table and 16 bytes for each tile. 377 / 64 rounds up
  // to 6 columns and 558 / 64 to 9 rows, so there are 54 entries. The reads below depend on this
  // size.
  ASSERT_GE(header.size(), 36u + 54 * 16);
  uint32_t fields[4];
  // Width, height and tile count follow the first four bytes. Copying them out avoids reading
  // integers from an address that may not be aligned.
  std::memcpy(fields, header.data() + 4, sizeof fields);
  EXPECT_EQ(fields[0], 377u);
  EXPECT_EQ(fields[1], 558u);
  EXPECT_EQ(fields[2], 54u);
  // The tile at column 1, row 2 holds the BMP's pixels from (64, 128).
  const std::string data = Output("gsf cat '" + fpx + "' 'Resolution 0004/Subimage 0000 Data'");
  uint32_t offset = 0;
  // Tiles are numbered row by row, so column 1 of row 2 is entry 2 * 6 + 1 = 13, at byte 36 + 13 *
  // 16 = 244. Its first four bytes are the tile's place in the data stream.
  std::memcpy(&offset, header.data() + 36 + (2 * 6 + 1) * 16, 4);
  // A tile takes 64 * 64 * 3 = 12288 bytes, three for each pixel. The loop below reads that many
  // from the offset, so a shorter stream has to end the test here.
  ASSERT_GE(data.size(), offset + 64 * 64 * 3);
  const QImage bmp(QString::fromStdString(dir_ + "/page.bmp"));
  ASSERT_EQ(bmp.width(), 377);
  int differing = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // The tile covers x from 64 to 127 and y from 128 to 191, well inside 377 x 558, so no
      // filling at the picture's edge enters the comparison.
      const QRgb c = bmp.pixel(64 + x, 128 + y);
      const auto* s = reinterpret_cast<const uint8_t*>(data.data() + offset + (y * 64 + x) * 3);
      // The whole condition adds 0 or 1, so a pixel counts once however many of its channels
      // differ.
      differing += s[0] != qRed(c) || s[1] != qGreen(c) || s[2] != qBlue(c);
    }
  EXPECT_EQ(differing, 0);
  // A save that cannot be written says so and leaves nothing.
  boxes_.clear();
  EXPECT_FALSE(frame_->SaveByExtension(dir_ + "/none/page.fpx", 6));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "FlashPixの保存に失敗しました。");
  EXPECT_FALSE(qvn::FileExists(dir_ + "/none/page.fpx"));
}

TEST_F(FileCommands, PicturesFromTheBrowserLandOnTheCurrentPage) {
  // Without the dialogs library no browser comes; the frame still becomes
  // the one pictures go to. (Another test of the program may have bound it.)
  TsyDll::Instance().Free();
  frame_->fInitLorvex = 1;
  frame_->ShowPictureBrowser("");
  EXPECT_FALSE(frame_->BrowserShown());
  // The call is static and names no frame: the picture reaches this one because ShowPictureBrowser
  // made it the receiver.
  CMainFrame::OnBrowserPictureChosen(PatternDib(6, 5, 1), Sj("/x/写真.bmp").c_str());
  std::vector<ItemHeader*> items = Items(LayoutCurrentPage(Ctx()));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->kind, kItemPicture);
  EXPECT_EQ(UndoCode(), 14);
  EXPECT_TRUE(frame_->document()->IsModified());
  // A metafile is read from its file; the picture that came with it goes.
  const std::vector<uint8_t> bits = SmallMetafileBits();
  const std::string wmf = Write("clip.WMF", std::string(bits.begin(), bits.end()));
  ItemDeselect(Ctx(), nullptr);
  // Kept in a variable so that the handle can be examined after the call has taken it over.
  const uint32_t dib = PatternDib(6, 5, 2);
  CMainFrame::OnBrowserPictureChosen(dib, Sj(wmf.c_str()).c_str());
  // GlobalSize gives 0 for a handle that is no longer valid, which shows that the callback freed
  // the picture.
  EXPECT_EQ(GlobalSize(dib), 0u);
  items = Items(LayoutCurrentPage(Ctx()));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->kind, kItemMetafile);
  CMainFrame::OnBrowserClosed(0);
  EXPECT_FALSE(frame_->BrowserShown());
  // With the frame gone, a picture is freed and nothing else happens.
  frame_.reset();
  const uint32_t late = PatternDib(6, 5, 3);
  CMainFrame::OnBrowserPictureChosen(late, "a.bmp");
  EXPECT_EQ(GlobalSize(late), 0u);
}

TEST_F(FileCommands, AReadOnlyFileOpensUnchangedAndASaveOverItGoesToSaveAs) {
  const std::string path = CurrentFile(dir_ + "/ro.lay", 1);
  ::chmod(path.c_str(), 0444);
  ASSERT_TRUE(frame_->OpenLayoutFile(path));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  const std::string before = qvn::test::ReadFile(path);
  AppendItem(MakeShape(LayoutCurrentPage(Ctx()), false), LayoutCurrentPage(Ctx()));
  // The shape was put on the page directly and not through a command, so the test marks the layout
  // as modified itself.
  LayoutSetModified(Ctx(), 1);
  EXPECT_FALSE(frame_->document()->OnFileSave(0));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("文書保存中"), std::string::npos);
  // The failed write is reported first, in one box, and then the save goes on to the save-as step.
  EXPECT_EQ(saveAsCalls_, 1);
  EXPECT_EQ(qvn::test::ReadFile(path), before);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mode is compared again because a save could leave the bytes alone and still have made the
  // file writable.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(FileCommands, APipeOrAFolderNamedLikeALayoutOpensNothingAndWaitsForNothing) {
  const std::string pipe = dir_ + "/pipe.lay";
  // Opening a pipe for reading normally blocks until somebody opens it for writing, and nobody
  // does here. A reader that simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir_ + "/folder.lay").c_str(), 0700), 0);
  for (const std::string& path : {pipe, dir_ + "/folder.lay"}) {
    boxes_.clear();
    EXPECT_TRUE(IsLegacyLayoutPath(path));
    EXPECT_FALSE(frame_->OpenLayoutFile(path)) << path;
    EXPECT_EQ(boxes_.size(), 1u) << path;  // the reason, from the normal reader
    EXPECT_TRUE(frame_->document()->path().empty());
  }
}

TEST_F(FileCommands, AMissingFileLeavesTheRecentListAndSaysWhy) {
  const std::string gone = dir_ + "/gone.lay";
  frame_->recent.Add(Sj("/elsewhere/kept.lay"));
  // The recent list holds its paths in CP932, so the native path is converted first, to match the
  // entry that the failed open has to remove.
  frame_->recent.Add(*qvn::SjisFromNativePath(gone));
  EXPECT_FALSE(frame_->OpenLayoutFile(gone));
  EXPECT_EQ(frame_->recent.entries(), std::vector<std::string>{Sj("/elsewhere/kept.lay")});
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("ﾌｧｲﾙが見つかりません"), std::string::npos) << boxes_[0].text;
}

TEST_F(FileCommands, AnOldFileReadShortIsNeverSavedOverItself) {
  struct Case {
    std::string bytes;
    // How many pages are read before the reader stops: both whole blocks ahead of the damaged
    // bytes, or the first 100 of 101.
    int pages;
    const char* said;
  } cases[] = {
      {OldFile(2) + "damaged", 2, "3 ﾍﾟｰｼﾞ目を読み込めませんでした(ﾍﾟｰｼﾞの形式が違うか、壊れています)"},
      {OldFile(101), 100, "101 ﾍﾟｰｼﾞ目を読み込めませんでした(ﾍﾟｰｼﾞ数が多すぎます)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = Write("short" + std::to_string(++n) + ".lay", c.bytes);
    // The layout read before is given up without a question.
    frame_->document()->SetModifiedFlag(false);
    // The first round leaves the document modified. Without clearing both flags, opening the
    // second file could raise a question, and the count of one box would no longer hold.
    LayoutSetModified(Ctx(), 0);
    boxes_.clear();
    ASSERT_TRUE(frame_->OpenLayoutFile(path));
    EXPECT_EQ(UsedPageCount(Ctx()), c.pages);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find(c.said), std::string::npos) << boxes_[0].text;
    EXPECT_TRUE(frame_->document()->readShort());
    // Save As under its own name is refused; the file keeps its bytes.
    boxes_.clear();
    // Naming the file explicitly does not get around the rule: writing the pages that were read
    // would lose the rest of the file.
    EXPECT_FALSE(frame_->SaveByExtension(path, 0));
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(qvn::test::ReadFile(path), c.bytes);
  }
}
