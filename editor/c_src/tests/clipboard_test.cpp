// The clipboard commands: copy, cut, paste and clear on the offscreen
// clipboard, with a test host standing in for the shell's private format.
#include <cstring>
#include <string>

#include "edit_clipboard.h"
#include "edit_undo.h"
#include "engine_dib.h"
#include "engine_host.h"
#include "item_common.h"
#include "item_kinds.h"
#include "item_templates.h"
#include "item_text.h"
#include "qvn/text/text.h"
#include "page_fixture.h"
#include "qvn/gdi/emf.h"
#include "qvn/ui/clipboard.h"
#include "text_block.h"

namespace {

// A ColorRef holds blue in its high byte, so this value reads back from a QImage pixel as
// 0x0000FF.
constexpr ColorRef kBlue = 0xFF0000;

// The shell's side of the private format: copy hands over a marker, paste
// counts its calls; both note whether the engine held the clipboard open.
class TestHost : public EngineHost {
 public:
  int copies = 0, pastes = 0;
  bool openDuringCopy = false, openDuringPaste = false;
  int32_t CopyToClipboard(LayoutContext*) override {
    ++copies;
    openDuringCopy = qvn::ClipboardIsOpen();
    // The marker shows which path filled the private format: a test that reads "PRIVATE" back
    // knows the engine called this host and kept what it stored.
    return qvn::ClipboardSetData(PrivateClipboardFormat(), "PRIVATE") ? 1 : 0;
  }
  int32_t PasteFromClipboard(LayoutContext*) override {
    ++pastes;
    openDuringPaste = qvn::ClipboardIsOpen();
    return 1;
  }
};

class ClipboardTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    IdentityTransform();
    // The engine gets a plain pointer to a member of the fixture, so TearDown takes it back before
    // the fixture object goes away.
    SetEngineHost(&host_);
    // Each test begins with an emptied clipboard, so a format left by an earlier test cannot
    // satisfy its checks.
    ASSERT_TRUE(qvn::ClipboardClear());
  }
  void TearDown() override {
    SetEngineHost(nullptr);
    PageFixture::TearDown();
  }
  // Adds a rectangle whose outline has the fill's colour, so a sampled pixel gives the same answer
  // on the edge as inside. Selection is set straight in the header, without going through a
  // selection command.
  ShapeItem* Solid(Rect32 box, ColorRef colour, bool selected) {
    ShapeItem* s = ShapeItemCreate(page_, 0, 0);
    s->flags = kFillSolid;
    s->fillColor = colour;
    s->lineColor = colour;
    ItemCommonSetRect(&s->header, box.left, box.top, box.right, box.bottom);
    s->header.selected = selected ? 1 : 0;
    return Add(s);
  }
  // Collects the items in list order. The paste tests rely on this: a pasted item is expected at
  // index 0, ahead of what was there before.
  std::vector<ItemHeader*> Items() const {
    std::vector<ItemHeader*> out;
    for (ItemNode* n = ListFromId(page_->items); n; n = ListNext(n)) out.push_back(ListItem(n));
    return out;
  }
  static std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
  // Consumes the block: its bytes are copied out by GlobalSize and the handle is then freed, so a
  // caller must not use it again.
  static std::string DibBytes(uint32_t dib) {
    std::string out(static_cast<const char*>(GlobalLock(dib)), GlobalSize(dib));
    GlobalUnlock(dib);
    GlobalFree(dib);
    return out;
  }
  TestHost host_;
};

