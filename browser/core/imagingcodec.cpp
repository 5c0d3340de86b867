// The codec over the imaging control: one control, as the hidden progress
// window carries one, decoding and encoding from memory.
#include <memory>

#include "codec.h"
#include "qvn/memory/globalmem.h"
#include "qvn/imaging.h"

namespace lorvex {

namespace {

// One control serves both directions, so each method ends by setting bitmap 0 and leaves no
// picture for the next call.
class ImagingCodec : public PictureCodec {
 public:
  ImagingCodec() { control_.setEnableMethodErrors(false); }

  uint32_t DecodePicture(const void* bytes, size_t size) override {
    if (size == 0 || size > qvn::kGlobalMaxBytes) return 0;
    uint32_t block = qvn::GlobalFromBytes(bytes, size);
    if (!block) return 0;
    // The result is kept so that the block is freed whether or not the load succeeded.
    int16_t r = control_.loadMemory(block, 24, 0, static_cast<int32_t>(size));
    ::GlobalFree(block);
    if (r != 0) return 0;
    uint32_t dib = control_.getDib();
    control_.setBitmap(0);
    return dib;
  }

  std::string EncodeJpeg(uint32_t dib, int quality) override {
    std::string out;
    if (control_.setDib(dib) != 0) return out;
    uint32_t block = 0;
    int32_t size = 0;
    int16_t r = control_.saveMemory(&block, qvn::imaging_format::Jpeg, 24, static_cast<int16_t>(quality), &size);
    control_.setBitmap(0);
    if (r == 0 && block) {
      qvn::GlobalLockGuard lock(block);
      // The reported size is checked against the block: 500 bytes claimed in a block of 400 gives
      // an empty string instead of a read past its end.
      if (lock && size > 0 && static_cast<uint32_t>(size) <= lock.size()) {
        out.assign(reinterpret_cast<const char*>(lock.data()), static_cast<size_t>(size));
      }
    }
    // The lock guard's scope has ended by now, and a block handed out by a failed save is freed
    // too.
    if (block) ::GlobalFree(block);
    return out;
  }

 private:
  qvn::ImagingControl control_;
};

}  // namespace

std::unique_ptr<PictureCodec> MakeImagingCodec() { return std::make_unique<ImagingCodec>(); }

}  // namespace lorvex
