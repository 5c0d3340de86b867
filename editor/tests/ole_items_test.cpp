// OLE 1 objects in layout files: read through the client library's
// stand-in, printed from their presentation, saved back byte for byte; a
// damaged object stops the reading at its page with a message, and such a
// layout is saved only under another name.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <vector>

#include "item_kind.h"
#include "item_dispatch.h"
#include "item_kinds.h"
#include "layout_context.h"
#include "layout_file.h"
#include "legacylayout.h"
#include "ole1_binding.h"
#include "ole1build.h"
#include "pdfcheck.h"
#include "print_run.h"
#include "qvn/system/compound_file.h"
#include "qvn/system/process.h"
#include "qvn/text/text.h"
#include "qvn/ui/msgbox.h"
#include "sample_items.h"
#include "testenv.h"
#include "tsly_doc.h"

using namespace tsly;

namespace {

// An OLE 1 item on the page from (10, 10) to (50, 30) mm, loaded from the
// object bytes (nullptr when the library refuses them).
Ole1Item* AddOle1(LayoutPage* page, const std::string& object) {
  Ole1Item* item = Ole1ItemCreate(page, 0, 0);
  Place(&item->header, 100, 100, 400, 200);
  Ole1ItemInit(0, item);
  Ole1EngineStream stream;
  size_t at = 0;
  stream.get = [&](void* out, uint32_t n) {
    const uint32_t m = static_cast<uint32_t>(std::min<size_t>(n, object.size() - at));
    memcpy(out, object.data() + at, m);
    at += m;
    return m;
  };
  bool kept = false;
  const bool loaded = Ole1ItemLoad(stream, item, &kept) != 0;
  if (!loaded && !kept) {
    ItemDelete(nullptr, &item->header);
    return nullptr;
  }
  item->loaded = item->object ? 1 : 0;
  return AppendItem(item, page);
}

// A layout of three pages: a shape on each, the object on the second.
std::string WriteThreePages(const std::string& path, const std::string& object) {
  LayoutContext* ctx = LayoutOpen(0, 0);
  for (int i = 0; i < 3; ++i) {
    LayoutPage* page = i == 0 ? LayoutCurrentPage(ctx) : LayoutAddPage(ctx);
    AppendItem(MakeShape(page, false), page);
    if (i == 1) {
      EXPECT_NE(AddOle1(page, object), nullptr);
    }
  }
  const LayoutFileResult r = SaveLayoutFile(ctx, path);
  LayoutClose(ctx, 0);
  EXPECT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  return path;
}

std::string Contents(const std::string& path) {
  std::string contents;
  EXPECT_EQ(qvn::ReadCompoundStream(qvn::test::ReadFile(path), "Contents", contents), qvn::CompoundStatus::Ok);
  return contents;
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

int PageCount(const LayoutContext* ctx) {
  int n = 0;
  for (int slot = 0; slot < kPageSlots; ++slot) n += LayoutPageAt(const_cast<LayoutContext*>(ctx), slot) ? 1 : 0;
  return n;
}

Ole1Item* FirstOle1(LayoutPage* page) {
  for (ItemHeader* item : Items(page))
    if (item->kind == kItemOle1) return reinterpret_cast<Ole1Item*>(item);
  return nullptr;
}

// The object with its format damaged where the stream tells what follows.
std::string Damaged(std::string object) {
  object[4] = 9;
  return object;
}

class Ole1Files : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = qvn::SetMessageBoxHook([this](const qvn::MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return qvn::IDOK;
    });
    dir_ = qvn::test::MakeTempDir("ole");
  }
  void TearDown() override { qvn::SetMessageBoxHook(previous_); }
  std::vector<std::string> boxes_;
  std::string dir_;
  qvn::MessageBoxHook previous_;
};

}  // namespace

