/*
 * These tests drive a layout context through its life: opening, adding and dropping pages, finding
 * items and closing. The fixture pins the clock, clears the time zone and answers message boxes
 * before it opens a context. Its teardown closes that context and expects no live engine block, so
 * each fixture test is also a leak check. The item templates are global state shared by the open
 * contexts, so the later tests, which open two contexts at once, close the last one with 1 and not
 * 0.
 */
#include "layout_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_memory.h"
#include "item_kind.h"
#include "item_list.h"
#include "item_templates.h"
#include "matrix.h"
#include "qvn/memory/globalmem.h"
#include "qvn/ui/msgbox.h"
#include "qvn/text/text.h"

namespace {

// Record text sits in fixed-size arrays, so the caller passes the array's size: 36 for a paper
// name, 64 for a page name.
std::string Field(const char* f, size_t n) { return qvn::FieldText(f, n); }

class ContextTest : public testing::Test {
 protected:
  // The order matters: opening already names the base page from the clock and the zone, so both
  // must be set before LayoutOpen.
  void SetUp() override {
    previous_ = qvn::SetMessageBoxHook([](const qvn::MessageBoxRequest&) { return qvn::IDOK; });
    unsetenv("TZ");
    setenv("QVN_FAKE_TIME", "1700000000", 1);  // 2023-11-14 22:13:20 UTC
    ctx_ = LayoutOpen(0, 1);
    // A fatal failure here skips the test body, but gtest still runs TearDown.
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override {
    // The close must come before the count, because the context, its pages and the templates are
    // engine blocks too.
    EXPECT_EQ(LayoutClose(ctx_, 1), 0);
    EXPECT_EQ(EngineLiveCount(), 0u);
    unsetenv("QVN_FAKE_TIME");
    unsetenv("TZ");
    qvn::SetMessageBoxHook(previous_);
  }
  // Looks at every slot instead of stopping at the first empty one, so a gap between pages would
  // not hide the pages after it.
  int UsedSlots() {
    int n = 0;
    for (int i = 0; i < kPageSlots; ++i) n += LayoutPageAt(ctx_, i) ? 1 : 0;
    return n;
  }
  // A page with a few items, one of them a group holding a picture.
  void AddItems(LayoutPage* page) {
    auto* shape = EngineNew<ShapeItem>();
    shape->header.kind = kItemShape;
    auto* group = EngineNew<GroupItem>();
    group->header.kind = kItemGroup;
    auto* picture = EngineNew<PictureItem>();
    picture->header.kind = kItemPicture;
    // The DIB is a global memory handle, not an engine block, so its release shows in
    // GlobalLiveCount and not in EngineLiveCount.
    picture->dib = GlobalAlloc(GHND, 64);
    group->members = ListToId(ListAppend(nullptr, &picture->header));
    ItemNode* list = ListAppend(nullptr, &shape->header);
    list = ListAppend(list, &group->header);
    // This overwrites the page's list, so the page must have no items yet or the old ones would be
    // lost to it.
    page->items = ListToId(list);
  }
  LayoutContext* ctx_ = nullptr;
  qvn::MessageBoxHook previous_;
};

TEST_F(ContextTest, ANewContextHasAPostcardBasePageNamedInJapanTime) {
  EXPECT_EQ(ctx_->zoom, 100);
  EXPECT_EQ(ctx_->gridShown, 1);
  EXPECT_EQ(ctx_->rulersShown, 1);
  EXPECT_EQ(ctx_->gridX, 10);
  EXPECT_EQ(ctx_->gridY, 10);
  EXPECT_EQ(ctx_->snapToGrid, 0);
  EXPECT_EQ(ctx_->modified, 0);
  EXPECT_EQ(UsedSlots(), 1);
  EXPECT_EQ(ctx_->currentIndex, 0);
  LayoutPage* page = LayoutCurrentPage(ctx_);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page, LayoutPageAt(ctx_, 0));
  // Paper sizes are in tenths of a millimetre: 100 x 148 mm is 1000 x 1480.
  EXPECT_EQ(page->paperWidth, 1000);
  EXPECT_EQ(page->paperHeight, 1480);
  EXPECT_EQ(Field(page->paperName, 36), qvn::Sj("はがき縦(100×148mm)"));
  // 22:13:20 UTC plus nine hours is 07:13 on the next day, so the date in the name moves on as
  // well.
  EXPECT_EQ(Field(page->name, 64), qvn::Sj("新規ﾍﾟｰｼﾞ(23/11/15 07:13 作成)"));
  EXPECT_EQ(page->items, 0u);
  const Matrix3 m = page->header.matrix;
  EXPECT_EQ(m.m[6], 10.0);
  EXPECT_EQ(m.m[7], 10.0);
  EXPECT_EQ(std::getenv("TZ"), nullptr);  // the process's zone is left alone
}

TEST_F(ContextTest, PageNamesFollowAZoneThatIsSet) {
  setenv("TZ", "UTC0", 1);
  LayoutPage* page = LayoutAddPage(ctx_);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Field(page->name, 64), qvn::Sj("新規ﾍﾟｰｼﾞ(23/11/14 22:13 作成)"));
  setenv("QVN_FAKE_TIME", "0", 1);
  unsetenv("TZ");
  const std::tm tm = PageNameTime(0);
  EXPECT_EQ(tm.tm_hour, 9);
  // tm_year counts from 1900, so 70 is 1970; time 0 is midnight UTC and therefore 9 o'clock in
  // Japan.
  EXPECT_EQ(tm.tm_year, 70);

