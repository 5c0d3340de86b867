// Inside the drawing layer: the record types and fixed sizes of the
// enhanced-metafile format, a little-endian record builder and a checked
// reader over one record.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/gdi_internal.h"

namespace qvn::emf {

// Record types.
constexpr uint32_t kHeader = 1, kPolygon = 3, kPolyline = 4, kPolyPolygon = 8, kSetBrushOrgEx = 13, kEof = 14,
                   kSetPixelV = 15, kSetBkMode = 18, kSetPolyFillMode = 19, kSetRop2 = 20, kSetTextAlign = 22,
                   kSetTextColor = 24, kSetBkColor = 25, kSaveDc = 33, kRestoreDc = 34, kSetWorldTransform = 35,
                   kModifyWorldTransform = 36, kSelectObject = 37, kCreatePen = 38, kCreateBrushIndirect = 39,
                   kDeleteObject = 40, kRectangle = 43, kMoveToEx = 27, kLineTo = 54, kBeginPath = 59,
                   kEndPath = 60, kCloseFigure = 61, kFillPath = 62, kStrokeAndFillPath = 63, kStrokePath = 64,
                   kAbortPath = 68, kExtSelectClipRgn = 75, kBitBlt = 76, kStretchDibits = 81,
                   kExtCreateFontIndirectW = 82, kExtTextOutA = 83, kExtTextOutW = 84, kPolygon16 = 86,
                   kPolyline16 = 87, kCreateDibPatternBrushPt = 94, kExtCreatePen = 95;

constexpr uint32_t kSignature = 0x464D4520u;  // " EMF"
constexpr uint32_t kVersion = 0x00010000u;
constexpr uint32_t kHeaderSize = 108;          // with the pixel-format and micrometre extensions
constexpr uint32_t kStockObject = 0x80000000u;  // stock objects: this bit and the stock index
constexpr uint32_t kStockWhiteBrush = 0x80000000u, kStockNullBrush = 0x80000005u, kStockBlackPen = 0x80000007u,
                   kStockNullPen = 0x80000008u, kStockSystemFont = 0x8000000Du;
constexpr int32_t kGmCompatible = 1;

// Coordinates are written in sixteenths of a device pixel under a world
// transform of 1/16, so fractional outlines (flattened curves) keep their
// place to well under a pixel.
constexpr int32_t kSubPixel = 16;

// Appends one record: type, size (padded to 4), then the fields.
class RecordWriter {
 public:
  explicit RecordWriter(uint32_t type) { u32(type), u32(0); }
  RecordWriter& u32(uint32_t v) { return raw(&v, 4); }
  RecordWriter& i32(int32_t v) { return raw(&v, 4); }
  RecordWriter& u16(uint16_t v) { return raw(&v, 2); }
  RecordWriter& u8(uint8_t v) { return raw(&v, 1); }
  RecordWriter& f32(float v) { return raw(&v, 4); }
  RecordWriter& rect(const DcRect& r) { return i32(r.left).i32(r.top).i32(r.right).i32(r.bottom); }
  RecordWriter& raw(const void* p, size_t n) {
    bytes_.append(static_cast<const char*>(p), n);
    return *this;
  }
  RecordWriter& pad() {
    while (bytes_.size() % 4) bytes_.push_back('\0');
    return *this;
  }
  size_t size() const { return bytes_.size(); }
  // Writes the record's size into an offset field at `at` (offset of the
  // field from the record's start) with the current size.
  void patch(size_t at, uint32_t value) { std::memcpy(&bytes_[at], &value, 4); }
  std::string done() {
    pad();
    patch(4, static_cast<uint32_t>(bytes_.size()));
    return std::move(bytes_);
  }

 private:
  std::string bytes_;
};

// Reads fields of one record; every read past the record's end fails.
class RecordReader {
 public:
  RecordReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  uint32_t size() const { return size_; }
  bool has(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }
  bool u32(uint64_t offset, uint32_t* v) const { return copy(offset, v, 4); }
  bool i32(uint64_t offset, int32_t* v) const { return copy(offset, v, 4); }
  bool f32(uint64_t offset, float* v) const { return copy(offset, v, 4); }
  bool rect(uint64_t offset, DcRect* r) const {
    return i32(offset, &r->left) && i32(offset + 4, &r->top) && i32(offset + 8, &r->right) &&
           i32(offset + 12, &r->bottom);
  }
  const uint8_t* at(uint64_t offset, uint64_t n) const { return has(offset, n) ? data_ + offset : nullptr; }

 private:
  bool copy(uint64_t offset, void* v, size_t n) const {
    if (!has(offset, n)) return false;
    std::memcpy(v, data_ + offset, n);
    return true;
  }
  const uint8_t* data_;
  uint32_t size_;
};

// The records of a recording (its ops in device units) as metafile bytes.
std::string WriteEnhMetafile(const MetafileData& data, const DcRect* frame, int32_t dpiX, int32_t dpiY,
                             int32_t deviceWidth, int32_t deviceHeight, const std::u16string& description);
// The ops that metafile bytes draw (in the recording's device units), with
// the header's bounds and frame. False for bytes that are no metafile or
// hold a damaged record (ops up to it are kept).
struct Parsed {
  MetafileData ops;
  DcRect bounds, frame;
  int32_t deviceWidth = 0, deviceHeight = 0;  // reference device, pixels
  int32_t micronsX = 0, micronsY = 0;         // and its size in micrometres
  std::u16string description;
};
bool ParseEnhMetafile(const uint8_t* data, size_t size, Parsed* out);

}  // namespace qvn::emf