TEST_F(Ole1Files, AStaticObjectOnTheSecondOfThreePagesOpensWithEveryPageAndSavesItsBytesUnchanged) {
  const std::string object = qvn::test::StaticMetafileObject();
  const std::string path = WriteThreePages(dir_ + "/three.lay", object);
  EXPECT_EQ(Count(Contents(path), object), 1u);
  LayoutFileResult r = LoadLayoutFile(0, path);
  ASSERT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  EXPECT_EQ(r.stoppedAtPage, 0);
  EXPECT_EQ(PageCount(r.context), 3);
  Ole1Item* item = FirstOle1(LayoutPageAt(r.context, 1));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->loaded, 1);
  EXPECT_EQ(item->objectType, OT_STATIC);
  EXPECT_STREQ(item->protocol, "Static");  // refused for editing, taken as static
  EXPECT_EQ(std::string(item->objectName).rfind("Tessaly#", 0), 0u);
  // Saved again, and again from that: the object's bytes stand unchanged.
  const std::string again = dir_ + "/again.lay";
  ASSERT_EQ(SaveLayoutFile(r.context, again).status, LayoutFileStatus::Ok);
  LayoutClose(r.context, 0);
  EXPECT_EQ(Count(Contents(again), object), 1u);
  LayoutFileResult third = LoadLayoutFile(0, again);
  ASSERT_EQ(third.status, LayoutFileStatus::Ok);
  EXPECT_EQ(PageCount(third.context), 3);
  LayoutClose(third.context, 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Ole1Files, ACopiedObjectIsAnObjectOfItsOwnUnderTheNextName) {
  LayoutContext* ctx = LayoutOpen(0, 0);
  LayoutPage* page = LayoutCurrentPage(ctx);
  const std::string object = qvn::test::EmbeddedObject("Paint", "native");
  Ole1Item* item = AddOle1(page, object);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(item->loaded, 1);
  auto* copy = reinterpret_cast<Ole1Item*>(ItemCopy(&item->header));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->object, item->object);
  EXPECT_NE(copy->clientDoc, item->clientDoc);
  // The clone is named next (names of a run past 99999 are cut, and repeat).
  const std::string name = item->objectName, copyName = copy->objectName;
  ASSERT_EQ(copyName.rfind("Tessaly#", 0), 0u);
  if (name.size() < 13) {
    EXPECT_EQ(std::stoi(copyName.substr(8)), std::stoi(name.substr(8)) + 1);
  }
  // The source goes; the copy still saves the object.
  page->items = 0;
  ItemDelete(ctx, &item->header);
  AppendItem(copy, page);
  const std::string path = dir_ + "/copy.lay";
  ASSERT_EQ(SaveLayoutFile(ctx, path).status, LayoutFileStatus::Ok);
  LayoutClose(ctx, 0);
  EXPECT_EQ(Count(Contents(path), object), 1u);
}

TEST_F(Ole1Files, ADamagedObjectStopsTheReadingAtItsPageAndSaysSo) {
  const std::string path = WriteThreePages(dir_ + "/three.lay", qvn::test::StaticMetafileObject());
  // The same layout with the object's stream damaged.
  std::string contents = Contents(path);
  const std::string object = qvn::test::StaticMetafileObject();
  contents.replace(contents.find(object), object.size(), Damaged(object));
  const std::string damaged = dir_ + "/damaged.lay";
  std::string file;
  ASSERT_TRUE(qvn::BuildCompoundFile({{"Contents", contents}}, file));
  qvn::test::WriteFile(damaged, file);

  LayoutFileResult r = LoadLayoutFile(0, damaged);
  ASSERT_EQ(r.status, LayoutFileStatus::Ok) << r.error;
  EXPECT_EQ(r.stoppedAtPage, 2);
  EXPECT_EQ(PageCount(r.context), 1);
  const std::string message = LayoutShortReadMessage(r.stoppedAtPage, r.stopReason);
  EXPECT_NE(message.find("2 ﾍﾟｰｼﾞ目"), std::string::npos) << message;
  EXPECT_NE(message.find("OLE ｵﾌﾞｼﾞｪｸﾄ"), std::string::npos) << message;
  EXPECT_NE(message.find("それ以降のﾍﾟｰｼﾞは読み込まれていません"), std::string::npos) << message;
  LayoutClose(r.context, 0);

  // The document tells the user, and never writes over the file.
  CTsy2Doc doc(0, false);
  ASSERT_TRUE(doc.OnOpenDocument(damaged, 0));
  EXPECT_TRUE(doc.readShort());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("2 ﾍﾟｰｼﾞ目"), std::string::npos);
  int saveAsAsked = 0;
  doc.saveAs = [&] { return ++saveAsAsked, false; };
  doc.SetModifiedFlag(true);
  EXPECT_FALSE(doc.OnFileSave(0));
  EXPECT_EQ(saveAsAsked, 1);
  EXPECT_FALSE(doc.OnSaveDocument(damaged, 0));
  EXPECT_FALSE(doc.OnSaveDocument(dir_ + "/./damaged.lay", 0));
  EXPECT_EQ(qvn::test::ReadFile(damaged), file);
  // Under a new name it saves; saving that again goes to the new file.
  const std::string copy = dir_ + "/rescued.lay";
  EXPECT_TRUE(doc.OnSaveDocument(copy, 0));
  EXPECT_TRUE(doc.OnFileSave(0));
  EXPECT_EQ(saveAsAsked, 1);
  EXPECT_EQ(qvn::test::ReadFile(damaged), file);
}

