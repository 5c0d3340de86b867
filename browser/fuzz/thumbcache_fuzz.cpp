// Feeds arbitrary bytes to the readers of the thumbnail cache files. The
// input is both files: a 4-byte little-endian length n, n bytes of index
// file, then the data file's image. Every entry the index keeps lies inside
// the data file, every record read lies inside it, and a kept index reads
// back the same after it is written again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "thumbfiles.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t n = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t(data[3]) << 24);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::string_view idx = rest.substr(0, n);
  const std::string_view dat = rest.substr(idx.size());

  const auto index = lorvex::ThumbIndex::Parse(idx, dat.size());
  if (!index) return 0;
  index->ForEachEntry([&](const lorvex::IdxEntry& e) {
    Check(e.offset >= 0 && uint64_t(e.offset) + 4 <= dat.size());
    Check(e.name.size() <= lorvex::kIdxMaxNameBytes);
    Check(index->Find(e.name, e.size, lorvex::IdxDateText(e.date.data())) != nullptr);
    if (const auto record = lorvex::DataRecordIn(dat, e.offset))
      Check(uint64_t(e.offset) + 4 + record->size() <= dat.size());
  });
  const std::string again = index->Serialize();
  const auto reread = lorvex::ThumbIndex::Parse(again, dat.size());
  Check(reread && reread->count() == index->count() && reread->Serialize() == again);
  return 0;
}
