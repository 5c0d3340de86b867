// Enhanced metafiles: what is recorded plays back pixel for pixel like the
// same drawing made directly, and the player survives damaged bytes.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvn/gdi/emf.h"
#include "qvn/gdi/fonts.h"
#include "qvn/gdi/gdi.h"
#include "qvn/memory/dib.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"

namespace {

using namespace qvn;

constexpr COLORREF kWhite = 0xFFFFFF;

struct Canvas {
  QImage img;
  uint32_t dc = 0;
  Canvas(int w, int h) : img(w, h, QImage::Format_RGB32) {
    img.fill(0xFFFFFFFFu);
    dc = CreateImageDC(&img, 96, 96, DT_RASDISPLAY);
  }
  ~Canvas() { DeleteDC(dc); }
  const QImage& done() {
    DcFromHandle(dc)->endPainting();
    return img;
  }
};

std::string Bytes(uint32_t emf) {
  std::string out(GetEnhMetaFileBits(emf, 0, nullptr), '\0');
  GetEnhMetaFileBits(emf, uint32_t(out.size()), reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

// A 4 x 3 picture of distinct colours, as a packed DIB.
std::string SmallPicture() {
  const uint32_t h = CreateDib(4, 3, 24);
  std::string dib(static_cast<const char*>(GlobalLock(h)), GlobalSize(h));
  GlobalUnlock(h);
  GlobalFree(h);
  for (size_t i = 40; i < dib.size(); ++i) dib[i] = char(i * 37);
  return dib;
}

// Everything the layout's items draw with.
void Scene(uint32_t dc) {
  // Background and attributes.
  SetBkMode(dc, TRANSPARENT);
  const uint32_t blue = CreateSolidBrush(RGB(0, 0, 255));
  const uint32_t red = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
  SelectObject(dc, blue);
  SelectObject(dc, red);
  Rectangle(dc, 10, 10, 60, 40);
  Ellipse(dc, 70, 10, 130, 50);
  // A wide geometric pen with user dashes, flat caps, mitre joins.
  LOGBRUSH lb{BS_SOLID, RGB(0, 128, 0), 0};
  const uint32_t dashes[2] = {9, 4};
  const uint32_t wide =
      ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT | PS_JOIN_MITER, 5, &lb, 2, dashes);
  SelectObject(dc, wide);
  const DcPoint zig[4] = {{10, 60}, {40, 90}, {70, 60}, {100, 95}};
  Polyline(dc, zig, 4);
  // A hatched polygon in winding mode, and a cosmetic line.
  const uint32_t hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(128, 0, 128));
  SelectObject(dc, hatch);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(255, 255, 0));
  SetPolyFillMode(dc, WINDING);
  const DcPoint star[5] = {{150, 10}, {170, 70}, {120, 30}, {180, 30}, {130, 70}};
  Polygon(dc, star, 5);
  MoveToEx(dc, 5, 110, nullptr);
  LineTo(dc, 190, 100);
  // Béziers in a path, filled; then clipped drawing.
  BeginPath(dc);
  const DcPoint bez[4] = {{110, 80}, {130, 140}, {160, 60}, {190, 130}};
  MoveToEx(dc, 110, 80, nullptr);
  PolyBezierTo(dc, bez + 1, 3);
  CloseFigure(dc);
  EndPath(dc);
  SelectObject(dc, blue);
  FillPath(dc);
  SaveDC(dc);
  IntersectClipRect(dc, 20, 115, 60, 135);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  Ellipse(dc, 10, 110, 70, 145);
  RestoreDC(dc, -1);
  // A stretched picture.
  const std::string pic = SmallPicture();
  StretchDIBits(dc, 80, 110, 24, 18, 0, 0, 4, 3, pic.data(), pic.size(), DIB_RGB_COLORS, SRCCOPY);
  // Text with a font and per-character advances.
  LOGFONTA lf{};
  lf.lfHeight = -16;
  lf.lfWeight = 700;
  CopyToField(lf.lfFaceName, sizeof lf.lfFaceName, Sj("ＭＳ ゴシック"));
  const uint32_t font = CreateFontIndirectA(&lf);
  SelectObject(dc, font);
  SetTextColor(dc, RGB(200, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  const std::string text = std::string("Ab") + Sj("日本");
  const int32_t dx[6] = {11, 11, 17, 0, 17, 0};
  ExtTextOutA(dc, 120, 140, 0, nullptr, text.data(), uint32_t(text.size()), dx);
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  for (uint32_t o : {blue, red, wide, hatch, font}) DeleteObject(o);
}

uint32_t RecordScene() {
  const uint32_t dc = CreateEnhMetaFileA(0, nullptr, nullptr, "ab\0cd\0");
  EXPECT_NE(dc, 0u);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_METAFILE);
  Scene(dc);
  const uint32_t emf = CloseEnhMetaFile(dc);
  EXPECT_NE(emf, 0u);
  EXPECT_EQ(DcFromHandle(dc), nullptr);
  return emf;
}

int CountDifferent(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

TEST(EnhMetafile, PlaysBackLikeTheSameDrawingMadeDirectly) {
  Canvas direct(200, 160);
  Scene(direct.dc);
  const uint32_t emf = RecordScene();
  const std::string bytes = Bytes(emf);
  DcRect b;
  std::string description;
  ASSERT_TRUE(EnhMetafileInfo(bytes.data(), bytes.size(), &b, &description));
  EXPECT_EQ(description, std::string("ab\0cd\0\0", 7));  // as handed in, with its closing zero
  // The frame is what was drawn: played onto those pixels it maps 1:1.
  Canvas played(200, 160);
  const DcRect at{b.left, b.top, b.right + 1, b.bottom + 1};
  EXPECT_EQ(PlayEnhMetaFile(played.dc, emf, &at), 1);
  // Kept under the build folder for a person to look at.
  if (const char* bin = std::getenv("QVN_TEST_BIN_DIR")) {
    const QString dir = QString::fromUtf8(bin) + "/../painted-pages";
    QDir().mkpath(dir);
    played.done().save(dir + "/emf-played.png");
  }
  EXPECT_EQ(CountDifferent(direct.done(), played.done()), 0);
  EXPECT_EQ(DeleteEnhMetaFile(emf), 1);
  EXPECT_EQ(DeleteEnhMetaFile(emf), 0);
}

TEST(EnhMetafile, TheBytesAreTheStandardRecords) {
  const uint32_t emf = RecordScene();
  const std::string bytes = Bytes(emf);
  ASSERT_GE(bytes.size(), 108u);
  uint32_t v[2];
  std::memcpy(v, bytes.data(), 8);
  EXPECT_EQ(v[0], 1u);    // header
  EXPECT_EQ(v[1] % 4, 0u);
  uint32_t signature = 0, total = 0;
  std::memcpy(&signature, bytes.data() + 40, 4);
  std::memcpy(&total, bytes.data() + 48, 4);
  EXPECT_EQ(signature, 0x464D4520u);
  EXPECT_EQ(total, bytes.size());
  // The last record is the end record of 20 bytes.
  std::memcpy(v, bytes.data() + bytes.size() - 20, 8);
  EXPECT_EQ(v[0], 14u);
  EXPECT_EQ(v[1], 20u);
  // A copy from the bytes is the same picture.
  const uint32_t again = SetEnhMetaFileBits(uint32_t(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()));
  ASSERT_NE(again, 0u);
  EXPECT_EQ(Bytes(again), bytes);
  const uint32_t copy = CopyEnhMetaFileA(again, nullptr);
  EXPECT_EQ(Bytes(copy), bytes);
  EXPECT_EQ(GetObjectType(copy), OBJ_ENHMETAFILE);
  for (uint32_t h : {emf, again, copy}) DeleteEnhMetaFile(h);
}

TEST(EnhMetafile, PlaysStretchedOntoTheRectangle) {
  const uint32_t dc = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  SelectObject(dc, GetStockObject(NULL_PEN));
  Rectangle(dc, 100, 50, 110, 60);  // 10 x 10 pixels filled; the bounds hold 11 x 11
  const uint32_t emf = CloseEnhMetaFile(dc);
  Canvas c(60, 60);
  const DcRect r{10, 10, 32, 32};  // twice the size
  EXPECT_EQ(PlayEnhMetaFile(c.dc, emf, &r), 1);
  const QImage& img = c.done();
  EXPECT_EQ(img.pixel(10, 10), 0xFF000000u);
  EXPECT_EQ(img.pixel(29, 29), 0xFF000000u);
  EXPECT_EQ(img.pixel(9, 9), 0xFFFFFFFFu);
  EXPECT_EQ(img.pixel(30, 30), 0xFFFFFFFFu);
  DeleteEnhMetaFile(emf);
}

TEST(EnhMetafile, RefusesWhatIsNoMetafileAndStopsAtADamagedRecord) {
  EXPECT_EQ(SetEnhMetaFileBits(5, reinterpret_cast<const uint8_t*>("EMF!!")), 0u);
  EXPECT_EQ(CreateEnhMetaFileA(0, "file.emf", nullptr, nullptr), 0u);
  EXPECT_EQ(CloseEnhMetaFile(12345), 0u);
  const uint32_t emf = RecordScene();
  std::string bytes = Bytes(emf);
  Canvas c(200, 160);
  const DcRect r{0, 0, 200, 160};
  // Every cut of the bytes, and a lying record size, play without harm.
  for (size_t cut = 0; cut < bytes.size(); cut += 7)
    PlayEnhMetafileBits(c.dc, bytes.data(), cut, r);
  std::string lying = bytes;
  uint32_t headerSize = 0, firstSize = 0;
  std::memcpy(&headerSize, bytes.data() + 4, 4);
  std::memcpy(&firstSize, bytes.data() + headerSize + 4, 4);
  const uint32_t huge = 0x7FFFFFF0u;
  std::memcpy(&lying[headerSize + firstSize + 4], &huge, 4);
  EXPECT_FALSE(PlayEnhMetafileBits(c.dc, lying.data(), lying.size(), r));
  DeleteEnhMetaFile(emf);
}

TEST(EnhMetafile, AnOutlineOfMillionsOfPixelsEndsPlaybackInsteadOfSteppingThemAll) {
  const uint32_t dc = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 60000000, 1);
  const uint32_t emf = CloseEnhMetaFile(dc);
  ASSERT_NE(emf, 0u);
  const std::string bytes = Bytes(emf);
  DcRect b;
  ASSERT_TRUE(EnhMetafileInfo(bytes.data(), bytes.size(), &b, nullptr));
  Canvas c(50, 50);
  const DcRect r{b.left, b.top, b.right + 1, b.bottom + 1};
  EXPECT_FALSE(PlayEnhMetafileBits(c.dc, bytes.data(), bytes.size(), r));
  DeleteEnhMetaFile(emf);
}

// A wide geometric pen with user dashes cuts a zigzag into millions of
// pieces, each filling the whole small target: the budget counts pieces and
// their width, not only the length, and the playback ends at once.
TEST(EnhMetafile, WideDashedPenStrokesCountEveryPieceAgainstTheBudget) {
  const uint32_t dc = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  const LOGBRUSH brush{BS_SOLID, 0, 0};
  const uint32_t dashes[2] = {0, 1};
  const uint32_t pen = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_SQUARE, 1000, &brush, 2, dashes);
  ASSERT_NE(pen, 0u);
  SelectObject(dc, pen);
  MoveToEx(dc, 0, 0, nullptr);
  for (int i = 1; i <= 20000; ++i) LineTo(dc, (i * 7) % 48, i % 2 ? 47 : 0);
  const uint32_t emf = CloseEnhMetaFile(dc);
  DeleteObject(pen);
  ASSERT_NE(emf, 0u);
  const std::string bytes = Bytes(emf);
  Canvas c(48, 48);
  EXPECT_FALSE(PlayEnhMetafileBits(c.dc, bytes.data(), bytes.size(), DcRect{0, 0, 48, 48}));
  DeleteEnhMetaFile(emf);
}

