// The player of old-format Windows metafiles: the records that drawing
// programs and the layout engine produce (state, mapping, objects, pens,
// brushes, fonts, lines and shapes, text, DIB records, clipping), each
// played through the drawing functions of this layer. The bytes come from
// outside: every record's size is checked against the bytes there and every
// count against its record; unknown records are skipped; a record that runs
// outside the bytes stops the playback.
#include <QImage>
#include <algorithm>
#include <cstring>
#include <vector>

#include "gdi/gdi_internal.h"
#include "qvn/memory/dib.h"
#include "qvn/gdi/metafile.h"

namespace qvn {
namespace {

// Reads byte by byte, low byte first, so p may be at an odd address. The caller must have checked
// that two bytes are there.
uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Rd32(const uint8_t* p) { return Rd16(p) | (uint32_t(Rd16(p + 2)) << 16); }

// Nine 16-bit words, the one header length that HeaderOk accepts.
constexpr size_t kHeaderBytes = 18;
constexpr size_t kPlaceableBytes = 22;

// One record: its function and parameter words.
struct Rec {
  uint16_t fn = 0;
  const uint8_t* p = nullptr;
  // The record's size less its three leading words (a 32-bit size and the function). The accessors
  // below don't check against it, so play() must test the count with need() before it reads a
  // word.
  size_t words = 0;  // parameter words
  int16_t s(size_t i) const { return static_cast<int16_t>(Rd16(p + 2 * i)); }
  uint16_t u(size_t i) const { return Rd16(p + 2 * i); }
  uint32_t u32(size_t i) const { return Rd32(p + 2 * i); }
  const uint8_t* bytes(size_t i) const { return p + 2 * i; }
  // Gives 0 for a start past the end instead of a wrapped difference. With 11 words, bytesFrom(9)
  // is 4 and bytesFrom(12) is 0.
  size_t bytesFrom(size_t i) const { return i <= words ? 2 * (words - i) : 0; }
};

// Sizes inside the header are in words, so 9 stands for the 18 bytes tested first. The size test
// must come first because the fields are read straight after it.
bool HeaderOk(const uint8_t* d, size_t size) {
  if (size < kHeaderBytes) return false;
  const uint16_t type = Rd16(d), hsize = Rd16(d + 2);
  return (type == 1 || type == 2) && hsize == 9;
}

// Holds what lasts from record to record: the object table, the depth of saved states and the
// pixels spent. Records name an object by its slot number, so each create record must end in one
// add(), even when nothing could be created.
class Player {
 public:
  // The table keeps the size the file header gives and does not grow during playback.
  Player(uint32_t hdc, uint16_t objectCount) : hdc_(hdc), objs_(objectCount, 0) {}
  ~Player() {
    for (uint32_t h : objs_)
      if (h) DeleteObject(h);
  }

  // False when nothing more should be played.
  bool play(const Rec& r);

 private:
  // Takes the lowest free slot, the numbering later records count on. With slots {a, 0, c} the new
  // object becomes number 1. The table owns the handle from here on.
  void add(uint32_t h) {
    if (!h) h = CreateBrushIndirect(&kNullBrush);  // keeps the numbering of later objects
    for (uint32_t& slot : objs_)
      if (!slot) {
        slot = h;
        return;
      }
    DeleteObject(h);  // a full table: the object is lost, as the platform loses it
  }
  // A number outside the table gives 0, the same as a free slot, so a bad index in a record can't
  // read past the vector.
  uint32_t obj(size_t i) const { return i < objs_.size() ? objs_[i] : 0; }
  void drawDib(const Rec& r, size_t at, int32_t xd, int32_t yd, int32_t wd, int32_t hd, int32_t xs, int32_t ys,
               int32_t ws, int32_t hs, uint32_t rop, bool yFromBottom);
  void text(int32_t x, int32_t y, const uint8_t* s, size_t n) {
    TextOutA(hdc_, x, y, reinterpret_cast<const char*>(s), static_cast<int32_t>(n));
  }
  // Each point is two words, x first. The caller must have checked that the record holds at + 2 *
  // n words, as nothing is checked here.
  std::vector<DcPoint> points(const Rec& r, size_t at, size_t n) const {
    std::vector<DcPoint> pts(n);
    for (size_t i = 0; i < n; ++i) pts[i] = {r.s(at + 2 * i), r.s(at + 2 * i + 1)};
    return pts;
  }

