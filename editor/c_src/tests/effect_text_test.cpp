// Effect-text items drawn through the renderer on an offscreen display:
// placement rules, reading both record sizes, caches, copies, damaged
// records and pixels of fills and shadows.
#include <unistd.h>

#include <algorithm>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <climits>
#include <cstdio>
#include <string>

#include "edit_clipboard.h"
#include "edit_commands.h"
#include "effect_convert.h"
#include "item_text.h"
#include "effect_render.h"
#include "engine_host.h"
#include "item_kinds.h"
#include "item_read.h"
#include "page_fixture.h"
#include "qvn/gdi/emf.h"
#include "qvn/ui/app.h"
#include "qvn/ui/messages.h"
#include "qvn/ui/window.h"
#include "qvn/text/text.h"

namespace {

// Base for the effect text tests that need a page and an offscreen display. It installs the engine
// host, clears the stored draw error before each test and puts back the engine-wide settings a
// test may have changed.
class EffectTextTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    SetEngineHost(&host_);
    ClearEffectDrawError();
  }
  void TearDown() override {
    SetEngineHost(nullptr);
    // The file version is engine-wide state that the reading test changes. Without this reset,
    // later tests would read records in the wrong size.
    SetEngineFileVersion(3);
    PageFixture::TearDown();
  }
  // A placed effect text with the text (UTF-8) on the page.
  EffectTextItem* Make(const char* utf8, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    EffectTextItem* e = EffectTextItemCreate(page_, x1, y1);
    EXPECT_NE(e, nullptr);
    // The record keeps its text in Shift_JIS, while the tests write UTF-8. The copy is limited to
    // the field and brings no terminator, so the rest of the field has to be zero already.
    const std::string sjis = qvn::Utf8ToSjisLossy(utf8);
    std::memcpy(e->effect.text, sjis.data(), std::min(sjis.size(), sizeof e->effect.text));
    // This is the item's first placement, the one that settles its writing direction from the
    // rectangle's proportions.
    EffectTextItemSetRect(ctx_, e, x1, y1, x2, y2);
    e->effect.shadowStyle = 0;
    return Add(e);
  }
  // The item drawn alone, as the page painting draws it.
  void Draw(EffectTextItem* e) {
    // The context holds the device only for the length of this call, so nothing can draw through
    // it afterwards.
    ctx_->dc = dc_;
    ItemDraw(ctx_, &e->header);
    ctx_->dc = 0;
  }
  // The page printed into a PDF at 600 dpi, as a print run draws it.
  void PrintPdf() {
    // The inner block closes before the file is removed, so that painter and writer have finished
    // with it. Inside, the device context goes first because it draws through the painter.
    const std::string path = ::testing::TempDir() + "effect_print.pdf";
    {
      QPdfWriter pdf(QString::fromStdString(path));
      pdf.setResolution(600);
      pdf.setPageSize(QPageSize(QSizeF(100, 148), QPageSize::Millimeter));
      QPainter painter(&pdf);
      const uint32_t pdc = qvn::CreatePainterDC(&painter, pdf.width(), pdf.height(), 600, 600, qvn::DT_RASPRINTER);
      ASSERT_NE(pdc, 0u);
      const Rect32 r{0, 0, pdf.width(), pdf.height()};
      // The flag is raised only around the paint call, so that a later Paint() takes the screen
      // path again.
      ctx_->printing = 1;
      LayoutPaint(0, pdc, ctx_, &r);
      ctx_->printing = 0;
      qvn::DeleteDC(pdc);
    }
    std::remove(path.c_str());
  }
  // The item stores its cache as an engine id, which has to be resolved before its fields can be
  // read.
  OutlineCache* TextCache(EffectTextItem* e) { return EngineGet<OutlineCache>(e->textCache); }
  bool Near(ColorRef a, ColorRef b, int tolerance) {
    // The shifts 0, 8 and 16 pick red, green and blue. The channels are compared one by one,
    // because a difference of the whole values would weigh blue far more than red.
    for (int s = 0; s <= 16; s += 8)
      if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
    return true;
  }
  EffectEngineHost host_;
};

