/*
 * Turns plain values such as the command line, picture records, sizes and click positions into the
 * texts, flags, grid positions and sort order a window shows or uses. The functions keep no state,
 * and the grid works only from the five numbers it was built with. Record texts are cut from
 * fixed-length fields and joined with labels converted to CP932, so the composed texts are CP932
 * throughout. In the grid, drawing positions, total height and hit testing share one cell size and
 * column count, which keeps them consistent with each other.
 */
#include "viewlogic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvn/text/text.h"

namespace lorvex {

// Each switch is searched for independently, so their order in the line does not matter and
// several can be set together.
StartFlags ParseStartFlags(std::string_view line) {
  auto has = [line](std::string_view s) { return line.find(s) != std::string_view::npos; };
  StartFlags f;
  f.fEmbedding = has("-Embedding");
  f.fRegist = has("/regist");
  f.fMod = has("/mod");
  f.fModal = has("/modal");
  return f;
}

std::string FormatByteSize(uint32_t number) {
  std::string digits = std::to_string(number);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in front of a digit when the digits still to come, itself included, are a
    // multiple of three. For 1234567 that is at i = 1 with 6 left and at i = 4 with 3 left. The
    // test for i > 0 keeps 999 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out + "Byte";
}

// Overwrites fixed positions whatever stands there, without checking that the text is a date. The
// positions fit a two-digit year: 2 and 5 get slashes, 8 a space, 11 and 14 colons. Positions
// beyond a shorter text are skipped.
std::string FormatPicDate(const char* date, size_t field) {
  std::string s = qvn::FieldText(date, field);
  const size_t slashes[] = {2, 5}, colons[] = {11, 14};
  for (size_t i : slashes)
    if (i < s.size()) s[i] = '/';
  if (8 < s.size()) s[8] = ' ';
  for (size_t i : colons)
    if (i < s.size()) s[i] = ':';
  return s;
}

namespace {
// Null marks an unknown code, which lets the two callers below share the table and still differ in
// what they show for it.
const char* QualityWordOrNull(int32_t quality) {
  switch (quality) {
    case 51: return "ﾌｧｲﾝ";
    case 23: return "標準";
    case 8: return "ｴｺﾉﾐ";
    default: return nullptr;
  }
}
}  // namespace

std::string ListQualityWord(int32_t quality) {
  const char* w = QualityWordOrNull(quality);
  return w ? qvn::SjStr(w) : std::string();
}

std::string InfoQualityWord(int32_t quality) {
  const char* w = QualityWordOrNull(quality);
  return qvn::SjStr(w ? w : "不明");
}

// Codes match exactly, with no rounding to a neighbour: 592 is unknown. The fractions are plain
// ASCII and need no conversion to CP932.
std::string ShutterText(int32_t shutter) {
  switch (shutter) {
    case 291: return "1/7.5";
    case 391: return "1/15";
    case 491: return "1/30";
    case 591: return "1/60";
    case 664: return "1/100";
    case 897: return "1/500";
    case 997: return "1/1000";
    default: return qvn::SjStr("不明");
  }
}

// The path is appended unconverted and so must already be CP932. The dates appear as stored,
// without FormatPicDate.
std::vector<std::string> InformationLines(const qvn::cam::PicInfo& rec, std::string_view filePath) {
  using qvn::SjStr;
  auto yesNo = [](uint8_t flag) { return SjStr(flag ? "あり" : "なし"); };
  return {
      SjStr("ﾌｧｲﾙ名     ：") + std::string(filePath),
      SjStr("ﾌﾟﾛﾃｸﾄ     ：") + yesNo(rec.protect),
      SjStr("ｼｬｯﾀ-ｽﾋﾟｰﾄﾞ：") + ShutterText(rec.shutter),
      SjStr("解像度     ：") + InfoQualityWord(rec.quality),
      SjStr("ﾌﾗｯｼｭ      ：") + yesNo(rec.flash),
      SjStr("撮影日     ：") + qvn::FieldText(rec.shotDate, sizeof rec.shotDate),
      SjStr("編集日     ：") + qvn::FieldText(rec.editDate, sizeof rec.editDate),
      SjStr("コメント   ：") + qvn::FieldText(rec.name, sizeof rec.name),
  };
}

std::string PictureStatusText(const qvn::cam::PicInfo& rec, int32_t width, int32_t height, int32_t bits) {
  // 2 to the power of bits, in 64 bits so that 32 bits per pixel does not
  // overflow; a picture that was not fetched reports 0 x 0 and 0 bits.
  const int32_t b = std::clamp(bits, 0, 32);
  // The shift uses the clamped value because a negative or too large shift count is undefined. The
  // text further on prints bits itself, unclamped. With 0 bits the count is 1 colour.
  const uint64_t colours = uint64_t{1} << b;
  return qvn::FieldText(rec.name, sizeof rec.name) + qvn::SjStr("  ｻｲｽﾞ: ") + std::to_string(width) + " x " +
         std::to_string(height) + " dot  " + std::to_string(colours) + qvn::SjStr(" 色 ") +
         std::to_string(bits) + " bit/pixel [" + qvn::FieldText(rec.format, sizeof rec.format) + "]";
}

std::string PictureCountText(int32_t count) { return qvn::SjStr("画像数：") + std::to_string(count); }

// The result is a divisor in columns() and indexAt(), so a sum of 0 is replaced by 1.
int32_t ThumbGrid::cellWidth() const {
  const int32_t w = size_ + gapX_;
  return w == 0 ? 1 : w;
}

// At least one column, even if the grid is narrower than a cell, because cellOrigin() and height()
// divide by this. The margin is not taken off the width.
int32_t ThumbGrid::columns() const { return std::max(1, width_ / cellWidth()); }

GridPoint ThumbGrid::cellOrigin(int32_t index) const {
  const int32_t col = index % columns(), row = index / columns();
  return {col * cellWidth() + margin_, row * cellHeight() + margin_};
}

int32_t ThumbGrid::height(int32_t count) const {
  // Rounds up to whole rows: with 5 columns, 11 entries give (11 + 4) / 5 = 3.
  const int32_t rows = count <= 0 ? 0 : (count + columns() - 1) / columns();
  return cellHeight() * rows + margin_;
}

int32_t ThumbGrid::indexAt(int32_t x, int32_t y) const {
  // A cell height of 0 (size and gap Y both 0) has no rows to hit.
  if (cellHeight() == 0) return -1;
  const int32_t row = (y - margin_) / cellHeight();
  const int32_t col = (x - margin_) / cellWidth();
  // The column is not limited to the grid. With 5 columns of 76 and a margin of 8, a click at x =
  // 388 in the first row gives index 5, the first cell of the second row.
  return row * columns() + col;
}

// Pictures are only ever reduced. The divisor is the longer side, which is greater than size at
// that point. Multiplying as double avoids integer overflow for large pictures. 100 x 33 into 64
// gives 33 * 64 / 100 = 21.12, so 64 x 21.
GridPoint FitThumbnail(int32_t w, int32_t h, int32_t size) {
  if (w <= size && h <= size) return {w, h};
  if (w > h) return {size, static_cast<int32_t>(std::lround(static_cast<double>(h) * size / w))};
  return {static_cast<int32_t>(std::lround(static_cast<double>(w) * size / h)), size};
}

// The direction is applied by swapping the two rows before comparing, so equal rows give 0 either
// way. A column other than 1, 2 or 3 compares the captions.
int CompareListRows(const ListRow& a, const ListRow& b, int column, bool descending) {
  if (column == 1) {
    // Larger files first unless descending.
    const ListRow& x = descending ? a : b;
    const ListRow& y = descending ? b : a;
    // Compared rather than subtracted, since the difference of two unsigned sizes would wrap
    // around.
    return x.fileSize < y.fileSize ? -1 : x.fileSize > y.fileSize ? 1 : 0;
  }
  const ListRow& x = descending ? b : a;
  const ListRow& y = descending ? a : b;
  const std::string& tx = column == 2 ? x.type : column == 3 ? x.date : x.caption;
  const std::string& ty = column == 2 ? y.type : column == 3 ? y.date : y.caption;
  return qvn::CompareNoCase(tx, ty);
}

}  // namespace lorvex