// A cosmetic pen whose user style has no run of a pixel or more (zeros, as
// a file may give them) draws its line solid, and the playback ends (walking
// such a style never moved on).
TEST(EnhMetafile, ACosmeticStyleOfZerosDrawsSolid) {
  const uint32_t dc = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  const LOGBRUSH brush{BS_SOLID, 0, 0};
  const uint32_t style[2] = {3, 1};
  const uint32_t pen = ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &brush, 2, style);
  ASSERT_NE(pen, 0u);
  SelectObject(dc, pen);
  MoveToEx(dc, 2, 10, nullptr);
  LineTo(dc, 40, 10);
  const uint32_t emf = CloseEnhMetaFile(dc);
  DeleteObject(pen);
  ASSERT_NE(emf, 0u);
  std::string bytes = Bytes(emf);
  // The pen record's two style entries (after its 52 bytes of record and
  // pen header) made zero.
  bool patched = false;
  for (size_t at = 0; at + 60 <= bytes.size();) {
    uint32_t type = 0, size = 0;
    std::memcpy(&type, bytes.data() + at, 4);
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (size < 8) break;
    if (type == 95) {
      std::memset(bytes.data() + at + 52, 0, 8);
      patched = true;
    }
    at += size;
  }
  ASSERT_TRUE(patched);
  DcRect b;
  ASSERT_TRUE(EnhMetafileInfo(bytes.data(), bytes.size(), &b, nullptr));
  Canvas c(48, 48);
  // Played at its own size, where it was drawn.
  PlayEnhMetafileBits(c.dc, bytes.data(), bytes.size(), DcRect{b.left, b.top, b.right + 1, b.bottom + 1});
  const QImage& img = c.done();
  int black = 0;
  for (int x = 0; x < img.width(); ++x)
    for (int y = 0; y < img.height(); ++y) black += (img.pixel(x, y) & 0xFFFFFF) == 0;
  EXPECT_GE(black, 30);
  DeleteEnhMetaFile(emf);
}

