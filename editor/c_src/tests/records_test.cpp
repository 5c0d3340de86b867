// The record images are a file format: each field written through the
// record must land at its offset, little-endian, touching nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine_records.h"

namespace {

// Checks the memory layout of the records by writing through their C++ members and looking at the
// raw bytes. Each FieldCase hides the record type behind a writer taking a plain pointer, so
// fields of different records fit in one table. The macros turn a field path into a name and a
// setter, the three helper templates bind the test value to it, and Cases() pairs it with the
// expected offset. One test runs every writer on a zeroed buffer and compares all of it; the other
// pins the total sizes.
struct FieldCase {
  std::string name;
  size_t recordSize;
  std::function<void(void*)> write;  // writes 0x11223344.. pattern into the field
  size_t offset;
  size_t width;
};

// The setter is a plain function pointer, kept by value in the returned writer. The four bytes of
// 0x11223344 all differ, so a wrong byte order or a shifted field shows.
template <class R>
FieldCase Int32At(std::string name, void (*set)(R&, int32_t), size_t offset) {
  return {std::move(name), sizeof(R), [set](void* p) { set(*static_cast<R*>(p), 0x11223344); }, offset, 4};
}
template <class R>
FieldCase ByteAt(std::string name, void (*set)(R&, int32_t), size_t offset) {
  return {std::move(name), sizeof(R), [set](void* p) { set(*static_cast<R*>(p), 0x44); }, offset, 1};
}
template <class R>
FieldCase DoubleAt(std::string name, void (*set)(R&, double), size_t offset) {
  return {std::move(name), sizeof(R), [set](void* p) { set(*static_cast<R*>(p), -2.5); }, offset, 8};
}

// A macro, because a field path such as frame.left cannot be passed to a function. The unary plus
// matters for elements like pages[99]: decltype of such an expression is a reference, and the plus
// turns it into a plain value type that the int32_t can be cast to.
#define I32(R, field, off) \
  Int32At<R>(#R "." #field, [](R& r, int32_t v) { r.field = static_cast<decltype(+r.field)>(v); }, off)
#define U8(R, field, off) \
  ByteAt<R>(#R "." #field, [](R& r, int32_t v) { r.field = static_cast<uint8_t>(v); }, off)
#define F64(R, field, off) DoubleAt<R>(#R "." #field, [](R& r, double v) { r.field = v; }, off)

// Picks fields whose offsets also fix what lies before them. In PolylineItem the last point's y is
// at 184 + 255 * 8 + 4 = 2228, the marks follow from 2232, and marks[255] at 2487 ends right
// before pointCount. In LayoutPage the double printScale sits at 172, which is no multiple of 8,
// so the records must not be padded to the natural alignment of a double.
std::vector<FieldCase> Cases() {
  return {
      I32(ItemHeader, kind, 0),
      I32(ItemHeader, selected, 4),
      I32(ItemHeader, box.right, 16),
      F64(ItemHeader, matrix.m[0], 24),
      F64(ItemHeader, matrix.m[8], 88),
      F64(ItemHeader, inverse.m[6], 144),
      I32(ItemNode, next, 4),
      I32(ShapeItem, frame.left, 168),
      I32(ShapeItem, lineWidth, 184),
      I32(ShapeItem, cornerStyle, 196),
      I32(ShapeItem, fillPicture, 212),
      I32(PolylineItem, points[255].y, 2228),
      U8(PolylineItem, marks[255], 2487),
      I32(PolylineItem, pointCount, 2488),
      I32(PolylineItem, arrows, 2504),
      I32(PolylineItem, fillPicture, 2520),
      U8(TextItem, text[0], 184),
      U8(TextItem, faceName[0], 1208),
      I32(TextItem, pointSize, 1240),
      I32(TextItem, textColor, 1248),
      I32(TextItem, flags, 1264),
      I32(PictureItem, natural.bottom, 196),
      I32(PictureItem, dib, 200),
      I32(PictureItem, flags, 340),
      I32(PictureItem, displayCopy, 344),
      U8(Ole1Item, docName[0], 192),
      I32(Ole1Item, initialised, 452),
      U8(Ole1Item, protocol[0], 484),
      I32(Ole1Item, client, 500),
      I32(Ole1Item, object, 512),
      I32(Ole1Item, objectType, 828),
      I32(MetafileItem, metafile, 200),
      I32(MetafileItem, flags, 340),
      I32(GroupItem, members, 184),
      U8(EffectTextItem, effect.text[0], 184),
      I32(EffectTextItem, effect.rect.left, 1208),
      I32(EffectTextItem, effect.shadowStartColor, 1296),
      U8(EffectTextItem, effect.blurredShadow, 1328),
      U8(EffectTextItem, effect.callerFlag, 1329),
      I32(EffectTextItem, workCopy, 1332),
      I32(EffectTextItem, shadowCache, 1340),
      I32(CntrItem, clientKey, 184),
      I32(LayoutContext, currentPage, 8),
      I32(LayoutContext, pages[99], 408),
      I32(LayoutContext, currentIndex, 412),
      I32(LayoutContext, printOffsetX, 424),
      I32(LayoutContext, scrollY, 484),
      I32(LayoutContext, printable.bottom, 500),
      I32(LayoutContext, pageCount, 504),
      I32(LayoutContext, document, 508),
      U8(LayoutContext, fileVersion, 513),
      U8(LayoutContext, drawAdjust, 515),
      I32(LayoutContext, thumbnail, 516),
      U8(LayoutContext, fastDrawing, 520),
      U8(LayoutContext, reserved[46], 567),
      I32(LayoutPage, tool, 168),
      F64(LayoutPage, printScale, 172),
      F64(LayoutPage, displayScale, 180),
      I32(LayoutPage, dragMode, 552),
      I32(LayoutPage, items, 556),
      I32(LayoutPage, cursor, 568),
      I32(LayoutPage, pressTrack.left, 612),
      I32(LayoutPage, pressVertex[2].y, 680),
      I32(LayoutPage, skipNextErase, 684),
      U8(LayoutPage, name[63], 771),
      I32(LayoutPage, paperHeight, 776),
      U8(LayoutPage, paperName[35], 815),
  };
}

// Sizes catch growth behind the last listed field. They also fit the offsets: the effect record
// starts at 184 in EffectTextItem, and 184 + 1148 = 1332 is where workCopy begins.
TEST(RecordsTest, RecordSizesAreTheStoredOnes) {
  EXPECT_EQ(sizeof(ItemHeader), 168u);
  EXPECT_EQ(sizeof(LayoutContext), 568u);
  EXPECT_EQ(sizeof(LayoutPage), 816u);
  EXPECT_EQ(sizeof(ShapeItem), 216u);
  EXPECT_EQ(sizeof(PolylineItem), 2524u);
  EXPECT_EQ(sizeof(TextItem), 1268u);
  EXPECT_EQ(sizeof(PictureItem), 348u);
  EXPECT_EQ(sizeof(Ole1Item), 832u);
  EXPECT_EQ(sizeof(MetafileItem), 344u);
  EXPECT_EQ(sizeof(GroupItem), 188u);
  EXPECT_EQ(sizeof(EffectTextItem), 1344u);
  EXPECT_EQ(sizeof(CntrItem), 252u);
  EXPECT_EQ(sizeof(TTextEffectRec), 1148u);
}

TEST(RecordsTest, EachFieldLandsAtItsOffsetLittleEndian) {
  for (const FieldCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> image(c.recordSize, 0);
    c.write(image.data());
    std::vector<unsigned char> expected(c.recordSize, 0);
    if (c.width == 4) {
      const unsigned char v[4] = {0x44, 0x33, 0x22, 0x11};
      std::memcpy(&expected[c.offset], v, 4);
    } else if (c.width == 1) {
      expected[c.offset] = 0x44;
    } else {
      // Sign and exponent give 0xC00 and the fraction of 1.25 gives 4, so the top bytes are C0 04,
      // stored last.
      const unsigned char v[8] = {0, 0, 0, 0, 0, 0, 0x04, 0xC0};  // -2.5
      std::memcpy(&expected[c.offset], v, 8);
    }
    // Comparing the whole record also catches a write that spills into a neighbouring field.
    EXPECT_EQ(image, expected);
  }
}

}  // namespace