  // Fills, blits and pictures each cover at most the device, but a record
  // of a few bytes could ask for thousands of them: each is counted by the
  // pixels of its (logical) rectangle that land on the device, and the
  // playback stops before the first that passes the budget (sixteen times
  // the device, and never less than 64 M pixels).
  bool charge(int32_t l, int32_t t, int32_t r, int32_t b) {
    DeviceContext* dc = DcFromHandle(hdc_);
    if (!dc) return false;
    // The mapping may mirror an axis, so the corners can come out in either order; the min and max
    // below sort them.
    const DcPoint p = dc->toDevice({l, t}), q = dc->toDevice({r, b});
    const double x0 = std::max(0.0, double(std::min(p.x, q.x))), x1 = std::min(double(dc->width()), double(std::max(p.x, q.x)) + 1);
    const double y0 = std::max(0.0, double(std::min(p.y, q.y))), y1 = std::min(double(dc->height()), double(std::max(p.y, q.y)) + 1);
    // The extra 1 makes records that land off the device cost something too. At one pixel per
    // unit, the rectangle 0,0 to 9,9 on a larger device spans 10 by 10 pixels and adds 101. The
    // sum is a double, so large areas can't overflow it.
    spent_ += 1 + (x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0);
    // For a 1000 by 1000 device, sixteen times the area is 16,000,000, so the floor of 67,108,864
    // applies.
    const double budget = std::max(double(1 << 26), 16.0 * std::max(0, dc->width()) * std::max(0, dc->height()));
    return spent_ <= budget;
  }
  // Charges the bounding box of the points, which can be more than the area the shape fills. An
  // empty list costs nothing.
  bool chargePoints(const std::vector<DcPoint>& pts) {
    if (pts.empty()) return true;
    int32_t l = pts[0].x, t = pts[0].y, r = l, b = t;
    for (const DcPoint& q : pts) l = std::min(l, q.x), r = std::max(r, q.x), t = std::min(t, q.y), b = std::max(b, q.y);
    return charge(l, t, r, b);
  }