TEST_F(Ole1Files, AnObjectThatStaysBusyIsKeptAsBytesAndThePageGoesOn) {
  const std::string object = qvn::test::EmbeddedObject("QvnBusy", "native");
  LayoutContext* ctx = LayoutOpen(0, 0);
  LayoutPage* page = LayoutCurrentPage(ctx);
  Ole1Item* item = AddOle1(page, object);  // the release wait gives up
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->object, 0u);
  EXPECT_NE(item->keptStream, 0u);
  EXPECT_EQ(item->loaded, 0);
  LayoutAddPage(ctx);
  const std::string path = dir_ + "/busy.lay";
  ASSERT_EQ(SaveLayoutFile(ctx, path).status, LayoutFileStatus::Ok);
  LayoutClose(ctx, 0);
  EXPECT_EQ(Count(Contents(path), object), 1u);
  LayoutFileResult r = LoadLayoutFile(0, path);  // waits once more, keeps the bytes again
  ASSERT_EQ(r.status, LayoutFileStatus::Ok);
  EXPECT_EQ(r.stoppedAtPage, 0);
  EXPECT_EQ(PageCount(r.context), 2);
  const std::string again = dir_ + "/busy2.lay";
  ASSERT_EQ(SaveLayoutFile(r.context, again).status, LayoutFileStatus::Ok);
  LayoutClose(r.context, 0);
  EXPECT_EQ(Count(Contents(again), object), 1u);
}

TEST(Ole1Names, CountUpFromTheRunsCounterAndAreCutToTheirField) {
  char a[14], b[14];
  Ole1NextObjectName(a);
  Ole1NextObjectName(b);
  ASSERT_EQ(std::string(a).rfind("Tessaly#", 0), 0u);
  EXPECT_GE(strlen(a), 11u);  // at least three digits
  if (strcmp(a, b) != 0) {
    EXPECT_EQ(std::stoi(b + 8), std::stoi(a + 8) + 1);
  }
  // Past 99999 the number no longer fits: the name is cut to its field (and
  // names then repeat).
  for (int calls = 0; strcmp(a, b) != 0 && calls < 200000; ++calls) {
    memcpy(a, b, sizeof a);
    Ole1NextObjectName(b);
  }
  EXPECT_STREQ(a, b);
  EXPECT_EQ(strlen(b), 13u);  // 100000 and on: "Tessaly#10000", ...
  EXPECT_EQ(strncmp(b, "Tessaly#1", 9), 0);
}