TEST_F(EffectTextTest, FirstPlacementChoosesTheWritingDirection) {
  struct Case {
    int32_t w, h, vertical;
  } cases[] = {{300, 100, 0}, {100, 300, 1}, {200, 200, 1}, {201, 200, 1}, {202, 200, 0}};
  // A width one unit above the height still counts as upright: 201 x 200 is vertical, 202 x 200 is
  // not.
  for (const Case& c : cases) {
    EffectTextItem* e = EffectTextItemCreate(page_, 10, 10);
    ASSERT_NE(e, nullptr);
    EffectTextItemSetRect(ctx_, e, 10, 10, 10 + c.w, 10 + c.h);
    EXPECT_EQ(e->effect.vertical, c.vertical) << c.w << "x" << c.h;
    // A later resize keeps the direction.
    EffectTextItemSetRect(ctx_, e, 10, 10, 10 + c.h * 3, 10 + c.w * 3);
    EXPECT_EQ(e->effect.vertical, c.vertical);
    // The item was never added to the page, so the test has to delete it itself.
    ItemDelete(ctx_, &e->header);
  }
}

TEST_F(EffectTextTest, ReadingConsumesTheRecordSizeOfTheFileVersion) {
  struct Case {
    int32_t version;
    off_t consumed;
  } cases[] = {{1, 1340}, {2, 1340}, {3, 1344}};
  EffectTextItem* source = Make("AB", 0, 0, 100, 50);
  for (const Case& c : cases) {
    char path[] = "/tmp/effect_readXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, source, sizeof(EffectTextItem)), ssize_t(sizeof(EffectTextItem)));
    // The extra bytes let a read that takes too much succeed, so that the file position shows it.
    ASSERT_EQ(write(fd, "tail", 4), 4);
    lseek(fd, 0, SEEK_SET);
    SetEngineFileVersion(c.version);
    EffectTextItem* read = EffectTextItemRead(page_, fd);
    ASSERT_NE(read, nullptr);
    // The position is where the next record of a file would start. One wrong byte count here would
    // shift everything that follows.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), c.consumed) << c.version;
    EXPECT_EQ(std::memcmp(&read->effect, &source->effect, sizeof(TTextEffectRec)), 0);
    // The written bytes contain the source's block ids. The reader must replace them with blocks
    // of its own, or two items would share one cache and both would free it.
    EXPECT_NE(EngineBlock(read->workCopy), nullptr);
    EXPECT_NE(EngineBlock(read->shadowCache), nullptr);
    EXPECT_NE(read->shadowCache, source->shadowCache);
    ItemDelete(ctx_, &read->header);
    // A short record gives nothing and leaves nothing behind.
    const size_t blocks = EngineLiveCount();
    // From offset 1000 fewer bytes are left than either record size needs, so the read runs into
    // the end of the file.
    lseek(fd, 1000, SEEK_SET);
    EXPECT_EQ(EffectTextItemRead(page_, fd), nullptr);
    EXPECT_EQ(EngineLiveCount(), blocks);
    close(fd);
    unlink(path);
  }
}

TEST_F(EffectTextTest, AnEmptyTextDrawsItsGreyFrame) {
  EffectTextItem* e = Make("", 200, 200, 800, 600);
  // The renderer gets a work copy and caches of the test's own, which lets its result be checked
  // directly. The Paint() below goes through the item.
  TTextEffectRec work{};
  OutlineCache t{}, s{};
  ctx_->dc = dc_;
  EXPECT_EQ(RenderEffectText(ctx_, &e->effect, &work, &t, &s), 1);
  ctx_->dc = 0;
  Paint();
  const TTextEffectRect r = e->effect.rect;
  EXPECT_EQ(At(r.left, r.top), 0x808080u);
  // The middle stays white: the frame is a line and does not fill the rectangle.
  EXPECT_EQ(At((r.left + r.right) / 2, (r.top + r.bottom) / 2), 0xFFFFFFu);
}