TEST_F(ClipboardTest, ClearDeletesTheSelectionAsOneUndoStep) {
  ShapeItem* a = Solid({0, 0, 10, 10}, kBlue, true);
  ShapeItem* b = Solid({20, 0, 30, 10}, kBlue, false);
  Solid({40, 0, 50, 10}, kBlue, true);
  ShapeItem* d = Solid({60, 0, 70, 10}, kBlue, false);
  page_->currentItem = EngineIdOf(a);
  // The thumbnail is never added to the item list. The context still refers to it by id, and the
  // clear is expected to zero that reference too.
  PictureItem* thumbnail = PictureItemCreate(page_, 0, 0);
  ctx_->thumbnail = EngineIdOf(thumbnail);
  // The style template is changed here so that the byte comparison below can only succeed if the
  // clear puts the stock polyline template back.
  StyleTemplate()->lineWidth = 7;
  StyleTemplate()->lineColor = 0x123456;
  // Building the page may mark the layout as modified; resetting the flag makes the later check
  // speak for the clear alone.
  LayoutSetModified(ctx_, 0);

  LayoutClearSelection(ctx_);
  EXPECT_EQ(Items(), (std::vector<ItemHeader*>{&b->header, &d->header}));  // order kept
  EXPECT_EQ(page_->currentItem, 0u);
  EXPECT_EQ(ctx_->thumbnail, 0u);
  EXPECT_EQ(ctx_->modified, 1);
  EXPECT_EQ(UndoCode(), kUndoClear);
  EXPECT_EQ(std::memcmp(StyleTemplate(), ItemTemplates.polyline, sizeof(PolylineItem)), 0);
  LayoutUndo(ctx_);
  // One undo brings back both deleted items, which shows that the clear recorded them as a single
  // step.
  EXPECT_EQ(Items().size(), 4u);
}