TEST(Ole1Print, EveryPageOfTheLayoutPrintsAndTheObjectShowsOnTheSecond) {
  const std::string dir = qvn::test::MakeTempDir("olep");
  const std::string path = WriteThreePages(dir + "/three.lay", qvn::test::StaticMetafileObject(0x00FF0000u));
  const std::string pdf = dir + "/out.pdf";
  PrintLayoutToPdf(path, pdf);
  if (HasFatalFailure()) return;
  EXPECT_EQ(qvn::test::PdfInfoLine(pdf, "Pages"), "3");
  const auto at = [](double mm) { return int(mm * 72 / 25.4 + 0.5); };
  const QImage second = qvn::test::RenderPdfPage(pdf, 2);
  const QImage third = qvn::test::RenderPdfPage(pdf, 3);
  ASSERT_FALSE(second.isNull());
  // The object (blue) over the page's shape (green), on its page only.
  EXPECT_EQ(second.pixelColor(at(30), at(25)), QColor(Qt::blue));
  EXPECT_EQ(second.pixelColor(at(45), at(15)), QColor(Qt::blue));
  EXPECT_EQ(third.pixelColor(at(30), at(25)), QColor(Qt::green));
}

// A print run of a file read only in part prints what was read, then says
// on one line of standard error which page or section was not and why, and
// ends with exit code 1; a whole file prints with 0 and says nothing.
TEST(Ole1Print, APrintRunOfAFileReadInPartPrintsWhatWasReadAndEndsWithOne) {
  const std::string dir = qvn::test::MakeTempDir("olepart");
  const std::string object = qvn::test::StaticMetafileObject();
  const std::string whole = WriteThreePages(dir + "/whole.lay", object);
  const std::string contents = Contents(whole);
  const auto compound = [&](const std::string& name, const std::string& stream) {
    std::string file;
    EXPECT_TRUE(qvn::BuildCompoundFile({{"Contents", stream}}, file));
    qvn::test::WriteFile(dir + "/" + name, file);
    return dir + "/" + name;
  };
  // The object's stream damaged: the reading stops at page 2.
  std::string damaged = contents;
  damaged.replace(damaged.find(object), object.size(), Damaged(object));
  // The client section (its count ends the archive) in a form not read:
  // every page, the objects as frames.
  std::string otherClients = contents;
  const int32_t unknownCount = -1;
  otherClients.replace(otherClients.size() - 4, 4, reinterpret_cast<const char*>(&unknownCount), 4);
  // An old file whose third block is damaged.
  LayoutContext* ctx = LayoutOpen(0, 0);
  qvn::test::LegacyLayoutBuilder old;
  for (int i = 0; i < 2; ++i) old.Page(RecordBytes(*LayoutCurrentPage(ctx))).End();
  LayoutClose(ctx, 0);
  qvn::test::WriteFile(dir + "/old.lay", old.Bytes() + "damaged");
  const struct {
    std::string path;
    const char* pages;
    int exitCode;
    const char* said;  // in the line on standard error
  } cases[] = {
      {whole, "3", 0, nullptr},
      {compound("damaged.lay", damaged), "1", 1, "page 2 could not be read"},
      {compound("clients.lay", otherClients), "3", 1, "client section"},
      {dir + "/old.lay", "2", 1, "page 3 could not be read"},
  };
  for (const auto& c : cases) {
    const std::string pdf = c.path + ".pdf";
    const PrintRun run = RunPrintToPdf(c.path, pdf);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.path << "\n" << run.errors;
    EXPECT_EQ(qvn::test::PdfInfoLine(pdf, "Pages"), c.pages) << c.path;
    // The program's own lines (the printer's toolkit may add warnings).
    std::vector<std::string> lines;
    for (size_t at = run.errors.find("TSLY4: "); at != std::string::npos; at = run.errors.find("TSLY4: ", at + 1))
      if (at == 0 || run.errors[at - 1] == '\n') lines.push_back(run.errors.substr(at, run.errors.find('\n', at) - at));
    if (!c.said) {
      EXPECT_TRUE(lines.empty()) << run.errors;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << run.errors;
    EXPECT_EQ(lines[0].rfind("TSLY4: printed in part: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - c.path.size() - 2), ": " + c.path) << lines[0];
  }
}
