// The main window's rules that need no window: start flags, the memory
// check, the texts of the list, status bar and information view, the
// thumbnail grid's geometry and the report list's order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qvn/picsource.h"

namespace lorvex {

// Switches of the command line, found by plain case-sensitive substring
// search of the whole line ("/modal" also sets fMod).
struct StartFlags {
  bool fEmbedding = false;
  bool fRegist = false;
  bool fMod = false;
  bool fModal = false;
};
StartFlags ParseStartFlags(std::string_view commandLine);

// The start refuses to run below this much available memory.
constexpr uint64_t kMinAvailableMemory = 0x700000;
inline bool MemoryEnough(uint64_t availableBytes) { return availableBytes >= kMinAvailableMemory; }

// "1,234,567Byte".
std::string FormatByteSize(uint32_t number);
// The record's 18-byte date text "YYYY:MM:DD:HH:MM:SS" as
// "YYYY/MM/DD HH:MM:SS" (CP932 bytes in, the same out).
std::string FormatPicDate(const char* date, size_t field = 18);

// Texts in CP932.
std::string ListQualityWord(int32_t quality);  // "" for unknown codes
std::string InfoQualityWord(int32_t quality);  // "不明" for unknown codes
std::string ShutterText(int32_t shutter);      // "不明" for unknown codes
// The eight lines of the information view.
std::vector<std::string> InformationLines(const qvn::cam::PicInfo& rec, std::string_view filePath);
// The status text of a picture: display name, size, colours, format.
std::string PictureStatusText(const qvn::cam::PicInfo& rec, int32_t width, int32_t height, int32_t bits);
// "画像数：" + count.
std::string PictureCountText(int32_t count);

// The thumbnail grid.
struct GridPoint {
  int32_t x = 0, y = 0;
};
class ThumbGrid {
 public:
  ThumbGrid(int32_t size, int32_t gapX, int32_t gapY, int32_t margin, int32_t width)
      : size_(size), gapX_(gapX), gapY_(gapY), margin_(margin), width_(width) {}
  int32_t size() const { return size_; }
  int32_t gapX() const { return gapX_; }
  int32_t gapY() const { return gapY_; }
  int32_t margin() const { return margin_; }
  int32_t cellWidth() const;
  int32_t cellHeight() const { return size_ + gapY_; }
  int32_t columns() const;
  // Top-left corner of the picture square of a cell.
  GridPoint cellOrigin(int32_t index) const;
  // Height of the grid for this many entries.
  int32_t height(int32_t count) const;
  // The index under a point (may be negative or beyond the entries; the
  // caller checks), integer division toward zero as the clicks expect.
  int32_t indexAt(int32_t x, int32_t y) const;

 private:
  int32_t size_, gapX_, gapY_, margin_, width_;
};

// A thumbnail of w x h fitted into the size x size square (kept when it
// fits), rounded.
GridPoint FitThumbnail(int32_t w, int32_t h, int32_t size);

// The report list's order: < 0 when a comes first.
struct ListRow {
  std::string caption;   // CP932
  std::string type;      // column 2
  std::string date;      // column 3
  uint32_t fileSize = 0; // column 1
};
int CompareListRows(const ListRow& a, const ListRow& b, int column, bool descending);
// The sort state after a click on a column.
struct ListSortState {
  int column = -1;
  bool descending = false;
  void Click(int clicked) {
    descending = clicked == column && !descending;
    column = clicked;
  }
};

}  // namespace lorvex