// A one-pixel picture stretched over a rectangle far larger than the
// device: only what the device shows is scaled, so it is drawn (a stretch
// to the whole rectangle would not even fit in memory).
TEST(EnhMetafile, APictureStretchedFarBeyondTheDeviceIsDrawnWhereItShows) {
  const uint32_t h = CreateDib(1, 1, 24);
  std::string dib(static_cast<const char*>(GlobalLock(h)), GlobalSize(h));
  GlobalUnlock(h);
  GlobalFree(h);
  dib[40] = char(0x30), dib[41] = char(0x20), dib[42] = char(0x10);  // blue, green, red
  const uint32_t dc = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  StretchDIBits(dc, 0, 0, 2, 2, 0, 0, 1, 1, dib.data(), dib.size(), DIB_RGB_COLORS, SRCCOPY);
  const uint32_t emf = CloseEnhMetaFile(dc);
  ASSERT_NE(emf, 0u);
  const std::string bytes = Bytes(emf);
  Canvas c(48, 48);
  EXPECT_TRUE(PlayEnhMetafileBits(c.dc, bytes.data(), bytes.size(), DcRect{-30000, -30000, 60000, 60000}));
  EXPECT_EQ(c.done().pixel(0, 0), 0xFF102030u);
  EXPECT_EQ(c.done().pixel(47, 47), 0xFF102030u);
  DeleteEnhMetaFile(emf);
}

// Thousands of blits, each covering the whole target: the playback ends
// (as damaged) once they pass a picture's worth of pixels; a few play.
TEST(EnhMetafile, ThousandsOfFullTargetBlitsEndPlaybackAsDamaged) {
  auto blits = [](int n) {
    const uint32_t dc = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
    for (int i = 0; i < n; ++i) PatBlt(dc, 0, 0, 1000, 1000, DSTINVERT);
    const uint32_t emf = CloseEnhMetaFile(dc);
    std::string bytes = Bytes(emf);
    DeleteEnhMetaFile(emf);
    return bytes;
  };
  Canvas c(1024, 1024);
  const std::string few = blits(3), many = blits(400);
  EXPECT_LT(many.size(), 64u * 1024);
  EXPECT_TRUE(PlayEnhMetafileBits(c.dc, few.data(), few.size(), DcRect{0, 0, 1024, 1024}));
  EXPECT_EQ(c.done().pixel(500, 500), 0xFF000000u);
  EXPECT_FALSE(PlayEnhMetafileBits(c.dc, many.data(), many.size(), DcRect{0, 0, 1024, 1024}));
}

}  // namespace
