/*
 * Reads an album's settings out of its block and makes them usable: numbers are forced into range,
 * and text fields come back as strings. File names and typed extensions are both cut and
 * upper-cased here, so that HasListedExtension can compare a name with the block's list.
 */
#include "camblock.h"

#include "qvn/text/text.h"

namespace snpfile {

bool IsValidThumbBits(int32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

int32_t SaneThumbSize(int32_t size) {
  return size >= kMinThumbSize && size <= kMaxThumbSize ? size : kDefaultThumbSize;
}

int32_t SaneThumbBits(int32_t bits) { return IsValidThumbBits(bits) ? bits : kDefaultThumbBits; }

int32_t ClampExtNum(int32_t n) { return n < 0 ? 0 : (n > kMaxExt ? kMaxExt : n); }

uint32_t ThumbDataSize(int32_t size, int32_t bits) {
  const int32_t s = SaneThumbSize(size);
  const int32_t b = SaneThumbBits(bits);
  // 64 by 64 at 24 bits gives 12288 + 2048 = 14336; at 8 bits it is 4096 + 2048 plus 1024 for the
  // colour table, or 7168. The largest product, 1024 * 1024 * 32, still fits in 32 bits.
  int32_t n = s * s * b / 8 + 2048;
  if (b < 9) n += 4 * (1 << b);
  return static_cast<uint32_t>(n);
}

std::string NameExtension(std::string_view name) {
  size_t dot = qvn::FindLastByte(name, '.');
  if (dot == std::string_view::npos) return {};
  std::string_view ext = name.substr(dot + 1);
  // The cut matches the 4-byte Ext slots, so "photo.jpeg" is looked up as "JPE".
  ext = ext.substr(0, qvn::FitLength(ext, 4));
  return qvn::AsciiUpper(ext);
}

bool HasListedExtension(const CamBlock& block, std::string_view name) {
  const std::string ext = NameExtension(name);
  if (ext.empty()) return false;
  // ExtNum comes from the block, and clamping it keeps the loop inside the 256 slots.
  const int32_t n = ClampExtNum(block.ExtNum);
  for (int32_t i = 0; i < n; ++i) {
    std::string slot = qvn::FieldText(block.Ext[i], sizeof block.Ext[i]);
    if (!slot.empty() && qvn::EqualsNoCase(slot, ext)) return true;
  }
  return false;
}

std::string ExtensionFromInput(std::string_view typed) {
  std::string ext(typed);
  if (!ext.empty() && ext.front() == '.') {
    std::string_view rest = std::string_view(ext).substr(1);
    // Three characters, a double-byte character counting as one.
    size_t end = 0;
    // A lead byte with nothing after it counts as one byte, so end never passes the end of the
    // text. ".jpeg" becomes "JPE".
    for (int n = 0; n < 3 && end < rest.size(); ++n) end += qvn::IsImgByte(rest[end]) && end + 1 < rest.size() ? 2 : 1;
    ext = std::string(rest.substr(0, end));
  }
  return qvn::AsciiUpper(ext);
}

std::string BlockDataPath(const CamBlock& block) {
  return qvn::FieldText(block.DataPath, sizeof block.DataPath);
}

std::string BlockTitle(const CamBlock& block) { return qvn::FieldText(block.Title, sizeof block.Title); }

}  // namespace snpfile