  // A zone set while the program runs is taken up by the next page name.
  const std::pair<const char*, int> zones[] = {{"UTC0", 0}, {"XYZ-3", 3}, {"ABC5", 19}};
  // POSIX zone strings count hours west of Greenwich as positive. XYZ-3 is thus three hours ahead
  // and gives 3, while ABC5 is five behind and gives 19 on the day before.
  for (auto [zone, hour] : zones) {
    setenv("TZ", zone, 1);
    EXPECT_EQ(PageNameTime(0).tm_hour, hour) << zone;
  }
}

TEST_F(ContextTest, TemplatesHoldTheirDefaults) {
  const ItemTemplateSet& t = ItemTemplates;
  ASSERT_NE(t.page, nullptr);
  EXPECT_EQ(t.page->header.kind, 0);
  // The template keeps the date pattern unexpanded; a page made from it carries the filled-in
  // text.
  EXPECT_EQ(Field(t.page->name, 64), qvn::Sj("新規ﾍﾟｰｼﾞ(%y/%m/%d %H:%M 作成)"));
  Matrix3 product;
  MatMultiply(t.page->header.matrix, t.page->header.inverse, product);
  // The page matrix moves by 10 and its inverse by -10, so the product must not move at all.
  EXPECT_EQ(product.m[6], 0.0);
  EXPECT_EQ(t.page->header.inverse.m[6], -10.0);

  struct Style {
    int32_t fillPattern;
    ColorRef lineColor, fillColor;
    int32_t flags, lineWidth, lineType;
  };
  // Shapes and polylines are different record types with the same six style fields, so their
  // values are copied into one struct and checked by one loop.
  for (const Style& s : {Style{t.shape->fillPattern, t.shape->lineColor, t.shape->fillColor,
                               t.shape->flags, t.shape->lineWidth, t.shape->lineType},
                         Style{t.polyline->fillPattern, t.polyline->lineColor, t.polyline->fillColor,
                               t.polyline->flags, t.polyline->lineWidth, t.polyline->lineType}}) {
    EXPECT_EQ(s.fillPattern, 6);
    EXPECT_EQ(s.lineColor, 0u);
    EXPECT_EQ(s.fillColor, 0xFFFFFFu);
    EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(s.lineWidth, 0);
    EXPECT_EQ(s.lineType, 0);
  }
  // Compared as raw bytes, so the style template has to match the polyline template in every
  // field, header included.
  EXPECT_EQ(std::memcmp(t.style, t.polyline, sizeof(PolylineItem)), 0);
  EXPECT_EQ(StyleTemplate(), t.style);

  EXPECT_EQ(t.text->backColor, 0xFFFFFFu);
  EXPECT_EQ(t.text->pointSize, 0);
  EXPECT_EQ(t.text->aux1244, 100);
  EXPECT_EQ(t.text->aux1256, 100);
  EXPECT_EQ(t.text->aux1260, 120);
  EXPECT_EQ(t.text->flags, kTextVertical);

  const TTextEffectRec e = t.effectText->effect;
  EXPECT_EQ(e.fillStartColor, 0u);
  EXPECT_EQ(e.shadowStartColor, 0xFFFFFFu);
  EXPECT_EQ(e.shadowOffsetX, 5);
  EXPECT_EQ(e.shadowOffsetY, 5);
  EXPECT_EQ(e.shadowTransformX, 10);
  EXPECT_EQ(e.shadowTransformY, 10);

  // Zero handles mean that a template owns no picture, metafile or object of its own.
  EXPECT_EQ(t.picture->dib, 0u);
  EXPECT_EQ(t.metafile->metafile, 0u);
  EXPECT_EQ(t.ole1->object, 0u);
  EXPECT_EQ(t.cntr->clientKey, 0);
}