TEST_F(ClipboardTest, CopyPutsTheMetafileTheBitmapAndThePrivateFormatAtOnce) {
  Solid({100, 50, 300, 150}, kBlue, true);
  Solid({400, 400, 500, 500}, 0x0000FF, false);  // not selected: not copied
  page_->tool = 6;
  // Whole-record snapshots are compared byte for byte after the copy, so a field that the copy
  // changes and does not put back fails the test, whichever field it is.
  const LayoutContext contextBefore = *ctx_;
  ItemHeader headerBefore = page_->header;

  LayoutCopy(0, ctx_);
  EXPECT_EQ(host_.copies, 1);
  EXPECT_TRUE(host_.openDuringCopy);
  EXPECT_FALSE(qvn::ClipboardIsOpen());
  // Context and page as they were.
  EXPECT_EQ(std::memcmp(&contextBefore, ctx_, sizeof(LayoutContext)), 0);
  EXPECT_EQ(std::memcmp(&headerBefore, &page_->header, sizeof(ItemHeader)), 0);
  EXPECT_EQ(page_->tool, 6);
  EXPECT_EQ(ClipboardRendering(), 0);

  EXPECT_EQ(qvn::ClipboardGetFormat(PrivateClipboardFormat()), "PRIVATE");
  const auto emf = qvn::ClipboardGetFormat(qvn::kCfEnhMetafile);
  ASSERT_TRUE(emf);
  std::string description;
  qvn::DcRect bounds;
  ASSERT_TRUE(qvn::EnhMetafileInfo(emf->data(), emf->size(), &bounds, &description));
  EXPECT_EQ(description, CopyMetafileDescription());
  // 100..300 x 50..150 under the identity: a 202 x 102 bitmap, the blue
  // selection over white.
  const auto dib = qvn::ClipboardGetFormat(qvn::kCfBitmap);
  ASSERT_TRUE(dib);
  qvn::BITMAPINFOHEADER bih;
  std::memcpy(&bih, dib->data(), sizeof bih);
  EXPECT_EQ(bih.biWidth, 202);
  // The height is taken without its sign because a DIB header stores a negative height for rows
  // that run from the top down.
  EXPECT_EQ(std::abs(bih.biHeight), 102);
  const uint32_t h = qvn::GlobalFromBytes(dib->data(), dib->size());
  // The image starts with undefined pixels. The drawing below covers all 202 x 102 of them, so the
  // samples read only what the copied bitmap holds.
  QImage img(202, 102, QImage::Format_RGB32);
  const uint32_t dc = qvn::CreateImageDC(&img, 96, 96, qvn::DT_RASDISPLAY);
  DibDraw(dc, {0, 0, 202, 102}, h, {0, 0, 202, 102});
  // Painting is ended and the DC deleted before the image is sampled, so no painter is still
  // active on it when its pixels are read.
  qvn::DcFromHandle(dc)->endPainting();
  qvn::DeleteDC(dc);
  GlobalFree(h);
  // Pixel (40, 30) lies well inside the 200 x 100 box, while (201, 101) is the last corner of the
  // two-pixel surplus and must have stayed background.
  EXPECT_EQ(img.pixel(40, 30) & 0xFFFFFF, 0x0000FFu);  // blue in QImage order
  EXPECT_EQ(img.pixel(201, 101) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(ClipboardTest, CopyWithoutASelectionLeavesTheClipboardAlone) {
  Solid({100, 50, 300, 150}, kBlue, false);
  // The text "keep" is no metafile and need not be one: it only has to survive, which it does if
  // the copy leaves the clipboard without emptying it.
  ASSERT_TRUE(qvn::ClipboardSetFormats({{qvn::kCfEnhMetafile, "keep"}}));
  LayoutCopy(0, ctx_);
  EXPECT_EQ(host_.copies, 0);
  EXPECT_EQ(qvn::ClipboardGetFormat(qvn::kCfEnhMetafile), "keep");
}

TEST_F(ClipboardTest, CutCopiesAndClearsAsOneUndoStep) {
  Solid({0, 0, 10, 10}, kBlue, true);
  ShapeItem* keep = Solid({20, 0, 30, 10}, kBlue, false);
  LayoutCut(0, ctx_);
  EXPECT_EQ(host_.copies, 1);
  EXPECT_EQ(Items(), std::vector<ItemHeader*>{&keep->header});
  // The code must be the cut's own. If the deleting half began a step of its own, kUndoClear would
  // stand here and one undo would not cover the whole command.
  EXPECT_EQ(UndoCode(), kUndoCut);
  EXPECT_TRUE(qvn::ClipboardHasFormat(qvn::kCfEnhMetafile));
  LayoutUndo(ctx_);
  EXPECT_EQ(Items().size(), 2u);
}

TEST_F(ClipboardTest, APastedPictureIsSizedAt96DpiAndFittedToThePaper) {
  // Pixels become tenths of a millimetre by 254 / 96, cut to integers: 100 x 3000 gives 264 x
  // 7937, and fitting the height to 2970 leaves 264 * 2970 / 7937 = 98. In the last case 7937
  // square shrinks to 2100 square for the width, then to 1000 square for the height.
  struct Case {
    int32_t w, h, paperW, paperH, f, g;
  } cases[] = {
      {96, 48, 2100, 2970, 254, 127},        // fits: natural size
      {960, 480, 2100, 2970, 2100, 1050},    // 2540 x 1270: to the width
      {100, 3000, 2100, 2970, 98, 2970},     // 264 x 7937: to the height
      {-96, -96, 2100, 2970, 254, 254},      // sizes taken without sign
      {3000, 3000, 2100, 1000, 1000, 1000},  // width first, then height
  };
  for (const Case& c : cases) {
    int32_t f = 0, g = 0;
    PastedPictureSize(c.w, c.h, c.paperW, c.paperH, &f, &g);
    EXPECT_EQ(f, c.f) << c.w << " x " << c.h;
    EXPECT_EQ(g, c.g) << c.w << " x " << c.h;
  }
}

TEST_F(ClipboardTest, TheNaturalRectangleOfAClipboardMetafile) {
  // Modes 7 and 8 divide the extents by 25 and drop the remainder, so 49 gives 1. The other modes
  // start at minus half the extent but keep the full extent as right and bottom: 7 x 3 gives -3,
  // -1, 7, 3.
  struct Case {
    int32_t mode, x, y;
    Rect32 natural;
  } cases[] = {
      {8, 2540, 1270, {0, 0, 101, 50}},       // anisotropic: hundredths of a millimetre / 25
      {7, 100, 49, {0, 0, 4, 1}},             // isotropic
      {1, 2000, 1000, {-1000, -500, 2000, 1000}},
      {3, 7, 3, {-3, -1, 7, 3}},              // integer halves
  };
  for (const Case& c : cases) {
    const Rect32 r = MetafilePictNatural(c.mode, c.x, c.y);
    EXPECT_EQ(std::memcmp(&r, &c.natural, sizeof r), 0) << c.mode << " " << c.x;
  }
}

TEST_F(ClipboardTest, PasteTakesABitmapAsAPictureBehindEverything) {
  ShapeItem* s = Solid({0, 0, 10, 10}, kBlue, true);
  const uint32_t dib = MakeDib(960, 480, [](int x, int) { return x < 480 ? 0x0000FFu : 0xFF0000u; });
  // The helper frees the DIB, so from here on the string is the only copy. It serves both as
  // clipboard data and as the expected content of the pasted picture.
  const std::string bytes = DibBytes(dib);
  ASSERT_TRUE(qvn::ClipboardSetFormats({{qvn::kCfDib, bytes}}));
  // The paper size decides the box: 960 x 480 pixels are 2540 x 1270 units, too wide for 2100, so
  // the picture is expected at 2100 x 1050.
  page_->paperWidth = 2100;
  page_->paperHeight = 2970;
  LayoutSetModified(ctx_, 0);

  LayoutPaste(0, ctx_, 0);
  const std::vector<ItemHeader*> items = Items();
  ASSERT_EQ(items.size(), 2u);
  auto* p = reinterpret_cast<PictureItem*>(items[0]);
  ASSERT_EQ(p->header.kind, kItemPicture);
  EXPECT_EQ(items[1], &s->header);
  EXPECT_EQ(s->header.selected, 0);  // everything deselected
  EXPECT_EQ(p->header.selected, 0);
  EXPECT_EQ(page_->currentItem, EngineIdOf(p));
  EXPECT_EQ(p->natural.right, 960);
  EXPECT_EQ(p->natural.bottom, 480);
  EXPECT_EQ(p->header.box.right - p->header.box.left, 2100);
  EXPECT_EQ(p->header.box.bottom - p->header.box.top, 1050);
  // The item keeps its DIB, and DibBytes frees what it is given, so a duplicate block is made for
  // the comparison. The lock taken on the item's own block is released on the next line.
  EXPECT_EQ(DibBytes(qvn::GlobalFromBytes(GlobalLock(p->dib), GlobalSize(p->dib))), bytes);
  GlobalUnlock(p->dib);
  EXPECT_EQ(UndoCode(), kUndoPaste);
  EXPECT_EQ(ctx_->modified, 1);
  LayoutUndo(ctx_);
  EXPECT_EQ(Items().size(), 1u);
}

TEST_F(ClipboardTest, PasteTakesAMetafilePictureAsASelectedMetafileItem) {
  Solid({0, 0, 10, 10}, kBlue, true);
  const std::vector<uint8_t> wmf = HalvesMetafile();  // 1 x 0.5 inch
  ASSERT_TRUE(qvn::ClipboardSetFormats({{qvn::kCfMetafilePict, Bytes(wmf)}}));
  LayoutPaste(0, ctx_, qvn::kCfMetafilePict);
  const std::vector<ItemHeader*> items = Items();
  ASSERT_EQ(items.size(), 2u);
  auto* m = reinterpret_cast<MetafileItem*>(items[0]);
  ASSERT_EQ(m->header.kind, kItemMetafile);
  EXPECT_NE(m->metafile, 0u);
  EXPECT_TRUE(m->flags & kMetafileFromClipboard);
  // Unlike a pasted bitmap, which is current but unselected, a pasted metafile ends up both
  // selected and current.
  EXPECT_EQ(m->header.selected, 1);
  EXPECT_EQ(page_->currentItem, EngineIdOf(m));  // the one selected item
  // 96 x 48 pixels: 2540 x 1270 hundredths of a millimetre, / 25.
  EXPECT_EQ(m->natural.left, 0);
  EXPECT_EQ(m->natural.right, 101);
  EXPECT_EQ(m->natural.bottom, 50);
  // The box is expected at 10..200 both ways although the natural rectangle is about twice as wide
  // as high, so the box does not follow the picture's proportions.
  EXPECT_EQ(m->header.box.left, 10);
  EXPECT_EQ(m->header.box.top, 10);
  EXPECT_EQ(m->header.box.right, 200);
  EXPECT_EQ(m->header.box.bottom, 200);
}

TEST_F(ClipboardTest, APastedMetafileIsSizedInItsPlaceableHeadersOwnUnits) {
  // The halves picture (window extent 100 x 50) behind a placeable header
  // of the bounds and units per inch, or behind none.
  const std::vector<uint8_t> halves = HalvesMetafile();
  // Skips the 22-byte placeable header, leaving the bare metafile for each case to put its own
  // header in front of.
  const std::string bits(halves.begin() + 22, halves.end());
  auto placeable = [&](uint16_t right, uint16_t bottom, uint16_t unitsPerInch) {
    // Eleven 16-bit words make the header, with the low half of the key first. The last word
    // starts at 0 and becomes the XOR of the ten before it, which is the format's checksum.
    uint16_t ph[11] = {0xCDD7, 0x9AC6, 0, 0, 0, right, bottom, unitsPerInch, 0, 0, 0};
    for (int i = 0; i < 10; ++i) ph[10] ^= ph[i];
    return std::string(reinterpret_cast<const char*>(ph), 22) + bits;
  };
  // Sizes go through hundredths of a millimetre and are then divided by 25, cutting each time.
  // 1417 units at 1440 per inch are 2499, which gives 99 and not 100; 100 pixels at 96 dpi are
  // 2645, which gives 105.
  struct Case {
    std::string bytes;
    Rect32 natural;
  } cases[] = {
      {placeable(5000, 2500, 2540), {0, 0, 200, 100}},  // 50 x 25 mm
      {placeable(2835, 1417, 1440), {0, 0, 200, 99}},
      {bits, {0, 0, 105, 52}},  // no header: the window extent at 96 dpi
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(qvn::ClipboardSetFormats({{qvn::kCfMetafilePict, c.bytes}}));
    LayoutPaste(0, ctx_, qvn::kCfMetafilePict);
    const std::vector<ItemHeader*> items = Items();
    // A count of one holds in every round because the clear at the end of the loop removes the
    // metafile that the paste left selected.
    ASSERT_EQ(items.size(), 1u) << c.bytes.size();
    const Rect32 natural = reinterpret_cast<MetafileItem*>(items[0])->natural;
    EXPECT_EQ(std::memcmp(&natural, &c.natural, sizeof natural), 0)
        << natural.left << "," << natural.top << "," << natural.right << "," << natural.bottom;
    LayoutClearSelection(ctx_);  // the pasted item, selected
  }
}

TEST_F(ClipboardTest, PasteChoosesThePrivateFormatFirstOrOnlyTheOneAskedFor) {
  const uint32_t dib = MakeDib(4, 4, [](int, int) { return 0u; });
  ASSERT_TRUE(qvn::ClipboardSetFormats({{qvn::kCfDib, DibBytes(dib)}, {PrivateClipboardFormat(), "PRIVATE"}}));
  LayoutPaste(0, ctx_, 0);
  EXPECT_EQ(host_.pastes, 1);
  EXPECT_TRUE(host_.openDuringPaste);
  EXPECT_FALSE(qvn::ClipboardIsOpen());
  // The host only counts the call and adds no item, so an empty page proves that the DIB was not
  // pasted as well.
  EXPECT_EQ(Items().size(), 0u);

  // Asking for a bitmap passes over the private format, and the request is met by the DIB on the
  // clipboard although its format number differs.
  LayoutPaste(0, ctx_, qvn::kCfBitmap);
  EXPECT_EQ(host_.pastes, 1);
  EXPECT_EQ(Items().size(), 1u);

  // A format the clipboard lacks, or none of the three: nothing pasted, but
  // the step is begun and the layout marked modified.
  for (uint32_t format : {qvn::kCfMetafilePict, qvn::kCfEnhMetafile, 12345u}) {
    LayoutSetModified(ctx_, 0);
    LayoutPaste(0, ctx_, format);
    // The one item is the picture from the bitmap paste above; a failed request neither adds to it
    // nor removes it.
    EXPECT_EQ(Items().size(), 1u);
    EXPECT_EQ(UndoCode(), kUndoPaste);
    EXPECT_EQ(ctx_->modified, 1);
  }
  // Still one call: a request for a particular format that fails does not fall back to the private
  // format, which is on the clipboard all along.
  EXPECT_EQ(host_.pastes, 1);
}

TEST_F(ClipboardTest, DamagedClipboardDataPastesNothing) {
  const std::string notAMetafile = "this is no metafile at all";
  ASSERT_TRUE(qvn::ClipboardSetFormats({{qvn::kCfMetafilePict, notAMetafile}}));
  // Format 0 leaves the choice to the paste, and the only format present holds text that is no
  // metafile. No empty item may be left behind, and no current item set.
  LayoutPaste(0, ctx_, 0);
  EXPECT_EQ(Items().size(), 0u);
  EXPECT_EQ(page_->currentItem, 0u);
}

TEST_F(ClipboardTest, TheEmfBitmapIsOnePixelLargerEachWay) {
  const uint32_t dc = qvn::CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  qvn::SelectObject(dc, qvn::GetStockObject(qvn::BLACK_BRUSH));
  qvn::SelectObject(dc, qvn::GetStockObject(qvn::NULL_PEN));
  qvn::Rectangle(dc, 0, 0, 5, 5);
  const uint32_t emf = qvn::CloseEnhMetaFile(dc);
  const Handle32 bitmap = RenderEmfToBitmap(0, emf, 9, 4);
  ASSERT_NE(bitmap, 0u);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(qvn::GetBitmapSize(bitmap, &w, &h));
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 5);
  const uint32_t packed = DibFromBitmap(bitmap, 0);
  EXPECT_NE(packed, 0u);
  // The packed DIB is a memory block and the bitmap a GDI object, so each is released by its own
  // call.
  GlobalFree(packed);
  qvn::DeleteObject(bitmap);
  qvn::DeleteEnhMetaFile(emf);
  EXPECT_EQ(RenderEmfToBitmap(0, emf, -5, 4), 0u);
}

TEST_F(ClipboardTest, ACopyOfMixedItemsShowsTheSelectionAsThePageDoes) {
  page_->paperWidth = 1000;
  page_->paperHeight = 1480;
  ShapeItem* box = Solid({100, 100, 400, 300}, kBlue, true);
  ShapeItem* round = Solid({300, 250, 600, 500}, 0x00C000, true);
  round->cornerStyle = 4;  // an ellipse
  round->lineWidth = 1;
  round->lineColor = 0;
  // This item lies below the selection, whose box ends at y = 500. If it were counted in, the
  // copied bitmap would reach to 900 both ways and the size checks would fail.
  Solid({700, 700, 900, 900}, 0x0000FF, false);  // not copied
  PictureItem* p = PictureItemCreate(page_, 0, 0);
  p->dib = MakeDib(40, 20, [](int x, int y) { return (x / 5 + y / 5) % 2 ? 0x00FFFFu : 0x800080u; });
  p->natural = {0, 0, 40, 20};
  ItemSetRect(ctx_, &p->header, 150, 400, 350, 500);
  p->header.selected = 1;
  Add(p);
  TextItem* t = TextItemCreate(page_, 0, 0);
  TextItemSetRect(ctx_, t, 450, 120, 800, 220);
  const std::string words = qvn::Sj("年賀状 2027");
  // The extra byte carries the terminating zero into the item's text buffer.
  std::memcpy(t->text, words.c_str(), words.size() + 1);
  t->header.selected = 1;
  Add(t);
  (void)box;
  SetCanvas(400, 600);
  Paint();
  SavePng("clipboard-page");
  LayoutCopy(0, ctx_);
  const auto dib = qvn::ClipboardGetFormat(qvn::kCfBitmap);
  ASSERT_TRUE(dib);
  qvn::BITMAPINFOHEADER bih;
  std::memcpy(&bih, dib->data(), sizeof bih);
  // The selection's box (100..800 x 100..500) on screen, one pixel more.
  const Point32 a = PageToDevice(page_->header, 100, 100), b = PageToDevice(page_->header, 800, 500);
  // The two edges are rounded to pixels separately, so the size may differ by one from the
  // distance between the converted corners.
  EXPECT_NEAR(bih.biWidth, b.x - a.x + 2, 1);
  EXPECT_NEAR(std::abs(bih.biHeight), b.y - a.y + 2, 1);
  const uint32_t h = qvn::GlobalFromBytes(dib->data(), dib->size());
  // The canvas takes the bitmap's exact size, so the copy is drawn without scaling and At reads
  // its own pixels.
  SetCanvas(bih.biWidth, std::abs(bih.biHeight));
  DibDraw(dc_, {0, 0, bih.biWidth, std::abs(bih.biHeight)}, h, {0, 0, bih.biWidth, std::abs(bih.biHeight)});
  GlobalFree(h);
  SavePng("clipboard-copy");
  // Blue box at its top left, nothing of the unselected item.
  EXPECT_EQ(At(5, 5), kBlue);
  // The far corner belongs to the selection's common box but to none of its items: the text that
  // reaches x = 800 ends at y = 220. It must therefore be white.
  EXPECT_EQ(At(bih.biWidth - 1, std::abs(bih.biHeight) - 1), 0xFFFFFFu);
}

}  // namespace