TEST_F(EffectTextTest, GradientEndsAndShadowOffsetAreWhereTheRecordPutsThem) {
  // A black square filling its box: the gradient's ends lie at its sides.
  EffectTextItem* e = Make("■", 100, 100, 900, 900);
  e->effect.fillKind = 1;
  // Colours hold red in the low byte, so 0x0000FF is red and 0xFF0000 is blue.
  e->effect.fillStartColor = 0x0000FF;  // red
  e->effect.fillEndColor = 0xFF0000;    // blue
  Paint();
  SavePng("effect_gradient");
  const OutlineCache* c = TextCache(e);
  ASSERT_NE(c, nullptr);
  ASSERT_GT(c->pointCount, 0);
  const TTextEffectRect r = e->effect.rect;
  const int midY = (r.top + r.bottom) / 2;
  // The fitted square's left and right columns (inside the glyph).
  int left = -1, right = -1;
  for (int x = r.left; x < r.right; ++x)
    if (At(x, midY) != 0xFFFFFFu) {
      if (left < 0) left = x;
      right = x;
    }
  ASSERT_GE(left, 0);
  // The square must cover more than half of the box, or the two colours below might be read from a
  // sliver.
  ASSERT_GT(right - left, (r.right - r.left) / 2);
  // One pixel inside the edge, because the edge itself may be blended with the background. A strip
  // changes a channel by about 2, so 24 allows for about twelve of the 128 strips.
  EXPECT_TRUE(Near(At(left + 1, midY), 0x0000FF, 24)) << std::hex << At(left + 1, midY);
  EXPECT_TRUE(Near(At(right - 1, midY), 0xFF0000, 24)) << std::hex << At(right - 1, midY);

  // A shadow of style 1 without transform, 10 % to the right and down.
  e->effect.fillKind = 0;
  e->effect.shadowStyle = 1;
  e->effect.shadowOffsetX = 10, e->effect.shadowOffsetY = 10;
  // Without a transform the shadow keeps the text's size, so the distance between their edges is
  // the offset itself.
  e->effect.shadowTransformX = e->effect.shadowTransformY = 0;
  e->effect.shadowFillKind = 0;
  e->effect.shadowStartColor = 0x00FF00;  // green
  Paint();
  SavePng("effect_shadow");
  int textRight = -1, shadowRight = -1, textBottom = -1, shadowBottom = -1;
  // Text and shadow are told apart by their exact colours, which leaves blended edge pixels out.
  // Searching inside the rectangle is enough because both are fitted into it together.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const ColorRef p = At(x, y);
      if (p == 0x0000FFu) textRight = std::max(textRight, x), textBottom = std::max(textBottom, y);
      if (p == 0x00FF00u) shadowRight = std::max(shadowRight, x), shadowBottom = std::max(shadowBottom, y);
    }
  ASSERT_GT(textRight, 0);
  ASSERT_GT(shadowRight, 0);
  // The shadow sticks out right and below by about a tenth of the text.
  const int size = textRight - left;
  // For a text 700 wide the shadow should stick out by 70, give or take 37.
  EXPECT_NEAR(shadowRight - textRight, size / 10, size / 20 + 2);
  EXPECT_NEAR(shadowBottom - textBottom, size / 10, size / 20 + 2);
  EXPECT_EQ(GetEffectDrawError(), 0);
}

TEST_F(EffectTextTest, AnUnchangedItemIsRedrawnFromItsCaches) {
  EffectTextItem* e = Make("AB", 100, 100, 900, 400);
  e->effect.fillKind = 2;
  Paint();
  OutlineCache* c = TextCache(e);
  // The handle and the id serve as proof of reuse: a rebuilt picture or outline would show a
  // different one.
  const Handle32 picture = c->fillPicture;
  const EngineId points = c->points;
  ASSERT_NE(picture, 0u);
  Paint();
  EXPECT_EQ(c->fillPicture, picture);
  EXPECT_EQ(c->points, points);
  // Only the text changed: new outline, same gradient.
  e->effect.text[1] = 'C';
  Paint();
  EXPECT_EQ(c->fillPicture, picture);
  EXPECT_NE(c->points, points);
  // The colour changed: a new gradient.
  e->effect.fillEndColor = 0x123456;
  Paint();
  EXPECT_NE(c->fillPicture, picture);
}