TEST_F(ContextTest, PaperTableNamesAreFilledWithMillimetres) {
  EXPECT_EQ(PaperName(8), qvn::Sj(" レター (216×279mm:8.5×11inch)"));
  EXPECT_EQ(PaperName(10), qvn::Sj(" フリー (55×91mm)"));
  EXPECT_EQ(PaperName(11), "");
  EXPECT_EQ(PaperTable[0].paperCode, 43);
}

TEST_F(ContextTest, TheHundredAndFirstPageIsRefused) {
  LayoutPage* base = LayoutCurrentPage(ctx_);
  base->paperWidth = 2100;  // later pages take the base page's paper
  // Starts at 1 because the base page already holds slot 0; the loop fills the other 99.
  for (int i = 1; i < kPageSlots; ++i) {
    LayoutPage* p = LayoutAddPage(ctx_);
    ASSERT_NE(p, nullptr) << i;
    EXPECT_EQ(ctx_->currentIndex, i);
    EXPECT_EQ(p->paperWidth, 2100);
  }
  // Set by hand so that a refused add which cleared the flag would be noticed.
  ctx_->modified = 1;
  EXPECT_EQ(LayoutAddPage(ctx_), nullptr);
  EXPECT_EQ(UsedSlots(), kPageSlots);
  EXPECT_EQ(ctx_->currentIndex, kPageSlots - 1);
  EXPECT_EQ(ctx_->modified, 1);  // nothing changed
}

TEST_F(ContextTest, DroppingPagesChoosesTheCurrentPageAndCompacts) {
  LayoutPage* p0 = LayoutCurrentPage(ctx_);
  LayoutPage* p1 = LayoutAddPage(ctx_);
  LayoutPage* p2 = LayoutAddPage(ctx_);
  AddItems(p1);
  // Taken after AddItems, so the count includes the DIB inside the group.
  const size_t globals = qvn::GlobalLiveCount();

  // Dropping a page that is not current keeps the current one; the slots close up.
  EXPECT_EQ(LayoutDropPage(ctx_, p1, 1), p2);
  EXPECT_EQ(qvn::GlobalLiveCount(), globals - 1);  // the grouped picture's DIB went too
  EXPECT_EQ(LayoutPageAt(ctx_, 1), p2);
  // Page p2 is still current, but it moved from slot 2 to slot 1 and the index has to follow it.
  EXPECT_EQ(ctx_->currentIndex, 1);

  // Dropping the base page moves the next page into slot 0, still current.
  EXPECT_EQ(LayoutDropPage(ctx_, p0, 1), p2);
  EXPECT_EQ(LayoutPageAt(ctx_, 0), p2);
  EXPECT_EQ(ctx_->currentIndex, 0);

  // A null page changes nothing.
  EXPECT_EQ(LayoutDropPage(ctx_, nullptr, 1), p2);

  // The only page, recreated: a fresh base page.
  LayoutPage* fresh = LayoutDropPage(ctx_, p2, 1);
  ASSERT_NE(fresh, nullptr);
  // Checked against the slot and not against p2, since a new block may get the address of the
  // freed one.
  EXPECT_EQ(LayoutPageAt(ctx_, 0), fresh);
  EXPECT_EQ(UsedSlots(), 1);

  // Without recreating: no page at all.
  EXPECT_EQ(LayoutDropPage(ctx_, fresh, 0), nullptr);
  // TearDown then closes a context without pages, which must also succeed.
  EXPECT_EQ(UsedSlots(), 0);
  EXPECT_EQ(LayoutCurrentPage(ctx_), nullptr);
}