  static constexpr LOGBRUSH kNullBrush{BS_NULL, 0, 0};
  // Grows over the whole playback and is not reset between records, so many small fills add up.
  double spent_ = 0;
  uint32_t hdc_;
  // 0 marks a free slot. Handles still here when the player goes away are deleted by its
  // destructor.
  std::vector<uint32_t> objs_;
  // How many SAVEDC records are still open; RESTOREDC may go back by this many levels at most.
  int32_t saves_ = 0;
};

// Draws the packed DIB that starts at parameter word at and runs to the record's end. A DIB that
// doesn't parse is left out and playback goes on.
void Player::drawDib(const Rec& r, size_t at, int32_t xd, int32_t yd, int32_t wd, int32_t hd, int32_t xs,
                     int32_t ys, int32_t ws, int32_t hs, uint32_t rop, bool yFromBottom) {
  const uint8_t* dib = r.bytes(at);
  const size_t n = r.bytesFrom(at);
  const std::optional<DibLayout> l = ParseDib(dib, n);
  if (!l) return;
  // Some records count the source row from the bottom of the image. It is turned into a row from
  // the top here, because the call below takes it that way for both kinds of record.
  if (yFromBottom) ys = DibSourceTop(l->height, l->topDown, ys, hs);
  StretchDibPacked(hdc_, xd, yd, wd, hd, xs, ys, ws, hs, dib, n, rop);
}

// Goes through the record twice: the first switch charges its area to the budget, the second draws
// it. A record too short for its function is passed over by both, and the result is still true;
// false comes from the budget check.
bool Player::play(const Rec& r) {
  auto need = [&](size_t w) { return r.words >= w; };
  // What a drawing record may cost, before it is drawn.
  size_t dest = 0;  // the word of a blit's destination height; its width, y and x follow
  switch (r.fn) {
    case 0x041B:  // RECTANGLE
    case 0x0418:  // ELLIPSE
      // Parameters are stored in reverse order of the drawing call: word 0 is the bottom, 1 the
      // right, 2 the top, 3 the left.
      if (need(4) && !charge(r.s(3), r.s(2), r.s(1), r.s(0))) return false;
      break;
    case 0x061C:  // ROUNDRECT
      // Words 0 and 1 hold the corner's height and width, so the rectangle starts at word 2.
      if (need(6) && !charge(r.s(5), r.s(4), r.s(3), r.s(2))) return false;
      break;
    case 0x061D: dest = 2; break;                          // PATBLT
    case 0x0F43: dest = 7; break;                          // STRETCHDIB
    // The form without a bitmap has exactly 11 words, one more ahead of the destination, which
    // moves from word 6 to 7. DIBBITBLT below shifts in the same way at 9 words.
    case 0x0B41: dest = r.words == 11 ? 7 : 6; break;      // DIBSTRETCHBLT
    case 0x0940: dest = r.words == 9 ? 5 : 4; break;       // DIBBITBLT
    case 0x0D33: dest = 5; break;                          // SETDIBTODEV
    case 0x0324:  // POLYGON
      // The count must be positive before the cast to size_t, and the record must hold all its
      // points before points() reads them.
      if (need(1) && r.s(0) > 0 && need(1 + 2 * size_t(r.s(0))) && !chargePoints(points(r, 1, size_t(r.s(0)))))
        return false;
      break;
    case 0x0538: {  // POLYPOLYGON
      const size_t polys = need(1) ? r.u(0) : 0;
      if (polys == 0 || !need(1 + polys)) break;
      size_t total = 0;
      for (size_t i = 0; i < polys; ++i) total += r.u(1 + i);
      // The charge covers one box around all the polygons together, so gaps between them count as
      // well.
      if (need(1 + polys + 2 * total) && !chargePoints(points(r, 1 + polys, total))) return false;
      break;
    }
    case 0x0A32:  // EXTTEXTOUT with its opaque rectangle
      // This rectangle is stored left, top, right, bottom, unlike those of the shape records. It
      // is charged when the opaque bit asks for a fill.
      if (need(8) && (r.u(3) & 0x0002) && !charge(r.s(4), r.s(5), r.s(6), r.s(7))) return false;
      break;
    default: break;
  }
  // 0 means the record is no blit. Otherwise four words from dest on are read, hence the dest + 4.
  if (dest && need(dest + 4)) {
    const int32_t x = r.s(dest + 3), y = r.s(dest + 2), w = r.s(dest + 1), h = r.s(dest);
    // A negative width or height is allowed, as charge() sorts the corners. The operands are
    // 16-bit values, so the 32-bit sums can't overflow.
    if (!charge(x, y, x + w, y + h)) return false;
  }
  switch (r.fn) {
    // Counted when the save worked, so that saves_ matches the levels really there.
    case 0x001E: if (SaveDC(hdc_)) ++saves_; break;  // SAVEDC
    case 0x0127: {                                  // RESTOREDC: never below the player's own level
      if (!need(1)) break;
      const int32_t level = r.s(0);
      // Takes relative levels alone. With two open saves, -1 leaves one open and -3 is ignored,
      // since it would undo the state that PlayWmfBits saved before playing.
      if (level < 0 && -level <= saves_ && RestoreDC(hdc_, level)) saves_ += level;
      break;
    }
    case 0x0102: if (need(1)) SetBkMode(hdc_, r.s(0)); break;
    // A colour fills two words, so two are needed although it is one argument.
    case 0x0201: if (need(2)) SetBkColor(hdc_, r.u32(0)); break;
    case 0x0209: if (need(2)) SetTextColor(hdc_, r.u32(0)); break;
    case 0x0103: if (need(1)) SetMapMode(hdc_, r.s(0)); break;
    case 0x0104: if (need(1)) SetROP2(hdc_, r.s(0)); break;
    case 0x0106: if (need(1)) SetPolyFillMode(hdc_, r.s(0)); break;
    case 0x0107: if (need(1)) SetStretchBltMode(hdc_, r.s(0)); break;
    case 0x012E: if (need(1)) SetTextAlign(hdc_, r.u(0)); break;
    // Words hold y before x, so x is word 1 and y word 0; the other origin, extent and position
    // records here do the same.
    case 0x020B: if (need(2)) SetWindowOrgEx(hdc_, r.s(1), r.s(0), nullptr); break;
    case 0x020C: if (need(2)) SetWindowExtEx(hdc_, r.s(1), r.s(0), nullptr); break;
    case 0x020D: if (need(2)) SetViewportOrgEx(hdc_, r.s(1), r.s(0), nullptr); break;
    case 0x020E: if (need(2)) SetViewportExtEx(hdc_, r.s(1), r.s(0), nullptr); break;
    case 0x020F: if (need(2)) OffsetWindowOrgEx(hdc_, r.s(1), r.s(0), nullptr); break;
    case 0x0211: if (need(2)) OffsetViewportOrgEx(hdc_, r.s(1), r.s(0), nullptr); break;
    case 0x0410:    // SCALEWINDOWEXT
    case 0x0412: {  // SCALEVIEWPORTEXT
      // Words 0 and 2 are the divisors for y and x; a zero in either drops the record.
      if (!need(4) || r.s(0) == 0 || r.s(2) == 0) break;
      DcPoint e;
      if (r.fn == 0x0410) GetWindowExtEx(hdc_, &e);
      else GetViewportExtEx(hdc_, &e);
      // Multiplies before it divides to keep the fraction, in 64 bits because the product can pass
      // 32. An extent of 1000 scaled by 3 over 2 gives 1500.
      const int32_t x = static_cast<int32_t>(int64_t(e.x) * r.s(3) / r.s(2));
      const int32_t y = static_cast<int32_t>(int64_t(e.y) * r.s(1) / r.s(0));
      if (r.fn == 0x0410) SetWindowExtEx(hdc_, x, y, nullptr);
      else SetViewportExtEx(hdc_, x, y, nullptr);
      break;
    }
    case 0x0214: if (need(2)) MoveToEx(hdc_, r.s(1), r.s(0), nullptr); break;
    case 0x0213: if (need(2)) LineTo(hdc_, r.s(1), r.s(0)); break;
    case 0x041B: if (need(4)) Rectangle(hdc_, r.s(3), r.s(2), r.s(1), r.s(0)); break;
    case 0x0418: if (need(4)) Ellipse(hdc_, r.s(3), r.s(2), r.s(1), r.s(0)); break;
    case 0x061C: if (need(6)) RoundRect(hdc_, r.s(5), r.s(4), r.s(3), r.s(2), r.s(1), r.s(0)); break;
    case 0x041F: if (need(4)) SetPixel(hdc_, r.s(3), r.s(2), r.u32(0)); break;
    case 0x0416: if (need(4)) IntersectClipRect(hdc_, r.s(3), r.s(2), r.s(1), r.s(0)); break;
    case 0x0415: if (need(4)) ExcludeClipRect(hdc_, r.s(3), r.s(2), r.s(1), r.s(0)); break;
    case 0x0324:    // POLYGON
    case 0x0325: {  // POLYLINE
      // A negative count is dropped here because the cast to size_t would make it huge.
      if (!need(1) || r.s(0) < 0) break;
      const size_t n = size_t(r.s(0));
      // Three points need 7 words: the count and three pairs.
      if (!need(1 + 2 * n)) break;
      const auto pts = points(r, 1, n);
      if (r.fn == 0x0324) Polygon(hdc_, pts.data(), int32_t(n));
      else Polyline(hdc_, pts.data(), int32_t(n));
      break;
    }
    case 0x0538: {  // POLYPOLYGON
      if (!need(1)) break;
      const size_t polys = r.u(0);
      if (polys == 0 || !need(1 + polys)) break;
      std::vector<int32_t> counts(polys);
      size_t total = 0;
      // Stores each polygon's count and sums them in one step; the points of all the polygons
      // follow the counts in a single run.
      for (size_t i = 0; i < polys; ++i) total += counts[i] = r.u(1 + i);
      // Two polygons of 3 and 4 points need 1 + 2 + 14 = 17 words. This must hold before points()
      // reads that far.
      if (!need(1 + polys + 2 * total)) break;
      const auto pts = points(r, 1 + polys, total);
      PolyPolygon(hdc_, pts.data(), counts.data(), int32_t(polys));
      break;
    }
    case 0x061D:  // PATBLT
      if (need(6)) PatBlt(hdc_, r.s(5), r.s(4), r.s(3), r.s(2), r.u32(0));
      break;
    case 0x0521: {  // TEXTOUT
      if (!need(1) || r.s(0) < 0) break;
      // The string is padded to whole words, and the position follows it. Five characters take
      // three words, so y is word 4, x is word 5 and the record needs six words.
      const size_t n = size_t(r.s(0)), sw = (n + 1) / 2;
      if (!need(1 + sw + 2)) break;
      text(r.s(1 + sw + 1), r.s(1 + sw), r.bytes(1), n);
      break;
    }
    case 0x0A32: {  // EXTTEXTOUT
      if (!need(4) || r.s(2) < 0) break;
      const size_t n = size_t(r.s(2));
      const uint16_t opts = r.u(3);
      size_t at = 4;
      // Either flag means four more words come before the string, so the text start moves from
      // word 4 to 8 whether or not the rectangle is filled.
      if (opts & 0x0006) {  // ETO_OPAQUE | ETO_CLIPPED: a rectangle first
        if (!need(8)) break;
        if (opts & 0x0002) {
          const DcRect rc{r.s(4), r.s(5), r.s(6), r.s(7)};
          // The fill comes before the text so that the text lies on top. The brush is a temporary
          // one outside the object table and is deleted at once.
          const uint32_t b = CreateSolidBrush(GetBkColor(hdc_));
          FillRect(hdc_, &rc, b);
          DeleteObject(b);
        }
        at = 8;
      }
      // Compared in bytes, not words, so a string of odd length may end within the last word.
      // Whatever follows the string is not read.
      if (r.bytesFrom(at) < n) break;
      text(r.s(1), r.s(0), r.bytes(at), n);
      break;
    }
    case 0x012D: if (need(1)) SelectObject(hdc_, obj(r.u(0))); break;
    case 0x0234: if (need(1)) SelectPalette(hdc_, obj(r.u(0)), 0); break;
    case 0x0035: RealizePalette(hdc_); break;
    case 0x012C:  // SELECTCLIPREGION
      if (need(1)) SelectClipRgn(hdc_, obj(r.u(0)));
      break;
    case 0x0228: if (need(2)) FillRgn(hdc_, obj(r.u(0)), obj(r.u(1))); break;
    case 0x012B: if (need(1)) PaintRgn(hdc_, obj(r.u(0))); break;
    case 0x012A: if (need(1)) InvertRgn(hdc_, obj(r.u(0))); break;
    case 0x01F0:  // DELETEOBJECT
      if (need(1) && r.u(0) < objs_.size() && objs_[r.u(0)]) {
        DeleteObject(objs_[r.u(0)]);
        // Clearing the slot lets add() use it for the next object and keeps the destructor from
        // deleting the handle a second time.
        objs_[r.u(0)] = 0;
      }
      break;
    case 0x02FA:  // CREATEPENINDIRECT
      // Word 1 is the width and words 3 and 4 the colour; word 2 is not used. A short record
      // passes 0, which takes a slot with the null brush.
      add(need(5) ? CreatePen(r.u(0) & PS_STYLE_MASK, r.s(1), r.u32(3)) : 0);
      break;
    case 0x02FC: {  // CREATEBRUSHINDIRECT
      if (!need(4)) {
        add(0);
        break;
      }
      // Word 0 is the style, words 1 and 2 the colour, word 3 the hatch.
      const LOGBRUSH lb{r.u(0), r.u32(1), r.u(3)};
      add(CreateBrushIndirect(&lb));
      break;
    }
    case 0x02FB: {  // CREATEFONTINDIRECT
      // Starts zeroed, so a short record still creates a font from empty fields and takes its
      // slot.
      LOGFONTA lf{};
      if (need(9)) {
        lf.lfHeight = r.s(0);
        lf.lfWidth = r.s(1);
        lf.lfEscapement = r.s(2);
        lf.lfOrientation = r.s(3);
        lf.lfWeight = r.s(4);
        // Words 5 to 8 hold eight one-byte fields, which puts the face name at word 9.
        const uint8_t* b = r.bytes(5);
        lf.lfItalic = b[0];
        lf.lfUnderline = b[1];
        lf.lfStrikeOut = b[2];
        lf.lfCharSet = b[3];
        lf.lfOutPrecision = b[4];
        lf.lfClipPrecision = b[5];
        lf.lfQuality = b[6];
        lf.lfPitchAndFamily = b[7];
        // Copies up to 31 bytes, leaving one for the terminator. A record that ends early gives a
        // shorter name, or an empty one when nothing follows word 8.
        const size_t n = std::min<size_t>(31, r.bytesFrom(9));
        std::memcpy(lf.lfFaceName, r.bytes(9), n);
        lf.lfFaceName[n] = '\0';
      }
      add(CreateFontIndirectA(&lf));
      break;
    }
    case 0x0142:  // DIBCREATEPATTERNBRUSH
      // The DIB starts at word 2. A record marked BS_PATTERN is not read as a DIB and gets the
      // null brush in its slot.
      add(need(2) && r.u(0) != BS_PATTERN ? CreateDIBPatternBrushPt(r.bytes(2), r.bytesFrom(2)) : 0);
      break;
    case 0x00F7: {  // CREATEPALETTE
      uint32_t h = 0;
      if (need(2)) {
        const size_t n = r.u(1);
        // Checked before the vector is filled: 256 colours need 1024 bytes after word 1.
        if (r.bytesFrom(2) >= n * 4) {
          std::vector<PALETTEENTRY> e(n);
          if (n) std::memcpy(e.data(), r.bytes(2), n * 4);
          h = CreatePalette(e.data(), uint32_t(n));
        }
      }
      add(h);
      break;
    }
    case 0x06FF:  // CREATEREGION: kept as an empty region
      add(CreateRectRgn(0, 0, 0, 0));
      break;
    case 0x01F9:  // CREATEPATTERNBRUSH of a device bitmap: not drawn
    case 0x00F8:  // CREATEBRUSH
      add(0);
      break;
    case 0x0F43:  // STRETCHDIB
      // The DIB follows 11 words of parameters. The last argument says that the source row counts
      // from the bottom.
      if (need(11))
        drawDib(r, 11, r.s(10), r.s(9), r.s(8), r.s(7), r.s(6), r.s(5), r.s(4), r.s(3), r.u32(0), true);
      break;
    case 0x0B41:  // DIBSTRETCHBLT
      // Must be tested before need(10), which 11 words would pass too. A DIB starting at word 10
      // would then have two bytes, too few for its header.
      if (r.words == 11) PatBlt(hdc_, r.s(10), r.s(9), r.s(8), r.s(7), r.u32(0));
      else if (need(10))
        drawDib(r, 10, r.s(9), r.s(8), r.s(7), r.s(6), r.s(5), r.s(4), r.s(3), r.s(2), r.u32(0), false);
      break;
    case 0x0940:  // DIBBITBLT
      // As above, exactly 9 words mean no bitmap. In the form with a DIB, the destination's width
      // and height serve as the source's too, so nothing is stretched.
      if (r.words == 9) PatBlt(hdc_, r.s(8), r.s(7), r.s(6), r.s(5), r.u32(0));
      else if (need(8))
        drawDib(r, 8, r.s(7), r.s(6), r.s(5), r.s(4), r.s(3), r.s(2), r.s(5), r.s(4), r.u32(0), false);
      break;
    case 0x0D33:  // SETDIBTODEV
      // The record holds no raster operation, so SRCCOPY is passed. The source takes the size of
      // the destination.
      if (need(9))
        drawDib(r, 9, r.s(8), r.s(7), r.s(6), r.s(5), r.s(4), r.s(3), r.s(6), r.s(5), SRCCOPY, true);
      break;
    default:  // not drawn here (escapes, arcs, palettes' animation, ...): skipped
      break;
  }
  return true;
}

}  // namespace

// Plays the records into the caller's device context and puts its state back afterwards, on
// success or failure. After a false from the record loop, what was drawn up to that point stays.
bool PlayWmfBits(uint32_t hdc, const uint8_t* data, size_t size) {
  if (!DcFromHandle(hdc) || !data || !HeaderOk(data, size)) return false;
  const size_t claimed = size_t(Rd32(data + 6)) * 2;
  // The header's size, given in words, can shorten the playback but not extend it past the buffer.
  // A claim of 100 words with 150 bytes there gives an end of 150. The lower bound keeps end at or
  // behind the header.
  const size_t end = std::min(size, std::max(claimed, kHeaderBytes));
  const int32_t level = SaveDC(hdc);
  bool ok = true;
  {
    Player player(hdc, Rd16(data + 10));
    size_t at = size_t(Rd16(data + 2)) * 2;
    while (true) {
      if (at == end) break;  // no end record: the bytes end cleanly
      // A record needs at least 6 bytes, for its size and its function.
      if (end - at < 6) {
        ok = false;
        break;
      }
      const uint32_t words = Rd32(data + at);
      const uint16_t fn = Rd16(data + at + 4);
      // Tested before the size, so an end record stops the playback cleanly whatever size it
      // carries.
      if (fn == 0) break;  // the end record
      // A size under 3 can't cover the record's own head, and 0 would keep the loop in place.
      // Dividing the bytes left, rather than doubling words, avoids overflow: with 20 bytes left,
      // 10 words is the most.
      if (words < 3 || words > (end - at) / 2) {
        ok = false;  // a damaged size stops here
        break;
      }
      Rec r;
      r.fn = fn;
      r.p = data + at + 6;
      r.words = words - 3;
      if (!player.play(r)) {
        ok = false;  // more than a picture's worth of pixels: damaged
        break;
      }
      at += size_t(words) * 2;
    }
  }
  // Goes back to the numbered level, which also drops any saves the records left open.
  RestoreDC(hdc, level);
  return ok;
}

// Finds where the plain metafile starts, behind a placeable header if there is one, and how long
// it is. Each output may be null, and none is written on failure. Without a placeable header the
// offset is 0 and the bounds are all zero.
bool FindMetafileBits(const void* data, size_t size, size_t* offset, size_t* length, DcRect* bounds) {
  const auto* d = static_cast<const uint8_t*>(data);
  if (!d) return false;
  size_t at = 0;
  DcRect b{};
  if (size >= 4 && Rd32(d) == kPlaceableMetafileKey) {
    if (size < kPlaceableBytes) return false;
    const int32_t inch = Rd16(d + 14);
    if (inch == 0) return false;
    // Turns file units into pixels at 96 to the inch. With 1440 units to the inch, 2880 becomes
    // 192. The cast to int16_t keeps negative coordinates negative.
    auto px = [&](size_t off) { return static_cast<int32_t>(int64_t(int16_t(Rd16(d + off))) * 96 / inch); };
    b = {px(6), px(8), px(10), px(12)};
    at = kPlaceableBytes;
  }
  // size - at can't wrap: at is 0, or 22 after the size was checked against 22.
  if (!HeaderOk(d + at, size - at)) return false;
  const size_t len = size_t(Rd32(d + at + 6)) * 2;
  // Stricter than PlayWmfBits: the whole claimed length must be present, where playback would just
  // stop at the end of the bytes.
  if (len < kHeaderBytes || len > size - at) return false;
  if (offset) *offset = at;
  if (length) *length = len;
  if (bounds) *bounds = b;
  return true;
}

namespace {
// The placeable header's raw bounds, or the window origin and extent that
// the records set (the last before the first drawing record).
bool PictureFrame(const uint8_t* d, size_t size, DcRect* frame) {
  size_t off = 0, len = 0;
  if (!FindMetafileBits(d, size, &off, &len, nullptr)) return false;
  if (off == kPlaceableBytes) {
    *frame = {int16_t(Rd16(d + 6)), int16_t(Rd16(d + 8)), int16_t(Rd16(d + 10)), int16_t(Rd16(d + 12))};
    // These are raw file units, not the pixels of FindMetafileBits. An empty side is refused
    // because RenderMetafile uses the sides as window extents.
    return frame->right != frame->left && frame->bottom != frame->top;
  }
  const uint8_t* m = d + off;
  DcPoint org{}, ext{};
  bool haveExt = false;
  // at can't pass len, because the size check below limits each step to the bytes left; so the
  // subtraction doesn't wrap.
  for (size_t at = size_t(Rd16(m + 2)) * 2; len - at >= 6;) {
    const uint32_t words = Rd32(m + at);
    const uint16_t fn = Rd16(m + at + 4);
    if (fn == 0 || words < 3 || words > (len - at) / 2) break;
    // Five words are the record's head and two parameters; x lies at byte 8, behind y at byte 6. A
    // later record replaces the values of an earlier one.
    if (words >= 5 && fn == 0x020B) org = {int16_t(Rd16(m + at + 8)), int16_t(Rd16(m + at + 6))};
    if (words >= 5 && fn == 0x020C) {
      ext = {int16_t(Rd16(m + at + 8)), int16_t(Rd16(m + at + 6))};
      haveExt = true;
    }
    at += size_t(words) * 2;
  }
  // The origin may be absent and stays 0,0, but without an extent there is no frame.
  if (!haveExt || ext.x == 0 || ext.y == 0) return false;
  *frame = {org.x, org.y, org.x + ext.x, org.y + ext.y};
  return true;
}
}  // namespace

// The size is in pixels at 96 to the inch when a placeable header is there, else in the units of
// the window extent. Both outputs may be null.
bool MetafilePictureSize(const void* data, size_t size, int32_t* width, int32_t* height) {
  const auto* d = static_cast<const uint8_t*>(data);
  DcRect b{};
  size_t off = 0;
  if (!FindMetafileBits(d, size, &off, nullptr, &b)) return false;
  int32_t w, h;
  if (off == kPlaceableBytes) {
    w = std::abs(b.right - b.left);
    h = std::abs(b.bottom - b.top);
  } else {
    DcRect f;
    if (!PictureFrame(d, size, &f)) return false;
    w = std::abs(f.right - f.left);
    h = std::abs(f.bottom - f.top);
  }
  // Also catches a small placeable picture that rounds to nothing: 10 units at 1440 to the inch
  // give 0 pixels.
  if (w <= 0 || h <= 0) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

// Draws the picture so that its frame fills rect in the target image. After a false from the
// playback, the target may hold part of the picture.
bool RenderMetafile(const void* data, size_t size, QImage& target, const DcRect& rect) {
  const auto* d = static_cast<const uint8_t*>(data);
  size_t off = 0, len = 0;
  DcRect frame;
  if (!FindMetafileBits(d, size, &off, &len, nullptr) || !PictureFrame(d, size, &frame)) return false;
  const uint32_t hdc = CreateImageDC(&target, 96, 96, DT_RASDISPLAY);
  if (!hdc) return false;
  // Must come before the extents, which the fixed mapping modes ignore.
  SetMapMode(hdc, MM_ANISOTROPIC);
  SetWindowOrgEx(hdc, frame.left, frame.top, nullptr);
  SetWindowExtEx(hdc, frame.right - frame.left, frame.bottom - frame.top, nullptr);
  SetViewportOrgEx(hdc, rect.left, rect.top, nullptr);
  // The ratio of the two extents is the scale: a frame 1000 units wide on a rect 200 pixels wide
  // puts five units on a pixel.
  SetViewportExtEx(hdc, rect.right - rect.left, rect.bottom - rect.top, nullptr);
  // Given in logical units, so it needs the mapping set above. It keeps records that draw beyond
  // the frame inside rect.
  IntersectClipRect(hdc, frame.left, frame.top, frame.right, frame.bottom);
  const bool ok = PlayWmfBits(hdc, d + off, len);
  DeleteDC(hdc);
  return ok;
}

}  // namespace qvn