TEST_F(EffectTextTest, ACopyAndItsSourceAreDeletedInEitherOrder) {
  for (bool sourceFirst : {true, false}) {
    EffectTextItem* e = EffectTextItemCreate(page_, 0, 0);
    // Text and shadow settings are in place before the first drawing, so the caches that get
    // copied are filled ones.
    std::memcpy(e->effect.text, "Copy", 4);
    EffectTextItemSetRect(ctx_, e, 100, 100, 900, 400);
    e->effect.shadowStyle = 2, e->effect.blurredShadow = 1;
    Draw(e);
    ASSERT_NE(TextCache(e)->fillPicture, 0u);
    auto* copy = reinterpret_cast<EffectTextItem*>(ItemCopy(&e->header));
    ASSERT_NE(copy, nullptr);
    // Equal handles would mean shared ownership: deleting one item would free the picture and
    // points the other still draws from.
    EXPECT_NE(TextCache(copy)->fillPicture, TextCache(e)->fillPicture);
    EXPECT_NE(TextCache(copy)->points, TextCache(e)->points);
    EffectTextItem* first = sourceFirst ? e : copy;
    EffectTextItem* second = sourceFirst ? copy : e;
    ItemDelete(ctx_, &first->header);
    // Read after the first deletion and compared after the drawing. The same id shows that the
    // survivor used its own outline and did not have to build a new one.
    const EngineId points = TextCache(second)->points;
    Draw(second);  // the other one still draws from its own caches
    EXPECT_EQ(TextCache(second)->points, points);
    EXPECT_NE(TextCache(second)->fillPicture, 0u);
    ItemDelete(ctx_, &second->header);
  }
}

TEST_F(EffectTextTest, ADamagedRecordDrawsWithoutFault) {
  EffectTextItem* e = Make("AB", 100, 100, 900, 600);
  // These values stand for a record read from a damaged file. They lie far outside their ranges,
  // so using them in arithmetic without clamping could overflow.
  e->effect.warpAmount = INT_MAX;
  e->effect.rotation = 1000000000;
  e->effect.slant = INT_MIN;
  e->effect.shadowStyle = 2;
  e->effect.shadowOffsetX = 1000000, e->effect.shadowOffsetY = -1000000;
  e->effect.shadowTransformX = 1000000, e->effect.shadowTransformY = 1000000;
  e->effect.warpShape = 25;
  // Neither number is a known fill kind, and EffectFillStrips gives no strips for such a kind.
  e->effect.fillKind = 77, e->effect.shadowFillKind = -5;
  // Text and face name now fill their fields without a terminator, so reading them has to stop at
  // the field's size.
  std::memset(e->effect.text, 'W', sizeof e->effect.text);
  std::memset(e->effect.faceName, 'Z', sizeof e->effect.faceName);
  // Nothing is compared after these two calls. The test passes this part by getting through it, on
  // the screen and at the larger sizes of a 600 dpi print.
  Paint();
  PrintPdf();
  // Blanks only: nothing to draw, no division by zero.
  std::memset(e->effect.text, 0, sizeof e->effect.text);
  const std::string blanks = qvn::Utf8ToSjisLossy("　 \r\n ");
  std::memcpy(e->effect.text, blanks.data(), blanks.size());
  // A plain red makes a stray pixel easy to recognise in the scan below.
  e->effect.fillKind = 0, e->effect.fillStartColor = 0x0000FF;
  e->effect.warpShape = 16, e->effect.rotation = 90;
  PrintPdf();
  Paint();
  const TTextEffectRect r = e->effect.rect;
  for (int y = r.top; y < r.bottom; y += 2)
    for (int x = r.left; x < r.right; x += 2) ASSERT_NE(At(x, y), 0x0000FFu) << x << "," << y;
}

TEST_F(EffectTextTest, AnItemTurnedByNinetyDegreesDraws) {
  EffectTextItem* e = Make("■", 200, 200, 800, 500);
  e->effect.fillStartColor = 0x0000FF;
  // The rotation works on the selection, so the item is selected just for this call.
  e->header.selected = 1;
  LayoutRotateSelection(ctx_, 90);
  e->header.selected = 0;
  Paint();
  SavePng("effect_turned");
  const TTextEffectRect r = e->effect.rect;
  // After the turn the rectangle must still have its sides in order, since scans and fitting rely
  // on left below right and top below bottom.
  EXPECT_LT(r.left, r.right);
  EXPECT_LT(r.top, r.bottom);
  int red = 0;
  // The whole canvas is searched, because the test does not fix where the turned item ends up. One
  // pixel in four is looked at, so 50 hits stand for about 200 red pixels.
  for (int y = 0; y < img_.height(); y += 2)
    for (int x = 0; x < img_.width(); x += 2)
      if (At(x, y) == 0x0000FFu) ++red;
  EXPECT_GT(red, 50);
}