TEST_F(ContextTest, DroppingTheCurrentPageMakesTheLowestUsedSlotCurrent) {
  LayoutAddPage(ctx_);
  LayoutAddPage(ctx_);
  LayoutPage* p3 = LayoutAddPage(ctx_);
  EXPECT_EQ(LayoutCurrentPage(ctx_), p3);
  // With slots 0 to 3 in use and 3 dropped, slot 0 becomes current, not the neighbour in slot 2.
  EXPECT_EQ(LayoutDropPage(ctx_, p3, 1), LayoutPageAt(ctx_, 0));
  EXPECT_EQ(ctx_->currentIndex, 0);
  EXPECT_EQ(UsedSlots(), 3);
}

TEST_F(ContextTest, FirstUsedPageSkipsEmptyPages) {
  // Starts at a value no search gives, so the 100 below proves that the index is written even when
  // nothing is found.
  int32_t index = -1;
  EXPECT_EQ(LayoutFirstUsedPage(ctx_, &index), nullptr);
  EXPECT_EQ(index, 100);
  LayoutAddPage(ctx_);
  LayoutPage* p2 = LayoutAddPage(ctx_);
  AddItems(p2);
  // The result is the item list of the page found, not the page; the index tells which slot it
  // was.
  EXPECT_EQ(LayoutFirstUsedPage(ctx_, &index), ListFromId(p2->items));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(LayoutFirstUsedPage(nullptr, &index), nullptr);
  EXPECT_EQ(index, 100);
}

TEST(ContextLifeTest, CloseOfNullAndWindowsAndTheDropWindow) {
  // Closing null reports 1, where a successful close reports 0.
  EXPECT_EQ(LayoutClose(nullptr, 0), 1);
  LayoutContext* a = LayoutOpen(0x30000001, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->window, 0x30000001u);
  EXPECT_EQ(EngineDropWindow(), 0x30000001u);
  EXPECT_FALSE(EngineStartDirectory().empty());
  LayoutContext* b = LayoutOpen(0x30000002, 0);
  EXPECT_EQ(EngineDropWindow(), 0x30000001u);  // only the first window
  EXPECT_EQ(LayoutClose(b, 0), 0);
  // Closing the second context clears the drop window, although it was the first context's window.
  EXPECT_EQ(EngineDropWindow(), 0u);
  EXPECT_EQ(LayoutClose(a, 1), 0);
  EXPECT_EQ(EngineLiveCount(), 0u);
  EXPECT_EQ(ItemTemplates.page, nullptr);
}

TEST(ContextLifeTest, ClosingAContextFreesTheThumbnailReadWithIt) {
  LayoutContext* a = LayoutOpen(0, 1);
  ASSERT_NE(a, nullptr);
  // Counted while the first context is open, so its blocks and the templates are in the baseline
  // and only the second context is measured.
  const size_t blocks = EngineLiveCount();
  const size_t globals = qvn::GlobalLiveCount();
  LayoutContext* b = LayoutOpen(0, 0);
  ASSERT_NE(b, nullptr);
  auto* thumb = EngineNew<PictureItem>();
  ASSERT_NE(thumb, nullptr);
  thumb->header.kind = kItemPicture;
  thumb->dib = GlobalAlloc(GHND, 64);
  // The context refers to its thumbnail by id. Closing must free both the picture record and the
  // DIB it holds.
  b->thumbnail = EngineIdOf(thumb);
  EXPECT_EQ(LayoutClose(b, 0), 0);
  EXPECT_EQ(EngineLiveCount(), blocks);
  EXPECT_EQ(qvn::GlobalLiveCount(), globals);
  EXPECT_EQ(LayoutClose(a, 1), 0);
}

TEST(ContextLifeTest, TemplatesFreedWithAllEngineMemoryAreRebuiltNotUsedStale) {
  LayoutContext* a = LayoutOpen(0, 1);
  ASSERT_NE(a, nullptr);
  // The first context's own block goes here too, so it must not be closed or read afterwards.
  EngineFreeAll();  // what the shell does at exit: every block goes
  EXPECT_EQ(EngineTemplatesLive(), 0);
  EXPECT_EQ(ItemTemplates.page, nullptr);
  LayoutContext* b = LayoutOpen(0, 0);
  ASSERT_NE(b, nullptr);
  // The base page takes its paper height from rebuilt defaults, not from the freed blocks.
  EXPECT_EQ(LayoutCurrentPage(b)->paperHeight, 1480);
  EXPECT_EQ(LayoutClose(b, 1), 0);
  EXPECT_EQ(EngineLiveCount(), 0u);
}

}  // namespace
