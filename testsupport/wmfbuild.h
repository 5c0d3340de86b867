// Small old-format metafiles built record by record, for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace qvn::test {

class WmfBuilder {
 public:
  // The header of a memory metafile with room for `objects` GDI objects.
  explicit WmfBuilder(uint16_t objects) : words_{1, 9, 0x300, 0, 0, objects, 0, 0, 0} {}

  // One record: its size in words, the function number, the parameters.
  WmfBuilder& Record(uint16_t function, std::initializer_list<uint16_t> params) {
    const uint32_t size = uint32_t(3 + params.size());
    words_.push_back(uint16_t(size & 0xFFFF));
    words_.push_back(uint16_t(size >> 16));
    words_.push_back(function);
    words_.insert(words_.end(), params.begin(), params.end());
    return *this;
  }

  // Ends the metafile (end record, total size in the header) and returns its
  // bits.
  std::vector<uint8_t> Bits() {
    Record(0x0000, {});
    words_[3] = uint16_t(words_.size() & 0xFFFF);
    words_[4] = uint16_t(words_.size() >> 16);
    std::vector<uint8_t> out(words_.size() * 2);
    std::memcpy(out.data(), words_.data(), out.size());
    return out;
  }

 private:
  std::vector<uint16_t> words_;
};

}  // namespace qvn::test