TEST_F(EffectTextTest, TooLittleMemoryIsReportedOnceAfterThePaint) {
  EffectTextItem* e = Make("AB", 100, 100, 900, 400);
  // The variable replaces the amount of free memory the renderer sees, so the shortage does not
  // depend on the machine.
  setenv("QVN_FAKE_MEMAVAILABLE", "1000", 1);
  int boxes = 0;
  std::string text;
  qvn::SetMessageBoxHook([&](const qvn::MessageBoxRequest& r) {
    ++boxes;
    text = r.text;
    return qvn::IDOK;
  });
  Paint();
  EXPECT_EQ(boxes, 0);  // never from inside the paint
  // The paint only remembers the shortage, and this call shows it. The second round fails in the
  // same way but must not open another box.
  ReportEffectMemoryWarning(0);
  Paint();
  ReportEffectMemoryWarning(0);
  unsetenv("QVN_FAKE_MEMAVAILABLE");
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(text, "メモリが足りません");
  // The outline was not built, and the cache says so with a count of 0. That is what lets the last
  // paint try again once memory is back.
  EXPECT_EQ(TextCache(e)->pointCount, 0);
  Paint();
  EXPECT_GT(TextCache(e)->pointCount, 0);
}

TEST(EffectMemory, APostcardAt600DpiNeedsLessThanAnOrdinaryMachineHas) {
  // 100 x 148 mm at 600 dpi with a blurred shadow.
  const uint64_t need = EffectMemoryNeed(2362, 3496, true);
  EXPECT_LT(need, 512ull << 20);
  EXPECT_GT(need, 2362ull * 3496 * 6);
}

}  // namespace

namespace {

TEST_F(EffectTextTest, ConvertingAVerticalTextGivesVerticalEffectTextAndBack) {
  TextItem* t = TextItemCreate(page_, 100, 100);
  ASSERT_NE(t, nullptr);
  // 200 wide and 500 high, so the text item becomes vertical at its placement. The conversion has
  // to carry that over.
  TextItemSetRect(ctx_, t, 100, 100, 300, 600);
  ASSERT_TRUE(t->flags & kTextVertical);
  const std::string text = qvn::Utf8ToSjisLossy("年賀");
  std::memcpy(t->text, text.data(), text.size());
  qvn::CopyToField(t->faceName, sizeof t->faceName, qvn::Sj("ＭＳ 明朝"));
  t->textColor = 0x112233, t->backColor = 0x445566;
  t->header.selected = 1;
  Add(t);
  // Taken by value, because the conversion puts another item in this one's place and t should not
  // be read after it.
  const ItemHeader before = t->header;
  ItemHeader* e = LayoutConvertTextItem(ctx_, &t->header);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->kind, kItemEffectText);
  const auto* effect = reinterpret_cast<EffectTextItem*>(e);
  EXPECT_EQ(effect->effect.vertical, 1);
  // The text item has no shadow colours to hand over, so the new item gets red and yellow. Its
  // text and background colours become the two ends of the fill.
  EXPECT_EQ(effect->effect.shadowStartColor, 0x0000FFu);
  EXPECT_EQ(effect->effect.shadowEndColor, 0x00FFFFu);
  EXPECT_EQ(effect->effect.fillStartColor, 0x112233u);
  EXPECT_EQ(effect->effect.fillEndColor, 0x445566u);
  EXPECT_EQ(std::string(effect->effect.text), text);
  EXPECT_EQ(std::memcmp(&e->box, &before.box, sizeof before.box), 0);
  EXPECT_EQ(e->selected, 1);
  // The page refers to items by id, both as its current item and in its list. Both must name the
  // new item, or the page would still point at the replaced one.
  EXPECT_EQ(page_->currentItem, EngineIdOf(e));
  EXPECT_EQ(EngineGet<ItemNode>(page_->items)->item, EngineIdOf(e));
  ItemHeader* back = LayoutConvertTextItem(ctx_, e);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->kind, kItemText);
  const auto* again = reinterpret_cast<TextItem*>(back);
  EXPECT_EQ(std::string(again->text), text);
  EXPECT_STREQ(again->faceName, qvn::Sj("ＭＳ 明朝"));
  EXPECT_TRUE(again->flags & kTextVertical);
  EXPECT_EQ(again->textColor, 0x112233u);
  // Another kind, or an item not on the page, is left alone.
  EXPECT_EQ(LayoutConvertTextItem(ctx_, nullptr), nullptr);
}

}  // namespace

namespace {

TEST_F(EffectTextTest, AnEnhancedMetafileRecordsTheEffectText) {
  // The clipboard copy draws the selection into an enhanced metafile.
  const qvn::DcRect frame{0, 0, 10583, 5292};  // 400 x 200 pixels at 96 dpi, in 0.01 mm
  const uint32_t mdc = qvn::CreateEnhMetaFileA(0, nullptr, &frame, nullptr);
  ASSERT_NE(mdc, 0u);
  TTextEffectRec record{};
  // The square takes two bytes in Shift_JIS, and the zeroed record supplies the terminator.
  std::memcpy(record.text, qvn::Utf8ToSjisLossy("■").data(), 2);
  record.rect = {0, 0, 400, 200};
  record.fillStartColor = 0x0000FF;
  TTextEffectRec work{};
  OutlineCache t{}, s{};
  LayoutContext context{};
  context.dc = mdc;
  RenderEffectText(&context, &record, &work, &t, &s);
  // Closing ends the recording and turns the device context into a metafile handle. Only that
  // handle can be played and has to be deleted.
  const uint32_t emf = qvn::CloseEnhMetaFile(mdc);
  ASSERT_NE(emf, 0u);
  SetCanvas(400, 200);
  const qvn::DcRect where{0, 0, 400, 200};
  // The canvas is painted white first, so that the white pixel checked below is known background.
  qvn::FillRect(dc_, &where, qvn::GetStockObject(qvn::WHITE_BRUSH));
  EXPECT_EQ(qvn::PlayEnhMetaFile(dc_, emf, &where), 1);
  qvn::DeleteEnhMetaFile(emf);
  EXPECT_EQ(At(100, 100), 0x0000FFu);
  // The square keeps its proportions and can be no wider than the 200 of height, so the right end
  // of the 400 stays empty.
  EXPECT_EQ(At(399, 100), 0xFFFFFFu);
  // The caches live on the stack, but the blocks they refer to do not, so they have to be freed by
  // hand.
  FreeOutlineBlocks(&t);
  FreeOutlineBlocks(&s);
}

}  // namespace

namespace {

TEST_F(EffectTextTest, AnEmptyEffectTextAsksForItsSettingsOnceAtItsFirstPlacement) {
  ASSERT_NE(qvn::EnsureApplication(), nullptr);
  qvn::WindowClass cls;
  cls.proc = [](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) { return qvn::DefWindowProc(h, m, w, l); };
  qvn::RegisterWindowClass("EFFECTTEXTTESTVIEW", cls);
  const uint32_t window = qvn::CreateWindowExA(0, "EFFECTTEXTTESTVIEW", "", 0, 0, 0, 100, 100, 0, 0, nullptr);
  ASSERT_NE(window, 0u);
  int asked = 0;
  // The replaced procedure counts the attributes command and passes each message on, so the window
  // behaves as usual otherwise.
  qvn::SetWindowProc(window, [&](uint32_t h, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
    if (m == qvn::WM_COMMAND && w == kCommandItemAttributes) ++asked;
    return qvn::DefWindowProc(h, m, w, l);
  });
  // The item sends its request to the context's window, so it must be set before the first
  // placement.
  ctx_->window = window;
  EffectTextItem* empty = EffectTextItemCreate(page_, 10, 10);
  EffectTextItemSetRect(ctx_, empty, 10, 10, 300, 100);
  EffectTextItemSetRect(ctx_, empty, 10, 10, 400, 200);  // a later resize asks nothing
  EffectTextItem* filled = EffectTextItemCreate(page_, 10, 10);
  // With text in place before its first placement, this item must not ask. A count of 2 would mean
  // that it did, or that the resize above asked again.
  filled->effect.text[0] = 'A';
  EffectTextItemSetRect(ctx_, filled, 10, 10, 300, 100);
  // Messages still waiting are delivered here. Checking the count earlier could miss a posted
  // command, or a second one.
  qvn::ProcessPendingEvents();
  // Taken out of the context before the window is destroyed, so the deletions below cannot reach
  // it.
  ctx_->window = 0;
  EXPECT_EQ(asked, 1);
  ItemDelete(ctx_, &empty->header);
  ItemDelete(ctx_, &filled->header);
  qvn::DestroyWindow(window);
}

}  // namespace

namespace {

TEST_F(EffectTextTest, VerticalWritingStandsTheColumnUp) {
  struct Case {
    const char* face;
    int32_t vertical;
    bool taller;
  } cases[] = {{"ＭＳ 明朝", 0, false}, {"ＭＳ 明朝", 1, true}, {"DejaVu Sans", 1, true}, {"ＭＳ ゴシック", 1, true}};
  for (const Case& c : cases) {
    TTextEffectRec r{};
    const std::string text = qvn::Utf8ToSjisLossy("謹賀新年");
    std::memcpy(r.text, text.data(), text.size());
    qvn::CopyToField(r.faceName, sizeof r.faceName, qvn::Utf8ToSjisLossy(c.face));
    r.vertical = c.vertical;
    // A square rectangle favours neither direction, so the proportions of the outline come from
    // the writing alone.
    r.rect = {0, 0, 1000, 1000};
    EffectOutline t, s;
    ASSERT_TRUE(BuildTextOutline(dc_, r, t, s)) << c.face;
    const int32_t w = t.box.right - t.box.left, h = t.box.bottom - t.box.top;
    // Four characters in a row are wider than high, and in a column higher than wide. Glyphs
    // merely turned within a row would fail this.
    EXPECT_EQ(h > w, c.taller) << c.face << " " << c.vertical << ": " << w << " x " << h;
    // The last polygon is the frame, which has to come after the glyphs.
    EXPECT_EQ(t.sizes.back(), kFramePoints);
  }
}

}  // namespace

namespace {

// A text too long for the outline's capacity draws the glyphs that fit,
// inside its rectangle, and leaves the flag at 1; a text that fits leaves
// it at 0.
TEST_F(EffectTextTest, ATextPastTheOutlineCapacityDrawsWhatFitsInsideItsBox) {
  struct Case {
    const char* character;
    int count;
    int32_t error;
  } cases[] = {{"あ", 100, kEffectErrorNone}, {"あ", 200, kEffectErrorCapacity}, {"あ", 500, kEffectErrorCapacity},
               {"a", 500, kEffectErrorCapacity}};
  for (const Case& c : cases) {
    std::string text;
    // Even 500 two-byte characters take 1000 of the field's 1024 bytes, so it is the outline's
    // capacity that cuts the text, not the field.
    for (int i = 0; i < c.count; ++i) text += c.character;
    EffectTextItem* e = Make(text.c_str(), 100, 100, 900, 1400);
    qvn::CopyToField(e->effect.faceName, sizeof e->effect.faceName, qvn::Sj("ＭＳ 明朝"));
    e->effect.fillStartColor = 0x0000FF;  // red
    // The error stays set until it is cleared, so each case has to start from 0.
    ClearEffectDrawError();
    Paint();
    EXPECT_EQ(GetEffectDrawError(), c.error) << c.count << " x " << c.character;
    const TTextEffectRect r = e->effect.rect;
    int inside = 0, outside = 0;
    // The scan covers the whole canvas and not just the rectangle, because a glyph drawn outside
    // would otherwise go unnoticed. Right and bottom do not belong to the rectangle, so a red
    // pixel on them counts as outside.
    for (int y = 0; y < img_.height(); ++y)
      for (int x = 0; x < img_.width(); ++x)
        if (At(x, y) == 0x0000FFu) ++(x >= r.left && x < r.right && y >= r.top && y < r.bottom ? inside : outside);
    // One column of glyphs fitted with its aspect kept: a thin one.
    EXPECT_GT(inside, 20) << c.count << " x " << c.character;
    EXPECT_EQ(outside, 0) << c.count << " x " << c.character;
    e->header.selected = 1;
    LayoutClearSelection(ctx_);
  }
}

}  // namespace
